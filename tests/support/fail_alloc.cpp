// Allocation-failure injector, leak-check opt-out and fixture reader.
#include "support/fail_alloc.h"

#include <atomic>
#include <cstdio>

#include "quarnix/error.h"

namespace qxtest {
namespace {

// Each attempt takes the value before the increment as its index, so failed attempts are counted
// too.
std::atomic<int> g_count{0};     // allocation attempts since installation
std::atomic<int> g_fail_at{-1};  // -1: never fail
std::atomic<bool> g_only_this{false};
std::atomic<bool> g_triggered{false};
std::atomic<bool> g_active{false};

// True if this allocation attempt must fail.
bool should_fail() {
  int i = g_count.fetch_add(1);
  int at = g_fail_at.load();
  if (at < 0) return false;
  // With at = 3, kFromThenOn fails attempts 3, 4, 5, ... and kOnlyThis fails attempt 3 alone.
  bool fail = g_only_this.load() ? i == at : i >= at;
  if (fail) g_triggered.store(true);
  return fail;
}

// Successful requests go to the accounting allocator, so live_blocks sees them and they can still
// be freed after the hooks are restored.
void* fail_malloc(size_t size) { return should_fail() ? nullptr : xmlMemMalloc(size); }
void* fail_realloc(void* p, size_t size) {
  return should_fail() ? nullptr : xmlMemRealloc(p, size);
}
char* fail_strdup(const char* s) { return should_fail() ? nullptr : xmlMemoryStrdup(s); }

}  // namespace

FailAlloc::FailAlloc(int n, Mode mode) {
  // Nesting is reported but installation continues, so the destructor still restores the hooks.
  if (g_active.exchange(true)) ADD_FAILURE() << "FailAlloc instances may not nest";
  // The current hooks are saved so the destructor can put them back.
  xmlGcMemGet(&free_, &malloc_, &malloc_atomic_, &realloc_, &strdup_);
  g_count = 0;
  g_fail_at = n;
  g_only_this = mode == kOnlyThis;
  g_triggered = false;
  // Baseline taken before the hooks go in, so live_blocks counts only blocks from this injector's
  // lifetime.
  base_blocks_ = xmlMemBlocks();
  // The atomic allocator shares fail_malloc, so its calls are counted and failed in the same
  // sequence.
  xmlGcMemSetup(xmlMemFree, fail_malloc, fail_malloc, fail_realloc, fail_strdup);
}

FailAlloc::~FailAlloc() {
  xmlGcMemSetup(free_, malloc_, malloc_atomic_, realloc_, strdup_);
  g_fail_at = -1;
  g_active = false;
}

bool FailAlloc::triggered() const { return g_triggered.load(); }
int FailAlloc::allocations() const { return g_count.load(); }
int FailAlloc::live_blocks() const { return xmlMemBlocks() - base_blocks_; }
void FailAlloc::disarm() { g_fail_at = -1; }

void reset_last_error() { xmlResetLastError(); }

std::string read_fixture(std::string_view relative_path) {
  std::string path = std::string(QX_TEST_DATA_DIR) + "/" + std::string(relative_path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot open fixture " << path;
    return {};
  }
  std::string data;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data.append(chunk, n);
  // The loop ends on both end of file and read error; ferror tells them apart.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    ADD_FAILURE() << "cannot read fixture " << path;
    return {};
  }
  return data;
}

}  // namespace qxtest
