// Internal URI operations shared by the URI files and the I/O layer:
// reference parsing into a record and dot-segment normalisation.
#ifndef QUARNIX_IO_URI_H
#define QUARNIX_IO_URI_H

#include <cstddef>

#include "quarnix/uri.h"

namespace qx {

// Parses str into uri after clearing it (parseFlags are kept). Returns 0,
// 1 for a syntax error (uri cleared again) or -1 when memory runs out.
[[nodiscard]] int xmlParseUriReference(xmlURI* uri, const char* str);

// Removes dot segments and repeated slashes from path in place; the output
// never runs ahead of the input. In file mode an empty result becomes ".".
// Returns 0, or -1 for a null path.
int xmlNormalizePath(char* path, bool file_mode);

// Decodes each "%" and two hexadecimal digits in the first n bytes of s
// into out (room for n bytes; not terminated) and returns the decoded
// length. A NUL byte ends the input early. Sets *nul (when not null) if a
// "%00" was decoded.
size_t uri_unescape(const char* s, size_t n, char* out, bool* nul);

// Frees the strings of uri and zeroes its fields except parseFlags.
void uri_clear(xmlURI* uri);

}  // namespace qx

#endif  // QUARNIX_IO_URI_H
