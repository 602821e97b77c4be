// Internal error raising: every subsystem reports through these. They fill
// the structured record (the thread's last error, and a parser context's
// lastError for parser-context domains), update parser state, and hand the
// record to the winning handler. Nothing here is exported.
#ifndef QUARNIX_SRC_RUNTIME_ERROR_H
#define QUARNIX_SRC_RUNTIME_ERROR_H

#include <cstddef>

#include "quarnix/error.h"

namespace qx {

// Largest formatted message kept in a record, in bytes; longer messages are
// cut at a UTF-8 character boundary.
inline constexpr int kMaxErrorMessage = 64000;

// Domains whose raisers pass a parser context as their context argument.
inline bool is_parser_context_domain(int domain) {
  switch (domain) {
    case XML_FROM_PARSER:
    case XML_FROM_NAMESPACE:
    case XML_FROM_DTD:
    case XML_FROM_HTML:
    case XML_FROM_IO:
    case XML_FROM_VALID:
      return true;
    default:
      return false;
  }
}

// The general raiser. Fills the target record from the arguments and
// dispatches it. The target is ctx's lastError when the domain is a
// parser-context domain (parser, namespace, DTD, HTML, I/O, valid) and ctx
// is non-null, else the thread's last error; for other domains ctx is
// ignored. A given node supplies the file (its document's URL) and the line
// (its nearest element's) when those are not given. The record is then
// copied into the thread's last error too. Handler precedence: schannel
// (with data), the thread's structured handler, channel (a built-in
// printf-like reporter formats the record through the thread's generic
// handler; any other is called as channel(data, "%s", message)), else
// nothing. code 0, or a warning while the thread's warnings default is 0:
// nothing at all. Returns 0, or -1 when the record could not be filled for
// lack of memory (the target then keeps its previous content; the caller
// should fall back to xmlRaiseMemoryError).
[[gnu::cold, gnu::format(printf, 16, 17)]] int xmlRaiseError(
    xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel, void* data, void* ctx,
    const void* node, int domain, int code, xmlErrorLevel level, const char* file, int line,
    const xmlChar* str1, const xmlChar* str2, const xmlChar* str3, int int1, int col,
    const char* msg, ...);

// Reports XML_ERR_NO_MEMORY at level fatal in the given domain without
// allocating: resets the thread's last error (and `extra`, a context's
// lastError, when given) and stores domain, code and level only. Handlers:
// schannel(data, record), else the thread's structured handler, else
// channel(data, "quarnix2: out of memory\n"), else nothing.
[[gnu::cold]] void xmlRaiseMemoryError(xmlStructuredErrorFunc schannel, xmlGenericErrorFunc channel,
                                       void* data, int domain, xmlError* extra);

// The parser's raiser. Applies the context's rules: stopped parsers and
// catastrophic last errors swallow reports; at most 100 warnings and 100
// errors are reported (a first fatal error while still well-formed, and
// catastrophic errors, always are); XML_PARSE_NO_ERRORS / NO_WARNINGS mute
// the context's handlers (a thread structured handler still gets the
// report). Handler precedence: ctxt->errorHandler, the version-2 event
// table's structuredError, then for XML_FROM_VALID / XML_FROM_DTD the
// embedded validation context's errorFunc/warningFunc, else the event
// table's error/warning slot. Position comes from the current input (or
// the one below it when the current one has no file name). Afterwards:
// errors set errNo; fatal errors clear wellFormed and set disableSAX to 1
// (not recovering) or 2 (catastrophic). Code XML_ERR_NO_MEMORY goes to
// xmlCtxtErrMemory. ctxt may be null (thread record only).
[[gnu::cold, gnu::format(printf, 10, 11)]] void xmlCtxtRaiseError(
    xmlParserCtxt* ctxt, const void* node, int domain, int code, xmlErrorLevel level,
    const xmlChar* str1, const xmlChar* str2, const xmlChar* str3, int int1, const char* msg, ...);

// Fatal parser-domain error with the code's table message: "msg: extra\n",
// or "msg\n" without extra text; str1 = extra.
[[gnu::cold]] void xmlCtxtRaiseErrorCode(xmlParserCtxt* ctxt, int code, const char* extra);
inline void xmlCtxtRaiseErrorCode(xmlParserCtxt* ctxt, int code, const xmlChar* extra) {
  xmlCtxtRaiseErrorCode(ctxt, code, reinterpret_cast<const char*>(extra));
}
inline void xmlCtxtRaiseErrorCode(xmlParserCtxt* ctxt, int code, std::nullptr_t) {
  xmlCtxtRaiseErrorCode(ctxt, code, static_cast<const char*>(nullptr));
}

// I/O error on a context, domain XML_FROM_IO, str1 = the resource name.
// Level: warning for XML_IO_UNKNOWN and XML_IO_ENOENT when not validating
// (error when validating), error for XML_IO_NETWORK_ATTEMPT, fatal for any
// other code. Message "failed to load \"uri\": msg\n" or "msg\n".
[[gnu::cold]] void xmlCtxtIOError(xmlParserCtxt* ctxt, int code, const char* uri);
inline void xmlCtxtIOError(xmlParserCtxt* ctxt, int code, const xmlChar* uri) {
  xmlCtxtIOError(ctxt, code, reinterpret_cast<const char*>(uri));
}
inline void xmlCtxtIOError(xmlParserCtxt* ctxt, int code, std::nullptr_t) {
  xmlCtxtIOError(ctxt, code, static_cast<const char*>(nullptr));
}

// Clears the calling thread's last error's borrowed ctxt pointer when it
// names `ctxt`. Call it when a parser context is freed: the thread's copy
// of the context's last error outlives the context, and xmlFormatError
// would otherwise read the freed context.
void error_forget_context(const xmlParserCtxt* ctxt);

// The fixed message of a code; "Unregistered error message" for codes
// without one (XML_ERR_NO_MEMORY included). Never null.
const char* xmlErrorMessageOfCode(int code);

// True for a fatal error with code 1, 2, 115, 116 or 1500-1599: such an
// error stops a parser for good.
bool xmlIsCatastrophicError(int level, int code);

// The same test on a context's lastError; true for a null context.
bool xmlCtxtIsCatastrophicError(const xmlParserCtxt* ctxt);

// Prints the source line around the input's cursor and a caret line under
// it through channel(data, ...). Nothing when the input or its cursor is
// null.
void xmlParserPrintContextLine(const xmlParserInput* input, xmlGenericErrorFunc channel,
                               void* data);

// Formatted text straight to standard error, outside the error records
// (diagnostics that must not depend on the library's state).
[[gnu::cold, gnu::format(printf, 1, 2)]] void xmlPrintErrorMessage(const char* fmt, ...);

// The same, then aborts the process.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void xmlAbort(const char* fmt, ...);

}  // namespace qx

#endif  // QUARNIX_SRC_RUNTIME_ERROR_H
