// Linking: insertion as child and sibling with text merging, attribute
// replacement, lists, replacement, the document element, unlinking, element
// navigation, moving between documents, and misuse that must fail without
// changing the tree.
#include <gtest/gtest.h>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::describe;
using qxtest::S;
using qxtest::X;

namespace {

// Casts an attribute or other record so it can be passed to the node-linking calls.
xmlNode* as_node(void* p) { return static_cast<xmlNode*>(p); }

// Every child points back to its parent and the sibling links agree.
void expect_consistent(const xmlNode* parent) {
  // prev trails the walk, so each child's prevSibling is checked against the node seen before it,
  // and lastChild against the final one.
  const xmlNode* prev = nullptr;
  for (const xmlNode* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
    EXPECT_EQ(c->parent, parent);
    EXPECT_EQ(c->prevSibling, prev);
    prev = c;
  }
  EXPECT_EQ(parent->lastChild, prev);
}

TEST(TreeLink, AddChildMergesText) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNode* t1 = xmlAddChild(e, xmlNewText(X("a")));
  xmlNode* res = xmlAddChild(e, xmlNewText(X("b")));
  // The new text's content is appended to the existing last child, and that child is returned
  // instead of the argument.
  EXPECT_EQ(res, t1);  // merged into the existing last child
  EXPECT_EQ(describe(e->firstChild), "3:text=ab");
  // A "textnoenc" node keeps its own node.
  xmlNode* raw = xmlNewText(X("c"));
  // Giving the node the xmlStringTextNoenc name makes it differ from the preceding text, so it is
  // linked as its own node.
  raw->name = xmlStringTextNoenc;
  EXPECT_EQ(xmlAddChild(e, raw), raw);
  EXPECT_EQ(describe(e->firstChild), "3:text=ab 3:textnoenc=c");
  // xmlAddNextSibling never merges; xmlAddSibling merges only with a last
  // sibling of the same name.
  xmlNode* t2 = xmlNewText(X("d"));
  // t2 is inserted right after t1, ahead of the textnoenc node, and stays separate even though
  // both are text.
  EXPECT_EQ(xmlAddNextSibling(t1, t2), t2);
  xmlNode* bang = xmlNewText(X("!"));
  // xmlAddSibling appends after the last sibling, here the textnoenc node, whose different name
  // prevents a merge.
  EXPECT_EQ(xmlAddSibling(t1, bang), bang);
  EXPECT_EQ(describe(e->firstChild), "3:text=ab 3:text=d 3:textnoenc=c 3:text=!");
  expect_consistent(e);
  xmlFreeNode(e);
}

TEST(TreeLink, AddSiblingMergesWithLastText) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNode* a = xmlAddChild(e, xmlNewNode(nullptr, X("a")));
  xmlNode* t = xmlAddChild(e, xmlNewText(X("x")));
  // Although a is an element, the text goes after the last sibling t and merges with it, so t is
  // returned.
  EXPECT_EQ(xmlAddSibling(a, xmlNewText(X("y"))), t);
  EXPECT_EQ(describe(e->firstChild), "1:a 3:text=xy");
  xmlNode* pre = xmlNewText(X("p"));
  // xmlAddPrevSibling does not merge: p stays a separate node before t.
  EXPECT_EQ(xmlAddPrevSibling(t, pre), pre);
  EXPECT_EQ(describe(e->firstChild), "1:a 3:text=p 3:text=xy");
  expect_consistent(e);
  xmlFreeNode(e);
}

TEST(TreeLink, TextParentTakesText) {
  xmlNode* t = xmlNewText(X("a"));
  // A text node given a text child takes the content itself, stays childless and returns itself.
  EXPECT_EQ(xmlAddChild(t, xmlNewText(X("b"))), t);
  EXPECT_EQ(S(t->content), "ab");
  EXPECT_EQ(t->firstChild, nullptr);
  // Anything else cannot go into a text node.
  xmlNode* elem = xmlNewNode(nullptr, X("e"));
  // Any other child is refused and left unlinked, so it is freed separately below.
  EXPECT_EQ(xmlAddChild(t, elem), nullptr);
  EXPECT_EQ(t->firstChild, nullptr);
  EXPECT_EQ(elem->parent, nullptr);
  xmlFreeNode(elem);
  xmlFreeNode(t);
}

TEST(TreeLink, AttributeReplacement) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNs* ns = xmlNewNs(e, X("urn:x"), X("p"));
  xmlNewProp(e, X("a"), X("old"));
  xmlNewNsProp(e, ns, X("a"), X("namespaced"));
  // Same name, no namespace: the old one is replaced (freed).
  xmlAttr* fresh = xmlNewProp(nullptr, X("a"), X("new"));
  // The plain a is replaced, while the namespaced a, which differs only by namespace, stays; fresh
  // lands after it, leaving two attributes.
  EXPECT_EQ(xmlAddChild(e, as_node(fresh)), as_node(fresh));
  int count = 0;
  for (xmlAttr* a = e->properties; a != nullptr; a = a->nextSibling) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(S(e->properties->firstChild->content), "namespaced");
  EXPECT_EQ(e->properties->nextSibling, fresh);
  EXPECT_EQ(fresh->parent, e);
  // Adding the last attribute again changes nothing.
  EXPECT_EQ(xmlAddChild(e, as_node(fresh)), as_node(fresh));
  xmlFreeNode(e);
}

// Misuse: each call fails and leaves the tree as it was.
TEST(TreeLink, MisuseFailsWithoutChange) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNode* child = xmlNewChild(root, nullptr, X("child"), nullptr);
  xmlNode* leaf = xmlNewChild(child, nullptr, X("leaf"), nullptr);
  xmlAttr* attr = xmlNewProp(child, X("a"), X("v"));
  xmlNode* text = xmlAddChild(leaf, xmlNewDocText(doc, X("t")));
  xmlNode* loose_attr = as_node(xmlNewDocProp(doc, X("b"), X("w")));
  xmlNs* ns = xmlNewNs(root, X("urn:x"), X("x"));
  xmlNode* z = xmlNewNode(nullptr, X("z"));
  // Snapshot of both levels, compared after every misuse call has run.
  const std::string before = describe(root->firstChild) + "|" + describe(child->firstChild);

  // Each call runs while the array is initialized, in the order listed, so the loop below only
  // checks the results.
  struct Case {
    const char* what;
    xmlNode* result;
  } cases[] = {
      {"child into itself", xmlAddChild(child, child)},
      {"ancestor into descendant", xmlAddChild(leaf, root)},
      {"ancestor into deeper descendant", xmlAddChild(text, child)},
      {"ancestor as sibling of descendant", xmlAddNextSibling(leaf, child)},
      {"ancestor as previous sibling", xmlAddPrevSibling(leaf, root)},
      {"ancestor as last sibling", xmlAddSibling(leaf, child)},
      {"element into its own attribute", xmlAddChild(as_node(attr), child)},
      {"attribute into a document", xmlAddChild(reinterpret_cast<xmlNode*>(doc), loose_attr)},
      {"attribute into a text node", xmlAddChild(text, loose_attr)},
      {"attribute next to an element", xmlAddNextSibling(leaf, loose_attr)},
      {"element next to an attribute", xmlAddNextSibling(as_node(attr), z)},
      {"namespace as child", xmlAddChild(root, reinterpret_cast<xmlNode*>(ns))},
      {"namespace as parent", xmlAddChild(reinterpret_cast<xmlNode*>(ns), leaf)},
      {"null child", xmlAddChild(root, nullptr)},
      {"null parent", xmlAddChild(nullptr, leaf)},
      {"document as child", xmlAddChild(root, reinterpret_cast<xmlNode*>(doc))},
      {"child list holding an ancestor", xmlAddChildList(leaf, root)},
      {"replace with an ancestor", xmlReplaceNode(leaf, child)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, nullptr);
  }
  // Beyond the null returns, no links moved: the parents, the sibling chains and the loose
  // attribute are as before.
  EXPECT_EQ(before, describe(root->firstChild) + "|" + describe(child->firstChild));
  EXPECT_EQ(root->parent, reinterpret_cast<xmlNode*>(doc));
  EXPECT_EQ(child->parent, root);
  EXPECT_EQ(leaf->parent, child);
  EXPECT_EQ(loose_attr->parent, nullptr);
  expect_consistent(root);
  expect_consistent(child);
  EXPECT_EQ(z->parent, nullptr);
  xmlFreeNode(z);
  xmlFreeNode(loose_attr);
  xmlFreeDoc(doc);
}

TEST(TreeLink, ReplaceNode) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNode* a = xmlAddChild(e, xmlNewNode(nullptr, X("a")));
  xmlNode* b = xmlAddChild(e, xmlNewNode(nullptr, X("b")));
  xmlNode* c = xmlAddChild(e, xmlNewNode(nullptr, X("c")));
  xmlAttr* attr = xmlNewProp(e, X("x"), X("1"));

  // Element by attribute (or the reverse): nothing happens, old returned.
  EXPECT_EQ(xmlReplaceNode(b, as_node(attr)), b);
  // Mixing an element and an attribute is refused quietly: the old node is returned and the
  // children are unchanged.
  EXPECT_EQ(xmlReplaceNode(as_node(attr), b), as_node(attr));
  EXPECT_EQ(describe(e->firstChild), "1:a 1:b 1:c");

  xmlNode* n = xmlNewNode(nullptr, X("n"));
  // On success the replaced node is returned fully detached, with its parent and sibling links
  // cleared.
  EXPECT_EQ(xmlReplaceNode(b, n), b);
  EXPECT_EQ(describe(e->firstChild), "1:a 1:n 1:c");
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->nextSibling, nullptr);
  // First and last children are redirected too; a sibling can move.
  EXPECT_EQ(xmlReplaceNode(a, c), a);
  EXPECT_EQ(describe(e->firstChild), "1:c 1:n");
  expect_consistent(e);
  // Null replacement just unlinks.
  EXPECT_EQ(xmlReplaceNode(n, nullptr), n);
  EXPECT_EQ(describe(e->firstChild), "1:c");
  // Attributes replace attributes in the list.
  xmlAttr* y = xmlNewProp(nullptr, X("y"), X("2"));
  // An attribute replaced by an attribute is also returned, and the newcomer becomes the element's
  // property with e as parent.
  EXPECT_EQ(xmlReplaceNode(as_node(attr), as_node(y)), as_node(attr));
  EXPECT_EQ(e->properties, y);
  EXPECT_EQ(y->parent, e);
  // Detached old node, or old equal to cur: failure.
  EXPECT_EQ(xmlReplaceNode(b, n), nullptr);
  EXPECT_EQ(xmlReplaceNode(c, c), nullptr);
  // a, b, n and attr are all detached now, so each is freed on its own; only c goes with e.
  xmlFreeNode(a);
  xmlFreeNode(b);
  xmlFreeNode(n);
  xmlFreeProp(attr);
  xmlFreeNode(e);
}

TEST(TreeLink, AddChildList) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlAddChild(e, xmlNewText(X("x")));
  // A list t1 -> a -> t2 built by hand (detached).
  xmlNode* t1 = xmlNewText(X("y"));
  xmlNode* a = xmlNewNode(nullptr, X("a"));
  xmlNode* t2 = xmlNewText(X("z"));
  t1->nextSibling = a;
  a->prevSibling = t1;
  a->nextSibling = t2;
  t2->prevSibling = a;
  // The returned node is the last one of the list, and the leading text y merged into the existing
  // x.
  EXPECT_EQ(xmlAddChildList(e, t1), t2);
  EXPECT_EQ(describe(e->firstChild), "3:text=xy 1:a 3:text=z");
  expect_consistent(e);
  // A list that is one mergeable text node returns the last child.
  xmlNode* last = e->lastChild;
  // A single text node merges into the last child z, and that child is returned.
  EXPECT_EQ(xmlAddChildList(e, xmlNewText(X("!"))), last);
  EXPECT_EQ(S(last->content), "z!");
  // Attributes never join a child list.
  xmlAttr* attr = xmlNewProp(nullptr, X("a"), X("v"));
  EXPECT_EQ(xmlAddChildList(e, as_node(attr)), nullptr);
  xmlFreeProp(attr);
  xmlFreeNode(e);
}

TEST(TreeLink, DocumentElement) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  // A comment comes first, so the root's position after it can be checked.
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), xmlNewDocComment(doc, X("c")));
  xmlNode* r1 = xmlNewNode(nullptr, X("r1"));
  EXPECT_EQ(xmlDocSetRootElement(doc, r1), nullptr);
  EXPECT_EQ(xmlDocGetRootElement(doc), r1);
  EXPECT_EQ(r1->doc, doc);
  EXPECT_EQ(r1->parent, reinterpret_cast<xmlNode*>(doc));
  EXPECT_EQ(doc->lastChild, r1);
  // Setting the current root again returns it unchanged.
  EXPECT_EQ(xmlDocSetRootElement(doc, r1), r1);  // already the root
  xmlNode* r2 = xmlNewDocNode(doc, nullptr, X("r2"), nullptr);
  // r1 is unlinked and handed back, so the caller frees it; r2 takes its place after the comment.
  EXPECT_EQ(xmlDocSetRootElement(doc, r2), r1);  // old root handed back
  EXPECT_EQ(r1->parent, nullptr);
  EXPECT_EQ(describe(doc->firstChild), "8:comment=c 1:r2");
  // A null document is refused with null.
  EXPECT_EQ(xmlDocSetRootElement(nullptr, r1), nullptr);
  xmlFreeNode(r1);
  xmlFreeDoc(doc);
}

TEST(TreeLink, UnlinkSubsetsAndEntities) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlEntity* ent =
      xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
  ASSERT_NE(ent, nullptr);
  // Unlinking an entity removes it from both the lookup table and the subset's child list.
  xmlUnlinkNode(reinterpret_cast<xmlNode*>(ent));
  EXPECT_EQ(xmlGetDocEntity(doc, X("e")), nullptr);
  EXPECT_EQ(dtd->firstChild, nullptr);
  xmlFreeEntity(ent);

  // Unlinking the subset clears doc->intSubset as well as the document's children.
  xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
  EXPECT_EQ(doc->intSubset, nullptr);
  EXPECT_EQ(doc->firstChild, nullptr);
  xmlFreeDtd(dtd);
  // Unlinking null is accepted.
  xmlUnlinkNode(nullptr);
  xmlFreeDoc(doc);
}

TEST(TreeLink, ElementNavigation) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNode* t = xmlAddChild(e, xmlNewText(X("t")));
  xmlNode* a = xmlAddChild(e, xmlNewNode(nullptr, X("a")));
  xmlNode* c = xmlAddChild(e, xmlNewComment(X("c")));
  xmlNode* b = xmlAddChild(e, xmlNewNode(nullptr, X("b")));
  xmlAddChild(e, xmlNewText(X("u")));
  // Only element children count; the element-navigation calls skip the text and comment nodes.
  EXPECT_EQ(xmlChildElementCount(e), 2u);
  EXPECT_EQ(xmlFirstElementChild(e), a);
  EXPECT_EQ(xmlLastElementChild(e), b);
  EXPECT_EQ(xmlNextElementSibling(t), a);
  EXPECT_EQ(xmlNextElementSibling(c), b);
  EXPECT_EQ(xmlPreviousElementSibling(c), a);
  EXPECT_EQ(xmlNextElementSibling(b), nullptr);
  // xmlGetLastChild, unlike the element calls, returns the last child of any type.
  EXPECT_EQ(xmlGetLastChild(e)->type, XML_TEXT_NODE);
  // Not a container: nothing.
  EXPECT_EQ(xmlChildElementCount(t), 0u);
  EXPECT_EQ(xmlFirstElementChild(t), nullptr);
  xmlAttr* attr = xmlNewProp(e, X("x"), X("1"));
  // An attribute has no element siblings.
  EXPECT_EQ(xmlNextElementSibling(as_node(attr)), nullptr);
  xmlFreeNode(e);
}

// Moving a subtree into another document: dictionary names re-interned,
// IDs dropped from the old table, entity references rebound.
TEST(TreeLink, MoveBetweenDocuments) {
  xmlDoc* src = xmlNewDoc(nullptr);
  src->dict = xmlDictCreate();
  xmlDoc* dst = xmlNewDoc(nullptr);
  dst->dict = xmlDictCreate();
  xmlCreateIntSubset(dst, X("r"), nullptr, nullptr);
  xmlEntity* ent =
      xmlAddDocEntity(dst, X("ent"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("E"));

  xmlNode* root = xmlNewDocNode(src, nullptr, X("moved"), nullptr);
  xmlDocSetRootElement(src, root);
  // The xml namespace makes the attribute an xml:id, which is registered as an ID on creation, as
  // the assertion confirms.
  xmlNs* xmlns = xmlNewNs(root, X("http://www.w3.org/XML/1998/namespace"), X("xml"));
  xmlAttr* id = xmlNewNsProp(root, xmlns, X("id"), X("i1"));
  ASSERT_EQ(xmlGetID(src, X("i1")), id);
  xmlNode* deep = xmlNewChild(root, nullptr, X("deep"), nullptr);
  xmlNode* ref = xmlAddChild(deep, xmlNewReference(src, X("ent")));
  // The entity exists only in dst, so the reference starts without a target.
  EXPECT_EQ(ref->firstChild, nullptr);  // not declared in src

  xmlNode* host = xmlNewDocNode(dst, nullptr, X("host"), nullptr);
  xmlDocSetRootElement(dst, host);
  xmlUnlinkNode(root);
  // Adding the root under an element of dst moves the whole subtree into dst.
  EXPECT_EQ(xmlAddChild(host, root), root);
  EXPECT_EQ(root->doc, dst);
  EXPECT_EQ(deep->doc, dst);
  EXPECT_EQ(id->doc, dst);
  // The names of moved nodes and attributes are re-interned in dst's dictionary.
  EXPECT_EQ(xmlDictOwns(dst->dict, root->name), 1);
  EXPECT_EQ(xmlDictOwns(dst->dict, deep->name), 1);
  EXPECT_EQ(xmlDictOwns(dst->dict, id->name), 1);
  // The ID entry is dropped from src's table and cleared on the attribute.
  EXPECT_EQ(xmlGetID(src, X("i1")), nullptr);
  EXPECT_EQ(id->id, nullptr);
  // The reference now points at dst's declaration, and its content is the entity's own content
  // pointer.
  EXPECT_EQ(ref->firstChild, reinterpret_cast<xmlNode*>(ent));
  EXPECT_EQ(ref->content, ent->content);
  // The source can go first: nothing of the moved tree points into it.
  xmlFreeDoc(src);
  xmlFreeDoc(dst);
}

}  // namespace
