// Declaration and subset handlers: where entity, attribute, element and
// notation declarations are stored, how entity system identifiers are
// resolved, what each misuse reports, and loading the external subset
// only when the options ask for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/sax2_test_util.h"
#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "support/tree_dump.h"

using qxtest::collect;
using qxtest::Report;
using qxtest::S;
using qxtest::X;

namespace {

// W casts away const for handler parameters declared as xmlChar*, such as entity content.
xmlChar* W(const char* s) { return const_cast<xmlChar*>(X(s)); }

// A context reading "dir/doc.xml" with a document that has both subsets,
// positioned in the internal subset.
class DeclHandlers {
 public:
  // The steps run in this order for a reason. The pushed input's name is the base that system
  // identifiers resolve against (dir/doc.xml turns sub/e.ent into dir/sub/e.ent). StartDocument
  // creates ctxt->document, which the later calls and doc() rely on. InternalSubset and xmlNewDtd
  // then give the document both subsets. inSubset set to 1 selects the internal subset, and tests
  // set it to 2 for the external one or 0 for neither. EXPECT is used because a constructor cannot
  // ASSERT.
  explicit DeclHandlers(int options = 0, const char* url = "dir/doc.xml") {
    ctxt_ = xmlNewParserCtxt();
    EXPECT_NE(ctxt_, nullptr);
    xmlCtxtUseOptions(ctxt_, options);
    xmlCtxtSetErrorHandler(ctxt_, collect, &errors);
    EXPECT_EQ(xmlCtxtPushInput(ctxt_, xmlNewInputFromString(url, "<d/>", 0)), 0);
    xmlSAX2StartDocument(ctxt_);
    xmlSAX2InternalSubset(ctxt_, X("d"), nullptr, nullptr);
    xmlNewDtd(ctxt_->document, X("d"), nullptr, X("ext.dtd"));
    ctxt_->inSubset = 1;
  }
  // The document is freed here and the pointer cleared before the context is freed, so the context
  // is left holding nothing that was already freed.
  ~DeclHandlers() {
    xmlFreeDoc(ctxt_->document);
    ctxt_->document = nullptr;
    xmlFreeParserCtxt(ctxt_);
  }
  // Copying is deleted because two copies would free the same document and context twice.
  DeclHandlers(const DeclHandlers&) = delete;
  DeclHandlers& operator=(const DeclHandlers&) = delete;

  xmlParserCtxt* ctxt() const { return ctxt_; }
  xmlDoc* doc() const { return ctxt_->document; }
  // The handler fills errors in report order through collect. Tests clear it between steps so that
  // only the reports of the call under test are counted.
  std::vector<Report> errors;

 private:
  xmlParserCtxt* ctxt_;
};

// Entity a is declared while inSubset is 1 and b while it is 2. xmlGetDtdEntity finds b but not a,
// so it searches only the external subset, while xmlGetDocEntity also finds a, whose parent is the
// internal subset. For the unparsed entity, content holds the notation name and URI is the system
// identifier resolved against dir/doc.xml.
TEST(Sax2Decl, EntitiesGoToTheSubsetBeingRead) {
  DeclHandlers h;
  xmlSAX2EntityDecl(h.ctxt(), X("a"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, W("in"));
  h.ctxt()->inSubset = 2;
  xmlSAX2EntityDecl(h.ctxt(), X("b"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, W("out"));
  xmlSAX2UnparsedEntityDecl(h.ctxt(), X("pic"), nullptr, X("pic.png"), X("png"));
  EXPECT_TRUE(h.errors.empty());
  EXPECT_EQ(S(xmlGetDtdEntity(h.doc(), X("b"))->content), "out");
  EXPECT_EQ(xmlGetDtdEntity(h.doc(), X("a")), nullptr);
  xmlEntity* a = xmlGetDocEntity(h.doc(), X("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->parent, h.doc()->intSubset);
  xmlEntity* pic = xmlGetDtdEntity(h.doc(), X("pic"));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->etype, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY);
  EXPECT_EQ(S(pic->content), "png");
  EXPECT_EQ(S(pic->URI), "dir/pic.png");
}

TEST(Sax2Decl, SystemIdsResolveAgainstTheDeclaringInput) {
  struct Case {
    const char *url, *directory, *system, *uri;
  };
  // These cases cover four resolutions. A relative path joins the input's directory, and an
  // absolute path stays as it is. "../" climbs one step of an http URL. With no input name, the
  // context's directory field is the base.
  const Case kCases[] = {
      {"dir/doc.xml", nullptr, "sub/e.ent", "dir/sub/e.ent"},
      {"dir/doc.xml", nullptr, "/abs/e.ent", "/abs/e.ent"},
      {"http://h/p/doc.xml", nullptr, "../e.ent", "http://h/e.ent"},
      {nullptr, "base/", "e.ent", "base/e.ent"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.system);
    DeclHandlers h(0, c.url);
    // The old directory string is freed before it is replaced, so it is not lost.
    if (c.directory != nullptr) {
      xmlFree(h.ctxt()->directory);
      h.ctxt()->directory = reinterpret_cast<char*>(xmlStrdup(X(c.directory)));
    }
    xmlSAX2EntityDecl(h.ctxt(), X("e"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr, X(c.system),
                      nullptr);
    xmlEntity* e = xmlGetDocEntity(h.doc(), X("e"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(S(e->URI), c.uri);
  }

  // A resolved identifier past 2,000 bytes is refused; the entity stays.
  DeclHandlers h;
  // The 2100 bytes of x resolve against "dir/" to 2104 bytes, which is over the limit.
  std::string longer(2100, 'x');
  xmlSAX2EntityDecl(h.ctxt(), X("l"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr,
                    X(longer.c_str()), nullptr);
  xmlEntity* l = xmlGetDocEntity(h.doc(), X("l"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->URI, nullptr);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_RESOURCE_LIMIT);
  EXPECT_NE(h.errors[0].message.find("URI too long"), std::string::npos);
}

// The first declaration of each name is made and errors is cleared before the second one. Clearing
// is needed because redeclaring the predefined "lt" already reports on the first call. A
// redefinition is silent unless the pedantic option is set, and the warning names the subset it
// came from. The expected messages are compared exactly, which is why the "lt" message has no
// trailing newline. Every case here is a warning, so wellFormed stays 1.
TEST(Sax2Decl, EntityDeclarationReports) {
  struct Case {
    const char* what;
    int options, in_subset;
    const char* name;
    int code, level;
    const char* message;
  };
  const Case kCases[] = {
      {"redefined, quiet", 0, 1, "a", 0, 0, nullptr},
      {"redefined, pedantic", XML_PARSE_PEDANTIC, 1, "a", XML_WAR_ENTITY_REDEFINED, XML_ERR_WARNING,
       "Entity(a) already defined in the internal subset\n"},
      {"redefined in external", XML_PARSE_PEDANTIC, 2, "b", XML_WAR_ENTITY_REDEFINED,
       XML_ERR_WARNING, "Entity(b) already defined in the external subset\n"},
      {"predefined", 0, 1, "lt", XML_ERR_REDECL_PREDEF_ENTITY, XML_ERR_WARNING,
       "Invalid redeclaration of predefined entity 'lt'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DeclHandlers h(c.options);
    h.ctxt()->inSubset = c.in_subset;
    xmlSAX2EntityDecl(h.ctxt(), X(c.name), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                      W("first"));
    h.errors.clear();
    xmlSAX2EntityDecl(h.ctxt(), X(c.name), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                      W("second"));
    if (c.message == nullptr) {
      EXPECT_TRUE(h.errors.empty());
    } else {
      ASSERT_EQ(h.errors.size(), 1u);
      EXPECT_EQ(h.errors[0].code, c.code);
      EXPECT_EQ(h.errors[0].level, c.level);
      EXPECT_EQ(h.errors[0].message, c.message);
    }
    EXPECT_EQ(h.ctxt()->wellFormed, 1);
  }

  // No subset to store into: an internal error that stops the parser.
  DeclHandlers h;
  // The external subset is detached from the document before it is freed, so freeing the document
  // in the destructor does not reach it again. With inSubset at 2 and no external subset, the
  // entity has nowhere to go.
  xmlNode* ext = reinterpret_cast<xmlNode*>(h.doc()->extSubset);
  h.doc()->extSubset = nullptr;
  xmlFreeDtd(reinterpret_cast<xmlDtd*>(ext));
  h.ctxt()->inSubset = 2;
  xmlSAX2EntityDecl(h.ctxt(), X("x"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, W("v"));
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_INTERNAL_ERROR);
  EXPECT_EQ(h.errors[0].message, "Unexpected error code from xmlAddEntity\n");
  EXPECT_EQ(h.ctxt()->wellFormed, 0);
}

TEST(Sax2Decl, AttributeDeclarations) {
  DeclHandlers h;
  // The enumeration is handed to the handler. The prefixed name p:a is stored under local name a
  // with prefix p, which is why the lookup below passes both.
  xmlSAX2AttributeDecl(h.ctxt(), X("e"), X("p:a"), XML_ATTR_TYPE_ENUMERATION, XML_ATTR_DEFAULT_NONE,
                       X("x"), xmlCreateEnumeration(X("x")));
  // With inSubset at 2, attribute b goes only to the external subset, as the two lookups below
  // confirm.
  h.ctxt()->inSubset = 2;
  xmlSAX2AttributeDecl(h.ctxt(), X("e"), X("b"), XML_ATTR_TYPE_CDATA, XML_ATTR_DEFAULT_IMPLIED,
                       nullptr, nullptr);
  EXPECT_TRUE(h.errors.empty());
  xmlAttribute* a = xmlGetDtdQAttrDesc(h.doc()->intSubset, X("e"), X("a"), X("p"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(S(a->enumValues->value), "x");
  EXPECT_NE(xmlGetDtdAttrDesc(h.doc()->extSubset, X("e"), X("b")), nullptr);
  EXPECT_EQ(xmlGetDtdAttrDesc(h.doc()->intSubset, X("e"), X("b")), nullptr);

  // xml:id must be declared ID: reported, but the document stays valid.
  xmlSAX2AttributeDecl(h.ctxt(), X("e"), X("xml:id"), XML_ATTR_TYPE_CDATA, XML_ATTR_DEFAULT_IMPLIED,
                       nullptr, nullptr);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_DTD_XMLID_TYPE);
  EXPECT_EQ(h.errors[0].domain, XML_FROM_DTD);
  EXPECT_EQ(h.errors[0].message, "xml:id : attribute type should be ID\n");
  // The xml:id report is an error in the DTD domain, yet the valid flag is unchanged.
  EXPECT_EQ(h.ctxt()->valid, 1);

  // Outside a subset the enumeration is freed (the leak check sees it).
  h.errors.clear();
  h.ctxt()->inSubset = 0;
  xmlSAX2AttributeDecl(h.ctxt(), X("e"), X("c"), XML_ATTR_TYPE_ENUMERATION, XML_ATTR_DEFAULT_NONE,
                       X("y"), xmlCreateEnumeration(X("y")));
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_INTERNAL_ERROR);
  EXPECT_EQ(h.errors[0].message, "SAX.xmlSAX2AttributeDecl(c) called while not in subset\n");
}

TEST(Sax2Decl, ElementAndNotationDeclarations) {
  DeclHandlers h;
  // If the handler did not adopt the model, its parent stays null, and the test frees the model
  // itself.
  xmlElementContent* model = xmlNewDocElementContent(h.doc(), X("x"), XML_CONTENT_ELEMENT);
  xmlSAX2ElementDecl(h.ctxt(), X("e"), XML_DECL_CHILDREN, model);
  if (model->parent == nullptr) xmlFreeDocElementContent(h.doc(), model);  // not adopted
  // Notation n has only a public identifier and goes to the internal subset. Notation m, declared
  // after inSubset becomes 2, has only a system identifier and goes to the external one.
  xmlSAX2NotationDecl(h.ctxt(), X("n"), X("pub"), nullptr);
  h.ctxt()->inSubset = 2;
  xmlSAX2NotationDecl(h.ctxt(), X("m"), nullptr, X("sys"));
  EXPECT_TRUE(h.errors.empty());
  xmlElement* e = xmlGetDtdElementDesc(h.doc()->intSubset, X("e"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->contentType, XML_DECL_CHILDREN);
  EXPECT_NE(xmlGetDtdNotationDesc(h.doc()->intSubset, X("n")), nullptr);
  EXPECT_NE(xmlGetDtdNotationDesc(h.doc()->extSubset, X("m")), nullptr);

  // The call fields are captureless lambdas, which convert to plain function pointers. Each case
  // expects exactly one fatal report. Both notation misuses report XML_ERR_NOTATION_PROCESSING,
  // while an element declaration outside a subset reports XML_ERR_INTERNAL_ERROR.
  struct Case {
    const char* what;
    int in_subset;
    void (*call)(xmlParserCtxt*);
    int code;
    const char* message;
  };
  const Case kCases[] = {
      {"notation without ids", 1,
       [](xmlParserCtxt* c) { xmlSAX2NotationDecl(c, X("n2"), nullptr, nullptr); },
       XML_ERR_NOTATION_PROCESSING, "SAX.xmlSAX2NotationDecl(n2) externalID or PublicID missing\n"},
      {"notation outside", 0,
       [](xmlParserCtxt* c) { xmlSAX2NotationDecl(c, X("n3"), X("p"), nullptr); },
       XML_ERR_NOTATION_PROCESSING, "SAX.xmlSAX2NotationDecl(n3) called while not in subset\n"},
      {"element outside", 0,
       [](xmlParserCtxt* c) { xmlSAX2ElementDecl(c, X("e2"), XML_DECL_EMPTY, nullptr); },
       XML_ERR_INTERNAL_ERROR, "SAX.xmlSAX2ElementDecl(e2) called while not in subset\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture for each case means no report from an earlier case is counted.
    DeclHandlers d;
    d.ctxt()->inSubset = c.in_subset;
    c.call(d.ctxt());
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].code, c.code);
    EXPECT_EQ(d.errors[0].level, XML_ERR_FATAL);
    EXPECT_EQ(d.errors[0].message, c.message);
  }
}

TEST(Sax2Decl, ResolveEntityBuildsTheUriAndLoads) {
  DeclHandlers h(0, QX_TEST_DATA_DIR "/parser/sax2/dtd/with-ext.xml");
  // With neither identifier given, the resolver returns null, and the empty errors check below
  // shows it reports nothing.
  EXPECT_EQ(xmlSAX2ResolveEntity(h.ctxt(), nullptr, nullptr), nullptr);
  xmlParserInput* in = xmlSAX2ResolveEntity(h.ctxt(), nullptr, X("ext.dtd"));
  ASSERT_NE(in, nullptr);
  // Only the tail of the filename is compared, because the absolute prefix depends on
  // QX_TEST_DATA_DIR. ext.dtd resolves against the input's path, so it is opened from the same dtd
  // folder.
  EXPECT_NE(std::string(in->filename).find("/parser/sax2/dtd/ext.dtd"), std::string::npos);
  xmlFreeInputStream(in);
  EXPECT_TRUE(h.errors.empty());

  std::string longer(2001, 'y');
  // 2001 bytes is over the limit before the base path is even added, so no input is made and one
  // resource-limit report is given.
  EXPECT_EQ(xmlSAX2ResolveEntity(h.ctxt(), nullptr, X(longer.c_str())), nullptr);
  ASSERT_EQ(h.errors.size(), 1u);
  EXPECT_EQ(h.errors[0].code, XML_ERR_RESOURCE_LIMIT);
}

// ---- The external subset through a whole parse ----

const std::string kWithExt = std::string(QX_TEST_DATA_DIR) + "/parser/sax2/dtd/with-ext.xml";

TEST(Sax2Subset, LoadedOnlyWhenAsked) {
  struct Case {
    int options;
    bool loaded;
  };
  // Loading the external subset needs XML_PARSE_LOAD_DTD, and XML_PARSE_NO_XXE overrides that
  // option.
  const Case kCases[] = {
      {0, false},
      {XML_PARSE_LOAD_DTD, true},
      {XML_PARSE_LOAD_DTD | XML_PARSE_NO_XXE, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options);
    xmlDoc* doc =
        xmlReadFile(kWithExt.c_str(), nullptr,
                    c.options | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS | XML_PARSE_RECOVER);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->extSubset != nullptr, c.loaded);
    // Entity "ext" exists only if the external subset was read. Entity "int" comes from the
    // internal subset and is present in every case.
    EXPECT_EQ(xmlGetDocEntity(doc, X("ext")) != nullptr, c.loaded);
    EXPECT_NE(xmlGetDocEntity(doc, X("int")), nullptr);
    xmlFreeDoc(doc);
  }
}

TEST(Sax2Subset, ExternalDeclarationsApply) {
  xmlDoc* doc =
      xmlReadFile(kWithExt.c_str(), nullptr,
                  XML_PARSE_LOAD_DTD | XML_PARSE_DEFAULT_ATTRS | XML_PARSE_SUBST_ENTITIES);
  ASSERT_NE(doc, nullptr);
  std::string dump = qxtest::dump_tree(doc);
  // The dump is compared from the root element on, skipping the part before it. It shows the
  // external ATTLIST defaults (version, and xmlns:x binding x:e to urn:x) added to d, and the
  // entity's text substituted in place.
  EXPECT_EQ(dump.substr(dump.find("  ELEMENT d")),
            "  ELEMENT d\n"
            "    NS x=\"urn:x\"\n"
            "    ATTR version \"2.0\"\n"
            "    TEXT \"internal from the external subset\"\n"
            "    ELEMENT x:e {urn:x}\n"
            "  EXTERNAL DTD d public=(null) system=\"ext.dtd\"\n"
            "    ENTITY_DECL ext internal \"from the external subset\"\n"
            "    ENTITY_DECL file external-parsed system=\"sub/part.ent\"\n"
            "    ATTRIBUTE_DECL d version default=\"2.0\"\n"
            "    ATTRIBUTE_DECL d xmlns:x default=\"urn:x\"\n"
            "    ELEMENT_DECL d\n");
  xmlEntity* file = xmlGetDocEntity(doc, X("file"));
  ASSERT_NE(file, nullptr);
  std::string uri = S(file->URI);
  // "/parser/sax2/dtd/sub/part.ent" is 29 characters long. Only that tail is compared, because the
  // absolute prefix of the resolved URI varies with the test data location.
  EXPECT_EQ(uri.substr(uri.size() - 29), "/parser/sax2/dtd/sub/part.ent");
  xmlFreeDoc(doc);
}

// A subset file that cannot be opened still leaves a document with its root element, only without
// an external subset. This holds even without XML_PARSE_RECOVER.
TEST(Sax2Subset, MissingSubsetFileLeavesTheDocument) {
  const char* kDoc = "<!DOCTYPE d SYSTEM 'no-such-file.dtd'><d/>";
  xmlDoc* doc = xmlReadMemory(kDoc, static_cast<int>(strlen(kDoc)), "mem.xml", nullptr,
                              XML_PARSE_LOAD_DTD | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->extSubset, nullptr);
  EXPECT_NE(xmlDocGetRootElement(doc), nullptr);
  xmlFreeDoc(doc);
}

}  // namespace
