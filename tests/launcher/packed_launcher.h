// Launchers made by the packer itself, in-process, for the tests of what its
// options make a launcher do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs `bootstrap-pack ARGUMENTS...` in-process. A failure carries what the
// packer reported.
::testing::AssertionResult RunPackerCommand(const std::vector<std::string>& arguments);
