/* quarnix/xmlreader.h - the text reader: a pull interface over the push
 * parser. Each xmlTextReaderRead moves a cursor to the next node of the
 * document in document order (element starts and ends separately) and the
 * caller queries the current node. Only the part of the tree around the
 * cursor exists: subtrees the cursor has passed are freed unless the
 * caller preserved them. A reader can also walk an existing document. A
 * reader, its parser context and its document are used by one thread at a
 * time.
 *
 * Queries take a reader that may be null and then answer null, 0 or -1 as
 * each says. Strings returned by the non-Const forms are new (free them
 * with xmlFree); the Const forms return strings owned by the reader, valid
 * until the cursor moves (dictionary strings until the reader is freed). */
#ifndef QUARNIX_XMLREADER_H
#define QUARNIX_XMLREADER_H

#include <quarnix/error.h>
#include <quarnix/io.h>
#include <quarnix/parser.h>
#include <quarnix/runtime.h>
#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* Validators the reader can drive; not built in this library (their
 * setters fail), declared so that callers compile. */
typedef struct xmlRelaxNG xmlRelaxNG;
typedef xmlRelaxNG *xmlRelaxNGPtr;
typedef struct xmlRelaxNGValidCtxt xmlRelaxNGValidCtxt;
typedef xmlRelaxNGValidCtxt *xmlRelaxNGValidCtxtPtr;
typedef struct xmlSchema xmlSchema;
typedef xmlSchema *xmlSchemaPtr;
typedef struct xmlSchemaValidCtxt xmlSchemaValidCtxt;
typedef xmlSchemaValidCtxt *xmlSchemaValidCtxtPtr;

/* A reader. Opaque. */
typedef struct xmlTextReader xmlTextReader;
typedef xmlTextReader *xmlTextReaderPtr;

/* What xmlTextReaderReadState answers. */
typedef enum {
  XML_READER_MODE_INITIAL = 0,     /* nothing read yet */
  XML_READER_MODE_INTERACTIVE = 1, /* reading */
  XML_READER_MODE_ERROR = 2,       /* stopped by an error */
  XML_READER_MODE_EOF = 3,         /* all input given to the parser */
  XML_READER_MODE_CLOSED = 4,      /* after xmlTextReaderClose */
  XML_READER_MODE_READING = 5      /* defined, never entered */
} xmlTextReaderMode;

/* Properties of xmlTextReaderSetParserProp / GetParserProp. */
typedef enum {
  XML_READER_PROP_LOADDTD = 1,       /* load the external subset */
  XML_READER_PROP_DEFAULTATTRS = 2,  /* add defaulted attributes */
  XML_READER_PROP_VALIDATE = 3,      /* validate against the DTD */
  XML_READER_PROP_SUBST_ENTITIES = 4 /* replace entity references */
} xmlParserProperties;

/* Severity given to the legacy error handler. */
typedef enum {
  XML_READER_SEVERITY_VALIDITY_WARNING = 1,
  XML_READER_SEVERITY_VALIDITY_ERROR = 2,
  XML_READER_SEVERITY_WARNING = 3,
  XML_READER_SEVERITY_ERROR = 4
} xmlParserSeverities;

/* What xmlTextReaderNodeType answers. */
typedef enum {
  XML_READER_TYPE_NONE = 0, /* no node, XInclude markers, declarations */
  XML_READER_TYPE_ELEMENT = 1,
  XML_READER_TYPE_ATTRIBUTE = 2, /* attribute or namespace declaration */
  XML_READER_TYPE_TEXT = 3,
  XML_READER_TYPE_CDATA = 4,
  XML_READER_TYPE_ENTITY_REFERENCE = 5,
  XML_READER_TYPE_ENTITY = 6,
  XML_READER_TYPE_PROCESSING_INSTRUCTION = 7,
  XML_READER_TYPE_COMMENT = 8,
  XML_READER_TYPE_DOCUMENT = 9,
  XML_READER_TYPE_DOCUMENT_TYPE = 10,
  XML_READER_TYPE_DOCUMENT_FRAGMENT = 11,
  XML_READER_TYPE_NOTATION = 12,
  XML_READER_TYPE_WHITESPACE = 13,             /* blank text */
  XML_READER_TYPE_SIGNIFICANT_WHITESPACE = 14, /* blank text under xml:space="preserve" */
  XML_READER_TYPE_END_ELEMENT = 15
} xmlReaderTypes;

/* Marks the reader keeps in a node's extra field. */
#define XML_NODE_EXTRA_EMPTY 1         /* written as an empty-element tag */
#define XML_NODE_EXTRA_PRESERVED 2     /* not to be freed by the reader */
#define XML_NODE_EXTRA_PRESERVE_ROOT 4 /* root of a preserved subtree */

/* ---- Construction ---- */

/* A reader over input, which stays the caller's and must outlive the
 * reader; URI names the document. Null for a null input or on failure. */
QUARNIX_API xmlTextReaderPtr xmlNewTextReader(xmlParserInputBufferPtr input, const char *URI);
/* A reader over the file or URL URI; failure to open is reported
 * ("failed to open URI") and gives null. */
QUARNIX_API xmlTextReaderPtr xmlNewTextReaderFilename(const char *URI);
/* Frees the reader, its parser context and what it owns; the document
 * too unless xmlTextReaderCurrentDoc handed it out. Null is ignored. */
QUARNIX_API void xmlFreeTextReader(xmlTextReaderPtr reader);
/* Prepares reader for new input (taken over; null keeps the current one)
 * with the document URL, an encoding name that overrides detection (may
 * be null) and XML_PARSE_* options. 0, or -1 (a null reader: input is
 * freed). */
QUARNIX_API int xmlTextReaderSetup(xmlTextReaderPtr reader, xmlParserInputBufferPtr input,
                                   const char *URL, const char *encoding, int options);
/* Readers over a zero-terminated string, a copy of size bytes of memory, a
 * file, a descriptor (which stays open) or read/close callbacks (close
 * runs with context when the reader is done, or at once when the input
 * cannot be made). Null on failure. */
QUARNIX_API xmlTextReaderPtr xmlReaderForDoc(const xmlChar *cur, const char *URL,
                                             const char *encoding, int options);
QUARNIX_API xmlTextReaderPtr xmlReaderForFile(const char *filename, const char *encoding,
                                              int options);
QUARNIX_API xmlTextReaderPtr xmlReaderForMemory(const char *buffer, int size, const char *URL,
                                                const char *encoding, int options);
QUARNIX_API xmlTextReaderPtr xmlReaderForFd(int fd, const char *URL, const char *encoding,
                                            int options);
QUARNIX_API xmlTextReaderPtr xmlReaderForIO(xmlInputReadCallback ioread,
                                            xmlInputCloseCallback ioclose, void *ioctx,
                                            const char *URL, const char *encoding, int options);
/* A reader walking doc, which stays the caller's. Null for null. */
QUARNIX_API xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc);
/* Reuse reader for new input, built as by the For functions. 0, or -1 for
 * a null reader or input or on failure. */
QUARNIX_API int xmlReaderNewWalker(xmlTextReaderPtr reader, xmlDocPtr doc);
QUARNIX_API int xmlReaderNewDoc(xmlTextReaderPtr reader, const xmlChar *cur, const char *URL,
                                const char *encoding, int options);
QUARNIX_API int xmlReaderNewFile(xmlTextReaderPtr reader, const char *filename,
                                 const char *encoding, int options);
QUARNIX_API int xmlReaderNewMemory(xmlTextReaderPtr reader, const char *buffer, int size,
                                   const char *URL, const char *encoding, int options);
QUARNIX_API int xmlReaderNewFd(xmlTextReaderPtr reader, int fd, const char *URL,
                               const char *encoding, int options);
QUARNIX_API int xmlReaderNewIO(xmlTextReaderPtr reader, xmlInputReadCallback ioread,
                               xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                               const char *encoding, int options);

/* ---- Reading ---- */

/* Moves to the next node: 1 moved, 0 at the end, -1 on error. */
QUARNIX_API int xmlTextReaderRead(xmlTextReaderPtr reader);
/* Skips the current node's subtree: 1, 0 or -1 as xmlTextReaderRead. */
QUARNIX_API int xmlTextReaderNext(xmlTextReaderPtr reader);
/* Walker readers only: moves to the next sibling (1), 0 when there is
 * none; -1 for other readers. */
QUARNIX_API int xmlTextReaderNextSibling(xmlTextReaderPtr reader);
/* Reads until the current node's subtree is complete and returns the node
 * (the reader's; valid until the cursor moves on), or null. */
QUARNIX_API xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr reader);
/* The current node's children / the node itself as XML text (new string),
 * or null. */
QUARNIX_API xmlChar *xmlTextReaderReadInnerXml(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderReadOuterXml(xmlTextReaderPtr reader);
/* The text of a text or CDATA node, or of an element's text descendants
 * (new string), or null. */
QUARNIX_API xmlChar *xmlTextReaderReadString(xmlTextReaderPtr reader);
/* Stops reading and hands the unread input to the caller when the reader
 * owns it (free with xmlFreeParserInputBuffer), else null. */
QUARNIX_API xmlParserInputBufferPtr xmlTextReaderGetRemainder(xmlTextReaderPtr reader);
/* Keeps the current node and its subtree when the cursor passes; returns
 * the node, or null. */
QUARNIX_API xmlNodePtr xmlTextReaderPreserve(xmlTextReaderPtr reader);
/* Preserves every node matching pattern (namespaces: null, or (namespace
 * name, prefix) pairs ended by a null namespace name). The pattern's
 * index, or -1 (malformed pattern or no memory). */
QUARNIX_API int xmlTextReaderPreservePattern(xmlTextReaderPtr reader, const xmlChar *pattern,
                                             const xmlChar **namespaces);
/* The current node (the reader's), or null. */
QUARNIX_API xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr reader);
/* The document being read; it then becomes the caller's (the reader no
 * longer frees it). Null when there is none. */
QUARNIX_API xmlDocPtr xmlTextReaderCurrentDoc(xmlTextReaderPtr reader);
/* Stops reading and frees the document (unless handed out) and the input.
 * 0, or -1 for null. */
QUARNIX_API int xmlTextReaderClose(xmlTextReaderPtr reader);
/* The reader's mode (xmlTextReaderMode), or -1 for null. */
QUARNIX_API int xmlTextReaderReadState(xmlTextReaderPtr reader);

/* ---- Node properties ---- */

/* xmlReaderTypes of the current node; -1 for other node kinds and null. */
QUARNIX_API int xmlTextReaderNodeType(xmlTextReaderPtr reader);
/* Qualified name, local name, prefix, namespace name, base URI, value and
 * xml:lang of the current node (or attribute), or null. */
QUARNIX_API xmlChar *xmlTextReaderName(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderLocalName(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstLocalName(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderPrefix(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstPrefix(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderNamespaceUri(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstNamespaceUri(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderBaseUri(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstBaseUri(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderValue(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr reader);
QUARNIX_API xmlChar *xmlTextReaderXmlLang(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstXmlLang(xmlTextReaderPtr reader);
/* str interned in the reader's dictionary, or null. */
QUARNIX_API const xmlChar *xmlTextReaderConstString(xmlTextReaderPtr reader, const xmlChar *str);
/* 1 when the current node has a value, else 0; -1 for null. */
QUARNIX_API int xmlTextReaderHasValue(xmlTextReaderPtr reader);
/* Depth of the current node (attributes one below their element). */
QUARNIX_API int xmlTextReaderDepth(xmlTextReaderPtr reader);
/* 1 for an element without content written as an empty-element tag. */
QUARNIX_API int xmlTextReaderIsEmptyElement(xmlTextReaderPtr reader);
/* 1 when the current element has attributes or namespace declarations. */
QUARNIX_API int xmlTextReaderHasAttributes(xmlTextReaderPtr reader);
/* Namespace declarations plus attributes of the current element. */
QUARNIX_API int xmlTextReaderAttributeCount(xmlTextReaderPtr reader);
/* 1 when the cursor stands on a namespace declaration. */
QUARNIX_API int xmlTextReaderIsNamespaceDecl(xmlTextReaderPtr reader);
/* Always 0, 34 ('"') and 1; -1 for null. */
QUARNIX_API int xmlTextReaderIsDefault(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderQuoteChar(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderNormalization(xmlTextReaderPtr reader);
/* The document's encoding and version (dictionary strings), or null; its
 * standalone value (1, 0, -1 none), -3 without document. */
QUARNIX_API const xmlChar *xmlTextReaderConstEncoding(xmlTextReaderPtr reader);
QUARNIX_API const xmlChar *xmlTextReaderConstXmlVersion(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderStandalone(xmlTextReaderPtr reader);

/* ---- Attributes ---- */

/* Values (new strings) of the current element's attribute by qualified
 * name, by index (namespace declarations first) or by local name and
 * namespace name; null when absent or not on an element. */
QUARNIX_API xmlChar *xmlTextReaderGetAttribute(xmlTextReaderPtr reader, const xmlChar *name);
QUARNIX_API xmlChar *xmlTextReaderGetAttributeNo(xmlTextReaderPtr reader, int no);
QUARNIX_API xmlChar *xmlTextReaderGetAttributeNs(xmlTextReaderPtr reader, const xmlChar *localName,
                                                 const xmlChar *namespaceURI);
/* Moves: 1 moved, 0 nothing to move to, -1 null reader or no node. */
QUARNIX_API int xmlTextReaderMoveToAttribute(xmlTextReaderPtr reader, const xmlChar *name);
QUARNIX_API int xmlTextReaderMoveToAttributeNo(xmlTextReaderPtr reader, int no);
QUARNIX_API int xmlTextReaderMoveToAttributeNs(xmlTextReaderPtr reader, const xmlChar *localName,
                                               const xmlChar *namespaceURI);
QUARNIX_API int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderMoveToElement(xmlTextReaderPtr reader);
/* Moves into an attribute's value nodes, one per call. */
QUARNIX_API int xmlTextReaderReadAttributeValue(xmlTextReaderPtr reader);
/* The namespace name bound to prefix (null: the default) at the current
 * node (new string), or null. */
QUARNIX_API xmlChar *xmlTextReaderLookupNamespace(xmlTextReaderPtr reader, const xmlChar *prefix);

/* ---- Configuration and diagnostics ---- */

/* Sets / reads a parser property (xmlParserProperties). Set: 0 or -1;
 * get: the value or -1. */
QUARNIX_API int xmlTextReaderSetParserProp(xmlTextReaderPtr reader, int prop, int value);
QUARNIX_API int xmlTextReaderGetParserProp(xmlTextReaderPtr reader, int prop);
/* Line and column of the parser's input, 0 without one. */
QUARNIX_API int xmlTextReaderGetParserLineNumber(xmlTextReaderPtr reader);
QUARNIX_API int xmlTextReaderGetParserColumnNumber(xmlTextReaderPtr reader);
/* Bytes of input the parser consumed, -1 without input. */
QUARNIX_API long xmlTextReaderByteConsumed(xmlTextReaderPtr reader);
/* Limit factor of entity amplification (default 5). */
QUARNIX_API void xmlTextReaderSetMaxAmplification(xmlTextReaderPtr reader, unsigned maxAmpl);
/* The parser context's last error, or null. */
QUARNIX_API const xmlError *xmlTextReaderGetLastError(xmlTextReaderPtr reader);
/* 1 valid so far, 0 not (or no validation), -1 for null. */
QUARNIX_API int xmlTextReaderIsValid(xmlTextReaderPtr reader);
/* Opens every resource through loader (data is its first argument). */
QUARNIX_API void xmlTextReaderSetResourceLoader(xmlTextReaderPtr reader, xmlResourceLoader loader,
                                                void *data);

/* Where an error happened, for the legacy handler: the parser context. */
typedef void *xmlTextReaderLocatorPtr;
/* Legacy error handler: message, severity and a locator. */
typedef void (*xmlTextReaderErrorFunc)(void *arg, const char *msg, xmlParserSeverities severity,
                                       xmlTextReaderLocatorPtr locator);
/* Line of the locator's position, -1 for null. */
QUARNIX_API int xmlTextReaderLocatorLineNumber(xmlTextReaderLocatorPtr locator);
/* File name of the locator's input (new string), or null. */
QUARNIX_API xmlChar *xmlTextReaderLocatorBaseURI(xmlTextReaderLocatorPtr locator);
/* Installs a legacy / structured handler for the reader's errors; null f
 * removes them. */
QUARNIX_API void xmlTextReaderSetErrorHandler(xmlTextReaderPtr reader, xmlTextReaderErrorFunc f,
                                              void *arg);
QUARNIX_API void xmlTextReaderSetStructuredErrorHandler(xmlTextReaderPtr reader,
                                                        xmlStructuredErrorFunc f, void *arg);
/* The legacy handler and its argument (null when none). */
QUARNIX_API void xmlTextReaderGetErrorHandler(xmlTextReaderPtr reader, xmlTextReaderErrorFunc *f,
                                              void **arg);

/* ---- Validation ----
 * RELAX NG and XML Schema validation are not built in this library: with
 * a schema these answer -1; a null schema (nothing to remove) answers 0
 * before the first read. DTD validation uses XML_PARSE_VALIDATE or
 * XML_READER_PROP_VALIDATE. */
QUARNIX_API int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng);
QUARNIX_API int xmlTextReaderRelaxNGValidateCtxt(xmlTextReaderPtr reader,
                                                 xmlRelaxNGValidCtxtPtr ctxt, int options);
QUARNIX_API int xmlTextReaderRelaxNGSetSchema(xmlTextReaderPtr reader, xmlRelaxNGPtr schema);
QUARNIX_API int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd);
QUARNIX_API int xmlTextReaderSchemaValidateCtxt(xmlTextReaderPtr reader, xmlSchemaValidCtxtPtr ctxt,
                                                int options);
QUARNIX_API int xmlTextReaderSetSchema(xmlTextReaderPtr reader, xmlSchemaPtr schema);

QUARNIX_END_DECLS

#endif /* QUARNIX_XMLREADER_H */
