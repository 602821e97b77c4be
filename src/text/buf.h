// The library's internal growable buffer xmlBuf: size_t sizes, sticky error
// flags, a read-only mode over borrowed memory and a start pointer that moves
// forward as content is consumed. Content is always followed by a 0 byte.
#ifndef QUARNIX_TEXT_BUF_H
#define QUARNIX_TEXT_BUF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/buffer.h"

struct xmlParserInput;

// The first three fields mirror xmlBuffer so that code reading an xmlBuf
// as an xmlBuffer keeps working; every operation keeps them in step.
struct xmlBuf {
  xmlChar* content;         // first byte of the content
  unsigned int compatUse;   // use, clamped to INT_MAX
  unsigned int compatSize;  // size, clamped to INT_MAX
  xmlChar* memory;          // start of the allocation; content may lie after it
  size_t use;               // bytes of content
  size_t size;              // bytes usable from content, terminator slot excluded
  size_t maxSize;           // growth limit (SIZE_MAX - 1)
  int flags;                // XML_BUF_FLAG_* below
};

namespace qx {

// An allocation failed: the buffer is failed for good.
constexpr int XML_BUF_FLAG_OOM = 1;
// Growth hit maxSize: the buffer is failed for good.
constexpr int XML_BUF_FLAG_LIMIT = 2;
// Read-only view of memory owned elsewhere: no writes, growth or detach.
constexpr int XML_BUF_FLAG_STATIC = 4;

// Once a failure flag is set, readers see no content (null, 0) and writers
// return -1; the owner reports the failure (usually out of memory).

// Empty buffer with room for size bytes. Null for SIZE_MAX or on failure.
xmlBuf* xmlBufCreate(size_t size);
// Buffer over size bytes of mem. isStatic: a read-only view that needs
// mem[size] == 0 and never frees mem; otherwise a copy. Null on failure.
xmlBuf* xmlBufCreateMem(const xmlChar* mem, size_t size, int isStatic);
// Frees the buffer (and its memory unless static). Null is ignored.
void xmlBufFree(xmlBuf* buf);
// Hands the content to the caller (free with xmlFree) and leaves the buffer
// empty with no memory. Null if the buffer is flagged or has no content, or
// on memory failure (the buffer is then unchanged).
xmlChar* xmlBufDetach(xmlBuf* buf);
// Drops all content, keeping the allocation.
void xmlBufEmpty(xmlBuf* buf);
// Makes room for len more bytes. 0, or -1 (flagged or growth failed).
int xmlBufGrow(xmlBuf* buf, size_t len);
// Appends len bytes of mem (which may point into the buffer itself).
// 0, or -1 (null mem with len > 0, flagged, or growth failed).
int xmlBufAdd(xmlBuf* buf, const xmlChar* mem, size_t len);
// Appends a zero-terminated string (null appends nothing). 0 or -1.
int xmlBufCat(xmlBuf* buf, const xmlChar* str);
// Commits len bytes the caller wrote at xmlBufEnd (at most xmlBufAvail).
int xmlBufAddLen(xmlBuf* buf, size_t len);

// The common case of xmlBufAdd, inline for writers that append many small
// pieces: len (> 0) bytes of mem that fit without growth, into a buffer that is neither flagged nor
// out of step with its compatibility fields. False with nothing done otherwise: the caller then
// takes the general path.
inline bool xmlBufAddFast(xmlBuf* buf, const void* mem, size_t len) {
  if (buf == nullptr || len == 0 || buf->flags != 0 || buf->compatUse != buf->use ||
      buf->compatSize != buf->size || buf->size - buf->use < len)
    return false;
  xmlChar* end = buf->content + buf->use;
  std::memmove(end, mem, len);
  end[len] = 0;
  buf->use += len;
  buf->compatUse = static_cast<unsigned int>(buf->use);
  return true;
}

// Free bytes after the content (0 if flagged).
size_t xmlBufAvail(const xmlBuf* buf);
// 1 if empty, 0 if not, -1 if null or flagged.
int xmlBufIsEmpty(const xmlBuf* buf);

// Wraps a public buffer's memory (taken over until xmlBufBackToBuffer).
// Null for a null buffer or on failure.
xmlBuf* xmlBufFromBuffer(xmlBuffer* buffer);
// Gives the memory back to buffer and frees buf. 0, or -1 (then the
// memory is freed and buffer cleared; with a null argument nothing
// happens).
int xmlBufBackToBuffer(xmlBuf* buf, xmlBuffer* buffer);

// Points the input's base and cur at the content and end at its end.
int xmlBufResetInput(xmlBuf* buf, xmlParserInput* input);
// The same with cur at content + pos.
int xmlBufUpdateInput(xmlBuf* buf, xmlParserInput* input, size_t pos);

}  // namespace qx

#endif  // QUARNIX_TEXT_BUF_H
