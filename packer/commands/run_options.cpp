/*
 * Checks the run mode and command template chosen at pack time, writes them into the run settings
 * resource, and tells what a launcher's settings make it do. Changing and describing both start
 * from ReadSettings, which lays a found resource over the defaults, so a stub without one acts as
 * if it held the defaults. ApplyRunOptions checks each option before using it, then replaces the
 * resource as a whole instead of patching its bytes.
 */
#include "packer/commands/run_options.h"

#include <algorithm>

#include "packer/host/display_text.h"
#include "packer/host/utf16.h"
#include "payload/run_settings.h"

namespace {

const char kStart[] = "start";
const char kWait[] = "wait";

// Phrases that complete "cannot be built: " in CheckInstallerArguments. The switch has no default,
// so a value outside the listed ones gets the general phrase at the end.
const char* DescribeFault(TemplateFault fault) {
  switch (fault) {
    case TEMPLATE_OK:
      return "";
    case TEMPLATE_TOO_LONG:
      return "it is longer than 1024 UTF-16 units";
    case TEMPLATE_CONTROL_CHARACTER:
      return "it holds a control character, which a command line cannot carry";
    case TEMPLATE_UNKNOWN_FIELD:
      return "it names a field other than {arguments} and {launcher} (write {{ and }} for braces)";
    case TEMPLATE_UNCLOSED_FIELD:
      return "a { is not closed by its } (write {{ for a brace)";
    case TEMPLATE_STRAY_BRACE:
      return "a } closes no field (write }} for a brace)";
    case TEMPLATE_LAUNCHER_UNQUOTED:
      return "{launcher} stands outside double quotes, and the launcher's path may hold blanks";
    case TEMPLATE_ARGUMENTS_QUOTED:
      return "{arguments} stands inside double quotes, which the arguments' own quotes would end";
    case TEMPLATE_UNBALANCED_QUOTES:
      return "a double quote is left open at its end";
  }
  return "it cannot be built";
}

// The template's UTF-16 units as the settings hold them.
bool ToUnits(const std::string& utf8, std::vector<uint16_t>& units) {
  std::u16string text;
  if (!Utf8ToUtf16(utf8, text)) return false;
  units.assign(text.begin(), text.end());
  return true;
}

// Type and name decide, not the language, so settings stored under another language match too.
bool IsRunSettings(const Resource& resource) {
  return resource.type == ResourceId::Number(RUN_SETTINGS_RESOURCE_TYPE) && resource.name.named &&
         Utf16ToUtf8(resource.name.name) == RUN_SETTINGS_RESOURCE_NAME;
}

// The first match wins. The pointer leads into `resources`, so a change to that vector ends its
// use.
const Resource* FindRunSettings(const std::vector<Resource>& resources) {
  for (const Resource& resource : resources) {
    if (IsRunSettings(resource)) return &resource;
  }
  return nullptr;
}

// The settings `resources` give the launcher; false when theirs cannot be read.
bool ReadSettings(const std::vector<Resource>& resources, RunSettings& settings) {
  // The defaults go in first: with no resource found they are the result, and that counts as
  // success.
  DefaultRunSettings(settings);
  const Resource* found = FindRunSettings(resources);
  return found == nullptr || DecodeRunSettings(found->data.data(), found->data.size(), settings);
}

std::string TemplateText(const RunSettings& settings) {
  return Utf16ToUtf8(std::u16string(settings.commandTemplate, settings.commandTemplate + settings.templateLength));
}

}  // namespace

Fault CheckRunMode(const std::string& mode) {
  // The comparison is exact, so "Wait" is refused, and so is an empty mode; ApplyRunOptions asks
  // only about a mode that was given.
  if (mode == kStart || mode == kWait) return "";
  return "--run takes start or wait, not " + Quoted(mode);
}

Fault CheckInstallerArguments(const std::string& commandTemplate) {
  std::vector<uint16_t> units;
  if (!ToUnits(commandTemplate, units)) {
    return "the installer arguments " + Quoted(commandTemplate) + " are not valid UTF-8";
  }
  // The length is counted in UTF-16 units, so a character beyond U+FFFF uses up two of the 1024.
  TemplateFault fault = CheckCommandTemplate(units.data(), units.size());
  if (fault == TEMPLATE_OK) return "";
  return "the installer arguments " + Quoted(commandTemplate) + " cannot be built: " + DescribeFault(fault);
}

Fault ApplyRunOptions(std::vector<Resource>& resources, const InstallerRunOptions& options) {
  // Leaves before anything is read, so a stub packed without run options keeps its resource byte
  // for byte.
  if (!options.Changes()) return "";
  RunSettings settings;
  if (!ReadSettings(resources, settings)) return "the stub's run settings cannot be read";
  if (!options.mode.empty()) {
    std::string fault = CheckRunMode(options.mode);
    if (!fault.empty()) return fault;
    settings.mode = options.mode == kWait ? RUN_WAIT : RUN_START;
  }
  if (options.templateGiven) {
    // Has to come before the copy below, which has no bound of its own: the template's length
    // limit is applied here.
    std::string fault = CheckInstallerArguments(options.commandTemplate);
    if (!fault.empty()) return fault;
    // The check keeps no units, so the text is converted again; having passed the check, it is
    // known to convert.
    std::vector<uint16_t> units;
    (void)ToUnits(options.commandTemplate, units);
    settings.templateLength = static_cast<uint32_t>(units.size());
    std::copy(units.begin(), units.end(), settings.commandTemplate);
  }
  Resource resource;
  resource.type = ResourceId::Number(RUN_SETTINGS_RESOURCE_TYPE);
  resource.name.named = true;
  (void)Utf8ToUtf16(RUN_SETTINGS_RESOURCE_NAME, resource.name.name);
  resource.language = 0;  // neutral: found whatever the system's language
  // Two bytes for each unit: the template {arguments} has 11 units and adds 22 bytes to the
  // header.
  resource.data.resize(RUN_SETTINGS_HEADER_SIZE + 2 * settings.templateLength);
  (void)EncodeRunSettings(settings, resource.data.data());
  // Drops every match, whatever its language, so that the new neutral resource is the only one
  // left. erase returns the next position, so the iterator advances once per turn either way.
  for (auto it = resources.begin(); it != resources.end();) {
    it = IsRunSettings(*it) ? resources.erase(it) : it + 1;
  }
  resources.push_back(std::move(resource));
  SortResources(resources);
  return "";
}

std::vector<std::string> DescribeRunSettings(const std::vector<Resource>& resources) {
  RunSettings settings;
  if (!ReadSettings(resources, settings)) {
    return {"run: the run settings cannot be read; the launcher fails at once with exit code 1632"};
  }
  // Looked up again because ReadSettings returns true both for settings it found and for defaults.
  std::string from = FindRunSettings(resources) == nullptr ? " (no settings: the defaults)" : "";
  std::string mode = settings.mode == RUN_WAIT
                         ? "run: wait for the installer, exit with its exit code, then remove the unpacked files"
                         : "run: start the installer and exit at once with exit code 0";
  return {mode + from, "installer arguments: " + Quoted(TemplateText(settings))};
}
