// DTD structure: the DOCTYPE declaration and internal subset, parameter
// entities between and inside declarations, the entity-boundary rule,
// conditional sections, loading the external subset and external
// parameter entities only when asked, and the DTD entry points.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/dtd_helpers.h"
#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::dtd_fixture;
using qxtest::DtdParse;
using qxtest::S;
using qxtest::X;

// Each row is parsed alone by DtdParse with no options and a "test.xml" base URL, so nothing
// external is ever read; the name goes to SCOPED_TRACE so a failing row can be told apart from the
// others.
struct ErrCase {
  const char* name;
  const char* xml;
  // Only membership is checked, through has(), so other codes may be raised before or after this
  // one without failing the row.
  int code;         // error expected among those raised
  // Compared with p.doc != nullptr: without XML_PARSE_RECOVER any error leaves no document, while
  // a row that raises only warnings, such as pe_undeclared or pe_to_general_entity, still gets
  // one.
  bool wellFormed;  // document returned (without recovery)
};

// The rows pin one error code per malformed subset; two contrasts matter: a parameter reference
// inside a declaration or inside an entity value is refused in the internal subset, and an
// undeclared parameter entity is only a warning unless the document is standalone.
TEST(DtdStructure, SubsetErrors) {
  const ErrCase cases[] = {
      {"doctype_no_space", "<!DOCTYPEa><a/>", XML_ERR_SPACE_REQUIRED, false},
      {"doctype_no_name", "<!DOCTYPE ><a/>", XML_ERR_NAME_REQUIRED, false},
      {"public_without_system", "<!DOCTYPE a PUBLIC \"p\"><a/>", XML_ERR_URI_REQUIRED, false},
      {"doctype_junk", "<!DOCTYPE a x><a/>", XML_ERR_DOCTYPE_NOT_FINISHED, false},
      {"subset_junk", "<!DOCTYPE a [ junk ]><a/>", XML_ERR_INT_SUBSET_NOT_FINISHED, false},
      {"subset_not_closed", "<!DOCTYPE a [ <!ELEMENT a ANY> ] x><a/>", XML_ERR_DOCTYPE_NOT_FINISHED,
       false},
      {"unknown_declaration", "<!DOCTYPE a [<!FOO>]><a/>", XML_ERR_INT_SUBSET_NOT_FINISHED, false},
      {"keyword_lookalike", "<!DOCTYPE a [<!ATTRLIST a>]><a/>", XML_ERR_INT_SUBSET_NOT_FINISHED,
       false},
      {"condsec_in_internal_subset", "<!DOCTYPE a [<![INCLUDE[<!ELEMENT a ANY>]]>]><a/>",
       XML_ERR_INT_SUBSET_NOT_FINISHED, false},
      // A reference inside a declaration is not expanded in the internal
      // subset: the type parser meets '%'.
      {"pe_inside_declaration",
       "<!DOCTYPE a [<!ENTITY % t 'CDATA'><!ATTLIST a x %t; #IMPLIED>]><a/>",
       XML_ERR_ATTLIST_NOT_STARTED, false},
      {"pe_in_entity_value_internal", "<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>",
       XML_ERR_PEREF_FORBIDDEN_INT_SUBSET, false},
      {"pe_no_name", "<!DOCTYPE a [ % ]><a/>", XML_ERR_PEREF_NO_NAME, false},
      {"pe_no_semicolon", "<!DOCTYPE a [ %p ]><a/>", XML_ERR_PEREF_SEMICOL_MISSING, false},
      // Proper declaration/PE nesting: the declaration ends outside the
      // entity it began in.
      {"declaration_across_pe", "<!DOCTYPE a [<!ENTITY % open '<!ELEMENT a '> %open; ANY>]><a/>",
       XML_ERR_ENTITY_BOUNDARY, false},
      // The value is "%l;" once the character reference is replaced.
      {"pe_loop", "<!DOCTYPE a [<!ENTITY % l '&#37;l;'> %l;]><a/>", XML_ERR_ENTITY_LOOP, false},
      // Undeclared parameter entity: a warning only, since declarations
      // may exist that were not read.
      {"pe_undeclared", "<!DOCTYPE a [ %nope; ]><a/>", XML_WAR_UNDECLARED_ENTITY, true},
      {"pe_undeclared_standalone",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [ %nope; ]><a/>",
       XML_ERR_UNDECLARED_ENTITY, false},
      {"pe_to_general_entity", "<!DOCTYPE a [<!ENTITY g 'x'> %g; ]><a/>", XML_WAR_UNDECLARED_ENTITY,
       true},
  };
  // Each iteration builds and frees its own DtdParse, so errors and decls never carry over from
  // one row to the next.
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.name);
    DtdParse p(c.xml);
    // codes() lists every raised code separated by spaces, so a failing expectation shows the
    // whole sequence of errors.
    EXPECT_TRUE(p.has(c.code)) << "raised: " << p.codes();
    EXPECT_EQ(p.doc != nullptr, c.wellFormed) << "raised: " << p.codes();
  }
}

TEST(DtdStructure, MessagesAndHalts) {
  {
    // After the character reference is replaced, %l; expands to a reference to itself; the loop
    // error must also halt the parse rather than only report it.
    DtdParse p("<!DOCTYPE a [<!ENTITY % l '&#37;l;'> %l;]><a/>");
    ASSERT_TRUE(p.has(XML_ERR_ENTITY_LOOP));
    // Both the stopped state and the exact value 2 in disableSAX are pinned, so a change in how a
    // halt is recorded fails here.
    EXPECT_TRUE(xmlCtxtIsStopped(p.ctxt));
    EXPECT_EQ(p.ctxt->disableSAX, 2);
  }
  {
    // XML_PARSE_RECOVER keeps the parse going after the boundary error, so the declaration split
    // across %open; still reaches on_element and is recorded.
    DtdParse p("<!DOCTYPE a [<!ENTITY % open '<!ELEMENT a '> %open; ANY>]><a/>", XML_PARSE_RECOVER);
    const qxtest::DtdError* e = p.first(XML_ERR_ENTITY_BOUNDARY);
    ASSERT_NE(e, nullptr);
    // The message is compared with its trailing newline, exactly as the error handler copied it.
    EXPECT_EQ(e->message, "Element declaration doesn't start and stop in the same entity\n");
    // The declaration itself still completes.
    EXPECT_NE(p.decls.find("ELEMENT a 2"), std::string::npos) << p.decls;
  }
  {
    DtdParse p("<!DOCTYPE a [\n %nope; ]><a/>");
    const qxtest::DtdError* e = p.first(XML_WAR_UNDECLARED_ENTITY);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, XML_ERR_WARNING);
    EXPECT_EQ(e->message, "Entity 'nope' not defined\n");
    EXPECT_EQ(e->line, 2);
    // Though only a warning is raised, it still clears ctxt->valid.
    EXPECT_EQ(p.ctxt->valid, 0);
  }
}

// Unlike the pe_inside_declaration row, a parameter entity whose text is whole declarations may be
// referenced between declarations of the internal subset; the empty one is referenced twice and
// must add nothing.
TEST(DtdStructure, ParameterEntitiesBetweenDeclarations) {
  DtdParse p(
      "<!DOCTYPE a [\n"
      "  <!ENTITY % decl '<!ELEMENT a (#PCDATA)><!ENTITY e \"x\">'>\n"
      "  %decl;\n"
      "  <!ENTITY % empty ''> %empty; %empty;\n"
      "]><a>&e;</a>");
  ASSERT_NE(p.doc, nullptr) << p.codes();
  EXPECT_TRUE(p.errors.empty()) << p.codes();
  // Order matters: the parameter entity's own declaration is recorded first, then the declarations
  // from its replacement text in text order; empty appears once, since only declarations are
  // recorded and references are not.
  EXPECT_EQ(p.decls,
            "ENTITY decl 4 (null) (null) \"<!ELEMENT a (#PCDATA)><!ENTITY e \"x\">\"\n"
            "ELEMENT a 3 #PCDATA\n"
            "ENTITY e 1 (null) (null) \"x\"\n"
            "ENTITY empty 4 (null) (null) \"\"\n");
  // Without XML_PARSE_SUBST_ENTITIES the reference &e; stays in the tree as an entity reference
  // node rather than its text.
  EXPECT_EQ(p.root(), "ELEMENT a\n  ENTITY_REF e\n");
  // Set once a parameter entity reference has been met in the subset.
  EXPECT_EQ(p.ctxt->hasPEReferences, 1);
}

// Conditional sections are read in the external subset; parsed here
// through xmlCtxtParseDtd over a string so each case stands alone.
struct DtdCase {
  const char* name;
  const char* dtd;
  // With code 0 the row also expects xmlCtxtParseDtd to return a DTD; any other code expects no
  // DTD at all.
  int code;  // 0: well-formed
  // nullptr skips the check on recorded declarations, as section_across_pe does.
  const char* decls;
};

// Borrows a DtdParse built from "<a/>" only for its recording handlers and error list; that parse
// raises and records nothing, so both lists hold only what the DTD text produces. The decls string
// is returned by value before p and its context are destroyed, while the returned DTD is the
// caller's to free.
std::string parse_dtd_string(const char* text, int* firstCode, xmlDtd** out) {
  std::string decls;
  DtdParse p("<a/>");  // a context with recording handlers
  xmlParserInput* in = xmlNewInputFromString(nullptr, text, 0);
  xmlDtd* dtd = xmlCtxtParseDtd(p.ctxt, in, nullptr, nullptr);
  *firstCode = p.errors.empty() ? 0 : p.errors.front().code;
  *out = dtd;
  return p.decls;
}

// Contrasts per row: a section inside IGNORE is skipped even when it is an INCLUDE; seven nested
// INCLUDEs must all open and close; a keyword can come from a parameter entity; an unfinished
// INCLUDE still records its declaration but fails as an unfinished subset, while an unfinished
// IGNORE fails with its own code.
TEST(DtdStructure, ConditionalSections) {
  const DtdCase cases[] = {
      {"include", "<![INCLUDE[<!ELEMENT a ANY>]]>", 0, "ELEMENT a 2 (null)\n"},
      {"ignore_with_nested_include",
       "<![ IGNORE [ <![INCLUDE[ <!ELEMENT x ANY> ]]> ]]><!ELEMENT b EMPTY>", 0,
       "ELEMENT b 1 (null)\n"},
      {"nested_include_grows_stack",
       "<![INCLUDE[<![INCLUDE[<![INCLUDE[<![INCLUDE[<![INCLUDE[<![INCLUDE[<![INCLUDE["
       "<!ELEMENT d EMPTY>]]>]]>]]>]]>]]>]]>]]><!ELEMENT e EMPTY>",
       0, "ELEMENT d 1 (null)\nELEMENT e 1 (null)\n"},
      {"keyword_from_pe", "<!ENTITY % k 'INCLUDE'><![%k;[<!ELEMENT a ANY>]]>", 0,
       "ENTITY k 4 (null) (null) \"INCLUDE\"\nELEMENT a 2 (null)\n"},
      {"bad_keyword", "<![MAYBE[<!ELEMENT a ANY>]]>", XML_ERR_CONDSEC_INVALID_KEYWORD, ""},
      {"no_bracket", "<![INCLUDE <!ELEMENT a ANY>]]>", XML_ERR_CONDSEC_INVALID, ""},
      {"ignore_unterminated", "<![IGNORE[ <!ELEMENT a ANY>", XML_ERR_CONDSEC_NOT_FINISHED, ""},
      {"include_unterminated", "<![INCLUDE[ <!ELEMENT a ANY>", XML_ERR_EXT_SUBSET_NOT_FINISHED,
       "ELEMENT a 2 (null)\n"},
      {"junk", "<!ELEMENT a ANY> junk", XML_ERR_EXT_SUBSET_NOT_FINISHED, "ELEMENT a 2 (null)\n"},
      {"pe_between_declarations", "<!ENTITY % d '<!ELEMENT a EMPTY>'>%d;", 0,
       "ENTITY d 4 (null) (null) \"<!ELEMENT a EMPTY>\"\nELEMENT a 1 (null)\n"},
      // In the external subset a parameter entity is replaced in a value.
      {"pe_in_entity_value", "<!ENTITY % p 'x'><!ENTITY e 'a%p;b'>", 0,
       "ENTITY p 4 (null) (null) \"x\"\nENTITY e 1 (null) (null) \"axb\"\n"},
      {"pe_inside_declaration", "<!ENTITY % t 'CDATA'><!ATTLIST a x %t; #IMPLIED>", 0,
       "ENTITY t 4 (null) (null) \"CDATA\"\nATTLIST a x 1 3 \"(null)\"\n"},
      {"section_across_pe", "<!ENTITY % end ']]>'><![INCLUDE[ <!ELEMENT a ANY> %end;",
       XML_ERR_ENTITY_BOUNDARY, nullptr},
  };
  for (const DtdCase& c : cases) {
    SCOPED_TRACE(c.name);
    int code = -1;
    xmlDtd* dtd = nullptr;
    std::string decls = parse_dtd_string(c.dtd, &code, &dtd);
    EXPECT_EQ(code, c.code);
    // A DTD must come back exactly when the row expects no error, so a partial DTD after an error
    // also fails.
    EXPECT_EQ(dtd != nullptr, c.code == 0);
    if (c.decls != nullptr) {
      EXPECT_EQ(decls, c.decls);
    }
    if (dtd != nullptr) {
      // A DTD read on its own is not attached to the "<a/>" document parsed in the borrowed
      // context.
      EXPECT_EQ(dtd->doc, nullptr);
    }
    xmlFreeDtd(dtd);
  }
}

// The text holds only 1001 section openings and nothing else; the first error raised must be the
// resource limit, not the unfinished subset that would come at the end of the input.
TEST(DtdStructure, ConditionalSectionDepthLimit) {
  std::string text;
  for (int i = 0; i < 1001; ++i) text += "<![INCLUDE[";
  int code = 0;
  xmlDtd* dtd = nullptr;
  parse_dtd_string(text.c_str(), &code, &dtd);
  EXPECT_EQ(code, XML_ERR_RESOURCE_LIMIT);
  EXPECT_EQ(dtd, nullptr);
}

// The external subset and external parameter entities are read only when
// the options ask for the DTD, validation or substitution, and never with
// XML_PARSE_NO_XXE.
TEST(DtdStructure, ExternalSubsetLoadedOnlyWhenAsked) {
  // The three references are meant to be declared in ext-subset.dtd, which is read only in the
  // third block below.
  const std::string doc = "<!DOCTYPE doc SYSTEM \"ext-subset.dtd\"><doc>&ext;|&inc;|&val;</doc>";
  // Serves as the base URL, so the relative system identifier resolves inside the fixture
  // directory.
  const std::string url = dtd_fixture("doc.xml");
  {
    // Options 0: the subset is not read, so each reference gets its own undeclared warning and
    // stays a reference node.
    DtdParse p(doc, 0, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.doc->extSubset, nullptr);
    EXPECT_EQ(p.count(XML_WAR_UNDECLARED_ENTITY), 3);
    EXPECT_EQ(p.first(XML_WAR_UNDECLARED_ENTITY)->level, XML_ERR_WARNING);
    EXPECT_EQ(p.root(),
              "ELEMENT doc\n  ENTITY_REF ext\n  TEXT \"|\"\n  ENTITY_REF inc\n  TEXT "
              "\"|\"\n  ENTITY_REF val\n");
  }
  {
    // XML_PARSE_NO_XXE wins over XML_PARSE_LOAD_DTD: the subset is still not loaded.
    DtdParse p(doc, XML_PARSE_LOAD_DTD | XML_PARSE_NO_XXE, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_EQ(p.doc->extSubset, nullptr);
  }
  {
    // With loading, substitution and default attributes, the entity texts are substituted and the
    // literal '|' separators join them into one text node, while the def and tok attributes come
    // from declarations read in the external subset.
    DtdParse p(doc, XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES | XML_PARSE_DEFAULT_ATTRS,
               url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
    ASSERT_NE(p.doc->extSubset, nullptr);
    EXPECT_EQ(p.root(),
              "ELEMENT doc\n  ATTR def \"from-ext\"\n  ATTR tok \"t\"\n"
              "  TEXT \"from decls.ent|included|peval-done\"\n");
    EXPECT_EQ(xmlGetDtdEntity(p.doc, X("nested")), nullptr);
    // The element declaration is found in the external subset, not in an internal one.
    EXPECT_NE(xmlGetDtdElementDesc(p.doc->extSubset, X("doc")), nullptr);
    // Every byte read from the external subset and its entities counts.
    EXPECT_GT(p.ctxt->entitiesSize, 400u);
  }
}

// An external parameter entity referenced in an entity value is read
// whole, only when substitution or validation asks for it.
TEST(DtdStructure, ExternalParameterEntityInValue) {
  // Only used as a base URL, as in the test above.
  const std::string url = dtd_fixture("doc.xml");
  // Judging by the expectations below, v's value wraps the external parameter entity txt in
  // brackets: "[external text]" when it is read, "[]" when it is not.
  const std::string doc = "<!DOCTYPE r SYSTEM 'value-from-pe.dtd'><r>&v;</r>";
  {
    DtdParse p(doc, XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
    EXPECT_EQ(p.root(), "ELEMENT r\n  TEXT \"[external text]\"\n");
    // Reading the parameter entity for the value also stores its text on the entity itself.
    xmlEntity* txt = xmlGetParameterEntity(p.doc, X("txt"));
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(S(txt->content), "external text");
  }
  {
    // Only XML_PARSE_LOAD_DTD: the external parameter entity is not read, a warning says so, and v
    // keeps its value with that reference contributing nothing.
    DtdParse p(doc, XML_PARSE_LOAD_DTD, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    const qxtest::DtdError* e = p.first(XML_WAR_ENTITY_NOT_LOADED);
    ASSERT_NE(e, nullptr) << p.codes();
    EXPECT_EQ(e->level, XML_ERR_WARNING);
    EXPECT_EQ(e->message, "not validating will not read content for PE entity txt\n");
    EXPECT_EQ(S(xmlGetDocEntity(p.doc, X("v"))->content), "[]");
  }
  {
    // Every character of the entity must be a Char.
    DtdParse q("<!DOCTYPE r SYSTEM 'bad-value.dtd'><r/>",
               XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES, url.c_str());
    // Substitution forces the whole entity to be read, so a non-Char byte in it is found and the
    // message gives its value.
    const qxtest::DtdError* e = q.first(XML_ERR_INVALID_CHAR);
    ASSERT_NE(e, nullptr) << q.codes();
    EXPECT_EQ(e->message, "xmlLoadEntityContent: invalid char value 1\n");
  }
}

// A standalone document may not rely on declarations of the external
// subset: using one is an error, and an undeclared name is fatal.
TEST(DtdStructure, StandaloneRules) {
  const std::string url = dtd_fixture("doc.xml");
  // Both the subset and substitution are asked for, so the standalone checks see declarations that
  // came from the external file.
  const int options = XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES;
  {
    // ext is declared only in the external subset, so using it in a standalone document raises an
    // error that names the entity.
    DtdParse p(
        "<?xml version='1.0' standalone='yes'?>"
        "<!DOCTYPE doc SYSTEM 'ext-subset.dtd'><doc>&ext;</doc>",
        options, url.c_str());
    const qxtest::DtdError* e = p.first(XML_ERR_NOT_STANDALONE);
    ASSERT_NE(e, nullptr) << p.codes();
    EXPECT_EQ(e->message, "Entity(ext) document marked standalone but requires external subset\n");
  }
  {
    // An undeclared name in a standalone document is fatal: no document comes back.
    DtdParse p(
        "<?xml version='1.0' standalone='yes'?>"
        "<!DOCTYPE doc SYSTEM 'ext-subset.dtd'><doc>&nowhere;</doc>",
        options, url.c_str());
    EXPECT_EQ(p.doc, nullptr);
    ASSERT_NE(p.first(XML_ERR_UNDECLARED_ENTITY), nullptr) << p.codes();
    EXPECT_EQ(p.first(XML_ERR_UNDECLARED_ENTITY)->level, XML_ERR_FATAL);
  }
  {
    // The same use of ext with standalone='no' raises nothing.
    DtdParse p(
        "<?xml version='1.0' standalone='no'?>"
        "<!DOCTYPE doc SYSTEM 'ext-subset.dtd'><doc>&ext;</doc>",
        options, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
  }
}

TEST(DtdStructure, ExternalParameterEntities) {
  const std::string url = dtd_fixture("doc.xml");
  // The internal subset declares an external parameter entity and references it; decls.ent is
  // where ext is declared.
  const std::string doc = "<!DOCTYPE doc [<!ENTITY % d SYSTEM 'decls.ent'> %d;]><doc>&ext;</doc>";
  {
    // Not loaded, without an error; the entity it declares stays unknown.
    DtdParse p(doc, 0, url.c_str());
    ASSERT_NE(p.doc, nullptr);
    // Exactly one code, with codes()'s trailing space: the warning for &ext;, with nothing raised
    // for the unread %d; itself.
    EXPECT_EQ(p.codes(), std::to_string(XML_WAR_UNDECLARED_ENTITY) + " ");
  }
  {
    // XML_PARSE_LOAD_DTD alone is enough to read an external parameter entity referenced in the
    // internal subset.
    DtdParse p(doc, XML_PARSE_LOAD_DTD, url.c_str());
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
    EXPECT_NE(xmlGetDocEntity(p.doc, X("ext")), nullptr);
  }
  {
    // An external parameter entity that references itself.
    DtdParse p("<!DOCTYPE doc [<!ENTITY % self SYSTEM 'pe-self.ent'> %self;]><doc/>",
               XML_PARSE_LOAD_DTD, url.c_str());
    // A loop through a file halts the parse just like the internal loop in MessagesAndHalts, with
    // the same disableSAX value.
    EXPECT_EQ(p.doc, nullptr);
    EXPECT_TRUE(p.has(XML_ERR_ENTITY_LOOP)) << p.codes();
    EXPECT_EQ(p.ctxt->disableSAX, 2);
  }
  {
    // A missing file is reported by the loader; parsing goes on.
    DtdParse p("<!DOCTYPE doc [<!ENTITY % m SYSTEM 'missing.ent'> %m;]><doc/>", XML_PARSE_LOAD_DTD,
               url.c_str());
    EXPECT_NE(p.doc, nullptr);
    // The loader's error reaches the context's own handler and is recorded, yet a document still
    // comes back.
    EXPECT_TRUE(p.has(XML_IO_ENOENT)) << p.codes();
  }
}

// Of the three declared attributes only the non-CDATA ones, t and i, go into specialAttrs; t's
// value is normalised from " x " to "x" while CDATA c keeps its spaces.
TEST(DtdStructure, SpecialAttributesKeepNonCdataOnly) {
  DtdParse p(
      "<!DOCTYPE a [<!ATTLIST a c CDATA #IMPLIED t NMTOKEN #IMPLIED i ID #IMPLIED>]>"
      "<a t=' x ' c=' y '/>");
  ASSERT_NE(p.doc, nullptr) << p.codes();
  ASSERT_NE(p.ctxt->specialAttrs, nullptr);
  EXPECT_EQ(xmlHashSize(p.ctxt->specialAttrs), 2);
  EXPECT_EQ(xmlHashLookup2(p.ctxt->specialAttrs, X("a"), X("c")), nullptr);
  EXPECT_EQ(p.root(), "ELEMENT a\n  ATTR t \"x\"\n  ATTR c \" y \"\n");

  // With only a CDATA attribute declared the table is never created, so it stays nullptr.
  DtdParse q("<!DOCTYPE a [<!ATTLIST a c CDATA #IMPLIED>]><a/>");
  EXPECT_EQ(q.ctxt->specialAttrs, nullptr);
}

// Fixture documents: every wf-*.xml of tests/data/parser/dtd/ parses
// without any report into the tree of the .out file beside it (set
// QX_UPDATE_GOLDEN=1 to rewrite those, then review them); every
// nwf-<code>-*.xml is refused with that code. Both with the DTD loaded,
// entities substituted and defaults added.
std::vector<std::string> fixture_names(const std::string& prefix) {
  // Collects file names that start with prefix and end in ".xml"; size() > 4 rejects a bare
  // ".xml". An unreadable directory yields an empty list, which the callers' ASSERT_GE then
  // catches.
  std::vector<std::string> names;
  if (DIR* d = opendir(dtd_fixture("").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position 0.
      if (n.rfind(prefix, 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no set order; sorting keeps failure traces and golden updates in a stable order.
  std::sort(names.begin(), names.end());
  return names;
}

constexpr int kFixtureOptions =
    XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES | XML_PARSE_DEFAULT_ATTRS;

TEST(DtdFixtures, WellFormedDocuments) {
  std::vector<std::string> names = fixture_names("wf-");
  // Guards against an empty or misplaced fixture directory letting the loop pass without checking
  // anything.
  ASSERT_GE(names.size(), 3u);
  bool update = std::getenv("QX_UPDATE_GOLDEN") != nullptr;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DtdParse p = DtdParse::file(name, kFixtureOptions);
    ASSERT_NE(p.doc, nullptr) << p.codes();
    EXPECT_TRUE(p.errors.empty()) << p.codes();
    // Swaps the four-character ".xml" for ".out": wf-x.xml becomes wf-x.out.
    std::string out = dtd_fixture(name.substr(0, name.size() - 4) + ".out");
    if (update) {
      // The temporary stream writes and closes at the end of the statement; continue skips both
      // the comparison and the round trip.
      std::ofstream(out) << p.dump();
      continue;
    }
    // A missing .out file reads as empty and so fails the comparison rather than being skipped.
    std::ifstream in(out);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(p.dump(), expected.str());

    // Serialized and read again, the element tree keeps every character.
    xmlChar* mem = nullptr;
    int size = 0;
    // The serialized bytes are allocated for the caller and released with xmlFree once the second
    // parse has taken its copy.
    xmlDocDumpMemory(p.doc, &mem, &size);
    ASSERT_NE(mem, nullptr);
    // Same options, and the fixture's own path as base URL, so relative references in the
    // serialization resolve as they did the first time.
    DtdParse again(std::string_view(reinterpret_cast<const char*>(mem), size), kFixtureOptions,
                   dtd_fixture(name).c_str());
    xmlFree(mem);
    ASSERT_NE(again.doc, nullptr) << again.codes();
    // Only the root element's dumps are compared, not the whole document dump.
    EXPECT_EQ(again.root(), p.root());
  }
}

TEST(DtdFixtures, RefusedDocuments) {
  // Names follow nwf-<code>-<rest>.xml; atoi reads from offset 4 and stops at the next '-', so
  // nwf-66-x.xml expects code 66.
  std::vector<std::string> names = fixture_names("nwf-");
  ASSERT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    int code = std::atoi(name.c_str() + 4);
    DtdParse p = DtdParse::file(name, kFixtureOptions);
    // The same options as the well-formed fixtures; with no recovery, a refused document leaves no
    // tree.
    EXPECT_EQ(p.doc, nullptr);
    EXPECT_TRUE(p.has(code)) << p.codes();
  }
}

// xmlParseDTD makes its own context, so QuietErrors keeps its reports off the output.
TEST(DtdEntryPoints, ParseDtdFiles) {
  qxtest::QuietErrors quiet;
  xmlDtd* dtd = xmlParseDTD(nullptr, X(dtd_fixture("condsec.dtd").c_str()));
  ASSERT_NE(dtd, nullptr);
  EXPECT_EQ(dtd->doc, nullptr);
  // deep and after must be declared, while neither skipped nor skipped2 may be.
  EXPECT_NE(xmlGetDtdElementDesc(dtd, X("deep")), nullptr);
  EXPECT_NE(xmlGetDtdElementDesc(dtd, X("after")), nullptr);
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("skipped")), nullptr);
  EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("skipped2")), nullptr);
  // Every node in the DTD's child list must also be free of a document.
  for (xmlNode* c = dtd->firstChild; c != nullptr; c = c->nextSibling) EXPECT_EQ(c->doc, nullptr);
  xmlFreeDtd(dtd);

  // A malformed DTD, a missing file and a null path all give nullptr.
  EXPECT_EQ(xmlParseDTD(nullptr, X(dtd_fixture("nwf-66-model.dtd").c_str())), nullptr);
  EXPECT_EQ(xmlParseDTD(nullptr, X(dtd_fixture("missing.dtd").c_str())), nullptr);
  EXPECT_EQ(xmlParseDTD(nullptr, nullptr), nullptr);
  qxtest::reset_last_error();
}

TEST(DtdEntryPoints, FromBuffersAndArguments) {
  qxtest::QuietErrors quiet;
  // sizeof kText - 1 leaves out the terminating NUL.
  static const char kText[] = "<!ENTITY e 'v'><!ELEMENT r (#PCDATA)>";
  xmlParserInputBuffer* buf =
      xmlParserInputBufferCreateMem(kText, sizeof kText - 1, XML_CHAR_ENCODING_NONE);
  ASSERT_NE(buf, nullptr);
  xmlDtd* dtd = xmlIOParseDTD(nullptr, buf, XML_CHAR_ENCODING_NONE);
  ASSERT_NE(dtd, nullptr);
  xmlEntity* e = static_cast<xmlEntity*>(xmlHashLookup(dtd->entities, X("e")));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(S(e->content), "v");
  EXPECT_EQ(S(dtd->name), "none");
  xmlFreeDtd(dtd);

  // Latin-1 bytes decoded as asked.
  static const char kLatin[] = "<!ENTITY e '\xE9'>";
  buf = xmlParserInputBufferCreateMem(kLatin, sizeof kLatin - 1, XML_CHAR_ENCODING_NONE);
  dtd = xmlIOParseDTD(nullptr, buf, XML_CHAR_ENCODING_8859_1);
  ASSERT_NE(dtd, nullptr);
  e = static_cast<xmlEntity*>(xmlHashLookup(dtd->entities, X("e")));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(S(e->content), "\xC3\xA9");
  xmlFreeDtd(dtd);

  EXPECT_EQ(xmlIOParseDTD(nullptr, nullptr, XML_CHAR_ENCODING_NONE), nullptr);
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // With a real context but no input, the call fails and records XML_ERR_ARGUMENT in errNo.
  EXPECT_EQ(xmlCtxtParseDtd(ctxt, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(ctxt->errNo, XML_ERR_ARGUMENT);
  xmlFreeParserCtxt(ctxt);
  EXPECT_EQ(xmlCtxtParseDtd(nullptr, xmlNewInputFromString(nullptr, "", 0), nullptr, nullptr),
            nullptr);
  qxtest::reset_last_error();
}

// Each run fails allocations at another point; the DTD must come back exactly when no failure
// fired, and more than 50 runs show the sweep reached many allocations of this parse.
TEST(DtdEntryPoints, AllocationFailures) {
  qxtest::QuietErrors quiet;
  const std::string path = dtd_fixture("ext-subset.dtd");
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlDtd* dtd = xmlParseDTD(nullptr, X(path.c_str()));
    if (!fail.triggered()) {
      EXPECT_NE(dtd, nullptr);
    } else {
      EXPECT_EQ(dtd, nullptr);
    }
    xmlFreeDtd(dtd);
  });
  EXPECT_GT(runs, 50);
}

}  // namespace
