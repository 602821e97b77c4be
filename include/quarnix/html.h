/* quarnix/html.h - the HTML parser and serializer: the element table and
 * its tree rules, parsing HTML as browsers tokenize it (one call or pushed
 * in chunks) into HTML documents or SAX events, and writing documents back
 * as HTML. Documents and strings returned belong to the caller, who frees
 * them with xmlFreeDoc or xmlFree. */
#ifndef QUARNIX_HTML_H
#define QUARNIX_HTML_H

#include <quarnix/buffer.h>
#include <quarnix/encoding.h>
#include <quarnix/io.h>
#include <quarnix/parser.h>
#include <quarnix/tree.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* The HTML parser shares the XML parser's records. */
typedef xmlParserCtxt htmlParserCtxt;
typedef xmlParserCtxtPtr htmlParserCtxtPtr;
typedef xmlParserNodeInfo htmlParserNodeInfo;
typedef xmlSAXHandler htmlSAXHandler;
typedef xmlSAXHandlerPtr htmlSAXHandlerPtr;
typedef xmlParserInput htmlParserInput;
typedef xmlParserInputPtr htmlParserInputPtr;
typedef xmlDocPtr htmlDocPtr;
typedef xmlNodePtr htmlNodePtr;

/* One element of the HTML element table (read-only). */
typedef struct htmlElemDesc {
  const char *name;              /* lowercase element name */
  char implicitStart;            /* 1: the parser may imply the start tag */
  char endTagRule;               /* 0 required, 1 may be left out, 2 forbidden, 3 mismatch */
  char endTagOnSave;             /* 0 always written, 1 when needed, 2 never */
  char isEmpty;                  /* 1: void element */
  char isDeprecated;             /* 1: deprecated in HTML 4.01 */
  char dtdKind;                  /* 0 all DTDs, 1 Transitional only, 2 Frameset only */
  char inlineKind;               /* 0 block, 1 inline, 2 both */
  const char *description;       /* short English description */
  const char **subElements;      /* always null */
  const char *defaultSubElement; /* always null */
  const char **optionalAttrs;    /* always null */
  const char **deprecatedAttrs;  /* always null */
  const char **requiredAttrs;    /* always null */
  int dataMode; /* content mode: 0 data, 1 RCDATA, 2 RAWTEXT, 3 PLAINTEXT, 4 script */
} htmlElemDesc;
typedef const htmlElemDesc *htmlElemDescPtr;

/* One record of the legacy HTML 4.01 entity table (read-only). */
typedef struct htmlEntityDesc {
  unsigned int value; /* code point */
  const char *name;   /* entity name */
  const char *desc;   /* description */
} htmlEntityDesc;
typedef const htmlEntityDesc *htmlEntityDescPtr;

/* Answers of the status queries. */
typedef enum {
  HTML_NA = 0,
  HTML_INVALID = 0x1,
  HTML_DEPRECATED = 0x2,
  HTML_VALID = 0x4,
  HTML_REQUIRED = 0xc
} htmlStatus;

/* HTML parser options (same bits as the XML options where they agree). */
typedef enum {
  HTML_PARSE_RECOVER = 1 << 0,     /* accepted; HTML parsing always recovers */
  HTML_PARSE_NODEFDTD = 1 << 2,    /* no default DOCTYPE */
  HTML_PARSE_NOERROR = 1 << 5,     /* no error reports */
  HTML_PARSE_NOWARNING = 1 << 6,   /* no warning reports */
  HTML_PARSE_PEDANTIC = 1 << 7,    /* accepted */
  HTML_PARSE_NOBLANKS = 1 << 8,    /* drop ignorable blank text */
  HTML_PARSE_NONET = 1 << 11,      /* no network access */
  HTML_PARSE_NOIMPLIED = 1 << 13,  /* no implied html, head, body or p */
  HTML_PARSE_COMPACT = 1 << 16,    /* accepted */
  HTML_PARSE_HUGE = 1 << 19,       /* lift the length limits */
  HTML_PARSE_IGNORE_ENC = 1 << 21, /* ignore encoding declarations */
  HTML_PARSE_BIG_LINES = 1 << 22,  /* line numbers above 65535 */
  HTML_PARSE_HTML5 = 1 << 26       /* pure tokenizer events, no tree rules */
} htmlParserOption;

/* ---- Element table and tree rules ---- */

/* The table entry of tag (ASCII case-insensitive), or null. */
QUARNIX_API const htmlElemDesc *htmlTagLookup(const xmlChar *tag);
/* 1 when a start tag name would close elem or one of its descendants
 * (1 for a null elem), else 0. */
QUARNIX_API int htmlAutoCloseTag(htmlDocPtr doc, const xmlChar *name, htmlNodePtr elem);
/* 1 when one of elem's children would be closed by elem's own start tag
 * (1 for null), else 0. */
QUARNIX_API int htmlIsAutoClosed(htmlDocPtr doc, htmlNodePtr elem);
/* 1 when name is one of the script event attributes (onclick, ...). */
QUARNIX_API int htmlIsScriptAttribute(const xmlChar *name);
/* Sets the process-wide switch of implied elements (initially 1);
 * returns the previous value. */
QUARNIX_API int htmlHandleOmittedElem(int val);
/* Does nothing: the tables are static. */
QUARNIX_API void htmlInitAutoClose(void);
/* Always 1. */
QUARNIX_API int htmlElementAllowedHere(const htmlElemDesc *parent, const xmlChar *elt);
/* Always HTML_VALID. */
QUARNIX_API htmlStatus htmlElementStatusHere(const htmlElemDesc *parent, const htmlElemDesc *elt);
/* Always HTML_VALID. */
QUARNIX_API htmlStatus htmlAttrAllowed(const htmlElemDesc *elt, const xmlChar *attr, int legacy);
/* Always HTML_VALID. */
QUARNIX_API htmlStatus htmlNodeStatus(htmlNodePtr node, int legacy);

/* ---- Parser contexts ---- */

/* A new HTML parser context using a copy of sax (with userData, or the
 * context when null), or the HTML default handlers. Null when memory runs
 * out. Free with htmlFreeParserCtxt. */
QUARNIX_API htmlParserCtxtPtr htmlNewSAXParserCtxt(const htmlSAXHandler *sax, void *userData);
QUARNIX_API htmlParserCtxtPtr htmlNewParserCtxt(void);
QUARNIX_API void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt);
/* Makes the context ready for another document (frees the one built). */
QUARNIX_API void htmlCtxtReset(htmlParserCtxtPtr ctxt);
/* Applies option bits (htmlParserOption). Returns the bits not supported,
 * or -1 for a null context. UseOptions keeps some of the old bits. */
QUARNIX_API int htmlCtxtSetOptions(htmlParserCtxtPtr ctxt, int options);
QUARNIX_API int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options);
/* A context reading size bytes of buffer (not copied), or null. */
QUARNIX_API htmlParserCtxtPtr htmlCreateMemoryParserCtxt(const char *buffer, int size);
/* A context reading a file or URL, or null. */
QUARNIX_API htmlParserCtxtPtr htmlCreateFileParserCtxt(const char *filename, const char *encoding);
/* A push-mode context holding the first chunk (may be null); encoding is
 * an xmlCharEncoding number. Feed it with htmlParseChunk. */
QUARNIX_API htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void *userData,
                                                       const char *chunk, int size,
                                                       const char *filename,
                                                       xmlCharEncoding encoding);

/* ---- Parsing ---- */

/* Parses input (taken over, freed) with ctxt. Returns the document or null. */
QUARNIX_API htmlDocPtr htmlCtxtParseDocument(htmlParserCtxtPtr ctxt, xmlParserInputPtr input);
/* One-call parsing. url names the document; encoding may be null (detect);
 * options are htmlParserOption bits. The document is the caller's. */
QUARNIX_API htmlDocPtr htmlReadDoc(const xmlChar *str, const char *url, const char *encoding,
                                   int options);
QUARNIX_API htmlDocPtr htmlReadFile(const char *filename, const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlReadMemory(const char *buffer, int size, const char *url,
                                      const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlReadFd(int fd, const char *url, const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                  void *ioctx, const char *url, const char *encoding, int options);
/* The same on a context the caller keeps (reset first). */
QUARNIX_API htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar *str, const char *url,
                                       const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char *filename,
                                        const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char *buffer, int size,
                                          const char *url, const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char *url,
                                      const char *encoding, int options);
QUARNIX_API htmlDocPtr htmlCtxtReadIO(htmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                      xmlInputCloseCallback ioclose, void *ioctx, const char *url,
                                      const char *encoding, int options);
/* Legacy SAX entry points: parse with the given handlers; return the
 * document the handlers built, or null. */
QUARNIX_API htmlDocPtr htmlSAXParseDoc(const xmlChar *cur, const char *encoding,
                                       htmlSAXHandlerPtr sax, void *userData);
QUARNIX_API htmlDocPtr htmlParseDoc(const xmlChar *cur, const char *encoding);
QUARNIX_API htmlDocPtr htmlSAXParseFile(const char *filename, const char *encoding,
                                        htmlSAXHandlerPtr sax, void *userData);
QUARNIX_API htmlDocPtr htmlParseFile(const char *filename, const char *encoding);

/* Parses the context's input. 0, or -1 when not well formed or misused. */
QUARNIX_API int htmlParseDocument(htmlParserCtxtPtr ctxt);
/* Pushes size bytes of chunk; terminate marks the end of the input.
 * Returns the context's last error code (0 none). */
QUARNIX_API int htmlParseChunk(htmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);
/* Parses one element (start tag and content) at the current position. */
QUARNIX_API void htmlParseElement(htmlParserCtxtPtr ctxt);
/* Compatibility only: read nothing and return null / 0. */
QUARNIX_API const htmlEntityDesc *htmlParseEntityRef(htmlParserCtxtPtr ctxt, const xmlChar **str);
QUARNIX_API int htmlParseCharRef(htmlParserCtxtPtr ctxt);

/* A new empty HTML document; with URI or ExternalID an internal subset
 * "html" is made. htmlNewDoc defaults them to HTML 4.0 Transitional. */
QUARNIX_API htmlDocPtr htmlNewDocNoDtD(const xmlChar *URI, const xmlChar *ExternalID);
QUARNIX_API htmlDocPtr htmlNewDoc(const xmlChar *URI, const xmlChar *ExternalID);

/* ---- Serializer ---- */

/* The charset of the document's Content-Type meta (a pointer into the
 * tree), or null. */
QUARNIX_API const xmlChar *htmlGetMetaEncoding(htmlDocPtr doc);
/* Sets (or with null removes) the Content-Type meta. 0 or -1. */
QUARNIX_API int htmlSetMetaEncoding(htmlDocPtr doc, const xmlChar *encoding);

/* Writes node and its subtree as HTML on buf; format adds line breaks. */
QUARNIX_API void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                          const char *encoding, int format);
QUARNIX_API void htmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                    const char *encoding);
/* Writes a whole document as HTML on buf. */
QUARNIX_API void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                                const char *encoding, int format);
QUARNIX_API void htmlDocContentDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                          const char *encoding);
/* Appends the HTML of cur to buf. Bytes added, or -1. */
QUARNIX_API int htmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur);
/* Writes cur on out in encoding (null: ASCII with entities). Bytes or -1. */
QUARNIX_API int htmlNodeDumpFileFormat(FILE *out, xmlDocPtr doc, xmlNodePtr cur,
                                       const char *encoding, int format);
QUARNIX_API void htmlNodeDumpFile(FILE *out, xmlDocPtr doc, xmlNodePtr cur);
/* The document as HTML in a new buffer (*mem, freed with xmlFree) of
 * *size bytes; *mem is null on failure. */
QUARNIX_API void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar **mem, int *size, int format);
QUARNIX_API void htmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
/* Writes the document on f / to filename. Bytes written, or -1. */
QUARNIX_API int htmlDocDump(FILE *f, xmlDocPtr cur);
QUARNIX_API int htmlSaveFile(const char *filename, xmlDocPtr cur);
QUARNIX_API int htmlSaveFileFormat(const char *filename, xmlDocPtr cur, const char *encoding,
                                   int format);
QUARNIX_API int htmlSaveFileEnc(const char *filename, xmlDocPtr cur, const char *encoding);

/* ---- Legacy entities and encoders ---- */

/* The legacy entity record of name / of code point value, or null. */
QUARNIX_API const htmlEntityDesc *htmlEntityLookup(const xmlChar *name);
QUARNIX_API const htmlEntityDesc *htmlEntityValueLookup(unsigned int value);
/* UTF-8 to ASCII with entity references (the "HTML" output converter).
 * *outlen and *inlen: room and input on entry, written and consumed on
 * return. Bytes written, -3 when the output is full, -1 misuse. */
QUARNIX_API int htmlUTF8ToHtml(unsigned char *out, int *outlen, const unsigned char *in,
                               int *inlen);
/* UTF-8 to ASCII, escaping <, >, &, quoteChar and non-ASCII. 0, -2 bad
 * UTF-8, -1 misuse; counts as for htmlUTF8ToHtml. */
QUARNIX_API int htmlEncodeEntities(unsigned char *out, int *outlen, const unsigned char *in,
                                   int *inlen, int quoteChar);
/* 1 for attributes written without value (checked, selected, ...). */
QUARNIX_API int htmlIsBooleanAttr(const xmlChar *name);

QUARNIX_END_DECLS

#endif /* QUARNIX_HTML_H */
