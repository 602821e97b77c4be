// The one-call read functions shared by the XML and HTML entry points.
// A flavour names the context constructor, option setter, reset and
// document parse of one parser; the functions below build the input from
// each kind of source and run that parser over it.
#ifndef QUARNIX_SRC_PARSER_READ_ENTRY_H
#define QUARNIX_SRC_PARSER_READ_ENTRY_H

#include "quarnix/parser.h"

namespace qx {

struct ReadFlavour {
  xmlParserCtxt* (*new_ctxt)();
  int (*use_options)(xmlParserCtxt* ctxt, int options);
  void (*reset)(xmlParserCtxt* ctxt);
  xmlDoc* (*parse)(xmlParserCtxt* ctxt, xmlParserInput* input);
  int file_options;  // added when the source is a file name
};

// Pushes input on ctxt; on failure frees both and returns null.
xmlParserCtxt* push_or_free(xmlParserCtxt* ctxt, xmlParserInput* input);

// With a fresh context, freed afterwards.
xmlDoc* read_doc(const ReadFlavour& p, const xmlChar* str, const char* url, const char* encoding,
                 int options);
xmlDoc* read_file(const ReadFlavour& p, const char* filename, const char* encoding, int options);
xmlDoc* read_memory(const ReadFlavour& p, const char* buffer, int size, const char* url,
                    const char* encoding, int options);
xmlDoc* read_fd(const ReadFlavour& p, int fd, const char* url, const char* encoding, int options);
xmlDoc* read_io(const ReadFlavour& p, xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                void* ioctx, const char* url, const char* encoding, int options);

// On the caller's context, which is reset first and kept.
xmlDoc* ctxt_read_doc(const ReadFlavour& p, xmlParserCtxt* ctxt, const xmlChar* str,
                      const char* url, const char* encoding, int options);
xmlDoc* ctxt_read_file(const ReadFlavour& p, xmlParserCtxt* ctxt, const char* filename,
                       const char* encoding, int options);
xmlDoc* ctxt_read_memory(const ReadFlavour& p, xmlParserCtxt* ctxt, const char* buffer, int size,
                         const char* url, const char* encoding, int options);
xmlDoc* ctxt_read_fd(const ReadFlavour& p, xmlParserCtxt* ctxt, int fd, const char* url,
                     const char* encoding, int options);
xmlDoc* ctxt_read_io(const ReadFlavour& p, xmlParserCtxt* ctxt, xmlInputReadCallback ioread,
                     xmlInputCloseCallback ioclose, void* ioctx, const char* url,
                     const char* encoding, int options);

}  // namespace qx

#endif  // QUARNIX_SRC_PARSER_READ_ENTRY_H
