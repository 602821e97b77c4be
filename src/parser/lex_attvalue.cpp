// The string builder, attribute values (normalisation, references, the
// in-place result for values that need no change), system and public
// literals and external identifiers.
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/entities.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "text/chars.h"

namespace qx {

// ---- String builder ----

bool xmlStringBuilder::grow(size_t n) {
  // The new capacity is twice the needed size, at least 240 bytes. For example, length 100 plus n
  // 50 gives 300 bytes, and an empty builder adding 5 bytes gets 240. Capping needed at INT_MAX /
  // 2 keeps the doubled size within int range.
  size_t needed = static_cast<size_t>(length) + n;
  if (needed > static_cast<size_t>(INT_MAX) / 2) {
    if (error == 0) error = XML_ERR_RESOURCE_LIMIT;
    return false;
  }
  size_t cap = needed * 2;
  if (cap < 240) cap = 240;
  auto* mem = static_cast<xmlChar*>(xmlRealloc(data, cap));
  if (mem == nullptr) {
    if (error == 0) error = XML_ERR_NO_MEMORY;
    return false;
  }
  data = mem;
  capacity = static_cast<uint32_t>(cap);
  return true;
}

// The limit check comes before any allocation, so an oversized addition drops all n bytes and sets
// the sticky error. Nothing is partly copied.
void xmlStringBuilder::add(const xmlChar* s, size_t n) {
  if (error != 0 || n == 0) return;
  if (maximum - length < n) {
    error = XML_ERR_RESOURCE_LIMIT;
    return;
  }
  // Growth also happens when n equals the free space. At least one spare byte therefore always
  // remains for the terminator that finish writes. A builder with capacity 0 always grows here, so
  // data is non-null after the first successful add.
  if (n >= capacity - length && !grow(n)) return;
  std::memcpy(data + length, s, n);
  length += static_cast<uint32_t>(n);
}

void xmlStringBuilder::add_char(int c) {
  if (error != 0) return;
  // The test reserves 4 bytes, the longest UTF-8 form, whatever length c actually encodes. A
  // one-byte character within 4 bytes of maximum therefore fails too.
  if (maximum - length < 4) {
    error = XML_ERR_RESOURCE_LIMIT;
    return;
  }
  // "<= 4" keeps the same spare byte for the terminator as add.
  if (capacity - length <= 4 && !grow(4)) return;
  length += static_cast<uint32_t>(xmlCopyCharMultiByte(data + length, c));
}

// A memory error is reported without limit_msg; any other pending error goes out as a fatal error
// carrying limit_msg.
void xmlStringBuilder::report(xmlParserCtxt* ctxt, const char* limit_msg) const {
  if (error == XML_ERR_NO_MEMORY) {
    err_memory(ctxt);
  } else if (error != 0) {
    err_fatal(ctxt, error, limit_msg);
  }
}

xmlChar* xmlStringBuilder::finish(xmlParserCtxt* ctxt, int* len, const char* limit_msg) {
  // A builder that never received bytes still returns an allocated empty string, not null, so
  // callers can tell "empty" from "failed".
  if (error == 0 && data == nullptr) {
    data = static_cast<xmlChar*>(xmlMalloc(1));
    if (data == nullptr) {
      error = XML_ERR_NO_MEMORY;
    } else {
      capacity = 1;
    }
  }
  if (error != 0) {
    report(ctxt, limit_msg);
    release();
    if (len != nullptr) *len = 0;
    return nullptr;
  }
  // The write is in bounds because both add paths leave a spare byte after length.
  data[length] = 0;
  if (len != nullptr) *len = static_cast<int>(length);
  xmlChar* out = data;
  // Ownership passes to the caller. Clearing data keeps the destructor's release from freeing the
  // returned bytes.
  data = nullptr;
  length = capacity = 0;
  return out;
}

void xmlStringBuilder::release() {
  xmlFree(data);
  data = nullptr;
  length = capacity = 0;
}

namespace {

// Bytes that attribute values keep as they are: printable ASCII except
// the quotes, '&' and '<'.
constexpr std::array<bool, 256> kAttPlain = [] {
  // Space is left out so the caller's space branch can collapse it. Bytes 0x80 and up go to the
  // UTF-8 check. Byte 0 is false, so scans stop at the buffer terminator.
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\''] = t['&'] = t['<'] = false;
  return t;
}();

// Bytes written in place of a byte that is malformed or not allowed.
constexpr xmlChar kReplacementChar[] = {0xEF, 0xBF, 0xBD};
// Written instead of a literal '&' when references are not replaced, so the stored value still
// reads as a reference and not a bare ampersand.
constexpr xmlChar kAmpRef[] = {'&', '#', '3', '8', ';'};
constexpr const char kAttLimitMsg[] = "AttValue length too long";

// A reference inside an attribute value, at '&'. Returns false when the
// whole value fails.
bool att_reference(xmlParserCtxt* ctxt, xmlStringBuilder& buf, bool replace, int normalize,
                   int* in_space) {
  if (peek_byte(ctxt, 1) == '#') {
    int val = xmlParseCharRef(ctxt);
    // A zero result means the character reference was bad. The whole value is then abandoned.
    if (val == 0) return false;
    if (val == '&' && !replace) {
      buf.add(kAmpRef, sizeof(kAmpRef));
      *in_space = 0;
    } else if (val == 0x20) {
      // A referenced space follows the same collapsing rule as a literal one.
      if (!(normalize && *in_space)) buf.add(reinterpret_cast<const xmlChar*>(" "), 1);
      *in_space = 1;
    } else {
      buf.add_char(val);
      *in_space = 0;
    }
    return true;
  }
  const xmlChar* name = xmlParseEntityRefName(ctxt);
  // An unreadable name or an unknown entity contributes nothing, and the value goes on.
  if (name == nullptr) return true;
  xmlEntity* ent = xmlLookupGeneralEntity(ctxt, name, 1);
  if (ent == nullptr) return true;
  if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
    if (ent->content != nullptr) {
      if (ent->content[0] == '&' && !replace) {
        buf.add(kAmpRef, sizeof(kAmpRef));
      } else {
        buf.add(ent->content, static_cast<size_t>(ent->length));
      }
    }
    *in_space = 0;
    return true;
  }
  if (replace) {
    // With replacement on, the entity's text is expanded straight into the same builder. It shares
    // the blank state, so collapsing works across the entity boundary.
    xmlExpandEntityInAttValue(ctxt, &buf, ent->content, ent, normalize, in_space, ctxt->inputCount,
                              1);
    return true;
  }
  // In the internal subset the entity only has to be validated. Elsewhere it must also have been
  // measured, so its expandedSize is known before the amplification check.
  int needed = ctxt->inSubset ? XML_ENT_VALIDATED : (XML_ENT_VALIDATED | XML_ENT_MEASURED);
  if ((ent->flags & needed) != needed) xmlCheckEntityInAttValue(ctxt, ent, ctxt->inputCount);
  if (xmlParserEntityCheck(ctxt, ent->expandedSize)) {
    // Truncated so that later uses do not repeat the expansion.
    if (ent->content != nullptr) ent->content[0] = 0;
    return false;
  }
  // The reference stays in the value as written.
  buf.add(reinterpret_cast<const xmlChar*>("&"), 1);
  buf.add(name, static_cast<size_t>(xmlStrlen(name)));
  buf.add(reinterpret_cast<const xmlChar*>(";"), 1);
  *in_space = 0;
  return true;
}

}  // namespace

const xmlChar* xmlParseAttValueInternal(xmlParserCtxt* ctxt, int* len, int* alloc, int normalize,
                                        int is_ns_decl) {
  xmlStringBuilder buf(max_text_length(ctxt));
  // Namespace declarations always expand references, because a namespace name must be the final
  // text.
  bool replace = ctxt->replaceEntities || is_ns_decl;
  // Starting "in space" makes normalisation drop leading blanks.
  int in_space = 1;
  bool written = false;

  // Makes input available before the opening quote is read.
  grow(ctxt);
  xmlParserInput* in = ctxt->input;
  xmlChar quote = *in->cur;
  if (quote != '"' && quote != '\'') {
    err_fatal(ctxt, XML_ERR_ATTRIBUTE_NOT_STARTED);
    return nullptr;
  }
  in->cur++;
  in->column++;
  // The pending chunk runs from base + chunk to cur; offsets survive refills.
  ptrdiff_t chunk = in->cur - in->base;
  // Copies the bytes accepted since the last restart into the builder. Any call marks the result
  // as built, not in place.
  auto flush = [&]() {
    const xmlChar* start = ctxt->input->base + chunk;
    if (ctxt->input->cur > start) {
      buf.add(start, static_cast<size_t>(ctxt->input->cur - start));
      written = true;
    }
  };
  auto restart = [&]() { chunk = ctxt->input->cur - ctxt->input->base; };

  for (;;) {
    if (parser_stopped(ctxt)) return nullptr;
    in = ctxt->input;
    // Plain bytes stay in the chunk: one table lookup each.
    // Without normalisation a space needs no work either.
    const xmlChar* p = skip_run16(in->cur, in->end, normalize ? 0x21 : 0x20, '"', '\'', '&', '<');
    while (kAttPlain[*p]) ++p;
    // Taking any plain byte ends a blank run.
    if (p != in->cur) {
      in->column += static_cast<int>(p - in->cur);
      in->cur = p;
      in_space = 0;
    }
    // Fewer than 10 bytes left triggers a refill. Only the chunk offset, not a pointer, is kept
    // across it, because the buffer may move. Reaching the end of input inside the value is fatal.
    if (in->end - in->cur < 10) {
      xmlParserGrowInput(ctxt);
      in = ctxt->input;
      if (in->cur >= in->end) {
        err_fatal_msg(ctxt, XML_ERR_ATTRIBUTE_NOT_FINISHED, "AttValue: ' expected\n");
        return nullptr;
      }
    }
    xmlChar c = *in->cur;
    if (c == quote) break;
    // The run was cut by the buffer end and goes on after the refill.
    if (kAttPlain[c]) continue;   // a run cut by the end of the buffer
    if (c == '"' || c == '\'') {  // the other quote
      in->cur++;
      in->column++;
      in_space = 0;
    } else if (c >= 0x80) {
      // A valid sequence stays in the chunk. A malformed one is replaced: the pending chunk is
      // flushed, the replacement bytes are added, one byte is skipped, and a new chunk starts
      // after it. The column advances once per character.
      int l = xmlParserMultibyteLength(ctxt, in->cur, "invalid character in attribute value\n");
      if (l == 0) {
        flush();
        buf.add(kReplacementChar, sizeof(kReplacementChar));
        written = true;
        in->cur++;
        restart();
      } else {
        in->cur += l;
      }
      in->column++;
      in_space = 0;
    } else if (c == '<') {
      err_fatal(ctxt, XML_ERR_LT_IN_ATTRIBUTE);
      in->cur++;
      in->column++;
      in_space = 0;
    } else if (c == '&') {
      flush();
      written = true;
      // Any reference forces a built result. On failure, the builder's pending error (such as the
      // length limit) is reported before returning null.
      if (!att_reference(ctxt, buf, replace, normalize, &in_space)) {
        buf.report(ctxt, kAttLimitMsg);
        return nullptr;
      }
      restart();
    } else if (c == 0x20) {
      // The second and later spaces of a run are dropped. For example, under normalisation "a  b"
      // flushes "a ", skips the second space and restarts at 'b', giving "a b".
      if (normalize && in_space) {
        flush();
        in->cur++;
        restart();
      } else {
        in->cur++;
      }
      in->column++;
      in_space = 1;
    } else if (c == 0x09 || c == 0x0A || c == 0x0D) {
      flush();
      // A CR LF pair counts as one line end. For example, "a\r\nb" becomes "a b".
      int n = (c == 0x0D && in->cur[1] == 0x0A) ? 2 : 1;
      if (!(normalize && in_space)) {
        buf.add(reinterpret_cast<const xmlChar*>(" "), 1);
        written = true;
      }
      if (c == 0x09) {
        in->column++;
      } else {
        in->line++;
        in->column = 1;
      }
      in->cur += n;
      restart();
      in_space = 1;
    } else {
      // Other control bytes are reported and replaced like malformed UTF-8.
      err_fatal_msg(ctxt, XML_ERR_INVALID_CHAR, "invalid character in attribute value\n");
      flush();
      buf.add(kReplacementChar, sizeof(kReplacementChar));
      written = true;
      in->cur++;
      in->column++;
      restart();
      in_space = 0;
    }
  }

  in = ctxt->input;
  const xmlChar* result;
  int result_len;
  // Nothing was flushed, so the value is exactly the bytes between the quotes. It is returned in
  // place, without copying, and is not terminated.
  if (alloc != nullptr && !written) {
    result = in->base + chunk;
    result_len = static_cast<int>(in->cur - result);
    // In this path in_space can only be set with a nonempty result by an unflushed 0x20, so the
    // last byte is that space. For example, normalised "ab " gives length 2.
    if (normalize && in_space && result_len > 0) result_len--;
    // The in-place path never went through the builder, so the limit is checked here.
    if (static_cast<uint32_t>(result_len) > buf.maximum) {
      err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, kAttLimitMsg);
      return nullptr;
    }
    *alloc = 0;
  } else {
    flush();
    // Drops the trailing space that normalisation would otherwise keep.
    if (normalize && in_space && buf.length > 0 && buf.error == 0 &&
        buf.data[buf.length - 1] == 0x20)
      buf.length--;
    xmlChar* out = buf.finish(ctxt, &result_len, kAttLimitMsg);
    if (out == nullptr) return nullptr;
    result = out;
    if (alloc != nullptr) *alloc = 1;
  }
  // Steps past the closing quote, after the result length was fixed.
  in->cur++;
  in->column++;
  if (len != nullptr) *len = result_len;
  return result;
}

}  // namespace qx

using namespace qx;

namespace {

// Consumes the opening quote of a system or public literal and returns it;
// 0 (after reporting) when no quote starts the literal.
xmlChar open_literal(xmlParserCtxt* ctxt) {
  grow(ctxt);
  xmlChar quote = cur_byte(ctxt);
  if (quote != '"' && quote != '\'') {
    err_fatal(ctxt, XML_ERR_LITERAL_NOT_STARTED);
    return 0;
  }
  skip_bytes(ctxt, 1);
  return quote;
}

// Reports a literal that grew past the limit or lacks its closing quote,
// then hands over what was read.
xmlChar* finish_literal(xmlParserCtxt* ctxt, xmlStringBuilder& buf, bool finished,
                        const char* what) {
  // A literal over the name-length limit is reported as a name-too-long error, and nothing is
  // returned.
  if (buf.error == XML_ERR_RESOURCE_LIMIT) {
    err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
    return nullptr;
  }
  // A literal with no closing quote is reported but still handed over with what was read.
  if (!finished) err_fatal(ctxt, XML_ERR_LITERAL_NOT_FINISHED);
  return buf.finish(ctxt, nullptr, what);
}

// Literal scans stop at the closing quote or at a byte that ends them.
constexpr std::array<bool, 256> kSystemPlain = [] {
  std::array<bool, 256> t{};
  // Byte 0 is false, so a scan stops at the buffer terminator and the decoding path decides.
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\''] = false;
  return t;
}();

}  // namespace

extern "C" {

QUARNIX_API xmlChar* xmlParseAttValue(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  // No alloc pointer is passed, so the result is always an allocated copy, with no blank
  // normalisation.
  return const_cast<xmlChar*>(xmlParseAttValueInternal(ctxt, nullptr, nullptr, 0, 0));
}

QUARNIX_API xmlChar* xmlParseSystemLiteral(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  xmlChar quote = open_literal(ctxt);
  if (quote == 0) return nullptr;
  xmlStringBuilder buf(max_name_length(ctxt));
  bool finished = false;
  for (;;) {
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    while (kSystemPlain[*p]) ++p;
    if (p != in->cur) {
      buf.add(in->cur, static_cast<size_t>(p - in->cur));
      in->column += static_cast<int>(p - in->cur);
      in->cur = p;
    }
    // A builder error (limit or memory) ends the scan and is reported by finish_literal.
    if (buf.error != 0) break;
    if (*p == quote) {
      skip_bytes(ctxt, 1);
      finished = true;
      break;
    }
    int l = 0;
    // current_char decodes the next character and may refill the input. A length of 0 means input
    // ended, and a non-Char ends the literal unfinished. An invalid encoding is taken as 0xFFFD
    // and checked as such.
    int c = current_char(ctxt, &l);
    if (c == XML_INVALID_CHAR) c = 0xFFFD;
    if (l == 0 || !is_char(static_cast<unsigned>(c))) break;
    // The scan may have stopped at the end of the text read so far: the
    // refill can bring the closing quote, which the next pass takes.
    if (c == quote) continue;
    buf.add_char(c);
    next_char_len(ctxt, l);
    if (parser_stopped(ctxt)) break;
  }
  return finish_literal(ctxt, buf, finished, "SystemLiteral");
}

QUARNIX_API xmlChar* xmlParsePubidLiteral(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  xmlChar quote = open_literal(ctxt);
  if (quote == 0) return nullptr;
  xmlStringBuilder buf(max_name_length(ctxt));
  bool finished = false;
  for (;;) {
    if (parser_stopped(ctxt)) break;
    // Each pass refills first, because a run may have been cut at the previous buffer end.
    grow(ctxt);
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    while (*p != quote && xmlIsPubidChar_tab[*p]) {
      if (*p == '\n') {
        in->line++;
        in->column = 1;
      } else {
        in->column++;
      }
      ++p;
    }
    buf.add(in->cur, static_cast<size_t>(p - in->cur));
    in->cur = p;
    if (buf.error != 0) break;
    if (*p == quote) {
      skip_bytes(ctxt, 1);
      finished = true;
      break;
    }
    // A run cut by the end of the buffer goes on after a refill.
    if (*p == 0 && p >= in->end) {
      // If the refill brings nothing, the literal ends unfinished.
      if (xmlParserGrowInput(ctxt) <= 0) break;
      continue;
    }
    // Any byte outside the public-ID set ends the literal unfinished.
    break;
  }
  return finish_literal(ctxt, buf, finished, "Public ID");
}

QUARNIX_API xmlChar* xmlParseExternalID(xmlParserCtxt* ctxt, xmlChar** publicId, int strict) {
  // Cleared first, so every early return leaves *publicId null.
  if (publicId != nullptr) *publicId = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  if (looking_at(ctxt, "SYSTEM")) {
    skip_bytes(ctxt, 6);
    if (skip_blanks(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'SYSTEM'\n");
    }
    xmlChar* uri = xmlParseSystemLiteral(ctxt);
    if (uri == nullptr) err_fatal(ctxt, XML_ERR_URI_REQUIRED);
    return uri;
  }
  if (!looking_at(ctxt, "PUBLIC")) return nullptr;
  skip_bytes(ctxt, 6);
  if (skip_blanks(ctxt) == 0) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'PUBLIC'\n");
  }
  xmlChar* pub = xmlParsePubidLiteral(ctxt);
  if (pub == nullptr) err_fatal(ctxt, XML_ERR_PUBID_REQUIRED);
  // The caller owns the public ID when it asked for one; otherwise it is freed here.
  if (publicId != nullptr) {
    *publicId = pub;
  } else {
    xmlFree(pub);
  }
  if (strict) {
    if (skip_blanks(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the Public Identifier\n");
    }
  } else {
    // Without strict, the system literal is optional. A missing blank or quote returns null, while
    // any public ID already stored in *publicId is kept.
    if (skip_blanks(ctxt) == 0) return nullptr;
    if (cur_byte(ctxt) != '\'' && cur_byte(ctxt) != '"') return nullptr;
  }
  xmlChar* uri = xmlParseSystemLiteral(ctxt);
  if (uri == nullptr) err_fatal(ctxt, XML_ERR_URI_REQUIRED);
  return uri;
}

}  // extern "C"
