// The HTML serializer: void, empty and optional-end elements, boolean and
// URI attributes, raw script text, DOCTYPE forms, formatted output, the
// Content-Type meta, the entity encoders, and HTML -> tree -> HTML -> tree
// round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "html/html_util.h"

namespace {

// Casts a C string to the xmlChar pointer type that the library calls take.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The document written with htmlDocDumpMemoryFormat.
std::string dump(xmlDoc* doc, int format = 0) {
  xmlChar* mem = nullptr;
  int size = 0;
  htmlDocDumpMemoryFormat(doc, &mem, &size, format);
  // If the dump leaves mem null, the result is an empty string rather than a string built from a
  // null pointer; otherwise exactly size bytes are copied.
  std::string out = mem != nullptr ? std::string(reinterpret_cast<char*>(mem), size_t(size)) : "";
  xmlFree(mem);
  return out;
}

// The body of a parsed fragment written back (no DOCTYPE, no head).
std::string body_html(const char* input, int format = 0) {
  // HTML_PARSE_NODEFDTD stops a default DOCTYPE from being added, so expected outputs begin at
  // <html> unless the input has its own DOCTYPE; HTML_PARSE_NOERROR keeps tag-soup diagnostics
  // quiet.
  xmlDoc* doc = qxtest::read_html(input, HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR, "UTF-8");
  std::string out = dump(doc, format);
  xmlFreeDoc(doc);
  return out;
}

// Each case is parsed by body_html and must dump to output exactly, trailing newline included;
// name labels failures.
struct SaveCase {
  const char* name;
  const char* input;
  const char* output;
};

// Notable expectations: li's end tag is left out while the empty x keeps both tags; href and name
// lose the leading space and have inner spaces written as %20; a character with a named entity is
// written by name, and one without is written as a decimal reference; an attribute value holding a
// double quote is written in single quotes.
constexpr SaveCase kCases[] = {
    {"void_and_empty", "<br><p></p><li></li><x></x>",
     "<html><body><br><p></p><li><x></x></body></html>\n"},
    {"boolean_attr", "<option selected=selected>a</option>",
     "<html><body><option selected>a</option></body></html>\n"},
    {"uri_attr", "<a href=' a b.html' name='x y'>t</a>",
     "<html><body><a href=\"a%20b.html\" name=\"x%20y\">t</a></body></html>\n"},
    {"script_raw", "<script>a<b&c</script><div>a&lt;b&amp;c</div>",
     "<html><head><script>a<b&c</script></head><body><div>a&lt;b&amp;c</div></body></html>\n"},
    {"non_ascii_entities", "<p>\xC3\xA9\xE4\xB8\xAD</p>",
     "<html><body><p>&eacute;&#20013;</p></body></html>\n"},
    {"legacy_doctype", "<!DOCTYPE html><p>x</p>",
     "<!DOCTYPE html>\n<html><body><p>x</p></body></html>\n"},
    {"public_doctype",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
     "\"http://www.w3.org/TR/html4/strict.dtd\">x",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
     "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html><body>x</body></html>\n"},
    {"comment_quotes", "<!--c--><p title='a\"b'>x</p>",
     "<!--c--><html><body><p title='a\"b'>x</p></body></html>\n"},
};

TEST(HtmlSave, Cases) {
  for (const SaveCase& c : kCases) {
    // SCOPED_TRACE attaches the case name to any failure inside this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_html(c.input), c.output);
  }
}

TEST(HtmlSave, FormatBreaksBetweenBlocks) {
  // With format 1, line breaks go around the block elements (body, ul, li, p) but not between the
  // inline b and i.
  EXPECT_EQ(body_html("<ul><li>a</li><li>b</li></ul><p><b>x</b><i>y</i></p>", 1),
            "<html><body>\n<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<p><b>x</b><i>y</i></p>\n"
            "</body></html>\n");
}

TEST(HtmlSave, DefaultDoctypeAndLegacyCompat) {
  // Without HTML_PARSE_NODEFDTD the parser adds the HTML 4.0 Transitional DOCTYPE; rfind with
  // position 0 equal to 0 checks that the dump starts with it.
  xmlDoc* doc = qxtest::read_html("<p>x", 0);
  EXPECT_EQ(dump(doc).rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
                            "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n",
                            0),
            0u);
  xmlFreeDoc(doc);
  // A document created with the URI about:legacy-compat is written with the short DOCTYPE,
  // followed by an empty line because the document has no content.
  doc = htmlNewDocNoDtD(X("about:legacy-compat"), nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(dump(doc), "<!DOCTYPE html>\n\n");
  xmlFreeDoc(doc);
}

TEST(HtmlSave, NamespacedElementIsNotVoid) {
  xmlDoc* doc = htmlNewDocNoDtD(nullptr, nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("div"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNs* ns = xmlNewNs(root, X("urn:x"), X("p"));
  // The br is put in a namespace, so the serializer writes it with an end tag and leaves its href
  // unescaped.
  xmlNode* br = xmlNewChild(root, ns, X("br"), nullptr);
  xmlNewProp(br, X("href"), X("a b"));
  xmlBuffer* buf = xmlBufferCreate();
  // htmlNodeDump returns the number of bytes written, so any positive value means something was
  // written.
  EXPECT_GT(htmlNodeDump(buf, doc, root), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlBufferContent(buf)),
               "<div xmlns:p=\"urn:x\"><p:br href=\"a b\"></p:br></div>");
  xmlBufferFree(buf);
  xmlFreeDoc(doc);
}

TEST(HtmlSave, MetaEncoding) {
  xmlDoc* doc = qxtest::read_html(
      "<html><head><meta http-equiv='Content-Type' content='text/html; charset=ISO-8859-1'>"
      "</head><body>\xE9</body></html>",
      HTML_PARSE_NODEFDTD);
  ASSERT_NE(doc, nullptr);
  // The charset is read back from the meta's content attribute.
  EXPECT_STREQ(reinterpret_cast<const char*>(htmlGetMetaEncoding(doc)), "ISO-8859-1");
  // Written in the declared encoding: the e-acute is one byte again.
  std::string out = dump(doc);
  // The body byte was decoded as ISO-8859-1 on input and is written back in that encoding.
  EXPECT_NE(out.find("<body>\xE9</body>"), std::string::npos) << out;
  EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(htmlGetMetaEncoding(doc)), "UTF-8");
  // A null encoding removes the meta, so the lookup then finds nothing.
  EXPECT_EQ(htmlSetMetaEncoding(doc, nullptr), 0);
  EXPECT_EQ(htmlGetMetaEncoding(doc), nullptr);
  // This name is refused with -1, and no meta is added: the tree below has only the one meta from
  // the next call.
  EXPECT_EQ(htmlSetMetaEncoding(doc, X("html")), -1);
  // No meta: a new one is made as head's first child.
  EXPECT_EQ(htmlSetMetaEncoding(doc, X("UTF-8")), 0);
  // The body text is now the two-byte UTF-8 form of the same character.
  EXPECT_EQ(qxtest::compact_doc(doc),
            "html(head(meta[http-equiv=Content-Type content=text/html; charset=UTF-8]) "
            "body('\xC3\xA9'))");
  xmlFreeDoc(doc);
}

TEST(HtmlSave, Encoders) {
  unsigned char out[64];
  int outlen = sizeof(out);
  const char* in = "a\xC3\xA9\xE4\xB8\xAD";
  int inlen = int(std::strlen(in));
  // The return value is the output length, 1 + 8 + 8 = 17 bytes for the three pieces.
  EXPECT_EQ(htmlUTF8ToHtml(out, &outlen, reinterpret_cast<const unsigned char*>(in), &inlen), 17);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(outlen)), "a&eacute;&#20013;");
  outlen = 4;
  inlen = int(std::strlen(in));
  // With 4 bytes of room only "a" fits, since the next reference needs 8; -3 is returned, and
  // outlen and inlen report the one byte that was handled.
  EXPECT_EQ(htmlUTF8ToHtml(out, &outlen, reinterpret_cast<const unsigned char*>(in), &inlen), -3);
  EXPECT_EQ(outlen, 1);
  EXPECT_EQ(inlen, 1);

  const char* text = "<a\"&\xC2\xA0>";
  outlen = sizeof(out);
  inlen = int(std::strlen(text));
  // Passing '"' as the quote character makes the double quote come out as &quot;; the no-break
  // space comes out as &nbsp;.
  EXPECT_EQ(
      htmlEncodeEntities(out, &outlen, reinterpret_cast<const unsigned char*>(text), &inlen, '"'),
      0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(outlen)),
            "&lt;a&quot;&amp;&nbsp;&gt;");
  const char* bad = "a\x80";
  outlen = sizeof(out);
  inlen = 2;
  EXPECT_EQ(
      htmlEncodeEntities(out, &outlen, reinterpret_cast<const unsigned char*>(bad), &inlen, 0), -2);
  // inlen is cut back to the byte before the invalid one.
  EXPECT_EQ(inlen, 1);

  EXPECT_EQ(htmlEntityLookup(X("apos"))->value, 39u);
  EXPECT_STREQ(htmlEntityValueLookup(34)->desc, "quotation mark = APL quote, U+0022 ISOnum");
  // 0x4E2D is 20013, the character written above as a numeric reference because it has no name.
  EXPECT_EQ(htmlEntityValueLookup(0x4E2D), nullptr);
  // The lookup ignores case.
  EXPECT_EQ(htmlIsBooleanAttr(X("CHECKED")), 1);
  EXPECT_EQ(htmlIsBooleanAttr(X("href")), 0);
}

// HTML -> tree -> HTML -> tree gives the same tree, and writing that tree
// again gives the same text.
TEST(HtmlSave, RoundTrip) {
  const char* inputs[] = {
      "<title>t</title><p>a<p>b<ul><li>1<li>2</ul><table><tr><td>x<td>y</table>",
      "<div class=a id='b c'><script>if(a<b){}</script><style>p>b{}</style>&amp;&lt;</div>",
      "<!DOCTYPE html><p>caf\xC3\xA9 &copy; <a href='x?a=1&b=2'>l</a><input checked></p>",
      "<pre>\n\nx</pre><textarea>&lt;b&gt;</textarea><!--c--><br><hr>",
  };
  // Trees are compared only for unformatted output, because the line breaks that format 1 adds can
  // come back as text; for both formats, the second and third dumps must be identical.
  for (int format : {0, 1}) {
    for (const char* in : inputs) {
      SCOPED_TRACE(in);
      xmlDoc* first = qxtest::read_html(in, HTML_PARSE_NOERROR, "UTF-8");
      ASSERT_NE(first, nullptr);
      std::string html1 = dump(first, format);
      xmlDoc* second = qxtest::read_html(html1, HTML_PARSE_NOERROR);
      ASSERT_NE(second, nullptr);
      if (format == 0) {
        EXPECT_EQ(qxtest::compact_doc(first), qxtest::compact_doc(second));
      }
      std::string html2 = dump(second, format);
      xmlDoc* third = qxtest::read_html(html2, HTML_PARSE_NOERROR);
      // After one round trip the text must reach a fixed point.
      EXPECT_EQ(html2, dump(third, format));
      xmlFreeDoc(first);
      xmlFreeDoc(second);
      xmlFreeDoc(third);
    }
  }
}

}  // namespace
