/* quarnix/parser_dtd.h - DTD parsing: the DOCTYPE declaration, internal
 * and external subsets, markup declarations (ELEMENT, ATTLIST, ENTITY,
 * NOTATION), parameter-entity references, entity references in content,
 * entity expansion in strings, and the entry points that parse DTDs,
 * external entities and balanced chunks on their own. Declarations are
 * reported through the context's event table; errors through the
 * context. */
#ifndef QUARNIX_PARSER_DTD_H
#define QUARNIX_PARSER_DTD_H

#include <quarnix/encoding.h>
#include <quarnix/parser.h>
#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlDtd xmlDtd;
typedef xmlDtd *xmlDtdPtr;

/* ---- Document type declaration and subsets ----
 * Each reads from the context's current input; a null context does
 * nothing. */

/* "<!DOCTYPE" Name ExternalID? up to (not including) '[' or '>': fills
 * intSubsetName and the external identifiers, sends internalSubset. */
QUARNIX_API void xmlParseDocTypeDecl(xmlParserCtxtPtr ctxt);

/* One markup declaration, comment or processing instruction inside a
 * subset. */
QUARNIX_API void xmlParseMarkupDecl(xmlParserCtxtPtr ctxt);

/* The external subset on the current input (makes a document and an
 * internal subset record when there is none). ExternalID and SystemID
 * may be null. */
QUARNIX_API void xmlParseExternalSubset(xmlParserCtxtPtr ctxt, const xmlChar *ExternalID,
                                        const xmlChar *SystemID);

/* '%' Name ';' at the cursor: pushes the parameter entity's text as a new
 * input (when it may be loaded). xmlParserHandlePEReference is the same
 * function under its older name. */
QUARNIX_API void xmlParsePEReference(xmlParserCtxtPtr ctxt);
QUARNIX_API void xmlParserHandlePEReference(xmlParserCtxtPtr ctxt);

/* ---- Markup declarations ----
 * Each starts at "<!" and reports the declaration through the event table.
 * Results are owned by the caller. */

/* "<!ELEMENT": the declared content kind (xmlDeclaredContent), or -1. */
QUARNIX_API int xmlParseElementDecl(xmlParserCtxtPtr ctxt);
/* Content model at '(' of element name: XML_DECL_MIXED or
 * XML_DECL_CHILDREN with the model through *result (may be null), or -1. */
QUARNIX_API int xmlParseElementContentDecl(xmlParserCtxtPtr ctxt, const xmlChar *name,
                                           xmlElementContentPtr *result);
/* Mixed model after '(' ("#PCDATA" ...); inputchk is the id of the input
 * where '(' was read. The model (free with xmlFreeDocElementContent) or
 * null. */
QUARNIX_API xmlElementContentPtr xmlParseElementMixedContentDecl(xmlParserCtxtPtr ctxt,
                                                                 int inputchk);
/* Children model after '('; as above. */
QUARNIX_API xmlElementContentPtr xmlParseElementChildrenContentDecl(xmlParserCtxtPtr ctxt,
                                                                    int inputchk);

/* "<!ATTLIST": every attribute definition is sent as attributeDecl. */
QUARNIX_API void xmlParseAttributeListDecl(xmlParserCtxtPtr ctxt);
/* Attribute type keyword or enumeration: the xmlAttributeType, or 0. An
 * enumeration list (free with xmlFreeEnumeration) goes to *tree. */
QUARNIX_API int xmlParseAttributeType(xmlParserCtxtPtr ctxt, xmlEnumerationPtr *tree);
/* "NOTATION (...)" or "(...)": XML_ATTR_TYPE_NOTATION or
 * XML_ATTR_TYPE_ENUMERATION with the list in *tree, or 0. */
QUARNIX_API int xmlParseEnumeratedType(xmlParserCtxtPtr ctxt, xmlEnumerationPtr *tree);
/* "(" Nmtoken ("|" Nmtoken)* ")": the list, or null. */
QUARNIX_API xmlEnumerationPtr xmlParseEnumerationType(xmlParserCtxtPtr ctxt);
/* "(" Name ("|" Name)* ")" after NOTATION: the list, or null. */
QUARNIX_API xmlEnumerationPtr xmlParseNotationType(xmlParserCtxtPtr ctxt);
/* "#REQUIRED", "#IMPLIED", "#FIXED" value or a value: the
 * xmlAttributeDefault; a value (allocated) goes to *value, cleared first. */
QUARNIX_API int xmlParseDefaultDecl(xmlParserCtxtPtr ctxt, xmlChar **value);

/* "<!ENTITY": sent as entityDecl or unparsedEntityDecl. */
QUARNIX_API void xmlParseEntityDecl(xmlParserCtxtPtr ctxt);
/* Quoted entity value: the replacement text (allocated) with character
 * and parameter-entity references replaced, or null; the text as written
 * (allocated) goes to *orig when orig is given. */
QUARNIX_API xmlChar *xmlParseEntityValue(xmlParserCtxtPtr ctxt, xmlChar **orig);

/* "<!NOTATION": sent as notationDecl. */
QUARNIX_API void xmlParseNotationDecl(xmlParserCtxtPtr ctxt);

/* ---- Entity references ---- */

/* A character or entity reference at '&' in content: its text goes to
 * the characters event, or the entity's parsed content is delivered (or
 * a reference event sent) as the options say. */
QUARNIX_API void xmlParseReference(xmlParserCtxtPtr ctxt);

/* "&" Name ";" at the cursor: the entity (owned by its table), or null
 * when it is undeclared or may not be used in content (reported). */
QUARNIX_API xmlEntityPtr xmlParseEntityRef(xmlParserCtxtPtr ctxt);

/* Expands character and entity references of str as in an attribute
 * value (no blank normalisation). what is ignored; end, end2 and end3
 * must be 0. A new string, or null for a null context or string, a
 * nonzero terminator, or on error (reported). The Len form reads len
 * bytes, which must end where str's terminator is. */
QUARNIX_API xmlChar *xmlStringDecodeEntities(xmlParserCtxtPtr ctxt, const xmlChar *str, int what,
                                             xmlChar end, xmlChar end2, xmlChar end3);
QUARNIX_API xmlChar *xmlStringLenDecodeEntities(xmlParserCtxtPtr ctxt, const xmlChar *str, int len,
                                                int what, xmlChar end, xmlChar end2, xmlChar end3);

/* ---- Balanced content ----
 * The node lists returned through *list belong to the caller (free with
 * xmlFreeNodeList); *list is cleared first and stays null on failure. */

/* Loads the external parsed entity URL (ID: public identifier, may be
 * null) and parses its content for the context's document. Returns 0 or
 * the error code (XML_ERR_ARGUMENT for a null context; the loader's code,
 * or XML_IO_LOAD_ERROR, when the entity cannot be read). */
QUARNIX_API int xmlParseCtxtExternalEntity(xmlParserCtxtPtr ctxt, const xmlChar *URL,
                                           const xmlChar *ID, xmlNodePtr *list);
/* The same with a fresh context using sax / user_data (both may be null)
 * for doc (required: XML_ERR_ARGUMENT otherwise). */
QUARNIX_API int xmlParseExternalEntity(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *user_data,
                                       int depth, const xmlChar *URL, const xmlChar *ID,
                                       xmlNodePtr *list);
/* Parses string as well-balanced content for doc (may be null). 0 when
 * well-formed, else the last error code (XML_ERR_ARGUMENT for a null
 * string, XML_ERR_NO_MEMORY when no context can be made). The Recover
 * form with recover nonzero keeps what was built despite errors. */
QUARNIX_API int xmlParseBalancedChunkMemory(xmlDocPtr doc, xmlSAXHandlerPtr sax, void *user_data,
                                            int depth, const xmlChar *string, xmlNodePtr *list);
QUARNIX_API int xmlParseBalancedChunkMemoryRecover(xmlDocPtr doc, xmlSAXHandlerPtr sax,
                                                   void *user_data, int depth,
                                                   const xmlChar *string, xmlNodePtr *list,
                                                   int recover);
/* Parses datalen bytes of data as content in the context of node (its
 * in-scope namespaces, its document's dictionary and encoding) with the
 * given options. 0 with the list in *list, else an error code (1 for bad
 * arguments, a node without document or an HTML document). */
QUARNIX_API int xmlParseInNodeContext(xmlNodePtr node, const char *data, int datalen, int options,
                                      xmlNodePtr *list);
/* Parses input (taken over and freed) as content in the context of node,
 * with a text declaration when hasTextDecl. The node list, or null. A
 * null argument, a node of another kind than element, document,
 * attribute, text, CDATA, entity reference, PI or comment, or an HTML
 * context raises XML_ERR_ARGUMENT. */
QUARNIX_API xmlNodePtr xmlCtxtParseContent(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                                           xmlNodePtr node, int hasTextDecl);

/* ---- DTD entry points ----
 * Each returns a DTD owned by the caller (free with xmlFreeDtd) whose doc
 * is null, or null when the DTD is not well-formed or cannot be read. */

/* Parses input (taken over and freed) as an external subset. */
QUARNIX_API xmlDtdPtr xmlCtxtParseDtd(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                                      const xmlChar *publicId, const xmlChar *systemId);
/* Loads the DTD through sax's resolveEntity (sax null: the default
 * handlers). Null when both identifiers are null. */
QUARNIX_API xmlDtdPtr xmlSAXParseDTD(xmlSAXHandlerPtr sax, const xmlChar *ExternalID,
                                     const xmlChar *SystemID);
QUARNIX_API xmlDtdPtr xmlParseDTD(const xmlChar *ExternalID, const xmlChar *SystemID);
/* Parses the DTD read from input (taken over, freed in every case) in
 * encoding enc (XML_CHAR_ENCODING_NONE: detect). */
QUARNIX_API xmlDtdPtr xmlIOParseDTD(xmlSAXHandlerPtr sax, xmlParserInputBufferPtr input,
                                    xmlCharEncoding enc);

QUARNIX_END_DECLS

#endif /* QUARNIX_PARSER_DTD_H */
