// The text reader's queries on the current node: kind, names, values and
// depth; attributes and namespace declarations presented as nodes; the
// text and markup of the current subtree.
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/io.h"
#include "quarnix/save.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "stream/reader.h"
#include "text/buf.h"
#include "tree/content.h"

namespace qx::reader {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

constexpr char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// The node queries look at: the attribute, declaration or value text moved
// to, else the cursor.
xmlNode* target(const xmlTextReader* r) {
  return r->currentAttr != nullptr ? r->currentAttr : r->node;
}

// A namespace declaration moved to is an xmlNs record: only its type
// field lines up with a node's.
inline xmlNs* as_ns(xmlNode* node) { return reinterpret_cast<xmlNs*>(node); }
// An attribute moved to is an xmlAttr record, cast back to read ns and nextSibling.
inline xmlAttr* as_attr(xmlNode* node) { return reinterpret_cast<xmlAttr*>(node); }

// xml:space in scope at node (1 preserve, 0 default, -1 none), read from
// the attributes in place: blank text is common, so nothing is allocated.
int space_preserve(const xmlNode* node) {
  // The nearest element carrying xml:space decides. A single text value of "preserve" or "default"
  // is read in place. Any other text value is skipped, and the search goes on to later attributes
  // and ancestors. A value that is not a single text child is handed to xmlNodeGetSpacePreserve on
  // that element.
  for (const xmlNode* cur = node; cur != nullptr; cur = cur->parent) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling) {
      if (a->ns == nullptr || !xmlStrEqual(a->name, X("space")) ||
          !xmlStrEqual(a->ns->href, X("http://www.w3.org/XML/1998/namespace")))
        continue;
      const xmlNode* v = a->firstChild;
      if (v == nullptr || v->type != XML_TEXT_NODE || v->nextSibling != nullptr)
        return xmlNodeGetSpacePreserve(cur);
      if (xmlStrEqual(v->content, X("preserve"))) return 1;
      if (xmlStrEqual(v->content, X("default"))) return 0;
    }
  }
  return -1;
}

// Both states mean the cursor sits on an element's end, so NodeType reports END_ELEMENT and
// AttributeCount reports 0.
bool at_end(const xmlTextReader* r) { return r->state == kStateEnd || r->state == kStateBacktrack; }

xmlChar* dup(const xmlChar* s) { return s != nullptr ? xmlStrdup(s) : nullptr; }

// The element whose attributes the getters read, or null.
xmlNode* element_for_getters(const xmlTextReader* r) {
  // The getters answer only while the cursor itself is on an element and not on an attribute,
  // declaration or value text.
  if (r->node == nullptr || r->currentAttr != nullptr || r->node->type != XML_ELEMENT_NODE)
    return nullptr;
  return r->node;
}

// The namespace declaration of element for prefix (null: default), or null.
xmlNs* find_decl(xmlNode* element, const xmlChar* prefix) {
  for (xmlNs* ns = element->nsDefs; ns != nullptr; ns = ns->next)
    if (xmlStrEqual(ns->prefix, prefix)) return ns;
  return nullptr;
}

// The declaration or attribute at index no (declarations first), moved to
// as a node; null when out of range.
xmlNode* nth_attribute(xmlNode* element, int no) {
  // Declarations are numbered before attributes. For example, with two declarations and three
  // attributes, index 2 is the first attribute and index 5 is out of range.
  if (no < 0) return nullptr;
  int i = 0;
  for (xmlNs* ns = element->nsDefs; ns != nullptr; ns = ns->next, ++i)
    if (i == no) return reinterpret_cast<xmlNode*>(ns);
  for (xmlAttr* a = element->properties; a != nullptr; a = a->nextSibling, ++i)
    if (i == no) return reinterpret_cast<xmlNode*>(a);
  return nullptr;
}

xmlChar* value_of(xmlNode* node) {
  // A declaration's value is a copy of its URI. Any other node's value is its content, and the
  // caller frees either one.
  if (node->type == XML_NAMESPACE_DECL) return dup(as_ns(node)->href);
  return xmlNodeGetContent(node);
}

// Finds a declaration or attribute by qualified name, as
// xmlTextReaderGetAttribute names it. Null when absent; *oom on failure.
xmlNode* find_by_qname(xmlNode* element, const xmlChar* name, bool* oom) {
  *oom = false;
  xmlChar* prefix = nullptr;
  // A null local means the name had no prefix, and then "xmlns" selects the default declaration.
  // Any other unprefixed name matches only attributes without a namespace, e.g. "id" but not
  // "x:id".
  xmlChar* local = xmlSplitQName2(name, &prefix);
  xmlNode* found = nullptr;
  if (local == nullptr) {
    if (xmlStrEqual(name, X("xmlns")))
      return reinterpret_cast<xmlNode*>(find_decl(element, nullptr));
    for (xmlAttr* a = element->properties; a != nullptr; a = a->nextSibling)
      if (a->ns == nullptr && xmlStrEqual(a->name, name)) return reinterpret_cast<xmlNode*>(a);
    return nullptr;
  }
  if (xmlStrEqual(prefix, X("xmlns"))) {
    // For example, "xmlns:p" finds the declaration of p on this element only.
    found = reinterpret_cast<xmlNode*>(find_decl(element, local));
  } else {
    xmlNs* ns = nullptr;
    // The prefix is resolved in the element's scope, and the attribute is then matched by
    // namespace URI. So an attribute written with another prefix bound to the same URI also
    // matches. On failure *oom is set and found stays null.
    if (qx::xmlSearchNsSafe(element, prefix, &ns) < 0) *oom = true;
    if (ns != nullptr) {
      for (xmlAttr* a = element->properties; a != nullptr; a = a->nextSibling)
        if (a->ns != nullptr && xmlStrEqual(a->name, local) && xmlStrEqual(a->ns->href, ns->href)) {
          found = reinterpret_cast<xmlNode*>(a);
          break;
        }
    }
  }
  xmlFree(local);
  xmlFree(prefix);
  return found;
}

// Finds a declaration or attribute by local name and namespace name.
xmlNode* find_by_ns(xmlNode* element, const xmlChar* local, const xmlChar* uri) {
  // The xmlns namespace selects declarations: local "xmlns" finds the default one, and any other
  // local is taken as a prefix.
  if (xmlStrEqual(uri, X(kXmlnsNamespace))) {
    const xmlChar* prefix = xmlStrEqual(local, X("xmlns")) ? nullptr : local;
    return reinterpret_cast<xmlNode*>(find_decl(element, prefix));
  }
  for (xmlAttr* a = element->properties; a != nullptr; a = a->nextSibling) {
    if (!xmlStrEqual(a->name, local)) continue;
    // A null uri matches only attributes without a namespace.
    if (uri == nullptr ? a->ns == nullptr : (a->ns != nullptr && xmlStrEqual(a->ns->href, uri)))
      return reinterpret_cast<xmlNode*>(a);
  }
  return nullptr;
}

}  // namespace

}  // namespace qx::reader

using namespace qx::reader;

// ---- Node properties ----

QUARNIX_API int xmlTextReaderNodeType(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  xmlNode* node = target(r);
  if (node == nullptr) return XML_READER_TYPE_NONE;
  switch (node->type) {
    case XML_ELEMENT_NODE:
      // An element is reported as ending only when the cursor is on it directly, not on one of its
      // attributes.
      return r->currentAttr == nullptr && at_end(r) ? XML_READER_TYPE_END_ELEMENT
                                                    : XML_READER_TYPE_ELEMENT;
    case XML_NAMESPACE_DECL:
    case XML_ATTRIBUTE_NODE:
      return XML_READER_TYPE_ATTRIBUTE;
    case XML_TEXT_NODE:
      if (xmlIsBlankNode(node)) {
        // xml:space is an element's: ask the text's parent.
        return space_preserve(node->parent) == 1 ? XML_READER_TYPE_SIGNIFICANT_WHITESPACE
                                                 : XML_READER_TYPE_WHITESPACE;
      }
      return XML_READER_TYPE_TEXT;
    case XML_CDATA_SECTION_NODE:
      return XML_READER_TYPE_CDATA;
    case XML_ENTITY_REF_NODE:
      return XML_READER_TYPE_ENTITY_REFERENCE;
    case XML_ENTITY_NODE:
      return XML_READER_TYPE_ENTITY;
    case XML_PI_NODE:
      return XML_READER_TYPE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
      return XML_READER_TYPE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return XML_READER_TYPE_DOCUMENT;
    case XML_DOCUMENT_FRAG_NODE:
      return XML_READER_TYPE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
      return XML_READER_TYPE_NOTATION;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE:
      return XML_READER_TYPE_DOCUMENT_TYPE;
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      // Declarations and XInclude markers report NONE, and types missing from this switch give -1.
      return XML_READER_TYPE_NONE;
  }
  return -1;
}

QUARNIX_API const xmlChar* xmlTextReaderConstName(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  if (node == nullptr) return nullptr;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      xmlNs* ns = node->type == XML_ELEMENT_NODE ? node->ns : as_attr(node)->ns;
      if (ns == nullptr || ns->prefix == nullptr) return node->name;
      // The qualified name is interned in the reader's dictionary, so "a" and "b" become "a:b"
      // owned by the dictionary with nothing for the caller to free. A failure is reported and
      // gives null.
      const xmlChar* q = xmlDictQLookup(r->dict, ns->prefix, node->name);
      if (q == nullptr) mem_error(r);
      return q;
    }
    case XML_TEXT_NODE:
      return X("#text");
    case XML_CDATA_SECTION_NODE:
      return X("#cdata-section");
    case XML_COMMENT_NODE:
      return X("#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return X("#document");
    case XML_DOCUMENT_FRAG_NODE:
      return X("#document-fragment");
    case XML_NAMESPACE_DECL: {
      xmlNs* ns = as_ns(node);
      if (ns->prefix == nullptr) return X("xmlns");
      // A prefixed declaration is named "xmlns:p", and the default one is named "xmlns".
      const xmlChar* q = xmlDictQLookup(r->dict, X("xmlns"), ns->prefix);
      if (q == nullptr) mem_error(r);
      return q;
    }
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
      return node->name;
    default:
      return nullptr;
  }
}

QUARNIX_API xmlChar* xmlTextReaderName(xmlTextReaderPtr r) {
  // Returns a copy of the Const form for the caller to free.
  return dup(xmlTextReaderConstName(r));
}

QUARNIX_API const xmlChar* xmlTextReaderConstLocalName(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  if (node == nullptr) return nullptr;
  if (node->type == XML_NAMESPACE_DECL) {
    xmlNs* ns = as_ns(node);
    // A declaration's local name is its prefix, or "xmlns" for the default declaration.
    return ns->prefix != nullptr ? ns->prefix : X("xmlns");
  }
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) return node->name;
  // Other kinds reuse the full name, such as "#text" or a processing instruction's target.
  return xmlTextReaderConstName(r);
}

QUARNIX_API xmlChar* xmlTextReaderLocalName(xmlTextReaderPtr r) {
  return dup(xmlTextReaderConstLocalName(r));
}

QUARNIX_API const xmlChar* xmlTextReaderConstPrefix(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  if (node == nullptr) return nullptr;
  if (node->type == XML_NAMESPACE_DECL)
    return as_ns(node)->prefix != nullptr ? X("xmlns") : nullptr;
  xmlNs* ns = nullptr;
  if (node->type == XML_ELEMENT_NODE) ns = node->ns;
  if (node->type == XML_ATTRIBUTE_NODE) ns = as_attr(node)->ns;
  return ns != nullptr ? ns->prefix : nullptr;
}

QUARNIX_API xmlChar* xmlTextReaderPrefix(xmlTextReaderPtr r) {
  return dup(xmlTextReaderConstPrefix(r));
}

QUARNIX_API const xmlChar* xmlTextReaderConstNamespaceUri(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  if (node == nullptr) return nullptr;
  // Every declaration is reported in the xmlns namespace.
  if (node->type == XML_NAMESPACE_DECL) return X(kXmlnsNamespace);
  xmlNs* ns = nullptr;
  if (node->type == XML_ELEMENT_NODE) ns = node->ns;
  if (node->type == XML_ATTRIBUTE_NODE) ns = as_attr(node)->ns;
  return ns != nullptr ? ns->href : nullptr;
}

QUARNIX_API xmlChar* xmlTextReaderNamespaceUri(xmlTextReaderPtr r) {
  return dup(xmlTextReaderConstNamespaceUri(r));
}

QUARNIX_API xmlChar* xmlTextReaderBaseUri(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  // Reads from the cursor's node even while an attribute is moved to.
  return xmlNodeGetBase(nullptr, r->node);
}

QUARNIX_API const xmlChar* xmlTextReaderConstBaseUri(xmlTextReaderPtr r) {
  xmlChar* base = xmlTextReaderBaseUri(r);
  if (base == nullptr) return nullptr;
  // The computed string is interned and the copy freed, so the returned pointer belongs to the
  // reader's dictionary.
  const xmlChar* s = intern(r, base);
  xmlFree(base);
  return s;
}

QUARNIX_API xmlChar* xmlTextReaderXmlLang(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  return xmlNodeGetLang(r->node);
}

QUARNIX_API const xmlChar* xmlTextReaderConstXmlLang(xmlTextReaderPtr r) {
  xmlChar* lang = xmlTextReaderXmlLang(r);
  if (lang == nullptr) return nullptr;
  const xmlChar* s = intern(r, lang);
  xmlFree(lang);
  return s;
}

QUARNIX_API const xmlChar* xmlTextReaderConstString(xmlTextReaderPtr r, const xmlChar* str) {
  if (r == nullptr || str == nullptr) return nullptr;
  return intern(r, str);
}

QUARNIX_API int xmlTextReaderHasValue(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  xmlNode* node = target(r);
  if (node == nullptr) return 0;
  // Matches the kinds for which ConstValue and Value return content.
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NAMESPACE_DECL:
      return 1;
    default:
      return 0;
  }
}

QUARNIX_API const xmlChar* xmlTextReaderConstValue(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  if (node == nullptr) return nullptr;
  switch (node->type) {
    case XML_NAMESPACE_DECL:
      return as_ns(node)->href;
    case XML_ATTRIBUTE_NODE: {
      xmlNode* first = node->firstChild;
      // A lone text child is returned in place. Anything else is rebuilt in the scratch buffer,
      // which the next such call empties, so the result is valid only until then.
      if (first != nullptr && first->type == XML_TEXT_NODE && first->nextSibling == nullptr)
        return first->content != nullptr ? first->content : X("");
      qx::xmlBufEmpty(r->scratch);
      if (xmlBufGetNodeContent(r->scratch, node) < 0) {
        mem_error(r);
        return nullptr;
      }
      return xmlBufContent(r->scratch);
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return node->content;
    default:
      return nullptr;
  }
}

QUARNIX_API xmlChar* xmlTextReaderValue(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlNode* node = target(r);
  // Returns an allocated copy, and only for kinds that HasValue accepts.
  if (node == nullptr || xmlTextReaderHasValue(r) != 1) return nullptr;
  xmlChar* v = value_of(node);
  if (v == nullptr) mem_error(r);
  return v;
}

QUARNIX_API int xmlTextReaderDepth(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  if (r->node == nullptr) return 0;
  if (r->currentAttr != nullptr) {
    xmlElementType t = r->currentAttr->type;
    // An attribute or declaration sits one level below its element, and its value text two levels
    // below. For example, with the element at depth 3, an attribute is at 4 and its text at 5.
    return t == XML_ATTRIBUTE_NODE || t == XML_NAMESPACE_DECL ? r->depth + 1 : r->depth + 2;
  }
  return r->depth;
}

QUARNIX_API int xmlTextReaderIsEmptyElement(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return -1;
  xmlNode* node = r->node;
  // On an end state the cursor is at a closing tag, so the element counts as not empty.
  if (node->type != XML_ELEMENT_NODE || r->currentAttr != nullptr || node->firstChild != nullptr ||
      r->state == kStateEnd)
    return 0;
  // For a walked document or included content any childless element counts as empty. Otherwise
  // only elements marked XML_NODE_EXTRA_EMPTY do.
  if (r->walked != nullptr || r->xincludeDepth > 0) return 1;
  return (node->extra & XML_NODE_EXTRA_EMPTY) != 0 ? 1 : 0;
}

QUARNIX_API int xmlTextReaderHasAttributes(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  xmlNode* node = r->node;
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return 0;
  return node->properties != nullptr || node->nsDefs != nullptr ? 1 : 0;
}

QUARNIX_API int xmlTextReaderAttributeCount(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  xmlNode* node = r->node;
  // Counts declarations and attributes together, matching the indexes used by nth_attribute. The
  // result is 0 on an element's end.
  if (node == nullptr || node->type != XML_ELEMENT_NODE || at_end(r)) return 0;
  int n = 0;
  for (xmlNs* ns = node->nsDefs; ns != nullptr; ns = ns->next) ++n;
  for (xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling) ++n;
  return n;
}

QUARNIX_API int xmlTextReaderIsNamespaceDecl(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  return r->currentAttr != nullptr && r->currentAttr->type == XML_NAMESPACE_DECL ? 1 : 0;
}

// Fixed answers: no attribute is reported as defaulted, the quote is always '"', and normalization
// is always 1.
QUARNIX_API int xmlTextReaderIsDefault(xmlTextReaderPtr r) { return r == nullptr ? -1 : 0; }
QUARNIX_API int xmlTextReaderQuoteChar(xmlTextReaderPtr r) { return r == nullptr ? -1 : '"'; }
QUARNIX_API int xmlTextReaderNormalization(xmlTextReaderPtr r) { return r == nullptr ? -1 : 1; }

QUARNIX_API const xmlChar* xmlTextReaderConstEncoding(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlDoc* doc = document(r);
  if (doc == nullptr || doc->encoding == nullptr) return nullptr;
  // Interned so that the pointer belongs to the reader's dictionary rather than to the document.
  return intern(r, doc->encoding);
}

QUARNIX_API const xmlChar* xmlTextReaderConstXmlVersion(xmlTextReaderPtr r) {
  if (r == nullptr) return nullptr;
  xmlDoc* doc = document(r);
  if (doc == nullptr || doc->version == nullptr) return nullptr;
  return intern(r, doc->version);
}

QUARNIX_API int xmlTextReaderStandalone(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  xmlDoc* doc = document(r);
  return doc != nullptr ? doc->standalone : -1;
}

// ---- Attributes ----

QUARNIX_API xmlChar* xmlTextReaderGetAttributeNo(xmlTextReaderPtr r, int no) {
  if (r == nullptr) return nullptr;
  xmlNode* element = element_for_getters(r);
  if (element == nullptr) return nullptr;
  xmlNode* found = nth_attribute(element, no);
  // Uses the same numbering as MoveToAttributeNo, with declarations first. The caller frees the
  // result.
  return found != nullptr ? value_of(found) : nullptr;
}

QUARNIX_API xmlChar* xmlTextReaderGetAttribute(xmlTextReaderPtr r, const xmlChar* name) {
  if (r == nullptr || name == nullptr) return nullptr;
  xmlNode* element = element_for_getters(r);
  if (element == nullptr) return nullptr;
  bool oom = false;
  xmlNode* found = find_by_qname(element, name, &oom);
  // A lookup failure is reported on the reader, and found is then null, so the call returns null.
  if (oom) mem_error(r);
  return found != nullptr ? value_of(found) : nullptr;
}

QUARNIX_API xmlChar* xmlTextReaderGetAttributeNs(xmlTextReaderPtr r, const xmlChar* localName,
                                                 const xmlChar* namespaceURI) {
  if (r == nullptr || localName == nullptr) return nullptr;
  xmlNode* element = element_for_getters(r);
  if (element == nullptr) return nullptr;
  xmlNode* found = find_by_ns(element, localName, namespaceURI);
  return found != nullptr ? value_of(found) : nullptr;
}

QUARNIX_API int xmlTextReaderMoveToAttributeNo(xmlTextReaderPtr r, int no) {
  if (r == nullptr || r->node == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE) return 0;
  xmlNode* found = nth_attribute(r->node, no);
  // An index out of range returns 0 and leaves the current position as it was.
  if (found == nullptr) return 0;
  r->currentAttr = found;
  return 1;
}

QUARNIX_API int xmlTextReaderMoveToAttribute(xmlTextReaderPtr r, const xmlChar* name) {
  if (r == nullptr || r->node == nullptr || name == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE) return 0;
  bool oom = false;
  xmlNode* found = find_by_qname(r->node, name, &oom);
  if (oom) {
    mem_error(r);
    return -1;
  }
  if (found == nullptr) return 0;
  r->currentAttr = found;
  return 1;
}

QUARNIX_API int xmlTextReaderMoveToAttributeNs(xmlTextReaderPtr r, const xmlChar* localName,
                                               const xmlChar* namespaceURI) {
  if (r == nullptr || r->node == nullptr || localName == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE) return 0;
  xmlNode* found = find_by_ns(r->node, localName, namespaceURI);
  if (found == nullptr) return 0;
  r->currentAttr = found;
  return 1;
}

QUARNIX_API int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE) return 0;
  xmlNode* first = nth_attribute(r->node, 0);
  if (first == nullptr) return 0;
  r->currentAttr = first;
  return 1;
}

QUARNIX_API int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE) return 0;
  xmlNode* cur = r->currentAttr;
  // Starting from the element itself moves to the first declaration or attribute.
  if (cur == nullptr) return xmlTextReaderMoveToFirstAttribute(r);
  if (cur->type == XML_NAMESPACE_DECL) {
    xmlNs* ns = as_ns(cur);
    if (ns->next != nullptr) {
      r->currentAttr = reinterpret_cast<xmlNode*>(ns->next);
      return 1;
    }
    // After the last declaration the walk continues with the first attribute.
    if (r->node->properties == nullptr) return 0;
    r->currentAttr = reinterpret_cast<xmlNode*>(r->node->properties);
    return 1;
  }
  if (cur->type == XML_ATTRIBUTE_NODE && as_attr(cur)->nextSibling != nullptr) {
    r->currentAttr = reinterpret_cast<xmlNode*>(as_attr(cur)->nextSibling);
    return 1;
  }
  // Also returns 0 while on an attribute's value text, since its type is neither a declaration nor
  // an attribute.
  return 0;
}

QUARNIX_API int xmlTextReaderMoveToElement(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return -1;
  if (r->node->type != XML_ELEMENT_NODE || r->currentAttr == nullptr) return 0;
  r->currentAttr = nullptr;
  return 1;
}

QUARNIX_API int xmlTextReaderReadAttributeValue(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return -1;
  xmlNode* cur = r->currentAttr;
  if (cur == nullptr) return 0;
  if (cur->type == XML_NAMESPACE_DECL) {
    const xmlChar* href = as_ns(cur)->href;
    // A declaration's value is shown through one text node owned by the reader, created once and
    // refilled with the URI on later calls.
    if (r->nsText == nullptr) {
      r->nsText = xmlNewDocText(nullptr, href);
      if (r->nsText == nullptr) {
        mem_error(r);
        return -1;
      }
    } else if (xmlNodeSetContent(r->nsText, href) < 0) {
      mem_error(r);
      return -1;
    }
    r->currentAttr = r->nsText;
    return 1;
  }
  if (cur->type == XML_ATTRIBUTE_NODE) {
    if (cur->firstChild == nullptr) return 0;
    // Moves onto the attribute's first value node.
    r->currentAttr = cur->firstChild;
    return 1;
  }
  // Already on value nodes: steps to the next one, e.g. from a text node to a following entity
  // reference.
  if (cur->nextSibling == nullptr) return 0;
  r->currentAttr = cur->nextSibling;
  return 1;
}

QUARNIX_API xmlChar* xmlTextReaderLookupNamespace(xmlTextReaderPtr r, const xmlChar* prefix) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  xmlNs* ns = nullptr;
  // Searches from the cursor's node, and a null prefix asks for the default namespace.
  if (qx::xmlSearchNsSafe(r->node, prefix, &ns) < 0) {
    mem_error(r);
    return nullptr;
  }
  return ns != nullptr ? dup(ns->href) : nullptr;
}

// ---- Text and markup of the current subtree ----

QUARNIX_API xmlChar* xmlTextReaderReadString(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  xmlNode* node = r->node;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
    return dup(node->content != nullptr ? node->content : X(""));
  if (node->type != XML_ELEMENT_NODE) return nullptr;
  // Expanding first makes the whole subtree available. An element with no children gives null, not
  // "".
  if (xmlTextReaderExpand(r) == nullptr || node->firstChild == nullptr) return nullptr;
  xmlBuf* buf = qx::xmlBufCreate(64);
  if (buf == nullptr) {
    mem_error(r);
    return nullptr;
  }
  // Text and CDATA descendants in document order, without recursion.
  bool ok = true;
  xmlNode* cur = node->firstChild;
  // The walk descends only into elements with children and otherwise climbs until a sibling
  // exists, stopping on the return to node. Entity references are not descended into. For example,
  // <a>x<b>y</b>z</a> gives "xyz".
  while (cur != nullptr && cur != node) {
    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
      // Failures accumulate, and any failure discards the whole result.
      ok &= qx::xmlBufCat(buf, cur->content) == 0;
    } else if (cur->type == XML_ELEMENT_NODE && cur->firstChild != nullptr) {
      cur = cur->firstChild;
      continue;
    }
    while (cur != node && cur->nextSibling == nullptr) cur = cur->parent;
    if (cur != node) cur = cur->nextSibling;
  }
  xmlChar* out = nullptr;
  // Children without text, such as only comments, give "" rather than null.
  if (ok) out = xmlBufUse(buf) > 0 ? qx::xmlBufDetach(buf) : xmlStrdup(X(""));
  qx::xmlBufFree(buf);
  if (out == nullptr) mem_error(r);
  return out;
}

namespace {

// Serializes node (or, with children set, its children) into a new string.
xmlChar* dump_markup(xmlTextReader* r, bool children) {
  xmlNode* node = xmlTextReaderExpand(r);
  if (node == nullptr) return nullptr;
  xmlDoc* doc = node->doc;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  if (out == nullptr) {
    mem_error(r);
    return nullptr;
  }
  xmlNode* first = children ? node->firstChild : node;
  for (xmlNode* cur = first; cur != nullptr; cur = children ? cur->nextSibling : nullptr) {
    xmlElementType t = cur->type;
    // Declarations are skipped, and a DTD node is not written either.
    if (t == XML_DTD_NODE || t == XML_ELEMENT_DECL || t == XML_ATTRIBUTE_DECL ||
        t == XML_ENTITY_DECL)
      continue;
    if (t == XML_DOCUMENT_NODE || t == XML_HTML_DOCUMENT_NODE) {
      // Document nodes are written directly, without a copy.
      xmlNodeDumpOutput(out, doc, cur, 0, 0, nullptr);
      continue;
    }
    // A copy carries the namespace declarations in scope.
    xmlNode* copy = xmlDocCopyNode(cur, doc, 1);
    if (copy == nullptr) {
      // A failed copy is recorded as a memory error on the buffer so that it takes the shared
      // error path below.
      out->error = XML_ERR_NO_MEMORY;
      break;
    }
    xmlNodeDumpOutput(out, doc, copy, 0, 0, nullptr);
    xmlFreeNode(copy);
  }
  xmlChar* result = nullptr;
  if (out->error == 0) {
    const xmlChar* content = xmlOutputBufferGetContent(out);
    size_t size = xmlOutputBufferGetSize(out);
    // The content is copied because the buffer is closed before returning.
    result = content != nullptr ? xmlStrndup(content, static_cast<int>(size)) : xmlStrdup(X(""));
    if (result == nullptr) out->error = XML_ERR_NO_MEMORY;
  }
  if (out->error != 0) {
    // Memory errors go through mem_error. Other output errors are raised as I/O errors on the
    // parser context when one exists.
    if (out->error == XML_ERR_NO_MEMORY)
      mem_error(r);
    else if (r->ctxt != nullptr)
      qx::xmlCtxtIOError(r->ctxt, out->error, nullptr);
  }
  xmlOutputBufferClose(out);
  return result;
}

}  // namespace

QUARNIX_API xmlChar* xmlTextReaderReadInnerXml(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  // Only the children are written, so the element's own tags are left out.
  return dump_markup(r, true);
}

QUARNIX_API xmlChar* xmlTextReaderReadOuterXml(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr) return nullptr;
  // The node itself is written, tags included.
  return dump_markup(r, false);
}
