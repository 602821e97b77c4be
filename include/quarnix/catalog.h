/* quarnix/catalog.h - XML (OASIS) and SGML catalogs: mapping public
 * identifiers, system identifiers and URIs of external resources to local
 * copies. One process-wide default catalog (from XML_CATALOG_FILES or the
 * built-in path), explicit catalogs, and document-local catalog lists.
 * Returned strings belong to the caller, who frees them with xmlFree. */
#ifndef QUARNIX_CATALOG_H
#define QUARNIX_CATALOG_H

#include <quarnix/runtime.h>
#include <quarnix/tree.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* The namespace of OASIS XML catalog files. */
#define XML_CATALOGS_NAMESPACE ((const xmlChar *)"urn:oasis:names:tc:entity:xmlns:xml:catalog")
/* Target of the processing instruction naming a document-local catalog. */
#define XML_CATALOG_PI ((const xmlChar *)"oasis-xml-catalog")

/* Whether public or system identifiers are preferred. */
typedef enum {
  XML_CATA_PREFER_NONE = 0,
  XML_CATA_PREFER_PUBLIC = 1,
  XML_CATA_PREFER_SYSTEM = 2
} xmlCatalogPrefer;

/* Which catalogs the parser may consult. */
typedef enum {
  XML_CATA_ALLOW_NONE = 0,
  XML_CATA_ALLOW_GLOBAL = 1,   /* the default catalog only */
  XML_CATA_ALLOW_DOCUMENT = 2, /* oasis-xml-catalog PIs only */
  XML_CATA_ALLOW_ALL = 3
} xmlCatalogAllow;

/* A catalog (opaque). */
typedef struct _xmlCatalog xmlCatalog;
typedef xmlCatalog *xmlCatalogPtr;

/* ---- The default catalog ---- */

/* Sets up the default catalog once: one catalog entry per name in
 * XML_CATALOG_FILES (separated by blanks), or the built-in system catalog
 * when the variable is absent. Files are read on first use. */
QUARNIX_API void xmlInitializeCatalog(void);
/* Adds filename to the default catalog (creating it from the file when
 * there is none yet). 0, or -1 on failure. */
QUARNIX_API int xmlLoadCatalog(const char *filename);
/* xmlLoadCatalog for each name of a list separated by ':' and blanks. */
QUARNIX_API void xmlLoadCatalogs(const char *paths);
/* Frees the default catalog and every cached catalog file. Explicit
 * catalogs that have read files must be freed before. */
QUARNIX_API void xmlCatalogCleanup(void);
/* Writes the default catalog to out. */
QUARNIX_API void xmlCatalogDump(FILE *out);
/* Resolution against the default catalog: a new string, or null. */
QUARNIX_API xmlChar *xmlCatalogResolve(const xmlChar *pubID, const xmlChar *sysID);
QUARNIX_API xmlChar *xmlCatalogResolveSystem(const xmlChar *sysID);
QUARNIX_API xmlChar *xmlCatalogResolvePublic(const xmlChar *pubID);
QUARNIX_API xmlChar *xmlCatalogResolveURI(const xmlChar *URI);
/* Adds an entry of the given type ("system", "public", "rewriteSystem",
 * "delegatePublic", "delegateSystem", "uri", "rewriteURI", "delegateURI",
 * "nextCatalog", "catalog") to the default catalog. 0 or -1. */
QUARNIX_API int xmlCatalogAdd(const xmlChar *type, const xmlChar *orig, const xmlChar *replace);
/* Removes the default catalog's entries named or valued value. */
QUARNIX_API int xmlCatalogRemove(const xmlChar *value);
/* Converts an SGML default catalog to XML entries; the number converted
 * or -1. */
QUARNIX_API int xmlCatalogConvert(void);
/* Parses a catalog file as XML (no DTD, no network); the document when it
 * is well formed, else null. */
QUARNIX_API xmlDocPtr xmlParseCatalogFile(const char *filename);

/* ---- Settings ---- */

QUARNIX_API xmlCatalogAllow xmlCatalogGetDefaults(void);
QUARNIX_API void xmlCatalogSetDefaults(xmlCatalogAllow allow);
/* Sets the preference given to entries added later; NONE changes nothing.
 * Returns the previous preference. */
QUARNIX_API xmlCatalogPrefer xmlCatalogSetDefaultPrefer(xmlCatalogPrefer prefer);
/* Sets the tracing level (0 off); returns the previous one. */
QUARNIX_API int xmlCatalogSetDebug(int level);

/* Legacy lookups: the result lives in a shared static buffer (at most 999
 * bytes), overwritten by the next call; not thread-safe. */
QUARNIX_API const xmlChar *xmlCatalogGetSystem(const xmlChar *sysID);
QUARNIX_API const xmlChar *xmlCatalogGetPublic(const xmlChar *pubID);

/* ---- Explicit catalogs ---- */

/* A new empty catalog: SGML when sgml is nonzero, else XML. */
QUARNIX_API xmlCatalogPtr xmlNewCatalog(int sgml);
/* Loads a catalog file: XML when it starts with '<' (read lazily), else
 * SGML. Null when the file cannot be read or parsed. */
QUARNIX_API xmlCatalogPtr xmlLoadACatalog(const char *filename);
/* Loads an SGML catalog whose CATALOG lines are kept as entries. */
QUARNIX_API xmlCatalogPtr xmlLoadSGMLSuperCatalog(const char *filename);
/* Converts an SGML catalog to XML entries; the number converted or -1. */
QUARNIX_API int xmlConvertSGMLCatalog(xmlCatalogPtr catal);
QUARNIX_API int xmlACatalogAdd(xmlCatalogPtr catal, const xmlChar *type, const xmlChar *orig,
                               const xmlChar *replace);
QUARNIX_API int xmlACatalogRemove(xmlCatalogPtr catal, const xmlChar *value);
QUARNIX_API xmlChar *xmlACatalogResolve(xmlCatalogPtr catal, const xmlChar *pubID,
                                        const xmlChar *sysID);
QUARNIX_API xmlChar *xmlACatalogResolveSystem(xmlCatalogPtr catal, const xmlChar *sysID);
QUARNIX_API xmlChar *xmlACatalogResolvePublic(xmlCatalogPtr catal, const xmlChar *pubID);
QUARNIX_API xmlChar *xmlACatalogResolveURI(xmlCatalogPtr catal, const xmlChar *URI);
/* Writes the catalog to out: SGML lines, or an XML catalog document. */
QUARNIX_API void xmlACatalogDump(xmlCatalogPtr catal, FILE *out);
/* Frees a catalog (cached file contents stay until xmlCatalogCleanup). */
QUARNIX_API void xmlFreeCatalog(xmlCatalogPtr catal);
/* 1 when empty, 0 when not, -1 for null or a malformed catalog. */
QUARNIX_API int xmlCatalogIsEmpty(xmlCatalogPtr catal);

/* ---- Document-local catalogs (a parser context's list) ---- */

/* Appends a catalog for URL; returns the list (a new one for null). */
QUARNIX_API void *xmlCatalogAddLocal(void *catalogs, const xmlChar *URL);
QUARNIX_API void xmlCatalogFreeLocal(void *catalogs);
QUARNIX_API xmlChar *xmlCatalogLocalResolve(void *catalogs, const xmlChar *pubID,
                                            const xmlChar *sysID);
QUARNIX_API xmlChar *xmlCatalogLocalResolveURI(void *catalogs, const xmlChar *URI);

QUARNIX_END_DECLS

#endif /* QUARNIX_CATALOG_H */
