// The HTML tokenizer and tree rules: text in the content modes with
// character references, start and end tags with attributes, comments,
// bogus comments and DOCTYPE, the implied-element, auto-close and end-tag
// rules over the stack of open names, and the state machine that drives
// them over a complete input or over chunks as they are pushed.
#include "html/tokenizer.h"

#include <cstring>

#include "html/html_internal.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/sax2.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "runtime/vec.h"
#include "text/buf.h"

namespace qx::html {
namespace {

// Cap on the bytes a tag or attribute name keeps when it has to be copied; longer names are cut to
// this many bytes before interning.
constexpr int kMaxNameBytes = 100;
// Ceiling passed to grow_capacity when the stack of open names grows.
constexpr int kNameStackMax = 1000000000;
// Ceiling passed to grow_capacity for the attribute work array, which holds two slots per
// attribute plus a terminator slot.
constexpr int kAttrArrayMax = 100000000;
// Longest DOCTYPE name accepted without HTML_PARSE_HUGE; a longer one is reported and the name is
// left null.
constexpr int kDoctypeNameMax = 50000;
// In push mode, a text run of at most this many bytes with no "<" in it is held back until more
// data arrives or the input ends.
constexpr int kPushTextWait = 999;
// Ceiling for the resume offset that the push lookahead stores in checkIndex.
constexpr long long kCheckIndexMax = 0x3FFFFFFF;

// X and S only reinterpret the same bytes as xmlChar or char; nothing is copied.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* S(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// In HTML5 mode the tree rules are skipped, parse_start_tag keeps only the newest name on the
// stack, and end tags send their events unchecked.
bool is_html5(const xmlParserCtxt* ctxt) { return (ctxt->options & HTML_PARSE_HTML5) != 0; }
bool implied_on(const xmlParserCtxt* ctxt) {
  // Implied html, head and body elements are added only outside HTML5 mode, without
  // HTML_PARSE_NOIMPLIED, and while omitted_default is nonzero.
  return !is_html5(ctxt) && (ctxt->options & HTML_PARSE_NOIMPLIED) == 0 && omitted_default != 0;
}
// Accepts a null name, so callers can pass ctxt->name even when the stack is empty.
bool name_is(const xmlChar* name, const char* lit) {
  return name != nullptr && std::strcmp(S(name), lit) == 0;
}
// The five HTML whitespace bytes; vertical tab is not one of them.
inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Lowercases ASCII only; bytes 0x80 and above pass through unchanged, so multibyte names are
// stored as read.
inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline bool is_alnum(int c) { return is_letter(c) || (c >= '0' && c <= '9'); }

// Text limits: comments, attribute values, DOCTYPE parts.
int text_limit(const xmlParserCtxt* ctxt) {
  // One limit bounds comments, attribute values and DOCTYPE identifiers; HTML_PARSE_HUGE raises
  // it.
  return (ctxt->options & HTML_PARSE_HUGE) ? XML_MAX_HUGE_LENGTH : XML_MAX_TEXT_LENGTH;
}

// The replacement character's bytes, written for NUL and bad input; callers append exactly three
// bytes, and the trailing zero is not copied.
const xmlChar kReplacement[] = {0xEF, 0xBF, 0xBD, 0};

// ---- Errors ----

// Forwards a caller's literal format taking up to two strings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
[[gnu::cold]] void html_error(xmlParserCtxt* ctxt, int code, const char* msg,
                              const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr) {
  // Raised at error level from the HTML domain; a missing string is passed as "" so each "%s" in
  // msg still gets an argument.
  xmlCtxtRaiseError(ctxt, nullptr, XML_FROM_HTML, code, XML_ERR_ERROR, s1, s2, nullptr, 0, msg,
                    s1 != nullptr ? S(s1) : "", s2 != nullptr ? S(s2) : "");
}
#pragma GCC diagnostic pop

[[gnu::cold]] void encoding_error(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  // The input flag limits the report to one per input, however many bad bytes follow.
  if (in->flags & XML_INPUT_ENCODING_ERROR) return;
  in->flags |= XML_INPUT_ENCODING_ERROR;
  html_error(ctxt, XML_ERR_INVALID_ENCODING, "Invalid bytes in character encoding\n");
}

// ---- Events ----

inline bool sax_on(const xmlParserCtxt* ctxt) {
  // Each event helper checks this afresh before its call, and emit_text rechecks it after opening
  // implied elements.
  return ctxt->sax != nullptr && ctxt->disableSAX == 0;
}

void ev_start(xmlParserCtxt* ctxt, const xmlChar* name, const xmlChar** atts) {
  if (sax_on(ctxt) && ctxt->sax->startElement != nullptr)
    ctxt->sax->startElement(ctxt->userData, name, atts);
}
void ev_end(xmlParserCtxt* ctxt, const xmlChar* name) {
  if (sax_on(ctxt) && ctxt->sax->endElement != nullptr) ctxt->sax->endElement(ctxt->userData, name);
}
void ev_comment(xmlParserCtxt* ctxt, const xmlChar* text) {
  if (sax_on(ctxt) && ctxt->sax->comment != nullptr) ctxt->sax->comment(ctxt->userData, text);
}

// ---- The stack of open names ----

int name_push(xmlParserCtxt* ctxt, const xmlChar* name) {
  // The stack starts at ten slots and grows on demand; a negative cap from grow_capacity means the
  // ceiling was reached and is treated like an allocation failure.
  if (ctxt->nameCount >= ctxt->nameCapacity) {
    int cap = grow_capacity(ctxt->nameCapacity < 10 ? 10 : ctxt->nameCapacity, kNameStackMax);
    if (ctxt->nameCapacity < 10) cap = 10;
    void* grown =
        cap < 0 ? nullptr : xmlRealloc(ctxt->nameStack, size_t(cap) * sizeof(const xmlChar*));
    if (grown == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return -1;
    }
    ctxt->nameStack = static_cast<const xmlChar**>(grown);
    ctxt->nameCapacity = cap;
  }
  // ctxt->html records progress: 3 once a head was opened, 10 once a body was. check_implied reads
  // these values so that no second head or body is implied.
  if (name_is(name, "head") && ctxt->html < 3) ctxt->html = 3;
  if (name_is(name, "body") && ctxt->html < 10) ctxt->html = 10;
  // ctxt->name mirrors the top of the stack; close_current and the tree rules read it.
  ctxt->nameStack[ctxt->nameCount++] = name;
  ctxt->name = name;
  return 0;
}

void name_pop(xmlParserCtxt* ctxt) {
  // Popping an empty stack does nothing; ctxt->name becomes null when the last name goes.
  if (ctxt->nameCount <= 0) return;
  ctxt->nameCount--;
  ctxt->name = ctxt->nameCount > 0 ? ctxt->nameStack[ctxt->nameCount - 1] : nullptr;
}

void close_current(xmlParserCtxt* ctxt) {
  // The end event names the element before it is popped.
  ev_end(ctxt, ctxt->name);
  name_pop(ctxt);
}

const xmlChar* intern(xmlParserCtxt* ctxt, const char* lit) {
  // A length of -1 has the dictionary measure the NUL-terminated literal, so the result is
  // interned like the names that parse_name returns.
  const xmlChar* s = xmlDictLookup(ctxt->dict, X(lit), -1);
  if (s == nullptr) xmlCtxtErrMemory(ctxt);
  return s;
}

// Opens an implied element (no attributes).
void open_implied(xmlParserCtxt* ctxt, const char* lit) {
  // If interning or pushing fails, no start event is sent, so events stay balanced with the stack.
  const xmlChar* name = intern(ctxt, lit);
  if (name == nullptr || name_push(ctxt, name) < 0) return;
  ev_start(ctxt, name, nullptr);
}

// ---- Tree rules ----

// Closes the current element while a start tag of name closes it.
void auto_close(xmlParserCtxt* ctxt, const xmlChar* name) {
  // This can close several levels in a row, and it stops when the stack empties or the parser
  // stops.
  while (ctxt->name != nullptr && start_tag_closes(ctxt->name, name) && !parser_stopped(ctxt))
    close_current(ctxt);
}

// Opens the html, head or body element that a start tag of name implies. Trace for the text
// "hello" at the start, which arrives as "p": the stack is empty, so html opens; "p" is no head
// element; ctxt->html is below 10 and no head or body is open, so body opens.
void check_implied(xmlParserCtxt* ctxt, const xmlChar* name) {
  if (!implied_on(ctxt)) return;
  if (name_is(name, "html")) return;
  // An empty stack gets html first, even for a head or body tag.
  if (ctxt->nameCount <= 0) open_implied(ctxt, "html");
  if (name_is(name, "body") || name_is(name, "head")) return;
  // Head-only elements imply head only at the top level, with just html open, and only if no head
  // was opened before.
  if (ctxt->nameCount <= 1 &&
      (name_is(name, "script") || name_is(name, "style") || name_is(name, "meta") ||
       name_is(name, "link") || name_is(name, "title") || name_is(name, "base"))) {
    if (ctxt->html < 3) open_implied(ctxt, "head");
    return;
  }
  // Frameset elements never imply a body.
  if (name_is(name, "noframes") || name_is(name, "frame") || name_is(name, "frameset")) return;
  // Once a body has been opened, nothing more is implied, even after that body has closed.
  if (ctxt->html >= 10) return;
  // An open head or body anywhere on the stack also prevents the implied body.
  for (int i = ctxt->nameCount - 1; i >= 0; --i)
    if (name_is(ctxt->nameStack[i], "body") || name_is(ctxt->nameStack[i], "head")) return;
  open_implied(ctxt, "body");
}

// Non-blank text implies elements as a "p" start tag would: inside head it first closes what a p
// start tag closes, then check_implied may open body.
void start_char_data(xmlParserCtxt* ctxt) {
  if (!implied_on(ctxt)) return;
  const xmlChar* p = intern(ctxt, "p");
  if (p == nullptr) return;
  if (name_is(ctxt->name, "head")) auto_close(ctxt, p);
  check_implied(ctxt, p);
}

void auto_close_on_close(xmlParserCtxt* ctxt, const xmlChar* name) {
  // Searches the stack from the top for name; an element with a higher end_tag_priority in between
  // shields it, and the end tag then closes nothing here.
  int priority = end_tag_priority(name);
  int i = ctxt->nameCount - 1;
  for (; i >= 0; --i) {
    if (xmlStrEqual(ctxt->nameStack[i], name)) break;
    if (end_tag_priority(ctxt->nameStack[i]) > priority) return;
  }
  // A name absent from the stack is left to the caller, which reports it.
  if (i < 0) return;
  // Pops the elements above the match with end events; any whose description has endTagRule 3 gets
  // a mismatch error first. The matched element stays open for the caller to close.
  while (!xmlStrEqual(ctxt->name, name) && !parser_stopped(ctxt)) {
    const htmlElemDesc* desc = find_element(ctxt->name);
    if (desc != nullptr && desc->endTagRule == 3)
      html_error(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s and %s\n",
                 name, ctxt->name);
    close_current(ctxt);
  }
}

// Blank test for whitespace-only text (keepBlanks 0).
int are_blanks(xmlParserCtxt* ctxt, const xmlChar* text, int len, const xmlChar* next) {
  // Returns -1 when the text has a non-blank byte, 1 when it is ignorable, and 0 when it is
  // significant whitespace.
  for (int i = 0; i < len; ++i)
    if (!is_blank(text[i])) return -1;
  xmlParserInput* in = ctxt->input;
  // Whitespace at the end of the data is ignorable.
  if (next >= in->end) return 1;
  // Whitespace followed by text, such as a character reference, is kept.
  if (*next != '<') return 0;
  // Before a tag at the top level or inside html or head, it is ignorable.
  if (ctxt->name == nullptr || name_is(ctxt->name, "html") || name_is(ctxt->name, "head")) return 1;
  // Inside body, only documents whose internal subset has one of these two public identifiers
  // treat it as ignorable outright.
  if (name_is(ctxt->name, "body") && ctxt->document != nullptr) {
    xmlDtd* dtd = ctxt->document->intSubset;
    if (dtd != nullptr && dtd->ExternalID != nullptr &&
        (xmlStrcasecmp(dtd->ExternalID, X("-//W3C//DTD HTML 4.01//EN")) == 0 ||
         xmlStrcasecmp(dtd->ExternalID, X("-//W3C//DTD HTML 4//EN")) == 0))
      return 1;
  }
  // Otherwise the built tree decides. Comments at the end of the current node are skipped, and
  // whitespace that follows text, or an element that allows text, is kept.
  xmlNode* node = ctxt->node;
  if (node == nullptr) return 0;
  xmlNode* last = node->lastChild;
  while (last != nullptr && last->type == XML_COMMENT_NODE) last = last->prevSibling;
  // When no non-comment child remains, whitespace is kept inside a non-element node with content,
  // or when the current element allows text.
  if (last == nullptr) {
    if (node->type != XML_ELEMENT_NODE && node->content != nullptr) return 0;
    if (allows_text(ctxt->name)) return 0;
    return 1;
  }
  if (xmlNodeIsText(last)) return 0;
  if (last->name != nullptr && allows_text(last->name)) return 0;
  return 1;
}

// Text emission in mode; next is the input position after the text.
void emit_text(xmlParserCtxt* ctxt, const xmlChar* text, int len, int mode, const xmlChar* next) {
  // Empty text and a disabled SAX both send nothing.
  if (len <= 0 || !sax_on(ctxt)) return;
  xmlSAXHandler* sax = ctxt->sax;
  // Raw text, plaintext and later modes go to cdataBlock when present, else to characters, with no
  // blank splitting and no implied elements.
  if (mode == kModeRawtext || mode >= kModePlaintext) {
    if (sax->cdataBlock != nullptr)
      sax->cdataBlock(ctxt->userData, text, len);
    else if (sax->characters != nullptr)
      sax->characters(ctxt->userData, text, len);
    return;
  }
  // Outside any element or inside html or head, leading blanks are sent on their own, as
  // characters with keepBlanks or else as ignorableWhitespace, and only the rest implies elements.
  // For example, "  x" in head sends two blanks, then runs start_char_data, then sends "x".
  if (ctxt->name == nullptr || name_is(ctxt->name, "html") || name_is(ctxt->name, "head")) {
    int n = 0;
    while (n < len && is_blank(text[n])) ++n;
    if (n > 0) {
      if (ctxt->keepBlanks) {
        if (sax->characters != nullptr) sax->characters(ctxt->userData, text, n);
      } else if (sax->ignorableWhitespace != nullptr) {
        sax->ignorableWhitespace(ctxt->userData, text, n);
      }
      text += n;
      len -= n;
      if (len == 0) return;
    }
    // Opening implied elements emits events, so SAX state and ctxt->sax are read again afterwards.
    start_char_data(ctxt);
    if (!sax_on(ctxt)) return;
    sax = ctxt->sax;
  }
  // With keepBlanks off, data-mode whitespace that are_blanks calls ignorable goes to
  // ignorableWhitespace; results of 0 and -1 go to characters.
  if (mode == kModeData && !ctxt->keepBlanks && are_blanks(ctxt, text, len, next) == 1) {
    if (sax->ignorableWhitespace != nullptr) sax->ignorableWhitespace(ctxt->userData, text, len);
  } else if (sax->characters != nullptr) {
    sax->characters(ctxt->userData, text, len);
  }
}

// ---- Input ----

// Reads everything a pull-mode input still holds into its buffer, so the
// tokenizer always sees the rest of the document.
void pull_all(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  xmlParserInputBuffer* buf = in->inputBuffer;
  // A push input is fed by its caller, and an input with neither a decoder nor a read callback has
  // nothing more to fetch.
  if (buf == nullptr || input_progressive(in)) return;
  if (buf->encoder == nullptr && buf->readCallback == nullptr) return;
  for (;;) {
    // The read may reallocate the buffer, so the cursor is saved as an offset and restored by
    // xmlBufUpdateInput after each round.
    size_t pos = size_t(in->cur - in->base);
    // Reads 64 KiB per round until the reader reports the end (0) or a failure (negative).
    int got = xmlParserInputBufferGrow(buf, 1 << 16);
    xmlBufUpdateInput(buf->buffer, in, pos);
    if (got < 0) {
      // The buffer's own error code is used when it has one.
      xmlCtxtIOError(ctxt, buf->error != 0 ? buf->error : XML_IO_UNKNOWN, nullptr);
      return;
    }
    if (got == 0) return;
  }
}

// Length of the valid UTF-8 sequence at p (strict: no overlong forms or
// surrogates), 0 for an invalid one, -1 when it is cut short by end.
int utf8_len(const xmlChar* p, const xmlChar* end) {
  int c = p[0];
  int n;
  // Examples: 0x41 gives 1; 0xC3 0xA9 gives 2; 0xC0 and 0xC1 give 0; 0xE0 0x80 and 0xED 0xA0 give
  // 0, as an overlong form and a surrogate.
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0)
    n = 2;
  else if (c < 0xF0)
    n = 3;
  else if (c < 0xF5)
    n = 4;
  else
    return 0;
  for (int i = 1; i < n; ++i) {
    // A sequence cut short by end returns -1 even when its earlier bytes were valid, so push
    // callers can wait for more data.
    if (p + i >= end) return -1;
    int d = p[i];
    if ((d & 0xC0) != 0x80) return 0;
    // For these lead bytes only the second byte narrows the range.
    if (i == 1) {
      if (c == 0xE0 && d < 0xA0) return 0;
      if (c == 0xED && d >= 0xA0) return 0;
      if (c == 0xF0 && d < 0x90) return 0;
      if (c == 0xF4 && d >= 0x90) return 0;
    }
  }
  return n;
}

bool encoding_fixed(const xmlParserCtxt* ctxt) {
  return (ctxt->input->flags & XML_INPUT_HAS_ENCODING) != 0;
}

// The charset of an http-equiv meta declaration in [p, end), or an empty
// view.
bool find_meta_encoding(const xmlChar* p, const xmlChar* end, char* out, size_t room) {
  // Case-insensitive search for lit in [from, end); returns the position just past the match, or
  // null.
  auto find = [&](const xmlChar* from, const char* lit) -> const xmlChar* {
    size_t n = std::strlen(lit);
    for (const xmlChar* q = from; q + n <= end; ++q) {
      size_t i = 0;
      while (i < n && lower(q[i]) == lower(lit[i])) ++i;
      if (i == n) return q + n;
    }
    return nullptr;
  };
  // The three words need only occur in this order somewhere in the rest of the input, not within
  // one tag.
  const xmlChar* q = find(p, "http-equiv");
  if (q == nullptr) return false;
  q = find(q, "content");
  if (q == nullptr) return false;
  q = find(q, "charset=");
  if (q == nullptr) return false;
  // Copies letters, digits and "-_/:" up to room minus one bytes and stops at anything else, such
  // as a quote or ";". For example, 'charset=utf-8"' yields "utf-8".
  size_t n = 0;
  while (q < end && n + 1 < room &&
         (is_alnum(*q) || *q == '-' || *q == '_' || *q == '/' || *q == ':'))
    out[n++] = char(*q++);
  out[n] = 0;
  return n > 0;
}

// Fixes the encoding at cur when a byte >= 0x80 is met before any was
// declared: the meta declaration of the rest of the input, else Latin-1.
void settle_encoding(xmlParserCtxt* ctxt, bool complete) {
  xmlParserInput* in = ctxt->input;
  char name[64];
  // The search runs only on complete input, since a partial one lacks the rest of the document.
  bool found = complete && find_meta_encoding(in->cur, in->end, name, sizeof(name));
  // A charset that is missing or fails to switch falls back to ISO-8859-1.
  if (!found || xmlInputSwitchEncodingByName(ctxt, in, name) < 0)
    xmlInputSwitchEncodingByName(ctxt, in, "ISO-8859-1");
  in = ctxt->input;
  // Switching may replace the input, so in is read again before the encoding is marked settled,
  // which stops later constructs from repeating this.
  in->flags |= XML_INPUT_HAS_ENCODING;
  // The rest of a pull input is converted at once.
  pull_all(ctxt);
}

// Settles the encoding before a construct whose bytes [cur, to) are read.
void settle_before(xmlParserCtxt* ctxt, const xmlChar* to, bool complete) {
  // There is nothing to do once an encoding is fixed.
  if (encoding_fixed(ctxt)) return;
  // Pure ASCII up to to leaves the encoding open; the first byte at or above 0x80 settles it.
  for (const xmlChar* p = ctxt->input->cur; p < to; ++p) {
    if (*p >= 0x80) {
      settle_encoding(ctxt, complete);
      return;
    }
  }
}

// ---- Scratch text ----

// Writes the code point cp as UTF-8 into b; returns the length.
int encode_utf8(int cp, xmlChar* b) {
  // Examples: 0x41 gives one byte, 0xE9 gives 0xC3 0xA9, and 0x20AC gives 0xE2 0x82 0xAC.
  if (cp < 0x80) {
    b[0] = xmlChar(cp);
    return 1;
  }
  if (cp < 0x800) {
    b[0] = xmlChar(0xC0 | (cp >> 6));
    b[1] = xmlChar(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    b[0] = xmlChar(0xE0 | (cp >> 12));
    b[1] = xmlChar(0x80 | ((cp >> 6) & 0x3F));
    b[2] = xmlChar(0x80 | (cp & 0x3F));
    return 3;
  }
  // cp must be at most 0x10FFFF, which numeric_value ensures for references.
  b[0] = xmlChar(0xF0 | (cp >> 18));
  b[1] = xmlChar(0x80 | ((cp >> 12) & 0x3F));
  b[2] = xmlChar(0x80 | ((cp >> 6) & 0x3F));
  b[3] = xmlChar(0x80 | (cp & 0x3F));
  return 4;
}

bool put_cp(Vec<xmlChar>& v, int cp) {
  // Returns false when the append fails to allocate.
  xmlChar b[4];
  return v.append(b, size_t(encode_utf8(cp, b)));
}

// The code point of a numeric reference value.
int numeric_value(long value) {
  int cp = int(value);
  // C1 values go through c1_replacement first; then zero, values above 0x10FFFF and surrogates
  // become 0xFFFD, as in "&#0;" and "&#xD800;".
  if (cp >= 0x80 && cp <= 0x9F) cp = c1_replacement(cp);
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  return cp;
}

// A numeric reference at p ("&#..."). Returns the end of the reference, or
// null when it is not one (no digit); *more when the data ends inside it.
const xmlChar* parse_numeric(const xmlChar* p, const xmlChar* end, int* cp, bool* more) {
  // Skips "&#"; an "x" or "X" then selects hex digits.
  const xmlChar* q = p + 2;
  bool hex = false;
  *more = false;
  if (q < end && (*q == 'x' || *q == 'X')) {
    hex = true;
    ++q;
  }
  long value = 0;
  const xmlChar* digits = q;
  for (; q < end; ++q) {
    int c = *q, d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
      d = lower(c) - 'a' + 10;
    else
      break;
    value = value * (hex ? 16 : 10) + d;
    // Clamps at 0x110000 so a long run of digits cannot overflow and still ends as 0xFFFD, as in
    // "&#99999999999;".
    if (value > 0x110000) value = 0x110000;
  }
  // Digits that reach the end could continue in later data, so *more lets push callers wait; "&#"
  // with no digit returns null.
  if (q >= end) {
    *more = true;
    if (q == digits) return nullptr;
  }
  if (q == digits) return nullptr;
  // The semicolon is optional and consumed when present: "&#65x" ends before "x" and yields 'A'.
  if (q < end && *q == ';') ++q;
  *cp = numeric_value(value);
  return q;
}

// ---- Names ----

inline bool name_delim(int c, bool attribute) {
  // "=" ends attribute names only; in a tag name it is an ordinary byte.
  return is_blank(c) || c == '/' || c == '>' || (attribute && c == '=');
}

// Reads a tag or attribute name at *pp (at least one byte available),
// lowercased and interned; *pp moves past it. Null on memory failure.
const xmlChar* parse_name(xmlParserCtxt* ctxt, const xmlChar** pp, const xmlChar* end,
                          bool attribute) {
  const xmlChar* p = *pp;
  // The first byte always belongs to the name, even a delimiter such as "=", so the caller always
  // moves forward.
  const xmlChar* q = p + 1;
  // Printable ASCII without capitals needs neither lowercasing nor UTF-8 checks, so such a name of
  // up to kMaxNameBytes is interned straight from the input.
  bool simple = *p > 0x20 && *p < 0x7F && !(*p >= 'A' && *p <= 'Z');
  while (q < end && !name_delim(*q, attribute)) {
    if (*q <= 0x20 || *q >= 0x7F || (*q >= 'A' && *q <= 'Z')) simple = false;
    ++q;
  }
  *pp = q;
  const xmlChar* name;
  if (simple && q - p <= kMaxNameBytes) {
    name = xmlDictLookup(ctxt->dict, p, int(q - p));
  } else {
    // Otherwise the name is lowercased into buf, and bytes past kMaxNameBytes are dropped while
    // *pp still moves past the whole name. For example, "DIV" becomes "div".
    xmlChar buf[kMaxNameBytes + 4];
    int n = 0;
    const xmlChar* r = p;
    while (r < q) {
      int c = *r;
      if (c < 0x80 && c != 0) {
        if (n + 1 <= kMaxNameBytes) buf[n++] = xmlChar(lower(c));
        ++r;
        continue;
      }
      // NUL and invalid or cut-short UTF-8 become the replacement character; NUL raises no
      // encoding error.
      int len = c == 0 ? 0 : utf8_len(r, q);
      if (len <= 0) {
        if (c != 0) encoding_error(ctxt);
        // A replacement that does not fit is left out whole rather than cut.
        if (n + 3 <= kMaxNameBytes) {
          std::memcpy(buf + n, kReplacement, 3);
          n += 3;
        }
        ++r;
        continue;
      }
      if (n + len <= kMaxNameBytes) {
        std::memcpy(buf + n, r, size_t(len));
        n += len;
      }
      r += len;
    }
    name = xmlDictLookup(ctxt->dict, buf, n);
  }
  if (name == nullptr) xmlCtxtErrMemory(ctxt);
  return name;
}

// ---- Attribute values ----

// Appends the character at *rp (before stop) to out as text is stored:
// CR LF and lone CR as LF, NUL and bad UTF-8 as U+FFFD; moves *rp past it.
bool append_char(xmlParserCtxt* ctxt, Vec<xmlChar>& out, const xmlChar** rp, const xmlChar* stop) {
  const xmlChar* r = *rp;
  int c = *r;
  // "\r\n" and a lone "\r" each store a single "\n".
  if (c == '\r') {
    *rp = r + ((r + 1 < stop && r[1] == '\n') ? 2 : 1);
    return out.push('\n');
  }
  if (c == 0) {
    *rp = r + 1;
    return out.append(kReplacement, 3);
  }
  if (c < 0x80) {
    *rp = r + 1;
    return out.push(xmlChar(c));
  }
  int len = utf8_len(r, stop);
  if (len <= 0) {
    encoding_error(ctxt);
    *rp = r + 1;
    return out.append(kReplacement, 3);
  }
  *rp = r + len;
  return out.append(r, size_t(len));
}

// Reads an attribute value at *pp (quoted or not). Returns an allocated
// string; null with *failed false for a value over the limit (reported).
xmlChar* parse_attr_value(xmlParserCtxt* ctxt, const xmlChar** pp, const xmlChar* end,
                          bool* failed) {
  const xmlChar* p = *pp;
  int quote = 0;
  // A quoted value runs to the matching quote, quotes excluded. An unquoted one ends at whitespace
  // or ">", so "/" belongs to it: in <br a=b/> the value is "b/".
  if (p < end && (*p == '"' || *p == '\'')) quote = *p++;
  const xmlChar* start = p;
  bool plain = true;
  for (; p < end; ++p) {
    int c = *p;
    if (quote != 0 ? c == quote : (is_blank(c) || c == '>')) break;
    // Values with no "&", CR, NUL or byte at or above 0x80 are copied as they are.
    if (c == '&' || c == '\r' || c == 0 || c >= 0x80) plain = false;
  }
  // The closing quote is consumed; an unterminated quote runs to end.
  const xmlChar* stop = p;
  *pp = (quote != 0 && p < end) ? p + 1 : p;
  *failed = false;
  // The limit applies to the raw bytes, before any decoding.
  if (stop - start > text_limit(ctxt)) {
    html_error(ctxt, XML_ERR_RESOURCE_LIMIT, "value too long\n");
    return nullptr;
  }
  if (plain) {
    xmlChar* v = xmlStrndup(start, int(stop - start));
    if (v == nullptr) {
      xmlCtxtErrMemory(ctxt);
      *failed = true;
    }
    return v;
  }
  Vec<xmlChar> out(size_t(INT_MAX), 64);
  bool ok = true;
  // Slow path: references are decoded and every other character is normalised by append_char;
  // "&#65;" becomes "A".
  for (const xmlChar* r = start; r < stop && ok;) {
    int c = *r;
    if (c == '&') {
      // A "&#" with no digit, or a "&" that matches no entity name, keeps the "&" as a literal and
      // goes on after it.
      if (r + 1 < stop && r[1] == '#') {
        int cp = 0;
        bool more = false;
        const xmlChar* e = parse_numeric(r, stop, &cp, &more);
        if (e != nullptr) {
          ok = put_cp(out, cp);
          r = e;
          continue;
        }
      } else {
        int consumed = 0, len = 0;
        // true selects the attribute-value flavour of the named reference match; consumed counts
        // the bytes after "&".
        const uint8_t* rep = find_entity_prefix(r + 1, size_t(stop - r - 1), true, &consumed, &len);
        if (rep != nullptr) {
          ok = out.append(rep, size_t(len));
          r += 1 + consumed;
          continue;
        }
      }
      ok = out.push('&');
      ++r;
    } else {
      ok = append_char(ctxt, out, &r, stop);
    }
  }
  xmlChar* v = nullptr;
  // An empty result still yields an allocated empty string, so an empty value stays distinct from
  // no value.
  if (ok) v = xmlStrndup(out.data() != nullptr ? out.data() : X(""), int(out.size()));
  if (v == nullptr) {
    xmlCtxtErrMemory(ctxt);
    *failed = true;
  }
  return v;
}

// ---- Attribute work array ----

bool attr_reserve(xmlParserCtxt* ctxt, int need) {
  if (need <= ctxt->attrCapacity) return true;
  // Starts at 22 slots and grows through grow_capacity until need fits; a negative result means
  // the ceiling was hit.
  int cap = ctxt->attrCapacity < 22 ? 22 : ctxt->attrCapacity;
  while (cap < need) {
    cap = grow_capacity(cap, kAttrArrayMax);
    if (cap < 0) {
      xmlCtxtErrMemory(ctxt);
      return false;
    }
  }
  void* grown = xmlRealloc(ctxt->attrArray, size_t(cap) * sizeof(const xmlChar*));
  if (grown == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return false;
  }
  ctxt->attrArray = static_cast<const xmlChar**>(grown);
  ctxt->attrCapacity = cap;
  return true;
}

void free_attr_values(xmlParserCtxt* ctxt, int count) {
  // Values sit at odd slots and come from parse_attr_value; names at even slots are interned and
  // are not freed. count is a slot count, twice the pairs.
  for (int i = 1; i < count; i += 2) xmlFree(const_cast<xmlChar*>(ctxt->attrArray[i]));
}

// Removes later duplicates of an attribute name (names are interned, so
// pointers compare); the first one wins. Returns the new pair count.
int dedupe_attrs(xmlParserCtxt* ctxt, int pairs) {
  const xmlChar** a = ctxt->attrArray;
  // The table size is a power of two and at least twice the pair count, so it is at most half full
  // and linear probing always finds a free slot. For 3 pairs the size goes from 4 to 8.
  size_t size = 4;
  while (size < size_t(pairs) * 2) size *= 2;
  auto* table = static_cast<int*>(xmlMalloc(size * sizeof(int)));
  if (table == nullptr) {
    xmlCtxtErrMemory(ctxt);
    // When the allocation fails, duplicates are kept as they are.
    return pairs;
  }
  for (size_t i = 0; i < size; ++i) table[i] = -1;
  int kept = 0;
  for (int i = 0; i < pairs; ++i) {
    const xmlChar* name = a[2 * i];
    // The pointer's low three bits are dropped before a multiplicative hash; the mask then picks a
    // slot.
    size_t h = (reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ull;
    size_t slot = h & (size - 1);
    bool dup = false;
    while (table[slot] >= 0) {
      if (a[2 * table[slot]] == name) {
        dup = true;
        break;
      }
      slot = (slot + 1) & (size - 1);
    }
    // A later duplicate's value is freed and its pair dropped; the surviving pairs are compacted
    // in their original order.
    if (dup) {
      xmlFree(const_cast<xmlChar*>(a[2 * i + 1]));
      continue;
    }
    a[2 * kept] = name;
    a[2 * kept + 1] = a[2 * i + 1];
    table[slot] = kept;
    ++kept;
  }
  xmlFree(table);
  return kept;
}

// Reads attributes from *pp up to ">" or "/>" or end into the work
// array. With keep false they are dropped. Returns the pair count.
int parse_attributes(xmlParserCtxt* ctxt, const xmlChar** pp, const xmlChar* end, bool keep) {
  const xmlChar* p = *pp;
  int pairs = 0;
  while (p < end && !parser_stopped(ctxt)) {
    int c = *p;
    if (is_blank(c)) {
      ++p;
      continue;
    }
    // p is left on ">" or "/>" for the caller.
    if (c == '>') break;
    // A "/" not followed by ">" is skipped like whitespace.
    if (c == '/') {
      if (p + 1 < end && p[1] == '>') break;
      ++p;
      continue;
    }
    // An attribute with no "=" keeps a null value.
    const xmlChar* name = parse_name(ctxt, &p, end, true);
    while (p < end && is_blank(*p)) ++p;
    xmlChar* value = nullptr;
    if (p < end && *p == '=') {
      ++p;
      while (p < end && is_blank(*p)) ++p;
      bool failed = false;
      value = parse_attr_value(ctxt, &p, end, &failed);
      // Only an allocation failure stops the loop here; a value over the limit leaves a null value
      // and parsing goes on.
      if (failed) break;
    }
    // With keep false, names and values are read only to move past them; a null name means a
    // memory failure and ends the loop.
    if (name == nullptr || !keep) {
      xmlFree(value);
      if (name == nullptr) break;
      continue;
    }
    // Ensures room for this pair plus one slot, which parse_start_tag fills with the null
    // terminator. With 2 pairs stored, 7 slots are ensured.
    if (!attr_reserve(ctxt, 2 * pairs + 3)) {
      xmlFree(value);
      break;
    }
    ctxt->attrArray[2 * pairs] = name;
    ctxt->attrArray[2 * pairs + 1] = value;
    ++pairs;
  }
  *pp = p;
  return pairs;
}

// Applies the encoding a meta tag declares.
void meta_encoding(xmlParserCtxt* ctxt, int pairs) {
  const xmlChar** a = ctxt->attrArray;
  const xmlChar* content = nullptr;
  bool http_equiv = false;
  for (int i = 0; i < pairs; ++i) {
    const xmlChar* v = a[2 * i + 1];
    if (v == nullptr) continue;
    // A charset attribute with a value wins at once and ends the search.
    if (name_is(a[2 * i], "charset")) {
      xmlChar* copy = xmlStrdup(v);
      if (copy == nullptr) {
        xmlCtxtErrMemory(ctxt);
        return;
      }
      xmlParserApplyDeclaredEncoding(ctxt, copy);
      return;
    }
    // Otherwise both http-equiv Content-Type and content are needed, in any order.
    if (name_is(a[2 * i], "http-equiv") && xmlStrcasecmp(v, X("Content-Type")) == 0)
      http_equiv = true;
    if (name_is(a[2 * i], "content")) content = v;
  }
  if (!http_equiv || content == nullptr) return;
  // For content "text/html; charset=utf-8", q lands on "=utf-8" and "utf-8" is passed on. If a
  // blank follows "charset", the first "=" in content is used instead.
  const xmlChar* q = xmlStrcasestr(content, X("charset"));
  if (q == nullptr) return;
  q += 7;
  if (is_blank(*q)) q = xmlStrchr(content, '=');
  // No "=", or nothing after it, leaves the encoding alone.
  if (q == nullptr || *q != '=' || q[1] == 0) return;
  ++q;
  xmlChar* copy = xmlStrdup(q);
  if (copy == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  xmlParserApplyDeclaredEncoding(ctxt, copy);
}

// ---- Constructs ----

// Start tag at "<" and a letter; the whole tag is in the data or the
// input is complete.
void parse_start_tag(xmlParserCtxt* ctxt, bool complete) {
  xmlParserInput* in = ctxt->input;
  // The encoding is settled over the bytes up to the first ">" before any name is read.
  if (!encoding_fixed(ctxt)) {
    const void* gt = std::memchr(in->cur, '>', size_t(in->end - in->cur));
    settle_before(ctxt, gt != nullptr ? static_cast<const xmlChar*>(gt) : in->end, complete);
    in = ctxt->input;
  }
  // Data mode is the default; only a non-empty element read up to its ">" switches to its own
  // content mode.
  ctxt->endCheckState = kModeData;
  const xmlChar* p = in->cur + 1;
  const xmlChar* end = in->end;
  const xmlChar* name = parse_name(ctxt, &p, end, false);
  // On a memory failure the input still moves past the name.
  if (name == nullptr) {
    advance_to(ctxt, p);
    return;
  }
  bool discard = false;
  // The tree rules run only outside HTML5 mode, and before the new element is pushed.
  if (!is_html5(ctxt)) {
    auto_close(ctxt, name);
    check_implied(ctxt, name);
    // A second html, a head anywhere but directly under html, or a body while one is open is
    // discarded: its attributes are read and dropped, and depth counts it. parse_end_tag later
    // drops one html, body or head end tag per count.
    if (name_is(name, "html") && ctxt->nameCount > 0) {
      html_error(ctxt, XML_HTML_STRUCURE_ERROR, "htmlParseStartTag: misplaced <html> tag\n", name);
      ctxt->depth++;
      discard = true;
    } else if (name_is(name, "head") && ctxt->nameCount != 1) {
      html_error(ctxt, XML_HTML_STRUCURE_ERROR, "htmlParseStartTag: misplaced <head> tag\n", name);
      ctxt->depth++;
      discard = true;
    } else if (name_is(name, "body")) {
      for (int i = 0; i < ctxt->nameCount; ++i) {
        if (name_is(ctxt->nameStack[i], "body")) {
          html_error(ctxt, XML_HTML_STRUCURE_ERROR, "htmlParseStartTag: misplaced <body> tag\n",
                     name);
          ctxt->depth++;
          discard = true;
        }
      }
    }
  }
  int pairs = parse_attributes(ctxt, &p, end, !discard);
  // Duplicates are possible only from two pairs up.
  if (pairs >= 2) pairs = dedupe_attrs(ctxt, pairs);
  advance_to(ctxt, p);
  // On a stop, the attribute values are freed and nothing is opened.
  if (parser_stopped(ctxt)) {
    free_attr_values(ctxt, 2 * pairs);
    return;
  }
  // A meta tag may change the encoding, after which a pull input is read again. p and end are
  // reloaded because the buffer may have moved; cur already equals p, so the position is kept.
  if (!discard && name_is(name, "meta") && pairs > 0) {
    meta_encoding(ctxt, pairs);
    in = ctxt->input;
    if (!input_progressive(in)) pull_all(ctxt);
    in = ctxt->input;
    p = in->cur;
    end = in->end;
  }
  bool opened = false;
  if (!discard) {
    // In HTML5 mode the previous name is replaced, so the stack holds only the element started
    // last.
    if (is_html5(ctxt) && ctxt->nameCount > 0) name_pop(ctxt);
    if (name_push(ctxt, name) == 0) {
      opened = true;
      // attr_reserve left a spare slot for the null terminator that ends the list.
      if (pairs > 0) ctxt->attrArray[2 * pairs] = nullptr;
      ev_start(ctxt, name, pairs > 0 ? ctxt->attrArray : nullptr);
    }
  }
  // Values are freed right after the event, whether or not it was sent, so a handler cannot keep
  // these pointers.
  free_attr_values(ctxt, 2 * pairs);
  // After ">", an empty element closes at once, with an end event only outside HTML5 mode; other
  // elements take their description's data mode, or data mode if they have none.
  if (p < end && *p == '>') {
    ++p;
    advance_to(ctxt, p);
    if (!opened) return;
    const htmlElemDesc* desc = find_element(name);
    if (desc != nullptr && desc->isEmpty) {
      if (!is_html5(ctxt)) ev_end(ctxt, name);
      name_pop(ctxt);
    } else {
      ctxt->endCheckState = desc != nullptr ? desc->dataMode : kModeData;
    }
  } else if (p + 1 < end && p[0] == '/' && p[1] == '>') {
    // "/>" closes any element at once, empty or not: <div/> gives a start and an end event. With
    // no ">" at all, the element stays open.
    p += 2;
    advance_to(ctxt, p);
    if (!opened) return;
    if (!is_html5(ctxt)) ev_end(ctxt, name);
    name_pop(ctxt);
  }
}

// Comment text [from, to) reported with CR normalised and NUL replaced.
void report_comment(xmlParserCtxt* ctxt, const xmlChar* from, const xmlChar* to) {
  // The limit is checked before the handler, so an over-long comment is reported even with no
  // comment handler.
  if (to - from > text_limit(ctxt)) {
    html_error(ctxt, XML_ERR_RESOURCE_LIMIT, "value too long\n");
    return;
  }
  if (!sax_on(ctxt) || ctxt->sax->comment == nullptr) return;
  Vec<xmlChar> out(size_t(INT_MAX), 64);
  bool ok = true;
  for (const xmlChar* r = from; r < to && ok;) {
    ok = append_char(ctxt, out, &r, to);
  }
  // The text is NUL-terminated for the comment event.
  ok = ok && out.push(0);
  if (!ok) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  ev_comment(ctxt, out.data());
}

// A bogus comment whose text starts at from: up to ">" or the end.
void parse_bogus_comment(xmlParserCtxt* ctxt, const xmlChar* from, bool complete) {
  xmlParserInput* in = ctxt->input;
  // An offset survives an encoding switch that replaces the buffer.
  size_t off = size_t(from - in->cur);
  const void* gt = std::memchr(from, '>', size_t(in->end - from));
  settle_before(ctxt, gt != nullptr ? static_cast<const xmlChar*>(gt) : in->end, complete);
  in = ctxt->input;
  from = in->cur + off;
  const xmlChar* end = in->end;
  // ">" is searched again in the possibly new buffer. The text runs up to the ">", which is
  // excluded, or to the end: "<?x y>" reports "?x y".
  gt = std::memchr(from, '>', size_t(end - from));
  const xmlChar* stop = gt != nullptr ? static_cast<const xmlChar*>(gt) : end;
  report_comment(ctxt, from, stop);
  advance_to(ctxt, stop < end ? stop + 1 : end);
}

// The end of a comment body at p: the position of "-->" or "--!>", or null.
const xmlChar* find_comment_end(const xmlChar* p, const xmlChar* end, int* term) {
  // Each round jumps to the next "-"; "-->" needs p + 2 < end and "--!>" needs p + 3 < end.
  for (; p + 2 < end; ++p) {
    const void* dash = std::memchr(p, '-', size_t(end - p));
    if (dash == nullptr) return nullptr;
    p = static_cast<const xmlChar*>(dash);
    if (p + 2 < end && p[1] == '-') {
      if (p[2] == '>') {
        *term = 3;
        return p;
      }
      if (p + 3 < end && p[2] == '!' && p[3] == '>') {
        *term = 4;
        return p;
      }
    }
  }
  return nullptr;
}

// A comment at "<!--".
void parse_comment(xmlParserCtxt* ctxt, bool complete) {
  xmlParserInput* in = ctxt->input;
  int term = 0;
  // The body starts after "<!--".
  const xmlChar* body = in->cur + 4;
  const xmlChar* stop = find_comment_end(body, in->end, &term);
  // The encoding is settled over the whole comment before the body is read in the possibly
  // converted buffer.
  settle_before(ctxt, stop != nullptr ? stop : in->end, complete);
  in = ctxt->input;
  const xmlChar* end = in->end;
  body = in->cur + 4;
  // "<!-->" and "<!--->" are empty comments.
  if (body < end && *body == '>') {
    report_comment(ctxt, body, body);
    advance_to(ctxt, body + 1);
    return;
  }
  if (body + 1 < end && body[0] == '-' && body[1] == '>') {
    report_comment(ctxt, body, body);
    advance_to(ctxt, body + 2);
    return;
  }
  stop = find_comment_end(body, end, &term);
  // An unterminated comment takes the rest of the input.
  if (stop == nullptr) {
    report_comment(ctxt, body, end);
    advance_to(ctxt, end);
    return;
  }
  report_comment(ctxt, body, stop);
  // term is 3 or 4, so cur moves past "-->" or "--!>".
  advance_to(ctxt, stop + term);
}

// Copies [from, to) with zero bytes as U+FFFD, lowercasing ASCII when
// asked. False on allocation failure.
bool copy_text(Vec<xmlChar>& out, const xmlChar* from, const xmlChar* to, bool lower_case) {
  for (const xmlChar* r = from; r < to; ++r) {
    bool ok =
        *r == 0 ? out.append(kReplacement, 3) : out.push(lower_case ? xmlChar(lower(*r)) : *r);
    if (!ok) return false;
  }
  return true;
}

// A quoted DOCTYPE identifier at *pp: up to the quote or ">".
xmlChar* doctype_literal(xmlParserCtxt* ctxt, const xmlChar** pp, const xmlChar* end) {
  const xmlChar* p = *pp;
  // *pp is on the opening quote; either kind of quote works, and only the same kind closes the
  // literal.
  int quote = *p++;
  // ">" also ends the literal without being consumed, so parse_doctype still finds it.
  const xmlChar* start = p;
  while (p < end && *p != quote && *p != '>') ++p;
  xmlChar* s = nullptr;
  if (p - start > text_limit(ctxt)) {
    html_error(ctxt, XML_ERR_RESOURCE_LIMIT, "value too long\n");
  } else {
    Vec<xmlChar> text(size_t(INT_MAX), 32);
    if (copy_text(text, start, p, false))
      s = xmlStrndup(text.data() != nullptr ? text.data() : X(""), int(text.size()));
    if (s == nullptr) xmlCtxtErrMemory(ctxt);
  }
  if (p < end && *p == quote) ++p;
  *pp = p;
  return s;
}

bool match_word(const xmlChar* p, const xmlChar* end, const char* word) {
  // word must be lowercase; the input is compared without ASCII case.
  size_t n = std::strlen(word);
  if (size_t(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

// A DOCTYPE at "<!DOCTYPE".
void parse_doctype(xmlParserCtxt* ctxt, bool complete) {
  xmlParserInput* in = ctxt->input;
  const void* gt = std::memchr(in->cur, '>', size_t(in->end - in->cur));
  settle_before(ctxt, gt != nullptr ? static_cast<const xmlChar*>(gt) : in->end, complete);
  in = ctxt->input;
  // Skips the nine bytes of "<!DOCTYPE".
  const xmlChar* p = in->cur + 9;
  const xmlChar* end = in->end;
  while (p < end && is_blank(*p)) ++p;
  const xmlChar* start = p;
  while (p < end && !is_blank(*p) && *p != '>') ++p;
  const xmlChar* name = nullptr;
  // The name limit is kDoctypeNameMax, or XML_MAX_TEXT_LENGTH with HTML_PARSE_HUGE.
  int limit = (ctxt->options & HTML_PARSE_HUGE) ? XML_MAX_TEXT_LENGTH : kDoctypeNameMax;
  if (p - start > limit) {
    html_error(ctxt, XML_ERR_RESOURCE_LIMIT, "value too long\n");
  } else if (p > start) {
    Vec<xmlChar> low(size_t(INT_MAX), 16);
    // The name is lowercased only in HTML5 mode; an empty name stays null.
    if (copy_text(low, start, p, is_html5(ctxt)))
      name = xmlDictLookup(ctxt->dict, low.data(), int(low.size()));
    if (name == nullptr) xmlCtxtErrMemory(ctxt);
  }
  while (p < end && is_blank(*p)) ++p;
  xmlChar* public_id = nullptr;
  xmlChar* system_id = nullptr;
  // Identifiers are taken only when quoted; PUBLIC may be followed by a system identifier, and
  // SYSTEM by its one identifier.
  if (match_word(p, end, "public")) {
    p += 6;
    while (p < end && is_blank(*p)) ++p;
    if (p < end && (*p == '"' || *p == '\'')) {
      public_id = doctype_literal(ctxt, &p, end);
      while (p < end && is_blank(*p)) ++p;
      if (p < end && (*p == '"' || *p == '\'')) system_id = doctype_literal(ctxt, &p, end);
    }
  } else if (match_word(p, end, "system")) {
    p += 6;
    while (p < end && is_blank(*p)) ++p;
    if (p < end && (*p == '"' || *p == '\'')) system_id = doctype_literal(ctxt, &p, end);
  }
  // Everything up to the next ">" is skipped.
  gt = std::memchr(p, '>', size_t(end - p));
  p = gt != nullptr ? static_cast<const xmlChar*>(gt) + 1 : end;
  advance_to(ctxt, p);
  // The event goes out after cur has moved, and both identifiers are freed after it.
  if (sax_on(ctxt) && ctxt->sax->internalSubset != nullptr)
    ctxt->sax->internalSubset(ctxt->userData, name, public_id, system_id);
  xmlFree(public_id);
  xmlFree(system_id);
}

// End tag at "</".
void parse_end_tag(xmlParserCtxt* ctxt, bool complete) {
  ctxt->endCheckState = kModeData;
  xmlParserInput* in = ctxt->input;
  // common_step only gets here with at least two bytes, so this is a lone "</" at the end of the
  // input, which is sent as text.
  if (in->end - in->cur <= 2) {
    start_char_data(ctxt);
    emit_text(ctxt, X("</"), int(in->end - in->cur), kModeData, in->end);
    advance_to(ctxt, in->end);
    return;
  }
  // "</>" is dropped without an event.
  if (in->cur[2] == '>') {
    advance_to(ctxt, in->cur + 3);
    return;
  }
  // "</" followed by a non-letter starts a bogus comment at the byte after the slash.
  if (!is_letter(in->cur[2])) {
    parse_bogus_comment(ctxt, in->cur + 2, complete);
    return;
  }
  const void* gt = std::memchr(in->cur, '>', size_t(in->end - in->cur));
  settle_before(ctxt, gt != nullptr ? static_cast<const xmlChar*>(gt) : in->end, complete);
  in = ctxt->input;
  const xmlChar* p = in->cur + 2;
  const xmlChar* end = in->end;
  const xmlChar* name = parse_name(ctxt, &p, end, false);
  // Attributes are read only to skip them, so a ">" inside their quoted values does not end the
  // tag.
  parse_attributes(ctxt, &p, end, false);
  if (p < end && *p == '>')
    ++p;
  else if (p + 1 < end && p[0] == '/' && p[1] == '>')
    p += 2;
  advance_to(ctxt, p);
  if (name == nullptr || parser_stopped(ctxt)) return;
  // In HTML5 mode the end event goes out unchecked, and the stack is untouched.
  if (is_html5(ctxt)) {
    ev_end(ctxt, name);
    return;
  }
  // While depth is positive, each html, body or head end tag is dropped and uncounts one start tag
  // that parse_start_tag discarded.
  if (ctxt->depth > 0 &&
      (name_is(name, "html") || name_is(name, "body") || name_is(name, "head"))) {
    ctxt->depth--;
    return;
  }
  // An end tag for no open element is reported and ignored.
  int i = ctxt->nameCount - 1;
  while (i >= 0 && !xmlStrEqual(ctxt->nameStack[i], name)) --i;
  if (i < 0) {
    html_error(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Unexpected end tag : %s\n", name);
    return;
  }
  // After the elements above it are closed, the name must be on top; if a higher-priority element
  // shielded it, the mismatch is reported and nothing closes.
  auto_close_on_close(ctxt, name);
  if (!xmlStrEqual(ctxt->name, name)) {
    html_error(ctxt, XML_ERR_TAG_NAME_MISMATCH, "Opening and ending tag mismatch: %s and %s\n",
               name, ctxt->name);
    return;
  }
  close_current(ctxt);
}

// ---- Text ----

// Bytes that stop the fast scan, per content mode.
struct ModeTables {
  // One row per content mode; a nonzero byte stops the fast scan in parse_char_data.
  uint8_t stop[7][256];
};
constexpr ModeTables kStops = [] {
  ModeTables t{};
  for (int m = 0; m < 7; ++m) {
    // Every mode stops at bytes from 0x80 up, NUL and CR; "<" stops all but plaintext, "&" only
    // data and RCDATA, and "-" only the escaped script modes, to spot "-->".
    for (int c = 0x80; c < 256; ++c) t.stop[m][c] = 1;
    t.stop[m][0] = t.stop[m]['\r'] = 1;
    if (m != kModePlaintext) t.stop[m]['<'] = 1;
    if (m == kModeData || m == kModeRcdata) t.stop[m]['&'] = 1;
    if (m == kModeScriptEscaped || m == kModeScriptDoubleEscaped) t.stop[m]['-'] = 1;
  }
  return t;
}();

// Length of the element name at p followed by a delimiter, matching name
// without ASCII case; 0 when it does not match; -1 when data ends first.
int match_tag_name(const xmlChar* p, const xmlChar* end, const xmlChar* name) {
  // A null current name never matches.
  if (name == nullptr) return 0;
  int n = 0;
  // name is lowercase; p is compared without ASCII case. With "script": "SCRIPT>" gives 6,
  // "scripts" gives 0, and "scr" at the end gives -1.
  for (; name[n] != 0; ++n) {
    if (p + n >= end) return -1;
    if (lower(p[n]) != name[n]) return 0;
  }
  if (p + n >= end) return -1;
  int c = p[n];
  return (is_blank(c) || c == '/' || c == '>') ? n : 0;
}

// Text in the current content mode from cur. Returns 1 when it stopped
// before markup (mode back to data), 0 when the data ran out (or, when
// partial, where more data could change what was read).
int parse_char_data(xmlParserCtxt* ctxt, bool partial) {
  xmlParserInput* in = ctxt->input;
  // endCheckState carries the content mode between calls, so raw-text modes continue across chunk
  // boundaries.
  int mode = ctxt->endCheckState;
  const xmlChar* p = in->cur;
  const xmlChar* end = in->end;
  // run marks the start of text not yet sent; plain bytes collect and go out in one emit_text
  // call.
  const xmlChar* run = p;
  auto flush = [&](const xmlChar* upto) {
    if (upto > run) emit_text(ctxt, run, int(upto - run), mode, upto);
    run = upto;
  };
  auto emit_piece = [&](const xmlChar* text, int len, const xmlChar* next) {
    emit_text(ctxt, text, len, mode, next);
  };
  // Sends what was scanned, sets cur to p and saves the mode, so the next push call starts again
  // at the undecided byte.
  auto wait = [&]() {
    flush(p);
    advance_to(ctxt, p);
    ctxt->endCheckState = mode;
    return 0;
  };
  while (p < end) {
    const uint8_t* stop = kStops.stop[mode];
    while (p < end && !stop[*p]) ++p;
    if (p >= end) break;
    if (parser_stopped(ctxt)) return 0;
    int c = *p;
    switch (c) {
      case '<': {
        // In data mode each "<" ends the text, and common_step decides what it starts.
        if (mode == kModeData) {
          flush(p);
          advance_to(ctxt, p);
          ctxt->endCheckState = kModeData;
          return 1;
        }
        // In other modes "<" is text unless it begins the current element's end tag or a script
        // transition; a "<" at the end waits only in push mode.
        if (p + 1 >= end) {
          if (partial) return wait();
          ++p;
          break;
        }
        // In script mode with name "script", "</script>" ends the text while "</b>" stays text.
        if (p[1] == '/') {
          int n = match_tag_name(p + 2, end, ctxt->name);
          if (n < 0 && partial) return wait();
          if (n > 0) {
            // In double-escaped script, the matching end tag only returns to escaped mode.
            if (mode == kModeScriptDoubleEscaped) {
              mode = kModeScriptEscaped;
              p += 2 + n;
              break;
            }
            flush(p);
            advance_to(ctxt, p);
            ctxt->endCheckState = kModeData;
            return 1;
          }
          ++p;
          break;
        }
        // "<!--" in script mode enters escaped mode.
        if (mode == kModeScript) {
          if (end - p < 4 && partial) return wait();
          if (end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            mode = kModeScriptEscaped;
            p += 4;
            break;
          }
        } else if (mode == kModeScriptEscaped) {
          // In escaped mode, "<" followed by the current name, as in "<script ", enters
          // double-escaped mode.
          int n = match_tag_name(p + 1, end, ctxt->name);
          if (n < 0 && partial) return wait();
          if (n > 0) {
            mode = kModeScriptDoubleEscaped;
            p += 1 + n;
            break;
          }
        }
        ++p;
        break;
      }
      case '-': {
        // "-->" returns the escaped modes to plain script mode.
        if (end - p < 3 && partial) return wait();
        if (end - p >= 3 && p[1] == '-' && p[2] == '>') {
          mode = kModeScript;
          p += 3;
          break;
        }
        ++p;
        break;
      }
      case '&': {
        // A "&" at the very end waits in push mode; on complete input it is text.
        if (p + 1 >= end) {
          if (partial) return wait();
          ++p;
          break;
        }
        if (p[1] == '#') {
          int cp = 0;
          bool more = false;
          const xmlChar* e = parse_numeric(p, end, &cp, &more);
          // "&#12" at a chunk end waits, since more digits may follow.
          if (more && partial) return wait();
          if (e == nullptr) {
            ++p;
            break;
          }
          // The decoded character goes out as its own piece, and text resumes after the reference.
          flush(p);
          xmlChar b[4];
          int n = encode_utf8(cp, b);
          emit_piece(b, n, e);
          p = e;
          run = p;
          break;
        }
        // An alphanumeric run that reaches the end within 32 bytes could still belong to a longer
        // name, so push mode waits.
        if (partial) {
          // The longest name has 31 letters and digits.
          const xmlChar* q = p + 1;
          while (q < end && q - p <= 32 && is_alnum(*q)) ++q;
          if (q >= end) return wait();
        }
        int consumed = 0, len = 0;
        // false selects the text flavour of the named reference match; no match leaves the "&" as
        // text.
        const uint8_t* rep = find_entity_prefix(p + 1, size_t(end - p - 1), false, &consumed, &len);
        if (rep == nullptr) {
          ++p;
          break;
        }
        flush(p);
        emit_piece(rep, len, p + 1 + consumed);
        p += 1 + consumed;
        run = p;
        break;
      }
      // For CR LF only the CR is dropped, and the LF starts the next run; a lone CR becomes "\n".
      // In push mode a CR at the end waits to see whether LF follows.
      case '\r': {
        if (p + 1 >= end && partial) return wait();
        flush(p);
        if (p + 1 < end && p[1] == '\n') {
          ++p;
          run = p;
        } else {
          emit_piece(X("\n"), 1, p + 1);
          ++p;
          run = p;
        }
        break;
      }
      // A NUL in text becomes the replacement character.
      case 0: {
        flush(p);
        emit_piece(kReplacement, 3, p + 1);
        ++p;
        run = p;
        break;
      }
      default: {  // >= 0x80
        // The first non-ASCII byte seen before an encoding is known settles it. The text is
        // flushed first, and scanning restarts at cur in the possibly converted buffer.
        if (!encoding_fixed(ctxt)) {
          flush(p);
          advance_to(ctxt, p);
          settle_encoding(ctxt, !partial);
          in = ctxt->input;
          p = run = in->cur;
          end = in->end;
          break;
        }
        // Valid UTF-8 stays in the run; a cut-short sequence waits in push mode; invalid bytes are
        // reported and replaced one byte at a time.
        int len = utf8_len(p, end);
        if (len < 0 && partial) return wait();
        if (len > 0) {
          p += len;
          break;
        }
        encoding_error(ctxt);
        flush(p);
        emit_piece(kReplacement, 3, p + 1);
        ++p;
        run = p;
        break;
      }
    }
  }
  // The data ran out: the pending text goes out and the mode is kept.
  flush(p);
  advance_to(ctxt, p);
  ctxt->endCheckState = mode;
  return 0;
}

// ---- Push lookahead ----

// Searches [cur + from, end) for lit, resuming at checkIndex. True when
// found; otherwise checkIndex remembers how far the search went.
bool lookup(xmlParserCtxt* ctxt, size_t from, const char* lit) {
  xmlParserInput* in = ctxt->input;
  size_t n = std::strlen(lit);
  size_t avail = size_t(in->end - in->cur);
  size_t start = from;
  // checkIndex resumes a previous search so that bytes already scanned are skipped; the start
  // never falls below from.
  if (ctxt->checkIndex > 0 && size_t(ctxt->checkIndex) > start) start = size_t(ctxt->checkIndex);
  for (size_t i = start; i + n <= avail; ++i) {
    // memchr finds candidates by their first byte, and memcmp confirms them.
    const void* hit = std::memchr(in->cur + i, lit[0], avail - i);
    if (hit == nullptr) break;
    i = size_t(static_cast<const xmlChar*>(hit) - in->cur);
    if (i + n > avail) break;
    if (std::memcmp(in->cur + i, lit, n) == 0) {
      // A hit resets checkIndex for the next construct.
      ctxt->checkIndex = 0;
      return true;
    }
  }
  // A miss resumes at the last offset where lit could still begin: with 10 bytes, ">" resumes at
  // 10 and "-->" at 8.
  long long next = avail >= n ? (long long)(avail - n + 1) : 0;
  if (next < (long long)from) next = (long long)from;
  ctxt->checkIndex = next > kCheckIndexMax ? kCheckIndexMax : next;
  return false;
}

bool lookup_comment_end(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  int term = 0;
  // Starting at offset 2 lets "<!-->" be found.
  size_t from = 2;
  if (ctxt->checkIndex > 2) from = size_t(ctxt->checkIndex);
  const xmlChar* hit = find_comment_end(in->cur + from, in->end, &term);
  if (hit != nullptr) {
    ctxt->checkIndex = 0;
    return true;
  }
  long long avail = in->end - in->cur;
  // A miss resumes three bytes before the end, so a terminator split across chunks is seen whole;
  // 100 bytes resume at 97.
  long long next = avail > 3 ? avail - 3 : 2;
  if (next < 2) next = 2;
  ctxt->checkIndex = next > kCheckIndexMax ? kCheckIndexMax : next;
  return false;
}

// Scans for the ">" that ends a start tag, outside quoted values, with the
// tokenizer's own name rules: "=" belongs to a tag name and may begin an
// attribute name, so only an "=" after an attribute name starts a value.
// The scan state lives in endCheckState and the offset in checkIndex.
bool lookup_gt(xmlParserCtxt* ctxt) {
  enum {
    kTag = 0,
    kAfterName = 1,
    kBeforeValue = 2,
    kDq = 3,
    kSq = 4,
    kUnquoted = 5,
    kAttrName = 6,
    kAfterAttr = 7
  };
  xmlParserInput* in = ctxt->input;
  long long avail = in->end - in->cur;
  // Starts after "<", or resumes at the offset and state saved in checkIndex and endCheckState.
  long long i = ctxt->checkIndex > 1 ? ctxt->checkIndex : 1;
  int state = ctxt->endCheckState;
  for (; i < avail; ++i) {
    int c = in->cur[i];
    // ">" ends the tag in every state but inside quotes, so in <a title="x>y"> the last ">" is the
    // one found.
    if (c == '>' && state != kDq && state != kSq) goto found;
    switch (state) {
      case kTag:
        // kTag is within the tag name, where "=" stays part of the name.
        if (is_blank(c) || c == '/') state = kAfterName;
        break;
      case kAfterName:
        if (!is_blank(c) && c != '/') state = kAttrName;
        break;
      case kAttrName:
        if (c == '=')
          state = kBeforeValue;
        else if (is_blank(c))
          state = kAfterAttr;
        else if (c == '/')
          state = kAfterName;
        break;
      case kAfterAttr:
        if (c == '=')
          state = kBeforeValue;
        else if (c == '/')
          state = kAfterName;
        else if (!is_blank(c))
          state = kAttrName;
        break;
      case kBeforeValue:
        if (c == '"')
          state = kDq;
        else if (c == '\'')
          state = kSq;
        else if (!is_blank(c))
          state = kUnquoted;
        break;
      case kDq:
        if (c == '"') state = kAfterName;
        break;
      case kSq:
        if (c == '\'') state = kAfterName;
        break;
      // An unquoted value ends at whitespace.
      default:
        if (is_blank(c)) state = kAfterName;
        break;
    }
  }
  // The offset and state are saved for the next push call; run resets both before the tag is
  // parsed.
  ctxt->checkIndex = i > kCheckIndexMax ? kCheckIndexMax : i;
  ctxt->endCheckState = state;
  return false;
found:
  ctxt->checkIndex = 0;
  ctxt->endCheckState = 0;
  return true;
}

// ---- Driver ----

void skip_blank_input(xmlParserCtxt* ctxt) {
  // Whitespace in MISC or PROLOG state is dropped without events.
  xmlParserInput* in = ctxt->input;
  const xmlChar* p = in->cur;
  while (p < in->end && is_blank(*p)) ++p;
  advance_to(ctxt, p);
}

void stray_lt(xmlParserCtxt* ctxt) {
  // A "<" that starts nothing is sent as text and moves the state to content.
  ctxt->inputState = XML_STATE_CONTENT;
  start_char_data(ctxt);
  xmlParserInput* in = ctxt->input;
  emit_text(ctxt, X("<"), 1, kModeData, in->cur + 1);
  advance_to(ctxt, in->cur + 1);
}

// kWait means more push data is needed; kFinished means the input is used up under terminate.
enum StepResult { kProgress, kWait, kFinished };

// One construct in MISC, PROLOG or CONTENT state.
StepResult common_step(xmlParserCtxt* ctxt, bool terminate) {
  xmlParserInput* in = ctxt->input;
  long long avail = in->end - in->cur;
  if (avail <= 0) return terminate ? kFinished : kWait;
  const xmlChar* cur = in->cur;
  // Markup starts only in data mode; in other modes "<" goes to parse_char_data, which ends raw
  // text at the matching end tag and returns to data mode.
  if (ctxt->endCheckState == kModeData && cur[0] == '<') {
    if (avail < 2) {
      // A lone "<" at the end waits in push mode; under terminate it is text.
      if (!terminate) return kWait;
      stray_lt(ctxt);
      return kProgress;
    }
    int c1 = cur[1];
    // "<?" starts a bogus comment whose text includes the "?".
    if (c1 == '?') {
      if (!terminate && !lookup(ctxt, 2, ">")) return kWait;
      parse_bogus_comment(ctxt, cur + 1, terminate);
      return kProgress;
    }
    // "</", and "<" plus a letter, only switch state; run's START_TAG and END_TAG cases then wait,
    // in push mode, for the ">" before parsing.
    if (c1 == '/') {
      ctxt->inputState = XML_STATE_END_TAG;
      ctxt->checkIndex = 0;
      return kProgress;
    }
    if (c1 == '!') {
      if (avail < 4 && !terminate) return kWait;
      if (avail >= 4 && cur[2] == '-' && cur[3] == '-') {
        if (!terminate && !lookup_comment_end(ctxt)) return kWait;
        parse_comment(ctxt, terminate);
        return kProgress;
      }
      // With fewer than 9 bytes, push mode waits while the bytes so far could still spell
      // "<!DOCTYPE" in any case, such as "<!DOC".
      if (avail < 9 && !terminate) {
        // Could still become "<!DOCTYPE".
        bool prefix = true;
        for (long long i = 2; i < avail && prefix; ++i) prefix = lower(cur[i]) == "<!doctype"[i];
        if (prefix) return kWait;
      }
      if (avail >= 9 && match_word(cur + 2, in->end, "doctype")) {
        if (!terminate && !lookup(ctxt, 9, ">")) return kWait;
        parse_doctype(ctxt, terminate);
        // A DOCTYPE moves MISC to PROLOG, and any other state to CONTENT.
        ctxt->inputState =
            ctxt->inputState == XML_STATE_MISC ? XML_STATE_PROLOG : XML_STATE_CONTENT;
        return kProgress;
      }
      // Any other "<!" is a bogus comment starting after "<!".
      ctxt->inputState = XML_STATE_CONTENT;
      if (!terminate && !lookup(ctxt, 2, ">")) return kWait;
      parse_bogus_comment(ctxt, cur + 2, terminate);
      return kProgress;
    }
    if (is_letter(c1)) {
      ctxt->inputState = XML_STATE_START_TAG;
      ctxt->checkIndex = 0;
      ctxt->endCheckState = 0;
      return kProgress;
    }
    stray_lt(ctxt);
    return kProgress;
  }
  ctxt->inputState = XML_STATE_CONTENT;
  // Short push text with no "<" is held until more data arrives or the input ends.
  if (!terminate && avail <= kPushTextWait && ctxt->endCheckState == kModeData &&
      std::memchr(cur, '<', size_t(avail)) == nullptr)
    return kWait;
  int r = parse_char_data(ctxt, !terminate);
  // A result of 0 means the data ran out: push mode waits, and under terminate the loop goes on to
  // the next step.
  if (r == 0 && !terminate) return kWait;
  return kProgress;
}

}  // namespace

void close_all(xmlParserCtxt* ctxt) {
  // In HTML5 mode, names still open get no end events.
  if (is_html5(ctxt)) return;
  while (ctxt->nameCount > 0 && !parser_stopped(ctxt)) close_current(ctxt);
}

namespace {

void start_document(xmlParserCtxt* ctxt) {
  // The locator is installed even when SAX is disabled.
  if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
    ctxt->sax->setDocumentLocator(ctxt->userData, &xmlDefaultSAXLocator);
  if (!sax_on(ctxt) || ctxt->sax->startDocument == nullptr) return;
  // The tree builder's start-document handler keeps a document it is
  // given; an HTML context gets an HTML document.
  if (ctxt->sax->startDocument == xmlSAX2StartDocument && ctxt->document == nullptr) {
    ctxt->document = htmlNewDocNoDtD(nullptr, nullptr);
    if (ctxt->document == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    // The parse options are recorded on the new document.
    ctxt->document->parseFlags = ctxt->options;
  }
  ctxt->sax->startDocument(ctxt->userData);
}

void detect_encoding(xmlParserCtxt* ctxt) {
  // The pull input is read fully before detection and again after it, since detection may switch
  // the encoding.
  pull_all(ctxt);
  xmlParserDetectEncoding(ctxt);
  xmlParserInput* in = ctxt->input;
  // Input that starts with "<?xm" and has no detected encoding is read as UTF-8.
  if (!encoding_fixed(ctxt) && in->end - in->cur >= 4 && std::memcmp(in->cur, "<?xm", 4) == 0)
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  pull_all(ctxt);
}

}  // namespace

void finish_document(xmlParserCtxt* ctxt) {
  // Open elements get their end events before the trailing-input check and endDocument.
  close_all(ctxt);
  xmlParserCheckTrailingInput(ctxt, XML_ERR_INTERNAL_ERROR);
  if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
    ctxt->sax->endDocument(ctxt->userData);
  xmlDoc* doc = ctxt->document;
  // Without HTML_PARSE_NODEFDTD, a document that has no DOCTYPE gets a default HTML 4.0
  // Transitional internal subset after endDocument, unless a catastrophic error occurred.
  if (!(ctxt->options & HTML_PARSE_NODEFDTD) && doc != nullptr && doc->intSubset == nullptr &&
      !xmlCtxtIsCatastrophicError(ctxt)) {
    if (xmlCreateIntSubset(doc, X("html"), X("-//W3C//DTD HTML 4.0 Transitional//EN"),
                           X("http://www.w3.org/TR/REC-html40/loose.dtd")) == nullptr)
      xmlCtxtErrMemory(ctxt);
  }
  ctxt->inputState = XML_STATE_EOF;
}

// Drives the state machine until it stops, waits for data or finishes, and returns ctxt->errNo in
// each case; terminate false means more chunks may follow.
int run(xmlParserCtxt* ctxt, bool terminate) {
  while (!parser_stopped(ctxt)) {
    xmlParserInput* in = ctxt->input;
    long long avail = in->end - in->cur;
    switch (ctxt->inputState) {
      case XML_STATE_START:
        // Push mode waits for 4 bytes so that encoding detection has enough to look at.
        if (!terminate && avail < 4) return ctxt->errNo;
        detect_encoding(ctxt);
        [[fallthrough]];
      case XML_STATE_XML_DECL:
        start_document(ctxt);
        ctxt->inputState = XML_STATE_MISC;
        break;
      case XML_STATE_MISC:
      case XML_STATE_PROLOG:
        // Then falls through to common_step.
        skip_blank_input(ctxt);
        [[fallthrough]];
      case XML_STATE_CONTENT: {
        StepResult r = common_step(ctxt, terminate);
        if (r == kWait) return ctxt->errNo;
        if (r == kFinished) return ctxt->errNo;
        break;
      }
      case XML_STATE_START_TAG:
        // Push mode waits until lookup_gt finds the closing ">"; both lookahead fields are reset
        // because parse_start_tag reuses endCheckState as the content mode.
        if (!terminate && !lookup_gt(ctxt)) return ctxt->errNo;
        ctxt->checkIndex = 0;
        ctxt->endCheckState = 0;
        parse_start_tag(ctxt, terminate);
        ctxt->inputState = XML_STATE_CONTENT;
        break;
      case XML_STATE_END_TAG:
        // End tags read their attributes too: quoted values may hold ">".
        if (!terminate && !lookup_gt(ctxt)) return ctxt->errNo;
        ctxt->checkIndex = 0;
        ctxt->endCheckState = 0;
        parse_end_tag(ctxt, terminate);
        ctxt->inputState = XML_STATE_CONTENT;
        break;
      case XML_STATE_EOF:
        return ctxt->errNo;
      // An unknown state is an internal error and ends the parse.
      default:
        html_error(ctxt, XML_ERR_INTERNAL_ERROR, "HPP: internal error\n");
        ctxt->inputState = XML_STATE_EOF;
        return ctxt->errNo;
    }
  }
  return ctxt->errNo;
}

// Parses one element at cur, which must be "<" plus a letter, with all its content, until the
// stack drops back to its earlier count or the input ends.
void parse_element(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  if (in->end - in->cur < 2 || in->cur[0] != '<' || !is_letter(in->cur[1])) return;
  // The loop's target depth is the name count from before the start tag, so implied elements
  // opened by the tag count as inside the element.
  int depth = ctxt->nameCount;
  parse_start_tag(ctxt, true);
  ctxt->inputState = XML_STATE_CONTENT;
  // If nothing stays open above that depth, there is no content to parse.
  if (ctxt->nameCount <= depth) return;
  while (!parser_stopped(ctxt) && ctxt->nameCount > depth) {
    const xmlChar* before = ctxt->input->cur;
    int state = ctxt->inputState;
    if (state == XML_STATE_START_TAG) {
      parse_start_tag(ctxt, true);
      ctxt->inputState = XML_STATE_CONTENT;
    } else if (state == XML_STATE_END_TAG) {
      parse_end_tag(ctxt, true);
      ctxt->inputState = XML_STATE_CONTENT;
    } else if (common_step(ctxt, true) == kFinished) {
      break;
    }
    // A step that neither moved cur nor changed the state would repeat forever, so the loop ends
    // there.
    if (ctxt->input->cur == before && ctxt->inputState == state) break;
  }
  // close_all then closes every name still on the stack, outside HTML5 mode.
  close_all(ctxt);
}

}  // namespace qx::html
