// Built-in datatypes: one table per family of valid and invalid lexical
// forms with the canonical text of the parsed value (range limits, long
// years, huge decimals, fractions, leap days, 24:00:00 included), the
// fields of parsed values, the three entry points' switches, the document
// side effects of ID, IDREF(S), ENTITY(IES), QName and NOTATION, and
// allocation failures while parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// These helpers only reinterpret the pointer type; they copy nothing.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Looks a built-in type up by its numeric code.
xmlSchemaTypePtr T(int code) {
  return xmlSchemaGetBuiltInType(static_cast<xmlSchemaValType>(code));
}

// The canonical text of a value ("" when none could be made).
std::string canon(xmlSchemaValPtr v) {
  // s starts at null and is freed whatever the result. A failed call and a successful one with no
  // text both come back as "", so a "" in a table covers both.
  const xmlChar* s = nullptr;
  int r = xmlSchemaGetCanonValue(v, &s);
  std::string out = r >= 0 && s != nullptr ? C(s) : "";
  xmlFree(const_cast<xmlChar*>(s));
  return out;
}

// One row: a type code, the lexical text, the expected result, and, when the value is checked, its
// canonical text.
struct ValueCase {
  int type;
  const char* text;
  int result;         // of xmlSchemaValidatePredefinedType
  const char* canon;  // canonical text of the value; null: not checked
};

void run_cases(const ValueCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const ValueCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "type " << c.type << " text '" << c.text << "'");
    xmlSchemaValPtr v = nullptr;
    // On any nonzero result v must still be null, so no partial value is ever handed out.
    EXPECT_EQ(xmlSchemaValidatePredefinedType(T(c.type), X(c.text), &v), c.result);
    if (c.result != 0) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    // Checking without asking for a value gives the same answer.
    EXPECT_EQ(xmlSchemaValidatePredefinedType(T(c.type), X(c.text), nullptr), 0);
    if (c.canon != nullptr) {
      ASSERT_NE(v, nullptr);
      // When a canonical text is expected, the value must carry exactly the row's type code; for
      // example, an int row must give an int value, not a decimal one.
      EXPECT_EQ(xmlSchemaGetValType(v), c.type);
      EXPECT_EQ(canon(v), c.canon);
    }
    xmlSchemaFreeValue(v);
  }
}

// Works only on real arrays; on a pointer, sizeof would give a wrong count.
#define RUN(table) run_cases(table, sizeof(table) / sizeof(table[0]))

TEST(SchemaTypesDecimal, LexicalFormsValuesAndRanges) {
  // Traces: "+000123.4500" loses its sign, leading zeros and trailing zeros and becomes "123.45";
  // "1.000" keeps one fraction digit as "1.0"; "-0" keeps its sign as "-0.0". The 60-digit value
  // with a 27-digit fraction round-trips unchanged, and an exponent is never accepted.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_DECIMAL, "  12.50 ", 0, "12.5"},
      {XML_SCHEMAS_DECIMAL, "1.000", 0, "1.0"},
      {XML_SCHEMAS_DECIMAL, "00.", 0, "0.0"},
      {XML_SCHEMAS_DECIMAL, ".5", 0, "0.5"},
      {XML_SCHEMAS_DECIMAL, "-0", 0, "-0.0"},
      {XML_SCHEMAS_DECIMAL, "+000123.4500", 0, "123.45"},
      {XML_SCHEMAS_DECIMAL,
       "123456789012345678901234567890123456789012345678901234567890.000000000000000000000000001",
       0,
       "123456789012345678901234567890123456789012345678901234567890.000000000000000000000000001"},
      {XML_SCHEMAS_DECIMAL, ".", 1, nullptr},
      {XML_SCHEMAS_DECIMAL, "+", 1, nullptr},
      {XML_SCHEMAS_DECIMAL, "1e3", 1, nullptr},
      {XML_SCHEMAS_DECIMAL, "1.2.3", 1, nullptr},
      {XML_SCHEMAS_DECIMAL, "1 2", 1, nullptr},
      {XML_SCHEMAS_DECIMAL, "", 1, nullptr},
      {XML_SCHEMAS_INTEGER, "+0001", 0, "1"},
      {XML_SCHEMAS_INTEGER, "-0", 0, "-0"},
      {XML_SCHEMAS_INTEGER, "99999999999999999999999999999999999999", 0,
       "99999999999999999999999999999999999999"},
      {XML_SCHEMAS_INTEGER, "1.0", 1, nullptr},
      {XML_SCHEMAS_INT, "2147483647", 0, "2147483647"},
      {XML_SCHEMAS_INT, "-2147483648", 0, "-2147483648"},
      {XML_SCHEMAS_INT, "2147483648", 1, nullptr},
      {XML_SCHEMAS_INT, "-2147483649", 1, nullptr},
      {XML_SCHEMAS_LONG, "2147483648", 0, "2147483648"},
      {XML_SCHEMAS_LONG, "9223372036854775807", 0, "9223372036854775807"},
      {XML_SCHEMAS_LONG, "-9223372036854775808", 0, "-9223372036854775808"},
      {XML_SCHEMAS_LONG, "9223372036854775808", 1, nullptr},
      {XML_SCHEMAS_ULONG, "18446744073709551615", 0, "18446744073709551615"},
      {XML_SCHEMAS_ULONG, "18446744073709551616", 1, nullptr},
      {XML_SCHEMAS_ULONG, "-1", 1, nullptr},
      {XML_SCHEMAS_ULONG, "-0", 0, "-0"},
      {XML_SCHEMAS_UINT, "4294967295", 0, "4294967295"},
      {XML_SCHEMAS_UINT, "4294967296", 1, nullptr},
      {XML_SCHEMAS_SHORT, "-32768", 0, "-32768"},
      {XML_SCHEMAS_SHORT, "32768", 1, nullptr},
      {XML_SCHEMAS_USHORT, "65535", 0, "65535"},
      {XML_SCHEMAS_USHORT, "65536", 1, nullptr},
      {XML_SCHEMAS_BYTE, "-128", 0, "-128"},
      {XML_SCHEMAS_BYTE, "128", 1, nullptr},
      {XML_SCHEMAS_UBYTE, "255", 0, "255"},
      {XML_SCHEMAS_UBYTE, "256", 1, nullptr},
      {XML_SCHEMAS_NNINTEGER, "-0", 0, "-0"},
      {XML_SCHEMAS_NNINTEGER, "-1", 1, nullptr},
      {XML_SCHEMAS_PINTEGER, "1", 0, "1"},
      {XML_SCHEMAS_PINTEGER, "-0", 1, nullptr},
      {XML_SCHEMAS_PINTEGER, "0", 1, nullptr},
      {XML_SCHEMAS_NPINTEGER, "0", 0, "0"},
      {XML_SCHEMAS_NPINTEGER, "1", 1, nullptr},
      {XML_SCHEMAS_NINTEGER, "-1", 0, "-1"},
      {XML_SCHEMAS_NINTEGER, "-0", 1, nullptr},
      {XML_SCHEMAS_NINTEGER, "0", 1, nullptr},
  };
  // Integer limits are exact: int takes -2147483648..2147483647 and long takes
  // ±9223372036854775807 plus -9223372036854775808. unsignedLong and nonNegativeInteger take "-0"
  // but not "-1". positiveInteger rejects "0" and "-0", and negativeInteger rejects both as well.
  RUN(kCases);
}

// The stored decimal text always has an explicit sign and at least one fraction digit. intDigits
// counts integer digits without leading zeros, giving 1 for "+1.0", and fracDigits counts the
// fraction digits kept: "12.50" keeps 1 and "-0.0012" keeps 4.
TEST(SchemaTypesDecimal, NormalisedTextAndDigitCounts) {
  struct {
    int type;
    const char* text;
    const char* str;
    int int_digits, frac_digits;
  } const kCases[] = {
      {XML_SCHEMAS_DECIMAL, "  12.50 ", "+12.5", 2, 1},  {XML_SCHEMAS_DECIMAL, "00.", "+0.0", 1, 1},
      {XML_SCHEMAS_DECIMAL, "-0.0012", "-0.0012", 1, 4}, {XML_SCHEMAS_INTEGER, "-0", "-0.0", 1, 1},
      {XML_SCHEMAS_INTEGER, "+0001", "+1.0", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    xmlSchemaValPtr v = nullptr;
    ASSERT_EQ(xmlSchemaValidatePredefinedType(T(c.type), X(c.text), &v), 0);
    EXPECT_STREQ(C(v->value.decimal.str), c.str);
    EXPECT_EQ(v->value.decimal.intDigits, c.int_digits);
    EXPECT_EQ(v->value.decimal.fracDigits, c.frac_digits);
    xmlSchemaFreeValue(v);
  }
}

TEST(SchemaTypesFloat, LexicalFormsAndSpecialValues) {
  // The canonical double is one digit, a point, 14 fraction digits and a signed two-digit
  // exponent, so "1.5" becomes "1.50000000000000e+00". NaN, INF and -INF are accepted only in that
  // exact case, and "+INF" is rejected.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_DOUBLE, "1.5", 0, "1.50000000000000e+00"},
      {XML_SCHEMAS_DOUBLE, " -1E4 ", 0, "-1.00000000000000e+04"},
      {XML_SCHEMAS_DOUBLE, ".5e-1", 0, "5.00000000000000e-02"},
      {XML_SCHEMAS_DOUBLE, "5.", 0, "5.00000000000000e+00"},
      {XML_SCHEMAS_DOUBLE, "NaN", 0, "NaN"},
      {XML_SCHEMAS_DOUBLE, "INF", 0, "INF"},
      {XML_SCHEMAS_DOUBLE, "-INF", 0, "-INF"},
      {XML_SCHEMAS_DOUBLE, "+INF", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, "nan", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, "1e", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, ".", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, "e5", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, "0x10", 1, nullptr},
      {XML_SCHEMAS_DOUBLE, "1.0 f", 1, nullptr},
      {XML_SCHEMAS_FLOAT, "0.25", 0, "2.50000000000000e-01"},
      {XML_SCHEMAS_FLOAT, "-INF", 0, "-INF"},
      {XML_SCHEMAS_FLOAT, "1e50", 0, "INF"},
      {XML_SCHEMAS_FLOAT, "", 1, nullptr},
  };
  // For float, "1e50" is beyond the float range, yet it is accepted and its canonical text is
  // "INF".
  RUN(kCases);
}

TEST(SchemaTypesBoolean, Forms) {
  // Only true, false, 1 and 0 in lower case are accepted, outer whitespace allowed, and 1 and 0
  // are canonicalised to the words.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_BOOLEAN, "true", 0, "true"},   {XML_SCHEMAS_BOOLEAN, " 1 ", 0, "true"},
      {XML_SCHEMAS_BOOLEAN, "false", 0, "false"}, {XML_SCHEMAS_BOOLEAN, "0", 0, "false"},
      {XML_SCHEMAS_BOOLEAN, "TRUE", 1, nullptr},  {XML_SCHEMAS_BOOLEAN, "10", 1, nullptr},
      {XML_SCHEMAS_BOOLEAN, "truex", 1, nullptr}, {XML_SCHEMAS_BOOLEAN, "", 1, nullptr},
  };
  RUN(kCases);
  xmlSchemaValPtr v = nullptr;
  ASSERT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_BOOLEAN), X("true"), &v), 0);
  EXPECT_EQ(xmlSchemaValueGetAsBoolean(v), 1);
  xmlSchemaFreeValue(v);
}

TEST(SchemaTypesBinary, HexAndBase64) {
  // Hex canonicalises to upper case, and an odd number of digits is rejected. Base64 drops inner
  // spaces, so "QU JD" becomes "QUJD"; padding must complete a group of four, and nothing may
  // follow it.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_HEXBINARY, "0a1b", 0, "0A1B"},
      {XML_SCHEMAS_HEXBINARY, "", 0, ""},
      {XML_SCHEMAS_HEXBINARY, "0A1", 1, nullptr},
      {XML_SCHEMAS_HEXBINARY, "0G", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QUJD", 0, "QUJD"},
      {XML_SCHEMAS_BASE64BINARY, "QU JD", 0, "QUJD"},
      {XML_SCHEMAS_BASE64BINARY, "QQ==", 0, "QQ=="},
      {XML_SCHEMAS_BASE64BINARY, "QUI=", 0, "QUI="},
      {XML_SCHEMAS_BASE64BINARY, "", 0, ""},
      {XML_SCHEMAS_BASE64BINARY, "QR==", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QUJ=", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QU=", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QQ===", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QQ=A", 1, nullptr},
      {XML_SCHEMAS_BASE64BINARY, "QUJ", 1, nullptr},
  };
  RUN(kCases);
  struct {
    int type;
    const char* text;
    unsigned length;
  } const kLengths[] = {{XML_SCHEMAS_HEXBINARY, "0a1b", 2},
                        {XML_SCHEMAS_BASE64BINARY, "QUJD", 3},
                        {XML_SCHEMAS_BASE64BINARY, "QQ==", 1},
                        {XML_SCHEMAS_BASE64BINARY, "QUJDQUI=", 5}};
  // The length is the decoded byte count. Two hex digits make a byte, so "0a1b" gives 2. Each four
  // base64 characters make three bytes minus one per '=', so "QUJDQUI=" gives 3 + 2 = 5.
  for (const auto& c : kLengths) {
    SCOPED_TRACE(c.text);
    xmlSchemaValPtr v = nullptr;
    ASSERT_EQ(xmlSchemaValidatePredefinedType(T(c.type), X(c.text), &v), 0);
    EXPECT_EQ(v->value.binary.length, c.length);
    xmlSchemaFreeValue(v);
  }
}

TEST(SchemaTypesStrings, NamesTokensLanguageAndUris) {
  // A language subtag of nine letters is rejected, as is a trailing '-'. A list of only blanks is
  // rejected for NMTOKENS, but "" is accepted for IDREFS, and "a 1b" gives 2 rather than 1. anyURI
  // trims the outer spaces but keeps the inner ones.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_TOKEN, "  a \t b  ", 0, "a b"},
      {XML_SCHEMAS_NORMSTRING, "a\tb\n", 0, "a b "},
      {XML_SCHEMAS_LANGUAGE, "en-GB", 0, "en-GB"},
      {XML_SCHEMAS_LANGUAGE, " x-klingon1 ", 0, "x-klingon1"},
      {XML_SCHEMAS_LANGUAGE, "abcdefghi", 1, nullptr},
      {XML_SCHEMAS_LANGUAGE, "en-", 1, nullptr},
      {XML_SCHEMAS_LANGUAGE, "1en", 1, nullptr},
      {XML_SCHEMAS_LANGUAGE, "en-123456789", 1, nullptr},
      {XML_SCHEMAS_NMTOKEN, " -12.x ", 0, "-12.x"},
      {XML_SCHEMAS_NMTOKEN, "a b", 1, nullptr},
      {XML_SCHEMAS_NAME, "x:y", 0, "x:y"},
      {XML_SCHEMAS_NAME, "1x", 1, nullptr},
      {XML_SCHEMAS_NCNAME, "x_y", 0, "x_y"},
      {XML_SCHEMAS_NCNAME, "x:y", 1, nullptr},
      {XML_SCHEMAS_NCNAME, "", 1, nullptr},
      {XML_SCHEMAS_ID, "id1", 0, "id1"},
      {XML_SCHEMAS_IDREF, "id1", 0, "id1"},
      {XML_SCHEMAS_QNAME, "p:local", 0, "p:local"},
      {XML_SCHEMAS_QNAME, "p:", 1, nullptr},
      {XML_SCHEMAS_NMTOKENS, " a  b ", 0, nullptr},
      {XML_SCHEMAS_NMTOKENS, "   ", 1, nullptr},
      {XML_SCHEMAS_NMTOKENS, "a <", 1, nullptr},
      {XML_SCHEMAS_IDREFS, "", 0, nullptr},
      {XML_SCHEMAS_IDREFS, "a b", 0, nullptr},
      {XML_SCHEMAS_IDREFS, "a 1b", 2, nullptr},
      {XML_SCHEMAS_ANYURI, "", 0, ""},
      {XML_SCHEMAS_ANYURI, " http://example.org/a b ", 0, "http://example.org/a b"},
      {XML_SCHEMAS_ANYURI, "urn:x{y}", 0, "urn:x{y}"},
      {XML_SCHEMAS_ANYURI, "http://[bad", 1, nullptr},
      {XML_SCHEMAS_ENTITY, "e", 3, nullptr},
      {XML_SCHEMAS_ENTITIES, "e", 3, nullptr},
      {XML_SCHEMAS_NOTATION, "n", 3, nullptr},
  };
  // ENTITY, ENTITIES and NOTATION give 3 through this entry, which takes no node; NOTATION gives
  // the same 3 below when its node is null.
  RUN(kCases);
}

TEST(SchemaTypesDates, FormsLimitsAndCanonicalTexts) {
  // A time zone is folded into UTC and written as Z: 13:20-05:00 becomes 18:20Z, and 23:00-01:00
  // on 31 December 1999 rolls over to 1 January 2000. The offset may go up to ±14:00 exactly, and
  // 24:00:00 is accepted only with zero minutes and seconds.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_DATETIME, "2004-04-12T13:20:00", 0, "2004-04-12T13:20:00"},
      {XML_SCHEMAS_DATETIME, "2004-04-12T13:20:00.5-05:00", 0, "2004-04-12T18:20:00.5Z"},
      {XML_SCHEMAS_DATETIME, "2004-04-12T13:20:00+14:00", 0, "2004-04-11T23:20:00Z"},
      {XML_SCHEMAS_DATETIME, "2004-04-12T13:20:00+14:01", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2004-04-12T13:20:00+13:60", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "1999-12-31T23:00:00-01:00", 0, "2000-01-01T00:00:00Z"},
      {XML_SCHEMAS_DATETIME, "2000-01-01T24:00:00", 0, "2000-01-01T24:00:00"},
      {XML_SCHEMAS_DATETIME, "2000-01-01T24:00:01", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01T23:59:60", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01T23:60:00", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00 ", 0, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01T1:00:00", 1, nullptr},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00.", 1, nullptr},
      {XML_SCHEMAS_DATE, "2004-02-29", 0, "2004-02-29"},
      {XML_SCHEMAS_DATE, "2000-02-29", 0, "2000-02-29"},
      {XML_SCHEMAS_DATE, "1900-02-29", 1, nullptr},
      {XML_SCHEMAS_DATE, "2001-02-29", 1, nullptr},
      {XML_SCHEMAS_DATE, "2001-04-31", 1, nullptr},
      {XML_SCHEMAS_DATE, "2004-05", 1, nullptr},
      {XML_SCHEMAS_DATE, "-0044-03-15", 0, "-0044-03-15"},
      {XML_SCHEMAS_DATE, "12345-01-01", 0, "12345-01-01"},
      {XML_SCHEMAS_DATE, "012345-01-01", 1, nullptr},
      {XML_SCHEMAS_DATE, "0000-01-01", 1, nullptr},
      {XML_SCHEMAS_DATE, "999-01-01", 1, nullptr},
      {XML_SCHEMAS_DATE, "2000-13-01", 1, nullptr},
      {XML_SCHEMAS_DATE, "2000-00-01", 1, nullptr},
      {XML_SCHEMAS_DATE, "2000-01-01Z", 0, "2000-01-01Z"},
      {XML_SCHEMAS_GYEAR, "9223372036854775807", 0, "9223372036854775807"},
      {XML_SCHEMAS_GYEAR, "9223372036854775808", 1, nullptr},
      {XML_SCHEMAS_GYEAR, "-9223372036854775807", 0, "-9223372036854775807"},
      {XML_SCHEMAS_GYEAR, "-0044", 0, "-0044"},
      {XML_SCHEMAS_GYEAR, "2000+05:00", 0, "2000"},
      {XML_SCHEMAS_GYEARMONTH, "-0044-03", 0, "-0044-03"},
      {XML_SCHEMAS_GYEARMONTH, "2000-1", 1, nullptr},
      {XML_SCHEMAS_TIME, "24:00:00", 0, "24:00:00"},
      {XML_SCHEMAS_TIME, "24:00:01", 1, nullptr},
      {XML_SCHEMAS_TIME, "10:00:00+02:00", 0, "08:00:00Z"},
      {XML_SCHEMAS_TIME, "10:00:05.25", 0, "10:00:05.25"},
      {XML_SCHEMAS_TIME, "10:00:00x", 1, nullptr},
      {XML_SCHEMAS_TIME, "10:00", 1, nullptr},
      {XML_SCHEMAS_GMONTHDAY, "--02-29", 0, "--02-29"},
      {XML_SCHEMAS_GMONTHDAY, "--02-30", 1, nullptr},
      {XML_SCHEMAS_GMONTHDAY, "--04-31", 1, nullptr},
      {XML_SCHEMAS_GMONTH, "--05", 0, "--05"},
      {XML_SCHEMAS_GMONTH, "--05-05:00", 0, "--05"},
      {XML_SCHEMAS_GMONTH, "---05", 1, nullptr},
      {XML_SCHEMAS_GMONTH, "--13", 1, nullptr},
      {XML_SCHEMAS_GDAY, "---05", 0, "---05"},
      {XML_SCHEMAS_GDAY, "---32", 1, nullptr},
      {XML_SCHEMAS_GDAY, "---05Z", 0, "---05"},
  };
  // A year needs at least four digits, more are allowed only without a leading zero, and 0000 is
  // rejected. Leap days follow the 400-year rule, so 1900 fails and 2000 passes. A gYear or gMonth
  // drops its zone in the canonical text, while a date keeps "Z".
  RUN(kCases);
  xmlSchemaValPtr v = nullptr;
  ASSERT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_GMONTH), X("--05-05:00"), &v), 0);
  // tzOffset is stored in minutes: -05:00 gives -300, and tzFlag records that a zone was given.
  EXPECT_EQ(v->value.date.month, 5u);
  EXPECT_EQ(v->value.date.tzFlag, 1u);
  EXPECT_EQ(v->value.date.tzOffset, -300);
  xmlSchemaFreeValue(v);
}

TEST(SchemaTypesDurations, FormsFieldsAndCanonicalTexts) {
  // The canonical text always lists all six fields. Seconds carry upward, so 90061 s = 1 day +
  // 3661 s = 1D1H1M1S, and months carry into years, so 13M becomes 1Y1M. The year limit matches
  // 768614336404564650 × 12 = 9223372036854775800 ≤ 9223372036854775807, which one more year would
  // pass.
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_DURATION, "P1Y2M3DT10H30M", 0, "P1Y2M3DT10H30M0S"},
      {XML_SCHEMAS_DURATION, "-P1D", 0, "-P0Y0M1DT0H0M0S"},
      {XML_SCHEMAS_DURATION, "PT36H", 0, "P0Y0M1DT12H0M0S"},
      {XML_SCHEMAS_DURATION, "PT1.5S", 0, "P0Y0M0DT0H0M1.5S"},
      {XML_SCHEMAS_DURATION, "PT90061S", 0, "P0Y0M1DT1H1M1S"},
      {XML_SCHEMAS_DURATION, "P13M", 0, "P1Y1M0DT0H0M0S"},
      {XML_SCHEMAS_DURATION, "P0D", 0, "P0Y0M0DT0H0M0S"},
      {XML_SCHEMAS_DURATION, "P768614336404564650Y", 0, nullptr},
      {XML_SCHEMAS_DURATION, "P768614336404564651Y", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P9223372036854775808D", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P9223372036854775807DT24H", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1.5D", 1, nullptr},
      {XML_SCHEMAS_DURATION, "PT", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1DT", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1H", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1D1Y", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1Y1Y", 1, nullptr},
      {XML_SCHEMAS_DURATION, "PT1H1D", 1, nullptr},
      {XML_SCHEMAS_DURATION, "P1DTT1H", 1, nullptr},
      {XML_SCHEMAS_DURATION, "+P1D", 1, nullptr},
      {XML_SCHEMAS_DURATION, "PT1.S", 1, nullptr},
  };
  // Only seconds may have a fraction, and it needs a digit after the point. Fields must come in
  // order, at most once each, with time fields only after T. The sign may be only a leading '-'.
  RUN(kCases);
  xmlSchemaValPtr v = nullptr;
  ASSERT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_DURATION), X("P1Y2M3DT10H30M"), &v), 0);
  // months = 1 × 12 + 2 = 14; seconds = 10 × 3600 + 30 × 60 = 37800; days are kept apart as 3.
  EXPECT_EQ(v->value.dur.months, 14);
  EXPECT_EQ(v->value.dur.days, 3);
  EXPECT_EQ(v->value.dur.seconds, 37800);
  xmlSchemaFreeValue(v);
  ASSERT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_DURATION), X("-P1D"), &v), 0);
  // The sign is applied to the stored fields, so -P1D stores days as -1.
  EXPECT_EQ(v->value.dur.days, -1);
  xmlSchemaFreeValue(v);
}

TEST(SchemaTypesEntryPoints, NormalisationSwitches) {
  xmlSchemaValPtr v = nullptr;
  // The normalising entry builds no string value; the raw one keeps the text.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_STRING), X(" a\tb "), &v, nullptr), 0);
  // The string type gives 0, but the normalising entry leaves v null.
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(XML_SCHEMAS_STRING), X(" a\tb "), &v, nullptr), 0);
  EXPECT_STREQ(C(xmlSchemaValueGetAsString(v)), " a\tb ");
  xmlSchemaFreeValue(v);
  // Checking against anyType gives a value typed anySimpleType.
  ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(XML_SCHEMAS_ANYTYPE), X("x"), &v, nullptr), 0);
  EXPECT_EQ(xmlSchemaGetValType(v), XML_SCHEMAS_ANYSIMPLETYPE);
  xmlSchemaFreeValue(v);
  // Without normalisation a token keeps its inner tab.
  ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(XML_SCHEMAS_TOKEN), X("a\tb"), &v, nullptr), 0);
  EXPECT_STREQ(C(v->value.str), "a\tb");
  xmlSchemaFreeValue(v);
  // normalizedString likewise keeps the tab when no normalisation is asked for.
  ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(XML_SCHEMAS_NORMSTRING), X("a\tb"), &v, nullptr), 0);
  EXPECT_STREQ(C(v->value.str), "a\tb");
  xmlSchemaFreeValue(v);
  // A null text counts as "", a null type is an internal error.
  EXPECT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_DECIMAL), nullptr, &v), 1);
  EXPECT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_STRING), nullptr, &v), 0);
  // v is not read after these calls, so no value has to be freed here.
  EXPECT_EQ(xmlSchemaValidatePredefinedType(nullptr, X("1"), &v), -1);
}

// A document with a DTD declaring an unparsed entity and a notation, an
// element in a namespace, and attributes to check values against.
class SchemaTypesDoc : public testing::Test {
 protected:
  // The DTD gives a notation, an unparsed entity "pic", and a parsed entity "txt". The root
  // declares a default namespace and the prefix p, and its four attributes are separate targets,
  // so the ID and reference marks of one check do not touch another.
  void SetUp() override {
    static const char kDoc[] =
        "<!DOCTYPE r [<!NOTATION gif SYSTEM 'image/gif'>"
        "<!ENTITY pic SYSTEM 'pic.gif' NDATA gif><!ENTITY txt 'text'>]>"
        "<r xmlns='urn:default' xmlns:p='urn:p' a='1' b='2' c='3' d='4'/>";
    // The length excludes the terminating NUL of the array.
    doc_ = xmlReadMemory(kDoc, int(sizeof kDoc - 1), "doc.xml", nullptr, 0);
    ASSERT_NE(doc_, nullptr);
    root_ = xmlDocGetRootElement(doc_);
  }
  void TearDown() override { xmlFreeDoc(doc_); }
  // Returns the attribute as a node pointer, the kind the check entry points take as context.
  xmlNodePtr attr(const char* name) {
    return reinterpret_cast<xmlNodePtr>(xmlHasProp(root_, X(name)));
  }
  xmlDocPtr doc_ = nullptr;
  xmlNodePtr root_ = nullptr;
};

// Prefixes are resolved against the namespaces in scope at the root. An unprefixed name takes the
// default namespace, the xml prefix is always bound, and an unknown prefix gives 1. The canonical
// text of a QName is "{namespace}local".
TEST_F(SchemaTypesDoc, QNameResolvesPrefixesAtTheNode) {
  struct {
    const char* text;
    int result;
    const char* canon;
  } const kCases[] = {
      {"p:x", 0, "{urn:p}x"},
      {"x", 0, "{urn:default}x"},
      {"q:x", 1, nullptr},
      {"xml:lang", 0, "{http://www.w3.org/XML/1998/namespace}lang"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    xmlSchemaValPtr v = nullptr;
    // v is freed even when it stays null for a failing row.
    EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_QNAME), X(c.text), &v, root_), c.result);
    if (c.canon != nullptr) {
      EXPECT_EQ(canon(v), c.canon);
    }
    xmlSchemaFreeValue(v);
  }
}

TEST_F(SchemaTypesDoc, NotationsAndEntitiesComeFromTheDtd) {
  xmlSchemaValPtr v = nullptr;
  // A NOTATION must name a notation declared in the DTD, and its value keeps that name.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_NOTATION), X("gif"), &v, root_), 0);
  EXPECT_STREQ(C(v->value.qname.name), "gif");
  xmlSchemaFreeValue(v);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_NOTATION), X("png"), nullptr, root_), 1);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_NOTATION), X("gif"), nullptr, nullptr), 3);
  // An ENTITY must name an unparsed entity; the outer spaces are trimmed, and the attribute is
  // marked as an entity attribute. The parsed entity "txt" and an undeclared name both give 4,
  // while a text that is not a valid name gives 1.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITY), X(" pic "), nullptr, attr("a")), 0);
  EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("a"))->attrType, XML_ATTR_TYPE_ENTITY);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITY), X("txt"), nullptr, root_), 4);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITY), X("none"), nullptr, root_), 4);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITY), X("1x"), nullptr, root_), 1);
  // Every item of ENTITIES must be an unparsed entity, and the list may not be empty.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITIES), X("pic pic"), nullptr, attr("b")),
            0);
  EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("b"))->attrType, XML_ATTR_TYPE_ENTITIES);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITIES), X(""), nullptr, root_), 1);
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ENTITIES), X("pic txt"), nullptr, root_), 1);
}

TEST_F(SchemaTypesDoc, IdsRegisterOnceAndRefsAreRecorded) {
  xmlSchemaValPtr v = nullptr;
  // The ID text is trimmed, the attribute is marked as an ID, and it is registered in the document
  // under "k1".
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ID), X(" k1 "), &v, attr("a")), 0);
  EXPECT_STREQ(C(xmlSchemaValueGetAsString(v)), "k1");
  xmlSchemaFreeValue(v);
  EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("a"))->attrType, XML_ATTR_TYPE_ID);
  EXPECT_EQ(xmlGetID(doc_, X("k1")), reinterpret_cast<xmlAttrPtr>(attr("a")));
  // The same ID on a second attribute is a duplicate; nothing is returned.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ID), X("k1"), &v, attr("b")), 2);
  EXPECT_EQ(v, nullptr);
  // Checking the registered attribute again changes nothing.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_ID), X("k1"), nullptr, attr("a")), 0);
  // An IDREF marks its attribute and records a reference to "k1" in the document.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_IDREF), X("k1"), nullptr, attr("c")), 0);
  EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("c"))->attrType, XML_ATTR_TYPE_IDREF);
  EXPECT_NE(xmlGetRefs(doc_, X("k1")), nullptr);
  // "k2" has no ID in the document, yet the check passes, so references are recorded rather than
  // resolved here.
  EXPECT_EQ(xmlSchemaValPredefTypeNode(T(XML_SCHEMAS_IDREFS), X("k1 k2"), nullptr, attr("d")), 0);
  EXPECT_EQ(reinterpret_cast<xmlAttrPtr>(attr("d"))->attrType, XML_ATTR_TYPE_IDREFS);
}

// Every allocation made while checking a text and building its value can
// fail: the result is -1 and nothing leaks.
TEST(SchemaTypesOom, ParsingEveryFamily) {
  // The table is built before the sweep, so the failing allocations fall in parsing, not in
  // building the table.
  ASSERT_EQ(xmlSchemaInitTypes(), 0);
  // One row per family; the expected canonical texts match the earlier tables, such as "12.50" →
  // "12.5" and "P1D" → "P0Y0M1DT0H0M0S".
  static const ValueCase kCases[] = {
      {XML_SCHEMAS_DECIMAL, " 12.50 ", 0, "12.5"},
      {XML_SCHEMAS_INT, " 12 ", 0, "12"},
      {XML_SCHEMAS_TOKEN, " a  b ", 0, "a b"},
      {XML_SCHEMAS_NORMSTRING, "a\tb", 0, "a b"},
      {XML_SCHEMAS_LANGUAGE, "en", 0, "en"},
      {XML_SCHEMAS_NAME, "n", 0, "n"},
      {XML_SCHEMAS_ANYURI, "http://x/ y", 0, "http://x/ y"},
      {XML_SCHEMAS_HEXBINARY, "0a", 0, "0A"},
      {XML_SCHEMAS_BASE64BINARY, "QQ==", 0, "QQ=="},
      {XML_SCHEMAS_QNAME, "a", 0, "a"},
      {XML_SCHEMAS_DATETIME, "2000-01-01T00:00:00Z", 0, "2000-01-01T00:00:00Z"},
      {XML_SCHEMAS_DURATION, "P1D", 0, "P0Y0M1DT0H0M0S"},
      {XML_SCHEMAS_NMTOKENS, "a b", 0, nullptr},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.text);
    // A round either fully succeeds or returns -1 with no value and an out-of-memory error in the
    // datatype domain.
    qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
      xmlSchemaValPtr v = nullptr;
      int r = xmlSchemaValidatePredefinedType(T(c.type), X(c.text), &v);
      if (r != 0) {
        EXPECT_TRUE(fail.triggered());
        EXPECT_EQ(r, -1);
        EXPECT_EQ(v, nullptr);
        const xmlError* err = xmlGetLastError();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
        EXPECT_EQ(err->domain, XML_FROM_DATATYPE);
        return;
      }
      // The canonical text and the copy also allocate, so either may fail in a round that parsed
      // successfully; such a failure is accepted only when the fail object reports that it was
      // triggered.
      if (c.canon != nullptr) {
        const xmlChar* s = nullptr;
        int cr = xmlSchemaGetCanonValue(v, &s);
        if (cr == 0) {
          EXPECT_STREQ(C(s), c.canon);
        } else {
          EXPECT_TRUE(fail.triggered());
          EXPECT_EQ(cr, -1);
          EXPECT_EQ(s, nullptr);
        }
        xmlFree(const_cast<xmlChar*>(s));
        xmlSchemaValPtr copy = xmlSchemaCopyValue(v);
        EXPECT_TRUE(copy != nullptr || fail.triggered());
        if (copy != nullptr) {
          EXPECT_EQ(xmlSchemaCompareValues(v, copy), 0);
        }
        xmlSchemaFreeValue(copy);
      }
      // The parsed value is freed on every successful round, whether or not its canonical text was
      // checked.
      xmlSchemaFreeValue(v);
    });
  }
}

// The checks that use a document meet allocation failures too: namespace
// lookups, ID registration and references give -1 and leak nothing.
TEST(SchemaTypesOom, DocumentSideEffects) {
  ASSERT_EQ(xmlSchemaInitTypes(), 0);
  static const char kDoc[] =
      "<!DOCTYPE r [<!NOTATION gif SYSTEM 'g'>]><r xmlns:p='urn:p' a='1' b='2'/>";
  // Each round parses its own document, so an ID registered in one round cannot make the next
  // round's ID a duplicate.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    // Error output is silenced, because the parse itself may meet the failure; in that case there
    // is nothing to check.
    xmlDocPtr doc = xmlReadMemory(kDoc, int(sizeof kDoc - 1), "doc.xml", nullptr,
                                  XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
    if (doc == nullptr) return;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr a = reinterpret_cast<xmlNodePtr>(xmlHasProp(root, X("a")));
    xmlNodePtr b = reinterpret_cast<xmlNodePtr>(xmlHasProp(root, X("b")));
    const struct {
      int type;
      const char* text;
      xmlNodePtr node;
    } kChecks[] = {{XML_SCHEMAS_QNAME, " p:x ", root},
                   {XML_SCHEMAS_NOTATION, "gif", root},
                   {XML_SCHEMAS_ID, "k1", a},
                   {XML_SCHEMAS_IDREFS, "k1 k2", b}};
    // Every check runs even after an earlier one fails. A nonzero result is accepted only when a
    // failure was triggered, and then it must be -1.
    for (const auto& c : kChecks) {
      xmlSchemaValPtr v = nullptr;
      int r = xmlSchemaValPredefTypeNode(T(c.type), X(c.text), &v, c.node);
      if (r != 0) {
        EXPECT_TRUE(fail.triggered()) << c.text;
        EXPECT_EQ(r, -1) << c.text;
      }
      xmlSchemaFreeValue(v);
    }
    // Freeing the document also releases the ID and reference records made by the checks.
    xmlFreeDoc(doc);
  });
}

}  // namespace
