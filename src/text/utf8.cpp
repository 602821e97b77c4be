// UTF-8 helpers: measuring, positioning, decoding, validating and encoding
// characters in zero-terminated strings. No walk reads past the terminator:
// a continuation byte is always checked before the cursor moves onto it.
#include <bit>
#include <climits>
#include <cstring>

#include "quarnix/text.h"

namespace {

constexpr bool is_continuation(xmlChar b) { return (b & 0xC0) == 0x80; }

// Number of bytes a lead byte announces: its leading one bits, 2 to 7.
// Only meaningful for a lead in 0xC0-0xFE.
int lead_size(xmlChar b) { return std::countl_one(static_cast<unsigned char>(b)); }

// Steps over the character at p for the positioning walks: a lead byte
// must be followed by the continuation bytes it announces. Null if p holds a
// stray continuation byte or the sequence is cut short.
const xmlChar* skip_char(const xmlChar* p) {
  xmlChar b = *p++;
  if (b < 0x80) return p;
  if (b < 0xC0 || b == 0xFF) return nullptr;
  for (int extra = lead_size(b) - 1; extra > 0; --extra) {
    if (!is_continuation(*p)) return nullptr;
    ++p;
  }
  return p;
}

}  // namespace

extern "C" {

QUARNIX_API int xmlUTF8Size(const xmlChar* s) {
  if (s == nullptr) return -1;
  xmlChar b = *s;
  if (b < 0x80) return 1;
  if (b < 0xC0 || b == 0xFF) return -1;
  return lead_size(b);
}

QUARNIX_API int xmlUTF8Strlen(const xmlChar* s) {
  if (s == nullptr) return -1;
  size_t count = 0;
  for (;;) {
    // ASCII runs stay in this loop.
    while (*s != 0 && *s < 0x80) {
      ++s;
      ++count;
    }
    xmlChar b = *s;
    if (b == 0) break;
    if (!is_continuation(s[1])) return -1;
    if (b >= 0xE0) {
      if (!is_continuation(s[2])) return -1;
      if (b >= 0xF0) {
        if ((b & 0xF8) != 0xF0 || !is_continuation(s[3])) return -1;
        s += 4;
      } else {
        s += 3;
      }
    } else {
      s += 2;
    }
    ++count;
  }
  return count > INT_MAX ? 0 : static_cast<int>(count);
}

QUARNIX_API int xmlUTF8Strsize(const xmlChar* s, int n) {
  if (s == nullptr || n <= 0) return 0;
  const xmlChar* p = s;
  for (; n > 0 && *p != 0; --n) {
    xmlChar b = *p++;
    if (b < 0xC0) continue;
    int extra = (b == 0xFF ? 7 : lead_size(b)) - 1;  // a sequence spans at most 7 bytes
    for (; extra > 0 && *p != 0; --extra) ++p;
  }
  size_t size = static_cast<size_t>(p - s);
  return size > INT_MAX ? 0 : static_cast<int>(size);
}

QUARNIX_API const xmlChar* xmlUTF8Strpos(const xmlChar* s, int i) {
  if (s == nullptr || i < 0) return nullptr;
  for (; i > 0; --i) {
    if (*s == 0) return nullptr;
    s = skip_char(s);
    if (s == nullptr) return nullptr;
  }
  return s;
}

QUARNIX_API int xmlUTF8Strloc(const xmlChar* s, const xmlChar* c) {
  if (s == nullptr || c == nullptr) return -1;
  int size = xmlUTF8Size(c);
  if (size <= 0) return -1;
  for (int index = 0; *s != 0; ++index) {
    if (xmlStrncmp(s, c, size) == 0) return index;
    if (index == INT_MAX) return -1;
    s = skip_char(s);
    if (s == nullptr) return -1;
  }
  return -1;
}

QUARNIX_API int xmlUTF8Charcmp(const xmlChar* a, const xmlChar* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  int size = xmlUTF8Size(a);
  if (size <= 0) return 0;
  return xmlStrncmp(a, b, size);
}

QUARNIX_API int xmlGetUTF8Char(const xmlChar* s, int* len) {
  if (len == nullptr) return -1;
  int avail = *len;
  if (s == nullptr || avail < 1) {
    *len = 0;
    return -1;
  }
  xmlChar b = s[0];
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  int size = 0;
  int val = 0;
  int min = 0;
  if (b < 0xC2) {  // continuation byte, or the lead of an overlong pair
  } else if (b < 0xE0) {
    size = 2;
    val = b & 0x1F;
    min = 0x80;
  } else if (b < 0xF0) {
    size = 3;
    val = b & 0x0F;
    min = 0x800;
  } else if (b < 0xF8) {
    size = 4;
    val = b & 0x07;
    min = 0x10000;
  }  // 0xF8-0xFF lead no UTF-8 sequence: size stays 0
  if (size == 0 || avail < size) {
    *len = 0;
    return -1;
  }
  for (int k = 1; k < size; ++k) {
    if (!is_continuation(s[k])) {
      *len = 0;
      return -1;
    }
    val = (val << 6) | (s[k] & 0x3F);
  }
  if (val < min || val > 0x10FFFF || (val >= 0xD800 && val <= 0xDFFF)) {
    *len = 0;
    return -1;
  }
  *len = size;
  return val;
}

QUARNIX_API int xmlCheckUTF8(const xmlChar* s) {
  if (s == nullptr) return 0;
  for (;;) {
    while (*s != 0 && *s < 0x80) ++s;
    xmlChar b = *s;
    if (b == 0) return 1;
    int extra;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
    } else {
      return 0;
    }
    ++s;
    for (; extra > 0; --extra, ++s) {
      if (!is_continuation(*s)) return 0;
    }
  }
}

QUARNIX_API int xmlCopyCharMultiByte(xmlChar* out, int val) {
  if (out == nullptr || val < 0) return 0;
  if (val < 0x80) {
    out[0] = static_cast<xmlChar>(val);
    return 1;
  }
  int size;
  if (val < 0x800) {
    size = 2;
  } else if (val < 0x10000) {
    size = 3;
  } else if (val <= 0x10FFFF) {
    size = 4;
  } else {
    return 0;
  }
  static constexpr xmlChar kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int k = size - 1; k > 0; --k) {
    out[k] = static_cast<xmlChar>(0x80 | (val & 0x3F));
    val >>= 6;
  }
  out[0] = static_cast<xmlChar>(kLeadMark[size] | val);
  return size;
}

QUARNIX_API int xmlCopyChar(int /*len*/, xmlChar* out, int val) {
  return xmlCopyCharMultiByte(out, val);
}

// ---- Duplication by characters ----

QUARNIX_API xmlChar* xmlUTF8Strndup(const xmlChar* s, int n) {
  if (s == nullptr || n < 0) return nullptr;
  return xmlStrndup(s, xmlUTF8Strsize(s, n));
}

QUARNIX_API xmlChar* xmlUTF8Strsub(const xmlChar* s, int start, int n) {
  if (s == nullptr || start < 0 || n < 0) return nullptr;
  const xmlChar* from = xmlUTF8Strpos(s, start);
  if (from == nullptr) return nullptr;
  return xmlUTF8Strndup(from, n);
}

}  // extern "C"
