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
constexpr size_t kGrain = 8;  // block sizes step by this; records need no more alignment
constexpr size_t kHeader = 16;
constexpr size_t kClasses = kPoolMaxBytes / kGrain;
constexpr uint32_t kKeep = 4;  // empty pieces kept under the C library's hooks

struct Piece;
struct HookSet;

struct PageHeader {
  uint64_t key;  // secret ^ page address: marks a live pool page
  Piece* piece;
};
static_assert(sizeof(PageHeader) == kHeader);

struct Piece {
  Piece* prev;  // in the set's list of pieces with room, if listed
  Piece* next;
  HookSet* set;       // hooks the piece came from
  void* raw;          // the hook allocation
  char* pages;        // first aligned page
  void* free_blocks;  // freed blocks, linked through their first word
  uint32_t live;      // blocks handed out and not freed
  uint32_t fresh;     // blocks never handed out start at this index
  uint32_t capacity;  // blocks in all pages
  uint32_t per_page;  // blocks per page
  uint32_t size;      // block size
  uint32_t cls;       // size class index
  bool listed;        // in the set's list of pieces with room
};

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
  void* block = nullptr;
  for (;;) {
    bool have_set;
    {
      Lock lock;
      HookSet* set = find_set(m, f);
      if (set != nullptr) {
        if (set->room[cls] != nullptr) {
          block = take(set, set->room[cls]);
        } else if (void* kept = take_kept(set)) {
          QX_UNPOISON(kept, kPieceBytes);
          block = take(set, init_piece(kept, set, cls));
        }
      }
      have_set = set != nullptr;
    }
    if (block != nullptr) break;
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
      if (set != nullptr) block = take(set, init_piece(raw, set, cls));
    }
    if (set_mem != nullptr) f(set_mem);
    if (block != nullptr) break;
    f(raw);  // the set went away meanwhile: start over
  }
  std::memset(block, 0, size);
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
    if (--p->live == 0) {
      free_fn = p->set->free_fn;
      raw = retire_piece(p, &set_to_free);
    } else if (!p->listed) {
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

}  // namespace qx
