// HTML parsing speed against gumbo on the same generated page-like
// document (about 20 MB: nested divs, tables, lists, inline markup,
// scripts, styles, comments and character references). tree/: parse into
// a tree and free it, for quarnix (htmlReadMemory) and gumbo (gumbo_parse).
// sax/: quarnix's tokenizer and tree rules with empty handlers. push/:
// quarnix fed in 64 KiB chunks. The console output ends with the median
// MiB/s and the quarnix/gumbo ratio.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "quarnix/html.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"

namespace {

// 20 << 20 is 20 MiB (20,971,520 bytes). The loop in make_page checks the size only between
// blocks, so the page ends a little past this.
constexpr size_t kTargetBytes = size_t(20) << 20;

// A deterministic page-like document of about kTargetBytes.
std::string make_page() {
  std::string s;
  // The extra 65536 bytes leave room for the block that crosses kTargetBytes and for the closing
  // tags.
  s.reserve(kTargetBytes + 65536);
  // The style and script bodies hold '>', '<' and '&&', which the tokenizer has to pass through as
  // raw text, not as markup.
  s += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Generated page</title>\n"
       "<style>body{margin:0} .a > .b{color:red}</style>\n"
       "<script>var x = 1; if (x < 2 && x > 0) { document.title = '<b>'; }</script>\n"
       "</head><body>\n";
  unsigned seed = 12345;
  // A fixed-seed linear congruential generator, so every run builds the same page. It returns bits
  // 16 to 30 of the state, a value from 0 to 32767.
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Character references and two-byte UTF-8 letters are mixed into the words so that text runs
  // exercise both reference decoding and multibyte copying.
  const char* words[] = {
      "lorem", "ipsum",       "dolor",  "sit",    "amet",    "caf\xC3\xA9",      "na\xC3\xAFve",
      "&amp;", "&lt;tag&gt;", "&copy;", "&nbsp;", "&#8212;", "&eacute;t\xC3\xA9"};
  auto text = [&](int n) {
    for (int i = 0; i < n; ++i) {
      // Picks one of the 13 words and adds a space after it.
      s += words[next() % std::size(words)];
      s += ' ';
    }
  };
  int block = 0;
  while (s.size() < kTargetBytes) {
    ++block;
    // The class cycles through s0 to s6, while the id is unique per block.
    s += "<div class=\"section s" + std::to_string(block % 7) + "\" id=\"sec" +
         std::to_string(block) + "\">\n<div class=inner><h2>Heading ";
    text(3);
    s += "</h2>\n<p>";
    text(12);
    s += "<a href=\"/page?id=" + std::to_string(block) + "&amp;ref=x\" title='link'>link ";
    text(2);
    s += "</a> <b>bold <i>italic</i></b> <span class=note>";
    text(5);
    s += "</span>\n<p>Second paragraph ";
    text(20);
    s += "<br><img src=\"/img/" + std::to_string(block) + ".png\" alt=\"\" width=10 height=10>\n";
    s += "<ul>\n";
    for (int i = 0; i < 4; ++i) {
      s += "<li>";
      text(4);
      s += "\n";
    }
    // The th and td cells and the tr rows have no end tags, so the parser has to close each one
    // implicitly.
    s += "</ul>\n<table class=data><thead><tr><th>Name<th>Value<th>Note</thead>\n";
    for (int r = 0; r < 5; ++r) {
      s += "<tr><td>row " + std::to_string(r) + "<td>" + std::to_string(next()) + "<td>";
      text(3);
      s += "\n";
    }
    s += "</table>\n";
    // Every fifth block adds a script whose body holds '<' and a comment. Every third block
    // (below) adds a form with unquoted attributes, unclosed option elements and a textarea
    // holding an escaped '<'.
    if (block % 5 == 0) {
      s += "<script type=\"text/javascript\">for (var i = 0; i < 10; i++) { if (a[i] < b) "
           "{ s += '<li>' + i + '</li>'; } }</script>\n";
      s += "<!-- comment " + std::to_string(block) + " -->\n";
    }
    if (block % 3 == 0) {
      s += "<form action=\"/submit\"><input type=text name=q value=\"search\"> <select "
           "name=o><option>one<option selected>two</select><textarea>a &lt; b</textarea>"
           "</form>\n";
    }
    s += "</div></div>\n";
  }
  s += "</body></html>\n";
  return s;
}

// The page is built on the first call only. main calls this before running anything, so generation
// is never inside a timed loop.
const std::string& page() {
  static const std::string p = make_page();
  return p;
}

// Filled by Summary::ReportRuns with MiB/s keyed by benchmark name, then printed by main.
std::map<std::string, double> g_rates;

void record(benchmark::State& state, const char* name) {
  // Setting iterations times the page size lets the library report bytes_per_second, which Summary
  // reads.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
  (void)name;
}

void BM_quarnix_tree(benchmark::State& state) {
  const std::string& p = page();
  for (auto _ : state) {
    // The NOERROR and NOWARNING options keep error reporting out of the measured time.
    xmlDoc* doc = htmlReadMemory(p.data(), int(p.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc == nullptr) {
      state.SkipWithError("quarnix parse failed");
      break;
    }
    xmlFreeDoc(doc);
  }
  record(state, "quarnix");
}

void BM_gumbo_tree(benchmark::State& state) {
  const std::string& p = page();
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, p.data(), p.size());
    if (out == nullptr) {
      state.SkipWithError("gumbo parse failed");
      break;
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  record(state, "gumbo");
}

void BM_quarnix_sax(benchmark::State& state) {
  const std::string& p = page();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  sax.startElement = [](void*, const xmlChar*, const xmlChar**) {};
  sax.endElement = [](void*, const xmlChar*) {};
  sax.characters = [](void*, const xmlChar*, int) {};
  sax.initialized = 1;
  for (auto _ : state) {
    // A fresh context is made each iteration, so context setup and teardown are part of the
    // measured cost.
    htmlParserCtxt* ctxt = htmlNewSAXParserCtxt(&sax, nullptr);
    xmlDoc* doc = htmlCtxtReadMemory(ctxt, p.data(), int(p.size()), nullptr, "UTF-8",
                                     HTML_PARSE_NOERROR | HTML_PARSE_NODEFDTD);
    xmlFreeDoc(doc);
    htmlFreeParserCtxt(ctxt);
  }
  record(state, "quarnix sax");
}

void BM_quarnix_push(benchmark::State& state) {
  const std::string& p = page();
  // The 20 MiB page is fed as about 320 chunks. The last chunk takes only the bytes that remain,
  // by std::min.
  constexpr size_t kChunk = 65536;
  for (auto _ : state) {
    htmlParserCtxt* ctxt =
        htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR);
    for (size_t i = 0; i < p.size(); i += kChunk)
      htmlParseChunk(ctxt, p.data() + i, int(std::min(kChunk, p.size() - i)), 0);
    // An empty chunk with the terminate flag set ends the parse, after which the document can be
    // taken from the context.
    htmlParseChunk(ctxt, nullptr, 0, 1);
    xmlFreeDoc(xmlCtxtGetDocument(ctxt));
    htmlFreeParserCtxt(ctxt);
  }
  record(state, "quarnix push");
}

// Summary stores rates under these names, and main looks up "tree/quarnix" and "tree/gumbo" to
// print their ratio.
BENCHMARK(BM_quarnix_tree)->Name("tree/quarnix")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gumbo_tree)->Name("tree/gumbo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quarnix_sax)->Name("sax/quarnix")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quarnix_push)->Name("push/quarnix")->Unit(benchmark::kMillisecond);

// Collects the median (or single) rate of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  // Skips failed runs and every aggregate except the median. A median always overwrites the stored
  // rate, while a plain run fills the slot only if it is empty. For example, with repetitions
  // giving 100, 110 and 105 MiB/s, 100 is stored first and the median 105 replaces it.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      double mib = double(it->second) / (1024.0 * 1024.0);
      std::string name = r.run_name.function_name;
      if (median || g_rates.count(name) == 0) g_rates[name] = mib;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  // Calling page() here generates the document before any benchmark starts.
  std::printf("document: %.1f MiB\n", double(page().size()) / (1024.0 * 1024.0));
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, rate] : g_rates) std::printf("%-14s %8.1f MiB/s\n", name.c_str(), rate);
  // The ratio is printed only if both tree runs reported; a filter can drop either. For example,
  // 150 / 100 prints 1.50x, meaning quarnix is faster.
  if (g_rates.count("tree/quarnix") && g_rates.count("tree/gumbo"))
    std::printf("tree quarnix/gumbo: %.2fx\n", g_rates["tree/quarnix"] / g_rates["tree/gumbo"]);
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
