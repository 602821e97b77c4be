// Hostile documents through the public entry points. Each must end in a
// clear error (or a correct tree where the input is legal) with its memory
// bounded: the bounds are checked through the accounting allocator's
// counters, never with a timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quarnix/error.h"
#include "quarnix/html.h"
#include "quarnix/parser.h"
#include "quarnix/runtime.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "quarnix/xpath.h"
#include "support/fail_alloc.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

constexpr int kQuiet = XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS;

// Highest xmlMemUsed() seen while a parse runs: sampled from the input
// callback, which runs between every refill of the parser's buffer.
struct Generated {
  std::string head;      // sent first
  char fill = 'x';       // then this byte, count times
  size_t count = 0;
  std::string tail;      // then this
  size_t pos = 0;
  int base = 0;
  int peak = 0;

  size_t total() const { return head.size() + count + tail.size(); }

  static int read(void* ctx, char* buf, int len) {
    auto* g = static_cast<Generated*>(ctx);
    g->peak = std::max(g->peak, xmlMemUsed() - g->base);
    int n = 0;
    while (n < len && g->pos < g->total()) {
      size_t p = g->pos;
      if (p < g->head.size()) {
        buf[n++] = g->head[p];
        g->pos++;
      } else if (p < g->head.size() + g->count) {
        size_t run = std::min(size_t(len - n), g->head.size() + g->count - p);
        std::memset(buf + n, g->fill, run);
        n += int(run);
        g->pos += run;
      } else {
        buf[n++] = g->tail[p - g->head.size() - g->count];
        g->pos++;
      }
    }
    return n;
  }

  xmlDoc* parse(int options) {
    pos = 0;
    peak = 0;
    base = xmlMemUsed();
    return xmlReadIO(read, nullptr, this, "generated.xml", nullptr, options);
  }
};

int last_code() {
  const xmlError* e = xmlGetLastError();
  return e != nullptr ? e->code : 0;
}

xmlDoc* read(const std::string& text, int options = kQuiet) {
  return xmlReadMemory(text.data(), int(text.size()), "hostile.xml", nullptr, options);
}

void keep_first(void* data, const xmlError* err) {
  int* first = static_cast<int*>(data);
  if (*first == 0) *first = err->code;
}

// The code of the first error a parse of text reports (0 for none).
int first_error(const std::string& text) {
  int first = 0;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return -1;
  xmlCtxtSetErrorHandler(ctxt, keep_first, &first);
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, text.data(), int(text.size()), "hostile.xml", nullptr, 0);
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  xmlResetLastError();
  return first;
}

// A 100 MB attribute value is refused early without XML_PARSE_HUGE, and
// taken whole with it.
TEST(Hostile, HugeAttributeValue) {
  Generated g;
  g.head = "<r a='";
  g.count = size_t(100) << 20;
  g.tail = "'/>";
  xmlDoc* doc = g.parse(kQuiet);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(last_code(), XML_ERR_RESOURCE_LIMIT);
  // Refused near the 10 MB limit, not after buffering the whole value.
  EXPECT_LT(g.peak, 64 << 20);
  xmlResetLastError();

  doc = g.parse(kQuiet | XML_PARSE_HUGE);
  ASSERT_NE(doc, nullptr);
  xmlChar* value = xmlGetProp(xmlDocGetRootElement(doc), X("a"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(size_t(xmlStrlen(value)), g.count);
  xmlFree(value);
  xmlFreeDoc(doc);
  EXPECT_LT(g.peak, 400 << 20);
}

// 100,000 attributes on one element: taken with linear memory; one
// duplicate at the end is still found.
TEST(Hostile, HundredThousandAttributes) {
  std::string text = "<r";
  for (int i = 0; i < 100000; ++i) text += " a" + std::to_string(i) + "='v'";
  for (int options : {kQuiet, kQuiet | XML_PARSE_SAX1}) {
    int base = xmlMemUsed();
    xmlDoc* doc = read(text + "/>", options);
    ASSERT_NE(doc, nullptr);
    EXPECT_LT(xmlMemUsed() - base, 64 << 20);
    int count = 0;
    xmlAttr* last = nullptr;
    for (xmlAttr* a = xmlDocGetRootElement(doc)->properties; a != nullptr; a = a->nextSibling) {
      last = a;
      ++count;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_STREQ(reinterpret_cast<const char*>(last->name), "a99999");
    xmlFreeDoc(doc);
  }

  xmlDoc* doc = read(text + " a5='w'/>");
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(last_code(), XML_ERR_ATTRIBUTE_REDEFINED);
  xmlResetLastError();

  // HTML keeps the first of duplicated attributes and builds the rest.
  std::string html = "<p" + text.substr(2) + " a5='w'>x";
  doc = htmlReadMemory(html.data(), int(html.size()), "h.html", "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);
  xmlNode* body = xmlDocGetRootElement(doc)->firstChild;
  ASSERT_NE(body, nullptr);
  xmlChar* v = xmlGetProp(body->firstChild, X("a5"));
  EXPECT_STREQ(reinterpret_cast<const char*>(v), "v");
  xmlFree(v);
  xmlFreeDoc(doc);
  xmlResetLastError();
}

// Nesting past the limits of XML, HTML and XPath ends in each one's error,
// with memory proportional to the limit rather than to the input.
TEST(Hostile, NestingPastTheLimit) {
  const int kDeep = 100000;
  std::string xml;
  for (int i = 0; i < kDeep; ++i) xml += "<a>";
  int base = xmlMemUsed();
  xmlDoc* doc = read(xml);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(last_code(), XML_ERR_RESOURCE_LIMIT);
  EXPECT_LT(xmlMemUsed() - base, 1 << 20);
  xmlResetLastError();

  std::string html;
  for (int i = 0; i < kDeep; ++i) html += "<div>";
  doc = htmlReadMemory(html.data(), int(html.size()), "h.html", "UTF-8",
                       HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);  // HTML always yields a tree, cut at its depth limit
  int depth = 0;
  for (xmlNode* n = xmlDocGetRootElement(doc); n != nullptr; n = n->firstChild) ++depth;
  EXPECT_LT(depth, kDeep);
  xmlFreeDoc(doc);
  xmlResetLastError();

  doc = read("<r/>");
  ASSERT_NE(doc, nullptr);
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  ASSERT_NE(ctxt, nullptr);
  for (const char* open : {"(", "r[", "f("}) {
    SCOPED_TRACE(open);
    std::string expr;
    for (int i = 0; i < kDeep; ++i) expr += open;
    expr += "1";
    xmlXPathObject* res = xmlXPathEval(X(expr.c_str()), ctxt);
    EXPECT_EQ(res, nullptr);
    EXPECT_NE(ctxt->lastError.code, 0);
    xmlXPathFreeObject(res);
    xmlResetError(&ctxt->lastError);
  }
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
  xmlResetLastError();
}

// A 60,000-byte name is over the name limit in every place a name stands,
// and legal with XML_PARSE_HUGE.
TEST(Hostile, LongNames) {
  const std::string name(60000, 'n');
  const std::string cases[] = {
      "<" + name + "/>",
      "<r " + name + "='v'/>",
      "<?" + name + " data?><r/>",
      "<!DOCTYPE r [<!ENTITY " + name + " 'x'>]><r/>",
      "<r>&" + name + ";</r>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 16));
    EXPECT_EQ(first_error(text), XML_ERR_NAME_TOO_LONG);
  }
  xmlDoc* doc = read(cases[0], kQuiet | XML_PARSE_HUGE);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xmlStrlen(xmlDocGetRootElement(doc)->name), 60000);
  xmlFreeDoc(doc);
}

const char kShort[] =
    "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'caf\xc3\xa9'>]>"
    "<r a='\xe2\x82\xac'>t&e;<![CDATA[c]]><!--\xf0\x9f\x98\x80--><?p \xc3\xa9?></r>";

// text is refused with an error in one call and pushed in pieces of step
// bytes, without crash or leak.
void expect_refused(const std::string& text, size_t step) {
  xmlDoc* doc = read(text);
  EXPECT_EQ(doc, nullptr);
  EXPECT_NE(last_code(), 0);
  xmlResetLastError();

  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "p.xml");
  ASSERT_NE(ctxt, nullptr);
  xmlCtxtUseOptions(ctxt, kQuiet);
  for (size_t k = 0; k < text.size(); k += step)
    xmlParseChunk(ctxt, text.data() + k, int(std::min(step, text.size() - k)), 0);
  xmlParseChunk(ctxt, nullptr, 0, 1);
  EXPECT_FALSE(ctxt->wellFormed);
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
  xmlResetLastError();
}

// An invalid UTF-8 byte at every position of a short document: an
// encoding error (or a well-formedness error where the byte breaks the
// markup first), whole and pushed alike.
TEST(Hostile, InvalidUtf8AtEveryPosition) {
  const std::string good = kShort;
  for (size_t i = 0; i < good.size(); ++i) {
    for (char bad : {'\xff', '\x80'}) {
      // 0x80 for a continuation byte would still be valid UTF-8.
      if (bad == '\x80' && (uint8_t(good[i]) & 0xC0) == 0x80) continue;
      std::string text = good;
      text[i] = bad;
      SCOPED_TRACE(testing::Message() << "byte " << i << " -> " << int(uint8_t(bad)));
      expect_refused(text, 7);
    }
  }
}

// The document cut at every byte offset: each prefix is an error, never
// a crash or a leak, in one call and pushed.
TEST(Hostile, CutAtEveryOffset) {
  const std::string good = kShort;
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    expect_refused(good.substr(0, n), n + 1);
  }
  xmlDoc* doc = read(good);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
}

// An encoding declaration that contradicts the byte order mark: the mark
// wins and the text is read right.
TEST(Hostile, DeclarationContradictsByteOrderMark) {
  std::string utf8 = "\xef\xbb\xbf<?xml version='1.0' encoding='ISO-8859-1'?><r>\xc3\xa9</r>";
  std::string utf16;
  for (char c : std::string("<?xml version='1.0' encoding='UTF-8'?><r>x</r>")) {
    utf16 += c;
    utf16 += '\0';
  }
  utf16 = std::string("\xff\xfe", 2) + utf16;
  const struct {
    const std::string* text;
    const char* content;
  } cases[] = {{&utf8, "\xc3\xa9"}, {&utf16, "x"}};
  for (const auto& c : cases) {
    xmlDoc* doc = read(*c.text);
    ASSERT_NE(doc, nullptr) << last_code();
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_STREQ(reinterpret_cast<const char*>(content), c.content);
    xmlFree(content);
    xmlFreeDoc(doc);
    xmlResetLastError();
  }
}

}  // namespace
