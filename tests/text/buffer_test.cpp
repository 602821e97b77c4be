// The public buffer xmlBuffer: creation, growth sizes, the movable start,
// prepending, quoting, dumping, aliasing and allocation failures.
#include "quarnix/buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "quarnix/error.h"
#include "support/fail_alloc.h"

namespace {

// Views a C string literal as xmlChar data.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Null prints (null), so null content and empty content differ in assertions.
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// Checks the state after a successful operation. Use stays strictly below size because size also
// counts the terminating zero. The content is terminated, the scheme stays movable, and content
// never lies before allocStart.
void expect_sound(const xmlBuffer* buf) {
  ASSERT_NE(buf->content, nullptr);
  EXPECT_LT(buf->use, buf->size);
  EXPECT_EQ(buf->content[buf->use], 0);
  EXPECT_EQ(buf->alloc, XML_BUFFER_ALLOC_MOVABLE);
  EXPECT_GE(buf->content, buf->allocStart);
}

TEST(Buffer, Creation) {
  xmlBuffer* buf = xmlBufferCreate();
  ASSERT_NE(buf, nullptr);
  // A plain xmlBufferCreate starts with 256 bytes of capacity.
  EXPECT_EQ(buf->size, 256u);
  EXPECT_EQ(buf->use, 0u);
  EXPECT_EQ(str(xmlBufferContent(buf)), "");
  expect_sound(buf);
  xmlBufferFree(buf);

  buf = xmlBufferCreateSize(10);
  // The capacity is the requested size plus one byte for the terminator, so 10 gives 11.
  EXPECT_EQ(buf->size, 11u);
  expect_sound(buf);
  xmlBufferFree(buf);

  // Sizes of INT_MAX and above are refused with null.
  EXPECT_EQ(xmlBufferCreateSize(INT_MAX), nullptr);
  EXPECT_EQ(xmlBufferCreateSize(SIZE_MAX), nullptr);

  // No allocation at size 0; the first addition cannot double from 0.
  buf = xmlBufferCreateSize(0);
  EXPECT_EQ(buf->content, nullptr);
  EXPECT_EQ(buf->size, 0u);
  EXPECT_EQ(xmlBufferAdd(buf, X("abc"), 3), 0);
  // Growing from zero gives 3 bytes plus 101 bytes of slack, which is 104.
  EXPECT_EQ(buf->size, 104u);
  EXPECT_EQ(str(xmlBufferContent(buf)), "abc");
  expect_sound(buf);
  xmlBufferFree(buf);

  // "Static" buffers are plain copies.
  char text[] = "copied";
  buf = xmlBufferCreateStatic(text, 6);
  // The source array is changed after creation and the buffer still reads copied, so the bytes
  // were taken at creation.
  text[0] = 'X';
  EXPECT_EQ(str(xmlBufferContent(buf)), "copied");
  EXPECT_EQ(xmlBufferCat(buf, X("!")), 0);
  xmlBufferFree(buf);
  xmlBufferFree(nullptr);
}

TEST(Buffer, AddResults) {
  xmlBuffer* buf = xmlBufferCreateSize(4);
  EXPECT_EQ(xmlBufferAdd(nullptr, X("a"), 1), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlBufferAdd(buf, nullptr, 1), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlBufferAddHead(nullptr, X("a"), 1), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlBufferAddHead(buf, nullptr, 1), XML_ERR_ARGUMENT);
  // A length of 0 appends nothing, a positive length takes that prefix (ab of abcdef), and -1
  // takes the string up to its terminator.
  EXPECT_EQ(xmlBufferAdd(buf, X("abc"), 0), 0);
  EXPECT_EQ(xmlBufferAdd(buf, X("abcdef"), 2), 0);
  EXPECT_EQ(xmlBufferAdd(buf, X("cd"), -1), 0);
  EXPECT_EQ(xmlBufferCat(buf, X("e")), 0);
  EXPECT_EQ(xmlBufferCCat(buf, "f"), 0);
  EXPECT_EQ(xmlBufferWriteCHAR(buf, X("g")), 0);
  EXPECT_EQ(xmlBufferWriteChar(buf, "h"), 0);
  EXPECT_EQ(str(xmlBufferContent(buf)), "abcdefgh");
  EXPECT_EQ(xmlBufferLength(buf), 8);
  expect_sound(buf);
  xmlBufferFree(buf);
  EXPECT_EQ(xmlBufferLength(nullptr), 0);
  EXPECT_EQ(xmlBufferContent(nullptr), nullptr);
}

TEST(Buffer, GrowSizes) {
  // want_ret is 0 when the room already exists (4 + 11 + 1 = 16 fits size 16). Otherwise it is the
  // free bytes, size - use - 1: doubling gives 32 - 10 - 1 = 21, exact growth 151 - 10 - 1 = 140,
  // and growth from nothing 106 - 0 - 1 = 105.
  struct Case {
    const char* name;
    size_t create;  // xmlBufferCreateSize argument
    unsigned use, grow;
    int want_ret;  // free bytes after growing
    unsigned want_size;
  } const cases[] = {
      {"room_already", 15, 4, 11, 0, 16},
      {"doubles", 15, 10, 8, 32 - 10 - 1, 32},
      {"exact_plus_slack", 15, 10, 40, 140, 10 + 40 + 101},
      {"from_nothing", 0, 0, 5, 105, 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmlBuffer* buf = xmlBufferCreateSize(c.create);
    std::string fill(c.use, 'a');
    ASSERT_EQ(xmlBufferAdd(buf, X(fill.c_str()), int(c.use)), 0);
    EXPECT_EQ(xmlBufferGrow(buf, c.grow), c.want_ret);
    EXPECT_EQ(buf->size, c.want_size);
    EXPECT_EQ(str(xmlBufferContent(buf)), fill);
    xmlBufferFree(buf);
  }

  xmlBuffer* buf = xmlBufferCreateSize(8);
  ASSERT_EQ(xmlBufferCat(buf, X("ab")), 0);
  EXPECT_EQ(xmlBufferGrow(nullptr, 1), -1);
  // With use 2, a growth of INT_MAX - 2 would push the total past INT_MAX, so it is refused; the
  // refused calls leave size at 9.
  EXPECT_EQ(xmlBufferGrow(buf, INT_MAX - 2), -1);  // would pass INT_MAX
  EXPECT_EQ(xmlBufferGrow(buf, UINT_MAX), -1);
  EXPECT_EQ(buf->size, 9u);
  EXPECT_EQ(xmlBufferResize(nullptr, 4), 0);
  // Resize returns 1 on success and 0 on failure. A size below the current one succeeds without
  // shrinking, and UINT_MAX fails with the content kept.
  EXPECT_EQ(xmlBufferResize(buf, 4), 1);
  EXPECT_EQ(buf->size, 9u);
  EXPECT_EQ(xmlBufferResize(buf, 500), 1);
  EXPECT_GT(buf->size, 500u);
  EXPECT_EQ(xmlBufferResize(buf, UINT_MAX), 0);
  EXPECT_EQ(str(xmlBufferContent(buf)), "ab");
  xmlBufferFree(buf);
}

TEST(Buffer, ShrinkEmptyDetach) {
  xmlBuffer* buf = xmlBufferCreateSize(16);
  ASSERT_EQ(xmlBufferCat(buf, X("0123456789")), 0);
  // Shrinking by more than use (11 > 10) is refused and changes nothing.
  EXPECT_EQ(xmlBufferShrink(buf, 11), -1);
  EXPECT_EQ(str(xmlBufferContent(buf)), "0123456789");
  EXPECT_EQ(xmlBufferShrink(nullptr, 1), -1);
  EXPECT_EQ(xmlBufferShrink(buf, 0), 0);
  EXPECT_EQ(xmlBufferShrink(buf, 3), 3);
  EXPECT_EQ(buf->content, buf->allocStart + 3);
  // Shrinking moves content forward and takes the front bytes off size: 17 - 3 = 14.
  EXPECT_EQ(buf->size, 14u);
  EXPECT_EQ(str(xmlBufferContent(buf)), "3456789");

  // Detaching content that does not start the allocation copies it.
  xmlChar* out = xmlBufferDetach(buf);
  EXPECT_EQ(str(out), "3456789");
  xmlFree(out);
  // After detaching, the buffer holds no memory, so a second detach returns null and the next Cat
  // starts from nothing.
  EXPECT_EQ(buf->content, nullptr);
  EXPECT_EQ(buf->use, 0u);
  EXPECT_EQ(buf->size, 0u);
  EXPECT_EQ(xmlBufferDetach(buf), nullptr);
  ASSERT_EQ(xmlBufferCat(buf, X("again")), 0);

  EXPECT_EQ(xmlBufferShrink(buf, 2), 2);
  unsigned size = buf->size;
  xmlBufferEmpty(buf);
  EXPECT_EQ(buf->content, buf->allocStart);
  // Emptying moves content back to allocStart and returns the 2 front bytes to size.
  EXPECT_EQ(buf->size, size + 2);
  EXPECT_EQ(str(xmlBufferContent(buf)), "");
  xmlBufferEmpty(nullptr);

  // A detached allocation that starts the block is handed over as is.
  ASSERT_EQ(xmlBufferCat(buf, X("kept")), 0);
  const xmlChar* where = buf->content;
  out = xmlBufferDetach(buf);
  // Here content equals allocStart, so the same pointer is handed out without a copy.
  EXPECT_EQ(out, where);
  xmlFree(out);
  xmlBufferFree(buf);
}

// Growing content that starts after allocStart copies it to a new block.
TEST(Buffer, GrowAfterShrink) {
  xmlBuffer* buf = xmlBufferCreateSize(8);
  ASSERT_EQ(xmlBufferCat(buf, X("abcdefgh")), 0);
  // After the shrink, 3 bytes remain at offset 5 of a 9-byte block, and 10 more do not fit (3 + 10
  // + 1 > 9).
  ASSERT_EQ(xmlBufferShrink(buf, 5), 5);
  ASSERT_EQ(xmlBufferCat(buf, X("0123456789")), 0);
  EXPECT_EQ(str(xmlBufferContent(buf)), "fgh0123456789");
  EXPECT_EQ(buf->content, buf->allocStart);
  expect_sound(buf);
  xmlBufferFree(buf);
}

// The three ways of prepending: into the front space, by moving the
// content to the block start, and by growing.
TEST(Buffer, AddHead) {
  xmlBuffer* buf = xmlBufferCreateSize(15);
  ASSERT_EQ(xmlBufferCat(buf, X("0123456789")), 0);
  ASSERT_EQ(xmlBufferShrink(buf, 4), 4);  // front 4, "456789", free back 6
  const xmlChar* start = buf->allocStart;

  // The 2 bytes fit into the 4 front bytes, so content steps back 2 and size grows from 12 to 14.
  ASSERT_EQ(xmlBufferAddHead(buf, X("ab"), 2), 0);  // fits in front
  EXPECT_EQ(buf->content, start + 2);
  EXPECT_EQ(buf->size, 14u);
  EXPECT_EQ(str(buf->content), "ab456789");

  // The 4 bytes exceed the 2 front bytes, but front and back space together hold them, so the
  // content moves to allocStart and size covers the whole 16-byte block.
  ASSERT_EQ(xmlBufferAddHead(buf, X("WXYZ"), -1), 0);  // front 2 + back 6
  EXPECT_EQ(buf->content, start);
  EXPECT_EQ(buf->size, 16u);
  EXPECT_EQ(str(buf->content), "WXYZab456789");

  ASSERT_EQ(xmlBufferAddHead(buf, X("0123456789"), 10), 0);  // grows
  EXPECT_EQ(str(buf->content), "0123456789WXYZab456789");
  EXPECT_EQ(buf->use, 22u);
  expect_sound(buf);
  // A zero length prepends nothing and still succeeds.
  EXPECT_EQ(xmlBufferAddHead(buf, X("x"), 0), 0);
  xmlBufferFree(buf);

  buf = xmlBufferCreateSize(0);
  ASSERT_EQ(xmlBufferAddHead(buf, X("only"), -1), 0);
  EXPECT_EQ(str(xmlBufferContent(buf)), "only");
  xmlBufferFree(buf);
}

TEST(Buffer, QuotedString) {
  // Quotes are chosen by content. Text with no double quote gets double quotes. Text with double
  // quotes but no apostrophe gets single quotes. Text with both gets double quotes, with each
  // double quote written as &quot;.
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "\"it's &quot;x&quot;\""},
      {"\"'\"", "\"&quot;'&quot;\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    xmlBuffer* buf = xmlBufferCreate();
    xmlBufferWriteQuotedString(buf, X(c.in));
    EXPECT_EQ(str(xmlBufferContent(buf)), c.out);
    xmlBufferFree(buf);
  }
  // A null buffer is ignored.
  xmlBufferWriteQuotedString(nullptr, X("x"));
}

// A buffer may be fed from itself, also when that makes it grow.
TEST(Buffer, SourceInsideTheBuffer) {
  xmlBuffer* buf = xmlBufferCreateSize(4);
  ASSERT_EQ(xmlBufferCat(buf, X("ab'\"")), 0);
  // Each round appends the buffer's whole content from its own memory, doubling use: 4 bytes after
  // 5 rounds give 128.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(xmlBufferAdd(buf, buf->content, int(buf->use)), 0);
  EXPECT_EQ(buf->use, 128u);
  std::string want;
  for (int i = 0; i < 32; ++i) want += "ab'\"";
  EXPECT_EQ(str(buf->content), want);
  // Prepends the last 4 bytes, which also lie inside the buffer.
  ASSERT_EQ(xmlBufferAddHead(buf, buf->content + 124, 4), 0);
  EXPECT_EQ(str(buf->content), "ab'\"" + want);
  size_t before = buf->use;
  xmlBufferWriteQuotedString(buf, buf->content);
  // The source holds 33 copies of ab'" (132 bytes) and has both quote kinds, so double quotes are
  // used. The result adds 2 quote bytes, the 132 bytes, and 5 extra bytes for each of the 33
  // double quotes written as &quot;.
  EXPECT_EQ(buf->use, before + 2 + 33 * 4 + 33 * 5);
  xmlBufferFree(buf);
}

TEST(Buffer, Dump) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  xmlBuffer* buf = xmlBufferCreate();
  ASSERT_EQ(xmlBufferCat(buf, X("dumped")), 0);
  // Dump returns the number of bytes written, here 6.
  EXPECT_EQ(xmlBufferDump(f, buf), 6);
  std::rewind(f);
  char got[16] = {};
  EXPECT_EQ(std::fread(got, 1, sizeof got, f), 6u);
  EXPECT_STREQ(got, "dumped");
  std::fclose(f);
  // A null file or buffer, or a buffer without content, dumps nothing and returns 0.
  EXPECT_EQ(xmlBufferDump(nullptr, nullptr), 0);
  xmlBufferFree(buf);
  xmlBuffer* none = xmlBufferCreateSize(0);
  EXPECT_EQ(xmlBufferDump(nullptr, none), 0);
  xmlBufferFree(none);
}

TEST(Buffer, SchemeIsFixed) {
  xmlSetBufferAllocationScheme(XML_BUFFER_ALLOC_MOVABLE);
  // The global getter reports 1, and a per-buffer request for another scheme leaves the buffer
  // movable.
  EXPECT_EQ(xmlGetBufferAllocationScheme(), 1);
  xmlBuffer* buf = xmlBufferCreate();
  xmlBufferSetAllocationScheme(buf, 0);
  EXPECT_EQ(buf->alloc, XML_BUFFER_ALLOC_MOVABLE);
  xmlBufferFree(buf);
}

// Each allocation failure leaves the buffer as it was and usable.
TEST(BufferOom, FailuresLeaveTheBufferUnchanged) {
  // The body runs under sweep_alloc_failures; each branch accepts either a failed or a successful
  // allocation and checks that the buffer stays consistent.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlBuffer* buf = xmlBufferCreateSize(4);
    if (buf == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    // Size 5 holds abc and its terminator, so neither call allocates; after the shrink the content
    // is bc.
    xmlBufferCat(buf, X("abc"));  // fits: no allocation
    xmlBufferShrink(buf, 1);
    int rc = xmlBufferAdd(buf, X("0123456789"), -1);
    // A failed append reports XML_ERR_NO_MEMORY and keeps bc. The test expects the growing calls
    // that follow to fail as well, without touching the content.
    if (rc != 0) {
      EXPECT_EQ(rc, XML_ERR_NO_MEMORY);
      EXPECT_EQ(str(buf->content), "bc");
      EXPECT_EQ(xmlBufferGrow(buf, 100), -1);
      EXPECT_EQ(xmlBufferAddHead(buf, X("0123456789"), -1), -1);
      EXPECT_EQ(str(buf->content), "bc");
      xmlBufferFree(buf);
      return;
    }
    ASSERT_EQ(xmlBufferShrink(buf, 2), 2);
    // The content now starts 2 bytes into the block, so detaching must copy it; if that copy
    // fails, the buffer keeps its content.
    xmlChar* out = xmlBufferDetach(buf);
    if (out == nullptr) {
      EXPECT_EQ(str(buf->content), "0123456789");
    } else {
      EXPECT_EQ(str(out), "0123456789");
      xmlFree(out);
    }
    xmlBufferFree(buf);
  });
}

}  // namespace
