// Internal helpers shared by the tree sources: string ownership under a
// document's dictionary, node callbacks, unlinking, the attribute-value
// parser that turns text with references into nodes, and ID bookkeeping.
#ifndef QUARNIX_SRC_TREE_TREE_INTERNAL_H
#define QUARNIX_SRC_TREE_TREE_INTERNAL_H

#include "quarnix/dict.h"
#include "quarnix/globals.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "runtime/globals.h"
#include "tree/pool.h"

namespace qx {

// Copies the strings of a record one after another. After the first failed
// copy every later one is null and ok() is false; a null string copies as
// null.
class StrdupRun {
 public:
  xmlChar* operator()(const xmlChar* s) {
    if (s == nullptr || !ok_) return nullptr;
    xmlChar* d = xmlStrdup(s);
    ok_ = d != nullptr;
    return d;
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// The dictionary whose strings a node of doc may use, or null.
inline xmlDict* doc_dict(const xmlDoc* doc) { return doc != nullptr ? doc->dict : nullptr; }

// Frees s unless dict owns it (without a dictionary: always).
inline void free_dict_string(xmlDict* dict, const xmlChar* s) {
  if (s == nullptr) return;
  if (dict != nullptr && xmlDictOwns(dict, s) == 1) return;
  xmlFree(const_cast<xmlChar*>(s));
}

// A name for a record of doc: interned in doc's dictionary when it has one,
// else a copy. len < 0: zero-terminated. Null on allocation failure.
const xmlChar* make_name(xmlDoc* doc, const xmlChar* name, int len = -1);

// xmlNewNsProp for a builder that keeps the element's last attribute in
// *tail (null when it has none): links the new one after it without
// walking the list, and updates *tail.
xmlAttr* new_prop_after(xmlNode* node, xmlAttr** tail, xmlNs* ns, const xmlChar* name,
                        const xmlChar* value);

// True when a text node keeps its content inside its own block: in the
// record itself, or right after it in a pool block. Such content is never
// freed or grown on its own.
inline bool has_inline_content(const xmlNode* node) {
  const xmlChar* c = node->content;
  return c == reinterpret_cast<const xmlChar*>(&node->properties) ||
         (c == reinterpret_cast<const xmlChar*>(node + 1) && pool_owns(node));
}

// Frees the content of a text-like node under the dictionary and inline
// rules and clears it.
void free_node_content(xmlNode* node, xmlDict* dict);

// Calls the calling thread's register callback, once one was ever set.
inline void register_node(void* node) {
  if (xmlRegisterCallbacksUsed.load(std::memory_order_relaxed) == 0) return;
  xmlRegisterNodeFunc f = thread_settings().registerNodeDefaultValue;
  if (f != nullptr) f(static_cast<xmlNode*>(node));
}

// Calls the calling thread's deregister callback, once one was ever set.
inline void deregister_node(void* node) {
  if (xmlRegisterCallbacksUsed.load(std::memory_order_relaxed) == 0) return;
  xmlDeregisterNodeFunc f = thread_settings().deregisterNodeDefaultValue;
  if (f != nullptr) f(static_cast<xmlNode*>(node));
}

// Detaches node from its parent and siblings; nothing else changes.
void xmlUnlinkNodeInternal(xmlNode* node);

// Removes an entity declaration from the tables of its document's subsets
// where they map its name to this very record. The record is not freed.
void xmlRemoveEntity(xmlEntity* ent);

// Appends len bytes of text (len < 0: all) to the content of a text-like
// node. Returns 0, or -1 on allocation failure with the node unchanged.
int xmlTextAddContent(xmlNode* node, const xmlChar* text, int len);

// Parses attribute-value text with character and entity references into a
// list of text and entity-reference nodes of doc. len < 0: up to the
// terminator. With a parent, its old children are freed and the list
// becomes its children. The list goes to *list when list is given. Returns
// 0, or -1 on allocation failure (everything made is freed).
int xmlNodeParseAttValue(xmlDoc* doc, xmlNode* parent, const xmlChar* value, int len,
                         xmlNode** list);

// The text of a node list with entity references replaced by their text
// (the raw value of an attribute). New string, null on allocation failure.
xmlChar* node_list_raw_text(const xmlNode* list);

// Removes the ID entry of attr (if any) from its document's table; the
// entry is freed, which clears attr->id and attr->attrType. Returns 0, or
// -1 when there was nothing to remove.
int remove_attr_id(xmlAttr* attr);

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_TREE_INTERNAL_H
