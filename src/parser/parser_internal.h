// The parser's shared internals: limits, the cursor primitives every
// production uses (current byte, advancing with line and column counting,
// refilling and discarding within the window limits), the stopped test, and
// the error helpers over the context-bound raiser. Also the internal
// operations of the input layer and the context that later stages call.
#ifndef QUARNIX_SRC_PARSER_PARSER_INTERNAL_H
#define QUARNIX_SRC_PARSER_PARSER_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarnix/encoding.h"
#include "quarnix/error.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "runtime/error.h"

namespace qx {

// ---- Limits and sizes ----

// Decoded bytes the parser wants after cur; below this it pulls more.
inline constexpr int XML_PARSER_LOOKAHEAD = 250;
// Bytes kept before cur when consumed text is discarded (error context).
inline constexpr int XML_PARSER_KEEP_BEHIND = 80;
// Working buffers of the productions.
inline constexpr int XML_PARSER_BUFFER_SIZE = 100;
inline constexpr int XML_PARSER_BIG_BUFFER_SIZE = 300;
// Length limits: names without XML_PARSE_HUGE; text without it, names
// with it; text with it.
inline constexpr int XML_MAX_NAME_LENGTH = 50000;
inline constexpr int XML_MAX_TEXT_LENGTH = 10000000;
inline constexpr int XML_MAX_HUGE_LENGTH = 1000000000;
// Dictionary size limit without XML_PARSE_HUGE.
inline constexpr size_t XML_MAX_DICTIONARY_LIMIT = 100000000;
// Element and content-model nesting.
inline constexpr int XML_MAX_DEPTH = 256;
inline constexpr int XML_MAX_HUGE_DEPTH = 2048;
// Input (entity) nesting.
inline constexpr int XML_MAX_INPUT_DEPTH = 20;
inline constexpr int XML_MAX_HUGE_INPUT_DEPTH = 40;
// Character value returned for an undecodable byte.
inline constexpr int XML_INVALID_CHAR = 0x200000;

inline bool parse_huge(const xmlParserCtxt* ctxt) { return (ctxt->options & XML_PARSE_HUGE) != 0; }
// Names, Nmtokens, literals, version numbers, encoding names.
inline int max_name_length(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_MAX_TEXT_LENGTH : XML_MAX_NAME_LENGTH;
}
// Text, comments, PIs, CDATA, attribute and entity values.
inline int max_text_length(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_MAX_HUGE_LENGTH : XML_MAX_TEXT_LENGTH;
}
// Element nesting and content-model nesting.
inline int max_depth(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_MAX_HUGE_DEPTH : XML_MAX_DEPTH;
}
inline int max_input_depth(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_MAX_HUGE_INPUT_DEPTH : XML_MAX_INPUT_DEPTH;
}
// Largest allowed distance cur - base before more is pulled.
inline ptrdiff_t max_window(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_MAX_HUGE_LENGTH : XML_MAX_TEXT_LENGTH;
}

// Next capacity of a context stack: plus half, rounded up, clamped to
// limit. Returns -1 when cap has already reached the limit.
inline int grow_capacity(int cap, int limit) {
  if (cap >= limit) return -1;
  int extra = (cap + 1) / 2;
  if (extra < 1) extra = 1;
  return cap > limit - extra ? limit : cap + extra;
}

// ---- Parser state ----

// Halted: a catastrophic error, the window limit, xmlStopParser. Every
// production returns as soon as it sees this.
inline bool parser_stopped(const xmlParserCtxt* ctxt) { return ctxt->disableSAX > 1; }
// Events may be delivered (the handler slot must still be checked).
inline bool sax_enabled(const xmlParserCtxt* ctxt) {
  return ctxt->sax != nullptr && ctxt->disableSAX == 0;
}
inline bool input_progressive(const xmlParserInput* input) {
  return (input->flags & XML_INPUT_PROGRESSIVE) != 0;
}
// Sets inputState to EOF and disableSAX to 2; nothing else is undone.
void xmlHaltParser(xmlParserCtxt* ctxt);

// ---- Window policy (input.cpp) ----

// Refills lookahead of the current input when fewer than
// XML_PARSER_LOOKAHEAD bytes lie ahead: 0 nothing to do or nothing pulled,
// > 0 bytes pulled, -1 failure (reported; the window limit halts).
int xmlParserGrowInput(xmlParserCtxt* ctxt);
// Discards consumed text of the current input, keeping
// XML_PARSER_KEEP_BEHIND bytes before cur.
void xmlParserShrinkInput(xmlParserCtxt* ctxt);

// ---- Cursor primitives ----
// Decoded text always ends in a 0 byte at input->end, so a production may
// look at cur[0..n] until it meets a 0 without testing end; a 0 before end
// is a NUL character in the data.

inline xmlChar cur_byte(const xmlParserCtxt* ctxt) { return *ctxt->input->cur; }
// The byte n after cur; valid only when no 0 byte lies in cur[0..n-1].
inline xmlChar peek_byte(const xmlParserCtxt* ctxt, int n) { return ctxt->input->cur[n]; }
inline ptrdiff_t bytes_ahead(const xmlParserCtxt* ctxt) {
  return ctxt->input->end - ctxt->input->cur;
}
// Offset of cur from the start of the stream (for node information and
// entity accounting).
inline unsigned long long input_position(const xmlParserInput* input) {
  return input->consumed + static_cast<unsigned long long>(input->cur - input->base);
}

// True when cur starts with lit (lit holds no 0 byte; stops at the first
// mismatch, so it never reads past the terminator).
inline bool looking_at(const xmlParserCtxt* ctxt, std::string_view lit) {
  const xmlChar* p = ctxt->input->cur;
  for (size_t i = 0; i < lit.size(); ++i) {
    if (p[i] != static_cast<xmlChar>(lit[i])) return false;
  }
  return true;
}

// Replacement text of an internal general entity: its line ends were
// normalised when the value was declared, so a CR in it came from a
// character reference and is data, not a line end.
inline bool cr_is_data(const xmlParserInput* in) {
  return in->entity != nullptr && in->entity->etype == XML_INTERNAL_GENERAL_ENTITY;
}

// Whether more text may come into the input: a source still read or
// decoded. Entity texts and UTF-8 memory sources hold all of theirs, and
// xmlParserGrowInput does nothing for them.
inline bool input_may_grow(const xmlParserInput* in) {
  const xmlParserInputBuffer* buf = in->inputBuffer;
  return buf != nullptr && (buf->encoder != nullptr || buf->readCallback != nullptr);
}

// Pulls more text when fewer than XML_PARSER_LOOKAHEAD bytes are ahead.
inline void grow(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  if (!input_progressive(in) && in->end - in->cur < XML_PARSER_LOOKAHEAD && input_may_grow(in))
    xmlParserGrowInput(ctxt);
}
// Discards consumed text at a safe point (between constructs, in long
// runs), only when enough has been consumed and little is ahead.
inline void shrink(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  if (!input_progressive(in) && in->cur - in->base > 2 * XML_PARSER_LOOKAHEAD &&
      in->end - in->cur < 2 * XML_PARSER_LOOKAHEAD)
    xmlParserShrinkInput(ctxt);
}

// Moves past n bytes known to hold no line break and no multi-byte
// character (markup such as "<!--"); refills if that reaches the end.
inline void skip_bytes(xmlParserCtxt* ctxt, int n) {
  xmlParserInput* in = ctxt->input;
  in->cur += n;
  in->column += n;
  if (*in->cur == 0 && input_may_grow(in)) xmlParserGrowInput(ctxt);
}

// Moves past one character of len bytes already decoded with
// current_char: LF starts a new line, anything else is one column.
inline void next_char_len(xmlParserCtxt* ctxt, int len) {
  xmlParserInput* in = ctxt->input;
  if (*in->cur == '\n') {
    in->line++;
    in->column = 1;
  } else {
    in->column++;
  }
  in->cur += len;
}

// Moves cur forward to p (within the current buffer), counting lines
// (LF, CR LF, lone CR) and columns (one per character, continuation bytes
// not counted). For runs a production has already scanned.
void advance_to(xmlParserCtxt* ctxt, const xmlChar* p);

// ---- Characters (input.cpp; exported forms in parser.h) ----

// Full decoder behind current_char.
int current_char_slow(xmlParserCtxt* ctxt, int* len);

// The character at cur, with its length in *len (see xmlCurrentChar):
// ASCII other than CR and 0 is answered inline.
inline int current_char(xmlParserCtxt* ctxt, int* len) {
  xmlChar c = *ctxt->input->cur;
  if (c >= 0x20 && c < 0x80) [[likely]] {
    *len = 1;
    return c;
  }
  return current_char_slow(ctxt, len);
}

// Skips blanks (space, tab, CR, LF) and returns how many (see
// xmlSkipBlankChars). Inline: a byte above 0x20 (no blank, not the end)
// and one space before such a byte; the loop for everything else.
int skip_blanks_loop(xmlParserCtxt* ctxt);
inline int skip_blanks(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  const xmlChar* cur = in->cur;
  if (cur[0] > 0x20) return 0;
  if (cur[0] == ' ' && cur[1] > 0x20) {
    in->cur = cur + 1;
    in->column++;
    return 1;
  }
  return skip_blanks_loop(ctxt);
}

inline bool is_blank_byte(unsigned c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// ---- Error helpers ----
// Thin wrappers over xmlCtxtRaiseError in the parser domains. msg is a
// literal printf format whose conversions take the string arguments in
// order (%s) and then the integer (%d); null strings print as "". The
// strings are also stored as the record's str1..str3.

// Out of memory: stops the parser (never allocates).
[[gnu::cold]] void err_memory(xmlParserCtxt* ctxt);
// Fatal error with the code's table message and an optional extra text:
// "message: extra\n" or "message\n".
[[gnu::cold]] void err_fatal(xmlParserCtxt* ctxt, int code, const char* extra = nullptr);
// Fatal error with a message of its own.
[[gnu::cold]] void err_fatal_msg(xmlParserCtxt* ctxt, int code, const char* msg);
[[gnu::cold]] void err_fatal_str(xmlParserCtxt* ctxt, int code, const char* msg, const xmlChar* s1);
[[gnu::cold]] void err_fatal_int(xmlParserCtxt* ctxt, int code, const char* msg, int n);
[[gnu::cold]] void err_fatal_str_str(xmlParserCtxt* ctxt, int code, const char* msg,
                                     const xmlChar* s1, const xmlChar* s2);
[[gnu::cold]] void err_fatal_str_int_str(xmlParserCtxt* ctxt, int code, const char* msg,
                                         const xmlChar* s1, int n, const xmlChar* s2);
// Error level (not fatal: wellFormed stays), parser domain.
[[gnu::cold]] void err_error(xmlParserCtxt* ctxt, int code, const char* msg,
                             const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr);
// Warning, parser domain.
[[gnu::cold]] void err_warning(xmlParserCtxt* ctxt, int code, const char* msg,
                               const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr);
// Namespace error (level error, namespace domain): clears nsWellFormed.
[[gnu::cold]] void err_ns(xmlParserCtxt* ctxt, int code, const char* msg,
                          const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr,
                          const xmlChar* s3 = nullptr);
// Namespace warning.
[[gnu::cold]] void err_ns_warning(xmlParserCtxt* ctxt, int code, const char* msg,
                                  const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr,
                                  const xmlChar* s3 = nullptr);
// Validity error (level error, DTD domain): clears valid.
[[gnu::cold]] void err_validity(xmlParserCtxt* ctxt, int code, const char* msg,
                                const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr,
                                const xmlChar* s3 = nullptr);
// Validity warning (DTD domain).
[[gnu::cold]] void err_validity_warning(xmlParserCtxt* ctxt, int code, const char* msg,
                                        const xmlChar* s1 = nullptr, const xmlChar* s2 = nullptr,
                                        const xmlChar* s3 = nullptr);
// The current input's decoder met bytes it cannot decode. The error waits
// until the text decoded before them has been parsed: once cur reaches
// them it is reported (once) with their position and the bytes. True
// while such an error stands, reported or not.
bool xmlParserDecodeErrorPending(xmlParserCtxt* ctxt);
// I/O error on a resource (see qx::xmlCtxtIOError for the level rules).
[[gnu::cold]] void err_io(xmlParserCtxt* ctxt, int code, const char* uri);

// ---- Input layer (input*.cpp) ----

// Detects the encoding of the document input from its first bytes and
// installs a decoder (byte order marks, UTF-16 and UCS-4 patterns,
// EBCDIC).
void xmlParserDetectEncoding(xmlParserCtxt* ctxt);
// Acts on the encoding name of an XML or text declaration; takes over the
// allocated name (it becomes declaredEncoding or is freed).
void xmlParserApplyDeclaredEncoding(xmlParserCtxt* ctxt, xmlChar* name);
// The encoding the current input is read in, for the document's encoding
// field: the declared name, the decoder's name, "UTF-8" or null.
const xmlChar* xmlParserEffectiveEncoding(xmlParserCtxt* ctxt);
// Creates a decoder for name (with the context's converter factory) and
// installs it on input. 0 or -1 (reported; an unsupported name is a
// warning and parsing goes on undecoded).
int xmlInputSwitchEncodingByName(xmlParserCtxt* ctxt, xmlParserInput* input, const char* name);
// After the last construct of a document: unparsed bytes raise code; a
// decoder holding a partial sequence raises an error.
void xmlParserCheckTrailingInput(xmlParserCtxt* ctxt, int code);

// Context-bound constructors of the read entry points. Null for a null
// context or source; failures are reported on the context. encoding may be
// null (detect).
xmlParserInput* xmlCtxtInputFromUrl(xmlParserCtxt* ctxt, const char* url, const char* publicId,
                                    const char* encoding);
xmlParserInput* xmlCtxtInputFromMemory(xmlParserCtxt* ctxt, const char* url, const void* mem,
                                       size_t size, const char* encoding, int flags);
xmlParserInput* xmlCtxtInputFromString(xmlParserCtxt* ctxt, const char* url, const char* str,
                                       const char* encoding, int flags);
xmlParserInput* xmlCtxtInputFromFd(xmlParserCtxt* ctxt, const char* url, int fd,
                                   const char* encoding, int flags);
xmlParserInput* xmlCtxtInputFromIO(xmlParserCtxt* ctxt, const char* url,
                                   xmlInputReadCallback ioRead, xmlInputCloseCallback ioClose,
                                   void* ioCtxt, const char* encoding);
// A stream over buf (taken over: freed on failure), named url when given.
// Null for a null buf or on allocation failure (not reported).
xmlParserInput* input_from_buffer(xmlParserInputBuffer* buf, const char* url);
// A push-mode stream over a fresh buffer, with an optional first chunk.
xmlParserInput* xmlNewProgressiveInput(const char* url, const char* chunk, int size);

// Input-buffer flags derived from the context's options.
int ctxt_input_flags(const xmlParserCtxt* ctxt);

// Loads a resource through the context's resource loader, or else the
// process-wide external entity loader. Null on failure (reported).
xmlParserInput* xmlParserLoadResource(xmlParserCtxt* ctxt, const char* url, const char* publicId,
                                      xmlResourceType type);
// Catalog replacement for url, allocated, or null (use url unchanged).
char* xmlParserCatalogResolve(const char* url, const char* publicId, xmlParserCtxt* ctxt);
// The initial process-wide external entity loader.
xmlParserInput* xmlDefaultEntityLoader(const char* url, const char* publicId, xmlParserCtxt* ctxt);

// ---- Context (ctxt*.cpp) ----

// Copies an event table into a context's copy: the whole record for a
// version-2 table, else the 27 slots and initialized with the rest zeroed.
void ctxt_copy_sax(xmlSAXHandler* to, const xmlSAXHandler* from);

// Run at the start of every document, entity or chunk parse: chooses the
// namespace-aware path, interns the reserved names, sets the dictionary
// limit. Failure is a memory error on the context.
void xmlCtxtInitializeLate(xmlParserCtxt* ctxt);
// Sends endDocument and sets the document's properties.
void xmlParserFinishDocument(xmlParserCtxt* ctxt);
// Bytes looked at by the push parser's scans for the end of a construct,
// since the process started (to check that pushing is linear).
unsigned long long push_bytes_scanned();
// The XML declaration at cur when there is one, else version "1.0".
// false after a memory failure.
bool xmlParserXMLDeclOrDefault(xmlParserCtxt* ctxt);
// After the DOCTYPE and its internal subset: the externalSubset event
// (inSubset 2 meanwhile) and the special-attribute cleanup.
void xmlParserEndDoctype(xmlParserCtxt* ctxt);
// Blanks, comments and PIs between the top-level constructs.
void xmlParseMisc(xmlParserCtxt* ctxt);

}  // namespace qx

#endif  // QUARNIX_SRC_PARSER_PARSER_INTERNAL_H
