// IDs and references: registration rules, the attribute's link and type,
// removal, the streaming-reader marker, ID detection (xml:id, HTML, DTD
// declarations) and reference lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

using qxtest::last_error;

namespace {

struct Fixture {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("root"), nullptr);
  Fixture() {
    xmlDocSetRootElement(doc, root);
    root->line = 12;
  }
  ~Fixture() { xmlFreeDoc(doc); }
};

TEST(TreeIds, AddAndRemove) {
  Fixture f;
  xmlAttr* a = xmlNewProp(f.root, X("a"), X("v1"));
  xmlAttr* b = xmlNewProp(f.root, X("b"), X("v1"));
  EXPECT_EQ(xmlAddIDSafe(a, X("v1")), 1);
  ASSERT_NE(a->id, nullptr);
  EXPECT_EQ(a->attrType, XML_ATTR_TYPE_ID);
  EXPECT_EQ(S(a->id->value), "v1");
  EXPECT_EQ(a->id->attr, a);
  EXPECT_EQ(a->id->doc, f.doc);
  EXPECT_EQ(a->id->lineNo, 12);
  EXPECT_EQ(xmlGetID(f.doc, X("v1")), a);

  // Not added: taken value, empty value, no document, null arguments.
  EXPECT_EQ(xmlAddIDSafe(b, X("v1")), 0);
  EXPECT_EQ(b->id, nullptr);
  EXPECT_EQ(xmlAddIDSafe(b, X("")), 0);
  EXPECT_EQ(xmlAddIDSafe(b, nullptr), 0);
  xmlAttr* loose = xmlNewProp(nullptr, X("l"), X("x"));
  EXPECT_EQ(xmlAddIDSafe(loose, X("x")), 0);
  xmlFreeProp(loose);

  // A new value for the same attribute replaces its old entry.
  EXPECT_EQ(xmlAddIDSafe(a, X("v2")), 1);
  EXPECT_EQ(xmlGetID(f.doc, X("v1")), nullptr);
  EXPECT_EQ(xmlGetID(f.doc, X("v2")), a);

  EXPECT_EQ(xmlRemoveID(f.doc, a), 0);
  EXPECT_EQ(a->id, nullptr);
  EXPECT_EQ(a->attrType, 0);
  EXPECT_EQ(xmlGetID(f.doc, X("v2")), nullptr);
  EXPECT_EQ(xmlRemoveID(f.doc, a), -1);
  EXPECT_EQ(xmlRemoveID(nullptr, a), -1);

  // Freeing an attribute drops its entry.
  EXPECT_EQ(xmlAddIDSafe(b, X("v3")), 1);
  xmlRemoveProp(b);
  EXPECT_EQ(xmlGetID(f.doc, X("v3")), nullptr);
}

// An entry whose node was released by the streaming reader answers with
// the document as a non-null marker.
TEST(TreeIds, ReleasedAttributeMarker) {
  Fixture f;
  xmlAttr* a = xmlNewProp(f.root, X("a"), X("k"));
  ASSERT_EQ(xmlAddIDSafe(a, X("k")), 1);
  xmlID* id = a->id;
  id->attrName = xmlStrdup(a->name);
  id->attr = nullptr;
  a->id = nullptr;
  a->attrType = static_cast<xmlAttributeType>(0);
  EXPECT_EQ(xmlGetID(f.doc, X("k")), reinterpret_cast<xmlAttr*>(f.doc));
  EXPECT_EQ(xmlGetID(f.doc, X("other")), nullptr);
}

TEST(TreeIds, AddIdReports) {
  Fixture f;
  xmlValidCtxt vctxt{};
  xmlAttr* a = xmlNewProp(f.root, X("a"), X("dup"));
  xmlAttr* b = xmlNewProp(f.root, X("b"), X("dup"));
  xmlResetLastError();
  xmlID* id = xmlAddID(&vctxt, f.doc, X("dup"), a);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id, a->id);
  EXPECT_EQ(xmlAddID(&vctxt, f.doc, X("dup"), b), nullptr);
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->node, f.root);
  EXPECT_EQ(err->domain, XML_FROM_VALID);
  EXPECT_EQ(last_error(), "513 ID dup already defined\n");
  // Wrong document or no attribute: null without any effect.
  xmlDoc* other = xmlNewDoc(nullptr);
  EXPECT_EQ(xmlAddID(&vctxt, other, X("x"), b), nullptr);
  EXPECT_EQ(xmlAddID(&vctxt, f.doc, X("x"), nullptr), nullptr);
  EXPECT_EQ(other->ids, nullptr);
  EXPECT_EQ(last_error(), "none");
  xmlFreeDoc(other);
}

TEST(TreeIds, IsId) {
  Fixture f;
  xmlNs* xmlns = xmlNewNs(f.root, X("http://www.w3.org/XML/1998/namespace"), X("xml"));
  xmlAttr* xml_id = xmlNewNsProp(nullptr, xmlns, X("id"), nullptr);
  xmlAttr* plain_id = xmlNewProp(nullptr, X("id"), nullptr);
  xmlAttr* name = xmlNewProp(nullptr, X("name"), nullptr);
  xmlNode* a = xmlNewNode(nullptr, X("a"));
  xmlNode* div = xmlNewNode(nullptr, X("div"));

  // No DTD: only xml:id, even without a document.
  EXPECT_EQ(xmlIsID(nullptr, nullptr, xml_id), 1);
  EXPECT_EQ(xmlIsID(f.doc, f.root, xml_id), 1);
  EXPECT_EQ(xmlIsID(f.doc, f.root, plain_id), 0);
  EXPECT_EQ(xmlIsID(f.doc, f.root, nullptr), 0);

  // HTML: id anywhere, name on a.
  xmlDoc* html = xmlNewDoc(nullptr);
  html->type = XML_HTML_DOCUMENT_NODE;
  EXPECT_EQ(xmlIsID(html, div, plain_id), 1);
  EXPECT_EQ(xmlIsID(html, a, name), 1);
  EXPECT_EQ(xmlIsID(html, div, name), 0);
  EXPECT_EQ(xmlIsID(html, div, xml_id), 1);  // named id
  xmlFreeDoc(html);

  // Declared in a subset, under the element's qualified name; prefixes
  // longer than the stack buffer take the allocating path.
  xmlDtd* dtd = xmlCreateIntSubset(f.doc, X("root"), nullptr, nullptr);
  xmlDtd* ext = xmlNewDtd(f.doc, X("root"), nullptr, X("e.dtd"));
  std::string long_prefix(80, 'p');
  xmlAddAttributeDecl(nullptr, dtd, X("div"), X("id"), nullptr, XML_ATTR_TYPE_ID,
                      XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  xmlAddAttributeDecl(nullptr, ext, X("q:div"), X("key"), nullptr, XML_ATTR_TYPE_ID,
                      XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  xmlAddAttributeDecl(nullptr, ext, X((long_prefix + ":div").c_str()), X("key"), nullptr,
                      XML_ATTR_TYPE_ID, XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  xmlAddAttributeDecl(nullptr, dtd, X("div"), X("ref"), nullptr, XML_ATTR_TYPE_IDREF,
                      XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  EXPECT_EQ(xmlIsID(f.doc, div, plain_id), 1);
  xmlAttr* key = xmlNewProp(nullptr, X("key"), nullptr);
  EXPECT_EQ(xmlIsID(f.doc, div, key), 0);
  xmlNs* q = xmlNewNs(div, X("urn:q"), X("q"));
  xmlSetNs(div, q);
  EXPECT_EQ(xmlIsID(f.doc, div, key), 1);
  xmlNode* ldiv = xmlNewNode(nullptr, X("div"));
  xmlSetNs(ldiv, xmlNewNs(ldiv, X("urn:l"), X(long_prefix.c_str())));
  EXPECT_EQ(xmlIsID(f.doc, ldiv, key), 1);
  xmlFreeNode(ldiv);

  // References: declared IDREF, not in HTML, not without subsets.
  xmlAttr* ref = xmlNewProp(nullptr, X("ref"), nullptr);
  EXPECT_EQ(xmlIsRef(f.doc, div, ref), 1);
  EXPECT_EQ(xmlIsRef(f.doc, div, plain_id), 0);
  EXPECT_EQ(xmlIsRef(f.doc, nullptr, ref), 0);
  EXPECT_EQ(xmlIsRef(nullptr, div, ref), 0);  // ref has no document

  for (xmlAttr* at : {xml_id, plain_id, name, key, ref}) xmlFreeProp(at);
  xmlFreeNode(a);
  xmlFreeNode(div);
}

std::vector<xmlRef*> refs_of(xmlDoc* doc, const char* value) {
  std::vector<xmlRef*> out;
  xmlList* list = xmlGetRefs(doc, X(value));
  if (list == nullptr) return out;
  xmlListWalk(
      list,
      [](const void* data, void* user) {
        static_cast<std::vector<xmlRef*>*>(user)->push_back(
            static_cast<xmlRef*>(const_cast<void*>(data)));
        return 1;
      },
      &out);
  return out;
}

TEST(TreeIds, References) {
  Fixture f;
  xmlAttr* r1 = xmlNewProp(f.root, X("r1"), X("target"));
  xmlAttr* r2 = xmlNewProp(f.root, X("r2"), X("target"));
  xmlAttr* r3 = xmlNewProp(f.root, X("r3"), X("target"));
  xmlRef* e1 = xmlAddRef(nullptr, f.doc, X("target"), r1);
  xmlRef* e2 = xmlAddRef(nullptr, f.doc, X("target"), r2);
  xmlRef* e3 = xmlAddRef(nullptr, f.doc, X("target"), r3);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(S(e1->value), "target");
  EXPECT_EQ(e1->attr, r1);
  EXPECT_EQ(e1->attrName, nullptr);
  EXPECT_EQ(e1->lineNo, 12);
  EXPECT_EQ(refs_of(f.doc, "target"), (std::vector<xmlRef*>{e1, e2, e3}));

  // Removal takes this attribute's entry, wherever it is in the list.
  EXPECT_EQ(xmlRemoveRef(f.doc, r2), 0);
  EXPECT_EQ(refs_of(f.doc, "target"), (std::vector<xmlRef*>{e1, e3}));
  EXPECT_EQ(xmlRemoveRef(f.doc, r2), 0);  // list found, nothing matched
  EXPECT_EQ(xmlRemoveRef(f.doc, r3), 0);
  EXPECT_EQ(xmlRemoveRef(f.doc, r1), 0);
  EXPECT_EQ(xmlGetRefs(f.doc, X("target")), nullptr);  // empty list dropped
  EXPECT_EQ(xmlRemoveRef(f.doc, r1), -1);
  EXPECT_EQ(xmlAddRef(nullptr, nullptr, X("v"), r1), nullptr);
  EXPECT_EQ(xmlAddRef(nullptr, f.doc, nullptr, r1), nullptr);

  // Inside the streaming reader the entry keeps a name, not the node.
  xmlParserCtxt pctxt{};
  pctxt.parseMode = 5;
  xmlValidCtxt vctxt{};
  vctxt.flags = VALID_FLAG_IN_PARSER;
  vctxt.userData = &pctxt;
  xmlRef* s = xmlAddRef(&vctxt, f.doc, X("other"), r1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->attr, nullptr);
  EXPECT_EQ(S(s->attrName), "r1");
}

}  // namespace
