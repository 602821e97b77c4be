// Reading a rule-based schema: parser contexts over a file, memory or a
// caller's document, the walk over schema/title/ns/pattern/rule elements
// that compiles rule contexts as patterns and tests and lets as XPath, and
// the release of everything a schema owns.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/parser.h"
#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "schemas/schematron_internal.h"

namespace qx::schematron {

namespace {

// Elements in either of these two namespaces belong to the schema language; is_language_element
// accepts both, and the element's prefix plays no part.
constexpr char kIsoNamespace[] = "http://purl.oclc.org/dsdl/schematron";
constexpr char kOldNamespace[] = "http://www.ascc.net/xml/schematron";
// Name given to a document read from memory. It also becomes the context's url, so messages that
// show the url have something to name.
constexpr char kMemoryUrl[] = "in_memory_buffer";

const xmlChar* to_x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

// False for null, for non-elements and for elements without a namespace; otherwise decided by the
// namespace URI alone.
bool is_language_element(const xmlNode* node) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || node->ns == nullptr) return false;
  const xmlChar* href = node->ns->href;
  return xmlStrEqual(href, to_x(kIsoNamespace)) || xmlStrEqual(href, to_x(kOldNamespace));
}

// Also requires the local name, e.g. "rule"; the prefix is never looked at.
bool is_language_element(const xmlNode* node, const char* name) {
  return is_language_element(node) && xmlStrEqual(node->name, to_x(name));
}

namespace {

// ---- Error reporting ----

// Reports one schema error on the element concerned and counts it; str1
// is the extra text the message shows.
[[gnu::cold, gnu::format(printf, 5, 6)]] void parse_error(xmlSchematronParserCtxt* ctxt,
                                                          const xmlNode* node, int code,
                                                          const xmlChar* str1, const char* fmt,
                                                          ...) {
  // Counted before the message is built, so an error still counts when formatting runs out of
  // memory. xmlSchematronParse discards the schema whenever this count is non-zero.
  ctxt->errorCount++;
  va_list ap;
  va_start(ap, fmt);
  // First pass only measures the formatted length. The va_list is started again for the second
  // pass because the first call used it up.
  int len = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  auto* msg = len >= 0 ? static_cast<char*>(xmlMallocAtomic(size_t(len) + 1)) : nullptr;
  int rc = -1;
  if (msg != nullptr) {
    va_start(ap, fmt);
    std::vsnprintf(msg, size_t(len) + 1, fmt, ap);
    va_end(ap);
    // Messages go to the context's generic handler, or xmlParserError when none is set. The data
    // passed is serrorData when a structured handler exists, otherwise errorData.
    xmlGenericErrorFunc channel = ctxt->error != nullptr ? ctxt->error : xmlParserError;
    rc = xmlRaiseError(ctxt->serror, channel,
                       ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData, nullptr, node,
                       XML_FROM_SCHEMASP, code, XML_ERR_ERROR, nullptr, 0, str1, nullptr, nullptr,
                       0, 0, "%s", msg);
    xmlFree(msg);
  }
  // rc stays -1 when the buffer could not be allocated, and is negative when raising failed; both
  // are reported as running out of memory.
  if (rc < 0) {
    xmlRaiseMemoryError(ctxt->serror, ctxt->error,
                        ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData,
                        XML_FROM_SCHEMASP, nullptr);
  }
}

// ctxt may be null here, for failures inside the constructors before a context exists; the error
// is then raised with no handlers.
[[gnu::cold]] void parse_memory_error(xmlSchematronParserCtxt* ctxt) {
  if (ctxt != nullptr) ctxt->errorCount++;
  if (ctxt == nullptr) {
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_SCHEMASP, nullptr);
    return;
  }
  xmlRaiseMemoryError(ctxt->serror, ctxt->error,
                      ctxt->serror != nullptr ? ctxt->serrorData : ctxt->errorData,
                      XML_FROM_SCHEMASP, nullptr);
}

// ---- Releasing ----

void free_tests(xmlSchematronTest* test) {
  // Walks the list, releasing each test's text, compiled expression and report. test->node is left
  // alone because it points into the schema document.
  while (test != nullptr) {
    xmlSchematronTest* next = test->next;
    xmlFree(test->test);
    xmlXPathFreeCompExpr(test->comp);
    xmlFree(test->report);
    xmlFree(test);
    test = next;
  }
}

void free_lets(xmlSchematronLet* let) {
  while (let != nullptr) {
    xmlSchematronLet* next = let->next;
    xmlFree(let->name);
    xmlXPathFreeCompExpr(let->comp);
    xmlFree(let);
    let = next;
  }
}

// Each rule owns its context text, tests, compiled pattern list and lets. Only the next chain is
// followed; the patNext chain links the same rule objects.
void free_rules(xmlSchematronRule* rule) {
  while (rule != nullptr) {
    xmlSchematronRule* next = rule->next;
    xmlFree(rule->context);
    free_tests(rule->tests);
    xmlFreePatternList(rule->pattern);
    free_lets(rule->lets);
    xmlFree(rule);
    rule = next;
  }
}

// Frees only each pattern's name. The rules a pattern lists are the objects on schema->rules,
// which free_rules releases.
void free_patterns(xmlSchematronPattern* pattern) {
  while (pattern != nullptr) {
    xmlSchematronPattern* next = pattern->next;
    xmlFree(pattern->name);
    xmlFree(pattern);
    pattern = next;
  }
}

// Zeroed after xmlMalloc so every pointer and count starts null or 0; null when allocation fails.
template <typename T>
T* new_zeroed() {
  auto* p = static_cast<T*>(xmlMalloc(sizeof(T)));
  if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

// The next element of the language among node and its following siblings.
xmlNode* language_element_from(xmlNode* node) {
  while (node != nullptr && !is_language_element(node)) node = node->nextSibling;
  return node;
}

// node must not be null; the search starts at its next sibling.
xmlNode* next_language_element(xmlNode* node) { return language_element_from(node->nextSibling); }

// The attribute's value, or null when absent; *oom is set when memory
// ran out while copying it.
xmlChar* attribute(const xmlNode* node, const char* name, bool* oom) {
  // The attribute is looked for first because xmlGetNoNsProp answers null both when it is absent
  // and when copying fails. A null after a successful find therefore means memory ran out.
  const xmlAttr* attr = node->properties;
  while (attr != nullptr && (attr->ns != nullptr || !xmlStrEqual(attr->name, to_x(name))))
    attr = attr->nextSibling;
  if (attr == nullptr) return nullptr;
  xmlChar* value = xmlGetNoNsProp(node, to_x(name));
  if (value == nullptr) *oom = true;
  return value;
}

// Reads a required, non-empty attribute; reports "<what> has no <attr>
// attribute" or "... an empty ..." and answers null otherwise.
xmlChar* required_attribute(xmlSchematronParserCtxt* ctxt, const xmlNode* node, const char* what,
                            const char* name, int code = kErrSchema) {
  // Absent, empty and out-of-memory each end in null with one report. The empty copy is freed
  // before its error is reported.
  bool oom = false;
  xmlChar* value = attribute(node, name, &oom);
  if (oom) {
    parse_memory_error(ctxt);
    return nullptr;
  }
  if (value == nullptr) {
    parse_error(ctxt, node, code, nullptr, "%s has no %s attribute", what, name);
    return nullptr;
  }
  if (value[0] == 0) {
    xmlFree(value);
    parse_error(ctxt, node, code, nullptr, "%s has an empty %s attribute", what, name);
    return nullptr;
  }
  return value;
}

// Compiles an XPath expression with the schema's namespaces. On failure
// reports "Failed to compile <what> expression <text>" unless the XPath
// engine already reported running out of memory.
xmlXPathCompExpr* compile_xpath(xmlSchematronParserCtxt* ctxt, const xmlNode* node,
                                const xmlChar* text, const char* what, int code = kErrSchema) {
  xmlXPathContext* xp = ctxt->xpathContext;
  // Cleared so the code checked below is this compile's own error and not one left from an earlier
  // expression.
  xmlResetError(&xp->lastError);
  xmlXPathCompExpr* comp = xmlXPathCtxtCompile(xp, text);
  if (comp != nullptr) return comp;
  // The engine has already reported running out of memory; only the count is raised so the schema
  // is still discarded.
  if (xp->lastError.code == XML_ERR_NO_MEMORY) {
    ctxt->errorCount++;
  } else {
    parse_error(ctxt, node, code, text, "Failed to compile %s expression %s", what, text);
  }
  return nullptr;
}

// ---- Namespaces ----

// Registers prefix -> uri for the expressions and keeps the pair for the
// rule contexts' patterns.
bool add_namespace(xmlSchematronParserCtxt* ctxt, const xmlChar* uri, const xmlChar* prefix) {
  // namespaces holds uri, prefix pairs in one flat array, ended by a null pair; nsCapacity counts
  // pairs. Growth comes when fewer than two pairs are free. For example, a fresh array holds 10
  // pairs and is doubled to 20 once nsCount reaches 8.
  if (ctxt->namespaces == nullptr || ctxt->nsCount + 2 >= ctxt->nsCapacity) {
    int cap = ctxt->namespaces == nullptr ? 10 : ctxt->nsCapacity * 2;
    auto* grown = static_cast<const xmlChar**>(
        xmlRealloc(static_cast<void*>(ctxt->namespaces), size_t(cap) * 2 * sizeof(xmlChar*)));
    if (grown == nullptr) return false;
    ctxt->namespaces = grown;
    ctxt->nsCapacity = cap;
    // Writes the terminator at once, so the array stays ended even if the lookups below fail.
    ctxt->namespaces[2 * ctxt->nsCount] = nullptr;  // a fresh array is terminated at once
    ctxt->namespaces[2 * ctxt->nsCount + 1] = nullptr;
  }
  // Interned in the dictionary, which the schema keeps a reference to, so the stored pointers
  // outlive this call and are never freed one by one.
  const xmlChar* u = xmlDictLookup(ctxt->dict, uri, -1);
  const xmlChar* p = xmlDictLookup(ctxt->dict, prefix, -1);
  if (u == nullptr || p == nullptr) return false;
  // Registered so later test and let expressions can use the prefix. The pair is also kept in
  // namespaces for xmlPatternCompileSafe in parse_rule.
  if (xmlXPathRegisterNs(ctxt->xpathContext, p, u) != 0) return false;
  ctxt->namespaces[2 * ctxt->nsCount] = u;
  ctxt->namespaces[2 * ctxt->nsCount + 1] = p;
  ctxt->nsCount++;
  ctxt->namespaces[2 * ctxt->nsCount] = nullptr;
  ctxt->namespaces[2 * ctxt->nsCount + 1] = nullptr;
  return true;
}

void parse_ns(xmlSchematronParserCtxt* ctxt, xmlNode* node) {
  bool oom = false;
  // Both attributes are read even after the first copy fails; oom stays set, and both copies are
  // freed at the end.
  xmlChar* uri = attribute(node, "uri", &oom);
  xmlChar* prefix = attribute(node, "prefix", &oom);
  if (oom) {
    parse_memory_error(ctxt);
  } else if (uri == nullptr || uri[0] == 0) {
    parse_error(ctxt, node, kErrSchema, nullptr, "ns element has no uri");
  } else if (prefix == nullptr || prefix[0] == 0) {
    parse_error(ctxt, node, kErrSchema, nullptr, "ns element has no prefix");
  } else if (!add_namespace(ctxt, uri, prefix)) {
    parse_memory_error(ctxt);
  }
  xmlFree(uri);
  xmlFree(prefix);
}

// ---- Rules ----

// Checks the value-of children of a message: each needs a select
// attribute that compiles.
void check_message(xmlSchematronParserCtxt* ctxt, xmlNode* test_node) {
  // Each value-of select is compiled only to report errors; the compiled result is thrown away.
  for (xmlNode* child = test_node->firstChild; child != nullptr; child = child->nextSibling) {
    if (!is_language_element(child, "value-of")) continue;
    bool oom = false;
    xmlChar* select = attribute(child, "select", &oom);
    if (oom) {
      parse_memory_error(ctxt);
      continue;
    }
    if (select == nullptr) {
      parse_error(ctxt, child, kErrValueOf, nullptr, "value-of has no select attribute");
      continue;
    }
    xmlXPathFreeCompExpr(compile_xpath(ctxt, child, select, "select", kErrValueOf));
    xmlFree(select);
  }
}

// Reads an assert or report into a test appended at *tail.
void parse_test(xmlSchematronParserCtxt* ctxt, xmlNode* node, int type, xmlSchematronTest*** tail) {
  // Element name used in the messages.
  const char* what = type == XML_SCHEMATRON_ASSERT ? "assert" : "report";
  xmlChar* text = required_attribute(ctxt, node, what, "test");
  if (text == nullptr) return;
  // The message is checked before the test is compiled, so errors in both are reported in one run.
  check_message(ctxt, node);
  xmlXPathCompExpr* comp = compile_xpath(ctxt, node, text, "test");
  if (comp == nullptr) {
    xmlFree(text);
    return;
  }
  auto* test = new_zeroed<xmlSchematronTest>();
  // The report is the element's whole text content, fetched only when the test was allocated. A
  // null from either step is handled as running out of memory.
  xmlChar* report = test != nullptr ? xmlNodeGetContent(node) : nullptr;
  if (report == nullptr) {
    xmlFree(test);
    xmlFree(text);
    xmlXPathFreeCompExpr(comp);
    parse_memory_error(ctxt);
    return;
  }
  // *tail points at the last test's next field, or at rule->tests, so tests keep document order.
  test->type = type;
  test->node = node;
  test->test = text;
  test->comp = comp;
  test->report = report;
  **tail = test;
  *tail = &test->next;
}

// Lets are pushed at the head of rule->lets, so they are stored in reverse document order. Only
// the name and the compiled value are kept; the value text is freed after compiling.
void parse_let(xmlSchematronParserCtxt* ctxt, xmlNode* node, xmlSchematronRule* rule) {
  xmlChar* name = required_attribute(ctxt, node, "let", "name");
  if (name == nullptr) return;
  xmlChar* value = required_attribute(ctxt, node, "let", "value");
  if (value == nullptr) {
    xmlFree(name);
    return;
  }
  xmlXPathCompExpr* comp = compile_xpath(ctxt, node, value, "let");
  xmlFree(value);
  if (comp == nullptr) {
    xmlFree(name);
    return;
  }
  auto* let = new_zeroed<xmlSchematronLet>();
  if (let == nullptr) {
    xmlFree(name);
    xmlXPathFreeCompExpr(comp);
    parse_memory_error(ctxt);
    return;
  }
  let->name = name;
  let->comp = comp;
  let->next = rule->lets;
  rule->lets = let;
}

// Reads a rule, appended to the schema's list and to its pattern's.
void parse_rule(xmlSchematronParserCtxt* ctxt, xmlNode* node, xmlSchematronRule*** schema_tail,
                xmlSchematronRule*** pattern_tail) {
  // A context that fails to compile is reported, but the rule is still built and read, so errors
  // in its tests are reported too; the error count then causes the schema to be discarded. rc < 0
  // means memory ran out, rc > 0 means a bad expression.
  xmlChar* context = required_attribute(ctxt, node, "rule", "context");
  if (context == nullptr) return;
  xmlPattern* compiled = nullptr;
  int rc =
      xmlPatternCompileSafe(context, ctxt->dict, PATTERN_FLAG_XPATH, ctxt->namespaces, &compiled);
  if (rc < 0) {
    parse_memory_error(ctxt);
  } else if (rc > 0) {
    parse_error(ctxt, node, kErrSchema, context, "Failed to compile context expression %s",
                context);
  }
  auto* rule = new_zeroed<xmlSchematronRule>();
  if (rule == nullptr) {
    xmlFree(context);
    xmlFreePatternList(compiled);
    parse_memory_error(ctxt);
    return;
  }
  // The rule goes on two lists: the schema's through next and its pattern's through patNext.
  rule->node = node;
  rule->context = context;
  rule->pattern = compiled;
  **schema_tail = rule;
  *schema_tail = &rule->next;
  **pattern_tail = rule;
  *pattern_tail = &rule->patNext;

  // parse_test appends through this pointer.
  xmlSchematronTest** test_tail = &rule->tests;
  bool has_test = false;  // an assert or report element, whether it compiled or not
  // Text, comments and elements outside the language are skipped by the sibling search.
  for (xmlNode* cur = language_element_from(node->firstChild); cur != nullptr;
       cur = next_language_element(cur)) {
    if (xmlStrEqual(cur->name, to_x("let"))) {
      parse_let(ctxt, cur, rule);
    } else if (xmlStrEqual(cur->name, to_x("assert"))) {
      has_test = true;
      parse_test(ctxt, cur, XML_SCHEMATRON_ASSERT, &test_tail);
    } else if (xmlStrEqual(cur->name, to_x("report"))) {
      has_test = true;
      parse_test(ctxt, cur, XML_SCHEMATRON_REPORT, &test_tail);
    } else {
      parse_error(ctxt, cur, kErrSchema, cur->name,
                  "Expecting an assert or a report element instead of %s", cur->name);
    }
  }
  // has_test is set even when the test failed, so such a rule gets only that test's error.
  if (!has_test) {
    parse_error(ctxt, node, kErrSchema, nullptr, "rule has no assert nor report element");
  }
}

void parse_pattern(xmlSchematronParserCtxt* ctxt, xmlNode* node, xmlSchematronRule*** rule_tail,
                   xmlSchematronPattern*** pattern_tail) {
  xmlSchematron* schema = ctxt->schema;
  // Counted before the name is checked. An unnamed pattern still counts for the "has no pattern"
  // check, but its rules are never read.
  schema->patternCount++;
  bool oom = false;
  xmlChar* name = attribute(node, "id", &oom);
  // The name attribute is read only when id is absent and no copy has failed.
  if (name == nullptr && !oom) name = attribute(node, "name", &oom);
  if (oom) {
    parse_memory_error(ctxt);
    return;
  }
  if (name == nullptr) return;  // an unnamed pattern is left out
  auto* pattern = new_zeroed<xmlSchematronPattern>();
  if (pattern == nullptr) {
    xmlFree(name);
    parse_memory_error(ctxt);
    return;
  }
  pattern->name = name;
  **pattern_tail = pattern;
  *pattern_tail = &pattern->next;

  // own_tail builds this pattern's patNext chain. rule_tail is shared by all patterns, so
  // schema->rules lists every rule in document order.
  xmlSchematronRule** own_tail = &pattern->rules;
  bool has_rule = false;
  for (xmlNode* cur = language_element_from(node->firstChild); cur != nullptr;
       cur = next_language_element(cur)) {
    if (xmlStrEqual(cur->name, to_x("rule"))) {
      has_rule = true;
      parse_rule(ctxt, cur, rule_tail, &own_tail);
    } else {
      parse_error(ctxt, cur, kErrSchema, cur->name, "Expecting a rule element instead of %s",
                  cur->name);
    }
  }
  if (!has_rule) parse_error(ctxt, node, kErrSchema, nullptr, "Pattern has no rule element");
}

// Obtains the schema document: read from the file or memory, or the
// caller's. Null after reporting.
xmlDoc* load_document(xmlSchematronParserCtxt* ctxt) {
  // With preserve, the caller's document is used as it is and is never read again or freed here.
  if (ctxt->preserve) {
    if (ctxt->doc == nullptr) {
      parse_error(ctxt, nullptr, kErrNoDoc, nullptr, "xmlSchematronParse: could not parse.\n");
    }
    return ctxt->doc;
  }
  // A document left by an earlier failed run is read afresh.
  xmlFreeDoc(ctxt->doc);
  ctxt->doc = nullptr;
  // A memory buffer takes precedence over a url. After reading it, url is set to the interned
  // placeholder name.
  if (ctxt->buffer != nullptr) {
    ctxt->doc =
        xmlReadMemory(ctxt->buffer, ctxt->size, kMemoryUrl, nullptr, XML_PARSE_SUBST_ENTITIES);
    if (ctxt->doc == nullptr) {
      parse_error(ctxt, nullptr, kErrParse, nullptr, "xmlSchematronParse: could not parse.\n");
      return nullptr;
    }
    const xmlChar* url = xmlDictLookup(ctxt->dict, to_x(kMemoryUrl), -1);
    if (url == nullptr) {
      parse_memory_error(ctxt);
      return nullptr;
    }
    ctxt->url = url;
    return ctxt->doc;
  }
  if (ctxt->url != nullptr) {
    ctxt->doc =
        xmlReadFile(reinterpret_cast<const char*>(ctxt->url), nullptr, XML_PARSE_SUBST_ENTITIES);
    if (ctxt->doc == nullptr) {
      parse_error(ctxt, nullptr, kErrLoad, ctxt->url, "xmlSchematronParse: could not load '%s'.\n",
                  ctxt->url);
    }
    return ctxt->doc;
  }
  // Reached only for a context with neither buffer, url nor document.
  parse_error(ctxt, nullptr, kErrNoDoc, nullptr, "xmlSchematronParse: could not parse.\n");
  return nullptr;
}

// Shared start of the three constructors: the dictionary and the XPath
// context that compiles the expressions with prefixes checked.
xmlSchematronParserCtxt* new_parser_ctxt() {
  auto* ctxt = new_zeroed<xmlSchematronParserCtxt>();
  if (ctxt == nullptr) {
    parse_memory_error(nullptr);
    return nullptr;
  }
  ctxt->dict = xmlDictCreate();
  // The XPath context is made only when the dictionary exists. On failure the partly built context
  // goes through the public free, which works because every field starts zeroed.
  ctxt->xpathContext = ctxt->dict != nullptr ? xmlXPathNewContext(nullptr) : nullptr;
  if (ctxt->xpathContext == nullptr) {
    xmlSchematronFreeParserCtxt(ctxt);
    parse_memory_error(nullptr);
    return nullptr;
  }
  // Expressions are then compiled with their prefixes checked, as the comment above says.
  ctxt->xpathContext->flags |= XPATH_FLAG_CHECK_NS;
  return ctxt;
}

}  // namespace
}  // namespace qx::schematron

using namespace qx::schematron;

// A null URL gives null without a report; the URL is interned in the context's dictionary.
xmlSchematronParserCtxt* xmlSchematronNewParserCtxt(const char* URL) {
  if (URL == nullptr) return nullptr;
  xmlSchematronParserCtxt* ctxt = new_parser_ctxt();
  if (ctxt == nullptr) return nullptr;
  ctxt->url = xmlDictLookup(ctxt->dict, to_x(URL), -1);
  if (ctxt->url == nullptr) {
    xmlSchematronFreeParserCtxt(ctxt);
    parse_memory_error(nullptr);
    return nullptr;
  }
  return ctxt;
}

// The buffer is kept by pointer, so it must stay alive until parsing. A size below 1 is rejected
// without a report.
xmlSchematronParserCtxt* xmlSchematronNewMemParserCtxt(const char* buffer, int size) {
  if (buffer == nullptr || size < 1) return nullptr;
  xmlSchematronParserCtxt* ctxt = new_parser_ctxt();
  if (ctxt == nullptr) return nullptr;
  ctxt->buffer = buffer;
  ctxt->size = size;
  return ctxt;
}

// preserve keeps the caller's document from being freed by the context or by the schema built from
// it.
xmlSchematronParserCtxt* xmlSchematronNewDocParserCtxt(xmlDoc* doc) {
  if (doc == nullptr) return nullptr;
  xmlSchematronParserCtxt* ctxt = new_parser_ctxt();
  if (ctxt == nullptr) return nullptr;
  ctxt->doc = doc;
  ctxt->preserve = 1;
  return ctxt;
}

void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxt* ctxt) {
  if (ctxt == nullptr) return;
  // Only a document the context read itself is freed.
  if (!ctxt->preserve) xmlFreeDoc(ctxt->doc);
  xmlXPathFreeContext(ctxt->xpathContext);
  xmlFree(static_cast<void*>(ctxt->namespaces));
  xmlDictFree(ctxt->dict);
  xmlFree(ctxt);
}

void xmlSchematronFree(xmlSchematron* schema) {
  if (schema == nullptr) return;
  // The dictionary is shared with the parser context through a reference taken in
  // xmlSchematronParse; xmlDictFree drops this schema's share.
  if (!schema->preserve) xmlFreeDoc(schema->doc);
  free_rules(schema->rules);
  free_patterns(schema->patterns);
  xmlFree(static_cast<void*>(schema->namespaces));
  xmlDictFree(schema->dict);
  xmlFree(schema);
}

xmlSchematron* xmlSchematronParse(xmlSchematronParserCtxt* ctxt) {
  if (ctxt == nullptr) return nullptr;
  // Reset so the same context can be parsed again.
  ctxt->errorCount = 0;
  // The expressions' own errors go where the schema's do.
  if (ctxt->serror != nullptr)
    xmlXPathSetErrorHandler(ctxt->xpathContext, ctxt->serror, ctxt->serrorData);
  xmlDoc* doc = load_document(ctxt);
  if (doc == nullptr) return nullptr;

  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    parse_error(ctxt, nullptr, kErrSchema, nullptr, "The schema has no document element.\n");
    return nullptr;
  }
  // The root must be a schema element in either namespace.
  if (!is_language_element(root, "schema")) {
    parse_error(ctxt, root, kErrSchema, ctxt->url,
                "The XML document '%s' is not a XML schematron document", ctxt->url);
    return nullptr;
  }

  xmlSchematron* schema = new_zeroed<xmlSchematron>();
  if (schema == nullptr) {
    parse_memory_error(ctxt);
    return nullptr;
  }
  schema->dict = ctxt->dict;
  // The extra reference lets the schema's dictionary outlive the parser context.
  xmlDictReference(ctxt->dict);
  ctxt->schema = schema;
  // Namespaces of an earlier run are not this schema's.
  ctxt->nsCount = 0;
  // The array is kept but ended at zero pairs. The XPath context's registrations are cleared as
  // well, so an earlier run's prefixes do not leak in.
  if (ctxt->namespaces != nullptr) ctxt->namespaces[0] = ctxt->namespaces[1] = nullptr;
  xmlXPathRegisteredNsCleanup(ctxt->xpathContext);

  // The order is fixed: an optional title, then ns elements, then patterns. An ns or title found
  // after a pattern is reported as "Expecting a pattern".
  xmlNode* cur = language_element_from(root->firstChild);
  if (cur != nullptr && xmlStrEqual(cur->name, to_x("title"))) {
    xmlChar* title = xmlNodeGetContent(cur);
    // The title is interned. A failed content copy or lookup is reported as running out of memory.
    schema->title = title != nullptr ? xmlDictLookup(ctxt->dict, title, -1) : nullptr;
    xmlFree(title);
    if (schema->title == nullptr) parse_memory_error(ctxt);
    cur = next_language_element(cur);
  }
  while (cur != nullptr && xmlStrEqual(cur->name, to_x("ns"))) {
    parse_ns(ctxt, cur);
    cur = next_language_element(cur);
  }
  xmlSchematronRule** rule_tail = &schema->rules;
  xmlSchematronPattern** pattern_tail = &schema->patterns;
  for (; cur != nullptr; cur = next_language_element(cur)) {
    if (xmlStrEqual(cur->name, to_x("pattern"))) {
      parse_pattern(ctxt, cur, &rule_tail, &pattern_tail);
    } else {
      parse_error(ctxt, cur, kErrSchema, cur->name, "Expecting a pattern element instead of %s",
                  cur->name);
    }
  }
  if (schema->patternCount == 0) {
    parse_error(ctxt, root, kErrSchema, ctxt->url, "The schematron document '%s' has no pattern",
                ctxt->url);
  }

  ctxt->schema = nullptr;
  // Any reported error discards the whole partly built schema. schema->doc is not set yet, so the
  // document stays with the context.
  if (ctxt->errorCount != 0) {
    xmlSchematronFree(schema);
    return nullptr;
  }
  // Ownership moves to the schema: the document, unless it is the caller's, and the namespace
  // array. The context is reset so a later parse starts a new array.
  schema->doc = doc;
  schema->preserve = ctxt->preserve;
  if (!ctxt->preserve) ctxt->doc = nullptr;
  schema->namespaces = ctxt->namespaces;
  schema->nsCount = ctxt->nsCount;
  ctxt->namespaces = nullptr;
  ctxt->nsCount = ctxt->nsCapacity = 0;
  return schema;
}
