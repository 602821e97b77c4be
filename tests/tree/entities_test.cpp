// Entities: predefined records, declaration rules (redeclared predefined
// entities, first declaration wins, subsets), lookups with the standalone
// rule, table copies, declaration text, and the text escaper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quarnix/quarnix.h"
#include "tree/escape.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::take;
using qxtest::X;

namespace {

// A document with an internal subset (and an external one when asked).
xmlDoc* doc_with_subsets(bool ext) {
  // The internal subset is created first, so entities added through xmlAddDocEntity land in
  // doc->intSubset; the external subset, made only when ext is true, carries just a system
  // identifier.
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  if (ext) xmlNewDtd(doc, X("r"), nullptr, X("ext.dtd"));
  return doc;
}

// Each of the five predefined entities has a one-character replacement, equal content and orig,
// and length 1; the uppercase and null lookups at the end show that matching is case-sensitive and
// accepts null.
TEST(TreeEntities, Predefined) {
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmlEntity* e = xmlGetPredefinedEntity(X(c.name));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->etype, XML_INTERNAL_PREDEFINED_ENTITY);
    EXPECT_EQ(e->type, XML_ENTITY_DECL);
    EXPECT_EQ(S(e->content), c.value);
    EXPECT_EQ(S(e->orig), c.value);
    EXPECT_EQ(e->length, 1);
    // With a null document, xmlGetDocEntity still falls through to the predefined table and
    // returns the very same record pointer.
    EXPECT_EQ(xmlGetDocEntity(nullptr, X(c.name)), e);
  }
  EXPECT_EQ(xmlGetPredefinedEntity(X("LT")), nullptr);
  EXPECT_EQ(xmlGetPredefinedEntity(nullptr), nullptr);
}

// Which redeclarations of a predefined entity are accepted.
TEST(TreeEntities, RedeclaringPredefined) {
  // As the table encodes it, gt, apos and quot may be redeclared with the literal character, but
  // lt and amp only through a character reference. Decimal references must have no leading zeros,
  // and hex ones must use a lowercase x, with digits in either case, and end with a semicolon.
  // Null content and external types are refused, while a parameter entity named amp goes to its
  // own table and is accepted.
  struct Case {
    const char* name;
    int type;
    const char* content;
    int want;
  } cases[] = {
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "<", XML_ERR_REDECL_PREDEF_ENTITY},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#60;", 0},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#060;", XML_ERR_REDECL_PREDEF_ENTITY},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x3C;", 0},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x3c;", 0},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#X3C;", XML_ERR_REDECL_PREDEF_ENTITY},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, "&#x3C", XML_ERR_REDECL_PREDEF_ENTITY},
      {"lt", XML_INTERNAL_GENERAL_ENTITY, nullptr, XML_ERR_REDECL_PREDEF_ENTITY},
      {"lt", XML_EXTERNAL_GENERAL_PARSED_ENTITY, "&#60;", XML_ERR_REDECL_PREDEF_ENTITY},
      {"gt", XML_INTERNAL_GENERAL_ENTITY, ">", 0},
      {"gt", XML_INTERNAL_GENERAL_ENTITY, "&#62;", 0},
      {"amp", XML_INTERNAL_GENERAL_ENTITY, "&", XML_ERR_REDECL_PREDEF_ENTITY},
      {"amp", XML_INTERNAL_GENERAL_ENTITY, "&#38;", 0},
      {"amp", XML_INTERNAL_PARAMETER_ENTITY, "anything", 0},
      {"apos", XML_INTERNAL_GENERAL_ENTITY, "'", 0},
      {"quot", XML_INTERNAL_GENERAL_ENTITY, "\"", 0},
      {"quot", XML_INTERNAL_GENERAL_ENTITY, "'", XML_ERR_REDECL_PREDEF_ENTITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + (c.content ? c.content : "(null)"));
    xmlDoc* doc = doc_with_subsets(false);
    // out starts as a non-null value that is never dereferenced, so the null check on failure
    // proves the call wrote to it.
    xmlEntity* out = reinterpret_cast<xmlEntity*>(1);
    EXPECT_EQ(xmlAddEntity(doc, 0, X(c.name), c.type, nullptr, nullptr, X(c.content), &out),
              c.want);
    if (c.want == 0) {
      ASSERT_NE(out, nullptr);
      // On success the entity is appended as the last child of the internal subset; on failure the
      // subset stays empty.
      EXPECT_EQ(doc->intSubset->lastChild, reinterpret_cast<xmlNode*>(out));
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(doc->intSubset->firstChild, nullptr);
    }
    xmlFreeDoc(doc);
  }
}

TEST(TreeEntities, AddRules) {
  xmlDoc* doc = doc_with_subsets(false);
  xmlEntity* out = nullptr;
  // A null document, a null name or the out-of-range type 7 each give XML_ERR_ARGUMENT; with 1 as
  // the second argument, this document, which has no external subset, gives XML_DTD_NO_DTD.
  EXPECT_EQ(xmlAddEntity(nullptr, 0, X("e"), 1, nullptr, nullptr, X("v"), &out), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlAddEntity(doc, 0, nullptr, 1, nullptr, nullptr, X("v"), &out), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlAddEntity(doc, 0, X("e"), 7, nullptr, nullptr, X("v"), &out), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlAddEntity(doc, 1, X("e"), 1, nullptr, nullptr, X("v"), &out), XML_DTD_NO_DTD);

  xmlEntity* first = xmlAddDocEntity(doc, X("e"), 1, nullptr, nullptr, X("first"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parent, doc->intSubset);
  EXPECT_EQ(first->doc, doc);
  // length counts the content bytes: strlen("first") is 5.
  EXPECT_EQ(first->length, 5);
  // Redeclaring a general entity returns a warning, writes null to out and keeps the first
  // declaration in both the table and the subset.
  EXPECT_EQ(xmlAddEntity(doc, 0, X("e"), 1, nullptr, nullptr, X("second"), &out),
            XML_WAR_ENTITY_REDEFINED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(xmlGetDocEntity(doc, X("e")), first);
  EXPECT_EQ(doc->intSubset->firstChild, doc->intSubset->lastChild);  // no second child
  // General and parameter entities live in separate tables.
  xmlEntity* pe =
      xmlAddDocEntity(doc, X("e"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, X("param"));
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(xmlGetParameterEntity(doc, X("e")), pe);
  EXPECT_EQ(xmlGetDocEntity(doc, X("e")), first);
  // xmlGetDtdEntity looks only in the external subset, which this document lacks, so the internal
  // declaration is not seen.
  EXPECT_EQ(xmlGetDtdEntity(doc, X("e")), nullptr);  // external subset only
  xmlFreeDoc(doc);

  // Without an internal subset xmlNewEntity makes a free-standing record.
  xmlEntity* loose = xmlNewEntity(nullptr, X("x"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, X("pub"),
                                  X("sys"), nullptr);
  // A loose external entity keeps its public identifier but has null content and length 0; a null
  // name makes xmlNewEntity return null.
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(S(loose->ExternalID), "pub");
  EXPECT_EQ(loose->content, nullptr);
  EXPECT_EQ(loose->length, 0);
  xmlFreeEntity(loose);
  EXPECT_EQ(xmlNewEntity(nullptr, nullptr, 1, nullptr, nullptr, nullptr), nullptr);
}

TEST(TreeEntities, StandaloneHidesExternalSubset) {
  xmlDoc* doc = doc_with_subsets(true);
  xmlEntity* ext = xmlAddDtdEntity(doc, X("x"), 1, nullptr, nullptr, X("ext"));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->parent, doc->extSubset);
  xmlEntity* pext =
      xmlAddDtdEntity(doc, X("p"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, X("pv"));
  EXPECT_EQ(xmlGetDocEntity(doc, X("x")), ext);
  EXPECT_EQ(xmlGetDtdEntity(doc, X("x")), ext);
  // Once the document is standalone, xmlGetDocEntity skips general entities of the external subset
  // but still finds predefined ones.
  doc->standalone = 1;
  EXPECT_EQ(xmlGetDocEntity(doc, X("x")), nullptr);
  EXPECT_NE(xmlGetDocEntity(doc, X("amp")), nullptr);
  EXPECT_EQ(xmlGetParameterEntity(doc, X("p")), pext);  // not affected
  xmlFreeDoc(doc);
}

TEST(TreeEntities, CopyTable) {
  xmlDoc* doc = doc_with_subsets(false);
  // The dictionary is attached before the entities are added, so the final check can show that
  // copied names do not come from it.
  doc->dict = xmlDictCreate();
  xmlEntity* e =
      xmlAddDocEntity(doc, X("e"), XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, X("p"), X("s"), X("gif"));
  // orig and URI are set by hand so the copy can be checked to carry them over.
  e->orig = xmlStrdup(X("gif"));
  e->URI = xmlStrdup(X("http://x/s"));
  xmlAddDocEntity(doc, X("f"), 1, nullptr, nullptr, X("v"));
  xmlEntitiesTable* copy = xmlCopyEntitiesTable(doc->intSubset->entities);
  ASSERT_NE(copy, nullptr);
  // Both entries are copied into new records, and the copies have no parent or document.
  EXPECT_EQ(xmlHashSize(copy), 2);
  xmlEntity* c = static_cast<xmlEntity*>(xmlHashLookup(copy, X("e")));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, e);
  EXPECT_EQ(c->etype, e->etype);
  EXPECT_EQ(S(c->SystemID), "s");
  EXPECT_EQ(S(c->URI), "http://x/s");
  EXPECT_EQ(S(c->orig), "gif");
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(c->doc, nullptr);
  EXPECT_EQ(xmlDictOwns(doc->dict, c->name), 0);  // copies never use the dictionary
  xmlFreeEntitiesTable(copy);
  xmlFreeDoc(doc);
  // An empty table can be created and freed on its own.
  xmlEntitiesTable* empty = xmlCreateEntitiesTable();
  ASSERT_NE(empty, nullptr);
  xmlFreeEntitiesTable(empty);
}

// Renders one declaration into a string through xmlDumpEntityDecl and frees the buffer before
// returning.
std::string dump(xmlEntity* e) {
  xmlBuffer* buf = xmlBufferCreate();
  xmlDumpEntityDecl(buf, e);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

TEST(TreeEntities, DeclarationText) {
  // Types are given as the numbers 1 to 5, in the order of the case labels. orig, when set, is
  // written instead of content. A value holding a double quote but no single quote is wrapped in
  // single quotes; otherwise % becomes &#x25; and the double quote becomes &quot;.
  struct Case {
    const char* what;
    int type;
    const char* pub;
    const char* sys;
    const char* content;
    const char* orig;
    const char* text;
  } cases[] = {
      {"internal, orig", 1, nullptr, nullptr, "v", "&r;", "<!ENTITY e \"&r;\">\n"},
      {"internal, percent and quotes", 1, nullptr, nullptr, "50%\"w\"", nullptr,
       "<!ENTITY e \"50&#x25;&quot;w&quot;\">\n"},
      {"internal, double quote only", 1, nullptr, nullptr, "a\"b", nullptr, "<!ENTITY e 'a\"b'>\n"},
      {"internal, both quotes", 1, nullptr, nullptr, "a\"b'c", nullptr,
       "<!ENTITY e \"a&quot;b'c\">\n"},
      {"external public", 2, "-//P", "s.ent", nullptr, nullptr,
       "<!ENTITY e PUBLIC \"-//P\" \"s.ent\">\n"},
      {"external system", 2, nullptr, "s.ent", nullptr, nullptr, "<!ENTITY e SYSTEM \"s.ent\">\n"},
      {"unparsed", 3, nullptr, "i.gif", "gif", nullptr, "<!ENTITY e SYSTEM \"i.gif\" NDATA gif>\n"},
      {"parameter", 4, nullptr, nullptr, "v", nullptr, "<!ENTITY % e \"v\">\n"},
      {"external parameter", 5, nullptr, "p.ent", nullptr, nullptr,
       "<!ENTITY % e SYSTEM \"p.ent\">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xmlEntity* e = xmlNewEntity(nullptr, X("e"), c.type, X(c.pub), X(c.sys), X(c.content));
    ASSERT_NE(e, nullptr);
    // xmlNewEntity takes no orig, so it is set after creation, and only for the first case.
    if (c.orig != nullptr) e->orig = xmlStrdup(X(c.orig));
    EXPECT_EQ(dump(e), c.text);
    xmlFreeEntity(e);
  }
  // A predefined entity is dumped as its bare name with no value; the next call shows that a null
  // buffer is accepted.
  EXPECT_EQ(dump(xmlGetPredefinedEntity(X("lt"))), "<!ENTITY lt >\n");
  xmlDumpEntityDecl(nullptr, xmlGetPredefinedEntity(X("lt")));

  xmlDoc* doc = doc_with_subsets(false);
  xmlAddDocEntity(doc, X("a"), 1, nullptr, nullptr, X("1"));
  xmlAddDocEntity(doc, X("b"), 1, nullptr, nullptr, X("2"));
  xmlBuffer* buf = xmlBufferCreate();
  xmlDumpEntitiesTable(buf, doc->intSubset->entities);
  std::string all = S(xmlBufferContent(buf));
  EXPECT_NE(all.find("<!ENTITY a \"1\">\n"), std::string::npos);
  EXPECT_NE(all.find("<!ENTITY b \"2\">\n"), std::string::npos);
  // Both lines have the same length, so a total of exactly twice one line rules out separators or
  // extra output.
  EXPECT_EQ(all.size(), 2 * strlen("<!ENTITY a \"1\">\n"));
  xmlBufferFree(buf);
  xmlFreeDoc(doc);
}

// As the cases show, CR becomes &#13; and C0 controls other than tab and LF are dropped, except in
// HTML mode or with XML_ESCAPE_ALLOW_INVALID. With XML_ESCAPE_NON_ASCII, truncated or overlong
// UTF-8 gives one &#xFFFD; per byte, and surrogates, values above U+10FFFF and U+FFFE give one per
// sequence. In HTML attributes a closed &{...} or a closed comment passes unescaped, and an
// unclosed one is escaped like other text.
TEST(TreeEscape, Flags) {
  using namespace qx;
  struct Case {
    const char* what;
    const char* in;
    unsigned flags;
    const char* out;
  } cases[] = {
      {"markup", "a<b>&c", 0, "a&lt;b&gt;&amp;c"},
      {"quote kept", "\"", 0, "\""},
      {"quote escaped", "\"", XML_ESCAPE_QUOT, "&quot;"},
      {"CR", "a\rb", 0, "a&#13;b"},
      {"CR in HTML", "a\rb", XML_ESCAPE_HTML, "a\rb"},
      {"tab and LF kept", "\t\n", 0, "\t\n"},
      {"control dropped",
       "a\x01"
       "b",
       0, "ab"},
      {"control in HTML", "a\x01", XML_ESCAPE_HTML, "a\x01"},
      {"control allowed", "a\x1F", XML_ESCAPE_ALLOW_INVALID, "a\x1F"},
      {"UTF-8 kept", "\xC3\xA9", 0, "\xC3\xA9"},
      {"UTF-8 as reference", "\xC3\xA9<", XML_ESCAPE_NON_ASCII, "&#xE9;&lt;"},
      {"astral", "\xF0\x9F\x98\x80", XML_ESCAPE_NON_ASCII, "&#x1F600;"},
      {"truncated sequence", "\xE2\x82", XML_ESCAPE_NON_ASCII, "&#xFFFD;&#xFFFD;"},
      {"overlong", "\xC0\x80", XML_ESCAPE_NON_ASCII, "&#xFFFD;&#xFFFD;"},
      {"surrogate", "\xED\xA0\x80", XML_ESCAPE_NON_ASCII, "&#xFFFD;"},
      {"surrogate allowed", "\xED\xA0\x80", XML_ESCAPE_NON_ASCII | XML_ESCAPE_ALLOW_INVALID,
       "&#xD800;"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", XML_ESCAPE_NON_ASCII, "&#xFFFD;"},
      {"U+FFFE", "\xEF\xBF\xBE", XML_ESCAPE_NON_ASCII, "&#xFFFD;"},
      {"HTML attr braces", "&{x}&", XML_ESCAPE_HTML | XML_ESCAPE_ATTR, "&{x}&amp;"},
      {"HTML attr brace unclosed", "&{x", XML_ESCAPE_HTML | XML_ESCAPE_ATTR, "&amp;{x"},
      {"braces outside attributes", "&{x}", XML_ESCAPE_HTML, "&amp;{x}"},
      {"HTML attr comment", "<!-- c -->>", XML_ESCAPE_HTML | XML_ESCAPE_ATTR, "<!-- c -->&gt;"},
      {"HTML attr comment unclosed", "<!-- c", XML_ESCAPE_HTML | XML_ESCAPE_ATTR, "&lt;!-- c"},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(take(xmlEscapeText(X(c.in), c.flags)), c.out);
  }
  // A null input returns null, not an empty string.
  EXPECT_EQ(xmlEscapeText(nullptr, 0), nullptr);
}

// Inputs of every length around the growth steps, each character
// expanding to a reference: the output is exact and never overruns.
TEST(TreeEscape, LongInputs) {
  // The lengths straddle 10, 50 and 100 and include large sizes. Each & grows from 1 to 5 bytes
  // and each é from 2 to 6, so the output can be five times the input.
  for (size_t n : {1u, 9u, 10u, 11u, 49u, 50u, 51u, 99u, 100u, 4096u, 100000u}) {
    SCOPED_TRACE(n);
    std::string in(n, '&');
    std::string want;
    for (size_t i = 0; i < n; ++i) want += "&amp;";
    EXPECT_EQ(take(qx::xmlEscapeText(X(in.c_str()), 0)), want);
    std::string plain(n, 'x');
    EXPECT_EQ(take(qx::xmlEscapeText(X(plain.c_str()), 0)), plain);
    std::string mixed;
    // Every third character, from index 0, is é: for n = 4 the input is é y y é and the expected
    // output is &#xE9;yy&#xE9;.
    for (size_t i = 0; i < n; ++i) mixed += (i % 3 == 0) ? "\xC3\xA9" : "y";
    std::string mixed_want;
    for (size_t i = 0; i < n; ++i) mixed_want += (i % 3 == 0) ? "&#xE9;" : "y";
    EXPECT_EQ(take(qx::xmlEscapeText(X(mixed.c_str()), qx::XML_ESCAPE_NON_ASCII)), mixed_want);
  }
}

TEST(TreeEscape, PublicEncoders) {
  // No document: non-ASCII as references.
  EXPECT_EQ(take(xmlEncodeEntitiesReentrant(nullptr, X("\xC3\xA9<"))), "&#xE9;&lt;");
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->encoding = xmlStrdup(X("UTF-8"));
  // A UTF-8 document keeps é as raw bytes, and only markup is escaped.
  EXPECT_EQ(take(xmlEncodeEntitiesReentrant(doc, X("\xC3\xA9<"))), "\xC3\xA9&lt;");
  // The control byte is dropped and CR becomes &#13;, while xmlEncodeEntitiesReentrant leaves the
  // double quote alone.
  EXPECT_EQ(take(xmlEncodeEntitiesReentrant(doc, X("a\x01\r\""))), "a&#13;\"");
  doc->type = XML_HTML_DOCUMENT_NODE;
  // An HTML document keeps both the control byte and the CR.
  EXPECT_EQ(take(xmlEncodeEntitiesReentrant(doc, X("a\x01\r"))), "a\x01\r");
  doc->type = XML_DOCUMENT_NODE;
  // xmlEncodeSpecialChars escapes the quote and the CR but, unlike the reentrant encoder, keeps
  // the control byte and the UTF-8 bytes.
  EXPECT_EQ(take(xmlEncodeSpecialChars(doc, X("\"\r\x01<\xC3\xA9"))),
            "&quot;&#13;\x01&lt;\xC3\xA9");
  EXPECT_EQ(xmlEncodeSpecialChars(doc, nullptr), nullptr);
  EXPECT_EQ(xmlEncodeEntitiesReentrant(doc, nullptr), nullptr);
  xmlFreeDoc(doc);
}

}  // namespace
