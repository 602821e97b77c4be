// Fuzz target for catalogs: the XML and SGML catalog readers and
// resolution. The first byte picks the preference (bit 0) and whether an
// SGML catalog is read as a super catalog (bit 1). The rest is the main
// catalog, then further parts each after a line "%%NAME": a part named "q"
// holds queries, one a line ("P id", "S id", "U uri", or "B public|system");
// any other part is a catalog file NAME next to the main one, which the main
// catalog may reach through nextCatalog, delegate or CATALOG entries.
//
// The catalog module reads its files by path, so the parts are written to a
// scratch directory made once per process (and removed at exit), and input
// callbacks that refuse every other name replace the file and network
// loaders: nothing outside the scratch directory is read (the XML catalog
// loader still looks whether a named local file exists). SGML
// CATALOG lines open their file directly, so a main SGML catalog that has
// one is read as a super catalog (CATALOG lines kept as entries).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quarnix/catalog.h"
#include "quarnix/error.h"
#include "quarnix/io.h"
#include "quarnix/parser.h"

namespace {

constexpr int kMaxParts = 8;

std::string g_dir;  // the scratch directory, with a final '/'

void remove_scratch() {
  for (int i = 0; i < kMaxParts; ++i) {
    std::string p = g_dir + "c" + std::to_string(i);
    unlink(p.c_str());
  }
  std::string main = g_dir + "main";
  unlink(main.c_str());
  std::string dir = g_dir.substr(0, g_dir.size() - 1);
  rmdir(dir.c_str());
}

// The path inside the scratch directory named by a file name or URL, or
// "" when it names anything else.
std::string scratch_path(const char* name) {
  std::string_view s(name);
  if (s.substr(0, 7) == "file://") s.remove_prefix(7);
  if (s.substr(0, g_dir.size()) != g_dir) return "";
  std::string_view rest = s.substr(g_dir.size());
  if (rest.find('/') != std::string_view::npos) return "";
  return std::string(s);
}

int match_all(const char*) { return 1; }

void* open_scratch(const char* name) {
  std::string path = scratch_path(name);
  if (path.empty()) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

int read_scratch(void* f, char* buffer, int len) {
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(len), static_cast<FILE*>(f)));
}

int close_scratch(void* f) { return std::fclose(static_cast<FILE*>(f)); }

void ignore(void*, const xmlError*) {}

bool setup() {
  char tmpl[] = "/tmp/quarnix-fuzz-catalog-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return false;
  g_dir = std::string(tmpl) + "/";
  std::atexit(remove_scratch);
  xmlInitParser();
  // Only these callbacks: the built-in file loader would take over every
  // name they refuse.
  xmlCleanupInputCallbacks();
  xmlRegisterInputCallbacks(match_all, open_scratch, read_scratch, close_scratch);
  xmlSetStructuredErrorFunc(nullptr, ignore);
  return true;
}

bool write_file(const std::string& path, std::string_view body) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  return true;
}

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Runs one query line against the catalog and the local list.
void query(xmlCatalog* catal, void* local, std::string_view line) {
  if (line.size() < 2) return;
  std::string arg(line.substr(2));
  xmlChar* r = nullptr;
  switch (line[0]) {
    case 'P':
      xmlFree(xmlACatalogResolvePublic(catal, X(arg)));
      r = xmlCatalogLocalResolve(local, X(arg), nullptr);
      break;
    case 'S':
      xmlFree(xmlACatalogResolveSystem(catal, X(arg)));
      r = xmlCatalogLocalResolve(local, nullptr, X(arg));
      break;
    case 'U':
      xmlFree(xmlACatalogResolveURI(catal, X(arg)));
      r = xmlCatalogLocalResolveURI(local, X(arg));
      break;
    case 'B': {
      size_t bar = arg.find('|');
      std::string pub = arg.substr(0, bar);
      std::string sys = bar == std::string::npos ? "" : arg.substr(bar + 1);
      xmlFree(xmlACatalogResolve(catal, X(pub), X(sys)));
      r = xmlCatalogLocalResolve(local, X(pub), X(sys));
      break;
    }
    default:
      break;
  }
  xmlFree(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setup();
  if (!ready || size < 1 || size > (1 << 16)) return 0;
  xmlCatalogSetDefaultPrefer((data[0] & 1) != 0 ? XML_CATA_PREFER_SYSTEM : XML_CATA_PREFER_PUBLIC);
  bool super = (data[0] & 2) != 0;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  // Split into the main catalog, the named files and the queries.
  size_t at = in.find("\n%%");
  std::string_view main = in.substr(0, at);
  std::string_view queries;
  int files = 0;
  while (at != std::string_view::npos) {
    in = in.substr(at + 3);
    size_t eol = in.find('\n');
    std::string_view name = in.substr(0, eol);
    in = eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1);
    at = in.find("\n%%");
    std::string_view body = in.substr(0, at);
    if (name == "q") {
      queries = body;
    } else if (files < kMaxParts) {
      // Files are c0, c1, ... in order; the name only documents the seed.
      write_file(g_dir + "c" + std::to_string(files++), body);
    }
  }
  for (int i = files; i < kMaxParts; ++i) unlink((g_dir + "c" + std::to_string(i)).c_str());
  std::string main_path = g_dir + "main";
  write_file(main_path, main);

  bool has_catalog_line = main.find("CATALOG") != std::string_view::npos;
  xmlCatalog* catal = super || has_catalog_line ? xmlLoadSGMLSuperCatalog(main_path.c_str())
                                                : xmlLoadACatalog(main_path.c_str());
  if (catal != nullptr) xmlCatalogIsEmpty(catal);
  void* local = xmlCatalogAddLocal(nullptr, X(main_path));
  if (catal != nullptr) {
    std::string_view q = queries;
    while (!q.empty()) {
      size_t eol = q.find('\n');
      query(catal, local, q.substr(0, eol));
      q = eol == std::string_view::npos ? std::string_view() : q.substr(eol + 1);
    }
    char* dump = nullptr;
    size_t dump_size = 0;
    FILE* out = open_memstream(&dump, &dump_size);
    if (out != nullptr) {
      xmlACatalogDump(catal, out);
      std::fclose(out);
    }
    std::free(dump);
    xmlACatalogAdd(catal, reinterpret_cast<const xmlChar*>("system"),
                   reinterpret_cast<const xmlChar*>("s"), reinterpret_cast<const xmlChar*>("t"));
    xmlACatalogRemove(catal, reinterpret_cast<const xmlChar*>("s"));
    xmlConvertSGMLCatalog(catal);
    xmlFreeCatalog(catal);
  }
  xmlCatalogFreeLocal(local);
  // Cached catalog files must not outlive this input.
  xmlCatalogCleanup();
  return 0;
}
