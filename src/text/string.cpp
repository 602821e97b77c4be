// Byte strings: duplication through the memory hooks, null-tolerant and
// case-folding comparison, searching, reallocating concatenation and the
// bounded formatters. Lengths are int; sizes are checked
// against INT_MAX before any arithmetic that could overflow.

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quarnix/text.h"

namespace {

// ASCII case folding: "A"-"Z" to "a"-"z", every other byte to itself.
constexpr std::array<xmlChar, 256> kFold = [] {
  std::array<xmlChar, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<xmlChar>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<xmlChar>(c - 'A' + 'a');
  return t;
}();

const char* as_char(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// A new buffer of n + 1 bytes holding the n bytes at s and a terminator.
xmlChar* copy_bytes(const xmlChar* s, size_t n) {
  auto* copy = static_cast<xmlChar*>(xmlMalloc(n + 1));
  if (copy == nullptr) return nullptr;
  if (n != 0) std::memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

// Shared body of the null-tolerant comparisons: the pointer rules first,
// then at most n bytes, folded through kFold when kFolded is set.
template <bool kFolded>
int compare(const xmlChar* a, const xmlChar* b, size_t n) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (size_t i = 0; i < n; ++i) {
    int ca = kFolded ? kFold[a[i]] : a[i];
    int cb = kFolded ? kFold[b[i]] : b[i];
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

extern "C" {

// ---- Duplication ----

QUARNIX_API xmlChar* xmlStrndup(const xmlChar* s, int n) {
  if (s == nullptr || n < 0) return nullptr;
  return copy_bytes(s, static_cast<size_t>(n));
}

QUARNIX_API xmlChar* xmlStrdup(const xmlChar* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(as_char(s));
  if (n > INT_MAX) return nullptr;
  return copy_bytes(s, n);
}

QUARNIX_API xmlChar* xmlCharStrndup(const char* s, int n) {
  if (s == nullptr || n < 0) return nullptr;
  auto* copy = static_cast<xmlChar*>(xmlMalloc(static_cast<size_t>(n) + 1));
  if (copy == nullptr) return nullptr;
  size_t len = strnlen(s, static_cast<size_t>(n));
  if (len != 0) std::memcpy(copy, s, len);
  copy[len] = 0;
  copy[n] = 0;
  return copy;
}

QUARNIX_API xmlChar* xmlCharStrdup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  if (n > INT_MAX) return nullptr;
  return copy_bytes(reinterpret_cast<const xmlChar*>(s), n);
}

QUARNIX_API xmlChar* xmlStrsub(const xmlChar* s, int start, int n) {
  if (s == nullptr || start < 0 || n < 0) return nullptr;
  // The string must have a byte at `start`; the copy never reads past its end.
  if (strnlen(as_char(s), static_cast<size_t>(start) + 1) <= static_cast<size_t>(start))
    return nullptr;
  const xmlChar* from = s + start;
  return copy_bytes(from, strnlen(as_char(from), static_cast<size_t>(n)));
}

// ---- Comparison ----

QUARNIX_API int xmlStrcmp(const xmlChar* a, const xmlChar* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  // strcmp's sign is portable but its magnitude is not: find the byte.
  while (*a == *b) {
    if (*a == 0) return 0;
    ++a;
    ++b;
  }
  return int(*a) - int(*b);
}

QUARNIX_API int xmlStrEqual(const xmlChar* a, const xmlChar* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  // Most unequal strings differ in their first byte: answer those inline.
  if (*a != *b) return 0;
  return std::strcmp(as_char(a), as_char(b)) == 0;
}

QUARNIX_API int xmlStrQEqual(const xmlChar* prefix, const xmlChar* local, const xmlChar* qname) {
  if (prefix == nullptr) return xmlStrEqual(local, qname);
  if (local == nullptr || qname == nullptr) return 0;
  while (*prefix != 0) {
    if (*prefix++ != *qname++) return 0;
  }
  if (*qname++ != ':') return 0;
  return std::strcmp(as_char(local), as_char(qname)) == 0;
}

QUARNIX_API int xmlStrncmp(const xmlChar* a, const xmlChar* b, int n) {
  if (n <= 0) return 0;
  return compare<false>(a, b, static_cast<size_t>(n));
}

QUARNIX_API int xmlStrcasecmp(const xmlChar* a, const xmlChar* b) {
  return compare<true>(a, b, SIZE_MAX);
}

QUARNIX_API int xmlStrncasecmp(const xmlChar* a, const xmlChar* b, int n) {
  if (n <= 0) return 0;
  return compare<true>(a, b, static_cast<size_t>(n));
}

// ---- Searching and measuring ----

QUARNIX_API int xmlStrlen(const xmlChar* s) {
  if (s == nullptr) return 0;
  size_t n = std::strlen(as_char(s));
  return n > INT_MAX ? 0 : static_cast<int>(n);
}

QUARNIX_API const xmlChar* xmlStrchr(const xmlChar* s, xmlChar c) {
  if (s == nullptr || c == 0) return nullptr;
  return reinterpret_cast<const xmlChar*>(std::strchr(as_char(s), c));
}

QUARNIX_API const xmlChar* xmlStrstr(const xmlChar* s, const xmlChar* t) {
  if (s == nullptr || t == nullptr) return nullptr;
  if (*t == 0) return s;
  return reinterpret_cast<const xmlChar*>(std::strstr(as_char(s), as_char(t)));
}

QUARNIX_API const xmlChar* xmlStrcasestr(const xmlChar* s, const xmlChar* t) {
  if (s == nullptr || t == nullptr) return nullptr;
  if (*t == 0) return s;
  const xmlChar first = kFold[*t];
  for (; *s != 0; ++s) {
    if (kFold[*s] != first) continue;
    size_t i = 1;
    while (t[i] != 0 && kFold[s[i]] == kFold[t[i]]) ++i;
    if (t[i] == 0) return s;
    // s ended inside the match: no later position can match either.
    if (s[i] == 0) return nullptr;
  }
  return nullptr;
}

// ---- Concatenation ----

QUARNIX_API xmlChar* xmlStrncat(xmlChar* s, const xmlChar* t, int n) {
  if (t == nullptr || n == 0) return s;
  if (n < 0) return nullptr;
  if (s == nullptr) return xmlStrndup(t, n);
  size_t len = std::strlen(as_char(s));
  if (len > static_cast<size_t>(INT_MAX - n)) return nullptr;
  size_t total = len + static_cast<size_t>(n);
  // t may lie inside s (appending a string to itself): the reallocation
  // can move it, so keep its offset rather than its address.
  auto base = reinterpret_cast<uintptr_t>(s);
  auto tail = reinterpret_cast<uintptr_t>(t);
  bool inside = tail >= base && tail <= base + len;
  auto* grown = static_cast<xmlChar*>(xmlRealloc(s, total + 1));
  if (grown == nullptr) {
    xmlFree(s);
    return nullptr;
  }
  if (inside) t = grown + (tail - base);
  std::memmove(grown + len, t, static_cast<size_t>(n));
  grown[total] = 0;
  return grown;
}

QUARNIX_API xmlChar* xmlStrncatNew(const xmlChar* s, const xmlChar* t, int n) {
  if (t == nullptr) return xmlStrdup(s);
  size_t tail = static_cast<size_t>(n);
  if (n < 0) {
    tail = std::strlen(as_char(t));
    if (tail > INT_MAX) return nullptr;
  }
  if (s == nullptr) return copy_bytes(t, tail);
  if (tail == 0) return xmlStrdup(s);
  size_t len = std::strlen(as_char(s));
  if (len > INT_MAX - tail) return nullptr;
  auto* joined = static_cast<xmlChar*>(xmlMalloc(len + tail + 1));
  if (joined == nullptr) return nullptr;
  std::memcpy(joined, s, len);
  std::memcpy(joined + len, t, tail);
  joined[len + tail] = 0;
  return joined;
}

QUARNIX_API xmlChar* xmlStrcat(xmlChar* s, const xmlChar* t) {
  if (t == nullptr) return s;
  if (s == nullptr) return xmlStrdup(t);
  size_t n = std::strlen(as_char(t));
  if (n > INT_MAX) return nullptr;
  return xmlStrncat(s, t, static_cast<int>(n));
}

// ---- Formatting ----

QUARNIX_API int xmlStrVPrintf(xmlChar* buf, int size, const char* format, va_list args) {
  if (buf == nullptr || format == nullptr || size < 0) return -1;
  int ret = std::vsnprintf(reinterpret_cast<char*>(buf), static_cast<size_t>(size), format, args);
  if (size > 0) buf[size - 1] = 0;
  return ret;
}

QUARNIX_API int xmlStrPrintf(xmlChar* buf, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int ret = xmlStrVPrintf(buf, size, format, args);
  va_end(args);
  return ret;
}

}  // extern "C"
