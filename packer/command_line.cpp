/*
 * Turns an argument list into one call of Pack, List, Verify or Extract and passes on that call's
 * exit code. RunCommand first answers help and version requests and refuses unknown commands;
 * ParseOptions then sorts the remaining arguments into options and operands, held in a ParsedLine.
 * RunPack or RunReader checks the operand count and refuses options that do not suit the command
 * before any work starts. Wrong command lines leave through UsageError, so they share one form of
 * message and EXIT_USAGE.
 */
#include "packer/command_line.h"

#include <stdlib.h>
#include <zlib.h>

#include "packer/code_page.h"
#include "packer/inspect.h"
#include "packer/pack.h"

namespace {

const char kUsage[] =
    "usage: bootstrap-pack pack [OPTIONS] STUB OUTPUT FILE...\n"
    "       bootstrap-pack list [--code-page N] LAUNCHER\n"
    "       bootstrap-pack verify [--code-page N] LAUNCHER\n"
    "       bootstrap-pack extract [--code-page N] LAUNCHER DIR\n"
    "       bootstrap-pack --help | --version\n"
    "\n"
    "pack      Writes OUTPUT: the launcher STUB with the FILEs appended, in the order\n"
    "          given, each under its base name. The launcher will start the last\n"
    "          entry whose name ends in \".exe\" in any letter case.\n"
    "list      Shows each entry's offset, size, packed size, ratio and name, the\n"
    "          entry the launcher will start, and what the launcher would fail on.\n"
    "verify    Makes every check the launcher makes and inflates every entry.\n"
    "extract   Verifies LAUNCHER, then writes its entries into DIR (created when\n"
    "          missing). Never writes outside DIR, and never over an existing file.\n"
    "\n"
    "Options:\n"
    "  --code-page N      ANSI code page of the Windows the launcher runs on, in\n"
    "                     which names are stored (default 1252; for example 932)\n"
    "  --best             smaller streams at far more time (zopfli; Linux build only)\n"
    "  --replace-payload  accept a STUB that carries a payload, and replace it\n"
    "  --jobs N           compress with N threads (default: one per core)\n"
    "  --                 ends the options\n"
    "\n"
    "Names are bare file names of at most 63 bytes in the code page, without\n"
    "control characters or \\ / : * ? \" < > |, not ending in a dot or a blank,\n"
    "no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9), and no two that differ\n"
    "only in letter case. The launcher must stay smaller than 2 GiB, and it holds\n"
    "an entry's packed and inflated bytes in memory at once: at most 1536 MiB\n"
    "together. A signed STUB is refused: sign after packing.\n"
    "\n"
    "Exit status: 0 done, 1 input refused, 2 wrong command line.\n";

struct ParsedLine {
  std::string command;
  std::vector<std::string> operands;
  PackOptions pack;
  bool helpAsked = false;
};

int UsageError(Console& console, const std::string& reason) {
  console.Report("bootstrap-pack: " + reason);
  console.Report("Try 'bootstrap-pack --help'.");
  return EXIT_USAGE;
}

// Accepts decimal digits alone, so signs, blanks and an empty text fail. Nine digits at most keep
// the value at or below 999999999, which fits in 32 bits, so strtoul cannot overflow. `value` is
// untouched on failure.
bool ParseNumber(const std::string& text, unsigned& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
  return true;
}

// An option that takes a value, given as "--name N" or "--name=N".
bool TakeValue(const std::vector<std::string>& arguments, size_t& i, const std::string& name,
               std::string& value, bool& matched) {
  const std::string& argument = arguments[i];
  // Comparing one character past the name demands the "=": "--jobs=4" matches, "--jobsx" does not.
  matched = argument == name || argument.compare(0, name.size() + 1, name + "=") == 0;
  // True with `matched` false means another option, so the caller tries the next one; false is
  // kept for a missing value.
  if (!matched) return true;
  // A match longer than the name is the "=" form: for "--jobs=4" the value starts at index 7.
  // "--jobs=" yields an empty value, which ParseNumber refuses.
  if (argument.size() > name.size()) return value = argument.substr(name.size() + 1), true;
  if (i + 1 >= arguments.size()) return false;
  // Moves the caller's index onto the value, so that its loop does not take the value for an
  // operand.
  value = arguments[++i];
  return true;
}

// Options may stand anywhere after the command, until "--".
int ParseOptions(const std::vector<std::string>& arguments, ParsedLine& line, Console& console) {
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is an operand, and after "--" so is a name that begins with a dash.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    std::string value;
    bool matched = false;
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.helpAsked = true;
    } else if (argument == "--best") {
      line.pack.strength = Strength::BEST;
    } else if (argument == "--replace-payload") {
      line.pack.replacePayload = true;
    } else if (!TakeValue(arguments, i, "--code-page", value, matched)) {
      return UsageError(console, "--code-page needs a number");
    } else if (matched) {
      // `matched` holds the answer of the TakeValue call in the condition just above, which has
      // run by the time this branch is reached.
      if (!ParseNumber(value, line.pack.codePage) || !IsSupportedCodePage(line.pack.codePage)) {
        return UsageError(console, "code page " + value + " is not an ANSI code page of Windows known here");
      }
    } else if (!TakeValue(arguments, i, "--jobs", value, matched)) {
      return UsageError(console, "--jobs needs a number");
    } else if (matched) {
      // Refusing 0 leaves it free to mean that --jobs was not given, which PackOnlyOptionsUsed
      // relies on.
      if (!ParseNumber(value, line.pack.jobs) || line.pack.jobs == 0 || line.pack.jobs > 1024) {
        return UsageError(console, "--jobs takes a number from 1 to 1024, not " + value);
      }
    } else {
      return UsageError(console, "unknown option " + argument);
    }
  }
  return EXIT_OK;
}

// Judges by the values themselves: anything but LEVEL_9, no replacing and 0 jobs must come from an
// option, so "list --jobs 4" is refused.
bool PackOnlyOptionsUsed(const ParsedLine& line) {
  return line.pack.strength != Strength::LEVEL_9 || line.pack.replacePayload || line.pack.jobs != 0;
}

int RunPack(ParsedLine& line, Console& console) {
  if (line.operands.size() < 3) return UsageError(console, "pack needs STUB, OUTPUT and at least one FILE");
  if (line.pack.strength == Strength::BEST && !HasBestStrength()) {
    return UsageError(console, "--best is not available in this build: it needs zopfli, which only the "
                               "Linux build has; pack without it, or with the Linux build");
  }
  line.pack.stub = line.operands[0];
  line.pack.output = line.operands[1];
  line.pack.files.assign(line.operands.begin() + 2, line.operands.end());
  return Pack(line.pack, console);
}

int RunReader(const ParsedLine& line, Console& console) {
  // RunCommand lets only list, verify and extract through to here, so whatever is not extract
  // takes one operand.
  size_t expected = line.command == "extract" ? 2 : 1;
  if (PackOnlyOptionsUsed(line)) return UsageError(console, line.command + " takes no option but --code-page");
  if (line.operands.size() != expected) {
    return UsageError(console, line.command + (expected == 2 ? " needs LAUNCHER and DIR" : " needs one LAUNCHER"));
  }
  unsigned codePage = line.pack.codePage;
  if (line.command == "list") return List(line.operands[0], codePage, console);
  if (line.command == "verify") return Verify(line.operands[0], codePage, console);
  return Extract(line.operands[0], line.operands[1], codePage, console);
}

// Print adds the line break itself, so the text is cut at its breaks. An empty line is printed as
// one; text after the last break would be dropped, so kUsage must end in a break.
void PrintLines(const std::string& text, Console& console) {
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    console.Print(text.substr(start, end - start));
  }
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments, Console& console) {
  if (arguments.empty()) return UsageError(console, "no command given");
  const std::string& command = arguments[0];
  if (command == "--help" || command == "-h" || command == "help") {
    PrintLines(kUsage, console);
    return EXIT_OK;
  }
  if (command == "--version") {
    console.Print(std::string("bootstrap-pack 1.0 (zlib ") + zlibVersion() +
                  (HasBestStrength() ? ", zopfli)" : ")"));
    return EXIT_OK;
  }
  if (command != "pack" && command != "list" && command != "verify" && command != "extract") {
    return UsageError(console, "unknown command " + command);
  }
  ParsedLine line;
  line.command = command;
  int status = ParseOptions(arguments, line, console);
  if (status != EXIT_OK) return status;
  // Comes after option parsing but before the operand count: "pack --help" prints the usage and
  // succeeds, while an unknown option beside it still fails.
  if (line.helpAsked) {
    PrintLines(kUsage, console);
    return EXIT_OK;
  }
  return command == "pack" ? RunPack(line, console) : RunReader(line, console);
}
