// Buffer-level conversion: decoding an input buffer's raw bytes (partial
// input, request limits, growth, errors), encoding an output buffer with
// character references for unencodable characters, the xmlBuffer entry
// points, misbehaving converters, and allocation failure in the loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/encoding.h"
#include "quarnix/buffer.h"
#include "quarnix/encoding.h"
#include "quarnix/error.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"
#include "support/fail_alloc.h"
#include "text/buf.h"

namespace {

using namespace std::string_view_literals;

xmlCharEncodingHandler* builtin(xmlCharEncoding enc) { return qx::enc_static_handler(enc); }

std::string content(xmlBuf* buf) {
  const xmlChar* p = xmlBufContent(buf);
  return p == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(p), xmlBufUse(buf));
}

// An output buffer record with its two buffers, as the I/O layer makes it.
struct OutBuf {
  xmlOutputBuffer out{};
  explicit OutBuf(xmlCharEncodingHandler* h, size_t cap = 4000) {
    out.encoder = h;
    out.buffer = qx::xmlBufCreate(cap);
    out.conv = qx::xmlBufCreate(cap);
  }
  ~OutBuf() {
    qx::xmlBufFree(out.buffer);
    qx::xmlBufFree(out.conv);
  }
  bool ok() const { return out.buffer != nullptr && out.conv != nullptr; }
  void put(std::string_view s) {
    ASSERT_EQ(qx::xmlBufAdd(out.buffer, reinterpret_cast<const xmlChar*>(s.data()), s.size()), 0);
  }
};

struct InBuf {
  xmlParserInputBuffer in{};
  explicit InBuf(xmlCharEncodingHandler* h, size_t cap = 6000) {
    in.encoder = h;
    in.buffer = qx::xmlBufCreate(cap);
    in.raw = qx::xmlBufCreate(cap);
  }
  ~InBuf() {
    qx::xmlBufFree(in.buffer);
    qx::xmlBufFree(in.raw);
  }
  bool ok() const { return in.buffer != nullptr && in.raw != nullptr; }
  void put(std::string_view s) {
    ASSERT_EQ(qx::xmlBufAdd(in.raw, reinterpret_cast<const xmlChar*>(s.data()), s.size()), 0);
  }
};

struct RefCase {
  const char* name;
  xmlCharEncoding enc;
  std::string_view utf8;
  std::string_view want;
};

constexpr RefCase kRefCases[] = {
    {"ascii_eacute", XML_CHAR_ENCODING_ASCII, "caf\xC3\xA9!", "caf&#233;!"},
    {"latin1_euro_and_emoji", XML_CHAR_ENCODING_8859_1, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.",
     "\xE9&#8364;&#128512;."},
    {"ascii_max_scalar", XML_CHAR_ENCODING_ASCII, "\xF4\x8F\xBF\xBF", "&#1114111;"},
    {"utf16le_needs_none", XML_CHAR_ENCODING_UTF16LE, "a\xC3\xA9", "a\0\xE9\0"sv},
};

TEST(EncodingOutput, CharacterReferences) {
  for (const RefCase& c : kRefCases) {
    SCOPED_TRACE(c.name);
    OutBuf o(builtin(c.enc));
    o.put(c.utf8);
    EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), static_cast<int>(c.want.size()));
    EXPECT_EQ(content(o.out.conv), std::string(c.want));
    EXPECT_EQ(xmlBufUse(o.out.buffer), 0u);
    EXPECT_EQ(o.out.error, 0);
  }
}

TEST(EncodingOutput, ByteOrderMarkAtInit) {
  OutBuf o(builtin(XML_CHAR_ENCODING_UTF16));
  EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 1), 2);
  o.put("<a/>");
  EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), 8);
  EXPECT_EQ(content(o.out.conv), std::string("\xFF\xFE<\0a\0/\0>\0"sv));

  OutBuf plain(builtin(XML_CHAR_ENCODING_UTF16LE));
  EXPECT_EQ(qx::xmlCharEncOutput(&plain.out, 1), 0);
  EXPECT_EQ(xmlBufUse(plain.out.conv), 0u);
}

TEST(EncodingOutput, MalformedInput) {
  OutBuf o(builtin(XML_CHAR_ENCODING_ASCII));
  o.put("ab\xFF");
  // What precedes the bad byte is written first; the error comes with the
  // call that can write nothing.
  EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), 2);
  EXPECT_EQ(o.out.error, 0);
  EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), XML_ENC_ERR_INPUT);
  EXPECT_EQ(o.out.error, XML_ERR_INVALID_ENCODING);
  EXPECT_EQ(content(o.out.buffer), "\xFF");

  // A sequence cut by the end of the pending text waits for more.
  OutBuf cut(builtin(XML_CHAR_ENCODING_UTF16LE));
  cut.put("a\xE2\x82");
  EXPECT_EQ(qx::xmlCharEncOutput(&cut.out, 0), 2);
  EXPECT_EQ(content(cut.out.buffer), "\xE2\x82");
  EXPECT_EQ(cut.out.error, 0);

  OutBuf none(nullptr);
  EXPECT_EQ(qx::xmlCharEncOutput(&none.out, 0), XML_ENC_ERR_INTERNAL);
  EXPECT_EQ(qx::xmlCharEncOutput(nullptr, 0), XML_ENC_ERR_INTERNAL);
}

// Text long enough for several passes of the output loop, with multi-byte
// characters straddling the pass boundaries.
std::string long_text(size_t bytes) {
  std::string s;
  const char* pieces[] = {"plain ascii text ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (size_t i = 0; s.size() < bytes; ++i) s += pieces[i % 4];
  return s;
}

TEST(EncodingBuffers, LongTextRoundTrip) {
  std::string text = long_text(300 * 1024);
  OutBuf o(builtin(XML_CHAR_ENCODING_UTF16BE));
  o.put(text);
  int written = 0;
  for (int r; (r = qx::xmlCharEncOutput(&o.out, 0)) > 0;) written += r;
  EXPECT_EQ(xmlBufUse(o.out.buffer), 0u);
  EXPECT_EQ(static_cast<size_t>(written), xmlBufUse(o.out.conv));

  InBuf i(builtin(XML_CHAR_ENCODING_UTF16BE), 50);
  i.put(content(o.out.conv));
  size_t len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, true), 0);
  EXPECT_EQ(len, text.size());
  EXPECT_EQ(content(i.in.buffer), text);
  EXPECT_EQ(i.in.rawConsumed, static_cast<unsigned long>(written));
  EXPECT_EQ(xmlBufUse(i.in.raw), 0u);
}

// An output buffer is encoded 64 KiB per call, so that the writer can pass
// the bytes on in between; an xmlBuffer pair is encoded whole.
TEST(EncodingBuffers, OutputPassSize) {
  const std::string text(200000, 'x');
  OutBuf o(builtin(XML_CHAR_ENCODING_ASCII));
  o.put(text);
  EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), 65536);
  EXPECT_EQ(xmlBufUse(o.out.buffer), text.size() - 65536);

  xmlBufferPtr in = xmlBufferCreate();
  xmlBufferPtr out = xmlBufferCreate();
  ASSERT_EQ(xmlBufferCCat(in, text.c_str()), 0);
  EXPECT_EQ(xmlCharEncOutFunc(builtin(XML_CHAR_ENCODING_ASCII), out, in), 200000);
  EXPECT_EQ(xmlBufferLength(in), 0);
  xmlBufferFree(in);
  xmlBufferFree(out);
}

TEST(EncodingInput, PartialInputAndFlush) {
  InBuf i(builtin(XML_CHAR_ENCODING_UTF16LE));
  i.put("a\0b\0c"sv);
  size_t len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, false), 0);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(content(i.in.buffer), "ab");
  EXPECT_EQ(content(i.in.raw), "c");
  EXPECT_EQ(i.in.rawConsumed, 4u);

  // The rest arrives.
  i.put("\0"sv);
  len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, false), 0);
  EXPECT_EQ(content(i.in.buffer), "abc");

  // Nothing raw: nothing to do, flush or not.
  len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, true), 0);
  EXPECT_EQ(len, 0u);

  // A byte left over at the very end is an error once flushed.
  i.put("d"sv);
  len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, true), XML_ENC_ERR_INPUT);
  EXPECT_EQ(i.in.error, XML_ERR_INVALID_ENCODING);
}

TEST(EncodingInput, Errors) {
  InBuf i(builtin(XML_CHAR_ENCODING_UTF16LE));
  i.put("a\0\x00\xDC"sv);  // lone low surrogate
  size_t len = SIZE_MAX;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, false), XML_ENC_ERR_INPUT);
  EXPECT_EQ(i.in.error, XML_ERR_INVALID_ENCODING);
  EXPECT_EQ(content(i.in.buffer), "a");

  InBuf none(nullptr);
  EXPECT_EQ(qx::xmlCharEncInput(&none.in, &len, false), XML_ENC_ERR_INTERNAL);
}

TEST(EncodingInput, RequestLimitsOutput) {
  InBuf i(builtin(XML_CHAR_ENCODING_8859_1));
  std::string raw(100, 'x');
  raw[5] = '\xE9';
  i.put(raw);
  size_t len = 10;
  EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, false), 0);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(content(i.in.buffer), "xxxxx\xC3\xA9xxx");
  EXPECT_EQ(xmlBufUse(i.in.raw), 91u);
  EXPECT_EQ(i.in.rawConsumed, 9u);

  // A request smaller than the room grows nothing and still delivers.
  InBuf small(builtin(XML_CHAR_ENCODING_8859_1), 4);
  small.put(raw);
  len = 50;
  EXPECT_EQ(qx::xmlCharEncInput(&small.in, &len, false), 0);
  EXPECT_EQ(len, 50u);
}

// Converters that break the protocol must not make the loops overrun,
// spin or report success.
int claims_too_much(void*, unsigned char*, int* outlen, const unsigned char*, int* inlen, int) {
  *outlen += 10;
  *inlen += 10;
  return 0;
}
int never_moves(void*, unsigned char*, int* outlen, const unsigned char*, int* inlen, int) {
  *outlen = *inlen = 0;
  return XML_ENC_ERR_SPACE;
}
int refuses_all(void*, unsigned char*, int* outlen, const unsigned char*, int* inlen, int) {
  *outlen = *inlen = 0;
  return XML_ENC_ERR_INPUT;
}

TEST(EncodingBuffers, MisbehavingConverters) {
  struct {
    const char* name;
    xmlCharEncConvFunc func;
    int in_status, in_error, out_status, out_error;
  } cases[] = {
      {"claims_too_much", claims_too_much, -1, XML_ERR_INTERNAL_ERROR, -1, XML_ERR_INTERNAL_ERROR},
      {"never_moves", never_moves, -1, XML_ERR_INTERNAL_ERROR, -1, XML_ERR_INTERNAL_ERROR},
      {"refuses_all", refuses_all, -2, XML_ERR_INVALID_ENCODING, -1, XML_ERR_INTERNAL_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmlCharEncodingHandler* h = nullptr;
    ASSERT_EQ(xmlCharEncNewCustomHandler("bad", c.func, c.func, nullptr, nullptr, nullptr, &h), 0);
    InBuf i(h);
    i.put("some input");
    size_t len = SIZE_MAX;
    EXPECT_EQ(qx::xmlCharEncInput(&i.in, &len, false), c.in_status);
    EXPECT_EQ(i.in.error, c.in_error);
    OutBuf o(h);
    o.put("some output");
    EXPECT_EQ(qx::xmlCharEncOutput(&o.out, 0), c.out_status);
    EXPECT_EQ(o.out.error, c.out_error);
    xmlCharEncCloseFunc(h);
  }
}

// Runs xmlCharEncOutput until it writes nothing more; the results of the
// calls, the encoded bytes, what stays pending and the error.
std::string drain(xmlCharEncodingHandler* h, std::string_view utf8) {
  OutBuf o(h);
  o.put(utf8);
  std::string calls;
  for (int guard = 0; guard < 1000; ++guard) {
    int r = qx::xmlCharEncOutput(&o.out, 0);
    calls += std::to_string(r) + ",";
    if (r <= 0) break;
  }
  return calls + "|" + content(o.out.conv) + "|" + content(o.out.buffer) + "|" +
         std::to_string(o.out.error);
}

// The built-in ISO-8859-1 encoder takes a fast path of its own (sixteen
// ASCII bytes per step, pairs folded inline, references written directly);
// a handler around the same converter through the legacy interface takes
// the general one. Both must agree wherever a sequence falls: at each
// place in a sixteen-byte block, and at the end of the text. (The fast
// path takes a pass only when it has four bytes of room per input byte,
// so it sees no pass boundary inside the pending text below 256 MiB.)
// US-ASCII through the legacy interface: ASCII copied, stopping at any
// other byte.
int ascii_legacy(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  int n = std::min(*outlen, *inlen);
  int i = 0;
  for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
  int status = i < n ? XML_ENC_ERR_INPUT : *outlen < *inlen ? XML_ENC_ERR_SPACE : i;
  *outlen = *inlen = i;
  return status;
}

TEST(EncodingOutput, Latin1FastPathMatchesConverter) {
  xmlCharEncodingHandler general{};
  general.name = const_cast<char*>("latin1-general");
  general.input.legacyFunc = xmlIsolat1ToUTF8;
  general.output.legacyFunc = xmlUTF8ToIsolat1;
  general.flags = XML_HANDLER_STATIC | XML_HANDLER_LEGACY;
  xmlCharEncodingHandler general_ascii = general;
  general_ascii.output.legacyFunc = ascii_legacy;
  const struct {
    xmlCharEncodingHandler* fast;
    xmlCharEncodingHandler* ref;
  } pairs[] = {{builtin(XML_CHAR_ENCODING_8859_1), &general},
               {builtin(XML_CHAR_ENCODING_ASCII), &general_ascii}};
  const std::string_view seqs[] = {
      "\xC3\xA9",          // in ISO-8859-1
      "\xC2\xA0",          // the same, from the other lead byte
      "\xCE\xBB",          // two bytes outside it
      "\xE2\x82\xAC",      // three bytes
      "\xF0\x9F\x98\x80",  // four bytes
      "\xFF",              // never UTF-8
      "\x80",              // a continuation byte alone
      "\xC3\x41",          // a lead without its continuation
      "\xE2\x82",          // cut (at the end, or followed by ASCII)
      "\xED\xA0\x80",      // a surrogate
      "\xDF\xBF",          // the last two-byte form
      "\xE0\xA0\x80",      // the first three-byte form
      "\xE0\x9F\xBF",      // overlong
      "\xEF\xBF\xBF",      // U+FFFF
      "\xE1\x80",          // cut, with a lead the fast path decodes
      "\xF4\x90\x80\x80",  // above U+10FFFF
  };
  const std::string block = "0123456789abcdef0123456789abcdef";
  for (const auto& [fast, ref] : pairs) {
    for (std::string_view seq : seqs) {
      for (size_t at = 0; at <= 17; ++at) {
        SCOPED_TRACE(testing::Message()
                     << "seq " << testing::PrintToString(std::string(seq)) << " at " << at);
        std::string s = block.substr(0, at) + std::string(seq) + block.substr(at);
        EXPECT_EQ(drain(fast, s), drain(ref, s));
        std::string end = block.substr(0, at) + std::string(seq);
        EXPECT_EQ(drain(fast, end), drain(ref, end));
        // Many in a row, between runs of different lengths.
        std::string many;
        for (size_t i = 0; i < 40; ++i) many += block.substr(0, (at + i) % 19) + std::string(seq);
        EXPECT_EQ(drain(fast, many), drain(ref, many));
      }
    }
  }
}

// One input byte can make three bytes of UTF-8 (a half-width katakana in
// Shift_JIS): every byte must convert, whatever room the output has left.
TEST(EncodingBuffers, InFuncGrowsForWideOutput) {
  xmlCharEncodingHandler* h = nullptr;
  if (xmlCreateCharEncodingHandler("SHIFT_JIS", XML_ENC_INPUT, nullptr, nullptr, &h) != 0)
    GTEST_SKIP() << "no Shift_JIS converter";
  for (int n = 1; n <= 300; ++n) {
    xmlBufferPtr in = xmlBufferCreate();
    xmlBufferPtr out = xmlBufferCreateSize(0);
    std::string katakana(static_cast<size_t>(n), '\xDB');
    ASSERT_EQ(xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(katakana.data()), n), 0);
    for (int round = 0; round < 16 && xmlBufferLength(in) > 0; ++round)
      if (xmlCharEncInFunc(h, out, in) <= 0) break;
    EXPECT_EQ(xmlBufferLength(in), 0) << n;
    EXPECT_EQ(xmlBufferLength(out), 3 * n) << n;
    xmlBufferFree(in);
    xmlBufferFree(out);
  }
  xmlCharEncCloseFunc(h);
}

TEST(EncodingBuffers, PublicBufferEntryPoints) {
  xmlBufferPtr in = xmlBufferCreate();
  xmlBufferPtr out = xmlBufferCreateSize(0);
  ASSERT_EQ(xmlBufferCCat(in, "d\xE9j\xE0"), 0);
  EXPECT_EQ(xmlCharEncInFunc(builtin(XML_CHAR_ENCODING_8859_1), out, in), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufferContent(out))),
            "d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(xmlBufferLength(in), 0);
  EXPECT_EQ(xmlCharEncFirstLine(builtin(XML_CHAR_ENCODING_8859_1), out, in), 0);

  // Back out as US-ASCII, with references; the UTF-8 moves from out to in.
  xmlBufferEmpty(in);
  EXPECT_EQ(xmlCharEncOutFunc(builtin(XML_CHAR_ENCODING_ASCII), in, out), 14);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufferContent(in))), "d&#233;j&#224;");
  EXPECT_EQ(xmlBufferLength(out), 0);

  // Initialisation call.
  xmlBufferEmpty(out);
  EXPECT_EQ(xmlCharEncOutFunc(builtin(XML_CHAR_ENCODING_UTF16), out, nullptr), 2);
  EXPECT_EQ(xmlBufferLength(out), 2);

  // Malformed UTF-8 with nothing before it.
  xmlBufferEmpty(in);
  ASSERT_EQ(xmlBufferCCat(in, "\x80"), 0);
  EXPECT_EQ(xmlCharEncOutFunc(builtin(XML_CHAR_ENCODING_ASCII), out, in), XML_ENC_ERR_INPUT);

  EXPECT_EQ(xmlCharEncInFunc(nullptr, out, in), -1);
  EXPECT_EQ(xmlCharEncInFunc(builtin(XML_CHAR_ENCODING_8859_1), nullptr, in), -1);
  EXPECT_EQ(xmlCharEncOutFunc(builtin(XML_CHAR_ENCODING_ASCII), nullptr, in), -1);
  // A handler without the direction asked for.
  xmlCharEncodingHandler* html = builtin(XML_CHAR_ENCODING_HTML);
  EXPECT_EQ(xmlCharEncInFunc(html, out, in), -1);
  xmlBufferFree(in);
  xmlBufferFree(out);
}

TEST(EncodingBuffers, RawLength) {
  const std::string text = "a\xC3\xA9";
  auto* p = reinterpret_cast<const xmlChar*>(text.data());
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_UTF16LE), p, p + text.size()), 4);
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_8859_1), p, p + text.size()), 2);
  const std::string euro = "\xE2\x82\xAC";
  auto* e = reinterpret_cast<const xmlChar*>(euro.data());
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_8859_1), e, e + 3), -1);
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_8859_1), e, e + 2), -1);
  std::string big(20000, 'x');
  auto* b = reinterpret_cast<const xmlChar*>(big.data());
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_8859_1), b, b + big.size()), 20000);
  EXPECT_EQ(qx::enc_raw_length(builtin(XML_CHAR_ENCODING_UTF16LE), b, b + big.size()), -1);
  EXPECT_EQ(qx::enc_raw_length(nullptr, b, b + 1), -1);
}

TEST(EncodingBuffers, ByteConsumed) {
  EXPECT_EQ(xmlByteConsumed(nullptr), -1);
  xmlParserCtxt ctxt{};
  EXPECT_EQ(xmlByteConsumed(&ctxt), -1);

  // Without a decoder: the position in the text plus what was discarded.
  const xmlChar text[] = "hello";
  xmlParserInput input{};
  input.base = text;
  input.cur = text + 3;
  input.end = text + 5;
  input.consumed = 100;
  ctxt.input = &input;
  EXPECT_EQ(xmlByteConsumed(&ctxt), 103);

  // With a decoder: raw bytes consumed minus the raw size of the unread text.
  InBuf i(builtin(XML_CHAR_ENCODING_UTF16LE));
  i.put("a\0\xE9\0c\0"sv);
  size_t len = SIZE_MAX;
  ASSERT_EQ(qx::xmlCharEncInput(&i.in, &len, false), 0);
  input.inputBuffer = &i.in;
  input.base = xmlBufContent(i.in.buffer);
  input.end = input.base + xmlBufUse(i.in.buffer);
  input.cur = input.base + 1;  // before U+00E9
  EXPECT_EQ(xmlByteConsumed(&ctxt), 2);
  input.cur = input.end;
  EXPECT_EQ(xmlByteConsumed(&ctxt), 6);

  // Unread text the encoder cannot write back.
  i.in.encoder = builtin(XML_CHAR_ENCODING_ASCII);
  input.cur = input.base + 1;
  EXPECT_EQ(xmlByteConsumed(&ctxt), -1);
}

// Growth of the target buffers may fail at any step: the loops then report
// out of memory through the buffer's error, never success.
TEST(EncodingBuffers, OutOfMemory) {
  const std::string text = long_text(20000);
  OutBuf ref(builtin(XML_CHAR_ENCODING_UTF16LE));
  ref.put(text);
  const int want = qx::xmlCharEncOutput(&ref.out, 0);
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    OutBuf o(builtin(XML_CHAR_ENCODING_UTF16LE), 100);
    if (!o.ok()) return;
    if (qx::xmlBufAdd(o.out.buffer, reinterpret_cast<const xmlChar*>(text.data()), text.size()) !=
        0) {
      return;
    }
    int r = qx::xmlCharEncOutput(&o.out, 0);
    if (fail.triggered()) {
      EXPECT_EQ(r, XML_ENC_ERR_MEMORY);
      EXPECT_EQ(o.out.error, XML_ERR_NO_MEMORY);
    } else {
      EXPECT_EQ(r, want);
    }
  });
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    InBuf i(builtin(XML_CHAR_ENCODING_8859_1), 100);
    if (!i.ok()) return;
    if (qx::xmlBufAdd(i.in.raw, reinterpret_cast<const xmlChar*>(text.data()), text.size()) != 0) {
      return;
    }
    size_t len = SIZE_MAX;
    int r = qx::xmlCharEncInput(&i.in, &len, true);
    if (fail.triggered()) {
      EXPECT_EQ(r, XML_ENC_ERR_MEMORY);
      EXPECT_EQ(i.in.error, XML_ERR_NO_MEMORY);
    } else {
      EXPECT_EQ(r, 0);
    }
  });
}

}  // namespace
