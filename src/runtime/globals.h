// Internal side of the per-thread state: the settings block of each thread,
// the thread defaults it is copied from, the random generators and the
// library-wide flags read by other subsystems.
#ifndef QUARNIX_RUNTIME_GLOBALS_H
#define QUARNIX_RUNTIME_GLOBALS_H

#include <atomic>
#include <cstdint>

#include "quarnix/globals.h"

namespace qx {

// Every per-thread setting; the thread defaults are one more copy of it.
struct ThreadSettings {
  int doValidityCheckingDefaultValue;
  int getWarningsDefaultValue;
  int keepBlanksDefaultValue;
  int lineNumbersDefaultValue;
  int loadExtDtdDefaultValue;
  int pedanticParserDefaultValue;
  int substituteEntitiesDefaultValue;
  int indentTreeOutput;
  const xmlChar* treeIndentString;
  int saveNoEmptyTags;
  xmlGenericErrorFunc genericError;
  void* genericErrorContext;
  xmlStructuredErrorFunc structuredError;
  void* structuredErrorContext;
  xmlRegisterNodeFunc registerNodeDefaultValue;
  xmlDeregisterNodeFunc deregisterNodeDefaultValue;
  xmlParserInputBufferCreateFilenameFunc parserInputBufferCreateFilenameValue;
  xmlOutputBufferCreateFilenameFunc outputBufferCreateFilenameValue;
};

// One thread's block: calloc'd on the thread's first access, released with
// free at thread exit (or by xmlCleanupParser for the calling thread).
struct xmlGlobalState {
  uint32_t randomState0;  // per-thread generator state
  uint32_t randomState1;
  xmlError lastError;  // the thread's last error; its strings are owned
  ThreadSettings settings;
};

// The calling thread's block, created on first use. Aborts the process
// when the block cannot be allocated (xmlCheckThreadLocalStorage tests for
// that in advance).
xmlGlobalState* xmlGetGlobalState();

// The calling thread's settings.
inline ThreadSettings& thread_settings() { return xmlGetGlobalState()->settings; }

// Set by the node-callback setters, never cleared: node creation and
// destruction look up the per-thread callbacks only while it is set.
extern std::atomic<int> xmlRegisterCallbacksUsed;

// xoroshiro64** on the library-wide state, under its own lock.
uint32_t xmlGlobalRandom();
// xoroshiro64** on the calling thread's state, without a lock. The
// dictionary and hash tables draw their seeds from it.
uint32_t xmlThreadRandom();
// One step of xoroshiro64** on the two state words.
uint32_t xoroshiro64ss(uint32_t state[2]);

// Parts of the initialisation and cleanup sequences (run from init.cpp).
void random_init();
void random_cleanup();
void globals_init();
void globals_cleanup();
void library_lock_init();
void library_lock_cleanup();

}  // namespace qx

#endif  // QUARNIX_RUNTIME_GLOBALS_H
