// Internal side of the input and output buffers: opening by URI with flags,
// the memory constructors the parser input layer uses, the errno mapping and
// the quoted-string writer of the serializers.
#ifndef QX_IO_XMLIO_H
#define QX_IO_XMLIO_H

#include <cstddef>

#include "quarnix/io.h"

namespace qx {

// Maps an operating-system error number to its I/O error code (1500-1599);
// numbers without a code of their own give XML_IO_UNKNOWN.
int xmlErrnoToIOCode(int err);

// Opens URI through the registered input sets, newest first. flags are the
// XML_INPUT_* bits. Returns 0 and the buffer in *out, or an error code
// (XML_IO_ENOENT when no set could open it; nothing is reported).
int xmlParserInputBufferCreateUrl(const char* URI, xmlCharEncoding enc, int flags,
                                  xmlParserInputBuffer** out);

// Input buffer over size bytes of mem. With XML_INPUT_BUF_STATIC and
// XML_INPUT_BUF_ZERO_TERMINATED (a 0 byte at mem[size]) the memory is used
// in place; static memory without the terminator is read by copying on
// demand; otherwise it is copied. Null on allocation failure.
xmlParserInputBuffer* xmlNewInputBufferMemory(const void* mem, size_t size, int flags,
                                              xmlCharEncoding enc);

// Input buffer reading fd (a duplicate of it: fd stays the caller's), with
// XML_INPUT_UNZIP probing for compressed data. Returns 0 and the buffer in
// *out, or an error code.
int xmlNewInputBufferFd(int fd, int flags, xmlParserInputBuffer** out);

// The same for a zero-terminated string.
xmlParserInputBuffer* xmlNewInputBufferString(const char* str, int flags);

// Writes str quoted for an attribute or literal: between double quotes, or
// single quotes when it holds a double quote but no single one, otherwise
// between double quotes with each double quote as "&quot;".
void xmlOutputBufferWriteQuotedString(xmlOutputBuffer* out, const xmlChar* str);

// Registers the built-in file set for input and for output unless the
// tables already hold it (initialisation may run again after cleanup).
void io_init_default_callbacks();

// Strips a "file:" prefix ("file://localhost/", "file:///", "file:/") and
// percent-decodes the rest. Returns a new string (a plain copy when there is
// no prefix), or null when memory runs out.
char* io_file_path(const char* uri);

}  // namespace qx

#endif  // QX_IO_XMLIO_H
