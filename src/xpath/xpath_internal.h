// Internal helpers shared by the XPath values, compiler, evaluator and
// function library: the object cache, memory-error reporting, namespace
// node copies, document-order sorting and operation accounting.
#ifndef QUARNIX_SRC_XPATH_XPATH_INTERNAL_H
#define QUARNIX_SRC_XPATH_XPATH_INTERNAL_H

#include "quarnix/xpath.h"
#include "runtime/owner.h"

namespace qx::xpath {

inline constexpr int kMaxNodeSetLength = 10000000;
inline constexpr int kMaxStackDepth = 1000000;
inline constexpr int kMaxSteps = 1000000;
inline constexpr int kMaxRecursion = 5000;
inline constexpr int kCacheSetCapacityMax = 40;
inline const xmlChar* const kXmlNamespace =
    reinterpret_cast<const xmlChar*>("http://www.w3.org/XML/1998/namespace");

// Out-of-memory on a context (no parser context at hand).
[[gnu::cold]] void err_memory(xmlXPathContext* ctxt);
// Out-of-memory during compilation or evaluation: error 15, reported once.
[[gnu::cold]] void perr_memory(xmlXPathParserContext* pctxt);

// True for a namespace node owned by a set (a copy bound to its element).
inline bool is_ns_copy(const xmlNode* n) {
  if (n == nullptr || n->type != XML_NAMESPACE_DECL) return false;
  const xmlNs* ns = reinterpret_cast<const xmlNs*>(n);
  return ns->next != nullptr && ns->next->type != XML_NAMESPACE_DECL;
}
// The element a namespace copy is bound to (null when not a copy).
inline xmlNode* ns_element(const xmlNode* n) {
  return is_ns_copy(n) ? reinterpret_cast<xmlNode*>(reinterpret_cast<const xmlNs*>(n)->next)
                       : nullptr;
}

// Node-set growth; false when full or out of memory.
bool set_grow(xmlNodeSet* set);
// Empties a set, freeing its namespace copies; keeps the array.
void set_clear(xmlNodeSet* set);
// Frees the namespace copies among entries [from, count) and sets the count.
void set_truncate(xmlNodeSet* set, int count);
// Keeps only entry i.
void set_keep_only(xmlNodeSet* set, int i);

// Document-order comparison used by sorting (richer than xmlXPathCmpNodes).
int cmp_nodes_ext(xmlNode* a, xmlNode* b);

// 10 to the power e, exact for 0..22.
double pow_ten(int e);

// Marks a node set value as known to be in document order (SORT skips it);
// the mark holds until the object is released or forgotten (null: all).
void mark_sorted(const xmlXPathParserContext* p, const xmlXPathObject* obj);
bool known_sorted(const xmlXPathParserContext* p, const xmlXPathObject* obj);
void sorted_forget(const xmlXPathObject* obj);

// Object cache: every evaluation value goes through these. ctxt may be null.
xmlXPathObject* new_nodeset(xmlXPathContext* ctxt, xmlNode* node);
xmlXPathObject* wrap_nodeset(xmlXPathContext* ctxt, xmlNodeSet* set);
xmlXPathObject* new_number(xmlXPathContext* ctxt, double d);
xmlXPathObject* new_boolean(xmlXPathContext* ctxt, int b);
xmlXPathObject* new_string(xmlXPathContext* ctxt, const xmlChar* s);
xmlXPathObject* wrap_string(xmlXPathContext* ctxt, xmlChar* s);
xmlXPathObject* copy_object(xmlXPathContext* ctxt, xmlXPathObject* obj);
void release(xmlXPathContext* ctxt, xmlXPathObject* obj);

// Pushes obj, or reports and frees it; false on failure.
bool push(xmlXPathParserContext* pctxt, xmlXPathObject* obj);
// Pushes a freshly made value; a null value is a memory error.
inline bool push_new(xmlXPathParserContext* pctxt, xmlXPathObject* obj) {
  if (obj == nullptr) {
    perr_memory(pctxt);
    return false;
  }
  return push(pctxt, obj);
}

// Charges n operations against opLimit; false (error 25 raised) when over.
bool charge(xmlXPathParserContext* pctxt, unsigned long n);

// The string value of a node; null only on memory failure.
xmlChar* node_string(const xmlNode* node);

// The string value of a node, borrowed when it is one text node, else
// allocated into keep; null only on memory failure.
const xmlChar* node_text(const xmlNode* node, qx::Owner<xmlChar>& keep);

// The number value of a node, without copying its text when it is one
// text node (NaN on memory failure).
double node_number(const xmlNode* node);

// = (eq) or != of two values, and the relational operators (inf: < or <=,
// strict: < or >); the values are neither popped nor released.
int equal_objects(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, bool eq);
int compare_objects(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, int inf,
                    int strict);

// Truth of a predicate result (a number is compared with the position).
int predicate_truth(xmlXPathContext* ctxt, const xmlXPathObject* res);

// Core function lookup by name (unprefixed calls only).
xmlXPathFunction core_function(const xmlChar* name);

// Makes the top of the stack a string, number or boolean through the core
// conversion functions; false (error raised) when that fails.
bool top_to_string(xmlXPathParserContext* pctxt);
bool top_to_number(xmlXPathParserContext* pctxt);
bool top_to_boolean(xmlXPathParserContext* pctxt);

// Compiler entry used by the evaluator: compiles pctxt's text into its own
// expression, including the end-of-text check and the rewrite pass.
void compile_into(xmlXPathParserContext* pctxt);
// Runs pctxt's compiled expression, leaving its value on the stack.
void run_compiled(xmlXPathParserContext* pctxt);

}  // namespace qx::xpath

#endif  // QUARNIX_SRC_XPATH_XPATH_INTERNAL_H
