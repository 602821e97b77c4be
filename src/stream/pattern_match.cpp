// Matching a compiled pattern against a node of a tree: the reversed steps
// run upwards from the node, with backtracking points where a "//" step
// picked one ancestor among several candidates.
#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "runtime/vec.h"
#include "stream/pattern_internal.h"

namespace qx::pattern {
namespace {

// Where a "//" step found an ancestor: rerunning the step from that
// ancestor searches further up.
struct Point {
  int step;
  xmlNode* node;
};

bool is_document(const xmlNode* n) {
  return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// Namespace name of an element or attribute, null when it has none.
const xmlChar* ns_name(const xmlNs* ns) { return ns != nullptr ? ns->href : nullptr; }

// A node without namespace needs a step without one; a node in a
// namespace needs the same namespace name.
bool ns_test(const xmlChar* node_ns, const xmlChar* step_ns) {
  if (node_ns == nullptr) return step_ns == nullptr;
  return step_ns != nullptr && xmlStrEqual(node_ns, step_ns) != 0;
}

// The element test of kOpElem, kOpNs and kOpAll steps. An element step
// without name or namespace (".") accepts any element.
bool element_test(const xmlNode* n, const xmlPatternStep& s) {
  if (n->type != XML_ELEMENT_NODE) return false;
  switch (s.op) {
    case kOpAll:
      return true;
    case kOpNs:
      return ns_test(ns_name(n->ns), s.value);
    default:
      if (s.value == nullptr && s.value2 == nullptr) return true;
      if (s.value != nullptr && xmlStrEqual(n->name, s.value) == 0) return false;
      return ns_test(ns_name(n->ns), s.value2);
  }
}

bool attr_test(const xmlNode* n, const xmlPatternStep& s) {
  if (n->type != XML_ATTRIBUTE_NODE) return false;
  const auto* a = reinterpret_cast<const xmlAttr*>(n);
  if (s.value != nullptr && xmlStrEqual(a->name, s.value) == 0) return false;
  const xmlChar* ns = ns_name(a->ns);
  if (ns == nullptr) return s.value2 == nullptr;
  return s.value2 == nullptr || xmlStrEqual(ns, s.value2) != 0;
}

bool child_test(const xmlNode* n, const xmlPatternStep& s) {
  if (n->type != XML_ELEMENT_NODE && !is_document(n)) return false;
  if (s.value == nullptr) return false;
  for (const xmlNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, s.value) != 0) return true;
  }
  return false;
}

// Runs one alternative on node: 1 match, 0 no match, -1 unusable.
int match_one(const xmlPattern* comp, xmlNode* node) {
  const xmlPatternStep* steps = comp->steps;
  if (steps == nullptr) return -1;
  Vec<Point> points(kMaxItems, 4);
  int i = 0;
  xmlNode* cur = node;
  // Set when resuming from a backtracking point: the "//" step then
  // searches strictly above its previous find.
  bool resumed = false;
  for (;;) {
    const xmlPatternStep& s = steps[i];
    bool ok = false;
    switch (s.op) {
      case kOpEnd:
        return 1;
      case kOpRoot:
        if (cur->type == XML_NAMESPACE_DECL || cur->parent == nullptr) break;
        cur = cur->parent;
        ok = is_document(cur);
        ++i;
        break;
      case kOpElem:
      case kOpNs:
      case kOpAll:
        ok = element_test(cur, s);
        ++i;
        break;
      case kOpChild:
        ok = child_test(cur, s);
        ++i;
        break;
      case kOpAttr:
        ok = attr_test(cur, s);
        ++i;
        break;
      case kOpParent:
        if (is_document(cur) || cur->type == XML_NAMESPACE_DECL || cur->parent == nullptr) break;
        cur = cur->parent;
        ok = s.value == nullptr || element_test(cur, s);
        ++i;
        break;
      case kOpAncestor: {
        // Without a name of its own the step takes the test of the next
        // one (the step written before "//").
        const xmlPatternStep* test = &s;
        int next = i + 1;
        if (s.value == nullptr) {
          const xmlPatternStep& n = steps[i + 1];
          if (n.op == kOpRoot) return 1;
          if (n.op == kOpElem && n.value == nullptr) return -1;
          if (n.op != kOpElem && n.op != kOpAll && n.op != kOpNs) break;
          test = &n;
          next = i + 2;
        }
        if (is_document(cur) || cur->type == XML_NAMESPACE_DECL) break;
        // After "." ("x//." or "x//./y") the node itself may be the one
        // the step looks for: descendant-or-self.
        bool or_self = !resumed && i > 0 && steps[i - 1].op == kOpElem &&
                       steps[i - 1].value == nullptr && steps[i - 1].value2 == nullptr;
        xmlNode* a = or_self ? cur : cur->parent;
        while (a != nullptr && !element_test(a, *test)) a = a->parent;
        // Every "//" takes the nearest fitting ancestor first. When none is
        // left above, picking a farther one for an earlier "//" would only
        // shrink the range searched here: the alternative fails without
        // trying the remaining points, which keeps deep trees linear.
        if (a == nullptr) return 0;
        // A point that cannot be recorded only loses other candidates.
        (void)points.push(Point{i, a});
        cur = a;
        i = next;
        ok = true;
        break;
      }
      default:
        return -1;
    }
    resumed = false;
    if (ok) continue;
    if (points.empty()) return 0;
    Point p = points.back();
    points.pop_back();
    i = p.step;
    cur = p.node;
    resumed = true;
  }
}

}  // namespace
}  // namespace qx::pattern

using namespace qx::pattern;

extern "C" {

QUARNIX_API int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node) {
  if (comp == nullptr || node == nullptr) return -1;
  for (; comp != nullptr; comp = comp->next) {
    int r = match_one(comp, node);
    if (r != 0) return r;
  }
  return 0;
}

}  // extern "C"
