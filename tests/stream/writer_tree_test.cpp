// The parser-backed writers: a new document (kept by the caller or freed
// with the writer), a subtree under an existing node, a caller's parser
// context, and text that does not parse.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Views a narrow literal as the library's byte-string type so test strings can be passed without
// casts at every call.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Serialises the whole document to a string so each test can compare it with its expected text; a
// null buffer becomes "(null)" so the comparison fails readably instead of building a string from
// a null pointer.
std::string dump(xmlDoc* doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &mem, &size);
  std::string s = mem != nullptr ? std::string(reinterpret_cast<const char*>(mem), size_t(size))
                                 : std::string("(null)");
  xmlFree(mem);
  return s;
}

// Writes a small document with a DOCTYPE through w; -1 when a call fails.
int write_doc(xmlTextWriter* w) {
  // Each failed call sets the flag, and the remaining calls still run, so one result covers the
  // whole sequence.
  int bad = 0;
  bad |= xmlTextWriterStartDocument(w, nullptr, "ISO-8859-1", nullptr) < 0;
  bad |= xmlTextWriterWriteDTD(w, X("r"), nullptr, nullptr, X("<!ENTITY e \"v\">")) < 0;
  bad |= xmlTextWriterStartElementNS(w, X("p"), X("r"), X("urn:p")) < 0;
  bad |= xmlTextWriterWriteAttribute(w, X("a"), X("\xC3\xA9<")) < 0;
  bad |= xmlTextWriterWriteElement(w, X("c"), X("t&")) < 0;
  bad |= xmlTextWriterWriteComment(w, X("note")) < 0;
  bad |= xmlTextWriterEndDocument(w) < 0;
  return bad ? -1 : 0;
}

// The expected serialisation of write_doc's output: the ISO-8859-1 declaration and the internal
// subset survive, and the "<" in the attribute and the "&" in the text come out escaped.
constexpr char kDocText[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<!DOCTYPE r [\n<!ENTITY e \"v\">\n]>\n"
    "<p:r xmlns:p=\"urn:p\" a=\"\xE9&lt;\"><c>t&amp;</c><!--note--></p:r>\n";

TEST(WriterTree, DocumentWriterHandsOverTheDocument) {
  xmlDoc* doc = nullptr;
  // The out pointer receives the new document at once, and the test keeps it after the writer is
  // freed; the 3 is the compression mode checked below.
  xmlTextWriter* w = xmlNewTextWriterDoc(&doc, 3);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(write_doc(w), 0);
  xmlFreeTextWriter(w);
  EXPECT_EQ(xmlGetDocCompressMode(doc), 3);
  ASSERT_NE(doc->intSubset, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->encoding), "ISO-8859-1");
  xmlNode* root = xmlDocGetRootElement(doc);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "urn:p");
  // The tree built through the writer must serialise to exactly the text write_doc describes.
  EXPECT_EQ(dump(doc), kDocText);
  xmlFreeDoc(doc);
}

TEST(WriterTree, DocumentWriterWithoutOutPointerFreesIt) {
  // With no out pointer the writer owns the document, so freeing the writer must also release it.
  xmlTextWriter* w = xmlNewTextWriterDoc(nullptr, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(write_doc(w), 0);
  xmlFreeTextWriter(w);  // the leak check covers the document
}

TEST(WriterTree, TreeWriterBuildsUnderANode) {
  // 31 is the length of this literal, so the whole document is parsed.
  xmlDoc* doc = xmlReadMemory("<r xmlns:q='urn:q'><first/></r>", 31, nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlTextWriter* w = xmlNewTextWriterTree(doc, root, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_GE(xmlTextWriterStartElementNS(w, X("q"), X("a"), X("urn:q")), 0);
  EXPECT_GE(xmlTextWriterWriteString(w, X("x<")), 0);
  EXPECT_GE(xmlTextWriterWriteElement(w, X("b"), nullptr), 0);
  EXPECT_GE(xmlTextWriterEndElement(w), 0);
  EXPECT_EQ(xmlTextWriterClose(w), 0);
  xmlFreeTextWriter(w);
  // The new element is appended after the existing child and carries its own declaration of q,
  // even though the root already declares that prefix.
  EXPECT_EQ(dump(doc),
            "<?xml version=\"1.0\"?>\n"
            "<r xmlns:q=\"urn:q\"><first/><q:a xmlns:q=\"urn:q\">x&lt;<b/></q:a></r>\n");
  // The first child is first, so its next sibling is the element the writer made.
  xmlNode* a = root->firstChild->nextSibling;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(a->ns->href), "urn:q");
  xmlFreeDoc(doc);

  // Without a node the text becomes the document's content.
  xmlDoc* empty = xmlNewDoc(X("1.0"));
  // Here write_doc's declaration and DTD land in the document itself, giving the same text as a
  // standalone document.
  w = xmlNewTextWriterTree(empty, nullptr, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(write_doc(w), 0);
  xmlFreeTextWriter(w);
  EXPECT_EQ(dump(empty), kDocText);
  xmlFreeDoc(empty);
}

TEST(WriterTree, ParserContextWriter) {
  // A push parser with no SAX handlers; the writer feeds its output to this context, and the
  // parsed tree collects in ctxt->document.
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "p.xml");
  ASSERT_NE(ctxt, nullptr);
  xmlTextWriter* w = xmlNewTextWriterPushParser(ctxt);
  ASSERT_NE(w, nullptr);
  EXPECT_GE(xmlTextWriterWriteElement(w, X("a"), X("b")), 0);
  EXPECT_EQ(xmlTextWriterClose(w), 0);
  xmlFreeTextWriter(w);  // the context stays the caller's
  // The document is detached from the context so that the test alone owns it and frees it.
  xmlDoc* doc = ctxt->document;
  ctxt->document = nullptr;
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(dump(doc), "<?xml version=\"1.0\"?>\n<a>b</a>\n");
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
}

TEST(WriterTree, BadArgumentsAndTextThatDoesNotParse) {
  // A null document is rejected, with the reason stored as the last error in the writer's error
  // domain.
  EXPECT_EQ(xmlNewTextWriterTree(nullptr, nullptr, 0), nullptr);
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_WRITER);
  EXPECT_STREQ(err->message, "xmlNewTextWriterTree : invalid document tree!\n");
  EXPECT_EQ(xmlNewTextWriterPushParser(nullptr), nullptr);
  err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err->message, "xmlNewTextWriterPushParser : invalid context!\n");
  xmlResetLastError();

  xmlDoc* doc = nullptr;
  xmlTextWriter* w = xmlNewTextWriterDoc(&doc, 0);
  ASSERT_NE(w, nullptr);
  // Mismatched tags: depending on when the parser sees the text, either the raw write or the close
  // reports the failure.
  int raw = xmlTextWriterWriteRaw(w, X("<a></b>"));
  int closed = xmlTextWriterClose(w);
  EXPECT_TRUE(raw < 0 || closed != 0);
  err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_WRITER);
  EXPECT_EQ(err->code, XML_ERR_INTERNAL_ERROR);
  EXPECT_NE(err->int1, 0);
  xmlResetLastError();
  xmlFreeTextWriter(w);
  xmlFreeDoc(doc);
}

TEST(WriterTreeOom, EveryAllocationCanFail) {
  // Runs the same build with allocation 0, 1, 2, ... failing from then on, and checks for leaks
  // after each run.
  int runs = qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlDoc* doc = nullptr;
    xmlTextWriter* w = xmlNewTextWriterDoc(&doc, 0);
    // If the writer itself could not be made, both results are -1, so the failing branch below
    // applies.
    int r = w != nullptr ? write_doc(w) : -1;
    int closed = w != nullptr ? xmlTextWriterClose(w) : -1;
    xmlFreeTextWriter(w);
    if (!fail.triggered()) {
      // This run stayed below its failure index, so dump would reach that index; disarming keeps
      // dump's own allocations from failing.
      fail.disarm();
      EXPECT_EQ(r, 0);
      EXPECT_EQ(closed, 0);
      EXPECT_EQ(dump(doc), kDocText);
    } else {
      // The failed allocation must show up in at least one result and be recorded as an
      // out-of-memory error.
      EXPECT_TRUE(r < 0 || closed != 0);
      const xmlError* err = xmlGetLastError();
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
    }
    xmlFreeDoc(doc);
  });
  // The sweep stops at the first run with no failure, so more than 10 means the build makes at
  // least 11 allocations.
  EXPECT_GT(runs, 10);
}

}  // namespace
