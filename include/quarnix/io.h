/* quarnix/io.h - input and output buffers: byte sources and sinks over
 * files, descriptors, stdio streams, memory and registered callbacks, with
 * decoding on input, encoding on output and transparent xz/lzma input. */
#ifndef QUARNIX_IO_H
#define QUARNIX_IO_H

#include <stdio.h>
#include <quarnix/runtime.h>
#include <quarnix/encoding.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlBuf xmlBuf;
typedef xmlBuf *xmlBufPtr;
typedef struct xmlBuffer xmlBuffer;
typedef xmlBuffer *xmlBufferPtr;

/* Source callbacks. read returns the bytes read, 0 at the end, -1 for an
 * unspecified failure or minus an error code. close returns 0 or a code. */
typedef int (*xmlInputMatchCallback)(const char *filename);
typedef void *(*xmlInputOpenCallback)(const char *filename);
typedef int (*xmlInputReadCallback)(void *context, char *buffer, int len);
typedef int (*xmlInputCloseCallback)(void *context);

/* Sink callbacks. write returns the bytes written, or -1 / minus a code. */
typedef int (*xmlOutputMatchCallback)(const char *filename);
typedef void *(*xmlOutputOpenCallback)(const char *filename);
typedef int (*xmlOutputWriteCallback)(void *context, const char *buffer, int len);
typedef int (*xmlOutputCloseCallback)(void *context);

/* A byte source decoded to UTF-8 for the parser. */
typedef struct xmlParserInputBuffer {
  void *context;                       /* source handle given to the callbacks */
  xmlInputReadCallback readCallback;   /* null: nothing more to read */
  xmlInputCloseCallback closeCallback; /* called once when freed */
  xmlCharEncodingHandlerPtr encoder;   /* decoder; null means UTF-8 */
  xmlBufPtr buffer;                    /* decoded UTF-8 waiting for the parser */
  xmlBufPtr raw;                       /* undecoded bytes, only with a decoder */
  int compressed;                      /* -1 unknown, 0 plain, 1 compressed source */
  int error;                           /* first error code; refuses work once set */
  unsigned long rawConsumed;           /* raw bytes consumed by decoding (saturating) */
} xmlParserInputBuffer;
typedef xmlParserInputBuffer *xmlParserInputBufferPtr;

/* A byte sink fed UTF-8 by the serializers, encoded on the way out. */
typedef struct xmlOutputBuffer {
  void *context;                        /* sink handle */
  xmlOutputWriteCallback writeCallback; /* null: output stays in memory */
  xmlOutputCloseCallback closeCallback; /* 0 or an error code */
  xmlCharEncodingHandlerPtr encoder;    /* encoder; null means UTF-8 output */
  xmlBufPtr buffer;                     /* UTF-8 not yet encoded or written */
  xmlBufPtr conv;                       /* encoded bytes not yet written */
  int written;                          /* bytes handed to the sink (saturating) */
  int error;                            /* first error code */
} xmlOutputBuffer;
typedef xmlOutputBuffer *xmlOutputBufferPtr;

/* Per-thread factories used to open buffers by URI. */
typedef xmlParserInputBufferPtr (*xmlParserInputBufferCreateFilenameFunc)(const char *URI,
                                                                          xmlCharEncoding enc);
typedef xmlOutputBufferPtr (*xmlOutputBufferCreateFilenameFunc)(
    const char *URI, xmlCharEncodingHandlerPtr encoder, int compression);

/* Flags for opening by URI and for memory inputs. */
enum {
  XML_INPUT_BUF_STATIC = 1 << 1,          /* memory used in place */
  XML_INPUT_BUF_ZERO_TERMINATED = 1 << 2, /* a 0 byte follows the data */
  XML_INPUT_UNZIP = 1 << 3,               /* detect and decode compressed files */
  XML_INPUT_NETWORK = 1 << 4              /* accepted; has no effect */
};

/* ---- Input buffers ---- */

/* A new input buffer with no source; enc (non-zero) selects a decoder.
 * Null on failure. Free with xmlFreeParserInputBuffer. */
QUARNIX_API xmlParserInputBufferPtr xmlAllocParserInputBuffer(xmlCharEncoding enc);
/* Closes the source and frees everything; null is ignored. */
QUARNIX_API void xmlFreeParserInputBuffer(xmlParserInputBufferPtr in);
/* Opens URI through the thread's factory or the registered callback sets.
 * A missing file gives null silently; other failures are reported. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFilename(const char *URI,
                                                                       xmlCharEncoding enc);
/* The built-in factory: like the above, without any report. */
QUARNIX_API xmlParserInputBufferPtr __xmlParserInputBufferCreateFilename(const char *URI,
                                                                         xmlCharEncoding enc);
/* Reads a stdio stream, which stays open. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFile(FILE *file,
                                                                   xmlCharEncoding enc);
/* Reads a descriptor, which stays open. Null for a negative fd. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateFd(int fd, xmlCharEncoding enc);
/* Reads through caller callbacks; close (may be null) runs when freed. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateIO(xmlInputReadCallback ioread,
                                                                 xmlInputCloseCallback ioclose,
                                                                 void *ioctx,
                                                                 xmlCharEncoding enc);
/* Copies size bytes of mem; enc is not used. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateMem(const char *mem, int size,
                                                                  xmlCharEncoding enc);
/* Reads from mem as needed: mem must outlive the buffer. */
QUARNIX_API xmlParserInputBufferPtr xmlParserInputBufferCreateStatic(const char *mem, int size,
                                                                     xmlCharEncoding enc);
/* Appends len bytes (decoded at once with a decoder). Returns the decoded
 * bytes added, 0 for a negative len, -1 on failure. */
QUARNIX_API int xmlParserInputBufferPush(xmlParserInputBufferPtr in, int len, const char *buf);
/* Reads at least max(len, 4000) bytes from the source. Returns the bytes
 * added to buffer, 0 at the end, -1 on failure (in->error says why). */
QUARNIX_API int xmlParserInputBufferGrow(xmlParserInputBufferPtr in, int len);
/* The same as xmlParserInputBufferGrow. */
QUARNIX_API int xmlParserInputBufferRead(xmlParserInputBufferPtr in, int len);
/* Set the calling thread's factories; return the previous ones. */
QUARNIX_API xmlParserInputBufferCreateFilenameFunc
xmlParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func);
QUARNIX_API xmlOutputBufferCreateFilenameFunc
xmlOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func);

/* ---- Output buffers ---- */

/* A memory-backed output buffer; the encoder (may be null) becomes owned
 * by the buffer. Null on failure. */
QUARNIX_API xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder);
/* Opens URI for writing through the thread's factory or the callback sets. */
QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFilename(const char *URI,
                                                             xmlCharEncodingHandlerPtr encoder,
                                                             int compression);
/* The built-in factory; compression is ignored. */
QUARNIX_API xmlOutputBufferPtr __xmlOutputBufferCreateFilename(const char *URI,
                                                               xmlCharEncodingHandlerPtr encoder,
                                                               int compression);
/* Writes to a stdio stream; closing only flushes it. */
QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFile(FILE *file,
                                                         xmlCharEncodingHandlerPtr encoder);
/* Writes to a descriptor, which stays open. */
QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateFd(int fd, xmlCharEncodingHandlerPtr encoder);
/* Appends to a caller's xmlBuffer. */
QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateBuffer(xmlBufferPtr buffer,
                                                           xmlCharEncodingHandlerPtr encoder);
/* Writes through caller callbacks. */
QUARNIX_API xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                                       xmlOutputCloseCallback ioclose,
                                                       void *ioctx,
                                                       xmlCharEncodingHandlerPtr encoder);
/* Queues len bytes of UTF-8. Returns the bytes handed to the sink during
 * the call (or produced, for memory output), -1 on failure. */
QUARNIX_API int xmlOutputBufferWrite(xmlOutputBufferPtr out, int len, const char *buf);
/* xmlOutputBufferWrite of a zero-terminated string. */
QUARNIX_API int xmlOutputBufferWriteString(xmlOutputBufferPtr out, const char *str);
/* Writes str escaped by escaping, an encoder-style function converting
 * in into out (text-content escaping when null). */
QUARNIX_API int xmlOutputBufferWriteEscape(xmlOutputBufferPtr out, const xmlChar *str,
                                           xmlCharEncodingOutputFunc escaping);
/* Writes everything pending. Returns the sink's result or -1. */
QUARNIX_API int xmlOutputBufferFlush(xmlOutputBufferPtr out);
/* Flushes, closes the sink and frees the buffer. Returns the bytes
 * written, or minus the stored error code. -1 for null. */
QUARNIX_API int xmlOutputBufferClose(xmlOutputBufferPtr out);
/* Content and size of a memory-backed buffer; null and 0 after an error. */
QUARNIX_API const xmlChar *xmlOutputBufferGetContent(xmlOutputBufferPtr out);
QUARNIX_API size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out);

/* ---- Callback registration ---- */

/* Append a callback set (newest is tried first). Index, or -1 when the
 * table is full (10 sets). */
QUARNIX_API int xmlRegisterInputCallbacks(xmlInputMatchCallback match, xmlInputOpenCallback open,
                                          xmlInputReadCallback read, xmlInputCloseCallback close);
QUARNIX_API void xmlRegisterDefaultInputCallbacks(void);
/* Remove the newest set; the new count, or -1 when empty. */
QUARNIX_API int xmlPopInputCallbacks(void);
QUARNIX_API void xmlCleanupInputCallbacks(void);
QUARNIX_API int xmlRegisterOutputCallbacks(xmlOutputMatchCallback match,
                                           xmlOutputOpenCallback open,
                                           xmlOutputWriteCallback write,
                                           xmlOutputCloseCallback close);
QUARNIX_API void xmlRegisterDefaultOutputCallbacks(void);
QUARNIX_API int xmlPopOutputCallbacks(void);
QUARNIX_API void xmlCleanupOutputCallbacks(void);

/* ---- File helpers ---- */

/* Always 1. */
QUARNIX_API int xmlFileMatch(const char *filename);
/* Opens a local file (file: prefixes stripped, %-escapes decoded) for
 * binary reading. The FILE* is the result; null on failure. */
QUARNIX_API void *xmlFileOpen(const char *filename);
/* Reads from a FILE*: bytes read, minus an error code, -1 for null. */
QUARNIX_API int xmlFileRead(void *context, char *buffer, int len);
/* Closes a FILE* (stdin untouched, stdout/stderr only flushed). */
QUARNIX_API int xmlFileClose(void *context);
/* 0 if path cannot be examined, 2 for a directory, 1 otherwise. */
QUARNIX_API int xmlCheckFilename(const char *path);
/* Directory part of filename as a new string ("." or "/" at least). */
QUARNIX_API char *xmlParserGetDirectory(const char *filename);
/* A plain copy of path. */
QUARNIX_API xmlChar *xmlNormalizeWindowsPath(const xmlChar *path);

QUARNIX_END_DECLS

#endif /* QUARNIX_IO_H */
