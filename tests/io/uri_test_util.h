// Helpers of the URI tests: results taken as strings, with a visible
// marker for null, and the string cast.
#ifndef QUARNIX_TESTS_IO_URI_TEST_UTIL_H
#define QUARNIX_TESTS_IO_URI_TEST_UTIL_H

#include <string>

#include "quarnix/runtime.h"

namespace qxtest {

inline constexpr const char* kNull = "<null>";

// Takes ownership of s and returns it as a string (kNull for null).
inline std::string take(xmlChar* s) {
  if (s == nullptr) return kNull;
  std::string out(reinterpret_cast<char*>(s));
  xmlFree(s);
  return out;
}

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace qxtest

#endif  // QUARNIX_TESTS_IO_URI_TEST_UTIL_H
