// Internals shared by the HTML parser and serializer: the element table
// and tree-rule tables, the named-reference lookup and the legacy entity
// table.
#ifndef QUARNIX_SRC_HTML_HTML_INTERNAL_H
#define QUARNIX_SRC_HTML_HTML_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "quarnix/html.h"

namespace qx::html {

// Content modes of the tokenizer (endCheckState values).
enum DataMode : int {
  kModeData = 0,
  kModeRcdata = 1,
  kModeRawtext = 2,
  kModePlaintext = 3,
  kModeScript = 4,
  kModeScriptEscaped = 5,
  kModeScriptDoubleEscaped = 6,
};

// The element table entry of a lowercase name (exact), or null.
const htmlElemDesc* find_element(const xmlChar* name);
// True when a start tag of new_name closes an open element of open_name.
bool start_tag_closes(const xmlChar* open_name, const xmlChar* new_name);
// The end-tag priority of name (100 unless listed).
int end_tag_priority(const xmlChar* name);
// True when name is one of the elements that allow text (blank test).
bool allows_text(const xmlChar* name);

// The process-wide switch of implied elements.
extern int omitted_default;

// Longest named character reference at p (after the "&"), avail bytes
// readable there. Sets *consumed (bytes after the "&", ";" included) and
// returns the replacement (UTF-8, *len bytes), or null when none matches.
// attribute applies the attribute-value rule for names without ";".
const uint8_t* find_entity_prefix(const xmlChar* p, size_t avail, bool attribute, int* consumed,
                                  int* len);
// Replacement code point of a numeric reference 0x80-0x9F.
int c1_replacement(int value);

// The legacy entity table (253 records sorted by code point).
const htmlEntityDesc* legacy_entities(int* count);

}  // namespace qx::html

#endif  // QUARNIX_SRC_HTML_HTML_INTERNAL_H
