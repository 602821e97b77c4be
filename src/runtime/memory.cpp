// The five memory hooks. They start as the C library's allocator; a
// caller may replace them before any other thread uses the library.
#include <cstdlib>
#include <cstring>

#include "quarnix/runtime.h"

namespace {

// Default strdup hook: allocates through xmlMalloc like xmlCharStrdup.
char* default_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(xmlMalloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

}  // namespace

extern "C" {
QUARNIX_API xmlFreeFunc xmlFree = std::free;
QUARNIX_API xmlMallocFunc xmlMalloc = std::malloc;
QUARNIX_API xmlMallocFunc xmlMallocAtomic = std::malloc;
QUARNIX_API xmlReallocFunc xmlRealloc = std::realloc;
QUARNIX_API xmlStrdupFunc xmlMemStrdup = default_strdup;
}
