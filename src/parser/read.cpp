// The parsing entry points: the read functions (own context or the
// caller's), the creators of contexts with their input pushed, and the
// legacy one-call parsers.
#include <unistd.h>

#include <cstring>

#include "parser/parser_internal.h"
#include "parser/read_entry.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"

namespace qx {
namespace {

// Parses input (taken over) with a fresh context set up with options and
// frees the context. build(ctxt) makes the input; null when it failed.
template <typename Build>
xmlDoc* read_with_new_ctxt(const ReadFlavour& p, int options, Build build) {
  // The flavour's context is made and its options set before build runs, so the input creator
  // works on a context that already carries them. A null context returns before build, so no input
  // is ever made.
  xmlParserCtxt* ctxt = p.new_ctxt();
  if (ctxt == nullptr) return nullptr;
  p.use_options(ctxt, options);
  xmlDoc* doc = nullptr;
  xmlParserInput* input = build(ctxt);
  // Nothing is freed here on either path: a null input has nothing to free, and a made one goes to
  // p.parse.
  if (input != nullptr) doc = p.parse(ctxt, input);
  // The context is freed whether parsing succeeded, failed or never ran, so only the document
  // outlives this call.
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// The same on the caller's context, which is reset first and kept.
template <typename Build>
xmlDoc* read_with_ctxt(const ReadFlavour& p, xmlParserCtxt* ctxt, int options, Build build) {
  // Reset runs before the options are applied, so state left by the previous parse is cleared
  // before this call's options go on.
  p.reset(ctxt);
  p.use_options(ctxt, options);
  xmlParserInput* input = build(ctxt);
  // Unlike the fresh-context path, a failed build frees nothing: the context belongs to the caller
  // and stays usable for another read.
  if (input == nullptr) return nullptr;
  return p.parse(ctxt, input);
}

// Replaces the context's handler copy with the caller's table for an
// event-only parse.
void take_handler(xmlParserCtxt* ctxt, const xmlSAXHandler* sax) {
  // A null sax keeps the handler the context already has.
  if (sax != nullptr) ctxt_copy_sax(ctxt->sax, sax);
}

// Wraps the constructor so the flavour table holds a function taking no arguments.
xmlParserCtxt* new_xml_ctxt() { return xmlNewParserCtxt(); }

// The fields are read back as p.new_ctxt, p.use_options, p.reset, p.parse and p.file_options.
// XML_PARSE_DECOMPRESS is ORed in only by read_file and ctxt_read_file, not by the string, memory,
// descriptor or callback readers.
constexpr ReadFlavour kXml = {new_xml_ctxt, xmlCtxtUseOptions, xmlCtxtReset, xmlCtxtParseDocument,
                              XML_PARSE_DECOMPRESS};

}  // namespace

// Takes over both arguments: it returns the context with the input pushed, or null with everything
// freed. Callers pass a creator's result straight in, so a null input is handled here. If the push
// fails, the input is freed on its own first, because the context does not hold it yet.
xmlParserCtxt* push_or_free(xmlParserCtxt* ctxt, xmlParserInput* input) {
  if (input == nullptr) {
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  return ctxt;
}

// A null string returns null before any context is made.
xmlDoc* read_doc(const ReadFlavour& p, const xmlChar* str, const char* url, const char* encoding,
                 int options) {
  if (str == nullptr) return nullptr;
  return read_with_new_ctxt(p, options, [&](xmlParserCtxt* ctxt) {
    return xmlCtxtInputFromString(ctxt, url, reinterpret_cast<const char*>(str), encoding,
                                  XML_INPUT_BUF_STATIC);
  });
}

// The name "-" reads standard input through its descriptor, with "-" as the name. Any other name
// goes to the URL loader, with the flavour's file options added to the caller's.
xmlDoc* read_file(const ReadFlavour& p, const char* filename, const char* encoding, int options) {
  if (filename == nullptr) return nullptr;
  return read_with_new_ctxt(p, options | p.file_options, [&](xmlParserCtxt* ctxt) {
    if (std::strcmp(filename, "-") == 0)
      return xmlCtxtInputFromFd(ctxt, "-", STDIN_FILENO, encoding, 0);
    return xmlCtxtInputFromUrl(ctxt, filename, nullptr, encoding);
  });
}

// Size is checked before the cast to size_t. Without the check, -1 would become the largest size_t
// and be taken as a length.
xmlDoc* read_memory(const ReadFlavour& p, const char* buffer, int size, const char* url,
                    const char* encoding, int options) {
  if (buffer == nullptr || size < 0) return nullptr;
  return read_with_new_ctxt(p, options, [&](xmlParserCtxt* ctxt) {
    return xmlCtxtInputFromMemory(ctxt, url, buffer, static_cast<size_t>(size), encoding,
                                  XML_INPUT_BUF_STATIC);
  });
}

// A negative descriptor is rejected before a context is made.
xmlDoc* read_fd(const ReadFlavour& p, int fd, const char* url, const char* encoding, int options) {
  if (fd < 0) return nullptr;
  return read_with_new_ctxt(p, options, [&](xmlParserCtxt* ctxt) {
    return xmlCtxtInputFromFd(ctxt, url, fd, encoding, 0);
  });
}

// This path does not use read_with_new_ctxt because that template returns before build when the
// context can't be made, and here the handed-over callbacks must still be closed. A null ioread
// returns at once, and ioclose is not called.
xmlDoc* read_io(const ReadFlavour& p, xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                void* ioctx, const char* url, const char* encoding, int options) {
  if (ioread == nullptr) return nullptr;
  xmlParserCtxt* ctxt = p.new_ctxt();
  if (ctxt == nullptr) {
    // The callbacks were handed over: close the source here.
    if (ioclose != nullptr) ioclose(ioctx);
    return nullptr;
  }
  p.use_options(ctxt, options);
  xmlDoc* doc = nullptr;
  xmlParserInput* input = xmlCtxtInputFromIO(ctxt, url, ioread, ioclose, ioctx, encoding);
  if (input != nullptr) doc = p.parse(ctxt, input);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// A null context or string returns null without resetting the context.
xmlDoc* ctxt_read_doc(const ReadFlavour& p, xmlParserCtxt* ctxt, const xmlChar* str,
                      const char* url, const char* encoding, int options) {
  if (ctxt == nullptr || str == nullptr) return nullptr;
  return read_with_ctxt(p, ctxt, options, [&](xmlParserCtxt* c) {
    return xmlCtxtInputFromString(c, url, reinterpret_cast<const char*>(str), encoding,
                                  XML_INPUT_BUF_STATIC);
  });
}

// Every name, "-" included, goes to the URL loader here.
xmlDoc* ctxt_read_file(const ReadFlavour& p, xmlParserCtxt* ctxt, const char* filename,
                       const char* encoding, int options) {
  if (ctxt == nullptr || filename == nullptr) return nullptr;
  return read_with_ctxt(p, ctxt, options | p.file_options, [&](xmlParserCtxt* c) {
    return xmlCtxtInputFromUrl(c, filename, nullptr, encoding);
  });
}

// As in read_memory, a negative size is refused before the cast to size_t.
xmlDoc* ctxt_read_memory(const ReadFlavour& p, xmlParserCtxt* ctxt, const char* buffer, int size,
                         const char* url, const char* encoding, int options) {
  if (ctxt == nullptr || buffer == nullptr || size < 0) return nullptr;
  return read_with_ctxt(p, ctxt, options, [&](xmlParserCtxt* c) {
    return xmlCtxtInputFromMemory(c, url, buffer, static_cast<size_t>(size), encoding,
                                  XML_INPUT_BUF_STATIC);
  });
}

xmlDoc* ctxt_read_fd(const ReadFlavour& p, xmlParserCtxt* ctxt, int fd, const char* url,
                     const char* encoding, int options) {
  if (ctxt == nullptr || fd < 0) return nullptr;
  return read_with_ctxt(p, ctxt, options, [&](xmlParserCtxt* c) {
    return xmlCtxtInputFromFd(c, url, fd, encoding, 0);
  });
}

// A null context still closes the source, as read_io does, while a null ioread returns without
// calling ioclose.
xmlDoc* ctxt_read_io(const ReadFlavour& p, xmlParserCtxt* ctxt, xmlInputReadCallback ioread,
                     xmlInputCloseCallback ioclose, void* ioctx, const char* url,
                     const char* encoding, int options) {
  if (ioread == nullptr) return nullptr;
  if (ctxt == nullptr) {
    if (ioclose != nullptr) ioclose(ioctx);
    return nullptr;
  }
  return read_with_ctxt(p, ctxt, options, [&](xmlParserCtxt* c) {
    return xmlCtxtInputFromIO(c, url, ioread, ioclose, ioctx, encoding);
  });
}

}  // namespace qx

using namespace qx;

// ---- Read functions ----

QUARNIX_API xmlDocPtr xmlReadDoc(const xmlChar* cur, const char* URL, const char* encoding,
                                 int options) {
  // Each read function binds the XML flavour. The new context is made and freed inside, and the
  // caller gets only the document.
  return read_doc(kXml, cur, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlReadFile(const char* filename, const char* encoding, int options) {
  return read_file(kXml, filename, encoding, options);
}

QUARNIX_API xmlDocPtr xmlReadMemory(const char* buffer, int size, const char* URL,
                                    const char* encoding, int options) {
  return read_memory(kXml, buffer, size, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlReadFd(int fd, const char* URL, const char* encoding, int options) {
  return read_fd(kXml, fd, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                void* ioctx, const char* URL, const char* encoding, int options) {
  return read_io(kXml, ioread, ioclose, ioctx, URL, encoding, options);
}

// The Ctxt variants reset and reuse the caller's context. The caller still frees it.
QUARNIX_API xmlDocPtr xmlCtxtReadDoc(xmlParserCtxtPtr ctxt, const xmlChar* str, const char* URL,
                                     const char* encoding, int options) {
  return ctxt_read_doc(kXml, ctxt, str, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlCtxtReadFile(xmlParserCtxtPtr ctxt, const char* filename,
                                      const char* encoding, int options) {
  return ctxt_read_file(kXml, ctxt, filename, encoding, options);
}

QUARNIX_API xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char* buffer, int size,
                                        const char* URL, const char* encoding, int options) {
  return ctxt_read_memory(kXml, ctxt, buffer, size, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlCtxtReadFd(xmlParserCtxtPtr ctxt, int fd, const char* URL,
                                    const char* encoding, int options) {
  return ctxt_read_fd(kXml, ctxt, fd, URL, encoding, options);
}

QUARNIX_API xmlDocPtr xmlCtxtReadIO(xmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                    xmlInputCloseCallback ioclose, void* ioctx, const char* URL,
                                    const char* encoding, int options) {
  return ctxt_read_io(kXml, ctxt, ioread, ioclose, ioctx, URL, encoding, options);
}

// ---- Contexts with their input pushed ----

QUARNIX_API xmlParserCtxtPtr xmlCreateURLParserCtxt(const char* filename, int options) {
  // Decompression is always added to the caller's options, and line numbers are switched on after
  // the options are applied. The context is returned with its input pushed but not yet parsed.
  if (filename == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  xmlCtxtUseOptions(ctxt, options | XML_PARSE_DECOMPRESS);
  ctxt->lineNumbers = 1;
  return push_or_free(ctxt, xmlCtxtInputFromUrl(ctxt, filename, nullptr, nullptr));
}

// Same as the URL creator with no options, so decompression is still on.
QUARNIX_API xmlParserCtxtPtr xmlCreateFileParserCtxt(const char* filename) {
  return xmlCreateURLParserCtxt(filename, 0);
}

// Unlike read_memory, the input here is made with flags 0, not XML_INPUT_BUF_STATIC.
QUARNIX_API xmlParserCtxtPtr xmlCreateMemoryParserCtxt(const char* buffer, int size) {
  if (buffer == nullptr || size < 0) return nullptr;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  return push_or_free(
      ctxt, xmlCtxtInputFromMemory(ctxt, nullptr, buffer, static_cast<size_t>(size), nullptr, 0));
}

QUARNIX_API xmlParserCtxtPtr xmlCreateDocParserCtxt(const xmlChar* str) {
  if (str == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  return push_or_free(
      ctxt, xmlCtxtInputFromString(ctxt, nullptr, reinterpret_cast<const char*>(str), nullptr, 0));
}

// When base is given, URL is resolved against it first. A negative result is reported as a memory
// error. A positive result, or no resolved string, frees the context and returns null with no
// error reported.
QUARNIX_API xmlParserCtxtPtr xmlCreateEntityParserCtxt(const xmlChar* URL, const xmlChar* ID,
                                                       const xmlChar* base) {
  if (URL == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  xmlChar* resolved = nullptr;
  if (base != nullptr) {
    int res = xmlBuildURISafe(URL, base, &resolved);
    if (res != 0 || resolved == nullptr) {
      if (res < 0) xmlCtxtErrMemory(ctxt);
      xmlFreeParserCtxt(ctxt);
      return nullptr;
    }
  }
  const xmlChar* url = resolved != nullptr ? resolved : URL;
  xmlParserInput* input =
      xmlParserLoadResource(ctxt, reinterpret_cast<const char*>(url),
                            reinterpret_cast<const char*>(ID), XML_RESOURCE_UNSPECIFIED);
  // The resolved string is freed once the load has returned, whether or not it succeeded.
  if (resolved != nullptr) xmlFree(resolved);
  return push_or_free(ctxt, input);
}

// A null ioread returns without closing the source, but a context that can't be made closes it.
// The encoding switch is tried only when enc maps to a name, and its result is not checked.
QUARNIX_API xmlParserCtxtPtr xmlCreateIOParserCtxt(const xmlSAXHandler* sax, void* user_data,
                                                   xmlInputReadCallback ioread,
                                                   xmlInputCloseCallback ioclose, void* ioctx,
                                                   xmlCharEncoding enc) {
  if (ioread == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, user_data);
  if (ctxt == nullptr) {
    if (ioclose != nullptr) ioclose(ioctx);
    return nullptr;
  }
  xmlParserInput* input = xmlCtxtInputFromIO(ctxt, nullptr, ioread, ioclose, ioctx, nullptr);
  if (input != nullptr) {
    const char* name = xmlGetCharEncodingName(enc);
    if (name != nullptr) xmlInputSwitchEncodingByName(ctxt, input, name);
  }
  return push_or_free(ctxt, input);
}

// The function returns nothing, so every failure is silent. After a failed push the input is
// freed, and the cleared context is left without it.
QUARNIX_API void xmlSetupParserForBuffer(xmlParserCtxtPtr ctxt, const xmlChar* buffer,
                                         const char* filename) {
  if (ctxt == nullptr || buffer == nullptr) return;
  xmlClearParserCtxt(ctxt);
  xmlParserInput* input =
      xmlCtxtInputFromString(ctxt, filename, reinterpret_cast<const char*>(buffer), nullptr, 0);
  if (input == nullptr) return;
  if (xmlCtxtPushInput(ctxt, input) < 0) xmlFreeInputStream(input);
}

// ---- Legacy one-call parsers ----

QUARNIX_API xmlDocPtr xmlSAXParseDoc(const xmlSAXHandler* sax, const xmlChar* cur, int recovery) {
  // The context's own handler is saved so it can be put back before the context is freed. That way
  // freeing the context deals with its own table, not the caller's.
  if (cur == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  xmlSAXHandler* own = ctxt->sax;
  if (sax != nullptr) {
    // The caller's table is used as it is for this parse.
    ctxt->sax = const_cast<xmlSAXHandler*>(sax);
    // With a caller's table, callbacks get null user data for this parse.
    ctxt->userData = nullptr;
  }
  xmlDoc* doc = nullptr;
  xmlParserInput* input =
      xmlCtxtInputFromString(ctxt, nullptr, reinterpret_cast<const char*>(cur), nullptr, 0);
  if (input != nullptr && xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    input = nullptr;
  }
  if (input != nullptr) {
    xmlParseDocument(ctxt);
    // In recovery mode the document is returned even when it is not well formed. Otherwise a built
    // document is freed.
    if (ctxt->wellFormed || recovery) {
      doc = ctxt->document;
    } else if (ctxt->document != nullptr) {
      xmlFreeDoc(ctxt->document);
    }
    // The document is detached in every case, so the returned one belongs only to the caller.
    ctxt->document = nullptr;
  }
  // Restored on every path after the caller's table was swapped in, including a failed input.
  ctxt->sax = own;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Recovery 0: a document that is not well formed gives null.
QUARNIX_API xmlDocPtr xmlParseDoc(const xmlChar* cur) { return xmlSAXParseDoc(nullptr, cur, 0); }

QUARNIX_API xmlDocPtr xmlRecoverDoc(const xmlChar* cur) { return xmlSAXParseDoc(nullptr, cur, 1); }

// appPrivate is set only for non-null data. Recovery sets both the option bit and the recovery
// field. As in read_file, "-" reads standard input.
QUARNIX_API xmlDocPtr xmlSAXParseFileWithData(const xmlSAXHandler* sax, const char* filename,
                                              int recovery, void* data) {
  if (filename == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, nullptr);
  if (ctxt == nullptr) return nullptr;
  if (data != nullptr) ctxt->appPrivate = data;
  if (recovery) {
    ctxt->options |= XML_PARSE_RECOVER;
    ctxt->recovery = 1;
  }
  xmlParserInput* input;
  if (std::strcmp(filename, "-") == 0)
    input = xmlCtxtInputFromFd(ctxt, "-", STDIN_FILENO, nullptr, 0);
  else
    input = xmlCtxtInputFromUrl(ctxt, filename, nullptr, nullptr);
  // xmlCtxtParseDocument is called only with a made input. A failed input gives null, and the
  // context is still freed.
  xmlDoc* doc = input != nullptr ? xmlCtxtParseDocument(ctxt, input) : nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

QUARNIX_API xmlDocPtr xmlSAXParseFile(const xmlSAXHandler* sax, const char* filename,
                                      int recovery) {
  return xmlSAXParseFileWithData(sax, filename, recovery, nullptr);
}

QUARNIX_API xmlDocPtr xmlParseFile(const char* filename) {
  return xmlSAXParseFileWithData(nullptr, filename, 0, nullptr);
}

QUARNIX_API xmlDocPtr xmlRecoverFile(const char* filename) {
  return xmlSAXParseFileWithData(nullptr, filename, 1, nullptr);
}

// The memory counterpart of the file parser. A negative size or null buffer gives null before any
// context is made.
QUARNIX_API xmlDocPtr xmlSAXParseMemoryWithData(const xmlSAXHandler* sax, const char* buffer,
                                                int size, int recovery, void* data) {
  if (buffer == nullptr || size < 0) return nullptr;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, nullptr);
  if (ctxt == nullptr) return nullptr;
  if (data != nullptr) ctxt->appPrivate = data;
  if (recovery) {
    ctxt->options |= XML_PARSE_RECOVER;
    ctxt->recovery = 1;
  }
  xmlParserInput* input = xmlCtxtInputFromMemory(ctxt, nullptr, buffer, static_cast<size_t>(size),
                                                 nullptr, XML_INPUT_BUF_STATIC);
  xmlDoc* doc = input != nullptr ? xmlCtxtParseDocument(ctxt, input) : nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

QUARNIX_API xmlDocPtr xmlSAXParseMemory(const xmlSAXHandler* sax, const char* buffer, int size,
                                        int recovery) {
  return xmlSAXParseMemoryWithData(sax, buffer, size, recovery, nullptr);
}

QUARNIX_API xmlDocPtr xmlParseMemory(const char* buffer, int size) {
  return xmlSAXParseMemoryWithData(nullptr, buffer, size, 0, nullptr);
}

QUARNIX_API xmlDocPtr xmlRecoverMemory(const char* buffer, int size) {
  return xmlSAXParseMemoryWithData(nullptr, buffer, size, 1, nullptr);
}

namespace {

// Runs an event-only parse on a context made by make; any document built
// is freed. 0 when well formed, else the last error code (-1 without).
int user_parse(xmlParserCtxt* ctxt, const xmlSAXHandler* sax, void* user_data) {
  // Callers pass a creator's result straight in, so a failed creation arrives here as null and
  // gives -1. For a non-null context, the context is always freed. user_data is applied only
  // together with a caller's handler.
  if (ctxt == nullptr) return -1;
  if (sax != nullptr) {
    take_handler(ctxt, sax);
    if (user_data != nullptr) ctxt->userData = user_data;
  }
  xmlParseDocument(ctxt);
  // The result is taken before the context is freed. For example, not well formed with errNo 0
  // gives -1.
  int ret = ctxt->wellFormed ? 0 : (ctxt->errNo != 0 ? ctxt->errNo : -1);
  if (ctxt->document != nullptr) {
    xmlFreeDoc(ctxt->document);
    ctxt->document = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return ret;
}

}  // namespace

QUARNIX_API int xmlSAXUserParseFile(const xmlSAXHandler* sax, void* user_data,
                                    const char* filename) {
  // A null filename makes the creator return null, so the result is -1 without a parse.
  return user_parse(xmlCreateURLParserCtxt(filename, 0), sax, user_data);
}

QUARNIX_API int xmlSAXUserParseMemory(const xmlSAXHandler* sax, void* user_data, const char* buffer,
                                      int size) {
  // A null buffer or negative size makes the creator return null, which gives -1.
  return user_parse(xmlCreateMemoryParserCtxt(buffer, size), sax, user_data);
}

// Parses the file as an external parsed entity. There is no recovery here: a document that is not
// well formed is always freed and null is returned.
QUARNIX_API xmlDocPtr xmlSAXParseEntity(const xmlSAXHandler* sax, const char* filename) {
  xmlParserCtxt* ctxt = xmlCreateURLParserCtxt(filename, 0);
  if (ctxt == nullptr) return nullptr;
  if (sax != nullptr) {
    take_handler(ctxt, sax);
    ctxt->userData = nullptr;
  }
  xmlParseExtParsedEnt(ctxt);
  xmlDoc* doc = nullptr;
  if (ctxt->wellFormed) {
    doc = ctxt->document;
  } else if (ctxt->document != nullptr) {
    xmlFreeDoc(ctxt->document);
  }
  ctxt->document = nullptr;
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Uses the context's own handler.
QUARNIX_API xmlDocPtr xmlParseEntity(const char* filename) {
  return xmlSAXParseEntity(nullptr, filename);
}
