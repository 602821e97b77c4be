/* quarnix/dtd.h - DTD declarations (element, attribute and notation
 * declaration records, defined in tree.h) with their tables, content
 * models, declaration text, and the document's ID and reference tables.
 * Tables own their records; a DTD owns its tables and a document its ID
 * and reference tables. */
#ifndef QUARNIX_DTD_H
#define QUARNIX_DTD_H

#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlValidCtxt xmlValidCtxt;
typedef xmlValidCtxt *xmlValidCtxtPtr;
typedef struct xmlList xmlList;
typedef xmlList *xmlListPtr;

/* ---- Content models ---- */

/* A model node of the given kind (an xmlElementContentKind; occurrence
 * ONCE); "p:n" is stored as prefix p and name n, interned in doc's
 * dictionary when it has one. Null for a bad kind or on memory failure.
 * Free with xmlFreeDocElementContent and the same doc. */
QUARNIX_API xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar *name,
                                                         int kind);
QUARNIX_API xmlElementContentPtr xmlNewElementContent(const xmlChar *name, int kind);
/* A deep copy; null on failure (nothing left behind). */
QUARNIX_API xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc,
                                                          xmlElementContentPtr content);
QUARNIX_API xmlElementContentPtr xmlCopyElementContent(xmlElementContentPtr content);
/* Frees a model tree (without recursion); strings of doc's dictionary are
 * left alone. */
QUARNIX_API void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr content);
QUARNIX_API void xmlFreeElementContent(xmlElementContentPtr content);
/* Appends a one-line rendering of the model to the zero-terminated text
 * in buf, never writing past size bytes; a model that does not fit ends
 * with " ...". englob: enclose in parentheses. */
QUARNIX_API void xmlSnprintfElementContent(char *buf, int size, xmlElementContentPtr content,
                                           int englob);
/* Kept for compatibility: does nothing. */
QUARNIX_API void xmlSprintfElementContent(char *buf, xmlElementContentPtr content, int englob);

/* ---- Declarations ----
 * ctxt (may be null: nothing is reported) receives validity errors. */

/* Declares element name in dtd with type an xmlDeclaredContent (the
 * content tree is copied, or adopted when ctxt belongs to a parser). The
 * declaration or null. */
QUARNIX_API xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                            const xmlChar *name, int type,
                                            xmlElementContentPtr content);
/* Declares attribute (prefix:)name of element elem; type is an
 * xmlAttributeType, def an xmlAttributeDefault. The enumeration list is
 * always consumed. The declaration or null. */
QUARNIX_API xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                                const xmlChar *elem, const xmlChar *name,
                                                const xmlChar *prefix, int type, int def,
                                                const xmlChar *defaultValue,
                                                xmlEnumerationPtr tree);
/* Declares a notation (at least one identifier). The record or null. */
QUARNIX_API xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                              const xmlChar *name, const xmlChar *publicId,
                                              const xmlChar *systemId);

/* Enumeration lists: one item with a copy of value; free a list; copy a
 * list in order (null on failure, nothing leaked). */
QUARNIX_API xmlEnumerationPtr xmlCreateEnumeration(const xmlChar *value);
QUARNIX_API void xmlFreeEnumeration(xmlEnumerationPtr list);
QUARNIX_API xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr list);

/* Lookups in one DTD; null when absent. The plain forms split a
 * qualified name at its first colon. */
QUARNIX_API xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar *name);
QUARNIX_API xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar *name,
                                                const xmlChar *prefix);
QUARNIX_API xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                              const xmlChar *name);
QUARNIX_API xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar *elem,
                                               const xmlChar *name, const xmlChar *prefix);
QUARNIX_API xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar *name);

/* Tables: free with every record; copy (null on failure). */
QUARNIX_API void xmlFreeElementTable(xmlElementTablePtr table);
QUARNIX_API void xmlFreeAttributeTable(xmlAttributeTablePtr table);
QUARNIX_API void xmlFreeNotationTable(xmlNotationTablePtr table);
QUARNIX_API void xmlFreeIDTable(xmlIDTablePtr table);
QUARNIX_API void xmlFreeRefTable(xmlRefTablePtr table);
QUARNIX_API xmlElementTablePtr xmlCopyElementTable(xmlElementTablePtr table);
QUARNIX_API xmlAttributeTablePtr xmlCopyAttributeTable(xmlAttributeTablePtr table);
QUARNIX_API xmlNotationTablePtr xmlCopyNotationTable(xmlNotationTablePtr table);

/* Append declaration text to buf; nothing for null arguments; on an
 * output failure buf is emptied. */
QUARNIX_API void xmlDumpElementDecl(xmlBufferPtr buf, xmlElementPtr elem);
QUARNIX_API void xmlDumpAttributeDecl(xmlBufferPtr buf, xmlAttributePtr attr);
QUARNIX_API void xmlDumpNotationDecl(xmlBufferPtr buf, xmlNotationPtr nota);
QUARNIX_API void xmlDumpElementTable(xmlBufferPtr buf, xmlElementTablePtr table);
QUARNIX_API void xmlDumpAttributeTable(xmlBufferPtr buf, xmlAttributeTablePtr table);
QUARNIX_API void xmlDumpNotationTable(xmlBufferPtr buf, xmlNotationTablePtr table);

/* ---- IDs and references ---- */

/* Registers attr (which must belong to a document) under value: 1 added,
 * 0 not added (empty value, no document, value taken), -1 memory failure.
 * Reports nothing. */
QUARNIX_API int xmlAddIDSafe(xmlAttrPtr attr, const xmlChar *value);
/* The same with reports through ctxt; the new entry or null. */
QUARNIX_API xmlIDPtr xmlAddID(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                              xmlAttrPtr attr);
/* 1 if attr of elem is an ID (xml:id, HTML id and a/name, or declared ID),
 * 0 if not, -1 on memory failure. */
QUARNIX_API int xmlIsID(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
/* The attribute registered under value; the document itself when the
 * attribute node was released by a streaming reader; null if none. */
QUARNIX_API xmlAttrPtr xmlGetID(xmlDocPtr doc, const xmlChar *value);
/* Removes attr's ID entry: 0, or -1 when there is none. */
QUARNIX_API int xmlRemoveID(xmlDocPtr doc, xmlAttrPtr attr);
/* Records that attr refers to value; the entry or null. */
QUARNIX_API xmlRefPtr xmlAddRef(xmlValidCtxtPtr ctxt, xmlDocPtr doc, const xmlChar *value,
                                xmlAttrPtr attr);
/* 1 if attr of elem is declared IDREF or IDREFS, else 0. */
QUARNIX_API int xmlIsRef(xmlDocPtr doc, xmlNodePtr elem, xmlAttrPtr attr);
/* The list (xmlRef entries, owned by the table) of uses of value, or
 * null. */
QUARNIX_API xmlListPtr xmlGetRefs(xmlDocPtr doc, const xmlChar *value);
/* Removes attr's reference entry: 0 when its value's list was found, -1
 * otherwise. */
QUARNIX_API int xmlRemoveRef(xmlDocPtr doc, xmlAttrPtr attr);

QUARNIX_END_DECLS

#endif /* QUARNIX_DTD_H */
