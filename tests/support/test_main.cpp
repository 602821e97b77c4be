// Shared main of every test binary: initialises the library once before
// any test runs.
#include <gtest/gtest.h>

#include "quarnix/quarnix.h"

int main(int argc, char** argv) {
  xmlInitParser();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
