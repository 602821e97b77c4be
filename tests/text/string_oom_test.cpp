// Allocation failure in the allocating string functions: every failing run
// answers the failure value and leaks nothing; xmlStrncat releases its first
// argument when the reallocation fails.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

#include "quarnix/text.h"
#include "support/fail_alloc.h"
#include "runtime/format.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

__attribute__((format(printf, 2, 3))) int format_alloc(xmlChar** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int ret = qx::xmlStrFormatAlloc(out, 40, format, args);
  va_end(args);
  return ret;
}

// Builds a string in steps, each of which allocates; any step may fail.
void build_string(qxtest::FailAlloc& fail) {
  xmlChar* s = xmlStrdup(X("ab"));
  s = xmlStrncat(s, X("cdef"), 2);  // null s becomes a fresh copy
  s = xmlStrcat(s, X("!%"));
  xmlChar* joined = xmlStrncatNew(s, X("xyz"), -1);
  xmlChar* sub = xmlUTF8Strsub(joined, 1, 3);
  xmlChar* esc = joined;
  esc = qx::xmlEscapeFormatString(&esc);  // consumes joined, success or not
  if (!fail.triggered()) {
    EXPECT_STREQ(C(s), "abcd!%");
    EXPECT_STREQ(C(sub), "bcd");
    EXPECT_STREQ(C(esc), "abcd!%%xyz");
  }
  xmlFree(s);
  xmlFree(sub);
  xmlFree(esc);
}

TEST(StringOom, EveryAllocationCanFail) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    SCOPED_TRACE(mode);
    EXPECT_GE(qxtest::sweep_alloc_failures(build_string, mode), 6);
  }
}

TEST(StringOom, NcatReleasesOnFailedRealloc) {
  qxtest::sweep_alloc_failures(
      [](qxtest::FailAlloc& fail) {
        xmlChar* s = xmlStrdup(X("base"));
        if (s == nullptr) return;
        xmlChar* grown = xmlStrncat(s, X("tail"), 4);
        // On failure s is gone (the leak check proves it) and null comes back.
        if (fail.triggered()) {
          EXPECT_EQ(grown, nullptr);
        } else {
          EXPECT_STREQ(C(grown), "basetail");
        }
        xmlFree(grown);
      },
      qxtest::FailAlloc::kOnlyThis);
}

TEST(StringOom, FormatAllocReportsFailure) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlChar stale = 0;
    xmlChar* out = &stale;  // overwritten, never freed
    int ret = format_alloc(&out, "%s %d", "a message long enough to be cut at", 12345);
    if (fail.triggered()) {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(out, nullptr);
    } else {
      EXPECT_EQ(ret, 1);
      EXPECT_STREQ(C(out), "a message long enough to be cut at 1234");  // 39 bytes
    }
    xmlFree(out);
  });
}

TEST(StringOom, EscapeFormatStringDropsOldOnFailure) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlChar* s = xmlCharStrdup("100%");
    if (s == nullptr) return;
    xmlChar* got = qx::xmlEscapeFormatString(&s);
    EXPECT_EQ(got, s);
    if (fail.triggered()) {
      EXPECT_EQ(s, nullptr);
    } else {
      EXPECT_STREQ(C(s), "100%%");
    }
    xmlFree(s);
  });
}

}  // namespace
