// XML 1.0 character classes: the exported range groups, the predicates at
// every range end point, the Latin-1 rules and the range search, and the
// generated tables against the Appendix B source file when it is present.
#include "text/chars.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quarnix/text.h"

namespace {

using Predicate = int (*)(unsigned int);

// One row per exported group: its predicate, the expected numbers of short and long ranges, and
// the end points of its first and last short ranges.
struct GroupCase {
  const char* name;
  const xmlCharRangeGroup* group;
  Predicate pred;
  int short_count, long_count;
  unsigned first_low, first_high, last_low, last_high;  // of the short ranges
};

// Every first short range starts at 0x100 or above; code points below that are checked in
// Latin1AndDirectRules. Only Char has a long range.
const GroupCase kGroups[] = {
    {"BaseChar", &xmlIsBaseCharGroup, xmlIsBaseChar, 197, 0, 0x100, 0x131, 0xAC00, 0xD7A3},
    {"Char", &xmlIsCharGroup, xmlIsChar, 2, 1, 0x100, 0xD7FF, 0xE000, 0xFFFD},
    {"Combining", &xmlIsCombiningGroup, xmlIsCombining, 95, 0, 0x300, 0x345, 0x309A, 0x309A},
    {"Digit", &xmlIsDigitGroup, xmlIsDigit, 14, 0, 0x660, 0x669, 0xF20, 0xF29},
    {"Extender", &xmlIsExtenderGroup, xmlIsExtender, 10, 0, 0x2D0, 0x2D0, 0x30FC, 0x30FE},
    {"Ideographic", &xmlIsIdeographicGroup, xmlIsIdeographic, 3, 0, 0x3007, 0x3007, 0x4E00, 0x9FA5},
};

TEST(CharGroups, ShapeAscendingAndDisjoint) {
  for (const GroupCase& g : kGroups) {
    SCOPED_TRACE(g.name);
    const xmlCharRangeGroup& r = *g.group;
    // ASSERT, since a wrong shortCount would make shortRanges[shortCount - 1] below meaningless;
    // inside the loop it ends the whole test, not just this group.
    ASSERT_EQ(r.shortCount, g.short_count);
    ASSERT_EQ(r.longCount, g.long_count);
    EXPECT_EQ(r.shortRanges[0].low, g.first_low);
    EXPECT_EQ(r.shortRanges[0].high, g.first_high);
    EXPECT_EQ(r.shortRanges[r.shortCount - 1].low, g.last_low);
    EXPECT_EQ(r.shortRanges[r.shortCount - 1].high, g.last_high);
    // Each range must be non-empty and lie strictly above the previous one; touching ranges such
    // as {0x10, 0x20} then {0x21, 0x30} still pass.
    for (int i = 0; i < r.shortCount; ++i) {
      EXPECT_LE(r.shortRanges[i].low, r.shortRanges[i].high);
      if (i > 0) {
        EXPECT_GT(r.shortRanges[i].low, r.shortRanges[i - 1].high);
      }
    }
  }
  EXPECT_EQ(xmlIsCharGroup.longRanges[0].low, 0x10000u);
  EXPECT_EQ(xmlIsCharGroup.longRanges[0].high, 0x10FFFFu);
}

// Every range end point is in the class, both through the predicate and
// through xmlCharInRange; the code points just outside are not, unless a
// neighbouring range starts there.
TEST(CharGroups, PredicatesAtEndPoints) {
  for (const GroupCase& g : kGroups) {
    SCOPED_TRACE(g.name);
    const xmlCharRangeGroup& r = *g.group;
    for (int i = 0; i < r.shortCount; ++i) {
      unsigned lo = r.shortRanges[i].low, hi = r.shortRanges[i].high;
      SCOPED_TRACE(lo);
      EXPECT_EQ(g.pred(lo), 1);
      EXPECT_EQ(g.pred(hi), 1);
      EXPECT_EQ(xmlCharInRange(lo, g.group), 1);
      EXPECT_EQ(xmlCharInRange(hi, g.group), 1);
      // When a neighbour touches this range, the code point just outside is a member, so its
      // negative check is skipped: with {0x10, 0x20} and {0x21, 0x30}, 0x21 is in.
      bool joins_prev = i > 0 && r.shortRanges[i - 1].high + 1u == lo;
      bool joins_next = i + 1 < r.shortCount && r.shortRanges[i + 1].low == hi + 1u;
      // lo > 0x100 skips the check whenever lo - 1 would be 0xFF or lower, the Latin-1 span left
      // to Latin1AndDirectRules.
      if (!joins_prev && lo > 0x100) {
        EXPECT_EQ(g.pred(lo - 1), 0);
        EXPECT_EQ(xmlCharInRange(lo - 1, g.group), 0);
      }
      // hi < 0xFFFF keeps hi + 1 inside the short-range span: for Char's last range, ending at
      // 0xFFFD, 0xFFFE must be rejected.
      if (!joins_next && hi < 0xFFFF) {
        EXPECT_EQ(g.pred(hi + 1), 0);
        EXPECT_EQ(xmlCharInRange(hi + 1, g.group), 0);
      }
    }
  }
}

// Spot checks aimed at Latin-1 and at Char's borders: the surrogates 0xD800..0xDFFF, 0xFFFE,
// 0xFFFF, and values past 0x10FFFF up to 0xFFFFFFFF.
TEST(CharClasses, Latin1AndDirectRules) {
  struct {
    const char* name;
    Predicate pred;
    unsigned c;
    int want;
  } cases[] = {
      {"Char", xmlIsChar, 0x09, 1},
      {"Char", xmlIsChar, 0x0A, 1},
      {"Char", xmlIsChar, 0x0D, 1},
      {"Char", xmlIsChar, 0x00, 0},
      {"Char", xmlIsChar, 0x1F, 0},
      {"Char", xmlIsChar, 0x20, 1},
      {"Char", xmlIsChar, 0xFF, 1},
      {"Char", xmlIsChar, 0xD7FF, 1},
      {"Char", xmlIsChar, 0xD800, 0},
      {"Char", xmlIsChar, 0xDFFF, 0},
      {"Char", xmlIsChar, 0xE000, 1},
      {"Char", xmlIsChar, 0xFFFD, 1},
      {"Char", xmlIsChar, 0xFFFE, 0},
      {"Char", xmlIsChar, 0xFFFF, 0},
      {"Char", xmlIsChar, 0x10000, 1},
      {"Char", xmlIsChar, 0x10FFFF, 1},
      {"Char", xmlIsChar, 0x110000, 0},
      {"Char", xmlIsChar, 0xFFFFFFFF, 0},
      {"BaseChar", xmlIsBaseChar, 'A', 1},
      {"BaseChar", xmlIsBaseChar, 'z', 1},
      {"BaseChar", xmlIsBaseChar, '@', 0},
      {"BaseChar", xmlIsBaseChar, 0xC0, 1},
      {"BaseChar", xmlIsBaseChar, 0xD7, 0},
      {"BaseChar", xmlIsBaseChar, 0xF7, 0},
      {"BaseChar", xmlIsBaseChar, 0xFF, 1},
      {"BaseChar", xmlIsBaseChar, 0x10000, 0},
      {"Blank", xmlIsBlank, 0x20, 1},
      {"Blank", xmlIsBlank, 0x09, 1},
      {"Blank", xmlIsBlank, 0x0A, 1},
      {"Blank", xmlIsBlank, 0x0D, 1},
      {"Blank", xmlIsBlank, 0x0B, 0},
      {"Blank", xmlIsBlank, 0xA0, 0},
      {"Blank", xmlIsBlank, 0x3000, 0},
      {"Digit", xmlIsDigit, '0', 1},
      {"Digit", xmlIsDigit, '9', 1},
      {"Digit", xmlIsDigit, 'a', 0},
      {"Digit", xmlIsDigit, 0xB2, 0},
      {"Extender", xmlIsExtender, 0xB7, 1},
      {"Extender", xmlIsExtender, 0xB6, 0},
      {"Combining", xmlIsCombining, 0x41, 0},
      {"Ideographic", xmlIsIdeographic, 0x4E00, 1},
      {"Ideographic", xmlIsIdeographic, 0x9FA6, 0},
      {"Ideographic", xmlIsIdeographic, 0x3006, 0},
      {"Ideographic", xmlIsIdeographic, 0x3020, 0},
      {"Pubid", xmlIsPubidChar, 'a', 1},
      {"Pubid", xmlIsPubidChar, '%', 1},
      {"Pubid", xmlIsPubidChar, '\'', 1},
      {"Pubid", xmlIsPubidChar, '"', 0},
      {"Pubid", xmlIsPubidChar, '&', 0},
      {"Pubid", xmlIsPubidChar, '\t', 0},
      {"Pubid", xmlIsPubidChar, 0xE9, 0},
      {"Pubid", xmlIsPubidChar, 0x161, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.c));
    EXPECT_EQ(c.pred(c.c), c.want);
  }
}

// The expected public-id set is spelled out as text; for each of the 256 byte values, the exported
// table and the predicate must both agree with it.
TEST(CharClasses, PubidTable) {
  const std::string pubid =
      " \r\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-'()+,./:=?;!*#@$_%";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    int want = pubid.find(static_cast<char>(c)) != std::string::npos ? 1 : 0;
    EXPECT_EQ(xmlIsPubidChar_tab[c], want);
    EXPECT_EQ(xmlIsPubidChar(c), want);
  }
}

// Hand-built group: 0xFFFF sits in the last short range, 0x10000 is a one-point long range,
// 0x2ABCD falls inside 0x20000..0x2FFFF, and 0x30000 lies past every range.
TEST(CharInRange, SearchEdges) {
  EXPECT_EQ(xmlCharInRange(0x41, nullptr), 0);
  // Fields in order: short count, long count, short array, long array, as the group built below
  // with {3, 2, s, l} shows.
  const xmlCharRangeGroup empty = {0, 0, nullptr, nullptr};
  EXPECT_EQ(xmlCharInRange(0x41, &empty), 0);
  EXPECT_EQ(xmlCharInRange(0x10041, &empty), 0);
  const xmlCharSRange s[] = {{0x10, 0x20}, {0x30, 0x30}, {0xFFF0, 0xFFFF}};
  const xmlCharLRange l[] = {{0x10000, 0x10000}, {0x20000, 0x2FFFF}};
  const xmlCharRangeGroup g = {3, 2, s, l};
  struct {
    unsigned c;
    int want;
  } cases[] = {{0x0F, 0},   {0x10, 1},    {0x20, 1},    {0x21, 0},    {0x30, 1},   {0x31, 0},
               {0xFFFF, 1}, {0x10000, 1}, {0x10001, 0}, {0x2ABCD, 1}, {0x30000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(xmlCharInRange(c.c, &g), c.want);
  }
}

// The inline scanners' tests agree with the exported predicates everywhere.
TEST(CharClasses, InlineFormsMatchExported) {
  // The bound is inclusive, so 0x10000, the first code point past the short ranges, is compared
  // too; the first mismatch ends the loop.
  for (unsigned c = 0; c <= 0x10000; ++c) {
    // is_letter is matched against BaseChar or Ideographic, the two classes that make up Letter in
    // XML 1.0.
    if (qx::is_char(c) != (xmlIsChar(c) != 0) || qx::is_blank(c) != (xmlIsBlank(c) != 0) ||
        qx::is_letter(c) != (xmlIsBaseChar(c) || xmlIsIdeographic(c))) {
      ADD_FAILURE() << "mismatch at " << c;
      return;
    }
  }
}

// The generated tables hold exactly the Appendix B ranges: every code point
// up to U+FFFF is classified as the source file says.
TEST(CharClasses, MatchAppendixBSource) {
  std::ifstream in(QX_SHARED_DATA_DIR "/xml10-appendix-b/charclasses.tsv");
  if (!in) GTEST_SKIP() << "shared data folder absent: Appendix B source not checked";
  std::map<std::string, std::vector<std::pair<unsigned, unsigned>>> ranges;
  std::string line;
  // Each line other than blanks and # comments holds a class name and the low and high code points
  // in hex, separated by whitespace.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cls, lo, hi;
    fields >> cls >> lo >> hi;
    // A line with fewer than three fields leaves lo or hi empty, and std::stoul then throws, which
    // fails the test.
    ranges[cls].emplace_back(std::stoul(lo, nullptr, 16), std::stoul(hi, nullptr, 16));
  }
  const std::pair<const char*, Predicate> classes[] = {
      {"BaseChar", xmlIsBaseChar}, {"CombiningChar", xmlIsCombining}, {"Digit", xmlIsDigit},
      {"Extender", xmlIsExtender}, {"Ideographic", xmlIsIdeographic},
  };
  for (const auto& [cls, pred] : classes) {
    SCOPED_TRACE(cls);
    // ranges[cls] inserts an empty list for a class the file lacks, so this catches a missing
    // class instead of passing with no members.
    ASSERT_FALSE(ranges[cls].empty());
    // Membership bitmap over 0..0xFFFF built from the file's ranges, compared code point by code
    // point with the predicate.
    std::vector<char> member(0x10000, 0);
    for (auto [lo, hi] : ranges[cls])
      for (unsigned c = lo; c <= hi; ++c) member[c] = 1;
    int mismatches = 0;
    for (unsigned c = 0; c < 0x10000 && mismatches < 5; ++c) {
      if (pred(c) != member[c]) {
        ADD_FAILURE() << "code point " << c;
        ++mismatches;
      }
    }
  }
}

}  // namespace
