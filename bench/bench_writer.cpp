// Text writer speed against the serializer, on the same generated data
// (the records shape of corpus.h, 4 MiB). The document is parsed once; its
// tree is flattened into a list of writer calls before timing, with their
// strings copied in call order into one block, as an application's own
// data would be. writer/records replays only the calls (elements,
// attributes, text, blank text included) into memory; save/records writes
// the parsed tree with a save context into memory. Both produce the same
// text. The console output ends with the median MiB/s of each and the
// ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "quarnix/quarnix.h"

namespace {

constexpr size_t kCorpusBytes = size_t(4) << 20;

enum class Op { kStart, kAttr, kText, kEnd };

struct Call {
  Op op;
  const xmlChar* a;  // element or attribute name, or text
  const xmlChar* b;  // attribute value
};

xmlDoc* g_doc = nullptr;
std::vector<Call> g_calls;
std::string g_strings;  // the calls' strings, 0-terminated, in call order
size_t g_output_bytes = 0;

// Copies the calls' strings into g_strings and points the calls at them.
void pack_strings() {
  std::vector<size_t> offsets;
  for (const Call& c : g_calls) {
    for (const xmlChar* s : {c.a, c.b}) {
      offsets.push_back(s != nullptr ? g_strings.size() : size_t(-1));
      if (s != nullptr) g_strings.append(reinterpret_cast<const char*>(s)).push_back('\0');
    }
  }
  auto at = [](size_t off) {
    return off == size_t(-1) ? nullptr : reinterpret_cast<const xmlChar*>(g_strings.data() + off);
  };
  for (size_t i = 0; i < g_calls.size(); ++i) {
    g_calls[i].a = at(offsets[2 * i]);
    g_calls[i].b = at(offsets[2 * i + 1]);
  }
}

// Flattens the element tree under root into writer calls, without
// recursion.
void flatten(xmlNode* root, std::vector<std::string>& values_out) {
  size_t values = 0;
  // Count attribute values first so that the strings never move.
  std::vector<xmlNode*> stack{root};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) ++values;
    for (xmlNode* c = n->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
  }
  values_out.reserve(values);
  xmlNode* n = root;
  for (;;) {
    if (n->type == XML_ELEMENT_NODE) {
      g_calls.push_back({Op::kStart, n->name, nullptr});
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        values_out.emplace_back(reinterpret_cast<const char*>(v));
        xmlFree(v);
        g_calls.push_back(
            {Op::kAttr, a->name, reinterpret_cast<const xmlChar*>(values_out.back().c_str())});
      }
      if (n->firstChild != nullptr) {
        n = n->firstChild;
        continue;
      }
      g_calls.push_back({Op::kEnd, nullptr, nullptr});
    } else if (n->type == XML_TEXT_NODE) {
      g_calls.push_back({Op::kText, n->content, nullptr});
    }
    while (n != root && n->nextSibling == nullptr) {
      n = n->parent;
      g_calls.push_back({Op::kEnd, nullptr, nullptr});
    }
    if (n == root) break;
    n = n->nextSibling;
  }
}

std::string save_text() {
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, 0);
  xmlSaveDoc(ctxt, g_doc);
  xmlSaveClose(ctxt);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return s;
}

// Replays the calls into a new writer over buf; 0, or -1 when a call fails.
int write_calls(xmlBuffer* buf) {
  xmlTextWriter* w = xmlNewTextWriterMemory(buf);
  if (w == nullptr) return -1;
  int bad = xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr) < 0;
  for (const Call& c : g_calls) {
    int r = 0;
    switch (c.op) {
      case Op::kStart:
        r = xmlTextWriterStartElement(w, c.a);
        break;
      case Op::kAttr:
        r = xmlTextWriterWriteAttribute(w, c.a, c.b);
        break;
      case Op::kText:
        r = xmlTextWriterWriteString(w, c.a);
        break;
      case Op::kEnd:
        r = xmlTextWriterEndElement(w);
        break;
    }
    bad |= r < 0;
  }
  bad |= xmlTextWriterEndDocument(w) < 0;
  xmlFreeTextWriter(w);
  return bad ? -1 : 0;
}

std::string writer_text() {
  xmlBuffer* buf = xmlBufferCreate();
  int r = write_calls(buf);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return r == 0 ? s : std::string();
}

void save_records(benchmark::State& st) {
  for (auto _ : st) {
    xmlBuffer* buf = xmlBufferCreate();
    xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, 0);
    if (xmlSaveDoc(ctxt, g_doc) != 0) st.SkipWithError("xmlSaveDoc failed");
    xmlSaveClose(ctxt);
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g_output_bytes));
}

void writer_records(benchmark::State& st) {
  for (auto _ : st) {
    xmlBuffer* buf = xmlBufferCreate();
    if (write_calls(buf) != 0) st.SkipWithError("a writer call failed");
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g_output_bytes));
}

// Console output plus a closing table of median rates and their ratio.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = it->second;
      } else {
        samples_[name].push_back(it->second);
      }
    }
  }
  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    const double w = rate("writer/records"), s = rate("save/records");
    if (w == 0 || s == 0) return;
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("\n%-10s %9s %9s %7s  %s\n", "test", "writer", "save", "ratio", "goal");
    std::printf("%-10s %9.1f %9.1f %7.2f  %s\n", "records", w / kMiB, s / kMiB, w / s, ">= 0.8");
    std::fflush(stdout);
  }

 private:
  double rate(const std::string& name) {
    auto m = median_.find(name);
    if (m != median_.end()) return m->second;
    auto it = samples_.find(name);
    if (it == samples_.end() || it->second.empty()) return 0;
    std::vector<double>& v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::map<std::string, double> median_;
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  xmlInitParser();
  const std::string input = qxbench::make_corpus(qxbench::Shape::kRecords, kCorpusBytes);
  g_doc = xmlReadMemory(input.data(), int(input.size()), "records.xml", nullptr, 0);
  if (g_doc == nullptr || xmlDocGetRootElement(g_doc) == nullptr) {
    std::fprintf(stderr, "bench_writer: the records document does not parse\n");
    return 1;
  }
  std::vector<std::string> values;  // attribute values, until packed
  flatten(xmlDocGetRootElement(g_doc), values);
  pack_strings();
  const std::string saved = save_text();
  const std::string written = writer_text();
  if (written != saved) {
    std::fprintf(stderr,
                 "bench_writer: writer output (%zu bytes) differs from the serializer's "
                 "(%zu bytes)\n",
                 written.size(), saved.size());
    return 1;
  }
  g_output_bytes = saved.size();
  std::fprintf(stderr, "records: %zu bytes in, %zu bytes out, %zu writer calls\n", input.size(),
               saved.size(), g_calls.size());
  benchmark::RegisterBenchmark("save/records", save_records)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("writer/records", writer_records)->Unit(benchmark::kMillisecond);
  SummaryReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_Color
                                     : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_calls.clear();
  xmlFreeDoc(g_doc);
  xmlCleanupParser();
  return 0;
}
