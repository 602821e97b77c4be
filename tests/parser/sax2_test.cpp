// Unit tests of the tree-building handlers, called directly on a context
// with one input pushed, as the parser would call them: document
// creation, text coalescing and storage, names, line numbers, the node
// stack limit, the text length limit, entity lookup and the non-namespace
// start tag.
#include "parser/sax2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parser/sax2_test_util.h"
#include "quarnix/quarnix.h"
#include "quarnix/tree_content.h"
#include "support/fail_alloc.h"
#include "support/tree_dump.h"

using qxtest::collect;
using qxtest::Report;
using qxtest::S;
using qxtest::X;

namespace {

// A context with options applied, an input over text named url, errors
// collected, and (unless told otherwise) the document started.
class Handlers {
 public:
  // Builds the context the way a parser run would, with options applied before the input is
  // pushed. Failures use EXPECT, so a broken setup is reported without leaving the constructor
  // early. Passing start as false leaves the context without a document, for tests that call
  // xmlSAX2StartDocument themselves.
  explicit Handlers(int options = 0, const char* text = "<doc/>", bool start = true) {
    ctxt_ = xmlNewParserCtxt();
    EXPECT_NE(ctxt_, nullptr);
    xmlCtxtUseOptions(ctxt_, options);
    // Every error or warning raised through this context is appended to errors, so tests can check
    // each code, level and message in the order the handlers raised them.
    xmlCtxtSetErrorHandler(ctxt_, collect, &errors);
    xmlParserInput* in = xmlNewInputFromString("mem.xml", text, 0);
    EXPECT_EQ(xmlCtxtPushInput(ctxt_, in), 0);
    if (start) xmlSAX2StartDocument(ctxt_);
  }
  // The document is freed here and cleared on the context before the context itself is freed. The
  // allocation sweep at the end of the file uses the same order.
  ~Handlers() {
    if (ctxt_ == nullptr) return;
    xmlFreeDoc(ctxt_->document);
    ctxt_->document = nullptr;
    xmlFreeParserCtxt(ctxt_);
  }
  Handlers(const Handlers&) = delete;
  Handlers& operator=(const Handlers&) = delete;

  xmlParserCtxt* ctxt() const { return ctxt_; }
  xmlDoc* doc() const { return ctxt_->document; }
  // Handlers receive names that already live in the context dictionary, as the parser passes them.
  // A length of -1 makes the lookup measure the string up to its 0 byte.
  const xmlChar* intern(const char* s) const { return xmlDictLookup(ctxt_->dict, X(s), -1); }

  // Start tag without namespaces or attributes, as the parser reports it.
  void start(const char* name, const char* prefix = nullptr) {
    // The URI, the namespace list and the attribute list are all null, with their counts at zero.
    // A prefix is therefore never bound by the call itself.
    xmlSAX2StartElementNs(ctxt_, intern(name), prefix ? intern(prefix) : nullptr, nullptr, 0,
                          nullptr, 0, 0, nullptr);
  }
  // The names are not passed. The end handler only closes whatever node is current on the context.
  void end() { xmlSAX2EndElementNs(ctxt_, nullptr, nullptr, nullptr); }
  // The length is the byte count, so the string needs no 0 terminator at that point.
  void text(const std::string& s) {
    xmlSAX2Characters(ctxt_, X(s.c_str()), static_cast<int>(s.size()));
  }
  // Renders the whole tree as indented lines, one per node, which tests compare as a single
  // string.
  std::string dump() const { return qxtest::dump_tree(ctxt_->document); }

  std::vector<Report> errors;

 private:
  xmlParserCtxt* ctxt_;
};

// With XML_PARSE_OLD_XML10 the option shows up in docProperties, and the whole option set is
// copied into parseFlags. The URL comes from the name given to the pushed input. standalone stays
// at -1 because no declaration was seen.
TEST(Sax2Document, StartSharesDictionaryAndRecordsOrigin) {
  Handlers h(XML_PARSE_OLD_XML10);
  xmlDoc* doc = h.doc();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->dict, h.ctxt()->dict);
  EXPECT_EQ(S(doc->version), "1.0");
  EXPECT_EQ(S(doc->URL), "mem.xml");
  EXPECT_EQ(doc->standalone, -1);
  EXPECT_EQ(doc->docProperties, XML_DOC_OLD_XML10);
  EXPECT_EQ(doc->parseFlags, h.ctxt()->options);

  // With XML_PARSE_NO_DICT the document gets no dictionary, yet names and text are still stored,
  // as the dump shows.
  Handlers plain(XML_PARSE_NO_DICT);
  EXPECT_EQ(plain.doc()->dict, nullptr);
  EXPECT_EQ(plain.doc()->docProperties, 0);
  plain.start("a");
  plain.text("x");
  plain.end();
  EXPECT_EQ(plain.dump(),
            "DOCUMENT version=\"1.0\" encoding=(null) standalone=-1\n"
            "  ELEMENT a\n"
            "    TEXT \"x\"\n");
}

// The second call replaces the document that still holds element a. The new document starts with
// no children.
TEST(Sax2Document, RestartReplacesUnfinishedDocument) {
  Handlers h;
  h.start("a");
  xmlSAX2StartDocument(h.ctxt());  // the first tree is freed, not leaked
  EXPECT_EQ(h.doc()->firstChild, nullptr);
}

// Every run goes to the same text node instead of starting a sibling. Worked number: runs 0 to 9
// are 3 bytes, 10 to 99 are 4 and 100 to 299 are 5, so 30 + 360 + 1000 = 1390 bytes. textLength
// ends at 1390, and the capacity is left larger than that.
TEST(Sax2Text, ConsecutiveRunsCoalesceIntoOneNode) {
  Handlers h;
  h.start("a");
  std::string expect;
  for (int i = 0; i < 300; ++i) {
    std::string run = "r" + std::to_string(i) + ";";
    h.text(run);
    expect += run;
  }
  xmlNode* root = xmlDocGetRootElement(h.doc());
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild, root->lastChild);
  EXPECT_EQ(S(root->firstChild->content), expect);
  EXPECT_EQ(h.ctxt()->textLength, static_cast<int>(expect.size()));
  // Capacity above length shows the buffer was grown with spare room, rather than sized exactly to
  // each append.
  EXPECT_GT(h.ctxt()->textCapacity, h.ctxt()->textLength);
}

// A text run ends at any other kind of node. Two adjacent CDATA blocks also stay as two nodes. The
// ignorable whitespace after "four" adds no node under the default options.
TEST(Sax2Text, OtherNodesBreakRuns) {
  Handlers h;
  h.start("a");
  h.text("one ");
  xmlSAX2Comment(h.ctxt(), X("c"));
  h.text("two ");
  h.start("b");
  h.text("in");
  h.end();
  h.text("three");
  xmlSAX2CDataBlock(h.ctxt(), X("<x>"), 3);
  xmlSAX2CDataBlock(h.ctxt(), X("<y>"), 3);  // CDATA sections stay apart
  xmlSAX2ProcessingInstruction(h.ctxt(), X("pi"), X("data"));
  xmlSAX2Reference(h.ctxt(), X("ent"));
  h.text("four");
  xmlSAX2IgnorableWhitespace(h.ctxt(), X("  "), 2);
  h.end();
  EXPECT_EQ(h.dump(),
            "DOCUMENT version=\"1.0\" encoding=(null) standalone=-1\n"
            "  ELEMENT a\n"
            "    TEXT \"one \"\n"
            "    COMMENT \"c\"\n"
            "    TEXT \"two \"\n"
            "    ELEMENT b\n"
            "      TEXT \"in\"\n"
            "    TEXT \"three\"\n"
            "    CDATA \"<x>\"\n"
            "    CDATA \"<y>\"\n"
            "    PI pi \"data\"\n"
            "    ENTITY_REF ent\n"
            "    TEXT \"four\"\n");
  // Both ends have popped the node stack, so no element is current any more.
  EXPECT_EQ(h.ctxt()->node, nullptr);
}

// Text with no open element is dropped. A comment has no such need and is attached to the document
// itself.
TEST(Sax2Text, NoCurrentNodeDropsNothingIntoTheDocument) {
  Handlers h;
  h.text("stray");
  xmlSAX2Comment(h.ctxt(), X("top"));
  EXPECT_EQ(h.dump(),
            "DOCUMENT version=\"1.0\" encoding=(null) standalone=-1\n"
            "  COMMENT \"top\"\n");
}

// Under XML_PARSE_COMPACT the 10 bytes of the first run are stored inside the node, starting at
// its properties field, instead of in a separate buffer.
TEST(Sax2Text, CompactStorageIsCopiedOutBeforeGrowing) {
  Handlers h(XML_PARSE_COMPACT);
  h.start("a");
  h.text("0123456789");
  xmlNode* t = xmlDocGetRootElement(h.doc())->firstChild;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->content, reinterpret_cast<xmlChar*>(&t->properties));
  h.text("abcdefghij");
  // After the append reaches 20 bytes, content points to its own buffer. properties and nsDefs are
  // both reset to null, so the inline bytes are not later read as pointers.
  EXPECT_NE(t->content, reinterpret_cast<xmlChar*>(&t->properties));
  EXPECT_EQ(t->properties, nullptr);
  EXPECT_EQ(t->nsDefs, nullptr);
  EXPECT_EQ(S(t->content), "0123456789abcdefghij");

  // Also when the append must go through a plain concatenation.
  h.start("b");
  h.text("short");
  // A capacity of 0 removes the spare room, so the append has to concatenate into a new buffer.
  // The compact storage must still be copied out, and nsDefs cleared.
  h.ctxt()->textCapacity = 0;
  h.text("+more");
  xmlNode* b = xmlDocGetRootElement(h.doc())->lastChild;
  EXPECT_EQ(S(b->firstChild->content), "short+more");
  EXPECT_EQ(b->firstChild->nsDefs, nullptr);
}

// In kText, "ab" sits at offsets 3 and 4 with '<' at 5, and the three blanks sit at 12 to 14 with
// '<' at 15. Text taken straight from the input buffer can then be interned, while the same bytes
// from another buffer are copied.
TEST(Sax2Text, ShortTextInsideTheInputIsInterned) {
  const char* kText = "<a>ab</a><b>   </b><c>abcd</c>";
  Handlers h(0, kText);
  const xmlChar* base = h.ctxt()->input->cur;
  h.start("a");
  xmlSAX2Characters(h.ctxt(), base + 3, 2);  // "ab" before '<'
  h.end();
  h.start("b");
  xmlSAX2Characters(h.ctxt(), base + 12, 3);  // blanks before '<'
  h.end();
  h.start("c");
  xmlSAX2Characters(h.ctxt(), base + 23, 4);  // longer, not blank
  h.end();
  h.start("d");
  xmlSAX2Characters(h.ctxt(), X("ab"), 2);  // outside the input: copied
  h.end();
  xmlNode* n = xmlDocGetRootElement(h.doc());
  xmlDict* dict = h.ctxt()->dict;
  // These follow document order: elements a, b, c, d.
  const bool expect_interned[] = {true, true, false, false};
  for (bool interned : expect_interned) {
    ASSERT_NE(n, nullptr);
    SCOPED_TRACE(S(n->name));
    EXPECT_EQ(xmlDictOwns(dict, n->firstChild->content), interned ? 1 : 0);
    n = n->nextSibling;
  }
  // Appending to interned text copies it out of the dictionary first.
  xmlNode* a = xmlDocGetRootElement(h.doc());
  // Makes element a current again and fakes a run of 2 bytes with capacity 3. The append of "cd"
  // then continues a's interned text and has to grow it.
  h.ctxt()->node = a;
  h.ctxt()->textLength = 2;
  h.ctxt()->textCapacity = 3;
  h.text("cd");
  // Restored so the context does not keep pointing into the tree once the test has finished
  // changing it.
  h.ctxt()->node = nullptr;
  EXPECT_EQ(S(a->firstChild->content), "abcd");
  // The result is a private copy, and the dictionary entry "ab" used by other nodes is left
  // unchanged.
  EXPECT_EQ(xmlDictOwns(dict, a->firstChild->content), 0);
  EXPECT_EQ(S(xmlDictLookup(dict, X("ab"), 2)), "ab");
}

// Blank runs between tags and short values are interned in the dictionary
// of the document being built, whatever was interned before on the same
// thread: runs of the same length but other bytes, a document still alive
// with another dictionary, and one freed before the next parse.
TEST(Sax2Text, InternedTextBelongsToItsOwnDictionary) {
  // The blank runs "\n    ", "\n\t\t\t\t" and "\n \t  " are all 5 bytes long, and "ab" and "ba"
  // are both 2. Pairs of the same length but different bytes must never resolve to one another's
  // entry.
  const char kSpaces[] = "<r>\n    <a v='ab'/>\n    <b/>\n</r>";
  const char kTabs[] = "<r>\n\t\t\t\t<a v='ba'/>\n \t  <b/>\n</r>";
  // Walks the root's children. For each element with an attribute it records the value, and for
  // each text node it records the content. Every recorded string must be owned by that document's
  // own dictionary.
  auto blanks = [](xmlDoc* doc) {
    std::vector<std::string> out;
    for (xmlNode* n = xmlDocGetRootElement(doc)->firstChild; n != nullptr; n = n->nextSibling) {
      if (n->properties != nullptr) {
        const xmlNode* value = n->properties->firstChild;
        EXPECT_EQ(xmlDictOwns(doc->dict, value->content), 1);
        out.push_back(S(value->content));
      }
      if (n->type != XML_TEXT_NODE) continue;
      EXPECT_EQ(xmlDictOwns(doc->dict, n->content), 1) << S(n->content);
      out.push_back(S(n->content));
    }
    return out;
  };
  // Child order is text, a, text, b, text. The attribute value of a therefore comes second,
  // between the first two blank runs.
  const std::vector<std::string> spaces = {"\n    ", "ab", "\n    ", "\n"};
  const std::vector<std::string> tabs = {"\n\t\t\t\t", "ba", "\n \t  ", "\n"};
  xmlDoc* first = xmlReadMemory(kSpaces, int(sizeof kSpaces - 1), "a.xml", nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(blanks(first), spaces);
  xmlDoc* second = xmlReadMemory(kTabs, int(sizeof kTabs - 1), "b.xml", nullptr, 0);
  ASSERT_NE(second, nullptr);
  // Each parse gets its own dictionary while the first document is still alive.
  EXPECT_NE(second->dict, first->dict);
  EXPECT_EQ(blanks(second), tabs);
  xmlFreeDoc(first);
  xmlFreeDoc(second);
  // After both documents are freed, repeated parses must still intern into each new dictionary and
  // give the same values.
  for (int i = 0; i < 3; ++i) {
    xmlDoc* again = xmlReadMemory(kSpaces, int(sizeof kSpaces - 1), "c.xml", nullptr, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(blanks(again), spaces);
    xmlFreeDoc(again);
  }
}

// The chunks are 10,000 bytes each. After 1000 of them the node holds 10,000,000 bytes, and the
// next append is refused and halts the parser. The loop stops early once the context reports that
// it has stopped.
TEST(Sax2Text, LengthLimitHaltsTheParser) {
  Handlers h;
  h.start("a");
  std::string chunk(10000, 'x');
  for (int i = 0; i < 1001 && !xmlCtxtIsStopped(h.ctxt()); ++i) h.text(chunk);
  ASSERT_FALSE(h.errors.empty());
  EXPECT_EQ(h.errors.back().code, XML_ERR_RESOURCE_LIMIT);
  EXPECT_NE(h.errors.back().message.find("Text node too long, try XML_PARSE_HUGE"),
            std::string::npos);
  // disableSAX set to 2 is the state left after the limit error.
  EXPECT_EQ(h.ctxt()->disableSAX, 2);
  xmlNode* t = xmlDocGetRootElement(h.doc())->firstChild;
  // The refused chunk is not added, but nothing already stored is removed.
  EXPECT_EQ(xmlStrlen(t->content), 10000000);  // what was added stays
}

// An undeclared prefix is folded into the element name as "p:e", with no namespace attached. The
// joined name is interned only when a dictionary is in use.
TEST(Sax2Names, UndeclaredPrefixKeepsTheQualifiedName) {
  for (int options : {0, static_cast<int>(XML_PARSE_NO_DICT)}) {
    SCOPED_TRACE(options);
    Handlers h(options);
    h.start("e", "p");
    xmlNode* e = xmlDocGetRootElement(h.doc());
    EXPECT_EQ(S(e->name), "p:e");
    EXPECT_EQ(e->ns, nullptr);
    EXPECT_EQ(xmlDictOwns(h.ctxt()->dict, e->name), options == 0 ? 1 : 0);
  }
}

// Attributes of one tag with several prefixes, repeated and interleaved,
// one of them redeclared on the tag itself and one undeclared: each gets
// the record of its own binding.
TEST(Sax2Names, AttributePrefixesResolvedEachToItsBinding) {
  // On e, b is redeclared on the tag itself, so every b: attribute of e resolves to urn:b2,
  // including y, which comes before the declaration. q is never declared, so q:v keeps its
  // qualified name. The xml prefix is bound without any declaration. On f the outer binding of b
  // applies again.
  constexpr char kDoc[] =
      "<r xmlns:a='urn:a' xmlns:b='urn:b'>"
      "<a:e a:x='1' b:y='2' a:z='3' xmlns:b='urn:b2' b:w='4' q:v='5' xml:lang='en' c='6'/>"
      "<b:f b:x='7' a:y='8' b:z='9'/></r>";
  for (int options : {0, static_cast<int>(XML_PARSE_NO_DICT)}) {
    SCOPED_TRACE(options);
    xmlDoc* doc = xmlReadMemory(kDoc, int(sizeof kDoc - 1), "p.xml", nullptr, options);
    ASSERT_NE(doc, nullptr);
    std::string got;
    for (xmlNode* e = xmlDocGetRootElement(doc)->firstChild; e != nullptr; e = e->nextSibling) {
      got += S(e->name) + "=" + (e->ns != nullptr ? S(e->ns->href) : "-") + ";";
      for (xmlAttr* a = e->properties; a != nullptr; a = a->nextSibling)
        got += S(a->name) + "=" + (a->ns != nullptr ? S(a->ns->href) : "-") + ";";
    }
    EXPECT_EQ(got,
              "e=urn:a;x=urn:a;y=urn:b2;z=urn:a;w=urn:b2;q:v=-;lang=http://www.w3.org/XML/1998/"
              "namespace;c=-;f=urn:b;x=urn:b;y=urn:a;z=urn:b;");
    xmlFreeDoc(doc);
  }
}

// The element line field is capped, so 70000 is stored as 65535 in both modes. Only with
// XML_PARSE_BIG_LINES does the text node also keep the full number, in psvi.
TEST(Sax2Lines, BigLinesKeepTheFullNumberOnText) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    Handlers h(big ? XML_PARSE_BIG_LINES : 0);
    h.ctxt()->input->line = 7;
    h.start("a");
    h.ctxt()->input->line = 70000;
    h.start("b");
    h.text("t");
    xmlNode* a = xmlDocGetRootElement(h.doc());
    xmlNode* b = a->firstChild;
    EXPECT_EQ(a->line, 7);
    EXPECT_EQ(b->line, 65535);
    EXPECT_EQ(b->firstChild->line, 65535);
    EXPECT_EQ(reinterpret_cast<intptr_t>(b->firstChild->psvi), big ? 70000 : 0);
  }
}

// The depth limit is 256 nodes by default and 2048 with XML_PARSE_HUGE. Going exactly to the limit
// raises no error.
TEST(Sax2NodeStack, DepthLimitHaltsAndDropsTheElement) {
  struct Case {
    int options, limit;
  };
  for (Case c : {Case{0, 256}, Case{XML_PARSE_HUGE, 2048}}) {
    SCOPED_TRACE(c.limit);
    Handlers h(c.options);
    for (int i = 0; i < c.limit; ++i) h.start("e");
    EXPECT_TRUE(h.errors.empty());
    EXPECT_EQ(h.ctxt()->nodeCount, c.limit);
    xmlNode* deepest = h.ctxt()->node;
    // The element one past the limit is neither pushed nor attached under the deepest node, and
    // exactly one error is recorded.
    h.start("over");
    EXPECT_EQ(h.ctxt()->nodeCount, c.limit);
    EXPECT_EQ(deepest->firstChild, nullptr);
    EXPECT_EQ(h.ctxt()->disableSAX, 2);
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].code, XML_ERR_RESOURCE_LIMIT);
    EXPECT_EQ(h.errors[0].message, "Excessive depth in document: " + std::to_string(c.limit) +
                                       ", use XML_PARSE_HUGE option\n");
  }
}

// Each pop returns the node that was on top and makes its parent current. Popping an empty stack
// returns null instead of failing.
TEST(Sax2NodeStack, PopReturnsTopAndExposesParent) {
  Handlers h;
  h.start("a");
  h.start("b");
  xmlNode* a = xmlDocGetRootElement(h.doc());
  EXPECT_EQ(qx::node_pop(h.ctxt()), a->firstChild);
  EXPECT_EQ(h.ctxt()->node, a);
  EXPECT_EQ(qx::node_pop(h.ctxt()), a);
  EXPECT_EQ(h.ctxt()->node, nullptr);
  EXPECT_EQ(qx::node_pop(h.ctxt()), nullptr);
}

// Splitting happens at the first colon only, so "a:b:c" gives prefix a and local part "b:c". A
// colon at either end means no split, and the whole name comes back as the local part. The prefix
// is allocated, so the caller frees it.
TEST(Sax2Names, SplitQName4) {
  struct Case {
    const char *name, *local, *prefix;
  };
  const Case kCases[] = {{"a:b", "b", "a"},
                         {"a:b:c", "b:c", "a"},
                         {":a", ":a", nullptr},
                         {"a:", "a:", nullptr},
                         {"abc", "abc", nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    xmlChar* prefix = nullptr;
    const xmlChar* local = qx::xmlSplitQName4(X(c.name), &prefix);
    EXPECT_EQ(S(local), c.local);
    EXPECT_EQ(S(prefix), c.prefix ? c.prefix : "(null)");
    xmlFree(prefix);
  }
}

// Attributes come as five pointers each: local name, prefix, URI, value start and value end. Here
// one xml:id attribute is given per element with no DTD present.
TEST(Sax2Ids, XmlIdIsRegisteredAndCheckedWithoutDtd) {
  Handlers h;
  const xmlChar* xml = h.intern("xml");
  const xmlChar* id = h.intern("id");
  const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";
  struct Case {
    const char* value;
    bool valid;
  };
  h.start("root");
  for (Case c : {Case{"good", true}, Case{"1bad", false}}) {
    SCOPED_TRACE(c.value);
    const xmlChar* value = X(c.value);
    const xmlChar* attrs[5] = {id, xml, X(kXmlNs), value, value + xmlStrlen(value)};
    h.errors.clear();
    xmlSAX2StartElementNs(h.ctxt(), h.intern("e"), nullptr, nullptr, 0, nullptr, 1, 0, attrs);
    // Even the value that is not an NCName is registered as an ID. The error is reported next to
    // the registration, not in place of it.
    xmlAttr* attr = xmlGetID(h.doc(), value);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->ns, xmlSearchNs(h.doc(), h.ctxt()->node, xml));
    if (c.valid) {
      EXPECT_TRUE(h.errors.empty());
    } else {
      ASSERT_EQ(h.errors.size(), 1u);
      EXPECT_EQ(h.errors[0].code, XML_DTD_XMLID_VALUE);
      EXPECT_EQ(h.errors[0].message, "xml:id : attribute value 1bad is not an NCName\n");
    }
    h.end();
  }
  // The bad value leaves the context marked as not valid.
  EXPECT_EQ(h.ctxt()->valid, 0);
}

// Without entity replacement, a value coming from outside the input buffer is split at its
// reference. "one&ent;two" becomes a text node, an entity reference node and another text node.
TEST(Sax2Attributes, ValuesWithReferencesBecomeReferenceNodes) {
  Handlers h;
  // A value outside the input ending in a 0 byte may hold references kept
  // by the attribute-value parser.
  const xmlChar* kept = X("one&ent;two");
  const xmlChar* attrs[5] = {h.intern("a"), nullptr, nullptr, kept, kept + xmlStrlen(kept)};
  xmlSAX2StartElementNs(h.ctxt(), h.intern("e"), nullptr, nullptr, 0, nullptr, 1, 0, attrs);
  xmlAttr* a = xmlDocGetRootElement(h.doc())->properties;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(qxtest::dump_node(a->firstChild),
            "TEXT \"one\"\n");  // followed by siblings:
  ASSERT_NE(a->firstChild->nextSibling, nullptr);
  EXPECT_EQ(a->firstChild->nextSibling->type, XML_ENTITY_REF_NODE);
  EXPECT_EQ(S(a->lastChild->content), "two");

  // With replacement on, the same value is stored whole, as one text node holding the raw
  // characters.
  h.ctxt()->replaceEntities = 1;
  xmlSAX2StartElementNs(h.ctxt(), h.intern("f"), nullptr, nullptr, 0, nullptr, 1, 0, attrs);
  xmlAttr* f = h.ctxt()->node->properties;
  EXPECT_EQ(f->firstChild, f->lastChild);
  EXPECT_EQ(S(f->firstChild->content), "one&ent;two");
}

// Two attributes are passed with one counted as defaulted, and the defaulted ones come last. The
// defaulted attribute is added only under XML_PARSE_DEFAULT_ATTRS.
TEST(Sax2Attributes, DefaultedAttributesNeedCompleteAttrs) {
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    Handlers h(complete ? XML_PARSE_DEFAULT_ATTRS : 0);
    const xmlChar* v = X("v");
    const xmlChar* attrs[10] = {h.intern("given"),     nullptr, nullptr, v, v + 1,
                                h.intern("defaulted"), nullptr, nullptr, v, v + 1};
    xmlSAX2StartElementNs(h.ctxt(), h.intern("e"), nullptr, nullptr, 0, nullptr, 2, 1, attrs);
    xmlAttr* a = xmlDocGetRootElement(h.doc())->properties;
    EXPECT_EQ(S(a->name), "given");
    EXPECT_EQ(a->nextSibling != nullptr, complete);
  }
}

TEST(Sax2Entities, LookupFollowsSubsetAndStandaloneRules) {
  Handlers h;
  xmlDoc* doc = h.doc();
  // The internal subset gets "in" and "pe", and the DTD created by xmlNewDtd gets "out". Lookup
  // can then be checked against each subset separately.
  xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlNewDtd(doc, X("r"), nullptr, X("ext.dtd"));
  ASSERT_NE(xmlAddDocEntity(doc, X("in"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("i")),
            nullptr);
  ASSERT_NE(xmlAddDtdEntity(doc, X("out"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("o")),
            nullptr);
  ASSERT_NE(xmlAddDocEntity(doc, X("pe"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, X("p")),
            nullptr);
  xmlParserCtxt* ctxt = h.ctxt();

  // A predefined name returns the shared predefined entity rather than a copy.
  EXPECT_EQ(xmlSAX2GetEntity(ctxt, X("lt")), xmlGetPredefinedEntity(X("lt")));
  EXPECT_EQ(S(xmlSAX2GetEntity(ctxt, X("in"))->content), "i");
  EXPECT_EQ(S(xmlSAX2GetEntity(ctxt, X("out"))->content), "o");
  EXPECT_EQ(xmlSAX2GetEntity(ctxt, X("none")), nullptr);
  EXPECT_EQ(S(xmlSAX2GetParameterEntity(ctxt, X("pe"))->content), "p");
  // Parameter-entity lookup does not find a general entity of the same name.
  EXPECT_EQ(xmlSAX2GetParameterEntity(ctxt, X("in")), nullptr);
  EXPECT_TRUE(h.errors.empty());

  // Once the document is declared standalone, an entity found only in the external subset is still
  // returned, but it raises XML_ERR_NOT_STANDALONE. The standalone flag itself is not changed.
  doc->standalone = 1;
  EXPECT_EQ(xmlSAX2IsStandalone(ctxt), 1);
  EXPECT_EQ(S(xmlSAX2GetEntity(ctxt, X("in"))->content), "i");
  EXPECT_TRUE(h.errors.empty());
  xmlEntity* out = xmlSAX2GetEntity(ctxt, X("out"));
  ASSERT_NE(out, nullptr);  // still found, but reported
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_NOT_STANDALONE);
  EXPECT_EQ(h.errors[0].message,
            "Entity(out) document marked standalone but requires external subset\n");
  EXPECT_EQ(doc->standalone, 1);

  ctxt->inSubset = 2;  // inside the external subset: no complaint
  h.errors.clear();
  EXPECT_NE(xmlSAX2GetEntity(ctxt, X("out")), nullptr);
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(doc->standalone, 1);
}

// Public id, system id, line and column are all read from the current input. The input was created
// with no public id, so that query gives null.
TEST(Sax2Queries, LocatorAndSubsetQueries) {
  Handlers h;
  xmlParserCtxt* ctxt = h.ctxt();
  ctxt->input->line = 12;
  ctxt->input->column = 34;
  EXPECT_EQ(xmlSAX2GetPublicId(ctxt), nullptr);
  EXPECT_EQ(S(xmlSAX2GetSystemId(ctxt)), "mem.xml");
  EXPECT_EQ(xmlSAX2GetLineNumber(ctxt), 12);
  EXPECT_EQ(xmlSAX2GetColumnNumber(ctxt), 34);
  EXPECT_EQ(xmlSAX2HasInternalSubset(ctxt), 0);
  EXPECT_EQ(xmlSAX2HasExternalSubset(ctxt), 0);
  // A second internal subset replaces the first in place, so the DTD stays the document's only
  // child.
  xmlSAX2InternalSubset(ctxt, X("r"), X("pub"), X("sys"));
  EXPECT_EQ(xmlSAX2HasInternalSubset(ctxt), 1);
  xmlSAX2InternalSubset(ctxt, X("s"), nullptr, nullptr);  // replaces the first
  EXPECT_EQ(S(h.doc()->intSubset->name), "s");
  EXPECT_EQ(h.doc()->firstChild, reinterpret_cast<xmlNode*>(h.doc()->intSubset));
  EXPECT_EQ(h.doc()->firstChild->nextSibling, nullptr);

  // Null contexts are ignored everywhere.
  EXPECT_EQ(xmlSAX2GetSystemId(nullptr), nullptr);
  EXPECT_EQ(xmlSAX2GetLineNumber(nullptr), 0);
  EXPECT_EQ(xmlSAX2IsStandalone(nullptr), 0);
  EXPECT_EQ(xmlSAX2GetEntity(nullptr, X("lt")), nullptr);
  xmlSAX2StartDocument(nullptr);
  xmlSAX2EndDocument(nullptr);
  xmlSAX2StartElementNs(nullptr, X("a"), nullptr, nullptr, 0, nullptr, 0, 0, nullptr);
  xmlSAX2StartElement(nullptr, X("a"), nullptr);
  xmlSAX2Characters(nullptr, X("a"), 1);
  xmlSAX2EntityDecl(nullptr, X("e"), 1, nullptr, nullptr, nullptr);
  xmlSAX2AttributeDecl(nullptr, X("e"), X("a"), 1, 1, nullptr, xmlCreateEnumeration(X("v")));
}

// ---- Non-namespace start tags ----

TEST(Sax2Plain, NamespacesDeclaredAmongAttributes) {
  // With XML_PARSE_SAX1, attributes arrive as name and value pairs ending in a null pointer.
  // Namespace declarations among them are applied before the other attributes and the element name
  // are resolved, so p:a gets urn:p from the same list.
  Handlers h(XML_PARSE_SAX1);
  const xmlChar* outer[] = {X("xmlns"), X("urn:d"), X("xmlns:p"), X("urn:p"), X("p:a"), X("1"),
                            X("b"),     X("2"),     X("q:c"),     X("3"),     nullptr};
  xmlSAX2StartElement(h.ctxt(), X("root"), outer);
  // xmlns="" removes the default namespace for the element that carries it, yet p:inner still
  // resolves p through its parent.
  const xmlChar* inner[] = {X("xmlns"), X(""), nullptr};
  xmlSAX2StartElement(h.ctxt(), X("p:inner"), inner);
  xmlSAX2EndElement(h.ctxt(), X("p:inner"));
  xmlSAX2StartElement(h.ctxt(), X("plain"), inner);
  xmlSAX2EndElement(h.ctxt(), X("plain"));
  // The undeclared prefix u is only a warning, and the element gets a declaration of u with a null
  // URI. The undeclared attribute prefix q is an error, and q:c keeps its qualified name.
  xmlSAX2StartElement(h.ctxt(), X("u:x"), nullptr);
  xmlSAX2EndElement(h.ctxt(), X("u:x"));
  xmlSAX2EndElement(h.ctxt(), X("root"));
  EXPECT_EQ(h.dump(),
            "DOCUMENT version=\"1.0\" encoding=(null) standalone=-1\n"
            "  ELEMENT root {urn:d}\n"
            "    NS =\"urn:d\"\n"
            "    NS p=\"urn:p\"\n"
            "    ATTR p:a {urn:p} \"1\"\n"
            "    ATTR b \"2\"\n"
            "    ATTR q:c \"3\"\n"
            "    ELEMENT p:inner {urn:p}\n"
            "      NS =\"\"\n"
            "    ELEMENT plain\n"
            "      NS =\"\"\n"
            "    ELEMENT u:x\n"
            "      NS u=(null)\n");
  ASSERT_EQ(h.errors.size(), 2u);
  EXPECT_EQ(h.errors[0].code, XML_NS_ERR_UNDEFINED_NAMESPACE);
  EXPECT_EQ(h.errors[0].message, "Namespace prefix q of attribute c is not defined\n");
  EXPECT_EQ(h.errors[1].code, XML_NS_ERR_UNDEFINED_NAMESPACE);
  EXPECT_EQ(h.errors[1].level, XML_ERR_WARNING);
  EXPECT_EQ(h.errors[1].message, "Namespace prefix u is not defined\n");
}

// p:a and q:a both resolve to the same URI and local name. Only the first is kept, and the
// document is marked not well-formed.
TEST(Sax2Plain, AttributeRedefinedThroughTwoPrefixes) {
  Handlers h(XML_PARSE_SAX1);
  const xmlChar* atts[] = {X("xmlns:p"), X("urn:x"), X("xmlns:q"), X("urn:x"), X("p:a"),
                           X("1"),       X("q:a"),   X("2"),       nullptr};
  xmlSAX2StartElement(h.ctxt(), X("e"), atts);
  xmlNode* e = xmlDocGetRootElement(h.doc());
  ASSERT_NE(e->properties, nullptr);
  EXPECT_EQ(e->properties->nextSibling, nullptr);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_ATTRIBUTE_REDEFINED);
  EXPECT_EQ(h.errors[0].message, "Attribute a in urn:x redefined\n");
  EXPECT_EQ(h.ctxt()->wellFormed, 0);
}

// An empty URI for a prefix is an error. A relative or unparsable URI for a prefix is warned about
// only under XML_PARSE_PEDANTIC. A relative default namespace is always warned about, and an empty
// default namespace is accepted.
TEST(Sax2Plain, NamespaceValueChecks) {
  struct Case {
    const char *name, *value;
    int options, code, level;
    const char* message;
  };
  const Case kCases[] = {
      {"xmlns:p", "", 0, XML_NS_ERR_EMPTY, XML_ERR_ERROR, "Empty namespace name for prefix p\n"},
      {"xmlns:p", "rel/path", 0, 0, 0, nullptr},
      {"xmlns:p", "rel/path", XML_PARSE_PEDANTIC, XML_WAR_NS_URI_RELATIVE, XML_ERR_WARNING,
       "xmlns:p: URI rel/path is not absolute\n"},
      {"xmlns:p", "a b:", XML_PARSE_PEDANTIC, XML_WAR_NS_URI, XML_ERR_WARNING,
       "xmlns:p: a b: not a valid URI\n"},
      {"xmlns", "rel", 0, XML_WAR_NS_URI_RELATIVE, XML_ERR_WARNING,
       "xmlns: URI rel is not absolute\n"},
      {"xmlns", "", 0, 0, 0, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    Handlers h(XML_PARSE_SAX1 | c.options);
    const xmlChar* atts[] = {X(c.name), X(c.value), nullptr};
    xmlSAX2StartElement(h.ctxt(), X("e"), atts);
    if (c.message == nullptr) {
      EXPECT_TRUE(h.errors.empty());
    } else {
      ASSERT_EQ(h.errors.size(), 1u);
      EXPECT_EQ(h.errors[0].code, c.code);
      EXPECT_EQ(h.errors[0].level, c.level);
      EXPECT_EQ(h.errors[0].message, c.message);
    }
    // The declaration is made in every case.
    EXPECT_NE(xmlDocGetRootElement(h.doc())->nsDefs, nullptr);
  }
}

// The missing DTD is reported at the first element only. Validation is then switched off, so the
// second element adds no second report.
TEST(Sax2Plain, ValidatingWithoutDtdIsReportedOnce) {
  Handlers h(XML_PARSE_SAX1 | XML_PARSE_VALIDATE);
  xmlSAX2StartElement(h.ctxt(), X("e"), nullptr);
  xmlSAX2StartElement(h.ctxt(), X("f"), nullptr);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_NO_DTD);
  EXPECT_EQ(h.errors[0].message, "Validation failed: no DTD found !");
  EXPECT_EQ(h.ctxt()->valid, 0);
  EXPECT_EQ(h.ctxt()->validate, 0);
}

// ---- Allocation failure ----

// Keeps the out-of-memory reports of a failure sweep off standard error.
struct QuietErrors {
  // Replaces the global structured error handler with one that discards reports. The destructor
  // passes null to undo this when the sweep ends.
  QuietErrors() {
    xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

// Builds a small tree through every content handler; the handlers must
// report each failure, keep the tree consistent and leak nothing.
void build_everything(xmlParserCtxt* ctxt) {
  // Names are interned into the context dictionary, as the parser would pass them. If creating the
  // document fails there is nothing to build on, so the build stops.
  auto in = [&](const char* s) { return xmlDictLookup(ctxt->dict, X(s), -1); };
  xmlSAX2StartDocument(ctxt);
  if (ctxt->document == nullptr) return;
  xmlSAX2InternalSubset(ctxt, X("r"), nullptr, nullptr);
  // With inSubset at 1, the declarations and the comment that follow go into the internal subset
  // rather than the element tree.
  ctxt->inSubset = 1;
  xmlChar value[] = "v";
  xmlSAX2EntityDecl(ctxt, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, value);
  xmlSAX2AttributeDecl(ctxt, X("r"), X("p:a"), XML_ATTR_TYPE_ENUMERATION, XML_ATTR_DEFAULT_NONE,
                       X("x"), xmlCreateEnumeration(X("x")));
  xmlSAX2NotationDecl(ctxt, X("n"), X("pub"), nullptr);
  xmlSAX2Comment(ctxt, X("in dtd"));
  ctxt->inSubset = 0;
  const xmlChar* ns[2] = {in("p"), X("urn:p")};
  const xmlChar* v = X("val&e;");
  // Attribute a is bound to prefix p and takes all 6 bytes of "val&e;". Attribute b has no prefix
  // and takes only the first 3 bytes, "val".
  const xmlChar* attrs[10] = {in("a"), in("p"), X("urn:p"), v, v + 6,
                              in("b"), nullptr, nullptr,    v, v + 3};
  xmlSAX2StartElementNs(ctxt, in("r"), in("p"), X("urn:p"), 1, ns, 2, 0, attrs);
  // The two runs must merge into one "text more" node, as the expected dump shows.
  xmlSAX2Characters(ctxt, X("text "), 5);
  xmlSAX2Characters(ctxt, X("more"), 4);
  xmlSAX2CDataBlock(ctxt, X("cdata"), 5);
  xmlSAX2Comment(ctxt, X("c"));
  xmlSAX2ProcessingInstruction(ctxt, X("pi"), X("d"));
  xmlSAX2Reference(ctxt, X("e"));
  // A non-namespace start tag nested inside a namespace element, which tests both handler families
  // on one node stack.
  const xmlChar* sax1[] = {X("xmlns:q"), X("urn:q"), X("q:x"), X("1"), nullptr};
  xmlSAX2StartElement(ctxt, X("q:child"), sax1);
  xmlSAX2EndElement(ctxt, X("q:child"));
  xmlSAX2EndElementNs(ctxt, nullptr, nullptr, nullptr);
  xmlSAX2EndDocument(ctxt);
}

// Runs the build once per failing allocation, in both failure modes of the sweep helper.
TEST(Sax2Oom, EveryAllocationOfTheHandlersCanFail) {
  QuietErrors quiet;
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          xmlParserCtxt* ctxt = xmlNewParserCtxt();
          // Creating the context may itself be the allocation that fails. That is acceptable only
          // if the sweep reports that it injected a failure.
          if (ctxt == nullptr) {
            EXPECT_TRUE(fail.triggered());
            return;
          }
          xmlCtxtUseOptions(ctxt, XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
          build_everything(ctxt);
          // A run with no injected failure must produce the full tree and no error code.
          if (!fail.triggered()) {
            EXPECT_EQ(ctxt->errNo, 0);
            EXPECT_EQ(qxtest::dump_tree(ctxt->document),
                      "DOCUMENT version=\"1.0\" encoding=(null) standalone=-1\n"
                      "  DTD r public=(null) system=(null)\n"
                      "    ENTITY_DECL e internal \"v\"\n"
                      "    ATTRIBUTE_DECL r p:a default=\"x\"\n"
                      "    COMMENT \"in dtd\"\n"
                      "  ELEMENT p:r {urn:p}\n"
                      "    NS p=\"urn:p\"\n"
                      "    ATTR a \"val&e;\"\n"
                      "    ATTR b \"val\"\n"
                      "    TEXT \"text more\"\n"
                      "    CDATA \"cdata\"\n"
                      "    COMMENT \"c\"\n"
                      "    PI pi \"d\"\n"
                      "    ENTITY_REF e\n"
                      "    ELEMENT q:child {urn:q}\n"
                      "      NS q=\"urn:q\"\n"
                      "      ATTR q:x {urn:q} \"1\"\n");
          } else if (ctxt->errNo != 0) {
            EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
          }
          xmlFreeDoc(ctxt->document);
          ctxt->document = nullptr;
          xmlFreeParserCtxt(ctxt);
        },
        mode);
    // More than 20 runs shows that the sweep actually reached the handlers' allocations, not just
    // the setup.
    EXPECT_GT(runs, 20);
  }
}

}  // namespace
