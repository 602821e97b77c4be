// Record pool: node and attribute records (and text nodes with their
// content in the same block) come from pieces of 16 pages drawn through
// the memory hooks, instead of one hook call per record.
#ifndef QUARNIX_SRC_TREE_POOL_H
#define QUARNIX_SRC_TREE_POOL_H

#include <cstddef>
#include <cstring>

#include "quarnix/runtime.h"

namespace qx {

// Largest block the pool serves; larger requests go to xmlMalloc.
inline constexpr size_t kPoolMaxBytes = 256;
// Block sizes step by this; records need no more alignment.
inline constexpr size_t kPoolGrain = 8;
inline constexpr size_t kPoolClasses = kPoolMaxBytes / kPoolGrain;

// A zeroed block of size bytes (at most kPoolMaxBytes). Blocks come from
// pieces tied to the hooks installed at the call, and go back to them.
// Null on allocation failure.
void* pool_alloc(size_t size);

// Releases a block from pool_alloc to its piece; a piece whose last block
// goes is freed at once through the hooks it was allocated with. Any
// other pointer goes to xmlFree, so records made elsewhere may be passed.
// May be called from any thread.
void pool_free(void* block);

// True when block was handed out by pool_alloc.
bool pool_owns(const void* block);

// Gives up the pieces the calling thread hands out blocks from without
// the lock, then frees the empty pieces kept for reuse under the C
// library's own malloc and free (at most a few; no other hooks keep any).
void pool_release_kept();

// Empty pieces kept for reuse now, over all hook sets.
size_t pool_kept_pieces();

// Pieces in use now (owned by a thread or holding blocks), over all sets.
size_t pool_live_pieces();

// The never-used blocks of one page of a piece the calling thread owns
// (pool.cpp), and the thread's set of them, one per size class, valid
// while malloc_fn and free_fn are the installed hooks. Exposed for the
// inline fast paths below, which only ever take the next block.
struct PoolPiece;
struct PoolBump {
  PoolPiece* piece;  // owned piece, or null
  char* cur;         // next block
  char* end;         // past the last block claimed
};
struct PoolOwned {
  xmlMallocFunc malloc_fn;
  xmlFreeFunc free_fn;
  PoolBump bump[kPoolClasses];
};
extern thread_local PoolOwned t_pool_owned;

// The next claimed block of class cls (blocks of bytes bytes) when the
// calling thread has one under the installed hooks, else null.
inline void* pool_take_claimed(size_t cls, size_t bytes) {
  PoolOwned& t = t_pool_owned;
  PoolBump& b = t.bump[cls];
  if (b.cur == b.end || t.malloc_fn != xmlMalloc || t.free_fn != xmlFree) return nullptr;
  void* block = b.cur;
  b.cur += bytes;
  return block;
}

// pool_alloc for a size known at compile time: the common case inline,
// the block zeroed with fixed-size stores.
template <size_t Size>
inline void* pool_alloc_fixed() {
  static_assert(Size > 0 && Size <= kPoolMaxBytes);
  constexpr size_t cls = (Size - 1) / kPoolGrain;
  constexpr size_t bytes = (cls + 1) * kPoolGrain;
  void* block = pool_take_claimed(cls, bytes);
  if (block == nullptr) return pool_alloc(Size);
  std::memset(block, 0, bytes);
  return block;
}

// A block of size bytes (at least Zeroed) of which only the first Zeroed
// are zeroed: a record followed by bytes the caller fills in full.
template <size_t Zeroed>
inline void* pool_alloc_head(size_t size) {
  if (size > kPoolMaxBytes || size < Zeroed) return pool_alloc(size);
  const size_t cls = (size - 1) / kPoolGrain;
  void* block = pool_take_claimed(cls, (cls + 1) * kPoolGrain);
  if (block == nullptr) return pool_alloc(size);
  std::memset(block, 0, Zeroed);
  return block;
}

// A zeroed record of Head bytes followed by extra bytes the caller fills
// in full (a text node with its content in the block).
template <size_t Head>
inline void* pool_alloc_record(size_t extra) {
  return extra == 0 ? pool_alloc_fixed<Head>() : pool_alloc_head<Head>(Head + extra);
}

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_POOL_H
