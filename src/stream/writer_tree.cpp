// The text writer's parser-backed writers: to a parser context, to a new
// document, and into an existing document or subtree. The text is
// collected while it is written and parsed when the writer's output is
// closed; the nodes the parse builds are then copied into the target
// document (or under the target node), so they use the target's strings.
#include <cstring>
#include <new>

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "stream/writer.h"

namespace {

using namespace qx::writer;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

enum class Target { kCtxt, kDoc, kNode };

// The writer reports a failed parse itself.
constexpr int kQuiet = XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS;

// The sink of a parser-backed writer: the text so far and where it goes.
struct Sink {
  Target target;
  xmlParserCtxt* ctxt;  // kCtxt: the caller's context
  xmlDoc* doc;          // kDoc, kNode: the document built into
  xmlNode* node;        // kNode: the parent of the new nodes (null: the document)
  qx::Vec<char> text;   // everything written, not yet parsed
};

Sink* new_sink(Target target) {
  void* mem = xmlMalloc(sizeof(Sink));
  if (mem == nullptr) return nullptr;
  return new (mem) Sink{target, nullptr, nullptr, nullptr, {}};
}

void free_sink(Sink* sink) {
  sink->~Sink();
  xmlFree(sink);
}

int sink_write(void* context, const char* buffer, int len) {
  auto* sink = static_cast<Sink*>(context);
  if (len <= 0) return 0;
  if (!sink->text.append(buffer, size_t(len))) return -XML_ERR_NO_MEMORY;
  return len;
}

// Appends node as the last child of doc.
void append_to_doc(xmlDoc* doc, xmlNode* node) {
  node->parent = reinterpret_cast<xmlNode*>(doc);
  node->nextSibling = nullptr;
  node->prevSibling = doc->lastChild;
  if (doc->lastChild != nullptr)
    doc->lastChild->nextSibling = node;
  else
    doc->firstChild = node;
  doc->lastChild = node;
}

// Copies the parsed document's properties and nodes into target: the
// version, encoding and standalone value, the internal subset, and every
// top-level node in order. 0, or XML_ERR_NO_MEMORY.
int graft_document(xmlDoc* parsed, xmlDoc* target) {
  if (target->encoding == nullptr && parsed->encoding != nullptr) {
    target->encoding = xmlStrdup(parsed->encoding);
    if (target->encoding == nullptr) return XML_ERR_NO_MEMORY;
    target->standalone = parsed->standalone;
  }
  xmlDtd* dtd = nullptr;
  if (parsed->intSubset != nullptr && target->intSubset == nullptr) {
    dtd = xmlCopyDtd(parsed->intSubset);
    if (dtd == nullptr) return XML_ERR_NO_MEMORY;
    xmlSetTreeDoc(reinterpret_cast<xmlNode*>(dtd), target);
    dtd->parent = target;
    target->intSubset = dtd;
  }
  for (xmlNode* cur = parsed->firstChild; cur != nullptr; cur = cur->nextSibling) {
    if (cur->type == XML_DTD_NODE) {
      // The copied subset takes the place of the parsed one.
      if (dtd != nullptr) append_to_doc(target, reinterpret_cast<xmlNode*>(dtd));
      dtd = nullptr;
      continue;
    }
    xmlNode* copy = xmlDocCopyNode(cur, target, 1);
    if (copy == nullptr) return XML_ERR_NO_MEMORY;
    append_to_doc(target, copy);
  }
  if (dtd != nullptr) append_to_doc(target, reinterpret_cast<xmlNode*>(dtd));
  return 0;
}

// Skips an XML declaration at the start of text (content parsing would
// refuse it); returns the offset of what follows.
size_t skip_xml_decl(const char* text, size_t len) {
  if (len < 6 || memcmp(text, "<?xml", 5) != 0 ||
      (text[5] != ' ' && text[5] != '\t' && text[5] != '\n' && text[5] != '\r'))
    return 0;
  const char* end = static_cast<const char*>(memmem(text, len, "?>", 2));
  if (end == nullptr) return 0;
  return size_t(end + 2 - text);
}

void report_parse(int code) {
  int res =
      qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_WRITER,
                        XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL, nullptr, 0, nullptr, nullptr,
                        nullptr, code, 0, "xmlTextWriterCloseDocCallback : XML error %d !\n", code);
  if (res < 0) qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_WRITER, nullptr);
}

// Parses the collected text into the target. 0, or the parse's error code.
int parse_into_target(Sink* sink) {
  const char* text = sink->text.data() != nullptr ? sink->text.data() : "";
  int len = int(sink->text.size());
  if (sink->target == Target::kCtxt) {
    xmlParserCtxt* ctxt = sink->ctxt;
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, text, len, nullptr, nullptr, xmlCtxtGetOptions(ctxt));
    int code = ctxt->wellFormed != 0 ? 0 : ctxt->lastError.code != 0 ? ctxt->lastError.code : 1;
    if (doc != nullptr) ctxt->document = doc;
    return code;
  }
  if (sink->target == Target::kNode && sink->node != nullptr) {
    size_t skip = skip_xml_decl(text, size_t(len));
    xmlNode* list = nullptr;
    int code = xmlParseInNodeContext(sink->node, text + skip, len - int(skip), kQuiet, &list);
    if (code != 0) {
      xmlFreeNodeList(list);
      return code;
    }
    if (list != nullptr && xmlAddChildList(sink->node, list) == nullptr) {
      xmlFreeNodeList(list);
      return XML_ERR_NO_MEMORY;
    }
    return 0;
  }
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return XML_ERR_NO_MEMORY;
  xmlDoc* parsed = xmlCtxtReadMemory(ctxt, text, len, nullptr, nullptr, kQuiet);
  int code = 0;
  if (parsed == nullptr)
    code = ctxt->lastError.code != 0 ? ctxt->lastError.code : XML_ERR_NO_MEMORY;
  xmlFreeParserCtxt(ctxt);
  if (parsed == nullptr) return code;
  code = graft_document(parsed, sink->doc);
  xmlFreeDoc(parsed);
  return code;
}

int sink_close(void* context) {
  auto* sink = static_cast<Sink*>(context);
  int code = parse_into_target(sink);
  free_sink(sink);
  if (code == XML_ERR_NO_MEMORY) {
    report(XML_ERR_NO_MEMORY, nullptr);
  } else if (code != 0) {
    report_parse(code);
  }
  return code;
}

// A writer over a new sink. On failure the sink is released.
xmlTextWriter* new_sink_writer(Sink* sink) {
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(sink_write, nullptr, sink, nullptr);
  if (out == nullptr) {
    free_sink(sink);
    return nullptr;
  }
  xmlTextWriter* w = xmlNewTextWriter(out);
  if (w == nullptr) {
    xmlOutputBufferClose(out);
    free_sink(sink);
    return nullptr;
  }
  // Set only now, so that closing a half-made writer parses nothing.
  out->closeCallback = sink_close;
  return w;
}

}  // namespace

extern "C" {

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterPushParser(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) {
    report(XML_ERR_INTERNAL_ERROR, "xmlNewTextWriterPushParser : invalid context!\n");
    return nullptr;
  }
  Sink* sink = new_sink(Target::kCtxt);
  if (sink == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterPushParser : out of memory!\n");
    return nullptr;
  }
  sink->ctxt = ctxt;
  xmlTextWriter* w = new_sink_writer(sink);
  if (w == nullptr) report(XML_ERR_NO_MEMORY, "xmlNewTextWriterPushParser : out of memory!\n");
  return w;
}

QUARNIX_API xmlTextWriterPtr xmlNewTextWriterDoc(xmlDocPtr* doc, int compression) {
  xmlDoc* built = xmlNewDoc(X("1.0"));
  if (built == nullptr) {
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlNewDoc!\n");
    return nullptr;
  }
  xmlSetDocCompressMode(built, compression);
  Sink* sink = new_sink(Target::kDoc);
  if (sink == nullptr) {
    xmlFreeDoc(built);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlNewTextWriterPushParser!\n");
    return nullptr;
  }
  sink->doc = built;
  xmlTextWriter* w = new_sink_writer(sink);
  if (w == nullptr) {
    xmlFreeDoc(built);
    report(XML_ERR_NO_MEMORY, "xmlNewTextWriterDoc : error at xmlNewTextWriterPushParser!\n");
    return nullptr;
  }
  w->builtDoc = built;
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
  Sink* sink = new_sink(Target::kNode);
  if (sink == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  sink->doc = doc;
  sink->node = node;
  xmlTextWriter* w = new_sink_writer(sink);
  if (w == nullptr) {
    report(XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  xmlSetDocCompressMode(doc, compression);
  w->callerOwnsDoc = 1;
  return w;
}

}  // extern "C"
