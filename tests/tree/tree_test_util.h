// Small helpers for the tree tests: string casts, a node-list reader and
// the last error as text.
#ifndef QUARNIX_TESTS_TREE_TREE_TEST_UTIL_H
#define QUARNIX_TESTS_TREE_TREE_TEST_UTIL_H

#include <string>

#include "quarnix/quarnix.h"

namespace qxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) {
  return s == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char*>(s));
}

// "kind:name=content" of each node of a sibling list, joined by spaces.
inline std::string describe(const xmlNode* n) {
  std::string out;
  for (; n != nullptr; n = n->nextSibling) {
    if (!out.empty()) out += ' ';
    out += std::to_string(n->type) + ":" + S(n->name);
    if (n->content != nullptr) out += "=" + S(n->content);
  }
  return out;
}

// Takes ownership of an xmlFree'd string and returns it as std::string.
inline std::string take(xmlChar* s) {
  std::string r = S(s);
  xmlFree(s);
  return r;
}

// The code and message of the thread's last error ("none" without one),
// then cleared.
inline std::string last_error() {
  const xmlError* err = xmlGetLastError();
  std::string out = err == nullptr
                        ? "none"
                        : std::to_string(err->code) + " " + (err->message ? err->message : "");
  xmlResetLastError();
  return out;
}

}  // namespace qxtest

#endif  // QUARNIX_TESTS_TREE_TREE_TEST_UTIL_H
