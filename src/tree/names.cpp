// The exported names of text and comment nodes, and compile-time checks
// that every node-like record shares the nine leading fields of xmlNode.
#include <cstddef>

#include "quarnix/tree.h"

extern "C" {
const xmlChar xmlStringText[] = {'t', 'e', 'x', 't', 0};
const xmlChar xmlStringTextNoenc[] = {'t', 'e', 'x', 't', 'n', 'o', 'e', 'n', 'c', 0};
const xmlChar xmlStringComment[] = {'c', 'o', 'm', 'm', 'e', 'n', 't', 0};
}

namespace {

// Any node-like record can be walked as an xmlNode: same offsets for the
// common prefix.
template <typename T>
constexpr bool shares_node_prefix() {
  return offsetof(T, appData) == offsetof(xmlNode, appData) &&
         offsetof(T, type) == offsetof(xmlNode, type) &&
         offsetof(T, name) == offsetof(xmlNode, name) &&
         offsetof(T, firstChild) == offsetof(xmlNode, firstChild) &&
         offsetof(T, lastChild) == offsetof(xmlNode, lastChild) &&
         offsetof(T, parent) == offsetof(xmlNode, parent) &&
         offsetof(T, nextSibling) == offsetof(xmlNode, nextSibling) &&
         offsetof(T, prevSibling) == offsetof(xmlNode, prevSibling) &&
         offsetof(T, doc) == offsetof(xmlNode, doc);
}

static_assert(shares_node_prefix<xmlAttr>());
static_assert(shares_node_prefix<xmlDoc>());
static_assert(shares_node_prefix<xmlDtd>());
static_assert(shares_node_prefix<xmlEntity>());
static_assert(shares_node_prefix<xmlElement>());
static_assert(shares_node_prefix<xmlAttribute>());
// The namespace record keeps its kind where nodes keep theirs, so a walker
// can tell it apart from the type field alone.
static_assert(offsetof(xmlNs, type) == offsetof(xmlNode, type));

}  // namespace
