// Library lifecycle: the initialisation sequence, run once per process
// (again after each cleanup) whatever the number of concurrent callers,
// the cleanup sequence, and the unload-time cleanup. It sits above every
// subsystem it sets up and tears down.
#include "runtime/init.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "extras/catalog_lifecycle.h"
#include "io/xmlio.h"
#include "quarnix/encoding.h"
#include "quarnix/runtime.h"
#include "quarnix/schema_types.h"
#include "runtime/globals.h"
#include "text/dict.h"
#include "tree/pool.h"

namespace qx {

pthread_mutex_t xmlMemoryLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace qx

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
std::atomic<unsigned char> g_initialized{0};
std::atomic<int> g_init_runs{0};
// Set while this thread runs the sequence: an allocation or lookup made by
// one of its steps must not wait on the one-time primitive it is inside.
thread_local bool t_initializing = false;

void run_init() {
  t_initializing = true;
  qx::random_init();  // the global generator's lock and seed
  // xmlMemoryLock is statically placed: the accounting allocator works
  // before initialisation and after cleanup.
  qx::library_lock_init();
  qx::globals_init();       // xmlGlobalsLock and the thread-local storage key
  qx::dict_init_globals();  // dictionary reference-count lock
  // Encoding handlers need nothing: their table is static.
  // XPath constants and the core function-name table.
  qx::io_init_default_callbacks();  // default input and output callback sets
  // Catalog settings: XML_DEBUG_CATALOG and the catalog lock.
  qx::catalog::init_globals();
  g_init_runs.fetch_add(1, std::memory_order_relaxed);
  g_initialized.store(1, std::memory_order_release);
  t_initializing = false;
}

}  // namespace

namespace qx {

bool is_initialized() { return g_initialized.load(std::memory_order_acquire) != 0; }

int init_run_count() { return g_init_runs.load(std::memory_order_relaxed); }

}  // namespace qx

extern "C" {

QUARNIX_API void xmlInitParser(void) {
  if (g_initialized.load(std::memory_order_acquire) != 0 || t_initializing) return;
  pthread_once(&g_once, run_init);
}

QUARNIX_API void xmlInitThreads(void) { xmlInitParser(); }
QUARNIX_API void xmlInitGlobals(void) { xmlInitParser(); }
QUARNIX_API int xmlInitMemory(void) {
  xmlInitParser();
  return 0;
}

QUARNIX_API void xmlCleanupParser(void) {
  if (g_initialized.load(std::memory_order_acquire) == 0) return;
  xmlCleanupCharEncodingHandlers();
  // Catalogs, then the catalog lock.
  qx::catalog::cleanup_globals();
  // Schema type tables, then RELAX NG type tables.
  xmlSchemaCleanupTypes();
  qx::dict_cleanup_globals();
  qx::pool_release_kept();  // empty record pieces kept for reuse
  qx::random_cleanup();
  qx::globals_cleanup();  // the calling thread's block, the key, xmlGlobalsLock
  qx::library_lock_cleanup();
  g_initialized.store(0, std::memory_order_release);
  g_once = PTHREAD_ONCE_INIT;
}

QUARNIX_API void xmlCleanupGlobals(void) {}
QUARNIX_API void xmlCleanupThreads(void) {}
QUARNIX_API void xmlCleanupMemory(void) {}

}  // extern "C"

namespace {

// Unload: clean up only while the C library's allocator is installed; a
// custom allocator may already be gone, or may still own live blocks.
[[gnu::destructor]] void cleanup_at_unload() {
  if (xmlFree == std::free) xmlCleanupParser();
}

}  // namespace
