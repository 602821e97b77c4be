// Fuzz target for URIs: parses the input, writes it back out and resolves
// its two halves against each other, both ways.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/runtime.h"
#include "quarnix/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  char* str = static_cast<char*>(xmlMalloc(size + 1));
  if (str == nullptr) return 0;
  if (size > 0) memcpy(str, data, size);
  str[size] = 0;

  xmlURIPtr uri = xmlParseURI(str);
  if (uri != nullptr) {
    xmlFree(xmlSaveUri(uri));
    xmlFreeURI(uri);
  }
  uri = xmlParseURIRaw(str, 1);
  if (uri != nullptr) {
    xmlFree(xmlSaveUri(uri));
    xmlFreeURI(uri);
  }
  xmlFree(xmlURIEscape(reinterpret_cast<xmlChar*>(str)));

  // The first half of the text is the reference, the rest the base.
  size_t half = strlen(str) / 2;
  char* base = str + half;
  xmlChar* ref = reinterpret_cast<xmlChar*>(xmlMalloc(half + 1));
  if (ref != nullptr) {
    memcpy(ref, str, half);
    ref[half] = 0;
    xmlFree(xmlBuildURI(ref, reinterpret_cast<xmlChar*>(base)));
    xmlFree(xmlBuildURI(reinterpret_cast<xmlChar*>(base), ref));
    xmlFree(xmlBuildRelativeURI(ref, reinterpret_cast<xmlChar*>(base)));
    xmlFree(ref);
  }
  xmlNormalizeURIPath(str);
  xmlFree(str);
  return 0;
}
