// General entity references: lookup and undeclared names, references in
// content with and without substitution, reuse of parsed content, values
// of attributes, external entities loaded only when asked, and the limits
// that refuse expansion attacks (nesting, recursion, amplification).
#include <gtest/gtest.h>

#include <string>

#include "parser/dtd_helpers.h"
#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::dtd_fixture;
using qxtest::DtdParse;
using qxtest::S;
using qxtest::X;

// Shorthand for the option that replaces entity references with their content; tests run both with
// it and with 0, where references are kept as nodes.
constexpr int kSubst = XML_PARSE_SUBST_ENTITIES;

TEST(EntityRef, InContent) {
  const char* dtd = "<!DOCTYPE r [<!ENTITY e 'a<b/>c'><!ENTITY t 'text'>]>";
  {
    // Substituted: leading and trailing text merge with the text around.
    DtdParse p(std::string(dtd) + "<r>x&e;y&t;&#65;&amp;</r>", kSubst);
    // Streaming p.codes() prints the collected error codes when the document was not built.
    ASSERT_NE(p.doc, nullptr) << p.codes();
    // With substitution, the 'a' of e merges with the preceding "x". Its 'c' then merges with "y",
    // t's "text", the character reference A and the predefined &amp;, giving "cytextA&".
    EXPECT_EQ(p.root(), "ELEMENT r\n  TEXT \"xa\"\n  ELEMENT b\n  TEXT \"cytextA&\"\n");
  }
  {
    // Kept: reference nodes bound to their declarations, whose parsed
    // content becomes the entity's children.
    DtdParse p(std::string(dtd) + "<r>x&e;y&amp;</r>");
    ASSERT_NE(p.doc, nullptr) << p.codes();
    // The predefined &amp; is still expanded and merges with "y"; only the declared entity e stays
    // a reference node.
    EXPECT_EQ(p.root(), "ELEMENT r\n  TEXT \"x\"\n  ENTITY_REF e\n  TEXT \"y&\"\n");
    xmlEntity* e = xmlGetDocEntity(p.doc, X("e"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->firstChild, nullptr);
    // The entity's first child is the leading text of 'a<b/>c', so parsing e for the reference
    // left the content attached to the declaration.
    EXPECT_EQ(qxtest::dump_node(e->firstChild), "TEXT \"a\"\n");
    EXPECT_EQ(e->flags & (XML_ENT_PARSED | XML_ENT_MEASURED), XML_ENT_PARSED | XML_ENT_MEASURED);
    // Six is the byte length of the replacement text 'a<b/>c'.
    EXPECT_EQ(e->expandedSize, 6u);
  }
}

// Checks that two references to one entity give two separate subtrees, while the entity keeps a
// single parsed copy.
TEST(EntityRef, ParsedOnceReusedAfter) {
  DtdParse p("<!DOCTYPE r [<!ENTITY e '<b>v</b>'>]><r>&e;&e;</r>", kSubst);
  ASSERT_NE(p.doc, nullptr) << p.codes();
  EXPECT_EQ(p.root(), "ELEMENT r\n  ELEMENT b\n    TEXT \"v\"\n  ELEMENT b\n    TEXT \"v\"\n");
  xmlEntity* e = xmlGetDocEntity(p.doc, X("e"));
  ASSERT_NE(e->firstChild, nullptr);
  // The tree holds copies; the entity keeps its own nodes.
  xmlNode* first = xmlDocGetRootElement(p.doc)->firstChild;
  // The node in the tree differs from the entity's own child, so each reference received a copy.
  EXPECT_NE(first, e->firstChild);
  EXPECT_EQ(first->doc, p.doc);
  // The entity's parsed nodes keep the entity as their parent, which is how they stay apart from
  // the document tree.
  EXPECT_EQ(e->firstChild->parent, reinterpret_cast<xmlNode*>(e));
}

// Events of a parse that builds no tree: each characters call as [text],
// each ignorableWhitespace call as {text}, elements as <name>, references
// as &name; (when asked), the codes of the errors raised and the input ids taken.
struct SaxRecord {
  // Events concatenated in arrival order with no separators, so expected strings in the tests must
  // match the exact order of calls.
  std::string events;
  // Error codes separated by single spaces; it stays empty when no error is raised.
  std::string errors;
  // Copied from ctxt->wellFormed after the parse ends.
  int wellFormed = 0;
  // Copied from ctxt->inputIdCounter, so tests can compare how many inputs two parses opened.
  int inputIds = 0;
};

// Parses doc through a hand-built SAX2 handler and returns what the callbacks and error handler
// recorded. With references false, no reference callback is set.
SaxRecord sax_record(const std::string& doc, int options, bool references = false) {
  SaxRecord rec;
  xmlSAXHandler h;
  // Zeroing leaves every callback not set below null, so those events are not delivered.
  std::memset(&h, 0, sizeof h);
  // Marks the handler as SAX2 so startElementNs is called rather than the older element callback.
  h.initialized = XML_SAX2_MAGIC;
  // The four SAX2 defaults let declarations be stored and looked up even though the element
  // callbacks build nothing.
  h.getEntity = xmlSAX2GetEntity;
  h.entityDecl = xmlSAX2EntityDecl;
  h.internalSubset = xmlSAX2InternalSubset;
  h.startDocument = xmlSAX2StartDocument;
  // The lambdas capture nothing so they convert to the plain function pointers the handler needs.
  // Their state travels through ctxt->appPrivate instead.
  h.startElementNs = [](void* ctx, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                        const xmlChar**, int, int, const xmlChar**) {
    auto* c = static_cast<xmlParserCtxt*>(ctx);
    static_cast<SaxRecord*>(c->appPrivate)->events += "<" + S(local) + ">";
  };
  h.characters = [](void* ctx, const xmlChar* s, int n) {
    auto* c = static_cast<xmlParserCtxt*>(ctx);
    static_cast<SaxRecord*>(c->appPrivate)->events +=
        "[" + std::string(reinterpret_cast<const char*>(s), n) + "]";
  };
  h.ignorableWhitespace = [](void* ctx, const xmlChar* s, int n) {
    auto* c = static_cast<xmlParserCtxt*>(ctx);
    static_cast<SaxRecord*>(c->appPrivate)->events +=
        "{" + std::string(reinterpret_cast<const char*>(s), n) + "}";
  };
  // Only when asked does a reference produce an "&name;" event. Without it, the events show only
  // the content delivered for the reference.
  if (references) {
    h.reference = [](void* ctx, const xmlChar* name) {
      auto* c = static_cast<xmlParserCtxt*>(ctx);
      static_cast<SaxRecord*>(c->appPrivate)->events += "&" + S(name) + ";";
    };
  }
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, nullptr);
  // Must be set before reading so every callback finds the record.
  ctxt->appPrivate = &rec;
  // The error callback gets &rec directly as its data, not through the context.
  xmlCtxtSetErrorHandler(
      ctxt,
      [](void* data, const xmlError* e) {
        auto* r = static_cast<SaxRecord*>(data);
        r->errors += (r->errors.empty() ? "" : " ") + std::to_string(e->code);
      },
      &rec);
  xmlDoc* d =
      xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
  // Both counters are read before the context is freed.
  rec.wellFormed = ctxt->wellFormed;
  rec.inputIds = ctxt->inputIdCounter;
  xmlFreeDoc(d);
  xmlFreeParserCtxt(ctxt);
  return rec;
}

// A handler that builds no tree sees the content's events at every
// reference.
TEST(EntityRef, EventsRepeatWithoutTree) {
  // Without substitution the reference callback fires after the content events of each reference,
  // so "&e;" follows each "<b>[v]". With substitution no reference events appear.
  for (int options : {kSubst, 0}) {
    SCOPED_TRACE(options);
    SaxRecord rec = sax_record("<!DOCTYPE r [<!ENTITY e '<b>v</b>'>]><r>&e;&e;</r>", options, true);
    EXPECT_EQ(rec.wellFormed, 1);
    // Both modes deliver the element and its text again at the second reference, not only at the
    // first.
    EXPECT_EQ(rec.events, options == kSubst ? "<r><b>[v]<b>[v]" : "<r><b>[v]&e;<b>[v]&e;");
  }
}

// Later references to plain-text entities are answered without parsing
// the text again; the events, errors and input ids must stay those of a
// full parse, which an entity that is not plain text still gets.
TEST(EntityRef, RepeatedTextEntitiesWithoutTree) {
  // Each case gives declarations, the body of r, and the exact event string expected in every
  // option mode.
  const struct {
    const char* name;
    const char* decls;
    const char* body;
    const char* events;
  } cases[] = {
      {"plain", "<!ENTITY t 'a b\n\xC3\xA9'>", "&t;x&t;&t;",
       "<r>[a b\n\xC3\xA9][x][a b\n\xC3\xA9][a b\n\xC3\xA9]"},
      {"blank", "<!ENTITY s '  '>", "<a/>&s;<a/>&s;", "<r><a>[  ]<a>[  ]"},
      {"nested", "<!ENTITY t 'T'><!ENTITY n 'x&t;y'>", "&n;&n;&t;", "<r>[x][T][y][x][T][y][T]"},
      {"markup", "<!ENTITY m 'a<b/>c'>", "&m;&m;", "<r>[a]<b>[c][a]<b>[c]"},
      {"bracket", "<!ENTITY k 'a]b'>", "&k;&k;", "<r>[a]b][a]b]"},
      {"carriage_return", "<!ENTITY c 'a&#13;b'>", "&c;&c;", "<r>[a][\rb][a][\rb]"},
      {"char_ref", "<!ENTITY p '&#38;#60;'>", "&p;&p;", "<r>[<][<]"},
  };
  for (const auto& c : cases) {
    // With DROP_BLANKS the blank entity in case "blank" still arrives as characters "[  ]", never
    // as ignorable whitespace "{  }".
    for (int options : {0, kSubst, static_cast<int>(XML_PARSE_DROP_BLANKS)}) {
      // The trace names the case and the option value so a failure shows which combination broke.
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(options));
      SaxRecord rec =
          sax_record(std::string("<!DOCTYPE r [") + c.decls + "]><r>" + c.body + "</r>", options);
      EXPECT_EQ(rec.events, c.events);
      EXPECT_EQ(rec.errors, "");
    }
  }
  // One input id per reference, as when every reference is parsed.
  EXPECT_EQ(sax_record("<!DOCTYPE r [<!ENTITY t 'T'>]><r>&t;&t;&t;</r>", 0).inputIds,
            sax_record("<!DOCTYPE r [<!ENTITY t '<b/>'>]><r>&t;&t;&t;</r>", 0).inputIds);

  // The nesting limit still counts the input a plain entity would take:
  // e0 is parsed first at the top, then reached through a chain.
  std::string chain = "<!DOCTYPE r [<!ENTITY e0 'x'>";
  // Builds e1..e19, each referring to the one before, so &e19; reaches e0 through a chain of 19
  // references.
  for (int i = 1; i <= 19; ++i)
    chain += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
  chain += "]>";
  // &e18; opens 19 nested entity inputs (e18 down to e0), which passes. e0 was already parsed by
  // the first &e0;, yet it is still counted in the depth.
  SaxRecord ok = sax_record(chain + "<r>&e0;&e18;</r>", 0);
  EXPECT_EQ(ok.errors, "");
  EXPECT_EQ(ok.events, "<r>[x][x]");
  // &e19; needs 20 nested inputs and raises the resource limit. Only the text from the first &e0;
  // reaches the events.
  SaxRecord deep = sax_record(chain + "<r>&e0;&e19;</r>", 0);
  EXPECT_EQ(deep.errors, std::to_string(XML_ERR_RESOURCE_LIMIT));
  EXPECT_EQ(deep.events, "<r>[x]");

  // The amplification check still runs for every reference.
  std::string big = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'x') + "'>]><r>";
  // 200 references to a 100000-byte entity would produce 20,000,000 bytes of text from a document
  // of about 101,000 bytes, so the amplification factor is exceeded.
  for (int i = 0; i < 200; ++i) big += "&big;";
  big += "</r>";
  EXPECT_EQ(sax_record(big, 0).errors, std::to_string(XML_ERR_RESOURCE_LIMIT));
}

// Checks that the five predefined entities expand even when the handler's getEntity finds nothing.
TEST(EntityRef, PredefinedWithoutHandlerLookup) {
  // getEntity knows nothing; the predefined entities still answer.
  xmlSAXHandler h;
  // Fills h with the default SAX2 callbacks, so only getEntity differs from a normal tree-building
  // parse.
  xmlSAXVersion(&h, 2);
  h.getEntity = [](void*, const xmlChar*) -> xmlEntity* { return nullptr; };
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, nullptr);
  static const char kDoc[] = "<r>&amp;&lt;&gt;&apos;&quot;</r>";
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, kDoc, sizeof kDoc - 1, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // The expected dump escapes the double quote, so the text node is &<>'" in declaration order.
  EXPECT_EQ(qxtest::dump_node(xmlDocGetRootElement(doc)), "ELEMENT r\n  TEXT \"&<>'\\\"\"\n");
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
}

// One undeclared-entity scenario: the error code, domain and level expected for it, and whether a
// document is still returned.
struct UndeclaredCase {
  const char* name;
  const char* xml;
  int options;
  int code;
  int domain;
  int level;
  bool returned;
};

TEST(EntityRef, Undeclared) {
  const UndeclaredCase cases[] = {
      {"no_dtd", "<r>&u;</r>", 0, XML_ERR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_FATAL, false},
      {"internal_subset_only", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&u;</r>", 0,
       XML_ERR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_FATAL, false},
      {"external_subset_not_loaded", "<!DOCTYPE r SYSTEM 'none.dtd'><r>&u;</r>", 0,
       XML_WAR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_WARNING, true},
      {"external_subset_with_substitution", "<!DOCTYPE r SYSTEM 'none.dtd'><r>&u;</r>", kSubst,
       XML_WAR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_ERROR, true},
      {"external_subset_no_xxe", "<!DOCTYPE r SYSTEM 'none.dtd'><r>&u;</r>",
       kSubst | XML_PARSE_NO_XXE, XML_WAR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_WARNING,
       true},
      {"validating", "<!DOCTYPE r SYSTEM 'none.dtd' [<!ELEMENT r ANY>]><r>&u;</r>",
       XML_PARSE_VALIDATE, XML_ERR_UNDECLARED_ENTITY, XML_FROM_DTD, XML_ERR_ERROR, true},
      {"standalone",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE r SYSTEM 'none.dtd'><r>&u;</r>", 0,
       XML_ERR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_FATAL, false},
      {"in_attribute", "<r a='&u;'/>", 0, XML_ERR_UNDECLARED_ENTITY, XML_FROM_PARSER, XML_ERR_FATAL,
       false},
  };
  // Keeps the extra errors of these parses, such as the missing external subset, off the output.
  qxtest::QuietErrors quiet;  // the missing external subset is reported too
  for (const UndeclaredCase& c : cases) {
    SCOPED_TRACE(c.name);
    DtdParse p(c.xml, c.options);
    // Looks up the first error with the expected code. Other errors raised alongside it do not
    // fail the test.
    const qxtest::DtdError* e = p.first(c.code);
    ASSERT_NE(e, nullptr) << p.codes();
    EXPECT_EQ(e->domain, c.domain);
    EXPECT_EQ(e->level, c.level);
    EXPECT_EQ(e->message, "Entity 'u' not defined\n");
    // Every case, warning or not, leaves the context marked not valid.
    EXPECT_EQ(p.ctxt->valid, 0);
    EXPECT_EQ(p.doc != nullptr, c.returned) << p.codes();
  }
  // Without substitution the tree keeps a reference node for the name.
  DtdParse p("<!DOCTYPE r SYSTEM 'none.dtd'><r>&u;</r>");
  EXPECT_EQ(p.root(), "ELEMENT r\n  ENTITY_REF u\n");
}

TEST(EntityRef, ReferenceErrors) {
  const struct {
    const char* xml;
    int code;
    const char* message;
  } cases[] = {
      {"<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><r>&u;</r>",
       XML_ERR_UNPARSED_ENTITY, "Entity reference to unparsed entity u\n"},
      {"<!DOCTYPE r [<!ENTITY x SYSTEM 'x.ent'>]><r a='&x;'/>", XML_ERR_ENTITY_IS_EXTERNAL,
       "Attribute references external entity 'x'\n"},
      {"<!DOCTYPE r [<!ENTITY lt2 '&#38;#60;'><!ENTITY bad 'a<b'>]><r a='&bad;'/>",
       XML_ERR_LT_IN_ATTRIBUTE, "'<' in entity 'bad' is not allowed in attributes values\n"},
      {"<r>& </r>", XML_ERR_NAME_REQUIRED, "xmlParseEntityRef: no name\n"},
      {"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e</r>", XML_ERR_ENTITYREF_SEMICOL_MISSING, nullptr},
  };
  // Each malformed reference must stop the tree from being returned with and without substitution.
  // A null message means only the code is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    for (int options : {0, kSubst}) {
      DtdParse p(c.xml, options);
      EXPECT_EQ(p.doc, nullptr);
      const qxtest::DtdError* e = p.first(c.code);
      ASSERT_NE(e, nullptr) << p.codes();
      if (c.message != nullptr) {
        EXPECT_EQ(e->message, c.message);
      }
    }
  }
}

TEST(EntityRef, AttributeValues) {
  const char* dtd =
      "<!DOCTYPE r [<!ENTITY e 'x&#38;#38;y'><!ENTITY n '&e;-&#x20;&lt;'><!ENTITY s ' a  b '>"
      "<!ATTLIST r t NMTOKENS #IMPLIED>]>";
  {
    // a gets 1 + n's expansion + 2. In e's declaration &#38; already became '&', so its text
    // 'x&#38;y' yields "x&y". n adds "-", a space from &#x20; and "<". For t, declared NMTOKENS, '
    // a  b  c' collapses to "a b c".
    DtdParse p(std::string(dtd) + "<r a='1&n;2' t='&s; c'/>", kSubst);
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.root(), "ELEMENT r\n  ATTR a \"1x&y- <2\"\n  ATTR t \"a b c\"\n");
  }
  {
    // Kept as references in the attribute's children.
    DtdParse p(std::string(dtd) + "<r a='1&n;2'/>");
    ASSERT_NE(p.doc, nullptr) << p.codes();
    // Without substitution the attribute keeps the reference text, and the dump shows it as
    // "1&n;2".
    EXPECT_EQ(p.root(), "ELEMENT r\n  ATTR a \"1&n;2\"\n");
    xmlEntity* n = xmlGetDocEntity(p.doc, X("n"));
    // Referring to n from an attribute value marked it both checked for attribute use and
    // measured.
    EXPECT_EQ(n->flags & (XML_ENT_VALIDATED | XML_ENT_MEASURED),
              XML_ENT_VALIDATED | XML_ENT_MEASURED);
  }
  // xmlStringDecodeEntities expands the same way, without normalising.
  DtdParse p(std::string(dtd) + "<r/>");
  // xmlStringDecodeEntities finds declarations through ctxt->document, which the parse itself did
  // not set here.
  p.ctxt->document = p.doc;  // declarations are looked up in the document
  // The result keeps the spaces of s unchanged, " a  b ", because this function does not normalise
  // attribute values.
  xmlChar* s = xmlStringDecodeEntities(p.ctxt, X("[&n;&s;]"), 0, 0, 0, 0);
  EXPECT_EQ(S(s), "[x&y- < a  b ]");
  xmlFree(s);
  // An explicit length of 3 covers exactly "&e;".
  s = xmlStringLenDecodeEntities(p.ctxt, X("&e;"), 3, 0, 0, 0, 0);
  EXPECT_EQ(S(s), "x&y");
  xmlFree(s);
  // The following calls must return null: a non-zero first terminator, a length of 2 that cuts the
  // reference short, a negative length, and a null context.
  EXPECT_EQ(xmlStringDecodeEntities(p.ctxt, X("&e;"), 0, ';', 0, 0), nullptr);
  EXPECT_EQ(xmlStringLenDecodeEntities(p.ctxt, X("&e;"), 2, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(xmlStringLenDecodeEntities(p.ctxt, X("&e;"), -1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(xmlStringDecodeEntities(nullptr, X("x"), 0, 0, 0, 0), nullptr);
  p.ctxt->document = nullptr;
}

// ---- Refused expansions ----

std::string billion_laughs() {
  // l0 is 3 bytes and each of l1..l10 holds ten references to the level below, so &l10; would
  // expand to 3 * 10^10 bytes.
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "'>";
  }
  return dtd + "]>";
}

// Shared checks for a refused expansion: no document, the resource-limit error with its exact
// message, and disableSAX left at 2.
void expect_amplification_error(const DtdParse& p) {
  EXPECT_EQ(p.doc, nullptr);
  const qxtest::DtdError* e = p.first(XML_ERR_RESOURCE_LIMIT);
  ASSERT_NE(e, nullptr) << p.codes();
  EXPECT_EQ(e->message,
            "Maximum entity amplification factor exceeded, see xmlCtxtSetMaxAmplification.\n");
  EXPECT_EQ(p.ctxt->disableSAX, 2);
}

TEST(EntityLimits, BillionLaughs) {
  const std::string dtd = billion_laughs();
  for (int options : {0, kSubst}) {
    SCOPED_TRACE(options);
    {
      DtdParse p(dtd + "<r>&l10;</r>", options);
      expect_amplification_error(p);
    }
    {
      DtdParse p(dtd + "<r a='&l10;'/>", options);
      expect_amplification_error(p);
    }
  }
  // The same attack through a default attribute value, expanded when it
  // is declared.
  DtdParse p(dtd.substr(0, dtd.size() - 2) + "<!ATTLIST r a CDATA '&l10;'>]><r/>",
             kSubst | XML_PARSE_DEFAULT_ATTRS);
  expect_amplification_error(p);
}

TEST(EntityLimits, QuadraticBlowup) {
  std::string doc = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'x') + "'>]><r>";
  for (int i = 0; i < 200; ++i) doc += "&big;";
  doc += "</r>";
  for (int options : {0, kSubst}) {
    SCOPED_TRACE(options);
    DtdParse p(doc, options);
    expect_amplification_error(p);
    // Refused long before the whole expansion was produced.
    EXPECT_LT(p.ctxt->entityCopySize, 2000000u);
  }
  // A larger factor lets fifty references through.
  doc = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'x') + "'>]><r>";
  for (int i = 0; i < 50; ++i) doc += "&big;";
  doc += "</r>";
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // Raising the factor to 1000 admits 50 references, 5,000,000 bytes of text from a document of
  // about 100,300 bytes.
  xmlCtxtSetMaxAmplification(ctxt, 1000);
  xmlDoc* d =
      xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kSubst);
  xmlFreeParserCtxt(ctxt);
  ASSERT_NE(d, nullptr);
  // All fifty copies merge into the root's single text node.
  EXPECT_EQ(xmlStrlen(xmlDocGetRootElement(d)->firstChild->content), 50 * 100000);
  xmlFreeDoc(d);
}

TEST(EntityLimits, ParameterEntityAmplification) {
  // p0 is 1000 spaces and each p1..p6 refers ten times to the level below, so %p6; would expand to
  // 1000 * 10^6 bytes.
  std::string dtd = "<!DOCTYPE r [<!ENTITY % p0 '" + std::string(1000, ' ') + "'>";
  for (int i = 1; i <= 6; ++i) {
    dtd += "<!ENTITY % p" + std::to_string(i) + " '";
    // The character reference &#37; yields '%' in the stored value, so each level holds real
    // parameter-entity references to the level below.
    for (int j = 0; j < 10; ++j) dtd += "&#37;p" + std::to_string(i - 1) + ";";
    dtd += "'>";
  }
  DtdParse p(dtd + "%p6;]><r/>");
  expect_amplification_error(p);
}

TEST(EntityLimits, Recursion) {
  const struct {
    const char* name;
    const char* xml;
  } cases[] = {
      {"content", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b 'x&a;'>]><r>&a;</r>"},
      {"self", "<!DOCTYPE r [<!ENTITY a '<e>&a;</e>'>]><r>&a;</r>"},
      {"attribute_self", "<!DOCTYPE r [<!ENTITY a 'x&a;'>]><r v='&a;'/>"},
      {"attribute_pair", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r v='&a;'/>"},
  };
  // Direct and indirect cycles, in content and in attribute values, must all raise the loop error
  // and stop the parse with and without substitution.
  for (const auto& c : cases) {
    for (int options : {0, kSubst}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(options));
      DtdParse p(c.xml, options);
      EXPECT_EQ(p.doc, nullptr);
      EXPECT_TRUE(p.has(XML_ERR_ENTITY_LOOP)) << p.codes();
      EXPECT_EQ(p.ctxt->disableSAX, 2);
    }
  }
}

TEST(EntityLimits, NestingDepth) {
  // Twenty-one levels of references inside attribute values.
  std::string dtd = "<!DOCTYPE r [<!ENTITY e0 'x'>";
  // Builds e1..e21 as a chain, so &e21; in an attribute needs 22 nested entities.
  for (int i = 1; i <= 21; ++i)
    dtd += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i - 1) + ";'>";
  dtd += "]>";
  DtdParse p(dtd + "<r a='&e21;'/>", kSubst);
  const qxtest::DtdError* e = p.first(XML_ERR_RESOURCE_LIMIT);
  ASSERT_NE(e, nullptr) << p.codes();
  // This message has no trailing newline, unlike the other messages checked in this file.
  EXPECT_EQ(e->message, "Maximum entity nesting depth exceeded");
  // XML_PARSE_HUGE lifts the depth limit, so the same chain expands to the single "x" at the
  // bottom.
  DtdParse q(dtd + "<r a='&e21;'/>", kSubst | XML_PARSE_HUGE);
  ASSERT_NE(q.doc, nullptr) << q.codes();
  EXPECT_EQ(q.root(), "ELEMENT r\n  ATTR a \"x\"\n");
}

// ---- External entities ----

TEST(ExternalEntity, LoadedOnlyWhenAsked) {
  const std::string url = dtd_fixture("doc.xml");
  const std::string doc = "<!DOCTYPE r [<!ENTITY s SYSTEM 'secret.txt'>]><r>&s;</r>";
  {
    // With no options the external entity is never read: the tree keeps a reference, the entity
    // has no content or children, and entitiesSize stays 0.
    DtdParse p(doc, 0, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.root(), "ELEMENT r\n  ENTITY_REF s\n");
    xmlEntity* s = xmlGetDocEntity(p.doc, X("s"));
    EXPECT_EQ(s->firstChild, nullptr);
    EXPECT_EQ(s->content, nullptr);
    EXPECT_EQ(p.ctxt->entitiesSize, 0u);
  }
  {
    // NO_XXE refuses the external entity even with substitution and DTD loading, so r gets no text
    // and nothing is counted.
    DtdParse p(doc, kSubst | XML_PARSE_NO_XXE | XML_PARSE_LOAD_DTD, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.root(), "ELEMENT r\n");
    EXPECT_EQ(p.ctxt->entitiesSize, 0u);
  }
  {
    DtdParse p(doc, kSubst, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.root(), "ELEMENT r\n  TEXT \"TOP SECRET\"\n");
    // Ten is the length of the loaded text "TOP SECRET".
    EXPECT_EQ(p.ctxt->entitiesSize, 10u);
  }
  {
    // A parsed entity with a text declaration and markup.
    DtdParse p("<!DOCTYPE r [<!ENTITY x SYSTEM 'ext-entity.ent'>]><r>&x;</r>", kSubst, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.root(),
              "ELEMENT r\n  TEXT \"text \"\n  ELEMENT b\n    TEXT \"bold\"\n  TEXT \" tail\\n\"\n");
  }
  {
    // A version in the entity file that differs from the document's version raises the
    // version-mismatch error.
    DtdParse p("<!DOCTYPE r [<!ENTITY v SYSTEM 'entity-v11.ent'>]><r>&v;</r>", kSubst, url.c_str());
    const qxtest::DtdError* e = p.first(XML_ERR_VERSION_MISMATCH);
    ASSERT_NE(e, nullptr) << p.codes();
    EXPECT_EQ(e->message, "Version mismatch between document and entity\n");
  }
}

TEST(ExternalEntity, NoNetwork) {
  DtdParse p("<!DOCTYPE r [<!ENTITY n SYSTEM 'http://example.invalid/e.xml'>]><r>&n;</r>",
             kSubst | XML_PARSE_NO_NETWORK);
  // With NO_NETWORK the http system id is refused with an I/O error, and the dump must contain no
  // text from it.
  EXPECT_TRUE(p.has(XML_IO_NETWORK_ATTEMPT)) << p.codes();
  EXPECT_EQ(p.root().find("TEXT"), std::string::npos);
}

TEST(ExternalEntity, EntryPoints) {
  qxtest::QuietErrors quiet;
  const std::string path = dtd_fixture("ext-entity.ent");
  xmlDoc* doc = xmlNewDoc(X("1.0"));
  xmlNode* list = nullptr;
  // Parses the entity file straight into a node list owned by doc.
  EXPECT_EQ(xmlParseExternalEntity(doc, nullptr, nullptr, 0, X(path.c_str()), nullptr, &list), 0);
  ASSERT_NE(list, nullptr);
  std::string dumped;
  for (xmlNode* n = list; n != nullptr; n = n->nextSibling) {
    dumped += qxtest::dump_node(n);
    EXPECT_EQ(n->doc, doc);
    // Returned nodes are top-level siblings with no parent, yet they belong to doc.
    EXPECT_EQ(n->parent, nullptr);
  }
  EXPECT_EQ(dumped, "TEXT \"text \"\nELEMENT b\n  TEXT \"bold\"\nTEXT \" tail\\n\"\n");
  xmlFreeNodeList(list);

  // A non-null start value shows that a failed parse clears the output list itself.
  list = reinterpret_cast<xmlNode*>(1);
  EXPECT_NE(xmlParseExternalEntity(doc, nullptr, nullptr, 0, X(dtd_fixture("missing.ent").c_str()),
                                   nullptr, &list),
            0);
  EXPECT_EQ(list, nullptr);
  // A null document and a null context are both refused with XML_ERR_ARGUMENT.
  EXPECT_EQ(xmlParseExternalEntity(nullptr, nullptr, nullptr, 0, X(path.c_str()), nullptr, &list),
            XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlParseCtxtExternalEntity(nullptr, X(path.c_str()), nullptr, &list), XML_ERR_ARGUMENT);
  xmlFreeDoc(doc);
}

// ---- Balanced content ----

TEST(BalancedChunk, MemoryChunks) {
  xmlDoc* doc = xmlReadMemory("<r/>", 4, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlNode* list = nullptr;
  EXPECT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X("a<b x='1'/>c"), &list), 0);
  ASSERT_NE(list, nullptr);
  // The list starts with text "a", so its next sibling is the element b.
  EXPECT_EQ(qxtest::dump_node(list->nextSibling), "ELEMENT b\n  ATTR x \"1\"\n");
  EXPECT_EQ(list->nextSibling->doc, doc);
  xmlFreeNodeList(list);

  qxtest::QuietErrors quiet;
  // An unclosed tag and a stray end tag give distinct error codes, and the list is cleared on
  // each.
  EXPECT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X("a<b>c"), &list),
            XML_ERR_TAG_NOT_FINISHED);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, X("a</b>c"), &list),
            XML_ERR_NOT_WELL_BALANCED);
  EXPECT_EQ(list, nullptr);
  // Recovery keeps what was built.
  EXPECT_EQ(xmlParseBalancedChunkMemoryRecover(doc, nullptr, nullptr, 0, X("a<b>c"), &list, 1),
            XML_ERR_TAG_NOT_FINISHED);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qxtest::dump_node(list->nextSibling), "ELEMENT b\n  TEXT \"c\"\n");
  xmlFreeNodeList(list);
  EXPECT_EQ(xmlParseBalancedChunkMemory(doc, nullptr, nullptr, 0, nullptr, &list),
            XML_ERR_ARGUMENT);
  // Without a document the nodes belong to none.
  EXPECT_EQ(xmlParseBalancedChunkMemory(nullptr, nullptr, nullptr, 0, X("<p>t</p>"), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->doc, nullptr);
  xmlFreeNodeList(list);
  xmlFreeDoc(doc);
}

TEST(BalancedChunk, InNodeContext) {
  static const char kDoc[] =
      "<!DOCTYPE r [<!ENTITY e 'ent'>]>"
      "<r xmlns:p='urn:outer' xmlns:q='urn:q'><s xmlns:p='urn:inner'><t/></s></r>";
  xmlDoc* doc = xmlReadMemory(kDoc, sizeof kDoc - 1, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // t is the empty element inside s, so the chunk is parsed as content of t.
  xmlNode* t = xmlDocGetRootElement(doc)->firstChild->firstChild;
  xmlNode* list = nullptr;
  static const char kChunk[] = "<p:x q:y='1'>&e;</p:x>";
  ASSERT_EQ(xmlParseInNodeContext(t, kChunk, sizeof kChunk - 1, 0, &list), 0);
  ASSERT_NE(list, nullptr);
  // Prefix p resolves to urn:inner from s, the nearest declaration, and q to urn:q from r. Without
  // substitution &e; stays a reference.
  EXPECT_EQ(qxtest::dump_node(list),
            "ELEMENT p:x {urn:inner}\n  ATTR q:y {urn:q} \"1\"\n  ENTITY_REF e\n");
  // The namespace records are the ancestors' own.
  EXPECT_EQ(list->ns, xmlDocGetRootElement(doc)->firstChild->nsDefs);
  EXPECT_EQ(list->doc, doc);
  xmlFreeNodeList(list);

  ASSERT_EQ(xmlParseInNodeContext(t, kChunk, sizeof kChunk - 1, kSubst, &list), 0);
  EXPECT_EQ(qxtest::dump_node(list),
            "ELEMENT p:x {urn:inner}\n  ATTR q:y {urn:q} \"1\"\n  TEXT \"ent\"\n");
  xmlFreeNodeList(list);

  qxtest::QuietErrors quiet;
  EXPECT_EQ(xmlParseInNodeContext(t, "<a>", 3, 0, &list), XML_ERR_TAG_NOT_FINISHED);
  EXPECT_EQ(list, nullptr);
  // A length of -1, a null context node and a null output pointer each return 1, not an XML error
  // code.
  EXPECT_EQ(xmlParseInNodeContext(t, "x", -1, 0, &list), 1);
  EXPECT_EQ(xmlParseInNodeContext(nullptr, "x", 1, 0, &list), 1);
  EXPECT_EQ(xmlParseInNodeContext(t, "x", 1, 0, nullptr), 1);

  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // The internal subset node is passed as the context, which xmlCtxtParseContent rejects with a
  // null result and XML_ERR_ARGUMENT in errNo.
  xmlNode* dtdNode = reinterpret_cast<xmlNode*>(doc->intSubset);
  EXPECT_EQ(xmlCtxtParseContent(ctxt, xmlNewInputFromString(nullptr, "x", 0), dtdNode, 0), nullptr);
  EXPECT_EQ(ctxt->errNo, XML_ERR_ARGUMENT);
  xmlFreeParserCtxt(ctxt);
  xmlFreeDoc(doc);
}

TEST(BalancedChunk, AllocationFailures) {
  static const char kDoc[] =
      "<!DOCTYPE r [<!ENTITY e 'x<i>y</i>'><!ENTITY f 'plain'>]><r xmlns:p='urn:p'><s/></r>";
  xmlDoc* doc = xmlReadMemory(kDoc, sizeof kDoc - 1, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlNode* s = xmlDocGetRootElement(doc)->firstChild;
  static const char kChunk[] = "<p:a b='&f;'>&e;&e;</p:a>t";
  qxtest::QuietErrors quiet;
  // sweep_alloc_failures runs the body and returns the run count. Results are checked only when
  // fail.triggered() is false, and the list is freed in either case.
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlNode* list = nullptr;
    int ret = xmlParseInNodeContext(s, kChunk, sizeof kChunk - 1, kSubst, &list);
    if (!fail.triggered()) {
      EXPECT_EQ(ret, 0);
      EXPECT_NE(list, nullptr);
    }
    xmlFreeNodeList(list);
  });
  // More than 20 runs shows the chunk with entities and a prefixed attribute reached many
  // allocations.
  EXPECT_GT(runs, 20);
  xmlFreeDoc(doc);
}

TEST(EntityRef, AllocationFailures) {
  const std::string url = dtd_fixture("doc.xml");
  // Covers the internal entities used in content and in an attribute, a nested entity and an
  // external entity in one document.
  static const char kDoc[] =
      "<!DOCTYPE r [<!ENTITY e 'a<b>&f;</b>c'><!ENTITY f 'f&#38;#38;'>"
      "<!ENTITY x SYSTEM 'ext-entity.ent'>]><r a='&f;'>&e;&e;&x;</r>";
  qxtest::QuietErrors quiet;
  for (int options : {0, kSubst}) {
    SCOPED_TRACE(options);
    int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
      // The document URL lets 'ext-entity.ent' resolve next to doc.xml when substitution loads it.
      xmlDoc* d = xmlReadMemory(kDoc, sizeof kDoc - 1, url.c_str(), nullptr, options);
      if (!fail.triggered()) {
        EXPECT_NE(d, nullptr);
      }
      xmlFreeDoc(d);
    });
    // The check is repeated for each option mode, and more than 50 runs are required in each.
    EXPECT_GT(runs, 50);
  }
}

}  // namespace
