// The text reader's record and the helpers its sources share: feeding the
// push parser, freeing passed nodes with recycling, and the error paths.
#ifndef QUARNIX_SRC_STREAM_READER_H
#define QUARNIX_SRC_STREAM_READER_H

#include <cstddef>

#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "quarnix/xmlreader.h"
#include "runtime/vec.h"

namespace qx::reader {

// Walk states (the reader's `state`).
enum State : int {
  kStateNone = -1,      // while data is pushed
  kStateStart = 0,      // before the first node
  kStateElement = 1,    // on a node's start
  kStateEnd = 2,        // on an element's end; walker: finished
  kStateEmpty = 3,      // defined, never entered
  kStateBacktrack = 4,  // just returned to a parent
  kStateDone = 5,       // everything read
  kStateError = 6       // stopped by an error
};

// Validation modes.
enum : int { kValidateNone = 0, kValidateDtd = 1, kValidateRng = 2, kValidateXsd = 4 };

// Ownership bits.
enum : int { kOwnsInput = 1, kOwnsCtxt = 2 };

// The parser mode of a context driven by a reader.
inline constexpr int kParseModeReader = 5;

// Unpushed bytes below which more input is read, and the push size.
inline constexpr size_t kChunkSize = 512;
// Bytes read from the input at a time.
inline constexpr int kReadSize = 4096;
// Pushed bytes kept in the input buffer.
inline constexpr size_t kKeepPushed = 80;
// Recycled nodes kept on each of the parser context's free lists.
inline constexpr int kMaxRecycled = 100;

}  // namespace qx::reader

struct xmlTextReader {
  int mode;                                 // xmlTextReaderMode
  xmlDoc* walked;                           // the document of a walker, else null
  int validate;                             // qx::reader validation mode
  int allocs;                               // kOwnsInput | kOwnsCtxt
  int state;                                // qx::reader::State
  xmlParserInputBuffer* input;              // the bytes read
  size_t pushOffset;                        // bytes of input->buffer given to the parser
  xmlParserCtxt* ctxt;                      // the push parser
  xmlSAXHandler* sax;                       // the context's table (a copy we wrapped)
  xmlSAXStartElementFunc startElement;      // wrapped handlers
  xmlSAXStartElementNsFunc startElementNs;  //
  xmlNode* node;                            // the cursor
  xmlNode* currentAttr;                   // attribute, namespace declaration or value text moved to
  int depth;                              // depth of the cursor
  xmlNode* nsText;                        // text presenting a namespace declaration's value
  int docPreserved;                       // the document was handed out
  xmlBuf* scratch;                        // values built for the Const forms
  xmlDict* dict;                          // one reference, shared with the parser context
  qx::Vec<xmlNode*> entities;             // entity references walked into
  xmlTextReaderErrorFunc errorFunc;       // legacy handler
  void* errorArg;                         // its argument
  xmlStructuredErrorFunc structuredFunc;  // structured handler
  xmlResourceLoader loader;               // resource loader
  void* loaderData;                       // its argument
  int xinclude;                           // process XInclude
  const xmlChar* includeName;             // "include", interned
  void* xincludeCtxt;                     // the XInclude context
  int xincludeDepth;                      // inside included content when > 0
  qx::Vec<void*> patterns;                // compiled preservation patterns
  int preserveCount;                      // preserved subtrees below the cursor
  int options;                            // the parser options
};

namespace qx::reader {

// Gives the parser more input (see the reader's algorithm). 0 or -1.
int push_data(xmlTextReader* r);

// Frees one passed node, a node list, or an attribute, recycling records.
void free_node(xmlTextReader* r, xmlNode* node);
void free_node_list(xmlTextReader* r, xmlNode* list);
void free_prop(xmlTextReader* r, xmlAttr* attr);
// Frees the document being read (unless handed out) and forgets it.
void free_document(xmlTextReader* r);

// The reader's error path for allocation failure: reported on the parser
// context, the reader stops.
void mem_error(xmlTextReader* r);
// Puts the reader in error mode and state.
inline void set_error(xmlTextReader* r) {
  r->mode = XML_READER_MODE_ERROR;
  r->state = kStateError;
}

// The document being read or walked, or null.
inline xmlDoc* document(const xmlTextReader* r) {
  if (r->walked != nullptr) return r->walked;
  return r->ctxt != nullptr ? r->ctxt->document : nullptr;
}

// Interns str in the reader's dictionary; null on failure (reported).
const xmlChar* intern(xmlTextReader* r, const xmlChar* str);

}  // namespace qx::reader

#endif  // QUARNIX_SRC_STREAM_READER_H
