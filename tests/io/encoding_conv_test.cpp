// Built-in converters: results, statuses and counts on good, truncated and
// malformed input, run on exact-size heap buffers so that any read or write
// past the given lengths trips the address sanitizer; round trips across
// the eight-byte fast paths; arbitrary bytes through every converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "io/encoding.h"
#include "quarnix/encoding.h"

namespace {

using Bytes = std::string;

// Holds what one converter call reported: status is its return value, consumed is the input count
// it wrote back through inlen, and out holds exactly the outlen bytes it reported writing.
struct ConvResult {
  int status;
  int consumed;
  Bytes out;
};

// Converts in with exactly in.size() readable and room writable bytes.
ConvResult convert(xmlCharEncodingHandler* h, bool output, std::string_view in, int room,
                   bool flush = false) {
  // The input is copied into a heap block of exactly in.size() bytes, so a converter that reads
  // even one byte past the end reads outside the allocation rather than into neighbouring string
  // storage.
  auto in_buf = std::make_unique<unsigned char[]>(in.size());
  std::memcpy(in_buf.get(), in.data(), in.size());
  // Output is also allocated at exactly room bytes; room may be zero, which the random test uses
  // since it draws rooms from 0 to 47.
  auto out_buf = std::make_unique<unsigned char[]>(static_cast<size_t>(room));
  // inlen and outlen go in as the available sizes and the converter overwrites them with the
  // counts it used, which is why both are read back after the call.
  int inlen = static_cast<int>(in.size());
  int outlen = room;
  // Only the input side takes a flush flag, so flush has no effect on an output case.
  int status = output
                   ? qx::enc_convert_output(h, out_buf.get(), &outlen, in_buf.get(), &inlen)
                   : qx::enc_convert_input(h, out_buf.get(), &outlen, in_buf.get(), &inlen, flush);
  // out is built from the reported outlen, not from room, so the comparisons see exactly what the
  // converter claims to have written.
  return {status, inlen,
          Bytes(reinterpret_cast<char*>(out_buf.get()), static_cast<size_t>(outlen))};
}

// No test closes a handler from here, and the loops over numbers 1 to 30 dereference the result
// without a null check, so each number in that range must yield a handler.
xmlCharEncodingHandler* builtin(xmlCharEncoding enc) { return qx::enc_static_handler(enc); }

// One table row: enc and output pick the converter, which gets exactly in and room and must return
// status, consume consumed bytes and write out.
struct ConvCase {
  const char* name;
  xmlCharEncoding enc;
  bool output;  // UTF-8 -> enc
  std::string_view in;
  // Exact size of the output buffer, passed as outlen.
  int room;
  // Passed only when output is false.
  bool flush;
  // As the rows use it: 0 for success, -2 where the input is malformed or unrepresentable, -3
  // where the room ran out first.
  int status;
  int consumed;
  std::string_view out;
};

using namespace std::string_view_literals;

// Rows with status -3 still expect the prefix that fitted, and rows that end in a truncated but
// valid start expect status 0 with that tail unconsumed, so a caller can retry once more input
// arrives; for example utf16le_short_room converts "a" into one byte, then stops because the euro
// sign needs three more and only two remain.
constexpr ConvCase kCases[] = {
    // UTF-8: a copy bounded by the room.
    {"utf8_copy", XML_CHAR_ENCODING_UTF8, false, "abc", 8, false, 0, 3, "abc"},
    {"utf8_short_room", XML_CHAR_ENCODING_UTF8, true, "abcdef", 4, false, -3, 4, "abcd"},
    // US-ASCII, both directions.
    {"ascii_in", XML_CHAR_ENCODING_ASCII, false, "hello", 5, false, 0, 5, "hello"},
    {"ascii_high_byte", XML_CHAR_ENCODING_ASCII, false, "abcdefghij\x80k", 20, false, -2, 10,
     "abcdefghij"},
    {"ascii_out_nonascii", XML_CHAR_ENCODING_ASCII, true, "ab\xC3\xA9", 8, false, -2, 2, "ab"},
    {"ascii_short_room", XML_CHAR_ENCODING_ASCII, true, "abcdef", 3, false, -3, 3, "abc"},
    // ISO-8859-1 to UTF-8.
    {"latin1_in", XML_CHAR_ENCODING_8859_1, false, "a\xE9\x80\xFF", 16, false, 0, 4,
     "a\xC3\xA9\xC2\x80\xC3\xBF"},
    {"latin1_in_room_splits_char", XML_CHAR_ENCODING_8859_1, false, "a\xE9", 2, false, -3, 1, "a"},
    // UTF-8 to ISO-8859-1.
    {"latin1_out", XML_CHAR_ENCODING_8859_1, true, "a\xC3\xA9\xC2\x80", 8, false, 0, 5,
     "a\xE9\x80"},
    {"latin1_out_euro", XML_CHAR_ENCODING_8859_1, true, "x\xE2\x82\xAC", 8, false, -2, 1, "x"},
    {"latin1_out_cut", XML_CHAR_ENCODING_8859_1, true, "x\xC3", 8, false, 0, 1, "x"},
    {"latin1_out_bad_continuation", XML_CHAR_ENCODING_8859_1, true, "\xC3\x41", 8, false, -2, 0,
     ""},
    {"latin1_out_stray_continuation", XML_CHAR_ENCODING_8859_1, true, "\xA9", 8, false, -2, 0, ""},
    {"latin1_out_short_room", XML_CHAR_ENCODING_8859_1, true, "ab\xC3\xA9", 2, false, -3, 2, "ab"},
    // UTF-16LE to UTF-8.
    {"utf16le_in", XML_CHAR_ENCODING_UTF16LE, false, "a\0\xE9\0\xAC\x20"sv, 16, false, 0, 6,
     "a\xC3\xA9\xE2\x82\xAC"},
    {"utf16le_odd_byte", XML_CHAR_ENCODING_UTF16LE, false, "a\0b"sv, 16, false, 0, 2, "a"},
    {"utf16le_odd_byte_flush", XML_CHAR_ENCODING_UTF16LE, false, "a\0b"sv, 16, true, -2, 2, "a"},
    {"utf16le_pair", XML_CHAR_ENCODING_UTF16LE, false, "\x3D\xD8\x00\xDE"sv, 16, false, 0, 4,
     "\xF0\x9F\x98\x80"},
    {"utf16le_high_at_end", XML_CHAR_ENCODING_UTF16LE, false, "a\0\x3D\xD8"sv, 16, false, 0, 2,
     "a"},
    {"utf16le_high_then_odd", XML_CHAR_ENCODING_UTF16LE, false, "\x3D\xD8\x00"sv, 16, false, 0, 0,
     ""},
    {"utf16le_lone_low", XML_CHAR_ENCODING_UTF16LE, false, "a\0\x00\xDC"sv, 16, false, -2, 2, "a"},
    {"utf16le_high_then_bmp", XML_CHAR_ENCODING_UTF16LE, false, "\x3D\xD8\x41\x00"sv, 16, false, -2,
     0, ""},
    {"utf16le_short_room", XML_CHAR_ENCODING_UTF16LE, false, "a\0\xAC\x20"sv, 3, false, -3, 2, "a"},
    // UTF-16BE to UTF-8.
    {"utf16be_in", XML_CHAR_ENCODING_UTF16BE, false, "\0a\0\xE9\xD8\x3D\xDE\x00"sv, 16, false, 0, 8,
     "a\xC3\xA9\xF0\x9F\x98\x80"},
    {"utf16be_lone_low", XML_CHAR_ENCODING_UTF16BE, false, "\xDC\x00"sv, 16, false, -2, 0, ""},
    // UTF-8 to UTF-16.
    {"utf16le_out", XML_CHAR_ENCODING_UTF16LE, true, "a\xE2\x82\xAC\xF0\x9F\x98\x80", 16, false, 0,
     8, "a\0\xAC\x20\x3D\xD8\x00\xDE"sv},
    {"utf16be_out", XML_CHAR_ENCODING_UTF16BE, true, "a\xC3\xA9", 16, false, 0, 3, "\0a\0\xE9"sv},
    {"utf16_out_overlong", XML_CHAR_ENCODING_UTF16LE, true, "a\xC0\x80", 16, false, -2, 1, "a\0"sv},
    {"utf16_out_overlong3", XML_CHAR_ENCODING_UTF16LE, true, "\xE0\x80\x80", 16, false, -2, 0, ""},
    {"utf16_out_surrogate", XML_CHAR_ENCODING_UTF16LE, true, "\xED\xA0\x80", 16, false, -2, 0, ""},
    {"utf16_out_above_max", XML_CHAR_ENCODING_UTF16LE, true, "\xF4\x90\x80\x80", 16, false, -2, 0,
     ""},
    {"utf16_out_lead_f5", XML_CHAR_ENCODING_UTF16LE, true, "\xF5\x80\x80\x80", 16, false, -2, 0,
     ""},
    {"utf16_out_stray_continuation", XML_CHAR_ENCODING_UTF16LE, true, "\x80", 16, false, -2, 0, ""},
    {"utf16_out_bad_continuation", XML_CHAR_ENCODING_UTF16LE, true, "\xE2\x28\xAC", 16, false, -2,
     0, ""},
    {"utf16_out_cut", XML_CHAR_ENCODING_UTF16LE, true, "a\xE2\x82", 16, false, 0, 1, "a\0"sv},
    {"utf16_out_cut_invalid", XML_CHAR_ENCODING_UTF16LE, true, "a\xE0\x80", 16, false, -2, 1,
     "a\0"sv},
    {"utf16_out_room_for_unit_only", XML_CHAR_ENCODING_UTF16LE, true, "a\xF0\x9F\x98\x80", 5, false,
     -3, 1, "a\0"sv},
    {"utf16_out_odd_room", XML_CHAR_ENCODING_UTF16LE, true, "ab", 3, false, -3, 1, "a\0"sv},
    // UTF-16 (with byte-order mark) decodes as little-endian.
    {"utf16_in", XML_CHAR_ENCODING_UTF16, false, "a\0"sv, 4, false, 0, 2, "a"},
};

// Each row runs on fresh exact-size buffers; SCOPED_TRACE adds the row name to any failure, since
// the loop itself reports only one line.
TEST(EncodingConverters, Table) {
  for (const ConvCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The handler is not null-checked, so every enc in the table must have a built-in handler.
    ConvResult r = convert(builtin(c.enc), c.output, c.in, c.room, c.flush);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.out, Bytes(c.out));
  }
}

// A call with null input and inlen 0 asks a handler for what it writes before any text: the UTF-16
// output writes the two bytes FF FE and returns 2, the byte count, not 0.
TEST(EncodingConverters, InitialisationCall) {
  unsigned char out[4];
  int outlen = 4, inlen = 0;
  xmlCharEncodingHandler* utf16 = builtin(XML_CHAR_ENCODING_UTF16);
  EXPECT_EQ(utf16->output.func(nullptr, out, &outlen, nullptr, &inlen, 0), 2);
  ASSERT_EQ(outlen, 2);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFE);

  // With one byte of room the mark does not fit, so the call reports the space status and writes
  // nothing at all instead of half a mark.
  outlen = 1;
  EXPECT_EQ(utf16->output.func(nullptr, out, &outlen, nullptr, &inlen, 0), XML_ENC_ERR_SPACE);
  EXPECT_EQ(outlen, 0);

  // Other built-ins write no prefix.
  outlen = 4;
  // UTF-16LE returns 0 and writes nothing for the same call.
  xmlCharEncodingHandler* le = builtin(XML_CHAR_ENCODING_UTF16LE);
  EXPECT_EQ(le->output.func(nullptr, out, &outlen, nullptr, &inlen, 0), 0);
  EXPECT_EQ(outlen, 0);
}

// Each built-in decoder must refuse a null outlen, a null output buffer or a negative inlen with
// the internal-error status, and set to zero the counts it was given.
TEST(EncodingConverters, BadArguments) {
  unsigned char out[4];
  const unsigned char in[] = "ab";
  // Numbers whose handler has no input function are skipped.
  for (int enc = 1; enc <= 30; ++enc) {
    xmlCharEncodingHandler* h = builtin(static_cast<xmlCharEncoding>(enc));
    if (h->input.func == nullptr) continue;
    SCOPED_TRACE(h->name);
    int outlen = 4, inlen = 2;
    // With outlen null, inlen is the only count left to reset, and it must come back as 0.
    EXPECT_EQ(h->input.func(nullptr, out, nullptr, in, &inlen, 0), XML_ENC_ERR_INTERNAL);
    EXPECT_EQ(inlen, 0);
    outlen = 4;
    // inlen is still 0 from the previous call, so this checks that a null output buffer is refused
    // even when nothing would be converted.
    EXPECT_EQ(h->input.func(nullptr, nullptr, &outlen, in, &inlen, 0), XML_ENC_ERR_INTERNAL);
    // A negative inlen must be refused, and outlen must come back as 0.
    outlen = 4, inlen = -1;
    EXPECT_EQ(h->input.func(nullptr, out, &outlen, in, &inlen, 0), XML_ENC_ERR_INTERNAL);
    EXPECT_EQ(outlen, 0);
  }
}

// These older Latin-1 functions return the number of bytes written on success, not 0: the three
// input bytes hold two at or above 0x80, which become two UTF-8 bytes each, so 2 + 1 + 2 = 5.
TEST(EncodingConverters, Latin1LegacyEntryPoints) {
  unsigned char out[8];
  const unsigned char in[] = "\xE9t\xE9";
  int outlen = 8, inlen = 3;
  EXPECT_EQ(xmlIsolat1ToUTF8(out, &outlen, in, &inlen), 5);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(out), 5), "\xC3\xA9t\xC3\xA9");
  unsigned char back[8];
  int backlen = 8;
  // outlen is 5 after the first call and serves as the input length of the reverse conversion,
  // which returns 3.
  EXPECT_EQ(xmlUTF8ToIsolat1(back, &backlen, out, &outlen), 3);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(back), 3), "\xE9t\xE9");

  outlen = 8;
  // A null input, null output or null outlen gives -1 rather than one of the negative status
  // values.
  EXPECT_EQ(xmlIsolat1ToUTF8(out, &outlen, nullptr, &inlen), -1);
  EXPECT_EQ(xmlUTF8ToIsolat1(nullptr, &outlen, in, &inlen), -1);
  EXPECT_EQ(xmlUTF8ToIsolat1(out, nullptr, in, &inlen), -1);

  // A character above 0xFF has no Latin-1 byte; as it is the first character, the call fails with
  // the input status and consumes nothing.
  const unsigned char euro[] = "\xE2\x82\xAC";
  outlen = 8, inlen = 3;
  EXPECT_EQ(xmlUTF8ToIsolat1(out, &outlen, euro, &inlen), XML_ENC_ERR_INPUT);
  EXPECT_EQ(inlen, 0);
}

// Text mixing ASCII runs of every length with multi-byte characters, so the
// eight-byte fast paths stop and restart at every alignment.
std::string mixed_text(std::mt19937& rng, size_t chars, bool bmp_only, bool latin1_only) {
  // The first three pieces are two-byte UTF-8 sequences, the next two three-byte and the last two
  // four-byte, so drawing from the first 3, 5 or 7 keeps the text within Latin-1, within the Basic
  // Multilingual Plane, or allows all of them.
  static const char* const kPieces[] = {"\xC3\xA9",        "\xC2\x80",     "\xC3\xBF",
                                        "\xE2\x82\xAC",    "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                                        "\xF4\x8F\xBF\xBF"};
  std::string s;
  for (size_t i = 0; i < chars; ++i) {
    // About 11 positions in 16 get one printable ASCII byte from 0x20 to 0x7E, so ASCII runs of
    // varying length separate the multi-byte pieces; chars counts characters, not bytes.
    unsigned r = rng() % 16;
    if (r < 11) {
      s += static_cast<char>(0x20 + rng() % 0x5F);
      continue;
    }
    // latin1_only takes precedence over bmp_only.
    size_t n = latin1_only ? 3 : bmp_only ? 5 : 7;
    s += kPieces[rng() % n];
  }
  return s;
}

// Converts in one call with flush set, so no tail is held back, and room of four bytes per input
// byte plus four; the call must succeed and consume all input.
Bytes run_all(xmlCharEncodingHandler* h, bool output, const Bytes& in) {
  ConvResult r = convert(h, output, in, static_cast<int>(in.size() * 4 + 4), true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.consumed, static_cast<int>(in.size()));
  return r.out;
}

// The fixed seed makes every round repeatable; each round sends random text to UTF-16LE and
// UTF-16BE and back, then Latin-1-only text to ISO-8859-1 and back.
TEST(EncodingConverters, RoundTripsAcrossFastPaths) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // rng() % 80 gives 0 to 79 characters, so empty text is among the rounds.
    std::string text = mixed_text(rng, rng() % 80, false, false);
    for (xmlCharEncoding enc : {XML_CHAR_ENCODING_UTF16LE, XML_CHAR_ENCODING_UTF16BE}) {
      Bytes encoded = run_all(builtin(enc), true, text);
      EXPECT_EQ(run_all(builtin(enc), false, encoded), text);
    }
    std::string latin = mixed_text(rng, rng() % 80, true, true);
    Bytes encoded = run_all(builtin(XML_CHAR_ENCODING_8859_1), true, latin);
    EXPECT_EQ(run_all(builtin(XML_CHAR_ENCODING_8859_1), false, encoded), latin);
  }
}

// Each of the 256 byte values decodes: the 128 below 0x80 stay one byte and the 128 above become
// two, giving 384 bytes of valid UTF-8, and encoding them again must give back the original 256.
TEST(EncodingConverters, Latin1AllBytes) {
  Bytes all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  xmlCharEncodingHandler* h = builtin(XML_CHAR_ENCODING_8859_1);
  Bytes utf8 = run_all(h, false, all);
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
  EXPECT_EQ(qx::utf8_valid_prefix(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()),
            utf8.size());
  EXPECT_EQ(run_all(h, true, utf8), all);
}

// Every converter on random bytes with random room: counts stay within the
// buffers (exact-size heap allocations), decoders produce valid UTF-8, and
// statuses are among the defined ones.
TEST(EncodingConverters, ArbitraryBytes) {
  // Every built-in, plus a few iconv handlers (single-byte, multi-byte and
  // stateful) to check the counts the iconv wrapper reports.
  std::vector<xmlCharEncodingHandler*> handlers;
  // The built-ins are never closed; only the handlers collected in opened are closed at the end.
  for (int enc = 1; enc <= 30; ++enc)
    handlers.push_back(builtin(static_cast<xmlCharEncoding>(enc)));
  std::vector<xmlCharEncodingHandler*> opened;
  // Each name must be found, or the test stops, since the loops below dereference every handler.
  for (const char* name : {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "KOI8-R", "UTF-32LE"}) {
    xmlCharEncodingHandler* h = xmlFindCharEncodingHandler(name);
    ASSERT_NE(h, nullptr) << name;
    handlers.push_back(h);
    opened.push_back(h);
  }
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    // A quarter of the bytes are ASCII, a quarter are continuation bytes 0x80 to 0xBF, and half
    // may be any byte, lead bytes included.
    size_t n = rng() % 40;
    std::string in;
    for (size_t i = 0; i < n; ++i) {
      // Bias towards bytes that form (or almost form) sequences.
      unsigned r = rng() % 4;
      in += static_cast<char>(r == 0 ? rng() % 0x80 : r == 1 ? 0x80 + rng() % 0x40 : rng());
    }
    // The same input and room go to every handler; a room far below the input size makes the space
    // path common.
    int room = static_cast<int>(rng() % 48);
    for (xmlCharEncodingHandler* h : handlers) {
      for (bool output : {false, true}) {
        if ((output ? h->output.func : h->input.func) == nullptr) continue;
        // flush is drawn per call from the shared generator, so the inputs of later rounds also
        // depend on how many handlers and directions ran before.
        ConvResult r = convert(h, output, in, room, rng() % 2 == 0);
        // Statuses must lie between -3 and 0 and counts within the buffers; out.size() comes from
        // the reported outlen, so reporting more than room fails here.
        ASSERT_GE(r.status, -3) << h->name;
        ASSERT_LE(r.status, 0);
        ASSERT_GE(r.consumed, 0);
        ASSERT_LE(r.consumed, static_cast<int>(in.size()));
        ASSERT_LE(static_cast<int>(r.out.size()), room);
        // The UTF-8 "decoder" is a plain copy: the parser checks UTF-8 itself.
        if (!output && h != builtin(XML_CHAR_ENCODING_UTF8)) {
          // utf8_valid_prefix returning the whole length means every decoder's output is valid
          // UTF-8 with no cut sequence left at its end.
          ASSERT_EQ(qx::utf8_valid_prefix(reinterpret_cast<const unsigned char*>(r.out.data()),
                                          r.out.size()),
                    r.out.size())
              << h->name;
        }
      }
    }
  }
  // Only the handlers found by name are closed.
  for (xmlCharEncodingHandler* h : opened) xmlCharEncCloseFunc(h);
}

// UTF-7 output keeps markup as itself, so a document written in UTF-7
// still begins with a declaration a reader can find; what it writes
// decodes back to the text, whatever the room each call has.
TEST(EncodingConverters, Utf7OutputKeepsMarkupDirect) {
  // Found by name, and closed at the end of the test.
  xmlCharEncodingHandler* h = xmlFindCharEncodingHandler("UTF-7");
  ASSERT_NE(h, nullptr);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n";
  // The second ends in a run: output is never flushed, so each call must
  // leave its run closed.
  for (const std::string& text : {decl + "<a b=\"x+y~\\z\">caf\xC3\xA9-d \xE2\x82\xAC"
                                         "AbZ+-~\xF0\x9F\x98\x80/q\t\xC3\xA9</a>\n",
                                  decl + "<a>x</a>\xC3\xA9\xE2\x82\xAC"}) {
    // For each room, the text is fed in pieces: each call gets the unconsumed remainder and the
    // outputs are joined.
    for (int room = 12; room <= 24; ++room) {  // room for one character and its close
      std::string out;
      size_t pos = 0;
      // The loop depends on each call consuming something; the cap of 1000 calls turns a call that
      // makes no progress into a failure instead of a hang.
      for (int calls = 0; pos < text.size(); ++calls) {
        ASSERT_LT(calls, 1000) << "room " << room;
        // Output conversion has no flush, so no later call can close a run left open; each call's
        // output must stand on its own.
        ConvResult r = convert(h, true, std::string_view(text).substr(pos), room);
        ASSERT_TRUE(r.status == XML_ENC_ERR_SUCCESS || r.status == XML_ENC_ERR_SPACE) << room;
        pos += static_cast<size_t>(r.consumed);
        out += r.out;
      }
      // The declaration must come out unchanged at the very start of the output.
      EXPECT_EQ(out.compare(0, decl.size(), decl), 0) << out;
      EXPECT_EQ(out.find("+ADw"), std::string::npos) << out;
      // Decoded, the whole text comes back.
      std::string back;
      // Decoding uses room 256 with flush, and each call must consume at least one byte, since a
      // zero count would leave this loop spinning.
      for (size_t at = 0; at < out.size();) {
        ConvResult r = convert(h, false, std::string_view(out).substr(at), 256, true);
        ASSERT_EQ(r.status, XML_ENC_ERR_SUCCESS) << out;
        ASSERT_GT(r.consumed, 0) << out;
        at += static_cast<size_t>(r.consumed);
        back += r.out;
      }
      // The joined decoded pieces must equal the original text, so the encoder's split points lost
      // nothing.
      EXPECT_EQ(back, text) << "room " << room << ": " << out;
    }
  }
  xmlCharEncCloseFunc(h);
}

// len is what utf8_decode returns: the sequence length when valid, -1 when invalid, 0 when a valid
// start is cut by the end; cp is checked only when len is positive.
struct Utf8Case {
  const char* name;
  std::string_view bytes;
  int len;  // utf8_decode result
  uint32_t cp;
};

// Rows sit on the limits of each length: smallest four-byte value, largest value, last value
// before the surrogate range, and overlong forms of the value just below each minimum (C1 BF would
// be 0x7F). cut_but_invalid shows that a cut sequence whose second byte already rules it out gives
// -1, not 0.
constexpr Utf8Case kUtf8Cases[] = {
    {"ascii", "A", 1, 0x41},
    {"two", "\xC3\xA9", 2, 0xE9},
    {"three", "\xE2\x82\xAC", 3, 0x20AC},
    {"max", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"min_four", "\xF0\x90\x80\x80", 4, 0x10000},
    {"last_before_surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"overlong_two", "\xC1\xBF", -1, 0},
    {"overlong_three", "\xE0\x9F\xBF", -1, 0},
    {"overlong_four", "\xF0\x8F\xBF\xBF", -1, 0},
    {"surrogate", "\xED\xA0\x80", -1, 0},
    {"above_max", "\xF4\x90\x80\x80", -1, 0},
    {"lead_ff", "\xFF", -1, 0},
    {"continuation", "\x80", -1, 0},
    {"cut_three", "\xE2\x82", 0, 0},
    {"cut_four", "\xF0\x9F", 0, 0},
    {"cut_but_invalid", "\xF0\x80", -1, 0},
};

TEST(EncodingUtf8, DecodeAndValidPrefix) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so decoding past the given length lands outside the allocation.
    auto buf = std::make_unique<unsigned char[]>(c.bytes.size());
    std::memcpy(buf.get(), c.bytes.data(), c.bytes.size());
    uint32_t cp = 0;
    EXPECT_EQ(qx::utf8_decode(buf.get(), c.bytes.size(), &cp), c.len);
    if (c.len > 0) {
      EXPECT_EQ(cp, c.cp);
    }
    // For a single character, the valid prefix is its length when valid and 0 when invalid or cut,
    // so a trailing cut sequence is never counted.
    EXPECT_EQ(qx::utf8_valid_prefix(buf.get(), c.bytes.size()),
              c.len > 0 ? static_cast<size_t>(c.len) : 0u);
  }
  // One bad byte at 777 in a run of 1000 ASCII bytes: the valid prefix must stop exactly at it.
  std::string long_text(1000, 'a');
  long_text[777] = '\xFF';
  EXPECT_EQ(qx::utf8_valid_prefix(reinterpret_cast<const unsigned char*>(long_text.data()),
                                  long_text.size()),
            777u);
}

}  // namespace
