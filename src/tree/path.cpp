// Structural queries: the line number of a node (looked up among its
// neighbours when the stored one overflowed) and its XPath-like path.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quarnix/text.h"
#include "quarnix/tree.h"

namespace {

constexpr long kLineOverflow = 65535;
constexpr int kLineSteps = 5;

bool carries_line(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_TEXT_NODE || n->type == XML_PI_NODE ||
         n->type == XML_COMMENT_NODE;
}

// Each step and each nested call costs one of the five steps; the depth
// is bounded, so the recursion is too.
long line_of(const xmlNode* node, int depth) {
  while (node != nullptr && depth < kLineSteps) {
    if (carries_line(node)) {
      if (node->line != kLineOverflow) return node->line;
      long r;
      if (node->type == XML_ELEMENT_NODE && node->firstChild != nullptr) {
        r = line_of(node->firstChild, depth + 1);
      } else if (node->type == XML_TEXT_NODE && node->psvi != nullptr) {
        r = static_cast<long>(reinterpret_cast<intptr_t>(node->psvi));
      } else if (node->nextSibling != nullptr) {
        r = line_of(node->nextSibling, depth + 1);
      } else if (node->prevSibling != nullptr) {
        r = line_of(node->prevSibling, depth + 1);
      } else {
        return kLineOverflow;
      }
      return (r != kLineOverflow && r != -1) ? r : kLineOverflow;
    }
    if (node->prevSibling != nullptr && carries_line(node->prevSibling)) {
      node = node->prevSibling;
    } else if (node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE) {
      node = node->parent;
    } else {
      return -1;
    }
    ++depth;
  }
  return -1;
}

// Elements match for the path index: any element for "*", else the same
// name and the same namespace record or records with equal prefixes.
bool same_element(const xmlNode* a, const xmlNode* b, bool any) {
  if (b->type != XML_ELEMENT_NODE) return false;
  if (any) return true;
  if (!xmlStrEqual(a->name, b->name)) return false;
  if (a->ns == b->ns) return true;
  return a->ns != nullptr && b->ns != nullptr && xmlStrEqual(a->ns->prefix, b->ns->prefix);
}

bool is_text_like(const xmlNode* n) {
  return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
}

// The bracketed index of a step: 1 + the matching siblings before it; 1
// when none precedes but one follows; 0 (no index) otherwise.
template <typename Match>
int step_index(const xmlNode* node, Match match) {
  int before = 0;
  for (const xmlNode* p = node->prevSibling; p != nullptr; p = p->prevSibling)
    if (match(p)) ++before;
  if (before > 0) return before + 1;
  for (const xmlNode* n = node->nextSibling; n != nullptr; n = n->nextSibling)
    if (match(n)) return 1;
  return 0;
}

// Path under construction: the text built so far and a scratch buffer of
// the same capacity.
struct PathBuf {
  char* text = nullptr;
  char* scratch = nullptr;
  size_t size = 0;

  ~PathBuf() {
    xmlFree(text);
    xmlFree(scratch);
  }

  // Makes room for need bytes, growing both buffers to twice their size
  // plus the current length plus 120 bytes, as often as needed.
  bool reserve(size_t need) {
    size_t len = strlen(text);
    if (size - len >= 120 && need <= size) return true;
    size_t n = size;
    do {
      n = 2 * n + len + 120;
    } while (n < need);
    char* t = static_cast<char*>(xmlRealloc(text, n));
    if (t == nullptr) return false;
    text = t;
    char* s = static_cast<char*>(xmlRealloc(scratch, n));
    if (s == nullptr) return false;
    scratch = s;
    size = n;
    return true;
  }
};

}  // namespace

extern "C" {

QUARNIX_API long xmlGetLineNo(const xmlNode* node) { return line_of(node, 0); }

QUARNIX_API xmlChar* xmlGetNodePath(const xmlNode* node) {
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return nullptr;
  PathBuf buf;
  buf.size = 500;
  buf.text = static_cast<char*>(xmlMallocAtomic(buf.size));
  buf.scratch = static_cast<char*>(xmlMallocAtomic(buf.size));
  if (buf.text == nullptr || buf.scratch == nullptr) return nullptr;
  buf.text[0] = 0;

  char nametemp[100];
  const xmlNode* cur = node;
  while (cur != nullptr) {
    const char* sep = "/";
    const char* name = "";
    int occur = 0;
    const xmlNode* next = cur->parent;
    switch (cur->type) {
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
        if (buf.text[0] == '/') {
          xmlChar* ret = reinterpret_cast<xmlChar*>(buf.text);
          buf.text = nullptr;
          return ret;
        }
        next = nullptr;
        break;
      case XML_ELEMENT_NODE: {
        bool any = false;
        name = reinterpret_cast<const char*>(cur->name);
        if (cur->ns != nullptr) {
          if (cur->ns->prefix != nullptr) {
            snprintf(nametemp, sizeof(nametemp) - 1, "%s:%s",
                     reinterpret_cast<const char*>(cur->ns->prefix), name);
            name = nametemp;
          } else {
            name = "*";
            any = true;
          }
        }
        occur = step_index(cur, [cur, any](const xmlNode* n) { return same_element(cur, n, any); });
        break;
      }
      case XML_ATTRIBUTE_NODE: {
        const xmlAttr* attr = reinterpret_cast<const xmlAttr*>(cur);
        sep = "/@";
        name = reinterpret_cast<const char*>(attr->name);
        if (attr->ns != nullptr && attr->ns->prefix != nullptr) {
          snprintf(nametemp, sizeof(nametemp) - 1, "%s:%s",
                   reinterpret_cast<const char*>(attr->ns->prefix), name);
          name = nametemp;
        }
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        name = "text()";
        occur = step_index(cur, is_text_like);
        break;
      case XML_PI_NODE:
        snprintf(nametemp, sizeof(nametemp) - 1, "processing-instruction('%s')",
                 reinterpret_cast<const char*>(cur->name));
        name = nametemp;
        occur = step_index(cur, [cur](const xmlNode* n) {
          return n->type == XML_PI_NODE && xmlStrEqual(n->name, cur->name);
        });
        break;
      case XML_COMMENT_NODE:
        name = "comment()";
        occur = step_index(cur, [](const xmlNode* n) { return n->type == XML_COMMENT_NODE; });
        break;
      default:
        return nullptr;
    }
    if (name == nullptr) name = "";
    size_t need = strlen(sep) + strlen(name) + strlen(buf.text) + 16;
    if (!buf.reserve(need)) return nullptr;
    if (occur == 0)
      snprintf(buf.scratch, buf.size, "%s%s%s", sep, name, buf.text);
    else
      snprintf(buf.scratch, buf.size, "%s%s[%d]%s", sep, name, occur, buf.text);
    char* t = buf.text;
    buf.text = buf.scratch;
    buf.scratch = t;
    cur = next;
  }
  xmlChar* ret = reinterpret_cast<xmlChar*>(buf.text);
  buf.text = nullptr;
  return ret;
}

}  // extern "C"
