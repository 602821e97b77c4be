// Fuzz target for regular expressions: the first line of the input is the
// pattern, each further line a string matched against it; the pattern is
// also tested for determinism.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/error.h"
#include "quarnix/regexp.h"
#include "quarnix/runtime.h"

namespace {
void ignore_error(void*, const xmlError*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 14)) return 0;
  char* str = static_cast<char*>(xmlMalloc(size + 1));
  if (str == nullptr) return 0;
  if (size > 0) memcpy(str, data, size);
  str[size] = 0;
  xmlSetStructuredErrorFunc(nullptr, ignore_error);

  char* nl = strchr(str, '\n');
  if (nl != nullptr) *nl = 0;
  xmlRegexpPtr re = xmlRegexpCompile(reinterpret_cast<xmlChar*>(str));
  if (re != nullptr) {
    xmlRegexpIsDeterminist(re);
    char* line = nl != nullptr ? nl + 1 : nullptr;
    while (line != nullptr) {
      char* next = strchr(line, '\n');
      if (next != nullptr) *next = 0;
      xmlRegexpExec(re, reinterpret_cast<xmlChar*>(line));
      line = next != nullptr ? next + 1 : nullptr;
    }
    xmlRegFreeRegexp(re);
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFree(str);
  return 0;
}
