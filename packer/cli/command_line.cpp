/*
 * Turns the arguments after the program's name into one call of a command and an exit status.
 * RunCommand answers the help and version words itself; for the four commands ParseOptions fills a
 * ParsedLine, which RunPack or RunReader checks as a whole before the command runs. Values are
 * judged while parsing and combinations afterwards, so --codec may stand before or after --level.
 * Several PackOptions fields at their defaults double as "not given", and the checks in RunPack
 * and PackOnlyOptionsUsed depend on that.
 */
#include "packer/cli/command_line.h"

#include <stdlib.h>
#include <zlib.h>

#include "packer/archive/code_page.h"
#include "packer/archive/layout.h"
#include "packer/archive/zstd_compress.h"
#include "packer/commands/inspect.h"
#include "packer/commands/installed_stub.h"
#include "packer/commands/pack.h"
#include "packer/commands/run_options.h"
#include "packer/host/host_files.h"
#include "packer/pe/version_info.h"

namespace {

// Usage() fills in {name bytes} and {entry limit}; the other braces are literal text about
// installer templates. PrintLines needs the newline at the very end to print the last line. The
// level range and the default of 14 repeat constants of zstd_compress.h and have to change with
// them.
const char kUsage[] =
    "usage: bootstrap-pack pack [OPTIONS] -o OUTPUT FILE...\n"
    "       bootstrap-pack list [--code-page N] LAUNCHER\n"
    "       bootstrap-pack verify [--code-page N] LAUNCHER\n"
    "       bootstrap-pack extract [--code-page N] LAUNCHER DIR\n"
    "       bootstrap-pack --help | --version\n"
    "\n"
    "pack      Writes OUTPUT: the launcher stub with the FILEs appended, in the order\n"
    "          given, each under its base name. The launcher will start the last\n"
    "          entry whose name ends in \".exe\" in any letter case. The stub is the\n"
    "          one installed with this packer for the codec unless --stub names\n"
    "          another.\n"
    "list      Shows the launcher's icon, version resource, requested execution\n"
    "          level and how it runs the installer; each entry's offset, size,\n"
    "          packed size, ratio, codec and name, the entry the launcher will\n"
    "          start, and what the launcher would fail on.\n"
    "verify    Makes every check the launcher makes and decodes every entry.\n"
    "extract   Verifies LAUNCHER, then writes its entries into DIR (created when\n"
    "          missing). Never writes outside DIR, and never over an existing file.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUTPUT  the launcher to write (pack only; required)\n"
    "  --stub STUB          the launcher stub to pack into, instead of the installed one\n"
    "  --code-page N        ANSI code page of the Windows the launcher runs on, in\n"
    "                       which names are stored (default 1252; for example 932)\n"
    "  --codec zlib|zstd    zlib (default): the small stub; zstd: a stub 45.5 KiB\n"
    "                       larger whose payload is up to two fifths smaller\n"
    "                       and unpacks as fast\n"
    "  --level N            zstd only: 1 to 22 (default 14); higher packs smaller\n"
    "                       and slower\n"
    "  --best               smaller streams at far more time: for zlib zopfli (Linux\n"
    "                       build only), for zstd level 22\n"
    "  --replace-payload    accept a STUB that carries a payload, and replace it\n"
    "  --allow-non-executable\n"
    "                       pack an installer that is no Windows program for x86\n"
    "                       or x64 (the launcher cannot start it)\n"
    "  --jobs N             compress with N threads (default: one per core; for\n"
    "                       zstd, no more than 4 GiB of compressor state holds)\n"
    "  --icon FILE          the launcher's icon: an .ico file of any number of images\n"
    "                       (default: the installer's icon, else the stub's)\n"
    "  --company TEXT       the version string CompanyName\n"
    "  --product TEXT       ProductName\n"
    "  --description TEXT   FileDescription\n"
    "  --copyright TEXT     LegalCopyright\n"
    "  --version-string KEY=VALUE\n"
    "                       any version string, for example LegalTrademarks=TEXT;\n"
    "                       may be repeated. OriginalFilename and InternalName\n"
    "                       default to OUTPUT's name\n"
    "  --file-version V     the file's and the product's version numbers, 1 to 4 parts\n"
    "  --product-version V  from 0 to 65535 (\"1.2\", \"1.2.3.4\"); also their strings\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                       what the launcher's manifest requests (default: what\n"
    "                       the installer's own manifest requests, else\n"
    "                       requireAdministrator)\n"
    "  --allow-lower-level  let the launcher request less than the installer's\n"
    "                       manifest does (refused otherwise)\n"
    "  --run start|wait     how the launcher runs the installer: start it and exit\n"
    "                       at once with 0 (the default), or wait for it, exit with\n"
    "                       its exit code and remove the unpacked files at once\n"
    "  --installer-arguments TEMPLATE\n"
    "                       what follows the installer's quoted path on its\n"
    "                       command line; default {arguments} --path=\"{launcher}\".\n"
    "                       {arguments} stands for the launcher's own arguments,\n"
    "                       {launcher} for its full path (within double quotes);\n"
    "                       {{ and }} for braces. For an NSIS installer, so that\n"
    "                       /D= stays last: '/S --path=\"{launcher}\" {arguments}'\n"
    "  --                   ends the options\n"
    "\n"
    "The launcher takes the installer's icon, version numbers and version strings\n"
    "where the installer has them and no option gives them. Once any branding\n"
    "option is given or the installer has a version resource, the version\n"
    "resource is made afresh: a string neither given nor the installer's is left\n"
    "out, not kept from the stub. The output may be none of the files read.\n"
    "\n"
    "Names are bare file names of at most {name bytes} bytes in the code page, without\n"
    "control characters or \\ / : * ? \" < > |, not ending in a dot or a blank,\n"
    "no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9), and no two that differ\n"
    "only in letter case. The launcher must stay smaller than 2 GiB, and an entry\n"
    "at most {entry limit}: the launcher writes one larger than 2 MiB in pieces, all\n"
    "below 2 GiB in its file. A signed STUB is refused: sign after packing.\n"
    "\n"
    "A launcher packed with --run wait exits with its installer's exit code, or,\n"
    "where it fails itself, with: 1632 the files could not be unpacked, 1619 the\n"
    "installer could not be started, 1639 its command line would be longer than\n"
    "32767 characters, 1223 the user declined the administrator rights it needs,\n"
    "1618 another copy of the launcher is running. Wherever its window station\n"
    "is not visible (a service, session 0), no launcher shows its error message.\n"
    "\n"
    "Exit status: 0 done, 1 input refused, 2 wrong command line.\n";

const char kPackForm[] = "bootstrap-pack pack [--stub STUB] [OPTIONS] -o OUTPUT FILE...";

// What ParseOptions gathers for any of the four commands. The readers use pack too, for its code
// page. codecGiven is needed because the codec field alone cannot tell an explicit --codec zlib
// from the default.
struct ParsedLine {
  std::string command;
  std::vector<std::string> operands;
  PackOptions pack;
  bool codecGiven = false;
  bool helpAsked = false;
};

bool ParseCodec(const std::string& name, EntryCodec& codec) {
  // The comma operator sets the codec and then yields true; an unknown name leaves the codec as it
  // was.
  if (name == "zlib") return codec = ENTRY_CODEC_ZLIB, true;
  if (name == "zstd") return codec = ENTRY_CODEC_ZSTD, true;
  return false;
}

// Returns the status as well as reporting, so that a caller can refuse in a single return
// statement.
int UsageError(Console& console, const std::string& reason) {
  console.Report(Refusal(reason));
  console.Report("Try 'bootstrap-pack --help'.");
  return EXIT_USAGE;
}

// Takes plain digits, with no sign or blank. Nine digits at most means that the largest value,
// 999999999, fits in 32 bits and strtoul cannot overflow; "4294967296" has ten and is refused.
// Leading zeros count towards the nine. On failure the value is left untouched.
bool ParseNumber(const std::string& text, unsigned& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
  return true;
}

// An option that takes a value, given as "--name V", "--name=V" or, where it
// has a short form, "-x V".
bool TakeValue(const std::vector<std::string>& arguments, size_t& i, const std::string& name,
               std::string& value, bool& matched, const char* shortName = nullptr) {
  const std::string& argument = arguments[i];
  // A false result means that the option stands last with its value missing. Another option gives
  // true with matched false, so callers test the result first and matched second. In the separate
  // form i is moved on to the value, and the caller's loop then steps past both.
  bool separate = argument == name || (shortName != nullptr && argument == shortName);
  // The "=" is part of the comparison, so "--product-version=1.2" is not mistaken for "--product".
  // For "--level=19" the first 8 characters are compared, and the value is what follows them,
  // "19".
  matched = separate || argument.compare(0, name.size() + 1, name + "=") == 0;
  if (!matched) return true;
  if (!separate) return value = argument.substr(name.size() + 1), true;
  if (i + 1 >= arguments.size()) return false;
  // The next argument is the value whatever it looks like: "-o --best" names an output called
  // "--best".
  value = arguments[++i];
  return true;
}

// The options that brand the launcher; `matched` tells whether `arguments[i]`
// was one. A value that cannot be stored is a usage error naming it.
int ParseBrandingOption(const std::vector<std::string>& arguments, size_t& i, BrandingOptions& branding,
                        bool& matched, Console& console) {
  static const struct {
    const char* option;
    const char* key;  // null for the options that are no plain version string
  } kOptions[] = {{"--company", "CompanyName"}, {"--product", "ProductName"}, {"--description", "FileDescription"},
                  {"--copyright", "LegalCopyright"}, {"--version-string", nullptr}, {"--icon", nullptr},
                  {"--file-version", nullptr}, {"--product-version", nullptr}, {"--execution-level", nullptr}};
  std::string value;
  // TakeValue sets matched afresh on each turn. When no option in the table fits, it is false
  // after the loop, which with EXIT_OK tells ParseOptions that the argument is unknown.
  for (const auto& known : kOptions) {
    std::string name = known.option;
    if (!TakeValue(arguments, i, name, value, matched)) return UsageError(console, name + " needs a value");
    if (!matched) continue;
    if (known.key != nullptr) {
      branding.versionStrings.push_back({known.key, value});
    } else if (name == "--version-string") {
      // The first "=" splits the text, so the value may contain more of them: "Comments=a=b" gives
      // the key "Comments" and the value "a=b". An empty key is refused, an empty value is not.
      size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos) {
        return UsageError(console, "--version-string takes KEY=VALUE, not " + value);
      }
      branding.versionStrings.push_back({value.substr(0, equals), value.substr(equals + 1)});
    } else if (name == "--icon") {
      branding.icon = value;
    } else if (name == "--execution-level") {
      if (!ParseLevel(value, branding.level)) {
        return UsageError(console, "--execution-level takes asInvoker, highestAvailable or requireAdministrator, not " +
                                   value);
      }
    } else {
      // The two numbers are thrown away, as the parse serves to check the text. SetVersion parses
      // the stored text again and ignores the result, so a version must pass here before it goes
      // into the options.
      uint32_t most = 0, least = 0;
      if (!ParseDottedVersion(value, most, least)) {
        return UsageError(console, name + " takes 1 to 4 numbers from 0 to 65535 joined by dots, not " + value);
      }
      (name == "--file-version" ? branding.fileVersion : branding.productVersion) = value;
    }
    return EXIT_OK;
  }
  return EXIT_OK;
}

// A path option given once: a second one is a mistake rather than a choice.
int TakePath(const std::string& name, const std::string& value, std::string& path, Console& console) {
  // Since an empty value is refused below, an empty path still means "not given". RunPack relies
  // on that for the output and ChooseStub for the stub.
  if (!path.empty()) return UsageError(console, name + " given twice");
  if (value.empty()) return UsageError(console, name + " needs a path, not an empty one");
  path = value;
  return EXIT_OK;
}

// Options may stand anywhere after the command, until "--".
int ParseOptions(const std::vector<std::string>& arguments, ParsedLine& line, Console& console) {
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone "-" count as operands too. After "--" so does a file name that
    // starts with a dash, such as "-setup.exe".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    std::string value;
    // In the chain below TakeValue runs as a condition: false leads to the message about a missing
    // value, otherwise matched picks the branch right after it or lets the chain go on. The two
    // branches of an option must stay together, because the next TakeValue overwrites matched.
    bool matched = false;
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      line.helpAsked = true;
    } else if (argument == "--best") {
      line.pack.strength = Strength::BEST;
    } else if (!TakeValue(arguments, i, "--codec", value, matched)) {
      return UsageError(console, "--codec needs zlib or zstd");
    } else if (matched) {
      if (!ParseCodec(value, line.pack.codec)) return UsageError(console, "--codec takes zlib or zstd, not " + value);
      line.codecGiven = true;
    } else if (!TakeValue(arguments, i, "--level", value, matched)) {
      return UsageError(console, "--level needs a number");
    } else if (matched) {
      unsigned level = 0;
      // Refusing 0 keeps a zstdLevel of 0 free to mean that no --level was given.
      if (!ParseNumber(value, level) || level < ZSTD_LEVEL_MIN || level > ZSTD_LEVEL_MAX) {
        return UsageError(console, "--level takes a number from 1 to 22, not " + value);
      }
      line.pack.zstdLevel = static_cast<int>(level);
    } else if (argument == "--replace-payload") {
      line.pack.replacePayload = true;
    } else if (argument == "--allow-non-executable") {
      line.pack.allowNonExecutable = true;
    } else if (argument == "--allow-lower-level") {
      line.pack.allowLowerLevel = true;
    } else if (!TakeValue(arguments, i, "--output", value, matched, "-o")) {
      return UsageError(console, "-o needs the OUTPUT to write");
    } else if (matched) {
      if (TakePath("-o", value, line.pack.output, console) != EXIT_OK) return EXIT_USAGE;
    } else if (!TakeValue(arguments, i, "--stub", value, matched)) {
      return UsageError(console, "--stub needs a STUB");
    } else if (matched) {
      if (TakePath("--stub", value, line.pack.stub, console) != EXIT_OK) return EXIT_USAGE;
    } else if (!TakeValue(arguments, i, "--code-page", value, matched)) {
      return UsageError(console, "--code-page needs a number");
    } else if (matched) {
      if (!ParseNumber(value, line.pack.codePage) || !IsSupportedCodePage(line.pack.codePage)) {
        return UsageError(console, "code page " + value + " is not an ANSI code page of Windows known here");
      }
    } else if (!TakeValue(arguments, i, "--run", value, matched)) {
      return UsageError(console, "--run needs start or wait");
    } else if (matched) {
      std::string fault = CheckRunMode(value);
      if (!fault.empty()) return UsageError(console, fault);
      line.pack.run.mode = value;
    } else if (!TakeValue(arguments, i, "--installer-arguments", value, matched)) {
      return UsageError(console, "--installer-arguments needs a TEMPLATE");
    } else if (matched) {
      std::string fault = CheckInstallerArguments(value);
      if (!fault.empty()) return UsageError(console, fault);
      line.pack.run.templateGiven = true;
      line.pack.run.commandTemplate = value;
    } else if (!TakeValue(arguments, i, "--jobs", value, matched)) {
      return UsageError(console, "--jobs needs a number");
    } else if (matched) {
      // Here too 0 is refused, so that jobs at 0 goes on meaning "not given".
      if (!ParseNumber(value, line.pack.jobs) || line.pack.jobs == 0 || line.pack.jobs > 1024) {
        return UsageError(console, "--jobs takes a number from 1 to 1024, not " + value);
      }
    } else if (ParseBrandingOption(arguments, i, line.pack.branding, matched, console) != EXIT_OK) {
      // ParseBrandingOption has already reported the reason.
      return EXIT_USAGE;
    } else if (!matched) {
      // By now matched comes from ParseBrandingOption, the last in the chain to look at the
      // argument.
      return UsageError(console, "unknown option " + argument);
    }
  }
  return EXIT_OK;
}

bool PackOnlyOptionsUsed(const ParsedLine& line) {
  const BrandingOptions& branding = line.pack.branding;
  // The readers share pack's parser, so a pack option passes there and is caught here by its
  // difference from the default. An option added for pack needs a test in this list, or list,
  // verify and extract would accept it without a word. --code-page is left out because the readers
  // use it.
  return line.pack.strength != Strength::LEVEL_9 || line.codecGiven || line.pack.zstdLevel != 0 ||
         line.pack.replacePayload || line.pack.jobs != 0 || line.pack.allowNonExecutable ||
         line.pack.allowLowerLevel ||
         !line.pack.output.empty() || !line.pack.stub.empty() || !branding.icon.empty() ||
         branding.ChangesVersion() || branding.level != ExecutionLevel::NONE || line.pack.run.Changes();
}

// Without --stub, the stub installed beside this packer; when it is missing
// the refusal says where it was looked for.
bool ChooseStub(PackOptions& options, Console& console) {
  if (!options.stub.empty()) return true;
  // The path depends on the codec, so this has to wait until the whole line is parsed.
  Fault error = InstalledStubPath(options.codec, options.stub);
  if (!error.empty()) {
    options.stub.clear();
    console.Report(Refusal("cannot find the installed launcher stub: the packer cannot tell where it lies itself (" +
                           error + "); give one with --stub STUB"));
    return false;
  }
  // Opened for its fault text alone: Pack is handed the path, not this file. A stub named with
  // --stub returned above without this probe.
  InputFile probe;
  error = probe.Open(options.stub);
  if (!error.empty()) {
    console.Report(Refusal("no launcher stub at " + options.stub + " (" + error +
                           "), where this packer keeps the stub installed with it; reinstall the packer, or "
                           "give a stub with --stub STUB"));
    return false;
  }
  return true;
}

int RunPack(ParsedLine& line, Console& console) {
  if (line.pack.output.empty()) {
    return UsageError(console, "pack needs -o OUTPUT; the form is " + std::string(kPackForm));
  }
  if (line.operands.empty()) return UsageError(console, "pack needs at least one FILE");
  // With zstd, --best is turned into level 22 here. Giving --level as well is refused even when it
  // is 22. Without either, the level goes on to Pack as 0.
  if (line.pack.codec == ENTRY_CODEC_ZSTD) {
    if (line.pack.strength == Strength::BEST && line.pack.zstdLevel != 0) {
      return UsageError(console, "--best is --level 22 with --codec zstd: give one of them");
    }
    if (line.pack.strength == Strength::BEST) line.pack.zstdLevel = ZSTD_LEVEL_MAX;
  } else if (line.pack.zstdLevel != 0) {
    return UsageError(console, "--level is for --codec zstd; zlib streams are always level 9 (--best for "
                               "smaller ones)");
  } else if (line.pack.strength == Strength::BEST && !HasBestStrength()) {
    return UsageError(console, "--best is not available in this build: it needs zopfli, which only the "
                               "Linux build has; pack without it, or with the Linux build");
  }
  // Comes after the usage checks, so a wrong command line is reported as such even when the stub
  // is missing too. A missing stub counts as refused input, not as wrong usage.
  if (!ChooseStub(line.pack, console)) return EXIT_REFUSED;
  line.pack.files = line.operands;
  return Pack(line.pack, console);
}

int RunReader(const ParsedLine& line, Console& console) {
  size_t expected = line.command == "extract" ? 2 : 1;
  // Tested before the operands are counted: "list -o out.exe" is told about the option rather than
  // about the missing LAUNCHER.
  if (PackOnlyOptionsUsed(line)) return UsageError(console, line.command + " takes no option but --code-page");
  if (line.operands.size() != expected) {
    return UsageError(console, line.command + (expected == 2 ? " needs LAUNCHER and DIR" : " needs one LAUNCHER"));
  }
  unsigned codePage = line.pack.codePage;
  if (line.command == "list") return List(line.operands[0], codePage, console);
  if (line.command == "verify") return Verify(line.operands[0], codePage, console);
  // What remains is extract, since RunCommand lets no other command through to here.
  return Extract(line.operands[0], line.operands[1], codePage, console);
}

// The usage text with the limits filled in from the constants that rule them.
std::string Usage() {
  std::string text = kUsage;
  auto fill = [&text](const std::string& field, const std::string& value) {
    // The field must occur in the text: for npos replace throws std::out_of_range, so a field
    // taken out of kUsage has to lose its fill call as well. One call replaces the first
    // occurrence and no later one.
    text.replace(text.find(field), field.size(), value);
  };
  fill("{name bytes}", std::to_string(ENTRY_NAME_SIZE - 1));
  fill("{entry limit}", CUT_ENTRY_LIMIT_TEXT);
  return text;
}

void PrintLines(const std::string& text, Console& console) {
  size_t start = 0;
  // An empty line is printed as an empty string: "a", a blank line and "b" make three calls. Text
  // after the last newline would be dropped.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    console.Print(text.substr(start, end - start));
  }
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments, Console& console) {
  if (arguments.empty()) return UsageError(console, "no command given");
  const std::string& command = arguments[0];
  // The bare word "help" counts in this place alone; after a command it is an operand, while
  // --help and -h are still recognised there by ParseOptions.
  if (command == "--help" || command == "-h" || command == "help") {
    PrintLines(Usage(), console);
    return EXIT_OK;
  }
  if (command == "--version") {
    console.Print(std::string("bootstrap-pack " PACKER_VERSION " (zlib ") + zlibVersion() +
                  (HasBestStrength() ? ", zopfli, " : ", ") + ZstdVersionText() + ")");
    return EXIT_OK;
  }
  if (command != "pack" && command != "list" && command != "verify" && command != "extract") {
    return UsageError(console, "unknown command " + command);
  }
  ParsedLine line;
  line.command = command;
  int status = ParseOptions(arguments, line, console);
  if (status != EXIT_OK) return status;
  // Looked at once parsing has succeeded, so an unknown option anywhere before "--" is reported
  // instead of the help text. Missing operands are not, because RunPack and RunReader are never
  // reached.
  if (line.helpAsked) {
    PrintLines(Usage(), console);
    return EXIT_OK;
  }
  return command == "pack" ? RunPack(line, console) : RunReader(line, console);
}
