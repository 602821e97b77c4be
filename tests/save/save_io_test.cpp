// Serializer output paths: target encodings (characters outside them as
// references), unsupported encodings, encoder and write failures in the
// middle of output, files, descriptors and stdio streams, and trees with
// odd sizes: long text, many attributes, a very deep chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "quarnix/quarnix.h"
#include "save/save_test_util.h"
#include "support/fail_alloc.h"

using qxtest::Doc;
using qxtest::dump_enc;
using qxtest::X;

namespace {

std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "(missing)";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

std::string temp_path(const char* name) {
  return std::string(testing::TempDir()) + "quarnix_save_" + name + "_" + std::to_string(getpid());
}

// The thread's last error, checked for domain and code.
void expect_last_error(int code, const char* message = nullptr) {
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_OUTPUT);
  EXPECT_EQ(err->code, code);
  if (message != nullptr) {
    EXPECT_EQ(std::string(err->message), message);
  }
  xmlResetLastError();
}

TEST(SaveEncoding, CharactersOutsideTheEncodingBecomeReferences) {
  Doc d;
  xmlNodeAddContent(d.root, X("\xC3\xA9\xE2\x82\xAC<"));
  xmlNewProp(d.root, X("k"), X("\xE2\x82\xAC\xC3\xA9"));
  EXPECT_EQ(dump_enc(d.doc, "ISO-8859-1"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<a k=\"&#8364;\xE9\">\xE9&#8364;&lt;</a>\n");
  // The document's own encoding is used when none is asked for.
  d.doc->encoding = xmlStrdup(X("ISO-8859-1"));
  EXPECT_EQ(dump_enc(d.doc, nullptr), dump_enc(d.doc, "ISO-8859-1"));
  // A context without encoding switches to the document's for the save.
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, 0);
  EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufferContent(buf))),
            dump_enc(d.doc, nullptr));
  xmlBufferFree(buf);
}

TEST(SaveEncoding, UnsupportedEncodingIsReported) {
  Doc d;
  xmlBuffer* buf = xmlBufferCreate();
  xmlResetLastError();
  EXPECT_EQ(xmlSaveToBuffer(buf, "no-such-encoding", 0), nullptr);
  expect_last_error(XML_ERR_UNSUPPORTED_ENCODING, "Unsupported encoding: no-such-encoding\n");
  EXPECT_EQ(dump_enc(d.doc, "no-such-encoding"), "(failed)");
  expect_last_error(XML_ERR_UNSUPPORTED_ENCODING);

  // A document naming one cannot be saved through a context without one.
  d.doc->encoding = xmlStrdup(X("no-such-encoding"));
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, nullptr, 0);
  EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), -1);
  expect_last_error(XML_ERR_UNSUPPORTED_ENCODING);
  EXPECT_EQ(xmlSaveFinish(ctxt), XML_ERR_UNSUPPORTED_ENCODING);
  EXPECT_EQ(xmlSaveFile(temp_path("unsupported").c_str(), d.doc), -1);
  expect_last_error(XML_ERR_UNSUPPORTED_ENCODING);

  // The stream dump writes without it and clears it from the document.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_GT(xmlDocDump(f, d.doc), 0);
  EXPECT_EQ(d.doc->encoding, nullptr);
  fclose(f);
  xmlBufferFree(buf);
}

// Bytes that are not UTF-8 cannot be encoded: the dump fails and says so
// instead of dropping them.
TEST(SaveEncoding, EncoderFailureIsReported) {
  Doc d;
  xmlNodeAddContent(d.root, X("ok \xFF\xFE bad"));
  xmlResetLastError();
  EXPECT_EQ(dump_enc(d.doc, "ISO-8859-1"), "(failed)");
  expect_last_error(XML_ERR_INVALID_ENCODING);
  // Without an encoding the same bytes become replacement references.
  EXPECT_EQ(dump_enc(d.doc, nullptr), "<?xml version=\"1.0\"?>\n<a>ok &#xFFFD;&#xFFFD; bad</a>\n");
}

struct Sink {
  std::string data;
  size_t fail_after = SIZE_MAX;
  int fail_code = -1;
  int closes = 0;
};

int sink_write(void* ctx, const char* buf, int len) {
  Sink* s = static_cast<Sink*>(ctx);
  if (s->data.size() + static_cast<size_t>(len) > s->fail_after) return s->fail_code;
  s->data.append(buf, static_cast<size_t>(len));
  return len;
}

int sink_close(void* ctx) {
  static_cast<Sink*>(ctx)->closes++;
  return 0;
}

TEST(SaveFailure, WriteFailsInTheMiddle) {
  Doc d;
  std::string text(200000, 'x');
  xmlNodeAddContent(d.root, X(text.c_str()));
  for (int code : {-1, -XML_IO_ENOSPC}) {
    SCOPED_TRACE(code);
    Sink sink;
    sink.fail_after = 1000;
    sink.fail_code = code;
    xmlResetLastError();
    xmlSaveCtxt* ctxt = xmlSaveToIO(sink_write, sink_close, &sink, nullptr, 0);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), -1);
    int want = code == -1 ? XML_IO_WRITE : XML_IO_ENOSPC;
    expect_last_error(want);
    EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), -1);  // the output stays failed
    EXPECT_EQ(xmlSaveFinish(ctxt), want);
    EXPECT_EQ(sink.closes, 1);
    // Reported once only.
    EXPECT_EQ(xmlGetLastError(), nullptr);
  }
}

TEST(SaveFailure, WriteFailsAtTheEnd) {
  Doc d;
  Sink sink;
  sink.fail_after = 0;
  xmlSaveCtxt* ctxt = xmlSaveToIO(sink_write, nullptr, &sink, "UTF-8", 0);
  EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), 0);  // still waiting in the buffer
  EXPECT_EQ(xmlSaveClose(ctxt), -1);
  expect_last_error(XML_IO_WRITE);
  EXPECT_TRUE(sink.data.empty());

  // The file form: a directory that does not exist.
  EXPECT_EQ(xmlSaveFile("/nonexistent-dir/quarnix/out.xml", d.doc), -1);
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain, XML_FROM_OUTPUT);
  EXPECT_EQ(err->code, XML_IO_ENOENT);
  xmlResetLastError();
  EXPECT_EQ(xmlSaveToFilename("/nonexistent-dir/quarnix/out.xml", nullptr, 0), nullptr);
  xmlResetLastError();
}

TEST(SaveTargets, FilesDescriptorsAndStreams) {
  Doc d;
  xmlNewChild(d.root, nullptr, X("b"), X("\xC3\xA9"));
  const std::string want = "<?xml version=\"1.0\"?>\n<a><b>&#xE9;</b></a>\n";

  std::string path = temp_path("file");
  EXPECT_EQ(xmlSaveFile(path.c_str(), d.doc), static_cast<int>(want.size()));
  EXPECT_EQ(read_file(path), want);
  EXPECT_GT(xmlSaveFormatFileEnc(path.c_str(), d.doc, "ISO-8859-1", 1), 0);
  EXPECT_EQ(read_file(path),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\n  <b>\xE9</b>\n</a>\n");
  EXPECT_GT(xmlSaveFormatFile(path.c_str(), d.doc, 1), 0);
  EXPECT_EQ(read_file(path), "<?xml version=\"1.0\"?>\n<a>\n  <b>&#xE9;</b>\n</a>\n");

  xmlSaveCtxt* ctxt = xmlSaveToFilename(path.c_str(), "UTF-8", XML_SAVE_NO_DECL);
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(xmlSaveTree(ctxt, d.root->firstChild), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  EXPECT_EQ(read_file(path), "<b>\xC3\xA9</b>");

  FILE* f = fopen(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  ctxt = xmlSaveToFd(fileno(f), nullptr, 0);
  EXPECT_EQ(xmlSaveDoc(ctxt, d.doc), 0);
  EXPECT_EQ(xmlSaveClose(ctxt), static_cast<int>(want.size()));
  EXPECT_EQ(read_file(path), want);
  rewind(f);
  EXPECT_EQ(xmlDocFormatDump(f, d.doc, 0), static_cast<int>(want.size()));
  xmlElemDump(f, d.doc, d.root->firstChild);
  fflush(f);
  EXPECT_EQ(read_file(path), want + "<b>\xC3\xA9</b>");  // node dumps name UTF-8
  fclose(f);

  // An output the caller made: closed by the call, also on misuse.
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0);
  EXPECT_EQ(xmlSaveFileTo(out, d.doc, nullptr), static_cast<int>(want.size()));
  out = xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0);
  EXPECT_EQ(xmlSaveFormatFileTo(out, reinterpret_cast<xmlDoc*>(d.root), nullptr, 0), -1);
  EXPECT_EQ(xmlSaveFileTo(nullptr, d.doc, nullptr), -1);
  out = xmlOutputBufferCreateFilename(path.c_str(), nullptr, 0);
  EXPECT_GT(xmlSaveFileTo(out, d.doc, "UTF-8"), 0);
  EXPECT_EQ(read_file(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b>\xC3\xA9</b></a>\n");
  unlink(path.c_str());
  EXPECT_EQ(xmlSaveFile(nullptr, d.doc), -1);
  EXPECT_EQ(xmlSaveFile(path.c_str(), nullptr), -1);
  EXPECT_EQ(xmlDocDump(nullptr, d.doc), -1);
}

TEST(SaveSizes, LongTextManyAttributesDeepChain) {
  Doc d;
  std::string text(10 * 1024 * 1024, 'a');
  for (size_t i = 0; i < text.size(); i += 1000) text[i] = '&';
  xmlNodeAddContent(d.root, X(text.c_str()));
  // Linked here at the tail: appending through the element walks the list.
  xmlAttr* tail = nullptr;
  for (int i = 0; i < 20000; ++i) {
    std::string name = "k" + std::to_string(i);
    xmlAttr* a = xmlNewDocProp(d.doc, X(name.c_str()), nullptr);
    xmlAddChild(reinterpret_cast<xmlNode*>(a), xmlNewDocText(d.doc, X("<\"")));
    a->parent = d.root;
    a->prevSibling = tail;
    if (tail != nullptr)
      tail->nextSibling = a;
    else
      d.root->properties = a;
    tail = a;
  }
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(d.doc, &mem, &size);
  ASSERT_NE(mem, nullptr);
  std::string out(reinterpret_cast<char*>(mem), size);
  xmlFree(mem);
  size_t amps = (text.size() + 999) / 1000;
  // Each attribute: space, "k", its digits (88890 in all), '="&lt;&quot;"'.
  size_t attrs = 20000 * (1 + 1 + 13) + 88890;
  EXPECT_EQ(out.size(), 22 + 2 + attrs + 1 + text.size() + amps * 4 + 4 + 1);
  EXPECT_NE(out.find(" k19999=\"&lt;&quot;\">"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 6), "a</a>\n");

  Doc deep;
  xmlNode* cur = deep.root;
  for (int i = 0; i < 1000000; ++i) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
  xmlDocDumpMemory(deep.doc, &mem, &size);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(size, 22 + 3 + 999999 * 7 + 4 + 4 + 1);
  std::string chain(reinterpret_cast<char*>(mem), size);
  EXPECT_EQ(chain.substr(22, 9), "<a><d><d>");
  EXPECT_EQ(chain.substr(chain.size() - 13), "</d></d></a>\n");
  EXPECT_NE(chain.find("<d><d/></d>"), std::string::npos);
  xmlFree(mem);
}

}  // namespace
