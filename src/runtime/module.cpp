// Shared objects loaded through the system's dynamic loader. The record
// keeps a copy of the path and the loader's handle.
#include "quarnix/module.h"

#include <dlfcn.h>

#include <cstring>

struct xmlModule {
  char* name;    // copy of the path given to open (owned), null if it failed
  void* handle;  // the loader's handle
};

namespace {

char* copy_path(const char* path) {
  size_t len = strlen(path) + 1;
  char* copy = static_cast<char*>(xmlMallocAtomic(len));
  if (copy != nullptr) memcpy(copy, path, len);
  return copy;
}

}  // namespace

extern "C" {

QUARNIX_API xmlModulePtr xmlModuleOpen(const char* path, int) {
  if (path == nullptr) return nullptr;
  xmlModule* module = static_cast<xmlModule*>(xmlMalloc(sizeof(xmlModule)));
  if (module == nullptr) return nullptr;
  module->handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (module->handle == nullptr) {
    xmlFree(module);
    return nullptr;
  }
  module->name = copy_path(path);
  return module;
}

QUARNIX_API int xmlModuleSymbol(xmlModulePtr module, const char* name, void** result) {
  if (module == nullptr || name == nullptr || result == nullptr) return -1;
  dlerror();  // clears an earlier error, so that only this lookup counts
  *result = dlsym(module->handle, name);
  return dlerror() != nullptr ? -1 : 0;
}

QUARNIX_API int xmlModuleClose(xmlModulePtr module) {
  if (module == nullptr) return -1;
  if (dlclose(module->handle) != 0) return -2;
  if (module->name != nullptr) xmlFree(module->name);
  xmlFree(module);
  return 0;
}

QUARNIX_API int xmlModuleFree(xmlModulePtr module) {
  if (module == nullptr) return -1;
  if (module->name != nullptr) xmlFree(module->name);
  xmlFree(module);
  return 0;
}

}  // extern "C"
