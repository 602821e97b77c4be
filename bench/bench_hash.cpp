// Hash table lookups of present keys on 1,000,000 generated names (and on
// 10,000, which stay in cache): by one key, by three keys, by one
// dictionary-interned key, and a standard unordered_map over the same names
// as a baseline in the same run. Each lookup benchmark also counts the
// allocations made while looking up (expected: 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarnix/dict.h"
#include "quarnix/hash.h"

namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Names that look like XML element and attribute names: 3 to 14 letters
// or dashes, then the index in base 36 so that every name is distinct.
struct Corpus {
  std::vector<std::string> names;
  std::vector<uint32_t> order;          // lookup order: a permutation of the indexes
  std::vector<uint32_t> second, third;  // other key parts for three-key entries

  explicit Corpus(size_t count) {
    uint64_t seed = 42;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      uint64_t r = splitmix(seed);
      std::string n;
      size_t len = 3 + r % 12;
      for (size_t j = 0; j < len; ++j) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        n.push_back(j > 0 && (r >> 60) == 0 ? '-' : static_cast<char>('a' + (r >> 33) % 26));
      }
      for (size_t v = i; v > 0; v /= 36)
        n.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
      names.push_back(std::move(n));
    }
    order.resize(count);
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
    for (size_t i = count - 1; i > 0; --i) std::swap(order[i], order[splitmix(seed) % (i + 1)]);
    second.resize(count);
    third.resize(count);
    for (size_t i = 0; i < count; ++i) {
      second[i] = static_cast<uint32_t>(splitmix(seed) % 64);  // few namespaces
      third[i] = static_cast<uint32_t>(splitmix(seed) % count);
    }
  }
  const xmlChar* name(size_t i) const { return reinterpret_cast<const xmlChar*>(names[i].c_str()); }
};

// The corpora are built once, on first use.
const Corpus& corpus(int64_t n) {
  static const Corpus large(1000000);
  static const Corpus small(10000);
  return n == 10000 ? small : large;
}

// Allocation counting around the measured loops.
size_t g_allocs = 0;
xmlFreeFunc g_free;
xmlMallocFunc g_malloc;
xmlReallocFunc g_realloc;
xmlStrdupFunc g_strdup;
void* counting_malloc(size_t n) {
  ++g_allocs;
  return g_malloc(n);
}
void* counting_realloc(void* p, size_t n) {
  ++g_allocs;
  return g_realloc(p, n);
}
char* counting_strdup(const char* s) {
  ++g_allocs;
  return g_strdup(s);
}
struct CountAllocs {
  CountAllocs() {
    xmlMemGet(&g_free, &g_malloc, &g_realloc, &g_strdup);
    xmlMemSetup(g_free, counting_malloc, counting_realloc, counting_strdup);
    g_allocs = 0;
  }
  ~CountAllocs() { xmlMemSetup(g_free, g_malloc, g_realloc, g_strdup); }
};

void BM_HashLookup1(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  const size_t count = c.names.size();
  xmlHashTable* t = xmlHashCreate(0);
  for (size_t i = 0; i < count; ++i) xmlHashAdd(t, c.name(i), const_cast<Corpus*>(&c));
  size_t k = 0;
  {
    CountAllocs counting;
    for (auto _ : state) {
      const xmlChar* n = c.name(c.order[k]);
      benchmark::DoNotOptimize(xmlHashLookup(t, n));
      if (++k == count) k = 0;
    }
    state.counters["allocs"] = static_cast<double>(g_allocs);
  }
  state.SetItemsProcessed(state.iterations());
  xmlHashFree(t, nullptr);
}
BENCHMARK(BM_HashLookup1)->Arg(1000000)->Arg(10000);

void BM_HashLookup3(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  const size_t count = c.names.size();
  xmlHashTable* t = xmlHashCreate(0);
  for (size_t i = 0; i < count; ++i) {
    xmlHashAdd3(t, c.name(i), c.name(c.second[i]), c.name(c.third[i]), const_cast<Corpus*>(&c));
  }
  size_t k = 0;
  {
    CountAllocs counting;
    for (auto _ : state) {
      uint32_t i = c.order[k];
      benchmark::DoNotOptimize(
          xmlHashLookup3(t, c.name(i), c.name(c.second[i]), c.name(c.third[i])));
      if (++k == count) k = 0;
    }
    state.counters["allocs"] = static_cast<double>(g_allocs);
  }
  state.SetItemsProcessed(state.iterations());
  xmlHashFree(t, nullptr);
}
BENCHMARK(BM_HashLookup3)->Arg(1000000)->Arg(10000);

// Keys interned in the table's dictionary: a hit compares pointers only.
void BM_HashLookup1Dict(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  const size_t count = c.names.size();
  xmlDict* dict = xmlDictCreate();
  xmlHashTable* t = xmlHashCreateDict(0, dict);
  std::vector<const xmlChar*> interned(count);
  for (size_t i = 0; i < count; ++i) {
    interned[i] = xmlDictLookup(dict, c.name(i), -1);
    xmlHashAdd(t, interned[i], const_cast<Corpus*>(&c));
  }
  size_t k = 0;
  {
    CountAllocs counting;
    for (auto _ : state) {
      benchmark::DoNotOptimize(xmlHashLookup(t, interned[c.order[k]]));
      if (++k == count) k = 0;
    }
    state.counters["allocs"] = static_cast<double>(g_allocs);
  }
  state.SetItemsProcessed(state.iterations());
  xmlHashFree(t, nullptr);
  xmlDictFree(dict);
}
BENCHMARK(BM_HashLookup1Dict)->Arg(1000000)->Arg(10000);

// Baseline: the standard library's hash map over the same names.
void BM_StdUnorderedMapLookup1(benchmark::State& state) {
  const Corpus& c = corpus(state.range(0));
  const size_t count = c.names.size();
  std::unordered_map<std::string_view, const void*> map;
  map.reserve(count);
  for (size_t i = 0; i < count; ++i) map.emplace(c.names[i], &c);
  size_t k = 0;
  for (auto _ : state) {
    const char* n = c.names[c.order[k]].c_str();
    benchmark::DoNotOptimize(map.find(std::string_view(n, std::strlen(n))));
    if (++k == count) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdUnorderedMapLookup1)->Arg(1000000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
