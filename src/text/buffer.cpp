// The public buffer xmlBuffer: int-sized, always terminated, with free
// space allowed in front of the content (the movable scheme) so that
// shrinking and prepending need no copy while there is room.
#include "quarnix/buffer.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quarnix/error.h"

namespace {

// True only under the movable scheme once memory exists: content may then sit past allocStart,
// with freed-up bytes in front of it.
bool movable(const xmlBuffer* buf) {
  return buf->alloc == XML_BUFFER_ALLOC_MOVABLE && buf->allocStart != nullptr;
}

// Start of the allocation holding the content (null if none).
xmlChar* alloc_start(const xmlBuffer* buf) { return movable(buf) ? buf->allocStart : buf->content; }

// Byte length up to the first 0, used wherever an int len argument is negative.
size_t str_len(const xmlChar* s) { return std::strlen(reinterpret_cast<const char*>(s)); }

// True when p lies in the buffer's allocation: growing or moving the
// content would then also move the bytes at p.
bool points_inside(const xmlBuffer* buf, const void* p) {
  // The range checked runs from the allocation's first byte, front gap included, to content +
  // size. Any pointer in it is moved or freed by growth or by sliding the content.
  const xmlChar* lo = alloc_start(buf);
  if (lo == nullptr || buf->content == nullptr) return false;
  auto addr = reinterpret_cast<uintptr_t>(p);
  return addr >= reinterpret_cast<uintptr_t>(lo) &&
         addr < reinterpret_cast<uintptr_t>(buf->content + buf->size);
}

// Copies n bytes plus a 0 terminator into a fresh block. Used to take bytes out of a buffer before
// that buffer can move them.
xmlChar* mem_dup(const xmlChar* s, size_t n) {
  auto* copy = static_cast<xmlChar*>(xmlMallocAtomic(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

// Starts with no memory and the movable scheme. movable() stays false until a grow or a create
// sets allocStart.
xmlBuffer* new_buffer() {
  auto* buf = static_cast<xmlBuffer*>(xmlMalloc(sizeof(xmlBuffer)));
  if (buf == nullptr) return nullptr;
  buf->content = nullptr;
  buf->use = 0;
  buf->size = 0;
  buf->alloc = XML_BUFFER_ALLOC_MOVABLE;
  buf->allocStart = nullptr;
  return buf;
}

}  // namespace

extern "C" {

QUARNIX_API xmlBufferPtr xmlBufferCreate(void) {
  xmlBuffer* buf = new_buffer();
  if (buf == nullptr) return nullptr;
  // size counts the terminator slot, so a fresh buffer holds up to 255 content bytes before
  // growing.
  buf->content = static_cast<xmlChar*>(xmlMallocAtomic(256));
  if (buf->content == nullptr) {
    xmlFree(buf);
    return nullptr;
  }
  buf->content[0] = 0;
  buf->size = 256;
  buf->allocStart = buf->content;
  return buf;
}

QUARNIX_API xmlBufferPtr xmlBufferCreateSize(size_t size) {
  // Sizes of INT_MAX or more are refused, so size + 1 and the later int cast in
  // xmlBufferCreateStatic both fit.
  if (size >= INT_MAX) return nullptr;
  xmlBuffer* buf = new_buffer();
  if (buf == nullptr) return nullptr;
  // Size 0 leaves content null. The first grow then reallocs from null and writes the terminator.
  if (size > 0) {
    buf->content = static_cast<xmlChar*>(xmlMallocAtomic(size + 1));
    if (buf->content == nullptr) {
      xmlFree(buf);
      return nullptr;
    }
    buf->content[0] = 0;
    buf->size = static_cast<unsigned int>(size + 1);
    buf->allocStart = buf->content;
  }
  return buf;
}

QUARNIX_API xmlBufferPtr xmlBufferCreateStatic(void* mem, size_t size) {
  xmlBuffer* buf = xmlBufferCreateSize(size);
  if (buf == nullptr) return nullptr;
  // mem is copied, not borrowed. The caller keeps ownership of mem.
  if (xmlBufferAdd(buf, static_cast<const xmlChar*>(mem), static_cast<int>(size)) != 0) {
    xmlBufferFree(buf);
    return nullptr;
  }
  return buf;
}

QUARNIX_API void xmlBufferFree(xmlBufferPtr buf) {
  if (buf == nullptr) return;
  // Under the movable scheme content can lie past the allocation start, so the block is freed
  // through allocStart.
  xmlFree(alloc_start(buf));
  xmlFree(buf);
}

QUARNIX_API xmlChar* xmlBufferDetach(xmlBufferPtr buf) {
  if (buf == nullptr || buf->content == nullptr) return nullptr;
  xmlChar* ret = buf->content;
  // A content pointer that has moved forward is not the start of an allocation and cannot be
  // handed to xmlFree. It is duplicated instead, and the old block is freed.
  if (movable(buf) && buf->content != buf->allocStart) {
    ret = mem_dup(buf->content, buf->use);
    if (ret == nullptr) return nullptr;  // the buffer stays as it was
    xmlFree(buf->allocStart);
  }
  buf->content = nullptr;
  buf->allocStart = nullptr;
  buf->use = 0;
  buf->size = 0;
  return ret;
}

QUARNIX_API void xmlBufferEmpty(xmlBufferPtr buf) {
  if (buf == nullptr || buf->content == nullptr) return;
  buf->use = 0;
  if (movable(buf)) {
    // The gap left by earlier shrinks returns to size, so the whole allocation is usable again.
    buf->size += static_cast<unsigned int>(buf->content - buf->allocStart);
    buf->content = buf->allocStart;
  }
  buf->content[0] = 0;
}

QUARNIX_API int xmlBufferShrink(xmlBufferPtr buf, unsigned int len) {
  if (buf == nullptr || len > buf->use) return -1;
  if (len == 0) return 0;
  // Under the movable scheme, consumed bytes become front gap without copying. Example: use 10,
  // size 20, len 4 gives content + 4, use 6, size 16.
  buf->use -= len;
  if (movable(buf)) {
    buf->content += len;
    buf->size -= len;
  } else {
    std::memmove(buf->content, buf->content + len, buf->use);
    buf->content[buf->use] = 0;
  }
  return static_cast<int>(len > INT_MAX ? INT_MAX : len);
}

QUARNIX_API int xmlBufferGrow(xmlBufferPtr buf, unsigned int len) {
  if (buf == nullptr) return -1;
  // One byte stays reserved for the terminator. With size 256 and use 250, a len of 5 fits but a
  // len of 6 grows.
  if (buf->use < buf->size && len < buf->size - buf->use) return 0;
  // Rejects requests whose total would reach INT_MAX.
  if (buf->use >= INT_MAX || len >= INT_MAX - buf->use) return -1;
  unsigned int size;
  // Small requests double the size, capped at INT_MAX. Larger ones take exactly what is needed
  // plus 100. Example: use 250 with len 1000 gives need 1251 and size 1351. The guard keeps need +
  // 100 within INT_MAX.
  if (len < buf->size) {
    size = buf->size >= (1u << 30) ? INT_MAX : buf->size * 2;
  } else {
    unsigned int need = buf->use + len + 1;  // <= INT_MAX
    size = need < 0x7FFFFF9Cu ? need + 100 : need;
  }
  xmlChar* block;
  // realloc cannot take a pointer into the middle of a block. A new block gets the use + 1 bytes,
  // terminator included, and the old allocation is freed.
  if (movable(buf) && buf->content != buf->allocStart) {
    block = static_cast<xmlChar*>(xmlMallocAtomic(size));
    if (block == nullptr) return -1;
    std::memcpy(block, buf->content, buf->use + 1);
    xmlFree(buf->allocStart);
  } else {
    block = static_cast<xmlChar*>(xmlRealloc(buf->content, size));
    if (block == nullptr) return -1;
    // realloc from null is the first allocation, so the buffer is made empty and terminated.
    if (buf->content == nullptr) {
      buf->use = 0;
      block[0] = 0;
    }
  }
  buf->content = block;
  if (buf->alloc == XML_BUFFER_ALLOC_MOVABLE) buf->allocStart = block;
  buf->size = size;
  // Returns the room left after the terminator slot.
  return static_cast<int>(buf->size - buf->use - 1);
}

QUARNIX_API int xmlBufferResize(xmlBufferPtr buf, unsigned int size) {
  if (buf == nullptr) return 0;
  // Returns 1 when size is already no larger than the current size. Otherwise grows by the
  // difference from use; 0 means failure.
  if (size < buf->size) return 1;
  if (size < buf->use) return 1;  // cannot happen for a sound buffer
  return xmlBufferGrow(buf, size - buf->use) < 0 ? 0 : 1;
}

QUARNIX_API int xmlBufferAdd(xmlBufferPtr buf, const xmlChar* str, int len) {
  if (buf == nullptr || str == nullptr) return XML_ERR_ARGUMENT;
  // A negative len takes strlen. Lengths of 0 append nothing and succeed.
  size_t n = len < 0 ? str_len(str) : size_t(len);
  if (n == 0) return 0;
  if (n >= INT_MAX) return XML_ERR_NO_MEMORY;
  xmlChar* copy = nullptr;
  // Grows when n bytes plus the terminator do not fit after the content.
  if (buf->use >= buf->size || n >= buf->size - buf->use) {
    if (points_inside(buf, str)) {
      // Growth moves the bytes we are about to copy: take them out first.
      copy = mem_dup(str, n);
      if (copy == nullptr) return XML_ERR_NO_MEMORY;
      str = copy;
    }
    if (xmlBufferGrow(buf, static_cast<unsigned int>(n)) < 0) {
      xmlFree(copy);
      return XML_ERR_NO_MEMORY;
    }
  }
  // memmove, because str may still lie inside the buffer when no growth took place.
  std::memmove(buf->content + buf->use, str, n);
  buf->use += static_cast<unsigned int>(n);
  buf->content[buf->use] = 0;
  xmlFree(copy);
  return 0;
}

QUARNIX_API int xmlBufferAddHead(xmlBufferPtr buf, const xmlChar* str, int len) {
  if (buf == nullptr || str == nullptr) return XML_ERR_ARGUMENT;
  size_t n = len < 0 ? str_len(str) : size_t(len);
  if (n == 0) return 0;
  if (n >= INT_MAX) return -1;
  xmlChar* copy = nullptr;
  // Every branch moves or overwrites the content, so str is first copied out of the buffer.
  if (points_inside(buf, str)) {
    // Every path below moves content over or away from these bytes.
    copy = mem_dup(str, n);
    if (copy == nullptr) return -1;
    str = copy;
  }
  auto un = static_cast<unsigned int>(n);
  size_t front = movable(buf) ? size_t(buf->content - buf->allocStart) : 0;
  size_t free_back = buf->size > buf->use ? buf->size - buf->use : 0;
  // Enough front gap: content steps back over it. Example: gap 10 and n 4 give content − 4, with
  // use and size both + 4.
  if (movable(buf) && front >= n) {
    buf->content -= n;
    std::memcpy(buf->content, str, n);
    buf->use += un;
    buf->size += un;
  } else if (movable(buf) && n < front + free_back) {
    std::memmove(buf->allocStart + n, buf->content, buf->use + 1);
    std::memcpy(buf->allocStart, str, n);
    buf->content = buf->allocStart;
    buf->use += un;
    buf->size += static_cast<unsigned int>(front);
  } else {
    // Otherwise the buffer grows if the back space is short. After growth content is the
    // allocation start, so the content shifts right by n within the block.
    if (n >= free_back && xmlBufferGrow(buf, un) < 0) {
      xmlFree(copy);
      return -1;
    }
    std::memmove(buf->content + n, buf->content, buf->use + 1);
    std::memcpy(buf->content, str, n);
    buf->use += un;
  }
  xmlFree(copy);
  return 0;
}

QUARNIX_API int xmlBufferCat(xmlBufferPtr buf, const xmlChar* str) {
  return xmlBufferAdd(buf, str, -1);
}

QUARNIX_API int xmlBufferCCat(xmlBufferPtr buf, const char* str) {
  return xmlBufferAdd(buf, reinterpret_cast<const xmlChar*>(str), -1);
}

QUARNIX_API int xmlBufferWriteCHAR(xmlBufferPtr buf, const xmlChar* string) {
  return xmlBufferAdd(buf, string, -1);
}

QUARNIX_API int xmlBufferWriteChar(xmlBufferPtr buf, const char* string) {
  return xmlBufferAdd(buf, reinterpret_cast<const xmlChar*>(string), -1);
}

QUARNIX_API void xmlBufferWriteQuotedString(xmlBufferPtr buf, const xmlChar* string) {
  if (buf == nullptr || string == nullptr) return;
  const char* s = reinterpret_cast<const char*>(string);
  // Quote choice: double quotes if the string has none, else single quotes if it has none. With
  // both kinds, it uses double quotes and writes each " as &quot;. Example: a"b'c becomes
  // "a&quot;b'c".
  if (std::strchr(s, '"') == nullptr) {
    xmlBufferCCat(buf, "\"");
    xmlBufferCat(buf, string);
    xmlBufferCCat(buf, "\"");
    return;
  }
  if (std::strchr(s, '\'') == nullptr) {
    xmlBufferCCat(buf, "'");
    xmlBufferCat(buf, string);
    xmlBufferCCat(buf, "'");
    return;
  }
  // Both quotes: the pieces are appended one by one, so a string inside
  // the buffer itself is copied out before the buffer can move.
  xmlChar* copy = nullptr;
  if (points_inside(buf, string)) {
    copy = mem_dup(string, str_len(string));
    if (copy == nullptr) return;
    s = reinterpret_cast<const char*>(copy);
  }
  xmlBufferCCat(buf, "\"");
  // Each pass appends the text up to the next " and then the entity; the tail after the last "
  // follows.
  for (const char* q; (q = std::strchr(s, '"')) != nullptr; s = q + 1) {
    xmlBufferAdd(buf, reinterpret_cast<const xmlChar*>(s), static_cast<int>(q - s));
    xmlBufferCCat(buf, "&quot;");
  }
  xmlBufferCCat(buf, s);
  xmlBufferCCat(buf, "\"");
  xmlFree(copy);
}

QUARNIX_API const xmlChar* xmlBufferContent(const xmlBuffer* buf) {
  // Null for a buffer that has no memory yet.
  return buf != nullptr ? buf->content : nullptr;
}

QUARNIX_API int xmlBufferLength(const xmlBuffer* buf) {
  if (buf == nullptr) return 0;
  // use is unsigned and is clamped to int range.
  return buf->use > INT_MAX ? INT_MAX : static_cast<int>(buf->use);
}

QUARNIX_API int xmlBufferDump(FILE* file, xmlBufferPtr buf) {
  if (buf == nullptr || buf->content == nullptr) return 0;
  // A null file writes to stdout. The result is the number of bytes fwrite reported.
  if (file == nullptr) file = stdout;
  size_t written = std::fwrite(buf->content, 1, buf->use, file);
  return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

// The allocation scheme cannot be changed. The setters do nothing, and the getter returns the
// fixed value 1.
QUARNIX_API void xmlSetBufferAllocationScheme(int) {}

QUARNIX_API int xmlGetBufferAllocationScheme(void) { return 1; }

QUARNIX_API void xmlBufferSetAllocationScheme(xmlBufferPtr, int) {}

}  // extern "C"
