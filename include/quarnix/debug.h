/* quarnix/debug.h - readable, indented descriptions of trees, nodes,
 * attributes, DTDs and entity tables written to a C stdio stream, and a
 * structural check of a document tree. Development aids: the output
 * format is for people. Walks are iterative. */
#ifndef QUARNIX_DEBUG_H
#define QUARNIX_DEBUG_H

#include <quarnix/tree.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* Prints at most 40 bytes of str (blanks as spaces, bytes from 0x80 as
 * "#" and their hexadecimal value, "..." when cut; "(NULL)" for null).
 * output null: standard output. */
QUARNIX_API void xmlDebugDumpString(FILE *output, const xmlChar *str);

/* One attribute and its value nodes at the given indentation depth;
 * nothing for a null output. */
QUARNIX_API void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth);
/* Every attribute of the list starting at attr; nothing for null output. */
QUARNIX_API void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth);

/* The node itself (namespace declarations, attributes and content) but
 * not its children; nothing for a null output. */
QUARNIX_API void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth);
/* The node and its whole subtree; output null: standard output. */
QUARNIX_API void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth);
/* Every node of the sibling list at node with its subtree. */
QUARNIX_API void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth);

/* The document's header lines; output null: standard output. */
QUARNIX_API void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc);
/* The header and every node of the document. */
QUARNIX_API void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc);
/* The DTD line and each of its declarations. */
QUARNIX_API void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd);
/* The entities declared in the internal and the external subset of doc;
 * nothing for a null output. */
QUARNIX_API void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc);

/* Checks the structure of doc (links, documents, namespace scope, names,
 * UTF-8 text), printing one "ERROR N: message" line per fault and
 * nothing else. Returns the number of faults. output null: standard
 * output. */
QUARNIX_API int xmlDebugCheckDocument(FILE *output, xmlDocPtr doc);

QUARNIX_END_DECLS

#endif /* QUARNIX_DEBUG_H */
