/* quarnix/runtime.h - the runtime frame: xmlChar, the export macro, the
 * memory hooks, library lifecycle, per-thread settings and locks.
 * Every allocation of the library goes through the five hooks below. */
#ifndef QUARNIX_RUNTIME_H
#define QUARNIX_RUNTIME_H

#include <stddef.h>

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

/* Memory hook signatures. */
typedef void (*xmlFreeFunc)(void *mem);
typedef void *(*xmlMallocFunc)(size_t size);
typedef void *(*xmlReallocFunc)(void *mem, size_t size);
typedef char *(*xmlStrdupFunc)(const char *str);

/* The memory hooks: writable, process-wide, set before threads start. */
QUARNIX_API extern xmlFreeFunc xmlFree;
QUARNIX_API extern xmlMallocFunc xmlMalloc;
QUARNIX_API extern xmlMallocFunc xmlMallocAtomic;
QUARNIX_API extern xmlReallocFunc xmlRealloc;
QUARNIX_API extern xmlStrdupFunc xmlMemStrdup;

/* Runs the one-time initialisation of library state; safe from any number
 * of threads at once. Explicit calls are optional. */
QUARNIX_API void xmlInitParser(void);

/* Releases library-wide state. Not thread-safe: call it only when no other
 * thread uses the library. */
QUARNIX_API void xmlCleanupParser(void);

QUARNIX_END_DECLS

#endif /* QUARNIX_RUNTIME_H */
