// URI parsing into the record, serialization back to text, and the
// escaping and unescaping helpers, including their allocation failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io/uri_test_util.h"
#include "quarnix/uri.h"
#include "support/fail_alloc.h"

using qxtest::kNull;
using qxtest::take;
using qxtest::X;

namespace {

std::string field(const char* s) { return s == nullptr ? kNull : s; }

struct ParseCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* server;
  int port;
  const char* path;
  const char* query;
  const char* fragment;
  const char* saved;  // xmlSaveUri of the record
};

// Short alias of kNull so the rows stay readable; it equals what field returns for a null pointer.
const char* const N = kNull;

// Good references: every component, then the serialization.
const ParseCase kGood[] = {
    {"http://u:pw@example.com:8080/a/b?x=1&y=%41#top", "http", "u:pw", "example.com", 8080, "/a/b",
     "x=1&y=A", "top", "http://u:pw@example.com:8080/a/b?x=1&y=%41#top"},
    {"file:///a/b", "file", N, N, -1, "/a/b", N, N, "file:///a/b"},
    {"http://[::1]:80/", "http", N, "[::1]", 80, "/", N, N, "http://[::1]:80/"},
    {"http://192.168.0.1/x", "http", N, "192.168.0.1", 0, "/x", N, N, "http://192.168.0.1/x"},
    {"http://1.2.3.4.5/", "http", N, "1.2.3.4.5", 0, "/", N, N, "http://1.2.3.4.5/"},
    {"http://@h/", "http", "", "h", 0, "/", N, N, "http://@h/"},
    {"http://a:0/", "http", N, "a", 0, "/", N, N, "http://a/"},
    {"http://a:2147483647", "http", N, "a", 2147483647, N, N, N, "http://a:2147483647"},
    {"mailto:joe@example.org", "mailto", N, N, 0, "joe@example.org", N, N,
     "mailto:joe@example.org"},
    // A colon in a path is written escaped.
    {"urn:isbn:0451", "urn", N, N, 0, "isbn:0451", N, N, "urn:isbn%3A0451"},
    {"C:/dir/x", "C", N, N, 0, "/dir/x", N, N, "C:/dir/x"},
    {"foo:", "foo", N, N, 0, N, N, N, "foo:"},
    {"http://a?", "http", N, "a", 0, N, "", N, "http://a?"},
    {"http://a#", "http", N, "a", 0, N, N, "", "http://a#"},
    {"a/b%20c;p", N, N, N, 0, "a/b c;p", N, N, "a/b%20c;p"},
    {"./a:b", N, N, N, 0, "./a:b", N, N, "./a%3Ab"},
    {"abc/d", N, N, N, 0, "abc/d", N, N, "abc/d"},
    {"/a//b/", N, N, N, 0, "/a//b/", N, N, "/a//b/"},
    {"?q/?x", N, N, N, 0, N, "q/?x", N, "?q/?x"},
    {"#f[1]/?", N, N, N, 0, N, N, "f[1]/?", "#f[1]/?"},
    {"//host", N, N, "host", 0, N, N, N, "//host"},
    // An empty authority is kept as port -1, so it is written back.
    {"///x", N, N, N, -1, "/x", N, N, "///x"},
    {"", N, N, N, 0, N, N, N, ""},
    // A decoded host is escaped again where it holds what a host cannot, so
    // an escaped "/" or "@" never moves the end of the host.
    {"http://good.com%2F.evil%40x/p", "http", N, "good.com/.evil@x", 0, "/p", N, N,
     "http://good.com%2F.evil%40x/p"},
    {"http://[fe80::1%25eth0]/", "http", N, "[fe80::1%eth0]", 0, "/", N, N,
     "http://[fe80::1%25eth0]/"},
    // Only the decoded form of a reserved escape survives.
    {"http://a/b%2Fc%7e", "http", N, "a", 0, "/b/c~", N, N, "http://a/b/c~"},
};

// For every good reference, the parse must succeed, each component must match its row, opaque and
// authority must stay null, and saving the record must reproduce the row's text. take frees the
// saved string, and xmlFreeURI releases the record on each pass.
TEST(UriParse, Components) {
  for (const ParseCase& c : kGood) {
    SCOPED_TRACE(c.text);
    xmlURIPtr uri = nullptr;
    // An ASSERT here returns from the whole test, so the rows after a failed parse go unchecked;
    // SCOPED_TRACE names the row that failed.
    ASSERT_EQ(xmlParseURISafe(c.text, &uri), 0);
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(field(uri->scheme), c.scheme);
    EXPECT_EQ(field(uri->user), c.user);
    EXPECT_EQ(field(uri->server), c.server);
    EXPECT_EQ(uri->port, c.port);
    EXPECT_EQ(field(uri->path), c.path);
    EXPECT_EQ(field(uri->query), c.query);
    EXPECT_EQ(field(uri->fragment), c.fragment);
    EXPECT_EQ(uri->opaque, nullptr);
    EXPECT_EQ(uri->authority, nullptr);
    EXPECT_EQ(take(xmlSaveUri(uri)), c.saved);
    xmlFreeURI(uri);
  }
}

// Each text must be rejected with 1, the output pointer must be set to null, and xmlParseURI must
// give null for the same input.
TEST(UriParse, SyntaxErrors) {
  const char* const kBad[] = {
      "http://a:/",                      // empty port
      "http://a:2147483648/",            // port above INT_MAX
      "http://a:99999999999999999999/",  // port that overflows any integer
      "http://a:80x/",                   // junk after the port
      "http://[::1/",                    // unterminated IP literal
      "1a:b",                            // relative first segment with a colon
      ":x",                              //
      "a b",                             // space
      "http://a/b c",                    //
      "http://a/{x}",                    // unwise characters need the lenient flag
      "http://a/%zz",                    // bad escapes
      "http://a/b%",                     //
      "http://a/b%4",                    //
      "http://a/?q#f%",                  //
      "http://a/b%00c",                  // decodes to a NUL byte
      "http://a/\xC3\xA9",               // raw non-ASCII
      "http://a/b#f#g",                  // second "#"
      "http://a\x01/",                   // control character in the host
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    // Starts as a non-null sentinel, so the next check proves that a failing parse writes null
    // into the output instead of leaving it untouched. The value 1 is never dereferenced or freed.
    xmlURIPtr uri = reinterpret_cast<xmlURIPtr>(1);
    EXPECT_EQ(xmlParseURISafe(text, &uri), 1);
    EXPECT_EQ(uri, nullptr);
    EXPECT_EQ(xmlParseURI(text), nullptr);
  }
}

// A null text or a null output pointer gives 1 from the Safe form, null from the pointer-returning
// forms and -1 from xmlParseURIReference. The rest of the test reuses one record across several
// parses.
TEST(UriParse, NullArgumentsAndReuse) {
  xmlURIPtr uri = nullptr;
  EXPECT_EQ(xmlParseURISafe(nullptr, &uri), 1);
  EXPECT_EQ(xmlParseURISafe("x", nullptr), 1);
  EXPECT_EQ(xmlParseURI(nullptr), nullptr);
  EXPECT_EQ(xmlParseURIRaw(nullptr, 1), nullptr);
  EXPECT_EQ(xmlParseURIReference(nullptr, "x"), -1);

  // Parsing into a used record clears it first, keeps its flags, and
  // leaves it empty after a syntax error.
  uri = xmlCreateURI();
  ASSERT_NE(uri, nullptr);
  uri->parseFlags = XML_URI_ALLOW_UNWISE;
  EXPECT_EQ(xmlParseURIReference(uri, nullptr), -1);
  EXPECT_EQ(xmlParseURIReference(uri, "http://h/a{b}?q#f"), 0);
  EXPECT_EQ(field(uri->path), "/a{b}");
  // "/x" carries no scheme, server, query or fragment, so this parse must drop the ones left from
  // the previous parse into the same record.
  EXPECT_EQ(xmlParseURIReference(uri, "/x"), 0);
  EXPECT_EQ(uri->scheme, nullptr);
  EXPECT_EQ(uri->server, nullptr);
  EXPECT_EQ(uri->query, nullptr);
  EXPECT_EQ(uri->queryRaw, nullptr);
  EXPECT_EQ(uri->fragment, nullptr);
  EXPECT_EQ(field(uri->path), "/x");
  // A space in the host is a syntax error, so the result is positive. The record is left cleared,
  // with port back to 0, instead of holding a half-parsed result.
  EXPECT_GT(xmlParseURIReference(uri, "http://a b/"), 0);
  EXPECT_EQ(uri->scheme, nullptr);
  EXPECT_EQ(uri->path, nullptr);
  EXPECT_EQ(uri->port, 0);
  EXPECT_EQ(uri->parseFlags, XML_URI_ALLOW_UNWISE);
  xmlFreeURI(uri);
  // Freeing a null record must be accepted without a crash.
  xmlFreeURI(nullptr);
}

// With a nonzero second argument, xmlParseURIRaw sets XML_URI_NO_UNESCAPE and keeps each "%XX" in
// path, query, queryRaw and fragment as written. With 0 it decodes, so "/a%20b" becomes "/a b".
TEST(UriParse, RawKeepsEscapes) {
  xmlURIPtr uri = xmlParseURIRaw("http://h/b%20c?x=%41#f%2F", 1);
  ASSERT_NE(uri, nullptr);
  EXPECT_EQ(uri->parseFlags & XML_URI_NO_UNESCAPE, XML_URI_NO_UNESCAPE);
  EXPECT_EQ(field(uri->path), "/b%20c");
  EXPECT_EQ(field(uri->query), "x=%41");
  EXPECT_EQ(field(uri->queryRaw), "x=%41");
  EXPECT_EQ(field(uri->fragment), "f%2F");
  xmlFreeURI(uri);

  // A raw parse leaves "%00" alone: nothing is decoded, nothing is lost.
  uri = xmlParseURIRaw("/a%00b", 1);
  ASSERT_NE(uri, nullptr);
  EXPECT_EQ(field(uri->path), "/a%00b");
  xmlFreeURI(uri);

  uri = xmlParseURIRaw("/a%20b", 0);
  ASSERT_NE(uri, nullptr);
  EXPECT_EQ(field(uri->path), "/a b");
  xmlFreeURI(uri);
}

// Arbitrary bytes: every prefix of a rich reference and every single-byte
// variant of it parse without faults (ASan guards the reads).
TEST(UriParse, EveryByteAtEveryPosition) {
  // Covers every component: scheme, user, IP literal, port, path with parameter, query, bracketed
  // fragment and a trailing incomplete escape, so the truncations reach each parser state. The
  // string has 26 characters, and i runs to 26 inclusive, so 27 prefixes times 255 bytes gives
  // 6885 parses.
  const std::string base = "s://u@[v]:1/p;q?r/s#t[u]%4";
  for (size_t i = 0; i <= base.size(); ++i) {
    // b starts at 1 because appending a NUL byte would end c_str() at the prefix, which only
    // repeats a shorter case.
    for (int b = 1; b < 256; ++b) {
      std::string text = base.substr(0, i) + char(b);
      xmlURIPtr uri = nullptr;
      int rc = xmlParseURISafe(text.c_str(), &uri);
      // Only 0 or 1 may come back; -1 is the allocation-failure result checked in UriOom, and no
      // allocation fails here.
      ASSERT_TRUE(rc == 0 || rc == 1) << text;
      // Saving each parsed record also runs the serializer on unusual components, and the text is
      // freed at once. xmlFreeURI is also reached with null after a failed parse.
      if (rc == 0) xmlFree(xmlSaveUri(uri));
      xmlFreeURI(uri);
    }
  }
}

// Records built by hand reach serializer cases that parsing never produces here, such as a set
// opaque or authority field.
TEST(UriSave, HandBuiltRecords) {
  // rec is initialised positionally in the order given by the comment inside kCases, and every row
  // leaves the two members after fragment at 0 and null.
  struct Case {
    const char* name;
    xmlURI rec;
    const char* saved;
  };
  // The xmlURI fields are non-const char pointers, so the literals are cast. The records are
  // copied into locals and never passed to xmlFreeURI, so nothing tries to free the literals.
  auto s = [](const char* t) { return const_cast<char*>(t); };
  const Case kCases[] = {
      // scheme, opaque, authority, server, user, port, path, query, fragment
      {"opaque",
       {s("x"), s("a b/:?#"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
       "x:a%20b/:?%23"},
      {"authority",
       {nullptr, nullptr, s("reg@name:1 x"), nullptr, nullptr, 0, s("/p"), nullptr, nullptr, 0,
        nullptr},
       "//reg@name:1%20x/p"},
      {"server wins over authority",
       {nullptr, nullptr, s("reg"), s("h"), s("u@v w"), 8, nullptr, nullptr, nullptr, 0, nullptr},
       "//u%40v%20w@h:8"},
      {"port alone",
       {nullptr, nullptr, nullptr, nullptr, nullptr, 5, nullptr, nullptr, nullptr, 0, nullptr},
       "//:5"},
      {"drive letter",
       {s("file"), nullptr, nullptr, nullptr, nullptr, -1, s("/c:/d:e"), nullptr, nullptr, 0,
        nullptr},
       "file:///c:/d%3Ae"},
      {"drive letter needs file",
       {s("ftp"), nullptr, nullptr, nullptr, nullptr, -1, s("/c:/d"), nullptr, nullptr, 0, nullptr},
       "ftp:///c%3A/d"},
      {"decoded query and fragment",
       {nullptr, nullptr, nullptr, nullptr, nullptr, 0, s("/a b%"), s("q r[]%"), s("f g#"), 0,
        nullptr},
       "/a%20b%25?q%20r[]%25#f%20g%23"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Copied into a mutable local because xmlSaveUri takes a non-const pointer and kCases is
    // const.
    xmlURI rec = c.rec;
    EXPECT_EQ(take(xmlSaveUri(&rec)), c.saved);
  }
  EXPECT_EQ(xmlSaveUri(nullptr), nullptr);

  // The raw query wins over the decoded one and is written as it is.
  xmlURI rec{};
  rec.query = s("a b");
  rec.queryRaw = s("a%20b");
  EXPECT_EQ(take(xmlSaveUri(&rec)), "?a%20b");
}

TEST(UriSave, LimitOfOneMebibyte) {
  // One slash plus 2^20 - 2 letters is 1048575 characters, which with the terminator fills exactly
  // 1048576 bytes and still saves. One more letter goes past the limit and the save returns null.
  std::string path = "/" + std::string((1 << 20) - 2, 'a');  // 1 MiB with the terminator
  xmlURI rec{};
  rec.path = path.data();
  EXPECT_EQ(take(xmlSaveUri(&rec)), path);
  path += "a";
  rec.path = path.data();
  EXPECT_EQ(xmlSaveUri(&rec), nullptr);
  // Each space escapes to three bytes, so 400000 spaces plus the slash come to 1200001 bytes, also
  // past the limit even though the raw path is smaller.
  path = "/" + std::string(400000, ' ');  // 1.2 MB once escaped
  rec.path = path.data();
  EXPECT_EQ(xmlSaveUri(&rec), nullptr);
}

// xmlPrintURI writes the same escaped text xmlSaveUri gives. The calls with a null record or a
// null stream must write nothing, so the file holds exactly one URI.
TEST(UriPrint, WritesSavedText) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  xmlURIPtr uri = xmlParseURI("http://h/a%20b?q#f");
  ASSERT_NE(uri, nullptr);
  xmlPrintURI(f, uri);
  xmlPrintURI(f, nullptr);
  xmlPrintURI(nullptr, uri);
  xmlFreeURI(uri);
  // The stream position is at the end after writing, so it is rewound before reading. The read
  // stops at 63 bytes, which keeps buf terminated and leaves room for the 18-character result.
  std::rewind(f);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "http://h/a%20b?q#f");
}

// Letters, digits and "@!'()*-._~" stay; any other byte becomes "%" plus two upper-case hex
// digits. A keep list lets its bytes through unchanged, such as "/" in the second row and "%" and
// "#" in the fifth. X(nullptr) passes no keep list.
TEST(UriEscapeStr, KeepsSafeBytesAndList) {
  struct Case {
    const char* text;
    const char* keep;
    const char* want;
  };
  const Case kCases[] = {
      {"a b/c", nullptr, "a%20b%2Fc"},
      {"a b/c", "/", "a%20b/c"},
      {"Az09@!'()*-._~", nullptr, "Az09@!'()*-._~"},
      {"%#?:\xC3\xA9\x7F", nullptr, "%25%23%3F%3A%C3%A9%7F"},
      {"%#?", "%#", "%#%3F"},
      {"", nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(xmlURIEscapeStr(X(c.text), X(c.keep))), c.want);
  }
  EXPECT_EQ(xmlURIEscapeStr(nullptr, X("/")), nullptr);
}

// A len of 0 or below means the whole string, so "%4a%4A" with -3 decodes both escapes. A positive
// len cuts the input: "a%20b" with 3 keeps the cut "%2" as text, and with 4 it gives "a ". Either
// hex case is decoded, while incomplete or non-hex escapes are copied as they are.
TEST(UriUnescape, DecodesOnlyCompleteEscapes) {
  struct Case {
    const char* text;
    int len;
    const char* want;
  };
  const Case kCases[] = {
      {"a%20b", 0, "a b"}, {"%4a%4A", -3, "JJ"},      {"100%", 0, "100%"},
      {"a%2", 0, "a%2"},   {"%zz%g1", 0, "%zz%g1"},   {"a%20b", 3, "a%2"},
      {"a%20b", 4, "a "},  {"%C3%A9", 0, "\xC3\xA9"}, {"", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    char* out = xmlURIUnescapeString(c.text, c.len, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.want);
    xmlFree(out);
  }
  // With a target the result is written there and that same pointer is returned. Eight bytes hold
  // "xAy" and its terminator, since decoding never makes the text longer.
  char target[8];
  EXPECT_EQ(xmlURIUnescapeString("x%41y", 0, target), target);
  EXPECT_STREQ(target, "xAy");
  EXPECT_EQ(xmlURIUnescapeString(nullptr, 0, nullptr), nullptr);
}

TEST(UriEscape, EscapesEachComponent) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"http://u;x@h:8080/p{a}|b/c?q=1 #f", kNull},  // a space never parses
      {"http://u;x@h:8080/p{a}|b/c?q={1}#f[g]", "http://u;x@h:8080/p%7Ba%7D%7Cb/c?q={1}#f%5Bg%5D"},
      {"http://h/%7Bx%7D", "http://h/%7Bx%7D"},
      {"file:///a/b", "file:/a/b"},
      {"rel/a:b?x", "rel/a:b?x"},
      {"#a#", kNull},
      {":x", kNull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(xmlURIEscape(X(c.text))), c.want);
  }
  EXPECT_EQ(xmlURIEscape(nullptr), nullptr);
}

// Every allocation of parsing, serializing and escaping can fail: the
// failing run returns the failure value and leaks nothing.
TEST(UriOom, ParseAndSave) {
  const char* text = "http://u@h:1/a%20b/c?q=%41#f";
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    int runs = qxtest::sweep_alloc_failures(
        [&](qxtest::FailAlloc& fail) {
          // The same sentinel as in SyntaxErrors proves that a failing parse clears the output.
          xmlURIPtr uri = reinterpret_cast<xmlURIPtr>(1);
          int rc = xmlParseURISafe(text, &uri);
          // If the injected failure already hit during the parse, the result must be -1, not the
          // syntax-error value 1, and no record may be returned.
          if (fail.triggered()) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(uri, nullptr);
            return;
          }
          ASSERT_EQ(rc, 0);
          std::string saved = take(xmlSaveUri(uri));
          xmlFreeURI(uri);
          // triggered() is read again after the save, since the first failure may come inside
          // xmlSaveUri; the save then gives null, which take turns into kNull.
          EXPECT_EQ(saved, fail.triggered() ? kNull : text);
        },
        mode);
    EXPECT_GT(runs, 8);
  }
}

// The three calls run in order on every pass. Only a pass with no failure checks its values;
// failing passes must simply end without crashing or leaking.
TEST(UriOom, EscapeAndUnescape) {
  int runs = qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    std::string escaped = take(xmlURIEscape(X("http://u@h:8/p{a}?q#f")));
    std::string str = take(xmlURIEscapeStr(X("a b"), nullptr));
    char* raw = xmlURIUnescapeString("a%20b", 0, nullptr);
    // Copied before the free, with a null result mapped to kNull as take does.
    std::string unescaped = raw == nullptr ? kNull : raw;
    xmlFree(raw);
    if (!fail.triggered()) {
      EXPECT_EQ(escaped, "http://u@h:8/p%7Ba%7D?q#f");
      EXPECT_EQ(str, "a%20b");
      EXPECT_EQ(unescaped, "a b");
    }
  });
  EXPECT_GT(runs, 5);
  // One failure alone is enough to fail the whole escape.
  qxtest::sweep_alloc_failures(
      [](qxtest::FailAlloc& fail) {
        std::string escaped = take(xmlURIEscape(X("http://u@h:8/p{a}?q#f")));
        EXPECT_EQ(escaped, fail.triggered() ? kNull : "http://u@h:8/p%7Ba%7D?q#f");
      },
      qxtest::FailAlloc::kOnlyThis);
}

}  // namespace
