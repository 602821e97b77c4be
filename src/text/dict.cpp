// The string dictionary: an open-addressing table with Robin Hood insertion
// over append-only string pools, a random seed per dictionary, optional
// parent dictionaries and a reference count guarded by one library lock.
#include "text/dict.h"

#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "runtime/globals.h"
#include "text/hashfunc.h"

namespace qx {

// One slot: hashValue 0 marks an empty slot (stored values have the top
// bit set).
struct xmlDictEntry {
  uint32_t hashValue;
  uint32_t length;  // bytes of name (a key is at most kMaxKeyLength long)
  const xmlChar* name;
};

// One string pool; its data area follows the record.
struct xmlDictStrings {
  xmlDictStrings* next;  // older pool
  xmlChar* free;         // next free byte
  xmlChar* end;          // end of the data area
  size_t size;           // capacity of the data area
  size_t nbStrings;      // strings stored here
};

}  // namespace qx

struct xmlDict {
  int refCount;               // references; the last xmlDictFree frees
  qx::xmlDictEntry* table;    // slots, null before the first insertion
  unsigned tableSize;         // power of two, 0 before the first insertion
  size_t count;               // strings stored here (parent not counted)
  qx::xmlDictStrings* pools;  // string storage, newest first
  xmlDict* subdict;           // parent (one reference held) or null
  uint32_t seed;              // hash seed
  size_t limit;               // 0 = none
};

namespace qx {
namespace {

constexpr size_t kMaxKeyLength = 0x3FFFFFFF;
constexpr unsigned kInitialTableSize = 8;
constexpr size_t kInitialPoolSize = 1000;

// Guards every refCount. Statically placed so it works before
// initialisation and for dictionaries released after cleanup.
constinit pthread_mutex_t g_dict_lock = PTHREAD_MUTEX_INITIALIZER;

// Test hook: hash values are (hash & g_hash_mask) | top bit.
constinit uint32_t g_hash_mask = 0xFFFFFFFFu;

uint32_t finish(HashState s) { return (hash_end(s) & g_hash_mask) | 0x80000000u; }

// A key being looked up: plain (prefix null) or prefix ":" name.
struct Key {
  const xmlChar* prefix;
  const xmlChar* name;
  size_t plen;  // bytes of prefix
  size_t nlen;  // bytes of name taken
  size_t len;   // total stored length
  uint32_t hash;
};

// Does the entry hold the key? The stored length answers most
// mismatches; equal lengths keep the byte comparisons within the string.
bool key_equal(const xmlDictEntry& e, const Key& k) {
  if (e.length != k.len) return false;
  const xmlChar* stored = e.name;
  if (k.prefix != nullptr) {
    if (std::memcmp(stored, k.prefix, k.plen) != 0 || stored[k.plen] != ':') return false;
    stored += k.plen + 1;
  }
  return std::memcmp(stored, k.name, k.nlen) == 0;
}

// Searches the table. Returns the entry if present; otherwise null, with
// *slot set to where the key belongs (Robin Hood order).
const xmlDictEntry* search(const xmlDict* dict, const Key& k, unsigned* slot) {
  const unsigned mask = dict->tableSize - 1;
  unsigned i = k.hash & mask;
  unsigned dist = 0;
  for (;;) {
    const xmlDictEntry* e = &dict->table[i];
    // An empty slot, or one whose entry is closer to home than we are
    // from ours, ends the probe: the key would have been placed before.
    if (e->hashValue == 0 || ((i - e->hashValue) & mask) < dist) {
      *slot = i;
      return nullptr;
    }
    if (e->hashValue == k.hash && key_equal(*e, k)) return e;
    i = (i + 1) & mask;
    ++dist;
  }
}

// Moves every entry into a new zeroed table of new_size slots. Starting
// after an empty slot keeps each run in order, so an entry needs only the
// first empty slot at or after its home. A failure leaves the old table.
bool rehash(xmlDict* dict, unsigned new_size) {
  auto* table = static_cast<xmlDictEntry*>(xmlMalloc(size_t{new_size} * sizeof(xmlDictEntry)));
  if (table == nullptr) return false;
  std::memset(table, 0, size_t{new_size} * sizeof(xmlDictEntry));
  const unsigned new_mask = new_size - 1;
  if (dict->table != nullptr) {
    const unsigned old_size = dict->tableSize;
    const unsigned old_mask = old_size - 1;
    unsigned start = 0;
    while (dict->table[start].hashValue != 0) ++start;  // a table is never full
    for (unsigned n = 0; n < old_size; ++n) {
      const xmlDictEntry& e = dict->table[(start + n) & old_mask];
      if (e.hashValue == 0) continue;
      unsigned i = e.hashValue & new_mask;
      while (table[i].hashValue != 0) i = (i + 1) & new_mask;
      table[i] = e;
    }
    xmlFree(dict->table);
  }
  dict->table = table;
  dict->tableSize = new_size;
  return true;
}

// Copies the key into a pool (adding one if none has room). Null when the
// limit forbids a new pool or memory runs out.
const xmlChar* pool_store(xmlDict* dict, const Key& k) {
  const size_t need = k.len + 1;
  xmlDictStrings* pool = dict->pools;
  size_t largest = 0;
  size_t total = 0;
  for (; pool != nullptr; pool = pool->next) {
    if (size_t(pool->end - pool->free) >= need) break;
    if (pool->size > largest) largest = pool->size;
    total += pool->size;
  }
  if (pool == nullptr) {
    if (dict->limit > 0 && total > dict->limit) return nullptr;
    size_t size = kInitialPoolSize;
    if (largest > 0) {
      if (largest > (SIZE_MAX - sizeof(xmlDictStrings)) / 4) return nullptr;
      size = largest * 4;
    }
    if (size / 4 < need) size = need * 4;  // need <= 2^30 + 1: no overflow
    pool = static_cast<xmlDictStrings*>(xmlMalloc(sizeof(xmlDictStrings) + size));
    if (pool == nullptr) return nullptr;
    auto* data = reinterpret_cast<xmlChar*>(pool + 1);
    pool->free = data;
    pool->end = data + size;
    pool->size = size;
    pool->nbStrings = 0;
    pool->next = dict->pools;
    dict->pools = pool;
  }
  xmlChar* ret = pool->free;
  xmlChar* p = ret;
  if (k.prefix != nullptr) {
    std::memcpy(p, k.prefix, k.plen);
    p += k.plen;
    *p++ = ':';
  }
  std::memcpy(p, k.name, k.nlen);
  p[k.nlen] = 0;
  pool->free += need;
  pool->nbStrings++;
  return ret;
}

// Hashes the key under seed, filling its lengths. False if it is too long.
// clean: the len bytes of name are known to hold no 0 byte (len >= 0).
bool make_key(Key& k, uint32_t seed, const xmlChar* prefix, const xmlChar* name, int len,
              bool clean = false) {
  k.prefix = prefix;
  k.name = name;
  if (clean) {
    HashState s = hash_begin(seed);
    for (int i = 0; i < len; ++i) hash_byte(s, name[i]);
    k.hash = finish(s);
    k.plen = 0;
    k.nlen = k.len = static_cast<size_t>(len);
    return k.nlen <= kMaxKeyLength;
  }
  if (prefix == nullptr) {
    k.plen = 0;
    k.hash = xmlDictHashString(seed, name, len < 0 ? SIZE_MAX : size_t(len), &k.nlen);
    if (k.nlen > kMaxKeyLength) return false;
    k.len = k.nlen;
  } else {
    k.hash = xmlDictHashQName(seed, prefix, name, &k.plen, &k.nlen);
    if (k.nlen > kMaxKeyLength || k.plen >= kMaxKeyLength - k.nlen) return false;
    k.len = k.plen + 1 + k.nlen;
  }
  return true;
}

// Finds (and, when create is set, adds) the key. Null on any refusal.
const xmlDictEntry* lookup(xmlDict* dict, const xmlChar* prefix, const xmlChar* name, int len,
                           bool create, bool clean = false) {
  if (dict == nullptr || name == nullptr) return nullptr;
  Key k;
  if (!make_key(k, dict->seed, prefix, name, len, clean)) return nullptr;
  if (dict->limit > 0 && k.len >= dict->limit) return nullptr;

  unsigned slot = 0;
  bool grow = false;
  if (dict->table != nullptr) {
    if (const xmlDictEntry* e = search(dict, k, &slot)) return e;
    if (dict->count + 1 > size_t{dict->tableSize / 8} * 7) {
      if (dict->tableSize > 0x7FFFFFFFu) return nullptr;
      grow = true;
    }
  }

  const xmlDict* parent = dict->subdict;
  if (parent != nullptr && parent->table != nullptr) {
    Key pk = k;
    if (parent->seed != dict->seed) make_key(pk, parent->seed, prefix, name, len, clean);
    unsigned unused;
    if (const xmlDictEntry* e = search(parent, pk, &unused)) return e;
  }

  if (!create) return nullptr;

  if (dict->table == nullptr || grow) {
    if (!rehash(dict, dict->table == nullptr ? kInitialTableSize : dict->tableSize * 2))
      return nullptr;
    const unsigned mask = dict->tableSize - 1;
    slot = k.hash & mask;
    for (unsigned dist = 0;; ++dist) {
      const xmlDictEntry& e = dict->table[slot];
      if (e.hashValue == 0 || ((slot - e.hashValue) & mask) < dist) break;
      slot = (slot + 1) & mask;
    }
  }

  const xmlChar* stored = pool_store(dict, k);
  if (stored == nullptr) return nullptr;

  const unsigned mask = dict->tableSize - 1;
  xmlDictEntry* table = dict->table;
  if (table[slot].hashValue != 0) {
    // Shift the run from slot up to the next empty slot by one.
    unsigned end = slot;
    while (table[end].hashValue != 0) end = (end + 1) & mask;
    while (end != slot) {
      unsigned prev = (end - 1) & mask;
      table[end] = table[prev];
      end = prev;
    }
  }
  table[slot].hashValue = k.hash;
  table[slot].length = static_cast<uint32_t>(k.len);
  table[slot].name = stored;
  dict->count++;
  return &table[slot];
}

// The string pool of the dictionary or of its subdictionary that holds
// str, or null.
const xmlDictStrings* owning_pool(const xmlDict* dict, const xmlChar* str) {
  auto addr = reinterpret_cast<uintptr_t>(str);
  for (const xmlDict* d = dict; d != nullptr; d = d->subdict) {
    for (const xmlDictStrings* pool = d->pools; pool != nullptr; pool = pool->next) {
      auto lo = reinterpret_cast<uintptr_t>(pool + 1);
      if (addr >= lo && addr < reinterpret_cast<uintptr_t>(pool->end)) return pool;
    }
  }
  return nullptr;
}

}  // namespace

void dict_init_globals() {
  // The lock is statically initialised; nothing to create.
}

void dict_cleanup_globals() {
  // The lock is kept: dictionaries may still be released after cleanup.
}

uint32_t xmlDictHashString(uint32_t seed, const xmlChar* string, size_t maxLength, size_t* length) {
  HashState s = hash_begin(seed);
  size_t n = hash_bytes(s, string, maxLength);
  if (length != nullptr) *length = n;
  return finish(s);
}

uint32_t xmlDictHashQName(uint32_t seed, const xmlChar* prefix, const xmlChar* name,
                          size_t* prefixLength, size_t* nameLength) {
  HashState s = hash_begin(seed);
  size_t plen = hash_bytes(s, prefix);
  hash_byte(s, ':');
  size_t nlen = hash_bytes(s, name);
  if (prefixLength != nullptr) *prefixLength = plen;
  if (nameLength != nullptr) *nameLength = nlen;
  return finish(s);
}

uint32_t xmlDictComputeHash(const xmlDict* dict, const xmlChar* string) {
  if (dict == nullptr || string == nullptr) return 0;
  size_t len;
  return xmlDictHashString(dict->seed, string, SIZE_MAX, &len);
}

xmlHashedString xmlDictLookupHashed(xmlDict* dict, const xmlChar* name, int len) {
  const xmlDictEntry* e = lookup(dict, nullptr, name, len, true);
  if (e == nullptr) return {nullptr, 0};
  return {e->name, e->hashValue};
}

xmlHashedString xmlDictLookupName(xmlDict* dict, const xmlChar* name, int len) {
  if (dict == nullptr || name == nullptr || len < 0) return {nullptr, 0};
  // Names repeat: a hit in this dictionary is answered here with the
  // probe of search() done inline; a miss takes the general path.
  if (dict->table != nullptr && (dict->limit == 0 || size_t(len) < dict->limit)) {
    HashState s = hash_begin(dict->seed);
    for (int i = 0; i < len; ++i) hash_byte(s, name[i]);
    const uint32_t hash = finish(s);
    const unsigned mask = dict->tableSize - 1;
    unsigned i = hash & mask;
    for (unsigned dist = 0;; ++dist) {
      const xmlDictEntry& e = dict->table[i];
      if (e.hashValue == 0 || ((i - e.hashValue) & mask) < dist) break;
      if (e.hashValue == hash && e.length == unsigned(len)) {
        int j = 0;
        while (j < len && e.name[j] == name[j]) ++j;
        if (j == len) return {e.name, hash};
      }
      i = (i + 1) & mask;
    }
  }
  const xmlDictEntry* e = lookup(dict, nullptr, name, len, true, true);
  if (e == nullptr) return {nullptr, 0};
  return {e->name, e->hashValue};
}

bool dict_owns_range(const xmlDict* dict, const xmlChar* str, size_t len) {
  const xmlDictStrings* pool = owning_pool(dict, str);
  return pool != nullptr && len <= static_cast<size_t>(pool->end - str);
}

int dict_set_seed(xmlDict* dict, uint32_t seed) {
  if (dict == nullptr || dict->count != 0) return -1;
  dict->seed = seed;
  return 0;
}

void dict_set_hash_mask(uint32_t mask) { g_hash_mask = mask; }

unsigned dict_table_size(const xmlDict* dict) { return dict != nullptr ? dict->tableSize : 0; }

}  // namespace qx

extern "C" {

QUARNIX_API xmlDictPtr xmlDictCreate(void) {
  xmlInitParser();
  auto* dict = static_cast<xmlDict*>(xmlMalloc(sizeof(xmlDict)));
  if (dict == nullptr) return nullptr;
  std::memset(dict, 0, sizeof(*dict));
  dict->refCount = 1;
  dict->seed = qx::xmlThreadRandom();
  return dict;
}

QUARNIX_API xmlDictPtr xmlDictCreateSub(xmlDictPtr parent) {
  xmlDict* dict = xmlDictCreate();
  if (dict != nullptr && parent != nullptr) {
    dict->seed = parent->seed;
    dict->subdict = parent;
    xmlDictReference(parent);
  }
  return dict;
}

QUARNIX_API int xmlDictReference(xmlDictPtr dict) {
  if (dict == nullptr) return -1;
  pthread_mutex_lock(&qx::g_dict_lock);
  dict->refCount++;
  pthread_mutex_unlock(&qx::g_dict_lock);
  return 0;
}

QUARNIX_API void xmlDictFree(xmlDictPtr dict) {
  // Releasing the last reference releases the parent's: a loop, not
  // recursion, however long the chain.
  while (dict != nullptr) {
    pthread_mutex_lock(&qx::g_dict_lock);
    int refs = dict->refCount--;
    pthread_mutex_unlock(&qx::g_dict_lock);
    if (refs > 1) return;
    xmlDict* parent = dict->subdict;
    xmlFree(dict->table);
    for (qx::xmlDictStrings* pool = dict->pools; pool != nullptr;) {
      qx::xmlDictStrings* next = pool->next;
      xmlFree(pool);
      pool = next;
    }
    xmlFree(dict);
    dict = parent;
  }
}

QUARNIX_API const xmlChar* xmlDictLookup(xmlDictPtr dict, const xmlChar* name, int len) {
  const qx::xmlDictEntry* e = qx::lookup(dict, nullptr, name, len, true);
  return e != nullptr ? e->name : nullptr;
}

QUARNIX_API const xmlChar* xmlDictExists(xmlDictPtr dict, const xmlChar* name, int len) {
  const qx::xmlDictEntry* e = qx::lookup(dict, nullptr, name, len, false);
  return e != nullptr ? e->name : nullptr;
}

QUARNIX_API const xmlChar* xmlDictQLookup(xmlDictPtr dict, const xmlChar* prefix,
                                          const xmlChar* name) {
  const qx::xmlDictEntry* e = qx::lookup(dict, prefix, name, -1, true);
  return e != nullptr ? e->name : nullptr;
}

QUARNIX_API int xmlDictOwns(xmlDictPtr dict, const xmlChar* str) {
  if (dict == nullptr || str == nullptr) return -1;
  return qx::owning_pool(dict, str) != nullptr ? 1 : 0;
}

QUARNIX_API int xmlDictSize(xmlDictPtr dict) {
  if (dict == nullptr) return -1;
  size_t n = dict->count;
  if (dict->subdict != nullptr) n += dict->subdict->count;
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

QUARNIX_API size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit) {
  if (dict == nullptr) return 0;
  size_t old = dict->limit;
  dict->limit = limit;
  return old;
}

QUARNIX_API size_t xmlDictGetUsage(xmlDictPtr dict) {
  if (dict == nullptr) return 0;
  size_t total = 0;
  for (const qx::xmlDictStrings* pool = dict->pools; pool != nullptr; pool = pool->next)
    total += pool->size;
  return total;
}

QUARNIX_API int xmlInitializeDict(void) {
  xmlInitParser();
  return 0;
}

QUARNIX_API void xmlDictCleanup(void) {}

}  // extern "C"
