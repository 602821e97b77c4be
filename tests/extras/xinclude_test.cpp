// XInclude processing: a table of including / included document sets
// under tests/data/xinclude, the markers and their removal, the caches,
// loops and depth through an in-memory resource loader, resources outside
// the document's directory, the network refusal, the entry points'
// argument checks and allocation failure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace qxtest {
namespace {

// Reinterprets the bytes of s as xmlChar without copying.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::string data_path(const std::string& name) {
  // QX_TEST_DATA_DIR comes from the build; every fixture sits under its xinclude subdirectory.
  return std::string(QX_TEST_DATA_DIR) + "/xinclude/" + name;
}

struct Errors {
  // Every reported code in arrival order, from any domain.
  std::vector<int> codes;
  // Messages are concatenated with no separator, so tests search them with find.
  std::string messages;
  // The code of the most recent XInclude-domain error, or 0 if there was none.
  int last_xinclude = 0;
};

// Used both as the global structured handler and as the context's handler, with data always
// pointing at an Errors.
void collect(void* data, const xmlError* err) {
  auto* e = static_cast<Errors*>(data);
  e->codes.push_back(err->code);
  if (err->domain == XML_FROM_XINCLUDE) e->last_xinclude = err->code;
  if (err->message != nullptr) e->messages += err->message;
}

std::string codes_text(const std::vector<int>& codes) {
  std::string out;
  // Joins the codes with single spaces, e.g. {1524, 1604} gives "1524 1604" and an empty list
  // gives "".
  for (int c : codes) out += (out.empty() ? "" : " ") + std::to_string(c);
  return out;
}

// The root element serialised (markers write nothing).
std::string root_text(xmlDoc* doc) {
  xmlBuffer* buf = xmlBufferCreate();
  // Level 0 with format 0, so no indentation or newlines are added.
  xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
  // Copied into the string before the buffer that owns the bytes is freed.
  std::string out = reinterpret_cast<const char*>(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

// Processes a fixture with a context; returns the result and fills errors.
struct Outcome {
  int result;
  std::string text;
  std::string codes;
};

Outcome process_fixture(const char* name, int flags) {
  Errors errors;
  // The global handler catches errors from reading the file, which happens before any context
  // exists.
  xmlSetStructuredErrorFunc(&errors, collect);
  xmlDoc* doc = xmlReadFile(data_path(name).c_str(), nullptr, 0);
  EXPECT_NE(doc, nullptr) << name;
  // -2 cannot be a processing result, so a failed read shows up as a mismatch in every case.
  if (doc == nullptr) return {-2, "", ""};
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(doc);
  xmlXIncludeSetFlags(c, flags);
  xmlXIncludeSetErrorHandler(c, collect, &errors);
  Outcome out;
  // Starting from the document node processes the whole tree.
  out.result = xmlXIncludeProcessNode(c, reinterpret_cast<xmlNode*>(doc));
  // Only compared when an XInclude error was seen, since the context's last error is expected to
  // match the last one the handler received.
  if (errors.last_xinclude != 0) {
    EXPECT_EQ(xmlXIncludeGetLastError(c), errors.last_xinclude);
  }
  xmlXIncludeFreeContext(c);
  // The document keeps the processed tree after the context is freed.
  out.text = root_text(doc);
  out.codes = codes_text(errors.codes);
  xmlFreeDoc(doc);
  // The global handler is cleared because it points at the local errors, which end with this
  // function; the global last error is reset so later tests start clean.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlResetLastError();
  return out;
}

// The namespace declaration carried by each fixture root, so it appears at the start of most
// expected texts.
constexpr const char* kXi = " xmlns:xi=\"http://www.w3.org/2001/XInclude\"";

TEST(XInclude, FixtureTable) {
  struct Case {
    const char* file;
    int result;
    std::string text;
    const char* codes;
  } cases[] = {
      {"xml.xml", 1, std::string("<doc") + kXi + "><p>hello</p></doc>", ""},
      {"base.xml", 2,
       std::string("<doc") + kXi +
           "><note xml:base=\"sub/note.xml\">in sub</note>"
           "<deep xml:base=\"sub/nested.xml\"><p xml:base=\"../para.xml\">hello</p></deep></doc>",
       ""},
      {"text.xml", 2,
       std::string("<doc") + kXi + "><t>a &lt; b &amp; c\n</t><t>a &lt; b &amp; c\n</t></doc>", ""},
      {"encoding.xml", 1, std::string("<doc") + kXi + ">caf\xc3\xa9\n</doc>", ""},
      {"bad-encoding.xml", -1, std::string("<doc") + kXi + ">none</doc>", "1610"},
      {"badchar.xml", -1, std::string("<doc") + kXi + "><b>fell back</b></doc>", "1608"},
      {"fallback.xml", 1, std::string("<doc") + kXi + ">fallback <i>text</i></doc>", "1524"},
      {"nofallback.xml", -1, std::string("<doc") + kXi + "></doc>", "1524 1604"},
      {"broken-fallback.xml", 1, std::string("<doc") + kXi + ">was broken</doc>", "77"},
      {"xpointer.xml", 3,
       std::string("<doc") + kXi +
           "><item id=\"i2\">two</item><item>three</item>|<item id=\"i2\">two</item>|"
           "<item>three</item></doc>",
       ""},
      {"legacy-fragment.xml", 1, std::string("<doc") + kXi + "><item>one</item></doc>", ""},
      {"fragment.xml", -1,
       "<doc xmlns:xi=\"http://www.w3.org/2003/XInclude\"><xi:include "
       "href=\"list.xml#element(/1/1)\"/></doc>",
       "1618"},
      {"local.xml", 1, std::string("<doc") + kXi + "><copy>a<b/>c</copy><src>a<b/>c</src></doc>",
       ""},
      {"self.xml", -1, std::string("<doc") + kXi + "><xi:include href=\"\"/></doc>", "1600"},
      {"self-text.xml", -1, std::string("<doc") + kXi + "></doc>", "1607 1604"},
      {"loop-a.xml", -1, "", "1600 1604"},
      {"bad-parse.xml", -1,
       std::string("<doc") + kXi + "><xi:include href=\"para.xml\" parse=\"html\"/></doc>", "1601"},
      {"no-href.xml", -1, std::string("<doc") + kXi + "><xi:include/></doc>", "1603"},
      {"include-child.xml", -1, "", "1614"},
      {"two-fallbacks.xml", -1, "", "1615"},
      {"stray-fallback.xml", -1, std::string("<doc") + kXi + "><xi:fallback/></doc>", "1616"},
      {"multiple-roots.xml", -1, "", "1611"},
      {"no-root.xml", -1, "", "1611"},
      {"entities.xml", 1, std::string("<doc") + kXi + "><e>hello &who;</e></doc>", ""},
      {"xptr-attribute.xml", -1, std::string("<doc") + kXi + "></doc>", "1613"},
      {"xptr-number.xml", -1, std::string("<doc") + kXi + "></doc>", "1902 1612 1604"},
      {"xptr-empty.xml", -1, std::string("<doc") + kXi + ">empty</doc>", "1902 1612"},
      {"ns-attr.xml", 1,
       "<doc xmlns:xi=\"http://www.w3.org/2003/XInclude\"><a xi:href=\"para.xml\" "
       "href=\"missing.xml\"/><p>hello</p></doc>",
       ""},
  };
  // Result and codes vary separately: fallback.xml reports 1524 yet returns 1, because its
  // fallback took the failed include's place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Outcome out = process_fixture(c.file, 0);
    EXPECT_EQ(out.result, c.result);
    // An empty expected text means the case does not check the serialised tree.
    if (!c.text.empty()) {
      EXPECT_EQ(out.text, c.text);
    }
    // Codes are always compared; "" demands that no error was reported at all.
    EXPECT_EQ(out.codes, c.codes);
  }
}

TEST(XInclude, MarkersOrTheirRemoval) {
  xmlDoc* doc = xmlReadFile(data_path("xml.xml").c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(xmlXIncludeProcess(doc), 1);
  xmlNode* start = xmlDocGetRootElement(doc)->firstChild;
  ASSERT_NE(start, nullptr);
  // The included element is framed by an XINCLUDE_START sibling before it and an XINCLUDE_END
  // sibling after it; the start marker has no children.
  EXPECT_EQ(start->type, XML_XINCLUDE_START);
  EXPECT_EQ(start->firstChild, nullptr);
  ASSERT_NE(start->nextSibling, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(start->nextSibling->name), "p");
  ASSERT_NE(start->nextSibling->nextSibling, nullptr);
  EXPECT_EQ(start->nextSibling->nextSibling->type, XML_XINCLUDE_END);
  xmlFreeDoc(doc);

  doc = xmlReadFile(data_path("xml.xml").c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // With XML_PARSE_NO_XINCLUDE_NODES no markers are left, so the included p is the root's only
  // child.
  ASSERT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NO_XINCLUDE_NODES), 1);
  xmlNode* p = xmlDocGetRootElement(doc)->firstChild;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, XML_ELEMENT_NODE);
  EXPECT_EQ(p->nextSibling, nullptr);
  xmlFreeDoc(doc);
}

TEST(XInclude, NoBaseFix) {
  xmlDoc* doc = xmlReadFile(data_path("base.xml").c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NO_BASE_FIX), 2);
  // Unlike the base.xml row in the fixture table, no xml:base attributes are added.
  EXPECT_EQ(root_text(doc),
            std::string("<doc") + kXi + "><note>in sub</note><deep><p>hello</p></deep></doc>");
  xmlFreeDoc(doc);
}

TEST(XInclude, EntitiesAreMerged) {
  xmlDoc* doc = xmlReadFile(data_path("entities.xml").c_str(), nullptr, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xmlXIncludeProcess(doc), 1);
  // The entity was declared by the included document and is now found in the including one.
  xmlEntity* ent = xmlGetDocEntity(doc, X("who"));
  ASSERT_NE(ent, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(ent->content), "world");
  xmlFreeDoc(doc);
}

// An in-memory set of resources served through the resource loader.
struct Store {
  // Keyed by the exact URL string the loader receives, with no normalisation.
  std::map<std::string, std::string> files;
  // Every URL requested, in order, including URLs that are not in the store.
  std::vector<std::string> loads;
  // The resource type of each request, parallel to loads.
  std::vector<int> kinds;
};

int store_loader(void* data, const char* url, const char*, xmlResourceType type, int flags,
                 xmlParserInputPtr* out) {
  auto* s = static_cast<Store*>(data);
  s->loads.push_back(url);
  s->kinds.push_back(type);
  // Exact string match: "/d/a.xml" is found, while "a.xml" or "/d/./a.xml" would not be.
  auto it = s->files.find(url);
  // An unknown URL fails with XML_IO_ENOENT, which the processor then treats as a failed load.
  if (it == s->files.end()) return XML_IO_ENOENT;
  *out = xmlNewInputFromMemory(url, it->second.data(), it->second.size(), flags);
  // A null input after a known URL is reported as out of memory.
  return *out != nullptr ? 0 : XML_ERR_NO_MEMORY;
}

struct StoreRun {
  int result;
  std::string text;
  std::string codes;
};

StoreRun run_store(Store* store, const char* main, int flags = 0) {
  Errors errors;
  xmlSetStructuredErrorFunc(&errors, collect);
  // operator[] inserts an empty entry if main is missing; the reference stays valid because
  // std::map never moves its elements.
  const std::string& text = store->files[main];
  // main becomes the document URL, so relative hrefs resolve against it; "a.xml" under
  // "/d/main.xml" reaches the loader as "/d/a.xml".
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), main, nullptr, 0);
  EXPECT_NE(doc, nullptr);
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(doc);
  xmlXIncludeSetFlags(c, flags);
  xmlXIncludeSetErrorHandler(c, collect, &errors);
  xmlXIncludeSetResourceLoader(c, store_loader, store);
  StoreRun out;
  // Processing starts at the root element rather than the document node.
  out.result = xmlXIncludeProcessNode(c, xmlDocGetRootElement(doc));
  xmlXIncludeFreeContext(c);
  out.text = root_text(doc);
  out.codes = codes_text(errors.codes);
  xmlFreeDoc(doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlResetLastError();
  return out;
}

// Each include declares the namespace itself; extra is appended verbatim after href, e.g.
// inc("t.txt", " parse='text'").
std::string inc(const std::string& href, const std::string& extra = "") {
  return "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='" + href + "'" + extra +
         "/>";
}

TEST(XInclude, CachesLoadEachResourceOnce) {
  Store s;
  s.files["/d/main.xml"] = "<r>" + inc("a.xml") + inc("a.xml") + inc("t.txt", " parse='text'") +
                           inc("t.txt", " parse='text'") + "</r>";
  s.files["/d/a.xml"] = "<a/>";
  s.files["/d/t.txt"] = "T";
  StoreRun r = run_store(&s, "/d/main.xml", XML_PARSE_NO_BASE_FIX);
  // Four inclusions are made, but the loads below show only two fetches, one per distinct resource
  // and kind.
  EXPECT_EQ(r.result, 4);
  EXPECT_EQ(r.text, "<r><a/><a/>TT</r>");
  ASSERT_EQ(s.loads.size(), 2u);
  EXPECT_EQ(s.loads[0], "/d/a.xml");
  EXPECT_EQ(s.kinds[0], XML_RESOURCE_XINCLUDE);
  EXPECT_EQ(s.loads[1], "/d/t.txt");
  EXPECT_EQ(s.kinds[1], XML_RESOURCE_XINCLUDE_TEXT);
}

TEST(XInclude, OutsideTheDirectoryThroughTheLoader) {
  Store s;
  s.files["/d/sub/main.xml"] = "<r>" + inc("../../other/x.xml") + "</r>";
  s.files["/other/x.xml"] = "<x/>";
  StoreRun r = run_store(&s, "/d/sub/main.xml");
  EXPECT_EQ(r.result, 1);
  // "../../other/x.xml" from "/d/sub/main.xml" resolves to "/other/x.xml", and xml:base keeps the
  // href as written.
  EXPECT_EQ(r.text, "<r><x xml:base=\"../../other/x.xml\"/></r>");
  EXPECT_EQ(r.codes, "");
}

TEST(XInclude, NetworkRefusedWithNoNetwork) {
  Errors errors;
  xmlSetStructuredErrorFunc(&errors, collect);
  std::string text = "<r>" + inc("http://example.invalid/x.xml") + "</r>";
  xmlDoc* doc =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "/d/main.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // No loader is set, so the refusal comes from XML_PARSE_NO_NETWORK, and the load fails with -1.
  EXPECT_EQ(xmlXIncludeProcessFlags(doc, XML_PARSE_NO_NETWORK), -1);
  EXPECT_NE(errors.messages.find("could not load http://example.invalid/x.xml"), std::string::npos)
      << errors.messages;
  xmlFreeDoc(doc);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlResetLastError();
}

TEST(XInclude, LoopsAndDepthAreRefused) {
  Store s;
  s.files["/a.xml"] = "<a>" + inc("b.xml") + "</a>";
  s.files["/b.xml"] = "<b>" + inc("a.xml") + "</b>";
  StoreRun r = run_store(&s, "/a.xml");
  EXPECT_EQ(r.result, -1);
  // Only the first code is checked; a.xml including b.xml including a.xml is refused with 1600.
  EXPECT_EQ(r.codes.substr(0, 4), "1600");

  // A self-inclusion through an XPointer that selects its own ancestor.
  s.files["/self.xml"] = "<r><s>" + inc("", " xpointer='xpointer(/r/s)'") + "</s></r>";
  r = run_store(&s, "/self.xml");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.codes.substr(0, 4), "1600");

  // 41 nested documents: the 41st level is refused and nothing more loads.
  for (int i = 0; i < 45; ++i)
    s.files["/n" + std::to_string(i) + ".xml"] = "<n" + std::to_string(i) + ">" +
                                                 inc("n" + std::to_string(i + 1) + ".xml") + "</n" +
                                                 std::to_string(i) + ">";
  // loads still holds the earlier runs' requests, so it is cleared before counting.
  s.loads.clear();
  r = run_store(&s, "/n0.xml");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.codes.substr(0, 4), "1600");
  // n0 is read directly, not through the loader, so the 40 loads are n1 to n40; nothing past n40
  // is requested.
  EXPECT_EQ(s.loads.size(), 40u);
}

TEST(XInclude, StreamingRefusesLocalXPointers) {
  // An empty href with an xpointer refers to this same document.
  std::string text = "<r><s/>" + inc("", " xpointer='xpointer(//s)'") + "</r>";
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "/m.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  Errors errors;
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(doc);
  xmlXIncludeSetErrorHandler(c, collect, &errors);
  EXPECT_EQ(xmlXIncludeSetStreamingMode(c, 1), 0);
  // Only the include element, the root's last child, is processed.
  EXPECT_EQ(xmlXIncludeProcessNode(c, xmlDocGetRootElement(doc)->lastChild), -1);
  EXPECT_EQ(codes_text(errors.codes), "1612 1604");
  xmlXIncludeFreeContext(c);
  xmlFreeDoc(doc);
  xmlResetLastError();
}

TEST(XInclude, EntryPointArguments) {
  EXPECT_EQ(xmlXIncludeNewContext(nullptr), nullptr);
  xmlXIncludeFreeContext(nullptr);
  EXPECT_EQ(xmlXIncludeSetFlags(nullptr, 0), -1);
  EXPECT_EQ(xmlXIncludeSetStreamingMode(nullptr, 1), -1);
  // Unlike the int-returning setters, a null context here yields XML_ERR_ARGUMENT rather than -1.
  EXPECT_EQ(xmlXIncludeGetLastError(nullptr), XML_ERR_ARGUMENT);
  xmlXIncludeSetErrorHandler(nullptr, nullptr, nullptr);
  xmlXIncludeSetResourceLoader(nullptr, nullptr, nullptr);
  EXPECT_EQ(xmlXIncludeProcess(nullptr), -1);
  EXPECT_EQ(xmlXIncludeProcessTree(nullptr), -1);
  EXPECT_EQ(xmlXIncludeProcessTreeFlags(nullptr, 0), -1);
  xmlDoc* empty = xmlNewDoc(X("1.0"));
  // A document without a root element fails here.
  EXPECT_EQ(xmlXIncludeProcessFlags(empty, 0), -1);
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(empty);
  EXPECT_EQ(xmlXIncludeProcessNode(c, nullptr), -1);
  xmlNode* loose = xmlNewNode(nullptr, X("loose"));
  // A node that belongs to no document is refused.
  EXPECT_EQ(xmlXIncludeProcessNode(c, loose), -1);
  xmlFreeNode(loose);
  // Given the rootless document node through a context, processing finds nothing and returns 0,
  // unlike xmlXIncludeProcessFlags above.
  EXPECT_EQ(xmlXIncludeProcessNode(c, reinterpret_cast<xmlNode*>(empty)), 0);
  xmlXIncludeFreeContext(c);
  xmlFreeDoc(empty);
}

TEST(XInclude, AllocationFailure) {
  Store s;
  // One document exercises entity merging, an XPointer, a text include and a failed load in the
  // same run.
  s.files["/d/main.xml"] = "<!DOCTYPE r [<!ENTITY e 'x'>]><r>" + inc("a.xml") +
                           inc("a.xml", " xpointer='xpointer(//b)'") +
                           inc("t.txt", " parse='text'") + inc("missing.xml", "") + "</r>";
  s.files["/d/a.xml"] = "<!DOCTYPE a [<!ENTITY f 'y'>]><a xml:base='q/a.xml'><b>&f;</b></a>";
  s.files["/d/t.txt"] = "T";
  const std::string& text = s.files["/d/main.xml"];
  Errors quiet;
  // The global handler collects errors so the sweep prints nothing.
  xmlSetStructuredErrorFunc(&quiet, collect);
  // The body runs once for each FailAlloc the sweep hands in; fail.triggered() tells whether an
  // allocation was actually made to fail.
  sweep_alloc_failures([&](FailAlloc& fail) {
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "/d/main.xml", nullptr,
                                XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
    // Parsing itself may hit the failure; that run then has nothing to process.
    if (doc == nullptr) return;
    xmlXIncludeCtxt* c = xmlXIncludeNewContext(doc);
    // Creating the context can fail too; the document is still freed.
    if (c != nullptr) {
      Errors errors;
      xmlXIncludeSetErrorHandler(c, collect, &errors);
      xmlXIncludeSetResourceLoader(c, store_loader, &s);
      int rc = xmlXIncludeProcessNode(c, xmlDocGetRootElement(doc));
      // -1 is expected whether or not an allocation failed, because missing.xml always fails and
      // has no fallback.
      EXPECT_EQ(rc, -1);  // missing.xml has no fallback
      if (fail.triggered()) {
        // When an allocation did fail, the context must record a nonzero error.
        EXPECT_NE(xmlXIncludeGetLastError(c), 0);
      }
      xmlXIncludeFreeContext(c);
    }
    xmlFreeDoc(doc);
  });
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
}  // namespace qxtest
