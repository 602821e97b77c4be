// Namespace lookup and repair: search by prefix and by name with scoping
// rules, the XML namespace with and without a document, the declarations
// in scope, reconciled declarations and subtree reconciliation.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/content.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

constexpr const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";

// "prefix=href" of each record of a null-terminated array, then frees it.
std::string list_text(xmlNs** list) {
  std::string out;
  for (xmlNs** p = list; p != nullptr && *p != nullptr; ++p) {
    if (!out.empty()) out += ' ';
    out += S((*p)->prefix) + "=" + S((*p)->href);
  }
  xmlFree(list);
  return out;
}

TEST(NsSearch, ByPrefix) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNs* p = xmlNewNs(root, X("urn:p"), X("p"));
  xmlNs* dflt = xmlNewNs(root, X("urn:d"), nullptr);
  xmlNode* mid = xmlNewChild(root, nullptr, X("m"), nullptr);
  xmlNs* p2 = xmlNewNs(mid, X("urn:p2"), X("p"));
  xmlNode* leaf = xmlNewChild(mid, nullptr, X("l"), X("t"));

  EXPECT_EQ(xmlSearchNs(doc, leaf, X("p")), p2);
  EXPECT_EQ(xmlSearchNs(doc, root, X("p")), p);
  EXPECT_EQ(xmlSearchNs(doc, leaf->firstChild, nullptr), dflt);  // from a text node
  EXPECT_EQ(xmlSearchNs(doc, leaf, X("q")), nullptr);
  EXPECT_EQ(xmlSearchNs(doc, reinterpret_cast<xmlNode*>(doc), X("p")), nullptr);

  // An ancestor's own namespace counts, the start node's does not.
  xmlNs loose{};
  loose.type = XML_NAMESPACE_DECL;
  loose.href = X("urn:loose");
  loose.prefix = X("z");
  mid->ns = &loose;
  EXPECT_EQ(xmlSearchNs(doc, leaf, X("z")), &loose);
  EXPECT_EQ(xmlSearchNs(doc, mid, X("z")), nullptr);
  mid->ns = nullptr;

  // "xml" is the document's one record, made on first need.
  xmlNs* xml = xmlSearchNs(doc, leaf, X("xml"));
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(S(xml->href), kXmlNs);
  EXPECT_EQ(doc->oldNs, xml);
  EXPECT_EQ(xmlSearchNs(nullptr, root, X("xml")), xml);
  EXPECT_EQ(xmlSearchNsByHref(doc, leaf, X(kXmlNs)), xml);
  xmlFreeDoc(doc);

  // Without a document it is declared on the nearest element.
  xmlNode* lone = xmlNewNode(nullptr, X("lone"));
  xmlNode* kid = xmlNewChild(lone, nullptr, X("kid"), nullptr);
  xmlNs* made = xmlSearchNs(nullptr, kid, X("xml"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(kid->nsDefs, made);
  EXPECT_EQ(xmlSearchNs(nullptr, kid, X("xml")), made);
  EXPECT_EQ(xmlSearchNs(nullptr, nullptr, X("p")), nullptr);
  xmlFreeNode(lone);
}

TEST(NsSearch, ByHrefRespectsScope) {
  xmlNode* root = xmlNewNode(nullptr, X("r"));
  xmlNs* p = xmlNewNs(root, X("urn:u"), X("p"));
  xmlNs* dflt = xmlNewNs(root, X("urn:d"), nullptr);
  xmlNode* mid = xmlNewChild(root, nullptr, X("m"), nullptr);
  xmlNode* leaf = xmlNewChild(mid, nullptr, X("l"), nullptr);
  xmlAttr* attr = xmlNewProp(leaf, X("a"), X("v"));

  EXPECT_EQ(xmlSearchNsByHref(nullptr, leaf, X("urn:u")), p);
  EXPECT_EQ(xmlSearchNsByHref(nullptr, leaf, X("urn:d")), dflt);
  // An attribute cannot use a default namespace.
  EXPECT_EQ(xmlSearchNsByHref(nullptr, reinterpret_cast<xmlNode*>(attr), X("urn:d")), nullptr);
  // Once p is redeclared below, the outer declaration is hidden.
  xmlNewNs(mid, X("urn:other"), X("p"));
  EXPECT_EQ(xmlSearchNsByHref(nullptr, leaf, X("urn:u")), nullptr);
  EXPECT_EQ(xmlSearchNsByHref(nullptr, leaf, nullptr), nullptr);
  xmlFreeNode(root);
}

TEST(NsSearch, ListInScope) {
  xmlNode* root = xmlNewNode(nullptr, X("r"));
  xmlNewNs(root, X("urn:a"), X("a"));
  xmlNewNs(root, X("urn:b"), X("b"));
  xmlNode* mid = xmlNewChild(root, nullptr, X("m"), nullptr);
  xmlNewNs(mid, X("urn:a2"), X("a"));
  xmlNewNs(mid, X("urn:d"), nullptr);
  xmlNode* leaf = xmlNewChild(mid, nullptr, X("l"), X("t"));

  EXPECT_EQ(list_text(xmlGetNsList(nullptr, leaf->firstChild)), "a=urn:a2 (null)=urn:d b=urn:b");
  xmlNs** out = nullptr;
  xmlNode* bare = xmlNewNode(nullptr, X("bare"));
  EXPECT_EQ(xmlGetNsListSafe(nullptr, bare, &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(xmlGetNsListSafe(nullptr, nullptr, &out), 1);
  EXPECT_EQ(xmlGetNsListSafe(nullptr, leaf, nullptr), 1);
  xmlFreeNode(bare);

  // Past the first growth of the array.
  for (int i = 0; i < 25; ++i) {
    std::string pre = "n" + std::to_string(i);
    xmlNewNs(leaf, X("urn:n"), X(pre.c_str()));
  }
  ASSERT_EQ(xmlGetNsListSafe(nullptr, leaf, &out), 0);
  int n = 0;
  while (out[n] != nullptr) ++n;
  EXPECT_EQ(n, 28);
  xmlFree(out);
  xmlFreeNode(root);
}

TEST(NsReconcile, NewReconciledNsPicksFreePrefix) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNewNs(root, X("urn:taken"), X("p"));
  xmlNode* elem = xmlNewChild(root, nullptr, X("e"), nullptr);

  xmlNode* other = xmlNewNode(nullptr, X("o"));
  xmlNs* want = xmlNewNs(other, X("urn:want"), X("p"));
  xmlNs* dflt = xmlNewNs(other, X("urn:dflt"), nullptr);

  // p is bound to another name in scope, so p1 is declared.
  elem->ns = want;
  ASSERT_EQ(xmlReconciliateNs(doc, elem), 0);
  ASSERT_NE(elem->ns, want);
  EXPECT_EQ(S(elem->ns->prefix), "p1");
  EXPECT_EQ(S(elem->ns->href), "urn:want");
  EXPECT_EQ(elem->nsDefs, elem->ns);

  xmlNode* e2 = xmlNewChild(elem, nullptr, X("e2"), nullptr);
  e2->ns = dflt;
  ASSERT_EQ(xmlReconciliateNs(doc, e2), 0);
  EXPECT_EQ(S(e2->ns->prefix), "default");
  // A name already in scope is reused rather than declared again.
  xmlNode* e3 = xmlNewChild(e2, nullptr, X("e3"), nullptr);
  e3->ns = want;
  ASSERT_EQ(xmlReconciliateNs(doc, e3), 0);
  EXPECT_EQ(e3->ns, elem->ns);
  EXPECT_EQ(e3->nsDefs, nullptr);

  // Past 1000 numbered candidates nothing is made.
  xmlNode* crowded = xmlNewChild(e3, nullptr, X("c"), nullptr);
  xmlNewNs(crowded, X("urn:busy"), X("b"));
  for (int i = 1; i <= 1000; ++i) {
    std::string pre = "b" + std::to_string(i);
    xmlNewNs(crowded, X("urn:busy"), X(pre.c_str()));
  }
  xmlNs busy{};
  busy.type = XML_NAMESPACE_DECL;
  busy.href = X("urn:new");
  busy.prefix = X("b");
  EXPECT_EQ(qx::xmlNewReconciledNs(crowded, &busy), nullptr);
  busy.href = X("urn:busy");
  EXPECT_EQ(qx::xmlNewReconciledNs(crowded, &busy), crowded->nsDefs);

  EXPECT_EQ(xmlReconciliateNs(doc, nullptr), -1);
  EXPECT_EQ(xmlReconciliateNs(nullptr, elem), -1);  // not this document's
  xmlFreeNode(other);
  xmlFreeDoc(doc);
}

// A subtree moved from another document whose descendants use a prefix
// declared only there gets one declaration, shared by all of them.
TEST(NsReconcile, MovedSubtree) {
  xmlDoc* from = xmlNewDoc(nullptr);
  xmlNode* froot = xmlNewDocNode(from, nullptr, X("f"), nullptr);
  xmlDocSetRootElement(from, froot);
  xmlNs* q = xmlNewNs(froot, X("urn:q"), X("q"));
  xmlNode* moved = xmlNewChild(froot, nullptr, X("moved"), nullptr);
  xmlNode* c1 = xmlNewChild(moved, q, X("c1"), nullptr);
  xmlNode* c2 = xmlNewChild(c1, q, X("c2"), nullptr);
  xmlAttr* at = xmlNewNsProp(c2, q, X("a"), X("v"));

  xmlDoc* to = xmlNewDoc(nullptr);
  xmlNode* troot = xmlNewDocNode(to, nullptr, X("t"), nullptr);
  xmlDocSetRootElement(to, troot);
  xmlUnlinkNode(moved);
  ASSERT_NE(xmlAddChild(troot, moved), nullptr);
  ASSERT_EQ(xmlReconciliateNs(to, moved), 0);
  ASSERT_NE(moved->nsDefs, nullptr);
  EXPECT_EQ(moved->nsDefs->next, nullptr);
  EXPECT_EQ(S(moved->nsDefs->prefix), "q");
  EXPECT_EQ(c1->ns, moved->nsDefs);
  EXPECT_EQ(c2->ns, moved->nsDefs);
  EXPECT_EQ(at->ns, moved->nsDefs);
  xmlFreeDoc(from);  // nothing in the moved tree points into it any more
  xmlFreeDoc(to);
}

TEST(NsReconcileOom, Reconcile) {
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlNode* root = xmlNewNode(nullptr, X("r"));
    xmlNode* holder = xmlNewNode(nullptr, X("h"));
    if (root == nullptr || holder == nullptr) {
      xmlFreeNode(root);
      xmlFreeNode(holder);
      return;
    }
    xmlNs* ns = xmlNewNs(holder, X("urn:x"), X("x"));
    xmlNode* kid = xmlNewChild(root, ns, X("k"), nullptr);
    if (ns != nullptr && kid != nullptr) {
      root->ns = ns;
      int ret = xmlReconciliateNs(nullptr, root);
      if (!fail.triggered()) {
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(kid->ns, root->nsDefs);
      }
      if (ret < 0) {
        EXPECT_TRUE(root->ns == nullptr || root->ns == root->nsDefs);
      }
    }
    xmlFreeNode(root);
    xmlFreeNode(holder);
  });
}

}  // namespace
