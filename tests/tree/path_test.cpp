// Structural queries: line numbers past the 16-bit field and the XPath-like
// node path with its indexes, names and growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::take;
using qxtest::X;

namespace {

// An element whose 16-bit line field is saturated at 65535 gets its full number from its text
// child, which carries it in psvi as an integer cast to a pointer; both e and t report 70000
// though only t holds it.
TEST(TreePath, LineNumbers) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  e->line = 65535;  // stands for 70000
  xmlNode* t = xmlAddChild(e, xmlNewText(X("t")));
  t->line = 65535;
  t->psvi = reinterpret_cast<void*>(static_cast<intptr_t>(70000));
  EXPECT_EQ(xmlGetLineNo(e), 70000);
  EXPECT_EQ(xmlGetLineNo(t), 70000);
  // No full number anywhere: 65535.
  t->psvi = nullptr;
  EXPECT_EQ(xmlGetLineNo(e), 65535);
  // Other kinds take the line of a preceding element, else of the parent.
  xmlNode* a = xmlAddChild(e, xmlNewNode(nullptr, X("a")));
  a->line = 7;
  // The CDATA block follows element a, so it reports a's line, 7, since it has no line of its own.
  xmlNode* cdata = xmlAddChild(e, xmlNewCDataBlock(nullptr, X("c"), 1));
  EXPECT_EQ(xmlGetLineNo(cdata), 7);
  xmlAttr* attr = xmlNewProp(a, X("x"), X("1"));
  // The attribute has no preceding element of its own and takes the line of its parent a, 7.
  EXPECT_EQ(xmlGetLineNo(reinterpret_cast<xmlNode*>(attr)), 7);
  xmlNode* lone = xmlNewCDataBlock(nullptr, X("c"), 1);
  // With neither a preceding element nor a parent there is no line to borrow, so the result is -1,
  // the same as for a null node.
  EXPECT_EQ(xmlGetLineNo(lone), -1);
  EXPECT_EQ(xmlGetLineNo(nullptr), -1);
  xmlFreeNode(lone);
  xmlFreeNode(e);
}

// Element siblings of one name are indexed from 1 in document order, so the two b children become
// b[1] and b[2] while c, alone of its name, takes no index; the two PIs with target tgt are
// indexed the same way, and the lone text and comment take none.
TEST(TreePath, NodePaths) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* a = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
  xmlDocSetRootElement(doc, a);
  xmlNode* b1 = xmlNewChild(a, nullptr, X("b"), nullptr);
  xmlNode* t1 = xmlAddChild(a, xmlNewDocText(doc, X("t")));
  xmlNode* b2 = xmlNewChild(a, nullptr, X("b"), nullptr);
  xmlNode* c = xmlNewChild(a, nullptr, X("c"), nullptr);
  xmlNode* com = xmlAddChild(a, xmlNewDocComment(doc, X("x")));
  xmlNode* pi1 = xmlAddChild(a, xmlNewDocPI(doc, X("tgt"), nullptr));
  xmlNode* pi2 = xmlAddChild(a, xmlNewDocPI(doc, X("tgt"), nullptr));
  xmlAttr* x = xmlNewProp(b2, X("x"), X("1"));
  xmlNs* pns = xmlNewNs(a, X("urn:p"), X("p"));
  xmlNs* dns = xmlNewNs(a, X("urn:d"), nullptr);
  xmlNode* pq = xmlNewChild(c, pns, X("q"), nullptr);
  // The unprefixed namespace cannot be written as a prefix, so this element becomes *[2]: its
  // index counts every element child of c, and p:q comes first.
  xmlNode* star = xmlNewChild(c, dns, X("any"), nullptr);
  xmlNewChild(c, dns, X("other"), nullptr);
  xmlAttr* px = xmlNewNsProp(pq, pns, X("k"), X("v"));

  struct Case {
    const char* what;
    const xmlNode* node;
    const char* path;
  } cases[] = {
      {"document", reinterpret_cast<xmlNode*>(doc), "/"},
      {"root", a, "/a"},
      {"first of two", b1, "/a/b[1]"},
      {"second of two", b2, "/a/b[2]"},
      {"only child of its name", c, "/a/c"},
      {"attribute", reinterpret_cast<xmlNode*>(x), "/a/b[2]/@x"},
      {"text", t1, "/a/text()"},
      {"comment", com, "/a/comment()"},
      {"second PI", pi2, "/a/processing-instruction('tgt')[2]"},
      {"first PI", pi1, "/a/processing-instruction('tgt')[1]"},
      {"prefixed", pq, "/a/c/p:q"},
      {"default namespace", star, "/a/c/*[2]"},
      {"prefixed attribute", reinterpret_cast<xmlNode*>(px), "/a/c/p:q/@p:k"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // take frees the returned string, and a null return would compare as the text (null).
    EXPECT_EQ(take(xmlGetNodePath(k.node)), k.path);
  }

  // Kinds without a step make the whole path null.
  xmlNode* frag = xmlNewDocFragment(doc);
  xmlNode* in_frag = xmlNewChild(frag, nullptr, X("f"), nullptr);
  // The fragment above in_frag has no path step, so the whole path is null rather than a partial
  // one.
  EXPECT_EQ(xmlGetNodePath(in_frag), nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("a"), nullptr, nullptr);
  EXPECT_EQ(xmlGetNodePath(reinterpret_cast<xmlNode*>(dtd)), nullptr);
  EXPECT_EQ(xmlGetNodePath(reinterpret_cast<xmlNode*>(pns)), nullptr);
  EXPECT_EQ(xmlGetNodePath(nullptr), nullptr);
  // A detached element is its own root.
  xmlNode* lone = xmlNewNode(nullptr, X("lone"));
  EXPECT_EQ(take(xmlGetNodePath(lone)), "/lone");
  xmlFreeNode(lone);
  xmlFreeNode(frag);
  xmlFreeDoc(doc);
}

// Long names and deep paths grow the buffers instead of being cut.
TEST(TreePath, LongPathsAreComplete) {
  // The expected path is 701 characters for the slash and long name plus 300 times five for /step,
  // 2201 in all, and it is compared in full.
  std::string longname(700, 'n');
  xmlNode* top = xmlNewNode(nullptr, X(longname.c_str()));
  xmlNode* cur = top;
  std::string want = "/" + longname;
  for (int i = 0; i < 300; ++i) {
    cur = xmlNewChild(cur, nullptr, X("step"), nullptr);
    want += "/step";
  }
  EXPECT_EQ(take(xmlGetNodePath(cur)), want);
  xmlFreeNode(top);
}

}  // namespace
