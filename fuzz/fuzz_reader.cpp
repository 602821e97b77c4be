// Fuzz target for the text reader. The first two bytes pick parser options
// from a safe set (no file or network access); the rest is the document.
// The reader walks every node calling the queries, moves through the
// attributes and their values, expands or serializes some subtrees and
// skips others. When the document also parses as a tree, a second reader
// (reading without skips) and a walker over the tree must give the same
// node sequence.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"

namespace {

constexpr int kOptionSet[] = {
    XML_PARSE_RECOVER,  XML_PARSE_SUBST_ENTITIES, XML_PARSE_DEFAULT_ATTRS,
    XML_PARSE_VALIDATE, XML_PARSE_DROP_BLANKS,    XML_PARSE_SAX1,
    XML_PARSE_NS_CLEAN, XML_PARSE_CDATA_AS_TEXT,  XML_PARSE_NO_XINCLUDE_NODES};

void quiet(void*, const xmlError*) {}

// Every query on the current node; results are freed, not checked.
void query(xmlTextReader* r) {
  xmlTextReaderNodeType(r);
  xmlTextReaderDepth(r);
  xmlTextReaderConstName(r);
  xmlTextReaderConstLocalName(r);
  xmlTextReaderConstPrefix(r);
  xmlTextReaderConstNamespaceUri(r);
  xmlTextReaderConstValue(r);
  xmlTextReaderConstXmlLang(r);
  xmlTextReaderConstBaseUri(r);
  xmlTextReaderIsEmptyElement(r);
  xmlTextReaderHasValue(r);
  xmlFree(xmlTextReaderName(r));
  xmlFree(xmlTextReaderValue(r));
  xmlFree(xmlTextReaderLookupNamespace(r, nullptr));
  int count = xmlTextReaderAttributeCount(r);
  for (int i = 0; i <= count; ++i) xmlFree(xmlTextReaderGetAttributeNo(r, i));
  xmlFree(xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>("xmlns")));
  while (xmlTextReaderMoveToNextAttribute(r) == 1) {
    xmlTextReaderConstName(r);
    xmlTextReaderConstValue(r);
    xmlTextReaderDepth(r);
    while (xmlTextReaderReadAttributeValue(r) == 1) xmlTextReaderConstValue(r);
  }
  xmlTextReaderMoveToElement(r);
}

// depth type name value per node; the end line of an element without
// children is dropped (a walker over a tree cannot tell it).
std::vector<std::string> sequence(xmlTextReader* r, int* rc) {
  std::vector<std::string> out;
  std::string last_start;
  while ((*rc = xmlTextReaderRead(r)) == 1) {
    int type = xmlTextReaderNodeType(r);
    const xmlChar* name = xmlTextReaderConstName(r);
    const xmlChar* value = xmlTextReaderConstValue(r);
    std::string key = std::to_string(xmlTextReaderDepth(r)) + " " +
                      (name != nullptr ? reinterpret_cast<const char*>(name) : "");
    // The start line right before, of the same depth and name.
    if (type == XML_READER_TYPE_END_ELEMENT && !out.empty() && out.back() == last_start &&
        last_start == "1 " + key + " ")
      continue;
    std::string line = std::to_string(type) + " " + key + " " +
                       (value != nullptr ? reinterpret_cast<const char*>(value) : "");
    if (type == XML_READER_TYPE_ELEMENT) last_start = line;
    out.push_back(line);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, quiet);
    return true;
  }();
  (void)init;
  if (size < 2 || size > 100000) return 0;
  int bits = data[0] | (data[1] << 8);
  int options =
      XML_PARSE_NO_NETWORK | XML_PARSE_NO_XXE | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS;
  for (size_t i = 0; i < std::size(kOptionSet); ++i)
    if ((bits >> i) & 1) options |= kOptionSet[i];
  const char* doc = reinterpret_cast<const char*>(data + 2);
  int len = static_cast<int>(size - 2);

  // Everything on every node, with expansion and skips.
  xmlTextReader* r = xmlReaderForMemory(doc, len, "fuzz.xml", nullptr, options);
  if (r == nullptr) return 0;
  xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
  int n = 0;
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    query(r);
    ++n;
    if (n % 5 == 0) xmlTextReaderExpand(r);
    if (n % 7 == 0) xmlFree(xmlTextReaderReadOuterXml(r));
    if (n % 11 == 0) xmlFree(xmlTextReaderReadString(r));
    if (n % 13 == 0 && xmlTextReaderNext(r) != 1) break;
    if ((bits & 0x8000) != 0 && n == 3) xmlTextReaderPreserve(r);
  }
  xmlTextReaderIsValid(r);
  if ((bits & 0x8000) != 0) {
    xmlDoc* kept = xmlTextReaderCurrentDoc(r);
    xmlFreeTextReader(r);
    xmlFreeDoc(kept);
  } else {
    xmlFreeTextReader(r);
  }

  // The reader's sequence against a walker over the tree parse.
  if ((options & (XML_PARSE_RECOVER | XML_PARSE_SUBST_ENTITIES)) != 0) return 0;
  xmlDoc* tree = xmlReadMemory(doc, len, "fuzz.xml", nullptr, options);
  if (tree == nullptr) return 0;
  r = xmlReaderForMemory(doc, len, "fuzz.xml", nullptr, options);
  int rc_read = -1;
  std::vector<std::string> read = sequence(r, &rc_read);
  xmlFreeTextReader(r);
  xmlTextReader* w = xmlReaderWalker(tree);
  int rc_walk = -1;
  std::vector<std::string> walked = sequence(w, &rc_walk);
  xmlFreeTextReader(w);
  xmlFreeDoc(tree);
  if (rc_read == 0 && rc_walk == 0 && read != walked) {
    for (const std::string& l : read) fprintf(stderr, "read: %s\n", l.c_str());
    for (const std::string& l : walked) fprintf(stderr, "walk: %s\n", l.c_str());
    abort();
  }
  return 0;
}
