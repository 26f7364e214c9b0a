// The packer's one shape of a result that can fail: a Fault, the phrase
// that says what went wrong ("is no PE executable", "No such file or
// directory"), empty when nothing did. Every function below the commands
// that can fail returns one, or a bool where the caller can say all there is
// to say, and is [[nodiscard]], so that no failure is dropped by accident;
// what it fills in is unspecified after a fault unless its contract says
// otherwise. Only the commands turn a fault into a refusal on the console
// (commands/console.h) and an exit code.
#pragma once

#include <string>

using Fault = std::string;
