// ScopedBuffer, the owner of the heap blocks the launcher reads and inflates
// into. The runtime's free is watched through the import table to see each
// block released exactly once.
#include "fs/scoped_buffer.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <optional>

#include "tests/support/import_hook.h"

namespace {

// Counts the frees of one block while in scope, passing every free on.
class FreeWatch {
 public:
  // The block must already be allocated, since the watch recognises it by its address.
  explicit FreeWatch(const void* block)
      : hook("msvcrt.dll", "free", reinterpret_cast<void*>(&WatchedFree)) {
    // WatchedFree has the runtime's plain signature and no object to refer to, so the state is
    // static and only one watch may be alive at a time.
    watched = block;
    frees = 0;
    original = hook.Original<void(__cdecl*)(void*)>();
  }

  bool Hooked() const { return hook.Hooked(); }
  int Frees() const { return frees; }

 private:
  static void __cdecl WatchedFree(void* block) {
    // Frees of other blocks pass through uncounted, and so does free(nullptr), which is legal and
    // releases nothing.
    if (block != nullptr && block == watched) ++frees;
    original(block);
  }

  static inline const void* watched = nullptr;
  static inline int frees = 0;
  static inline void(__cdecl* original)(void*) = nullptr;

  ScopedImportHook hook;
};

TEST(ScopedBuffer, HoldsNothingUntilAllocated) {
  ScopedBuffer buffer;
  EXPECT_EQ(nullptr, buffer.Get());
  buffer.Free();
  EXPECT_EQ(nullptr, buffer.Get());
}

TEST(ScopedBuffer, AllocatesWritableBlocksEvenForZeroBytes) {
  const size_t sizes[] = {0, 1, 76, 1 << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    ScopedBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(size));
    ASSERT_NE(nullptr, buffer.Get()) << "a zero-length entry must not look like a failure";
    // Writes to the full requested size, so a block that is too small may show; for size 0 nothing
    // is written.
    memset(buffer.Get(), 0xAB, size);
  }
}

TEST(ScopedBuffer, FailedAllocationFreesTheOldBlockAndHoldsNothing) {
  ScopedBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(16));
  // Starts as true so that the false expected below can only come from Allocate.
  bool allocated = true;
  int frees = 0;
  {
    FreeWatch watch(buffer.Get());
    ASSERT_TRUE(watch.Hooked());
    allocated = buffer.Allocate(SIZE_MAX);  // more than the address space
    frees = watch.Frees();
  }
  EXPECT_FALSE(allocated);
  EXPECT_EQ(nullptr, buffer.Get());
  EXPECT_EQ(1, frees);
}

TEST(ScopedBuffer, ReleasesEachBlockExactlyOnce) {
  struct Case {
    const char* label;
    // The optional lets a case destroy the buffer with reset() while the watch is still in place.
    std::function<void(std::optional<ScopedBuffer>&)> release;
  };
  const Case cases[] = {
      {"allocating again", [](std::optional<ScopedBuffer>& b) { (void)b->Allocate(8); }},
      {"Free twice",
       [](std::optional<ScopedBuffer>& b) {
         b->Free();
         b->Free();
       }},
      {"destruction", [](std::optional<ScopedBuffer>& b) { b.reset(); }},
      {"Free, then destruction",
       [](std::optional<ScopedBuffer>& b) {
         b->Free();
         b.reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<ScopedBuffer> buffer;
    buffer.emplace();
    ASSERT_TRUE(buffer->Allocate(32));
    int frees = 0;
    {
      FreeWatch watch(buffer->Get());
      ASSERT_TRUE(watch.Hooked());
      c.release(buffer);
      // Read before the watch ends. After "allocating again" the new block, which may reuse the
      // old address, is freed only when the optional goes out of scope, too late to be counted.
      frees = watch.Frees();
    }
    EXPECT_EQ(1, frees);
  }
}

}  // namespace
