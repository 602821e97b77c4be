// Freeing nodes, attribute and namespace chains, DTDs and documents.
// Node lists are released without recursion, so trees of any depth can be
// freed; strings owned by the document's dictionary are left alone.
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/tree.h"
#include "tree/tree_internal.h"

namespace {

// Frees one node of a kind that uses the xmlNode record, without its
// children: callback, attributes and namespace declarations of elements,
// content, name, record.
void free_node_record(xmlNode* node, xmlDict* dict) {
  qx::deregister_node(node);
  if (node->type == XML_ELEMENT_NODE || node->type == XML_XINCLUDE_START ||
      node->type == XML_XINCLUDE_END) {
    xmlFreePropList(node->properties);
    xmlFreeNsList(node->nsDefs);
    node->properties = nullptr;
  }
  // Elements never own content: the field may hold a document-order index.
  if (node->type != XML_ENTITY_REF_NODE && node->type != XML_ELEMENT_NODE)
    qx::free_node_content(node, dict);
  if (node->type != XML_TEXT_NODE && node->type != XML_COMMENT_NODE)
    qx::free_dict_string(dict, node->name);
  qx::pool_free(node);
}

// Declarations belong to the tables of their DTD: freeing them as nodes
// would leave the tables pointing at freed memory.
bool is_table_owned(const xmlNode* node) {
  return node->type == XML_ELEMENT_DECL || node->type == XML_ATTRIBUTE_DECL;
}

}  // namespace

extern "C" {

QUARNIX_API void xmlFreeNs(xmlNsPtr ns) {
  if (ns == nullptr) return;
  xmlFree(const_cast<xmlChar*>(ns->href));
  xmlFree(const_cast<xmlChar*>(ns->prefix));
  xmlFree(ns);
}

QUARNIX_API void xmlFreeNsList(xmlNsPtr first) {
  while (first != nullptr) {
    xmlNs* next = first->next;
    xmlFreeNs(first);
    first = next;
  }
}

QUARNIX_API void xmlFreeProp(xmlAttrPtr attr) {
  if (attr == nullptr) return;
  qx::deregister_node(attr);
  if (attr->id != nullptr) qx::remove_attr_id(attr);
  xmlFreeNodeList(attr->firstChild);
  qx::free_dict_string(qx::doc_dict(attr->doc), attr->name);
  qx::pool_free(attr);
}

QUARNIX_API void xmlFreePropList(xmlAttrPtr first) {
  while (first != nullptr) {
    xmlAttr* next = first->nextSibling;
    xmlFreeProp(first);
    first = next;
  }
}

QUARNIX_API int xmlRemoveProp(xmlAttrPtr attr) {
  if (attr == nullptr || attr->parent == nullptr) return -1;
  xmlAttr* cur = attr->parent->properties;
  while (cur != nullptr && cur != attr) cur = cur->nextSibling;
  if (cur == nullptr) return -1;
  qx::xmlUnlinkNodeInternal(reinterpret_cast<xmlNode*>(attr));
  xmlFreeProp(attr);
  return 0;
}

QUARNIX_API void xmlFreeNodeList(xmlNodePtr cur) {
  if (cur == nullptr) return;
  if (cur->type == XML_NAMESPACE_DECL) {
    xmlFreeNsList(reinterpret_cast<xmlNs*>(cur));
    return;
  }
  xmlDict* dict = qx::doc_dict(cur->doc);
  size_t depth = 0;
  for (;;) {
    // Go down to the deepest first child that this walk owns.
    while (cur->firstChild != nullptr &&
           (cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_FRAG_NODE ||
            cur->type == XML_XINCLUDE_START || cur->type == XML_XINCLUDE_END ||
            cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE ||
            cur->type == XML_PI_NODE || cur->type == XML_COMMENT_NODE)) {
      cur = cur->firstChild;
      ++depth;
    }
    xmlNode* next = cur->nextSibling;
    xmlNode* parent = cur->parent;
    switch (cur->type) {
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
        xmlFreeDoc(reinterpret_cast<xmlDoc*>(cur));
        break;
      case XML_DTD_NODE:
        // The DTD belongs to its document, which frees it.
        cur->nextSibling = cur->prevSibling = nullptr;
        break;
      case XML_ATTRIBUTE_NODE:
        xmlFreeProp(reinterpret_cast<xmlAttr*>(cur));
        break;
      case XML_ENTITY_DECL:
        xmlFreeEntity(reinterpret_cast<xmlEntity*>(cur));
        break;
      case XML_ELEMENT_DECL:
      case XML_ATTRIBUTE_DECL:
        cur->nextSibling = cur->prevSibling = nullptr;
        break;
      default:
        free_node_record(cur, dict);
        break;
    }
    if (next != nullptr) {
      cur = next;
      continue;
    }
    if (depth == 0 || parent == nullptr) break;
    --depth;
    cur = parent;
    cur->firstChild = nullptr;
  }
}

QUARNIX_API void xmlFreeNode(xmlNodePtr node) {
  if (node == nullptr) return;
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
      xmlFreeProp(reinterpret_cast<xmlAttr*>(node));
      return;
    case XML_DTD_NODE:
      xmlFreeDtd(reinterpret_cast<xmlDtd*>(node));
      return;
    case XML_ENTITY_DECL:
      xmlFreeEntity(reinterpret_cast<xmlEntity*>(node));
      return;
    case XML_NAMESPACE_DECL:
      xmlFreeNs(reinterpret_cast<xmlNs*>(node));
      return;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      xmlFreeDoc(reinterpret_cast<xmlDoc*>(node));
      return;
    default:
      break;
  }
  if (is_table_owned(node)) return;
  xmlDict* dict = qx::doc_dict(node->doc);
  if (node->type != XML_ENTITY_REF_NODE && node->firstChild != nullptr) {
    xmlFreeNodeList(node->firstChild);
    node->firstChild = node->lastChild = nullptr;
  }
  free_node_record(node, dict);
}

QUARNIX_API void xmlFreeDtd(xmlDtdPtr dtd) {
  if (dtd == nullptr) return;
  qx::deregister_node(dtd);
  // Comments and PIs are the DTD's own; declarations belong to the tables
  // and are only detached here.
  xmlNode* cur = dtd->firstChild;
  while (cur != nullptr) {
    xmlNode* next = cur->nextSibling;
    cur->nextSibling = cur->prevSibling = nullptr;
    if (cur->type == XML_ELEMENT_DECL || cur->type == XML_ATTRIBUTE_DECL ||
        cur->type == XML_ENTITY_DECL) {
      cur->parent = nullptr;
    } else {
      cur->parent = nullptr;
      xmlFreeNode(cur);
    }
    cur = next;
  }
  dtd->firstChild = dtd->lastChild = nullptr;
  xmlDict* dict = qx::doc_dict(dtd->doc);
  qx::free_dict_string(dict, dtd->name);
  qx::free_dict_string(dict, dtd->SystemID);
  qx::free_dict_string(dict, dtd->ExternalID);
  xmlFreeNotationTable(dtd->notations);
  xmlFreeElementTable(dtd->elements);
  xmlFreeAttributeTable(dtd->attributes);
  xmlFreeEntitiesTable(dtd->entities);
  xmlFreeEntitiesTable(dtd->pentities);
  xmlFree(dtd);
}

QUARNIX_API void xmlFreeDoc(xmlDocPtr doc) {
  if (doc == nullptr) return;
  qx::deregister_node(doc);
  xmlDict* dict = doc->dict;
  // IDs and references point at attributes: drop them before any node.
  xmlFreeIDTable(doc->ids);
  doc->ids = nullptr;
  xmlFreeRefTable(doc->refs);
  doc->refs = nullptr;
  xmlDtd* ext = doc->extSubset;
  xmlDtd* in = doc->intSubset;
  if (ext != nullptr && ext != in) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(ext));
    doc->extSubset = nullptr;
    xmlFreeDtd(ext);
  }
  if (in != nullptr) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(in));
    doc->intSubset = nullptr;
    xmlFreeDtd(in);
  }
  xmlFreeNodeList(doc->firstChild);
  xmlFreeNsList(doc->oldNs);
  qx::free_dict_string(dict, doc->version);
  qx::free_dict_string(dict, doc->name);
  qx::free_dict_string(dict, doc->encoding);
  qx::free_dict_string(dict, doc->URL);
  xmlFree(doc);
  xmlDictFree(dict);
}

}  // extern "C"
