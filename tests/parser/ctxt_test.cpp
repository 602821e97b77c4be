// Parser contexts: initialisation from the thread defaults, options and
// their effects, event tables of both versions, reset, accessors, node
// information, encodings and loaders bound to a context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parser/input_support.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/sax2.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::CtxtOver;

// Checks what a context gets when the caller gives no event table: the SAX2 default table with the
// context itself as user data, the well-formed, valid and namespace flags set, standalone unknown
// (-1), input state at start, and initial stack capacities of 5 inputs, 10 nodes and 10 names. The
// space stack starts with one -1 entry, NO_DICT must be among the options, and the validity
// context reports through the context.
TEST(CtxtCreate, FreshContextState) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  ASSERT_NE(ctxt, nullptr);
  EXPECT_NE(ctxt->dict, nullptr);
  ASSERT_NE(ctxt->sax, nullptr);
  EXPECT_EQ(ctxt->sax->initialized, XML_SAX2_MAGIC);
  EXPECT_EQ(ctxt->sax->startElementNs, xmlSAX2StartElementNs);
  EXPECT_EQ(ctxt->userData, ctxt);
  EXPECT_EQ(ctxt->wellFormed, 1);
  EXPECT_EQ(ctxt->valid, 1);
  EXPECT_EQ(ctxt->nsWellFormed, 1);
  EXPECT_EQ(ctxt->standalone, -1);
  EXPECT_EQ(ctxt->inputState, XML_STATE_START);
  EXPECT_EQ(ctxt->inputCapacity, 5);
  EXPECT_EQ(ctxt->nodeCapacity, 10);
  EXPECT_EQ(ctxt->nameCapacity, 10);
  ASSERT_EQ(ctxt->spaceCount, 1);
  EXPECT_EQ(*ctxt->space, -1);
  EXPECT_EQ(ctxt->options & XML_PARSE_NO_DICT, XML_PARSE_NO_DICT);
  EXPECT_EQ(ctxt->inputIdCounter, 1);
  EXPECT_EQ(ctxt->maxAmplification, 5u);
  EXPECT_EQ(ctxt->validCtxt.userData, ctxt);
  EXPECT_EQ(ctxt->validCtxt.errorFunc, xmlParserValidityError);
  EXPECT_NE(ctxt->nsDatabase, nullptr);
  xmlFreeParserCtxt(ctxt);
  // Freeing a null context must be accepted; the test only passes if this call returns normally.
  xmlFreeParserCtxt(nullptr);
}

// Counts calls to the startDocument slot. In the tests below it serves as a distinct function
// pointer that the tests compare against.
int g_events = 0;
void count_start_document(void*) { g_events++; }

// A version-2 table is copied into the context, so the context's sax pointer differs from the
// caller's while its slots match, and the caller's user data replaces the context as userData.
TEST(CtxtCreate, CallerTablesOfBothVersions) {
  int user = 0;
  xmlSAXHandler v2{};
  xmlSAXVersion(&v2, 2);
  v2.structuredError = qxtest::ErrorLog::handler;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&v2, &user);
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(ctxt->userData, &user);
  EXPECT_EQ(ctxt->sax->structuredError, qxtest::ErrorLog::handler);
  EXPECT_NE(ctxt->sax, &v2);  // a copy
  xmlFreeParserCtxt(ctxt);

  // A version-1 table: only the 27 slots and initialized are taken.
  xmlSAXHandler v1{};
  // Only a recognisable pointer, so the test can see which version-1 slots were copied.
  v1.startDocument = count_start_document;
  v1.initialized = 1;
  // startElementNs lies beyond the version-1 slots, so the copy is expected to leave it null even
  // though the caller set it.
  v1.startElementNs = xmlSAX2StartElementNs;
  ctxt = xmlNewSAXParserCtxt(&v1, nullptr);
  ASSERT_NE(ctxt, nullptr);
  // With null user data the context becomes its own user data, as with xmlNewParserCtxt.
  EXPECT_EQ(ctxt->userData, ctxt);
  EXPECT_EQ(ctxt->sax->startDocument, count_start_document);
  EXPECT_EQ(ctxt->sax->startElementNs, nullptr);
  EXPECT_EQ(ctxt->sax->initialized, 1u);
  xmlFreeParserCtxt(ctxt);
}

// Changes the thread-wide defaults before creating a context and puts them back at the end, so
// later tests in the same thread see the original values.
TEST(CtxtCreate, ThreadDefaultsSeedTheContext) {
  // Each default setter returns the previous value, which is saved here for the restore at the
  // end.
  int old_blanks = xmlKeepBlanksDefault(0);
  int old_indent = *__xmlIndentTreeOutput();
  int old_subst = xmlSubstituteEntitiesDefault(1);
  int old_pedantic = xmlPedanticParserDefault(1);
  int old_lines = xmlLineNumbersDefault(1);
  // The test expects tree indenting to be on at this point, after keep-blanks was turned off. Its
  // old value was read before that call, so it can be written back directly.
  EXPECT_EQ(*__xmlIndentTreeOutput(), 1);
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(ctxt->keepBlanks, 0);
  // With blanks dropped, ignorable whitespace must go to the SAX2 ignorable handler instead of the
  // characters handler that a version-1 table installs.
  EXPECT_EQ(ctxt->sax->ignorableWhitespace, xmlSAX2IgnorableWhitespace);
  EXPECT_EQ(ctxt->replaceEntities, 1);
  EXPECT_EQ(ctxt->pedantic, 1);
  EXPECT_EQ(ctxt->lineNumbers, 1);
  // The defaults must also appear as option bits. Only these four are required, so other bits may
  // be set as well.
  int want =
      XML_PARSE_NO_DICT | XML_PARSE_DROP_BLANKS | XML_PARSE_SUBST_ENTITIES | XML_PARSE_PEDANTIC;
  EXPECT_EQ(ctxt->options & want, want);
  xmlFreeParserCtxt(ctxt);
  // Each restore returns the value set at the start, which also checks that creating and freeing
  // the context did not change it.
  EXPECT_EQ(xmlKeepBlanksDefault(old_blanks), 0);
  *__xmlIndentTreeOutput() = old_indent;
  EXPECT_EQ(xmlSubstituteEntitiesDefault(old_subst), 1);
  EXPECT_EQ(xmlPedanticParserDefault(old_pedantic), 1);
  EXPECT_EQ(xmlLineNumbersDefault(old_lines), 1);
}

// Runs context creation under injected allocation failures in two modes: failing every allocation
// from a given point on, and failing only that one allocation.
TEST(CtxtCreate, SurvivesAllocationFailure) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    // The sweep returns how many runs it made, and more than five are required.
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          xmlParserCtxt* ctxt = xmlNewParserCtxt();
          // When a failure was injected, creation must return null and leave XML_ERR_NO_MEMORY as
          // the global last error. Otherwise a context must come back.
          if (fail.triggered()) {
            EXPECT_EQ(ctxt, nullptr);
            const xmlError* err = xmlGetLastError();
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
          } else {
            EXPECT_NE(ctxt, nullptr);
          }
          // Reached on both branches, so it relies on a null context being accepted.
          xmlFreeParserCtxt(ctxt);
        },
        mode);
    EXPECT_GT(runs, 5);
  }
}

// ---- Options ----

TEST(CtxtOptions, EachBitSetsItsField) {
  // Each row pairs an option bit with the context field it drives and that field's value with the
  // bit set and with it cleared. The pointer-to-member lets one loop check every row. DROP_BLANKS
  // and NO_DICT are inverted: setting them writes 0.
  struct {
    int option;
    int xmlParserCtxt::*field;
    int when_set, when_clear;
  } const cases[] = {
      {XML_PARSE_RECOVER, &xmlParserCtxt::recovery, 1, 0},
      {XML_PARSE_SUBST_ENTITIES, &xmlParserCtxt::replaceEntities, 1, 0},
      {XML_PARSE_LOAD_DTD, &xmlParserCtxt::loadSubset, XML_SUBSET_LOAD, 0},
      {XML_PARSE_DEFAULT_ATTRS, &xmlParserCtxt::loadSubset, XML_SUBSET_COMPLETE_ATTRS, 0},
      {XML_PARSE_VALIDATE, &xmlParserCtxt::validate, 1, 0},
      {XML_PARSE_PEDANTIC, &xmlParserCtxt::pedantic, 1, 0},
      {XML_PARSE_DROP_BLANKS, &xmlParserCtxt::keepBlanks, 0, 1},
      {XML_PARSE_NO_DICT, &xmlParserCtxt::dictNames, 0, 1},
  };
  // One context is reused for all rows. Each row sets its bit alone and then clears all options,
  // so the next row starts from 0.
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // Setting only handled bits returns 0, and the options read back are exactly that single bit.
    EXPECT_EQ(xmlCtxtSetOptions(ctxt, c.option), 0);
    EXPECT_EQ(ctxt->*c.field, c.when_set);
    EXPECT_EQ(xmlCtxtGetOptions(ctxt), c.option);
    // The test expects lineNumbers to be 1 whatever option is set, so setting options does not
    // clear it.
    EXPECT_EQ(ctxt->lineNumbers, 1);
    EXPECT_EQ(xmlCtxtSetOptions(ctxt, 0), 0);
    EXPECT_EQ(ctxt->*c.field, c.when_clear);
  }
  xmlFreeParserCtxt(ctxt);
}

// Both option setters return the bits they do not handle: XINCLUDE, the two XInclude-named bits
// and two high bits. The handled RECOVER bit is still stored.
TEST(CtxtOptions, UnhandledBitsComeBack) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  EXPECT_EQ(xmlCtxtSetOptions(ctxt, XML_PARSE_XINCLUDE), XML_PARSE_XINCLUDE);
  int odd = XML_PARSE_NO_XINCLUDE_NODES | XML_PARSE_NO_BASE_FIX | (1 << 27) | (1 << 30);
  EXPECT_EQ(xmlCtxtUseOptions(ctxt, odd | XML_PARSE_RECOVER), odd);
  EXPECT_EQ(xmlCtxtGetOptions(ctxt), XML_PARSE_RECOVER);
  // All three option calls give -1 for a null context.
  EXPECT_EQ(xmlCtxtSetOptions(nullptr, 0), -1);
  EXPECT_EQ(xmlCtxtUseOptions(nullptr, 0), -1);
  EXPECT_EQ(xmlCtxtGetOptions(nullptr), -1);
  xmlFreeParserCtxt(ctxt);
}

// UseOptions differs from SetOptions. Called with 0, it keeps the five listed bits already set but
// drops RECOVER and NO_XXE, and recovery goes back to 0. SetOptions with 0 clears everything.
TEST(CtxtOptions, UseKeepsSomeBitsSetClearsThem) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  int kept = XML_PARSE_HUGE | XML_PARSE_NO_NETWORK | XML_PARSE_IGNORE_ENCODING |
             XML_PARSE_NO_ERRORS | XML_PARSE_BIG_LINES;
  xmlCtxtSetOptions(ctxt, kept | XML_PARSE_RECOVER | XML_PARSE_NO_XXE);
  xmlCtxtUseOptions(ctxt, 0);
  EXPECT_EQ(xmlCtxtGetOptions(ctxt), kept);  // RECOVER and NO_XXE are not kept
  EXPECT_EQ(ctxt->recovery, 0);
  xmlCtxtSetOptions(ctxt, 0);
  EXPECT_EQ(xmlCtxtGetOptions(ctxt), 0);
  xmlFreeParserCtxt(ctxt);
}

// xmlDictSetLimit returns the previous limit, so each call both reads the current limit and
// overwrites it.
TEST(CtxtOptions, HugeLiftsTheDictionaryLimit) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  qx::xmlCtxtInitializeLate(ctxt);
  // After late initialisation the limit is XML_MAX_DICTIONARY_LIMIT; this call reads it and writes
  // the same value back.
  EXPECT_EQ(xmlDictSetLimit(ctxt->dict, qx::XML_MAX_DICTIONARY_LIMIT),
            qx::XML_MAX_DICTIONARY_LIMIT);
  xmlCtxtSetOptions(ctxt, XML_PARSE_HUGE);
  // Setting HUGE must bring the limit to 0 at once.
  EXPECT_EQ(xmlDictSetLimit(ctxt->dict, 0), 0u);
  // Running late initialisation again while HUGE is set must not put the limit back.
  qx::xmlCtxtInitializeLate(ctxt);
  EXPECT_EQ(xmlDictSetLimit(ctxt->dict, 0), 0u);
  xmlFreeParserCtxt(ctxt);
}

// Empty handlers. Only whether they are present in the table matters to the choice tested below.
void start_ns(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
              const xmlChar**) {}
void start_plain(void*, const xmlChar*, const xmlChar**) {}

// The sax2 flag depends on the table version, the SAX1 option and which start-element slots are
// filled. A version-2 table takes the namespace path when startElementNs is set or when neither
// slot is set, but not with startElement alone. SAX1 or a version-1 table turns it off.
TEST(CtxtOptions, NamespaceAwarePathChoice) {
  struct {
    const char* name;
    bool v2, ns, plain;
    int options;
    int sax2;
  } const cases[] = {
      {"default_table", true, true, true, 0, 1},
      {"sax1_option", true, true, true, XML_PARSE_SAX1, 0},
      {"v1_table", false, false, true, 0, 0},
      {"v2_plain_only", true, false, true, 0, 0},
      {"v2_empty", true, false, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmlSAXHandler sax{};
    // XML_SAX2_MAGIC marks a version-2 table; 1 marks a version-1 table.
    sax.initialized = c.v2 ? XML_SAX2_MAGIC : 1;
    if (c.ns) sax.startElementNs = start_ns;
    if (c.plain) sax.startElement = start_plain;
    xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&sax, nullptr);
    xmlCtxtSetOptions(ctxt, c.options);
    // The path is chosen here, after the options are set, so sax2 is only read after this call.
    qx::xmlCtxtInitializeLate(ctxt);
    EXPECT_EQ(ctxt->sax2, c.sax2);
    // Whichever path is taken, the xmlns string is set up, and the namespace name comes from the
    // context's dictionary.
    EXPECT_STREQ(reinterpret_cast<const char*>(ctxt->strXmlns), "xmlns");
    EXPECT_TRUE(xmlDictOwns(ctxt->dict, ctxt->strXmlNamespace));
    xmlFreeParserCtxt(ctxt);
  }
}

// ---- Event tables ----

TEST(CtxtSax, VersionsAndDefaults) {
  xmlSAXHandler h;
  // Fills the record with 0xAB so that slots the version setter skips can still be recognised
  // afterwards.
  std::memset(&h, 0xAB, sizeof h);
  // Only versions 1 and 2 are accepted, and a null table is rejected.
  EXPECT_EQ(xmlSAXVersion(&h, 3), -1);
  EXPECT_EQ(xmlSAXVersion(nullptr, 2), -1);
  ASSERT_EQ(xmlSAXVersion(&h, 1), 0);
  EXPECT_EQ(h.initialized, 1u);
  EXPECT_EQ(h.characters, xmlSAX2Characters);
  // Version 1 routes ignorable whitespace to the characters handler.
  EXPECT_EQ(h.ignorableWhitespace, xmlSAX2Characters);
  EXPECT_EQ(h.fatalError, xmlParserError);
  EXPECT_EQ(h.warning, xmlParserWarning);
  EXPECT_EQ(h.externalSubset, xmlSAX2ExternalSubset);
  // Version 1 leaves the later slots as they were.
  std::uintptr_t garbage;
  // Builds the pointer value that the 0xAB fill produced, to show that handlerPrivate was not
  // touched.
  std::memset(&garbage, 0xAB, sizeof garbage);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.handlerPrivate), garbage);
  // Version 2 marks the table with the magic value, fills the namespace slots and clears
  // structuredError.
  ASSERT_EQ(xmlSAXVersion(&h, 2), 0);
  EXPECT_EQ(h.initialized, XML_SAX2_MAGIC);
  EXPECT_EQ(h.endElementNs, xmlSAX2EndElementNs);
  EXPECT_EQ(h.structuredError, nullptr);

  xmlSAXHandler d{};
  // With 0 as the second argument, the warning slot is expected to stay null.
  xmlSAX2InitDefaultSAXHandler(&d, 0);
  EXPECT_EQ(d.initialized, XML_SAX2_MAGIC);
  EXPECT_EQ(d.warning, nullptr);
  d.comment = nullptr;
  // A table that already carries the version-2 mark is left as it is, so the comment slot cleared
  // by hand stays null.
  xmlSAX2InitDefaultSAXHandler(&d, 1);  // already initialised: untouched
  EXPECT_EQ(d.comment, nullptr);

  xmlSAXHandler html{};
  // The HTML table is marked version 1, with no entity declaration handler and no namespace-aware
  // start.
  xmlSAX2InitHtmlDefaultSAXHandler(&html);
  EXPECT_EQ(html.initialized, 1u);
  EXPECT_EQ(html.ignorableWhitespace, xmlSAX2IgnorableWhitespace);
  EXPECT_EQ(html.entityDecl, nullptr);
  EXPECT_EQ(html.startElementNs, nullptr);

  // Requesting version 2 returns 2, while requesting 1 returns -1.
  EXPECT_EQ(xmlSAXDefaultVersion(2), 2);
  EXPECT_EQ(xmlSAXDefaultVersion(1), -1);
  // The global default tables are expected to be version-1 records pointing at SAX2 handlers.
  EXPECT_EQ(xmlDefaultSAXHandler.initialized, 1u);
  EXPECT_EQ(xmlDefaultSAXHandler.startElement, xmlSAX2StartElement);
  EXPECT_EQ(xmlDefaultSAXLocator.getLineNumber, xmlSAX2GetLineNumber);
  EXPECT_EQ(htmlDefaultSAXHandler.getEntity, xmlSAX2GetEntity);
  // Both init calls are only invoked; nothing is asserted after them.
  xmlDefaultSAXHandlerInit();
  htmlDefaultSAXHandlerInit();
}

// The whole record is copied, including namespace slots past the version-1 part. Creating a
// context from a version-1 table, by contrast, drops those slots.
TEST(CtxtSax, SetHandlerCopiesTheWholeRecord) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  xmlSAXHandler h{};
  h.startDocument = count_start_document;
  h.initialized = 1;
  h.endElementNs = xmlSAX2EndElementNs;
  EXPECT_EQ(xmlCtxtSetSaxHandler(ctxt, &h), 0);
  EXPECT_EQ(xmlCtxtGetSaxHandler(ctxt)->startDocument, count_start_document);
  EXPECT_EQ(xmlCtxtGetSaxHandler(ctxt)->endElementNs, xmlSAX2EndElementNs);
  // A null handler or a null context gives -1.
  EXPECT_EQ(xmlCtxtSetSaxHandler(ctxt, nullptr), -1);
  EXPECT_EQ(xmlCtxtSetSaxHandler(nullptr, &h), -1);
  {
    // Fails only the first allocation. The set must return -1 and keep the copy installed earlier.
    qxtest::FailAlloc fail(0, qxtest::FailAlloc::kOnlyThis);
    EXPECT_EQ(xmlCtxtSetSaxHandler(ctxt, &h), -1);
  }
  EXPECT_EQ(ctxt->sax->startDocument, count_start_document);  // old copy kept
  xmlFreeParserCtxt(ctxt);
}

// ---- Reset, stop, document hand-over ----

TEST(CtxtReset, RestoresParseStateKeepsSettings) {
  // The file name has a directory part, so the context's directory becomes "d", which reset must
  // clear later.
  CtxtOver c("<a/>", XML_PARSE_HUGE | XML_PARSE_RECOVER, "d/x.xml");
  xmlParserCtxt* ctxt = c.ctxt;
  xmlDict* dict = ctxt->dict;
  // Dirties the per-parse state so that reset can be seen to restore each field.
  ctxt->wellFormed = 0;
  ctxt->valid = 0;
  ctxt->disableSAX = 1;
  ctxt->errNo = 5;
  ctxt->standalone = 1;
  ctxt->inSubset = 2;
  ctxt->version = reinterpret_cast<xmlChar*>(xmlMemStrdup("1.0"));
  // maxAmplification is a setting, not parse state, so reset must keep the value 9.
  ctxt->maxAmplification = 9;
  // Raises a real fatal error, so the error count and the last error are both set before the
  // reset.
  qx::err_fatal(ctxt, XML_ERR_DOCUMENT_END);
  ASSERT_STREQ(ctxt->directory, "d");
  // Reset drops all inputs and clears flags, errors, the version string and the directory. It
  // keeps the dictionary, the amplification factor and the options.
  xmlCtxtReset(ctxt);
  EXPECT_EQ(ctxt->inputCount, 0);
  EXPECT_EQ(ctxt->input, nullptr);
  EXPECT_EQ(ctxt->wellFormed, 1);
  EXPECT_EQ(ctxt->valid, 1);
  EXPECT_EQ(ctxt->disableSAX, 0);
  EXPECT_EQ(ctxt->errNo, 0);
  EXPECT_EQ(ctxt->standalone, -1);
  EXPECT_EQ(ctxt->inSubset, 0);
  EXPECT_EQ(ctxt->version, nullptr);
  EXPECT_EQ(ctxt->directory, nullptr);
  EXPECT_EQ(ctxt->errorCount, 0);
  EXPECT_EQ(xmlCtxtGetLastError(ctxt), nullptr);
  EXPECT_EQ(ctxt->dict, dict);
  EXPECT_EQ(ctxt->maxAmplification, 9u);
  EXPECT_EQ(ctxt->options, XML_PARSE_HUGE | XML_PARSE_RECOVER);
  xmlClearParserCtxt(ctxt);
  // Reset on a null context must be accepted.
  xmlCtxtReset(nullptr);
}

TEST(CtxtReset, StopParser) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // Stopping sets disableSAX to 2, moves the input state to EOF and records XML_ERR_USER_STOP.
  xmlStopParser(ctxt);
  EXPECT_EQ(ctxt->disableSAX, 2);
  EXPECT_EQ(ctxt->inputState, XML_STATE_EOF);
  EXPECT_EQ(ctxt->errNo, XML_ERR_USER_STOP);
  EXPECT_EQ(xmlCtxtIsStopped(ctxt), 1);
  xmlCtxtReset(ctxt);
  // An out-of-memory error number already present is not overwritten by a later stop.
  ctxt->errNo = XML_ERR_NO_MEMORY;
  xmlStopParser(ctxt);
  EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
  xmlStopParser(nullptr);
  xmlFreeParserCtxt(ctxt);
}

// A context marked not well-formed with no error recorded still reports one, an internal error
// whose str1 is "unknown error", and returns no document.
TEST(CtxtReset, GetDocumentWithoutErrorReportsUnknown) {
  CtxtOver c("");
  c.ctxt->wellFormed = 0;
  EXPECT_EQ(xmlCtxtGetDocument(c.ctxt), nullptr);
  ASSERT_EQ(c.log.count(XML_ERR_INTERNAL_ERROR), 1);
  EXPECT_EQ(c.log.first(XML_ERR_INTERNAL_ERROR)->str1, "unknown error");
  EXPECT_EQ(xmlCtxtGetDocument(nullptr), nullptr);
}

// Every getter gives null or 0 for a null context, and the setters accept null without effect.
TEST(CtxtAccessors, NullSafeAndRoundTrips) {
  EXPECT_EQ(xmlCtxtGetPrivate(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtGetCatalogs(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtGetDict(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtGetSaxHandler(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtGetValidCtxt(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtIsHtml(nullptr), 0);
  EXPECT_EQ(xmlCtxtIsStopped(nullptr), 0);
  EXPECT_EQ(xmlCtxtGetVersion(nullptr), nullptr);
  EXPECT_EQ(xmlCtxtGetDeclaredEncoding(nullptr), nullptr);
  xmlCtxtSetMaxAmplification(nullptr, 3);
  xmlCtxtSetPrivate(nullptr, nullptr);

  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  int mark = 0;
  xmlCtxtSetPrivate(ctxt, &mark);
  EXPECT_EQ(xmlCtxtGetPrivate(ctxt), &mark);
  EXPECT_EQ(xmlCtxtGetValidCtxt(ctxt), &ctxt->validCtxt);
  EXPECT_EQ(xmlCtxtGetStandalone(ctxt), -1);
  xmlCtxtSetMaxAmplification(ctxt, 20);
  EXPECT_EQ(ctxt->maxAmplification, 20u);
  xmlDict* dict = xmlDictCreate();
  // The context takes its own reference to the dictionary, which is why the caller may free it two
  // lines below.
  xmlCtxtSetDict(ctxt, dict);
  EXPECT_EQ(xmlCtxtGetDict(ctxt), dict);
  xmlDictFree(dict);  // the context holds its own reference
  // A null dictionary is ignored, and the one set before stays in place.
  xmlCtxtSetDict(ctxt, nullptr);
  EXPECT_EQ(xmlCtxtGetDict(ctxt), dict);
  xmlFreeParserCtxt(ctxt);
}

// ---- Node information ----

TEST(CtxtNodeInfo, SortedInsertReplaceAndLookup) {
  // Inserts node records in shuffled order. Because nodes is an array, index order is address
  // order, so the sequence must end up sorted by node address.
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  qxtest::ErrorLog log;
  log.attach(ctxt);
  xmlNode nodes[12];
  for (int i : {5, 1, 9, 0, 11, 3, 7, 2, 10, 4, 8, 6}) {
    xmlParserNodeInfo info{&nodes[i], static_cast<unsigned long long>(i), 1, 0, 0};
    xmlParserAddNodeInfo(ctxt, &info);
  }
  ASSERT_EQ(ctxt->nodeInfoSeq.length, 12u);
  for (unsigned long i = 0; i < 12; ++i) EXPECT_EQ(ctxt->nodeInfoSeq.buffer[i].node, &nodes[i]);
  // A second record for a node already present replaces the first: the length stays 12 and lookup
  // finds begin position 99.
  xmlParserNodeInfo again{&nodes[4], 99, 2, 0, 0};
  xmlParserAddNodeInfo(ctxt, &again);
  EXPECT_EQ(ctxt->nodeInfoSeq.length, 12u);
  const xmlParserNodeInfo* found = xmlParserFindNodeInfo(ctxt, &nodes[4]);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->beginPos, 99u);
  xmlNode other;
  EXPECT_EQ(xmlParserFindNodeInfo(ctxt, &other), nullptr);
  // The index search on a null sequence returns the all-ones unsigned value.
  EXPECT_EQ(xmlParserFindNodeInfoIndex(nullptr, &other), static_cast<unsigned long>(-1));
  xmlInitNodeInfoSeq(&ctxt->nodeInfoSeq);
  // An empty sequence gives insertion index 0 for any node.
  EXPECT_EQ(xmlParserFindNodeInfoIndex(&ctxt->nodeInfoSeq, &other), 0u);
  xmlClearNodeInfoSeq(&ctxt->nodeInfoSeq);
  EXPECT_EQ(ctxt->nodeInfoSeq.buffer, nullptr);
  {
    // An allocation failing while the emptied sequence grows must set errNo to XML_ERR_NO_MEMORY.
    qxtest::FailAlloc fail(0);
    xmlParserNodeInfo info{&nodes[0], 0, 0, 0, 0};
    xmlParserAddNodeInfo(ctxt, &info);
  }
  EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
  xmlFreeParserCtxt(ctxt);
}

// ---- Encodings on a context ----

std::string utf16le(std::string_view ascii, bool bom) {
  // Widens ASCII to UTF-16LE by putting a zero byte after each character, optionally after an FF
  // FE mark. For example, "<a" becomes "<", 0, "a", 0.
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Each case gives the flag detection should record and the text left ahead. Byte order marks are
// consumed and UTF-16 is decoded, while a UTF-8 mark with nothing after it stays as plain bytes
// with no flag.
TEST(CtxtEncoding, DetectionFromFirstBytes) {
  std::string le_bom = utf16le("<a/>", true);
  std::string le = utf16le("<?xml", false);
  // The length is given explicitly because the literal holds zero bytes: FE FF, then a zero before
  // '<' and a zero before 'a'.
  std::string be_bom("\xFE\xFF\0<\0a", 6);
  struct {
    const char* name;
    std::string bytes;
    int auto_flag;
    std::string_view ahead;
  } const cases[] = {
      {"utf8_bom", "\xEF\xBB\xBF<a/>", XML_INPUT_AUTO_UTF8, "<a/>"},
      {"utf16le_bom", le_bom, XML_INPUT_AUTO_UTF16LE, "<a/>"},
      {"utf16be_bom", be_bom, XML_INPUT_AUTO_UTF16BE, "<a"},
      {"utf16le_decl", le, XML_INPUT_AUTO_UTF16LE, "<?xml"},
      {"plain", "<a/>", 0, "<a/>"},
      {"too_short_bom", "\xEF\xBB\xBF", 0, "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver in(c.bytes);
    qx::xmlParserDetectEncoding(in.ctxt);
    EXPECT_EQ(in.input()->flags & XML_INPUT_AUTO_ENCODING, c.auto_flag);
    EXPECT_EQ(in.ahead(), c.ahead);
    // Detecting an encoding also sets HAS_ENCODING, and plain input leaves it unset.
    EXPECT_EQ((in.input()->flags & XML_INPUT_HAS_ENCODING) != 0, c.auto_flag != 0);
    EXPECT_TRUE(in.log.errors.empty());
  }
}

TEST(CtxtEncoding, EbcdicDeclarationPicksTheDecoder) {
  // "<?xml version='1.0' encoding='IBM037'?><a/>" in IBM037.
  const unsigned char ebcdic[] = {0x4C, 0x6F, 0xA7, 0x94, 0x93, 0x40, 0xA5, 0x85, 0x99, 0xA2, 0x89,
                                  0x96, 0x95, 0x7E, 0x7D, 0xF1, 0x4B, 0xF0, 0x7D, 0x40, 0x85, 0x95,
                                  0x83, 0x96, 0x84, 0x89, 0x95, 0x87, 0x7E, 0x7D, 0xC9, 0xC2, 0xD4,
                                  0xF0, 0xF3, 0xF7, 0x7D, 0x6F, 0x6E, 0x4C, 0x81, 0x61, 0x6E};
  // Detection must set AUTO_OTHER and decode with the declared encoding, so the text ahead equals
  // the declaration given in the comment above, with no errors.
  CtxtOver in(std::string_view(reinterpret_cast<const char*>(ebcdic), sizeof ebcdic));
  qx::xmlParserDetectEncoding(in.ctxt);
  EXPECT_TRUE(in.log.errors.empty());
  EXPECT_EQ(in.input()->flags & XML_INPUT_AUTO_ENCODING, XML_INPUT_AUTO_OTHER);
  EXPECT_EQ(in.ahead(), "<?xml version='1.0' encoding='IBM037'?><a/>");
}

TEST(CtxtEncoding, DeclarationAgainstDetectedEncoding) {
  // UTF-16LE with a byte order mark declaring ISO-8859-1: warning 113 and
  // the detected name is kept.
  CtxtOver in(utf16le("<a/>", true));
  qx::xmlParserDetectEncoding(in.ctxt);
  qx::xmlParserApplyDeclaredEncoding(in.ctxt, xmlCharStrdup("ISO-8859-1"));
  ASSERT_EQ(in.log.count(XML_WAR_ENCODING_MISMATCH), 1);
  const qxtest::SeenError* w = in.log.first(XML_WAR_ENCODING_MISMATCH);
  EXPECT_EQ(w->level, XML_ERR_WARNING);
  EXPECT_EQ(w->message, "Encoding 'ISO-8859-1' doesn't match auto-detected 'UTF-16LE'\n");
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlCtxtGetDeclaredEncoding(in.ctxt)), "UTF-16LE");
  EXPECT_STREQ(reinterpret_cast<const char*>(qx::xmlParserEffectiveEncoding(in.ctxt)), "UTF-16LE");
  // The mismatch is only a warning and leaves the document well-formed.
  EXPECT_EQ(in.ctxt->wellFormed, 1);

  // A matching name is silent.
  qx::xmlParserApplyDeclaredEncoding(in.ctxt, xmlCharStrdup("utf-16"));
  // "utf-16" matches the detected UTF-16LE, so the log still holds only the earlier warning.
  EXPECT_EQ(in.log.errors.size(), 1u);
}

// Latin-1 E9 decodes to UTF-8 C3 A9. With IGNORE_ENCODING the raw byte stays and USES_ENC_DECL is
// not set, yet the declared name is still stored in every case.
TEST(CtxtEncoding, DeclarationSwitchesOnlyWhenFree) {
  struct {
    const char* name;
    int options;
    bool preswitch_none;
    std::string_view ahead;
    bool uses_decl;
  } const cases[] = {
      {"applied", 0, false, "caf\xC3\xA9", true},
      {"after_switch_to_none", 0, true, "caf\xC3\xA9", true},
      {"ignored_by_option", XML_PARSE_IGNORE_ENCODING, false, "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver in("caf\xE9", c.options);
    if (c.preswitch_none) {
      // Switching to NONE must still leave the input open to a later declaration.
      EXPECT_EQ(xmlSwitchEncoding(in.ctxt, XML_CHAR_ENCODING_NONE), 0);
    }
    qx::xmlParserApplyDeclaredEncoding(in.ctxt, xmlCharStrdup("ISO-8859-1"));
    EXPECT_EQ(in.ahead(), c.ahead);
    EXPECT_EQ((in.input()->flags & XML_INPUT_USES_ENC_DECL) != 0, c.uses_decl);
    EXPECT_STREQ(reinterpret_cast<const char*>(in.ctxt->declaredEncoding), "ISO-8859-1");
    EXPECT_TRUE(in.log.errors.empty());
  }
  // Once fixed, a declaration is only recorded.
  CtxtOver fixed("caf\xE9");
  // After this explicit switch to UTF-8, the E9 byte must come through unchanged.
  ASSERT_EQ(xmlSwitchEncoding(fixed.ctxt, XML_CHAR_ENCODING_UTF8), 0);
  qx::xmlParserApplyDeclaredEncoding(fixed.ctxt, xmlCharStrdup("ISO-8859-1"));
  EXPECT_EQ(fixed.ahead(), "caf\xE9");
}

// An unknown declared name is a fatal error, and the name is not stored as the declared encoding.
TEST(CtxtEncoding, UnsupportedNames) {
  CtxtOver decl("x");
  qx::xmlParserApplyDeclaredEncoding(decl.ctxt, xmlCharStrdup("no-such-charset"));
  ASSERT_EQ(decl.log.count(XML_ERR_UNSUPPORTED_ENCODING), 1);
  EXPECT_EQ(decl.log.first(XML_ERR_UNSUPPORTED_ENCODING)->level, XML_ERR_FATAL);
  EXPECT_EQ(decl.ctxt->declaredEncoding, nullptr);

  // An explicit name is only a warning: parsing goes on undecoded.
  CtxtOver named("x");
  EXPECT_EQ(xmlSwitchEncodingName(named.ctxt, "no-such-charset"), -1);
  ASSERT_EQ(named.log.count(XML_ERR_UNSUPPORTED_ENCODING), 1);
  const qxtest::SeenError* w = named.log.first(XML_ERR_UNSUPPORTED_ENCODING);
  EXPECT_EQ(w->level, XML_ERR_WARNING);
  EXPECT_EQ(w->message, "Unsupported encoding: no-such-charset\n");
  EXPECT_EQ(named.ctxt->wellFormed, 1);
  // Both switch functions return -1 for a null context.
  EXPECT_EQ(xmlSwitchEncodingName(nullptr, "UTF-8"), -1);
  EXPECT_EQ(xmlSwitchEncoding(nullptr, XML_CHAR_ENCODING_UTF8), -1);
}

// Reads everything by growing the input and consuming what is ahead each time. The total must be
// all 5000 bytes, so bytes not yet decoded when switching back to UTF-8 are not lost.
TEST(CtxtEncoding, SwitchingBackToUtf8KeepsUndecodedBytes) {
  // 5000 Latin-1 bytes: the first conversion decodes only 4000 of them.
  std::string text(5000, 'x');
  CtxtOver in(text);
  ASSERT_EQ(xmlSwitchEncoding(in.ctxt, XML_CHAR_ENCODING_8859_1), 0);
  ASSERT_EQ(xmlSwitchEncoding(in.ctxt, XML_CHAR_ENCODING_UTF8), 0);
  size_t seen = 0;
  for (;;) {
    // A grow that leaves nothing ahead means the input is exhausted.
    qx::grow(in.ctxt);
    size_t ahead = static_cast<size_t>(in.input()->end - in.input()->cur);
    if (ahead == 0) break;
    seen += ahead;
    // Consumes the whole window so the next grow has to fetch new bytes.
    in.input()->cur = in.input()->end;
  }
  EXPECT_EQ(seen, text.size());
}

TEST(CtxtEncoding, TrailingInputCheck) {
  CtxtOver rest("<a/>junk");
  // Skips past "<a/>", leaving "junk" ahead, which must be reported once with the given code.
  rest.input()->cur += 4;
  qx::xmlParserCheckTrailingInput(rest.ctxt, XML_ERR_DOCUMENT_END);
  EXPECT_EQ(rest.log.count(XML_ERR_DOCUMENT_END), 1);

  // A UTF-16 stream cut inside a character: the decoder's flush fails.
  std::string cut = utf16le("<a/>", true);
  // The extra odd byte leaves half a UTF-16 unit at the end.
  cut.push_back('x');
  CtxtOver partial(cut);
  qx::xmlParserDetectEncoding(partial.ctxt);
  // Consumes all decoded text, so only the cut unit remains for the check.
  partial.input()->cur = partial.input()->end;
  qx::xmlParserCheckTrailingInput(partial.ctxt, XML_ERR_DOCUMENT_END);
  EXPECT_EQ(partial.ctxt->wellFormed, 0);
  EXPECT_FALSE(partial.log.errors.empty());
}

// ---- Loaders ----

struct LoaderCall {
  // Captures each argument of the last loader call; -1 marks type and flags as not yet seen.
  std::string url, id;
  int type = -1, flags = -1;
  void* data = nullptr;
};

// Records its arguments into the LoaderCall passed as data. It refuses the URL "refuse" with
// XML_IO_EACCES and otherwise returns a small in-memory document named after the URL.
int recording_loader(void* data, const char* url, const char* id, xmlResourceType type, int flags,
                     xmlParserInput** out) {
  auto* call = static_cast<LoaderCall*>(data);
  call->url = url;
  // A null public id is stored as an empty string.
  call->id = id != nullptr ? id : "";
  call->type = type;
  call->flags = flags;
  call->data = data;
  if (std::strcmp(url, "refuse") == 0) return XML_IO_EACCES;
  *out = xmlNewInputFromString(url, "<r/>", 0);
  return 0;
}

// DECOMPRESS gives XML_INPUT_UNZIP, and network is allowed by default, so an entity load gets both
// flags.
TEST(CtxtLoaders, ResourceLoaderGetsKindAndFlags) {
  LoaderCall call;
  CtxtOver c("", XML_PARSE_DECOMPRESS);
  xmlCtxtSetResourceLoader(c.ctxt, recording_loader, &call);
  xmlParserInput* in = xmlLoadExternalEntity("ent.xml", "-//P//EN", c.ctxt);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(call.url, "ent.xml");
  EXPECT_EQ(call.id, "-//P//EN");
  EXPECT_EQ(call.type, XML_RESOURCE_UNSPECIFIED);
  EXPECT_EQ(call.flags, XML_INPUT_UNZIP | XML_INPUT_NETWORK);
  xmlFreeInputStream(in);

  // SetOptions replaces all options, so DECOMPRESS is dropped too and the main-document load gets
  // no flags.
  xmlCtxtSetOptions(c.ctxt, XML_PARSE_NO_NETWORK);
  in = qx::xmlCtxtInputFromUrl(c.ctxt, "doc.xml", nullptr, nullptr);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(call.type, XML_RESOURCE_MAIN_DOCUMENT);
  EXPECT_EQ(call.flags, 0);
  xmlFreeInputStream(in);

  // The loader's error code is logged with the URL as str1, and the load returns null.
  EXPECT_EQ(xmlLoadExternalEntity("refuse", nullptr, c.ctxt), nullptr);
  ASSERT_EQ(c.log.count(XML_IO_EACCES), 1);
  EXPECT_EQ(c.log.first(XML_IO_EACCES)->str1, "refuse");
}

// The scheme check ignores case. The refusal is a non-fatal error, and the context's options are
// the same after the call as before it.
TEST(CtxtLoaders, NoNetworkRefusesHttpInAnyCase) {
  for (const char* url : {"http://example.invalid/a.dtd", "HTTP://example.invalid/a.dtd"}) {
    SCOPED_TRACE(url);
    CtxtOver c("");
    int before = c.ctxt->options;
    EXPECT_EQ(xmlNoNetExternalEntityLoader(url, nullptr, c.ctxt), nullptr);
    ASSERT_EQ(c.log.count(XML_IO_NETWORK_ATTEMPT), 1);
    EXPECT_EQ(c.log.first(XML_IO_NETWORK_ATTEMPT)->level, XML_ERR_ERROR);
    EXPECT_EQ(c.ctxt->options, before);  // restored after the call
  }
}

// QX_TEST_DATA_DIR comes from the build. An existing file loads with its path as filename, a
// missing file is only a warning, and a null URL or a null context gives null.
TEST(CtxtLoaders, DefaultLoaderOpensFilesAndReportsMissingOnes) {
  std::string path = std::string(QX_TEST_DATA_DIR) + "/parser/input/wf-utf16le-bom.xml";
  CtxtOver c("");
  xmlParserInput* in = xmlLoadExternalEntity(path.c_str(), nullptr, c.ctxt);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->filename, path.c_str());
  xmlFreeInputStream(in);
  EXPECT_EQ(xmlLoadExternalEntity("/no/such/dir/x.dtd", nullptr, c.ctxt), nullptr);
  ASSERT_EQ(c.log.count(XML_IO_ENOENT), 1);
  EXPECT_EQ(c.log.first(XML_IO_ENOENT)->level, XML_ERR_WARNING);
  EXPECT_EQ(xmlLoadExternalEntity(nullptr, nullptr, c.ctxt), nullptr);
  EXPECT_EQ(xmlNewInputFromFile(nullptr, path.c_str()), nullptr);
}

// Counts calls, so the test can see that the process-wide loader served a load made through a
// context.
int g_loader_calls = 0;
xmlParserInput* counting_loader(const char* url, const char*, xmlParserCtxt*) {
  g_loader_calls++;
  return xmlNewInputFromString(url, "<x/>", 0);
}

// Replaces the process-wide loader and restores the saved one at the end, so other tests keep the
// loader they expect.
TEST(CtxtLoaders, ProcessWideLoaderAndNullFallback) {
  xmlExternalEntityLoader old = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(counting_loader);
  g_loader_calls = 0;
  CtxtOver c("");
  xmlParserInput* in = xmlLoadExternalEntity("some.ent", nullptr, c.ctxt);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(g_loader_calls, 1);
  xmlFreeInputStream(in);
  // A null loader falls back on the built-in one instead of crashing.
  xmlSetExternalEntityLoader(nullptr);
  // With the built-in loader back in use, a file that does not exist gives null.
  EXPECT_EQ(xmlLoadExternalEntity("/no/such/file", nullptr, c.ctxt), nullptr);
  xmlSetExternalEntityLoader(old);
  EXPECT_EQ(xmlGetExternalEntityLoader(), old);
}

}  // namespace
