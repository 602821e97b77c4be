// XLink detection on elements built by the parser and by the tree
// functions (HTML documents included), and the two process-wide hook
// slots.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

constexpr char kXlinkNs[] = "http://www.w3.org/1999/xlink/namespace/";

struct LinkCase {
  const char* name;
  const char* attrs;  // attributes of the element
  xlinkType want;
};

constexpr LinkCase kCases[] = {
    {"simple", "xl:type='simple' xl:href='t.xml'", XLINK_TYPE_SIMPLE},
    {"extended", "xl:type='extended'", XLINK_TYPE_EXTENDED},
    {"locator", "xl:type='locator' xl:href='t.xml'", XLINK_TYPE_NONE},
    {"title", "xl:type='title'", XLINK_TYPE_NONE},
    {"no_type", "xl:href='t.xml'", XLINK_TYPE_NONE},
    {"type_without_namespace", "type='simple'", XLINK_TYPE_NONE},
    {"recommendation_namespace", "rec:type='simple'", XLINK_TYPE_NONE},
    {"case_matters", "xl:type='Simple'", XLINK_TYPE_NONE},
};

TEST(XlinkIsLink, ParsedElements) {
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = std::string("<e xmlns:xl='") + kXlinkNs +
                       "' xmlns:rec='http://www.w3.org/1999/xlink' " + c.attrs + "/>";
    xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), "l.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNode* e = xmlDocGetRootElement(doc);
    EXPECT_EQ(xlinkIsLink(doc, e), c.want);
    EXPECT_EQ(xlinkIsLink(nullptr, e), c.want);  // the node's document is used
    xmlFreeDoc(doc);
  }
  EXPECT_EQ(xlinkIsLink(nullptr, nullptr), XLINK_TYPE_NONE);
}

// An HTML document built with the tree functions: an HTML anchor is not an
// XLink link; an element with an XLink type attribute is, as anywhere.
TEST(XlinkIsLink, HtmlDocuments) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->type = XML_HTML_DOCUMENT_NODE;
  xmlNode* html = xmlNewDocNode(doc, nullptr, X("html"), nullptr);
  xmlDocSetRootElement(doc, html);
  xmlNode* a = xmlNewChild(html, nullptr, X("a"), X("home"));
  xmlNewProp(a, X("href"), X("/index.html"));
  EXPECT_EQ(xlinkIsLink(doc, a), XLINK_TYPE_NONE);
  xmlNode* span = xmlNewChild(html, nullptr, X("span"), nullptr);
  xmlNs* xl = xmlNewNs(span, X(kXlinkNs), X("xlink"));
  xmlNewNsProp(span, xl, X("type"), X("simple"));
  xmlNewNsProp(span, xl, X("href"), X("/t.html"));
  EXPECT_EQ(xlinkIsLink(doc, span), XLINK_TYPE_SIMPLE);
  xmlNode* ext = xmlNewChild(html, nullptr, X("div"), nullptr);
  xmlNewNsProp(ext, xl, X("type"), X("extended"));
  EXPECT_EQ(xlinkIsLink(nullptr, ext), XLINK_TYPE_EXTENDED);
  xmlFreeDoc(doc);
}

void detect(void*, xmlNode*) {}

TEST(XlinkHooks, StoredAndReadBack) {
  EXPECT_EQ(xlinkGetDefaultHandler(), nullptr);
  EXPECT_EQ(xlinkGetDefaultDetect(), nullptr);
  xlinkHandler handler{};
  xlinkSetDefaultHandler(&handler);
  xlinkSetDefaultDetect(detect);
  EXPECT_EQ(xlinkGetDefaultHandler(), &handler);
  EXPECT_EQ(xlinkGetDefaultDetect(), &detect);
  xlinkSetDefaultHandler(nullptr);
  xlinkSetDefaultDetect(nullptr);
  EXPECT_EQ(xlinkGetDefaultHandler(), nullptr);
}

}  // namespace
