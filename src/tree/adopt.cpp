// Namespace-preserving moves of subtrees: detaching, adopting into another
// document, cloning into another document and repairing references after a
// move by hand. Each walk keeps a map from the namespace records found in
// the tree to the records to use instead; walks are iterative.
#include <cstdio>
#include <cstring>

#include "quarnix/dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree_adopt.h"
#include "quarnix/tree_content.h"
#include "runtime/vec.h"
#include "tree/content.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Special depths of map items that do not come from the walked subtree.
constexpr int kDepthParent = -1;  // declared on an ancestor outside the subtree
constexpr int kDepthDoc = -3;     // stored in the document's oldNs
constexpr int kDepthCustom = -4;  // supplied by the context's callback

// Mapping lists grow by half up to this many pairs.
constexpr size_t kMaxPairs = 1000000000;

struct MapItem {
  MapItem* next;
  MapItem* prev;
  xmlNs* old_ns;     // record found in the tree
  xmlNs* new_ns;     // record to use instead
  int shadow_depth;  // -1 while in force, else depth of the hiding declaration
  int depth;         // element depth of the declaration, or a special depth
};

struct NsMap {
  MapItem* first;
  MapItem* last;
  MapItem* pool;  // spare items, singly linked through next
};

struct NsPair {
  xmlNs* old_ns;
  xmlNs* new_ns;
};

bool same_prefix(const xmlChar* a, const xmlChar* b) { return a == b || xmlStrEqual(a, b); }
bool same_href(const xmlChar* a, const xmlChar* b) { return a == b || xmlStrEqual(a, b); }
bool is_xml_prefix(const xmlChar* prefix) { return xmlStrEqual(prefix, X("xml")) != 0; }

void map_free(NsMap* map) {
  if (map == nullptr) return;
  for (MapItem* it = map->pool; it != nullptr;) {
    MapItem* next = it->next;
    xmlFree(it);
    it = next;
  }
  for (MapItem* it = map->first; it != nullptr;) {
    MapItem* next = it->next;
    xmlFree(it);
    it = next;
  }
  xmlFree(map);
}

// Moves every listed item to the pool.
void map_empty(NsMap* map) {
  if (map == nullptr || map->first == nullptr) return;
  map->last->next = map->pool;
  map->pool = map->first;
  map->first = map->last = nullptr;
}

// Appends (or, with front, prepends) an item, creating the map on first
// use. Null on allocation failure.
MapItem* map_add(NsMap** pmap, bool front, xmlNs* old_ns, xmlNs* new_ns, int depth) {
  NsMap* map = *pmap;
  if (map == nullptr) {
    map = static_cast<NsMap*>(xmlMalloc(sizeof(NsMap)));
    if (map == nullptr) return nullptr;
    memset(map, 0, sizeof(*map));
    *pmap = map;
  }
  MapItem* it = map->pool;
  if (it != nullptr) {
    map->pool = it->next;
  } else {
    it = static_cast<MapItem*>(xmlMalloc(sizeof(MapItem)));
    if (it == nullptr) return nullptr;
  }
  memset(it, 0, sizeof(*it));
  it->old_ns = old_ns;
  it->new_ns = new_ns;
  it->shadow_depth = -1;
  it->depth = depth;
  if (map->first == nullptr) {
    map->first = map->last = it;
  } else if (front) {
    it->next = map->first;
    map->first->prev = it;
    map->first = it;
  } else {
    it->prev = map->last;
    map->last->next = it;
    map->last = it;
  }
  return it;
}

// Leaving the element at depth: its items and deeper ones go back to the
// pool, and what they hid is in force again.
void map_leave(NsMap* map, int depth) {
  if (map == nullptr) return;
  for (MapItem* it = map->first; it != nullptr;) {
    MapItem* next = it->next;
    if (it->depth >= depth) {
      if (it->prev != nullptr)
        it->prev->next = it->next;
      else
        map->first = it->next;
      if (it->next != nullptr)
        it->next->prev = it->prev;
      else
        map->last = it->prev;
      it->next = map->pool;
      map->pool = it;
    } else if (it->shadow_depth >= depth) {
      it->shadow_depth = -1;
    }
    it = next;
  }
}

// Marks the first item in force below depth with this prefix as hidden.
void map_shadow(NsMap* map, const xmlChar* prefix, int depth, bool all) {
  if (map == nullptr) return;
  for (MapItem* it = map->first; it != nullptr; it = it->next) {
    if (it->shadow_depth == -1 && it->depth < depth && same_prefix(it->new_ns->prefix, prefix)) {
      it->shadow_depth = depth;
      if (!all) return;
    }
  }
}

// The declarations in scope at node (up to the document), at the front of
// the map with the parent depth; a prefix met again further up is hidden.
int gather_in_scope(NsMap** map, xmlNode* node) {
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return -1;
  for (xmlNode* cur = node; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      bool shadowed = false;
      if (*map != nullptr) {
        for (MapItem* it = (*map)->first; it != nullptr; it = it->next) {
          if (it->depth == kDepthParent && same_prefix(it->new_ns->prefix, ns->prefix)) {
            shadowed = true;
            break;
          }
        }
      }
      MapItem* it = map_add(map, true, nullptr, ns, kDepthParent);
      if (it == nullptr) return -1;
      if (shadowed) it->shadow_depth = 0;
    }
  }
  return 0;
}

// A record for (href, prefix) in doc's oldNs, added at the end when none
// matches. Null on allocation failure.
xmlNs* store_ns(xmlDoc* doc, const xmlChar* href, const xmlChar* prefix) {
  xmlNs* ns = qx::xmlTreeEnsureXMLDecl(doc);
  if (ns == nullptr) return nullptr;
  for (;; ns = ns->next) {
    if (same_prefix(ns->prefix, prefix) && same_href(ns->href, href)) return ns;
    if (ns->next == nullptr) break;
  }
  xmlNs* made = xmlNewNs(nullptr, href, prefix);
  if (made != nullptr) ns->next = made;
  return made;
}

// Whether an ancestor of elem (up to an entity declaration or the
// document) declares prefix with a namespace name.
bool ancestor_declares(const xmlNode* elem, const xmlChar* prefix) {
  for (const xmlNode* cur = elem->parent; cur != nullptr; cur = cur->parent) {
    if (cur->type == XML_ENTITY_DECL || cur->type == XML_DOCUMENT_NODE ||
        cur->type == XML_HTML_DOCUMENT_NODE)
      break;
    if (cur->type != XML_ELEMENT_NODE) continue;
    for (const xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next)
      if (ns->href != nullptr && same_prefix(ns->prefix, prefix)) return true;
  }
  return false;
}

// Declares href on elem under prefix or, while that is taken, under
// "prefix_1", "prefix_2", ... ("ns_N" without prefix). need_prefix skips
// the unprefixed first candidate (attributes cannot use it). Null when no
// candidate up to 1000 is free or memory runs out.
xmlNs* declare_forced(xmlNode* elem, const xmlChar* href, const xmlChar* prefix, bool check_shadow,
                      bool need_prefix) {
  if (elem == nullptr || elem->type != XML_ELEMENT_NODE) return nullptr;
  char buf[64];
  const xmlChar* cand = prefix;
  for (int counter = 0; counter <= 1000; ++counter) {
    if (counter > 0) {
      if (prefix != nullptr)
        snprintf(buf, sizeof buf, "%.30s_%d", reinterpret_cast<const char*>(prefix), counter);
      else
        snprintf(buf, sizeof buf, "ns_%d", counter);
      cand = X(buf);
    }
    if (cand == nullptr && need_prefix) continue;
    bool taken = false;
    for (xmlNs* ns = elem->nsDefs; ns != nullptr && !taken; ns = ns->next)
      taken = same_prefix(ns->prefix, cand);
    if (!taken && check_shadow && !is_xml_prefix(cand)) taken = ancestor_declares(elem, cand);
    if (!taken) return xmlNewNs(elem, href, cand);
  }
  return nullptr;
}

// The record to use for ns at depth: a mapped one with the same namespace
// name, else a new declaration on elem (or, without elem, one stored in
// doc). 0 with *out set, or -1 on failure.
int acquire_ns(xmlDoc* doc, xmlNode* elem, xmlNs* ns, xmlNs** out, NsMap** map, int depth,
               bool for_attr) {
  *out = nullptr;
  if (ns == nullptr) return -1;
  if (is_xml_prefix(ns->prefix)) {
    *out = qx::xmlTreeEnsureXMLDecl(doc);
    return *out != nullptr ? 0 : -1;
  }
  if (*map != nullptr) {
    for (MapItem* it = (*map)->first; it != nullptr; it = it->next) {
      if (it->shadow_depth != -1 || it->depth < kDepthParent) continue;
      xmlNs* cand = it->new_ns;
      if (cand->href == nullptr || cand->href[0] == 0 || !same_href(cand->href, ns->href)) continue;
      if (for_attr && cand->prefix == nullptr) continue;
      it->old_ns = ns;
      *out = cand;
      return 0;
    }
  }
  if (elem == nullptr) {
    xmlNs* stored = store_ns(doc, ns->href, ns->prefix);
    if (stored == nullptr || map_add(map, false, ns, stored, kDepthDoc) == nullptr) return -1;
    *out = stored;
    return 0;
  }
  xmlNs* made = declare_forced(elem, ns->href, ns->prefix, false, for_attr);
  if (made == nullptr) return -1;
  map_shadow(*map, made->prefix, depth, false);
  if (map_add(map, false, ns, made, depth) == nullptr) return -1;
  *out = made;
  return 0;
}

// The mapped replacement of ns among the items in force, or null.
xmlNs* map_lookup(NsMap* map, const xmlNs* ns) {
  if (map == nullptr) return nullptr;
  for (MapItem* it = map->first; it != nullptr; it = it->next)
    if (it->shadow_depth == -1 && it->old_ns == ns) return it->new_ns;
  return nullptr;
}

xmlNs* pair_lookup(const qx::Vec<NsPair>& pairs, const xmlNs* ns) {
  for (const NsPair& p : pairs)
    if (p.old_ns == ns) return p.new_ns;
  return nullptr;
}

enum class Step { kDescend, kSkip, kStop };

// Whether the walk can go into node's children: not into entity references
// (their child is a shared declaration), and only through parent links
// that point back.
bool walkable_children(const xmlNode* node) {
  return node->type != XML_ENTITY_REF_NODE && node->firstChild != nullptr &&
         node->firstChild->parent == node;
}

// Pre-order walk of the subtree at root in document order, not entering
// entity references. enter(node) says whether to go into the children;
// leave(node, descended) follows once the node's subtree is done.
template <typename Enter, typename Leave>
void walk_tree(xmlNode* root, Enter enter, Leave leave) {
  xmlNode* cur = root;
  for (;;) {
    Step step = enter(cur);
    if (step == Step::kStop) return;
    if (step == Step::kDescend && walkable_children(cur)) {
      cur = cur->firstChild;
      continue;
    }
    bool descended = false;
    for (;;) {
      leave(cur, descended);
      if (cur == root) return;
      if (cur->nextSibling != nullptr) {
        cur = cur->nextSibling;
        break;
      }
      cur = cur->parent;
      descended = true;
    }
  }
}

// The map of a call: the context's (emptied into its pool afterwards) or
// a private one (freed).
class CallMap {
 public:
  explicit CallMap(xmlDOMWrapCtxt* ctxt) : ctxt_(ctxt) {
    if (ctxt != nullptr) map_ = static_cast<NsMap*>(ctxt->namespaceMap);
  }
  ~CallMap() {
    if (ctxt_ != nullptr) {
      map_empty(map_);
      ctxt_->namespaceMap = map_;
    } else {
      map_free(map_);
    }
  }
  CallMap(const CallMap&) = delete;
  CallMap& operator=(const CallMap&) = delete;
  NsMap** get() { return &map_; }
  NsMap* operator*() { return map_; }

 private:
  xmlDOMWrapCtxt* ctxt_;
  NsMap* map_ = nullptr;
};

xmlDOMWrapAcquireNsFunction callback_of(const xmlDOMWrapCtxt* ctxt) {
  return ctxt != nullptr ? ctxt->getNsForNodeFunc : nullptr;
}

// Maps the namespace reference of an element or attribute for a node
// moved or copied into dest: a mapped record, the callback's answer, or
// one acquired (declared on elem when given, else stored in dest).
// Returns the record, or null on failure.
xmlNs* map_reference(xmlDOMWrapCtxt* ctxt, xmlDoc* dest, xmlNode* node, xmlNs* ns, xmlNode* elem,
                     NsMap** map, int depth, bool for_attr) {
  xmlNs* found = map_lookup(*map, ns);
  if (found != nullptr) return found;
  if (xmlDOMWrapAcquireNsFunction cb = callback_of(ctxt)) {
    found = cb(ctxt, node, ns->href, ns->prefix);
    if (found == nullptr || map_add(map, false, ns, found, kDepthCustom) == nullptr) return nullptr;
    return found;
  }
  if (acquire_ns(dest, elem, ns, &found, map, depth, for_attr) < 0) return nullptr;
  return found;
}

// Enters the declarations of elem (or of its source, for clones) into the
// map at depth, hiding outer ones with the same prefix.
bool enter_declarations(NsMap** map, xmlNs* old_defs, xmlNs* new_defs, int depth) {
  for (; old_defs != nullptr && new_defs != nullptr;
       old_defs = old_defs->next, new_defs = new_defs->next) {
    map_shadow(*map, new_defs->prefix, depth, true);
    if (map_add(map, false, old_defs, new_defs, depth) == nullptr) return false;
  }
  return true;
}

bool is_document(const xmlNode* node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// Moves element node and its subtree into dest, mapping every namespace
// reference. 0 or -1; the walk always completes.
int adopt_branch(xmlDOMWrapCtxt* ctxt, xmlNode* node, xmlDoc* dest, xmlNode* dest_parent) {
  int ret = xmlSetTreeDoc(node, dest) < 0 ? -1 : 0;
  CallMap map(ctxt);
  bool scope_done = false;
  int depth = -1;
  auto need_scope = [&]() {
    if (scope_done) return;
    scope_done = true;
    if (dest_parent != nullptr && gather_in_scope(map.get(), dest_parent) < 0) ret = -1;
  };
  auto map_ref = [&](xmlNode* owner, xmlNs** ref, xmlNode* elem, bool for_attr) {
    if (*ref == nullptr) return;
    need_scope();
    xmlNs* ns = map_reference(ctxt, dest, owner, *ref, dest_parent != nullptr ? elem : nullptr,
                              map.get(), depth, for_attr);
    if (ns == nullptr)
      ret = -1;
    else
      *ref = ns;
  };
  walk_tree(
      node,
      [&](xmlNode* cur) {
        switch (cur->type) {
          case XML_ELEMENT_NODE:
            ++depth;
            cur->psvi = nullptr;
            cur->line = 0;
            cur->extra = 0;
            if (cur->nsDefs != nullptr && callback_of(ctxt) == nullptr) {
              need_scope();
              if (!enter_declarations(map.get(), cur->nsDefs, cur->nsDefs, depth)) ret = -1;
            }
            map_ref(cur, &cur->ns, cur, false);
            for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling)
              map_ref(reinterpret_cast<xmlNode*>(a), &a->ns, cur, true);
            return Step::kDescend;
          case XML_TEXT_NODE:
          case XML_CDATA_SECTION_NODE:
          case XML_ENTITY_REF_NODE:
          case XML_PI_NODE:
          case XML_COMMENT_NODE:
            return Step::kSkip;
          default:
            ret = -1;
            return Step::kSkip;
        }
      },
      [&](xmlNode* cur, bool) {
        if (cur->type != XML_ELEMENT_NODE) return;
        map_leave(*map, depth);
        --depth;
      });
  return ret;
}

// The declaration with a prefix for href in scope at elem, nearest first,
// not hidden by a nearer declaration of its prefix; null if none.
xmlNs* search_prefixed_in_scope(xmlNode* elem, const xmlChar* href) {
  for (xmlNode* cur = elem; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      if (ns->prefix == nullptr || ns->href == nullptr || !same_href(ns->href, href)) continue;
      bool hidden = false;
      for (xmlNode* near = elem; near != cur && !hidden; near = near->parent)
        for (xmlNs* d = near->nsDefs; d != nullptr && !hidden; d = d->next)
          hidden = same_prefix(d->prefix, ns->prefix);
      if (!hidden) return ns;
    }
  }
  return nullptr;
}

int adopt_attr(xmlAttr* attr, xmlDoc* dest, xmlNode* dest_parent) {
  int ret = xmlSetTreeDoc(reinterpret_cast<xmlNode*>(attr), dest) < 0 ? -1 : 0;
  xmlNs* ns = attr->ns;
  if (ns == nullptr) return ret;
  if (is_xml_prefix(ns->prefix)) {
    xmlNs* xml = qx::xmlTreeEnsureXMLDecl(dest);
    if (xml == nullptr) return -1;
    attr->ns = xml;
    return ret;
  }
  if (ns->href == nullptr) return -1;
  xmlNs* found = nullptr;
  if (dest_parent != nullptr) {
    if (xmlStrEqual(ns->href, qx::xml_namespace())) {
      found = qx::xmlTreeEnsureXMLDecl(dest);
    } else {
      found = search_prefixed_in_scope(dest_parent, ns->href);
      if (found == nullptr) found = declare_forced(dest_parent, ns->href, ns->prefix, true, true);
    }
  } else {
    found = store_ns(dest, ns->href, ns->prefix);
  }
  if (found == nullptr) return -1;
  attr->ns = found;
  return ret;
}

// Appends child to parent's children without merging text.
void append_child(xmlNode* parent, xmlNode* child) {
  child->parent = parent;
  if (parent->lastChild != nullptr) {
    parent->lastChild->nextSibling = child;
    child->prevSibling = parent->lastChild;
  } else {
    parent->firstChild = child;
  }
  parent->lastChild = child;
}

// A copy of one node (not its children) for dest: null for kinds that
// cannot be cloned or on allocation failure.
xmlNode* clone_one(const xmlNode* src, xmlDoc* dest) {
  xmlNode* copy = nullptr;
  switch (src->type) {
    case XML_ELEMENT_NODE:
      copy = xmlNewDocNode(dest, nullptr, src->name, nullptr);
      break;
    case XML_TEXT_NODE:
      copy = xmlNewDocText(dest, src->content);
      if (copy != nullptr && src->name == xmlStringTextNoenc) copy->name = xmlStringTextNoenc;
      break;
    case XML_CDATA_SECTION_NODE:
      copy = xmlNewCDataBlock(dest, src->content != nullptr ? src->content : X(""),
                              xmlStrlen(src->content));
      break;
    case XML_ENTITY_REF_NODE:
      copy = xmlNewReference(dest, src->name);
      break;
    case XML_PI_NODE:
      copy = xmlNewDocPI(dest, src->name, src->content);
      break;
    case XML_COMMENT_NODE:
      copy = xmlNewDocComment(dest, src->content != nullptr ? src->content : X(""));
      break;
    default:
      break;
  }
  return copy;
}

// Copies the attributes of src onto the element copy, with their values;
// namespaces are mapped by the caller. False on allocation failure.
bool clone_attrs(const xmlNode* src, xmlNode* copy, xmlDoc* dest) {
  xmlAttr* last = nullptr;
  for (const xmlAttr* a = src->properties; a != nullptr; a = a->nextSibling) {
    xmlAttr* c = xmlNewDocProp(dest, a->name, nullptr);
    if (c == nullptr) return false;
    c->parent = copy;
    if (last == nullptr)
      copy->properties = c;
    else {
      last->nextSibling = c;
      c->prevSibling = last;
    }
    last = c;
    if (a->firstChild != nullptr) {
      xmlNode* value = xmlDocCopyNodeList(dest, a->firstChild);
      if (value == nullptr) return false;
      c->firstChild = value;
      for (xmlNode* v = value; v != nullptr; v = v->nextSibling) {
        v->parent = reinterpret_cast<xmlNode*>(c);
        c->lastChild = v;
      }
    }
  }
  return true;
}

// Registers the copied attributes of copy that are IDs in dest under the
// source values. False on allocation failure.
bool clone_ids(const xmlNode* src, xmlNode* copy, xmlDoc* dest) {
  const xmlAttr* a = src->properties;
  for (xmlAttr* c = copy->properties; c != nullptr && a != nullptr;
       c = c->nextSibling, a = a->nextSibling) {
    int is_id = xmlIsID(dest, copy, c);
    if (is_id < 0) return false;
    if (is_id == 0) continue;
    xmlChar* value = xmlNodeListGetString(a->doc, a->firstChild, 1);
    if (value == nullptr && a->firstChild != nullptr) return false;
    int added = xmlAddIDSafe(c, value != nullptr ? value : X(""));
    xmlFree(value);
    if (added < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

QUARNIX_API xmlDOMWrapCtxtPtr xmlDOMWrapNewCtxt(void) {
  xmlDOMWrapCtxt* ctxt = static_cast<xmlDOMWrapCtxt*>(xmlMalloc(sizeof(xmlDOMWrapCtxt)));
  if (ctxt != nullptr) memset(ctxt, 0, sizeof(*ctxt));
  return ctxt;
}

QUARNIX_API void xmlDOMWrapFreeCtxt(xmlDOMWrapCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  map_free(static_cast<NsMap*>(ctxt->namespaceMap));
  xmlFree(ctxt);
}

QUARNIX_API int xmlDOMWrapRemoveNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node, int) {
  if (node == nullptr || doc == nullptr || node->doc != doc) return -1;
  if (node->parent == nullptr) return 0;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      xmlUnlinkNode(node);
      return 0;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      break;
    default:
      return 1;
  }
  xmlUnlinkNode(node);
  int ret = 0;
  qx::Vec<NsPair> pairs{kMaxPairs, 3};
  // References to declarations inside the subtree stay; the others get a
  // record of the document (or the callback's).
  auto map_ref = [&](xmlNode* owner, xmlNs** ref) {
    if (*ref == nullptr) return;
    xmlNs* found = pair_lookup(pairs, *ref);
    if (found == nullptr) {
      if (xmlDOMWrapAcquireNsFunction cb = callback_of(ctxt))
        found = cb(ctxt, owner, (*ref)->href, (*ref)->prefix);
      else
        found = store_ns(doc, (*ref)->href, (*ref)->prefix);
      if (found == nullptr || !pairs.push(NsPair{*ref, found})) ret = -1;
    }
    if (found != nullptr) *ref = found;
  };
  walk_tree(
      node,
      [&](xmlNode* cur) {
        if (cur->type == XML_ATTRIBUTE_NODE) {
          map_ref(cur, &cur->ns);
          return Step::kSkip;
        }
        if (cur->type != XML_ELEMENT_NODE) return Step::kSkip;
        for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next)
          if (!pairs.push(NsPair{ns, ns})) ret = -1;
        map_ref(cur, &cur->ns);
        for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling)
          map_ref(reinterpret_cast<xmlNode*>(a), &a->ns);
        return Step::kDescend;
      },
      [](xmlNode*, bool) {});
  return ret;
}

QUARNIX_API int xmlDOMWrapReconcileNamespaces(xmlDOMWrapCtxtPtr, xmlNodePtr elem, int options) {
  if (elem == nullptr || elem->type != XML_ELEMENT_NODE || elem->doc == nullptr) return -1;
  xmlDoc* doc = elem->doc;
  bool remove_redundant = (options & XML_DOM_RECONNS_REMOVEREDUND) != 0;
  NsMap* map = nullptr;
  qx::Vec<NsPair> removed{kMaxPairs, 3};
  xmlNs* removed_chain = nullptr;  // dropped declarations, freed at the end
  int ret = 0;
  int depth = -1;
  bool scope_done = false;
  auto need_scope = [&]() {
    if (scope_done) return;
    scope_done = true;
    xmlNode* parent = elem->parent;
    if (parent != nullptr && !is_document(parent) && gather_in_scope(&map, parent) < 0) ret = -1;
  };
  auto fix_ref = [&](xmlNs** ref, xmlNode* cur_elem, bool for_attr) {
    if (*ref == nullptr) return;
    need_scope();
    if (!for_attr) {
      for (xmlNs* own = cur_elem->nsDefs; own != nullptr; own = own->next)
        if (own == *ref) return;
    }
    xmlNs* found = pair_lookup(removed, *ref);
    if (found == nullptr) found = map_lookup(map, *ref);
    if (found == nullptr && acquire_ns(doc, cur_elem, *ref, &found, &map, depth, for_attr) < 0) {
      ret = -1;
      return;
    }
    *ref = found;
  };
  walk_tree(
      elem,
      [&](xmlNode* cur) {
        if (cur->type != XML_ELEMENT_NODE) return Step::kSkip;
        ++depth;
        xmlNs* prev = nullptr;
        for (xmlNs* ns = cur->nsDefs; ns != nullptr;) {
          xmlNs* next = ns->next;
          need_scope();
          xmlNs* kept = nullptr;
          if (remove_redundant && map != nullptr) {
            for (MapItem* it = map->first; it != nullptr; it = it->next) {
              if (it->shadow_depth == -1 && it->depth >= kDepthParent &&
                  same_prefix(it->new_ns->prefix, ns->prefix) &&
                  same_href(it->new_ns->href, ns->href)) {
                kept = it->new_ns;
                break;
              }
            }
          }
          if (kept != nullptr && removed.push(NsPair{ns, kept})) {
            if (prev != nullptr)
              prev->next = next;
            else
              cur->nsDefs = next;
            ns->next = removed_chain;
            removed_chain = ns;
          } else {
            map_shadow(map, ns->prefix, depth, true);
            if (map_add(&map, false, ns, ns, depth) == nullptr) ret = -1;
            prev = ns;
          }
          ns = next;
        }
        fix_ref(&cur->ns, cur, false);
        for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling)
          fix_ref(&a->ns, cur, true);
        return Step::kDescend;
      },
      [&](xmlNode* cur, bool) {
        if (cur->type != XML_ELEMENT_NODE) return;
        map_leave(map, depth);
        --depth;
      });
  xmlFreeNsList(removed_chain);
  map_free(map);
  return ret;
}

QUARNIX_API int xmlDOMWrapAdoptNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                                    xmlDocPtr destDoc, xmlNodePtr destParent, int) {
  if (node == nullptr || destDoc == nullptr || node->type == XML_NAMESPACE_DECL) return -1;
  if (destParent != nullptr && destParent->doc != destDoc) return -1;
  if (sourceDoc != nullptr && sourceDoc != node->doc) return -1;
  if (node->doc == destDoc) return -1;
  // A node whose links disagree with its document cannot be trusted to
  // belong where it claims; one above destParent would become its own
  // ancestor.
  if (node->parent != nullptr && node->parent->doc != node->doc) return -1;
  for (xmlNode* up = destParent; up != nullptr; up = up->parent)
    if (up == node) return -1;
  switch (node->type) {
    case XML_DOCUMENT_FRAG_NODE:
      return 2;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      break;
    default:
      return 1;
  }
  if (node->parent != nullptr && node->parent != destParent) xmlUnlinkNode(node);
  if (node->type == XML_ELEMENT_NODE) return adopt_branch(ctxt, node, destDoc, destParent);
  if (node->type == XML_ATTRIBUTE_NODE) {
    if (destParent != nullptr && destParent->type == XML_NAMESPACE_DECL) return -1;
    return adopt_attr(reinterpret_cast<xmlAttr*>(node), destDoc, destParent);
  }
  return xmlSetTreeDoc(node, destDoc) < 0 ? -1 : 0;
}

QUARNIX_API int xmlDOMWrapCloneNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                                    xmlNodePtr* clonedNode, xmlDocPtr destDoc,
                                    xmlNodePtr destParent, int deep, int) {
  if (node == nullptr || clonedNode == nullptr || destDoc == nullptr) return -1;
  *clonedNode = nullptr;
  if (destParent != nullptr && destParent->doc != destDoc) return -1;
  if (node->type != XML_ELEMENT_NODE) return 1;
  if (node->doc == nullptr || (sourceDoc != nullptr && sourceDoc != node->doc)) return -1;
  xmlDoc* src_doc = node->doc;
  CallMap map(ctxt);
  int ret = 0;
  int depth = -1;
  bool scope_done = false;
  xmlNode* parent_copy = nullptr;  // copy that receives the next copied child
  xmlNode* root_copy = nullptr;
  auto map_ref = [&](xmlNode* owner, xmlNs* src_ns, xmlNs** ref, xmlNode* elem_copy,
                     bool for_attr) -> bool {
    *ref = nullptr;
    if (src_ns == nullptr) return true;
    if (!scope_done) {
      scope_done = true;
      if (destParent != nullptr && gather_in_scope(map.get(), destParent) < 0) return false;
    }
    *ref = map_reference(ctxt, destDoc, owner, src_ns, destParent != nullptr ? elem_copy : nullptr,
                         map.get(), depth, for_attr);
    return *ref != nullptr;
  };
  walk_tree(
      node,
      [&](xmlNode* cur) {
        if (cur->doc != src_doc || cur->type == XML_XINCLUDE_START ||
            cur->type == XML_XINCLUDE_END) {
          ret = -1;
          return Step::kStop;
        }
        xmlNode* copy = clone_one(cur, destDoc);
        if (copy == nullptr) {
          ret = -1;
          return Step::kStop;
        }
        if (parent_copy != nullptr)
          append_child(parent_copy, copy);
        else
          root_copy = copy;
        if (cur->type != XML_ELEMENT_NODE) return Step::kSkip;
        ++depth;
        bool ok = true;
        for (xmlNs* ns = cur->nsDefs; ns != nullptr && ok; ns = ns->next)
          ok = xmlNewNs(copy, ns->href, ns->prefix) != nullptr;
        if (ok && cur->nsDefs != nullptr && callback_of(ctxt) == nullptr) {
          if (!scope_done) {
            scope_done = true;
            if (destParent != nullptr && gather_in_scope(map.get(), destParent) < 0) ok = false;
          }
          ok = ok && enter_declarations(map.get(), cur->nsDefs, copy->nsDefs, depth);
        }
        ok =
            ok && map_ref(copy, cur->ns, &copy->ns, copy, false) && clone_attrs(cur, copy, destDoc);
        xmlAttr* ca = copy->properties;
        for (xmlAttr* a = cur->properties; ok && a != nullptr;
             a = a->nextSibling, ca = ca->nextSibling)
          ok = map_ref(reinterpret_cast<xmlNode*>(ca), a->ns, &ca->ns, copy, true);
        ok = ok && clone_ids(cur, copy, destDoc);
        if (!ok) {
          ret = -1;
          return Step::kStop;
        }
        if (deep == 0 || !walkable_children(cur)) return Step::kSkip;
        parent_copy = copy;
        return Step::kDescend;
      },
      [&](xmlNode* cur, bool descended) {
        if (descended) parent_copy = parent_copy->parent;
        if (cur->type != XML_ELEMENT_NODE) return;
        map_leave(*map, depth);
        --depth;
      });
  *clonedNode = root_copy;
  return ret;
}

}  // extern "C"
