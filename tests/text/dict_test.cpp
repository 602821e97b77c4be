// The string dictionary: interning, qualified names, limits, parents,
// table growth, forced hash collisions, reference counting and allocation
// failures on every insertion path.
#include "text/dict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/fail_alloc.h"

using namespace qx;

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const xmlChar* X(const std::string& s) { return X(s.c_str()); }
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// Restores normal hashing when a collision test ends, even on failure.
struct HashMask {
  explicit HashMask(uint32_t mask) { dict_set_hash_mask(mask); }
  ~HashMask() { dict_set_hash_mask(~0u); }
};

static_assert(xmlDictCombineHash(1, 2) == 0x80000043u);
static_assert(xmlDictCombineHash(0, 0xFC000000u) == 0xFC00001Fu);

TEST(Dict, LookupInterns) {
  xmlDict* d = xmlDictCreate();
  ASSERT_NE(d, nullptr);
  const xmlChar* a = xmlDictLookup(d, X("abcdef"), -1);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, X("abcdef"));
  EXPECT_EQ(xmlDictLookup(d, X("abcdef"), -1), a);
  EXPECT_EQ(xmlDictLookup(d, X("abcdefgh"), 6), a);

  const xmlChar* abc = xmlDictLookup(d, X("abcdef"), 3);
  EXPECT_EQ(str(abc), "abc");
  EXPECT_EQ(xmlDictLookup(d, X("abc"), -1), abc);
  // A 0 byte ends the string whatever len says.
  EXPECT_EQ(xmlDictLookup(d, X("abc\0xyz"), 7), abc);
  const xmlChar* empty = xmlDictLookup(d, X(""), -1);
  EXPECT_EQ(str(empty), "");
  EXPECT_EQ(xmlDictLookup(d, X("zzz"), 0), empty);

  EXPECT_EQ(xmlDictExists(d, X("abc"), -1), abc);
  EXPECT_EQ(xmlDictExists(d, X("abcd"), -1), nullptr);
  EXPECT_EQ(xmlDictSize(d), 3);
  xmlDictFree(d);
}

// The parser's name lookup answers hits on a path of its own: it must give
// what the general lookup gives, under forced collisions, after a smaller
// limit, with a parent, and for names that are prefixes of one another.
TEST(Dict, NameLookupMatchesGeneralLookup) {
  const std::vector<std::string> names = {
      "a", "ab", "abc", "b", "ba", "record", "recorder", "x:y", std::string(300, 'n')};
  for (uint32_t mask : {~0u, 0u, 3u}) {
    SCOPED_TRACE(mask);
    HashMask hm(mask);
    xmlDict* parent = xmlDictCreate();
    xmlDict* d = xmlDictCreateSub(parent);
    const xmlChar* from_parent = xmlDictLookup(parent, X("only-in-parent"), -1);
    for (const std::string& n : names) {
      xmlHashedString h = xmlDictLookupName(d, X(n), static_cast<int>(n.size()));
      ASSERT_NE(h.name, nullptr);
      EXPECT_EQ(str(h.name), n);
      xmlHashedString g = xmlDictLookupHashed(d, X(n), static_cast<int>(n.size()));
      EXPECT_EQ(g.name, h.name);
      EXPECT_EQ(g.hashValue, h.hashValue);
    }
    for (const std::string& n : names) {
      // Hits, also with the key inside a longer text.
      std::string text = n + "tail";
      xmlHashedString h = xmlDictLookupName(d, X(text), static_cast<int>(n.size()));
      EXPECT_EQ(h.name, xmlDictLookup(d, X(n), -1));
    }
    EXPECT_EQ(xmlDictLookupName(d, X("only-in-parent"), 14).name, from_parent);
    EXPECT_EQ(xmlDictLookupName(d, X("abc"), -1).name, nullptr);
    EXPECT_EQ(xmlDictLookupName(nullptr, X("abc"), 3).name, nullptr);
    // A limit set later refuses stored names of that size, as lookups do.
    xmlDictSetLimit(d, 3);
    EXPECT_EQ(xmlDictLookupName(d, X("abc"), 3).name, nullptr);
    EXPECT_EQ(xmlDictLookup(d, X("abc"), 3), nullptr);
    EXPECT_NE(xmlDictLookupName(d, X("ab"), 2).name, nullptr);
    xmlDictFree(d);
    xmlDictFree(parent);
  }
}

TEST(Dict, NullArguments) {
  xmlDict* d = xmlDictCreate();
  EXPECT_EQ(xmlDictLookup(nullptr, X("a"), -1), nullptr);
  EXPECT_EQ(xmlDictLookup(d, nullptr, -1), nullptr);
  EXPECT_EQ(xmlDictExists(nullptr, X("a"), -1), nullptr);
  EXPECT_EQ(xmlDictQLookup(nullptr, X("p"), X("a")), nullptr);
  EXPECT_EQ(xmlDictQLookup(d, X("p"), nullptr), nullptr);
  EXPECT_EQ(xmlDictOwns(nullptr, X("a")), -1);
  EXPECT_EQ(xmlDictOwns(d, nullptr), -1);
  EXPECT_EQ(xmlDictSize(nullptr), -1);
  EXPECT_EQ(xmlDictSetLimit(nullptr, 5), 0u);
  EXPECT_EQ(xmlDictGetUsage(nullptr), 0u);
  EXPECT_EQ(xmlDictReference(nullptr), -1);
  EXPECT_EQ(xmlDictComputeHash(nullptr, X("a")), 0u);
  EXPECT_EQ(xmlDictLookupHashed(nullptr, X("a"), -1).name, nullptr);
  EXPECT_EQ(xmlDictSize(d), 0);
  xmlDictFree(nullptr);
  xmlDictFree(d);
  EXPECT_EQ(xmlInitializeDict(), 0);
  xmlDictCleanup();
}

// A qualified name and the same text looked up plainly are one string,
// whichever comes first.
TEST(Dict, QualifiedNames) {
  for (bool qualified_first : {true, false}) {
    SCOPED_TRACE(qualified_first ? "qualified first" : "plain first");
    xmlDict* d = xmlDictCreate();
    const xmlChar* q = nullptr;
    const xmlChar* p = nullptr;
    if (qualified_first) {
      q = xmlDictQLookup(d, X("a"), X("b"));
      p = xmlDictLookup(d, X("a:b"), -1);
    } else {
      p = xmlDictLookup(d, X("a:b"), -1);
      q = xmlDictQLookup(d, X("a"), X("b"));
    }
    EXPECT_EQ(str(q), "a:b");
    EXPECT_EQ(q, p);
    EXPECT_EQ(xmlDictQLookup(d, X("a:b"), X("c")), xmlDictQLookup(d, X("a"), X("b:c")));
    EXPECT_NE(xmlDictQLookup(d, X("a"), X("bc")), q);
    EXPECT_NE(xmlDictQLookup(d, X("ab"), X("")), q);
    EXPECT_EQ(xmlDictQLookup(d, nullptr, X("a:b")), q);
    EXPECT_EQ(xmlDictSize(d), 4);
    xmlDictFree(d);
  }
}

TEST(Dict, HashFunctions) {
  size_t plen = 0, nlen = 0, len = 0;
  uint32_t q = xmlDictHashQName(1234, X("ab"), X("cde"), &plen, &nlen);
  EXPECT_EQ(q, xmlDictHashString(1234, X("ab:cde"), SIZE_MAX, &len));
  EXPECT_EQ(plen, 2u);
  EXPECT_EQ(nlen, 3u);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(xmlDictHashString(1234, X("ab:cdefg"), 6, &len), q);
  EXPECT_EQ(len, 6u);
  EXPECT_NE(xmlDictHashString(1235, X("ab:cde"), SIZE_MAX, &len), q);
  EXPECT_NE(q & 0x80000000u, 0u);

  xmlDict* d = xmlDictCreate();
  ASSERT_EQ(dict_set_seed(d, 1234), 0);
  xmlHashedString h = xmlDictLookupHashed(d, X("ab:cdefg"), 6);
  EXPECT_EQ(h.hashValue, q);
  EXPECT_EQ(h.name, xmlDictLookup(d, X("ab:cde"), -1));
  EXPECT_EQ(xmlDictComputeHash(d, X("ab:cde")), q);
  EXPECT_EQ(dict_set_seed(d, 1), -1);  // not while it holds strings
  xmlDictFree(d);
}

TEST(Dict, Ownership) {
  xmlDict* d = xmlDictCreate();
  const xmlChar* s = xmlDictLookup(d, X("owned"), -1);
  std::string copy = str(s);
  EXPECT_EQ(xmlDictOwns(d, s), 1);
  EXPECT_EQ(xmlDictOwns(d, s + 2), 1);
  EXPECT_EQ(xmlDictOwns(d, X(copy)), 0);
  xmlDictFree(d);
}

// The string size limit refuses strings of limit bytes or more; the pool
// limit refuses a new pool once the pools hold more than the limit.
TEST(Dict, Limits) {
  xmlDict* d = xmlDictCreate();
  EXPECT_EQ(xmlDictSetLimit(d, 5), 0u);
  EXPECT_NE(xmlDictLookup(d, X("abcd"), -1), nullptr);
  EXPECT_EQ(xmlDictLookup(d, X("abcde"), -1), nullptr);
  EXPECT_EQ(xmlDictQLookup(d, X("ab"), X("cd")), nullptr);
  EXPECT_NE(xmlDictQLookup(d, X("a"), X("b")), nullptr);
  EXPECT_EQ(xmlDictSetLimit(d, 900), 5u);

  // Fill the first 1000-byte pool with 100-byte strings (101 with the 0).
  std::vector<const xmlChar*> kept;
  const xmlChar* s = nullptr;
  for (int i = 0; (s = xmlDictLookup(d, X(std::string(99, 'a' + i) + "!"), -1)) != nullptr; ++i)
    kept.push_back(s);
  EXPECT_EQ(kept.size(), 9u);
  EXPECT_EQ(xmlDictGetUsage(d), 1000u);
  EXPECT_EQ(xmlDictSize(d), 11);
  for (const xmlChar* k : kept) EXPECT_EQ(xmlDictLookup(d, k, -1), k);
  EXPECT_NE(xmlDictLookup(d, X("fits in the rest"), -1), nullptr);

  xmlDictSetLimit(d, 0);
  EXPECT_NE(xmlDictLookup(d, X(std::string(120, 'z')), -1), nullptr);
  EXPECT_EQ(xmlDictGetUsage(d), 5000u);  // four times the largest pool
  // A string longer than a quarter of the next pool sizes the pool.
  EXPECT_NE(xmlDictLookup(d, X(std::string(6000, 'x')), -1), nullptr);
  EXPECT_EQ(xmlDictGetUsage(d), 5000u + 24004u);
  // A string that fits in an older pool goes there.
  EXPECT_NE(xmlDictLookup(d, X(std::string(3000, 'y')), -1), nullptr);
  EXPECT_EQ(xmlDictGetUsage(d), 5000u + 24004u);
  EXPECT_NE(xmlDictLookup(d, X(std::string(20000, 'w')), -1), nullptr);
  EXPECT_EQ(xmlDictGetUsage(d), 5000u + 24004u + 96016u);
  xmlDictFree(d);
}

TEST(Dict, TableGrowsPastSevenEighths) {
  xmlDict* d = xmlDictCreate();
  EXPECT_EQ(dict_table_size(d), 0u);
  std::vector<const xmlChar*> got;
  auto add = [&](int i) { got.push_back(xmlDictLookup(d, X("n" + std::to_string(i)), -1)); };
  for (int i = 0; i < 7; ++i) add(i);
  EXPECT_EQ(dict_table_size(d), 8u);
  add(7);
  EXPECT_EQ(dict_table_size(d), 16u);
  for (int i = 8; i < 14; ++i) add(i);
  EXPECT_EQ(dict_table_size(d), 16u);
  add(14);
  EXPECT_EQ(dict_table_size(d), 32u);

  for (int i = 15; i < 100000; ++i) add(i);
  EXPECT_EQ(xmlDictSize(d), 100000);
  EXPECT_EQ(dict_table_size(d), 131072u);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(xmlDictExists(d, X("n" + std::to_string(i)), -1), got[i]) << i;
  }
  EXPECT_EQ(xmlDictExists(d, X("n100000"), -1), nullptr);
  xmlDictFree(d);
}

// Keys forced onto one hash value, or onto a handful, still intern to
// distinct strings; absent keys are still absent. Covers probing past
// equal hashes, Robin Hood displacement, wrapping runs and rehashing.
TEST(Dict, ForcedCollisions) {
  struct Case {
    uint32_t mask;
    int keys;
  } const cases[] = {{0, 300}, {0x3, 1000}, {0xF, 2000}, {0xFF, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    HashMask mask(c.mask);
    xmlDict* d = xmlDictCreate();
    ASSERT_EQ(dict_set_seed(d, 42), 0);
    std::vector<const xmlChar*> got;
    for (int i = 0; i < c.keys; ++i) {
      const xmlChar* s = xmlDictLookup(d, X("key" + std::to_string(i)), -1);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(str(s), "key" + std::to_string(i));
      got.push_back(s);
    }
    EXPECT_EQ(xmlDictSize(d), c.keys);
    for (int i = 0; i < c.keys; ++i) {
      ASSERT_EQ(xmlDictLookup(d, X("key" + std::to_string(i)), -1), got[i]);
      const xmlChar* q = xmlDictQLookup(d, X("key"), X(std::to_string(i)));
      ASSERT_EQ(str(q), "key:" + std::to_string(i));
      ASSERT_NE(q, got[i]);
    }
    EXPECT_EQ(xmlDictExists(d, X("key"), -1), nullptr);
    EXPECT_EQ(xmlDictExists(d, X("key" + std::to_string(c.keys)), -1), nullptr);
    EXPECT_EQ(xmlDictSize(d), 2 * c.keys);
    xmlDictFree(d);
  }
}

TEST(Dict, SubDictionaryHitsParent) {
  xmlDict* parent = xmlDictCreate();
  const xmlChar* shared = xmlDictLookup(parent, X("shared"), -1);
  const xmlChar* qname = xmlDictLookup(parent, X("p:n"), -1);
  xmlDict* sub = xmlDictCreateSub(parent);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(xmlDictComputeHash(sub, X("x")), xmlDictComputeHash(parent, X("x")));

  EXPECT_EQ(xmlDictLookup(sub, X("shared"), -1), shared);
  EXPECT_EQ(xmlDictExists(sub, X("shared"), -1), shared);
  EXPECT_EQ(xmlDictQLookup(sub, X("p"), X("n")), qname);
  EXPECT_EQ(xmlDictSize(sub), 2);  // nothing was copied into sub
  EXPECT_EQ(xmlDictGetUsage(sub), 0u);

  const xmlChar* own = xmlDictLookup(sub, X("own"), -1);
  EXPECT_EQ(xmlDictSize(sub), 3);
  EXPECT_EQ(xmlDictSize(parent), 2);
  // Strings the sub-dictionary holds first stay there once the parent
  // learns them too.
  EXPECT_EQ(xmlDictExists(parent, X("own"), -1), nullptr);
  EXPECT_EQ(xmlDictOwns(sub, shared), 1);
  EXPECT_EQ(xmlDictOwns(sub, own), 1);
  EXPECT_EQ(xmlDictOwns(parent, own), 0);

  // The parent outlives its last own reference while the child holds one.
  xmlDictFree(parent);
  EXPECT_EQ(xmlDictLookup(sub, X("shared"), -1), shared);
  xmlDictFree(sub);  // releases the parent: the leak check sees both gone

  xmlDict* orphan = xmlDictCreateSub(nullptr);
  EXPECT_NE(xmlDictLookup(orphan, X("a"), -1), nullptr);
  xmlDictFree(orphan);
}

TEST(Dict, ReferenceCounting) {
  xmlDict* d = xmlDictCreate();
  const xmlChar* s = xmlDictLookup(d, X("kept"), -1);
  EXPECT_EQ(xmlDictReference(d), 0);
  xmlDictFree(d);  // one reference left: nothing freed
  EXPECT_EQ(xmlDictLookup(d, X("kept"), -1), s);

  // Concurrent reference traffic on one dictionary stays balanced.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([d] {
      for (int i = 0; i < 20000; ++i) {
        xmlDictReference(d);
        xmlDictFree(d);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(xmlDictLookup(d, X("kept"), -1), s);
  xmlDictFree(d);
}

// A long chain of sub-dictionaries is released without recursion.
TEST(Dict, LongParentChain) {
  xmlDict* d = xmlDictCreate();
  for (int i = 0; i < 10000; ++i) {
    xmlDict* child = xmlDictCreateSub(d);
    ASSERT_NE(child, nullptr);
    xmlDictFree(d);  // the child keeps it alive
    d = child;
  }
  xmlDictFree(d);
}

TEST(Dict, PresentNamesNeedNoAllocation) {
  xmlDict* parent = xmlDictCreate();
  xmlDict* d = xmlDictCreateSub(parent);
  std::vector<const xmlChar*> got;
  for (int i = 0; i < 1000; ++i) {
    got.push_back(xmlDictLookup(i % 2 ? d : parent, X("name" + std::to_string(i)), -1));
  }
  {
    qxtest::FailAlloc fail(0);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(xmlDictLookup(d, X("name" + std::to_string(i)), -1), got[i]);
    }
    EXPECT_FALSE(fail.triggered());
  }
  xmlDictFree(d);
  xmlDictFree(parent);
}

// Every allocation on the insertion paths (record, first table, rehash,
// first and later pools) may fail: the lookup returns null and the
// dictionary keeps exactly the strings it had, at the same addresses.
TEST(DictOom, InsertionFailuresLeaveTheDictionaryIntact) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          xmlDict* d = xmlDictCreate();
          if (d == nullptr) {
            EXPECT_TRUE(fail.triggered());
            return;
          }
          std::vector<std::pair<std::string, const xmlChar*>> have;
          for (int i = 0; i < 60; ++i) {
            std::string key = std::string(90, char('A' + i % 26)) + std::to_string(i);
            const xmlChar* s = i % 3 ? xmlDictLookup(d, X(key), -1)
                                     : xmlDictQLookup(d, X(key.substr(0, 4)), X(key.substr(5)));
            if (i % 3 == 0) key[4] = ':';
            if (s != nullptr) {
              EXPECT_EQ(str(s), key);
              have.emplace_back(key, s);
            }
            ASSERT_EQ(xmlDictSize(d), int(have.size()));
            for (auto& [k, v] : have) ASSERT_EQ(xmlDictExists(d, X(k), -1), v);
          }
          if (!fail.triggered()) {
            EXPECT_EQ(have.size(), 60u);
          }
          xmlDictFree(d);
        },
        mode);
    EXPECT_GT(runs, 8);
  }
}

}  // namespace
