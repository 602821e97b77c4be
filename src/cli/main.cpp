// The quarnix command-line tool: one subcommand per job, each a thin layer
// over the library's public interface.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

struct FeatureName {
  xmlFeature feature;
  const char* name;
};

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
      "  -o FILE         write to FILE instead of standard output\n",
      out);
  return out == stdout ? 0 : 2;
}

// Parser option flags shared by the commands that parse.
struct ParseOptions {
  int options = XML_PARSE_NO_NETWORK;
};

// Consumes a parser option at argv[i]; false when it is not one.
bool parse_option(const char* arg, ParseOptions* po) {
  struct Flag {
    const char* name;
    int bits;
  };
  static constexpr Flag kFlags[] = {
      {"--recover", XML_PARSE_RECOVER},
      {"--noent", XML_PARSE_SUBST_ENTITIES},
      {"--dtdload", XML_PARSE_LOAD_DTD},
      {"--dtdattr", XML_PARSE_LOAD_DTD | XML_PARSE_DEFAULT_ATTRS},
      {"--huge", XML_PARSE_HUGE},
      {"--nonet", XML_PARSE_NO_NETWORK},
  };
  for (const Flag& f : kFlags) {
    if (std::strcmp(arg, f.name) == 0) {
      po->options |= f.bits;
      return true;
    }
  }
  return false;
}

const char* level_name(xmlErrorLevel level) {
  switch (level) {
    case XML_ERR_WARNING:
      return "warning";
    case XML_ERR_ERROR:
      return "error";
    case XML_ERR_FATAL:
      return "fatal";
    default:
      return "note";
  }
}

// Prints one report as FILE:LINE:COL: level: message, then the source line
// and a caret through the library's own context printer.
void report_error(void* data, const xmlError* err) {
  const char* fallback = static_cast<const char*>(data);
  const char* file = err->file != nullptr ? err->file : fallback;
  const char* msg = err->message != nullptr ? err->message : "no message";
  size_t len = std::strlen(msg);
  while (len > 0 && (msg[len - 1] == '\n' || msg[len - 1] == '\r')) len--;
  std::fprintf(stderr, "%s:%d:%d: %s: %.*s\n", file, err->line, err->int2, level_name(err->level),
               int(len), msg);
  auto* ctxt = static_cast<xmlParserCtxt*>(err->ctxt);
  if (ctxt != nullptr && ctxt->input != nullptr) xmlParserPrintFileContext(ctxt->input);
}

// Parses name ("-": standard input) with the options, reporting every
// error. Returns the document (null when none could be built); *ok says
// whether it was well formed.
xmlDoc* parse_file(const char* name, const ParseOptions& po, bool* ok) {
  *ok = false;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    std::fputs("quarnix: out of memory\n", stderr);
    return nullptr;
  }
  xmlSetStructuredErrorFunc(const_cast<char*>(name), report_error);
  xmlDoc* doc;
  if (std::strcmp(name, "-") == 0)
    doc = xmlCtxtReadFd(ctxt, 0, "-", nullptr, po.options);
  else
    doc = xmlCtxtReadFile(ctxt, name, nullptr, po.options);
  // Namespace errors leave the document well formed but not
  // namespace-well-formed: both count as failures.
  *ok = doc != nullptr && (xmlCtxtGetStatus(ctxt) &
                           (XML_STATUS_NOT_WELL_FORMED | XML_STATUS_NOT_NS_WELL_FORMED)) == 0;
  if (doc == nullptr && xmlCtxtGetLastError(ctxt) == nullptr)
    std::fprintf(stderr, "%s: cannot be read\n", name);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

int cmd_check(int argc, char** argv) {
  ParseOptions po;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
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
    xmlFreeDoc(parse_file(argv[i], po, &ok));
    if (!ok) status = 1;
  }
  return status;
}

// format and cat: parse one file, then write it out with the save options.
int cmd_write(int argc, char** argv, bool format) {
  const char* cmd = format ? "format" : "cat";
  ParseOptions po;
  const char* encoding = nullptr;
  const char* output = nullptr;
  const char* file = nullptr;
  int indent = 2;
  bool no_indent = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "--encoding") == 0 && has_value) {
      encoding = argv[++i];
    } else if (std::strcmp(arg, "-o") == 0 && has_value) {
      output = argv[++i];
    } else if (format && std::strcmp(arg, "--indent") == 0 && has_value) {
      char* end;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 0 || n > 60) {
        std::fprintf(stderr, "quarnix format: --indent takes a number from 0 to 60\n");
        return 2;
      }
      indent = int(n);
    } else if (format && std::strcmp(arg, "--no-indent") == 0) {
      no_indent = true;
    } else if (parse_option(arg, &po)) {
      continue;
    } else if (arg[0] == '-' && arg[1] != 0) {
      std::fprintf(stderr, "quarnix %s: unknown or incomplete option '%s'\n", cmd, arg);
      return 2;
    } else if (file == nullptr) {
      file = arg;
    } else {
      std::fprintf(stderr, "quarnix %s: one file at a time\n", cmd);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fprintf(stderr, "quarnix %s: no file given\n", cmd);
    return 2;
  }
  // Formatting re-indents: blank text between elements is dropped first.
  if (format) po.options |= XML_PARSE_DROP_BLANKS;
  bool ok;
  xmlDoc* doc = parse_file(file, po, &ok);
  if (doc == nullptr) return 1;
  int options = 0;
  if (format) {
    options |= XML_SAVE_FORMAT;
    options |= (no_indent || indent == 0) ? XML_SAVE_NO_INDENT : XML_SAVE_INDENT;
  }
  xmlSaveCtxt* save = output != nullptr ? xmlSaveToFilename(output, encoding, options)
                                        : xmlSaveToFd(1, encoding, options);
  if (save == nullptr) {
    std::fprintf(stderr, "quarnix %s: cannot write %s%s%s\n", cmd,
                 output != nullptr ? output : "standard output", encoding != nullptr ? " in " : "",
                 encoding != nullptr ? encoding : "");
    xmlFreeDoc(doc);
    return 1;
  }
  if (format && indent > 0 && !no_indent) {
    char spaces[61];
    std::memset(spaces, ' ', size_t(indent));
    spaces[indent] = 0;
    xmlSaveSetIndentString(save, spaces);
  }
  int written = xmlSaveDoc(save, doc);
  int closed = xmlSaveClose(save);
  xmlFreeDoc(doc);
  if (written < 0 || closed < 0) {
    std::fprintf(stderr, "quarnix %s: writing failed\n", cmd);
    return 1;
  }
  return ok ? 0 : 1;
}

int cmd_features() {
  for (const FeatureName& f : kFeatures)
    std::printf("%-14s %s\n", f.name, xmlHasFeature(f.feature) ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  if (argc < 2) return usage(stderr);
  const char* cmd = argv[1];
  int rc;
  if (std::strcmp(cmd, "--version") == 0 || std::strcmp(cmd, "version") == 0) {
    std::printf("quarnix %s\n", xmlParserVersion);
    rc = 0;
  } else if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "help") == 0) {
    rc = usage(stdout);
  } else if (std::strcmp(cmd, "check") == 0) {
    rc = cmd_check(argc - 2, argv + 2);
  } else if (std::strcmp(cmd, "format") == 0 || std::strcmp(cmd, "cat") == 0) {
    rc = cmd_write(argc - 2, argv + 2, cmd[0] == 'f');
  } else if (std::strcmp(cmd, "features") == 0) {
    rc = cmd_features();
  } else {
    std::fprintf(stderr, "quarnix: unknown command '%s'\n", cmd);
    rc = usage(stderr);
  }
  xmlCleanupParser();
  return rc;
}
