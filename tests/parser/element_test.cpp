// Elements: start and end tags with namespaces, namespace declaration
// checks, duplicate and defaulted attributes, nesting limits, the plain
// (SAX1) path, the namespace database, xml:lang checking, and fixture
// documents whose names carry the expected error code.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/input_support.h"
#include "parser/lex.h"
#include "parser/lex_recorder.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/parser.h"
#include "quarnix/parser_lex.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"
#include "text/dict.h"

namespace {

using qxtest::RecordedParse;

// events is the text RecordedParse builds from the callbacks; codes is compared as a whole vector,
// so both the number and the order of the errors raised are fixed.
struct DocCase {
  const char* name;
  std::string_view doc;
  int options;
  const char* events;
  std::vector<int> codes;
};

// Parsed from memory and again in 3-byte pieces.
void run_cases(const std::vector<DocCase>& cases) {
  // Each case runs twice, once with chunk 0 and once with chunk 3; both must give the same events
  // and codes, so results may not depend on where the input is split.
  for (const DocCase& c : cases) {
    for (int chunk : {0, 3}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      RecordedParse p(c.doc, c.options, chunk);
      EXPECT_EQ(p.events, c.events);
      EXPECT_EQ(p.codes(), c.codes);
    }
  }
}

// Shorthand for the rows that need recovery to get past an error and keep reporting events.
constexpr int R = XML_PARSE_RECOVER;

// In events a namespaced name is written {uri}qname, and xmlns declarations come before the
// attributes; namespace errors never stop the events, and an element left unbound keeps its
// written name without a URI.
TEST(ElementNs, Resolution) {
  run_cases({
      {"default namespace",
       "<a xmlns='urn:u'><b/></a>",
       0,
       "<{urn:u}a xmlns=\"urn:u\"><{urn:u}b></b></a>",
       {}},
      {"prefixes",
       "<p:a xmlns:p='u' p:x='1' y='2'/>",
       0,
       "<{u}p:a xmlns:p=\"u\" {u}p:x=\"1\" y=\"2\"></p:a>",
       {}},
      {"undeclaration",
       "<a xmlns='urn:u'><b xmlns=''><c/></b></a>",
       0,
       "<{urn:u}a xmlns=\"urn:u\"><b xmlns=\"\"><c></c></b></a>",
       {}},
      {"shadowing and restore",
       "<p:a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></p:a>",
       0,
       "<{u}p:a xmlns:p=\"u\"><{v}p:b xmlns:p=\"v\"></p:b><{u}p:c></p:c></p:a>",
       {}},
      {"xml prefix needs no declaration",
       "<a xml:lang='en'/>",
       0,
       "<a {http://www.w3.org/XML/1998/namespace}xml:lang=\"en\"></a>",
       {}},
      {"xml prefix declared right",
       "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
       0,
       "<a></a>",
       {}},
      {"attribute values of namespaces expand refs",
       "<a xmlns:p='u&#x41;' p:x=''/>",
       0,
       "<a xmlns:p=\"uA\" {uA}p:x=\"\"></a>",
       {}},
      {"unbound element prefix", "<p:a/>", 0, "<p:a></p:a>", {XML_NS_ERR_UNDEFINED_NAMESPACE}},
      {"unbound attribute prefix",
       "<a q:x='1'/>",
       0,
       "<a q:x=\"1\"></a>",
       {XML_NS_ERR_UNDEFINED_NAMESPACE}},
      {"empty prefixed namespace", "<a xmlns:p=''/>", 0, "<a></a>", {XML_NS_ERR_XML_NAMESPACE}},
      {"xml prefix mapped wrong", "<a xmlns:xml='u'/>", 0, "<a></a>", {XML_NS_ERR_XML_NAMESPACE}},
      {"xml namespace on other prefix",
       "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>",
       0,
       "<a></a>",
       {XML_NS_ERR_XML_NAMESPACE}},
      {"xml namespace as default",
       "<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
       0,
       "<a></a>",
       {XML_NS_ERR_XML_NAMESPACE}},
      {"xmlns prefix", "<a xmlns:xmlns='u'/>", 0, "<a></a>", {XML_NS_ERR_XML_NAMESPACE}},
      {"xmlns namespace",
       "<a xmlns:p='http://www.w3.org/2000/xmlns/'/>",
       0,
       "<a></a>",
       {XML_NS_ERR_XML_NAMESPACE}},
      {"invalid uri", "<a xmlns:p='a b'/>", 0, "<a xmlns:p=\"a b\"></a>", {XML_WAR_NS_URI}},
      {"relative default",
       "<a xmlns='rel'/>",
       0,
       "<{rel}a xmlns=\"rel\"></a>",
       {XML_WAR_NS_URI_RELATIVE}},
      {"relative prefixed is quiet", "<a xmlns:p='rel'/>", 0, "<a xmlns:p=\"rel\"></a>", {}},
      {"relative prefixed, pedantic",
       "<a xmlns:p='rel'/>",
       XML_PARSE_PEDANTIC,
       "<a xmlns:p=\"rel\"></a>",
       {XML_WAR_NS_URI_RELATIVE}},
      {"ns clean drops repeats",
       "<a xmlns:p='u'><b xmlns:p='u' xmlns:q='u'/></a>",
       XML_PARSE_NS_CLEAN,
       "<a xmlns:p=\"u\"><b xmlns:q=\"u\"></b></a>",
       {}},
      {"without ns clean",
       "<a xmlns:p='u'><b xmlns:p='u'/></a>",
       0,
       "<a xmlns:p=\"u\"><b xmlns:p=\"u\"></b></a>",
       {}},
      {"malformed qname", "<a:b:c/>", 0, "<a:b:c></a:b:c>", {XML_NS_ERR_QNAME}},
  });
  // Shows the namespace domain of the error and that such errors clear only nsWellFormed, never
  // wellFormed.
  RecordedParse p("<p:a/>", 0);
  EXPECT_EQ(p.errors.at(0).message, "Namespace prefix p on a is not defined\n");
  EXPECT_EQ(p.errors.at(0).domain, XML_FROM_NAMESPACE);
  EXPECT_EQ(p.wellFormed, 1);  // namespace errors leave well-formedness
  EXPECT_EQ(p.nsWellFormed, 0);
  RecordedParse q("<a xmlns:p=''/>", 0);
  EXPECT_EQ(q.errors.at(0).message, "xmlns:p: Empty XML namespace is not allowed\n");
}

// Same expanded names clash even through different prefixes bound to one URI, with a namespace
// code, while p:x and plain x never clash; a repeated namespace declaration keeps the first
// binding.
TEST(ElementAttrs, Duplicates) {
  run_cases({
      {"same name",
       "<a x='1' x='2'/>",
       R,
       "<a x=\"1\" x=\"2\"></a>",
       {XML_ERR_ATTRIBUTE_REDEFINED}},
      {"same prefixed name",
       "<a xmlns:p='u' p:x='1' p:x='2'/>",
       R,
       "<a xmlns:p=\"u\" {u}p:x=\"1\" {u}p:x=\"2\"></a>",
       {XML_ERR_ATTRIBUTE_REDEFINED}},
      {"two prefixes one namespace",
       "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",
       0,
       "<a xmlns:p=\"u\" xmlns:q=\"u\" {u}p:x=\"1\" {u}q:x=\"2\"></a>",
       {XML_NS_ERR_ATTRIBUTE_REDEFINED}},
      {"prefixed and plain differ",
       "<a xmlns:p='u' p:x='1' x='2'/>",
       0,
       "<a xmlns:p=\"u\" {u}p:x=\"1\" x=\"2\"></a>",
       {}},
      {"namespace declared twice",
       "<a xmlns:p='u' xmlns:p='v'/>",
       R,
       "<a xmlns:p=\"u\"></a>",
       {XML_ERR_ATTRIBUTE_REDEFINED}},
      {"default declared twice",
       "<a xmlns='urn:u' xmlns='urn:v'/>",
       R,
       "<{urn:u}a xmlns=\"urn:u\"></a>",
       {XML_ERR_ATTRIBUTE_REDEFINED}},
      {"literal repeat behind a namespace clash",
       "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2' q:x='3'/>",
       R,
       "<a xmlns:p=\"u\" xmlns:q=\"u\" {u}p:x=\"1\" {u}q:x=\"2\" {u}q:x=\"3\"></a>",
       {XML_NS_ERR_ATTRIBUTE_REDEFINED, XML_NS_ERR_ATTRIBUTE_REDEFINED,
        XML_ERR_ATTRIBUTE_REDEFINED}},
  });
  // The repeated declaration is reported under its full xmlns:p name.
  RecordedParse p("<a xmlns:p='u' xmlns:p='v'/>", R);
  EXPECT_EQ(p.errors.at(0).message, "Attribute xmlns:p redefined\n");
  RecordedParse q("<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", 0);
  EXPECT_EQ(q.errors.at(0).message, "Namespaced Attribute x in 'u' redefined\n");

  // Many attributes: the hash grows; one repeat at the end is found.
  std::string many = "<a";
  // Builds 500 distinct attributes a0 to a499; appending a250 again must raise exactly one error,
  // found among entries added long before the repeat.
  for (int i = 0; i < 500; ++i) many += " a" + std::to_string(i) + "='v'";
  RecordedParse ok(many + "/>", 0);
  EXPECT_TRUE(ok.errors.empty());
  RecordedParse dup(many + " a250='w'/>", R);
  EXPECT_EQ(dup.codes(), std::vector<int>{XML_ERR_ATTRIBUTE_REDEFINED});
}

// Declares the defaults d 'dv', xmlns:p 'u' and p:q 'qv', plus n as NMTOKENS with no default; a
// trailing '*' in events marks an attribute filled in from the DTD.
TEST(ElementAttrs, DefaultsAndNormalisationFromTheDtd) {
  constexpr const char* kDtd =
      "<!DOCTYPE a [<!ATTLIST a d CDATA 'dv' n NMTOKENS #IMPLIED xmlns:p CDATA 'u' "
      "p:q CDATA 'qv'>]>";
  RecordedParse kept(std::string(kDtd) + "<a d='x'/>", 0);
  // The defaulted xmlns:p binding is in force before p:q is resolved, so p:q gets {u}; the
  // specified d keeps "x" and carries no '*'.
  EXPECT_EQ(kept.events, "<a xmlns:p=\"u\" d=\"x\" {u}p:q=\"qv\"*></a>");
  EXPECT_TRUE(kept.errors.empty());
  RecordedParse all(std::string(kDtd) + "<a n='  a   b  '/>", 0);
  // NMTOKENS normalisation drops the outer spaces and collapses inner runs: "  a   b  " becomes "a
  // b".
  EXPECT_EQ(all.events, "<a xmlns:p=\"u\" n=\"a b\" d=\"dv\"* {u}p:q=\"qv\"*></a>");
  EXPECT_TRUE(all.errors.empty());
  // A defaulted declaration repeating a specified one is silent.
  RecordedParse rep(std::string(kDtd) + "<a xmlns:p='u'/>", 0);
  EXPECT_EQ(rep.events, "<a xmlns:p=\"u\" d=\"dv\"* {u}p:q=\"qv\"*></a>");
  EXPECT_TRUE(rep.errors.empty());
  // The tree gets the defaults only with XML_PARSE_DEFAULT_ATTRS.
  std::string doc = std::string(kDtd) + "<a/>";
  // Events report defaults in every case, but the tree built by xmlReadMemory gets them only when
  // the option is given: with 0 the root has no properties at all.
  for (auto [options, want] : {std::pair{0, false}, {XML_PARSE_DEFAULT_ATTRS, true}}) {
    xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
    ASSERT_NE(d, nullptr);
    xmlNode* root = xmlDocGetRootElement(d);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->properties != nullptr, want);
    xmlFreeDoc(d);
  }
}

// Rows under R show how recovery goes on: a mismatched end tag still closes the open element,
// while a missing blank between attributes cuts the events after the first one.
TEST(ElementTags, StructureErrors) {
  run_cases({
      {"mismatched end still ends",
       "<a><b></c></a>",
       R,
       "<a><b></b></a>",
       {XML_ERR_TAG_NAME_MISMATCH}},
      {"prefixed end tag", "<p:a xmlns:p='u'></p:a >", 0, "<{u}p:a xmlns:p=\"u\"></p:a>", {}},
      {"prefixed mismatch",
       "<p:a xmlns:p='u'></q:a>",
       R,
       "<{u}p:a xmlns:p=\"u\"></p:a>",
       {XML_ERR_TAG_NAME_MISMATCH}},
      {"missing gt of start tag",
       "<a><b x='1'<c/></a>",
       R,
       "<a><b x=\"1\"><c></c></a>",
       {XML_ERR_SPACE_REQUIRED, XML_ERR_GT_REQUIRED}},
      {"premature end", "<a><b>text", R, "<a><b>\"text\"", {XML_ERR_TAG_NOT_FINISHED}},
      {"attribute without value", "<a x/>", R, "<a></a>", {XML_ERR_ATTRIBUTE_WITHOUT_VALUE}},
      {"no blank between attributes",
       "<a x='1'y='2'/>",
       R,
       "<a x=\"1\">",
       {XML_ERR_SPACE_REQUIRED, XML_ERR_GT_REQUIRED}},
      {"invalid element name", "<a><1/></a>", R, "<a>\"1/>\"</a>", {XML_ERR_NAME_REQUIRED}},
      {"markup declaration in content",
       "<a><!x></a>",
       R,
       "<a>\"!x>\"</a>",
       {XML_ERR_NAME_REQUIRED}},
      {"end tag without gt", "<a></a", R, "<a></a>", {XML_ERR_GT_REQUIRED}},
  });
  RecordedParse p("<a>\n<b></c></a>", R);
  EXPECT_EQ(p.errors.at(0).message, "Opening and ending tag mismatch: b line 2 and c\n");
  RecordedParse q("<a>\n<b>text", 0);
  EXPECT_EQ(q.errors.at(0).message, "Premature end of data in tag b line 2\n");
  // Without recovery, events before the error, the newline text and b's text, are still delivered.
  EXPECT_EQ(q.events, "<a>\"\n\"<b>\"text\"");
  RecordedParse g("<a><b x='1'<c/></a>", R);
  ASSERT_NE(g.find(XML_ERR_GT_REQUIRED), nullptr);
  EXPECT_EQ(g.find(XML_ERR_GT_REQUIRED)->message, "Couldn't find end of Start Tag b line 1\n");
}

TEST(ElementTags, NestingLimit) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // Without a tree the name stack refuses only the 258th level.
  EXPECT_TRUE(RecordedParse(nested(257), 0).errors.empty());
  // 257 levels pass and 258 fail, so the boundary is pinned from both sides.
  RecordedParse deep(nested(258), 0);
  ASSERT_FALSE(deep.errors.empty());
  EXPECT_EQ(deep.errors[0].code, XML_ERR_RESOURCE_LIMIT);
  EXPECT_EQ(deep.errors[0].message, "Excessive depth in document: 257 use XML_PARSE_HUGE option\n");
  // XML_PARSE_HUGE lifts the limit far enough that 2000 levels pass.
  EXPECT_TRUE(RecordedParse(nested(2000), XML_PARSE_HUGE).errors.empty());
  // A deep document never recurses: 100000 levels with the limit lifted
  // far enough are refused cleanly.
  RecordedParse huge(nested(100000), XML_PARSE_HUGE);
  // Even with XML_PARSE_HUGE, 100000 levels still hit a limit, so the option raises the limit but
  // does not remove it.
  EXPECT_EQ(huge.errors.at(0).code, XML_ERR_RESOURCE_LIMIT);
}

// An invalid xml:space value always warns, xml:lang only under XML_PARSE_PEDANTIC; the SAX1 path
// checks both too, in attribute order, and leaves names unexpanded.
TEST(ElementTags, XmlSpaceAndLang) {
  run_cases({
      {"bad xml:space",
       "<a xml:space='keep'/>",
       0,
       "<a {http://www.w3.org/XML/1998/namespace}xml:space=\"keep\"></a>",
       {XML_WAR_SPACE_VALUE}},
      {"bad xml:lang, pedantic",
       "<a xml:lang='e'/>",
       XML_PARSE_PEDANTIC,
       "<a {http://www.w3.org/XML/1998/namespace}xml:lang=\"e\"></a>",
       {XML_WAR_LANG_VALUE}},
      {"bad xml:lang, quiet",
       "<a xml:lang='e'/>",
       0,
       "<a {http://www.w3.org/XML/1998/namespace}xml:lang=\"e\"></a>",
       {}},
      {"plain path",
       "<a xml:lang='e' xml:space='x'/>",
       XML_PARSE_SAX1 | XML_PARSE_PEDANTIC,
       "<a xml:lang=\"e\" xml:space=\"x\"></a>",
       {XML_WAR_LANG_VALUE, XML_WAR_SPACE_VALUE}},
  });
  struct Case {
    const char* lang;
    int want;
  };
  // want is the exact return value, so anything other than 0 or 1 also fails a row.
  const Case cases[] = {
      {"en", 1},         {"EN-us", 1},       {"eng", 1},      {"english", 1},
      {"i-klingon", 1},  {"x-Private", 1},   {"zh-Hant", 1},  {"zh-yue-Hant-HK", 1},
      {"es-419", 1},     {"de-CH-1901", 0},  {"sl-rozaj", 1}, {"sl-rozaj-x-any-1", 1},
      {"e", 0},          {"toolongname", 0}, {"en-", 0},      {"en--us", 0},
      {"en-us-gb", 0},   {"en-Latn-zhx", 0}, {"12", 0},       {"", 0},
      {"english-us", 0}, {"i-", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlCheckLanguageID(reinterpret_cast<const xmlChar*>(c.lang)), c.want) << c.lang;
  }
  // A null pointer is refused rather than read.
  EXPECT_EQ(xmlCheckLanguageID(nullptr), 0);
}

// Unlike the namespaced path, a duplicate attribute is dropped here, so only x="1" reaches the
// events.
TEST(ElementPlain, Sax1Path) {
  run_cases({
      {"names as written",
       "<p:a xmlns:p='u' p:x='1'><b/>t</p:a>",
       XML_PARSE_SAX1,
       "<p:a xmlns:p=\"u\" p:x=\"1\"><b></b>\"t\"</p:a>",
       {}},
      {"duplicate dropped",
       "<a x='1' x='2'/>",
       XML_PARSE_SAX1 | R,
       "<a x=\"1\"></a>",
       {XML_ERR_ATTRIBUTE_REDEFINED}},
      {"mismatch",
       "<a><b></c></a>",
       XML_PARSE_SAX1 | R,
       "<a><b></b></a>",
       {XML_ERR_TAG_NAME_MISMATCH}},
      {"no value", "<a x/>", XML_PARSE_SAX1 | R, "<a></a>", {XML_ERR_ATTRIBUTE_WITHOUT_VALUE}},
  });
  RecordedParse p("<a>\n<b></c></a>", XML_PARSE_SAX1 | R);
  EXPECT_EQ(p.errors.at(0).message, "Opening and ending tag mismatch: b line 0 and c\n");
  // 300 distinct attributes, then a7 again: exactly one error must come back on this path too.
  std::string many = "<a";
  for (int i = 0; i < 300; ++i) many += " a" + std::to_string(i) + "='v'";
  RecordedParse dup(many + " a7='w'/>", XML_PARSE_SAX1 | R);
  EXPECT_EQ(dup.codes(), std::vector<int>{XML_ERR_ATTRIBUTE_REDEFINED});
}

// CtxtOver supplies a context over the text; zeroing the handler table and marking it as SAX2
// means no tree is built. The unmatched end tag must stop the content parse with one error and
// leave "</a>rest" unread.
TEST(ElementContent, ParseContentStopsAtForeignEndTag) {
  qxtest::CtxtOver o("t<b/></a>rest");
  std::memset(o.ctxt->sax, 0, sizeof(xmlSAXHandler));  // no tree: events only
  o.ctxt->sax->initialized = XML_SAX2_MAGIC;
  xmlParseContent(o.ctxt);
  EXPECT_EQ(o.log.count(XML_ERR_NOT_WELL_BALANCED), 1);
  EXPECT_EQ(o.ahead(), "</a>rest");
}

// recordInfo makes the parser store byte and line positions for each element node.
TEST(ElementContent, RecordedNodeInfo) {
  constexpr std::string_view kDoc = "<a>\n<b/><c>x</c></a>";
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  ASSERT_NE(ctxt, nullptr);
  ctxt->recordInfo = 1;
  xmlParserInput* in = xmlNewInputFromMemory(nullptr, kDoc.data(), kDoc.size(), 0);
  ASSERT_NE(in, nullptr);
  ASSERT_GE(xmlCtxtPushInput(ctxt, in), 0);
  ASSERT_EQ(xmlParseDocument(ctxt), 0);
  xmlDoc* doc = ctxt->document;
  ASSERT_NE(doc, nullptr);
  xmlNode* a = xmlDocGetRootElement(doc);
  xmlNode* c = a->lastChild;
  const xmlParserNodeInfo* ia = xmlParserFindNodeInfo(ctxt, a);
  const xmlParserNodeInfo* ic = xmlParserFindNodeInfo(ctxt, c);
  ASSERT_NE(ia, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(ia->beginPos, 0u);
  EXPECT_EQ(ia->endPos, kDoc.size());
  EXPECT_EQ(ic->beginPos, 8u);
  EXPECT_EQ(ic->endPos, 16u);
  EXPECT_EQ(ic->beginLine, 2u);
  xmlFreeDoc(doc);
  // Cleared after the document has been freed, so the context keeps no pointer to it.
  ctxt->document = nullptr;
  xmlFreeParserCtxt(ctxt);
}

// ---- The namespace database ----

TEST(ElementNsDatabase, PushLookupPopAcrossGrowth) {
  qxtest::CtxtOver o("");
  xmlParserCtxt* ctxt = o.ctxt;
  qx::xmlCtxtInitializeLate(ctxt);  // interns "xml"
  auto hashed = [&](const std::string& text) {
    return qx::xmlDictLookupHashed(ctxt->dict, reinterpret_cast<const xmlChar*>(text.c_str()), -1);
  };
  // 200 prefixes on one element (rehashing several times), then the first
  // 100 again on a child (shadowing), then pop the child.
  ctxt->nsDatabase->elementId = 1;
  for (int i = 0; i < 200; ++i) {
    qx::xmlHashedString p = hashed("p" + std::to_string(i));
    qx::xmlHashedString u = hashed("u" + std::to_string(i));
    ASSERT_EQ(qx::xmlParserNsPush(ctxt, &p, &u, nullptr, 0), 1);
  }
  ctxt->nsDatabase->elementId = 2;
  for (int i = 0; i < 100; ++i) {
    qx::xmlHashedString p = hashed("p" + std::to_string(i));
    qx::xmlHashedString u = hashed("child" + std::to_string(i));
    ASSERT_EQ(qx::xmlParserNsPush(ctxt, &p, &u, nullptr, 0), 1);
  }
  auto uri_of = [&](int i) {
    qx::xmlHashedString p = hashed("p" + std::to_string(i));
    const xmlChar* u = qx::xmlParserNsLookupUri(ctxt, &p);
    return u != nullptr ? std::string(reinterpret_cast<const char*>(u)) : "(none)";
  };
  // Lookups see the innermost binding: p5 is shadowed by the child's binding, while p150 was bound
  // only on the outer element.
  EXPECT_EQ(uri_of(5), "child5");
  EXPECT_EQ(uri_of(150), "u150");
  // A repeat on the same element is refused.
  qx::xmlHashedString p5 = hashed("p5");
  qx::xmlHashedString other = hashed("other");
  EXPECT_EQ(qx::xmlParserNsPush(ctxt, &p5, &other, nullptr, 1), 0);
  // SAX data follows the visible binding.
  int marker = 0;
  // SAX data attaches to the binding now visible; updating it for the xml prefix, which has no
  // pushed binding, returns -1.
  EXPECT_EQ(qx::xmlParserNsUpdateSax(ctxt, p5.name, &marker), 0);
  EXPECT_EQ(qx::xmlParserNsLookupSax(ctxt, p5.name), &marker);
  EXPECT_EQ(qx::xmlParserNsUpdateSax(ctxt, ctxt->strXml, &marker), -1);
  // Popping the child's 100 bindings brings back u5 and drops the SAX data set on the child's
  // binding.
  qx::xmlParserNsPop(ctxt, 100);
  EXPECT_EQ(uri_of(5), "u5");
  EXPECT_EQ(qx::xmlParserNsLookupSax(ctxt, p5.name), nullptr);
  qx::xmlParserNsPop(ctxt, 200);
  EXPECT_EQ(uri_of(5), "(none)");
  // After all 300 pushes have been popped the count is back to 0.
  EXPECT_EQ(ctxt->nsCount, 0);
  // Bindings below minNsIndex are invisible.
  ctxt->nsDatabase->elementId = 3;
  ASSERT_EQ(qx::xmlParserNsPush(ctxt, &p5, &other, nullptr, 0), 1);
  // minNsIndex 1 hides the single binding at index 0; putting it back to 0 makes the binding
  // visible again.
  ctxt->nsDatabase->minNsIndex = 1;
  EXPECT_EQ(uri_of(5), "(none)");
  ctxt->nsDatabase->minNsIndex = 0;
  EXPECT_EQ(uri_of(5), "other");
}

// ---- Fixtures: wf-*.xml parse cleanly, nwf-<code>-*.xml raise <code> ----

TEST(ElementFixtures, NamedByOutcome) {
  namespace fs = std::filesystem;
  // Unlike fixture_names this walk is unsorted, and non-.xml files such as the .out goldens are
  // skipped.
  fs::path dir = fs::path(QX_TEST_DATA_DIR) / "parser" / "element";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(name);
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string doc = ss.str();
    ++seen;
    RecordedParse p(doc, 0);
    if (name.rfind("wf-", 0) == 0) {
      // gtest builds the message only when the check fails, so at(0) is reached only when an error
      // exists.
      EXPECT_TRUE(p.errors.empty()) << p.errors.at(0).message;
      EXPECT_EQ(p.wellFormed, 1);
      fs::path out = entry.path();
      out.replace_extension(".out");
      std::ifstream fo(out, std::ios::binary);
      std::stringstream so;
      so << fo.rdbuf();
      std::string want = so.str();
      while (!want.empty() && want.back() == '\n') want.pop_back();
      EXPECT_EQ(p.events, want);
    } else {
      // Any name not starting with "wf-" is taken as nwf-<code>-...: stoi reads the digits after
      // the four-character prefix and stops at the next '-'.
      int code = std::stoi(name.substr(4));
      EXPECT_NE(p.find(code), nullptr) << "first: " << (p.errors.empty() ? 0 : p.errors[0].code);
    }
  }
  // Counts .xml files only, so a missing fixture directory fails here instead of passing empty.
  EXPECT_GT(seen, 3);
}

TEST(ElementOom, EveryAllocationOfANamespacedDocument) {
  constexpr std::string_view kDoc =
      "<!DOCTYPE r [<!ATTLIST r d CDATA 'x' xmlns:q CDATA 'w'>]>"
      "<r xmlns='urn:u' xmlns:p='v' p:a='1' b='2'><p:c xml:lang='en'/><s xmlns=''>t</s></r>";
  // xmlns:q and d come from the DTD's defaults; only d carries the '*' mark, while the defaulted
  // declaration is listed with the others.
  constexpr std::string_view kEvents =
      "<{urn:u}r xmlns=\"urn:u\" xmlns:p=\"v\" xmlns:q=\"w\" {v}p:a=\"1\" b=\"2\" d=\"x\"*>"
      "<{v}p:c {http://www.w3.org/XML/1998/namespace}xml:lang=\"en\"></p:c>"
      "<s xmlns=\"\">\"t\"</s></r>";
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          RecordedParse p(kDoc, 0);
          // With no failure the output must match exactly; after a failure only a parse that was
          // created and lost well-formedness is checked, and it must report XML_ERR_NO_MEMORY.
          if (!fail.triggered()) {
            EXPECT_EQ(p.events, kEvents);
            EXPECT_TRUE(p.errors.empty());
          } else if (p.created && !p.wellFormed) {
            EXPECT_NE(p.find(XML_ERR_NO_MEMORY), nullptr);
          }
        },
        mode);
    // Each mode must take more than five runs over this document.
    EXPECT_GT(runs, 5);
  }
}

}  // namespace
