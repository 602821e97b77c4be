// Creation of every node kind: documents, DTDs, namespace records,
// elements, text, CDATA, comments, PIs, entity references, fragments and
// attributes. Each function returns a detached node or null and leaves
// nothing behind when it fails.
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "tree/tree_internal.h"

namespace qx {

// Returns the doc's interned copy when the doc has a dictionary, or a heap copy otherwise, so the
// same call can yield either kind of storage. A negative len means the whole string: -1 is passed
// to xmlDictLookup, and xmlStrdup is used instead of xmlStrndup. A null name gives null, which
// callers treat as failure only when they passed a name.
const xmlChar* make_name(xmlDoc* doc, const xmlChar* name, int len) {
  if (name == nullptr) return nullptr;
  if (doc != nullptr && doc->dict != nullptr) return xmlDictLookup(doc->dict, name, len);
  return len < 0 ? xmlStrdup(name) : xmlStrndup(name, len);
}

// Content kept inline lives in the node's own block, after the record (see new_text_like), so it
// is never freed separately. Only out-of-line content goes to free_dict_string with the given
// dictionary. In every case the content pointer ends null.
void free_node_content(xmlNode* node, xmlDict* dict) {
  if (node->content != nullptr && !has_inline_content(node)) free_dict_string(dict, node->content);
  if (has_inline_content(node)) node->properties = nullptr;
  node->content = nullptr;
}

}  // namespace qx

namespace {

// The block is zero-filled, so every field the caller does not set starts null. The cleanup paths
// in new_dtd_record and xmlNewNs rely on this when they free fields that were never assigned.
template <typename T>
T* alloc_record() {
  void* mem = xmlMalloc(sizeof(T));
  if (mem != nullptr) memset(mem, 0, sizeof(T));
  return static_cast<T*>(mem);
}

// Node and attribute records come from the record pool and go back to it
// with qx::pool_free.
template <typename T>
T* pooled_record(size_t extra = 0) {
  // extra asks for that many more bytes after the record. Only new_text_like uses it, to hold
  // short content inline.
  return static_cast<T*>(qx::pool_alloc_record<sizeof(T)>(extra));
}

// A node of the given kind with doc set; name and content are filled by
// the caller. Null on allocation failure.
xmlNode* alloc_node(xmlElementType type, xmlDoc* doc) {
  // The node is not registered yet. Each constructor calls qx::register_node only once everything
  // has succeeded, so failure paths just release the record.
  xmlNode* node = pooled_record<xmlNode>();
  if (node == nullptr) return nullptr;
  node->type = type;
  node->doc = doc;
  return node;
}

// Releases a node made by this file that failed before being finished:
// no callbacks, no children.
void discard_node(xmlNode* node) {
  xmlDict* dict = qx::doc_dict(node->doc);
  // Text and comment nodes carry the shared static names xmlStringText and xmlStringComment, and a
  // CDATA node's name is null, so those names must not be released.
  if (node->type != XML_TEXT_NODE && node->type != XML_COMMENT_NODE)
    qx::free_dict_string(dict, node->name);
  qx::free_node_content(node, dict);
  qx::pool_free(node);
}

// The element constructor shared by the xmlNew*Node forms. The name is
// taken over when eat is set; content is parsed for references (parse) or
// kept verbatim as one text child.
xmlNode* new_element(xmlDoc* doc, xmlNs* ns, const xmlChar* name, bool eat, const xmlChar* content,
                     bool parse) {
  // With a null name nothing was taken over. In every later failure an eaten name is released, so
  // the caller never keeps ownership of it.
  if (name == nullptr) return nullptr;
  xmlNode* node = alloc_node(XML_ELEMENT_NODE, doc);
  if (node == nullptr) {
    if (eat) qx::free_dict_string(qx::doc_dict(doc), name);
    return nullptr;
  }
  // An eaten name is stored as given, so it must come from the same storage make_name would use
  // for this doc: the dictionary if the doc has one, otherwise the heap.
  node->name = eat ? name : qx::make_name(doc, name);
  node->ns = ns;
  if (node->name == nullptr) {
    qx::pool_free(node);
    return nullptr;
  }
  if (content != nullptr) {
    if (parse) {
      // The element itself is the target of the parsed value, so any children it builds hang off
      // node. On error, discard_node releases the name.
      if (qx::xmlNodeParseAttValue(doc, node, content, -1, nullptr) < 0) {
        discard_node(node);
        return nullptr;
      }
    } else {
      // Raw content is not scanned for references. It becomes a single text child in the same doc,
      // with its parent set by hand.
      xmlNode* text = xmlNewDocText(doc, content);
      if (text == nullptr) {
        discard_node(node);
        return nullptr;
      }
      text->parent = node;
      node->firstChild = node->lastChild = text;
    }
  }
  // Registration happens last and only on success, so no failure path above ever returns after a
  // node was registered.
  qx::register_node(node);
  return node;
}

// A text-like node holding a copy of len bytes of content (len < 0: all).
xmlNode* new_text_like(xmlElementType type, const xmlChar* name, xmlDoc* doc,
                       const xmlChar* content, int len) {
  // There are two layouts. For example, content "hello" with len -1 gives n = 5. If that is under
  // the limit, the block gets 6 extra bytes holding "hello" and a terminator right after the
  // record. With len given, exactly len bytes are copied and a NUL is not searched for.
  if (content != nullptr) {
    // Short content goes into the node's own block, after the record.
    const size_t n = len < 0 ? strlen(reinterpret_cast<const char*>(content)) : size_t(len);
    // Strict less-than keeps sizeof(xmlNode) + n + 1 within kPoolMaxBytes. For example, with a
    // 120-byte record and a 256-byte limit, n may be at most 135.
    if (n < qx::kPoolMaxBytes - sizeof(xmlNode)) {
      xmlNode* node = pooled_record<xmlNode>(n + 1);
      if (node == nullptr) return nullptr;
      node->type = type;
      node->doc = doc;
      node->name = name;
      // node + 1 is the first byte past the record, where the extra bytes start.
      auto* area = reinterpret_cast<xmlChar*>(node + 1);
      memcpy(area, content, n);
      area[n] = 0;
      node->content = area;
      qx::register_node(node);
      return node;
    }
  }
  // This path is for long content or null content. Long content gets a separate heap copy; null
  // content leaves the field null.
  xmlNode* node = alloc_node(type, doc);
  if (node == nullptr) return nullptr;
  node->name = name;
  if (content != nullptr) {
    node->content = len < 0 ? xmlStrdup(content) : xmlStrndup(content, len);
    if (node->content == nullptr) {
      // The name here is either a static shared name or null, so only the record needs releasing.
      qx::pool_free(node);
      return nullptr;
    }
  }
  qx::register_node(node);
  return node;
}

// The name stored by an entity-reference node: "&name;" loses its
// ampersand and final semicolon.
const xmlChar* reference_name(xmlDoc* doc, const xmlChar* name) {
  // Without a leading ampersand the name is taken whole. "&amp;" becomes start "amp;" with len 4,
  // and the trailing semicolon drops len to 3, giving "amp". "&amp" gives "amp" too. A lone "&"
  // gives an empty name of length 0.
  if (name[0] != '&') return qx::make_name(doc, name);
  const xmlChar* start = name + 1;
  int len = xmlStrlen(start);
  if (len > 0 && start[len - 1] == ';') --len;
  return qx::make_name(doc, start, len);
}

// Only xmlNewReference looks the entity up. The content and child pointers are borrowed from the
// declaration, not copied. The entity's parent is left untouched, so walks that require
// child->parent to point back do not descend into it.
xmlNode* new_reference(xmlDoc* doc, const xmlChar* name, bool lookup) {
  if (name == nullptr) return nullptr;
  xmlNode* node = alloc_node(XML_ENTITY_REF_NODE, doc);
  if (node == nullptr) return nullptr;
  node->name = reference_name(doc, name);
  if (node->name == nullptr) {
    qx::pool_free(node);
    return nullptr;
  }
  if (lookup) {
    xmlEntity* ent = xmlGetDocEntity(doc, node->name);
    if (ent != nullptr) {
      node->content = ent->content;
      node->firstChild = node->lastChild = reinterpret_cast<xmlNode*>(ent);
    }
  }
  qx::register_node(node);
  return node;
}

// The attribute constructor behind xmlNewProp, xmlNewNsProp and
// xmlNewNsPropEatName: appended to node's list, ID detection when the
// attribute has a document.
// tail, when given, holds the element's last attribute (see new_prop_after).
xmlAttr* new_prop_internal(xmlNode* node, xmlNs* ns, const xmlChar* name, bool eat,
                           const xmlChar* value, xmlAttr** tail = nullptr) {
  // A null node yields a detached attribute with no doc. In that case ID detection is skipped and
  // nothing is linked.
  xmlDoc* doc = node != nullptr ? node->doc : nullptr;
  if (name == nullptr) return nullptr;
  // Attributes only belong on elements. On rejection an eaten name is still released, keeping the
  // ownership rule of the eat forms.
  if (node != nullptr && node->type != XML_ELEMENT_NODE) {
    if (eat) qx::free_dict_string(qx::doc_dict(doc), name);
    return nullptr;
  }
  xmlAttr* attr = pooled_record<xmlAttr>();
  if (attr == nullptr) {
    if (eat) qx::free_dict_string(qx::doc_dict(doc), name);
    return nullptr;
  }
  attr->type = XML_ATTRIBUTE_NODE;
  attr->parent = node;
  attr->doc = doc;
  attr->ns = ns;
  attr->name = eat ? name : qx::make_name(doc, name);
  if (attr->name == nullptr) {
    qx::pool_free(attr);
    return nullptr;
  }
  if (value != nullptr) {
    // The value becomes one text child verbatim, without reference parsing (unlike xmlNewDocProp).
    // xmlNewText makes it doc-less, so the doc is set afterwards.
    xmlNode* text = xmlNewText(value);
    if (text == nullptr) {
      qx::free_dict_string(qx::doc_dict(doc), attr->name);
      qx::pool_free(attr);
      return nullptr;
    }
    text->parent = reinterpret_cast<xmlNode*>(attr);
    text->doc = doc;
    attr->firstChild = attr->lastChild = text;
  }
  if (doc != nullptr) {
    // xmlIsID returns a negative value on error and 1 for an ID. For an ID, the value is
    // registered in the doc's table. Both steps happen before linking, so on failure the element's
    // attribute list is unchanged.
    int is_id = xmlIsID(doc, node, attr);
    if (is_id < 0 || (is_id == 1 && xmlAddIDSafe(attr, value) < 0)) {
      // Nothing was registered: release what this call made.
      xmlFreeNodeList(attr->firstChild);
      qx::free_dict_string(qx::doc_dict(doc), attr->name);
      qx::pool_free(attr);
      return nullptr;
    }
  }
  if (node != nullptr) {
    // With tail the append takes constant time using the cached last attribute, so *tail must hold
    // the current last attribute. Without tail the list is walked from properties to its end on
    // each call.
    xmlAttr* last = tail != nullptr ? *tail : node->properties;
    while (tail == nullptr && last != nullptr && last->nextSibling != nullptr)
      last = last->nextSibling;
    if (last == nullptr) {
      node->properties = attr;
    } else {
      last->nextSibling = attr;
      attr->prevSibling = last;
    }
    if (tail != nullptr) *tail = attr;
  }
  // Registration follows linking, so a registered attribute is already in its element's list.
  qx::register_node(attr);
  return attr;
}

// The document's first DTD child, if any.
xmlDtd* dtd_child(const xmlDoc* doc) {
  // This scans only the doc's direct children and stops at the first DTD.
  for (xmlNode* cur = doc->firstChild; cur != nullptr; cur = cur->nextSibling)
    if (cur->type == XML_DTD_NODE) return reinterpret_cast<xmlDtd*>(cur);
  return nullptr;
}

// A DTD record with copies of the three strings, not attached anywhere.
xmlDtd* new_dtd_record(xmlDoc* doc, const xmlChar* name, const xmlChar* ExternalID,
                       const xmlChar* SystemID) {
  // The strings are heap copies, never dictionary strings. ok collects every copy's result. Thanks
  // to the zero fill, the three frees on failure cover both assigned and unassigned fields.
  xmlDtd* dtd = alloc_record<xmlDtd>();
  if (dtd == nullptr) return nullptr;
  dtd->type = XML_DTD_NODE;
  dtd->doc = doc;
  bool ok = true;
  if (name != nullptr) ok &= (dtd->name = xmlStrdup(name)) != nullptr;
  if (ExternalID != nullptr) ok &= (dtd->ExternalID = xmlStrdup(ExternalID)) != nullptr;
  if (SystemID != nullptr) ok &= (dtd->SystemID = xmlStrdup(SystemID)) != nullptr;
  if (!ok) {
    xmlFree(const_cast<xmlChar*>(dtd->name));
    xmlFree(const_cast<xmlChar*>(dtd->ExternalID));
    xmlFree(const_cast<xmlChar*>(dtd->SystemID));
    xmlFree(dtd);
    return nullptr;
  }
  return dtd;
}

}  // namespace

xmlAttr* qx::new_prop_after(xmlNode* node, xmlAttr** tail, xmlNs* ns, const xmlChar* name,
                            const xmlChar* value) {
  return new_prop_internal(node, ns, name, false, value, tail);
}

extern "C" {

// A null version defaults to "1.0". The record points to itself through doc, has no dictionary,
// and is marked as built by the user.
QUARNIX_API xmlDocPtr xmlNewDoc(const xmlChar* version) {
  xmlDoc* doc = alloc_record<xmlDoc>();
  if (doc == nullptr) return nullptr;
  doc->type = XML_DOCUMENT_NODE;
  doc->version = xmlStrdup(version != nullptr ? version : reinterpret_cast<const xmlChar*>("1.0"));
  if (doc->version == nullptr) {
    xmlFree(doc);
    return nullptr;
  }
  doc->standalone = -1;
  doc->compression = -1;
  doc->doc = doc;
  doc->charset = 1;  // UTF-8
  doc->docProperties = XML_DOC_USERBUILT;
  qx::register_node(doc);
  return doc;
}

QUARNIX_API xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar* name, const xmlChar* ExternalID,
                                const xmlChar* SystemID) {
  // Only one external subset is allowed per doc. The new DTD is recorded in extSubset but not
  // linked among the doc's children.
  if (doc != nullptr && doc->extSubset != nullptr) return nullptr;
  xmlDtd* dtd = new_dtd_record(doc, name, ExternalID, SystemID);
  if (dtd == nullptr) return nullptr;
  if (doc != nullptr) doc->extSubset = dtd;
  qx::register_node(dtd);
  return dtd;
}

// A DTD in the doc's child list takes precedence over the intSubset field.
QUARNIX_API xmlDtdPtr xmlGetIntSubset(const xmlDoc* doc) {
  if (doc == nullptr) return nullptr;
  xmlDtd* dtd = dtd_child(doc);
  return dtd != nullptr ? dtd : doc->intSubset;
}

QUARNIX_API xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar* name,
                                         const xmlChar* ExternalID, const xmlChar* SystemID) {
  // An existing internal subset is returned as is, whatever name and IDs were passed.
  if (doc != nullptr) {
    xmlDtd* existing = xmlGetIntSubset(doc);
    if (existing != nullptr) return existing;
  }
  xmlDtd* dtd = new_dtd_record(doc, name, ExternalID, SystemID);
  if (dtd == nullptr) return nullptr;
  if (doc != nullptr) {
    doc->intSubset = dtd;
    dtd->parent = doc;
    xmlNode* node = reinterpret_cast<xmlNode*>(dtd);
    if (doc->firstChild == nullptr) {
      doc->firstChild = doc->lastChild = node;
    } else if (doc->type == XML_HTML_DOCUMENT_NODE) {
      node->nextSibling = doc->firstChild;
      doc->firstChild->prevSibling = node;
      doc->firstChild = node;
    } else {
      // XML documents put it just before the first element. For example, with children comment,
      // PI, root, it lands between PI and root; with no element, it goes at the end.
      xmlNode* elem = doc->firstChild;
      while (elem != nullptr && elem->type != XML_ELEMENT_NODE) elem = elem->nextSibling;
      if (elem == nullptr) {
        node->prevSibling = doc->lastChild;
        doc->lastChild->nextSibling = node;
        doc->lastChild = node;
      } else {
        node->nextSibling = elem;
        node->prevSibling = elem->prevSibling;
        if (elem->prevSibling == nullptr)
          doc->firstChild = node;
        else
          elem->prevSibling->nextSibling = node;
        elem->prevSibling = node;
      }
    }
  }
  qx::register_node(dtd);
  return dtd;
}

QUARNIX_API xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar* href, const xmlChar* prefix) {
  // A non-element node is rejected. A null node gives a free-standing record.
  if (node != nullptr && node->type != XML_ELEMENT_NODE) return nullptr;
  xmlNs* last = nullptr;
  if (node != nullptr) {
    for (xmlNs* cur = node->nsDefs; cur != nullptr; cur = cur->next) {
      // A prefix that is already declared with an href makes this return null. last ends on the
      // final declaration so the new one can be appended.
      if (cur->href != nullptr && xmlStrEqual(cur->prefix, prefix)) return nullptr;
      last = cur;
    }
  }
  xmlNs* ns = alloc_record<xmlNs>();
  if (ns == nullptr) return nullptr;
  ns->type = XML_NAMESPACE_DECL;
  bool ok = true;
  if (href != nullptr) ok &= (ns->href = xmlStrdup(href)) != nullptr;
  if (prefix != nullptr) ok &= (ns->prefix = xmlStrdup(prefix)) != nullptr;
  if (!ok) {
    // The half-built record, with null fields from the zero fill, goes to xmlFreeNs.
    xmlFreeNs(ns);
    return nullptr;
  }
  if (node != nullptr) {
    if (last == nullptr)
      node->nsDefs = ns;
    else
      last->next = ns;
  }
  return ns;
}

QUARNIX_API void xmlSetNs(xmlNodePtr node, xmlNsPtr ns) {
  if (node == nullptr) return;
  // Other node kinds are ignored. The attribute's ns is reached through the xmlAttr layout.
  if (node->type == XML_ELEMENT_NODE)
    node->ns = ns;
  else if (node->type == XML_ATTRIBUTE_NODE)
    reinterpret_cast<xmlAttr*>(node)->ns = ns;
}

QUARNIX_API xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar* name) {
  // There is no doc, so the name is a heap copy. The parse flag has no effect because content is
  // null.
  return new_element(nullptr, ns, name, false, nullptr, true);
}

QUARNIX_API xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar* name) {
  return new_element(nullptr, ns, name, true, nullptr, true);
}

QUARNIX_API xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar* name,
                                     const xmlChar* content) {
  return new_element(doc, ns, name, false, content, true);
}

QUARNIX_API xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar* name,
                                            const xmlChar* content) {
  return new_element(doc, ns, name, true, content, true);
}

QUARNIX_API xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar* name,
                                        const xmlChar* content) {
  // Content is kept verbatim as one text child, not scanned for references.
  return new_element(doc, ns, name, false, content, false);
}

}  // extern "C"

namespace {

xmlNode* new_child(xmlNode* parent, xmlNs* ns, const xmlChar* name, const xmlChar* content,
                   bool parse) {
  // Only elements, documents and fragments accept children. An element parent lends its namespace
  // when ns is null.
  if (parent == nullptr || name == nullptr) return nullptr;
  switch (parent->type) {
    case XML_ELEMENT_NODE:
      if (ns == nullptr) ns = parent->ns;
      break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      break;
    default:
      return nullptr;
  }
  // The child is built in the parent's doc, then appended as its last child.
  xmlNode* cur = new_element(parent->doc, ns, name, false, content, parse);
  if (cur == nullptr) return nullptr;
  cur->parent = parent;
  if (parent->lastChild == nullptr) {
    parent->firstChild = parent->lastChild = cur;
  } else {
    cur->prevSibling = parent->lastChild;
    parent->lastChild->nextSibling = cur;
    parent->lastChild = cur;
  }
  return cur;
}

}  // namespace

extern "C" {

QUARNIX_API xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar* name,
                                   const xmlChar* content) {
  return new_child(parent, ns, name, content, true);
}

QUARNIX_API xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar* name,
                                       const xmlChar* content) {
  return new_child(parent, ns, name, content, false);
}

QUARNIX_API xmlNodePtr xmlNewText(const xmlChar* content) {
  return new_text_like(XML_TEXT_NODE, xmlStringText, nullptr, content, -1);
}

QUARNIX_API xmlNodePtr xmlNewTextLen(const xmlChar* content, int len) {
  // A negative len is rejected here because new_text_like would read it as "whole string".
  if (len < 0) return nullptr;
  return new_text_like(XML_TEXT_NODE, xmlStringText, nullptr, content, len);
}

QUARNIX_API xmlNodePtr xmlNewDocText(const xmlDoc* doc, const xmlChar* content) {
  return new_text_like(XML_TEXT_NODE, xmlStringText, const_cast<xmlDoc*>(doc), content, -1);
}

QUARNIX_API xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar* content, int len) {
  if (len < 0) return nullptr;
  return new_text_like(XML_TEXT_NODE, xmlStringText, doc, content, len);
}

QUARNIX_API xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar* content, int len) {
  if (len < 0) return nullptr;
  // CDATA nodes get a null name, which discard_node never frees.
  return new_text_like(XML_CDATA_SECTION_NODE, nullptr, doc, content, len);
}

QUARNIX_API xmlNodePtr xmlNewComment(const xmlChar* content) {
  return new_text_like(XML_COMMENT_NODE, xmlStringComment, nullptr, content, -1);
}

QUARNIX_API xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar* content) {
  return new_text_like(XML_COMMENT_NODE, xmlStringComment, doc, content, -1);
}

// The PI name comes from make_name. The content is always a separate heap copy, never inline.
QUARNIX_API xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar* name, const xmlChar* content) {
  if (name == nullptr) return nullptr;
  xmlNode* node = alloc_node(XML_PI_NODE, doc);
  if (node == nullptr) return nullptr;
  node->name = qx::make_name(doc, name);
  if (node->name == nullptr) {
    qx::pool_free(node);
    return nullptr;
  }
  if (content != nullptr) {
    node->content = xmlStrdup(content);
    if (node->content == nullptr) {
      discard_node(node);
      return nullptr;
    }
  }
  qx::register_node(node);
  return node;
}

QUARNIX_API xmlNodePtr xmlNewPI(const xmlChar* name, const xmlChar* content) {
  return xmlNewDocPI(nullptr, name, content);
}

// Character references keep only the name, with no entity lookup.
QUARNIX_API xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar* name) {
  return new_reference(doc, name, false);
}

QUARNIX_API xmlNodePtr xmlNewReference(const xmlDoc* doc, const xmlChar* name) {
  return new_reference(const_cast<xmlDoc*>(doc), name, true);
}

// The fragment starts empty and is registered at once, since nothing else can fail.
QUARNIX_API xmlNodePtr xmlNewDocFragment(xmlDocPtr doc) {
  xmlNode* node = alloc_node(XML_DOCUMENT_FRAG_NODE, doc);
  if (node != nullptr) qx::register_node(node);
  return node;
}

QUARNIX_API xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar* name, const xmlChar* value) {
  return new_prop_internal(node, nullptr, name, false, value);
}

QUARNIX_API xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar* name,
                                    const xmlChar* value) {
  return new_prop_internal(node, ns, name, false, value);
}

QUARNIX_API xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar* name,
                                           const xmlChar* value) {
  return new_prop_internal(node, ns, name, true, value);
}

// The attribute has no parent and is not linked or checked for IDs. Its value is parsed into
// children with the attribute itself as the target.
QUARNIX_API xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar* name, const xmlChar* value) {
  if (name == nullptr) return nullptr;
  xmlAttr* attr = pooled_record<xmlAttr>();
  if (attr == nullptr) return nullptr;
  attr->type = XML_ATTRIBUTE_NODE;
  attr->doc = doc;
  attr->name = qx::make_name(doc, name);
  if (attr->name == nullptr) {
    qx::pool_free(attr);
    return nullptr;
  }
  if (value != nullptr &&
      qx::xmlNodeParseAttValue(doc, reinterpret_cast<xmlNode*>(attr), value, -1, nullptr) < 0) {
    qx::free_dict_string(qx::doc_dict(doc), attr->name);
    qx::pool_free(attr);
    return nullptr;
  }
  qx::register_node(attr);
  return attr;
}

}  // extern "C"
