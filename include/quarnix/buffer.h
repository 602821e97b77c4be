/* quarnix/buffer.h - growable byte buffers. xmlBuffer is the public,
 * int-sized buffer whose fields callers may read; its content is always
 * followed by a 0 byte. xmlBuf is the library's internal buffer; only a few
 * read accessors are offered for it. */
#ifndef QUARNIX_BUFFER_H
#define QUARNIX_BUFFER_H

#include <quarnix/runtime.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* The allocation scheme of every buffer the library creates: the content
 * may start after the allocation, leaving free space in front. */
typedef enum { XML_BUFFER_ALLOC_MOVABLE = 3 } xmlBufferAllocationScheme;

typedef struct xmlBuffer xmlBuffer;
typedef xmlBuffer *xmlBufferPtr;

struct xmlBuffer {
  xmlChar *content;    /* first byte of the content, or NULL */
  unsigned int use;    /* bytes of content */
  unsigned int size;   /* bytes allocated from content, terminator included */
  int alloc;           /* allocation scheme (XML_BUFFER_ALLOC_MOVABLE) */
  xmlChar *allocStart; /* start of the allocation (movable scheme) */
};

/* Creates an empty buffer with 256 bytes allocated. Null on memory failure.
 * Free it with xmlBufferFree. */
QUARNIX_API xmlBufferPtr xmlBufferCreate(void);

/* Creates an empty buffer with room for size bytes (no allocation when
 * size is 0). Null if size >= 2147483647 or memory runs out. */
QUARNIX_API xmlBufferPtr xmlBufferCreateSize(size_t size);

/* Creates an ordinary writable buffer holding a copy of size bytes of mem.
 * Null on failure. */
QUARNIX_API xmlBufferPtr xmlBufferCreateStatic(void *mem, size_t size);

/* Frees the buffer and its content. Null is accepted. */
QUARNIX_API void xmlBufferFree(xmlBufferPtr buf);

/* Takes the content out of the buffer and leaves it empty with nothing
 * allocated. The caller frees the result with xmlFree. Null for a null or
 * contentless buffer, or on memory failure (the buffer is then unchanged). */
QUARNIX_API xmlChar *xmlBufferDetach(xmlBufferPtr buf);

/* Removes all content, keeping the allocation. Null is ignored. */
QUARNIX_API void xmlBufferEmpty(xmlBufferPtr buf);

/* Removes len bytes from the start of the content. Returns len, or -1 for
 * a null buffer or len > use (nothing changes then). */
QUARNIX_API int xmlBufferShrink(xmlBufferPtr buf, unsigned int len);

/* Makes room for at least len more bytes plus the terminator. Returns the
 * free bytes after growing (0 when there was room already), -1 for a null
 * buffer, a size past 2147483647 or memory failure (buffer unchanged). */
QUARNIX_API int xmlBufferGrow(xmlBufferPtr buf, unsigned int len);

/* Makes the buffer at least size bytes large. 1 on success, 0 for a null
 * buffer or on failure. */
QUARNIX_API int xmlBufferResize(xmlBufferPtr buf, unsigned int size);

/* Appends len bytes of str (len < 0: up to its 0 byte). Returns 0, 115
 * (XML_ERR_ARGUMENT) for a null buffer or string, 2 (XML_ERR_NO_MEMORY)
 * when growing fails; the buffer is unchanged on failure. */
QUARNIX_API int xmlBufferAdd(xmlBufferPtr buf, const xmlChar *str, int len);

/* Inserts len bytes of str (len < 0: up to its 0 byte) before the content.
 * Returns 0, 115 for null arguments, -1 when growing fails. */
QUARNIX_API int xmlBufferAddHead(xmlBufferPtr buf, const xmlChar *str, int len);

/* Append a zero-terminated string; results as xmlBufferAdd. */
QUARNIX_API int xmlBufferCat(xmlBufferPtr buf, const xmlChar *str);
QUARNIX_API int xmlBufferCCat(xmlBufferPtr buf, const char *str);
QUARNIX_API int xmlBufferWriteCHAR(xmlBufferPtr buf, const xmlChar *string);
QUARNIX_API int xmlBufferWriteChar(xmlBufferPtr buf, const char *string);

/* Appends string in quotes: double quotes if it holds none, else single
 * quotes if it holds none of those, else double quotes with each double
 * quote written as "&quot;". A null buffer or string is ignored. */
QUARNIX_API void xmlBufferWriteQuotedString(xmlBufferPtr buf, const xmlChar *string);

/* The content (owned by the buffer), null for a null buffer. */
QUARNIX_API const xmlChar *xmlBufferContent(const xmlBuffer *buf);

/* Bytes of content, 0 for a null buffer. */
QUARNIX_API int xmlBufferLength(const xmlBuffer *buf);

/* Writes the content to file (standard output when null). Returns the
 * number of bytes written, 0 for a null or contentless buffer. */
QUARNIX_API int xmlBufferDump(FILE *file, xmlBufferPtr buf);

/* Allocation schemes are fixed: the setters do nothing and the getter
 * always answers 1. */
QUARNIX_API void xmlSetBufferAllocationScheme(int scheme);
QUARNIX_API int xmlGetBufferAllocationScheme(void);
QUARNIX_API void xmlBufferSetAllocationScheme(xmlBufferPtr buf, int scheme);

/* The library's internal buffer (opaque). */
typedef struct xmlBuf xmlBuf;
typedef xmlBuf *xmlBufPtr;

/* Content of an internal buffer, null if null or after a failure. */
QUARNIX_API xmlChar *xmlBufContent(const xmlBuf *buf);

/* End of the content (its 0 byte), null if null or after a failure. */
QUARNIX_API xmlChar *xmlBufEnd(xmlBufPtr buf);

/* Bytes of content, 0 if null or after a failure. */
QUARNIX_API size_t xmlBufUse(xmlBufPtr buf);

/* Drops len bytes from the front; returns len, or 0 when len exceeds the
 * content, is 0, or the buffer is null or failed. */
QUARNIX_API size_t xmlBufShrink(xmlBufPtr buf, size_t len);

QUARNIX_END_DECLS

#endif /* QUARNIX_BUFFER_H */
