// Debug dumps and the structural check: safe string printing, indentation,
// a whole fixture document against its expected dump, DTDs and entity
// tables, hand-broken trees caught by the check, and dumps that allocate
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets the bytes of s as xmlChar without copying, so the result is only valid while s is.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// What fn writes to a stream.
std::string capture(const std::function<void(FILE*)>& fn) {
  // open_memstream owns and grows this buffer; data and size are only current after a flush or
  // close.
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  fn(f);
  // The stream must be closed before data and size are read, or the last writes may not have
  // reached the buffer yet.
  fclose(f);
  // Built with an explicit length, so any NUL bytes the dump writes are kept.
  std::string out(data, size);
  // The buffer was allocated by the stream through malloc, so it is released with free.
  free(data);
  return out;
}

xmlDoc* parse(const std::string& text, int options = 0, const char* url = "d.xml") {
  xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), url, nullptr, options);
  // EXPECT_NE rather than ASSERT_NE, because a fatal assertion cannot return a value; callers
  // still see the null and stop there with ASSERT_NE.
  EXPECT_NE(doc, nullptr) << text;
  return doc;
}

TEST(DebugDumpString, SafePrinting) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  // The cases show the rules: tab, newline and carriage return print as a space, each byte above
  // 0x7F prints as '#' plus two hex digits (C3 A9 gives "#C3#A9"), and a 40-character string
  // prints whole while a 50-character one is cut after 40 with "...".
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"blanks", "a\tb\nc\rd e", "a b c d e"},
      {"high_bytes", "caf\xC3\xA9", "caf#C3#A9"},
      {"forty", "0123456789012345678901234567890123456789",
       "0123456789012345678901234567890123456789"},
      {"fifty", "01234567890123456789012345678901234567890123456789",
       "0123456789012345678901234567890123456789..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpString(f, X(c.in)); }), c.want);
  }
  // A null string prints the literal "(NULL)" rather than nothing.
  EXPECT_EQ(capture([](FILE* f) { xmlDebugDumpString(f, nullptr); }), "(NULL)");
}

TEST(DebugDump, IndentationStopsAtOneHundredSpaces) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  // xmlAddChild returns the added node, so c is the comment itself.
  xmlNode* c = xmlAddChild(root, xmlNewDocComment(doc, X("hi")));
  std::string spaces(100, ' ');
  // Indentation is two spaces per depth level, and the content line sits one level deeper; at
  // depth 60 that would be 120 and 122 spaces, but both lines are capped at 100.
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpOneNode(f, c, 60); }),
            spaces + "COMMENT\n" + spaces + "content=hi\n");
  // At depth 3 the same rule gives 6 spaces for the node line and 8 for its content.
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpOneNode(f, c, 3); }),
            "      COMMENT\n        content=hi\n");
  xmlFreeDoc(doc);
}

TEST(DebugDump, FixtureDocument) {
  xmlDoc* doc = parse(qxtest::read_fixture("extras/dump.xml"), 0, "dump.xml");
  ASSERT_NE(doc, nullptr);
  std::string got = capture([&](FILE* f) { xmlDebugDumpDocument(f, doc); });
  EXPECT_EQ(got, qxtest::read_fixture("extras/dump.out"));
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpDTD(f, doc->intSubset); }),
            qxtest::read_fixture("extras/dump-dtd.out"));
  // Table order is the hash table's: each entity's lines are looked for.
  std::string entities = capture([&](FILE* f) { xmlDebugDumpEntities(f, doc); });
  // rfind with start position 0 only matches at offset 0, so this is a prefix test.
  EXPECT_EQ(entities.rfind("DOCUMENT\nEntities in internal subset\n", 0), 0u) << entities;
  // Each entity line carries both the text as written (orig, with the character reference) and the
  // expanded UTF-8 content.
  EXPECT_NE(entities.find("who : INTERNAL GENERAL, \n orig \"caf&#xE9; crew\"\n"
                          " content \"caf\xC3\xA9 crew\"\n"),
            std::string::npos)
      << entities;
  EXPECT_NE(entities.find("ext : EXTERNAL PARSED, ID \"-//Q//ENTITIES Ext//EN\" SYSTEM "
                          "\"ext.xml\"\n"),
            std::string::npos)
      << entities;
  EXPECT_NE(entities.find("No entities in external subset\n"), std::string::npos);
  // A fresh well-formed document passes the check silently.
  EXPECT_EQ(capture([&](FILE* f) { EXPECT_EQ(xmlDebugCheckDocument(f, doc), 0); }), "");
  xmlFreeDoc(doc);
}

TEST(DebugDump, NullAndEmpty) {
  EXPECT_EQ(capture([](FILE* f) { xmlDebugDumpDocument(f, nullptr); }), "DOCUMENT == NULL !\n");
  EXPECT_EQ(capture([](FILE* f) { xmlDebugDumpDTD(f, nullptr); }), "DTD is NULL\n");
  EXPECT_EQ(capture([](FILE* f) { xmlDebugDumpNode(f, nullptr, 0); }), "node is NULL\n");
  xmlDoc* doc = xmlNewDoc(nullptr);
  // An internal subset with public and system identifiers but no declarations; the dump prints the
  // header and then "DTD is empty" four spaces in.
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), X("-//P//EN"), X("r.dtd"));
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpDTD(f, dtd); }),
            "DTD(r), PUBLIC -//P//EN, SYSTEM r.dtd\n    DTD is empty\n");
  // The expected text shows version=1.0 even though xmlNewDoc was given no version.
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpDocumentHead(f, doc); }), "DOCUMENT\nversion=1.0\n");
  // Only the heading changes with the document type; the version line stays the same.
  doc->type = XML_HTML_DOCUMENT_NODE;
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpDocumentHead(f, doc); }),
            "HTML DOCUMENT\nversion=1.0\n");
  // The type is put back before freeing, so the document is freed as the kind it was created as.
  doc->type = XML_DOCUMENT_NODE;
  xmlFreeDoc(doc);
}

// Dumps run the structural checks too: a detached tree without document
// reports what is missing after each node.
TEST(DebugDump, AttributesAndNodesWithoutDocument) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNewProp(e, X("a"), X("v"));
  // At depth 1 the attribute is indented two spaces, its text child four and the content six; the
  // PBM notes appear inline, while the ERROR lines for the text and the attribute come after all
  // dumped lines.
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpAttrList(f, e->properties, 1); }),
            "  ATTRIBUTE a\n    TEXT\n    PBM: doc == NULL !!!\n      content=v\n"
            "ERROR 5014: Node has no doc\nERROR 5014: Node has no doc\n");
  // Dumping the element adds its own PBM note, and after the attribute's errors come the
  // element's: no parent, then no doc.
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugDumpNode(f, e, 0); }),
            "ELEMENT e\nPBM: doc == NULL !!!\n  ATTRIBUTE a\n    TEXT\n    PBM: doc == NULL !!!\n"
            "      content=v\nERROR 5014: Node has no doc\nERROR 5014: Node has no doc\n"
            "ERROR 5013: Node has no parent\nERROR 5014: Node has no doc\n");
  xmlFreeNode(e);
}

// One hand-broken tree per case; the check reports the listed error
// numbers, in order, and returns their count.
struct BrokenCase {
  const char* name;
  // The second document gives a foreign document or namespace that the breaker can point into.
  std::function<void(xmlDoc*, xmlDoc*)> breaker;  // (doc, another doc)
  // Must leave the tree exactly consistent again: the loop checks that the mended document reports
  // nothing before freeing it.
  std::function<void(xmlDoc*)> mender;            // undoes it before freeing
  // Also fixes the expected return value, which is compared against the number of newlines here.
  std::string want;                               // "ERROR n: ..." lines
};

TEST(DebugCheck, HandBrokenTrees) {
  // Root r declares prefix p and has three empty children, so firstChild is a, a's next is b and
  // lastChild is c.
  constexpr char kDoc[] = "<r xmlns:p='urn:p'><a/><b/><c/></r>";
  // These are static so that the captureless breaker and mender lambdas can share them between
  // each other.
  static xmlChar* loose_name = nullptr;
  static xmlNode* saved = nullptr;
  static xmlNs* loose_ns = nullptr;
  const BrokenCase cases[] = {
      {"broken_prev",
       [](xmlDoc* d, xmlDoc*) { xmlDocGetRootElement(d)->lastChild->prevSibling = nullptr; },
       [](xmlDoc* d) {
         xmlNode* r = xmlDocGetRootElement(d);
         // c's previous sibling is b, reached as a's next.
         r->lastChild->prevSibling = r->firstChild->nextSibling;
       },
       "ERROR 5021: Node next->prev : forward link wrong\n"
       "ERROR 5018: Node has no prev and not first of parent list\n"},
      {"back_link",
       [](xmlDoc* d, xmlDoc*) {
         xmlNode* r = xmlDocGetRootElement(d);
         // c's prev now points at a: b's forward link no longer matches (5021), and a's next is b
         // rather than c (5019).
         r->lastChild->prevSibling = r->firstChild;
       },
       [](xmlDoc* d) {
         xmlNode* r = xmlDocGetRootElement(d);
         r->lastChild->prevSibling = r->firstChild->nextSibling;
       },
       "ERROR 5021: Node next->prev : forward link wrong\n"
       "ERROR 5019: Node prev->next : back link wrong\n"},
      {"wrong_parent",
       [](xmlDoc* d, xmlDoc*) {
         xmlNode* r = xmlDocGetRootElement(d);
         r->firstChild->nextSibling->parent = r->firstChild;
       },
       [](xmlDoc* d) {
         xmlNode* r = xmlDocGetRootElement(d);
         // b's real parent is the root.
         r->firstChild->nextSibling->parent = r;
       },
       // a's next has another parent; so has b's (c, whose parent is r)
       "ERROR 5029: Node next->prev : forward link wrong\n"
       "ERROR 5029: Node next->prev : forward link wrong\n"},
      {"wrong_document",
       [](xmlDoc* d, xmlDoc* other) { xmlDocGetRootElement(d)->firstChild->doc = other; },
       [](xmlDoc* d) { xmlDocGetRootElement(d)->firstChild->doc = d; },
       "ERROR 5017: Node doc differs from parent's one\n"},
      {"name_outside_dictionary",
       [](xmlDoc* d, xmlDoc*) {
         xmlNode* a = xmlDocGetRootElement(d)->firstChild;
         // A heap copy with the same text, so the name matches but is not the string held by the
         // document's dictionary.
         loose_name = xmlStrdup(X("a"));
         // Kept so the mender can reach a without walking the tree again.
         saved = a;
         a->name = loose_name;
       },
       [](xmlDoc*) {
         // The dictionary lookup returns the document's interned "a", so a gets back a
         // dictionary-owned name before the loose copy is freed, and a's name never points at
         // freed memory.
         saved->name = xmlDictLookup(saved->doc->dict, X("a"), -1);
         xmlFree(loose_name);
       },
       "ERROR 5035: Name is not from the document dictionary 'a'\n"},
      {"namespace_hidden",
       [](xmlDoc* d, xmlDoc* other) {
         // The other document's root declares the same prefix p, but that declaration lies outside
         // this tree, so it is reported as not in scope.
         xmlDocGetRootElement(d)->firstChild->ns = xmlDocGetRootElement(other)->nsDefs;
       },
       [](xmlDoc* d) { xmlDocGetRootElement(d)->firstChild->ns = nullptr; },
       "ERROR 5030: Reference to namespace 'p' not in scope\n"},
      {"namespace_not_on_ancestor",
       [](xmlDoc* d, xmlDoc*) {
         // Created with no owning node, so no ancestor of a declares it.
         loose_ns = xmlNewNs(nullptr, X("urn:q"), X("q"));
         xmlDocGetRootElement(d)->firstChild->ns = loose_ns;
       },
       [](xmlDoc* d) {
         // a is detached from the namespace before it is freed, so it never points at freed
         // memory.
         xmlDocGetRootElement(d)->firstChild->ns = nullptr;
         xmlFreeNs(loose_ns);
       },
       "ERROR 5031: Reference to namespace 'q' not on ancestor\n"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from freshly parsed documents, so one case's damage cannot leak into the
    // next.
    xmlDoc* doc = parse(kDoc);
    xmlDoc* other = parse(kDoc);
    c.breaker(doc, other);
    // Starts at -1 so that a check that never ran cannot match an expected count.
    int count = -1;
    std::string out = capture([&](FILE* f) { count = xmlDebugCheckDocument(f, doc); });
    EXPECT_EQ(out, c.want);
    int lines = 0;
    // One error per expected line, e.g. two lines for broken_prev mean a return value of 2.
    for (char ch : c.want) lines += ch == '\n';
    EXPECT_EQ(count, lines);
    c.mender(doc);
    // A silent check here shows that the mender restored every link it broke.
    EXPECT_EQ(capture([&](FILE* f) { xmlDebugCheckDocument(f, doc); }), "");
    xmlFreeDoc(doc);
    xmlFreeDoc(other);
  }
}

TEST(DebugCheck, NamesAndText) {
  xmlDoc* doc = parse("<r><a>t</a><!--c--></r>");
  xmlNode* a = xmlDocGetRootElement(doc)->firstChild;
  xmlNode* text = a->firstChild;
  const xmlChar* saved_name = text->name;
  // The original name is kept so it can be put back before the document is freed.
  text->name = X("bogus");
  xmlNode* comment = xmlDocGetRootElement(doc)->lastChild;
  xmlChar* saved_content = comment->content;
  // 0xFF can never occur in UTF-8, so this content fails the encoding check; the message then
  // prints the raw bytes.
  xmlChar bad[] = {'x', 0xFF, 0};
  comment->content = bad;
  std::string out = capture([&](FILE* f) { EXPECT_EQ(xmlDebugCheckDocument(f, doc), 2); });
  EXPECT_EQ(out,
            "ERROR 5036: Text node has wrong name 'bogus'\n"
            "ERROR 5032: String is not UTF-8 x\xFF\n");
  text->name = saved_name;
  // Both fields are restored so that freeing only meets the document's own strings, not a literal
  // or this stack array.
  comment->content = saved_content;
  // Documents built without dictionary are not held to one.
  xmlDoc* plain = parse("<r><a b='1'/></r>", XML_PARSE_NO_DICT);
  EXPECT_EQ(capture([&](FILE* f) { xmlDebugCheckDocument(f, plain); }), "");
  xmlFreeDoc(plain);
  xmlFreeDoc(doc);
}

// The walk is iterative: a very deep tree is dumped and checked.
TEST(DebugDump, DeepTree) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* cur = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
  xmlDocSetRootElement(doc, cur);
  // 200000 nested elements, each the only child of the previous one; a recursive walk would need a
  // stack frame per level.
  for (int i = 0; i < 200000; ++i) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
  // The text is added to the deepest element, so the walk has to reach the bottom.
  xmlNodeAddContent(cur, X("leaf"));
  // Output is discarded; only completion and the zero error count are checked.
  FILE* f = fopen("/dev/null", "w");
  ASSERT_NE(f, nullptr);
  xmlDebugDumpDocument(f, doc);
  EXPECT_EQ(xmlDebugCheckDocument(f, doc), 0);
  fclose(f);
  xmlFreeDoc(doc);
}

// Dumping and checking allocate nothing, so they cannot meet an
// allocation failure.
TEST(DebugDump, AllocatesNothing) {
  xmlDoc* doc = parse(qxtest::read_fixture("extras/dump.xml"));
  ASSERT_NE(doc, nullptr);
  char* data = nullptr;
  size_t size = 0;
  // The stream is opened before the failing scope begins.
  FILE* f = open_memstream(&data, &size);
  {
    // Inside this scope, FailAlloc counts allocations through allocations(); the scope ends before
    // the stream is closed and the document freed.
    qxtest::FailAlloc fail(0);
    xmlDebugDumpDocument(f, doc);
    xmlDebugDumpDTD(f, doc->intSubset);
    xmlDebugDumpEntities(f, doc);
    EXPECT_EQ(xmlDebugCheckDocument(f, doc), 0);
    // Zero allocations across all four calls is the claim under test.
    EXPECT_EQ(fail.allocations(), 0);
  }
  fclose(f);
  free(data);
  xmlFreeDoc(doc);
}

}  // namespace
