// Linking nodes into trees: unlinking, insertion as child or sibling with
// merging of adjacent text, replacement, the document element, and moving
// subtrees between documents. Misuse (a node placed inside its own subtree,
// an attribute among children or the reverse) fails without changing the
// tree.
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "tree/tree_internal.h"

namespace qx {

// Detaches node from its parent and siblings and clears all three links. For attributes only the
// element's properties head needs fixing, since attribute lists keep no last pointer. No table or
// subset bookkeeping happens here; xmlUnlinkNode adds that.
void xmlUnlinkNodeInternal(xmlNode* node) {
  xmlNode* parent = node->parent;
  if (parent != nullptr) {
    if (node->type == XML_ATTRIBUTE_NODE) {
      if (parent->properties == reinterpret_cast<xmlAttr*>(node))
        parent->properties = reinterpret_cast<xmlAttr*>(node->nextSibling);
    } else {
      if (parent->firstChild == node) parent->firstChild = node->nextSibling;
      if (parent->lastChild == node) parent->lastChild = node->prevSibling;
    }
    node->parent = nullptr;
  }
  if (node->nextSibling != nullptr) node->nextSibling->prevSibling = node->prevSibling;
  if (node->prevSibling != nullptr) node->prevSibling->nextSibling = node->nextSibling;
  node->nextSibling = node->prevSibling = nullptr;
}

// A negative len means the whole of text. For example content "ab", text "cdef", len 2 gives
// "abcd". The merged buffer is made before the old content is freed, so on failure the node keeps
// its old text and the result is -1.
int xmlTextAddContent(xmlNode* node, const xmlChar* text, int len) {
  if (node == nullptr) return -1;
  if (text == nullptr) return 0;
  if (len < 0) len = xmlStrlen(text);
  if (len == 0) return 0;
  xmlChar* merged = xmlStrncatNew(node->content, text, len);
  if (merged == nullptr) return -1;
  free_node_content(node, doc_dict(node->doc));
  node->content = merged;
  return 0;
}

}  // namespace qx

namespace {

bool is_text(const xmlNode* n) { return n != nullptr && n->type == XML_TEXT_NODE; }

// Kinds whose records are xmlNode or share its linking fields and may sit
// in a child list.
bool is_document(const xmlNode* n) {
  // Document records end upward walks and may never be inserted as a child or sibling.
  return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// Kinds that can hold children given through the linking functions.
bool accepts_children(const xmlNode* n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_DTD_NODE:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return true;
    default:
      return false;
  }
}

// True when anchor is cur or lies inside cur's subtree. A node without
// children has no subtree to look in, which keeps the common case O(1).
bool inside_subtree(const xmlNode* anchor, const xmlNode* cur) {
  if (anchor == cur) return true;
  // An entity reference is treated as having no subtree of its own.
  if (cur->type == XML_ENTITY_REF_NODE) return false;
  if (cur->firstChild == nullptr && !(cur->type == XML_ELEMENT_NODE && cur->properties != nullptr))
    return false;
  // Walks up from anchor; reaching cur means anchor lies inside it. The walk stops at a document,
  // which can never be inside cur.
  for (const xmlNode* p = anchor; p != nullptr; p = p->parent) {
    if (p == cur) return true;
    if (is_document(p)) break;
  }
  return false;
}

// Moves cur into doc when it belongs elsewhere. False on failure.
bool move_to_doc(xmlNode* cur, xmlDoc* doc) {
  // Skips the tree walk of xmlSetTreeDoc when cur is already in doc.
  if (cur->doc == doc) return true;
  return xmlSetTreeDoc(cur, doc) == 0;
}

// The attribute of elem with the name and namespace name of attr, if any.
xmlAttr* same_attribute(const xmlNode* elem, const xmlAttr* attr) {
  // Matches by local name and namespace URI, never by prefix; an attribute without a namespace
  // matches only one without a namespace.
  const xmlChar* href = attr->ns != nullptr ? attr->ns->href : nullptr;
  for (xmlAttr* a = elem->properties; a != nullptr; a = a->nextSibling) {
    if (!xmlStrEqual(a->name, attr->name)) continue;
    if (a->ns == nullptr) {
      if (href == nullptr) return a;
    } else if (href != nullptr && xmlStrEqual(a->ns->href, href)) {
      return a;
    }
  }
  return nullptr;
}

// Links cur between prev and next under parent (neither prev nor next is
// cur); for attributes the element's list is the one updated.
void link_between(xmlNode* cur, xmlNode* parent, xmlNode* prev, xmlNode* next) {
  // No lastChild is set for attributes because attribute lists keep none.
  cur->parent = parent;
  cur->prevSibling = prev;
  cur->nextSibling = next;
  if (prev != nullptr) {
    prev->nextSibling = cur;
  } else if (parent != nullptr) {
    if (cur->type == XML_ATTRIBUTE_NODE)
      parent->properties = reinterpret_cast<xmlAttr*>(cur);
    else
      parent->firstChild = cur;
  }
  if (next != nullptr) {
    next->prevSibling = cur;
  } else if (parent != nullptr && cur->type != XML_ATTRIBUTE_NODE) {
    parent->lastChild = cur;
  }
}

// The common step of the insertion functions: cur gets prev and next as
// neighbours under parent in doc. With coalesce, a text node merges into a
// neighbouring text node of the same name.
xmlNode* insert_node(xmlDoc* doc, xmlNode* cur, xmlNode* parent, xmlNode* prev, xmlNode* next,
                     bool coalesce) {
  // Attributes sit only next to attributes and under an element. Any same-named attribute is found
  // before linking and removed after, so the new one takes its place; when it is the very
  // attribute being moved, it is kept.
  if (cur->type == XML_ATTRIBUTE_NODE) {
    if ((prev != nullptr && prev->type != XML_ATTRIBUTE_NODE) ||
        (next != nullptr && next->type != XML_ATTRIBUTE_NODE))
      return nullptr;
    if (parent != nullptr && parent->type != XML_ELEMENT_NODE) return nullptr;
    xmlAttr* attr = reinterpret_cast<xmlAttr*>(cur);
    xmlAttr* old = parent != nullptr ? same_attribute(parent, attr) : nullptr;
    // Unlinking first repairs the old neighbours; if the move to doc fails, cur stays detached.
    qx::xmlUnlinkNodeInternal(cur);
    if (!move_to_doc(cur, doc)) return nullptr;
    link_between(cur, parent, prev, next);
    if (old != nullptr && old != attr) xmlRemoveProp(old);
    return cur;
  }
  if (prev != nullptr && prev->type == XML_ATTRIBUTE_NODE) return nullptr;
  if (next != nullptr && next->type == XML_ATTRIBUTE_NODE) return nullptr;
  // With coalesce, cur's text is appended to a preceding text node of the same name; cur is then
  // freed and prev returned, so callers must use the returned node, not cur.
  if (coalesce && is_text(cur)) {
    if (is_text(prev) && prev->name == cur->name) {
      if (qx::xmlTextAddContent(prev, cur->content, -1) < 0) return nullptr;
      qx::xmlUnlinkNodeInternal(cur);
      xmlFreeNode(cur);
      return prev;
    }
    // For a following text node cur's text goes in front: cur "ab" before next "cd" gives next
    // "abcd". If cur has no content, next is unchanged. cur is freed either way.
    if (is_text(next) && next->name == cur->name) {
      if (cur->content != nullptr) {
        xmlChar* merged = xmlStrncatNew(cur->content, next->content, -1);
        if (merged == nullptr) return nullptr;
        qx::free_node_content(next, qx::doc_dict(next->doc));
        next->content = merged;
      }
      qx::xmlUnlinkNodeInternal(cur);
      xmlFreeNode(cur);
      return next;
    }
  }
  // A failed document move leaves cur fully detached and returns null.
  qx::xmlUnlinkNodeInternal(cur);
  if (!move_to_doc(cur, doc)) {
    cur->parent = cur->nextSibling = cur->prevSibling = nullptr;
    return nullptr;
  }
  link_between(cur, parent, prev, next);
  return cur;
}

// Checks shared by the sibling operations: both given, no namespace
// record, no document as anchor or as inserted node, cur not the anchor
// nor one of its ancestors.
bool sibling_args_ok(const xmlNode* anchor, const xmlNode* cur) {
  if (anchor == nullptr || cur == nullptr) return false;
  if (anchor->type == XML_NAMESPACE_DECL || cur->type == XML_NAMESPACE_DECL) return false;
  if (is_document(anchor) || is_document(cur)) return false;
  // An attribute anchor needs an attribute; the reverse case, an attribute placed among children,
  // is refused in insert_node.
  if (anchor->type == XML_ATTRIBUTE_NODE && cur->type != XML_ATTRIBUTE_NODE) return false;
  return !inside_subtree(anchor, cur);
}

}  // namespace

extern "C" {

// Entity declarations leave their subset tables and a DTD stops being the document's subset before
// the generic unlink. Nothing is freed.
QUARNIX_API void xmlUnlinkNode(xmlNodePtr cur) {
  if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) return;
  if (cur->type == XML_ENTITY_DECL) qx::xmlRemoveEntity(reinterpret_cast<xmlEntity*>(cur));
  if (cur->type == XML_DTD_NODE) {
    xmlDoc* doc = cur->doc;
    if (doc != nullptr) {
      if (doc->intSubset == reinterpret_cast<xmlDtd*>(cur)) doc->intSubset = nullptr;
      if (doc->extSubset == reinterpret_cast<xmlDtd*>(cur)) doc->extSubset = nullptr;
    }
  }
  qx::xmlUnlinkNodeInternal(cur);
}

QUARNIX_API xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur) {
  if (parent == nullptr || cur == nullptr) return nullptr;
  if (parent->type == XML_NAMESPACE_DECL || cur->type == XML_NAMESPACE_DECL) return nullptr;
  if (parent == cur || is_document(cur)) return nullptr;
  // A text parent absorbs a text or CDATA node's content; cur is freed and the parent is returned.
  // For example parent "ab" with cur "cd" gives "abcd".
  if (parent->type == XML_TEXT_NODE) {
    // A text node takes the text of a text or CDATA node; nothing else
    // can go into it.
    if (cur->type != XML_TEXT_NODE && cur->type != XML_CDATA_SECTION_NODE) return nullptr;
    if (qx::xmlTextAddContent(parent, cur->content, -1) < 0) return nullptr;
    xmlUnlinkNode(cur);
    xmlFreeNode(cur);
    return parent;
  }
  // Refuses parents that take no children and any cur that is parent itself or an ancestor of it.
  if (!accepts_children(parent) || inside_subtree(parent, cur)) return nullptr;
  if (cur->type == XML_ATTRIBUTE_NODE) {
    if (parent->type != XML_ELEMENT_NODE) return nullptr;
    // Finds the last attribute; if cur already is that attribute, nothing changes.
    xmlAttr* last = parent->properties;
    while (last != nullptr && last->nextSibling != nullptr) last = last->nextSibling;
    if (last == reinterpret_cast<xmlAttr*>(cur)) return cur;
    return insert_node(parent->doc, cur, parent, reinterpret_cast<xmlNode*>(last), nullptr, true);
  }
  // Already last: returning early keeps prev from being cur itself, which link_between does not
  // allow.
  if (parent->lastChild == cur) return cur;
  return insert_node(parent->doc, cur, parent, parent->lastChild, nullptr, true);
}

QUARNIX_API xmlNodePtr xmlAddNextSibling(xmlNodePtr prev, xmlNodePtr cur) {
  if (!sibling_args_ok(prev, cur)) return nullptr;
  // cur already follows prev; inserting would make next equal cur.
  if (prev->nextSibling == cur) return cur;
  return insert_node(prev->doc, cur, prev->parent, prev, prev->nextSibling, false);
}

QUARNIX_API xmlNodePtr xmlAddPrevSibling(xmlNodePtr next, xmlNodePtr cur) {
  if (!sibling_args_ok(next, cur)) return nullptr;
  // cur already precedes next; same reason as in xmlAddNextSibling.
  if (next->prevSibling == cur) return cur;
  return insert_node(next->doc, cur, next->parent, next->prevSibling, next, false);
}

// Appends cur after the last sibling of node, merging text. A non-attribute with a parent uses the
// parent's lastChild; attributes and parentless nodes walk the chain.
QUARNIX_API xmlNodePtr xmlAddSibling(xmlNodePtr node, xmlNodePtr cur) {
  if (!sibling_args_ok(node, cur)) return nullptr;
  xmlNode* last = node;
  if (node->type != XML_ATTRIBUTE_NODE && node->parent != nullptr) {
    last = node->parent->lastChild;
  } else {
    while (last->nextSibling != nullptr) last = last->nextSibling;
  }
  if (last == cur) return cur;
  return insert_node(node->doc, cur, node->parent, last, nullptr, true);
}

// Links the chain that starts at first, following nextSibling, under parent; the nodes are not
// unlinked from any old parent. Returns the last node added, or the merged text node when the list
// was only that one node.
QUARNIX_API xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr first) {
  if (parent == nullptr || first == nullptr) return nullptr;
  if (parent->type == XML_NAMESPACE_DECL || first->type == XML_NAMESPACE_DECL) return nullptr;
  if (!accepts_children(parent)) return nullptr;
  // Validate the whole list before changing anything: no attribute,
  // document or namespace member, and none of them an ancestor of parent.
  for (xmlNode* n = first; n != nullptr; n = n->nextSibling) {
    if (n == parent || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL ||
        is_document(n))
      return nullptr;
  }
  // An ancestor of parent can be a list member only if it shares first's parent, so only those
  // ancestors are compared against the list.
  for (const xmlNode* a = parent; a != nullptr && !is_document(a); a = a->parent) {
    if (a->parent != first->parent) continue;
    for (const xmlNode* n = first; n != nullptr; n = n->nextSibling)
      if (n == a) return nullptr;
  }
  // Every member is moved into parent's document before any link changes; if any move fails, null
  // is returned and nothing is linked.
  bool moved = true;
  for (xmlNode* n = first; n != nullptr; n = n->nextSibling)
    if (n->doc != parent->doc && xmlSetTreeDoc(n, parent->doc) != 0) moved = false;
  if (!moved) return nullptr;

  xmlNode* prev = parent->lastChild;
  // A leading text node of the same name merges into the parent's trailing text and is freed; the
  // rest of the list then starts the splice.
  if (is_text(prev) && is_text(first) && prev->name == first->name) {
    if (qx::xmlTextAddContent(prev, first->content, -1) < 0) return nullptr;
    xmlNode* rest = first->nextSibling;
    if (rest != nullptr) rest->prevSibling = nullptr;
    first->nextSibling = first->prevSibling = nullptr;
    first->parent = nullptr;
    xmlFreeNode(first);
    if (rest == nullptr) return prev;
    first = rest;
  }
  first->prevSibling = prev;
  if (prev == nullptr)
    parent->firstChild = first;
  else
    prev->nextSibling = first;
  // Sets parent on every member; the last member becomes lastChild and is returned. For a list a,
  // b, c appended after x the children read x, a, b, c and c is returned.
  xmlNode* last = first;
  for (;;) {
    last->parent = parent;
    if (last->nextSibling == nullptr) break;
    last = last->nextSibling;
  }
  parent->lastChild = last;
  return last;
}

// Returns old, detached, on success. A null cur only unlinks old; old without a parent, or old
// equal to cur, gives null.
QUARNIX_API xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur) {
  if (old == nullptr || old == cur || old->type == XML_NAMESPACE_DECL || old->parent == nullptr)
    return nullptr;
  if (cur == nullptr || cur->type == XML_NAMESPACE_DECL) {
    xmlUnlinkNode(old);
    return old;
  }
  // Mixing an attribute with a non-attribute returns old unchanged and still linked.
  if ((old->type == XML_ATTRIBUTE_NODE) != (cur->type == XML_ATTRIBUTE_NODE)) return old;
  if (is_document(cur) || inside_subtree(old, cur)) return nullptr;
  // cur leaves its old place first, then takes over old's neighbours and parent.
  qx::xmlUnlinkNodeInternal(cur);
  if (!move_to_doc(cur, old->doc)) return nullptr;
  xmlNode* parent = old->parent;
  cur->parent = parent;
  cur->nextSibling = old->nextSibling;
  cur->prevSibling = old->prevSibling;
  if (cur->nextSibling != nullptr) cur->nextSibling->prevSibling = cur;
  if (cur->prevSibling != nullptr) cur->prevSibling->nextSibling = cur;
  if (cur->type == XML_ATTRIBUTE_NODE) {
    if (parent->properties == reinterpret_cast<xmlAttr*>(old))
      parent->properties = reinterpret_cast<xmlAttr*>(cur);
  } else {
    if (parent->firstChild == old) parent->firstChild = cur;
    if (parent->lastChild == old) parent->lastChild = cur;
  }
  old->parent = old->nextSibling = old->prevSibling = nullptr;
  return old;
}

QUARNIX_API xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc) {
  if (doc == nullptr) return nullptr;
  for (xmlNode* cur = doc->firstChild; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
}

// Returns the previous root, now detached, or null when there was none or on failure.
QUARNIX_API xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root) {
  if (doc == nullptr || root == nullptr || root->type == XML_NAMESPACE_DECL) return nullptr;
  if (root->type == XML_ATTRIBUTE_NODE || is_document(root)) return nullptr;
  xmlNode* old = xmlDocGetRootElement(doc);
  if (old == root) return root;
  // The document is a leaf of no subtree, but root must not hold the old
  // root (which would make it its own ancestor).
  if (old != nullptr && inside_subtree(old, root)) return nullptr;
  xmlUnlinkNode(root);
  if (!move_to_doc(root, doc)) return nullptr;
  // When an old root exists, xmlReplaceNode puts root in its place; otherwise root is appended as
  // the document's last child.
  root->parent = reinterpret_cast<xmlNode*>(doc);
  if (old != nullptr) {
    xmlReplaceNode(old, root);
    return old;
  }
  if (doc->firstChild == nullptr) {
    doc->firstChild = doc->lastChild = root;
  } else {
    link_between(root, reinterpret_cast<xmlNode*>(doc), doc->lastChild, nullptr);
  }
  return nullptr;
}

QUARNIX_API xmlNodePtr xmlGetLastChild(const xmlNode* parent) {
  if (parent == nullptr || parent->type == XML_NAMESPACE_DECL) return nullptr;
  return parent->lastChild;
}

}  // extern "C"

namespace {

// Kinds whose children are searched for elements; any other kind answers 0 or null.
bool element_container(const xmlNode* parent) {
  if (parent == nullptr) return false;
  switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_ENTITY_DECL:
      return true;
    default:
      return false;
  }
}

// Kinds that can start a sibling search; a DTD is accepted only when searching forward.
bool sibling_start(const xmlNode* node, bool next) {
  if (node == nullptr) return false;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return true;
    case XML_DTD_NODE:
      return next;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

// Counts only direct element children.
QUARNIX_API unsigned long xmlChildElementCount(xmlNodePtr parent) {
  if (!element_container(parent)) return 0;
  unsigned long count = 0;
  for (xmlNode* cur = parent->firstChild; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_ELEMENT_NODE) ++count;
  return count;
}

QUARNIX_API xmlNodePtr xmlFirstElementChild(xmlNodePtr parent) {
  if (!element_container(parent)) return nullptr;
  for (xmlNode* cur = parent->firstChild; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
}

// Scans backward from lastChild, so the first element found is the last one.
QUARNIX_API xmlNodePtr xmlLastElementChild(xmlNodePtr parent) {
  if (!element_container(parent)) return nullptr;
  for (xmlNode* cur = parent->lastChild; cur != nullptr; cur = cur->prevSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
}

// First element after node among its siblings, or null.
QUARNIX_API xmlNodePtr xmlNextElementSibling(xmlNodePtr node) {
  if (!sibling_start(node, true)) return nullptr;
  for (xmlNode* cur = node->nextSibling; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
}

// Nearest element before node among its siblings, or null.
QUARNIX_API xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node) {
  if (!sibling_start(node, false)) return nullptr;
  for (xmlNode* cur = node->prevSibling; cur != nullptr; cur = cur->prevSibling)
    if (cur->type == XML_ELEMENT_NODE) return cur;
  return nullptr;
}

}  // extern "C"
