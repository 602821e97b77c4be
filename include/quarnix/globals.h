/* quarnix/globals.h - per-thread settings. Each thread has its own copy of
 * the parser and output defaults, error handlers, node callbacks and
 * buffer factories, made from the thread defaults when the thread first
 * touches any of them. The __xml... accessors return the address of the
 * calling thread's copy; the xmlThrDef... setters change the defaults that
 * threads created afterwards start from. */
#ifndef QUARNIX_GLOBALS_H
#define QUARNIX_GLOBALS_H

#include <quarnix/encoding.h>
#include <quarnix/error.h>
#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct xmlParserInputBuffer xmlParserInputBuffer;
typedef xmlParserInputBuffer *xmlParserInputBufferPtr;
typedef struct xmlOutputBuffer xmlOutputBuffer;
typedef xmlOutputBuffer *xmlOutputBufferPtr;

/* Factories that open a buffer by URI (see the I/O functions). */
typedef xmlParserInputBufferPtr (*xmlParserInputBufferCreateFilenameFunc)(const char *URI,
                                                                          xmlCharEncoding enc);
typedef xmlOutputBufferPtr (*xmlOutputBufferCreateFilenameFunc)(const char *URI,
                                                                xmlCharEncodingHandlerPtr encoder,
                                                                int compression);

/* Called with each node just created / about to be freed, once installed. */
typedef void (*xmlRegisterNodeFunc)(xmlNodePtr node);
typedef void (*xmlDeregisterNodeFunc)(xmlNodePtr node);

/* ---- Calling thread's settings ----
 * Each returns the address of the setting in the calling thread's block,
 * creating the block first. The process aborts with a message if that
 * block cannot be allocated; see xmlCheckThreadLocalStorage. */

QUARNIX_API int *__xmlDoValidityCheckingDefaultValue(void);
QUARNIX_API int *__xmlGetWarningsDefaultValue(void);
QUARNIX_API int *__xmlKeepBlanksDefaultValue(void);
QUARNIX_API int *__xmlLineNumbersDefaultValue(void);
QUARNIX_API int *__xmlLoadExtDtdDefaultValue(void);
QUARNIX_API int *__xmlPedanticParserDefaultValue(void);
QUARNIX_API int *__xmlSubstituteEntitiesDefaultValue(void);
QUARNIX_API int *__xmlIndentTreeOutput(void);
QUARNIX_API const xmlChar **__xmlTreeIndentString(void);
QUARNIX_API int *__xmlSaveNoEmptyTags(void);
QUARNIX_API xmlGenericErrorFunc *__xmlGenericError(void);
QUARNIX_API void **__xmlGenericErrorContext(void);
QUARNIX_API xmlStructuredErrorFunc *__xmlStructuredError(void);
QUARNIX_API void **__xmlStructuredErrorContext(void);
QUARNIX_API xmlRegisterNodeFunc *__xmlRegisterNodeDefaultValue(void);
QUARNIX_API xmlDeregisterNodeFunc *__xmlDeregisterNodeDefaultValue(void);
QUARNIX_API xmlParserInputBufferCreateFilenameFunc *__xmlParserInputBufferCreateFilenameValue(void);
QUARNIX_API xmlOutputBufferCreateFilenameFunc *__xmlOutputBufferCreateFilenameValue(void);
/* The calling thread's last error record (owned by the thread). */
QUARNIX_API xmlError *__xmlLastError(void);

/* 0 if the calling thread's block exists or could be created now; -1 if it
 * cannot be allocated. Never aborts. */
QUARNIX_API int xmlCheckThreadLocalStorage(void);

/* ---- Thread defaults ----
 * Each setter stores a new default for threads that create their block
 * afterwards (existing threads keep their values) and returns the previous
 * default. Safe from any thread. */

QUARNIX_API int xmlThrDefDoValidityCheckingDefaultValue(int v);
QUARNIX_API int xmlThrDefGetWarningsDefaultValue(int v);
QUARNIX_API int xmlThrDefKeepBlanksDefaultValue(int v);
QUARNIX_API int xmlThrDefLineNumbersDefaultValue(int v);
QUARNIX_API int xmlThrDefLoadExtDtdDefaultValue(int v);
QUARNIX_API int xmlThrDefPedanticParserDefaultValue(int v);
QUARNIX_API int xmlThrDefSubstituteEntitiesDefaultValue(int v);
QUARNIX_API int xmlThrDefIndentTreeOutput(int v);
/* The string is borrowed: it must outlive every thread that uses it. */
QUARNIX_API const xmlChar *xmlThrDefTreeIndentString(const xmlChar *v);
QUARNIX_API int xmlThrDefSaveNoEmptyTags(int v);
/* Default generic handler and its context; a null handler selects the
 * library's default handler. */
QUARNIX_API void xmlThrDefSetGenericErrorFunc(void *ctx, xmlGenericErrorFunc handler);
/* Default structured handler and its context, null included. */
QUARNIX_API void xmlThrDefSetStructuredErrorFunc(void *ctx, xmlStructuredErrorFunc handler);
QUARNIX_API xmlRegisterNodeFunc xmlThrDefRegisterNodeDefault(xmlRegisterNodeFunc func);
QUARNIX_API xmlDeregisterNodeFunc xmlThrDefDeregisterNodeDefault(xmlDeregisterNodeFunc func);
/* These two return the built-in factory when the previous default was null. */
QUARNIX_API xmlParserInputBufferCreateFilenameFunc
xmlThrDefParserInputBufferCreateFilenameDefault(xmlParserInputBufferCreateFilenameFunc func);
QUARNIX_API xmlOutputBufferCreateFilenameFunc
xmlThrDefOutputBufferCreateFilenameDefault(xmlOutputBufferCreateFilenameFunc func);

/* Set the calling thread's node callbacks; return the previous ones. */
QUARNIX_API xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func);
QUARNIX_API xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func);

QUARNIX_END_DECLS

#endif /* QUARNIX_GLOBALS_H */
