// Internal side of the XML serializer: the save context, the escaping
// writer, error reporting, and the document and node walks that the public
// save functions, the HTML serializer and the text writer share.
#ifndef QUARNIX_SRC_SAVE_SAVE_H
#define QUARNIX_SRC_SAVE_SAVE_H

#include "io/xmlio.h"
#include "quarnix/encoding.h"
#include "quarnix/io.h"
#include "quarnix/save.h"
#include "quarnix/tree.h"

// Indentation text: as many copies of the indent string as fit.
inline constexpr int kSaveIndentMax = 60;

// One save. The options and indentation are fixed at creation; the
// encoding may be borrowed from a document for the time of one save.
struct xmlSaveCtxt {
  const char* encoding;               // target encoding name, or null
  xmlCharEncodingHandler* encoder;    // handler given to output at creation (output owns it)
  xmlOutputBuffer* output;            // where the text goes (owned by contexts made by xmlSaveTo*)
  int options;                        // xmlSaveOption bits
  int level;                          // nesting depth; -1 inside an internal subset
  int format;                         // 0 none, 1 indented, 2 breaks inside tags only
  char indentBuffer[kSaveIndentMax];  // copies of the indent string
  int indentCount;                    // copies in indentBuffer
  int indentSize;                     // bytes of one copy
  xmlCharEncodingOutputFunc escape;   // text escaper, or null for the built-in rules
  bool ownsEncoding;                  // encoding is this context's copy
  bool borrowedEncoding;              // encoding was switched on for the current save
  bool reported;                      // an output failure was already reported
  bool indentTree;                    // the thread's indent-tree-output setting of this walk
};

namespace qx {

// Flags of xmlSerializeText.
inline constexpr unsigned kSerializeAttr = 1;      // attribute-value table
inline constexpr unsigned kSerializeNonAscii = 2;  // non-ASCII as character references

// Writes text escaped by the flags: runs of plain bytes in one go, markup
// characters, controls and (with kSerializeNonAscii) non-ASCII characters
// as references.
void xmlSerializeText(xmlOutputBuffer* out, const xmlChar* text, unsigned flags);

// The same inside a run of writes in place (a null text writes nothing).
// False when the output failed.
bool xmlSerializeTextAt(xmlOutputBuffer* out, OutPos* pos, const xmlChar* text, unsigned flags);

// Writes string escaped as an attribute value; non-ASCII as references
// unless doc names an encoding.
void xmlSerializeAttrText(xmlOutputBuffer* out, const xmlDoc* doc, const xmlChar* string);

// Writes the namespace declarations of a chain (" xmlns:p=..."), leaving
// out the xml prefix. For the HTML serializer.
void xmlNsListDumpOutput(xmlOutputBuffer* out, const xmlNs* first);

// Records code as out's error and reports it in the output domain (code 2:
// out of memory; 32: unsupported encoding, with name), unless out already
// failed for good. out may be null (report only).
void xmlSaveErr(xmlOutputBuffer* out, int code, const char* name);

// Resets ctxt for one save with options: indentation from the thread's
// indent string, format and empty-tag options derived.
void save_ctxt_init(xmlSaveCtxt* ctxt, int options);

// Reports the output's failure once (if it has one and it was not yet
// reported). True when the output is in error.
bool save_check_output(xmlSaveCtxt* ctxt);

// Writes a whole document. 0, or -1 for a node that is not a document or
// an encoding that cannot be switched on.
int xmlSaveDocInternal(xmlSaveCtxt* ctxt, xmlDoc* doc);

// Writes node and its subtree: the XML walk, or the HTML serializer for
// HTML documents as the options say.
void save_tree_internal(xmlSaveCtxt* ctxt, xmlNode* node);

// The two walks, without recursion on the tree's depth.
void xmlNodeDumpOutputInternal(xmlSaveCtxt* ctxt, xmlNode* root);
void xhtmlNodeDumpOutput(xmlSaveCtxt* ctxt, xmlNode* root);

}  // namespace qx

#endif  // QUARNIX_SRC_SAVE_SAVE_H
