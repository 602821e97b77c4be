// Hash tables keyed by one to three strings: open addressing with Robin
// Hood insertion, backward-shift removal (no tombstones), a load factor of
// at most 7/8 and a random seed per table. Keys are copied, or interned in
// the table's dictionary. Failures are returned, never reported.
#include "text/hash.h"

#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/text.h"
#include "runtime/globals.h"
#include "text/hashfunc.h"

namespace {

// Test hook state: hash values are ANDed with it (see hash_set_hash_mask).
constinit uint32_t g_hash_mask = ~0u;

constexpr uint32_t kFirstSize = 8;          // slots of the first array
constexpr uint32_t kMaxSize = 0x80000000u;  // arrays this large never grow
constexpr uint32_t kMinPresized = 16;       // smallest array asked for at creation

// The three key parts of one lookup or insertion.
struct Key {
  const xmlChar* name;
  const xmlChar* name2;
  const xmlChar* name3;
};

// A key given as three (prefix, local name) pairs.
struct QKey {
  const xmlChar* prefix[3];
  const xmlChar* local[3];
};

uint32_t finish(qx::HashState s) { return (qx::hash_end(s) & g_hash_mask) | 0x80000000u; }

// Hashes name, a 0 byte, name2 (if any), a 0 byte, name3 (if any); stores
// the length of each part in lens.
uint32_t hash_key(uint32_t seed, const Key& k, size_t lens[3]) {
  qx::HashState s = qx::hash_begin(seed);
  lens[0] = qx::hash_bytes(s, k.name);
  qx::hash_byte(s, 0);
  lens[1] = k.name2 != nullptr ? qx::hash_bytes(s, k.name2) : 0;
  qx::hash_byte(s, 0);
  lens[2] = k.name3 != nullptr ? qx::hash_bytes(s, k.name3) : 0;
  return finish(s);
}

// The same steps with each part fed as prefix ":" local (or local alone),
// so a qualified key hashes like the text it stands for.
uint32_t hash_qkey(uint32_t seed, const QKey& k) {
  qx::HashState s = qx::hash_begin(seed);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) qx::hash_byte(s, 0);
    if (k.local[i] == nullptr) continue;
    if (k.prefix[i] != nullptr) {
      qx::hash_bytes(s, k.prefix[i]);
      qx::hash_byte(s, ':');
    }
    qx::hash_bytes(s, k.local[i]);
  }
  return finish(s);
}

// Key parts match when both are null or both hold the same text. Pointer
// equality answers first, which is the rule for dictionary strings.
bool part_equal(const xmlChar* a, const xmlChar* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

bool key_equal(const xmlHashEntry& e, const Key& k) {
  return part_equal(e.name, k.name) && part_equal(e.name2, k.name2) && part_equal(e.name3, k.name3);
}

bool qpart_equal(const xmlChar* stored, const xmlChar* prefix, const xmlChar* local) {
  if (local == nullptr) return stored == nullptr;
  return stored != nullptr && xmlStrQEqual(prefix, local, stored) == 1;
}

bool qkey_equal(const xmlHashEntry& e, const QKey& k) {
  return qpart_equal(e.name, k.prefix[0], k.local[0]) &&
         qpart_equal(e.name2, k.prefix[1], k.local[1]) &&
         qpart_equal(e.name3, k.prefix[2], k.local[2]);
}

// Distance of the entry in slot i from its home slot.
uint32_t displacement(const xmlHashTable* t, uint32_t i) {
  return (i - t->table[i].hashValue) & (t->tableSize - 1);
}

// Where a probe ended: the matching slot, or the slot the key belongs in.
struct Probe {
  uint32_t index;
  bool found;
};

// Robin Hood search. Stops at an empty slot or at an entry closer to its
// home than the distance walked: the key would have displaced it.
template <typename K, typename Eq>
Probe find(const xmlHashTable* t, uint32_t hash, const K& key, Eq eq) {
  const uint32_t mask = t->tableSize - 1;
  uint32_t i = hash & mask;
  for (uint32_t dist = 0;; ++dist, i = (i + 1) & mask) {
    const xmlHashEntry& e = t->table[i];
    if (e.hashValue == 0 || displacement(t, i) < dist) return {i, false};
    if (e.hashValue == hash && eq(e, key)) return {i, true};
  }
}

const xmlHashEntry* lookup(const xmlHashTable* t, const Key& k) {
  if (t == nullptr || k.name == nullptr || t->table == nullptr || t->count == 0) return nullptr;
  size_t lens[3];
  Probe p = find(t, hash_key(t->seed, k, lens), k, key_equal);
  return p.found ? &t->table[p.index] : nullptr;
}

void* qlookup(const xmlHashTable* t, const QKey& k) {
  if (t == nullptr || k.local[0] == nullptr || t->table == nullptr || t->count == 0) {
    return nullptr;
  }
  Probe p = find(t, hash_qkey(t->seed, k), k, qkey_equal);
  return p.found ? t->table[p.index].payload : nullptr;
}

// Replaces the array by one of new_size zeroed slots and moves every entry
// there. Starting right after an empty slot keeps each run in order, so an
// entry only needs its home slot or the first free one after it. On
// failure the table is untouched.
bool resize(xmlHashTable* t, uint32_t new_size) {
  auto* fresh = static_cast<xmlHashEntry*>(xmlMalloc(size_t{new_size} * sizeof(xmlHashEntry)));
  if (fresh == nullptr) return false;
  std::memset(fresh, 0, size_t{new_size} * sizeof(xmlHashEntry));
  const uint32_t new_mask = new_size - 1;
  if (t->table != nullptr) {
    const uint32_t old_mask = t->tableSize - 1;
    uint32_t start = 0;
    while (start < t->tableSize && t->table[start].hashValue != 0) ++start;
    for (uint32_t k = 0; k < t->tableSize; ++k) {
      const xmlHashEntry& e = t->table[(start + k) & old_mask];
      if (e.hashValue == 0) continue;
      uint32_t j = e.hashValue & new_mask;
      while (fresh[j].hashValue != 0) j = (j + 1) & new_mask;
      fresh[j] = e;
    }
    xmlFree(t->table);
  }
  t->table = fresh;
  t->tableSize = new_size;
  return true;
}

void free_part(const xmlChar* s) { xmlFree(const_cast<xmlChar*>(s)); }

// Releases the key copy of an entry (tables without dictionary only): the
// parts share one block that starts at name.
void free_keys(const xmlHashTable* t, const Key& k) {
  if (t->dict == nullptr) free_part(k.name);
}

// The dictionary's string for one key part (interned when not owned).
const xmlChar* dict_part(const xmlHashTable* t, const xmlChar* s) {
  if (s == nullptr || xmlDictOwns(t->dict, s) == 1) return s;
  return xmlDictLookup(t->dict, s, -1);
}

// Makes the stored key; false (nothing left allocated) on failure. Without
// a dictionary the parts are copied back to back into one block: one
// allocation per entry, and a lookup compares within one block.
bool store_key(const xmlHashTable* t, const Key& k, const size_t lens[3], Key* out) {
  if (t->dict != nullptr) {
    *out = Key{dict_part(t, k.name), dict_part(t, k.name2), dict_part(t, k.name3)};
    return out->name != nullptr && (k.name2 == nullptr || out->name2 != nullptr) &&
           (k.name3 == nullptr || out->name3 != nullptr);
  }
  const size_t n1 = lens[0] + 1;
  const size_t n2 = k.name2 != nullptr ? lens[1] + 1 : 0;
  const size_t n3 = k.name3 != nullptr ? lens[2] + 1 : 0;
  auto* block = static_cast<xmlChar*>(xmlMallocAtomic(n1 + n2 + n3));
  if (block == nullptr) return false;
  std::memcpy(block, k.name, n1);
  *out = Key{block, nullptr, nullptr};
  if (k.name2 != nullptr) {
    std::memcpy(block + n1, k.name2, n2);
    out->name2 = block + n1;
  }
  if (k.name3 != nullptr) {
    std::memcpy(block + n1 + n2, k.name3, n3);
    out->name3 = block + n1 + n2;
  }
  return true;
}

// Adds the key, or (with update) replaces its payload. 1 added, 0 already
// present, -1 on error with the table unchanged.
int update_internal(xmlHashTable* t, const Key& k, void* payload, xmlHashDeallocator deallocator,
                    bool update) {
  if (t == nullptr || k.name == nullptr) return -1;
  size_t lens[3];
  const uint32_t hash = hash_key(t->seed, k, lens);
  Probe p{0, false};
  if (t->table != nullptr) {
    p = find(t, hash, k, key_equal);
    if (p.found) {
      if (update) {
        xmlHashEntry& e = t->table[p.index];
        // Releasing a payload that is being stored again would leave the
        // entry pointing at freed memory.
        if (deallocator != nullptr && e.payload != payload) deallocator(e.payload, e.name);
        e.payload = payload;
      }
      return 0;
    }
  }
  Key stored;
  if (!store_key(t, k, lens, &stored)) return -1;
  if (t->count + 1 > (t->tableSize / 8) * 7) {
    if (t->tableSize >= kMaxSize || !resize(t, t->tableSize == 0 ? kFirstSize : t->tableSize * 2)) {
      free_keys(t, stored);
      return -1;
    }
    p = find(t, hash, k, key_equal);
  }
  // Shift the run starting at the insertion slot one slot forward.
  const uint32_t mask = t->tableSize - 1;
  uint32_t empty = p.index;
  while (t->table[empty].hashValue != 0) empty = (empty + 1) & mask;
  for (uint32_t j = empty; j != p.index; j = (j - 1) & mask) t->table[j] = t->table[(j - 1) & mask];
  t->table[p.index] = xmlHashEntry{hash, stored.name, stored.name2, stored.name3, payload};
  t->count += 1;
  return 1;
}

int remove_entry(xmlHashTable* t, const Key& k, xmlHashDeallocator deallocator) {
  const xmlHashEntry* found = lookup(t, k);
  if (found == nullptr) return -1;
  const uint32_t mask = t->tableSize - 1;
  uint32_t i = static_cast<uint32_t>(found - t->table);
  xmlHashEntry e = *found;
  if (deallocator != nullptr && e.payload != nullptr) deallocator(e.payload, e.name);
  free_keys(t, Key{e.name, e.name2, e.name3});
  // Backward shift: pull the following displaced entries one slot back.
  for (uint32_t next = (i + 1) & mask; t->table[next].hashValue != 0 && displacement(t, next) != 0;
       next = (next + 1) & mask) {
    t->table[i] = t->table[next];
    i = next;
  }
  t->table[i] = xmlHashEntry{};
  t->count -= 1;
  return 0;
}

// Calls visit(entry) for every entry with a payload that passes filter. A
// visit may remove the entry it is given: the slot is then looked at again,
// since the next entry of the run has shifted back into it.
template <typename Filter, typename Visit>
void scan(xmlHashTable* t, Filter filter, Visit visit) {
  if (t == nullptr || t->table == nullptr) return;
  const uint32_t size = t->tableSize;
  const uint32_t mask = size - 1;
  uint32_t start = 0;
  while (start < size && t->table[start].hashValue != 0) ++start;
  for (uint32_t k = 0; k < size; ++k) {
    const xmlHashEntry* e = &t->table[(start + k) & mask];
    while (e->hashValue != 0 && e->payload != nullptr && filter(*e)) {
      const xmlChar* n1 = e->name;
      const xmlChar* n2 = e->name2;
      const xmlChar* n3 = e->name3;
      visit(*e);
      if (e->name == n1 && e->name2 == n2 && e->name3 == n3) break;
    }
  }
}

// Scan filter: every non-null part of the filter equals the entry's.
bool filter_match(const xmlHashEntry& e, const Key& f) {
  return (f.name == nullptr || part_equal(e.name, f.name)) &&
         (f.name2 == nullptr || part_equal(e.name2, f.name2)) &&
         (f.name3 == nullptr || part_equal(e.name3, f.name3));
}

}  // namespace

namespace qx {

int hash_set_seed(xmlHashTable* table, uint32_t seed) {
  if (table == nullptr || table->count != 0) return -1;
  table->seed = seed;
  return 0;
}

void hash_set_hash_mask(uint32_t mask) { g_hash_mask = mask; }

}  // namespace qx

extern "C" {

QUARNIX_API xmlHashTablePtr xmlHashCreate(int size) {
  xmlInitParser();
  auto* t = static_cast<xmlHashTable*>(xmlMalloc(sizeof(xmlHashTable)));
  if (t == nullptr) return nullptr;
  *t = xmlHashTable{nullptr, 0, 0, nullptr, qx::xmlThreadRandom()};
  if (size > static_cast<int>(kFirstSize)) {
    uint32_t n = kMinPresized;
    while (n < static_cast<uint32_t>(size)) n *= 2;
    if (!resize(t, n)) {
      xmlFree(t);
      return nullptr;
    }
  }
  return t;
}

QUARNIX_API xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict) {
  xmlHashTable* t = xmlHashCreate(size);
  if (t != nullptr && dict != nullptr) {
    t->dict = dict;
    xmlDictReference(dict);
  }
  return t;
}

QUARNIX_API void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator deallocator) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->tableSize; ++i) {
    const xmlHashEntry& e = table->table[i];
    if (e.hashValue == 0) continue;
    if (deallocator != nullptr && e.payload != nullptr) deallocator(e.payload, e.name);
    free_keys(table, Key{e.name, e.name2, e.name3});
  }
  xmlFree(table->table);
  xmlDictFree(table->dict);
  xmlFree(table);
}

QUARNIX_API void xmlHashDefaultDeallocator(void* payload, const xmlChar* /*name*/) {
  xmlFree(payload);
}

QUARNIX_API int xmlHashAdd(xmlHashTablePtr table, const xmlChar* name, void* payload) {
  return update_internal(table, Key{name, nullptr, nullptr}, payload, nullptr, false);
}

QUARNIX_API int xmlHashAdd2(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                            void* payload) {
  return update_internal(table, Key{name, name2, nullptr}, payload, nullptr, false);
}

QUARNIX_API int xmlHashAdd3(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                            const xmlChar* name3, void* payload) {
  return update_internal(table, Key{name, name2, name3}, payload, nullptr, false);
}

QUARNIX_API int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar* name, void* payload) {
  return xmlHashAdd3(table, name, nullptr, nullptr, payload) == 1 ? 0 : -1;
}

QUARNIX_API int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                                 void* payload) {
  return xmlHashAdd3(table, name, name2, nullptr, payload) == 1 ? 0 : -1;
}

QUARNIX_API int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                                 const xmlChar* name3, void* payload) {
  return xmlHashAdd3(table, name, name2, name3, payload) == 1 ? 0 : -1;
}

QUARNIX_API int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar* name, void* payload,
                                   xmlHashDeallocator deallocator) {
  return xmlHashUpdateEntry3(table, name, nullptr, nullptr, payload, deallocator);
}

QUARNIX_API int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar* name,
                                    const xmlChar* name2, void* payload,
                                    xmlHashDeallocator deallocator) {
  return xmlHashUpdateEntry3(table, name, name2, nullptr, payload, deallocator);
}

QUARNIX_API int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar* name,
                                    const xmlChar* name2, const xmlChar* name3, void* payload,
                                    xmlHashDeallocator deallocator) {
  int res = update_internal(table, Key{name, name2, name3}, payload, deallocator, true);
  return res < 0 ? -1 : 0;
}

QUARNIX_API void* xmlHashLookup(xmlHashTablePtr table, const xmlChar* name) {
  const xmlHashEntry* e = lookup(table, Key{name, nullptr, nullptr});
  return e != nullptr ? e->payload : nullptr;
}

QUARNIX_API void* xmlHashLookup2(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2) {
  const xmlHashEntry* e = lookup(table, Key{name, name2, nullptr});
  return e != nullptr ? e->payload : nullptr;
}

QUARNIX_API void* xmlHashLookup3(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                                 const xmlChar* name3) {
  const xmlHashEntry* e = lookup(table, Key{name, name2, name3});
  return e != nullptr ? e->payload : nullptr;
}

QUARNIX_API void* xmlHashQLookup(xmlHashTablePtr table, const xmlChar* prefix,
                                 const xmlChar* name) {
  return qlookup(table, QKey{{prefix, nullptr, nullptr}, {name, nullptr, nullptr}});
}

QUARNIX_API void* xmlHashQLookup2(xmlHashTablePtr table, const xmlChar* prefix, const xmlChar* name,
                                  const xmlChar* prefix2, const xmlChar* name2) {
  return qlookup(table, QKey{{prefix, prefix2, nullptr}, {name, name2, nullptr}});
}

QUARNIX_API void* xmlHashQLookup3(xmlHashTablePtr table, const xmlChar* prefix, const xmlChar* name,
                                  const xmlChar* prefix2, const xmlChar* name2,
                                  const xmlChar* prefix3, const xmlChar* name3) {
  return qlookup(table, QKey{{prefix, prefix2, prefix3}, {name, name2, name3}});
}

QUARNIX_API int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar* name,
                                   xmlHashDeallocator deallocator) {
  return remove_entry(table, Key{name, nullptr, nullptr}, deallocator);
}

QUARNIX_API int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar* name,
                                    const xmlChar* name2, xmlHashDeallocator deallocator) {
  return remove_entry(table, Key{name, name2, nullptr}, deallocator);
}

QUARNIX_API int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar* name,
                                    const xmlChar* name2, const xmlChar* name3,
                                    xmlHashDeallocator deallocator) {
  return remove_entry(table, Key{name, name2, name3}, deallocator);
}

QUARNIX_API void xmlHashScan(xmlHashTablePtr table, xmlHashScanner scanner, void* data) {
  xmlHashScan3(table, nullptr, nullptr, nullptr, scanner, data);
}

QUARNIX_API void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull scanner, void* data) {
  xmlHashScanFull3(table, nullptr, nullptr, nullptr, scanner, data);
}

QUARNIX_API void xmlHashScan3(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                              const xmlChar* name3, xmlHashScanner scanner, void* data) {
  if (scanner == nullptr) return;
  const Key f{name, name2, name3};
  scan(
      table, [&f](const xmlHashEntry& e) { return filter_match(e, f); },
      [=](const xmlHashEntry& e) { scanner(e.payload, data, e.name); });
}

QUARNIX_API void xmlHashScanFull3(xmlHashTablePtr table, const xmlChar* name, const xmlChar* name2,
                                  const xmlChar* name3, xmlHashScannerFull scanner, void* data) {
  if (scanner == nullptr) return;
  const Key f{name, name2, name3};
  scan(
      table, [&f](const xmlHashEntry& e) { return filter_match(e, f); },
      [=](const xmlHashEntry& e) { scanner(e.payload, data, e.name, e.name2, e.name3); });
}

// Entries without payload are copied as they are: the copier only sees
// real payloads, so a null from it always means failure.
QUARNIX_API xmlHashTablePtr xmlHashCopySafe(xmlHashTablePtr table, xmlHashCopier copier,
                                            xmlHashDeallocator deallocator) {
  if (table == nullptr || copier == nullptr) return nullptr;
  const uint32_t hint = table->tableSize < (1u << 30) ? table->tableSize : (1u << 30);
  xmlHashTable* copy = xmlHashCreate(static_cast<int>(hint));
  if (copy == nullptr) return nullptr;
  for (uint32_t i = 0; i < table->tableSize; ++i) {
    const xmlHashEntry& e = table->table[i];
    if (e.hashValue == 0) continue;
    void* payload = e.payload != nullptr ? copier(e.payload, e.name) : nullptr;
    if ((e.payload != nullptr && payload == nullptr) ||
        xmlHashAdd3(copy, e.name, e.name2, e.name3, payload) != 1) {
      if (deallocator != nullptr && payload != nullptr) deallocator(payload, e.name);
      xmlHashFree(copy, deallocator);
      return nullptr;
    }
  }
  return copy;
}

QUARNIX_API xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier copier) {
  return xmlHashCopySafe(table, copier, nullptr);
}

QUARNIX_API int xmlHashSize(xmlHashTablePtr table) {
  if (table == nullptr) return -1;
  return static_cast<int>(table->count);
}

}  // extern "C"
