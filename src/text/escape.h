// The general text escaper and its flags, shared by the entity encoders,
// the attribute-value string builders and the escaping output writer.
#ifndef QUARNIX_SRC_TEXT_ESCAPE_H
#define QUARNIX_SRC_TEXT_ESCAPE_H

#include "quarnix/text.h"

namespace qx {

// Bits of the flags argument of xmlEscapeText.
enum : unsigned {
  XML_ESCAPE_ATTR = 1u << 0,           // an attribute value (matters with HTML)
  XML_ESCAPE_NON_ASCII = 1u << 1,      // non-ASCII as hexadecimal references
  XML_ESCAPE_HTML = 1u << 2,           // CR and control characters pass through
  XML_ESCAPE_QUOT = 1u << 3,           // the double quote as "&quot;"
  XML_ESCAPE_ALLOW_INVALID = 1u << 4,  // no validity test, controls pass through
};

// Escapes text (zero-terminated) by the flags. New string (xmlFree), or
// null for null text, a size overflow or an allocation failure.
[[nodiscard]] xmlChar* xmlEscapeText(const xmlChar* text, unsigned flags);

// Writes "&#x" code ";" (uppercase hex, no leading zeros) into out, which
// holds at least 12 bytes; returns the length written.
int xmlSerializeHexCharRef(char* out, unsigned int code);

}  // namespace qx

#endif  // QUARNIX_SRC_TEXT_ESCAPE_H
