// The allocating formatter used for error messages and the format-string
// escaper: they need only the memory hooks, so the error layer can use them.
#ifndef QUARNIX_SRC_RUNTIME_FORMAT_H
#define QUARNIX_SRC_RUNTIME_FORMAT_H

#include <cstdarg>

#include "quarnix/runtime.h"

namespace qx {

// Formats into a new string of at most limit bytes (terminator included;
// a limit below 32 counts as 32). Returns 0 with the complete text in *out,
// 1 with a text cut at a UTF-8 character boundary (a multi-byte character
// at the cut is always dropped), 1 with *out null for a null out or format
// or a formatting failure, -1 with *out null when memory runs out. The text
// belongs to the caller (xmlFree).
[[nodiscard]] int xmlStrFormatAlloc(xmlChar** out, int limit, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// Replaces *s by a copy with every "%" doubled, so the text can be passed
// as a format, and returns the new *s; *s is returned unchanged when it has
// no "%". Null for a null s or *s; null with *s left alone when the result
// would pass 2^31 - 1 bytes; on allocation failure the old string is
// released and both the result and *s are null.
[[nodiscard]] xmlChar* xmlEscapeFormatString(xmlChar** s);

}  // namespace qx

#endif  // QUARNIX_SRC_RUNTIME_FORMAT_H
