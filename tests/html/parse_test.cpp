// The HTML parser's events, errors, options, encodings and entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/html_util.h"
#include "support/fail_alloc.h"

namespace {

using Events = std::vector<std::string>;
// Casts a C string to the xmlChar pointer the library API takes.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Returns only the events and drops the log's errors; the default chunk of 0 pushes the whole text
// at once.
Events events_of(std::string_view text, int options, size_t chunk = 0) {
  qxtest::SaxLog log;
  qxtest::sax_parse(text, options, &log, chunk);
  return log.events;
}

// The same events for chunk sizes 0, 1 and 2 show the push parser's output does not depend on how
// input is split. Default mode adds implied html and body and closes p at the next p; HTML5 mode
// reports neither implied elements nor end events; NOIMPLIED drops html and body but still closes
// p at the end.
TEST(HtmlEvents, ImpliedAndAutoClosed) {
  Events want = {"start html", "start body", "start p", "text a",   "end p",
                 "start p",    "text b",     "end p",   "end body", "end html"};
  for (size_t chunk : {0, 1, 2}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(events_of("<p>a<p>b", 0, chunk), want);
  }
  EXPECT_EQ(events_of("<p>a<p>b", HTML_PARSE_HTML5),
            (Events{"start p", "text a", "start p", "text b"}));
  EXPECT_EQ(events_of("<p>x", HTML_PARSE_NOIMPLIED), (Events{"start p", "text x", "end p"}));
  EXPECT_EQ(events_of("<title>x</title><p>", 0),
            (Events{"start html", "start head", "start title", "text x", "end title", "end head",
                    "start body", "start p", "end p", "end body", "end html"}));
}

// In HTML5 mode the doctype name is lowercased and the repeated attribute b keeps its first,
// valueless form; in default mode a missing public id is reported as null.
TEST(HtmlEvents, AttributesAndDoctype) {
  EXPECT_EQ(events_of("<!DOCTYPE HTML PUBLIC 'p' \"s\"><a href=x b c='>' b=2>", HTML_PARSE_HTML5),
            (Events{"doctype html|p|s", "start a href=x b c=>"}));
  EXPECT_EQ(events_of("<!DOCTYPE foo SYSTEM 'sys'>", 0), (Events{"doctype foo|null|sys"}));
}

// After "<di" no element may be open; only when the rest of the tag arrives is div on the name
// stack, and the '>' inside the quoted value must not end the tag.
TEST(HtmlEvents, PushWaitsForWholeTags) {
  qxtest::SaxLog log;
  xmlSAXHandler sax{};
  htmlParserCtxt* ctxt =
      htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  ASSERT_NE(ctxt, nullptr);
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NODEFDTD);
  EXPECT_EQ(htmlParseChunk(ctxt, "<di", 3, 0), 0);
  EXPECT_EQ(ctxt->nameCount, 0);
  EXPECT_EQ(htmlParseChunk(ctxt, "v a='>'>x", 9, 0), 0);
  ASSERT_GE(ctxt->nameCount, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(ctxt->name), "div");
  EXPECT_EQ(htmlParseChunk(ctxt, nullptr, 0, 1), 0);
  xmlDoc* doc = xmlCtxtGetDocument(ctxt);
  EXPECT_EQ(qxtest::compact_doc(doc), "html(body(div[a=>]('x')))");
  xmlFreeDoc(doc);
  htmlFreeParserCtxt(ctxt);
  (void)sax;
  // A null context must be rejected with XML_ERR_ARGUMENT.
  EXPECT_EQ(htmlParseChunk(nullptr, "x", 1, 0), XML_ERR_ARGUMENT);
}

// An input paired with the one error it must raise, in the "code message" form on_error records.
struct ErrorCase {
  const char* input;
  const char* error;  // "code message"
};

// Each input must raise exactly one error, whose code and message, trailing newline included, must
// match.
TEST(HtmlEvents, Errors) {
  const ErrorCase cases[] = {
      {"</br>", "76 Unexpected end tag : br\n"},
      {"<div><b>x</div>", "76 Opening and ending tag mismatch: div and b\n"},
      {"<div><table></div>", "76 Opening and ending tag mismatch: div and table\n"},
      {"<body><div><body/>", "800 htmlParseStartTag: misplaced <body> tag\n"},
      {"<p><html>", "800 htmlParseStartTag: misplaced <html> tag\n"},
      {"<p>\xFF</p>", "81 Invalid bytes in character encoding\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    qxtest::SaxLog log;
    qxtest::sax_parse(c.input, 0, &log);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], c.error);
  }
  // The misplaced body is dropped and the div stays open.
  EXPECT_EQ(events_of("<body><div><body/>x", HTML_PARSE_NOERROR),
            (Events{"start html", "start body", "start div", "text x", "end div", "end body",
                    "end html"}));
}

// read_html gets no encoding here, so the parser's detection decides: undeclared bytes read as
// Latin-1, while meta declarations and byte order marks take precedence. In the late-meta case,
// 0xE9 means the same letter in Latin-1 and ISO-8859-15, and the meta stays in the body where it
// appears.
TEST(HtmlParse, EncodingDetection) {
  struct EncCase {
    const char* name;
    std::string_view input;
    const char* tree;
  };
  // The UTF-16 case gives its length explicitly because its literal holds NUL bytes that would end
  // a C string.
  const EncCase cases[] = {
      {"latin1_fallback", "<p>\xE9</p>", "html(body(p('\xC3\xA9')))"},
      {"meta_charset", "<meta charset='windows-1252'><p>\x80</p>",
       "html(head(meta[charset=windows-1252]) body(p('\xE2\x82\xAC')))"},
      {"meta_http_equiv",
       "<meta http-equiv=Content-Type content='text/html; charset=UTF-8'><p>\xC3\xA9</p>",
       "html(head(meta[http-equiv=Content-Type content=text/html; charset=UTF-8]) "
       "body(p('\xC3\xA9')))"},
      {"late_meta_found_first",
       "<p>\xE9</p><meta http-equiv='content-type' content='text/html; charset=iso-8859-15'>",
       "html(body(p('\xC3\xA9') meta[http-equiv=content-type content=text/html; "
       "charset=iso-8859-15]))"},
      {"utf8_bom", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "html(body(p('\xC3\xA9')))"},
      {"utf16le_bom", std::string_view("\xFF\xFE<\0p\0>\0\xE9\0", 10), "html(body(p('\xC3\xA9')))"},
  };
  for (const EncCase& c : cases) {
    SCOPED_TRACE(c.name);
    xmlDoc* doc = qxtest::read_html(c.input, HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(qxtest::compact_doc(doc), c.tree);
    xmlFreeDoc(doc);
  }
}

// Default mode adds an HTML 4.0 Transitional doctype as the internal subset, and htmlNewDoc with
// no ids fills in the loose DTD system id.
TEST(HtmlParse, DocumentRecord) {
  xmlDoc* doc = qxtest::read_html("<p>x", 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->type, XML_HTML_DOCUMENT_NODE);
  EXPECT_NE(doc->docProperties & XML_DOC_HTML, 0);
  ASSERT_NE(doc->intSubset, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->intSubset->ExternalID),
               "-//W3C//DTD HTML 4.0 Transitional//EN");
  xmlFreeDoc(doc);
  doc = htmlNewDoc(nullptr, nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->intSubset->SystemID),
               "http://www.w3.org/TR/REC-html40/loose.dtd");
  xmlFreeDoc(doc);
}

// Every entry point must give the same tree; htmlParseDoc and htmlParseFile take no options, so
// their trees also begin with the default "!html" doctype.
TEST(HtmlParse, EntryPoints) {
  const char* text = "<p>a&amp;b</p>";
  const char* tree = "html(body(p('a&b')))";
  xmlDoc* doc = htmlReadDoc(X(text), nullptr, nullptr, HTML_PARSE_NODEFDTD);
  EXPECT_EQ(qxtest::compact_doc(doc), tree);
  xmlFreeDoc(doc);
  doc = htmlParseDoc(X(text), nullptr);
  EXPECT_EQ(qxtest::compact_doc(doc), std::string("!html ") + tree);
  xmlFreeDoc(doc);

  // mkstemp replaces the X's and opens the file; the descriptor is rewound after writing so
  // htmlReadFd reads from the start.
  char path[] = "/tmp/qx_html_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
  lseek(fd, 0, SEEK_SET);
  doc = htmlReadFd(fd, nullptr, nullptr, HTML_PARSE_NODEFDTD);
  EXPECT_EQ(qxtest::compact_doc(doc), tree);
  xmlFreeDoc(doc);
  close(fd);
  doc = htmlReadFile(path, nullptr, HTML_PARSE_NODEFDTD);
  EXPECT_EQ(qxtest::compact_doc(doc), tree);
  xmlFreeDoc(doc);
  doc = htmlParseFile(path, nullptr);
  EXPECT_EQ(qxtest::compact_doc(doc), std::string("!html ") + tree);
  xmlFreeDoc(doc);

  htmlParserCtxt* ctxt = htmlNewParserCtxt();
  ASSERT_NE(ctxt, nullptr);
  // Reading twice with one context checks that each read starts from a fresh state.
  for (int i = 0; i < 2; ++i) {
    doc = htmlCtxtReadFile(ctxt, path, nullptr, HTML_PARSE_NODEFDTD);
    EXPECT_EQ(qxtest::compact_doc(doc), tree);
    xmlFreeDoc(doc);
    doc = htmlCtxtReadMemory(ctxt, text, int(std::strlen(text)), nullptr, nullptr,
                             HTML_PARSE_NODEFDTD);
    EXPECT_EQ(qxtest::compact_doc(doc), tree);
    xmlFreeDoc(doc);
  }
  // The expected return is the one bit not accepted: of HTML5 plus bits 1 and 3, only bit 3 comes
  // back.
  EXPECT_EQ(htmlCtxtSetOptions(ctxt, HTML_PARSE_HTML5 | (1 << 1) | (1 << 3)), 1 << 3);
  htmlFreeParserCtxt(ctxt);
  std::remove(path);

  // A missing file, a negative length and a null context must each give null.
  EXPECT_EQ(htmlReadFile("/nonexistent/x.html", nullptr, HTML_PARSE_NOERROR), nullptr);
  EXPECT_EQ(htmlReadMemory(text, -1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(htmlCtxtParseDocument(nullptr, nullptr), nullptr);
}

// The user data is a counter bumped by the only handler set; four starts include the implied html
// and body, and no document is returned.
TEST(HtmlParse, LegacySax) {
  qxtest::SaxLog log;
  int starts = 0;
  xmlSAXHandler sax{};
  sax.startElement = [](void* ctx, const xmlChar*, const xmlChar**) { ++*static_cast<int*>(ctx); };
  sax.initialized = 1;
  xmlDoc* doc = htmlSAXParseDoc(X("<div><p>x</div>"), nullptr, &sax, &starts);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(starts, 4);  // html, body, div, p
}

TEST(HtmlParse, ElementTable) {
  // The lookup is case-insensitive: "BR" finds the lowercase br entry.
  const htmlElemDesc* br = htmlTagLookup(X("BR"));
  ASSERT_NE(br, nullptr);
  EXPECT_STREQ(br->name, "br");
  EXPECT_EQ(br->isEmpty, 1);
  EXPECT_STREQ(br->description, "forced line break ");
  EXPECT_EQ(htmlTagLookup(X("listing")), nullptr);
  EXPECT_EQ(htmlTagLookup(X("script"))->dataMode, 4);
  EXPECT_EQ(htmlIsScriptAttribute(X("onclick")), 1);
  EXPECT_EQ(htmlIsScriptAttribute(X("onfoo")), 0);
  xmlDoc* doc = htmlNewDocNoDtD(nullptr, nullptr);
  xmlNode* b = xmlNewDocNode(doc, nullptr, X("b"), nullptr);
  xmlNode* p = xmlNewDocNode(doc, nullptr, X("p"), nullptr);
  EXPECT_EQ(htmlAutoCloseTag(doc, X("p"), b), 1);
  EXPECT_EQ(htmlAutoCloseTag(doc, X("p"), p), 0);
  xmlAddChild(p, b);
  EXPECT_EQ(htmlIsAutoClosed(doc, p), 1);
  xmlFreeNode(p);
  xmlFreeDoc(doc);
  // htmlHandleOmittedElem returns the previous setting: switching it off returns 1 and suppresses
  // implied html and body, and switching it back on returns 0, restoring the default for later
  // tests.
  EXPECT_EQ(htmlHandleOmittedElem(0), 1);
  EXPECT_EQ(events_of("<p>x", 0), (Events{"start p", "text x", "end p"}));
  EXPECT_EQ(htmlHandleOmittedElem(1), 0);
}

// A second read with HTML_PARSE_HUGE on the same context must leave no error code.
TEST(HtmlParse, Limits) {
  // Nesting past the tree builder's depth limit stops with its error.
  std::string deep;
  // 400 nested divs exceed the default depth limit.
  for (int i = 0; i < 400; ++i) deep += "<div>";
  htmlParserCtxt* ctxt = htmlNewParserCtxt();
  xmlDoc* doc =
      htmlCtxtReadMemory(ctxt, deep.data(), int(deep.size()), nullptr, nullptr, HTML_PARSE_NOERROR);
  EXPECT_EQ(ctxt->lastError.code, XML_ERR_RESOURCE_LIMIT);
  xmlFreeDoc(doc);
  doc = htmlCtxtReadMemory(ctxt, deep.data(), int(deep.size()), nullptr, nullptr,
                           HTML_PARSE_NOERROR | HTML_PARSE_HUGE);
  EXPECT_EQ(ctxt->lastError.code, 0);
  xmlFreeDoc(doc);
  htmlFreeParserCtxt(ctxt);

  // Many attributes, duplicates removed; long names cut at 100 bytes.
  std::string tag = "<p";
  // 5000 attributes cycle through 2500 names, so each name occurs twice and the first value is
  // kept: a7 comes from i=7 and again from i=2507. Adding the 300-byte name gives 2501 attributes.
  for (int i = 0; i < 5000; ++i) tag += " a" + std::to_string(i % 2500) + "=" + std::to_string(i);
  tag += " " + std::string(300, 'n') + ">";
  doc = qxtest::read_html(tag, HTML_PARSE_NODEFDTD);
  ASSERT_NE(doc, nullptr);
  // The p lies under html, then body.
  xmlNode* p = xmlDocGetRootElement(doc)->firstChild->firstChild;
  int count = 0;
  for (xmlAttr* a = p->properties; a != nullptr; a = a->nextSibling) ++count;
  EXPECT_EQ(count, 2501);
  xmlChar* v = xmlGetProp(p, X("a7"));
  EXPECT_STREQ(reinterpret_cast<const char*>(v), "7");
  xmlFree(v);
  xmlFreeDoc(doc);
}

// Every allocation of a parse can fail: the result is null (or a document
// when the failure was benign), the error is a memory error, nothing leaks.
TEST(HtmlOom, ReadMemory) {
  const std::string text =
      "<!DOCTYPE html><title>t</title><meta charset=latin1><p class=a b>x&amp;y\xE9<!--c-->"
      "<table><tr><td>1<td>2</table><script>a<b</script><ul><li>i<li>j</ul>";
  // Both failure modes of the allocator are swept over the same parse.
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          xmlDoc* doc = qxtest::read_html(text, HTML_PARSE_NOERROR);
          // Without an injected failure, the parse must return a document.
          if (!fail.triggered()) {
            EXPECT_NE(doc, nullptr);
          }
          // A null result after an injected failure must leave a memory error as the last error; a
          // document may still come back when the failure did not stop the parse.
          if (doc == nullptr && fail.triggered()) {
            const xmlError* err = xmlGetLastError();
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
          }
          xmlFreeDoc(doc);
        },
        mode);
    // The sweep must report more than 20 runs.
    EXPECT_GT(runs, 20);
  }
}

// The document is built once, outside the sweep, so only serialization runs under failures, and a
// null dump is accepted only when a failure was injected. The 3-byte-chunk push parse must simply
// finish under every failure.
TEST(HtmlOom, PushAndSerialize) {
  const std::string text = "<p a=1>x<b>y</b><br><select><option selected>o</select>";
  xmlDoc* doc = qxtest::read_html(text, HTML_PARSE_NOERROR, "UTF-8");
  ASSERT_NE(doc, nullptr);
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlChar* mem = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(doc, &mem, &size, 1);
    if (!fail.triggered()) {
      EXPECT_NE(mem, nullptr);
    }
    xmlFree(mem);
  });
  xmlFreeDoc(doc);
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc&) {
    xmlDoc* pushed = qxtest::push_html(text, HTML_PARSE_NOERROR, 3);
    xmlFreeDoc(pushed);
  });
}

}  // namespace
