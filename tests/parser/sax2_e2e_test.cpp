// End-to-end parsing into trees and event streams: every document under
// tests/data/parser/sax2/ is read from memory, a file, a descriptor and
// callbacks, and its tree dump must equal the .out file beside it; the
// same document through a recording event table must give the .events
// file. Set QX_UPDATE_GOLDEN=1 to rewrite the expected files (then review
// them). Also IDs, recovery, the depth limit and allocation failure over
// a document with every construct.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "support/tree_dump.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Null maps to "(null)", so event lines and messages stay printable.
std::string S(const xmlChar* s) {
  return s == nullptr ? "(null)" : std::string(reinterpret_cast<const char*>(s));
}

const std::string kDir = std::string(QX_TEST_DATA_DIR) + "/parser/sax2/";

// Documents of the suite: the wf-*.xml files of the folder, sorted.
std::vector<std::string> suite_documents() {
  // Names must start with "wf-" and end with ".xml". The size check keeps substr in range. Sorting
  // gives a fixed order, because readdir returns entries in no set order. A missing folder gives
  // an empty list, which the first test rejects with its count check.
  std::vector<std::string> names;
  if (DIR* d = opendir(kDir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("wf-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".xml")
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read in binary; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares text with the expected file, or rewrites the file in update
// mode.
void expect_golden(const std::string& path, const std::string& text) {
  // Any value of QX_UPDATE_GOLDEN, even an empty one, turns on update mode. The file is then
  // rewritten and the test passes without comparing.
  if (getenv("QX_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  // Probing first makes a missing expected file fail with its path, not with a diff against an
  // empty string.
  std::ifstream probe(path);
  ASSERT_TRUE(probe.good()) << "missing expected file " << path;
  EXPECT_EQ(text, read_file(path)) << "differs from " << path;
}

// ---- Readers ----

struct IoSource {
  std::string data;
  size_t pos = 0;
  // closed records whether the parser called io_close, which read_with checks.
  bool closed = false;
};

int io_read(void* ctx, char* buf, int len) {
  auto* src = static_cast<IoSource*>(ctx);
  // Small reads, so that the parser refills many times.
  size_t n = std::min<size_t>({static_cast<size_t>(len), src->data.size() - src->pos, 7});
  memcpy(buf, src->data.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

int io_close(void* ctx) {
  static_cast<IoSource*>(ctx)->closed = true;
  return 0;
}

enum class Reader { kMemory, kFile, kFd, kIo };

// The memory, descriptor and callback readers pass the bare name as the document URL, while the
// file reader passes the full path. The descriptor is closed here after the read.
xmlDoc* read_with(Reader r, const std::string& name, int options) {
  std::string path = kDir + name;
  switch (r) {
    case Reader::kMemory: {
      std::string data = read_file(path);
      return xmlReadMemory(data.data(), static_cast<int>(data.size()), name.c_str(), nullptr,
                           options);
    }
    case Reader::kFile:
      return xmlReadFile(path.c_str(), nullptr, options);
    case Reader::kFd: {
      int fd = open(path.c_str(), O_RDONLY);
      xmlDoc* doc = xmlReadFd(fd, name.c_str(), nullptr, options);
      close(fd);
      return doc;
    }
    case Reader::kIo: {
      IoSource src{read_file(path)};
      xmlDoc* doc = xmlReadIO(io_read, io_close, &src, name.c_str(), nullptr, options);
      // The close callback must have run by the time the read returns.
      EXPECT_TRUE(src.closed);
      return doc;
    }
  }
  return nullptr;
}

TEST(Sax2EndToEnd, TreesMatchExpectedDumps) {
  std::vector<std::string> docs = suite_documents();
  ASSERT_GE(docs.size(), 5u);
  for (const std::string& name : docs) {
    SCOPED_TRACE(name);
    // Four characters (".xml") are dropped from the name and ".out" is added, so wf-a.xml is
    // compared with wf-a.out.
    std::string expected_path = kDir + name.substr(0, name.size() - 4) + ".out";
    std::string first;
    for (Reader r : {Reader::kMemory, Reader::kFile, Reader::kFd, Reader::kIo}) {
      SCOPED_TRACE(static_cast<int>(r));
      xmlDoc* doc = read_with(r, name, XML_PARSE_NO_ERRORS);
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->docProperties & XML_DOC_WELL_FORMED, XML_DOC_WELL_FORMED);
      EXPECT_EQ(doc->dict != nullptr, true);
      std::string dump = qxtest::dump_tree(doc, {.lines = true});
      xmlFreeDoc(doc);
      // Only the memory reader's dump goes to the expected file. The other three readers must
      // match it exactly, so update mode cannot hide a difference between readers.
      if (r == Reader::kMemory) {
        expect_golden(expected_path, dump);
        first = dump;
      } else {
        EXPECT_EQ(dump, first);
      }
    }
  }
}

TEST(Sax2EndToEnd, NoDictAndCompactBuildTheSameTrees) {
  for (const std::string& name : suite_documents()) {
    SCOPED_TRACE(name);
    xmlDoc* ref = read_with(Reader::kMemory, name, 0);
    ASSERT_NE(ref, nullptr);
    std::string expected = qxtest::dump_tree(ref, {.lines = true});
    xmlFreeDoc(ref);
    for (int options : {static_cast<int>(XML_PARSE_NO_DICT), static_cast<int>(XML_PARSE_COMPACT),
                        XML_PARSE_NO_DICT | XML_PARSE_COMPACT}) {
      SCOPED_TRACE(options);
      xmlDoc* doc = read_with(Reader::kMemory, name, options);
      ASSERT_NE(doc, nullptr);
      // The dictionary is missing only when XML_PARSE_NO_DICT is set. Neither option may change
      // the tree that the reference parse built with no options.
      EXPECT_EQ(doc->dict == nullptr, (options & XML_PARSE_NO_DICT) != 0);
      EXPECT_EQ(qxtest::dump_tree(doc, {.lines = true}), expected);
      xmlFreeDoc(doc);
    }
  }
}

// ---- Events ----

// Records events as lines; runs of characters (or of CDATA) are joined,
// since how text is split into events is not part of the contract.
class Recorder {
 public:
  Recorder() {
    // Zeroing the table leaves every handler that is not set here null. The magic value marks the
    // table as SAX2, so the Ns element callbacks are available. With XML_PARSE_SAX1, startElement
    // and endElement are used instead.
    memset(&sax_, 0, sizeof sax_);
    sax_.initialized = XML_SAX2_MAGIC;
    sax_.setDocumentLocator = [](void* u, xmlSAXLocator*) { self(u)->line("setDocumentLocator"); };
    sax_.startDocument = [](void* u) { self(u)->line("startDocument"); };
    sax_.endDocument = [](void* u) { self(u)->line("endDocument"); };
    sax_.internalSubset = [](void* u, const xmlChar* n, const xmlChar* p, const xmlChar* s) {
      self(u)->line("internalSubset " + S(n) + " " + S(p) + " " + S(s));
    };
    sax_.externalSubset = [](void* u, const xmlChar* n, const xmlChar* p, const xmlChar* s) {
      self(u)->line("externalSubset " + S(n) + " " + S(p) + " " + S(s));
    };
    sax_.entityDecl = [](void* u, const xmlChar* n, int t, const xmlChar* p, const xmlChar* s,
                         xmlChar* c) {
      self(u)->line("entityDecl " + S(n) + " " + std::to_string(t) + " " + S(p) + " " + S(s) + " " +
                    quote(c));
    };
    sax_.startElementNs = [](void* u, const xmlChar* local, const xmlChar* prefix,
                             const xmlChar* uri, int nns, const xmlChar** ns, int natts, int ndef,
                             const xmlChar** atts) {
      std::string l = "startElementNs " + S(local) + " " + S(prefix) + " " + S(uri);
      // ns holds nns pairs, each a prefix followed by its URI.
      for (int i = 0; i < nns; ++i) l += " xmlns:" + S(ns[2 * i]) + "=" + S(ns[2 * i + 1]);
      for (int i = 0; i < natts; ++i) {
        // Each attribute takes five entries: local name, prefix, URI, and the start and end of its
        // value. The value is not NUL-terminated, so it is built from the two pointers. The last
        // ndef attributes are the defaulted ones: with natts 3 and ndef 1, only index 2 is marked.
        const xmlChar** a = atts + 5 * i;
        std::string value(reinterpret_cast<const char*>(a[3]), a[4] - a[3]);
        l += " " + S(a[1]) + ":" + S(a[0]) + "{" + S(a[2]) + "}=\"" +
             qxtest::escape_visible(value) + "\"";
        if (i >= natts - ndef) l += "(defaulted)";
      }
      self(u)->line(l);
    };
    sax_.endElementNs = [](void* u, const xmlChar* local, const xmlChar* prefix,
                           const xmlChar* uri) {
      self(u)->line("endElementNs " + S(local) + " " + S(prefix) + " " + S(uri));
    };
    sax_.startElement = [](void* u, const xmlChar* name, const xmlChar** atts) {
      std::string l = "startElement " + S(name);
      // atts may be null; otherwise it holds name and value pairs ending in a null name.
      for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
        l += " " + S(atts[i]) + "=" + quote(atts[i + 1]);
      self(u)->line(l);
    };
    sax_.endElement = [](void* u, const xmlChar* name) { self(u)->line("endElement " + S(name)); };
    sax_.characters = [](void* u, const xmlChar* ch, int len) {
      self(u)->text("characters", ch, len);
    };
    sax_.ignorableWhitespace = [](void* u, const xmlChar* ch, int len) {
      self(u)->text("ignorableWhitespace", ch, len);
    };
    sax_.cdataBlock = [](void* u, const xmlChar* ch, int len) {
      self(u)->text("cdataBlock", ch, len);
    };
    sax_.comment = [](void* u, const xmlChar* v) { self(u)->line("comment " + quote(v)); };
    sax_.processingInstruction = [](void* u, const xmlChar* t, const xmlChar* d) {
      self(u)->line("processingInstruction " + S(t) + " " + quote(d));
    };
    sax_.reference = [](void* u, const xmlChar* n) { self(u)->line("reference " + S(n)); };
    sax_.structuredError = [](void* u, const xmlError* e) {
      // Errors are recorded by code alone, so changes in message wording do not alter the event
      // files.
      self(u)->line("error " + std::to_string(e->code));
    };
  }
  xmlSAXHandler* sax() { return &sax_; }
  // Text still pending is flushed first, so a run at the end of the stream is not lost.
  std::string events() {
    flush();
    return out_;
  }

 private:
  static Recorder* self(void* u) { return static_cast<Recorder*>(u); }
  static std::string quote(const xmlChar* s) {
    return s == nullptr ? "(null)"
                        : "\"" + qxtest::escape_visible(reinterpret_cast<const char*>(s)) + "\"";
  }
  void flush() {
    if (pending_kind_.empty()) return;
    out_ += pending_kind_ + " \"" + qxtest::escape_visible(pending_) + "\"\n";
    pending_kind_.clear();
    pending_.clear();
  }
  void line(const std::string& l) {
    flush();
    out_ += l + "\n";
  }
  // Text of the same kind is appended to the pending run, and a change of kind flushes the run
  // first. For example, characters "ab" followed by characters "c" becomes the single line
  // characters "abc".
  void text(const char* kind, const xmlChar* ch, int len) {
    if (pending_kind_ != kind) flush();
    pending_kind_ = kind;
    pending_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
  }

  xmlSAXHandler sax_;
  std::string out_, pending_kind_, pending_;
};

TEST(Sax2EndToEnd, EventsMatchExpectedStreams) {
  for (const std::string& name : suite_documents()) {
    SCOPED_TRACE(name);
    for (int options : {0, static_cast<int>(XML_PARSE_SAX1)}) {
      SCOPED_TRACE(options);
      Recorder rec;
      xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(rec.sax(), &rec);
      ASSERT_NE(ctxt, nullptr);
      std::string data = read_file(kDir + name);
      xmlDoc* doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(data.size()),
                                      name.c_str(), nullptr, options);
      EXPECT_EQ(doc, nullptr);  // the recorder builds no tree
      EXPECT_EQ(ctxt->wellFormed, 1);
      xmlFreeParserCtxt(ctxt);
      std::string stem = kDir + name.substr(0, name.size() - 4);
      expect_golden(stem + (options != 0 ? ".sax1.events" : ".events"), rec.events());
    }
  }
}

// ---- Trees of the plain (non-namespace) path ----

TEST(Sax2EndToEnd, PlainPathResolvesNamespacesItself) {
  // For these two files, the SAX1 path must build the same tree as the namespace path, namespace
  // nodes included.
  for (std::string name : {"wf-namespaces.xml", "wf-mixed.xml"}) {
    SCOPED_TRACE(name);
    xmlDoc* ns_doc = read_with(Reader::kMemory, name, 0);
    xmlDoc* plain = read_with(Reader::kMemory, name, XML_PARSE_SAX1);
    ASSERT_NE(ns_doc, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(qxtest::dump_tree(plain, {.lines = true}),
              qxtest::dump_tree(ns_doc, {.lines = true}));
    xmlFreeDoc(ns_doc);
    xmlFreeDoc(plain);
  }
}

// ---- IDs and references ----

TEST(Sax2EndToEnd, DeclaredIdsAndRefsAreRegistered) {
  const char* kDoc =
      "<!DOCTYPE d [<!ATTLIST item id ID #IMPLIED ref IDREF #IMPLIED>]>"
      "<d><item id='i1'/><item ref='i1' xml:id='x2'/></d>";
  for (int options : {0, static_cast<int>(XML_PARSE_SAX1)}) {
    SCOPED_TRACE(options);
    xmlDoc* doc = xmlReadMemory(kDoc, static_cast<int>(strlen(kDoc)), "ids.xml", nullptr, options);
    ASSERT_NE(doc, nullptr);
    // The root's first child is the item with id i1, since nothing separates it from <d>.
    xmlNode* first = xmlDocGetRootElement(doc)->firstChild;
    xmlAttr* id = xmlGetID(doc, X("i1"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->parent, first);
    // x2 is registered through xml:id even though no ATTLIST declares it, and the IDREF attribute
    // ref registers a reference to i1.
    EXPECT_NE(xmlGetID(doc, X("x2")), nullptr);
    EXPECT_NE(xmlGetRefs(doc, X("i1")), nullptr);
    xmlFreeDoc(doc);
  }
}

// ---- Bad input ----

TEST(Sax2EndToEnd, RecoveryKeepsWhatWasParsed) {
  const char* kDoc = "<a><b>one</b><c>two</a>";
  // The c element is never closed, so a parse without recovery returns no document.
  EXPECT_EQ(
      xmlReadMemory(kDoc, static_cast<int>(strlen(kDoc)), nullptr, nullptr, XML_PARSE_NO_ERRORS),
      nullptr);
  xmlDoc* doc = xmlReadMemory(kDoc, static_cast<int>(strlen(kDoc)), nullptr, nullptr,
                              XML_PARSE_RECOVER | XML_PARSE_NO_ERRORS);
  ASSERT_NE(doc, nullptr);
  std::string dump = qxtest::dump_tree(doc);
  EXPECT_NE(dump.find("    ELEMENT b\n      TEXT \"one\"\n    ELEMENT c\n      TEXT \"two\"\n"),
            std::string::npos)
      << dump;
  // The recovered tree keeps b and c with their text, but the document is not marked well formed.
  EXPECT_EQ(doc->docProperties & XML_DOC_WELL_FORMED, 0);
  xmlFreeDoc(doc);
}

TEST(Sax2EndToEnd, NestingPastTheLimitFails) {
  std::string deep;
  // 300 levels of nesting is past the default depth limit, and XML_PARSE_HUGE lifts that limit.
  for (int i = 0; i < 300; ++i) deep += "<e>";
  for (int i = 0; i < 300; ++i) deep += "</e>";
  EXPECT_EQ(xmlReadMemory(deep.data(), static_cast<int>(deep.size()), nullptr, nullptr,
                          XML_PARSE_NO_ERRORS),
            nullptr);
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, XML_ERR_RESOURCE_LIMIT);
  xmlDoc* doc =
      xmlReadMemory(deep.data(), static_cast<int>(deep.size()), nullptr, nullptr, XML_PARSE_HUGE);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
}

// ---- Allocation failure ----

// Keeps the out-of-memory reports of a failure sweep off standard error.
struct QuietErrors {
  QuietErrors() {
    // The process-wide structured handler becomes a no-op for as long as this object lives, and
    // the destructor sets it back to null.
    xmlSetStructuredErrorFunc(nullptr, [](void*, const xmlError*) {});
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

constexpr char kEverything[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE r [<!ENTITY e 'ent'><!ATTLIST i id ID #IMPLIED>]>\n"
    "<?pi data?><!--c-->\n"
    "<r xmlns='urn:d' xmlns:p='urn:p' p:a='v &amp; w' b='&e;'>text &lt; &e;"
    "<![CDATA[cd]]><i id='x' xml:lang='en'>in</i><p:q xmlns=''/>  tail</r>";

TEST(Sax2EndToEnd, EveryAllocationOfAParseCanFail) {
  QuietErrors quiet;
  // The two modes cover two kinds of failure. In kFromThenOn, every allocation from the chosen one
  // on fails. In kOnlyThis, only the chosen allocation fails.
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    for (int options : {0, static_cast<int>(XML_PARSE_SAX1), XML_PARSE_NO_DICT | XML_PARSE_COMPACT,
                        static_cast<int>(XML_PARSE_SUBST_ENTITIES)}) {
      SCOPED_TRACE(options);
      std::string expected;
      {
        // The reference dump uses the same options as the sweep. sizeof - 1 drops the terminating
        // NUL.
        xmlDoc* doc = xmlReadMemory(kEverything, sizeof kEverything - 1, "all.xml", nullptr,
                                    options | XML_PARSE_NO_ERRORS);
        ASSERT_NE(doc, nullptr);
        expected = qxtest::dump_tree(doc);
        xmlFreeDoc(doc);
      }
      int runs = qxtest::sweep_alloc_failures(
          [&](qxtest::FailAlloc& fail) {
            xmlDoc* doc = xmlReadMemory(kEverything, sizeof kEverything - 1, "all.xml", nullptr,
                                        options | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
            // A run with no triggered failure must produce a document; a run that had a failure
            // may still return one.
            if (!fail.triggered()) {
              ASSERT_NE(doc, nullptr);
            }
            if (doc != nullptr) {
              // A failure the parser could absorb must not cost any data.
              EXPECT_EQ(qxtest::dump_tree(doc), expected);
            } else {
              const xmlError* err = xmlGetLastError();
              ASSERT_NE(err, nullptr);
              EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
            }
            xmlFreeDoc(doc);
          },
          mode);
      // The run count the sweep returns must be above 30, which shows that failures were injected
      // across much of the parse.
      EXPECT_GT(runs, 30);
    }
  }
}

}  // namespace
