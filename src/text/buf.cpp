// The internal buffer xmlBuf: creation over fresh or borrowed memory,
// growth with deferred compaction, sticky failure flags, and the bridge to
// the public xmlBuffer. Every operation keeps the compatibility fields in step.
#include "text/buf.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "quarnix/parser.h"

namespace qx {
namespace {

// The compatibility fields are unsigned int. A value at or above INT_MAX means too large to show,
// and extent ignores it.
constexpr size_t kCompatMax = INT_MAX;
// Capping at SIZE_MAX - 1 keeps size + 1 for the terminator from wrapping.
constexpr size_t kMaxSize = SIZE_MAX - 1;
// Either flag makes most calls refuse the buffer. STATIC is not in this set, but calls that test
// flags != 0 refuse it as well.
constexpr int kFailFlags = XML_BUF_FLAG_OOM | XML_BUF_FLAG_LIMIT;

bool failed(const xmlBuf* buf) { return (buf->flags & kFailFlags) != 0; }

// Effective use and size: an old caller may have written the compatibility
// fields as if this were an xmlBuffer; values below INT_MAX win. use never
// exceeds size, so the terminator slot stays inside the allocation.
struct Extent {
  size_t use;
  size_t size;
};

Extent extent(const xmlBuf* buf) {
  Extent e{buf->use, buf->size};
  // For example, use 10 with compatUse 5 gives 5, while compatUse at INT_MAX leaves 10.
  if (buf->compatSize < kCompatMax && buf->compatSize != e.size) e.size = buf->compatSize;
  if (buf->compatUse < kCompatMax && buf->compatUse != e.use) e.use = buf->compatUse;
  if (e.use > e.size) e.use = e.size;
  return e;
}

void sync_in(xmlBuf* buf) {
  // This runs before each change, so edits made through the compatibility fields are adopted
  // first.
  Extent e = extent(buf);
  buf->use = e.use;
  buf->size = e.size;
}

void sync_out(xmlBuf* buf) {
  // Values are clamped rather than truncated, so a size of 3000000000 shows as INT_MAX.
  buf->compatUse = static_cast<unsigned int>(buf->use < kCompatMax ? buf->use : kCompatMax);
  buf->compatSize = static_cast<unsigned int>(buf->size < kCompatMax ? buf->size : kCompatMax);
}

void set_flag(xmlBuf* buf, int flag) {
  // Only the first failure is kept; once one flag is set, later ones are dropped.
  if ((buf->flags & kFailFlags) == 0) buf->flags |= flag;
}

xmlBuf* new_record() {
  auto* buf = static_cast<xmlBuf*>(xmlMalloc(sizeof(xmlBuf)));
  if (buf == nullptr) return nullptr;
  std::memset(buf, 0, sizeof(*buf));
  buf->maxSize = kMaxSize;
  return buf;
}

// Makes room for len more bytes after the content when size - use < len.
// Uses the space in front first; otherwise reallocates. On failure sets a
// flag and leaves the old content in place.
int grow_internal(xmlBuf* buf, size_t len) {
  // front is space freed by xmlBufShrink ahead of content.
  size_t front = buf->memory != nullptr ? size_t(buf->content - buf->memory) : 0;
  size_t free_back = buf->size - buf->use;
  // Compaction is tried first. For example, front 30 with size 20 and use 15 leaves 5 free; for
  // len 25, 30 + 5 >= 25, so use + 1 bytes, terminator included, move and size becomes 50.
  if (front > 0 && front + free_back >= len) {
    std::memmove(buf->memory, buf->content, buf->use + 1);
    buf->content = buf->memory;
    buf->size += front;
    return 0;
  }
  // Written as a subtraction so the test cannot wrap.
  if (buf->maxSize - buf->use < len) {
    set_flag(buf, XML_BUF_FLAG_LIMIT);
    return -1;
  }
  size_t capacity;
  // Small requests double the size, capped at maxSize: size 100 with len 10 gives 200. Large ones
  // get use + len plus 100 when that fits: use 10, size 50 and len 60 give 170.
  if (len < buf->size) {
    capacity = buf->size > buf->maxSize / 2 ? buf->maxSize : buf->size * 2;
  } else {
    capacity = buf->use + len;  // <= maxSize, checked above
    if (buf->maxSize - capacity >= 100) capacity += 100;
  }
  xmlChar* block;
  // realloc only when there is no front gap. Otherwise a fresh block holds just the content, which
  // drops the gap.
  if (buf->content == buf->memory) {
    block = static_cast<xmlChar*>(xmlRealloc(buf->memory, capacity + 1));
    if (block == nullptr) {
      set_flag(buf, XML_BUF_FLAG_OOM);
      return -1;
    }
    // A first allocation has no terminator yet.
    if (buf->memory == nullptr) block[0] = 0;
  } else {
    block = static_cast<xmlChar*>(xmlMallocAtomic(capacity + 1));
    if (block == nullptr) {
      set_flag(buf, XML_BUF_FLAG_OOM);
      return -1;
    }
    std::memcpy(block, buf->content, buf->use + 1);
    xmlFree(buf->memory);
  }
  buf->content = buf->memory = block;
  buf->size = capacity;
  return 0;
}

// True when p lies in the buffer's allocation (content may be appended
// from the buffer itself, and growth would move it).
bool points_inside(const xmlBuf* buf, const xmlChar* p) {
  const xmlChar* lo = buf->memory != nullptr ? buf->memory : buf->content;
  if (lo == nullptr) return false;
  auto addr = reinterpret_cast<uintptr_t>(p);
  // The upper bound includes content + size, the terminator slot.
  return addr >= reinterpret_cast<uintptr_t>(lo) &&
         addr <= reinterpret_cast<uintptr_t>(buf->content + buf->size);
}

}  // namespace

xmlBuf* xmlBufCreate(size_t size) {
  // Rejected because size + 1 would wrap to 0.
  if (size == SIZE_MAX) return nullptr;
  xmlBuf* buf = new_record();
  if (buf == nullptr) return nullptr;
  buf->memory = static_cast<xmlChar*>(xmlMallocAtomic(size + 1));
  if (buf->memory == nullptr) {
    xmlFree(buf);
    return nullptr;
  }
  buf->memory[0] = 0;
  buf->content = buf->memory;
  buf->size = size;
  sync_out(buf);
  return buf;
}

xmlBuf* xmlBufCreateMem(const xmlChar* mem, size_t size, int isStatic) {
  if (mem == nullptr) return nullptr;
  // Borrowed memory must already hold a terminator at mem[size].
  if (isStatic && mem[size] != 0) return nullptr;
  if (!isStatic && size == SIZE_MAX) return nullptr;
  xmlBuf* buf = new_record();
  if (buf == nullptr) return nullptr;
  if (isStatic) {
    buf->flags = XML_BUF_FLAG_STATIC;
    buf->memory = const_cast<xmlChar*>(mem);  // never written: the flag refuses writes
  } else {
    buf->memory = static_cast<xmlChar*>(xmlMallocAtomic(size + 1));
    if (buf->memory == nullptr) {
      xmlFree(buf);
      return nullptr;
    }
    std::memcpy(buf->memory, mem, size);
    buf->memory[size] = 0;
  }
  buf->content = buf->memory;
  buf->use = buf->size = size;
  sync_out(buf);
  return buf;
}

void xmlBufFree(xmlBuf* buf) {
  if (buf == nullptr) return;
  // Static memory is borrowed and not freed.
  if ((buf->flags & XML_BUF_FLAG_STATIC) == 0) xmlFree(buf->memory);
  xmlFree(buf);
}

xmlChar* xmlBufDetach(xmlBuf* buf) {
  // flags != 0 includes STATIC, so a static buffer never hands out its borrowed memory.
  if (buf == nullptr || buf->flags != 0 || buf->content == nullptr) return nullptr;
  sync_in(buf);
  xmlChar* ret = buf->memory;
  // After a shrink, content is copied out so that the returned pointer starts its own block.
  if (buf->content != buf->memory) {
    ret = static_cast<xmlChar*>(xmlMallocAtomic(buf->use + 1));
    if (ret == nullptr) return nullptr;  // the buffer stays as it was
    std::memcpy(ret, buf->content, buf->use);
    ret[buf->use] = 0;
    xmlFree(buf->memory);
  }
  // The record survives, empty and without memory, and xmlBufFree is still needed.
  buf->content = buf->memory = nullptr;
  buf->use = buf->size = 0;
  sync_out(buf);
  return ret;
}

void xmlBufEmpty(xmlBuf* buf) {
  if (buf == nullptr || buf->flags != 0 || buf->memory == nullptr) return;
  sync_in(buf);
  // The shrunk-off space in front is given back to size.
  buf->size += size_t(buf->content - buf->memory);
  buf->content = buf->memory;
  buf->use = 0;
  buf->content[0] = 0;
  sync_out(buf);
}

int xmlBufGrow(xmlBuf* buf, size_t len) {
  if (buf == nullptr || buf->flags != 0) return -1;
  sync_in(buf);
  if (buf->size - buf->use >= len) return 0;
  int ret = grow_internal(buf, len);
  sync_out(buf);
  return ret;
}

int xmlBufAdd(xmlBuf* buf, const xmlChar* mem, size_t len) {
  if (buf == nullptr || buf->flags != 0) return -1;
  // A zero length succeeds even when mem is null.
  if (len == 0) return 0;
  if (mem == nullptr) return -1;
  sync_in(buf);
  xmlChar* copy = nullptr;
  if (buf->size - buf->use < len) {
    if (points_inside(buf, mem)) {
      // Growth moves the bytes we are about to copy: take them out first.
      copy = static_cast<xmlChar*>(xmlMallocAtomic(len));
      if (copy == nullptr) {
        set_flag(buf, XML_BUF_FLAG_OOM);
        return -1;
      }
      std::memcpy(copy, mem, len);
      mem = copy;
    }
    if (grow_internal(buf, len) < 0) {
      xmlFree(copy);
      sync_out(buf);
      return -1;
    }
  }
  // memmove copes with mem overlapping the buffer when no growth happened.
  std::memmove(buf->content + buf->use, mem, len);
  buf->use += len;
  buf->content[buf->use] = 0;
  xmlFree(copy);
  sync_out(buf);
  return 0;
}

int xmlBufCat(xmlBuf* buf, const xmlChar* str) {
  if (str == nullptr) return 0;
  return xmlBufAdd(buf, str, std::strlen(reinterpret_cast<const char*>(str)));
}

// This commits bytes written directly at xmlBufEnd, for example after xmlBufGrow, and rewrites the
// terminator.
int xmlBufAddLen(xmlBuf* buf, size_t len) {
  if (buf == nullptr || buf->flags != 0) return -1;
  sync_in(buf);
  if (len > buf->size - buf->use) return -1;
  buf->use += len;
  buf->content[buf->use] = 0;
  sync_out(buf);
  return 0;
}

size_t xmlBufAvail(const xmlBuf* buf) {
  if (buf == nullptr || failed(buf)) return 0;
  Extent e = extent(buf);
  return e.size - e.use;
}

int xmlBufIsEmpty(const xmlBuf* buf) {
  if (buf == nullptr || failed(buf)) return -1;
  return extent(buf).use == 0 ? 1 : 0;
}

xmlBuf* xmlBufFromBuffer(xmlBuffer* buffer) {
  if (buffer == nullptr) return nullptr;
  xmlBuf* buf = new_record();
  if (buf == nullptr) return nullptr;
  if (buffer->content != nullptr) {
    buf->content = buffer->content;
    // xmlBuffer's size counts the terminator and xmlBuf's does not, so 51 becomes 50.
    buf->size = buffer->size > 0 ? buffer->size - 1 : 0;
    buf->use = buffer->use < buf->size ? buffer->use : buf->size;
    // For a movable xmlBuffer, content may sit after allocStart; memory must be the block's start
    // so it can be freed.
    buf->memory = buffer->alloc == XML_BUFFER_ALLOC_MOVABLE && buffer->allocStart != nullptr
                      ? buffer->allocStart
                      : buffer->content;
  } else {
    buf->memory = static_cast<xmlChar*>(xmlMallocAtomic(51));
    if (buf->memory == nullptr) {
      // The record is still returned, but flagged, so later calls refuse it.
      buf->flags = XML_BUF_FLAG_OOM;
    } else {
      buf->memory[0] = 0;
      buf->size = 50;
    }
    buf->content = buf->memory;
  }
  sync_out(buf);
  return buf;
}

int xmlBufBackToBuffer(xmlBuf* buf, xmlBuffer* buffer) {
  if (buf == nullptr || buffer == nullptr) return -1;
  sync_in(buf);
  // Flagged buffers and contents of INT_MAX bytes or more cannot be shown in xmlBuffer's fields.
  if (buf->flags != 0 || buf->use >= kCompatMax) {
    // The buffer's old memory was taken over by buf, so it is cleared here.
    if ((buf->flags & XML_BUF_FLAG_STATIC) == 0) xmlFree(buf->memory);
    buffer->content = buffer->allocStart = nullptr;
    buffer->use = buffer->size = 0;
    xmlFree(buf);
    return -1;
  }
  buffer->alloc = XML_BUFFER_ALLOC_MOVABLE;
  buffer->content = buf->content;
  buffer->use = static_cast<unsigned int>(buf->use);
  // The terminator is added back to xmlBuffer's size.
  buffer->size = static_cast<unsigned int>(buf->size < kCompatMax ? buf->size + 1 : kCompatMax);
  buffer->allocStart = buf->memory;
  xmlFree(buf);
  return 0;
}

int xmlBufResetInput(xmlBuf* buf, xmlParserInput* input) {
  return xmlBufUpdateInput(buf, input, 0);
}

int xmlBufUpdateInput(xmlBuf* buf, xmlParserInput* input, size_t pos) {
  // A failed buffer leaves the input alone: its old content is still valid.
  if (buf == nullptr || input == nullptr || failed(buf) || buf->content == nullptr) return -1;
  Extent e = extent(buf);
  // pos may equal use, which leaves cur at end.
  if (pos > e.use) return -1;
  input->base = buf->content;
  input->cur = buf->content + pos;
  input->end = buf->content + e.use;
  return 0;
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlChar* xmlBufContent(const xmlBuf* buf) {
  if (buf == nullptr || qx::failed(buf)) return nullptr;
  return buf->content;
}

QUARNIX_API xmlChar* xmlBufEnd(xmlBuf* buf) {
  if (buf == nullptr || qx::failed(buf) || buf->content == nullptr) return nullptr;
  return buf->content + qx::extent(buf).use;
}

QUARNIX_API size_t xmlBufUse(xmlBuf* buf) {
  if (buf == nullptr || qx::failed(buf)) return 0;
  return qx::extent(buf).use;
}

QUARNIX_API size_t xmlBufShrink(xmlBuf* buf, size_t len) {
  if (buf == nullptr || len == 0 || qx::failed(buf)) return 0;
  qx::sync_in(buf);
  if (len > buf->use) return 0;
  // Shrinking only advances content. The freed front space is reclaimed by grow_internal or
  // xmlBufEmpty.
  buf->content += len;
  buf->use -= len;
  buf->size -= len;
  qx::sync_out(buf);
  return len;
}

}  // extern "C"
