// Helpers of the tree-building handler tests: string casts and a
// structured error handler that keeps every report.
#ifndef QUARNIX_TESTS_PARSER_SAX2_TEST_UTIL_H
#define QUARNIX_TESTS_PARSER_SAX2_TEST_UTIL_H

#include <string>
#include <vector>

#include "quarnix/quarnix.h"

namespace qxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) {
  return s == nullptr ? "(null)" : std::string(reinterpret_cast<const char*>(s));
}

// One report as a context's structured handler saw it.
struct Report {
  int domain, code, level;
  std::string message;
};

// Structured handler appending to the std::vector<Report> at data.
inline void collect(void* data, const xmlError* err) {
  static_cast<std::vector<Report>*>(data)->push_back(
      {err->domain, err->code, err->level, err->message != nullptr ? err->message : ""});
}

}  // namespace qxtest

#endif  // QUARNIX_TESTS_PARSER_SAX2_TEST_UTIL_H
