// Finding encoding handlers: the table of built-in names, user aliases,
// registered and custom handlers, the iconv fall-back, detection from the
// first bytes, and closing handlers. The alias and handler registries are
// process-wide and unlocked: they are set up before threads start.
#include "io/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "quarnix/encoding.h"
#include "quarnix/error.h"

namespace qx {
namespace {

// ---- Names ----

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ASCII case-insensitive three-way comparison.
constexpr int compare_upper(std::string_view a, std::string_view b) {
  // Compares byte by byte after ASCII upper-casing only, so bytes outside a to z, including
  // non-ASCII ones, must match exactly; the casts to unsigned char make bytes above 0x7F sort
  // after ASCII.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(ascii_upper(a[i]));
    auto cb = static_cast<unsigned char>(ascii_upper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter one sorts first: "UTF-16" comes before
  // "UTF-16BE". At the first differing byte of "UTF-8" and "UTF8", '-' (0x2D) is below '8' (0x38),
  // so "UTF-8" sorts first, as in the table.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

struct NameEntry {
  std::string_view name;
  // The value find_name returns, which callers pass to enc_static_handler; several spellings can
  // share one number.
  int number;
};

// Built-in names, sorted for binary search with compare_upper.
constexpr std::array<NameEntry, 37> kNames = {{
    {"ASCII", 22},
    {"EUC-JP", 21},
    {"HTML", 24},
    {"ISO LATIN 1", 10},
    {"ISO LATIN 2", 11},
    {"ISO-10646-UCS-2", 9},
    {"ISO-10646-UCS-4", 4},
    {"ISO-2022-JP", 19},
    {"ISO-8859-1", 10},
    {"ISO-8859-10", 25},
    {"ISO-8859-11", 26},
    {"ISO-8859-13", 27},
    {"ISO-8859-14", 28},
    {"ISO-8859-15", 29},
    {"ISO-8859-16", 30},
    {"ISO-8859-2", 11},
    {"ISO-8859-3", 12},
    {"ISO-8859-4", 13},
    {"ISO-8859-5", 14},
    {"ISO-8859-6", 15},
    {"ISO-8859-7", 16},
    {"ISO-8859-8", 17},
    {"ISO-8859-9", 18},
    {"ISO-LATIN-1", 10},
    {"ISO-LATIN-2", 11},
    {"SHIFT_JIS", 20},
    {"UCS-2", 9},
    {"UCS-4", 4},
    {"UCS2", 9},
    {"UCS4", 4},
    {"US-ASCII", 22},
    {"UTF-16", 23},
    {"UTF-16BE", 3},
    {"UTF-16LE", 2},
    {"UTF-8", 1},
    {"UTF16", 23},
    {"UTF8", 1},
}};

// Evaluated at compile time: a name placed out of order, or a duplicate (compare result 0), stops
// the build, since find_name's binary search depends on strict ordering.
static_assert(
    [] {
      for (size_t i = 1; i < kNames.size(); ++i) {
        if (compare_upper(kNames[i - 1].name, kNames[i].name) >= 0) return false;
      }
      return true;
    }(),
    "encoding names must stay sorted");

// Number of a built-in name, or -1.
int find_name(const char* name) {
  // Binary search over the half-open range [lo, hi); the lookup ignores ASCII case, so "utf-8" and
  // "UTF-8" find the same entry.
  std::string_view key(name);
  size_t lo = 0, hi = kNames.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int cmp = compare_upper(key, kNames[mid].name);
    if (cmp == 0) return kNames[mid].number;
    if (cmp < 0) {
      // The key sorts before mid, so mid is excluded by making it the new exclusive upper bound.
      hi = mid;
    } else {
      // The key sorts after mid, so the search continues above it.
      lo = mid + 1;
    }
  }
  // No table entry matched; callers treat -1 as not built in.
  return -1;
}

bool equal_upper(const char* a, const char* b) {
  return compare_upper(std::string_view(a), std::string_view(b)) == 0;
}

// Upper-cases at most max bytes of src into dst (max + 1 bytes).
void copy_upper(char* dst, const char* src, size_t max) {
  size_t i = 0;
  // Stops at the terminator or after max bytes, whichever comes first, so dst always gets a
  // terminator. A longer name is cut short, and two names that share their first max bytes then
  // give the same result.
  for (; i < max && src[i] != 0; ++i) dst[i] = ascii_upper(src[i]);
  dst[i] = 0;
}

// ---- Aliases ----

constexpr size_t kMaxAliasLength = 99;

struct Alias {
  // Both strings are freed on replacement, deletion and cleanup.
  char* name;   // owned
  char* alias;  // owned, upper case
};

// A plain array rather than a qx::Vec: a global with a destructor would
// free through the hooks at process exit.
Alias* g_aliases = nullptr;
// Entries in use; g_alias_capacity is the number allocated.
size_t g_alias_count = 0;
size_t g_alias_capacity = 0;

constexpr size_t kAliasInitial = 20;
constexpr size_t kAliasMax = 1000000000;

// Appends one alias and grows the array by about half when it is full. Capacity runs 0, 20, 30,
// 45, 68 and so on, since 45 + (45 + 1) / 2 = 68. Returns false once kAliasMax is reached or the
// allocation fails.
bool push_alias(Alias a) {
  if (g_alias_count == g_alias_capacity) {
    if (g_alias_capacity >= kAliasMax) return false;
    size_t cap =
        g_alias_capacity == 0 ? kAliasInitial : g_alias_capacity + (g_alias_capacity + 1) / 2;
    cap = std::min(cap, kAliasMax);
    void* mem = g_aliases == nullptr ? xmlMalloc(cap * sizeof(Alias))
                                     : xmlRealloc(g_aliases, cap * sizeof(Alias));
    // On a failed realloc the old array and count stay untouched, so existing aliases survive.
    if (mem == nullptr) return false;
    g_aliases = static_cast<Alias*>(mem);
    g_alias_capacity = cap;
  }
  g_aliases[g_alias_count++] = a;
  return true;
}

// ---- Registered handlers ----

constexpr int kMaxRegistered = 50;

// Allocated lazily on the first registration; entries are owned and freed by
// xmlCleanupCharEncodingHandlers.
xmlCharEncodingHandler** g_registered = nullptr;  // kMaxRegistered slots
int g_registered_count = 0;

// Frees a handler the library owns outright (registered or closed).
void free_handler(xmlCharEncodingHandler* handler) {
  // Entries of the built-in static table are never freed. Any other handler is freed whatever its
  // flags say, so callers that must keep a handler check XML_HANDLER_STATIC first.
  if (handler == nullptr || enc_is_static_entry(handler)) return;
  if (handler->name != nullptr) xmlFree(handler->name);
  if (handler->ctxtDtor != nullptr) {
    handler->ctxtDtor(handler->inputCtxt);
    handler->ctxtDtor(handler->outputCtxt);
  }
  xmlFree(handler);
}

// Appends to the registry; frees the handler and returns false when full.
bool register_handler(xmlCharEncodingHandler* handler) {
  // If this allocation fails the check below treats the registry as full.
  if (g_registered == nullptr) {
    g_registered = static_cast<xmlCharEncodingHandler**>(
        xmlMalloc(kMaxRegistered * sizeof(xmlCharEncodingHandler*)));
  }
  if (g_registered == nullptr || g_registered_count >= kMaxRegistered) {
    // Ownership has already passed to the registry, so a handler that cannot be stored is freed
    // here rather than leaked.
    free_handler(handler);
    return false;
  }
  g_registered[g_registered_count++] = handler;
  return true;
}

// Flags naming neither direction always pass.
bool has_directions(const xmlCharEncodingHandler* handler, int flags) {
  if ((flags & XML_ENC_INPUT) && handler->input.func == nullptr) return false;
  if ((flags & XML_ENC_OUTPUT) && handler->output.func == nullptr) return false;
  return true;
}

// Steps after the built-in table: registered handlers, then iconv.
int find_external(const char* name, int flags, xmlCharEncodingHandler** out) {
  // Registered handlers are tried in registration order, so the earliest one with a matching name
  // and the requested directions wins.
  for (int i = 0; i < g_registered_count; ++i) {
    xmlCharEncodingHandler* h = g_registered[i];
    if (h->name != nullptr && equal_upper(h->name, name) && has_directions(h, flags)) {
      *out = h;
      return 0;
    }
  }
  // iconv reads "//" as the start of conversion options, and an empty
  // name as the locale's encoding: neither names an encoding.
  if (name[0] == 0 || std::strstr(name, "//") != nullptr) return XML_ERR_UNSUPPORTED_ENCODING;
  // iconv is the last resort, after the built-in table and the registry.
  return enc_iconv_open(name, flags, out);
}

}  // namespace
}  // namespace qx

using namespace qx;

extern "C" {

// ---- Aliases ----

int xmlAddEncodingAlias(const char* name, const char* alias) {
  if (name == nullptr || alias == nullptr) return -1;
  // Aliases are stored upper-cased and cut to kMaxAliasLength bytes, so lookups are
  // case-insensitive.
  char upper[kMaxAliasLength + 1];
  copy_upper(upper, alias, kMaxAliasLength);
  // Copied before the search so that the replace path and the append path can both use it.
  char* name_copy = xmlMemStrdup(name);
  if (name_copy == nullptr) return -1;
  for (size_t i = 0; i < g_alias_count; ++i) {
    if (std::strcmp(g_aliases[i].alias, upper) == 0) {
      // An existing alias keeps its entry and gets the new target name; the old one is freed.
      xmlFree(g_aliases[i].name);
      g_aliases[i].name = name_copy;
      return 0;
    }
  }
  char* alias_copy = xmlMemStrdup(upper);
  // On any failure both copies are released, leaving the table unchanged.
  if (alias_copy == nullptr || !push_alias(Alias{name_copy, alias_copy})) {
    xmlFree(name_copy);
    if (alias_copy != nullptr) xmlFree(alias_copy);
    return -1;
  }
  return 0;
}

const char* xmlGetEncodingAlias(const char* alias) {
  if (alias == nullptr) return nullptr;
  char upper[kMaxAliasLength + 1];
  // Upper-cased the same way as in xmlAddEncodingAlias so that the strcmp matches. The returned
  // pointer stays owned by the table and is freed when the alias is replaced or removed.
  copy_upper(upper, alias, kMaxAliasLength);
  for (size_t i = 0; i < g_alias_count; ++i) {
    if (std::strcmp(g_aliases[i].alias, upper) == 0) return g_aliases[i].name;
  }
  return nullptr;
}

int xmlDelEncodingAlias(const char* alias) {
  if (alias == nullptr) return -1;
  for (size_t i = 0; i < g_alias_count; ++i) {
    if (std::strcmp(g_aliases[i].alias, alias) == 0) {
      xmlFree(g_aliases[i].name);
      xmlFree(g_aliases[i].alias);
      // Shifts the tail down one slot to keep the array contiguous; the capacity is kept.
      std::memmove(g_aliases + i, g_aliases + i + 1, (g_alias_count - i - 1) * sizeof(Alias));
      --g_alias_count;
      return 0;
    }
  }
  return -1;
}

void xmlCleanupEncodingAliases(void) {
  for (size_t i = 0; i < g_alias_count; ++i) {
    xmlFree(g_aliases[i].name);
    xmlFree(g_aliases[i].alias);
  }
  // Resets all three globals so that a later xmlAddEncodingAlias starts again from an empty array.
  if (g_aliases != nullptr) xmlFree(g_aliases);
  g_aliases = nullptr;
  g_alias_count = g_alias_capacity = 0;
}

// ---- Names and numbers ----

xmlCharEncoding xmlParseCharEncoding(const char* name) {
  if (name == nullptr) return XML_CHAR_ENCODING_NONE;
  // An unknown name gives -1, which is returned cast to xmlCharEncoding. Aliases are not consulted
  // here.
  int number = find_name(name);
  // The generic UTF-16 entry is reported as the little-endian value.
  if (number == XML_CHAR_ENCODING_UTF16) number = XML_CHAR_ENCODING_UTF16LE;
  return static_cast<xmlCharEncoding>(number);
}

const char* xmlGetCharEncodingName(xmlCharEncoding enc) {
  switch (enc) {
    // Both byte orders report one generic name, so the name does not reproduce the byte order.
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
      return "UTF-16";
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
      return "UCS-4";
    default:
      break;
  }
  // Values outside 1 to 30 are rejected before enc_static_handler is indexed.
  if (enc < 1 || enc > 30) return nullptr;
  return enc_static_handler(enc)->name;
}

xmlCharEncoding xmlDetectCharEncoding(const unsigned char* in, int len) {
  // Fewer than two bytes cannot match any pattern.
  if (in == nullptr || len < 2) return XML_CHAR_ENCODING_NONE;
  if (len >= 4) {
    auto is = [in](unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
      return in[0] == a && in[1] == b && in[2] == c && in[3] == d;
    };
    if (is(0x4C, 0x6F, 0xA7, 0x94)) return XML_CHAR_ENCODING_EBCDIC;
    if (is(0x3C, 0x3F, 0x78, 0x6D)) return XML_CHAR_ENCODING_UTF8;
    if (is(0x3C, 0x00, 0x00, 0x00)) return XML_CHAR_ENCODING_UCS4LE;
    if (is(0x3C, 0x00, 0x3F, 0x00)) return XML_CHAR_ENCODING_UTF16LE;
    if (is(0x00, 0x3C, 0x00, 0x3F)) return XML_CHAR_ENCODING_UTF16BE;
    if (is(0x00, 0x00, 0x00, 0x3C)) return XML_CHAR_ENCODING_UCS4BE;
    // If the first byte starts one of the four-byte patterns and the rest differs, the result is
    // NONE, without testing the shorter marks below.
    if (in[0] == 0x4C || in[0] == 0x3C || in[0] == 0x00) return XML_CHAR_ENCODING_NONE;
  }
  // With an 0xEF first byte, only the full three-byte sequence counts; any other continuation is
  // NONE.
  if (len >= 3 && in[0] == 0xEF) {
    return in[1] == 0xBB && in[2] == 0xBF ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_NONE;
  }
  // Reached with 2 or 3 bytes, or with 4 or more that matched no pattern. For example, FF FE 00 00
  // with len 4 matches none of the four-byte patterns, so it gives UTF16LE here.
  if (in[0] == 0xFF && in[1] == 0xFE) return XML_CHAR_ENCODING_UTF16LE;
  if (in[0] == 0xFE && in[1] == 0xFF) return XML_CHAR_ENCODING_UTF16BE;
  return XML_CHAR_ENCODING_NONE;
}

// ---- Lookup and creation ----

int xmlCreateCharEncodingHandler(const char* name, xmlCharEncFlags flags, xmlCharEncConvImpl impl,
                                 void* implCtxt, xmlCharEncodingHandler** out) {
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  // Any flag bits other than the two directions are dropped before the lookup and before the call
  // to impl.
  int dirs = flags & (XML_ENC_INPUT | XML_ENC_OUTPUT);
  if (name == nullptr || dirs == 0) return XML_ERR_ARGUMENT;
  // The alias target, if one exists, replaces the name for every later step except the call to
  // impl.
  const char* resolved = xmlGetEncodingAlias(name);
  if (resolved == nullptr) resolved = name;
  int number = find_name(resolved);
  // UTF-8 succeeds with *out left null: callers read a null handler as needing no conversion.
  if (number == XML_CHAR_ENCODING_UTF8) return 0;
  if (number > 0) {
    xmlCharEncodingHandler* h = enc_static_handler(number);
    // A built-in entry lacking a requested direction falls through to impl or the external lookup
    // rather than failing.
    if (has_directions(h, dirs)) {
      *out = h;
      return 0;
    }
  }
  // A caller-supplied impl replaces the external lookup entirely and receives the name as given,
  // not the alias target.
  if (impl != nullptr) return impl(implCtxt, name, static_cast<xmlCharEncFlags>(dirs), out);
  return find_external(resolved, dirs, out);
}

int xmlOpenCharEncodingHandler(const char* name, int output, xmlCharEncodingHandler** out) {
  return xmlCreateCharEncodingHandler(name, output ? XML_ENC_OUTPUT : XML_ENC_INPUT, nullptr,
                                      nullptr, out);
}

xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char* name) {
  if (name == nullptr) return nullptr;
  // Returns the UTF-8 table entry explicitly, because xmlCreateCharEncodingHandler would succeed
  // with a null handler for UTF-8. Only these two spellings are checked before aliases are
  // applied.
  if (equal_upper(name, "UTF-8") || equal_upper(name, "UTF8")) {
    return enc_static_handler(XML_CHAR_ENCODING_UTF8);
  }
  xmlCharEncodingHandler* h = nullptr;
  int code = xmlCreateCharEncodingHandler(
      name, static_cast<xmlCharEncFlags>(XML_ENC_INPUT | XML_ENC_OUTPUT), nullptr, nullptr, &h);
  // Any error is reduced to nullptr.
  return code == 0 ? h : nullptr;
}

int xmlLookupCharEncodingHandler(xmlCharEncoding enc, xmlCharEncodingHandler** out) {
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  if (enc < 1 || enc > 30) return XML_ERR_UNSUPPORTED_ENCODING;
  // As with names, UTF-8 needs no handler and succeeds with *out null.
  if (enc == XML_CHAR_ENCODING_UTF8) return 0;
  xmlCharEncodingHandler* h = enc_static_handler(enc);
  // A static entry with at least one conversion direction is returned even if the other direction
  // is missing.
  if (h->input.func != nullptr || h->output.func != nullptr) {
    *out = h;
    return 0;
  }
  if (h->name == nullptr) return XML_ERR_UNSUPPORTED_ENCODING;
  // A table entry with no functions is looked up by its name among registered handlers and then
  // through iconv, in both directions.
  return find_external(h->name, XML_ENC_INPUT | XML_ENC_OUTPUT, out);
}

xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc) {
  xmlCharEncodingHandler* h = nullptr;
  // The error code is discarded, so nullptr stands for both "UTF-8" and "not found".
  xmlLookupCharEncodingHandler(enc, &h);
  return h;
}

// ---- Registered and custom handlers ----

xmlCharEncodingHandlerPtr xmlNewCharEncodingHandler(const char* name,
                                                    xmlCharEncodingInputFunc input,
                                                    xmlCharEncodingOutputFunc output) {
  if (name == nullptr) return nullptr;
  constexpr size_t kMaxNameLength = 499;
  const char* resolved = xmlGetEncodingAlias(name);
  if (resolved == nullptr) resolved = name;
  char upper[kMaxNameLength + 1];
  // Stored upper-cased and cut to 499 bytes; find_external compares without case, so any spelling
  // of the name matches.
  copy_upper(upper, resolved, kMaxNameLength);
  char* copy = xmlMemStrdup(upper);
  auto* handler = static_cast<xmlCharEncodingHandler*>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
  if (copy == nullptr || handler == nullptr) {
    if (copy != nullptr) xmlFree(copy);
    if (handler != nullptr) xmlFree(handler);
    return nullptr;
  }
  // Zeroing leaves the new-style input.func and output.func null, so has_directions sees this
  // handler as having no direction.
  std::memset(handler, 0, sizeof *handler);
  handler->name = copy;
  handler->input.legacyFunc = input;
  handler->output.legacyFunc = output;
  // XML_HANDLER_STATIC keeps xmlCharEncCloseFunc from freeing it, since the registry owns it until
  // xmlCharEncodingHandlers cleanup.
  handler->flags = XML_HANDLER_STATIC | XML_HANDLER_LEGACY;
  // A full registry frees the handler: the caller must not see it then.
  return register_handler(handler) ? handler : nullptr;
}

void xmlRegisterCharEncodingHandler(xmlCharEncodingHandlerPtr handler) {
  if (handler == nullptr) return;
  // Ownership passes to the registry even on failure: when full, the handler is freed, and the
  // caller must not use it afterwards.
  register_handler(handler);
}

int xmlCharEncNewCustomHandler(const char* name, xmlCharEncConvFunc input,
                               xmlCharEncConvFunc output, void* inputCtxt, void* outputCtxt,
                               xmlCharEncConvCtxtDtor ctxtDtor, xmlCharEncodingHandler** out) {
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  auto* handler = static_cast<xmlCharEncodingHandler*>(xmlMalloc(sizeof(xmlCharEncodingHandler)));
  char* copy = nullptr;
  if (handler != nullptr && name != nullptr) copy = xmlMemStrdup(name);
  // A null name is allowed and stays null. On failure the contexts are destroyed here, so the
  // caller never keeps them.
  if (handler == nullptr || (name != nullptr && copy == nullptr)) {
    if (handler != nullptr) xmlFree(handler);
    if (ctxtDtor != nullptr) {
      if (inputCtxt != nullptr) ctxtDtor(inputCtxt);
      if (outputCtxt != nullptr) ctxtDtor(outputCtxt);
    }
    return XML_ERR_NO_MEMORY;
  }
  std::memset(handler, 0, sizeof *handler);
  handler->name = copy;
  handler->input.func = input;
  handler->output.func = output;
  handler->inputCtxt = inputCtxt;
  handler->outputCtxt = outputCtxt;
  handler->ctxtDtor = ctxtDtor;
  // Without XML_HANDLER_STATIC, xmlCharEncCloseFunc frees this handler, calling ctxtDtor on both
  // contexts.
  handler->flags = 0;
  *out = handler;
  return 0;
}

int xmlCharEncCloseFunc(xmlCharEncodingHandler* handler) {
  // Static handlers, including registered legacy ones, are left alone; the registry releases
  // those.
  if (handler == nullptr || (handler->flags & XML_HANDLER_STATIC)) return 0;
  free_handler(handler);
  return 0;
}

// Handler setup happens as part of parser initialization.
void xmlInitCharEncodingHandlers(void) { xmlInitParser(); }

void xmlCleanupCharEncodingHandlers(void) {
  // Aliases are cleared first; registered handlers are then freed from the last one back to the
  // first, and the registry array is released so that it can be rebuilt lazily.
  xmlCleanupEncodingAliases();
  if (g_registered == nullptr) return;
  while (g_registered_count > 0) free_handler(g_registered[--g_registered_count]);
  xmlFree(g_registered);
  g_registered = nullptr;
}

}  // extern "C"
