// The XML serializer's frame: the table-driven escaping writer, error
// reporting in the output domain, save contexts over the four kinds of
// output, the one-call dumps to memory, streams and files, and the node
// dumps into buffers.
#include "quarnix/save.h"

#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reading a whole aligned block around the end of a string never leaves its
// page, but the address sanitizer reports the bytes past the end: under it
// the length is measured first.
#if defined(__SANITIZE_ADDRESS__)
#define QX_SAVE_NO_OVERREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_SAVE_NO_OVERREAD 1
#endif
#endif
#if defined(__SSE2__) && !defined(QX_SAVE_NO_OVERREAD)
#define QX_SAVE_ALIGNED_SCAN 1
#endif

#include "io/encoding.h"
#include "io/xmlio.h"
#include "quarnix/buffer.h"
#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/error.h"
#include "runtime/globals.h"
#include "save/save.h"
#include "text/buf.h"
#include "tree/escape.h"
#include "tree/tree_internal.h"

namespace {

// ---- Escaping ---------------------------------------------------------------

// Replacement texts; the tables below hold their index. Each is copied as
// a whole 8-byte slot into room reserved for the longest.
constexpr char kReplacement[][8] = {{},      {'&', '#', 'x', 'F', 'F', 'F', 'D', ';'},
                                    "&#9;",  "&#10;",
                                    "&#13;", "&quot;",
                                    "&amp;", "&lt;",
                                    "&gt;"};
constexpr int kReplacementLen[] = {0, 8, 4, 5, 5, 6, 5, 4, 4};
// Room for any one replacement or character reference (with the
// terminator xmlSerializeHexCharRef adds).
constexpr size_t kMaxEscape = 16;
constexpr uint8_t kEnd = 0xFE;       // the terminating zero byte
constexpr uint8_t kNonAscii = 0xFF;  // a UTF-8 lead or continuation byte

// One table per flag combination: 0 copies the byte, 1-8 name a
// replacement, kEnd stops, kNonAscii asks for a character reference.
constexpr std::array<uint8_t, 256> make_table(bool attr, bool refs) {
  std::array<uint8_t, 256> t{};
  t[0] = kEnd;
  for (int c = 1; c < 0x20; ++c) t[c] = 1;
  t['\t'] = attr ? 2 : 0;
  t['\n'] = attr ? 3 : 0;
  t['\r'] = 4;
  if (attr) t['"'] = 5;
  t['&'] = 6;
  t['<'] = 7;
  t['>'] = 8;
  for (int c = 0x80; c < 0x100; ++c) t[c] = refs ? kNonAscii : 0;
  return t;
}

constexpr std::array<uint8_t, 256> kTables[4] = {make_table(false, false), make_table(true, false),
                                                 make_table(false, true), make_table(true, true)};

// Runs longer than this are scanned by skip_plain.
constexpr int kShortRun = 16;

#if defined(__SSE2__)
// One bit per byte of v that may need escaping: controls and the markup
// characters, the double quote in attribute values, non-ASCII bytes when
// they become references.
inline unsigned candidates(__m128i v, bool attr, bool refs) {
  __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // bytes up to 0x1F
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  if (attr) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  if (refs) m = _mm_or_si128(m, v);  // the high bit marks non-ASCII bytes
  return unsigned(_mm_movemask_epi8(m));
}
#endif

#ifndef QX_SAVE_ALIGNED_SCAN
// The first byte at or after p that the table does not copy as it stands
// (at the latest the terminator at end). Sixteen bytes at a time where the
// target has the instructions: a block with no byte that may need escaping
// is passed over whole; a candidate the table lets through (a tab or a line
// break in text) is stepped over.
const xmlChar* skip_plain(const xmlChar* p, const xmlChar* end,
                          const std::array<uint8_t, 256>& table, unsigned flags) {
#if defined(__SSE2__)
  const bool attr = (flags & qx::kSerializeAttr) != 0;
  const bool refs = (flags & qx::kSerializeNonAscii) != 0;
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned bits = candidates(v, attr, refs);
    if (bits == 0) {
      p += 16;
      continue;
    }
    p += std::countr_zero(bits);
    if (table[*p] != 0) return p;
    ++p;
  }
#else
  (void)end;
  (void)flags;
#endif
  while (table[*p] == 0) ++p;
  return p;
}

#else
// skip_plain without the end: aligned blocks up to the first byte the table
// does not copy, the terminator at the latest (a control byte, so always a
// candidate). An aligned load stays within the page of the bytes it holds.
const xmlChar* skip_plain_aligned(const xmlChar* p, const std::array<uint8_t, 256>& table,
                                  unsigned flags) {
  const bool attr = (flags & qx::kSerializeAttr) != 0;
  const bool refs = (flags & qx::kSerializeNonAscii) != 0;
  const auto skew = unsigned(reinterpret_cast<uintptr_t>(p) & 15);
  const xmlChar* block = p - skew;
  unsigned before = (1u << skew) - 1;  // the bytes in front of p
  for (;;) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    unsigned bits = candidates(v, attr, refs) & ~before;
    before = 0;
    while (bits != 0) {
      const xmlChar* q = block + std::countr_zero(bits);
      if (table[*q] != 0) return q;
      bits &= bits - 1;
    }
    block += 16;
  }
}
#endif

// Decodes the UTF-8 sequence at p for a character reference: the code
// point (U+FFFD for what XML cannot hold) and the bytes used (1 for a
// sequence that does not decode).
unsigned decode_for_ref(const xmlChar* p, int* len) {
  unsigned c = p[0];
  int n;
  unsigned v;
  if (c >= 0xC0 && c < 0xE0) {
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF8) {
    n = 4;
    v = c & 0x07;
  } else {
    *len = 1;
    return 0xFFFD;
  }
  for (int i = 1; i < n; ++i) {
    // A zero terminator fails this test too, so nothing past it is read.
    if ((p[i] & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFD;
    }
    v = (v << 6) | (p[i] & 0x3F);
  }
  if ((n == 2 && v < 0x80) || (n == 3 && v < 0x800) || (n == 4 && v < 0x10000)) {
    *len = 1;
    return 0xFFFD;
  }
  *len = n;
  if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF || v > 0x10FFFF) return 0xFFFD;
  return v;
}

// ---- Reporting ----------------------------------------------------------------

bool catastrophic(int code) { return qx::xmlIsCatastrophicError(XML_ERR_FATAL, code); }

// Reports an output failure with code in the output domain.
void report_code(int code, const char* name) {
  if (code == XML_ERR_NO_MEMORY) {
    qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_OUTPUT, nullptr);
    return;
  }
  const xmlChar* str1 = reinterpret_cast<const xmlChar*>(name);
  int res;
  if (code == XML_ERR_UNSUPPORTED_ENCODING) {
    res = qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_OUTPUT, code,
                            XML_ERR_ERROR, nullptr, 0, str1, nullptr, nullptr, 0, 0,
                            "Unsupported encoding: %s\n", name != nullptr ? name : "(null)");
  } else {
    res = qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_OUTPUT, code,
                            XML_ERR_ERROR, nullptr, 0, str1, nullptr, nullptr, 0, 0, "%s\n",
                            qx::xmlErrorMessageOfCode(code));
  }
  if (res < 0) qx::xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_OUTPUT, nullptr);
}

// The error of an output buffer that could not be made: out of memory, or
// what the system said when it opened a file.
int open_failure_code(int saved_errno) {
  if (saved_errno == 0 || saved_errno == ENOMEM) return XML_ERR_NO_MEMORY;
  return qx::xmlErrnoToIOCode(saved_errno);
}

// ---- Contexts -------------------------------------------------------------------

// A zeroed context for encoding (handler opened, name copied), initialised
// with options. Null on failure (reported).
xmlSaveCtxt* new_context(const char* encoding, int options) {
  auto* ctxt = static_cast<xmlSaveCtxt*>(xmlMalloc(sizeof(xmlSaveCtxt)));
  if (ctxt == nullptr) {
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return nullptr;
  }
  memset(ctxt, 0, sizeof(*ctxt));
  if (encoding != nullptr) {
    int code = xmlOpenCharEncodingHandler(encoding, 1, &ctxt->encoder);
    if (code != 0) {
      qx::xmlSaveErr(nullptr, code, encoding);
      xmlFree(ctxt);
      return nullptr;
    }
    ctxt->encoding = xmlMemStrdup(encoding);
    if (ctxt->encoding == nullptr) {
      if (ctxt->encoder != nullptr) xmlCharEncCloseFunc(ctxt->encoder);
      qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
      xmlFree(ctxt);
      return nullptr;
    }
    ctxt->ownsEncoding = true;
  }
  qx::save_ctxt_init(ctxt, options);
  return ctxt;
}

void free_context(xmlSaveCtxt* ctxt) {
  if (ctxt->ownsEncoding) xmlFree(const_cast<char*>(ctxt->encoding));
  xmlFree(ctxt);
}

// Attaches output to a new context; a null output (which failed with
// code) releases the context.
xmlSaveCtxt* attach_output(xmlSaveCtxt* ctxt, xmlOutputBuffer* output, int code) {
  if (output != nullptr) {
    ctxt->output = output;
    return ctxt;
  }
  if (code != 0) qx::xmlSaveErr(nullptr, code, nullptr);
  if (ctxt->encoder != nullptr) xmlCharEncCloseFunc(ctxt->encoder);
  free_context(ctxt);
  return nullptr;
}

// A stack context for one of the one-call functions.
void init_stack_context(xmlSaveCtxt* ctxt, xmlOutputBuffer* output, const char* encoding,
                        xmlCharEncodingHandler* encoder, int options) {
  memset(ctxt, 0, sizeof(*ctxt));
  ctxt->output = output;
  ctxt->encoding = encoding;
  ctxt->encoder = encoder;
  qx::save_ctxt_init(ctxt, options);
}

// Closes the output of a one-call save: bytes written, or -1 (the failure
// reported once).
int close_output(xmlSaveCtxt* ctxt) {
  qx::save_check_output(ctxt);
  int ret = xmlOutputBufferClose(ctxt->output);
  ctxt->output = nullptr;
  if (ret < 0) {
    if (!ctxt->reported) report_code(-ret, nullptr);
    return -1;
  }
  return ret;
}

// Opens the output handler of name (null: none) for a one-call save. 0,
// or -1 with the failure reported.
int open_encoder(const char* name, xmlCharEncodingHandler** out) {
  *out = nullptr;
  if (name == nullptr) return 0;
  int code = xmlOpenCharEncodingHandler(name, 1, out);
  if (code == 0) return 0;
  qx::xmlSaveErr(nullptr, code, name);
  return -1;
}

// Writes node with a stack context on output (xmlNodeDumpOutput).
void dump_node(xmlOutputBuffer* output, xmlDoc* doc, xmlNode* node, int level, int format,
               const char* encoding) {
  xmlSaveCtxt ctxt;
  init_stack_context(&ctxt, output, encoding != nullptr ? encoding : "UTF-8", nullptr,
                     XML_SAVE_AS_XML | (format != 0 ? XML_SAVE_FORMAT : 0));
  ctxt.level = level < 0 ? 0 : level > 100 ? 100 : level;
  xmlDtd* dtd = xmlGetIntSubset(doc);
  if (dtd != nullptr && xmlIsXHTML(dtd->SystemID, dtd->ExternalID) > 0)
    qx::xhtmlNodeDumpOutput(&ctxt, node);
  else
    qx::xmlNodeDumpOutputInternal(&ctxt, node);
  qx::save_check_output(&ctxt);
}

// A temporary output record writing straight into buf, without encoder.
void init_buf_output(xmlOutputBuffer* out, xmlBuf* buf) {
  memset(out, 0, sizeof(*out));
  out->buffer = buf;
}

}  // namespace

namespace qx {

bool xmlSerializeTextAt(xmlOutputBuffer* out, OutPos* pos, const xmlChar* text, unsigned flags) {
  if (text == nullptr) return true;
  const std::array<uint8_t, 256>& table = kTables[flags & 3];
  const xmlChar* p = text;
#ifndef QX_SAVE_ALIGNED_SCAN
  const xmlChar* end = nullptr;  // the terminator, once a long run needs it
#endif
  for (;;) {
    // A run of plain bytes and what ends it, written in one piece.
    const xmlChar* run = p;
    uint8_t k;
    int i = 0;
    while (i < kShortRun && (k = table[p[i]]) == 0) ++i;
    p += i;
    if (i == kShortRun) {
      // A long run: the rest of it a block at a time, up to the terminator
      // (found once per text where blocks may not pass it).
#ifdef QX_SAVE_ALIGNED_SCAN
      p = skip_plain_aligned(p, table, flags);
#else
      if (end == nullptr) end = p + strlen(reinterpret_cast<const char*>(p));
      p = skip_plain(p, end, table, flags);
#endif
      k = table[*p];
    }
    size_t n = size_t(p - run);
    if (!out_need(out, pos, n + kMaxEscape)) return false;
    xmlChar* dst = pos->p;
    out_copy(dst, run, n);
    dst += n;
    if (k == kEnd) {
      pos->p = dst;
      return true;
    }
    if (k == kNonAscii) {
      int len = 1;
      unsigned code = decode_for_ref(p, &len);
      dst += xmlSerializeHexCharRef(reinterpret_cast<char*>(dst), code);
      p += len;
    } else {
      std::memcpy(dst, kReplacement[k], sizeof kReplacement[k]);
      dst += kReplacementLen[k];
      ++p;
    }
    pos->p = dst;
  }
}

void xmlSerializeText(xmlOutputBuffer* out, const xmlChar* text, unsigned flags) {
  if (out == nullptr || text == nullptr || out->error != 0) return;
  OutPos pos;
  if (out_open(out, &pos, 64) && xmlSerializeTextAt(out, &pos, text, flags)) out_done(out, pos);
}

void xmlSerializeAttrText(xmlOutputBuffer* out, const xmlDoc* doc, const xmlChar* string) {
  unsigned flags = kSerializeAttr;
  if (doc == nullptr || doc->encoding == nullptr) flags |= kSerializeNonAscii;
  xmlSerializeText(out, string, flags);
}

void xmlSaveErr(xmlOutputBuffer* out, int code, const char* name) {
  if (out != nullptr && out->error != 0 && catastrophic(out->error)) return;
  if (code == XML_ERR_NO_MEMORY) {
    if (out != nullptr) out->error = XML_ERR_NO_MEMORY;
    xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_OUTPUT, nullptr);
    return;
  }
  if (out != nullptr) out->error = code;
  report_code(code, name);
}

void save_ctxt_init(xmlSaveCtxt* ctxt, int options) {
  const ThreadSettings& settings = thread_settings();
  ctxt->level = 0;
  ctxt->indentTree = settings.indentTreeOutput != 0;
  if (xmlSaveSetIndentString(ctxt, reinterpret_cast<const char*>(settings.treeIndentString)) != 0) {
    ctxt->indentSize = 0;
    ctxt->indentCount = 0;
  }
  if ((options & XML_SAVE_EMPTY) == 0 && settings.saveNoEmptyTags != 0)
    options |= XML_SAVE_NO_EMPTY;
  ctxt->options = options;
  ctxt->format = (options & XML_SAVE_FORMAT) != 0 ? 1 : (options & XML_SAVE_WSNONSIG) != 0 ? 2 : 0;
}

bool save_check_output(xmlSaveCtxt* ctxt) {
  xmlOutputBuffer* out = ctxt->output;
  if (out == nullptr || out->error == 0) return false;
  if (!ctxt->reported) {
    ctxt->reported = true;
    report_code(out->error, nullptr);
  }
  return true;
}

}  // namespace qx

extern "C" {

// ---- Contexts ----

QUARNIX_API xmlSaveCtxtPtr xmlSaveToFd(int fd, const char* encoding, int options) {
  if (fd < 0) return nullptr;
  xmlSaveCtxt* ctxt = new_context(encoding, options);
  if (ctxt == nullptr) return nullptr;
  return attach_output(ctxt, xmlOutputBufferCreateFd(fd, ctxt->encoder), XML_ERR_NO_MEMORY);
}

QUARNIX_API xmlSaveCtxtPtr xmlSaveToFilename(const char* filename, const char* encoding,
                                             int options) {
  if (filename == nullptr) return nullptr;
  xmlSaveCtxt* ctxt = new_context(encoding, options);
  if (ctxt == nullptr) return nullptr;
  errno = 0;
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(filename, ctxt->encoder, 0);
  int code = out == nullptr ? open_failure_code(errno) : 0;
  return attach_output(ctxt, out, code);
}

QUARNIX_API xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char* encoding, int options) {
  if (buffer == nullptr) return nullptr;
  xmlSaveCtxt* ctxt = new_context(encoding, options);
  if (ctxt == nullptr) return nullptr;
  return attach_output(ctxt, xmlOutputBufferCreateBuffer(buffer, ctxt->encoder), XML_ERR_NO_MEMORY);
}

QUARNIX_API xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite,
                                       xmlOutputCloseCallback ioclose, void* ioctx,
                                       const char* encoding, int options) {
  if (iowrite == nullptr) return nullptr;
  xmlSaveCtxt* ctxt = new_context(encoding, options);
  if (ctxt == nullptr) return nullptr;
  return attach_output(ctxt, xmlOutputBufferCreateIO(iowrite, ioclose, ioctx, ctxt->encoder),
                       XML_ERR_NO_MEMORY);
}

QUARNIX_API int xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) {
  if (ctxt == nullptr || doc == nullptr || ctxt->output == nullptr) return -1;
  if (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE) return -1;
  ctxt->indentTree = qx::thread_settings().indentTreeOutput != 0;
  int ret = qx::xmlSaveDocInternal(ctxt, doc);
  if (qx::save_check_output(ctxt)) ret = -1;
  return ret;
}

QUARNIX_API int xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node) {
  if (ctxt == nullptr || node == nullptr || ctxt->output == nullptr) return -1;
  ctxt->indentTree = qx::thread_settings().indentTreeOutput != 0;
  qx::save_tree_internal(ctxt, node);
  return qx::save_check_output(ctxt) ? -1 : 0;
}

QUARNIX_API int xmlSaveFlush(xmlSaveCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->output == nullptr) return -1;
  int ret = xmlOutputBufferFlush(ctxt->output);
  if (qx::save_check_output(ctxt)) return -1;
  return ret;
}

QUARNIX_API int xmlSaveClose(xmlSaveCtxtPtr ctxt) {
  if (ctxt == nullptr) return -1;
  int ret = xmlSaveFlush(ctxt);
  if (ctxt->output != nullptr && close_output(ctxt) < 0) ret = -1;
  free_context(ctxt);
  return ret;
}

QUARNIX_API int xmlSaveFinish(xmlSaveCtxtPtr ctxt) {
  if (ctxt == nullptr) return XML_ERR_INTERNAL_ERROR;
  int ret = 0;
  if (ctxt->output != nullptr) {
    qx::save_check_output(ctxt);
    int closed = xmlOutputBufferClose(ctxt->output);
    if (closed < 0) {
      ret = -closed;
      if (!ctxt->reported) report_code(ret, nullptr);
    }
  }
  free_context(ctxt);
  return ret;
}

QUARNIX_API int xmlSaveSetEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc escape) {
  if (ctxt == nullptr) return -1;
  ctxt->escape = escape;
  return 0;
}

QUARNIX_API int xmlSaveSetAttrEscape(xmlSaveCtxtPtr ctxt, xmlCharEncodingOutputFunc) {
  return ctxt == nullptr ? -1 : 0;
}

QUARNIX_API int xmlSaveSetIndentString(xmlSaveCtxtPtr ctxt, const char* indent) {
  if (ctxt == nullptr || indent == nullptr) return -1;
  size_t len = strlen(indent);
  if (len == 0 || len > static_cast<size_t>(kSaveIndentMax)) return -1;
  ctxt->indentSize = static_cast<int>(len);
  ctxt->indentCount = kSaveIndentMax / ctxt->indentSize;
  for (int i = 0; i < ctxt->indentCount; ++i) memcpy(ctxt->indentBuffer + i * len, indent, len);
  return 0;
}

// ---- One-call dumps ----

QUARNIX_API void xmlDocDumpFormatMemoryEnc(xmlDocPtr doc, xmlChar** mem, int* size,
                                           const char* encoding, int format) {
  if (size != nullptr) *size = 0;
  if (mem == nullptr) return;
  *mem = nullptr;
  if (doc == nullptr) return;
  const char* enc = encoding != nullptr ? encoding : reinterpret_cast<const char*>(doc->encoding);
  xmlCharEncodingHandler* handler = nullptr;
  if (open_encoder(enc, &handler) < 0) return;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(handler);
  if (out == nullptr) {
    if (handler != nullptr) xmlCharEncCloseFunc(handler);
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return;
  }
  xmlSaveCtxt ctxt;
  init_stack_context(&ctxt, out, enc, handler,
                     XML_SAVE_AS_XML | (format != 0 ? XML_SAVE_FORMAT : 0));
  int ret = qx::xmlSaveDocInternal(&ctxt, doc);
  xmlOutputBufferFlush(out);
  if (!qx::save_check_output(&ctxt) && ret == 0) {
    // Encoded text waits in the conversion buffer, plain UTF-8 in the main one.
    xmlBuf* content = out->encoder != nullptr ? out->conv : out->buffer;
    size_t len = xmlBufUse(content);
    if (len > static_cast<size_t>(INT_MAX)) {
      qx::xmlSaveErr(out, XML_ERR_RESOURCE_LIMIT, nullptr);
    } else {
      xmlChar* text =
          len == 0 ? xmlStrdup(reinterpret_cast<const xmlChar*>("")) : qx::xmlBufDetach(content);
      if (text == nullptr) {
        qx::xmlSaveErr(out, XML_ERR_NO_MEMORY, nullptr);
      } else {
        *mem = text;
        if (size != nullptr) *size = static_cast<int>(len);
      }
    }
  }
  xmlOutputBufferClose(out);
}

QUARNIX_API void xmlDocDumpMemory(xmlDocPtr doc, xmlChar** mem, int* size) {
  xmlDocDumpFormatMemoryEnc(doc, mem, size, nullptr, 0);
}

QUARNIX_API void xmlDocDumpFormatMemory(xmlDocPtr doc, xmlChar** mem, int* size, int format) {
  xmlDocDumpFormatMemoryEnc(doc, mem, size, nullptr, format);
}

QUARNIX_API void xmlDocDumpMemoryEnc(xmlDocPtr doc, xmlChar** mem, int* size,
                                     const char* encoding) {
  xmlDocDumpFormatMemoryEnc(doc, mem, size, encoding, 0);
}

QUARNIX_API int xmlDocFormatDump(FILE* file, xmlDocPtr doc, int format) {
  if (file == nullptr || doc == nullptr) return -1;
  const char* enc = reinterpret_cast<const char*>(doc->encoding);
  xmlCharEncodingHandler* handler = nullptr;
  if (enc != nullptr && xmlOpenCharEncodingHandler(enc, 1, &handler) != 0) {
    // Written without encoding instead, and the document no longer claims one.
    qx::free_dict_string(doc->dict, doc->encoding);
    doc->encoding = nullptr;
    enc = nullptr;
    handler = nullptr;
  }
  xmlOutputBuffer* out = xmlOutputBufferCreateFile(file, handler);
  if (out == nullptr) {
    if (handler != nullptr) xmlCharEncCloseFunc(handler);
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return -1;
  }
  xmlSaveCtxt ctxt;
  init_stack_context(&ctxt, out, enc, handler,
                     XML_SAVE_AS_XML | (format != 0 ? XML_SAVE_FORMAT : 0));
  qx::xmlSaveDocInternal(&ctxt, doc);
  return close_output(&ctxt);
}

QUARNIX_API int xmlDocDump(FILE* file, xmlDocPtr doc) { return xmlDocFormatDump(file, doc, 0); }

QUARNIX_API int xmlSaveFormatFileTo(xmlOutputBufferPtr output, xmlDocPtr doc, const char* encoding,
                                    int format) {
  if (output == nullptr) return -1;
  if (doc == nullptr || (doc->type != XML_DOCUMENT_NODE && doc->type != XML_HTML_DOCUMENT_NODE)) {
    xmlOutputBufferClose(output);
    return -1;
  }
  xmlSaveCtxt ctxt;
  init_stack_context(&ctxt, output, encoding, nullptr,
                     XML_SAVE_AS_XML | (format != 0 ? XML_SAVE_FORMAT : 0));
  int ret = qx::xmlSaveDocInternal(&ctxt, doc);
  int closed = close_output(&ctxt);
  return ret < 0 ? -1 : closed;
}

QUARNIX_API int xmlSaveFileTo(xmlOutputBufferPtr output, xmlDocPtr doc, const char* encoding) {
  return xmlSaveFormatFileTo(output, doc, encoding, 0);
}

QUARNIX_API int xmlSaveFormatFileEnc(const char* filename, xmlDocPtr doc, const char* encoding,
                                     int format) {
  if (filename == nullptr || doc == nullptr) return -1;
  const char* enc = encoding != nullptr ? encoding : reinterpret_cast<const char*>(doc->encoding);
  xmlCharEncodingHandler* handler = nullptr;
  if (open_encoder(enc, &handler) < 0) return -1;
  errno = 0;
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(filename, handler, doc->compression);
  if (out == nullptr) {
    int code = open_failure_code(errno);
    if (handler != nullptr) xmlCharEncCloseFunc(handler);
    qx::xmlSaveErr(nullptr, code, filename);
    return -1;
  }
  xmlSaveCtxt ctxt;
  init_stack_context(&ctxt, out, enc, handler,
                     XML_SAVE_AS_XML | (format != 0 ? XML_SAVE_FORMAT : 0));
  int ret = qx::xmlSaveDocInternal(&ctxt, doc);
  int closed = close_output(&ctxt);
  return ret < 0 ? -1 : closed;
}

QUARNIX_API int xmlSaveFileEnc(const char* filename, xmlDocPtr doc, const char* encoding) {
  return xmlSaveFormatFileEnc(filename, doc, encoding, 0);
}

QUARNIX_API int xmlSaveFormatFile(const char* filename, xmlDocPtr doc, int format) {
  return xmlSaveFormatFileEnc(filename, doc, nullptr, format);
}

QUARNIX_API int xmlSaveFile(const char* filename, xmlDocPtr doc) {
  return xmlSaveFormatFileEnc(filename, doc, nullptr, 0);
}

// ---- Node dumps ----

QUARNIX_API void xmlNodeDumpOutput(xmlOutputBufferPtr output, xmlDocPtr doc, xmlNodePtr node,
                                   int level, int format, const char* encoding) {
  if (output == nullptr || node == nullptr) return;
  xmlInitParser();
  dump_node(output, doc, node, level, format, encoding);
}

QUARNIX_API size_t xmlBufNodeDump(xmlBufPtr buf, xmlDocPtr doc, xmlNodePtr node, int level,
                                  int format) {
  if (buf == nullptr || node == nullptr) return static_cast<size_t>(-1);
  xmlInitParser();
  size_t before = xmlBufUse(buf);
  xmlOutputBuffer out;
  init_buf_output(&out, buf);
  dump_node(&out, doc, node, level, format, nullptr);
  if (out.error != 0) return static_cast<size_t>(-1);
  return xmlBufUse(buf) - before;
}

QUARNIX_API int xmlNodeDump(xmlBufferPtr buffer, xmlDocPtr doc, xmlNodePtr node, int level,
                            int format) {
  if (buffer == nullptr || node == nullptr) return -1;
  xmlBuf* buf = qx::xmlBufFromBuffer(buffer);
  if (buf == nullptr) {
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return -1;
  }
  size_t added = xmlBufNodeDump(buf, doc, node, level, format);
  if (qx::xmlBufBackToBuffer(buf, buffer) < 0 && added != static_cast<size_t>(-1)) {
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    added = static_cast<size_t>(-1);
  }
  if (added == static_cast<size_t>(-1)) return -1;
  return added > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(added);
}

QUARNIX_API void xmlAttrSerializeTxtContent(xmlBufferPtr buffer, xmlDocPtr doc, xmlAttrPtr,
                                            const xmlChar* string) {
  if (buffer == nullptr || string == nullptr) return;
  xmlBuf* buf = qx::xmlBufFromBuffer(buffer);
  if (buf == nullptr) {
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return;
  }
  xmlOutputBuffer out;
  init_buf_output(&out, buf);
  qx::xmlSerializeAttrText(&out, doc, string);
  bool failed = out.error != 0;
  if (qx::xmlBufBackToBuffer(buf, buffer) < 0) failed = true;
  if (failed) {
    xmlFree(xmlBufferDetach(buffer));
    report_code(out.error != 0 ? out.error : XML_ERR_NO_MEMORY, nullptr);
  }
}

}  // extern "C"
