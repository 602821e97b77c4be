// The text writer's parser-backed writers: text written to a push parser
// context as it is produced, and the document and tree writers built on
// it, whose parser builds a new document or a subtree of an existing one.
#include <cstring>

#include "parser/sax2.h"
#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/sax2.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/error.h"
#include "stream/writer.h"

namespace {

using namespace qx::writer;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Reports a parse failure met while feeding or finishing the parser.
void report_parse(xmlTextWriter* w, bool closing, int code) {
  w->outputReported = true;  // the output failure that follows is this one
  if (code == XML_ERR_NO_MEMORY) {
    report(code, nullptr);
    return;
  }
  int res;
  if (closing)
    res = qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_WRITER,
                            XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                            nullptr, code, 0, "xmlTextWriterCloseDocCallback : XML error %d !\n",
                            code);
  else
    res = qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_WRITER,
                            XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                            nullptr, code, 0, "xmlTextWriterWriteDocCallback : XML error %d !\n",
                            code);
  if (res < 0) qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_WRITER, nullptr);
}

// Output callbacks: the context is the writer, whose parser gets the text.
int write_doc(void* context, const char* buffer, int len) {
  auto* w = static_cast<xmlTextWriter*>(context);
  if (w == nullptr) return len;  // a writer that could not be made
  int rc = xmlParseChunk(w->pushCtxt, buffer, len, 0);
  if (rc != 0) {
    report_parse(w, false, rc);
    return -1;
  }
  return len;
}

int close_doc(void* context) {
  auto* w = static_cast<xmlTextWriter*>(context);
  int rc = xmlParseChunk(w->pushCtxt, nullptr, 0, 1);
  if (rc != 0) {
    report_parse(w, true, rc);
    return XML_ERR_INTERNAL_ERROR;
  }
  return 0;
}

// The start-document event of the document and tree writers: the
// document is usually made already; the declaration's encoding and
// standalone value and the input's name are copied into it.
void start_document(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  if (ctxt == nullptr) return;
  if (ctxt->document == nullptr) {
    if (ctxt->html != 0) {
      xmlSAX2StartDocument(ctx);
    } else {
      ctxt->document = xmlNewDoc(ctxt->version);
      if (ctxt->document == nullptr) {
        xmlCtxtErrMemory(ctxt);
        return;
      }
    }
  }
  xmlDoc* doc = ctxt->document;
  if (doc == nullptr) return;
  if (doc->encoding == nullptr && ctxt->declaredEncoding != nullptr) {
    doc->encoding = xmlStrdup(ctxt->declaredEncoding);
    if (doc->encoding == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    doc->standalone = ctxt->standalone;
  }
  if (doc->URL == nullptr && ctxt->input != nullptr && ctxt->input->filename != nullptr) {
    const xmlChar* name = X(ctxt->input->filename);
    doc->URL = xmlCanonicPath(name);
    if (doc->URL == nullptr) doc->URL = xmlStrdup(name);
    if (doc->URL == nullptr) xmlCtxtErrMemory(ctxt);
  }
}

// A push parser context with the tree-building handlers and the start
// event above, building into doc; names are copied, not interned, since
// doc does not share the context's dictionary.
xmlParserCtxt* new_tree_ctxt(xmlDoc* doc) {
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  xmlSAX2InitDefaultSAXHandler(&sax, 1);
  sax.startDocument = start_document;
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (ctxt == nullptr) return nullptr;
  ctxt->dictNames = 0;
  ctxt->document = doc;
  return ctxt;
}

}  // namespace

extern "C" {

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterPushParser(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterPushParser : invalid context!\n");
    return nullptr;
  }
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(write_doc, nullptr, nullptr, nullptr);
  if (out == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriter(out);
  if (w == nullptr) {
    xmlOutputBufferClose(out);  // nothing was written: the parser is left alone
    return nullptr;
  }
  w->pushCtxt = ctxt;
  out->context = w;
  out->closeCallback = close_doc;
  return w;
}

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterDoc(xmlDocPtr* doc, int compression) {
  xmlDoc* built = xmlNewDoc(X("1.0"));
  if (built == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlNewDoc!\n");
    return nullptr;
  }
  xmlSetDocCompressMode(built, compression);
  xmlParserCtxt* ctxt = new_tree_ctxt(built);
  if (ctxt == nullptr) {
    xmlFreeDoc(built);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlCreatePushParserCtxt!\n");
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriterPushParser(ctxt);
  if (w == nullptr) {
    ctxt->document = nullptr;
    xmlFreeDoc(built);
    xmlFreeParserCtxt(ctxt);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlNewTextWriterPushParser!\n");
    return nullptr;
  }
  w->parserCtxt = ctxt;
  if (doc != nullptr) {
    *doc = built;
    w->callerOwnsDoc = 1;
  }
  return w;
}

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterTree(xmlDocPtr doc, xmlNodePtr node, int compression) {
  if (doc == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterTree : invalid document tree!\n");
    return nullptr;
  }
  xmlParserCtxt* ctxt = new_tree_ctxt(doc);
  if (ctxt == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  // The parser links what it builds under node.
  if (node != nullptr && qx::node_push(ctxt, node) < 0) {
    ctxt->document = nullptr;
    xmlFreeParserCtxt(ctxt);
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriterPushParser(ctxt);
  if (w == nullptr) {
    ctxt->document = nullptr;
    xmlFreeParserCtxt(ctxt);
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  w->parserCtxt = ctxt;
  w->callerOwnsDoc = 1;
  xmlSetDocCompressMode(doc, compression);
  return w;
}

}  // extern "C"
