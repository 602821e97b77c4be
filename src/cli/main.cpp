// The quarnix command-line tool.
#include <cstdio>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

int usage(FILE* out) {
  std::fputs(
      "usage: quarnix --version\n"
      "       quarnix --help\n",
      out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  if (argc < 2) return usage(stderr);
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("quarnix %s\n", "21405");
    return 0;
  }
  if (std::strcmp(argv[1], "--help") == 0) return usage(stdout);
  return usage(stderr);
}
