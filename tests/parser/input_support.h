// Helpers of the parser input and context tests: a context over given
// bytes that records every error raised on it.
#ifndef QUARNIX_TESTS_PARSER_INPUT_SUPPORT_H
#define QUARNIX_TESTS_PARSER_INPUT_SUPPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "quarnix/parser.h"

namespace qxtest {

// One error as the context's structured handler saw it.
struct SeenError {
  int domain;
  int code;
  int level;
  int line;
  int column;
  std::string message;
  std::string str1;
};

// Collects the errors handed to a context's structured handler.
class ErrorLog {
 public:
  static void handler(void* data, const xmlError* err) {
    auto* self = static_cast<ErrorLog*>(data);
    self->errors.push_back({err->domain, err->code, static_cast<int>(err->level), err->line,
                            err->int2, err->message != nullptr ? err->message : "",
                            err->str1 != nullptr ? err->str1 : ""});
  }
  void attach(xmlParserCtxt* ctxt) { xmlCtxtSetErrorHandler(ctxt, handler, this); }
  int count(int code) const {
    int n = 0;
    for (const SeenError& e : errors) n += e.code == code;
    return n;
  }
  const SeenError* first(int code) const {
    for (const SeenError& e : errors)
      if (e.code == code) return &e;
    return nullptr;
  }
  std::vector<SeenError> errors;
};

// A context with the given bytes pushed as its input (a copy, read as a
// memory source), errors logged. Owns both.
class CtxtOver {
 public:
  explicit CtxtOver(std::string_view bytes, int options = 0, const char* url = nullptr) {
    ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return;
    log.attach(ctxt);
    if (options != 0) xmlCtxtSetOptions(ctxt, options);
    xmlParserInput* in = xmlNewInputFromMemory(url, bytes.data(), bytes.size(), 0);
    if (in != nullptr && xmlCtxtPushInput(ctxt, in) < 0) xmlFreeInputStream(in);
  }
  ~CtxtOver() { xmlFreeParserCtxt(ctxt); }
  CtxtOver(const CtxtOver&) = delete;
  CtxtOver& operator=(const CtxtOver&) = delete;

  xmlParserInput* input() const { return ctxt->input; }
  std::string_view ahead() const {
    return {reinterpret_cast<const char*>(ctxt->input->cur),
            static_cast<size_t>(ctxt->input->end - ctxt->input->cur)};
  }

  xmlParserCtxt* ctxt = nullptr;
  ErrorLog log;
};

}  // namespace qxtest

#endif  // QUARNIX_TESTS_PARSER_INPUT_SUPPORT_H
