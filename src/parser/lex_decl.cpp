// The XML declaration of a document and the text declaration of an
// external entity, with their parts: version, encoding (handed to the
// input layer, which may switch the decoder) and standalone.
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"

namespace qx {
namespace {

// ASCII-only letter test, used for the first byte of an encoding name, so no decoding is needed
// before the check.
bool is_ascii_letter(xmlChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(xmlChar c) { return c >= '0' && c <= '9'; }
// Bytes allowed after the first letter of an encoding name. For example, "UTF-8" and "ISO-8859-1"
// pass, while a blank or quote ends the run.
bool is_enc_char(xmlChar c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-';
}

// Copies the run of bytes at the cursor that satisfy pred (ASCII, no line
// breaks), refilling as needed. Null (reported) when it passes the name
// limit or memory runs out; an empty run gives an empty string.
template <typename Pred>
xmlChar* copy_run(xmlParserCtxt* ctxt, Pred pred, const char* what) {
  // The builder's limit is the context's name limit. Passing it sets buf.error to
  // XML_ERR_RESOURCE_LIMIT, which is turned into a name-too-long error below.
  xmlStringBuilder buf(max_name_length(ctxt));
  for (;;) {
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    while (*p != 0 && pred(*p)) ++p;
    buf.add(in->cur, static_cast<size_t>(p - in->cur));
    in->column += static_cast<int>(p - in->cur);
    in->cur = p;
    if (buf.error != 0) break;
    // Loop again only when the run stopped at a 0 byte that is the end of the buffer and growing
    // brought more input. Any other stopping byte, a 0 inside the buffer or a failed grow ends the
    // run.
    if (*p != 0 || p < in->end || xmlParserGrowInput(ctxt) <= 0) break;
  }
  if (buf.error == XML_ERR_RESOURCE_LIMIT) {
    err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, what);
    return nullptr;
  }
  return buf.finish(ctxt, nullptr, what);
}

// Skips '=' with blanks around it; false (error 75 raised) without one.
bool parse_eq(xmlParserCtxt* ctxt) {
  skip_blanks(ctxt);
  if (cur_byte(ctxt) != '=') {
    err_fatal(ctxt, XML_ERR_EQUAL_REQUIRED);
    return false;
  }
  skip_bytes(ctxt, 1);
  skip_blanks(ctxt);
  return true;
}

// Opening quote of a declaration value: the quote, or 0 after error 33.
xmlChar open_quote(xmlParserCtxt* ctxt) {
  xmlChar q = cur_byte(ctxt);
  if (q != '"' && q != '\'') {
    err_fatal(ctxt, XML_ERR_STRING_NOT_STARTED);
    return 0;
  }
  skip_bytes(ctxt, 1);
  return q;
}

// End of an XML or text declaration: "?>", or error 57 and recovery up to
// the next '>'.
void decl_end(xmlParserCtxt* ctxt) {
  if (looking_at(ctxt, "?>")) {
    skip_bytes(ctxt, 2);
    return;
  }
  err_fatal(ctxt, XML_ERR_XMLDECL_NOT_FINISHED);
  if (cur_byte(ctxt) == '>') {
    skip_bytes(ctxt, 1);
    return;
  }
  // Recovery scans for '>'. When the buffer has none, everything is consumed, consumed text is
  // discarded and the buffer grows, until growth fails or the parser stops.
  for (;;) {
    if (parser_stopped(ctxt)) return;
    xmlParserInput* in = ctxt->input;
    const xmlChar* p = in->cur;
    while (p < in->end && *p != '>') ++p;
    if (p < in->end) {
      advance_to(ctxt, p + 1);
      return;
    }
    advance_to(ctxt, p);
    shrink(ctxt);
    if (xmlParserGrowInput(ctxt) <= 0) return;
  }
}

// After a part of the XML declaration: a blank must follow unless "?>"
// ends the declaration. Returns true when it ended.
bool blank_or_end(xmlParserCtxt* ctxt) {
  // A blank is left in place and returns false, so the caller goes on to the next part.
  if (is_blank_byte(cur_byte(ctxt))) return false;
  if (looking_at(ctxt, "?>")) {
    skip_bytes(ctxt, 2);
    return true;
  }
  // After the error, parsing continues as if a blank had been there.
  err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Blank needed here\n");
  return false;
}

}  // namespace
}  // namespace qx

using namespace qx;

extern "C" {

QUARNIX_API xmlChar* xmlParseVersionNum(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  grow(ctxt);
  xmlChar first = cur_byte(ctxt);
  // Without a digit and a '.', this returns null with no error, so the caller decides what a
  // missing version means.
  if (!is_ascii_digit(first) || peek_byte(ctxt, 1) != '.') return nullptr;
  skip_bytes(ctxt, 2);
  // The digits after the dot may be empty. For example, "1." gives digits "" and the result "1.".
  xmlChar* digits = copy_run(ctxt, is_ascii_digit, "VersionNum");
  if (digits == nullptr) return nullptr;
  size_t n = static_cast<size_t>(xmlStrlen(digits));
  // The limit covers the whole version, including the first digit and the dot. With a limit of 50,
  // 49 digits pass copy_run but make 51 bytes here and fail.
  if (n + 2 > static_cast<size_t>(max_name_length(ctxt))) {
    xmlFree(digits);
    err_fatal(ctxt, XML_ERR_NAME_TOO_LONG, "VersionNum");
    return nullptr;
  }
  // n + 3 bytes hold the digit, the dot, n digits and the terminator, which memcpy copies as the
  // (n + 1)th byte.
  auto* version = static_cast<xmlChar*>(xmlMallocAtomic(n + 3));
  if (version == nullptr) {
    xmlFree(digits);
    err_memory(ctxt);
    return nullptr;
  }
  version[0] = first;
  version[1] = '.';
  std::memcpy(version + 2, digits, n + 1);
  xmlFree(digits);
  return version;
}

QUARNIX_API xmlChar* xmlParseVersionInfo(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  // Returns null without error when "version" is absent, leaving the missing-version error to the
  // caller.
  if (!looking_at(ctxt, "version")) return nullptr;
  skip_bytes(ctxt, 7);
  if (!parse_eq(ctxt)) return nullptr;
  xmlChar quote = open_quote(ctxt);
  if (quote == 0) return nullptr;
  xmlChar* version = xmlParseVersionNum(ctxt);
  // The closing quote must match the opening one, so version="1.0' is reported. The parsed version
  // is still returned, and it may be null.
  if (cur_byte(ctxt) != quote) {
    err_fatal(ctxt, XML_ERR_STRING_NOT_CLOSED);
  } else {
    skip_bytes(ctxt, 1);
  }
  return version;
}

QUARNIX_API xmlChar* xmlParseEncName(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  grow(ctxt);
  // An encoding name must start with an ASCII letter. For example, "8859" fails here.
  if (!is_ascii_letter(cur_byte(ctxt))) {
    err_fatal(ctxt, XML_ERR_ENCODING_NAME);
    return nullptr;
  }
  return copy_run(ctxt, is_enc_char, "EncName");
}

QUARNIX_API const xmlChar* xmlParseEncodingDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  skip_blanks(ctxt);
  if (!looking_at(ctxt, "encoding")) return nullptr;
  skip_bytes(ctxt, 8);
  if (!parse_eq(ctxt)) return nullptr;
  xmlChar quote = open_quote(ctxt);
  if (quote == 0) return nullptr;
  // A null name, after a bad first byte, still goes through the closing-quote check.
  xmlChar* name = xmlParseEncName(ctxt);
  if (cur_byte(ctxt) != quote) {
    err_fatal(ctxt, XML_ERR_STRING_NOT_CLOSED);
    xmlFree(name);
    return nullptr;
  }
  skip_bytes(ctxt, 1);
  // The result is the context's declared encoding after the name was applied, not the parsed
  // string. With no usable name, it is whatever the context already held.
  if (name != nullptr) xmlParserApplyDeclaredEncoding(ctxt, name);
  return ctxt->declaredEncoding;
}

QUARNIX_API int xmlParseSDDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -2;
  skip_blanks(ctxt);
  if (!looking_at(ctxt, "standalone")) return -2;
  skip_bytes(ctxt, 10);
  if (!parse_eq(ctxt)) return -2;
  xmlChar quote = open_quote(ctxt);
  if (quote == 0) return -2;
  // -2 stays for any other value. For example, with standalone='maybe' the cursor is left on 'm',
  // so the closing-quote error follows as well.
  int value = -2;
  if (looking_at(ctxt, "yes")) {
    skip_bytes(ctxt, 3);
    value = 1;
  } else if (looking_at(ctxt, "no")) {
    skip_bytes(ctxt, 2);
    value = 0;
  } else {
    err_fatal(ctxt, XML_ERR_STANDALONE_VALUE);
  }
  if (cur_byte(ctxt) != quote) {
    err_fatal(ctxt, XML_ERR_STRING_NOT_CLOSED);
  } else {
    skip_bytes(ctxt, 1);
  }
  return value;
}

QUARNIX_API void xmlParseXMLDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // The cursor must be at "<?xml", because the five bytes are skipped without a check. An early
  // return at "?>" leaves standalone at -2.
  ctxt->standalone = -2;
  skip_bytes(ctxt, 5);
  if (!is_blank_byte(cur_byte(ctxt))) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Blank needed after '<?xml'\n");
  }
  skip_blanks(ctxt);

  xmlChar* version = xmlParseVersionInfo(ctxt);
  if (version == nullptr) {
    err_fatal(ctxt, XML_ERR_VERSION_MISSING);
  } else {
    // Exactly "1.0" is silent. Another "1.x" only warns, unless the old XML 1.0 rules are on.
    // Anything else is fatal. For example, "1.1" warns and "2.0" is an error.
    if (!xmlStrEqual(version, reinterpret_cast<const xmlChar*>("1.0"))) {
      if ((ctxt->options & XML_PARSE_OLD_XML10) || version[0] != '1' || version[1] != '.') {
        err_fatal_str(ctxt, XML_ERR_UNSUPPORTED_VERSION, "Unsupported version '%s'\n", version);
      } else {
        err_warning(ctxt, XML_WAR_UNSUPPORTED_VERSION, "Unsupported version '%s'\n", version);
      }
    }
    // The context takes ownership of the new version, and the one it held before is freed.
    xmlFree(ctxt->version);
    ctxt->version = version;
  }

  if (blank_or_end(ctxt)) return;
  xmlParseEncodingDecl(ctxt);
  if (parser_stopped(ctxt)) return;
  // With no encoding declaration, xmlParseEncodingDecl has already skipped the blanks, so the
  // blank check applies only after a declared encoding.
  if (ctxt->declaredEncoding != nullptr && blank_or_end(ctxt)) return;

  grow(ctxt);
  skip_blanks(ctxt);
  // -2 when no standalone part is present.
  ctxt->standalone = xmlParseSDDecl(ctxt);
  skip_blanks(ctxt);
  decl_end(ctxt);
}

QUARNIX_API void xmlParseTextDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // A text declaration must be "<?xml" followed by a blank. Otherwise nothing is consumed.
  if (!looking_at(ctxt, "<?xml") || !is_blank_byte(peek_byte(ctxt, 5))) {
    err_fatal(ctxt, XML_ERR_XMLDECL_NOT_STARTED);
    return;
  }
  skip_bytes(ctxt, 5);
  if (skip_blanks(ctxt) == 0) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space needed after '<?xml'\n");
  }
  xmlChar* version = xmlParseVersionInfo(ctxt);
  if (version == nullptr) {
    // The version is optional in a text declaration and defaults to "1.0".
    version = xmlStrdup(reinterpret_cast<const xmlChar*>("1.0"));
    if (version == nullptr) {
      err_memory(ctxt);
      return;
    }
  } else if (!is_blank_byte(cur_byte(ctxt))) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space needed here\n");
  }
  // The version is stored on the current input, not on the context.
  xmlFree(ctxt->input->inputVersion);
  ctxt->input->inputVersion = version;

  // Its result is not checked, so a text declaration without an encoding is accepted here.
  xmlParseEncodingDecl(ctxt);
  if (parser_stopped(ctxt)) return;
  skip_blanks(ctxt);
  decl_end(ctxt);
}

}  // extern "C"
