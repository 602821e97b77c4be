// The table of built-in types (names, codes, derivation, marks, list item
// types and their minLength facet, anyType's content model), the facets
// each primitive type accepts, the whitespace helpers, value records
// (constructors, chains, copies), canonical texts by whitespace mode, and
// building the table under allocation failure.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Both helpers only reinterpret the pointer, so string literals go straight into the library and
// library strings can be compared with EXPECT_STREQ.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// Every built-in type is looked up under this namespace; the test below expects a known local name
// under any other namespace to give null.
const xmlChar* kNs = X(XML_SCHEMA_NAMESPACE_NAME);

// Looks a type up by its numeric code; the first test expects codes 1 through 46 to give a type
// and 0 or 47 to give null.
xmlSchemaTypePtr T(int code) {
  return xmlSchemaGetBuiltInType(static_cast<xmlSchemaValType>(code));
}

// The table lives until library cleanup: build it before any test runs so
// that the per-test leak check does not charge it to the first user.
class TypeTableEnv : public testing::Environment {
  // Runs once before the first test. A nonzero result fails here rather than inside whichever test
  // first touches the table.
  void SetUp() override { ASSERT_EQ(xmlSchemaInitTypes(), 0); }
};
// Registration happens during static initialisation, so gtest owns the environment and runs it
// before any test; the variable exists only to make the call.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new TypeTableEnv);

// Each row is reached by name and by code, and both lookups must give the same pointer, so the
// name table and the code table agree.
TEST(SchemaTypeTable, NamesCodesAndDerivation) {
  // base is the code of the expected baseType, resolved through T. flags must equal the whole
  // flags word, so a type that gains any extra bit fails its row.
  struct {
    const char* name;
    int code;
    int base;
    int flags;
  } const kTypes[] = {
      {"string", 1, 46, XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"normalizedString", 2, 1, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"dateTime", 11, 46, XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"NMTOKENS", 19, 46, XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_HAS_FACETS},
      {"int", 35, 37, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"unsignedInt", 36, 38, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"byte", 41, 39, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"positiveInteger", 34, 33, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"ID", 23, 22, XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"base64Binary", 44, 46,
       XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC},
      {"anySimpleType", 46, 45, 0},
      {"anyType", 45, 45, 0},
  };
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.name);
    // The lookup by name must succeed before any field is read; ASSERT stops the row on null.
    xmlSchemaTypePtr type = xmlSchemaGetPredefinedType(X(t.name), kNs);
    ASSERT_NE(type, nullptr);
    // Pointer equality rather than a name match: both lookups return the one shared table entry.
    EXPECT_EQ(type, T(t.code));
    EXPECT_EQ(type->type, XML_SCHEMA_TYPE_BASIC);
    EXPECT_STREQ(C(type->name), t.name);
    EXPECT_STREQ(C(type->targetNamespace), XML_SCHEMA_NAMESPACE_NAME);
    EXPECT_EQ(type->builtinCode, t.code);
    // anyType's row has base 45, its own code, so T(45) must be its own baseType; anySimpleType's
    // row has base 45 too, so it derives from anyType.
    EXPECT_EQ(type->baseType, T(t.base));
    EXPECT_EQ(type->flags, t.flags);
    // Only anyType has mixed content; every other row expects simple content.
    EXPECT_EQ(type->contentType,
              t.code == XML_SCHEMAS_ANYTYPE ? XML_SCHEMA_CONTENT_MIXED : XML_SCHEMA_CONTENT_SIMPLE);
  }
  // Every code 1..46 has its type, and nothing else does.
  for (int code = 1; code <= 46; ++code) EXPECT_NE(T(code), nullptr) << code;
  // Codes just outside 1..46 on either side.
  EXPECT_EQ(T(0), nullptr);
  EXPECT_EQ(T(47), nullptr);
  // A known name under a foreign namespace, a name one letter short, and a null name all give
  // null.
  EXPECT_EQ(xmlSchemaGetPredefinedType(X("string"), X("urn:other")), nullptr);
  EXPECT_EQ(xmlSchemaGetPredefinedType(X("strin"), kNs), nullptr);
  EXPECT_EQ(xmlSchemaGetPredefinedType(nullptr, kNs), nullptr);
}

TEST(SchemaTypeTable, ListTypesAndAnyTypeModel) {
  // Each pair is a list type's code followed by its item type's code.
  const int kLists[][2] = {{XML_SCHEMAS_NMTOKENS, XML_SCHEMAS_NMTOKEN},
                           {XML_SCHEMAS_IDREFS, XML_SCHEMAS_IDREF},
                           {XML_SCHEMAS_ENTITIES, XML_SCHEMAS_ENTITY}};
  for (const auto& l : kLists) {
    xmlSchemaTypePtr list = T(l[0]);
    // Both the accessor and the itemType field are checked, so they cannot disagree.
    EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(list), T(l[1]));
    EXPECT_EQ(list->itemType, T(l[1]));
    // The list's first facet is minLength 1. Its value holds the decimal text "+1.0" with type
    // nonNegativeInteger, the same signed, one-fraction-digit form that decimal parsing produces
    // for "+0001".
    ASSERT_NE(list->facets, nullptr);
    EXPECT_EQ(list->facets->facetType, FACET_MIN_LENGTH);
    EXPECT_EQ(xmlSchemaGetFacetValueAsULong(list->facets), 1u);
    EXPECT_STREQ(C(list->facets->val->value.decimal.str), "+1.0");
    EXPECT_EQ(list->facets->val->valType, XML_SCHEMAS_NNINTEGER);
  }
  // A type that is not a list and a null type both give no item type.
  EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(T(XML_SCHEMAS_STRING)), nullptr);
  EXPECT_EQ(xmlSchemaGetBuiltInListSimpleTypeItemType(nullptr), nullptr);

  // anyType's model is one particle, exactly once, wrapping a sequence whose only child is a
  // wildcard particle allowed from 0 to unbounded times.
  xmlSchemaTypePtr any = T(XML_SCHEMAS_ANYTYPE);
  ASSERT_NE(any->contentModel, nullptr);
  EXPECT_EQ(any->contentModel->minOccurs, 1);
  EXPECT_EQ(any->contentModel->maxOccurs, 1);
  ASSERT_NE(any->contentModel->group, nullptr);
  EXPECT_EQ(any->contentModel->group->type, XML_SCHEMA_TYPE_SEQUENCE);
  xmlSchemaParticlePtr inner = any->contentModel->group->children;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->minOccurs, 0);
  EXPECT_EQ(inner->maxOccurs, XML_SCHEMA_UNBOUNDED);
  ASSERT_NE(inner->wildcard, nullptr);
  // The wildcard's any flag is set and its contents are processed laxly.
  EXPECT_EQ(inner->wildcard->any, 1);
  EXPECT_EQ(inner->wildcard->processContents, XML_SCHEMAS_ANY_LAX);
  // Attributes are also open, through a lax attribute wildcard.
  ASSERT_NE(any->attributeWildcard, nullptr);
  EXPECT_EQ(any->attributeWildcard->processContents, XML_SCHEMAS_ANY_LAX);
}

TEST(SchemaTypeTable, FacetsOfBuiltInTypes) {
  // One string per type: the facets answered 1, in kind order 1000..1011
  // (i inclusive bounds, x exclusive bounds, t/f digits, p pattern,
  // e enumeration, w whiteSpace, l/L/m lengths).
  struct {
    int code;
    // Twelve characters; position k stands for facet kind FACET_MIN_INCLUSIVE + k. Any letter
    // means 1 is expected and '-' means 0, and the letters only aid reading.
    const char* facets;
  } const kCases[] = {
      {XML_SCHEMAS_STRING, "------pewlLm"},   {XML_SCHEMAS_DECIMAL, "ixixtfpew---"},
      {XML_SCHEMAS_DATETIME, "ixix--pew---"}, {XML_SCHEMAS_DURATION, "ixix--pew---"},
      {XML_SCHEMAS_DOUBLE, "ixix--pew---"},   {XML_SCHEMAS_BOOLEAN, "------p-w---"},
      {XML_SCHEMAS_QNAME, "------pewlLm"},    {XML_SCHEMAS_HEXBINARY, "------pewlLm"},
      {XML_SCHEMAS_INTEGER, "------------"},  {XML_SCHEMAS_TOKEN, "------------"},
      {XML_SCHEMAS_NMTOKENS, "------------"},
  };
  // Example: decimal "ixixtfpew---" expects 1 for the nine kinds from the bounds through
  // whiteSpace and 0 for the three lengths. The integer, token and NMTOKENS rows are all '-', so
  // each of them answers 0 for every kind.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // k runs from 0 to 11, which treats the twelve facet kinds as contiguous starting at
    // FACET_MIN_INCLUSIVE.
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(T(c.code), FACET_MIN_INCLUSIVE + k),
                c.facets[k] != '-' ? 1 : 0)
          << "facet " << FACET_MIN_INCLUSIVE + k;
    }
  }
  // A null type gives -1, not 0.
  EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(nullptr, FACET_PATTERN), -1);
  // Only the local copy's type field is changed, so the table entry stays as it was. The copy
  // still has the string type's builtin code, yet it gives -1, so the type kind is checked as
  // well.
  xmlSchemaType other = *T(XML_SCHEMAS_STRING);
  other.type = XML_SCHEMA_TYPE_FACET;
  EXPECT_EQ(xmlSchemaIsBuiltInTypeFacet(&other, FACET_PATTERN), -1);
}

TEST(SchemaWhitespace, ReplaceAndCollapse) {
  struct {
    const char* in;
    // A null expectation means the call returns null instead of a new string when the input needs
    // no change.
    const char* replaced;   // null: nothing to replace
    const char* collapsed;  // null: already collapsed
  } const kCases[] = {
      {"abc", nullptr, nullptr}, {"a b", nullptr, nullptr},
      {"", nullptr, nullptr},    {" a", nullptr, "a"},
      {"a ", nullptr, "a"},      {"a  b", nullptr, "a b"},
      {"a\tb", "a b", "a b"},    {"\r\n a \t\n b \n", "   a    b  ", "a b"},
      {"   ", nullptr, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    // Example from the table: the 11-character "\r\n a \t\n b \n" is replaced into 11 characters,
    // with each CR, LF and tab turned into a space. Collapsing also drops leading and trailing
    // spaces and folds inner runs, which gives "a b".
    xmlChar* r = xmlSchemaWhiteSpaceReplace(X(c.in));
    xmlChar* k = xmlSchemaCollapseString(X(c.in));
    if (c.replaced == nullptr) {
      EXPECT_EQ(r, nullptr);
    } else {
      EXPECT_STREQ(C(r), c.replaced);
    }
    // "   " needs no replacement, so replace gives null, but collapse gives an empty string rather
    // than null. "" gives null from both.
    if (c.collapsed == nullptr) {
      EXPECT_EQ(k, nullptr);
    } else {
      EXPECT_STREQ(C(k), c.collapsed);
    }
    xmlFree(r);
    xmlFree(k);
  }
  // Null input gives null from both helpers.
  EXPECT_EQ(xmlSchemaWhiteSpaceReplace(nullptr), nullptr);
  EXPECT_EQ(xmlSchemaCollapseString(nullptr), nullptr);
}

TEST(SchemaValues, ConstructorsChainsAndCopies) {
  // A token value with no text is refused, and the call gives null.
  EXPECT_EQ(xmlSchemaNewStringValue(XML_SCHEMAS_TOKEN, nullptr), nullptr);
  xmlSchemaValPtr s = xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X(" x ")));
  ASSERT_NE(s, nullptr);
  // A string value keeps its text as given, outer spaces included.
  EXPECT_STREQ(C(xmlSchemaValueGetAsString(s)), " x ");
  xmlSchemaValPtr d = nullptr;
  // 2000 is divisible by 400, so 29 February is valid and d receives a parsed date value.
  ASSERT_EQ(xmlSchemaValidatePredefinedType(T(XML_SCHEMAS_DATE), X("2000-02-29"), &d), 0);
  xmlSchemaValPtr q = xmlSchemaNewQNameValue(nullptr, xmlStrdup(X("n")));
  // These two calls build the chain s → d → q; appending to a null head gives -1.
  EXPECT_EQ(xmlSchemaValueAppend(s, d), 0);
  EXPECT_EQ(xmlSchemaValueAppend(d, q), 0);
  EXPECT_EQ(xmlSchemaValueAppend(nullptr, q), -1);
  EXPECT_EQ(xmlSchemaValueGetNext(s), d);
  EXPECT_EQ(xmlSchemaValueGetNext(nullptr), nullptr);
  // A date value has no string view and reads as false when asked for a boolean.
  EXPECT_EQ(xmlSchemaValueGetAsString(d), nullptr);
  EXPECT_EQ(xmlSchemaValueGetAsBoolean(d), 0);
  EXPECT_EQ(xmlSchemaGetValType(nullptr), XML_SCHEMAS_UNKNOWN);

  // The copy must duplicate every link: its string buffer is a different pointer, and each of its
  // three links compares equal to the original at the same place.
  xmlSchemaValPtr copy = xmlSchemaCopyValue(s);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->value.str, s->value.str);
  EXPECT_EQ(xmlSchemaCompareValues(copy, s), 0);
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(xmlSchemaCompareValues(copy->next, d), 0);
  ASSERT_NE(copy->next->next, nullptr);
  EXPECT_EQ(xmlSchemaCompareValues(copy->next->next, q), 0);
  xmlSchemaFreeValue(copy);
  EXPECT_EQ(xmlSchemaCopyValue(nullptr), nullptr);
  // After this call, d and q are gone along with s and must not be used again.
  xmlSchemaFreeValue(s);  // the whole chain

  // Copies of anything behind a list type fail as a whole.
  xmlSchemaValPtr head = xmlSchemaNewStringValue(XML_SCHEMAS_STRING, xmlStrdup(X("a")));
  // Unlike the token case above, a string value with no text is created; the next line writes
  // through the pointer.
  xmlSchemaValPtr bad = xmlSchemaNewStringValue(XML_SCHEMAS_STRING, nullptr);
  // Relabelling the second link as a list type makes the copy of the chain reach a list value
  // after it has copied the head.
  bad->valType = XML_SCHEMAS_NMTOKENS;
  xmlSchemaValueAppend(head, bad);
  // The result is null rather than a copy holding the head alone.
  EXPECT_EQ(xmlSchemaCopyValue(head), nullptr);
  // The label is restored before freeing, so the link is freed as the string value it was built
  // as.
  bad->valType = XML_SCHEMAS_STRING;
  xmlSchemaFreeValue(head);
}

TEST(SchemaCanonical, WhitespaceModesAndMissingForms) {
  struct {
    // ws is cast to xmlSchemaWhitespaceValueType. In the rows below, mode 1 leaves a string's "
    // a\t b " unchanged, mode 2 turns the tab into a space, and mode 3 collapses it to "a b".
    int type;
    const char* text;
    int ws;
    int result;
    const char* want;
  } const kCases[] = {
      {XML_SCHEMAS_STRING, " a\t b ", 1, 0, " a\t b "},
      {XML_SCHEMAS_STRING, " a\t b ", 2, 0, " a  b "},
      {XML_SCHEMAS_STRING, " a\t b ", 3, 0, "a b"},
      {XML_SCHEMAS_NORMSTRING, " a\t b ", 2, 0, " a  b "},
      {XML_SCHEMAS_NORMSTRING, " a\t b ", 3, 0, "a b"},
      {XML_SCHEMAS_TOKEN, " a\t b ", 1, 0, "a b"},
      {XML_SCHEMAS_ANYSIMPLETYPE, "x", 1, 1, "???"},
      {XML_SCHEMAS_INTEGER, "-007", 1, 0, "-7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    xmlSchemaValPtr v = nullptr;
    // The non-normalising entry keeps the tab and the outer spaces in the stored value, so only
    // the canonicalisation step applies the mode.
    ASSERT_EQ(xmlSchemaValPredefTypeNodeNoNorm(T(c.type), X(c.text), &v, nullptr), 0);
    const xmlChar* out = nullptr;
    EXPECT_EQ(xmlSchemaGetCanonValueWhtsp(v, &out, static_cast<xmlSchemaWhitespaceValueType>(c.ws)),
              c.result);
    EXPECT_STREQ(C(out), c.want);
    // The caller frees the returned text; the cast is needed because the API hands it back as
    // const.
    xmlFree(const_cast<xmlChar*>(out));
    // out was freed on the line above, so this checks that an unknown mode gives -1 and resets out
    // to null.
    EXPECT_EQ(xmlSchemaGetCanonValueWhtsp(v, &out, XML_SCHEMA_WS_UNKNOWN), -1);
    EXPECT_EQ(out, nullptr);
    xmlSchemaFreeValue(v);
  }
  const xmlChar* out = nullptr;
  // A null value gives -1, and so does a NOTATION value built with no name.
  EXPECT_EQ(xmlSchemaGetCanonValue(nullptr, &out), -1);
  xmlSchemaValPtr n = xmlSchemaNewNOTATIONValue(nullptr, nullptr);
  EXPECT_EQ(xmlSchemaGetCanonValue(n, &out), -1);
  xmlSchemaFreeValue(n);
}

// Building the table meets every allocation failure: -1, an out-of-memory
// report in the datatype domain, nothing left behind; the next call builds
// it.
TEST(SchemaTypeTable, InitialisationUnderAllocationFailure) {
  xmlSchemaCleanupTypes();
  // The count returned must be greater than 46, one more than there are built-in codes.
  int failing = qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    int r = xmlSchemaInitTypes();
    if (r != 0) {
      EXPECT_TRUE(fail.triggered());
      EXPECT_EQ(r, -1);
      // After a failed build no type can be looked up, so a partly built table is never visible.
      EXPECT_EQ(xmlSchemaGetPredefinedType(X("string"), kNs), nullptr);
      const xmlError* err = xmlGetLastError();
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->domain, XML_FROM_DATATYPE);
      EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
      return;
    }
    // A successful round reaches the list types as well. It is torn down again so that the next
    // round also starts with no table.
    EXPECT_NE(xmlSchemaGetPredefinedType(X("NMTOKENS"), kNs), nullptr);
    xmlSchemaCleanupTypes();
  });
  EXPECT_GT(failing, 46);
  // Building again after a build has already succeeded also returns 0.
  ASSERT_EQ(xmlSchemaInitTypes(), 0);
  EXPECT_EQ(xmlSchemaInitTypes(), 0);
}

}  // namespace
