// Attributes and inherited properties: lookup with and without namespace,
// DTD defaults from either subset, setting with prefixes and IDs, removal,
// xml:lang, xml:space, xml:base and the base URI, compression levels and
// the XHTML DTD test.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::take;
using qxtest::X;

namespace {

constexpr const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";

struct DocFixture {
  DocFixture() {
    doc = xmlNewDoc(nullptr);
    root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
    xmlDocSetRootElement(doc, root);
  }
  // Freeing the document also frees the root and everything attached under it, so a test only
  // frees by hand the nodes it never attached.
  ~DocFixture() { xmlFreeDoc(doc); }
  xmlDoc* doc;
  xmlNode* root;
};

// Only a prefix bound in scope is split off the name; an unbound one stays part of a plain
// attribute name.
TEST(Props, SetPropSplitsBoundPrefixesOnly) {
  DocFixture f;
  xmlNs* p = xmlNewNs(f.root, X("urn:p"), X("p"));
  xmlNode* child = xmlNewChild(f.root, nullptr, X("c"), nullptr);

  // No q is declared on the child or any ancestor, so "q:a" is kept whole as the local name with
  // no namespace.
  xmlAttr* unbound = xmlSetProp(child, X("q:a"), X("1"));
  ASSERT_NE(unbound, nullptr);
  EXPECT_EQ(S(unbound->name), "q:a");
  EXPECT_EQ(unbound->ns, nullptr);

  // p is declared on the root, an ancestor of the child, so the name splits into local name "a"
  // and namespace p.
  xmlAttr* bound = xmlSetProp(child, X("p:a"), X("2"));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(S(bound->name), "a");
  EXPECT_EQ(bound->ns, p);
  EXPECT_EQ(take(xmlGetNsProp(child, X("a"), X("urn:p"))), "2");

  // A leading or trailing colon is no prefix.
  EXPECT_EQ(S(xmlSetProp(child, X(":b"), X("3"))->name), ":b");
  // With nothing before or after the colon there is no prefix to look up, so the whole name is
  // kept.
  EXPECT_EQ(S(xmlSetProp(child, X("b:"), X("4"))->name), "b:");

  // Setting again replaces the value in place, verbatim.
  EXPECT_EQ(xmlSetProp(child, X("p:a"), X("&amp;")), bound);
  EXPECT_EQ(take(xmlGetNsProp(child, X("a"), X("urn:p"))), "&amp;");
  // The replaced value is a single child node: the old children are dropped, not appended to.
  EXPECT_EQ(bound->firstChild, bound->lastChild);

  // A null node, a null name and a non-element node each give null.
  EXPECT_EQ(xmlSetProp(nullptr, X("a"), X("v")), nullptr);
  EXPECT_EQ(xmlSetProp(child, nullptr, X("v")), nullptr);
  EXPECT_EQ(xmlSetProp(child->firstChild, X("a"), X("v")), nullptr);
  xmlNs nohref{};
  nohref.type = XML_NAMESPACE_DECL;
  // A namespace record with no href is refused rather than attached.
  EXPECT_EQ(xmlSetNsProp(child, &nohref, X("a"), X("v")), nullptr);
  // This text node is never attached, so it is freed by hand below.
  xmlNode* text = xmlNewDocText(f.doc, X("t"));
  EXPECT_EQ(xmlSetNsProp(text, nullptr, X("a"), X("v")), nullptr);
  xmlFreeNode(text);
}

// An unqualified attribute and one in namespace p share the local name "a"; each lookup must pick
// the right one.
TEST(Props, LookupWithAndWithoutNamespace) {
  DocFixture f;
  xmlNs* p = xmlNewNs(f.root, X("urn:p"), X("p"));
  xmlNewProp(f.root, X("a"), X("plain"));
  xmlNewNsProp(f.root, p, X("a"), X("in-p"));

  // Both attributes are named "a"; with the plain one added first, this lookup gives "plain".
  EXPECT_EQ(take(xmlGetProp(f.root, X("a"))), "plain");
  EXPECT_EQ(take(xmlGetNoNsProp(f.root, X("a"))), "plain");
  EXPECT_EQ(take(xmlGetNsProp(f.root, X("a"), X("urn:p"))), "in-p");
  EXPECT_EQ(xmlGetNsProp(f.root, X("a"), X("urn:other")), nullptr);
  // Gives the attribute record itself, so its namespace can be checked.
  EXPECT_EQ(xmlHasNsProp(f.root, X("a"), X("urn:p"))->ns, p);

  xmlChar* value = nullptr;
  // Returns 0 and a new copy of the value, which take frees.
  EXPECT_EQ(xmlNodeGetAttrValue(f.root, X("a"), X("urn:p"), &value), 0);
  EXPECT_EQ(take(value), "in-p");
  // A missing attribute returns 1 and sets the out value to null rather than leaving it as it was.
  EXPECT_EQ(xmlNodeGetAttrValue(f.root, X("zz"), nullptr, &value), 1);
  EXPECT_EQ(value, nullptr);
  // A null out pointer is refused with 1.
  EXPECT_EQ(xmlNodeGetAttrValue(f.root, X("a"), nullptr, nullptr), 1);

  // Removing a second time finds nothing and gives -1; the same holds for the unqualified one.
  EXPECT_EQ(xmlUnsetNsProp(f.root, p, X("a")), 0);
  EXPECT_EQ(xmlUnsetNsProp(f.root, p, X("a")), -1);
  EXPECT_EQ(xmlUnsetProp(f.root, X("a")), 0);
  EXPECT_EQ(xmlUnsetProp(f.root, X("a")), -1);
  EXPECT_EQ(f.root->properties, nullptr);
  EXPECT_EQ(xmlGetProp(nullptr, X("a")), nullptr);
}

// Defaults come from the internal subset, else the external one, and only
// when the document has an internal subset at all.
TEST(Props, DtdDefaults) {
  DocFixture f;
  xmlDtd* ext = xmlNewDtd(f.doc, X("root"), nullptr, X("ext.dtd"));
  xmlAddAttributeDecl(nullptr, ext, X("root"), X("d"), nullptr, XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("from-ext"), nullptr);
  // The external subset's default is not used while the document has no internal subset.
  EXPECT_EQ(xmlGetProp(f.root, X("d")), nullptr);
  EXPECT_EQ(xmlHasProp(f.root, X("d")), nullptr);

  // Even an empty internal subset is enough for the external default to show up.
  xmlDtd* in = xmlCreateIntSubset(f.doc, X("root"), nullptr, nullptr);
  EXPECT_EQ(take(xmlGetProp(f.root, X("d"))), "from-ext");
  // xmlHasProp returns the DTD declaration cast to an attribute, so callers must check the type
  // before treating it as a real attribute.
  xmlAttr* decl = xmlHasProp(f.root, X("d"));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->type, XML_ATTRIBUTE_DECL);

  // The same attribute declared in the internal subset takes priority over the external
  // declaration.
  xmlAddAttributeDecl(nullptr, in, X("root"), X("d"), nullptr, XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("from-int"), nullptr);
  xmlAddAttributeDecl(nullptr, in, X("root"), X("implied"), nullptr, XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  // A default with prefix xml resolves to the XML namespace without any declaration in the tree.
  xmlAddAttributeDecl(nullptr, in, X("root"), X("lang"), X("xml"), XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("en"), nullptr);
  // A default with prefix p needs p to be bound in scope before it can match a namespace query.
  xmlAddAttributeDecl(nullptr, in, X("root"), X("n"), X("p"), XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("pdef"), nullptr);
  EXPECT_EQ(take(xmlGetNoNsProp(f.root, X("d"))), "from-int");
  EXPECT_EQ(xmlGetProp(f.root, X("implied")), nullptr);
  EXPECT_EQ(take(xmlGetNsProp(f.root, X("lang"), X(kXmlNs))), "en");
  // A namespaced default needs a prefix bound to the name in scope.
  EXPECT_EQ(xmlGetNsProp(f.root, X("n"), X("urn:p")), nullptr);
  xmlNewNs(f.root, X("urn:p"), X("p"));
  EXPECT_EQ(take(xmlGetNsProp(f.root, X("n"), X("urn:p"))), "pdef");
  // The attribute itself wins; xmlNodeGetAttrValue never uses defaults.
  xmlSetProp(f.root, X("d"), X("own"));
  EXPECT_EQ(take(xmlGetProp(f.root, X("d"))), "own");
  xmlChar* value = nullptr;
  // Returns 1 for an attribute the element does not carry.
  EXPECT_EQ(xmlNodeGetAttrValue(f.root, X("implied"), nullptr, &value), 1);
}

TEST(Props, ReplacingAnIdKeepsTheTableInStep) {
  DocFixture f;
  // Makes, or finds, the document's xml namespace record so that xml:id can be set.
  xmlNs* xml = xmlSearchNs(f.doc, f.root, X("xml"));
  ASSERT_NE(xml, nullptr);
  // xml:id is registered in the document's ID table under its value.
  xmlAttr* id = xmlSetNsProp(f.root, xml, X("id"), X("first"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(xmlGetID(f.doc, X("first")), id);
  // Setting a new value reuses the same attribute, keeps it typed as an ID, and moves the table
  // entry from "first" to "second".
  EXPECT_EQ(xmlSetNsProp(f.root, xml, X("id"), X("second")), id);
  EXPECT_EQ(id->attrType, XML_ATTR_TYPE_ID);
  EXPECT_EQ(xmlGetID(f.doc, X("first")), nullptr);
  EXPECT_EQ(xmlGetID(f.doc, X("second")), id);
  // Removing the attribute also removes its entry from the ID table.
  EXPECT_EQ(xmlUnsetNsProp(f.root, xml, X("id")), 0);
  EXPECT_EQ(xmlGetID(f.doc, X("second")), nullptr);
}

TEST(Props, LangAndSpaceAreInherited) {
  DocFixture f;
  xmlNode* mid = xmlNewChild(f.root, nullptr, X("mid"), nullptr);
  xmlNode* leaf = xmlNewChild(mid, nullptr, X("leaf"), X("text"));
  // With no xml:lang anywhere up the chain the result is null; -1 from the space query means no
  // xml:space was found.
  EXPECT_EQ(xmlNodeGetLang(leaf), nullptr);
  EXPECT_EQ(xmlNodeGetSpacePreserve(leaf), -1);

  EXPECT_EQ(xmlNodeSetLang(f.root, X("en")), 0);
  EXPECT_EQ(xmlNodeSetLang(mid, X("fr")), 0);
  // The search starts at the text node and walks up; mid's "fr" is nearer than the root's "en".
  EXPECT_EQ(take(xmlNodeGetLang(leaf->firstChild)), "fr");
  EXPECT_EQ(take(xmlNodeGetLang(f.root)), "en");
  // Only elements can carry xml:lang, so setting it on a text node fails with 1.
  EXPECT_EQ(xmlNodeSetLang(leaf->firstChild, X("de")), 1);

  EXPECT_EQ(xmlNodeSetSpacePreserve(f.root, 1), 0);
  // The leaf inherits the root's preserve (1) until mid sets default (0), which is nearer.
  EXPECT_EQ(xmlNodeGetSpacePreserve(leaf), 1);
  EXPECT_EQ(xmlNodeSetSpacePreserve(mid, 0), 0);
  EXPECT_EQ(xmlNodeGetSpacePreserve(leaf), 0);
  // Other values are passed over.
  xmlNs* xml = xmlSearchNs(f.doc, mid, X("xml"));
  // "odd" is neither preserve nor default, so the walk passes mid and reaches the root's preserve.
  xmlSetNsProp(mid, xml, X("space"), X("odd"));
  EXPECT_EQ(xmlNodeGetSpacePreserve(leaf), 1);
  // Started from a text node the query gives -1 rather than walking up from it.
  EXPECT_EQ(xmlNodeGetSpacePreserve(leaf->firstChild), -1);
  EXPECT_EQ(xmlNodeSetSpacePreserve(nullptr, 1), 1);
  // Setting 1 stores the literal value "preserve".
  EXPECT_EQ(take(xmlGetNsProp(f.root, X("space"), X(kXmlNs))), "preserve");
}

TEST(Props, BaseUri) {
  DocFixture f;
  xmlNode* outer = xmlNewChild(f.root, nullptr, X("outer"), nullptr);
  xmlNode* inner = xmlNewChild(outer, nullptr, X("inner"), nullptr);
  // A document with no URL and no xml:base anywhere gives null.
  EXPECT_EQ(xmlNodeGetBase(f.doc, inner), nullptr);
  // Setting the base on the document node sets the document URL, which is what nodes fall back to.
  ASSERT_EQ(xmlNodeSetBase(reinterpret_cast<xmlNode*>(f.doc), X("http://host/dir/doc.xml")), 0);
  EXPECT_EQ(take(xmlNodeGetBase(f.doc, inner)), "http://host/dir/doc.xml");
  EXPECT_EQ(take(xmlNodeGetBase(f.doc, nullptr)), "http://host/dir/doc.xml");

  ASSERT_EQ(xmlNodeSetBase(inner, X("sub/")), 0);
  EXPECT_EQ(take(xmlNodeGetBase(f.doc, inner)), "http://host/dir/sub/");
  // An absolute http base is the answer without the document URL.
  ASSERT_EQ(xmlNodeSetBase(outer, X("http://other/x/")), 0);
  EXPECT_EQ(take(xmlNodeGetBase(nullptr, inner)), "http://other/x/sub/");
  // A relative chain is resolved against the document URL.
  xmlNodeSetBase(outer, X("up/"));
  EXPECT_EQ(take(xmlNodeGetBase(f.doc, inner)), "http://host/dir/up/sub/");

  // A sentinel address shows the out pointer is overwritten with null on failure.
  xmlChar sentinel = 0;
  xmlChar* base = &sentinel;
  // Both document and node null fails with 1; a null out pointer fails the same way.
  EXPECT_EQ(xmlNodeGetBaseSafe(nullptr, nullptr, &base), 1);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(xmlNodeGetBaseSafe(f.doc, inner, nullptr), 1);
  // Only elements and the document take a base; a text node or null node gives -1.
  EXPECT_EQ(xmlNodeSetBase(inner->firstChild, X("x")), -1);
  EXPECT_EQ(xmlNodeSetBase(nullptr, X("x")), -1);
  // A null base clears the document URL.
  ASSERT_EQ(xmlNodeSetBase(reinterpret_cast<xmlNode*>(f.doc), nullptr), 0);
  EXPECT_EQ(f.doc->URL, nullptr);
}

TEST(Props, BaseUriOfEntitiesAndHtml) {
  DocFixture f;
  xmlCreateIntSubset(f.doc, X("root"), nullptr, nullptr);
  xmlEntity* ent = xmlAddDocEntity(f.doc, X("e"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr,
                                   X("e.xml"), nullptr);
  ASSERT_NE(ent, nullptr);
  // The entity's URI is set by hand to a known absolute value so the result can be checked
  // exactly.
  ent->URI = xmlStrdup(X("file:///ents/e.xml"));
  xmlNode* inside = xmlNewDocNode(f.doc, nullptr, X("in"), nullptr);
  // The node is not in the entity's child list; only its parent link points at the entity, and the
  // base walk stops there and takes the entity URI.
  inside->parent = reinterpret_cast<xmlNode*>(ent);
  EXPECT_EQ(take(xmlNodeGetBase(f.doc, inside)), "file:///ents/e.xml");
  // Not linked into the entity's child list, so it is freed on its own.
  xmlFreeNode(inside);

  xmlDoc* html = xmlNewDoc(nullptr);
  // Marking the document as HTML makes the base come from the base element's href.
  html->type = XML_HTML_DOCUMENT_NODE;
  xmlNode* h = xmlNewDocNode(html, nullptr, X("HTML"), nullptr);
  xmlDocSetRootElement(html, h);
  // Element names are given in mixed case; the base element is still found below.
  xmlNode* head = xmlNewChild(h, nullptr, X("Head"), nullptr);
  xmlNode* base = xmlNewChild(head, nullptr, X("BASE"), nullptr);
  xmlChar* out = nullptr;
  // A base element without href yields no base, so the call returns 1.
  EXPECT_EQ(xmlNodeGetBaseSafe(html, nullptr, &out), 1);  // no href
  xmlNewProp(base, X("href"), X("http://h/"));
  EXPECT_EQ(xmlNodeGetBaseSafe(html, h, &out), 0);
  EXPECT_EQ(take(out), "http://h/");
  xmlFreeDoc(html);
}

TEST(Props, CompressionAndXhtml) {
  DocFixture f;
  // A new document reports -1 for its compression level.
  EXPECT_EQ(xmlGetDocCompressMode(f.doc), -1);
  // Levels are clamped to 0..9: -3 gives 0, 4 stays 4, 12 gives 9, both per document and globally.
  for (auto [in, want] : {std::pair{-3, 0}, {4, 4}, {12, 9}}) {
    xmlSetDocCompressMode(f.doc, in);
    EXPECT_EQ(xmlGetDocCompressMode(f.doc), want);
    xmlSetCompressMode(in);
    EXPECT_EQ(xmlGetCompressMode(), want);
  }
  // The global level is shared by all tests, so it is reset here.
  xmlSetCompressMode(0);
  EXPECT_EQ(xmlGetDocCompressMode(nullptr), -1);

  // With neither identifier given the test fails with -1.
  EXPECT_EQ(xmlIsXHTML(nullptr, nullptr), -1);
  // A known public identifier alone is enough; so is a known system identifier alone.
  EXPECT_EQ(xmlIsXHTML(nullptr, X("-//W3C//DTD XHTML 1.0 Strict//EN")), 1);
  EXPECT_EQ(xmlIsXHTML(X("http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd"), nullptr), 1);
  // A known system identifier matches even when the public identifier is unrelated.
  EXPECT_EQ(
      xmlIsXHTML(X("http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd"), X("-//other//EN")),
      1);
  // Neither identifier is one of the recognised ones, so the result is 0.
  EXPECT_EQ(xmlIsXHTML(X("xhtml1-strict.dtd"), X("-//W3C//DTD XHTML 1.1//EN")), 0);
}

TEST(PropsOom, SetAndGet) {
  DocFixture f;
  xmlNewNs(f.root, X("urn:p"), X("p"));
  // An internal subset with a default for d in prefix p, so the namespaced lookup below must
  // resolve a prefix.
  xmlCreateIntSubset(f.doc, X("root"), nullptr, nullptr);
  xmlAddAttributeDecl(nullptr, f.doc->intSubset, X("root"), X("d"), X("p"), XML_ATTR_TYPE_CDATA,
                      XML_ATTR_DEFAULT_NONE, X("dv"), nullptr);
  xmlSearchNs(f.doc, f.root, X("xml"));  // the document's record stays: made beforehand
  // Checks of results apply only to rounds where no allocation failure was injected.
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlAttr* a = xmlSetProp(f.root, X("p:k"), X("v"));
    xmlChar* v = xmlGetNsProp(f.root, X("d"), X("urn:p"));
    int lang = xmlNodeSetLang(f.root, X("en"));
    if (!fail.triggered()) {
      EXPECT_NE(a, nullptr);
      EXPECT_EQ(S(v), "dv");
      EXPECT_EQ(lang, 0);
    }
    xmlFree(v);
    // Clean-up restores the starting state for the next round: the p:k attribute and xml:lang are
    // removed. The root's only declaration here is p.
    xmlUnsetNsProp(f.root, f.root->nsDefs, X("k"));
    xmlUnsetNsProp(f.root, xmlSearchNs(f.doc, f.root, X("xml")), X("lang"));
  });
}

}  // namespace
