// The general text escaper: markup characters as entity references,
// optionally non-ASCII as hexadecimal character references, with HTML and
// attribute variants. Text only, so the output layer can use it too.
#include "text/escape.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "quarnix/text.h"

namespace {

// ASCII bytes copied unchanged by every flag combination: tab, line feed
// and 0x20..0x7F except the double quote, ampersand, less-than and
// greater-than signs.
constexpr std::array<bool, 128> kPlain = [] {
  std::array<bool, 128> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['&'] = t['<'] = t['>'] = false;
  t['\t'] = t['\n'] = true;
  return t;
}();

// Growable output; every append checks its room first, so nothing is ever
// written past the allocation.
class Out {
 public:
  ~Out() { xmlFree(buf_); }

  bool init() {
    buf_ = static_cast<xmlChar*>(xmlMallocAtomic(cap_));
    return buf_ != nullptr;
  }

  // Appends n bytes; final marks the part that ends the input, which
  // needs no slack beyond it.
  bool append(const void* bytes, size_t n, bool final) {
    if (n >= cap_ - len_) {
      // Twice the capacity plus what is left to write; only the sum when
      // this part ends the input. One byte more for the terminator.
      if (n > kMax || cap_ > kMax - n) return false;
      size_t want = cap_ + n + 1;
      if (!final) want = want > kMax / 2 ? kMax : 2 * want;
      if (want > kMax) return false;
      xmlChar* grown = static_cast<xmlChar*>(xmlRealloc(buf_, want));
      if (grown == nullptr) return false;
      buf_ = grown;
      cap_ = want;
    }
    memcpy(buf_ + len_, bytes, n);
    len_ += n;
    return true;
  }

  bool append(const char* s, bool final = false) { return append(s, strlen(s), final); }

  xmlChar* finish() {
    buf_[len_] = 0;
    xmlChar* ret = buf_;
    buf_ = nullptr;
    return ret;
  }

 private:
  static constexpr size_t kMax = INT_MAX;  // strings carry int lengths
  xmlChar* buf_ = nullptr;
  size_t cap_ = 50;
  size_t len_ = 0;
};

// Decodes one UTF-8 sequence of at most four bytes within avail bytes.
// Returns the code point (surrogates and values above U+10FFFF included:
// the caller tests validity) and its length, or -1 for a malformed or
// overlong sequence.
int decode_utf8(const xmlChar* s, size_t avail, int* len) {
  unsigned c = s[0];
  int n;
  unsigned min;
  if (c >= 0xC0 && c < 0xE0) {
    n = 2, c &= 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3, c &= 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c < 0xF8) {
    n = 4, c &= 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (avail < static_cast<size_t>(n)) return -1;
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c < min) return -1;
  *len = n;
  return static_cast<int>(c);
}

bool is_xml_char(unsigned c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace

namespace qx {

int xmlSerializeHexCharRef(char* out, unsigned int code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = out;
  *p++ = '&';
  *p++ = '#';
  *p++ = 'x';
  int shift = 28;
  while (shift > 0 && ((code >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *p++ = kHex[(code >> shift) & 0xF];
  *p++ = ';';
  *p = 0;
  return static_cast<int>(p - out);
}

xmlChar* xmlEscapeText(const xmlChar* text, unsigned flags) {
  if (text == nullptr) return nullptr;
  const bool html = (flags & XML_ESCAPE_HTML) != 0;
  const bool html_attr = html && (flags & XML_ESCAPE_ATTR) != 0;
  const bool non_ascii = (flags & XML_ESCAPE_NON_ASCII) != 0;
  const bool allow_invalid = (flags & XML_ESCAPE_ALLOW_INVALID) != 0;
  const size_t total = strlen(reinterpret_cast<const char*>(text));
  const xmlChar* end = text + total;
  Out out;
  if (!out.init()) return nullptr;

  const xmlChar* cur = text;
  while (cur < end) {
    // The run of bytes that need no change, copied at once.
    const xmlChar* run = cur;
    while (cur < end && (*cur < 0x80 ? kPlain[*cur] : !non_ascii)) ++cur;
    if (cur > run && !out.append(run, cur - run, cur == end)) return nullptr;
    if (cur == end) break;

    xmlChar c = *cur;
    bool ok = true;
    if (c == '&') {
      const xmlChar* close = nullptr;
      if (html_attr && cur[1] == '{')
        close = reinterpret_cast<const xmlChar*>(strchr(reinterpret_cast<const char*>(cur), '}'));
      if (close != nullptr) {
        ok = out.append(cur, close + 1 - cur, close + 1 == end);
        cur = close + 1;
      } else {
        ok = out.append("&amp;");
        ++cur;
      }
    } else if (c == '<') {
      const xmlChar* close = nullptr;
      if (html_attr && strncmp(reinterpret_cast<const char*>(cur), "<!--", 4) == 0)
        close =
            reinterpret_cast<const xmlChar*>(strstr(reinterpret_cast<const char*>(cur) + 4, "-->"));
      if (close != nullptr) {
        ok = out.append(cur, close + 3 - cur, close + 3 == end);
        cur = close + 3;
      } else {
        ok = out.append("&lt;");
        ++cur;
      }
    } else if (c == '>') {
      ok = out.append("&gt;");
      ++cur;
    } else if (c == '"') {
      ok = (flags & XML_ESCAPE_QUOT) ? out.append("&quot;") : out.append(cur, 1, cur + 1 == end);
      ++cur;
    } else if (c == '\r') {
      ok = html ? out.append(cur, 1, cur + 1 == end) : out.append("&#13;");
      ++cur;
    } else if (c >= 0x80) {
      // Only reached with XML_ESCAPE_NON_ASCII.
      char ref[16];
      int len = 0;
      int code = decode_utf8(cur, end - cur, &len);
      if (code < 0) {
        code = 0xFFFD;
        len = 1;
      } else if (!allow_invalid && !is_xml_char(static_cast<unsigned>(code))) {
        code = 0xFFFD;
      }
      int n = xmlSerializeHexCharRef(ref, static_cast<unsigned>(code));
      ok = out.append(ref, n, false);
      cur += len;
    } else {
      // Other control characters: dropped unless HTML or invalid
      // characters are allowed.
      if (html || allow_invalid) ok = out.append(cur, 1, cur + 1 == end);
      ++cur;
    }
    if (!ok) return nullptr;
  }
  return out.finish();
}

}  // namespace qx
