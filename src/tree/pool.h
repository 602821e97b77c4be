// Record pool: node and attribute records (and text nodes with their
// content in the same block) come from pieces of 16 pages drawn through
// the memory hooks, instead of one hook call per record.
#ifndef QUARNIX_SRC_TREE_POOL_H
#define QUARNIX_SRC_TREE_POOL_H

#include <cstddef>

namespace qx {

// Largest block the pool serves; larger requests go to xmlMalloc.
inline constexpr size_t kPoolMaxBytes = 256;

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

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_POOL_H
