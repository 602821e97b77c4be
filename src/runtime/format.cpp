// Bounded, allocating printf-style formatting for error messages, and the
// escaping of "%" in texts that are passed on as formats.
#include "runtime/format.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qx {

namespace {

// Runs one bounded formatting call on a copy of the argument list.
__attribute__((format(printf, 3, 0))) int format_into(char* buf, size_t size, const char* format,
                                                      va_list args) {
  va_list copy;
  va_copy(copy, args);
  int ret = std::vsnprintf(buf, size, format, copy);
  va_end(copy);
  return ret;
}

// Cuts a text that filled its buffer back to a character boundary: the
// character at the end is dropped whole (complete or not), a final ASCII
// byte stays.
void cut_at_char_boundary(char* buf, size_t size) {
  buf[size - 1] = 0;
  size_t end = std::strlen(buf);
  while (end > 0) {
    auto b = static_cast<unsigned char>(buf[end - 1]);
    if (b < 0x80) break;
    --end;
    if (b >= 0xC0) break;
  }
  buf[end] = 0;
}

}  // namespace

int xmlStrFormatAlloc(xmlChar** out, int limit, const char* format, va_list args) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (format == nullptr) return 1;
  const size_t cap = limit < 32 ? 32 : static_cast<size_t>(limit);

  char probe[1];
  int len = format_into(probe, sizeof probe, format, args);
  char* buf;
  size_t size;
  if (len > 0) {
    bool fits = static_cast<size_t>(len) < cap;
    size = fits ? static_cast<size_t>(len) + 1 : cap;
    buf = static_cast<char*>(xmlMalloc(size));
    if (buf == nullptr) return -1;
    if (format_into(buf, size, format, args) < 0) {
      xmlFree(buf);
      return 1;
    }
    if (fits) {
      *out = reinterpret_cast<xmlChar*>(buf);
      return 0;
    }
  } else {
    // Empty output, or a C library that cannot measure: grow until the
    // text fits or the limit is reached.
    size = 32;
    for (;;) {
      buf = static_cast<char*>(xmlMalloc(size));
      if (buf == nullptr) return -1;
      int ret = format_into(buf, size, format, args);
      if (ret >= 0 && static_cast<size_t>(ret) < size - 1) {
        *out = reinterpret_cast<xmlChar*>(buf);
        return 0;
      }
      if (size >= cap) break;
      xmlFree(buf);
      size = cap / 2 < size ? cap : size * 2;
    }
  }
  cut_at_char_boundary(buf, size);
  *out = reinterpret_cast<xmlChar*>(buf);
  return 1;
}

xmlChar* xmlEscapeFormatString(xmlChar** s) {
  if (s == nullptr || *s == nullptr) return nullptr;
  xmlChar* old = *s;
  size_t len = 0;
  size_t percents = 0;
  for (; old[len] != 0; ++len) percents += old[len] == '%';
  if (percents == 0) return old;
  if (len > INT_MAX || percents > INT_MAX - len) return nullptr;
  auto* escaped = static_cast<xmlChar*>(xmlMalloc(len + percents + 1));
  if (escaped == nullptr) {
    xmlFree(old);
    *s = nullptr;
    return nullptr;
  }
  xmlChar* w = escaped;
  for (size_t i = 0; i < len; ++i) {
    *w++ = old[i];
    if (old[i] == '%') *w++ = '%';
  }
  *w = 0;
  xmlFree(old);
  *s = escaped;
  return escaped;
}

}  // namespace qx
