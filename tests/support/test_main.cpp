// Shared main of every test binary: installs the accounting allocator as the
// memory hooks, initialises the library, and fails any test after which
// more accounting blocks are live than before it.
#include <gtest/gtest.h>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace qxtest {
namespace {

bool g_allow_retained = false;

class LeakCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    reset_last_error();
    g_allow_retained = false;
    blocks_ = xmlMemBlocks();
  }
  // Listeners get OnTestEnd before the result printer, so the failure is
  // charged to the test that leaked.
  void OnTestEnd(const testing::TestInfo&) override {
    reset_last_error();
    int now = xmlMemBlocks();
    if (now > blocks_ && !g_allow_retained) {
      ADD_FAILURE() << (now - blocks_) << " accounting block(s) leaked by this test";
    }
  }
  int blocks_ = 0;
};

}  // namespace

void allow_retained_blocks() { g_allow_retained = true; }

}  // namespace qxtest

int main(int argc, char** argv) {
  xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
  xmlInitParser();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new qxtest::LeakCheck);
  return RUN_ALL_TESTS();
}
