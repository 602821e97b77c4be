// quarnix features: which optional features the library has built in.
#include <cstdio>

#include "cli.h"

namespace qxcli {

namespace {

// Pairs a feature id from the library with the name this command prints for it.
struct FeatureName {
  xmlFeature feature;
  const char* name;
};

// The table order is the output order. Each line is the name padded to 14 columns, then yes or no
// from xmlHasFeature; "debug-runtime", the longest name at 13 characters, still leaves one space
// before the answer.
constexpr FeatureName kFeatures[] = {
    {XML_FEATURE_THREADS, "threads"},
    {XML_FEATURE_TREE, "tree"},
    {XML_FEATURE_OUTPUT, "output"},
    {XML_FEATURE_PUSH, "push"},
    {XML_FEATURE_READER, "reader"},
    {XML_FEATURE_PATTERN, "pattern"},
    {XML_FEATURE_WRITER, "writer"},
    {XML_FEATURE_SAX1, "sax1"},
    {XML_FEATURE_FTP, "ftp"},
    {XML_FEATURE_HTTP, "http"},
    {XML_FEATURE_VALID, "valid"},
    {XML_FEATURE_HTML, "html"},
    {XML_FEATURE_LEGACY, "legacy"},
    {XML_FEATURE_C14N, "c14n"},
    {XML_FEATURE_CATALOG, "catalog"},
    {XML_FEATURE_XPATH, "xpath"},
    {XML_FEATURE_XPTR, "xpointer"},
    {XML_FEATURE_XINCLUDE, "xinclude"},
    {XML_FEATURE_ICONV, "iconv"},
    {XML_FEATURE_ISO8859X, "iso8859x"},
    {XML_FEATURE_UNICODE, "unicode"},
    {XML_FEATURE_REGEXP, "regexp"},
    {XML_FEATURE_AUTOMATA, "automata"},
    {XML_FEATURE_EXPR, "expr"},
    {XML_FEATURE_SCHEMAS, "schemas"},
    {XML_FEATURE_SCHEMATRON, "schematron"},
    {XML_FEATURE_MODULES, "modules"},
    {XML_FEATURE_DEBUG, "debug"},
    {XML_FEATURE_DEBUG_MEMORY, "debug-memory"},
    {XML_FEATURE_DEBUG_RUNTIME, "debug-runtime"},
    {XML_FEATURE_ZLIB, "zlib"},
    {XML_FEATURE_ICU, "icu"},
    {XML_FEATURE_LZMA, "lzma"},
    {XML_FEATURE_RELAXNG, "relaxng"},
};

}  // namespace

// Arguments are ignored and the status is always 0, whatever is built in.
int cmd_features(int, char**) {
  for (const FeatureName& f : kFeatures)
    std::printf("%-14s %s\n", f.name, xmlHasFeature(f.feature) ? "yes" : "no");
  return 0;
}

}  // namespace qxcli
