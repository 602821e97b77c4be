// Parser options, error reporting and file loading shared by the commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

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
      {"--xinclude", XML_PARSE_XINCLUDE},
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
bool input_readable(const char* name) {
  if (std::strcmp(name, "-") == 0) return true;
  struct stat st;
  int err = 0;
  if (stat(name, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else {
    int fd = open(name, O_RDONLY);
    if (fd < 0)
      err = errno;
    else
      close(fd);
  }
  if (err == 0) return true;
  std::fprintf(stderr, "quarnix: %s: %s\n", name, std::strerror(err));
  return false;
}

xmlDoc* parse_file(const char* name, const ParseOptions& po, bool* ok, int* status) {
  *ok = false;
  if (!input_readable(name)) return nullptr;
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
  if (status != nullptr) *status = xmlCtxtGetStatus(ctxt);
  // The parser leaves XInclude to the caller: process it on the tree.
  if (doc != nullptr && (po.options & XML_PARSE_XINCLUDE) != 0 &&
      xmlDocGetRootElement(doc) != nullptr && xmlXIncludeProcessFlags(doc, po.options) < 0)
    *ok = false;
  if (doc == nullptr && xmlCtxtGetLastError(ctxt) == nullptr)
    std::fprintf(stderr, "%s: cannot be read\n", name);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

void print_summary(const char* cmd, int files, int failed) {
  if (files > 1) std::fprintf(stderr, "quarnix %s: %d files, %d failed\n", cmd, files, failed);
}

int check_each_file(const char* cmd, char** files, int count, const ParseOptions& po,
                    bool (*check)(const char* name, xmlDoc* doc, void* data), void* data) {
  int failed = 0;
  for (int i = 0; i < count; i++) {
    bool ok;
    xmlDoc* doc = parse_file(files[i], po, &ok);
    if (doc == nullptr || !ok || !check(files[i], doc, data)) failed++;
    xmlFreeDoc(doc);
  }
  print_summary(cmd, count, failed);
  return failed > 0 ? 1 : 0;
}

}  // namespace qxcli
