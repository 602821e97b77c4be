// Plain and recursive mutexes, and the library-wide recursive lock offered
// to applications. Mutex records come from the C library's malloc.
#include <pthread.h>

#include <cstdlib>

#include "quarnix/runtime.h"
#include "runtime/globals.h"

struct xmlMutex {
  pthread_mutex_t lock;
};

struct xmlRMutex {
  pthread_mutex_t lock;  // guards the record
  int held;              // recursion depth, 0 when free
  int waiters;           // threads blocked waiting
  pthread_t owner;       // valid while held > 0
  pthread_cond_t cv;     // waiters sleep here
};

namespace {

xmlRMutex g_library_lock;  // xmlLibraryLock, set up by library_lock_init

void rmutex_init(xmlRMutex* m) {
  pthread_mutex_init(&m->lock, nullptr);
  m->held = 0;
  m->waiters = 0;
  pthread_cond_init(&m->cv, nullptr);
}

void rmutex_destroy(xmlRMutex* m) {
  pthread_mutex_destroy(&m->lock);
  pthread_cond_destroy(&m->cv);
}

}  // namespace

namespace qx {

void library_lock_init() { rmutex_init(&g_library_lock); }
void library_lock_cleanup() { rmutex_destroy(&g_library_lock); }

}  // namespace qx

extern "C" {

QUARNIX_API xmlMutexPtr xmlNewMutex(void) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): locks use the C library
  auto* m = static_cast<xmlMutex*>(std::malloc(sizeof(xmlMutex)));
  if (m == nullptr) return nullptr;
  pthread_mutex_init(&m->lock, nullptr);
  return m;
}

QUARNIX_API void xmlFreeMutex(xmlMutexPtr tok) {
  if (tok == nullptr) return;
  pthread_mutex_destroy(&tok->lock);
  std::free(tok);  // NOLINT(cppcoreguidelines-no-malloc)
}

QUARNIX_API int xmlMutexLock(xmlMutexPtr tok) {
  if (tok == nullptr) return 0;
  return pthread_mutex_lock(&tok->lock);
}

QUARNIX_API int xmlMutexUnlock(xmlMutexPtr tok) {
  if (tok == nullptr) return 0;
  return pthread_mutex_unlock(&tok->lock);
}

QUARNIX_API xmlRMutexPtr xmlNewRMutex(void) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): locks use the C library
  auto* m = static_cast<xmlRMutex*>(std::malloc(sizeof(xmlRMutex)));
  if (m == nullptr) return nullptr;
  rmutex_init(m);
  return m;
}

QUARNIX_API void xmlFreeRMutex(xmlRMutexPtr tok) {
  if (tok == nullptr) return;
  rmutex_destroy(tok);
  std::free(tok);  // NOLINT(cppcoreguidelines-no-malloc)
}

QUARNIX_API void xmlRMutexLock(xmlRMutexPtr tok) {
  if (tok == nullptr) return;
  pthread_mutex_lock(&tok->lock);
  if (tok->held > 0) {
    if (pthread_equal(tok->owner, pthread_self())) {
      tok->held++;
      pthread_mutex_unlock(&tok->lock);
      return;
    }
    tok->waiters++;
    while (tok->held > 0) pthread_cond_wait(&tok->cv, &tok->lock);
    tok->waiters--;
  }
  tok->owner = pthread_self();
  tok->held = 1;
  pthread_mutex_unlock(&tok->lock);
}

QUARNIX_API void xmlRMutexUnlock(xmlRMutexPtr tok) {
  if (tok == nullptr) return;
  pthread_mutex_lock(&tok->lock);
  if (tok->held > 0) {
    tok->held--;
    if (tok->held == 0) {
      if (tok->waiters > 0) pthread_cond_signal(&tok->cv);
      tok->owner = pthread_t{};
    }
  }
  pthread_mutex_unlock(&tok->lock);
}

QUARNIX_API void xmlLockLibrary(void) {
  xmlInitParser();
  xmlRMutexLock(&g_library_lock);
}

QUARNIX_API void xmlUnlockLibrary(void) { xmlRMutexUnlock(&g_library_lock); }

}  // extern "C"
