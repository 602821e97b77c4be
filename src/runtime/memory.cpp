// The five memory hooks, their setup functions, and the accounting
// allocator: a 16-byte header (tag, user size) before each block and two
// library-wide counters of live bytes and blocks under xmlMemoryLock.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarnix/runtime.h"
#include "runtime/init.h"

namespace {

// Default strdup hook: allocates through xmlMalloc like xmlCharStrdup.
char* default_strdup(const char* s) {
  // The copy comes from whatever xmlMalloc is at call time, so it must be released through the
  // matching xmlFree.
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(xmlMalloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

constexpr uint32_t kLiveTag = 0x5AA5;
// Because the freed tag is the bitwise complement of the live tag, the two values can never be
// equal.
constexpr uint32_t kFreedTag = ~kLiveTag;  // 0xFFFFA55A
// Since 16 is a multiple of malloc's alignment up to 16 bytes, the user pointer keeps the same
// alignment as the block malloc returned.
constexpr size_t kHeaderSize = 16;

// The header: tag in the first four bytes, user size in the last eight.
struct BlockHeader {
  uint32_t tag;
  uint32_t pad;
  uint64_t size;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

// This is only meaningful for pointers returned by xmlMemMalloc or xmlMemRealloc, whose header
// sits 16 bytes before them.
BlockHeader* header_of(void* user) {
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(user) - kHeaderSize);
}
void* user_of(BlockHeader* h) { return reinterpret_cast<char*>(h) + kHeaderSize; }

// Counters are atomics so that xmlMemUsed may read them without the lock;
// every update happens under the lock.
std::atomic<size_t> g_mem_bytes{0};
std::atomic<size_t> g_mem_blocks{0};

// A negative delta is converted to size_t and wraps, so adding it subtracts. For example, with 100
// bytes live, count(-40, -1) adds SIZE_MAX - 39, and the sum wraps to 60.
void count(ptrdiff_t bytes, ptrdiff_t blocks) {
  pthread_mutex_lock(&qx::xmlMemoryLock);
  g_mem_bytes.store(g_mem_bytes.load(std::memory_order_relaxed) + size_t(bytes),
                    std::memory_order_relaxed);
  g_mem_blocks.store(g_mem_blocks.load(std::memory_order_relaxed) + size_t(blocks),
                     std::memory_order_relaxed);
  pthread_mutex_unlock(&qx::xmlMemoryLock);
}

void mem_error(const char* msg) { std::fputs(msg, stderr); }

}  // namespace

extern "C" {

// By default the hooks are the C library's allocator, and the strdup hook is default_strdup.
QUARNIX_API xmlFreeFunc xmlFree = std::free;
QUARNIX_API xmlMallocFunc xmlMalloc = std::malloc;
QUARNIX_API xmlMallocFunc xmlMallocAtomic = std::malloc;
QUARNIX_API xmlReallocFunc xmlRealloc = std::realloc;
QUARNIX_API xmlStrdupFunc xmlMemStrdup = default_strdup;

QUARNIX_API int xmlGcMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                              xmlMallocFunc mallocAtomicFunc, xmlReallocFunc reallocFunc,
                              xmlStrdupFunc strdupFunc) {
  // The setup is all or nothing: if any pointer is null, every hook keeps its current value.
  if (freeFunc == nullptr || mallocFunc == nullptr || mallocAtomicFunc == nullptr ||
      reallocFunc == nullptr || strdupFunc == nullptr)
    return -1;
  xmlFree = freeFunc;
  xmlMalloc = mallocFunc;
  xmlMallocAtomic = mallocAtomicFunc;
  xmlRealloc = reallocFunc;
  xmlMemStrdup = strdupFunc;
  return 0;
}

// The plain setup: atomic blocks come from the same allocator.
QUARNIX_API int xmlMemSetup(xmlFreeFunc freeFunc, xmlMallocFunc mallocFunc,
                            xmlReallocFunc reallocFunc, xmlStrdupFunc strdupFunc) {
  // mallocFunc is passed twice, so xmlMallocAtomic becomes the same allocator as xmlMalloc.
  return xmlGcMemSetup(freeFunc, mallocFunc, mallocFunc, reallocFunc, strdupFunc);
}

QUARNIX_API int xmlMemGet(xmlFreeFunc* freeFunc, xmlMallocFunc* mallocFunc,
                          xmlReallocFunc* reallocFunc, xmlStrdupFunc* strdupFunc) {
  // Null out-pointers are skipped, and the function always returns 0.
  if (freeFunc != nullptr) *freeFunc = xmlFree;
  if (mallocFunc != nullptr) *mallocFunc = xmlMalloc;
  if (reallocFunc != nullptr) *reallocFunc = xmlRealloc;
  if (strdupFunc != nullptr) *strdupFunc = xmlMemStrdup;
  return 0;
}

QUARNIX_API int xmlGcMemGet(xmlFreeFunc* freeFunc, xmlMallocFunc* mallocFunc,
                            xmlMallocFunc* mallocAtomicFunc, xmlReallocFunc* reallocFunc,
                            xmlStrdupFunc* strdupFunc) {
  if (freeFunc != nullptr) *freeFunc = xmlFree;
  if (mallocFunc != nullptr) *mallocFunc = xmlMalloc;
  if (mallocAtomicFunc != nullptr) *mallocAtomicFunc = xmlMallocAtomic;
  if (reallocFunc != nullptr) *reallocFunc = xmlRealloc;
  if (strdupFunc != nullptr) *strdupFunc = xmlMemStrdup;
  return 0;
}

QUARNIX_API void* xmlMemMalloc(size_t size) {
  xmlInitParser();
  // size + 16 must not wrap. For example, SIZE_MAX - 10 would wrap to 5, so such a request is
  // refused.
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the allocator itself
  auto* h = static_cast<BlockHeader*>(std::malloc(size + kHeaderSize));
  if (h == nullptr) return nullptr;
  h->tag = kLiveTag;
  h->pad = 0;
  h->size = size;
  // The counters change only after malloc has succeeded.
  count(ptrdiff_t(size), 1);
  return user_of(h);
}

QUARNIX_API void* xmlMallocLoc(size_t size, const char* /*file*/, int /*line*/) {
  return xmlMemMalloc(size);
}

QUARNIX_API void* xmlMallocAtomicLoc(size_t size, const char* /*file*/, int /*line*/) {
  return xmlMemMalloc(size);
}

QUARNIX_API void* xmlMemRealloc(void* ptr, size_t size) {
  // A null pointer makes realloc behave as a fresh allocation.
  if (ptr == nullptr) return xmlMemMalloc(size);
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  BlockHeader* h = header_of(ptr);
  // On a tag mismatch the block is neither moved nor counted, and the caller still holds its old
  // pointer.
  if (h->tag != kLiveTag) {
    mem_error("xmlMemRealloc: Tag error\n");
    return nullptr;
  }
  size_t old_size = size_t(h->size);
  // The tag reads "freed" only while the block is being moved. The failure path restores it, and
  // on success it is written again in the new header.
  h->tag = kFreedTag;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the allocator itself
  auto* nh = static_cast<BlockHeader*>(std::realloc(h, size + kHeaderSize));
  if (nh == nullptr) {
    h->tag = kLiveTag;  // the old block stays valid
    return nullptr;
  }
  nh->tag = kLiveTag;
  nh->size = size;
  // Only the difference in size is counted, and the block count stays the same. Shrinking a block
  // from 10 bytes to 4 gives 4 - 10 = -6 bytes.
  count(ptrdiff_t(size) - ptrdiff_t(old_size), 0);
  return user_of(nh);
}

QUARNIX_API void* xmlReallocLoc(void* ptr, size_t size, const char* /*file*/, int /*line*/) {
  return xmlMemRealloc(ptr, size);
}

QUARNIX_API void xmlMemFree(void* ptr) {
  if (ptr == nullptr) return;
  // A pointer with every bit set is reported and refused before any header is read from it.
  if (ptr == reinterpret_cast<void*>(~uintptr_t{0})) {
    mem_error("xmlMemFree: Pointer from freed area\n");
    return;
  }
  BlockHeader* h = header_of(ptr);
  // A header without the live tag is reported, and nothing is released or counted.
  if (h->tag != kLiveTag) {
    mem_error("xmlMemFree: Tag error\n");
    return;
  }
  size_t size = size_t(h->size);
  h->tag = kFreedTag;
  // The user bytes are overwritten with 0xFF before release, so the old contents do not remain in
  // the freed memory.
  std::memset(ptr, 0xFF, size);
  count(-ptrdiff_t(size), -1);
  std::free(h);  // NOLINT(cppcoreguidelines-no-malloc): the allocator itself
}

QUARNIX_API char* xmlMemoryStrdup(const char* str) {
  if (str == nullptr) return nullptr;
  size_t n = std::strlen(str) + 1;
  // This calls xmlMemMalloc directly rather than going through the hook, so the copy carries a
  // header and belongs with xmlMemFree.
  auto* copy = static_cast<char*>(xmlMemMalloc(n));
  if (copy != nullptr) std::memcpy(copy, str, n);
  return copy;
}

QUARNIX_API char* xmlMemStrdupLoc(const char* str, const char* /*file*/, int /*line*/) {
  return xmlMemoryStrdup(str);
}

QUARNIX_API size_t xmlMemSize(void* ptr) {
  // The result is 0 for null, for a header without the live tag, and also for a live block of size
  // zero.
  if (ptr == nullptr) return 0;
  BlockHeader* h = header_of(ptr);
  if (h->tag != kLiveTag) return 0;
  return size_t(h->size);
}

// The counter is read without the lock; the value is converted to int.
QUARNIX_API int xmlMemUsed(void) { return int(g_mem_bytes.load(std::memory_order_relaxed)); }

QUARNIX_API int xmlMemBlocks(void) {
  // The block count, unlike the byte count, is read under xmlMemoryLock.
  pthread_mutex_lock(&qx::xmlMemoryLock);
  int n = int(g_mem_blocks.load(std::memory_order_relaxed));
  pthread_mutex_unlock(&qx::xmlMemoryLock);
  return n;
}

// This and the three functions after it print nothing and ignore their arguments.
QUARNIX_API void xmlMemDisplay(FILE* /*fp*/) {}
QUARNIX_API void xmlMemDisplayLast(FILE* /*fp*/, long /*nbBytes*/) {}
QUARNIX_API void xmlMemShow(FILE* /*fp*/, int /*nr*/) {}
QUARNIX_API void xmlMemoryDump(void) {}

}  // extern "C"
