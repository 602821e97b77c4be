// The text reader's life cycle: construction over input buffers, setup for
// new input, feeding the push parser in small chunks, closing and freeing,
// and the freeing of passed nodes with record recycling.
#include "stream/reader.h"

#include <cstring>
#include <new>

#include "io/xmlio.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/error.h"
#include "quarnix/globals.h"
#include "quarnix/regexp.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "tree/pool.h"
#include "quarnix/valid.h"
#include "runtime/error.h"
#include "stream/reader_hooks.h"
#include "text/buf.h"
#include "tree/tree_internal.h"

namespace qx::reader {

namespace {

xmlTextReader* of_ctxt(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  return ctxt != nullptr ? static_cast<xmlTextReader*>(ctxt->appPrivate) : nullptr;
}

// After a start tag: an element written "<e/>" is marked, and the reader
// learns that an element started (pushing stops there).
void after_start(xmlParserCtxt* ctxt, xmlTextReader* r) {
  // The two-byte test needs cur + 1 < end, and the cursor must sit on "/>" right after the start
  // tag for the new element to count as written "<e/>".
  const xmlParserInput* in = ctxt->input;
  if (ctxt->node != nullptr && in != nullptr && in->cur != nullptr && in->cur + 1 < in->end &&
      in->cur[0] == '/' && in->cur[1] == '>')
    ctxt->node->extra = XML_NODE_EXTRA_EMPTY;
  // Setting a state other than kStateNone ends push_data's loop, so pushing stops once an element
  // has been started.
  if (r != nullptr) r->state = kStateElement;
}

// The saved default handler runs first, so ctxt->node is already the new element when after_start
// inspects it.
void start_element(void* ctx, const xmlChar* name, const xmlChar** atts) {
  xmlTextReader* r = of_ctxt(ctx);
  if (r != nullptr && r->startElement != nullptr) r->startElement(ctx, name, atts);
  after_start(static_cast<xmlParserCtxt*>(ctx), r);
}

void start_element_ns(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                      const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                      int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  xmlTextReader* r = of_ctxt(ctx);
  if (r != nullptr && r->startElementNs != nullptr)
    r->startElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                      nb_defaulted, attributes);
  after_start(static_cast<xmlParserCtxt*>(ctx), r);
}

// Resets the handler table to the version-2 defaults and wraps the start
// handlers. false on allocation failure.
bool wrap_handlers(xmlTextReader* r) {
  // The table is allocated once and kept across setups; on reuse only its contents are reset.
  if (r->sax == nullptr) {
    r->sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (r->sax == nullptr) return false;
  }
  // Resetting to the defaults before saving means r->startElement and r->startElementNs always
  // hold the library's handlers, never the wrappers, however often the reader is set up.
  xmlSAXVersion(r->sax, 2);
  r->startElement = r->sax->startElement;
  r->sax->startElement = start_element;
  r->startElementNs = r->sax->startElementNs;
  r->sax->startElementNs = start_element_ns;
  return true;
}

// Makes the reader's dictionary the context's.
void share_dict(xmlTextReader* r) {
  // When both already point at one dictionary nothing changes; otherwise the reader drops its own
  // reference and takes one on the context's, so each side can free its reference independently.
  if (r->dict == r->ctxt->dict) return;
  xmlDictFree(r->dict);
  r->dict = r->ctxt->dict;
  xmlDictReference(r->dict);
}

// The settings every context driven by a reader carries.
void mark_ctxt(xmlTextReader* r) {
  // appPrivate is what of_ctxt reads to get from a handler's context back to the reader.
  r->ctxt->appPrivate = r;
  r->ctxt->lineNumbers = 1;
  r->ctxt->dictNames = 1;
  r->ctxt->parseMode = kParseModeReader;
}

// Reads until at least 4 bytes are buffered (or the input ends).
void read_first_bytes(xmlParserInputBuffer* in) {
  // This is a single read request; a short input can leave fewer than 4 bytes buffered.
  if (xmlBufUse(in->buffer) < 4) xmlParserInputBufferRead(in, 4);
}

// A push context over the first bytes of the reader's input. false on
// failure (reported).
bool new_push_ctxt(xmlTextReader* r, const char* url) {
  read_first_bytes(r->input);
  size_t have = xmlBufUse(r->input->buffer);
  // Only a full 4 bytes are handed over at creation. With 2 bytes buffered, first is 0 and
  // pushOffset stays 0, so push_data pushes both bytes later.
  int first = have >= 4 ? 4 : 0;
  // The table is copied into the context: hand it ours, then give the
  // context our copy to keep so that the reader can rewrap it on reuse.
  r->ctxt = xmlCreatePushParserCtxt(
      r->sax, nullptr, reinterpret_cast<const char*>(xmlBufContent(r->input->buffer)), first, url);
  if (r->ctxt == nullptr) return false;
  // From here the context and the reader hold the same table pointer; xmlFreeTextReader and the
  // failure path in xmlNewTextReader check for this so it is freed once.
  xmlFree(r->ctxt->sax);
  r->ctxt->sax = r->sax;
  r->pushOffset = static_cast<size_t>(first);
  // kOwnsCtxt tells xmlFreeTextReader that it must free this context.
  r->allocs |= kOwnsCtxt;
  mark_ctxt(r);
  share_dict(r);
  return true;
}

}  // namespace

// Returns the dictionary's copy of str. A null str gives null without an error; a failed lookup
// gives null after the memory error is reported.
const xmlChar* intern(xmlTextReader* r, const xmlChar* str) {
  if (str == nullptr) return nullptr;
  const xmlChar* s = xmlDictLookup(r->dict, str, -1);
  if (s == nullptr) mem_error(r);
  return s;
}

void mem_error(xmlTextReader* r) {
  // The error is tied to the context when there is one, and is otherwise raised without one;
  // either way the reader is put into its error state.
  if (r->ctxt != nullptr)
    xmlCtxtErrMemory(r->ctxt);
  else
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
  set_error(r);
}

// Feeds buffered input to the push parser from pushOffset in kChunkSize pieces, reading more when
// needed. It stops when a start handler changes the state, the input ends, or the document is no
// longer well-formed. It returns 0 while well-formed and -1 otherwise.
int push_data(xmlTextReader* r) {
  if (r->input == nullptr || r->input->buffer == nullptr || r->ctxt == nullptr) return -1;
  xmlParserCtxt* ctxt = r->ctxt;
  xmlBuf* in = r->input->buffer;
  int old_state = r->state;
  // Clearing the state lets the loop notice when after_start sets kStateElement.
  r->state = kStateNone;
  while (r->state == kStateNone) {
    // A read is tried only when less than a full chunk is left unpushed.
    if (xmlBufUse(in) < r->pushOffset + kChunkSize) {
      if (r->mode == XML_READER_MODE_EOF) break;
      size_t before = xmlBufUse(in);
      int got = xmlParserInputBufferRead(r->input, kReadSize);
      if (got < 0 || r->input->error != 0) {
        xmlCtxtIOError(ctxt, r->input->error != 0 ? r->input->error : XML_IO_UNKNOWN, nullptr);
        set_error(r);
        return -1;
      }
      // End of input means the read added nothing and every buffered byte was already pushed. If
      // unpushed bytes remain, they are still pushed below.
      if (xmlBufUse(in) == before && before == r->pushOffset) {
        r->mode = XML_READER_MODE_EOF;
        break;
      }
    }
    size_t avail = xmlBufUse(in) - r->pushOffset;
    const char* at = reinterpret_cast<const char*>(xmlBufContent(in)) + r->pushOffset;
    // A short remainder is pushed whole and ends the loop; with 3 bytes left, pushOffset advances
    // by 3.
    if (avail < kChunkSize) {
      if (avail > 0 && xmlParseChunk(ctxt, at, static_cast<int>(avail), 0) != 0)
        ctxt->wellFormed = 0;
      r->pushOffset += avail;
      break;
    }
    if (xmlParseChunk(ctxt, at, static_cast<int>(kChunkSize), 0) != 0) ctxt->wellFormed = 0;
    r->pushOffset += kChunkSize;
    if (ctxt->wellFormed == 0) break;
  }
  // The state set by a handler served only to end the loop; the caller's state is put back.
  r->state = old_state;
  if (r->mode != XML_READER_MODE_EOF) {
    // Pushed bytes are dropped a read's worth at a time, not after every
    // push: each shrink moves the unpushed rest to the front.
    if (r->pushOffset > kKeepPushed + size_t(kReadSize)) {
      // kKeepPushed already-pushed bytes are kept before the unpushed rest, and pushOffset is
      // moved to match.
      xmlBufShrink(in, r->pushOffset - kKeepPushed);
      r->pushOffset = kKeepPushed;
    }
  } else if (r->state != kStateDone) {
    size_t avail = xmlBufUse(in) - r->pushOffset;
    const char* at = reinterpret_cast<const char*>(xmlBufContent(in)) + r->pushOffset;
    int rc = xmlParseChunk(ctxt, at, static_cast<int>(avail), 1);
    r->pushOffset = xmlBufUse(in);
    r->state = kStateDone;
    // A terminating push that fails on a document already marked not well-formed returns -1 at
    // once; otherwise the document is marked not well-formed here.
    if (rc != 0) {
      if (ctxt->wellFormed == 0) return -1;
      ctxt->wellFormed = 0;
    }
  }
  if (ctxt->wellFormed == 1) return 0;
  // After any failure the mode becomes EOF, so later calls read no more input.
  r->mode = XML_READER_MODE_EOF;
  return -1;
}

// ---- Freeing passed nodes ----

namespace {

// Releases a record to the context's free list when there is room.
void recycle_node(xmlTextReader* r, xmlNode* node) {
  // Only element and text records are kept, chained through nextSibling on the context's free list
  // and capped at kMaxRecycled. Every other record, and any record when there is no context, goes
  // back to the pool.
  xmlParserCtxt* ctxt = r->ctxt;
  if (ctxt != nullptr && ctxt->freeElemsCount < kMaxRecycled &&
      (node->type == XML_ELEMENT_NODE || node->type == XML_TEXT_NODE)) {
    node->nextSibling = ctxt->freeElems;
    ctxt->freeElems = node;
    ctxt->freeElemsCount++;
  } else {
    qx::pool_free(node);
  }
}

// Frees the record of one node whose children are already gone.
void free_bare_node(xmlTextReader* r, xmlNode* node) {
  // Unregisters the node first, then frees attributes and namespace definitions for elements and
  // XInclude markers, then content and name as allowed by kind, and finally recycles the record.
  xmlDict* dict = r->dict;
  deregister_node(node);
  xmlElementType t = node->type;
  if (t == XML_ELEMENT_NODE || t == XML_XINCLUDE_START || t == XML_XINCLUDE_END) {
    for (xmlAttr* a = node->properties; a != nullptr;) {
      xmlAttr* next = a->nextSibling;
      free_prop(r, a);
      a = next;
    }
    node->properties = nullptr;
    if (node->nsDefs != nullptr) xmlFreeNsList(node->nsDefs);
    node->nsDefs = nullptr;
  }
  // Elements never own content: the field may hold a document-order index.
  if (t != XML_ELEMENT_NODE && t != XML_ENTITY_REF_NODE) free_node_content(node, dict);
  // Text and comment nodes keep their name pointer untouched.
  if (t != XML_TEXT_NODE && t != XML_COMMENT_NODE) free_dict_string(dict, node->name);
  recycle_node(r, node);
}

// Whether the reader walks into node's children when freeing it.
bool owns_children(const xmlNode* node) {
  // Children are walked only when their parent pointer leads back to node. Entity references and
  // DTDs never count as owning the nodes below them.
  return node->firstChild != nullptr && node->type != XML_ENTITY_REF_NODE &&
         node->type != XML_DTD_NODE && node->firstChild->parent == node;
}

}  // namespace

// Frees the attribute's value children, settles who owns its name, then recycles the record on the
// context's attribute free list, with the same cap as nodes.
void free_prop(xmlTextReader* r, xmlAttr* attr) {
  deregister_node(attr);
  if (attr->firstChild != nullptr) free_node_list(r, attr->firstChild);
  attr->firstChild = attr->lastChild = nullptr;
  xmlID* id = attr->id;
  // Only an ID entry that points at this attribute takes the name over; any other ID leaves the
  // name to be freed here.
  if (id != nullptr && id->attr == attr) {
    // The ID stays known after the node is gone: its entry takes the name.
    free_dict_string(r->dict, id->attrName);
    id->attrName = attr->name;
    id->attr = nullptr;
  } else {
    free_dict_string(r->dict, attr->name);
  }
  xmlParserCtxt* ctxt = r->ctxt;
  // With no context or a full list, the record goes back to the pool.
  if (ctxt != nullptr && ctxt->freeAttrsCount < kMaxRecycled) {
    attr->nextSibling = ctxt->freeAttrs;
    ctxt->freeAttrs = attr;
    ctxt->freeAttrsCount++;
  } else {
    qx::pool_free(attr);
  }
}

// Attributes, DTDs, namespace declarations and documents have their own freeing routines. Every
// other kind frees its owned children, then its own record.
void free_node(xmlTextReader* r, xmlNode* node) {
  if (node == nullptr) return;
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
      free_prop(r, reinterpret_cast<xmlAttr*>(node));
      return;
    case XML_DTD_NODE:
      xmlFreeDtd(reinterpret_cast<xmlDtd*>(node));
      return;
    case XML_NAMESPACE_DECL:
      xmlFreeNs(reinterpret_cast<xmlNs*>(node));
      return;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      xmlFreeDoc(reinterpret_cast<xmlDoc*>(node));
      return;
    default:
      break;
  }
  if (owns_children(node)) free_node_list(r, node->firstChild);
  // An entity reference's child pointers are left as they are, because they do not belong to it.
  if (node->type != XML_ENTITY_REF_NODE) node->firstChild = node->lastChild = nullptr;
  free_bare_node(r, node);
}

// Frees cur, each of its following siblings, and every subtree they own. A document or namespace
// list at the head is handed whole to its library routine instead.
void free_node_list(xmlTextReader* r, xmlNode* cur) {
  if (cur == nullptr) return;
  if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) {
    xmlFreeDoc(reinterpret_cast<xmlDoc*>(cur));
    return;
  }
  if (cur->type == XML_NAMESPACE_DECL) {
    xmlFreeNsList(reinterpret_cast<xmlNs*>(cur));
    return;
  }
  // Post-order without recursion: descend first, free on the way back.
  size_t depth = 0;
  // depth keeps the climb inside the starting list. For A (child B) followed by C: descend to B
  // (depth 1), free B, climb to A (depth 0) and clear its children, free A on the next turn, then
  // free C, and stop because depth is 0.
  while (true) {
    while (owns_children(cur)) {
      cur = cur->firstChild;
      ++depth;
    }
    xmlNode* next = cur->nextSibling;
    xmlNode* parent = cur->parent;
    // DTD nodes met in the list are passed over and not freed here.
    if (cur->type != XML_DTD_NODE) {
      if (cur->type != XML_ENTITY_REF_NODE) cur->firstChild = cur->lastChild = nullptr;
      free_bare_node(r, cur);
    }
    if (next != nullptr) {
      cur = next;
      continue;
    }
    // The climb also ends at a node with no parent, even when depth is not yet 0.
    if (depth == 0 || parent == nullptr) break;
    --depth;
    cur = parent;
    cur->firstChild = cur->lastChild = nullptr;
    // cur is freed on the next turn: it has no children left.
  }
}

// A preserved document is left to the caller, and only the context's pointer to it is cleared;
// otherwise it is freed here.
void free_document(xmlTextReader* r) {
  xmlParserCtxt* ctxt = r->ctxt;
  if (ctxt == nullptr || ctxt->document == nullptr) return;
  if (!r->docPreserved) {
    xmlDoc* doc = ctxt->document;
    if (doc->firstChild != nullptr) {
      // Free the top level ourselves so that records are recycled; the
      // subsets go with the document.
      for (xmlNode* n = doc->firstChild; n != nullptr;) {
        xmlNode* next = n->nextSibling;
        if (n->type != XML_DTD_NODE) {
          // Each top-level node is unlinked before it is freed, so the document never points at a
          // freed node.
          xmlUnlinkNodeInternal(n);
          free_node(r, n);
        }
        n = next;
      }
    }
    xmlFreeDoc(doc);
  }
  ctxt->document = nullptr;
}

}  // namespace qx::reader

using namespace qx::reader;

namespace {

xmlTextReader* alloc_reader() {
  void* mem = xmlMalloc(sizeof(xmlTextReader));
  if (mem == nullptr) return nullptr;
  // Placement new builds the reader's members in the raw block from xmlMalloc.
  auto* r = new (mem) xmlTextReader();
  r->entities = qx::Vec<xmlNode*>(1000000000, 10);
  r->patterns = qx::Vec<void*>(1000000, 4);
  r->state = kStateStart;
  r->mode = XML_READER_MODE_INITIAL;
  return r;
}

// Frees the reader record and what only it holds (no context, no input).
void free_record(xmlTextReader* r) {
  // The table pointer may already be null when the context took it over (see xmlFreeTextReader).
  r->entities.reset();
  r->patterns.reset();
  if (r->scratch != nullptr) qx::xmlBufFree(r->scratch);
  xmlFree(r->sax);
  xmlDictFree(r->dict);
  xmlFree(r);
}

// Input buffer over an open URI, honouring the thread's factory.
int open_url(const char* uri, int flags, xmlParserInputBuffer** out) {
  *out = nullptr;
  // A factory set for this thread replaces URL opening entirely; a null result from it is reported
  // as XML_IO_ENOENT.
  xmlParserInputBufferCreateFilenameFunc factory = *__xmlParserInputBufferCreateFilenameValue();
  if (factory != nullptr) {
    *out = factory(uri, XML_CHAR_ENCODING_NONE);
    return *out == nullptr ? XML_IO_ENOENT : 0;
  }
  return qx::xmlParserInputBufferCreateUrl(uri, XML_CHAR_ENCODING_NONE, flags, out);
}

void raise_open_error(int code, const char* what) {
  int rc = qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER, code,
                             XML_ERR_FATAL, nullptr, 0, reinterpret_cast<const xmlChar*>(what),
                             nullptr, nullptr, 0, 0, "failed to open %s\n", what);
  // If raising the error fails, a memory error is reported instead.
  if (rc < 0) qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
}

// Memory input buffer over a copy of size bytes.
xmlParserInputBuffer* memory_input(const char* buffer, size_t size) {
  return qx::xmlNewInputBufferMemory(buffer, size, 0, XML_CHAR_ENCODING_NONE);
}

// A reader with input set up; frees input on failure.
xmlTextReader* reader_for(xmlParserInputBuffer* input, const char* url, const char* encoding,
                          int options) {
  // The input is always consumed: it is freed on failure, either directly or through the reader
  // once kOwnsInput is set.
  if (input == nullptr) return nullptr;
  xmlTextReader* r = xmlNewTextReader(input, url);
  if (r == nullptr) {
    xmlFreeParserInputBuffer(input);
    return nullptr;
  }
  r->allocs |= kOwnsInput;
  if (xmlTextReaderSetup(r, nullptr, url, encoding, options) < 0) {
    xmlFreeTextReader(r);
    return nullptr;
  }
  return r;
}

}  // namespace

// The reader does not own input here; the callers that pass their own buffers set kOwnsInput
// themselves.
QUARNIX_API xmlTextReaderPtr xmlNewTextReader(xmlParserInputBufferPtr input, const char* URI) {
  if (input == nullptr) return nullptr;
  xmlInitParser();
  xmlTextReader* r = alloc_reader();
  if (r == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    return nullptr;
  }
  r->input = input;
  r->scratch = qx::xmlBufCreate(50);
  bool ok = r->scratch != nullptr && wrap_handlers(r) && new_push_ctxt(r, URI);
  if (!ok) {
    if (r->ctxt != nullptr) {
      // The context holds the reader's handler table, which free_record frees, so the context is
      // detached from it first.
      r->ctxt->sax = nullptr;
      xmlFreeParserCtxt(r->ctxt);
    }
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    free_record(r);
    return nullptr;
  }
  return r;
}

QUARNIX_API xmlTextReaderPtr xmlNewTextReaderFilename(const char* URI) {
  if (URI == nullptr) return nullptr;
  xmlInitParser();
  xmlParserInputBuffer* input = nullptr;
  // Only decompression is requested here; no network flag is passed, unlike xmlReaderNewFile.
  int code = open_url(URI, XML_INPUT_UNZIP, &input);
  if (input == nullptr) {
    raise_open_error(code != 0 ? code : XML_IO_ENOENT, URI);
    return nullptr;
  }
  xmlTextReader* r = xmlNewTextReader(input, URI);
  if (r == nullptr) {
    xmlFreeParserInputBuffer(input);
    return nullptr;
  }
  r->allocs |= kOwnsInput;
  return r;
}

// Prepares the reader for a new input, or reapplies options to the current one when input is null.
// A null reader still frees input, so the buffer is always consumed.
QUARNIX_API int xmlTextReaderSetup(xmlTextReaderPtr r, xmlParserInputBufferPtr input,
                                   const char* URL, const char* encoding, int options) {
  if (r == nullptr) {
    xmlFreeParserInputBuffer(input);
    return -1;
  }
  r->walked = nullptr;
  r->entities.clear();
  // XML_PARSE_COMPACT is added to every option set the reader applies.
  options |= XML_PARSE_COMPACT;
  if (input != nullptr) {
    // A previous input is freed only when the reader owns it; the new one is always owned.
    if (r->input != nullptr && (r->allocs & kOwnsInput) != 0) xmlFreeParserInputBuffer(r->input);
    r->input = input;
    r->allocs |= kOwnsInput;
  }
  if (r->scratch == nullptr && (r->scratch = qx::xmlBufCreate(50)) == nullptr) {
    mem_error(r);
    return -1;
  }
  // Rewrapping after the reset restores the wrappers in the shared table before the context is
  // reset or created.
  if (!wrap_handlers(r)) {
    mem_error(r);
    return -1;
  }
  r->mode = XML_READER_MODE_INITIAL;
  r->state = kStateStart;
  r->node = nullptr;
  r->currentAttr = nullptr;
  r->depth = 0;
  free_xinclude(r);
  if (input != nullptr) {
    if (r->ctxt != nullptr) {
      read_first_bytes(r->input);
      free_document(r);
      xmlFreeNode(r->nsText);
      r->nsText = nullptr;
      xmlChar* path =
          URL != nullptr ? xmlCanonicPath(reinterpret_cast<const xmlChar*>(URL)) : nullptr;
      // The table is ours: keep it out of the reset.
      r->ctxt->sax = r->sax;
      // The reset hands over no bytes and pushOffset restarts at 0, so push_data pushes everything
      // buffered from the start.
      int rc = xmlCtxtResetPush(r->ctxt, nullptr, 0, reinterpret_cast<const char*>(path), nullptr);
      xmlFree(path);
      r->pushOffset = 0;
      if (rc != 0) {
        set_error(r);
        return -1;
      }
      mark_ctxt(r);
      share_dict(r);
      // A document handed out stays the caller's; the next one is ours.
      r->docPreserved = 0;
    } else if (!new_push_ctxt(r, URL)) {
      mem_error(r);
      return -1;
    }
  }
  // A reader with neither a context nor new input, such as one made by xmlReaderWalker, fails
  // here.
  if (r->ctxt == nullptr) return -1;
  xmlParserCtxt* ctxt = r->ctxt;
  r->xinclude = 0;
  // XInclude is handled by the reader through the interned "include" name, so the flag is taken
  // out before the options reach the parser.
  if ((options & XML_PARSE_XINCLUDE) != 0) {
    r->xinclude = 1;
    r->includeName = intern(r, reinterpret_cast<const xmlChar*>("include"));
    if (r->includeName == nullptr) return -1;
    options &= ~XML_PARSE_XINCLUDE;
  }
  r->xincludeDepth = 0;
  free_patterns(r);
  r->preserveCount = 0;
  r->validate = (options & XML_PARSE_VALIDATE) != 0 ? kValidateDtd : kValidateNone;
  r->options = options;
  xmlCtxtUseOptions(ctxt, options);
  if (encoding != nullptr) xmlSwitchEncodingName(ctxt, encoding);
  // The URL becomes the input's file name only when none is set yet.
  if (URL != nullptr && ctxt->input != nullptr && ctxt->input->filename == nullptr) {
    ctxt->input->filename =
        reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(URL)));
    if (ctxt->input->filename == nullptr) {
      mem_error(r);
      return -1;
    }
  }
  return 0;
}

// Stops parsing, drops the current position, frees the document unless it was preserved, and frees
// the input when owned. The CLOSED mode keeps xmlFreeTextReader from closing a second time.
QUARNIX_API int xmlTextReaderClose(xmlTextReaderPtr r) {
  if (r == nullptr) return -1;
  r->node = nullptr;
  r->currentAttr = nullptr;
  r->mode = XML_READER_MODE_CLOSED;
  xmlFreeNode(r->nsText);
  r->nsText = nullptr;
  free_xinclude(r);
  if (r->ctxt != nullptr) {
    // Drop the validation frames of elements never closed, silently.
    xmlValidCtxt* v = &r->ctxt->validCtxt;
    for (int i = 0; i < v->vstateDepth; ++i) {
      xmlRegFreeExecCtxt(v->vstateStack[i].exec);
      v->vstateStack[i].exec = nullptr;
    }
    v->vstateDepth = 0;
    v->vstate = nullptr;
    // The parser is stopped before the document it was building is freed.
    xmlStopParser(r->ctxt);
    free_document(r);
  }
  if (r->input != nullptr && (r->allocs & kOwnsInput) != 0) {
    xmlFreeParserInputBuffer(r->input);
    r->allocs &= ~kOwnsInput;
  }
  r->input = nullptr;
  return 0;
}

QUARNIX_API void xmlFreeTextReader(xmlTextReaderPtr r) {
  if (r == nullptr) return;
  free_xinclude(r);
  free_patterns(r);
  if (r->mode != XML_READER_MODE_CLOSED) xmlTextReaderClose(r);
  if (r->ctxt != nullptr) {
    // The context frees the table it holds: that is ours.
    if (r->ctxt->sax == r->sax) r->sax = nullptr;
    // A context the reader did not create is left to its owner.
    if ((r->allocs & kOwnsCtxt) != 0) xmlFreeParserCtxt(r->ctxt);
  }
  free_record(r);
}

// Works only while a node is current. Parsing stops and the document is freed either way, but the
// input buffer is returned only when the reader owned it, and ownership then passes to the caller.
QUARNIX_API xmlParserInputBufferPtr xmlTextReaderGetRemainder(xmlTextReaderPtr r) {
  if (r == nullptr || r->node == nullptr || r->ctxt == nullptr) return nullptr;
  r->node = nullptr;
  r->currentAttr = nullptr;
  r->mode = XML_READER_MODE_EOF;
  xmlStopParser(r->ctxt);
  free_document(r);
  if ((r->allocs & kOwnsInput) == 0) return nullptr;
  xmlParserInputBuffer* in = r->input;
  r->input = nullptr;
  r->allocs &= ~kOwnsInput;
  return in;
}

// ---- The For and New constructors ----

QUARNIX_API xmlTextReaderPtr xmlReaderForDoc(const xmlChar* cur, const char* URL,
                                             const char* encoding, int options) {
  if (cur == nullptr) return nullptr;
  // The length is taken up to the first zero byte and narrowed to int for xmlReaderForMemory.
  return xmlReaderForMemory(reinterpret_cast<const char*>(cur),
                            static_cast<int>(strlen(reinterpret_cast<const char*>(cur))), URL,
                            encoding, options);
}

QUARNIX_API xmlTextReaderPtr xmlReaderForMemory(const char* buffer, int size, const char* URL,
                                                const char* encoding, int options) {
  // Negative sizes are rejected before any buffer is made.
  if (buffer == nullptr || size < 0) return nullptr;
  xmlInitParser();
  xmlParserInputBuffer* in = memory_input(buffer, static_cast<size_t>(size));
  if (in == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    return nullptr;
  }
  return reader_for(in, URL, encoding, options);
}

QUARNIX_API xmlTextReaderPtr xmlReaderForFile(const char* filename, const char* encoding,
                                              int options) {
  xmlTextReader* r = xmlNewTextReaderFilename(filename);
  if (r == nullptr) return nullptr;
  // With no new input, setup keeps the buffer xmlNewTextReaderFilename opened and applies only
  // encoding and options.
  if (xmlTextReaderSetup(r, nullptr, nullptr, encoding, options) < 0) {
    xmlFreeTextReader(r);
    return nullptr;
  }
  return r;
}

QUARNIX_API xmlTextReaderPtr xmlReaderForFd(int fd, const char* URL, const char* encoding,
                                            int options) {
  xmlInitParser();
  // A negative descriptor is reported as an argument error and no reader is made.
  if (fd < 0) {
    qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER,
                      XML_ERR_ARGUMENT, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr, nullptr, 0, 0,
                      "invalid argument\n");
    return nullptr;
  }
  xmlParserInputBuffer* in = nullptr;
  int code = qx::xmlNewInputBufferFd(fd, XML_INPUT_UNZIP, &in);
  if (in == nullptr) {
    raise_open_error(code != 0 ? code : XML_ERR_NO_MEMORY, "fd");
    return nullptr;
  }
  return reader_for(in, URL, encoding, options);
}

QUARNIX_API xmlTextReaderPtr xmlReaderForIO(xmlInputReadCallback ioread,
                                            xmlInputCloseCallback ioclose, void* ioctx,
                                            const char* URL, const char* encoding, int options) {
  if (ioread == nullptr) return nullptr;
  xmlInitParser();
  xmlParserInputBuffer* in =
      xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
  if (in == nullptr) {
    // Once ioread is known, a failing buffer creation still calls ioclose, so the caller's context
    // is released.
    if (ioclose != nullptr) ioclose(ioctx);
    return nullptr;
  }
  return reader_for(in, URL, encoding, options);
}

// A walker reader has no parser context and no input; it gets its own dictionary because there is
// no context to share one with.
QUARNIX_API xmlTextReaderPtr xmlReaderWalker(xmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  xmlInitParser();
  xmlTextReader* r = alloc_reader();
  if (r == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    return nullptr;
  }
  r->walked = doc;
  r->scratch = qx::xmlBufCreate(50);
  r->dict = xmlDictCreate();
  if (r->scratch == nullptr || r->dict == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    free_record(r);
    return nullptr;
  }
  return r;
}

QUARNIX_API int xmlReaderNewWalker(xmlTextReaderPtr r, xmlDocPtr doc) {
  if (r == nullptr || doc == nullptr) return -1;
  // Closing first frees the previous document and owned input before the walked document replaces
  // them.
  if (r->mode != XML_READER_MODE_CLOSED) xmlTextReaderClose(r);
  r->entities.clear();
  r->walked = doc;
  r->mode = XML_READER_MODE_INITIAL;
  r->state = kStateStart;
  r->node = nullptr;
  r->currentAttr = nullptr;
  r->depth = 0;
  r->xincludeDepth = 0;
  r->preserveCount = 0;
  r->docPreserved = 0;
  return 0;
}

QUARNIX_API int xmlReaderNewDoc(xmlTextReaderPtr r, const xmlChar* cur, const char* URL,
                                const char* encoding, int options) {
  if (cur == nullptr) return -1;
  return xmlReaderNewMemory(r, reinterpret_cast<const char*>(cur),
                            static_cast<int>(strlen(reinterpret_cast<const char*>(cur))), URL,
                            encoding, options);
}

QUARNIX_API int xmlReaderNewMemory(xmlTextReaderPtr r, const char* buffer, int size,
                                   const char* URL, const char* encoding, int options) {
  // Any of these invalid arguments returns -1 without touching the reader.
  if (r == nullptr || buffer == nullptr || size < 0) return -1;
  xmlParserInputBuffer* in = memory_input(buffer, static_cast<size_t>(size));
  if (in == nullptr) {
    mem_error(r);
    return -1;
  }
  return xmlTextReaderSetup(r, in, URL, encoding, options);
}

QUARNIX_API int xmlReaderNewFile(xmlTextReaderPtr r, const char* filename, const char* encoding,
                                 int options) {
  if (r == nullptr || filename == nullptr) return -1;
  int flags = XML_INPUT_UNZIP;
  // Network access is added only when XML_PARSE_NO_NETWORK is absent.
  if ((options & XML_PARSE_NO_NETWORK) == 0) flags |= XML_INPUT_NETWORK;
  xmlParserInputBuffer* in = nullptr;
  int code = open_url(filename, flags, &in);
  if (in == nullptr) {
    raise_open_error(code != 0 ? code : XML_IO_ENOENT, filename);
    return -1;
  }
  return xmlTextReaderSetup(r, in, filename, encoding, options);
}

QUARNIX_API int xmlReaderNewFd(xmlTextReaderPtr r, int fd, const char* URL, const char* encoding,
                               int options) {
  // Nothing is opened for a null reader or a negative descriptor.
  if (r == nullptr || fd < 0) return -1;
  xmlParserInputBuffer* in = nullptr;
  int code = qx::xmlNewInputBufferFd(fd, XML_INPUT_UNZIP, &in);
  if (in == nullptr) {
    raise_open_error(code != 0 ? code : XML_ERR_NO_MEMORY, "fd");
    return -1;
  }
  return xmlTextReaderSetup(r, in, URL, encoding, options);
}

QUARNIX_API int xmlReaderNewIO(xmlTextReaderPtr r, xmlInputReadCallback ioread,
                               xmlInputCloseCallback ioclose, void* ioctx, const char* URL,
                               const char* encoding, int options) {
  if (ioread == nullptr) return -1;
  // With a null reader the caller's context is closed through ioclose before returning.
  if (r == nullptr) {
    if (ioclose != nullptr) ioclose(ioctx);
    return -1;
  }
  xmlParserInputBuffer* in =
      xmlParserInputBufferCreateIO(ioread, ioclose, ioctx, XML_CHAR_ENCODING_NONE);
  if (in == nullptr) {
    if (ioclose != nullptr) ioclose(ioctx);
    return -1;
  }
  // From here on the buffer owns ioctx, and setup takes the buffer in every case.
  return xmlTextReaderSetup(r, in, URL, encoding, options);
}
