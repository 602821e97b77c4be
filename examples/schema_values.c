/* Checks texts against built-in schema types, prints the canonical form of
 * each valid value, compares dates and durations, and applies two facets. */
#include <quarnix/quarnix.h>
#include <stdio.h>

/* Casts a C string to the library's xmlChar pointer type. */
#define X(s) ((const xmlChar*)(s))

/* The type is looked up by its local name in the XML Schema namespace. A nonzero result ends here
   with its code; otherwise both the canonical string and the value are freed. For example,
   "2147483648" exceeds int's maximum of 2147483647, and 2001 has no February 29. */
static void show(const char* typeName, const char* text) {
  xmlSchemaTypePtr type = xmlSchemaGetPredefinedType(X(typeName), X(XML_SCHEMA_NAMESPACE_NAME));
  xmlSchemaValPtr val = NULL;
  int ret = xmlSchemaValidatePredefinedType(type, X(text), &val);
  if (ret != 0) {
    printf("%-9s '%s': invalid (%d)\n", typeName, text, ret);
    return;
  }
  const xmlChar* canon = NULL;
  xmlSchemaGetCanonValue(val, &canon);
  printf("%-9s '%s' -> %s\n", typeName, text, (const char*)canon);
  xmlFree((xmlChar*)canon);
  xmlSchemaFreeValue(val);
}

/* val starts as NULL and holds whatever validation stored; the return code is not checked here. */
static xmlSchemaValPtr value(xmlSchemaValType code, const char* text) {
  xmlSchemaValPtr val = NULL;
  xmlSchemaValidatePredefinedType(xmlSchemaGetBuiltInType(code), X(text), &val);
  return val;
}

static void compare(xmlSchemaValType code, const char* a, const char* b) {
  xmlSchemaValPtr x = value(code, a), y = value(code, b);
  /* -1, 0, 1 as usual; 2 when the two have no order. */
  printf("compare %s with %s: %d\n", a, b, xmlSchemaCompareValues(x, y));
  xmlSchemaFreeValue(x);
  xmlSchemaFreeValue(y);
}

int main(void) {
  show("decimal", " 0012.500 ");
  show("int", "2147483648");
  show("dateTime", "2004-04-12T13:20:00-05:00");
  show("duration", "PT36H");
  show("base64Binary", "QU JD");
  show("date", "2001-02-29");

  /* By XML Schema rules, 12:00Z and 13:00+01:00 are the same instant. A time without a zone, P1M
     against P30D, have no fixed order, while P1D equals PT24H. */
  compare(XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00Z", "2000-01-01T13:00:00+01:00");
  compare(XML_SCHEMAS_DATETIME, "2000-01-01T12:00:00Z", "2000-01-01T12:00:00");
  compare(XML_SCHEMAS_DURATION, "P1M", "P30D");
  compare(XML_SCHEMAS_DURATION, "P1D", "PT24H");

  /* A facet: its kind and its computed value (normally from a schema). */
  xmlSchemaFacetPtr max = xmlSchemaNewFacet();
  max->facetType = FACET_MAX_INCLUSIVE;
  /* The integer 101 is compared with the decimal 100, which is possible because integer derives
     from decimal. 101 is greater, so the max-inclusive facet rejects it. */
  max->val = value(XML_SCHEMAS_DECIMAL, "100");
  xmlSchemaValPtr v = value(XML_SCHEMAS_INTEGER, "101");
  printf("101 <= 100: %d\n", xmlSchemaValidateFacet(NULL, max, X("101"), v));
  xmlSchemaFreeValue(v);
  xmlSchemaFreeFacet(max);

  xmlSchemaFacetPtr pattern = xmlSchemaNewFacet();
  pattern->facetType = FACET_PATTERN;
  /* Schema regular expressions match the whole value, so "ab12" fails on its lowercase letters
     while "AB12" passes. */
  pattern->regexp = xmlRegexpCompile(X("[A-Z]{2}\\d+"));
  printf(
      "pattern on AB12: %d, on ab12: %d\n",
      xmlSchemaValidateFacet(xmlSchemaGetBuiltInType(XML_SCHEMAS_STRING), pattern, X("AB12"), NULL),
      xmlSchemaValidateFacet(xmlSchemaGetBuiltInType(XML_SCHEMAS_STRING), pattern, X("ab12"),
                             NULL));
  xmlSchemaFreeFacet(pattern);
  /* Releases the library's global state once all values and facets are freed. */
  xmlCleanupParser();
  return 0;
}
