// Node creation: every kind's fields, names interned or copied, content
// parsed for references, DTD placement, namespace declarations, attribute
// creation and the node callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::describe;
using qxtest::S;
using qxtest::X;

namespace {

// Checks the fields a new document starts with: a null version argument gives "1.0", the charset,
// compression and standalone fields get fixed starting values, and the properties mark the
// document as built by the user. A non-null version argument becomes the document's version text.
TEST(TreeCreate, DocumentDefaults) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->type, XML_DOCUMENT_NODE);
  // The document is its own owner, so doc->doc points back at doc itself.
  EXPECT_EQ(doc->doc, doc);
  EXPECT_EQ(S(doc->version), "1.0");
  EXPECT_EQ(doc->charset, 1);
  EXPECT_EQ(doc->compression, -1);
  EXPECT_EQ(doc->standalone, -1);
  EXPECT_EQ(doc->docProperties, XML_DOC_USERBUILT);
  EXPECT_EQ(doc->parseFlags, 0);
  EXPECT_EQ(doc->name, nullptr);
  xmlFreeDoc(doc);

  doc = xmlNewDoc(X("1.1"));
  EXPECT_EQ(S(doc->version), "1.1");
  xmlFreeDoc(doc);
}

// Each constructor: kind, name (constant names by pointer), content, doc.
TEST(TreeCreate, EveryKind) {
  // Shared owner for the doc-bound constructors. It is freed only after every case node has been
  // freed inside the loop.
  xmlDoc* doc = xmlNewDoc(nullptr);
  // Each row holds a node built by one constructor and the values it must report. The name is
  // checked in one of three ways: by pointer, by text, or as null.
  struct Case {
    const char* what;
    xmlNode* node;
    int type;
    const xmlChar* name_ptr;  // expected pointer, or null to compare text
    // Expected name text, used only when name_ptr is null. When both are null the node's name must
    // be null, as in the cdata and fragment rows.
    const char* name;
    // Expected content. Null means the content must be null, as for the reference, fragment and
    // element rows and a PI made with null data.
    const char* content;
    // Expected owner. It is null for xmlNewText, xmlNewTextLen, xmlNewComment, xmlNewPI and
    // xmlNewNode, which take no document.
    xmlDoc* doc;
  } cases[] = {
      {"text", xmlNewText(X("t")), XML_TEXT_NODE, xmlStringText, nullptr, "t", nullptr},
      {"text len", xmlNewTextLen(X("abcdef"), 3), XML_TEXT_NODE, xmlStringText, nullptr, "abc",
       nullptr},
      {"doc text", xmlNewDocText(doc, X("d")), XML_TEXT_NODE, xmlStringText, nullptr, "d", doc},
      {"doc text len", xmlNewDocTextLen(doc, X("xyz"), 2), XML_TEXT_NODE, xmlStringText, nullptr,
       "xy", doc},
      {"cdata", xmlNewCDataBlock(doc, X("<x>]]"), 3), XML_CDATA_SECTION_NODE, nullptr, nullptr,
       "<x>", doc},
      {"comment", xmlNewComment(X("c")), XML_COMMENT_NODE, xmlStringComment, nullptr, "c", nullptr},
      {"doc comment", xmlNewDocComment(doc, X("c")), XML_COMMENT_NODE, xmlStringComment, nullptr,
       "c", doc},
      {"pi", xmlNewPI(X("target"), X("data")), XML_PI_NODE, nullptr, "target", "data", nullptr},
      {"doc pi", xmlNewDocPI(doc, X("t"), nullptr), XML_PI_NODE, nullptr, "t", nullptr, doc},
      {"char ref", xmlNewCharRef(doc, X("&#65;")), XML_ENTITY_REF_NODE, nullptr, "#65", nullptr,
       doc},
      {"reference bare", xmlNewReference(doc, X("foo")), XML_ENTITY_REF_NODE, nullptr, "foo",
       nullptr, doc},
      {"reference amp no semicolon", xmlNewReference(doc, X("&foo")), XML_ENTITY_REF_NODE, nullptr,
       "foo", nullptr, doc},
      {"fragment", xmlNewDocFragment(doc), XML_DOCUMENT_FRAG_NODE, nullptr, nullptr, nullptr, doc},
      {"element", xmlNewNode(nullptr, X("e")), XML_ELEMENT_NODE, nullptr, "e", nullptr, nullptr},
      {"doc element", xmlNewDocNode(doc, nullptr, X("e"), nullptr), XML_ELEMENT_NODE, nullptr, "e",
       nullptr, doc},
  };
  // Length-taking rows keep only a prefix: "abcdef" with 3 gives "abc", and "<x>]]" with 3 gives
  // "<x>". Reference rows drop the "&" and ";", so "&#65;" is named "#65" and "&foo" is named
  // "foo".
  for (Case& c : cases) {
    // Labels any failure with the row's what string, so a failing constructor can be told apart
    // inside the shared loop.
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.node, nullptr);
    EXPECT_EQ(c.node->type, c.type);
    // Text and comment rows share one constant name string, so identity is checked rather than
    // equal text.
    if (c.name_ptr != nullptr)
      EXPECT_EQ(c.node->name, c.name_ptr);
    else if (c.name != nullptr)
      EXPECT_EQ(S(c.node->name), c.name);
    else
      EXPECT_EQ(c.node->name, nullptr);
    if (c.content != nullptr)
      EXPECT_EQ(S(c.node->content), c.content);
    else
      EXPECT_EQ(c.node->content, nullptr);
    // Every node must come back unlinked: no owner beyond c.doc, no parent and no sibling. Each
    // one is freed on its own right after its checks.
    EXPECT_EQ(c.node->doc, c.doc);
    EXPECT_EQ(c.node->parent, nullptr);
    EXPECT_EQ(c.node->nextSibling, nullptr);
    xmlFreeNode(c.node);
  }
  xmlFreeDoc(doc);
}

// A missing required name, target, parent or reference string, or a negative length, makes each
// constructor return null instead of a node.
TEST(TreeCreate, MissingArguments) {
  EXPECT_EQ(xmlNewNode(nullptr, nullptr), nullptr);
  EXPECT_EQ(xmlNewDocNode(nullptr, nullptr, nullptr, X("x")), nullptr);
  EXPECT_EQ(xmlNewPI(nullptr, X("x")), nullptr);
  EXPECT_EQ(xmlNewCharRef(nullptr, nullptr), nullptr);
  EXPECT_EQ(xmlNewTextLen(X("x"), -1), nullptr);
  EXPECT_EQ(xmlNewCDataBlock(nullptr, X("x"), -1), nullptr);
  EXPECT_EQ(xmlNewProp(nullptr, nullptr, X("v")), nullptr);
  EXPECT_EQ(xmlNewDocProp(nullptr, nullptr, X("v")), nullptr);
  EXPECT_EQ(xmlNewChild(nullptr, nullptr, X("a"), nullptr), nullptr);
  // A taken name is released when creation cannot happen (the leak check
  // of the test would see it otherwise).
  xmlNode* text = xmlNewText(X("t"));
  // Fails because the target is a text node, which takes no attributes. The name was strdup'd by
  // the test, and the test never frees it itself.
  EXPECT_EQ(xmlNewNsPropEatName(text, nullptr, xmlStrdup(X("a")), X("v")), nullptr);
  xmlFreeNode(text);
}

// A reference to a declared entity links to the declaration. The entity becomes both first and
// last child, and the node shares the entity's content pointer.
TEST(TreeCreate, EntityReferenceBindsDeclaredEntity) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  // An internal subset named "r" is created first to hold the entity declaration added next.
  ASSERT_NE(xmlCreateIntSubset(doc, X("r"), nullptr, nullptr), nullptr);
  xmlEntity* ent =
      xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("value"));
  ASSERT_NE(ent, nullptr);
  xmlNode* ref = xmlNewReference(doc, X("&e;"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(S(ref->name), "e");
  // The child pointers reach the declaration itself, cast to a node. ref is freed before the
  // document that holds that declaration.
  EXPECT_EQ(ref->firstChild, reinterpret_cast<xmlNode*>(ent));
  EXPECT_EQ(ref->lastChild, reinterpret_cast<xmlNode*>(ent));
  // This compares pointers, so the reference uses the entity's very content string.
  EXPECT_EQ(ref->content, ent->content);
  // A character reference never looks the name up.
  xmlNode* cref = xmlNewCharRef(doc, X("e"));
  EXPECT_EQ(cref->firstChild, nullptr);
  xmlFreeNode(ref);
  xmlFreeNode(cref);
  xmlFreeDoc(doc);
}

// Element content is parsed for references; the raw and text-child forms
// keep it verbatim.
TEST(TreeCreate, ElementContentParsing) {
  // The entity foo with value "F" is declared, so that references to foo can bind in the rows
  // below.
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlAddDocEntity(doc, X("foo"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("F"));
  // content is passed to xmlNewDocNode. children is describe() of the resulting child list, one
  // space-separated entry per child.
  struct Case {
    const char* content;
    const char* children;
  } cases[] = {
      {"a&amp;b&foo;c", "3:text=a&b 5:foo=F 3:text=c"},
      {"&undeclared;", "5:undeclared"},
      {"x&#x41;&#66;y", "3:text=xABy"},
      {"&#x110000;", "3:text=\xEF\xBF\xBD"},
      {"&#12a;", "3:text=a;"},
      {"&;", "3:text="},
      {"a&b", "3:text=ab"},
      {"tail&", "3:text=tail"},
  };
  // Worked rows: "a&b&foo;c" splits into text "a&b", the foo reference and text "c". "&#12a;"
  // drops the bad reference and keeps "a;". An "&" with no ";" is dropped and the following text
  // is kept, so "a&b" gives "ab".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    xmlNode* e = xmlNewDocNode(doc, nullptr, X("e"), X(c.content));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(describe(e->firstChild), c.children);
    // Every parsed child must be linked under e and belong to the shared document.
    for (xmlNode* ch = e->firstChild; ch != nullptr; ch = ch->nextSibling) {
      EXPECT_EQ(ch->parent, e);
      EXPECT_EQ(ch->doc, doc);
    }
    xmlFreeNode(e);
  }
  // Unlike the first row, the "&amp;" here stays as literal text in a single child.
  xmlNode* raw = xmlNewDocRawNode(doc, nullptr, X("e"), X("a&amp;b"));
  EXPECT_EQ(describe(raw->firstChild), "3:text=a&amp;b");
  xmlFreeNode(raw);
  xmlFreeDoc(doc);
}

// xmlNewChild appends under an element or a fragment and returns null for any other parent kind.
// With a null namespace argument, the child takes its element parent's namespace.
TEST(TreeCreate, NewChildParentKinds) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlDocSetRootElement(doc, root);
  // The root gets a namespace so that inheritance by its children can be checked.
  xmlNs* ns = xmlNewNs(root, X("urn:r"), X("r"));
  xmlSetNs(root, ns);

  // The same content goes to both calls. xmlNewChild folds "&amp;" into "&", while xmlNewTextChild
  // keeps it literal.
  xmlNode* a = xmlNewChild(root, nullptr, X("a"), X("1&amp;2"));
  xmlNode* b = xmlNewTextChild(root, nullptr, X("b"), X("1&amp;2"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->ns, ns);  // inherited from an element parent
  EXPECT_EQ(describe(a->firstChild), "3:text=1&2");
  EXPECT_EQ(describe(b->firstChild), "3:text=1&amp;2");
  // Children are appended in call order: a first, b last.
  EXPECT_EQ(root->firstChild, a);
  EXPECT_EQ(root->lastChild, b);
  EXPECT_EQ(b->prevSibling, a);
  EXPECT_EQ(a->doc, doc);

  xmlNode* frag = xmlNewDocFragment(doc);
  xmlNode* f = xmlNewChild(frag, nullptr, X("f"), nullptr);
  EXPECT_EQ(f->parent, frag);
  // A fragment parent has no namespace to pass on.
  EXPECT_EQ(f->ns, nullptr);
  xmlFreeNode(frag);

  xmlNode* text = xmlNewText(X("t"));
  // A text parent is refused, and nothing gets attached to it.
  EXPECT_EQ(xmlNewChild(text, nullptr, X("x"), nullptr), nullptr);
  EXPECT_EQ(text->firstChild, nullptr);
  xmlFreeNode(text);
  xmlFreeDoc(doc);
}

// With a dictionary, names live in it and are never freed on their own.
TEST(TreeCreate, DictionaryNames) {
  // Setting doc->dict before creating nodes makes the constructors intern element, PI, reference
  // and attribute names in it.
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->dict = xmlDictCreate();
  ASSERT_NE(doc->dict, nullptr);
  xmlNode* e = xmlNewDocNode(doc, nullptr, X("elem"), nullptr);
  xmlNode* pi = xmlNewDocPI(doc, X("pi"), X("data"));
  xmlNode* ref = xmlNewReference(doc, X("&r;"));
  xmlAttr* at = xmlNewProp(e, X("attr"), X("v"));
  EXPECT_EQ(xmlDictOwns(doc->dict, e->name), 1);
  EXPECT_EQ(xmlDictOwns(doc->dict, pi->name), 1);
  EXPECT_EQ(xmlDictOwns(doc->dict, ref->name), 1);
  EXPECT_EQ(xmlDictOwns(doc->dict, at->name), 1);
  EXPECT_EQ(xmlDictOwns(doc->dict, pi->content), 0);  // PI content is always owned
  // Interned strings map to one pointer per value, so looking up "elem" yields e's exact name
  // pointer.
  EXPECT_EQ(e->name, xmlDictLookup(doc->dict, X("elem"), -1));
  // pi, ref and e are linked into the document rather than freed one by one, so xmlFreeDoc
  // releases all of them.
  xmlAddChild(e, pi);
  xmlAddChild(e, ref);
  xmlDocSetRootElement(doc, e);
  xmlFreeDoc(doc);  // frees the dictionary last
}

// A new internal subset goes in as a document child just before the root element. With no element
// it goes last, and in an HTML document it goes first. A second call returns the existing subset.
TEST(TreeCreate, IntSubsetPlacement) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* pi = xmlNewDocPI(doc, X("p"), nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  xmlNode* after = xmlNewDocComment(doc, X("after"));
  // The children are pi, root and comment before any DTD exists, so placement can be seen between
  // pi and root.
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), pi);
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), root);
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), after);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("root"), X("-//P"), X("s.dtd"));
  ASSERT_NE(dtd, nullptr);
  EXPECT_EQ(doc->intSubset, dtd);
  EXPECT_EQ(dtd->parent, doc);
  EXPECT_EQ(pi->nextSibling, reinterpret_cast<xmlNode*>(dtd));
  EXPECT_EQ(root->prevSibling, reinterpret_cast<xmlNode*>(dtd));
  EXPECT_EQ(S(dtd->ExternalID), "-//P");
  EXPECT_EQ(S(dtd->SystemID), "s.dtd");
  // An existing subset is returned as is.
  EXPECT_EQ(xmlCreateIntSubset(doc, X("other"), nullptr, nullptr), dtd);
  EXPECT_EQ(xmlGetIntSubset(doc), dtd);
  // External subsets are never among the children; only one per document.
  xmlDtd* ext = xmlNewDtd(doc, X("root"), nullptr, X("ext.dtd"));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(doc->extSubset, ext);
  // The document already has an external subset, so a second xmlNewDtd returns null.
  EXPECT_EQ(xmlNewDtd(doc, X("root"), nullptr, X("again.dtd")), nullptr);
  for (xmlNode* n = doc->firstChild; n != nullptr; n = n->nextSibling)
    EXPECT_NE(n, reinterpret_cast<xmlNode*>(ext));
  xmlFreeDoc(doc);

  // No element: at the end. HTML documents: always first.
  doc = xmlNewDoc(nullptr);
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), xmlNewDocComment(doc, X("c")));
  dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  EXPECT_EQ(doc->lastChild, reinterpret_cast<xmlNode*>(dtd));
  xmlFreeDoc(doc);
  doc = xmlNewDoc(nullptr);
  // Setting the type by hand makes this document take the HTML placement rule.
  doc->type = XML_HTML_DOCUMENT_NODE;
  xmlAddChild(reinterpret_cast<xmlNode*>(doc), xmlNewDocComment(doc, X("c")));
  dtd = xmlCreateIntSubset(doc, X("html"), nullptr, nullptr);
  EXPECT_EQ(doc->firstChild, reinterpret_cast<xmlNode*>(dtd));
  xmlFreeDoc(doc);

  // Without a document the DTD is made but attached nowhere.
  dtd = xmlCreateIntSubset(nullptr, X("r"), nullptr, nullptr);
  ASSERT_NE(dtd, nullptr);
  EXPECT_EQ(dtd->parent, nullptr);
  // No document holds this DTD, so it is freed directly.
  xmlFreeDtd(dtd);
}

// xmlNewNs refuses a prefix already declared on the element and a second default. The same URI
// under a new prefix is accepted.
TEST(TreeCreate, NamespaceDeclarations) {
  xmlNode* e = xmlNewNode(nullptr, X("e"));
  xmlNs* p = xmlNewNs(e, X("urn:x"), X("p"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, XML_NAMESPACE_DECL);
  EXPECT_EQ(xmlNewNs(e, X("urn:other"), X("p")), nullptr);  // same prefix
  xmlNs* def = xmlNewNs(e, X("urn:d"), nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(xmlNewNs(e, X("urn:d2"), nullptr), nullptr);  // second default
  xmlNs* q = xmlNewNs(e, X("urn:x"), X("q"));
  // Appended in order.
  EXPECT_EQ(e->nsDefs, p);
  EXPECT_EQ(p->next, def);
  EXPECT_EQ(def->next, q);
  // Only elements (or no node) take declarations.
  xmlNode* text = xmlNewText(X("t"));
  EXPECT_EQ(xmlNewNs(text, X("urn:x"), X("t")), nullptr);
  xmlFreeNode(text);
  // With no node the declaration stays unattached, so the caller frees it.
  xmlNs* loose = xmlNewNs(nullptr, X("urn:l"), X("l"));
  ASSERT_NE(loose, nullptr);
  xmlFreeNs(loose);
  // xmlSetNs: elements and attributes only.
  xmlAttr* a = xmlNewProp(e, X("a"), X("v"));
  // The cast lets xmlSetNs take an attribute, and the attribute's ns is set.
  xmlSetNs(reinterpret_cast<xmlNode*>(a), q);
  EXPECT_EQ(a->ns, q);
  xmlFreeNode(e);
}

// xmlNewProp appends in call order, accepts a repeated name and keeps the value as one literal
// text child. It returns null on non-elements. xmlNewDocProp parses references, and an xml:id
// attribute is made an ID.
TEST(TreeCreate, Attributes) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* e = xmlNewDocNode(doc, nullptr, X("e"), nullptr);
  xmlAttr* a1 = xmlNewProp(e, X("a"), X("1&amp;"));
  xmlAttr* a2 = xmlNewProp(e, X("a"), X("2"));  // no duplicate check here
  // A null value gives an attribute with no children.
  xmlAttr* b = xmlNewProp(e, X("b"), nullptr);
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(a2, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(e->properties, a1);
  EXPECT_EQ(a1->nextSibling, a2);
  EXPECT_EQ(a2->nextSibling, b);
  EXPECT_EQ(b->prevSibling, a2);
  EXPECT_EQ(a1->parent, e);
  EXPECT_EQ(a1->doc, doc);
  EXPECT_EQ(describe(a1->firstChild), "3:text=1&amp;");  // verbatim
  EXPECT_EQ(a1->firstChild->parent, reinterpret_cast<xmlNode*>(a1));
  EXPECT_EQ(a1->firstChild->doc, doc);
  EXPECT_EQ(b->firstChild, nullptr);

  // Attributes only on elements.
  xmlNode* text = xmlNewDocText(doc, X("t"));
  EXPECT_EQ(xmlNewProp(text, X("a"), X("v")), nullptr);
  xmlFreeNode(text);

  // xmlNewDocProp parses references and stays detached.
  xmlAttr* dp = xmlNewDocProp(doc, X("d"), X("x&lt;y"));
  ASSERT_NE(dp, nullptr);
  EXPECT_EQ(dp->parent, nullptr);
  EXPECT_EQ(describe(dp->firstChild), "3:text=x<y");
  xmlFreeProp(dp);

  // xml:id attributes are registered as IDs at creation.
  xmlNs* xmlns = xmlNewNs(e, X("http://www.w3.org/XML/1998/namespace"), X("xml"));
  xmlAttr* id = xmlNewNsProp(e, xmlns, X("id"), X("k1"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->attrType, XML_ATTR_TYPE_ID);
  EXPECT_EQ(xmlGetID(doc, X("k1")), id);
  xmlFreeNode(e);
  EXPECT_EQ(xmlGetID(doc, X("k1")), nullptr);  // freeing the node dropped the ID
  xmlFreeDoc(doc);
}

// The callbacks receive only the node, so they record each node's type in these globals, in call
// order.
std::vector<int> g_registered;
std::vector<int> g_deregistered;
void on_register(xmlNode* n) { g_registered.push_back(n->type); }
void on_deregister(xmlNode* n) { g_deregistered.push_back(n->type); }

TEST(TreeCreate, NodeCallbacks) {
  g_registered.clear();
  g_deregistered.clear();
  // Both setters return the previous callbacks. Those are put back after the document is freed, so
  // later tests run without these hooks.
  xmlRegisterNodeFunc old_reg = xmlRegisterNodeDefault(on_register);
  xmlDeregisterNodeFunc old_dereg = xmlDeregisterNodeDefault(on_deregister);
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNewNs(root, X("urn:x"), X("x"));  // never passed to the callbacks
  xmlNewProp(root, X("a"), X("v"));
  xmlAddChild(root, xmlNewDocComment(doc, X("c")));
  xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlFreeDoc(doc);
  xmlRegisterNodeDefault(old_reg);
  xmlDeregisterNodeDefault(old_dereg);

  // The attribute's value text is registered before the attribute node itself, then the comment
  // and the DTD follow. The namespace declaration never appears.
  std::vector<int> made = {XML_DOCUMENT_NODE,  XML_ELEMENT_NODE, XML_TEXT_NODE,
                           XML_ATTRIBUTE_NODE, XML_COMMENT_NODE, XML_DTD_NODE};
  EXPECT_EQ(g_registered, made);
  ASSERT_EQ(g_deregistered.size(), made.size());
  EXPECT_EQ(g_deregistered.front(), XML_DOCUMENT_NODE);  // first step of xmlFreeDoc
  // Only the first deregistration is pinned. The rest are compared as sorted multisets, so their
  // order does not matter.
  std::vector<int> sorted_made = made, sorted_freed = g_deregistered;
  std::sort(sorted_made.begin(), sorted_made.end());
  std::sort(sorted_freed.begin(), sorted_freed.end());
  EXPECT_EQ(sorted_freed, sorted_made);
}

}  // namespace
