// Membership tests over the generated Unicode 4.0.1 tables: sorted
// inclusive intervals searched by bisection.
#include "valid/unicode.h"

#include <cstddef>
#include <cstring>

namespace qx::valid {
namespace {

struct UniRange {
  unsigned int start, end;  // inclusive code points
};

struct UniTable {
  const char* name;        // category or block name
  const UniRange* ranges;  // sorted, disjoint
  size_t count;
};

#include "valid/unicode_tables.inc"

bool in_ranges(const UniTable& t, unsigned int c) {
  size_t lo = 0, hi = t.count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (c < t.ranges[mid].start)
      hi = mid;
    else if (c > t.ranges[mid].end)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

// Category kind -> index in kCategoryTables (groups first: C L M N P S Z,
// then the two-letter ones in generator order); -1 for none.
constexpr bool same_name(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr int category_index(int kind) {
  constexpr struct {
    int kind;
    const char* name;
  } kNames[] = {{kUniL, "L"},   {kUniLu, "Lu"}, {kUniLl, "Ll"}, {kUniLt, "Lt"}, {kUniLm, "Lm"},
                {kUniLo, "Lo"}, {kUniM, "M"},   {kUniMn, "Mn"}, {kUniMc, "Mc"}, {kUniMe, "Me"},
                {kUniN, "N"},   {kUniNd, "Nd"}, {kUniNl, "Nl"}, {kUniNo, "No"}, {kUniP, "P"},
                {kUniPc, "Pc"}, {kUniPd, "Pd"}, {kUniPs, "Ps"}, {kUniPe, "Pe"}, {kUniPi, "Pi"},
                {kUniPf, "Pf"}, {kUniPo, "Po"}, {kUniZ, "Z"},   {kUniZs, "Zs"}, {kUniZl, "Zl"},
                {kUniZp, "Zp"}, {kUniS, "S"},   {kUniSm, "Sm"}, {kUniSc, "Sc"}, {kUniSk, "Sk"},
                {kUniSo, "So"}, {kUniC, "C"},   {kUniCc, "Cc"}, {kUniCf, "Cf"}, {kUniCo, "Co"}};
  for (const auto& n : kNames) {
    if (n.kind != kind) continue;
    for (size_t i = 0; i < sizeof(kCategoryTables) / sizeof(kCategoryTables[0]); ++i)
      if (same_name(kCategoryTables[i].name, n.name)) return static_cast<int>(i);
  }
  return -1;
}

// Kind -> table index, resolved at compile time.
struct CategoryMap {
  int index[kUniBlock - kUniL];
};
constexpr CategoryMap make_map() {
  CategoryMap m{};
  for (int k = kUniL; k < kUniBlock; ++k) m.index[k - kUniL] = category_index(k);
  return m;
}
constexpr CategoryMap kMap = make_map();

}  // namespace

int unicode_in_category(int kind, int c) {
  if (kind < kUniL || kind >= kUniBlock || c < 0) return 0;
  int i = kMap.index[kind - kUniL];
  if (i < 0) return 0;
  return in_ranges(kCategoryTables[i], static_cast<unsigned int>(c)) ? 1 : 0;
}

int unicode_in_block(int c, const xmlChar* name) {
  if (name == nullptr) return -1;
  const char* n = reinterpret_cast<const char*>(name);
  size_t lo = 0, hi = sizeof(kBlockTables) / sizeof(kBlockTables[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int cmp = std::strcmp(n, kBlockTables[mid].name);
    if (cmp == 0) return in_ranges(kBlockTables[mid], static_cast<unsigned int>(c)) ? 1 : 0;
    if (cmp < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return -1;
}

}  // namespace qx::valid
