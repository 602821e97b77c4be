/* quarnix/tree_adopt.h - moving, cloning and detaching subtrees between
 * documents while keeping their namespace references valid, and repairing
 * the references of a subtree that was moved by hand. An optional context
 * keeps a reusable namespace map and a callback that supplies namespaces. */
#ifndef QUARNIX_TREE_ADOPT_H
#define QUARNIX_TREE_ADOPT_H

#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlDOMWrapCtxt xmlDOMWrapCtxt;
typedef xmlDOMWrapCtxt *xmlDOMWrapCtxtPtr;

/* Supplies the namespace node shall use for namespace name nsName with the
 * preferred prefix nsPrefix; null when it has none (the operation then
 * fails for that reference). The record must stay valid as long as node
 * refers to it. */
typedef xmlNsPtr (*xmlDOMWrapAcquireNsFunction)(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr node,
                                                const xmlChar *nsName, const xmlChar *nsPrefix);

/* Options of xmlDOMWrapReconcileNamespaces. */
typedef enum {
  XML_DOM_RECONNS_REMOVEREDUND = 1 /* drop declarations an ancestor already makes */
} xmlDOMReconcileNSOptions;

/* The context, zeroed by xmlDOMWrapNewCtxt. */
struct xmlDOMWrapCtxt {
  void *appData;                                /* for the application */
  int type;                                     /* reserved, always 0 */
  void *namespaceMap;                           /* namespace map kept between calls (owned) */
  xmlDOMWrapAcquireNsFunction getNsForNodeFunc; /* optional namespace supplier */
};

/* A new zeroed context, or null when memory runs out. */
QUARNIX_API xmlDOMWrapCtxtPtr xmlDOMWrapNewCtxt(void);
/* Frees the context and its map; nothing for null. */
QUARNIX_API void xmlDOMWrapFreeCtxt(xmlDOMWrapCtxtPtr ctxt);

/* Unlinks node (of doc) and repoints the namespace references of its
 * subtree that lead outside it at records stored in doc's oldNs (or, when
 * ctxt has a callback, at what it supplies). 0; 1 for kinds other than
 * element, attribute, text, CDATA, entity reference, PI and comment; -1
 * when node or doc is null, node is not in doc, or memory ran out (the
 * walk still completes). options is not used. */
QUARNIX_API int xmlDOMWrapRemoveNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr node,
                                     int options);

/* Makes every namespace reference in the subtree of element elem point at
 * a declaration in scope, declaring missing ones (with free prefixes)
 * where they are used; with XML_DOM_RECONNS_REMOVEREDUND declarations that
 * repeat one in scope are removed. 0, or -1 when elem is not an element of
 * a document or memory ran out. */
QUARNIX_API int xmlDOMWrapReconcileNamespaces(xmlDOMWrapCtxtPtr ctxt, xmlNodePtr elem, int options);

/* Moves node (with its subtree) from sourceDoc (null: its own document)
 * into destDoc, unlinking it first; destParent (of destDoc, may be null)
 * gives the namespace scope it will be linked under, but the caller links
 * it. 0 success; 1 unsupported kind; 2 a document fragment; -1 for null
 * node or destDoc, a namespace record, a destParent of another document
 * or inside node, a sourceDoc that is not node's, a node already in
 * destDoc, or a failure (memory, XInclude markers). options is not used. */
QUARNIX_API int xmlDOMWrapAdoptNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                                    xmlDocPtr destDoc, xmlNodePtr destParent, int options);

/* Copies element node (its attributes always, its children when deep is
 * non-zero) into destDoc; *clonedNode receives the detached copy, which
 * the caller links (under destParent, whose scope the namespaces are
 * reconciled against) or frees. 0; 1 when node is not an element; -1 for
 * null arguments, a node without document, a sourceDoc that is not node's,
 * a destParent of another document, or a failure, after which
 * *clonedNode holds what was built (the caller frees it). options is not
 * used. */
QUARNIX_API int xmlDOMWrapCloneNode(xmlDOMWrapCtxtPtr ctxt, xmlDocPtr sourceDoc, xmlNodePtr node,
                                    xmlNodePtr *clonedNode, xmlDocPtr destDoc,
                                    xmlNodePtr destParent, int deep, int options);

QUARNIX_END_DECLS

#endif /* QUARNIX_TREE_ADOPT_H */
