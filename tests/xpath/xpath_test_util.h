// Helpers for the XPath tests: fixture documents, a context with the test
// prefixes bound, and results rendered as short text.
#ifndef QUARNIX_TESTS_XPATH_XPATH_TEST_UTIL_H
#define QUARNIX_TESTS_XPATH_XPATH_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace qxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) {
  return s == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char*>(s));
}

// One node as text: element and attribute qualified names (attributes with
// @), t(...) text, cd(...) CDATA, #c(...) comment, ?target PI, / document,
// ns(prefix) namespace node.
inline std::string node_text(const xmlNode* n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: {
      const xmlNs* ns =
          n->type == XML_ELEMENT_NODE ? n->ns : reinterpret_cast<const xmlAttr*>(n)->ns;
      std::string name = S(n->name);
      if (ns != nullptr && ns->prefix != nullptr) name = S(ns->prefix) + ":" + name;
      return n->type == XML_ATTRIBUTE_NODE ? "@" + name : name;
    }
    case XML_TEXT_NODE:
      return "t(" + S(n->content) + ")";
    case XML_CDATA_SECTION_NODE:
      return "cd(" + S(n->content) + ")";
    case XML_COMMENT_NODE:
      return "#c(" + S(n->content) + ")";
    case XML_PI_NODE:
      return "?" + S(n->name);
    case XML_DOCUMENT_NODE:
      return "/";
    case XML_NAMESPACE_DECL: {
      const xmlNs* ns = reinterpret_cast<const xmlNs*>(n);
      return "ns(" + (ns->prefix != nullptr ? S(ns->prefix) : std::string()) + ")";
    }
    default:
      return "?kind" + std::to_string(n->type);
  }
}

// A value as text: node sets as their nodes separated by spaces, other
// kinds as b:, n: or s: followed by the string value.
inline std::string value_text(xmlXPathObject* v) {
  if (v == nullptr) return "(null)";
  switch (v->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE: {
      std::string out;
      for (int i = 0; v->nodes != nullptr && i < v->nodes->nodeCount; ++i) {
        if (!out.empty()) out += ' ';
        out += node_text(v->nodes->nodeArray[i]);
      }
      return out;
    }
    default: {
      xmlChar* s = xmlXPathCastToString(v);
      std::string prefix = v->kind == XPATH_VALUE_BOOLEAN  ? "b:"
                           : v->kind == XPATH_VALUE_NUMBER ? "n:"
                                                           : "s:";
      std::string out = prefix + S(s);
      xmlFree(s);
      return out;
    }
  }
}

inline xmlDoc* load_fixture(const char* name) {
  std::string text = read_fixture(std::string("xpath/") + name);
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), name, nullptr, 0);
}

// Binds d, a and b to the namespaces of ns.xml.
inline void bind_test_prefixes(xmlXPathContext* ctxt) {
  xmlXPathRegisterNs(ctxt, X("d"), X("urn:default"));
  xmlXPathRegisterNs(ctxt, X("a"), X("urn:a"));
  xmlXPathRegisterNs(ctxt, X("b"), X("urn:b"));
}

// Evaluates expr and renders the value; "error N" (the XPath error
// number) on failure.
inline std::string eval_text(xmlXPathContext* ctxt, const char* expr) {
  xmlXPathObject* v = xmlXPathEval(X(expr), ctxt);
  if (v == nullptr) {
    std::string out = "error " + std::to_string(ctxt->lastError.code - 1200);
    xmlResetError(&ctxt->lastError);
    xmlResetLastError();
    return out;
  }
  std::string out = value_text(v);
  xmlXPathFreeObject(v);
  return out;
}

}  // namespace qxtest

#endif  // QUARNIX_TESTS_XPATH_XPATH_TEST_UTIL_H
