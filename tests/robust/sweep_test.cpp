// Allocation failures across the subsystems, over one document that uses
// every construct: each allocation of parsing, validating, XPath
// evaluation, canonicalization, serialization and HTML parsing fails in
// turn (sampled where a run makes thousands). Each run ends in an
// out-of-memory error or in the same result as without failure, with no
// leak and no crash.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "quarnix/c14n.h"
#include "quarnix/error.h"
#include "quarnix/html.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/tree.h"
#include "quarnix/valid.h"
#include "quarnix/xinclude.h"
#include "quarnix/xpath.h"
#include "support/fail_alloc.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

const char kDocument[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE doc [\n"
    "<!ELEMENT doc (item+, note?)>\n"
    "<!ELEMENT item (#PCDATA|b)*>\n"
    "<!ELEMENT b (#PCDATA)>\n"
    "<!ELEMENT note ANY>\n"
    "<!ATTLIST doc xmlns:p CDATA #FIXED 'urn:p' p:lang NMTOKEN #IMPLIED>\n"
    "<!ATTLIST item id ID #REQUIRED kind (a|b) 'a' ref IDREF #IMPLIED>\n"
    "<!ENTITY ent 'entity &#x263A; <b>in</b>'>\n"
    "<!NOTATION gif SYSTEM 'viewer'>\n"
    "]>\n"
    "<?top data?>\n"
    "<doc xmlns:p='urn:p' p:lang='en'>\n"
    "  <item id='i1'>one &ent; <b>bold</b></item>\n"
    "  <item id='i2' kind='b' ref='i1'>two<![CDATA[<raw> & ]]>&#233;</item>\n"
    "  <note><!-- remark --><?inner x?>caf\xc3\xa9</note>\n"
    "</doc>\n";

constexpr int kParseOptions = XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS | XML_PARSE_VALIDATE |
                              XML_PARSE_SUBST_ENTITIES | XML_PARSE_DEFAULT_ATTRS;

const char kHtml[] =
    "<!DOCTYPE html><title>t &amp; t</title><script>if (a<b) x()</script>"
    "<p class=x id=p1>one &eacute;<br>two<table><tr><td>c<td>d</table>"
    "<ul><li>a<li>b</ul><a href='a b.html'>link</a><!-- c --><input checked>";

xmlDoc* parse_document() {
  return xmlReadMemory(kDocument, int(sizeof(kDocument) - 1), "sweep.xml", nullptr,
                       kParseOptions);
}

// The result of one run: the operation's output as text, or nothing when
// it failed.
using Result = std::optional<std::string>;
using Op = std::function<Result(qxtest::FailAlloc*)>;

std::string text_of(const xmlChar* s, int size = -1) {
  if (s == nullptr) return "";
  return size < 0 ? std::string(reinterpret_cast<const char*>(s))
                  : std::string(reinterpret_cast<const char*>(s), size_t(size));
}

// Stops failing allocations so that a result can be turned into text.
void settle(qxtest::FailAlloc* fail) {
  if (fail != nullptr) fail->disarm();
}

// Runs op with allocation n failing from then on, for every n of a clean
// run when it makes at most kFull allocations, else for the first kFull
// and a spread sample of the rest. A run that fails or gives another
// result than the clean run must leave XML_ERR_NO_MEMORY as the last
// error (the thread's, or the one last_code reads).
constexpr int kFull = 300;
constexpr int kSampled = 200;

// setup makes what each run works on (before failures start) and
// teardown releases it; blocks are counted around the whole run.
void sweep(const Op& op, const std::function<int()>& last_code,
           const std::function<void()>& setup = {}, const std::function<void()>& teardown = {}) {
  Result clean;
  int total = 0;
  if (setup) setup();
  {
    qxtest::FailAlloc count(INT_MAX);
    clean = op(nullptr);
    total = count.allocations();
  }
  if (teardown) teardown();
  qxtest::reset_last_error();
  ASSERT_TRUE(clean.has_value());
  ASSERT_GT(total, 0);
  int step = total <= kFull ? 1 : (total - kFull) / kSampled + 1;
  for (int n = 0; n < total; n += n < kFull ? 1 : step) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << n << " of " << total);
    int before = xmlMemBlocks();
    if (setup) setup();
    {
      qxtest::FailAlloc fail(n);
      Result r = op(&fail);
      if (r != clean) {
        EXPECT_EQ(last_code(), XML_ERR_NO_MEMORY) << (r ? "other result:\n" + *r : "failed");
      }
    }
    if (teardown) teardown();
    qxtest::reset_last_error();
    EXPECT_EQ(xmlMemBlocks() - before, 0) << "blocks leaked";
  }
}

std::string dump(xmlDoc* doc) {
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &out, &size);
  std::string text = text_of(out, size);
  xmlFree(out);
  return text;
}

int thread_code() {
  const xmlError* e = xmlGetLastError();
  return e != nullptr ? e->code : 0;
}

TEST(FailureSweep, ParseValidating) {
  sweep(
      [](qxtest::FailAlloc* fail) -> Result {
        xmlDoc* doc = parse_document();
        if (doc == nullptr) return {};
        settle(fail);
        std::string text = dump(doc);
        xmlFreeDoc(doc);
        return text;
      },
      thread_code);
}

TEST(FailureSweep, ValidateTree) {
  // Validation rebuilds the document's ID tables: each run gets a fresh
  // document.
  xmlDoc* doc = nullptr;
  sweep(
      [&doc](qxtest::FailAlloc*) -> Result {
        xmlValidCtxt* v = xmlNewValidCtxt();
        if (v == nullptr) {
          xmlResetLastError();
          return {};  // no record to report into; nothing to check
        }
        int ok = xmlValidateDocument(v, doc);
        xmlFreeValidCtxt(v);
        return std::to_string(ok);
      },
      [] {
        int code = thread_code();
        return code == 0 ? XML_ERR_NO_MEMORY : code;  // see the null context above
      },
      [&doc] {
        doc = xmlReadMemory(kDocument, int(sizeof(kDocument) - 1), "sweep.xml", nullptr,
                            XML_PARSE_NO_ERRORS | XML_PARSE_DEFAULT_ATTRS);
        ASSERT_NE(doc, nullptr);
      },
      [&doc] { xmlFreeDoc(doc); });
}

TEST(FailureSweep, XPath) {
  xmlDoc* doc = parse_document();
  ASSERT_NE(doc, nullptr);
  const char* const exprs[] = {
      "//item[@kind='b']/text()",
      "id('i2')/@ref | //b",
      "concat(name(/*), '-', string(//item[1]/@id), '-', count(//node()))",
      "//namespace::* | //processing-instruction() | //comment()",
      "substring-before(normalize-space(//note), 'é') = translate('CAF', 'CAF', 'caf')",
      "sum(//item/@kind[. = 'a']/../@id) + 1 div 0",
  };
  for (const char* expr : exprs) {
    SCOPED_TRACE(expr);
    int ctxt_code = 0;
    sweep(
        [doc, expr, &ctxt_code](qxtest::FailAlloc* fail) -> Result {
          xmlXPathContext* ctxt = xmlXPathNewContext(doc);
          ctxt_code = XML_ERR_NO_MEMORY;
          if (ctxt == nullptr) return {};
          if (xmlXPathRegisterNs(ctxt, X("p"), X("urn:p")) != 0) {
            xmlXPathFreeContext(ctxt);
            return {};
          }
          xmlXPathObject* res = xmlXPathEval(X(expr), ctxt);
          ctxt_code = ctxt->lastError.code;
          Result text;
          if (res != nullptr) {
            settle(fail);
            xmlChar* s = xmlXPathCastToString(res);
            text = std::to_string(res->kind) + ":" + text_of(s);
            if (res->nodes != nullptr)
              text->append(":" + std::to_string(res->nodes->nodeCount));
            xmlFree(s);
          }
          xmlXPathFreeObject(res);
          xmlXPathFreeContext(ctxt);
          return text;
        },
        [&ctxt_code] { return ctxt_code; });
  }
  xmlFreeDoc(doc);
}

TEST(FailureSweep, CanonicalAndSerialized) {
  xmlDoc* doc = parse_document();
  ASSERT_NE(doc, nullptr);
  for (int mode : {XML_C14N_1_0, XML_C14N_EXCLUSIVE_1_0, XML_C14N_1_1}) {
    SCOPED_TRACE(mode);
    sweep(
        [doc, mode](qxtest::FailAlloc*) -> Result {
          xmlChar* out = nullptr;
          int n = xmlC14NDocDumpMemory(doc, nullptr, mode, nullptr, 1, &out);
          Result text;
          if (n >= 0) text = text_of(out, n);
          xmlFree(out);
          return text;
        },
        thread_code);
  }
  for (const char* encoding : {"UTF-8", "ISO-8859-1", "UTF-16"}) {
    SCOPED_TRACE(encoding);
    sweep(
        [doc, encoding](qxtest::FailAlloc*) -> Result {
          xmlChar* out = nullptr;
          int size = 0;
          xmlDocDumpFormatMemoryEnc(doc, &out, &size, encoding, 1);
          Result text;
          if (out != nullptr) text = text_of(out, size);
          xmlFree(out);
          return text;
        },
        thread_code);
  }
  xmlFreeDoc(doc);
}

TEST(FailureSweep, XInclude) {
  // Documents, a text resource, an XPointer and a fallback, resolved
  // against the fixtures' folder.
  const std::string main_doc =
      "<doc xmlns:xi='http://www.w3.org/2001/XInclude'>"
      "<xi:include href='para.xml'/>"
      "<xi:include href='text.txt' parse='text'/>"
      "<xi:include href='para.xml' xpointer='xpointer(/*/node()[1])'/>"
      "<xi:include href='no-such-file.xml'><xi:fallback>fb</xi:fallback></xi:include>"
      "</doc>";
  const std::string url = std::string(QX_TEST_DATA_DIR) + "/xinclude/sweep.xml";
  xmlDoc* doc = nullptr;
  sweep(
      [&doc](qxtest::FailAlloc* fail) -> Result {
        if (xmlXIncludeProcessFlags(doc, XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS) < 0)
          return {};
        settle(fail);
        return dump(doc);
      },
      thread_code,
      [&] {
        doc = xmlReadMemory(main_doc.data(), int(main_doc.size()), url.c_str(), nullptr, 0);
        ASSERT_NE(doc, nullptr);
      },
      [&doc] { xmlFreeDoc(doc); });
}

TEST(FailureSweep, HtmlParseAndSerialize) {
  sweep(
      [](qxtest::FailAlloc*) -> Result {
        xmlDoc* doc = htmlReadMemory(kHtml, int(sizeof(kHtml) - 1), "sweep.html", "UTF-8",
                                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        if (doc == nullptr) return {};
        xmlChar* out = nullptr;
        int size = 0;
        htmlDocDumpMemory(doc, &out, &size);
        Result text;
        if (out != nullptr) text = text_of(out, size);
        xmlFree(out);
        xmlFreeDoc(doc);
        return text;
      },
      thread_code);
}

}  // namespace
