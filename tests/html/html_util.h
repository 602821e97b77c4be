// Helpers of the HTML tests: a compact one-line form of a tree, parsing
// with options, and a SAX recorder that lists events as text.
#ifndef QUARNIX_TESTS_HTML_HTML_UTIL_H
#define QUARNIX_TESTS_HTML_HTML_UTIL_H

#include <string>
#include <string_view>
#include <vector>

#include "quarnix/quarnix.h"

namespace qxtest {

// The children of node as name(children) lists: elements "name" with
// "[a=v b]" attributes (b without value), text "'...'", comments
// "<!--...-->", CDATA "{...}". Siblings are separated by spaces.
std::string compact(const xmlNode* node);
// compact() of a document's root children, the DOCTYPE as "!name".
std::string compact_doc(const xmlDoc* doc);

// htmlReadMemory with options; the caller frees the document.
xmlDoc* read_html(std::string_view text, int options, const char* encoding = nullptr);

// The document pushed in chunks of the given size (0: one chunk) with
// terminate at the end.
xmlDoc* push_html(std::string_view text, int options, size_t chunk,
                  xmlCharEncoding enc = XML_CHAR_ENCODING_NONE);

// Records SAX events as text lines: "start p a=1 b", "end p", "text ...",
// "comment ...", "doctype name|public|system". Adjacent text is merged.
struct SaxLog {
  std::vector<std::string> events;
  std::vector<std::string> errors;
};
void sax_parse(std::string_view text, int options, SaxLog* log, size_t chunk = 0,
               const char* encoding = "UTF-8");

}  // namespace qxtest

#endif  // QUARNIX_TESTS_HTML_HTML_UTIL_H
