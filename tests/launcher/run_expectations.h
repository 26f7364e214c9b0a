// What the tests of the whole program expect of a launcher run: how it
// ended, what it named and queued, and the command line its installer got.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/test_files.h"

std::vector<std::string> Sorted(std::vector<std::string> names);

// A run whose launcher and installer ended, the launcher with exit code 0.
::testing::AssertionResult EndedCleanly(const TreeRun& run);

// True when `name` is "Zanthic Installer Bootstrap - " and eight lowercase
// hexadecimal digits.
bool IsScratchDirectoryName(const std::string& name);

// What a run that wrote `names` into `scratch` has queued: each file in short
// form, in the order written, then the directory itself.
std::vector<std::string> QueueOfRun(const std::string& scratch,
                                    const std::vector<std::string>& names);

// Runs `launcherFile` with the argument "x" where the run must fail: it ends
// cleanly having started no installer, with exactly `written` (in directory
// order) extracted and queued, or nothing at all left when `written` is empty.
void ExpectFailedRunLeaves(const Bytes& launcherFile, const std::vector<std::string>& written);

// `pattern` with its "{L}" replaced by `launcher`.
std::string WithLauncherPath(std::string pattern, const std::string& launcher);

// The command line the launcher hands to its installer, built from its parts.
std::string InstallerCommandLine(const std::string& installer, const std::string& arguments,
                                 const std::string& launcher);

// Starts a launcher that carries only the stand-in installer, as Setup.exe,
// with `commandLine` ("{L}" standing for the launcher's path), and succeeds
// when the stand-in was started with `arguments` passed on.
::testing::AssertionResult PassesOnArguments(const std::string& commandLine,
                                             const std::string& arguments);
