// quarnix check: parse each file and report every problem.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

int cmd_check(int argc, char** argv) {
  ParseOptions po;
  bool html = false;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      if (std::strcmp(argv[i], "--html") == 0) {
        html = true;
        continue;
      }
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
  int status = 0;
  for (int i = first_file; i < argc; i++) {
    bool ok;
    xmlFreeDoc(html ? parse_html_file(argv[i], po, &ok) : parse_file(argv[i], po, &ok));
    if (!ok) status = 1;
  }
  return status;
}

}  // namespace qxcli
