// Catalogs: resolution through a small tree of XML catalog files
// (delegation, next catalogs, rewrites, groups, urn:publicid:), SGML
// catalogs, editing and dumping, malformed and looping catalogs, the
// parser's use of catalogs, and allocation failures while loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets a C string as an xmlChar pointer without copying. Null stays null, so absent public
// or system identifiers pass through unchanged.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

#define DIR "data/extras/catalog/"

// Frees a resolution result and returns it as a string ("(null)" for none).
std::string take(xmlChar* r) {
  // The "(null)" marker lets expected values be plain strings, so a failed lookup matches a case
  // whose want is "(null)".
  if (r == nullptr) return "(null)";
  std::string s(reinterpret_cast<const char*>(r));
  xmlFree(r);
  return s;
}

// Each test starts and ends without default catalog or cached files.
class Catalog : public testing::Test {
 protected:
  // Cleaning up first drops any default catalog or cached file left by an earlier test.
  void SetUp() override { xmlCatalogCleanup(); }
  // Besides clearing catalogs, this restores the allow setting to XML_CATA_ALLOW_ALL, because
  // DefaultCatalogAndSettings and ParserLoadsDtdThroughCatalog change it. It also clears the last
  // error so no test inherits one.
  void TearDown() override {
    xmlCatalogCleanup();
    xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);
    xmlResetLastError();
  }
};

// name labels the case in traces, pub or sys may be null, and want is the expected path or
// "(null)".
struct ResolveCase {
  const char* name;
  const char* pub;
  const char* sys;
  const char* want;
};

TEST_F(Catalog, XmlCatalogTree) {
  // Expected paths are built by literal concatenation with DIR; for example, DIR "dtd/doc.dtd" is
  // "data/extras/catalog/dtd/doc.dtd". The catalogs must return these relative paths exactly.
  constexpr ResolveCase kCases[] = {
      {"public", "-//Quarnix//DTD Doc 1.0//EN", nullptr, DIR "dtd/doc.dtd"},
      {"public_blanks", "  -//Quarnix//DTD\n Doc  1.0//EN\t", nullptr, DIR "dtd/doc.dtd"},
      {"system_beats_rewrite", nullptr, "http://example.org/doc.dtd", DIR "dtd/doc.dtd"},
      {"rewrite", nullptr, "http://example.org/a/b.dtd", DIR "local/a/b.dtd"},
      {"longest_rewrite", nullptr, "http://example.org/long/x.dtd", DIR "longer/x.dtd"},
      {"group_base", nullptr, "grouped.dtd", "http://mirror.example/g/grouped.dtd"},
      {"delegate_public", "-//Delegated//DTD A//EN", nullptr, DIR "delegated/a.dtd"},
      {"delegate_system", nullptr, "http://delegated.example/a.dtd", DIR "delegated/sys-a.dtd"},
      // A matching delegation that fails stops the search: next.xml knows
      // this identifier but is not consulted.
      {"delegate_stops", "-//Delegated//DTD Unknown//EN", nullptr, "(null)"},
      {"next_catalog", "-//Quarnix//DTD Next 1.0//EN", nullptr, DIR "next/next.dtd"},
      {"next_system", nullptr, "http://next.example/n.dtd", DIR "next/n.dtd"},
      {"urn_system", nullptr, "urn:publicid:-:Quarnix:DTD+Doc+1.0:EN", DIR "dtd/doc.dtd"},
      {"urn_public", "urn:publicid:-:Quarnix:DTD+Next+1.0:EN", nullptr, DIR "next/next.dtd"},
      {"public_then_system", "-//Nobody//EN", "http://example.org/doc.dtd", DIR "dtd/doc.dtd"},
      {"unknown", "-//Nobody//EN", "http://nowhere.example/x", "(null)"},
  };
  // Loading returns a catalog whose files are read on first lookup. It reports empty before the
  // first resolve and non-empty after.
  xmlCatalog* catal = xmlLoadACatalog(DIR "main.xml");
  ASSERT_NE(catal, nullptr);
  EXPECT_EQ(xmlCatalogIsEmpty(catal), 1);  // not read yet
  for (const ResolveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case passes a public identifier, a system identifier or both through a single resolve
    // call. A null field stays null through X.
    EXPECT_EQ(take(xmlACatalogResolve(catal, X(c.pub), X(c.sys))), c.want);
  }
  EXPECT_EQ(xmlCatalogIsEmpty(catal), 0);
  // URI resolution has its own entry point apart from public and system lookup. The last two calls
  // compare a known and an unknown name under urn:delegated:.
  EXPECT_EQ(take(xmlACatalogResolveURI(catal, X("http://example.org/schema.xsd"))),
            DIR "schemas/schema.xsd");
  EXPECT_EQ(take(xmlACatalogResolveURI(catal, X("http://example.org/u/v.xml"))), DIR "u/v.xml");
  EXPECT_EQ(take(xmlACatalogResolveURI(catal, X("urn:delegated:x"))), DIR "delegated/x.xml");
  EXPECT_EQ(take(xmlACatalogResolveURI(catal, X("urn:delegated:y"))), "(null)");
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://example.org/doc.dtd"))),
            DIR "dtd/doc.dtd");
  EXPECT_EQ(take(xmlACatalogResolvePublic(catal, X("-//Quarnix//DTD Doc 1.0//EN"))),
            DIR "dtd/doc.dtd");
  xmlFreeCatalog(catal);
}

TEST_F(Catalog, LoopsStopWithRecursionError) {
  // Each file is expected to end the lookup with no result and a recursion error from the catalog
  // domain.
  for (const char* file : {DIR "loop.xml", DIR "fanout.xml"}) {
    SCOPED_TRACE(file);
    xmlCatalog* catal = xmlLoadACatalog(file);
    ASSERT_NE(catal, nullptr);
    // The reset comes after the load because the file is read, and its errors raised, only at
    // lookup.
    xmlResetLastError();
    EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://x.example/a"))), "(null)");
    const xmlError* err = xmlGetLastError();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain, XML_FROM_CATALOG);
    EXPECT_EQ(err->code, XML_CATALOG_RECURSION);
    xmlFreeCatalog(catal);
  }
}

// Errors reported while loading: the code of the last one, per catalog.
TEST_F(Catalog, MalformedCatalogsAreReportedAndSkipped) {
  struct Case {
    const char* file;
    int code;
  } kCases[] = {
      {DIR "not-a-catalog.xml", XML_CATALOG_NOT_CATALOG},
      {DIR "bad-prefer.xml", XML_CATALOG_PREFER_VALUE},
      {DIR "nwf-malformed.xml", XML_ERR_TAG_NAME_MISMATCH},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // Loading succeeds even for a broken file. Its error only appears once the lookup reads it.
    xmlCatalog* catal = xmlLoadACatalog(c.file);
    ASSERT_NE(catal, nullptr);
    xmlResetLastError();
    // The result is ignored, because the call serves only to trigger reading the file.
    take(xmlACatalogResolveSystem(catal, X("s")));
    ASSERT_NE(xmlGetLastError(), nullptr);
    EXPECT_EQ(xmlGetLastError()->code, c.code);
    xmlFreeCatalog(catal);
  }
  // skip.xml names the broken ones, a missing file and an entry without
  // its identifier, then a good catalog: resolution still succeeds.
  xmlCatalog* catal = xmlLoadACatalog(DIR "skip.xml");
  ASSERT_NE(catal, nullptr);
  xmlResetLastError();
  // Both lookups succeed even though skip.xml also lists broken, missing and incomplete entries.
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://next.example/n.dtd"))),
            DIR "next/n.dtd");
  EXPECT_EQ(take(xmlACatalogResolvePublic(catal, X("-//X//Y//EN"))), DIR "ok.dtd");
  // Broken files are not read again: no new error on a second lookup.
  xmlResetLastError();
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://next.example/n.dtd"))),
            DIR "next/n.dtd");
  // A null last error means the second lookup reported nothing at all.
  EXPECT_EQ(xmlGetLastError(), nullptr);
  xmlFreeCatalog(catal);
  // A file that does not exist fails at load time, unlike the malformed ones above.
  EXPECT_EQ(xmlLoadACatalog(DIR "does-not-exist.xml"), nullptr);
}

TEST_F(Catalog, MissingAttributeReported) {
  xmlResetLastError();
  xmlCatalog* catal = xmlLoadACatalog(DIR "skip.xml");
  ASSERT_NE(catal, nullptr);
  // Force the load without following the next catalogs.
  EXPECT_EQ(take(xmlACatalogResolvePublic(catal, X("-//X//Y//EN"))), DIR "ok.dtd");
  xmlFreeCatalog(catal);
  // Cleaning up drops cached files, so the next load reads skip.xml again and reports its errors
  // anew.
  xmlCatalogCleanup();
  // The same file again: its "system" element lacks systemId.
  struct Seen {
    int missing = 0;
  } seen;
  // A capture-less lambda converts to the plain function pointer the handler needs. The counter
  // travels through the user-data pointer.
  xmlSetStructuredErrorFunc(&seen, [](void* data, const xmlError* err) {
    if (err->code == XML_CATALOG_MISSING_ATTR) {
      static_cast<Seen*>(data)->missing++;
      EXPECT_STREQ(err->message, "system entry lacks 'systemId'\n");
    }
  });
  catal = xmlLoadACatalog(DIR "skip.xml");
  take(xmlACatalogResolvePublic(catal, X("-//X//Y//EN")));
  // The handler is unset right after the lookup, so no later error reaches a handler whose data is
  // a local.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // Exactly one missing-attribute error is expected from this reading of the file.
  EXPECT_EQ(seen.missing, 1);
  xmlFreeCatalog(catal);
}

TEST_F(Catalog, SgmlCatalogs) {
  // The SGML catalog is expected to answer the same kinds of public and system lookups as the XML
  // tree.
  xmlCatalog* catal = xmlLoadACatalog(DIR "catalog.sgml");
  ASSERT_NE(catal, nullptr);
  constexpr ResolveCase kCases[] = {
      {"public", "-//Quarnix//DTD Doc 1.0//EN", nullptr, DIR "dtd/doc.dtd"},
      {"public_normalised", "-//Quarnix//DTD Spaced//EN", nullptr, DIR "dtd/spaced.dtd"},
      {"first_system_kept", nullptr, "http://example.org/doc.dtd", DIR "dtd/doc.dtd"},
      {"nested_catalog", nullptr, "http://sub.example/s.dtd", DIR "sub/s.dtd"},
      {"base", nullptr, "http://example.org/based.dtd", "http://base.example/dir/based.dtd"},
      {"unknown", "-//Nobody//EN", nullptr, "(null)"},
  };
  for (const ResolveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(take(xmlACatalogResolve(catal, X(c.pub), X(c.sys))), c.want);
  }
  EXPECT_EQ(xmlCatalogIsEmpty(catal), 0);
  // For an SGML catalog the entry type is an SGML keyword such as SYSTEM. An unknown type like
  // "bogus" returns -1.
  EXPECT_EQ(xmlACatalogAdd(catal, X("SYSTEM"), X("added"), X("added.dtd")), 0);
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("added"))), "added.dtd");
  // Removing from this SGML catalog returns 1 when an entry went away and -1 when none matched,
  // unlike the 0 an XML catalog removal returns in EditAndDump.
  EXPECT_EQ(xmlACatalogRemove(catal, X("added")), 1);
  EXPECT_EQ(xmlACatalogRemove(catal, X("added")), -1);
  EXPECT_EQ(xmlACatalogAdd(catal, X("bogus"), X("a"), X("b")), -1);
  // Converted to XML entries, the same lookups still answer.
  EXPECT_GT(xmlConvertSGMLCatalog(catal), 0);
  EXPECT_EQ(take(xmlACatalogResolvePublic(catal, X("-//Quarnix//DTD Doc 1.0//EN"))),
            DIR "dtd/doc.dtd");
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://sub.example/s.dtd"))), DIR "sub/s.dtd");
  EXPECT_EQ(xmlConvertSGMLCatalog(catal), -1);  // no longer SGML
  xmlFreeCatalog(catal);

  // bad.sgml fails at load time, whereas the malformed XML catalogs above only report errors at
  // lookup.
  EXPECT_EQ(xmlLoadACatalog(DIR "bad.sgml"), nullptr);
  xmlCatalog* super = xmlLoadSGMLSuperCatalog(DIR "super.sgml");
  ASSERT_NE(super, nullptr);
  // Its CATALOG lines are entries, not followed.
  EXPECT_EQ(take(xmlACatalogResolveSystem(super, X("http://sub.example/s.dtd"))), "(null)");
  EXPECT_EQ(xmlCatalogIsEmpty(super), 0);
  xmlFreeCatalog(super);
}

// open_memstream collects the dump in a growing buffer whose pointer and size are valid after
// fclose. That buffer is released with free, not xmlFree.
std::string dump(xmlCatalog* catal) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  xmlACatalogDump(catal, f);
  std::fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

TEST_F(Catalog, EditAndDump) {
  std::string path = testing::TempDir() + "qx-catalog-edit.xml";
  // The file is removed first so one left by an earlier run cannot affect the test.
  std::remove(path.c_str());
  xmlCatalog* catal = xmlLoadACatalog(DIR "next.xml");
  ASSERT_NE(catal, nullptr);
  // Adding the same systemId twice succeeds both times. The lookup and the dump then show the
  // later uri, /local/b.
  EXPECT_EQ(xmlACatalogAdd(catal, X("system"), X("http://added.example/a"), X("/local/a")), 0);
  EXPECT_EQ(xmlACatalogAdd(catal, X("system"), X("http://added.example/a"), X("/local/b")), 0);
  EXPECT_EQ(xmlACatalogAdd(catal, X("rewriteURI"), X("http://r.example/"), X("/r/")), 0);
  // An unknown entry type is refused with -1.
  EXPECT_EQ(xmlACatalogAdd(catal, X("nosuch"), X("a"), X("b")), -1);
  EXPECT_EQ(take(xmlACatalogResolveSystem(catal, X("http://added.example/a"))), "/local/b");
  EXPECT_EQ(take(xmlACatalogResolveURI(catal, X("http://r.example/x"))), "/r/x");
  // Removal by identifier returns 0 here. The public entry that next.xml supplied then no longer
  // resolves.
  EXPECT_EQ(xmlACatalogRemove(catal, X("-//Quarnix//DTD Next 1.0//EN")), 0);
  EXPECT_EQ(take(xmlACatalogResolvePublic(catal, X("-//Quarnix//DTD Next 1.0//EN"))), "(null)");
  // The checks look for substrings, so indentation and entry order in the dump are not pinned.
  std::string text = dump(catal);
  EXPECT_NE(text.find("<!DOCTYPE catalog PUBLIC \"-//OASIS//DTD Entity Resolution XML Catalog "
                      "V1.0//EN\" \"http://www.oasis-open.org/committees/entity/release/1.0/"
                      "catalog.dtd\">"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"),
            std::string::npos);
  EXPECT_NE(text.find("<system systemId=\"http://added.example/a\" uri=\"/local/b\"/>"),
            std::string::npos);
  EXPECT_NE(text.find("<rewriteURI uriStartString=\"http://r.example/\" rewritePrefix=\"/r/\"/>"),
            std::string::npos);
  EXPECT_EQ(text.find("Next 1.0"), std::string::npos);  // removed
  xmlFreeCatalog(catal);

  // A new file: loading fails, adding makes it usable, the dump reads back.
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // An empty new catalog is dumped to create the file, which the load below then reads.
  xmlCatalog* empty = xmlNewCatalog(0);
  xmlACatalogDump(empty, f);
  std::fclose(f);
  xmlFreeCatalog(empty);
  // The load succeeds here, and the entry is added to the catalog object in memory.
  xmlCatalog* made = xmlLoadACatalog(path.c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(xmlACatalogAdd(made, X("public"), X("-//New//EN"), X("/new.dtd")), 0);
  // Dumping again rewrites the file with the added public entry.
  f = std::fopen(path.c_str(), "w");
  xmlACatalogDump(made, f);
  std::fclose(f);
  xmlFreeCatalog(made);
  // Cleaning up clears cached files, so the reload reads the rewritten file.
  xmlCatalogCleanup();
  made = xmlLoadACatalog(path.c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(take(xmlACatalogResolvePublic(made, X("-//New//EN"))), "/new.dtd");
  xmlFreeCatalog(made);
  std::remove(path.c_str());
}

TEST_F(Catalog, DefaultCatalogAndSettings) {
  // xmlLoadCatalog fills the process-wide default catalog that the lookups below search. TearDown
  // clears it again.
  ASSERT_EQ(xmlLoadCatalog(DIR "main.xml"), 0);
  EXPECT_EQ(xmlLoadCatalog(DIR "nothing-here.xml"), 0);  // read lazily, skipped
  EXPECT_EQ(take(xmlCatalogResolvePublic(X("-//Quarnix//DTD Doc 1.0//EN"))), DIR "dtd/doc.dtd");
  EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://example.org/doc.dtd"))), DIR "dtd/doc.dtd");
  EXPECT_EQ(take(xmlCatalogResolveURI(X("http://example.org/schema.xsd"))),
            DIR "schemas/schema.xsd");
  // Only a system identifier is given, and it resolves as the system lookup above does.
  EXPECT_EQ(take(xmlCatalogResolve(nullptr, X("http://example.org/doc.dtd"))), DIR "dtd/doc.dtd");
  // The pointer from xmlCatalogGetSystem is compared directly and not passed to take, so it is
  // never freed here.
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlCatalogGetSystem(X("http://example.org/doc.dtd"))),
               DIR "dtd/doc.dtd");
  EXPECT_EQ(xmlCatalogAdd(X("system"), X("http://added/"), X("/added")), 0);
  EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://added/"))), "/added");
  // Removal by identifier on the default catalog returns 0, after which the lookup fails.
  EXPECT_EQ(xmlCatalogRemove(X("http://added/")), 0);
  EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://added/"))), "(null)");
  EXPECT_EQ(xmlCatalogConvert(), -1);  // not SGML

  // Each call returns the previous setting, and the default is PREFER_PUBLIC. The third call still
  // returns SYSTEM, so setting PREFER_NONE left it unchanged.
  EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_SYSTEM), XML_CATA_PREFER_PUBLIC);
  EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_NONE), XML_CATA_PREFER_SYSTEM);
  EXPECT_EQ(xmlCatalogSetDefaultPrefer(XML_CATA_PREFER_PUBLIC), XML_CATA_PREFER_SYSTEM);
  // The call returns the previous debug level. The second call returns 0, so setting -5 did not
  // change the level.
  EXPECT_EQ(xmlCatalogSetDebug(-5), 0);
  EXPECT_EQ(xmlCatalogSetDebug(0), 0);
  // TearDown restores this setting to ALLOW_ALL.
  xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
  EXPECT_EQ(xmlCatalogGetDefaults(), XML_CATA_ALLOW_NONE);

  xmlCatalogCleanup();
  // Without a default catalog, "catalog" creates one from its file.
  EXPECT_EQ(xmlCatalogAdd(X("catalog"), X(DIR "next.xml"), nullptr), 0);
  EXPECT_EQ(take(xmlCatalogResolveSystem(X("http://next.example/n.dtd"))), DIR "next/n.dtd");
  xmlCatalogCleanup();
  // Two files are given as one colon-separated list. The second, delegate.xml, answers the
  // delegated public identifier.
  xmlLoadCatalogs(DIR "next.xml:" DIR "delegate.xml");
  EXPECT_EQ(take(xmlCatalogResolvePublic(X("-//Delegated//DTD A//EN"))), DIR "delegated/a.dtd");
}

TEST_F(Catalog, LocalCatalogLists) {
  // A null file name yields no list. Otherwise the call returns the list to keep, and later
  // additions return the same pointer.
  EXPECT_EQ(xmlCatalogAddLocal(nullptr, nullptr), nullptr);
  void* list = xmlCatalogAddLocal(nullptr, X(DIR "next.xml"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(xmlCatalogAddLocal(list, X(DIR "delegate.xml")), list);
  EXPECT_EQ(take(xmlCatalogLocalResolve(list, nullptr, X("http://next.example/n.dtd"))),
            DIR "next/n.dtd");
  EXPECT_EQ(take(xmlCatalogLocalResolve(list, X("-//Delegated//DTD A//EN"), nullptr)),
            DIR "delegated/a.dtd");
  EXPECT_EQ(take(xmlCatalogLocalResolveURI(list, X("urn:delegated:x"))), DIR "delegated/x.xml");
  xmlCatalogFreeLocal(list);
}

// Text of the root element of a document read with the options, or
// "(none)" when it could not be read.
std::string root_text(xmlDoc* doc) {
  // A null doc means the read failed. Otherwise the document is freed here once its text is taken.
  if (doc == nullptr) return "(none)";
  std::string s = take(xmlNodeGetContent(xmlDocGetRootElement(doc)));
  xmlFreeDoc(doc);
  return s;
}

// The parser fetches the external subset named by a public identifier
// through the default catalog, and through a document's own catalog PI.
// Without the subset the entity stays undeclared and the text empty.
TEST_F(Catalog, ParserLoadsDtdThroughCatalog) {
  // Errors and warnings are silenced because the runs without the DTD leave &greeting; undeclared.
  constexpr int kOpts = XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES | XML_PARSE_NO_NETWORK |
                        XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS;
  constexpr char kText[] = "hello from the local DTD";
  ASSERT_EQ(xmlLoadCatalog(DIR "main.xml"), 0);
  EXPECT_EQ(root_text(xmlReadFile(DIR "doc-public.xml", nullptr, kOpts)), kText);
  // XML_PARSE_NO_SYS_CATALOG turns the default catalog off for one read, and ALLOW_NONE turns it
  // off for all reads. Either leaves the root text empty.
  EXPECT_EQ(root_text(xmlReadFile(DIR "doc-public.xml", nullptr, kOpts | XML_PARSE_NO_SYS_CATALOG)),
            "");
  xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
  EXPECT_EQ(root_text(xmlReadFile(DIR "doc-public.xml", nullptr, kOpts)), "");
  xmlCatalogSetDefaults(XML_CATA_ALLOW_ALL);

  xmlCatalogCleanup();
  // The DOCTYPE names a system identifier that main.xml maps to the local DTD. The default catalog
  // was just cleared and NO_SYS_CATALOG is set, so only the catalog named by the PI can supply it.
  std::string src =
      "<?xml version='1.0'?>\n<?oasis-xml-catalog catalog='" DIR
      "main.xml'?>\n<!DOCTYPE doc SYSTEM 'http://example.org/doc.dtd'>\n<doc>&greeting;</doc>\n";
  // The PI is honoured only with XML_PARSE_CATALOG_PI and an allow setting that includes document
  // catalogs. ALL and DOCUMENT yield the text, while GLOBAL, or a run without the flag, leaves it
  // empty.
  struct {
    int extra;
    xmlCatalogAllow allow;
    const char* want;
  } kRuns[] = {
      {XML_PARSE_CATALOG_PI, XML_CATA_ALLOW_ALL, kText},
      {XML_PARSE_CATALOG_PI, XML_CATA_ALLOW_DOCUMENT, kText},
      {XML_PARSE_CATALOG_PI, XML_CATA_ALLOW_GLOBAL, ""},
      {0, XML_CATA_ALLOW_ALL, ""},
  };
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.allow);
    xmlCatalogSetDefaults(r.allow);
    int opts = kOpts | XML_PARSE_NO_SYS_CATALOG | r.extra;
    EXPECT_EQ(root_text(xmlReadMemory(src.data(), int(src.size()), "mem.xml", nullptr, opts)),
              r.want);
  }
}

// Allocation failures while a catalog tree is read and searched, and while
// an SGML catalog is parsed: failure values, no leak, a clean cleanup.
TEST_F(Catalog, AllocationFailures) {
  // Each run loads, resolves and frees the catalog tree. The cleanup inside the lambda clears
  // cached files so the next run reads them again.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlCatalog* catal = xmlLoadACatalog(DIR "main.xml");
    xmlChar* r = xmlACatalogResolve(catal, X("-//Quarnix//DTD Next 1.0//EN"), nullptr);
    // A lookup hit by an injected failure may still return a string, which is freed without
    // checking its value.
    if (!fail.triggered()) {
      EXPECT_EQ(take(r), DIR "next/next.dtd");
    } else {
      xmlFree(r);
    }
    xmlFreeCatalog(catal);
    xmlCatalogCleanup();
  });
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlCatalog* catal = xmlLoadACatalog(DIR "catalog.sgml");
    if (!fail.triggered()) {
      // Non-null is required only when no failure was injected, since an SGML catalog is read at
      // load time and may fail there.
      ASSERT_NE(catal, nullptr);
    }
    xmlChar* r = xmlACatalogResolveSystem(catal, X("http://sub.example/s.dtd"));
    if (!fail.triggered()) {
      EXPECT_EQ(take(r), DIR "sub/s.dtd");
    } else {
      xmlFree(r);
    }
    xmlFreeCatalog(catal);
  });
}

}  // namespace
