// The text reader's preservation patterns and XInclude processing.
#include "stream/reader_hooks.h"

namespace qx::reader {

bool match_patterns(xmlTextReader*, xmlNode*) { return false; }

void free_patterns(xmlTextReader* r) { r->patterns.clear(); }

int process_xinclude(xmlTextReader*, xmlNode*) { return 0; }

void free_xinclude(xmlTextReader*) {}

}  // namespace qx::reader

using namespace qx::reader;

QUARNIX_API int xmlTextReaderPreservePattern(xmlTextReaderPtr r, const xmlChar* pattern,
                                             const xmlChar**) {
  if (r == nullptr || pattern == nullptr) return -1;
  return -1;
}
