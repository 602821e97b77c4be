// Fuzz target for XPath: the first byte picks the mode. Even: the rest is
// an expression, compiled and evaluated against a small fixed document.
// Odd: the rest is a document and an expression separated by a 0 byte.
// Bit 1 turns the object cache on. Work is bounded by an operation limit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

// Declares id as an ID attribute and mixes a default namespace, the p prefix, xml:lang, comments,
// a PI, CDATA and text, so expressions meet every node kind and id() finds a and b.
constexpr char kDoc[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>\n"
    "<!-- c --><r xmlns='urn:d' xmlns:p='urn:p' xml:lang='en'>"
    "<e id='a' p:k='1'>text<b>2</b><?pi x?></e><e id='b'>3.5<![CDATA[<>]]></e>"
    "<p:e xmlns=''>x<!--y--></p:e></r>";

// Evaluates expr three ways on one context: compiled evaluation cast to a string, compiled
// evaluation to a boolean, and direct uncompiled evaluation.
void run(xmlDoc* doc, const xmlChar* expr, bool cache) {
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  if (ctxt == nullptr) return;
  xmlXPathSetErrorHandler(
      ctxt, [](void*, const xmlError*) {}, nullptr);
  // Binds the prefixes p and d and the variable $v = 2, so expressions can refer to them.
  xmlXPathRegisterNs(ctxt, reinterpret_cast<const xmlChar*>("p"),
                     reinterpret_cast<const xmlChar*>("urn:p"));
  xmlXPathRegisterNs(ctxt, reinterpret_cast<const xmlChar*>("d"),
                     reinterpret_cast<const xmlChar*>("urn:d"));
  xmlXPathRegisterVariable(ctxt, reinterpret_cast<const xmlChar*>("v"), xmlXPathNewFloat(2));
  if (cache) xmlXPathContextSetCache(ctxt, 1, -1, 0);
  ctxt->opLimit = 200000;
  ctxt->node = reinterpret_cast<xmlNode*>(doc);
  xmlXPathCompExpr* comp = xmlXPathCtxtCompile(ctxt, expr);
  if (comp != nullptr) {
    xmlXPathObject* v = xmlXPathCompiledEval(comp, ctxt);
    if (v != nullptr) {
      xmlFree(xmlXPathCastToString(v));
      xmlXPathFreeObject(v);
    }
    xmlXPathCompiledEvalToBoolean(comp, ctxt);
    xmlXPathFreeCompExpr(comp);
  }
  // Resets the counter so the uncompiled evaluation gets the full operation budget instead of what
  // the two compiled runs left.
  ctxt->opCount = 0;
  xmlXPathFreeObject(xmlXPathEval(expr, ctxt));
  xmlXPathFreeContext(ctxt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  xmlInitParser();
  xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  uint8_t mode = data[0];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  size_t len = size - 1;
  xmlDoc* doc;
  const char* expr_start;
  size_t expr_len;
  if ((mode & 1) == 0) {
    // sizeof - 1 leaves the array's terminator out of the parsed text.
    doc = xmlReadMemory(kDoc, sizeof(kDoc) - 1, "fixed.xml", nullptr, 0);
    expr_start = rest;
    expr_len = len;
  } else {
    // The text is split at the first 0 byte. For example, "<a/>\0//a" gives doc_len 4 and the
    // expression "//a"; with no 0 byte everything is the document and the expression is empty.
    const void* nul = memchr(rest, 0, len);
    size_t doc_len =
        nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : len;
    doc =
        xmlReadMemory(rest, static_cast<int>(doc_len), "input.xml", nullptr, XML_PARSE_NO_NETWORK);
    expr_start = rest + doc_len + (nul != nullptr ? 1 : 0);
    expr_len = len - doc_len - (nul != nullptr ? 1 : 0);
  }
  // The input is not 0-terminated, so it is copied and terminated here; a 0 byte inside the
  // expression cuts it short.
  auto* expr = static_cast<xmlChar*>(xmlMalloc(expr_len + 1));
  if (expr != nullptr) {
    if (expr_len > 0) memcpy(expr, expr_start, expr_len);
    expr[expr_len] = 0;
    run(doc, expr, (mode & 2) != 0);
    xmlFree(expr);
  }
  xmlFreeDoc(doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return 0;
}
