// Version number, version check and the feature table.
#include <cstdio>

#include "quarnix/runtime.h"

namespace {

// 1 for each feature whose code is in this library, indexed by feature
// number (1..34). A feature answers 1 only once its subsystem is built:
// tests/abi/features.sh checks each yes against the exported symbols.
constexpr unsigned char kFeatures[35] = {
    0,           // 0: no feature
    1, 1, 1,     // 1-3: threads, tree, output
    1,           // 4: push
    1, 1, 1,     // 5-7: reader, pattern, writer
    1,           // 8: SAX1 events
    0, 0,        // 9-10: FTP, HTTP (never built)
    1,           // 11: DTD validation
    1,           // 12: HTML
    0,           // 13: legacy (never built)
    1, 1,        // 14-15: C14N, catalogs
    1, 1, 1,     // 16-18: XPath, XPointer, XInclude
    1, 1,        // 19-20: iconv, ISO-8859 converters
    0,           // 21: Unicode tables (never built)
    1, 1,        // 22-23: regular expressions, automata
    0,           // 24: expressions (never built)
    1, 1,        // 25-26: schema datatypes, Schematron
    1, 1,        // 27-28: modules, debug dumps
    0, 0, 0, 0,  // 29-32: memory and runtime debugging, zlib, ICU (never built)
    1,           // 33: lzma
    0,           // 34: RELAX NG (not built)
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
