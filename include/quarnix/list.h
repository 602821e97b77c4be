/* quarnix/list.h - circular doubly linked lists of opaque element pointers,
 * kept in order by a comparator or used as a deque. The list owns its
 * links; its deallocator is handed each link that leaves it, so the owner
 * can release the element. A list is used by one thread at a time. */
#ifndef QUARNIX_LIST_H
#define QUARNIX_LIST_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlLink xmlLink;
typedef xmlLink *xmlLinkPtr;
typedef struct xmlList xmlList;
typedef xmlList *xmlListPtr;

/* Receives each link leaving a list, before the list frees it. */
typedef void (*xmlListDeallocator)(xmlLinkPtr link);
/* Orders two elements: negative, 0 or positive. */
typedef int (*xmlListDataCompare)(const void *data0, const void *data1);
/* Called for each element by the walks; returning 0 stops the walk. */
typedef int (*xmlListWalker)(const void *data, void *user);

/* One link of a list. */
struct xmlLink {
  struct xmlLink *next; /* following link; the sentinel after the last */
  struct xmlLink *prev; /* preceding link; the sentinel before the first */
  void *data;           /* the element; null in the sentinel */
};

/* A list: a ring of links through one sentinel link. */
struct xmlList {
  xmlLinkPtr sentinel;            /* points to itself both ways when empty */
  xmlListDeallocator deallocator; /* may be null */
  xmlListDataCompare compare;     /* never null */
};

/* Creates an empty list. A null compare orders elements by address. Null
 * if memory runs out. The caller frees the list with xmlListDelete. */
QUARNIX_API xmlListPtr xmlListCreate(xmlListDeallocator deallocator, xmlListDataCompare compare);

/* Empties the list (deallocator called per link) and frees it. Null:
 * nothing. */
QUARNIX_API void xmlListDelete(xmlListPtr list);

/* Removes every link front to back, handing each to the deallocator. */
QUARNIX_API void xmlListClear(xmlListPtr list);

/* Inserts data before the first element that compares greater or equal
 * (at the back if none). Returns 0, or 1 for a null list or when memory
 * runs out. */
QUARNIX_API int xmlListInsert(xmlListPtr list, void *data);

/* Inserts data after the last element that compares less or equal (at the
 * front if none). Returns 0, or 1 for a null list or when memory runs
 * out. */
QUARNIX_API int xmlListAppend(xmlListPtr list, void *data);

/* Insert data at the front or the back whatever the order. Return 1 on
 * success, 0 for a null list or when memory runs out. */
QUARNIX_API int xmlListPushFront(xmlListPtr list, void *data);
QUARNIX_API int xmlListPushBack(xmlListPtr list, void *data);

/* Remove the first or the last link (deallocator called with it). Empty or
 * null list: nothing. */
QUARNIX_API void xmlListPopFront(xmlListPtr list);
QUARNIX_API void xmlListPopBack(xmlListPtr list);

/* Walks from the front while elements compare below data; returns the
 * element where the walk stops if it compares equal, else null. */
QUARNIX_API void *xmlListSearch(xmlListPtr list, void *data);
/* Walks from the back while elements compare above data; same rule. */
QUARNIX_API void *xmlListReverseSearch(xmlListPtr list, void *data);

/* Remove the link that xmlListSearch or xmlListReverseSearch would find
 * (deallocator called with it). Return 1 if one was removed, 0 if none or
 * for a null list. */
QUARNIX_API int xmlListRemoveFirst(xmlListPtr list, void *data);
QUARNIX_API int xmlListRemoveLast(xmlListPtr list, void *data);

/* Removes every element comparing equal to data; returns how many (0 for a
 * null list). */
QUARNIX_API int xmlListRemoveAll(xmlListPtr list, void *data);

/* 1 if the list is empty, 0 if not, -1 for null. */
QUARNIX_API int xmlListEmpty(xmlListPtr list);

/* Number of elements, or -1 for null. */
QUARNIX_API int xmlListSize(xmlListPtr list);

/* First or last link; the sentinel (whose data is null) for an empty list;
 * null for a null list. The link stays the list's. */
QUARNIX_API xmlLinkPtr xmlListFront(xmlListPtr list);
QUARNIX_API xmlLinkPtr xmlListEnd(xmlListPtr list);

/* The element of a link, or null for a null link. */
QUARNIX_API void *xmlLinkGetData(xmlLinkPtr link);

/* Reverses the order of the elements. Null: nothing. */
QUARNIX_API void xmlListReverse(xmlListPtr list);

/* Sorts the elements ascending by the comparator; equal elements keep
 * their relative order. The elements are neither copied nor released. If
 * memory runs out the list is left as it was. Null: nothing. */
QUARNIX_API void xmlListSort(xmlListPtr list);

/* A new list with the same comparator, no deallocator and the same
 * elements (not copied) in comparator order. Null for a null list or when
 * memory runs out. The caller frees it with xmlListDelete. */
QUARNIX_API xmlListPtr xmlListDup(xmlListPtr list);

/* Inserts every element of source into destination in comparator order.
 * Returns 0, or 1 for a null argument. When memory runs out the
 * destination is deleted (its deallocator called for its links) and 1 is
 * returned: the caller must not use destination afterwards. */
QUARNIX_API int xmlListCopy(xmlListPtr destination, xmlListPtr source);

/* Moves the elements of second into first in comparator order, then
 * clears second, whose deallocator is called for its links: a list whose
 * deallocator releases elements must not be merged. */
QUARNIX_API void xmlListMerge(xmlListPtr first, xmlListPtr second);

/* Call walker(element, user) front to back, or back to front, until it
 * returns 0. Null list or walker: nothing. */
QUARNIX_API void xmlListWalk(xmlListPtr list, xmlListWalker walker, void *user);
QUARNIX_API void xmlListReverseWalk(xmlListPtr list, xmlListWalker walker, void *user);

QUARNIX_END_DECLS

#endif /* QUARNIX_LIST_H */
