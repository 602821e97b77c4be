// The quarnix command-line tool: one subcommand per job, each a thin layer
// over the library's public interface, in a file of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace {

int usage(FILE* out) {
  std::fputs(
      "usage: quarnix COMMAND [OPTIONS] [FILE...]     ('-' is standard input)\n"
      "\n"
      "commands:\n"
      "  check FILE...        report every error; --valid, --html, --tree-check\n"
      "  format FILE          write the document indented\n"
      "  cat FILE             write the document back as it is\n"
      "  xpath EXPR FILE...   print what an XPath expression selects\n"
      "  validate FILE...     validate against the document's DTD (or --dtd FILE)\n"
      "  html FILE            parse HTML and write it back as HTML or XML\n"
      "  c14n FILE            write the canonical form (--exclusive, --1.1, ...)\n"
      "  catalog ACTION ...   resolve through catalogs, or edit a catalog file\n"
      "  dump FILE            print the debug dump of the document's tree\n"
      "  xinclude FILE        write the document with its XInclude inclusions processed\n"
      "  stream FILE          one line per node as the reader walks it (--pattern P)\n"
      "  schematron SCHEMA FILE...  validate against a rule-based (Schematron) schema\n"
      "  features             list the library's features and whether each is built\n"
      "  help [COMMAND]       print the manual, or one command's part of it\n"
      "  --version            print the library version\n"
      "\n"
      "parser options (every command that reads XML):\n"
      "  --recover  --noent  --dtdload  --dtdattr  --huge  --nonet  --xinclude\n"
      "\n"
      "'quarnix help COMMAND' or 'quarnix COMMAND --help' describes a command's options;\n"
      "'man quarnix' has the whole manual.\n",
      out);
  return out == stdout ? 0 : 2;
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

// Every command by name; keep in step with usage().
constexpr Command kCommands[] = {
    {"check", qxcli::cmd_check},        // well-formedness (and validity, HTML)
    {"format", qxcli::cmd_format},      // indented output
    {"cat", qxcli::cmd_cat},            // output as read
    {"xpath", qxcli::cmd_xpath},        // XPath queries
    {"validate", qxcli::cmd_validate},  // DTD validation
    {"html", qxcli::cmd_html},          // HTML in, HTML or XML out
    {"c14n", qxcli::cmd_c14n},          // canonical XML
    {"catalog", qxcli::cmd_catalog},    // catalog lookups and editing
    {"dump", qxcli::cmd_dump},          // debug dump of a tree
    {"features", qxcli::cmd_features},  // built-in features
    {"xinclude", qxcli::cmd_xinclude},  // XInclude processing
    {"schematron", qxcli::cmd_schematron},  // rule-based validation
    {"stream", qxcli::cmd_stream},      // the text reader's walk
};

// Whether --help stands among a command's options (before any "--").
bool wants_help(int argc, char** argv) {
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  if (argc < 2) return usage(stderr);
  const char* cmd = argv[1];
  int rc = -1;
  if (std::strcmp(cmd, "--version") == 0 || std::strcmp(cmd, "version") == 0) {
    // The numeric form 21405 reads as 2.14.5.
    long n = std::strtol(xmlParserVersion, nullptr, 10);
    std::printf("quarnix %ld.%ld.%ld (%s)\n", n / 10000, n / 100 % 100, n % 100, xmlParserVersion);
    rc = 0;
  } else if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0) {
    rc = usage(stdout);
  } else if (std::strcmp(cmd, "help") == 0) {
    rc = argc > 2 ? qxcli::print_help(argv[2], stdout) : qxcli::print_help(nullptr, stdout);
  } else {
    for (const Command& c : kCommands) {
      if (std::strcmp(cmd, c.name) == 0) {
        rc = wants_help(argc - 2, argv + 2) ? qxcli::print_help(c.name, stdout)
                                            : c.run(argc - 2, argv + 2);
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
