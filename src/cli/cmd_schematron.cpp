// quarnix schematron: read a rule-based schema and validate each document
// against it, printing the failed asserts and fired reports.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {
namespace {

// Assert and report lines go to standard output as they are; every other
// error is reported like the parser's.
void report_schematron(void* data, const xmlError* err) {
  // Lines from the schematron validator are printed on standard output unchanged, without a file
  // label; every other domain goes to report_error.
  if (err->domain == XML_FROM_SCHEMATRONV && err->message != nullptr) {
    std::fputs(err->message, stdout);
    return;
  }
  report_error(data, err);
}

bool validate_one(const char* name, xmlDoc* doc, void* data) {
  auto* vctxt = static_cast<xmlSchematronValidCtxt*>(data);
  // The handler is set again for each document so that its messages carry that document's name.
  xmlSchematronSetValidStructuredErrors(vctxt, report_schematron, const_cast<char*>(name));
  int rc = xmlSchematronValidateDoc(vctxt, doc);
  // Flushed so that the assert lines on standard output appear before the summary line on standard
  // error.
  std::fflush(stdout);
  // A positive result counts failed asserts and fired reports, and a negative one means validation
  // did not run; both make the file fail.
  if (rc > 0) {
    std::fprintf(stderr, "%s: invalid (%d failed asserts and fired reports)\n", name, rc);
  } else if (rc < 0) {
    std::fprintf(stderr, "%s: validation could not run\n", name);
  }
  return rc == 0;
}

}  // namespace

int cmd_schematron(int argc, char** argv) {
  ParseOptions po;
  // OUT_ERROR is always set; --quiet adds OUT_QUIET.
  int flags = XML_SCHEMATRON_OUT_ERROR;
  int first = argc;
  // Options end at "--" or at the first word that does not start with "--". The next word is the
  // schema and every word after it is a document.
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      first = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--quiet") == 0) {
      flags |= XML_SCHEMATRON_OUT_QUIET;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      if (!parse_option(argv[i], &po)) return unknown_option("schematron", argv[i]);
      continue;
    }
    first = i;
    break;
  }
  if (first >= argc) {
    std::fputs("quarnix schematron: no schema given\n", stderr);
    return 2;
  }
  const char* schema_file = argv[first++];
  if (first >= argc) {
    std::fputs("quarnix schematron: no file given\n", stderr);
    return 2;
  }
  if (!input_readable(schema_file)) return 1;

  // Errors while reading the schema are labelled with the schema file's name.
  xmlSetStructuredErrorFunc(const_cast<char*>(schema_file), report_schematron);
  xmlSchematronParserCtxt* pctxt = xmlSchematronNewParserCtxt(schema_file);
  xmlSchematron* schema = xmlSchematronParse(pctxt);
  // The parser context is freed once parsing is done; the parsed schema is used on its own from
  // here on.
  xmlSchematronFreeParserCtxt(pctxt);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (schema == nullptr) {
    std::fprintf(stderr, "quarnix schematron: %s: not a usable schema\n", schema_file);
    return 1;
  }
  xmlSchematronValidCtxt* vctxt = xmlSchematronNewValidCtxt(schema, flags);
  if (vctxt == nullptr) {
    xmlSchematronFree(schema);
    std::fputs("quarnix: out of memory\n", stderr);
    return 1;
  }

  // check_each_file calls validate_one once per document with the shared validation context, and
  // its result is the exit status.
  int status = check_each_file("schematron", argv + first, argc - first, po, validate_one, vctxt);
  xmlSchematronFreeValidCtxt(vctxt);
  xmlSchematronFree(schema);
  return status;
}

}  // namespace qxcli
