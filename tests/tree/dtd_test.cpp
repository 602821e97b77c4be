// DTD declarations: content models (made, copied, freed, rendered),
// element declarations with placeholders and redefinitions, attribute
// declaration rules and order, notations, lookups, table copies and the
// declaration text of the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

using qxtest::last_error;

namespace {

// Makes an element-name content node, through the document's dictionary when a document is given.
// The occurrence is set afterwards because a fresh node starts as once.
xmlElementContent* leaf(xmlDoc* doc, const char* name, xmlContentOccurrence occ = XML_OCCUR_ONCE) {
  xmlElementContent* c = xmlNewDocElementContent(doc, X(name), XML_CONTENT_ELEMENT);
  c->occurrence = occ;
  return c;
}

// Makes a binary content node over two operands. Both operands get their parent set to the group,
// and the copy is expected to reproduce these back links.
xmlElementContent* group(xmlDoc* doc, xmlElementContentKind kind, xmlElementContent* a,
                         xmlElementContent* b, xmlContentOccurrence occ = XML_OCCUR_ONCE) {
  xmlElementContent* g = xmlNewDocElementContent(doc, nullptr, kind);
  g->firstOperand = a;
  g->secondOperand = b;
  a->parent = b->parent = g;
  g->occurrence = occ;
  return g;
}

// (a , (b | c)+)?
xmlElementContent* children_model(xmlDoc* doc) {
  // Right-nested: the sequence's second operand is the OR group, so it renders as "(a , (b |
  // c)+)?" with the outer "?" from XML_OCCUR_OPT.
  return group(doc, XML_CONTENT_SEQ, leaf(doc, "a"),
               group(doc, XML_CONTENT_OR, leaf(doc, "b"), leaf(doc, "c"), XML_OCCUR_PLUS),
               XML_OCCUR_OPT);
}

// (#PCDATA | a | p:b)*
xmlElementContent* mixed_model(xmlDoc* doc) {
  // The nested OR of the same kind is expected to print flattened inside one pair of parentheses,
  // giving "(#PCDATA | a | p:b)*".
  return group(doc, XML_CONTENT_OR, xmlNewDocElementContent(doc, nullptr, XML_CONTENT_PCDATA),
               group(doc, XML_CONTENT_OR, leaf(doc, "a"), leaf(doc, "p:b")), XML_OCCUR_MULT);
}

// Allocates size plus 16 bytes of '#'. The first byte is zeroed so the renderer appends to an
// empty string, and bytes from size on must still be '#' afterwards. With size 50, bytes 50
// through 65 are checked. The result is cut at the first NUL.
std::string render(xmlElementContent* c, int size = 5000) {
  std::string buf(size + 16, '#');  // canary bytes after size
  buf[0] = 0;
  xmlSnprintfElementContent(&buf[0], size, c, 1);
  for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past size";
  return std::string(buf.c_str());
}

// T is deduced from the dumper's signature, so one helper serves the element, attribute and
// notation dumpers.
template <typename T>
std::string dump(void (*fn)(xmlBuffer*, T*), T* rec) {
  xmlBuffer* buf = xmlBufferCreate();
  fn(buf, rec);
  std::string out = S(xmlBufferContent(buf));
  xmlBufferFree(buf);
  return out;
}

TEST(TreeDtd, ContentModelNodes) {
  // Kinds 0 and 5 are refused with null rather than making a node.
  EXPECT_EQ(xmlNewElementContent(X("a"), 0), nullptr);
  EXPECT_EQ(xmlNewElementContent(X("a"), 5), nullptr);
  xmlElementContent* c = xmlNewElementContent(X("p:n"), XML_CONTENT_ELEMENT);
  ASSERT_NE(c, nullptr);
  // A qualified name is split at the colon: "p:n" gives prefix "p" and local name "n".
  EXPECT_EQ(S(c->name), "n");
  EXPECT_EQ(S(c->prefix), "p");
  EXPECT_EQ(c->occurrence, XML_OCCUR_ONCE);
  xmlFreeElementContent(c);

  xmlDoc* doc = xmlNewDoc(nullptr);
  // With a dictionary on the document, leaf names are interned, so the dictionary owns them. The
  // copy made without a document holds its own strings, so ownership reads 0.
  doc->dict = xmlDictCreate();
  xmlElementContent* model = children_model(doc);
  EXPECT_EQ(xmlDictOwns(doc->dict, model->firstOperand->name), 1);
  EXPECT_EQ(render(model), "(a , (b | c)+)?");
  xmlElementContent* copy = xmlCopyElementContent(model);  // no dictionary
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(xmlDictOwns(doc->dict, copy->firstOperand->name), 0);
  EXPECT_EQ(copy->secondOperand->parent, copy);
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(render(copy), "(a , (b | c)+)?");
  xmlElementContent* mixed = mixed_model(nullptr);
  EXPECT_EQ(render(mixed), "(#PCDATA | a | p:b)*");
  xmlFreeElementContent(mixed);
  xmlFreeElementContent(copy);
  // The model's names belong to the dictionary, so it is freed through the document. The copy and
  // the mixed model are freed plainly.
  xmlFreeDocElementContent(doc, model);
  xmlFreeDoc(doc);
}

TEST(TreeDtd, RenderingNeverOverruns) {
  // (long_element_name_0* , long_element_name_1* , ...): right-nested as
  // declared, longer than the usual 5000-byte buffer.
  xmlElementContent* model = leaf(nullptr, "last");
  // Counting down from 249 leaves item 0 as the outermost first operand, so the rendering starts
  // with "long_element_name_0*" and ends with "last)".
  for (int i = 249; i >= 0; --i)
    model = group(nullptr, XML_CONTENT_SEQ,
                  leaf(nullptr, ("long_element_name_" + std::to_string(i)).c_str(), XML_OCCUR_MULT),
                  model);
  const std::string full = render(model, 100000);
  EXPECT_EQ(full.substr(0, 25), "(long_element_name_0* , l");
  EXPECT_EQ(full.substr(full.size() - 30), "long_element_name_249* , last)");
  ASSERT_GT(full.size(), 5000u);
  // Every size must give text shorter than the size. At 50 and above, the text must end in " ..."
  // and everything before that marker must be a prefix of the full rendering. Below 50, only the
  // length bound is checked.
  for (int size : {1, 5, 10, 49, 50, 51, 60, 100, 500, 5000}) {
    SCOPED_TRACE(size);
    std::string out = render(model, size);
    EXPECT_LT(static_cast<int>(out.size()), size);
    if (size >= 50) {
      EXPECT_EQ(out.substr(out.size() - 4), " ...");
      EXPECT_EQ(full.compare(0, out.size() - 4, out, 0, out.size() - 4), 0);
    }
  }
  xmlFreeElementContent(model);

  // A model nested deeper than any sensible declaration is cut, not
  // recursed into without bound.
  xmlElementContent* deep = leaf(nullptr, "x");
  // Alternating SEQ and OR means every level needs its own parentheses, and nesting on the first
  // operand makes the recursion 5000 deep. The renderer is expected to stop with " ..." instead.
  for (int i = 0; i < 5000; ++i)
    deep = group(nullptr, i % 2 ? XML_CONTENT_SEQ : XML_CONTENT_OR, deep, leaf(nullptr, "y"));
  std::string cut = render(deep, 1000000);
  EXPECT_NE(cut.find(" ..."), std::string::npos);
  xmlFreeElementContent(deep);

  // Appends to text already in the buffer.
  char buf[200] = "prefix ";
  xmlElementContent* small = children_model(nullptr);
  // The buffer already holds "prefix ", and the model text is appended after it.
  xmlSnprintfElementContent(buf, sizeof(buf), small, 1);
  EXPECT_STREQ(buf, "prefix (a , (b | c)+)?");
  xmlSprintfElementContent(buf, small, 1);  // kept for compatibility: no-op
  EXPECT_STREQ(buf, "prefix (a , (b | c)+)?");
  xmlFreeElementContent(small);
}

// Deep models are copied and freed without recursion.
TEST(TreeDtd, DeepModels) {
  xmlElementContent* model = leaf(nullptr, "x");
  // Here 100000 levels are nested on the second operand. Copy and free must finish for a depth at
  // which recursion would exhaust the stack.
  for (int i = 0; i < 100000; ++i)
    model = group(nullptr, i % 2 ? XML_CONTENT_SEQ : XML_CONTENT_OR, leaf(nullptr, "y"), model);
  xmlElementContent* copy = xmlCopyElementContent(model);
  ASSERT_NE(copy, nullptr);
  xmlFreeElementContent(model);
  xmlFreeElementContent(copy);
}

TEST(TreeDtd, ElementDeclarations) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlValidCtxt vctxt{};
  xmlResetLastError();

  xmlElementContent* model = children_model(nullptr);
  // Each row pairs a declaration type with a content pointer that doesn't fit it, plus the exact
  // report expected. Type 9 lies outside the declaration types.
  struct Bad {
    int type;
    xmlElementContent* content;
    const char* error;
  } bad[] = {
      {XML_DECL_EMPTY, model, "503 xmlAddElementDecl: content != NULL for EMPTY\n"},
      {XML_DECL_ANY, model, "503 xmlAddElementDecl: content != NULL for ANY\n"},
      {XML_DECL_MIXED, nullptr, "503 xmlAddElementDecl: content == NULL for MIXED\n"},
      {XML_DECL_CHILDREN, nullptr, "503 xmlAddElementDecl: content == NULL for ELEMENT\n"},
      {9, nullptr, "115 xmlAddElementDecl: invalid type\n"},
  };
  // Every bad row yields null both ways. The report appears only when a validation context is
  // passed; with none, last_error stays "none".
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.error);
    EXPECT_EQ(xmlAddElementDecl(&vctxt, dtd, X("e"), b.type, b.content), nullptr);
    EXPECT_EQ(last_error(), b.error);
    // Without a context nothing is reported.
    EXPECT_EQ(xmlAddElementDecl(nullptr, dtd, X("e"), b.type, b.content), nullptr);
    EXPECT_EQ(last_error(), "none");
  }

  // The declaration stores its own copy of the model, so the model is still freed by the test at
  // the end.
  xmlElement* e = xmlAddElementDecl(&vctxt, dtd, X("e"), XML_DECL_CHILDREN, model);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->contentModel, model);  // copied: the caller keeps its tree
  EXPECT_EQ(e->type, XML_ELEMENT_DECL);
  EXPECT_EQ(e->parent, dtd);
  // The declaration is linked as the DTD's last child.
  EXPECT_EQ(dtd->lastChild, reinterpret_cast<xmlNode*>(e));
  // A second declaration of the same name is refused and reported, and the first one stays in
  // place.
  EXPECT_EQ(xmlAddElementDecl(&vctxt, dtd, X("e"), XML_DECL_EMPTY, nullptr), nullptr);
  EXPECT_EQ(last_error(), "509 Redefinition of element e\n");
  // "p:e" is stored as local name "e" with prefix "p". It is found by its qualified string or by
  // name plus prefix, while plain "e" still finds the unprefixed declaration.
  xmlElement* pe = xmlAddElementDecl(nullptr, dtd, X("p:e"), XML_DECL_ANY, nullptr);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(S(pe->name), "e");
  EXPECT_EQ(S(pe->prefix), "p");
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("p:e")), pe);
  EXPECT_EQ(xmlGetDtdQElementDesc(dtd, X("e"), X("p")), pe);
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("e")), e);
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("none")), nullptr);
  EXPECT_EQ(xmlGetDtdElementDesc(nullptr, X("e")), nullptr);

  EXPECT_EQ(dump(xmlDumpElementDecl, e), "<!ELEMENT e (a , (b | c)+)?>\n");
  EXPECT_EQ(dump(xmlDumpElementDecl, pe), "<!ELEMENT p:e ANY>\n");
  xmlElementContent* mixed = mixed_model(doc);
  xmlElement* m = xmlAddElementDecl(nullptr, dtd, X("m"), XML_DECL_MIXED, mixed);
  EXPECT_EQ(dump(xmlDumpElementDecl, m), "<!ELEMENT m (#PCDATA | a | p:b)*>\n");
  xmlFreeDocElementContent(doc, mixed);
  xmlFreeElementContent(model);
  xmlFreeDoc(doc);
}

// A content tree handed over by a parser is adopted, not copied.
TEST(TreeDtd, ParserAdoptsContent) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlParserCtxt pctxt{};
  xmlValidCtxt vctxt{};
  // The in-parser flag, with userData pointing at a parser context, is what makes the declaration
  // take the caller's tree instead of copying it.
  vctxt.flags = VALID_FLAG_IN_PARSER;
  vctxt.userData = &pctxt;
  xmlElementContent* model = children_model(nullptr);
  xmlElement* e = xmlAddElementDecl(&vctxt, dtd, X("e"), XML_DECL_CHILDREN, model);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->contentModel, model);
  // The adopted root's parent is set to the value 1, and xmlFreeDoc releases the tree, so the test
  // doesn't free the model itself.
  EXPECT_EQ(model->parent, reinterpret_cast<xmlElementContent*>(1));
  xmlFreeDoc(doc);  // frees the adopted tree
}

TEST(TreeDtd, AttributeListBeforeElement) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* in = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlDtd* ext = xmlNewDtd(doc, X("r"), nullptr, X("ext.dtd"));
  // Declaring an attribute for an undeclared element creates a placeholder element, of type
  // UNDEFINED, which holds the attribute list.
  xmlAttribute* a = xmlAddAttributeDecl(nullptr, in, X("e"), X("a"), nullptr, XML_ATTR_TYPE_CDATA,
                                        XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  xmlElement* ph = xmlGetDtdElementDesc(in, X("e"));
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(ph->contentType, XML_DECL_UNDEFINED);
  EXPECT_EQ(ph->attributeDecls, a);
  // Only the attribute declaration is linked into the subset's children; the placeholder isn't.
  EXPECT_EQ(in->firstChild, reinterpret_cast<xmlNode*>(a));  // placeholder not in the list
  EXPECT_EQ(in->lastChild, reinterpret_cast<xmlNode*>(a));
  EXPECT_EQ(dump(xmlDumpElementDecl, ph), "<!ELEMENT e >\n");

  // The real declaration (here in the external subset) takes the list.
  xmlElement* e = xmlAddElementDecl(nullptr, ext, X("e"), XML_DECL_EMPTY, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->attributeDecls, a);
  EXPECT_EQ(xmlGetDtdElementDesc(in, X("e")), nullptr);
  EXPECT_EQ(xmlGetDtdElementDesc(ext, X("e")), e);

  // An external ATTLIST for an attribute the internal subset declared is
  // ignored without a message.
  xmlResetLastError();
  // This declaration is refused without a report, and the enumeration passed to it is freed by the
  // call, so it isn't freed here.
  xmlEnumeration* values = xmlCreateEnumeration(X("x"));
  EXPECT_EQ(xmlAddAttributeDecl(nullptr, ext, X("e"), X("a"), nullptr, XML_ATTR_TYPE_ENUMERATION,
                                XML_ATTR_DEFAULT_NONE, X("x"), values),
            nullptr);  // values freed by the call
  EXPECT_EQ(last_error(), "none");
  xmlFreeDoc(doc);
}

TEST(TreeDtd, AttributeOrderAndIds) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlValidCtxt vctxt{};
  vctxt.valid = 1;
  auto add = [&](const char* name, const char* prefix, int type) {
    return xmlAddAttributeDecl(&vctxt, dtd, X("e"), X(name), X(prefix), type,
                               XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr);
  };
  // Inserted a, b, c, xmlns, then xmlns:p. The expected order shows namespace declarations put at
  // the head and every later ordinary attribute put right after the first one: "a b", "a c b",
  // "xmlns a c b", "p xmlns a c b".
  add("a", nullptr, XML_ATTR_TYPE_CDATA);
  add("b", nullptr, XML_ATTR_TYPE_CDATA);
  add("c", nullptr, XML_ATTR_TYPE_CDATA);
  add("xmlns", nullptr, XML_ATTR_TYPE_CDATA);
  add("p", "xmlns", XML_ATTR_TYPE_CDATA);
  std::string order;
  xmlElement* e = xmlGetDtdElementDesc(dtd, X("e"));
  for (xmlAttribute* a = e->attributeDecls; a != nullptr; a = a->nextInElement)
    order += S(a->name) + " ";
  EXPECT_EQ(order, "p xmlns a c b ");

  xmlResetLastError();
  EXPECT_EQ(add("a", nullptr, XML_ATTR_TYPE_CDATA), nullptr);
  EXPECT_EQ(last_error(), "501 Attribute a of element e: already defined\n");

  // A first ID attribute on an element raises nothing.
  ASSERT_NE(add("id1", nullptr, XML_ATTR_TYPE_ID), nullptr);
  EXPECT_EQ(last_error(), "none");
  EXPECT_EQ(vctxt.valid, 1);
  // A second ID on the same element is still declared, but it is reported and clears the context's
  // valid flag.
  xmlAttribute* id2 = add("id2", nullptr, XML_ATTR_TYPE_ID);
  ASSERT_NE(id2, nullptr);  // stays declared
  EXPECT_EQ(last_error(), "520 Element e has too may ID attributes defined : id2\n");
  EXPECT_EQ(vctxt.valid, 0);
  EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("e"), X("id2")), id2);
  // The lookup by the string "xmlns:p" and the lookup by local name "p" with prefix "xmlns" must
  // reach the same record.
  EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("e"), X("xmlns:p")),
            xmlGetDtdQAttrDesc(dtd, X("e"), X("p"), X("xmlns")));
  // Type 11 is outside the attribute types, so the declaration is refused and reported.
  EXPECT_EQ(add("x", nullptr, 11), nullptr);
  EXPECT_EQ(last_error(), "115 xmlAddAttributeDecl: invalid type\n");
  xmlFreeDoc(doc);
}

TEST(TreeDtd, InvalidDefaultValue) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlValidCtxt vctxt{};
  vctxt.valid = 1;
  struct Case {
    xmlAttributeType type;
    const char* value;
    bool ok;
  } cases[] = {
      {XML_ATTR_TYPE_ID, "a1", true},          {XML_ATTR_TYPE_ID, "1a", false},
      {XML_ATTR_TYPE_IDREFS, "a b", true},     {XML_ATTR_TYPE_IDREFS, "a  b ", false},
      {XML_ATTR_TYPE_NMTOKEN, "1-a", true},    {XML_ATTR_TYPE_NMTOKEN, "a b", false},
      {XML_ATTR_TYPE_NMTOKENS, " 1 2 ", true}, {XML_ATTR_TYPE_ENUMERATION, "x", true},
      {XML_ATTR_TYPE_CDATA, "<&>", true},      {XML_ATTR_TYPE_ENTITY, "\xC3\xA9t\xC3\xA9", true},
  };
  int n = 0;
  // A fresh element and attribute name per case keeps duplicate and ID-count rules out. The
  // declaration is made either way; only a default valid for the type is kept. An invalid one
  // clears valid and is reported. For example, "1a" fails as an ID, and "a  b " with its doubled
  // and trailing spaces fails as IDREFS, while " 1 2 " passes as NMTOKENS.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string name = "a" + std::to_string(n);
    std::string elem = "e" + std::to_string(n++);
    vctxt.valid = 1;
    xmlAttribute* a = xmlAddAttributeDecl(&vctxt, dtd, X(elem.c_str()), X(name.c_str()), nullptr,
                                          c.type, XML_ATTR_DEFAULT_NONE, X(c.value), nullptr);
    ASSERT_NE(a, nullptr);  // made either way
    EXPECT_EQ(a->defaultValue != nullptr, c.ok);
    EXPECT_EQ(vctxt.valid, c.ok ? 1 : 0);
    EXPECT_EQ(
        last_error(),
        c.ok ? "none" : "500 Attribute " + name + " of " + elem + ": invalid default value\n");
  }
  xmlFreeDoc(doc);
}

TEST(TreeDtd, AttributeDeclarationText) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlEnumeration* en = xmlCreateEnumeration(X("x"));
  en->next = xmlCreateEnumeration(X("y"));
  xmlEnumeration* nt = xmlCreateEnumeration(X("gif"));
  struct Case {
    const char* name;
    const char* prefix;
    xmlAttributeType type;
    xmlAttributeDefault def;
    const char* value;
    xmlEnumeration* tree;
    const char* text;
  } cases[] = {
      {"c", nullptr, XML_ATTR_TYPE_CDATA, XML_ATTR_DEFAULT_NONE, "a\"<\xC3\xA9\t", nullptr,
       "<!ATTLIST e c CDATA \"a&quot;&lt;&#xE9;&#9;\">\n"},
      {"i", nullptr, XML_ATTR_TYPE_ID, XML_ATTR_DEFAULT_REQUIRED, nullptr, nullptr,
       "<!ATTLIST e i ID #REQUIRED>\n"},
      {"r", nullptr, XML_ATTR_TYPE_IDREFS, XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr,
       "<!ATTLIST e r IDREFS #IMPLIED>\n"},
      {"f", "xml", XML_ATTR_TYPE_NMTOKEN, XML_ATTR_DEFAULT_FIXED, "v", nullptr,
       "<!ATTLIST e xml:f NMTOKEN #FIXED \"v\">\n"},
      {"en", nullptr, XML_ATTR_TYPE_ENUMERATION, XML_ATTR_DEFAULT_NONE, "x", en,
       "<!ATTLIST e en (x | y) \"x\">\n"},
      {"n", nullptr, XML_ATTR_TYPE_NOTATION, XML_ATTR_DEFAULT_IMPLIED, nullptr, nt,
       "<!ATTLIST e n NOTATION (gif) #IMPLIED>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    xmlAttribute* a = xmlAddAttributeDecl(nullptr, dtd, X("e"), X(c.name), X(c.prefix), c.type,
                                          c.def, X(c.value), c.tree);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dump(xmlDumpAttributeDecl, a), c.text);
  }
  // The table is a hash, so its dump order isn't fixed. Only the total length is compared with the
  // sum of the single declarations' texts.
  xmlBuffer* buf = xmlBufferCreate();
  xmlDumpAttributeTable(buf, dtd->attributes);
  EXPECT_EQ(std::string(S(xmlBufferContent(buf))).size(), [&] {
    size_t n = 0;
    for (const Case& c : cases) n += strlen(c.text);
    return n;
  }());
  xmlBufferFree(buf);

  // Copies hold owned strings and copied enumerations, no links.
  xmlAttributeTable* copy = xmlCopyAttributeTable(dtd->attributes);
  ASSERT_NE(copy, nullptr);
  // Attributes are keyed by attribute name, prefix and element name, in that order.
  xmlAttribute* ce = static_cast<xmlAttribute*>(xmlHashLookup3(copy, X("en"), nullptr, X("e")));
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(dump(xmlDumpAttributeDecl, ce), "<!ATTLIST e en (x | y) \"x\">\n");
  EXPECT_EQ(ce->parent, nullptr);
  EXPECT_EQ(ce->nextInElement, nullptr);
  xmlFreeAttributeTable(copy);
  xmlElementTable* ecopy = xmlCopyElementTable(dtd->elements);
  ASSERT_NE(ecopy, nullptr);
  xmlElement* ee = static_cast<xmlElement*>(xmlHashLookup2(ecopy, X("e"), nullptr));
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(ee->attributeDecls, nullptr);
  xmlFreeElementTable(ecopy);
  xmlFreeDoc(doc);
}

TEST(TreeDtd, Notations) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlValidCtxt vctxt{};
  xmlResetLastError();
  // A notation with neither a public nor a system ID is refused silently.
  EXPECT_EQ(xmlAddNotationDecl(&vctxt, dtd, X("n"), nullptr, nullptr), nullptr);
  EXPECT_EQ(last_error(), "none");
  xmlNotation* pub = xmlAddNotationDecl(&vctxt, dtd, X("pub"), X("-//P"), X("p.sys"));
  xmlNotation* sys = xmlAddNotationDecl(&vctxt, dtd, X("sys"), nullptr, X("it's \"x\""));
  xmlNotation* only = xmlAddNotationDecl(&vctxt, dtd, X("only"), X("-//Q"), nullptr);
  ASSERT_NE(pub, nullptr);
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(only, nullptr);
  // A duplicate name is refused and reported, and the lookup still returns the first record.
  EXPECT_EQ(xmlAddNotationDecl(&vctxt, dtd, X("pub"), X("-//Other"), nullptr), nullptr);
  EXPECT_EQ(last_error(), "526 xmlAddNotationDecl: pub already defined\n");
  EXPECT_EQ(xmlGetDtdNotationDesc(dtd, X("pub")), pub);
  EXPECT_EQ(dump(xmlDumpNotationDecl, pub), "<!NOTATION pub PUBLIC \"-//P\" \"p.sys\" >\n");
  // In the system literal, double quotes are escaped and the apostrophe is left as is. Every
  // notation dump ends with " >".
  EXPECT_EQ(dump(xmlDumpNotationDecl, sys), "<!NOTATION sys SYSTEM \"it's &quot;x&quot;\" >\n");
  EXPECT_EQ(dump(xmlDumpNotationDecl, only), "<!NOTATION only PUBLIC \"-//Q\" >\n");
  xmlNotationTable* copy = xmlCopyNotationTable(dtd->notations);
  ASSERT_NE(copy, nullptr);
  xmlNotation* c = static_cast<xmlNotation*>(xmlHashLookup(copy, X("sys")));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(S(c->systemId), "it's \"x\"");
  EXPECT_EQ(c->publicId, nullptr);
  xmlFreeNotationTable(copy);
  xmlFreeDoc(doc);
}

TEST(TreeDtd, Enumerations) {
  xmlEnumeration* list = xmlCreateEnumeration(X("a"));
  list->next = xmlCreateEnumeration(X("b"));
  // An entry with a null value is copied as a null value, and the chain ends after it.
  list->next->next = xmlCreateEnumeration(nullptr);
  xmlEnumeration* copy = xmlCopyEnumeration(list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(S(copy->value), "a");
  EXPECT_EQ(S(copy->next->value), "b");
  EXPECT_EQ(copy->next->next->value, nullptr);
  EXPECT_EQ(copy->next->next->next, nullptr);
  xmlFreeEnumeration(copy);
  xmlFreeEnumeration(list);
  // Copying a null list gives null.
  EXPECT_EQ(xmlCopyEnumeration(nullptr), nullptr);
  // A list given to a failing declaration is consumed (the leak check of
  // the test would see it otherwise).
  EXPECT_EQ(
      xmlAddAttributeDecl(nullptr, nullptr, X("e"), X("a"), nullptr, XML_ATTR_TYPE_ENUMERATION,
                          XML_ATTR_DEFAULT_NONE, nullptr, xmlCreateEnumeration(X("v"))),
      nullptr);
}

}  // namespace
