// Qualified names: building into caller memory or a new string, splitting,
// and the lexical checks with their ASCII and full-Unicode paths.
#include <gtest/gtest.h>

#include <cstring>

#include "quarnix/quarnix.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

TEST(TreeQName, Build) {
  xmlChar mem[8];
  const xmlChar* nc = X("local");
  EXPECT_EQ(xmlBuildQName(nc, nullptr, mem, sizeof(mem)), nc);  // no prefix: ncname itself
  EXPECT_EQ(xmlBuildQName(nullptr, X("p"), mem, sizeof(mem)), nullptr);
  EXPECT_EQ(xmlBuildQName(nc, X("p"), mem, -1), nullptr);
  // Fits exactly (p:local + terminator = 8): written into mem.
  xmlChar* r = xmlBuildQName(nc, X("p"), mem, sizeof(mem));
  EXPECT_EQ(r, mem);
  EXPECT_EQ(S(r), "p:local");
  // One byte short: a new allocation.
  r = xmlBuildQName(nc, X("pp"), mem, sizeof(mem));
  ASSERT_NE(r, mem);
  EXPECT_EQ(S(r), "pp:local");
  xmlFree(r);
  r = xmlBuildQName(nc, X("p"), nullptr, 0);
  EXPECT_EQ(qxtest::take(r), "p:local");
}

TEST(TreeQName, Split) {
  struct Case {
    const char* name;
    const char* local;  // null: no split
    const char* prefix;
  } cases[] = {
      {"a:b", "b", "a"},        {"a:b:c", "b:c", "a"},    {"a:", nullptr, nullptr},
      {":a", nullptr, nullptr}, {"ab", nullptr, nullptr}, {":", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmlChar sentinel[] = "sentinel";
    xmlChar* prefix = sentinel;  // must be overwritten
    xmlChar* local = xmlSplitQName2(X(c.name), &prefix);
    int len = -7;
    const xmlChar* local3 = xmlSplitQName3(X(c.name), &len);
    if (c.local == nullptr) {
      EXPECT_EQ(local, nullptr);
      EXPECT_EQ(prefix, nullptr);
      EXPECT_EQ(local3, nullptr);
    } else {
      EXPECT_EQ(qxtest::take(local), c.local);
      EXPECT_EQ(qxtest::take(prefix), c.prefix);
      EXPECT_EQ(S(local3), c.local);
      EXPECT_EQ(len, static_cast<int>(strlen(c.prefix)));
    }
  }
  EXPECT_EQ(xmlSplitQName2(X("a:b"), nullptr), nullptr);
  int len = 0;
  EXPECT_EQ(xmlSplitQName3(nullptr, &len), nullptr);
  EXPECT_EQ(xmlSplitQName3(X("a:b"), nullptr), nullptr);
}

TEST(TreeQName, Validate) {
  struct Case {
    const char* value;
    int space;
    int ncname, qname, name, nmtoken;
  } cases[] = {
      {"a", 0, 0, 0, 0, 0},
      {"a:b", 0, 1, 0, 0, 0},
      {"a:b:c", 0, 1, 1, 0, 0},
      {":a", 0, 1, 1, 0, 0},
      {"a:", 0, 1, 1, 0, 0},
      {"-1", 0, 1, 1, 1, 0},
      {"1a", 0, 1, 1, 1, 0},
      {"_x.y-z", 0, 0, 0, 0, 0},
      {" a ", 1, 0, 0, 0, 0},
      {" a ", 0, 1, 1, 1, 1},
      {"a b", 1, 1, 1, 1, 1},
      {"", 0, 1, 1, 1, 1},
      {"\xC3\xA9t\xC3\xA9", 0, 0, 0, 0, 0},  // letters above ASCII
      {"a\xCC\x81", 0, 0, 0, 0, 0},          // combining mark after a letter
      {"\xCC\x81", 0, 1, 1, 1, 0},           // combining mark cannot start
      {"a\xC2\xB7", 0, 0, 0, 0, 0},          // extender U+00B7
      {"\xE4\xB8\x80", 0, 0, 0, 0, 0},       // ideograph U+4E00
      {"\xC3\x97", 0, 1, 1, 1, 1},           // U+00D7 is no letter
      {"a\xFF", 0, 1, 1, 1, 1},              // malformed UTF-8
      {"p:\xC3\xA9", 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(xmlValidateNCName(X(c.value), c.space), c.ncname);
    EXPECT_EQ(xmlValidateQName(X(c.value), c.space), c.qname);
    EXPECT_EQ(xmlValidateName(X(c.value), c.space), c.name);
    EXPECT_EQ(xmlValidateNMToken(X(c.value), c.space), c.nmtoken);
  }
  EXPECT_EQ(xmlValidateNCName(nullptr, 0), -1);
  EXPECT_EQ(xmlValidateQName(nullptr, 0), -1);
  EXPECT_EQ(xmlValidateName(nullptr, 0), -1);
  EXPECT_EQ(xmlValidateNMToken(nullptr, 0), -1);
}

}  // namespace
