// The allocation-failure injector: which allocation fails in each mode,
// hook restoration, and the sweep over a multi-allocation operation.
#include "support/fail_alloc.h"

#include <gtest/gtest.h>

#include "quarnix/runtime.h"
#include "runtime/owner.h"
#include "runtime/vec.h"

namespace {

TEST(FailAlloc, ModesFailTheRightAllocations) {
  struct Case {
    qxtest::FailAlloc::Mode mode;
    bool want[4];  // whether allocations 0..3 succeed with n = 1
  };
  const Case cases[] = {
      {qxtest::FailAlloc::kFromThenOn, {true, false, false, false}},
      {qxtest::FailAlloc::kOnlyThis, {true, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    qxtest::FailAlloc fail(1, c.mode);
    EXPECT_FALSE(fail.triggered());
    void* blocks[4] = {xmlMalloc(8), xmlMemStrdup("x"), xmlRealloc(nullptr, 8), xmlMallocAtomic(8)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks[i] != nullptr, c.want[i]) << i;
    EXPECT_TRUE(fail.triggered());
    EXPECT_EQ(fail.allocations(), 4);
    EXPECT_GT(fail.live_blocks(), 0);
    for (void* b : blocks) xmlFree(b);
    EXPECT_EQ(fail.live_blocks(), 0);
  }
}

TEST(FailAlloc, RestoresHooksAndFailedReallocKeepsBlock) {
  xmlMallocFunc before = xmlMalloc;
  char* s = xmlMemStrdup("keep");
  {
    qxtest::FailAlloc fail(0);
    EXPECT_NE(xmlMalloc, before);
    EXPECT_EQ(xmlRealloc(s, 100), nullptr);
    fail.disarm();
    void* p = xmlMalloc(4);
    EXPECT_NE(p, nullptr);
    xmlFree(p);
  }
  EXPECT_EQ(xmlMalloc, before);
  EXPECT_STREQ(s, "keep");
  xmlFree(s);
}

// Builds an array of 50 ints and a copy of a string: several allocations,
// each of which may fail; on failure everything made so far is released.
bool build(int** out, char** name) {
  qx::Vec<int> v;
  for (int i = 0; i < 50; ++i) {
    if (!v.push(i)) return false;
  }
  qx::Owner<char> copy(xmlMemStrdup("name"));
  if (!copy) return false;
  *out = v.release();
  *name = copy.release();
  return true;
}

TEST(FailAlloc, SweepReachesEveryAllocation) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    SCOPED_TRACE(mode);
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          int* arr = nullptr;
          char* name = nullptr;
          bool ok = build(&arr, &name);
          EXPECT_EQ(ok, !fail.triggered());
          xmlFree(arr);
          xmlFree(name);
        },
        mode);
    // Capacities 4, 6, 9, 14, 21, 32, 48, 72 and the string: 9 allocations.
    EXPECT_EQ(runs, 9);
  }
}

}  // namespace
