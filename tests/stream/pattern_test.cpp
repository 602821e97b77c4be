// Streaming patterns: compilation (modes, flags, errors, depth queries),
// tables of patterns with the nodes they select in fixture documents,
// checked by tree matching on every node and by streaming the same
// document through push and pop, the streaming calls on hand-made event
// sequences, and allocation failures over compile, match and streaming.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "stream/pattern_internal.h"
#include "support/fail_alloc.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

const xmlChar* kPairs[] = {X("urn:p"), X("p"), X("urn:q"), X("q"), nullptr};

// A parsed fixture, freed at scope exit.
struct Doc {
  explicit Doc(const char* file) {
    std::string text = qxtest::read_fixture(std::string("pattern/") + file);
    doc = xmlReadMemory(text.data(), int(text.size()), file, nullptr, XML_PARSE_DROP_BLANKS);
  }
  ~Doc() { xmlFreeDoc(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  xmlDoc* doc;
};

// Elements and attributes get labels in document order: the local name
// with a prefix naming the namespace ("p" for urn:p, "q" for urn:q, "xml"),
// "@" for attributes, and a count per label: "a1 @x1 b1 p:a2".
std::string prefix_of(const xmlNs* ns) {
  if (ns == nullptr || ns->href == nullptr) return "";
  std::string href = reinterpret_cast<const char*>(ns->href);
  if (href == "urn:p") return "p:";
  if (href == "urn:q") return "q:";
  if (href == "http://www.w3.org/XML/1998/namespace") return "xml:";
  return "?:";
}

struct Labels {
  explicit Labels(xmlDoc* doc) { visit(xmlDocGetRootElement(doc)); }
  void add(xmlNode* n, const std::string& base) {
    int k = ++count[base];
    label[n] = base + std::to_string(k);
    order.push_back(n);
  }
  void visit(xmlNode* n) {
    for (; n != nullptr; n = n->nextSibling) {
      if (n->type != XML_ELEMENT_NODE) continue;
      add(n, prefix_of(n->ns) + reinterpret_cast<const char*>(n->name));
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
        add(reinterpret_cast<xmlNode*>(a),
            "@" + prefix_of(a->ns) + reinterpret_cast<const char*>(a->name));
      }
      visit(n->firstChild);
    }
  }
  std::map<std::string, int> count;
  std::map<xmlNode*, std::string> label;
  std::vector<xmlNode*> order;
};

void append(std::string& out, const std::string& label) {
  if (!out.empty()) out += ' ';
  out += label;
}

// The labels of the nodes xmlPatternMatch accepts.
std::string tree_selection(xmlPattern* pat, const Labels& labels) {
  std::string out;
  for (xmlNode* n : labels.order) {
    int r = xmlPatternMatch(pat, n);
    EXPECT_GE(r, 0) << labels.label.at(n);
    if (r == 1) append(out, labels.label.at(n));
  }
  return out;
}

// Pushes the subtree of n (start, attributes, other children when the
// pattern wants them, end) and collects the labels of selected nodes.
void stream_node(xmlStreamCtxt* s, xmlNode* n, bool any, const Labels& labels, std::string& out) {
  if (n->type == XML_ELEMENT_NODE) {
    int r = xmlStreamPush(s, n->name, n->ns != nullptr ? n->ns->href : nullptr);
    EXPECT_GE(r, 0);
    if (r == 1) append(out, labels.label.at(n));
    for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
      r = xmlStreamPushAttr(s, a->name, a->ns != nullptr ? a->ns->href : nullptr);
      EXPECT_GE(r, 0);
      if (r == 1) append(out, labels.label.at(reinterpret_cast<xmlNode*>(a)));
      EXPECT_EQ(xmlStreamPop(s), 0);
    }
    for (xmlNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
      stream_node(s, c, any, labels, out);
    }
    EXPECT_EQ(xmlStreamPop(s), 0);
  } else if (any) {
    EXPECT_GE(xmlStreamPushNode(s, nullptr, nullptr, n->type), 0);
    EXPECT_EQ(xmlStreamPop(s), 0);
  }
}

// The labels selected when the document is streamed; "doc" first when the
// document start itself is selected.
std::string stream_selection(xmlPattern* pat, xmlDoc* doc, const Labels& labels) {
  xmlStreamCtxt* s = xmlPatternGetStreamCtxt(pat);
  EXPECT_NE(s, nullptr);
  if (s == nullptr) return "(no stream)";
  std::string out;
  int r = xmlStreamPush(s, nullptr, nullptr);
  EXPECT_GE(r, 0);
  if (r == 1) out = "doc";
  bool any = xmlStreamWantsAnyNode(s) == 1;
  stream_node(s, xmlDocGetRootElement(doc), any, labels, out);
  xmlFreeStreamCtxt(s);
  return out;
}

struct SelectCase {
  const char* pattern;
  const char* want;         // labels selected by both modes
  const char* stream_want;  // when streaming selects otherwise, or null
};

// Plain mode over nest.xml: labels r1 @x1 a1 @x2 b1 c1 b2 @y1 b3 a2 a3 b4.
constexpr SelectCase kNestCases[] = {
    {"b", "b1 b2 b3 b4", nullptr},
    {"a/b", "b1 b4", nullptr},
    {"/r", "r1", nullptr},
    {"/r/b", "b3", nullptr},
    {"/b", "", nullptr},
    {"a/c/b", "b2", nullptr},
    {"a//b", "b1 b2 b4", nullptr},
    {"//b", "b1 b2 b3 b4", nullptr},
    {"r//a//b", "b1 b2 b4", nullptr},
    {"b/a//b", "b4", nullptr},  // backtracks from a3 to a2
    {"a//a/b", "b4", nullptr},
    {"b//a", "a2 a3", nullptr},
    {"*", "r1 a1 b1 c1 b2 b3 a2 a3 b4", nullptr},
    {"*//b", "b1 b2 b3 b4", nullptr},
    {"/r/*/b", "b1", nullptr},
    {"@x", "@x1 @x2", nullptr},
    {"a/@x", "@x2", nullptr},
    {"@*", "@x1 @x2 @y1", nullptr},
    {"c/b/@y", "@y1", nullptr},
    {"//@y", "@y1", nullptr},
    {"child::a/attribute::x", "@x2", nullptr},
    {"child::*/child::c", "c1", nullptr},
    {".", "r1 a1 b1 c1 b2 b3 a2 a3 b4", nullptr},
    {"a//.", "a1 b1 c1 b2 a2 a3 b4", nullptr},
    // "." inside a path stays on the node reached so far.
    {"a/./b", "b1 b4", nullptr},
    {"a/.//b", "b1 b2 b4", nullptr},
    {"a//.//b", "b1 b2 b4", nullptr},
    {"c/.", "c1", nullptr},
    {"./a", "a1 a2 a3", nullptr},
    {"//./b", "b1 b2 b3 b4", nullptr},
    {"/r/a|b/a", "a1 a2", nullptr},
    {"b | c | z", "b1 c1 b2 b3 b4", nullptr},
    {" a / b ", "b1 b4", nullptr},
    {"z", "", nullptr},
    {"a/z/b", "", nullptr},
    // A step right after a leading attribute test looks below the
    // attribute: only "." (the attribute itself) selects anything.
    {"@x .", "@x1 @x2", nullptr},
    {"@x@x", "", nullptr},
    {"@* @x", "", nullptr},
    {"@x attribute::x", "", nullptr},
    {"@x a", "", nullptr},
    {"@x *", "", nullptr},
    {"@x child::a", "", nullptr},
    {"a/@x/.", "@x2", nullptr},
};

// Plain mode over ns.xml with the pairs p=urn:p, q=urn:q: labels r1 p:a1
// @p:k1 @k1 a1 q:a1 p:a2 p:b1 @q:k1 @xml:lang1.
constexpr SelectCase kNsCases[] = {
    {"p:a", "p:a1 p:a2", nullptr},
    {"a", "a1", nullptr},
    {"q:a", "q:a1", nullptr},
    {"p:*", "p:a1 p:a2 p:b1", nullptr},
    {"p:a/*", "a1 q:a1 p:b1", nullptr},
    {"p:a/a", "a1", nullptr},
    {"p:a//p:b", "p:b1", nullptr},
    {"/r/p:a", "p:a1 p:a2", nullptr},
    {"child::q:*", "q:a1", nullptr},
    {"@p:k", "@p:k1", nullptr},
    {"@q:*", "@q:k1", nullptr},
    {"@xml:lang", "@xml:lang1", nullptr},
    {"p:b/@xml:*", "@xml:lang1", nullptr},
    // An attribute test without namespace accepts any namespace on a tree;
    // streaming compares the presence of a namespace.
    {"@k", "@p:k1 @k1 @q:k1", "@k1"},
    {"p:a/@k", "@p:k1 @k1", "@k1"},
};

void check_selections(const char* file, const SelectCase* cases, size_t n) {
  Doc d(file);
  ASSERT_NE(d.doc, nullptr);
  Labels labels(d.doc);
  for (size_t i = 0; i < n; ++i) {
    const SelectCase& c = cases[i];
    SCOPED_TRACE(c.pattern);
    xmlPattern* pat = xmlPatterncompile(X(c.pattern), nullptr, 0, kPairs);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(tree_selection(pat, labels), c.want);
    EXPECT_EQ(xmlPatternStreamable(pat), 1);
    EXPECT_EQ(stream_selection(pat, d.doc, labels), c.stream_want ? c.stream_want : c.want);
    xmlFreePattern(pat);
  }
}

TEST(Pattern, TreeAndStreamSelectTheSameNodes) {
  check_selections("nest.xml", kNestCases, std::size(kNestCases));
  check_selections("ns.xml", kNsCases, std::size(kNsCases));
}

// The compiled records: alternatives after the first are inserted right
// after it, steps are bottom-up and end with an end step, and the
// streaming form lists its steps in document order with their flags.
TEST(Pattern, CompiledRecords) {
  xmlPattern* pat = xmlPatterncompile(X("a//b|c|/d/@e"), nullptr, 0, nullptr);
  ASSERT_NE(pat, nullptr);
  using namespace qx::pattern;
  ASSERT_NE(pat->next, nullptr);
  ASSERT_NE(pat->next->next, nullptr);
  EXPECT_EQ(pat->next->next->next, nullptr);
  const xmlPatternStep* s = pat->steps;
  ASSERT_EQ(pat->stepCount, 4);
  EXPECT_EQ(s[0].op, kOpElem);
  EXPECT_STREQ(reinterpret_cast<const char*>(s[0].value), "b");
  EXPECT_EQ(s[1].op, kOpAncestor);
  EXPECT_EQ(s[2].op, kOpElem);
  EXPECT_STREQ(reinterpret_cast<const char*>(s[2].value), "a");
  EXPECT_EQ(s[3].op, kOpEnd);
  const xmlStreamComp* sc = pat->stream;
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->flags, kStreamDesc);
  ASSERT_EQ(sc->stepCount, 2);
  EXPECT_EQ(sc->steps[0].flags, kStepDesc);
  EXPECT_EQ(sc->steps[1].flags, kStepDesc | kStepFinal);

  xmlPattern* third = pat->next;  // "/d/@e", inserted after the head
  EXPECT_EQ(third->flags, kFromRoot);
  ASSERT_EQ(third->stepCount, 5);
  EXPECT_EQ(third->steps[0].op, kOpAttr);
  EXPECT_EQ(third->steps[1].op, kOpParent);
  EXPECT_EQ(third->steps[2].op, kOpElem);
  EXPECT_EQ(third->steps[3].op, kOpRoot);
  ASSERT_EQ(third->stream->stepCount, 2);
  EXPECT_EQ(third->stream->flags, kStreamFromRoot);
  EXPECT_EQ(third->stream->steps[0].flags, kStepRoot);
  EXPECT_EQ(third->stream->steps[1].flags, kStepAttr | kStepFinal);
  EXPECT_EQ(third->stream->steps[1].nodeType, XML_ATTRIBUTE_NODE);
  EXPECT_STREQ(reinterpret_cast<const char*>(pat->next->next->steps[0].value), "c");
  xmlFreePattern(pat);
}

// The same selections with names held by a dictionary.
TEST(Pattern, CompiledWithDictionary) {
  Doc d("ns.xml");
  ASSERT_NE(d.doc, nullptr);
  Labels labels(d.doc);
  xmlDict* dict = xmlDictCreate();
  xmlPattern* pat = xmlPatterncompile(X("p:a/*|@q:*|/r"), dict, 0, kPairs);
  ASSERT_NE(pat, nullptr);
  for (xmlPattern* alt = pat; alt != nullptr; alt = alt->next) {
    for (int i = 0; i < alt->stepCount; ++i) {
      const xmlPatternStep& st = alt->steps[i];
      EXPECT_TRUE(st.value == nullptr || xmlDictOwns(dict, st.value) == 1);
      EXPECT_TRUE(st.value2 == nullptr || xmlDictOwns(dict, st.value2) == 1);
    }
  }
  xmlDictFree(dict);  // the pattern keeps its own reference
  EXPECT_EQ(tree_selection(pat, labels), "r1 a1 q:a1 p:b1 @q:k1");
  EXPECT_EQ(stream_selection(pat, d.doc, labels), "r1 a1 q:a1 p:b1 @q:k1");
  xmlFreePattern(pat);
}

// Streaming in the XPath-like and identity-constraint modes, where a
// relative path starts at the context node (the document, or the element
// pushed first) instead of at every level.
TEST(Pattern, StreamingModes) {
  struct Case {
    const char* pattern;
    int flags;
    const char* file;
    const char* want;
  };
  static const Case kCases[] = {
      {"r/a", PATTERN_FLAG_XPATH, "nest.xml", "a1"},
      {"a", PATTERN_FLAG_XPATH, "nest.xml", ""},
      {"r", PATTERN_FLAG_XPATH, "nest.xml", "r1"},
      {"r//b", PATTERN_FLAG_XPATH, "nest.xml", "b1 b2 b3 b4"},
      {"//a/b", PATTERN_FLAG_XPATH, "nest.xml", "b1 b4"},
      {"r/@x", PATTERN_FLAG_XPATH, "nest.xml", "@x1"},
      {"@x", PATTERN_FLAG_XPATH, "nest.xml", ""},
      {"/r/b/a", PATTERN_FLAG_XPATH, "nest.xml", "a2"},
      {"r/p:a", PATTERN_FLAG_XPATH, "ns.xml", "p:a1 p:a2"},
      {"./r/b", PATTERN_FLAG_XPATH, "nest.xml", "b3"},
      // The root element is the context: children and attributes are level 2.
      {"a", PATTERN_FLAG_XS_SELECTOR, "nest.xml", "a1"},
      {".//a", PATTERN_FLAG_XS_SELECTOR, "nest.xml", "a1 a2 a3"},
      {"b/a", PATTERN_FLAG_XS_SELECTOR, "nest.xml", "a2"},
      {"./child::b", PATTERN_FLAG_XS_SELECTOR, "nest.xml", "b3"},
      {".", PATTERN_FLAG_XS_SELECTOR, "nest.xml", "r1"},
      {"@x", PATTERN_FLAG_XS_FIELD, "nest.xml", "@x1"},
      {"a/@x", PATTERN_FLAG_XS_FIELD, "nest.xml", "@x2"},
      {".//@y", PATTERN_FLAG_XS_FIELD, "nest.xml", "@y1"},
      {"p:a/q:a", PATTERN_FLAG_XS_FIELD, "ns.xml", "q:a1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    Doc d(c.file);
    ASSERT_NE(d.doc, nullptr);
    Labels labels(d.doc);
    xmlPattern* pat = xmlPatterncompile(X(c.pattern), nullptr, c.flags, kPairs);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(stream_selection(pat, d.doc, labels), c.want);
    xmlFreePattern(pat);
  }
}

// Compile results, streamability and the depth queries.
TEST(Pattern, CompileAndQueries) {
  struct Case {
    const char* pattern;
    int flags;
    int result;      // xmlPatternCompileSafe
    int streamable;  // then the queries, when it compiled to a pattern
    int max_depth, min_depth, from_root;
  };
  constexpr int kX = PATTERN_FLAG_XPATH;
  constexpr int kSel = PATTERN_FLAG_XS_SELECTOR;
  constexpr int kField = PATTERN_FLAG_XS_FIELD;
  static const Case kCases[] = {
      {"a/b/c", kX, 0, 1, 3, 3, 0},
      {"a//b", kX, 0, 1, -2, 2, 0},
      {"a/b/c", 0, 0, 1, -2, 3, 0},
      {"/a/b", 0, 0, 1, 2, 2, 1},
      {"/a/b", kX, 0, 1, 2, 2, 1},
      {"a|b/c", kX, 0, 1, 2, 1, 0},
      {"/a|b", kX, 0, 0, -1, -1, -1},  // one from the root, one from the context
      {"/a|b", 0, 0, 1, -2, 1, 1},
      {"/a|./b", 0, 0, 0, -1, -1, -1},
      {".", 0, 0, 1, 0, 0, 0},
      {"/.", 0, 0, 0, -1, -1, -1},  // nothing to stream
      {"a|", 0, 0, 1, -2, 1, 0},
      {"a/@b", kX, 0, 1, 2, 2, 0},
      {"child::p:*/attribute::q:*", kX, 0, 1, 2, 2, 0},
      {"xml:a", 0, 0, 1, -2, 1, 0},
      {"a\t/\nb", kX, 0, 1, 2, 2, 0},
      {"\xC3\xA9l\xC3\xA8ve", 0, 0, 1, -2, 1, 0},
      {".//a/b", kSel, 0, 1, -2, 2, 0},
      {"a/b", kSel, 0, 1, 2, 2, 0},
      {".", kSel, 0, 1, 0, 0, 0},
      {"@a", kField, 0, 1, 1, 1, 0},
      {"a/@p:b", kField, 0, 1, 2, 2, 0},
      {"attribute::a", kField, 0, 1, 1, 1, 0},
      // Syntax errors.
      {"q2:a", 0, 1, 0, 0, 0, 0},
      {"a b", 0, 1, 0, 0, 0, 0},
      {"|a", 0, 1, 0, 0, 0, 0},
      {"a||b", 0, 1, 0, 0, 0, 0},
      {"/", 0, 1, 0, 0, 0, 0},
      {"a/", 0, 1, 0, 0, 0, 0},
      {"a//", 0, 1, 0, 0, 0, 0},
      {".//", 0, 1, 0, 0, 0, 0},
      {"@", 0, 1, 0, 0, 0, 0},
      {"p:", 0, 1, 0, 0, 0, 0},
      {"p :a", 0, 1, 0, 0, 0, 0},
      {"p: a", 0, 1, 0, 0, 0, 0},
      {"a*", 0, 1, 0, 0, 0, 0},
      {"foo::a", 0, 1, 0, 0, 0, 0},
      {"a[1]", 0, 1, 0, 0, 0, 0},
      {"a/..", 0, 1, 0, 0, 0, 0},
      {"1a", 0, 1, 0, 0, 0, 0},
      {"@q2:x", 0, 1, 0, 0, 0, 0},
      {"\xC3", 0, 1, 0, 0, 0, 0},
      {"/a", kSel, 1, 0, 0, 0, 0},
      {"@a", kSel, 1, 0, 0, 0, 0},
      {"a/attribute::b", kSel, 1, 0, 0, 0, 0},
      {"a//b", kSel, 1, 0, 0, 0, 0},
      {".a", kSel, 1, 0, 0, 0, 0},
      {"./", kField, 1, 0, 0, 0, 0},
      {"a/", kField, 1, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    xmlPattern* pat = reinterpret_cast<xmlPattern*>(1);
    int r = xmlPatternCompileSafe(X(c.pattern), nullptr, c.flags, kPairs, &pat);
    EXPECT_EQ(r, c.result);
    if (r != 0) {
      EXPECT_EQ(pat, nullptr);
      continue;
    }
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(xmlPatternStreamable(pat), c.streamable);
    EXPECT_EQ(xmlPatternMaxDepth(pat), c.max_depth);
    EXPECT_EQ(xmlPatternMinDepth(pat), c.min_depth);
    EXPECT_EQ(xmlPatternFromRoot(pat), c.from_root);
    xmlStreamCtxt* s = xmlPatternGetStreamCtxt(pat);
    EXPECT_EQ(s != nullptr, c.streamable == 1);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(pat);
  }
}

TEST(Pattern, NullAndEmptyArguments) {
  xmlPattern* pat = reinterpret_cast<xmlPattern*>(1);
  EXPECT_EQ(xmlPatternCompileSafe(nullptr, nullptr, 0, nullptr, &pat), 1);
  EXPECT_EQ(pat, nullptr);
  EXPECT_EQ(xmlPatternCompileSafe(X("a"), nullptr, 0, nullptr, nullptr), 1);
  pat = reinterpret_cast<xmlPattern*>(1);
  EXPECT_EQ(xmlPatternCompileSafe(X(""), nullptr, 0, nullptr, &pat), 0);
  EXPECT_EQ(pat, nullptr);
  EXPECT_EQ(xmlPatterncompile(X("p:a"), nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(xmlPatternMatch(nullptr, nullptr), -1);
  EXPECT_EQ(xmlPatternStreamable(nullptr), -1);
  EXPECT_EQ(xmlPatternMaxDepth(nullptr), -1);
  EXPECT_EQ(xmlPatternMinDepth(nullptr), -1);
  EXPECT_EQ(xmlPatternFromRoot(nullptr), -1);
  EXPECT_EQ(xmlPatternGetStreamCtxt(nullptr), nullptr);
  EXPECT_EQ(xmlStreamPush(nullptr, X("a"), nullptr), -1);
  EXPECT_EQ(xmlStreamPushAttr(nullptr, X("a"), nullptr), -1);
  EXPECT_EQ(xmlStreamPushNode(nullptr, X("a"), nullptr, XML_TEXT_NODE), -1);
  EXPECT_EQ(xmlStreamPop(nullptr), -1);
  EXPECT_EQ(xmlStreamWantsAnyNode(nullptr), -1);
  xmlFreePattern(nullptr);
  xmlFreePatternList(nullptr);
  xmlFreeStreamCtxt(nullptr);

  pat = xmlPatterncompile(X("a"), nullptr, 0, nullptr);
  ASSERT_NE(pat, nullptr);
  EXPECT_EQ(xmlPatternMatch(pat, nullptr), -1);
  xmlFreePatternList(pat);
}

// Hand-made event sequences: the results of every push.
TEST(Pattern, StreamEvents) {
  struct Event {
    char kind;  // 'd' document start, 'e' element, 'a' attribute, 't' text, 'p' pop
    const char* name;
    int want;
  };
  struct Case {
    const char* pattern;
    int flags;
    std::vector<Event> events;
    int wants_any;
  };
  static const Case kCases[] = {
      {"a/b",
       0,
       {{'d', nullptr, 0},
        {'e', "x", 0},
        {'e', "a", 0},
        {'e', "b", 1},
        {'p', nullptr, 0},
        {'p', nullptr, 0},
        {'e', "b", 0},
        {'p', nullptr, 0},
        {'p', nullptr, 0}},
       0},
      // "//." selects the document, elements and text, never attributes.
      {"//.",
       0,
       {{'d', nullptr, 1},
        {'e', "a", 1},
        {'a', "x", 0},
        {'p', nullptr, 0},
        {'t', nullptr, 1},
        {'p', nullptr, 0},
        {'e', "b", 1},
        {'p', nullptr, 0},
        {'p', nullptr, 0}},
       1},
      {"/a/b",
       0,
       {{'d', nullptr, 0},
        {'e', "a", 0},
        {'a', "b", 0},
        {'p', nullptr, 0},
        {'e', "c", 0},
        {'e', "b", 0},
        {'p', nullptr, 0},
        {'p', nullptr, 0},
        {'e', "b", 1},
        {'p', nullptr, 0},
        {'p', nullptr, 0}},
       0},
      // Text is pushed, but only an any-node step looks at it.
      {"a",
       0,
       {{'d', nullptr, 0}, {'e', "a", 1}, {'t', nullptr, 0}, {'p', nullptr, 0}, {'p', nullptr, 0}},
       0},
      {"a//.",
       0,
       {{'d', nullptr, 0},
        {'e', "x", 0},
        {'t', nullptr, 0},
        {'p', nullptr, 0},
        {'e', "a", 1},
        {'t', nullptr, 1},
        {'p', nullptr, 0},
        {'e', "y", 1},
        {'p', nullptr, 0},
        {'p', nullptr, 0},
        {'p', nullptr, 0}},
       1},
      // "." in the plain mode selects every pushed node but attributes; in
      // the XPath-like mode the context node is never pushed.
      {".",
       0,
       {{'d', nullptr, 0},
        {'e', "a", 1},
        {'a', "x", 0},
        {'p', nullptr, 0},
        {'t', nullptr, 1},
        {'p', nullptr, 0},
        {'p', nullptr, 0}},
       1},
      {".",
       PATTERN_FLAG_XPATH,
       {{'d', nullptr, 0}, {'e', "a", 0}, {'t', nullptr, 0}, {'p', nullptr, 0}, {'p', nullptr, 0}},
       1},
      // A new document start resets a context left anywhere.
      {"/a",
       0,
       {{'d', nullptr, 0}, {'e', "b", 0}, {'e', "a", 0}, {'d', nullptr, 0}, {'e', "a", 1}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    xmlPattern* pat = xmlPatterncompile(X(c.pattern), nullptr, c.flags, nullptr);
    ASSERT_NE(pat, nullptr);
    xmlStreamCtxt* s = xmlPatternGetStreamCtxt(pat);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xmlStreamWantsAnyNode(s), c.wants_any);
    int i = 0;
    for (const Event& e : c.events) {
      SCOPED_TRACE(i++);
      int r = 0;
      switch (e.kind) {
        case 'd':
          r = xmlStreamPush(s, nullptr, nullptr);
          break;
        case 'e':
          r = xmlStreamPush(s, X(e.name), nullptr);
          break;
        case 'a':
          r = xmlStreamPushAttr(s, X(e.name), nullptr);
          break;
        case 't':
          r = xmlStreamPushNode(s, nullptr, nullptr, XML_TEXT_NODE);
          break;
        default:
          r = xmlStreamPop(s);
      }
      EXPECT_EQ(r, e.want);
    }
    xmlFreeStreamCtxt(s);
    xmlFreePattern(pat);
  }
}

// Deep documents: states and backtracking points grow past their first
// allocation, and matching stays correct.
TEST(Pattern, DeepNesting) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += i % 2 ? "<b>" : "<a>";
  text += "<c/>";
  for (int i = 199; i >= 0; --i) text += i % 2 ? "</b>" : "</a>";
  xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), "deep.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlNode* c = xmlDocGetRootElement(doc);
  while (c->firstChild != nullptr) c = c->firstChild;
  // "x/a//b/c" tries each of the 100 a ancestors before failing; the
  // long chain of "//" keeps more backtracking points and states than the
  // first allocation holds.
  struct Case {
    const char* pattern;
    int want;
  };
  static const Case kCases[] = {
      {"x/a//b/c", 0}, {"/a//b//c", 1}, {"a//a//a//a//a//a//c", 1}, {"/b//c", 0}};
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.pattern);
    xmlPattern* pat = xmlPatterncompile(X(k.pattern), nullptr, 0, nullptr);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(xmlPatternMatch(pat, c), k.want);
    xmlStreamCtxt* s = xmlPatternGetStreamCtxt(pat);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xmlStreamPush(s, nullptr, nullptr), 0);
    int last = -1;
    for (xmlNode* n = xmlDocGetRootElement(doc); n != nullptr; n = n->firstChild) {
      last = xmlStreamPush(s, n->name, nullptr);
      ASSERT_GE(last, 0);
    }
    EXPECT_EQ(last, k.want);
    xmlFreeStreamCtxt(s);
    xmlFreePattern(pat);
  }
  xmlFreeDoc(doc);
}

// Every allocation of compile, stream-context creation and pushing can
// fail: the failing call gives -1 or null and nothing leaks.
TEST(Pattern, AllocationFailures) {
  for (bool with_dict : {false, true}) {
    SCOPED_TRACE(with_dict);
    int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
      xmlDict* dict = with_dict ? xmlDictCreate() : nullptr;
      if (with_dict && dict == nullptr) return;
      xmlPattern* pat = nullptr;
      int r = xmlPatternCompileSafe(X("/r/p:a/@k|a//b//c//.|q:*|x/y/z/w/v/u/t/s/r/q/p"), dict, 0,
                                    kPairs, &pat);
      xmlDictFree(dict);
      if (fail.triggered()) {
        EXPECT_TRUE(r == -1 || r == 0);
        if (r == -1) {
          EXPECT_EQ(pat, nullptr);
          return;
        }
      }
      ASSERT_EQ(r, 0);
      xmlStreamCtxt* s = xmlPatternGetStreamCtxt(pat);
      if (s != nullptr) {
        int got = xmlStreamPush(s, nullptr, nullptr);
        for (int i = 0; i < 12 && got >= 0; ++i) {
          got = xmlStreamPush(s, X(i % 2 ? "a" : "b"), nullptr);
        }
        got = got < 0 ? got : xmlStreamPush(s, X("c"), nullptr);
        if (!fail.triggered()) {
          EXPECT_EQ(got, 1);
        }
        xmlFreeStreamCtxt(s);
      } else {
        EXPECT_TRUE(fail.triggered());
      }
      xmlFreePattern(pat);
    });
    EXPECT_GT(runs, 10);
  }
}

// Matching allocates only backtracking points: failures there lose
// candidates but never crash or leak.
TEST(Pattern, MatchUnderAllocationFailure) {
  Doc d("nest.xml");
  ASSERT_NE(d.doc, nullptr);
  xmlPattern* pat = xmlPatterncompile(X("b/a//b|r//a//b"), nullptr, 0, nullptr);
  ASSERT_NE(pat, nullptr);
  Labels labels(d.doc);
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    std::string got;
    for (xmlNode* n : labels.order) {
      if (xmlPatternMatch(pat, n) == 1) append(got, labels.label.at(n));
    }
    if (!fail.triggered()) {
      EXPECT_EQ(got, "b1 b2 b4");
    }
  });
  EXPECT_GT(runs, 0);
  xmlFreePattern(pat);
}

}  // namespace
