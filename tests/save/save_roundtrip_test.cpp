// Round trip over every fixture of tests/data that parses: the serialized
// document parses back into the same tree, and serializing that tree gives
// the same text again (plain and indented).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/tree_dump.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> all_fixtures() {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(QX_TEST_DATA_DIR, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Every XML fixture: well-formed ones round-trip, nwf-* ones must fail.
    if (it->is_regular_file() && it->path().extension() == ".xml")
      files.push_back(fs::relative(it->path(), QX_TEST_DATA_DIR).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string serialize(xmlDoc* doc, int format) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(doc, &mem, &size, format);
  std::string out = mem != nullptr ? std::string(reinterpret_cast<char*>(mem), size) : "(failed)";
  xmlFree(mem);
  return out;
}

// The tree, with "no XML declaration" (-1) and "a declaration without
// standalone" (-2) taken as one: the serializer always writes a declaration.
std::string tree_of(const xmlDoc* doc) {
  std::string tree = qxtest::dump_tree(doc);
  size_t at = tree.find(" standalone=-2\n");
  if (at != std::string::npos) tree.replace(at, 15, " standalone=-1\n");
  return tree;
}

xmlDoc* reparse(const std::string& text, const std::string& url) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(), nullptr, 0);
}

class SaveRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(SaveRoundTrip, ParseSerializeParse) {
  std::string path = std::string(QX_TEST_DATA_DIR) + "/" + GetParam();
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, 0);
  xmlResetLastError();
  if (fs::path(path).filename().string().rfind("nwf-", 0) == 0) {
    // Not well formed, or (namespace errors) not namespace-well-formed.
    xmlFreeDoc(doc);
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    xmlFreeDoc(xmlCtxtReadFile(ctxt, path.c_str(), nullptr, 0));
    EXPECT_NE(xmlCtxtGetStatus(ctxt) & (XML_STATUS_NOT_WELL_FORMED | XML_STATUS_NOT_NS_WELL_FORMED),
              0);
    xmlFreeParserCtxt(ctxt);
    xmlResetLastError();
    return;
  }
  ASSERT_NE(doc, nullptr) << "a well-formed fixture does not parse";
  std::string tree = tree_of(doc);

  for (int format : {0, 1}) {
    SCOPED_TRACE(format != 0 ? "indented" : "plain");
    std::string first = serialize(doc, format);
    ASSERT_NE(first, "(failed)");
    xmlDoc* again = reparse(first, path);
    ASSERT_NE(again, nullptr) << first;
    // Indenting adds blank text; the plain text keeps the tree exactly.
    if (format == 0) {
      EXPECT_EQ(tree_of(again), tree) << first;
    }
    EXPECT_EQ(serialize(again, format), first);
    xmlFreeDoc(again);
  }
  xmlFreeDoc(doc);
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SaveRoundTrip, testing::ValuesIn(all_fixtures()), test_name);

// The suite must not pass by skipping everything.
TEST(SaveRoundTripCoverage, ManyFixturesParse) {
  int parsed = 0;
  for (const std::string& rel : all_fixtures()) {
    std::string path = std::string(QX_TEST_DATA_DIR) + "/" + rel;
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, 0);
    if (doc != nullptr) ++parsed;
    xmlFreeDoc(doc);
  }
  xmlResetLastError();
  EXPECT_GE(parsed, 10);
}

}  // namespace
