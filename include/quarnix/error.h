/* quarnix/error.h - structured error records, levels, domains and codes,
 * and the functions that report, format and inspect them. */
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

/* printf-like legacy handler. */
typedef void (*xmlGenericErrorFunc)(void *ctx, const char *msg, ...);
/* Structured handler: receives the record, borrowed for the call. */
typedef void (*xmlStructuredErrorFunc)(void *userData, const xmlError *error);

QUARNIX_END_DECLS

#endif /* QUARNIX_ERROR_H */
