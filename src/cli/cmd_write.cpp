// quarnix format and cat: parse one file and write it out again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace qxcli {

namespace {

// Parses one file, then writes it out with the save options.
int write_doc(int argc, char** argv, bool format) {
  // The command name is used in every message, so format and cat report under their own names.
  const char* cmd = format ? "format" : "cat";
  ParseOptions po;
  const char* encoding = nullptr;
  const char* output = nullptr;
  const char* file = nullptr;
  // Without --indent, formatting indents by two spaces.
  int indent = 2;
  bool no_indent = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // Options that take a value match only when another word follows; otherwise they fall through
    // to parse_option and may end as unknown options.
    bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "--encoding") == 0 && has_value) {
      encoding = argv[++i];
    } else if (std::strcmp(arg, "-o") == 0 && has_value) {
      output = argv[++i];
    } else if (format && std::strcmp(arg, "--indent") == 0 && has_value) {
      char* end;
      long n = std::strtol(argv[++i], &end, 10);
      // Anything left after the number, or a value outside 0 to 60, is rejected; 60 is also the
      // most the spaces buffer below can hold.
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
      return unknown_option(cmd, arg);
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
    // --no-indent or --indent 0 keeps line breaks but no indentation.
    options |= (no_indent || indent == 0) ? XML_SAVE_NO_INDENT : XML_SAVE_INDENT;
  }
  // -o writes to the named file; otherwise output goes to descriptor 1.
  xmlSaveCtxt* save = output != nullptr ? xmlSaveToFilename(output, encoding, options)
                                        : xmlSaveToFd(1, encoding, options);
  if (save == nullptr) {
    std::fprintf(stderr, "quarnix %s: cannot write %s%s%s\n", cmd,
                 output != nullptr ? output : "standard output", encoding != nullptr ? " in " : "",
                 encoding != nullptr ? encoding : "");
    xmlFreeDoc(doc);
    return 1;
  }
  // Builds a string of indent spaces: 61 bytes hold up to 60 spaces and the terminating NUL, so
  // --indent 4 gives "    ".
  if (format && indent > 0 && !no_indent) {
    char spaces[61];
    std::memset(spaces, ' ', size_t(indent));
    spaces[indent] = 0;
    xmlSaveSetIndentString(save, spaces);
  }
  int written = xmlSaveDoc(save, doc);
  // The save context is closed even when writing failed, and both results are checked, since
  // buffered output may fail only at close.
  int closed = xmlSaveClose(save);
  xmlFreeDoc(doc);
  if (written < 0 || closed < 0) {
    std::fprintf(stderr, "quarnix %s: writing failed\n", cmd);
    return 1;
  }
  // A document parsed with errors is still written, but the status is 1.
  return ok ? 0 : 1;
}

}  // namespace

// format re-indents the output; cat writes it without formatting.
int cmd_format(int argc, char** argv) { return write_doc(argc, argv, true); }

int cmd_cat(int argc, char** argv) { return write_doc(argc, argv, false); }

}  // namespace qxcli
