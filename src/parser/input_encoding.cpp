// Encodings of parser input streams: installing decoders (by number, name
// or handler), detection from the first bytes, acting on the encoding
// declaration, the effective encoding, and the end-of-document check.
#include <climits>
#include <cstring>

#include "io/encoding.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "text/buf.h"

namespace qx {
namespace {

// Initial size of the decoded buffer made when a decoder is installed.
constexpr size_t kDecodedInitial = 6000;
// Decoded bytes produced at once when a decoder is installed mid-stream.
constexpr size_t kFirstConversion = 4000;
// Output asked for when a decoder is flushed at the end of the input.
constexpr size_t kTrailingFlush = 64;
// Scratch area for sniffing an EBCDIC declaration.
constexpr int kEbcdicScratch = 200;

// Case-insensitive match against "UTF-8" only, so aliases such as "UTF8" do not match; a null name
// gives false and so keeps the handler.
bool is_utf8_name(const char* name) {
  return name != nullptr && xmlStrcasecmp(reinterpret_cast<const xmlChar*>(name),
                                          reinterpret_cast<const xmlChar*>("UTF-8")) == 0;
}

// Case-insensitive comparison used to accept the spellings a declaration may use for an
// auto-detected encoding, e.g. "utf-16" matches "UTF-16".
bool same_name(const xmlChar* a, const char* b) {
  return xmlStrcasecmp(a, reinterpret_cast<const xmlChar*>(b)) == 0;
}

// The encoding name in an EBCDIC declaration decoded into text (zero
// terminated): "encoding", blanks, '=', blanks, a quote, a run of letters,
// digits, '.', '_' and '-' closed by the same quote. Scanning stops at the
// first '>'. Returns the run's start and length, or null.
const char* find_declared_name(const char* text, int* len) {
  const char* p = text;
  // The terminator or the first '>' ends the search, so only the text up to the end of the
  // declaration is examined.
  for (; *p != 0 && *p != '>'; ++p) {
    // Only the lowercase word matches, and it may start anywhere, even inside another word.
    if (std::strncmp(p, "encoding", 8) != 0) continue;
    const char* q = p + 8;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (blank(*q)) ++q;
    // The first "encoding" found decides the result: if '=' does not follow it, the result is null
    // and later occurrences are not tried.
    if (*q != '=') return nullptr;
    ++q;
    while (blank(*q)) ++q;
    char quote = *q;
    if (quote != '"' && quote != '\'') return nullptr;
    const char* start = ++q;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') ||
           *q == '.' || *q == '_' || *q == '-')
      ++q;
    // An empty name, a character outside the allowed set, or a different closing quote gives null.
    // For example, encoding='IBM-1047' yields start at 'I' and *len 8, while encoding="" yields
    // null.
    if (*q != quote || q == start) return nullptr;
    *len = static_cast<int>(q - start);
    return start;
  }
  return nullptr;
}

// EBCDIC input: decode the start with IBM037, read the declared encoding
// name and install its decoder (IBM037 when none is found).
void switch_ebcdic(xmlParserCtxt* ctxt) {
  xmlParserInput* in = ctxt->input;
  xmlCharEncodingHandler* handler = nullptr;
  // This IBM037 handler is used only to read the declaration and is closed right after the
  // conversion.
  int code = xmlCreateCharEncodingHandler("IBM037", XML_ENC_INPUT, ctxt->convImpl,
                                          ctxt->convImplData, &handler);
  if (code != 0) {
    err_fatal(ctxt, code, "detecting EBCDIC\n");
    return;
  }
  unsigned char out[kEbcdicScratch];
  // One byte below the buffer size, which leaves room for the terminator written below.
  int outlen = kEbcdicScratch - 1;
  ptrdiff_t avail = in->end - in->cur;
  // The converter takes an int length, so a larger remainder is clamped to INT_MAX.
  int inlen = avail > INT_MAX ? INT_MAX : static_cast<int>(avail);
  int res = enc_convert_input(handler, out, &outlen, in->cur, &inlen, false);
  xmlCharEncCloseFunc(handler);
  // Space and input errors still leave usable partial output, because the declaration sits at the
  // start. Any other error discards the output, and the fallback name is used.
  if (res < 0 && res != XML_ENC_ERR_SPACE && res != XML_ENC_ERR_INPUT) outlen = 0;
  if (outlen < 0) outlen = 0;
  if (outlen > kEbcdicScratch - 1) outlen = kEbcdicScratch - 1;
  // The terminator stops find_declared_name. Since outlen is at most 199, any name found is
  // shorter than 200 bytes and fits in name together with its terminator.
  out[outlen] = 0;

  char name[kEbcdicScratch];
  int name_len = 0;
  const char* found = find_declared_name(reinterpret_cast<const char*>(out), &name_len);
  if (found != nullptr) {
    std::memcpy(name, found, static_cast<size_t>(name_len));
    name[name_len] = 0;
  } else {
    // With no usable declaration the whole document is decoded as IBM037.
    std::strcpy(name, "IBM037");
  }
  handler = nullptr;
  code = xmlCreateCharEncodingHandler(name, XML_ENC_INPUT, ctxt->convImpl, ctxt->convImplData,
                                      &handler);
  if (code != 0) {
    err_fatal(ctxt, code, "detecting EBCDIC\n");
    return;
  }
  // The handler passes to xmlSwitchToEncoding, which either stores it in the input buffer or
  // closes it.
  xmlSwitchToEncoding(ctxt, handler);
}

}  // namespace

// Installs a decoder for input by name. An unknown name is only a warning and returns -1 with the
// input left unchanged, while other creation failures are fatal. ctxt may be null, in which case
// the default conversion implementation is used.
int xmlInputSwitchEncodingByName(xmlParserCtxt* ctxt, xmlParserInput* input, const char* name) {
  if (name == nullptr) return -1;
  xmlCharEncodingHandler* handler = nullptr;
  int code = xmlCreateCharEncodingHandler(name, XML_ENC_INPUT, ctxt ? ctxt->convImpl : nullptr,
                                          ctxt ? ctxt->convImplData : nullptr, &handler);
  if (code == XML_ERR_UNSUPPORTED_ENCODING) {
    err_warning(ctxt, XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding: %s\n",
                reinterpret_cast<const xmlChar*>(name));
    return -1;
  }
  if (code != 0) {
    err_fatal(ctxt, code, name);
    return -1;
  }
  return xmlSwitchInputEncoding(ctxt, input, handler);
}

void xmlParserDetectEncoding(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  // Growing first makes the four bytes examined below available when the source has them. Input
  // shorter than four bytes is left undetected.
  if (xmlParserGrowInput(ctxt) < 0) return;
  xmlParserInput* in = ctxt->input;
  if (in->end - in->cur < 4) return;
  const xmlChar* p = in->cur;

  // An encoding fixed earlier, for example by the caller, is kept. A UTF-8 byte order mark is
  // still skipped so that it does not reach the parser as content.
  if (in->flags & XML_INPUT_HAS_ENCODING) {
    // Only a UTF-8 byte order mark is passed over.
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) in->cur += 3;
    return;
  }

  xmlCharEncoding enc = XML_CHAR_ENCODING_NONE;
  int auto_flag = 0;
  int skip = 0;
  // Byte order marks are skipped, because they are not content. The two-byte '<?' patterns below
  // skip nothing, because those bytes begin the document. For example, FF FE 3C 00 selects
  // UTF-16LE and advances cur by 2.
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    enc = XML_CHAR_ENCODING_UTF8, auto_flag = XML_INPUT_AUTO_UTF8, skip = 3;
  } else if (p[0] == 0xFE && p[1] == 0xFF) {
    enc = XML_CHAR_ENCODING_UTF16BE, auto_flag = XML_INPUT_AUTO_UTF16BE, skip = 2;
  } else if (p[0] == 0xFF && p[1] == 0xFE) {
    enc = XML_CHAR_ENCODING_UTF16LE, auto_flag = XML_INPUT_AUTO_UTF16LE, skip = 2;
  } else if (p[0] == 0x3C && p[1] == 0x00 && p[2] == 0x3F && p[3] == 0x00) {
    enc = XML_CHAR_ENCODING_UTF16LE, auto_flag = XML_INPUT_AUTO_UTF16LE;
  } else if (p[0] == 0x00 && p[1] == 0x3C && p[2] == 0x00 && p[3] == 0x3F) {
    enc = XML_CHAR_ENCODING_UTF16BE, auto_flag = XML_INPUT_AUTO_UTF16BE;
  } else if (!ctxt->html && p[0] == 0x3C && p[1] == 0x00 && p[2] == 0x00 && p[3] == 0x00) {
    enc = XML_CHAR_ENCODING_UCS4LE, auto_flag = XML_INPUT_AUTO_OTHER;
  } else if (!ctxt->html && p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x00 && p[3] == 0x3C) {
    enc = XML_CHAR_ENCODING_UCS4BE, auto_flag = XML_INPUT_AUTO_OTHER;
  } else if (!ctxt->html && p[0] == 0x4C && p[1] == 0x6F && p[2] == 0xA7 && p[3] == 0x94) {
    // This pattern is marked as auto-detected and handed to switch_ebcdic, which picks the decoder
    // from the declaration.
    in->flags |= XML_INPUT_AUTO_OTHER;
    switch_ebcdic(ctxt);
    return;
  } else {
    // No pattern matched: no flag is set, so the input stays undecoded until a declaration or the
    // caller chooses an encoding.
    return;
  }
  // The auto flag is set before switching, so that xmlParserApplyDeclaredEncoding can later
  // compare the declaration with what was detected.
  in->flags |= auto_flag;
  in->cur += skip;
  xmlSwitchEncoding(ctxt, enc);
}

// Takes ownership of encoding: it is either freed or stored in declaredEncoding, replacing any
// previous value.
void xmlParserApplyDeclaredEncoding(xmlParserCtxt* ctxt, xmlChar* encoding) {
  if (ctxt == nullptr || ctxt->input == nullptr || encoding == nullptr) {
    xmlFree(encoding);
    return;
  }
  xmlParserInput* in = ctxt->input;
  // When the encoding is already fixed, or declarations are ignored by option, the declaration
  // does not change decoding and is only checked against auto-detection.
  if ((in->flags & XML_INPUT_HAS_ENCODING) || (ctxt->options & XML_PARSE_IGNORE_ENCODING)) {
    const char* detected = nullptr;
    bool ok = true;
    // Only UTF-8 and UTF-16 detections are checked. UCS-4, EBCDIC or no detection keep the
    // declared name as it is. For example, detected UTF-16LE with declared "ISO-8859-1" gives a
    // warning and stores "UTF-16LE".
    switch (in->flags & XML_INPUT_AUTO_ENCODING) {
      case XML_INPUT_AUTO_UTF8:
        detected = "UTF-8";
        ok = same_name(encoding, "UTF-8") || same_name(encoding, "UTF8");
        break;
      case XML_INPUT_AUTO_UTF16LE:
        detected = "UTF-16LE";
        ok = same_name(encoding, "UTF-16") || same_name(encoding, "UTF-16LE") ||
             same_name(encoding, "UTF16");
        break;
      case XML_INPUT_AUTO_UTF16BE:
        detected = "UTF-16BE";
        ok = same_name(encoding, "UTF-16") || same_name(encoding, "UTF-16BE") ||
             same_name(encoding, "UTF16");
        break;
      default:
        break;
    }
    if (!ok) {
      const auto* det = reinterpret_cast<const xmlChar*>(detected);
      err_warning(ctxt, XML_WAR_ENCODING_MISMATCH,
                  "Encoding '%s' doesn't match auto-detected '%s'\n", encoding, det);
      xmlFree(encoding);
      encoding = xmlStrdup(det);
      if (encoding == nullptr) {
        xmlCtxtErrMemory(ctxt);
        // The declared name is already freed here, so on allocation failure declaredEncoding keeps
        // its previous value.
        return;
      }
    }
  } else {
    // Otherwise the declaration itself chooses the decoder, which takes over from the current read
    // position.
    xmlCharEncodingHandler* handler = nullptr;
    int code = xmlCreateCharEncodingHandler(reinterpret_cast<const char*>(encoding), XML_ENC_INPUT,
                                            ctxt->convImpl, ctxt->convImplData, &handler);
    if (code != 0) {
      err_fatal(ctxt, code, reinterpret_cast<const char*>(encoding));
      xmlFree(encoding);
      return;
    }
    code = xmlInputSetEncodingHandler(in, handler);
    if (code != 0) {
      xmlCtxtIOError(ctxt, code, nullptr);
      xmlFree(encoding);
      return;
    }
    // This flag makes xmlParserEffectiveEncoding report the declared name.
    in->flags |= XML_INPUT_USES_ENC_DECL;
  }
  if (ctxt->declaredEncoding != nullptr) xmlFree(ctxt->declaredEncoding);
  ctxt->declaredEncoding = encoding;
}

// Checks in priority order. A used declaration or auto-detection gives declaredEncoding, which may
// still be null. Next comes the installed decoder's name. Then an encoding set without a decoder
// means UTF-8, because UTF-8 handlers are dropped when installed. Otherwise the result is null.
const xmlChar* xmlParserEffectiveEncoding(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  const xmlParserInput* in = ctxt->input;
  if (in->flags & (XML_INPUT_USES_ENC_DECL | XML_INPUT_AUTO_ENCODING))
    return ctxt->declaredEncoding;
  if (in->inputBuffer != nullptr && in->inputBuffer->encoder != nullptr)
    return reinterpret_cast<const xmlChar*>(in->inputBuffer->encoder->name);
  if (in->flags & XML_INPUT_HAS_ENCODING) return reinterpret_cast<const xmlChar*>("UTF-8");
  return nullptr;
}

void xmlParserCheckTrailingInput(xmlParserCtxt* ctxt, int code) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  xmlParserInput* in = ctxt->input;
  // At the end of input with a decoding error pending, that error is left to be reported instead
  // of a trailing-content error.
  if (in->cur >= in->end && xmlParserDecodeErrorPending(ctxt)) return;
  // Any earlier error suppresses this check.
  if (ctxt->errNo != 0) return;
  if (in->cur < in->end) {
    err_fatal(ctxt, code);
    return;
  }
  xmlParserInputBuffer* buf = in->inputBuffer;
  if (buf == nullptr || buf->encoder == nullptr) return;
  // The offset is saved because decoding may reallocate the buffer. xmlBufUpdateInput then places
  // cur at the same offset in the new storage.
  size_t cur_base = static_cast<size_t>(in->cur - in->base);
  size_t wanted = kTrailingFlush;
  // Flushing with the final flag drains bytes the decoder held back. Any text it produces is
  // unparsed content, which is reported as an internal "expected EOF" error.
  int res = xmlCharEncInput(buf, &wanted, true);
  xmlBufUpdateInput(buf->buffer, in, cur_base);
  if (res < 0) {
    xmlCtxtIOError(ctxt, buf->error != 0 ? buf->error : XML_ERR_INTERNAL_ERROR, nullptr);
  } else if (in->cur < in->end) {
    err_fatal(ctxt, XML_ERR_INTERNAL_ERROR, "expected EOF");
  }
}

}  // namespace qx

using namespace qx;

// Takes ownership of handler on every path: it is stored, or closed on error or when it is UTF-8.
// The input is marked as having an encoding even when the handler is null.
QUARNIX_API int xmlInputSetEncodingHandler(xmlParserInputPtr input,
                                           xmlCharEncodingHandlerPtr handler) {
  if (input == nullptr || input->inputBuffer == nullptr) {
    xmlCharEncCloseFunc(handler);
    return XML_ERR_ARGUMENT;
  }
  input->flags |= XML_INPUT_HAS_ENCODING;
  // UTF-8 needs no decoder.
  if (handler != nullptr && is_utf8_name(handler->name)) {
    xmlCharEncCloseFunc(handler);
    handler = nullptr;
  }
  xmlParserInputBuffer* buf = input->inputBuffer;
  // This also covers a null handler, such as UTF-8, on input that has no decoder: nothing needs
  // converting.
  if (buf->encoder == handler) return 0;

  if (buf->encoder != nullptr) {
    // Text already decoded stays as it is; the new decoder takes the rest.
    xmlCharEncCloseFunc(buf->encoder);
    buf->encoder = handler;
    // Switching to UTF-8 mid-stream: the raw bytes are appended to the decoded buffer unchanged,
    // and the raw buffer is then dropped.
    if (handler == nullptr && buf->raw != nullptr) {
      // Undecoded bytes are UTF-8 from here on: move them over unchanged
      // so that nothing is lost.
      size_t cur_base = static_cast<size_t>(input->cur - input->base);
      int res = 0;
      if (xmlBufIsEmpty(buf->raw) == 0)
        res = xmlBufAdd(buf->buffer, xmlBufContent(buf->raw), xmlBufUse(buf->raw));
      xmlBufFree(buf->raw);
      buf->raw = nullptr;
      if (res < 0) {
        buf->error = XML_ERR_NO_MEMORY;
        return XML_ERR_NO_MEMORY;
      }
      // This repositions the input pointers after the append, keeping cur at its saved offset.
      xmlBufUpdateInput(buf->buffer, input, cur_base);
    }
    return 0;
  }

  xmlBuf* decoded = xmlBufCreate(kDecodedInitial);
  if (decoded == nullptr) {
    xmlCharEncCloseFunc(handler);
    return XML_ERR_NO_MEMORY;
  }
  if (buf->raw != nullptr) xmlBufFree(buf->raw);
  // The first decoder turns the current buffer into the raw source and parses from a fresh decoded
  // buffer.
  buf->raw = buf->buffer;
  buf->buffer = decoded;
  buf->encoder = handler;

  int code = 0;
  if (input->base < input->end) {
    // Bytes before cur were read as UTF-8 already; decode from cur on.
    size_t processed = static_cast<size_t>(input->cur - input->base);
    // Bytes before cur were already parsed, so they are removed from the raw source and counted as
    // consumed.
    xmlBufShrink(buf->raw, processed);
    buf->rawConsumed = processed;
    // A saturating add keeps consumed at ULLONG_MAX instead of wrapping.
    input->consumed =
        input->consumed > ULLONG_MAX - processed ? ULLONG_MAX : input->consumed + processed;
    // Progressive input decodes everything available now. Other input decodes 4000 bytes at first
    // and the rest as the parser grows the input.
    size_t wanted = input_progressive(input) ? SIZE_MAX : kFirstConversion;
    // Undecodable bytes are reported when the parser reaches them.
    if (xmlCharEncInput(buf, &wanted, false) < 0 && buf->error != XML_ERR_INVALID_ENCODING)
      code = buf->error != 0 ? buf->error : XML_ERR_INTERNAL_ERROR;
  }
  // The input now points at the start of the decoded text.
  xmlBufResetInput(buf->buffer, input);
  return code;
}

QUARNIX_API int xmlSwitchInputEncoding(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                                       xmlCharEncodingHandlerPtr handler) {
  // Any failure is reported as an I/O error on ctxt and turned into -1.
  int code = xmlInputSetEncodingHandler(input, handler);
  if (code != 0) {
    xmlCtxtIOError(ctxt, code, nullptr);
    return -1;
  }
  return 0;
}

QUARNIX_API int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt, xmlCharEncodingHandlerPtr handler) {
  if (ctxt == nullptr) {
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  return xmlSwitchInputEncoding(ctxt, ctxt->input, handler);
}

// XML_CHAR_ENCODING_NONE installs no decoder. Other values look up a built-in handler, and a
// failed lookup is fatal.
QUARNIX_API int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  xmlCharEncodingHandler* handler = nullptr;
  if (enc != XML_CHAR_ENCODING_NONE) {
    int code = xmlLookupCharEncodingHandler(enc, &handler);
    if (code != 0) {
      err_fatal(ctxt, code);
      return -1;
    }
  }
  int ret = xmlSwitchToEncoding(ctxt, handler);
  // "None" leaves the choice to a later declaration.
  if (ret >= 0 && enc == XML_CHAR_ENCODING_NONE) ctxt->input->flags &= ~XML_INPUT_HAS_ENCODING;
  return ret;
}

QUARNIX_API int xmlSwitchEncodingName(xmlParserCtxtPtr ctxt, const char* encoding) {
  if (ctxt == nullptr) return -1;
  return xmlInputSwitchEncodingByName(ctxt, ctxt->input, encoding);
}

QUARNIX_API const xmlChar* xmlCtxtGetDeclaredEncoding(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->declaredEncoding : nullptr;
}

// Every handler created by name in this code uses this conversion implementation and its data.
QUARNIX_API void xmlCtxtSetCharEncConvImpl(xmlParserCtxtPtr ctxt, xmlCharEncConvImpl impl,
                                           void* vctxt) {
  if (ctxt == nullptr) return;
  ctxt->convImpl = impl;
  ctxt->convImplData = vctxt;
}
