// The text reader's preservation patterns and XInclude processing.
#include "stream/reader_hooks.h"

#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "quarnix/xinclude.h"
#include "runtime/error.h"

namespace qx::reader {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Passes an XInclude report on to the reader's legacy handler.
void xinclude_bridge(void* data, const xmlError* err) {
  auto* r = static_cast<xmlTextReader*>(data);
  // This bridge knows only two severities. Warnings map to WARNING and every other level maps to
  // ERROR, with no validity distinction.
  if (r->errorFunc == nullptr || err == nullptr) return;
  r->errorFunc(
      r->errorArg, err->message != nullptr ? err->message : "",
      err->level == XML_ERR_WARNING ? XML_READER_SEVERITY_WARNING : XML_READER_SEVERITY_ERROR,
      r->ctxt);
}

bool is_include(const xmlTextReader* r, const xmlNode* node) {
  if (node->type != XML_ELEMENT_NODE || node->ns == nullptr) return false;
  // The interned includeName is tried first by pointer, and a string comparison is the fallback.
  if (node->name != r->includeName && !xmlStrEqual(node->name, X("include"))) return false;
  // Either XInclude namespace is accepted.
  return xmlStrEqual(node->ns->href, XINCLUDE_NS) || xmlStrEqual(node->ns->href, XINCLUDE_OLD_NS);
}

}  // namespace

bool match_patterns(xmlTextReader* r, xmlNode* node) {
  for (void* p : r->patterns)
    if (xmlPatternMatch(static_cast<xmlPattern*>(p), node) == 1) return true;
  return false;
}

void free_patterns(xmlTextReader* r) {
  for (void* p : r->patterns) xmlFreePattern(static_cast<xmlPattern*>(p));
  r->patterns.clear();
}

int process_xinclude(xmlTextReader* r, xmlNode* node) {
  if (!is_include(r, node) || r->ctxt == nullptr) return 0;
  auto* ctxt = static_cast<xmlXIncludeCtxt*>(r->xincludeCtxt);
  // The context is created lazily on the first inclusion element, bound to the parser's document,
  // and reused for later inclusions until free_xinclude.
  if (ctxt == nullptr) {
    ctxt = xmlXIncludeNewContext(r->ctxt->document);
    if (ctxt == nullptr) {
      mem_error(r);
      return -1;
    }
    r->xincludeCtxt = ctxt;
    xmlXIncludeSetFlags(ctxt, r->options & ~XML_PARSE_NO_XINCLUDE_NODES);
    xmlXIncludeSetStreamingMode(ctxt, 1);
    if (r->structuredFunc != nullptr)
      xmlXIncludeSetErrorHandler(ctxt, r->structuredFunc, r->errorArg);
    else if (r->errorFunc != nullptr)
      xmlXIncludeSetErrorHandler(ctxt, xinclude_bridge, r);
    if (r->loader != nullptr) xmlXIncludeSetResourceLoader(ctxt, r->loader, r->loaderData);
  }
  // Expanding first makes the inclusion element's subtree complete before it is processed.
  if (xmlTextReaderExpand(r) == nullptr) return -1;
  if (xmlXIncludeProcessNode(ctxt, node) < 0) {
    int code = xmlXIncludeGetLastError(ctxt);
    // Only catastrophic failures stop the reader. Other failures are left to the handler's
    // reports, and reading goes on with 0.
    if (xmlIsCatastrophicError(XML_ERR_FATAL, code)) {
      xmlCtxtRaiseErrorCode(r->ctxt, code, nullptr);
      set_error(r);
      return -1;
    }
  }
  return 0;
}

void free_xinclude(xmlTextReader* r) {
  xmlXIncludeFreeContext(static_cast<xmlXIncludeCtxt*>(r->xincludeCtxt));
  // Nulled so that a later inclusion creates a fresh context.
  r->xincludeCtxt = nullptr;
}

}  // namespace qx::reader

using namespace qx::reader;

QUARNIX_API int xmlTextReaderPreservePattern(xmlTextReaderPtr r, const xmlChar* pattern,
                                             const xmlChar** namespaces) {
  if (r == nullptr || pattern == nullptr) return -1;
  xmlPattern* comp = xmlPatterncompile(pattern, r->dict, 0, namespaces);
  if (comp == nullptr) return -1;
  if (!r->patterns.push(comp)) {
    xmlFreePattern(comp);
    mem_error(r);
    return -1;
  }
  // Returns the new pattern's index, e.g. 2 for the third pattern added.
  return static_cast<int>(r->patterns.size() - 1);
}
