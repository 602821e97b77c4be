// XPath evaluation speed: each query compiled once and evaluated repeatedly
// on the generated data-records document, next to pugixml's xpath_query on
// the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "corpus.h"
#include "quarnix/quarnix.h"

namespace {

// 8 << 20 is 8,388,608 bytes. make_records checks the size only before each record, so the
// document ends a little past this size.
constexpr size_t kCorpusBytes = 8 << 20;

// The records document has <dataset><record id="N" status="..."> with
// name, email, amount, date, city and tags children; the queries use its
// names (amount for price, dataset for catalog, active for open, numeric
// ids).
struct Query {
  const char* label;
  const char* expr;
};
// Each entry is registered twice in main, as xpath/<label>/quarnix and xpath/<label>/pugixml, so
// both libraries time the same expression.
constexpr Query kQueries[] = {
    {"count_status", "count(//record[@status='active'])"},
    {"amount_gt_name", "//record[amount > 100]/name"},
    {"sum_amount", "sum(//amount)"},
    {"last_record", "//record[last()]"},
    {"any_by_id", "//*[@id='9999']"},
    {"contains_name", "//record[contains(name, 'x')]"},
    {"position_mod", "/dataset/record[position() mod 100 = 0]"},
};

// These three are filled once in main before any benchmark runs. The two documents are parsed from
// the same g_bytes, and its size feeds the bytes-processed figure.
std::string g_bytes;
xmlDoc* g_doc = nullptr;
pugi::xml_document g_pdoc;

void run_quarnix(benchmark::State& st, const char* expr) {
  xmlXPathContext* ctxt = xmlXPathNewContext(g_doc);
  xmlXPathContextSetCache(ctxt, 1, -1, 0);
  // Compiling happens once, outside the timed loop, so the iterations measure evaluation only. If
  // compiling fails, the benchmark is skipped and the context is freed before returning.
  xmlXPathCompExpr* comp = xmlXPathCompile(reinterpret_cast<const xmlChar*>(expr));
  if (comp == nullptr) {
    st.SkipWithError("compile failed");
    xmlXPathFreeContext(ctxt);
    return;
  }
  double size = 0;
  for (auto _ : st) {
    // The context node is set to the document at the start of every iteration, so each evaluation
    // starts from the same node.
    ctxt->node = reinterpret_cast<xmlNode*>(g_doc);
    xmlXPathObject* v = xmlXPathCompiledEval(comp, ctxt);
    if (v == nullptr) {
      st.SkipWithError("evaluation failed");
      break;
    }
    // A node-set counts its nodes, and a missing node list counts as 0. Any other kind reports
    // numberValue. For example, count(...) gives a number, while //record[last()] gives a set of
    // one node.
    size = v->kind == XPATH_VALUE_NODESET ? (v->nodes ? v->nodes->nodeCount : 0) : v->numberValue;
    xmlXPathFreeObject(v);
  }
  // Only the last iteration's value is kept, which lets the two libraries' results be compared
  // side by side.
  st.counters["result"] = size;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * g_bytes.size()));
  xmlXPathFreeCompExpr(comp);
  xmlXPathFreeContext(ctxt);
}

void run_pugixml(benchmark::State& st, const char* expr) {
  pugi::xpath_query q(expr);
  double size = 0;
  for (auto _ : st) {
    // The query's return type picks how it is evaluated, so the counter means the same thing as on
    // the quarnix side: a node count or a number.
    if (q.return_type() == pugi::xpath_type_node_set) {
      pugi::xpath_node_set set = q.evaluate_node_set(g_pdoc);
      size = static_cast<double>(set.size());
    } else {
      size = q.evaluate_number(g_pdoc);
    }
    benchmark::DoNotOptimize(size);
  }
  st.counters["result"] = size;
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * g_bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the benchmark flags out of argv. Any argument left over ends the program with
  // status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  xmlInitParser();
  g_bytes = qxbench::make_corpus(qxbench::Shape::kRecords, kCorpusBytes);
  g_doc =
      xmlReadMemory(g_bytes.data(), static_cast<int>(g_bytes.size()), "records.xml", nullptr, 0);
  // Both libraries must load the bytes. Otherwise the program exits before registering anything.
  if (g_doc == nullptr || !g_pdoc.load_buffer(g_bytes.data(), g_bytes.size())) {
    std::fputs("bench_xpath: the generated records document does not load\n", stderr);
    return 1;
  }
  for (const Query& q : kQueries) {
    std::string name = std::string("xpath/") + q.label;
    // expr points into the static kQueries array, so each lambda can keep the pointer for the
    // whole run.
    const char* expr = q.expr;
    benchmark::RegisterBenchmark((name + "/quarnix").c_str(), [expr](benchmark::State& st) {
      run_quarnix(st, expr);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/pugixml").c_str(), [expr](benchmark::State& st) {
      run_pugixml(st, expr);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The document is freed only after all benchmarks have run, because every run_quarnix reads
  // g_doc.
  xmlFreeDoc(g_doc);
  return 0;
}
