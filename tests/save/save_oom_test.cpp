// Allocation failure at every step of serializing a document with every
// node kind: each failing run reports out of memory in the output domain,
// returns failure, and leaks nothing; the first run that meets no failure
// produces the full text.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Converts char literals to the xmlChar pointers the API takes.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Builds a document with a DTD holding entity, element, attribute and notation declarations and a
// comment, plus a PI before the root. The root carries a namespaced attribute with a tab and a
// quote, and children holding text, CDATA, a comment, a raw text node and an empty element, so
// each kind is written during the sweep.
xmlDoc* every_kind_doc() {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("root"), X("-//Q//EN"), X("q.dtd"));
  xmlAddDocEntity(doc, X("ent"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("E"));
  xmlAddElementDecl(nullptr, dtd, X("root"), XML_DECL_ANY, nullptr);
  xmlAddAttributeDecl(nullptr, dtd, X("root"), X("d"), nullptr, XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("\xC3\xA9"), nullptr);
  xmlAddNotationDecl(nullptr, dtd, X("n"), nullptr, X("n.sys"));
  xmlAddChild(reinterpret_cast<xmlNode*>(dtd), xmlNewDocComment(doc, X("dc")));
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), xmlNewDocPI(doc, X("top"), X("pi")));
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNs* p = xmlNewNs(root, X("urn:p"), X("p"));
  xmlNewNsProp(root, p, X("a"), X("v\t\""));
  xmlNode* kid = xmlNewChild(root, p, X("kid"), X("t\xC3\xA9xt&ent;<"));
  // The length 5 covers the whole "c]]>d", including the "]]>" sequence.
  xmlAddChild(kid, xmlNewCDataBlock(doc, X("c]]>d"), 5));
  xmlAddChild(root, xmlNewDocComment(doc, X("comment")));
  xmlNode* raw = xmlNewDocText(doc, X("<raw/>"));
  // The text node carries the xmlStringTextNoenc name and holds markup characters.
  raw->name = xmlStringTextNoenc;
  xmlAddChild(root, raw);
  xmlNewChild(root, nullptr, X("empty"), nullptr);
  return doc;
}

void expect_oom_reported() {
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
  EXPECT_EQ(err->domain, XML_FROM_OUTPUT);
}

// Returns an empty string when the dump produced no memory; the tests rely on this to tell failure
// from output.
std::string dump(xmlDoc* doc, const char* encoding, int format) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &mem, &size, encoding, format);
  std::string out = mem != nullptr ? std::string(reinterpret_cast<char*>(mem), size) : "";
  xmlFree(mem);
  return out;
}

TEST(SaveOom, DumpToMemory) {
  xmlDoc* doc = every_kind_doc();
  struct {
    const char* encoding;
    int format;
  } cases[] = {{nullptr, 0}, {"ISO-8859-1", 1}, {"UTF-8", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding != nullptr ? c.encoding : "none");
    // The reference text is made with no failure injected, and it must be non-empty for the
    // comparisons below to mean anything.
    std::string want = dump(doc, c.encoding, c.format);
    ASSERT_FALSE(want.empty());
    for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
      int runs = qxtest::sweep_alloc_failures(
          [&](qxtest::FailAlloc& fail) {
            xmlChar* mem = nullptr;
            int size = 0;
            xmlDocDumpFormatMemoryEnc(doc, &mem, &size, c.encoding, c.format);
            // A failed dump must hand back neither memory nor a size, and it must leave an
            // out-of-memory error.
            if (fail.triggered()) {
              EXPECT_EQ(mem, nullptr);
              EXPECT_EQ(size, 0);
              expect_oom_reported();
            } else {
              ASSERT_NE(mem, nullptr);
              EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), size), want);
            }
            xmlFree(mem);
          },
          mode);
      // More than three runs shows that the sweep went past the first few allocations.
      EXPECT_GT(runs, 3);
    }
  }
  xmlFreeDoc(doc);
}

TEST(SaveOom, ContextAndNodeDump) {
  xmlDoc* doc = every_kind_doc();
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlBuffer* buf = xmlBufferCreate();
    // When the buffer itself cannot be made, this run has nothing to check.
    if (buf == nullptr) return;
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, "ISO-8859-1", XML_SAVE_FORMAT | XML_SAVE_XHTML);
    if (ctxt == nullptr) {
      EXPECT_TRUE(fail.triggered());
      expect_oom_reported();
    } else {
      int saved = xmlSaveDoc(ctxt, doc);
      int finished = xmlSaveFinish(ctxt);
      if (fail.triggered()) {
        // Output may still be buffered when xmlSaveDoc returns, so either xmlSaveDoc or
        // xmlSaveFinish may be the call that reports the failure.
        EXPECT_TRUE(saved < 0 || finished != 0);
        expect_oom_reported();
      } else {
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(finished, 0);
      }
    }
    xmlBufferFree(buf);
  });
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlBuffer* buf = xmlBufferCreate();
    if (buf == nullptr) return;
    // The root is dumped at indent level 2 with formatting on; the call returns -1 on failure and
    // a positive byte count otherwise.
    int ret = xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 2, 1);
    if (fail.triggered()) {
      EXPECT_EQ(ret, -1);
      expect_oom_reported();
    } else {
      EXPECT_GT(ret, 0);
    }
    xmlBufferFree(buf);
  });
  xmlFreeDoc(doc);
}

}  // namespace
