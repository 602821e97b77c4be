// Serializing hand-built trees: the XML declaration, the escaping tables,
// every node kind, empty tags, both formatting modes and indentation
// settings, DOCTYPE output, namespace declarations, and node dumps.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "save/save_test_util.h"
#include "support/fail_alloc.h"

using qxtest::Doc;
using qxtest::S;
using qxtest::save_doc;
using qxtest::X;

namespace {

std::string dump_doc(xmlDoc* doc, int format = 0, const char* encoding = nullptr) {
  xmlChar* mem = nullptr;
  int size = -1;
  xmlDocDumpFormatMemoryEnc(doc, &mem, &size, encoding, format);
  std::string out = mem == nullptr ? "(failed)" : std::string(reinterpret_cast<char*>(mem), size);
  xmlFree(mem);
  return out;
}

std::string save_tree(xmlNode* node, int options) {
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, options);
  EXPECT_EQ(xmlSaveTree(ctxt, node), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

// Each step edits the document in place and checks the next dump. A freed and nulled version still
// gives version="1.0". The standalone field gives "yes" for 1 and "no" for 0. The document's own
// encoding is named when the dump is given none. XML_SAVE_NO_DECL drops the whole declaration
// line.
TEST(SaveDecl, VersionEncodingStandalone) {
  Doc d;
  // The version string belongs to the document, so it is freed before the pointer is cleared;
  // clearing it alone would leak it.
  xmlFree(const_cast<xmlChar*>(d.doc->version));
  d.doc->version = nullptr;
  EXPECT_EQ(dump_doc(d.doc), "<?xml version=\"1.0\"?>\n<a/>\n");
  d.doc->version = xmlStrdup(X("1.1"));
  d.doc->standalone = 1;
  EXPECT_EQ(dump_doc(d.doc, 0, "UTF-8"),
            "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a/>\n");
  d.doc->standalone = 0;
  d.doc->encoding = xmlStrdup(X("ISO-8859-1"));
  EXPECT_EQ(dump_doc(d.doc),
            "<?xml version=\"1.1\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\n<a/>\n");
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), "<a/>\n");
}

// The escaping table, text against attribute values, with and without a
// target encoding.
TEST(SaveEscape, TextAndAttributeTables) {
  // Each row gives an input, what it becomes as element text, and what it becomes as an attribute
  // value. Tab and line feed stay literal in text but become character references in attributes,
  // where a parser would otherwise normalize them. With no target encoding, every non-ASCII
  // character becomes a hex reference. Control bytes and each rejected byte sequence become one
  // &#xFFFD; apiece: "bad\xFF\xC3" yields two.
  struct {
    const char* in;
    const char* text;
    const char* attr;
  } cases[] = {
      {"tab\there", "tab\there", "tab&#9;here"},
      {"line\nfeed", "line\nfeed", "line&#10;feed"},
      {"cr\rx", "cr&#13;x", "cr&#13;x"},
      {"ctl\x01x\x1f", "ctl&#xFFFD;x&#xFFFD;", "ctl&#xFFFD;x&#xFFFD;"},
      {"q\"'", "q\"'", "q&quot;'"},
      {"<&>", "&lt;&amp;&gt;", "&lt;&amp;&gt;"},
      {"\xC3\xA9", "&#xE9;", "&#xE9;"},
      {"\xF0\x9F\x98\x80!", "&#x1F600;!", "&#x1F600;!"},
      {"bad\xFF\xC3", "bad&#xFFFD;&#xFFFD;", "bad&#xFFFD;&#xFFFD;"},
      {"\xEF\xBF\xBE\xED\xA0\x80", "&#xFFFD;&#xFFFD;", "&#xFFFD;&#xFFFD;"},
      {"\xC0\xAF", "&#xFFFD;&#xFFFD;", "&#xFFFD;&#xFFFD;"},
  };
  // Each case uses the same input as both the content and the attribute v of a fresh root, so one
  // save checks both columns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Doc d;
    xmlNodeAddContent(d.root, X(c.in));
    xmlNewProp(d.root, X("v"), X(c.in));
    std::string want = std::string("<a v=\"") + c.attr + "\">" + c.text + "</a>\n";
    EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), want);
  }
  // With an encoding, non-ASCII is written as it is (the encoder's job).
  Doc d;
  xmlNodeAddContent(d.root, X("\xC3\xA9"));
  EXPECT_EQ(dump_doc(d.doc, 0, "UTF-8"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xC3\xA9</a>\n");
  EXPECT_EQ(dump_doc(d.doc), "<?xml version=\"1.0\"?>\n<a>&#xE9;</a>\n");
}

// Builds one tree holding every node kind the serializer writes: a DOCTYPE with an internal
// entity, namespaced and default declarations, an entity reference, CDATA, PIs, a comment and
// unescaped text. All of it is checked in one save.
TEST(SaveNodes, EveryKind) {
  Doc d;
  xmlCreateIntSubset(d.doc, X("a"), X("-//P//EN"), X("a.dtd"));
  xmlAddDocEntity(d.doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
  xmlNs* p = xmlNewNs(d.root, X("urn:p"), X("p"));
  // The quote in the default namespace value must come out as &quot;, because the declaration is
  // written in double quotes.
  xmlNewNs(d.root, X("urn:d\""), nullptr);
  xmlNewNsProp(d.root, p, X("k"), X("1"));
  xmlNode* b = xmlNewChild(d.root, p, X("b"), X("x&e;y"));
  xmlAddChild(d.root, xmlNewCDataBlock(d.doc, X("a]]>b"), 5));
  // A CDATA block with no content still writes its markers, as <![CDATA[]]>.
  xmlAddChild(d.root, xmlNewCDataBlock(d.doc, nullptr, 0));
  xmlAddChild(d.root, xmlNewDocPI(d.doc, X("pi"), X("data")));
  xmlAddChild(d.root, xmlNewDocPI(d.doc, X("bare"), nullptr));
  xmlAddChild(d.root, xmlNewDocComment(d.doc, X("c")));
  xmlNode* raw = xmlNewDocText(d.doc, X("<raw/>"));
  // Renaming the text node to xmlStringTextNoenc makes the serializer copy "<raw/>" unescaped,
  // which the expected output shows as markup.
  raw->name = xmlStringTextNoenc;
  xmlAddChild(d.root, raw);
  xmlAttr* attr = xmlNewProp(b, X("r"), nullptr);
  // Set through xmlNodeSetContent, "&e;" stays an entity reference while the "<" beside it is
  // escaped, giving r="&e;&lt;".
  xmlNodeSetContent(reinterpret_cast<xmlNode*>(attr), X("&e;<"));
  EXPECT_EQ(save_doc(d.doc, 0),
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE a PUBLIC \"-//P//EN\" \"a.dtd\" [\n<!ENTITY e \"v\">\n]>\n"
            "<a xmlns:p=\"urn:p\" xmlns=\"urn:d&quot;\" p:k=\"1\">"
            "<p:b r=\"&e;&lt;\">x&e;y</p:b><![CDATA[a]]]]><![CDATA[>b]]><![CDATA[]]>"
            "<?pi data?><?bare?><!--c--><raw/></a>\n");
  // Single nodes through a context: an attribute, a namespace record.
  EXPECT_EQ(save_tree(reinterpret_cast<xmlNode*>(attr), 0), " r=\"&e;&lt;\"");
  // A namespace record cast to a node is written as its declaration, with a leading space like an
  // attribute.
  EXPECT_EQ(save_tree(reinterpret_cast<xmlNode*>(p), 0), " xmlns:p=\"urn:p\"");
}

// The xml prefix is bound by definition, so an explicit xmlNewNs for it must not add an xmlns:xml
// attribute next to xml:lang.
TEST(SaveNodes, XmlPrefixNeverDeclared) {
  Doc d;
  xmlNodeSetLang(d.root, X("en"));
  xmlNewNs(d.root, X("http://www.w3.org/XML/1998/namespace"), X("xml"));
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), "<a xml:lang=\"en\"/>\n");
}

TEST(SaveEmpty, OptionsAndThreadSetting) {
  Doc d;
  xmlNewChild(d.root, nullptr, X("b"), nullptr);
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), "<a><b/></a>\n");
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY), "<a><b></b></a>\n");
  int old = *__xmlSaveNoEmptyTags();
  *__xmlSaveNoEmptyTags() = 1;
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), "<a><b></b></a>\n");
  EXPECT_EQ(dump_doc(d.doc), "<?xml version=\"1.0\"?>\n<a><b></b></a>\n");
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_EMPTY), "<a><b/></a>\n");
  *__xmlSaveNoEmptyTags() = old;
}

// Element-only content is indented one level per depth. The mixed element m is written on one
// line, with its nested i and j left unindented, since added whitespace would change its text.
TEST(SaveFormat, IndentsElementOnlyContent) {
  Doc d;
  xmlNode* b = xmlNewChild(d.root, nullptr, X("b"), nullptr);
  xmlNewChild(b, nullptr, X("c"), nullptr);
  xmlNode* mixed = xmlNewChild(d.root, nullptr, X("m"), X("text"));
  xmlNode* inner = xmlNewChild(mixed, nullptr, X("i"), nullptr);
  xmlNewChild(inner, nullptr, X("j"), nullptr);
  xmlNode* after = xmlNewChild(d.root, nullptr, X("after"), nullptr);
  xmlNewChild(after, nullptr, X("k"), nullptr);
  xmlAddChild(d.root, xmlNewDocComment(d.doc, X("c")));
  xmlAddChild(d.root, xmlNewDocPI(d.doc, X("p"), nullptr));
  const char* want =
      "<a>\n"
      "  <b>\n"
      "    <c/>\n"
      "  </b>\n"
      "  <m>text<i><j/></i></m>\n"
      "  <after>\n"
      "    <k/>\n"
      "  </after>\n"
      "  <!--c-->\n"
      "  <?p?>\n"
      "</a>\n";
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT), want);
  EXPECT_EQ(dump_doc(d.doc, 1), std::string("<?xml version=\"1.0\"?>\n") + want);

  // No indentation, only line breaks.
  std::string flat = save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT | XML_SAVE_NO_INDENT);
  // 13 characters cover "<a>\n", "<b>\n" and "<c/>\n": line breaks without leading spaces.
  EXPECT_EQ(flat.substr(0, 13), "<a>\n<b>\n<c/>\n");
  int old = *__xmlIndentTreeOutput();
  *__xmlIndentTreeOutput() = 0;
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT), flat);
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT | XML_SAVE_INDENT), want);
  *__xmlIndentTreeOutput() = old;
}

// Nests 40 n elements under the root so the deepest sits at depth 40. That is below the 60-copy
// cap with a tab, but above the 30-level cap with two spaces (40 × 2 = 80 > 60).
TEST(SaveFormat, IndentStringAndDepthCap) {
  Doc d;
  xmlNode* cur = d.root;
  for (int i = 0; i < 40; ++i) cur = xmlNewChild(cur, nullptr, X("n"), nullptr);
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, XML_SAVE_NO_DECL | XML_SAVE_FORMAT);
  EXPECT_EQ(xmlSaveSetIndentString(ctxt, "\t"), 0);
  // An indent string of 61 bytes, an empty string and a null context are each refused with -1. The
  // tab set before stays in force.
  EXPECT_EQ(xmlSaveSetIndentString(ctxt, std::string(61, ' ').c_str()), -1);
  EXPECT_EQ(xmlSaveSetIndentString(ctxt, ""), -1);
  EXPECT_EQ(xmlSaveSetIndentString(nullptr, "x"), -1);
  EXPECT_EQ(xmlSaveTree(ctxt, d.root), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  // Depth 2 gets exactly two tabs.
  EXPECT_NE(out.find("\n\t\t<n>\n"), std::string::npos);
  // Indentation stops growing at 60 copies of a one-byte string.
  EXPECT_NE(out.find("\n" + std::string(40, '\t') + "<n/>"), std::string::npos);

  // With the default two spaces it stops at 30 levels.
  std::string two = save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT);
  EXPECT_NE(two.find("\n" + std::string(60, ' ') + "<n/>"), std::string::npos);
  EXPECT_EQ(two.find(std::string(62, ' ')), std::string::npos);
}

// XML_SAVE_WSNONSIG puts line breaks inside tags, before ">" or "/>". That way no whitespace text
// appears between elements. Attributes and namespace declarations go on their own lines, two
// spaces deeper than the tag's closing line.
TEST(SaveFormat, WhitespaceInsideTagsOnly) {
  Doc d;
  xmlNewChild(d.root, nullptr, X("b"), nullptr);
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_WSNONSIG), "<a\n  ><b\n  /></a\n>\n");
  xmlNewProp(d.root->firstChild, X("k"), X("v"));
  xmlNewNs(d.root, X("urn:x"), X("x"));
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_WSNONSIG | XML_SAVE_NO_EMPTY),
            "<a\n    xmlns:x=\"urn:x\"\n  ><b\n      k=\"v\"\n    ></b\n  ></a\n>\n");
  // When both are given, indentation wins.
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_WSNONSIG | XML_SAVE_FORMAT),
            "<a xmlns:x=\"urn:x\">\n  <b k=\"v\"/>\n</a>\n");
}

// The system ID holds both quote kinds. It is written in double quotes with the double quote
// escaped as &quot;.
TEST(SaveDoctype, DeclarationsAndNotations) {
  Doc d;
  xmlDtd* dtd = xmlCreateIntSubset(d.doc, X("a"), nullptr, X("sys'\".dtd"));
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL), "<!DOCTYPE a SYSTEM \"sys'&quot;.dtd\">\n<a/>\n");
  // A subset with a comment only keeps it.
  xmlNode* only = xmlNewDocComment(d.doc, X("only"));
  xmlAddChild(reinterpret_cast<xmlNode*>(dtd), only);
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL),
            "<!DOCTYPE a SYSTEM \"sys'&quot;.dtd\" [\n<!--only-->]>\n<a/>\n");
  // The comment is unlinked and freed so the later subset holds only the declarations and "dc".
  xmlUnlinkNode(only);
  xmlFreeNode(only);
  xmlAddElementDecl(nullptr, dtd, X("a"), XML_DECL_EMPTY, nullptr);
  xmlAddAttributeDecl(nullptr, dtd, X("a"), X("t"), nullptr, XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("\xC3\xA9"), nullptr);
  xmlAddNotationDecl(nullptr, dtd, X("n"), X("pub"), nullptr);
  xmlAddChild(reinterpret_cast<xmlNode*>(dtd), xmlNewDocComment(d.doc, X("dc")));
  // The notation is written first although it was added after the element and attribute
  // declarations. The non-ASCII attribute default becomes &#xE9;.
  EXPECT_EQ(save_doc(d.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT),
            "<!DOCTYPE a SYSTEM \"sys'&quot;.dtd\" [\n"
            "<!NOTATION n PUBLIC \"pub\" >\n"
            "<!ELEMENT a EMPTY>\n"
            "<!ATTLIST a t CDATA \"&#xE9;\">\n"
            "<!--dc-->]>\n"
            "<a/>\n");
}

TEST(SaveNodeDump, BuffersAndLevels) {
  Doc d;
  xmlNode* b = xmlNewChild(d.root, nullptr, X("b"), nullptr);
  xmlNewChild(b, nullptr, X("c"), X("\xC3\xA9"));
  xmlBuffer* buf = xmlBufferCreate();
  xmlBufferCat(buf, X("pre:"));
  // xmlNodeDump appends after "pre:" and returns only its own bytes: 3+1+4+3+2+4+1+2+4 = 24. Level
  // 1 indents c by four spaces and the end tag by two, but not the start tag. The é stays as raw
  // UTF-8.
  EXPECT_EQ(xmlNodeDump(buf, d.doc, b, 1, 1), 24);
  EXPECT_EQ(S(xmlBufferContent(buf)), "pre:<b>\n    <c>\xC3\xA9</c>\n  </b>");
  // A null node or a null buffer makes the call return -1.
  EXPECT_EQ(xmlNodeDump(buf, d.doc, nullptr, 0, 0), -1);
  EXPECT_EQ(xmlNodeDump(nullptr, d.doc, b, 0, 0), -1);
  xmlBufferEmpty(buf);
  // Levels are clamped to 0..100.
  EXPECT_GT(xmlNodeDump(buf, d.doc, b, -5, 1), 0);
  EXPECT_EQ(S(xmlBufferContent(buf)), "<b>\n  <c>\xC3\xA9</c>\n</b>");
  xmlBufferEmpty(buf);

  // Escapes as an attribute value does: the quote and "<" become references, and é becomes &#xE9;,
  // unlike in the node dump above.
  xmlAttrSerializeTxtContent(buf, d.doc, nullptr, X("a\"<\xC3\xA9"));
  EXPECT_EQ(S(xmlBufferContent(buf)), "a&quot;&lt;&#xE9;");
  xmlBufferFree(buf);

  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  xmlNodeDumpOutput(out, d.doc, d.root, 0, 0, nullptr);
  EXPECT_EQ(S(xmlOutputBufferGetContent(out)), "<a><b><c>\xC3\xA9</c></b></a>");
  // A null output buffer is passed; the test only needs the call to return.
  xmlNodeDumpOutput(nullptr, d.doc, d.root, 0, 0, nullptr);
  xmlOutputBufferClose(out);

  // The whole document through the node dump.
  buf = xmlBufferCreate();
  // The document cast to a node dumps it whole, including a declaration that names UTF-8.
  EXPECT_GT(xmlNodeDump(buf, d.doc, reinterpret_cast<xmlNode*>(d.doc), 0, 0), 0);
  EXPECT_EQ(S(xmlBufferContent(buf)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b><c>\xC3\xA9</c></b></a>\n");
  xmlBufferFree(buf);
}

TEST(SaveNodeDump, FragmentsAndEscaper) {
  Doc d;
  xmlNode* frag = xmlNewDocFragment(d.doc);
  xmlAddChild(frag, xmlNewDocNode(d.doc, nullptr, X("x"), nullptr));
  xmlAddChild(frag, xmlNewDocText(d.doc, X("t<")));
  EXPECT_EQ(save_tree(frag, 0), "<x/>t&lt;");
  xmlFreeNode(frag);

  // A caller's escaper replaces the text rules (not attribute values).
  xmlNodeAddContent(d.root, X("ab"));
  xmlNewProp(d.root, X("k"), X("ab"));
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  // Subtracting 32 upper-cases lowercase ASCII. It handles the smaller of the two lengths and
  // reports that count as both consumed and produced.
  auto upper = [](unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    int n = *inlen < *outlen ? *inlen : *outlen;
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] - 32);
    *inlen = *outlen = n;
    return n;
  };
  EXPECT_EQ(xmlSaveSetEscape(ctxt, upper), 0);
  EXPECT_EQ(xmlSaveSetAttrEscape(ctxt, upper), 0);
  EXPECT_EQ(xmlSaveSetEscape(nullptr, upper), -1);
  EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), 0);
  // 17 is the length of "<a k=\"ab\">AB</a>\n": 10 + 2 + 4 + 1. The attribute stays "ab" though an
  // attribute escaper was set.
  EXPECT_EQ(xmlSaveClose(ctxt), 17);  // the bytes the flush wrote
  EXPECT_EQ(S(xmlBufferContent(buf)), "<a k=\"ab\">AB</a>\n");
  xmlBufferFree(buf);
}

// A root element passed as a document, null documents, null nodes and null contexts each give -1.
// xmlSaveFinish on null instead returns XML_ERR_INTERNAL_ERROR. Since nothing was saved, closing
// returns 0 and leaves the buffer empty.
TEST(SaveContext, Misuse) {
  Doc d;
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, 0);
  EXPECT_EQ(xmlSaveDoc(ctxt, reinterpret_cast<xmlDoc*>(d.root)), -1);
  EXPECT_EQ(xmlSaveDoc(ctxt, nullptr), -1);
  EXPECT_EQ(xmlSaveDoc(nullptr, d.doc), -1);
  EXPECT_EQ(xmlSaveTree(ctxt, nullptr), -1);
  EXPECT_EQ(xmlSaveFlush(nullptr), -1);
  EXPECT_EQ(xmlSaveClose(ctxt), 0);
  EXPECT_EQ(xmlBufferLength(buf), 0);
  EXPECT_EQ(xmlSaveFinish(nullptr), XML_ERR_INTERNAL_ERROR);
  EXPECT_EQ(xmlSaveClose(nullptr), -1);
  // A null buffer, an fd of -1 or a null write callback yields no context.
  EXPECT_EQ(xmlSaveToBuffer(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlSaveToFd(-1, nullptr, 0), nullptr);
  EXPECT_EQ(xmlSaveToIO(nullptr, nullptr, nullptr, nullptr, 0), nullptr);

  // The size starts at 7 so the check shows that a null result pointer resets it to 0, rather than
  // leaving it unchanged.
  int size = 7;
  xmlDocDumpMemory(d.doc, nullptr, &size);
  EXPECT_EQ(size, 0);
  xmlChar* mem = nullptr;
  // With a null document, the result pointer stays null.
  xmlDocDumpMemory(nullptr, &mem, &size);
  EXPECT_EQ(mem, nullptr);
  xmlBufferFree(buf);
}

}  // namespace
