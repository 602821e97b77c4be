// Fuzz target for canonical XML: parses the input and writes its canonical
// form in each mode, with and without comments, for the whole document,
// for the node set of every node, and through a callback that hides some
// elements; outside 1.1, the whole-document form must equal the
// every-node form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quarnix/c14n.h"
#include "quarnix/parser.h"
#include "quarnix/xpath.h"

namespace {

// Never load anything from outside: fuzzed names could point anywhere.
constexpr int kOptions = XML_PARSE_NO_NETWORK | XML_PARSE_NO_XXE | XML_PARSE_NO_ERRORS |
                         XML_PARSE_NO_WARNINGS | XML_PARSE_NO_SYS_CATALOG;

// Hides elements with names of odd length, with their attributes and
// namespace nodes.
int hide_odd(void*, xmlNode* node, xmlNode* parent) {
  const xmlNode* n = node;
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL) n = parent;
  if (n == nullptr || n->type != XML_ELEMENT_NODE) return 1;
  return (std::strlen(reinterpret_cast<const char*>(n->name)) & 1) == 0;
}

xmlChar* canonical(xmlDoc* doc, xmlNodeSet* nodes, int mode, int comments, int* len) {
  xmlChar* prefixes[] = {const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>("#default")),
                         const_cast<xmlChar*>(reinterpret_cast<const xmlChar*>("a")), nullptr};
  xmlChar* text = nullptr;
  *len = xmlC14NDocDumpMemory(doc, nodes, mode, mode == XML_C14N_EXCLUSIVE_1_0 ? prefixes : nullptr,
                              comments, &text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size),
                              "fuzz.xml", nullptr, kOptions);
  if (doc == nullptr) return 0;
  xmlXPathContext* xp = xmlXPathNewContext(doc);
  xmlXPathObject* all =
      xp != nullptr ? xmlXPathEvalExpression(
                          reinterpret_cast<const xmlChar*>("//. | //@* | //namespace::*"), xp)
                    : nullptr;
  for (int mode = XML_C14N_1_0; mode <= XML_C14N_1_1; mode++) {
    for (int comments = 0; comments <= 1; comments++) {
      int whole_len = 0;
      xmlChar* whole = canonical(doc, nullptr, mode, comments, &whole_len);
      // 1.1 drops an empty inherited xml:base only under a node set.
      if (mode != XML_C14N_1_1 && all != nullptr && all->nodes != nullptr) {
        int set_len = 0;
        xmlChar* set = canonical(doc, all->nodes, mode, comments, &set_len);
        if ((whole == nullptr) != (set == nullptr) ||
            (whole != nullptr && (whole_len != set_len || std::memcmp(whole, set, whole_len) != 0)))
          std::abort();
        xmlFree(set);
      }
      xmlFree(whole);
      xmlOutputBuffer* buf = xmlAllocOutputBuffer(nullptr);
      if (buf != nullptr) {
        xmlC14NExecute(doc, hide_odd, nullptr, mode, nullptr, comments, buf);
        xmlOutputBufferClose(buf);
      }
    }
  }
  xmlXPathFreeObject(all);
  xmlXPathFreeContext(xp);
  xmlFreeDoc(doc);
  xmlResetLastError();
  return 0;
}
