// Internal side of the input and output buffers: opening by URI with flags,
// the memory constructors the parser input layer uses, the errno mapping and
// the quoted-string writer of the serializers.
#ifndef QX_IO_XMLIO_H
#define QX_IO_XMLIO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/io.h"
#include "text/buf.h"

namespace qx {

// Maps an operating-system error number to its I/O error code (1500-1599);
// numbers without a code of their own give XML_IO_UNKNOWN.
int xmlErrnoToIOCode(int err);

// Opens URI through the registered input sets, newest first. flags are the
// XML_INPUT_* bits. Returns 0 and the buffer in *out, or an error code
// (XML_IO_ENOENT when no set could open it; nothing is reported).
int xmlParserInputBufferCreateUrl(const char* URI, xmlCharEncoding enc, int flags,
                                  xmlParserInputBuffer** out);

// Input buffer over size bytes of mem. With XML_INPUT_BUF_STATIC and
// XML_INPUT_BUF_ZERO_TERMINATED (a 0 byte at mem[size]) the memory is used
// in place; static memory without the terminator is read by copying on
// demand; otherwise it is copied. Null on allocation failure.
xmlParserInputBuffer* xmlNewInputBufferMemory(const void* mem, size_t size, int flags,
                                              xmlCharEncoding enc);

// Input buffer reading fd (a duplicate of it: fd stays the caller's), with
// XML_INPUT_UNZIP probing for compressed data. Returns 0 and the buffer in
// *out, or an error code.
int xmlNewInputBufferFd(int fd, int flags, xmlParserInputBuffer** out);

// The same for a zero-terminated string.
xmlParserInputBuffer* xmlNewInputBufferString(const char* str, int flags);

// Writes str quoted for an attribute or literal: between double quotes, or
// single quotes when it holds a double quote but no single one, otherwise
// between double quotes with each double quote as "&quot;".
void xmlOutputBufferWriteQuotedString(xmlOutputBuffer* out, const xmlChar* str);

// ---- Writing in place, for the serializers ----
//
// out_reserve gives room for len bytes at the end of out->buffer; the
// caller writes up to len bytes there and hands the new end to out_commit,
// which appends them and takes the steps xmlOutputBufferWrite takes after
// an append: encoding once enough UTF-8 is pending, handing batches to the
// write callback. The bytes reach the buffer, the encoder and the callback
// as through xmlOutputBufferWrite, but in larger pieces: a commit may hold
// what several writes held, and encoding waits for kOutEncodeRun bytes, so
// that each pass of the encoder pays for its setup.

inline constexpr size_t kOutEncodeBatch = 256;      // UTF-8 pending before encoding
inline constexpr size_t kOutEncodeRun = 16 * 1024;  // the same for writes in place
inline constexpr size_t kOutWriteBatch = 4000;      // bytes pending before a callback write

// The steps after an append of len bytes, encoding once encode_batch bytes
// are pending. Returns what xmlOutputBufferWrite returns for the append.
int out_pass_on(xmlOutputBuffer* out, size_t len, size_t encode_batch);

// The general paths of out_reserve and out_commit: growth, failure
// (out->error set, null returned), records out of the plain state.
xmlChar* out_reserve_slow(xmlOutputBuffer* out, size_t len);
void out_commit_slow(xmlOutputBuffer* out, xmlChar* end, bool pass_on);

// A buffer record the inline paths may update field by field.
inline bool out_plain(const xmlBuf* b) {
  return b != nullptr && b->flags == 0 && b->compatUse == b->use && b->compatSize == b->size;
}

// Room for len bytes, or null once the output has failed.
inline xmlChar* out_reserve(xmlOutputBuffer* out, size_t len) {
  xmlBuf* b = out->buffer;
  if (out->error == 0 && out_plain(b) && b->size - b->use >= len) return b->content + b->use;
  return out_reserve_slow(out, len);
}

// Whether out_pass_on has anything to do (it checks again).
inline bool out_pass_due(const xmlOutputBuffer* out) {
  if (out->encoder != nullptr) {
    if (out->conv == nullptr || out->buffer->use >= kOutEncodeRun) return true;
    return out->writeCallback != nullptr && out->conv->use >= kOutWriteBatch;
  }
  return out->writeCallback != nullptr && out->buffer->use >= kOutWriteBatch;
}

// Appends what was written from the reserved room up to end (nothing once
// the output has failed). pass_on false leaves the encoder and the write
// callback alone: the bytes may end inside a character.
inline void out_commit(xmlOutputBuffer* out, xmlChar* end, bool pass_on = true) {
  xmlBuf* b = out->buffer;
  if (out->error != 0 || !out_plain(b)) {
    out_commit_slow(out, end, pass_on);
    return;
  }
  size_t len = size_t(end - (b->content + b->use));
  *end = 0;
  b->use += len;
  b->compatUse = static_cast<unsigned int>(b->use);
  if (pass_on && out_pass_due(out)) out_pass_on(out, len, kOutEncodeRun);
}

// Copies the n bytes at src to dst. Short runs, the common case in
// markup, take two overlapping loads and stores inside the run instead of a
// call.
inline void out_copy(xmlChar* dst, const xmlChar* src, size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(dst, src, n);
      return;
    }
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// xmlOutputBufferWrite for the serializers, without its result.
inline void out_write(xmlOutputBuffer* out, const void* bytes, size_t len) {
  if (len == 0) return;
  xmlChar* dst = out_reserve(out, len);
  if (dst == nullptr) return;
  std::memcpy(dst, bytes, len);
  out_commit(out, dst + len);
}

// A run of writes in place: the position and the end of the reserved room
// in out->buffer. out_need makes room (committing what is written first
// when the buffer must grow), out_put_* write within it, and out_done
// commits. False from out_need or out_put_str: the output failed, stop.
struct OutPos {
  xmlChar* p;
  xmlChar* limit;
};

// The slow half of out_need (and out_open): commits up to pos->p (which
// may cut a character, so nothing is passed on) and reserves at least n
// bytes.
bool out_need_slow(xmlOutputBuffer* out, OutPos* pos, size_t n);

// Opens a run with room for at least n bytes.
inline bool out_open(xmlOutputBuffer* out, OutPos* pos, size_t n) {
  xmlBuf* b = out->buffer;
  if (out->error == 0 && out_plain(b) && b->size - b->use >= n) {
    pos->p = b->content + b->use;
    pos->limit = b->content + b->size;
    return true;
  }
  pos->p = nullptr;
  return out_need_slow(out, pos, n);
}

inline bool out_need(xmlOutputBuffer* out, OutPos* pos, size_t n) {
  if (size_t(pos->limit - pos->p) >= n) return true;
  return out_need_slow(out, pos, n);
}

inline void out_done(xmlOutputBuffer* out, const OutPos& pos) { out_commit(out, pos.p); }

// Bytes written in the run and not committed yet.
inline size_t out_uncommitted(xmlOutputBuffer* out, const OutPos& pos) {
  xmlBuf* b = out->buffer;
  const xmlChar* end = out_plain(b) ? b->content + b->use : xmlBufEnd(b);
  return end != nullptr ? size_t(pos.p - end) : 0;
}

// Up to n bytes that out_need made room for.
inline void out_put_bytes(OutPos* pos, const void* bytes, size_t n) {
  std::memcpy(pos->p, bytes, n);
  pos->p += n;
}

// Copies the zero-terminated str, making room as it goes.
inline bool out_put_str(xmlOutputBuffer* out, OutPos* pos, const xmlChar* str) {
  xmlChar* p = pos->p;
  xmlChar* limit = pos->limit;
  for (;;) {
    xmlChar c = *str;
    if (c == 0) break;
    if (p == limit) {
      pos->p = p;
      if (!out_need_slow(out, pos, std::strlen(reinterpret_cast<const char*>(str)))) return false;
      p = pos->p;
      limit = pos->limit;
    }
    *p++ = c;
    ++str;
  }
  pos->p = p;
  return true;
}

inline void out_write(xmlOutputBuffer* out, const char* str) {
  out_write(out, str, std::strlen(str));
}

inline void out_write(xmlOutputBuffer* out, char c) { out_write(out, &c, 1); }

// Registers the built-in file set for input and for output unless the
// tables already hold it (initialisation may run again after cleanup).
void io_init_default_callbacks();

// Strips a "file:" prefix ("file://localhost/", "file:///", "file:/") and
// percent-decodes the rest. Returns a new string (a plain copy when there is
// no prefix), or null when memory runs out.
char* io_file_path(const char* uri);

}  // namespace qx

#endif  // QX_IO_XMLIO_H
