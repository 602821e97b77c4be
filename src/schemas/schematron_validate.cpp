// Running a schema over a document: the document-order walk, rule matching
// through the compiled context patterns, let bindings as XPath variables,
// the tests, and the report lines built from the assert and report
// messages in each output mode.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quarnix/buffer.h"
#include "quarnix/globals.h"
#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "runtime/vec.h"
#include "schemas/schematron_internal.h"

namespace qx::schematron {
namespace {

const xmlChar* to_x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* to_c(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Room for a report line: longer lines are cut to one byte less.
constexpr size_t kLineSize = 1000;

// The generic error pair the context prints through: its own, else the
// thread's.
void generic_print(const xmlSchematronValidCtxt* ctxt, const char* text) {
  xmlGenericErrorFunc fn = ctxt->error;
  void* data = ctxt->errorData;
  if (fn == nullptr) {
    fn = *__xmlGenericError();
    data = *__xmlGenericErrorContext();
    if (fn == nullptr) fn = xmlDefaultGenericErrorHandler;
  }
  fn(data, "%s", text);
}

// An internal failure while validating: counted and raised in the
// schema-validity domain with code 1.
[[gnu::cold]] void internal_error(xmlSchematronValidCtxt* ctxt, const xmlNode* node,
                                  const char* msg) {
  ctxt->errorCount++;
  xmlGenericErrorFunc channel = ctxt->error != nullptr ? ctxt->error : xmlParserError;
  void* data = ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData;
  if (xmlRaiseError(ctxt->serror, channel, data, nullptr, node, XML_FROM_SCHEMASV,
                    XML_ERR_INTERNAL_ERROR, XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0,
                    0, "%s", msg) < 0) {
    xmlRaiseMemoryError(ctxt->serror, ctxt->error, data, XML_FROM_SCHEMASV, nullptr);
  }
}

[[gnu::cold]] void memory_error(xmlSchematronValidCtxt* ctxt) {
  ctxt->errorCount++;
  void* data = ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData;
  xmlRaiseMemoryError(ctxt->serror, ctxt->error, data, XML_FROM_SCHEMASV, nullptr);
}

// ---- The walk ----

bool walked_kind(const xmlNode* node) {
  return node->type != XML_ENTITY_DECL && node->type != XML_DTD_NODE;
}

// The node after cur in document order: its first child, else the next
// sibling of cur or of its nearest ancestor that has one. Declarations and
// DTD nodes are skipped (an entity reference's child is its declaration,
// so references are not entered); the walk ends at the document node.
xmlNode* next_node(xmlNode* cur) {
  if (cur->firstChild != nullptr && walked_kind(cur->firstChild)) return cur->firstChild;
  while (cur != nullptr) {
    xmlNode* next = cur->nextSibling;
    while (next != nullptr && !walked_kind(next)) next = next->nextSibling;
    if (next != nullptr) return next;
    cur = cur->parent;
    if (cur == nullptr || cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE)
      return nullptr;
  }
  return nullptr;
}

// ---- Messages ----

bool is_blank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The message under construction; a failed append latches `failed`.
struct Message {
  Vec<xmlChar> text;
  bool failed = false;

  void add(const xmlChar* s, size_t len) {
    if (len > 0 && !text.append(s, len)) failed = true;
  }
  void add(const xmlChar* s) {
    if (s != nullptr) add(s, std::strlen(to_c(s)));
  }
  void add(const char* s) { add(to_x(s)); }
  // Trailing blanks become one space.
  void collapse_trailing_blanks() {
    size_t n = text.size();
    if (n == 0 || !is_blank(text[n - 1])) return;
    while (n > 0 && is_blank(text[n - 1])) n--;
    while (text.size() > n) text.pop_back();
    add(to_x(" "), 1);
  }
};

// Evaluates expr with node as the context node; null after an XPath error.
xmlXPathObject* eval_at(xmlSchematronValidCtxt* ctxt, xmlNode* node, const xmlChar* expr) {
  return xmlXPathNodeEval(node, expr, ctxt->xpathContext);
}

// A name element: the qualified name of the node its path selects (the
// current node without a path), when that node is an element or attribute.
void add_name(xmlSchematronValidCtxt* ctxt, xmlNode* name_elem, xmlNode* node, Message* msg) {
  xmlNode* target = node;
  xmlXPathObject* obj = nullptr;
  xmlChar* path = xmlGetNoNsProp(name_elem, to_x("path"));
  if (path != nullptr) {
    obj = eval_at(ctxt, node, path);
    xmlFree(path);
    if (obj != nullptr && obj->kind == XPATH_VALUE_NODESET && obj->nodes != nullptr &&
        obj->nodes->nodeCount > 0) {
      target = obj->nodes->nodeArray[0];
    }
  }
  if (target->type == XML_ELEMENT_NODE || target->type == XML_ATTRIBUTE_NODE) {
    if (target->ns != nullptr && target->ns->prefix != nullptr) {
      msg->add(target->ns->prefix);
      msg->add(":");
    }
    msg->add(target->name);
  }
  xmlXPathFreeObject(obj);
}

// The name a node-set member shows in a value-of: namespace nodes are not
// laid out like the others and show their prefix.
const xmlChar* member_name(const xmlNode* node) {
  if (node->type == XML_NAMESPACE_DECL) return reinterpret_cast<const xmlNs*>(node)->prefix;
  return node->name;
}

void add_value_of(xmlSchematronValidCtxt* ctxt, xmlNode* value_elem, xmlNode* node, Message* msg) {
  xmlChar* select = xmlGetNoNsProp(value_elem, to_x("select"));
  if (select == nullptr) return;  // checked when the schema was read
  xmlXPathObject* obj = eval_at(ctxt, node, select);
  xmlFree(select);
  if (obj == nullptr) return;
  switch (obj->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      if (obj->nodes != nullptr) {
        bool first = true;
        for (int i = 0; i < obj->nodes->nodeCount; i++) {
          const xmlChar* name = member_name(obj->nodes->nodeArray[i]);
          if (name == nullptr) continue;
          if (!first) msg->add(" ");
          msg->add(name);
          first = false;
        }
      }
      break;
    case XPATH_VALUE_BOOLEAN:
      msg->add(obj->boolValue ? "True" : "False");
      break;
    case XPATH_VALUE_NUMBER: {
      char num[100];
      std::snprintf(num, sizeof num, "%0g", obj->numberValue);
      msg->add(num);
      break;
    }
    case XPATH_VALUE_STRING:
      msg->add(obj->stringValue);
      break;
    default:
      internal_error(ctxt, value_elem, "Unsupported XPATH Type\n");
      break;
  }
  xmlXPathFreeObject(obj);
}

// Builds the message of a failed assert or fired report from the test
// element's children. Null when memory ran out.
xmlChar* build_message(xmlSchematronValidCtxt* ctxt, const xmlSchematronTest* test, xmlNode* node) {
  Message msg;
  for (xmlNode* child = test->node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      msg.add(child->content);
    } else if (is_language_element(child, "name")) {
      add_name(ctxt, child, node, &msg);
    } else if (is_language_element(child, "value-of")) {
      add_value_of(ctxt, child, node, &msg);
    } else {
      continue;
    }
    msg.collapse_trailing_blanks();
  }
  if (msg.text.empty())
    msg.add(test->type == XML_SCHEMATRON_ASSERT ? "node failed assert" : "node failed report");
  msg.add(to_x(""), 1);
  if (msg.failed) return nullptr;
  return xmlStrdup(msg.text.data());
}

// The name of the pattern a rule belongs to, or null.
const xmlChar* pattern_name_of(const xmlSchematron* schema, const xmlSchematronRule* rule) {
  for (const xmlSchematronPattern* p = schema->patterns; p != nullptr; p = p->next) {
    for (const xmlSchematronRule* r = p->rules; r != nullptr; r = r->patNext) {
      if (r == rule) return p->name;
    }
  }
  return nullptr;
}

// Shows one failed assert or fired report: a structured record in the
// error output mode, else a line through the generic error function.
void report_test(xmlSchematronValidCtxt* ctxt, const xmlSchematronTest* test, xmlNode* node,
                 const xmlChar* pattern_name) {
  xmlChar* path = xmlGetNodePath(node);
  xmlChar* text = build_message(ctxt, test, node);
  if (text == nullptr) {
    xmlFree(path);
    memory_error(ctxt);
    return;
  }
  const xmlChar* where = path != nullptr ? path : node->name;
  long line = xmlGetLineNo(node);
  char buf[kLineSize];
  std::snprintf(buf, sizeof buf, "%s line %ld: %s\n", where != nullptr ? to_c(where) : "", line,
                to_c(text));
  if (ctxt->flags & XML_SCHEMATRON_OUT_ERROR) {
    int code = test->type == XML_SCHEMATRON_ASSERT ? kErrAssertFailed : kErrReportFired;
    xmlGenericErrorFunc channel = ctxt->error != nullptr ? ctxt->error : xmlParserError;
    void* data = ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData;
    if (xmlRaiseError(ctxt->serror, channel, data, nullptr, node, XML_FROM_SCHEMATRONV, code,
                      XML_ERR_ERROR, nullptr, int(line), pattern_name, where, text, 0, 0, "%s",
                      buf) < 0) {
      ctxt->errorCount++;
      ctxt->lastError = kErrRaiseFailed;
      xmlRaiseMemoryError(ctxt->serror, ctxt->error, data, XML_FROM_SCHEMATRONV, nullptr);
    }
  } else {
    generic_print(ctxt, buf);
  }
  xmlFree(text);
  xmlFree(path);
}

// The truth of a test's result.
bool truth(const xmlXPathObject* obj) {
  if (obj == nullptr) return false;
  switch (obj->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE:
      return obj->nodes != nullptr && obj->nodes->nodeCount > 0;
    case XPATH_VALUE_UNDEFINED:
    case XPATH_VALUE_USERS:
      return false;
    case XPATH_VALUE_BOOLEAN:
      return obj->boolValue != 0;
    case XPATH_VALUE_NUMBER:
      return !xmlXPathIsNaN(obj->numberValue) && obj->numberValue != 0.0;
    case XPATH_VALUE_STRING:
      return obj->stringValue != nullptr && obj->stringValue[0] != 0;
    default:
      return true;
  }
}

void run_test(xmlSchematronValidCtxt* ctxt, const xmlSchematronTest* test, xmlNode* node,
              const xmlChar* pattern_name, const xmlSchematronRule* rule) {
  xmlXPathContext* xp = ctxt->xpathContext;
  xp->node = node;
  xp->contextSize = 1;
  xp->proximityPosition = 1;
  xmlXPathObject* obj = xmlXPathCompiledEval(test->comp, xp);
  bool value = truth(obj);
  xmlXPathFreeObject(obj);
  int flags = ctxt->flags;
  bool shown;
  if (test->type == XML_SCHEMATRON_ASSERT) {
    if (value) return;
    shown = !(flags & XML_SCHEMATRON_OUT_XML);
  } else {
    if (!value) return;
    shown = !(flags & (XML_SCHEMATRON_OUT_QUIET | XML_SCHEMATRON_OUT_XML));
  }
  ctxt->errorCount++;
  if (!shown) return;
  if (pattern_name == nullptr) pattern_name = pattern_name_of(ctxt->schema, rule);
  report_test(ctxt, test, node, pattern_name);
}

// Binds the rule's lets at node, in the order they were written (so a
// let may use the ones before it). False after reporting a failure when
// `strict`; otherwise a failing let is left unbound.
bool bind_lets(xmlSchematronValidCtxt* ctxt, const xmlSchematronRule* rule, xmlNode* node,
               bool strict) {
  // Kept most recent first: walk them from the end.
  int count = 0;
  for (const xmlSchematronLet* l = rule->lets; l != nullptr; l = l->next) count++;
  for (int i = count - 1; i >= 0; i--) {
    const xmlSchematronLet* let = rule->lets;
    for (int k = 0; k < i; k++) let = let->next;
    xmlXPathContext* xp = ctxt->xpathContext;
    xp->node = node;
    xp->contextSize = 1;
    xp->proximityPosition = 1;
    xmlXPathObject* value = xmlXPathCompiledEval(let->comp, xp);
    if (value == nullptr) {
      if (!strict) continue;
      internal_error(ctxt, node, "Evaluation of compiled expression failed\n");
      return false;
    }
    if (xmlXPathRegisterVariable(xp, let->name, value) != 0 && strict) {
      internal_error(ctxt, node, "Registering a let variable failed\n");
      return false;
    }
  }
  return true;
}

bool unbind_lets(xmlSchematronValidCtxt* ctxt, const xmlSchematronRule* rule, xmlNode* node,
                 bool strict) {
  bool ok = true;
  for (const xmlSchematronLet* let = rule->lets; let != nullptr; let = let->next) {
    // A name bound twice in one rule is one variable, removed once.
    const xmlSchematronLet* prev = rule->lets;
    while (prev != let && !xmlStrEqual(prev->name, let->name)) prev = prev->next;
    if (prev != let) continue;
    if (xmlXPathRegisterVariable(ctxt->xpathContext, let->name, nullptr) != 0 && strict && ok) {
      internal_error(ctxt, node, "Unregistering a let variable failed\n");
      ok = false;
    }
  }
  return ok;
}

// Applies a rule that matched node. False only when a let failed on the
// strict path.
bool apply_rule(xmlSchematronValidCtxt* ctxt, const xmlSchematronRule* rule, xmlNode* node,
                const xmlChar* pattern_name, bool strict) {
  bool ok = bind_lets(ctxt, rule, node, strict);
  if (ok) {
    for (const xmlSchematronTest* test = rule->tests; test != nullptr; test = test->next)
      run_test(ctxt, test, node, pattern_name, rule);
  }
  // Whatever was bound is released, also after a failure.
  return unbind_lets(ctxt, rule, node, strict && ok) && ok;
}

bool matches(const xmlSchematronRule* rule, xmlNode* node) {
  return rule->pattern != nullptr && xmlPatternMatch(rule->pattern, node) == 1;
}

}  // namespace
}  // namespace qx::schematron

using namespace qx::schematron;

xmlSchematronValidCtxt* xmlSchematronNewValidCtxt(xmlSchematron* schema, int options) {
  if (schema == nullptr) return nullptr;
  auto* ctxt = static_cast<xmlSchematronValidCtxt*>(xmlMalloc(sizeof(xmlSchematronValidCtxt)));
  if (ctxt == nullptr) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_SCHEMASV, nullptr);
    return nullptr;
  }
  std::memset(static_cast<void*>(ctxt), 0, sizeof *ctxt);
  ctxt->flags = options;
  ctxt->schema = schema;
  ctxt->xpathContext = xmlXPathNewContext(nullptr);
  bool ok = ctxt->xpathContext != nullptr;
  for (int i = 0; ok && i < schema->nsCount; i++) {
    ok = xmlXPathRegisterNs(ctxt->xpathContext, schema->namespaces[2 * i + 1],
                            schema->namespaces[2 * i]) == 0;
  }
  if (!ok) {
    xmlSchematronFreeValidCtxt(ctxt);
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_SCHEMASV, nullptr);
    return nullptr;
  }
  return ctxt;
}

void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxt* ctxt) {
  if (ctxt == nullptr) return;
  xmlXPathFreeContext(ctxt->xpathContext);
  xmlFree(ctxt);
}

void xmlSchematronSetValidStructuredErrors(xmlSchematronValidCtxt* ctxt,
                                           xmlStructuredErrorFunc serror, void* ctx) {
  if (ctxt == nullptr) return;
  ctxt->error = nullptr;
  ctxt->errorData = nullptr;
  ctxt->serror = serror;
  ctxt->serrorData = ctx;
  // Errors met while evaluating the expressions go the same way.
  if (ctxt->xpathContext != nullptr) xmlXPathSetErrorHandler(ctxt->xpathContext, serror, ctx);
}

int xmlSchematronValidateDoc(xmlSchematronValidCtxt* ctxt, xmlDoc* instance) {
  if (ctxt == nullptr || instance == nullptr || ctxt->schema == nullptr ||
      ctxt->schema->rules == nullptr || ctxt->xpathContext == nullptr)
    return -1;
  ctxt->errorCount = 0;
  xmlNode* root = xmlDocGetRootElement(instance);
  if (root == nullptr) return 1;
  const xmlSchematron* schema = ctxt->schema;
  xmlXPathContext* xp = ctxt->xpathContext;
  xp->doc = instance;
  int flags = ctxt->flags;
  int result = 0;

  if (flags == 0 || (flags & XML_SCHEMATRON_OUT_QUIET)) {
    for (xmlNode* node = root; node != nullptr && result == 0; node = next_node(node)) {
      for (const xmlSchematronRule* rule = schema->rules; rule != nullptr; rule = rule->next) {
        if (!matches(rule, node)) continue;
        if (!apply_rule(ctxt, rule, node, nullptr, true)) {
          result = -1;
          break;
        }
      }
    }
  } else {
    for (const xmlSchematronPattern* pattern = schema->patterns; pattern != nullptr;
         pattern = pattern->next) {
      if (!(flags &
            (XML_SCHEMATRON_OUT_QUIET | XML_SCHEMATRON_OUT_XML | XML_SCHEMATRON_OUT_ERROR))) {
        size_t len = std::strlen(to_c(pattern->name)) + 11;
        auto* line = static_cast<char*>(xmlMallocAtomic(len));
        if (line == nullptr) {
          memory_error(ctxt);
        } else {
          std::snprintf(line, len, "Pattern: %s\n", to_c(pattern->name));
          generic_print(ctxt, line);
          xmlFree(line);
        }
      }
      for (xmlNode* node = root; node != nullptr; node = next_node(node)) {
        for (const xmlSchematronRule* rule = pattern->rules; rule != nullptr;
             rule = rule->patNext) {
          if (matches(rule, node)) (void)apply_rule(ctxt, rule, node, pattern->name, false);
        }
      }
    }
  }
  xp->node = nullptr;
  xp->doc = nullptr;
  if (result < 0) return -1;
  return ctxt->errorCount;
}
