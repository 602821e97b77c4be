// Input and output buffers: every kind of source and sink, the callback
// tables, compressed input, and failures in the middle of I/O.
//
// The compressed fixtures in tests/data/io/ were made from plain.xml with:
//   xz -k -c plain.xml > plain.xml.xz
//   xz --format=lzma -k -c plain.xml > plain.xml.lzma
//   head -c 20 plain.xml.xz > truncated.xml.xz
//   cp plain.xml.xz corrupt.xml.xz
//   printf '\x55\x55\x55\x55' | dd of=corrupt.xml.xz bs=1 seek=30 conv=notrunc
//   (cat plain.xml.xz; echo trailing) > trailing.xml.xz
#include "io/xmlio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "text/buf.h"

namespace {

// QX_TEST_DATA_DIR is a string literal joined to "/io/" at compile time, and fixture names are
// appended to it. kPlain is what plain.xml and the valid compressed fixtures must read as.
const std::string kData = QX_TEST_DATA_DIR "/io/";
const std::string kPlain = "<?xml version=\"1.0\"?>\n<doc>compressed &amp; small</doc>\n";

// Reads everything from in with reads of at least len bytes. Returns the
// content, or "<error N>" when a read fails.
std::string drain(xmlParserInputBuffer* in, int len) {
  // A Grow result of 0 means end of input, and a negative result means a failed read, whose code
  // is kept in in->error. The returned string is the whole buffer, so it includes everything
  // gathered by earlier Grow calls.
  for (;;) {
    int n = xmlParserInputBufferGrow(in, len);
    if (n < 0) return "<error " + std::to_string(in->error) + ">";
    if (n == 0) break;
  }
  return std::string(reinterpret_cast<const char*>(xmlBufContent(in->buffer)),
                     xmlBufUse(in->buffer));
}

// A scratch directory removed with its files at the end of a test.
class TempDir {
 public:
  // mkdtemp replaces the six X characters with a unique suffix and creates the directory. tmpl
  // must be a writable array because mkdtemp edits it in place.
  TempDir() {
    char tmpl[] = "/tmp/qxioXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Removes the directory with everything in it, including a file whose mode was set to 0; the
  // path is single-quoted for the shell.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Creates or truncates name inside the directory with exactly the given bytes, and returns the
  // full path.
  std::string file(const std::string& name, const std::string& content) const {
    std::string p = path_ + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Adds numbered empty elements until the text passes 100000 bytes, so it spans many reads of 4000
// and more than one of 65536.
std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 100000; i++) s += "<item n=\"" + std::to_string(i) + "\"/>\n";
  return s;
}

// Gives "<missing>" for a file that cannot be opened, so a failing comparison shows a readable
// value.
std::string slurp(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// State for a read callback over a string. pos is how far the reads have got, and chunk caps each
// read. fail_after counts the successful reads left before every later call returns fail_code.
struct ChunkReader {
  const std::string* text;
  size_t pos;
  size_t chunk;
  int fail_after;  // reads before a failure, -1 for never
  int fail_code;
};

int chunk_read(void* ctx, char* buf, int len) {
  auto* r = static_cast<ChunkReader*>(ctx);
  // Once the count reaches 0 it stays there, so every later read fails the same way; -1 never
  // counts down.
  if (r->fail_after == 0) return r->fail_code;
  if (r->fail_after > 0) r->fail_after--;
  // Each read gives the smallest of the chunk size, the room offered and the bytes left. At the
  // end of the text this is 0, which ends the input.
  size_t n = std::min({r->chunk, size_t(len), r->text->size() - r->pos});
  std::memcpy(buf, r->text->data() + r->pos, n);
  r->pos += n;
  return int(n);
}

}  // namespace

// Every way of making an input buffer must yield the same bytes, for a small and a large text, at
// three read sizes. The callback form feeds only 7 bytes per call, so a single grow spans many
// callbacks.
TEST(InputBuffer, EverySourceSmallAndLargeReads) {
  TempDir dir;
  const std::string big = big_text();
  for (const std::string* text : {&kPlain, &big}) {
    std::string path = dir.file("doc.xml", *text);
    for (int len : {1, 4000, 65536}) {
      SCOPED_TRACE(std::to_string(text->size()) + " bytes, reads of " + std::to_string(len));
      xmlParserInputBuffer* in =
          xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE);
      ASSERT_NE(in, nullptr);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);

      // The descriptor and FILE forms do not take ownership; the close calls below succeed only
      // because freeing the buffer left them open.
      int fd = open(path.c_str(), O_RDONLY);
      in = xmlParserInputBufferCreateFd(fd, XML_CHAR_ENCODING_NONE);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);
      EXPECT_EQ(close(fd), 0) << "the descriptor stays open";

      FILE* f = std::fopen(path.c_str(), "rb");
      in = xmlParserInputBufferCreateFile(f, XML_CHAR_ENCODING_NONE);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);
      EXPECT_EQ(std::fclose(f), 0) << "the stream stays open";

      in = xmlParserInputBufferCreateMem(text->data(), int(text->size()), XML_CHAR_ENCODING_NONE);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);

      in =
          xmlParserInputBufferCreateStatic(text->data(), int(text->size()), XML_CHAR_ENCODING_NONE);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);

      ChunkReader reader{text, 0, 7, -1, 0};
      in = xmlParserInputBufferCreateIO(chunk_read, nullptr, &reader, XML_CHAR_ENCODING_NONE);
      EXPECT_EQ(drain(in, len), *text);
      xmlFreeParserInputBuffer(in);
    }
  }
}

TEST(InputBuffer, DecodesWhileReading) {
  // "<a>é</a>" in UTF-16LE, read through a callback 3 bytes at a time so
  // that characters are split across reads.
  const std::string utf16("<\0a\0>\0\xE9\0<\0/\0a\0>\0", 16);
  // Three-byte chunks over 16 bytes give reads of 3, 3, 3, 3, 3 and 1. Each two-byte unit is split
  // at odd offsets, so the decoder must hold a trailing byte until the next read.
  ChunkReader reader{&utf16, 0, 3, -1, 0};
  xmlParserInputBuffer* in =
      xmlParserInputBufferCreateIO(chunk_read, nullptr, &reader, XML_CHAR_ENCODING_UTF16LE);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(drain(in, 1), "<a>\xC3\xA9</a>");
  xmlFreeParserInputBuffer(in);

  in = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_8859_1);
  ASSERT_NE(in, nullptr);
  // The three Latin-1 bytes grow to five UTF-8 bytes, since each byte above 0x7F takes two. The
  // return value counts the bytes added after decoding.
  EXPECT_EQ(xmlParserInputBufferPush(in, 3, "\xE9t\xE9"), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufContent(in->buffer))),
            "\xC3\xA9t\xC3\xA9");
  // A negative length adds nothing and returns 0.
  EXPECT_EQ(xmlParserInputBufferPush(in, -1, "x"), 0);
  xmlFreeParserInputBuffer(in);
}

// The reader fails on its third call. A bare -1 becomes XML_IO_UNKNOWN, while a negated I/O code
// is kept as that code. drain reports the error instead of returning the partial text as if the
// input had ended.
TEST(InputBuffer, ReadErrorIsNotEndOfInput) {
  const std::string text = big_text();
  struct Case {
    int code, want_error;
  } cases[] = {{-1, XML_IO_UNKNOWN}, {-XML_IO_EIO, XML_IO_EIO}};
  for (const Case& c : cases) {
    // fail_after is 2: two reads of up to 1000 bytes succeed, and the third returns c.code.
    ChunkReader reader{&text, 0, 1000, 2, c.code};
    xmlParserInputBuffer* in =
        xmlParserInputBufferCreateIO(chunk_read, nullptr, &reader, XML_CHAR_ENCODING_NONE);
    EXPECT_EQ(drain(in, 1000), "<error " + std::to_string(c.want_error) + ">");
    EXPECT_EQ(xmlParserInputBufferGrow(in, 1000), -1) << "the error is latched";
    xmlFreeParserInputBuffer(in);
  }
}

// With XML_INPUT_UNZIP the xz and lzma files read as kPlain with compressed set to 1, and a plain
// file is read unchanged with 0. Without the flag the xz file comes back byte for byte, so it is
// compared with slurp of the file itself.
TEST(InputBuffer, CompressedFiles) {
  struct Case {
    const char* file;
    int flags;
    int want_compressed;
    bool decoded;
  } cases[] = {
      {"plain.xml.xz", XML_INPUT_UNZIP, 1, true},
      {"plain.xml.lzma", XML_INPUT_UNZIP, 1, true},
      {"plain.xml", XML_INPUT_UNZIP, 0, true},
      {"plain.xml.xz", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = kData + c.file;
    xmlParserInputBuffer* in = nullptr;
    ASSERT_EQ(qx::xmlParserInputBufferCreateUrl(path.c_str(), XML_CHAR_ENCODING_NONE, c.flags, &in),
              0);
    std::string got = drain(in, 4000);
    EXPECT_EQ(in->compressed, c.want_compressed);
    EXPECT_EQ(got, c.decoded ? kPlain : slurp(path));
    xmlFreeParserInputBuffer(in);
  }
}

TEST(InputBuffer, CompressedDescriptors) {
  // A descriptor is probed like a file; it stays open and, for plain data,
  // keeps its offset for the reader.
  for (const char* name : {"plain.xml.xz", "plain.xml"}) {
    SCOPED_TRACE(name);
    int fd = open((kData + name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    xmlParserInputBuffer* in = nullptr;
    ASSERT_EQ(qx::xmlNewInputBufferFd(fd, XML_INPUT_UNZIP, &in), 0);
    EXPECT_EQ(drain(in, 4000), kPlain);
    xmlFreeParserInputBuffer(in);
    EXPECT_EQ(close(fd), 0);
  }
  xmlParserInputBuffer* in = nullptr;
  // A negative descriptor is rejected as an argument error before anything is read.
  EXPECT_EQ(qx::xmlNewInputBufferFd(-1, 0, &in), XML_ERR_ARGUMENT);
  // Through the reader: xmlReadFd decompresses when asked to.
  int fd = open((kData + "plain.xml.xz").c_str(), O_RDONLY);
  xmlDoc* doc = xmlReadFd(fd, "plain.xml.xz", nullptr, XML_PARSE_DECOMPRESS);
  close(fd);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
}

// A stream cut short, a damaged one and one with text after its end all make drain report the same
// error, 1500, instead of a short document.
TEST(InputBuffer, BrokenCompressedData) {
  for (const char* name : {"truncated.xml.xz", "corrupt.xml.xz", "trailing.xml.xz"}) {
    SCOPED_TRACE(name);
    std::string path = kData + name;
    xmlParserInputBuffer* in = nullptr;
    ASSERT_EQ(qx::xmlParserInputBufferCreateUrl(path.c_str(), XML_CHAR_ENCODING_NONE,
                                                XML_INPUT_UNZIP, &in),
              0);
    EXPECT_EQ(drain(in, 4000), "<error 1500>");
    xmlFreeParserInputBuffer(in);
  }
}

TEST(InputBuffer, OpeningFailures) {
  // Clears any error left by earlier tests, so the null checks below see only what these calls
  // report.
  xmlResetLastError();
  // Missing: null and no report.
  EXPECT_EQ(xmlParserInputBufferCreateFilename("/nonexistent/dir/x.xml", XML_CHAR_ENCODING_NONE),
            nullptr);
  EXPECT_EQ(xmlGetLastError(), nullptr);
  // Network schemes are not opened by the built-in set: they name no file.
  EXPECT_EQ(xmlParserInputBufferCreateFilename("http://127.0.0.1/x.xml", XML_CHAR_ENCODING_NONE),
            nullptr);
  EXPECT_EQ(xmlGetLastError(), nullptr);
  // Any other failure is reported.
  EXPECT_EQ(xmlParserInputBufferCreateFilename("/etc/passwd/x", XML_CHAR_ENCODING_NONE), nullptr);
  // A path below a regular file fails with ENOTDIR, which is reported as XML_IO_ENOTDIR in the I/O
  // domain, with the name as it was given.
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, XML_IO_ENOTDIR);
  EXPECT_EQ(err->domain, XML_FROM_IO);
  EXPECT_STREQ(err->message, "Failed to open file\n");
  EXPECT_STREQ(err->file, "/etc/passwd/x");
  xmlResetLastError();
}

// Mode 0 denies reading to everyone except root, so the test is skipped for root. The open must
// fail with XML_IO_EACCES, and TempDir still removes the file.
TEST(InputBuffer, UnreadableFileIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  TempDir dir;
  std::string path = dir.file("secret.xml", "<a/>");
  chmod(path.c_str(), 0);
  EXPECT_EQ(xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE), nullptr);
  const xmlError* err = xmlGetLastError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, XML_IO_EACCES);
  EXPECT_STREQ(err->message, "Failed to open file\n");
  xmlResetLastError();
}

TEST(InputBuffer, FileUrisAreDecoded) {
  TempDir dir;
  std::string path = dir.file("a b.xml", "<spaced/>");
  std::string dirpart = dir.path().substr(1);  // without the leading slash
  for (const std::string& uri :
       {"file:///" + dirpart + "/a%20b.xml", "file://localhost/" + dirpart + "/a%20b.xml",
        "FILE:/" + dirpart + "/a%20b.xml", path}) {
    SCOPED_TRACE(uri);
    xmlParserInputBuffer* in =
        xmlParserInputBufferCreateFilename(uri.c_str(), XML_CHAR_ENCODING_NONE);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(drain(in, 4000), "<spaced/>");
    xmlFreeParserInputBuffer(in);
  }
  // Without a prefix the name is taken as it is: no escapes are decoded.
  EXPECT_EQ(xmlParserInputBufferCreateFilename((dir.path() + "/a%20b.xml").c_str(),
                                               XML_CHAR_ENCODING_NONE),
            nullptr);
}

namespace {

// Counts calls to custom_open, so the test can tell whether the custom set was consulted.
int g_custom_opens = 0;
const std::string kCustomText = "<custom/>";

// Accepts any name starting with "custom:"; 7 is the length of that prefix.
int custom_match(const char* uri) { return std::strncmp(uri, "custom:", 7) == 0 ? 1 : 0; }
// "custom:none" returns null, so the set accepts a name it cannot open. Any other name gets a heap
// ChunkReader over kCustomText as its context, which chunk_read reads and custom_close frees.
void* custom_open(const char* uri) {
  g_custom_opens++;
  if (std::strcmp(uri, "custom:none") == 0) return nullptr;
  auto* r = static_cast<ChunkReader*>(std::malloc(sizeof(ChunkReader)));
  *r = ChunkReader{&kCustomText, 0, 100, -1, 0};
  return r;
}
int custom_close(void* ctx) {
  std::free(ctx);
  return 0;
}

// Restores the process-wide input and output tables after a test.
struct CallbackTablesReset {
  // Runs even when an ASSERT returns early. It drops any sets the test left and registers the
  // defaults again, so later tests see the normal tables.
  ~CallbackTablesReset() {
    xmlCleanupInputCallbacks();
    xmlRegisterDefaultInputCallbacks();
    xmlCleanupOutputCallbacks();
    xmlRegisterDefaultOutputCallbacks();
  }
};

}  // namespace

// The chdir lets the relative name "custom:none" find the scratch file. "custom:doc" is served by
// the custom set with one open. "custom:none" reaches custom_open, gets null, and falls through to
// the file set, so the count goes to 2.
TEST(InputCallbacks, RegisteredSetsComeFirst) {
  CallbackTablesReset reset;
  TempDir dir;
  std::string path = dir.file("custom:none", "<from-file/>");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_GE(xmlRegisterInputCallbacks(custom_match, custom_open, chunk_read, custom_close), 0);

  g_custom_opens = 0;
  xmlParserInputBuffer* in =
      xmlParserInputBufferCreateFilename("custom:doc", XML_CHAR_ENCODING_NONE);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(drain(in, 4000), kCustomText);
  xmlFreeParserInputBuffer(in);
  EXPECT_EQ(g_custom_opens, 1);

  // The set accepts but cannot open: the built-in file set is tried next.
  in = xmlParserInputBufferCreateFilename("custom:none", XML_CHAR_ENCODING_NONE);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(drain(in, 4000), "<from-file/>");
  xmlFreeParserInputBuffer(in);
  EXPECT_EQ(g_custom_opens, 2);
  // Goes back to "/" before TempDir removes the directory, so the working directory never points
  // at a deleted one.
  ASSERT_EQ(chdir("/"), 0);

  // The table holds ten sets in all.
  xmlCleanupInputCallbacks();
  // Registration returns 0 through 9 for the ten slots. The eleventh call gets -1, and a pop from
  // the full table returns 9.
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(xmlRegisterInputCallbacks(custom_match, custom_open, chunk_read, custom_close), i);
  EXPECT_EQ(xmlRegisterInputCallbacks(custom_match, custom_open, chunk_read, custom_close), -1);
  EXPECT_EQ(xmlPopInputCallbacks(), 9);

  // With no sets at all, nothing opens.
  xmlCleanupInputCallbacks();
  EXPECT_EQ(xmlPopInputCallbacks(), -1);
  xmlParserInputBuffer* none = nullptr;
  // With an empty table even an existing file gives XML_IO_ENOENT; after the defaults are
  // registered again, the same path opens.
  EXPECT_EQ(qx::xmlParserInputBufferCreateUrl(path.c_str(), XML_CHAR_ENCODING_NONE, 0, &none),
            XML_IO_ENOENT);
  xmlRegisterDefaultInputCallbacks();
  EXPECT_EQ(qx::xmlParserInputBufferCreateUrl(path.c_str(), XML_CHAR_ENCODING_NONE, 0, &none), 0);
  xmlFreeParserInputBuffer(none);
}

namespace {

// Collects the written bytes and counts the calls; with fail set, each call returns fail_ret and
// stores nothing.
struct Sink {
  std::string data;
  int calls = 0;
  bool fail = false;  // return fail_ret instead of writing
  int fail_ret = 0;
};

int sink_write(void* ctx, const char* buf, int len) {
  auto* s = static_cast<Sink*>(ctx);
  s->calls++;
  if (s->fail) return s->fail_ret;
  s->data.append(buf, size_t(len));
  return len;
}

}  // namespace

// The 3999 bytes stay buffered, so the write returns 0 and the sink is not called. Two more bytes
// make the buffer pass a threshold, and all 4001 go out in one call. "tail" is held again until
// close flushes it and returns the total, 4005.
TEST(OutputBuffer, BatchesWritesAndReportsCount) {
  Sink sink;
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(sink_write, nullptr, &sink, nullptr);
  ASSERT_NE(out, nullptr);
  std::string text(3999, 'x');
  EXPECT_EQ(xmlOutputBufferWrite(out, int(text.size()), text.data()), 0);
  EXPECT_EQ(sink.calls, 0);
  EXPECT_EQ(xmlOutputBufferWriteString(out, "yz"), 4001);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(xmlOutputBufferWriteString(out, "tail"), 0);
  EXPECT_EQ(xmlOutputBufferClose(out), 4005);
  EXPECT_EQ(sink.data, text + "yztail");
}

TEST(OutputBuffer, WriteFailureIsReported) {
  struct Case {
    int ret, want_error;
  } cases[] = {{-1, XML_IO_WRITE}, {-XML_IO_ENOSPC, XML_IO_ENOSPC}, {0, XML_ERR_INTERNAL_ERROR}};
  for (const Case& c : cases) {
    Sink sink;
    sink.fail = true;
    sink.fail_ret = c.ret;
    xmlOutputBuffer* out = xmlOutputBufferCreateIO(sink_write, nullptr, &sink, nullptr);
    // Unlike the 3999 bytes above, these 5000 reach the sink during the first write, so the
    // failure shows at once.
    std::string text(5000, 'x');
    EXPECT_EQ(xmlOutputBufferWrite(out, int(text.size()), text.data()), -1);
    EXPECT_EQ(out->error, c.want_error);
    EXPECT_EQ(xmlOutputBufferWrite(out, 1, "x"), -1);
    EXPECT_EQ(xmlOutputBufferClose(out), -c.want_error);
  }
}

TEST(OutputBuffer, EncodesToEverySink) {
  // Memory: an xmlBuffer through the UTF-16 encoder starts with FF FE.
  xmlBuffer* target = xmlBufferCreate();
  xmlOutputBuffer* out = xmlOutputBufferCreateBuffer(target, xmlFindCharEncodingHandler("UTF-16"));
  ASSERT_NE(out, nullptr);
  xmlOutputBufferWriteString(out, "<a>\xC3\xA9</a>");
  xmlOutputBufferFlush(out);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(xmlBufferContent(target)), xmlBufferLength(target)),
      std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18));
  EXPECT_GT(xmlOutputBufferClose(out), 0);
  xmlBufferFree(target);

  // A descriptor and a file: Latin-1, with a character it cannot hold
  // written as a character reference.
  TempDir dir;
  std::string fd_path = dir.path() + "/fd.xml";
  int fd = open(fd_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  out = xmlOutputBufferCreateFd(fd, xmlFindCharEncodingHandler("ISO-8859-1"));
  xmlOutputBufferWriteString(out, "\xC3\xA9\xE2\x82\xAC");
  // Close returns 8 bytes written: one Latin-1 byte plus the seven characters of "&#8364;".
  EXPECT_EQ(xmlOutputBufferClose(out), 8);
  close(fd);
  EXPECT_EQ(slurp(fd_path), "\xE9&#8364;");

  std::string file_path = dir.path() + "/out.xml";
  out =
      xmlOutputBufferCreateFilename(file_path.c_str(), xmlFindCharEncodingHandler("ISO-8859-1"), 0);
  ASSERT_NE(out, nullptr);
  xmlOutputBufferWriteString(out, "caf\xC3\xA9");
  // Four bytes: "caf" plus one Latin-1 byte.
  EXPECT_EQ(xmlOutputBufferClose(out), 4);
  EXPECT_EQ(slurp(file_path), "caf\xE9");

  // A memory output buffer keeps UTF-8 content readable.
  out = xmlAllocOutputBuffer(nullptr);
  xmlOutputBufferWriteString(out, "abc");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out))), "abc");
  EXPECT_EQ(xmlOutputBufferGetSize(out), 3u);
  xmlOutputBufferClose(out);

  // An unwritable path gives null and leaves the caller's encoder alone.
  xmlCharEncodingHandler* enc = xmlFindCharEncodingHandler("UTF-16");
  EXPECT_EQ(xmlOutputBufferCreateFilename("/nonexistent/dir/out.xml", enc, 0), nullptr);
  // The failed create leaves the encoder with the caller, so it is closed here.
  xmlCharEncCloseFunc(enc);
}

// With a null escape function, <, & and > are escaped and double quotes are kept. The quoted
// writer uses double quotes unless the text holds one, and then single quotes. When the text holds
// both kinds, it keeps double quotes and writes the inner ones as &quot;.
TEST(OutputBuffer, EscapingAndQuoting) {
  xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
  EXPECT_GT(
      xmlOutputBufferWriteEscape(out, reinterpret_cast<const xmlChar*>("a<b&c>\"d\""), nullptr), 0);
  qx::xmlOutputBufferWriteQuotedString(out, reinterpret_cast<const xmlChar*>("plain"));
  qx::xmlOutputBufferWriteQuotedString(out, reinterpret_cast<const xmlChar*>("say \"hi\""));
  qx::xmlOutputBufferWriteQuotedString(out, reinterpret_cast<const xmlChar*>("it's \"x\""));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out))),
            "a&lt;b&amp;c&gt;\"d\"\"plain\"'say \"hi\"'\"it's &quot;x&quot;\"");
  xmlOutputBufferClose(out);
}

// A bare name gives "." and a file in the root gives "/". xmlCheckFilename returns 2 for a
// directory, 1 for a file and 0 for a missing path or null; an unknown errno becomes
// XML_IO_UNKNOWN.
TEST(FileHelpers, DirectoryAndChecks) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"doc.xml", "."}, {"/doc.xml", "/"}, {"a/b/doc.xml", "a/b"}, {"/a/doc.xml", "/a"}};
  for (const Case& c : cases) {
    char* dir = xmlParserGetDirectory(c.in);
    EXPECT_STREQ(dir, c.want) << c.in;
    xmlFree(dir);
  }
  EXPECT_EQ(xmlParserGetDirectory(nullptr), nullptr);
  EXPECT_EQ(xmlCheckFilename("/"), 2);
  EXPECT_EQ(xmlCheckFilename((kData + "plain.xml").c_str()), 1);
  EXPECT_EQ(xmlCheckFilename("/nonexistent"), 0);
  EXPECT_EQ(xmlCheckFilename(nullptr), 0);
  EXPECT_EQ(qx::xmlErrnoToIOCode(ENOENT), XML_IO_ENOENT);
  EXPECT_EQ(qx::xmlErrnoToIOCode(EOPNOTSUPP), XML_IO_ENOTSUP);
  EXPECT_EQ(qx::xmlErrnoToIOCode(12345), XML_IO_UNKNOWN);
}

// Opens an xz file with a decoder, reads it, and writes it out through an
// encoder: every allocation on the way may fail, and each failure must be
// an error result with nothing leaked.
void open_read_write(const qxtest::FailAlloc& fail) {
  std::string path = kData + "plain.xml.xz";
  xmlParserInputBuffer* in = nullptr;
  // Declaring Latin-1 adds a decoder and its allocations to the path; kPlain is plain ASCII, so
  // the decoded text still equals it.
  int code = qx::xmlParserInputBufferCreateUrl(path.c_str(), XML_CHAR_ENCODING_8859_1,
                                               XML_INPUT_UNZIP, &in);
  std::string got = code == 0 ? drain(in, 4000) : "<open failed>";
  xmlFreeParserInputBuffer(in);
  xmlBuffer* target = xmlBufferCreate();
  xmlCharEncodingHandler* enc = xmlFindCharEncodingHandler("UTF-16");
  // If the xmlBuffer could not be made, no output buffer exists to take the encoder, so the else
  // branch closes it.
  xmlOutputBuffer* out = target != nullptr ? xmlOutputBufferCreateBuffer(target, enc) : nullptr;
  int written = -1;
  if (out != nullptr) {
    xmlOutputBufferWriteString(out, got.c_str());
    written = xmlOutputBufferClose(out);
  } else {
    xmlCharEncCloseFunc(enc);
  }
  xmlBufferFree(target);
  if (!fail.triggered()) {
    EXPECT_EQ(got, kPlain);
    EXPECT_GT(written, 0);
  } else {
    // A failing run must show up somewhere: in the open code, an error string from drain, a
    // negative close, or no output buffer at all.
    EXPECT_TRUE(code != 0 || got.rfind("<error", 0) == 0 || written < 0 || out == nullptr) << got;
  }
}

TEST(IoOom, OpenReadWriteFailCleanly) {
  // The sweep runs in its default mode and again with kOnlyThis, and each must run more than three
  // times.
  EXPECT_GT(qxtest::sweep_alloc_failures(open_read_write), 3);
  EXPECT_GT(qxtest::sweep_alloc_failures(open_read_write, qxtest::FailAlloc::kOnlyThis), 3);
}
