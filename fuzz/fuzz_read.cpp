// Fuzz target for the XML reader: the first four bytes (little-endian)
// give the parser options (bits 0-26, less those that load or look things
// up outside, which are always off) and the piece size of the callback
// read (bits 28-30, plus one). The rest is parsed, written back out and
// parsed again, which must give the same written form; read once more in
// small pieces through callbacks, and pushed through the push parser cut
// where the input's own bytes say; the verdicts, and the trees of
// well-formed input, must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/tree.h"

namespace {

// Never load anything from outside: fuzzed names could point anywhere.
constexpr int kAlways = XML_PARSE_NO_NETWORK | XML_PARSE_NO_XXE | XML_PARSE_NO_ERRORS |
                        XML_PARSE_NO_WARNINGS | XML_PARSE_NO_SYS_CATALOG;
// Options taken from the input: every parser option but those above and
// the catalog processing instruction (it names catalog files to read).
constexpr int kFromInput = ((1 << 27) - 1) & ~kAlways & ~XML_PARSE_CATALOG_PI;

struct Chunks {
  const char* data;
  size_t size;
  size_t pos;
  int step;
};

int read_chunk(void* context, char* buffer, int len) {
  auto* c = static_cast<Chunks*>(context);
  size_t n = c->size - c->pos;
  if (n > static_cast<size_t>(c->step)) n = c->step;
  if (n > static_cast<size_t>(len)) n = len;
  memcpy(buffer, c->data + c->pos, n);
  c->pos += n;
  return static_cast<int>(n);
}

void silent(void*, const xmlError*) {}

// Parses through a fresh context; returns the document (or null) and
// stores the well-formedness verdict and whether the internal subset
// referred to parameter entities.
xmlDocPtr parse(const char* data, size_t size, int options, bool* wf, bool* pe_refs = nullptr) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    *wf = false;
    return nullptr;
  }
  xmlDocPtr doc =
      xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), "fuzz.xml", nullptr, options);
  *wf = ctxt->wellFormed != 0;
  if (pe_refs != nullptr) *pe_refs = ctxt->hasPEReferences != 0;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Pushes data in chunks whose sizes (0 included) come from the bytes of
// the input itself, then terminates; returns the document (or null) and
// stores the verdict.
xmlDocPtr push(const char* data, size_t size, int options, bool* wf) {
  *wf = false;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "fuzz.xml");
  if (ctxt == nullptr) return nullptr;
  xmlCtxtUseOptions(ctxt, options);
  size_t pos = 0;
  size_t pick = 0;
  bool empty_before = false;
  while (pos < size) {
    size_t n = static_cast<unsigned char>(data[pick++ % size]) % 23;
    // An empty chunk is tried, but never twice running: input of zero
    // bytes would otherwise never get pushed.
    if (n == 0 && empty_before) n = 1;
    empty_before = n == 0;
    if (n > size - pos) n = size - pos;
    xmlParseChunk(ctxt, data + pos, static_cast<int>(n), 0);
    pos += n;
  }
  xmlParseChunk(ctxt, nullptr, 0, 1);
  *wf = ctxt->wellFormed != 0;
  xmlDocPtr doc = xmlCtxtGetDocument(ctxt);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// The document written out, or "" when there is none.
std::string written(xmlDocPtr doc) {
  std::string s;
  xmlChar* out = nullptr;
  int out_size = 0;
  if (doc != nullptr) xmlDocDumpMemory(doc, &out, &out_size);
  if (out != nullptr) s.assign(reinterpret_cast<const char*>(out), out_size);
  xmlFree(out);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1 << 20)) return 0;
  xmlSetStructuredErrorFunc(nullptr, silent);
  uint32_t bits = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                  uint32_t(data[3]) << 24;
  int options = static_cast<int>(bits & kFromInput) | kAlways;
  int step = static_cast<int>((bits >> 28) & 7) + 1;
  const char* text = reinterpret_cast<const char*>(data + 4);
  size_t len = size - 4;

  bool wf = false;
  bool pe_refs = false;
  xmlDocPtr doc = parse(text, len, options, &wf, &pe_refs);
  std::string whole;

  // A well-formed document written back out must read back well formed.
  // The tree keeps what parameter-entity references declared but not the
  // references themselves, so a subset that had them may have excused a
  // reference to an undeclared entity that the written subset no longer
  // excuses: such documents are exempt from reading back well formed.
  if (doc != nullptr) {
    xmlChar* out = nullptr;
    int out_size = 0;
    xmlDocDumpMemory(doc, &out, &out_size);
    if (out != nullptr && wf) whole.assign(reinterpret_cast<const char*>(out), out_size);
    if (out != nullptr && wf) {
      bool wf2 = false;
      xmlDocPtr again =
          parse(reinterpret_cast<const char*>(out), out_size, options & ~XML_PARSE_RECOVER, &wf2);
      if (!wf2 && !pe_refs) {
        fprintf(stderr, "written-out document does not read back:\n%.*s\n", out_size,
                reinterpret_cast<const char*>(out));
        abort();
      }
      // Read back, it must write out the same again. Without blanks, whether
      // a blank run is dropped depends on its neighbours, which the first
      // write may change (a reference to an undeclared entity leaves
      // nothing): then the tree must be stable from the first read-back on.
      std::string second = written(again);
      bool stable = second == whole;
      if (wf2 && !stable && (options & XML_PARSE_DROP_BLANKS) != 0) {
        bool wf3 = false;
        xmlDocPtr third = parse(second.data(), second.size(), options & ~XML_PARSE_RECOVER, &wf3);
        stable = wf3 && written(third) == second;
        xmlFreeDoc(third);
      }
      if (wf2 && !stable) {
        fprintf(stderr, "written-out document reads back as another tree:\n%s\nfirst:\n%s\n",
                second.c_str(), whole.c_str());
        abort();
      }
      xmlFreeDoc(again);
    }
    xmlFree(out);
    xmlFreeDoc(doc);
  }

  // The same bytes in tiny reads must give the same verdict.
  Chunks chunks{text, len, 0, step};
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt != nullptr) {
    xmlDocPtr piecewise =
        xmlCtxtReadIO(ctxt, read_chunk, nullptr, &chunks, "fuzz.xml", nullptr, options);
    bool wf3 = ctxt->wellFormed != 0;
    if (wf3 != wf) {
      fprintf(stderr, "read in %d-byte pieces: well formed %d, at once %d\n", step, wf3, wf);
      abort();
    }
    // And, when well formed, the same tree.
    if (wf3 && piecewise != nullptr && !whole.empty()) {
      xmlChar* out = nullptr;
      int out_size = 0;
      xmlDocDumpMemory(piecewise, &out, &out_size);
      if (out != nullptr && whole != std::string(reinterpret_cast<const char*>(out), out_size)) {
        fprintf(stderr, "read in %d-byte pieces gives another tree:\n%s\nat once:\n%s\n", step,
                reinterpret_cast<const char*>(out), whole.c_str());
        abort();
      }
      xmlFree(out);
    }
    xmlFreeDoc(piecewise);
    xmlFreeParserCtxt(ctxt);
  }

  // Pushed in chunks: the same verdict and, when well formed, the same tree.
  bool wf4 = false;
  xmlDocPtr pushed = push(text, len, options, &wf4);
  if (wf4 != wf) {
    fprintf(stderr, "pushed in chunks: well formed %d, at once %d\n", wf4, wf);
    abort();
  }
  if (wf4 && !whole.empty() && written(pushed) != whole) {
    fprintf(stderr, "pushed in chunks gives another tree:\n%s\nat once:\n%s\n",
            written(pushed).c_str(), whole.c_str());
    abort();
  }
  xmlFreeDoc(pushed);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return 0;
}
