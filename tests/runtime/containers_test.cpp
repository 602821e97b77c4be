// qx::Vec growth, limits and failure paths; qx::Owner release rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/owner.h"
#include "runtime/vec.h"

namespace {

TEST(Vec, GrowsByHalfRoundedUpFromInitial) {
  qx::Vec<int> v(100, 2);
  size_t caps[8];
  size_t n = 0;
  size_t last = 0;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(v.push(i));
    // last starts at 0, so the first push records the initial capacity 2.
    if (v.capacity() != last) caps[n++] = last = v.capacity();
  }
  // Each growth adds half the capacity rounded up: 3 + 2 = 5, 5 + 3 = 8, 27 + 14 = 41, which is
  // enough for all 30 pushes.
  const size_t want[] = {2, 3, 5, 8, 12, 18, 27, 41};
  ASSERT_EQ(n, std::size(want));
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(caps[i], want[i]) << i;
  for (int i = 0; i < 30; ++i) EXPECT_EQ(v[i], i);
}

TEST(Vec, MaximumActsAsAllocationFailure) {
  qx::Vec<uint8_t> v(5, 4);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(v.push(uint8_t(i)));
  EXPECT_EQ(v.capacity(), 5u);  // the step to 6 is clipped to the maximum
  // At the maximum, push, resize and append fail as a failed allocation would and leave the five
  // elements as they were.
  EXPECT_FALSE(v.push(9));
  EXPECT_FALSE(v.resize(6));
  const uint8_t two[2] = {1, 2};
  EXPECT_FALSE(v.append(two, 2));
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v.back(), 4);
}

TEST(Vec, EditingAndSelfPush) {
  qx::Vec<int> v;
  ASSERT_TRUE(v.push(1));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.push(v[0]));  // reference into the array
  ASSERT_EQ(v.size(), 11u);
  ASSERT_TRUE(v.insert(0, 7));
  ASSERT_TRUE(v.insert(v.size(), 8));
  // Sizes run 11, 12, 13, then 12; erasing index 1 drops the original 1, so a pushed copy follows
  // the 7.
  v.erase(1);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v.back(), 8);
  ASSERT_TRUE(v.resize(20));
  EXPECT_EQ(v[19], 0);
  qx::Vec<int> moved(std::move(v));
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(moved.size(), 20u);
  int* raw = moved.release();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[0], 7);
  xmlFree(raw);
  EXPECT_TRUE(moved.empty());
}

int g_freed = 0;
void count_free(int* p) {
  ++g_freed;
  xmlFree(p);
}

TEST(Owner, FreesUnlessReleased) {
  g_freed = 0;
  {
    qx::Owner<int> a(static_cast<int*>(xmlMalloc(sizeof(int))), count_free);
    qx::Owner<int> b(static_cast<int*>(xmlMalloc(sizeof(int))), count_free);
    int* kept = b.release();
    qx::Owner<int> c(std::move(a));
    EXPECT_FALSE(a);
    // After the move c holds a's block; reset frees it through count_free and takes kept, which is
    // freed as the second count when the scope ends.
    c.reset(kept);  // frees the first block, takes the second
    EXPECT_EQ(g_freed, 1);
  }
  EXPECT_EQ(g_freed, 2);
  qx::Owner<const char> s(xmlMemStrdup("abc"));  // default: xmlFree
  EXPECT_STREQ(s.get(), "abc");
}

}  // namespace
