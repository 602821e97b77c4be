// Hash tables: results of the add/update/lookup/remove families, keys with
// null and empty parts, qualified lookups, growth at the 7/8 threshold,
// forced collisions and probe chains across removals (checked against a
// model), dictionary-backed tables, scans, copies and memory failure.
#include "quarnix/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "quarnix/dict.h"
#include "support/fail_alloc.h"
#include "text/hash.h"
#include "text/hashfunc.h"

namespace {

// The string overload points into its argument, so for a temporary such as X("k" +
// std::to_string(i)) the pointer is valid only until the end of that full expression.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const xmlChar* X(const std::string& s) { return X(s.c_str()); }
// Maps null to "(null)" so traces and Snapshot rows can show and compare absent key parts.
std::string S(const xmlChar* s) {
  return s != nullptr ? reinterpret_cast<const char*>(s) : "(null)";
}
// Payloads made from small integers are only compared, never dereferenced, so tables holding them
// are freed with a null or recording deallocator.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Restores normal hashing when a test that squeezed hash values ends.
struct HashMask {
  // Sets the mask for the object's lifetime and restores ~0u in the destructor, so a failed ASSERT
  // cannot leave squeezed hashing on for later tests.
  explicit HashMask(uint32_t mask) { qx::hash_set_hash_mask(mask); }
  ~HashMask() { qx::hash_set_hash_mask(~0u); }
};

// Checks the table's invariants: stored hashes have the top bit, the count
// matches, and no entry sits further from home than the run before it
// allows (so every probe chain is unbroken).
void CheckInvariants(const xmlHashTable* t) {
  // An array not yet allocated must mean zero entries.
  if (t->table == nullptr) {
    EXPECT_EQ(t->count, 0u);
    return;
  }
  // tableSize is taken to be a power of two here, so tableSize - 1 masks a hash down to its home
  // slot.
  const uint32_t mask = t->tableSize - 1;
  uint32_t count = 0;
  for (uint32_t i = 0; i < t->tableSize; ++i) {
    const xmlHashEntry& e = t->table[i];
    // A zero hashValue is read as an empty slot.
    if (e.hashValue == 0) continue;
    ++count;
    // The top bit must be set, so no stored hash can equal 0 and be mistaken for an empty slot.
    ASSERT_NE(e.hashValue & 0x80000000u, 0u);
    // Distance from the home slot, wrapping: with 16 slots, an entry whose hash masks to 14 and
    // sits at slot 1 has (1 - 14) & 15 = 3.
    uint32_t disp = (i - e.hashValue) & mask;
    if (disp > 0) {
      // A displaced entry needs an occupied slot before it; otherwise a probe from its home would
      // stop at the gap and miss it.
      const xmlHashEntry& prev = t->table[(i - 1) & mask];
      ASSERT_NE(prev.hashValue, 0u) << "gap before displaced entry at " << i;
      // Robin Hood order: the previous entry's distance plus one must reach this one's, so a
      // previous distance of 1 allows at most 2 here.
      ASSERT_GE(((i - 1 - prev.hashValue) & mask) + 1, disp) << "at " << i;
    }
  }
  EXPECT_EQ(count, t->count);
  // Load limit: with 16 slots, 16 / 8 * 7 = 14 entries at most.
  EXPECT_LE(t->count, t->tableSize / 8 * 7);
}

// Deallocator counting calls and recording the names it gets.
struct Released {
  std::vector<std::pair<uintptr_t, std::string>> calls;
};
// Global, so capture-less function pointers can record into it; tests clear it before reading it.
Released g_released;
void RecordRelease(void* payload, const xmlChar* name) {
  g_released.calls.emplace_back(reinterpret_cast<uintptr_t>(payload), S(name));
}

// Return codes: xmlHashAdd gives 1 for a new key and 0 for an existing one, keeping the old
// payload; xmlHashAddEntry gives 0 for new and -1 for existing.
TEST(Hash, ResultConventions) {
  xmlHashTable* t = xmlHashCreate(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(xmlHashLookup(t, X("a")), nullptr);
  EXPECT_EQ(xmlHashRemoveEntry(t, X("a"), nullptr), -1);
  EXPECT_EQ(xmlHashSize(t), 0);

  EXPECT_EQ(xmlHashAdd(t, X("a"), P(1)), 1);
  EXPECT_EQ(xmlHashAdd(t, X("a"), P(2)), 0);
  EXPECT_EQ(xmlHashAddEntry(t, X("a"), P(3)), -1);
  EXPECT_EQ(xmlHashLookup(t, X("a")), P(1));
  EXPECT_EQ(xmlHashAddEntry(t, X("b"), P(4)), 0);
  // The keys "b", ("b","c") and ("b","c","d") are distinct, so the table holds four entries; the
  // Add2 and Add3 calls after find theirs present and keep payloads 5 and 6.
  EXPECT_EQ(xmlHashAddEntry2(t, X("b"), X("c"), P(5)), 0);
  EXPECT_EQ(xmlHashAddEntry3(t, X("b"), X("c"), X("d"), P(6)), 0);
  EXPECT_EQ(xmlHashAdd2(t, X("b"), X("c"), P(7)), 0);
  EXPECT_EQ(xmlHashAdd3(t, X("b"), X("c"), X("d"), P(7)), 0);
  EXPECT_EQ(xmlHashLookup2(t, X("b"), X("c")), P(5));
  EXPECT_EQ(xmlHashLookup3(t, X("b"), X("c"), X("d")), P(6));
  EXPECT_EQ(xmlHashLookup3(t, X("b"), X("c"), X("e")), nullptr);
  EXPECT_EQ(xmlHashSize(t), 4);

  // Update replaces the payload after releasing the old one, once.
  g_released.calls.clear();
  // The deallocator gets the old payload 1 and the key's first part "a", once.
  EXPECT_EQ(xmlHashUpdateEntry(t, X("a"), P(8), RecordRelease), 0);
  EXPECT_EQ(g_released.calls, (decltype(g_released.calls){{1, "a"}}));
  EXPECT_EQ(xmlHashLookup(t, X("a")), P(8));
  // Updating an absent key inserts it, still returning 0; on the next line, with a null
  // deallocator, the old payload 6 is dropped without any call.
  EXPECT_EQ(xmlHashUpdateEntry2(t, X("n"), X("m"), P(9), RecordRelease), 0);
  EXPECT_EQ(xmlHashUpdateEntry3(t, X("b"), X("c"), X("d"), P(10), nullptr), 0);
  EXPECT_EQ(xmlHashLookup2(t, X("n"), X("m")), P(9));
  EXPECT_EQ(xmlHashLookup3(t, X("b"), X("c"), X("d")), P(10));
  // Storing the same payload again does not release it.
  EXPECT_EQ(xmlHashUpdateEntry(t, X("a"), P(8), RecordRelease), 0);
  EXPECT_EQ(g_released.calls.size(), 1u);

  // Removal passes the removed payload 5 and the first name "b" to the deallocator, as the check
  // below shows.
  EXPECT_EQ(xmlHashRemoveEntry2(t, X("b"), X("c"), RecordRelease), 0);
  EXPECT_EQ(xmlHashRemoveEntry3(t, X("b"), X("c"), X("d"), nullptr), 0);
  // A second removal of the same key finds nothing and gives -1.
  EXPECT_EQ(xmlHashRemoveEntry3(t, X("b"), X("c"), X("d"), nullptr), -1);
  EXPECT_EQ(g_released.calls.back(), std::make_pair(uintptr_t{5}, std::string("b")));
  // Left: "a", "b" and ("n","m").
  EXPECT_EQ(xmlHashSize(t), 3);
  xmlHashFree(t, nullptr);
}

TEST(Hash, NullArguments) {
  xmlHashTable* t = xmlHashCreate(0);
  EXPECT_EQ(xmlHashSize(nullptr), -1);
  EXPECT_EQ(xmlHashAdd(nullptr, X("a"), P(1)), -1);
  EXPECT_EQ(xmlHashAdd(t, nullptr, P(1)), -1);
  EXPECT_EQ(xmlHashAddEntry(t, nullptr, P(1)), -1);
  EXPECT_EQ(xmlHashUpdateEntry(t, nullptr, P(1), nullptr), -1);
  EXPECT_EQ(xmlHashUpdateEntry(nullptr, X("a"), P(1), nullptr), -1);
  EXPECT_EQ(xmlHashLookup(nullptr, X("a")), nullptr);
  EXPECT_EQ(xmlHashLookup(t, nullptr), nullptr);
  EXPECT_EQ(xmlHashQLookup(nullptr, X("p"), X("a")), nullptr);
  EXPECT_EQ(xmlHashRemoveEntry(nullptr, X("a"), nullptr), -1);
  EXPECT_EQ(xmlHashRemoveEntry(t, nullptr, nullptr), -1);
  // A null table or a null copier both yield no copy.
  EXPECT_EQ(xmlHashCopy(nullptr, [](void* p, const xmlChar*) { return p; }), nullptr);
  EXPECT_EQ(xmlHashCopy(t, nullptr), nullptr);
  // The scanner fails the test if it is ever called for a null table.
  xmlHashScan(
      nullptr, [](void*, void*, const xmlChar*) { FAIL(); }, nullptr);
  xmlHashScan(t, nullptr, nullptr);
  xmlHashFree(nullptr, nullptr);
  // A null payload is a valid payload.
  EXPECT_EQ(xmlHashAdd(t, X("a"), nullptr), 1);
  EXPECT_EQ(xmlHashAdd(t, X("a"), P(1)), 0);
  EXPECT_EQ(xmlHashSize(t), 1);
  xmlHashFree(t, RecordRelease);
}

// A null key part and an empty one hash alike but are different keys.
TEST(Hash, NullAndEmptyKeyPartsDiffer) {
  xmlHashTable* t = xmlHashCreate(0);
  // A fixed seed makes the hash values, and so the layout, the same on every run.
  ASSERT_EQ(qx::hash_set_seed(t, 42), 0);
  const xmlChar* parts[2] = {nullptr, X("")};
  uintptr_t v = 1;
  for (const xmlChar* n2 : parts) {
    // Payloads in order: (k,null,null)=1, (k,null,"")=2, (k,"",null)=3, (k,"","")=4; the key ""
    // alone gets 5.
    for (const xmlChar* n3 : parts) EXPECT_EQ(xmlHashAdd3(t, X("k"), n2, n3, P(v++)), 1);
  }
  EXPECT_EQ(xmlHashAdd(t, X(""), P(v)), 1);
  EXPECT_EQ(xmlHashSize(t), 5);
  // All four "k" keys share one hash value.
  std::vector<uint32_t> hashes;
  // Reads the array directly to collect the stored hash of each entry named "k".
  for (uint32_t i = 0; i < t->tableSize; ++i) {
    if (t->table[i].hashValue != 0 && S(t->table[i].name) == "k") {
      hashes.push_back(t->table[i].hashValue);
    }
  }
  ASSERT_EQ(hashes.size(), 4u);
  // All four hashes are equal, so the table must compare the parts themselves to keep null and
  // empty apart.
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), hashes[0]), 4);
  v = 1;
  for (const xmlChar* n2 : parts) {
    for (const xmlChar* n3 : parts) EXPECT_EQ(xmlHashLookup3(t, X("k"), n2, n3), P(v++));
  }
  // A one-part lookup means (k,null,null), and a two-part lookup with "" means (k,"",null).
  EXPECT_EQ(xmlHashLookup(t, X("k")), P(1));
  EXPECT_EQ(xmlHashLookup2(t, X("k"), X("")), P(3));
  EXPECT_EQ(xmlHashLookup(t, X("")), P(5));
  // Removing (k,"",null) leaves (k,"","") with payload 4 in place.
  EXPECT_EQ(xmlHashRemoveEntry2(t, X("k"), X(""), nullptr), 0);
  EXPECT_EQ(xmlHashLookup2(t, X("k"), X("")), nullptr);
  EXPECT_EQ(xmlHashLookup3(t, X("k"), X(""), X("")), P(4));
  xmlHashFree(t, nullptr);
}

// Qualified lookups join prefix and name with a colon and match the stored text: "p" with "x"
// finds "p:x", while "px" with "" makes "px:" and finds nothing.
TEST(Hash, QualifiedLookups) {
  xmlHashTable* t = xmlHashCreate(0);
  ASSERT_EQ(xmlHashAdd(t, X("p:x"), P(1)), 1);
  ASSERT_EQ(xmlHashAdd(t, X("x"), P(2)), 1);
  ASSERT_EQ(xmlHashAdd2(t, X("a:b"), X("c"), P(3)), 1);
  ASSERT_EQ(xmlHashAdd3(t, X("a"), X("q:c"), X("r:d"), P(4)), 1);
  struct Case {
    const char *p1, *n1, *p2, *n2, *p3, *n3;
    uintptr_t want;
  } cases[] = {
      {"p", "x", nullptr, nullptr, nullptr, nullptr, 1},
      {nullptr, "p:x", nullptr, nullptr, nullptr, nullptr, 1},
      {nullptr, "x", nullptr, nullptr, nullptr, nullptr, 2},
      {"p", "xx", nullptr, nullptr, nullptr, nullptr, 0},
      {"px", "", nullptr, nullptr, nullptr, nullptr, 0},
      {"q", "x", nullptr, nullptr, nullptr, nullptr, 0},
      {"a", "b", nullptr, "c", nullptr, nullptr, 3},
      {"a", "b", "z", "c", nullptr, nullptr, 0},
      {"a", "b", nullptr, nullptr, nullptr, nullptr, 0},
      {nullptr, "a", "q", "c", "r", "d", 4},
      {nullptr, "a", "q", "c", nullptr, "r:d", 4},
      {nullptr, "a", "q", "c", "r", nullptr, 0},
      {"p", nullptr, nullptr, nullptr, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << S(X(c.p1)) << " " << S(X(c.n1)) << " " << S(X(c.p2)) << " "
                                    << S(X(c.n2)) << " " << S(X(c.p3)) << " " << S(X(c.n3)));
    // Every case goes through QLookup3; the two- and one-part forms are also tried when the
    // trailing parts are null, since those forms cannot pass them.
    void* got = xmlHashQLookup3(t, X(c.p1), X(c.n1), X(c.p2), X(c.n2), X(c.p3), X(c.n3));
    EXPECT_EQ(got, P(c.want));
    if (c.p3 == nullptr && c.n3 == nullptr) {
      EXPECT_EQ(xmlHashQLookup2(t, X(c.p1), X(c.n1), X(c.p2), X(c.n2)), P(c.want));
      if (c.p2 == nullptr && c.n2 == nullptr) {
        EXPECT_EQ(xmlHashQLookup(t, X(c.p1), X(c.n1)), P(c.want));
      }
    }
  }
  xmlHashFree(t, nullptr);
}

// No array until the first add, which allocates 8 slots; 7 entries fit (8 / 8 * 7), the 8th
// doubles to 16, which holds 14, and the 15th doubles to 32.
TEST(Hash, GrowthAtSevenEighths) {
  xmlHashTable* t = xmlHashCreate(0);
  EXPECT_EQ(t->tableSize, 0u);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(xmlHashAdd(t, X("k" + std::to_string(i)), P(i + 1)), 1);
  EXPECT_EQ(t->tableSize, 8u);
  ASSERT_EQ(xmlHashAdd(t, X("k7"), P(8)), 1);
  EXPECT_EQ(t->tableSize, 16u);
  for (int i = 8; i < 14; ++i) ASSERT_EQ(xmlHashAdd(t, X("k" + std::to_string(i)), P(i + 1)), 1);
  EXPECT_EQ(t->tableSize, 16u);
  ASSERT_EQ(xmlHashAdd(t, X("k14"), P(15)), 1);
  EXPECT_EQ(t->tableSize, 32u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(xmlHashLookup(t, X("k" + std::to_string(i))), P(i + 1));
  CheckInvariants(t);
  // Removals never shrink the array.
  for (int i = 0; i < 15; ++i)
    ASSERT_EQ(xmlHashRemoveEntry(t, X("k" + std::to_string(i)), nullptr), 0);
  EXPECT_EQ(t->tableSize, 32u);
  EXPECT_EQ(xmlHashSize(t), 0);
  xmlHashFree(t, nullptr);

  struct {
    int size;
    uint32_t slots;
  } presized[] = {{-5, 0}, {8, 0}, {9, 16}, {16, 16}, {17, 32}, {100, 128}};
  // Requested sizes up to 8, or negative, allocate nothing; larger ones round up to a power of
  // two: 9 to 16, 17 to 32, 100 to 128.
  for (const auto& c : presized) {
    SCOPED_TRACE(c.size);
    xmlHashTable* p = xmlHashCreate(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tableSize, c.slots);
    // A lookup on a table with no array yet returns null.
    EXPECT_EQ(xmlHashLookup(p, X("a")), nullptr);
    xmlHashFree(p, nullptr);
  }
}

// Random adds, updates and removals against a model, with the hash values
// squeezed into one, a few, or left alone; long probe chains, wrapping runs
// and backward shifts all get exercised.
TEST(Hash, CollisionsAgainstModel) {
  // Mask 0 gives every key one hash, 3 and 7 a handful, 0xFF many, and ~0u normal hashing.
  for (uint32_t mask : {0u, 3u, 7u, 0xFFu, ~0u}) {
    SCOPED_TRACE(testing::Message() << "mask " << mask);
    HashMask squeeze(mask);
    xmlHashTable* t = xmlHashCreate(0);
    // A seed per mask varies the layouts while keeping each run repeatable.
    ASSERT_EQ(qx::hash_set_seed(t, 0x1234567u + mask), 0);
    std::map<std::tuple<std::string, std::string, std::string>, uintptr_t> model;
    uint32_t x = 99 + mask;
    // Fixed linear congruential generator, so each run replays the same operations; the low 8 bits
    // are dropped because an LCG's low bits cycle quickly.
    auto rnd = [&x](uint32_t n) {
      x = x * 1664525u + 1013904223u;
      return (x >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
      // Keys over a small space so that adds hit existing keys too; the
      // space shrinks and grows so the count moves up and down.
      uint32_t space = step < 1500 ? 120 : 12;
      std::string n1 = "n" + std::to_string(rnd(space));
      // n2 is empty a third of the time and "0" or "1" otherwise; an empty n2 then becomes a null
      // part half the time, so null and empty second parts both occur.
      std::string n2 = rnd(3) == 0 ? "" : std::to_string(rnd(2));
      const xmlChar* k2 = n2.empty() && rnd(2) == 0 ? nullptr : X(n2);
      auto key = std::make_tuple(n1, k2 ? n2 : std::string("\x01"), std::string("\x01"));
      uintptr_t payload = static_cast<uintptr_t>(step + 1);
      switch (rnd(3)) {
        case 0: {
          int res = xmlHashAdd2(t, X(n1), k2, P(payload));
          // A new key gives 1 and an existing key 0; emplace likewise leaves an existing model
          // value alone, as the table keeps the old payload.
          EXPECT_EQ(res, model.count(key) ? 0 : 1);
          model.emplace(key, payload);
          break;
        }
        case 1:
          // Update gives 0 whether or not the key was there, and the model overwrites to match.
          EXPECT_EQ(xmlHashUpdateEntry2(t, X(n1), k2, P(payload), nullptr), 0);
          model[key] = payload;
          break;
        default:
          // Remove gives 0 exactly when the model had the key to erase, else -1.
          EXPECT_EQ(xmlHashRemoveEntry2(t, X(n1), k2, nullptr), model.erase(key) ? 0 : -1);
          break;
      }
      // Every 100 steps the whole table is checked against the model: invariants, size, each
      // stored payload, and an absent key.
      if (step % 100 == 99) {
        CheckInvariants(t);
        ASSERT_EQ(xmlHashSize(t), static_cast<int>(model.size()));
        for (const auto& [k, v] : model) {
          const std::string& m2 = std::get<1>(k);
          EXPECT_EQ(xmlHashLookup2(t, X(std::get<0>(k)), m2 == "\x01" ? nullptr : X(m2)), P(v));
        }
        EXPECT_EQ(xmlHashLookup(t, X("absent")), nullptr);
      }
    }
    xmlHashFree(t, nullptr);
  }
}

// Keys whose home is the last slot make a run that wraps to slot 0;
// removing from its head shifts the wrapped entries back across the end.
TEST(Hash, RemovalAcrossTheArrayEnd) {
  constexpr uint32_t kSeed = 7;
  // Recomputes the home slot of a one-part key in a 16-slot array under kSeed, by hashing the name
  // and two 0 bytes; the layout checks below hold only while this matches the table's own hashing.
  auto home = [](const std::string& k) {
    qx::HashState s = qx::hash_begin(kSeed);
    qx::hash_bytes(s, X(k));
    qx::hash_byte(s, 0);
    qx::hash_byte(s, 0);
    return qx::hash_end(s) & 15u;
  };
  std::vector<std::string> last, first;
  // Tries w0, w1, ... until three keys home at slot 15 and two at slot 0.
  for (int i = 0; last.size() < 3 || first.size() < 2; ++i) {
    std::string k = "w" + std::to_string(i);
    if (home(k) == 15 && last.size() < 3) last.push_back(k);
    if (home(k) == 0 && first.size() < 2) first.push_back(k);
  }
  // 16 slots and five entries, under the 14-entry limit, so no growth moves them.
  xmlHashTable* t = xmlHashCreate(16);
  ASSERT_EQ(qx::hash_set_seed(t, kSeed), 0);
  for (const auto& k : last) ASSERT_EQ(xmlHashAdd(t, X(k), P(1)), 1);
  for (const auto& k : first) ASSERT_EQ(xmlHashAdd(t, X(k), P(2)), 1);
  // Layout: last[0] at 15, last[1..2] at 0..1, first[] at 2..3.
  EXPECT_EQ(S(t->table[15].name), last[0]);
  EXPECT_EQ(S(t->table[1].name), last[2]);
  EXPECT_EQ(S(t->table[3].name), first[1]);
  CheckInvariants(t);
  // Removing the run's head shifts each later entry back one slot: last[1] from 0 to 15, last[2]
  // from 1 to 0, first[0] from 2 to 1, first[1] from 3 to 2, leaving slot 3 empty.
  ASSERT_EQ(xmlHashRemoveEntry(t, X(last[0]), nullptr), 0);
  EXPECT_EQ(S(t->table[15].name), last[1]);
  EXPECT_EQ(S(t->table[0].name), last[2]);
  EXPECT_EQ(S(t->table[1].name), first[0]);
  EXPECT_EQ(t->table[3].hashValue, 0u);
  CheckInvariants(t);
  for (const auto& k : {last[1], last[2]}) EXPECT_EQ(xmlHashLookup(t, X(k)), P(1));
  for (const auto& k : first) EXPECT_EQ(xmlHashLookup(t, X(k)), P(2));
  // Removing first[0] shifts first[1] back again, and it is still found.
  ASSERT_EQ(xmlHashRemoveEntry(t, X(first[0]), nullptr), 0);
  EXPECT_EQ(xmlHashLookup(t, X(first[1])), P(2));
  CheckInvariants(t);
  xmlHashFree(t, nullptr);
}

TEST(Hash, DictionaryBackedTable) {
  xmlDict* dict = xmlDictCreate();
  ASSERT_NE(dict, nullptr);
  const xmlChar* interned = xmlDictLookup(dict, X("elem"), -1);
  xmlHashTable* t = xmlHashCreateDict(0, dict);
  ASSERT_NE(t, nullptr);
  // The table holds its own reference: the dictionary outlives ours.
  xmlDictFree(dict);
  ASSERT_EQ(xmlHashAdd(t, interned, P(1)), 1);
  std::string local = "attr";
  // A key from a local std::string; the loop below shows the table stores dictionary-owned strings
  // for every key part, not this buffer.
  ASSERT_EQ(xmlHashAdd3(t, X(local), X("ns"), nullptr, P(2)), 1);
  for (uint32_t i = 0; i < t->tableSize; ++i) {
    const xmlHashEntry& e = t->table[i];
    if (e.hashValue == 0) continue;
    EXPECT_EQ(xmlDictOwns(dict, e.name), 1);
    if (e.name2 != nullptr) {
      EXPECT_EQ(xmlDictOwns(dict, e.name2), 1);
    }
    if (S(e.name) == "elem") {
      // A key that was already interned is stored as that same pointer.
      EXPECT_EQ(e.name, interned);
    }
  }
  // Lookups work with interned and plain strings alike.
  EXPECT_EQ(xmlHashLookup(t, interned), P(1));
  EXPECT_EQ(xmlHashLookup(t, X("elem")), P(1));
  // Lookups mix an interned first part with a plain second one.
  EXPECT_EQ(xmlHashLookup2(t, xmlDictLookup(dict, X("attr"), -1), X("ns")), P(2));
  // A null prefix makes the qualified lookup a plain one.
  EXPECT_EQ(xmlHashQLookup(t, nullptr, X("elem")), P(1));
  EXPECT_EQ(xmlHashRemoveEntry2(t, X("attr"), X("ns"), nullptr), 0);
  EXPECT_EQ(xmlHashSize(t), 1);

  // A copy has no dictionary: its keys are its own.
  xmlHashTable* copy = xmlHashCopy(t, [](void* p, const xmlChar*) { return p; });
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->dict, nullptr);
  EXPECT_EQ(xmlHashLookup(copy, X("elem")), P(1));
  xmlHashFree(copy, nullptr);
  xmlHashFree(t, nullptr);  // drops the last dictionary reference
}

// Twenty payloads from xmlMalloc and one null payload all go through the free with
// xmlHashDefaultDeallocator.
TEST(Hash, FreeReleasesEveryPayload) {
  xmlHashTable* t = xmlHashCreate(0);
  for (int i = 0; i < 20; ++i) {
    auto* payload = static_cast<int*>(xmlMalloc(sizeof(int)));
    *payload = i;
    ASSERT_EQ(xmlHashAdd2(t, X("k" + std::to_string(i)), X("x"), payload), 1);
  }
  ASSERT_EQ(xmlHashAdd(t, X("empty"), nullptr), 1);
  xmlHashFree(t, xmlHashDefaultDeallocator);  // the leak check catches a miss
}

// Context for scanners: the table to look entries up in, and the payloads or names seen.
struct ScanLog {
  xmlHashTable* table;
  std::vector<std::string> seen;
};

TEST(Hash, ScanVisitsEachPayloadOnce) {
  xmlHashTable* t = xmlHashCreate(0);
  for (int i = 0; i < 50; ++i) {
    // Keys n0..n49: second part "even" or "odd", third part "low" for i < 25 and null from 25 on.
    ASSERT_EQ(xmlHashAdd3(t, X("n" + std::to_string(i)), X(i % 2 ? "odd" : "even"),
                          i < 25 ? X("low") : nullptr, P(i + 1)),
              1);
  }
  ASSERT_EQ(xmlHashAdd(t, X("hidden"), nullptr), 1);
  ScanLog log{t, {}};
  xmlHashScanFull(
      t,
      [](void* payload, void* data, const xmlChar* n1, const xmlChar* n2, const xmlChar* n3) {
        auto* l = static_cast<ScanLog*>(data);
        l->seen.push_back(std::to_string(reinterpret_cast<uintptr_t>(payload)));
        EXPECT_EQ(xmlHashLookup3(l->table, n1, n2, n3), payload);
      },
      &log);
  // 50, not 51: the entry with a null payload is not reported, and the "hidden" filter below finds
  // nothing either.
  EXPECT_EQ(log.seen.size(), 50u);
  std::sort(log.seen.begin(), log.seen.end());
  // After sorting, no duplicates means no payload was visited twice.
  EXPECT_EQ(std::unique(log.seen.begin(), log.seen.end()), log.seen.end());

  // Filters: every non-null part must match; a null key never matches.
  struct {
    const char *n1, *n2, *n3;
    size_t want;
  } filters[] = {{"n3", nullptr, nullptr, 1},     {nullptr, "odd", nullptr, 25},
                 {nullptr, nullptr, "low", 25},   {"n3", "odd", "low", 1},
                 {"n4", "odd", nullptr, 0},       {"n30", "even", "low", 0},
                 {"hidden", nullptr, nullptr, 0}, {"zz", nullptr, nullptr, 0}};
  // For example, "n30" with "even" and "low" finds nothing because n30's third part is null, and
  // "n4" with "odd" fails on the second part.
  for (const auto& f : filters) {
    SCOPED_TRACE(testing::Message() << S(X(f.n1)) << " " << S(X(f.n2)) << " " << S(X(f.n3)));
    size_t count = 0;
    xmlHashScan3(
        t, X(f.n1), X(f.n2), X(f.n3),
        [](void*, void* data, const xmlChar*) { ++*static_cast<size_t*>(data); }, &count);
    EXPECT_EQ(count, f.want);
    // Scan3 and ScanFull3 must count the same entries for each filter.
    size_t full = 0;
    xmlHashScanFull3(
        t, X(f.n1), X(f.n2), X(f.n3),
        [](void*, void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
          ++*static_cast<size_t*>(data);
        },
        &full);
    EXPECT_EQ(full, f.want);
  }
  xmlHashFree(t, nullptr);
}

// A scanner that removes the entry it is given empties the table in one
// scan, even when every key collides and each removal shifts the run back.
TEST(Hash, ScannerMayRemoveItsEntry) {
  for (uint32_t mask : {0u, 1u, ~0u}) {
    SCOPED_TRACE(mask);
    HashMask squeeze(mask);
    xmlHashTable* t = xmlHashCreate(0);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(xmlHashAdd2(t, X("s" + std::to_string(i)), X("t"), P(i + 1)), 1);
    }
    ScanLog log{t, {}};
    xmlHashScan(
        t,
        [](void*, void* data, const xmlChar* name) {
          auto* l = static_cast<ScanLog*>(data);
          l->seen.push_back(S(name));
          // Removes the entry under the scanner; with mask 0 every key shares one hash, so each
          // removal shifts the rest of the run back.
          EXPECT_EQ(xmlHashRemoveEntry2(l->table, name, X("t"), nullptr), 0);
        },
        &log);
    // Each removal succeeded, so 100 calls means each entry was seen exactly once.
    EXPECT_EQ(log.seen.size(), 100u);
    EXPECT_EQ(xmlHashSize(t), 0);
    xmlHashFree(t, nullptr);
  }
}

// Deep copy of an int payload; on allocation failure it returns null, which the copy routines take
// as a failed copy.
void* CopyInt(void* payload, const xmlChar*) {
  auto* copy = static_cast<int*>(xmlMalloc(sizeof(int)));
  if (copy != nullptr) *copy = *static_cast<int*>(payload);
  return copy;
}

TEST(Hash, CopySafe) {
  xmlHashTable* t = xmlHashCreate(0);
  for (int i = 0; i < 30; ++i) {
    auto* payload = static_cast<int*>(xmlMalloc(sizeof(int)));
    *payload = i;
    // Second part "two" unless i is a multiple of 3, third part "" when i is a multiple of 5, so
    // null and empty parts mix.
    ASSERT_EQ(xmlHashAdd3(t, X("c" + std::to_string(i)), i % 3 ? X("two") : nullptr,
                          i % 5 ? nullptr : X(""), payload),
              1);
  }
  ASSERT_EQ(xmlHashAdd(t, X("none"), nullptr), 1);
  xmlHashTable* copy = xmlHashCopySafe(t, CopyInt, xmlHashDefaultDeallocator);
  ASSERT_NE(copy, nullptr);
  // 31 includes the null-payload entry, which is copied as null.
  EXPECT_EQ(xmlHashSize(copy), 31);
  for (int i = 0; i < 30; ++i) {
    auto* got = static_cast<int*>(xmlHashLookup3(
        copy, X("c" + std::to_string(i)), i % 3 ? X("two") : nullptr, i % 5 ? nullptr : X("")));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, i);
    // Each copy is a new allocation, not the source's payload.
    EXPECT_NE(got, xmlHashLookup3(t, X("c" + std::to_string(i)), i % 3 ? X("two") : nullptr,
                                  i % 5 ? nullptr : X("")));
  }
  EXPECT_EQ(xmlHashLookup(copy, X("none")), nullptr);
  xmlHashFree(copy, xmlHashDefaultDeallocator);

  // A copier returning null for one entry: null, and the copies made so
  // far are released (the leak check sees any that are not).
  xmlHashTable* failed = xmlHashCopySafe(
      t,
      [](void* payload, const xmlChar* name) -> void* {
        return S(name) == "c17" ? nullptr : CopyInt(payload, name);
      },
      xmlHashDefaultDeallocator);
  EXPECT_EQ(failed, nullptr);
  // A copier failing on every entry also gives null; it allocated nothing, so nothing needs
  // releasing.
  EXPECT_EQ(xmlHashCopy(t, [](void*, const xmlChar*) -> void* { return nullptr; }), nullptr);

  xmlHashTable* empty = xmlHashCreate(0);
  // An empty source still gives a table, with no entries.
  xmlHashTable* empty_copy = xmlHashCopy(empty, CopyInt);
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(xmlHashSize(empty_copy), 0);
  xmlHashFree(empty_copy, nullptr);
  xmlHashFree(empty, nullptr);
  xmlHashFree(t, xmlHashDefaultDeallocator);
}

// Snapshot of a table's entries, to show a failed call changed nothing.
std::vector<std::tuple<uint32_t, std::string, std::string, std::string, void*>> Snapshot(
    const xmlHashTable* t) {
  std::vector<std::tuple<uint32_t, std::string, std::string, std::string, void*>> out;
  for (uint32_t i = 0; i < t->tableSize; ++i) {
    const xmlHashEntry& e = t->table[i];
    // Rows are slot index, the three names and the payload; the final row holds tableSize, so a
    // changed array size shows too.
    if (e.hashValue != 0) out.emplace_back(i, S(e.name), S(e.name2), S(e.name3), e.payload);
  }
  out.emplace_back(t->tableSize, "", "", "", nullptr);
  return out;
}

// Every insertion path meets each possible allocation failure: it returns
// -1, leaves the table as it was and still usable, and leaks nothing.
TEST(HashOom, FailedInsertionLeavesTableUnchanged) {
  xmlDict* dict = xmlDictCreate();
  ASSERT_NE(dict, nullptr);
  const xmlChar* owned = xmlDictLookup(dict, X("owned"), -1);
  struct Case {
    const char* name;
    int prefill;  // entries before the insertion; 7 makes it grow the array
    bool with_dict;
    const xmlChar *n1, *n2, *n3;
  } cases[] = {
      {"first_array", 0, false, X("a"), X("b"), X("c")},
      {"plain", 3, false, X("a"), nullptr, X("c")},
      {"growth", 7, false, X("a"), X("b"), X("c")},
      {"dict_first", 0, true, X("a"), X("b"), X("c")},
      {"dict_growth", 7, true, X("a"), owned, X("c")},
  };
  for (const Case& c : cases) {
    for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
      SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
      // n picks the allocation that fails; the loop ends at the first n the insertion never
      // reaches.
      for (int n = 0;; ++n) {
        SCOPED_TRACE(n);
        xmlHashTable* t = c.with_dict ? xmlHashCreateDict(0, dict) : xmlHashCreate(0);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < c.prefill; ++i) {
          ASSERT_EQ(xmlHashAdd(t, X("p" + std::to_string(i)), P(i + 1)), 1);
        }
        auto before = Snapshot(t);
        // Block count before the insertion, compared only for tables without a dictionary.
        int blocks = xmlMemBlocks();
        int res;
        bool triggered;
        {
          qxtest::FailAlloc fail(n, mode);
          res = xmlHashAdd3(t, c.n1, c.n2, c.n3, P(99));
          triggered = fail.triggered();
        }
        if (!triggered) {
          EXPECT_EQ(res, 1);
          EXPECT_EQ(xmlHashLookup3(t, c.n1, c.n2, c.n3), P(99));
          xmlHashFree(t, nullptr);
          // n > 0 proves the insertion allocates at all, so at least one failing run was made.
          EXPECT_GT(n, 0);
          break;
        }
        EXPECT_EQ(res, -1);
        EXPECT_EQ(Snapshot(t), before);
        if (!c.with_dict) {
          EXPECT_EQ(xmlMemBlocks(), blocks);
        }
        CheckInvariants(t);
        // Still usable: the same insertion now succeeds.
        EXPECT_EQ(xmlHashAdd3(t, c.n1, c.n2, c.n3, P(99)), 1);
        for (int i = 0; i < c.prefill; ++i) {
          EXPECT_EQ(xmlHashLookup(t, X("p" + std::to_string(i))), P(i + 1));
        }
        xmlHashFree(t, nullptr);
      }
    }
  }
  xmlDictFree(dict);
}

TEST(HashOom, CreateAndCopy) {
  // A presized create meets each allocation failure in turn and either succeeds or returns null
  // having hit one.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlHashTable* t = xmlHashCreate(100);
    if (t == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlHashFree(t, nullptr);
  });
  xmlHashTable* src = xmlHashCreate(0);
  for (int i = 0; i < 20; ++i) {
    auto* payload = static_cast<int*>(xmlMalloc(sizeof(int)));
    *payload = i;
    ASSERT_EQ(xmlHashAdd2(src, X("k" + std::to_string(i)), X("v"), payload), 1);
  }
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    qxtest::sweep_alloc_failures(
        [src](qxtest::FailAlloc& fail) {
          // The copy either succeeds with all 20 entries or returns null after a failure.
          xmlHashTable* copy = xmlHashCopySafe(src, CopyInt, xmlHashDefaultDeallocator);
          if (copy == nullptr) {
            EXPECT_TRUE(fail.triggered());
            return;
          }
          EXPECT_EQ(xmlHashSize(copy), 20);
          xmlHashFree(copy, xmlHashDefaultDeallocator);
        },
        mode);
  }
  xmlHashFree(src, xmlHashDefaultDeallocator);
}

}  // namespace
