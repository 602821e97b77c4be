// Internal side of the string dictionary: the library-wide reference-count
// lock set up by initialisation, the hashed lookups the parser and the hash
// tables use, and test hooks that fix the seed and force hash collisions.
#ifndef QUARNIX_TEXT_DICT_H
#define QUARNIX_TEXT_DICT_H

#include <cstddef>
#include <cstdint>

#include "quarnix/dict.h"

namespace qx {

// Creates / destroys the dictionary reference-count lock. Called by the
// library's initialisation and cleanup sequences only.
void dict_init_globals();
void dict_cleanup_globals();

// An interned string with the hash value it is stored under.
struct xmlHashedString {
  const xmlChar* name;
  uint32_t hashValue;
};

// xmlDictLookup that also returns the stored hash value; {null, 0} on
// failure.
xmlHashedString xmlDictLookupHashed(xmlDict* dict, const xmlChar* name, int len);

// The same for len bytes known to hold no 0 byte (a name the parser has
// scanned): they are hashed without looking for a terminator.
xmlHashedString xmlDictLookupName(xmlDict* dict, const xmlChar* name, int len);

// Hash of a zero-terminated string under the dictionary's seed (0 for a
// null dictionary or string).
uint32_t xmlDictComputeHash(const xmlDict* dict, const xmlChar* string);

// The dictionary's hash of at most maxLength bytes of string (stopping at a
// 0 byte); *length gets the number of bytes hashed. Top bit always set.
uint32_t xmlDictHashString(uint32_t seed, const xmlChar* string, size_t maxLength, size_t* length);

// Hash of prefix ":" name, equal to xmlDictHashString of that text. The
// lengths of both parts are stored through the out-pointers.
uint32_t xmlDictHashQName(uint32_t seed, const xmlChar* prefix, const xmlChar* name,
                          size_t* prefixLength, size_t* nameLength);

// Combines two hash values into one (top bit set).
constexpr uint32_t xmlDictCombineHash(uint32_t first, uint32_t second) {
  return ((first ^ second) + (second << 5) + ((second >> 26) & 31u)) | 0x80000000u;
}

// Test hooks. dict_set_seed replaces the seed of an empty dictionary (-1
// if it already holds strings or is null). dict_set_hash_mask makes every
// hash computed by the functions above be (hash & mask) | 0x80000000, so a
// mask of 0 gives all keys one hash value; ~0u restores normal hashing.
// The mask is process-wide: set it only in single-threaded tests.
int dict_set_seed(xmlDict* dict, uint32_t seed);
void dict_set_hash_mask(uint32_t mask);

// Whether the len bytes at str lie in one string pool of the dictionary or
// of its subdictionary (xmlDictOwns of str and of str + len - 1 at once).
bool dict_owns_range(const xmlDict* dict, const xmlChar* str, size_t len);

// Number of slots of the dictionary's table (0 before the first insertion).
unsigned dict_table_size(const xmlDict* dict);

}  // namespace qx

#endif  // QUARNIX_TEXT_DICT_H
