// Internal side of node content, properties, namespace lookup and copying:
// the XML namespace record, the Safe namespace searches, attribute lookup
// with DTD defaults, reconciled declarations and the copy primitives that
// the public functions and other subsystems (parser, serializer) build on.
#ifndef QUARNIX_SRC_TREE_CONTENT_H
#define QUARNIX_SRC_TREE_CONTENT_H

#include "quarnix/tree.h"

namespace qx {

// The namespace name bound to the prefix "xml", never declared explicitly.
inline constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
inline const xmlChar* xml_namespace() { return reinterpret_cast<const xmlChar*>(kXmlNamespace); }

// doc's record for the XML namespace, made on first need at the front of
// doc->oldNs. Null for a null doc or when memory runs out.
xmlNs* xmlTreeEnsureXMLDecl(xmlDoc* doc);

// The declaration of prefix (null: the default namespace) in scope at
// node. Returns 1 for a null out pointer, a null node or a namespace
// record; otherwise 0 with the declaration or null in *out, or -1 when
// memory runs out. Prefix "xml" gives the document's XML namespace record
// (made on a tree without document on its nearest element).
int xmlSearchNsSafe(xmlNode* node, const xmlChar* prefix, xmlNs** out);

// The same by namespace name; a declaration counts only while its prefix
// is not redeclared between it and node (and, for an attribute, only when
// it has a prefix).
int xmlSearchNsByHrefSafe(xmlNode* node, const xmlChar* href, xmlNs** out);

// A declaration usable at element tree for the namespace name of ns: one
// in scope, else a new one on tree with ns's prefix (or "default") and a
// number appended while that prefix is taken. Null on failure.
xmlNs* xmlNewReconciledNs(xmlNode* tree, xmlNs* ns);

// The attribute of element node named name in namespace nsName (null: no
// namespace); with useDTD, else the declaration with a default value from
// the document's subsets (only when it has an internal subset). The result
// is an xmlAttr or an xmlAttribute: callers test type. Null when absent.
xmlAttr* xmlGetPropNodeInternal(const xmlNode* node, const xmlChar* name, const xmlChar* nsName,
                                bool useDTD);

// The value of what xmlGetPropNodeInternal found: the attribute's text or
// a copy of the declaration's default. Null on memory failure.
xmlChar* xmlGetPropNodeValueInternal(const xmlAttr* prop);

// Copies node for doc under parent (neither is linked to the copy):
// extended 0 the node alone, 1 with its subtree, 2 with declarations,
// namespace and attributes but no children. Null for kinds that cannot be
// copied or on memory failure.
xmlNode* xmlStaticCopyNode(xmlNode* node, xmlDoc* doc, xmlNode* parent, int extended);

// Copies every node of the sibling list at first (extended 1) for doc
// under parent. Null for an empty result or on failure.
xmlNode* xmlStaticCopyNodeList(xmlNode* first, xmlDoc* doc, xmlNode* parent);

// Copies attr for element target (may be null) in doc. Null on failure.
xmlAttr* xmlCopyPropInternal(xmlDoc* doc, xmlNode* target, const xmlAttr* attr);

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_CONTENT_H
