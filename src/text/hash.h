// Internal side of the hash tables: the table and slot records (read by
// white-box tests and benchmarks) and test hooks that fix a table's seed or
// squeeze every hash value into a few, to force collisions.
#ifndef QUARNIX_TEXT_HASH_H
#define QUARNIX_TEXT_HASH_H

#include <cstdint>

#include "quarnix/hash.h"

// One slot. hashValue 0 marks an empty slot; stored values have the top bit
// set. Without a dictionary the key parts are owned copies held in one
// block that starts at name (freeing name frees them all); with one they
// are dictionary strings.
struct xmlHashEntry {
  uint32_t hashValue;
  const xmlChar* name;
  const xmlChar* name2;
  const xmlChar* name3;
  void* payload;
};

// Open addressing with Robin Hood insertion and backward-shift removal.
struct xmlHashTable {
  xmlHashEntry* table;  // tableSize slots, null before the first insertion
  uint32_t tableSize;   // power of two, or 0 without array
  uint32_t count;       // entries stored; at most 7/8 of tableSize
  xmlDict* dict;        // keys are interned here; one reference held
  uint32_t seed;        // hash seed, drawn at creation
};

namespace qx {

// Test hook: replaces the seed of an empty table. 0, or -1 for a null
// table or one that holds entries.
int hash_set_seed(xmlHashTable* table, uint32_t seed);

// Test hook: every hash value computed afterwards becomes
// (hash & mask) | 0x80000000, so a mask of 0 gives all keys one hash
// value; ~0u restores normal hashing. Process-wide: single-threaded tests
// only, and only around tables created and freed under the same mask.
void hash_set_hash_mask(uint32_t mask);

}  // namespace qx

#endif  // QUARNIX_TEXT_HASH_H
