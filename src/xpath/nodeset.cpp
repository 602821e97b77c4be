// Node sets: growth, namespace-node copies, membership, document order
// (comparison, the element index and a stable merge sort) and the set
// algebra of the public interface.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

// Capacity of a set's first array; set_grow then grows it by half each time, so capacities run 10,
// 15, 23, 35 and so on up to kMaxNodeSetLength.
constexpr int kInitialSetCapacity = 10;

// A private namespace node: copies of href and prefix, bound to element.
xmlNode* ns_copy(const xmlNs* ns, xmlNode* element) {
  // The copy belongs to the set that stores it and is released through xmlXPathNodeSetFreeNs; each
  // failure path frees whatever was already duplicated, so a null return leaks nothing.
  auto* cp = static_cast<xmlNs*>(xmlMalloc(sizeof(xmlNs)));
  if (cp == nullptr) return nullptr;
  std::memset(cp, 0, sizeof(*cp));
  cp->type = XML_NAMESPACE_DECL;
  if (ns->href != nullptr) {
    cp->href = xmlStrdup(ns->href);
    if (cp->href == nullptr) {
      xmlFree(cp);
      return nullptr;
    }
  }
  if (ns->prefix != nullptr) {
    cp->prefix = xmlStrdup(ns->prefix);
    if (cp->prefix == nullptr) {
      xmlFree(const_cast<xmlChar*>(cp->href));
      xmlFree(cp);
      return nullptr;
    }
  }
  // The owning element is kept in the next field, reinterpreted, so the copy records which element
  // it hangs off; stored_form and same_node read it back from there.
  cp->next = reinterpret_cast<xmlNs*>(element);
  return reinterpret_cast<xmlNode*>(cp);
}

// What a set stores for node: namespace copies are duplicated, any other
// node (and a plain namespace record) is stored itself. Null on failure.
xmlNode* stored_form(xmlNode* node) {
  // Only namespace records whose next points to a non-namespace node, that is records bound to an
  // element, are duplicated; a record with null next, or one chained to another namespace record,
  // is stored as it is.
  if (node->type != XML_NAMESPACE_DECL) return node;
  const xmlNs* ns = reinterpret_cast<const xmlNs*>(node);
  if (ns->next == nullptr || ns->next->type == XML_NAMESPACE_DECL) return node;
  return ns_copy(ns, reinterpret_cast<xmlNode*>(ns->next));
}

// Same node for set membership: identity, or for namespace nodes the same
// element and prefix.
bool same_node(const xmlNode* a, const xmlNode* b) {
  // Two namespace nodes count as the same when they hang off one element and have equal prefixes,
  // even if they are distinct copies; a namespace record with null next matches only itself.
  if (a == b) return true;
  if (a->type != XML_NAMESPACE_DECL || b->type != XML_NAMESPACE_DECL) return false;
  const xmlNs* x = reinterpret_cast<const xmlNs*>(a);
  const xmlNs* y = reinterpret_cast<const xmlNs*>(b);
  return x->next == y->next && x->next != nullptr && xmlStrEqual(x->prefix, y->prefix);
}

// Reads the order number that xmlXPathOrderDocElems stores, as a negative value, in an element's
// content field; non-elements give 0, and callers trust the value only when it is negative.
long elem_index(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE) return 0;
  return static_cast<long>(reinterpret_cast<intptr_t>(n->content));
}

// Node, sub-position: 0 the node itself, 1 a namespace node, 2 an attribute.
const xmlNode* base_of(const xmlNode* n, int* sub) {
  // Attributes and namespace nodes are placed at their owner element, and the sub-position orders
  // them after it: the element (0), then its namespace nodes (1), then its attributes (2); a
  // detached one stands for itself.
  if (n->type == XML_ATTRIBUTE_NODE) {
    *sub = 2;
    return n->parent != nullptr ? n->parent : n;
  }
  if (n->type == XML_NAMESPACE_DECL) {
    *sub = 1;
    const xmlNode* e = ns_element(n);
    return e != nullptr ? e : n;
  }
  *sub = 0;
  return n;
}

// The parent used for ordering: a namespace node climbs to its element through ns_element rather
// than the parent field.
const xmlNode* parent_of(const xmlNode* n) {
  if (n->type == XML_NAMESPACE_DECL) return ns_element(n);
  return n->parent;
}

// Order of two distinct siblings: 1 when a comes first.
int sibling_order(const xmlNode* a, const xmlNode* b) {
  // Two numbered elements of one document compare by number alone; numbering counts down in
  // document order, so the larger (less negative) one comes first, e.g. -3 before -7.
  long ia = elem_index(a), ib = elem_index(b);
  if (ia < 0 && ib < 0 && a->doc == b->doc) return ia > ib ? 1 : -1;
  if (a->nextSibling == b) return 1;
  if (a->prevSibling == b) return -1;
  // Scan both directions at once so that near neighbours are found fast.
  const xmlNode* f = a->nextSibling;
  const xmlNode* r = a->prevSibling;
  while (f != nullptr || r != nullptr) {
    if (f != nullptr) {
      if (f == b) return 1;
      f = f->nextSibling;
    }
    if (r != nullptr) {
      if (r == b) return -1;
      r = r->prevSibling;
    }
  }
  // b was found among a's siblings in neither direction, so the two cannot be ordered.
  return -2;
}

// Returns 1 when a precedes b in document order, -1 when it follows, 0 for the same node and -2
// when either is null or the two share no root. Cheap tests run first (element numbers, adjacent
// siblings), then both ancestor chains are walked.
int cmp_impl(const xmlNode* a, const xmlNode* b) {
  if (a == nullptr || b == nullptr) return -2;
  if (a == b) return 0;
  long ia = elem_index(a), ib = elem_index(b);
  if (ia < 0 && ib < 0 && a->doc == b->doc) return ia > ib ? 1 : -1;
  int sa, sb;
  const xmlNode* x = base_of(a, &sa);
  const xmlNode* y = base_of(b, &sb);
  if (x == y) {
    // On one owner the lower sub-position comes first, e.g. an element (0) before one of its
    // attributes (2).
    if (sa != sb) return sa < sb ? 1 : -1;
    if (sa == 2) {
      // Two attributes of one element: a precedes b exactly when a is met walking back from b.
      for (const xmlNode* p = b->prevSibling; p != nullptr; p = p->prevSibling)
        if (p == a) return 1;
      return -1;
    }
    // Two namespace nodes of one element: order of their records.
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? 1 : -1;
  }
  if (sa == 0 && sb == 0) {
    if (x->nextSibling == y) return 1;
    if (x->prevSibling == y) return -1;
  }
  // Each chain is walked to its root while counting depth; meeting the other node on the way means
  // it is an ancestor, and an ancestor precedes its descendants.
  int da = 0, db = 0;
  const xmlNode* ra = x;
  for (const xmlNode* p = parent_of(x); p != nullptr; p = parent_of(p)) {
    if (p == y) return -1;  // y is an ancestor of x
    ++da;
    ra = p;
  }
  const xmlNode* rb = y;
  for (const xmlNode* p = parent_of(y); p != nullptr; p = parent_of(p)) {
    if (p == x) return 1;
    ++db;
    rb = p;
  }
  // Different roots mean separate trees, which have no order here.
  if (ra != rb) return -2;
  // The deeper node is lifted until both are at one depth, then both are lifted together until
  // they share a parent; those two siblings decide the order. Example: x at depth 4 and y at depth
  // 2 lift x twice first.
  while (da > db) {
    x = parent_of(x);
    --da;
  }
  while (db > da) {
    y = parent_of(y);
    --db;
  }
  while (parent_of(x) != parent_of(y)) {
    x = parent_of(x);
    y = parent_of(y);
    if (x == nullptr || y == nullptr) return -2;
  }
  return sibling_order(x, y);
}

// Stable merge sort: sorted runs of 32 by insertion, then bottom-up merges
// that skip pairs already in order (sorted input costs one pass). Nodes that
// cannot be compared keep their relative order.

void insertion_sort(xmlNode** a, int n) {
  // A binary search finds the first slot whose entry v precedes; entries that v does not precede,
  // including equal or incomparable ones, stay ahead of it. Example: [A, C] with v = B between
  // them: mid 1 gives cmp(B, C) = 1, so hi = 1; mid 0 gives cmp(B, A) = -1, so lo = 1 and B goes
  // to slot 1.
  for (int i = 1; i < n; ++i) {
    xmlNode* v = a[i];
    int lo = 0, hi = i;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (cmp_impl(v, a[mid]) == 1) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // lo == i means v already sits in place and nothing moves.
    if (lo < i) {
      std::memmove(a + lo + 1, a + lo, sizeof(xmlNode*) * static_cast<size_t>(i - lo));
      a[lo] = v;
    }
  }
}

void merge_sort(xmlNode** a, int n) {
  constexpr int kRun = 32;
  // The last run may be shorter; with n = 70 the runs are [0,32), [32,64) and [64,70).
  for (int i = 0; i < n; i += kRun) insertion_sort(a + i, n - i < kRun ? n - i : kRun);
  if (n <= kRun) return;
  auto* tmp = static_cast<xmlNode**>(xmlMalloc(sizeof(xmlNode*) * static_cast<size_t>(n)));
  if (tmp == nullptr) {
    // No room for the merge buffer: sort in place, slower but correct.
    insertion_sort(a, n);
    return;
  }
  // Each pass merges neighbouring runs of width into runs of twice that. With n = 70: width 32
  // merges [0,64) and leaves [64,70) alone, as no right half follows it; width 64 merges [0,64)
  // with [64,70); width 128 ends the loop.
  for (int width = kRun; width < n; width *= 2) {
    for (int lo = 0; lo + width < n; lo += 2 * width) {
      int mid = lo + width;
      int hi = mid + width < n ? mid + width : n;
      // When the left half's last node does not follow the right half's first, the halves are
      // already in order and the copy is skipped.
      if (cmp_impl(a[mid - 1], a[mid]) != -1) continue;  // already in order
      int i = lo, j = mid, k = 0;
      while (i < mid && j < hi) {
        // The right entry is taken only when the left one follows it, so ties and incomparable
        // pairs keep the left first and the sort stays stable.
        if (cmp_impl(a[i], a[j]) == -1) {
          tmp[k++] = a[j++];
        } else {
          tmp[k++] = a[i++];
        }
      }
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
      // k equals hi - lo here, so exactly the merged range is written back.
      std::memcpy(a + lo, tmp, sizeof(xmlNode*) * static_cast<size_t>(k));
    }
  }
  xmlFree(tmp);
}

// Grows before storing, so a failed grow leaves the set as it was; a failed namespace copy leaves
// only the extra capacity. No duplicate check is made here.
bool append(xmlNodeSet* set, xmlNode* node) {
  if (set->nodeCount >= set->nodeCapacity && !set_grow(set)) return false;
  xmlNode* stored = stored_form(node);
  if (stored == nullptr) return false;
  set->nodeArray[set->nodeCount++] = stored;
  return true;
}

xmlNodeSet* empty_set() { return xmlXPathNodeSetCreate(nullptr); }

// A new set with entries [from, to) of src.
xmlNodeSet* slice(xmlNodeSet* src, int from, int to) {
  xmlNodeSet* out = empty_set();
  if (out == nullptr) return nullptr;
  // Entries go through append, so namespace copies in src are duplicated and out owns its own; on
  // failure the partial set is freed and null returned.
  for (int i = from; i < to; ++i) {
    if (!append(out, src->nodeArray[i])) {
      xmlXPathFreeNodeSet(out);
      return nullptr;
    }
  }
  return out;
}

// Pointer identity only; returns the first matching index or -1.
int index_of(xmlNodeSet* set, xmlNode* node) {
  for (int i = 0; i < set->nodeCount; ++i)
    if (set->nodeArray[i] == node) return i;
  return -1;
}

}  // namespace

bool set_grow(xmlNodeSet* set) {
  int cap = set->nodeCapacity;
  // A set already at the limit cannot grow, so appending past kMaxNodeSetLength entries fails.
  if (cap >= kMaxNodeSetLength) return false;
  // Grows by half, rounded up: 10 becomes 15, 15 becomes 23.
  int want = cap == 0 ? kInitialSetCapacity : cap + (cap + 1) / 2;
  if (want > kMaxNodeSetLength) want = kMaxNodeSetLength;
  auto* mem = static_cast<xmlNode**>(
      xmlRealloc(set->nodeArray, sizeof(xmlNode*) * static_cast<size_t>(want)));
  if (mem == nullptr) return false;
  set->nodeArray = mem;
  set->nodeCapacity = want;
  return true;
}

// Entries from count on are released, freeing namespace copies, before the count drops; a count at
// or above nodeCount changes nothing.
void set_truncate(xmlNodeSet* set, int count) {
  for (int i = count; i < set->nodeCount; ++i)
    xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(set->nodeArray[i]));
  if (count < set->nodeCount) set->nodeCount = count;
}

void set_clear(xmlNodeSet* set) { set_truncate(set, 0); }

// Precondition: keep is a valid index. Every other entry is released and the kept one moves to
// slot 0, leaving a set of one.
void set_keep_only(xmlNodeSet* set, int keep) {
  xmlNode* kept = set->nodeArray[keep];
  for (int i = 0; i < set->nodeCount; ++i)
    if (i != keep) xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(set->nodeArray[i]));
  set->nodeArray[0] = kept;
  set->nodeCount = 1;
}

int cmp_nodes_ext(xmlNode* a, xmlNode* b) { return cmp_impl(a, b); }

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

// If the first append fails, the array, possibly grown already, is freed along with the record, so
// a null return leaks nothing.
QUARNIX_API xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val) {
  auto* set = static_cast<xmlNodeSet*>(xmlMalloc(sizeof(xmlNodeSet)));
  if (set == nullptr) return nullptr;
  std::memset(set, 0, sizeof(*set));
  if (val != nullptr && !append(set, val)) {
    xmlFree(set->nodeArray);
    xmlFree(set);
    return nullptr;
  }
  return set;
}

QUARNIX_API void xmlXPathFreeNodeSet(xmlNodeSetPtr set) {
  if (set == nullptr) return;
  // Clearing first frees the namespace copies the set owns before its array goes.
  set_clear(set);
  xmlFree(set->nodeArray);
  xmlFree(set);
}

QUARNIX_API void xmlXPathNodeSetFreeNs(xmlNsPtr ns) {
  // Records that is_ns_copy does not recognise are left untouched, which lets the clearing code
  // pass every entry of a set here.
  if (ns == nullptr || !is_ns_copy(reinterpret_cast<xmlNode*>(ns))) return;
  xmlFree(const_cast<xmlChar*>(ns->href));
  xmlFree(const_cast<xmlChar*>(ns->prefix));
  xmlFree(ns);
}

QUARNIX_API int xmlXPathNodeSetAdd(xmlNodeSetPtr set, xmlNodePtr val) {
  if (set == nullptr || val == nullptr) return -1;
  // Duplicates are found by pointer only; 0 is returned both when val is added and when it is
  // already there.
  for (int i = 0; i < set->nodeCount; ++i)
    if (set->nodeArray[i] == val) return 0;
  return append(set, val) ? 0 : -1;
}

QUARNIX_API int xmlXPathNodeSetAddUnique(xmlNodeSetPtr set, xmlNodePtr val) {
  if (set == nullptr || val == nullptr) return -1;
  // No duplicate check: the caller must know that val is not in the set yet.
  return append(set, val) ? 0 : -1;
}

QUARNIX_API int xmlXPathNodeSetAddNs(xmlNodeSetPtr set, xmlNodePtr node, xmlNsPtr ns) {
  if (set == nullptr || node == nullptr || ns == nullptr || node->type != XML_ELEMENT_NODE ||
      ns->type != XML_NAMESPACE_DECL)
    return -1;
  // A namespace node of the same element with an equal prefix already in the set counts as
  // present, and 0 is returned.
  for (int i = 0; i < set->nodeCount; ++i) {
    xmlNode* n = set->nodeArray[i];
    if (n != nullptr && n->type == XML_NAMESPACE_DECL && ns_element(n) == node &&
        xmlStrEqual(ns->prefix, reinterpret_cast<xmlNs*>(n)->prefix))
      return 0;
  }
  if (set->nodeCount >= set->nodeCapacity && !set_grow(set)) return -1;
  // ns is always copied and bound to node, whatever element its own record pointed to.
  xmlNode* cp = ns_copy(ns, node);
  if (cp == nullptr) return -1;
  set->nodeArray[set->nodeCount++] = cp;
  return 0;
}

QUARNIX_API xmlNodeSetPtr xmlXPathNodeSetMerge(xmlNodeSetPtr val1, xmlNodeSetPtr val2) {
  // A null val1 starts a new set, so the result is either a fresh set or val1 itself; on a failed
  // append val1 is freed, even when the caller passed it, and null is returned.
  if (val1 == nullptr) {
    val1 = empty_set();
    if (val1 == nullptr) return nullptr;
  }
  if (val2 == nullptr) return val1;
  // Only entries present before the merge are checked, so val1 gains no second copy of its own
  // nodes, while repeats inside val2 are all added; the cost is entries of val1 times entries of
  // val2.
  int before_count = val1->nodeCount;
  for (int i = 0; i < val2->nodeCount; ++i) {
    xmlNode* n = val2->nodeArray[i];
    bool dup = false;
    for (int j = 0; j < before_count; ++j) {
      if (same_node(val1->nodeArray[j], n)) {
        dup = true;
        break;
      }
    }
    if (dup) continue;
    if (!append(val1, n)) {
      xmlXPathFreeNodeSet(val1);
      return nullptr;
    }
  }
  return val1;
}

// Removes only the first entry whose pointer equals val.
QUARNIX_API void xmlXPathNodeSetDel(xmlNodeSetPtr set, xmlNodePtr val) {
  if (set == nullptr || val == nullptr) return;
  for (int i = 0; i < set->nodeCount; ++i) {
    if (set->nodeArray[i] == val) {
      xmlXPathNodeSetRemove(set, i);
      return;
    }
  }
}

QUARNIX_API void xmlXPathNodeSetRemove(xmlNodeSetPtr set, int val) {
  if (set == nullptr || val < 0 || val >= set->nodeCount) return;
  // The entry is freed if it is a namespace copy, then the tail shifts down so the remaining order
  // is kept.
  xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNs*>(set->nodeArray[val]));
  std::memmove(set->nodeArray + val, set->nodeArray + val + 1,
               sizeof(xmlNode*) * static_cast<size_t>(set->nodeCount - val - 1));
  --set->nodeCount;
}

// Uses same_node, so a namespace node matches another copy for the same element and prefix.
QUARNIX_API int xmlXPathNodeSetContains(xmlNodeSetPtr set, xmlNodePtr val) {
  if (set == nullptr || val == nullptr) return 0;
  for (int i = 0; i < set->nodeCount; ++i)
    if (same_node(set->nodeArray[i], val)) return 1;
  return 0;
}

QUARNIX_API void xmlXPathNodeSetSort(xmlNodeSetPtr set) {
  if (set == nullptr || set->nodeCount < 2) return;
  merge_sort(set->nodeArray, set->nodeCount);
}

QUARNIX_API int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2) {
  return cmp_impl(node1, node2);
}

// Numbers the document's elements in document order as -1, -2, -3 and so on, storing each number
// in the element's content field, and returns how many were numbered; cmp_impl and sibling_order
// then order two numbered elements without walking the tree. Example: root r with children a and b
// gives r = -1, a = -2, b = -3.
QUARNIX_API long xmlXPathOrderDocElems(xmlDocPtr doc) {
  if (doc == nullptr) return -1;
  long count = 0;
  xmlNode* cur = doc->firstChild;
  while (cur != nullptr) {
    if (cur->type == XML_ELEMENT_NODE) {
      ++count;
      cur->content = reinterpret_cast<xmlChar*>(static_cast<intptr_t>(-count));
      // Only elements are descended into; nothing under another kind of node is numbered.
      if (cur->firstChild != nullptr) {
        cur = cur->firstChild;
        continue;
      }
    }
    // With no next sibling the walk climbs until an ancestor has one; reaching the document node
    // ends it.
    while (cur != nullptr && cur->nextSibling == nullptr) {
      cur = cur->parent;
      if (cur == reinterpret_cast<xmlNode*>(doc)) cur = nullptr;
    }
    if (cur != nullptr) cur = cur->nextSibling;
  }
  return count;
}

// ---- Set algebra ----

QUARNIX_API xmlNodeSetPtr xmlXPathDifference(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  // With nothing to subtract, nodes1 itself is returned rather than a copy; otherwise a new set
  // holds the nodes of nodes1 not in nodes2, in their order, and a null nodes1 gives an empty set.
  if (nodes2 == nullptr || nodes2->nodeCount == 0) return nodes1;
  xmlNodeSet* out = empty_set();
  if (out == nullptr || nodes1 == nullptr) return out;
  for (int i = 0; i < nodes1->nodeCount; ++i) {
    xmlNode* n = nodes1->nodeArray[i];
    if (!xmlXPathNodeSetContains(nodes2, n) && !append(out, n)) {
      xmlXPathFreeNodeSet(out);
      return nullptr;
    }
  }
  return out;
}

QUARNIX_API xmlNodeSetPtr xmlXPathIntersection(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  xmlNodeSet* out = empty_set();
  // Always a new set, or null on failure; a null input leaves it empty.
  if (out == nullptr || nodes1 == nullptr || nodes2 == nullptr) return out;
  for (int i = 0; i < nodes1->nodeCount; ++i) {
    xmlNode* n = nodes1->nodeArray[i];
    if (xmlXPathNodeSetContains(nodes2, n) && !append(out, n)) {
      xmlXPathFreeNodeSet(out);
      return nullptr;
    }
  }
  return out;
}

QUARNIX_API xmlNodeSetPtr xmlXPathDistinctSorted(xmlNodeSetPtr nodes) {
  // A null or empty input is returned as it is.
  if (nodes == nullptr || nodes->nodeCount == 0) return nodes;
  xmlNodeSet* out = empty_set();
  xmlHashTable* seen = xmlHashCreate(nodes->nodeCount);
  if (out == nullptr || seen == nullptr) {
    xmlXPathFreeNodeSet(out);
    xmlHashFree(seen, nullptr);
    return nullptr;
  }
  for (int i = 0; i < nodes->nodeCount; ++i) {
    xmlNode* n = nodes->nodeArray[i];
    // Nodes are told apart by string value, not identity: the first node with each distinct string
    // is kept, in input order. Example: nodes with strings "a", "b", "a" keep the first two.
    xmlChar* s = node_string(n);
    if (s == nullptr) {
      xmlXPathFreeNodeSet(out);
      out = nullptr;
      break;
    }
    bool fresh = xmlHashLookup(seen, s) == nullptr;
    if (fresh && (xmlHashAddEntry(seen, s, n) < 0 || !append(out, n))) {
      xmlFree(s);
      xmlXPathFreeNodeSet(out);
      out = nullptr;
      break;
    }
    xmlFree(s);
  }
  xmlHashFree(seen, nullptr);
  return out;
}

QUARNIX_API xmlNodeSetPtr xmlXPathDistinct(xmlNodeSetPtr nodes) {
  if (nodes == nullptr || nodes->nodeCount == 0) return nodes;
  // Sorts the caller's set in place before removing repeats.
  xmlXPathNodeSetSort(nodes);
  return xmlXPathDistinctSorted(nodes);
}

QUARNIX_API int xmlXPathHasSameNodes(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  if (nodes1 == nullptr || nodes2 == nullptr) return 0;
  // 1 when any node of nodes1 is also in nodes2, as judged by same_node.
  for (int i = 0; i < nodes1->nodeCount; ++i)
    if (xmlXPathNodeSetContains(nodes2, nodes1->nodeArray[i])) return 1;
  return 0;
}

QUARNIX_API xmlNodeSetPtr xmlXPathNodeLeadingSorted(xmlNodeSetPtr nodes, xmlNodePtr node) {
  // A null node returns nodes itself; a null set, or a node not in the set, gives a new empty set;
  // otherwise a new set holds the entries before node. Example: [A, B, C] with node C gives [A,
  // B].
  if (node == nullptr) return nodes;
  if (nodes == nullptr) return empty_set();
  int at = index_of(nodes, node);
  if (at < 0) return empty_set();
  return slice(nodes, 0, at);
}

QUARNIX_API xmlNodeSetPtr xmlXPathNodeLeading(xmlNodeSetPtr nodes, xmlNodePtr node) {
  // Sorts the caller's set in place; xmlXPathNodeSetSort ignores a null set.
  xmlXPathNodeSetSort(nodes);
  return xmlXPathNodeLeadingSorted(nodes, node);
}

QUARNIX_API xmlNodeSetPtr xmlXPathLeadingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  if (nodes2 == nullptr || nodes2->nodeCount == 0) return nodes1;
  // Only the first node of nodes2 serves as the boundary.
  return xmlXPathNodeLeadingSorted(nodes1, nodes2->nodeArray[0]);
}

QUARNIX_API xmlNodeSetPtr xmlXPathLeading(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  if (nodes2 == nullptr || nodes2->nodeCount == 0) return nodes1;
  if (nodes1 == nullptr || nodes1->nodeCount == 0) return empty_set();
  // Both inputs are sorted in place so that the first entry of nodes2 is its earliest node.
  xmlXPathNodeSetSort(nodes1);
  xmlXPathNodeSetSort(nodes2);
  return xmlXPathNodeLeadingSorted(nodes1, nodes2->nodeArray[0]);
}

QUARNIX_API xmlNodeSetPtr xmlXPathNodeTrailingSorted(xmlNodeSetPtr nodes, xmlNodePtr node) {
  if (node == nullptr) return nodes;
  if (nodes == nullptr) return empty_set();
  int at = index_of(nodes, node);
  if (at < 0) return empty_set();
  // The entries after node are copied and then sorted; with [A, B, C] and node A the result is [B,
  // C]. A failed slice returns null, which xmlXPathNodeSetSort ignores.
  xmlNodeSet* out = slice(nodes, at + 1, nodes->nodeCount);
  xmlXPathNodeSetSort(out);
  return out;
}

QUARNIX_API xmlNodeSetPtr xmlXPathNodeTrailing(xmlNodeSetPtr nodes, xmlNodePtr node) {
  xmlXPathNodeSetSort(nodes);
  return xmlXPathNodeTrailingSorted(nodes, node);
}

QUARNIX_API xmlNodeSetPtr xmlXPathTrailingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  if (nodes2 == nullptr || nodes2->nodeCount == 0) return nodes1;
  return xmlXPathNodeTrailingSorted(nodes1, nodes2->nodeArray[0]);
}

QUARNIX_API xmlNodeSetPtr xmlXPathTrailing(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2) {
  if (nodes2 == nullptr || nodes2->nodeCount == 0) return nodes1;
  if (nodes1 == nullptr || nodes1->nodeCount == 0) return empty_set();
  xmlXPathNodeSetSort(nodes1);
  xmlXPathNodeSetSort(nodes2);
  return xmlXPathNodeTrailingSorted(nodes1, nodes2->nodeArray[0]);
}

}  // extern "C"
