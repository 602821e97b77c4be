// The HTML parser's entry points: contexts and their options, documents,
// the one-call readers, the legacy SAX functions and the push interface.
#include "html/html_internal.h"
#include "html/tokenizer.h"
#include "parser/parser_internal.h"
#include "parser/read_entry.h"
#include "quarnix/dict.h"
#include "quarnix/globals.h"
#include "quarnix/sax2.h"
#include "quarnix/tree.h"
#include "runtime/error.h"
#include "text/buf.h"

namespace qx::html {
namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Bits that set_options stores in ctxt->options and leaves out of its returned mask.
// HTML_PARSE_RECOVER is accepted here, but recovery is forced on in any case.
constexpr int kHandledOptions = HTML_PARSE_RECOVER | HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR |
                                HTML_PARSE_NOWARNING | HTML_PARSE_PEDANTIC | HTML_PARSE_NOBLANKS |
                                HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT |
                                HTML_PARSE_HUGE | HTML_PARSE_IGNORE_ENC | HTML_PARSE_BIG_LINES |
                                HTML_PARSE_HTML5;
// Bits that htmlCtxtUseOptions keeps from the context's earlier options. Once set, they stay set
// even if a later call omits them.
constexpr int kKeptOptions = HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                             HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT | HTML_PARSE_HUGE |
                             HTML_PARSE_IGNORE_ENC | HTML_PARSE_BIG_LINES;
// Not stored, but cleared from the returned mask, so passing it is not reported as an unhandled
// option.
constexpr int kSubstEntities = 2;

// Returns the caller's bits that this parser neither handles nor ignores. For example, passing
// only kSubstEntities returns 0. With keep = 0 the stored options are replaced outright.
int set_options(xmlParserCtxt* ctxt, int options, int keep) {
  if (ctxt == nullptr) return -1;
  ctxt->keepBlanks = (options & HTML_PARSE_NOBLANKS) ? 0 : 1;
  ctxt->options = (options & kHandledOptions) | (ctxt->options & keep);
  // Set unconditionally, so a context configured here always recovers, whatever the options say.
  ctxt->recovery = 1;
  // The whitespace callback is replaced only on an existing handler. Without HTML_PARSE_NOBLANKS
  // the handler is left as it is.
  if ((options & HTML_PARSE_NOBLANKS) && ctxt->sax != nullptr)
    ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
  if (ctxt->dict != nullptr)
    xmlDictSetLimit(ctxt->dict, (ctxt->options & HTML_PARSE_HUGE) ? 0 : XML_MAX_DICTIONARY_LIMIT);
  ctxt->dictNames = 0;
  ctxt->lineNumbers = 1;
  return options & ~(kHandledOptions | kSubstEntities);
}

// Empties the context's input stack, freeing each stream as it is popped.
void free_inputs(xmlParserCtxt* ctxt) {
  xmlParserInput* old;
  while ((old = xmlCtxtPopInput(ctxt)) != nullptr) xmlFreeInputStream(old);
}

xmlParserCtxt* new_html_ctxt() { return htmlNewParserCtxt(); }

// The HTML parser for the shared read functions; file names add nothing.
constexpr ReadFlavour kHtml = {new_html_ctxt, htmlCtxtUseOptions, htmlCtxtReset,
                               htmlCtxtParseDocument, 0};

}  // namespace
}  // namespace qx::html

using namespace qx;
using namespace qx::html;

// ---- Contexts ----

QUARNIX_API htmlParserCtxtPtr htmlNewSAXParserCtxt(const htmlSAXHandler* sax, void* userData) {
  // The generic context is built first; the HTML fields are set over it below.
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, userData);
  if (ctxt == nullptr) return nullptr;
  // Without a caller handler, the HTML SAX2 defaults are installed and userData points back at the
  // context, as those callbacks expect.
  if (sax == nullptr) {
    xmlSAX2InitHtmlDefaultSAXHandler(ctxt->sax);
    ctxt->userData = ctxt;
    if (!ctxt->keepBlanks) ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
  }
  // Options start empty; the set_options wrappers fill them in later.
  ctxt->options = 0;
  ctxt->html = 1;
  ctxt->standalone = -1;
  ctxt->wellFormed = 1;
  ctxt->recovery = 1;
  ctxt->dictNames = 0;
  return ctxt;
}

QUARNIX_API htmlParserCtxtPtr htmlNewParserCtxt(void) {
  return htmlNewSAXParserCtxt(nullptr, nullptr);
}

QUARNIX_API void htmlFreeParserCtxt(htmlParserCtxtPtr ctxt) { xmlFreeParserCtxt(ctxt); }

// xmlCtxtReset runs first, and the HTML settings are applied over its result. depth and disableSAX
// are zeroed so a context that was halted (disableSAX >= 2 stops htmlParseChunk) can parse again.
QUARNIX_API void htmlCtxtReset(htmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  xmlCtxtReset(ctxt);
  ctxt->html = 1;
  ctxt->standalone = -1;
  ctxt->depth = 0;
  ctxt->disableSAX = 0;
  ctxt->wellFormed = 1;
}

QUARNIX_API int htmlCtxtSetOptions(htmlParserCtxtPtr ctxt, int options) {
  return set_options(ctxt, options, 0);
}

QUARNIX_API int htmlCtxtUseOptions(htmlParserCtxtPtr ctxt, int options) {
  return set_options(ctxt, options, kKeptOptions);
}

QUARNIX_API htmlParserCtxtPtr htmlCreateMemoryParserCtxt(const char* buffer, int size) {
  // An empty or negative size yields null before any context is allocated.
  if (buffer == nullptr || size <= 0) return nullptr;
  xmlParserCtxt* ctxt = htmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  // A null from push_or_free is passed straight through, with no further cleanup here.
  return push_or_free(ctxt,
                      xmlCtxtInputFromMemory(ctxt, nullptr, buffer, size_t(size), nullptr, 0));
}

QUARNIX_API htmlParserCtxtPtr htmlCreateFileParserCtxt(const char* filename, const char* encoding) {
  if (filename == nullptr) return nullptr;
  xmlParserCtxt* ctxt = htmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  return push_or_free(ctxt, xmlCtxtInputFromUrl(ctxt, filename, nullptr, encoding));
}

QUARNIX_API htmlParserCtxtPtr htmlCreatePushParserCtxt(htmlSAXHandlerPtr sax, void* userData,
                                                       const char* chunk, int size,
                                                       const char* filename,
                                                       xmlCharEncoding encoding) {
  xmlParserCtxt* ctxt = htmlNewSAXParserCtxt(sax, userData);
  if (ctxt == nullptr) return nullptr;
  // A null chunk counts as size 0, so size is ignored then and more data arrives through
  // htmlParseChunk.
  xmlParserInput* input = xmlNewProgressiveInput(filename, chunk, chunk != nullptr ? size : 0);
  // The context is freed here because no input has been pushed yet.
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    htmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  if (push_or_free(ctxt, input) == nullptr) return nullptr;
  const char* name = xmlGetCharEncodingName(encoding);
  // XML_CHAR_ENCODING_NONE, or an encoding without a known name, leaves the input's encoding as it
  // is.
  if (encoding != XML_CHAR_ENCODING_NONE && name != nullptr)
    xmlInputSwitchEncodingByName(ctxt, ctxt->input, name);
  return ctxt;
}

// ---- Documents ----

QUARNIX_API htmlDocPtr htmlNewDocNoDtD(const xmlChar* URI, const xmlChar* ExternalID) {
  // xmlNewDoc may set an XML version string; it is freed and cleared because the document becomes
  // an HTML document.
  xmlDoc* doc = xmlNewDoc(nullptr);
  if (doc == nullptr) return nullptr;
  if (doc->version != nullptr) {
    xmlFree(const_cast<xmlChar*>(doc->version));
    doc->version = nullptr;
  }
  doc->type = XML_HTML_DOCUMENT_NODE;
  doc->charset = XML_CHAR_ENCODING_UTF8;
  doc->docProperties = XML_DOC_HTML | XML_DOC_USERBUILT;
  doc->compression = 0;
  doc->standalone = 1;
  // A DOCTYPE is created only when an identifier is given. If creating it fails, the whole
  // document is freed and null returned.
  if (URI != nullptr || ExternalID != nullptr) {
    if (xmlCreateIntSubset(doc, X("html"), ExternalID, URI) == nullptr) {
      xmlFreeDoc(doc);
      return nullptr;
    }
  }
  return doc;
}

QUARNIX_API htmlDocPtr htmlNewDoc(const xmlChar* URI, const xmlChar* ExternalID) {
  // With no identifiers at all, the HTML 4.0 Transitional public and system identifiers are used,
  // so htmlNewDoc always gets a DOCTYPE.
  if (URI == nullptr && ExternalID == nullptr)
    return htmlNewDocNoDtD(X("http://www.w3.org/TR/REC-html40/loose.dtd"),
                           X("-//W3C//DTD HTML 4.0 Transitional//EN"));
  return htmlNewDocNoDtD(URI, ExternalID);
}

// ---- Parsing ----

QUARNIX_API int htmlParseDocument(htmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  xmlInitParser();
  // Values of html above 0 are kept; anything else becomes 1.
  ctxt->html = ctxt->html > 0 ? ctxt->html : 1;
  ctxt->inputState = XML_STATE_START;
  // The whole input is treated as present, as with a terminating htmlParseChunk. finish_document
  // then completes the tree. The result is 0 only while wellFormed is still set.
  run(ctxt, true);
  finish_document(ctxt);
  return ctxt->wellFormed ? 0 : -1;
}

// Takes ownership of input on every path: it is freed on the argument and push failures, and
// popped and freed with the stack after parsing.
QUARNIX_API htmlDocPtr htmlCtxtParseDocument(htmlParserCtxtPtr ctxt, xmlParserInputPtr input) {
  if (ctxt == nullptr || input == nullptr) {
    xmlCtxtRaiseErrorCode(ctxt, XML_ERR_ARGUMENT, nullptr);
    xmlFreeInputStream(input);
    return nullptr;
  }
  // Earlier inputs are dropped so the new stream is the only one on the stack.
  free_inputs(ctxt);
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    return nullptr;
  }
  ctxt->html = 1;
  htmlParseDocument(ctxt);
  // The document is fetched before the stack is emptied, so the context is left with no inputs.
  xmlDoc* doc = xmlCtxtGetDocument(ctxt);
  free_inputs(ctxt);
  return doc;
}

QUARNIX_API htmlDocPtr htmlReadDoc(const xmlChar* str, const char* url, const char* encoding,
                                   int options) {
  // The read helpers share their logic with other parsers; kHtml supplies the HTML context
  // factory, options, reset and parse steps.
  return read_doc(kHtml, str, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlReadFile(const char* filename, const char* encoding, int options) {
  return read_file(kHtml, filename, encoding, options);
}

QUARNIX_API htmlDocPtr htmlReadMemory(const char* buffer, int size, const char* url,
                                      const char* encoding, int options) {
  return read_memory(kHtml, buffer, size, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlReadFd(int fd, const char* url, const char* encoding, int options) {
  return read_fd(kHtml, fd, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                  void* ioctx, const char* url, const char* encoding, int options) {
  return read_io(kHtml, ioread, ioclose, ioctx, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlCtxtReadDoc(htmlParserCtxtPtr ctxt, const xmlChar* str, const char* url,
                                       const char* encoding, int options) {
  return ctxt_read_doc(kHtml, ctxt, str, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlCtxtReadFile(htmlParserCtxtPtr ctxt, const char* filename,
                                        const char* encoding, int options) {
  return ctxt_read_file(kHtml, ctxt, filename, encoding, options);
}

QUARNIX_API htmlDocPtr htmlCtxtReadMemory(htmlParserCtxtPtr ctxt, const char* buffer, int size,
                                          const char* url, const char* encoding, int options) {
  return ctxt_read_memory(kHtml, ctxt, buffer, size, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlCtxtReadFd(htmlParserCtxtPtr ctxt, int fd, const char* url,
                                      const char* encoding, int options) {
  return ctxt_read_fd(kHtml, ctxt, fd, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlCtxtReadIO(htmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                      xmlInputCloseCallback ioclose, void* ioctx, const char* url,
                                      const char* encoding, int options) {
  return ctxt_read_io(kHtml, ctxt, ioread, ioclose, ioctx, url, encoding, options);
}

QUARNIX_API htmlDocPtr htmlSAXParseDoc(const xmlChar* cur, const char* encoding,
                                       htmlSAXHandlerPtr sax, void* userData) {
  // A null string yields null before a context is created.
  if (cur == nullptr) return nullptr;
  xmlParserCtxt* ctxt = htmlNewSAXParserCtxt(sax, userData);
  if (ctxt == nullptr) return nullptr;
  xmlParserInput* input = xmlCtxtInputFromString(ctxt, nullptr, reinterpret_cast<const char*>(cur),
                                                 encoding, XML_INPUT_BUF_STATIC);
  if (push_or_free(ctxt, input) == nullptr) return nullptr;
  htmlParseDocument(ctxt);
  // The document is handed to the caller, and the context's pointer is cleared before the context
  // is freed.
  xmlDoc* doc = ctxt->document;
  ctxt->document = nullptr;
  htmlFreeParserCtxt(ctxt);
  return doc;
}

QUARNIX_API htmlDocPtr htmlParseDoc(const xmlChar* cur, const char* encoding) {
  return htmlSAXParseDoc(cur, encoding, nullptr, nullptr);
}

QUARNIX_API htmlDocPtr htmlSAXParseFile(const char* filename, const char* encoding,
                                        htmlSAXHandlerPtr sax, void* userData) {
  xmlInitParser();
  xmlParserCtxt* ctxt = htmlCreateFileParserCtxt(filename, encoding);
  if (ctxt == nullptr) return nullptr;
  // own remembers the context's handler so it can be restored after parsing. The context is then
  // freed with its own handler, and the caller's handler is left untouched.
  xmlSAXHandler* own = nullptr;
  if (sax != nullptr) {
    own = ctxt->sax;
    ctxt->sax = sax;
    // A null userData makes the callbacks receive the context, as with the default handler.
    ctxt->userData = userData != nullptr ? userData : ctxt;
  }
  htmlParseDocument(ctxt);
  if (own != nullptr) {
    ctxt->sax = own;
    ctxt->userData = ctxt;
  }
  xmlDoc* doc = ctxt->document;
  ctxt->document = nullptr;
  htmlFreeParserCtxt(ctxt);
  return doc;
}

QUARNIX_API htmlDocPtr htmlParseFile(const char* filename, const char* encoding) {
  return htmlSAXParseFile(filename, encoding, nullptr, nullptr);
}

QUARNIX_API int htmlParseChunk(htmlParserCtxtPtr ctxt, const char* chunk, int size, int terminate) {
  // Only contexts with a buffered input, such as those from htmlCreatePushParserCtxt, accept
  // chunks. A null chunk is allowed only with size 0.
  if (ctxt == nullptr || ctxt->input == nullptr || ctxt->input->inputBuffer == nullptr ||
      size < 0 || (chunk == nullptr && size > 0)) {
    xmlCtxtRaiseErrorCode(ctxt, XML_ERR_ARGUMENT, nullptr);
    return XML_ERR_ARGUMENT;
  }
  // A halted parser takes no more data and reports its last error code.
  if (ctxt->disableSAX >= 2) return ctxt->errNo;
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  // Consumed text is discarded before more is appended.
  if (in->cur - in->base > 4096) xmlParserInputShrink(in);
  if (size > 0) {
    // cur is saved as an offset, because appending can move the buffer memory. xmlBufUpdateInput
    // then rebases the input onto it.
    size_t pos = size_t(in->cur - in->base);
    int res = xmlParserInputBufferPush(buf, size, chunk);
    xmlBufUpdateInput(buf->buffer, in, pos);
    if (res < 0) {
      // A failed push without its own error code is reported as out of memory.
      int code = buf->error != 0 ? buf->error : XML_ERR_NO_MEMORY;
      xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_HTML, code, XML_ERR_FATAL, nullptr, nullptr,
                        nullptr, 0, "%s", "xmlParserInputBufferPush failed");
      xmlHaltParser(ctxt);
      return ctxt->errNo;
    }
  }
  // With terminate = 0, run may leave an incomplete construct waiting for the next chunk.
  run(ctxt, terminate != 0);
  // The EOF check keeps finish_document from running twice when the run has already reached the
  // end.
  if (terminate && ctxt->inputState != XML_STATE_EOF) finish_document(ctxt);
  return ctxt->errNo;
}

QUARNIX_API void htmlParseElement(htmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  parse_element(ctxt);
}

QUARNIX_API const htmlEntityDesc* htmlParseEntityRef(htmlParserCtxtPtr, const xmlChar** str) {
  if (str != nullptr) *str = nullptr;
  return nullptr;
}

QUARNIX_API int htmlParseCharRef(htmlParserCtxtPtr) { return 0; }
