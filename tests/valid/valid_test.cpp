// DTD validation: every validity constraint as an invalid fixture with a
// valid counterpart, both while parsing and over the finished tree; the
// exact messages of the main checks; push mode; the helper functions; and
// allocation failures through validation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets a char string as the xmlChar pointer the library API takes; the bytes are passed
// through unchanged.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// QX_TEST_DATA_DIR comes from the build, so fixtures are found wherever the test binary runs.
std::string fixture(const std::string& name) {
  return std::string(QX_TEST_DATA_DIR) + "/valid/" + name;
}

// Codes and messages are pushed together, so index i in both vectors describes the same error, and
// index 0 is the first one reported.
struct Collected {
  std::vector<int> codes;
  std::vector<std::string> messages;
};

// data must point at a Collected. Reports below XML_ERR_ERROR are dropped, so a valid fixture that
// only draws warnings still yields an empty list. A null message is stored as an empty string to
// keep both vectors the same length.
void collect(void* data, const xmlError* err) {
  auto* c = static_cast<Collected*>(data);
  if (err->level < XML_ERR_ERROR) return;
  c->codes.push_back(err->code);
  c->messages.push_back(err->message != nullptr ? err->message : "");
}

// Only membership is checked, so a bad fixture may raise other errors as well, as long as the
// expected code is among them.
bool has_code(const Collected& c, int code) {
  for (int x : c.codes)
    if (x == code) return true;
  return false;
}

// Parses with validation; the errors met and whether the parser found the
// document valid.
Collected parse_validating(const std::string& path, bool* valid) {
  Collected c;
  // The handler is global and points at the local c. It is installed before the parser context
  // exists, so setup errors are also caught. It is cleared before returning, because c is gone
  // once this function ends.
  xmlSetStructuredErrorFunc(&c, collect);
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // The parser can still return a document when validation fails, so validity is read from the
  // status flag rather than from doc alone. A null doc also counts as invalid.
  xmlDoc* doc = xmlCtxtReadFile(ctxt, path.c_str(), nullptr, XML_PARSE_VALIDATE);
  *valid = doc != nullptr && (xmlCtxtGetStatus(ctxt) & XML_STATUS_DTD_VALIDATION_FAILED) == 0;
  // xmlFreeDoc is reached even when doc is null, for example after a failed parse.
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return c;
}

// Parses without validation, then validates the tree.
Collected validate_tree(const std::string& path, int* result) {
  Collected c;
  // XML_PARSE_LOAD_DTD fetches the external subset without validating. As a result, every
  // collected error comes from xmlValidateDocument below.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_LOAD_DTD);
  EXPECT_NE(doc, nullptr) << path;
  // On a load failure *result is left as it was, so callers preset it to a value the later check
  // rejects.
  if (doc == nullptr) return c;
  xmlValidCtxt* v = xmlNewValidCtxt();
  // The handler covers only the validation call, so parse diagnostics never reach c.
  xmlSetStructuredErrorFunc(&c, collect);
  *result = xmlValidateDocument(v, doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
  return c;
}

// Each row names a pair of fixtures that differ only in one validity constraint.
struct Constraint {
  const char* name;  // fixtures vc_<name>_ok.xml and vc_<name>_bad.xml
  int code;          // expected error code for the bad one
  bool tree;         // also found by validating the finished tree
};

// Codes repeat, for example 502 for id_syntax, name_token, enumeration and default_enum, so a code
// only confirms the class of error. Which constraint failed is tied to the fixture name.
constexpr Constraint kConstraints[] = {
    {"root_type", 531, true},
    {"element_valid_children", 504, true},
    {"element_valid_text_in_children", 504, true},
    {"element_valid_empty", 528, true},
    {"element_valid_pcdata", 529, true},
    {"element_valid_mixed", 515, true},
    {"element_declared", 534, true},
    {"attribute_declared", 533, true},
    {"unique_element_type", 509, false},
    {"no_duplicate_types", 503, false},
    {"id_syntax", 502, true},
    {"id_unique", 513, true},
    {"one_id_per_element", 514, false},
    {"id_attribute_default", 512, false},
    {"idref", 536, true},
    {"idrefs", 536, true},
    {"entity_name", 535, true},
    {"entity_type", 511, true},
    {"name_token", 502, true},
    {"notation_attribute", 527, true},
    {"notation_declared_attr", 537, true},
    {"no_notation_on_empty", 510, true},
    {"enumeration", 502, true},
    {"required_attribute", 518, true},
    {"default_syntax", 500, false},
    {"default_enum", 502, false},
    {"fixed_default", 500, true},
    {"notation_declared", 537, true},
    {"deterministic", 505, true},
    {"standalone_whitespace", 532, true},
    {"standalone_default", 538, false},
};

// Every constraint is checked in one loop. The _ok fixture must come out valid with no errors, and
// the _bad fixture must be flagged invalid and include its expected code.
TEST(ValidityConstraints, FixturesWhileParsing) {
  for (const Constraint& vc : kConstraints) {
    // Names the constraint in any failure message, since all rows share this single test.
    SCOPED_TRACE(vc.name);
    bool valid = false;
    Collected ok = parse_validating(fixture(std::string("vc_") + vc.name + "_ok.xml"), &valid);
    EXPECT_TRUE(valid);
    // On failure, prints the first collected message so the unexpected error is visible.
    EXPECT_TRUE(ok.codes.empty()) << (ok.messages.empty() ? "" : ok.messages[0]);
    Collected bad = parse_validating(fixture(std::string("vc_") + vc.name + "_bad.xml"), &valid);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(has_code(bad, vc.code)) << (bad.messages.empty() ? "none" : bad.messages[0]);
  }
}

// Every _ok fixture must also pass a tree validation. The _bad fixture is checked only for rows
// whose tree flag is set, because the other constraints are reported while parsing alone.
TEST(ValidityConstraints, FixturesOverTheTree) {
  for (const Constraint& vc : kConstraints) {
    SCOPED_TRACE(vc.name);
    // Preset to -1 so that a fixture which fails to load cannot satisfy the comparison with 1.
    int result = -1;
    Collected ok = validate_tree(fixture(std::string("vc_") + vc.name + "_ok.xml"), &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ok.codes.empty()) << (ok.messages.empty() ? "" : ok.messages[0]);
    if (!vc.tree) continue;
    Collected bad = validate_tree(fixture(std::string("vc_") + vc.name + "_bad.xml"), &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(has_code(bad, vc.code)) << (bad.messages.empty() ? "none" : bad.messages[0]);
  }
}

// Parses text without validation.
xmlDoc* read(const char* text) {
  // The length is taken through std::string, which means up to the first NUL. Options are 0, so no
  // validation happens during parsing.
  return xmlReadMemory(text, static_cast<int>(std::string(text).size()), "mem.xml", nullptr, 0);
}

// The in-memory twin of validate_tree. Errors are collected only while xmlValidateDocument runs.
Collected validate_text(const char* text, int* result) {
  Collected c;
  xmlDoc* doc = read(text);
  EXPECT_NE(doc, nullptr);
  xmlValidCtxt* v = xmlNewValidCtxt();
  xmlSetStructuredErrorFunc(&c, collect);
  *result = xmlValidateDocument(v, doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
  return c;
}

// The model (b, (c | d)*, b?) requires b first, so <c/><b/> fails with a single 504. The message
// prints the model and the actual child names. In the second document, b c d c matches: b, then
// (c|d)* takes c d c, and the optional b is absent.
TEST(ValidMessages, ContentModelMismatch) {
  int r;
  Collected c = validate_text(
      "<!DOCTYPE a [<!ELEMENT a (b, (c | d)*, b?)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>"
      "<!ELEMENT d EMPTY>]><a><c/><b/></a>",
      &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.codes[0], 504);
  EXPECT_EQ(
      c.messages[0],
      "Element a content does not follow the DTD, expecting (b , (c | d)* , b?), got (c b)\n");
  c = validate_text(
      "<!DOCTYPE a [<!ELEMENT a (b, (c | d)*, b?)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>"
      "<!ELEMENT d EMPTY>]><a><b/><c/><d/><c/></a>",
      &r);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(c.codes.empty());
}

// Both alternatives of x begin with a, so the model is non-deterministic. The document has two x
// elements, yet exactly one 505 is expected.
TEST(ValidMessages, NonDeterministicModelReportedOnce) {
  int r;
  Collected c = validate_text(
      "<!DOCTYPE r [<!ELEMENT r (x*)><!ELEMENT x ((a, b) | (a, c))><!ELEMENT a EMPTY>"
      "<!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><r><x><a/><b/></x><x><a/><c/></x></r>",
      &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.codes[0], 505);
  EXPECT_EQ(c.messages[0], "Content model of x is not deterministic: ((a , b) | (a , c))\n");
}

// The ID x exists but y does not. Exactly one error is expected, and its message names only the
// unknown token.
TEST(ValidMessages, IdrefsOneMessagePerMissingToken) {
  int r;
  Collected c = validate_text(
      "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a i ID #IMPLIED r IDREFS #IMPLIED>]>"
      "<a i='x' r='x y'/>",
      &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.messages[0], "IDREFS attribute r references an unknown ID \"y\"\n");
}

TEST(ValidMessages, RootNames) {
  int r;
  // The DOCTYPE says HTML and the root is html, and this is expected to validate.
  Collected c = validate_text("<!DOCTYPE HTML [<!ELEMENT html EMPTY>]><html/>", &r);
  EXPECT_EQ(r, 1);
  c = validate_text("<!DOCTYPE a [<!ELEMENT b EMPTY>]><b/>", &r);
  EXPECT_EQ(r, 0);
  ASSERT_FALSE(c.messages.empty());
  // The message lists the root name first and then the DTD name.
  EXPECT_EQ(c.messages[0], "root and DTD name do not match 'b' and 'a'\n");
  // Prefixed names match when the full qualified names agree; the xmlns:p attribute is declared
  // #FIXED so it is itself valid.
  c = validate_text(
      "<!DOCTYPE p:a [<!ELEMENT p:a EMPTY><!ATTLIST p:a xmlns:p CDATA #FIXED 'u'>]>"
      "<p:a xmlns:p='u'/>",
      &r);
  EXPECT_EQ(r, 1) << (c.messages.empty() ? "" : c.messages[0]);
}

// A document without any DTD cannot be valid. Exactly one error, 522, is expected.
TEST(ValidMessages, NoDtd) {
  int r;
  Collected c = validate_text("<a/>", &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(c.codes.size(), 1u);
  EXPECT_EQ(c.codes[0], 522);
}

TEST(ValidMessages, StandaloneEntityFromExternalSubset) {
  // The ENTITY check clears standalone and finds the external declaration.
  xmlDoc* doc = read(
      "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ELEMENT a EMPTY>"
      "<!ATTLIST a e ENTITY #IMPLIED>]><a e='u'/>");
  ASSERT_NE(doc, nullptr);
  // The external subset is attached by hand after parsing. The notation n and the unparsed entity
  // u are then added through it, so u is reachable only from outside the internal subset.
  doc->extSubset = xmlNewDtd(nullptr, X("a"), nullptr, X("ext.dtd"));
  xmlAddNotationDecl(nullptr, doc->extSubset, X("n"), nullptr, X("n"));
  xmlAddDtdEntity(doc, X("u"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, nullptr, X("u.bin"), X("n"));
  EXPECT_EQ(doc->standalone, 1);
  xmlValidCtxt* v = xmlNewValidCtxt();
  xmlNode* root = xmlDocGetRootElement(doc);
  // Checks the ENTITY attribute e='u' on its own. It succeeds because u is found, and as a side
  // effect the call lowers doc->standalone from 1 to 0.
  EXPECT_EQ(xmlValidateOneAttribute(v, doc, root, root->properties, X("u")), 1);
  EXPECT_EQ(doc->standalone, 0);
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
}

TEST(ValidDtd, AgainstSeparateDtd) {
  xmlDoc* doc = read("<a><b/><b/></a>");
  ASSERT_NE(doc, nullptr);
  // The DTD is parsed separately from any document, and the test owns it until xmlFreeDtd.
  xmlDtd* dtd = xmlParseDTD(nullptr, X(fixture("ext.dtd").c_str()));
  ASSERT_NE(dtd, nullptr);
  xmlValidCtxt* v = xmlNewValidCtxt();
  EXPECT_EQ(xmlValidateDtd(v, doc, dtd), 1);
  // After xmlValidateDtd the document still has no subsets, so the DTD is not left attached. That
  // lets the same dtd and context be reused for a second document.
  EXPECT_EQ(doc->intSubset, nullptr);
  EXPECT_EQ(doc->extSubset, nullptr);
  xmlFreeDoc(doc);
  doc = read("<a><d/></a>");
  Collected c;
  xmlSetStructuredErrorFunc(&c, collect);
  // In this document, d is not declared in ext.dtd, so validation fails with 534.
  EXPECT_EQ(xmlValidateDtd(v, doc, dtd), 0);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  EXPECT_TRUE(has_code(c, 534));
  xmlFreeDoc(doc);
  xmlFreeValidCtxt(v);
  xmlFreeDtd(dtd);
}

// Drives push validation by hand, using nodes from an already parsed tree. Each
// xmlValidatePushElement opens a content check that the matching xmlValidatePopElement closes.
TEST(ValidPush, ElementByElement) {
  xmlDoc* doc = read(
      "<!DOCTYPE a [<!ELEMENT a (b, c)><!ELEMENT b (#PCDATA)><!ELEMENT c EMPTY>]><a><b/><c/></a>");
  ASSERT_NE(doc, nullptr);
  xmlNode* a = xmlDocGetRootElement(doc);
  xmlNode* b = a->firstChild;
  xmlNode* c = b->nextSibling;
  xmlValidCtxt* v = xmlNewValidCtxt();
  Collected col;
  xmlSetStructuredErrorFunc(&col, collect);
  EXPECT_EQ(xmlValidatePushElement(v, doc, a, X("a")), 1);
  // Whitespace-only text is allowed inside element content such as (b, c).
  EXPECT_EQ(xmlValidatePushCData(v, X("  \n"), 3), 1);
  // Non-blank text inside element content is rejected, which produces the first message.
  EXPECT_EQ(xmlValidatePushCData(v, X("x"), 1), 0);
  EXPECT_EQ(xmlValidatePushElement(v, doc, b, X("b")), 1);
  EXPECT_EQ(xmlValidatePushCData(v, X("text"), 4), 1);
  EXPECT_EQ(xmlValidatePopElement(v, doc, b, X("b")), 1);
  // Only b was seen, so (b, c) is unfinished when a is popped. This gives the 'Expecting more
  // children' message.
  EXPECT_EQ(xmlValidatePopElement(v, doc, a, X("a")), 0);  // c missing
  // Pushing a again starts a fresh content check for the second pass.
  EXPECT_EQ(xmlValidatePushElement(v, doc, a, X("a")), 1);
  EXPECT_EQ(xmlValidatePushElement(v, doc, c, X("c")), 0);  // b expected first
  // Popping c succeeds: c is EMPTY and received nothing, even though its push was rejected by its
  // parent.
  EXPECT_EQ(xmlValidatePopElement(v, doc, c, X("c")), 1);
  EXPECT_EQ(xmlValidatePopElement(v, doc, a, X("a")), 0);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // Four errors are expected: the text, the missing child, the misplaced c, and the final pop of
  // a. Only the first three messages are compared.
  ASSERT_EQ(col.messages.size(), 4u);
  EXPECT_EQ(col.messages[0], "Element a content does not follow the DTD, Text not allowed\n");
  EXPECT_EQ(col.messages[1],
            "Element a content does not follow the DTD, Expecting more children\n");
  EXPECT_EQ(col.messages[2], "Element a content does not follow the DTD, Misplaced c\n");
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
}

TEST(ValidHelpers, LexicalChecks) {
  EXPECT_EQ(xmlValidateNameValue(X("a:b-1")), 1);
  EXPECT_EQ(xmlValidateNameValue(X("1a")), 0);
  EXPECT_EQ(xmlValidateNamesValue(X("a b")), 1);
  EXPECT_EQ(xmlValidateNamesValue(X("a b ")), 0);
  EXPECT_EQ(xmlValidateNmtokenValue(X("-1")), 1);
  EXPECT_EQ(xmlValidateNmtokenValue(X("")), 0);
  EXPECT_EQ(xmlValidateNmtokensValue(X(" 1 2  ")), 1);
  EXPECT_EQ(xmlValidateAttributeValue(XML_ATTR_TYPE_IDREFS, X("a b")), 1);
  // ID takes a single name, so a value containing a space fails. CDATA on the next line accepts
  // even blanks only.
  EXPECT_EQ(xmlValidateAttributeValue(XML_ATTR_TYPE_ID, X("a b")), 0);
  EXPECT_EQ(xmlValidateAttributeValue(XML_ATTR_TYPE_CDATA, X("  ")), 1);
}

TEST(ValidHelpers, ValidElementsAndChildren) {
  xmlDoc* doc = read(
      "<!DOCTYPE r [<!ELEMENT r (a, b)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
      "<!ELEMENT m (#PCDATA|a)*>]><r><a/></r>");
  ASSERT_NE(doc, nullptr);
  xmlNode* a = xmlDocGetRootElement(doc)->firstChild;
  const xmlChar* names[10];
  // a is the only child of r, whose model is (a, b). The only element that may follow a is b, so
  // exactly one name is returned.
  ASSERT_EQ(xmlValidGetValidElements(a, nullptr, names, 10), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(names[0]), "b");
  // The tree is unchanged by the query: a is still the last child of r.
  EXPECT_EQ(xmlDocGetRootElement(doc)->lastChild, a);
  int count = 0;
  xmlElement* r = xmlGetDtdElementDesc(doc->intSubset, X("r"));
  // The potential children of (a, b) are a and b, which gives a count of 2.
  EXPECT_EQ(xmlValidGetPotentialChildren(r->contentModel, names, &count, 10), 2);
  // The result is 0 for element content, 1 for the mixed model of m, and -1 for an element with no
  // declaration.
  EXPECT_EQ(xmlIsMixedElement(doc, X("r")), 0);
  EXPECT_EQ(xmlIsMixedElement(doc, X("m")), 1);
  EXPECT_EQ(xmlIsMixedElement(doc, X("zz")), -1);
  xmlFreeDoc(doc);
}

TEST(ValidHelpers, Normalisation) {
  xmlDoc* doc = read(
      "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t NMTOKENS #IMPLIED "
      "c CDATA #IMPLIED>]><r/>");
  ASSERT_NE(doc, nullptr);
  xmlNode* r = xmlDocGetRootElement(doc);
  // An NMTOKENS value collapses leading, trailing and repeated spaces, so "  a   b " becomes "a
  // b".
  xmlChar* n = xmlValidNormalizeAttributeValue(doc, r, X("t"), X("  a   b "));
  EXPECT_STREQ(reinterpret_cast<char*>(n), "a b");
  xmlFree(n);
  // For a CDATA attribute the function returns null instead of a string.
  EXPECT_EQ(xmlValidNormalizeAttributeValue(doc, r, X("c"), X(" a ")), nullptr);
  // A standalone document whose declaration is external: error 530.
  doc->standalone = 1;
  // Moves the declarations into the external subset, so the ATTLIST now counts as external for the
  // standalone check.
  doc->extSubset = doc->intSubset;
  doc->intSubset = nullptr;
  xmlValidCtxt* v = xmlNewValidCtxt();
  // Preset to 1 so the test can see the context-aware call clear it.
  v->valid = 1;
  Collected c;
  xmlSetStructuredErrorFunc(&c, collect);
  // " a" is still normalised to "a". Because the document is standalone and the declaration is
  // external, the call also reports 530 and marks the context invalid.
  n = xmlValidCtxtNormalizeAttributeValue(v, doc, r, X("t"), X(" a"));
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(n), "a");
  xmlFree(n);
  EXPECT_TRUE(has_code(c, 530));
  EXPECT_EQ(v->valid, 0);
  // Puts the subsets back into their original layout before the document is freed.
  doc->intSubset = doc->extSubset;
  doc->extSubset = nullptr;
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
}

// Null handles produce a result instead of a crash: 0 from the validate and push/pop calls, and -1
// from the notation check and the element listing. Freeing a null context does nothing.
TEST(ValidRobustness, NullArguments) {
  EXPECT_EQ(xmlValidateDocument(nullptr, nullptr), 0);
  EXPECT_EQ(xmlValidateOneElement(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(xmlValidatePushElement(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(xmlValidatePopElement(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(xmlValidateNotationUse(nullptr, nullptr, X("n")), -1);
  EXPECT_EQ(xmlValidGetValidElements(nullptr, nullptr, nullptr, 1), -1);
  xmlFreeValidCtxt(nullptr);
}

TEST(ValidRobustness, DeepModelIsBounded) {
  // A content model nested far deeper than any real one builds or fails
  // cleanly, without exhausting the stack.
  std::string model;
  std::string content = "<b/>";
  // Builds ((...(b,c),c)...,c), 1500 levels deep. The content is b followed by 1500 c elements,
  // which matches the model exactly.
  for (int i = 0; i < 1500; ++i) model += "(";
  model += "b";
  for (int i = 0; i < 1500; ++i) {
    model += ",c)";
    content += "<c/>";
  }
  std::string text = "<!DOCTYPE a [<!ELEMENT a " + model +
                     "><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><a>" + content + "</a>";
  Collected c;
  xmlSetStructuredErrorFunc(&c, collect);
  // XML_PARSE_HUGE lifts the parser's size limits so the very long DTD is accepted.
  xmlDoc* doc = xmlReadMemory(text.c_str(), static_cast<int>(text.size()), "deep.xml", nullptr,
                              XML_PARSE_HUGE);
  ASSERT_NE(doc, nullptr);
  xmlValidCtxt* v = xmlNewValidCtxt();
  int r = xmlValidateDocument(v, doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // The content matches the model, yet validation still fails, and it reports code 1 instead of
  // overflowing the stack.
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(has_code(c, 1));
  xmlFreeValidCtxt(v);
  xmlFreeDoc(doc);
}

// Swallows every error so the allocation sweep does not flood the output.
void silent(void*, const xmlError*) {}

// One small document exercises element content, PCDATA, ID, IDREFS and an enumerated default. It
// is invalid by design, because IDREFS names z, which is no ID.
constexpr const char* kAllocDoc =
    "<!DOCTYPE a [<!ELEMENT a (b, c*)><!ELEMENT b EMPTY><!ELEMENT c (#PCDATA)>"
    "<!ATTLIST a i ID #IMPLIED r IDREFS #IMPLIED k (x|y) 'x'>]>"
    "<a i='q' r='q z' k='y'><b/><c>t</c><c/></a>";

// The lambda must cope with an allocation failing anywhere. A null document or context is
// acceptable only when a failure fired, and the validation result is checked only when none fired.
TEST(ValidAllocFailures, ValidateDocument) {
  xmlSetStructuredErrorFunc(nullptr, silent);
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlDoc* doc = read(kAllocDoc);
    if (doc == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlValidCtxt* v = xmlNewValidCtxt();
    if (v != nullptr) {
      int r = xmlValidateDocument(v, doc);
      if (!fail.triggered()) {
        EXPECT_EQ(r, 0);  // z is no ID
      }
      xmlFreeValidCtxt(v);
    }
    xmlFreeDoc(doc);
  });
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

// The same document is validated while parsing. With no allocation failure, a document must be
// produced and the status must show that validation failed.
TEST(ValidAllocFailures, ValidatingParse) {
  xmlSetStructuredErrorFunc(nullptr, silent);
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    // A failed context allocation just ends this run.
    if (ctxt == nullptr) return;
    xmlDoc* doc =
        xmlCtxtReadMemory(ctxt, kAllocDoc, static_cast<int>(std::string(kAllocDoc).size()),
                          "mem.xml", nullptr, XML_PARSE_VALIDATE);
    if (!fail.triggered()) {
      EXPECT_NE(doc, nullptr);
      EXPECT_NE(xmlCtxtGetStatus(ctxt) & XML_STATUS_DTD_VALIDATION_FAILED, 0);
    }
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
  });
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
