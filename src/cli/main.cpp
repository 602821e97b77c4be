// The quarnix command-line tool: one subcommand per job, each a thin layer
// over the library's public interface, in a file of its own.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace {

int usage(FILE* out) {
  std::fputs(
      "usage: quarnix COMMAND [OPTIONS] [FILE...]\n"
      "\n"
      "commands:\n"
      "  check FILE...   parse each file ('-' for standard input) and report every\n"
      "                  error as FILE:LINE:COL: level: message, with the source\n"
      "                  line and a caret; exit 0 when all are well formed, else 1\n"
      "  format FILE     write the document indented\n"
      "  cat FILE        write the document back as it is\n"
      "  features        list the library's features and whether each is built in\n"
      "  catalog [--catalog FILE]... resolve ID\n"
      "                  resolve a public or system identifier or a URI through\n"
      "                  the given catalogs (default: XML_CATALOG_FILES or the\n"
      "                  system catalog); 'dump' writes them out\n"
      "  catalog add TYPE ORIG REPLACE FILE | del VALUE FILE | create FILE\n"
      "                  edit a catalog file\n"
      "  c14n [--exclusive] [--with-comments] [--1.1] [--xpath EXPR]\n"
      "       [--ns PREFIX=URI]... [--inclusive-ns PREFIXES] FILE\n"
      "                  write the canonical form of the document, or of the\n"
      "                  nodes EXPR selects\n"
      "  xpath EXPR FILE...\n"
      "                  evaluate an XPath expression on each file: node sets one\n"
      "                  serialized node per line, other values as text; exit 1\n"
      "                  when the node set is empty, 2 on a malformed expression\n"
      "  --version       print the library version\n"
      "  --help          print this help\n"
      "\n"
      "parser options (check):\n"
      "  --recover       keep parsing after errors\n"
      "  --noent         substitute entity references by their content\n"
      "  --dtdload       load the external DTD subset\n"
      "  --dtdattr       add attributes defaulted by the DTD (implies --dtdload)\n"
      "  --huge          raise the parser's hard limits\n"
      "  --nonet         refuse network access (the default)\n"
      "\n"
      "output options (format, cat):\n"
      "  --indent N      indent by N spaces per level (format; default 2)\n"
      "  --no-indent     break lines but do not indent (format)\n"
      "  --encoding NAME write in this encoding (characters it lacks become\n"
      "                  character references)\n"
      "  -o FILE         write to FILE instead of standard output\n"
      "\n"
      "xpath options:\n"
      "  --count         print the number of nodes instead of the nodes\n"
      "  --ns PREFIX=URI bind a namespace prefix (repeatable)\n"
      "  --var NAME=VALUE\n"
      "                  bind a string variable (repeatable)\n",
      out);
  return out == stdout ? 0 : 2;
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

// Every command by name; keep in step with usage().
constexpr Command kCommands[] = {
    {"check", qxcli::cmd_check},
    {"format", qxcli::cmd_format},
    {"cat", qxcli::cmd_cat},
    {"features", qxcli::cmd_features},
    {"catalog", qxcli::cmd_catalog},
    {"c14n", qxcli::cmd_c14n},
    {"xpath", qxcli::cmd_xpath},
};

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  if (argc < 2) return usage(stderr);
  const char* cmd = argv[1];
  int rc = -1;
  if (std::strcmp(cmd, "--version") == 0 || std::strcmp(cmd, "version") == 0) {
    std::printf("quarnix %s\n", xmlParserVersion);
    rc = 0;
  } else if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "help") == 0) {
    rc = usage(stdout);
  } else {
    for (const Command& c : kCommands) {
      if (std::strcmp(cmd, c.name) == 0) {
        rc = c.run(argc - 2, argv + 2);
        break;
      }
    }
    if (rc < 0) {
      std::fprintf(stderr, "quarnix: unknown command '%s'\n", cmd);
      rc = usage(stderr);
    }
  }
  xmlCleanupParser();
  return rc;
}
