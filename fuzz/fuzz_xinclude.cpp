// Fuzz target for XInclude: the input holds a main document and the
// resources it may include, each after a line "%%NAME". Resources are
// served by an in-memory resource loader as "/NAME"; nothing is read from
// the file system or the network. The main document is processed twice:
// with markers and base fix-up, and without either.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/xinclude.h"

namespace {

constexpr int kOptions =
    XML_PARSE_NO_NETWORK | XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS | XML_PARSE_NO_SYS_CATALOG;
constexpr int kMaxResources = 16;

struct Resources {
  std::string_view names[kMaxResources];
  std::string_view bodies[kMaxResources];
  int count = 0;
};

// Splits the input at lines starting with "%%": the text before the first
// is the main document.
std::string_view split(std::string_view in, Resources* res) {
  size_t at = in.find("\n%%");
  std::string_view main = in.substr(0, at);
  while (at != std::string_view::npos && res->count < kMaxResources) {
    in = in.substr(at + 3);
    size_t eol = in.find('\n');
    std::string_view name = in.substr(0, eol);
    in = eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1);
    at = in.find("\n%%");
    res->names[res->count] = name;
    res->bodies[res->count] = in.substr(0, at);
    ++res->count;
  }
  return main;
}

int loader(void* data, const char* url, const char*, xmlResourceType, int flags,
           xmlParserInputPtr* out) {
  auto* res = static_cast<Resources*>(data);
  if (url[0] != '/') return XML_IO_ENOENT;
  std::string_view want(url + 1);
  for (int i = 0; i < res->count; ++i) {
    if (res->names[i] != want) continue;
    *out = xmlNewInputFromMemory(url, res->bodies[i].data(), res->bodies[i].size(), flags);
    return *out != nullptr ? 0 : XML_ERR_NO_MEMORY;
  }
  return XML_IO_ENOENT;
}

void ignore(void*, const xmlError*) {}

void process(std::string_view main, Resources* res, int flags) {
  xmlDoc* doc =
      xmlReadMemory(main.data(), static_cast<int>(main.size()), "/main.xml", nullptr, kOptions);
  if (doc == nullptr) return;
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(doc);
  if (c != nullptr) {
    xmlXIncludeSetFlags(c, kOptions | flags);
    xmlXIncludeSetErrorHandler(c, ignore, nullptr);
    xmlXIncludeSetResourceLoader(c, loader, res);
    xmlXIncludeProcessNode(c, reinterpret_cast<xmlNode*>(doc));
    xmlXIncludeFreeContext(c);
  }
  xmlChar* text = nullptr;
  int len = 0;
  xmlDocDumpMemory(doc, &text, &len);
  xmlFree(text);
  xmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  Resources res;
  std::string_view main = split(std::string_view(reinterpret_cast<const char*>(data), size), &res);
  process(main, &res, 0);
  process(main, &res, XML_PARSE_NO_XINCLUDE_NODES | XML_PARSE_NO_BASE_FIX);
  xmlResetLastError();
  return 0;
}
