/* quarnix/dict.h - the string dictionary: interns strings so that each
 * distinct text is stored once and names compare by pointer. Interned
 * strings belong to the dictionary and live as long as it does; never free
 * them with xmlFree. A dictionary is used by one thread at a time; only its
 * reference count is locked. */
#ifndef QUARNIX_DICT_H
#define QUARNIX_DICT_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;

/* Creates an empty dictionary with one reference and a random hash seed.
 * Initialises the library first. Null when memory runs out. */
QUARNIX_API xmlDictPtr xmlDictCreate(void);

/* Creates an empty dictionary on top of parent (which may be null): strings
 * the parent holds are found without being copied. Takes one reference on
 * the parent. Null when memory runs out. */
QUARNIX_API xmlDictPtr xmlDictCreateSub(xmlDictPtr parent);

/* Adds one reference. 0, or -1 for a null dictionary. */
QUARNIX_API int xmlDictReference(xmlDictPtr dict);

/* Drops one reference; the last one frees the dictionary, its strings and
 * its reference on the parent. Null is ignored. */
QUARNIX_API void xmlDictFree(xmlDictPtr dict);

/* Returns the interned copy of name, adding it when absent. len < 0 means
 * name is zero-terminated; otherwise at most len bytes are taken (fewer if
 * a 0 byte comes first). Null for null arguments, a string past the size
 * limit, or memory failure. */
QUARNIX_API const xmlChar *xmlDictLookup(xmlDictPtr dict, const xmlChar *name, int len);

/* As xmlDictLookup but never adds: null when the string is absent. */
QUARNIX_API const xmlChar *xmlDictExists(xmlDictPtr dict, const xmlChar *name, int len);

/* Returns the interned text prefix:name (the same pointer as looking up
 * that text plainly). A null prefix interns name alone. Null for a null
 * dictionary or name, or on failure. */
QUARNIX_API const xmlChar *xmlDictQLookup(xmlDictPtr dict, const xmlChar *prefix,
                                          const xmlChar *name);

/* 1 if str is stored in dict or in one of its parents, 0 if not, -1 for a
 * null dictionary or string. */
QUARNIX_API int xmlDictOwns(xmlDictPtr dict, const xmlChar *str);

/* Number of strings in dict plus those of its parent; -1 for null. */
QUARNIX_API int xmlDictSize(xmlDictPtr dict);

/* Sets the size limit (0 = none): no string of limit bytes or more is
 * added, and no string pool is added once the pools hold more than limit
 * bytes. Returns the previous limit, 0 for a null dictionary. */
QUARNIX_API size_t xmlDictSetLimit(xmlDictPtr dict, size_t limit);

/* Bytes reserved for strings (the pools' capacity); 0 for null. */
QUARNIX_API size_t xmlDictGetUsage(xmlDictPtr dict);

/* Initialises the library (as xmlInitParser); returns 0. */
QUARNIX_API int xmlInitializeDict(void);

/* Does nothing; kept for old callers. */
QUARNIX_API void xmlDictCleanup(void);

QUARNIX_END_DECLS

#endif /* QUARNIX_DICT_H */
