// Per-thread state: the thread defaults under xmlGlobalsLock, the block each
// thread gets on first use (calloc'd, kept under a thread-local storage key
// whose destructor releases it), the accessors and the default setters.
#include "quarnix/globals.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarnix/io.h"
#include "runtime/globals.h"

namespace qx {

// Each of the four node-callback setters below stores 1 here, even when the callback passed is
// null, and nothing in this file ever clears it.
std::atomic<int> xmlRegisterCallbacksUsed{0};

}  // namespace qx

namespace {

using qx::ThreadSettings;
using qx::xmlGlobalState;

// Created by globals_init and destroyed by globals_cleanup. The setters take it to change
// g_defaults, and lookup takes it only while copying the defaults into a new block.
pthread_mutex_t g_globals_lock;  // xmlGlobalsLock, created by globals_init
// Its destructor, free_block, runs at thread exit for each thread whose slot still holds a
// non-null block.
pthread_key_t g_key;             // the thread's block

// Thread defaults: read and written only under g_globals_lock.
ThreadSettings g_defaults = {
    .doValidityCheckingDefaultValue = 0,
    .getWarningsDefaultValue = 1,
    .keepBlanksDefaultValue = 1,
    .lineNumbersDefaultValue = 0,
    .loadExtDtdDefaultValue = 0,
    .pedanticParserDefaultValue = 0,
    .substituteEntitiesDefaultValue = 0,
    .indentTreeOutput = 1,
    .treeIndentString = reinterpret_cast<const xmlChar*>("  "),
    .saveNoEmptyTags = 0,
    .genericError = xmlDefaultGenericErrorHandler,
    .genericErrorContext = nullptr,
    .structuredError = nullptr,
    .structuredErrorContext = nullptr,
    .registerNodeDefaultValue = nullptr,
    .deregisterNodeDefaultValue = nullptr,
    .parserInputBufferCreateFilenameValue = nullptr,
    .outputBufferCreateFilenameValue = nullptr,
};

// Releases a thread's block: its last error first, then the block.
void free_block(void* p) {
  auto* gs = static_cast<xmlGlobalState*>(p);
  // The last error owns its strings, so they are released while the block holding the error is
  // still valid.
  xmlResetError(&gs->lastError);
  std::free(gs);  // NOLINT(cppcoreguidelines-no-malloc): blocks bypass the hooks
}

// The calling thread's block, made on first use; null only when it cannot
// be allocated.
xmlGlobalState* lookup() {
  // xmlInitParser is called before the key is read, because the key must already exist when it is
  // used.
  xmlInitParser();
  void* p = pthread_getspecific(g_key);
  // This is the fast path: once a thread has its block, each later call returns that same block.
  if (p != nullptr) return static_cast<xmlGlobalState*>(p);
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): blocks bypass the hooks
  auto* gs = static_cast<xmlGlobalState*>(std::calloc(1, sizeof(xmlGlobalState)));
  if (gs == nullptr) return nullptr;
  // The thread's generator is seeded with two fresh words from the library-wide generator, so no
  // two blocks start from the same state unless that generator repeats.
  gs->randomState0 = qx::xmlGlobalRandom();
  gs->randomState1 = qx::xmlGlobalRandom();
  // The copy is taken under the lock, so a concurrent setter cannot leave it half old and half
  // new. Later changes to the defaults do not reach this thread's copy.
  pthread_mutex_lock(&g_globals_lock);
  gs->settings = g_defaults;
  pthread_mutex_unlock(&g_globals_lock);
  // If storing the pointer fails, the destructor will never see the block, so it is freed here.
  if (pthread_setspecific(g_key, gs) != 0) {
    std::free(gs);  // NOLINT(cppcoreguidelines-no-malloc)
    return nullptr;
  }
  return gs;
}

// Stores v as a thread default and returns the previous one.
template <typename T>
T swap_default(T ThreadSettings::*field, T v) {
  // The read of the old value and the write of the new one happen under one lock, so two
  // concurrent swaps each get back a distinct previous value.
  xmlInitParser();
  pthread_mutex_lock(&g_globals_lock);
  T old = g_defaults.*field;
  g_defaults.*field = v;
  pthread_mutex_unlock(&g_globals_lock);
  return old;
}

}  // namespace

namespace qx {

xmlGlobalState* xmlGetGlobalState() {
  xmlGlobalState* gs = lookup();
  // Without a block there is nowhere to keep this thread's settings or errors, so the process is
  // stopped with a message instead of returning null.
  if (gs == nullptr) [[unlikely]] {
    std::fputs(
        "quarnix2: Failed to allocate globals for thread\n"
        "quarnix2: See xmlCheckThreadLocalStorage\n",
        stderr);
    std::abort();
  }
  return gs;
}

void globals_init() {
  // Both the mutex and the key must exist before lookup or any setter runs.
  pthread_mutex_init(&g_globals_lock, nullptr);
  pthread_key_create(&g_key, free_block);
}

void globals_cleanup() {
  // The key's destructor runs only at thread exit, so the calling thread's block is freed here.
  // Its slot is cleared first, so nothing is left pointing at freed memory.
  void* p = pthread_getspecific(g_key);
  if (p != nullptr) {
    pthread_setspecific(g_key, nullptr);
    free_block(p);
  }
  // pthread_key_delete runs no destructors, so blocks still held by other live threads are not
  // released by it.
  pthread_key_delete(g_key);
  pthread_mutex_destroy(&g_globals_lock);
}

}  // namespace qx

// The accessor returns the address of the field in the calling thread's block, creating the block
// if needed. Writes through it change only that thread's setting.
#define QX_ACCESSOR(type, name, field) \
  QUARNIX_API type* name(void) { return &qx::thread_settings().field; }

// This only changes the defaults that later-created blocks copy. Threads that already have a block
// keep their own values.
#define QX_THRDEF(type, name, field) \
  QUARNIX_API type name(type v) { return swap_default(&ThreadSettings::field, v); }

extern "C" {

QX_ACCESSOR(int, __xmlDoValidityCheckingDefaultValue, doValidityCheckingDefaultValue)
QX_ACCESSOR(int, __xmlGetWarningsDefaultValue, getWarningsDefaultValue)
QX_ACCESSOR(int, __xmlKeepBlanksDefaultValue, keepBlanksDefaultValue)
QX_ACCESSOR(int, __xmlLineNumbersDefaultValue, lineNumbersDefaultValue)
QX_ACCESSOR(int, __xmlLoadExtDtdDefaultValue, loadExtDtdDefaultValue)
QX_ACCESSOR(int, __xmlPedanticParserDefaultValue, pedanticParserDefaultValue)
QX_ACCESSOR(int, __xmlSubstituteEntitiesDefaultValue, substituteEntitiesDefaultValue)
QX_ACCESSOR(int, __xmlIndentTreeOutput, indentTreeOutput)
QX_ACCESSOR(const xmlChar*, __xmlTreeIndentString, treeIndentString)
QX_ACCESSOR(int, __xmlSaveNoEmptyTags, saveNoEmptyTags)
QX_ACCESSOR(xmlGenericErrorFunc, __xmlGenericError, genericError)
QX_ACCESSOR(void*, __xmlGenericErrorContext, genericErrorContext)
QX_ACCESSOR(xmlStructuredErrorFunc, __xmlStructuredError, structuredError)
QX_ACCESSOR(void*, __xmlStructuredErrorContext, structuredErrorContext)
QX_ACCESSOR(xmlRegisterNodeFunc, __xmlRegisterNodeDefaultValue, registerNodeDefaultValue)
QX_ACCESSOR(xmlDeregisterNodeFunc, __xmlDeregisterNodeDefaultValue, deregisterNodeDefaultValue)
QX_ACCESSOR(xmlParserInputBufferCreateFilenameFunc, __xmlParserInputBufferCreateFilenameValue,
            parserInputBufferCreateFilenameValue)
QX_ACCESSOR(xmlOutputBufferCreateFilenameFunc, __xmlOutputBufferCreateFilenameValue,
            outputBufferCreateFilenameValue)

QUARNIX_API xmlError* __xmlLastError(void) { return &qx::xmlGetGlobalState()->lastError; }

// Returns 0 when the calling thread's block exists or can be made. This lets a caller find out in
// advance whether xmlGetGlobalState would abort.
QUARNIX_API int xmlCheckThreadLocalStorage(void) { return lookup() != nullptr ? 0 : -1; }

QX_THRDEF(int, xmlThrDefDoValidityCheckingDefaultValue, doValidityCheckingDefaultValue)
QX_THRDEF(int, xmlThrDefGetWarningsDefaultValue, getWarningsDefaultValue)
QX_THRDEF(int, xmlThrDefKeepBlanksDefaultValue, keepBlanksDefaultValue)
QX_THRDEF(int, xmlThrDefLineNumbersDefaultValue, lineNumbersDefaultValue)
QX_THRDEF(int, xmlThrDefLoadExtDtdDefaultValue, loadExtDtdDefaultValue)
QX_THRDEF(int, xmlThrDefPedanticParserDefaultValue, pedanticParserDefaultValue)
QX_THRDEF(int, xmlThrDefSubstituteEntitiesDefaultValue, substituteEntitiesDefaultValue)
QX_THRDEF(int, xmlThrDefIndentTreeOutput, indentTreeOutput)
QX_THRDEF(const xmlChar*, xmlThrDefTreeIndentString, treeIndentString)
QX_THRDEF(int, xmlThrDefSaveNoEmptyTags, saveNoEmptyTags)

QUARNIX_API void xmlThrDefSetGenericErrorFunc(void* ctx, xmlGenericErrorFunc handler) {
  xmlInitParser();
  pthread_mutex_lock(&g_globals_lock);
  g_defaults.genericErrorContext = ctx;
  // A null generic handler puts back xmlDefaultGenericErrorHandler, whereas the structured handler
  // below is stored as given, null included.
  g_defaults.genericError = handler != nullptr ? handler : xmlDefaultGenericErrorHandler;
  pthread_mutex_unlock(&g_globals_lock);
}

QUARNIX_API void xmlThrDefSetStructuredErrorFunc(void* ctx, xmlStructuredErrorFunc handler) {
  xmlInitParser();
  pthread_mutex_lock(&g_globals_lock);
  g_defaults.structuredErrorContext = ctx;
  g_defaults.structuredError = handler;
  pthread_mutex_unlock(&g_globals_lock);
}

QUARNIX_API xmlRegisterNodeFunc xmlThrDefRegisterNodeDefault(xmlRegisterNodeFunc func) {
  xmlRegisterNodeFunc old = swap_default(&ThreadSettings::registerNodeDefaultValue, func);
  // The flag is raised even when func is null.
  qx::xmlRegisterCallbacksUsed.store(1);
  return old;
}

QUARNIX_API xmlDeregisterNodeFunc xmlThrDefDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
  xmlDeregisterNodeFunc old = swap_default(&ThreadSettings::deregisterNodeDefaultValue, func);
  qx::xmlRegisterCallbacksUsed.store(1);
  return old;
}

QUARNIX_API xmlParserInputBufferCreateFilenameFunc
xmlThrDefParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func) {
  xmlParserInputBufferCreateFilenameFunc old =
      swap_default(&ThreadSettings::parserInputBufferCreateFilenameValue, func);
  // A null previous default is returned as __xmlParserInputBufferCreateFilename, so this function
  // never returns null.
  return old != nullptr ? old : __xmlParserInputBufferCreateFilename;
}

QUARNIX_API xmlOutputBufferCreateFilenameFunc
xmlThrDefOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func) {
  xmlOutputBufferCreateFilenameFunc old =
      swap_default(&ThreadSettings::outputBufferCreateFilenameValue, func);
  // The same substitution applies here: a null previous value comes back as
  // __xmlOutputBufferCreateFilename.
  return old != nullptr ? old : __xmlOutputBufferCreateFilename;
}

QUARNIX_API xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func) {
  // This is a reference into the calling thread's own block, so the change takes no lock and
  // leaves g_defaults and other threads untouched.
  xmlRegisterNodeFunc& slot = qx::thread_settings().registerNodeDefaultValue;
  xmlRegisterNodeFunc old = slot;
  slot = func;
  qx::xmlRegisterCallbacksUsed.store(1);
  return old;
}

QUARNIX_API xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
  xmlDeregisterNodeFunc& slot = qx::thread_settings().deregisterNodeDefaultValue;
  xmlDeregisterNodeFunc old = slot;
  slot = func;
  qx::xmlRegisterCallbacksUsed.store(1);
  return old;
}

}  // extern "C"
