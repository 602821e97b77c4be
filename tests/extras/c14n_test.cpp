// Canonical XML: the worked examples of the three recommendations as
// fixtures (input, node-set expression, expected output), visibility
// callbacks, the serialize-then-reparse property, the error paths and
// allocation failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets a C string as the library's xmlChar pointer without copying. A null pointer stays
// null, which lets Case fields such as inclusive be passed through unchanged.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The fixture directory for the .xml inputs. Expected outputs are read separately through
// qxtest::read_fixture with the "extras/c14n/" prefix.
#define DIR "data/extras/c14n/"

// These parse options are shared by every fixture read and by the reparse in
// SameFormAfterRoundTrip, so both sides of a round trip are built alike.
constexpr int kParse = XML_PARSE_DEFAULT_ATTRS | XML_PARSE_SUBST_ENTITIES | XML_PARSE_NO_NETWORK;

// Document subset of the recommendations' examples: e1 and, among the
// rest, only what lies on the path to the element with ID E3. Their
// expression ends with count(id("E3")|ancestor-or-self::node()) =
// count(ancestor-or-self::node()); the last test here selects the same
// nodes.
constexpr char kSubsetExpr[] =
    "(//. | //@* | //namespace::*)[self::ietf:e1 or (parent::ietf:e1 and not(self::text() or "
    "self::e2)) or ancestor-or-self::node()[count(. | id(\"E3\")) = 1]]";
// The n1:elem2 element and everything below it.
constexpr char kElem2Expr[] = "(//. | //@* | //namespace::*)[ancestor-or-self::n1:elem2]";

// Describes one canonicalization run: the input fixture name without ".xml", a mode, a comments
// flag and an optional node-set selection.
struct Case {
  const char* input;
  const char* expected;  // fixture holding the expected output
  // One of the XML_C14N_* mode constants, passed straight to xmlC14NDocDumpMemory.
  int mode;
  // Nonzero keeps comment nodes in the canonical output.
  int comments;
  const char* expr;       // node-set expression, or null for the whole document
  const char* prefix;     // one namespace binding for the expression: prefix
  const char* uri;        // ... and name
  const char* inclusive;  // one inclusive prefix (exclusive mode), or null
};

constexpr Case kCases[] = {
    {"pis-comments", "pis-comments.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"pis-comments", "pis-comments.c14n-comments", XML_C14N_1_0, 1, nullptr, nullptr, nullptr,
     nullptr},
    {"pis-comments", "pis-comments.c14n-comments", XML_C14N_1_1, 1, nullptr, nullptr, nullptr,
     nullptr},
    {"whitespace", "whitespace.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"tags", "tags.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"chars", "chars.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"entities", "entities.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"utf8", "utf8.c14n", XML_C14N_1_0, 0, nullptr, nullptr, nullptr, nullptr},
    {"subset", "subset.c14n", XML_C14N_1_0, 0, kSubsetExpr, "ietf", "http://www.ietf.org", nullptr},
    {"subset-xmlattrs", "subset-xmlattrs.c14n", XML_C14N_1_0, 0, kSubsetExpr, "ietf",
     "http://www.ietf.org", nullptr},
    {"subset-xmlattrs", "subset-xmlattrs.c14n11", XML_C14N_1_1, 0, kSubsetExpr, "ietf",
     "http://www.ietf.org", nullptr},
    {"exc-1", "exc-1.c14n", XML_C14N_1_0, 0, kElem2Expr, "n1", "http://example.net", nullptr},
    {"exc-2", "exc-2.c14n", XML_C14N_1_0, 0, kElem2Expr, "n1", "http://example.net", nullptr},
    {"exc-1", "exc-1.exc", XML_C14N_EXCLUSIVE_1_0, 0, kElem2Expr, "n1", "http://example.net",
     nullptr},
    {"exc-2", "exc-2.exc", XML_C14N_EXCLUSIVE_1_0, 0, kElem2Expr, "n1", "http://example.net",
     nullptr},
    {"exc-2", "exc-2.exc-n2", XML_C14N_EXCLUSIVE_1_0, 0, kElem2Expr, "n1", "http://example.net",
     "n2"},
};

// Copies exactly len bytes, because the canonical text comes back with a length, then releases the
// library buffer. A null buffer yields an empty string.
std::string take(xmlChar* text, int len) {
  std::string s = text != nullptr ? std::string(reinterpret_cast<char*>(text), size_t(len)) : "";
  xmlFree(text);
  return s;
}

// Canonical text of doc, of the nodes expr selects when given.
std::string canonical(xmlDoc* doc, const Case& c) {
  // Stays null when the case has no expression, so the dump covers the whole document.
  xmlXPathObject* sel = nullptr;
  if (c.expr != nullptr) {
    // The context is only needed for evaluation and is freed right after it, while the result
    // object is kept.
    xmlXPathContext* xp = xmlXPathNewContext(doc);
    EXPECT_NE(xp, nullptr);
    // Only one prefix can be bound. Each expression above uses only ietf: or only n1:.
    if (c.prefix != nullptr) xmlXPathRegisterNs(xp, X(c.prefix), X(c.uri));
    sel = xmlXPathEvalExpression(X(c.expr), xp);
    xmlXPathFreeContext(xp);
    EXPECT_NE(sel, nullptr);
    // The EXPECT has already recorded the failure. Returning an empty string makes the comparison
    // fail as well, without touching a null selection.
    if (sel == nullptr) return "";
  }
  // A null-terminated list of inclusive prefixes. It is passed only when the case names a prefix.
  xmlChar* incl[2] = {const_cast<xmlChar*>(X(c.inclusive)), nullptr};
  xmlChar* text = nullptr;
  int len = xmlC14NDocDumpMemory(doc, sel != nullptr ? sel->nodes : nullptr, c.mode,
                                 c.inclusive != nullptr ? incl : nullptr, c.comments, &text);
  // The node set belongs to sel and is needed only during the dump, so the selection is released
  // afterwards.
  xmlXPathFreeObject(sel);
  // A negative length marks failure. take still turns a null text into an empty string.
  EXPECT_GE(len, 0);
  return take(text, len);
}

// Reads DIR/<name>.xml. A failed read is reported with its path, and the null return lets callers
// skip that case.
xmlDoc* read_fixture_doc(const char* name) {
  std::string path = std::string(DIR) + name + ".xml";
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, kParse);
  EXPECT_NE(doc, nullptr) << path;
  return doc;
}

// Each case parses its input afresh, so runs of one fixture in different modes share no document.
TEST(C14N, RecommendationExamples) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    xmlDoc* doc = read_fixture_doc(c.input);
    if (doc == nullptr) continue;
    // Expected output files are named <expected>.out; for example, subset.c14n becomes
    // extras/c14n/subset.c14n.out.
    std::string want = qxtest::read_fixture(std::string("extras/c14n/") + c.expected + ".out");
    EXPECT_EQ(canonical(doc, c), want);
    xmlFreeDoc(doc);
  }
}

// A document and its serialize-then-reparse copy canonicalize alike, in
// every mode, with and without comments.
TEST(C14N, SameFormAfterRoundTrip) {
  // All ten input fixtures are checked here on the whole document, including those otherwise used
  // only with node-set expressions.
  for (const char* name : {"pis-comments", "whitespace", "tags", "chars", "entities", "utf8",
                           "subset", "subset-xmlattrs", "exc-1", "exc-2"}) {
    SCOPED_TRACE(name);
    xmlDoc* doc = read_fixture_doc(name);
    if (doc == nullptr) continue;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    ASSERT_NE(mem, nullptr);
    std::string base = std::string(DIR) + name + ".xml";
    // The copy is parsed with the original file's path as its base and with the same kParse
    // options, so it is read under the same settings as the original.
    xmlDoc* copy = xmlReadMemory(reinterpret_cast<char*>(mem), size, base.c_str(), nullptr, kParse);
    xmlFree(mem);
    ASSERT_NE(copy, nullptr);
    // Three modes times two comment settings give six comparisons per document. The expected field
    // is left empty because canonical never reads it.
    for (int mode : {XML_C14N_1_0, XML_C14N_EXCLUSIVE_1_0, XML_C14N_1_1}) {
      for (int comments : {0, 1}) {
        Case c{name, "", mode, comments, nullptr, nullptr, nullptr, nullptr};
        EXPECT_EQ(canonical(doc, c), canonical(copy, c)) << "mode " << mode;
      }
    }
    xmlFreeDoc(copy);
    xmlFreeDoc(doc);
  }
}

// Canonicalizes a whole in-memory document through the callback form of the API, with comments on.
// Output is collected in a memory buffer created without an encoding handler.
std::string run_callback(const char* src, int mode, xmlC14NIsVisibleCallback cb) {
  xmlDoc* doc = xmlReadMemory(src, int(std::strlen(src)), "cb.xml", nullptr, 0);
  EXPECT_NE(doc, nullptr);
  xmlOutputBuffer* buf = xmlAllocOutputBuffer(nullptr);
  // A null node set is passed alongside the callback, so the callback alone decides which nodes
  // are visible.
  int rc = xmlC14NExecute(doc, cb, nullptr, mode, nullptr, 1, buf);
  EXPECT_GE(rc, 0);
  // The content is copied into a std::string before xmlOutputBufferClose, and the buffer is not
  // used after closing.
  std::string out(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf)),
                  xmlOutputBufferGetSize(buf));
  xmlOutputBufferClose(buf);
  xmlFreeDoc(doc);
  return out;
}

// The null check matters because hide_named also applies this test to the parent passed with
// attribute and namespace nodes.
bool named_hidden(const xmlNode* n) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X("hidden"));
}

// Hides elements named "hidden" with their attributes and namespace nodes
// (their children stay visible).
int hide_named(void*, xmlNode* node, xmlNode* parent) {
  // Attribute and namespace nodes are judged by their owning element, so hiding an element hides
  // its attributes and declarations. Its child nodes are judged on their own.
  if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL)
    return !named_hidden(parent);
  return !named_hidden(node);
}

// Hides the element "p" and every comment.
int hide_p_and_comments(void*, xmlNode* node, xmlNode*) {
  // Comments are rejected before the element check, so the comments flag that run_callback passes
  // cannot bring them back.
  if (node->type == XML_COMMENT_NODE) return 0;
  return !(node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X("p")));
}

TEST(C14N, VisibilityCallbacks) {
  // 1.1: the child's relative base is resolved against the hidden parent's.
  EXPECT_EQ(
      run_callback("<r><hidden xml:base='http://e.org/dir/'><c xml:base='f.xml'/></hidden></r>",
                   XML_C14N_1_1, hide_named),
      "<r><c xml:base=\"http://e.org/dir/f.xml\"></c></r>");
  // 1.0 copies the hidden parent's xml: attributes as they are.
  EXPECT_EQ(run_callback("<r><hidden xml:lang='de' xml:base='d/'><c/></hidden></r>", XML_C14N_1_0,
                         hide_named),
            "<r><c xml:base=\"d/\" xml:lang=\"de\"></c></r>");
  // Exclusive mode renders a hidden ancestor's namespace where it is used.
  EXPECT_EQ(run_callback("<p xmlns:a='urn:a' xmlns:b='urn:b'><a:c b:x='1'/><d/></p>",
                         XML_C14N_EXCLUSIVE_1_0, hide_p_and_comments),
            "<a:c xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" b:x=\"1\"></a:c><d></d>");
  // Comments hidden by the callback vanish even with comments on.
  EXPECT_EQ(run_callback("<!--x--><r><!--y--></r>", XML_C14N_1_0, hide_p_and_comments), "<r></r>");
  // No callback: comments placed by position around the root.
  EXPECT_EQ(run_callback("<!--a--><r><!--b--></r><!--c-->", XML_C14N_1_0, nullptr),
            "<!--a-->\n<r><!--b--></r>\n<!--c-->");
}

TEST(C14N, EdgeCases) {
  // Examples: tab, LF and CR in an attribute become &#x9;, &#xA; and &#xD;, while a literal >
  // stays as is, and CRLF text collapses to \n. Namespace declarations are sorted by prefix, then
  // attributes by namespace URI with unqualified ones first, e.g. z, then a:y (urn:a), then b:x
  // (urn:z). In exclusive mode the unused xmlns:u is dropped.
  struct Edge {
    const char* src;
    int mode;
    const char* want;
  } kEdges[] = {
      {"<r a='&#9;&#10;&#13;>&lt;&amp;&quot;'>\r\n</r>", XML_C14N_1_0,
       "<r a=\"&#x9;&#xA;&#xD;>&lt;&amp;&quot;\">\n</r>"},
      {"<r><![CDATA[a<b]]></r>", XML_C14N_1_0, "<r>a&lt;b</r>"},
      {"<r xmlns:b='urn:z' xmlns:a='urn:a' b:x='1' a:y='2' z='3'/>", XML_C14N_1_0,
       "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:z\" z=\"3\" a:y=\"2\" b:x=\"1\"></r>"},
      {"<r xmlns:u='urn:u'><s/></r>", XML_C14N_EXCLUSIVE_1_0, "<r><s></s></r>"},
      {"<r xmlns='urn:d'><s xmlns=''/></r>", XML_C14N_EXCLUSIVE_1_0,
       "<r xmlns=\"urn:d\"><s xmlns=\"\"></s></r>"},
      {"<r xmlns:x='urn:x'><x:s/></r>", XML_C14N_1_1, "<r xmlns:x=\"urn:x\"><x:s></x:s></r>"},
      {"<r xml:lang='en'><?pi  data ?></r>", XML_C14N_1_1, "<r xml:lang=\"en\"><?pi data ?></r>"},
  };
  for (const Edge& e : kEdges) {
    SCOPED_TRACE(e.src);
    EXPECT_EQ(run_callback(e.src, e.mode, nullptr), e.want);
  }
}

TEST(C14N, Errors) {
  // The length 22 is exactly the literal's size. The namespace name rel/uri is relative, which
  // canonicalization refuses with XML_C14N_RELATIVE_NAMESPACE.
  xmlDoc* doc = xmlReadMemory("<r xmlns:p='rel/uri'/>", 22, "e.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlChar* text = nullptr;
  // Reset first so that the error checked below comes from this call.
  xmlResetLastError();
  EXPECT_EQ(xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text), -1);
  // The output pointer is expected to stay null on failure.
  EXPECT_EQ(text, nullptr);
  ASSERT_NE(xmlGetLastError(), nullptr);
  EXPECT_EQ(xmlGetLastError()->domain, XML_FROM_C14N);
  EXPECT_EQ(xmlGetLastError()->code, XML_C14N_RELATIVE_NAMESPACE);

  // The test expects 3 to be rejected as a mode, with XML_ERR_ARGUMENT.
  EXPECT_EQ(xmlC14NDocDumpMemory(doc, nullptr, 3, nullptr, 0, &text), -1);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_ARGUMENT);
  // A null output pointer, a null document and a null file name each fail with -1.
  EXPECT_EQ(xmlC14NDocDumpMemory(doc, nullptr, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(xmlC14NExecute(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(xmlC14NDocSave(doc, nullptr, 0, nullptr, 0, nullptr, 0), -1);
  // A path under a directory that does not exist fails with XML_IO_UNKNOWN as the last error.
  EXPECT_EQ(xmlC14NDocSave(doc, nullptr, 0, nullptr, 0, "/nonexistent-dir/x/y.xml", 0), -1);
  EXPECT_EQ(xmlGetLastError()->code, XML_IO_UNKNOWN);
  xmlCharEncodingHandler* enc = xmlFindCharEncodingHandler("ISO-8859-1");
  ASSERT_NE(enc, nullptr);
  xmlOutputBuffer* buf = xmlAllocOutputBuffer(enc);
  // Canonical output must be UTF-8, so a buffer with an ISO-8859-1 encoder is refused with
  // XML_C14N_REQUIRES_UTF8.
  EXPECT_EQ(xmlC14NExecute(doc, nullptr, nullptr, 0, nullptr, 0, buf), -1);
  EXPECT_EQ(xmlGetLastError()->code, XML_C14N_REQUIRES_UTF8);
  xmlOutputBufferClose(buf);
  xmlFreeDoc(doc);

  // An attribute listed as a node of the walk is refused.
  doc = xmlReadMemory("<r a='1'/>", 10, "e.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* saved = root->firstChild;
  // Points the root's child list at its attribute, so the walk meets an attribute where child
  // nodes belong. The saved pointer is restored before xmlFreeDoc so that freeing follows the real
  // tree.
  root->firstChild = reinterpret_cast<xmlNode*>(root->properties);
  EXPECT_EQ(xmlC14NDocDumpMemory(doc, nullptr, 0, nullptr, 0, &text), -1);
  EXPECT_EQ(xmlGetLastError()->code, XML_C14N_INVALID_NODE);
  root->firstChild = saved;
  xmlFreeDoc(doc);
  xmlResetLastError();
}

TEST(C14N, SaveToFile) {
  xmlDoc* doc = read_fixture_doc("tags");
  ASSERT_NE(doc, nullptr);
  // The file is written to the test temp directory and removed at the end.
  std::string path = testing::TempDir() + "qx-c14n-save.xml";
  int n = xmlC14NDocSave(doc, nullptr, XML_C14N_1_0, nullptr, 0, path.c_str(), 0);
  std::string want = qxtest::read_fixture("extras/c14n/tags.c14n.out");
  // The return value is expected to equal the number of bytes written, which is the size of the
  // expected output.
  EXPECT_EQ(n, int(want.size()));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Ten spare bytes let a longer file show up as a mismatch instead of being cut to the expected
  // length.
  std::string got(want.size() + 10, 0);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, want);
  std::remove(path.c_str());
  xmlFreeDoc(doc);
}

// Every allocation of a node-set canonicalization in each mode can fail:
// -1, no text, no leak.
TEST(C14N, AllocationFailures) {
  xmlDoc* doc = read_fixture_doc("subset-xmlattrs");
  ASSERT_NE(doc, nullptr);
  xmlXPathContext* xp = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(xp, X("ietf"), X("http://www.ietf.org"));
  // The selection is evaluated once, before the sweeps, so each swept run repeats only the dump.
  xmlXPathObject* sel = xmlXPathEvalExpression(X(kSubsetExpr), xp);
  ASSERT_NE(sel, nullptr);
  for (int mode : {XML_C14N_1_0, XML_C14N_EXCLUSIVE_1_0, XML_C14N_1_1}) {
    SCOPED_TRACE(mode);
    qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
      xmlChar* text = nullptr;
      int len = xmlC14NDocDumpMemory(doc, sel->nodes, mode, nullptr, 1, &text);
      // When an injected failure hit, the call must return -1 and leave text null. Otherwise a
      // non-empty result is expected.
      if (fail.triggered()) {
        EXPECT_EQ(len, -1);
        EXPECT_EQ(text, nullptr);
      } else {
        EXPECT_GT(len, 0);
      }
      xmlFree(text);
    });
  }
  xmlXPathFreeObject(sel);
  xmlXPathFreeContext(xp);
  xmlFreeDoc(doc);
}

}  // namespace
