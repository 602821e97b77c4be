// Loading shared objects: a module built with the tests is opened by path,
// its symbols are looked up and called, and every misuse answers with the
// documented failure value.
#include <gtest/gtest.h>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// The path is expected to name an object whose function returns 42 and whose array holds
// "fixture".
TEST(Module, OpensLooksUpAndCloses) {
  xmlModule* module = xmlModuleOpen(QX_TEST_MODULE_PATH, 0);
  ASSERT_NE(module, nullptr);
  void* sym = nullptr;
  ASSERT_EQ(xmlModuleSymbol(module, "qx_module_answer", &sym), 0);
  ASSERT_NE(sym, nullptr);
  auto answer = reinterpret_cast<int (*)(void)>(sym);
  EXPECT_EQ(answer(), 42);
  ASSERT_EQ(xmlModuleSymbol(module, "qx_module_name", &sym), 0);
  // A data symbol's address is the array itself, so it is read directly as a string.
  EXPECT_STREQ(static_cast<const char*>(sym), "fixture");
  EXPECT_EQ(xmlModuleSymbol(module, "no_such_symbol", &sym), -1);
  EXPECT_EQ(xmlModuleClose(module), 0);
}

TEST(Module, FreeKeepsTheObjectLoaded) {
  xmlModule* first = xmlModuleOpen(QX_TEST_MODULE_PATH, 0);
  ASSERT_NE(first, nullptr);
  void* sym = nullptr;
  ASSERT_EQ(xmlModuleSymbol(first, "qx_module_answer", &sym), 0);
  EXPECT_EQ(xmlModuleFree(first), 0);
  // The object was not unloaded: the address still works.
  EXPECT_EQ(reinterpret_cast<int (*)(void)>(sym)(), 42);
}

TEST(Module, Misuse) {
  EXPECT_EQ(xmlModuleOpen("/nonexistent/dir/module.so", 0), nullptr);
  EXPECT_EQ(xmlModuleOpen(nullptr, 0), nullptr);
  EXPECT_EQ(xmlModuleClose(nullptr), -1);
  EXPECT_EQ(xmlModuleFree(nullptr), -1);
  void* sym = nullptr;
  EXPECT_EQ(xmlModuleSymbol(nullptr, "x", &sym), -1);
  xmlModule* module = xmlModuleOpen(QX_TEST_MODULE_PATH, 0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(xmlModuleSymbol(module, nullptr, &sym), -1);
  EXPECT_EQ(xmlModuleSymbol(module, "qx_module_answer", nullptr), -1);
  EXPECT_EQ(xmlModuleClose(module), 0);
}

// In a run where a failure was triggered, the open may or may not succeed. Any module it returns
// must still close cleanly, and without a triggered failure the open must succeed.
TEST(Module, AllocationFailure) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          xmlModule* module = xmlModuleOpen(QX_TEST_MODULE_PATH, 0);
          if (!fail.triggered()) {
            ASSERT_NE(module, nullptr);
          }
          if (module != nullptr) {
            EXPECT_EQ(xmlModuleClose(module), 0);
          }
        },
        mode);
  }
}

}  // namespace
