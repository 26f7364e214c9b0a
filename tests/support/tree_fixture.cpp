/*
 * Builds directory trees, lists them as sorted relative paths, and makes or removes symbolic links
 * through Unix tools. Snapshot gathers its items by recursion over ListDirectory. Both link
 * functions go through RunUnixTool, which judges success by polling a condition on the directory
 * and not by an exit code.
 */
#include "tests/support/tree_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_files.h"

void MakeDir(const std::string& path, DWORD attributes) {
  // A failed ASSERT_TRUE returns from this helper only; the caller runs on with the test marked as
  // failed.
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
  if (attributes != 0) {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
  }
}

void MakeFile(const std::string& path, DWORD attributes, const std::string& content) {
  ASSERT_TRUE(WriteText(path, content)) << path;
  // Attributes come after the content, since a read-only file could not be opened for writing.
  if (attributes != 0) {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
  }
}

namespace {

void AddItems(const std::string& root, const std::string& relative,
              std::vector<std::string>& items) {
  for (const std::string& name : ListDirectory(root + relative)) {
    std::string item = relative + name;
    if (DirectoryExists(root + item)) {
      items.push_back(item + "\\");
      AddItems(root, item + "\\", items);
    } else {
      items.push_back(item);
    }
  }
}

}  // namespace

std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> items;
  AddItems(root, "", items);
  // The closing backslash changes the order: "a" lists before "a.txt", but "a\" sorts after it,
  // because the dot is the smaller character.
  std::sort(items.begin(), items.end());
  return items;
}

std::string PathOfLength(const std::string& parent, size_t length, char fill) {
  // With a parent of 10 bytes and a length of 14, four fill characters are added; a parent already
  // that long comes back unchanged.
  return parent + std::string(length > parent.size() ? length - parent.size() : 0, fill);
}

namespace {

bool IsLink(const std::string& dir, const std::string& name) {
  DWORD attributes = GetFileAttributesA((dir + name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Listed, even when what it points to is gone.
bool IsListed(const std::string& dir, const std::string& name) {
  std::vector<std::string> names = ListDirectory(dir);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Starts a Unix program (by its Windows path on Wine's Z: drive) in `dir`
// and waits until `done` holds. Wine hands back no process handle for a Unix
// program, so its effect is what is waited for, up to ten seconds.
bool RunUnixTool(const char* program, std::string commandLine, const std::string& dir,
                 bool (*done)(const std::string&, const std::string&), const std::string& item) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // The command line parameter is a writable buffer, which is why the string is taken by value.
  if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                      &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  for (int tries = 0; tries < 1000 && !done(dir, item); ++tries) Sleep(10);
  // Asked once more, so an effect that shows during the last sleep still counts.
  return done(dir, item);
}

}  // namespace

bool MakeDirectoryLink(const std::string& dir, const std::string& link, const std::string& target) {
  // The quotes keep names with spaces whole. Running in the link's directory lets the link be
  // given by its bare name.
  return RunUnixTool("Z:\\bin\\ln", "ln -s \"" + target + "\" \"" + link + "\"", dir, IsLink, link);
}

void RemoveDirectoryLink(const std::string& dir, const std::string& link) {
  // Captures nothing, so it converts to the plain function pointer that RunUnixTool takes. It asks
  // the listing because attributes can also fail for a link that is still there.
  auto gone = [](const std::string& dir, const std::string& name) { return !IsListed(dir, name); };
  EXPECT_TRUE(RunUnixTool("Z:\\bin\\rm", "rm -f \"" + link + "\"", dir, gone, link)) << dir + link;
}
