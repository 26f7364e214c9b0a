#include "packer/commands/installed_stub.h"

#include "packer/host/host_files.h"

// PACKER_STUB_PATH and PACKER_ZSTD_STUB_PATH: the stubs' paths relative to
// the packer's directory, with '/' between components, from the build's
// install layout.
#if !defined(PACKER_STUB_PATH) || !defined(PACKER_ZSTD_STUB_PATH)
#error "PACKER_STUB_PATH and PACKER_ZSTD_STUB_PATH must be defined by the build"
#endif

namespace {

// `path` without its last component and the separator before it; a root
// stays itself.
std::string ParentOf(const std::string& path) {
  std::string parent = path.substr(0, path.size() - BaseName(path).size());
  if (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\') && parent[parent.size() - 2] != ':') {
    parent.pop_back();
  }
  return parent;
}

}  // namespace

Fault InstalledStubPath(EntryCodec codec, std::string& path) {
  std::string executable;
  Fault fault = OwnExecutablePath(executable);
  if (!fault.empty()) return fault;
  // Resolved by components, so that messages name a plain path.
  path = ParentOf(executable);
  std::string rest = codec == ENTRY_CODEC_ZSTD ? PACKER_ZSTD_STUB_PATH : PACKER_STUB_PATH;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string component = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    path = component == ".." ? ParentOf(path) : JoinPath(path, component);
  }
  return "";
}
