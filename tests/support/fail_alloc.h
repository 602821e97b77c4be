// Allocation-failure injection for tests: hooks over the accounting
// allocator that fail allocation n (counting from 0), either that one only
// or it and every later one, plus a sweep over n = 0, 1, ... and a fixture
// file reader.
#ifndef QUARNIX_TESTS_SUPPORT_FAIL_ALLOC_H
#define QUARNIX_TESTS_SUPPORT_FAIL_ALLOC_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quarnix/runtime.h"

namespace qxtest {

// While alive, every allocation through xmlMalloc, xmlMallocAtomic,
// xmlRealloc and xmlMemStrdup is counted; allocation number n fails
// (kOnlyThis) or n and all later ones fail (kFromThenOn). Blocks come from
// the accounting allocator, so they may outlive the injector. The previous
// hooks are restored on destruction. One injector at a time.
class FailAlloc {
 public:
  enum Mode { kFromThenOn, kOnlyThis };

  explicit FailAlloc(int n, Mode mode = kFromThenOn);
  ~FailAlloc();
  FailAlloc(const FailAlloc&) = delete;
  FailAlloc& operator=(const FailAlloc&) = delete;

  // True once an allocation has been made to fail.
  bool triggered() const;
  // Allocation attempts seen so far (failed ones included).
  int allocations() const;
  // Live accounting blocks now minus those live at installation.
  int live_blocks() const;
  // Stops failing; later allocations succeed (still counted).
  void disarm();

 private:
  xmlFreeFunc free_;
  xmlMallocFunc malloc_;
  xmlMallocFunc malloc_atomic_;
  xmlReallocFunc realloc_;
  xmlStrdupFunc strdup_;
  int base_blocks_;
};

// Empties the calling thread's last error record (releasing its strings),
// so that leak counts do not include it.
void reset_last_error();

// Runs op(fail) for n = 0, 1, ... with allocation n failing in the given
// mode, until a run meets no failure; returns the number of failing runs.
// After each run the last error is reset and the run must have left no
// accounting block behind. op must release everything it made; it checks
// its own results (use fail.triggered() to tell failing runs apart).
template <typename Op>
int sweep_alloc_failures(Op&& op, FailAlloc::Mode mode = FailAlloc::kFromThenOn,
                         int max_runs = 100000) {
  for (int n = 0; n < max_runs; ++n) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << n);
    bool triggered = false;
    int leaked = 0;
    {
      FailAlloc fail(n, mode);
      op(fail);
      reset_last_error();
      triggered = fail.triggered();
      leaked = fail.live_blocks();
    }
    EXPECT_EQ(leaked, 0) << "blocks leaked";
    if (!triggered) return n;
  }
  ADD_FAILURE() << "operation still allocating after " << max_runs << " runs";
  return max_runs;
}

// Lets the running test leave accounting blocks behind without failing
// the leak check: for process-wide tables that live until xmlCleanupParser.
void allow_retained_blocks();

// Contents of tests/data/<relative_path>; an empty string (and a test
// failure) if the file cannot be read.
std::string read_fixture(std::string_view relative_path);

}  // namespace qxtest

#endif  // QUARNIX_TESTS_SUPPORT_FAIL_ALLOC_H
