// XPath values: object construction and the per-context object cache, the
// value stack, errors, conversions between kinds (with the exact number
// text), comparisons and arithmetic.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "xpath/xpath_internal.h"

// Shared special values: the number parser and the casts return xmlXPathNAN for text or values
// that are not numbers.
QUARNIX_API double xmlXPathNAN = std::numeric_limits<double>::quiet_NaN();
QUARNIX_API double xmlXPathPINF = std::numeric_limits<double>::infinity();
QUARNIX_API double xmlXPathNINF = -std::numeric_limits<double>::infinity();

namespace qx::xpath {
namespace {

// xmlXPathErr indexes this directly with the error code, clamping codes outside 0 to
// XPATH_UNKNOWN_ERROR, so entries must keep the order of the codes.
const char* const kMessages[] = {
    "Ok\n",
    "Number encoding\n",
    "Unfinished literal\n",
    "Start of literal\n",
    "Expected $ for variable reference\n",
    "Undefined variable\n",
    "Invalid predicate\n",
    "Invalid expression\n",
    "Missing closing curly brace\n",
    "Unregistered function\n",
    "Invalid operand\n",
    "Invalid type\n",
    "Invalid number of arguments\n",
    "Invalid context size\n",
    "Invalid context position\n",
    "Memory allocation error\n",
    "Syntax error\n",
    "Resource error\n",
    "Sub resource error\n",
    "Undefined namespace prefix\n",
    "Encoding error\n",
    "Char out of XML range\n",
    "Invalid or incomplete context\n",
    "Stack usage error\n",
    "Forbidden variable\n",
    "Operation limit exceeded\n",
    "Recursion limit exceeded\n",
    "?? Unknown error ??\n",
};

// Zero-filled so every field starts empty.
xmlXPathObject* alloc_object() {
  auto* o = static_cast<xmlXPathObject*>(xmlMalloc(sizeof(xmlXPathObject)));
  if (o != nullptr) std::memset(o, 0, sizeof(*o));
  return o;
}

// Takes a record from a cache pool (linked through stringValue).
xmlXPathObject* pool_take(xmlXPathObject** pool, int* count) {
  // Each pool is a singly linked list threaded through stringValue, with its length kept beside
  // it; the link is cleared before the record is handed out.
  xmlXPathObject* o = *pool;
  if (o == nullptr) return nullptr;
  *pool = reinterpret_cast<xmlXPathObject*>(o->stringValue);
  o->stringValue = nullptr;
  --*count;
  return o;
}

// A record for a non-set value: from the cache's misc pool when one is there, else from the heap.
xmlXPathObject* misc_object(xmlXPathContext* ctxt) {
  if (ctxt != nullptr && ctxt->cache != nullptr) {
    xmlXPathCache* c = ctxt->cache;
    if (xmlXPathObject* o = pool_take(&c->miscPool, &c->miscPoolCount)) {
      std::memset(o, 0, sizeof(*o));  // misc records never keep a set
      return o;
    }
  }
  return alloc_object();
}

// The last node set known to be in document order, so that a SORT step
// after it has nothing to do. Recorded by identity and content, and
// dropped whenever that object is released or changed.
struct SortedHint {
  // Parser context the set was found sorted for.
  const xmlXPathParserContext* p;
  // The object recorded; release and sorted_forget drop the hint when this object goes.
  const xmlXPathObject* obj;
  const xmlNodeSet* set;
  // The set's array when recorded, so a reallocation invalidates the hint.
  const xmlNode* const* array;
  // Count and end entries catch additions, removals and reorders that keep the same array.
  int count;
  const xmlNode* first;
  const xmlNode* last;
};
// One hint per thread, so evaluations on different threads never overwrite each other's.
thread_local SortedHint t_sorted{};

// The value on top of the stack for the pop functions; an empty stack is
// reported as an invalid operand.
xmlXPathObject* pop_operand(xmlXPathParserContext* ctxt) {
  xmlXPathObject* obj = xmlXPathValuePop(ctxt);
  if (obj == nullptr) xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
  return obj;
}

// The same when the top value is of kind a or b; another kind stays on
// the stack and is reported as an invalid type.
xmlXPathObject* pop_kind(xmlXPathParserContext* ctxt, int a, int b) {
  if (ctxt == nullptr) return nullptr;
  // A null top falls through to pop_operand, which reports the empty stack.
  if (ctxt->top != nullptr && ctxt->top->kind != a && ctxt->top->kind != b) {
    xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
    return nullptr;
  }
  return pop_operand(ctxt);
}

}  // namespace

// Powers of ten up to 1e22 are exact in a double, so the table avoids std::pow's rounding; other
// exponents, negative ones included, use std::pow.
double pow_ten(int e) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (e >= 0 && e <= 22) return kPowers[e];
  return std::pow(10.0, e);
}

// Precondition: obj holds a non-empty set, since its first and last entries are read.
void mark_sorted(const xmlXPathParserContext* p, const xmlXPathObject* obj) {
  const xmlNodeSet* set = obj->nodes;
  t_sorted = {p,
              obj,
              set,
              set->nodeArray,
              set->nodeCount,
              set->nodeArray[0],
              set->nodeArray[set->nodeCount - 1]};
}

bool known_sorted(const xmlXPathParserContext* p, const xmlXPathObject* obj) {
  const xmlNodeSet* set = obj->nodes;
  // A null set, or one of fewer than two nodes, is in order already.
  if (set == nullptr || set->nodeCount < 2) return true;
  const SortedHint& h = t_sorted;
  // Any change to the object, context, set, array, count or end entries since mark_sorted makes
  // this false and forces a real sort.
  return h.obj == obj && h.p == p && h.set == set && h.array == set->nodeArray &&
         h.count == set->nodeCount && h.first == set->nodeArray[0] &&
         h.last == set->nodeArray[set->nodeCount - 1];
}

void sorted_forget(const xmlXPathObject* obj) {
  // A null obj clears the hint unconditionally.
  if (obj == nullptr || t_sorted.obj == obj) t_sorted = SortedHint{};
}

void err_memory(xmlXPathContext* ctxt) {
  if (ctxt == nullptr) {
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_XPATH, nullptr);
    return;
  }
  // Reported through the context's error callback and recorded in its lastError.
  xmlRaiseMemoryError(ctxt->errorFunc, nullptr, ctxt->errorData, XML_FROM_XPATH, &ctxt->lastError);
}

void perr_memory(xmlXPathParserContext* pctxt) {
  if (pctxt == nullptr) {
    err_memory(nullptr);
    return;
  }
  // Each parser context reports a memory failure once; later calls return early.
  if (pctxt->errorCode == XPATH_MEMORY_ERROR) return;
  pctxt->errorCode = XPATH_MEMORY_ERROR;
  err_memory(pctxt->context);
}

// Three sources in turn: a pooled set record, whose emptied array is reused; a misc record given a
// new set; a fresh heap object.
xmlXPathObject* new_nodeset(xmlXPathContext* ctxt, xmlNode* node) {
  if (ctxt != nullptr && ctxt->cache != nullptr) {
    xmlXPathCache* c = ctxt->cache;
    if (xmlXPathObject* o = pool_take(&c->nodesetPool, &c->nodesetPoolCount)) {
      o->kind = XPATH_VALUE_NODESET;
      o->boolValue = 0;
      if (node != nullptr) {
        xmlNodeSet* set = o->nodes;
        // A pooled set with capacity can take a non-namespace node directly, since such nodes are
        // stored as themselves; a namespace node, or an array not yet allocated, goes through
        // AddUnique, which copies or grows.
        if (set->nodeCapacity > 0 && node->type != XML_NAMESPACE_DECL) {
          set->nodeArray[0] = node;
          set->nodeCount = 1;
        } else if (xmlXPathNodeSetAddUnique(set, node) < 0) {
          xmlXPathFreeObject(o);
          return nullptr;
        }
      }
      return o;
    }
    if (xmlXPathObject* o = pool_take(&c->miscPool, &c->miscPoolCount)) {
      std::memset(o, 0, sizeof(*o));
      o->nodes = xmlXPathNodeSetCreate(node);
      if (o->nodes == nullptr) {
        xmlFree(o);
        return nullptr;
      }
      o->kind = XPATH_VALUE_NODESET;
      return o;
    }
  }
  return xmlXPathNewNodeSet(node);
}

// Takes ownership of set and frees it when no record can be had.
xmlXPathObject* wrap_nodeset(xmlXPathContext* ctxt, xmlNodeSet* set) {
  xmlXPathObject* o = misc_object(ctxt);
  if (o == nullptr) {
    xmlXPathFreeNodeSet(set);
    return nullptr;
  }
  o->kind = XPATH_VALUE_NODESET;
  o->nodes = set;
  return o;
}

xmlXPathObject* new_number(xmlXPathContext* ctxt, double d) {
  xmlXPathObject* o = misc_object(ctxt);
  if (o == nullptr) return nullptr;
  o->kind = XPATH_VALUE_NUMBER;
  o->numberValue = d;
  return o;
}

xmlXPathObject* new_boolean(xmlXPathContext* ctxt, int b) {
  xmlXPathObject* o = misc_object(ctxt);
  if (o == nullptr) return nullptr;
  o->kind = XPATH_VALUE_BOOLEAN;
  o->boolValue = b != 0;
  return o;
}

// Takes ownership of s and frees it on failure.
xmlXPathObject* wrap_string(xmlXPathContext* ctxt, xmlChar* s) {
  xmlXPathObject* o = misc_object(ctxt);
  if (o == nullptr) {
    xmlFree(s);
    return nullptr;
  }
  o->kind = XPATH_VALUE_STRING;
  o->stringValue = s;
  return o;
}

xmlXPathObject* new_string(xmlXPathContext* ctxt, const xmlChar* s) {
  // A null s becomes an empty string.
  xmlChar* copy = xmlStrdup(s != nullptr ? s : reinterpret_cast<const xmlChar*>(""));
  if (copy == nullptr) return nullptr;
  return wrap_string(ctxt, copy);
}

// Scalars are rebuilt through the cache; sets, trees and user values are copied on the heap by
// xmlXPathObjectCopy.
xmlXPathObject* copy_object(xmlXPathContext* ctxt, xmlXPathObject* obj) {
  if (obj == nullptr) return nullptr;
  switch (obj->kind) {
    case XPATH_VALUE_NUMBER:
      return new_number(ctxt, obj->numberValue);
    case XPATH_VALUE_BOOLEAN:
      return new_boolean(ctxt, obj->boolValue);
    case XPATH_VALUE_STRING:
      return new_string(ctxt, obj->stringValue);
    default:
      return xmlXPathObjectCopy(obj);
  }
}

// Hands obj back to the context's cache when there is one, else frees it; the sorted hint for obj
// is dropped either way.
void release(xmlXPathContext* ctxt, xmlXPathObject* obj) {
  if (obj == nullptr) return;
  sorted_forget(obj);
  if (ctxt == nullptr || ctxt->cache == nullptr) {
    xmlXPathFreeObject(obj);
    return;
  }
  xmlXPathCache* c = ctxt->cache;
  switch (obj->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      if (obj->nodes != nullptr) {
        // Sets above kCacheSetCapacityMax, or arriving while the set pool is full, are freed, and
        // the bare record falls through to the misc pool.
        if (obj->nodes->nodeCapacity > kCacheSetCapacityMax ||
            c->nodesetPoolCount >= c->nodesetPoolMax) {
          xmlXPathFreeNodeSet(obj->nodes);
          obj->nodes = nullptr;
        } else {
          // The set is emptied but its array kept, so new_nodeset can reuse the capacity; tree
          // values join this pool too, and new_nodeset resets the kind.
          set_clear(obj->nodes);
          obj->boolValue = 0;
          obj->stringValue = reinterpret_cast<xmlChar*>(c->nodesetPool);
          c->nodesetPool = obj;
          ++c->nodesetPoolCount;
          return;
        }
      }
      break;
    case XPATH_VALUE_STRING:
      xmlFree(obj->stringValue);
      obj->stringValue = nullptr;
      break;
    case XPATH_VALUE_BOOLEAN:
    case XPATH_VALUE_NUMBER:
      break;
    // User and undefined values are freed outright and never pooled.
    default:
      xmlXPathFreeObject(obj);
      return;
  }
  if (c->miscPoolCount >= c->miscPoolMax) {
    xmlFree(obj);
    return;
  }
  // Zeroed so no stale pointer survives in a pooled record, before stringValue becomes the list
  // link.
  std::memset(obj, 0, sizeof(*obj));
  obj->stringValue = reinterpret_cast<xmlChar*>(c->miscPool);
  c->miscPool = obj;
  ++c->miscPoolCount;
}

// A failed push has already freed obj.
bool push(xmlXPathParserContext* pctxt, xmlXPathObject* obj) {
  return xmlXPathValuePush(pctxt, obj) >= 0;
}

// Adds n to the operation count unless that would pass opLimit; subtracting instead of adding
// keeps the unsigned test from overflowing. Example: limit 100, count 95, n 10: 90 >= 95 fails,
// the count is pinned at 100 and the limit error raised. A limit of 0 means no limit.
bool charge_limited(xmlXPathParserContext* pctxt, unsigned long n) {
  xmlXPathContext* c = pctxt->context;
  if (c == nullptr || c->opLimit == 0) return true;
  if (c->opLimit >= n && c->opLimit - n >= c->opCount) {
    c->opCount += n;
    return true;
  }
  c->opCount = c->opLimit;
  xmlXPathErr(pctxt, XPATH_OP_LIMIT_EXCEEDED);
  return false;
}

// Null only when copying the empty string fails; the caller frees the result.
xmlChar* node_string(const xmlNode* node) {
  xmlChar* s = xmlNodeGetContent(node);
  if (s == nullptr) s = xmlStrdup(reinterpret_cast<const xmlChar*>(""));
  return s;
}

int predicate_truth(xmlXPathContext* ctxt, const xmlXPathObject* res) {
  if (res == nullptr) return 0;
  switch (res->kind) {
    case XPATH_VALUE_BOOLEAN:
      return res->boolValue;
    case XPATH_VALUE_NUMBER:
      // A number predicate holds only at that position, so [2] is true for the second node of the
      // context alone.
      return ctxt != nullptr && res->numberValue == ctxt->proximityPosition;
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      return res->nodes != nullptr && res->nodes->nodeCount != 0;
    case XPATH_VALUE_STRING:
      return res->stringValue != nullptr && res->stringValue[0] != 0;
    default:
      return 0;
  }
}

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

// ---- Special numbers ----

QUARNIX_API void xmlXPathInit(void) { xmlInitParser(); }
QUARNIX_API int xmlXPathIsNaN(double val) { return std::isnan(val) ? 1 : 0; }
// 1 for positive infinity, -1 for negative, 0 otherwise.
QUARNIX_API int xmlXPathIsInf(double val) {
  if (!std::isinf(val)) return 0;
  return val > 0 ? 1 : -1;
}

// ---- Objects ----

QUARNIX_API xmlXPathObjectPtr xmlXPathNewFloat(double val) { return new_number(nullptr, val); }
QUARNIX_API xmlXPathObjectPtr xmlXPathNewBoolean(int val) { return new_boolean(nullptr, val); }
QUARNIX_API xmlXPathObjectPtr xmlXPathNewString(const xmlChar* val) {
  return new_string(nullptr, val);
}
QUARNIX_API xmlXPathObjectPtr xmlXPathNewCString(const char* val) {
  return new_string(nullptr, reinterpret_cast<const xmlChar*>(val));
}
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapString(xmlChar* val) { return wrap_string(nullptr, val); }
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapCString(char* val) {
  return wrap_string(nullptr, reinterpret_cast<xmlChar*>(val));
}

// Always a heap object, since no context and so no cache is involved.
QUARNIX_API xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val) {
  xmlXPathObject* o = alloc_object();
  if (o == nullptr) return nullptr;
  o->kind = XPATH_VALUE_NODESET;
  o->nodes = xmlXPathNodeSetCreate(val);
  if (o->nodes == nullptr) {
    xmlFree(o);
    return nullptr;
  }
  return o;
}

// Built like a node set, then retagged as a tree.
QUARNIX_API xmlXPathObjectPtr xmlXPathNewValueTree(xmlNodePtr val) {
  xmlXPathObject* o = xmlXPathNewNodeSet(val);
  if (o != nullptr) o->kind = XPATH_VALUE_TREE;
  return o;
}

// A null input gives null and a set without an array an empty set object; otherwise the nodes are
// copied through xmlXPathNodeSetMerge, duplicating namespace copies, and val stays with the
// caller.
QUARNIX_API xmlXPathObjectPtr xmlXPathNewNodeSetList(xmlNodeSetPtr val) {
  if (val == nullptr) return nullptr;
  if (val->nodeArray == nullptr) return xmlXPathNewNodeSet(nullptr);
  xmlNodeSet* copy = xmlXPathNodeSetMerge(nullptr, val);
  if (copy == nullptr) return nullptr;
  return wrap_nodeset(nullptr, copy);
}

QUARNIX_API xmlXPathObjectPtr xmlXPathWrapNodeSet(xmlNodeSetPtr val) {
  return wrap_nodeset(nullptr, val);
}

QUARNIX_API xmlXPathObjectPtr xmlXPathWrapExternal(void* val) {
  xmlXPathObject* o = alloc_object();
  if (o == nullptr) return nullptr;
  o->kind = XPATH_VALUE_USERS;
  o->userPtr = val;
  return o;
}

// A shallow copy first, then sets and strings are duplicated so the copy owns its own; a user
// pointer is shared.
QUARNIX_API xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val) {
  if (val == nullptr || val->kind == XPATH_VALUE_UNDEFINED) return nullptr;
  xmlXPathObject* o = alloc_object();
  if (o == nullptr) return nullptr;
  std::memcpy(o, val, sizeof(*o));
  switch (val->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      o->nodes = xmlXPathNodeSetMerge(nullptr, val->nodes);
      if (o->nodes == nullptr) {
        xmlFree(o);
        return nullptr;
      }
      break;
    case XPATH_VALUE_STRING:
      o->stringValue = xmlStrdup(
          val->stringValue != nullptr ? val->stringValue : reinterpret_cast<const xmlChar*>(""));
      if (o->stringValue == nullptr) {
        xmlFree(o);
        return nullptr;
      }
      break;
    default:
      break;
  }
  return o;
}

// For user values only the record is freed, not what userPtr points to.
QUARNIX_API void xmlXPathFreeObject(xmlXPathObjectPtr obj) {
  if (obj == nullptr) return;
  if (obj->kind == XPATH_VALUE_NODESET || obj->kind == XPATH_VALUE_TREE) {
    xmlXPathFreeNodeSet(obj->nodes);
  } else if (obj->kind == XPATH_VALUE_STRING) {
    xmlFree(obj->stringValue);
  }
  xmlFree(obj);
}

// Frees the record only; its set, if any, stays with whoever holds it.
QUARNIX_API void xmlXPathFreeNodeSetList(xmlXPathObjectPtr obj) { xmlFree(obj); }

// ---- Stack ----

QUARNIX_API int xmlXPathValuePush(xmlXPathParserContextPtr ctxt, xmlXPathObjectPtr value) {
  if (ctxt == nullptr) return -1;
  // A null value is treated as an allocation that failed upstream and reported as a memory error.
  if (value == nullptr) {
    perr_memory(ctxt);
    return -1;
  }
  if (ctxt->valueCount >= ctxt->valueCapacity) {
    int cap = ctxt->valueCapacity;
    if (cap >= kMaxStackDepth) {
      perr_memory(ctxt);
      xmlXPathFreeObject(value);
      return -1;
    }
    // Grows like a node set: 10, then by half, up to kMaxStackDepth; at the limit or on a failed
    // realloc the value is freed.
    int want = cap == 0 ? 10 : cap + (cap + 1) / 2;
    if (want > kMaxStackDepth) want = kMaxStackDepth;
    auto* mem = static_cast<xmlXPathObject**>(
        xmlRealloc(ctxt->valueStack, sizeof(xmlXPathObject*) * static_cast<size_t>(want)));
    if (mem == nullptr) {
      perr_memory(ctxt);
      xmlXPathFreeObject(value);
      return -1;
    }
    ctxt->valueStack = mem;
    ctxt->valueCapacity = want;
  }
  ctxt->valueStack[ctxt->valueCount] = value;
  ctxt->top = value;
  // Returns the index the value took.
  return ctxt->valueCount++;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathValuePop(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr || ctxt->valueCount <= 0) return nullptr;
  xmlXPathObject* v = ctxt->valueStack[--ctxt->valueCount];
  // The slot is cleared and top moves to the new last entry, or to null when the stack empties.
  ctxt->valueStack[ctxt->valueCount] = nullptr;
  ctxt->top = ctxt->valueCount > 0 ? ctxt->valueStack[ctxt->valueCount - 1] : nullptr;
  return v;
}

QUARNIX_API int xmlXPathPopBoolean(xmlXPathParserContextPtr ctxt) {
  xmlXPathObject* obj = pop_operand(ctxt);
  if (obj == nullptr) return 0;
  // Other kinds are converted; the object then goes back to the cache through release.
  int ret = obj->kind == XPATH_VALUE_BOOLEAN ? obj->boolValue : xmlXPathCastToBoolean(obj);
  release(ctxt->context, obj);
  return ret;
}

QUARNIX_API double xmlXPathPopNumber(xmlXPathParserContextPtr ctxt) {
  xmlXPathObject* obj = pop_operand(ctxt);
  if (obj == nullptr) return 0;
  double ret = obj->kind == XPATH_VALUE_NUMBER ? obj->numberValue : xmlXPathCastToNumber(obj);
  release(ctxt->context, obj);
  return ret;
}

QUARNIX_API xmlChar* xmlXPathPopString(xmlXPathParserContextPtr ctxt) {
  xmlXPathObject* obj = pop_operand(ctxt);
  if (obj == nullptr) return nullptr;
  // The caller owns the returned string; a failed conversion is reported as a memory error.
  xmlChar* ret = xmlXPathCastToString(obj);
  if (ret == nullptr) perr_memory(ctxt);
  release(ctxt->context, obj);
  return ret;
}

QUARNIX_API xmlNodeSetPtr xmlXPathPopNodeSet(xmlXPathParserContextPtr ctxt) {
  xmlXPathObject* obj = pop_kind(ctxt, XPATH_VALUE_NODESET, XPATH_VALUE_TREE);
  if (obj == nullptr) return nullptr;
  // The set is detached first so release neither clears nor pools it; the bare record goes to the
  // misc pool and the caller owns the set.
  xmlNodeSet* ret = obj->nodes;
  obj->nodes = nullptr;
  release(ctxt->context, obj);
  return ret;
}

QUARNIX_API void* xmlXPathPopExternal(xmlXPathParserContextPtr ctxt) {
  // Passing one kind twice accepts user values alone.
  xmlXPathObject* obj = pop_kind(ctxt, XPATH_VALUE_USERS, XPATH_VALUE_USERS);
  if (obj == nullptr) return nullptr;
  void* ret = obj->userPtr;
  obj->userPtr = nullptr;
  release(ctxt->context, obj);
  return ret;
}

// ---- Errors ----

QUARNIX_API void xmlXPathErr(xmlXPathParserContextPtr ctxt, int code) {
  if (code < 0 || code > XPATH_UNKNOWN_ERROR) code = XPATH_UNKNOWN_ERROR;
  if (ctxt == nullptr) {
    // With no parser context the error goes to the global handler, raised with code 1200 plus the
    // XPath code.
    qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPATH, 1200 + code,
                      XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s",
                      kMessages[code]);
    return;
  }
  // Only the first error of a parser context is recorded and reported.
  if (ctxt->errorCode != 0) return;
  ctxt->errorCode = code;
  xmlXPathContext* c = ctxt->context;
  if (c == nullptr) {
    qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPATH, 1200 + code,
                      XML_ERR_ERROR, nullptr, 0, ctxt->exprBase, nullptr, nullptr,
                      ctxt->cursor != nullptr && ctxt->exprBase != nullptr
                          ? static_cast<int>(ctxt->cursor - ctxt->exprBase)
                          : 0,
                      0, "%s", kMessages[code]);
    return;
  }
  // A memory error already recorded is not overwritten.
  if (c->lastError.code == XML_ERR_NO_MEMORY) return;
  xmlResetError(&c->lastError);
  // Offset of the cursor within the expression, 0 when either pointer is missing.
  int offset = ctxt->cursor != nullptr && ctxt->exprBase != nullptr
                   ? static_cast<int>(ctxt->cursor - ctxt->exprBase)
                   : 0;
  // The default generic handler is used only when no error callback is set.
  int res = qx::xmlRaiseError(
      c->errorFunc, c->errorFunc != nullptr ? nullptr : xmlDefaultGenericErrorHandler, c->errorData,
      nullptr, c->debugNode, XML_FROM_XPATH, 1200 + code, XML_ERR_ERROR, nullptr, 0, ctxt->exprBase,
      nullptr, nullptr, offset, 0, "%s", kMessages[code]);
  // A failed raise, or a failed copy into lastError, is reported as a memory error.
  if (res < 0 || xmlCopyError(xmlGetLastError(), &c->lastError) < 0) err_memory(c);
}

// file and line are ignored.
QUARNIX_API void xmlXPatherror(xmlXPathParserContextPtr ctxt, const char* file, int line, int no) {
  (void)file;
  (void)line;
  xmlXPathErr(ctxt, no);
}

// ---- Conversions ----

QUARNIX_API int xmlXPathCastNumberToBoolean(double val) {
  // NaN and both zeros are false; every other number is true.
  return !std::isnan(val) && val != 0.0 ? 1 : 0;
}
QUARNIX_API int xmlXPathCastStringToBoolean(const xmlChar* val) {
  return val != nullptr && val[0] != 0 ? 1 : 0;
}
QUARNIX_API int xmlXPathCastNodeSetToBoolean(xmlNodeSetPtr ns) {
  return ns != nullptr && ns->nodeCount > 0 ? 1 : 0;
}

QUARNIX_API int xmlXPathCastToBoolean(xmlXPathObjectPtr val) {
  if (val == nullptr) return 0;
  switch (val->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      return xmlXPathCastNodeSetToBoolean(val->nodes);
    case XPATH_VALUE_BOOLEAN:
      return val->boolValue;
    case XPATH_VALUE_NUMBER:
      return xmlXPathCastNumberToBoolean(val->numberValue);
    case XPATH_VALUE_STRING:
      return xmlXPathCastStringToBoolean(val->stringValue);
    default:
      return 0;
  }
}

// Accepts optional blanks, an optional minus, digits with an optional fraction and an optional
// exponent, then optional blanks; anything else, an empty string included, gives NaN, while a null
// pointer gives 0. Example: "  -12.50 " gives 12, then adds 50 / 10^2, then negates to -12.5.
QUARNIX_API double xmlXPathStringEvalNumber(const xmlChar* str) {
  if (str == nullptr) return 0;
  const xmlChar* cur = str;
  auto blank = [](xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (blank(*cur)) ++cur;
  bool neg = false;
  if (*cur == '-') {
    neg = true;
    ++cur;
  }
  // Anything but a digit or a point here, a plus sign for one, makes the text not a number.
  if (!(*cur >= '0' && *cur <= '9') && *cur != '.') return xmlXPathNAN;
  double ret = 0;
  bool ok = false;
  while (*cur >= '0' && *cur <= '9') {
    ret = ret * 10 + (*cur - '0');
    ok = true;
    ++cur;
  }
  if (*cur == '.') {
    ++cur;
    // A point needs digits on at least one side: "." alone is NaN, while "5." gives 5 and ".5"
    // gives 0.5.
    if (!(*cur >= '0' && *cur <= '9') && !ok) return xmlXPathNAN;
    int frac = 0;
    // Zeros right after the point are counted, not accumulated, so they do not use up the 20
    // digits kept. Example: "0.005" counts two zeros, takes 5, and adds 5 / 10^3.
    while (*cur == '0') {
      ++frac;
      ++cur;
    }
    double fraction = 0;
    int taken = 0;
    // At most 20 digits after those zeros are used; the rest are skipped.
    while (*cur >= '0' && *cur <= '9' && taken < 20) {
      fraction = fraction * 10 + (*cur - '0');
      ++taken;
      ++cur;
    }
    while (*cur >= '0' && *cur <= '9') ++cur;
    ret += fraction / pow_ten(frac + taken);
  }
  if (*cur == 'e' || *cur == 'E') {
    ++cur;
    bool eneg = false;
    if (*cur == '-') {
      eneg = true;
      ++cur;
    } else if (*cur == '+') {
      ++cur;
    }
    int exponent = 0;
    while (*cur >= '0' && *cur <= '9') {
      // Once the exponent reaches a million it stops growing, so a long exponent cannot overflow
      // int.
      if (exponent < 1000000) exponent = exponent * 10 + (*cur - '0');
      ++cur;
    }
    if (eneg) exponent = -exponent;
    while (blank(*cur)) ++cur;
    if (*cur != 0) return xmlXPathNAN;
    if (neg) ret = -ret;
    return ret * pow_ten(exponent);
  }
  while (blank(*cur)) ++cur;
  if (*cur != 0) return xmlXPathNAN;
  return neg ? -ret : ret;
}

QUARNIX_API double xmlXPathCastBooleanToNumber(int val) { return val ? 1.0 : 0.0; }
QUARNIX_API double xmlXPathCastStringToNumber(const xmlChar* val) {
  return xmlXPathStringEvalNumber(val);
}

QUARNIX_API double xmlXPathCastNodeToNumber(xmlNodePtr node) {
  if (node == nullptr) return xmlXPathNAN;
  xmlChar* s = xmlXPathCastNodeToString(node);
  if (s == nullptr) return xmlXPathNAN;
  double d = xmlXPathStringEvalNumber(s);
  xmlFree(s);
  return d;
}

QUARNIX_API double xmlXPathCastNodeSetToNumber(xmlNodeSetPtr ns) {
  if (ns == nullptr) return xmlXPathNAN;
  xmlChar* s = xmlXPathCastNodeSetToString(ns);
  if (s == nullptr) return xmlXPathNAN;
  double d = xmlXPathStringEvalNumber(s);
  xmlFree(s);
  return d;
}

QUARNIX_API double xmlXPathCastToNumber(xmlXPathObjectPtr val) {
  if (val == nullptr) return xmlXPathNAN;
  switch (val->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      return xmlXPathCastNodeSetToNumber(val->nodes);
    case XPATH_VALUE_BOOLEAN:
      return xmlXPathCastBooleanToNumber(val->boolValue);
    case XPATH_VALUE_NUMBER:
      return val->numberValue;
    case XPATH_VALUE_STRING:
      return xmlXPathStringEvalNumber(val->stringValue);
    default:
      return xmlXPathNAN;
  }
}

// Special values, zero and whole numbers in int range print directly; magnitudes over 1e9 or under
// 1e-5 use exponent form; the rest print in fixed form with about 15 significant digits and no
// trailing zeros.
QUARNIX_API xmlChar* xmlXPathCastNumberToString(double val) {
  char buf[100];
  if (std::isinf(val)) {
    std::snprintf(buf, sizeof(buf), "%s", val > 0 ? "Infinity" : "-Infinity");
  } else if (std::isnan(val)) {
    std::snprintf(buf, sizeof(buf), "NaN");
  } else if (val == 0) {
    std::snprintf(buf, sizeof(buf), "0");
  } else if (val > -2147483648.0 && val < 2147483647.0 && val == static_cast<int>(val)) {
    std::snprintf(buf, sizeof(buf), "%d", static_cast<int>(val));
  } else {
    double a = std::fabs(val);
    // Example: 1e10 fails the int test, prints as " 1.00000000000000e+10", loses the fraction
    // zeros and the point, and after the leading blank is skipped becomes "1e+10".
    if (a > 1e9 || a < 1e-5) {
      char work[28 + 10];
      std::snprintf(work, sizeof(work), "%*.*e", 21, 14, val);
      // Drop the zeros that end the fraction before the exponent.
      char* e = std::strchr(work, 'e');
      char* end = e;
      while (end > work && end[-1] == '0') --end;
      if (end > work && end[-1] == '.') --end;
      std::memmove(end, e, std::strlen(e) + 1);
      std::snprintf(buf, sizeof(buf), "%s", work);
    } else {
      // Fewer decimals as the integer part grows. Example: 123.456 gives k = 2 and p = 12,
      // printing "123.456000000000" and trimming to "123.456"; 0.5 gives k = 0 and p = 15.
      int k = static_cast<int>(std::log10(a));
      int p = k > 0 ? 14 - k : 15 - k;
      std::snprintf(buf, sizeof(buf), "%0.*f", p, val);
      if (std::strchr(buf, '.') != nullptr) {
        char* end = buf + std::strlen(buf);
        while (end > buf && end[-1] == '0') --end;
        if (end > buf && end[-1] == '.') --end;
        *end = 0;
      }
    }
  }
  // The width-padded exponent form can start with blanks, which are skipped here.
  const char* start = buf;
  while (*start == ' ') ++start;
  return xmlStrdup(reinterpret_cast<const xmlChar*>(start));
}

QUARNIX_API xmlChar* xmlXPathCastBooleanToString(int val) {
  return xmlStrdup(reinterpret_cast<const xmlChar*>(val ? "true" : "false"));
}

QUARNIX_API xmlChar* xmlXPathCastNodeToString(xmlNodePtr node) { return node_string(node); }

QUARNIX_API xmlChar* xmlXPathCastNodeSetToString(xmlNodeSetPtr ns) {
  if (ns == nullptr || ns->nodeCount == 0 || ns->nodeArray == nullptr)
    return xmlStrdup(reinterpret_cast<const xmlChar*>(""));
  // Sorts the caller's set in place so the string comes from the first node in document order.
  if (ns->nodeCount > 1) xmlXPathNodeSetSort(ns);
  return node_string(ns->nodeArray[0]);
}

// Always a new string the caller owns, or null when allocation fails.
QUARNIX_API xmlChar* xmlXPathCastToString(xmlXPathObjectPtr val) {
  if (val == nullptr) return xmlStrdup(reinterpret_cast<const xmlChar*>(""));
  switch (val->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      return xmlXPathCastNodeSetToString(val->nodes);
    case XPATH_VALUE_STRING:
      return xmlStrdup(val->stringValue != nullptr ? val->stringValue
                                                   : reinterpret_cast<const xmlChar*>(""));
    case XPATH_VALUE_BOOLEAN:
      return xmlXPathCastBooleanToString(val->boolValue);
    case XPATH_VALUE_NUMBER:
      return xmlXPathCastNumberToString(val->numberValue);
    default:
      return xmlStrdup(reinterpret_cast<const xmlChar*>(""));
  }
}

// Consumes val: a value already of the target kind is returned itself, any other is freed and
// replaced, and a null val gives a new default value.
QUARNIX_API xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val) {
  if (val == nullptr) return xmlXPathNewBoolean(0);
  if (val->kind == XPATH_VALUE_BOOLEAN) return val;
  xmlXPathObject* ret = xmlXPathNewBoolean(xmlXPathCastToBoolean(val));
  xmlXPathFreeObject(val);
  return ret;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val) {
  if (val == nullptr) return xmlXPathNewFloat(0.0);
  if (val->kind == XPATH_VALUE_NUMBER) return val;
  xmlXPathObject* ret = xmlXPathNewFloat(xmlXPathCastToNumber(val));
  xmlXPathFreeObject(val);
  return ret;
}

QUARNIX_API xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val) {
  if (val == nullptr) return xmlXPathNewCString("");
  if (val->kind == XPATH_VALUE_STRING) return val;
  xmlChar* s = xmlXPathCastToString(val);
  xmlXPathFreeObject(val);
  // val is freed already, so a failed conversion returns null with nothing left to release.
  if (s == nullptr) return nullptr;
  return xmlXPathWrapString(s);
}

}  // extern "C"
