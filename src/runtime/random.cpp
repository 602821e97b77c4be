// The two xoroshiro64** generators: the library-wide one (seeded from the
// system's entropy source, guarded by its own lock) and the per-thread one
// (seeded from the library-wide one when the thread's block is made).
#include <pthread.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "quarnix/runtime.h"
#include "runtime/globals.h"

namespace {

pthread_mutex_t g_random_lock;  // created by random_init
uint32_t g_random_state[2];
int g_static_marker;  // its address feeds the fallback seed

uint32_t addr32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void seed_global() {
  while (getentropy(g_random_state, sizeof(g_random_state)) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err == ENOSYS) {
      // No entropy source: derive a seed from the clock and addresses.
      int stack_marker = 0;
      g_random_state[0] = uint32_t(std::time(nullptr)) ^
                          std::rotr(addr32(reinterpret_cast<void*>(&seed_global)), 24);
      g_random_state[1] =
          std::rotr(addr32(&stack_marker), 8) ^ std::rotr(addr32(&g_static_marker), 16);
      return;
    }
    std::fprintf(stderr, "quarnix2: getentropy failed with error code %d\n", err);
    std::abort();
  }
}

}  // namespace

namespace qx {

uint32_t xoroshiro64ss(uint32_t state[2]) {
  uint32_t s0 = state[0];
  uint32_t s1 = state[1];
  uint32_t result = std::rotl(s0 * 0x9E3779BBu, 5) * 5u;
  s1 ^= s0;
  state[0] = std::rotl(s0, 26) ^ s1 ^ (s1 << 9);
  state[1] = std::rotl(s1, 13);
  return result;
}

void random_init() {
  pthread_mutex_init(&g_random_lock, nullptr);
  seed_global();
}

void random_cleanup() { pthread_mutex_destroy(&g_random_lock); }

uint32_t xmlGlobalRandom() {
  xmlInitParser();
  pthread_mutex_lock(&g_random_lock);
  uint32_t r = xoroshiro64ss(g_random_state);
  pthread_mutex_unlock(&g_random_lock);
  return r;
}

uint32_t xmlThreadRandom() {
  xmlGlobalState* gs = xmlGetGlobalState();
  uint32_t state[2] = {gs->randomState0, gs->randomState1};
  uint32_t r = xoroshiro64ss(state);
  gs->randomState0 = state[0];
  gs->randomState1 = state[1];
  return r;
}

}  // namespace qx
