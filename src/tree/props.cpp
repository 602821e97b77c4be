// Attributes and inherited properties: lookup with and without namespace
// and with DTD defaults, setting and removing values (ID entries kept in
// step), xml:lang, xml:space and xml:base with base-URI resolution, the
// compression levels and the XHTML DTD test.
#include <atomic>
#include <cstring>

#include "quarnix/dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "tree/content.h"
#include "tree/tree_internal.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The process-wide compression level.
constinit std::atomic<int> g_compress_mode{0};

// Clamps to the range 0..9: -3 gives 0, 12 gives 9 and 5 stays 5; both the document and the
// process-wide setters store only clamped values.
int clamp_compression(int mode) { return mode < 0 ? 0 : mode > 9 ? 9 : mode; }

// The declaration of attribute name (prefix) of element elem in doc's
// internal subset, else in its external subset.
xmlAttribute* dtd_attr(const xmlDoc* doc, const xmlChar* elem, const xmlChar* name,
                       const xmlChar* prefix) {
  // Callers reach this only after xmlGetPropNodeInternal has checked that doc->intSubset is
  // non-null. The internal subset is searched first, so an internal declaration shadows an
  // external one for the same element and attribute.
  xmlAttribute* decl = xmlGetDtdQAttrDesc(doc->intSubset, elem, name, prefix);
  if (decl == nullptr && doc->extSubset != nullptr)
    decl = xmlGetDtdQAttrDesc(doc->extSubset, elem, name, prefix);
  return decl;
}

// A declaration counts only when it carries a default value. The declaration record itself is
// returned cast to xmlAttr, and xmlGetPropNodeValueInternal recognises it by its
// XML_ATTRIBUTE_DECL type, so callers must not treat the result as a real attribute node.
xmlAttr* with_default(xmlAttribute* decl) {
  return decl != nullptr && decl->defaultValue != nullptr ? reinterpret_cast<xmlAttr*>(decl)
                                                          : nullptr;
}

// The DTD default of attribute (name, nsName) of elem: the lookup runs
// under each prefix that can stand for nsName.
xmlAttr* dtd_default(const xmlNode* elem, const xmlChar* name, const xmlChar* nsName) {
  const xmlDoc* doc = elem->doc;
  // xmlBuildQName writes into this stack buffer when the name fits, else it allocates; "h" with
  // "table" needs 8 bytes and stays here.
  xmlChar mem[64];
  const xmlChar* qname = elem->name;
  // Attribute declarations are keyed by the element's qualified name, so a prefixed element is
  // looked up as "prefix:name".
  if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
    qname = xmlBuildQName(elem->name, elem->ns->prefix, mem, sizeof mem);
    if (qname == nullptr) return nullptr;
  }
  xmlAttribute* decl = nullptr;
  // No namespace looks for an unprefixed declaration, and the XML namespace always uses the prefix
  // "xml". Any other namespace tries every in-scope prefix whose href matches, in list order,
  // until one has a declaration.
  if (nsName == nullptr) {
    decl = dtd_attr(doc, qname, name, nullptr);
  } else if (xmlStrEqual(nsName, qx::xml_namespace())) {
    decl = dtd_attr(doc, qname, name, X("xml"));
  } else {
    xmlNs** list = nullptr;
    // When the namespace list can't be obtained, no prefix is tried and no default is found.
    if (xmlGetNsListSafe(doc, elem, &list) == 0) {
      for (xmlNs** p = list; *p != nullptr && decl == nullptr; ++p)
        if (xmlStrEqual((*p)->href, nsName)) decl = dtd_attr(doc, qname, name, (*p)->prefix);
      xmlFree(list);
    }
  }
  // The qualified name is freed only when xmlBuildQName allocated it, that is, when it is neither
  // the element's own name nor the stack buffer.
  if (qname != elem->name && qname != mem) xmlFree(const_cast<xmlChar*>(qname));
  return with_default(decl);
}

// Sets or replaces attribute name in ns (may be null) of element node.
xmlAttr* set_ns_prop(xmlNode* node, xmlNs* ns, const xmlChar* name, const xmlChar* value) {
  // A namespace without an href is rejected before anything changes.
  if (name == nullptr || (ns != nullptr && ns->href == nullptr)) return nullptr;
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return nullptr;
  // The lookup goes by href, not prefix, so an attribute in the same namespace under another
  // prefix is reused and its ns pointer replaced below. DTD defaults are not counted as existing
  // attributes.
  xmlAttr* prop = qx::xmlGetPropNodeInternal(node, name, ns != nullptr ? ns->href : nullptr, false);
  if (prop == nullptr) return xmlNewNsProp(node, ns, name, value);
  // The new value exists before anything of the old one goes.
  xmlNode* text = nullptr;
  // A null value leaves the attribute with no children, which is empty content.
  if (value != nullptr) {
    text = xmlNewDocText(node->doc, value);
    if (text == nullptr) return nullptr;
  }
  bool is_id = prop->attrType == XML_ATTR_TYPE_ID;
  // The old value's entry leaves the document's ID table, and attrType is set back so the
  // attribute stays an ID and its new value can be registered.
  if (is_id) {
    qx::remove_attr_id(prop);
    prop->attrType = XML_ATTR_TYPE_ID;
  }
  // The old children go only after the new text node exists, so an allocation failure above leaves
  // the old value intact.
  xmlFreeNodeList(prop->firstChild);
  prop->firstChild = prop->lastChild = text;
  if (text != nullptr) text->parent = reinterpret_cast<xmlNode*>(prop);
  prop->ns = ns;
  // A failed ID registration reports null, while the new value is already in place.
  if (is_id && value != nullptr && xmlAddIDSafe(prop, value) < 0) return nullptr;
  return prop;
}

// Sets xml:name of an element. 0, 1 not an element, -1 failure.
int set_xml_attr(xmlNode* node, const char* name, const xmlChar* value) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return 1;
  xmlNs* ns = nullptr;
  // Failing to find or create the xml namespace binding is reported as -1, the same as a failed
  // set.
  if (qx::xmlSearchNsSafe(node, X("xml"), &ns) != 0 || ns == nullptr) return -1;
  return set_ns_prop(node, ns, X(name), value) != nullptr ? 0 : -1;
}

// The value of xml:name on node itself (null when absent); *failed is set
// on memory failure.
xmlChar* xml_attr_value(const xmlNode* node, const char* name, bool* failed) {
  // Only the node itself is searched, with no DTD defaults, and the attribute is matched by the
  // XML namespace URI rather than by prefix.
  xmlAttr* prop = qx::xmlGetPropNodeInternal(node, X(name), qx::xml_namespace(), false);
  if (prop == nullptr) return nullptr;
  xmlChar* value = qx::xmlGetPropNodeValueInternal(prop);
  // A present attribute whose value can't be read counts as a memory failure, so callers walking
  // up the tree can tell "absent" from "failed".
  if (value == nullptr) *failed = true;
  return value;
}

bool starts_with(const xmlChar* s, const char* prefix) {
  return xmlStrncmp(s, X(prefix), static_cast<int>(strlen(prefix))) == 0;
}

// The base URI of an HTML document: the href of its base element.
int html_base(const xmlDoc* doc, xmlChar** base) {
  // Descends into html and head elements, case-insensitively, and scans their children; the first
  // base element decides. For <html><head><title/><base href="x"/></head></html> the result is
  // "x".
  const xmlNode* cur = doc->firstChild;
  while (cur != nullptr) {
    // A node without a name ends the search with 0 and no base.
    if (cur->name == nullptr) return 0;
    if (cur->type == XML_ELEMENT_NODE) {
      if (xmlStrcasecmp(cur->name, X("html")) == 0 || xmlStrcasecmp(cur->name, X("head")) == 0) {
        cur = cur->firstChild;
        continue;
      }
      if (xmlStrcasecmp(cur->name, X("base")) == 0) {
        xmlAttr* href = qx::xmlGetPropNodeInternal(cur, X("href"), nullptr, false);
        // A base element without href returns 1, unlike a missing base element, which returns 0.
        if (href == nullptr) return 1;
        *base = qx::xmlGetPropNodeValueInternal(href);
        return *base != nullptr ? 0 : -1;
      }
    }
    cur = cur->nextSibling;
  }
  return 0;
}

}  // namespace

namespace qx {

xmlAttr* xmlGetPropNodeInternal(const xmlNode* node, const xmlChar* name, const xmlChar* nsName,
                                bool useDTD) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || name == nullptr) return nullptr;
  for (xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling) {
    if (nsName != nullptr) {
      // The href pointers are compared before the strings, which are equal in value when they are
      // the same pointer. With nsName set, attributes without a namespace never match; without it,
      // only attributes without a namespace do.
      if (a->ns != nullptr && (a->ns->href == nsName || xmlStrEqual(a->ns->href, nsName)) &&
          xmlStrEqual(a->name, name))
        return a;
    } else if (a->ns == nullptr && xmlStrEqual(a->name, name)) {
      return a;
    }
  }
  // DTD defaults are consulted only on request and only when the document has an internal subset;
  // an external subset alone is never searched.
  if (!useDTD || node->doc == nullptr || node->doc->intSubset == nullptr) return nullptr;
  return dtd_default(node, name, nsName);
}

xmlChar* xmlGetPropNodeValueInternal(const xmlAttr* prop) {
  if (prop == nullptr) return nullptr;
  // A DTD declaration yields a copy of its default value; a real attribute yields the text of its
  // children.
  if (prop->type == XML_ATTRIBUTE_DECL)
    return xmlStrdup(reinterpret_cast<const xmlAttribute*>(prop)->defaultValue);
  return xmlNodeGetContent(reinterpret_cast<const xmlNode*>(prop));
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlAttrPtr xmlHasProp(const xmlNode* node, const xmlChar* name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || name == nullptr) return nullptr;
  // Matches the local name in any namespace, so with both a:id and id present, whichever comes
  // first in the list wins.
  for (xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling)
    if (xmlStrEqual(a->name, name)) return a;
  const xmlDoc* doc = node->doc;
  if (doc == nullptr || doc->intSubset == nullptr) return nullptr;
  // The DTD lookup uses the element's local name with no prefix.
  xmlAttribute* decl = xmlGetDtdAttrDesc(doc->intSubset, node->name, name);
  if (decl == nullptr && doc->extSubset != nullptr)
    decl = xmlGetDtdAttrDesc(doc->extSubset, node->name, name);
  return with_default(decl);
}

QUARNIX_API xmlAttrPtr xmlHasNsProp(const xmlNode* node, const xmlChar* name,
                                    const xmlChar* nsName) {
  return qx::xmlGetPropNodeInternal(node, name, nsName, true);
}

QUARNIX_API xmlChar* xmlGetProp(const xmlNode* node, const xmlChar* name) {
  return qx::xmlGetPropNodeValueInternal(xmlHasProp(node, name));
}

QUARNIX_API xmlChar* xmlGetNsProp(const xmlNode* node, const xmlChar* name, const xmlChar* nsName) {
  return qx::xmlGetPropNodeValueInternal(qx::xmlGetPropNodeInternal(node, name, nsName, true));
}

QUARNIX_API xmlChar* xmlGetNoNsProp(const xmlNode* node, const xmlChar* name) {
  return qx::xmlGetPropNodeValueInternal(qx::xmlGetPropNodeInternal(node, name, nullptr, true));
}

QUARNIX_API int xmlNodeGetAttrValue(const xmlNode* node, const xmlChar* name, const xmlChar* nsName,
                                    xmlChar** value) {
  // Returns 1 when absent, 0 on success, -1 on failure; DTD defaults are not used.
  if (value == nullptr) return 1;
  *value = nullptr;
  xmlAttr* prop = qx::xmlGetPropNodeInternal(node, name, nsName, false);
  if (prop == nullptr) return 1;
  *value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(prop));
  return *value != nullptr ? 0 : -1;
}

QUARNIX_API xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar* name,
                                    const xmlChar* value) {
  return set_ns_prop(node, ns, name, value);
}

QUARNIX_API xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar* name, const xmlChar* value) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || name == nullptr) return nullptr;
  int len = 0;
  // The local part follows the first colon, and len is the prefix length: "xlink:href" gives
  // "href" with len 5.
  const xmlChar* local = xmlSplitQName3(name, &len);
  if (local != nullptr) {
    xmlChar mem[64];
    // The prefix is copied into the stack buffer when it is shorter than 64 bytes, otherwise onto
    // the heap.
    xmlChar* prefix = len < static_cast<int>(sizeof mem) ? mem : xmlStrndup(name, len);
    if (prefix == nullptr) return nullptr;
    if (prefix == mem) {
      memcpy(mem, name, static_cast<size_t>(len));
      mem[len] = 0;
    }
    xmlNs* ns = nullptr;
    int res = qx::xmlSearchNsSafe(node, prefix, &ns);
    if (prefix != mem) xmlFree(prefix);
    if (res < 0) return nullptr;
    // If the prefix is unbound, the whole name, colon included, becomes the name of an attribute
    // without a namespace.
    if (ns != nullptr) return set_ns_prop(node, ns, local, value);
  }
  return set_ns_prop(node, nullptr, name, value);
}

QUARNIX_API int xmlUnsetProp(xmlNodePtr node, const xmlChar* name) {
  // Only an attribute without a namespace is removed; a namespaced one with the same local name
  // stays.
  xmlAttr* prop = qx::xmlGetPropNodeInternal(node, name, nullptr, false);
  if (prop == nullptr) return -1;
  // The attribute is unlinked before it is freed, so the element's attribute list no longer refers
  // to it.
  xmlUnlinkNode(reinterpret_cast<xmlNode*>(prop));
  xmlFreeProp(prop);
  return 0;
}

QUARNIX_API int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar* name) {
  xmlAttr* prop = qx::xmlGetPropNodeInternal(node, name, ns != nullptr ? ns->href : nullptr, false);
  if (prop == nullptr) return -1;
  xmlUnlinkNode(reinterpret_cast<xmlNode*>(prop));
  xmlFreeProp(prop);
  return 0;
}

QUARNIX_API int xmlNodeSetLang(xmlNodePtr node, const xmlChar* lang) {
  return set_xml_attr(node, "lang", lang);
}

QUARNIX_API xmlChar* xmlNodeGetLang(const xmlNode* node) {
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
  // Walks up from node, skipping non-element ancestors. The nearest element carrying xml:lang wins
  // and a copy of its value is returned; a read failure ends the walk with null.
  for (const xmlNode* cur = node; cur != nullptr; cur = cur->parent) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    bool failed = false;
    xmlChar* value = xml_attr_value(cur, "lang", &failed);
    if (value != nullptr || failed) return value;
  }
  return nullptr;
}

QUARNIX_API int xmlNodeSetSpacePreserve(xmlNodePtr node, int val) {
  return set_xml_attr(node, "space", X(val != 0 ? "preserve" : "default"));
}

QUARNIX_API int xmlNodeGetSpacePreserve(const xmlNode* node) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return -1;
  for (const xmlNode* cur = node; cur != nullptr; cur = cur->parent) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    bool failed = false;
    xmlChar* value = xml_attr_value(cur, "space", &failed);
    if (failed) return -1;
    if (value == nullptr) continue;
    // Values other than "preserve" and "default" are skipped and the walk goes on upward.
    // xml:space="foo" on a child with "preserve" on its parent gives 1.
    int ret = xmlStrEqual(value, X("preserve")) ? 1 : xmlStrEqual(value, X("default")) ? 0 : -1;
    xmlFree(value);
    if (ret >= 0) return ret;
  }
  return -1;
}

QUARNIX_API int xmlNodeSetBase(xmlNodePtr node, const xmlChar* uri) {
  if (node == nullptr) return -1;
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      xmlNs* ns = nullptr;
      if (qx::xmlSearchNsSafe(node, X("xml"), &ns) != 0 || ns == nullptr) return -1;
      xmlChar* fixed = xmlPathToURI(uri);
      if (fixed == nullptr) return -1;
      xmlAttr* prop = set_ns_prop(node, ns, X("base"), fixed);
      xmlFree(fixed);
      return prop != nullptr ? 0 : -1;
    }
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
      xmlDoc* doc = reinterpret_cast<xmlDoc*>(node);
      xmlChar* fixed = nullptr;
      // For documents a null uri clears the URL. The old URL is released through the document's
      // dictionary, since it may be a dictionary string.
      if (uri != nullptr && (fixed = xmlPathToURI(uri)) == nullptr) return -1;
      qx::free_dict_string(doc->dict, doc->URL);
      doc->URL = fixed;
      return 0;
    }
    default:
      return -1;
  }
}

QUARNIX_API int xmlNodeGetBaseSafe(const xmlDoc* doc, const xmlNode* node, xmlChar** base) {
  if (base == nullptr) return 1;
  *base = nullptr;
  // Unusable input returns 1. An HTML document takes its base only from its base element and
  // ignores node.
  if (doc == nullptr && node == nullptr) return 1;
  if (node != nullptr && node->type == XML_NAMESPACE_DECL) return 1;
  if (doc == nullptr) doc = node->doc;
  if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) return html_base(doc, base);
  if (node == nullptr) {
    if (doc->URL == nullptr) return 0;
    *base = xmlStrdup(doc->URL);
    return *base != nullptr ? 0 : -1;
  }
  xmlChar* collected = nullptr;
  for (const xmlNode* cur = node; cur != nullptr; cur = cur->parent) {
    // An entity declaration on the path ends the walk. Its URI replaces anything collected, or,
    // when it has none, only the document URL still applies.
    if (cur->type == XML_ENTITY_DECL) {
      const xmlEntity* ent = reinterpret_cast<const xmlEntity*>(cur);
      if (ent->URI == nullptr) break;
      xmlFree(collected);
      *base = xmlStrdup(ent->URI);
      return *base != nullptr ? 0 : -1;
    }
    if (cur->type != XML_ELEMENT_NODE) continue;
    bool failed = false;
    xmlChar* xb = xml_attr_value(cur, "base", &failed);
    if (failed) {
      xmlFree(collected);
      return -1;
    }
    if (xb == nullptr) continue;
    if (collected != nullptr) {
      xmlChar* resolved = nullptr;
      int res = xmlBuildURISafe(collected, xb, &resolved);
      xmlFree(collected);
      xmlFree(xb);
      if (res != 0) return res;
      collected = resolved;
    } else {
      collected = xb;
    }
    if (collected != nullptr &&
        (starts_with(collected, "http://") || starts_with(collected, "ftp://") ||
         starts_with(collected, "urn:"))) {
      *base = collected;
      return 0;
    }
  }
  // Whatever remains relative is resolved against the document URL; with nothing collected, a copy
  // of the URL is the base.
  if (doc != nullptr && doc->URL != nullptr) {
    if (collected == nullptr) {
      *base = xmlStrdup(doc->URL);
      return *base != nullptr ? 0 : -1;
    }
    xmlChar* resolved = nullptr;
    int res = xmlBuildURISafe(collected, doc->URL, &resolved);
    xmlFree(collected);
    if (res != 0) return res;
    *base = resolved;
    return 0;
  }
  *base = collected;
  return 0;
}

QUARNIX_API xmlChar* xmlNodeGetBase(const xmlDoc* doc, const xmlNode* node) {
  xmlChar* base = nullptr;
  // Failure and "not applicable" (1) both become null here.
  if (xmlNodeGetBaseSafe(doc, node, &base) != 0) {
    xmlFree(base);
    return nullptr;
  }
  return base;
}

QUARNIX_API int xmlGetDocCompressMode(const xmlDoc* doc) {
  return doc != nullptr ? doc->compression : -1;
}

QUARNIX_API void xmlSetDocCompressMode(xmlDocPtr doc, int mode) {
  if (doc != nullptr) doc->compression = clamp_compression(mode);
}

// Relaxed ordering suffices because only the value itself is shared; no other data is published
// with it.
QUARNIX_API int xmlGetCompressMode(void) { return g_compress_mode.load(std::memory_order_relaxed); }

QUARNIX_API void xmlSetCompressMode(int mode) {
  g_compress_mode.store(clamp_compression(mode), std::memory_order_relaxed);
}

QUARNIX_API int xmlIsXHTML(const xmlChar* systemID, const xmlChar* publicID) {
  // Both null gives -1. Public identifiers are checked first, and a match on either list is
  // enough.
  if (systemID == nullptr && publicID == nullptr) return -1;
  static constexpr const char* kPublic[] = {"-//W3C//DTD XHTML 1.0 Strict//EN",
                                            "-//W3C//DTD XHTML 1.0 Frameset//EN",
                                            "-//W3C//DTD XHTML 1.0 Transitional//EN"};
  static constexpr const char* kSystem[] = {
      "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd",
      "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd",
      "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd"};
  for (const char* id : kPublic)
    if (publicID != nullptr && xmlStrEqual(publicID, X(id))) return 1;
  for (const char* id : kSystem)
    if (systemID != nullptr && xmlStrEqual(systemID, X(id))) return 1;
  return 0;
}

}  // extern "C"
