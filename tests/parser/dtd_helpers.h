// Helpers of the DTD and entity tests: a parse through a reusable context
// that keeps every error raised, an event table that records declaration
// events as text while still building the tree, and fixture paths.
#ifndef QUARNIX_TESTS_PARSER_DTD_HELPERS_H
#define QUARNIX_TESTS_PARSER_DTD_HELPERS_H

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/tree_dump.h"

namespace qxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) {
  return s == nullptr ? "(null)" : std::string(reinterpret_cast<const char*>(s));
}

// Path of a file under tests/data/parser/dtd/.
inline std::string dtd_fixture(std::string_view name) {
  return std::string(QX_TEST_DATA_DIR) + "/parser/dtd/" + std::string(name);
}

// While alive, errors raised outside a context with a handler of its own
// are dropped instead of printed (entry points that make their own
// context).
class QuietErrors {
 public:
  QuietErrors() {
    xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};

struct DtdError {
  int domain;
  int code;
  int level;
  int line;
  std::string message;
};

// Content model as text: OR(a,SEQ(b,c))* with the occurrence suffix after
// each node.
inline std::string render_model(const xmlElementContent* c) {
  if (c == nullptr) return "(null)";
  std::string s;
  switch (c->kind) {
    case XML_CONTENT_PCDATA:
      s = "#PCDATA";
      break;
    case XML_CONTENT_ELEMENT:
      s = c->prefix != nullptr ? S(c->prefix) + ":" + S(c->name) : S(c->name);
      break;
    case XML_CONTENT_SEQ:
      s = "SEQ(" + render_model(c->firstOperand) + "," + render_model(c->secondOperand) + ")";
      break;
    case XML_CONTENT_OR:
      s = "OR(" + render_model(c->firstOperand) + "," + render_model(c->secondOperand) + ")";
      break;
  }
  switch (c->occurrence) {
    case XML_OCCUR_OPT:
      return s + "?";
    case XML_OCCUR_MULT:
      return s + "*";
    case XML_OCCUR_PLUS:
      return s + "+";
    default:
      return s;
  }
}

// Parses a document from memory (or a file when from_file) through one
// context, with the default tree-building handlers whose declaration
// slots also record their events in `decls`:
//   ELEMENT name kind model | ATTLIST elem attr type mode "default" [enum]
//   ENTITY name kind pub sys "content" | UNPARSED name pub sys notation
//   NOTATION name pub sys
// Frees the document and the context on destruction.
class DtdParse {
 public:
  DtdParse(std::string_view xml, int options = 0, const char* url = "test.xml") {
    setup();
    if (ctxt == nullptr) return;
    doc = xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), url, nullptr, options);
  }
  // Reads the fixture file name (under tests/data/parser/dtd/).
  static DtdParse file(std::string_view name, int options = 0) {
    DtdParse p;
    p.setup();
    if (p.ctxt != nullptr)
      p.doc = xmlCtxtReadFile(p.ctxt, dtd_fixture(name).c_str(), nullptr, options);
    return p;
  }
  DtdParse(DtdParse&& o) noexcept
      : ctxt(o.ctxt), doc(o.doc), errors(std::move(o.errors)), decls(std::move(o.decls)) {
    o.ctxt = nullptr;
    o.doc = nullptr;
    if (ctxt != nullptr) {
      xmlCtxtSetErrorHandler(ctxt, on_error, this);
      ctxt->appPrivate = this;
    }
  }
  ~DtdParse() {
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
  }
  DtdParse(const DtdParse&) = delete;
  DtdParse& operator=(const DtdParse&) = delete;

  const DtdError* first(int code) const {
    for (const DtdError& e : errors)
      if (e.code == code) return &e;
    return nullptr;
  }
  bool has(int code) const { return first(code) != nullptr; }
  int count(int code) const {
    int n = 0;
    for (const DtdError& e : errors) n += e.code == code;
    return n;
  }
  std::string codes() const {
    std::string s;
    for (const DtdError& e : errors) s += std::to_string(e.code) + " ";
    return s;
  }
  std::string dump() const { return dump_tree(doc); }
  // The root element's dump, or "(no document)".
  std::string root() const {
    xmlNode* r = xmlDocGetRootElement(doc);
    return r != nullptr ? dump_node(r) : std::string("(no document)");
  }

  xmlParserCtxt* ctxt = nullptr;
  xmlDoc* doc = nullptr;
  std::vector<DtdError> errors;
  std::string decls;

 private:
  DtdParse() = default;

  void setup() {
    xmlSAXHandler h;
    xmlSAXVersion(&h, 2);
    h.elementDecl = on_element;
    h.attributeDecl = on_attribute;
    h.entityDecl = on_entity;
    h.unparsedEntityDecl = on_unparsed;
    h.notationDecl = on_notation;
    ctxt = xmlNewSAXParserCtxt(&h, nullptr);
    if (ctxt == nullptr) return;
    xmlCtxtSetErrorHandler(ctxt, on_error, this);
    ctxt->appPrivate = this;
  }
  static DtdParse* self(void* ctx) {
    return static_cast<DtdParse*>(static_cast<xmlParserCtxt*>(ctx)->appPrivate);
  }
  static void on_error(void* data, const xmlError* err) {
    static_cast<DtdParse*>(data)->errors.push_back({err->domain, err->code,
                                                    static_cast<int>(err->level), err->line,
                                                    err->message != nullptr ? err->message : ""});
  }
  static void on_element(void* ctx, const xmlChar* name, int type, xmlElementContent* content) {
    self(ctx)->decls +=
        "ELEMENT " + S(name) + " " + std::to_string(type) + " " + render_model(content) + "\n";
    xmlSAX2ElementDecl(ctx, name, type, content);
  }
  static void on_attribute(void* ctx, const xmlChar* elem, const xmlChar* name, int type, int def,
                           const xmlChar* value, xmlEnumeration* tree) {
    std::string e = "ATTLIST " + S(elem) + " " + S(name) + " " + std::to_string(type) + " " +
                    std::to_string(def) + " \"" + S(value) + "\"";
    for (xmlEnumeration* t = tree; t != nullptr; t = t->next)
      e += (t == tree ? " [" : "|") + S(t->value) + (t->next == nullptr ? "]" : "");
    self(ctx)->decls += e + "\n";
    xmlSAX2AttributeDecl(ctx, elem, name, type, def, value, tree);
  }
  static void on_entity(void* ctx, const xmlChar* name, int type, const xmlChar* pub,
                        const xmlChar* sys, xmlChar* content) {
    self(ctx)->decls += "ENTITY " + S(name) + " " + std::to_string(type) + " " + S(pub) + " " +
                        S(sys) + " \"" + S(content) + "\"\n";
    xmlSAX2EntityDecl(ctx, name, type, pub, sys, content);
  }
  static void on_unparsed(void* ctx, const xmlChar* name, const xmlChar* pub, const xmlChar* sys,
                          const xmlChar* notation) {
    self(ctx)->decls +=
        "UNPARSED " + S(name) + " " + S(pub) + " " + S(sys) + " " + S(notation) + "\n";
    xmlSAX2UnparsedEntityDecl(ctx, name, pub, sys, notation);
  }
  static void on_notation(void* ctx, const xmlChar* name, const xmlChar* pub, const xmlChar* sys) {
    self(ctx)->decls += "NOTATION " + S(name) + " " + S(pub) + " " + S(sys) + "\n";
    xmlSAX2NotationDecl(ctx, name, pub, sys);
  }
};

}  // namespace qxtest

#endif  // QUARNIX_TESTS_PARSER_DTD_HELPERS_H
