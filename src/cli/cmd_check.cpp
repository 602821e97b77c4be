// quarnix check: parse each file and report every problem.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

int cmd_check(int argc, char** argv) {
  ParseOptions po;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--valid") == 0) {
      po.options |= XML_PARSE_VALIDATE;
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
  int status = 0;
  for (int i = first_file; i < argc; i++) {
    bool ok;
    int parse_status = 0;
    xmlFreeDoc(parse_file(argv[i], po, &ok, &parse_status));
    if (!ok || (parse_status & XML_STATUS_DTD_VALIDATION_FAILED) != 0) status = 1;
  }
  return status;
}

}  // namespace qxcli
