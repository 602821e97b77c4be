/* quarnix/hash.h - hash tables mapping a key of one to three strings to an
 * opaque payload. Keys are copied into the table, or interned in the
 * table's dictionary; payloads belong to the caller, who can hand the table
 * a deallocator to release them. A table is used by one thread at a time. */
#ifndef QUARNIX_HASH_H
#define QUARNIX_HASH_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;

/* A hash table (opaque). */
typedef struct xmlHashTable xmlHashTable;
typedef xmlHashTable *xmlHashTablePtr;

/* Releases a payload leaving the table; name is the entry's first key. */
typedef void (*xmlHashDeallocator)(void *payload, const xmlChar *name);
/* Makes the copy of a payload for xmlHashCopy; null means failure. */
typedef void *(*xmlHashCopier)(void *payload, const xmlChar *name);
/* Called for each entry by xmlHashScan and xmlHashScan3. */
typedef void (*xmlHashScanner)(void *payload, void *data, const xmlChar *name);
/* Called for each entry by xmlHashScanFull and xmlHashScanFull3. */
typedef void (*xmlHashScannerFull)(void *payload, void *data, const xmlChar *name,
                                   const xmlChar *name2, const xmlChar *name3);

/* Creates an empty table. A size above 8 preallocates room for at least
 * that many slots (a power of two, at least 16). Null if memory runs out.
 * The caller frees the table with xmlHashFree. */
QUARNIX_API xmlHashTablePtr xmlHashCreate(int size);

/* As xmlHashCreate, with keys interned in dict instead of copied. The table
 * holds a reference on dict until it is freed. A null dict gives a plain
 * table. */
QUARNIX_API xmlHashTablePtr xmlHashCreateDict(int size, xmlDictPtr dict);

/* Frees the table. For each entry, calls deallocator(payload, name) when
 * both are non-null. Null table: nothing. */
QUARNIX_API void xmlHashFree(xmlHashTablePtr table, xmlHashDeallocator deallocator);

/* A deallocator that releases the payload with xmlFree. */
QUARNIX_API void xmlHashDefaultDeallocator(void *payload, const xmlChar *name);

/* Adds payload under the key (name, name2, name3); name2 and name3 may be
 * null, and a null key part differs from an empty one. Returns 1 when
 * added, 0 when the key is already present (the table is unchanged), -1
 * for a null table or name or when memory runs out (the table is
 * unchanged). */
QUARNIX_API int xmlHashAdd(xmlHashTablePtr table, const xmlChar *name, void *payload);
QUARNIX_API int xmlHashAdd2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                            void *payload);
QUARNIX_API int xmlHashAdd3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                            const xmlChar *name3, void *payload);

/* As xmlHashAdd, but returns 0 when added and -1 when the key is already
 * present or on error. */
QUARNIX_API int xmlHashAddEntry(xmlHashTablePtr table, const xmlChar *name, void *payload);
QUARNIX_API int xmlHashAddEntry2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                                 void *payload);
QUARNIX_API int xmlHashAddEntry3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                                 const xmlChar *name3, void *payload);

/* Adds payload under the key, or replaces the payload of the existing
 * entry after calling deallocator(old payload, name) when deallocator is
 * non-null. Returns 0, or -1 for a null table or name or when memory runs
 * out (the table is unchanged). */
QUARNIX_API int xmlHashUpdateEntry(xmlHashTablePtr table, const xmlChar *name, void *payload,
                                   xmlHashDeallocator deallocator);
QUARNIX_API int xmlHashUpdateEntry2(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, void *payload,
                                    xmlHashDeallocator deallocator);
QUARNIX_API int xmlHashUpdateEntry3(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, const xmlChar *name3, void *payload,
                                    xmlHashDeallocator deallocator);

/* Returns the payload stored under the key, or null for a null table or
 * name or when the key is absent. */
QUARNIX_API void *xmlHashLookup(xmlHashTablePtr table, const xmlChar *name);
QUARNIX_API void *xmlHashLookup2(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2);
QUARNIX_API void *xmlHashLookup3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                                 const xmlChar *name3);

/* Lookups by qualified names: each key part is given as a prefix and a
 * local name and matches the key text prefix:local (the local name alone
 * when the prefix is null; no key part when the local name is null).
 * Returns the payload, or null for a null table or first local name or
 * when the key is absent. */
QUARNIX_API void *xmlHashQLookup(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name);
QUARNIX_API void *xmlHashQLookup2(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                                  const xmlChar *prefix2, const xmlChar *name2);
QUARNIX_API void *xmlHashQLookup3(xmlHashTablePtr table, const xmlChar *prefix, const xmlChar *name,
                                  const xmlChar *prefix2, const xmlChar *name2,
                                  const xmlChar *prefix3, const xmlChar *name3);

/* Removes the entry under the key, calling deallocator(payload, name) when
 * both are non-null. Returns 0, or -1 for a null table or name or when the
 * key is absent. */
QUARNIX_API int xmlHashRemoveEntry(xmlHashTablePtr table, const xmlChar *name,
                                   xmlHashDeallocator deallocator);
QUARNIX_API int xmlHashRemoveEntry2(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, xmlHashDeallocator deallocator);
QUARNIX_API int xmlHashRemoveEntry3(xmlHashTablePtr table, const xmlChar *name,
                                    const xmlChar *name2, const xmlChar *name3,
                                    xmlHashDeallocator deallocator);

/* Calls scanner(payload, data, name) for every entry whose payload is
 * non-null. The scanner may remove the entry it is given, but must not
 * add entries or remove others. Null table or scanner: nothing. */
QUARNIX_API void xmlHashScan(xmlHashTablePtr table, xmlHashScanner scanner, void *data);
/* As xmlHashScan, with all three key parts passed to the scanner. */
QUARNIX_API void xmlHashScanFull(xmlHashTablePtr table, xmlHashScannerFull scanner, void *data);
/* As xmlHashScan, limited to the entries whose key parts equal every
 * non-null filter among name, name2 and name3. */
QUARNIX_API void xmlHashScan3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                              const xmlChar *name3, xmlHashScanner scanner, void *data);
QUARNIX_API void xmlHashScanFull3(xmlHashTablePtr table, const xmlChar *name, const xmlChar *name2,
                                  const xmlChar *name3, xmlHashScannerFull scanner, void *data);

/* Copies the table: a new table without dictionary (keys copied) holding
 * copier(payload, name) for every entry. If the copier returns null or an
 * insertion fails, the copies made so far are released with deallocator
 * (when non-null) and null is returned. Null table or copier: null. The
 * caller frees the result with xmlHashFree. */
QUARNIX_API xmlHashTablePtr xmlHashCopySafe(xmlHashTablePtr table, xmlHashCopier copier,
                                            xmlHashDeallocator deallocator);
/* xmlHashCopySafe without a deallocator. */
QUARNIX_API xmlHashTablePtr xmlHashCopy(xmlHashTablePtr table, xmlHashCopier copier);

/* Number of entries, or -1 for a null table. */
QUARNIX_API int xmlHashSize(xmlHashTablePtr table);

QUARNIX_END_DECLS

#endif /* QUARNIX_HASH_H */
