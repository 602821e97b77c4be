// XLink detection: an element's link kind from its XLink "type" attribute,
// and the two process-wide hook slots applications store and read back.
#include "quarnix/xlink.h"

#include "quarnix/text.h"
#include "quarnix/tree_content.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The namespace name links are recognised in (the 1999 XLink name with a
// "namespace/" segment appended; documents must use this very form).
constexpr char kXlinkNamespace[] = "http://www.w3.org/1999/xlink/namespace/";

// Stored without locking: set before threads start.
xlinkHandlerPtr default_handler = nullptr;
xlinkNodeDetectFunc default_detect = nullptr;

}  // namespace

extern "C" {

QUARNIX_API xlinkType xlinkIsLink(xmlDocPtr, xmlNodePtr node) {
  if (node == nullptr) return XLINK_TYPE_NONE;
  xmlChar* type = xmlGetNsProp(node, X("type"), X(kXlinkNamespace));
  if (type == nullptr) return XLINK_TYPE_NONE;
  xlinkType ret = XLINK_TYPE_NONE;
  if (xmlStrEqual(type, X("simple")))
    ret = XLINK_TYPE_SIMPLE;
  else if (xmlStrEqual(type, X("extended")))
    ret = XLINK_TYPE_EXTENDED;
  xmlFree(type);
  return ret;
}

QUARNIX_API xlinkHandlerPtr xlinkGetDefaultHandler(void) { return default_handler; }
QUARNIX_API void xlinkSetDefaultHandler(xlinkHandlerPtr handler) { default_handler = handler; }
QUARNIX_API xlinkNodeDetectFunc xlinkGetDefaultDetect(void) { return default_detect; }
QUARNIX_API void xlinkSetDefaultDetect(xlinkNodeDetectFunc func) { default_detect = func; }

}  // extern "C"
