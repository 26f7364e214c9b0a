// Where the packer's commands write: results to standard output, refusals
// and warnings to standard error, and progress to a terminal.
#pragma once

#include <string>

// Exit codes of every command. A step of a command that fails reports the
// refusal here itself and returns false; only the command returns a code.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;  // the input was refused or could not be read or written
constexpr int EXIT_USAGE = 2;    // the command line was wrong

// Every line the packer reports names it first, then says whether it is a
// note or a warning; a refusal says nothing more.
inline std::string Refusal(const std::string& text) { return "bootstrap-pack: " + text; }
inline std::string Note(const std::string& text) { return Refusal("note: " + text); }
inline std::string Warning(const std::string& text) { return Refusal("warning: " + text); }

class Console {
 public:
  virtual ~Console() = default;
  // One line of results, without its line break.
  virtual void Print(const std::string& line) = 0;
  // One line of refusal or warning, without its line break.
  virtual void Report(const std::string& line) = 0;
  // True when progress is worth showing: a person watches standard error.
  virtual bool IsTerminal() const = 0;
  // Replaces the progress line shown so far with `text`.
  virtual void ShowProgress(const std::string& text) = 0;
  // Leaves the last progress line standing and moves below it.
  virtual void EndProgress() = 0;
};
