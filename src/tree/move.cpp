// Moving subtrees between documents: names and text owned by the old
// document's dictionary are re-created for the new one, IDs leave the old
// document's table, entity references are rebound to the new document's
// entities. The walk is iterative, so any depth is fine.
#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "tree/tree_internal.h"

namespace {

// Re-creates *s for the new document when the old dictionary owns it:
// interned in the new dictionary, or copied. False when that fails (the
// field is then null).
bool rehome_string(const xmlChar** s, xmlDict* old_dict, xmlDoc* doc, bool intern) {
  if (*s == nullptr || xmlDictOwns(old_dict, *s) != 1) return true;
  const xmlChar* copy = (intern && doc != nullptr && doc->dict != nullptr)
                            ? xmlDictLookup(doc->dict, *s, -1)
                            : xmlStrdup(*s);
  *s = copy;
  return copy != nullptr;
}

// Moves one node (not its children or attributes) into doc. root tells
// whether the node is the top of the moved tree: an entity declaration
// below a moved DTD stays in that DTD's tables.
int node_set_doc(xmlNode* node, xmlDoc* doc, bool root) {
  int ret = 0;
  xmlDoc* old = node->doc;
  xmlDict* old_dict = qx::doc_dict(old);
  if (old_dict != nullptr && (doc == nullptr || doc->dict != old_dict)) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE:
      case XML_ENTITY_REF_NODE:
      case XML_PI_NODE:
        if (!rehome_string(&node->name, old_dict, doc, true)) ret = -1;
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (node->content != nullptr && !qx::has_inline_content(node)) {
          const xmlChar* c = node->content;
          if (!rehome_string(&c, old_dict, doc, false)) ret = -1;
          node->content = const_cast<xmlChar*>(c);
        }
        break;
      default:
        break;
    }
  }
  switch (node->type) {
    case XML_ATTRIBUTE_NODE: {
      xmlAttr* attr = reinterpret_cast<xmlAttr*>(node);
      if (attr->attrType == XML_ATTR_TYPE_ID || attr->id != nullptr) qx::remove_attr_id(attr);
      break;
    }
    case XML_ENTITY_REF_NODE:
      node->firstChild = node->lastChild = nullptr;
      node->content = nullptr;
      if (doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr)) {
        xmlEntity* ent = xmlGetDocEntity(doc, node->name);
        if (ent != nullptr) {
          node->firstChild = node->lastChild = reinterpret_cast<xmlNode*>(ent);
          node->content = ent->content;
        }
      }
      break;
    case XML_DTD_NODE:
      if (old != nullptr) {
        if (old->intSubset == reinterpret_cast<xmlDtd*>(node)) old->intSubset = nullptr;
        if (old->extSubset == reinterpret_cast<xmlDtd*>(node)) old->extSubset = nullptr;
      }
      break;
    case XML_ENTITY_DECL:
      if (root) qx::xmlRemoveEntity(reinterpret_cast<xmlEntity*>(node));
      break;
    default:
      break;
  }
  node->doc = doc;
  return ret;
}

// Whether the walk goes into node's children: not through entity
// references (their child is a shared declaration) nor into documents.
bool walk_children(const xmlNode* node) {
  switch (node->type) {
    case XML_ENTITY_REF_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_NAMESPACE_DECL:
      return false;
    default:
      return true;
  }
}

// node or the first of its following siblings that is not yet in doc.
xmlNode* next_to_move(xmlNode* node, xmlDoc* doc) {
  while (node != nullptr && (node->doc == doc || node->type == XML_NAMESPACE_DECL))
    node = node->nextSibling;
  return node;
}

int set_tree_doc(xmlNode* tree, xmlDoc* doc);

// One node after its children: an element's attributes (each a small
// subtree of its own), then the node itself.
int finish_node(xmlNode* node, xmlDoc* doc, bool root) {
  int ret = 0;
  if (node->type == XML_ELEMENT_NODE) {
    for (xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling)
      if (a->doc != doc && set_tree_doc(reinterpret_cast<xmlNode*>(a), doc) < 0) ret = -1;
  }
  if (node_set_doc(node, doc, root) < 0) ret = -1;
  return ret;
}

// Post-order walk over the part of the subtree that is not yet in doc.
// Attributes recurse one level (an attribute has no attributes).
int set_tree_doc(xmlNode* tree, xmlDoc* doc) {
  int ret = 0;
  xmlNode* cur = tree;
  bool ascending = false;
  for (;;) {
    if (!ascending) {
      for (;;) {
        xmlNode* child = walk_children(cur) ? next_to_move(cur->firstChild, doc) : nullptr;
        // Only children that point back here (an entity's borrowed list
        // does not): the way up follows parent links.
        if (child == nullptr || child->parent != cur) break;
        cur = child;
      }
    }
    if (finish_node(cur, doc, cur == tree) < 0) ret = -1;
    if (cur == tree) break;
    xmlNode* sibling = next_to_move(cur->nextSibling, doc);
    if (sibling != nullptr) {
      cur = sibling;
      ascending = false;
    } else {
      cur = cur->parent;
      ascending = true;
    }
  }
  return ret;
}

}  // namespace

extern "C" {

QUARNIX_API int xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc) {
  if (tree == nullptr || tree->type == XML_NAMESPACE_DECL || tree->doc == doc) return 0;
  return set_tree_doc(tree, doc);
}

QUARNIX_API int xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc) {
  if (list == nullptr || list->type == XML_NAMESPACE_DECL) return 0;
  int ret = 0;
  for (xmlNode* cur = list; cur != nullptr; cur = cur->nextSibling)
    if (cur->doc != doc && xmlSetTreeDoc(cur, doc) < 0) ret = -1;
  return ret;
}

}  // extern "C"
