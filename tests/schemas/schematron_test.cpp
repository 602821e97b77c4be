// Rule-based schemas: reading them (every malformed-schema error), running
// them over documents in each output mode against fixture reports, the
// edge cases of the walk and the messages, and allocation failures.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

constexpr char kIso[] = "http://purl.oclc.org/dsdl/schematron";

// Generic error function collecting the text into a std::string.
void collect_text(void* data, const char* fmt, ...) {
  // Messages longer than 2047 characters are cut short. Each call appends, so the messages of one
  // run join in the order they were raised.
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  *static_cast<std::string*>(data) += buf;
}

// Every string is copied in, so a record holds nothing that points into the error the handler was
// given.
struct Record {
  int domain, code, line;
  std::string message, str1, str2, str3;
};

// Structured-error handler shared by parser contexts, validation contexts and the global handler;
// data must be a std::vector<Record>, which is appended to in the order errors arrive.
void collect_record(void* data, const xmlError* err) {
  // Null strings become empty, so a record whose str1, str2 or str3 is unset still formats as an
  // empty field in format_records and compares equal to "".
  auto s = [](const char* p) { return std::string(p != nullptr ? p : ""); };
  static_cast<std::vector<Record>*>(data)->push_back({err->domain, err->code, err->line,
                                                      s(err->message), s(err->str1), s(err->str2),
                                                      s(err->str3)});
}

xmlDoc* read_doc(std::string_view text) {
  return xmlReadMemory(text.data(), int(text.size()), "instance.xml", nullptr, 0);
}

// Parses a schema from memory, collecting the reader's structured errors.
xmlSchematron* parse_schema(std::string_view text, std::vector<Record>* errors = nullptr,
                            int* error_count = nullptr) {
  xmlSchematronParserCtxt* pctxt = xmlSchematronNewMemParserCtxt(text.data(), int(text.size()));
  // When the context can't be created the result is null, the same as for a rejected schema, so
  // callers can't tell the two apart.
  if (pctxt == nullptr) return nullptr;
  // Fallback sink, so the handler always has a vector to append to when the caller wants no
  // errors; it lives until the function returns, which covers both the parse and the free below.
  std::vector<Record> ignored;
  pctxt->serror = collect_record;
  pctxt->serrorData = errors != nullptr ? errors : &ignored;
  xmlSchematron* schema = xmlSchematronParse(pctxt);
  // errorCount is read before the context is freed; MalformedSchemasReportEachError compares it
  // with the number of schema-reader records it collected.
  if (error_count != nullptr) *error_count = pctxt->errorCount;
  xmlSchematronFreeParserCtxt(pctxt);
  return schema;
}

// A schema in the ISO namespace around the given body.
std::string schema_of(std::string_view body) {
  // For example schema_of("<title>t</title>") yields a schema element whose xmlns is kIso and
  // whose only child is the title. Nothing is escaped, so the body must already be well-formed
  // markup.
  return std::string("<schema xmlns='") + kIso + "'>" + std::string(body) + "</schema>";
}

struct RunResult {
  // -2 marks a run that never reached xmlSchematronValidateDoc because no context could be made;
  // the tests expect validation itself to return -1 on failure, 0 for a passing document and a
  // positive count otherwise.
  int rc = -2;
  std::string text;             // generic output
  std::vector<Record> records;  // structured output
};

// Validates doc_text with a schema in the given mode; structured records
// are collected in the error output mode, text otherwise.
RunResult run(xmlSchematron* schema, std::string_view doc_text, int flags) {
  RunResult r;
  xmlDoc* doc = read_doc(doc_text);
  // EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void; on
  // failure the null document still goes on to validation, which returns -1 for it.
  EXPECT_NE(doc, nullptr);
  xmlSchematronValidCtxt* vctxt = xmlSchematronNewValidCtxt(schema, flags);
  EXPECT_NE(vctxt, nullptr);
  if (vctxt != nullptr) {
    // The error-output flag selects structured records; every other mode writes text through the
    // generic handler, which is set here directly on the context's error and errorData fields.
    if (flags & XML_SCHEMATRON_OUT_ERROR) {
      xmlSchematronSetValidStructuredErrors(vctxt, collect_record, &r.records);
    } else {
      vctxt->error = collect_text;
      vctxt->errorData = &r.text;
    }
    // This return value is what the tests compare: 5 for the order fixture, 0 for a document that
    // passes, -1 when the run fails.
    r.rc = xmlSchematronValidateDoc(vctxt, doc);
  }
  xmlSchematronFreeValidCtxt(vctxt);
  xmlFreeDoc(doc);
  return r;
}

// ---- Output modes against the fixture reports ----

// One line per structured record: code|pattern|path|line|text.
std::string format_records(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    EXPECT_EQ(r.domain, XML_FROM_SCHEMATRONV);
    out += std::to_string(r.code) + "|" + r.str1 + "|" + r.str2 + "|" + std::to_string(r.line) +
           "|" + r.str3 + "\n";
  }
  return out;
}

// Parses the order fixture once and validates its document under five flag values, comparing each
// output with its own fixture; the one schema serves every run and is freed at the end.
TEST(SchematronReport, EachOutputModeMatchesItsFixture) {
  struct Mode {
    const char* name;
    int flags;
    const char* expected;  // fixture under schematron/, or null for no output
  };
  // The last mode passes the raw flag value 2 as it stands. The xml mode expects no text at all,
  // so its fixture name is null and want is empty.
  const Mode kModes[] = {
      {"default", 0, "order.out"},
      {"quiet", XML_SCHEMATRON_OUT_QUIET, "order-quiet.out"},
      {"xml", XML_SCHEMATRON_OUT_XML, nullptr},
      {"error", XML_SCHEMATRON_OUT_ERROR, "order-error.out"},
      {"per-pattern text", 2, "order-patterns.out"},
  };
  std::string schema_text = qxtest::read_fixture("schematron/order.sch");
  std::string doc_text = qxtest::read_fixture("schematron/order.xml");
  xmlSchematron* schema = parse_schema(schema_text);
  ASSERT_NE(schema, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(schema->title), "Order rules");
  EXPECT_EQ(schema->patternCount, 2);
  EXPECT_EQ(schema->nsCount, 1);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    RunResult r = run(schema, doc_text, m.flags);
    // The same count is expected in every mode: the flags change what is printed and how, not what
    // is counted.
    EXPECT_EQ(r.rc, 5);  // three failed asserts... and fired reports, shown or not
    std::string got = (m.flags & XML_SCHEMATRON_OUT_ERROR) ? format_records(r.records) : r.text;
    std::string want =
        m.expected != nullptr ? qxtest::read_fixture(std::string("schematron/") + m.expected) : "";
    EXPECT_EQ(got, want);
  }
  xmlSchematronFree(schema);
}

// ---- Reading schemas ----

struct BadSchema {
  const char* name;
  std::string text;
  const char* messages;  // the reader's errors, one per line
  int code;              // code of the first error
};

TEST(SchematronParse, MalformedSchemasReportEachError) {
  const std::string iso = kIso;
  // Each case gives a broken schema, the reader's messages in order with one per line, and the
  // code of the first. Several cases expect more than one message. A pattern holding only a let
  // reports the let and then that the pattern has no rule. The let and test cases each report
  // every faulty child in document order, so the reader keeps going after an error inside a rule.
  const BadSchema kCases[] = {
      {"not well formed", "<schema", "xmlSchematronParse: could not parse.\n", 1766},
      {"foreign root", "<schema xmlns='urn:other'/>",
       "The XML document 'in_memory_buffer' is not a XML schematron document", 1759},
      {"no pattern", schema_of("<title>t</title>"),
       "The schematron document 'in_memory_buffer' has no pattern", 1759},
      {"ns without uri",
       schema_of("<ns prefix='p'/><pattern id='a'><rule context='a'>"
                 "<assert test='1'/></rule></pattern>"),
       "ns element has no uri", 1759},
      {"ns with empty prefix",
       schema_of("<ns prefix='' uri='u'/><pattern id='a'><rule "
                 "context='a'><assert test='1'/></rule></pattern>"),
       "ns element has no prefix", 1759},
      {"not a pattern",
       schema_of("<pattern id='a'><rule context='a'><assert test='1'/></rule>"
                 "</pattern><title/>"),
       "Expecting a pattern element instead of title", 1759},
      {"not a rule", schema_of("<pattern id='a'><let name='x' value='1'/></pattern>"),
       "Expecting a rule element instead of let\nPattern has no rule element", 1759},
      {"rule without context",
       schema_of("<pattern id='a'><rule><assert test='1'/></rule>"
                 "</pattern>"),
       "rule has no context attribute", 1759},
      {"rule with empty context",
       schema_of("<pattern id='a'><rule context=''>"
                 "<assert test='1'/></rule></pattern>"),
       "rule has an empty context attribute", 1759},
      {"uncompilable context",
       schema_of("<pattern id='a'><rule context='a b'>"
                 "<assert test='1'/></rule></pattern>"),
       "Failed to compile context expression a b", 1759},
      {"context with unbound prefix",
       schema_of("<pattern id='a'><rule context='q:a'>"
                 "<assert test='1'/></rule></pattern>"),
       "Failed to compile context expression q:a", 1759},
      {"rule without tests",
       schema_of("<pattern id='a'><rule context='a'>"
                 "<let name='x' value='1'/></rule></pattern>"),
       "rule has no assert nor report element", 1759},
      {"not a test",
       schema_of("<pattern id='a'><rule context='a'><assert test='1'/><rule "
                 "context='b'/></rule></pattern>"),
       "Expecting an assert or a report element instead of rule", 1759},
      {"let problems",
       schema_of("<pattern id='a'><rule context='a'><let value='1'/>"
                 "<let name='' value='1'/><let name='x'/><let name='y' value=''/>"
                 "<let name='z' value='1 +'/><assert test='1'/></rule></pattern>"),
       "let has no name attribute\nlet has an empty name attribute\nlet has no value attribute\n"
       "let has an empty value attribute\nFailed to compile let expression 1 +",
       1759},
      {"test problems",
       schema_of("<pattern id='a'><rule context='a'><assert/><assert test=''/>"
                 "<report/><report test=''/><assert test='1 +'/>"
                 "<report test='q:x'/></rule></pattern>"),
       "assert has no test attribute\nassert has an empty test attribute\n"
       "report has no test attribute\nreport has an empty test attribute\n"
       "Failed to compile test expression 1 +\nFailed to compile test expression q:x",
       1759},
      {"value-of problems",
       schema_of("<pattern id='a'><rule context='a'><assert test='1'>"
                 "<value-of/><value-of select='))'/></assert></rule>"
                 "</pattern>"),
       "value-of has no select attribute\nFailed to compile select expression ))", 1821},
  };
  for (const BadSchema& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> errors;
    int count = -1;
    EXPECT_EQ(parse_schema(c.text, &errors, &count), nullptr);
    std::string got;
    int first_code = 0;
    int reported = 0;
    for (const Record& r : errors) {
      if (r.domain != XML_FROM_SCHEMASP) continue;  // the XML or XPath layers' own reports
      // Only the first schema-reader record sets first_code; records from other domains were
      // skipped above and don't advance reported.
      if (reported++ == 0) first_code = r.code;
      // A newline is added only where the message lacks one, so "could not parse.\n" stays as it
      // is and "ns element has no uri" gains one; the expected text is normalised the same way
      // below.
      got += r.message + (r.message.empty() || r.message.back() != '\n' ? "\n" : "");
    }
    EXPECT_EQ(got, std::string(c.messages) + (std::string(c.messages).back() == '\n' ? "" : "\n"));
    EXPECT_EQ(first_code, c.code);
    // The context's errorCount must equal the number of schema-reader records, so each counted
    // error was reported once and no report went uncounted.
    EXPECT_EQ(count, reported);
  }
}

TEST(SchematronParse, SourcesAndArguments) {
  EXPECT_EQ(xmlSchematronNewParserCtxt(nullptr), nullptr);
  EXPECT_EQ(xmlSchematronNewMemParserCtxt(nullptr, 3), nullptr);
  EXPECT_EQ(xmlSchematronNewMemParserCtxt("<a/>", 0), nullptr);
  EXPECT_EQ(xmlSchematronNewDocParserCtxt(nullptr), nullptr);
  EXPECT_EQ(xmlSchematronParse(nullptr), nullptr);
  EXPECT_EQ(xmlSchematronNewValidCtxt(nullptr, 0), nullptr);
  EXPECT_EQ(xmlSchematronValidateDoc(nullptr, nullptr), -1);
  // The three free functions must accept null; run and the allocation sweep both rely on this.
  xmlSchematronFree(nullptr);
  xmlSchematronFreeParserCtxt(nullptr);
  xmlSchematronFreeValidCtxt(nullptr);

  // From a file, and a missing one.
  std::string path = std::string(QX_TEST_DATA_DIR) + "/schematron/order.sch";
  xmlSchematronParserCtxt* pctxt = xmlSchematronNewParserCtxt(path.c_str());
  ASSERT_NE(pctxt, nullptr);
  xmlSchematron* schema = xmlSchematronParse(pctxt);
  xmlSchematronFreeParserCtxt(pctxt);
  ASSERT_NE(schema, nullptr);
  // preserve is 0 when the reader loaded the schema document itself and 1 for a document the
  // caller supplied, as checked below.
  EXPECT_EQ(schema->preserve, 0);
  xmlSchematronFree(schema);

  std::vector<Record> errors;
  // This context gets no handler of its own, so the load error is caught through the global
  // structured handler. It is reset right after, so nothing appends later to this vector, which
  // dies with the test.
  xmlSetStructuredErrorFunc(&errors, collect_record);
  pctxt = xmlSchematronNewParserCtxt("/nonexistent/rules.sch");
  EXPECT_EQ(xmlSchematronParse(pctxt), nullptr);
  xmlSchematronFreeParserCtxt(pctxt);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().code, 1757);
  EXPECT_EQ(errors.back().message,
            "xmlSchematronParse: could not load '/nonexistent/rules.sch'.\n");

  // From the caller's document, which stays the caller's; the older
  // namespace of the language is accepted too.
  xmlDoc* doc = read_doc(
      "<s:schema xmlns:s='http://www.ascc.net/xml/schematron'><s:pattern name='p'>"
      "<s:rule context='a'><s:report test='b'>has b</s:report></s:rule></s:pattern></s:schema>");
  // A schema in the older namespace, with prefixed elements and a pattern that has a name
  // attribute instead of an id.
  pctxt = xmlSchematronNewDocParserCtxt(doc);
  schema = xmlSchematronParse(pctxt);
  xmlSchematronFreeParserCtxt(pctxt);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->preserve, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(schema->patterns->name), "p");
  RunResult r = run(schema, "<a><b/></a>", 0);
  EXPECT_EQ(r.rc, 1);
  // The report fires on the root because it has a b child, giving rc 1 and a line made of the node
  // path, the word line, the line number, a colon and the report text.
  EXPECT_EQ(r.text, "/a line 1: has b\n");
  xmlSchematronFree(schema);
  EXPECT_NE(xmlDocGetRootElement(doc), nullptr);  // still alive
  xmlFreeDoc(doc);

  // A document without root element.
  doc = xmlNewDoc(nullptr);
  errors.clear();
  pctxt = xmlSchematronNewDocParserCtxt(doc);
  // Handlers must be attached before xmlSchematronParse, the call that reports the missing
  // document element.
  pctxt->serror = collect_record;
  pctxt->serrorData = &errors;
  EXPECT_EQ(xmlSchematronParse(pctxt), nullptr);
  xmlSchematronFreeParserCtxt(pctxt);
  xmlFreeDoc(doc);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "The schema has no document element.\n");
}

// ---- Validation edge cases ----

TEST(SchematronValidate, EdgeCases) {
  struct Case {
    const char* name;
    const char* body;  // schema body
    const char* doc;
    int flags;
    int rc;
    const char* output;
  };
  // These expectations fix several rules of the walk. Quiet mode still counts fired reports but
  // prints only failed asserts. A test selecting an empty node-set is false. A rule on '*' counts
  // a, b and c but not the text, comment or processing instruction, giving 3. Lets bind in order:
  // v=2, w=2*3=6, then v is rebound to 6+1=7. A let that fails to evaluate gives -1, but it is
  // skipped in xml mode. A schema whose only pattern has no id parses, but validation returns -1.
  const Case kCases[] = {
      {"quiet report counts but prints nothing",
       "<pattern id='p'><rule context='a'><report test='true()'>seen</report></rule></pattern>",
       "<a/>", XML_SCHEMATRON_OUT_QUIET, 1, ""},
      {"quiet still prints failed asserts",
       "<pattern id='p'><rule context='a'><assert test='false()'>bad</assert></rule></pattern>",
       "<a/>", XML_SCHEMATRON_OUT_QUIET, 1, "/a line 1: bad\n"},
      {"empty node-set fails an assert without content",
       "<pattern id='p'><rule context='a'><assert test='missing'/></rule></pattern>", "<a/>", 0, 1,
       "/a line 1: node failed assert\n"},
      {"fired report without content",
       "<pattern id='p'><rule context='a'><report test='1'/></rule></pattern>", "<a/>", 0, 1,
       "/a line 1: node failed report\n"},
      {"value-of a node-set shows names",
       "<pattern id='p'><rule context='a'><report test='b'>[<value-of select='*'/>]</report>"
       "</rule></pattern>",
       "<a><b>1</b><c>2</c></a>", 0, 1, "/a line 1: [b c]\n"},
      {"value-of numbers, booleans and strings",
       "<pattern id='p'><rule context='a'><report test='1'><value-of select='1 div 4'/>|"
       "<value-of select='1 = 2'/>|<value-of select='concat(\"x\", \"y\")'/></report></rule>"
       "</pattern>",
       "<a/>", 0, 1, "/a line 1: 0.25|False|xy\n"},
      {"name of an attribute and of a non-element",
       "<pattern id='p'><rule context='a'><report test='1'><name path='@q:k'/>/"
       "<name path='text()'/>/<name path='missing'/></report></rule></pattern>",
       "<a xmlns:r='urn:q' r:k='v'>t</a>", 0, 1, "/a line 1: r:k//a\n"},
      {"trailing blanks collapse after each part",
       "<pattern id='p'><rule context='a'><assert test='0'>one  \n\t<name/>\n\n</assert></rule>"
       "</pattern>",
       "<a/>", 0, 1, "/a line 1: one a \n"},
      {"elements only: text and comments are walked but never match",
       "<pattern id='p'><rule context='*'><report test='1'/></rule></pattern>",
       "<a>t<!--c--><b/><?pi x?><c>u</c></a>", XML_SCHEMATRON_OUT_QUIET, 3, ""},
      {"rules apply in schema order for each node",
       "<pattern id='p'><rule context='b'><report test='1'>p1</report></rule></pattern>"
       "<pattern id='q'><rule context='a/b'><report test='1'>p2</report></rule></pattern>",
       "<a><b/></a>", 0, 2, "/a/b line 1: p1\n/a/b line 1: p2\n"},
      {"a later let may use an earlier one, and rebind a name",
       "<pattern id='p'><rule context='a'><let name='v' value='2'/><let name='w' value='$v * 3'/>"
       "<let name='v' value='$w + 1'/><report test='1'><value-of select='$v'/></report></rule>"
       "</pattern>",
       "<a/>", 0, 1, "/a line 1: 7\n"},
      {"a let failing to evaluate ends the run",
       "<pattern id='p'><rule context='a'><let name='v' value='$nothing'/>"
       "<assert test='$v'/></rule></pattern>",
       "<a/>", 0, -1, ""},
      {"a let failing on the per-pattern path is skipped",
       "<pattern id='p'><rule context='a'><let name='v' value='$nothing'/>"
       "<assert test='1'/></rule></pattern>",
       "<a/>", XML_SCHEMATRON_OUT_XML, 0, ""},
      {"only an unnamed pattern: no rules",
       "<pattern><rule context='a'><assert test='1'/></rule></pattern>", "<a/>", 0, -1, ""},
  };
  std::vector<Record> muted;
  xmlSetStructuredErrorFunc(&muted, collect_record);  // the XPath errors of the let cases
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> errors;
    xmlSchematron* schema =
        parse_schema(schema_of(std::string("<ns prefix='q' uri='urn:q'/>") + c.body), &errors);
    ASSERT_NE(schema, nullptr) << (errors.empty() ? "" : errors[0].message);
    RunResult r = run(schema, c.doc, c.flags);
    EXPECT_EQ(r.rc, c.rc);
    // In the trailing-blank case, the text "one  \n\t" before the name and "\n\n" after it each
    // end up as one space, giving "one a " before the newline that ends every message.
    EXPECT_EQ(r.text, c.output);
    xmlSchematronFree(schema);
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(SchematronValidate, DocumentWithoutRootAndReuse) {
  xmlSchematron* schema = parse_schema(
      schema_of("<pattern id='p'><rule context='a'><assert test='b'/></rule></pattern>"));
  ASSERT_NE(schema, nullptr);
  xmlSchematronValidCtxt* vctxt = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_XML);
  ASSERT_NE(vctxt, nullptr);
  xmlDoc* empty = xmlNewDoc(nullptr);
  // A document without a root counts as one error; the xml output mode keeps this context from
  // printing any text.
  EXPECT_EQ(xmlSchematronValidateDoc(vctxt, empty), 1);
  EXPECT_EQ(xmlSchematronValidateDoc(vctxt, nullptr), -1);
  xmlFreeDoc(empty);
  // The count starts afresh on every run.
  xmlDoc* bad = read_doc("<a/>");
  xmlDoc* good = read_doc("<a><b/></a>");
  // Validating the failing document twice gives 1 both times rather than 1 then 2, and the passing
  // run after it leaves errorCount at 0.
  EXPECT_EQ(xmlSchematronValidateDoc(vctxt, bad), 1);
  EXPECT_EQ(xmlSchematronValidateDoc(vctxt, bad), 1);
  EXPECT_EQ(xmlSchematronValidateDoc(vctxt, good), 0);
  EXPECT_EQ(vctxt->errorCount, 0);
  xmlFreeDoc(bad);
  xmlFreeDoc(good);
  xmlSchematronFreeValidCtxt(vctxt);
  xmlSchematronFree(schema);
}

// Entity references are not entered: their children are the declaration.
TEST(SchematronValidate, EntityReferencesAreNotEntered) {
  xmlSchematron* schema =
      parse_schema(schema_of("<pattern id='p'><rule context='b'><report test='1'/></rule>"
                             "</pattern>"));
  ASSERT_NE(schema, nullptr);
  RunResult r =
      run(schema, "<!DOCTYPE a [<!ENTITY e '<b/>'>]><a>&e;<b/></a>", XML_SCHEMATRON_OUT_QUIET);
  EXPECT_EQ(r.rc, 1);
  xmlSchematronFree(schema);
}

// ---- Allocation failures ----

TEST(SchematronOom, ParseAndValidate) {
  std::string schema_text = qxtest::read_fixture("schematron/order.sch");
  std::string doc_text = qxtest::read_fixture("schematron/order.xml");
  xmlDoc* doc = read_doc(doc_text);
  ASSERT_NE(doc, nullptr);
  std::vector<Record> muted;
  xmlSetStructuredErrorFunc(&muted, collect_record);
  qxtest::reset_last_error();  // its message came from the plain allocator
  // Two failure modes times two output setups give four sweeps over the same parse-and-validate
  // sequence.
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    for (int flags : {0, int(XML_SCHEMATRON_OUT_ERROR)}) {
      int runs = qxtest::sweep_alloc_failures(
          [&](qxtest::FailAlloc& fail) {
            // Each call is given the possibly null result of the step before: Parse, NewValidCtxt,
            // ValidateDoc and the frees. Their null cases are checked in SourcesAndArguments, so a
            // failure at any step only shortens the chain.
            xmlSchematronParserCtxt* pctxt =
                xmlSchematronNewMemParserCtxt(schema_text.data(), int(schema_text.size()));
            xmlSchematron* schema = xmlSchematronParse(pctxt);
            xmlSchematronFreeParserCtxt(pctxt);
            xmlSchematronValidCtxt* vctxt = xmlSchematronNewValidCtxt(schema, flags);
            std::string text;
            std::vector<Record> records;
            if (vctxt != nullptr) {
              vctxt->error = collect_text;
              vctxt->errorData = &text;
              // In error mode the structured handler is added on top of the text handler, unlike
              // run, which installs only one of the two.
              if (flags != 0)
                xmlSchematronSetValidStructuredErrors(vctxt, collect_record, &records);
            }
            int rc = xmlSchematronValidateDoc(vctxt, doc);
            // A failing run may lose or add a count (a test whose evaluation
            // ran out of memory is false); it must only end cleanly.
            if (!fail.triggered())
              EXPECT_EQ(rc, 5);
            else
              EXPECT_GE(rc, -1);
            xmlSchematronFreeValidCtxt(vctxt);
            xmlSchematronFree(schema);
          },
          mode);
      EXPECT_GT(runs, 20);
    }
  }
  muted.clear();
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeDoc(doc);
}

}  // namespace
