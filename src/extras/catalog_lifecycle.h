// The catalog module's part of the library lifecycle: called by
// xmlInitParser and xmlCleanupParser.
#ifndef QUARNIX_EXTRAS_CATALOG_LIFECYCLE_H
#define QUARNIX_EXTRAS_CATALOG_LIFECYCLE_H

namespace qx::catalog {

// Switches tracing on when XML_DEBUG_CATALOG is set. The catalog lock is
// statically placed, so nothing else needs creating.
void init_globals();

// xmlCatalogCleanup: the default catalog and the file cache.
void cleanup_globals();

}  // namespace qx::catalog

#endif  // QUARNIX_EXTRAS_CATALOG_LIFECYCLE_H
