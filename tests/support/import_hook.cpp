/*
 * An imported function is redirected by overwriting its slot in the running executable's import
 * table, and the old pointer goes back when the hook is destroyed. Calls made from other modules,
 * or through pointers fetched earlier, are not affected. If the executable does not import the
 * function by name, the hook does nothing.
 */
#include "tests/support/import_hook.h"

#include <string.h>

namespace {

void** FindImportSlot(const char* module, const char* function) {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; descriptor->Name != 0; ++descriptor) {
    if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), module) != 0) continue;
    // The two arrays run in parallel: the loader fills the slots with addresses, while the names
    // stay readable, so both advance together.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name record, and its number must not be taken for an offset.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void WriteSlot(void** slot, void* value) {
  DWORD protection = 0;
  // The table may lie in a read-only page, so it is made writable just for the store.
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
  *slot = value;
  VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}  // namespace

ScopedImportHook::ScopedImportHook(const char* module, const char* function, void* replacement)
    : slot(FindImportSlot(module, function)) {
  if (slot == nullptr) return;
  // With nested hooks this is the outer replacement, so hooks on one function must be removed in
  // reverse order.
  original = *slot;
  WriteSlot(slot, replacement);
}

ScopedImportHook::~ScopedImportHook() {
  if (slot != nullptr) WriteSlot(slot, original);
}
