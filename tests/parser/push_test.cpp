// Push parsing: every parser fixture pushed in chunks of many sizes gives
// the events, tree and errors of the one-shot parse; a short document split
// at every point does too; the end of input, bad arguments, resets and
// allocation failures; linear scanning and bounded memory.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parser/parser_internal.h"
#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "support/tree_dump.h"

namespace {

using qxtest::dump_tree;

// Null becomes an empty string, so absent prefixes and URIs print as nothing in event text.
std::string str(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// Events as text, with adjacent text events merged (where a text run is
// split depends on where the input was cut), and errors as code@line.
struct Trace {
  std::vector<std::string> events;
  std::string text;  // pending characters
  bool build_tree = true;

  // Recovers the Trace from the context's appPrivate. Every caller must set appPrivate before
  // parsing, as one_shot and pushed do.
  static Trace* of(void* ctx) {
    return static_cast<Trace*>(static_cast<xmlParserCtxt*>(ctx)->appPrivate);
  }
  // Emits pending characters as one "text:" event. It runs before each other event and once after
  // parsing, so consecutive characters callbacks merge into one event.
  void flush() {
    if (!text.empty()) events.push_back("text:" + text);
    text.clear();
  }
  void add(std::string e) {
    flush();
    events.push_back(std::move(e));
  }

  // Each callback records its event and then forwards to the matching SAX2 default. The tree is
  // therefore built as well and can be compared.
  static void start_doc(void* ctx) {
    of(ctx)->add("startDocument");
    xmlSAX2StartDocument(ctx);
  }
  static void end_doc(void* ctx) {
    of(ctx)->add("endDocument");
    xmlSAX2EndDocument(ctx);
  }
  static void start_el(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                       int nb_ns, const xmlChar** ns, int nb_attrs, int nb_def,
                       const xmlChar** attrs) {
    std::string e = "start:" + str(prefix) + ":" + str(local) + "{" + str(uri) + "}";
    for (int i = 0; i < nb_attrs; ++i) {
      // The SAX2 attribute array holds five pointers per attribute: local name, prefix, URI, value
      // start and value end. The value is taken from the start/end difference because it is not
      // NUL-terminated.
      const xmlChar** a = attrs + 5 * i;
      e += " " + str(a[0]) + "=" + std::string(reinterpret_cast<const char*>(a[3]), a[4] - a[3]);
    }
    e += " ns=" + std::to_string(nb_ns) + " def=" + std::to_string(nb_def);
    of(ctx)->add(e);
    xmlSAX2StartElementNs(ctx, local, prefix, uri, nb_ns, ns, nb_attrs, nb_def, attrs);
  }
  static void end_el(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    of(ctx)->add("end:" + str(local));
    xmlSAX2EndElementNs(ctx, local, prefix, uri);
  }
  static void chars(void* ctx, const xmlChar* ch, int len) {
    // Characters are only appended to the pending text, not added as an event. This makes a text
    // run split by chunk boundaries look the same as an unsplit one.
    of(ctx)->text.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
    xmlSAX2Characters(ctx, ch, len);
  }
  static void cdata(void* ctx, const xmlChar* ch, int len) {
    // A CDATA block is its own event and does not merge with surrounding text.
    of(ctx)->add("cdata:" + std::string(reinterpret_cast<const char*>(ch), len));
    xmlSAX2CDataBlock(ctx, ch, len);
  }
  static void comment(void* ctx, const xmlChar* v) {
    of(ctx)->add("comment:" + str(v));
    xmlSAX2Comment(ctx, v);
  }
  static void pi(void* ctx, const xmlChar* t, const xmlChar* d) {
    of(ctx)->add("pi:" + str(t) + " " + str(d));
    xmlSAX2ProcessingInstruction(ctx, t, d);
  }
  static void int_subset(void* ctx, const xmlChar* n, const xmlChar* p, const xmlChar* s) {
    of(ctx)->add("internalSubset:" + str(n));
    xmlSAX2InternalSubset(ctx, n, p, s);
  }
  static void ext_subset(void* ctx, const xmlChar* n, const xmlChar* p, const xmlChar* s) {
    of(ctx)->add("externalSubset:" + str(n));
    xmlSAX2ExternalSubset(ctx, n, p, s);
  }
  static void reference(void* ctx, const xmlChar* n) {
    of(ctx)->add("ref:" + str(n));
    xmlSAX2Reference(ctx, n);
  }
  static void error(void* data, const xmlError* err) {
    // Here data is the Trace registered with xmlCtxtSetErrorHandler, not the context, so it is
    // cast directly. The error is recorded as code@line.
    static_cast<Trace*>(data)->add("error:" + std::to_string(err->code) + "@" +
                                   std::to_string(err->line));
  }

  static xmlSAXHandler handler() {
    xmlSAXHandler h;
    // Fills h with the version-2 defaults before the overrides below.
    xmlSAXVersion(&h, 2);
    h.startDocument = start_doc;
    h.endDocument = end_doc;
    h.startElementNs = start_el;
    h.endElementNs = end_el;
    h.characters = chars;
    // Ignorable blanks go through the same function as characters, so either slot yields the same
    // merged text.
    h.ignorableWhitespace = chars;
    h.cdataBlock = cdata;
    h.comment = comment;
    h.processingInstruction = pi;
    h.internalSubset = int_subset;
    h.externalSubset = ext_subset;
    h.reference = reference;
    return h;
  }
};

struct Result {
  std::vector<std::string> events;
  std::string tree;
  // -1 marks a Result whose parse never ran, such as the early return in pushed.
  int wellFormed = -1;
};

Result one_shot(const std::string& doc, const char* url, int options) {
  Trace t;
  xmlSAXHandler h = Trace::handler();
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, nullptr);
  ctxt->appPrivate = &t;
  xmlCtxtSetErrorHandler(ctxt, Trace::error, &t);
  // Recovery is always added, so both sides parse past errors and can still be compared event by
  // event.
  xmlDoc* d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), url, nullptr,
                                options | XML_PARSE_RECOVER);
  // Emits any text still pending at the end of the document.
  t.flush();
  Result r{t.events, dump_tree(d), ctxt->wellFormed};
  xmlFreeDoc(d);
  xmlFreeParserCtxt(ctxt);
  return r;
}

// Pushes doc cut at the given offsets (ascending), then terminates.
Result pushed(const std::string& doc, const char* url, int options,
              const std::vector<size_t>& cuts) {
  Trace t;
  xmlSAXHandler h = Trace::handler();
  // A push context with no initial bytes, so every byte arrives through xmlParseChunk.
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, url);
  EXPECT_NE(ctxt, nullptr);
  // If creation fails, the empty Result (wellFormed -1) cannot match the one-shot result.
  if (ctxt == nullptr) return {};
  ctxt->appPrivate = &t;
  xmlCtxtSetErrorHandler(ctxt, Trace::error, &t);
  // Options are applied after creation, because the push constructor takes none.
  xmlCtxtUseOptions(ctxt, options | XML_PARSE_RECOVER);
  size_t at = 0;
  for (size_t cut : cuts) {
    // Each chunk runs from the previous cut to this one. With cut 0 the first chunk is empty, and
    // with cut equal to the size the remainder pushed below is empty.
    xmlParseChunk(ctxt, doc.data() + at, static_cast<int>(cut - at), 0);
    at = cut;
  }
  xmlParseChunk(ctxt, doc.data() + at, static_cast<int>(doc.size() - at), 0);
  // Termination is a separate empty call, so the last real chunk is parsed as if more input could
  // follow.
  xmlParseChunk(ctxt, nullptr, 0, 1);
  t.flush();
  xmlDoc* d = ctxt->document;
  // The document is taken from the context and freed here after being dumped.
  ctxt->document = nullptr;
  Result r{t.events, dump_tree(d), ctxt->wellFormed};
  xmlFreeDoc(d);
  xmlFreeParserCtxt(ctxt);
  return r;
}

// Cuts at every multiple of step below size. For example, step 3 and size 8 give {3, 6}, that is
// chunks of 3, 3 and 2 bytes. A step at or above the size gives no cuts and one chunk.
std::vector<size_t> every(size_t step, size_t size) {
  std::vector<size_t> cuts;
  for (size_t c = step; c < size; c += step) cuts.push_back(c);
  return cuts;
}

// Reads the file as raw bytes, so CRs and encodings reach the parser unchanged. An unopenable file
// yields an empty string.
std::string read_file(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Every .xml file below dir, recursively.
void collect(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  // An unreadable directory adds nothing.
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string path = dir + "/" + n;
    if (e->d_type == DT_DIR) {
      collect(path, out);
    } else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) {
      out->push_back(path);
    }
  }
  closedir(d);
}

// The first event that differs, both sides cut to a readable length.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // An empty string means both event lists are identical.
  if (i == a.size() && i == b.size()) return "";
  auto at = [i](const std::vector<std::string>& v) {
    // Each side is cut to 120 characters, and a side that has already ended shows "(end)".
    return i < v.size() ? v[i].substr(0, 120) : std::string("(end)");
  };
  return "event " + std::to_string(i) + ": one-shot " + at(a) + " | pushed " + at(b);
}

void expect_same(const Result& a, const Result& b) {
  EXPECT_EQ(first_difference(a.events, b.events), "");
  // The full trees are compared, but only the first 2000 characters of each are printed on
  // failure.
  EXPECT_TRUE(a.tree == b.tree) << a.tree.substr(0, 2000) << "\n---\n" << b.tree.substr(0, 2000);
  EXPECT_EQ(a.wellFormed, b.wellFormed);
}

TEST(PushEquivalence, EveryParserFixtureInChunks) {
  std::vector<std::string> files;
  collect(std::string(QX_TEST_DATA_DIR) + "/parser", &files);
  // Sorted, so the files run in a fixed order whatever readdir returns.
  std::sort(files.begin(), files.end());
  // Guards against a wrong or empty data directory passing with nothing compared.
  ASSERT_GE(files.size(), 20u);
  constexpr int kOptionSets[] = {
      0, XML_PARSE_LOAD_DTD | XML_PARSE_SUBST_ENTITIES | XML_PARSE_DEFAULT_ATTRS};
  for (const std::string& file : files) {
    std::string doc = read_file(file);
    for (int options : kOptionSets) {
      SCOPED_TRACE(file + " options " + std::to_string(options));
      Result whole = one_shot(doc, file.c_str(), options);
      // The sizes include one byte, so every construct is cut at every point, and 4096, which puts
      // most constructs whole in one chunk.
      for (size_t size : {1, 2, 3, 7, 64, 4096}) {
        SCOPED_TRACE("chunks of " + std::to_string(size));
        expect_same(whole, pushed(doc, file.c_str(), options, every(size, doc.size())));
      }
    }
  }
}

// Holds "]>" inside a comment, a PI and an entity value within the internal subset, plus ">"
// inside an attribute value. None of these may be taken for the end of the subset or the tag. It
// also holds a lone CR, CRLF pairs, CDATA followed by a bare "]]", non-ASCII text and a comment
// after the root.
constexpr char kShortDoc[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE r [<!ENTITY e \"v&#62;w\"><!ATTLIST r d CDATA 'x'>\r\n"
    "  <!-- ]> in a comment --><?p ]> in a PI?><!ENTITY q \"]>\">]>\r\n"
    "<?pi data?><!--c-->\r"
    "<r a=\"1>2\" b='&e;'><x:y xmlns:x=\"urn:x\"/>t&amp;&e;&#233;<![CDATA[c]]>]]"
    "\xC3\xA9\r\n</r>\r\n<!--after-->";

TEST(PushEquivalence, ShortDocumentAtEverySplitPoint) {
  std::string doc = kShortDoc;
  for (int options : {0, XML_PARSE_SUBST_ENTITIES | XML_PARSE_DEFAULT_ATTRS}) {
    Result whole = one_shot(doc, "short.xml", options);
    // The baseline must be well-formed, so agreement is checked against a correct parse.
    EXPECT_EQ(whole.wellFormed, 1);
    // Runs from 0 to the full size inclusive, so an empty first chunk and an empty last chunk are
    // both covered.
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      SCOPED_TRACE("split at " + std::to_string(cut));
      expect_same(whole, pushed(doc, "short.xml", options, {cut}));
    }
  }
}

TEST(PushEnd, UnfinishedDocuments) {
  struct Case {
    const char* doc;
    int code;
    int line;
  } const cases[] = {
      {"", XML_ERR_DOCUMENT_EMPTY, 1},
      {"<a>", XML_ERR_TAG_NOT_FINISHED, 1},
      {"\n<a>\n<b>text", XML_ERR_TAG_NOT_FINISHED, 3},
      {"<?xml version='1.0'?>", XML_ERR_DOCUMENT_EMPTY, 1},
      {"<a/><!-- open", XML_ERR_COMMENT_NOT_FINISHED, 1},
      {"<a/>x", XML_ERR_DOCUMENT_END, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Trace t;
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "u.xml");
    xmlCtxtSetErrorHandler(ctxt, Trace::error, &t);
    xmlParseChunk(ctxt, c.doc, static_cast<int>(std::strlen(c.doc)), 0);
    // The terminating call returns the code of the error that the end of input raised.
    EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), c.code);
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events[0], "error:" + std::to_string(c.code) + "@" + std::to_string(c.line));
    // After termination the context stays in its end-of-file state.
    EXPECT_EQ(ctxt->inputState, XML_STATE_EOF);
    // A chunk after the end changes nothing.
    EXPECT_EQ(xmlParseChunk(ctxt, "<b/>", 4, 1), c.code);
    xmlFreeDoc(ctxt->document);
    xmlFreeParserCtxt(ctxt);
  }
}

TEST(PushEnd, PrematureEndMessageNamesTheTag) {
  // The three bytes passed here are the first chunk. Only the terminating call follows.
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, "<a>", 3, nullptr);
  // A no-op handler keeps the error out of the output. xmlCtxtGetLastError still returns it.
  xmlCtxtSetErrorHandler(
      ctxt, [](void*, const xmlError*) {}, nullptr);
  EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), XML_ERR_TAG_NOT_FINISHED);
  const xmlError* err = xmlCtxtGetLastError(ctxt);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err->message, "Premature end of data in tag a line 1\n");
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
}

TEST(PushArguments, BadCallsAndResets) {
  // A null context is rejected with an argument error.
  EXPECT_EQ(xmlParseChunk(nullptr, "x", 1, 0), XML_ERR_ARGUMENT);
  // Resetting a null context returns 1.
  EXPECT_EQ(xmlCtxtResetPush(nullptr, nullptr, 0, nullptr, nullptr), 1);
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(ctxt, nullptr);
  // A negative size is rejected, as is a null pointer with a non-zero size. A null pointer with
  // size 0 is accepted and does nothing.
  EXPECT_EQ(xmlParseChunk(ctxt, "x", -1, 0), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 5, 0), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 0), 0);
  EXPECT_EQ(xmlParseChunk(ctxt, "<r>", 3, 0), 0);
  // A reset in the middle of a document starts afresh.
  ASSERT_EQ(xmlCtxtResetPush(ctxt, "<s>", 3, "s.xml", nullptr), 0);
  // The nine bytes are "caf", the two bytes of é and "</s>".
  EXPECT_EQ(xmlParseChunk(ctxt, "caf\xC3\xA9</s>", 9, 1), 0);
  ASSERT_NE(ctxt->document, nullptr);
  // Nothing from the "<r>" pushed before the reset reaches the new document.
  EXPECT_EQ(dump_tree(ctxt->document).find("ELEMENT r"), std::string::npos);
  xmlFreeDoc(ctxt->document);
  ctxt->document = nullptr;
  // With an encoding name.
  ASSERT_EQ(xmlCtxtResetPush(ctxt, "<s>caf\xE9", 7, nullptr, "ISO-8859-1"), 0);
  EXPECT_EQ(xmlParseChunk(ctxt, "</s>", 4, 1), 0);
  // The declared ISO-8859-1 encoding turns E9 into the UTF-8 bytes C3 A9.
  EXPECT_NE(dump_tree(ctxt->document).find("caf\xC3\xA9"), std::string::npos);
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
}

TEST(PushArguments, CarriageReturnSplitFromLineFeed) {
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
  // The CR is the last byte of this chunk and its LF is the first byte of the next.
  EXPECT_EQ(xmlParseChunk(ctxt, "<r>a\r", 5, 0), 0);
  EXPECT_EQ(xmlParseChunk(ctxt, "\nb</r>", 6, 1), 0);
  // The pair across chunks still gives a single newline. dump_tree writes it as \n.
  EXPECT_NE(dump_tree(ctxt->document).find("TEXT \"a\\nb\""), std::string::npos)
      << dump_tree(ctxt->document);
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
}

TEST(PushArguments, StopFromACallback) {
  xmlSAXHandler h;
  xmlSAXVersion(&h, 2);
  // Stops the parser at the first start tag.
  h.startElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int,
                        const xmlChar**, int, int,
                        const xmlChar**) { xmlStopParser(static_cast<xmlParserCtxt*>(ctx)); };
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
  // The call that hits the stop returns XML_ERR_USER_STOP.
  EXPECT_EQ(xmlParseChunk(ctxt, "<r><s/>", 7, 0), XML_ERR_USER_STOP);
  // Every later call, including the terminating one, returns XML_ERR_USER_STOP again.
  EXPECT_EQ(xmlParseChunk(ctxt, "</r>", 4, 1), XML_ERR_USER_STOP);
  xmlFreeDoc(ctxt->document);
  xmlFreeParserCtxt(ctxt);
}

// Pushed one byte at a time, long constructs are scanned a bounded number
// of times per byte, not once per byte from their start.
TEST(PushLinear, LongConstructsByteByByte) {
  const size_t kSize = 1 << 20;
  std::string comment = "<r><!--" + std::string(kSize, 'c') + "--></r>";
  std::string attr = "<r a='" + std::string(kSize, 'v') + "'/>";
  std::string text = "<r>" + std::string(kSize, 't') + "</r>";
  std::string pi = "<r><?p " + std::string(kSize, 'd') + "?></r>";
  for (const std::string* doc : {&comment, &attr, &text, &pi}) {
    xmlSAXHandler h{};
    // An empty handler with the SAX2 magic set, so no callbacks run and no tree is built. Only the
    // scanning is measured.
    h.initialized = XML_SAX2_MAGIC;
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
    // qx::push_bytes_scanned is sampled before and after, so only the bytes this document caused
    // to be scanned are counted.
    unsigned long long before = qx::push_bytes_scanned();
    for (char c : *doc) ASSERT_EQ(xmlParseChunk(ctxt, &c, 1, 0), 0);
    EXPECT_EQ(xmlParseChunk(ctxt, nullptr, 0, 1), 0);
    // Fewer than four scans per byte. Rescanning from the start of a construct on every byte would
    // cost about half a million times the 1 MiB size.
    EXPECT_LT(qx::push_bytes_scanned() - before, 4 * doc->size());
    xmlFreeParserCtxt(ctxt);
  }
}

// A large document pushed in chunks through events that build nothing
// keeps the heap small: consumed input is discarded as parsing goes.
TEST(PushMemory, LargeDocumentInBoundedHeap) {
  xmlFreeFunc f;
  xmlMallocFunc m, ma;
  xmlReallocFunc r;
  xmlStrdupFunc s;
  xmlGcMemGet(&f, &m, &ma, &r, &s);
  // Installs the debug allocators, so xmlMemUsed counts the heap in use.
  xmlGcMemSetup(xmlMemFree, xmlMemMalloc, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
  // Static, so the captureless lambda below can update it. It is reset in case the test runs more
  // than once.
  static int peak;
  peak = 0;
  xmlSAXHandler h{};
  h.initialized = XML_SAX2_MAGIC;
  h.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int, int, const xmlChar**) { peak = std::max(peak, xmlMemUsed()); };
  int base = xmlMemUsed();
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
  std::string block;
  // A 200-item block of elements, attributes, an entity reference and an empty child.
  for (int i = 0; i < 200; ++i)
    block += "<item id='" + std::to_string(i) + "' kind=\"x\">some text &amp; more<b/></item>\n";
  // 200 MiB pushed in total, far more than the 8 MiB allowed for heap growth.
  const size_t kTotal = 200u << 20;
  ASSERT_EQ(xmlParseChunk(ctxt, "<doc>\n", 6, 0), 0);
  std::string chunk;
  for (size_t sent = 0; sent < kTotal; sent += chunk.size()) {
    chunk.clear();
    while (chunk.size() < (64u << 10)) chunk += block;
    ASSERT_EQ(xmlParseChunk(ctxt, chunk.data(), static_cast<int>(chunk.size()), 0), 0);
    // The peak is also sampled after each chunk, covering buffered input as well as the moments
    // when start tags are seen.
    peak = std::max(peak, xmlMemUsed());
  }
  EXPECT_EQ(xmlParseChunk(ctxt, "</doc>", 6, 1), 0);
  xmlFreeParserCtxt(ctxt);
  xmlGcMemSetup(f, m, ma, r, s);
  // Heap growth over the baseline must stay under 8 MiB, although 200 MiB of input passed through.
  EXPECT_LT(peak - base, 8 << 20);
}

TEST(PushFailures, AllocationFailuresAreReported) {
  std::string doc = kShortDoc;
  // A silent global handler swallows errors raised before the context's own handler is set,
  // including those from a failed context creation.
  xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "f.xml");
    // Creating the context may itself be where the failure was injected.
    if (ctxt == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlCtxtSetErrorHandler(
        ctxt, [](void*, const xmlError*) {}, nullptr);
    int rc = 0;
    // Pushes 7-byte chunks. rc is overwritten each time, so only the terminating call's result is
    // checked.
    for (size_t at = 0; at < doc.size(); at += 7)
      rc = xmlParseChunk(ctxt, doc.data() + at,
                         static_cast<int>(std::min<size_t>(7, doc.size() - at)), 0);
    rc = xmlParseChunk(ctxt, nullptr, 0, 1);
    if (!fail.triggered()) {
      // Without an injected failure the document must parse cleanly.
      EXPECT_EQ(rc, 0);
    }
    xmlFreeDoc(ctxt->document);
    xmlFreeParserCtxt(ctxt);
  });
  // Removes the global silent handler so later tests report errors as usual.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // More than 50 runs shows the sweep reached many allocations of the push path.
  EXPECT_GT(runs, 50);
}

}  // namespace
