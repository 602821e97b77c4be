// The document-aware encoder over the general text escaper, and the public
// encoders built on it.
#include "tree/escape.h"

#include "quarnix/entities.h"

namespace qx {

xmlChar* xmlEncodeEntitiesInternal(const xmlDoc* doc, const xmlChar* input, unsigned attr) {
  unsigned flags = attr;
  if (doc == nullptr || doc->encoding == nullptr) flags |= XML_ESCAPE_NON_ASCII;
  if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE) flags |= XML_ESCAPE_HTML;
  return xmlEscapeText(input, flags);
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlChar* xmlEncodeEntitiesReentrant(xmlDocPtr doc, const xmlChar* input) {
  return qx::xmlEncodeEntitiesInternal(doc, input, 0);
}

QUARNIX_API xmlChar* xmlEncodeSpecialChars(const xmlDoc*, const xmlChar* input) {
  return qx::xmlEscapeText(input, qx::XML_ESCAPE_QUOT | qx::XML_ESCAPE_ALLOW_INVALID);
}

}  // extern "C"
