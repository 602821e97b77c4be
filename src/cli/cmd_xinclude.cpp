// quarnix xinclude: parse one file, process its XInclude inclusions and
// write the result.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

// Takes one file, -o for an output file, and the two XInclude switches; other options go to
// parse_option.
int cmd_xinclude(int argc, char** argv) {
  ParseOptions po;
  const char* output = nullptr;
  const char* file = nullptr;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (std::strcmp(arg, "--nobasefix") == 0) {
      // --nobasefix and --nomarkers only add parser flags.
      po.options |= XML_PARSE_NO_BASE_FIX;
    } else if (std::strcmp(arg, "--nomarkers") == 0) {
      po.options |= XML_PARSE_NO_XINCLUDE_NODES;
    } else if (parse_option(arg, &po)) {
      continue;
    } else if (arg[0] == '-' && arg[1] != 0) {
      return unknown_option("xinclude", arg);
    } else if (file == nullptr) {
      file = arg;
    } else {
      std::fputs("quarnix xinclude: one file at a time\n", stderr);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fputs("quarnix xinclude: no file given\n", stderr);
    return 2;
  }
  // XInclude processing is always turned on, after the options have been read.
  po.options |= XML_PARSE_XINCLUDE;
  bool ok;
  xmlDoc* doc = parse_file(file, po, &ok);
  if (doc == nullptr) return 1;
  xmlSaveCtxt* save =
      output != nullptr ? xmlSaveToFilename(output, nullptr, 0) : xmlSaveToFd(1, nullptr, 0);
  if (save == nullptr) {
    std::fprintf(stderr, "quarnix xinclude: cannot write %s\n",
                 output != nullptr ? output : "standard output");
    xmlFreeDoc(doc);
    return 1;
  }
  int written = xmlSaveDoc(save, doc);
  int closed = xmlSaveClose(save);
  xmlFreeDoc(doc);
  // Status 0 only when parsing had no errors and both the write and the close succeeded.
  return ok && written >= 0 && closed >= 0 ? 0 : 1;
}

}  // namespace qxcli
