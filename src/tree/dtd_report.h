// Validity reports of the DTD tables: through the parser's error path when
// the validation context belongs to a parser, else through the generic
// channel with the context's callbacks. A null context reports nothing,
// except memory failures, which are always recorded.
#ifndef QUARNIX_SRC_TREE_DTD_REPORT_H
#define QUARNIX_SRC_TREE_DTD_REPORT_H

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/valid.h"
#include "runtime/error.h"

namespace qx {

inline xmlParserCtxt* valid_parser(const xmlValidCtxt* ctxt) {
  if (ctxt == nullptr || (ctxt->flags & VALID_FLAG_IN_PARSER) == 0) return nullptr;
  return static_cast<xmlParserCtxt*>(ctxt->userData);
}

// Out-of-memory in the validity domain.
[[gnu::cold]] inline void valid_oom(xmlValidCtxt* ctxt) {
  xmlParserCtxt* parser = valid_parser(ctxt);
  if (parser != nullptr) {
    xmlCtxtErrMemory(parser);
    return;
  }
  xmlRaiseMemoryError(nullptr, ctxt != nullptr ? ctxt->errorFunc : nullptr,
                      ctxt != nullptr ? ctxt->userData : nullptr, XML_FROM_VALID, nullptr);
}

}  // namespace qx

// Reports msg (a literal format) with its arguments at the given level on
// node, in the validity domain, with s1..s3 as the record's strings.
#define QX_VALID_REPORT(ctxt, node, code, level, s1, s2, s3, msg, ...)                           \
  do {                                                                                           \
    xmlValidCtxt* qx_vc = (ctxt);                                                                \
    if (qx_vc == nullptr) break;                                                                 \
    xmlParserCtxt* qx_pc = qx::valid_parser(qx_vc);                                              \
    if (qx_pc != nullptr) {                                                                      \
      qx::xmlCtxtRaiseError(qx_pc, (node), XML_FROM_VALID, (code), (level), (s1), (s2), (s3), 0, \
                            msg __VA_OPT__(, ) __VA_ARGS__);                                     \
    } else {                                                                                     \
      xmlGenericErrorFunc qx_ch =                                                                \
          (level) == XML_ERR_WARNING ? qx_vc->warningFunc : qx_vc->errorFunc;                    \
      if (qx::xmlRaiseError(nullptr, qx_ch, qx_vc->userData, nullptr, (node), XML_FROM_VALID,    \
                            (code), (level), nullptr, 0, (s1), (s2), (s3), 0, 0,                 \
                            msg __VA_OPT__(, ) __VA_ARGS__) < 0)                                 \
        qx::xmlRaiseMemoryError(nullptr, qx_ch, qx_vc->userData, XML_FROM_VALID, nullptr);       \
    }                                                                                            \
  } while (0)

#endif  // QUARNIX_SRC_TREE_DTD_REPORT_H
