// Copying: the three depths of a node copy, namespaces found or declared
// for the copy, attributes with IDs, entity references rebound to the new
// document, node lists with their DTD, DTDs and whole documents, a very
// deep chain, and memory failure at every allocation.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/content.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

// The node as XML text (no formatting).
std::string dump(xmlNode* node) {
  xmlBuffer* buf = xmlBufferCreate();
  xmlNodeDump(buf, node->doc, node, 0, 0);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

std::string dump_doc(xmlDoc* doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &mem, &size);
  std::string out = S(mem);
  xmlFree(mem);
  return out;
}

// A document with every node kind: DTD with an entity, an ID attribute, a
// namespaced element and attribute, text, CDATA, an entity reference, a
// PI and a comment.
xmlDoc* rich_doc() {
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->encoding = xmlStrdup(X("UTF-8"));
  doc->URL = xmlStrdup(X("file:///rich.xml"));
  doc->standalone = 1;
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("root"), nullptr, X("root.dtd"));
  xmlAddDocEntity(doc, X("ent"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("E<"));
  xmlAddAttributeDecl(nullptr, dtd, X("item"), X("key"), nullptr, XML_ATTR_TYPE_ID,
                      XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  xmlAddChild(reinterpret_cast<xmlNode*>(dtd), xmlNewDocComment(doc, X("in dtd")));
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), xmlNewDocComment(doc, X("top")));
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNs* p = xmlNewNs(root, X("urn:p"), X("p"));
  xmlNode* item = xmlNewChild(root, nullptr, X("item"), X("a&ent;b"));
  xmlNewProp(item, X("key"), X("k1"));
  xmlNewNsProp(item, p, X("attr"), X("v"));
  xmlNode* deep = xmlNewChild(item, p, X("deep"), nullptr);
  xmlAddChild(deep, xmlNewCDataBlock(doc, X("c]]>d"), 5));
  xmlAddChild(deep, xmlNewDocPI(doc, X("pi"), X("data")));
  xmlNodeSetLang(deep, X("en"));
  return doc;
}

TEST(CopyNode, Depths) {
  xmlDoc* doc = rich_doc();
  xmlNode* item = xmlDocGetRootElement(doc)->firstChild;

  xmlNode* bare = xmlCopyNode(item, 0);
  EXPECT_EQ(dump(bare), "<item/>");
  EXPECT_EQ(bare->properties, nullptr);
  EXPECT_EQ(bare->doc, nullptr);
  xmlFreeNode(bare);

  // Attributes and the namespace they need, but no children.
  xmlNode* shallow = xmlCopyNode(item, 2);
  EXPECT_EQ(dump(shallow), "<item xmlns:p=\"urn:p\" key=\"k1\" p:attr=\"v\"/>");
  EXPECT_EQ(shallow->firstChild, nullptr);
  xmlFreeNode(shallow);

  xmlNode* full = xmlDocCopyNode(item, doc, 1);
  EXPECT_EQ(dump(full), dump(item).replace(5, 0, " xmlns:p=\"urn:p\""));
  EXPECT_EQ(full->doc, doc);
  EXPECT_EQ(full->parent, nullptr);
  // The entity reference points at the same declaration.
  EXPECT_EQ(full->firstChild->nextSibling->firstChild, item->firstChild->nextSibling->firstChild);
  xmlFreeNode(full);

  // Text-like kinds, with their constant names shared.
  xmlNode* text = xmlCopyNode(item->firstChild, 1);
  EXPECT_EQ(text->name, xmlStringText);
  EXPECT_EQ(S(text->content), "a");
  xmlFreeNode(text);
  EXPECT_EQ(xmlCopyNode(reinterpret_cast<xmlNode*>(doc->intSubset), 1), nullptr);
  EXPECT_EQ(xmlCopyNode(nullptr, 1), nullptr);
  xmlFreeDoc(doc);
}

// The copy finds the namespace in scope at its new place, declares the
// source's one at the top of its tree, or reconciles.
TEST(CopyNode, NamespacesForTheNewPlace) {
  xmlNode* src_root = xmlNewNode(nullptr, X("s"));
  xmlNs* p = xmlNewNs(src_root, X("urn:p"), X("p"));
  xmlNode* src = xmlNewChild(src_root, p, X("e"), nullptr);
  xmlNewNsProp(src, p, X("a"), X("1"));

  xmlNode* dest = xmlNewNode(nullptr, X("d"));
  xmlNs* there = xmlNewNs(dest, X("urn:p"), X("p"));
  xmlNode* in_place = qx::xmlStaticCopyNode(src, nullptr, dest, 1);
  EXPECT_EQ(in_place->ns, there);
  EXPECT_EQ(in_place->properties->ns, there);
  EXPECT_EQ(in_place->nsDefs, nullptr);
  xmlAddChild(dest, in_place);

  xmlNode* alone = xmlCopyNode(src, 1);
  ASSERT_NE(alone->nsDefs, nullptr);
  EXPECT_EQ(alone->ns, alone->nsDefs);
  EXPECT_EQ(dump(alone), "<p:e xmlns:p=\"urn:p\" p:a=\"1\"/>");
  xmlFreeNode(alone);

  // The prefix bound to another name at the target: a new prefix.
  xmlNode* clash = xmlNewNode(nullptr, X("c"));
  xmlNewNs(clash, X("urn:other"), X("p"));
  xmlAttr* copy = xmlCopyProp(clash, src->properties);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(S(copy->ns->prefix), "p1");
  EXPECT_EQ(S(copy->ns->href), "urn:p");
  xmlFreeProp(copy);
  EXPECT_EQ(xmlCopyPropList(src->properties->firstChild, src->properties), nullptr);
  xmlFreeNode(clash);
  xmlFreeNode(dest);
  xmlFreeNode(src_root);
}

TEST(CopyDoc, RecursiveCopyIsTheSameDocument) {
  xmlDoc* doc = rich_doc();
  xmlDoc* copy = xmlCopyDoc(doc, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dump_doc(copy), dump_doc(doc));
  EXPECT_EQ(S(copy->URL), "file:///rich.xml");
  EXPECT_EQ(copy->standalone, 1);
  ASSERT_NE(copy->intSubset, nullptr);
  EXPECT_NE(copy->intSubset, doc->intSubset);
  EXPECT_EQ(copy->intSubset->parent, copy);
  EXPECT_EQ(copy->firstChild, reinterpret_cast<xmlNode*>(copy->intSubset));
  // References bind to the copy's own entity; IDs are registered again.
  xmlNode* item = xmlDocGetRootElement(copy)->firstChild;
  xmlNode* ref = item->firstChild->nextSibling;
  EXPECT_EQ(ref->firstChild, reinterpret_cast<xmlNode*>(xmlGetDocEntity(copy, X("ent"))));
  EXPECT_NE(ref->firstChild,
            xmlDocGetRootElement(doc)->firstChild->firstChild->nextSibling->firstChild);
  EXPECT_EQ(xmlGetID(copy, X("k1")), item->properties);
  EXPECT_EQ(xmlGetID(doc, X("k1")), xmlDocGetRootElement(doc)->firstChild->properties);
  // xml:lang uses the copy's XML namespace record.
  xmlNode* deep = item->lastChild;
  EXPECT_EQ(deep->properties->ns, xmlSearchNs(copy, deep, X("xml")));
  xmlFreeDoc(doc);
  xmlChar* text = xmlNodeGetContent(item);
  EXPECT_EQ(S(text), "aE<bc]]>d");
  xmlFree(text);
  xmlFreeDoc(copy);

  doc = rich_doc();
  copy = xmlCopyDoc(doc, 0);
  EXPECT_EQ(copy->firstChild, nullptr);
  EXPECT_EQ(copy->intSubset, nullptr);
  EXPECT_EQ(S(copy->encoding), "UTF-8");
  xmlFreeDoc(copy);
  xmlFreeDoc(doc);
}

TEST(CopyDtd, TablesAndChildren) {
  xmlDoc* doc = rich_doc();
  xmlDtd* dtd = doc->intSubset;
  xmlAddChild(reinterpret_cast<xmlNode*>(dtd), xmlNewDocPI(doc, X("dropped"), nullptr));
  xmlAddElementDecl(nullptr, dtd, X("item"), XML_DECL_ANY, nullptr);
  xmlAddNotationDecl(nullptr, dtd, X("n"), nullptr, X("n.sys"));
  xmlDtd* copy = xmlCopyDtd(dtd);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->doc, nullptr);
  EXPECT_EQ(S(copy->SystemID), "root.dtd");
  std::string kinds;
  for (xmlNode* c = copy->firstChild; c != nullptr; c = c->nextSibling) {
    kinds += std::to_string(c->type) + " ";
    EXPECT_EQ(c->parent, reinterpret_cast<xmlNode*>(copy));
  }
  EXPECT_EQ(kinds, "17 16 8 15 ");  // the PI is left out
  // The element declaration lists its attribute declarations again.
  xmlElement* elem = xmlGetDtdElementDesc(copy, X("item"));
  ASSERT_NE(elem, nullptr);
  ASSERT_NE(elem->attributeDecls, nullptr);
  EXPECT_EQ(S(elem->attributeDecls->name), "key");
  EXPECT_NE(xmlGetDtdNotationDesc(copy, X("n")), nullptr);
  xmlFreeDtd(copy);
  EXPECT_EQ(xmlCopyDtd(nullptr), nullptr);
  xmlFreeDoc(doc);
}

TEST(CopyList, DtdGoesIntoTheDocument) {
  xmlDoc* doc = rich_doc();
  xmlDoc* target = xmlNewDoc(nullptr);
  xmlNode* list = xmlDocCopyNodeList(target, doc->firstChild);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(target->intSubset, nullptr);
  EXPECT_EQ(list, reinterpret_cast<xmlNode*>(target->intSubset));
  EXPECT_EQ(list->nextSibling->type, XML_COMMENT_NODE);
  EXPECT_EQ(list->nextSibling->nextSibling->type, XML_ELEMENT_NODE);
  xmlAddChildList(reinterpret_cast<xmlNode*>(target), list);
  std::string got = dump_doc(target), want = dump_doc(doc);
  EXPECT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')));

  // Without a document the DTD is passed over.
  xmlNode* loose = xmlCopyNodeList(doc->firstChild);
  EXPECT_EQ(loose->type, XML_COMMENT_NODE);
  xmlFreeNodeList(loose);
  EXPECT_EQ(xmlCopyNodeList(nullptr), nullptr);
  xmlFreeDoc(target);
  xmlFreeDoc(doc);
}

TEST(CopyNode, MillionDeepChain) {
  xmlNode* root = xmlNewNode(nullptr, X("d"));
  xmlNode* cur = root;
  for (int i = 0; i < 1000000; ++i) {
    xmlNode* child = xmlNewNode(nullptr, X("d"));
    cur->firstChild = cur->lastChild = child;
    child->parent = cur;
    cur = child;
  }
  xmlNodeAddContent(cur, X("bottom"));
  xmlNode* copy = xmlCopyNode(root, 1);
  ASSERT_NE(copy, nullptr);
  int depth = 0;
  for (cur = copy; cur->firstChild != nullptr && cur->type == XML_ELEMENT_NODE;
       cur = cur->firstChild)
    ++depth;
  EXPECT_EQ(depth, 1000001);
  EXPECT_EQ(S(cur->content), "bottom");
  xmlFreeNode(copy);
  xmlFreeNode(root);
}

TEST(CopyOom, DocumentAndNode) {
  xmlDoc* doc = rich_doc();
  std::string want = dump_doc(doc);
  xmlNode* item = xmlDocGetRootElement(doc)->firstChild;
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          xmlDoc* copy = xmlCopyDoc(doc, 1);
          if (!fail.triggered()) {
            ASSERT_NE(copy, nullptr);
            fail.disarm();
            EXPECT_EQ(dump_doc(copy), want);
          }
          xmlFreeDoc(copy);
          xmlNode* node = xmlCopyNode(item, 1);
          if (!fail.triggered()) {
            EXPECT_NE(node, nullptr);
          }
          xmlFreeNode(node);
        },
        mode);
    EXPECT_GT(runs, 30);
  }
  // The source is untouched by all the failed copies.
  EXPECT_EQ(dump_doc(doc), want);
  xmlFreeDoc(doc);
}

}  // namespace
