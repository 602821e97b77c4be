// Expat event parse with counting handlers, namespace processing on; the
// equivalent of the quarnix SAX2 counting handlers in bench_parse.cpp.
#include "peer_expat.h"

#include <expat.h>

#include <climits>

namespace qxbench {
namespace {

void XMLCALL on_start(void* user, const XML_Char*, const XML_Char** atts) {
  auto* c = static_cast<ParseCounts*>(user);
  ++c->elements;
  for (const XML_Char** a = atts; *a != nullptr; a += 2) ++c->attributes;
}

void XMLCALL on_end(void*, const XML_Char*) {}

void XMLCALL on_text(void* user, const XML_Char*, int len) {
  static_cast<ParseCounts*>(user)->text_bytes += unsigned(len);
}

}  // namespace

bool expat_parse(const char* doc, size_t size, ParseCounts* counts) {
  if (size > size_t(INT_MAX)) return false;
  XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
  if (p == nullptr) return false;
  XML_SetUserData(p, counts);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  const bool ok = XML_Parse(p, doc, int(size), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

}  // namespace qxbench
