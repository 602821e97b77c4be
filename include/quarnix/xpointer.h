/* quarnix/xpointer.h - XPointer fragment identifiers evaluated against a
 * document: the shorthand form (a bare ID), element() child sequences,
 * xmlns() prefix bindings and the xpointer() / xpath1() schemes. Every
 * result is a node set. */
#ifndef QUARNIX_XPOINTER_H
#define QUARNIX_XPOINTER_H

#include <quarnix/xpath.h>

QUARNIX_BEGIN_DECLS

/* An ordinary XPath context for doc (as xmlXPathNewContext); here and
 * origin are not used. Null on allocation failure. Free it with
 * xmlXPathFreeContext. */
QUARNIX_API xmlXPathContextPtr xmlXPtrNewContext(xmlDocPtr doc, xmlNodePtr here, xmlNodePtr origin);

/* Evaluates the XPointer str against ctxt's document. Returns a node-set
 * value (the caller frees it with xmlXPathFreeObject; an unknown ID gives
 * an empty set), or null on error: the error is then in ctxt->lastError
 * (XPath codes, or 1900-1903 in the XPointer domain). Prefixes bound by
 * xmlns() parts stay registered on ctxt. Null for null arguments. */
QUARNIX_API xmlXPathObjectPtr xmlXPtrEval(const xmlChar *str, xmlXPathContextPtr ctxt);

QUARNIX_END_DECLS

#endif /* QUARNIX_XPOINTER_H */
