// The parsing entry points end to end: the document driver's event order
// and errors, the read functions over every source, options observable on
// the result, the legacy one-call parsers, and allocation failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "parser/input_support.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"

namespace {

std::string fixture_path(const char* name) {
  return std::string(QX_TEST_DATA_DIR) + "/parser/input/" + name;
}

// Records the document events and the errors of an event-only parse, in
// order: "start", "end", "elem:<name>", "err:<code>", "locator".
struct Recorder {
  std::vector<std::string> events;
  std::vector<qxtest::SeenError> errors;
  bool stop_at_element = false;
  xmlParserCtxt* ctxt = nullptr;

  static Recorder* of(void* user) { return static_cast<Recorder*>(user); }
  static void start(void* u) { of(u)->events.push_back("start"); }
  static void end(void* u) { of(u)->events.push_back("end"); }
  static void locator(void* u, xmlSAXLocator* loc) {
    if (loc == &xmlDefaultSAXLocator) of(u)->events.push_back("locator");
  }
  // Records only the local name: prefix, namespace URI, namespace declarations and attributes are
  // dropped, so "<p:a xmlns:p='u'/>" would record "elem:a" and nothing else.
  static void element(void* u, const xmlChar* local, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**) {
    // Every callback gets back the user pointer given when the context was made, so that pointer
    // must be this Recorder or the cast below reads the wrong object.
    Recorder* r = of(u);
    r->events.push_back(std::string("elem:") + reinterpret_cast<const char*>(local));
    // Stops only when both the flag and a context are set; StopFromACallback shows the parser
    // still delivers end document after a stop from here.
    if (r->stop_at_element && r->ctxt != nullptr) xmlStopParser(r->ctxt);
  }
  static void error(void* u, const xmlError* err) {
    Recorder* r = of(u);
    // Only the numeric code joins the event list, which places the error between document events;
    // the detail goes into errors.
    r->events.push_back("err:" + std::to_string(err->code));
    // The xmlError's int2 fills the column slot that tests read as errors[0].column. A null
    // message or str1 becomes an empty string, so later string comparisons never meet a null
    // pointer.
    r->errors.push_back({err->domain, err->code, static_cast<int>(err->level), err->line, err->int2,
                         err->message != nullptr ? err->message : "",
                         err->str1 != nullptr ? err->str1 : ""});
  }

  xmlSAXHandler handler() const {
    // Value-initialized, so every callback not set below stays null and is not called.
    xmlSAXHandler h{};
    // The SAX2 marker is needed for startElementNs and structuredError to be used; without it
    // these entries would not be called.
    h.initialized = XML_SAX2_MAGIC;
    h.startDocument = start;
    h.endDocument = end;
    h.setDocumentLocator = locator;
    h.startElementNs = element;
    h.structuredError = error;
    return h;
  }

  // Parses bytes with this recorder's events; returns xmlParseDocument's
  // result.
  int parse(std::string_view bytes, int options = 0) {
    xmlSAXHandler h = handler();
    // Passing this as user data lets the static callbacks reach the recorder, and storing ctxt
    // lets element() stop the parse.
    ctxt = xmlNewSAXParserCtxt(&h, this);
    // Options are set before the input is pushed, so they govern the whole document.
    xmlCtxtUseOptions(ctxt, options);
    xmlParserInput* in = xmlNewInputFromMemory("doc.xml", bytes.data(), bytes.size(), 0);
    xmlCtxtPushInput(ctxt, in);
    // By the cases below this is 0 for a well-formed document and -1 otherwise.
    int ret = xmlParseDocument(ctxt);
    xmlFreeParserCtxt(ctxt);
    // Cleared so element() can never reach a freed context in a later parse.
    ctxt = nullptr;
    return ret;
  }
};

using Events = std::vector<std::string>;

// Each case gives the bytes, the return value and the full event list. Empty input gives only
// locator and an error, with no start or end; blank or declaration-only input gets start, the
// error, then end.
TEST(ReadDriver, EventOrderAroundDocumentErrors) {
  struct {
    const char* name;
    std::string_view bytes;
    int result;
    Events events;
  } const cases[] = {
      {"empty", "", -1, {"locator", "err:4"}},
      {"blank_only", "  \n", -1, {"locator", "start", "err:4", "end"}},
      {"decl_and_comment",
       "<?xml version='1.0'?>\n<!-- c -->\n",
       -1,
       {"locator", "start", "err:4", "end"}},
      // Fewer than 4 bytes: no detection, so the byte order mark is text.
      {"bom_only", "\xEF\xBB\xBF", -1, {"locator", "start", "err:4", "end"}},
      {"bom_and_root", "\xEF\xBB\xBF<r/>", 0, {"locator", "start", "elem:r", "end"}},
      {"text_after_root", "<a/>b", -1, {"locator", "start", "elem:a", "err:5", "end"}},
      {"ok", "<?xml version='1.0'?><a/>\n", 0, {"locator", "start", "elem:a", "end"}},
  };
  for (const auto& c : cases) {
    // Labels any failure output with the case name, since all cases share one loop.
    SCOPED_TRACE(c.name);
    Recorder r;
    EXPECT_EQ(r.parse(c.bytes), c.result);
    EXPECT_EQ(r.events, c.events);
  }
  // A separate parse checks the message text, not only the code.
  Recorder r;
  r.parse("<!-- only -->");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].message, "Start tag expected, '<' not found\n");
}

TEST(ReadDriver, XmlDeclNeedsABlank) {
  // "<?xml?>" is a processing instruction with a reserved target.
  Recorder r;
  // Without a blank after "xml" the declaration is read as a processing instruction whose target
  // is reserved, so the parse fails with that error first.
  EXPECT_EQ(r.parse("<?xml?><a/>"), -1);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, XML_ERR_PI_NAME_INVALID);
}

TEST(ReadDriver, StopFromACallback) {
  Recorder r;
  r.stop_at_element = true;
  xmlSAXHandler h = r.handler();
  // This creator takes no handler table. The recorder's table is copied over the context's and
  // userData is set by hand. The length 15 counts "<a>" 3, "<b/>" 4, "<c/>" 4 and "</a>" 4.
  r.ctxt = xmlCreateMemoryParserCtxt("<a><b/><c/></a>", 15);
  ASSERT_NE(r.ctxt, nullptr);
  std::memcpy(r.ctxt->sax, &h, sizeof h);
  r.ctxt->userData = &r;
  // The stop leaves the return at 0 but records XML_ERR_USER_STOP in errNo; events stop after the
  // first element, so b and c never appear.
  EXPECT_EQ(xmlParseDocument(r.ctxt), 0);  // stopping is not a well-formedness error
  EXPECT_EQ(r.ctxt->errNo, XML_ERR_USER_STOP);
  EXPECT_EQ(r.events, (Events{"locator", "start", "elem:a", "end"}));
  xmlFreeParserCtxt(r.ctxt);
}

TEST(ReadDriver, DocumentProperties) {
  xmlDoc* doc = xmlReadDoc(reinterpret_cast<const xmlChar*>("<a xmlns='u'/>"), nullptr, nullptr,
                           XML_PARSE_OLD_XML10);
  ASSERT_NE(doc, nullptr);
  // Masking with 0xF keeps the low four bits, which must hold exactly these four flags for this
  // namespaced document read with XML_PARSE_OLD_XML10.
  EXPECT_EQ(doc->docProperties & 0xF,
            XML_DOC_WELL_FORMED | XML_DOC_NS_VALID | XML_DOC_DTD_VALID | XML_DOC_OLD_XML10);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->version), "1.0");
  xmlFreeDoc(doc);
}

// ---- Sources ----

// Text of the root element's first child, or "".
std::string root_text(xmlDoc* doc) {
  // Any missing link gives "": no root, an empty root, or a first child without content, such as
  // an element child.
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || root->firstChild == nullptr || root->firstChild->content == nullptr)
    return "";
  return reinterpret_cast<const char*>(root->firstChild->content);
}

// Each fixture is read with warnings suppressed, then compared for root text in UTF-8, the
// encoding name stored on the document, and the last error. The mismatch case shows a suppressed
// warning still becomes the last error.
TEST(ReadSources, FilesInOtherEncodings) {
  struct {
    const char* file;
    const char* text;
    const char* encoding;
    int warning;  // expected warning code, 0 for none
  } const cases[] = {
      {"wf-utf16le-bom.xml", "caf\xC3\xA9 \xE2\x82\xAC", "UTF-16", 0},
      {"wf-utf16le-bom-latin1-decl.xml", "x", "UTF-16LE", XML_WAR_ENCODING_MISMATCH},
      {"wf-latin1-decl.xml", "caf\xC3\xA9", "ISO-8859-1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Reset so an error left by an earlier case or test is not taken for this one's warning.
    xmlResetLastError();
    xmlDoc* doc = xmlReadFile(fixture_path(c.file).c_str(), nullptr, XML_PARSE_NO_WARNINGS);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(root_text(doc), c.text);
    ASSERT_NE(doc->encoding, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(doc->encoding), c.encoding);
    const xmlError* last = xmlGetLastError();
    // No last error counts as code 0, matching cases that expect no warning.
    EXPECT_EQ(last != nullptr ? last->code : 0, c.warning);
    xmlFreeDoc(doc);
  }
}

TEST(ReadSources, ErrorPositionsInDocuments) {
  struct {
    const char* name;
    std::string bytes;
    int code, line, column;
  } const cases[] = {
      {"bad_utf8_after_crlf", qxtest::read_fixture("parser/input/nwf-81-after-crlf.xml"),
       XML_ERR_INVALID_ENCODING, 2, 3},
      {"control_char_after_latin1_switch",
       "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<d>\xE9\xE9\r\n\xE9\x01</d>",
       XML_ERR_INVALID_CHAR, 3, 2},
      {"text_after_root_line_2", "<a>\r\n</a>\r\n  z", XML_ERR_DOCUMENT_END, 3, 3},
      // Through a converter: reported where the undecodable bytes are.
      {"cp1252_line_5", qxtest::read_fixture("parser/input/nwf-81-cp1252-line5.xml"),
       XML_ERR_INVALID_ENCODING, 5, 8},
      {"shift_jis_line_5", qxtest::read_fixture("parser/input/nwf-81-sjis-line5.xml"),
       XML_ERR_INVALID_ENCODING, 5, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    EXPECT_EQ(r.parse(c.bytes), -1);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].code, c.code);
    EXPECT_EQ(r.errors[0].line, c.line);
    EXPECT_EQ(r.errors[0].column, c.column);
    // Only the two line-5 converter cases check the message, which must quote the undecodable
    // bytes starting at 0x81.
    if (c.code == XML_ERR_INVALID_ENCODING && c.line == 5) {
      EXPECT_NE(r.errors[0].message.find("Bytes: 0x81 0x20 0x62 0x79"), std::string::npos)
          << r.errors[0].message;
    }
  }
}

TEST(ReadSources, MemoryDocAndArguments) {
  const char kDoc[] = "<r>t</r>";
  // 8 is the length of "<r>t</r>" without its terminator; the name argument becomes the document
  // URL.
  xmlDoc* doc = xmlReadMemory(kDoc, 8, "m.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->URL), "m.xml");
  EXPECT_EQ(root_text(doc), "t");
  xmlFreeDoc(doc);
  // Each call here gets bad arguments and must return null: a negative size, a null buffer, string
  // or path, descriptor -1, or a null read callback.
  EXPECT_EQ(xmlReadMemory(kDoc, -1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReadMemory(nullptr, 3, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReadDoc(nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReadFile(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReadFd(-1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReadIO(nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);

  xmlResetLastError();
  // An empty buffer fails and sets the last error to XML_ERR_DOCUMENT_EMPTY.
  EXPECT_EQ(xmlReadMemory("", 0, nullptr, nullptr, 0), nullptr);
  ASSERT_NE(xmlGetLastError(), nullptr);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_DOCUMENT_EMPTY);

  // The encoding argument overrides detection.
  doc = xmlReadMemory("<r>caf\xE9</r>", 11, nullptr, "ISO-8859-1", 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(root_text(doc), "caf\xC3\xA9");
  xmlFreeDoc(doc);
}

TEST(ReadSources, RecoverKeepsTheDocument) {
  const auto* text = reinterpret_cast<const xmlChar*>("<a/>b");
  xmlResetLastError();
  // XML_PARSE_NO_ERRORS hides the report, but the result is still null and the last error still
  // records the trailing text.
  EXPECT_EQ(xmlReadDoc(text, nullptr, nullptr, XML_PARSE_NO_ERRORS), nullptr);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_DOCUMENT_END);
  // With XML_PARSE_RECOVER the same input yields a document keeping root a, but its well-formed
  // flag is clear.
  xmlDoc* doc = xmlReadDoc(text, nullptr, nullptr, XML_PARSE_RECOVER | XML_PARSE_NO_ERRORS);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name), "a");
  EXPECT_EQ(doc->docProperties & XML_DOC_WELL_FORMED, 0);
  xmlFreeDoc(doc);
}

TEST(ReadSources, IgnoreEncodingLeavesBytesUndecoded) {
  std::string latin1 = qxtest::read_fixture("parser/input/wf-latin1-decl.xml");
  Recorder r;
  EXPECT_EQ(r.parse(latin1, XML_PARSE_IGNORE_ENCODING), -1);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, XML_ERR_INVALID_ENCODING);
  EXPECT_EQ(r.errors[0].line, 2);
}

// Read and close callbacks over an in-memory string, so tests control how many bytes each read
// returns and can count closes.
struct IOSource {
  std::string data;
  // Offset of the next byte to hand out; reads move it forward until it equals data.size().
  size_t pos = 0;
  // Counts close callbacks; tests expect exactly 1 after each parse.
  int closed = 0;
  static int read(void* ctx, char* buf, int len) {
    auto* s = static_cast<IOSource*>(ctx);
    // Takes the smaller of the request and what remains, so at the end n is 0, the end-of-input
    // signal. With 10 bytes left and len 4000, n is 10, capped to 7 below; the next read gives 3,
    // then 0.
    size_t n = std::min(static_cast<size_t>(len), s->data.size() - s->pos);
    // Small reads exercise refilling across constructs.
    if (n > 7) n = 7;
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
  }
  static int close(void* ctx) {
    static_cast<IOSource*>(ctx)->closed++;
    return 0;
  }
};

// Text pulled a few bytes at a time (UTF-8 from a callback, which has no
// decoder) and decoded from memory (Latin-1) builds the same tree as UTF-8
// in memory, which holds all of its text from the start: refills happen
// wherever the source can still give more, across names, references and
// entity texts.
TEST(ReadSources, RefilledSourcesBuildTheSameTree) {
  std::string body;
  // 200 items cycle through seven long names (i % 7). Each holds a character reference, &amp;, the
  // internal entity e and a hex reference, so 7-byte reads split names and references in many
  // places.
  for (int i = 0; i < 200; ++i) {
    body += "<item_with_a_rather_long_name_" + std::to_string(i % 7) +
            " attribute_name_long_enough='v&#65;&amp;" + std::to_string(i) +
            "'>t&e;&#x42;x</item_with_a_rather_long_name_" + std::to_string(i % 7) + ">";
  }
  // The internal subset declares e with an element and a character reference, so using it parses
  // markup from entity text.
  const std::string head = "<!DOCTYPE r [<!ENTITY e '<n a=\"1\">ent&#67;</n>'>]><r>";
  const std::string utf8 = "<?xml version='1.0'?>" + head + body + "</r>";
  const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?>" + head + body + "</r>";
  // The lambda serializes, then frees both the output buffer and the document, so each document
  // passed in is consumed.
  auto dump = [](xmlDoc* doc) {
    xmlChar* out = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &out, &len);
    std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(len));
    xmlFree(out);
    xmlFreeDoc(doc);
    return text;
  };
  // Runs without and with entity substitution, comparing the trees in both forms of entity
  // handling.
  for (int options : {0, static_cast<int>(XML_PARSE_SUBST_ENTITIES)}) {
    SCOPED_TRACE(options);
    xmlDoc* whole = xmlReadMemory(utf8.data(), int(utf8.size()), "m.xml", nullptr, options);
    ASSERT_NE(whole, nullptr);
    std::string want = dump(whole);
    // The Latin-1 source keeps a different declaration, so only the text from "<r>" on is compared
    // with it.
    std::string want_body = want.substr(want.find("<r>"));
    IOSource src{utf8};
    xmlDoc* read = xmlReadIO(IOSource::read, IOSource::close, &src, "io.xml", nullptr, options);
    ASSERT_NE(read, nullptr);
    // Both the whole buffer and the callback source are UTF-8, so the entire dump must match,
    // declaration included.
    EXPECT_EQ(dump(read), want);
    xmlDoc* decoded = xmlReadMemory(latin1.data(), int(latin1.size()), "l.xml", nullptr, options);
    ASSERT_NE(decoded, nullptr);
    std::string got = dump(decoded);
    EXPECT_EQ(got.substr(got.find("<r>")), want_body);
  }
}

TEST(ReadSources, CallbacksDescriptorsAndReusedContexts) {
  IOSource src{qxtest::read_fixture("parser/input/wf-utf16le-bom.xml")};
  // The UTF-16 fixture arrives 7 bytes at a time, so encoding detection has to work from a
  // callback source; close must run once.
  xmlDoc* doc = xmlReadIO(IOSource::read, IOSource::close, &src, "io.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(root_text(doc), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(src.closed, 1);
  xmlFreeDoc(doc);

  int fd = open(fixture_path("wf-latin1-decl.xml").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  doc = xmlReadFd(fd, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(root_text(doc), "caf\xC3\xA9");
  xmlFreeDoc(doc);
  // xmlReadFd moved the descriptor's offset but left it open, so the test still owns it and closes
  // it.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR) > 0, true);  // read, not closed
  close(fd);

  // One context serves several reads. A failed read leaves wellFormed at 0, yet the next round's
  // read succeeds, so each read starts from fresh state.
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    doc = xmlCtxtReadMemory(ctxt, "<x>1</x>", 8, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_EQ(xmlCtxtReadDoc(ctxt, reinterpret_cast<const xmlChar*>("<x>"), nullptr, nullptr,
                             XML_PARSE_NO_ERRORS),
              nullptr);
    EXPECT_EQ(ctxt->wellFormed, 0);
  }
  doc = xmlCtxtReadFile(ctxt, fixture_path("wf-utf16le-bom.xml").c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  IOSource again{"<y/>"};
  doc = xmlCtxtReadIO(ctxt, IOSource::read, IOSource::close, &again, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(again.closed, 1);
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  // A null context yields null even for a well-formed buffer.
  EXPECT_EQ(xmlCtxtReadMemory(nullptr, "<x/>", 4, nullptr, nullptr, 0), nullptr);

  IOSource orphan{"<z/>"};
  EXPECT_EQ(xmlCtxtReadIO(nullptr, IOSource::read, IOSource::close, &orphan, nullptr, nullptr, 0),
            nullptr);
  // With a null context the source is still closed once, so after passing callbacks in, the caller
  // must not close the source itself.
  EXPECT_EQ(orphan.closed, 1);  // handed over, so closed even though unused
}

// Gathers all generic-handler output for one case; the loop clears it before each read.
std::string g_generic_text;
void capture_generic(void*, const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  // Formats into a fixed 1024-byte buffer; any longer piece is cut short before it is appended.
  vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  g_generic_text += buf;
}

TEST(ReadSources, ReportingOptions) {
  // A mismatch warning (113) and a fatal error (5) in one document.
  std::string doc = qxtest::read_fixture("parser/input/wf-utf16le-bom-latin1-decl.xml");
  // A literal alone would end at the NUL, so the two-byte constructor keeps both "x" and the NUL
  // as trailing content after the root.
  doc += std::string("x\0", 2);
  struct {
    int options;
    bool warnings, errors;
  } const cases[] = {
      {0, true, true},
      {XML_PARSE_NO_WARNINGS, false, true},
      {XML_PARSE_NO_ERRORS, false, false},
  };
  // Reports without a context handler go to capture_generic until the reset at the end of the
  // test.
  xmlSetGenericErrorFunc(nullptr, capture_generic);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    g_generic_text.clear();
    EXPECT_EQ(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, c.options),
              nullptr);
    // XML_PARSE_NO_WARNINGS hides only the mismatch warning; XML_PARSE_NO_ERRORS hides both. Every
    // case still fails with XML_ERR_DOCUMENT_END as the last error.
    EXPECT_EQ(g_generic_text.find("doesn't match") != std::string::npos, c.warnings);
    EXPECT_EQ(g_generic_text.find("Extra content") != std::string::npos, c.errors);
    EXPECT_EQ(xmlGetLastError()->code, XML_ERR_DOCUMENT_END);
  }
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

TEST(ReadSources, CompressedFiles) {
  std::string xz = std::string(QX_TEST_DATA_DIR) + "/io/plain.xml.xz";
  // xmlReadFile decompresses; a context read of the same file does too.
  xmlDoc* doc = xmlReadFile(xz.c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(root_text(doc), "compressed & small");
  // A decompressed read sets compression to 1 on the document.
  EXPECT_EQ(doc->compression, 1);
  xmlFreeDoc(doc);
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  qxtest::ErrorLog log;
  log.attach(ctxt);
  doc = xmlCtxtReadFile(ctxt, xz.c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  // Through the loader without XML_PARSE_DECOMPRESS the bytes stay packed.
  xmlCtxtReset(ctxt);
  xmlCtxtSetOptions(ctxt, 0);
  xmlParserInput* in = xmlLoadExternalEntity(xz.c_str(), nullptr, ctxt);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(xmlCtxtParseDocument(ctxt, in), nullptr);
  xmlFreeParserCtxt(ctxt);
}

TEST(ReadSources, MissingFile) {
  xmlResetLastError();
  EXPECT_EQ(xmlReadFile("/no/such/dir/doc.xml", nullptr, XML_PARSE_NO_WARNINGS), nullptr);
  ASSERT_NE(xmlGetLastError(), nullptr);
  // A missing path reports the I/O code XML_IO_ENOENT, not a parser code.
  EXPECT_EQ(xmlGetLastError()->code, XML_IO_ENOENT);
}

// ---- Legacy entry points ----

// Swallows the reports of the legacy parsers, which use the default table.
void quiet(void*, const char*, ...) {}

TEST(ReadLegacy, OneCallParsers) {
  const auto* ok = reinterpret_cast<const xmlChar*>("<a>v</a>");
  const auto* bad = reinterpret_cast<const xmlChar*>("<a>v</b>");
  // The legacy calls report through the generic handler, silenced until the end of the test.
  xmlSetGenericErrorFunc(nullptr, quiet);
  xmlDoc* doc = xmlParseDoc(ok);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  EXPECT_EQ(xmlParseDoc(bad), nullptr);
  // The recover variants return a tree for input the plain variants reject, such as the mismatched
  // end tag here or the unclosed "<a>".
  doc = xmlRecoverDoc(bad);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  doc = xmlParseMemory("<a/>", 4);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  EXPECT_EQ(xmlParseMemory("<a>", 3), nullptr);
  // A negative size is rejected even when the buffer itself is well formed.
  EXPECT_EQ(xmlParseMemory("<a/>", -1), nullptr);
  doc = xmlRecoverMemory("<a>", 3);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  doc = xmlParseFile(fixture_path("wf-latin1-decl.xml").c_str());
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  int mark = 0;
  // No handler table is given, but the user data pointer still goes in and a tree is still built.
  doc = xmlSAXParseMemoryWithData(nullptr, "<a/>", 4, 0, &mark);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

int g_null_user_elements = 0;
void null_user_element(void* user, const xmlChar*, const xmlChar*, const xmlChar*, int,
                       const xmlChar**, int, int, const xmlChar**) {
  // Counts only null user pointers, so a count equal to the number of elements shows each call got
  // null.
  if (user == nullptr) g_null_user_elements++;
}

TEST(ReadLegacy, EventOnlyParsesReportTheLastError) {
  xmlSAXHandler empty{};
  // A zeroed table has no callbacks; a well-formed parse then returns 0.
  EXPECT_EQ(xmlSAXUserParseMemory(&empty, nullptr, "<a><b/></a>", 11), 0);
  Recorder r;
  xmlSAXHandler h = r.handler();
  // Unlike xmlParseDocument, this returns the error code itself, and err:5 in the events is that
  // XML_ERR_DOCUMENT_END.
  EXPECT_EQ(xmlSAXUserParseMemory(&h, &r, "<a/>b", 5), XML_ERR_DOCUMENT_END);
  EXPECT_EQ(r.events, (Events{"locator", "start", "elem:a", "err:5", "end"}));
  Recorder f;
  h = f.handler();
  EXPECT_EQ(xmlSAXUserParseFile(&h, &f, fixture_path("nwf-4-decl-and-comment.xml").c_str()),
            XML_ERR_DOCUMENT_EMPTY);
  // A file that cannot be opened gives -1, not an error code.
  EXPECT_EQ(xmlSAXUserParseFile(&h, &f, "/no/such/file.xml"), -1);

  // A caller table given to xmlSAXParseDoc replaces the context's for the
  // parse, with a null user pointer.
  xmlSAXHandler only_elements{};
  only_elements.initialized = XML_SAX2_MAGIC;
  only_elements.startElementNs = null_user_element;
  g_null_user_elements = 0;
  // The table builds no tree, so the result is null, while a and b each reach the element callback
  // with null user data.
  EXPECT_EQ(xmlSAXParseDoc(&only_elements, reinterpret_cast<const xmlChar*>("<a><b/></a>"), 0),
            nullptr);
  EXPECT_EQ(g_null_user_elements, 2);
}

TEST(ReadLegacy, ContextCreators) {
  xmlParserCtxt* ctxt = xmlCreateDocParserCtxt(reinterpret_cast<const xmlChar*>("<a/>"));
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(xmlParseDocument(ctxt), 0);
  // The parsed document is freed separately before the context.
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
  // A negative size such as -2 gives no context.
  EXPECT_EQ(xmlCreateMemoryParserCtxt("<a/>", -2), nullptr);

  // The system ID is resolved against the base path, so the input name ends in the fixture's path
  // under parser/input.
  ctxt =
      xmlCreateEntityParserCtxt(reinterpret_cast<const xmlChar*>("wf-latin1-decl.xml"), nullptr,
                                reinterpret_cast<const xmlChar*>(fixture_path("base.xml").c_str()));
  ASSERT_NE(ctxt, nullptr);
  EXPECT_NE(std::strstr(ctxt->input->filename, "parser/input/wf-latin1-decl.xml"), nullptr);
  xmlFreeParserCtxt(ctxt);

  ctxt = xmlCreateFileParserCtxt(fixture_path("wf-latin1-decl.xml").c_str());
  ASSERT_NE(ctxt, nullptr);
  // A file context turns on line numbers and sets XML_PARSE_DECOMPRESS.
  EXPECT_EQ(ctxt->lineNumbers, 1);
  EXPECT_NE(ctxt->options & XML_PARSE_DECOMPRESS, 0);
  // The buffer replaces the file input rather than stacking on it, so inputCount stays 1 and the
  // name becomes buf.xml.
  xmlSetupParserForBuffer(ctxt, reinterpret_cast<const xmlChar*>("<b/>"), "buf.xml");
  EXPECT_EQ(ctxt->inputCount, 1);
  EXPECT_STREQ(ctxt->input->filename, "buf.xml");
  EXPECT_EQ(xmlParseDocument(ctxt), 0);
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);

  IOSource src{"<r>caf\xE9</r>"};
  ctxt = xmlCreateIOParserCtxt(nullptr, nullptr, IOSource::read, IOSource::close, &src,
                               XML_CHAR_ENCODING_8859_1);
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(xmlParseDocument(ctxt), 0);
  xmlDoc* doc = xmlCtxtGetDocument(ctxt);
  EXPECT_EQ(root_text(doc), "caf\xC3\xA9");
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  // By the time the context is freed, the source has been closed exactly once.
  EXPECT_EQ(src.closed, 1);
}

TEST(ReadLegacy, ExternalParsedEntity) {
  xmlDoc* doc = xmlParseEntity(fixture_path("wf-entity.ent").c_str());
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  xmlSetGenericErrorFunc(nullptr, quiet);
  // The malformed entity fixture gives null; its reports go to the silenced generic handler.
  EXPECT_EQ(xmlParseEntity(fixture_path("nwf-85-entity.ent").c_str()), nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

// ---- Allocation failure ----

TEST(ReadOom, EveryAllocationCanFail) {
  // The document reaches many allocation paths: an encoding switch, an internal entity, a
  // namespaced attribute, an entity reference, a Latin-1 byte, a comment and a processing
  // instruction.
  static const char kDoc[] =
      "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
      "<!DOCTYPE a [<!ENTITY e 'x'>]><a xmlns:p='u' p:k='v'>&e;caf\xE9<!--c--><?pi d?></a>";
  // Out-of-memory reports reach the default handlers whatever the options.
  xmlSetGenericErrorFunc(nullptr, quiet);
  // Two modes: from the chosen allocation onward every allocation fails, or only that one fails.
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          xmlDoc* doc = xmlReadMemory(kDoc, sizeof kDoc - 1, "oom.xml", nullptr,
                                      XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
          // Without an injected failure a document is required. After a failure a null result must
          // leave XML_ERR_NO_MEMORY as the last error, while a document that still comes back is
          // accepted.
          if (!fail.triggered()) {
            EXPECT_NE(doc, nullptr);
          } else if (doc == nullptr) {
            const xmlError* err = xmlGetLastError();
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
          }
          // Runs for a null result too, so each run frees whatever it got.
          xmlFreeDoc(doc);
        },
        mode);
    // More than 20 runs shows the sweep reached many allocation points, not just a few.
    EXPECT_GT(runs, 20);
  }
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

}  // namespace
