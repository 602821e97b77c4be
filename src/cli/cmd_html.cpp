// quarnix html: parse an HTML file and write it back as HTML (or as XML);
// also the HTML reading behind "check --html".
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

// Sets *ok false first, so every early return reports failure. A document built despite errors is
// returned, with *ok false because errNo is nonzero; null means nothing could be read.
xmlDoc* parse_html_file(const char* name, const ParseOptions& po, bool* ok) {
  *ok = false;
  if (!input_readable(name)) return nullptr;
  htmlParserCtxt* ctxt = htmlNewParserCtxt();
  if (ctxt == nullptr) {
    std::fputs("quarnix: out of memory\n", stderr);
    return nullptr;
  }
  // Only the options whose bits mean the same for HTML carry over.
  int options = po.options & (XML_PARSE_RECOVER | XML_PARSE_HUGE | XML_PARSE_NO_NETWORK);
  // Parser messages carry the file name through report_error until the handler is cleared after
  // parsing.
  xmlSetStructuredErrorFunc(const_cast<char*>(name), report_error);
  xmlDoc* doc;
  // "-" means standard input, read from file descriptor 0.
  if (std::strcmp(name, "-") == 0)
    doc = htmlCtxtReadFd(ctxt, 0, "-", nullptr, options);
  else
    doc = htmlCtxtReadFile(ctxt, name, nullptr, options);
  *ok = doc != nullptr && ctxt->errNo == 0;
  // This message is printed only when the parser recorded no error of its own, so a failure it has
  // already reported is not reported twice.
  if (doc == nullptr && xmlCtxtGetLastError(ctxt) == nullptr)
    std::fprintf(stderr, "%s: cannot be read\n", name);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  htmlFreeParserCtxt(ctxt);
  return doc;
}

// --encoding takes the next word only when there is one; as the last word it falls through to
// parse_option and is rejected as unknown if that does not accept it.
int cmd_html(int argc, char** argv) {
  ParseOptions po;
  const char* encoding = nullptr;
  const char* file = nullptr;
  bool format = false;
  bool as_xml = false;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--encoding") == 0 && i + 1 < argc) {
      encoding = argv[++i];
    } else if (std::strcmp(arg, "--format") == 0) {
      format = true;
    } else if (std::strcmp(arg, "--xml") == 0) {
      as_xml = true;
    } else if (parse_option(arg, &po)) {
      continue;
    } else if (arg[0] == '-' && arg[1] != 0) {
      return unknown_option("html", arg);
    } else if (file == nullptr) {
      file = arg;
    } else {
      std::fputs("quarnix html: one file at a time\n", stderr);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fputs("quarnix html: no file given\n", stderr);
    return 2;
  }
  bool ok;
  xmlDoc* doc = parse_html_file(file, po, &ok);
  if (doc == nullptr) return 1;
  int rc = 0;
  // Standard output is flushed before the XML branch writes straight to descriptor 1, so the two
  // kinds of output cannot end up out of order.
  std::fflush(stdout);
  if (as_xml) {
    int options = XML_SAVE_AS_XML | (format ? XML_SAVE_FORMAT : 0);
    xmlSaveCtxt* save = xmlSaveToFd(1, encoding, options);
    if (save == nullptr || xmlSaveDoc(save, doc) < 0) rc = 1;
    if (save != nullptr && xmlSaveClose(save) < 0) rc = 1;
  } else {
    // A named encoding is also declared in the document's Content-Type meta.
    if (encoding != nullptr) htmlSetMetaEncoding(doc, reinterpret_cast<const xmlChar*>(encoding));
    const char* enc = encoding;
    // Without --encoding, the encoding named in the document's own meta is used; this may be null.
    if (enc == nullptr) enc = reinterpret_cast<const char*>(htmlGetMetaEncoding(doc));
    if (htmlNodeDumpFileFormat(stdout, doc, reinterpret_cast<xmlNode*>(doc), enc, format ? 1 : 0) <
        0)
      rc = 1;
  }
  // Both branches report a failed write with the same message, naming the encoding only when one
  // was given.
  if (rc != 0)
    std::fprintf(stderr, "quarnix html: cannot write standard output%s%s\n",
                 encoding != nullptr ? " in " : "", encoding != nullptr ? encoding : "");
  xmlFreeDoc(doc);
  return rc;
}

}  // namespace qxcli
