// Internal side of the encoding handlers: calling a handler's converters,
// the decoding and encoding loops of the input and output buffers, and the
// byte-level scanners (ASCII runs, strict UTF-8) the converters share.
#ifndef QUARNIX_IO_ENCODING_H
#define QUARNIX_IO_ENCODING_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/encoding.h"
#include "quarnix/io.h"

namespace qx {

// ---- Built-in handlers ----

// The static handler of an encoding number 0-30 (null outside). Entries
// without converters exist for every number; callers check the converters.
xmlCharEncodingHandler* enc_static_handler(int number);
// True when handler is one of the static entries (never to be freed).
bool enc_is_static_entry(const xmlCharEncodingHandler* handler);

// The built-in ISO-8859-1 and US-ASCII output converters: the first code
// point the handler's encoding lacks (0x100 or 0x80), or 0 for any other
// handler. Both write ASCII unchanged, so the references of the characters
// they lack may be written directly.
uint32_t enc_single_byte_limit(const xmlCharEncodingHandler* handler);

// ---- iconv ----

// Opens iconv converters between name and UTF-8 for the directions of
// flags and wraps them in a new handler named after name. Returns 0, 32
// (the name is unknown to iconv), 2 (out of memory) or 116 (other system
// failure); *out is set only on success.
int enc_iconv_open(const char* name, int flags, xmlCharEncodingHandler** out);

// ---- Calling a handler ----

// Runs the handler's input converter on (in, *inlen) -> (out, *outlen),
// storing the bytes consumed and written. Legacy converters count any
// non-negative result as success; with flush, a success that leaves input
// unconsumed becomes XML_ENC_ERR_INPUT (a sequence cut by the very end).
// No input converter: XML_ENC_ERR_INTERNAL with nothing done.
int enc_convert_input(xmlCharEncodingHandler* handler, unsigned char* out, int* outlen,
                      const unsigned char* in, int* inlen, bool flush);
// The same with the output converter; a null in is the initialisation call.
int enc_convert_output(xmlCharEncodingHandler* handler, unsigned char* out, int* outlen,
                       const unsigned char* in, int* inlen);

// ---- Buffer loops ----

// Decodes in->raw into in->buffer with in->encoder. *len is the number of
// decoded bytes wanted on entry (SIZE_MAX: everything) and the number
// produced on return. flush: no more raw bytes will come, so a truncated
// sequence at the end is an error. Returns 0, or a negative
// xmlCharEncError with in->error set (2 out of memory, 81 bad input, 1
// other).
int xmlCharEncInput(xmlParserInputBuffer* in, size_t* len, bool flush);

// Encodes the UTF-8 waiting in out->buffer into out->conv with
// out->encoder; characters the encoding lacks become "&#N;". init: only
// run the encoder's initialisation (a byte-order mark, say). Returns the
// bytes written, or a negative xmlCharEncError with out->error set (when
// not set yet) if nothing was written. -1 without encoder or buffers.
int xmlCharEncOutput(xmlOutputBuffer* out, int init);

// Raw length of the decoded UTF-8 text [cur, end) once encoded back with
// the handler's output converter, for byte-offset reporting. -1 when it
// cannot be encoded or takes more than 32000 bytes.
long enc_raw_length(xmlCharEncodingHandler* handler, const xmlChar* cur, const xmlChar* end);

// ---- Scanners ----

inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

inline uint64_t load_u64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Length of the run of ASCII bytes at the start of p[0, n), eight bytes
// per step.
inline size_t ascii_prefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t high = load_u64(p + i) & kHighBits;
    if (high != 0) {
      // The first byte with its high bit set, in memory order.
      int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                           : std::countl_zero(high);
      return i + static_cast<size_t>(bit / 8);
    }
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Strict UTF-8 decoding of the sequence at p (n >= 1 bytes readable):
// the well-formed forms only (no overlong forms, surrogates or values
// above U+10FFFF). Returns the sequence length with the code point in *cp,
// 0 when the bytes present are a valid start cut by the end of p[0, n),
// -1 when they are malformed.
int utf8_decode(const unsigned char* p, size_t n, uint32_t* cp);

// Length of the longest prefix of p[0, n) made of whole, well-formed UTF-8
// sequences (ASCII runs checked eight bytes per step).
size_t utf8_valid_prefix(const unsigned char* p, size_t n);

}  // namespace qx

#endif  // QUARNIX_IO_ENCODING_H
