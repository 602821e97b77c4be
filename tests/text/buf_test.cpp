// The internal buffer xmlBuf: growth and compaction, sticky failure flags,
// static views, the compatibility fields, and the bridge to xmlBuffer.
#include "text/buf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "quarnix/parser.h"
#include "support/fail_alloc.h"

using namespace qx;

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// The record's invariants after any successful operation.
void expect_sound(const xmlBuf* buf) {
  ASSERT_NE(buf->content, nullptr);
  EXPECT_LE(buf->use, buf->size);
  EXPECT_EQ(buf->content[buf->use], 0);
  EXPECT_EQ(buf->compatUse, buf->use < INT32_MAX ? buf->use : size_t{INT32_MAX});
  EXPECT_EQ(buf->compatSize, buf->size < INT32_MAX ? buf->size : size_t{INT32_MAX});
}

TEST(Buf, CreateAddDetach) {
  xmlBuf* buf = xmlBufCreate(8);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(xmlBufIsEmpty(buf), 1);
  EXPECT_EQ(xmlBufAvail(buf), 8u);
  EXPECT_EQ(xmlBufAdd(buf, X("hello"), 5), 0);
  EXPECT_EQ(xmlBufCat(buf, X(" world")), 0);
  EXPECT_EQ(xmlBufCat(buf, nullptr), 0);
  EXPECT_EQ(xmlBufAdd(buf, nullptr, 0), 0);
  EXPECT_EQ(xmlBufAdd(buf, nullptr, 3), -1);
  expect_sound(buf);
  EXPECT_EQ(str(xmlBufContent(buf)), "hello world");
  EXPECT_EQ(xmlBufUse(buf), 11u);
  EXPECT_EQ(xmlBufEnd(buf), xmlBufContent(buf) + 11);
  EXPECT_EQ(xmlBufIsEmpty(buf), 0);

  xmlChar* out = xmlBufDetach(buf);
  EXPECT_EQ(str(out), "hello world");
  xmlFree(out);
  EXPECT_EQ(xmlBufUse(buf), 0u);
  EXPECT_EQ(xmlBufContent(buf), nullptr);
  // A detached buffer can be written again.
  EXPECT_EQ(xmlBufCat(buf, X("again")), 0);
  EXPECT_EQ(str(xmlBufContent(buf)), "again");
  xmlBufFree(buf);
  xmlBufFree(nullptr);
}

TEST(Buf, NullAndSizeArguments) {
  EXPECT_EQ(xmlBufCreate(SIZE_MAX), nullptr);
  EXPECT_EQ(xmlBufCreateMem(nullptr, 0, 0), nullptr);
  EXPECT_EQ(xmlBufContent(nullptr), nullptr);
  EXPECT_EQ(xmlBufEnd(nullptr), nullptr);
  EXPECT_EQ(xmlBufUse(nullptr), 0u);
  EXPECT_EQ(xmlBufShrink(nullptr, 1), 0u);
  EXPECT_EQ(xmlBufAdd(nullptr, X("a"), 1), -1);
  EXPECT_EQ(xmlBufGrow(nullptr, 1), -1);
  EXPECT_EQ(xmlBufAddLen(nullptr, 1), -1);
  EXPECT_EQ(xmlBufIsEmpty(nullptr), -1);
  EXPECT_EQ(xmlBufDetach(nullptr), nullptr);
  xmlBufEmpty(nullptr);
}

// Capacity after one addition of n bytes to a buffer holding `use` bytes
// with room for `size`: doubling for small requests, exact + 100 otherwise.
TEST(Buf, GrowthRule) {
  struct Case {
    const char* name;
    size_t size, use, add, want_size;
  } const cases[] = {
      {"fits", 16, 4, 12, 16},
      {"small_request_doubles", 16, 10, 8, 32},
      {"large_request_adds_slack", 16, 10, 40, 10 + 40 + 100},
      {"request_equal_to_size", 16, 0, 17, 117},
      {"from_zero", 0, 0, 3, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmlBuf* buf = xmlBufCreate(c.size);
    ASSERT_NE(buf, nullptr);
    std::string fill(c.use, 'a'), more(c.add, 'b');
    ASSERT_EQ(xmlBufAdd(buf, X(fill.c_str()), c.use), 0);
    ASSERT_EQ(xmlBufAdd(buf, X(more.c_str()), c.add), 0);
    EXPECT_EQ(buf->size, c.want_size);
    EXPECT_EQ(str(xmlBufContent(buf)), fill + more);
    expect_sound(buf);
    xmlBufFree(buf);
  }
}

// Shrinking moves the start only; growth first reclaims the front space
// without allocating, and allocates once front + back do not suffice.
TEST(Buf, ShrinkThenCompact) {
  xmlBuf* buf = xmlBufCreate(20);
  ASSERT_EQ(xmlBufCat(buf, X("0123456789abcdefghij")), 0);
  xmlChar* memory = buf->memory;
  EXPECT_EQ(xmlBufShrink(buf, 0), 0u);
  EXPECT_EQ(xmlBufShrink(buf, 21), 0u);
  EXPECT_EQ(xmlBufShrink(buf, 12), 12u);
  EXPECT_EQ(str(xmlBufContent(buf)), "cdefghij");
  EXPECT_EQ(buf->content, memory + 12);
  EXPECT_EQ(buf->size, 8u);
  {
    qxtest::FailAlloc fail(0);  // compaction must not allocate
    EXPECT_EQ(xmlBufCat(buf, X("KLMNOPQRST")), 0);
    EXPECT_FALSE(fail.triggered());
  }
  EXPECT_EQ(buf->content, memory);
  EXPECT_EQ(buf->size, 20u);
  EXPECT_EQ(str(xmlBufContent(buf)), "cdefghijKLMNOPQRST");
  expect_sound(buf);

  // Content away from the allocation start is copied to a new block.
  EXPECT_EQ(xmlBufShrink(buf, 2), 2u);
  EXPECT_EQ(xmlBufCat(buf, X("0123456789")), 0);
  EXPECT_EQ(str(xmlBufContent(buf)), "efghijKLMNOPQRST0123456789");
  EXPECT_EQ(buf->content, buf->memory);
  expect_sound(buf);

  xmlBufEmpty(buf);
  EXPECT_EQ(xmlBufUse(buf), 0u);
  EXPECT_EQ(str(xmlBufContent(buf)), "");
  xmlBufFree(buf);
}

TEST(Buf, DetachAfterShrinkCopies) {
  xmlBuf* buf = xmlBufCreateMem(X("abcdef"), 6, 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(xmlBufShrink(buf, 2), 2u);
  xmlChar* out = xmlBufDetach(buf);
  EXPECT_EQ(str(out), "cdef");
  xmlFree(out);
  EXPECT_EQ(buf->memory, nullptr);
  xmlBufFree(buf);
}

TEST(Buf, StaticView) {
  static const char kText[] = "static text";
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(xmlBufCreateMem(X(unterminated), 3, 1), nullptr);

  xmlBuf* buf = xmlBufCreateMem(X(kText), 11, 1);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(xmlBufContent(buf), X(kText));
  EXPECT_EQ(xmlBufUse(buf), 11u);
  EXPECT_EQ(xmlBufAdd(buf, X("x"), 1), -1);
  EXPECT_EQ(xmlBufGrow(buf, 1), -1);
  EXPECT_EQ(xmlBufAddLen(buf, 0), -1);
  EXPECT_EQ(xmlBufDetach(buf), nullptr);
  xmlBufEmpty(buf);
  EXPECT_EQ(xmlBufUse(buf), 11u);
  EXPECT_EQ(xmlBufShrink(buf, 7), 7u);
  EXPECT_EQ(str(xmlBufContent(buf)), "text");
  xmlBufFree(buf);  // the memory is not ours: ASan would catch a free
  EXPECT_STREQ(kText, "static text");
}

// After a failed allocation the buffer is dead for readers and writers
// alike until freed, and the old content is not leaked.
TEST(Buf, AllocationFailureIsSticky) {
  xmlBuf* buf = xmlBufCreate(4);
  ASSERT_EQ(xmlBufCat(buf, X("abcd")), 0);
  {
    qxtest::FailAlloc fail(0);
    EXPECT_EQ(xmlBufCat(buf, X("efgh")), -1);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(buf->flags, XML_BUF_FLAG_OOM);
  EXPECT_EQ(xmlBufContent(buf), nullptr);
  EXPECT_EQ(xmlBufEnd(buf), nullptr);
  EXPECT_EQ(xmlBufUse(buf), 0u);
  EXPECT_EQ(xmlBufAvail(buf), 0u);
  EXPECT_EQ(xmlBufIsEmpty(buf), -1);
  EXPECT_EQ(xmlBufShrink(buf, 1), 0u);
  EXPECT_EQ(xmlBufCat(buf, X("e")), -1);
  EXPECT_EQ(xmlBufGrow(buf, 1), -1);
  EXPECT_EQ(xmlBufDetach(buf), nullptr);
  xmlBufFree(buf);
}

// Sizes near the top of size_t hit the growth limit instead of wrapping.
TEST(Buf, GrowthLimit) {
  xmlBuf* buf = xmlBufCreate(4);
  ASSERT_EQ(xmlBufCat(buf, X("ab")), 0);
  EXPECT_EQ(xmlBufGrow(buf, SIZE_MAX), -1);
  EXPECT_EQ(buf->flags, XML_BUF_FLAG_LIMIT);
  EXPECT_EQ(xmlBufAdd(buf, X("c"), 1), -1);
  EXPECT_EQ(xmlBufUse(buf), 0u);
  xmlBufFree(buf);

  // A small limit (white-box) shows both capacity rules stop at maxSize.
  buf = xmlBufCreate(8);
  buf->maxSize = 40;
  ASSERT_EQ(xmlBufCat(buf, X("0123456789")), 0);  // no room for the slack: exact fit
  EXPECT_EQ(buf->size, 10u);
  ASSERT_EQ(xmlBufCat(buf, X("ab")), 0);  // doubles
  EXPECT_EQ(buf->size, 20u);
  ASSERT_EQ(xmlBufCat(buf, X("0123456789")), 0);  // doubles up to maxSize
  EXPECT_EQ(buf->size, 40u);
  buf->maxSize = 50;
  ASSERT_EQ(xmlBufCat(buf, X("0123456789abcdefghij")), 0);  // half of maxSize is below size
  EXPECT_EQ(buf->size, 50u);
  EXPECT_EQ(xmlBufAdd(buf, X("0123456789abcdefghij"), 20), -1);
  EXPECT_EQ(buf->flags, XML_BUF_FLAG_LIMIT);
  EXPECT_EQ(xmlBufContent(buf), nullptr);
  xmlBufFree(buf);
}

// Appending the buffer's own content while it grows.
TEST(Buf, AppendFromItself) {
  xmlBuf* buf = xmlBufCreate(4);
  ASSERT_EQ(xmlBufCat(buf, X("abcd")), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(xmlBufAdd(buf, xmlBufContent(buf), xmlBufUse(buf)), 0);
  EXPECT_EQ(xmlBufUse(buf), 4u << 6);
  std::string want;
  for (int i = 0; i < 64; ++i) want += "abcd";
  EXPECT_EQ(str(xmlBufContent(buf)), want);

  // Consumed bytes in front of the content are a valid source too.
  xmlChar* front = xmlBufContent(buf);
  ASSERT_EQ(xmlBufShrink(buf, 200), 200u);
  ASSERT_EQ(xmlBufAdd(buf, front, 100), 0);
  EXPECT_EQ(str(xmlBufContent(buf)), want.substr(200) + want.substr(0, 100));
  xmlBufFree(buf);
}

TEST(Buf, AddLenCommitsCallerBytes) {
  xmlBuf* buf = xmlBufCreate(4);
  ASSERT_EQ(xmlBufGrow(buf, 10), 0);
  size_t avail = xmlBufAvail(buf);
  ASSERT_GE(avail, 10u);
  std::memcpy(xmlBufEnd(buf), "0123456789", 10);
  EXPECT_EQ(xmlBufAddLen(buf, 10), 0);
  EXPECT_EQ(str(xmlBufContent(buf)), "0123456789");
  EXPECT_EQ(xmlBufAddLen(buf, avail), -1);  // past the free space
  xmlBufFree(buf);
}

// Code that treats an xmlBuf as an xmlBuffer writes use and size through
// the first fields; the next operation takes them over.
TEST(Buf, CompatibilityFields) {
  xmlBuf* buf = xmlBufCreate(32);
  ASSERT_EQ(xmlBufCat(buf, X("hello world")), 0);
  auto* old = reinterpret_cast<xmlBuffer*>(buf);
  EXPECT_EQ(old->content, buf->content);
  EXPECT_EQ(old->use, 11u);
  old->use = 5;
  old->content[5] = 0;
  EXPECT_EQ(xmlBufUse(buf), 5u);
  ASSERT_EQ(xmlBufCat(buf, X("!")), 0);
  EXPECT_EQ(str(xmlBufContent(buf)), "hello!");
  EXPECT_EQ(buf->use, 6u);
  EXPECT_EQ(old->use, 6u);
  // A use beyond size is never believed.
  old->use = 1000;
  EXPECT_EQ(xmlBufUse(buf), buf->size);
  xmlBufFree(buf);
}

TEST(Buf, FromBufferAndBack) {
  xmlBuffer* buffer = xmlBufferCreateSize(16);
  ASSERT_EQ(xmlBufferCat(buffer, X("0123456789")), 0);
  ASSERT_EQ(xmlBufferShrink(buffer, 4), 4);  // content now after allocStart
  xmlBuf* buf = xmlBufFromBuffer(buffer);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->memory, buffer->allocStart);
  EXPECT_EQ(str(xmlBufContent(buf)), "456789");
  EXPECT_EQ(buf->size, buffer->size - 1);
  ASSERT_EQ(xmlBufCat(buf, X("abcdefghijklmnopqrstuvwxyz")), 0);
  ASSERT_EQ(xmlBufBackToBuffer(buf, buffer), 0);
  EXPECT_EQ(str(buffer->content), "456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(buffer->use, 32u);
  EXPECT_GT(buffer->size, buffer->use);
  EXPECT_EQ(buffer->allocStart, buffer->content);
  EXPECT_EQ(xmlBufferAdd(buffer, X("!"), 1), 0);
  xmlBufferFree(buffer);

  // A buffer without content gets a fresh 50-byte area.
  buffer = xmlBufferCreateSize(0);
  buf = xmlBufFromBuffer(buffer);
  EXPECT_EQ(xmlBufAvail(buf), 50u);
  ASSERT_EQ(xmlBufCat(buf, X("x")), 0);
  ASSERT_EQ(xmlBufBackToBuffer(buf, buffer), 0);
  EXPECT_EQ(str(xmlBufferContent(buffer)), "x");
  EXPECT_EQ(buffer->size, 51u);
  xmlBufferFree(buffer);

  EXPECT_EQ(xmlBufFromBuffer(nullptr), nullptr);
  EXPECT_EQ(xmlBufBackToBuffer(nullptr, nullptr), -1);
}

// A failed xmlBuf hands nothing back: the memory is released and the
// public buffer is left empty, not pointing at freed memory.
TEST(Buf, BackToBufferAfterFailure) {
  xmlBuffer* buffer = xmlBufferCreateSize(4);
  ASSERT_EQ(xmlBufferCat(buffer, X("abc")), 0);
  xmlBuf* buf = xmlBufFromBuffer(buffer);
  {
    qxtest::FailAlloc fail(0);
    EXPECT_EQ(xmlBufCat(buf, X("defghijk")), -1);
  }
  EXPECT_EQ(xmlBufBackToBuffer(buf, buffer), -1);
  EXPECT_EQ(buffer->content, nullptr);
  EXPECT_EQ(buffer->use, 0u);
  EXPECT_EQ(buffer->size, 0u);
  EXPECT_EQ(xmlBufferAdd(buffer, X("ok"), 2), 0);
  xmlBufferFree(buffer);
}

TEST(Buf, ParserInputViews) {
  xmlBuf* buf = xmlBufCreateMem(X("<a/>"), 4, 0);
  xmlParserInput input{};
  EXPECT_EQ(xmlBufResetInput(buf, &input), 0);
  EXPECT_EQ(input.base, xmlBufContent(buf));
  EXPECT_EQ(input.cur, input.base);
  EXPECT_EQ(input.end, input.base + 4);
  EXPECT_EQ(xmlBufUpdateInput(buf, &input, 2), 0);
  EXPECT_EQ(input.cur, input.base + 2);
  EXPECT_EQ(xmlBufUpdateInput(buf, &input, 5), -1);
  EXPECT_EQ(xmlBufResetInput(nullptr, &input), -1);
  xmlBufFree(buf);
}

TEST(BufOom, CreateAndAdd) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlBuf* buf = xmlBufCreate(2);
    if (buf == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    int rc = xmlBufCat(buf, X("grows past the first capacity"));
    if (rc == 0)
      EXPECT_EQ(str(xmlBufContent(buf)), "grows past the first capacity");
    else
      EXPECT_EQ(buf->flags, XML_BUF_FLAG_OOM);
    xmlBufFree(buf);
  });
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc&) {
    xmlBuf* buf = xmlBufCreateMem(X("abc"), 3, 0);
    if (buf != nullptr) {
      EXPECT_EQ(xmlBufShrink(buf, 1), 1u);
      xmlChar* out = xmlBufDetach(buf);  // copies: may fail, buffer unchanged
      if (out == nullptr) {
        EXPECT_EQ(str(xmlBufContent(buf)), "bc");
      }
      xmlFree(out);
      xmlBufFree(buf);
    }
  });
}

}  // namespace
