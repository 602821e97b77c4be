// The namespace database of the namespace-aware parser: the binding stack
// (ctxt->nsStack pairs plus an extra record each) and an open-addressing
// hash from prefix to its innermost binding, whose buckets chain to the
// bindings they shadow so that popping restores them.
#include <climits>
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"

namespace qx {
namespace {

// Largest number of bindings; one more is a memory error.
constexpr int kMaxNsBindings = 999999999;
// Starting capacity of nsStack and the extra records; grow_capacity then adds half each time, so
// 16 becomes 24, then 36.
constexpr int kInitialNsBindings = 16;
// The bucket count must stay a power of two, because probe and grow_hash wrap indexes with
// hashSize - 1 as a mask.
constexpr unsigned kInitialNsHash = 16;

// Finds the bucket of a hashed prefix: the live bucket holding it, else
// the first reusable (popped) bucket on the probe path, else the empty
// bucket that ended the probe. *found tells which. The table must have at
// least one empty bucket.
xmlParserNsBucket* probe(xmlParserCtxt* ctxt, const xmlChar* name, unsigned hv, bool* found) {
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  // A hashSize of 16 gives mask 15, so a hash of 37 starts at bucket 5.
  unsigned mask = nsdb->hashSize - 1;
  unsigned i = hv & mask;
  xmlParserNsBucket* reusable = nullptr;
  for (;;) {
    xmlParserNsBucket* b = &nsdb->hash[i];
    // A hashValue of 0 marks an empty bucket, which ends every probe chain.
    if (b->hashValue == 0) {
      *found = false;
      return reusable != nullptr ? reusable : b;
    }
    // An index of INT_MAX marks a popped prefix with no older binding. The bucket stays non-empty
    // so that chains through it still reach later buckets, and it may be reused.
    if (b->index == INT_MAX) {
      if (reusable == nullptr) reusable = b;
    } else if (b->hashValue == hv && ctxt->nsStack[2 * b->index] == name) {
      *found = true;
      return b;
    }
    // Linear probing wraps from the last bucket back to 0.
    i = (i + 1) & mask;
  }
}

// Doubles the bucket table (from 16), keeping only live buckets.
bool grow_hash(xmlParserCtxt* ctxt) {
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  // The first table has 16 buckets; after that the size doubles.
  unsigned size = nsdb->hashSize == 0 ? kInitialNsHash : nsdb->hashSize * 2;
  // A size of 0 means the doubling overflowed.
  if (size == 0 || size > (1u << 30)) return false;
  auto* table = static_cast<xmlParserNsBucket*>(xmlMalloc(size * sizeof(xmlParserNsBucket)));
  if (table == nullptr) return false;
  // Zeroing makes every new bucket empty.
  std::memset(table, 0, size * sizeof(xmlParserNsBucket));
  unsigned elems = 0;
  for (unsigned i = 0; i < nsdb->hashSize; ++i) {
    const xmlParserNsBucket& old = nsdb->hash[i];
    // Empty and INT_MAX buckets are dropped, so the new table holds only live prefixes and
    // hashElems is counted again.
    if (old.hashValue == 0 || old.index == INT_MAX) continue;
    // The new table is larger than the live count, so this loop always finds an empty bucket.
    unsigned j = old.hashValue & (size - 1);
    while (table[j].hashValue != 0) j = (j + 1) & (size - 1);
    table[j] = old;
    ++elems;
  }
  // Freeing the old table invalidates any bucket pointer into it, so callers must probe again.
  xmlFree(nsdb->hash);
  nsdb->hash = table;
  nsdb->hashSize = size;
  nsdb->hashElems = elems;
  return true;
}

// Room for one more binding in nsStack and the extra records.
bool grow_stack(xmlParserCtxt* ctxt) {
  if (ctxt->nsCount < ctxt->nsCapacity) return true;
  int cap =
      ctxt->nsCapacity == 0 ? kInitialNsBindings : grow_capacity(ctxt->nsCapacity, kMaxNsBindings);
  if (cap < 0) return false;
  auto* stack = static_cast<const xmlChar**>(
      xmlRealloc(ctxt->nsStack, 2 * static_cast<size_t>(cap) * sizeof(xmlChar*)));
  if (stack == nullptr) return false;
  ctxt->nsStack = stack;
  auto* extra = static_cast<xmlParserNsExtra*>(
      xmlRealloc(ctxt->nsDatabase->extra, static_cast<size_t>(cap) * sizeof(xmlParserNsExtra)));
  if (extra == nullptr) return false;
  ctxt->nsDatabase->extra = extra;
  // The capacity is raised only after both reallocations succeed, so a failure leaves the old
  // capacity and a later call tries again.
  ctxt->nsCapacity = cap;
  return true;
}

}  // namespace

xmlParserNsData* xmlParserNsCreate() {
  auto* nsdb = static_cast<xmlParserNsData*>(xmlMalloc(sizeof(xmlParserNsData)));
  if (nsdb == nullptr) return nullptr;
  std::memset(nsdb, 0, sizeof(*nsdb));
  // INT_MAX means no default namespace is bound.
  nsdb->defaultNsIndex = INT_MAX;
  return nsdb;
}

void xmlParserNsReset(xmlParserNsData* nsdb) {
  if (nsdb == nullptr) return;
  nsdb->hashElems = 0;
  nsdb->elementId = 0;
  nsdb->defaultNsIndex = INT_MAX;
  nsdb->minNsIndex = 0;
  // The table is kept but emptied. nsStack and nsCount belong to the context and are not touched
  // here.
  if (nsdb->hash != nullptr) std::memset(nsdb->hash, 0, nsdb->hashSize * sizeof(xmlParserNsBucket));
}

// nsStack is not freed here; only the records this database allocates are.
void xmlParserNsFree(xmlParserNsData* nsdb) {
  if (nsdb == nullptr) return;
  xmlFree(nsdb->extra);
  xmlFree(nsdb->hash);
  xmlFree(nsdb);
}

int xmlParserNsLookup(xmlParserCtxt* ctxt, const xmlHashedString* prefix,
                      xmlParserNsBucket** bucket) {
  // Clearing first gives the caller a null bucket on every miss.
  if (bucket != nullptr) *bucket = nullptr;
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  // The default namespace lives in defaultNsIndex, not in the hash.
  if (prefix->name == nullptr) return nsdb->defaultNsIndex;
  if (nsdb->hashSize == 0) return INT_MAX;
  bool found = false;
  xmlParserNsBucket* b = probe(ctxt, prefix->name, prefix->hashValue, &found);
  if (!found) return INT_MAX;
  if (bucket != nullptr) *bucket = b;
  // probe reports found only for a live bucket, so this is a real stack index.
  return b->index;
}

const xmlChar* xmlParserNsLookupUri(xmlParserCtxt* ctxt, const xmlHashedString* prefix) {
  // The xml prefix is fixed and is never pushed.
  if (prefix->name == ctxt->strXml) return ctxt->strXmlNamespace;
  int index = xmlParserNsLookup(ctxt, prefix, nullptr);
  // Bindings below minNsIndex are hidden from lookups.
  if (index == INT_MAX || index < ctxt->nsDatabase->minNsIndex) return nullptr;
  const xmlChar* uri = ctxt->nsStack[2 * index + 1];
  // An empty URI, as in an undeclaration, gives null.
  return uri[0] == 0 ? nullptr : uri;
}

namespace {

// Index of the visible binding of a prefix given as a plain string.
int visible_binding(xmlParserCtxt* ctxt, const xmlChar* prefix) {
  xmlHashedString hp{prefix, 0};
  if (prefix != nullptr) {
    if (prefix == ctxt->strXml) return INT_MAX;
    // The hash must equal the one Push stored, because probe compares hash values before names.
    hp.hashValue = xmlDictComputeHash(ctxt->dict, prefix);
  }
  int index = xmlParserNsLookup(ctxt, &hp, nullptr);
  if (index == INT_MAX || index < ctxt->nsDatabase->minNsIndex) return INT_MAX;
  return index;
}

}  // namespace

void* xmlParserNsLookupSax(xmlParserCtxt* ctxt, const xmlChar* prefix) {
  if (ctxt == nullptr || ctxt->nsDatabase == nullptr) return nullptr;
  int index = visible_binding(ctxt, prefix);
  return index == INT_MAX ? nullptr : ctxt->nsDatabase->extra[index].saxData;
}

int xmlParserNsUpdateSax(xmlParserCtxt* ctxt, const xmlChar* prefix, void* saxData) {
  if (ctxt == nullptr || ctxt->nsDatabase == nullptr) return -1;
  int index = visible_binding(ctxt, prefix);
  if (index == INT_MAX) return -1;
  ctxt->nsDatabase->extra[index].saxData = saxData;
  return 0;
}

// Returns 1 when pushed, 0 when ignored (the xml prefix, a repeat on the same element, or a
// redundant binding under XML_PARSE_NS_CLEAN), and -1 on a memory failure.
int xmlParserNsPush(xmlParserCtxt* ctxt, const xmlHashedString* prefix, const xmlHashedString* uri,
                    void* saxData, int from_default) {
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  const xmlChar* pname = prefix != nullptr ? prefix->name : nullptr;
  if (pname != nullptr && pname == ctxt->strXml) return 0;

  int old_index = INT_MAX;
  xmlParserNsBucket* bucket = nullptr;
  if (pname == nullptr) {
    old_index = nsdb->defaultNsIndex;
  } else {
    // The table is created on the first prefixed push, because probe needs at least one bucket.
    if (nsdb->hashSize == 0 && !grow_hash(ctxt)) {
      err_memory(ctxt);
      return -1;
    }
    bool found = false;
    bucket = probe(ctxt, pname, prefix->hashValue, &found);
    // The shadowed binding is kept in oldIndex so that Pop can restore it.
    if (found) old_index = bucket->index;
  }

  if (old_index != INT_MAX) {
    const xmlParserNsExtra& old = nsdb->extra[old_index];
    // A matching elementId means the same element binds this prefix twice. When the binding comes
    // from a default, it is dropped without an error.
    if (old.elementId == nsdb->elementId) {
      if (!from_default) {
        if (pname == nullptr) {
          err_fatal_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s redefined\n",
                        ctxt->strXmlns);
        } else {
          err_fatal_str_str(ctxt, XML_ERR_ATTRIBUTE_REDEFINED, "Attribute %s:%s redefined\n",
                            ctxt->strXmlns, pname);
        }
      }
      return 0;
    }
    // URIs are compared by pointer. A binding whose visible URI is the same pointer is dropped.
    if ((ctxt->options & XML_PARSE_NS_CLEAN) && old_index >= nsdb->minNsIndex &&
        ctxt->nsStack[2 * old_index + 1] == uri->name)
      return 0;
  }

  // The stack grows before the hash is touched, so a failure leaves the hash unchanged.
  if (!grow_stack(ctxt)) {
    err_memory(ctxt);
    return -1;
  }

  if (pname != nullptr) {
    if (bucket->hashValue == 0) {
      // A fresh bucket: keep at least half of the table empty.
      if ((nsdb->hashElems + 1) * 2 > nsdb->hashSize) {
        if (!grow_hash(ctxt)) {
          err_memory(ctxt);
          return -1;
        }
        bool found = false;
        // The old bucket was freed. The rebuilt table has no INT_MAX buckets, so this probe
        // returns an empty one.
        bucket = probe(ctxt, pname, prefix->hashValue, &found);
      }
      // hashElems counts INT_MAX buckets as well, because they stay occupied until a rehash.
      if (bucket->hashValue == 0) nsdb->hashElems++;
    }
    bucket->hashValue = prefix->hashValue;
    // The bucket now names the newest binding; the older one is reached through oldIndex.
    bucket->index = ctxt->nsCount;
  } else {
    nsdb->defaultNsIndex = ctxt->nsCount;
  }

  int i = ctxt->nsCount++;
  ctxt->nsStack[2 * i] = pname;
  ctxt->nsStack[2 * i + 1] = uri->name;
  xmlParserNsExtra& e = nsdb->extra[i];
  e.saxData = saxData;
  e.prefixHashValue = pname != nullptr ? prefix->hashValue : 0;
  e.uriHashValue = uri->hashValue;
  // The element id is what lets a later push on the same element detect a repeat.
  e.elementId = nsdb->elementId;
  e.oldIndex = old_index;
  return 1;
}

void xmlParserNsPop(xmlParserCtxt* ctxt, int n) {
  if (n <= 0) return;
  // n is clamped to the number of bindings on the stack.
  if (n > ctxt->nsCount) n = ctxt->nsCount;
  xmlParserNsData* nsdb = ctxt->nsDatabase;
  // Popping newest first means each restore finds the bucket naming the binding being popped. For
  // example, with bindings 5 and 3 of one prefix, popping 5 restores 3, then popping 3 restores
  // its oldIndex.
  for (int i = ctxt->nsCount - 1; i >= ctxt->nsCount - n; --i) {
    const xmlChar* pname = ctxt->nsStack[2 * i];
    int old_index = nsdb->extra[i].oldIndex;
    if (pname == nullptr) {
      nsdb->defaultNsIndex = old_index;
      continue;
    }
    bool found = false;
    // Restoring INT_MAX turns the bucket into a reusable bucket without breaking chains through
    // it.
    xmlParserNsBucket* b = probe(ctxt, pname, nsdb->extra[i].prefixHashValue, &found);
    // The newest binding of a prefix is always the one its bucket holds.
    if (found && b->index == i) b->index = old_index;
  }
  // The slots above nsCount are left as they are and overwritten by the next push.
  ctxt->nsCount -= n;
}

}  // namespace qx
