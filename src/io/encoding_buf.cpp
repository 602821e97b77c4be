// Buffer-level conversion: decoding an input buffer's raw bytes, encoding an
// output buffer's UTF-8 (with "&#N;" for characters the encoding lacks),
// the same on public xmlBuffer pairs, and the raw length of decoded text.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/encoding.h"
#include "quarnix/buffer.h"
#include "quarnix/encoding.h"
#include "quarnix/error.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "text/buf.h"

namespace qx {
namespace {

// Largest slice handed to a converter in one call (int lengths).
constexpr size_t kMaxPass = (size_t{1} << 30) - 1;
// Output buffers: UTF-8 taken per pass, and the most output room offered,
// so that the writer can hand encoded bytes to its sink between calls.
constexpr size_t kOutChunk = 64 * 1024;
constexpr size_t kOutMaxRoom = 256 * 1024;
// xmlBuffer pairs convert everything pending, in passes bounded only by
// int lengths (four bytes of room per input byte).
constexpr size_t kBufferChunk = size_t{1} << 28;
constexpr size_t kBufferMaxRoom = INT_MAX;

int sat_add(int a, int b) { return a > INT_MAX - b ? INT_MAX : a + b; }

// Writes "&#N;" for code point cp into ref; returns its length. The digits
// go straight to their places, counted first.
int format_char_ref(uint32_t cp, unsigned char* ref) {
  int digits = 1;
  for (uint32_t bound = 10; digits < 10 && cp >= bound; bound *= 10) ++digits;
  ref[0] = '&';
  ref[1] = '#';
  for (int k = digits + 1; k >= 2; --k) {
    ref[k] = static_cast<unsigned char>('0' + cp % 10);
    cp /= 10;
  }
  ref[digits + 2] = ';';
  return digits + 3;
}

// The output loop reads pending UTF-8 from one buffer and appends encoded
// bytes to another; these adapters give it the same view of an xmlBuf pair
// and of an xmlBuffer pair.
class BufPair {
 public:
  static constexpr size_t kChunk = kOutChunk;
  static constexpr size_t kMaxRoom = kOutMaxRoom;
  static constexpr bool kWhole = false;  // one pass per call is enough

  BufPair(xmlBuf* in, xmlBuf* out) : in_(in), out_(out) {}
  size_t pending() const { return xmlBufUse(in_); }
  const unsigned char* in_ptr() const { return xmlBufContent(in_); }
  void consume(size_t n) { xmlBufShrink(in_, n); }
  bool reserve(size_t n) { return xmlBufGrow(out_, n) == 0; }
  size_t room() const { return xmlBufAvail(out_); }
  unsigned char* out_ptr() const { return xmlBufEnd(out_); }
  bool commit(size_t n) { return n == 0 || xmlBufAddLen(out_, n) == 0; }

 private:
  xmlBuf* in_;
  xmlBuf* out_;
};

class BufferPair {
 public:
  static constexpr size_t kChunk = kBufferChunk;
  static constexpr size_t kMaxRoom = kBufferMaxRoom;
  static constexpr bool kWhole = true;  // convert all that is pending

  BufferPair(xmlBuffer* in, xmlBuffer* out) : in_(in), out_(out) {}
  size_t pending() const { return in_->content == nullptr ? 0 : in_->use; }
  const unsigned char* in_ptr() const { return in_->content; }
  void consume(size_t n) { xmlBufferShrink(in_, static_cast<unsigned int>(n)); }
  bool reserve(size_t n) {
    if (room() >= n) return true;
    if (n > INT_MAX) return false;
    return xmlBufferGrow(out_, static_cast<unsigned int>(n)) >= 0 && out_->content != nullptr;
  }
  // Free bytes after the content, the terminator's slot excluded.
  size_t room() const {
    if (out_->content == nullptr || out_->size <= out_->use) return 0;
    return out_->size - out_->use - 1;
  }
  unsigned char* out_ptr() const { return out_->content + out_->use; }
  bool commit(size_t n) {
    if (n == 0) return true;
    out_->use += static_cast<unsigned int>(n);
    out_->content[out_->use] = 0;
    return true;
  }

 private:
  xmlBuffer* in_;
  xmlBuffer* out_;
};

// Room reserved on top of four bytes per input byte: enough for any
// character reference in any encoding.
constexpr size_t kRefRoom = 64;

// Writes the reference of the unencodable character at in (avail bytes
// readable) at out, encoded with the same converter. Returns 0 with the
// bytes used on both sides, XML_ENC_ERR_INPUT when the character itself is
// malformed, XML_ENC_ERR_SPACE when room is short (nothing done), or
// XML_ENC_ERR_INTERNAL when the reference cannot be encoded either.
int write_char_ref(xmlCharEncodingHandler* handler, const unsigned char* in, size_t avail,
                   unsigned char* out, size_t room, size_t* used_in, size_t* used_out) {
  uint32_t cp;
  int char_len = avail == 0 ? -1 : utf8_decode(in, avail, &cp);
  if (char_len <= 0) return XML_ENC_ERR_INPUT;
  unsigned char ref[16];
  int ref_len = format_char_ref(cp, ref);
  if (room < 4 * static_cast<size_t>(ref_len)) return XML_ENC_ERR_SPACE;
  int c_in = ref_len;
  int c_out = static_cast<int>(room);
  int status = enc_convert_output(handler, out, &c_out, ref, &c_in);
  if (status < 0 || c_in != ref_len) return XML_ENC_ERR_INTERNAL;
  *used_in = static_cast<size_t>(char_len);
  *used_out = static_cast<size_t>(c_out);
  return 0;
}

// One pass of the handler's converter over in[0, chunk) of pending bytes
// into out[0, room), with the references of characters the encoding lacks
// written on the way. Stores the bytes used on both sides and whether the
// pass ended on a reference; returns the last status.
int converter_pass(xmlCharEncodingHandler* handler, const unsigned char* in, size_t chunk,
                   size_t pending, unsigned char* out, size_t room, size_t* used_in,
                   size_t* used_out, bool* ref_last) {
  size_t i = 0, o = 0;
  int status;
  for (;;) {
    int c_in = static_cast<int>(chunk - i);
    int c_out = static_cast<int>(room - o);
    status = enc_convert_output(handler, out + o, &c_out, in + i, &c_in);
    i += static_cast<size_t>(c_in);
    o += static_cast<size_t>(c_out);
    if (status != XML_ENC_ERR_INPUT) break;
    size_t ref_in = 0, ref_out = 0;
    status = write_char_ref(handler, in + i, pending - i, out + o, room - o, &ref_in, &ref_out);
    if (status != 0) break;
    i += ref_in;
    o += ref_out;
    if (i >= chunk) {
      *ref_last = true;  // the reference took the chunk's last bytes
      break;
    }
  }
  *used_in = i;
  *used_out = o;
  return status;
}

// One pass of the encoder for ISO-8859-1 or US-ASCII (limit as from
// enc_single_byte_limit) over in[0, chunk) of pending bytes, into out with
// four bytes of room per input byte plus kRefRoom: the bytes, status and
// stopping points the converter and write_char_ref give, without a call
// per character the encoding lacks. ASCII goes sixteen bytes per step,
// each block stored whole before its first high byte is looked at: the
// room rule leaves space for it (a reference is at most 3.5 times the
// sequence it stands for), and what follows overwrites the excess.
int single_byte_pass(uint32_t limit, const unsigned char* in, size_t chunk, size_t pending,
                     unsigned char* out, size_t* used_in, size_t* used_out, bool* ref_last) {
  size_t i = 0, o = 0;
  int status = XML_ENC_ERR_SUCCESS;
  for (;;) {
#if defined(__SSE2__)
    while (chunk - i >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
      auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (high != 0) {
        auto n = static_cast<size_t>(std::countr_zero(high));
        i += n;
        o += n;
        break;
      }
      i += 16;
      o += 16;
    }
#endif
    while (i < chunk && in[i] < 0x80) out[o++] = in[i++];
    if (i >= chunk) break;
    unsigned char c = in[i];
    if (limit == 0x100 && (c == 0xC2 || c == 0xC3)) {
      if (chunk - i < 2) break;  // cut by the end: left for the next pass
      unsigned char c2 = in[i + 1];
      if ((c2 & 0xC0) != 0x80) {
        status = XML_ENC_ERR_INPUT;
        break;
      }
      out[o++] = static_cast<unsigned char>(((c & 0x03) << 6) | (c2 & 0x3F));
      i += 2;
      continue;
    }
    // Two- and three-byte forms without range limits on their second byte
    // decode here; the others as utf8_decode sees them.
    uint32_t cp;
    int len;
    size_t left = pending - i;
    if (c >= 0xC2 && c < 0xE0 && left >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      cp = (uint32_t{c} & 0x1F) << 6 | (in[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE1 && c < 0xF0 && c != 0xED && left >= 3 && (in[i + 1] & 0xC0) == 0x80 &&
               (in[i + 2] & 0xC0) == 0x80) {
      cp = (uint32_t{c} & 0x0F) << 12 | (in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F);
      len = 3;
    } else {
      len = utf8_decode(in + i, left, &cp);
      if (len <= 0) {
        status = XML_ENC_ERR_INPUT;
        break;
      }
    }
    o += static_cast<size_t>(format_char_ref(cp, out + o));
    i += static_cast<size_t>(len);
    if (i >= chunk) {
      *ref_last = true;
      break;
    }
  }
  *used_in = i;
  *used_out = o;
  return status;
}

// Encodes the pending input. *total gets the bytes written; the result is
// the final status (0, or negative). Each pass converts a chunk into room
// reserved once, with the references of unencodable characters written on
// the way, and then consumes and commits what it did.
template <class Bufs>
int encode_loop(xmlCharEncodingHandler* handler, Bufs& bufs, int* total) {
  *total = 0;
  for (;;) {
    size_t pending = bufs.pending();
    if (pending == 0) return XML_ENC_ERR_SUCCESS;
    size_t chunk = std::min(pending, Bufs::kChunk);
    if (!bufs.reserve(4 * chunk + kRefRoom)) return XML_ENC_ERR_MEMORY;
    const unsigned char* in = bufs.in_ptr();
    unsigned char* out = bufs.out_ptr();
    size_t room = std::min(bufs.room(), Bufs::kMaxRoom);
    size_t used_in = 0, used_out = 0;
    bool ref_last = false;  // the pass ended on a reference
    int status;
    uint32_t single_byte = enc_single_byte_limit(handler);
    if (single_byte != 0 && room >= 4 * chunk + kRefRoom)
      status =
          single_byte_pass(single_byte, in, chunk, pending, out, &used_in, &used_out, &ref_last);
    else
      status =
          converter_pass(handler, in, chunk, pending, out, room, &used_in, &used_out, &ref_last);
    bufs.consume(used_in);
    if (!bufs.commit(used_out)) return XML_ENC_ERR_MEMORY;
    *total = sat_add(*total, static_cast<int>(std::min<size_t>(used_out, INT_MAX)));
    if (status == XML_ENC_ERR_SPACE) {
      // Room for four bytes per input byte was there: a converter that
      // still moves nothing would loop for ever.
      if (used_in == 0 && used_out == 0) return XML_ENC_ERR_INTERNAL;
      continue;
    }
    // More input than one pass takes: go on while the converter advances
    // (a sequence cut at the very end stays pending), and always after a
    // reference, as the pass did not reach the converter's own end.
    if (status == XML_ENC_ERR_SUCCESS && chunk < pending && used_in > 0 &&
        (Bufs::kWhole || ref_last))
      continue;
    return status;
  }
}

}  // namespace

int xmlCharEncInput(xmlParserInputBuffer* in, size_t* len, bool flush) {
  if (in == nullptr || len == nullptr || in->encoder == nullptr || in->buffer == nullptr) {
    return XML_ENC_ERR_INTERNAL;
  }
  size_t request = *len;
  size_t raw_use = in->raw == nullptr ? 0 : xmlBufUse(in->raw);
  *len = 0;
  if (raw_use == 0) return 0;  // nothing to decode, flush or not

  size_t consumed = 0, produced = 0;
  int status = XML_ENC_ERR_SUCCESS;
  bool grow_failed = false;
  for (;;) {
    const unsigned char* raw = xmlBufContent(in->raw);
    size_t left = raw_use - consumed;
    size_t in_len = std::min(left, kMaxPass);
    bool cut = in_len < left;
    size_t wanted = request - produced;
    size_t room = std::min({xmlBufAvail(in->buffer), kMaxPass, wanted});
    int c_in = static_cast<int>(in_len);
    int c_out = static_cast<int>(room);
    if (raw == nullptr || xmlBufEnd(in->buffer) == nullptr) {
      grow_failed = true;
      break;
    }
    status = enc_convert_input(in->encoder, xmlBufEnd(in->buffer), &c_out, raw + consumed, &c_in,
                               flush && !cut);
    if (xmlBufAddLen(in->buffer, static_cast<size_t>(c_out)) < 0) {
      grow_failed = true;
      break;
    }
    consumed += static_cast<size_t>(c_in);
    produced += static_cast<size_t>(c_out);
    if (status != XML_ENC_ERR_SUCCESS && status != XML_ENC_ERR_SPACE) break;
    bool room_short = room < wanted;
    if (!cut && !room_short) break;                            // everything fitted this pass
    if (room >= wanted && status == XML_ENC_ERR_SPACE) break;  // request met
    if (!cut && status == XML_ENC_ERR_SUCCESS) break;          // input exhausted
    if (status == XML_ENC_ERR_SPACE) {
      // A converter that cannot move with 4096 bytes of room never will.
      if (c_in == 0 && c_out == 0 && room >= 4096) {
        status = XML_ENC_ERR_INTERNAL;
        break;
      }
      if (xmlBufGrow(in->buffer, 4096) < 0) {
        grow_failed = true;
        break;
      }
    } else if (c_in == 0) {
      break;  // input cut mid-sequence at the pass limit cannot advance
    }
  }

  xmlBufShrink(in->raw, consumed);
  unsigned long rc = in->rawConsumed;
  in->rawConsumed = consumed > ULONG_MAX - rc ? ULONG_MAX : rc + consumed;
  *len = produced;
  if (grow_failed || status == XML_ENC_ERR_MEMORY) {
    in->error = XML_ERR_NO_MEMORY;
    return XML_ENC_ERR_MEMORY;
  }
  if (status == XML_ENC_ERR_SUCCESS || status == XML_ENC_ERR_SPACE) return 0;
  if (status == XML_ENC_ERR_INPUT) {
    in->error = XML_ERR_INVALID_ENCODING;
    return XML_ENC_ERR_INPUT;
  }
  in->error = XML_ERR_INTERNAL_ERROR;
  return status;
}

int xmlCharEncOutput(xmlOutputBuffer* out, int init) {
  if (out == nullptr || out->encoder == nullptr || out->buffer == nullptr || out->conv == nullptr) {
    return XML_ENC_ERR_INTERNAL;
  }
  if (init) {
    unsigned char* end = xmlBufEnd(out->conv);
    if (end == nullptr) return 0;
    int c_in = 0;
    int c_out = static_cast<int>(std::min(xmlBufAvail(out->conv), kOutMaxRoom));
    enc_convert_output(out->encoder, end, &c_out, nullptr, &c_in);
    if (xmlBufAddLen(out->conv, static_cast<size_t>(c_out)) < 0) return 0;
    return c_out;
  }
  BufPair bufs(out->buffer, out->conv);
  int total = 0;
  int status = encode_loop(out->encoder, bufs, &total);
  if (status == XML_ENC_ERR_SUCCESS || (total > 0 && status != XML_ENC_ERR_MEMORY)) return total;
  if (out->error == 0) {
    out->error = status == XML_ENC_ERR_MEMORY  ? XML_ERR_NO_MEMORY
                 : status == XML_ENC_ERR_INPUT ? XML_ERR_INVALID_ENCODING
                                               : XML_ERR_INTERNAL_ERROR;
  }
  return status;
}

long enc_raw_length(xmlCharEncodingHandler* handler, const xmlChar* cur, const xmlChar* end) {
  constexpr long kMaxRaw = 32000;
  if (handler == nullptr || cur == nullptr || end == nullptr || end < cur) return -1;
  unsigned char scratch[4096];
  long total = 0;
  while (cur < end) {
    int c_in = static_cast<int>(std::min<ptrdiff_t>(end - cur, 1024));
    int c_out = static_cast<int>(sizeof scratch);
    int status = enc_convert_output(handler, scratch, &c_out, cur, &c_in);
    total += c_out;
    if (total > kMaxRaw) return -1;
    if (status == XML_ENC_ERR_SPACE) {
      if (c_in == 0 && c_out == 0) return -1;
    } else if (status != XML_ENC_ERR_SUCCESS || c_in == 0) {
      return -1;  // unencodable, or a sequence cut by the end
    }
    cur += c_in;
  }
  return total;
}

}  // namespace qx

extern "C" {

int xmlCharEncInFunc(xmlCharEncodingHandler* handler, xmlBufferPtr out, xmlBufferPtr in) {
  if (handler == nullptr || out == nullptr || in == nullptr) return XML_ENC_ERR_INTERNAL;
  if (in->content == nullptr || in->use == 0) return 0;
  size_t toconv = std::min<size_t>(in->use, size_t{1} << 28);
  qx::BufferPair bufs(in, out);
  // Twice the input is room enough for most converters, but one input byte
  // can make three bytes of UTF-8: when nothing fitted, retry with more.
  size_t want = 2 * toconv;
  int c_in, c_out, status;
  for (;;) {
    if (!bufs.reserve(want)) return XML_ENC_ERR_MEMORY;
    c_in = static_cast<int>(toconv);
    c_out = static_cast<int>(std::min<size_t>(bufs.room(), INT_MAX));
    status = qx::enc_convert_input(handler, bufs.out_ptr(), &c_out, in->content, &c_in, false);
    if (status != XML_ENC_ERR_SPACE || c_out > 0 || c_in > 0) break;
    want = bufs.room() + 4 * toconv + 8;
  }
  bufs.consume(static_cast<size_t>(c_in));
  bufs.commit(static_cast<size_t>(c_out));
  return c_out > 0 ? c_out : status;
}

long xmlByteConsumed(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf != nullptr && buf->encoder != nullptr) {
    unsigned long raw = buf->rawConsumed;
    if (in->cur == nullptr || in->end == nullptr || in->cur >= in->end) {
      return raw > LONG_MAX ? -1 : static_cast<long>(raw);
    }
    long unread = qx::enc_raw_length(buf->encoder, in->cur, in->end);
    if (unread < 0 || raw < static_cast<unsigned long>(unread)) return -1;
    raw -= static_cast<unsigned long>(unread);
    return raw > LONG_MAX ? -1 : static_cast<long>(raw);
  }
  if (in->cur == nullptr || in->base == nullptr || in->cur < in->base) return -1;
  if (in->consumed > LONG_MAX) return -1;
  unsigned long long offset = static_cast<unsigned long long>(in->cur - in->base) + in->consumed;
  return offset > LONG_MAX ? -1 : static_cast<long>(offset);
}

int xmlCharEncFirstLine(xmlCharEncodingHandler* handler, xmlBufferPtr out, xmlBufferPtr in) {
  return xmlCharEncInFunc(handler, out, in);
}

int xmlCharEncOutFunc(xmlCharEncodingHandler* handler, xmlBufferPtr out, xmlBufferPtr in) {
  if (handler == nullptr || out == nullptr) return XML_ENC_ERR_INTERNAL;
  qx::BufferPair bufs(in, out);
  if (in == nullptr) {
    // Initialisation: room for a prefix such as a byte-order mark.
    if (!bufs.reserve(16)) return XML_ENC_ERR_MEMORY;
    int c_in = 0;
    int c_out = static_cast<int>(bufs.room());
    int status = qx::enc_convert_output(handler, bufs.out_ptr(), &c_out, nullptr, &c_in);
    bufs.commit(static_cast<size_t>(c_out));
    return c_out > 0 ? c_out : status;
  }
  int total = 0;
  int status = qx::encode_loop(handler, bufs, &total);
  return total > 0 ? total : status;
}

}  // extern "C"
