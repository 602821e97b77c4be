// Catalogs: the process-wide default catalog and settings, explicit
// catalogs (XML or SGML), document-local catalog lists, reporting and
// tracing. The XML and SGML specifics live in catalog_xml.cpp and
// catalog_sgml.cpp.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extras/catalog_internal.h"
#include "extras/catalog_lifecycle.h"
#include "io/xmlio.h"
#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "runtime/owner.h"

#ifndef QUARNIX_DEFAULT_CATALOG
// Fallback system catalog, used when XML_CATALOG_FILES is unset and only if this file exists
// locally; a build can override it by predefining the macro.
#define QUARNIX_DEFAULT_CATALOG "file:///usr/local/etc/xml/catalog"
#endif

namespace qx::catalog {

// Recursive because locked entry points call others that lock again: xmlCatalogAdd holds it while
// calling xmlInitializeCatalog and xmlACatalogAdd, and xmlLoadCatalogs reaches xmlLoadCatalog once
// per path.
pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Debug level; trace prints only when it is above zero. It is set by init_globals and
// xmlCatalogSetDebug, and reset to zero by xmlCatalogCleanup.
int g_debug = 0;
// Preference stamped into each catalog and top-level entry when it is created, so changing it
// later leaves existing catalogs as they are.
int g_prefer = XML_CATA_PREFER_PUBLIC;

namespace {

// The process-wide catalog behind every xmlCatalog* call that takes no catalog argument; it stays
// null when no catalog could be found or built.
xmlCatalog* g_default = nullptr;
// Set once initialization has run, even when it found no catalog, so ensure_default does not
// search the environment again until xmlCatalogCleanup clears it.
bool g_initialized = false;
// Only stored and returned here; xmlCatalogSetDefaults changes it without checking the value.
xmlCatalogAllow g_allow = XML_CATA_ALLOW_ALL;

// The legacy lookups' shared result buffer and their one-time notices.
xmlChar g_result[1000];
// Each flag makes its deprecation notice appear at most once per process.
bool g_warned_system = false;
bool g_warned_public = false;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// False when the URL cannot be turned into a filesystem path or stat fails on that path; the file
// is never opened.
bool local_file_exists(const char* url) {
  Owner<char> path(io_file_path(url));
  struct stat st;
  // The short-circuit keeps stat from being called with a null path.
  return path && ::stat(path.get(), &st) == 0;
}

// Creates the default catalog from the environment when there is none.
void ensure_default() {
  // Runs initialization only when there is no default catalog and initialization has not already
  // happened; a default installed by xmlLoadCatalog or xmlCatalogAdd skips the environment
  // entirely.
  if (g_default == nullptr && !g_initialized) xmlInitializeCatalog();
}

// A top-level catalog entry for the file or URL name.
xmlCatalogEntry* catalog_entry(const xmlChar* name, int prefer) {
  // The name is used as both the entry's name and its URL, and the entry has no parent.
  return new_entry(kCatalog, nullptr, name, name, prefer, nullptr);
}

// Walks to the null next pointer at the tail and links e there, so catalogs keep the order they
// were added in. If *list is null, e becomes the head.
void append_entry(xmlCatalogEntry** list, xmlCatalogEntry* e) {
  xmlCatalogEntry** slot = list;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = e;
}

// Copies r into the legacy result buffer (cut at 999 bytes) and frees it.
const xmlChar* legacy_result(xmlChar* r) {
  if (r == nullptr) return nullptr;
  // snprintf caps the copy at 999 bytes plus the terminator. The returned buffer is shared, so
  // each later legacy lookup overwrites it.
  std::snprintf(reinterpret_cast<char*>(g_result), sizeof(g_result), "%s",
                reinterpret_cast<const char*>(r));
  xmlFree(r);
  return g_result;
}

// The flag is set before the handler is checked, so without a handler the notice is dropped for
// good rather than delayed.
void legacy_notice(bool* warned, const char* text) {
  if (*warned) return;
  *warned = true;
  xmlGenericErrorFunc handler = *__xmlGenericError();
  if (handler != nullptr) handler(*__xmlGenericErrorContext(), "%s", text);
}

}  // namespace

void trace(const char* fmt, ...) {
  if (g_debug <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// The message is formatted into a 1024-byte buffer and cut there. If raising the error itself
// fails (negative result), a memory error is reported in its place.
void report(const void* node, int code, const xmlChar* str1, const char* fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  if (xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, XML_FROM_CATALOG, code, XML_ERR_ERROR,
                    nullptr, 0, str1, nullptr, nullptr, 0, 0, "%s", msg) < 0)
    report_memory();
}

void report_memory() { xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_CATALOG, nullptr); }

xmlCatalog* new_catalog(int kind, int prefer) {
  // Zeroing after allocation leaves both entry lists null; only SGML catalogs then get a hash
  // table.
  auto* c = static_cast<xmlCatalog*>(xmlMalloc(sizeof(xmlCatalog)));
  if (c == nullptr) {
    report_memory();
    return nullptr;
  }
  std::memset(c, 0, sizeof(*c));
  c->kind = kind;
  c->catalMax = 10;
  c->prefer = prefer;
  if (kind == kSgmlKind) {
    c->sgmlEntries = xmlHashCreate(10);
    if (c->sgmlEntries == nullptr) {
      // The partly built catalog is freed before the memory error is reported, so the caller gets
      // null and owns nothing.
      xmlFree(c);
      report_memory();
      return nullptr;
    }
  }
  return c;
}

// Reads the whole file into a NUL-terminated buffer owned by the caller. It returns null on a
// missing path, open failure, read error, allocation failure or size limit; only failures to
// convert the path or grow the buffer are reported.
xmlChar* read_file(const char* path) {
  if (path == nullptr) return nullptr;
  Owner<char> fs_path(io_file_path(path));
  if (!fs_path) {
    report_memory();
    return nullptr;
  }
  FILE* f = std::fopen(fs_path.get(), "rb");
  if (f == nullptr) return nullptr;
  size_t cap = 4096;
  size_t len = 0;
  auto* buf = static_cast<xmlChar*>(xmlMallocAtomic(cap + 1));
  while (buf != nullptr) {
    // Each pass fills the free space. A short read means end of file or an error, which ferror
    // sorts out below. For example, a 5000-byte file fills 4096 bytes, grows to 8192, then reads
    // 904 more and stops.
    len += std::fread(buf + len, 1, cap - len, f);
    if (len < cap) break;
    // Growth stops once capacity reaches 1 GiB, and the buffer is dropped without any report.
    if (cap >= (size_t{1} << 30)) {  // far beyond any catalog
      xmlFree(buf);
      buf = nullptr;
      break;
    }
    cap *= 2;
    // One extra byte is always allocated beyond cap so the terminator fits even when the file
    // exactly fills the buffer.
    auto* grown = static_cast<xmlChar*>(xmlRealloc(buf, cap + 1));
    if (grown == nullptr) {
      xmlFree(buf);
      report_memory();
      buf = nullptr;
    }
    buf = grown;
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (buf == nullptr) return nullptr;
  if (failed) {
    xmlFree(buf);
    return nullptr;
  }
  buf[len] = 0;
  return buf;
}

void init_globals() {
  // Any value of the variable, even an empty one, turns on debug level 1.
  if (std::getenv("XML_DEBUG_CATALOG") != nullptr) g_debug = 1;
}

void cleanup_globals() { xmlCatalogCleanup(); }

}  // namespace qx::catalog

using namespace qx::catalog;

extern "C" {

// ---- The default catalog -----------------------------------------------------------

QUARNIX_API void xmlInitializeCatalog(void) {
  Lock lock;
  // The lock covers the check and the setup, so concurrent first callers build the default only
  // once.
  if (g_initialized) return;
  if (g_default == nullptr) {
    const char* files = std::getenv("XML_CATALOG_FILES");
    if (files == nullptr) {
      // The system catalog is used only when it exists; without it there
      // is no default catalog at all (and nothing allocated).
      if (!local_file_exists(QUARNIX_DEFAULT_CATALOG)) {
        // Marked initialized with no default, so later lookups through ensure_default see a null
        // catalog and do not check the file again.
        g_initialized = true;
        return;
      }
      files = QUARNIX_DEFAULT_CATALOG;
    }
    xmlCatalog* catal = new_catalog(kXmlKind, g_prefer);
    // On allocation failure the flag stays clear, so the next call tries again.
    if (catal == nullptr) return;
    // Splits the list on spaces, tabs and newlines. "a.xml  b.xml" yields two top-level entries in
    // that order. Blanks at the end leave p == start at the terminator, and the loop then stops.
    for (const char* p = files; *p != 0;) {
      while (is_blank(*p)) ++p;
      const char* start = p;
      while (*p != 0 && !is_blank(*p)) ++p;
      if (p == start) continue;
      qx::Owner<xmlChar> name(xmlStrndup(X(start), static_cast<int>(p - start)));
      xmlCatalogEntry* e = name ? catalog_entry(name.get(), g_prefer) : nullptr;
      if (e == nullptr) {
        if (!name) report_memory();
        // A single failed name discards the whole catalog and leaves it uninitialized, not partly
        // built.
        xmlFreeCatalog(catal);
        return;
      }
      append_entry(&catal->xmlEntries, e);
    }
    g_default = catal;
  }
  g_initialized = true;
}

// Returns 0 on success and -1 on failure. The first loaded file becomes the default catalog. Later
// files are parsed into an SGML default, or appended as further top-level entries to an XML
// default.
QUARNIX_API int xmlLoadCatalog(const char* filename) {
  if (filename == nullptr) return -1;
  Lock lock;
  if (g_default == nullptr) {
    xmlCatalog* catal = xmlLoadACatalog(filename);
    if (catal == nullptr) return -1;
    // g_initialized is left untouched, but since g_default is now set, ensure_default will no
    // longer read XML_CATALOG_FILES.
    g_default = catal;
    return 0;
  }
  if (g_default->kind == kSgmlKind) {
    qx::Owner<xmlChar> content(read_file(filename));
    if (!content) return -1;
    return parse_sgml(g_default, content.get(), filename, false);
  }
  xmlCatalogEntry* e = catalog_entry(X(filename), g_prefer);
  if (e == nullptr) return -1;
  append_entry(&g_default->xmlEntries, e);
  return 0;
}

// Colons and blanks both separate paths, so "/a/cat:/b/cat" loads two catalogs in order. Each
// path's own failure is ignored and loading goes on with the next one.
QUARNIX_API void xmlLoadCatalogs(const char* paths) {
  if (paths == nullptr) return;
  for (const char* p = paths; *p != 0;) {
    while (is_blank(*p) || *p == ':') ++p;
    const char* start = p;
    while (*p != 0 && *p != ':' && !is_blank(*p)) ++p;
    if (p == start) continue;
    qx::Owner<xmlChar> name(xmlStrndup(X(start), static_cast<int>(p - start)));
    if (!name) {
      report_memory();
      return;
    }
    xmlLoadCatalog(reinterpret_cast<const char*>(name.get()));
  }
}

// Frees the default catalog and clears the initialized flag, so the next lookup rebuilds the
// default from the environment. Debug returns to zero, while the allow and prefer settings are
// kept.
QUARNIX_API void xmlCatalogCleanup(void) {
  Lock lock;
  trace("Catalogs cleanup\n");
  free_file_cache();
  xmlFreeCatalog(g_default);
  g_default = nullptr;
  g_debug = 0;
  g_initialized = false;
}

// If no default catalog exists even after initialization, the null catalog makes the resolver
// return null.
QUARNIX_API xmlChar* xmlCatalogResolveSystem(const xmlChar* sysID) {
  ensure_default();
  return xmlACatalogResolveSystem(g_default, sysID);
}

QUARNIX_API xmlChar* xmlCatalogResolvePublic(const xmlChar* pubID) {
  ensure_default();
  return xmlACatalogResolvePublic(g_default, pubID);
}

QUARNIX_API xmlChar* xmlCatalogResolve(const xmlChar* pubID, const xmlChar* sysID) {
  ensure_default();
  return xmlACatalogResolve(g_default, pubID, sysID);
}

QUARNIX_API xmlChar* xmlCatalogResolveURI(const xmlChar* URI) {
  ensure_default();
  return xmlACatalogResolveURI(g_default, URI);
}

QUARNIX_API void xmlCatalogDump(FILE* out) {
  if (out == nullptr) return;
  ensure_default();
  xmlACatalogDump(g_default, out);
}

QUARNIX_API int xmlCatalogAdd(const xmlChar* type, const xmlChar* orig, const xmlChar* replace) {
  Lock lock;
  // With no default yet, a "catalog" add creates the default with orig as its only top-level entry
  // and marks it initialized, so the environment is never consulted afterwards.
  if (g_default == nullptr && xmlStrEqual(type, X("catalog"))) {
    if (orig == nullptr) return -1;
    xmlCatalog* catal = new_catalog(kXmlKind, g_prefer);
    if (catal == nullptr) return -1;
    catal->xmlEntries = catalog_entry(orig, g_prefer);
    if (catal->xmlEntries == nullptr) {
      xmlFreeCatalog(catal);
      return -1;
    }
    g_default = catal;
    g_initialized = true;
    return 0;
  }
  // Other types go to the default as it is found or built; if there is none, xmlACatalogAdd
  // returns -1.
  ensure_default();
  return xmlACatalogAdd(g_default, type, orig, replace);
}

QUARNIX_API int xmlCatalogRemove(const xmlChar* value) {
  Lock lock;
  ensure_default();
  return xmlACatalogRemove(g_default, value);
}

QUARNIX_API int xmlCatalogConvert(void) {
  Lock lock;
  ensure_default();
  return xmlConvertSGMLCatalog(g_default);
}

QUARNIX_API xmlDocPtr xmlParseCatalogFile(const char* filename) {
  if (filename == nullptr) return nullptr;
  // Never through the catalogs themselves, never over the network.
  return xmlReadFile(filename, nullptr, XML_PARSE_NO_NETWORK | XML_PARSE_NO_SYS_CATALOG);
}

// ---- Settings --------------------------------------------------------------------

QUARNIX_API xmlCatalogAllow xmlCatalogGetDefaults(void) { return g_allow; }

// Values outside the four known ones are stored without any trace.
QUARNIX_API void xmlCatalogSetDefaults(xmlCatalogAllow allow) {
  if (g_debug) {
    switch (allow) {
      case XML_CATA_ALLOW_NONE:
        trace("Disabling catalog usage\n");
        break;
      case XML_CATA_ALLOW_GLOBAL:
        trace("Allowing only global catalogs\n");
        break;
      case XML_CATA_ALLOW_DOCUMENT:
        trace("Allowing only catalogs from the document\n");
        break;
      case XML_CATA_ALLOW_ALL:
        trace("Allowing all catalogs\n");
        break;
    }
  }
  g_allow = allow;
}

// Returns the previous preference. NONE and unknown values leave it unchanged.
QUARNIX_API xmlCatalogPrefer xmlCatalogSetDefaultPrefer(xmlCatalogPrefer prefer) {
  auto previous = static_cast<xmlCatalogPrefer>(g_prefer);
  if (prefer == XML_CATA_PREFER_NONE) return previous;
  if (prefer == XML_CATA_PREFER_PUBLIC) {
    trace("Setting catalog preference to PUBLIC\n");
  } else if (prefer == XML_CATA_PREFER_SYSTEM) {
    trace("Setting catalog preference to SYSTEM\n");
  } else {
    return previous;
  }
  g_prefer = prefer;
  return previous;
}

QUARNIX_API int xmlCatalogSetDebug(int level) {
  int previous = g_debug;
  // Negative levels are clamped to 0. The old level is returned, so a caller can restore it.
  g_debug = level < 0 ? 0 : level;
  return previous;
}

QUARNIX_API const xmlChar* xmlCatalogGetSystem(const xmlChar* sysID) {
  legacy_notice(&g_warned_system, "Use of deprecated xmlCatalogGetSystem() call\n");
  if (sysID == nullptr) return nullptr;
  ensure_default();
  if (g_default == nullptr) return nullptr;
  // The SGML branch returns the entry's URL straight from the catalog's table, not from the shared
  // buffer, and only when the entry found is of system type.
  if (g_default->kind == kSgmlKind) {
    auto* e = g_default->sgmlEntries != nullptr
                  ? static_cast<xmlCatalogEntry*>(xmlHashLookup(g_default->sgmlEntries, sysID))
                  : nullptr;
    return e != nullptr && e->type == kSgmlSystem ? e->url : nullptr;
  }
  // The resolver's freshly allocated result is copied into the shared buffer and freed, so the
  // caller must not free what it gets back.
  return legacy_result(xml_resolve(g_default->xmlEntries, nullptr, sysID));
}

QUARNIX_API const xmlChar* xmlCatalogGetPublic(const xmlChar* pubID) {
  legacy_notice(&g_warned_public, "Use of deprecated xmlCatalogGetPublic() call\n");
  if (pubID == nullptr) return nullptr;
  ensure_default();
  if (g_default == nullptr) return nullptr;
  if (g_default->kind == kSgmlKind) {
    auto* e = g_default->sgmlEntries != nullptr
                  ? static_cast<xmlCatalogEntry*>(xmlHashLookup(g_default->sgmlEntries, pubID))
                  : nullptr;
    return e != nullptr && e->type == kSgmlPublic ? e->url : nullptr;
  }
  return legacy_result(xml_resolve(g_default->xmlEntries, pubID, nullptr));
}

// ---- Explicit catalogs -------------------------------------------------------------

QUARNIX_API xmlCatalogPtr xmlNewCatalog(int sgml) {
  return new_catalog(sgml ? kSgmlKind : kXmlKind, g_prefer);
}

// Reads the file to guess its format. If the first character that is '<', '-' or an ASCII letter
// is '<', the file is treated as XML. Otherwise it is parsed now as SGML. For example, "  <?xml"
// gives XML, and "-- note --" or "PUBLIC" gives SGML.
QUARNIX_API xmlCatalogPtr xmlLoadACatalog(const char* filename) {
  if (filename == nullptr) return nullptr;
  qx::Owner<xmlChar> content(read_file(filename));
  if (!content) return nullptr;
  const xmlChar* p = content.get();
  while (*p != 0 && *p != '<' && *p != '-' && !((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z')) ++p;
  if (*p == '<') {
    xmlCatalog* catal = new_catalog(kXmlKind, g_prefer);
    if (catal == nullptr) return nullptr;
    // For XML the content read above is dropped. The catalog records only the filename as its
    // single top-level entry.
    catal->xmlEntries = catalog_entry(X(filename), g_prefer);
    if (catal->xmlEntries == nullptr) {
      xmlFreeCatalog(catal);
      return nullptr;
    }
    return catal;
  }
  xmlCatalog* catal = new_catalog(kSgmlKind, g_prefer);
  if (catal == nullptr) return nullptr;
  if (parse_sgml(catal, content.get(), filename, false) != 0) {
    xmlFreeCatalog(catal);
    return nullptr;
  }
  return catal;
}

QUARNIX_API xmlCatalogPtr xmlLoadSGMLSuperCatalog(const char* filename) {
  if (filename == nullptr) return nullptr;
  qx::Owner<xmlChar> content(read_file(filename));
  if (!content) return nullptr;
  xmlCatalog* catal = new_catalog(kSgmlKind, g_prefer);
  if (catal == nullptr) return nullptr;
  // The true flag selects super-catalog parsing, where loadCatalog's parse_sgml calls pass false.
  if (parse_sgml(catal, content.get(), filename, true) != 0) {
    xmlFreeCatalog(catal);
    return nullptr;
  }
  return catal;
}

QUARNIX_API int xmlConvertSGMLCatalog(xmlCatalogPtr catal) {
  if (catal == nullptr || catal->kind != kSgmlKind) return -1;
  Lock lock;
  return sgml_convert(catal);
}

QUARNIX_API int xmlACatalogAdd(xmlCatalogPtr catal, const xmlChar* type, const xmlChar* orig,
                               const xmlChar* replace) {
  if (catal == nullptr || type == nullptr) return -1;
  Lock lock;
  if (catal->kind == kXmlKind) return xml_add(catal->xmlEntries, type, orig, replace);
  return sgml_add(catal, type, orig, replace);
}

QUARNIX_API int xmlACatalogRemove(xmlCatalogPtr catal, const xmlChar* value) {
  if (catal == nullptr || value == nullptr) return -1;
  Lock lock;
  if (catal->kind == kXmlKind) return xml_remove(catal->xmlEntries, value);
  if (catal->sgmlEntries == nullptr) return -1;
  // A successful hash removal (0) becomes 1. A missing key or a failure becomes -1.
  return xmlHashRemoveEntry(catal->sgmlEntries, value, free_entry_payload) == 0 ? 1 : -1;
}

QUARNIX_API xmlChar* xmlACatalogResolve(xmlCatalogPtr catal, const xmlChar* pubID,
                                        const xmlChar* sysID) {
  // At least one identifier is required; when both are null, nothing is looked up.
  if (catal == nullptr || (pubID == nullptr && sysID == nullptr)) return nullptr;
  if (catal->kind == kXmlKind) return xml_resolve(catal->xmlEntries, pubID, sysID);
  return sgml_resolve(catal, pubID, sysID);
}

QUARNIX_API xmlChar* xmlACatalogResolveSystem(xmlCatalogPtr catal, const xmlChar* sysID) {
  return xmlACatalogResolve(catal, nullptr, sysID);
}

QUARNIX_API xmlChar* xmlACatalogResolvePublic(xmlCatalogPtr catal, const xmlChar* pubID) {
  return xmlACatalogResolve(catal, pubID, nullptr);
}

QUARNIX_API xmlChar* xmlACatalogResolveURI(xmlCatalogPtr catal, const xmlChar* URI) {
  if (catal == nullptr || URI == nullptr) return nullptr;
  if (catal->kind == kXmlKind) return xml_resolve_uri(catal->xmlEntries, URI);
  // SGML catalogs have no URI entries, so the URI is resolved as a system identifier.
  return sgml_resolve(catal, nullptr, URI);
}

QUARNIX_API void xmlACatalogDump(xmlCatalogPtr catal, FILE* out) {
  if (catal == nullptr || out == nullptr) return;
  if (catal->kind == kXmlKind) {
    xml_dump(catal->xmlEntries, out);
  } else {
    sgml_dump(catal, out);
  }
}

QUARNIX_API void xmlFreeCatalog(xmlCatalogPtr catal) {
  if (catal == nullptr) return;
  free_entry_list(catal->xmlEntries);
  if (catal->sgmlEntries != nullptr) xmlHashFree(catal->sgmlEntries, free_entry_payload);
  xmlFree(catal);
}

// Returns 1 if empty, 0 if not, and -1 for a null catalog or an XML catalog whose head is not a
// catalog entry. An XML catalog is non-empty only if its top entry already has children.
QUARNIX_API int xmlCatalogIsEmpty(xmlCatalogPtr catal) {
  if (catal == nullptr) return -1;
  if (catal->kind == kXmlKind) {
    xmlCatalogEntry* top = catal->xmlEntries;
    if (top == nullptr) return 1;
    if (top->type != kCatalog && top->type != kBrokenCatalog) return -1;
    return top->children == nullptr ? 1 : 0;
  }
  if (catal->sgmlEntries == nullptr) return 1;
  return xmlHashSize(catal->sgmlEntries) > 0 ? 0 : 1;
}

// ---- Document-local catalogs -------------------------------------------------------

QUARNIX_API void* xmlCatalogAddLocal(void* catalogs, const xmlChar* URL) {
  if (URL == nullptr) return catalogs;
  trace("Adding document catalog %s\n", reinterpret_cast<const char*>(URL));
  // Document catalogs are created with no preference of their own, unlike the default catalog's
  // entries, which take g_prefer.
  xmlCatalogEntry* e = catalog_entry(URL, XML_CATA_PREFER_NONE);
  if (e == nullptr) return catalogs;
  auto* list = static_cast<xmlCatalogEntry*>(catalogs);
  append_entry(&list, e);
  return list;
}

QUARNIX_API void xmlCatalogFreeLocal(void* catalogs) {
  // Frees the whole list starting at the given head.
  free_entry_list(static_cast<xmlCatalogEntry*>(catalogs));
}

QUARNIX_API xmlChar* xmlCatalogLocalResolve(void* catalogs, const xmlChar* pubID,
                                            const xmlChar* sysID) {
  if (catalogs == nullptr || (pubID == nullptr && sysID == nullptr)) return nullptr;
  return xml_resolve(static_cast<xmlCatalogEntry*>(catalogs), pubID, sysID);
}

QUARNIX_API xmlChar* xmlCatalogLocalResolveURI(void* catalogs, const xmlChar* URI) {
  if (catalogs == nullptr || URI == nullptr) return nullptr;
  return xml_resolve_uri(static_cast<xmlCatalogEntry*>(catalogs), URI);
}

}  // extern "C"
