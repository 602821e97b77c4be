// Circular doubly linked lists with a sentinel link: ordered insertion by
// a comparator, deque operations, search, removal, sorting and walks. The
// list owns its links; its deallocator sees each link that leaves it.
#include "quarnix/list.h"

#include <cstdint>

namespace {

// Orders elements by address: the comparator of lists created without one.
int compare_addresses(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a);
  auto y = reinterpret_cast<uintptr_t>(b);
  if (x < y) return -1;
  return x == y ? 0 : 1;
}

xmlLink* new_link(void* data) {
  auto* lk = static_cast<xmlLink*>(xmlMalloc(sizeof(xmlLink)));
  if (lk == nullptr) return nullptr;
  lk->next = lk->prev = nullptr;
  lk->data = data;
  return lk;
}

// Links lk in just before pos (pos may be the sentinel: at the back).
void link_before(xmlLink* pos, xmlLink* lk) {
  lk->next = pos;
  lk->prev = pos->prev;
  pos->prev->next = lk;
  pos->prev = lk;
}

// Unlinks lk, hands it to the deallocator and frees it.
void drop_link(xmlList* list, xmlLink* lk) {
  lk->prev->next = lk->next;
  lk->next->prev = lk->prev;
  if (list->deallocator != nullptr) list->deallocator(lk);
  xmlFree(lk);
}

// The link before which ordered insertion puts data: the first whose
// element compares greater or equal, or the sentinel.
xmlLink* insert_position(xmlList* list, const void* data) {
  xmlLink* s = list->sentinel;
  xmlLink* lk = s->next;
  while (lk != s && list->compare(lk->data, data) < 0) lk = lk->next;
  return lk;
}

xmlLink* search_link(xmlList* list, const void* data) {
  xmlLink* lk = insert_position(list, data);
  if (lk != list->sentinel && list->compare(lk->data, data) == 0) return lk;
  return nullptr;
}

xmlLink* reverse_search_link(xmlList* list, const void* data) {
  xmlLink* s = list->sentinel;
  xmlLink* lk = s->prev;
  while (lk != s && list->compare(lk->data, data) > 0) lk = lk->prev;
  if (lk != s && list->compare(lk->data, data) == 0) return lk;
  return nullptr;
}

// Merges two null-terminated chains (linked through next) that are each
// sorted; on ties the left chain goes first, which keeps the sort stable.
xmlLink* merge_chains(xmlLink* a, xmlLink* b, xmlListDataCompare compare) {
  xmlLink head{};
  xmlLink* tail = &head;
  while (a != nullptr && b != nullptr) {
    if (compare(a->data, b->data) <= 0) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a != nullptr ? a : b;
  return head.next;
}

// Allocates n links chained through next, or none if memory runs out.
bool make_links(size_t n, xmlLink** chain) {
  *chain = nullptr;
  for (size_t i = 0; i < n; ++i) {
    xmlLink* lk = new_link(nullptr);
    if (lk == nullptr) {
      while (*chain != nullptr) {
        xmlLink* next = (*chain)->next;
        xmlFree(*chain);
        *chain = next;
      }
      return false;
    }
    lk->next = *chain;
    *chain = lk;
  }
  return true;
}

}  // namespace

extern "C" {

QUARNIX_API xmlListPtr xmlListCreate(xmlListDeallocator deallocator, xmlListDataCompare compare) {
  auto* list = static_cast<xmlList*>(xmlMalloc(sizeof(xmlList)));
  if (list == nullptr) return nullptr;
  xmlLink* s = new_link(nullptr);
  if (s == nullptr) {
    xmlFree(list);
    return nullptr;
  }
  s->next = s->prev = s;
  list->sentinel = s;
  list->deallocator = deallocator;
  list->compare = compare != nullptr ? compare : compare_addresses;
  return list;
}

QUARNIX_API void xmlListDelete(xmlListPtr list) {
  if (list == nullptr) return;
  xmlListClear(list);
  xmlFree(list->sentinel);
  xmlFree(list);
}

QUARNIX_API void xmlListClear(xmlListPtr list) {
  if (list == nullptr) return;
  xmlLink* s = list->sentinel;
  while (s->next != s) drop_link(list, s->next);
}

QUARNIX_API int xmlListInsert(xmlListPtr list, void* data) {
  if (list == nullptr) return 1;
  xmlLink* lk = new_link(data);
  if (lk == nullptr) return 1;
  link_before(insert_position(list, data), lk);
  return 0;
}

QUARNIX_API int xmlListAppend(xmlListPtr list, void* data) {
  if (list == nullptr) return 1;
  xmlLink* lk = new_link(data);
  if (lk == nullptr) return 1;
  xmlLink* s = list->sentinel;
  xmlLink* pos = s->prev;
  while (pos != s && list->compare(pos->data, data) > 0) pos = pos->prev;
  link_before(pos->next, lk);
  return 0;
}

QUARNIX_API int xmlListPushFront(xmlListPtr list, void* data) {
  if (list == nullptr) return 0;
  xmlLink* lk = new_link(data);
  if (lk == nullptr) return 0;
  link_before(list->sentinel->next, lk);
  return 1;
}

QUARNIX_API int xmlListPushBack(xmlListPtr list, void* data) {
  if (list == nullptr) return 0;
  xmlLink* lk = new_link(data);
  if (lk == nullptr) return 0;
  link_before(list->sentinel, lk);
  return 1;
}

QUARNIX_API void xmlListPopFront(xmlListPtr list) {
  if (list == nullptr || list->sentinel->next == list->sentinel) return;
  drop_link(list, list->sentinel->next);
}

QUARNIX_API void xmlListPopBack(xmlListPtr list) {
  if (list == nullptr || list->sentinel->prev == list->sentinel) return;
  drop_link(list, list->sentinel->prev);
}

QUARNIX_API void* xmlListSearch(xmlListPtr list, void* data) {
  if (list == nullptr) return nullptr;
  xmlLink* lk = search_link(list, data);
  return lk != nullptr ? lk->data : nullptr;
}

QUARNIX_API void* xmlListReverseSearch(xmlListPtr list, void* data) {
  if (list == nullptr) return nullptr;
  xmlLink* lk = reverse_search_link(list, data);
  return lk != nullptr ? lk->data : nullptr;
}

QUARNIX_API int xmlListRemoveFirst(xmlListPtr list, void* data) {
  if (list == nullptr) return 0;
  xmlLink* lk = search_link(list, data);
  if (lk == nullptr) return 0;
  drop_link(list, lk);
  return 1;
}

QUARNIX_API int xmlListRemoveLast(xmlListPtr list, void* data) {
  if (list == nullptr) return 0;
  xmlLink* lk = reverse_search_link(list, data);
  if (lk == nullptr) return 0;
  drop_link(list, lk);
  return 1;
}

QUARNIX_API int xmlListRemoveAll(xmlListPtr list, void* data) {
  int count = 0;
  while (xmlListRemoveFirst(list, data) != 0) ++count;
  return count;
}

QUARNIX_API int xmlListEmpty(xmlListPtr list) {
  if (list == nullptr) return -1;
  return list->sentinel->next == list->sentinel ? 1 : 0;
}

QUARNIX_API int xmlListSize(xmlListPtr list) {
  if (list == nullptr) return -1;
  int count = 0;
  for (xmlLink* lk = list->sentinel->next; lk != list->sentinel; lk = lk->next) ++count;
  return count;
}

QUARNIX_API xmlLinkPtr xmlListFront(xmlListPtr list) {
  return list != nullptr ? list->sentinel->next : nullptr;
}

QUARNIX_API xmlLinkPtr xmlListEnd(xmlListPtr list) {
  return list != nullptr ? list->sentinel->prev : nullptr;
}

QUARNIX_API void* xmlLinkGetData(xmlLinkPtr link) { return link != nullptr ? link->data : nullptr; }

QUARNIX_API void xmlListReverse(xmlListPtr list) {
  if (list == nullptr) return;
  xmlLink* lk = list->sentinel;
  do {
    xmlLink* next = lk->next;
    lk->next = lk->prev;
    lk->prev = next;
    lk = next;
  } while (lk != list->sentinel);
}

// A stable bottom-up merge sort over the links themselves: ascending by the
// comparator, equal elements in their previous order. Nothing is allocated,
// so the sort cannot fail half way and lose elements.
QUARNIX_API void xmlListSort(xmlListPtr list) {
  if (list == nullptr) return;
  xmlLink* s = list->sentinel;
  if (s->next == s) return;
  // Detach the links as a null-terminated chain through next.
  xmlLink* chain = s->next;
  s->prev->next = nullptr;
  // runs[i] holds a sorted chain of 2^i links (or is empty).
  constexpr int kMaxRuns = 64;
  xmlLink* runs[kMaxRuns] = {};
  while (chain != nullptr) {
    xmlLink* run = chain;
    chain = chain->next;
    run->next = nullptr;
    int i = 0;
    for (; i < kMaxRuns - 1 && runs[i] != nullptr; ++i) {
      run = merge_chains(runs[i], run, list->compare);  // older run on the left
      runs[i] = nullptr;
    }
    runs[i] = run;
  }
  xmlLink* sorted = nullptr;
  for (xmlLink* run : runs) {
    if (run != nullptr) sorted = merge_chains(run, sorted, list->compare);
  }
  // Relink the ring: prev pointers and the sentinel.
  xmlLink* prev = s;
  for (xmlLink* lk = sorted; lk != nullptr; lk = lk->next) {
    prev->next = lk;
    lk->prev = prev;
    prev = lk;
  }
  prev->next = s;
  s->prev = prev;
}

QUARNIX_API xmlListPtr xmlListDup(xmlListPtr list) {
  if (list == nullptr) return nullptr;
  xmlList* copy = xmlListCreate(nullptr, list->compare);
  if (copy == nullptr) return nullptr;
  for (xmlLink* lk = list->sentinel->next; lk != list->sentinel; lk = lk->next) {
    if (xmlListInsert(copy, lk->data) != 0) {
      xmlListDelete(copy);
      return nullptr;
    }
  }
  return copy;
}

QUARNIX_API int xmlListCopy(xmlListPtr destination, xmlListPtr source) {
  if (destination == nullptr || source == nullptr) return 1;
  // Links inserted into the destination land before the current one when
  // both are the same list, so the walk sees only the original links.
  for (xmlLink* lk = source->sentinel->next; lk != source->sentinel; lk = lk->next) {
    if (xmlListInsert(destination, lk->data) != 0) {
      xmlListDelete(destination);
      return 1;
    }
  }
  return 0;
}

// The links for the first list are allocated before either list changes:
// when memory runs out both lists stay as they were and stay valid. A list
// merged into itself keeps its elements.
QUARNIX_API void xmlListMerge(xmlListPtr first, xmlListPtr second) {
  if (first == nullptr || second == nullptr || first == second) return;
  size_t n = 0;
  for (xmlLink* lk = second->sentinel->next; lk != second->sentinel; lk = lk->next) ++n;
  xmlLink* spare = nullptr;
  if (!make_links(n, &spare)) return;
  xmlLink* lk = second->sentinel->next;
  for (size_t i = 0; i < n; ++i, lk = lk->next) {
    xmlLink* fresh = spare;
    spare = spare->next;
    fresh->data = lk->data;
    link_before(insert_position(first, fresh->data), fresh);
  }
  xmlListClear(second);
}

QUARNIX_API void xmlListWalk(xmlListPtr list, xmlListWalker walker, void* user) {
  if (list == nullptr || walker == nullptr) return;
  for (xmlLink* lk = list->sentinel->next; lk != list->sentinel; lk = lk->next) {
    if (walker(lk->data, user) == 0) break;
  }
}

QUARNIX_API void xmlListReverseWalk(xmlListPtr list, xmlListWalker walker, void* user) {
  if (list == nullptr || walker == nullptr) return;
  for (xmlLink* lk = list->sentinel->prev; lk != list->sentinel; lk = lk->prev) {
    if (walker(lk->data, user) == 0) break;
  }
}

}  // extern "C"
