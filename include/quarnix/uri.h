/* quarnix/uri.h - URI references: parsing into a record of components,
 * serialization with per-component escaping, escaping and unescaping,
 * resolution against a base and relative references. Returned strings and
 * records belong to the caller (xmlFree, xmlFreeURI). Nothing here reports
 * through the error path: failures are return values. */
#ifndef QUARNIX_URI_H
#define QUARNIX_URI_H

#include <quarnix/runtime.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* Parse flags of xmlURI.parseFlags. */
#define XML_URI_ALLOW_UNWISE 1 /* also accept [ \ ] ^ ` { | } as unreserved */
#define XML_URI_NO_UNESCAPE 2  /* store components as written, not decoded */

/* A parsed URI reference. Every string is owned by the record and may be
 * null; components other than queryRaw are percent-decoded unless
 * XML_URI_NO_UNESCAPE is set. */
typedef struct xmlURI xmlURI;
typedef xmlURI *xmlURIPtr;
struct xmlURI {
  char *scheme;    /* scheme, without ":" */
  char *opaque;    /* opaque part: never filled by the parser, written when set */
  char *authority; /* registry-based authority: never filled by the parser */
  char *server;    /* host: IP literal with brackets, IPv4 address or name */
  char *user;      /* user information */
  int port;        /* 0: no port; -1: empty authority (neither host nor port) */
  char *path;      /* the whole path; null when empty */
  char *query;     /* query, decoded unless XML_URI_NO_UNESCAPE */
  char *fragment;  /* fragment */
  int parseFlags;  /* XML_URI_ALLOW_UNWISE, XML_URI_NO_UNESCAPE */
  char *queryRaw;  /* query exactly as written */
};

/* Allocates an empty record (all fields zero). Null when memory runs out. */
QUARNIX_API xmlURIPtr xmlCreateURI(void);

/* Frees every string of uri and the record. Null is ignored. */
QUARNIX_API void xmlFreeURI(xmlURIPtr uri);

/* Parses str into a new record stored in *uri (null on failure). Returns 0,
 * 1 for a syntax error or a null argument, -1 when memory runs out. */
QUARNIX_API int xmlParseURISafe(const char *str, xmlURIPtr *uri);

/* Parses str into a new record; null on any failure. */
QUARNIX_API xmlURIPtr xmlParseURI(const char *str);

/* Like xmlParseURI; a non-zero raw keeps components as written. */
QUARNIX_API xmlURIPtr xmlParseURIRaw(const char *str, int raw);

/* Parses str into uri, clearing it first (its parseFlags are kept).
 * Returns 0, a positive code for a syntax error (uri left cleared), -1 for
 * a null argument or when memory runs out. */
QUARNIX_API int xmlParseURIReference(xmlURIPtr uri, const char *str);

/* Serializes uri with each component escaped as its position requires.
 * New string for the caller; null for a null uri, when memory runs out or
 * when the text would exceed 1 MiB. */
QUARNIX_API xmlChar *xmlSaveUri(xmlURIPtr uri);

/* Writes xmlSaveUri's text to stream. Nothing for null arguments. */
QUARNIX_API void xmlPrintURI(FILE *stream, xmlURIPtr uri);

/* Percent-escapes every byte of str except letters, digits, the characters
 * @ ! ' ( ) * - . _ ~ and the bytes of list (which may be null). New string;
 * null for a null str or when memory runs out. */
QUARNIX_API xmlChar *xmlURIEscapeStr(const xmlChar *str, const xmlChar *list);

/* Parses str leniently (unwise characters allowed) and writes it back with
 * every component escaped. New string; null when str does not parse, is
 * null or memory runs out. */
QUARNIX_API xmlChar *xmlURIEscape(const xmlChar *str);

/* Decodes every "%" followed by two hexadecimal digits in the first len
 * bytes of str (the whole string when len <= 0). The result goes to target
 * (which must hold len + 1 bytes) or, when target is null, to a new string.
 * Returns the result, or null for a null str or when memory runs out. */
QUARNIX_API char *xmlURIUnescapeString(const char *str, int len, char *target);

/* Removes "." and ".." segments and repeated slashes from path, in place.
 * Leading ".." segments are kept. Returns 0, or -1 for a null path. */
QUARNIX_API int xmlNormalizeURIPath(char *path);

/* Resolves URI against base into a new string in *result. Returns 0, 1 for
 * a null argument or a reference that does not parse, -1 when memory runs
 * out. A null base gives a copy of URI. */
QUARNIX_API int xmlBuildURISafe(const xmlChar *URI, const xmlChar *base, xmlChar **result);

/* xmlBuildURISafe without the code: the new string, or null. */
QUARNIX_API xmlChar *xmlBuildURI(const xmlChar *URI, const xmlChar *base);

/* Computes a reference that leads from base to URI, as a new string in
 * *result. Returns 0, 1 for a null or empty URI or null result, -1 when
 * memory runs out. */
QUARNIX_API int xmlBuildRelativeURISafe(const xmlChar *URI, const xmlChar *base, xmlChar **result);

/* xmlBuildRelativeURISafe without the code: the new string, or null. */
QUARNIX_API xmlChar *xmlBuildRelativeURI(const xmlChar *URI, const xmlChar *base);

/* Turns a file path or URL into a URI: text containing "://" is escaped
 * (reserved characters and "%" kept), other text is copied unchanged. New
 * string; null for a null path or when memory runs out. */
QUARNIX_API xmlChar *xmlCanonicPath(const xmlChar *path);

/* Same as xmlCanonicPath. */
QUARNIX_API xmlChar *xmlPathToURI(const xmlChar *path);

QUARNIX_END_DECLS

#endif /* QUARNIX_URI_H */
