// Character data (fast runs handed to the handler in place, a decoding
// path for everything else) with the rule that tells ignorable blanks from
// text, comments, processing instructions with their targets and the
// document-local catalog instruction, and CDATA sections.
#include <array>
#include <cstdint>
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/catalog.h"
#include "quarnix/dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "text/chars.h"

namespace qx {
namespace {

// Text bytes of the fast path: tab and 0x20-0x7F except '&', '<', ']'.
constexpr std::array<bool, 256> kFastText = [] {
  std::array<bool, 256> t{};
  t['\t'] = true;
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  // Markup starters are excluded. LF, CR, other control bytes and bytes >= 0x80 are also absent,
  // so each of them stops a fast run.
  t['&'] = t['<'] = t[']'] = false;
  return t;
}();

// Bytes copied as they are inside comments, PIs and CDATA sections: tab
// and 0x20-0x7F except the byte that may start the terminator.
constexpr std::array<bool, 256> plain_except(char stop) {
  std::array<bool, 256> t{};
  t['\t'] = true;
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  // The stop byte is cleared along with LF, CR and every non-ASCII byte, so each of these ends a
  // plain run for a closer look.
  t[static_cast<unsigned char>(stop)] = false;
  return t;
}
constexpr std::array<bool, 256> kCommentPlain = plain_except('-');
constexpr std::array<bool, 256> kPiPlain = plain_except('?');
constexpr std::array<bool, 256> kCdataPlain = plain_except(']');

constexpr xmlChar kLF = '\n';

// Zero-terminated view of what a builder holds so far (for messages).
const xmlChar* builder_text(xmlStringBuilder& buf) {
  // An empty builder yields a literal empty string, so no allocation is needed.
  if (buf.data == nullptr) return reinterpret_cast<const xmlChar*>("");
  buf.data[buf.length] = 0;  // capacity always exceeds length
  return buf.data;
}

// Moves past one decoded character; LF (and a CR read as LF) ends a line.
void advance_char(xmlParserCtxt* ctxt, int c, int len) {
  xmlParserInput* in = ctxt->input;
  // Only a decoded LF starts a new line. Every other character, whatever its byte length, counts
  // as one column.
  if (c == '\n') {
    in->line++;
    in->column = 1;
  } else {
    in->column++;
  }
  in->cur += len;
}

// Copies a run of plain bytes at the cursor into buf, counting columns.
void copy_plain_run(xmlParserCtxt* ctxt, xmlStringBuilder& buf, const std::array<bool, 256>& t) {
  xmlParserInput* in = ctxt->input;
  const xmlChar* p = in->cur;
  while (t[*p]) ++p;
  if (p != in->cur) {
    buf.add(in->cur, static_cast<size_t>(p - in->cur));
    in->column += static_cast<int>(p - in->cur);
    in->cur = p;
  }
}

// Ensures a few bytes of lookahead, discarding consumed text first.
void refill(xmlParserCtxt* ctxt) {
  // Under four bytes of lookahead, more is pulled in, so checks of p[1] and p[2] for "-->", "?>",
  // "]]>" or CR LF see real input when it exists.
  if (ctxt->input->end - ctxt->input->cur < 4) {
    shrink(ctxt);
    xmlParserGrowInput(ctxt);
  }
}

// The blank rule: true when the text may be dropped as ignorable.
bool text_is_ignorable(xmlParserCtxt* ctxt, const xmlChar* text, int len, bool blank) {
  // Blanks are never ignorable without a space state, under value 1, or under -2, which
  // xmlCharacters sets once text has been seen.
  if (ctxt->space == nullptr || *ctxt->space == 1 || *ctxt->space == -2) return false;
  // When the caller already knows the bytes are blanks, the scan is skipped.
  if (!blank) {
    for (int i = 0; i < len; ++i) {
      if (!is_blank_byte(text[i])) return false;
    }
  }
  xmlNode* node = ctxt->node;
  if (node == nullptr) return false;
  xmlDoc* doc = ctxt->document;
  // A DTD declaration decides first. Element content makes blanks ignorable, ANY or mixed content
  // makes them text, and any other case falls through to the checks below.
  if (doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr)) {
    const xmlChar* prefix = node->ns != nullptr ? node->ns->prefix : nullptr;
    xmlElement* decl = nullptr;
    if (doc->intSubset != nullptr) decl = xmlGetDtdQElementDesc(doc->intSubset, node->name, prefix);
    if (decl == nullptr && doc->extSubset != nullptr)
      decl = xmlGetDtdQElementDesc(doc->extSubset, node->name, prefix);
    if (decl != nullptr) {
      if (decl->contentType == XML_DECL_CHILDREN) return true;
      if (decl->contentType == XML_DECL_ANY || decl->contentType == XML_DECL_MIXED) return false;
    }
  }
  const xmlChar* cur = ctxt->input->cur;
  // Without a DTD answer, blanks are ignorable only when followed by markup or a CR.
  if (*cur != '<' && *cur != 0x0D) return false;
  // Blanks that are an element's only content stay text. For example, in "<a> </a>" the blank is
  // kept.
  if (cur[0] == '<' && cur[1] == '/' && node->firstChild == nullptr) return false;
  xmlNode* last = node->lastChild;
  if (last == nullptr) {
    if (node->type != XML_ELEMENT_NODE && node->content != nullptr) return false;
  } else {
    // Blanks are kept when the element already starts or ends with text or CDATA.
    if (last->type == XML_TEXT_NODE || last->type == XML_CDATA_SECTION_NODE) return false;
    xmlNode* first = node->firstChild;
    if (first != nullptr && (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE))
      return false;
  }
  return true;
}

// Slow path of character data: decodes characters into a 300-byte buffer.
void parse_char_data_complex(xmlParserCtxt* ctxt, int partial) {
  // The five spare bytes absorb the last character, up to four bytes, written before the flush
  // check at the limit.
  xmlChar buf[XML_PARSER_BIG_BUFFER_SIZE + 5];
  int nbchar = 0;
  int l = 0;
  int c = current_char(ctxt, &l);
  // Invalid input is replaced by U+FFFD so the loop keeps going.
  if (c == XML_INVALID_CHAR) c = 0xFFFD;
  while (c != '<' && c != '&' && l > 0 && is_char(static_cast<unsigned>(c))) {
    if (c == ']') {
      const xmlChar* cur = ctxt->input->cur;
      // In partial mode, a ']' with fewer than three bytes available stops here, so "]]>" is
      // checked once more data arrives.
      if (partial && ctxt->input->end - cur < 3) break;
      // The error is raised, but the ']' is still copied into the text.
      if (cur[1] == ']' && cur[2] == '>') err_fatal(ctxt, XML_ERR_MISPLACED_CDATA_END);
    }
    nbchar += xmlCopyCharMultiByte(buf + nbchar, c);
    advance_char(ctxt, c, l);
    if (nbchar >= XML_PARSER_BIG_BUFFER_SIZE) {
      xmlCharacters(ctxt, buf, nbchar, 0);
      nbchar = 0;
      shrink(ctxt);
      if (parser_stopped(ctxt)) return;
    }
    c = current_char(ctxt, &l);
    if (c == XML_INVALID_CHAR) c = 0xFFFD;
  }
  if (nbchar != 0) xmlCharacters(ctxt, buf, nbchar, 0);
  if (parser_stopped(ctxt)) return;
  xmlParserInput* in = ctxt->input;
  // The loop ended at the end of the buffer, or at markup or a ']' left for the caller.
  if (in->cur >= in->end) return;
  xmlChar b = *in->cur;
  if (b == '<' || b == '&' || b == ']') return;
  // A zero character with zero length is an incomplete sequence at the end of the data read so
  // far.
  if (c == 0 && l == 0) {
    // A sequence cut short by the end of what has arrived.
    if (partial) return;
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "Incomplete UTF-8 sequence starting with %02X\n", b);
    in->cur++;
    in->column++;
    return;
  }
  err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "PCDATA invalid Char value %d\n", c);
  // The bad character is skipped by its length, at least one byte, and counted as one column.
  in->cur += l > 0 ? l : 1;
  in->column++;
}

bool is_xml_prefix(const xmlChar* name) {
  return (name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') &&
         (name[2] == 'l' || name[2] == 'L');
}

void send_comment(xmlParserCtxt* ctxt, xmlStringBuilder& buf) {
  if (!sax_enabled(ctxt) || ctxt->sax->comment == nullptr) return;
  ctxt->sax->comment(ctxt->userData, builder_text(buf));
}

// Slow path of comments: characters decoded one by one, keeping the last
// two in hand until they and the current one read "-->".
void parse_comment_complex(xmlParserCtxt* ctxt, xmlStringBuilder& buf) {
  // q and r hold the two previous characters, so the loop can see "-->" across multibyte
  // characters.
  int ql = 0, rl = 0, l = 0;
  int q = current_char(ctxt, &ql);
  if (q == XML_INVALID_CHAR) q = 0xFFFD;
  if (q == 0 || ql == 0) {
    err_fatal_msg(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment not terminated\n");
    return;
  }
  if (!is_char(static_cast<unsigned>(q))) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlParseComment: invalid xmlChar value %d\n", q);
    return;
  }
  advance_char(ctxt, q, ql);
  int r = current_char(ctxt, &rl);
  if (r == XML_INVALID_CHAR) r = 0xFFFD;
  if (r == 0 || rl == 0) {
    err_fatal_msg(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment not terminated\n");
    return;
  }
  if (!is_char(static_cast<unsigned>(r))) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlParseComment: invalid xmlChar value %d\n", r);
    return;
  }
  advance_char(ctxt, r, rl);
  int c = current_char(ctxt, &l);
  if (c == XML_INVALID_CHAR) c = 0xFFFD;
  // The loop ends at "-->" or at an invalid or incomplete character.
  while (l > 0 && is_char(static_cast<unsigned>(c)) && (c != '>' || r != '-' || q != '-')) {
    // Every "--" found inside the comment is reported, and both hyphens are still kept.
    if (q == '-' && r == '-') err_fatal(ctxt, XML_ERR_HYPHEN_IN_COMMENT);
    // A character is appended only when it leaves the window, so the closing hyphens never enter
    // buf. For example, "é-->" leaves buf holding "é".
    buf.add_char(q);
    if (buf.error != 0) {
      if (buf.error == XML_ERR_RESOURCE_LIMIT) {
        err_fatal_msg(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment too big found");
      } else {
        err_memory(ctxt);
      }
      return;
    }
    q = r;
    r = c;
    advance_char(ctxt, c, l);
    if (parser_stopped(ctxt)) return;
    c = current_char(ctxt, &l);
    if (c == XML_INVALID_CHAR) c = 0xFFFD;
  }
  // A 0 at the end of the input means the comment ran out before "-->".
  if (c == 0 && ctxt->input->cur >= ctxt->input->end) {
    err_fatal_str(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment not terminated \n<!--%.50s\n",
                  builder_text(buf));
    return;
  }
  if (l == 0 || !is_char(static_cast<unsigned>(c))) {
    err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlParseComment: invalid xmlChar value %d\n", c);
    return;
  }
  // The '>' is consumed before the comment is delivered.
  advance_char(ctxt, c, l);
  send_comment(ctxt, buf);
}

}  // namespace

void xmlCharacters(xmlParserCtxt* ctxt, const xmlChar* text, int len, int is_blank) {
  if (!sax_enabled(ctxt)) return;
  xmlSAXHandler* sax = ctxt->sax;
  // When keepBlanks is 1 and both callbacks are the same function, classifying blanks is
  // pointless, so the text goes straight to characters.
  if (ctxt->keepBlanks == 1 && sax->characters == sax->ignorableWhitespace) {
    if (sax->characters != nullptr) sax->characters(ctxt->userData, text, len);
    return;
  }
  // Ignorable blanks reach ignorableWhitespace only when keepBlanks is 1. Otherwise they are
  // dropped.
  if (text_is_ignorable(ctxt, text, len, is_blank != 0)) {
    if (sax->ignorableWhitespace != nullptr && ctxt->keepBlanks == 1)
      sax->ignorableWhitespace(ctxt->userData, text, len);
    return;
  }
  if (sax->characters != nullptr) sax->characters(ctxt->userData, text, len);
  // Text has been seen in this element: later blanks are not ignorable.
  if (ctxt->space != nullptr && *ctxt->space == -1) *ctxt->space = -2;
}

void xmlParseCharDataInternal(xmlParserCtxt* ctxt, int partial) {
  grow(ctxt);
  // Set once a multi-byte character has been read: from there on "]]>"
  // raises its error but stays in the text, as in the decoding path.
  bool past_ascii = false;
  for (;;) {
    xmlParserInput* in = ctxt->input;
    const xmlChar* start = in->cur;
    const xmlChar* p = start;
    // Line and column are tracked locally and written back before each callback or error, so
    // positions stay right.
    int line = in->line;
    int col = in->column;
    // A run of blanks directly followed by markup is delivered as blank.
    while (*p == '\n' || *p == ' ') {
      if (*p == '\n') {
        line++;
        col = 1;
      } else {
        col++;
      }
      ++p;
    }
    // Blanks directly followed by '<' are delivered with is_blank set, which spares xmlCharacters
    // a rescan.
    if (*p == '<') {
      in->cur = p;
      in->line = line;
      in->column = col;
      if (p != start) xmlCharacters(ctxt, start, static_cast<int>(p - start), 1);
      return;
    }
    for (;;) {
      const xmlChar* run = skip_run16(p, in->end, 0x20, '&', '<', ']', ']');
      // Columns advance by however far skip_run16 moved. The table loop then continues byte by
      // byte.
      col += static_cast<int>(run - p);
      p = run;
      while (kFastText[*p]) {
        ++p;
        ++col;
      }
      // An LF stays in the run and only moves the line count.
      if (*p == '\n') {
        ++p;
        line++;
        col = 1;
        continue;
      }
      if (*p >= 0x80) {
        // A valid character stays in the run, read in place; anything
        // else ends the run and is left to the decoding path.
        int n = text_sequence_length(p);
        // A zero length means an invalid or cut sequence, which ends the fast run.
        if (n == 0) break;
        p += n;
        ++col;
        past_ascii = true;
        continue;
      }
      if (*p == ']') {
        // Three bytes are needed to decide on "]]>". When not partial, more input is pulled in
        // first, and start and p are rebuilt from offsets because growing may move the buffer.
        if (in->end - p < 3 && !partial) {
          // "]]>" may straddle the end of the buffer: pull more first.
          ptrdiff_t s_off = start - in->base;
          ptrdiff_t p_off = p - in->base;
          xmlParserGrowInput(ctxt);
          in = ctxt->input;
          start = in->base + s_off;
          p = in->base + p_off;
        }
        // After a multibyte character, the error is raised and the ']' stays in the text.
        if (p[1] == ']' && p[2] == '>' && past_ascii) {
          in->cur = p;
          in->line = line;
          in->column = col;
          err_fatal(ctxt, XML_ERR_MISPLACED_CDATA_END);
          ++p;
          ++col;
          continue;
        }
        // With no multibyte character before it, the error ends the call with the cursor just
        // after the first ']'.
        if (p[1] == ']' && p[2] == '>') {
          in->cur = p + 1;
          in->line = line;
          in->column = col + 1;
          err_fatal(ctxt, XML_ERR_MISPLACED_CDATA_END);
          return;
        }
        // In partial mode, a ']' near the end waits for more input.
        if (partial && in->end - p < 3) break;
        ++p;
        ++col;
        continue;
      }
      break;
    }
    in->cur = p;
    in->line = line;
    in->column = col;
    if (p != start) {
      xmlCharacters(ctxt, start, static_cast<int>(p - start), 0);
      if (parser_stopped(ctxt)) return;
      in = ctxt->input;
    }
    xmlChar c = *in->cur;
    if (c == '\r' && in->cur[1] == '\n' && !cr_is_data(in)) {
      in->cur++;  // CR LF reads as LF: the LF starts the next run
      continue;
    }
    // Markup and ']' are left for the caller.
    if (c == '&' || c == '<' || c == ']') return;
    // The run stopped at the end of the buffer or at a byte the fast path refuses, so consumed
    // text is discarded and more input pulled in.
    shrink(ctxt);
    xmlParserGrowInput(ctxt);
    in = ctxt->input;
    if (in->cur >= in->end) return;
    c = *in->cur;
    // Control bytes other than tab and LF, including a lone CR, and invalid UTF-8 go to the
    // decoding path.
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x80 && text_sequence_length(in->cur) == 0)) {
      parse_char_data_complex(ctxt, partial);
      return;
    }
  }
}

namespace {

// An oasis-xml-catalog instruction adds its catalog to the context's
// document-local list when the allowed-catalogs setting permits.
void add_document_catalog(xmlParserCtxt* ctxt, const xmlChar* data) {
  xmlCatalogAllow allow = xmlCatalogGetDefaults();
  // Only the document and all settings allow a document-local catalog.
  if (data == nullptr || (allow != XML_CATA_ALLOW_DOCUMENT && allow != XML_CATA_ALLOW_ALL)) return;
  xmlChar* url = xmlParseCatalogPI(ctxt, data);
  if (url == nullptr) return;
  ctxt->catalogs = xmlCatalogAddLocal(ctxt->catalogs, url);
  xmlFree(url);
}

}  // namespace

xmlChar* xmlParseCatalogPI(xmlParserCtxt* ctxt, const xmlChar* data) {
  const xmlChar* p = data;
  while (is_blank_byte(*p)) ++p;
  if (std::memcmp(p, "catalog", 7) != 0) {
    err_warning(ctxt, XML_ERR_CATALOG_PI, "Catalog PI syntax error: %s\n", data);
    return nullptr;
  }
  p += 7;
  while (is_blank_byte(*p)) ++p;
  if (*p != '=') return nullptr;
  ++p;
  while (is_blank_byte(*p)) ++p;
  xmlChar quote = *p;
  if (quote != '"' && quote != '\'') {
    err_warning(ctxt, XML_ERR_CATALOG_PI, "Catalog PI syntax error: %s\n", data);
    return nullptr;
  }
  const xmlChar* url = ++p;
  while (*p != 0 && *p != quote) ++p;
  if (*p != quote) {
    err_warning(ctxt, XML_ERR_CATALOG_PI, "Catalog PI syntax error: %s\n", data);
    return nullptr;
  }
  const xmlChar* url_end = p++;
  while (is_blank_byte(*p)) ++p;
  // Nothing but blanks may follow the closing quote.
  if (*p != 0) {
    err_warning(ctxt, XML_ERR_CATALOG_PI, "Catalog PI syntax error: %s\n", data);
    return nullptr;
  }
  // For example, ` catalog = 'a.xml' ` yields "a.xml".
  xmlChar* copy = xmlStrndup(url, static_cast<int>(url_end - url));
  if (copy == nullptr) err_memory(ctxt);
  return copy;
}

}  // namespace qx

using namespace qx;

extern "C" {

QUARNIX_API void xmlParseCharData(xmlParserCtxt* ctxt, int /*cdata*/) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // The cdata argument is ignored, and the call is never partial.
  xmlParseCharDataInternal(ctxt, 0);
}

QUARNIX_API void xmlParseComment(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr || !looking_at(ctxt, "<!--")) return;
  skip_bytes(ctxt, 4);
  grow(ctxt);
  // Comment text is bounded by the text limit, not the name limit.
  xmlStringBuilder buf(max_text_length(ctxt));
  for (;;) {
    if (parser_stopped(ctxt)) return;
    refill(ctxt);
    copy_plain_run(ctxt, buf, kCommentPlain);
    if (buf.error != 0) break;
    refill(ctxt);
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    // LF and CR LF are both stored as one LF. A lone CR goes to the decoding path.
    if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
      buf.add(&kLF, 1);
      in->cur += *p == '\r' ? 2 : 1;
      in->line++;
      in->column = 1;
    } else if (*p == '-') {
      // A "--" not followed by '>' is reported, and both hyphens are kept.
      if (p[1] == '-') {
        if (p[2] == '>') {
          skip_bytes(ctxt, 3);
          send_comment(ctxt, buf);
          return;
        }
        if (buf.length == 0) {
          err_fatal_msg(ctxt, XML_ERR_HYPHEN_IN_COMMENT, "Double hyphen within comment\n");
        } else {
          err_fatal_str(ctxt, XML_ERR_HYPHEN_IN_COMMENT,
                        "Double hyphen within comment: <!--%.50s\n", builder_text(buf));
        }
        buf.add(p, 2);
        in->cur += 2;
        in->column += 2;
      } else {
        buf.add(p, 1);
        in->cur++;
        in->column++;
      }
    } else if (*p < 0x80 && kCommentPlain[*p]) {
      // A plain byte here means the run stopped at the end of the buffer before the refill.
      continue;  // a run cut by the end of the buffer
    } else {
      // Non-ASCII and control bytes continue in the decoding path, which builds on the text
      // collected so far.
      parse_comment_complex(ctxt, buf);
      return;
    }
    if (buf.error != 0) break;
  }
  if (buf.error == XML_ERR_RESOURCE_LIMIT) {
    err_fatal_msg(ctxt, XML_ERR_COMMENT_NOT_FINISHED, "Comment too big found");
  } else {
    err_memory(ctxt);
  }
}

QUARNIX_API const xmlChar* xmlParsePITarget(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) return nullptr;
  // Exactly "xml" is fatal, with a message about where the declaration belongs. Other cases of it,
  // such as "XML", get a plain error. Longer names with the prefix only warn, except
  // xml-stylesheet and xml-model. The name is returned in every one of these cases.
  if (is_xml_prefix(name)) {
    if (name[3] == 0) {
      if (name[0] == 'x' && name[1] == 'm' && name[2] == 'l') {
        err_fatal_msg(ctxt, XML_ERR_PI_NAME_INVALID,
                      "XML declaration allowed only at the start of the document\n");
      } else {
        err_fatal(ctxt, XML_ERR_PI_NAME_INVALID);
      }
      return name;
    }
    if (!xmlStrEqual(name, reinterpret_cast<const xmlChar*>("xml-stylesheet")) &&
        !xmlStrEqual(name, reinterpret_cast<const xmlChar*>("xml-model"))) {
      err_warning(ctxt, XML_ERR_PI_NAME_INVALID, "xmlParsePITarget: invalid name prefix 'xml'\n");
    }
  }
  if (xmlStrchr(name, ':') != nullptr) {
    err_ns(ctxt, XML_NS_ERR_COLON, "colons are forbidden from PI names '%s'\n", name);
  }
  return name;
}

QUARNIX_API void xmlParsePI(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr || !looking_at(ctxt, "<?")) return;
  skip_bytes(ctxt, 2);
  const xmlChar* target = xmlParsePITarget(ctxt);
  if (target == nullptr) {
    err_fatal(ctxt, XML_ERR_PI_NOT_STARTED);
    return;
  }
  if (looking_at(ctxt, "?>")) {
    skip_bytes(ctxt, 2);
    if (sax_enabled(ctxt) && ctxt->sax->processingInstruction != nullptr)
      ctxt->sax->processingInstruction(ctxt->userData, target, nullptr);
    return;
  }
  // A missing blank is reported, and the data is parsed anyway.
  if (skip_blanks(ctxt) == 0) {
    err_fatal_str(ctxt, XML_ERR_SPACE_REQUIRED, "ParsePI: PI %s space expected\n", target);
  }
  xmlStringBuilder buf(max_text_length(ctxt));
  for (;;) {
    if (parser_stopped(ctxt)) return;
    refill(ctxt);
    copy_plain_run(ctxt, buf, kPiPlain);
    if (buf.error != 0) break;
    refill(ctxt);
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    if (*p == '?') {
      if (p[1] == '>') {
        skip_bytes(ctxt, 2);
        // The catalog PI is honored only outside a DTD subset and under XML_PARSE_CATALOG_PI.
        if (ctxt->inSubset == 0 && (ctxt->options & XML_PARSE_CATALOG_PI) &&
            xmlStrEqual(target, XML_CATALOG_PI))
          add_document_catalog(ctxt, builder_text(buf));
        if (sax_enabled(ctxt) && ctxt->sax->processingInstruction != nullptr)
          ctxt->sax->processingInstruction(ctxt->userData, target, builder_text(buf));
        return;
      }
      // A '?' not followed by '>' is kept as data.
      buf.add(p, 1);
      in->cur++;
      in->column++;
    } else if (*p < 0x80 && kPiPlain[*p]) {
      continue;
    } else {
      int l = 0;
      int c = current_char(ctxt, &l);
      if (c == XML_INVALID_CHAR) c = 0xFFFD;
      if (l == 0 || !is_char(static_cast<unsigned>(c))) {
        err_fatal_str(ctxt, XML_ERR_PI_NOT_FINISHED, "ParsePI: PI %s never end ...\n", target);
        return;
      }
      buf.add_char(c);
      advance_char(ctxt, c, l);
    }
    if (buf.error != 0) break;
  }
  if (buf.error == XML_ERR_RESOURCE_LIMIT) {
    err_fatal_str(ctxt, XML_ERR_PI_NOT_FINISHED, "PI %s too big found", target);
  } else {
    err_memory(ctxt);
  }
}

QUARNIX_API void xmlParseCDSect(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr || !looking_at(ctxt, "<![CDATA[")) return;
  skip_bytes(ctxt, 9);
  grow(ctxt);
  xmlStringBuilder buf(max_text_length(ctxt));
  // With fewer than two characters read, the short message is used.
  int chars = 0;  // characters read, for the message of an early failure
  for (;;) {
    if (parser_stopped(ctxt)) return;
    refill(ctxt);
    xmlParserInput* in = ctxt->input;
    const xmlChar* run = in->cur;
    const xmlChar* p = run;
    // Unlike comments, LF joins the plain run, with the line count moved in place.
    while (kCdataPlain[*p] || *p == '\n') {
      if (*p == '\n') {
        in->line++;
        in->column = 1;
      } else {
        in->column++;
      }
      ++p;
    }
    if (p != run) {
      buf.add(run, static_cast<size_t>(p - run));
      chars += static_cast<int>(p - run);
      in->cur = p;
      if (buf.error != 0) break;
      continue;  // refill before looking at what stopped the run
    }
    if (*p == ']') {
      if (p[1] == ']' && p[2] == '>') {
        skip_bytes(ctxt, 3);
        if (sax_enabled(ctxt)) {
          xmlSAXHandler* sax = ctxt->sax;
          const xmlChar* text = builder_text(buf);
          int len = static_cast<int>(buf.length);
          // cdataBlock is used unless XML_PARSE_CDATA_AS_TEXT is set or it is missing, in which
          // case characters gets the text.
          if (sax->cdataBlock != nullptr && !(ctxt->options & XML_PARSE_CDATA_AS_TEXT)) {
            sax->cdataBlock(ctxt->userData, text, len);
          } else if (sax->characters != nullptr) {
            sax->characters(ctxt->userData, text, len);
          }
        }
        return;
      }
      // A ']' not starting "]]>" is kept as data.
      buf.add(p, 1);
      in->cur++;
      in->column++;
      chars++;
    } else {
      int l = 0;
      int c = current_char(ctxt, &l);
      if (c == XML_INVALID_CHAR) c = 0xFFFD;
      if (l == 0 || !is_char(static_cast<unsigned>(c))) {
        // A failure this early prints no text from the buffer.
        if (chars < 2) {
          err_fatal(ctxt, XML_ERR_CDATA_NOT_FINISHED);
        } else {
          err_fatal_str(ctxt, XML_ERR_CDATA_NOT_FINISHED, "CData section not finished\n%.50s\n",
                        builder_text(buf));
        }
        return;
      }
      buf.add_char(c);
      advance_char(ctxt, c, l);
      chars++;
    }
    if (buf.error != 0) break;
  }
  if (buf.error == XML_ERR_RESOURCE_LIMIT) {
    err_fatal_msg(ctxt, XML_ERR_CDATA_NOT_FINISHED, "CData section too big found\n");
  } else {
    err_memory(ctxt);
  }
}

}  // extern "C"
