/* quarnix/save.h - writing documents and nodes as XML text: save contexts
 * over a file descriptor, a file name, a buffer or callbacks, with options
 * for indentation, the XML declaration, empty tags and XHTML rules; one-call
 * dumps to memory, stdio streams and files; node dumps into buffers.
 * Output is encoded on the way out; characters the target encoding lacks
 * become character references. Failures are reported in the output domain
 * and show in the results. */
#ifndef QUARNIX_SAVE_H
#define QUARNIX_SAVE_H

#include <quarnix/encoding.h>
#include <quarnix/io.h>
#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* Save options, or-ed into the options of a context. */
typedef enum {
  XML_SAVE_FORMAT = 1 << 0,    /* indent and break lines */
  XML_SAVE_NO_DECL = 1 << 1,   /* no XML declaration */
  XML_SAVE_NO_EMPTY = 1 << 2,  /* childless elements as start and end tag */
  XML_SAVE_NO_XHTML = 1 << 3,  /* never apply XHTML rules because of the DOCTYPE */
  XML_SAVE_XHTML = 1 << 4,     /* apply XHTML rules */
  XML_SAVE_AS_XML = 1 << 5,    /* write an HTML document as XML */
  XML_SAVE_AS_HTML = 1 << 6,   /* write with the HTML serializer */
  XML_SAVE_WSNONSIG = 1 << 7,  /* line breaks and indentation only inside tags */
  XML_SAVE_EMPTY = 1 << 8,     /* ignore the thread's no-empty-tags setting */
  XML_SAVE_NO_INDENT = 1 << 9, /* never indent */
  XML_SAVE_INDENT = 1 << 10    /* indent even when the thread's setting is 0 */
} xmlSaveOption;

/* One save: its options, indentation, target encoding and output. Opaque. */
typedef struct xmlSaveCtxt xmlSaveCtxt;
typedef xmlSaveCtxt *xmlSaveCtxtPtr;

/* ---- Save contexts ----
 * Each makes a context writing to the target in encoding (null: UTF-8
 * with non-ASCII characters as references unless a document names its
 * encoding) with the xmlSaveOption bits in options. Null when the encoding
 * is not supported, the target cannot be opened or memory runs out (the
 * failure is reported). End the context with xmlSaveClose or
 * xmlSaveFinish. */

/* Writes to fd, which stays open. */
QUARNIX_API xmlSaveCtxtPtr xmlSaveToFd(int fd, const char *encoding, int options);
/* Creates or truncates the file filename. */
QUARNIX_API xmlSaveCtxtPtr xmlSaveToFilename(const char *filename, const char *encoding,
                                             int options);
/* Appends to buffer, which stays the caller's. */
QUARNIX_API xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char *encoding, int options);
/* Writes through iowrite; ioclose (may be null) runs when the context ends. */
QUARNIX_API xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite,
                                       xmlOutputCloseCallback ioclose, void *ioctx,
                                       const char *encoding, int options);

/* Writes a whole document. 0, or -1 for null arguments, a node that is not
 * a document, or when the output fails. */
QUARNIX_API int xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc);
/* Writes node and its subtree. 0, or -1 for null arguments or when the
 * output fails. */
QUARNIX_API int xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node);
/* Writes out everything pending: bytes written, or -1 (null context or an
 * output error). */
QUARNIX_API int xmlSaveFlush(xmlSaveCtxtPtr ctxt);
/* Flushes, closes the output and frees the context: the flush result, or
 * -1 when flushing or closing failed. */
QUARNIX_API int xmlSaveClose(xmlSaveCtxtPtr ctxt);
/* Closes the output and frees the context: 0, or the output's error code
 * (a positive xmlParserErrors value); 1 for null. */
QUARNIX_API int xmlSaveFinish(xmlSaveCtxtPtr ctxt);
/* Sets the converter that escapes text content (null: built-in rules).
 * 0, or -1 for a null context. */
QUARNIX_API int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape);
/* Accepted for compatibility and ignored. 0, or -1 for a null context. */
QUARNIX_API int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape);
/* Sets the string written per indentation level (1 to 60 bytes). 0, or -1
 * for null arguments or a bad length (the old string stays). */
QUARNIX_API int xmlSaveSetIndentString(xmlSaveCtxtPtr ctxt, const char *indent);

/* ---- One-call dumps ---- */

/* Writes doc into a new buffer in *mem (xmlFree) of *size bytes, in
 * encoding (null: the document's own), indented when format is non-zero.
 * *mem is null and *size 0 on failure (reported). */
QUARNIX_API void xmlDocDumpFormatMemoryEnc(xmlDocPtr doc, xmlChar **mem, int *size,
                                           const char *encoding, int format);
QUARNIX_API void xmlDocDumpMemory(xmlDocPtr doc, xmlChar **mem, int *size);
QUARNIX_API void xmlDocDumpFormatMemory(xmlDocPtr doc, xmlChar **mem, int *size, int format);
QUARNIX_API void xmlDocDumpMemoryEnc(xmlDocPtr doc, xmlChar **mem, int *size, const char *encoding);

/* Writes doc to a stdio stream (left open) in the document's encoding
 * (none when it is not supported: the document's encoding is then
 * cleared). Bytes written, or -1. */
QUARNIX_API int xmlDocFormatDump(FILE *file, xmlDocPtr doc, int format);
QUARNIX_API int xmlDocDump(FILE *file, xmlDocPtr doc);

/* Writes doc to output and closes output (always). encoding only names
 * the encoding in the declaration. Bytes written, or -1. */
QUARNIX_API int xmlSaveFileTo(xmlOutputBufferPtr output, xmlDocPtr doc, const char *encoding);
QUARNIX_API int xmlSaveFormatFileTo(xmlOutputBufferPtr output, xmlDocPtr doc, const char *encoding,
                                    int format);

/* Writes doc to the file filename in encoding (null: the document's).
 * Bytes written, or -1. */
QUARNIX_API int xmlSaveFormatFileEnc(const char *filename, xmlDocPtr doc, const char *encoding,
                                     int format);
QUARNIX_API int xmlSaveFileEnc(const char *filename, xmlDocPtr doc, const char *encoding);
QUARNIX_API int xmlSaveFormatFile(const char *filename, xmlDocPtr doc, int format);
QUARNIX_API int xmlSaveFile(const char *filename, xmlDocPtr doc);

/* ---- Node dumps ---- */

/* Writes node and its subtree to output at indentation level (0..100),
 * indented when format is non-zero; encoding (null: UTF-8) only names the
 * encoding. Nothing for a null output or node. */
QUARNIX_API void xmlNodeDumpOutput(xmlOutputBufferPtr output, xmlDocPtr doc, xmlNodePtr node,
                                   int level, int format, const char *encoding);
/* Appends node as UTF-8 text to buf: bytes added, or (size_t)-1 for null
 * arguments or on failure. */
QUARNIX_API size_t xmlBufNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr node, int level,
                                  int format);
/* The same for a public buffer: bytes added (at most INT_MAX), or -1. */
QUARNIX_API int xmlNodeDump(xmlBufferPtr buffer, xmlDocPtr doc, xmlNodePtr node, int level,
                            int format);
/* Writes node, indented, to a stdio stream (left open). */
QUARNIX_API void xmlElemDump(FILE *file, xmlDocPtr doc, xmlNodePtr node);
/* Appends string escaped as an attribute value to buffer (non-ASCII as
 * references unless doc names an encoding); on failure buffer is emptied. */
QUARNIX_API void xmlAttrSerializeTxtContent(xmlBufferPtr buffer, xmlDocPtr doc, xmlAttrPtr attr,
                                            const xmlChar *string);

QUARNIX_END_DECLS

#endif /* QUARNIX_SAVE_H */
