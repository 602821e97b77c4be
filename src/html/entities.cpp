// Character references of the HTML parser (the named-reference prefix tree
// and the numeric replacement table) and the legacy HTML 4.01 entity table
// of the serializer, with its public lookups.
#include <cstring>
#include <iterator>

#include "html/html_internal.h"

namespace qx::html {
namespace {

#include "html/entities_data.inc"

constexpr int kNodeCount = 2125;

// ASCII-only letter or digit test that does not depend on the locale. find_entity_prefix uses it
// both to decide whether to descend further and for the attribute rule on names without ";".
inline bool is_alnum(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Walks a prefix tree of reference names, starting from the first letter and matching one stored
// segment per level. Each level's siblings are found by binary search. Every node passed that
// carries a replacement overwrites the result, so the longest acceptable name wins. A shorter
// match already found is kept when the input stops inside a longer name.
const uint8_t* find_entity_prefix(const xmlChar* p, size_t avail, bool attribute, int* consumed,
                                  int* len) {
  const uint8_t* result = nullptr;
  if (avail < 2) return nullptr;
  int c0 = p[0];
  if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z'))) return nullptr;
  // Each letter owns three index bytes: a 16-bit little-endian first node index and a sibling
  // count. c0 & 0x3F keeps the two cases apart, e.g. 'a' (0x61) gives slot 33 and 'A' (0x41) gives
  // slot 1.
  const uint8_t* ix = &kEntityLetterIndex[(c0 & 0x3F) * 3];
  int lo = ix[0] | (ix[1] << 8);
  int n = ix[2];
  size_t pos = 1;
  while (n > 0) {
    int found = -1;
    const uint8_t* data = nullptr;
    int slen = 0;
    int a = 0, b = n;
    // The binary search relies on siblings being ordered by their segment bytes. A full segment
    // match (cmp stays 0) ends the search at once.
    while (a < b) {
      int mid = a + (b - a) / 2;
      const uint8_t* d = kEntityNodes + kEntityNodeIndex[lo + mid];
      // Node record: byte 0 holds the segment length in its low six bits, 0x40 marks a two-byte
      // child link and 0x80 marks a replacement usable without ";". The segment bytes follow byte
      // 0.
      int sl = d[0] & 0x3F;
      int cmp = 0;
      for (int i = 0; i < sl; ++i) {
        // Returning here hands back the best match from an earlier level, or null if there was
        // none.
        if (pos + i >= avail) return result;  // input ends inside the name
        cmp = int(p[pos + i]) - int(d[1 + i]);
        if (cmp != 0) break;
      }
      if (cmp == 0) {
        found = lo + mid;
        data = d;
        slen = sl;
        break;
      }
      if (cmp < 0)
        b = mid;
      else
        a = mid + 1;
    }
    if (found < 0) break;
    pos += slen;
    const uint8_t* q = data + 1 + slen;
    int child_rel = 0, child_count = 0;
    if (data[0] & 0x40) {
      child_rel = q[0];
      child_count = q[1];
      q += 2;
    }
    // -1 at the end of input, which matches neither ';' nor is_alnum, so the walk stops there.
    int next = pos < avail ? p[pos] : -1;
    if (next == ';') {
      result = q + 1;
      *len = q[0];
      *consumed = int(pos + 1);
    } else if ((data[0] & 0x80) && !(attribute && (is_alnum(next) || next == '='))) {
      result = q + 1;
      *len = q[0];
      *consumed = int(pos);
    }
    // The walk descends only while the next byte could continue a name. child_rel is relative to
    // the matched node's index.
    if (child_count == 0 || !is_alnum(next)) break;
    lo = found + child_rel;
    n = child_count;
  }
  return result;
}

// The numeric replacements are stored after the first kNodeCount node offsets, so 0x85 reads entry
// kNodeCount + 5. The value must lie in 0x80-0x9F, because nothing here checks the range.
int c1_replacement(int value) { return kEntityNodeIndex[kNodeCount + (value - 0x80)]; }

const htmlEntityDesc* legacy_entities(int* count) {
  *count = int(std::size(kLegacyEntities));
  return kLegacyEntities;
}

}  // namespace qx::html

using namespace qx::html;

QUARNIX_API const htmlEntityDesc* htmlEntityLookup(const xmlChar* name) {
  if (name == nullptr) return nullptr;
  int n = 0;
  const htmlEntityDesc* t = legacy_entities(&n);
  // Linear, case-sensitive scan; the first record with exactly this name wins.
  for (int i = 0; i < n; ++i)
    if (std::strcmp(reinterpret_cast<const char*>(name), t[i].name) == 0) return &t[i];
  return nullptr;
}

QUARNIX_API const htmlEntityDesc* htmlEntityValueLookup(unsigned int value) {
  int n = 0;
  const htmlEntityDesc* t = legacy_entities(&n);
  // Binary search that depends on the legacy table being sorted by code point. If several records
  // share a value, the one the probes reach first is returned.
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (t[mid].value == value) return &t[mid];
    if (t[mid].value < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}
