// The serializer writes straight into the output buffer's free room,
// escapes plain runs in one piece, and hands encoders and write callbacks
// larger batches. These cases sit where those shortcuts must not change a
// byte: escapes at the edges of runs, runs longer and shorter than the
// short-copy limit, names longer than the room first reserved, "]]>" in
// CDATA, characters an encoding lacks, and multi-byte sequences falling on
// batch and chunk boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "save/save.h"
#include "save/save_test_util.h"

using qxtest::Doc;
using qxtest::X;

namespace {

std::string dump(xmlDoc* doc, const char* encoding = nullptr) {
  return qxtest::dump_enc(doc, encoding);
}

// The same save through a write callback that takes what it is handed.
int collect(void* ctx, const char* buf, int len) {
  auto* chunks = static_cast<std::vector<std::string>*>(ctx);
  chunks->emplace_back(buf, size_t(len));
  return len;
}

std::string save_io(xmlDoc* doc, const char* encoding, size_t* pieces = nullptr) {
  std::vector<std::string> chunks;
  xmlSaveCtxt* ctxt = xmlSaveToIO(collect, nullptr, &chunks, encoding, 0);
  EXPECT_NE(ctxt, nullptr);
  EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
  EXPECT_GE(xmlSaveClose(ctxt), 0);
  std::string out;
  for (const std::string& c : chunks) out += c;
  if (pieces != nullptr) *pieces = chunks.size();
  return out;
}

const char kDecl[] = "<?xml version=\"1.0\"?>\n";

TEST(SaveRuns, EscapesAtTheEdgesOfRuns) {
  std::string long_run(40, 'x');  // past the short-copy limit
  struct Case {
    std::string text, attr;  // content and value of a
    std::string want_text, want_attr;
  } cases[] = {
      {"&", "\"", "&amp;", "&quot;"},
      {"<x", "x\t", "&lt;x", "x&#9;"},
      {"x>", "\rx", "x&gt;", "&#13;x"},
      {"\r", "\n", "&#13;", "&#10;"},
      {"a\tb\nc", "a<b>c", "a\tb\nc", "a&lt;b&gt;c"},
      {long_run + "&" + long_run, long_run + "\"" + long_run, long_run + "&amp;" + long_run,
       long_run + "&quot;" + long_run},
      {"&" + long_run + "<", "<" + long_run + "&", "&amp;" + long_run + "&lt;",
       "&lt;" + long_run + "&amp;"},
      {"]]>", "]]>", "]]&gt;", "]]&gt;"},
      {"\xC3\xA9" + long_run + "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "&#xE9;" + long_run + "&#x20AC;",
       "&#x1F600;"},
  };
  for (const Case& c : cases) {
    Doc d;
    xmlNodeAddContent(d.root, X(c.text.c_str()));
    xmlSetProp(d.root, X("k"), X(c.attr.c_str()));
    std::string want = kDecl + ("<a k=\"" + c.want_attr + "\">" + c.want_text + "</a>\n");
    EXPECT_EQ(dump(d.doc), want) << c.text;
    EXPECT_EQ(save_io(d.doc, nullptr), want) << c.text;
  }
  // Each escape at every offset of long runs, with the terminator right
  // after a block of sixteen or inside one; tabs and line breaks in runs.
  struct Special {
    const char* in;
    const char* text;
    const char* attr;
  } specials[] = {{"<", "&lt;", "&lt;"},           {">", "&gt;", "&gt;"},
                  {"&", "&amp;", "&amp;"},         {"\r", "&#13;", "&#13;"},
                  {"\"", "\"", "&quot;"},          {"\t", "\t", "&#9;"},
                  {"\n", "\n", "&#10;"},           {"\xC3\xA9", "&#xE9;", "&#xE9;"},
                  {"\x01", "&#xFFFD;", "&#xFFFD;"}};
  for (const Special& sp : specials) {
    for (size_t at = 0; at <= 48; ++at) {
      for (size_t total : {size_t(48), size_t(53)}) {
        std::string head(at, 'x'), tail(total - at, 'y');
        Doc d;
        xmlNodeAddContent(d.root, X((head + sp.in + tail).c_str()));
        xmlSetProp(d.root, X("k"), X((head + sp.in + tail).c_str()));
        std::string want =
            kDecl + ("<a k=\"" + head + sp.attr + tail + "\">" + head + sp.text + tail + "</a>\n");
        EXPECT_EQ(dump(d.doc), want) << at << " " << sp.in;
      }
    }
  }
}

// The escaper of a text as a table per byte, for the cases below.
std::string escape_model(const std::string& text, unsigned flags) {
  bool attr = (flags & qx::kSerializeAttr) != 0;
  bool refs = (flags & qx::kSerializeNonAscii) != 0;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\r') {
      out += "&#13;";
    } else if (attr && c == '"') {
      out += "&quot;";
    } else if (attr && c == '\t') {
      out += "&#9;";
    } else if (attr && c == '\n') {
      out += "&#10;";
    } else if (refs && c == '\xC3') {
      out += "&#xE9;";  // the only non-ASCII character used: U+00E9
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Long runs are scanned in aligned blocks that may reach past the
// terminator: every start address modulo sixteen, the terminator at each
// place in its block with markup right behind it, an escape at each offset.
TEST(SaveRuns, TextAtEveryAlignment) {
  alignas(16) char area[128];
  const std::string specials[] = {"", "<", "&", "\"", "\t", "\n", "\r", "\xC3\xA9"};
  for (unsigned flags = 0; flags < 4; ++flags) {
    for (size_t skew = 0; skew < 16; ++skew) {
      for (size_t len = 14; len <= 50; ++len) {
        for (const std::string& sp : specials) {
          for (size_t at = 0; at + sp.size() <= len; at += 7) {
            std::string text(len, 'x');
            text.replace(at, sp.size(), sp);
            std::memset(area, '<', sizeof area);
            std::memcpy(area + skew, text.data(), text.size());
            area[skew + len] = 0;
            xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
            ASSERT_NE(out, nullptr);
            qx::xmlSerializeText(out, X(area + skew), flags);
            std::string got(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                            xmlOutputBufferGetSize(out));
            xmlOutputBufferClose(out);
            ASSERT_EQ(got, escape_model(text, flags))
                << "flags " << flags << " skew " << skew << " len " << len << " at " << at;
          }
        }
      }
    }
  }
}

TEST(SaveRuns, CdataLongNamesAndManyPieces) {
  Doc d;
  xmlAddChild(d.root, xmlNewCDataBlock(d.doc, X("a]]>b]]>"), 8));
  std::string name(5000, 'n');  // longer than any room reserved up front
  std::string prefix(3000, 'p');
  xmlNs* ns = xmlNewNs(d.root, X("urn:x"), X(prefix.c_str()));
  xmlNode* child = xmlNewChild(d.root, ns, X(name.c_str()), nullptr);
  xmlSetNsProp(child, ns, X(name.c_str()), X("v"));
  std::string qname = prefix + ":" + name;
  std::string want =
      kDecl + ("<a xmlns:" + prefix + "=\"urn:x\"><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]><" +
               qname + " " + qname + "=\"v\"/></a>\n");
  EXPECT_EQ(dump(d.doc), want);
  EXPECT_EQ(save_io(d.doc, nullptr), want);

  // Thousands of small elements: the callback gets the same bytes, in
  // pieces, as the memory dump gets at once.
  Doc many;
  for (int i = 0; i < 20000; ++i) {
    xmlNode* e = xmlNewTextChild(many.root, nullptr, X("e"), X("t&"));
    xmlSetProp(e, X("i"), X(std::to_string(i).c_str()));
  }
  size_t pieces = 0;
  std::string whole = dump(many.doc);
  EXPECT_EQ(save_io(many.doc, nullptr, &pieces), whole);
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(save_io(many.doc, "UTF-16LE"), dump(many.doc, "UTF-16LE"));
}

// UTF-8 text with two- to four-byte characters at every offset, so that
// some fall across every batch the encoders are handed.
std::string mixed_text(size_t bytes) {
  const char* pieces[] = {"abc", "\xC3\xA9", "\xE2\x80\x94", "d", "\xF0\x9F\x98\x80",
                          "<",   "\xC3\xBF"};
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) out += pieces[(i * 7 + i / 5) % 7];
  return out;
}

// Decodes UTF-16LE (no byte-order mark) to UTF-8.
std::string from_utf16le(const std::string& in) {
  std::string out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    unsigned c = static_cast<unsigned char>(in[i]) | static_cast<unsigned char>(in[i + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < in.size()) {
      unsigned lo = static_cast<unsigned char>(in[i + 2]) | static_cast<unsigned char>(in[i + 3])
                                                                << 8;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(SaveEncoders, SequencesAcrossBatchBoundaries) {
  Doc d;
  std::string text = mixed_text(300 * 1024);  // several encoder passes and chunks
  xmlNodeAddContent(d.root, X(text.c_str()));
  xmlSetProp(d.root, X("k"), X(mixed_text(70 * 1024).c_str()));
  std::string utf8 = dump(d.doc, "UTF-8");
  ASSERT_NE(utf8, "(failed)");
  size_t body = utf8.find("<a ");
  ASSERT_NE(body, std::string::npos);

  // UTF-16: the same characters, two or four bytes each.
  std::string utf16 = dump(d.doc, "UTF-16LE");
  ASSERT_NE(utf16, "(failed)");
  EXPECT_EQ(from_utf16le(utf16).substr(from_utf16le(utf16).find("<a ")), utf8.substr(body));
  EXPECT_EQ(save_io(d.doc, "UTF-16LE"), utf16);

  // Latin-1: what it holds as single bytes, the rest as decimal
  // references made by the encoder.
  std::string latin1 = dump(d.doc, "ISO-8859-1");
  std::string want;
  for (size_t i = body; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      want += char(c);
      ++i;
    } else if (c == 0xC3) {
      want += char(0xC0 | (utf8[i + 1] & 0x3F));
      i += 2;
    } else if (c == 0xE2) {
      want += "&#8212;";
      i += 3;
    } else {
      want += "&#128512;";
      i += 4;
    }
  }
  size_t latin1_body = latin1.find("<a ");
  ASSERT_NE(latin1_body, std::string::npos);
  EXPECT_EQ(latin1.substr(latin1_body), want);
  EXPECT_EQ(save_io(d.doc, "ISO-8859-1"), latin1);
  EXPECT_EQ(save_io(d.doc, "ASCII"), dump(d.doc, "ASCII"));
}

TEST(SaveEncoders, LongRawTextStaysWholeForTheEncoder) {
  // Comments, PIs and names are copied as they stand, growing the buffer
  // on the way; the encoder must still see whole characters.
  std::string dashes, latin1;
  for (int i = 0; i < 40000; ++i) {
    dashes += i % 3 == 0 ? "\xE2\x80\x94" : "\xC3\xA9";
    latin1 += i % 3 == 0 ? "&#8212;" : "\xE9";
  }
  // Elements in front fill the buffer to different points first.
  for (size_t lead = 0; lead < 8000; lead += 500) {
    Doc d;
    std::string text;
    for (size_t i = 0; i < lead; ++i) {
      xmlNewChild(d.root, nullptr, X("e"), nullptr);
      text += "<e/>";
    }
    xmlAddChild(d.root, xmlNewDocComment(d.doc, X(dashes.c_str())));
    xmlAddChild(d.root, xmlNewDocPI(d.doc, X("pi"), X(dashes.c_str())));
    std::string want = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>" + text + "<!--" +
                       latin1 + "--><?pi " + latin1 + "?></a>\n";
    EXPECT_EQ(dump(d.doc, "ISO-8859-1"), want) << lead;
    EXPECT_EQ(save_io(d.doc, "ISO-8859-1"), want) << lead;
  }
}

}  // namespace
