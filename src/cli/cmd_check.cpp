// quarnix check: parse each file and report every problem.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

int cmd_check(int argc, char** argv) {
  ParseOptions po;
  bool tree_check = false;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--tree-check") == 0) {
      tree_check = true;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      if (!parse_option(argv[i], &po)) {
        std::fprintf(stderr, "quarnix check: unknown option '%s'\n", argv[i]);
        return 2;
      }
      continue;
    }
    first_file = i;
    break;
  }
  if (first_file >= argc) {
    std::fputs("quarnix check: no file given\n", stderr);
    return 2;
  }
  int failed = 0;
  for (int i = first_file; i < argc; i++) {
    bool ok;
    xmlDoc* doc = parse_file(argv[i], po, &ok);
    // The structural check prints one "ERROR N: message" line per fault.
    if (tree_check && doc != nullptr && xmlDebugCheckDocument(stdout, doc) != 0) ok = false;
    if (!ok) failed++;
    xmlFreeDoc(doc);
  }
  print_summary("check", argc - first_file, failed);
  return failed > 0 ? 1 : 0;
}

}  // namespace qxcli
