// Version number, version check and the feature table.
#include <cstdio>

#include "quarnix/runtime.h"

namespace {

// 1 for each built-in feature, indexed by feature number (1..34).
constexpr unsigned char kFeatures[35] = {
    0,                       // 0: no feature
    1, 1, 1, 1, 1, 1, 1, 1,  // 1-8
    0, 0,                    // 9-10
    1, 1,                    // 11-12
    0,                       // 13
    1, 1, 1, 1, 1, 1, 1,     // 14-20
    0,                       // 21
    1, 1,                    // 22-23
    0,                       // 24
    1, 1, 1, 1,              // 25-28
    0, 0, 0, 0,              // 29-32
    1, 1,                    // 33-34
};

}  // namespace

extern "C" {

QUARNIX_API extern const char* const xmlParserVersion = "21405";

QUARNIX_API void xmlCheckVersion(int version) {
  xmlInitParser();
  if (version < 20000 || version > 29999) {
    std::fprintf(stderr, "Fatal: program compiled against quarnix %d using quarnix %d\n",
                 version / 10000, 2);
    return;
  }
  if (version > 21499) {
    std::fprintf(stderr, "Warning: program compiled against quarnix %d using older %d\n",
                 version / 100, 214);
  }
}

QUARNIX_API int xmlHasFeature(xmlFeature feature) {
  int n = static_cast<int>(feature);
  if (n < 1 || n > 34) return 0;
  return kFeatures[n];
}

}  // extern "C"
