// Locating and loading parser inputs: the input stack of a context, the
// process-wide external entity loader and the per-context resource loader,
// catalog resolution, and the context-bound constructors of the read entry
// points.
#include <climits>
#include <cstring>

#include "io/xmlio.h"
#include "parser/parser_internal.h"
#include "quarnix/catalog.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/uri.h"
#include "text/buf.h"

namespace qx {
namespace {

// Initial size of the input stack.
constexpr int kInputStackInitial = 5;

// The process-wide loader; set up before threads start, never locked.
xmlExternalEntityLoader g_entity_loader = xmlDefaultEntityLoader;

bool starts_with_http(const char* url) {
  return xmlStrncasecmp(reinterpret_cast<const xmlChar*>(url),
                        reinterpret_cast<const xmlChar*>("http://"), 7) == 0;
}

}  // namespace

// A null context allows only network access; the parse options add decompression or remove network
// access.
int ctxt_input_flags(const xmlParserCtxt* ctxt) {
  int flags = 0;
  if (ctxt == nullptr) return XML_INPUT_NETWORK;
  if (ctxt->options & XML_PARSE_DECOMPRESS) flags |= XML_INPUT_UNZIP;
  if (!(ctxt->options & XML_PARSE_NO_NETWORK)) flags |= XML_INPUT_NETWORK;
  return flags;
}

namespace {

// True when url names an existing local file or directory.
bool names_local_file(const char* url) {
  // A URL that io_file_path cannot turn into a path is treated as not local.
  char* path = io_file_path(url);
  if (path == nullptr) return false;
  bool exists = xmlCheckFilename(path) != 0;
  xmlFree(path);
  return exists;
}

}  // namespace

// Asks the document's own catalogs, then the default catalog, as far as
// the allowed-catalogs setting and the context's options permit.
char* xmlParserCatalogResolve(const char* url, const char* publicId, xmlParserCtxt* ctxt) {
  xmlCatalogAllow allow = xmlCatalogGetDefaults();
  // Local files are never remapped. With catalogs disallowed or a null url, the result is null,
  // meaning the caller keeps its URL.
  if (allow == XML_CATA_ALLOW_NONE || url == nullptr || names_local_file(url)) return nullptr;
  void* local = ctxt != nullptr ? ctxt->catalogs : nullptr;
  bool use_local =
      local != nullptr && (allow == XML_CATA_ALLOW_DOCUMENT || allow == XML_CATA_ALLOW_ALL);
  bool use_global = (ctxt == nullptr || !(ctxt->options & XML_PARSE_NO_SYS_CATALOG)) &&
                    (allow == XML_CATA_ALLOW_GLOBAL || allow == XML_CATA_ALLOW_ALL);
  auto* pub = reinterpret_cast<const xmlChar*>(publicId);
  auto* sys = reinterpret_cast<const xmlChar*>(url);
  xmlChar* resource = nullptr;
  if (use_local) resource = xmlCatalogLocalResolve(local, pub, sys);
  if (resource == nullptr && use_global) resource = xmlCatalogResolve(pub, sys);
  if (resource == nullptr) {
    // When no catalog may be consulted, the result is null. Otherwise the URL itself goes on to
    // URI resolution.
    if (!use_local && !use_global) return nullptr;
    resource = xmlStrdup(sys);
    if (resource == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return nullptr;
    }
  }
  // The second stage maps the result through URI entries, local catalogs first, unless it already
  // names a local file.
  if (!names_local_file(reinterpret_cast<const char*>(resource))) {
    xmlChar* by_uri = use_local ? xmlCatalogLocalResolveURI(local, resource) : nullptr;
    if (by_uri == nullptr && use_global) by_uri = xmlCatalogResolveURI(resource);
    if (by_uri != nullptr) {
      xmlFree(resource);
      resource = by_uri;
    }
  }
  // An answer equal to the question changes nothing.
  if (xmlStrEqual(resource, sys)) {
    xmlFree(resource);
    return nullptr;
  }
  return reinterpret_cast<char*>(resource);
}

xmlParserInput* xmlDefaultEntityLoader(const char* url, const char* publicId, xmlParserCtxt* ctxt) {
  if (url == nullptr) return nullptr;
  char* resolved = xmlParserCatalogResolve(url, publicId, ctxt);
  const char* use = resolved != nullptr ? resolved : url;
  xmlParserInput* input = nullptr;
  // Network access is blocked only after resolution, so a catalog entry that maps an http URL to a
  // local file still loads.
  if (ctxt != nullptr && (ctxt->options & XML_PARSE_NO_NETWORK) && starts_with_http(use)) {
    xmlCtxtIOError(ctxt, XML_IO_NETWORK_ATTEMPT, use);
  } else {
    input = xmlNewInputFromFile(ctxt, use);
  }
  if (resolved != nullptr) xmlFree(resolved);
  return input;
}

// The context's resource loader takes precedence over the process-wide loader. It receives the
// resolved URL but the original publicId, with flags derived from the options.
xmlParserInput* xmlParserLoadResource(xmlParserCtxt* ctxt, const char* url, const char* publicId,
                                      xmlResourceType type) {
  if (url == nullptr) return nullptr;
  if (ctxt != nullptr && ctxt->resourceLoader != nullptr) {
    char* resolved = xmlParserCatalogResolve(url, publicId, ctxt);
    const char* use = resolved != nullptr ? resolved : url;
    // Without its own data, the loader receives the context as its data.
    void* data = ctxt->resourceLoaderData != nullptr ? ctxt->resourceLoaderData : ctxt;
    xmlParserInput* input = nullptr;
    int code = ctxt->resourceLoader(data, use, publicId, type, ctxt_input_flags(ctxt), &input);
    if (code != 0) {
      xmlCtxtIOError(ctxt, code, use);
      // A loader that failed but still handed a stream over: not ours to keep.
      if (input != nullptr) xmlFreeInputStream(input);
      input = nullptr;
    }
    if (resolved != nullptr) xmlFree(resolved);
    return input;
  }
  // The process-wide path canonicalizes the URL first and leaves catalog resolution to the loader.
  xmlChar* canonic = xmlCanonicPath(reinterpret_cast<const xmlChar*>(url));
  if (canonic == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  // A loader set to null falls back on the built-in one.
  xmlExternalEntityLoader loader =
      g_entity_loader != nullptr ? g_entity_loader : xmlDefaultEntityLoader;
  xmlParserInput* input = loader(reinterpret_cast<const char*>(canonic), publicId, ctxt);
  xmlFree(canonic);
  return input;
}

// A failed switch to the named encoding is reported on ctxt, but the input is still returned.
xmlParserInput* xmlCtxtInputFromUrl(xmlParserCtxt* ctxt, const char* url, const char* publicId,
                                    const char* encoding) {
  if (ctxt == nullptr || url == nullptr) return nullptr;
  xmlParserInput* input = xmlParserLoadResource(ctxt, url, publicId, XML_RESOURCE_MAIN_DOCUMENT);
  if (input == nullptr) return nullptr;
  if (encoding != nullptr) xmlInputSwitchEncodingByName(ctxt, input, encoding);
  return input;
}

xmlParserInput* xmlCtxtInputFromMemory(xmlParserCtxt* ctxt, const char* url, const void* mem,
                                       size_t size, const char* encoding, int flags) {
  if (ctxt == nullptr || mem == nullptr) return nullptr;
  xmlParserInput* input = xmlNewInputFromMemory(url, mem, size, flags);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  if (encoding != nullptr) xmlInputSwitchEncodingByName(ctxt, input, encoding);
  return input;
}

xmlParserInput* xmlCtxtInputFromString(xmlParserCtxt* ctxt, const char* url, const char* str,
                                       const char* encoding, int flags) {
  if (ctxt == nullptr || str == nullptr) return nullptr;
  xmlParserInput* input = xmlNewInputFromString(url, str, flags);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  if (encoding != nullptr) xmlInputSwitchEncodingByName(ctxt, input, encoding);
  return input;
}

xmlParserInput* xmlCtxtInputFromFd(xmlParserCtxt* ctxt, const char* url, int fd,
                                   const char* encoding, int flags) {
  if (ctxt == nullptr || fd < 0) return nullptr;
  // Only this constructor adds decompression from the context options; the other constructors pass
  // the caller's flags unchanged.
  if (ctxt->options & XML_PARSE_DECOMPRESS) flags |= XML_INPUT_UNZIP;
  xmlParserInput* input = xmlNewInputFromFd(url, fd, flags);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  if (encoding != nullptr) xmlInputSwitchEncodingByName(ctxt, input, encoding);
  return input;
}

xmlParserInput* xmlCtxtInputFromIO(xmlParserCtxt* ctxt, const char* url,
                                   xmlInputReadCallback ioRead, xmlInputCloseCallback ioClose,
                                   void* ioCtxt, const char* encoding) {
  if (ctxt == nullptr || ioRead == nullptr) return nullptr;
  xmlParserInput* input = xmlNewInputFromIO(url, ioRead, ioClose, ioCtxt, 0);
  if (input == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  if (encoding != nullptr) xmlInputSwitchEncodingByName(ctxt, input, encoding);
  return input;
}

// Creates push-style input. An initial chunk is pushed at once and the input reset to its start.
// If the push fails, the input is freed and null is returned.
xmlParserInput* xmlNewProgressiveInput(const char* url, const char* chunk, int size) {
  xmlParserInputBuffer* buf = xmlAllocParserInputBuffer(XML_CHAR_ENCODING_NONE);
  xmlParserInput* input = input_from_buffer(buf, url);
  if (input == nullptr) return nullptr;
  input->flags |= XML_INPUT_PROGRESSIVE;
  if (chunk != nullptr && size > 0) {
    if (xmlParserInputBufferPush(buf, size, chunk) < 0) {
      xmlFreeInputStream(input);
      return nullptr;
    }
    xmlBufResetInput(buf->buffer, input);
  }
  return input;
}

}  // namespace qx

using namespace qx;

// ---- Input stack ----

QUARNIX_API int xmlCtxtPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr value) {
  if (ctxt == nullptr || value == nullptr) return -1;
  int limit = max_input_depth(ctxt);
  // Exceeding the nesting depth halts the whole parse, not just this push.
  if (ctxt->inputCount >= limit) {
    err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum entity nesting depth exceeded");
    xmlHaltParser(ctxt);
    return -1;
  }
  if (ctxt->inputCount >= ctxt->inputCapacity || ctxt->inputStack == nullptr) {
    int cap = ctxt->inputStack == nullptr ? kInputStackInitial
                                          : grow_capacity(ctxt->inputCapacity, limit);
    // The new capacity always leaves room for at least one more entry.
    if (cap < ctxt->inputCount + 1) cap = ctxt->inputCount + 1;
    auto* stack = static_cast<xmlParserInput**>(
        xmlRealloc(ctxt->inputStack, static_cast<size_t>(cap) * sizeof(xmlParserInput*)));
    if (stack == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return -1;
    }
    ctxt->inputStack = stack;
    ctxt->inputCapacity = cap;
  }
  // The first input sets the context's base directory from its file name.
  if (ctxt->inputCount == 0 && value->filename != nullptr) {
    char* dir = xmlParserGetDirectory(value->filename);
    if (dir == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return -1;
    }
    if (ctxt->directory != nullptr) xmlFree(ctxt->directory);
    ctxt->directory = dir;
  }
  if (ctxt->inputIdCounter >= INT_MAX) {
    err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT, "Input ID overflow\n");
    return -1;
  }
  // Ids come from a per-context counter, so each pushed input gets a new id until INT_MAX is
  // reached.
  value->id = ctxt->inputIdCounter++;
  ctxt->inputStack[ctxt->inputCount] = value;
  ctxt->input = value;
  // Returns the stack index of the new input: 0 for the document itself.
  return ctxt->inputCount++;
}

// The caller owns the returned input; ctxt->input becomes the new top of the stack, or null when
// the stack is empty.
QUARNIX_API xmlParserInputPtr xmlCtxtPopInput(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->inputCount <= 0 || ctxt->inputStack == nullptr) return nullptr;
  ctxt->inputCount--;
  xmlParserInput* ret = ctxt->inputStack[ctxt->inputCount];
  ctxt->inputStack[ctxt->inputCount] = nullptr;
  ctxt->input = ctxt->inputCount > 0 ? ctxt->inputStack[ctxt->inputCount - 1] : nullptr;
  return ret;
}

QUARNIX_API int xmlPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr input) {
  int ret = xmlCtxtPushInput(ctxt, input);
  // Non-progressive input is grown at once when it holds fewer than XML_PARSER_LOOKAHEAD bytes.
  if (ret >= 0 && !input_progressive(input) && input->end - input->cur < XML_PARSER_LOOKAHEAD)
    xmlParserGrowInput(ctxt);
  return ret;
}

QUARNIX_API xmlChar xmlPopInput(xmlParserCtxtPtr ctxt) {
  // The last remaining input is never popped. The popped input is freed, and the next byte of the
  // input now current is returned after growing it if it is at a terminator.
  if (ctxt == nullptr || ctxt->inputCount <= 1) return 0;
  xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  if (*ctxt->input->cur == 0) xmlParserGrowInput(ctxt);
  return *ctxt->input->cur;
}

// ---- Loaders ----

QUARNIX_API void xmlSetExternalEntityLoader(xmlExternalEntityLoader f) { g_entity_loader = f; }

QUARNIX_API xmlExternalEntityLoader xmlGetExternalEntityLoader(void) { return g_entity_loader; }

// A null loader restores the process-wide path in xmlParserLoadResource.
QUARNIX_API void xmlCtxtSetResourceLoader(xmlParserCtxtPtr ctxt, xmlResourceLoader loader,
                                          void* vctxt) {
  if (ctxt == nullptr) return;
  ctxt->resourceLoader = loader;
  ctxt->resourceLoaderData = vctxt;
}

// Uses the context's resource loader if one is set, otherwise the process-wide loader.
QUARNIX_API xmlParserInputPtr xmlLoadExternalEntity(const char* URL, const char* ID,
                                                    xmlParserCtxtPtr ctxt) {
  return xmlParserLoadResource(ctxt, URL, ID, XML_RESOURCE_UNSPECIFIED);
}

QUARNIX_API xmlParserInputPtr xmlNoNetExternalEntityLoader(const char* URL, const char* ID,
                                                           xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return xmlDefaultEntityLoader(URL, ID, ctxt);
  // Network access is refused only for this call; the previous options are restored afterwards.
  // With a null context, the default loader runs without that restriction.
  int old = ctxt->options;
  ctxt->options |= XML_PARSE_NO_NETWORK;
  xmlParserInput* input = xmlDefaultEntityLoader(URL, ID, ctxt);
  ctxt->options = old;
  return input;
}
