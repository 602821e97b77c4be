// The document-aware encoder over the general text escaper.
#ifndef QUARNIX_SRC_TREE_ESCAPE_H
#define QUARNIX_SRC_TREE_ESCAPE_H

#include "quarnix/tree.h"
#include "text/escape.h"

namespace qx {

// Escapes input for doc: attr is 0 or XML_ESCAPE_ATTR; non-ASCII as
// references when doc is null or has no encoding, HTML rules for HTML
// documents.
[[nodiscard]] xmlChar* xmlEncodeEntitiesInternal(const xmlDoc* doc, const xmlChar* input,
                                                 unsigned attr);

}  // namespace qx

#endif  // QUARNIX_SRC_TREE_ESCAPE_H
