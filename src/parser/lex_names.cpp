// Names and their variants (Name, NCName, QName, Nmtoken, names inside
// strings, the legacy QName split), character references, and the UTF-8
// check of text productions. ASCII names are scanned with a class table;
// other characters take the decoding path under the active name rules.
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "text/chars.h"
#include "text/dict.h"

namespace qx {
namespace {

enum : uint8_t { kStart = 1, kName = 2, kNcStart = 4, kNcName = 8 };

// ASCII name classes; bytes >= 0x80 get no bits (the slow path decides).
constexpr std::array<uint8_t, 256> kNameClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) {
    t[c] = t[c - 'a' + 'A'] = kStart | kName | kNcStart | kNcName;
  }
  for (int c = '0'; c <= '9'; ++c) t[c] = kName | kNcName;
  t['_'] = kStart | kName | kNcStart | kNcName;
  t[':'] = kStart | kName;
  t['-'] = t['.'] = kName | kNcName;
  return t;
}();

bool old_rules(const xmlParserCtxt* ctxt) { return (ctxt->options & XML_PARSE_OLD_XML10) != 0; }

// NameStartChar of the fifth edition, for code points >= 0x80.
bool new_name_start_high(int c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool new_name_char_high(int c) {
  return new_name_start_high(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

bool old_name_start(int c) { return c == '_' || c == ':' || is_letter(static_cast<unsigned>(c)); }

bool old_name_char(int c) {
  unsigned u = static_cast<unsigned>(c);
  return is_letter(u) || is_digit(u) || c == '.' || c == '-' || c == '_' || c == ':' ||
         is_combining(u) || is_extender(u);
}

// Reports the invalid-encoding error once per input.
void report_bad_encoding(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  if (in != nullptr && (in->flags & XML_INPUT_ENCODING_ERROR) != 0) return;
  if (in != nullptr) in->flags |= XML_INPUT_ENCODING_ERROR;
  err_io(ctxt, XML_ERR_INVALID_ENCODING, nullptr);
}

// Result of scanning a name-like token with the decoding path: its start
// and end as offsets from the input's base (stable across refills), and
// its length, or -1 when it passed the limit.
struct Scan {
  ptrdiff_t start;
  ptrdiff_t end;
  long len;
};

// Scans from the cursor: the first character must satisfy first(), the
// others rest(). Columns advance per character; names hold no line
// breaks. Stops before the limit is passed (len -1).
template <typename First, typename Rest>
Scan scan_slow(xmlParserCtxt* ctxt, First first, Rest rest, int max_len) {
  xmlParserInput* in = ctxt->input;
  Scan s{in->cur - in->base, in->cur - in->base, 0};
  int l = 0;
  int c = current_char(ctxt, &l);
  if (!first(c)) {
    s.start = s.end = in->cur - in->base;
    return s;
  }
  s.start = in->cur - in->base;
  while (rest(c)) {
    s.len += l;
    if (s.len > max_len) {
      s.len = -1;
      return s;
    }
    in->cur += l;
    in->column++;
    s.end = in->cur - in->base;
    c = current_char(ctxt, &l);
    in = ctxt->input;
  }
  return s;
}

// Text of a slow scan in the current buffer, or null after error 1.
const xmlChar* scan_text(xmlParserCtxt* ctxt, const Scan& s) {
  if (s.start < 0 || s.end > ctxt->input->end - ctxt->input->base) {
    err_fatal(ctxt, XML_ERR_INTERNAL_ERROR, "unexpected change of input buffer");
    return nullptr;
  }
  return ctxt->input->base + s.start;
}

// Fast ASCII scan with the class table: the end of the run of bit-class
// bytes starting at p (p itself when it cannot start one).
inline const xmlChar* ascii_run(const xmlChar* p, uint8_t start, uint8_t rest) {
  if (!(kNameClass[*p] & start)) return p;
  do ++p;
  while (kNameClass[*p] & rest);
  return p;
}

// Interns [p, p + len) and moves the cursor past it (same line).
xmlHashedString intern_at_cursor(xmlParserCtxt* ctxt, const xmlChar* end) {
  xmlParserInput* in = ctxt->input;
  int len = static_cast<int>(end - in->cur);
  xmlHashedString h = xmlDictLookupName(ctxt->dict, in->cur, len);
  if (h.name == nullptr) {
    err_memory(ctxt);
    return h;
  }
  in->cur = end;
  in->column += len;
  return h;
}

xmlHashedString parse_name_slow(xmlParserCtxt* ctxt, bool nc, const char* what) {
  Scan s;
  if (old_rules(ctxt)) {
    if (nc) {
      s = scan_slow(
          ctxt, [](int c) { return c != ':' && old_name_start(c); },
          [](int c) { return c != ':' && old_name_char(c); }, max_name_length(ctxt));
    } else {
      s = scan_slow(ctxt, old_name_start, old_name_char, max_name_length(ctxt));
    }
  } else {
    auto start = [nc](int c) {
      if (c < 0x80) return (kNameClass[c] & (nc ? kNcStart : kStart)) != 0;
      return new_name_start_high(c);
    };
    auto rest = [nc](int c) {
      if (c < 0x80) return (kNameClass[c] & (nc ? kNcName : kName)) != 0;
      return new_name_char_high(c);
    };
    s = scan_slow(ctxt, start, rest, max_name_length(ctxt));
  }
  if (s.len < 0) {
    err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
    return {nullptr, 0};
  }
  if (s.len == 0) return {nullptr, 0};
  const xmlChar* text = scan_text(ctxt, s);
  if (text == nullptr) return {nullptr, 0};
  xmlHashedString h = xmlDictLookupHashed(ctxt->dict, text, static_cast<int>(s.len));
  if (h.name == nullptr) err_memory(ctxt);
  return h;
}

xmlHashedString parse_name_hashed(xmlParserCtxt* ctxt, bool nc) {
  grow(ctxt);
  const char* what = nc ? "NCName" : "Name";
  const xmlChar* cur = ctxt->input->cur;
  const xmlChar* end = nc ? ascii_run(cur, kNcStart, kNcName) : ascii_run(cur, kStart, kName);
  if (end != cur && *end != 0 && *end < 0x80) [[likely]] {
    if (end - cur > max_name_length(ctxt)) {
      err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
      return {nullptr, 0};
    }
    return intern_at_cursor(ctxt, end);
  }
  // Quick refusals: these never start a name.
  xmlChar c = *cur;
  if (end == cur && (c == ' ' || c == '>' || c == '/')) return {nullptr, 0};
  return parse_name_slow(ctxt, nc, what);
}

// Decodes the UTF-8 character at s (up to 4 bytes, stopping at a 0): the
// code point and its length, or 0 for a malformed sequence.
int string_char(const xmlChar* s, int* len) {
  if (*s < 0x80) {
    *len = 1;
    return *s;
  }
  int avail = 4;
  for (int i = 1; i < 4; ++i) {
    if (s[i] == 0) {
      avail = i;
      break;
    }
  }
  *len = avail;
  int c = xmlGetUTF8Char(s, len);
  if (c < 0) {
    *len = 0;
    return 0;
  }
  return c;
}

int hex_value(xmlChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_name_start_char(const xmlParserCtxt* ctxt, int c) {
  if (old_rules(ctxt)) return old_name_start(c);
  if (c < 0x80) return c >= 0 && (kNameClass[c] & kStart) != 0;
  return new_name_start_high(c);
}

bool is_name_char(const xmlParserCtxt* ctxt, int c) {
  if (old_rules(ctxt)) return old_name_char(c);
  if (c < 0x80) return c >= 0 && (kNameClass[c] & kName) != 0;
  return new_name_char_high(c);
}

xmlHashedString xmlParseNCName(xmlParserCtxt* ctxt) { return parse_name_hashed(ctxt, true); }

xmlHashedString xmlParseQName(xmlParserCtxt* ctxt, xmlHashedString* prefix) {
  *prefix = {nullptr, 0};
  grow(ctxt);
  xmlParserInput* in = ctxt->input;
  ptrdiff_t start = in->cur - in->base;
  xmlHashedString l = xmlParseNCName(ctxt);
  if (parser_stopped(ctxt)) return {nullptr, 0};
  if (l.name != nullptr) {
    if (cur_byte(ctxt) != ':') return l;
    skip_bytes(ctxt, 1);
    xmlHashedString r = xmlParseNCName(ctxt);
    if (parser_stopped(ctxt)) return {nullptr, 0};
    if (r.name != nullptr && cur_byte(ctxt) != ':') {
      *prefix = l;
      return r;
    }
  } else if (cur_byte(ctxt) != ':') {
    return {nullptr, 0};
  }
  // Malformed: skip the rest as an Nmtoken and keep the whole text.
  xmlFree(xmlParseNmtoken(ctxt));
  if (parser_stopped(ctxt)) return {nullptr, 0};
  in = ctxt->input;
  ptrdiff_t end = in->cur - in->base;
  if (start < 0 || end < start) {
    err_fatal(ctxt, XML_ERR_INTERNAL_ERROR, "unexpected change of input buffer");
    return {nullptr, 0};
  }
  xmlHashedString whole =
      xmlDictLookupHashed(ctxt->dict, in->base + start, static_cast<int>(end - start));
  if (whole.name == nullptr) {
    err_memory(ctxt);
    return whole;
  }
  err_ns(ctxt, XML_NS_ERR_QNAME, "Failed to parse QName '%s'\n", whole.name);
  return whole;
}

xmlChar* xmlParseStringName(xmlParserCtxt* ctxt, const xmlChar** str) {
  const xmlChar* p = *str;
  int l = 0;
  int c = string_char(p, &l);
  if (l == 0 || !is_name_start_char(ctxt, c)) return nullptr;
  int max_len = max_name_length(ctxt);
  long len = 0;
  while (l != 0 && is_name_char(ctxt, c)) {
    len += l;
    if (len > max_len) {
      err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, "NCName");
      return nullptr;
    }
    p += l;
    c = string_char(p, &l);
  }
  xmlChar* name = xmlStrndup(*str, static_cast<int>(len));
  if (name == nullptr) {
    err_memory(ctxt);
    return nullptr;
  }
  *str = p;
  return name;
}

int xmlParseStringCharRef(xmlParserCtxt* ctxt, const xmlChar** str) {
  const xmlChar* p = *str;
  int val = 0;
  if (p[0] == '&' && p[1] == '#' && p[2] == 'x') {
    p += 3;
    while (*p != ';') {
      int d = hex_value(*p);
      if (d < 0) {
        err_fatal(ctxt, XML_ERR_INVALID_HEX_CHARREF);
        val = 0;
        break;
      }
      val = val * 16 + d;
      if (val > 0x110000) val = 0x110000;
      ++p;
    }
    if (*p == ';') ++p;
  } else if (p[0] == '&' && p[1] == '#') {
    p += 2;
    while (*p != ';') {
      if (*p < '0' || *p > '9') {
        err_fatal(ctxt, XML_ERR_INVALID_DEC_CHARREF);
        val = 0;
        break;
      }
      val = val * 10 + (*p - '0');
      if (val > 0x110000) val = 0x110000;
      ++p;
    }
    if (*p == ';') ++p;
  } else {
    err_fatal(ctxt, XML_ERR_INVALID_CHARREF);
    return 0;
  }
  *str = p;
  if (val >= 0x110000) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR,
                  "xmlParseStringCharRef: character reference out of bounds\n", val);
    return 0;
  }
  if (!is_char(static_cast<unsigned>(val))) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlParseStringCharRef: invalid xmlChar value %d\n",
                  val);
    return 0;
  }
  return val;
}

int xmlParserMultibyteLength(xmlParserCtxt* ctxt, const xmlChar* cur, const char* msg) {
  unsigned c = cur[0];
  if (c >= 0xC2 && c < 0xE0) {
    if ((cur[1] & 0xC0) == 0x80) return 2;
  } else if (c >= 0xE0 && c < 0xF0) {
    if ((cur[1] & 0xC0) == 0x80 && (cur[2] & 0xC0) == 0x80) {
      unsigned v = ((c & 0x0F) << 12) | ((cur[1] & 0x3Fu) << 6) | (cur[2] & 0x3Fu);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        if (v >= 0xFFFE) err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, msg, static_cast<int>(v));
        return 3;
      }
    }
  } else if (c >= 0xF0 && c <= 0xF4) {
    if ((cur[1] & 0xC0) == 0x80 && (cur[2] & 0xC0) == 0x80 && (cur[3] & 0xC0) == 0x80) {
      unsigned v = ((c & 0x07) << 18) | ((cur[1] & 0x3Fu) << 12) | ((cur[2] & 0x3Fu) << 6) |
                   (cur[3] & 0x3Fu);
      if (v >= 0x10000 && v <= 0x10FFFF) return 4;
    }
  }
  report_bad_encoding(ctxt);
  return 0;
}

}  // namespace qx

using namespace qx;

extern "C" {

QUARNIX_API int xmlIsLetter(int c) { return c >= 0 && is_letter(static_cast<unsigned>(c)); }

QUARNIX_API const xmlChar* xmlParseName(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  return parse_name_hashed(ctxt, false).name;
}

QUARNIX_API xmlChar* xmlParseNmtoken(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  grow(ctxt);
  int max_len = max_name_length(ctxt);
  const xmlChar* cur = ctxt->input->cur;
  const xmlChar* end = ascii_run(cur, kName, kName);
  if (end != cur && *end != 0 && *end < 0x80) [[likely]] {
    if (end - cur > max_len) {
      err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, "NmToken");
      return nullptr;
    }
    xmlChar* tok = xmlStrndup(cur, static_cast<int>(end - cur));
    if (tok == nullptr) {
      err_memory(ctxt);
      return nullptr;
    }
    ctxt->input->column += static_cast<int>(end - cur);
    ctxt->input->cur = end;
    return tok;
  }
  auto test = [ctxt](int c) { return is_name_char(ctxt, c); };
  Scan s = scan_slow(ctxt, test, test, max_len);
  if (s.len < 0) {
    err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, "NmToken");
    return nullptr;
  }
  if (s.len == 0) return nullptr;
  const xmlChar* text = scan_text(ctxt, s);
  if (text == nullptr) return nullptr;
  xmlChar* tok = xmlStrndup(text, static_cast<int>(s.len));
  if (tok == nullptr) err_memory(ctxt);
  return tok;
}

QUARNIX_API xmlChar* xmlSplitQName(xmlParserCtxt* ctxt, const xmlChar* name, xmlChar** prefix) {
  if (prefix == nullptr) return nullptr;
  *prefix = nullptr;
  if (name == nullptr) return nullptr;
  const xmlChar* colon = name[0] == ':' ? nullptr : xmlStrchr(name, ':');
  if (colon == nullptr || colon[1] == 0) {
    xmlChar* whole = xmlStrdup(name);
    if (whole == nullptr && ctxt != nullptr) err_memory(ctxt);
    return whole;
  }
  xmlChar* pre = xmlStrndup(name, static_cast<int>(colon - name));
  xmlChar* local = pre != nullptr ? xmlStrdup(colon + 1) : nullptr;
  if (local == nullptr) {
    xmlFree(pre);
    if (ctxt != nullptr) err_memory(ctxt);
    return nullptr;
  }
  int l = 0;
  int c = string_char(local, &l);
  bool ok = (c < 0x80 && (kNameClass[c] & kStart)) ||
            (ctxt != nullptr && old_rules(ctxt) && is_letter(static_cast<unsigned>(c)));
  if (!ok) {
    xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_NAMESPACE, XML_NS_ERR_QNAME, XML_ERR_FATAL, name,
                      nullptr, nullptr, 0, "Name %s is not XML Namespace compliant\n", name);
  }
  *prefix = pre;
  return local;
}

QUARNIX_API int xmlParseCharRef(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return 0;
  int val = 0;
  int count = 0;
  bool hex = looking_at(ctxt, "&#x");
  if (hex || looking_at(ctxt, "&#")) {
    skip_bytes(ctxt, hex ? 3 : 2);
    grow(ctxt);
    // Common case: a few digits and the ';' in the window (it ends in a
    // 0, which stops the scan), read through a local pointer. Seven digits
    // cannot overflow, and the value only grows with each digit, so
    // clamping once at the end matches clamping at every step. Anything
    // else (an error, a reference cut by the window) takes the loop below.
    const xmlChar* p = ctxt->input->cur;
    int n = 0;
    int v = 0;
    for (; n < 7; ++n) {
      const xmlChar c = p[n];
      const int d = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) break;
      v = v * (hex ? 16 : 10) + d;
    }
    if (n > 0 && p[n] == ';' && !parser_stopped(ctxt)) {
      ctxt->input->cur += n;
      ctxt->input->column += n;
      val = v > 0x110000 ? 0x110000 : v;
    }
    while (cur_byte(ctxt) != ';' && !parser_stopped(ctxt)) {
      if (++count > 20) {
        count = 0;
        grow(ctxt);
      }
      xmlChar c = cur_byte(ctxt);
      int d = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) {
        err_fatal(ctxt, hex ? XML_ERR_INVALID_HEX_CHARREF : XML_ERR_INVALID_DEC_CHARREF);
        val = 0;
        break;
      }
      val = val * (hex ? 16 : 10) + d;
      if (val > 0x110000) val = 0x110000;
      ctxt->input->cur++;
      ctxt->input->column++;
    }
    if (cur_byte(ctxt) == ';') skip_bytes(ctxt, 1);
  } else {
    if (cur_byte(ctxt) == '&') skip_bytes(ctxt, 1);
    err_fatal(ctxt, XML_ERR_INVALID_CHARREF);
  }
  if (val >= 0x110000) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR,
                  "xmlParseCharRef: character reference out of bounds\n", val);
    return 0xFFFD;
  }
  if (!is_char(static_cast<unsigned>(val))) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlParseCharRef: invalid xmlChar value %d\n", val);
  }
  return val;
}

}  // extern "C"
