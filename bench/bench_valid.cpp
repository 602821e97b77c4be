// Validating parse next to the plain parse of the same bytes: a data file
// of records with a DTD, and a document whose markup is dominated by
// declared elements with IDs, references, enumerations and defaults.
// Also compiling and matching a few schema-style patterns.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "quarnix/quarnix.h"

namespace {

// 4 << 20 is 4 MiB (4,194,304 bytes), the size both generated documents grow to.
constexpr size_t kTarget = 4 << 20;

// Every record must hold its six children in this fixed order, with an optional note. Status
// defaults to "active", while currency is a required enumeration.
constexpr char kRecordsDtd[] =
    "<!DOCTYPE dataset [\n"
    "<!ELEMENT dataset (record*)>\n"
    "<!ATTLIST dataset source CDATA #REQUIRED schema NMTOKEN #FIXED \"2\">\n"
    "<!ELEMENT record (name, email, amount, date, city, tags, note?)>\n"
    "<!ATTLIST record id NMTOKEN #REQUIRED status (active|closed|pending) \"active\">\n"
    "<!ELEMENT name (#PCDATA)>\n<!ELEMENT email (#PCDATA)>\n<!ELEMENT amount (#PCDATA)>\n"
    "<!ATTLIST amount currency (EUR|USD|JPY|NOK) #REQUIRED>\n"
    "<!ELEMENT date (#PCDATA)>\n<!ELEMENT city (#PCDATA)>\n<!ELEMENT tags (tag*)>\n"
    "<!ELEMENT tag (#PCDATA)>\n<!ELEMENT note (#PCDATA)>\n]>\n";

// The records corpus with its DTD after the XML declaration.
const std::string& records_doc() {
  static const std::string doc = [] {
    std::string body = qxbench::make_corpus(qxbench::Shape::kRecords, kTarget);
    // Finds the end of the XML declaration; the +3 steps past "?>\n". The DOCTYPE must sit after
    // the declaration and before the root element.
    size_t decl_end = body.find("?>\n") + 3;
    return body.substr(0, decl_end) + kRecordsDtd + body.substr(decl_end);
  }();
  return doc;
}

// A document whose internal subset declares 200 element types, each with
// a children model and five typed attributes, and whose body nests them.
const std::string& dtd_heavy_doc() {
  static const std::string doc = [] {
    constexpr int kTypes = 200;
    std::string out = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ELEMENT root ANY>\n";
    for (int k = 0; k < kTypes; ++k) {
      std::string n = "d" + std::to_string(k);
      // Each type's content model names the next type. The last type, d199, wraps around to d0.
      std::string next = "d" + std::to_string(k + 1 < kTypes ? k + 1 : 0);
      out += "<!ELEMENT " + n + " ((" + next + " | x)*, y?)>\n";
      out += "<!ATTLIST " + n +
             " id ID #IMPLIED ref IDREF #IMPLIED kind (a|b|c) \"a\" n NMTOKEN #IMPLIED"
             " note CDATA \"none\">\n";
    }
    out += "<!ELEMENT x (#PCDATA)>\n<!ELEMENT y EMPTY>\n]>\n<root>\n";
    unsigned long id = 0;
    // Each loop appends one group of three nested elements until the document reaches kTarget.
    while (out.size() < kTarget) {
      // base runs from 0 to 195, so base+2 is at most 197 and always a declared type. Each child
      // is its parent's "next" type, followed by x or y as the models allow, so every group is
      // valid. For example, id 0 gives d0 > d1 > d2.
      int base = static_cast<int>(id % (kTypes - 4));
      ++id;
      // The IDs n1, n2 and so on are unique. The child's ref points to its parent's id, so every
      // IDREF resolves.
      std::string ident = "n" + std::to_string(id);
      out += "<d" + std::to_string(base) + " id=\"" + ident + "\" kind=\"b\">";
      out += "<d" + std::to_string(base + 1) + " ref=\"" + ident + "\" n=\"t" +
             std::to_string(id % 97) + "\"><x>some text &amp; more</x>";
      out += "<d" + std::to_string(base + 2) + " kind=\"c\"><x>x</x><x>y</x><y/></d" +
             std::to_string(base + 2) + ">";
      out += "</d" + std::to_string(base + 1) + "><y/></d" + std::to_string(base) + ">\n";
    }
    out += "</root>\n";
    return out;
  }();
  return doc;
}

// Parses with a new context each iteration. The iteration fails when no document comes back or
// when the status carries the DTD-validation-failed bit.
void parse(benchmark::State& state, const std::string& doc, int options) {
  for (auto _ : state) {
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    xmlDoc* d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "bench.xml",
                                  nullptr, options);
    if (d == nullptr || (xmlCtxtGetStatus(ctxt) & XML_STATUS_DTD_VALIDATION_FAILED) != 0) {
      state.SkipWithError("document not valid");
    }
    xmlFreeDoc(d);
    xmlFreeParserCtxt(ctxt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

// Each plain/valid pair parses the same bytes, so the difference between the two times is the cost
// of validation.
void BM_RecordsParse(benchmark::State& state) { parse(state, records_doc(), 0); }
void BM_RecordsParseValid(benchmark::State& state) {
  parse(state, records_doc(), XML_PARSE_VALIDATE);
}
void BM_DtdHeavyParse(benchmark::State& state) { parse(state, dtd_heavy_doc(), 0); }
void BM_DtdHeavyParseValid(benchmark::State& state) {
  parse(state, dtd_heavy_doc(), XML_PARSE_VALIDATE);
}

// Validation of an already parsed tree, for comparison.
void BM_DtdHeavyValidateTree(benchmark::State& state) {
  const std::string& doc = dtd_heavy_doc();
  // The tree is parsed once outside the loop, so only xmlValidateDocument is timed. The rate still
  // counts source bytes, so it lines up with the parse rates.
  xmlDoc* d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr, 0);
  xmlValidCtxt* v = xmlNewValidCtxt();
  for (auto _ : state) {
    // Anything other than 1 is treated as the document failing validation.
    if (xmlValidateDocument(v, d) != 1) state.SkipWithError("document not valid");
  }
  xmlFreeValidCtxt(v);
  xmlFreeDoc(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void BM_RegexpMatch(benchmark::State& state) {
  // Compiled once outside the loop, so only matching the one fixed address string is timed.
  xmlRegexp* re = xmlRegexpCompile(
      reinterpret_cast<const xmlChar*>("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.\\p{L}{2,6}"));
  const xmlChar* text = reinterpret_cast<const xmlChar*>("some.person+tag@example.org");
  for (auto _ : state) benchmark::DoNotOptimize(xmlRegexpExec(re, text));
  xmlRegFreeRegexp(re);
}

}  // namespace

BENCHMARK(BM_RecordsParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsParseValid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtdHeavyParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtdHeavyParseValid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtdHeavyValidateTree)->Unit(benchmark::kMillisecond);
// No time unit is set here, so this benchmark reports in the library's default unit, while the
// parse benchmarks use milliseconds.
BENCHMARK(BM_RegexpMatch);

BENCHMARK_MAIN();
