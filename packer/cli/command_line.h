// The packer's command line: bootstrap-pack COMMAND [OPTIONS] ARGUMENTS.
#pragma once

#include <string>
#include <vector>

#include "packer/commands/console.h"

// Runs the command in `arguments` (the program name left out, every
// argument in UTF-8) and returns its exit code: EXIT_USAGE, with the reason
// and a hint at --help, for a command line that names no known command, an
// unknown option or a wrong number of arguments.
int RunCommand(const std::vector<std::string>& arguments, Console& console);
