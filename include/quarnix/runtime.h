/* quarnix/runtime.h - the runtime frame: xmlChar, the export macro, the
 * memory hooks and the accounting allocator, library lifecycle, locks,
 * version check and feature query. Every allocation of the library goes
 * through the five hooks below. */
#ifndef QUARNIX_RUNTIME_H
#define QUARNIX_RUNTIME_H

#include <stddef.h>
#include <stdio.h>

#ifndef QUARNIX_API
#if defined(QUARNIX_BUILDING)
#define QUARNIX_API __attribute__((visibility("default")))
#else
#define QUARNIX_API
#endif
#endif

#ifdef __cplusplus
#define QUARNIX_BEGIN_DECLS extern "C" {
#define QUARNIX_END_DECLS }
#else
#define QUARNIX_BEGIN_DECLS
#define QUARNIX_END_DECLS
#endif

QUARNIX_BEGIN_DECLS

/* One UTF-8 code unit. Strings are zero-terminated arrays of it. */
typedef unsigned char xmlChar;

/* ---- Memory hooks ---- */

/* Memory hook signatures. */
typedef void (*xmlFreeFunc)(void *mem);
typedef void *(*xmlMallocFunc)(size_t size);
typedef void *(*xmlReallocFunc)(void *mem, size_t size);
typedef char *(*xmlStrdupFunc)(const char *str);

/* The memory hooks: writable, process-wide, set before threads start.
 * They start as the C library's free, malloc, malloc, realloc and a
 * duplicate function that allocates through xmlMalloc. */
QUARNIX_API extern xmlFreeFunc xmlFree;
QUARNIX_API extern xmlMallocFunc xmlMalloc;
QUARNIX_API extern xmlMallocFunc xmlMallocAtomic; /* blocks that hold no pointers */
QUARNIX_API extern xmlReallocFunc xmlRealloc;
QUARNIX_API extern xmlStrdupFunc xmlMemStrdup;

/* Installs the four functions as the hooks (xmlMallocAtomic gets
 * mallocFunc too). Returns 0, or -1 without changing anything when any
 * argument is null. */
QUARNIX_API int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                            xmlReallocFunc reallocFunc, xmlStrdupFunc strdupFunc);
/* The same with a separate allocator for pointer-free blocks; all five must
 * be non-null, otherwise -1 and nothing changes. */
QUARNIX_API int xmlGcMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                              xmlMallocFunc mallocAtomicFunc, xmlReallocFunc reallocFunc,
                              xmlStrdupFunc strdupFunc);
/* Store the current hooks in each non-null out-pointer. Return 0. */
QUARNIX_API int xmlMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc,
                          xmlReallocFunc *reallocFunc, xmlStrdupFunc *strdupFunc);
QUARNIX_API int xmlGcMemGet(xmlFreeFunc *freeFunc, xmlMallocFunc *mallocFunc,
                            xmlMallocFunc *mallocAtomicFunc, xmlReallocFunc *reallocFunc,
                            xmlStrdupFunc *strdupFunc);

/* ---- Accounting allocator ----
 * Blocks carry a 16-byte header (tag, size) and are counted; install the
 * four with xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc,
 * xmlMemoryStrdup). Blocks from these must be released by xmlMemFree.
 * Misuse (bad tag, freed pointer) is written to standard error. */

/* Allocates size bytes; null if memory runs out or size is too large. */
QUARNIX_API void *xmlMemMalloc(size_t size);
/* As xmlMemMalloc; file and line are ignored. */
QUARNIX_API void *xmlMallocLoc(size_t size, const char *file, int line);
QUARNIX_API void *xmlMallocAtomicLoc(size_t size, const char *file, int line);
/* Resizes ptr (null: allocates). Null on failure, with ptr still valid;
 * null after a message for a block that is not a live accounting block. */
QUARNIX_API void *xmlMemRealloc(void *ptr, size_t size);
QUARNIX_API void *xmlReallocLoc(void *ptr, size_t size, const char *file, int line);
/* Releases ptr; null is ignored; a block with a bad tag is reported and
 * kept. */
QUARNIX_API void xmlMemFree(void *ptr);
/* Duplicates str into a new accounting block; null for null or on failure. */
QUARNIX_API char *xmlMemoryStrdup(const char *str);
QUARNIX_API char *xmlMemStrdupLoc(const char *str, const char *file, int line);
/* The user size of an accounting block; 0 for null or a bad tag. */
QUARNIX_API size_t xmlMemSize(void *ptr);
/* Total user bytes in live accounting blocks (read without locking). */
QUARNIX_API int xmlMemUsed(void);
/* Number of live accounting blocks. */
QUARNIX_API int xmlMemBlocks(void);
/* Kept for compatibility; they do nothing. */
QUARNIX_API void xmlMemDisplay(FILE *fp);
QUARNIX_API void xmlMemDisplayLast(FILE *fp, long nbBytes);
QUARNIX_API void xmlMemShow(FILE *fp, int nr);
QUARNIX_API void xmlMemoryDump(void);

/* ---- Lifecycle ---- */

/* Runs the one-time initialisation of library state; safe from any number
 * of threads at once; later calls return at once. Explicit calls are
 * optional: entry points that need library state call it. */
QUARNIX_API void xmlInitParser(void);
/* The same as xmlInitParser. */
QUARNIX_API void xmlInitThreads(void);
QUARNIX_API void xmlInitGlobals(void);
/* The same as xmlInitParser; returns 0. */
QUARNIX_API int xmlInitMemory(void);

/* Releases library-wide state (encoding tables, catalogs, type tables,
 * locks, the calling thread's settings block); a later call of any entry
 * point initialises again. Not thread-safe: call it only when no other
 * thread uses the library. Does nothing when not initialised. */
QUARNIX_API void xmlCleanupParser(void);
/* Kept for compatibility; they do nothing. */
QUARNIX_API void xmlCleanupGlobals(void);
QUARNIX_API void xmlCleanupThreads(void);
QUARNIX_API void xmlCleanupMemory(void);

/* ---- Version and features ---- */

/* The library's version number as text: "21405". */
QUARNIX_API extern const char *const xmlParserVersion;

/* Checks that a program built against version (e.g. 21405) can use this
 * library. Writes a line to standard error when the major version differs
 * ("Fatal: ...") or the program expects a newer minor version
 * ("Warning: ..."). Never aborts. */
QUARNIX_API void xmlCheckVersion(int version);

/* Optional features, as answered by xmlHasFeature. */
typedef enum {
  XML_FEATURE_THREADS = 1,        /* thread-safe per-thread state */
  XML_FEATURE_TREE = 2,           /* document tree */
  XML_FEATURE_OUTPUT = 3,         /* serialization */
  XML_FEATURE_PUSH = 4,           /* push (chunked) parsing */
  XML_FEATURE_READER = 5,         /* pull reader */
  XML_FEATURE_PATTERN = 6,        /* streaming patterns */
  XML_FEATURE_WRITER = 7,         /* streaming writer */
  XML_FEATURE_SAX1 = 8,           /* first-generation event handlers */
  XML_FEATURE_FTP = 9,            /* FTP input: not built */
  XML_FEATURE_HTTP = 10,          /* HTTP input: not built */
  XML_FEATURE_VALID = 11,         /* DTD validation */
  XML_FEATURE_HTML = 12,          /* HTML parser and serializer */
  XML_FEATURE_LEGACY = 13,        /* deprecated legacy entry points: not built */
  XML_FEATURE_C14N = 14,          /* canonical XML */
  XML_FEATURE_CATALOG = 15,       /* catalogs */
  XML_FEATURE_XPATH = 16,         /* XPath */
  XML_FEATURE_XPTR = 17,          /* XPointer */
  XML_FEATURE_XINCLUDE = 18,      /* XInclude */
  XML_FEATURE_ICONV = 19,         /* iconv conversions */
  XML_FEATURE_ISO8859X = 20,      /* built-in ISO-8859 family converters */
  XML_FEATURE_UNICODE = 21,       /* Unicode database tables: not built */
  XML_FEATURE_REGEXP = 22,        /* schema regular expressions */
  XML_FEATURE_AUTOMATA = 23,      /* automata construction */
  XML_FEATURE_EXPR = 24,          /* content-model expressions: not built */
  XML_FEATURE_SCHEMAS = 25,       /* schema datatypes */
  XML_FEATURE_SCHEMATRON = 26,    /* Schematron */
  XML_FEATURE_MODULES = 27,       /* dynamic modules */
  XML_FEATURE_DEBUG = 28,         /* debug dumps */
  XML_FEATURE_DEBUG_MEMORY = 29,  /* allocation debugging: not built */
  XML_FEATURE_DEBUG_RUNTIME = 30, /* runtime debugging: not built */
  XML_FEATURE_ZLIB = 31,          /* gzip input: not built */
  XML_FEATURE_ICU = 32,           /* ICU conversions: not built */
  XML_FEATURE_LZMA = 33,          /* xz/lzma input */
  XML_FEATURE_RELAXNG = 34,       /* RELAX NG */
  XML_FEATURE_NONE = 99999        /* no feature */
} xmlFeature;

/* 1 if the feature is built in, 0 if not or for an unknown number. */
QUARNIX_API int xmlHasFeature(xmlFeature feature);

/* ---- Locks ----
 * Plain and recursive mutexes. Calls on a null mutex do nothing. */

typedef struct xmlMutex xmlMutex;
typedef xmlMutex *xmlMutexPtr;
typedef struct xmlRMutex xmlRMutex;
typedef xmlRMutex *xmlRMutexPtr;

/* A new plain mutex; null if it cannot be allocated. Free with
 * xmlFreeMutex. */
QUARNIX_API xmlMutexPtr xmlNewMutex(void);
/* Destroys and releases tok; null is accepted. */
QUARNIX_API void xmlFreeMutex(xmlMutexPtr tok);
/* Lock or unlock; 0 on success (and for null), else the system's code. */
QUARNIX_API int xmlMutexLock(xmlMutexPtr tok);
QUARNIX_API int xmlMutexUnlock(xmlMutexPtr tok);

/* A new recursive mutex, not held; null if it cannot be allocated. */
QUARNIX_API xmlRMutexPtr xmlNewRMutex(void);
/* Destroys and releases tok; null is accepted. */
QUARNIX_API void xmlFreeRMutex(xmlRMutexPtr tok);
/* Takes tok; the holder may take it again and must release it as many
 * times. */
QUARNIX_API void xmlRMutexLock(xmlRMutexPtr tok);
QUARNIX_API void xmlRMutexUnlock(xmlRMutexPtr tok);

/* The library-wide recursive lock, for applications; the library itself
 * never takes it. */
QUARNIX_API void xmlLockLibrary(void);
QUARNIX_API void xmlUnlockLibrary(void);

QUARNIX_END_DECLS

#endif /* QUARNIX_RUNTIME_H */
