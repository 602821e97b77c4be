// quarnix dump: the debug dump of a document, or of its DTD or entity
// tables.
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace qxcli {

// Options are read only until the file name; any later word is a second file and an error, even
// one starting with "--".
int cmd_dump(int argc, char** argv) {
  ParseOptions po;
  bool dtd = false;
  bool entities = false;
  const char* file = nullptr;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (file == nullptr && std::strcmp(arg, "--dtd") == 0) {
      dtd = true;
    } else if (file == nullptr && std::strcmp(arg, "--entities") == 0) {
      entities = true;
    } else if (file == nullptr && arg[0] == '-' && arg[1] == '-') {
      if (!parse_option(arg, &po)) {
        return unknown_option("dump", arg);
      }
    } else if (file == nullptr) {
      file = arg;
    } else {
      std::fputs("quarnix dump: one file only\n", stderr);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fputs("quarnix dump: no file given\n", stderr);
    return 2;
  }
  bool ok;
  // parse_file sets ok false when the document had errors but could still be built.
  xmlDoc* doc = parse_file(file, po, &ok);
  // Only a document that could not be built at all stops here; one with errors is still dumped,
  // and ok only decides the exit status.
  if (doc == nullptr) return 1;
  if (dtd) xmlDebugDumpDTD(stdout, xmlGetIntSubset(doc));
  if (entities) xmlDebugDumpEntities(stdout, doc);
  // --dtd and --entities may be combined; the whole document is dumped only when neither was
  // given.
  if (!dtd && !entities) xmlDebugDumpDocument(stdout, doc);
  xmlFreeDoc(doc);
  return ok ? 0 : 1;
}

}  // namespace qxcli
