// The text reader against the SAX and tree parses of the same generated
// bytes (4 MiB of each shape in corpus.h), in the same run: sax/<shape>
// sends the events to handlers that only count them, tree/<shape> builds
// and frees the document with xmlReadMemory, reader/<shape> reads every
// node with xmlTextReaderRead and asks its type. The target is the reader
// at half the SAX parse's speed or better.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "corpus.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "quarnix/xmlreader.h"

namespace {

using qxbench::Shape;

const std::string& corpus(Shape shape) {
  static std::string cache[std::size(qxbench::kShapes)];
  std::string& s = cache[size_t(shape)];
  if (s.empty()) s = qxbench::make_corpus(shape, size_t(4) << 20);
  return s;
}

long g_events = 0;

void count_start(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                 int, const xmlChar**) {
  ++g_events;
}
void count_end(void*, const xmlChar*, const xmlChar*, const xmlChar*) { ++g_events; }
void count_text(void*, const xmlChar*, int) { ++g_events; }

void sax(benchmark::State& state, Shape shape) {
  const std::string& doc = corpus(shape);
  xmlSAXHandler h{};
  h.initialized = XML_SAX2_MAGIC;
  h.startElementNs = count_start;
  h.endElementNs = count_end;
  h.characters = count_text;
  for (auto _ : state) {
    if (xmlSAXUserParseMemory(&h, nullptr, doc.data(), int(doc.size())) != 0)
      state.SkipWithError("not well formed");
  }
  benchmark::DoNotOptimize(g_events);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void tree(benchmark::State& state, Shape shape) {
  const std::string& doc = corpus(shape);
  for (auto _ : state) {
    xmlDoc* d = xmlReadMemory(doc.data(), int(doc.size()), "bench.xml", nullptr, 0);
    if (d == nullptr) state.SkipWithError("not well formed");
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void reader(benchmark::State& state, Shape shape) {
  const std::string& doc = corpus(shape);
  long types = 0;
  for (auto _ : state) {
    xmlTextReader* r = xmlReaderForMemory(doc.data(), int(doc.size()), "bench.xml", nullptr, 0);
    int rc;
    while ((rc = xmlTextReaderRead(r)) == 1) types += xmlTextReaderNodeType(r);
    if (rc != 0) state.SkipWithError("not well formed");
    xmlFreeTextReader(r);
  }
  benchmark::DoNotOptimize(types);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void register_all() {
  for (Shape shape : qxbench::kShapes) {
    std::string name = qxbench::shape_name(shape);
    benchmark::RegisterBenchmark(("sax/" + name).c_str(), sax, shape)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tree/" + name).c_str(), tree, shape)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/" + name).c_str(), reader, shape)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
