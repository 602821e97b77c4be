/* quarnix/xmlwriter.h - the text writer: well-formed XML text from a
 * sequence of start, write and end calls, without building a tree. Start
 * tags close lazily when content follows, namespace declarations are
 * collected until the start tag closes, text is escaped for the place it is
 * written to, and output can be indented. Output goes to an output buffer
 * (a file, an xmlBuffer, callbacks) or through a push parser into a
 * document or a subtree. A writer is used by one thread at a time.
 *
 * Writing calls return the number of bytes the output produced during the
 * call (0 is common: output is batched), or -1 on failure: a null writer,
 * a call that is not allowed where the writer stands, an allocation
 * failure, or an output error (after which every call fails). A refused
 * call writes nothing. Name arguments must be non-null and non-empty. */
#ifndef QUARNIX_XMLWRITER_H
#define QUARNIX_XMLWRITER_H

#include <quarnix/io.h>
#include <quarnix/runtime.h>
#include <quarnix/text.h>
#include <quarnix/tree.h>
#include <stdarg.h>

QUARNIX_BEGIN_DECLS

/* A writer. Opaque. */
typedef struct xmlTextWriter xmlTextWriter;
typedef xmlTextWriter *xmlTextWriterPtr;

/* ---- Construction ---- */

/* A writer over out, which it takes over (closed by xmlFreeTextWriter or
 * xmlTextWriterClose). Null for a null out or when memory runs out (out
 * then stays the caller's). */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriter(xmlOutputBufferPtr out);
/* A writer to the file or URI uri; compression is passed to the output
 * factory. Null (reported) when it cannot be opened. */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriterFilename(const char *uri, int compression);
/* A writer appending to buf, which stays the caller's and must outlive the
 * writer. Null for a null buf or when memory runs out. */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriterMemory(xmlBufferPtr buf);
/* A writer feeding ctxt, a push parser context that stays the caller's:
 * text goes to xmlParseChunk as it is produced; closing the writer ends the
 * parse. A parse failure fails the write (reported with its code). */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriterPushParser(xmlParserCtxtPtr ctxt);
/* A writer that builds a new document from its text. With doc non-null the
 * document is handed to the caller in *doc and outlives the writer;
 * otherwise it is freed with the writer. compression is stored on the
 * document. */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriterDoc(xmlDocPtr *doc, int compression);
/* A writer that builds its text into doc under node (the document itself
 * when node is null). The document stays the caller's. */
QUARNIX_API xmlTextWriterPtr xmlNewTextWriterTree(xmlDocPtr doc, xmlNodePtr node, int compression);
/* Closes the output (if still open) and frees the writer, and the document
 * it built unless that is the caller's. Null is ignored. */
QUARNIX_API void xmlFreeTextWriter(xmlTextWriterPtr writer);

/* ---- Settings and output ---- */

/* Closes the output: 0, the output's error code, or XML_ERR_ARGUMENT for a
 * null writer or an output already closed. Later writes fail. */
QUARNIX_API int xmlTextWriterClose(xmlTextWriterPtr writer);
/* Writes out everything pending: the output's flush result, 0 once
 * closed, -1 for null. */
QUARNIX_API int xmlTextWriterFlush(xmlTextWriterPtr writer);
/* Turns indentation on (non-zero) or off. 0, or -1 for null or negative. */
QUARNIX_API int xmlTextWriterSetIndent(xmlTextWriterPtr writer, int indent);
/* The text written per nesting level (default one space); copied. 0 or -1. */
QUARNIX_API int xmlTextWriterSetIndentString(xmlTextWriterPtr writer, const xmlChar *str);
/* The quote around attribute values and literals: '"' (default) or '\''.
 * 0, or -1 for anything else. */
QUARNIX_API int xmlTextWriterSetQuoteChar(xmlTextWriterPtr writer, xmlChar quotechar);

/* ---- Document ---- */

/* Writes the XML declaration (version null: "1.0"). encoding names the
 * output encoding, which later output is converted to; standalone may be
 * null. Only with nothing open. */
QUARNIX_API int xmlTextWriterStartDocument(xmlTextWriterPtr writer, const char *version,
                                           const char *encoding, const char *standalone);
/* Ends everything still open, writes a final line break (when not
 * indenting) and flushes. */
QUARNIX_API int xmlTextWriterEndDocument(xmlTextWriterPtr writer);

/* ---- Elements ---- */

QUARNIX_API int xmlTextWriterStartElement(xmlTextWriterPtr writer, const xmlChar *name);
/* prefix may be null; namespaceURI non-null declares prefix (or the
 * default namespace) on the element. */
QUARNIX_API int xmlTextWriterStartElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                            const xmlChar *name, const xmlChar *namespaceURI);
/* Ends the innermost element: "/>" when it has no content. */
QUARNIX_API int xmlTextWriterEndElement(xmlTextWriterPtr writer);
/* The same, always with a separate end tag. */
QUARNIX_API int xmlTextWriterFullEndElement(xmlTextWriterPtr writer);
/* Start, content (escaped; none when null), end. */
QUARNIX_API int xmlTextWriterWriteElement(xmlTextWriterPtr writer, const xmlChar *name,
                                          const xmlChar *content);
/* The same with a namespace; a null content fails after the start tag. */
QUARNIX_API int xmlTextWriterWriteElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                            const xmlChar *name, const xmlChar *namespaceURI,
                                            const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                const char *format, ...) QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlTextWriterWriteVFormatElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                 const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(3, 0);
QUARNIX_API int xmlTextWriterWriteFormatElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                  const xmlChar *name, const xmlChar *namespaceURI,
                                                  const char *format, ...)
    QUARNIX_ATTR_PRINTF(5, 6);
QUARNIX_API int xmlTextWriterWriteVFormatElementNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                   const xmlChar *name, const xmlChar *namespaceURI,
                                                   const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(5, 0);

/* ---- Attributes (only while a start tag is open) ---- */

QUARNIX_API int xmlTextWriterStartAttribute(xmlTextWriterPtr writer, const xmlChar *name);
/* With namespaceURI, queues the declaration of prefix for the element; a
 * different namespace already queued for the same prefix fails. */
QUARNIX_API int xmlTextWriterStartAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                              const xmlChar *name, const xmlChar *namespaceURI);
QUARNIX_API int xmlTextWriterEndAttribute(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                            const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                              const xmlChar *name, const xmlChar *namespaceURI,
                                              const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                                  const char *format, ...)
    QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlTextWriterWriteVFormatAttribute(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(3, 0);
QUARNIX_API int xmlTextWriterWriteFormatAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                    const xmlChar *name,
                                                    const xmlChar *namespaceURI, const char *format,
                                                    ...) QUARNIX_ATTR_PRINTF(5, 6);
QUARNIX_API int xmlTextWriterWriteVFormatAttributeNS(xmlTextWriterPtr writer, const xmlChar *prefix,
                                                     const xmlChar *name,
                                                     const xmlChar *namespaceURI,
                                                     const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(5, 0);

/* ---- Text ---- */

/* Writes text escaped for where the writer stands: markup characters as
 * references in content, attribute-value escaping inside an attribute,
 * and inside comments, PIs and CDATA sections the text as it is, with the
 * sequences that would end them early broken up. */
QUARNIX_API int xmlTextWriterWriteString(xmlTextWriterPtr writer, const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatString(xmlTextWriterPtr writer, const char *format, ...)
    QUARNIX_ATTR_PRINTF(2, 3);
QUARNIX_API int xmlTextWriterWriteVFormatString(xmlTextWriterPtr writer, const char *format,
                                                va_list argptr) QUARNIX_ATTR_PRINTF(2, 0);
/* Writes text unchanged (the caller answers for its well-formedness). */
QUARNIX_API int xmlTextWriterWriteRaw(xmlTextWriterPtr writer, const xmlChar *content);
/* The first len bytes of content unchanged. */
QUARNIX_API int xmlTextWriterWriteRawLen(xmlTextWriterPtr writer, const xmlChar *content, int len);
QUARNIX_API int xmlTextWriterWriteFormatRaw(xmlTextWriterPtr writer, const char *format, ...)
    QUARNIX_ATTR_PRINTF(2, 3);
QUARNIX_API int xmlTextWriterWriteVFormatRaw(xmlTextWriterPtr writer, const char *format,
                                             va_list argptr) QUARNIX_ATTR_PRINTF(2, 0);
/* len bytes of data from data + start in Base64, lines of 72 characters
 * separated by CR LF. */
QUARNIX_API int xmlTextWriterWriteBase64(xmlTextWriterPtr writer, const char *data, int start,
                                         int len);
/* len bytes of data from data + start as upper-case hexadecimal pairs. */
QUARNIX_API int xmlTextWriterWriteBinHex(xmlTextWriterPtr writer, const char *data, int start,
                                         int len);

/* ---- Comments ---- */

QUARNIX_API int xmlTextWriterStartComment(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterEndComment(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteComment(xmlTextWriterPtr writer, const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatComment(xmlTextWriterPtr writer, const char *format, ...)
    QUARNIX_ATTR_PRINTF(2, 3);
QUARNIX_API int xmlTextWriterWriteVFormatComment(xmlTextWriterPtr writer, const char *format,
                                                 va_list argptr) QUARNIX_ATTR_PRINTF(2, 0);

/* ---- Processing instructions ---- */

/* target must not be "xml" in any case; PIs do not nest. */
QUARNIX_API int xmlTextWriterStartPI(xmlTextWriterPtr writer, const xmlChar *target);
/* Ends the PI; 0 with nothing open. */
QUARNIX_API int xmlTextWriterEndPI(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWritePI(xmlTextWriterPtr writer, const xmlChar *target,
                                     const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatPI(xmlTextWriterPtr writer, const xmlChar *target,
                                           const char *format, ...) QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlTextWriterWriteVFormatPI(xmlTextWriterPtr writer, const xmlChar *target,
                                            const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(3, 0);

/* ---- CDATA sections ---- */

QUARNIX_API int xmlTextWriterStartCDATA(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterEndCDATA(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteCDATA(xmlTextWriterPtr writer, const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatCDATA(xmlTextWriterPtr writer, const char *format, ...)
    QUARNIX_ATTR_PRINTF(2, 3);
QUARNIX_API int xmlTextWriterWriteVFormatCDATA(xmlTextWriterPtr writer, const char *format,
                                               va_list argptr) QUARNIX_ATTR_PRINTF(2, 0);

/* ---- Document type declaration (only in the prolog) ---- */

/* pubid needs sysid; both may be null. */
QUARNIX_API int xmlTextWriterStartDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                      const xmlChar *pubid, const xmlChar *sysid);
/* Ends the declarations still open and the DOCTYPE. */
QUARNIX_API int xmlTextWriterEndDTD(xmlTextWriterPtr writer);
/* subset (may be null) is written unchanged as the internal subset. */
QUARNIX_API int xmlTextWriterWriteDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                      const xmlChar *pubid, const xmlChar *sysid,
                                      const xmlChar *subset);
QUARNIX_API int xmlTextWriterWriteFormatDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                            const xmlChar *pubid, const xmlChar *sysid,
                                            const char *format, ...) QUARNIX_ATTR_PRINTF(5, 6);
QUARNIX_API int xmlTextWriterWriteVFormatDTD(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *pubid, const xmlChar *sysid,
                                             const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(5, 0);

/* Element declarations: "<!ELEMENT name content>". */
QUARNIX_API int xmlTextWriterStartDTDElement(xmlTextWriterPtr writer, const xmlChar *name);
QUARNIX_API int xmlTextWriterEndDTDElement(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, ...)
    QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlTextWriterWriteVFormatDTDElement(xmlTextWriterPtr writer, const xmlChar *name,
                                                    const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(3, 0);

/* Attribute-list declarations: "<!ATTLIST name content>". */
QUARNIX_API int xmlTextWriterStartDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name);
QUARNIX_API int xmlTextWriterEndDTDAttlist(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                             const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                                   const char *format, ...)
    QUARNIX_ATTR_PRINTF(3, 4);
QUARNIX_API int xmlTextWriterWriteVFormatDTDAttlist(xmlTextWriterPtr writer, const xmlChar *name,
                                                    const char *format, va_list argptr)
    QUARNIX_ATTR_PRINTF(3, 0);

/* Entity declarations; pe non-zero makes a parameter entity. */
QUARNIX_API int xmlTextWriterStartDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar *name);
QUARNIX_API int xmlTextWriterEndDTDEntity(xmlTextWriterPtr writer);
QUARNIX_API int xmlTextWriterWriteDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar *name, const xmlChar *content);
QUARNIX_API int xmlTextWriterWriteFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                          const xmlChar *name, const char *format,
                                                          ...) QUARNIX_ATTR_PRINTF(4, 5);
QUARNIX_API int xmlTextWriterWriteVFormatDTDInternalEntity(xmlTextWriterPtr writer, int pe,
                                                           const xmlChar *name, const char *format,
                                                           va_list argptr)
    QUARNIX_ATTR_PRINTF(4, 0);
/* pubid or sysid is required (pubid needs sysid); ndataid (a notation)
 * only for general entities. */
QUARNIX_API int xmlTextWriterWriteDTDExternalEntity(xmlTextWriterPtr writer, int pe,
                                                    const xmlChar *name, const xmlChar *pubid,
                                                    const xmlChar *sysid, const xmlChar *ndataid);
/* The identifiers of the entity declaration just started. */
QUARNIX_API int xmlTextWriterWriteDTDExternalEntityContents(xmlTextWriterPtr writer,
                                                            const xmlChar *pubid,
                                                            const xmlChar *sysid,
                                                            const xmlChar *ndataid);
/* External with an identifier, else internal with content. */
QUARNIX_API int xmlTextWriterWriteDTDEntity(xmlTextWriterPtr writer, int pe, const xmlChar *name,
                                            const xmlChar *pubid, const xmlChar *sysid,
                                            const xmlChar *ndataid, const xmlChar *content);

/* "<!NOTATION name ...>". */
QUARNIX_API int xmlTextWriterWriteDTDNotation(xmlTextWriterPtr writer, const xmlChar *name,
                                              const xmlChar *pubid, const xmlChar *sysid);

QUARNIX_END_DECLS

#endif /* QUARNIX_XMLWRITER_H */
