// Fuzz target for the HTML parser: parses the input whole and pushed in
// pieces (sizes picked by the input), which must give the same tree, and
// writes the result as HTML (formatted or not) and as XML.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quarnix/error.h"
#include "quarnix/html.h"
#include "quarnix/save.h"
#include "quarnix/tree.h"

namespace {

constexpr int kAlways = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

constexpr int kOptionSets[] = {
    0,
    HTML_PARSE_NODEFDTD,
    HTML_PARSE_HTML5,
    HTML_PARSE_NOIMPLIED,
    HTML_PARSE_HUGE | HTML_PARSE_BIG_LINES,
    HTML_PARSE_HTML5 | HTML_PARSE_NODEFDTD,
    HTML_PARSE_NOBLANKS,
    HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT,
};

void silent(void*, const xmlError*) {}

std::string dump(xmlDoc* doc, int format) {
  xmlChar* mem = nullptr;
  int size = 0;
  htmlDocDumpMemoryFormat(doc, &mem, &size, format);
  std::string out = mem != nullptr ? std::string(reinterpret_cast<char*>(mem), size_t(size)) : "";
  xmlFree(mem);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  xmlSetStructuredErrorFunc(nullptr, silent);
  int options = kOptionSets[data[0] & 7] | kAlways;
  size_t step = size_t(data[1] % 17) + 1;
  bool declared = (data[0] & 8) != 0;
  const char* text = reinterpret_cast<const char*>(data + 2);
  size_t len = size - 2;

  // Undeclared input goes through encoding detection, which in push mode
  // sees only what has arrived: the pieces must agree only when the
  // encoding is fixed.
  xmlDoc* whole =
      htmlReadMemory(text, int(len), "fuzz.html", declared ? "UTF-8" : nullptr, options);

  htmlParserCtxt* ctxt =
      htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.html",
                               declared ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_NONE);
  xmlDoc* pushed = nullptr;
  bool halted = false;
  if (ctxt != nullptr) {
    htmlCtxtUseOptions(ctxt, options);
    for (size_t i = 0; i < len; i += step) {
      size_t n = len - i < step ? len - i : step;
      htmlParseChunk(ctxt, text + i, int(n), 0);
    }
    // A parser halted by a limit ends without the final steps in push
    // mode (the terminating call returns at once): no comparison then.
    halted = ctxt->disableSAX >= 2;
    htmlParseChunk(ctxt, nullptr, 0, 1);
    pushed = xmlCtxtGetDocument(ctxt);
    htmlFreeParserCtxt(ctxt);
  }

  // The blank test looks at the next byte, which in push mode may not
  // have arrived yet: NOBLANKS trees may differ.
  if (declared && !halted && whole != nullptr && pushed != nullptr &&
      (options & HTML_PARSE_NOBLANKS) == 0) {
    std::string a = dump(whole, 0);
    std::string b = dump(pushed, 0);
    if (a != b) {
      std::fprintf(stderr, "whole and pushed parses differ (step %zu)\nwhole:  %s\npushed: %s\n",
                   step, a.c_str(), b.c_str());
      std::abort();
    }
  }
  if (whole != nullptr) {
    dump(whole, 1);
    xmlChar* mem = nullptr;
    int n = 0;
    xmlDocDumpFormatMemoryEnc(whole, &mem, &n, "UTF-8", 1);
    xmlFree(mem);
  }
  xmlFreeDoc(whole);
  xmlFreeDoc(pushed);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return 0;
}
