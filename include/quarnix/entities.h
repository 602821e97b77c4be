/* quarnix/entities.h - entity declarations of a DTD (xmlEntity, defined in
 * tree.h): the five predefined entities, adding, looking up, copying and
 * freeing declarations, writing them as DTD text, and escaping text for
 * XML and HTML output. Returned strings belong to the caller (xmlFree). */
#ifndef QUARNIX_ENTITIES_H
#define QUARNIX_ENTITIES_H

#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* The static record of "lt", "gt", "amp", "apos" or "quot" (read-only,
 * never freed); null for any other name or null. */
QUARNIX_API xmlEntityPtr xmlGetPredefinedEntity(const xmlChar *name);

/* The general entity name declared in doc's internal subset, else (unless
 * doc is standalone) in its external subset, else a predefined one. */
QUARNIX_API xmlEntityPtr xmlGetDocEntity(const xmlDoc *doc, const xmlChar *name);
/* The general entity name of doc's external subset only. */
QUARNIX_API xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar *name);
/* The parameter entity name of doc's internal, else external subset. */
QUARNIX_API xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar *name);

/* Declares an entity in doc's external subset (extSubset non-zero) or
 * internal subset; the table owns the record, *out (may be null) receives
 * it. Returns 0, or XML_ERR_NO_MEMORY (2), XML_WAR_ENTITY_REDEFINED (107:
 * already declared, the first declaration stays), XML_ERR_ARGUMENT (115:
 * null doc or name, bad type), XML_ERR_REDECL_PREDEF_ENTITY (117) or
 * XML_DTD_NO_DTD (522: no such subset). Reports nothing. */
QUARNIX_API int xmlAddEntity(xmlDocPtr doc, int extSubset, const xmlChar *name, int type,
                             const xmlChar *ExternalID, const xmlChar *SystemID,
                             const xmlChar *content, xmlEntityPtr *out);
/* xmlAddEntity into the internal / external subset; the record or null. */
QUARNIX_API xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                         const xmlChar *ExternalID, const xmlChar *SystemID,
                                         const xmlChar *content);
QUARNIX_API xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                         const xmlChar *ExternalID, const xmlChar *SystemID,
                                         const xmlChar *content);
/* As xmlAddDocEntity when doc has an internal subset; otherwise a record
 * registered nowhere, which the caller frees with xmlFreeEntity. */
QUARNIX_API xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar *name, int type,
                                      const xmlChar *ExternalID, const xmlChar *SystemID,
                                      const xmlChar *content);
/* Frees a declaration that no table holds any more. Null accepted; never
 * pass a predefined record. */
QUARNIX_API void xmlFreeEntity(xmlEntityPtr entity);

/* An empty entity table; null on failure. */
QUARNIX_API xmlEntitiesTablePtr xmlCreateEntitiesTable(void);
/* Frees the table and every record in it. */
QUARNIX_API void xmlFreeEntitiesTable(xmlEntitiesTablePtr table);
/* A table holding a copy of every record (owned strings, no links); null
 * on failure. */
QUARNIX_API xmlEntitiesTablePtr xmlCopyEntitiesTable(xmlEntitiesTablePtr table);

/* Escapes input for character data of doc: markup characters as entity
 * references, non-ASCII as character references when doc has no encoding,
 * HTML rules for HTML documents. New string; null for null input or on
 * memory failure. */
QUARNIX_API xmlChar *xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar *input);
/* Escapes <, >, &, " and carriage return only; doc is not consulted. */
QUARNIX_API xmlChar *xmlEncodeSpecialChars(const xmlDoc *doc, const xmlChar *input);

/* Appends the declaration text of ent, or of every record of table, to
 * buf. Nothing for null arguments; on an output failure buf is emptied. */
QUARNIX_API void xmlDumpEntityDecl(xmlBufferPtr buf, xmlEntityPtr ent);
QUARNIX_API void xmlDumpEntitiesTable(xmlBufferPtr buf, xmlEntitiesTablePtr table);

QUARNIX_END_DECLS

#endif /* QUARNIX_ENTITIES_H */
