// Comparison of typed values (decimals, floating point, dates across time
// zones and kinds, durations, strings under whitespace modes, names,
// binary) and the facet checks, as tables.
#include <gtest/gtest.h>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets a C string as xmlChar text without copying, so the result lives only as long as the
// argument.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Codes are plain ints so the tables can store them; the cast turns them back into the type enum.
xmlSchemaTypePtr T(int code) {
  return xmlSchemaGetBuiltInType(static_cast<xmlSchemaValType>(code));
}

// The value of text as type code (test failure when invalid).
xmlSchemaValPtr V(int code, const char* text) {
  // Parsed without normalisation, so blanks around a string stay part of its value; a failed parse
  // is reported with the type code and the text.
  xmlSchemaValPtr v = nullptr;
  EXPECT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(code), X(text), &v, nullptr), 0)
      << code << " '" << text << "'";
  return v;
}

// want is the expected result of comparing x with y: -1, 0 or 1 for an order, and 2 or -2 as the
// tables give them. 2 appears for pairs that can't be ordered, such as a zoned and an unzoned
// dateTime at the same clock time. -2 appears for pairs of unrelated kinds, such as decimal
// against double.
struct CompareCase {
  int xt;
  const char* x;
  int yt;
  const char* y;
  int want;
};

void run_compare(const CompareCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const CompareCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.x << " <=> " << c.y);
    xmlSchemaValPtr x = V(c.xt, c.x);
    xmlSchemaValPtr y = V(c.yt, c.y);
    EXPECT_EQ(xmlSchemaCompareValues(x, y), c.want);
    // Swapping the operands mirrors the order; 0, 2 and -2 stay.
    int mirrored = c.want == 1 || c.want == -1 ? -c.want : c.want;
    EXPECT_EQ(xmlSchemaCompareValues(y, x), mirrored);
    xmlSchemaFreeValue(x);
    xmlSchemaFreeValue(y);
  }
}

// Gives the element count of a true array; passing a pointer instead would give a wrong count.
#define RUN(table) run_compare(table, sizeof(table) / sizeof(table[0]))

TEST(SchemaCompare, NumbersBooleansAndBinary) {
  // Numbers compare by value whatever their spelling or derived type: 1.000 equals +0001, -0
  // equals 0.0, and a long beats an unsignedByte. In these rows NaN ranks above 1e300 and equals
  // itself, and float 1.5 equals double 1.5 since 1.5 is exact in both. hexBinary ignores case, so
  // 0a equals 0A, and a proper prefix sorts first, so 0A comes before 0A0B.
  static const CompareCase kCases[] = {
      {XML_SCHEMAS_DECIMAL, "1.000", XML_SCHEMAS_INTEGER, "+0001", 0},
      {XML_SCHEMAS_DECIMAL, "-0", XML_SCHEMAS_DECIMAL, "0.0", 0},
      {XML_SCHEMAS_DECIMAL, "10", XML_SCHEMAS_DECIMAL, "9.99", 1},
      {XML_SCHEMAS_DECIMAL, "-10", XML_SCHEMAS_DECIMAL, "-9.99", -1},
      {XML_SCHEMAS_DECIMAL, "12.5", XML_SCHEMAS_DECIMAL, "12.45", 1},
      {XML_SCHEMAS_DECIMAL, "-1", XML_SCHEMAS_BYTE, "1", -1},
      {XML_SCHEMAS_DECIMAL, "0.001", XML_SCHEMAS_DECIMAL, "-0.001", 1},
      {XML_SCHEMAS_LONG, "123456789012345678", XML_SCHEMAS_UBYTE, "255", 1},
      {XML_SCHEMAS_DECIMAL, "1", XML_SCHEMAS_DOUBLE, "1", -2},
      {XML_SCHEMAS_DOUBLE, "NaN", XML_SCHEMAS_DOUBLE, "1e300", 1},
      {XML_SCHEMAS_DOUBLE, "NaN", XML_SCHEMAS_DOUBLE, "NaN", 0},
      {XML_SCHEMAS_FLOAT, "1.5", XML_SCHEMAS_DOUBLE, "1.5", 0},
      {XML_SCHEMAS_DOUBLE, "-INF", XML_SCHEMAS_FLOAT, "-1e38", -1},
      {XML_SCHEMAS_DOUBLE, "2", XML_SCHEMAS_DOUBLE, "1", 1},
      {XML_SCHEMAS_BOOLEAN, "true", XML_SCHEMAS_BOOLEAN, "false", 1},
      {XML_SCHEMAS_BOOLEAN, "1", XML_SCHEMAS_BOOLEAN, "true", 0},
      {XML_SCHEMAS_BOOLEAN, "1", XML_SCHEMAS_DECIMAL, "1", -2},
      {XML_SCHEMAS_HEXBINARY, "0A", XML_SCHEMAS_HEXBINARY, "0A0B", -1},
      {XML_SCHEMAS_HEXBINARY, "0A", XML_SCHEMAS_HEXBINARY, "0b", -1},
      {XML_SCHEMAS_HEXBINARY, "0a", XML_SCHEMAS_HEXBINARY, "0A", 0},
      {XML_SCHEMAS_BASE64BINARY, "QQ==", XML_SCHEMAS_BASE64BINARY, "QQ==", 0},
      {XML_SCHEMAS_HEXBINARY, "41", XML_SCHEMAS_BASE64BINARY, "QQ==", -2},
  };
  RUN(kCases);
}

TEST(SchemaCompare, DatesAcrossTimeZonesAndKinds) {
  // Zoned times compare in UTC. 12:00+01:00 equals 11:00Z, and 00:30+01:00 equals 23:30Z on the
  // day before. Midnight at +14:00 is 10:00Z on the previous day, one second after 09:59:59Z, so
  // the result is 1. Values of different kinds, such as a gYear and a gYearMonth in the same year,
  // give 2, while a later year still orders them.
  static const CompareCase kCases[] = {
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00Z", XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00",
       2},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00Z", XML_SCHEMAS_DATETIME, "2000-01-02T00:00:00",
       -1},
      {XML_SCHEMAS_DATETIME, "2000-01-03T12:00:00Z", XML_SCHEMAS_DATETIME, "2000-01-02T00:00:00",
       1},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00+01:00", XML_SCHEMAS_DATETIME,
       "2000-01-01T11:00:00Z", 0},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00+01:00", XML_SCHEMAS_DATETIME,
       "2000-01-01T11:00:01Z", -1},
      {XML_SCHEMAS_DATETIME, "2000-01-01T00:30:00+01:00", XML_SCHEMAS_DATETIME,
       "1999-12-31T23:30:00Z", 0},
      {XML_SCHEMAS_DATETIME, "2000-03-01T00:00:00+14:00", XML_SCHEMAS_DATETIME,
       "2000-02-29T09:59:59Z", 1},
      {XML_SCHEMAS_DATETIME, "-0001-12-31T23:00:00-01:00", XML_SCHEMAS_DATETIME,
       "0001-01-01T00:00:00Z", 0},
      {XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00", XML_SCHEMAS_DATETIME, "2000-01-01T13:00:00",
       -1},
      {XML_SCHEMAS_DATE, "2000-01-01", XML_SCHEMAS_DATE, "2000-01-02", -1},
      {XML_SCHEMAS_DATE, "-0044-03-15", XML_SCHEMAS_DATE, "0044-03-15", -1},
      {XML_SCHEMAS_DATE, "2000-01-01", XML_SCHEMAS_DATETIME, "2000-01-01T00:00:00", 2},
      {XML_SCHEMAS_TIME, "10:00:00+02:00", XML_SCHEMAS_TIME, "08:00:00Z", 0},
      {XML_SCHEMAS_TIME, "23:00:00-02:00", XML_SCHEMAS_TIME, "00:30:00Z", 1},
      {XML_SCHEMAS_TIME, "10:00:00+02:00", XML_SCHEMAS_TIME, "09:00:00+01:00", 0},
      {XML_SCHEMAS_TIME, "10:00:00.5", XML_SCHEMAS_TIME, "10:00:00.25", 1},
      {XML_SCHEMAS_GYEAR, "2000", XML_SCHEMAS_GYEARMONTH, "2000-01", 2},
      {XML_SCHEMAS_GYEAR, "2000", XML_SCHEMAS_GYEARMONTH, "2001-01", -1},
      {XML_SCHEMAS_GYEAR, "2000", XML_SCHEMAS_GYEAR, "1999", 1},
      {XML_SCHEMAS_GMONTH, "--05", XML_SCHEMAS_GMONTHDAY, "--05-01", 2},
      {XML_SCHEMAS_GMONTH, "--05", XML_SCHEMAS_GMONTH, "--06", -1},
      {XML_SCHEMAS_GDAY, "---05", XML_SCHEMAS_GDAY, "---05", 0},
      {XML_SCHEMAS_GYEAR, "9223372036854775807", XML_SCHEMAS_GYEAR, "2000", -2},
      {XML_SCHEMAS_DATE, "2000-01-01", XML_SCHEMAS_DURATION, "P1D", -2},
      {XML_SCHEMAS_DATE, "2000-01-01", XML_SCHEMAS_STRING, "2000-01-01", -2},
  };
  RUN(kCases);
}

TEST(SchemaCompare, DurationsPartialOrder) {
  // Durations are only partly ordered. A month spans 28 to 31 days, so P1M against P30D gives 2,
  // while P27D is shorter and P32D longer. A year spans 365 or 366 days, so P365D gives 2 and
  // P367D is longer. Exact conversions compare equal, such as P1Y with P12M and P1D with PT24H,
  // and so do zero durations of either sign.
  static const CompareCase kCases[] = {
      {XML_SCHEMAS_DURATION, "P1M", XML_SCHEMAS_DURATION, "P30D", 2},
      {XML_SCHEMAS_DURATION, "P1M", XML_SCHEMAS_DURATION, "P27D", 1},
      {XML_SCHEMAS_DURATION, "P1M", XML_SCHEMAS_DURATION, "P32D", -1},
      {XML_SCHEMAS_DURATION, "P1Y", XML_SCHEMAS_DURATION, "P365D", 2},
      {XML_SCHEMAS_DURATION, "P1Y", XML_SCHEMAS_DURATION, "P367D", -1},
      {XML_SCHEMAS_DURATION, "P1Y", XML_SCHEMAS_DURATION, "P12M", 0},
      {XML_SCHEMAS_DURATION, "P1D", XML_SCHEMAS_DURATION, "PT24H", 0},
      {XML_SCHEMAS_DURATION, "PT1M", XML_SCHEMAS_DURATION, "PT59S", 1},
      {XML_SCHEMAS_DURATION, "-P1D", XML_SCHEMAS_DURATION, "P0D", -1},
      {XML_SCHEMAS_DURATION, "P0D", XML_SCHEMAS_DURATION, "-PT0S", 0},
      {XML_SCHEMAS_DURATION, "P1Y1D", XML_SCHEMAS_DURATION, "P1Y", 1},
      {XML_SCHEMAS_DURATION, "-P1M", XML_SCHEMAS_DURATION, "-P27D", -1},
      {XML_SCHEMAS_DURATION, "P25200470046051299Y", XML_SCHEMAS_DURATION, "P1D", 1},
      {XML_SCHEMAS_DURATION, "P768614336404564650Y", XML_SCHEMAS_DURATION, "P1D", -2},
  };
  RUN(kCases);
}

TEST(SchemaCompare, StringsUnderWhitespaceModes) {
  // xws and yws are the whitespace modes given for x and y, stored as plain ints and cast at the
  // call.
  struct {
    int xt;
    const char* x;
    int xws;
    int yt;
    const char* y;
    int yws;
    int want;
  } const kCases[] = {
      {XML_SCHEMAS_STRING, "a b", 1, XML_SCHEMAS_STRING, "a b", 1, 0},
      {XML_SCHEMAS_STRING, "a", 1, XML_SCHEMAS_STRING, "b", 1, 2},
      {XML_SCHEMAS_STRING, " a \t b ", 3, XML_SCHEMAS_TOKEN, "a b", 3, 0},
      {XML_SCHEMAS_STRING, "a\tb", 2, XML_SCHEMAS_STRING, "a b", 1, 0},
      {XML_SCHEMAS_STRING, "a\tb", 1, XML_SCHEMAS_STRING, "a b", 2, -1},
      {XML_SCHEMAS_STRING, "a  b", 2, XML_SCHEMAS_STRING, "a b", 3, -1},
      {XML_SCHEMAS_TOKEN, "a", 3, XML_SCHEMAS_NCNAME, "b", 3, -1},
      {XML_SCHEMAS_TOKEN, "ab", 3, XML_SCHEMAS_NCNAME, "a", 3, 1},
      {XML_SCHEMAS_ANYURI, "urn:x", 3, XML_SCHEMAS_STRING, "urn:x ", 3, 0},
      {XML_SCHEMAS_STRING, "a", 0, XML_SCHEMAS_STRING, "a", 3, -2},
      {XML_SCHEMAS_STRING, "1", 3, XML_SCHEMAS_DECIMAL, "1", 3, -2},
      {XML_SCHEMAS_STRING, "a", 3, XML_SCHEMAS_QNAME, "a", 3, -2},
  };
  // The rows show mode 3 collapsing " a \t b " to "a b", and mode 2 turning the tab of "a\tb" into
  // a space, so each equals "a b". A mode of 0 on either side gives -2, and so does a string
  // against a decimal or a QName. anyURI against string compares as text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.x << "' <=> '" << c.y << "'");
    xmlSchemaValPtr x = V(c.xt, c.x);
    xmlSchemaValPtr y = V(c.yt, c.y);
    EXPECT_EQ(xmlSchemaCompareValuesWhtsp(x, static_cast<xmlSchemaWhitespaceValueType>(c.xws), y,
                                          static_cast<xmlSchemaWhitespaceValueType>(c.yws)),
              c.want);
    xmlSchemaFreeValue(x);
    xmlSchemaFreeValue(y);
  }
  // Default modes: string preserves, token collapses.
  xmlSchemaValPtr s = V(XML_SCHEMAS_STRING, " a ");
  xmlSchemaValPtr t = V(XML_SCHEMAS_TOKEN, "a");
  // " a " keeps its blanks as a string while the token "a" is collapsed, so the leading space
  // makes s sort first, giving -1.
  EXPECT_EQ(xmlSchemaCompareValues(s, t), -1);
  // A null operand gives -2 on either entry point.
  EXPECT_EQ(xmlSchemaCompareValues(s, nullptr), -2);
  EXPECT_EQ(xmlSchemaCompareValuesWhtsp(nullptr, XML_SCHEMA_WS_COLLAPSE, t, XML_SCHEMA_WS_COLLAPSE),
            -2);
  xmlSchemaFreeValue(s);
  xmlSchemaFreeValue(t);
}

TEST(SchemaCompare, QNamesAndNotations) {
  // NOTATION values take the local name first and the namespace second, the reverse of QName
  // values, so n holds the same name as a and compares equal to it.
  xmlSchemaValPtr a = xmlSchemaNewQNameValue(xmlStrdup(X("urn:x")), xmlStrdup(X("a")));
  xmlSchemaValPtr b = xmlSchemaNewQNameValue(xmlStrdup(X("urn:x")), xmlStrdup(X("a")));
  xmlSchemaValPtr c = xmlSchemaNewQNameValue(nullptr, xmlStrdup(X("a")));
  xmlSchemaValPtr n = xmlSchemaNewNOTATIONValue(xmlStrdup(X("a")), xmlStrdup(X("urn:x")));
  EXPECT_EQ(xmlSchemaCompareValues(a, b), 0);
  // A QName without a namespace and one in urn:x with the same local name give 2.
  EXPECT_EQ(xmlSchemaCompareValues(a, c), 2);
  EXPECT_EQ(xmlSchemaCompareValues(a, n), 0);
  const xmlChar* s = nullptr;
  EXPECT_EQ(xmlSchemaGetCanonValue(a, &s), 0);
  // The canonical form puts the namespace in braces before the local name; the string belongs to
  // the caller and is freed with xmlFree.
  EXPECT_STREQ(reinterpret_cast<const char*>(s), "{urn:x}a");
  xmlFree(const_cast<xmlChar*>(s));
  for (xmlSchemaValPtr v : {a, b, c, n}) xmlSchemaFreeValue(v);
}

// A facet of the given kind whose value is text read as type code (a
// pattern facet gets the compiled pattern instead).
xmlSchemaFacetPtr make_facet(int kind, int code, const char* text) {
  // The facet type is set by hand and the text is kept in value; code is ignored for pattern
  // facets, which is why callers may pass 0.
  xmlSchemaFacetPtr f = xmlSchemaNewFacet();
  f->facetType = kind;
  f->value = xmlStrdup(X(text));
  if (kind == FACET_PATTERN) {
    f->regexp = xmlRegexpCompile(X(text));
  } else {
    EXPECT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(code), X(text), &f->val, nullptr), 0) << text;
  }
  return f;
}

// facet_type is the type the facet text is read as, and value_type the type the value is read as.
// ws is the value's whitespace mode. want is 0 for a pass, a facet-specific code for a violation,
// or -1 when the facet can't be applied.
struct FacetCase {
  int kind;
  int facet_type;
  const char* facet;
  int value_type;
  const char* value;
  int ws;
  int want;
};

TEST(SchemaFacets, EveryFacetKind) {
  // Short names keep each table row on one line.
  constexpr int D = XML_SCHEMAS_DECIMAL, NN = XML_SCHEMAS_NNINTEGER, S = XML_SCHEMAS_STRING;
  // Bounds compare by value, so 10.0 meets maxInclusive 10, and a zoned dateTime bound against an
  // unzoned value fails. P27D stays under maxExclusive P1M but P30D doesn't. totalDigits lets 0.12
  // fit in 3 digits but not 12.34, and a totalDigits or length facet read as decimal gives -1.
  // hexBinary length counts octets, so 0A1B2C is 3. maxLength 2 fails "a  b" collapsed to "a b",
  // while maxLength 4 passes it preserved. The five bytes of the minLength row count as 3
  // characters.
  static const FacetCase kCases[] = {
      {FACET_MIN_INCLUSIVE, D, "10", D, "10", 0, 0},
      {FACET_MIN_INCLUSIVE, D, "10", XML_SCHEMAS_INT, "9", 0, 1833},
      {FACET_MIN_EXCLUSIVE, D, "10", D, "10", 0, 1835},
      {FACET_MIN_EXCLUSIVE, D, "10", D, "10.01", 0, 0},
      {FACET_MAX_INCLUSIVE, D, "10", D, "10.0", 0, 0},
      {FACET_MAX_INCLUSIVE, D, "10", D, "11", 0, 1834},
      {FACET_MAX_EXCLUSIVE, D, "10", D, "10", 0, 1836},
      {FACET_MAX_EXCLUSIVE, D, "10", D, "-11", 0, 0},
      {FACET_MIN_INCLUSIVE, XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00Z", XML_SCHEMAS_DATETIME,
       "2000-01-01T12:00:00", 0, 1833},
      {FACET_MAX_EXCLUSIVE, XML_SCHEMAS_DURATION, "P1M", XML_SCHEMAS_DURATION, "P27D", 0, 0},
      {FACET_MAX_EXCLUSIVE, XML_SCHEMAS_DURATION, "P1M", XML_SCHEMAS_DURATION, "P30D", 0, 1836},
      {FACET_MAX_INCLUSIVE, D, "10", XML_SCHEMAS_DATE, "2000-01-01", 0, -1},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "3", D, "123", 0, 0},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "3", D, "1234", 0, 1837},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "3", D, "0.12", 0, 0},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "3", D, "12.34", 0, 1837},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "1", D, "0", 0, 0},
      {FACET_TOTAL_DIGITS, XML_SCHEMAS_PINTEGER, "3", XML_SCHEMAS_DOUBLE, "1", 0, -1},
      {FACET_TOTAL_DIGITS, D, "3", D, "1", 0, -1},
      {FACET_FRACTION_DIGITS, NN, "2", D, "1.25", 0, 0},
      {FACET_FRACTION_DIGITS, NN, "2", D, "1.255", 0, 1838},
      {FACET_FRACTION_DIGITS, NN, "0", XML_SCHEMAS_INTEGER, "15", 0, 0},
      {FACET_FRACTION_DIGITS, NN, "0", D, "1.5", 0, 1838},
      {FACET_PATTERN, S, "[a-c]+", S, "abc", 0, 0},
      {FACET_PATTERN, S, "[a-c]+", S, "abd", 0, 1839},
      {FACET_PATTERN, S, "\\d{4}", XML_SCHEMAS_GYEAR, "2004", 0, 0},
      {FACET_ENUMERATION, S, "a", S, "a", 0, 0},
      {FACET_ENUMERATION, S, "a", S, "a ", 0, 1840},
      {FACET_ENUMERATION, XML_SCHEMAS_TOKEN, "a b", S, "  a   b ", 3, 0},
      {FACET_ENUMERATION, XML_SCHEMAS_TOKEN, "a b", S, "a b c", 3, 1840},
      {FACET_ENUMERATION, D, "1.0", XML_SCHEMAS_INTEGER, "1", 3, 0},
      {FACET_ENUMERATION, D, "1.0", XML_SCHEMAS_INTEGER, "2", 3, 1840},
      {FACET_ENUMERATION, D, "1.0", XML_SCHEMAS_BOOLEAN, "1", 3, -1},
      {FACET_LENGTH, NN, "3", XML_SCHEMAS_HEXBINARY, "0A1B2C", 0, 0},
      {FACET_LENGTH, NN, "2", XML_SCHEMAS_HEXBINARY, "0A1B2C", 0, 1830},
      {FACET_MAX_LENGTH, NN, "2", S, "a  b", 3, 1832},
      {FACET_MAX_LENGTH, NN, "4", S, "a  b", 1, 0},
      {FACET_MIN_LENGTH, NN, "5", S, "abc", 1, 1831},
      {FACET_MIN_LENGTH, NN, "3", S, "\xC3\xA9t\xC3\xA9", 1, 0},
      {FACET_LENGTH, NN, "3", XML_SCHEMAS_TOKEN, " a  b ", 0, 0},
      {FACET_LENGTH, NN, "1", XML_SCHEMAS_QNAME, "abc", 0, 0},
      {FACET_LENGTH, D, "1.5", S, "a", 0, -1},
      {FACET_WHITESPACE, S, "collapse", S, "a", 0, 0},
  };
  for (const FacetCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "facet " << c.kind << " '" << c.facet << "' value '" << c.value << "'");
    xmlSchemaFacetPtr f = make_facet(c.kind, c.facet_type, c.facet);
    xmlSchemaValPtr v = V(c.value_type, c.value);
    // The facet's own whitespace mode is fixed at collapse for every row and only the value's mode
    // varies, which is why the enumeration rows with ws 3 match "  a   b " against "a b".
    EXPECT_EQ(xmlSchemaValidateFacetWhtsp(f, XML_SCHEMA_WS_COLLAPSE,
                                          static_cast<xmlSchemaValType>(c.value_type), X(c.value),
                                          v, static_cast<xmlSchemaWhitespaceValueType>(c.ws)),
              c.want);
    xmlSchemaFreeValue(v);
    xmlSchemaFreeFacet(f);
  }
}

TEST(SchemaFacets, EntryPointsAndLengths) {
  xmlSchemaFacetPtr pattern = make_facet(FACET_PATTERN, 0, "a+");
  // -1 for a missing value, type or facet, each checked alone in turn; with "aa" the pattern
  // passes.
  EXPECT_EQ(xmlSchemaValidateFacet(T(XML_SCHEMAS_STRING), pattern, nullptr, nullptr), -1);
  EXPECT_EQ(xmlSchemaValidateFacet(T(XML_SCHEMAS_STRING), pattern, X("aa"), nullptr), 0);
  EXPECT_EQ(xmlSchemaValidateFacet(nullptr, pattern, X("aa"), nullptr), -1);
  EXPECT_EQ(xmlSchemaValidateFacet(T(XML_SCHEMAS_STRING), nullptr, X("aa"), nullptr), -1);
  xmlSchemaFreeFacet(pattern);

  xmlSchemaFacetPtr max = make_facet(FACET_MAX_LENGTH, XML_SCHEMAS_NNINTEGER, "2");
  unsigned long len = 99;
  // The token " a b " is collapsed to "a b" before counting, so len is 3 and maxLength 2 fails;
  // len is written even though the check fails.
  EXPECT_EQ(xmlSchemaValidateLengthFacet(T(XML_SCHEMAS_TOKEN), max, X(" a b "), nullptr, &len),
            1832);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(max, XML_SCHEMAS_STRING, X("ab"), nullptr, &len,
                                              XML_SCHEMA_WS_PRESERVE),
            0);
  EXPECT_EQ(len, 2u);
  // A QName value reports length 0 and passes, matching the QName row of the facet table.
  EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(max, XML_SCHEMAS_QNAME, X("abc"), nullptr, &len,
                                              XML_SCHEMA_WS_PRESERVE),
            0);
  EXPECT_EQ(len, 0u);
  // -1 when there is nowhere to write the length.
  EXPECT_EQ(xmlSchemaValidateLengthFacet(T(XML_SCHEMAS_STRING), max, X("a"), nullptr, nullptr), -1);
  EXPECT_EQ(xmlSchemaValidateLengthFacet(nullptr, max, X("a"), nullptr, &len), -1);
  // "\xC3(" can't be counted as characters, so the check gives -1 rather than a length result.
  EXPECT_EQ(xmlSchemaValidateLengthFacetWhtsp(max, XML_SCHEMAS_STRING, X("\xC3("), nullptr, &len,
                                              XML_SCHEMA_WS_COLLAPSE),
            -1);
  EXPECT_EQ(xmlSchemaGetFacetValueAsULong(max), 2u);
  // A null facet reads as 0.
  EXPECT_EQ(xmlSchemaGetFacetValueAsULong(nullptr), 0u);

  // Lists: the item count against the facet.
  unsigned long expected = 0;
  // For lists the item count, here 3, is checked against the facet's bound, and expected receives
  // that bound, 2.
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(max, X("a b c"), 3, &expected), 1832);
  EXPECT_EQ(expected, 2u);
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(max, X("a b"), 2, &expected), 0);
  xmlSchemaFreeFacet(max);
  xmlSchemaFacetPtr min = make_facet(FACET_MIN_LENGTH, XML_SCHEMAS_NNINTEGER, "2");
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(min, X("a"), 1, nullptr), 1831);
  // With its value removed, the minLength facet no longer rejects a one-item list.
  xmlSchemaFreeValue(min->val);
  min->val = nullptr;
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(min, X("a"), 1, nullptr), 0);
  // Retyping the same facet to length: with no value it reports an expected length of 0, so one
  // item fails.
  min->facetType = FACET_LENGTH;
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(min, X("a"), 1, &expected), 1830);
  EXPECT_EQ(expected, 0u);
  min->facetType = FACET_PATTERN;
  // The list check refuses a pattern kind with -1.
  EXPECT_EQ(xmlSchemaValidateListSimpleTypeFacet(min, X("a"), 1, nullptr), -1);
  xmlSchemaFreeFacet(min);
}

}  // namespace
