// Error records and the raising operations: filling and copying records,
// the per-thread last error and handlers, the general, out-of-memory and
// parser-bound raisers with their precedence and counting rules, and the
// parser context's error accessors.
#include "runtime/error.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "runtime/format.h"

namespace qx {
namespace {

// Stored when a report has no format string, so a stored record's message is never null.
constexpr const char kNoMessage[] = "No error message provided";

// Reports are capped per context: after this many warnings (or errors) only
// the reports that change the parser's fate get through.
constexpr unsigned kMaxReports = 100;

// These reporters are given the whole record, formatted through the thread's generic function by
// raise_v, instead of being called with only the message.
bool is_builtin_reporter(xmlGenericErrorFunc f) {
  return f == xmlParserError || f == xmlParserWarning || f == xmlParserValidityError ||
         f == xmlParserValidityWarning || f == xmlDefaultGenericErrorHandler;
}

// Falls back to the default handler when the thread has none set.
xmlGenericErrorFunc thread_generic() {
  xmlGenericErrorFunc f = *__xmlGenericError();
  return f != nullptr ? f : xmlDefaultGenericErrorHandler;
}

// Everything a record holds except its message; strings are borrowed.
struct Fields {
  int domain;
  int code;
  xmlErrorLevel level;
  const char* file;
  int line;
  const char* str1;
  const char* str2;
  const char* str3;
  int int1;
  int int2;
  void* ctxt;
  void* node;
};

// Duplicates a string that may be null; false only when a copy of a
// non-null string could not be made.
bool dup_opt(const char* s, char** out) {
  *out = nullptr;
  if (s == nullptr) return true;
  *out = xmlMemStrdup(s);
  return *out != nullptr;
}

// Stores f into `to`, taking over `message` (non-null). The strings are
// duplicated first so that a failure leaves `to` as it was; `f` may borrow
// strings from `to` itself. Returns 0 or -1.
int store(xmlError* to, const Fields& f, char* message) {
  // Every duplication runs even after an earlier one fails, so all four out-pointers are set to a
  // copy or null and the cleanup can free all of them without checks.
  char *file, *s1, *s2, *s3;
  bool ok = dup_opt(f.file, &file);
  ok = dup_opt(f.str1, &s1) && ok;
  ok = dup_opt(f.str2, &s2) && ok;
  ok = dup_opt(f.str3, &s3) && ok;
  if (!ok) {
    xmlFree(message);
    xmlFree(file);
    xmlFree(s1);
    xmlFree(s2);
    xmlFree(s3);
    return -1;
  }
  // The reset comes only after every copy exists; on success `to` owns message, and on failure
  // message has already been freed.
  xmlResetError(to);
  to->domain = f.domain;
  to->code = f.code;
  to->message = message;
  to->level = f.level;
  to->file = file;
  to->line = f.line;
  to->str1 = s1;
  to->str2 = s2;
  to->str3 = s3;
  to->int1 = f.int1;
  to->int2 = f.int2;
  to->ctxt = f.ctxt;
  to->node = f.node;
  return 0;
}

// The result borrows e's strings and is valid only while e is unchanged.
Fields fields_of(const xmlError& e) {
  return Fields{e.domain, e.code, e.level, e.file, e.line, e.str1,
                e.str2,   e.str3, e.int1,  e.int2, e.ctxt, e.node};
}

// Sets the three fields of an out-of-memory report on an emptied record.
void set_memory_error(xmlError* e, int domain) {
  // Frees the record's strings before zeroing it, so the report carries no message, file or
  // strings.
  xmlResetError(e);
  std::memset(e, 0, sizeof(*e));
  e->domain = domain;
  e->code = XML_ERR_NO_MEMORY;
  e->level = XML_ERR_FATAL;
}

int raise_v(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel, void* data, void* ctx,
            const void* node, int domain, int code, xmlErrorLevel level, const char* file, int line,
            const xmlChar* str1, const xmlChar* str2, const xmlChar* str3, int int1, int col,
            const char* msg, va_list args) __attribute__((format(printf, 16, 0)));

int raise_v(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel, void* data, void* ctx,
            const void* node, int domain, int code, xmlErrorLevel level, const char* file, int line,
            const xmlChar* str1, const xmlChar* str2, const xmlChar* str3, int int1, int col,
            const char* msg, va_list args) {
  // A zero code marks an empty record, so it reports nothing and counts as success.
  if (code == 0) return 0;
  // Warnings are dropped entirely when the thread's warnings default is 0.
  if (level == XML_ERR_WARNING && *__xmlGetWarningsDefaultValue() == 0) return 0;

  xmlError* thread_record = __xmlLastError();
  xmlError* target = thread_record;
  // Parser-domain reports with a context are stored in the context's lastError and then copied to
  // the thread record; otherwise ctx is nulled so the record keeps no context pointer.
  if (is_parser_context_domain(domain) && ctx != nullptr) {
    target = &static_cast<xmlParserCtxt*>(ctx)->lastError;
  } else {
    ctx = nullptr;
  }

  if (node != nullptr) {
    const auto* n = static_cast<const xmlNode*>(node);
    // Namespace records have their own layout past the type field.
    if (n->type != XML_NAMESPACE_DECL) {
      const xmlNode* elem = n;
      // Walks up at most ten ancestors to find an element for the line; an attribute reaches its
      // element in one step, while a deeper chain leaves the line unknown.
      for (int i = 0; i < 10 && elem != nullptr && elem->type != XML_ELEMENT_NODE; ++i) {
        elem = elem->parent;
      }
      // A file given by the caller takes precedence over the document URL.
      if (file == nullptr && n->doc != nullptr && n->doc->URL != nullptr) {
        file = reinterpret_cast<const char*>(n->doc->URL);
      }
      // Only the element's own 16-bit line is used: 0 means unknown, and
      // 65535 stands for "65535 or more".
      if (line == 0 && elem != nullptr && elem->type == XML_ELEMENT_NODE) line = elem->line;
    }
  }

  char* message = nullptr;
  if (msg != nullptr) {
    xmlChar* text = nullptr;
    // The message is capped at kMaxErrorMessage; if formatting fails, -1 is returned and nothing
    // is stored.
    if (xmlStrFormatAlloc(&text, kMaxErrorMessage, msg, args) < 0) return -1;
    message = reinterpret_cast<char*>(text);
  }
  if (message == nullptr) {
    message = xmlMemStrdup(kNoMessage);
    if (message == nullptr) return -1;
  }

  // The column is stored in int2, and ctx is either the parser context or null, as decided above.
  Fields f{domain,
           code,
           level,
           file,
           line,
           reinterpret_cast<const char*>(str1),
           reinterpret_cast<const char*>(str2),
           reinterpret_cast<const char*>(str3),
           int1,
           col,
           ctx,
           const_cast<void*>(node)};
  if (store(target, f, message) < 0) return -1;
  // If this copy fails, the target record is already stored but -1 is still returned.
  if (target != thread_record && xmlCopyError(target, thread_record) < 0) return -1;

  // Delivery precedence: the caller's structured handler, then the thread's structured handler,
  // then the generic channel; custom channels receive only the message text.
  if (schannel != nullptr) {
    schannel(data, target);
  } else if (xmlStructuredErrorFunc ts = *__xmlStructuredError(); ts != nullptr) {
    ts(*__xmlStructuredErrorContext(), target);
  } else if (channel != nullptr) {
    if (is_builtin_reporter(channel)) {
      xmlFormatError(target, thread_generic(), *__xmlGenericErrorContext());
    } else {
      channel(data, "%s", target->message);
    }
  }
  return 0;
}

// Where a parser context sends a report of this domain and level, by
// precedence: the context's structured handler, the event table's
// structured one, the validation functions (validity domains), else the
// event table's error or warning slot.
struct CtxtHandlers {
  xmlStructuredErrorFunc schannel = nullptr;
  xmlGenericErrorFunc channel = nullptr;
  void* data = nullptr;
};

CtxtHandlers ctxt_handlers(const xmlParserCtxt* ctxt, int domain, xmlErrorLevel level) {
  CtxtHandlers h;
  const xmlSAXHandler* sax = ctxt->sax;
  // The event table's structured handler counts only when the table carries the SAX2 magic, and
  // the validation functions are used only when neither structured handler is set.
  if (ctxt->errorHandler != nullptr) {
    h.schannel = ctxt->errorHandler;
    h.data = ctxt->errorHandlerData;
  } else if (sax != nullptr && sax->initialized == XML_SAX2_MAGIC &&
             sax->structuredError != nullptr) {
    h.schannel = sax->structuredError;
    h.data = ctxt->userData;
  } else if (domain == XML_FROM_VALID || domain == XML_FROM_DTD) {
    h.channel = level == XML_ERR_WARNING ? ctxt->validCtxt.warningFunc : ctxt->validCtxt.errorFunc;
    h.data = ctxt->validCtxt.userData;
  } else if (sax != nullptr) {
    h.channel = level == XML_ERR_WARNING ? sax->warning : sax->error;
    h.data = ctxt->userData;
  }
  return h;
}

}  // namespace

// Returns 0, or -1 when the record could not be built or copied for lack of memory.
int xmlRaiseError(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel, void* data,
                  void* ctx, const void* node, int domain, int code, xmlErrorLevel level,
                  const char* file, int line, const xmlChar* str1, const xmlChar* str2,
                  const xmlChar* str3, int int1, int col, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  int res = raise_v(schannel, channel, data, ctx, node, domain, code, level, file, line, str1, str2,
                    str3, int1, col, msg, args);
  va_end(args);
  return res;
}

// Builds no message, so raising allocates nothing; the thread record is always set, and extra is
// also set unless it is the same record.
void xmlRaiseMemoryError(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel, void* data,
                         int domain, xmlError* extra) {
  xmlError* thread_record = __xmlLastError();
  set_memory_error(thread_record, domain);
  if (extra != nullptr && extra != thread_record) set_memory_error(extra, domain);

  if (schannel != nullptr) {
    schannel(data, thread_record);
  } else if (xmlStructuredErrorFunc ts = *__xmlStructuredError(); ts != nullptr) {
    ts(*__xmlStructuredErrorContext(), thread_record);
  } else if (channel != nullptr) {
    channel(data, "%s", "quarnix2: out of memory\n");
  }
}

void xmlCtxtRaiseError(xmlParserCtxt* ctxt, const void* node, int domain, int code,
                       xmlErrorLevel level, const xmlChar* str1, const xmlChar* str2,
                       const xmlChar* str3, int int1, const char* msg, ...) {
  // No-memory codes are diverted so that reporting them attempts no allocation.
  if (code == XML_ERR_NO_MEMORY) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  va_list args;
  // Without a context, the report goes to the thread's handlers; a failure is turned into a memory
  // error.
  if (ctxt == nullptr) {
    va_start(args, msg);
    int res = raise_v(nullptr, nullptr, nullptr, nullptr, node, domain, code, level, nullptr, 0,
                      str1, str2, str3, int1, 0, msg, args);
    va_end(args);
    if (res < 0) xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    return;
  }

  // Once disableSAX is 2 or the last error is catastrophic, further reports are dropped without
  // being counted.
  if (ctxt->disableSAX > 1 || xmlCtxtIsCatastrophicError(ctxt)) return;

  // Warnings stop at 100. After 100 errors, a report still passes if it is the first fatal error
  // (wellFormed is still 1) or catastrophic; a second fatal error is then dropped. errorCount
  // saturates at USHRT_MAX.
  if (level == XML_ERR_WARNING) {
    if (ctxt->warningCount >= kMaxReports) return;
    ctxt->warningCount++;
  } else if (level >= XML_ERR_ERROR) {
    if (ctxt->errorCount >= kMaxReports) {
      bool first_fatal = level == XML_ERR_FATAL && ctxt->wellFormed == 1;
      if (!first_fatal && !xmlIsCatastrophicError(level, code)) return;
    }
    if (ctxt->errorCount < USHRT_MAX) ctxt->errorCount++;
  }

  // Muted reports are still counted and stored; their delivery is skipped only because the
  // handlers stay null.
  bool muted = (ctxt->options & XML_PARSE_NO_ERRORS) != 0 ||
               (level == XML_ERR_WARNING && (ctxt->options & XML_PARSE_NO_WARNINGS) != 0);
  CtxtHandlers h;
  if (!muted) h = ctxt_handlers(ctxt, domain, level);

  const char* file = nullptr;
  int line = 0;
  int col = 0;
  const xmlParserInput* input = ctxt->input;
  if (input != nullptr) {
    // An input with no file name takes its position from the input below it; with three inputs,
    // that is index 1.
    if (input->filename == nullptr && ctxt->inputCount >= 2 && ctxt->inputStack != nullptr) {
      input = ctxt->inputStack[ctxt->inputCount - 2];
    }
    if (input != nullptr) {
      file = input->filename;
      line = input->line;
      col = input->column;
    }
  }

  va_start(args, msg);
  int res = raise_v(h.schannel, h.channel, h.data, ctxt, node, domain, code, level, file, line,
                    str1, str2, str3, int1, col, msg, args);
  va_end(args);
  if (res < 0) {
    xmlCtxtErrMemory(ctxt);
    return;
  }

  // A fatal error clears wellFormed. A catastrophic one sets disableSAX to 2, which blocks all
  // later reports; otherwise, without recovery, it is set to 1.
  if (level >= XML_ERR_ERROR) ctxt->errNo = code;
  if (level == XML_ERR_FATAL) {
    ctxt->wellFormed = 0;
    if (xmlCtxtIsCatastrophicError(ctxt)) {
      ctxt->disableSAX = 2;
    } else if (ctxt->recovery == 0) {
      ctxt->disableSAX = 1;
    }
  }
}

// Always fatal and in the parser domain; extra becomes str1 and is appended after a colon.
void xmlCtxtRaiseErrorCode(xmlParserCtxt* ctxt, int code, const char* extra) {
  const char* text = xmlErrorMessageOfCode(code);
  const auto* str1 = reinterpret_cast<const xmlChar*>(extra);
  if (extra != nullptr) {
    xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, str1, nullptr, nullptr,
                      0, "%s: %s\n", text, extra);
  } else {
    xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, nullptr, nullptr,
                      nullptr, 0, "%s\n", text);
  }
}

// I/O failures are fatal, except a missing resource (a warning, or an error when validating) and a
// network attempt (an error).
void xmlCtxtIOError(xmlParserCtxt* ctxt, int code, const char* uri) {
  xmlErrorLevel level = XML_ERR_FATAL;
  if (code == XML_IO_UNKNOWN || code == XML_IO_ENOENT) {
    // A missing resource is only a warning unless the document must be
    // validated against it.
    level = (ctxt != nullptr && ctxt->validate) ? XML_ERR_ERROR : XML_ERR_WARNING;
  } else if (code == XML_IO_NETWORK_ATTEMPT) {
    level = XML_ERR_ERROR;
  }
  const char* text = xmlErrorMessageOfCode(code);
  const auto* str1 = reinterpret_cast<const xmlChar*>(uri);
  if (uri != nullptr) {
    xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_IO, code, level, str1, nullptr, nullptr, 0,
                      "failed to load \"%s\": %s\n", uri, text);
  } else {
    xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_IO, code, level, nullptr, nullptr, nullptr, 0, "%s\n",
                      text);
  }
}

bool xmlIsCatastrophicError(int level, int code) {
  // Catastrophic means fatal with one of four listed codes, or with a code from 1500 to 1599.
  if (level != XML_ERR_FATAL) return false;
  switch (code) {
    case XML_ERR_INTERNAL_ERROR:
    case XML_ERR_NO_MEMORY:
    case XML_ERR_ARGUMENT:
    case XML_ERR_SYSTEM:
      return true;
    default:
      return code >= 1500 && code <= 1599;
  }
}

bool xmlCtxtIsCatastrophicError(const xmlParserCtxt* ctxt) {
  // A null context counts as catastrophic, so xmlCtxtGetStatus reports it as stopped.
  if (ctxt == nullptr) return true;
  return xmlIsCatastrophicError(ctxt->lastError.level, ctxt->lastError.code);
}

void error_forget_context(const xmlParserCtxt* ctxt) {
  xmlError* e = __xmlLastError();
  // Clears the thread record's pointer to this context, so the record no longer refers to it.
  if (ctxt != nullptr && e->ctxt == ctxt) e->ctxt = nullptr;
}

}  // namespace qx

using qx::xmlRaiseMemoryError;

extern "C" {

QUARNIX_API void xmlSetGenericErrorFunc(void* ctx, xmlGenericErrorFunc handler) {
  *__xmlGenericErrorContext() = ctx;
  *__xmlGenericError() = handler != nullptr ? handler : xmlDefaultGenericErrorHandler;
}

QUARNIX_API void xmlSetStructuredErrorFunc(void* ctx, xmlStructuredErrorFunc handler) {
  *__xmlStructuredErrorContext() = ctx;
  *__xmlStructuredError() = handler;
}

QUARNIX_API const xmlError* xmlGetLastError(void) {
  const xmlError* e = __xmlLastError();
  // Returns null when the thread has nothing recorded.
  return e->code != 0 ? e : nullptr;
}

QUARNIX_API void xmlResetLastError(void) { xmlResetError(__xmlLastError()); }

QUARNIX_API void xmlResetError(xmlError* err) {
  // A record with code 0 is treated as already empty and left untouched.
  if (err == nullptr || err->code == 0) return;
  xmlFree(err->message);
  xmlFree(err->file);
  xmlFree(err->str1);
  xmlFree(err->str2);
  xmlFree(err->str3);
  std::memset(err, 0, sizeof(*err));
}

QUARNIX_API int xmlCopyError(const xmlError* from, xmlError* to) {
  if (from == nullptr || to == nullptr) return -1;
  if (from == to) return 0;
  // Copying an empty record empties the destination.
  if (from->code == 0) {
    xmlResetError(to);
    return 0;
  }
  // store takes over this copy on success and frees it on failure.
  char* message = xmlMemStrdup(from->message != nullptr ? from->message : qx::kNoMessage);
  if (message == nullptr) return -1;
  return qx::store(to, qx::fields_of(*from), message);
}

QUARNIX_API void xmlCtxtSetErrorHandler(xmlParserCtxt* ctxt, xmlStructuredErrorFunc handler,
                                        void* data) {
  if (ctxt == nullptr) return;
  ctxt->errorHandler = handler;
  ctxt->errorHandlerData = data;
}

QUARNIX_API const xmlError* xmlCtxtGetLastError(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->lastError.code == 0) return nullptr;
  return &ctxt->lastError;
}

QUARNIX_API void xmlCtxtResetLastError(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr) return;
  ctxt->errNo = 0;
  xmlResetError(&ctxt->lastError);
}

QUARNIX_API void xmlCtxtErrMemory(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr) {
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_PARSER, nullptr);
    return;
  }
  // Ends parsing: the EOF state, with disableSAX set to 2, suppresses all later reports, and
  // lastError then receives the memory record.
  ctxt->errNo = XML_ERR_NO_MEMORY;
  ctxt->inputState = XML_STATE_EOF;
  ctxt->wellFormed = 0;
  ctxt->disableSAX = 2;

  qx::CtxtHandlers h = qx::ctxt_handlers(ctxt, XML_FROM_PARSER, XML_ERR_FATAL);
  xmlRaiseMemoryError(h.schannel, h.channel, h.data, XML_FROM_PARSER, &ctxt->lastError);
}

QUARNIX_API int xmlCtxtGetStatus(xmlParserCtxt* ctxt) {
  constexpr int kStopped =
      XML_STATUS_NOT_WELL_FORMED | XML_STATUS_NOT_NS_WELL_FORMED | XML_STATUS_CATASTROPHIC_ERROR;
  if (ctxt == nullptr) return kStopped;
  if (qx::xmlCtxtIsCatastrophicError(ctxt)) {
    // With a catastrophic error, all three stop flags are set, plus validation failure when
    // validating, regardless of the valid flag.
    return ctxt->validate ? kStopped | XML_STATUS_DTD_VALIDATION_FAILED : kStopped;
  }
  int status = 0;
  if (!ctxt->wellFormed) status |= XML_STATUS_NOT_WELL_FORMED;
  if (!ctxt->nsWellFormed) status |= XML_STATUS_NOT_NS_WELL_FORMED;
  if (ctxt->validate && !ctxt->valid) status |= XML_STATUS_DTD_VALIDATION_FAILED;
  return status;
}

}  // extern "C"
