// Internal side of the tree-building handlers: the node stack of the
// context, linking a node where the parser stands, and the qualified-name
// split shared by the element and declaration handlers.
//
// Text coalescing contract: xmlSAX2Characters appends in place to the
// last text node using ctxt->textLength / textCapacity. Code that links
// children under ctxt->node by other means (entity content copied into the
// tree, for example) must set ctxt->textCapacity to 0 (append by copy) or
// -1 afterwards, so that the next text is not written into a buffer whose
// size these fields do not describe.
#ifndef QUARNIX_SRC_PARSER_SAX2_H
#define QUARNIX_SRC_PARSER_SAX2_H

#include "quarnix/parser.h"
#include "quarnix/sax2.h"
#include "quarnix/tree.h"

namespace qx {

// Pushes node on the context's node stack and makes it ctxt->node. The
// stack grows by half from 10 entries up to the nesting limit (256, 2,048
// with XML_PARSE_HUGE); past it error 114 is raised and the parser halts.
// Returns 0, or -1 on failure (reported; the node is not pushed).
int node_push(xmlParserCtxt* ctxt, xmlNode* node);

// Pops the top of the node stack and returns it (null when empty);
// ctxt->node becomes the new top or null.
xmlNode* node_pop(xmlParserCtxt* ctxt);

// Links node as the last child of where the parser stands: the external
// subset (inSubset 2), the internal subset (1), else ctxt->node, else the
// document. Non-text nodes get the current input line when lineNumbers is
// set. Returns false (node left unlinked, nothing reported) when there is
// nowhere to link it.
bool xmlSAX2AppendChild(xmlParserCtxt* ctxt, xmlNode* node);

// Splits a qualified name at its first ':' when that colon stands inside
// the name (not first, not last). Returns the local part (pointing into
// name) and stores an allocated copy of the prefix in *prefix, or null in
// *prefix when the whole name is local. Returns null only when the prefix
// copy cannot be allocated (nothing reported).
const xmlChar* xmlSplitQName4(const xmlChar* name, xmlChar** prefix);

// A text node of len bytes of str for the document being built (not
// linked). In a tree sharing the context's dictionary short text is stored
// in the record (XML_PARSE_COMPACT) or interned when it is likely to
// repeat; otherwise the content is one allocated copy. Null on allocation
// failure (not reported).
xmlNode* xmlSAX2TextNode(xmlParserCtxt* ctxt, const xmlChar* str, int len);

// One attribute of the non-namespace start tag, on ctxt->node: xmlns and
// xmlns:p declare namespaces there; other names are resolved in scope and
// built as attributes (values with references become entity-reference
// children unless references are replaced). Errors are reported. tail,
// when given, keeps the element's last attribute between calls (null at
// first: then the list is walked once).
void xmlSAX1Attribute(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* value,
                      const xmlChar* elementPrefix, xmlAttr** tail = nullptr);

}  // namespace qx

#endif  // QUARNIX_SRC_PARSER_SAX2_H
