// Dictionary interning speed on 1,000,000 generated names: looking up names
// already present (no allocation, one string comparison) and interning
// names into a fresh dictionary (pool appends and table doubling included).
// The 10,000-name runs show the cost when the table stays in cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quarnix/dict.h"

namespace {

constexpr int kNames = 1000000;

// Names of 4 to 16 bytes built from a few XML-like stems and a base-36
// counter, all distinct; stored back to back with their offsets.
struct Names {
  std::string bytes;
  std::vector<uint32_t> offset;
  std::vector<uint16_t> length;

  Names() {
    static const char* const kStems[] = {"a", "item", "xs:el", "data-", "ns0:attr", "k"};
    offset.reserve(kNames);
    length.reserve(kNames);
    for (int i = 0; i < kNames; ++i) {
      std::string name = kStems[i % 6];
      for (unsigned v = unsigned(i); v != 0 || name.size() < 4; v /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
      offset.push_back(uint32_t(bytes.size()));
      length.push_back(uint16_t(name.size()));
      bytes += name;
      bytes += '\0';
    }
  }
  const xmlChar* at(int i) const {
    return reinterpret_cast<const xmlChar*>(bytes.data()) + offset[i];
  }
};

const Names& names() {
  static const Names n;
  return n;
}

void BM_DictLookupPresent(benchmark::State& state) {
  const Names& n = names();
  const int count = int(state.range(0));
  xmlDict* dict = xmlDictCreate();
  for (int i = 0; i < count; ++i) xmlDictLookup(dict, n.at(i), n.length[i]);
  for (auto _ : state) {
    for (int i = 0; i < count; ++i)
      benchmark::DoNotOptimize(xmlDictLookup(dict, n.at(i), n.length[i]));
  }
  state.SetItemsProcessed(state.iterations() * count);
  xmlDictFree(dict);
}
BENCHMARK(BM_DictLookupPresent)->Arg(10000)->Arg(kNames)->Unit(benchmark::kMillisecond);

void BM_DictInternNew(benchmark::State& state) {
  const Names& n = names();
  const int count = int(state.range(0));
  for (auto _ : state) {
    xmlDict* dict = xmlDictCreate();
    for (int i = 0; i < count; ++i)
      benchmark::DoNotOptimize(xmlDictLookup(dict, n.at(i), n.length[i]));
    state.PauseTiming();
    xmlDictFree(dict);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DictInternNew)->Arg(10000)->Arg(kNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
