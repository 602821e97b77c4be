// Library lifecycle (one initialisation under concurrent first callers,
// repeated cleanup, re-initialisation), version check and feature table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quarnix/globals.h"
#include "quarnix/runtime.h"
#include "runtime/init.h"

namespace {

TEST(Lifecycle, ConcurrentFirstCallersInitialiseOnce) {
  xmlCleanupParser();
  ASSERT_FALSE(qx::is_initialized());
  const int runs = qx::init_run_count();
  std::atomic<bool> go{false};
  std::atomic<int> saw_uninitialised{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      xmlInitParser();
      // Every caller returns only after the single run has finished.
      if (!qx::is_initialized()) saw_uninitialised++;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(qx::init_run_count(), runs + 1);
  EXPECT_EQ(saw_uninitialised.load(), 0);
  xmlInitParser();
  xmlInitThreads();
  xmlInitGlobals();
  EXPECT_EQ(xmlInitMemory(), 0);
  EXPECT_EQ(qx::init_run_count(), runs + 1);
}

TEST(Lifecycle, CleanupTwiceThenInitialiseAfresh) {
  *__xmlIndentTreeOutput() = 5;  // this thread's block, released by cleanup
  xmlCleanupParser();
  const int runs = qx::init_run_count();
  xmlCleanupParser();  // nothing to do
  EXPECT_FALSE(qx::is_initialized());
  EXPECT_EQ(qx::init_run_count(), runs);
  xmlInitParser();
  EXPECT_TRUE(qx::is_initialized());
  EXPECT_EQ(qx::init_run_count(), runs + 1);
  EXPECT_EQ(*__xmlIndentTreeOutput(), 1);  // a fresh block from the defaults
  // Locks made by the new initialisation work.
  xmlLockLibrary();
  xmlUnlockLibrary();
  EXPECT_EQ(xmlThrDefSaveNoEmptyTags(0), 0);
  // Accessors alone bring the library back after a cleanup.
  xmlCleanupParser();
  EXPECT_EQ(*__xmlKeepBlanksDefaultValue(), 1);
  EXPECT_TRUE(qx::is_initialized());
}

TEST(Version, CheckMessages) {
  struct Case {
    int version;
    const char* want;
  };
  const Case cases[] = {
      {21405, ""},
      {21499, ""},
      {20000, ""},
      {21500, "Warning: program compiled against quarnix 215 using older 214\n"},
      {29999, "Warning: program compiled against quarnix 299 using older 214\n"},
      {30000, "Fatal: program compiled against quarnix 3 using quarnix 2\n"},
      {19999, "Fatal: program compiled against quarnix 1 using quarnix 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    testing::internal::CaptureStderr();
    xmlCheckVersion(c.version);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
  }
  EXPECT_STREQ(xmlParserVersion, "21405");
}

// Features never built answer 0, as do numbers outside the table; the
// core ones answer 1. Whether each optional subsystem's answer matches the
// library's exports is checked by tests/abi/features.sh.
TEST(Version, FeatureTable) {
  const int never[] = {9, 10, 13, 21, 24, 29, 30, 31, 32};
  const int core[] = {1, 2, 3, 8, 19, 20, 33};
  for (int n : never) EXPECT_EQ(xmlHasFeature(static_cast<xmlFeature>(n)), 0) << n;
  for (int n : core) EXPECT_EQ(xmlHasFeature(static_cast<xmlFeature>(n)), 1) << n;
  for (int n : {-1, 0, 35, 36}) EXPECT_EQ(xmlHasFeature(static_cast<xmlFeature>(n)), 0) << n;
  EXPECT_EQ(xmlHasFeature(XML_FEATURE_NONE), 0);
}

}  // namespace
