// Copying: namespace records and chains, attributes (namespaces found or
// declared for the target, IDs registered again), single nodes and whole
// subtrees without recursion, sibling lists with their DTD, DTDs with their
// declaration tables, and whole documents. A failed copy leaves nothing
// behind.
#include <cstring>

#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "tree/content.h"
#include "tree/tree_internal.h"

namespace {

bool is_document(const xmlNode* node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// Kinds copied into an xmlNode record of their own.
bool is_plain_kind(xmlElementType type) {
  switch (type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return true;
    default:
      return false;
  }
}

bool is_static_name(const xmlChar* name) {
  return name == xmlStringText || name == xmlStringTextNoenc || name == xmlStringComment;
}

// Where a namespace missing at node is declared: the top of node's tree,
// or the document's child on the way there; node itself when that is not
// an element.
xmlNode* declaration_root(xmlNode* node) {
  xmlNode* root = node;
  while (root->parent != nullptr && !is_document(root->parent)) root = root->parent;
  return root->type == XML_ELEMENT_NODE ? root : node;
}

// A declaration of (href, prefix) made at the root of node's tree; when
// that prefix is already taken there, a reconciled one for src.
xmlNs* declare_at_root(xmlNode* node, const xmlNs* found, xmlNs* src) {
  xmlNs* ns = xmlNewNs(declaration_root(node), found->href, found->prefix);
  if (ns == nullptr) ns = qx::xmlNewReconciledNs(node, src);
  return ns;
}

// The namespace of an element copy: the declaration of the source's prefix
// in scope at the copy, else one declared after the source's scope, else a
// reconciled one.
bool map_element_ns(xmlNode* copy, xmlNode* src) {
  const xmlChar* prefix = src->ns->prefix;
  xmlNs* ns = nullptr;
  if (qx::xmlSearchNsSafe(copy, prefix, &ns) < 0) return false;
  if (ns == nullptr) {
    xmlNs* found = nullptr;
    if (qx::xmlSearchNsSafe(src, prefix, &found) < 0) return false;
    ns = found != nullptr ? declare_at_root(copy, found, src->ns)
                          : qx::xmlNewReconciledNs(copy, src->ns);
    if (ns == nullptr) return false;
  }
  copy->ns = ns;
  return true;
}

// Copies one node of a plain kind for doc under parent (not linked to
// it). With extended, an element also gets its declarations, namespace and
// attributes. Null on memory failure.
xmlNode* copy_record(xmlNode* node, xmlDoc* doc, xmlNode* parent, bool extended) {
  xmlNode* copy = static_cast<xmlNode*>(qx::pool_alloc(sizeof(xmlNode)));
  if (copy == nullptr) return nullptr;
  copy->type = node->type;
  copy->doc = doc;
  copy->parent = parent;
  if (node->name != nullptr) {
    copy->name = is_static_name(node->name) ? node->name : qx::make_name(doc, node->name);
    if (copy->name == nullptr) {
      qx::pool_free(copy);
      return nullptr;
    }
  }
  if (node->type == XML_ELEMENT_NODE) {
    copy->line = node->line;
  } else if (node->type == XML_ENTITY_REF_NODE) {
    xmlNode* ent = nullptr;
    if (doc == node->doc) {
      if (node->firstChild != nullptr && node->firstChild->type == XML_ENTITY_DECL)
        ent = node->firstChild;
    } else {
      ent = reinterpret_cast<xmlNode*>(xmlGetDocEntity(doc, copy->name));
    }
    copy->firstChild = copy->lastChild = ent;
    // Borrowed from the declaration, as for a new reference.
    if (ent != nullptr) copy->content = reinterpret_cast<xmlEntity*>(ent)->content;
  } else if (node->type != XML_XINCLUDE_START && node->type != XML_XINCLUDE_END &&
             node->content != nullptr) {
    copy->content = xmlStrdup(node->content);
    if (copy->content == nullptr) {
      if (!is_static_name(copy->name)) qx::free_dict_string(qx::doc_dict(doc), copy->name);
      qx::pool_free(copy);
      return nullptr;
    }
  }
  qx::register_node(copy);
  if (!extended) return copy;
  bool ok = true;
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_XINCLUDE_START) &&
      node->nsDefs != nullptr)
    ok = (copy->nsDefs = xmlCopyNamespaceList(node->nsDefs)) != nullptr;
  if (ok && node->type == XML_ELEMENT_NODE) {
    if (node->ns != nullptr) ok = map_element_ns(copy, node);
    if (ok && node->properties != nullptr)
      ok = (copy->properties = xmlCopyPropList(copy, node->properties)) != nullptr;
  }
  if (!ok) {
    xmlFreeNode(copy);
    return nullptr;
  }
  return copy;
}

void append_child(xmlNode* parent, xmlNode* child) {
  child->prevSibling = parent->lastChild;
  if (parent->lastChild != nullptr)
    parent->lastChild->nextSibling = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
}

// Copies the descendants of src under its copy dst, in document order and
// without recursion; entity references are not entered. Kinds that cannot
// be children (DTDs, declarations, attributes) are passed over.
bool copy_descendants(xmlNode* src, xmlNode* dst, xmlDoc* doc) {
  xmlNode* cur = src->firstChild;
  xmlNode* into = dst;
  size_t depth = 0;
  while (cur != nullptr) {
    if (is_plain_kind(cur->type)) {
      xmlNode* copy = copy_record(cur, doc, into, true);
      if (copy == nullptr) return false;
      append_child(into, copy);
      if (cur->type != XML_ENTITY_REF_NODE && cur->firstChild != nullptr &&
          cur->firstChild->parent == cur) {
        cur = cur->firstChild;
        into = copy;
        ++depth;
        continue;
      }
    }
    while (cur->nextSibling == nullptr) {
      if (depth == 0) return true;
      cur = cur->parent;
      into = into->parent;
      --depth;
      if (cur == nullptr) return true;
    }
    cur = cur->nextSibling;
  }
  return true;
}

// Frees a list made by copy_list: a DTD taken from the document is only
// detached, a DTD copied for it is freed.
void discard_list(xmlNode* head, xmlDtd* moved, xmlDtd* fresh) {
  while (head != nullptr) {
    xmlNode* next = head->nextSibling;
    head->nextSibling = head->prevSibling = nullptr;
    if (head == reinterpret_cast<xmlNode*>(moved)) {
      // stays the document's internal subset
    } else if (head == reinterpret_cast<xmlNode*>(fresh)) {
      xmlFreeDtd(fresh);
    } else {
      xmlFreeNode(head);
    }
    head = next;
  }
}

// Copies the sibling list at first for doc under parent into *out.
// False on memory failure (nothing is left behind).
bool copy_list(xmlNode* first, xmlDoc* doc, xmlNode* parent, xmlNode** out) {
  *out = nullptr;
  xmlNode* head = nullptr;
  xmlNode* tail = nullptr;
  xmlDtd* fresh = nullptr;  // the subset copied by this call
  xmlDtd* moved = nullptr;  // doc's own subset placed in the list
  for (xmlNode* cur = first; cur != nullptr; cur = cur->nextSibling) {
    xmlNode* copy = nullptr;
    if (cur->type == XML_DTD_NODE) {
      // A second DTD in one list is passed over.
      if (doc == nullptr || fresh != nullptr || moved != nullptr) continue;
      if (doc->intSubset == nullptr) {
        fresh = xmlCopyDtd(reinterpret_cast<xmlDtd*>(cur));
        if (fresh == nullptr) {
          discard_list(head, moved, fresh);
          return false;
        }
        xmlSetTreeDoc(reinterpret_cast<xmlNode*>(fresh), doc);
        fresh->parent = reinterpret_cast<xmlDoc*>(parent);
        copy = reinterpret_cast<xmlNode*>(fresh);
      } else {
        moved = doc->intSubset;
        qx::xmlUnlinkNodeInternal(reinterpret_cast<xmlNode*>(moved));
        moved->parent = reinterpret_cast<xmlDoc*>(parent);
        copy = reinterpret_cast<xmlNode*>(moved);
      }
    } else if (is_plain_kind(cur->type) || cur->type == XML_ATTRIBUTE_NODE) {
      copy = qx::xmlStaticCopyNode(cur, doc, parent, 1);
      if (copy == nullptr) {
        discard_list(head, moved, fresh);
        return false;
      }
    } else {
      continue;  // documents, namespace records, declarations
    }
    copy->prevSibling = tail;
    if (tail != nullptr)
      tail->nextSibling = copy;
    else
      head = copy;
    tail = copy;
  }
  if (fresh != nullptr) doc->intSubset = fresh;
  *out = head;
  return true;
}

// Points every record of a copied table at its new DTD.
void adopt_record(void* payload, void* data, const xmlChar*) {
  static_cast<xmlNode*>(payload)->parent = static_cast<xmlNode*>(data);
}

struct DeclLinks {
  xmlDtd* copy;
};

// Rebuilds an element declaration's list of attribute declarations in the
// copy, in the source's order.
void link_attribute_decls(void* payload, void* data, const xmlChar*) {
  const xmlElement* src = static_cast<const xmlElement*>(payload);
  DeclLinks* links = static_cast<DeclLinks*>(data);
  xmlElement* elem = xmlGetDtdQElementDesc(links->copy, src->name, src->prefix);
  if (elem == nullptr) return;
  xmlAttribute* tail = nullptr;
  for (const xmlAttribute* a = src->attributeDecls; a != nullptr; a = a->nextInElement) {
    xmlAttribute* decl = xmlGetDtdQAttrDesc(links->copy, a->elementName, a->name, a->prefix);
    if (decl == nullptr) continue;
    decl->nextInElement = nullptr;
    if (tail == nullptr)
      elem->attributeDecls = decl;
    else
      tail->nextInElement = decl;
    tail = decl;
  }
}

struct EntityChildren {
  xmlHashTable* copies;
  bool ok;
};

// Gives an entity copy the nodes its source's text was already parsed
// into, so that its references read the same text.
void copy_entity_children(void* payload, void* data, const xmlChar*) {
  xmlEntity* src = static_cast<xmlEntity*>(payload);
  EntityChildren* state = static_cast<EntityChildren*>(data);
  if (!state->ok || src->firstChild == nullptr || src->name == nullptr) return;
  xmlEntity* ent = static_cast<xmlEntity*>(xmlHashLookup(state->copies, src->name));
  if (ent == nullptr || ent->firstChild != nullptr) return;
  xmlNode* list = nullptr;
  if (!copy_list(src->firstChild, nullptr, reinterpret_cast<xmlNode*>(ent), &list)) {
    state->ok = false;
    return;
  }
  ent->firstChild = list;
  while (list != nullptr && list->nextSibling != nullptr) list = list->nextSibling;
  ent->lastChild = list;
  ent->flags |= XML_ENT_PARSED;
}

// The record of the copied DTD standing for declaration node of the
// source, or null.
xmlNode* copied_decl(xmlDtd* copy, const xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_DECL: {
      const xmlElement* e = reinterpret_cast<const xmlElement*>(node);
      return reinterpret_cast<xmlNode*>(xmlGetDtdQElementDesc(copy, e->name, e->prefix));
    }
    case XML_ATTRIBUTE_DECL: {
      const xmlAttribute* a = reinterpret_cast<const xmlAttribute*>(node);
      return reinterpret_cast<xmlNode*>(
          xmlGetDtdQAttrDesc(copy, a->elementName, a->name, a->prefix));
    }
    case XML_ENTITY_DECL: {
      const xmlEntity* ent = reinterpret_cast<const xmlEntity*>(node);
      bool param = ent->etype == XML_INTERNAL_PARAMETER_ENTITY ||
                   ent->etype == XML_EXTERNAL_PARAMETER_ENTITY;
      xmlHashTable* table = param ? copy->pentities : copy->entities;
      if (table == nullptr || ent->name == nullptr) return nullptr;
      return static_cast<xmlNode*>(xmlHashLookup(table, ent->name));
    }
    default:
      return nullptr;
  }
}

}  // namespace

namespace qx {

xmlAttr* xmlCopyPropInternal(xmlDoc* doc, xmlNode* target, const xmlAttr* attr) {
  if (attr == nullptr || (target != nullptr && target->type != XML_ELEMENT_NODE)) return nullptr;
  // With a target the copy lives in the target's document, whatever it is:
  // its strings must follow that document's dictionary.
  xmlDoc* cdoc = target != nullptr ? target->doc : doc;
  if (target == nullptr && cdoc == nullptr) {
    if (attr->parent != nullptr)
      cdoc = attr->parent->doc;
    else if (attr->firstChild != nullptr)
      cdoc = attr->firstChild->doc;
  }
  xmlAttr* copy = xmlNewDocProp(cdoc, attr->name, nullptr);
  if (copy == nullptr) return nullptr;
  copy->parent = target;
  bool ok = true;
  if (target != nullptr && attr->ns != nullptr) {
    xmlNs* ns = nullptr;
    ok = xmlSearchNsSafe(target, attr->ns->prefix, &ns) >= 0;
    if (ok && ns != nullptr && !xmlStrEqual(ns->href, attr->ns->href)) {
      ns = xmlNewReconciledNs(target, attr->ns);
      ok = ns != nullptr;
    } else if (ok && ns == nullptr) {
      xmlNs* found = nullptr;
      if (attr->parent != nullptr)
        ok = xmlSearchNsSafe(attr->parent, attr->ns->prefix, &found) >= 0;
      // A namespace declared nowhere in the source's tree is still kept:
      // a reconciled declaration is made for it on the target.
      if (ok) {
        ns = found != nullptr ? declare_at_root(target, found, attr->ns)
                              : xmlNewReconciledNs(target, attr->ns);
        ok = ns != nullptr;
      }
    }
    copy->ns = ns;
  }
  if (ok && attr->firstChild != nullptr) {
    xmlNode* list = nullptr;
    ok = copy_list(attr->firstChild, cdoc, reinterpret_cast<xmlNode*>(copy), &list);
    copy->firstChild = list;
    while (list != nullptr && list->nextSibling != nullptr) list = list->nextSibling;
    copy->lastChild = list;
  }
  if (ok && target != nullptr && target->doc != nullptr && attr->doc != nullptr &&
      attr->parent != nullptr && attr->firstChild != nullptr) {
    xmlAttr* src = const_cast<xmlAttr*>(attr);
    int is_id = xmlIsID(attr->doc, attr->parent, src);
    ok = is_id >= 0;
    if (is_id == 1) {
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attr));
      ok = value != nullptr && xmlAddIDSafe(copy, value) >= 0;
      xmlFree(value);
    }
  }
  if (!ok) {
    xmlFreeProp(copy);
    return nullptr;
  }
  return copy;
}

xmlNode* xmlStaticCopyNode(xmlNode* node, xmlDoc* doc, xmlNode* parent, int extended) {
  if (node == nullptr) return nullptr;
  switch (node->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return reinterpret_cast<xmlNode*>(xmlCopyDoc(reinterpret_cast<xmlDoc*>(node), extended));
    case XML_NAMESPACE_DECL:
      return reinterpret_cast<xmlNode*>(xmlCopyNamespaceList(reinterpret_cast<xmlNs*>(node)));
    case XML_ATTRIBUTE_NODE:
      return reinterpret_cast<xmlNode*>(
          xmlCopyPropInternal(doc, parent, reinterpret_cast<xmlAttr*>(node)));
    default:
      break;
  }
  if (!is_plain_kind(node->type)) return nullptr;
  xmlNode* copy = copy_record(node, doc, parent, extended != 0);
  if (copy == nullptr) return nullptr;
  if (extended == 1 && node->type != XML_ENTITY_REF_NODE && node->firstChild != nullptr &&
      !copy_descendants(node, copy, doc)) {
    xmlFreeNode(copy);
    return nullptr;
  }
  return copy;
}

xmlNode* xmlStaticCopyNodeList(xmlNode* first, xmlDoc* doc, xmlNode* parent) {
  xmlNode* list = nullptr;
  if (!copy_list(first, doc, parent, &list)) return nullptr;
  return list;
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlNsPtr xmlCopyNamespace(xmlNsPtr ns) {
  if (ns == nullptr || ns->type != XML_NAMESPACE_DECL) return nullptr;
  return xmlNewNs(nullptr, ns->href, ns->prefix);
}

QUARNIX_API xmlNsPtr xmlCopyNamespaceList(xmlNsPtr first) {
  xmlNs* head = nullptr;
  xmlNs* tail = nullptr;
  for (xmlNs* cur = first; cur != nullptr; cur = cur->next) {
    xmlNs* copy = xmlCopyNamespace(cur);
    if (copy == nullptr) {
      xmlFreeNsList(head);
      return nullptr;
    }
    if (tail != nullptr)
      tail->next = copy;
    else
      head = copy;
    tail = copy;
  }
  return head;
}

QUARNIX_API xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr attr) {
  return qx::xmlCopyPropInternal(nullptr, target, attr);
}

QUARNIX_API xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr first) {
  if (target != nullptr && target->type != XML_ELEMENT_NODE) return nullptr;
  xmlAttr* head = nullptr;
  xmlAttr* tail = nullptr;
  for (xmlAttr* cur = first; cur != nullptr; cur = cur->nextSibling) {
    xmlAttr* copy = qx::xmlCopyPropInternal(nullptr, target, cur);
    if (copy == nullptr) {
      xmlFreePropList(head);
      return nullptr;
    }
    copy->prevSibling = tail;
    if (tail != nullptr)
      tail->nextSibling = copy;
    else
      head = copy;
    tail = copy;
  }
  return head;
}

QUARNIX_API xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended) {
  return qx::xmlStaticCopyNode(node, nullptr, nullptr, extended);
}

QUARNIX_API xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended) {
  return qx::xmlStaticCopyNode(node, doc, nullptr, extended);
}

QUARNIX_API xmlNodePtr xmlCopyNodeList(xmlNodePtr first) {
  return qx::xmlStaticCopyNodeList(first, nullptr, nullptr);
}

QUARNIX_API xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr first) {
  return qx::xmlStaticCopyNodeList(first, doc, nullptr);
}

QUARNIX_API xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd) {
  if (dtd == nullptr) return nullptr;
  xmlDtd* ret = xmlNewDtd(nullptr, dtd->name, dtd->ExternalID, dtd->SystemID);
  if (ret == nullptr) return nullptr;
  bool ok = true;
  if (dtd->entities != nullptr)
    ok = (ret->entities = xmlCopyEntitiesTable(dtd->entities)) != nullptr;
  if (ok && dtd->notations != nullptr)
    ok = (ret->notations = xmlCopyNotationTable(dtd->notations)) != nullptr;
  if (ok && dtd->elements != nullptr)
    ok = (ret->elements = xmlCopyElementTable(dtd->elements)) != nullptr;
  if (ok && dtd->attributes != nullptr)
    ok = (ret->attributes = xmlCopyAttributeTable(dtd->attributes)) != nullptr;
  if (ok && dtd->pentities != nullptr)
    ok = (ret->pentities = xmlCopyEntitiesTable(dtd->pentities)) != nullptr;
  if (!ok) {
    xmlFreeDtd(ret);
    return nullptr;
  }
  for (xmlHashTable* table : {ret->entities, ret->elements, ret->attributes, ret->pentities})
    if (table != nullptr) xmlHashScan(table, adopt_record, ret);
  if (dtd->elements != nullptr && ret->attributes != nullptr) {
    DeclLinks links{ret};
    xmlHashScan(dtd->elements, link_attribute_decls, &links);
  }
  EntityChildren general{ret->entities, true};
  if (dtd->entities != nullptr) xmlHashScan(dtd->entities, copy_entity_children, &general);
  EntityChildren param{ret->pentities, true};
  if (dtd->pentities != nullptr) xmlHashScan(dtd->pentities, copy_entity_children, &param);
  if (!general.ok || !param.ok) {
    xmlFreeDtd(ret);
    return nullptr;
  }
  for (xmlNode* cur = dtd->firstChild; cur != nullptr; cur = cur->nextSibling) {
    xmlNode* node = nullptr;
    if (cur->type == XML_COMMENT_NODE) {
      node = qx::xmlStaticCopyNode(cur, nullptr, reinterpret_cast<xmlNode*>(ret), 0);
      if (node == nullptr) {
        xmlFreeDtd(ret);
        return nullptr;
      }
    } else {
      node = copied_decl(ret, cur);
      // Listed once: a record already placed is not moved again.
      if (node == nullptr || node->prevSibling != nullptr || ret->firstChild == node) continue;
    }
    node->parent = reinterpret_cast<xmlNode*>(ret);
    append_child(reinterpret_cast<xmlNode*>(ret), node);
  }
  return ret;
}

QUARNIX_API xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive) {
  if (doc == nullptr) return nullptr;
  xmlDoc* ret = xmlNewDoc(doc->version);
  if (ret == nullptr) return nullptr;
  ret->type = doc->type;
  qx::StrdupRun dup;
  ret->name = dup(doc->name);
  ret->encoding = dup(doc->encoding);
  ret->URL = dup(doc->URL);
  ret->charset = doc->charset;
  ret->compression = doc->compression;
  ret->standalone = doc->standalone;
  bool ok = dup.ok();
  if (ok && recursive != 0) {
    if (doc->intSubset != nullptr) {
      xmlDtd* dtd = xmlCopyDtd(doc->intSubset);
      ok = dtd != nullptr;
      if (ok) {
        xmlSetTreeDoc(reinterpret_cast<xmlNode*>(dtd), ret);
        dtd->parent = ret;
        ret->intSubset = dtd;
      }
    }
    if (ok && doc->oldNs != nullptr)
      ok = (ret->oldNs = xmlCopyNamespaceList(doc->oldNs)) != nullptr;
    if (ok && doc->firstChild != nullptr) {
      xmlNode* list = nullptr;
      ok = copy_list(doc->firstChild, ret, reinterpret_cast<xmlNode*>(ret), &list);
      ret->firstChild = list;
      while (list != nullptr && list->nextSibling != nullptr) list = list->nextSibling;
      ret->lastChild = list;
    }
  }
  if (!ok) {
    xmlFreeDoc(ret);
    return nullptr;
  }
  return ret;
}

}  // extern "C"
