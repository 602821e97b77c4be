// XHTML rules: chosen by the DOCTYPE or the options, empty elements,
// boolean attributes, added id and lang attributes, the Content-Type meta
// of the head, and a context that goes back to plain XML afterwards.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "save/save_test_util.h"

using qxtest::S;
using qxtest::save_doc;
using qxtest::X;

namespace {

constexpr const char* kStrictPublic = "-//W3C//DTD XHTML 1.0 Strict//EN";
constexpr const char* kStrictSystem = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
constexpr const char* kDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";

// html(head(title), body(p, br, input selected, a name, p lang, x:br)).
struct Page {
  explicit Page(bool doctype) {
    doc = xmlNewDoc(nullptr);
    if (doctype) xmlCreateIntSubset(doc, X("html"), X(kStrictPublic), X(kStrictSystem));
    html = xmlNewDocNode(doc, nullptr, X("html"), nullptr);
    xmlDocSetRootElement(doc, html);
    head = xmlNewChild(html, nullptr, X("head"), nullptr);
    xmlNewChild(head, nullptr, X("title"), X("T"));
    xmlNode* body = xmlNewChild(html, nullptr, X("body"), nullptr);
    xmlNewChild(body, nullptr, X("p"), nullptr);
    xmlNewChild(body, nullptr, X("br"), nullptr);
    xmlNewProp(xmlNewChild(body, nullptr, X("input"), nullptr), X("selected"), X(""));
    xmlNewProp(xmlNewChild(body, nullptr, X("a"), nullptr), X("name"), X("n"));
    xmlNewProp(xmlNewChild(body, nullptr, X("p"), X("x")), X("lang"), X("fr"));
    xmlNode* other = xmlNewChild(body, nullptr, X("br"), nullptr);
    xmlSetNs(other, xmlNewNs(other, X("urn:x"), X("x")));
  }
  ~Page() { xmlFreeDoc(doc); }
  xmlDoc* doc;
  xmlNode* html;
  xmlNode* head;
};

constexpr const char* kBody =
    "<body><p></p><br /><input selected=\"selected\" /><a name=\"n\" id=\"n\"></a>"
    "<p lang=\"fr\" xml:lang=\"fr\">x</p><x:br xmlns:x=\"urn:x\"></x:br></body></html>\n";
constexpr const char* kMeta =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />";

TEST(SaveXhtml, ChosenByTheDoctype) {
  Page page(true);
  std::string want = std::string(kDoctype) + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" +
                     kMeta + "<title>T</title></head>" + kBody;
  EXPECT_EQ(save_doc(page.doc, XML_SAVE_NO_DECL), want);
  // NO_XHTML: plain XML whatever the DOCTYPE says.
  std::string plain = save_doc(page.doc, XML_SAVE_NO_DECL | XML_SAVE_NO_XHTML);
  EXPECT_NE(plain.find("<br/>"), std::string::npos);
  EXPECT_EQ(plain.find("xmlns=\"http"), std::string::npos);
  EXPECT_EQ(plain.find("<meta"), std::string::npos);
}

TEST(SaveXhtml, ChosenByTheOption) {
  Page page(false);
  std::string want = std::string("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>") + kMeta +
                     "<title>T</title></head>" + kBody;
  EXPECT_EQ(save_doc(page.doc, XML_SAVE_NO_DECL | XML_SAVE_XHTML), want);
  // The meta names the context's encoding.
  std::string latin = save_doc(page.doc, XML_SAVE_NO_DECL | XML_SAVE_XHTML, "ISO-8859-1");
  EXPECT_NE(latin.find("charset=ISO-8859-1\" />"), std::string::npos);
}

TEST(SaveXhtml, HeadMeta) {
  Page page(true);
  // A head that already says its content type gets nothing added.
  xmlNode* meta = xmlNewChild(page.head, nullptr, X("meta"), nullptr);
  xmlNewProp(meta, X("http-equiv"), X("content-TYPE"));
  std::string out = save_doc(page.doc, XML_SAVE_NO_DECL);
  EXPECT_EQ(out.find("text/html; charset"), std::string::npos);
  EXPECT_NE(out.find("<meta http-equiv=\"content-TYPE\" />"), std::string::npos);

  // An empty head still gets the meta and an end tag, also when indenting.
  xmlUnlinkNode(page.head);
  xmlFreeNode(page.head);
  xmlNode* empty = xmlNewDocNode(page.doc, nullptr, X("head"), nullptr);
  xmlAddPrevSibling(page.html->firstChild, empty);
  out = save_doc(page.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT);
  EXPECT_NE(out.find("<html xmlns=\"http://www.w3.org/1999/xhtml\">\n  <head>\n    " +
                     std::string(kMeta) + "\n  </head>\n  <body>\n    <p></p>\n    <br />\n"),
            std::string::npos)
      << out;
}

// The added meta is written as a meta element of the head's default
// namespace is: empty only in XHTML's namespace or none. Read back and
// written again, the document gives the same text.
TEST(SaveXhtml, AddedMetaFollowsTheDefaultNamespace) {
  struct Case {
    const char* html_ns;
    const char* meta_end;
  };
  const Case cases[] = {
      {"", "\" />"},
      {" xmlns=\"http://www.w3.org/1999/xhtml\"", "\" />"},
      {" xmlns=\"urn:other\"", "\"></meta>"},
  };
  for (const Case& c : cases) {
    std::string in = std::string(kDoctype) + "<html" + c.html_ns +
                     "><head><title>t</title></head><body><br/></body></html>";
    xmlDoc* doc = xmlReadMemory(in.data(), static_cast<int>(in.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    std::string once = save_doc(doc, XML_SAVE_NO_DECL);
    xmlFreeDoc(doc);
    EXPECT_NE(once.find(std::string("charset=UTF-8") + c.meta_end), std::string::npos) << once;
    doc = xmlReadMemory(once.data(), static_cast<int>(once.size()), nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(save_doc(doc, XML_SAVE_NO_DECL), once);
    xmlFreeDoc(doc);
  }
}

TEST(SaveXhtml, IndentedHeadWithChildren) {
  Page page(false);
  std::string out = save_doc(page.doc, XML_SAVE_NO_DECL | XML_SAVE_FORMAT | XML_SAVE_XHTML);
  EXPECT_NE(out.find("  <head>\n    " + std::string(kMeta) + "\n    <title>T</title>\n  </head>\n"),
            std::string::npos)
      << out;
}

// A context keeps its own options: XHTML rules met in one document do not
// carry over to the next one.
TEST(SaveXhtml, ContextReturnsToXml) {
  Page page(true);
  Page plain(false);
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, XML_SAVE_NO_DECL);
  EXPECT_EQ(xmlSaveDoc(ctxt, page.doc), 0);
  EXPECT_GT(xmlSaveFlush(ctxt), 0);
  size_t first = static_cast<size_t>(xmlBufferLength(buf));
  EXPECT_EQ(xmlSaveDoc(ctxt, plain.doc), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  std::string second = S(xmlBufferContent(buf)).substr(first);
  EXPECT_EQ(second.find("<br />"), std::string::npos) << second;
  EXPECT_NE(second.find("<br/>"), std::string::npos);
  xmlBufferFree(buf);
}

TEST(SaveXhtml, NodeDumpFollowsTheDocument) {
  Page page(true);
  xmlBuffer* buf = xmlBufferCreate();
  xmlNode* body = page.html->lastChild;
  ASSERT_GT(xmlNodeDump(buf, page.doc, body->firstChild->nextSibling, 0, 0), 0);
  EXPECT_EQ(S(xmlBufferContent(buf)), "<br />");
  xmlBufferFree(buf);
}

}  // namespace
