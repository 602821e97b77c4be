// URI resolution against a base (URL and path modes), relative references,
// dot-segment normalisation and path-to-URI conversion.
#include <gtest/gtest.h>

#include <string>

#include "io/uri_test_util.h"
#include "quarnix/uri.h"
#include "support/fail_alloc.h"

using qxtest::kNull;
using qxtest::take;
using qxtest::X;

namespace {

// Shared by every table in the file: the reference, the base (nullptr for none), and the wanted
// result, or kNull where the call must fail.
struct Case {
  const char* ref;
  const char* base;
  const char* want;  // kNull: failure
};

// Every example of RFC 3986 section 5.4 against its base. Two deliberate
// departures: leading ".." segments are kept rather than clipped at the
// root, and a reference path that starts with "/" is taken unchanged.
TEST(UriBuild, Rfc3986Examples) {
  // The base has a path parameter and a query, so the examples show which parts of the base
  // survive. "?y" keeps the path and replaces the query, "#s" keeps both, and "" keeps the whole
  // base.
  const char* const base = "http://a/b/c/d;p?q";
  const Case kCases[] = {
      // Normal examples.
      {"g:h", base, "g:h"},
      {"g", base, "http://a/b/c/g"},
      {"./g", base, "http://a/b/c/g"},
      {"g/", base, "http://a/b/c/g/"},
      {"/g", base, "http://a/g"},
      {"//g", base, "http://g"},
      {"?y", base, "http://a/b/c/d;p?y"},
      {"g?y", base, "http://a/b/c/g?y"},
      {"#s", base, "http://a/b/c/d;p?q#s"},
      {"g#s", base, "http://a/b/c/g#s"},
      {"g?y#s", base, "http://a/b/c/g?y#s"},
      {";x", base, "http://a/b/c/;x"},
      {"g;x", base, "http://a/b/c/g;x"},
      {"g;x?y#s", base, "http://a/b/c/g;x?y#s"},
      {"", base, "http://a/b/c/d;p?q"},
      {".", base, "http://a/b/c/"},
      {"./", base, "http://a/b/c/"},
      {"..", base, "http://a/b/"},
      {"../", base, "http://a/b/"},
      {"../g", base, "http://a/b/g"},
      {"../..", base, "http://a/"},
      {"../../", base, "http://a/"},
      {"../../g", base, "http://a/g"},
      // Abnormal examples. RFC 3986 gives http://a/g for the first four.
      {"../../../g", base, "http://a/../g"},
      {"../../../../g", base, "http://a/../g"},  // the 4th ".." meets the old "/" and drops
      {"/./g", base, "http://a/./g"},
      {"/../g", base, "http://a/../g"},
      {"g.", base, "http://a/b/c/g."},
      {".g", base, "http://a/b/c/.g"},
      {"g..", base, "http://a/b/c/g.."},
      {"..g", base, "http://a/b/c/..g"},
      {"./../g", base, "http://a/b/g"},
      {"./g/.", base, "http://a/b/c/g/"},
      {"g/./h", base, "http://a/b/c/g/h"},
      {"g/../h", base, "http://a/b/c/h"},
      {"g;x=1/./y", base, "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", base, "http://a/b/c/y"},
      {"g?y/./x", base, "http://a/b/c/g?y/./x"},
      {"g?y/../x", base, "http://a/b/c/g?y/../x"},
      {"g#s/./x", base, "http://a/b/c/g#s/./x"},
      {"g#s/../x", base, "http://a/b/c/g#s/../x"},
      {"http:g", base, "http:g"},
  };
  // Each row checks both the return value 0 and the serialized result; take frees out.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ref);
    xmlChar* out = nullptr;
    EXPECT_EQ(xmlBuildURISafe(X(c.ref), X(c.base), &out), 0);
    EXPECT_EQ(take(out), c.want);
  }
}

TEST(UriBuild, UrlMode) {
  const Case kCases[] = {
      {"b", "http://h/a/c", "http://h/a/b"},
      {"../../x", "http://h/a", "http://h/../../x"},  // leading ".." kept
      {"?y", "http://h/p?x#f", "http://h/p?y"},
      {"#g", "http://h/p?a%20b#f", "http://h/p?a%20b#g"},  // raw query kept
      {"", "http://h/p?x#f", "http://h/p?x"},              // base without fragment
      {"x", "http://h", "http://h/x"},                     // "/" inserted before the path
      {"x", "http://h:8/", "http://h:8/x"},
      {"x", "file:///", "file:///x"},
      {"x%20y?a%20b", "http://h/d/", "http://h/d/x%20y?a%20b"},
      {"//u@g:9/./p", "http://h/", "http://u@g:9/./p"},  // own authority: path unchanged
      {"///p", "http://h/q", "http:///p"},               // empty authority stays
      {"a:b", "http://h/", "a:b"},                       // own scheme: copied as given
      {"x", "http://a b/", "x"},                         // base fails: the reference alone
      {"", "http://a b/", kNull},
      {"a b", "http://h/", kNull},  // reference fails
      {"x", nullptr, "x"},          // no base: a copy
      {"a b", nullptr, "a b"},
  };
  for (const Case& c : kCases) {
    // The base may be null, so kNull stands in for it in the trace text.
    SCOPED_TRACE(std::string(c.ref) + " against " + (c.base ? c.base : kNull));
    EXPECT_EQ(take(xmlBuildURI(X(c.ref), X(c.base))), c.want);
  }
}

// A base with no scheme or authority is treated as a file path. The reference is decoded, its
// fragment kept as written, joined to the base directory and normalised. For example, "../../../x"
// against "d1/d2/doc" starts from "d1/d2/"; two ".." remove both segments, and the third stays,
// giving "../x". A reference that starts with "/" once decoded is taken unchanged.
TEST(UriBuild, PathMode) {
  const Case kCases[] = {
      {"b.xml", "dir/doc.xml", "dir/b.xml"},
      {"a%20b.xml#f%20", "dir/doc.xml", "dir/a b.xml#f%20"},  // decoded, fragment as is
      {"../x", "d1/d2/doc", "d1/x"},
      {"../../../x", "d1/d2/doc", "../x"},
      {"sub/./y/..", "d/doc", "d/sub/"},
      {"a/..", "doc", "."},  // an empty normalised result is "."
      {"/abs/./x", "dir/doc", "/abs/./x"},
      {"%2Fabs", "dir/doc", "/abs"},    // starts with "/" once decoded
      {"x.xml", "/doc.xml", "/x.xml"},  // the root directory counts
      {"x.xml", "doc.xml", "x.xml"},
      {"x", "", "x"},
      {"", "dir/doc.xml", "dir/doc.xml"},
      {"", "", kNull},
      {"#f", "d/doc", "d/#f"},
      {"C:\\x", "d/doc", kNull},  // does not parse as a reference
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.ref) + " against " + c.base);
    // The sentinel shows that a failure writes null into out, which take reports as kNull.
    xmlChar* out = reinterpret_cast<xmlChar*>(1);
    int rc = xmlBuildURISafe(X(c.ref), X(c.base), &out);
    // In this mode a failure returns 1; -1 is left for the allocation failures in UriOom.
    EXPECT_EQ(rc, c.want == kNull ? 1 : 0);
    EXPECT_EQ(take(out), c.want);
  }
}

// A null reference or a null output pointer returns 1, and a given out is cleared.
TEST(UriBuild, NullArguments) {
  xmlChar* out = reinterpret_cast<xmlChar*>(1);
  EXPECT_EQ(xmlBuildURISafe(nullptr, X("b"), &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(xmlBuildURISafe(X("a"), X("b"), nullptr), 1);
  EXPECT_EQ(xmlBuildURI(nullptr, X("b")), nullptr);
}

// xmlNormalizeURIPath edits in place, so each case works on a std::string copy whose data() is
// writable. Repeated slashes collapse ("///a" to "/a"), "." segments go, and "seg/.." pairs
// cancel. A leading ".." that has nothing to cancel stays, both in a relative path and after the
// root. Only whole segments count, so "...", "..y" and ".z" are kept.
TEST(UriNormalize, DotSegments) {
  struct Norm {
    const char* in;
    const char* want;
  };
  const Norm kCases[] = {
      {"a//b/./c/../d", "a/b/d"},
      {"../x", "../x"},
      {"/../x", "/../x"},
      {"a/../../b", "../b"},
      {"///a", "/a"},
      {"a/b/", "a/b/"},
      {"a/./b/.", "a/b/"},
      {"...//x", ".../x"},
      {"a/..", ""},
      {"/a/..", "/"},
      {".", ""},
      {"./", ""},
      {"", ""},
      {"//../x", "/x"},
      {"a/b/c/../../..", ""},
      {"..", ".."},
      {"x/..y/.z", "x/..y/.z"},
  };
  for (const Norm& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string buf = c.in;
    EXPECT_EQ(xmlNormalizeURIPath(buf.data()), 0);
    EXPECT_STREQ(buf.c_str(), c.want);
  }
  EXPECT_EQ(xmlNormalizeURIPath(nullptr), -1);
}

// For "/a/c" from "/a/b/x", the shared prefix is "/a/". The base has one more directory, "b/", so
// one "../" is written, then "c". If the scheme or port differs, or the base is missing, empty or
// unparsable, the reference comes back whole. An unparsable reference is copied as text, and a
// plain relative result is escaped as a path.
TEST(UriRelative, FromBase) {
  const Case kCases[] = {
      {"/a/b", "/a/b", ""},
      {"/a/b/c", "/a/x", "b/c"},
      {"/a/c", "/a/b/x", "../c"},
      {"/a/", "/a/b", "./"},
      {"/a", "/a/b", "../a"},
      {"/a/b", "/a", "a/b"},
      {"/x/a b;c", "/x/y/z", "../a%20b;c"},
      {"/a/./b/../c", "/a/d", "c"},  // both sides normalised first
      {"http://h/a/b%20c", "http://h/a/x", "b%20c"},
      {"http://h/a/?q#f", "http://h/a/x", "./"},  // query and fragment dropped
      {"http://h", "http://h/a/b", "../"},        // a missing path counts as "/"
      {"http://h/a;b", "http://h", "/a;b"},       // base without path
      {"http://h/x", "ftp://h/x", "http://h/x"},  // other scheme
      {"http://h:1/x", "http://h/y", "http://h:1/x"},
      {"http://h/x?q", nullptr, "http://h/x?q"},  // no base
      {"http://h/x", "", "http://h/x"},
      {"http://h/x", "http://a b/", "http://h/x"},  // base fails to parse
      {"http://a b/", "http://h/", "http://a b/"},  // uri fails: copied
      {"/a", "a", "/a"},                            // one absolute, one relative
      {"a b", "/c", "a%20b"},                       // serialized as a path
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.ref) + " from " + (c.base ? c.base : kNull));
    xmlChar* out = nullptr;
    EXPECT_EQ(xmlBuildRelativeURISafe(X(c.ref), X(c.base), &out), 0);
    EXPECT_EQ(take(out), c.want);
  }
  // An empty reference fails with 1 and clears out; a null reference or a null output pointer also
  // gives 1.
  xmlChar* out = reinterpret_cast<xmlChar*>(1);
  EXPECT_EQ(xmlBuildRelativeURISafe(X(""), X("/a"), &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(xmlBuildRelativeURISafe(nullptr, X("/a"), &out), 1);
  EXPECT_EQ(xmlBuildRelativeURISafe(X("/a"), X("/b"), nullptr), 1);
  EXPECT_EQ(xmlBuildRelativeURI(nullptr, nullptr), nullptr);
  // The non-Safe form returns the result directly, matching the third row above.
  EXPECT_EQ(take(xmlBuildRelativeURI(X("/a/c"), X("/a/b/x"))), "../c");
}

// Both functions give the same result. A plain path comes back unchanged even with a space, "%" or
// a backslash. A text with a scheme gets its space and non-ASCII bytes escaped, while the brackets
// and the existing "%41" in the query stay.
TEST(UriCanonic, EscapesOnlyUrls) {
  struct Canon {
    const char* in;
    const char* want;
  };
  const Canon kCases[] = {
      {"/tmp/a b%.xml", "/tmp/a b%.xml"},
      {"dir\\x.xml", "dir\\x.xml"},
      {"http://h/a b?x=[1]&y=%41#f", "http://h/a%20b?x=[1]&y=%41#f"},
      {"file:///c:/\xC3\xA9", "file:///c:/%C3%A9"},
  };
  for (const Canon& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(take(xmlCanonicPath(X(c.in))), c.want);
    EXPECT_EQ(take(xmlPathToURI(X(c.in))), c.want);
  }
  EXPECT_EQ(xmlCanonicPath(nullptr), nullptr);
  EXPECT_EQ(xmlPathToURI(nullptr), nullptr);
}

// Resolution and relativisation under allocation failure: each failing run
// answers -1 with no result and leaks nothing.
TEST(UriOom, BuildAndRelative) {
  const Case kCases[] = {
      {"../g;x?y#s", "http://u@a:8/b/c/d;p?q", "http://u@a:8/b/g;x?y#s"},
      {"?y", "http://u@a/b?q#f", "http://u@a/b?y"},
      {"//g/x", "http://a/", "http://g/x"},
      {"", "http://a/b?q#f", "http://a/b?q"},
      {"x%20y#f", "dir/doc.xml", "dir/x y#f"},
      {"", "dir/doc.xml", "dir/doc.xml"},
      {"x", nullptr, "x"},
      {"h:x", "http://a", "h:x"},
  };
  using Build = int (*)(const xmlChar*, const xmlChar*, xmlChar**);
  // The lambda captures nothing, and Build is a plain function pointer type, so both
  // xmlBuildURISafe and xmlBuildRelativeURISafe can be passed as build.
  auto sweep = [](Build build, const Case& c, qxtest::FailAlloc::Mode mode) {
    qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          xmlChar* out = nullptr;
          int rc = build(X(c.ref), X(c.base), &out);
          if (fail.triggered()) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(out, nullptr);
          } else {
            EXPECT_EQ(rc, 0);
          }
          // take runs in both branches, so a successful result is freed too.
          EXPECT_EQ(take(out), fail.triggered() ? kNull : c.want);
        },
        mode);
  };
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.ref);
      sweep(xmlBuildURISafe, c, mode);
    }
    // The relative cases take in a differing scheme, an unparsable reference that is copied, and a
    // base without a path.
    const Case kRelative[] = {
        {"http://h/a/c%20d", "http://h/a/b/x", "../c%20d"},
        {"/a/b", "/a/b", ""},
        {"http://h/x", "ftp://h/x", "http://h/x"},
        {"http://a b/", "http://h/", "http://a b/"},
        {"http://h/a;b", "http://h", "/a;b"},
        {"/a/b/c", "/a/x", "b/c"},
    };
    for (const Case& c : kRelative) {
      SCOPED_TRACE(c.ref);
      sweep(xmlBuildRelativeURISafe, c, mode);
    }
  }
  // Only the values from a run with no failure are checked; a failing run must still not leak.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    std::string canon = take(xmlCanonicPath(X("http://h/a b")));
    std::string plain = take(xmlPathToURI(X("/a b")));
    if (!fail.triggered()) {
      EXPECT_EQ(canon, "http://h/a%20b");
      EXPECT_EQ(plain, "/a b");
    }
  });
}

}  // namespace
