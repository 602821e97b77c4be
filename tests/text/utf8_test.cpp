// UTF-8 helpers: decoding, validating, measuring and positioning,
// character-wise duplication and encoding.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quarnix/text.h"

namespace {

// Casts a string literal to the library's byte type, so literals go straight into the API; the
// pointer still refers to the literal's own storage.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// One decoding case. On rejection the result is -1 and *len is set to 0, so want_len is 0 for
// every bad case.
struct Utf8Case {
  const char* name;
  std::string_view bytes;
  int avail, want_cp, want_len;  // *len before, result, *len after
};

// Cases sit on each range edge of the encoding, then cover each way a sequence fails: overlong
// forms, surrogates D800–DFFF, values above 10FFFF, lead bytes F5 and up, bad or absent
// continuation bytes, and an avail shorter than the sequence. For "more_avail", C3 A9 decodes as
// ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9, consuming 2 of the 5 bytes allowed.
constexpr Utf8Case kDecodeCases[] = {
    {"ascii", "A", 1, 0x41, 1},
    {"nul", std::string_view("\0", 1), 1, 0, 1},
    {"min_2byte", "\xC2\x80", 2, 0x80, 2},
    {"max_2byte", "\xDF\xBF", 2, 0x7FF, 2},
    {"min_3byte", "\xE0\xA0\x80", 3, 0x800, 3},
    {"before_surrogates", "\xED\x9F\xBF", 3, 0xD7FF, 3},
    {"after_surrogates", "\xEE\x80\x80", 3, 0xE000, 3},
    {"max_3byte", "\xEF\xBF\xBF", 3, 0xFFFF, 3},
    {"min_4byte", "\xF0\x90\x80\x80", 4, 0x10000, 4},
    {"max_scalar", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
    {"more_avail", "\xC3\xA9xyz", 5, 0xE9, 2},
    {"overlong_c0", "\xC0\x80", 2, -1, 0},
    {"overlong_c1", "\xC1\xBF", 2, -1, 0},
    {"overlong_3byte", "\xE0\x9F\xBF", 3, -1, 0},
    {"overlong_4byte", "\xF0\x8F\xBF\xBF", 4, -1, 0},
    {"surrogate_low", "\xED\xA0\x80", 3, -1, 0},
    {"surrogate_high", "\xED\xBF\xBF", 3, -1, 0},
    {"above_max", "\xF4\x90\x80\x80", 4, -1, 0},
    {"lead_f5", "\xF5\x80\x80\x80", 4, -1, 0},
    {"lead_f8", "\xF8\x88\x80\x80\x80", 5, -1, 0},
    {"lead_fc", "\xFC\x80\x80\x80", 4, -1, 0},  // would decode to U+100000 from its low bits
    {"lead_ff", "\xFF\x80\x80\x80", 4, -1, 0},
    {"lone_continuation", "\x80", 1, -1, 0},
    {"bad_continuation", "\xC3\x41", 2, -1, 0},
    {"bad_third_byte", "\xE2\x82\x41", 3, -1, 0},
    {"bad_fourth_byte", "\xF0\x9F\x98\xC0", 4, -1, 0},
    {"cut_short_2", "\xC3\xA9", 1, -1, 0},
    {"cut_short_3", "\xE2\x82\xAC", 2, -1, 0},
    {"cut_short_4", "\xF0\x9F\x98\x80", 3, -1, 0},
    {"terminator_inside", std::string_view("\xE2\x82\0", 3), 3, -1, 0},
    {"nothing_readable", "A", 0, -1, 0},
    {"negative_avail", "A", -4, -1, 0},
};

TEST(Utf8Decode, Sequences) {
  for (const Utf8Case& c : kDecodeCases) {
    // All cases share one test body, so the case name labels any failure.
    SCOPED_TRACE(c.name);
    // len is in-out, so each case starts from its own copy of avail.
    int len = c.avail;
    // The bytes come from the view, so the embedded zero bytes of "nul" and "terminator_inside"
    // keep their places.
    auto* s = reinterpret_cast<const xmlChar*>(c.bytes.data());
    EXPECT_EQ(xmlGetUTF8Char(s, &len), c.want_cp);
    EXPECT_EQ(len, c.want_len);
  }
}

TEST(Utf8Decode, NullArguments) {
  int len = 4;
  // A null string is rejected like a bad sequence: -1, and len is reset to 0.
  EXPECT_EQ(xmlGetUTF8Char(nullptr, &len), -1);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(xmlGetUTF8Char(X("A"), nullptr), -1);
}

// Encoding then decoding gives back every boundary value.
TEST(Utf8Encode, RoundTripsAndRejects) {
  // Values on each side of the points where the encoded length changes (7F/80, 7FF/800,
  // FFFF/10000), plus 0, 10FFFF and one four-byte value between them; sizes holds the matching
  // byte counts.
  const int values[] = {0x0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0x1F600};
  const int sizes[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    // The 0xAA fill shows any byte written past the character.
    xmlChar buf[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(xmlCopyCharMultiByte(buf, values[i]), sizes[i]);
    EXPECT_EQ(buf[sizes[i]], 0xAA);  // nothing written past the character
    int len = 4;
    // 0xAA has the continuation-byte form, but the lead byte fixes the length, so the trailing
    // fill is not consumed and len comes back as sizes[i].
    EXPECT_EQ(xmlGetUTF8Char(buf, &len), values[i]);
    EXPECT_EQ(len, sizes[i]);
    xmlChar buf2[5] = {};
    // xmlCopyChar with a first argument of 0 must produce the same bytes as xmlCopyCharMultiByte.
    EXPECT_EQ(xmlCopyChar(0, buf2, values[i]), sizes[i]);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(buf), sizes[i]),
              std::string_view(reinterpret_cast<char*>(buf2), sizes[i]));
  }
  xmlChar buf[5] = {0x55, 0x55, 0x55, 0x55, 0x55};
  // 0x110000 is one past the largest scalar and -1 is negative; both write nothing and return 0,
  // and buf[0] keeping 0x55 proves no byte was touched.
  EXPECT_EQ(xmlCopyCharMultiByte(buf, 0x110000), 0);
  EXPECT_EQ(xmlCopyCharMultiByte(buf, -1), 0);
  EXPECT_EQ(xmlCopyChar(0, buf, -1), 0);
  EXPECT_EQ(buf[0], 0x55);
  // A null output buffer gives 0 bytes written.
  EXPECT_EQ(xmlCopyCharMultiByte(nullptr, 0x41), 0);
  EXPECT_EQ(xmlCopyChar(0, nullptr, 0x41), 0);
}

TEST(Utf8Size, LeadBytes) {
  struct {
    const char* s;
    int want;
  } cases[] = {
      {"a", 1},    {"", 1},     {"\xC3", 2},  {"\xE2", 3},  {"\xF0", 4},  {"\xF8", 5},
      {"\xFC", 6}, {"\xFE", 7}, {"\x80", -1}, {"\xBF", -1}, {"\xFF", -1},
  };
  for (const auto& c : cases) {
    // Going through unsigned char keeps bytes of 0x80 and above from printing as negative numbers
    // where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.s[0])));
    EXPECT_EQ(xmlUTF8Size(X(c.s)), c.want);
  }
  EXPECT_EQ(xmlUTF8Size(nullptr), -1);
}

// xmlUTF8Strlen and xmlCheckUTF8 agree on well-formed text and differ where
// their rules do: the length walk lets any high-bit lead take one
// continuation byte; neither looks at overlong forms or surrogates.
TEST(Utf8Validate, StrlenAndCheck) {
  // strlen_want is the character count, or -1 when rejected; check_want is the 1/0 verdict. For
  // "\x80\x80", the length walk takes the first 80 as a lead and the second as its continuation,
  // giving 1, while the check rejects it. The empty string has length 0 and still passes the
  // check.
  struct {
    const char* name;
    const char* s;
    int strlen_want, check_want;
  } cases[] = {
      {"empty", "", 0, 1},
      {"ascii", "hello", 5, 1},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 5, 1},
      {"overlong_not_checked", "\xC0\x80", 1, 1},
      {"surrogate_not_checked", "\xED\xA0\x80", 1, 1},
      {"stray_continuation_pair", "\x80\x80", 1, 0},
      {"lone_continuation", "a\x80", -1, 0},
      {"cut_2byte", "a\xC3", -1, 0},
      {"cut_3byte", "\xE2\x82", -1, 0},
      {"cut_4byte", "\xF0\x9F\x98", -1, 0},
      {"bad_continuation", "\xE2\x41\x82", -1, 0},
      {"lead_f8", "\xF8\x88\x80\x80\x80", -1, 0},
      {"lead_ff", "\xFF\x80\x80\x80", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xmlUTF8Strlen(X(c.s)), c.strlen_want);
    EXPECT_EQ(xmlCheckUTF8(X(c.s)), c.check_want);
  }
  // On null, the length is -1 and the check fails with 0.
  EXPECT_EQ(xmlUTF8Strlen(nullptr), -1);
  EXPECT_EQ(xmlCheckUTF8(nullptr), 0);
}

// "aé€😀z": characters of 1, 2, 3, 4 and 1 bytes.
constexpr const char* kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";

TEST(Utf8Measure, SizeAndPosition) {
  const xmlChar* s = X(kMixed);
  // Start offsets of each character: 0, then +1 gives 1, +2 gives 3, +3 gives 6, +4 gives 10, and
  // +1 gives 11, the terminator. The size of the first i characters equals where character i
  // starts, and Strpos points there.
  const int offsets[] = {0, 1, 3, 6, 10, 11};
  // i reaches 5, the character count, so the last pass asks for the terminator's position.
  for (int i = 0; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(xmlUTF8Strsize(s, i), offsets[i]);
    EXPECT_EQ(xmlUTF8Strpos(s, i), s + offsets[i]);
  }
  EXPECT_EQ(xmlUTF8Strsize(s, 99), 11);  // stops at the terminator
  EXPECT_EQ(xmlUTF8Strsize(s, 0), 0);
  // A negative count gives 0, the same as a count of 0, and so does a null string.
  EXPECT_EQ(xmlUTF8Strsize(s, -1), 0);
  EXPECT_EQ(xmlUTF8Strsize(nullptr, 3), 0);
  EXPECT_EQ(xmlUTF8Strsize(X("a\xE2\x82"), 5), 3);  // cut sequence: no read past the end

  // Index 5 is the terminator, so index 6 is past the end and gives null.
  EXPECT_EQ(xmlUTF8Strpos(s, 6), nullptr);
  EXPECT_EQ(xmlUTF8Strpos(s, -1), nullptr);
  EXPECT_EQ(xmlUTF8Strpos(nullptr, 0), nullptr);
  const xmlChar* one = X("\xC3\xA9");
  EXPECT_EQ(xmlUTF8Strpos(one, 1), one + 2);  // the terminator
  // One character: index 1 is its terminator, and index 2 is past the end.
  EXPECT_EQ(xmlUTF8Strpos(one, 2), nullptr);
  EXPECT_EQ(xmlUTF8Strpos(X("\x80xy"), 1), nullptr);    // stray continuation as lead
  EXPECT_EQ(xmlUTF8Strpos(X("\xE2\x82"), 1), nullptr);  // lead without enough continuations
}

TEST(Utf8Measure, Locate) {
  const xmlChar* s = X(kMixed);
  // The result is a character index, not a byte offset: the euro sign at byte 3 is index 2, and
  // the 4-byte character at byte 6 is index 3.
  EXPECT_EQ(xmlUTF8Strloc(s, X("a")), 0);
  EXPECT_EQ(xmlUTF8Strloc(s, X("\xE2\x82\xAC")), 2);
  EXPECT_EQ(xmlUTF8Strloc(s, X("\xF0\x9F\x98\x80")), 3);
  EXPECT_EQ(xmlUTF8Strloc(s, X("z")), 4);
  // Differs only in its last byte, so no match: whole characters are compared.
  EXPECT_EQ(xmlUTF8Strloc(s, X("\xE2\x82\xAD")), -1);
  EXPECT_EQ(xmlUTF8Strloc(s, X("q")), -1);
  EXPECT_EQ(xmlUTF8Strloc(X("a\x80z"), X("z")), -1);  // stray continuation byte
  EXPECT_EQ(xmlUTF8Strloc(nullptr, X("a")), -1);
  EXPECT_EQ(xmlUTF8Strloc(s, nullptr), -1);
}

TEST(Utf8Compare, FirstCharacter) {
  // Only the first character of each string is compared, so the differing x and y after it do not
  // count.
  EXPECT_EQ(xmlUTF8Charcmp(X("\xC3\xA9x"), X("\xC3\xA9y")), 0);
  EXPECT_LT(xmlUTF8Charcmp(X("\xC3\xA8"), X("\xC3\xA9")), 0);
  EXPECT_GT(xmlUTF8Charcmp(X("b"), X("a")), 0);
  // A string starting with a byte that cannot be a lead compares as 0 against anything.
  EXPECT_EQ(xmlUTF8Charcmp(X("\x80"), X("a")), 0);  // not a lead byte
  EXPECT_EQ(xmlUTF8Charcmp(X("\xFF"), X("a")), 0);
  EXPECT_EQ(xmlUTF8Charcmp(nullptr, nullptr), 0);
  // A null string orders before a non-null one, and two nulls compare equal.
  EXPECT_EQ(xmlUTF8Charcmp(nullptr, X("a")), -1);
  EXPECT_EQ(xmlUTF8Charcmp(X("a"), nullptr), 1);
}

TEST(Utf8Dup, ByCharacters) {
  struct {
    int start, n;
    // start and n count characters, not bytes.
    const char* want;  // null: no result
  } cases[] = {
      {0, 2, "a\xC3\xA9"}, {2, 2, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {4, 9, "z"},         {5, 1, ""},
      {6, 1, nullptr},     {-1, 1, nullptr},
      {1, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.n));
    xmlChar* got = xmlUTF8Strsub(X(kMixed), c.start, c.n);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(reinterpret_cast<char*>(got), c.want);
    }
    xmlFree(got);
  }
  // Three characters of 1, 2 and 3 bytes, so 6 bytes are copied.
  xmlChar* three = xmlUTF8Strndup(X(kMixed), 3);
  EXPECT_STREQ(reinterpret_cast<char*>(three), "a\xC3\xA9\xE2\x82\xAC");
  xmlFree(three);
  EXPECT_EQ(xmlUTF8Strndup(X(kMixed), -1), nullptr);
  EXPECT_EQ(xmlUTF8Strndup(nullptr, 1), nullptr);
  EXPECT_EQ(xmlUTF8Strsub(nullptr, 0, 1), nullptr);
}

}  // namespace
