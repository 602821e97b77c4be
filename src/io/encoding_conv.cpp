// The built-in converters (UTF-8, UTF-16LE/BE, UTF-16 with byte-order mark,
// ISO-8859-1, US-ASCII), the static handler table they fill, the legacy
// ISO-8859-1 entry points, and the dispatch that calls any handler's
// converters. ASCII runs are copied eight bytes per step.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/encoding.h"
#include "quarnix/encoding.h"

namespace qx {

int utf8_decode(const unsigned char* p, size_t n, uint32_t* cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int len;
  uint32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0xC2) {
    return -1;  // continuation byte, or the lead of an overlong pair
  } else if (c < 0xE0) {
    len = 2;
    v = c & 0x1F;
  } else if (c < 0xF0) {
    len = 3;
    v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c < 0xF5) {
    len = 4;
    v = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= n) return 0;
    unsigned char b = p[i];
    if (b < lo || b > hi) return -1;
    lo = 0x80;
    hi = 0xBF;
    v = (v << 6) | (b & 0x3F);
  }
  *cp = v;
  return len;
}

size_t utf8_valid_prefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    i += ascii_prefix(p + i, n - i);
    if (i >= n) break;
    uint32_t cp;
    int len = utf8_decode(p + i, n - i, &cp);
    if (len <= 0) break;
    i += static_cast<size_t>(len);
  }
  return i;
}

namespace {

// The cores below take valid arguments: non-null buffers and non-negative
// lengths. They store the bytes consumed and written and return 0,
// XML_ENC_ERR_INPUT or XML_ENC_ERR_SPACE.
using Core = int (*)(unsigned char* out, int* outlen, const unsigned char* in, int* inlen);

// Stores the counts of a finished run.
inline int finish(int status, unsigned char* out, const unsigned char* op, int* outlen,
                  const unsigned char* in, const unsigned char* ip, int* inlen) {
  *outlen = static_cast<int>(op - out);
  *inlen = static_cast<int>(ip - in);
  return status;
}

// Copies whole eight-byte ASCII words while both sides have room for them.
inline void copy_ascii_words(const unsigned char*& ip, const unsigned char* iend,
                             unsigned char*& op, const unsigned char* oend) {
  size_t words = std::min(static_cast<size_t>(iend - ip), static_cast<size_t>(oend - op)) / 8;
  for (; words > 0; --words) {
    uint64_t v = load_u64(ip);
    std::memcpy(op, &v, 8);
    uint64_t high = v & kHighBits;
    if (high != 0) {
      // The ASCII bytes before the first high one count; the rest of the
      // word, stored already, is overwritten by what follows.
      int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                           : std::countl_zero(high);
      ip += bit / 8;
      op += bit / 8;
      return;
    }
    ip += 8;
    op += 8;
  }
}

int utf8_copy(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  int n = std::min(*inlen, *outlen);
  std::memcpy(out, in, static_cast<size_t>(n));
  int status = *outlen < *inlen ? XML_ENC_ERR_SPACE : XML_ENC_ERR_SUCCESS;
  *outlen = *inlen = n;
  return status;
}

// US-ASCII in both directions: a plain copy that stops at any byte >= 0x80.
int ascii_copy(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  size_t limit = static_cast<size_t>(std::min(*inlen, *outlen));
  size_t n = ascii_prefix(in, limit);
  std::memcpy(out, in, n);
  int status = XML_ENC_ERR_SUCCESS;
  if (n < limit) {
    status = XML_ENC_ERR_INPUT;
  } else if (*outlen < *inlen) {
    status = XML_ENC_ERR_SPACE;
  }
  *outlen = *inlen = static_cast<int>(n);
  return status;
}

int latin1_to_utf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const unsigned char* ip = in;
  const unsigned char* iend = in + *inlen;
  unsigned char* op = out;
  unsigned char* oend = out + *outlen;
  while (ip < iend) {
    copy_ascii_words(ip, iend, op, oend);
    if (ip >= iend) break;
    unsigned char c = *ip;
    if (c < 0x80) {
      if (op >= oend) break;
      *op++ = c;
    } else {
      if (oend - op < 2) break;
      *op++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *op++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    ++ip;
  }
  int status = ip < iend ? XML_ENC_ERR_SPACE : XML_ENC_ERR_SUCCESS;
  return finish(status, out, op, outlen, in, ip, inlen);
}

int utf8_to_latin1(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const unsigned char* ip = in;
  const unsigned char* iend = in + *inlen;
  unsigned char* op = out;
  unsigned char* oend = out + *outlen;
  int status = XML_ENC_ERR_SUCCESS;
  while (ip < iend) {
    copy_ascii_words(ip, iend, op, oend);
    if (ip >= iend) break;
    unsigned char c = *ip;
    if (c < 0x80) {
      if (op >= oend) {
        status = XML_ENC_ERR_SPACE;
        break;
      }
      *op++ = c;
      ++ip;
      continue;
    }
    if (c != 0xC2 && c != 0xC3) {
      status = XML_ENC_ERR_INPUT;  // outside ISO-8859-1, or malformed
      break;
    }
    if (iend - ip < 2) break;  // cut by the end: left for the next call
    unsigned char c2 = ip[1];
    if ((c2 & 0xC0) != 0x80) {
      status = XML_ENC_ERR_INPUT;
      break;
    }
    if (op >= oend) {
      status = XML_ENC_ERR_SPACE;
      break;
    }
    *op++ = static_cast<unsigned char>(((c & 0x03) << 6) | (c2 & 0x3F));
    ip += 2;
  }
  return finish(status, out, op, outlen, in, ip, inlen);
}

// Byte order of a UTF-16 form: the byte of each unit holding the high bits.
template <bool kLittle>
inline unsigned unit_at(const unsigned char* p) {
  return kLittle ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

template <bool kLittle>
inline void put_unit(unsigned char* p, unsigned u) {
  p[kLittle ? 0 : 1] = static_cast<unsigned char>(u & 0xFF);
  p[kLittle ? 1 : 0] = static_cast<unsigned char>(u >> 8);
}

// Mask, in the host's word order, of the bits that must be clear for four
// UTF-16 units (eight bytes) to be ASCII.
template <bool kLittle>
constexpr uint64_t utf16_ascii_mask() {
  unsigned char bytes[8] = {};
  for (int i = 0; i < 8; i += 2) {
    bytes[i + (kLittle ? 0 : 1)] = 0x80;  // low byte: below 0x80
    bytes[i + (kLittle ? 1 : 0)] = 0xFF;  // high byte: zero
  }
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) {
    int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
    w |= uint64_t{bytes[i]} << shift;
  }
  return w;
}

template <bool kLittle>
int utf16_to_utf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  constexpr uint64_t kMask = utf16_ascii_mask<kLittle>();
  constexpr int kLow = kLittle ? 0 : 1;
  const unsigned char* ip = in;
  const unsigned char* iend = in + *inlen;
  unsigned char* op = out;
  unsigned char* oend = out + *outlen;
  int status = XML_ENC_ERR_SUCCESS;
  while (iend - ip >= 2) {
    // ASCII run: four units per step, as long as both sides have room.
    size_t words = std::min(static_cast<size_t>(iend - ip) / 8, static_cast<size_t>(oend - op) / 4);
    size_t w = 0;
    while (w < words) {
      uint64_t v = load_u64(ip);
      if ((v & kMask) != 0) break;
      if constexpr (std::endian::native == std::endian::little) {
        v >>= 8 * kLow;  // the low bytes of the units now sit at bits 0, 16, 32, 48
        auto packed = static_cast<uint32_t>((v & 0xFF) | ((v >> 8) & 0xFF00) |
                                            ((v >> 16) & 0xFF0000) | ((v >> 24) & 0xFF000000));
        std::memcpy(op, &packed, 4);
      } else {
        op[0] = ip[kLow];
        op[1] = ip[2 + kLow];
        op[2] = ip[4 + kLow];
        op[3] = ip[6 + kLow];
      }
      ip += 8;
      op += 4;
      ++w;
    }
    if (iend - ip < 2) break;
    uint32_t c = unit_at<kLittle>(ip);
    int units = 1;
    if (c >= 0xD800 && c < 0xE000) {
      if (c >= 0xDC00) {
        status = XML_ENC_ERR_INPUT;  // low surrogate without a high one
        break;
      }
      if (iend - ip < 4) break;  // the pair is cut by the end
      uint32_t c2 = unit_at<kLittle>(ip + 2);
      if (c2 < 0xDC00 || c2 >= 0xE000) {
        status = XML_ENC_ERR_INPUT;
        break;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
      units = 2;
    }
    int need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (oend - op < need) {
      status = XML_ENC_ERR_SPACE;
      break;
    }
    switch (need) {
      case 1:
        op[0] = static_cast<unsigned char>(c);
        break;
      case 2:
        op[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        op[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      case 3:
        op[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        op[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        op[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      default:
        op[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        op[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        op[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        op[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
    op += need;
    ip += 2 * units;
  }
  // A lone odd byte at the end stays unconsumed without an error.
  return finish(status, out, op, outlen, in, ip, inlen);
}

template <bool kLittle>
int utf8_to_utf16(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const unsigned char* ip = in;
  const unsigned char* iend = in + *inlen;
  unsigned char* op = out;
  unsigned char* oend = out + *outlen;
  int status = XML_ENC_ERR_SUCCESS;
  while (ip < iend) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes widened to sixteen units at once.
    if (iend - ip >= 16 && oend - op >= 32) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ip));
      if (_mm_movemask_epi8(v) == 0) {
        __m128i zero = _mm_setzero_si128();
        __m128i lo = kLittle ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v);
        __m128i hi = kLittle ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op + 16), hi);
        ip += 16;
        op += 32;
        continue;
      }
    }
#endif
    if (iend - ip >= 8 && oend - op >= 16 && (load_u64(ip) & kHighBits) == 0) {
      for (int i = 0; i < 8; ++i) put_unit<kLittle>(op + 2 * i, ip[i]);
      ip += 8;
      op += 16;
      continue;
    }
    uint32_t c = *ip;
    int len = 1;
    if (c >= 0x80) len = utf8_decode(ip, static_cast<size_t>(iend - ip), &c);
    if (len < 0) {
      status = XML_ENC_ERR_INPUT;
      break;
    }
    if (len == 0) break;  // cut by the end: left for the next call
    if (c < 0x10000) {
      if (oend - op < 2) {
        status = XML_ENC_ERR_SPACE;
        break;
      }
      put_unit<kLittle>(op, c);
      op += 2;
    } else {
      if (oend - op < 4) {
        status = XML_ENC_ERR_SPACE;
        break;
      }
      c -= 0x10000;
      put_unit<kLittle>(op, 0xD800 | (c >> 10));
      put_unit<kLittle>(op + 2, 0xDC00 | (c & 0x3FF));
      op += 4;
    }
    ip += len;
  }
  return finish(status, out, op, outlen, in, ip, inlen);
}

// Wraps a core as a context converter: argument checks, and the
// initialisation call (null input) that writes nothing.
template <Core kCore>
int conv(void*, unsigned char* out, int* outlen, const unsigned char* in, int* inlen, int) {
  if (outlen == nullptr || inlen == nullptr) {
    if (outlen != nullptr) *outlen = 0;
    if (inlen != nullptr) *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  if (in == nullptr) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_SUCCESS;
  }
  if (out == nullptr || *outlen < 0 || *inlen < 0) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  return kCore(out, outlen, in, inlen);
}

// UTF-16 output: a byte-order mark (FF FE) at initialisation, then
// little-endian units.
int utf16_out(void* ctxt, unsigned char* out, int* outlen, const unsigned char* in, int* inlen,
              int flush) {
  if (in == nullptr && out != nullptr && outlen != nullptr && inlen != nullptr) {
    *inlen = 0;
    if (*outlen < 2) {
      *outlen = 0;
      return XML_ENC_ERR_SPACE;
    }
    out[0] = 0xFF;
    out[1] = 0xFE;
    *outlen = 2;
    return 2;
  }
  return conv<utf8_to_utf16<true>>(ctxt, out, outlen, in, inlen, flush);
}

// Legacy entry points: counts on success, statuses otherwise.
int legacy(Core core, unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr) {
    if (outlen != nullptr) *outlen = 0;
    if (inlen != nullptr) *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  if (*outlen < 0 || *inlen < 0) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  int status = core(out, outlen, in, inlen);
  return status < 0 ? status : *outlen;
}

char kNameUtf8[] = "UTF-8";
char kNameUtf16Le[] = "UTF-16LE";
char kNameUtf16Be[] = "UTF-16BE";
char kNameUcs4Le[] = "UCS-4LE";
char kNameUcs4Be[] = "UCS-4BE";
char kNameEbcdic[] = "IBM037";
char kNameUcs2[] = "UCS-2";
char kNameLatin1[] = "ISO-8859-1";
char kNameLatin2[] = "ISO-8859-2";
char kNameLatin3[] = "ISO-8859-3";
char kNameLatin4[] = "ISO-8859-4";
char kNameCyrillic[] = "ISO-8859-5";
char kNameArabic[] = "ISO-8859-6";
char kNameGreek[] = "ISO-8859-7";
char kNameHebrew[] = "ISO-8859-8";
char kNameLatin5[] = "ISO-8859-9";
char kName2022Jp[] = "ISO-2022-JP";
char kNameShiftJis[] = "Shift_JIS";
char kNameEucJp[] = "EUC-JP";
char kNameAscii[] = "US-ASCII";
char kNameUtf16[] = "UTF-16";
char kNameHtml[] = "HTML";
char kNameLatin6[] = "ISO-8859-10";
char kNameThai[] = "ISO-8859-11";
char kNameLatin7[] = "ISO-8859-13";
char kNameLatin8[] = "ISO-8859-14";
char kNameLatin9[] = "ISO-8859-15";
char kNameLatin10[] = "ISO-8859-16";

constexpr xmlCharEncodingHandler entry(char* name, xmlCharEncConvFunc input = nullptr,
                                       xmlCharEncConvFunc output = nullptr) {
  xmlCharEncodingHandler h{};
  h.name = name;
  h.input.func = input;
  h.output.func = output;
  h.flags = XML_HANDLER_STATIC;
  return h;
}

// One entry per encoding number. Entries without converters keep their
// names for xmlGetCharEncodingName and for the iconv fall-back. "HTML" gets
// its output converter with the HTML serializer.
constinit xmlCharEncodingHandler kStatic[31] = {
    entry(nullptr),
    entry(kNameUtf8, conv<utf8_copy>, conv<utf8_copy>),
    entry(kNameUtf16Le, conv<utf16_to_utf8<true>>, conv<utf8_to_utf16<true>>),
    entry(kNameUtf16Be, conv<utf16_to_utf8<false>>, conv<utf8_to_utf16<false>>),
    entry(kNameUcs4Le),
    entry(kNameUcs4Be),
    entry(kNameEbcdic),
    entry(nullptr),
    entry(nullptr),
    entry(kNameUcs2),
    entry(kNameLatin1, conv<latin1_to_utf8>, conv<utf8_to_latin1>),
    entry(kNameLatin2),
    entry(kNameLatin3),
    entry(kNameLatin4),
    entry(kNameCyrillic),
    entry(kNameArabic),
    entry(kNameGreek),
    entry(kNameHebrew),
    entry(kNameLatin5),
    entry(kName2022Jp),
    entry(kNameShiftJis),
    entry(kNameEucJp),
    entry(kNameAscii, conv<ascii_copy>, conv<ascii_copy>),
    entry(kNameUtf16, conv<utf16_to_utf8<true>>, utf16_out),
    entry(kNameHtml),
    entry(kNameLatin6),
    entry(kNameThai),
    entry(kNameLatin7),
    entry(kNameLatin8),
    entry(kNameLatin9),
    entry(kNameLatin10),
};

// A converter's counts must stay within what it was given; anything else
// would make the callers' accounting run past their buffers.
inline int checked(int status, int room, int avail, int* outlen, int* inlen) {
  if (*outlen < 0 || *outlen > room || *inlen < 0 || *inlen > avail) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  return status > 0 ? XML_ENC_ERR_SUCCESS : status;
}

}  // namespace

xmlCharEncodingHandler* enc_static_handler(int number) {
  if (number < 0 || number > 30) return nullptr;
  return &kStatic[number];
}

bool enc_is_static_entry(const xmlCharEncodingHandler* handler) {
  return handler >= kStatic && handler < kStatic + 31;
}

uint32_t enc_single_byte_limit(const xmlCharEncodingHandler* handler) {
  if (handler == nullptr || (handler->flags & XML_HANDLER_LEGACY) != 0) return 0;
  if (handler->output.func == conv<utf8_to_latin1>) return 0x100;
  if (handler->output.func == conv<ascii_copy>) return 0x80;
  return 0;
}

int enc_convert_input(xmlCharEncodingHandler* handler, unsigned char* out, int* outlen,
                      const unsigned char* in, int* inlen, bool flush) {
  int room = *outlen, avail = *inlen;
  if (handler == nullptr || handler->input.func == nullptr) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  int status;
  if (handler->flags & XML_HANDLER_LEGACY) {
    status = handler->input.legacyFunc(out, outlen, in, inlen);
  } else {
    status = handler->input.func(handler->inputCtxt, out, outlen, in, inlen, flush ? 1 : 0);
  }
  status = checked(status, room, avail, outlen, inlen);
  if (status == XML_ENC_ERR_SUCCESS && flush && *inlen < avail) status = XML_ENC_ERR_INPUT;
  return status;
}

int enc_convert_output(xmlCharEncodingHandler* handler, unsigned char* out, int* outlen,
                       const unsigned char* in, int* inlen) {
  int room = *outlen, avail = in == nullptr ? 0 : *inlen;
  if (handler == nullptr || handler->output.func == nullptr) {
    *outlen = *inlen = 0;
    return XML_ENC_ERR_INTERNAL;
  }
  int status;
  if (handler->flags & XML_HANDLER_LEGACY) {
    // Legacy converters know no initialisation call.
    if (in == nullptr) {
      *outlen = *inlen = 0;
      return XML_ENC_ERR_SUCCESS;
    }
    status = handler->output.legacyFunc(out, outlen, in, inlen);
  } else {
    status = handler->output.func(handler->outputCtxt, out, outlen, in, inlen, 0);
  }
  return checked(status, room, avail, outlen, inlen);
}

}  // namespace qx

extern "C" {

int xmlIsolat1ToUTF8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  return qx::legacy(qx::latin1_to_utf8, out, outlen, in, inlen);
}

int xmlUTF8ToIsolat1(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  return qx::legacy(qx::utf8_to_latin1, out, outlen, in, inlen);
}

}  // extern "C"
