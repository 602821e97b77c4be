// quarnix validate: parse each file and validate it against its own DTD,
// or against one given with --dtd.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {
namespace {

// State shared by the hash-scan callbacks: valid starts at 1, and any declaration that fails sets
// it to 0.
struct DeclCheck {
  xmlValidCtxt* vctxt;
  xmlDoc* doc;
  int valid;
};

void check_element_decl(void* payload, void* data, const xmlChar*) {
  auto* dc = static_cast<DeclCheck*>(data);
  // Combining with &= keeps valid at 0 after the first failure, while the scan goes on so that
  // every bad declaration is still reported.
  dc->valid &= xmlValidateElementDecl(dc->vctxt, dc->doc, static_cast<xmlElement*>(payload));
}

void check_attribute_decl(void* payload, void* data, const xmlChar*) {
  auto* dc = static_cast<DeclCheck*>(data);
  dc->valid &= xmlValidateAttributeDecl(dc->vctxt, dc->doc, static_cast<xmlAttribute*>(payload));
}

// The declarations of the document's own subsets checked against each
// other (the document validation proper checks only their use).
int check_declarations(xmlValidCtxt* vctxt, xmlDoc* doc) {
  DeclCheck dc{vctxt, doc, 1};
  // Both the internal and the external subset are checked; either may be null and is then skipped.
  xmlDtd* subsets[2] = {doc->intSubset, doc->extSubset};
  for (xmlDtd* dtd : subsets) {
    if (dtd == nullptr) continue;
    if (dtd->elements != nullptr) xmlHashScan(dtd->elements, check_element_decl, &dc);
    if (dtd->attributes != nullptr) xmlHashScan(dtd->attributes, check_attribute_decl, &dc);
  }
  return dc.valid;
}

// One instance serves every file: the same validation context, and at most one shared DTD.
struct ValidateRun {
  xmlValidCtxt* vctxt;
  xmlDtd* dtd;  // the --dtd one, or null for each document's own
};

bool validate_one(const char* name, xmlDoc* doc, void* data) {
  auto* run = static_cast<ValidateRun*>(data);
  xmlSetStructuredErrorFunc(const_cast<char*>(name), report_error);
  int valid;
  // With --dtd, the document is checked only against that DTD, and its own declarations are not
  // cross-checked.
  if (run->dtd != nullptr) {
    valid = xmlValidateDtd(run->vctxt, doc, run->dtd);
  } else {
    valid = xmlValidateDocument(run->vctxt, doc);
    // Both checks always run, and the file is valid only if both return 1.
    valid &= check_declarations(run->vctxt, doc);
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return valid == 1;
}

}  // namespace

int cmd_validate(int argc, char** argv) {
  ParseOptions po;
  const char* dtd_file = nullptr;
  int first_file = argc;
  for (int i = 0; i < argc; i++) {
    // "--" ends the options, so a following file name may start with "--".
    if (std::strcmp(argv[i], "--") == 0) {
      first_file = i + 1;
      break;
    }
    if (std::strcmp(argv[i], "--dtd") == 0) {
      if (i + 1 >= argc) {
        std::fputs("quarnix validate: --dtd needs a file\n", stderr);
        return 2;
      }
      dtd_file = argv[++i];
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      if (!parse_option(argv[i], &po)) {
        return unknown_option("validate", argv[i]);
      }
      continue;
    }
    first_file = i;
    break;
  }
  if (first_file >= argc) {
    std::fputs("quarnix validate: no file given\n", stderr);
    return 2;
  }
  xmlDtd* dtd = nullptr;
  if (dtd_file != nullptr) {
    xmlSetStructuredErrorFunc(const_cast<char*>(dtd_file), report_error);
    // The DTD is read from the path as its system identifier, with no public identifier.
    dtd = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(dtd_file));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (dtd == nullptr) {
      std::fprintf(stderr, "%s: could not load the DTD\n", dtd_file);
      return 1;
    }
  } else {
    // The document's own external subset is needed to expand its entities.
    po.options |= XML_PARSE_LOAD_DTD;
  }
  // A single validation context is reused for all files.
  xmlValidCtxt* vctxt = xmlNewValidCtxt();
  if (vctxt == nullptr) {
    xmlFreeDtd(dtd);
    std::fputs("quarnix: out of memory\n", stderr);
    return 1;
  }
  ValidateRun run{vctxt, dtd};
  int status =
      check_each_file("validate", argv + first_file, argc - first_file, po, validate_one, &run);
  xmlFreeValidCtxt(vctxt);
  // dtd is null when --dtd was not given.
  xmlFreeDtd(dtd);
  return status;
}

}  // namespace qxcli
