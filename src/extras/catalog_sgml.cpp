// SGML Open catalogs: the tokenizer and parser of catalog text, lookups in
// the identifier table, adding, dumping, and conversion to XML entries.
#include <cstdio>
#include <cstring>

#include "extras/catalog_internal.h"
#include "io/xmlio.h"
#include "quarnix/error.h"
#include "quarnix/text.h"
#include "quarnix/uri.h"
#include "runtime/owner.h"

namespace qx::catalog {
namespace {

// Longest keyword or name, in bytes.
constexpr int kMaxName = 100;
// CATALOG lines nest at most this deep.
constexpr int kMaxNesting = 50;

// Casts a C string literal to the xmlChar pointer type that the library string calls take.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool is_blank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// ASCII letters, digits, '.', '-', '_' and ':' are accepted, and so is any byte from 0xC0 up.
bool is_name_char(xmlChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':' || c >= 0xC0;
}

struct Keyword {
  const char* name;
  int type;
};

// Maps each keyword spelling to its entry type. xmlStrEqual compares exactly, so only upper-case
// keywords are recognised. "ENTITY %" has no row here; parse_text and keyword_of handle it
// themselves.
constexpr Keyword kKeywords[] = {
    {"SYSTEM", kSgmlSystem},     {"PUBLIC", kSgmlPublic},     {"DELEGATE", kSgmlDelegate},
    {"ENTITY", kSgmlEntity},     {"DOCTYPE", kSgmlDoctype},   {"LINKTYPE", kSgmlLinktype},
    {"NOTATION", kSgmlNotation}, {"SGMLDECL", kSgmlSgmldecl}, {"DOCUMENT", kSgmlDocument},
    {"CATALOG", kSgmlCatalog},   {"BASE", kSgmlBase},
};

// Linear search. The result 0 means an unknown keyword: parse_text skips it and sgml_add rejects
// it.
int keyword_type(const xmlChar* name) {
  for (const Keyword& k : kKeywords)
    if (xmlStrEqual(name, X(k.name))) return k.type;
  return 0;
}

// Reverse of keyword_type, used by the dump. kSgmlPEntity is handled first because it comes from
// "ENTITY %" rather than from a table row. Types with no keyword give null, and dump_one skips
// them.
const char* keyword_of(int type) {
  if (type == kSgmlPEntity) return "ENTITY %";
  for (const Keyword& k : kKeywords)
    if (k.type == type) return k.name;
  return nullptr;
}

// Skips blanks and "--" comments. False on an unterminated comment.
bool skip_space(const xmlChar*& p) {
  // Each pass skips blanks and then at most one "--...--" comment. For example, "  -- note --
  // PUBLIC" leaves p at 'P'. The function returns true as soon as the next two bytes are not "--".
  for (;;) {
    while (is_blank(*p)) ++p;
    if (p[0] != '-' || p[1] != '-') return true;
    p += 2;
    while (*p != 0 && !(p[0] == '-' && p[1] == '-')) ++p;
    // The text ended inside a comment.
    if (*p == 0) return false;
    p += 2;
  }
}

// A name (keyword, entity name); null when none or too long.
xmlChar* parse_name(const xmlChar*& p) {
  const xmlChar* start = p;
  while (is_name_char(*p)) ++p;
  // Empty names fail, and so do names over kMaxName bytes; a 101-byte name is rejected, not cut
  // short.
  if (p == start || p - start > kMaxName) return nullptr;
  return xmlStrndup(start, static_cast<int>(p - start));
}

// Literals may hold public identifier characters plus '?'.
bool literal_char(xmlChar c) { return xmlIsPubidChar(c) || c == '?'; }

// A quoted or bare literal; null on a syntax error (*oom on no memory).
xmlChar* parse_literal(const xmlChar*& p, bool* oom) {
  const xmlChar* start;
  const xmlChar* end;
  // Quoted form: the literal runs to the matching quote, so the other quote character may appear
  // inside it.
  if (*p == '"' || *p == '\'') {
    xmlChar q = *p++;
    start = p;
    while (*p != 0 && *p != q) {
      // A disallowed character is a syntax error, so oom stays false.
      if (!literal_char(*p)) return nullptr;
      ++p;
    }
    if (*p != q) return nullptr;
    // end marks the closing quote, and p moves past it.
    end = p++;
  } else {
    // Bare form: the literal runs to the next blank or the end of text. An empty bare literal is
    // rejected.
    start = p;
    while (*p != 0 && !is_blank(*p)) {
      if (!literal_char(*p)) return nullptr;
      ++p;
    }
    end = p;
    if (end == start) return nullptr;
  }
  xmlChar* r = xmlStrndup(start, static_cast<int>(end - start));
  // oom is set only when the copy fails, so callers can tell a memory failure from a syntax error,
  // since both return null.
  if (r == nullptr) *oom = true;
  return r;
}

// Stores an entry under key; a key already present keeps its entry.
bool store(xmlCatalog* catal, int type, const xmlChar* key, const xmlChar* value,
           const xmlChar* url) {
  // SGML entries carry no preference and no group.
  xmlCatalogEntry* e = new_entry(type, key, value, url, XML_CATA_PREFER_NONE, nullptr);
  if (e == nullptr) return false;
  // Adding fails both for a duplicate key and on memory failure, and the lookup tells the two
  // apart. For a duplicate, the first declaration stays, the new entry is freed, and the call
  // still succeeds.
  if (xmlHashAddEntry(catal->sgmlEntries, key, e) != 0) {
    bool present = xmlHashLookup(catal->sgmlEntries, key) != nullptr;
    free_entry(e);
    if (!present) {
      report_memory();
      return false;
    }
  }
  return true;
}

// Forward declaration: load_nested and parse_text call each other.
int parse_text(xmlCatalog* catal, const xmlChar* text, const char* path, bool super, int nesting);

// Reads the catalog named by a CATALOG line into catal.
void load_nested(xmlCatalog* catal, const xmlChar* url, int nesting) {
  // nesting counts the CATALOG lines followed from the top file. At kMaxNesting the file is
  // reported and skipped, and the caller goes on parsing its own text.
  if (nesting >= kMaxNesting) {
    report(nullptr, XML_CATALOG_RECURSION, url, "Detected recursion in catalog %s\n",
           reinterpret_cast<const char*>(url));
    return;
  }
  // An unreadable file is skipped silently. The nested parse result is ignored, so a syntax error
  // in a nested file does not fail the outer parse.
  Owner<xmlChar> content(read_file(reinterpret_cast<const char*>(url)));
  // The nested file is parsed with its own URL as base, into the same table, so keys declared
  // earlier keep their entries.
  if (content)
    parse_text(catal, content.get(), reinterpret_cast<const char*>(url), false, nesting + 1);
}

int parse_text(xmlCatalog* catal, const xmlChar* text, const char* path, bool super, int nesting) {
  // base starts as the catalog's own path and is replaced by BASE lines; relative values are
  // resolved against it.
  Owner<xmlChar> base(xmlStrdup(X(path)));
  if (!base) {
    report_memory();
    return -1;
  }
  const xmlChar* p = text;
  bool oom = false;
  // Each pass reads one keyword and its operands. The function returns 0 at the end of text and -1
  // at the first error; entries stored before an error stay in the table.
  for (;;) {
    if (!skip_space(p)) return -1;
    if (*p == 0) return 0;
    // A literal where a keyword is expected is dropped. This is how the quoted operands of an
    // unknown keyword get consumed.
    if (*p == '"' || *p == '\'') {  // an operand of an unknown keyword
      Owner<xmlChar> skipped(parse_literal(p, &oom));
      if (!skipped) return oom ? (report_memory(), -1) : -1;
      continue;
    }
    Owner<xmlChar> keyword(parse_name(p));
    if (!keyword) return -1;
    int type = keyword_type(keyword.get());
    // OVERRIDE takes a single name operand, which is read and ignored. OVERRIDE has no table row,
    // so type is 0 here.
    if (xmlStrEqual(keyword.get(), X("OVERRIDE"))) {
      if (!skip_space(p)) return -1;
      Owner<xmlChar> ignored(parse_name(p));
      if (!ignored) return -1;
      continue;
    }
    // Only the keyword itself is consumed; its operands are met by later passes.
    if (type == 0) continue;  // unrecognised keyword: skipped
    if (!skip_space(p)) return -1;
    Owner<xmlChar> name;
    // Both "ENTITY %name" and "ENTITY % name" make a parameter-entity entry.
    if (type == kSgmlEntity && *p == '%') {
      type = kSgmlPEntity;
      ++p;
      if (!skip_space(p)) return -1;
    }
    // ENTITY, DOCTYPE, LINKTYPE and NOTATION take a bare name as first operand; the other keywords
    // take a literal.
    switch (type) {
      case kSgmlEntity:
      case kSgmlPEntity:
      case kSgmlDoctype:
      case kSgmlLinktype:
      case kSgmlNotation:
        name.reset(parse_name(p));
        break;
      default:
        name.reset(parse_literal(p, &oom));
        break;
    }
    if (!name) {
      if (oom) report_memory();
      return -1;
    }
    Owner<xmlChar> value;
    // These four keywords take one operand. Every other keyword needs a second literal, the
    // replacement.
    if (type != kSgmlBase && type != kSgmlCatalog && type != kSgmlDocument &&
        type != kSgmlSgmldecl) {
      if (!skip_space(p)) return -1;
      value.reset(parse_literal(p, &oom));
      if (!value) {
        if (oom) report_memory();
        return -1;
      }
    }
    switch (type) {
      case kSgmlBase:
        // BASE applies only to the lines after it; entries already stored keep the URL they were
        // built with.
        base = std::move(name);
        break;
      case kSgmlSystem:
      case kSgmlPublic:
      case kSgmlDelegate: {
        const xmlChar* key = name.get();
        xmlChar* norm = nullptr;
        // Public and delegate keys are blank-normalised. A key made only of blanks gives null, and
        // the line is dropped.
        if (type != kSgmlSystem) {
          key = normalise_public(name.get(), &norm, &oom);
          if (oom) return -1;
          if (key == nullptr) break;
        }
        Owner<xmlChar> norm_owner(norm);
        // The replacement is resolved against the current base. When that fails, the raw value is
        // used as the URL.
        Owner<xmlChar> url(xmlBuildURI(value.get(), base.get()));
        if (!url && value) {
          url.reset(xmlStrdup(value.get()));
          if (!url) {
            report_memory();
            return -1;
          }
        }
        // Only SYSTEM and PUBLIC lines reach the table; a DELEGATE line is checked and then
        // dropped.
        if (type != kSgmlDelegate && !store(catal, type, key, value.get(), url.get())) return -1;
        break;
      }
      case kSgmlCatalog: {
        Owner<xmlChar> url(xmlBuildURI(name.get(), base.get()));
        if (!url) break;
        // In a super catalog, the reference is stored as a kSgmlCatalog entry keyed by its URL,
        // for conversion or dumping. Otherwise the file is read now and merged into this table.
        if (super) {
          if (!store(catal, kSgmlCatalog, url.get(), nullptr, url.get())) return -1;
        } else {
          load_nested(catal, url.get(), nesting);
        }
        break;
      }
      // ENTITY, DOCTYPE, LINKTYPE, NOTATION, DOCUMENT and SGMLDECL lines are only syntax-checked.
      default:  // parsed, not stored
        break;
    }
  }
}

// Hash-scan callback that prints one entry as an SGML catalog line. Lines come out in hash order,
// not declaration order.
void dump_one(void* payload, void* data, const xmlChar* /*name*/) {
  auto* e = static_cast<xmlCatalogEntry*>(payload);
  auto* out = static_cast<FILE*>(data);
  const char* kw = keyword_of(e->type);
  if (kw == nullptr) return;
  std::fprintf(out, "%s ", kw);
  const char* name = e->name != nullptr ? reinterpret_cast<const char*>(e->name) : "";
  // Name-typed entries are printed bare and the others quoted, matching how parse_text reads their
  // first operand.
  switch (e->type) {
    case kSgmlEntity:
    case kSgmlPEntity:
    case kSgmlDoctype:
    case kSgmlLinktype:
    case kSgmlNotation:
      std::fprintf(out, "%s", name);
      break;
    default:
      std::fprintf(out, "\"%s\"", name);
      break;
  }
  // This covers enum values 13 to 20, SYSTEM through DELEGATE, the entity kinds included. Each
  // gets a second operand: the raw value, else the URL. For example: PUBLIC "-//A//EN" "a.dtd".
  if (e->type >= kSgmlSystem && e->type <= kSgmlDelegate) {
    const xmlChar* v = e->value != nullptr ? e->value : e->url;
    std::fprintf(out, " \"%s\"", v != nullptr ? reinterpret_cast<const char*>(v) : "");
  }
  std::fputc('\n', out);
}

// State for convert_one: top is the catalog entry receiving children, tail is the last child,
// count is the number converted.
struct Convert {
  xmlCatalogEntry* top;
  xmlCatalogEntry* tail;
  int count;
};

// Each entry is relinked into the XML list or freed, so sgml_convert can free the table with no
// deallocator. ENTITY, DOCTYPE, LINKTYPE and NOTATION entries all become public entries.
void convert_one(void* payload, void* data, const xmlChar* /*name*/) {
  auto* e = static_cast<xmlCatalogEntry*>(payload);
  auto* c = static_cast<Convert*>(data);
  switch (e->type) {
    case kSgmlSystem:
      e->type = kSystem;
      break;
    case kSgmlPublic:
    case kSgmlEntity:
    case kSgmlPEntity:
    case kSgmlDoctype:
    case kSgmlLinktype:
    case kSgmlNotation:
      e->type = kPublic;
      break;
    case kSgmlDelegate:
      e->type = kDelegatePublic;
      break;
    case kSgmlCatalog:
      e->type = kCatalog;
      break;
    default:
      free_entry(e);
      return;
  }
  // The URL is filled from the value, and for catalog references from the name, so every converted
  // entry has a URL to resolve with.
  if (e->url == nullptr && e->value != nullptr) e->url = xmlStrdup(e->value);
  if (e->url == nullptr && e->name != nullptr && e->type == kCatalog) e->url = xmlStrdup(e->name);
  // Converted entries own no children. They are freed through the top entry, whose dealloc is
  // kOwnsChildren.
  e->parent = c->top;
  e->dealloc = 0;
  if (c->tail == nullptr) {
    c->top->children = e;
  } else {
    c->tail->next = e;
  }
  c->tail = e;
  c->count++;
}

}  // namespace

// Parsing starts at nesting 0. A null path gives an empty base.
int parse_sgml(xmlCatalog* catal, const xmlChar* text, const char* path, bool super) {
  if (catal == nullptr || text == nullptr || catal->sgmlEntries == nullptr) return -1;
  return parse_text(catal, text, path != nullptr ? path : "", super, 0);
}

// The public identifier is tried first, then the system identifier. An entry counts only when its
// type matches the kind of lookup. The result is a fresh copy for the caller to free; null means
// no match or no memory.
xmlChar* sgml_resolve(xmlCatalog* catal, const xmlChar* pub, const xmlChar* sys) {
  if (catal->sgmlEntries == nullptr) return nullptr;
  if (pub != nullptr) {
    bool oom = false;
    xmlChar* norm = nullptr;
    // Normalising as the parser did makes "-//A//  EN" find the key "-//A// EN".
    const xmlChar* key = normalise_public(pub, &norm, &oom);
    Owner<xmlChar> norm_owner(norm);
    if (oom) return nullptr;
    auto* e = key != nullptr ? static_cast<xmlCatalogEntry*>(xmlHashLookup(catal->sgmlEntries, key))
                             : nullptr;
    if (e != nullptr && e->type == kSgmlPublic && e->url != nullptr) {
      xmlChar* r = xmlStrdup(e->url);
      if (r == nullptr) report_memory();
      return r;
    }
  }
  if (sys != nullptr) {
    auto* e = static_cast<xmlCatalogEntry*>(xmlHashLookup(catal->sgmlEntries, sys));
    if (e != nullptr && e->type == kSgmlSystem && e->url != nullptr) {
      xmlChar* r = xmlStrdup(e->url);
      if (r == nullptr) report_memory();
      return r;
    }
  }
  return nullptr;
}

// type is a keyword such as "PUBLIC". replace becomes both value and URL, unresolved. An existing
// key returns 0 with its entry unchanged.
int sgml_add(xmlCatalog* catal, const xmlChar* type, const xmlChar* orig, const xmlChar* replace) {
  int t = keyword_type(type);
  if (t == 0 || orig == nullptr || catal->sgmlEntries == nullptr) return -1;
  return store(catal, t, orig, replace, replace) ? 0 : -1;
}

void sgml_dump(xmlCatalog* catal, FILE* out) {
  if (catal->sgmlEntries == nullptr || out == nullptr) return;
  xmlHashScan(catal->sgmlEntries, dump_one, out);
}

// Converts in place. Every table entry is moved under the top catalog entry, the table is freed,
// and kind becomes XML. The result is the count moved, -1 only when the top entry can't be made. A
// second call finds no table and returns 0.
int sgml_convert(xmlCatalog* catal) {
  trace("Converting SGML catalog to XML\n");
  if (catal->xmlEntries == nullptr) {
    // kOwnsChildren lets free_entries release the moved entries along with the catalog.
    catal->xmlEntries = new_entry(kCatalog, nullptr, nullptr, nullptr, catal->prefer, nullptr);
    if (catal->xmlEntries == nullptr) return -1;
    catal->xmlEntries->dealloc = kOwnsChildren;
  }
  Convert c{catal->xmlEntries, nullptr, 0};
  // Finds the end of any existing children, so converted entries go after them.
  for (xmlCatalogEntry* e = c.top->children; e != nullptr; e = e->next) c.tail = e;
  if (catal->sgmlEntries != nullptr) {
    xmlHashScan(catal->sgmlEntries, convert_one, &c);
    xmlHashFree(catal->sgmlEntries, nullptr);
    catal->sgmlEntries = nullptr;
  }
  catal->kind = kXmlKind;
  return c.count;
}

}  // namespace qx::catalog
