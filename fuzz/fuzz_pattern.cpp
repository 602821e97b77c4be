// Fuzz target for streaming patterns. The first byte picks the compile
// flags (bits 0-2) and a dictionary (bit 3); the rest is a pattern, a line
// feed, and a document (a fixed one when that part does not parse). The
// pattern is compiled, matched against every element and attribute, and
// the document is streamed through it. In the plain mode the tree and the
// stream must select the same elements and the same attributes without a
// namespace (a name test without prefix accepts an attribute in any
// namespace on a tree, not in a stream).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

constexpr char kDoc[] =
    "<r xmlns:p='urn:p' x='1'><a p:x='2'><b/><p:a><b y='3'/></p:a></a>"
    "<b>t<a><a><b x='4'/></a></a><!--c--></b></r>";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

const xmlChar* kPairs[] = {X("urn:p"), X("p"), X("urn:q"), X("q"), nullptr};

struct Walk {
  xmlPattern* pat;
  xmlStreamCtxt* stream;  // null when the pattern is not streamable
  bool compare;           // tree and stream must agree
  bool any;               // push every node kind
  bool broken;            // the stream failed: stop comparing
};

void check(Walk& w, xmlNode* node, int streamed) {
  int tree = xmlPatternMatch(w.pat, node);
  if (tree < 0 || streamed < 0) {
    if (streamed < 0) w.broken = true;
    return;
  }
  if (node->type == XML_ATTRIBUTE_NODE && reinterpret_cast<xmlAttr*>(node)->ns != nullptr) return;
  if (w.compare && !w.broken && tree != streamed) abort();
}

// Document order with an explicit stack: the fixture depth is the input's.
void walk(Walk& w, xmlNode* root) {
  xmlNode* n = root;
  while (n != nullptr) {
    bool element = n->type == XML_ELEMENT_NODE;
    int r = 0;
    if (w.stream != nullptr && (element || w.any)) {
      r = element ? xmlStreamPush(w.stream, n->name, n->ns != nullptr ? n->ns->href : nullptr)
                  : xmlStreamPushNode(w.stream, nullptr, nullptr, n->type);
    }
    if (element) {
      check(w, n, r);
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
        int ra = 0;
        if (w.stream != nullptr) {
          ra = xmlStreamPushAttr(w.stream, a->name, a->ns != nullptr ? a->ns->href : nullptr);
          xmlStreamPop(w.stream);
        }
        check(w, reinterpret_cast<xmlNode*>(a), ra);
      }
    } else {
      xmlPatternMatch(w.pat, n);
    }
    if (element && n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    // Leaving n and every ancestor whose last child it closes.
    for (;;) {
      if (w.stream != nullptr && (n->type == XML_ELEMENT_NODE || w.any)) xmlStreamPop(w.stream);
      if (n == root) return;
      if (n->nextSibling != nullptr) {
        n = n->nextSibling;
        break;
      }
      n = n->parent;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 14)) return 0;
  xmlInitParser();
  xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  int flags = data[0] & 7;
  bool with_dict = (data[0] & 8) != 0;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  size_t len = size - 1;
  const char* nl = static_cast<const char*>(std::memchr(rest, '\n', len));
  size_t pat_len = nl != nullptr ? size_t(nl - rest) : len;
  xmlChar* text = xmlStrndup(reinterpret_cast<const xmlChar*>(rest), int(pat_len));
  if (text == nullptr) return 0;

  xmlDoc* doc = nullptr;
  if (nl != nullptr && len - pat_len > 1) {
    doc = xmlReadMemory(nl + 1, int(len - pat_len - 1), "f.xml", nullptr,
                        XML_PARSE_NO_NETWORK | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
  }
  if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
    xmlFreeDoc(doc);
    doc = xmlReadMemory(kDoc, int(sizeof(kDoc) - 1), "f.xml", nullptr, 0);
  }
  xmlDict* dict = with_dict ? xmlDictCreate() : nullptr;
  xmlPattern* pat = nullptr;
  int rc = xmlPatternCompileSafe(text, dict, flags, kPairs, &pat);
  xmlDictFree(dict);
  xmlFree(text);
  if (rc == 0 && pat != nullptr && doc != nullptr) {
    xmlPatternStreamable(pat);
    xmlPatternMaxDepth(pat);
    xmlPatternMinDepth(pat);
    xmlPatternFromRoot(pat);
    Walk w{pat, xmlPatternGetStreamCtxt(pat), false, false, false};
    if (w.stream != nullptr) {
      w.compare = (flags & 7) == 0;
      w.any = xmlStreamWantsAnyNode(w.stream) == 1;
      if (xmlStreamPush(w.stream, nullptr, nullptr) < 0) w.broken = true;
    }
    walk(w, xmlDocGetRootElement(doc));
    xmlFreeStreamCtxt(w.stream);
  }
  xmlFreePattern(pat);
  xmlFreeDoc(doc);
  return 0;
}
