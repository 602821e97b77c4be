// The record pool. A piece is one hook allocation holding 16 aligned
// pages; each page starts with a header (a key derived from a per-process
// secret and the page address, and the piece), so any block maps back to
// its piece and pointers from elsewhere are told apart. Pieces hold blocks
// of one size class and belong to the hook set (malloc, free) they were
// allocated with; a piece is freed through that set as soon as its last
// block goes, and a set record once its last piece goes. One spin lock
// guards all lists: blocks may be freed from any thread.
//
// Under the C library's own malloc and free (no caller watching) a few
// empty pieces are kept for reuse instead: the highest-addressed ones, so
// that freeing a large document does not let the C library hand the top
// of its heap back to the system only for the next parse to fault every
// page in again. xmlCleanupParser releases them (pool_release_kept).
//
// Under those hooks a thread also owns one piece per size class and hands
// out its never-used blocks without taking the lock: the piece is off the
// lists while owned, and the blocks handed out that way are added to its
// live count only when the thread gives it up (its blocks ran out, the
// hooks changed, the thread ended or xmlCleanupParser ran). Frees still
// take the lock and may drive the count below zero meanwhile; an owned
// piece is never retired. Caller-installed hooks skip this, so that every
// piece goes back the moment its last block does.
#include "tree/pool.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "quarnix/runtime.h"

// Under the address sanitizer free blocks are poisoned, so that a record
// used after its free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QX_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_POOL_ASAN 1
#endif
#endif
#ifdef QX_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define QX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QX_POISON(p, n) ((void)(p), (void)(n))
#define QX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qx {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPages = 16;
constexpr size_t kGrain = kPoolGrain;
constexpr size_t kHeader = 16;
constexpr size_t kClasses = kPoolClasses;
constexpr uint32_t kKeep = 4;  // empty pieces kept under the C library's hooks

using Piece = PoolPiece;
struct HookSet;

struct PageHeader {
  uint64_t key;  // secret ^ page address: marks a live pool page
  Piece* piece;
};
static_assert(sizeof(PageHeader) == kHeader);

}  // namespace

struct PoolPiece {
  Piece* prev;  // in the set's list of pieces with room, if listed
  Piece* next;
  HookSet* set;         // hooks the piece came from
  void* raw;            // the hook allocation
  char* pages;          // first aligned page
  void* free_blocks;    // freed blocks, linked through their first word
  int32_t live;         // blocks handed out and not freed (see owned)
  uint32_t fresh;       // blocks never handed out start at this index
  uint32_t owned_from;  // fresh when a thread took ownership
  uint32_t capacity;    // blocks in all pages
  uint32_t per_page;    // blocks per page
  uint32_t size;        // block size
  uint32_t cls;         // size class index
  bool listed;          // in the set's list of pieces with room
  bool owned;           // a thread hands out its fresh blocks without the lock
};

namespace {

struct HookSet {
  xmlMallocFunc malloc_fn;
  xmlFreeFunc free_fn;
  HookSet* next;          // all sets with live pieces
  Piece* room[kClasses];  // pieces with room, per size class
  size_t pieces;          // live pieces
  void* kept[kKeep];      // empty pieces (raw allocations) kept for reuse
  uint32_t nkept;
};

constexpr size_t kPieceBytes = kPages * kPage + kPage + sizeof(Piece);

std::atomic<bool> g_lock{false};
std::atomic<uint64_t> g_secret{0};
HookSet* g_sets = nullptr;  // under g_lock

// Only the C library's own allocator may hold on to empty pieces: hooks
// installed by a caller see every block come back as soon as it is free.
bool keeps_pieces(const HookSet* set) {
  return set->malloc_fn == std::malloc && set->free_fn == std::free;
}

// Unlinks a set that has neither live nor kept pieces; the caller frees it.
void unlink_set(HookSet* set) {
  HookSet** link = &g_sets;
  while (*link != set) link = &(*link)->next;
  *link = set->next;
}

// Takes the lowest-addressed kept piece, leaving the highest in place.
void* take_kept(HookSet* set) {
  if (set->nkept == 0) return nullptr;
  uint32_t low = 0;
  for (uint32_t i = 1; i < set->nkept; ++i)
    if (reinterpret_cast<uintptr_t>(set->kept[i]) < reinterpret_cast<uintptr_t>(set->kept[low]))
      low = i;
  void* raw = set->kept[low];
  set->kept[low] = set->kept[--set->nkept];
  return raw;
}

// Keeps the empty piece raw if it ranks among the highest kKeep; returns
// the piece to free instead (raw itself or a lower one), or null.
void* keep_piece(HookSet* set, void* raw) {
  if (set->nkept < kKeep) {
    set->kept[set->nkept++] = raw;
    return nullptr;
  }
  uint32_t low = 0;
  for (uint32_t i = 1; i < kKeep; ++i)
    if (reinterpret_cast<uintptr_t>(set->kept[i]) < reinterpret_cast<uintptr_t>(set->kept[low]))
      low = i;
  if (reinterpret_cast<uintptr_t>(raw) < reinterpret_cast<uintptr_t>(set->kept[low])) return raw;
  void* out = set->kept[low];
  set->kept[low] = raw;
  return out;
}

class Lock {
 public:
  Lock() {
    while (g_lock.exchange(true, std::memory_order_acquire)) {
      while (g_lock.load(std::memory_order_relaxed)) sched_yield();
    }
  }
  ~Lock() { g_lock.store(false, std::memory_order_release); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// The per-process secret behind the page keys, made on first use (under
// the lock). Never 0.
uint64_t secret() {
  uint64_t s = g_secret.load(std::memory_order_relaxed);
  if (s != 0) return s;
  if (getentropy(&s, sizeof s) != 0) {
    s = uint64_t(reinterpret_cast<uintptr_t>(&s)) ^ (uint64_t(time(nullptr)) << 20) ^
        0x9E3779B97F4A7C15ull;
  }
  s |= 1;
  g_secret.store(s, std::memory_order_relaxed);
  return s;
}

inline PageHeader* page_of(const void* block) {
  return reinterpret_cast<PageHeader*>(reinterpret_cast<uintptr_t>(block) & ~(kPage - 1));
}

// Reads the header of the page holding p. For a pointer that is not from
// the pool the page start lies in some other block (or between blocks) of
// the same mapped page, so the read is safe but not one the address
// sanitizer would allow.
__attribute__((no_sanitize("address"))) uint64_t page_key(const PageHeader* page) {
  return *reinterpret_cast<const volatile uint64_t*>(&page->key);
}

void list_push(HookSet* set, Piece* p) {
  p->prev = nullptr;
  p->next = set->room[p->cls];
  if (p->next != nullptr) p->next->prev = p;
  set->room[p->cls] = p;
  p->listed = true;
}

void list_remove(HookSet* set, Piece* p) {
  if (p->prev != nullptr)
    p->prev->next = p->next;
  else
    set->room[p->cls] = p->next;
  if (p->next != nullptr) p->next->prev = p->prev;
  p->prev = p->next = nullptr;
  p->listed = false;
}

HookSet* find_set(xmlMallocFunc m, xmlFreeFunc f) {
  for (HookSet* s = g_sets; s != nullptr; s = s->next)
    if (s->malloc_fn == m && s->free_fn == f) return s;
  return nullptr;
}

// Takes a block from a piece with room; the piece leaves the list when full.
void* take(HookSet* set, Piece* p) {
  void* block;
  if (p->free_blocks != nullptr) {
    block = p->free_blocks;
    QX_UNPOISON(block, p->size);
    p->free_blocks = *static_cast<void**>(block);
  } else {
    uint32_t i = p->fresh++;
    block =
        p->pages + size_t(i / p->per_page) * kPage + kHeader + size_t(i % p->per_page) * p->size;
  }
  ++p->live;
  if (p->free_blocks == nullptr && p->fresh == p->capacity) list_remove(set, p);
  return block;
}

// Lays out a new piece in raw memory and lists it.
Piece* init_piece(void* raw, HookSet* set, uint32_t cls) {
  uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~(kPage - 1);
  char* pages = reinterpret_cast<char*>(start);
  Piece* p = reinterpret_cast<Piece*>(pages + kPages * kPage);
  std::memset(p, 0, sizeof *p);
  p->set = set;
  p->raw = raw;
  p->pages = pages;
  p->cls = cls;
  p->size = uint32_t((cls + 1) * kGrain);
  p->per_page = uint32_t((kPage - kHeader) / p->size);
  p->capacity = p->per_page * uint32_t(kPages);
  const uint64_t s = secret();
  for (size_t i = 0; i < kPages; ++i) {
    auto* h = reinterpret_cast<PageHeader*>(pages + i * kPage);
    h->key = s ^ uint64_t(reinterpret_cast<uintptr_t>(h));
    h->piece = p;
  }
  ++set->pieces;
  list_push(set, p);
  return p;
}

// Unmarks the pages of an empty piece and unlists it, keeping its memory
// where the set allows. Returns the memory the caller frees after leaving
// the lock (null if none), and sets *set_to_free when the set went too.
void* retire_piece(Piece* p, HookSet** set_to_free) {
  HookSet* set = p->set;
  if (p->listed) list_remove(set, p);
  for (size_t i = 0; i < kPages; ++i) {
    auto* h = reinterpret_cast<PageHeader*>(p->pages + i * kPage);
    h->key = 0;
    h->piece = nullptr;
  }
  --set->pieces;
  void* out = keeps_pieces(set) ? keep_piece(set, p->raw) : p->raw;
  if (set->pieces == 0 && set->nkept == 0) {
    unlink_set(set);
    *set_to_free = set;
  }
  return out;
}

// The never-used blocks of one page of a piece this thread owns, and a
// thread's owned pieces, all from the C library's hooks (PoolOwned is
// trivially destructible, so that the fast path needs no guard;
// ThreadRelease gives the pieces up when the thread ends).
using Bump = PoolBump;
using Owned = PoolOwned;

}  // namespace

thread_local PoolOwned t_pool_owned;

namespace {

// Claims the never-used blocks of the next page of the owned piece;
// false when it has none left. Only the owning thread touches p->fresh.
bool claim_page(Bump* b) {
  Piece* p = b->piece;
  if (p->fresh == p->capacity) return false;
  const uint32_t page = p->fresh / p->per_page;
  const uint32_t first = p->fresh % p->per_page;
  const uint32_t n = p->per_page - first;
  b->cur = p->pages + size_t(page) * kPage + kHeader + size_t(first) * p->size;
  b->end = b->cur + size_t(n) * p->size;
  p->fresh += n;
  return true;
}

// Takes ownership of a listed piece (the lock held) and hands out its
// first block.
void* own_piece(HookSet* set, Piece* p, Bump* b) {
  list_remove(set, p);
  p->owned = true;
  p->owned_from = p->fresh;
  b->piece = p;
  claim_page(b);
  void* block = b->cur;
  b->cur += p->size;
  return block;
}

// Gives the owned piece back (the lock held): blocks claimed but not
// handed out return to the fresh range, the rest join the live count, and
// the piece is listed or retired like any other. Returns what to free
// after the lock, as retire_piece does.
void* give_up_piece(Bump* b, HookSet** set_to_free) {
  Piece* p = b->piece;
  p->fresh -= uint32_t((b->end - b->cur) / p->size);
  *b = Bump{};
  p->live += int32_t(p->fresh - p->owned_from);
  p->owned = false;
  if (p->live == 0) return retire_piece(p, set_to_free);
  if (p->free_blocks != nullptr || p->fresh < p->capacity) list_push(p->set, p);
  return nullptr;
}

// Gives up every piece the calling thread owns.
void release_owned() {
  Owned& t = t_pool_owned;
  for (Bump& b : t.bump) {
    if (b.piece == nullptr) continue;
    void* raw;
    HookSet* set_to_free = nullptr;
    const xmlFreeFunc free_fn = b.piece->set->free_fn;
    {
      Lock lock;
      Bump copy = b;
      b = Bump{};
      raw = give_up_piece(&copy, &set_to_free);
    }
    if (raw != nullptr) {
      QX_UNPOISON(raw, kPieceBytes);
      free_fn(raw);
    }
    if (set_to_free != nullptr) free_fn(set_to_free);
  }
  t.malloc_fn = nullptr;
  t.free_fn = nullptr;
}

struct ThreadRelease {
  ThreadRelease() = default;
  ThreadRelease(const ThreadRelease&) = delete;
  ThreadRelease& operator=(const ThreadRelease&) = delete;
  ~ThreadRelease() { release_owned(); }
};

// A block for class cls under the lock: from the set's first piece with
// room, or, with an owner's bump, from a piece the thread takes over when
// that piece has nothing but never-used blocks. Null when the set has no
// room and nothing kept.
void* take_locked(HookSet* set, uint32_t cls, Bump* b) {
  Piece* p = set->room[cls];
  if (p == nullptr) {
    void* kept = take_kept(set);
    if (kept == nullptr) return nullptr;
    QX_UNPOISON(kept, kPieceBytes);
    p = init_piece(kept, set, cls);
  }
  if (b != nullptr && p->free_blocks == nullptr) return own_piece(set, p, b);
  return take(set, p);
}

// The slow path of pool_alloc: through the lock, drawing a new piece from
// the hooks when no piece has room. Under the C library's hooks the
// thread gives up its exhausted piece of the class and owns the next one.
__attribute__((noinline)) void* alloc_slow(uint32_t cls, xmlMallocFunc m, xmlFreeFunc f) {
  Bump* b = nullptr;
  if (m == std::malloc && f == std::free) {
    Owned& t = t_pool_owned;
    if (t.malloc_fn != m || t.free_fn != f) {
      release_owned();
      static thread_local ThreadRelease release_at_exit;
      (void)release_at_exit;
      t.malloc_fn = m;
      t.free_fn = f;
    }
    b = &t.bump[cls];
  } else if (t_pool_owned.malloc_fn != nullptr) {
    release_owned();  // hooks changed: no piece stays owned under others
  }
  void* block = nullptr;
  for (;;) {
    bool have_set;
    void* retired = nullptr;
    HookSet* set_to_free = nullptr;
    {
      Lock lock;
      if (b != nullptr && b->piece != nullptr) retired = give_up_piece(b, &set_to_free);
      HookSet* set = find_set(m, f);
      if (set != nullptr) block = take_locked(set, cls, b);
      have_set = set != nullptr;
    }
    if (retired != nullptr) {
      QX_UNPOISON(retired, kPieceBytes);
      f(retired);
    }
    if (set_to_free != nullptr) f(set_to_free);
    if (block != nullptr) return block;
    // A new piece (and set record) through the hooks, outside the lock.
    void* raw = m(kPieceBytes);
    if (raw == nullptr) return nullptr;
    void* set_mem = have_set ? nullptr : m(sizeof(HookSet));
    if (!have_set && set_mem == nullptr) {
      f(raw);
      return nullptr;
    }
    {
      Lock lock;
      HookSet* set = find_set(m, f);
      if (set == nullptr && set_mem != nullptr) {
        set = static_cast<HookSet*>(set_mem);
        std::memset(set, 0, sizeof *set);
        set->malloc_fn = m;
        set->free_fn = f;
        set->next = g_sets;
        g_sets = set;
        set_mem = nullptr;
      }
      if (set != nullptr) {
        Piece* p = init_piece(raw, set, cls);
        block = b != nullptr ? own_piece(set, p, b) : take(set, p);
      }
    }
    if (set_mem != nullptr) f(set_mem);
    if (block != nullptr) return block;
    f(raw);  // the set went away meanwhile: start over
  }
}

// Zeroes a block of bytes (a multiple of kGrain, at most kPoolMaxBytes) in
// fixed-size stores: a string instruction or a library call for a few
// dozen bytes costs more than the stores. The empty asm keeps the compiler
// from turning the loop back into one.
inline void zero_block(void* block, size_t bytes) {
  char* c = static_cast<char*>(block);
  char* const end = c + bytes;
  for (; c + 32 <= end; c += 32) {
    std::memset(c, 0, 32);
    __asm__("" : : "r"(c) : "memory");
  }
  if (c + 16 <= end) {
    std::memset(c, 0, 16);
    c += 16;
  }
  if (c < end) std::memset(c, 0, 8);
}

}  // namespace

bool pool_owns(const void* block) {
  if (block == nullptr) return false;
  const uint64_t s = g_secret.load(std::memory_order_relaxed);
  if (s == 0) return false;
  const PageHeader* page = page_of(block);
  if (reinterpret_cast<const void*>(page) == block) return false;  // blocks follow the header
  return page_key(page) == (s ^ uint64_t(reinterpret_cast<uintptr_t>(page)));
}

void* pool_alloc(size_t size) {
  if (size == 0) size = 1;
  if (size > kPoolMaxBytes) {
    void* mem = xmlMalloc(size);
    if (mem != nullptr) std::memset(mem, 0, size);
    return mem;
  }
  const uint32_t cls = uint32_t((size - 1) / kGrain);
  const xmlMallocFunc m = xmlMalloc;
  const xmlFreeFunc f = xmlFree;
  Owned& t = t_pool_owned;
  Bump& b = t.bump[cls];
  void* block;
  if (t.malloc_fn == m && t.free_fn == f && b.piece != nullptr &&
      (b.cur != b.end || claim_page(&b))) {
    block = b.cur;
    b.cur += (cls + 1) * kGrain;
  } else {
    block = alloc_slow(cls, m, f);
    if (block == nullptr) return nullptr;
  }
  zero_block(block, (cls + 1) * kGrain);
  return block;
}

void pool_free(void* block) {
  if (block == nullptr) return;
  if (!pool_owns(block)) {
    xmlFree(block);
    return;
  }
  Piece* p = page_of(block)->piece;
  void* raw = nullptr;
  xmlFreeFunc free_fn = nullptr;
  HookSet* set_to_free = nullptr;
  {
    Lock lock;
    *static_cast<void**>(block) = p->free_blocks;
    p->free_blocks = block;
    QX_POISON(block, p->size);
    if (--p->live == 0 && !p->owned) {
      free_fn = p->set->free_fn;
      raw = retire_piece(p, &set_to_free);
    } else if (!p->listed && !p->owned) {
      list_push(p->set, p);
    }
  }
  if (raw != nullptr) {
    QX_UNPOISON(raw, kPieceBytes);
    free_fn(raw);
  }
  if (set_to_free != nullptr) free_fn(set_to_free);
}

void pool_release_kept() {
  release_owned();
  for (;;) {
    void* raw = nullptr;
    xmlFreeFunc free_fn = nullptr;
    HookSet* set_to_free = nullptr;
    {
      Lock lock;
      HookSet* set = g_sets;
      while (set != nullptr && set->nkept == 0) set = set->next;
      if (set == nullptr) return;
      raw = set->kept[--set->nkept];
      free_fn = set->free_fn;
      if (set->pieces == 0 && set->nkept == 0) {
        unlink_set(set);
        set_to_free = set;
      }
    }
    QX_UNPOISON(raw, kPieceBytes);
    free_fn(raw);
    if (set_to_free != nullptr) free_fn(set_to_free);
  }
}

size_t pool_kept_pieces() {
  Lock lock;
  size_t n = 0;
  for (const HookSet* s = g_sets; s != nullptr; s = s->next) n += s->nkept;
  return n;
}

size_t pool_live_pieces() {
  Lock lock;
  size_t n = 0;
  for (const HookSet* s = g_sets; s != nullptr; s = s->next) n += s->pieces;
  return n;
}

}  // namespace qx
