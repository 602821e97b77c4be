// The xmlURI record: creation, parsing of URI references after RFC 3986
// (with the lenient unwise-character and raw modes), serialization with
// per-component escaping, and the escape/unescape helpers.
#include "io/uri.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "quarnix/uri.h"
#include "runtime/owner.h"

namespace qx {
namespace {

// Byte classes of the URI grammar (ASCII only; other bytes are in no class).
enum : uint8_t {
  kAlpha = 1,
  kDigit = 2,
  kUnreserved = 4,  // letters, digits, - . _ ~
  kSubDelim = 8,    // ! $ & ' ( ) * + , ; =
  kUnwise = 16,     // [ \ ] ^ ` { | }: unreserved under XML_URI_ALLOW_UNWISE
  kHex = 32,
  kScheme = 64,  // letters, digits, + - .
};

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kAlpha | kUnreserved | kScheme;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit | kUnreserved | kScheme | kHex;
  for (int c = 'a'; c <= 'f'; ++c) {
    t[c] |= kHex;
    t[c - 'a' + 'A'] |= kHex;
  }
  for (char c : std::string_view("-._~")) t[uint8_t(c)] |= kUnreserved;
  for (char c : std::string_view("!$&'()*+,;=")) t[uint8_t(c)] |= kSubDelim;
  for (char c : std::string_view("[\\]^`{|}")) t[uint8_t(c)] |= kUnwise;
  for (char c : std::string_view("+-.")) t[uint8_t(c)] |= kScheme;
  return t;
}();

constexpr bool is_hex(uint8_t c) { return (kClass[c] & kHex) != 0; }

constexpr int hex_value(uint8_t c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace

size_t uri_unescape(const char* s, size_t n, char* out, bool* nul) {
  auto* in = reinterpret_cast<const uint8_t*>(s);
  size_t o = 0;
  for (size_t i = 0; i < n && in[i] != 0; ++i) {
    if (in[i] == '%' && i + 2 < n && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      int v = hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]);
      if (v == 0 && nul != nullptr) *nul = true;
      out[o++] = char(v);
      i += 2;
    } else {
      out[o++] = char(in[i]);
    }
  }
  return o;
}

namespace {

// --- Parsing --------------------------------------------------------------

class Parser {
 public:
  Parser(xmlURI* uri, const char* text)
      : uri_(uri),
        text_(reinterpret_cast<const uint8_t*>(text)),
        cur_(text_),
        unwise_((uri->parseFlags & XML_URI_ALLOW_UNWISE) != 0),
        decode_((uri->parseFlags & XML_URI_NO_UNESCAPE) == 0) {}

  // scheme ":" hier-part [ "?" query ] [ "#" fragment ]
  int parse_absolute() {
    cur_ = text_;
    if (!(kClass[*cur_] & kAlpha)) return 1;
    const uint8_t* begin = cur_++;
    while (kClass[*cur_] & kScheme) ++cur_;
    if (*cur_ != ':') return 1;
    if (int rc = store(&uri_->scheme, begin, cur_, false)) return rc;
    ++cur_;
    return parse_part(false);
  }

  // relative-part [ "?" query ] [ "#" fragment ]
  int parse_relative() {
    cur_ = text_;
    return parse_part(true);
  }

 private:
  // hier-part (or relative-part) [ "?" query ] [ "#" fragment ] at cur_.
  int parse_part(bool relative) {
    int rc = 0;
    if (cur_[0] == '/' && cur_[1] == '/') {
      cur_ += 2;
      rc = parse_authority();
      if (rc != 0) return rc;
      mark_empty_authority();
      rc = parse_path_abempty();
    } else if (cur_[0] == '/') {
      rc = parse_path_absolute();
    } else if (pchar(cur_) != 0) {
      rc = parse_path_rootless(relative);
    }
    if (rc != 0) return rc;
    return parse_tail();
  }

  // An authority with neither host nor port ("file:///x", "///x") is kept
  // as port -1, so that it survives serialization and resolution.
  void mark_empty_authority() {
    if (uri_->server == nullptr && uri_->port == 0) uri_->port = -1;
  }

  bool unreserved(uint8_t c) const {
    return (kClass[c] & kUnreserved) != 0 || (unwise_ && (kClass[c] & kUnwise) != 0);
  }
  static size_t pct(const uint8_t* p) {
    return p[0] == '%' && is_hex(p[1]) && is_hex(p[2]) ? 3 : 0;
  }
  // Length of the pchar at p, 0 when there is none.
  size_t pchar(const uint8_t* p) const {
    if (unreserved(*p) || (kClass[*p] & kSubDelim) || *p == ':' || *p == '@') return 1;
    return pct(p);
  }
  // Length of the user-information character at p.
  size_t user_char(const uint8_t* p) const {
    if (unreserved(*p) || (kClass[*p] & kSubDelim) || *p == ':') return 1;
    return pct(p);
  }
  size_t reg_name_char(const uint8_t* p) const {
    if (unreserved(*p) || (kClass[*p] & kSubDelim)) return 1;
    return pct(p);
  }
  const uint8_t* segment(const uint8_t* p) const {
    while (size_t n = pchar(p)) p += n;
    return p;
  }

  // Copies [begin, end) into *field, percent-decoded when decoding is on and
  // decode is asked. A decoded NUL byte would cut the component short, so it
  // is refused as a syntax error.
  int store(char** field, const uint8_t* begin, const uint8_t* end, bool decode) {
    size_t n = size_t(end - begin);
    auto* s = static_cast<char*>(xmlMallocAtomic(n + 1));
    if (s == nullptr) return -1;
    if (decode && decode_) {
      bool nul = false;
      n = uri_unescape(reinterpret_cast<const char*>(begin), n, s, &nul);
      if (nul) {
        xmlFree(s);
        return 1;
      }
    } else {
      std::memcpy(s, begin, n);
    }
    s[n] = 0;
    xmlFree(*field);
    *field = s;
    return 0;
  }

  // Stores the path [begin, cur_) unless it is empty.
  int store_path(const uint8_t* begin) {
    if (cur_ == begin) return 0;
    return store(&uri_->path, begin, cur_, true);
  }

  // *( "/" segment )
  void skip_segment_groups() {
    while (*cur_ == '/') cur_ = segment(cur_ + 1);
  }

  int parse_path_abempty() {
    const uint8_t* begin = cur_;
    skip_segment_groups();
    return store_path(begin);
  }

  // "/" [ segment-nz *( "/" segment ) ]
  int parse_path_absolute() {
    const uint8_t* begin = cur_++;
    if (pchar(cur_) != 0) {
      cur_ = segment(cur_);
      skip_segment_groups();
    }
    return store_path(begin);
  }

  // segment-nz *( "/" segment ); in a relative reference the first segment
  // may not hold a ":", which would make it read as a scheme.
  int parse_path_rootless(bool no_colon) {
    const uint8_t* begin = cur_;
    cur_ = segment(cur_);
    if (no_colon && std::memchr(begin, ':', size_t(cur_ - begin)) != nullptr) return 1;
    skip_segment_groups();
    return store_path(begin);
  }

  // [ "?" query ] [ "#" fragment ], then the end of the text.
  int parse_tail() {
    if (*cur_ == '?') {
      const uint8_t* begin = ++cur_;
      for (;;) {
        if (size_t n = pchar(cur_)) {
          cur_ += n;
        } else if (*cur_ == '/' || *cur_ == '?') {
          ++cur_;
        } else {
          break;
        }
      }
      if (int rc = store(&uri_->query, begin, cur_, true)) return rc;
      if (int rc = store(&uri_->queryRaw, begin, cur_, false)) return rc;
    }
    if (*cur_ == '#') {
      const uint8_t* begin = ++cur_;
      for (;;) {
        if (size_t n = pchar(cur_)) {
          cur_ += n;
        } else if (*cur_ == '/' || *cur_ == '?' || *cur_ == '[' || *cur_ == ']') {
          ++cur_;
        } else {
          break;
        }
      }
      if (int rc = store(&uri_->fragment, begin, cur_, true)) return rc;
    }
    return *cur_ == 0 ? 0 : 1;
  }

  // One decimal octet of an IPv4 address; null when none starts at p.
  static const uint8_t* dec_octet(const uint8_t* p) {
    if (!(kClass[p[0]] & kDigit)) return nullptr;
    if (p[0] == '0' || !(kClass[p[1]] & kDigit)) return p + 1;
    if (!(kClass[p[2]] & kDigit)) return p + 2;
    // Three digits: 1xx, or 2 followed by 0-5 and any digit.
    if (p[0] == '1' || (p[0] == '2' && p[1] <= '5')) return p + 3;
    return nullptr;
  }

  static const uint8_t* ipv4(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
      if (i > 0) {
        if (*p != '.') return nullptr;
        ++p;
      }
      p = dec_octet(p);
      if (p == nullptr) return nullptr;
    }
    return p;
  }

  // [ userinfo "@" ] host [ ":" port ]
  int parse_authority() {
    const uint8_t* p = cur_;
    while (size_t n = user_char(p)) p += n;
    if (*p == '@') {
      if (int rc = store(&uri_->user, cur_, p, true)) return rc;
      cur_ = p + 1;
    }
    const uint8_t* host = cur_;
    if (*cur_ == '[') {
      // IP literal: kept with its brackets, contents not checked.
      p = cur_ + 1;
      while (*p != 0 && *p != ']') ++p;
      if (*p != ']') return 1;
      cur_ = p + 1;
    } else {
      p = ipv4(cur_);
      if (p == nullptr || reg_name_char(p) != 0) {
        p = cur_;
        while (size_t n = reg_name_char(p)) p += n;
      }
      cur_ = p;
    }
    if (cur_ != host) {
      if (int rc = store(&uri_->server, host, cur_, true)) return rc;
    }
    if (*cur_ == ':') {
      ++cur_;
      if (!(kClass[*cur_] & kDigit)) return 1;
      int64_t port = 0;
      do {
        port = port * 10 + (*cur_++ - '0');
        if (port > INT_MAX) return 1;
      } while (kClass[*cur_] & kDigit);
      uri_->port = int(port);
    }
    return 0;
  }

  xmlURI* uri_;
  const uint8_t* text_;
  const uint8_t* cur_;
  bool unwise_;
  bool decode_;
};

// --- Serialization --------------------------------------------------------

using ByteSet = std::array<bool, 256>;

// Letters and digits plus the given characters.
constexpr ByteSet make_set(std::string_view extra) {
  ByteSet s{};
  for (int c = 0; c < 256; ++c) s[c] = (kClass[c] & (kAlpha | kDigit)) != 0;
  for (char c : extra) s[uint8_t(c)] = true;
  return s;
}

constexpr ByteSet kOpaqueSet = make_set("$&+,/:;=?@[]!'()*-._~");
// A host keeps what a host may hold (names, IPv4, IP literals with their
// brackets); anything else a decoded host holds is escaped again, so that a
// decoded "/", "@" or "?" cannot move the host's end.
constexpr ByteSet kServerSet = make_set("-._~!$&'()*+,;=:[]");
constexpr ByteSet kUserSet = make_set("!$&'()*+,-.:;=_~");
constexpr ByteSet kAuthoritySet = make_set("!$&'()*+,-.:;=@_~");
constexpr ByteSet kPathSet = make_set("!$&'()*+,-./;=@_~");
constexpr ByteSet kQuerySet = make_set("!$&'()*+,-./:;=?@[]_~");
// What xmlURIEscapeStr keeps before its caller's list is added.
constexpr ByteSet kEscapeStrSet = make_set("@!'()*-._~");

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A growable text over the memory hooks that starts at 80 bytes, grows by
// half its size and fails once it would exceed max bytes (terminator
// included). After a failure every further call is a no-op.
class TextBuilder {
 public:
  explicit TextBuilder(size_t max) : max_(max) {}
  ~TextBuilder() { xmlFree(buf_); }
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  bool failed() const { return failed_; }

  void put(const char* s, size_t n) {
    if (!reserve(n)) return;
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
  }
  void put(const char* s) { put(s, std::strlen(s)); }

  void put_escaped(const char* s, const ByteSet& keep) {
    for (auto* p = reinterpret_cast<const uint8_t*>(s); *p != 0; ++p) {
      if (keep[*p]) {
        put(reinterpret_cast<const char*>(p), 1);
      } else {
        char esc[3] = {'%', kHexDigits[*p >> 4], kHexDigits[*p & 15]};
        put(esc, 3);
      }
    }
  }

  void put_int(int v) {
    char tmp[16];
    int n = std::snprintf(tmp, sizeof tmp, "%d", v);
    put(tmp, size_t(n));
  }

  // Hands the terminated text to the caller; null after any failure.
  xmlChar* release() {
    if (!reserve(0)) return nullptr;
    buf_[len_] = 0;
    char* out = buf_;
    buf_ = nullptr;
    return reinterpret_cast<xmlChar*>(out);
  }

 private:
  bool reserve(size_t extra) {
    if (failed_) return false;
    if (extra > max_ || len_ + 1 > max_ - extra) return fail();
    size_t need = len_ + extra + 1;
    if (need <= cap_) return true;
    size_t cap = cap_ == 0 ? 80 : cap_;
    while (cap < need) cap += (cap + 1) / 2;
    if (cap > max_) cap = max_;
    auto* grown = static_cast<char*>(xmlRealloc(buf_, cap));
    if (grown == nullptr) return fail();
    buf_ = grown;
    cap_ = cap;
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  char* buf_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  size_t max_;
  bool failed_ = false;
};

constexpr size_t kMaxSavedUri = size_t(1) << 20;

// Escaping keeps "%" and "#" etc. only where the caller's list names them.
ByteSet escape_set(const char* keep) {
  ByteSet set = kEscapeStrSet;
  if (keep != nullptr) {
    for (auto* p = reinterpret_cast<const uint8_t*>(keep); *p != 0; ++p) set[*p] = true;
  }
  return set;
}

}  // namespace

void uri_clear(xmlURI* uri) {
  char** fields[] = {&uri->scheme, &uri->opaque, &uri->authority, &uri->server,  &uri->user,
                     &uri->path,   &uri->query,  &uri->fragment,  &uri->queryRaw};
  for (char** f : fields) {
    xmlFree(*f);
    *f = nullptr;
  }
  uri->port = 0;
}

int xmlParseUriReference(xmlURI* uri, const char* str) {
  uri_clear(uri);
  Parser parser(uri, str);
  int rc = parser.parse_absolute();
  if (rc > 0) {
    uri_clear(uri);
    rc = parser.parse_relative();
  }
  if (rc != 0) uri_clear(uri);
  return rc;
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlURIPtr xmlCreateURI(void) {
  auto* uri = static_cast<xmlURI*>(xmlMalloc(sizeof(xmlURI)));
  if (uri != nullptr) std::memset(uri, 0, sizeof(xmlURI));
  return uri;
}

QUARNIX_API void xmlFreeURI(xmlURIPtr uri) {
  if (uri == nullptr) return;
  qx::uri_clear(uri);
  xmlFree(uri);
}

QUARNIX_API int xmlParseURIReference(xmlURIPtr uri, const char* str) {
  if (uri == nullptr || str == nullptr) return -1;
  return qx::xmlParseUriReference(uri, str);
}

QUARNIX_API int xmlParseURISafe(const char* str, xmlURIPtr* uri) {
  if (uri == nullptr) return 1;
  *uri = nullptr;
  if (str == nullptr) return 1;
  qx::Owner<xmlURI> parsed(xmlCreateURI(), xmlFreeURI);
  if (!parsed) return -1;
  int rc = qx::xmlParseUriReference(parsed.get(), str);
  if (rc != 0) return rc;
  *uri = parsed.release();
  return 0;
}

QUARNIX_API xmlURIPtr xmlParseURI(const char* str) {
  xmlURIPtr uri = nullptr;
  (void)xmlParseURISafe(str, &uri);
  return uri;
}

QUARNIX_API xmlURIPtr xmlParseURIRaw(const char* str, int raw) {
  if (str == nullptr) return nullptr;
  qx::Owner<xmlURI> uri(xmlCreateURI(), xmlFreeURI);
  if (!uri) return nullptr;
  if (raw) uri->parseFlags |= XML_URI_NO_UNESCAPE;
  if (qx::xmlParseUriReference(uri.get(), str) != 0) return nullptr;
  return uri.release();
}

QUARNIX_API char* xmlURIUnescapeString(const char* str, int len, char* target) {
  if (str == nullptr) return nullptr;
  size_t n = len <= 0 ? std::strlen(str) : size_t(len);
  char* out = target;
  if (out == nullptr) {
    out = static_cast<char*>(xmlMallocAtomic(n + 1));
    if (out == nullptr) return nullptr;
  }
  out[qx::uri_unescape(str, n, out, nullptr)] = 0;
  return out;
}

QUARNIX_API xmlChar* xmlURIEscapeStr(const xmlChar* str, const xmlChar* list) {
  if (str == nullptr) return nullptr;
  qx::ByteSet keep = qx::escape_set(reinterpret_cast<const char*>(list));
  size_t n = 0;
  for (const xmlChar* p = str; *p != 0; ++p) n += keep[*p] ? 1 : 3;
  auto* out = static_cast<xmlChar*>(xmlMallocAtomic(n + 1));
  if (out == nullptr) return nullptr;
  xmlChar* o = out;
  for (const xmlChar* p = str; *p != 0; ++p) {
    if (keep[*p]) {
      *o++ = *p;
    } else {
      *o++ = '%';
      *o++ = xmlChar(qx::kHexDigits[*p >> 4]);
      *o++ = xmlChar(qx::kHexDigits[*p & 15]);
    }
  }
  *o = 0;
  return out;
}

QUARNIX_API xmlChar* xmlSaveUri(xmlURIPtr uri) {
  if (uri == nullptr) return nullptr;
  qx::TextBuilder out(qx::kMaxSavedUri);
  if (uri->scheme != nullptr) {
    out.put(uri->scheme);
    out.put(":", 1);
  }
  if (uri->opaque != nullptr) {
    out.put_escaped(uri->opaque, qx::kOpaqueSet);
  } else if (uri->server != nullptr || uri->port != 0) {
    out.put("//", 2);
    if (uri->user != nullptr) {
      out.put_escaped(uri->user, qx::kUserSet);
      out.put("@", 1);
    }
    if (uri->server != nullptr) out.put_escaped(uri->server, qx::kServerSet);
    if (uri->port > 0) {
      out.put(":", 1);
      out.put_int(uri->port);
    }
  } else if (uri->authority != nullptr) {
    out.put("//", 2);
    out.put_escaped(uri->authority, qx::kAuthoritySet);
  }
  if (uri->path != nullptr) {
    const char* p = uri->path;
    // A drive letter after file: ("/c:") keeps its colon.
    if (uri->scheme != nullptr && std::strcmp(uri->scheme, "file") == 0 && p[0] == '/' &&
        (qx::kClass[uint8_t(p[1])] & qx::kAlpha) && p[2] == ':') {
      out.put(p, 3);
      p += 3;
    }
    out.put_escaped(p, qx::kPathSet);
  }
  if (uri->queryRaw != nullptr) {
    out.put("?", 1);
    out.put(uri->queryRaw);
  } else if (uri->query != nullptr) {
    out.put("?", 1);
    out.put_escaped(uri->query, qx::kQuerySet);
  }
  if (uri->fragment != nullptr) {
    out.put("#", 1);
    out.put_escaped(uri->fragment, qx::kQuerySet);
  }
  return out.release();
}

QUARNIX_API void xmlPrintURI(FILE* stream, xmlURIPtr uri) {
  if (stream == nullptr || uri == nullptr) return;
  xmlChar* text = xmlSaveUri(uri);
  if (text == nullptr) return;
  std::fputs(reinterpret_cast<const char*>(text), stream);
  xmlFree(text);
}

QUARNIX_API xmlChar* xmlURIEscape(const xmlChar* str) {
  if (str == nullptr) return nullptr;
  qx::Owner<xmlURI> uri(xmlCreateURI(), xmlFreeURI);
  if (!uri) return nullptr;
  uri->parseFlags = XML_URI_ALLOW_UNWISE;
  if (qx::xmlParseUriReference(uri.get(), reinterpret_cast<const char*>(str)) != 0) {
    return nullptr;
  }
  qx::TextBuilder out(size_t(INT_MAX));
  auto escaped = [&out](const char* s, const char* keep) {
    out.put_escaped(s, qx::escape_set(keep));
  };
  if (uri->scheme != nullptr) {
    escaped(uri->scheme, "+-.");
    out.put(":", 1);
  }
  if (uri->authority != nullptr) {
    out.put("//", 2);
    escaped(uri->authority, "/?;:@");
  }
  if (uri->user != nullptr) {
    out.put("//", 2);
    escaped(uri->user, ";:&=+$,");
    out.put("@", 1);
  }
  if (uri->server != nullptr) {
    if (uri->user == nullptr) out.put("//", 2);
    escaped(uri->server, "/?;:@");
  }
  if (uri->port > 0) {
    out.put(":", 1);
    out.put_int(uri->port);
  }
  if (uri->path != nullptr) escaped(uri->path, ":@&=+$,/?;");
  if (uri->queryRaw != nullptr) {
    out.put("?", 1);
    out.put(uri->queryRaw);
  } else if (uri->query != nullptr) {
    out.put("?", 1);
    escaped(uri->query, ";/?:@&=+,$");
  }
  if (uri->opaque != nullptr) escaped(uri->opaque, "");
  if (uri->fragment != nullptr) {
    out.put("#", 1);
    escaped(uri->fragment, "#");
  }
  return out.release();
}

}  // extern "C"
