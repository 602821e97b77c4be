// The document's ID table (value -> attribute) and reference table
// (value -> list of the attributes using it), and the rules that decide
// whether an attribute is an ID or a reference.
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/hash.h"
#include "quarnix/list.h"
#include "quarnix/text.h"
#include "tree/dtd_report.h"
#include "tree/tree_internal.h"

namespace {

// Error code reported by xmlAddID when the value is already taken.
constexpr int kErrIdRedefined = 513;
// The parser mode set by the streaming reader.
constexpr int kParseModeReader = 5;

// Casts a literal to xmlChar for comparisons.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The table shares the document's dictionary when the document has one.
xmlHashTable* new_doc_table(const xmlDoc* doc) {
  return doc->dict != nullptr ? xmlHashCreateDict(0, doc->dict) : xmlHashCreate(0);
}

// Frees an ID entry; the attribute it points at loses its link and type.
void free_id(xmlID* id) {
  // Both strings are released through the document's dictionary. The attribute loses its link and
  // its type drops to 0, so it no longer counts as an ID.
  if (id == nullptr) return;
  xmlDict* dict = qx::doc_dict(id->doc);
  qx::free_dict_string(dict, id->value);
  qx::free_dict_string(dict, id->attrName);
  if (id->attr != nullptr) {
    id->attr->id = nullptr;
    id->attr->attrType = static_cast<xmlAttributeType>(0);
  }
  xmlFree(id);
}

// Hash deallocator used by xmlRemoveID and xmlFreeIDTable, so removing or freeing entries also
// clears the attribute links.
void id_dealloc(void* payload, const xmlChar*) { free_id(static_cast<xmlID*>(payload)); }

// Reference strings are plain xmlStrdup copies, so they are freed directly, not through a
// dictionary.
void free_ref(xmlRef* ref) {
  if (ref == nullptr) return;
  xmlFree(const_cast<xmlChar*>(ref->value));
  xmlFree(const_cast<xmlChar*>(ref->attrName));
  xmlFree(ref);
}

// List deallocator: each reference is freed as its link is removed or the list is deleted.
void ref_link_dealloc(xmlLink* link) { free_ref(static_cast<xmlRef*>(xmlLinkGetData(link))); }

// Entries of one value's list compare equal only to themselves, so the
// list keeps the order of addition and a given entry can be removed.
int ref_compare(const void* a, const void* b) { return a == b ? 0 : -1; }

// Hash deallocator deleting a whole list, which frees each reference in it.
void ref_list_dealloc(void* payload, const xmlChar*) {
  xmlListDelete(static_cast<xmlList*>(payload));
}

// Adds attr under value. 1 added, 0 not added, -1 memory failure.
int add_id(xmlAttr* attr, const xmlChar* value) {
  // Null or empty value, no attribute, or an attribute outside any document: nothing added, result
  // 0.
  if (value == nullptr || value[0] == 0 || attr == nullptr || attr->doc == nullptr) return 0;
  xmlDoc* doc = attr->doc;
  // A freshly created table is empty, so the duplicate check runs only on an existing table.
  if (doc->ids == nullptr) {
    doc->ids = new_doc_table(doc);
    if (doc->ids == nullptr) return -1;
  } else if (xmlHashLookup(doc->ids, value) != nullptr) {
    return 0;
  }
  xmlID* id = static_cast<xmlID*>(xmlMalloc(sizeof(xmlID)));
  if (id == nullptr) return -1;
  memset(id, 0, sizeof(*id));
  id->doc = doc;
  id->value = qx::make_name(doc, value);
  if (id->value == nullptr) {
    xmlFree(id);
    return -1;
  }
  // An attribute that already holds an ID gives it up before taking the new one, so each attribute
  // has at most one entry. This runs only after the allocations have succeeded.
  if (attr->id != nullptr) qx::remove_attr_id(attr);
  if (xmlHashAdd(doc->ids, value, id) != 1) {
    free_id(id);
    return -1;
  }
  // Links entry and attribute both ways; the line number is that of the owning element.
  id->attr = attr;
  id->lineNo = static_cast<int>(xmlGetLineNo(attr->parent));
  attr->attrType = XML_ATTR_TYPE_ID;
  attr->id = id;
  return 1;
}

// Walk state for xmlRemoveRef: the attribute sought and the first reference that points at it.
struct RefFinder {
  const xmlAttr* attr;
  xmlRef* found;
};

// Returns 1 to continue and 0 once found is set.
int find_ref(const void* data, void* user) {
  RefFinder* f = static_cast<RefFinder*>(user);
  xmlRef* ref = static_cast<xmlRef*>(const_cast<void*>(data));
  if (ref->attr != f->attr) return 1;
  f->found = ref;
  return 0;
}

}  // namespace

namespace qx {

// Tries a normal removal through the owning document, returning 0 on success. Otherwise the
// two-way link is cleared and the attribute's type reset, and the result is -1.
int remove_attr_id(xmlAttr* attr) {
  xmlID* id = attr->id;
  if (id == nullptr) return -1;
  if (id->doc != nullptr && xmlRemoveID(id->doc, attr) == 0) return 0;
  // The entry is not in its document's table: only drop the link.
  id->attr = nullptr;
  attr->id = nullptr;
  attr->attrType = static_cast<xmlAttributeType>(0);
  return -1;
}

}  // namespace qx

extern "C" {

// Returns add_id's 1, 0 or -1 without any report.
QUARNIX_API int xmlAddIDSafe(xmlAttrPtr attr, const xmlChar* value) { return add_id(attr, value); }

// The attribute must belong to doc. Memory failure is reported to ctxt; a taken value is reported
// as an error carrying the value, and both return null.
QUARNIX_API xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar* value,
                              xmlAttrPtr attr) {
  if (attr == nullptr || attr->doc != doc) return nullptr;
  int res = add_id(attr, value);
  if (res < 0) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  if (res == 0) {
    QX_VALID_REPORT(ctxt, attr->parent, kErrIdRedefined, XML_ERR_ERROR, value, nullptr, nullptr,
                    "ID %s already defined\n",
                    value != nullptr ? reinterpret_cast<const char*>(value) : "");
    return nullptr;
  }
  return attr->id;
}

// HTML documents: "id" on any element, or "name" on an "a" element. Otherwise an attribute with
// the xml prefix and name "id" is an ID, and anything else needs a DTD declaration of type ID.
QUARNIX_API int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
  if (attr == nullptr || attr->name == nullptr) return 0;
  if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) {
    if (xmlStrEqual(attr->name, X("id"))) return 1;
    return elem != nullptr && elem->type == XML_ELEMENT_NODE &&
                   xmlStrEqual(attr->name, X("name")) && xmlStrEqual(elem->name, X("a"))
               ? 1
               : 0;
  }
  if (attr->ns != nullptr && xmlStrEqual(attr->ns->prefix, X("xml")) &&
      xmlStrEqual(attr->name, X("id")))
    return 1;
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr)) return 0;
  if (elem == nullptr || elem->type != XML_ELEMENT_NODE || elem->name == nullptr) return 0;
  // A prefixed element name is built into this 50-byte buffer; a longer result comes back
  // heap-allocated and is freed after the lookups.
  xmlChar stack_buf[50];
  const xmlChar* qname = elem->name;
  if (elem->ns != nullptr && elem->ns->prefix != nullptr) {
    qname = xmlBuildQName(elem->name, elem->ns->prefix, stack_buf, sizeof(stack_buf));
    // -1 means the qualified name could not be built, which is distinct from "not an ID".
    if (qname == nullptr) return -1;
  }
  const xmlChar* prefix = attr->ns != nullptr ? attr->ns->prefix : nullptr;
  // The internal subset's declaration wins over the external one.
  xmlAttribute* decl = xmlGetDtdQAttrDesc(doc->intSubset, qname, attr->name, prefix);
  if (decl == nullptr) decl = xmlGetDtdQAttrDesc(doc->extSubset, qname, attr->name, prefix);
  if (qname != elem->name && qname != stack_buf) xmlFree(const_cast<xmlChar*>(qname));
  return decl != nullptr && decl->valueType == XML_ATTR_TYPE_ID ? 1 : 0;
}

QUARNIX_API xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar* value) {
  if (doc == nullptr || value == nullptr || doc->ids == nullptr) return nullptr;
  xmlID* id = static_cast<xmlID*>(xmlHashLookup(doc->ids, value));
  if (id == nullptr) return nullptr;
  // An entry whose attribute link was dropped still answers non-null, with the document record
  // cast as an attribute.
  if (id->attr == nullptr) return reinterpret_cast<xmlAttr*>(doc);
  return id->attr;
}

// Removes only when the table entry under the attribute's value is this attribute's own entry;
// id_dealloc then frees it and clears the attribute's link and type.
QUARNIX_API int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr) {
  if (doc == nullptr || attr == nullptr || attr->id == nullptr || doc->ids == nullptr) return -1;
  xmlID* id = attr->id;
  // Only the entry of this very attribute, in this document's table.
  if (id->value == nullptr || xmlHashLookup(doc->ids, id->value) != id) return -1;
  if (xmlHashRemoveEntry(doc->ids, id->value, id_dealloc) != 0) return -1;
  return 0;
}

QUARNIX_API void xmlFreeIDTable(xmlIDTablePtr table) { xmlHashFree(table, id_dealloc); }

QUARNIX_API xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar* value,
                                xmlAttrPtr attr) {
  if (doc == nullptr || value == nullptr || attr == nullptr) return nullptr;
  // The reference table is created on the first reference.
  if (doc->refs == nullptr && (doc->refs = new_doc_table(doc)) == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  xmlRef* ref = static_cast<xmlRef*>(xmlMalloc(sizeof(xmlRef)));
  if (ref == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  memset(ref, 0, sizeof(*ref));
  bool ok = (ref->value = xmlStrdup(value)) != nullptr;
  xmlParserCtxt* parser = qx::valid_parser(ctxt);
  if (parser != nullptr && parser->parseMode == kParseModeReader) {
    // The streaming reader frees attribute nodes: keep the name instead.
    if (ok) ok = (ref->attrName = xmlStrdup(attr->name)) != nullptr;
  } else {
    // Outside the reader the attribute pointer itself is kept, and xmlRemoveRef matches on it.
    ref->attr = attr;
  }
  ref->lineNo = static_cast<int>(xmlGetLineNo(attr->parent));
  xmlList* list = nullptr;
  bool new_list = false;
  if (ok) {
    // One list per value; a list is created and registered only for its first reference.
    list = static_cast<xmlList*>(xmlHashLookup(doc->refs, value));
    if (list == nullptr) {
      list = xmlListCreate(ref_link_dealloc, ref_compare);
      if (list == nullptr) {
        ok = false;
      } else if (xmlHashAdd(doc->refs, value, list) != 1) {
        xmlListDelete(list);
        list = nullptr;
        ok = false;
      } else {
        new_list = true;
      }
    }
  }
  // If the append fails and the list was made just for this reference, the whole entry is dropped
  // so no empty list remains. The reference is not in the list, so it is freed once below.
  if (ok && xmlListAppend(list, ref) != 0) {
    if (new_list) xmlHashRemoveEntry(doc->refs, value, ref_list_dealloc);
    ok = false;
  }
  if (!ok) {
    free_ref(ref);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  return ref;
}

QUARNIX_API void xmlFreeRefTable(xmlRefTablePtr table) { xmlHashFree(table, ref_list_dealloc); }

// A null doc falls back to the attribute's document. HTML documents never have references. The
// element's name is used without its prefix, and IDREF and IDREFS both count.
QUARNIX_API int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr) {
  if (attr == nullptr) return 0;
  if (doc == nullptr) doc = attr->doc;
  if (doc == nullptr || (doc->intSubset == nullptr && doc->extSubset == nullptr)) return 0;
  if (elem == nullptr || doc->type == XML_HTML_DOCUMENT_NODE) return 0;
  const xmlChar* prefix = attr->ns != nullptr ? attr->ns->prefix : nullptr;
  xmlAttribute* decl = xmlGetDtdQAttrDesc(doc->intSubset, elem->name, attr->name, prefix);
  if (decl == nullptr) decl = xmlGetDtdQAttrDesc(doc->extSubset, elem->name, attr->name, prefix);
  return decl != nullptr &&
         (decl->valueType == XML_ATTR_TYPE_IDREF || decl->valueType == XML_ATTR_TYPE_IDREFS);
}

// The list stays owned by the table; callers must not delete it.
QUARNIX_API xmlListPtr xmlGetRefs(xmlDocPtr doc, const xmlChar* value) {
  if (doc == nullptr || value == nullptr || doc->refs == nullptr) return nullptr;
  return static_cast<xmlList*>(xmlHashLookup(doc->refs, value));
}

QUARNIX_API int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr) {
  if (doc == nullptr || attr == nullptr || doc->refs == nullptr) return -1;
  // The key is the attribute's current text, so it must still equal the value given to xmlAddRef
  // for the list to be found.
  xmlChar* value = qx::node_list_raw_text(attr->firstChild);
  if (value == nullptr) return -1;
  xmlList* list = static_cast<xmlList*>(xmlHashLookup(doc->refs, value));
  if (list == nullptr) {
    xmlFree(value);
    return -1;
  }
  RefFinder finder{attr, nullptr};
  xmlListWalk(list, find_ref, &finder);
  // ref_compare matches by identity, so exactly the reference found is removed. When no reference
  // matched, the call still returns 0.
  if (finder.found != nullptr) xmlListRemoveFirst(list, finder.found);
  // A list left empty is dropped from the table.
  if (xmlListEmpty(list) == 1) xmlHashRemoveEntry(doc->refs, value, ref_list_dealloc);
  xmlFree(value);
  return 0;
}

}  // extern "C"
