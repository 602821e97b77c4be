// Linked lists: ordered insertion and its stability, deque operations,
// search and removal, sorting, copies and merges, walks, and behaviour
// when memory runs out.
#include "quarnix/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/fail_alloc.h"

namespace {

// Small integers stored as element pointers (the default comparator orders
// them by address, hence by value).
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }
uintptr_t V(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Collects the elements front to back through xmlListWalk. The callback returns 1 to keep walking;
// ReverseAndWalks shows that returning 0 stops after the first element.
std::vector<uintptr_t> Contents(xmlList* list) {
  std::vector<uintptr_t> out;
  xmlListWalk(
      list,
      [](const void* data, void* user) {
        static_cast<std::vector<uintptr_t>*>(user)->push_back(V(data));
        return 1;
      },
      &out);
  return out;
}

// Elements with a sort key and a tag telling equal keys apart.
struct Item {
  int key;
  int tag;
};

// Compares keys only, so Items with equal keys and different tags compare equal. This is what lets
// the tests see where equal elements land. It returns -1, 0 or 1 rather than subtracting the keys.
int CompareItems(const void* a, const void* b) {
  int x = static_cast<const Item*>(a)->key;
  int y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Follows next pointers from the front until it is back at list->sentinel. This relies on the
// links forming a ring that the sentinel closes.
std::vector<int> Tags(xmlList* list) {
  std::vector<int> out;
  for (xmlLink* lk = xmlListFront(list); lk != list->sentinel; lk = lk->next) {
    out.push_back(static_cast<Item*>(xmlLinkGetData(lk))->tag);
  }
  return out;
}

// Deallocator recording the elements of the links it is given.
std::vector<uintptr_t> g_released;
// Only records the element of each link it is handed and frees nothing itself. Every test that
// uses it clears g_released first, because the vector is global.
void RecordRelease(xmlLink* lk) { g_released.push_back(V(xmlLinkGetData(lk))); }

// With a null comparator the elements order by pointer value. Inserting 3, 1, 2 yields 1, 2, 3.
// Appending 0 then lands at the front and 9 at the back, so Append also keeps the order. Insert
// and Append return 0 on success.
TEST(List, OrderedInsertionAndSearch) {
  xmlList* list = xmlListCreate(nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (uintptr_t v : {3, 1, 2}) EXPECT_EQ(xmlListInsert(list, P(v)), 0);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(xmlListSearch(list, P(2)), P(2));
  EXPECT_EQ(xmlListSearch(list, P(4)), nullptr);
  EXPECT_EQ(xmlListSearch(list, P(0)), nullptr);
  EXPECT_EQ(xmlListReverseSearch(list, P(3)), P(3));
  EXPECT_EQ(xmlListReverseSearch(list, P(0)), nullptr);
  EXPECT_EQ(xmlListAppend(list, P(0)), 0);
  EXPECT_EQ(xmlListAppend(list, P(9)), 0);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{0, 1, 2, 3, 9}));
  EXPECT_EQ(xmlListSize(list), 5);
  EXPECT_EQ(xmlListEmpty(list), 0);
  xmlListDelete(list);
}

// Insert goes before equal elements, Append after them; either keeps the
// list sorted.
TEST(List, InsertAndAppendPlaceEqualElements) {
  Item a{1, 1}, b{2, 2}, c{2, 3}, d{2, 4}, e{3, 5};
  xmlList* ins = xmlListCreate(nullptr, CompareItems);
  xmlList* app = xmlListCreate(nullptr, CompareItems);
  // Insert trace: e gives [5], b gives [2,5], a gives [1,2,5]. Then c goes before the equal b,
  // giving [1,3,2,5], and d goes before c, giving [1,4,3,2,5]. Append puts each equal element
  // after the ones already there, giving [1,2,3,4,5].
  for (Item* it : {&e, &b, &a, &c, &d}) {
    ASSERT_EQ(xmlListInsert(ins, it), 0);
    ASSERT_EQ(xmlListAppend(app, it), 0);
  }
  EXPECT_EQ(Tags(ins), (std::vector<int>{1, 4, 3, 2, 5}));
  EXPECT_EQ(Tags(app), (std::vector<int>{1, 2, 3, 4, 5}));
  // Search finds the first equal element, the reverse search the last.
  Item probe{2, 0};
  // The probe only matches by comparator, so the stored element comes back, never the probe
  // itself.
  EXPECT_EQ(xmlListSearch(app, &probe), &b);
  EXPECT_EQ(xmlListReverseSearch(app, &probe), &d);
  xmlListDelete(ins);
  xmlListDelete(app);
}

TEST(List, EmptyListAndNullArguments) {
  xmlList* list = xmlListCreate(nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  // An empty list's front and end are both the sentinel, and the sentinel's data reads as null.
  EXPECT_EQ(xmlListFront(list), list->sentinel);
  EXPECT_EQ(xmlListEnd(list), list->sentinel);
  EXPECT_EQ(xmlLinkGetData(xmlListFront(list)), nullptr);
  EXPECT_EQ(xmlListSize(list), 0);
  EXPECT_EQ(xmlListEmpty(list), 1);
  xmlListPopFront(list);
  xmlListPopBack(list);
  xmlListSort(list);
  xmlListReverse(list);
  EXPECT_EQ(xmlListSize(list), 0);
  xmlListDelete(list);

  // A null list gives -1 from Size and Empty. Insert and Append report 1, while the pushes report
  // 0, because pushes use 1 for success.
  EXPECT_EQ(xmlListSize(nullptr), -1);
  EXPECT_EQ(xmlListEmpty(nullptr), -1);
  EXPECT_EQ(xmlListFront(nullptr), nullptr);
  EXPECT_EQ(xmlListEnd(nullptr), nullptr);
  EXPECT_EQ(xmlLinkGetData(nullptr), nullptr);
  EXPECT_EQ(xmlListInsert(nullptr, P(1)), 1);
  EXPECT_EQ(xmlListAppend(nullptr, P(1)), 1);
  EXPECT_EQ(xmlListPushFront(nullptr, P(1)), 0);
  EXPECT_EQ(xmlListPushBack(nullptr, P(1)), 0);
  EXPECT_EQ(xmlListSearch(nullptr, P(1)), nullptr);
  EXPECT_EQ(xmlListReverseSearch(nullptr, P(1)), nullptr);
  EXPECT_EQ(xmlListRemoveFirst(nullptr, P(1)), 0);
  EXPECT_EQ(xmlListRemoveLast(nullptr, P(1)), 0);
  EXPECT_EQ(xmlListRemoveAll(nullptr, P(1)), 0);
  EXPECT_EQ(xmlListDup(nullptr), nullptr);
  EXPECT_EQ(xmlListCopy(nullptr, nullptr), 1);
  xmlListDelete(nullptr);
  xmlListClear(nullptr);
  xmlListPopFront(nullptr);
  xmlListPopBack(nullptr);
  xmlListReverse(nullptr);
  xmlListSort(nullptr);
  xmlListMerge(nullptr, nullptr);
  xmlListWalk(nullptr, nullptr, nullptr);
  xmlListReverseWalk(nullptr, nullptr, nullptr);
}

// Pushes ignore the order and return 1; pops hand the link to the
// deallocator.
TEST(List, DequeOperations) {
  g_released.clear();
  xmlList* list = xmlListCreate(RecordRelease, nullptr);
  // The pushes return 1 on success, the opposite convention to Insert and Append.
  EXPECT_EQ(xmlListPushBack(list, P(5)), 1);
  EXPECT_EQ(xmlListPushFront(list, P(7)), 1);
  EXPECT_EQ(xmlListPushBack(list, P(1)), 1);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{7, 5, 1}));
  EXPECT_EQ(xmlLinkGetData(xmlListFront(list)), P(7));
  EXPECT_EQ(xmlLinkGetData(xmlListEnd(list)), P(1));
  // PopFront takes 7 and PopBack takes 1, and each link reaches the deallocator in that order.
  xmlListPopFront(list);
  xmlListPopBack(list);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{7, 1}));
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{5}));
  xmlListDelete(list);
  // Delete also passes the remaining links through the deallocator.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{7, 1, 5}));
}

TEST(List, Removal) {
  g_released.clear();
  xmlList* list = xmlListCreate(RecordRelease, nullptr);
  // Insertion sorts these to 2, 2, 4, 6, 8.
  for (uintptr_t v : {4, 2, 8, 2, 6}) ASSERT_EQ(xmlListInsert(list, P(v)), 0);
  // The return value is the number of links removed, and each removed link goes through the
  // deallocator.
  EXPECT_EQ(xmlListRemoveAll(list, P(2)), 2);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{2, 2}));
  EXPECT_EQ(xmlListRemoveAll(list, P(3)), 0);
  EXPECT_EQ(xmlListRemoveFirst(list, P(5)), 0);
  EXPECT_EQ(xmlListRemoveFirst(list, P(4)), 1);
  EXPECT_EQ(xmlListRemoveLast(list, P(8)), 1);
  EXPECT_EQ(xmlListRemoveLast(list, P(8)), 0);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{6}));
  xmlListClear(list);
  EXPECT_EQ(xmlListEmpty(list), 1);
  // Clear releases the last element, 6, after the 4 and 8 removed above.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{2, 2, 4, 8, 6}));
  // A cleared list is still usable.
  EXPECT_EQ(xmlListInsert(list, P(3)), 0);
  xmlListDelete(list);

  // RemoveFirst and RemoveLast pick the first and the last of equals.
  Item a{1, 1}, b{1, 2}, c{1, 3};
  xmlList* items = xmlListCreate(nullptr, CompareItems);
  for (Item* it : {&a, &b, &c}) ASSERT_EQ(xmlListAppend(items, it), 0);
  // Matching is by comparator, not by pointer. Passing &b removes the first equal element, a, and
  // passing &a then removes the last, c. That leaves b, tag 2.
  EXPECT_EQ(xmlListRemoveFirst(items, &b), 1);
  EXPECT_EQ(xmlListRemoveLast(items, &a), 1);
  EXPECT_EQ(Tags(items), (std::vector<int>{2}));
  xmlListDelete(items);
}

TEST(List, ReverseAndWalks) {
  xmlList* list = xmlListCreate(nullptr, nullptr);
  // The pushes ignore the null comparator's order, so the list holds 1, 2, 3 as pushed.
  for (uintptr_t v : {1, 2, 3}) ASSERT_EQ(xmlListPushBack(list, P(v)), 1);
  xmlListReverse(list);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{3, 2, 1}));
  // The ring stays consistent: both ends and the pushes still work.
  EXPECT_EQ(xmlListPushBack(list, P(0)), 1);
  EXPECT_EQ(xmlListPushFront(list, P(4)), 1);
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{4, 3, 2, 1, 0}));
  xmlListPopBack(list);
  EXPECT_EQ(xmlLinkGetData(xmlListEnd(list)), P(1));

  std::vector<uintptr_t> seen;
  // The callback returns 0, so the forward walk sees only the front (4) and the reverse walk only
  // the end (1).
  auto stop_at_once = [](const void* data, void* user) {
    static_cast<std::vector<uintptr_t>*>(user)->push_back(V(data));
    return 0;
  };
  xmlListWalk(list, stop_at_once, &seen);
  xmlListReverseWalk(list, stop_at_once, &seen);
  EXPECT_EQ(seen, (std::vector<uintptr_t>{4, 1}));
  seen.clear();
  xmlListReverseWalk(
      list,
      [](const void* data, void* user) {
        static_cast<std::vector<uintptr_t>*>(user)->push_back(V(data));
        return 1;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 4}));
  xmlListDelete(list);
}

// Sorting is ascending and stable, keeps the element pointers and calls no
// deallocator.
TEST(List, SortIsStable) {
  g_released.clear();
  std::vector<Item> items;
  // A linear congruential generator with a fixed seed gives reproducible keys from 0 to 49, taken
  // from bits 16 upward. That averages 20 items per key. The tag records each item's original
  // position, so ties can be checked for stability.
  uint32_t x = 12345;
  for (int i = 0; i < 1000; ++i) {
    x = x * 1103515245u + 12345u;
    items.push_back(Item{static_cast<int>((x >> 16) % 50), i});
  }
  xmlList* list = xmlListCreate(RecordRelease, CompareItems);
  // PushBack keeps the generated order, whereas Insert would already have sorted the items.
  for (Item& it : items) ASSERT_EQ(xmlListPushBack(list, &it), 1);
  xmlListSort(list);
  EXPECT_TRUE(g_released.empty());
  ASSERT_EQ(xmlListSize(list), 1000);
  const Item* prev = nullptr;
  for (xmlLink* lk = xmlListFront(list); lk != list->sentinel; lk = lk->next) {
    const auto* it = static_cast<const Item*>(lk->data);
    // Checks the back-links the sort rebuilt, including the last link's, whose next is the
    // sentinel.
    EXPECT_EQ(lk->next->prev, lk);
    if (prev != nullptr) {
      ASSERT_LE(prev->key, it->key);
      if (prev->key == it->key) {
        ASSERT_LT(prev->tag, it->tag);
      }
    }
    prev = it;
  }
  // The last link walked must also be the list's end, so the sort must have updated the end as
  // well.
  EXPECT_EQ(xmlLinkGetData(xmlListEnd(list)), prev);
  xmlListClear(list);
  g_released.clear();

  // A few small shapes, checked exactly.
  Item a{2, 1}, b{1, 2}, c{2, 3}, d{1, 4};
  // The keys are 2, 1, 2, 1. A stable ascending sort gives tags 2, 4 (key 1) and then 1, 3 (key
  // 2).
  for (Item* it : {&a, &b, &c, &d}) ASSERT_EQ(xmlListPushBack(list, it), 1);
  xmlListSort(list);
  EXPECT_EQ(Tags(list), (std::vector<int>{2, 4, 1, 3}));
  // Three pops leave only c, and sorting one element leaves it as it is.
  xmlListPopFront(list);
  xmlListPopFront(list);
  xmlListPopFront(list);
  xmlListSort(list);
  EXPECT_EQ(Tags(list), (std::vector<int>{3}));
  g_released.clear();
  xmlListDelete(list);
}

TEST(List, DupCopyAndMerge) {
  g_released.clear();
  xmlList* src = xmlListCreate(RecordRelease, nullptr);
  for (uintptr_t v : {5, 3, 9}) ASSERT_EQ(xmlListPushBack(src, P(v)), 1);

  // The duplicate takes the source comparator but not its deallocator. Its elements come out
  // ordered as 3, 5, 9, not in the pushed order.
  xmlList* dup = xmlListDup(src);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->compare, src->compare);
  EXPECT_EQ(dup->deallocator, nullptr);
  EXPECT_EQ(Contents(dup), (std::vector<uintptr_t>{3, 5, 9}));

  // Copy adds each source element to dup in comparator order, so equal values end up adjacent. It
  // returns 0, and src keeps its order.
  EXPECT_EQ(xmlListCopy(dup, src), 0);
  EXPECT_EQ(Contents(dup), (std::vector<uintptr_t>{3, 3, 5, 5, 9, 9}));
  EXPECT_EQ(Contents(src), (std::vector<uintptr_t>{5, 3, 9}));

  // Merge moves src's elements into dup and empties src. The src deallocator sees 5, 3, 9 in src
  // order.
  xmlListMerge(dup, src);
  EXPECT_EQ(Contents(dup), (std::vector<uintptr_t>{3, 3, 3, 5, 5, 5, 9, 9, 9}));
  EXPECT_EQ(xmlListEmpty(src), 1);
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{5, 3, 9}));
  // Merging a list into itself changes nothing.
  xmlListMerge(dup, dup);
  EXPECT_EQ(xmlListSize(dup), 9);
  xmlListDelete(dup);
  // src still exists, now empty, and needs its own Delete.
  xmlListDelete(src);
}

// Every failing insertion reports failure and leaves the list as it was.
TEST(ListOom, InsertionsLeaveListUnchanged) {
  xmlList* list = xmlListCreate(nullptr, nullptr);
  for (uintptr_t v : {2, 4}) ASSERT_EQ(xmlListInsert(list, P(v)), 0);
  {
    // The test expects every allocation inside this scope to fail.
    qxtest::FailAlloc fail(0);
    EXPECT_EQ(xmlListInsert(list, P(3)), 1);
    EXPECT_EQ(xmlListAppend(list, P(3)), 1);
    // The pushes report failure as 0.
    EXPECT_EQ(xmlListPushFront(list, P(3)), 0);
    EXPECT_EQ(xmlListPushBack(list, P(3)), 0);
    EXPECT_EQ(xmlListCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(xmlListDup(list), nullptr);
    // Sorting allocates nothing, so it works with no memory at all.
    xmlListReverse(list);
    xmlListSort(list);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(Contents(list), (std::vector<uintptr_t>{2, 4}));
  xmlListDelete(list);

  // Each run must tolerate a failure at any step. Results of a failed Insert are ignored because
  // it leaves the list unchanged.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlList* l = xmlListCreate(nullptr, nullptr);
    if (l == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlListInsert(l, P(1));
    xmlListInsert(l, P(2));
    xmlList* d = xmlListDup(l);
    if (d == nullptr) {
      EXPECT_TRUE(fail.triggered());
    }
    // d may be null here; Delete accepts null, as EmptyListAndNullArguments shows.
    xmlListDelete(d);
    xmlListDelete(l);
  });
}

// A merge that runs out of memory leaves both lists whole and valid.
TEST(ListOom, MergeIsAllOrNothing) {
  g_released.clear();
  xmlList* first = xmlListCreate(nullptr, nullptr);
  xmlList* second = xmlListCreate(RecordRelease, nullptr);
  ASSERT_EQ(xmlListInsert(first, P(2)), 0);
  for (uintptr_t v : {1, 3, 5}) ASSERT_EQ(xmlListInsert(second, P(v)), 0);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    // Only allocation n fails. The test expects the merge to leave both lists untouched and call
    // no deallocator, whichever of the three allocations fails.
    qxtest::FailAlloc fail(n, qxtest::FailAlloc::kOnlyThis);
    xmlListMerge(first, second);
    EXPECT_TRUE(fail.triggered());
    EXPECT_EQ(Contents(first), (std::vector<uintptr_t>{2}));
    EXPECT_EQ(Contents(second), (std::vector<uintptr_t>{1, 3, 5}));
    EXPECT_TRUE(g_released.empty());
  }
  // With no failure the merge completes: first holds 1, 2, 3, 5 and second is empty.
  xmlListMerge(first, second);
  EXPECT_EQ(Contents(first), (std::vector<uintptr_t>{1, 2, 3, 5}));
  EXPECT_EQ(xmlListSize(second), 0);
  xmlListDelete(first);
  xmlListDelete(second);
}

// A failed copy deletes the destination (its deallocator sees its links):
// the caller must not touch it again, and nothing leaks.
TEST(ListOom, FailedCopyDeletesDestination) {
  g_released.clear();
  xmlList* src = xmlListCreate(nullptr, nullptr);
  for (uintptr_t v : {1, 3}) ASSERT_EQ(xmlListInsert(src, P(v)), 0);
  xmlList* dest = xmlListCreate(RecordRelease, nullptr);
  ASSERT_EQ(xmlListInsert(dest, P(2)), 0);
  {
    // Allocation 0 succeeds, so 1 joins dest before the second allocation fails. When Copy deletes
    // dest, the deallocator sees 1 and 2.
    qxtest::FailAlloc fail(1, qxtest::FailAlloc::kOnlyThis);
    EXPECT_EQ(xmlListCopy(dest, src), 1);
    EXPECT_TRUE(fail.triggered());
  }
  // dest is not deleted here, because the failed copy already deleted it.
  EXPECT_EQ(g_released, (std::vector<uintptr_t>{1, 2}));
  xmlListDelete(src);
}

}  // namespace
