// quarnix catalog: resolve identifiers through catalogs, and create, edit
// and dump catalog files.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace qxcli {
namespace {

// Reinterprets the same bytes as xmlChar without copying, so the result is only valid while s is.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Prints the reason and the usage text on standard error and returns 2, the status for a bad
// command line; failures while running return 1 instead.
int usage_error(const char* what) {
  std::fprintf(stderr, "quarnix catalog: %s\n", what);
  std::fputs(
      "usage: quarnix catalog [--catalog FILE]... resolve PUBLIC-OR-SYSTEM-ID\n"
      "       quarnix catalog [--catalog FILE]... dump\n"
      "       quarnix catalog add TYPE ORIG REPLACE FILE\n"
      "       quarnix catalog del VALUE FILE\n"
      "       quarnix catalog create FILE\n",
      stderr);
  return 2;
}

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Writes catal to path through a memory copy, so that a catalog read
// lazily from path is complete before the file is rewritten.
bool write_catalog(xmlCatalog* catal, const char* path) {
  char* text = nullptr;
  size_t size = 0;
  // The buffer grows as the dump is written; text and size hold its final contents only after the
  // stream is closed, and text must then be released with free.
  FILE* mem = open_memstream(&text, &size);
  if (mem == nullptr) return false;
  xmlACatalogDump(catal, mem);
  // Closing comes before the file is opened, so the whole dump is already in memory when the open
  // truncates path.
  std::fclose(mem);
  FILE* out = std::fopen(path, "wb");
  bool ok = out != nullptr && std::fwrite(text, 1, size, out) == size;
  // A failing fclose counts as a failed write, because buffered bytes are written out at close.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  std::free(text);
  if (!ok) std::fprintf(stderr, "quarnix catalog: cannot write %s\n", path);
  return ok;
}

// Loads a catalog file to edit; a missing one starts as an empty XML
// catalog.
xmlCatalog* load_for_edit(const char* path) {
  // A missing file is first written out as an empty catalog so that xmlLoadACatalog has a file to
  // read; if that write fails, write_catalog has already printed why and null is returned.
  if (!exists(path)) {
    xmlCatalog* empty = xmlNewCatalog(0);
    bool ok = empty != nullptr && write_catalog(empty, path);
    xmlFreeCatalog(empty);
    if (!ok) return nullptr;
  }
  xmlCatalog* catal = xmlLoadACatalog(path);
  if (catal == nullptr) std::fprintf(stderr, "quarnix catalog: cannot load %s\n", path);
  return catal;
}

// Tries the identifier as a public id, then as a system id, then as a URI; the first match is
// printed and the others are not tried. No match prints a message and returns 1.
int resolve(const char* id) {
  xmlChar* r = xmlCatalogResolvePublic(X(id));
  if (r == nullptr) r = xmlCatalogResolveSystem(X(id));
  if (r == nullptr) r = xmlCatalogResolveURI(X(id));
  if (r == nullptr) {
    std::fprintf(stderr, "No entry for %s\n", id);
    return 1;
  }
  std::printf("%s\n", reinterpret_cast<const char*>(r));
  // The resolved string is allocated by the library and is released here after printing.
  xmlFree(r);
  return 0;
}

}  // namespace

int cmd_catalog(int argc, char** argv) {
  // Library errors during this command go through report_error with "catalog" as their label.
  xmlSetStructuredErrorFunc(const_cast<char*>("catalog"), report_error);
  int i = 0;
  bool loaded = false;
  // Only --catalog and --debug are read before the action; the first other word ends the loop and
  // becomes the action. --catalog may be repeated, loading several files.
  for (; i < argc; i++) {
    if (std::strcmp(argv[i], "--catalog") == 0) {
      if (i + 1 >= argc) return usage_error("--catalog needs a file");
      // Each file is loaded into the library's default catalog, which resolve and dump use later.
      if (xmlLoadCatalog(argv[++i]) != 0) {
        std::fprintf(stderr, "quarnix catalog: cannot load %s\n", argv[i]);
        return 1;
      }
      loaded = true;
      continue;
    }
    if (std::strcmp(argv[i], "--debug") == 0) {
      xmlCatalogSetDebug(1);
      continue;
    }
    break;
  }
  // Reaching the end here means the command line held only options.
  if (i >= argc) return usage_error("no action given");
  const char* action = argv[i++];
  // n counts the words after the action, and args points at the first of them.
  int n = argc - i;
  char** args = argv + i;
  if (std::strcmp(action, "resolve") == 0) {
    if (n != 1) return usage_error("resolve takes one identifier");
    return resolve(args[0]);
  }
  if (std::strcmp(action, "dump") == 0) {
    if (n != 0) return usage_error("dump takes no argument");
    (void)loaded;
    xmlCatalogDump(stdout);
    return 0;
  }
  // create never overwrites: an existing path is an error with status 1.
  if (std::strcmp(action, "create") == 0) {
    if (n != 1) return usage_error("create takes a file");
    if (exists(args[0])) {
      std::fprintf(stderr, "quarnix catalog: %s already exists\n", args[0]);
      return 1;
    }
    xmlCatalog* catal = xmlNewCatalog(0);
    bool ok = catal != nullptr && write_catalog(catal, args[0]);
    xmlFreeCatalog(catal);
    return ok ? 0 : 1;
  }
  if (std::strcmp(action, "add") == 0 || std::strcmp(action, "del") == 0) {
    // Only "add" and "del" reach here, so the first letter tells them apart.
    bool add = action[0] == 'a';
    // The file is always the last word: args[3] for add (TYPE ORIG REPLACE FILE), args[1] for del
    // (VALUE FILE).
    if (n != (add ? 4 : 2))
      return usage_error(add ? "add takes TYPE ORIG REPLACE FILE" : "del takes VALUE FILE");
    const char* path = args[n - 1];
    xmlCatalog* catal = load_for_edit(path);
    if (catal == nullptr) return 1;
    // A negative result is a failure, and then the file is not rewritten; a file that was missing
    // still stays as the empty catalog load_for_edit wrote.
    int rc = add ? xmlACatalogAdd(catal, X(args[0]), X(args[1]), X(args[2]))
                 : xmlACatalogRemove(catal, X(args[0]));
    bool ok = rc >= 0;
    if (!ok) {
      std::fprintf(stderr, "quarnix catalog: cannot %s %s\n", add ? "add" : "remove", args[0]);
    } else {
      ok = write_catalog(catal, path);
    }
    xmlFreeCatalog(catal);
    return ok ? 0 : 1;
  }
  // Any other action word is a usage error with status 2.
  return usage_error("unknown action");
}

}  // namespace qxcli
