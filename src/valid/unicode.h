// Unicode 4.0.1 general categories and blocks for the regular-expression
// engine: membership of a code point, by category kind or block name.
#ifndef QUARNIX_SRC_VALID_UNICODE_H
#define QUARNIX_SRC_VALID_UNICODE_H

#include "quarnix/runtime.h"

namespace qx::valid {

// Category kinds, as numbered by the regular-expression atom kinds.
enum UniCategory : int {
  kUniL = 100,
  kUniLu,
  kUniLl,
  kUniLt,
  kUniLm,
  kUniLo,
  kUniM,
  kUniMn,
  kUniMc,
  kUniMe,
  kUniN,
  kUniNd,
  kUniNl,
  kUniNo,
  kUniP,
  kUniPc,
  kUniPd,
  kUniPs,
  kUniPe,
  kUniPi,
  kUniPf,
  kUniPo,
  kUniZ,
  kUniZs,
  kUniZl,
  kUniZp,
  kUniS,
  kUniSm,
  kUniSc,
  kUniSk,
  kUniSo,
  kUniC,
  kUniCc,
  kUniCf,
  kUniCo,
  kUniCn,
  kUniBlock
};

// 1 when c is in the category (Cn and unknown kinds: 0).
int unicode_in_category(int kind, int c);
// 1 or 0, or -1 when name is no block's name (case-sensitive).
int unicode_in_block(int c, const xmlChar* name);

}  // namespace qx::valid

#endif  // QUARNIX_SRC_VALID_UNICODE_H
