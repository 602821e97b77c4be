// The seeded 32-bit string hash shared by the dictionary and the hash
// tables: two state words mixed once per byte, then a four-step finish.
// Callers feed whatever bytes make up their key (separators included).
#ifndef QUARNIX_TEXT_HASHFUNC_H
#define QUARNIX_TEXT_HASHFUNC_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "quarnix/runtime.h"

namespace qx {

// Running state of one hash computation.
struct HashState {
  uint32_t h1;
  uint32_t h2;
};

// Starts a hash under the given seed.
constexpr HashState hash_begin(uint32_t seed) { return {seed ^ 0x3B00u, std::rotl(seed, 15)}; }

// Mixes one byte into the state.
constexpr void hash_byte(HashState& s, uint32_t c) {
  s.h1 = (s.h1 + c) * 9u;
  s.h2 = std::rotl(s.h2 + s.h1, 7) * 5u;
}

// Mixes the bytes of str up to its 0 byte or max bytes, whichever comes
// first; returns the number of bytes mixed.
constexpr size_t hash_bytes(HashState& s, const xmlChar* str, size_t max = SIZE_MAX) {
  size_t n = 0;
  while (n < max && str[n] != 0) {
    hash_byte(s, str[n]);
    ++n;
  }
  return n;
}

// Final mix. The result always has its top bit set, so a stored hash is
// never 0 and 0 can mark an empty slot.
constexpr uint32_t hash_end(HashState s) {
  uint32_t h1 = s.h1;
  uint32_t h2 = s.h2;
  h1 = (h1 ^ h2) + std::rotl(h2, 14);
  h2 = (h2 ^ h1) + std::rotl(h1, 26);
  h1 = (h1 ^ h2) + std::rotl(h2, 5);
  h2 = (h2 ^ h1) + std::rotl(h1, 24);
  return h2 | 0x80000000u;
}

}  // namespace qx

#endif  // QUARNIX_TEXT_HASHFUNC_H
