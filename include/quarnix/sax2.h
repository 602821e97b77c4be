/* quarnix/sax2.h - the default event handlers that build a document tree
 * from the parser's events, and the declaration handlers that store DTD
 * declarations in the document's tables. Each handler takes the parser
 * context as its first argument (the context's userData when the
 * application gave none) and does nothing for a null context. Strings
 * passed in are borrowed for the call; the document built belongs to the
 * context until it is handed to the caller. */
#ifndef QUARNIX_SAX2_H
#define QUARNIX_SAX2_H

#include <quarnix/parser.h>
#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* Records of other subsystems. */
typedef struct xmlEntity xmlEntity;
typedef xmlEntity *xmlEntityPtr;
typedef struct xmlEnumeration xmlEnumeration;
typedef xmlEnumeration *xmlEnumerationPtr;
typedef struct xmlElementContent xmlElementContent;
typedef xmlElementContent *xmlElementContentPtr;

/* ---- Locator ---- */

/* Does nothing: the locator is not stored. */
QUARNIX_API void xmlSAX2SetDocumentLocator(void *ctx, xmlSAXLocatorPtr loc);
/* Always null. */
QUARNIX_API const xmlChar *xmlSAX2GetPublicId(void *ctx);
/* File name of the current input (borrowed), or null. */
QUARNIX_API const xmlChar *xmlSAX2GetSystemId(void *ctx);
/* Line / column of the current input; 0 without context or input. */
QUARNIX_API int xmlSAX2GetLineNumber(void *ctx);
QUARNIX_API int xmlSAX2GetColumnNumber(void *ctx);

/* ---- Document queries ---- */

/* 1 when a document exists and is standalone, else 0. */
QUARNIX_API int xmlSAX2IsStandalone(void *ctx);
/* 1 when a document exists and has an internal / external subset. */
QUARNIX_API int xmlSAX2HasInternalSubset(void *ctx);
QUARNIX_API int xmlSAX2HasExternalSubset(void *ctx);
/* The general entity name as the parser sees it: outside the DTD the
 * predefined entities first, then the document's declarations (with the
 * standalone rules). Borrowed record, or null. */
QUARNIX_API xmlEntityPtr xmlSAX2GetEntity(void *ctx, const xmlChar *name);
/* The parameter entity name of the document, or null. */
QUARNIX_API xmlEntityPtr xmlSAX2GetParameterEntity(void *ctx, const xmlChar *name);

/* ---- Document events ---- */

/* Creates the document (sharing the context's dictionary unless node
 * names are not interned) and stores it in the context. */
QUARNIX_API void xmlSAX2StartDocument(void *ctx);
/* Completes the document: records the encoding it was read in. */
QUARNIX_API void xmlSAX2EndDocument(void *ctx);

/* Namespace-aware start tag: builds the element with its namespace
 * declarations and attributes, links it under the current node and makes
 * it current. namespaces holds nb_namespaces (prefix, URI) pairs;
 * attributes holds nb_attributes groups of five pointers (local name,
 * prefix, URI, value start, value end), the last nb_defaulted of them
 * defaulted from the DTD. */
QUARNIX_API void xmlSAX2StartElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                                       const xmlChar *URI, int nb_namespaces,
                                       const xmlChar **namespaces, int nb_attributes,
                                       int nb_defaulted, const xmlChar **attributes);
/* End tag: the parent of the closed element becomes current. */
QUARNIX_API void xmlSAX2EndElementNs(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                                     const xmlChar *URI);
/* Start tag without namespace processing by the parser: fullname as
 * written, atts a null-terminated array of name, value pairs (may be
 * null). Namespace declarations among the attributes are applied here. */
QUARNIX_API void xmlSAX2StartElement(void *ctx, const xmlChar *fullname, const xmlChar **atts);
/* End tag of the non-namespace path. */
QUARNIX_API void xmlSAX2EndElement(void *ctx, const xmlChar *name);

/* len bytes of character data (or CDATA section content) for the current
 * element; merged into the preceding text node when there is one. */
QUARNIX_API void xmlSAX2Characters(void *ctx, const xmlChar *ch, int len);
QUARNIX_API void xmlSAX2CDataBlock(void *ctx, const xmlChar *value, int len);
/* Ignorable whitespace: dropped. */
QUARNIX_API void xmlSAX2IgnorableWhitespace(void *ctx, const xmlChar *ch, int len);
/* A processing instruction, a comment, an entity reference: appended to
 * the current node (or the DTD being read, or the document). */
QUARNIX_API void xmlSAX2ProcessingInstruction(void *ctx, const xmlChar *target,
                                              const xmlChar *data);
QUARNIX_API void xmlSAX2Comment(void *ctx, const xmlChar *value);
QUARNIX_API void xmlSAX2Reference(void *ctx, const xmlChar *name);

/* ---- Document type ---- */

/* DOCTYPE seen: replaces the document's internal subset with a new empty
 * one named name with the given identifiers (either may be null). */
QUARNIX_API void xmlSAX2InternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                       const xmlChar *SystemID);
/* Loads and parses the external subset named by SystemID into the
 * document's extSubset, when the context's options ask for it (loading or
 * validating, XML_PARSE_NO_XXE clear), the document is well formed so far
 * and the event table can resolve entities. */
QUARNIX_API void xmlSAX2ExternalSubset(void *ctx, const xmlChar *name, const xmlChar *ExternalID,
                                       const xmlChar *SystemID);
/* Opens systemId, resolved against the current input's file name (or the
 * document's directory), through the context's loaders. The new input,
 * owned by the caller, or null (reported). */
QUARNIX_API xmlParserInputPtr xmlSAX2ResolveEntity(void *ctx, const xmlChar *publicId,
                                                   const xmlChar *systemId);

/* ---- Declarations ---- */

/* Declares an entity of kind type (an xmlEntityType) in the subset being
 * read (the internal one outside the external subset). content is
 * copied. */
QUARNIX_API void xmlSAX2EntityDecl(void *ctx, const xmlChar *name, int type,
                                   const xmlChar *publicId, const xmlChar *systemId,
                                   xmlChar *content);
/* Declares an unparsed external entity with its notation. */
QUARNIX_API void xmlSAX2UnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                           const xmlChar *systemId, const xmlChar *notationName);
/* Declares attribute fullname of element elem in the subset being read.
 * The enumeration list tree is always taken over (stored or freed). */
QUARNIX_API void xmlSAX2AttributeDecl(void *ctx, const xmlChar *elem, const xmlChar *fullname,
                                      int type, int def, const xmlChar *defaultValue,
                                      xmlEnumerationPtr tree);
/* Declares element name with content kind type (an xmlDeclaredContent)
 * and content model content (may be null) in the subset being read. */
QUARNIX_API void xmlSAX2ElementDecl(void *ctx, const xmlChar *name, int type,
                                    xmlElementContentPtr content);
/* Declares a notation; at least one identifier is required. */
QUARNIX_API void xmlSAX2NotationDecl(void *ctx, const xmlChar *name, const xmlChar *publicId,
                                     const xmlChar *systemId);

QUARNIX_END_DECLS

#endif /* QUARNIX_SAX2_H */
