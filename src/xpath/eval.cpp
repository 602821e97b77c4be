// The XPath evaluator: walks the compiled step tree from its last step with
// a value stack, collects location steps axis by axis with node tests and
// predicates, and applies the [n], [last()] and boolean-only shortcuts.
// Recursion is bounded by the context's depth counter; work optionally by
// its operation limit.
#include <cmath>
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
    } else {
      xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(n));
    }
  }
  for (; i < count; ++i) xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(set->nodeArray[i]));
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
      return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, t.name) && ns_matches(n->ns, t);
    default:
      return false;
  }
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
  for (cur = cur->nextSibling; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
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

// The node collector of a COLLECT step; the context set is on the stack.
void collect(P* p, int k, bool boolean, int axis) {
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
  // A single position-free predicate is tested on each hit as it is
  // found: the same nodes pass, in the same order, without gathering every
  // candidate first. Not on axes whose traversal state a nested evaluation
  // could overwrite (namespace, preceding).
  int inline_expr = -1;
  if (preds >= 0 && !has_pos && step(p, preds).child1 < 0 && t.axis != AXIS_NAMESPACE &&
      t.axis != AXIS_PRECEDING && position_free(p, step(p, preds).child2))
    inline_expr = step(p, preds).child2;
  bool later_preds = preds >= 0 && inline_expr < 0;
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
  xmlNodeSet* seq = direct ? out : &scratch;
  // Whether the output is known to be in document order: forward axes
  // from context nodes in document order, each sequence after the last.
  bool forward = t.axis == AXIS_CHILD || t.axis == AXIS_DESCENDANT ||
                 t.axis == AXIS_DESCENDANT_OR_SELF || t.axis == AXIS_ATTRIBUTE ||
                 t.axis == AXIS_SELF || t.axis == AXIS_FOLLOWING_SIBLING ||
                 t.axis == AXIS_FOLLOWING;
  bool sorted = forward && (ctx_set->nodeCount == 1 || known_sorted(p, ctx_obj));
  bool ok = t.test != NODE_TEST_NONE && !(has_pos && pos <= 0);
  xmlDoc* old_doc = c->doc;
  int old_size = c->contextSize, old_pos = c->proximityPosition;
  for (int i = 0; ok && i < ctx_set->nodeCount && !failed(p); ++i) {
    xmlNode* ctx_node = ctx_set->nodeArray[i];
    c->node = ctx_node;
    int hits = 0, passed = 0;
    int start = out->nodeCount;
    bool stop_all = false;
    for (xmlNode* n = next(p, nullptr); n != nullptr; n = next(p, n)) {
      if (!charge(p, 1)) break;
      if (!node_hits(n, t)) continue;
      if (axis_range) {
        if (++hits < pos) continue;
      }
      if (inline_expr >= 0) {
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
      int res = (t.axis == AXIS_NAMESPACE && n->type == XML_NAMESPACE_DECL)
                    ? xmlXPathNodeSetAddNs(seq, ctx_node, reinterpret_cast<xmlNs*>(n))
                    : xmlXPathNodeSetAddUnique(seq, n);
      if (res < 0) {
        perr_memory(p);
        break;
      }
      if (axis_range) break;
      if (boolean && !later_preds) {
        stop_all = true;
        break;
      }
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
  if (failed(p)) {
    release(c, out_obj);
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
  // Scan the whole expression; a compiled expression is a tree, so each
  // step is met once and the scratch stack never exceeds the step count.
  int n = p->compiled->stepCount;
  auto* stack = static_cast<int*>(xmlMalloc(sizeof(int) * static_cast<size_t>(n)));
  if (stack == nullptr) return false;  // benign: the general path runs
  int sp = 0;
  bool ok = true;
  stack[sp++] = k;
  while (sp > 0 && ok) {
    const xmlXPathStep& s = step(p, stack[--sp]);
    if (is_core_call(s, {"position", "last"})) ok = false;
    if (s.op == XPATH_OP_VALUE) continue;
    if (s.child1 >= 0 && sp < n) stack[sp++] = s.child1;
    if (s.child2 >= 0 && sp < n) stack[sp++] = s.child2;
  }
  xmlFree(stack);
  return ok;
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

// Evaluates the input of COLLECT step k and runs the collector.
void eval_collect(P* p, int k, bool boolean) {
  const xmlXPathStep& s = step(p, k);
  int input = descendant_shortcut(p, s);
  if (input >= 0) {
    eval(p, input);
    if (!failed(p)) collect(p, k, boolean, AXIS_DESCENDANT);
    return;
  }
  eval(p, s.child1);
  if (!failed(p)) collect(p, k, boolean, s.intArg1);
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
    if (attr) {
      const xmlNs* ns = reinterpret_cast<const xmlAttr*>(n)->ns;
      if (!xmlStrEqual(n->name, name) || (ns != nullptr && ns->prefix != nullptr)) continue;
    } else if (n->type != XML_ELEMENT_NODE || n->ns != nullptr || !xmlStrEqual(n->name, name)) {
      continue;
    }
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

// An EQUAL or CMP step: 1 or 0, or -1 after an error. A literal right
// operand is compared in place rather than copied onto the stack.
int eval_comparison(P* p, const xmlXPathStep& s) {
  xmlXPathContext* c = p->context;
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
      eval_collect(p, k, false);
      break;
    case XPATH_OP_VALUE:
      push_new(p, copy_object(c, static_cast<xmlXPathObject*>(s.ptrArg1)));
      break;
    case XPATH_OP_VARIABLE:
      eval_variable(p, s);
      break;
    case XPATH_OP_FUNCTION:
      eval_function(p, s);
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
      if (!failed(p) && p->top != nullptr &&
          (p->top->kind == XPATH_VALUE_NODESET || p->top->kind == XPATH_VALUE_TREE) &&
          p->top->nodes != nullptr && p->top->nodes->nodeCount > 1 && !known_sorted(p, p->top)) {
        xmlXPathNodeSetSort(p->top->nodes);
        mark_sorted(p, p->top);
      }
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
      eval_collect(p, k, true);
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
