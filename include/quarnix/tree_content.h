/* quarnix/tree_content.h - what nodes say: text content, attribute-value
 * node lists, attributes with DTD defaults, namespace lookup and repair,
 * the inherited xml:lang, xml:space and xml:base properties, and copies of
 * nodes, attribute lists, DTDs and documents. Returned strings and arrays
 * belong to the caller (xmlFree); copies belong to the caller until linked
 * into a document. */
#ifndef QUARNIX_TREE_CONTENT_H
#define QUARNIX_TREE_CONTENT_H

#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlBuf xmlBuf;
typedef xmlBuf *xmlBufPtr;

/* ---- Content ---- */

/* The text of node as a new string: the content of a text, CDATA, PI or
 * comment node ("" when it has none), the namespace name of a namespace
 * record, the text of the descendants of an element, attribute, fragment,
 * entity declaration, entity reference or document (entity references
 * replaced by their text). Null for other kinds, null or memory failure. */
QUARNIX_API xmlChar *xmlNodeGetContent(const xmlNode *node);

/* Appends the text of node (as above) to buf. 0, or -1 for null arguments
 * or when buf fails. */
QUARNIX_API int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode *node);
/* The same into a public buffer. */
QUARNIX_API int xmlNodeBufGetContent(xmlBufferPtr buffer, const xmlNode *node);

/* Replaces the content of a text-like node by a copy of content (len bytes
 * for the Len form; null empties it), or the children of an element,
 * attribute or fragment by the nodes parsed from content (character and
 * entity references become text and entity-reference nodes). Other kinds
 * are left alone. 0, 1 for a null node, -1 on memory failure (nothing
 * changed). */
QUARNIX_API int xmlNodeSetContent(xmlNodePtr node, const xmlChar *content);
QUARNIX_API int xmlNodeSetContentLen(xmlNodePtr node, const xmlChar *content, int len);

/* Appends len bytes of content (all of it for the plain form) verbatim: to
 * the content of a text-like node, or as a last text child of an element
 * or fragment (merged with a trailing text child). Nothing for null
 * content, len <= 0 or other kinds. 0, 1 for a null node, -1 on memory
 * failure. */
QUARNIX_API int xmlNodeAddContentLen(xmlNodePtr node, const xmlChar *content, int len);
QUARNIX_API int xmlNodeAddContent(xmlNodePtr node, const xmlChar *content);

/* Appends len bytes of content (len < 0: all) to a text-like node. 0, or
 * -1 for a null node, another kind or memory failure. */
QUARNIX_API int xmlTextConcat(xmlNodePtr node, const xmlChar *content, int len);

/* Merges text node second into text node first (same name) and frees
 * second; returns first. first null: second; second null: first; null
 * when they cannot be merged or memory runs out (nothing changed). */
QUARNIX_API xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second);

/* 1 for a text node, else 0. */
QUARNIX_API int xmlNodeIsText(const xmlNode *node);
/* 1 for a text or CDATA node holding only blanks (or nothing), else 0. */
QUARNIX_API int xmlIsBlankNode(const xmlNode *node);

/* Renames an element, attribute, entity reference or PI; nothing changes
 * for other kinds, a null name or when memory runs out. */
QUARNIX_API void xmlNodeSetName(xmlNodePtr node, const xmlChar *name);

/* ---- Node lists and strings ---- */

/* Parses attribute-value text (character and entity references) into a
 * new detached list of text and entity-reference nodes of doc; len bytes
 * for the Len form (len < 0: all). Null for null or empty text or on
 * memory failure. Free with xmlFreeNodeList. */
QUARNIX_API xmlNodePtr xmlStringGetNodeList(const xmlDoc *doc, const xmlChar *value);
QUARNIX_API xmlNodePtr xmlStringLenGetNodeList(const xmlDoc *doc, const xmlChar *value, int len);

/* The text of a node list as a new string. inLine non-zero: entity
 * references replaced by their text; otherwise text escaped for an
 * attribute value (list of an attribute) or for content, references kept.
 * Null for a null list or memory failure. */
QUARNIX_API xmlChar *xmlNodeListGetString(xmlDocPtr doc, const xmlNode *list, int inLine);
/* The same; without inLine only <, >, &, " and carriage return are
 * escaped. */
QUARNIX_API xmlChar *xmlNodeListGetRawString(const xmlDoc *doc, const xmlNode *list, int inLine);

/* ---- Attributes ----
 * name is a local name, nsName a namespace name or null (no namespace).
 * The Has forms may return an attribute declaration (type
 * XML_ATTRIBUTE_DECL) giving a DTD default: test the type. */

QUARNIX_API xmlAttrPtr xmlHasProp(const xmlNode *node, const xmlChar *name);
QUARNIX_API xmlAttrPtr xmlHasNsProp(const xmlNode *node, const xmlChar *name,
                                    const xmlChar *nsName);
/* The value as a new string (DTD defaults included); null when absent or
 * on memory failure. */
QUARNIX_API xmlChar *xmlGetProp(const xmlNode *node, const xmlChar *name);
QUARNIX_API xmlChar *xmlGetNsProp(const xmlNode *node, const xmlChar *name, const xmlChar *nsName);
QUARNIX_API xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name);
/* The value of the attribute itself (no DTD defaults) in *value: 0 found,
 * 1 not found (or value null), -1 memory failure. */
QUARNIX_API int xmlNodeGetAttrValue(const xmlNode *node, const xmlChar *name, const xmlChar *nsName,
                                    xmlChar **value);

/* Sets attribute name of element node to value, stored verbatim. A
 * "prefix:local" name bound in scope sets the namespaced attribute.
 * Returns the attribute, or null for bad arguments or memory failure. */
QUARNIX_API xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
/* The same in namespace ns (null: no namespace). */
QUARNIX_API xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                    const xmlChar *value);
/* Removes and frees the attribute without namespace (or in ns->href): 0,
 * or -1 when there is none. */
QUARNIX_API int xmlUnsetProp(xmlNodePtr node, const xmlChar *name);
QUARNIX_API int xmlUnsetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name);

/* ---- Namespaces (the doc arguments are not used) ---- */

/* The declaration of prefix (null: default namespace) in scope at node,
 * or null. The prefix "xml" always finds the XML namespace. */
QUARNIX_API xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar *prefix);
/* The declaration in scope at node for namespace name href, or null. */
QUARNIX_API xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar *href);
/* The declarations in scope at node (nearest first for each prefix) as a
 * new null-terminated array in *out (free the array only). 0, 1 when
 * there are none or for bad arguments, -1 on memory failure. */
QUARNIX_API int xmlGetNsListSafe(const xmlDoc *doc, const xmlNode *node, xmlNsPtr **out);
/* The same array, or null. */
QUARNIX_API xmlNsPtr *xmlGetNsList(const xmlDoc *doc, const xmlNode *node);
/* Points every namespace reference in the subtree of element tree (of
 * doc) at a declaration in scope at tree, declaring new ones on tree as
 * needed. 0, or -1 for bad arguments or when one could not be made. */
QUARNIX_API int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree);

/* ---- Inherited properties ---- */

/* Sets xml:lang (value may be null). 0, 1 when node is not an element, -1
 * on memory failure. */
QUARNIX_API int xmlNodeSetLang(xmlNodePtr node, const xmlChar *lang);
/* The nearest xml:lang of node and its ancestors as a new string, or null. */
QUARNIX_API xmlChar *xmlNodeGetLang(const xmlNode *node);
/* Sets xml:space to "preserve" (val non-zero) or "default". 0, 1 when node
 * is not an element, -1 on memory failure. */
QUARNIX_API int xmlNodeSetSpacePreserve(xmlNodePtr node, int val);
/* 1 when the nearest xml:space is "preserve", 0 when "default", -1 when
 * there is none. */
QUARNIX_API int xmlNodeGetSpacePreserve(const xmlNode *node);
/* Sets xml:base of an element, or the URL of a document, to uri as a URI.
 * 0, or -1 for other kinds or on failure. */
QUARNIX_API int xmlNodeSetBase(xmlNodePtr node, const xmlChar *uri);
/* The base URI of node (of doc when node is null) in *base (new string or
 * null). 0, 1 for bad arguments (or an HTML base element without href),
 * -1 on memory failure, or the code of a failed URI resolution. */
QUARNIX_API int xmlNodeGetBaseSafe(const xmlDoc *doc, const xmlNode *node, xmlChar **base);
/* The same as a new string, or null. */
QUARNIX_API xmlChar *xmlNodeGetBase(const xmlDoc *doc, const xmlNode *node);

/* ---- Copying ----
 * extended: 0 the node alone, 1 the whole subtree with namespace
 * declarations and attributes, 2 the node with its declarations and
 * attributes but no children. Copies are detached; null on failure or for
 * kinds that cannot be copied (DTDs and declarations, except by
 * xmlCopyDtd). */

/* A detached copy of a namespace record, or of a whole chain. */
QUARNIX_API xmlNsPtr xmlCopyNamespace(xmlNsPtr ns);
QUARNIX_API xmlNsPtr xmlCopyNamespaceList(xmlNsPtr first);
/* A copy of attr for element target (may be null), not attached to it. */
QUARNIX_API xmlAttrPtr xmlCopyProp(xmlNodePtr target, xmlAttrPtr attr);
/* Copies of the attribute chain at first for target, chained together but
 * not attached; null when target is not an element. */
QUARNIX_API xmlAttrPtr xmlCopyPropList(xmlNodePtr target, xmlAttrPtr first);
QUARNIX_API xmlNodePtr xmlCopyNode(xmlNodePtr node, int extended);
/* The same, with names and entity references of doc. */
QUARNIX_API xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int extended);
/* Copies of every node of the sibling list at first. */
QUARNIX_API xmlNodePtr xmlCopyNodeList(xmlNodePtr first);
QUARNIX_API xmlNodePtr xmlDocCopyNodeList(xmlDocPtr doc, xmlNodePtr first);
/* A new document with doc's properties; with recursive non-zero also its
 * internal subset, namespace records and children (IDs re-registered).
 * Free with xmlFreeDoc. */
QUARNIX_API xmlDocPtr xmlCopyDoc(xmlDocPtr doc, int recursive);
/* A new DTD, attached to no document, with copies of dtd's declarations
 * and comments. Free with xmlFreeDtd. */
QUARNIX_API xmlDtdPtr xmlCopyDtd(xmlDtdPtr dtd);

/* ---- Other ---- */

/* The document's save compression level, -1 for null. */
QUARNIX_API int xmlGetDocCompressMode(const xmlDoc *doc);
/* Stores mode clamped to 0..9. */
QUARNIX_API void xmlSetDocCompressMode(xmlDocPtr doc, int mode);
/* The process-wide level (initially 0) and its setter (clamped to 0..9). */
QUARNIX_API int xmlGetCompressMode(void);
QUARNIX_API void xmlSetCompressMode(int mode);

/* 1 when the identifiers name one of the XHTML 1.0 Strict, Frameset or
 * Transitional DTDs, 0 if not, -1 when both are null. */
QUARNIX_API int xmlIsXHTML(const xmlChar *systemID, const xmlChar *publicID);

QUARNIX_END_DECLS

#endif /* QUARNIX_TREE_CONTENT_H */
