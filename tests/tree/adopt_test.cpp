// Moving and cloning subtrees between documents with namespace repair:
// adoption with and without dictionaries, namespaces redeclared, shadowed
// or mapped, attributes in namespaces, clones, removal, reconciliation,
// the refused cases and allocation failure at every step.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

xmlDoc* parse(const std::string& text) {
  // No parser options. A failed parse is recorded as a test failure showing the text, but null is
  // still returned.
  xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), "t.xml", nullptr, 0);
  EXPECT_NE(doc, nullptr) << text;
  return doc;
}

std::string serialize(xmlDoc* doc, xmlNode* node) {
  xmlBuffer* buf = xmlBufferCreate();
  // Level 0 with formatting off, so expected strings carry no added whitespace or indentation.
  xmlNodeDump(buf, doc, node, 0, 0);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

// The element reached from the root by following first element children
// (and, for each digit, that many next element siblings).
xmlNode* at(xmlDoc* doc, const char* path) {
  xmlNode* cur = xmlDocGetRootElement(doc);
  // Each '/' steps to the first element child and each digit d steps d element siblings on; a null
  // at any step ends the walk and null is returned. For example, "/2" reaches the root's third
  // element child.
  for (const char* p = path; *p != 0 && cur != nullptr; ++p) {
    if (*p == '/')
      cur = xmlFirstElementChild(cur);
    else
      for (int i = 0; i < *p - '0' && cur != nullptr; ++i) cur = xmlNextElementSibling(cur);
  }
  return cur;
}

// Every namespace reference of the subtree is in scope at its node or is
// a record the document holds; every node belongs to doc; with interned,
// element names are strings of doc's dictionary.
void expect_sound(xmlDoc* doc, xmlNode* top, bool interned = true) {
  // A record counts as in scope if the document's oldNs list holds it, or if looking up its prefix
  // from elem finds this very record. A different record with the same href fails.
  auto in_scope = [&](xmlNode* elem, xmlNs* ns) {
    for (xmlNs* r = doc->oldNs; r != nullptr; r = r->next)
      if (r == ns) return true;
    return xmlSearchNs(doc, elem, ns->prefix) == ns;
  };
  xmlNode* cur = top;
  // Iterative pre-order walk of the subtree rooted at top.
  while (cur != nullptr) {
    EXPECT_EQ(cur->doc, doc);
    if (cur->type == XML_ELEMENT_NODE) {
      if (interned && doc->dict != nullptr) {
        EXPECT_EQ(xmlDictOwns(doc->dict, cur->name), 1) << S(cur->name);
      }
      if (cur->ns != nullptr) {
        EXPECT_TRUE(in_scope(cur, cur->ns)) << S(cur->name);
      }
      for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling) {
        EXPECT_EQ(a->doc, doc);
        if (a->ns != nullptr) {
          EXPECT_TRUE(in_scope(cur, a->ns)) << S(a->name);
        }
      }
    }
    // Only element children are entered, so children hanging off other node kinds are not checked.
    if (cur->firstChild != nullptr && cur->type == XML_ELEMENT_NODE) {
      cur = cur->firstChild;
      continue;
    }
    while (cur != nullptr && cur != top && cur->nextSibling == nullptr) cur = cur->parent;
    if (cur == nullptr || cur == top) break;
    cur = cur->nextSibling;
  }
}

// b uses p bound on the root, has one prefixed and one unprefixed attribute, and holds c in the
// root's default namespace. d rebinds p to urn:q itself. Moving b leaves the root's declarations
// behind.
constexpr char kSource[] =
    "<a xmlns:p='urn:p' xmlns='urn:d'><p:b p:x='1' y='2'><c/><p:d xmlns:p='urn:q' p:z='3'/>"
    "text<!--k--></p:b></a>";

TEST(DomWrapAdopt, ElementRedeclaresWhatItLeavesBehind) {
  // With and without dictionaries on either side.
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    xmlDoc* src = parse(kSource);
    xmlDoc* dst = parse("<r xmlns:p='urn:other'><s/></r>");
    // Bit 0 builds the destination by API calls instead of parsing, and bit 1 swaps the source for
    // a copy that the assert shows has no dictionary. The four variants cover every pairing.
    if ((variant & 1) != 0) {
      xmlDoc* plain = xmlNewDoc(nullptr);
      xmlNode* r = xmlNewDocNode(plain, nullptr, X("r"), nullptr);
      xmlDocSetRootElement(plain, r);
      xmlNewNs(r, X("urn:other"), X("p"));
      xmlNewChild(r, nullptr, X("s"), nullptr);
      xmlFreeDoc(dst);
      dst = plain;
    }
    if ((variant & 2) != 0) {
      xmlDoc* copy = xmlCopyDoc(src, 1);  // a copy without dictionary
      ASSERT_EQ(copy->dict, nullptr);
      xmlFreeDoc(src);
      src = copy;
    }
    xmlNode* b = at(src, "/");
    xmlNode* s = at(dst, "/");
    // Namespaces are resolved as seen from s, but b is only unlinked, not inserted; the caller
    // links it.
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, b, dst, s, 0), 0);
    EXPECT_EQ(b->parent, nullptr);
    ASSERT_NE(xmlAddChild(s, b), nullptr);
    xmlFreeDoc(src);  // nothing of the moved tree may point into it
    // p means urn:other at r, so b redeclares p as urn:p on itself. c, which took urn:d from the
    // old root's default, gets its own xmlns, and d keeps its local declaration.
    EXPECT_EQ(serialize(dst, xmlDocGetRootElement(dst)),
              "<r xmlns:p=\"urn:other\"><s><p:b xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\">"
              "<c xmlns=\"urn:d\"/><p:d xmlns:p=\"urn:q\" p:z=\"3\"/>text<!--k--></p:b></s></r>");
    // Names the source's dictionary owned are re-created in the
    // destination's; a source without one keeps its own copies.
    expect_sound(dst, xmlDocGetRootElement(dst), (variant & 2) == 0);
    xmlFreeDoc(dst);
  }
}

TEST(DomWrapAdopt, WithoutParentNamespacesGoToTheDocument) {
  xmlDoc* src = parse(kSource);
  xmlDoc* dst = parse("<r/>");
  xmlNode* b = at(src, "/");
  // With no destination parent there is no ancestor to declare on, so namespaces not declared
  // inside the subtree become records in dst->oldNs.
  ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, nullptr, b, dst, nullptr, 0), 0);
  xmlFreeDoc(src);
  ASSERT_NE(b->ns, nullptr);
  EXPECT_EQ(S(b->ns->href), "urn:p");
  bool held = false;
  for (xmlNs* r = dst->oldNs; r != nullptr; r = r->next) held |= r == b->ns;
  EXPECT_TRUE(held);
  EXPECT_EQ(b->properties->ns, b->ns);  // one record for one prefix and name
  xmlNode* d = xmlLastElementChild(b);
  EXPECT_EQ(d->ns, d->nsDefs);  // its own declaration stays in use
  ASSERT_NE(xmlAddChild(xmlDocGetRootElement(dst), b), nullptr);
  // expect_sound treats the oldNs records as in scope.
  expect_sound(dst, xmlDocGetRootElement(dst));
  xmlFreeDoc(dst);
}

TEST(DomWrapAdopt, AttributeTakesAFreePrefix) {
  xmlDoc* src = parse("<a xmlns:p='urn:p' p:x='1' xml:lang='en'/>");
  xmlDoc* dst = parse("<r xmlns:p='urn:other' xmlns:k='urn:k'><s/></r>");
  xmlNode* s = at(dst, "/");
  xmlAttr* px = xmlDocGetRootElement(src)->properties;
  xmlAttr* lang = px->nextSibling;
  // Attributes are adopted one by one; px is p:x and lang is xml:lang. Prefix p is taken by
  // urn:other in scope at s, so a new declaration with prefix p_1 is added on s itself.
  ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNode*>(px), dst, s, 0), 0);
  ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNode*>(lang), dst, s, 0), 0);
  xmlFreeDoc(src);
  ASSERT_NE(px->ns, nullptr);
  EXPECT_EQ(S(px->ns->prefix), "p_1");
  EXPECT_EQ(px->ns, s->nsDefs);
  // xml:lang gets the xml namespace found by lookup from s; no declaration is added for it.
  EXPECT_EQ(lang->ns, xmlSearchNs(dst, s, X("xml")));
  ASSERT_NE(xmlAddChild(s, reinterpret_cast<xmlNode*>(px)), nullptr);
  ASSERT_NE(xmlAddChild(s, reinterpret_cast<xmlNode*>(lang)), nullptr);
  EXPECT_EQ(serialize(dst, s), "<s xmlns:p_1=\"urn:p\" p_1:x=\"1\" xml:lang=\"en\"/>");

  // An attribute whose namespace is already bound to a prefix in scope
  // uses that declaration.
  xmlDoc* src2 = parse("<a xmlns:q='urn:k' q:y='2'/>");
  xmlAttr* qy = xmlDocGetRootElement(src2)->properties;
  // urn:k is already bound to k at r, which is in scope from s, so q:y ends up with prefix k and
  // no new declaration.
  ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src2, reinterpret_cast<xmlNode*>(qy), dst, s, 0), 0);
  xmlFreeDoc(src2);
  EXPECT_EQ(S(qy->ns->prefix), "k");
  // qy was never linked into dst, so freeing dst would not reach it; it is freed alone.
  xmlFreeProp(qy);
  xmlFreeDoc(dst);
}

TEST(DomWrapAdopt, ContextCallbackSuppliesNamespaces) {
  xmlDoc* src = parse(kSource);
  xmlDoc* dst = parse("<r xmlns:m='urn:mine'/>");
  xmlNode* r = xmlDocGetRootElement(dst);
  xmlDOMWrapCtxt* ctxt = xmlDOMWrapNewCtxt();
  ASSERT_NE(ctxt, nullptr);
  ctxt->appData = r->nsDefs;
  // A captureless lambda converts to the callback's function-pointer type, so the record to return
  // travels in appData. Each lookup returns r's m declaration, so b and its attribute end up in
  // urn:mine whatever they were before.
  ctxt->getNsForNodeFunc = [](xmlDOMWrapCtxt* c, xmlNode*, const xmlChar*, const xmlChar*) {
    return static_cast<xmlNs*>(c->appData);
  };
  xmlNode* b = at(src, "/");
  ASSERT_EQ(xmlDOMWrapAdoptNode(ctxt, src, b, dst, r, 0), 0);
  EXPECT_EQ(b->ns, r->nsDefs);
  EXPECT_EQ(b->properties->ns, r->nsDefs);
  xmlAddChild(r, b);
  // The context's map is reused by the next call.
  ctxt->getNsForNodeFunc = nullptr;
  xmlNode* a = xmlDocGetRootElement(src);
  // With a null source document the call still succeeds here.
  ASSERT_EQ(xmlDOMWrapAdoptNode(ctxt, nullptr, a, dst, r, 0), 0);
  // Adoption unlinked a from src, so freeing src does not free a.
  xmlFreeDoc(src);
  xmlAddChild(r, a);
  expect_sound(dst, a);
  xmlDOMWrapFreeCtxt(ctxt);
  xmlFreeDoc(dst);
}

TEST(DomWrapAdopt, RefusedCases) {
  xmlDoc* src = parse("<a><b><c/></b></a>");
  xmlDoc* dst = parse("<r/>");
  xmlNode* b = at(src, "/");
  xmlNode* c = at(src, "//");
  xmlNode* r = xmlDocGetRootElement(dst);
  // The source and destination are the same document.
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, b, src, nullptr, 0), -1);  // same document
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, nullptr, nullptr, dst, nullptr, 0), -1);
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, nullptr, b, nullptr, nullptr, 0), -1);
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, dst, b, dst, nullptr, 0), -1);  // wrong source
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, b, dst, c, 0), -1);        // parent of another doc
  xmlNode* frag = xmlNewDocFragment(src);
  // A fragment gives 2 and the document node itself gives 1, apart from the -1 of the argument
  // checks.
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, frag, dst, nullptr, 0), 2);
  xmlFreeNode(frag);
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, src, reinterpret_cast<xmlNode*>(src), dst, nullptr, 0), 1);
  // A destination parent inside the adopted subtree (its document pointer
  // broken by hand) would make the node its own ancestor.
  c->doc = dst;
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, nullptr, b, dst, c, 0), -1);
  // A node whose document disagrees with its parent's.
  c->doc = nullptr;
  EXPECT_EQ(xmlDOMWrapAdoptNode(nullptr, nullptr, c, dst, r, 0), -1);
  // The document pointer is restored so that freeing src walks a consistent tree.
  c->doc = src;
  EXPECT_EQ(b->parent, xmlDocGetRootElement(src));  // nothing moved
  xmlFreeDoc(src);
  xmlFreeDoc(dst);
}

TEST(DomWrapAdopt, LeafKindsMoveWithTheirStrings) {
  // Both documents declare e with different values, so the moved reference can be seen to bind to
  // the destination's entity.
  xmlDoc* src = parse("<!DOCTYPE a [<!ENTITY e 'E'>]><a>text<?pi data?>&e;</a>");
  xmlDoc* dst = parse("<!DOCTYPE r [<!ENTITY e 'F'>]><r/>");
  xmlNode* r = xmlDocGetRootElement(dst);
  xmlNode* a = xmlDocGetRootElement(src);
  // Each pass adopts and links the current first child, which takes it out of a, so the loop ends
  // when a is empty.
  while (a->firstChild != nullptr) {
    xmlNode* n = a->firstChild;
    ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, n, dst, r, 0), 0);
    xmlAddChild(r, n);
  }
  xmlFreeDoc(src);
  EXPECT_EQ(serialize(dst, r), "<r>text<?pi data?>&e;</r>");
  EXPECT_EQ(S(r->lastChild->content), "F");  // bound to the new document's entity
  xmlFreeDoc(dst);
}

TEST(DomWrapClone, DeepAndShallow) {
  xmlDoc* src = parse("<a xmlns:p='urn:p'><p:b p:x='1' xml:id='i1'>t<c/></p:b></a>");
  xmlDoc* dst = parse("<r xmlns:p='urn:p'><s/></r>");
  xmlNode* b = at(src, "/");
  xmlNode* s = at(dst, "/");
  xmlNode* clone = nullptr;
  // Deep clone (1) with s as the destination parent; the clone is returned unlinked.
  ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, b, &clone, dst, s, 1, 0), 0);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->parent, nullptr);
  EXPECT_EQ(clone->ns, s->parent->nsDefs);  // the declaration in scope is reused
  xmlAddChild(s, clone);
  EXPECT_EQ(serialize(dst, s), "<s><p:b p:x=\"1\" xml:id=\"i1\">t<c/></p:b></s>");
  // The clone's xml:id attribute is registered as an ID in dst, so the lookup finds the clone's
  // second attribute.
  EXPECT_EQ(xmlGetID(dst, X("i1")), clone->properties->nextSibling);
  expect_sound(dst, s);

  xmlNode* shallow = nullptr;
  // Shallow clone (0) with no source document and no parent: attributes are copied, children are
  // not.
  ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, nullptr, b, &shallow, dst, nullptr, 0, 0), 0);
  EXPECT_EQ(shallow->firstChild, nullptr);
  EXPECT_EQ(qxtest::take(xmlGetProp(shallow, X("x"))), "1");
  // Hrefs are compared rather than records: without a parent, the element and its attribute end up
  // with the same namespace name.
  EXPECT_EQ(shallow->ns->href, shallow->properties->ns->href);
  xmlFreeNode(shallow);
  // The source is untouched.
  EXPECT_EQ(serialize(src, b), "<p:b p:x=\"1\" xml:id=\"i1\">t<c/></p:b>");

  // A non-null starting value shows that the refused call writes null into out.
  xmlNode* out = reinterpret_cast<xmlNode*>(1);
  // b's first child is the text node "t"; cloning it returns 1.
  EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, b->firstChild, &out, dst, nullptr, 1, 0), 1);
  EXPECT_EQ(out, nullptr);
  // Wrong source document, then a destination parent from the source, then no place for the
  // result: each gives -1.
  EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, dst, b, &out, dst, nullptr, 1, 0), -1);
  EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, b, &out, dst, b, 1, 0), -1);
  EXPECT_EQ(xmlDOMWrapCloneNode(nullptr, src, b, nullptr, dst, nullptr, 1, 0), -1);
  xmlFreeDoc(src);
  xmlFreeDoc(dst);
}

TEST(DomWrapClone, ShadowedPrefixIsRedeclared) {
  xmlDoc* src = parse("<a xmlns:p='urn:p'><p:b/></a>");
  xmlDoc* dst = parse("<r xmlns:p='urn:other'/>");
  xmlNode* r = xmlDocGetRootElement(dst);
  xmlNode* clone = nullptr;
  // p is bound to urn:other at r, so the clone redeclares p as urn:p on itself, as the expected
  // output shows.
  ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, at(src, "/"), &clone, dst, r, 1, 0), 0);
  xmlAddChild(r, clone);
  EXPECT_EQ(serialize(dst, r), "<r xmlns:p=\"urn:other\"><p:b xmlns:p=\"urn:p\"/></r>");
  xmlFreeDoc(src);
  xmlFreeDoc(dst);
}

TEST(DomWrapRemove, OutsideReferencesMoveToTheDocument) {
  xmlDoc* doc = parse("<a xmlns:o='urn:o'><b xmlns:p='urn:p'><p:c o:x='1'/>t</b></a>");
  xmlNode* b = at(doc, "/");
  xmlNode* c = at(doc, "//");
  // p is declared on b itself, inside the removed subtree; o is declared on the root, outside it.
  xmlNs* p = b->nsDefs;
  xmlNs* o = xmlDocGetRootElement(doc)->nsDefs;
  // c keeps b's p record, which leaves with the subtree. The reference to the root's o, now out of
  // scope, is replaced by an oldNs record with the same href.
  ASSERT_EQ(xmlDOMWrapRemoveNode(nullptr, doc, b, 0), 0);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(c->ns, p);
  ASSERT_NE(c->properties->ns, o);
  EXPECT_EQ(S(c->properties->ns->href), "urn:o");
  bool held = false;
  for (xmlNs* r = doc->oldNs; r != nullptr; r = r->next) held |= r == c->properties->ns;
  EXPECT_TRUE(held);
  EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, doc, b, 0), 0);  // no parent: nothing to do
  xmlNode* text = b->lastChild;
  // The text node leaves with no namespace work and is then freed by hand.
  EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, doc, text, 0), 0);
  xmlFreeNode(text);
  // A null document gives -1, and so does a document that does not hold c.
  EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, nullptr, b, 0), -1);
  xmlDoc* other = parse("<z/>");
  EXPECT_EQ(xmlDOMWrapRemoveNode(nullptr, other, c, 0), -1);
  xmlFreeDoc(other);
  // b was removed earlier, so it is freed alone before the document.
  xmlFreeNode(b);
  xmlFreeDoc(doc);
}

TEST(DomWrapReconcile, RedundantAndMovedByHand) {
  xmlDoc* doc = parse(
      "<r xmlns:p='urn:p'><b xmlns:p='urn:p'><p:c p:a='1'/></b>"
      "<x xmlns:p='urn:p'><p:y p:a='1'/></x><z xmlns:p='urn:q'/></r>");
  xmlNode* b = at(doc, "/");
  // With REMOVEREDUND, b's declaration is dropped because r binds p to the same name; c then
  // points to r's record.
  ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, b, XML_DOM_RECONNS_REMOVEREDUND), 0);
  EXPECT_EQ(b->nsDefs, nullptr);
  EXPECT_EQ(at(doc, "//")->ns, xmlDocGetRootElement(doc)->nsDefs);
  EXPECT_EQ(serialize(doc, b), "<b><p:c p:a=\"1\"/></b>");

  // Without the option the declaration stays.
  xmlNode* x = at(doc, "/1");
  // Without the option, x's redundant declaration is kept.
  ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, x, 0), 0);
  EXPECT_NE(x->nsDefs, nullptr);

  // y moved by hand under z, where p means another name.
  xmlNode* y = xmlFirstElementChild(x);
  xmlNode* z = at(doc, "/2");
  xmlUnlinkNode(y);
  xmlAddChild(z, y);
  // After the hand move, y still points to x's record. Since z binds p to urn:q, reconciling
  // declares p as urn:p on y itself.
  ASSERT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, y, 0), 0);
  EXPECT_EQ(serialize(doc, z), "<z xmlns:p=\"urn:q\"><p:y xmlns:p=\"urn:p\" p:a=\"1\"/></z>");
  expect_sound(doc, xmlDocGetRootElement(doc));

  EXPECT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, nullptr, 0), -1);
  // y has no children, so this passes a null node and gets -1.
  EXPECT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, y->firstChild, 0), -1);
  xmlFreeDoc(doc);
}

TEST(DomWrapRemove, ContextWithAndWithoutCallback) {
  xmlDoc* doc = parse("<a xmlns:o='urn:o'><o:b><o:c/></o:b></a>");
  xmlDOMWrapCtxt* ctxt = xmlDOMWrapNewCtxt();
  // Without a callback a context changes nothing: the namespace is kept
  // through a record of the document.
  xmlNode* b = at(doc, "/");
  // A context with no callback gives the same result as no context: b's namespace becomes a
  // document record with href urn:o.
  ASSERT_EQ(xmlDOMWrapRemoveNode(ctxt, doc, b, 0), 0);
  ASSERT_NE(b->ns, nullptr);
  EXPECT_EQ(S(b->ns->href), "urn:o");
  EXPECT_EQ(b->firstChild->ns, b->ns);
  xmlFreeNode(b);
  xmlFreeDoc(doc);

  doc = parse("<a xmlns:o='urn:o'><o:b/></a>");
  // static because a captureless lambda cannot capture locals, and only a captureless lambda
  // converts to the callback type.
  static xmlNs* given = nullptr;
  given = xmlNewNs(xmlDocGetRootElement(doc), X("urn:given"), X("g"));
  ctxt->getNsForNodeFunc = [](xmlDOMWrapCtxt*, xmlNode*, const xmlChar*, const xmlChar*) {
    return given;
  };
  b = at(doc, "/");
  ASSERT_EQ(xmlDOMWrapRemoveNode(ctxt, doc, b, 0), 0);
  // The callback's record replaces b's own namespace.
  EXPECT_EQ(b->ns, given);
  xmlFreeNode(b);
  xmlDOMWrapFreeCtxt(ctxt);
  xmlFreeDoc(doc);
}

// Walks are iterative: a very deep tree is adopted, cloned and reconciled.
TEST(DomWrapAdopt, DeepTree) {
  constexpr int kDepth = 200000;
  xmlDoc* src = xmlNewDoc(nullptr);
  xmlNode* top = xmlNewDocNode(src, nullptr, X("top"), nullptr);
  xmlDocSetRootElement(src, top);
  xmlNs* p = xmlNewNs(top, X("urn:p"), X("p"));
  xmlNode* cur = xmlNewChild(top, p, X("d"), nullptr);
  xmlNode* first = cur;
  // Each new d nests in the last and uses the top element's p record; cur ends at the deepest one.
  for (int i = 0; i < kDepth; ++i) cur = xmlNewChild(cur, p, X("d"), nullptr);
  xmlDoc* dst = parse("<r/>");
  xmlNode* r = xmlDocGetRootElement(dst);
  xmlNode* clone = nullptr;
  // The clone is made before the adoption, while first still belongs to src.
  ASSERT_EQ(xmlDOMWrapCloneNode(nullptr, src, first, &clone, dst, r, 1, 0), 0);
  xmlAddChild(r, clone);
  ASSERT_EQ(xmlDOMWrapAdoptNode(nullptr, src, first, dst, r, 0), 0);
  xmlAddChild(r, first);
  // Reconciles both the clone and the adopted original under r.
  EXPECT_EQ(xmlDOMWrapReconcileNamespaces(nullptr, r, XML_DOM_RECONNS_REMOVEREDUND), 0);
  EXPECT_EQ(cur->doc, dst);
  EXPECT_EQ(S(cur->ns->href), "urn:p");
  xmlFreeDoc(src);
  xmlFreeDoc(dst);
}

// Links child under parent, freeing it when that fails.
void link_or_free(xmlNode* parent, xmlNode* child) {
  // A node whose parent is still set stays in its document and is freed with it. An unlinked node
  // is linked, or freed if linking fails, so none leaks.
  if (child->parent == nullptr && xmlAddChild(parent, child) == nullptr) xmlFreeNode(child);
}

// Runs op on fresh documents for n = 0, 1, ... with allocation n failing,
// in both modes: a failing run returns -1, leaves the documents freeable
// and leaks nothing.
template <typename Op>
void sweep(const char* src_text, const char* dst_text, Op op) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      // Counted before parsing, so any leak from the documents of a failed run is caught too.
      int before = xmlMemBlocks();
      xmlDoc* src = parse(src_text);
      xmlDoc* dst = parse(dst_text);
      int ret;
      bool triggered;
      {
        // Failure is armed only around op; parsing and freeing run outside it.
        qxtest::FailAlloc fail(n, mode);
        ret = op(src, dst);
        triggered = fail.triggered();
      }
      xmlFreeDoc(src);
      xmlFreeDoc(dst);
      xmlResetLastError();
      EXPECT_EQ(xmlMemBlocks(), before);
      // If allocation n was never reached, op ran without any failure, so it must succeed and the
      // sweep for this mode ends. n > 2 checks that several allocation points were exercised.
      if (!triggered) {
        EXPECT_EQ(ret, 0);
        EXPECT_GT(n, 2);
        break;
      }
      // A run hit by a failure may still return 0.
      EXPECT_TRUE(ret == 0 || ret == -1) << ret;
    }
  }
}

TEST(DomWrapOom, EveryOperation) {
  constexpr char kDst[] = "<r xmlns:p='urn:other'><s/></r>";
  // Adoption under a destination parent, then linking.
  sweep(kSource, kDst, [](xmlDoc* src, xmlDoc* dst) {
    xmlNode* b = at(src, "/");
    xmlNode* s = at(dst, "/");
    int ret = xmlDOMWrapAdoptNode(nullptr, src, b, dst, s, 0);
    link_or_free(s, b);
    return ret;
  });
  // Adoption through a context with no parent. Failure to create the context counts as a failed
  // run.
  sweep(kSource, kDst, [](xmlDoc* src, xmlDoc* dst) {
    xmlNode* b = at(src, "/");
    xmlDOMWrapCtxt* ctxt = xmlDOMWrapNewCtxt();
    if (ctxt == nullptr) return -1;
    int ret = xmlDOMWrapAdoptNode(ctxt, src, b, dst, nullptr, 0);
    xmlDOMWrapFreeCtxt(ctxt);
    link_or_free(xmlDocGetRootElement(dst), b);
    return ret;
  });
  // Deep clone; on failure the clone may be null and is then not linked.
  sweep(kSource, kDst, [](xmlDoc* src, xmlDoc* dst) {
    xmlNode* clone = nullptr;
    xmlNode* s = at(dst, "/");
    int ret = xmlDOMWrapCloneNode(nullptr, src, at(src, "/"), &clone, dst, s, 1, 0);
    if (clone != nullptr) link_or_free(s, clone);
    return ret;
  });
  // Removal, after which b is freed whether it succeeded or not.
  sweep(kSource, kDst, [](xmlDoc* src, xmlDoc*) {
    xmlNode* b = at(src, "/");
    int ret = xmlDOMWrapRemoveNode(nullptr, src, b, 0);
    xmlFreeNode(b);
    return ret;
  });
  // y moved by hand under z, where p means another name.
  sweep("<r xmlns:p='urn:p'><x xmlns:p='urn:p'><p:y p:a='1'/></x><z xmlns:p='urn:q'/></r>", "<d/>",
        [](xmlDoc* src, xmlDoc*) {
          xmlNode* y = at(src, "//");
          xmlUnlinkNode(y);
          link_or_free(at(src, "/1"), y);
          return xmlDOMWrapReconcileNamespaces(nullptr, y, 0);
        });
  // x's p repeats r's binding and can be dropped, while q is declared only on x and used by y's
  // attribute.
  sweep("<r xmlns:p='urn:p'><x xmlns:p='urn:p' xmlns:q='urn:q'><p:y q:a='1'/></x></r>", "<d/>",
        [](xmlDoc* src, xmlDoc*) {
          return xmlDOMWrapReconcileNamespaces(nullptr, at(src, "/"), XML_DOM_RECONNS_REMOVEREDUND);
        });
}

}  // namespace
