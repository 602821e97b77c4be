// Byte strings: duplication, null-tolerant comparison, searching,
// concatenation, bounded formatting, and the internal allocating formatter
// and format escaper.
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>

#include "quarnix/text.h"

namespace {

// These casts switch between char and xmlChar pointers without copying.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Owns a library string for the length of a test.
struct Str {
  // Owned pointer, freed by the destructor. Copying is deleted so that no string is freed twice.
  xmlChar* p;
  explicit Str(xmlChar* s) : p(s) {}
  ~Str() { xmlFree(p); }
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  // Maps null to "<null>" so a null result never compares equal to "".
  std::string str() const { return p ? std::string(C(p)) : std::string("<null>"); }
};

// Reduces a comparison result to -1, 0 or 1, since the functions may return byte differences (see
// DifferenceIsOfUnsignedBytes).
int sign(int v) { return (v > 0) - (v < 0); }

// ---- Comparison ----

struct CmpCase {
  const char* a;
  const char* b;
  int n;         // byte bound for the n-forms
  int cmp;       // sign of xmlStrcmp
  int ncmp;      // sign of xmlStrncmp(a, b, n)
  int casecmp;   // sign of xmlStrcasecmp
  int ncasecmp;  // sign of xmlStrncasecmp(a, b, n)
};

// Case "abcX" against "ABCy": case-sensitively 'a' (0x61) is above 'A' (0x41), giving 1. Folded,
// the first three bytes match and 'x' is below 'y', giving -1, while the folded 3-byte forms give
// 0.
constexpr CmpCase kCmpCases[] = {
    {nullptr, nullptr, 5, 0, 0, 0, 0},
    {nullptr, "a", 5, -1, -1, -1, -1},
    {"a", nullptr, 5, 1, 1, 1, 1},
    {nullptr, "a", 0, -1, 0, -1, 0},  // n = 0 compares nothing, even nulls
    {"a", nullptr, -3, 1, 0, 1, 0},
    {"abc", "abd", 2, -1, 0, -1, 0},
    {"abc", "abd", 3, -1, -1, -1, -1},
    {"abc", "ab", 5, 1, 1, 1, 1},
    {"", "", 5, 0, 0, 0, 0},
    {"ABC", "abc", 5, -1, -1, 0, 0},
    {"abcX", "ABCy", 3, 1, 1, -1, 0},
    {"[", "a", 5, -1, -1, -1, -1},                // "[" sits between "Z" and "a": only letters fold
    {"\xC3\x89", "\xC3\xA9", 5, -1, -1, -1, -1},  // no folding beyond ASCII
};

TEST(StrCompare, NullsBoundsAndFolding) {
  for (const CmpCase& c : kCmpCases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " | " + (c.b ? c.b : "<null>") +
                 " n=" + std::to_string(c.n));
    EXPECT_EQ(sign(xmlStrcmp(X(c.a), X(c.b))), c.cmp);
    EXPECT_EQ(sign(xmlStrncmp(X(c.a), X(c.b), c.n)), c.ncmp);
    EXPECT_EQ(sign(xmlStrcasecmp(X(c.a), X(c.b))), c.casecmp);
    EXPECT_EQ(sign(xmlStrncasecmp(X(c.a), X(c.b), c.n)), c.ncasecmp);
    // xmlStrEqual returns 1 exactly when xmlStrcmp returns 0.
    EXPECT_EQ(xmlStrEqual(X(c.a), X(c.b)), c.cmp == 0 ? 1 : 0);
  }
}

TEST(StrCompare, DifferenceIsOfUnsignedBytes) {
  // Bytes compare as unsigned: 0xFF - 0x01 = 0xFE. Signed chars would give a negative result.
  EXPECT_EQ(xmlStrcmp(X("a\xFF"), X("a\x01")), 0xFE);
  EXPECT_EQ(xmlStrncmp(X("a\x01"), X("a\xFF"), 2), 1 - 0xFF);
  // 'A' folds to 'a' (0x61) while 0xE1 stays as it is, so 0x61 - 0xE1 = -128.
  EXPECT_EQ(xmlStrcasecmp(X("A"), X("\xE1")), 'a' - 0xE1);
  const xmlChar* s = X("same");
  EXPECT_EQ(xmlStrEqual(s, s), 1);
}

TEST(StrCompare, QualifiedNames) {
  struct {
    const char *prefix, *local, *qname;
    int want;
  } cases[] = {
      {"a", "b", "a:b", 1},     {"a", "b", "a:bc", 0},
      {"a", "b", "ab", 0},      {"a", "b", "a:", 0},
      {"a", "b", "a", 0},       {"ab", "c", "a:c", 0},
      {"a", "", "a:", 1},       {nullptr, "b", "b", 1},
      {nullptr, "b", "a:b", 0}, {nullptr, nullptr, nullptr, 1},
      {"a", nullptr, "a:b", 0}, {"a", "b", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix ? c.prefix : "<null>") + " " +
                 (c.local ? c.local : "<null>") + " " + (c.qname ? c.qname : "<null>"));
    // A match needs qname to equal prefix, ':' and local. With a null prefix, qname must equal
    // local. All three null count as equal, and any other null gives 0.
    EXPECT_EQ(xmlStrQEqual(X(c.prefix), X(c.local), X(c.qname)), c.want);
  }
}

// ---- Duplication ----

TEST(StrDup, CopiesAndRejects) {
  Str a(xmlStrdup(X("hello")));
  EXPECT_EQ(a.str(), "hello");
  EXPECT_EQ(xmlStrdup(nullptr), nullptr);
  EXPECT_EQ(xmlCharStrdup(nullptr), nullptr);
  Str b(xmlCharStrdup("c string"));
  EXPECT_EQ(b.str(), "c string");

  // xmlStrndup copies exactly n bytes, embedded zeros included.
  Str c(xmlStrndup(X("ab\0cd"), 5));
  ASSERT_NE(c.p, nullptr);
  // Compares 6 bytes: the 5 copied bytes plus the terminator the duplicate adds.
  EXPECT_EQ(std::memcmp(c.p, "ab\0cd", 6), 0);
  Str empty(xmlStrndup(X("abc"), 0));
  EXPECT_EQ(empty.str(), "");
  EXPECT_EQ(xmlStrndup(X("abc"), -1), nullptr);
  EXPECT_EQ(xmlStrndup(nullptr, 2), nullptr);

  // xmlCharStrndup stops at the first 0 byte.
  Str d(xmlCharStrndup("ab\0cd", 5));
  EXPECT_EQ(d.str(), "ab");
  Str e(xmlCharStrndup("abcdef", 3));
  EXPECT_EQ(e.str(), "abc");
  EXPECT_EQ(xmlCharStrndup("abc", -1), nullptr);
}

TEST(StrDup, Substrings) {
  struct {
    const char* s;
    int start, n;
    // start must index an existing byte. Start 5 on "hello" fails, while start 4 with n 0 gives
    // "".
    const char* want;  // null: no result
  } cases[] = {
      {"hello", 1, 3, "ell"},   {"hello", 0, 5, "hello"},  {"hello", 4, 0, ""},
      {"hello", 5, 1, nullptr},  // no byte at the start offset
      {"hello", 9, 1, nullptr}, {"hello", -1, 2, nullptr}, {"hello", 1, -2, nullptr},
      {nullptr, 0, 1, nullptr}, {"hello", 3, 10, "lo"},  // the copy stops at the end, never reads
                                                         // past it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.n));
    Str got(xmlStrsub(X(c.s), c.start, c.n));
    if (c.want == nullptr) {
      EXPECT_EQ(got.p, nullptr);
    } else {
      EXPECT_EQ(got.str(), c.want);
    }
  }
}

// ---- Searching ----

TEST(StrSearch, ChrStrAndCaseStr) {
  const xmlChar* s = X("Hello World");
  EXPECT_EQ(xmlStrchr(s, 'o'), s + 4);
  EXPECT_EQ(xmlStrchr(s, 'z'), nullptr);
  // Searching for 0 gives null, not a pointer to the terminator.
  EXPECT_EQ(xmlStrchr(s, 0), nullptr);
  EXPECT_EQ(xmlStrchr(nullptr, 'a'), nullptr);

  EXPECT_EQ(xmlStrstr(s, X("World")), s + 6);
  EXPECT_EQ(xmlStrstr(s, X("")), s);
  EXPECT_EQ(xmlStrstr(s, X("world")), nullptr);
  EXPECT_EQ(xmlStrstr(s, X("Worlds")), nullptr);
  EXPECT_EQ(xmlStrstr(nullptr, X("a")), nullptr);
  EXPECT_EQ(xmlStrstr(s, nullptr), nullptr);

  EXPECT_EQ(xmlStrcasestr(s, X("wORLD")), s + 6);
  EXPECT_EQ(xmlStrcasestr(s, X("")), s);
  // The match at offset 0 fails on the third byte ('a' against 'B'), so the search must retry from
  // offset 1.
  EXPECT_EQ(xmlStrcasestr(X("aaab"), X("AAB")), X("aaab") + 1);
  EXPECT_EQ(xmlStrcasestr(s, X("worldz")), nullptr);
  EXPECT_EQ(xmlStrcasestr(nullptr, X("a")), nullptr);

  EXPECT_EQ(xmlStrlen(s), 11);
  EXPECT_EQ(xmlStrlen(X("")), 0);
  EXPECT_EQ(xmlStrlen(nullptr), 0);
}

// ---- Concatenation ----

TEST(StrCat, Ncat) {
  xmlChar* s = xmlStrdup(X("ab"));
  // n = 0 returns the same pointer, with no reallocation.
  EXPECT_EQ(xmlStrncat(s, X("xyz"), 0), s);  // unchanged, same pointer
  EXPECT_EQ(xmlStrncat(s, nullptr, 2), s);
  EXPECT_EQ(xmlStrncat(s, X("xyz"), -1), nullptr);       // s untouched
  EXPECT_EQ(xmlStrncat(s, X("xyz"), INT_MAX), nullptr);  // would pass 2^31 - 1
  EXPECT_STREQ(C(s), "ab");
  s = xmlStrncat(s, X("xyz"), 2);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(C(s), "abxy");
  s = xmlStrcat(s, X("!"));
  EXPECT_STREQ(C(s), "abxy!");
  EXPECT_EQ(xmlStrcat(s, nullptr), s);
  xmlFree(s);

  // Appending a string to itself survives the reallocation moving it.
  xmlChar* self = xmlStrdup(X("abc"));
  // "abc" plus itself gives "abcabc". Then self + 1 points at "bcabc" and 2 bytes of it append
  // "bc". The source is read from the buffer being grown, so it must stay valid across a move.
  self = xmlStrcat(self, self);
  self = xmlStrncat(self, self + 1, 2);
  EXPECT_STREQ(C(self), "abcabcbc");
  xmlFree(self);

  Str fresh(xmlStrncat(nullptr, X("xyz"), 2));  // a fresh copy of n bytes
  EXPECT_EQ(fresh.str(), "xy");
  Str copy(xmlStrcat(nullptr, X("t")));
  EXPECT_EQ(copy.str(), "t");
}

TEST(StrCat, NcatNewLeavesFirstArgument) {
  const xmlChar* s = X("ab");
  // n = -1 appends the whole second string. xmlStrncatNew always returns a new string, even when
  // nothing is appended.
  Str all(xmlStrncatNew(s, X("cd"), -1));
  EXPECT_EQ(all.str(), "abcd");
  Str part(xmlStrncatNew(s, X("cd"), 1));
  EXPECT_EQ(part.str(), "abc");
  Str none(xmlStrncatNew(s, X("cd"), 0));
  EXPECT_EQ(none.str(), "ab");
  EXPECT_NE(none.p, s);
  Str null_t(xmlStrncatNew(s, nullptr, 3));
  EXPECT_EQ(null_t.str(), "ab");
  Str null_s(xmlStrncatNew(nullptr, X("cd"), -1));
  EXPECT_EQ(null_s.str(), "cd");
  EXPECT_EQ(xmlStrncatNew(nullptr, nullptr, 1), nullptr);
  // 2 + INT_MAX exceeds int, so the result is null.
  EXPECT_EQ(xmlStrncatNew(s, X("cd"), INT_MAX), nullptr);  // overflow
}

// ---- Formatting ----

TEST(StrPrintf, BoundedAndAlwaysTerminated) {
  xmlChar buf[8];
  std::memset(buf, 'x', sizeof buf);
  // "abcdef-42" is 9 bytes. Seven fit, plus the terminator, and the return is the full length 9.
  EXPECT_EQ(xmlStrPrintf(buf, 8, "%s-%d", "abcdef", 42), 9);  // untruncated length
  EXPECT_STREQ(C(buf), "abcdef-");
  EXPECT_EQ(xmlStrPrintf(buf, 8, "%d", 7), 1);
  EXPECT_STREQ(C(buf), "7");
  EXPECT_EQ(buf[7], 0);

  std::memset(buf, 'x', sizeof buf);
  // Size 0 still returns the length the text would need.
  EXPECT_EQ(xmlStrPrintf(buf, 0, "abc"), 3);  // size 0: nothing written
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(xmlStrPrintf(buf, -1, "abc"), -1);
  EXPECT_EQ(xmlStrPrintf(nullptr, 8, "abc"), -1);
  EXPECT_EQ(xmlStrPrintf(buf, 8, nullptr), -1);
}

// Gathers the variadic arguments into a va_list for xmlStrFormatAlloc. The format attribute lets
// the compiler check the arguments against the format.
__attribute__((format(printf, 3, 4))) int format_alloc(xmlChar** out, int limit, const char* format,
                                                       ...) {
  va_list args;
  va_start(args, format);
  int ret = qx::xmlStrFormatAlloc(out, limit, format, args);
  va_end(args);
  return ret;
}

TEST(StrFormatAlloc, CompleteText) {
  xmlChar* out = nullptr;
  // The return is 0 when the whole text fits and 1 when it was cut.
  EXPECT_EQ(format_alloc(&out, 64000, "%s=%d", "code", 12), 0);
  EXPECT_STREQ(C(out), "code=12");
  xmlFree(out);

  EXPECT_EQ(format_alloc(&out, 64000, "%s", ""), 0);
  EXPECT_STREQ(C(out), "");
  xmlFree(out);

  // A limit below 32 counts as 32: 31 bytes fit.
  std::string s31(31, 'q');
  // The limit of 1 rises to 32, so 31 bytes plus the terminator fit exactly. Adding '!' makes 32
  // bytes, which are cut back to the 31 q's with return 1.
  EXPECT_EQ(format_alloc(&out, 1, "%s", s31.c_str()), 0);
  EXPECT_EQ(s31, C(out));
  xmlFree(out);
  EXPECT_EQ(format_alloc(&out, 1, "%s!", s31.c_str()), 1);
  EXPECT_EQ(s31, C(out));
  xmlFree(out);
}

TEST(StrFormatAlloc, NullArguments) {
  // A null out and a null format both return 1.
  EXPECT_EQ(format_alloc(nullptr, 100, "abc"), 1);
  // *out is overwritten with null, never freed: it need not hold a string.
  xmlChar* kept = xmlStrdup(X("keep"));
  xmlChar* out = kept;
  EXPECT_EQ(format_alloc(&out, 100, nullptr), 1);
  EXPECT_EQ(out, nullptr);
  xmlFree(kept);
}

// Long messages are cut at the limit minus the terminator, then back to a
// character boundary: a multi-byte character at the cut always goes.
TEST(StrFormatAlloc, TruncatesAtCharacterBoundary) {
  // A limit of 64000 leaves 63999 text bytes. In cut_inside_2byte, 63998 'a' plus C3 fills the
  // space, and the cut backs off to 63998. In complete_char_at_end, the 2-byte character ends
  // exactly at 63999 yet still goes, leaving 63997. In ascii_after_char, 63996 + 2 + one 'b'
  // reaches 63999.
  struct {
    const char* name;
    std::string text;
    size_t want_len;
  } cases[] = {
      {"ascii", std::string(70000, 'a'), 63999},
      {"cut_inside_2byte", std::string(63998, 'a') + "\xC3\xA9" + std::string(100, 'b'), 63998},
      {"cut_inside_3byte", std::string(63997, 'a') + "\xE2\x82\xAC" + std::string(100, 'b'), 63997},
      {"complete_char_at_end", std::string(63997, 'a') + "\xC3\xA9" + std::string(100, 'b'), 63997},
      {"ascii_after_char", std::string(63996, 'a') + "\xC3\xA9" + std::string(100, 'b'), 63999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmlChar* out = nullptr;
    EXPECT_EQ(format_alloc(&out, 64000, "%s", c.text.c_str()), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::strlen(C(out)), c.want_len);
    EXPECT_EQ(std::memcmp(out, c.text.data(), c.want_len), 0);
    // The result must also be valid UTF-8.
    EXPECT_EQ(xmlCheckUTF8(out), 1);
    xmlFree(out);
  }
}

TEST(EscapeFormatString, DoublesPercents) {
  xmlChar* s = xmlStrdup(X("no percent"));
  xmlChar* same = s;
  // Without a '%' the same pointer comes back and *s is left alone.
  EXPECT_EQ(qx::xmlEscapeFormatString(&s), same);
  EXPECT_EQ(s, same);
  xmlFree(s);

  s = xmlStrdup(X("%d of 100%"));
  xmlChar* got = qx::xmlEscapeFormatString(&s);
  EXPECT_EQ(got, s);
  // Each '%' is doubled in the string *s now points to, and the return equals that pointer.
  EXPECT_STREQ(C(s), "%%d of 100%%");
  xmlFree(s);

  EXPECT_EQ(qx::xmlEscapeFormatString(nullptr), nullptr);
  xmlChar* null_str = nullptr;
  // Both a null argument and a pointer to null yield null.
  EXPECT_EQ(qx::xmlEscapeFormatString(&null_str), nullptr);
}

}  // namespace
