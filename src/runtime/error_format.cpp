// Printing errors: the text layout of a record (position, element, domain,
// level, message, source line with caret), the file-info and context-line
// printers of input streams, the legacy printf-like reporters, the default
// generic handler, and the direct-to-stderr diagnostics.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "quarnix/globals.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "runtime/error.h"
#include "runtime/format.h"

namespace qx {
namespace {

// The prefix printed for each domain; empty for domains without one.
constexpr const char* kDomainPrefix[] = {
    "",                    // XML_FROM_NONE
    "parser ",             // XML_FROM_PARSER
    "",                    // XML_FROM_RESERVED_2
    "namespace ",          // XML_FROM_NAMESPACE
    "validity ",           // XML_FROM_DTD
    "HTML parser ",        // XML_FROM_HTML
    "memory ",             // XML_FROM_MEMORY
    "output ",             // XML_FROM_OUTPUT
    "I/O ",                // XML_FROM_IO
    "",                    // XML_FROM_RESERVED_9
    "",                    // XML_FROM_RESERVED_10
    "XInclude ",           // XML_FROM_XINCLUDE
    "XPath ",              // XML_FROM_XPATH
    "parser ",             // XML_FROM_XPOINTER
    "regexp ",             // XML_FROM_REGEXP
    "",                    // XML_FROM_DATATYPE
    "Schemas parser ",     // XML_FROM_SCHEMASP
    "Schemas validity ",   // XML_FROM_SCHEMASV
    "Relax-NG parser ",    // XML_FROM_RELAXNGP
    "Relax-NG validity ",  // XML_FROM_RELAXNGV
    "Catalog ",            // XML_FROM_CATALOG
    "C14N ",               // XML_FROM_C14N
    "XSLT ",               // XML_FROM_XSLT
    "validity ",           // XML_FROM_VALID
    "",                    // XML_FROM_RESERVED_24
    "",                    // XML_FROM_WRITER
    "module ",             // XML_FROM_MODULE
    "encoding ",           // XML_FROM_I18N
    "schematron ",         // XML_FROM_SCHEMATRONV
    "internal buffer ",    // XML_FROM_BUFFER
    "URI ",                // XML_FROM_URI
};
static_assert(std::size(kDomainPrefix) == XML_FROM_URI + 1);

// Longest source line shown, in bytes, and the caret line's reach.
constexpr int kContextBytes = 80;
constexpr int kCaretPositions = 79;

// Longest XPath expression under which a caret is drawn.
constexpr int kMaxXPathCaret = 100;

// Domains whose records print "Entity: line N: " without a file name.
bool prints_entity_line(int domain) {
  switch (domain) {
    case XML_FROM_PARSER:
    case XML_FROM_DTD:
    case XML_FROM_SCHEMASP:
    case XML_FROM_SCHEMASV:
    case XML_FROM_RELAXNGP:
    case XML_FROM_RELAXNGV:
      return true;
    default:
      return false;
  }
}

xmlGenericErrorFunc thread_generic() {
  xmlGenericErrorFunc f = *__xmlGenericError();
  return f != nullptr ? f : xmlDefaultGenericErrorHandler;
}

bool is_newline(xmlChar c) { return c == '\n' || c == '\r'; }

// The stream an error on `ctxt` is shown against: the current one, or the
// one below it when the current one has no file name (an entity being read
// from the document). *entity gets the skipped stream, if any.
const xmlParserInput* shown_input(const xmlParserCtxt* ctxt, const xmlParserInput** entity) {
  *entity = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  const xmlParserInput* input = ctxt->input;
  if (input->filename == nullptr && ctxt->inputCount >= 2 && ctxt->inputStack != nullptr &&
      ctxt->inputStack[ctxt->inputCount - 2] != nullptr) {
    *entity = input;
    input = ctxt->inputStack[ctxt->inputCount - 2];
  }
  return input;
}

void print_file_info(const xmlParserInput* input, xmlGenericErrorFunc channel, void* data) {
  if (input == nullptr) return;
  if (input->filename != nullptr) {
    channel(data, "%s:%d: ", input->filename, input->line);
  } else {
    channel(data, "Entity: line %d: ", input->line);
  }
}

// Shared body of the four legacy reporters.
void legacy_report(void* ctx, const char* label, const char* msg, va_list args)
    __attribute__((format(printf, 3, 0)));

void legacy_report(void* ctx, const char* label, const char* msg, va_list args) {
  xmlGenericErrorFunc channel = thread_generic();
  void* data = *__xmlGenericErrorContext();
  const xmlParserInput* entity;
  const xmlParserInput* input = shown_input(static_cast<const xmlParserCtxt*>(ctx), &entity);

  print_file_info(input, channel, data);
  channel(data, "%s: ", label);
  xmlChar* text = nullptr;
  int res = xmlStrFormatAlloc(&text, kMaxErrorMessage, msg, args);
  if (text != nullptr) {
    channel(data, "%s", reinterpret_cast<const char*>(text));
    xmlFree(text);
  } else if (res < 0 && msg != nullptr && std::strchr(msg, '%') == nullptr) {
    // Out of memory: a message without conversions can still be shown.
    channel(data, "%s", msg);
  }
  if (input != nullptr) {
    xmlParserPrintContextLine(input, channel, data);
    if (entity != nullptr) {
      print_file_info(entity, channel, data);
      channel(data, "\n");
      xmlParserPrintContextLine(entity, channel, data);
    }
  }
}

}  // namespace

void xmlParserPrintContextLine(const xmlParserInput* input, xmlGenericErrorFunc channel,
                               void* data) {
  if (input == nullptr || input->cur == nullptr || channel == nullptr) return;
  const xmlChar* cur = input->cur;
  const xmlChar* base = input->base != nullptr && input->base <= cur ? input->base : cur;
  const xmlChar* end = input->end != nullptr && input->end >= cur ? input->end : nullptr;

  // An error reported at a line end belongs to the line before it.
  while (cur > base && is_newline(*cur)) --cur;

  const xmlChar* start = cur;
  int back = 0;
  while (back < kContextBytes && start > base && !is_newline(start[-1])) {
    --start;
    ++back;
  }
  if (start > base && !is_newline(start[-1])) {
    // The limit cut the line: begin on a character boundary.
    while (start < cur && (*start & 0xC0) == 0x80) ++start;
  }

  // Whole characters only, up to the line end or an invalid sequence.
  char content[kContextBytes + 1];
  int len = 0;
  for (const xmlChar* p = start;;) {
    if (end != nullptr && p >= end) break;
    if (*p == 0 || is_newline(*p)) break;
    int avail = 4;
    if (end != nullptr && end - p < avail) avail = static_cast<int>(end - p);
    int clen = avail;
    if (xmlGetUTF8Char(p, &clen) < 0 || clen <= 0) break;
    if (len + clen > kContextBytes) break;
    std::memcpy(content + len, p, static_cast<size_t>(clen));
    len += clen;
    p += clen;
  }
  content[len] = '\0';
  channel(data, "%s\n", content);

  // Tabs are kept so that the caret lines up under the source text.
  char caret[kCaretPositions + 2];
  long col = cur - start;
  int i = 0;
  while (i < col && i < len && i < kCaretPositions) {
    caret[i] = content[i] == '\t' ? '\t' : ' ';
    ++i;
  }
  caret[i++] = '^';
  caret[i] = '\0';
  channel(data, "%s\n", caret);
}

void xmlPrintErrorMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
}

void xmlAbort(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::abort();
}

}  // namespace qx

extern "C" {

QUARNIX_API void xmlFormatError(const xmlError* err, xmlGenericErrorFunc channel, void* data) {
  if (err == nullptr || channel == nullptr || err->code == 0) return;
  const int domain = err->domain;
  const int line = err->line;

  const xmlParserCtxt* ctxt = nullptr;
  if (qx::is_parser_context_domain(domain)) ctxt = static_cast<const xmlParserCtxt*>(err->ctxt);
  const xmlParserInput* entity = nullptr;
  const xmlParserInput* input = qx::shown_input(ctxt, &entity);

  // 1. Position.
  if (input != nullptr) {
    if (input->filename != nullptr) {
      channel(data, "%s:%d: ", input->filename, input->line);
    } else if (line != 0 && domain == XML_FROM_PARSER) {
      channel(data, "Entity: line %d: ", input->line);
    }
  } else if (err->file != nullptr) {
    channel(data, "%s:%d: ", err->file, line);
  } else if (line != 0 && qx::prints_entity_line(domain)) {
    channel(data, "Entity: line %d: ", line);
  }

  // 2. Element.
  const auto* node = static_cast<const xmlNode*>(err->node);
  if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
      domain != XML_FROM_SCHEMASV) {
    channel(data, "element %s: ", reinterpret_cast<const char*>(node->name));
  }

  // 3. Domain and 4. level.
  if (domain >= 0 && domain < static_cast<int>(std::size(qx::kDomainPrefix)) &&
      qx::kDomainPrefix[domain][0] != '\0') {
    channel(data, "%s", qx::kDomainPrefix[domain]);
  }
  switch (err->level) {
    case XML_ERR_NONE:
      channel(data, ": ");
      break;
    case XML_ERR_WARNING:
      channel(data, "warning : ");
      break;
    case XML_ERR_ERROR:
    case XML_ERR_FATAL:
      channel(data, "error : ");
      break;
  }

  // 5. Message.
  if (const char* msg = err->message; msg != nullptr) {
    size_t len = std::strlen(msg);
    if (len == 0 || msg[len - 1] == '\n') {
      channel(data, "%s", msg);
    } else {
      channel(data, "%s\n", msg);
    }
  } else {
    channel(data, "%s\n", "No error message provided");
  }

  // 6. Source context.
  if (input != nullptr) {
    if (err->code == XML_ERR_INVALID_ENCODING &&
        (input->inputBuffer == nullptr || input->inputBuffer->encoder == nullptr) &&
        input->cur != nullptr && input->end != nullptr && input->cur < input->end) {
      // Undecoded input: show the offending bytes themselves.
      char bytes[sizeof("Bytes:") + 4 * 5 + 1] = "Bytes:";
      size_t pos = std::strlen(bytes);
      for (int i = 0; i < 4 && input->cur + i < input->end; ++i) {
        std::snprintf(bytes + pos, sizeof(bytes) - pos, " 0x%02X", input->cur[i]);
        pos += 5;
      }
      channel(data, "%s\n", bytes);
    }
    qx::xmlParserPrintContextLine(input, channel, data);
    if (entity != nullptr) {
      if (entity->filename != nullptr) {
        channel(data, "%s:%d: \n", entity->filename, entity->line);
      } else if (line != 0 && domain == XML_FROM_PARSER) {
        channel(data, "Entity: line %d: \n", entity->line);
      }
      qx::xmlParserPrintContextLine(entity, channel, data);
    }
  }

  // 7. XPath expression with a caret under the failing position.
  if (domain == XML_FROM_XPATH && err->str1 != nullptr && err->int1 >= 0 &&
      err->int1 < qx::kMaxXPathCaret && static_cast<size_t>(err->int1) < std::strlen(err->str1)) {
    channel(data, "%s\n", err->str1);
    char caret[qx::kMaxXPathCaret + 1];
    std::memset(caret, ' ', static_cast<size_t>(err->int1));
    caret[err->int1] = '^';
    caret[err->int1 + 1] = '\0';
    channel(data, "%s\n", caret);
  }
}

QUARNIX_API void xmlParserPrintFileInfo(xmlParserInput* input) {
  qx::print_file_info(input, qx::thread_generic(), *__xmlGenericErrorContext());
}

QUARNIX_API void xmlParserPrintFileContext(xmlParserInput* input) {
  qx::xmlParserPrintContextLine(input, qx::thread_generic(), *__xmlGenericErrorContext());
}

QUARNIX_API void xmlParserError(void* ctx, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  qx::legacy_report(ctx, "error", msg, args);
  va_end(args);
}

QUARNIX_API void xmlParserWarning(void* ctx, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  qx::legacy_report(ctx, "warning", msg, args);
  va_end(args);
}

QUARNIX_API void xmlParserValidityError(void* ctx, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  qx::legacy_report(ctx, "validity error", msg, args);
  va_end(args);
}

QUARNIX_API void xmlParserValidityWarning(void* ctx, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  qx::legacy_report(ctx, "validity warning", msg, args);
  va_end(args);
}

QUARNIX_API void xmlDefaultGenericErrorHandler(void* /*ctx*/, const char* msg, ...) {
  // Output goes to the thread's generic context, standard error by default.
  void** stream = __xmlGenericErrorContext();
  if (*stream == nullptr) *stream = stderr;
  va_list args;
  va_start(args, msg);
  std::vfprintf(static_cast<FILE*>(*stream), msg, args);
  va_end(args);
}

}  // extern "C"
