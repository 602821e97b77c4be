// Records of compiled patterns and their streaming forms, shared by the
// compiler (pattern.cpp), the tree matcher (pattern_match.cpp) and the
// streaming contexts (pattern_stream.cpp).
#ifndef QUARNIX_SRC_STREAM_PATTERN_INTERNAL_H
#define QUARNIX_SRC_STREAM_PATTERN_INTERNAL_H

#include "quarnix/pattern.h"

namespace qx::pattern {

// Flags the compiler adds to an alternative's compile flags.
inline constexpr int kFromRoot = 0x100;  // the alternative starts with '/'
inline constexpr int kFromCur = 0x200;   // it starts at the context node
// Compile flags that select a mode other than the plain pattern mode.
inline constexpr int kModeMask =
    PATTERN_FLAG_XPATH | PATTERN_FLAG_XS_SELECTOR | PATTERN_FLAG_XS_FIELD;
inline constexpr int kIdcMask = PATTERN_FLAG_XS_SELECTOR | PATTERN_FLAG_XS_FIELD;

// Step operations, run bottom-up from the node by the tree matcher.
enum Op : int {
  kOpEnd = 0,       // the node matches
  kOpRoot = 1,      // the parent is the document; it becomes current
  kOpElem = 2,      // an element of this name and namespace (no name: any)
  kOpChild = 3,     // has an element child of this name (never compiled)
  kOpAttr = 4,      // an attribute of this name and namespace
  kOpParent = 5,    // move to the parent (with a name: such an element)
  kOpAncestor = 6,  // some ancestor is such an element
  kOpNs = 7,        // an element in this namespace
  kOpAll = 8,       // any element
};

// Streaming form flags.
inline constexpr int kStreamFinalIsAnyNode = 0x4000;  // ends in "//.": any kind
inline constexpr int kStreamFromRoot = 0x8000;        // anchored at the document
inline constexpr int kStreamDesc = 0x10000;           // contains "//"

// Streaming step flags.
inline constexpr int kStepDesc = 1;      // reached through "//"
inline constexpr int kStepFinal = 2;     // a match selects the node
inline constexpr int kStepRoot = 4;      // anchored at the document
inline constexpr int kStepAttr = 8;      // an attribute step
inline constexpr int kStepNode = 0x10;   // an any-node step
inline constexpr int kStepInSet = 0x20;  // the element it matches is selected too

// Node kind of an any-node streaming step.
inline constexpr int kStreamAnyNode = 100;

// Array limits.
inline constexpr int kMaxItems = 1000000000;
inline constexpr int kInitialSteps = 10;

// Capacity after growing cap by half (rounded up) from initial; 0 when the
// array may not grow past max_items any more.
inline int grown_capacity(int cap, int initial) {
  if (cap <= 0) return initial;
  if (cap >= kMaxItems) return 0;
  long long want = static_cast<long long>(cap) + (cap + 1) / 2;
  return want > kMaxItems ? kMaxItems : static_cast<int>(want);
}

}  // namespace qx::pattern

struct xmlPatternStep {
  int op;                 // qx::pattern::Op
  const xmlChar* value;   // name, or namespace name for kOpNs; null: none
  const xmlChar* value2;  // namespace name or null
};

struct xmlStreamStep {
  int flags;            // kStep* bits
  const xmlChar* name;  // local name, null for any
  const xmlChar* ns;    // namespace name, null for none
  int nodeType;         // 1 element, 2 attribute, kStreamAnyNode
};

struct xmlStreamComp {
  xmlDict* dict;         // referenced, or null
  int stepCount;         // steps in use
  int stepCapacity;      // steps allocated
  xmlStreamStep* steps;  // in document order
  int flags;             // kStream* bits
};

struct xmlPattern {
  xmlDict* dict;          // referenced, or null: names are then owned copies
  xmlPattern* next;       // next alternative
  int flags;              // compile flags plus kFromRoot / kFromCur
  int stepCount;          // steps in use (the kOpEnd step included)
  int stepCapacity;       // steps allocated
  xmlPatternStep* steps;  // reversed after compilation, ending in kOpEnd
  xmlStreamComp* stream;  // streaming form, or null when not streamable
};

struct xmlStreamCtxt {
  xmlStreamCtxt* next;  // the next alternative's context
  xmlStreamComp* comp;  // the alternative's streaming form (borrowed)
  int stateCount;       // states in use
  int stateCapacity;    // states allocated (pairs)
  int level;            // depth of the currently open node
  int* states;          // pairs: step index, level the step is expected at
  int flags;            // the pattern's flags
  int blockLevel;       // -1, or the level from which nothing can match
};

#endif  // QUARNIX_SRC_STREAM_PATTERN_INTERNAL_H
