// Tree-building handlers for elements: the namespace-aware start and end
// tags (names straight from the dictionary, namespace records attached to
// the parser's bindings, attributes built without intermediate copies),
// the non-namespace path with its own namespace processing and DTD
// defaults, and ID/IDREF registration of attribute values.
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "tree/content.h"
#include "tree/tree_internal.h"

namespace {

inline xmlParserCtxt* as_ctxt(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Node names of this document may be the context's dictionary strings
// themselves: the document shares that dictionary.
inline bool names_from_dict(const xmlParserCtxt* ctxt, const xmlDoc* doc) {
  return ctxt->dictNames && ctxt->dict != nullptr && doc->dict == ctxt->dict;
}

// Validation without any declaration to validate against.
bool lacks_dtd(const xmlDoc* doc) {
  if (doc->extSubset != nullptr) return false;
  const xmlDtd* dtd = doc->intSubset;
  return dtd == nullptr || (dtd->elements == nullptr && dtd->attributes == nullptr &&
                            dtd->entities == nullptr && dtd->notations == nullptr);
}

void check_no_dtd(xmlParserCtxt* ctxt, const xmlDoc* doc, int code) {
  if (!ctxt->validate || !lacks_dtd(doc)) return;
  qx::err_validity(ctxt, code, "Validation failed: no DTD found !");
  ctxt->valid = 0;
  ctxt->validate = 0;
}

}  // namespace

namespace qx {
// The attribute validation hook (value of len bytes, or zero-terminated
// when len < 0): 1 valid, 0 not.
int validate_parsed_attribute(xmlParserCtxt* ctxt, xmlNode* elem, xmlAttr* attr,
                              const xmlChar* value, int len);
}  // namespace qx

namespace {

// Whether a (non-null) prefix is xml: the parser passes its dictionary's
// string, other callers any copy.
inline bool is_xml_prefix(const xmlParserCtxt* ctxt, const xmlChar* prefix) {
  return prefix == ctxt->strXml || (prefix[0] == 'x' && xmlStrEqual(prefix, X("xml")));
}

// Whether validation hooks run for this context and document.
inline bool validating(const xmlParserCtxt* ctxt, const xmlDoc* doc) {
  return ctxt->validate && ctxt->html == 0 && ctxt->wellFormed && doc->intSubset != nullptr;
}

// An element record: recycled from the context's free list or new. Takes
// the name (freed on failure unless the document's dictionary owns it).
xmlNode* new_element(xmlParserCtxt* ctxt, xmlDoc* doc, const xmlChar* name) {
  xmlNode* node = ctxt->freeElems;
  if (node == nullptr) {
    node = static_cast<xmlNode*>(qx::pool_alloc_fixed<sizeof(xmlNode)>());
    if (node == nullptr) {
      qx::free_dict_string(qx::doc_dict(doc), name);
      return nullptr;
    }
  } else {
    ctxt->freeElems = node->nextSibling;
    ctxt->freeElemsCount--;
    memset(node, 0, sizeof(xmlNode));
  }
  node->type = XML_ELEMENT_NODE;
  node->doc = doc;
  node->name = name;
  qx::register_node(node);
  return node;
}

// An attribute record of the current element, linked after *last (or
// first). Takes the name like new_element. Null on allocation failure.
xmlAttr* new_attribute(xmlParserCtxt* ctxt, xmlNode* elem, xmlNs* ns, const xmlChar* name,
                       xmlAttr** last) {
  xmlAttr* attr = ctxt->freeAttrs;
  if (attr != nullptr) {
    ctxt->freeAttrs = attr->nextSibling;
    ctxt->freeAttrsCount--;
    memset(attr, 0, sizeof(xmlAttr));
  } else {
    attr = static_cast<xmlAttr*>(qx::pool_alloc_fixed<sizeof(xmlAttr)>());
    if (attr == nullptr) {
      qx::free_dict_string(qx::doc_dict(elem->doc), name);
      return nullptr;
    }
  }
  attr->type = XML_ATTRIBUTE_NODE;
  attr->parent = elem;
  attr->doc = elem->doc;
  attr->ns = ns;
  attr->name = name;
  if (*last == nullptr) {
    elem->properties = attr;
  } else {
    (*last)->nextSibling = attr;
    attr->prevSibling = *last;
  }
  *last = attr;
  qx::register_node(attr);
  return attr;
}

// The last attribute of an element (the start of the chain to extend);
// *tail when the caller keeps it.
xmlAttr* last_attribute(xmlNode* elem, xmlAttr** tail = nullptr) {
  if (tail != nullptr && *tail != nullptr) return *tail;
  xmlAttr* a = elem->properties;
  while (a != nullptr && a->nextSibling != nullptr) a = a->nextSibling;
  return a;
}

// The document's record for the reserved xml prefix, or null (memory
// failure reported).
xmlNs* xml_namespace(xmlParserCtxt* ctxt, xmlNode* elem) {
  xmlNs* ns = nullptr;
  if (qx::xmlSearchNsSafe(elem, X("xml"), &ns) < 0) xmlCtxtErrMemory(ctxt);
  return ns;
}

// Registers the value of a freshly built attribute as an ID or IDREF when
// the DTD (or xml:id) says so. Values spread over several nodes (entity
// references kept) are not registered.
void register_ids(xmlParserCtxt* ctxt, xmlNode* elem, xmlAttr* attr, bool is_xml_id) {
  if ((ctxt->loadSubset & XML_SUBSET_SKIP_IDS) != 0) return;
  if (ctxt->input != nullptr && ctxt->input->entity != nullptr) return;
  xmlNode* text = attr->firstChild;
  if (text == nullptr || text != attr->lastChild || text->type != XML_TEXT_NODE) return;
  const xmlChar* value = text->content;
  xmlDoc* doc = elem->doc;
  if (!is_xml_id && doc->intSubset == nullptr && doc->extSubset == nullptr) return;
  if (is_xml_id) {
    if (xmlValidateNCName(value, 1) != 0) {
      qx::err_validity(ctxt, XML_DTD_XMLID_VALUE, "xml:id : attribute value %s is not an NCName\n",
                       value);
    }
    xmlAddID(&ctxt->validCtxt, doc, value, attr);
    return;
  }
  int is_id = xmlIsID(doc, elem, attr);
  if (is_id < 0) {
    xmlCtxtErrMemory(ctxt);
  } else if (is_id > 0) {
    xmlAddID(&ctxt->validCtxt, doc, value, attr);
  } else if (xmlIsRef(doc, elem, attr)) {
    xmlAddRef(&ctxt->validCtxt, doc, value, attr);
  }
}

// Gives attr its value as children: one text node when the value holds no
// reference (it lies in the input, or references were already replaced),
// else text and entity-reference nodes. false on allocation failure.
bool set_attribute_value(xmlParserCtxt* ctxt, xmlAttr* attr, const xmlChar* value,
                         const xmlChar* valueend) {
  int len = static_cast<int>(valueend - value);
  if (ctxt->replaceEntities || ctxt->html != 0 || *valueend != 0) {
    xmlNode* text = qx::xmlSAX2TextNode(ctxt, value, len);
    if (text == nullptr) return false;
    text->doc = attr->doc;
    text->parent = reinterpret_cast<xmlNode*>(attr);
    attr->firstChild = attr->lastChild = text;
    return true;
  }
  return qx::xmlNodeParseAttValue(attr->doc, reinterpret_cast<xmlNode*>(attr), value, len,
                                  nullptr) == 0;
}

// The namespace record last looked up for a prefix while one start tag is
// built: the parser's bindings do not change meanwhile.
struct NsMemo {
  const xmlChar* prefix = nullptr;
  xmlNs* ns = nullptr;
};

// One attribute of the namespace-aware path. name is a dictionary string
// when the tree shares the dictionary (dict_names), else a copy made here.
void sax2_attribute_ns(xmlParserCtxt* ctxt, xmlNode* elem, const xmlChar* localname,
                       const xmlChar* prefix, const xmlChar* value, const xmlChar* valueend,
                       xmlAttr** last, bool dict_names, NsMemo* memo) {
  xmlNs* ns = nullptr;
  bool is_xml = false;
  if (prefix != nullptr) {
    is_xml = is_xml_prefix(ctxt, prefix);
    if (is_xml) {
      ns = xml_namespace(ctxt, elem);
      if (ns == nullptr && qx::parser_stopped(ctxt)) return;
    } else if (prefix == memo->prefix) {
      ns = memo->ns;
    } else {
      ns = static_cast<xmlNs*>(qx::xmlParserNsLookupSax(ctxt, prefix));
      memo->prefix = prefix;
      memo->ns = ns;
    }
  }
  xmlDoc* doc = elem->doc;
  const xmlChar* name = dict_names ? localname : xmlStrdup(localname);
  if (name == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  xmlAttr* attr = new_attribute(ctxt, elem, ns, name, last);
  if (attr == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  if (!set_attribute_value(ctxt, attr, value, valueend)) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  if (validating(ctxt, doc)) {
    ctxt->valid &=
        qx::validate_parsed_attribute(ctxt, elem, attr, value, static_cast<int>(valueend - value));
  } else {
    register_ids(ctxt, elem, attr, is_xml && xmlStrEqual(localname, X("id")));
  }
}

// Clears the parser's bindings to the namespace records of an element
// that is about to be freed.
void forget_bindings(xmlParserCtxt* ctxt, int count, const xmlChar** namespaces) {
  for (int i = 0; i < count; ++i) qx::xmlParserNsUpdateSax(ctxt, namespaces[2 * i], nullptr);
}

}  // namespace

// ---- Namespace-aware path ----

QUARNIX_API void xmlSAX2StartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                                       const xmlChar* URI, int nb_namespaces,
                                       const xmlChar** namespaces, int nb_attributes,
                                       int nb_defaulted, const xmlChar** attributes) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || localname == nullptr) return;
  xmlDoc* doc = ctxt->document;
  if (doc == nullptr) return;
  check_no_dtd(ctxt, doc, XML_DTD_NO_DTD);

  // An undeclared prefix keeps the qualified name and no namespace.
  bool dict_names = names_from_dict(ctxt, doc);
  const xmlChar* name;
  if (prefix != nullptr && URI == nullptr) {
    name = dict_names ? xmlDictQLookup(ctxt->dict, prefix, localname)
                      : xmlBuildQName(localname, prefix, nullptr, 0);
  } else {
    name = dict_names ? localname : xmlStrdup(localname);
  }
  if (name == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  xmlNode* elem = new_element(ctxt, doc, name);
  if (elem == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }

  // Namespace declarations, in order; they are bound to the parser's
  // namespace database only once all exist.
  xmlNs* last_ns = nullptr;
  for (int i = 0; i < nb_namespaces; ++i) {
    const xmlChar* pref = namespaces[2 * i];
    xmlNs* ns = xmlNewNs(nullptr, namespaces[2 * i + 1], pref);
    if (ns == nullptr) {
      xmlFreeNode(elem);
      xmlCtxtErrMemory(ctxt);
      return;
    }
    if (last_ns == nullptr)
      elem->nsDefs = ns;
    else
      last_ns->next = ns;
    last_ns = ns;
    if (URI != nullptr && elem->ns == nullptr && xmlStrEqual(pref, prefix)) elem->ns = ns;
  }
  xmlNs* ns = elem->nsDefs;
  for (int i = 0; i < nb_namespaces; ++i, ns = ns->next) {
    qx::xmlParserNsUpdateSax(ctxt, namespaces[2 * i], ns);
    if (validating(ctxt, doc)) {
      ctxt->valid &= xmlValidateOneNamespace(&ctxt->validCtxt, doc, elem, prefix, ns, ns->href);
    }
  }

  ctxt->textCapacity = -1;
  if (!qx::xmlSAX2AppendChild(ctxt, elem)) {
    forget_bindings(ctxt, nb_namespaces, namespaces);
    xmlFreeNode(elem);
    return;
  }
  if (qx::node_push(ctxt, elem) < 0) {
    forget_bindings(ctxt, nb_namespaces, namespaces);
    xmlUnlinkNode(elem);
    xmlFreeNode(elem);
    return;
  }

  if ((ctxt->loadSubset & XML_SUBSET_COMPLETE_ATTRS) == 0 && nb_defaulted > 0)
    nb_attributes -= nb_defaulted;

  NsMemo memo;
  if (URI != nullptr && elem->ns == nullptr) {
    if (prefix != nullptr && is_xml_prefix(ctxt, prefix)) {
      elem->ns = xml_namespace(ctxt, elem);
      if (elem->ns == nullptr && qx::parser_stopped(ctxt)) return;
    } else {
      elem->ns = static_cast<xmlNs*>(qx::xmlParserNsLookupSax(ctxt, prefix));
      if (prefix != nullptr) {
        memo.prefix = prefix;
        memo.ns = elem->ns;
      }
    }
    if (elem->ns == nullptr) {
      // The binding carries no record (its declaration was built by other
      // handlers): declare the prefix, without a name, on the element.
      if (xmlNewNs(elem, nullptr, prefix) == nullptr) {
        xmlCtxtErrMemory(ctxt);
        return;
      }
      if (prefix != nullptr)
        qx::err_ns_warning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                           "Namespace prefix %s was not found\n", prefix);
      else
        qx::err_ns_warning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                           "Namespace default prefix was not found\n");
    }
  }

  xmlAttr* last = nullptr;
  for (int i = 0; i < nb_attributes && !qx::parser_stopped(ctxt); ++i) {
    const xmlChar** a = attributes + 5 * i;
    if (a[1] == nullptr || a[2] != nullptr) {
      sax2_attribute_ns(ctxt, elem, a[0], a[1], a[3], a[4], &last, dict_names, &memo);
      continue;
    }
    // Undeclared attribute prefix: the qualified name, no namespace.
    const xmlChar* qname =
        dict_names ? xmlDictQLookup(ctxt->dict, a[1], a[0]) : xmlBuildQName(a[0], a[1], nullptr, 0);
    if (qname == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    sax2_attribute_ns(ctxt, elem, qname, nullptr, a[3], a[4], &last, dict_names, &memo);
    if (!dict_names) xmlFree(const_cast<xmlChar*>(qname));
  }

  if (ctxt->validate && (ctxt->validCtxt.flags & VALID_FLAG_DTD_DONE) == 0) {
    int dtd_ok = xmlValidateDtdFinal(&ctxt->validCtxt, ctxt->document);
    if (dtd_ok < 1) ctxt->valid = 0;
    if (dtd_ok < 0) ctxt->wellFormed = 0;
    ctxt->valid &= xmlValidateRoot(&ctxt->validCtxt, ctxt->document);
    ctxt->validCtxt.flags |= VALID_FLAG_DTD_DONE;
  }
}

QUARNIX_API void xmlSAX2EndElementNs(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  ctxt->textCapacity = -1;
  if (ctxt->document != nullptr && validating(ctxt, ctxt->document)) {
    ctxt->valid &= xmlValidateOneElement(&ctxt->validCtxt, ctxt->document, ctxt->node);
  }
  qx::node_pop(ctxt);
}

// ---- Non-namespace path ----

namespace qx {

// One attribute of the non-namespace path: namespace declarations
// (xmlns, xmlns:p) become records on the current element; other names are
// split, their prefix resolved in scope, and built as attributes.
void xmlSAX1Attribute(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* value,
                      const xmlChar* /*elementPrefix*/, xmlAttr** tail) {
  xmlNode* elem = ctxt->node;
  if (elem == nullptr || fullname == nullptr) return;
  xmlDoc* doc = elem->doc;
  xmlChar* pfx = nullptr;
  const xmlChar* local = xmlSplitQName4(fullname, &pfx);
  if (local == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  if (value == nullptr) value = X("");

  bool default_decl = pfx == nullptr && xmlStrEqual(local, X("xmlns"));
  bool prefix_decl = pfx != nullptr && xmlStrEqual(pfx, X("xmlns"));
  if (ctxt->html == 0 && (default_decl || prefix_decl)) {
    xmlChar* decoded = nullptr;
    const xmlChar* val = value;
    if (!ctxt->replaceEntities) {
      decoded = xmlStringDecodeEntities(ctxt, value, 0, 0, 0, 0);
      if (decoded == nullptr) {
        xmlFree(pfx);
        return;
      }
      val = decoded;
    }
    if (prefix_decl && val[0] == 0)
      err_ns(ctxt, XML_NS_ERR_EMPTY, "Empty namespace name for prefix %s\n", local);
    if (val[0] != 0 && (default_decl || ctxt->pedantic)) {
      xmlURI* uri = nullptr;
      int res = xmlParseURISafe(reinterpret_cast<const char*>(val), &uri);
      if (res < 0) {
        xmlCtxtErrMemory(ctxt);
      } else if (uri == nullptr) {
        if (default_decl)
          err_ns_warning(ctxt, XML_WAR_NS_URI, "xmlns: %s not a valid URI\n", val);
        else
          err_ns_warning(ctxt, XML_WAR_NS_URI, "xmlns:%s: %s not a valid URI\n", local, val);
      } else {
        if (uri->scheme == nullptr) {
          if (default_decl)
            err_ns_warning(ctxt, XML_WAR_NS_URI_RELATIVE, "xmlns: URI %s is not absolute\n", val);
          else
            err_ns_warning(ctxt, XML_WAR_NS_URI_RELATIVE, "xmlns:%s: URI %s is not absolute\n",
                           local, val);
        }
        xmlFreeURI(uri);
      }
    }
    if (!parser_stopped(ctxt)) {
      const xmlChar* declared = default_decl ? nullptr : local;
      bool taken = false;
      for (xmlNs* ns = elem->nsDefs; ns != nullptr && !taken; ns = ns->next)
        taken = ns->href != nullptr && xmlStrEqual(ns->prefix, declared);
      // A prefix already declared here (a DTD default met before the
      // tag's own declaration) keeps its first record.
      if (!taken && xmlNewNs(elem, val, declared) == nullptr) xmlCtxtErrMemory(ctxt);
      if (validating(ctxt, doc)) {
        for (xmlNs* d = elem->nsDefs; d != nullptr; d = d->next) {
          if (xmlStrEqual(d->prefix, declared))
            ctxt->valid &= xmlValidateOneNamespace(&ctxt->validCtxt, doc, elem, nullptr, d, val);
        }
      }
    }
    xmlFree(decoded);
    xmlFree(pfx);
    return;
  }

  xmlNs* ns = nullptr;
  const xmlChar* name = local;
  if (pfx != nullptr && ctxt->html == 0) {
    if (qx::xmlSearchNsSafe(elem, pfx, &ns) < 0) {
      xmlCtxtErrMemory(ctxt);
      xmlFree(pfx);
      return;
    }
    if (ns == nullptr) {
      err_ns(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
             "Namespace prefix %s of attribute %s is not defined\n", pfx, local);
      name = fullname;  // kept whole rather than losing the prefix
    } else {
      for (xmlAttr* prop = elem->properties; prop != nullptr; prop = prop->nextSibling) {
        if (!xmlStrEqual(prop->name, local)) continue;
        if (prop->ns == ns || (prop->ns != nullptr && xmlStrEqual(prop->ns->href, ns->href))) {
          err_fatal_str_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s in %s redefined\n",
                            local, ns->href);
          xmlFree(pfx);
          return;
        }
      }
    }
  } else if (pfx != nullptr) {
    name = fullname;
  }

  const xmlChar* stored = make_name(doc, name);
  xmlFree(pfx);
  if (stored == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  xmlAttr* last = last_attribute(elem, tail);
  xmlAttr* attr = new_attribute(ctxt, elem, ns, stored, &last);
  if (tail != nullptr && attr != nullptr) *tail = attr;
  if (attr == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  bool ok;
  if (!ctxt->replaceEntities && ctxt->html == 0) {
    ok = xmlNodeParseAttValue(doc, reinterpret_cast<xmlNode*>(attr), value, -1, nullptr) == 0;
  } else {
    xmlNode* text = xmlNewDocText(doc, value);
    ok = text != nullptr;
    if (ok) {
      text->parent = reinterpret_cast<xmlNode*>(attr);
      attr->firstChild = attr->lastChild = text;
    }
  }
  if (!ok) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  if (validating(ctxt, doc)) {
    ctxt->valid &= qx::validate_parsed_attribute(ctxt, elem, attr, value, -1);
  } else {
    bool is_xml_id = ns != nullptr && ns->prefix != nullptr && xmlStrEqual(ns->prefix, X("xml")) &&
                     xmlStrEqual(name, X("id"));
    register_ids(ctxt, elem, attr, is_xml_id);
  }
}

}  // namespace qx

namespace {

// True when atts names fullname.
bool tag_has_attribute(const xmlChar** atts, const xmlChar* fullname) {
  if (atts == nullptr) return false;
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (xmlStrEqual(atts[i], fullname)) return true;
  }
  return false;
}

inline bool is_xmlns_name(const xmlChar* name) {
  return name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's';
}

// Attributes declared with a default for the element (internal subset
// first, then external) that the tag does not give: namespace declarations
// always, others with XML_SUBSET_COMPLETE_ATTRS. In a standalone document
// validated against an external subset, defaults from that subset alone
// are validity errors.
void add_declared_defaults(xmlParserCtxt* ctxt, xmlDoc* doc, const xmlChar* local,
                           const xmlChar* prefix, const xmlChar** atts) {
  xmlDtd* subsets[2] = {doc->intSubset, doc->extSubset};
  for (int s = 0; s < 2; ++s) {
    xmlElement* decl = xmlGetDtdQElementDesc(subsets[s], local, prefix);
    if (decl == nullptr) continue;
    bool external = subsets[s] == doc->extSubset;
    if (external && doc->standalone == 1 && ctxt->validate) {
      for (xmlAttribute* a = decl->attributeDecls; a != nullptr; a = a->nextInElement) {
        if (a->defaultValue == nullptr) continue;
        if (xmlGetDtdQAttrDesc(doc->intSubset, a->elementName, a->name, a->prefix) != nullptr)
          continue;
        xmlChar* full = xmlBuildQName(a->name, a->prefix, nullptr, 0);
        if (full == nullptr) {
          xmlCtxtErrMemory(ctxt);
          return;
        }
        if (!tag_has_attribute(atts, full)) {
          qx::err_validity(ctxt, XML_DTD_STANDALONE_DEFAULTED,
                           "standalone: attribute %s on %s defaulted from external subset\n", full,
                           a->elementName);
        }
        if (full != a->name) xmlFree(full);
      }
    }
    for (xmlAttribute* a = decl->attributeDecls; a != nullptr; a = a->nextInElement) {
      if (a->defaultValue == nullptr) continue;
      bool ns_decl = (a->prefix == nullptr && xmlStrEqual(a->name, X("xmlns"))) ||
                     xmlStrEqual(a->prefix, X("xmlns"));
      if (!ns_decl && (ctxt->loadSubset & XML_SUBSET_COMPLETE_ATTRS) == 0) continue;
      // An internal declaration of the same attribute hides this one.
      if (external) {
        xmlAttribute* inner =
            xmlGetDtdQAttrDesc(doc->intSubset, a->elementName, a->name, a->prefix);
        if (inner != nullptr && inner != a) continue;
      }
      xmlChar* full = xmlBuildQName(a->name, a->prefix, nullptr, 0);
      if (full == nullptr) {
        xmlCtxtErrMemory(ctxt);
        return;
      }
      if (!tag_has_attribute(atts, full)) qx::xmlSAX1Attribute(ctxt, full, a->defaultValue, prefix);
      if (full != a->name) xmlFree(full);
      if (qx::parser_stopped(ctxt)) return;
    }
  }
}

}  // namespace

QUARNIX_API void xmlSAX2StartElement(void* ctx, const xmlChar* fullname, const xmlChar** atts) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || fullname == nullptr || ctxt->document == nullptr) return;
  xmlDoc* doc = ctxt->document;

  if (ctxt->html != 0) {
    xmlNode* elem = xmlNewDocNode(doc, nullptr, fullname, nullptr);
    if (elem == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    ctxt->textCapacity = -1;
    if (!qx::xmlSAX2AppendChild(ctxt, elem)) {
      xmlFreeNode(elem);
      return;
    }
    if (qx::node_push(ctxt, elem) < 0) {
      xmlUnlinkNode(elem);
      xmlFreeNode(elem);
      return;
    }
    xmlAttr* tail = nullptr;
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
      // An attribute written without a value gets no text child.
      xmlAttr* attr = qx::new_prop_after(elem, &tail, nullptr, atts[i], atts[i + 1]);
      if (attr == nullptr) {
        xmlCtxtErrMemory(ctxt);
        return;
      }
    }
    return;
  }

  check_no_dtd(ctxt, doc, XML_ERR_NO_DTD);
  xmlChar* prefix = nullptr;
  const xmlChar* local = qx::xmlSplitQName4(fullname, &prefix);
  if (local == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  xmlNode* parent = ctxt->node;
  xmlNode* elem = xmlNewDocNode(doc, nullptr, local, nullptr);
  if (elem == nullptr) {
    xmlFree(prefix);
    xmlCtxtErrMemory(ctxt);
    return;
  }
  ctxt->textCapacity = -1;
  if (!qx::xmlSAX2AppendChild(ctxt, elem)) {
    xmlFree(prefix);
    xmlFreeNode(elem);
    return;
  }
  if (qx::node_push(ctxt, elem) < 0) {
    xmlFree(prefix);
    xmlUnlinkNode(elem);
    xmlFreeNode(elem);
    return;
  }

  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    add_declared_defaults(ctxt, doc, local, prefix, atts);

  // The tag's own namespace declarations come before its other
  // attributes, so that those see every prefix declared on the element.
  for (int i = 0; atts != nullptr && atts[i] != nullptr && !qx::parser_stopped(ctxt); i += 2) {
    if (is_xmlns_name(atts[i])) qx::xmlSAX1Attribute(ctxt, atts[i], atts[i + 1], prefix);
  }

  xmlNs* ns = nullptr;
  if (!qx::parser_stopped(ctxt)) {
    if (qx::xmlSearchNsSafe(elem, prefix, &ns) < 0 ||
        (ns == nullptr && parent != nullptr && parent->type == XML_ELEMENT_NODE &&
         qx::xmlSearchNsSafe(parent, prefix, &ns) < 0)) {
      xmlCtxtErrMemory(ctxt);
    } else if (ns == nullptr && prefix != nullptr) {
      qx::err_ns_warning(ctxt, XML_NS_ERR_UNDEFINED_NAMESPACE,
                         "Namespace prefix %s is not defined\n", prefix);
      if (xmlNewNs(elem, nullptr, prefix) == nullptr) xmlCtxtErrMemory(ctxt);
      // Without a namespace to carry it the prefix would be lost: the
      // element keeps its name as written, as on the namespace path.
      xmlNodeSetName(elem, fullname);
      if (!xmlStrEqual(elem->name, fullname)) xmlCtxtErrMemory(ctxt);
    } else if (ns != nullptr && ns->href != nullptr &&
               (ns->href[0] != 0 || ns->prefix != nullptr)) {
      elem->ns = ns;
    }
  }

  // Attributes go after the defaults added above; tail saves walking the
  // list for each one.
  xmlAttr* tail = nullptr;
  for (int i = 0; atts != nullptr && atts[i] != nullptr && !qx::parser_stopped(ctxt); i += 2) {
    if (!is_xmlns_name(atts[i])) qx::xmlSAX1Attribute(ctxt, atts[i], atts[i + 1], nullptr, &tail);
  }

  if (ctxt->validate && (ctxt->validCtxt.flags & VALID_FLAG_DTD_DONE) == 0) {
    int dtd_ok = xmlValidateDtdFinal(&ctxt->validCtxt, ctxt->document);
    if (dtd_ok < 1) ctxt->valid = 0;
    if (dtd_ok < 0) ctxt->wellFormed = 0;
    ctxt->valid &= xmlValidateRoot(&ctxt->validCtxt, ctxt->document);
    ctxt->validCtxt.flags |= VALID_FLAG_DTD_DONE;
  }
  xmlFree(prefix);
}

QUARNIX_API void xmlSAX2EndElement(void* ctx, const xmlChar*) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  ctxt->textCapacity = -1;
  if (ctxt->document != nullptr && validating(ctxt, ctxt->document)) {
    ctxt->valid &= xmlValidateOneElement(&ctxt->validCtxt, ctxt->document, ctxt->node);
  }
  qx::node_pop(ctxt);
}
