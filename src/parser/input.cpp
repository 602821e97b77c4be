// Parser input streams: constructors over input buffers, the window policy
// (refilling lookahead, discarding consumed text), and character access with
// UTF-8 checking and line/column counting.
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/xmlio.h"
#include "parser/parser_internal.h"
#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "text/buf.h"

namespace qx {
namespace {

// What base, cur and end point at in a stream without text.
constexpr xmlChar kEmpty[1] = {0};

// Adds without wrapping: the sum sticks at ULLONG_MAX. For example, a = ULLONG_MAX - 1 and b = 5
// give ULLONG_MAX rather than 3.
unsigned long long add_saturating(unsigned long long a, unsigned long long b) {
  return a > ULLONG_MAX - b ? ULLONG_MAX : a + b;
}

}  // namespace

// Wraps buf in a new stream that owns it. On any failure buf is freed, so the caller never frees
// it after this call. The url, when given, is copied into filename.
xmlParserInput* input_from_buffer(xmlParserInputBuffer* buf, const char* url) {
  if (buf == nullptr) return nullptr;
  auto* input = static_cast<xmlParserInput*>(xmlMalloc(sizeof(xmlParserInput)));
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buf);
    return nullptr;
  }
  std::memset(input, 0, sizeof(*input));
  // Line and column are 1-based and start at the first character of the stream.
  input->line = 1;
  input->column = 1;
  // The cursors point at kEmpty until the buffer is attached, so no cursor is null even for a
  // moment.
  input->base = input->cur = input->end = kEmpty;
  if (url != nullptr) {
    input->filename = reinterpret_cast<char*>(xmlMemStrdup(url));
    if (input->filename == nullptr) {
      xmlFreeParserInputBuffer(buf);
      xmlFree(input);
      return nullptr;
    }
  }
  input->inputBuffer = buf;
  // Points base, cur and end at the decoded text the buffer holds so far, which may be none yet.
  xmlBufResetInput(buf->buffer, input);
  return input;
}

namespace {

// Reports an invalid byte sequence once per stream.
[[gnu::cold]] void encoding_error(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  // Only the first bad sequence in a stream is reported. The same flag also stops
  // xmlParserDecodeErrorPending from reporting this stream again.
  if (in->flags & XML_INPUT_ENCODING_ERROR) return;
  in->flags |= XML_INPUT_ENCODING_ERROR;
  xmlCtxtIOError(ctxt, XML_ERR_INVALID_ENCODING, nullptr);
}

// Length of the well-formed UTF-8 sequence at p with lead byte >= 0x80, its
// value in *val: > 0 valid, 0 cut short by the end of the decoded text,
// -1 malformed. avail counts the bytes up to the end.
inline int utf8_sequence(const xmlChar* p, ptrdiff_t avail, int* val) {
  // The caller guarantees p[0] >= 0x80. The length is checked before each continuation byte is
  // read, so a short tail returns 0 rather than -1. For example, C3 A9 gives 0xE9 and 2. C0 80 is
  // rejected as overlong by the < 0xC2 test, and a stray continuation byte as the lead is rejected
  // the same way.
  unsigned c = p[0];
  if (avail < 2) return 0;
  if ((p[1] & 0xC0) != 0x80) return -1;
  if (c < 0xE0) {
    if (c < 0xC2) return -1;
    *val = static_cast<int>(((c & 0x1F) << 6) | (p[1] & 0x3F));
    return 2;
  }
  if (avail < 3) return 0;
  if ((p[2] & 0xC0) != 0x80) return -1;
  if (c < 0xF0) {
    int v = static_cast<int>(((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
    // Rejects three-byte overlong forms (E0 80 80 decodes to 0) and UTF-16 surrogates (ED A0 80
    // decodes to 0xD800).
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *val = v;
    return 3;
  }
  if (avail < 4) return 0;
  if ((p[3] & 0xC0) != 0x80) return -1;
  int v = static_cast<int>(((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                           (p[3] & 0x3Fu));
  // Lead bytes from F8 up are rejected, as are four-byte values below 0x10000 (overlong) or above
  // 0x10FFFF; F4 90 80 80 decodes to 0x110000 and fails.
  if (c >= 0xF8 || v < 0x10000 || v > 0x10FFFF) return -1;
  *val = v;
  return 4;
}

}  // namespace

// ---- Parser state and error helpers ----

void xmlHaltParser(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr) return;
  // Only the state fields change. Inputs and stacks stay in place, so callers still unwind them as
  // usual.
  ctxt->inputState = XML_STATE_EOF;
  ctxt->disableSAX = 2;
}

// The helpers forward a caller's literal format; the argument shapes are
// fixed by each helper's contract.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {
inline const char* text_or_empty(const xmlChar* s) {
  // Null strings become "" so that a %s in a message never receives a null pointer.
  return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}
}  // namespace

void err_memory(xmlParserCtxt* ctxt) { xmlCtxtErrMemory(ctxt); }

void err_fatal(xmlParserCtxt* ctxt, int code, const char* extra) {
  xmlCtxtRaiseErrorCode(ctxt, code, extra);
}

void err_fatal_msg(xmlParserCtxt* ctxt, int code, const char* msg) {
  // Passing msg as the argument to "%s" prints any % in it literally.
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, nullptr, nullptr, nullptr,
                    0, "%s", msg);
}

void err_fatal_str(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, s1, nullptr, nullptr, 0,
                    msg, text_or_empty(s1));
}

void err_fatal_int(xmlParserCtxt* ctxt, int code, const char* msg, int n) {
  // n is passed twice: once as the error's integer field and once as the format argument.
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, nullptr, nullptr, nullptr,
                    n, msg, n);
}

void err_fatal_str_str(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
                       const xmlChar* s2) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, s1, s2, nullptr, 0, msg,
                    text_or_empty(s1), text_or_empty(s2));
}

void err_fatal_str_int_str(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1, int n,
                           const xmlChar* s2) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, s1, s2, nullptr, n, msg,
                    text_or_empty(s1), n, text_or_empty(s2));
}

void err_error(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
               const xmlChar* s2) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_ERROR, s1, s2, nullptr, 0, msg,
                    text_or_empty(s1), text_or_empty(s2));
}

void err_warning(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
                 const xmlChar* s2) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_WARNING, s1, s2, nullptr, 0, msg,
                    text_or_empty(s1), text_or_empty(s2));
}

void err_ns(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1, const xmlChar* s2,
            const xmlChar* s3) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_NAMESPACE, code, XML_ERR_ERROR, s1, s2, s3, 0, msg,
                    text_or_empty(s1), text_or_empty(s2), text_or_empty(s3));
  // A namespace error leaves the document well-formed XML but marks it as not
  // namespace-well-formed.
  if (ctxt != nullptr) ctxt->nsWellFormed = 0;
}

void err_ns_warning(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
                    const xmlChar* s2, const xmlChar* s3) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_NAMESPACE, code, XML_ERR_WARNING, s1, s2, s3, 0, msg,
                    text_or_empty(s1), text_or_empty(s2), text_or_empty(s3));
}

void err_validity(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
                  const xmlChar* s2, const xmlChar* s3) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_DTD, code, XML_ERR_ERROR, s1, s2, s3, 0, msg,
                    text_or_empty(s1), text_or_empty(s2), text_or_empty(s3));
  // Any validity error marks the document invalid; warnings below leave valid untouched.
  if (ctxt != nullptr) ctxt->valid = 0;
}

void err_validity_warning(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1,
                          const xmlChar* s2, const xmlChar* s3) {
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_DTD, code, XML_ERR_WARNING, s1, s2, s3, 0, msg,
                    text_or_empty(s1), text_or_empty(s2), text_or_empty(s3));
}

#pragma GCC diagnostic pop

void err_io(xmlParserCtxt* ctxt, int code, const char* uri) { xmlCtxtIOError(ctxt, code, uri); }

// Tells whether the decoder stopped at undecodable bytes. While decoded text remains before them
// it answers true without reporting, so that text is parsed first. Once the stream is drained it
// reports a single fatal error naming up to four of the raw bytes.
bool xmlParserDecodeErrorPending(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf == nullptr || buf->encoder == nullptr || buf->error != XML_ERR_INVALID_ENCODING)
    return false;
  if (in->cur < in->end || (in->flags & XML_INPUT_ENCODING_ERROR)) return true;
  in->flags |= XML_INPUT_ENCODING_ERROR;
  // The decoder stopped at the undecodable bytes: they start the raw
  // buffer, and cur stands where they are in the document.
  char bytes[sizeof("Bytes:") + 4 * 5 + 1] = "Bytes:";
  size_t pos = sizeof("Bytes:") - 1;
  const xmlChar* raw = buf->raw != nullptr ? xmlBufContent(buf->raw) : nullptr;
  size_t n = raw != nullptr ? xmlBufUse(buf->raw) : 0;
  for (size_t i = 0; i < 4 && i < n; ++i, pos += 5)
    std::snprintf(bytes + pos, sizeof(bytes) - pos, " 0x%02X", raw[i]);
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_IO, XML_ERR_INVALID_ENCODING, XML_ERR_FATAL, nullptr,
                    nullptr, nullptr, 0, "%s\n%s\n",
                    xmlErrorMessageOfCode(XML_ERR_INVALID_ENCODING), bytes);
  return true;
}

// ---- Window policy ----

int xmlParserGrowInput(xmlParserCtxt* ctxt) {
  // Refills the lookahead of the current stream. It returns the number of decoded bytes added,
  // saturating at INT_MAX; 0 when no growth is needed or possible; and -1 on failure, on the
  // resource limit, or at a decode error once no text is left. Progressive (pushed) streams are
  // never grown here.
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf == nullptr || input_progressive(in)) return 0;
  // A memory source holds all its text already.
  if (buf->encoder == nullptr && buf->readCallback == nullptr) return 0;
  // A buffer that already failed is read no further: only text decoded before an encoding error
  // keeps the stream alive.
  if (buf->error != 0) return xmlParserDecodeErrorPending(ctxt) && in->cur < in->end ? 0 : -1;
  ptrdiff_t cur_base = in->cur - in->base;
  // cur_base measures how far the cursor is into the window that shrinking has not discarded. A
  // window larger than max_window halts the parser instead of growing further.
  if (cur_base > max_window(ctxt)) {
    err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Buffer size limit exceeded, try XML_PARSE_HUGE\n");
    xmlHaltParser(ctxt);
    return -1;
  }
  if (in->end - in->cur >= XML_PARSER_LOOKAHEAD) return 0;
  // Sources may answer with less than asked (pipes, sockets, callbacks):
  // pull until the lookahead is there or the source makes no progress, so
  // that productions never see a false end of input.
  int total = 0;
  for (;;) {
    // Raw growth is tracked because a read can add raw bytes, such as the start of a multibyte
    // sequence, while decoding nothing yet. That still counts as progress.
    size_t raw_before = buf->raw != nullptr ? xmlBufUse(buf->raw) : 0;
    int ret = xmlParserInputBufferGrow(buf, XML_PARSER_LOOKAHEAD);
    // The decoded buffer may have moved even when the read failed; a
    // failed buffer keeps its old content, which the stream keeps using.
    xmlBufUpdateInput(buf->buffer, in, static_cast<size_t>(cur_base));
    if (ret < 0) {
      // Text decoded before undecodable bytes is parsed first.
      if (xmlParserDecodeErrorPending(ctxt)) return in->cur < in->end ? total : -1;
      xmlCtxtIOError(ctxt, buf->error != 0 ? buf->error : XML_IO_UNKNOWN, nullptr);
      return -1;
    }
    total = ret > INT_MAX - total ? INT_MAX : total + ret;
    bool raw_grew = buf->raw != nullptr && xmlBufUse(buf->raw) > raw_before;
    // The loop ends when the lookahead is met, or when a read added neither decoded nor raw bytes.
    if (in->end - in->cur >= XML_PARSER_LOOKAHEAD || (ret == 0 && !raw_grew)) break;
    if (buf->readCallback == nullptr) break;  // a memory source being decoded
  }
  return total;
}

void xmlParserShrinkInput(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  xmlParserInputShrink(ctxt->input);
}

// Moves the cursor forward to p, which must lie between cur and end, and updates line and column
// for the bytes passed. A CR LF pair counts one line, at the LF, and a lone CR counts one. Only
// non-continuation bytes advance the column, so C3 A9 adds 1.
void advance_to(xmlParserCtxt* ctxt, const xmlChar* p) {
  xmlParserInput* in = ctxt->input;
  const xmlChar* q = in->cur;
  int line = in->line;
  int col = in->column;
  for (; q < p; ++q) {
    xmlChar c = *q;
    if (c == '\n') {
      line++;
      col = 1;
    } else if (c == '\r') {
      if (q[1] != '\n') {  // CR LF counts once, at the LF
        line++;
        col = 1;
      }
    } else if ((c & 0xC0) != 0x80) {
      col++;
    }
  }
  in->line = line;
  in->column = col;
  in->cur = p;
}

// ---- Characters ----

int current_char_slow(xmlParserCtxt* ctxt, int* len) {
  xmlParserInput* in = ctxt->input;
  // Refilling first means a multibyte sequence split by a read can be decoded whole.
  if (in->end - in->cur < XML_PARSER_LOOKAHEAD) grow(ctxt);
  in = ctxt->input;
  const xmlChar* cur = in->cur;
  unsigned c = *cur;
  if (c < 0x80) {
    // Tab, LF and every byte from 0x20 to 0x7F are returned as they are, with length 1.
    if (c >= 0x20 || c == '\t' || c == '\n') {
      *len = 1;
      return static_cast<int>(c);
    }
    if (c == '\r') {
      *len = 1;
      if (cr_is_data(in)) return '\r';
      // CR and CR LF both read as one LF; the CR of a pair is passed now.
      if (cur[1] == '\n') in->cur++;
      return '\n';
    }
    if (c == 0) {
      // A NUL at end stands for end of input and gets length 0; a NUL inside the text is an error
      // but is still consumed as one byte.
      if (cur >= in->end) {
        *len = 0;
        return 0;
      }
      err_fatal(ctxt, XML_ERR_INVALID_CHAR, "Char 0x0 out of allowed range\n");
      *len = 1;
      return 0;
    }
    *len = 1;
    return static_cast<int>(c);
  }
  int val = 0;
  int n = utf8_sequence(cur, in->end - cur, &val);
  if (n > 0) {
    *len = n;
    return val;
  }
  if (n == 0) {
    // Cut short by the end of what has arrived: the end of input for now.
    *len = 0;
    return 0;
  }
  // A malformed sequence gives XML_INVALID_CHAR with length 1, so the caller moves past one byte
  // and does not stall.
  encoding_error(ctxt);
  *len = 1;
  return XML_INVALID_CHAR;
}

// Skips spaces, tabs, CRs and LFs and returns how many were skipped, saturating at INT_MAX. Only
// LF starts a new line; a CR only advances the column, so a CR LF pair counts as one line. At the
// end of the window it saves its position, refills, and continues only if new text arrived.
int skip_blanks_loop(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  int res = 0;
  const xmlChar* cur = in->cur;
  int line = in->line;
  int col = in->column;
  for (;;) {
    xmlChar c = *cur;
    if (c == ' ' || c == '\t' || c == '\r') {
      col++;
    } else if (c == '\n') {
      line++;
      col = 1;
    } else if (c == 0 && cur >= in->end) {
      in->cur = cur;
      in->line = line;
      in->column = col;
      const xmlChar* old_end = in->end;
      // The window length is compared rather than the end pointer, because the buffer may move
      // when it grows.
      ptrdiff_t had = old_end - in->base;
      xmlParserGrowInput(ctxt);
      in = ctxt->input;
      cur = in->cur;
      if (in->end - in->base <= had || parser_stopped(ctxt)) break;
      continue;
    } else {
      break;
    }
    cur++;
    if (res < INT_MAX) res++;
  }
  in->cur = cur;
  in->line = line;
  in->column = col;
  // A longer run of blanks may have drained the lookahead, so it is refilled before the caller's
  // next production reads it.
  if (res > 4 && !input_progressive(in) && in->end - in->cur < XML_PARSER_LOOKAHEAD)
    xmlParserGrowInput(ctxt);
  return res;
}

}  // namespace qx

using namespace qx;

// ---- Constructors ----

QUARNIX_API int xmlNewInputFromUrl(const char* url, int flags, xmlParserInputPtr* out) {
  if (out == nullptr) return XML_ERR_ARGUMENT;
  *out = nullptr;
  if (url == nullptr) return XML_ERR_ARGUMENT;
  xmlParserInputBuffer* buf = nullptr;
  // A filename factory installed by the application takes precedence over the built-in URL opener.
  // It gives no error code, so its failure is reported as XML_IO_ENOENT.
  xmlParserInputBufferCreateFilenameFunc factory = *__xmlParserInputBufferCreateFilenameValue();
  if (factory != nullptr) {
    buf = factory(url, XML_CHAR_ENCODING_NONE);
    if (buf == nullptr) return XML_IO_ENOENT;
  } else {
    int code = qx::xmlParserInputBufferCreateUrl(url, XML_CHAR_ENCODING_NONE, flags, &buf);
    if (code != 0) return code;
  }
  xmlParserInput* input = input_from_buffer(buf, url);
  // input_from_buffer has already freed buf here, so nothing is leaked.
  if (input == nullptr) return XML_ERR_NO_MEMORY;
  *out = input;
  return 0;
}

QUARNIX_API xmlParserInputPtr xmlNewInputFromMemory(const char* url, const void* mem, size_t size,
                                                    int flags) {
  if (mem == nullptr) return nullptr;
  // When creating the buffer fails, input_from_buffer receives null and returns null, so both
  // failures end the same way.
  return input_from_buffer(xmlNewInputBufferMemory(mem, size, flags, XML_CHAR_ENCODING_NONE), url);
}

QUARNIX_API xmlParserInputPtr xmlNewInputFromString(const char* url, const char* str, int flags) {
  if (str == nullptr) return nullptr;
  return input_from_buffer(xmlNewInputBufferString(str, flags), url);
}

QUARNIX_API xmlParserInputPtr xmlNewInputFromFd(const char* url, int fd, int flags) {
  if (fd < 0) return nullptr;
  xmlParserInputBuffer* buf = nullptr;
  if (qx::xmlNewInputBufferFd(fd, flags, &buf) != 0) return nullptr;
  return input_from_buffer(buf, url);
}

QUARNIX_API xmlParserInputPtr xmlNewInputFromIO(const char* url, xmlInputReadCallback ioRead,
                                                xmlInputCloseCallback ioClose, void* ioCtxt,
                                                int /*flags*/) {
  if (ioRead == nullptr) return nullptr;
  xmlParserInputBuffer* buf =
      xmlParserInputBufferCreateIO(ioRead, ioClose, ioCtxt, XML_CHAR_ENCODING_NONE);
  if (buf == nullptr) {
    // When the buffer cannot be created the close callback runs at once, so ioCtxt is closed on
    // failure as well.
    if (ioClose != nullptr) ioClose(ioCtxt);
    return nullptr;
  }
  // From here the buffer owns the close callback.
  return input_from_buffer(buf, url);
}

// Takes ownership of buf on every path, including a null context. When enc has a name, the new
// stream is switched to that encoding before it is returned.
QUARNIX_API xmlParserInputPtr xmlNewIOInputStream(xmlParserCtxtPtr ctxt,
                                                  xmlParserInputBufferPtr buf,
                                                  xmlCharEncoding enc) {
  if (buf == nullptr) return nullptr;
  if (ctxt == nullptr) {
    xmlFreeParserInputBuffer(buf);
    return nullptr;
  }
  xmlParserInput* input = input_from_buffer(buf, nullptr);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  const char* name = xmlGetCharEncodingName(enc);
  if (name != nullptr) xmlInputSwitchEncodingByName(ctxt, input, name);
  return input;
}

QUARNIX_API xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt,
                                                      const xmlChar* buffer) {
  if (ctxt == nullptr || buffer == nullptr) return nullptr;
  xmlParserInput* input = xmlNewInputFromString(nullptr, reinterpret_cast<const char*>(buffer), 0);
  // A null result here is reported to the context as a memory failure.
  if (input == nullptr) xmlCtxtErrMemory(ctxt);
  return input;
}

// An entity with content is read from that text in memory, created with XML_INPUT_BUF_STATIC. An
// entity without content is loaded from its URI as a parameter or general entity resource, chosen
// by its type. An entity with neither yields null and no error is reported.
QUARNIX_API xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt, xmlEntityPtr entity) {
  if (ctxt == nullptr || entity == nullptr) return nullptr;
  xmlParserInput* input;
  if (entity->content != nullptr) {
    input = xmlNewInputFromString(nullptr, reinterpret_cast<const char*>(entity->content),
                                  XML_INPUT_BUF_STATIC);
    if (input == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return nullptr;
    }
  } else {
    if (entity->URI == nullptr) return nullptr;
    xmlResourceType type = entity->etype == XML_EXTERNAL_PARAMETER_ENTITY
                               ? XML_RESOURCE_PARAMETER_ENTITY
                               : XML_RESOURCE_GENERAL_ENTITY;
    input = xmlParserLoadResource(ctxt, reinterpret_cast<const char*>(entity->URI),
                                  reinterpret_cast<const char*>(entity->ExternalID), type);
    if (input == nullptr) return nullptr;
  }
  // The stream keeps a link back to its entity.
  input->entity = entity;
  return input;
}

QUARNIX_API xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt, const char* filename) {
  if (ctxt == nullptr || filename == nullptr) return nullptr;
  xmlParserInput* input = nullptr;
  // The URL opener gets the context's input flags, and any failure is reported to the context
  // against filename.
  int code = xmlNewInputFromUrl(filename, ctxt_input_flags(ctxt), &input);
  if (code != 0) {
    xmlCtxtIOError(ctxt, code, filename);
    return nullptr;
  }
  return input;
}

QUARNIX_API xmlParserInputPtr xmlNewInputStream(xmlParserCtxtPtr ctxt) {
  auto* input = static_cast<xmlParserInput*>(xmlMalloc(sizeof(xmlParserInput)));
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  std::memset(input, 0, sizeof(*input));
  input->line = 1;
  input->column = 1;
  // Never a null cursor: productions read *cur without testing it.
  input->base = input->cur = input->end = kEmpty;
  return input;
}

// Frees the stream together with its filename, its version, its input buffer and, through
// freeFunc, any base text the stream was given.
QUARNIX_API void xmlFreeInputStream(xmlParserInputPtr input) {
  if (input == nullptr) return;
  if (input->filename != nullptr) xmlFree(input->filename);
  if (input->inputVersion != nullptr) xmlFree(input->inputVersion);
  // freeFunc is never called on kEmpty, the static placeholder.
  if (input->freeFunc != nullptr && input->base != nullptr && input->base != kEmpty)
    input->freeFunc(const_cast<xmlChar*>(input->base));
  if (input->inputBuffer != nullptr) xmlFreeParserInputBuffer(input->inputBuffer);
  xmlFree(input);
}

// ---- Legacy window operations ----

QUARNIX_API int xmlParserInputGrow(xmlParserInputPtr in, int len) {
  // Returns 0 for memory sources and when more than XML_PARSER_LOOKAHEAD bytes lie ahead.
  // Otherwise it returns the buffer's grow result, or -1 when the buffer lost its content, in
  // which case the window is reset to kEmpty.
  if (in == nullptr || len < 0) return -1;
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf == nullptr || in->base == nullptr || in->cur == nullptr || buf->buffer == nullptr)
    return -1;
  if (buf->encoder == nullptr && buf->readCallback == nullptr) return 0;
  if (in->end - in->cur > XML_PARSER_LOOKAHEAD) return 0;
  ptrdiff_t indx = in->cur - in->base;
  int ret = xmlParserInputBufferGrow(buf, len);
  if (xmlBufContent(buf->buffer) == nullptr) {
    in->base = in->cur = in->end = kEmpty;
    return -1;
  }
  xmlBufUpdateInput(buf->buffer, in, static_cast<size_t>(indx));
  return ret;
}

QUARNIX_API void xmlParserInputShrink(xmlParserInputPtr in) {
  if (in == nullptr) return;
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf == nullptr || buf->buffer == nullptr || in->base == nullptr || in->cur == nullptr) return;
  // Keeps XML_PARSER_KEEP_BEHIND bytes before the cursor. With used = XML_PARSER_KEEP_BEHIND +
  // 100, up to 100 bytes are dropped; consumed grows by the amount actually removed, and cur keeps
  // its place at the reduced offset.
  ptrdiff_t used = in->cur - in->base;
  if (used <= XML_PARSER_KEEP_BEHIND) return;
  size_t removed = xmlBufShrink(buf->buffer, static_cast<size_t>(used - XML_PARSER_KEEP_BEHIND));
  if (removed > 0) {
    used -= static_cast<ptrdiff_t>(removed);
    in->consumed = add_saturating(in->consumed, removed);
  }
  xmlBufUpdateInput(buf->buffer, in, static_cast<size_t>(used));
}

QUARNIX_API int xmlParserInputRead(xmlParserInputPtr /*in*/, int /*len*/) { return -1; }

QUARNIX_API xmlParserInputPtr xmlCheckHTTPInput(xmlParserCtxtPtr /*ctxt*/, xmlParserInputPtr ret) {
  return ret;
}

// ---- Characters ----

QUARNIX_API int xmlCurrentChar(xmlParserCtxtPtr ctxt, int* len) {
  if (ctxt == nullptr || len == nullptr || ctxt->input == nullptr) return 0;
  return current_char_slow(ctxt, len);
}

QUARNIX_API void xmlNextChar(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  xmlParserInput* in = ctxt->input;
  if (in->end - in->cur < XML_PARSER_LOOKAHEAD) {
    grow(ctxt);
    in = ctxt->input;
  }
  const xmlChar* cur = in->cur;
  // At end of input nothing moves and the position is left unchanged.
  if (cur >= in->end) return;
  unsigned c = *cur;
  if (c < 0x80) {
    if (c == '\n') {
      in->line++;
      in->column = 1;
    } else if (c == '\r') {
      // A CR LF pair is passed as one step and counts a single new line.
      if (cur[1] == '\n') cur++;
      in->line++;
      in->column = 1;
    } else {
      in->column++;
    }
    in->cur = cur + 1;
    return;
  }
  // A multibyte character adds one column, whatever its length in bytes.
  in->column++;
  int val = 0;
  int n = utf8_sequence(cur, in->end - cur, &val);
  if (n > 0) {
    in->cur = cur + n;
    return;
  }
  // Malformed, or cut short by the end of the input: one byte at a time.
  encoding_error(ctxt);
  in->cur = cur + 1;
}

QUARNIX_API int xmlStringCurrentChar(xmlParserCtxtPtr /*ctxt*/, const xmlChar* cur, int* len) {
  if (cur == nullptr || len == nullptr) return 0;
  *len = 4;
  int c = xmlGetUTF8Char(cur, len);
  if (c < 0) {
    *len = 0;
    return 0;
  }
  return c;
}

QUARNIX_API int xmlSkipBlankChars(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return 0;
  return skip_blanks(ctxt);
}
