/* quarnix/module.h - loading shared objects and looking up their symbols
 * through the system's dynamic loader. Failures show only in the results;
 * nothing is reported through the error path. */
#ifndef QUARNIX_MODULE_H
#define QUARNIX_MODULE_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* A loaded shared object (opaque). */
typedef struct xmlModule xmlModule;
typedef xmlModule *xmlModulePtr;

/* Loads the shared object at path with every symbol resolved now and made
 * available to objects loaded later; options are not used. Null for a null
 * path, when loading fails or memory runs out. Release with xmlModuleClose
 * (or xmlModuleFree to keep the object loaded). */
QUARNIX_API xmlModulePtr xmlModuleOpen(const char *path, int options);

/* Stores the address of symbol name in *result. 0, or -1 for null
 * arguments or when the loader reports an error (the symbol is absent). */
QUARNIX_API int xmlModuleSymbol(xmlModulePtr module, const char *name, void **result);

/* Unloads the object and frees the record: 0; -1 for null; -2 when
 * unloading fails (the record is then kept). */
QUARNIX_API int xmlModuleClose(xmlModulePtr module);

/* Frees the record and leaves the object loaded: 0, or -1 for null. */
QUARNIX_API int xmlModuleFree(xmlModulePtr module);

QUARNIX_END_DECLS

#endif /* QUARNIX_MODULE_H */
