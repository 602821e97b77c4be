/* quarnix/error.h - structured error records, levels, domains and codes,
 * the handler types, and the functions that report, format and inspect
 * errors, per thread and per parser context. */
#ifndef QUARNIX_ERROR_H
#define QUARNIX_ERROR_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* Severity of a report. */
typedef enum {
  XML_ERR_NONE = 0,
  XML_ERR_WARNING = 1,
  XML_ERR_ERROR = 2, /* recoverable */
  XML_ERR_FATAL = 3
} xmlErrorLevel;

/* Subsystem that raised a report. */
typedef enum {
  XML_FROM_NONE = 0,
  XML_FROM_PARSER = 1,
  XML_FROM_RESERVED_2 = 2,
  XML_FROM_NAMESPACE = 3,
  XML_FROM_DTD = 4,
  XML_FROM_HTML = 5,
  XML_FROM_MEMORY = 6,
  XML_FROM_OUTPUT = 7,
  XML_FROM_IO = 8,
  XML_FROM_RESERVED_9 = 9,
  XML_FROM_RESERVED_10 = 10,
  XML_FROM_XINCLUDE = 11,
  XML_FROM_XPATH = 12,
  XML_FROM_XPOINTER = 13,
  XML_FROM_REGEXP = 14,
  XML_FROM_DATATYPE = 15,
  XML_FROM_SCHEMASP = 16,
  XML_FROM_SCHEMASV = 17,
  XML_FROM_RELAXNGP = 18,
  XML_FROM_RELAXNGV = 19,
  XML_FROM_CATALOG = 20,
  XML_FROM_C14N = 21,
  XML_FROM_XSLT = 22,
  XML_FROM_VALID = 23,
  XML_FROM_RESERVED_24 = 24,
  XML_FROM_WRITER = 25,
  XML_FROM_MODULE = 26,
  XML_FROM_I18N = 27,
  XML_FROM_SCHEMATRONV = 28,
  XML_FROM_BUFFER = 29,
  XML_FROM_URI = 30
} xmlErrorDomain;

/* Error codes; 0 means no error. The library's fixed message table covers
 * the general parser codes and the I/O codes 1500-1557; the other codes
 * are raised with their own message texts by the subsystems that own them. */
typedef enum {
  XML_ERR_INTERNAL_ERROR = 1,
  XML_ERR_NO_MEMORY = 2,
  XML_ERR_DOCUMENT_EMPTY = 4,
  XML_ERR_DOCUMENT_END = 5,
  XML_ERR_INVALID_HEX_CHARREF = 6,
  XML_ERR_INVALID_DEC_CHARREF = 7,
  XML_ERR_INVALID_CHARREF = 8,
  XML_ERR_INVALID_CHAR = 9,
  XML_ERR_PEREF_AT_EOF = 18,
  XML_ERR_PEREF_IN_PROLOG = 19,
  XML_ERR_PEREF_IN_EPILOG = 20,
  XML_ERR_PEREF_IN_INT_SUBSET = 21,
  XML_ERR_ENTITYREF_SEMICOL_MISSING = 23,
  XML_ERR_PEREF_NO_NAME = 24,
  XML_ERR_PEREF_SEMICOL_MISSING = 25,
  XML_ERR_UNDECLARED_ENTITY = 26,
  XML_WAR_UNDECLARED_ENTITY = 27,
  XML_ERR_UNPARSED_ENTITY = 28,
  XML_ERR_ENTITY_IS_EXTERNAL = 29,
  XML_ERR_UNSUPPORTED_ENCODING = 32,
  XML_ERR_STRING_NOT_STARTED = 33,
  XML_ERR_STRING_NOT_CLOSED = 34,
  XML_ERR_ENTITY_NOT_STARTED = 36,
  XML_ERR_ENTITY_NOT_FINISHED = 37,
  XML_ERR_LT_IN_ATTRIBUTE = 38,
  XML_ERR_ATTRIBUTE_NOT_STARTED = 39,
  XML_ERR_ATTRIBUTE_NOT_FINISHED = 40,
  XML_ERR_ATTRIBUTE_WITHOUT_VALUE = 41,
  XML_ERR_ATTRIBUTE_REDEFINED = 42,
  XML_ERR_LITERAL_NOT_STARTED = 43,
  XML_ERR_LITERAL_NOT_FINISHED = 44,
  XML_ERR_COMMENT_NOT_FINISHED = 45,
  XML_ERR_PI_NOT_STARTED = 46,
  XML_ERR_PI_NOT_FINISHED = 47,
  XML_ERR_NOTATION_NOT_STARTED = 48,
  XML_ERR_NOTATION_NOT_FINISHED = 49,
  XML_ERR_ATTLIST_NOT_STARTED = 50,
  XML_ERR_ATTLIST_NOT_FINISHED = 51,
  XML_ERR_MIXED_NOT_FINISHED = 52,
  XML_ERR_ELEMCONTENT_NOT_STARTED = 54,
  XML_ERR_ELEMCONTENT_NOT_FINISHED = 55,
  XML_ERR_XMLDECL_NOT_STARTED = 56,
  XML_ERR_XMLDECL_NOT_FINISHED = 57,
  XML_ERR_CONDSEC_NOT_FINISHED = 59,
  XML_ERR_EXT_SUBSET_NOT_FINISHED = 60,
  XML_ERR_DOCTYPE_NOT_FINISHED = 61,
  XML_ERR_MISPLACED_CDATA_END = 62,
  XML_ERR_CDATA_NOT_FINISHED = 63,
  XML_ERR_PI_NAME_INVALID = 64,
  XML_ERR_SPACE_REQUIRED = 65,
  XML_ERR_SEPARATOR_REQUIRED = 66,
  XML_ERR_NMTOKEN_REQUIRED = 67,
  XML_ERR_NAME_REQUIRED = 68,
  XML_ERR_PCDATA_REQUIRED = 69,
  XML_ERR_URI_REQUIRED = 70,
  XML_ERR_PUBID_REQUIRED = 71,
  XML_ERR_GT_REQUIRED = 73,
  XML_ERR_LTSLASH_REQUIRED = 74,
  XML_ERR_EQUAL_REQUIRED = 75,
  XML_ERR_TAG_NAME_MISMATCH = 76,
  XML_ERR_TAG_NOT_FINISHED = 77,
  XML_ERR_STANDALONE_VALUE = 78,
  XML_ERR_ENCODING_NAME = 79,
  XML_ERR_HYPHEN_IN_COMMENT = 80,
  XML_ERR_INVALID_ENCODING = 81,
  XML_ERR_EXT_ENTITY_STANDALONE = 82,
  XML_ERR_CONDSEC_INVALID = 83,
  XML_ERR_VALUE_REQUIRED = 84,
  XML_ERR_NOT_WELL_BALANCED = 85,
  XML_ERR_EXTRA_CONTENT = 86,
  XML_ERR_ENTITY_CHAR_ERROR = 87,
  XML_ERR_PEREF_FORBIDDEN_INT_SUBSET = 88,
  XML_ERR_ENTITY_LOOP = 89,
  XML_ERR_ENTITY_BOUNDARY = 90,
  XML_ERR_INVALID_URI = 91,
  XML_ERR_URI_FRAGMENT = 92,
  XML_ERR_CATALOG_PI = 93,
  XML_ERR_NO_DTD = 94,
  XML_ERR_CONDSEC_INVALID_KEYWORD = 95,
  XML_ERR_VERSION_MISSING = 96,
  XML_WAR_UNSUPPORTED_VERSION = 97,
  XML_WAR_LANG_VALUE = 98,
  XML_WAR_NS_URI = 99,
  XML_WAR_NS_URI_RELATIVE = 100,
  XML_WAR_SPACE_VALUE = 102,
  XML_ERR_NOT_STANDALONE = 103,
  XML_WAR_ENTITY_NOT_LOADED = 104,
  XML_ERR_NOTATION_PROCESSING = 105,
  XML_WAR_ENTITY_REDEFINED = 107,
  XML_ERR_UNSUPPORTED_VERSION = 108,
  XML_ERR_VERSION_MISMATCH = 109,
  XML_ERR_NAME_TOO_LONG = 110,
  XML_ERR_USER_STOP = 111,
  XML_WAR_ENCODING_MISMATCH = 113,
  XML_ERR_RESOURCE_LIMIT = 114,
  XML_ERR_ARGUMENT = 115,
  XML_ERR_SYSTEM = 116,
  XML_ERR_REDECL_PREDEF_ENTITY = 117,
  XML_ERR_INT_SUBSET_NOT_FINISHED = 118,
  XML_NS_ERR_XML_NAMESPACE = 200,
  XML_NS_ERR_UNDEFINED_NAMESPACE = 201,
  XML_NS_ERR_QNAME = 202,
  XML_NS_ERR_ATTRIBUTE_REDEFINED = 203,
  XML_NS_ERR_EMPTY = 204,
  XML_NS_ERR_COLON = 205,
  XML_DTD_NO_DTD = 522,
  XML_DTD_STANDALONE_DEFAULTED = 538,
  XML_DTD_XMLID_VALUE = 539,
  XML_DTD_XMLID_TYPE = 540,
  XML_DTD_DUP_TOKEN = 541,
  XML_HTML_STRUCURE_ERROR = 800,
  XML_HTML_UNKNOWN_TAG = 801,
  XML_IO_UNKNOWN = 1500,
  XML_IO_EACCES = 1501,
  XML_IO_EAGAIN = 1502,
  XML_IO_EBADF = 1503,
  XML_IO_EBADMSG = 1504,
  XML_IO_EBUSY = 1505,
  XML_IO_ECANCELED = 1506,
  XML_IO_ECHILD = 1507,
  XML_IO_EDEADLK = 1508,
  XML_IO_EDOM = 1509,
  XML_IO_EEXIST = 1510,
  XML_IO_EFAULT = 1511,
  XML_IO_EFBIG = 1512,
  XML_IO_EINPROGRESS = 1513,
  XML_IO_EINTR = 1514,
  XML_IO_EINVAL = 1515,
  XML_IO_EIO = 1516,
  XML_IO_EISDIR = 1517,
  XML_IO_EMFILE = 1518,
  XML_IO_EMLINK = 1519,
  XML_IO_EMSGSIZE = 1520,
  XML_IO_ENAMETOOLONG = 1521,
  XML_IO_ENFILE = 1522,
  XML_IO_ENODEV = 1523,
  XML_IO_ENOENT = 1524,
  XML_IO_ENOEXEC = 1525,
  XML_IO_ENOLCK = 1526,
  XML_IO_ENOMEM = 1527,
  XML_IO_ENOSPC = 1528,
  XML_IO_ENOSYS = 1529,
  XML_IO_ENOTDIR = 1530,
  XML_IO_ENOTEMPTY = 1531,
  XML_IO_ENOTSUP = 1532,
  XML_IO_ENOTTY = 1533,
  XML_IO_ENXIO = 1534,
  XML_IO_EPERM = 1535,
  XML_IO_EPIPE = 1536,
  XML_IO_ERANGE = 1537,
  XML_IO_EROFS = 1538,
  XML_IO_ESPIPE = 1539,
  XML_IO_ESRCH = 1540,
  XML_IO_ETIMEDOUT = 1541,
  XML_IO_EXDEV = 1542,
  XML_IO_NETWORK_ATTEMPT = 1543,
  XML_IO_ENCODER = 1544,
  XML_IO_FLUSH = 1545,
  XML_IO_WRITE = 1546,
  XML_IO_NO_INPUT = 1547,
  XML_IO_BUFFER_FULL = 1548,
  XML_IO_LOAD_ERROR = 1549,
  XML_IO_ENOTSOCK = 1550,
  XML_IO_EISCONN = 1551,
  XML_IO_ECONNREFUSED = 1552,
  XML_IO_ENETUNREACH = 1553,
  XML_IO_EADDRINUSE = 1554,
  XML_IO_EALREADY = 1555,
  XML_IO_EAFNOSUPPORT = 1556,
  XML_IO_UNSUPPORTED_PROTOCOL = 1557,
  XML_XINCLUDE_RECURSION = 1600,
  XML_XINCLUDE_PARSE_VALUE = 1601,
  XML_XINCLUDE_ENTITY_DEF_MISMATCH = 1602,
  XML_XINCLUDE_NO_HREF = 1603,
  XML_XINCLUDE_NO_FALLBACK = 1604,
  XML_XINCLUDE_HREF_URI = 1605,
  XML_XINCLUDE_TEXT_FRAGMENT = 1606,
  XML_XINCLUDE_TEXT_DOCUMENT = 1607,
  XML_XINCLUDE_INVALID_CHAR = 1608,
  XML_XINCLUDE_BUILD_FAILED = 1609,
  XML_XINCLUDE_UNKNOWN_ENCODING = 1610,
  XML_XINCLUDE_MULTIPLE_ROOT = 1611,
  XML_XINCLUDE_XPTR_FAILED = 1612,
  XML_XINCLUDE_XPTR_RESULT = 1613,
  XML_XINCLUDE_INCLUDE_IN_INCLUDE = 1614,
  XML_XINCLUDE_FALLBACKS_IN_INCLUDE = 1615,
  XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE = 1616,
  XML_XINCLUDE_DEPRECATED_NS = 1617,
  XML_XINCLUDE_FRAGMENT_ID = 1618,
  XML_CATALOG_MISSING_ATTR = 1650,
  XML_CATALOG_ENTRY_BROKEN = 1651,
  XML_CATALOG_PREFER_VALUE = 1652,
  XML_CATALOG_NOT_CATALOG = 1653,
  XML_CATALOG_RECURSION = 1654,
  XML_XPTR_UNKNOWN_SCHEME = 1900,
  XML_XPTR_CHILDSEQ_START = 1901,
  XML_XPTR_EVAL_FAILED = 1902,
  XML_XPTR_EXTRA_OBJECTS = 1903,
  XML_C14N_CREATE_CTXT = 1950,
  XML_C14N_REQUIRES_UTF8 = 1951,
  XML_C14N_CREATE_STACK = 1952,
  XML_C14N_INVALID_NODE = 1953,
  XML_C14N_UNKNOW_NODE = 1954,
  XML_C14N_RELATIVE_NAMESPACE = 1955
} xmlParserErrors;

/* One report. The five strings are owned by the record and released by
 * xmlResetError. */
typedef struct xmlError {
  int domain;          /* subsystem that raised it (xmlErrorDomain) */
  int code;            /* error code (xmlParserErrors); 0: empty record */
  char *message;       /* formatted message, may be null */
  xmlErrorLevel level; /* severity */
  char *file;          /* file name or URI, may be null */
  int line;            /* line number, 0 if none */
  char *str1;          /* extra information, meaning fixed by the raiser */
  char *str2;          /* extra information */
  char *str3;          /* extra information */
  int int1;            /* extra number; XPath: offset of the error in str1 */
  int int2;            /* column number */
  void *ctxt;          /* parser context, for parser-context domains only */
  void *node;          /* tree node concerned, may be null */
} xmlError;
typedef xmlError *xmlErrorPtr;

/* Marks printf-like functions so that compilers check their arguments. */
#if defined(__GNUC__)
#define QUARNIX_ATTR_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUARNIX_ATTR_FORMAT(fmt, args)
#endif

/* printf-like legacy handler. */
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...);
/* Structured handler: receives the record, borrowed for the call. */
typedef void (*xmlStructuredErrorFunc)(void *userData, const xmlError *error);

/* Status bits answered by xmlCtxtGetStatus. */
#define XML_STATUS_NOT_WELL_FORMED (1 << 0)
#define XML_STATUS_NOT_NS_WELL_FORMED (1 << 1)
#define XML_STATUS_DTD_VALIDATION_FAILED (1 << 2)
#define XML_STATUS_CATASTROPHIC_ERROR (1 << 3)

/* Records of the parser (quarnix/parser.h). */
typedef struct xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;
typedef struct xmlParserInput xmlParserInput;
typedef xmlParserInput *xmlParserInputPtr;

/* ---- Per-thread handlers and last error ---- */

/* Sets the calling thread's generic handler and its context. The context
 * is stored as given; a null handler installs xmlDefaultGenericErrorHandler. */
QUARNIX_API void xmlSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler);

/* Sets the calling thread's structured handler and its context, both as
 * given; a null handler removes it. */
QUARNIX_API void xmlSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);

/* The calling thread's last error, or null when it holds none. The record
 * belongs to the thread and stays valid until the next report. */
QUARNIX_API const xmlError *xmlGetLastError(void);

/* Empties the calling thread's last error. */
QUARNIX_API void xmlResetLastError(void);

/* Releases the strings of a record and zeroes it. Null or an empty record
 * (code 0): nothing. */
QUARNIX_API void xmlResetError(xmlError *err);

/* Copies a record into another, duplicating its strings; a null message
 * becomes "No error message provided"; an empty source empties the
 * target. Returns 0, or -1 for a null argument or when memory runs out
 * (the target is then left unchanged). */
QUARNIX_API int xmlCopyError(const xmlError *from, xmlError *to);

/* ---- Printing ---- */

/* Prints a record in the library's text layout through handler(data,
 * ...): position, element, domain, level, message, then the source line
 * with a caret when the record belongs to a parser context. Nothing for a
 * null record or handler or an empty record. */
QUARNIX_API void xmlFormatError(const xmlError *err, xmlGenericErrorFunc handler, void *data);

/* Prints "file:line: " (or "Entity: line N: " for a stream without file
 * name) for an input stream through the thread's generic handler. Null
 * prints nothing. */
QUARNIX_API void xmlParserPrintFileInfo(xmlParserInputPtr input);

/* Prints the source line around an input stream's cursor, and a caret
 * line under the cursor, through the thread's generic handler. */
QUARNIX_API void xmlParserPrintFileContext(xmlParserInputPtr input);

/* Legacy printf-like reporters. ctx is a parser context (or null); they
 * print the position, the label ("error", "warning", "validity error",
 * "validity warning"), the message and the source context through the
 * thread's generic handler. */
QUARNIX_API void xmlParserError(void *ctx, const char *msg, ...) QUARNIX_ATTR_FORMAT(2, 3);
QUARNIX_API void xmlParserWarning(void *ctx, const char *msg, ...) QUARNIX_ATTR_FORMAT(2, 3);
QUARNIX_API void xmlParserValidityError(void *ctx, const char *msg, ...) QUARNIX_ATTR_FORMAT(2, 3);
QUARNIX_API void xmlParserValidityWarning(void *ctx, const char *msg, ...)
    QUARNIX_ATTR_FORMAT(2, 3);

/* The default generic handler: formatted output to the thread's generic
 * context taken as a stdio stream (standard error when that context is
 * null, which it then becomes). */
QUARNIX_API void xmlDefaultGenericErrorHandler(void *ctx, const char *msg, ...)
    QUARNIX_ATTR_FORMAT(2, 3);

/* ---- Parser context errors ---- */

/* Sets the structured handler of a parser context; it takes precedence
 * over the event table's error slots. Null context: ignored. */
QUARNIX_API void xmlCtxtSetErrorHandler(xmlParserCtxtPtr ctxt, xmlStructuredErrorFunc handler,
                                        void *data);

/* The context's last error, or null when it holds none or ctxt is null.
 * The record belongs to the context. */
QUARNIX_API const xmlError *xmlCtxtGetLastError(xmlParserCtxtPtr ctxt);

/* Clears the context's error number and last error. Null: ignored. */
QUARNIX_API void xmlCtxtResetLastError(xmlParserCtxtPtr ctxt);

/* Reports an out-of-memory error on a context (without allocating) and
 * stops the parser. A null context reports on the thread only. */
QUARNIX_API void xmlCtxtErrMemory(xmlParserCtxtPtr ctxt);

/* Status bits (XML_STATUS_...) of a context after parsing. A null context
 * or a catastrophic error answers 11 (15 while validating). */
QUARNIX_API int xmlCtxtGetStatus(xmlParserCtxtPtr ctxt);

QUARNIX_END_DECLS

#endif /* QUARNIX_ERROR_H */
