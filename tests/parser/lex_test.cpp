// Lexical productions: names, character references, attribute values,
// literals, text, comments, PIs, CDATA sections, XML and text
// declarations. Each behaviour is a table of small inputs checked for the
// events sent, the errors raised (code, message) and the values returned.
#include "parser/lex.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/input_support.h"
#include "parser/lex_recorder.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::CtxtOver;
using qxtest::RecordedParse;

// Converts a possibly null xmlChar pointer to a std::string. Null becomes the marker "(null)", so
// each check maps a nullptr expectation to that same marker and compares with one EXPECT_EQ.
std::string s(const xmlChar* p) {
  return p != nullptr ? reinterpret_cast<const char*>(p) : "(null)";
}

// ---- Whole documents: events and error codes ----

struct DocCase {
  const char* name;
  std::string_view doc;
  // Parser option flags. Cases that expect errors add XML_PARSE_RECOVER, so parsing goes on past
  // the error and the events after it are still recorded.
  int options;
  // The format, as the tables show: an element is <a>…</a>, text is double-quoted, a comment is
  // <!--…-->, a PI is <?target data?> and CDATA is [CDATA[…]].
  const char* events;      // recorded events of the root's content
  std::vector<int> codes;  // every error raised, in order
};

// Each case is parsed from memory and again read 3 bytes at a time, so
// every production also meets the end of the buffer mid-construct.
void run_cases(const std::vector<DocCase>& cases) {
  for (const DocCase& c : cases) {
    // Chunk 0 reads the whole buffer at once. Both readings must give identical events and codes,
    // so a result that depends on where the input was cut fails here.
    for (int chunk : {0, 3}) {
      // Each failure is labelled with the case name and the chunk size, so it shows which of the
      // two readings diverged.
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      RecordedParse p(c.doc, c.options, chunk);
      EXPECT_EQ(p.events, c.events);
      // The codes are compared as a vector, so a missing, extra, duplicated or reordered error
      // fails the case.
      EXPECT_EQ(p.codes(), c.codes);
    }
  }
}

TEST(LexText, CharacterDataAndReferences) {
  // Worked values: &#x10000; becomes the four bytes F0 90 80 80; an invalid byte or an
  // out-of-range reference becomes U+FFFD (EF BF BD); two bad bytes still raise one error; &#0;
  // adds nothing; &#xZ; raises two errors and leaves "Z;" as text.
  run_cases({
      {"plain", "<a>hi there</a>", 0, "<a>\"hi there\"</a>", {}},
      {"crlf and lone cr read as lf", "<a>x\r\ny\rz</a>", 0, "<a>\"x\ny\nz\"</a>", {}},
      {"char refs", "<a>&#x41;&#66;&#x10000;</a>", 0, "<a>\"AB\xF0\x90\x80\x80\"</a>", {}},
      {"predefined entities", "<a>&lt;&amp;&gt;&apos;&quot;</a>", 0, "<a>\"<&>'\"\"</a>", {}},
      {"non-ascii text", "<a>\xC3\xA9t\xC3\xA9</a>", 0, "<a>\"\xC3\xA9t\xC3\xA9\"</a>", {}},
      {"bracket alone is text", "<a>a]b]]c</a>", 0, "<a>\"a]b]]c\"</a>", {}},
      {"cdata end in text",
       "<a>a]]>b</a>",
       XML_PARSE_RECOVER,
       "<a>\"]>b\"</a>",
       {XML_ERR_MISPLACED_CDATA_END}},
      {"cdata end in slow path stays",
       "<a>\xC3\xA9]]>b</a>",
       XML_PARSE_RECOVER,
       "<a>\"\xC3\xA9]]>b\"</a>",
       {XML_ERR_MISPLACED_CDATA_END}},
      {"control char", "<a>x\x01y</a>", XML_PARSE_RECOVER, "<a>\"xy\"</a>", {XML_ERR_INVALID_CHAR}},
      {"bad utf8 reported once",
       "<a>x\xFF\xFEy</a>",
       XML_PARSE_RECOVER,
       "<a>\"x\xEF\xBF\xBD\xEF\xBF\xBDy\"</a>",
       {XML_ERR_INVALID_ENCODING}},
      {"out of range ref",
       "<a>&#x110000;</a>",
       XML_PARSE_RECOVER,
       "<a>\"\xEF\xBF\xBD\"</a>",
       {XML_ERR_INVALID_CHAR}},
      {"zero ref delivers nothing",
       "<a>x&#0;y</a>",
       XML_PARSE_RECOVER,
       "<a>\"xy\"</a>",
       {XML_ERR_INVALID_CHAR}},
      {"bad hex ref",
       "<a>&#xZ;</a>",
       XML_PARSE_RECOVER,
       "<a>\"Z;\"</a>",
       {XML_ERR_INVALID_HEX_CHARREF, XML_ERR_INVALID_CHAR}},
  });
}

// Compact form of a subtree: elements as name[children], text quoted.
std::string compact(const xmlNode* n) {
  // Walks a sibling chain and renders it recursively. Comments, PIs and DTD nodes are neither
  // elements nor text, so they are left out of the result.
  std::string out;
  for (; n != nullptr; n = n->nextSibling) {
    if (n->type == XML_ELEMENT_NODE) {
      // Recurses into the element's first child, so nesting shows as nested brackets.
      out += s(n->name) + "[" + compact(n->firstChild) + "]";
    } else if (n->type == XML_TEXT_NODE) {
      out += "\"" + s(n->content) + "\"";
    }
  }
  return out;
}

// Parses a whole document into a tree and renders it compactly, starting from the document's first
// child. A DOCTYPE node placed first is skipped by compact, so the root still appears.
std::string tree_of(std::string_view doc, int options) {
  xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, options);
  // A failed parse returns a marker string, so the comparison fails visibly and no null is
  // dereferenced.
  if (d == nullptr) return "(no document)";
  std::string out = compact(d->firstChild);
  // The document is freed before returning. Only the rendered string outlives it.
  xmlFreeDoc(d);
  return out;
}

TEST(LexText, BlankRule) {
  // Blanks between elements are ignorable without a DTD; blanks that are
  // an element's only content are not, nor are blanks after text.
  constexpr std::string_view kDoc = "<r>\n <a>\n</a>\n <b/>x<c> </c>\n</r>";
  // Without XML_PARSE_DROP_BLANKS every blank run is kept. The runs are "\n " before a, "\n"
  // inside a, "\n " before b, " " inside c, and "\n" before </r>.
  EXPECT_EQ(tree_of(kDoc, 0), "r[\"\n \"a[\"\n\"]\"\n \"b[]\"x\"c[\" \"]\"\n\"]");
  // Only the two "\n " runs between elements go. The content of a and c is all blank and stays.
  // The final "\n" comes after the text "x" in r and stays too.
  EXPECT_EQ(tree_of(kDoc, XML_PARSE_DROP_BLANKS), "r[a[\"\n\"]b[]\"x\"c[\" \"]\"\n\"]");
  // xml:space="preserve" keeps them.
  EXPECT_EQ(tree_of("<r xml:space='preserve'>\n <a/></r>", XML_PARSE_DROP_BLANKS), "r[\"\n \"a[]]");
  // Element content declared in the DTD makes them ignorable at once.
  EXPECT_EQ(tree_of("<!DOCTYPE r [<!ELEMENT r (a)*><!ELEMENT a EMPTY>]><r>\n<a/>\n</r>",
                    XML_PARSE_DROP_BLANKS),
            "r[a[]]");
  // A SAX handler that tells both slots apart sees the ignorable blanks
  // only when a tree is being built; without a current node they are text.
  RecordedParse sax("<r>\n <a/></r>", 0);
  // The blanks before <a> still arrive as a quoted text event here.
  EXPECT_EQ(sax.events, "<r>\"\n \"<a></a></r>");
}

TEST(LexText, Comments) {
  // In the table, CRLF inside a comment is read as LF. A double hyphen in recovery mode still
  // delivers the whole comment and raises one error. An unterminated comment delivers only the
  // start of <a>.
  run_cases({
      {"plain", "<a><!-- x --></a>", 0, "<a><!-- x --></a>", {}},
      {"empty", "<a><!----></a>", 0, "<a><!----></a>", {}},
      {"single hyphens and crlf", "<a><!--a-b\r\nc--></a>", 0, "<a><!--a-b\nc--></a>", {}},
      {"non-ascii", "<a><!--\xC3\xA9-\xC3\xA9--></a>", 0, "<a><!--\xC3\xA9-\xC3\xA9--></a>", {}},
      {"double hyphen",
       "<a><!-- a -- b --></a>",
       XML_PARSE_RECOVER,
       "<a><!-- a -- b --></a>",
       {XML_ERR_HYPHEN_IN_COMMENT}},
      {"double hyphen slow path",
       "<a><!--\xC3\xA9--x--></a>",
       XML_PARSE_RECOVER,
       "<a><!--\xC3\xA9--x--></a>",
       {XML_ERR_HYPHEN_IN_COMMENT}},
      {"unterminated", "<a><!-- abc", XML_PARSE_RECOVER, "<a>", {XML_ERR_COMMENT_NOT_FINISHED}},
  });
  RecordedParse p("<a><!--\xC3\xA9 abc", 0);
  const qxtest::RecordedError* e = p.find(XML_ERR_COMMENT_NOT_FINISHED);
  ASSERT_NE(e, nullptr);
  // The message quotes the opening "<!--" and only a short prefix of what followed it, here é, a
  // space and "a", rather than the rest of the input.
  EXPECT_EQ(e->message, "Comment not terminated \n<!--\xC3\xA9 a\n");  // two in hand
  RecordedParse q("<a><!-- a -- b --></a>", 0);
  // The at(0) call throws if no error was recorded, so a missing error fails the test. The message
  // quotes the comment only up to its first double hyphen.
  EXPECT_EQ(q.errors.at(0).message, "Double hyphen within comment: <!-- a \n");
}

TEST(LexText, ProcessingInstructions) {
  // In the table, blanks after the target are dropped and a "?" not followed by ">" stays in the
  // data. "xmlfoo" is reported but delivered. "XML" in any case is refused, yet with recovery it
  // is still delivered. A target with no name becomes text.
  run_cases({
      {"no data", "<a><?t?></a>", 0, "<a><?t?></a>", {}},
      {"data", "<a><?t  some ?data ?></a>", 0, "<a><?t some ?data ?></a>", {}},
      {"data crlf", "<a><?t x\r\ny?></a>", 0, "<a><?t x\ny?></a>", {}},
      {"xml-model accepted", "<a><?xml-model x?></a>", 0, "<a><?xml-model x?></a>", {}},
      {"xmlfoo warns", "<a><?xmlfoo x?></a>", 0, "<a><?xmlfoo x?></a>", {XML_ERR_PI_NAME_INVALID}},
      {"XML refused but parsed",
       "<a><?XML x?></a>",
       XML_PARSE_RECOVER,
       "<a><?XML x?></a>",
       {XML_ERR_PI_NAME_INVALID}},
      {"colon in target", "<a><?p:t x?></a>", 0, "<a><?p:t x?></a>", {XML_NS_ERR_COLON}},
      {"no space", "<a><?t\xC3\xA9?></a>", XML_PARSE_RECOVER, "<a><?t\xC3\xA9?></a>", {}},
      {"no target",
       "<a><? x?></a>",
       XML_PARSE_RECOVER,
       "<a>\" x?>\"</a>",
       {XML_ERR_PI_NOT_STARTED}},
      {"unterminated", "<a><?t abc", XML_PARSE_RECOVER, "<a>", {XML_ERR_PI_NOT_FINISHED}},
  });
  RecordedParse xml("<a><?XML x?></a>", 0);
  // Both the exact message and the severity are checked. The same code XML_ERR_PI_NAME_INVALID is
  // fatal for "XML" but only a warning for "xmlfoo".
  EXPECT_EQ(xml.errors.at(0).message, "Invalid PI name\n");
  EXPECT_EQ(xml.errors.at(0).level, XML_ERR_FATAL);
  RecordedParse foo("<a><?xmlfoo x?></a>", 0);
  EXPECT_EQ(foo.errors.at(0).level, XML_ERR_WARNING);
  // A warning does not clear wellFormed.
  EXPECT_EQ(foo.wellFormed, 1);
}

TEST(LexText, CdataSections) {
  // In "brackets inside", the section ends at the last "]]>", so its content is "]]]". The
  // recorder then prints "[CDATA[" + "]]]" + "]]".
  run_cases({
      {"plain", "<a><![CDATA[x<y&z]]></a>", 0, "<a>[CDATA[x<y&z]]</a>", {}},
      {"empty", "<a><![CDATA[]]></a>", 0, "<a>[CDATA[]]</a>", {}},
      {"brackets inside", "<a><![CDATA[]]]]]></a>", 0, "<a>[CDATA[]]]]]</a>", {}},
      {"crlf", "<a><![CDATA[a\r\nb]]></a>", 0, "<a>[CDATA[a\nb]]</a>", {}},
      {"as text", "<a>x<![CDATA[y]]></a>", XML_PARSE_CDATA_AS_TEXT, "<a>\"xy\"</a>", {}},
      {"unterminated", "<a><![CDATA[abc", XML_PARSE_RECOVER, "<a>", {XML_ERR_CDATA_NOT_FINISHED}},
  });
  RecordedParse p("<a><![CDATA[abc", 0);
  // The message carries the content gathered before the input ran out, here "abc".
  EXPECT_EQ(p.errors.at(0).message, "CData section not finished\nabc\n");
}

TEST(LexDecl, XmlDeclaration) {
  struct Case {
    const char* name;
    std::string_view doc;
    std::vector<int> codes;
    // The expected version, or null when none should be recorded.
    const char* version;
    const char* encoding;
    // The expected standalone value: 1 for yes, 0 for no, -2 when the declaration has none or its
    // value is refused.
    int standalone;
  };
  // Several malformed cases expect a cascade of codes rather than one. For example,
  // standalone='maybe' gives a value error, then an unclosed-string error, then an
  // unfinished-declaration error.
  const Case cases[] = {
      {"full",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>",
       {},
       "1.0",
       "UTF-8",
       1},
      {"no encoding", "<?xml version=\"1.0\" standalone=\"no\" ?><a/>", {}, "1.0", nullptr, 0},
      {"version only", "<?xml version='1.0'?><a/>", {}, "1.0", nullptr, -2},
      {"1.1 warns", "<?xml version='1.1'?><a/>", {XML_WAR_UNSUPPORTED_VERSION}, "1.1", nullptr, -2},
      {"2.0 refused",
       "<?xml version='2.0'?><a/>",
       {XML_ERR_UNSUPPORTED_VERSION},
       "2.0",
       nullptr,
       -2},
      {"missing version",
       "<?xml encoding='UTF-8'?><a/>",
       {XML_ERR_VERSION_MISSING, XML_ERR_SPACE_REQUIRED},
       nullptr,
       "UTF-8",
       -2},
      {"bad standalone",
       "<?xml version='1.0' standalone='maybe'?><a/>",
       {XML_ERR_STANDALONE_VALUE, XML_ERR_STRING_NOT_CLOSED, XML_ERR_XMLDECL_NOT_FINISHED},
       "1.0",
       nullptr,
       -2},
      {"no blank before encoding",
       "<?xml version='1.0'encoding='UTF-8'?><a/>",
       {XML_ERR_SPACE_REQUIRED},
       "1.0",
       "UTF-8",
       -2},
      {"unclosed quote",
       "<?xml version='1.0\"?><a/>",
       {XML_ERR_STRING_NOT_CLOSED, XML_ERR_SPACE_REQUIRED, XML_ERR_XMLDECL_NOT_FINISHED},
       "1.0",
       nullptr,
       -2},
      {"missing end",
       "<?xml version='1.0' junk ?><a/>",
       {XML_ERR_XMLDECL_NOT_FINISHED},
       "1.0",
       nullptr,
       -2},
      {"bad encoding name",
       "<?xml version='1.0' encoding='-x'?><a/>",
       {XML_ERR_ENCODING_NAME, XML_ERR_STRING_NOT_CLOSED, XML_ERR_XMLDECL_NOT_FINISHED},
       "1.0",
       nullptr,
       -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context is built directly over the text with recovery, so xmlParseXMLDecl can be called
    // alone and keeps going after errors.
    CtxtOver o(c.doc, XML_PARSE_RECOVER);
    ASSERT_NE(o.ctxt, nullptr);
    xmlParseXMLDecl(o.ctxt);
    std::vector<int> codes;
    for (const auto& e : o.log.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes);
    // Both sides go through the "(null)" marker, so "not set" is compared as a plain string.
    EXPECT_EQ(s(o.ctxt->version), c.version != nullptr ? c.version : "(null)");
    EXPECT_EQ(s(o.ctxt->declaredEncoding), c.encoding != nullptr ? c.encoding : "(null)");
    EXPECT_EQ(o.ctxt->standalone, c.standalone);
    // Every case, broken or not, must leave the input at the root element. The declaration is
    // consumed up to its "?>" even after errors.
    EXPECT_EQ(o.ahead().substr(0, 3), "<a/");
  }
}

TEST(LexDecl, DeclaredEncodingSwitchesTheDecoder) {
  // "caf\xE9" in Latin-1 reaches the handler as UTF-8.
  RecordedParse p("<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>", 0);
  // The single byte E9 read as ISO-8859-1 reaches the handler as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(p.events, "<a>\"caf\xC3\xA9\"</a>");
  EXPECT_TRUE(p.errors.empty());
}

TEST(LexDecl, TextDeclaration) {
  {
    CtxtOver o("<?xml version='1.0' encoding='UTF-8'?>rest");
    xmlParseTextDecl(o.ctxt);
    EXPECT_TRUE(o.log.errors.empty());
    // A text declaration records its version on the current input (inputVersion), not on the
    // context.
    EXPECT_EQ(s(o.input()->inputVersion), "1.0");
    EXPECT_EQ(o.ahead(), "rest");
  }
  {
    CtxtOver o("<?xml encoding='UTF-8'?>rest");  // version optional: "1.0"
    xmlParseTextDecl(o.ctxt);
    EXPECT_TRUE(o.log.errors.empty());
    EXPECT_EQ(s(o.input()->inputVersion), "1.0");
  }
  {
    CtxtOver o("<?xmlx?>");
    xmlParseTextDecl(o.ctxt);
    EXPECT_EQ(o.log.count(XML_ERR_XMLDECL_NOT_STARTED), 1);
    EXPECT_EQ(o.ahead(), "<?xmlx?>");  // nothing consumed
  }
  {
    CtxtOver o("<?xml version='1.0'encoding='UTF-8'?>");
    xmlParseTextDecl(o.ctxt);
    ASSERT_EQ(o.log.errors.size(), 1u);
    // A missing blank between the version and the encoding gives exactly one error, with the
    // message "Space needed here".
    EXPECT_EQ(o.log.errors[0].message, "Space needed here\n");
  }
}

TEST(LexDecl, Parts) {
  {
    CtxtOver o("1.23'");
    // The version number stops at the quote, which is left unread for the caller.
    xmlChar* v = xmlParseVersionNum(o.ctxt);
    EXPECT_EQ(s(v), "1.23");
    xmlFree(v);
  }
  for (const char* bad : {"x.0", "1,0", "10"}) {
    CtxtOver o(bad);
    EXPECT_EQ(xmlParseVersionNum(o.ctxt), nullptr) << bad;
  }
  {
    CtxtOver o("version = '1.'");
    xmlChar* v = xmlParseVersionInfo(o.ctxt);
    EXPECT_EQ(s(v), "1.");
    xmlFree(v);
  }
  {
    CtxtOver o("version '1.0'");
    // With no "=" after the keyword, the result is null and an equals-required error is raised.
    EXPECT_EQ(xmlParseVersionInfo(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_EQUAL_REQUIRED), 1);
  }
  {
    CtxtOver o("version=1.0");
    EXPECT_EQ(xmlParseVersionInfo(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_STRING_NOT_STARTED), 1);
  }
  {
    // The encoding name takes letters, digits, "-", "." and "_", and stops at the double quote.
    CtxtOver o("Latin-1.x_y\"");
    xmlChar* n = xmlParseEncName(o.ctxt);
    EXPECT_EQ(s(n), "Latin-1.x_y");
    xmlFree(n);
  }
  // A leading blank and blanks around "=" are allowed. The value is case-sensitive, so 'Yes' gives
  // -2, and text without the keyword also gives -2.
  for (auto [text, want] : {std::pair{" standalone='yes'", 1},
                            {"standalone = \"no\"", 0},
                            {"standalone='Yes'", -2},
                            {"other", -2}}) {
    CtxtOver o(text);
    EXPECT_EQ(xmlParseSDDecl(o.ctxt), want) << text;
  }
}

TEST(LexDecl, VersionNumberLimit) {
  // 60000 digits after "1." pass the length limit for a version number.
  std::string doc = "1." + std::string(60000, '0');
  CtxtOver o(doc);
  EXPECT_EQ(xmlParseVersionNum(o.ctxt), nullptr);
  // The over-long version gives a null result and exactly one too-long error.
  EXPECT_EQ(o.log.count(XML_ERR_NAME_TOO_LONG), 1);
}

// ---- Names ----

TEST(LexNames, Names) {
  struct Case {
    std::string_view in;
    int options;
    const char* want;  // null: no name
    // The input expected to remain unread after the call.
    const char* rest;
  };
  const Case cases[] = {
      {"abc def", 0, "abc", " def"},
      {"a:b-c.d_e9>", 0, "a:b-c.d_e9", ">"},
      {"_x", 0, "_x", ""},
      {"9a", 0, nullptr, "9a"},
      {"-a", 0, nullptr, "-a"},
      {"\xC3\xA9t\xC3\xA9 x", 0, "\xC3\xA9t\xC3\xA9", " x"},
      {"a\xC2\xB7"
       "b=",
       0,
       "a\xC2\xB7"
       "b",
       "="},  // U+B7 is a name char
      {"\xC2\xB7"
       "b",
       0, nullptr,
       "\xC2\xB7"
       "b"},                                         // but not a start char
      {"\xE2\x80\xBF", 0, nullptr, "\xE2\x80\xBF"},  // U+203F: not a start
      {"a\xE2\x80\xBF", 0, "a\xE2\x80\xBF", ""},
      {"\xE0\xB8\x81x", 0, "\xE0\xB8\x81x", ""},  // U+0E01
      {"\xCD\xBE", 0, nullptr, "\xCD\xBE"},       // U+037E excluded
      {"\xCD\xBE", XML_PARSE_OLD_XML10, nullptr, "\xCD\xBE"},
      {"\xC3\xA9", XML_PARSE_OLD_XML10, "\xC3\xA9", ""},
      {"\xE2\x80\x8C", 0, "\xE2\x80\x8C", ""},  // U+200C: new rules only
      {"\xE2\x80\x8C", XML_PARSE_OLD_XML10, nullptr, "\xE2\x80\x8C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    CtxtOver o(c.in, c.options);
    // The returned name is const and is not freed by the caller.
    const xmlChar* name = xmlParseName(o.ctxt);
    EXPECT_EQ(s(name), c.want != nullptr ? c.want : "(null)");
    EXPECT_EQ(o.ahead(), c.rest);
    if (name != nullptr) {
      // Every found name is interned in the context's dictionary. This is why this loop never
      // frees it, while Nmtoken results are freed with xmlFree.
      EXPECT_TRUE(xmlDictOwns(o.ctxt->dict, name));
    }
    // No case raises an error, including those with no name. When nothing matches, xmlParseName
    // returns null without reporting anything.
    EXPECT_TRUE(o.log.errors.empty());
  }
}

TEST(LexNames, NameLimits) {
  std::string longname(50001, 'a');
  {
    CtxtOver o(longname + " ");
    EXPECT_EQ(xmlParseName(o.ctxt), nullptr);
    ASSERT_EQ(o.log.count(XML_ERR_NAME_TOO_LONG), 1);
    EXPECT_EQ(o.log.errors[0].message, "Name too long: Name\n");
    // On failure nothing is consumed. The remaining input is the whole name plus the trailing
    // blank.
    EXPECT_EQ(o.ahead().size(), longname.size() + 1);  // nothing consumed
  }
  {
    CtxtOver o(longname + " ", XML_PARSE_HUGE);
    // XML_PARSE_HUGE lifts the limit, so the same name is returned.
    EXPECT_NE(xmlParseName(o.ctxt), nullptr);
  }
  {
    CtxtOver o("\xC3\xA9" + longname);  // slow path
    EXPECT_EQ(xmlParseName(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_NAME_TOO_LONG), 1);
  }
  {
    CtxtOver o(longname);
    EXPECT_EQ(xmlParseNmtoken(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_NAME_TOO_LONG), 1);
  }
}

TEST(LexNames, QNames) {
  struct Case {
    std::string_view in;
    const char* prefix;
    const char* local;
    bool ns_error;
  };
  // With a second colon, a leading colon or a trailing colon, the whole text comes back as the
  // local name with no prefix, and a namespace error is raised. "9" yields no name and no error.
  const Case cases[] = {
      {"a ", nullptr, "a", false},        {"p:a>", "p", "a", false},
      {"p:a:b ", nullptr, "p:a:b", true}, {":a ", nullptr, ":a", true},
      {"p: ", nullptr, "p:", true},       {"9 ", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    CtxtOver o(c.in);
    // An out-parameter that receives the prefix. Its name stays null when there is none.
    qx::xmlHashedString prefix;
    qx::xmlHashedString local = qx::xmlParseQName(o.ctxt, &prefix);
    EXPECT_EQ(s(prefix.name), c.prefix != nullptr ? c.prefix : "(null)");
    EXPECT_EQ(s(local.name), c.local != nullptr ? c.local : "(null)");
    EXPECT_EQ(o.log.count(XML_NS_ERR_QNAME), c.ns_error ? 1 : 0);
    // nsWellFormed is cleared exactly in the cases that raise the QName error.
    EXPECT_EQ(o.ctxt->nsWellFormed, c.ns_error ? 0 : 1);
  }
}

TEST(LexNames, NmtokensStringNamesAndSplit) {
  {
    CtxtOver o("9-a.b c");
    // An Nmtoken may start with a digit and stops at the blank. Unlike xmlParseName, the result is
    // owned by the caller and freed.
    xmlChar* t = xmlParseNmtoken(o.ctxt);
    EXPECT_EQ(s(t), "9-a.b");
    xmlFree(t);
    CtxtOver none(" x");
    // A leading blank gives no token.
    EXPECT_EQ(xmlParseNmtoken(none.ctxt), nullptr);
  }
  {
    CtxtOver o("");
    const xmlChar* str = reinterpret_cast<const xmlChar*>("na\xC3\xA9me;rest");
    // Works on a plain string, not the context input. It advances str past the name, leaving
    // ";rest".
    xmlChar* n = qx::xmlParseStringName(o.ctxt, &str);
    EXPECT_EQ(s(n), "na\xC3\xA9me");
    EXPECT_EQ(s(str), ";rest");
    xmlFree(n);
  }
  struct Split {
    const char* in;
    const char* prefix;
    const char* local;
    bool error;
  };
  // xmlSplitQName splits at the first colon, so "p:a:b" gives local "a:b" without error. ":a" and
  // "p:" come back whole with no error. "p:9" splits but raises the QName error, because "9"
  // cannot start a name.
  const Split splits[] = {
      {"a", nullptr, "a", false},   {"p:a", "p", "a", false},     {":a", nullptr, ":a", false},
      {"p:", nullptr, "p:", false}, {"p:a:b", "p", "a:b", false}, {"p:9", "p", "9", true},
  };
  for (const Split& c : splits) {
    SCOPED_TRACE(c.in);
    CtxtOver o("");
    xmlChar* prefix = nullptr;
    xmlChar* local = xmlSplitQName(o.ctxt, reinterpret_cast<const xmlChar*>(c.in), &prefix);
    EXPECT_EQ(s(prefix), c.prefix != nullptr ? c.prefix : "(null)");
    EXPECT_EQ(s(local), c.local);
    EXPECT_EQ(o.log.count(XML_NS_ERR_QNAME), c.error ? 1 : 0);
    xmlFree(prefix);
    xmlFree(local);
  }
  // U+4E00 (a CJK ideograph) counts as a letter and a digit does not.
  EXPECT_TRUE(xmlIsLetter(0x4E00));
  EXPECT_FALSE(xmlIsLetter('1'));
}

// ---- References ----

TEST(LexRefs, CharRefs) {
  struct Case {
    std::string_view in;
    // The value returned. Malformed references return 0.
    int want;
    std::vector<int> codes;
    const char* rest;
  };
  // Leading zeros are allowed. 1114111 is 0x10FFFF and is accepted, while 1114112 is 0x110000 and
  // becomes 0xFFFD with an error. &#0; returns 0 with an error, while &#1; and &#xD800; return
  // their value and still raise an error. A missing or misplaced ";" returns 0 with two errors.
  const std::vector<Case> cases = {
      {"&#x41;z", 0x41, {}, "z"},
      {"&#65;z", 65, {}, "z"},
      {"&#x0000000000041;", 0x41, {}, ""},
      {"&#x110000;", 0xFFFD, {XML_ERR_INVALID_CHAR}, ""},
      {"&#99999999999999;", 0xFFFD, {XML_ERR_INVALID_CHAR}, ""},
      {"&#0;", 0, {XML_ERR_INVALID_CHAR}, ""},
      {"&#1;", 1, {XML_ERR_INVALID_CHAR}, ""},
      {"&#xD800;", 0xD800, {XML_ERR_INVALID_CHAR}, ""},
      {"&#xZ;", 0, {XML_ERR_INVALID_HEX_CHARREF, XML_ERR_INVALID_CHAR}, "Z;"},
      {"&#1a;", 0, {XML_ERR_INVALID_DEC_CHARREF, XML_ERR_INVALID_CHAR}, "a;"},
      {"&#x41", 0, {XML_ERR_INVALID_HEX_CHARREF, XML_ERR_INVALID_CHAR}, ""},
      {"&x;", 0, {XML_ERR_INVALID_CHARREF, XML_ERR_INVALID_CHAR}, "x;"},
      // Seven digits and more, either side of the short-reference path.
      {"&#0000065;z", 65, {}, "z"},
      {"&#00000065;z", 65, {}, "z"},
      {"&#x10fFfF;", 0x10FFFF, {}, ""},
      {"&#9999999;", 0xFFFD, {XML_ERR_INVALID_CHAR}, ""},
      {"&#xFFFFFFF;", 0xFFFD, {XML_ERR_INVALID_CHAR}, ""},
      {"&#1114112;", 0xFFFD, {XML_ERR_INVALID_CHAR}, ""},
      {"&#1114111;", 0x10FFFF, {}, ""},
      {"&#;", 0, {XML_ERR_INVALID_CHAR}, ""},
      {"&#65", 0, {XML_ERR_INVALID_DEC_CHARREF, XML_ERR_INVALID_CHAR}, ""},
      {"&#656565 ;", 0, {XML_ERR_INVALID_DEC_CHARREF, XML_ERR_INVALID_CHAR}, " ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    // Recovery lets the call finish, so the returned value and the unread input can be checked
    // after errors.
    CtxtOver o(c.in, XML_PARSE_RECOVER);
    EXPECT_EQ(xmlParseCharRef(o.ctxt), c.want);
    std::vector<int> codes;
    for (const auto& e : o.log.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes);
    // On a malformed reference, reading stops at the offending character. In "&#1a;" that leaves
    // "a;" unread.
    EXPECT_EQ(o.ahead(), c.rest);
  }
  CtxtOver o("&#x110000;");
  xmlParseCharRef(o.ctxt);
  // An out-of-range value raises this exact message.
  EXPECT_EQ(o.log.errors.at(0).message, "xmlParseCharRef: character reference out of bounds\n");
}

TEST(LexRefs, StringCharRefs) {
  struct Case {
    const char* in;
    int want;
    // The first error code expected, or 0 for none.
    int code;
  };
  // Unlike xmlParseCharRef, the string form returns 0 for every rejected value, including &#1;.
  const Case cases[] = {
      {"&#x41;", 0x41, 0},
      {"&#65;", 65, 0},
      {"&#x110000;", 0, XML_ERR_INVALID_CHAR},
      {"&#1;", 0, XML_ERR_INVALID_CHAR},
      {"&#1x;", 0, XML_ERR_INVALID_DEC_CHARREF},
      {"&65;", 0, XML_ERR_INVALID_CHARREF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CtxtOver o("", XML_PARSE_RECOVER);
    const xmlChar* p = reinterpret_cast<const xmlChar*>(c.in);
    EXPECT_EQ(qx::xmlParseStringCharRef(o.ctxt, &p), c.want);
    EXPECT_EQ(o.log.errors.empty() ? 0 : o.log.errors[0].code, c.code);
  }
}

// ---- Attribute values ----

TEST(LexAttValue, ValuesAndNormalisation) {
  struct Case {
    const char* name;
    std::string_view in;
    // Non-zero asks for normalisation: leading and trailing spaces are trimmed and inner runs are
    // collapsed to one space.
    int normalize;
    int replace;
    const char* want;  // null: failure
    // True when the value points into the input buffer (alloc returns 0), so the caller must not
    // free it.
    bool in_place;
    std::vector<int> codes;
  };
  // Tab, LF, CRLF and lone CR each become one space, so "a\tb\nc\r\nd\re" gives "a b c d e". "  a
  // b " normalises in place, but "  a   b  " needs a copy to collapse its inner run. &amp; is kept
  // as "&#38;". &#38; itself is replaced only with entity substitution.
  const std::vector<Case> cases = {
      {"plain", "'abc'x", 0, 0, "abc", true, {}},
      {"other quote inside", "\"it's\"", 0, 0, "it's", true, {}},
      {"empty", "''", 0, 0, "", true, {}},
      {"amp ref kept", "'x&#38;y'", 0, 0, "x&#38;y", false, {}},
      {"amp ref replaced", "'x&#38;y'", 0, 1, "x&y", false, {}},
      {"amp entity kept", "'x&amp;y'", 0, 0, "x&#38;y", false, {}},
      {"lt entity", "'&lt;'", 0, 0, "<", false, {}},
      {"blanks to spaces", "'a\tb\nc\r\nd\re'", 0, 0, "a b c d e", false, {}},
      {"spaces stay", "'  a   b  '", 0, 0, "  a   b  ", true, {}},
      {"nmtoken normalised", "'  a   b  '", 1, 0, "a b", false, {}},
      {"normalised in place", "'  a b '", 1, 0, "a b", true, {}},
      {"normalised tabs", "'\ta\t\tb\t'", 1, 0, "a b", false, {}},
      {"referenced tab stays", "'a&#9;b'", 1, 0, "a\tb", false, {}},
      {"referenced space", "'a&#32;&#32;b'", 1, 0, "a b", false, {}},
      {"lt refused but kept", "'a<b'", 0, 0, "a<b", true, {XML_ERR_LT_IN_ATTRIBUTE}},
      {"control char", "'a\x01'", 0, 0, "a\xEF\xBF\xBD", false, {XML_ERR_INVALID_CHAR}},
      {"bad utf8",
       "'a\xC0\x80'",
       0,
       0,
       "a\xEF\xBF\xBD\xEF\xBF\xBD",
       false,
       {XML_ERR_INVALID_ENCODING}},
      {"utf8", "'\xE2\x82\xAC'", 0, 0, "\xE2\x82\xAC", true, {}},
      {"noncharacter", "'\xEF\xBF\xBF'", 0, 0, "\xEF\xBF\xBF", true, {XML_ERR_INVALID_CHAR}},
      {"zero ref fails", "'a&#0;'", 0, 0, nullptr, false, {XML_ERR_INVALID_CHAR}},
      {"not quoted", "abc", 0, 0, nullptr, false, {XML_ERR_ATTRIBUTE_NOT_STARTED}},
      {"unterminated", "'abc", 0, 0, nullptr, false, {XML_ERR_ATTRIBUTE_NOT_FINISHED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver o(c.in, XML_PARSE_RECOVER | (c.replace ? XML_PARSE_SUBST_ENTITIES : 0));
    // Both start at -1, so a success path that leaves them unset shows up as a wrong length or a
    // wrong in-place flag.
    int len = -1;
    int alloc = -1;
    const xmlChar* v = qx::xmlParseAttValueInternal(o.ctxt, &len, &alloc, c.normalize, 0);
    std::vector<int> codes;
    for (const auto& e : o.log.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes);
    if (c.want == nullptr) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    // The value is compared by the returned length, so no terminating NUL is relied on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), static_cast<size_t>(len)), c.want);
    EXPECT_EQ(alloc == 0, c.in_place);
    // Only an allocated copy is freed. An in-place value belongs to the input buffer.
    if (alloc) xmlFree(const_cast<xmlChar*>(v));
  }
  // The exported form always copies.
  CtxtOver o("'abc'");
  xmlChar* v = xmlParseAttValue(o.ctxt);
  EXPECT_EQ(s(v), "abc");
  xmlFree(v);
}

TEST(LexAttValue, LongValuesAcrossRefills) {
  // Values, text and comments far beyond the lookahead, read in 7-byte
  // pieces: nothing is lost or doubled at the refills.
  std::string x(100000, 'x');
  // Each of the four constructs is 100000 bytes, far longer than one 7-byte piece. The first
  // attribute also ends with a character reference that falls across refills.
  std::string doc = "<a b='" + x + "&#65;' c='" + x + "'>" + x + "<!--" + x + "--></a>";
  qxtest::RecordedParse p(doc, 0, 7);
  EXPECT_TRUE(p.errors.empty());
  // &#65; reaches the event as "A", and every run arrives whole and once.
  EXPECT_EQ(p.events, "<a b=\"" + x + "A\" c=\"" + x + "\">\"" + x + "\"<!--" + x + "--></a>");
}

// ---- Literals ----

TEST(LexLiterals, SystemPublicAndExternalIds) {
  {
    CtxtOver o("'a\"b\xC3\xA9'x");
    // A single-quoted system literal may hold double quotes and non-ASCII bytes. Reading stops
    // right after the closing quote, leaving "x".
    xmlChar* v = xmlParseSystemLiteral(o.ctxt);
    EXPECT_EQ(s(v), "a\"b\xC3\xA9");
    EXPECT_EQ(o.ahead(), "x");
    xmlFree(v);
  }
  {
    CtxtOver o("'abc", XML_PARSE_RECOVER);
    xmlChar* v = xmlParseSystemLiteral(o.ctxt);
    EXPECT_EQ(s(v), "abc");  // delivered as far as read
    EXPECT_EQ(o.log.count(XML_ERR_LITERAL_NOT_FINISHED), 1);
    xmlFree(v);
  }
  {
    CtxtOver o("abc");
    // Input with no opening quote yields null and a not-started error.
    EXPECT_EQ(xmlParseSystemLiteral(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_LITERAL_NOT_STARTED), 1);
  }
  {
    CtxtOver o("\"-//A//B c'd//EN\"");
    // A public ID may contain the other quote character.
    xmlChar* v = xmlParsePubidLiteral(o.ctxt);
    EXPECT_EQ(s(v), "-//A//B c'd//EN");
    xmlFree(v);
  }
  {
    CtxtOver o("'a{b'", XML_PARSE_RECOVER);  // '{' is not a PubidChar
    xmlChar* v = xmlParsePubidLiteral(o.ctxt);
    // Reading stops at the first character that is not allowed, so only "a" is returned, along
    // with a not-finished error.
    EXPECT_EQ(s(v), "a");
    EXPECT_EQ(o.log.count(XML_ERR_LITERAL_NOT_FINISHED), 1);
    xmlFree(v);
  }
  {
    // The 60000-byte literal exceeds the length limit, so the result is null.
    CtxtOver o("'" + std::string(60000, 'a') + "'");
    EXPECT_EQ(xmlParseSystemLiteral(o.ctxt), nullptr);
    EXPECT_EQ(o.log.count(XML_ERR_NAME_TOO_LONG), 1);
  }

  struct Case {
    const char* name;
    std::string_view in;
    // Non-zero requires a system literal after a public ID. Zero lets a public ID stand alone.
    int strict;
    const char* system;
    const char* pub;
    std::vector<int> codes;
  };
  // In strict mode, "PUBLIC 'p'>" still returns the public ID but raises three errors for the
  // missing system literal. A missing blank after SYSTEM is reported, but the literal is still
  // read. An unknown keyword returns nothing and raises no error.
  const std::vector<Case> cases = {
      {"system", "SYSTEM 'u'", 1, "u", nullptr, {}},
      {"public", "PUBLIC 'p' 'u'", 1, "u", "p", {}},
      {"public only, lax", "PUBLIC 'p'>", 0, nullptr, "p", {}},
      {"public only, strict",
       "PUBLIC 'p'>",
       1,
       nullptr,
       "p",
       {XML_ERR_SPACE_REQUIRED, XML_ERR_LITERAL_NOT_STARTED, XML_ERR_URI_REQUIRED}},
      {"system no blank", "SYSTEM'u'", 1, "u", nullptr, {XML_ERR_SPACE_REQUIRED}},
      {"system missing",
       "SYSTEM >",
       1,
       nullptr,
       nullptr,
       {XML_ERR_LITERAL_NOT_STARTED, XML_ERR_URI_REQUIRED}},
      {"public missing",
       "PUBLIC >",
       0,
       nullptr,
       nullptr,
       {XML_ERR_LITERAL_NOT_STARTED, XML_ERR_PUBID_REQUIRED}},
      {"neither", "OTHER", 1, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver o(c.in, XML_PARSE_RECOVER);
    xmlChar* pub = nullptr;
    // Returns the system literal. The public ID comes back through pub, and both are owned and
    // freed by the caller.
    xmlChar* sys = xmlParseExternalID(o.ctxt, &pub, c.strict);
    EXPECT_EQ(s(sys), c.system != nullptr ? c.system : "(null)");
    EXPECT_EQ(s(pub), c.pub != nullptr ? c.pub : "(null)");
    std::vector<int> codes;
    for (const auto& e : o.log.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes);
    xmlFree(sys);
    xmlFree(pub);
  }
}

// ---- Catalog PIs ----

TEST(LexCatalogPI, Syntax) {
  struct Case {
    const char* data;
    const char* url;
    bool warns;
  };
  // A valid catalog='…' form, with optional blanks, yields the URL. Trailing text, a missing
  // closing quote, an unquoted value or another keyword each yield null with one catalog warning.
  // "catalog:" yields null with no warning.
  const Case cases[] = {
      {"catalog='c.xml'", "c.xml", false},      {" catalog = \"c.xml\" ", "c.xml", false},
      {"catalog='c.xml' extra", nullptr, true}, {"catalog='c.xml", nullptr, true},
      {"catalog=c.xml", nullptr, true},         {"other='c.xml'", nullptr, true},
      {"catalog:'c.xml'", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    CtxtOver o("");
    xmlChar* url = qx::xmlParseCatalogPI(o.ctxt, reinterpret_cast<const xmlChar*>(c.data));
    EXPECT_EQ(s(url), c.url != nullptr ? c.url : "(null)");
    EXPECT_EQ(o.log.count(XML_ERR_CATALOG_PI), c.warns ? 1 : 0);
    xmlFree(url);
  }
  // Without catalog support the instruction is an ordinary PI.
  RecordedParse p("<?oasis-xml-catalog catalog='c.xml'?><a/>", XML_PARSE_CATALOG_PI);
  EXPECT_EQ(p.events, "<?oasis-xml-catalog catalog='c.xml'?><a></a>");
}

// ---- Limits and memory ----

TEST(LexLimits, TextConstructsTooBig) {
  std::string big(10000001, 'x');
  struct Case {
    const char* name;
    std::string doc;
    int code;
  };
  // Comments, PIs and CDATA sections report the overflow as "not finished", while an attribute
  // value reports a resource limit.
  const Case cases[] = {
      {"comment", "<a><!--" + big + "--></a>", XML_ERR_COMMENT_NOT_FINISHED},
      {"pi", "<a><?t " + big + "?></a>", XML_ERR_PI_NOT_FINISHED},
      {"cdata", "<a><![CDATA[" + big + "]]></a>", XML_ERR_CDATA_NOT_FINISHED},
      {"attribute", "<a b='" + big + "'/>", XML_ERR_RESOURCE_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedParse p(c.doc, 0);
    EXPECT_NE(p.find(c.code), nullptr);
    // Hitting the limit clears wellFormed.
    EXPECT_EQ(p.wellFormed, 0);
    RecordedParse huge(c.doc, XML_PARSE_HUGE);
    // The same document under XML_PARSE_HUGE raises no such error.
    EXPECT_EQ(huge.find(c.code), nullptr);
  }
}

TEST(LexOom, EveryAllocationOfTheProductions) {
  // Touches each production tested above: the XML declaration, comments and PIs outside and inside
  // the root, character references, an attribute with a tab, CDATA and non-ASCII text.
  constexpr std::string_view kDoc =
      "<?xml version='1.0' encoding='UTF-8'?><!--c\xC3\xA9--><?pi data?>"
      "<a b='x&#38;y' c=\"\tz\">t&#x41;<![CDATA[d]]><!--e--><?p q?>\xC3\xA9</a>";
  // The declaration produces no event. The tab in c becomes a space, "&#38;" stays as written, and
  // &#x41; becomes "A" in the text.
  constexpr std::string_view kEvents =
      "<!--c\xC3\xA9--><?pi data?><a b=\"x&#38;y\" c=\" z\">\"tA\"[CDATA[d]]<!--e-->"
      "<?p q?>\"\xC3\xA9\"</a>";
  // The lambda runs once per sweep step and returns the number of runs. The FailAlloc argument
  // reports whether an allocation failure was injected in that run.
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    RecordedParse p(kDoc, 0);
    // When no failure fired, the result must equal the clean parse exactly.
    if (!fail.triggered()) {
      EXPECT_EQ(p.events, kEvents);
      EXPECT_TRUE(p.errors.empty());
    } else if (p.created && !p.wellFormed) {
      EXPECT_NE(p.find(XML_ERR_NO_MEMORY), nullptr);
    }
  });
  // More than five runs shows the sweep reached several allocations of the parse.
  EXPECT_GT(runs, 5);
}

}  // namespace
