/* quarnix/encoding.h - character encoding numbers, handlers and
 * conversion between UTF-8 and other encodings: built-in converters,
 * aliases, registered and custom handlers, and iconv for the rest. */
#ifndef QUARNIX_ENCODING_H
#define QUARNIX_ENCODING_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* Encoding numbers. Only some have names and built-in converters. */
typedef enum {
  XML_CHAR_ENCODING_ERROR = -1,
  XML_CHAR_ENCODING_NONE = 0,
  XML_CHAR_ENCODING_UTF8 = 1,
  XML_CHAR_ENCODING_UTF16LE = 2,
  XML_CHAR_ENCODING_UTF16BE = 3,
  XML_CHAR_ENCODING_UCS4LE = 4,
  XML_CHAR_ENCODING_UCS4BE = 5,
  XML_CHAR_ENCODING_EBCDIC = 6,
  XML_CHAR_ENCODING_UCS4_2143 = 7,
  XML_CHAR_ENCODING_UCS4_3412 = 8,
  XML_CHAR_ENCODING_UCS2 = 9,
  XML_CHAR_ENCODING_8859_1 = 10,
  XML_CHAR_ENCODING_8859_2 = 11,
  XML_CHAR_ENCODING_8859_3 = 12,
  XML_CHAR_ENCODING_8859_4 = 13,
  XML_CHAR_ENCODING_8859_5 = 14,
  XML_CHAR_ENCODING_8859_6 = 15,
  XML_CHAR_ENCODING_8859_7 = 16,
  XML_CHAR_ENCODING_8859_8 = 17,
  XML_CHAR_ENCODING_8859_9 = 18,
  XML_CHAR_ENCODING_2022_JP = 19,
  XML_CHAR_ENCODING_SHIFT_JIS = 20,
  XML_CHAR_ENCODING_EUC_JP = 21,
  XML_CHAR_ENCODING_ASCII = 22,
  XML_CHAR_ENCODING_UTF16 = 23,
  XML_CHAR_ENCODING_HTML = 24,
  XML_CHAR_ENCODING_8859_10 = 25,
  XML_CHAR_ENCODING_8859_11 = 26,
  XML_CHAR_ENCODING_8859_13 = 27,
  XML_CHAR_ENCODING_8859_14 = 28,
  XML_CHAR_ENCODING_8859_15 = 29,
  XML_CHAR_ENCODING_8859_16 = 30
} xmlCharEncoding;

/* Status of a converter. A converter may also answer a non-negative count,
 * which counts as success. */
typedef enum {
  XML_ENC_ERR_SUCCESS = 0,
  XML_ENC_ERR_INTERNAL = -1, /* no converter, or an unexpected failure */
  XML_ENC_ERR_INPUT = -2,    /* malformed or unconvertible input */
  XML_ENC_ERR_SPACE = -3,    /* the output room ran out */
  XML_ENC_ERR_MEMORY = -4    /* out of memory */
} xmlCharEncError;

/* Directions asked of a handler; may be or-ed. */
typedef enum { XML_ENC_INPUT = 1 << 0, XML_ENC_OUTPUT = 1 << 1 } xmlCharEncFlags;

/* Handler flags. */
#define XML_HANDLER_STATIC 1 /* shared, never freed by xmlCharEncCloseFunc */
#define XML_HANDLER_LEGACY 2 /* the converters have the legacy form */

/* Legacy converters: convert in (*inlen bytes) into out (*outlen bytes of
 * room); on return *inlen holds the bytes consumed and *outlen the bytes
 * written. Return the bytes written or a negative xmlCharEncError. */
typedef int (*xmlCharEncodingInputFunc)(unsigned char *out, int *outlen, const unsigned char *in,
                                        int *inlen);
typedef int (*xmlCharEncodingOutputFunc)(unsigned char *out, int *outlen, const unsigned char *in,
                                         int *inlen);

/* Converter with a context. As the legacy form, plus: vctxt is the
 * handler's context for the direction; flush is non-zero when no more
 * input follows; a null in asks for initialisation (a prefix such as a
 * byte-order mark may be written). A multi-byte sequence cut by the end
 * of the input is left unconsumed and is not an error by itself. Returns
 * an xmlCharEncError (or a non-negative count on success). */
typedef int (*xmlCharEncConvFunc)(void *vctxt, unsigned char *out, int *outlen,
                                  const unsigned char *in, int *inlen, int flush);

/* Releases a converter context when its handler is closed. */
typedef void (*xmlCharEncConvCtxtDtor)(void *vctxt);

typedef struct xmlCharEncodingHandler xmlCharEncodingHandler;
typedef xmlCharEncodingHandler *xmlCharEncodingHandlerPtr;

/* A converter pair between UTF-8 and one external encoding. Which member
 * of each union is set depends on XML_HANDLER_LEGACY in flags. */
struct xmlCharEncodingHandler {
  char *name; /* canonical name; owned unless the handler is static */
  union {
    xmlCharEncConvFunc func;             /* external encoding -> UTF-8 */
    xmlCharEncodingInputFunc legacyFunc; /* the same, legacy form */
  } input;
  union {
    xmlCharEncConvFunc func;              /* UTF-8 -> external encoding */
    xmlCharEncodingOutputFunc legacyFunc; /* the same, legacy form */
  } output;
  void *inputCtxt;                 /* passed to input.func */
  void *outputCtxt;                /* passed to output.func */
  xmlCharEncConvCtxtDtor ctxtDtor; /* releases both contexts, or null */
  int flags;                       /* XML_HANDLER_STATIC | XML_HANDLER_LEGACY */
};

/* Converter factory: makes a handler for name in the directions of flags.
 * Stores it in *out and returns 0, or returns an error code (below). */
typedef int (*xmlCharEncConvImpl)(void *vctxt, const char *name, xmlCharEncFlags flags,
                                  xmlCharEncodingHandler **out);

typedef struct xmlBuffer xmlBuffer;
typedef xmlBuffer *xmlBufferPtr;
typedef struct xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;

/* ---- Lookup and creation ----
 * Codes returned below: 0 success, 2 out of memory (XML_ERR_NO_MEMORY),
 * 32 unsupported encoding (XML_ERR_UNSUPPORTED_ENCODING), 115 bad
 * arguments (XML_ERR_ARGUMENT), 116 system failure (XML_ERR_SYSTEM).
 * Nothing is reported: callers turn codes into errors. A handler that is
 * not static belongs to the caller, who closes it with xmlCharEncCloseFunc. */

/* Finds or makes a handler for name (aliases applied) in the directions
 * of flags: built-in, then impl (if not null; it receives name as given),
 * then registered handlers, then iconv. UTF-8 needs no conversion: 0 with
 * a null handler. *out is set to the handler or null. */
QUARNIX_API int xmlCreateCharEncodingHandler(const char *name, xmlCharEncFlags flags,
                                             xmlCharEncConvImpl impl, void *implCtxt,
                                             xmlCharEncodingHandler **out);
/* xmlCreateCharEncodingHandler for output (output non-zero) or input. */
QUARNIX_API int xmlOpenCharEncodingHandler(const char *name, int output,
                                           xmlCharEncodingHandler **out);
/* Handler for name in both directions; "UTF-8" gives the static UTF-8
 * handler. Null on any failure or for null. */
QUARNIX_API xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name);
/* Handler for an encoding number. UTF-8 gives 0 with a null handler;
 * numbers outside 1-30 or without a name give 32. */
QUARNIX_API int xmlLookupCharEncodingHandler(xmlCharEncoding enc, xmlCharEncodingHandler **out);
/* xmlLookupCharEncodingHandler without the code: null on any failure. */
QUARNIX_API xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc);

/* Number of a built-in encoding name (any letter case, no alias
 * resolution; "UTF-16" gives XML_CHAR_ENCODING_UTF16LE). 0 for null, -1
 * for an unknown name. */
QUARNIX_API xmlCharEncoding xmlParseCharEncoding(const char *name);
/* Constant name of an encoding number, or null. */
QUARNIX_API const char *xmlGetCharEncodingName(xmlCharEncoding enc);
/* Guesses the encoding from the first len bytes of in (byte-order marks
 * and the start of an XML declaration). XML_CHAR_ENCODING_NONE when
 * nothing is recognised or in is null. */
QUARNIX_API xmlCharEncoding xmlDetectCharEncoding(const unsigned char *in, int len);

/* Makes and registers a handler with legacy converters. name is resolved
 * through the aliases and upper-cased. The handler belongs to the registry
 * (freed by xmlCleanupCharEncodingHandlers). Null for a null name, on
 * allocation failure or when the registry is full. */
QUARNIX_API xmlCharEncodingHandlerPtr xmlNewCharEncodingHandler(const char *name,
                                                                xmlCharEncodingInputFunc input,
                                                                xmlCharEncodingOutputFunc output);
/* Adds handler to the registry (at most 50), which then owns it. When the
 * registry is full or cannot be allocated the handler is freed at once.
 * Null is ignored. */
QUARNIX_API void xmlRegisterCharEncodingHandler(xmlCharEncodingHandlerPtr handler);
/* Makes a caller-owned handler with context converters. name (may be null)
 * is copied. On failure ctxtDtor (if set) is called on each non-null
 * context. Returns 0, 2 (out of memory) or 115 (null out). */
QUARNIX_API int xmlCharEncNewCustomHandler(const char *name, xmlCharEncConvFunc input,
                                           xmlCharEncConvFunc output, void *inputCtxt,
                                           void *outputCtxt, xmlCharEncConvCtxtDtor ctxtDtor,
                                           xmlCharEncodingHandler **out);
/* Closes a handler: static and null handlers are left alone; otherwise
 * the name is freed, ctxtDtor (if set) runs on both contexts and the
 * record is freed. Returns 0. */
QUARNIX_API int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler);

/* Same as xmlInitParser. */
QUARNIX_API void xmlInitCharEncodingHandlers(void);
/* Clears the aliases and frees every registered handler. Not thread-safe. */
QUARNIX_API void xmlCleanupCharEncodingHandlers(void);

/* ---- Aliases (process-wide; change them before threads start) ---- */

/* Makes alias (stored upper-cased, at most 99 bytes) stand for name;
 * replaces an existing entry for alias. 0, or -1 for null arguments or
 * allocation failure. */
QUARNIX_API int xmlAddEncodingAlias(const char *name, const char *alias);
/* The name alias stands for (letter case ignored), or null. The string
 * belongs to the alias table. */
QUARNIX_API const char *xmlGetEncodingAlias(const char *alias);
/* Removes the entry whose stored (upper-case) alias equals alias exactly.
 * 0, or -1 when there is none. */
QUARNIX_API int xmlDelEncodingAlias(const char *alias);
/* Removes every alias. */
QUARNIX_API void xmlCleanupEncodingAliases(void);

/* ---- Conversion ---- */

/* Decodes what in holds into out with the handler's input converter; the
 * consumed bytes are removed from in. Returns the bytes written, or when
 * nothing was written 0 or a negative xmlCharEncError. -1 for null
 * arguments. */
QUARNIX_API int xmlCharEncInFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                 xmlBufferPtr in);
/* The same as xmlCharEncInFunc. */
QUARNIX_API int xmlCharEncFirstLine(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                    xmlBufferPtr in);
/* Encodes the UTF-8 in holds into out; characters the encoding cannot
 * represent become "&#N;" references. A null in initialises the encoder
 * (it may write a byte-order mark). Returns the bytes written when
 * positive, else 0 or a negative xmlCharEncError. */
QUARNIX_API int xmlCharEncOutFunc(xmlCharEncodingHandler *handler, xmlBufferPtr out,
                                  xmlBufferPtr in);

/* Offset in the raw (undecoded) input of the parser's current position:
 * with a decoder, the raw bytes consumed minus the raw length of the
 * decoded text not parsed yet. -1 for a null context, no input, or when
 * that text cannot be encoded back (or takes more than 32000 bytes). */
QUARNIX_API long xmlByteConsumed(xmlParserCtxtPtr ctxt);

/* ISO-8859-1 to UTF-8, legacy form. Returns the bytes written, -3 when
 * the output room ran out (*inlen and *outlen tell how far it got), -1
 * for null arguments. */
QUARNIX_API int xmlIsolat1ToUTF8(unsigned char *out, int *outlen, const unsigned char *in,
                                 int *inlen);
/* UTF-8 to ISO-8859-1, legacy form. Returns the bytes written, -2 for a
 * character outside ISO-8859-1 or malformed UTF-8, -3 when the output room
 * ran out, -1 for null arguments. A sequence cut by the end of the input is
 * left unconsumed. */
QUARNIX_API int xmlUTF8ToIsolat1(unsigned char *out, int *outlen, const unsigned char *in,
                                 int *inlen);

QUARNIX_END_DECLS

#endif /* QUARNIX_ENCODING_H */
