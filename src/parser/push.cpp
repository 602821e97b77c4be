// Push parsing: the document arrives in chunks through xmlParseChunk. Each
// call appends its chunk to a progressive input and runs a state machine
// that hands every construct whose end has arrived to the same productions
// the one-shot parser uses, so both see the same complete text and give
// the same events and errors. A construct whose end is missing waits; the
// scans that look for its end resume where the last one stopped
// (checkIndex, endCheckState), so input pushed in small pieces is scanned
// once.
#include <atomic>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "text/buf.h"

namespace qx {

namespace {

std::atomic<unsigned long long> g_scanned{0};

void count_scanned(ptrdiff_t n) {
  if (n > 0) g_scanned.fetch_add(static_cast<unsigned long long>(n), std::memory_order_relaxed);
}

// Consumed text kept before cur when a chunk arrives.
constexpr ptrdiff_t kPushKeepBehind = 4096;
// Text shorter than this at the end of the input waits for the markup
// after it.
constexpr ptrdiff_t kMinTextRun = XML_PARSER_BIG_BUFFER_SIZE;

ptrdiff_t avail(const xmlParserCtxt* ctxt) { return ctxt->input->end - ctxt->input->cur; }

// Searches for term from cur + start (or where the last search stopped).
bool lookup_string(xmlParserCtxt* ctxt, ptrdiff_t start, std::string_view term) {
  const xmlChar* cur = ctxt->input->cur;
  ptrdiff_t n = avail(ctxt);
  ptrdiff_t from = ctxt->checkIndex != 0 ? static_cast<ptrdiff_t>(ctxt->checkIndex) : start;
  ptrdiff_t len = static_cast<ptrdiff_t>(term.size());
  if (from < n) {
    count_scanned(n - from);
    const void* hit = memmem(cur + from, static_cast<size_t>(n - from), term.data(), term.size());
    if (hit != nullptr) {
      ctxt->checkIndex = 0;
      return true;
    }
  }
  // A terminator split between chunks is found by the next search.
  ptrdiff_t next = n - (len - 1);
  if (next < start) next = start;
  ctxt->checkIndex = next;
  return false;
}

bool lookup_char(xmlParserCtxt* ctxt, xmlChar c) {
  const xmlChar* cur = ctxt->input->cur;
  ptrdiff_t n = avail(ctxt);
  ptrdiff_t from = ctxt->checkIndex > 1 ? static_cast<ptrdiff_t>(ctxt->checkIndex) : 1;
  if (from < n) {
    count_scanned(n - from);
    if (std::memchr(cur + from, c, static_cast<size_t>(n - from)) != nullptr) {
      ctxt->checkIndex = 0;
      return true;
    }
  }
  ctxt->checkIndex = n > from ? n : from;
  return false;
}

// The '>' that ends a tag, skipping quoted attribute values.
bool lookup_gt(xmlParserCtxt* ctxt) {
  const xmlChar* cur = ctxt->input->cur;
  ptrdiff_t n = avail(ctxt);
  ptrdiff_t i = ctxt->checkIndex > 1 ? static_cast<ptrdiff_t>(ctxt->checkIndex) : 1;
  int quote = ctxt->endCheckState;
  if (i < n) count_scanned(n - i);
  for (; i < n; ++i) {
    xmlChar c = cur[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      ctxt->checkIndex = 0;
      ctxt->endCheckState = 0;
      return true;
    }
  }
  ctxt->checkIndex = i;
  ctxt->endCheckState = quote;
  return false;
}

// The "]" blanks ">" that ends the internal subset, skipping quoted text,
// comments and PIs. The scan state (quote, '-' inside a comment, '?'
// inside a PI) is kept between calls.
bool lookup_subset_end(xmlParserCtxt* ctxt) {
  const xmlChar* cur = ctxt->input->cur;
  ptrdiff_t n = avail(ctxt);
  ptrdiff_t i = ctxt->checkIndex > 1 ? static_cast<ptrdiff_t>(ctxt->checkIndex) : 1;
  int state = ctxt->endCheckState;
  ptrdiff_t first = i;
  while (i < n) {
    xmlChar c = cur[i];
    if (state == '"' || state == '\'') {
      if (c == state) state = 0;
      ++i;
    } else if (state == '-') {
      if (c == '-') {
        if (n - i < 3) break;  // "-->" may be cut: look again from here
        if (cur[i + 1] == '-' && cur[i + 2] == '>') {
          state = 0;
          i += 3;
          continue;
        }
      }
      ++i;
    } else if (state == '?') {
      if (c == '?') {
        if (n - i < 2) break;  // "?>" may be cut
        if (cur[i + 1] == '>') {
          state = 0;
          i += 2;
          continue;
        }
      }
      ++i;
    } else if (c == '"' || c == '\'') {
      state = c;
      ++i;
    } else if (c == '<') {
      if (n - i < 4) break;
      if (std::memcmp(cur + i, "<!--", 4) == 0) {
        state = '-';
        i += 4;
      } else if (cur[i + 1] == '?') {
        state = '?';
        i += 2;
      } else {
        ++i;
      }
    } else if (c == ']') {
      ptrdiff_t j = i + 1;
      while (j < n && is_blank_byte(cur[j])) ++j;
      if (j >= n) break;
      if (cur[j] == '>') {
        count_scanned(j - first);
        ctxt->checkIndex = 0;
        ctxt->endCheckState = 0;
        return true;
      }
      ++i;
    } else {
      ++i;
    }
  }
  count_scanned(i - first);
  ctxt->checkIndex = i;
  ctxt->endCheckState = state;
  return false;
}

// Where the parser stands, to tell whether a production consumed input.
struct Mark {
  const xmlParserInput* input;
  const xmlChar* cur;
  int count;
  xmlParserInputState state;
};

Mark mark_of(const xmlParserCtxt* ctxt) {
  return {ctxt->input, ctxt->input != nullptr ? ctxt->input->cur : nullptr, ctxt->inputCount,
          ctxt->inputState};
}

bool moved(const xmlParserCtxt* ctxt, const Mark& m) {
  const Mark now = mark_of(ctxt);
  return now.input != m.input || now.cur != m.cur || now.count != m.count || now.state != m.state;
}

void finish(xmlParserCtxt* ctxt) {
  ctxt->inputState = XML_STATE_EOF;
  xmlParserFinishDocument(ctxt);
}

// The XML declaration (or the default version), the locator and
// startDocument. false: wait for more input.
bool parse_start(xmlParserCtxt* ctxt, bool terminate) {
  ptrdiff_t n = avail(ctxt);
  if (!terminate) {
    if (n < 4) return false;
    const xmlChar* cur = ctxt->input->cur;
    // An EBCDIC declaration is read in one piece.
    if (cur[0] == 0x4C && cur[1] == 0x6F && cur[2] == 0xA7 && cur[3] == 0x94 && n < 200)
      return false;
  }
  if (n == 0) return false;
  if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
    ctxt->sax->setDocumentLocator(ctxt->userData, &xmlDefaultSAXLocator);
  xmlParserDetectEncoding(ctxt);
  ctxt->inputState = XML_STATE_XML_DECL;
  return true;
}

bool parse_xml_decl(xmlParserCtxt* ctxt, bool terminate) {
  if (!terminate) {
    if (avail(ctxt) < 2) return false;
    if (looking_at(ctxt, "<?") && !lookup_string(ctxt, 2, "?>")) return false;
  }
  if (avail(ctxt) == 0) return false;
  if (!xmlParserXMLDeclOrDefault(ctxt) || parser_stopped(ctxt)) return false;
  if (sax_enabled(ctxt) && ctxt->sax->startDocument != nullptr)
    ctxt->sax->startDocument(ctxt->userData);
  ctxt->inputState = XML_STATE_MISC;
  return true;
}

// Blanks, comments, PIs and (in MISC) the DOCTYPE between the top-level
// constructs. false: wait.
bool parse_misc(xmlParserCtxt* ctxt, bool terminate) {
  skip_blanks(ctxt);
  ptrdiff_t n = avail(ctxt);
  xmlParserInputState state = ctxt->inputState;
  if (n == 0) return false;
  if (cur_byte(ctxt) == '<') {
    if (!terminate && n < 2) return false;
    xmlChar c1 = peek_byte(ctxt, 1);
    if (c1 == '?') {
      if (!terminate && !lookup_string(ctxt, 2, "?>")) return false;
      xmlParsePI(ctxt);
      return true;
    }
    if (c1 == '!') {
      if (!terminate && n < 4) return false;
      if (looking_at(ctxt, "<!--")) {
        if (!terminate && !lookup_string(ctxt, 4, "-->")) return false;
        xmlParseComment(ctxt);
        return true;
      }
      if (state == XML_STATE_MISC) {
        if (!terminate && n < 9) return false;
        if (looking_at(ctxt, "<!DOCTYPE")) {
          if (!terminate && !lookup_gt(ctxt)) return false;
          ctxt->inSubset = 1;
          xmlParseDocTypeDecl(ctxt);
          if (parser_stopped(ctxt)) return false;
          if (cur_byte(ctxt) == '[') {
            ctxt->inputState = XML_STATE_DTD;
          } else {
            if (cur_byte(ctxt) == '>') skip_bytes(ctxt, 1);
            xmlParserEndDoctype(ctxt);
            ctxt->inputState = XML_STATE_PROLOG;
          }
          return true;
        }
      }
    }
  }
  if (state == XML_STATE_EPILOG) {
    if (ctxt->errNo == XML_ERR_NONE) err_fatal(ctxt, XML_ERR_DOCUMENT_END);
    finish(ctxt);
    return false;
  }
  ctxt->inputState = XML_STATE_START_TAG;
  return true;
}

bool parse_subset(xmlParserCtxt* ctxt, bool terminate) {
  if (!terminate && !lookup_subset_end(ctxt)) return false;
  xmlParseInternalSubset(ctxt);
  if (parser_stopped(ctxt)) return false;
  xmlParserEndDoctype(ctxt);
  ctxt->inputState = XML_STATE_PROLOG;
  return true;
}

bool parse_start_tag(xmlParserCtxt* ctxt, bool terminate) {
  ptrdiff_t n = avail(ctxt);
  if (n == 0 || (!terminate && n < 2)) return false;
  if (cur_byte(ctxt) != '<') {
    if (ctxt->wellFormed)
      err_fatal_msg(ctxt, XML_ERR_DOCUMENT_EMPTY, "Start tag expected, '<' not found\n");
    finish(ctxt);
    return false;
  }
  if (!terminate && !lookup_gt(ctxt)) return false;
  int rc = xmlParseElementStart(ctxt);
  if (parser_stopped(ctxt)) return false;
  (void)rc;
  ctxt->inputState = ctxt->nameCount > 0 ? XML_STATE_CONTENT : XML_STATE_EPILOG;
  return true;
}

bool parse_content(xmlParserCtxt* ctxt, bool terminate) {
  ptrdiff_t n = avail(ctxt);
  if (n == 0) return false;
  xmlChar c = cur_byte(ctxt);
  if (c == '&') {
    if (!terminate && !lookup_char(ctxt, ';')) return false;
    xmlParseReference(ctxt);
    return true;
  }
  if (c == '<') {
    if (!terminate && n < 2) return false;
    xmlChar c1 = peek_byte(ctxt, 1);
    if (c1 == '/') {
      ctxt->inputState = XML_STATE_END_TAG;
      return true;
    }
    if (c1 == '?') {
      if (!terminate && !lookup_string(ctxt, 2, "?>")) return false;
      xmlParsePI(ctxt);
      return true;
    }
    if (c1 == '!') {
      if (!terminate && n < 4) return false;
      if (looking_at(ctxt, "<!--")) {
        if (!terminate && !lookup_string(ctxt, 4, "-->")) return false;
        xmlParseComment(ctxt);
        return true;
      }
      if (!terminate && n < 9) return false;
      if (looking_at(ctxt, "<![CDATA[")) {
        if (!terminate && !lookup_string(ctxt, 9, "]]>")) return false;
        ctxt->inputState = XML_STATE_CDATA;
        xmlParseCDSect(ctxt);
        if (ctxt->inputState == XML_STATE_CDATA) ctxt->inputState = XML_STATE_CONTENT;
        return true;
      }
    }
    ctxt->inputState = XML_STATE_START_TAG;
    return true;
  }
  if (!terminate && n < kMinTextRun) {
    // Short text waits for the markup after it, so that it is delivered
    // in one piece where the one-shot parser would.
    const xmlChar* cur = ctxt->input->cur;
    ptrdiff_t i = ctxt->checkIndex > 0 ? static_cast<ptrdiff_t>(ctxt->checkIndex) : 0;
    count_scanned(n - i);
    while (i < n && cur[i] != '<' && cur[i] != '&') ++i;
    if (i >= n) {
      ctxt->checkIndex = n;
      return false;
    }
  }
  ctxt->checkIndex = 0;
  Mark before = mark_of(ctxt);
  xmlParseCharDataInternal(ctxt, terminate ? 0 : 1);
  // Partial text (a ']' or a cut sequence at the end) waits for more.
  return moved(ctxt, before);
}

bool parse_end_tag(xmlParserCtxt* ctxt, bool terminate) {
  if (!terminate && !lookup_char(ctxt, '>')) return false;
  if (avail(ctxt) == 0) return false;
  xmlParseElementEnd(ctxt);
  if (parser_stopped(ctxt)) return false;
  ctxt->inputState = ctxt->nameCount > 0 ? XML_STATE_CONTENT : XML_STATE_EPILOG;
  return true;
}

// Parses every complete construct of what has arrived.
void parse_available(xmlParserCtxt* ctxt, bool terminate) {
  while (!parser_stopped(ctxt) && ctxt->input != nullptr) {
    Mark before = mark_of(ctxt);
    bool go;
    switch (ctxt->inputState) {
      case XML_STATE_EOF:
        return;
      case XML_STATE_START:
        go = parse_start(ctxt, terminate);
        break;
      case XML_STATE_XML_DECL:
        go = parse_xml_decl(ctxt, terminate);
        break;
      case XML_STATE_MISC:
      case XML_STATE_PROLOG:
      case XML_STATE_EPILOG:
        go = parse_misc(ctxt, terminate);
        break;
      case XML_STATE_DTD:
        go = parse_subset(ctxt, terminate);
        break;
      case XML_STATE_START_TAG:
        go = parse_start_tag(ctxt, terminate);
        break;
      case XML_STATE_CONTENT:
      case XML_STATE_CDATA:
        go = parse_content(ctxt, terminate);
        break;
      case XML_STATE_END_TAG:
        go = parse_end_tag(ctxt, terminate);
        break;
      default:
        err_fatal_msg(ctxt, XML_ERR_INTERNAL_ERROR, "PP: internal error\n");
        ctxt->inputState = XML_STATE_EOF;
        return;
    }
    if (!go) return;
    // A production that consumed nothing would run again on the same
    // text: leave that to the next chunk or the final call.
    if (!moved(ctxt, before)) return;
    if (ctxt->input != nullptr && ctxt->input->cur - ctxt->input->base > kPushKeepBehind &&
        input_progressive(ctxt->input))
      xmlParserShrinkInput(ctxt);
  }
}

// Appends a chunk to the document input, keeping cur at the same offset.
// false on failure (reported; the parser halts).
bool append_chunk(xmlParserCtxt* ctxt, const char* chunk, int size) {
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  size_t pos = static_cast<size_t>(in->cur - in->base);
  // Room for twice the chunk: the space freed by consumed text is then
  // reused for the next chunks instead of a new block for each.
  xmlBuf* target = buf->encoder != nullptr ? buf->raw : buf->buffer;
  if (target != nullptr && xmlBufAvail(target) < static_cast<size_t>(size))
    xmlBufGrow(target, 2 * static_cast<size_t>(size));
  int rc = xmlParserInputBufferPush(buf, size, chunk);
  xmlBufUpdateInput(buf->buffer, in, pos);
  if (rc < 0 && !xmlParserDecodeErrorPending(ctxt)) {
    xmlCtxtIOError(ctxt, buf->error != 0 ? buf->error : XML_ERR_NO_MEMORY, nullptr);
    xmlHaltParser(ctxt);
    return false;
  }
  return true;
}

int push_input(xmlParserCtxt* ctxt, const char* chunk, int size, const char* filename) {
  xmlParserInput* input = xmlNewProgressiveInput(filename, chunk, size);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return -1;
  }
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    return -1;
  }
  return 0;
}

// The final call: what is left was parsed; report an unfinished document
// and finish it.
void finish_pushed_document(xmlParserCtxt* ctxt) {
  xmlParserInputState state = ctxt->inputState;
  if (state == XML_STATE_EOF || state == XML_STATE_EPILOG) {
    if (ctxt->input != nullptr) xmlParserCheckTrailingInput(ctxt, XML_ERR_DOCUMENT_END);
  } else if (ctxt->nameCount > 0) {
    if (ctxt->wellFormed)
      err_fatal_str_int_str(ctxt, XML_ERR_TAG_NOT_FINISHED,
                            "Premature end of data in tag %s line %d\n", ctxt->name,
                            innermost_line(ctxt), nullptr);
  } else if (state != XML_STATE_START) {
    if (ctxt->wellFormed)
      err_fatal_msg(ctxt, XML_ERR_DOCUMENT_EMPTY, "Start tag expected, '<' not found\n");
  } else {
    err_fatal(ctxt, XML_ERR_DOCUMENT_EMPTY);
  }
  if (ctxt->inputState != XML_STATE_EOF) finish(ctxt);
  if (!ctxt->wellFormed) ctxt->valid = 0;
}

}  // namespace

unsigned long long push_bytes_scanned() { return g_scanned.load(std::memory_order_relaxed); }

}  // namespace qx

using namespace qx;

QUARNIX_API xmlParserCtxtPtr xmlCreatePushParserCtxt(const xmlSAXHandler* sax, void* user_data,
                                                     const char* chunk, int size,
                                                     const char* filename) {
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, user_data);
  if (ctxt == nullptr) return nullptr;
  ctxt->dictNames = 1;
  ctxt->options &= ~XML_PARSE_NO_DICT;
  if (size < 0 || push_input(ctxt, chunk, size, filename) < 0) {
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  return ctxt;
}

QUARNIX_API int xmlCtxtResetPush(xmlParserCtxtPtr ctxt, const char* chunk, int size,
                                 const char* filename, const char* encoding) {
  if (ctxt == nullptr || size < 0) return 1;
  xmlCtxtReset(ctxt);
  if (push_input(ctxt, chunk, size, filename) < 0) return 1;
  if (encoding != nullptr && xmlSwitchEncodingName(ctxt, encoding) < 0) return 1;
  return 0;
}

QUARNIX_API int xmlParseChunk(xmlParserCtxtPtr ctxt, const char* chunk, int size, int terminate) {
  if (ctxt == nullptr || size < 0 || (chunk == nullptr && size > 0)) return XML_ERR_ARGUMENT;
  if (ctxt->input == nullptr || ctxt->input->inputBuffer == nullptr) return XML_ERR_ARGUMENT;
  // After a fatal error the parse goes on with events off, as the one-shot
  // parser does, so that later errors are reported the same way.
  if (parser_stopped(ctxt)) return ctxt->errNo;
  xmlParserInput* in = ctxt->input;
  in->flags |= XML_INPUT_PROGRESSIVE;
  if (ctxt->inputState == XML_STATE_START) {
    xmlCtxtInitializeLate(ctxt);
    if (parser_stopped(ctxt)) return ctxt->errNo;
  }

  // A CR at the end may be the first half of a CR LF pair: it waits.
  bool held_cr = !terminate && size > 0 && chunk[size - 1] == '\r';
  if (held_cr) --size;
  if (size > 0 && !append_chunk(ctxt, chunk, size)) return ctxt->errNo;

  parse_available(ctxt, terminate != 0);
  in = ctxt->input;
  if (in != nullptr && !parser_stopped(ctxt)) {
    if (in->cur - in->base > max_window(ctxt)) {
      err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Buffer size limit exceeded, try XML_PARSE_HUGE\n");
      xmlHaltParser(ctxt);
    } else if (in->cur >= in->end) {
      // Everything decoded was parsed: undecodable bytes are next.
      xmlParserDecodeErrorPending(ctxt);
    }
  }
  if (parser_stopped(ctxt)) {
    // Stopped during this call: the document ends here, as in a one-shot
    // parse (later calls return at once).
    xmlParserFinishDocument(ctxt);
    return ctxt->errNo;
  }
  if (held_cr && in != nullptr && !append_chunk(ctxt, "\r", 1)) return ctxt->errNo;

  if (terminate && in != nullptr) finish_pushed_document(ctxt);
  return ctxt->wellFormed ? 0 : ctxt->errNo;
}
