/*
 * Tries numbered names beside a path until the host's exclusive Create accepts one, and uses
 * PathExists to tell a taken name from a real failure.
 */
#include "packer/host/host_files.h"

#include <stdio.h>

#include <random>

Fault CreateBeside(const std::string& path, const std::function<uint32_t()>& numbers, OutputFile& out,
                   std::string& temporary) {
  Fault fault;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    uint32_t number = numbers ? numbers() : static_cast<uint32_t>(random());
    snprintf(suffix, sizeof(suffix), ".%08x.partial", static_cast<unsigned>(number));
    temporary = path + suffix;
    fault = out.Create(temporary, OutputFile::NEW_ONLY);
    if (fault.empty()) return fault;
    if (!PathExists(temporary)) break;  // not a clash of names: a real failure
  }
  // `fault` is still the last attempt's here, be it a real failure or the hundredth clash.
  temporary.clear();
  return fault;
}
