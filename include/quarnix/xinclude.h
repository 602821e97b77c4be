/* quarnix/xinclude.h - XInclude processing: finds the include elements of
 * a parsed tree, loads what each points to (a whole XML document, the part
 * of one selected by an XPointer, or a text resource) and splices it into
 * the tree in their place. Loaded documents and texts are cached per
 * context; loops and excessive nesting are refused. */
#ifndef QUARNIX_XINCLUDE_H
#define QUARNIX_XINCLUDE_H

#include <quarnix/parser.h>
#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* The XInclude 1.0 namespace name, and the older draft one (both are
 * recognised everywhere; the first switches processing to legacy mode). */
#define XINCLUDE_NS ((const xmlChar *)"http://www.w3.org/2001/XInclude")
#define XINCLUDE_OLD_NS ((const xmlChar *)"http://www.w3.org/2003/XInclude")
/* Element and attribute names of the vocabulary. */
#define XINCLUDE_NODE ((const xmlChar *)"include")
#define XINCLUDE_FALLBACK ((const xmlChar *)"fallback")
#define XINCLUDE_HREF ((const xmlChar *)"href")
#define XINCLUDE_PARSE ((const xmlChar *)"parse")
#define XINCLUDE_PARSE_XML ((const xmlChar *)"xml")
#define XINCLUDE_PARSE_TEXT ((const xmlChar *)"text")
#define XINCLUDE_PARSE_ENCODING ((const xmlChar *)"encoding")
#define XINCLUDE_PARSE_XPOINTER ((const xmlChar *)"xpointer")

/* A processing context (opaque): belongs to one document. */
typedef struct xmlXIncludeCtxt xmlXIncludeCtxt;
typedef xmlXIncludeCtxt *xmlXIncludeCtxtPtr;

/* A new context for doc; null for a null doc or on allocation failure.
 * Free it with xmlXIncludeFreeContext. */
QUARNIX_API xmlXIncludeCtxtPtr xmlXIncludeNewContext(xmlDocPtr doc);
/* Frees the context with its cached documents and texts. Null is
 * accepted. */
QUARNIX_API void xmlXIncludeFreeContext(xmlXIncludeCtxtPtr ctxt);
/* Sets the XML_PARSE_* bits used for loaded documents and for the
 * processing choices (XML_PARSE_NO_XINCLUDE_NODES, XML_PARSE_NO_BASE_FIX).
 * 0, or -1 for a null context. */
QUARNIX_API int xmlXIncludeSetFlags(xmlXIncludeCtxtPtr ctxt, int flags);
/* Errors of the context go to handler (with data); null means the
 * thread's generic error function. */
QUARNIX_API void xmlXIncludeSetErrorHandler(xmlXIncludeCtxtPtr ctxt, xmlStructuredErrorFunc handler,
                                            void *data);
/* Installs loader (with data) on every parser context the context creates
 * to load resources. */
QUARNIX_API void xmlXIncludeSetResourceLoader(xmlXIncludeCtxtPtr ctxt, xmlResourceLoader loader,
                                              void *data);
/* The code of the last error reported by the context (0 for none);
 * XML_ERR_ARGUMENT for a null context. */
QUARNIX_API int xmlXIncludeGetLastError(xmlXIncludeCtxtPtr ctxt);
/* Processes the subtree of node (which must belong to the context's
 * document). Returns the number of include elements handled, or -1 when
 * an error was reported or for a null node, a namespace node or a node
 * without document. May be called again on the same context. */
QUARNIX_API int xmlXIncludeProcessNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node);
/* Turns streaming mode on (1) or off (0): each xmlXIncludeProcessNode call
 * then starts afresh and XPointers into the document itself are refused.
 * Used by the text reader. 0, or -1 for a null context. */
QUARNIX_API int xmlXIncludeSetStreamingMode(xmlXIncludeCtxtPtr ctxt, int mode);

/* One-call forms: each makes and frees its own context. They return the
 * number of include elements handled, or -1 on error. */
/* The subtree of tree, with parser option bits and an application pointer
 * given to every parser context made for loading. */
QUARNIX_API int xmlXIncludeProcessTreeFlagsData(xmlNodePtr tree, int flags, void *data);
QUARNIX_API int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags);
QUARNIX_API int xmlXIncludeProcessTree(xmlNodePtr tree);
/* The whole document from its root element; -1 for a null document or
 * one without root element. */
QUARNIX_API int xmlXIncludeProcessFlagsData(xmlDocPtr doc, int flags, void *data);
QUARNIX_API int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags);
QUARNIX_API int xmlXIncludeProcess(xmlDocPtr doc);

QUARNIX_END_DECLS

#endif /* QUARNIX_XINCLUDE_H */
