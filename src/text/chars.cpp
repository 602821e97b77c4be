// XML 1.0 character classes: the exported range groups and Latin-1 tables
// (generated into chars_tables.inc from the Appendix B ranges), the range
// search and the exported class predicates.
#include "text/chars.h"

#include <cstdint>

#include "quarnix/text.h"
#include "text/chars_tables.inc"

namespace {

// Binary search over sorted, disjoint ranges.
template <typename Range>
int in_ranges(const Range* r, int count, unsigned int c) {
  int lo = 0;
  int hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (c < r[mid].low) {
      hi = mid - 1;
    } else if (c <= r[mid].high) {
      return 1;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

QUARNIX_API int xmlCharInRange(unsigned int c, const xmlCharRangeGroup* group) {
  if (group == nullptr) return 0;
  if (c <= 0xFFFF) return in_ranges(group->shortRanges, group->shortCount, c);
  return in_ranges(group->longRanges, group->longCount, c);
}

QUARNIX_API int xmlIsBaseChar(unsigned int c) { return qx::is_base_char(c); }
QUARNIX_API int xmlIsBlank(unsigned int c) { return qx::is_blank(c); }
QUARNIX_API int xmlIsChar(unsigned int c) { return qx::is_char(c); }
QUARNIX_API int xmlIsCombining(unsigned int c) { return qx::is_combining(c); }
QUARNIX_API int xmlIsDigit(unsigned int c) { return qx::is_digit(c); }
QUARNIX_API int xmlIsExtender(unsigned int c) { return qx::is_extender(c); }
QUARNIX_API int xmlIsIdeographic(unsigned int c) { return qx::is_ideographic(c); }
QUARNIX_API int xmlIsPubidChar(unsigned int c) { return c < 0x100 && xmlIsPubidChar_tab[c] != 0; }

}  // extern "C"
