// Test helper of the production and element tests: an event table that
// writes every event it receives as compact text (adjacent character
// events merged), and a parse of a whole document through it that also
// records the errors raised.
#ifndef QUARNIX_TESTS_PARSER_LEX_RECORDER_H
#define QUARNIX_TESTS_PARSER_LEX_RECORDER_H

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"

namespace qxtest {

// Event text:
//   <{uri}p:name xmlns:p="u" {uri}q:att="v" d="w"*>   namespace-aware start
//                                                    (* marks a default)
//   </p:name>                                        end
//   "text"  ~"blanks"  [CDATA[text]]  <!--text-->  <?target data?>  &name;
//   <name att="v">                                   plain start (SAX1)
class Recorder {
 public:
  std::string events;

  // A version-2 table whose slots record into the Recorder given as the
  // context's userData.
  static xmlSAXHandler handler() {
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof(h));
    h.initialized = XML_SAX2_MAGIC;
    h.startElementNs = start_ns;
    h.endElementNs = end_ns;
    h.startElement = start;
    h.endElement = end;
    h.characters = [](void* u, const xmlChar* s, int n) { self(u)->text("\"", s, n); };
    h.ignorableWhitespace = [](void* u, const xmlChar* s, int n) { self(u)->text("~\"", s, n); };
    h.cdataBlock = [](void* u, const xmlChar* s, int n) {
      self(u)->add("[CDATA[" + str(s, n) + "]]");
    };
    h.comment = [](void* u, const xmlChar* s) { self(u)->add("<!--" + str(s) + "-->"); };
    h.processingInstruction = [](void* u, const xmlChar* t, const xmlChar* d) {
      self(u)->add("<?" + str(t) + (d != nullptr ? " " + str(d) : std::string()) + "?>");
    };
    h.reference = [](void* u, const xmlChar* name) { self(u)->add("&" + str(name) + ";"); };
    return h;
  }

  // Merges adjacent text events of one kind.
  void text(const char* kind, const xmlChar* s, int n) {
    if (pending_kind_ != kind) flush();
    pending_kind_ = kind;
    pending_ += str(s, n);
  }
  void add(const std::string& event) {
    flush();
    events += event;
  }
  void flush() {
    if (!pending_kind_.empty()) events += pending_kind_ + pending_ + "\"";
    pending_kind_.clear();
    pending_.clear();
  }

  static std::string str(const xmlChar* s, int n = -1) {
    if (s == nullptr) return "(null)";
    const char* c = reinterpret_cast<const char*>(s);
    return n < 0 ? std::string(c) : std::string(c, static_cast<size_t>(n));
  }

 private:
  static Recorder* self(void* u) { return static_cast<Recorder*>(u); }
  static std::string qname(const xmlChar* prefix, const xmlChar* local) {
    return prefix != nullptr ? str(prefix) + ":" + str(local) : str(local);
  }
  static void start_ns(void* u, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                       int nb_ns, const xmlChar** ns, int nb_atts, int nb_def,
                       const xmlChar** atts) {
    std::string e = "<";
    if (uri != nullptr) e += "{" + str(uri) + "}";
    e += qname(prefix, local);
    for (int i = 0; i < nb_ns; ++i) {
      e += ns[2 * i] != nullptr ? " xmlns:" + str(ns[2 * i]) : std::string(" xmlns");
      e += "=\"" + str(ns[2 * i + 1]) + "\"";
    }
    for (int i = 0; i < nb_atts; ++i) {
      const xmlChar** a = &atts[5 * i];
      e += " ";
      if (a[2] != nullptr) e += "{" + str(a[2]) + "}";
      e += qname(a[1], a[0]) + "=\"" + str(a[3], static_cast<int>(a[4] - a[3])) + "\"";
      if (i >= nb_atts - nb_def) e += "*";
    }
    self(u)->add(e + ">");
  }
  static void end_ns(void* u, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    self(u)->add("</" + qname(prefix, local) + ">");
  }
  static void start(void* u, const xmlChar* name, const xmlChar** atts) {
    std::string e = "<" + str(name);
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
      e += " " + str(atts[i]) + "=\"" + str(atts[i + 1]) + "\"";
    self(u)->add(e + ">");
  }
  static void end(void* u, const xmlChar* name) { self(u)->add("</" + str(name) + ">"); }

  std::string pending_kind_;
  std::string pending_;
};

// A memory block read in pieces of at most `chunk` bytes.
struct Source {
  std::string_view rest;
  int chunk;
  static int read(void* data, char* buf, int len) {
    auto* src = static_cast<Source*>(data);
    size_t n = src->rest.size();
    if (n > static_cast<size_t>(src->chunk)) n = static_cast<size_t>(src->chunk);
    if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
    std::memcpy(buf, src->rest.data(), n);
    src->rest.remove_prefix(n);
    return static_cast<int>(n);
  }
};

// One error as seen by the context's structured handler.
struct RecordedError {
  int domain;
  int code;
  int level;
  int line;
  std::string message;
};

// Parses doc with the recorder's table and the given options; keeps the
// events, the errors and the context's final flags. chunk 0 reads doc in
// place from memory; chunk n > 0 reads it through a callback that hands
// over at most n bytes per call, so every production meets the end of the
// buffer and refills.
struct RecordedParse {
  RecordedParse(std::string_view doc, int options, int chunk = 0) {
    xmlSAXHandler h = Recorder::handler();
    Recorder rec;
    xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, &rec);
    if (ctxt == nullptr) return;
    created = true;
    xmlCtxtSetErrorHandler(
        ctxt,
        [](void* data, const xmlError* err) {
          static_cast<std::vector<RecordedError>*>(data)->push_back(
              {err->domain, err->code, static_cast<int>(err->level), err->line,
               err->message != nullptr ? err->message : ""});
        },
        &errors);
    xmlDoc* out = nullptr;
    if (chunk <= 0) {
      out = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "test.xml", nullptr,
                              options);
    } else {
      Source src{doc, chunk};
      out = xmlCtxtReadIO(ctxt, Source::read, nullptr, &src, "test.xml", nullptr, options);
    }
    if (out != nullptr) xmlFreeDoc(out);
    rec.flush();
    events = rec.events;
    wellFormed = ctxt->wellFormed;
    nsWellFormed = ctxt->nsWellFormed;
    valid = ctxt->valid;
    xmlFreeParserCtxt(ctxt);
  }

  bool created = false;
  std::string events;
  std::vector<RecordedError> errors;
  int wellFormed = 0;
  int nsWellFormed = 0;
  int valid = 0;

  std::vector<int> codes() const {
    std::vector<int> out;
    for (const RecordedError& e : errors) out.push_back(e.code);
    return out;
  }
  const RecordedError* find(int code) const {
    for (const RecordedError& e : errors)
      if (e.code == code) return &e;
    return nullptr;
  }
};

}  // namespace qxtest

#endif  // QUARNIX_TESTS_PARSER_LEX_RECORDER_H
