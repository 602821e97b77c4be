// Subset handlers: the document's internal subset record at the DOCTYPE,
// loading and parsing the external subset on a stack of its own, and
// resolving a DTD's system identifier to an input through the loaders.
#include "parser/dtd.h"
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/dict.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"

namespace {

// Casts the opaque SAX pointer back to the parser context; the subset handlers expect ctx to be
// the context itself, not the user data.
inline xmlParserCtxt* as_ctxt(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }

// Longest system identifier, base or resolved URI accepted.
constexpr int kMaxUriLength = 2000;
// Capacity of the fresh input stack given to the context while the external subset is parsed;
// inputCapacity is set to match it.
constexpr int kSubsetInputStack = 5;

// The context's input stack, set aside while the external subset is read.
struct SavedInputs {
  // Filled by save_input_stack and handed back unchanged to restore_input_stack.
  qx::SavedInputStack stack;
  char* directory;  // the document's; pushing the subset's input replaces it
};

// Frees whatever directory the subset parse left in the context before reinstating the document's
// own, so the saved one is not freed and the temporary one does not leak.
void restore_inputs(xmlParserCtxt* ctxt, const SavedInputs& saved) {
  qx::restore_input_stack(ctxt, saved.stack);
  xmlFree(ctxt->directory);
  ctxt->directory = saved.directory;
}

// Adds the size of the external subset's main input to the bytes read
// from external entities (saturating).
void account_subset(xmlParserCtxt* ctxt, const xmlParserInput* in) {
  constexpr unsigned long long kMax = ~0ULL;
  unsigned long long size = in->consumed;
  unsigned long long buffered = static_cast<unsigned long long>(in->end - in->base);
  // Bytes still in the buffer are added to those already consumed, clamping at kMax instead of
  // wrapping; for example, 100 consumed and 50 buffered gives 150.
  size = buffered > kMax - size ? kMax : size + buffered;
  // The same clamp applies to the context's running total, so once the counter reaches kMax it
  // stays there.
  ctxt->entitiesSize = size > kMax - ctxt->entitiesSize ? kMax : ctxt->entitiesSize + size;
}

}  // namespace

QUARNIX_API void xmlSAX2InternalSubset(void* ctx, const xmlChar* name, const xmlChar* ExternalID,
                                       const xmlChar* SystemID) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr) return;
  // In HTML mode a DOCTYPE is recorded only while the parser is in the misc state; later ones are
  // ignored.
  if (ctxt->html != 0 && ctxt->inputState != XML_STATE_MISC) return;
  xmlDoc* doc = ctxt->document;
  // A second DOCTYPE replaces the first: the old subset is unlinked and freed, and intSubset is
  // cleared if unlinking left it pointing at the freed node.
  xmlDtd* old = xmlGetIntSubset(doc);
  if (old != nullptr) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(old));
    if (doc->intSubset == old) doc->intSubset = nullptr;
    xmlFreeDtd(old);
  }
  // A creation failure can only be reported as out of memory, because the handler returns nothing.
  if (xmlCreateIntSubset(doc, name, ExternalID, SystemID) == nullptr) xmlCtxtErrMemory(ctxt);
}

QUARNIX_API void xmlSAX2ExternalSubset(void* ctx, const xmlChar* name, const xmlChar* ExternalID,
                                       const xmlChar* SystemID) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || SystemID == nullptr) return;
  // The external subset is loaded only when external entities are allowed, validation or subset
  // loading is requested, the document is still well formed, and a resolver exists.
  if ((ctxt->options & XML_PARSE_NO_XXE) != 0) return;
  if (!ctxt->validate && ctxt->loadSubset == 0) return;
  if (!ctxt->wellFormed || ctxt->document == nullptr) return;
  if (ctxt->sax == nullptr || ctxt->sax->resolveEntity == nullptr) return;
  xmlDoc* doc = ctxt->document;
  // A document reads one external subset.
  if (doc->extSubset != nullptr) return;

  // The resolver receives userData rather than the context.
  xmlParserInput* input = ctxt->sax->resolveEntity(ctxt->userData, ExternalID, SystemID);
  if (input == nullptr) return;
  // Creates the subset record before parsing; on failure the resolved input is freed here, since
  // nothing owns it yet.
  if (xmlNewDtd(doc, name, ExternalID, SystemID) == nullptr) {
    xmlCtxtErrMemory(ctxt);
    xmlFreeInputStream(input);
    return;
  }

  // From the point the context's fields are replaced, every exit goes through restore_inputs so
  // the document's inputs and directory come back.
  SavedInputs saved{qx::save_input_stack(ctxt), ctxt->directory};
  auto* stack =
      static_cast<xmlParserInput**>(xmlMalloc(kSubsetInputStack * sizeof(xmlParserInput*)));
  if (stack == nullptr) {
    xmlCtxtErrMemory(ctxt);
    xmlFreeInputStream(input);
    return;
  }
  // The context gets an empty stack of its own, so the subset's inputs cannot pop the document's;
  // the declared encoding and directory are cleared so the document's values do not carry over
  // into the subset.
  ctxt->inputStack = stack;
  ctxt->inputCount = 0;
  ctxt->inputCapacity = kSubsetInputStack;
  ctxt->input = nullptr;
  ctxt->declaredEncoding = nullptr;
  ctxt->directory = nullptr;

  // If the push fails, the input is still owned here and must be freed.
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    restore_inputs(ctxt, saved);
    return;
  }
  // An input without a name takes the canonic path of the system identifier, so reports and
  // relative lookups inside the subset have a base.
  if (input->filename == nullptr) {
    input->filename = reinterpret_cast<char*>(xmlCanonicPath(SystemID));
    if (input->filename == nullptr) {
      xmlCtxtErrMemory(ctxt);
      restore_inputs(ctxt, saved);
      return;
    }
  }
  // Positions restart at 1:1 so reports point into the subset rather than the document.
  input->line = 1;
  input->column = 1;

  xmlParseExternalSubset(ctxt, ExternalID, SystemID);

  while (ctxt->inputCount > 1) xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  // Entity inputs left above the subset's main input are freed first; only the main input is then
  // counted toward entitiesSize, before the original stack returns.
  if (ctxt->inputCount == 1) account_subset(ctxt, ctxt->inputStack[0]);
  restore_inputs(ctxt, saved);
}

QUARNIX_API xmlParserInputPtr xmlSAX2ResolveEntity(void* ctx, const xmlChar* publicId,
                                                   const xmlChar* systemId) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || systemId == nullptr) return nullptr;
  // A relative system identifier resolves against the current input's file name, or against the
  // context directory when no named input is active.
  const xmlChar* base = ctxt->input != nullptr && ctxt->input->filename != nullptr
                            ? reinterpret_cast<const xmlChar*>(ctxt->input->filename)
                            : reinterpret_cast<const xmlChar*>(ctxt->directory);
  // Both lengths are checked before the URI is built.
  if (xmlStrlen(systemId) > kMaxUriLength || xmlStrlen(base) > kMaxUriLength) {
    qx::err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "URI too long");
    return nullptr;
  }
  xmlChar* uri = nullptr;
  // A negative result is treated as memory exhaustion; any other nonzero result or a null URI only
  // warns, and nothing is loaded.
  int res = xmlBuildURISafe(systemId, base, &uri);
  if (res < 0) {
    xmlCtxtErrMemory(ctxt);
    return nullptr;
  }
  if (res != 0 || uri == nullptr) {
    qx::err_warning(ctxt, XML_ERR_INVALID_URI, "Can't resolve URI: %s\n", systemId);
    return nullptr;
  }
  // Checked again because joining with the base can lengthen it; for example, a 1500-character
  // base and a 1000-character identifier each pass alone but the result does not.
  if (xmlStrlen(uri) > kMaxUriLength) {
    qx::err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "URI too long");
    xmlFree(uri);
    return nullptr;
  }
  // The resource is loaded as a DTD with the public identifier passed through; the loader's input,
  // or null, is returned as given.
  xmlParserInput* input =
      qx::xmlParserLoadResource(ctxt, reinterpret_cast<const char*>(uri),
                                reinterpret_cast<const char*>(publicId), XML_RESOURCE_DTD);
  xmlFree(uri);
  return input;
}
