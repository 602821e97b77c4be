// The parser's attribute validation hook: the value as the validator must
// see it (references expanded, non-CDATA types normalised), then the
// attribute checks, which also register IDs and references.
#include <cstring>

#include "quarnix/parser.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/text.h"
#include "valid/valid_internal.h"

namespace qx {

int validate_parsed_attribute(xmlParserCtxt* ctxt, xmlNode* elem, xmlAttr* attr,
                              const xmlChar* value, int len) {
  xmlDoc* doc = elem->doc;
  xmlChar* owned = nullptr;
  const xmlChar* val = value;
  // A counted value is not zero-terminated, so a terminated copy is made first; if that copy
  // cannot be allocated, the memory error is reported on the parser and the hook returns 0.
  if (len >= 0) {
    owned = xmlStrndup(value, len);
    if (owned == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return 0;
    }
    val = owned;
  }
  // When the parser kept references unexpanded, the validator still needs the replacement text, so
  // the value is decoded; the undecoded copy is freed either way, and a failed decode yields 0.
  if (!ctxt->replaceEntities && xmlStrchr(val, '&') != nullptr) {
    xmlChar* decoded = xmlStringDecodeEntities(ctxt, val, 0, 0, 0, 0);
    xmlFree(owned);
    if (decoded == nullptr) return 0;
    owned = decoded;
    val = owned;
  }
  if (ctxt->specialAttrs != nullptr) {
    xmlChar* name = attr->ns != nullptr && attr->ns->prefix != nullptr
                        ? xmlBuildQName(attr->name, attr->ns->prefix, nullptr, 0)
                        : nullptr;
    // Reset to 1 so that a drop to 0 afterwards can only come from the normalisation call, which
    // is then passed on to the parser's own flag.
    ctxt->validCtxt.valid = 1;
    xmlChar* norm = xmlValidCtxtNormalizeAttributeValue(&ctxt->validCtxt, doc, elem,
                                                        name != nullptr ? name : attr->name, val);
    xmlFree(name);
    if (ctxt->validCtxt.valid == 0) ctxt->valid = 0;
    // A null result keeps val unchanged.
    if (norm != nullptr) {
      xmlFree(owned);
      owned = norm;
      val = owned;
    }
  }
  // owned is freed only after the check because val may point into it.
  int ret = xmlValidateOneAttribute(&ctxt->validCtxt, doc, elem, attr, val);
  xmlFree(owned);
  return ret;
}

}  // namespace qx
