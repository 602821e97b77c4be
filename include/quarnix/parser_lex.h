/* quarnix/parser_lex.h - the parser's lexical productions (names,
 * references, literals, attribute values, text, comments, processing
 * instructions, CDATA, XML and text declarations) and its element
 * productions. Each reads from the context's current input at the first
 * byte of the construct and reports events and errors through the context.
 * A null context (or one without input) makes each of them do nothing and
 * return null, 0 or -2 as its result type allows. */
#ifndef QUARNIX_PARSER_LEX_H
#define QUARNIX_PARSER_LEX_H

#include <quarnix/parser.h>
#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* ---- Names ---- */

/* Letter test of the XML 1.0 rules before the fifth edition (BaseChar or
 * Ideographic): nonzero when c is one. */
QUARNIX_API int xmlIsLetter(int c);

/* Name at the cursor, interned in the context's dictionary (not to be
 * freed). Null when no name starts there, or on error (reported). */
QUARNIX_API const xmlChar *xmlParseName(xmlParserCtxtPtr ctxt);

/* Nmtoken at the cursor; allocated (the caller frees it), null when none. */
QUARNIX_API xmlChar *xmlParseNmtoken(xmlParserCtxtPtr ctxt);

/* Splits name at its first ':': the local part is returned (allocated)
 * and the prefix stored (allocated) in *prefix, or null. Names without a
 * usable prefix are returned whole. Null for a null name or prefix
 * pointer, or on memory failure. */
QUARNIX_API xmlChar *xmlSplitQName(xmlParserCtxtPtr ctxt, const xmlChar *name, xmlChar **prefix);

/* ---- References, values and literals ---- */

/* Character reference at the cursor ("&#...;" or "&#x...;"): the code
 * point, or 0 on error (reported). */
QUARNIX_API int xmlParseCharRef(xmlParserCtxtPtr ctxt);

/* Attribute value at the cursor, quotes included; an allocated copy
 * (references handled as the context's options say), or null. */
QUARNIX_API xmlChar *xmlParseAttValue(xmlParserCtxtPtr ctxt);

/* Quoted system literal / public identifier literal; allocated, or null. */
QUARNIX_API xmlChar *xmlParseSystemLiteral(xmlParserCtxtPtr ctxt);
QUARNIX_API xmlChar *xmlParsePubidLiteral(xmlParserCtxtPtr ctxt);

/* External identifier ("SYSTEM" literal or "PUBLIC" literal literal).
 * Returns the system literal (allocated) or null; the public literal
 * (allocated) goes to *publicId, which is cleared first. strict: the
 * system literal is required after a public one. */
QUARNIX_API xmlChar *xmlParseExternalID(xmlParserCtxtPtr ctxt, xmlChar **publicId, int strict);

/* ---- Text and markup ---- */

/* Character data up to the next '<' or '&', sent as characters or
 * ignorableWhitespace events. The second argument is ignored. */
QUARNIX_API void xmlParseCharData(xmlParserCtxtPtr ctxt, int cdata);

/* Comment, processing instruction, CDATA section at the cursor: each is
 * sent as one event; nothing happens unless the cursor is at its start. */
QUARNIX_API void xmlParseComment(xmlParserCtxtPtr ctxt);
QUARNIX_API void xmlParsePI(xmlParserCtxtPtr ctxt);
QUARNIX_API void xmlParseCDSect(xmlParserCtxtPtr ctxt);

/* Target of a processing instruction (dictionary string), or null. */
QUARNIX_API const xmlChar *xmlParsePITarget(xmlParserCtxtPtr ctxt);

/* ---- Declarations ---- */

/* XML declaration at "<?xml": fills the context's version,
 * declaredEncoding and standalone fields. */
QUARNIX_API void xmlParseXMLDecl(xmlParserCtxtPtr ctxt);

/* Text declaration of an external entity or subset: fills the current
 * input's inputVersion and applies the declared encoding. */
QUARNIX_API void xmlParseTextDecl(xmlParserCtxtPtr ctxt);

/* version="..." : the number (allocated), or null when absent. */
QUARNIX_API xmlChar *xmlParseVersionInfo(xmlParserCtxtPtr ctxt);
/* The number itself ("1." digits); allocated, or null. */
QUARNIX_API xmlChar *xmlParseVersionNum(xmlParserCtxtPtr ctxt);
/* Encoding name; allocated, or null. */
QUARNIX_API xmlChar *xmlParseEncName(xmlParserCtxtPtr ctxt);
/* encoding="...": applies the declaration and returns the context's
 * declaredEncoding afterwards (owned by the context), or null. */
QUARNIX_API const xmlChar *xmlParseEncodingDecl(xmlParserCtxtPtr ctxt);
/* standalone="...": 1 for "yes", 0 for "no", -2 absent or invalid. */
QUARNIX_API int xmlParseSDDecl(xmlParserCtxtPtr ctxt);

/* ---- Elements ---- */

/* One element: start tag, content and end tag. */
QUARNIX_API void xmlParseElement(xmlParserCtxtPtr ctxt);

/* Content (text, elements, references, comments, PIs, CDATA) until the
 * input ends; unparsed bytes left over raise an error. */
QUARNIX_API void xmlParseContent(xmlParserCtxtPtr ctxt);

/* Start tag without namespace processing, sent as startElement: the
 * element name (dictionary) or null. */
QUARNIX_API const xmlChar *xmlParseStartTag(xmlParserCtxtPtr ctxt);

/* Attribute of a start tag without namespace processing: its name
 * (dictionary) or null; the value (allocated, the caller frees it) goes
 * to *value, which is cleared first. */
QUARNIX_API const xmlChar *xmlParseAttribute(xmlParserCtxtPtr ctxt, xmlChar **value);

/* End tag without namespace processing, sent as endElement. */
QUARNIX_API void xmlParseEndTag(xmlParserCtxtPtr ctxt);

/* Nonzero when lang has the form of an xml:lang value (a language tag:
 * language, optional extended language, script, region and variant
 * subtags, or an "i-" / "x-" tag). 0 for null. */
QUARNIX_API int xmlCheckLanguageID(const xmlChar *lang);

QUARNIX_END_DECLS

#endif /* QUARNIX_PARSER_LEX_H */
