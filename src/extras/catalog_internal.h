// Internal side of the catalogs: the catalog and entry records, the
// process-wide settings shared by the catalog files, and the helpers the
// XML, SGML and global parts of the module share.
#ifndef QUARNIX_EXTRAS_CATALOG_INTERNAL_H
#define QUARNIX_EXTRAS_CATALOG_INTERNAL_H

#include <pthread.h>

#include "quarnix/catalog.h"
#include "quarnix/hash.h"

// One entry of an XML catalog list or of an SGML catalog's table.
struct xmlCatalogEntry {
  xmlCatalogEntry* next;      // next entry in the same list
  xmlCatalogEntry* parent;    // owning catalog entry
  xmlCatalogEntry* children;  // first entry of the loaded file (catalog kinds)
  int type;                   // qx::catalog::EntryType
  xmlChar* name;              // identifier, prefix or key (owned)
  xmlChar* value;             // raw replacement or catalog reference (owned)
  xmlChar* url;               // resolved URL (owned)
  int prefer;                 // xmlCatalogPrefer
  int dealloc;                // 1: first entry of a list owned by the file cache;
                              // kOwnsChildren: the children list is this entry's
  int depth;                  // recursion counter while resolving
  xmlCatalogEntry* group;     // group the entry was declared in, or null
};

struct _xmlCatalog {
  int kind;                     // 1 XML, 2 SGML
  xmlChar* catalTab[10];        // sub-catalog slots (unused)
  int catalNr;                  // slots in use
  int catalMax;                 // slot capacity (10)
  xmlHashTable* sgmlEntries;    // SGML: identifier or name -> entry
  int prefer;                   // preference of entries added later
  xmlCatalogEntry* xmlEntries;  // XML: first entry of the top-level list
};

namespace qx::catalog {

enum EntryType : int {
  kRemoved = -1,
  kCatalog = 1,
  kBrokenCatalog = 2,
  kNextCatalog = 3,
  kGroup = 4,
  kPublic = 5,
  kSystem = 6,
  kRewriteSystem = 7,
  kDelegatePublic = 8,
  kDelegateSystem = 9,
  kUri = 10,
  kRewriteUri = 11,
  kDelegateUri = 12,
  kSgmlSystem = 13,
  kSgmlPublic = 14,
  kSgmlEntity = 15,
  kSgmlPEntity = 16,
  kSgmlDoctype = 17,
  kSgmlLinktype = 18,
  kSgmlNotation = 19,
  kSgmlDelegate = 20,
  kSgmlBase = 21,
  kSgmlCatalog = 22,
  kSgmlDocument = 23,
  kSgmlSgmldecl = 24,
};

// Value of `dealloc` for an entry that owns its children list.
inline constexpr int kOwnsChildren = 2;

inline constexpr int kXmlKind = 1;
inline constexpr int kSgmlKind = 2;

// Process-wide state; the lock is recursive.
extern pthread_mutex_t g_lock;
extern int g_debug;
extern int g_prefer;

// Scoped hold of the catalog lock.
class Lock {
 public:
  Lock() { pthread_mutex_lock(&g_lock); }
  ~Lock() { pthread_mutex_unlock(&g_lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// Tracing to standard error, when debugging is on.
[[gnu::format(printf, 1, 2)]] void trace(const char* fmt, ...);

// Reports an error of the catalog domain (level error) with node.
[[gnu::cold, gnu::format(printf, 4, 5)]] void report(const void* node, int code,
                                                     const xmlChar* str1, const char* fmt, ...);
[[gnu::cold]] void report_memory();

// A new entry with copies of the strings; null (reported) on failure.
xmlCatalogEntry* new_entry(int type, const xmlChar* name, const xmlChar* value, const xmlChar* url,
                           int prefer, xmlCatalogEntry* group);
// Frees one entry and its strings (never its children).
void free_entry(xmlCatalogEntry* e);
// Frees a list of entries; lists owned by the file cache are left alone.
void free_entry_list(xmlCatalogEntry* list);
// Frees the entries of a list whatever its owner, and, when asked, the
// children lists the entries own.
void free_entries(xmlCatalogEntry* list, bool with_owned_children);
// Hash deallocator for SGML tables.
void free_entry_payload(void* payload, const xmlChar* name);

xmlCatalog* new_catalog(int kind, int prefer);

// Public identifier with blanks normalised: pub itself when already
// normal, else a new string in *copy (null when only blanks remain).
// Returns null (and *oom) on allocation failure.
const xmlChar* normalise_public(const xmlChar* pub, xmlChar** copy, bool* oom);

// Reads a whole file (a path or file: URL); null when unreadable.
xmlChar* read_file(const char* path);

// SGML catalogs: parse text into catal (base = its own path). 0 or -1.
int parse_sgml(xmlCatalog* catal, const xmlChar* text, const char* path, bool super);
xmlChar* sgml_resolve(xmlCatalog* catal, const xmlChar* pub, const xmlChar* sys);
int sgml_add(xmlCatalog* catal, const xmlChar* type, const xmlChar* orig, const xmlChar* replace);
void sgml_dump(xmlCatalog* catal, FILE* out);
int sgml_convert(xmlCatalog* catal);

// XML catalogs: resolution over a top-level list (the stop marker already
// turned into null), adding, removing and dumping.
xmlChar* xml_resolve(xmlCatalogEntry* list, const xmlChar* pub, const xmlChar* sys);
xmlChar* xml_resolve_uri(xmlCatalogEntry* list, const xmlChar* uri);
int xml_add(xmlCatalogEntry* top, const xmlChar* type, const xmlChar* orig, const xmlChar* replace);
int xml_remove(xmlCatalogEntry* top, const xmlChar* value);
void xml_dump(xmlCatalogEntry* top, FILE* out);
// Frees the file cache.
void free_file_cache();

}  // namespace qx::catalog

#endif  // QUARNIX_EXTRAS_CATALOG_INTERNAL_H
