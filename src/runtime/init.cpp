// Library lifecycle: one-time initialisation and cleanup.
#include "quarnix/runtime.h"

extern "C" {
QUARNIX_API void xmlInitParser(void) {}
QUARNIX_API void xmlCleanupParser(void) {}
}
