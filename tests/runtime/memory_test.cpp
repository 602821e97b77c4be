// Accounting allocator (headers, counters, misuse messages) and hook setup.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "quarnix/runtime.h"

namespace {

// The block and byte counters start from whatever earlier allocations left, so every check
// compares against this baseline; stderr is captured so the final check can prove that none of
// these calls printed a misuse message.
TEST(AccountingAllocator, CountersFollowEveryOperation) {
  const int blocks = xmlMemBlocks();
  const int used = xmlMemUsed();
  testing::internal::CaptureStderr();

  auto* a = static_cast<unsigned char*>(xmlMemMalloc(100));
  ASSERT_NE(a, nullptr);
  // The user pointer sits after a 16-byte header, so it keeps 16-byte alignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(xmlMemSize(a), 100u);
  EXPECT_EQ(xmlMemBlocks(), blocks + 1);
  EXPECT_EQ(xmlMemUsed(), used + 100);
  std::memset(a, 0x5C, 100);

  // Growing a block keeps the block count and moves the used total from 100 to 250; byte 99, the
  // last one written, shows the old contents were kept.
  a = static_cast<unsigned char*>(xmlMemRealloc(a, 250));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[99], 0x5C);
  EXPECT_EQ(xmlMemSize(a), 250u);
  EXPECT_EQ(xmlMemBlocks(), blocks + 1);
  EXPECT_EQ(xmlMemUsed(), used + 250);

  char* s = xmlMemoryStrdup("hello");
  void* b = xmlMemRealloc(nullptr, 7);  // a null block means allocate
  char* t = xmlMemStrdupLoc("x", "file.c", 3);
  ASSERT_TRUE(s && b && t);
  EXPECT_STREQ(s, "hello");
  // Duplicated strings count their terminator, so "hello" is 6 bytes and "x" is 2, giving 250 + 6
  // + 7 + 2 over four live blocks (a, s, b, t).
  EXPECT_EQ(xmlMemSize(s), 6u);
  EXPECT_EQ(xmlMemBlocks(), blocks + 4);
  EXPECT_EQ(xmlMemUsed(), used + 250 + 6 + 7 + 2);

  // Too large for the header: null, nothing changes, nothing printed.
  EXPECT_EQ(xmlMemMalloc(SIZE_MAX - 15), nullptr);
  // SIZE_MAX - 15 plus the 16-byte header would wrap past SIZE_MAX. A failed realloc leaves the
  // old block valid and still 7 bytes.
  EXPECT_EQ(xmlMemRealloc(b, SIZE_MAX), nullptr);
  EXPECT_EQ(xmlMemSize(b), 7u);

  xmlMemFree(a);
  xmlMemFree(b);
  xmlMemFree(s);
  xmlMemFree(t);
  xmlMemFree(nullptr);
  EXPECT_EQ(xmlMemBlocks(), blocks);
  EXPECT_EQ(xmlMemUsed(), used);
  EXPECT_EQ(xmlMemSize(nullptr), 0u);
  EXPECT_EQ(xmlMemoryStrdup(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A block whose header carries the released tag, as xmlMemFree leaves it:
// every operation refuses it with the tag message and leaves it alone.
TEST(AccountingAllocator, ReleasedTagIsRefused) {
  // This stack buffer copies a real block's layout: a 4-byte tag at offset 0, an 8-byte size at
  // offset 8 and user data at offset 16.
  alignas(16) unsigned char fake[32] = {};
  const uint32_t released = 0xFFFFA55Au;
  const uint64_t size = 16;
  std::memcpy(fake, &released, 4);
  std::memcpy(fake + 8, &size, 8);
  void* user = fake + 16;
  const int blocks = xmlMemBlocks();

  testing::internal::CaptureStderr();
  xmlMemFree(user);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "xmlMemFree: Tag error\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(xmlMemRealloc(user, 64), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "xmlMemRealloc: Tag error\n");
  testing::internal::CaptureStderr();
  // An all-ones pointer gets a different message from the tag check.
  xmlMemFree(reinterpret_cast<void*>(~uintptr_t{0}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "xmlMemFree: Pointer from freed area\n");

  // The refused block reports size 0, the counters stay put and its tag is untouched, so none of
  // the calls wrote to or released the stack buffer.
  EXPECT_EQ(xmlMemSize(user), 0u);
  EXPECT_EQ(xmlMemBlocks(), blocks);
  uint32_t tag;
  std::memcpy(&tag, fake, 4);
  EXPECT_EQ(tag, released);
}

// counting_malloc adds 1 and counting_atomic adds 100, so the total shows which hook served a
// call.
int g_calls = 0;
void* counting_malloc(size_t n) {
  ++g_calls;
  return xmlMemMalloc(n);
}
void* counting_atomic(size_t n) {
  g_calls += 100;
  return xmlMemMalloc(n);
}
// These hooks forward without counting, so a block from any hook can be freed through any other.
void* counting_realloc(void* p, size_t n) { return xmlMemRealloc(p, n); }
char* counting_strdup(const char* s) { return xmlMemoryStrdup(s); }
void counting_free(void* p) { xmlMemFree(p); }

// Snapshot of all five installed hooks. The defaulted equality compares every pointer, so a test
// can prove that setup changed nothing or was fully restored.
struct Hooks {
  xmlFreeFunc f;
  xmlMallocFunc m, ma;
  xmlReallocFunc r;
  xmlStrdupFunc s;
  static Hooks current() {
    Hooks h{};
    EXPECT_EQ(xmlGcMemGet(&h.f, &h.m, &h.ma, &h.r, &h.s), 0);
    return h;
  }
  bool operator==(const Hooks&) const = default;
};

TEST(MemSetup, NullArgumentsChangeNothing) {
  const Hooks saved = Hooks::current();
  // Each pass nulls exactly one argument; the call must fail and install none of the other, valid
  // hooks.
  for (int null_at = 0; null_at < 4; ++null_at) {
    SCOPED_TRACE(null_at);
    EXPECT_EQ(xmlMemSetup(null_at == 0 ? nullptr : counting_free,
                          null_at == 1 ? nullptr : counting_malloc,
                          null_at == 2 ? nullptr : counting_realloc,
                          null_at == 3 ? nullptr : counting_strdup),
              -1);
    EXPECT_TRUE(Hooks::current() == saved);
  }
  for (int null_at = 0; null_at < 5; ++null_at) {
    SCOPED_TRACE(null_at);
    EXPECT_EQ(xmlGcMemSetup(null_at == 0 ? nullptr : counting_free,
                            null_at == 1 ? nullptr : counting_malloc,
                            null_at == 2 ? nullptr : counting_atomic,
                            null_at == 3 ? nullptr : counting_realloc,
                            null_at == 4 ? nullptr : counting_strdup),
              -1);
    EXPECT_TRUE(Hooks::current() == saved);
  }
}

TEST(MemSetup, InstallsAndReports) {
  const Hooks saved = Hooks::current();
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  // xmlMemSetup takes no atomic hook, so the snapshot shows the malloc hook in that slot.
  EXPECT_TRUE(Hooks::current() == (Hooks{counting_free, counting_malloc, counting_malloc,
                                         counting_realloc, counting_strdup}));
  g_calls = 0;
  xmlFree(xmlMallocAtomic(4));  // the atomic hook is the malloc one
  EXPECT_EQ(g_calls, 1);

  ASSERT_EQ(xmlGcMemSetup(counting_free, counting_malloc, counting_atomic, counting_realloc,
                          counting_strdup),
            0);
  g_calls = 0;
  xmlFree(xmlMallocAtomic(4));
  EXPECT_EQ(g_calls, 100);
  xmlMallocFunc m = nullptr;
  // Null out-pointers are accepted; only the requested slots are filled.
  EXPECT_EQ(xmlMemGet(nullptr, &m, nullptr, nullptr), 0);
  EXPECT_EQ(m, counting_malloc);
  EXPECT_EQ(xmlGcMemGet(nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  // Restores the original hooks so that later tests do not allocate through the counting ones.
  ASSERT_EQ(xmlGcMemSetup(saved.f, saved.m, saved.ma, saved.r, saved.s), 0);
  EXPECT_TRUE(Hooks::current() == saved);
}

}  // namespace
