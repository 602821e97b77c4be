/* quarnix/c14n.h - canonical XML output: Canonical XML 1.0, Exclusive XML
 * Canonicalization 1.0 and Canonical XML 1.1, of a whole document or of
 * the part selected by an XPath node set or a visibility callback. The
 * output is always UTF-8. */
#ifndef QUARNIX_C14N_H
#define QUARNIX_C14N_H

#include <quarnix/io.h>
#include <quarnix/runtime.h>
#include <quarnix/tree.h>
#include <quarnix/xpath.h>

QUARNIX_BEGIN_DECLS

/* Canonicalization modes; any other value is an invalid argument. */
typedef enum {
  XML_C14N_1_0 = 0,           /* Canonical XML 1.0 */
  XML_C14N_EXCLUSIVE_1_0 = 1, /* Exclusive XML Canonicalization 1.0 */
  XML_C14N_1_1 = 2            /* Canonical XML 1.1 */
} xmlC14NMode;

/* Nonzero when node belongs to the output. For a namespace node, parent
 * is the element on which it is in scope; for an attribute, its element. */
typedef int (*xmlC14NIsVisibleCallback)(void *user_data, xmlNodePtr node, xmlNodePtr parent);

/* Writes the canonical form of doc to buf (which must have no encoder).
 * is_visible null: every node is visible. inclusive_ns_prefixes (exclusive
 * mode only): null-terminated prefixes also rendered where in scope,
 * "#default" or "" for the default namespace. Returns the bytes flushed by
 * the final flush, or -1 (reported in the C14N domain). buf stays the
 * caller's. */
QUARNIX_API int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible, void *user_data,
                               int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                               xmlOutputBufferPtr buf);

/* xmlC14NExecute over the nodes of a node set (null: the whole document). */
QUARNIX_API int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                 xmlChar **inclusive_ns_prefixes, int with_comments,
                                 xmlOutputBufferPtr buf);

/* The canonical text as a new string in *doc_txt_ptr (freed with xmlFree);
 * returns its length, or -1 with *doc_txt_ptr null. */
QUARNIX_API int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                     xmlChar **inclusive_ns_prefixes, int with_comments,
                                     xmlChar **doc_txt_ptr);

/* Writes the canonical text to a file (compression: 0 none, 1-9 when the
 * output layer supports it). Returns the bytes written, or -1. */
QUARNIX_API int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                               xmlChar **inclusive_ns_prefixes, int with_comments,
                               const char *filename, int compression);

QUARNIX_END_DECLS

#endif /* QUARNIX_C14N_H */
