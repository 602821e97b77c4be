// XML catalogs: entry records, the file cache, loading OASIS catalog files
// into flat entry lists, resolution of public and system identifiers and
// URIs (with delegation, next catalogs, rewriting and urn:publicid:
// unwrapping), adding, removing and dumping entries.
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "extras/catalog_internal.h"
#include "io/xmlio.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/error.h"
#include "runtime/owner.h"

namespace qx::catalog {
namespace {

// An entry visited this often while one lookup runs is taken for a loop.
constexpr int kMaxDepth = 50;
// At most this many delegate catalogs are tried for one lookup step.
constexpr int kMaxDelegates = 50;
// Upper bound on the catalogs one lookup may visit: catalogs that fan out
// to themselves through several entries would otherwise take exponential
// time before the per-entry depth stops them.
constexpr int kMaxVisits = 5000;
// Longest unwrapped urn:publicid: identifier, in bytes.
constexpr int kMaxUrn = 2000;

constexpr char kUrnPrefix[] = "urn:publicid:";
// The length of kUrnPrefix, used with xmlStrncmp; the two must agree.
constexpr int kUrnPrefixLen = 13;

// File cache: catalog URL -> first entry of the list loaded from it.
xmlHashTable* g_file_cache = nullptr;

// Marker of "nothing matched and no further catalog may be consulted".
xmlChar g_stop_marker;
// A marker told apart by its address alone; it is never freed. Null from a step means "try the
// next catalog"; kStop means the lookup ends here, after a delegation or rewrite failed or memory
// ran out. resolve_ids and xml_resolve_uri turn it into null.
xmlChar* const kStop = &g_stop_marker;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Gives "(null)" for null strings in trace and report arguments.
const char* C(const xmlChar* s) {
  return s != nullptr ? reinterpret_cast<const char*>(s) : "(null)";
}

bool is_blank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

bool starts_with_urn(const xmlChar* s) {
  return s != nullptr && xmlStrncmp(s, X(kUrnPrefix), kUrnPrefixLen) == 0;
}

// Element names and their name / replacement attributes.
struct TypeInfo {
  const char* element;
  int type;
  const char* name_attr;   // null: the entry has no name
  const char* value_attr;  // replacement or catalog reference
};

// One table drives both loading (element to type and attributes) and dumping (type to element).
// Groups and catalog references have no row: groups are handled separately, and catalog references
// are not dumped.
constexpr TypeInfo kTypes[] = {
    {"public", kPublic, "publicId", "uri"},
    {"system", kSystem, "systemId", "uri"},
    {"rewriteSystem", kRewriteSystem, "systemIdStartString", "rewritePrefix"},
    {"delegatePublic", kDelegatePublic, "publicIdStartString", "catalog"},
    {"delegateSystem", kDelegateSystem, "systemIdStartString", "catalog"},
    {"uri", kUri, "name", "uri"},
    {"rewriteURI", kRewriteUri, "uriStartString", "rewritePrefix"},
    {"delegateURI", kDelegateUri, "uriStartString", "catalog"},
    {"nextCatalog", kNextCatalog, nullptr, "catalog"},
};

const TypeInfo* type_by_element(const xmlChar* name) {
  for (const TypeInfo& t : kTypes)
    if (xmlStrEqual(name, X(t.element))) return &t;
  return nullptr;
}

const TypeInfo* type_by_value(int type) {
  for (const TypeInfo& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// RFC 3151 transcription of the text after "urn:publicid:". Null when
// memory runs out (reported); an empty string when nothing remains.
xmlChar* unwrap_urn(const xmlChar* urn) {
  char out[kMaxUrn + 1];
  int n = 0;
  const xmlChar* p = urn + kUrnPrefixLen;
  auto put = [&](const char* s) {
    size_t l = std::strlen(s);
    if (n + static_cast<int>(l) > kMaxUrn) return false;
    std::memcpy(out + n, s, l);
    n += static_cast<int>(l);
    return true;
  };
  static constexpr struct {
    char hex[3];
    char ch[2];
  } kEscapes[] = {{"2B", "+"}, {"3A", ":"}, {"2F", "/"}, {"3B", ";"},
                  {"27", "'"}, {"3F", "?"}, {"23", "#"}, {"25", "%"}};
  while (*p != 0) {
    bool ok;
    if (*p == '+') {
      ok = put(" ");
      ++p;
    } else if (*p == ':') {
      ok = put("//");
      ++p;
    } else if (*p == ';') {
      ok = put("::");
      ++p;
    } else if (*p == '%') {
      const char* rep = "%";
      int skip = 1;
      // Both following bytes must be non-zero before they are read, so the terminator is never
      // passed.
      if (p[1] != 0 && p[2] != 0) {
        for (const auto& e : kEscapes) {
          if (std::toupper(p[1]) == e.hex[0] && std::toupper(p[2]) == e.hex[1]) {
            rep = e.ch;
            skip = 3;
            break;
          }
        }
      }
      ok = put(rep);
      p += skip;
    } else {
      char one[2] = {static_cast<char>(*p), 0};
      ok = put(one);
      ++p;
    }
    if (!ok) break;  // cut at the limit
  }
  // out is not terminated; xmlStrndup copies n bytes and adds the terminator.
  xmlChar* r = xmlStrndup(reinterpret_cast<const xmlChar*>(out), n);
  if (r == nullptr) report_memory();
  return r;
}

// True when path (a file name or file: URL) names nothing readable here.
bool local_file_missing(const xmlChar* url) {
  char* path = io_file_path(reinterpret_cast<const char*>(url));
  // If the name can't be turned into a local path, it counts as present and parsing is attempted.
  if (path == nullptr) return false;  // let the parser decide
  struct stat st;
  bool missing = ::stat(path, &st) != 0;
  xmlFree(path);
  return missing;
}

// Appends e to the list whose last entry is *tail.
void append(xmlCatalogEntry** head, xmlCatalogEntry** tail, xmlCatalogEntry* e) {
  // The caller starts with both pointers null; head is set only by the first append.
  if (*tail == nullptr) {
    *head = e;
  } else {
    (*tail)->next = e;
  }
  *tail = e;
}

// Returns the inherited preference when the attribute is absent. "system" and "public" map to
// their constants; any other value is reported and the inherited one is kept.
int prefer_value(xmlNode* node, int inherited) {
  Owner<xmlChar> prefer(xmlGetProp(node, X("prefer")));
  if (!prefer) return inherited;
  if (xmlStrEqual(prefer.get(), X("system"))) return XML_CATA_PREFER_SYSTEM;
  if (xmlStrEqual(prefer.get(), X("public"))) return XML_CATA_PREFER_PUBLIC;
  report(node, XML_CATALOG_PREFER_VALUE, prefer.get(), "Invalid value for prefer: '%s'\n",
         C(prefer.get()));
  return inherited;
}

// One catalog element as an entry; null when it is skipped (reported) or
// memory runs out (*oom set).
xmlCatalogEntry* parse_entry(xmlDoc* doc, xmlNode* node, const TypeInfo& t, int prefer,
                             xmlCatalogEntry* group, bool* oom) {
  // An absent required attribute is reported and the element skipped. oom stays false, so
  // parse_catalog_doc goes on with the next element.
  Owner<xmlChar> name;
  if (t.name_attr != nullptr) {
    name.reset(xmlGetProp(node, X(t.name_attr)));
    if (!name) {
      report(node, XML_CATALOG_MISSING_ATTR, node->name, "%s entry lacks '%s'\n", C(node->name),
             t.name_attr);
      return nullptr;
    }
  }
  Owner<xmlChar> value(xmlGetProp(node, X(t.value_attr)));
  if (!value) {
    report(node, XML_CATALOG_MISSING_ATTR, node->name, "%s entry lacks '%s'\n", C(node->name),
           t.value_attr);
    return nullptr;
  }
  Owner<xmlChar> base(xmlNodeGetBase(doc, node));
  xmlChar* built = nullptr;
  // A negative rc means no memory. A null URL with rc not negative means the value could not be
  // resolved, and the entry is reported as broken.
  int rc = xmlBuildURISafe(value.get(), base.get(), &built);
  Owner<xmlChar> url(built);
  if (rc < 0) {
    *oom = true;
    report_memory();
    return nullptr;
  }
  if (!url) {
    report(node, XML_CATALOG_ENTRY_BROKEN, node->name, "%s entry '%s' broken ?: %s\n",
           C(node->name), C(name ? name.get() : value.get()), C(value.get()));
    return nullptr;
  }
  const xmlChar* key = name.get();
  xmlChar* norm = nullptr;
  // Keys of public and delegatePublic entries are normalised. A name of only blanks leaves key
  // null, and the entry is made without a name.
  if (t.type == kPublic || t.type == kDelegatePublic) {
    key = normalise_public(name.get(), &norm, oom);
    if (*oom) return nullptr;
  }
  Owner<xmlChar> norm_owner(norm);
  if (g_debug > 1) {
    if (key != nullptr)
      trace("Found %s: '%s' '%s'\n", C(node->name), C(key), C(url.get()));
    else
      trace("Found %s: '%s'\n", C(node->name), C(url.get()));
  }
  // The raw value is kept for dumping and removal; the resolved URL is used in lookups.
  xmlCatalogEntry* e = new_entry(t.type, key, value.get(), url.get(), prefer, group);
  if (e == nullptr) *oom = true;
  return e;
}

// The entries of a catalog document as one flat list (groups followed by
// their members). Returns false when memory ran out.
bool parse_catalog_doc(xmlDoc* doc, xmlNode* root, int prefer, xmlCatalogEntry** out) {
  // Only elements in the catalog namespace count. A group entry comes just before its members,
  // which point back to it through group. Inside a group, only type elements from kTypes are read.
  xmlCatalogEntry* head = nullptr;
  xmlCatalogEntry* tail = nullptr;
  bool oom = false;
  for (xmlNode* n = root->firstChild; n != nullptr && !oom; n = n->nextSibling) {
    if (n->type != XML_ELEMENT_NODE || n->ns == nullptr ||
        !xmlStrEqual(n->ns->href, XML_CATALOGS_NAMESPACE))
      continue;
    // The group's prefer passes to its members. id and xml:base are stored as name and value only
    // for dumping; members already got xml:base through xmlNodeGetBase.
    if (xmlStrEqual(n->name, X("group"))) {
      int gprefer = prefer_value(n, prefer);
      Owner<xmlChar> id(xmlGetProp(n, X("id")));
      Owner<xmlChar> base(xmlGetNsProp(n, X("base"), X("http://www.w3.org/XML/1998/namespace")));
      xmlCatalogEntry* g = new_entry(kGroup, id.get(), base.get(), nullptr, gprefer, nullptr);
      if (g == nullptr) {
        oom = true;
        break;
      }
      append(&head, &tail, g);
      for (xmlNode* c = n->firstChild; c != nullptr && !oom; c = c->nextSibling) {
        if (c->type != XML_ELEMENT_NODE || c->ns == nullptr ||
            !xmlStrEqual(c->ns->href, XML_CATALOGS_NAMESPACE))
          continue;
        const TypeInfo* t = type_by_element(c->name);
        if (t == nullptr) continue;
        xmlCatalogEntry* e = parse_entry(doc, c, *t, gprefer, g, &oom);
        if (e != nullptr) append(&head, &tail, e);
      }
      continue;
    }
    const TypeInfo* t = type_by_element(n->name);
    if (t == nullptr) continue;
    xmlCatalogEntry* e = parse_entry(doc, n, *t, prefer, nullptr, &oom);
    if (e != nullptr) append(&head, &tail, e);
  }
  // On memory failure, everything built so far is freed. The head is not yet marked as cached, so
  // free_entry_list releases it.
  if (oom) {
    free_entry_list(head);
    return false;
  }
  *out = head;
  return true;
}

// Records list as the cached content of url; the cache then owns it.
bool cache_list(const xmlChar* url, xmlCatalogEntry* list) {
  // The cache is created on first use.
  if (g_file_cache == nullptr) {
    g_file_cache = xmlHashCreate(10);
    if (g_file_cache == nullptr) return false;
  }
  // dealloc 1 on the head marks the list as cache-owned, so free_entry_list leaves it alone. The
  // mark is undone if insertion fails, so the caller can free the list.
  list->dealloc = 1;
  if (xmlHashUpdateEntry(g_file_cache, url, list, nullptr) != 0) {
    list->dealloc = 0;
    return false;
  }
  return true;
}

// Entries of cached lists have only cached children (possibly their own
// list, for a catalog naming itself): never followed here.
void free_cached_list(void* payload, const xmlChar* /*name*/) {
  // Frees only the entries of each list. Their children are other cached lists, which the cache
  // frees on their own turn.
  free_entries(static_cast<xmlCatalogEntry*>(payload), false);
}

// Loads the file of a catalog entry on first use. 0 when the entry has
// its entries (possibly none), -1 when the file is unusable.
int fetch(xmlCatalogEntry* cat) {
  // Checked once without the lock as a fast path, and again under it, since another thread may
  // have loaded the file in between.
  if (cat->children != nullptr) return 0;
  if (cat->url == nullptr) return -1;
  Lock lock;
  if (cat->children != nullptr) return 0;
  if (g_file_cache != nullptr) {
    auto* cached = static_cast<xmlCatalogEntry*>(xmlHashLookup(g_file_cache, cat->url));
    if (cached != nullptr) {
      trace("Found %s in file hash\n", C(cat->url));
      cat->children = cached;
      return 0;
    }
  }
  // A missing local file is marked broken without calling the parser.
  xmlDoc* doc = local_file_missing(cat->url) ? nullptr : xmlParseCatalogFile(C(cat->url));
  if (doc == nullptr) {
    trace("Failed to parse catalog %s\n", C(cat->url));
    // kBrokenCatalog makes later lookups skip this entry, since resolve_file and resolve_list
    // follow kCatalog entries and resolve_file also kNextCatalog ones. Only xml_add turns it back
    // into a catalog.
    cat->type = kBrokenCatalog;
    return -1;
  }
  Owner<xmlDoc> doc_owner(doc, xmlFreeDoc);
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || !xmlStrEqual(root->name, X("catalog")) || root->ns == nullptr ||
      !xmlStrEqual(root->ns->href, XML_CATALOGS_NAMESPACE)) {
    report(root, XML_CATALOG_NOT_CATALOG, cat->url, "File %s is not an XML Catalog\n", C(cat->url));
    cat->type = kBrokenCatalog;
    return -1;
  }
  // The referencing entry's preference is used, else the global default; the root's prefer
  // attribute overrides both.
  int inherited = cat->prefer != XML_CATA_PREFER_NONE ? cat->prefer : g_prefer;
  int prefer = prefer_value(root, inherited);
  xmlCatalogEntry* list = nullptr;
  if (!parse_catalog_doc(doc, root, prefer, &list)) return -1;
  if (list == nullptr) return 0;  // an empty catalog: read again next time
  // Each loaded entry's parent is the catalog entry that loaded the file.
  for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) e->parent = cat;
  if (!cache_list(cat->url, list)) {
    report_memory();
    free_entry_list(list);
    return -1;
  }
  cat->children = list;
  return 0;
}

// ---- Resolution ----------------------------------------------------------------

struct Query {
  const xmlChar* pub;
  const xmlChar* sys;
  const xmlChar* uri;  // set for URI lookups
  // Shared by every frame of one lookup. Once set to -1 after a loop is reported, all pending
  // frames return null.
  int* visits;         // catalogs visited by the whole lookup
};

xmlChar* resolve_file(xmlCatalogEntry* list, const Query& q);

// Resolves q in the file of catalog entry cat, guarding against loops.
xmlChar* resolve_entry(xmlCatalogEntry* cat, const Query& q) {
  // Loads the file on demand. A failed load or an empty catalog gives null, so the caller moves on
  // to its next entry.
  if (cat->children == nullptr && fetch(cat) != 0) return nullptr;
  if (cat->children == nullptr) return nullptr;
  if (*q.visits < 0) return nullptr;  // a loop was already reported
  // depth counts the frames active inside this one entry, and visits counts catalogs across the
  // whole lookup. A catalog whose nextCatalog names itself stops when depth passes 50.
  if (cat->depth > kMaxDepth || ++*q.visits > kMaxVisits) {
    report(nullptr, XML_CATALOG_RECURSION, cat->url, "Detected recursion in catalog %s\n",
           C(cat->url));
    *q.visits = -1;
    return nullptr;
  }
  // depth goes up before the call and down after it, so it counts only the frames on the current
  // stack.
  cat->depth++;
  xmlChar* r = resolve_file(cat->children, q);
  cat->depth--;
  return r;
}

bool prefix_match(const xmlChar* s, const xmlChar* prefix) {
  return xmlStrncmp(s, prefix, xmlStrlen(prefix)) == 0;
}

// Tries the catalogs of the delegate entries of the given type whose
// prefix matches key, each URL once and at most kMaxDelegates of them.
xmlChar* try_delegates(xmlCatalogEntry* list, int type, const xmlChar* key, const Query& sub,
                       const char* what) {
  // Holds the URLs already tried, so a catalog named by several delegate entries is consulted
  // once.
  const xmlChar* tried[kMaxDelegates];
  int ntried = 0;
  for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
    // URI lookups also accept delegateSystem entries.
    bool ok = e->type == type || (type == kDelegateUri && e->type == kDelegateSystem);
    if (!ok || !prefix_match(key, e->name)) continue;
    // delegatePublic entries count only when their preference is public.
    if (type == kDelegatePublic && e->prefer != XML_CATA_PREFER_PUBLIC) continue;
    bool seen = false;
    for (int i = 0; i < ntried; i++)
      if (xmlStrEqual(tried[i], e->url)) seen = true;
    if (seen) continue;
    if (ntried >= kMaxDelegates) break;
    tried[ntried++] = e->url;
    trace("Trying %s delegate %s\n", what, C(e->url));
    xmlChar* r = resolve_entry(e, sub);
    // The first delegate to resolve wins. kStop from a delegate counts as no answer, and the next
    // delegate is tried.
    if (r != nullptr && r != kStop) return r;
  }
  // When every delegate fails, kStop ends the lookup, so no nextCatalog entries are consulted
  // after a delegation.
  return kStop;
}

// Rewrites key with the entry of the given type whose prefix is the
// longest match (the first among equals); null when none matches.
xmlChar* rewrite(xmlCatalogEntry* list, int type, const xmlChar* key) {
  xmlCatalogEntry* best = nullptr;
  int best_len = 0;
  for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
    if (e->type != type || e->name == nullptr) continue;
    int l = xmlStrlen(e->name);
    if (l > best_len && xmlStrncmp(key, e->name, l) == 0) {
      best = e;
      best_len = l;
    }
  }
  if (best == nullptr) return nullptr;
  trace("Using rewriting rule %s\n", C(best->name));
  xmlChar* r = xmlStrdup(best->url);
  if (r != nullptr) r = xmlStrcat(r, key + best_len);
  if (r == nullptr) report_memory();
  return r != nullptr ? r : kStop;
}

// A fresh copy of the entry's URL, or kStop when memory runs out, so the lookup ends.
xmlChar* dup_url(const xmlCatalogEntry* e) {
  xmlChar* r = xmlStrdup(e->url);
  if (r == nullptr) {
    report_memory();
    return kStop;
  }
  return r;
}

// Resolution inside the entries of one catalog file.
xmlChar* resolve_file(xmlCatalogEntry* list, const Query& q) {
  if (q.uri != nullptr) {
    for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
      if (e->type == kUri && xmlStrEqual(q.uri, e->name)) {
        trace("Found URI match %s\n", C(e->name));
        return dup_url(e);
      }
    }
    xmlChar* r = rewrite(list, kRewriteUri, q.uri);
    if (r != nullptr) return r;
    for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
      // At the first matching delegate entry, try_delegates scans the whole list; its result,
      // kStop included, is final for this file.
      if ((e->type == kDelegateUri || e->type == kDelegateSystem) && prefix_match(q.uri, e->name))
        return try_delegates(list, kDelegateUri, q.uri, q, "URI");
    }
  } else {
    if (q.sys != nullptr) {
      for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
        if (e->type == kSystem && xmlStrEqual(q.sys, e->name)) {
          trace("Found system match %s, using %s\n", C(e->name), C(e->url));
          return dup_url(e);
        }
      }
      xmlChar* r = rewrite(list, kRewriteSystem, q.sys);
      if (r != nullptr) return r;
      for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
        if (e->type == kDelegateSystem && prefix_match(q.sys, e->name)) {
          // The sub-query carries only the system id, so delegated catalogs are not also searched
          // by public id.
          Query sub{nullptr, q.sys, nullptr, q.visits};
          return try_delegates(list, kDelegateSystem, q.sys, sub, "system");
        }
      }
    }
    if (q.pub != nullptr) {
      for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
        if (e->type == kPublic && xmlStrEqual(q.pub, e->name)) {
          trace("Found public match %s\n", C(e->name));
          return dup_url(e);
        }
      }
      for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
        if (e->type == kDelegatePublic && e->prefer == XML_CATA_PREFER_PUBLIC &&
            prefix_match(q.pub, e->name)) {
          Query sub{q.pub, nullptr, nullptr, q.visits};
          return try_delegates(list, kDelegatePublic, q.pub, sub, "public");
        }
      }
    }
  }
  // A non-null result, kStop included, ends the search.
  for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
    if (e->type != kNextCatalog && e->type != kCatalog) continue;
    xmlChar* r = resolve_entry(e, q);
    if (r != nullptr) return r;
  }
  return nullptr;
}

// Resolution over a top-level list; may return kStop.
xmlChar* resolve_list(xmlCatalogEntry* list, const Query& q) {
  for (xmlCatalogEntry* e = list; e != nullptr; e = e->next) {
    // Only kCatalog entries are followed at the top level, so broken catalogs are skipped.
    if (e->type != kCatalog) continue;
    xmlChar* r = resolve_entry(e, q);
    if (r != nullptr) return r;
  }
  return nullptr;
}

xmlChar* resolve_ids(xmlCatalogEntry* list, const xmlChar* pub, const xmlChar* sys) {
  int visits = 0;
  bool oom = false;
  xmlChar* norm = nullptr;
  if (pub != nullptr) {
    pub = normalise_public(pub, &norm, &oom);
    if (oom) return nullptr;
  }
  Owner<xmlChar> norm_owner(norm);
  Owner<xmlChar> unwrapped_pub;
  if (starts_with_urn(pub)) {
    unwrapped_pub.reset(unwrap_urn(pub));
    if (!unwrapped_pub) return nullptr;
    // A public URN that unwraps to nothing drops the public id.
    pub = unwrapped_pub.get()[0] != 0 ? unwrapped_pub.get() : nullptr;
    trace("Public URN unwrapped to %s\n", C(pub));
  }
  Owner<xmlChar> unwrapped_sys;
  if (starts_with_urn(sys)) {
    unwrapped_sys.reset(unwrap_urn(sys));
    if (!unwrapped_sys) return nullptr;
    const xmlChar* u = unwrapped_sys.get();
    trace("System URN unwrapped to %s\n", C(u));
    // A system URN equal to the public id is dropped. If the public id differs, the system URN's
    // unwrapped text is used as the system id. With no public id, the text becomes the public id.
    // For example, "urn:publicid:-:A:EN" becomes the public id "-//A//EN".
    if (pub != nullptr && xmlStrEqual(pub, u)) {
      sys = nullptr;
    } else if (pub != nullptr) {
      sys = u;
    } else {
      pub = u[0] != 0 ? u : nullptr;
      sys = nullptr;
    }
  }
  // Nothing is left to look up.
  if (pub == nullptr && sys == nullptr) return nullptr;
  Query q{pub, sys, nullptr, &visits};
  xmlChar* r = resolve_list(list, q);
  return r == kStop ? nullptr : r;
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------

xmlCatalogEntry* new_entry(int type, const xmlChar* name, const xmlChar* value, const xmlChar* url,
                           int prefer, xmlCatalogEntry* group) {
  // The memset zeroes next, parent, children, dealloc and depth.
  auto* e = static_cast<xmlCatalogEntry*>(xmlMalloc(sizeof(xmlCatalogEntry)));
  if (e == nullptr) {
    report_memory();
    return nullptr;
  }
  std::memset(e, 0, sizeof(*e));
  e->type = type;
  e->prefer = prefer;
  e->group = group;
  bool ok = true;
  // After a failed copy, the remaining strings are not copied, and free_entry releases the ones
  // that were.
  if (name != nullptr) ok = ok && (e->name = xmlStrdup(name)) != nullptr;
  if (value != nullptr) ok = ok && (e->value = xmlStrdup(value)) != nullptr;
  if (url != nullptr) ok = ok && (e->url = xmlStrdup(url)) != nullptr;
  if (!ok) {
    free_entry(e);
    report_memory();
    return nullptr;
  }
  return e;
}

void free_entry(xmlCatalogEntry* e) {
  if (e == nullptr) return;
  xmlFree(e->name);
  xmlFree(e->value);
  xmlFree(e->url);
  xmlFree(e);
}

void free_entries(xmlCatalogEntry* list, bool with_owned_children) {
  while (list != nullptr) {
    xmlCatalogEntry* next = list->next;
    // Children added by hand to a catalog without a file (or converted
    // from SGML) belong to their entry; their own entries only ever get
    // children from the cache.
    if (with_owned_children && list->dealloc == kOwnsChildren) free_entries(list->children, false);
    free_entry(list);
    list = next;
  }
}

void free_entry_list(xmlCatalogEntry* list) {
  // Only the head of a cached list carries dealloc 1, so a whole cached list is left intact.
  if (list != nullptr && list->dealloc == 1) return;  // the file cache's
  free_entries(list, true);
}

void free_entry_payload(void* payload, const xmlChar* /*name*/) {
  free_entry(static_cast<xmlCatalogEntry*>(payload));
}

// Leading and trailing blanks go and inner runs become one space, so "  -//A//  EN " gives "-//A//
// EN".
const xmlChar* normalise_public(const xmlChar* pub, xmlChar** copy, bool* oom) {
  *copy = nullptr;
  *oom = false;
  if (pub == nullptr) return nullptr;
  // The fast path applies when there is no leading blank, no blank other than a single inner
  // space, and no trailing space. pub is returned as is and *copy stays null.
  bool normal = !is_blank(pub[0]);
  for (const xmlChar* p = pub; *p != 0 && normal; ++p) {
    if (is_blank(*p) && (*p != 0x20 || p[1] == 0x20 || p[1] == 0)) normal = false;
  }
  if (normal) return pub;
  // The copy serves as the output buffer, since the result is never longer than the input.
  xmlChar* out = xmlStrdup(pub);
  if (out == nullptr) {
    *oom = true;
    report_memory();
    return nullptr;
  }
  xmlChar* w = out;
  bool pending = false;
  for (const xmlChar* p = pub; *p != 0; ++p) {
    if (is_blank(*p)) {
      if (w != out) pending = true;
      continue;
    }
    if (pending) *w++ = ' ';
    pending = false;
    *w++ = *p;
  }
  *w = 0;
  // All blanks: the result is null, and oom stays false.
  if (out[0] == 0) {
    xmlFree(out);
    return nullptr;
  }
  *copy = out;
  return out;
}

void free_file_cache() {
  if (g_file_cache == nullptr) return;
  xmlHashFree(g_file_cache, free_cached_list);
  g_file_cache = nullptr;
}

xmlChar* xml_resolve(xmlCatalogEntry* list, const xmlChar* pub, const xmlChar* sys) {
  if (g_debug) trace("Resolve: pubID %s sysID %s\n", C(pub), C(sys));
  return resolve_ids(list, pub, sys);
}

xmlChar* xml_resolve_uri(xmlCatalogEntry* list, const xmlChar* uri) {
  if (uri == nullptr) return nullptr;
  trace("Resolve URI %s\n", C(uri));
  // URN URIs are resolved as public identifiers, not through uri entries.
  if (starts_with_urn(uri)) {
    Owner<xmlChar> pub(unwrap_urn(uri));
    if (!pub || pub.get()[0] == 0) return nullptr;
    return resolve_ids(list, pub.get(), nullptr);
  }
  int visits = 0;
  Query q{nullptr, nullptr, uri, &visits};
  xmlChar* r = resolve_list(list, q);
  return r == kStop ? nullptr : r;
}

int xml_add(xmlCatalogEntry* top, const xmlChar* type, const xmlChar* orig,
            const xmlChar* replace) {
  // Only catalog or broken-catalog entries accept additions. The file is loaded first, so
  // additions go into the list shared through the file cache.
  if (top == nullptr || (top->type != kCatalog && top->type != kBrokenCatalog)) return -1;
  if (top->type == kCatalog && top->children == nullptr) fetch(top);
  int typ;
  if (xmlStrEqual(type, X("catalog"))) {
    typ = kCatalog;
  } else {
    const TypeInfo* t = type_by_element(type);
    if (t == nullptr) {
      trace("Failed to add unknown element %s to catalog\n", C(type));
      return -1;
    }
    typ = t->type;
  }
  // Catalog references take their URL from the replacement, or from orig
  // when only one value is given.
  const xmlChar* name = orig;
  const xmlChar* value = replace;
  if ((typ == kCatalog || typ == kNextCatalog) && replace == nullptr) {
    name = nullptr;
    value = orig;
  }
  bool oom = false;
  xmlChar* norm = nullptr;
  if (typ == kPublic || typ == kDelegatePublic) {
    name = normalise_public(name, &norm, &oom);
    if (oom) return -1;
  }
  Owner<xmlChar> norm_owner(norm);
  xmlCatalogEntry* last = nullptr;
  // An entry of the same type and name is updated in place. A null name never matches, so catalog
  // references given one value are always appended.
  for (xmlCatalogEntry* e = top->children; e != nullptr; e = e->next) {
    if (e->type == typ && name != nullptr && xmlStrEqual(e->name, name)) {
      trace("Updating element %s to catalog\n", C(type));
      // Both copies are made before the old strings are freed, so a failure leaves the entry
      // unchanged.
      xmlChar* v = value != nullptr ? xmlStrdup(value) : nullptr;
      xmlChar* u = value != nullptr ? xmlStrdup(value) : nullptr;
      if (value != nullptr && (v == nullptr || u == nullptr)) {
        xmlFree(v);
        xmlFree(u);
        report_memory();
        return -1;
      }
      xmlFree(e->value);
      xmlFree(e->url);
      e->value = v;
      e->url = u;
      return 0;
    }
    last = e;
  }
  trace("Adding element %s to catalog\n", C(type));
  // New entries take the catalog entry's preference, else the global default.
  int prefer = top->prefer != XML_CATA_PREFER_NONE ? top->prefer : g_prefer;
  xmlCatalogEntry* e = new_entry(typ, name, value, value, prefer, nullptr);
  if (e == nullptr) return -1;
  e->parent = top;
  if (last != nullptr) {
    last->next = e;
    return 0;
  }
  // First entry of the catalog: a file that failed to load becomes usable,
  // and the cache answers for its URL from now on.
  top->type = kCatalog;
  top->children = e;
  // Without a URL, the catalog entry owns the list, and free_entries releases it. With a URL, the
  // list goes into the file cache.
  if (top->url == nullptr) {
    top->dealloc = kOwnsChildren;
  } else if (!cache_list(top->url, e)) {
    top->children = nullptr;
    free_entry(e);
    report_memory();
    return -1;
  }
  return 0;
}

// Every entry whose name or raw value matches is marked kRemoved, not unlinked. Lookups skip such
// entries by type, and the dump skips them. The result is 0 even when nothing matched.
int xml_remove(xmlCatalogEntry* top, const xmlChar* value) {
  if (top == nullptr || value == nullptr) return -1;
  if (top->type != kCatalog && top->type != kBrokenCatalog) return -1;
  if (top->type == kCatalog && top->children == nullptr) fetch(top);
  for (xmlCatalogEntry* e = top->children; e != nullptr; e = e->next) {
    if (xmlStrEqual(e->name, value) || xmlStrEqual(e->value, value)) {
      trace("Removing element %s from catalog\n", C(e->name != nullptr ? e->name : e->value));
      e->type = kRemoved;
    }
  }
  return 0;
}

namespace {

// One element of the dump; false when memory ran out.
bool dump_entry(xmlDoc* doc, xmlNs* ns, xmlNode* parent, const xmlCatalogEntry* e, xmlNode** made) {
  *made = nullptr;
  if (e->type == kGroup) {
    xmlNode* g = xmlNewDocNode(doc, ns, X("group"), nullptr);
    if (g == nullptr || xmlAddChild(parent, g) == nullptr) {
      xmlFreeNode(g);
      return false;
    }
    if (e->name != nullptr && xmlSetProp(g, X("id"), e->name) == nullptr) return false;
    if (e->value != nullptr) {
      // The "xml" prefix is looked up for xml:base; a failed lookup counts as a memory failure.
      xmlNs* xml = xmlSearchNs(doc, g, X("xml"));
      if (xml == nullptr || xmlSetNsProp(g, xml, X("base"), e->value) == nullptr) return false;
    }
    if (e->prefer == XML_CATA_PREFER_PUBLIC || e->prefer == XML_CATA_PREFER_SYSTEM) {
      const char* p = e->prefer == XML_CATA_PREFER_PUBLIC ? "public" : "system";
      if (xmlSetProp(g, X("prefer"), X(p)) == nullptr) return false;
    }
    *made = g;
    return true;
  }
  const TypeInfo* t = type_by_value(e->type);
  if (t == nullptr) return true;  // removed entries and catalog references
  xmlNode* n = xmlNewDocNode(doc, ns, X(t->element), nullptr);
  if (n == nullptr || xmlAddChild(parent, n) == nullptr) {
    xmlFreeNode(n);
    return false;
  }
  if (t->name_attr != nullptr && xmlSetProp(n, X(t->name_attr), e->name) == nullptr) return false;
  return xmlSetProp(n, X(t->value_attr), e->value) != nullptr;
}

}  // namespace

// Loads each catalog of the top list as needed and writes the entries of all of them under one
// catalog element, with the OASIS doctype.
void xml_dump(xmlCatalogEntry* top, FILE* out) {
  if (out == nullptr) return;
  Owner<xmlDoc> doc(xmlNewDoc(X("1.0")), xmlFreeDoc);
  if (!doc) return report_memory();
  if (xmlCreateIntSubset(doc.get(), X("catalog"),
                         X("-//OASIS//DTD Entity Resolution XML Catalog V1.0//EN"),
                         X("http://www.oasis-open.org/committees/entity/release/1.0/"
                           "catalog.dtd")) == nullptr)
    return report_memory();
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("catalog"), nullptr);
  if (root == nullptr) return report_memory();
  xmlDocSetRootElement(doc.get(), root);
  xmlNs* ns = xmlNewNs(root, XML_CATALOGS_NAMESPACE, nullptr);
  if (ns == nullptr) return report_memory();
  xmlSetNs(root, ns);
  for (xmlCatalogEntry* cat = top; cat != nullptr; cat = cat->next) {
    if (cat->type == kCatalog && cat->children == nullptr) fetch(cat);
    if (cat->type != kCatalog) continue;
    const xmlCatalogEntry* group = nullptr;
    xmlNode* group_node = nullptr;
    for (const xmlCatalogEntry* e = cat->children; e != nullptr; e = e->next) {
      // A member goes under the group node most recently dumped, since members follow their group
      // in the list; any other entry goes under the root.
      xmlNode* parent = (e->group != nullptr && e->group == group) ? group_node : root;
      xmlNode* made = nullptr;
      if (!dump_entry(doc.get(), ns, parent, e, &made)) return report_memory();
      if (e->type == kGroup) {
        group = e;
        group_node = made;
      }
    }
  }
  xmlOutputBuffer* buf = xmlOutputBufferCreateFile(out, nullptr);
  if (buf == nullptr) return report_memory();
  // Written with indentation (format flag 1).
  xmlSaveFormatFileTo(buf, doc.get(), nullptr, 1);
}

}  // namespace qx::catalog
