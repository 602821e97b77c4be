// quarnix stream: walk a document with the text reader and print one line
// per node: depth, node type, name and value. With --pattern only the
// nodes a pattern matches are printed. Memory stays bounded: passed
// subtrees are freed as the reader moves on.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

namespace {

// Writes a value on one line: backslash, newline, carriage return and tab
// are written as \\, \n, \r and \t.
void print_value(const xmlChar* value) {
  for (const xmlChar* p = value; *p != 0; ++p) {
    switch (*p) {
      case '\\':
        std::fputs("\\\\", stdout);
        break;
      case '\n':
        std::fputs("\\n", stdout);
        break;
      case '\r':
        std::fputs("\\r", stdout);
        break;
      case '\t':
        std::fputs("\\t", stdout);
        break;
      default:
        std::putchar(*p);
    }
  }
}

void print_node(xmlTextReader* r) {
  const xmlChar* name = xmlTextReaderConstName(r);
  std::printf("%d %d %s", xmlTextReaderDepth(r), xmlTextReaderNodeType(r),
              name != nullptr ? reinterpret_cast<const char*>(name) : "");
  if (xmlTextReaderHasValue(r) == 1) {
    const xmlChar* value = xmlTextReaderConstValue(r);
    std::putchar(' ');
    if (value != nullptr) print_value(value);
  }
  std::putchar('\n');
}

}  // namespace

int cmd_stream(int argc, char** argv) {
  ParseOptions po;
  const char* pattern = nullptr;
  const char* file = nullptr;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (file == nullptr && std::strcmp(arg, "--pattern") == 0) {
      if (i + 1 >= argc) {
        std::fputs("quarnix stream: --pattern needs a pattern\n", stderr);
        return 2;
      }
      pattern = argv[++i];
    } else if (file == nullptr && arg[0] == '-' && arg[1] == '-') {
      if (!parse_option(arg, &po)) return unknown_option("stream", arg);
    } else if (file == nullptr) {
      file = arg;
    } else {
      std::fputs("quarnix stream: one file only\n", stderr);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fputs("quarnix stream: no file given\n", stderr);
    return 2;
  }
  xmlPattern* comp = nullptr;
  if (pattern != nullptr) {
    if (xmlPatternCompileSafe(reinterpret_cast<const xmlChar*>(pattern), nullptr, 0, nullptr,
                              &comp) != 0 ||
        comp == nullptr) {
      std::fprintf(stderr, "quarnix stream: invalid pattern '%s'\n", pattern);
      return 2;
    }
  }
  if (!input_readable(file)) {
    xmlFreePattern(comp);
    return 1;
  }
  bool stdin_input = std::strcmp(file, "-") == 0;
  xmlTextReader* r = stdin_input ? xmlReaderForFd(STDIN_FILENO, "-", nullptr, po.options)
                                 : xmlReaderForFile(file, nullptr, po.options);
  if (r == nullptr) {
    std::fprintf(stderr, "quarnix: %s: cannot read\n", file);
    xmlFreePattern(comp);
    return 1;
  }
  xmlTextReaderSetStructuredErrorHandler(r, report_error, const_cast<char*>(file));
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    if (comp != nullptr) {
      // End tags belong to the element already printed at its start.
      if (xmlTextReaderNodeType(r) == XML_READER_TYPE_END_ELEMENT) continue;
      if (xmlPatternMatch(comp, xmlTextReaderCurrentNode(r)) != 1) continue;
    }
    print_node(r);
  }
  xmlFreeTextReader(r);
  xmlFreePattern(comp);
  std::fflush(stdout);
  return rc == 0 ? 0 : 1;
}

}  // namespace qxcli
