// The XPath evaluator: walks the compiled step tree from its last step with
// a value stack, collects location steps axis by axis with node tests and
// predicates, and applies the [n], [last()] and boolean-only shortcuts.
// Recursion is bounded by the context's depth counter; work optionally by
// its operation limit.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "quarnix/text.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

using P = xmlXPathParserContext;

void eval(P* p, int k);
int eval_bool(P* p, int k, bool predicate);
bool position_free(P* p, int k);
bool context_free(P* p, int k, bool position_ok);
bool is_simple_step(P* p, int k);
bool numeric_only(P* p, int k, int depth, int* steps);
bool numeric_comparison(P* p, const xmlXPathStep& s, int pos);

inline bool failed(P* p) { return p->errorCode != 0; }
inline xmlXPathStep& step(P* p, int k) { return p->compiled->steps[k]; }

// Entry bookkeeping shared by every evaluation mode.
bool enter(P* p) {
  if (failed(p)) return false;
  if (!charge(p, 1)) return false;
  if (p->context->depth >= kMaxRecursion) {
    xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
    return false;
  }
  ++p->context->depth;
  return true;
}
inline void leave(P* p) { --p->context->depth; }

bool is_nodeset(const xmlXPathObject* o) { return o != nullptr && o->kind == XPATH_VALUE_NODESET; }

bool is_last_call(P* p, int k) {
  if (k < 0) return false;
  const xmlXPathStep& s = step(p, k);
  return s.op == XPATH_OP_FUNCTION && s.intArg1 == 0 && s.ptrArg2 == nullptr &&
         xmlStrEqual(static_cast<const xmlChar*>(s.ptrArg1),
                     reinterpret_cast<const xmlChar*>("last"));
}

// A VALUE step holding an integral number in int range.
bool positional(P* p, int k, int* n) {
  if (k < 0) return false;
  const xmlXPathStep& s = step(p, k);
  if (s.op != XPATH_OP_VALUE) return false;
  auto* v = static_cast<xmlXPathObject*>(s.ptrArg1);
  if (v == nullptr || v->kind != XPATH_VALUE_NUMBER) return false;
  double d = v->numberValue;
  if (!(d > -2147483648.0 && d < 2147483647.0) || d != std::floor(d)) return false;
  *n = static_cast<int>(d);
  return true;
}

void shrink(P* p, xmlNodeSet* set) {
  if (set->nodeCapacity > 10 && set->nodeCount < set->nodeCapacity / 2) {
    int want = set->nodeCount > 10 ? set->nodeCount : 10;
    void* mem = xmlRealloc(set->nodeArray, sizeof(xmlNode*) * static_cast<size_t>(want));
    if (mem == nullptr) {
      perr_memory(p);
      return;
    }
    set->nodeArray = static_cast<xmlNode**>(mem);
    set->nodeCapacity = want;
  }
}

// Keeps the nodes of set for which expr is true at positions minPos..maxPos
// among the true ones (positions count from 1).
void filter_by_expr(P* p, xmlNodeSet* set, int expr, int min_pos, int max_pos) {
  if (set == nullptr || set->nodeCount == 0) return;
  if (set->nodeCount < min_pos) {
    set_clear(set);
    return;
  }
  xmlXPathContext* c = p->context;
  xmlNode* old_node = c->node;
  xmlDoc* old_doc = c->doc;
  int old_size = c->contextSize, old_pos = c->proximityPosition;
  c->contextSize = set->nodeCount;
  int kept = 0, pos = 0, i = 0;
  int count = set->nodeCount;
  bool copies = ns_copies_alive();
  for (; i < count; ++i) {
    xmlNode* n = set->nodeArray[i];
    c->node = n;
    c->proximityPosition = i + 1;
    if (n->type != XML_NAMESPACE_DECL && n->doc != nullptr) c->doc = n->doc;
    int res = eval_bool(p, expr, true);
    if (failed(p)) break;
    if (res < 0) {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
      break;
    }
    if (res && ++pos >= min_pos && pos <= max_pos) {
      set->nodeArray[kept++] = n;
      if (pos == max_pos) {
        ++i;
        break;
      }
    } else if (copies) {
      xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(n));
    }
  }
  for (; copies && i < count; ++i)
    xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(set->nodeArray[i]));
  set->nodeCount = kept;
  shrink(p, set);
  c->node = old_node;
  c->doc = old_doc;
  c->contextSize = old_size;
  c->proximityPosition = old_pos;
}

// Applies a chain of PREDICATE (or FILTER) steps, innermost first; the
// outermost gets the given position range.
void filter_chain(P* p, xmlNodeSet* set, int k, int min_pos, int max_pos) {
  if (k < 0 || failed(p)) return;
  xmlXPathStep& s = step(p, k);
  if (s.op != XPATH_OP_PREDICATE && s.op != XPATH_OP_FILTER) {
    xmlXPathErr(p, XPATH_INVALID_OPERAND);
    return;
  }
  if (s.child1 >= 0) {
    if (p->context->depth >= kMaxRecursion) {
      xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
      return;
    }
    ++p->context->depth;
    filter_chain(p, set, s.child1, 1, set->nodeCount);
    --p->context->depth;
    if (failed(p)) return;
  }
  // [last()] alone keeps the last node without evaluating anything.
  if (is_last_call(p, s.child2) && min_pos == 1 && max_pos >= set->nodeCount) {
    if (set->nodeCount > 1) set_keep_only(set, set->nodeCount - 1);
    return;
  }
  filter_by_expr(p, set, s.child2, min_pos, max_pos);
}

// Node test of a COLLECT step against one node.
struct Test {
  int axis, test, type;
  const xmlChar* name;
  const xmlChar* uri;  // namespace name of the prefix, or null
  bool prefixed;
};

// xmlStrEqual, inline for the collector's inner loop.
inline bool same_name(const xmlChar* a, const xmlChar* b) {
  return a == b ||
         (a != nullptr && b != nullptr && a[0] == b[0] &&
          std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0);
}

bool ns_matches(const xmlNs* ns, const Test& t) {
  if (!t.prefixed) return ns == nullptr;
  return ns != nullptr && xmlStrEqual(ns->href, t.uri);
}

bool node_hits(const xmlNode* n, const Test& t) {
  switch (t.test) {
    case NODE_TEST_TYPE:
      switch (t.type) {
        case NODE_TYPE_NODE:
          switch (n->type) {
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE:
            case XML_PI_NODE:
            case XML_COMMENT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_TEXT_NODE:
            case XML_NAMESPACE_DECL:
              return true;
            default:
              return false;
          }
        case NODE_TYPE_TEXT:
          return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
        case NODE_TYPE_COMMENT:
          return n->type == XML_COMMENT_NODE;
        case NODE_TYPE_PI:
          return n->type == XML_PI_NODE;
        default:
          return false;
      }
    case NODE_TEST_PI:
      return n->type == XML_PI_NODE && (t.name == nullptr || xmlStrEqual(n->name, t.name));
    case NODE_TEST_ALL:
      if (t.axis == AXIS_ATTRIBUTE) {
        return n->type == XML_ATTRIBUTE_NODE &&
               (!t.prefixed || ns_matches(reinterpret_cast<const xmlAttr*>(n)->ns, t));
      }
      if (t.axis == AXIS_NAMESPACE) return n->type == XML_NAMESPACE_DECL;
      return n->type == XML_ELEMENT_NODE && (!t.prefixed || ns_matches(n->ns, t));
    case NODE_TEST_NAME:
      if (t.axis == AXIS_ATTRIBUTE) {
        if (n->type != XML_ATTRIBUTE_NODE || !xmlStrEqual(n->name, t.name)) return false;
        const xmlNs* ns = reinterpret_cast<const xmlAttr*>(n)->ns;
        if (!t.prefixed) return ns == nullptr || ns->prefix == nullptr;
        return ns != nullptr && xmlStrEqual(ns->href, t.uri);
      }
      if (t.axis == AXIS_NAMESPACE) {
        return n->type == XML_NAMESPACE_DECL &&
               xmlStrEqual(reinterpret_cast<const xmlNs*>(n)->prefix, t.name);
      }
      return n->type == XML_ELEMENT_NODE && same_name(n->name, t.name) && ns_matches(n->ns, t);
    default:
      return false;
  }
}

// The descendant axis from ctx, as xmlXPathNextDescendant walks it, for
// the collector's inner loop.
inline xmlNode* descendant_step(xmlNode* ctx, xmlNode* cur) {
  if (ctx == nullptr) return nullptr;
  if (cur == nullptr) {
    if (ctx->type == XML_ATTRIBUTE_NODE || ctx->type == XML_NAMESPACE_DECL) return nullptr;
    cur = ctx;
  }
  if (cur->type == XML_NAMESPACE_DECL || cur->type == XML_ATTRIBUTE_NODE) return nullptr;
  if (cur->firstChild != nullptr && cur->type != XML_DTD_NODE && cur->type != XML_ENTITY_REF_NODE &&
      cur->firstChild->type != XML_ENTITY_DECL) {
    cur = cur->firstChild;
    if (cur->type != XML_DTD_NODE) return cur;
  }
  if (cur == ctx) return nullptr;
  while (cur->nextSibling != nullptr) {
    cur = cur->nextSibling;
    if (cur->type != XML_ENTITY_DECL && cur->type != XML_DTD_NODE) return cur;
  }
  for (;;) {
    cur = cur->parent;
    if (cur == nullptr || cur == ctx) return nullptr;
    if (cur->nextSibling != nullptr) return cur->nextSibling;
  }
}

// The descendant-or-self axis, as xmlXPathNextDescendantOrSelf walks it.
inline xmlNode* descendant_or_self_step(xmlNode* ctx, xmlNode* cur) {
  if (cur == nullptr) return ctx;
  if (ctx == nullptr || ctx->type == XML_ATTRIBUTE_NODE || ctx->type == XML_NAMESPACE_DECL)
    return nullptr;
  return descendant_step(ctx, cur);
}

// Element-only child traversal for name and * tests.
xmlNode* next_child_element(P* p, xmlNode* cur) {
  if (cur == nullptr) {
    xmlNode* n = p->context->node;
    if (n == nullptr) return nullptr;
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE:
      case XML_ENTITY_REF_NODE:
      case XML_ENTITY_NODE:
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
        cur = n->firstChild;
        break;
      default:
        return nullptr;
    }
    if (cur == nullptr || cur->type == XML_ELEMENT_NODE) return cur;
  } else if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
    return nullptr;
  }
  for (cur = cur->nextSibling; cur != nullptr; cur = cur->nextSibling) {
    // Nodes are allocated in document order, so the node after a text
    // node between elements (indentation) is usually the next element:
    // fetching its first line now overlaps the two misses of the hop.
    __builtin_prefetch(reinterpret_cast<char*>(cur) + sizeof(xmlNode) + 8);
    __builtin_prefetch(reinterpret_cast<char*>(cur) + sizeof(xmlNode) + 48);
    if (cur->type == XML_ELEMENT_NODE) return cur;
  }
  return nullptr;
}

// Appends n to set; false when full or out of memory.
inline bool set_append(xmlNodeSet* set, xmlNode* n) {
  if (set->nodeCount >= set->nodeCapacity && !set_grow(set)) return false;
  set->nodeArray[set->nodeCount++] = n;
  return true;
}

// Prefetch along a sibling walk by stride: the records of regular data
// lie at a near-constant distance from one another in the pool (nodes are
// allocated in document order), so the walk is about to reach memory
// three and six hops ahead along the last stride. A guess that misses the
// node by a few lines still helps, as it brings in the page's address
// translation; a wrong address costs only the prefetch. The
// stride is taken over two hops, one period of the common element, text,
// element... list. Integer arithmetic: the addresses need not be related.
struct StridePrefetch {
  uintptr_t prev, prev2;  // the last two nodes reached
  explicit StridePrefetch(const xmlNode* start)
      : prev(reinterpret_cast<uintptr_t>(start)), prev2(prev) {}
  void hop(const xmlNode* n) {
    static constexpr uintptr_t kNear = 3, kFar = 6;
    uintptr_t at = reinterpret_cast<uintptr_t>(n);
    uintptr_t stride = at - prev2;
    __builtin_prefetch(reinterpret_cast<const void*>(at + kNear * stride));
    __builtin_prefetch(reinterpret_cast<const void*>(at + kFar * stride));
    prev2 = prev;
    prev = at;
  }
};

// The element siblings after `from`, an element child of an element or
// document, in document order into `kids` (emptied first), for a child
// walk that visits them all. On a long child list each hop to the next
// sibling is a cache miss (the previous sibling's subtree lies in
// between), and they come one after the other; two walks, one from each
// end of the list meeting in the middle, keep two in flight. `back` is
// scratch. False when out of memory, over the set limit, or when the
// list's links do not agree; the caller then walks on the plain way.
bool gather_following_elements(xmlNode* from, xmlNodeSet* kids, xmlNodeSet* back) {
  kids->nodeCount = 0;
  back->nodeCount = 0;
  xmlNode* last = from->parent != nullptr ? from->parent->lastChild : nullptr;
  if (last == nullptr) return false;
  if (from == last) return true;
  auto keep = [](xmlNodeSet* set, xmlNode* n) {
    return n->type != XML_ELEMENT_NODE || set_append(set, n);
  };
  // f is the last node taken from the front, b the last from the back.
  xmlNode* f = from;
  xmlNode* b = last;
  StridePrefetch fs(f), bs(b);
  if (!keep(back, b)) return false;
  for (;;) {
    f = f->nextSibling;
    if (f == nullptr) return false;
    // Nodes are allocated in document order, so the node after a text
    // node between elements (indentation) is usually the next element.
    __builtin_prefetch(reinterpret_cast<char*>(f) + sizeof(xmlNode) + 8);
    __builtin_prefetch(reinterpret_cast<char*>(f) + sizeof(xmlNode) + 48);
    fs.hop(f);
    if (f == b) break;
    if (!keep(kids, f)) return false;
    b = b->prevSibling;
    if (b == nullptr) return false;
    __builtin_prefetch(reinterpret_cast<char*>(b) + 56);
    bs.hop(b);
    if (b == f) break;
    if (!keep(back, b)) return false;
  }
  for (int i = back->nodeCount - 1; i >= 0; --i)
    if (!set_append(kids, back->nodeArray[i])) return false;
  return true;
}

// How far ahead of a descendant walk, in bytes, memory is fetched. The
// walk moves on by a node record (about two lines) a step, so each step
// fetches two adjacent lines: with one line a step, half of them were
// left to the hardware's own prefetching, and the walk waited on them.
constexpr long kWalkPrefetch = 4096;

// Element children a child walk takes one by one before gathering the
// rest of the list from both ends, or taking it from the host's list.
constexpr int kGatherAfter = 16;

// The host's child-list hooks for evaluations on this thread.
thread_local xmlXPathChildListFunc t_child_list_fn = nullptr;
thread_local xmlXPathChildListKeepFunc t_child_keep_fn = nullptr;
thread_local void* t_child_list_data = nullptr;

// The host's list of the element children of n's parent when it has one
// and it agrees with the walk so far: n is the seen-th element child.
xmlNode* const* host_child_list(xmlNode* n, int seen, int* count) {
  if (t_child_list_fn == nullptr || n->parent == nullptr) return nullptr;
  xmlNode* const* list = t_child_list_fn(t_child_list_data, n->parent, count);
  if (list == nullptr || *count < seen || list[seen - 1] != n) return nullptr;
  return list;
}

// Offers the host the element children of n's parent: the seen elements up
// to n, then the gathered rest. Without memory for the whole list, nothing.
void offer_child_list(xmlNode* n, int seen, const xmlNodeSet* rest) {
  if (t_child_keep_fn == nullptr || n->parent == nullptr) return;
  if (rest->nodeCount > INT_MAX - seen) return;
  const int count = seen + rest->nodeCount;
  auto* list = static_cast<xmlNode**>(xmlMalloc(sizeof(xmlNode*) * static_cast<size_t>(count)));
  if (list == nullptr) return;  // the walk goes on without the host's copy
  int k = 0;
  for (xmlNode* c = n->parent->firstChild; c != nullptr && k < seen; c = c->nextSibling)
    if (c->type == XML_ELEMENT_NODE) list[k++] = c;
  if (k == seen && list[seen - 1] == n) {
    std::memcpy(list + seen, rest->nodeArray,
                sizeof(xmlNode*) * static_cast<size_t>(rest->nodeCount));
    t_child_keep_fn(t_child_list_data, n->parent, list, count);
  }
  xmlFree(list);
}

// Element nodes of a host list fetched ahead of a walk over it: the
// addresses are known, so the waits overlap instead of following links.
constexpr int kListPrefetch = 12;

// The lines of a node record a name test reads (type and name, then ns).
inline void prefetch_node(const xmlNode* n) {
  __builtin_prefetch(n);
  __builtin_prefetch(&n->ns);
}

// Preceding axis that skips ancestors through ancestorNode.
xmlNode* next_preceding_internal(P* p, xmlNode* cur) { return xmlXPathNextPreceding(p, cur); }

using Traversal = xmlNode* (*)(P*, xmlNode*);

// Appends the sequence to the output. Forward axes over context nodes in
// document order give sequences that follow the output, which need no
// duplicate check; anything else is merged with one.
bool merge_into(xmlNodeSet* out, xmlNodeSet* seq, bool check, bool* sorted) {
  if (!check && *sorted && out->nodeCount > 0 &&
      cmp_nodes_ext(out->nodeArray[out->nodeCount - 1], seq->nodeArray[0]) != 1)
    *sorted = false;
  if (!check) {
    for (int i = 0; i < seq->nodeCount; ++i) {
      if (out->nodeCount >= out->nodeCapacity && !set_grow(out)) return false;
      out->nodeArray[out->nodeCount++] = seq->nodeArray[i];
    }
    seq->nodeCount = 0;  // ownership of namespace copies moved
    return true;
  }
  if (*sorted && out->nodeCount > 0 &&
      cmp_nodes_ext(out->nodeArray[out->nodeCount - 1], seq->nodeArray[0]) == 1)
    return merge_into(out, seq, false, sorted);
  *sorted = false;
  int before = out->nodeCount;
  for (int i = 0; i < seq->nodeCount; ++i) {
    xmlNode* n = seq->nodeArray[i];
    bool dup = false;
    for (int j = 0; j < before && !dup; ++j) {
      xmlNode* o = out->nodeArray[j];
      dup = o == n ||
            (o->type == XML_NAMESPACE_DECL && n->type == XML_NAMESPACE_DECL &&
             ns_element(o) == ns_element(n) && ns_element(o) != nullptr &&
             xmlStrEqual(reinterpret_cast<xmlNs*>(o)->prefix, reinterpret_cast<xmlNs*>(n)->prefix));
    }
    if (dup) {
      xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(n));
      continue;
    }
    if (out->nodeCount >= out->nodeCapacity && !set_grow(out)) {
      // Free what was not moved yet.
      for (int r = i; r < seq->nodeCount; ++r)
        xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(seq->nodeArray[r]));
      seq->nodeCount = 0;
      return false;
    }
    out->nodeArray[out->nodeCount++] = n;
  }
  seq->nodeCount = 0;
  return true;
}

// sum() or count() folded into a collection: the step's hits are added up
// as they are found instead of being gathered into a set.
// With `children`, each hit's children that pass the test go into
// `children` instead (a following child step run on the hit at once,
// while it is in cache); `sorted` tells whether they came in document
// order.
struct Aggregate {
  bool sum;
  double value;
  bool used;  // set when the collector took it; else a set was pushed
  const Test* child_test = nullptr;
  xmlNodeSet* children = nullptr;
  bool sorted = true;
};

// Appends the children of n that pass agg's test; false after an error.
bool sink_children(P* p, Aggregate* agg, xmlNode* n) {
  xmlXPathContext* c = p->context;
  xmlNode* saved = c->node;
  c->node = n;
  xmlNodeSet* out = agg->children;
  int start = out->nodeCount;
  bool ok = true;
  for (xmlNode* m = next_child_element(p, nullptr); m != nullptr; m = next_child_element(p, m)) {
    if (!charge(p, 1)) {
      ok = false;
      break;
    }
    if (!node_hits(m, *agg->child_test)) continue;
    if (xmlXPathNodeSetAddUnique(out, m) < 0) {
      perr_memory(p);
      ok = false;
      break;
    }
  }
  c->node = saved;
  if (ok && agg->sorted && start > 0 && out->nodeCount > start &&
      cmp_nodes_ext(out->nodeArray[start - 1], out->nodeArray[start]) != 1)
    agg->sorted = false;
  return ok;
}

// An element test (name or *) on an axis whose hits are elements: what
// node_hits decides for it, inline for the collectors' loops.
// The name is taken over from the first element that has it: names are
// shared through the document's dictionary, so later ones match by address.
inline bool element_hits(const xmlNode* n, Test& t) {
  if (n->type != XML_ELEMENT_NODE) return false;
  if (t.test == NODE_TEST_NAME && n->name != t.name) {
    if (!same_name(n->name, t.name)) return false;
    t.name = n->name;
  }
  if (!t.prefixed) return t.test == NODE_TEST_ALL || n->ns == nullptr;
  return n->ns != nullptr && xmlStrEqual(n->ns->href, t.uri);
}

// A predicate decided on the hit alone, without value objects or the
// evaluator's dispatch: `@name = 'text'` (or !=) on an element hit, read
// in place from the attribute list, or a comparison of arithmetic over
// position() and number literals, computed on the hit's position. The
// results are those of eval_bool, which would take the same shortcuts
// (compare_simple, numeric_comparison) one dispatch deeper.
// `position() mod n = k` with an integer n is integer arithmetic on the
// position (kPositionMod).
struct QuickPred {
  enum Kind { kNone, kAttrEquals, kPosition, kPositionMod } kind = kNone;
  const xmlChar* name = nullptr;      // kAttrEquals: the attribute's local name
  const xmlChar* text = nullptr;      // kAttrEquals: the literal
  bool eq = true;                     // kAttrEquals, kPositionMod: = rather than !=
  const xmlXPathStep* cmp = nullptr;  // kPosition: the EQUAL or CMP step
  int mod = 0;                        // kPositionMod: n
  double rest = 0;                    // kPositionMod: k
};

// A VALUE step holding a number; its value into *v.
bool number_literal(P* p, int k, double* v) {
  if (k < 0 || k >= p->compiled->stepCount || step(p, k).op != XPATH_OP_VALUE) return false;
  const auto* o = static_cast<const xmlXPathObject*>(step(p, k).ptrArg1);
  if (o == nullptr || o->kind != XPATH_VALUE_NUMBER) return false;
  *v = o->numberValue;
  return true;
}

// Whether EQUAL step s reads `position() mod n = k` (either way round)
// with n a nonzero integer in int range; fills q's kPositionMod fields.
bool position_mod_test(P* p, const xmlXPathStep& s, QuickPred* q) {
  for (int side = 0; side < 2; ++side) {
    int lhs = side == 0 ? s.child1 : s.child2;
    int rhs = side == 0 ? s.child2 : s.child1;
    double n, k;
    if (lhs < 0 || lhs >= p->compiled->stepCount || !number_literal(p, rhs, &k)) continue;
    const xmlXPathStep& m = step(p, lhs);
    int steps = 0;
    if (m.op != XPATH_OP_MULT || m.intArg1 != 2 || !number_literal(p, m.child2, &n) ||
        m.child1 < 0 || step(p, m.child1).op != XPATH_OP_FUNCTION ||
        !numeric_only(p, m.child1, 0, &steps))
      continue;
    if (!(n > -2147483648.0 && n < 2147483648.0) || n != std::floor(n) || n == 0) continue;
    q->mod = static_cast<int>(n);
    q->rest = k;
    q->eq = s.intArg1 != 0;
    return true;
  }
  return false;
}

// The quick form of predicate expression k for hits that pass t, if any.
// Only without an operation limit (the general path charges each step)
// and below the recursion limit (which it checks), so the quick path
// skips no error the general one could raise.
QuickPred quick_predicate(P* p, int k, const Test& t) {
  QuickPred q;
  const xmlXPathContext* c = p->context;
  if (k < 0 || c->opLimit != 0 || c->depth >= kMaxRecursion - 1) return q;
  const xmlXPathStep& s = step(p, k);
  if (s.op != XPATH_OP_EQUAL && s.op != XPATH_OP_CMP) return q;
  int steps = 0;
  if (numeric_only(p, s.child1, 0, &steps) && numeric_only(p, s.child2, 0, &steps)) {
    if (s.op == XPATH_OP_EQUAL && position_mod_test(p, s, &q)) {
      q.kind = QuickPred::kPositionMod;
      return q;
    }
    q.kind = QuickPred::kPosition;
    q.cmp = &s;
    return q;
  }
  // Every hit of an element test off the attribute and namespace axes is
  // an element, which compare_simple reads the attributes of.
  bool elements = (t.test == NODE_TEST_NAME || t.test == NODE_TEST_ALL) &&
                  t.axis != AXIS_ATTRIBUTE && t.axis != AXIS_NAMESPACE;
  if (!elements || s.op != XPATH_OP_EQUAL || !is_simple_step(p, s.child1) ||
      step(p, s.child1).intArg1 != AXIS_ATTRIBUTE || s.child2 < 0 ||
      s.child2 >= p->compiled->stepCount || step(p, s.child2).op != XPATH_OP_VALUE)
    return q;
  const auto* lit = static_cast<const xmlXPathObject*>(step(p, s.child2).ptrArg1);
  if (lit->kind != XPATH_VALUE_STRING || lit->stringValue == nullptr) return q;
  q.kind = QuickPred::kAttrEquals;
  q.name = static_cast<const xmlChar*>(step(p, s.child1).ptrArg2);
  q.text = lit->stringValue;
  q.eq = s.intArg1 != 0;
  return q;
}

// kAttrEquals on element e: whether some unprefixed attribute of that name
// has (or, for !=, lacks) the literal as its value; -1 on memory failure.
// A value that is one text node is compared in place; any other (several
// nodes, entity references) is built as compare_simple builds it.
// The name is taken over from the first attribute that has it: names are
// shared through the document's dictionary, so later ones match by address.
int attr_equals(P* p, const xmlNode* e, QuickPred& q) {
  for (const xmlAttr* a = e->properties; a != nullptr; a = a->nextSibling) {
    if (a->name != q.name) {
      if (!same_name(a->name, q.name)) continue;
      q.name = a->name;
    }
    if (a->ns != nullptr && a->ns->prefix != nullptr) continue;
    const xmlNode* v = a->firstChild;
    const xmlChar* t;
    qx::Owner<xmlChar> keep;
    if (v != nullptr && v->nextSibling == nullptr && v->type == XML_TEXT_NODE &&
        v->content != nullptr) {
      t = v->content;
    } else {
      t = node_text(reinterpret_cast<const xmlNode*>(a), keep);
      if (t == nullptr) {
        perr_memory(p);
        return -1;
      }
    }
    if (same_name(t, q.text) == q.eq) return 1;
  }
  return 0;
}

// The node collector of a COLLECT step; the context set is on the stack.
// With agg, the result may be folded into it (see Aggregate).
void collect(P* p, int k, bool boolean, int axis, Aggregate* agg) {
  xmlXPathStep& s = step(p, k);
  xmlXPathContext* c = p->context;
  if (p->top == nullptr ||
      (p->top->kind != XPATH_VALUE_NODESET && p->top->kind != XPATH_VALUE_TREE)) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return;
  }
  xmlXPathObject* ctx_obj = xmlXPathValuePop(p);
  Test t{axis,    s.intArg2,           s.intArg3, static_cast<const xmlChar*>(s.ptrArg2),
         nullptr, s.ptrArg1 != nullptr};
  if (t.prefixed) {
    t.uri = xmlXPathNsLookup(c, static_cast<const xmlChar*>(s.ptrArg1));
    if (t.uri == nullptr) {
      release(c, ctx_obj);
      xmlXPathErr(p, XPATH_UNDEF_PREFIX_ERROR);
      return;
    }
  }
  Traversal next = nullptr;
  bool check = true;
  switch (t.axis) {
    case AXIS_ANCESTOR:
      next = xmlXPathNextAncestor;
      break;
    case AXIS_ANCESTOR_OR_SELF:
      next = xmlXPathNextAncestorOrSelf;
      break;
    case AXIS_PARENT:
      next = xmlXPathNextParent;
      break;
    case AXIS_PRECEDING:
      next = next_preceding_internal;
      break;
    case AXIS_PRECEDING_SIBLING:
      next = xmlXPathNextPrecedingSibling;
      break;
    case AXIS_DESCENDANT:
      next = xmlXPathNextDescendant;
      break;
    case AXIS_DESCENDANT_OR_SELF:
      next = xmlXPathNextDescendantOrSelf;
      break;
    case AXIS_FOLLOWING:
      next = xmlXPathNextFollowing;
      break;
    case AXIS_FOLLOWING_SIBLING:
      next = xmlXPathNextFollowingSibling;
      break;
    case AXIS_ATTRIBUTE:
      next = xmlXPathNextAttribute;
      check = false;
      break;
    case AXIS_NAMESPACE:
      next = xmlXPathNextNamespace;
      check = false;
      break;
    case AXIS_SELF:
      next = xmlXPathNextSelf;
      check = false;
      break;
    case AXIS_CHILD:
      check = false;
      next = (t.test == NODE_TEST_NAME || t.test == NODE_TEST_ALL) ? next_child_element
                                                                   : xmlXPathNextChild;
      break;
    default:
      break;
  }
  xmlNodeSet* ctx_set = ctx_obj->nodes;
  if (ctx_set == nullptr || ctx_set->nodeCount == 0 || next == nullptr) {
    if (next == nullptr) {
      release(c, ctx_obj);
      push_new(p, new_nodeset(c, nullptr));
      return;
    }
    push(p, ctx_obj);
    return;
  }

  // Positional shortcut: the outermost predicate is [n].
  int preds = s.child2;
  int pos = 0;
  bool has_pos = false, axis_range = false;
  int inner = -1;
  if (preds >= 0 && positional(p, step(p, preds).child2, &pos)) {
    has_pos = true;
    inner = step(p, preds).child1;
    axis_range = inner < 0;
  }

  xmlNode* old_node = c->node;
  // A single predicate that does not need the context size is tested on
  // each hit as it is found, with the hit's position: the same nodes pass,
  // in the same order, without gathering every candidate first. Not on
  // axes whose traversal state a nested evaluation could overwrite
  // (namespace, preceding).
  int inline_expr = -1;
  if (preds >= 0 && !has_pos && step(p, preds).child1 < 0 && t.axis != AXIS_NAMESPACE &&
      t.axis != AXIS_PRECEDING && context_free(p, step(p, preds).child2, true))
    inline_expr = step(p, preds).child2;
  bool later_preds = preds >= 0 && inline_expr < 0;
  bool elements = (t.test == NODE_TEST_NAME || t.test == NODE_TEST_ALL) &&
                  t.axis != AXIS_ATTRIBUTE && t.axis != AXIS_NAMESPACE;
  QuickPred quick = inline_expr >= 0 ? quick_predicate(p, inline_expr, t) : QuickPred{};
  bool forward = t.axis == AXIS_CHILD || t.axis == AXIS_DESCENDANT ||
                 t.axis == AXIS_DESCENDANT_OR_SELF || t.axis == AXIS_ATTRIBUTE ||
                 t.axis == AXIS_SELF || t.axis == AXIS_FOLLOWING_SIBLING ||
                 t.axis == AXIS_FOLLOWING;
  // One context node yields no node twice, so its final hits can be
  // counted as they come; a sum must also see them in document order,
  // as its additions round in that order.
  bool sink = agg != nullptr && ctx_set->nodeCount == 1 && !later_preds &&
              t.axis != AXIS_NAMESPACE && (!agg->sum || forward || agg->children != nullptr);
  // The output comes from the cache. Without predicates left to apply or
  // duplicates to weed out, hits go straight into it; otherwise each
  // context node's sequence is gathered in a scratch set first.
  xmlXPathObject* out_obj = new_nodeset(c, nullptr);
  if (out_obj == nullptr) {
    release(c, ctx_obj);
    perr_memory(p);
    return;
  }
  xmlNodeSet* out = out_obj->nodes;
  bool direct = !later_preds && !check;
  xmlNodeSet scratch{0, 0, nullptr};
  xmlNodeSet kids{0, 0, nullptr}, kids_back{0, 0, nullptr};  // gather_following_elements
  xmlNodeSet* seq = direct ? out : &scratch;
  // Whether the output is known to be in document order: forward axes
  // from context nodes in document order, each sequence after the last.
  bool sorted = forward && (ctx_set->nodeCount == 1 || known_sorted(p, ctx_obj));
  bool ok = t.test != NODE_TEST_NONE && !(has_pos && pos <= 0);
  xmlDoc* old_doc = c->doc;
  int old_size = c->contextSize, old_pos = c->proximityPosition;
  // Element tests over the descendant axes walk the tree inline.
  bool or_self = t.axis == AXIS_DESCENDANT_OR_SELF;
  bool quick_descendants = (or_self || t.axis == AXIS_DESCENDANT) &&
                           (t.test == NODE_TEST_NAME || t.test == NODE_TEST_ALL);
  for (int i = 0; ok && i < ctx_set->nodeCount && !failed(p); ++i) {
    xmlNode* ctx_node = ctx_set->nodeArray[i];
    c->node = ctx_node;
    int hits = 0, passed = 0;
    int start = out->nodeCount;
    bool stop_all = false;
    auto walk = [&](auto step_fn) {
      for (xmlNode* n = step_fn(p, nullptr); n != nullptr; n = step_fn(p, n)) {
        if (!charge(p, 1)) break;
        if (elements ? !element_hits(n, t) : !node_hits(n, t)) continue;
        if (axis_range) {
          if (++hits < pos) continue;
        }
        if (quick.kind == QuickPred::kAttrEquals) {
          int r = attr_equals(p, n, quick);
          if (r < 0) break;
          if (r == 0) continue;
        } else if (quick.kind == QuickPred::kPositionMod) {
          // As mod_number gives it: the position is a positive integer.
          if ((static_cast<double>(++passed % quick.mod) == quick.rest) != quick.eq) continue;
        } else if (quick.kind == QuickPred::kPosition) {
          if (!numeric_comparison(p, *quick.cmp, ++passed)) continue;
        } else if (inline_expr >= 0) {
          c->node = n;
          c->proximityPosition = ++passed;
          if (n->type != XML_NAMESPACE_DECL && n->doc != nullptr) c->doc = n->doc;
          int r = eval_bool(p, inline_expr, true);
          c->node = ctx_node;
          c->doc = old_doc;
          c->contextSize = old_size;
          c->proximityPosition = old_pos;
          if (failed(p)) break;
          if (r < 0) {
            xmlXPathErr(p, XPATH_EXPR_ERROR);
            break;
          }
          if (r == 0) continue;
        }
        if (sink && agg->children != nullptr) {
          if (!sink_children(p, agg, n)) break;
        } else if (sink) {
          agg->value += agg->sum ? node_number(n) : 1;
        } else {
          int res = (t.axis == AXIS_NAMESPACE && n->type == XML_NAMESPACE_DECL)
                        ? xmlXPathNodeSetAddNs(seq, ctx_node, reinterpret_cast<xmlNs*>(n))
                        : xmlXPathNodeSetAddUnique(seq, n);
          if (res < 0) {
            perr_memory(p);
            break;
          }
        }
        if (axis_range) break;
        if (boolean && !later_preds) {
          stop_all = true;
          break;
        }
      }
    };
    if (quick_descendants) {
      walk([ctx_node, or_self](P*, xmlNode* cur) {
        // Nodes are allocated in document order, so the walk runs up
        // through memory; fetching a few kilobytes ahead of it keeps the
        // memory busy while the nodes at hand are tested.
        if (cur != nullptr) {
          __builtin_prefetch(reinterpret_cast<char*>(cur) + kWalkPrefetch);
          __builtin_prefetch(reinterpret_cast<char*>(cur) + kWalkPrefetch + 64);
        }
        return or_self ? descendant_or_self_step(ctx_node, cur) : descendant_step(ctx_node, cur);
      });
    } else if (next == next_child_element) {
      // Element children one by one; a list that goes on past the first
      // few is gathered from both ends (gather_following_elements), unless
      // the walk is to stop early ([n], or a boolean wanting one hit).
      bool gather = !axis_range && !(boolean && !later_preds) &&
                    (ctx_node->type == XML_ELEMENT_NODE || ctx_node->type == XML_DOCUMENT_NODE ||
                     ctx_node->type == XML_HTML_DOCUMENT_NODE);
      int seen = 0, at = -1;
      xmlNode* const* list = nullptr;  // the host's list, from index at
      int list_count = 0;
      walk([&](P* q, xmlNode* cur) -> xmlNode* {
        if (list != nullptr) {
          if (at + kListPrefetch < list_count) prefetch_node(list[at + kListPrefetch]);
          return at < list_count ? list[at++] : nullptr;
        }
        if (at >= 0) return at < kids.nodeCount ? kids.nodeArray[at++] : nullptr;
        xmlNode* n = next_child_element(q, cur);
        if (gather && n != nullptr && ++seen == kGatherAfter) {
          if ((list = host_child_list(n, seen, &list_count)) != nullptr) {
            at = seen;
            for (int j = at; j < at + kListPrefetch && j < list_count; ++j) prefetch_node(list[j]);
          } else if (gather_following_elements(n, &kids, &kids_back)) {
            at = 0;
            offer_child_list(n, seen, &kids);
          }
        }
        return n;
      });
    } else {
      walk(next);
    }
    if (t.axis == AXIS_NAMESPACE && c->tmpNsList != nullptr) {
      xmlFree(c->tmpNsList);
      c->tmpNsList = nullptr;
      c->tmpNsCount = 0;
    }
    if (failed(p)) break;
    if (direct) {
      if (sorted && start > 0 && out->nodeCount > start &&
          cmp_nodes_ext(out->nodeArray[start - 1], out->nodeArray[start]) != 1)
        sorted = false;
      if (stop_all || (boolean && out->nodeCount > 0)) break;
      continue;
    }
    if (seq->nodeCount == 0) continue;
    if (later_preds && !axis_range) {
      c->node = ctx_node;
      if (has_pos) {
        filter_chain(p, seq, inner, 1, seq->nodeCount);
        if (failed(p)) break;
        if (seq->nodeCount >= pos) {
          set_keep_only(seq, pos - 1);
        } else {
          set_clear(seq);
        }
      } else {
        filter_chain(p, seq, preds, 1, seq->nodeCount);
      }
      if (failed(p)) break;
      if (seq->nodeCount == 0) continue;
    }
    if (out->nodeCount == 0) {
      std::swap(*out, *seq);  // the first sequence becomes the output
    } else if (!merge_into(out, seq, check, &sorted)) {
      perr_memory(p);
      break;
    }
    if (boolean || stop_all) break;
  }
  c->node = old_node;
  release(c, ctx_obj);
  set_clear(&scratch);
  xmlFree(scratch.nodeArray);
  xmlFree(kids.nodeArray);
  xmlFree(kids_back.nodeArray);
  if (failed(p) || sink) {
    release(c, out_obj);
    if (sink) agg->used = true;
    return;
  }
  if (push(p, out_obj) && sorted && out->nodeCount > 1) mark_sorted(p, out_obj);
}

bool is_dos_node(const xmlXPathStep& s) {
  return s.op == XPATH_OP_COLLECT && s.child2 == -1 && s.intArg1 == AXIS_DESCENDANT_OR_SELF &&
         s.intArg2 == NODE_TEST_TYPE && s.intArg3 == NODE_TYPE_NODE;
}

bool is_core_call(const xmlXPathStep& s, std::initializer_list<const char*> names) {
  if (s.op != XPATH_OP_FUNCTION || s.ptrArg2 != nullptr) return false;
  for (const char* n : names)
    if (xmlStrEqual(static_cast<const xmlChar*>(s.ptrArg1), reinterpret_cast<const xmlChar*>(n)))
      return true;
  return false;
}

// Scans the expression at k for what makes a predicate depend on more
// than its node: false when it calls last(), or position() unless
// `position_ok`, or any function outside the core library (which may read
// the context's position and size). A compiled expression is a tree, so
// each step is met once and the scratch stack never exceeds the step count.
bool context_free(P* p, int k, bool position_ok) {
  int n = p->compiled->stepCount;
  auto* stack = static_cast<int*>(xmlMalloc(sizeof(int) * static_cast<size_t>(n)));
  if (stack == nullptr) return false;  // benign: the general path runs
  int sp = 0;
  bool ok = true;
  stack[sp++] = k;
  while (sp > 0 && ok) {
    const xmlXPathStep& s = step(p, stack[--sp]);
    if (s.op == XPATH_OP_FUNCTION &&
        (s.ptrArg2 != nullptr || core_function(static_cast<const xmlChar*>(s.ptrArg1)) == nullptr ||
         is_core_call(s, {"last"}) || (!position_ok && is_core_call(s, {"position"}))))
      ok = false;
    if (s.op == XPATH_OP_VALUE) continue;
    if (s.child1 >= 0 && sp < n) stack[sp++] = s.child1;
    if (s.child2 >= 0 && sp < n) stack[sp++] = s.child2;
  }
  xmlFree(stack);
  return ok;
}

// True when the predicate expression at k gives a boolean or a node set
// and never asks for position() or last(): its truth for a node does not
// depend on the node's position.
bool position_free(P* p, int k) {
  while (k >= 0 && step(p, k).op == XPATH_OP_SORT) k = step(p, k).child1;
  if (k < 0) return false;
  const xmlXPathStep& top = step(p, k);
  switch (top.op) {
    case XPATH_OP_EQUAL:
    case XPATH_OP_CMP:
    case XPATH_OP_AND:
    case XPATH_OP_OR:
    case XPATH_OP_COLLECT:
    case XPATH_OP_UNION:
    case XPATH_OP_ROOT:
    case XPATH_OP_NODE:
      break;
    case XPATH_OP_FUNCTION:
      if (!is_core_call(top,
                        {"not", "true", "false", "boolean", "contains", "starts-with", "lang"}))
        return false;
      break;
    default:
      return false;
  }
  return context_free(p, k, false);
}

// For child::x[p] fed by //'s descendant-or-self::node(), with position-
// free predicates, the same nodes come out of descendant::x[p] from the
// step before, in the same order, with each predicate evaluated once per
// node in the same order: returns that step's index, else -1.
int descendant_shortcut(P* p, const xmlXPathStep& s) {
  if (s.intArg1 != AXIS_CHILD || s.child2 < 0 || s.child1 < 0) return -1;
  const xmlXPathStep& in = step(p, s.child1);
  if (!is_dos_node(in) || in.child1 < 0) return -1;
  for (int k = s.child2; k >= 0; k = step(p, k).child1) {
    if (step(p, k).op != XPATH_OP_PREDICATE || !position_free(p, step(p, k).child2)) return -1;
  }
  return in.child1;
}

// Puts the node set on top of the stack in document order.
void sort_top(P* p) {
  xmlXPathObject* top = p->top;
  if (top != nullptr && (top->kind == XPATH_VALUE_NODESET || top->kind == XPATH_VALUE_TREE) &&
      top->nodes != nullptr && top->nodes->nodeCount > 1 && !known_sorted(p, top)) {
    xmlXPathNodeSetSort(top->nodes);
    mark_sorted(p, top);
  }
}

// Evaluates the input of COLLECT step k and runs the collector.
void eval_collect(P* p, int k, bool boolean, Aggregate* agg) {
  const xmlXPathStep& s = step(p, k);
  // child::x or child::* without predicates after a step from one context
  // node: run on each hit of that step as it is found.
  if (agg == nullptr && !boolean && s.intArg1 == AXIS_CHILD && s.child2 < 0 &&
      s.ptrArg1 == nullptr && (s.intArg2 == NODE_TEST_NAME || s.intArg2 == NODE_TEST_ALL) &&
      s.child1 >= 0 && step(p, s.child1).op == XPATH_OP_COLLECT && step(p, s.child1).child1 >= 0) {
    Test t{AXIS_CHILD, s.intArg2, s.intArg3, static_cast<const xmlChar*>(s.ptrArg2),
           nullptr,    false};
    xmlXPathObject* out = new_nodeset(p->context, nullptr);
    if (out == nullptr) {
      perr_memory(p);
      return;
    }
    Aggregate chain{false, 0, false, &t, out->nodes, true};
    if (!enter(p)) {  // the inner COLLECT step
      release(p->context, out);
      return;
    }
    eval_collect(p, s.child1, false, &chain);
    leave(p);
    if (failed(p) || !chain.used) {
      release(p->context, out);
      if (!failed(p)) collect(p, k, false, AXIS_CHILD, nullptr);
      return;
    }
    if (push(p, out) && chain.sorted && out->nodes->nodeCount > 1) mark_sorted(p, out);
    return;
  }
  int input = descendant_shortcut(p, s);
  if (input >= 0) {
    eval(p, input);
    if (!failed(p)) collect(p, k, boolean, AXIS_DESCENDANT, agg);
    return;
  }
  eval(p, s.child1);
  if (!failed(p)) collect(p, k, boolean, s.intArg1, agg);
}

// sum(step) or count(step) over a location step: folded into the
// collection when it allows (see collect), else the set is built and the
// core function applied to it. False when the call is not of that form.
bool eval_aggregate(P* p, const xmlXPathStep& s) {
  if (s.intArg1 != 1 || s.child1 < 0) return false;
  const xmlXPathStep& arg = step(p, s.child1);
  if (arg.op != XPATH_OP_ARG || arg.child1 >= 0) return false;
  int k = arg.child2;
  bool sort = k >= 0 && k < p->compiled->stepCount && step(p, k).op == XPATH_OP_SORT;
  if (sort) k = step(p, k).child1;
  if (k < 0 || k >= p->compiled->stepCount || step(p, k).op != XPATH_OP_COLLECT ||
      step(p, k).child1 < 0)
    return false;
  bool sum = is_core_call(s, {"sum"});
  if (!sum && !is_core_call(s, {"count"})) return false;
  if (!charge(p, sort ? 3 : 2)) return true;  // the ARG, SORT and COLLECT steps
  Aggregate agg{sum, 0, false};
  int frame = p->valueCount;
  if (p->context->depth >= kMaxRecursion) {
    xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
    return true;
  }
  ++p->context->depth;
  eval_collect(p, k, false, &agg);
  --p->context->depth;
  if (failed(p)) return true;
  if (agg.used) {
    push_new(p, new_number(p->context, agg.value));
    return true;
  }
  if (p->valueCount != frame + 1) {
    xmlXPathErr(p, XPATH_STACK_ERROR);
    return true;
  }
  if (sort) sort_top(p);
  if (sum) {
    xmlXPathSumFunction(p, 1);
  } else {
    xmlXPathCountFunction(p, 1);
  }
  return true;
}

// Keeps the first or last node of the node set on top of the stack.
void keep_edge(P* p, bool first) {
  xmlXPathObject* top = p->top;
  if (top == nullptr || !is_nodeset(top) || top->nodes == nullptr || top->nodes->nodeCount < 2)
    return;
  set_keep_only(top->nodes, first ? 0 : top->nodes->nodeCount - 1);
}

void eval_filter(P* p, xmlXPathStep& s) {
  // [1] on a sorted or filtered expression: only the first node matters.
  if (s.child1 >= 0 && s.child2 >= 0) {
    int op1 = step(p, s.child1).op;
    const xmlXPathStep& pred = step(p, s.child2);
    if ((op1 == XPATH_OP_SORT || op1 == XPATH_OP_FILTER) && pred.op == XPATH_OP_VALUE &&
        static_cast<xmlXPathObject*>(pred.ptrArg1)->kind == XPATH_VALUE_NUMBER &&
        static_cast<xmlXPathObject*>(pred.ptrArg1)->numberValue == 1.0) {
      eval(p, s.child1);
      if (!failed(p)) keep_edge(p, true);
      return;
    }
    if (op1 == XPATH_OP_SORT && pred.op == XPATH_OP_SORT && is_last_call(p, pred.child1)) {
      eval(p, s.child1);
      if (!failed(p)) keep_edge(p, false);
      return;
    }
  }
  eval(p, s.child1);
  if (failed(p) || s.child2 < 0 || p->top == nullptr) return;
  if (!is_nodeset(p->top)) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return;
  }
  xmlXPathObject* obj = xmlXPathValuePop(p);
  bool was_sorted = known_sorted(p, obj);
  sorted_forget(obj);
  if (obj->nodes != nullptr) {
    // The step's own predicate chain (child1 links) is followed by
    // filter_chain only for PREDICATE steps; a FILTER's child1 is its input.
    xmlNodeSet* set = obj->nodes;
    filter_by_expr(p, set, s.child2, 1, set->nodeCount);
  }
  // Filtering keeps the order.
  if (push(p, obj) && was_sorted && obj->nodes != nullptr && obj->nodes->nodeCount > 1)
    mark_sorted(p, obj);
}

void eval_function(P* p, xmlXPathStep& s) {
  xmlXPathContext* c = p->context;
  int frame = p->valueCount;
  if (s.child1 >= 0) eval(p, s.child1);
  if (failed(p)) return;
  if (p->valueCount < frame + s.intArg1) {
    xmlXPathErr(p, XPATH_INVALID_OPERAND);
    return;
  }
  for (int i = frame; i < p->valueCount; ++i) {
    if (p->valueStack[i] == nullptr) {
      xmlXPathErr(p, XPATH_INVALID_OPERAND);
      return;
    }
  }
  xmlXPathFunction f = s.funcCache;
  const xmlChar* uri = static_cast<const xmlChar*>(s.funcCacheUri);
  if (f == nullptr) {
    const xmlChar* name = static_cast<const xmlChar*>(s.ptrArg1);
    const xmlChar* lookup_uri = nullptr;
    if (s.ptrArg2 != nullptr) {
      lookup_uri = xmlXPathNsLookup(c, static_cast<const xmlChar*>(s.ptrArg2));
      if (lookup_uri == nullptr) {
        xmlXPathErr(p, XPATH_UNDEF_PREFIX_ERROR);
        return;
      }
    }
    f = xmlXPathFunctionLookupNS(c, name, lookup_uri);
    if (f == nullptr) {
      xmlXPathErr(p, XPATH_UNKNOWN_FUNC_ERROR);
      return;
    }
    if (lookup_uri != nullptr) {
      xmlChar* copy = xmlStrdup(lookup_uri);
      if (copy == nullptr) {
        perr_memory(p);
        return;
      }
      s.funcCacheUri = copy;
      uri = copy;
    }
    s.funcCache = f;
  }
  const xmlChar* old_name = c->functionName;
  const xmlChar* old_uri = c->functionUri;
  c->functionName = static_cast<const xmlChar*>(s.ptrArg1);
  c->functionUri = uri;
  f(p, s.intArg1);
  c->functionName = old_name;
  c->functionUri = old_uri;
  if (!failed(p) && p->valueCount != frame + 1) xmlXPathErr(p, XPATH_STACK_ERROR);
}

void eval_variable(P* p, xmlXPathStep& s) {
  xmlXPathContext* c = p->context;
  if (s.child1 >= 0) eval(p, s.child1);
  if (failed(p)) return;
  xmlXPathObject* v;
  const xmlChar* name = static_cast<const xmlChar*>(s.ptrArg1);
  if (s.ptrArg2 != nullptr) {
    const xmlChar* uri = xmlXPathNsLookup(c, static_cast<const xmlChar*>(s.ptrArg2));
    if (uri == nullptr) {
      xmlXPathErr(p, XPATH_UNDEF_PREFIX_ERROR);
      return;
    }
    v = xmlXPathVariableLookupNS(c, name, uri);
  } else {
    v = xmlXPathVariableLookup(c, name);
  }
  if (v == nullptr) {
    if (!failed(p) && c->lastError.code != XML_ERR_NO_MEMORY) {
      xmlXPathErr(p, XPATH_UNDEF_VARIABLE_ERROR);
    } else {
      perr_memory(p);
    }
    return;
  }
  push(p, v);
}

void eval_logic(P* p, xmlXPathStep& s, bool is_and) {
  eval(p, s.child1);
  if (failed(p) || !top_to_boolean(p)) return;
  if (p->top->boolValue != (is_and ? 1 : 0)) return;  // short circuit
  xmlXPathObject* left = xmlXPathValuePop(p);
  eval(p, s.child2);
  if (!failed(p) && top_to_boolean(p)) {
    if (is_and) {
      p->top->boolValue &= left->boolValue;
    } else {
      p->top->boolValue |= left->boolValue;
    }
  }
  release(p->context, left);
}

void eval_union(P* p, xmlXPathStep& s) {
  xmlXPathContext* c = p->context;
  eval(p, s.child1);
  if (failed(p)) return;
  eval(p, s.child2);
  if (failed(p)) return;
  xmlXPathObject* b = xmlXPathValuePop(p);
  xmlXPathObject* a = xmlXPathValuePop(p);
  if (!is_nodeset(a) || !is_nodeset(b)) {
    release(c, a);
    release(c, b);
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return;
  }
  unsigned long na = a->nodes != nullptr ? static_cast<unsigned long>(a->nodes->nodeCount) : 0;
  unsigned long nb = b->nodes != nullptr ? static_cast<unsigned long>(b->nodes->nodeCount) : 0;
  if (!charge(p, na) || !charge(p, nb)) {
    release(c, a);
    release(c, b);
    return;
  }
  if (nb > 0) {
    sorted_forget(a);
    if (a->nodes == nullptr || a->nodes->nodeCount == 0) {
      std::swap(a->nodes, b->nodes);
    } else {
      // The merge appends without a duplicate check when the right set
      // starts after the left one ends, which holds only for sets in
      // document order: a reverse axis leaves its result in axis order.
      bool sorted = true;
      xmlNodeSet* copy = xmlXPathNodeSetMerge(nullptr, b->nodes);
      if (copy != nullptr) {
        xmlXPathNodeSetSort(a->nodes);
        xmlXPathNodeSetSort(copy);
      }
      if (copy == nullptr || !merge_into(a->nodes, copy, true, &sorted)) {
        xmlXPathFreeNodeSet(copy);
        release(c, a);
        release(c, b);
        perr_memory(p);
        return;
      }
      xmlXPathFreeNodeSet(copy);
    }
  }
  release(c, b);
  push(p, a);
}

// A step that reads children or attributes of the context node by name:
// child::n or attribute::n (no prefix, no predicates) on a bare NODE step.
bool is_simple_step(P* p, int k) {
  if (k < 0 || k >= p->compiled->stepCount) return false;
  const xmlXPathStep& s = step(p, k);
  if (s.op != XPATH_OP_COLLECT || s.child2 >= 0 || s.child1 < 0 || s.ptrArg1 != nullptr ||
      s.intArg2 != NODE_TEST_NAME || (s.intArg1 != AXIS_CHILD && s.intArg1 != AXIS_ATTRIBUTE))
    return false;
  const xmlXPathStep& in = step(p, s.child1);
  return in.op == XPATH_OP_NODE && in.child1 < 0 && in.child2 < 0;
}

// Whether n, an attribute (attr) or a child of the context node, passes
// the unprefixed name test of a simple step.
inline bool simple_hit(const xmlNode* n, bool attr, const xmlChar* name) {
  if (attr) {
    const xmlNs* ns = reinterpret_cast<const xmlAttr*>(n)->ns;
    return xmlStrEqual(n->name, name) && (ns == nullptr || ns->prefix == nullptr);
  }
  return n->type == XML_ELEMENT_NODE && n->ns == nullptr && xmlStrEqual(n->name, name);
}

// `name op literal` without building the node set: the same nodes are
// tested, in the same order, with the rules of a node set compared with a
// number or a string. -1 after an error.
int compare_simple(P* p, const xmlXPathStep& s, const xmlXPathStep& path,
                   const xmlXPathObject* lit) {
  if (!charge(p, 2)) return -1;  // the NODE and COLLECT steps
  xmlNode* ctx = p->context->node;
  if (ctx->type != XML_ELEMENT_NODE && path.intArg1 == AXIS_ATTRIBUTE) return 0;
  const xmlChar* name = static_cast<const xmlChar*>(path.ptrArg2);
  bool attr = path.intArg1 == AXIS_ATTRIBUTE;
  bool eq = s.op == XPATH_OP_EQUAL && s.intArg1 != 0;
  bool numeric = lit->kind == XPATH_VALUE_NUMBER || s.op == XPATH_OP_CMP;
  double v = numeric ? xmlXPathCastToNumber(const_cast<xmlXPathObject*>(lit)) : 0;
  const xmlChar* text = lit->kind == XPATH_VALUE_STRING ? lit->stringValue : nullptr;
  xmlNode* n = attr ? reinterpret_cast<xmlNode*>(ctx->properties) : ctx->firstChild;
  for (; n != nullptr; n = n->nextSibling) {
    if (!charge(p, 1)) return -1;
    if (!simple_hit(n, attr, name)) continue;
    bool hit;
    if (numeric) {
      double x = node_number(n);
      hit = s.op == XPATH_OP_CMP
                ? (s.intArg1 ? (s.intArg2 ? x < v : x <= v) : (s.intArg2 ? x > v : x >= v))
                : (eq ? x == v : !(x == v));
    } else {
      qx::Owner<xmlChar> keep;
      const xmlChar* t = node_text(n, keep);
      if (t == nullptr) {
        perr_memory(p);
        return -1;
      }
      hit = (xmlStrEqual(t, text) != 0) == eq;
    }
    if (hit) return 1;
  }
  return 0;
}

// Arithmetic over number literals and position() alone (as in
// `position() mod 100 = 0`): such a side of a comparison is computed on
// doubles, without value objects. Counts the steps into *steps.
bool numeric_only(P* p, int k, int depth, int* steps) {
  if (k < 0 || k >= p->compiled->stepCount || depth > 32) return false;
  const xmlXPathStep& s = step(p, k);
  ++*steps;
  switch (s.op) {
    case XPATH_OP_VALUE:
      return static_cast<const xmlXPathObject*>(s.ptrArg1)->kind == XPATH_VALUE_NUMBER;
    case XPATH_OP_FUNCTION:
      return s.intArg1 == 0 && s.child1 < 0 && is_core_call(s, {"position"});
    case XPATH_OP_PLUS:
      if (s.intArg1 == 0 || s.intArg1 == 1)
        return numeric_only(p, s.child1, depth + 1, steps) &&
               numeric_only(p, s.child2, depth + 1, steps);
      return (s.intArg1 == 2 || s.intArg1 == 3) && s.child2 < 0 &&
             numeric_only(p, s.child1, depth + 1, steps);
    case XPATH_OP_MULT:
      return numeric_only(p, s.child1, depth + 1, steps) &&
             numeric_only(p, s.child2, depth + 1, steps);
    default:
      return false;
  }
}

// a mod b as fmod computes it, in integer arithmetic when both are
// integers well inside the exact range of doubles (fmod is a slow library
// call, and position() mod n is the common case).
inline double mod_number(double a, double b) {
  if (b == 0) return xmlXPathNAN;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (a > -kExact && a < kExact && b > -kExact && b < kExact) {
    auto ia = static_cast<long long>(a), ib = static_cast<long long>(b);
    if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
      long long r = ia % ib;
      return r != 0 ? static_cast<double>(r) : std::copysign(0.0, a);
    }
  }
  return std::fmod(a, b);
}

// The value of an expression numeric_only accepted, by the rules of the
// arithmetic operators.
double numeric_value(P* p, int k, int pos) {
  const xmlXPathStep& s = step(p, k);
  switch (s.op) {
    case XPATH_OP_VALUE:
      return static_cast<const xmlXPathObject*>(s.ptrArg1)->numberValue;
    case XPATH_OP_FUNCTION:
      return pos;
    case XPATH_OP_PLUS: {
      double a = numeric_value(p, s.child1, pos);
      switch (s.intArg1) {
        case 0:
          return a - numeric_value(p, s.child2, pos);
        case 1:
          return a + numeric_value(p, s.child2, pos);
        case 2:
          return -a;
        default:
          return a;
      }
    }
    default: {
      double a = numeric_value(p, s.child1, pos);
      double b = numeric_value(p, s.child2, pos);
      if (s.intArg1 == 0) return a * b;
      if (s.intArg1 == 1) return a / b;
      return mod_number(a, b);
    }
  }
}

// An EQUAL or CMP step whose sides numeric_only accepted, at position pos.
bool numeric_comparison(P* p, const xmlXPathStep& s, int pos) {
  double x = numeric_value(p, s.child1, pos);
  double v = numeric_value(p, s.child2, pos);
  if (s.op == XPATH_OP_EQUAL) return (x == v) == (s.intArg1 != 0);
  return s.intArg1 ? (s.intArg2 ? x < v : x <= v) : (s.intArg2 ? x > v : x >= v);
}

// A string argument that needs no evaluation machinery: a string literal
// (1) or a simple step (2) from an element context (a document too for
// child steps), possibly under a SORT; 0 otherwise. *k becomes the step.
int string_operand_kind(P* p, int* k) {
  while (*k >= 0 && *k < p->compiled->stepCount && step(p, *k).op == XPATH_OP_SORT)
    *k = step(p, *k).child1;
  if (*k < 0 || *k >= p->compiled->stepCount) return 0;
  const xmlXPathStep& s = step(p, *k);
  if (s.op == XPATH_OP_VALUE)
    return static_cast<const xmlXPathObject*>(s.ptrArg1)->kind == XPATH_VALUE_STRING ? 1 : 0;
  if (!is_simple_step(p, *k)) return 0;
  const xmlNode* ctx = p->context->node;
  if (ctx == nullptr) return 0;
  if (ctx->type == XML_ELEMENT_NODE) return 2;
  bool doc = ctx->type == XML_DOCUMENT_NODE || ctx->type == XML_HTML_DOCUMENT_NODE;
  return doc && s.intArg1 == AXIS_CHILD ? 2 : 0;
}

// The string value of an operand string_operand_kind accepted: the
// literal, or the text of the step's first node in document order (its
// only candidates come in that order), borrowed when it is one text node.
// Null after an error.
const xmlChar* string_operand(P* p, int k, int kind, qx::Owner<xmlChar>& keep) {
  const xmlXPathStep& s = step(p, k);
  if (kind == 1) return static_cast<const xmlXPathObject*>(s.ptrArg1)->stringValue;
  xmlNode* ctx = p->context->node;
  bool attr = s.intArg1 == AXIS_ATTRIBUTE;
  const xmlChar* name = static_cast<const xmlChar*>(s.ptrArg2);
  xmlNode* n = attr ? reinterpret_cast<xmlNode*>(ctx->properties) : ctx->firstChild;
  for (; n != nullptr; n = n->nextSibling) {
    if (!charge(p, 1)) return nullptr;
    if (!simple_hit(n, attr, name)) continue;
    const xmlChar* t = node_text(n, keep);
    if (t == nullptr) perr_memory(p);
    return t;
  }
  return reinterpret_cast<const xmlChar*>("");
}

// contains(a, b) or starts-with(a, b) whose arguments are string literals
// or simple steps, on borrowed text without node sets or string copies:
// 1 or 0, -1 after an error, -2 when the call is not of that form.
int string_test(P* p, const xmlXPathStep& s) {
  if (s.intArg1 != 2 || s.child1 < 0 || !is_core_call(s, {"contains", "starts-with"})) return -2;
  const xmlXPathStep& second = step(p, s.child1);
  if (second.op != XPATH_OP_ARG || second.child1 < 0) return -2;
  const xmlXPathStep& first = step(p, second.child1);
  if (first.op != XPATH_OP_ARG || first.child1 >= 0) return -2;
  int ka = first.child2, kb = second.child2;
  int kind_a = string_operand_kind(p, &ka), kind_b = string_operand_kind(p, &kb);
  if (kind_a == 0 || kind_b == 0) return -2;
  if (!charge(p, 3 + static_cast<unsigned long>(kind_a + kind_b))) return -1;
  qx::Owner<xmlChar> keep_a, keep_b;
  const xmlChar* a = string_operand(p, ka, kind_a, keep_a);
  if (a == nullptr) return -1;
  const xmlChar* b = string_operand(p, kb, kind_b, keep_b);
  if (b == nullptr) return -1;
  if (is_core_call(s, {"contains"})) return b[0] == 0 || xmlStrstr(a, b) != nullptr;
  return xmlStrncmp(a, b, xmlStrlen(b)) == 0;
}

// An EQUAL or CMP step: 1 or 0, or -1 after an error. A literal right
// operand is compared in place rather than copied onto the stack.
int eval_comparison(P* p, const xmlXPathStep& s) {
  xmlXPathContext* c = p->context;
  int steps = 0;
  if (c->proximityPosition >= 0 && numeric_only(p, s.child1, 0, &steps) &&
      numeric_only(p, s.child2, 0, &steps)) {
    if (!charge(p, static_cast<unsigned long>(steps))) return -1;
    return numeric_comparison(p, s, c->proximityPosition);
  }
  if (s.child2 >= 0 && s.child2 < p->compiled->stepCount &&
      step(p, s.child2).op == XPATH_OP_VALUE && is_simple_step(p, s.child1) && c->node != nullptr &&
      (c->node->type == XML_ELEMENT_NODE || c->node->type == XML_DOCUMENT_NODE ||
       c->node->type == XML_HTML_DOCUMENT_NODE)) {
    if (!charge(p, 1)) return -1;  // the VALUE step
    return compare_simple(p, s, step(p, s.child1),
                          static_cast<const xmlXPathObject*>(step(p, s.child2).ptrArg1));
  }
  eval(p, s.child1);
  if (failed(p)) return -1;
  xmlXPathObject* b = nullptr;
  bool borrowed =
      s.child2 >= 0 && s.child2 < p->compiled->stepCount && step(p, s.child2).op == XPATH_OP_VALUE;
  if (borrowed) {
    if (!charge(p, 1)) return -1;
    b = static_cast<xmlXPathObject*>(step(p, s.child2).ptrArg1);
  } else {
    eval(p, s.child2);
    if (failed(p)) return -1;
    b = xmlXPathValuePop(p);
  }
  xmlXPathObject* a = xmlXPathValuePop(p);
  if (a == nullptr || b == nullptr) {
    release(c, a);
    if (!borrowed) release(c, b);
    xmlXPathErr(p, XPATH_INVALID_OPERAND);
    return -1;
  }
  int r;
  if (s.op == XPATH_OP_EQUAL) {
    r = a == b ? s.intArg1 != 0 : equal_objects(p, a, b, s.intArg1 != 0);
  } else {
    r = compare_objects(p, a, b, s.intArg1, s.intArg2);
  }
  release(c, a);
  if (!borrowed) release(c, b);
  return failed(p) ? -1 : r;
}

void eval(P* p, int k) {
  if (k < 0 || k >= p->compiled->stepCount) {
    if (!failed(p)) xmlXPathErr(p, XPATH_INVALID_OPERAND);
    return;
  }
  if (!enter(p)) return;
  xmlXPathContext* c = p->context;
  xmlXPathStep& s = step(p, k);
  switch (s.op) {
    case XPATH_OP_END:
      break;
    case XPATH_OP_AND:
      eval_logic(p, s, true);
      break;
    case XPATH_OP_OR:
      eval_logic(p, s, false);
      break;
    case XPATH_OP_EQUAL:
    case XPATH_OP_CMP: {
      int r = eval_comparison(p, s);
      if (r >= 0) push_new(p, new_boolean(c, r));
      break;
    }
    case XPATH_OP_PLUS:
      eval(p, s.child1);
      if (failed(p)) break;
      if (s.child2 >= 0) eval(p, s.child2);
      if (failed(p)) break;
      switch (s.intArg1) {
        case 0:
          xmlXPathSubValues(p);
          break;
        case 1:
          xmlXPathAddValues(p);
          break;
        case 2:
          xmlXPathValueFlipSign(p);
          break;
        case 3:
          if (p->top == nullptr) {
            xmlXPathErr(p, XPATH_INVALID_OPERAND);
          } else {
            top_to_number(p);
          }
          break;
        default:
          break;
      }
      break;
    case XPATH_OP_MULT:
      eval(p, s.child1);
      if (failed(p)) break;
      eval(p, s.child2);
      if (failed(p)) break;
      switch (s.intArg1) {
        case 0:
          xmlXPathMultValues(p);
          break;
        case 1:
          xmlXPathDivValues(p);
          break;
        default:
          xmlXPathModValues(p);
          break;
      }
      break;
    case XPATH_OP_UNION:
      eval_union(p, s);
      break;
    case XPATH_OP_ROOT:
      push_new(p, new_nodeset(c, reinterpret_cast<xmlNode*>(c->doc)));
      break;
    case XPATH_OP_NODE:
      if (s.child1 >= 0) eval(p, s.child1);
      if (!failed(p) && s.child2 >= 0) eval(p, s.child2);
      if (!failed(p)) push_new(p, new_nodeset(c, c->node));
      break;
    case XPATH_OP_COLLECT:
      if (s.child1 < 0) break;
      eval_collect(p, k, false, nullptr);
      break;
    case XPATH_OP_VALUE:
      push_new(p, copy_object(c, static_cast<xmlXPathObject*>(s.ptrArg1)));
      break;
    case XPATH_OP_VARIABLE:
      eval_variable(p, s);
      break;
    case XPATH_OP_FUNCTION:
      if (!eval_aggregate(p, s)) eval_function(p, s);
      break;
    case XPATH_OP_ARG:
      if (s.child1 >= 0) eval(p, s.child1);
      if (!failed(p) && s.child2 >= 0) eval(p, s.child2);
      break;
    case XPATH_OP_PREDICATE:
    case XPATH_OP_FILTER:
      eval_filter(p, s);
      break;
    case XPATH_OP_SORT:
      eval(p, s.child1);
      if (!failed(p)) sort_top(p);
      break;
    default:
      xmlXPathErr(p, XPATH_INVALID_OPERAND);
      break;
  }
  leave(p);
}

// Boolean value of step k without building more than needed: 1, 0, or -1
// on error. With `predicate`, a number is compared with the position.
int eval_bool(P* p, int k, bool predicate) {
  xmlXPathContext* c = p->context;
  for (;;) {
    if (failed(p) || !charge(p, 1)) return -1;
    if (k < 0 || k >= p->compiled->stepCount) return -1;
    xmlXPathStep& s = step(p, k);
    if (s.op == XPATH_OP_SORT) {
      if (s.child1 < 0) return 0;
      k = s.child1;
      continue;
    }
    if (s.op == XPATH_OP_END) return 0;
    xmlXPathObject* res;
    bool popped = true;
    if (s.op == XPATH_OP_VALUE) {
      res = static_cast<xmlXPathObject*>(s.ptrArg1);
      popped = false;
    } else if (s.op == XPATH_OP_COLLECT) {
      if (s.child1 < 0) return 0;
      if (c->depth >= kMaxRecursion) {
        xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
        return -1;
      }
      ++c->depth;
      eval_collect(p, k, true, nullptr);
      --c->depth;
      if (failed(p)) return -1;
      res = xmlXPathValuePop(p);
    } else if (s.op == XPATH_OP_EQUAL || s.op == XPATH_OP_CMP) {
      if (c->depth >= kMaxRecursion) {
        xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
        return -1;
      }
      ++c->depth;
      int r = eval_comparison(p, s);
      --c->depth;
      return r;
    } else {
      if (s.op == XPATH_OP_FUNCTION) {
        int r = string_test(p, s);
        if (r != -2) return r;
      }
      eval(p, k);
      if (failed(p)) return -1;
      res = xmlXPathValuePop(p);
    }
    if (res == nullptr) return -1;
    int r;
    if (res->kind == XPATH_VALUE_BOOLEAN) {
      r = res->boolValue;
    } else if (predicate) {
      r = predicate_truth(c, res);
    } else {
      r = xmlXPathCastToBoolean(res);
    }
    if (popped) release(c, res);
    return r;
  }
}

xmlXPathParserContext* new_eval_context(xmlXPathCompExpr* comp, xmlXPathContext* ctxt) {
  auto* p = static_cast<xmlXPathParserContext*>(xmlMalloc(sizeof(xmlXPathParserContext)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(*p));
  p->valueStack = static_cast<xmlXPathObject**>(xmlMalloc(sizeof(xmlXPathObject*) * 10));
  if (p->valueStack == nullptr) {
    xmlFree(p);
    return nullptr;
  }
  p->valueCapacity = 10;
  p->context = ctxt;
  p->compiled = comp;
  p->exprBase = comp->exprText;
  p->cursor = comp->exprText;
  return p;
}

void free_eval_context(xmlXPathParserContext* p) {
  p->compiled = nullptr;  // borrowed
  xmlXPathFreeParserContext(p);
}

}  // namespace

void run_compiled(xmlXPathParserContext* p) {
  sorted_forget(nullptr);
  if (p->compiled == nullptr || p->compiled->lastStep < 0) {
    xmlXPathErr(p, XPATH_STACK_ERROR);
    return;
  }
  int depth = p->context->depth;
  eval(p, p->compiled->lastStep);
  p->context->depth = depth;
}

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API void xmlXPathSetChildListFunc(xmlXPathChildListFunc lookup,
                                          xmlXPathChildListKeepFunc keep, void* data) {
  t_child_list_fn = lookup;
  t_child_keep_fn = lookup != nullptr ? keep : nullptr;
  t_child_list_data = lookup != nullptr ? data : nullptr;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp,
                                                   xmlXPathContextPtr ctx) {
  if (comp == nullptr || ctx == nullptr) return nullptr;
  xmlInitParser();
  xmlResetError(&ctx->lastError);
  xmlXPathParserContext* p = new_eval_context(comp, ctx);
  if (p == nullptr) {
    err_memory(ctx);
    return nullptr;
  }
  run_compiled(p);
  xmlXPathObject* res = nullptr;
  if (p->errorCode == 0) {
    if (p->valueCount != 1) {
      xmlXPathErr(p, XPATH_STACK_ERROR);
    } else {
      res = xmlXPathValuePop(p);
    }
  }
  free_eval_context(p);
  return res;
}

QUARNIX_API int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt) {
  if (comp == nullptr || ctxt == nullptr) return -1;
  xmlInitParser();
  xmlResetError(&ctxt->lastError);
  xmlXPathParserContext* p = new_eval_context(comp, ctxt);
  if (p == nullptr) {
    err_memory(ctxt);
    return -1;
  }
  int res = -1;
  if (comp->lastStep < 0) {
    xmlXPathErr(p, XPATH_STACK_ERROR);
  } else {
    int depth = ctxt->depth;
    sorted_forget(nullptr);
    res = eval_bool(p, comp->lastStep, false);
    ctxt->depth = depth;
    if (p->errorCode != 0) {
      res = -1;
    } else if (p->valueCount != 0) {
      xmlXPathErr(p, XPATH_STACK_ERROR);
      res = -1;
    }
  }
  free_eval_context(p);
  return res;
}

QUARNIX_API void xmlXPathEvalExpr(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr || ctxt->context == nullptr || ctxt->context->lastError.code != 0) return;
  if (ctxt->compiled == nullptr) return;
  compile_into(ctxt);
  if (ctxt->errorCode != 0) return;
  run_compiled(ctxt);
}

QUARNIX_API xmlXPathObjectPtr xmlXPathEval(const xmlChar* str, xmlXPathContextPtr ctx) {
  if (ctx == nullptr || str == nullptr) return nullptr;
  xmlInitParser();
  xmlResetError(&ctx->lastError);
  xmlXPathParserContext* p = xmlXPathNewParserContext(str, ctx);
  if (p == nullptr) return nullptr;
  xmlXPathEvalExpr(p);
  xmlXPathObject* res = nullptr;
  if (p->errorCode == 0) {
    if (p->valueCount != 1) {
      xmlXPathErr(p, XPATH_STACK_ERROR);
    } else {
      res = xmlXPathValuePop(p);
    }
  }
  xmlXPathFreeParserContext(p);
  return res;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar* str, xmlXPathContextPtr ctxt) {
  return xmlXPathEval(str, ctxt);
}

QUARNIX_API xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar* str,
                                               xmlXPathContextPtr ctx) {
  if (node == nullptr || str == nullptr || ctx == nullptr) return nullptr;
  if (xmlXPathSetContextNode(node, ctx) < 0) return nullptr;
  return xmlXPathEval(str, ctx);
}

QUARNIX_API int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctx) {
  if (node == nullptr || ctx == nullptr) return -1;
  xmlDoc* doc = node->type == XML_NAMESPACE_DECL ? nullptr : node->doc;
  if (node->type == XML_NAMESPACE_DECL) {
    xmlNode* e = ns_element(node);
    doc = e != nullptr ? e->doc : nullptr;
  }
  if (doc != ctx->doc) return -1;
  ctx->node = node;
  return 0;
}

QUARNIX_API int xmlXPathEvalPredicate(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res) {
  if (ctxt == nullptr || res == nullptr) return 0;
  return predicate_truth(ctxt, res);
}

QUARNIX_API int xmlXPathEvaluatePredicateResult(xmlXPathParserContextPtr ctxt,
                                                xmlXPathObjectPtr res) {
  if (ctxt == nullptr || res == nullptr) return 0;
  return predicate_truth(ctxt->context, res);
}

QUARNIX_API void xmlXPathRoot(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr || ctxt->context == nullptr) return;
  push_new(ctxt, new_nodeset(ctxt->context, reinterpret_cast<xmlNode*>(ctxt->context->doc)));
}

}  // extern "C"
