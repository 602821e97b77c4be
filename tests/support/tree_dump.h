// Tree dumps for end-to-end tests: a document (or one subtree) as
// indented text, one line per node, with names, namespaces, attributes and
// visibly escaped text, so that expected trees can be kept in files.
#ifndef QUARNIX_TESTS_SUPPORT_TREE_DUMP_H
#define QUARNIX_TESTS_SUPPORT_TREE_DUMP_H

#include <string>
#include <string_view>

#include "quarnix/tree.h"

namespace qxtest {

struct DumpOptions {
  bool lines = false;  // append " @<line>" to element, text and other nodes
};

// The document as text, two spaces of indentation per level:
//   DOCUMENT version="1.0" encoding="UTF-8" standalone=-1
//     DTD a public="..." system="..."      (internal subset; declarations below)
//     ELEMENT p:e {urn:x}                  (name as stored, then namespace)
//       NS p="urn:x"                       (declarations made on it; NS ="" default)
//       ATTR q:a {urn:y} "v&ent;w"         (value: text, &name; for references)
//       TEXT "escaped\n text"
//       CDATA "..."  COMMENT "..."  PI target "data"  ENTITY_REF name
// The external subset, when present, is dumped after the children as
// "EXTERNAL DTD ...". Walks iteratively, so deep trees are fine. "(null)"
// for a null document.
std::string dump_tree(const xmlDoc* doc, DumpOptions opts = {});

// The same for one node and its descendants, starting at indentation 0.
std::string dump_node(const xmlNode* node, DumpOptions opts = {});

// text with backslash escapes for quotes, backslashes, tab, LF, CR and
// other control bytes (\xNN); other bytes, UTF-8 included, as they are.
std::string escape_visible(std::string_view text);

}  // namespace qxtest

#endif  // QUARNIX_TESTS_SUPPORT_TREE_DUMP_H
