// The text writer over memory: markup of every kind, escaping by context,
// indentation, namespace declarations, the DOCTYPE, encodings, the format
// variants, misuse (refused without breaking the output) and the reports.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// X reinterprets a C string as the library's byte-string type.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// A writer appending to an xmlBuffer; text() flushes and returns all of it.
struct MemWriter {
  // buf is declared before w, so the buffer exists before the writer is built over it. The
  // destructor frees the writer first and the buffer after, and copying is deleted so the two are
  // never freed twice.
  MemWriter() : buf(xmlBufferCreate()), w(xmlNewTextWriterMemory(buf)) {}
  ~MemWriter() {
    xmlFreeTextWriter(w);
    xmlBufferFree(buf);
  }
  MemWriter(const MemWriter&) = delete;
  MemWriter& operator=(const MemWriter&) = delete;
  std::string text() {
    // text flushes pending output before reading the buffer; it takes the buffer's length rather
    // than relying on a terminator.
    if (w != nullptr) xmlTextWriterFlush(w);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                       size_t(xmlBufferLength(buf)));
  }
  xmlBuffer* buf;
  xmlTextWriter* w;
};

// True when text parses as a well-formed document.
bool well_formed(const std::string& text) {
  // Parse errors and warnings are suppressed; only whether a document came back counts, and the
  // document is freed right away.
  xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), "w.xml", nullptr,
                              XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

void expect_last_error(int code, const char* message) {
  // expect_last_error checks the writer domain, the code and the fatal level, compares the message
  // only when one is given, and resets the error so the next check starts empty.
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_WRITER);
  EXPECT_EQ(err->code, code);
  EXPECT_EQ(err->level, XML_ERR_FATAL);
  if (message != nullptr) {
    ASSERT_NE(err->message, nullptr);
    EXPECT_STREQ(err->message, message);
  }
  xmlResetLastError();
}

TEST(Writer, ElementsAttributesAndText) {
  struct Case {
    const char* name;
    void (*run)(xmlTextWriter*);
    const char* want;
  };
  // Each case runs writer calls on a fresh writer; the whole output must equal want and must also
  // parse as well-formed.
  static const Case kCases[] = {
      {"empty element with attribute",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterWriteAttribute(w, X("x"), X("1"));
         xmlTextWriterEndElement(w);
       },
       "<a x=\"1\"/>"},
      {"escaped content",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         // In content, "\r" is written as "&#13;" and double quotes as "&quot;".
         xmlTextWriterWriteString(w, X("1<2 & \"q\" >\r"));
         xmlTextWriterEndElement(w);
       },
       "<a>1&lt;2 &amp; &quot;q&quot; &gt;&#13;</a>"},
      {"attribute escaping, non-ASCII as references without encoding",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         // In an attribute, tab and newline become character references and é becomes "&#xE9;"
         // because no encoding is set, while element content keeps é as raw UTF-8 bytes.
         xmlTextWriterWriteAttribute(w, X("v"), X("<\"&\t\n\xC3\xA9'"));
         xmlTextWriterWriteElement(w, X("b"), X("\xC3\xA9"));
         xmlTextWriterEndElement(w);
       },
       "<a v=\"&lt;&quot;&amp;&#9;&#10;&#xE9;'\"><b>\xC3\xA9</b></a>"},
      {"attribute started and ended by pieces",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterStartAttribute(w, X("x"));
         xmlTextWriterWriteString(w, X("p"));
         xmlTextWriterWriteString(w, X("q"));
         xmlTextWriterStartAttribute(w, X("y"));  // ends x
         xmlTextWriterEndElement(w);              // ends y
       },
       "<a x=\"pq\" y=\"\"/>"},
      {"full end element",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("r"));
         xmlTextWriterStartElement(w, X("a"));
         // FullEndElement writes "</a>" even with no content, while WriteElement with null content
         // gives "<b/>".
         xmlTextWriterFullEndElement(w);
         xmlTextWriterWriteElement(w, X("b"), nullptr);
         xmlTextWriterEndElement(w);
       },
       "<r><a></a><b/></r>"},
      {"raw, Base64 and BinHex content",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterWriteRaw(w, X("<r/>"));
         // WriteRawLen writes only the first 2 bytes, "xy"; WriteBase64 starts at offset 1 and
         // encodes "hello" as "aGVsbG8="; BinHex writes the three bytes as upper-case hex
         // "00AB7F".
         xmlTextWriterWriteRawLen(w, X("xyz"), 2);
         xmlTextWriterWriteBase64(w, "\x01hello", 1, 5);
         xmlTextWriterWriteBinHex(w, "\x00\xAB\x7F", 0, 3);
         xmlTextWriterEndElement(w);
       },
       "<a><r/>xyaGVsbG8=00AB7F</a>"},
      {"comment, PI and CDATA in content",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterWriteComment(w, X("c"));
         xmlTextWriterWritePI(w, X("t"), X("d"));
         xmlTextWriterWriteCDATA(w, X("<&>"));
         xmlTextWriterEndElement(w);
       },
       "<a><!--c--><?t d?><![CDATA[<&>]]></a>"},
      {"sequences that would end comments, PIs and CDATA early",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         // Each "--" in a comment gets a space, so "x--y---z-" becomes "x- -y- - -z- ". A "?>"
         // split across two string writes inside a PI still gets a space, and "]]>" in CDATA is
         // split across sections even when it spans writes ("2]" then "]>3").
         xmlTextWriterWriteComment(w, X("x--y---z-"));
         xmlTextWriterStartPI(w, X("t"));
         xmlTextWriterWriteString(w, X("a?"));
         xmlTextWriterWriteString(w, X(">b?>"));
         xmlTextWriterEndPI(w);
         xmlTextWriterStartCDATA(w);
         xmlTextWriterWriteString(w, X("1]]>2]"));
         xmlTextWriterWriteString(w, X("]>3"));
         xmlTextWriterEndCDATA(w);
         xmlTextWriterEndElement(w);
       },
       "<a><!--x- -y- - -z- --><?t a? >b? >?><![CDATA[1]]]]><![CDATA[>2]]]]><![CDATA[>3]]></a>"},
      {"PI in a start tag closes it without line break",
       [](xmlTextWriter* w) {
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterStartAttribute(w, X("x"));
         // Starting a PI while an attribute is open ends the attribute and the start tag first.
         xmlTextWriterWritePI(w, X("p"), nullptr);
         xmlTextWriterEndElement(w);
       },
       "<a x=\"\"><?p?></a>"},
      {"single quotes",
       [](xmlTextWriter* w) {
         // With single quotes, an apostrophe in a value becomes "&apos;", and double quotes are
         // still escaped.
         xmlTextWriterSetQuoteChar(w, '\'');
         xmlTextWriterStartElement(w, X("a"));
         xmlTextWriterWriteAttribute(w, X("x"), X("it's \"q\""));
         xmlTextWriterEndElement(w);
       },
       "<a x='it&apos;s &quot;q&quot;'/>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemWriter m;
    ASSERT_NE(m.w, nullptr);
    c.run(m.w);
    EXPECT_EQ(m.text(), c.want);
    EXPECT_TRUE(well_formed(m.text()));
  }
}

TEST(Writer, ReturnsBytesProducedAndEndDocumentClosesAll) {
  // The output buffer has no encoder and keeps everything in memory, so its content can be read
  // directly.
  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  xmlTextWriter* w = xmlNewTextWriter(out);
  ASSERT_NE(w, nullptr);
  // Calls return the number of bytes written: "<?xml version=\"1.0\" standalone=\"yes\"?>" is 38
  // bytes, plus the newline makes 39.
  EXPECT_EQ(xmlTextWriterStartDocument(w, nullptr, nullptr, "yes"), 39);
  // Only "<a" is written; the closing ">" waits for the next call, so WriteElement returns ">" and
  // "<bb" (4), then ">x" (2), then "</bb>" (5).
  EXPECT_EQ(xmlTextWriterStartElement(w, X("a")), 2);
  EXPECT_EQ(xmlTextWriterWriteElement(w, X("bb"), X("x")), 4 + 2 + 5);
  EXPECT_EQ(xmlTextWriterStartElement(w, X("c")), 2);
  // EndDocument closes c with "/>", then a with "</a>", and adds a newline.
  EXPECT_EQ(xmlTextWriterEndDocument(w), 2 + 4 + 1);  // "/>", "</a>", "\n"
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
               "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a><bb>x</bb><c/></a>\n");
  // A second Close reports an argument error; after Close, writes return -1 while Flush still
  // returns 0.
  EXPECT_EQ(xmlTextWriterClose(w), 0);
  EXPECT_EQ(xmlTextWriterClose(w), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlTextWriterStartElement(w, X("d")), -1);
  EXPECT_EQ(xmlTextWriterFlush(w), 0);
  xmlFreeTextWriter(w);
}

TEST(Writer, Indentation) {
  MemWriter m;
  // With indentation on and a two-space indent string, each level is indented by two spaces and
  // each tag ends its line.
  ASSERT_EQ(xmlTextWriterSetIndent(m.w, 1), 0);
  ASSERT_EQ(xmlTextWriterSetIndentString(m.w, X("  ")), 0);
  xmlTextWriterStartElement(m.w, X("a"));
  xmlTextWriterStartElement(m.w, X("b"));
  xmlTextWriterEndElement(m.w);
  xmlTextWriterEndElement(m.w);
  EXPECT_EQ(m.text(), "<a>\n  <b/>\n</a>\n");

  MemWriter n;
  // No indent string is set here, and the output shows one space per level; the end tag of u,
  // written by FullEndElement after a comment, starts at the beginning of its line.
  xmlTextWriterSetIndent(n.w, 1);
  xmlTextWriterStartDocument(n.w, nullptr, nullptr, nullptr);
  xmlTextWriterStartElement(n.w, X("r"));
  xmlTextWriterWriteElement(n.w, X("t"), X("text"));
  xmlTextWriterStartElement(n.w, X("u"));
  xmlTextWriterWriteComment(n.w, X("c"));
  xmlTextWriterFullEndElement(n.w);
  xmlTextWriterStartElement(n.w, X("e"));
  xmlTextWriterFullEndElement(n.w);
  xmlTextWriterEndDocument(n.w);
  EXPECT_EQ(n.text(),
            "<?xml version=\"1.0\"?>\n<r>\n <t>text</t>\n <u>\n  <!--c-->\n</u>\n <e></e>\n</r>\n");
  EXPECT_TRUE(well_formed(n.text()));

  // A negative indent, a null writer and a null indent string are all refused.
  EXPECT_EQ(xmlTextWriterSetIndent(m.w, -1), -1);
  EXPECT_EQ(xmlTextWriterSetIndent(nullptr, 1), -1);
  EXPECT_EQ(xmlTextWriterSetIndentString(m.w, nullptr), -1);
}

TEST(Writer, NamespaceDeclarations) {
  MemWriter m;
  xmlTextWriter* w = m.w;
  // A prefix with a URI on the element adds an xmlns:p declaration to it.
  EXPECT_GE(xmlTextWriterStartElementNS(w, X("p"), X("a"), X("urn:p")), 0);
  EXPECT_GE(xmlTextWriterWriteAttributeNS(w, X("p"), X("x"), X("urn:p"), X("1")), 0);
  // Binding p to a different URI on the same element is refused with -1.
  EXPECT_EQ(xmlTextWriterStartAttributeNS(w, X("p"), X("y"), X("urn:other")), -1);
  // The output shows declarations written after the attributes, with q's before p's.
  EXPECT_GE(xmlTextWriterWriteAttributeNS(w, X("q"), X("z"), X("urn:q"), X("2")), 0);
  // A null prefix with a URI declares the default namespace on b.
  EXPECT_GE(xmlTextWriterStartElementNS(w, nullptr, X("b"), X("urn:d")), 0);
  EXPECT_GE(xmlTextWriterEndElement(w), 0);
  // Prefix p with a null URI uses the binding already in scope and adds no declaration. With null
  // content WriteElementNS returns -1 but leaves d open, and the next EndElement closes it as
  // "<p:d/>".
  EXPECT_GE(xmlTextWriterWriteElementNS(w, X("p"), X("c"), nullptr, X("t")), 0);
  EXPECT_EQ(xmlTextWriterWriteElementNS(w, X("p"), X("d"), nullptr, nullptr), -1);
  EXPECT_GE(xmlTextWriterEndElement(w), 0);  // d
  EXPECT_GE(xmlTextWriterEndElement(w), 0);  // a
  EXPECT_EQ(m.text(),
            "<p:a p:x=\"1\" q:z=\"2\" xmlns:q=\"urn:q\" xmlns:p=\"urn:p\"><b xmlns=\"urn:d\"/>"
            "<p:c>t</p:c><p:d/></p:a>");
  EXPECT_TRUE(well_formed(m.text()));
}

TEST(Writer, DoctypeAndDeclarations) {
  MemWriter m;
  xmlTextWriter* w = m.w;
  // A public and a system identifier give a PUBLIC form with both ids quoted.
  EXPECT_GE(xmlTextWriterStartDTD(w, X("r"), X("-//Q//EN"), X("r.dtd")), 0);
  EXPECT_GE(xmlTextWriterWriteDTDElement(w, X("r"), X("(#PCDATA|e)*")), 0);
  EXPECT_GE(xmlTextWriterWriteDTDAttlist(w, X("r"), X("a CDATA #IMPLIED")), 0);
  EXPECT_GE(xmlTextWriterWriteDTDInternalEntity(w, 0, X("i"), X("val")), 0);
  // A first argument of 1 declares a parameter entity, written with "%".
  EXPECT_GE(xmlTextWriterWriteDTDInternalEntity(w, 1, X("p"), X("<!ELEMENT e EMPTY>")), 0);
  // An external entity with a notation is written as SYSTEM with NDATA.
  EXPECT_GE(xmlTextWriterWriteDTDExternalEntity(w, 0, X("x"), nullptr, X("x.bin"), X("n")), 0);
  EXPECT_GE(xmlTextWriterWriteDTDEntity(w, 0, X("y"), X("-//Y//EN"), X("y.xml"), nullptr, nullptr),
            0);
  // A parameter entity with a notation is refused, and so is an entity with neither content nor
  // identifiers.
  EXPECT_EQ(xmlTextWriterWriteDTDExternalEntity(w, 1, X("z"), nullptr, X("z"), X("n")), -1);
  EXPECT_EQ(xmlTextWriterWriteDTDEntity(w, 0, X("z"), nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_GE(xmlTextWriterWriteDTDNotation(w, X("n"), nullptr, X("n.exe")), 0);
  // A PI is accepted inside the internal subset.
  EXPECT_GE(xmlTextWriterWritePI(w, X("pi"), X("in subset")), 0);
  // StartDTDElement leaves the declaration open, and the string written next becomes its content
  // model.
  EXPECT_GE(xmlTextWriterStartDTDElement(w, X("open")), 0);
  EXPECT_GE(xmlTextWriterWriteString(w, X("EMPTY")), 0);
  EXPECT_GE(xmlTextWriterEndDTD(w), 0);  // ends the element declaration, then the DOCTYPE
  EXPECT_GE(xmlTextWriterWriteElement(w, X("r"), X("&")), 0);
  EXPECT_EQ(m.text(),
            "<!DOCTYPE r PUBLIC \"-//Q//EN\" \"r.dtd\" ["
            "<!ELEMENT r (#PCDATA|e)*><!ATTLIST r a CDATA #IMPLIED>"
            "<!ENTITY i \"val\"><!ENTITY % p \"<!ELEMENT e EMPTY>\">"
            "<!ENTITY x SYSTEM \"x.bin\" NDATA n><!ENTITY y PUBLIC \"-//Y//EN\" \"y.xml\">"
            "<!NOTATION n SYSTEM \"n.exe\"><?pi in subset?><!ELEMENT open EMPTY>]>"
            "<r>&amp;</r>");
  EXPECT_TRUE(well_formed(m.text() + ""));

  MemWriter n;
  EXPECT_GE(xmlTextWriterSetIndent(n.w, 1), 0);
  // With indentation the DOCTYPE puts PUBLIC and the system id on separate lines, aligning the
  // system id, and each DOCTYPE ends with a newline.
  EXPECT_GE(xmlTextWriterWriteDTD(n.w, X("d"), X("P"), X("s"), X("<!ELEMENT d ANY>")), 0);
  EXPECT_GE(xmlTextWriterWriteDTD(n.w, X("e"), nullptr, X("s"), nullptr), 0);
  EXPECT_EQ(n.text(),
            "<!DOCTYPE d\nPUBLIC \"P\"\n       \"s\" [<!ELEMENT d ANY>]>\n"
            "<!DOCTYPE e\nSYSTEM \"s\">\n");
}

TEST(Writer, StartDocumentEncoding) {
  MemWriter enc;
  xmlTextWriter* w = enc.w;
  // With ISO-8859-1, é becomes the single byte 0xE9 in both the attribute and the content, while
  // €, which that encoding lacks, becomes "&#8364;".
  EXPECT_GE(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr), 0);
  xmlTextWriterStartElement(w, X("a"));
  xmlTextWriterWriteAttribute(w, X("v"), X("\xC3\xA9"));
  xmlTextWriterWriteString(w, X("\xC3\xA9\xE2\x82\xAC"));
  EXPECT_GE(xmlTextWriterEndDocument(w), 0);
  EXPECT_EQ(enc.text(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<a v=\"\xE9\">\xE9&#8364;</a>\n");

  MemWriter m;
  // An unknown encoding is refused, reported with a message, and nothing is written.
  EXPECT_EQ(xmlTextWriterStartDocument(m.w, "1.0", "no-such-encoding", nullptr), -1);
  expect_last_error(XML_ERR_UNSUPPORTED_ENCODING,
                    "xmlTextWriterStartDocument : unsupported encoding\n");
  EXPECT_EQ(m.text(), "");
}

TEST(Writer, Settings) {
  MemWriter m;
  // A backslash is not accepted as a quote character.
  EXPECT_EQ(xmlTextWriterSetQuoteChar(m.w, '\\'), -1);
  EXPECT_EQ(xmlTextWriterSetQuoteChar(m.w, '\''), 0);
  xmlTextWriterStartDocument(m.w, nullptr, nullptr, nullptr);
  xmlTextWriterWriteElement(m.w, X("a"), nullptr);
  // The quote character applies to the XML declaration too; there is no trailing newline because
  // EndDocument was not called.
  EXPECT_EQ(m.text(), "<?xml version='1.0'?>\n<a/>");
  EXPECT_EQ(xmlTextWriterFlush(nullptr), -1);
  EXPECT_EQ(xmlTextWriterClose(nullptr), XML_ERR_ARGUMENT);
  // Freeing a null writer is accepted.
  xmlFreeTextWriter(nullptr);
  EXPECT_EQ(xmlNewTextWriter(nullptr), nullptr);
  EXPECT_EQ(xmlNewTextWriterMemory(nullptr), nullptr);
}

TEST(Writer, Base64Lines) {
  // Byte i holds i * 7 modulo 256, so the 55 bytes are not all alike.
  std::string data(55, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  xmlTextWriter* w = xmlNewTextWriter(out);
  // "abc" encodes to the four characters "YWJj".
  EXPECT_EQ(xmlTextWriterWriteBase64(w, "abc", 0, 3), 4);
  // 55 bytes make 19 groups, or 76 characters; a CRLF follows the first 72 of them, so this call
  // returns 72 + 2 + 4 = 78, counting the line from the start of this call.
  EXPECT_EQ(xmlTextWriterWriteBase64(w, data.data(), 0, int(data.size())), 72 + 2 + 4);
  std::string text = reinterpret_cast<const char*>(xmlOutputBufferGetContent(out));
  EXPECT_EQ(text.substr(0, 4), "YWJj");
  EXPECT_EQ(text.substr(4 + 72, 2), "\r\n");
  EXPECT_EQ(text.substr(4 + 74), "eg==");  // the last byte, 54 * 7 % 256 = 'z'

  // A null buffer, a negative start and a negative length are refused.
  EXPECT_EQ(xmlTextWriterWriteBase64(w, nullptr, 0, 1), -1);
  EXPECT_EQ(xmlTextWriterWriteBase64(w, "a", -1, 1), -1);
  EXPECT_EQ(xmlTextWriterWriteBinHex(w, "a", 0, -1), -1);
  xmlFreeTextWriter(w);
}

TEST(Writer, FormatVariants) {
  MemWriter m;
  xmlTextWriter* w = m.w;
  // The expected output contains all 3000 characters, so formatted element content must come
  // through whole.
  std::string long_text(3000, 'x');
  xmlTextWriterStartElement(w, X("r"));
  // Formatted text is escaped like plain text: "a<" becomes "a&lt;".
  EXPECT_GE(xmlTextWriterWriteFormatAttribute(w, X("n"), "%d-%s", 42, "a<"), 0);
  EXPECT_GE(xmlTextWriterWriteFormatElement(w, X("e"), "%s", long_text.c_str()), 0);
  EXPECT_GE(xmlTextWriterWriteFormatString(w, "%c&", 'z'), 0);
  EXPECT_GE(xmlTextWriterWriteFormatRaw(w, "<%s/>", "raw"), 0);
  EXPECT_GE(xmlTextWriterWriteFormatComment(w, "%d", 7), 0);
  EXPECT_GE(xmlTextWriterWriteFormatPI(w, X("t"), "%s", "v"), 0);
  EXPECT_GE(xmlTextWriterWriteFormatCDATA(w, "%s", "c"), 0);
  // "%x" of 255 gives "ff", and the prefix with a URI declares xmlns:p on f.
  EXPECT_GE(xmlTextWriterWriteFormatElementNS(w, X("p"), X("f"), X("u"), "%x", 255), 0);
  xmlTextWriterEndElement(w);
  EXPECT_EQ(m.text(), "<r n=\"42-a&lt;\"><e>" + long_text +
                          "</e>z&amp;<raw/><!--7--><?t v?><![CDATA[c]]>"
                          "<p:f xmlns:p=\"u\">ff</p:f></r>");
  va_list* none = nullptr;
  (void)none;
  // With a null writer the call fails, and the reported message names the V form of the function.
  EXPECT_EQ(xmlTextWriterWriteFormatComment(nullptr, "%d", 1), -1);
  expect_last_error(XML_ERR_INTERNAL_ERROR, "xmlTextWriterWriteVFormatComment : invalid writer!\n");
}

// Misuse is refused with -1, writes nothing, and leaves the output well
// formed once the document is finished.
TEST(Writer, MisuseIsRefusedAndOutputStaysWellFormed) {
  struct Case {
    const char* name;
    int (*bad)(xmlTextWriter*);
    int code;             // reported code, 0 when none is reported
    const char* message;  // reported text
  };
  // Each misuse is tried after an XML declaration, an open element a and some text, so the refusal
  // happens in the middle of real content.
  static const Case kCases[] = {
      {"end DOCTYPE with none open", [](xmlTextWriter* w) { return xmlTextWriterEndDTD(w); }, 0,
       nullptr},
      {"attribute outside a start tag",
       [](xmlTextWriter* w) { return xmlTextWriterWriteAttribute(w, X("x"), X("1")); }, 0, nullptr},
      {"end attribute outside an attribute",
       [](xmlTextWriter* w) { return xmlTextWriterEndAttribute(w); }, 0, nullptr},
      {"end comment with no comment", [](xmlTextWriter* w) { return xmlTextWriterEndComment(w); },
       0, nullptr},
      {"end CDATA with no CDATA", [](xmlTextWriter* w) { return xmlTextWriterEndCDATA(w); }, 0,
       nullptr},
      {"DOCTYPE inside an element",
       [](xmlTextWriter* w) { return xmlTextWriterStartDTD(w, X("d"), nullptr, nullptr); }, 1,
       "xmlTextWriterStartDTD : DTD allowed only in prolog!\n"},
      {"second XML declaration",
       [](xmlTextWriter* w) { return xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr); }, 1,
       "xmlTextWriterStartDocument : not allowed in this context!\n"},
      {"reserved PI target", [](xmlTextWriter* w) { return xmlTextWriterStartPI(w, X("XmL")); }, 1,
       "xmlTextWriterStartPI : target name [Xx][Mm][Ll] is reserved for xml standardization!\n"},
      {"empty element name", [](xmlTextWriter* w) { return xmlTextWriterStartElement(w, X("")); },
       0, nullptr},
      {"element declaration in content",
       [](xmlTextWriter* w) { return xmlTextWriterStartDTDElement(w, X("e")); }, 0, nullptr},
      {"raw text without content",
       [](xmlTextWriter* w) { return xmlTextWriterWriteRawLen(w, nullptr, 1); }, 1,
       "xmlTextWriterWriteRawLen : invalid content!\n"},
      {"entity contents outside an entity declaration",
       [](xmlTextWriter* w) {
         return xmlTextWriterWriteDTDExternalEntityContents(w, nullptr, X("s"), nullptr);
       },
       1,
       "xmlTextWriterWriteDTDExternalEntityContents: you must call xmlTextWriterStartDTDEntity "
       "before the call to this function!\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemWriter m;
    xmlTextWriterStartDocument(m.w, nullptr, nullptr, nullptr);
    xmlTextWriterStartElement(m.w, X("a"));
    xmlTextWriterWriteString(m.w, X("t"));
    // before captures the flushed output, so the test can show that a refused call writes nothing.
    std::string before = m.text();
    // The error is reset so that a case expecting no report can check for a null last error.
    xmlResetLastError();
    EXPECT_EQ(c.bad(m.w), -1);
    if (c.code != 0)
      expect_last_error(c.code, c.message);
    else
      EXPECT_EQ(xmlGetLastError(), nullptr);
    EXPECT_EQ(m.text(), before);
    // EndDocument still closes a after the refusal, and the result must parse.
    EXPECT_GT(xmlTextWriterEndDocument(m.w), 0);
    EXPECT_TRUE(well_formed(m.text())) << m.text();
  }

  // Elements cannot end before they start, nor start inside other
  // constructs; nested PIs and CDATA sections are refused with reports.
  MemWriter m;
  // With nothing open, both end calls fail and write nothing.
  EXPECT_EQ(xmlTextWriterEndElement(m.w), -1);
  EXPECT_EQ(xmlTextWriterFullEndElement(m.w), -1);
  EXPECT_EQ(m.text(), "");
  xmlTextWriterStartElement(m.w, X("a"));
  xmlTextWriterStartComment(m.w);
  // An element cannot start inside an open comment; the comment stays open and later closes as
  // "<!---->".
  EXPECT_EQ(xmlTextWriterStartElement(m.w, X("b")), -1);
  xmlTextWriterEndComment(m.w);
  xmlTextWriterStartPI(m.w, X("p"));
  EXPECT_EQ(xmlTextWriterStartPI(m.w, X("q")), -1);
  expect_last_error(1, "xmlTextWriterStartPI : nested PI!\n");
  xmlTextWriterEndPI(m.w);
  xmlTextWriterStartCDATA(m.w);
  EXPECT_EQ(xmlTextWriterStartCDATA(m.w), -1);
  expect_last_error(1, "xmlTextWriterStartCDATA : CDATA not allowed in this context!\n");
  EXPECT_GT(xmlTextWriterEndDocument(m.w), 0);
  EXPECT_EQ(m.text(), "<a><!----><?p?><![CDATA[]]></a>\n");
  // With nothing open, EndPI returns 0, while EndComment returns -1 and reports the error.
  EXPECT_EQ(xmlTextWriterEndPI(m.w), 0);  // nothing open
  EXPECT_EQ(xmlTextWriterEndComment(m.w), -1);
  expect_last_error(1, "xmlTextWriterEndComment : not allowed in this context!\n");
}

TEST(Writer, FileAndCallbackOutput) {
  // The file goes into the test framework's temporary directory and is removed after the check.
  std::string path = testing::TempDir() + "writer_file_test.xml";
  // A compression level of 0 writes plain text, so the file can be read back by the parser.
  xmlTextWriter* w = xmlNewTextWriterFilename(path.c_str(), 0);
  ASSERT_NE(w, nullptr);
  xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
  xmlTextWriterWriteElement(w, X("a"), X("\xC3\xA9"));
  xmlTextWriterEndDocument(w);
  xmlFreeTextWriter(w);
  // Reading the file back checks that the UTF-8 é comes through unchanged as the root's content.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
  EXPECT_STREQ(reinterpret_cast<const char*>(content), "\xC3\xA9");
  xmlFree(content);
  xmlFreeDoc(doc);
  remove(path.c_str());

  // An unopenable path gives a null writer and reports an I/O error with the message shown.
  EXPECT_EQ(xmlNewTextWriterFilename("/nonexistent-dir/x/y.xml", 0), nullptr);
  expect_last_error(XML_IO_EIO, "xmlNewTextWriterFilename : cannot open uri\n");

  // A sink that fails: every later call fails and the failure is reported.
  xmlOutputBuffer* out = xmlOutputBufferCreateIO([](void*, const char*, int) { return -1; },
                                                 nullptr, nullptr, nullptr);
  // The sink returns -1 for every write.
  w = xmlNewTextWriter(out);
  ASSERT_NE(w, nullptr);
  xmlTextWriterStartElement(w, X("a"));
  // StartElement can succeed while output is still buffered; the flush forces a real write, which
  // fails.
  EXPECT_EQ(xmlTextWriterFlush(w), -1);
  EXPECT_EQ(xmlTextWriterWriteString(w, X("x")), -1);
  // The failed write is reported in the writer domain.
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_WRITER);
  EXPECT_EQ(xmlTextWriterEndElement(w), -1);
  // Close also reports the failure with a non-zero result.
  EXPECT_NE(xmlTextWriterClose(w), 0);
  xmlFreeTextWriter(w);
  xmlResetLastError();
}

// A whole session with every kind of call; under allocation failure each
// run fails cleanly (a null writer or -1, out of memory reported) and
// leaks nothing.
int write_session() {
  // write_session returns -2 when the test's own buffer cannot be created, -1 when any step fails
  // or the output is too short, and 0 otherwise.
  xmlBuffer* buf = xmlBufferCreate();
  if (buf == nullptr) return -2;  // the test's own allocation
  xmlTextWriter* w = xmlNewTextWriterMemory(buf);
  int ok = w != nullptr ? 0 : -1;
  // step records any negative result but lets the later steps run, so calls on a writer that has
  // already failed are exercised too.
  auto step = [&](int r) {
    if (r < 0) ok = -1;
  };
  if (w != nullptr) {
    step(xmlTextWriterSetIndent(w, 1));
    step(xmlTextWriterSetIndentString(w, X("\t")));
    step(xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr));
    step(xmlTextWriterStartDTD(w, X("r"), nullptr, X("r.dtd")));
    step(xmlTextWriterWriteDTDInternalEntity(w, 0, X("e"), X("v")));
    step(xmlTextWriterEndDTD(w));
    step(xmlTextWriterStartElementNS(w, X("p"), X("r"), X("urn:p")));
    step(xmlTextWriterWriteAttributeNS(w, X("q"), X("a"), X("urn:q"), X("\xC3\xA9&")));
    step(xmlTextWriterWriteFormatElement(w, X("n"), "%d<", 5));
    step(xmlTextWriterWriteComment(w, X("c--")));
    step(xmlTextWriterWritePI(w, X("pi"), X("x")));
    step(xmlTextWriterWriteCDATA(w, X("]]>")));
    step(xmlTextWriterWriteBase64(w, "data", 0, 4));
    step(xmlTextWriterEndDocument(w));
  }
  // w may be null here; the Settings test shows that freeing a null writer is accepted.
  xmlFreeTextWriter(w);
  // A complete session writes at least 100 bytes, so shorter output counts as a failure even if
  // every step returned a non-negative result.
  if (ok == 0 && xmlBufferLength(buf) < 100) ok = -1;
  xmlBufferFree(buf);
  return ok;
}

TEST(WriterOom, EveryAllocationCanFail) {
  // The sweep runs once for each failure mode, and each pass must make more than 10 runs.
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          int r = write_session();
          // -2 means only the test's own buffer failed, which leaves nothing to check.
          if (r == -2) return;
          if (!fail.triggered()) {
            EXPECT_EQ(r, 0);
            return;
          }
          // After an injected failure the session must return -1, and the last error must be out
          // of memory.
          EXPECT_EQ(r, -1);
          const xmlError* err = xmlGetLastError();
          ASSERT_NE(err, nullptr);
          EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
        },
        mode);
    EXPECT_GT(runs, 10);
  }
}

}  // namespace
