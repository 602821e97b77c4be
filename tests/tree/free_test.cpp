// Freeing: deep trees without recursion, strings owned by a dictionary or
// stored inside the node, attribute removal, and records that belong to
// other owners.
#include <gtest/gtest.h>

#include <cstring>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

// A chain of n nested elements under root, built top-down.
xmlNode* build_chain(xmlDoc* doc, xmlNode* root, int n) {
  xmlNode* cur = root;
  for (int i = 0; i < n; ++i) {
    xmlNode* child = xmlNewDocNode(doc, nullptr, X("d"), nullptr);
    if (child == nullptr || xmlAddChild(cur, child) != child) return nullptr;
    cur = child;
  }
  return cur;
}

// A million nested elements: built, moved to another document, freed;
// neither walk may recurse on the depth.
TEST(TreeFree, MillionDeepChain) {
  constexpr int kDepth = 1000000;
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNode* deepest = build_chain(doc, root, kDepth);
  ASSERT_NE(deepest, nullptr);
  xmlAddChild(deepest, xmlNewDocText(doc, X("bottom")));
  EXPECT_EQ(xmlGetLineNo(deepest), 0);

  // Moving the whole chain walks it once more, iteratively.
  xmlDoc* other = xmlNewDoc(nullptr);
  other->dict = xmlDictCreate();
  xmlUnlinkNode(root);
  EXPECT_EQ(xmlDocSetRootElement(other, root), nullptr);
  EXPECT_EQ(deepest->doc, other);
  EXPECT_EQ(deepest->firstChild->doc, other);
  xmlFreeDoc(doc);
  xmlFreeDoc(other);
}

TEST(TreeFree, DeepChainFreedAsNode) {
  xmlNode* top = xmlNewNode(nullptr, X("top"));
  ASSERT_NE(build_chain(nullptr, top, 200000), nullptr);
  xmlFreeNode(top);
}

// Content held in the dictionary or inside the record is never freed on
// its own (the allocator would catch a bad free).
TEST(TreeFree, DictionaryAndInlineContent) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->dict = xmlDictCreate();
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);

  xmlNode* interned = xmlNewDocText(doc, nullptr);
  interned->content = const_cast<xmlChar*>(xmlDictLookup(doc->dict, X("  "), -1));
  xmlAddChild(root, interned);

  // Short text stored in the record itself, as compact trees do.
  xmlNode* inl = xmlNewDocText(doc, nullptr);
  xmlChar* space = reinterpret_cast<xmlChar*>(&inl->properties);
  memcpy(space, "inline", 7);
  inl->content = space;
  xmlNode* sep = xmlNewDocComment(doc, X("sep"));
  xmlAddChild(root, sep);
  xmlAddChild(root, inl);
  // Appending to inline content replaces it with an owned string and
  // clears the space it used.
  EXPECT_EQ(xmlAddChild(root, xmlNewDocText(doc, X("+"))), inl);
  EXPECT_EQ(S(inl->content), "inline+");
  EXPECT_EQ(inl->properties, nullptr);
  // A fresh inline node freed as is.
  xmlNode* inl2 = xmlNewDocText(doc, nullptr);
  memcpy(&inl2->properties, "x", 2);
  inl2->content = reinterpret_cast<xmlChar*>(&inl2->properties);
  xmlAddChild(root, xmlNewDocComment(doc, X("sep2")));
  xmlAddChild(root, inl2);
  xmlFreeDoc(doc);
}

TEST(TreeFree, RemoveProp) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlAttr* a = xmlNewProp(e, X("a"), X("1"));
  xmlAttr* b = xmlNewProp(e, X("b"), X("2"));
  xmlAttr* loose = xmlNewProp(nullptr, X("c"), X("3"));
  EXPECT_EQ(xmlRemoveProp(loose), -1);  // no element
  loose->parent = e;                    // claims an element that does not list it
  EXPECT_EQ(xmlRemoveProp(loose), -1);
  loose->parent = nullptr;
  EXPECT_EQ(xmlRemoveProp(nullptr), -1);
  EXPECT_EQ(xmlRemoveProp(a), 0);
  EXPECT_EQ(e->properties, b);
  EXPECT_EQ(b->prevSibling, nullptr);
  xmlFreeProp(loose);
  xmlFreeNode(e);
  // Every free function accepts null.
  xmlFreeDoc(nullptr);
  xmlFreeDtd(nullptr);
  xmlFreeNode(nullptr);
  xmlFreeNodeList(nullptr);
  xmlFreeProp(nullptr);
  xmlFreePropList(nullptr);
  xmlFreeNs(nullptr);
  xmlFreeNsList(nullptr);
}

// Element and attribute declarations belong to the DTD's tables: freeing
// one as a node leaves it there, to be freed with the DTD.
TEST(TreeFree, DeclarationsStayWithTheirTables) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlElement* decl = xmlAddElementDecl(nullptr, dtd, X("r"), XML_DECL_EMPTY, nullptr);
  ASSERT_NE(decl, nullptr);
  xmlFreeNode(reinterpret_cast<xmlNode*>(decl));
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("r")), decl);
  // A namespace chain handed to xmlFreeNodeList is freed as such.
  xmlNs* ns = xmlNewNs(nullptr, X("urn:a"), X("a"));
  ns->next = xmlNewNs(nullptr, X("urn:b"), X("b"));
  xmlFreeNodeList(reinterpret_cast<xmlNode*>(ns));
  xmlFreeDoc(doc);
}

}  // namespace
