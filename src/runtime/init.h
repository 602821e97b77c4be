// Internal side of the library lifecycle: the initialised flag, the
// accounting allocator's lock and a run counter for white-box tests.
#ifndef QUARNIX_RUNTIME_INIT_H
#define QUARNIX_RUNTIME_INIT_H

#include <pthread.h>

namespace qx {

// Guards the accounting allocator's counters. Statically placed and never
// destroyed, so blocks may still be released after xmlCleanupParser.
extern pthread_mutex_t xmlMemoryLock;

// True once the initialisation sequence has run (until xmlCleanupParser).
bool is_initialized();

// Number of times the initialisation sequence has run in this process.
int init_run_count();

}  // namespace qx

#endif  // QUARNIX_RUNTIME_INIT_H
