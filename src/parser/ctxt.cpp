// The parser context: creation and initialisation, reset, free, accessors,
// option bits, per-thread parser defaults and the node-information
// sequence.
#include <climits>
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/catalog.h"
#include "quarnix/dict.h"
#include "quarnix/globals.h"
#include "quarnix/hash.h"
#include "quarnix/parser.h"
#include "quarnix/sax2.h"
#include "quarnix/tree.h"
#include "tree/pool.h"

namespace qx {
namespace {

// Initial sizes of the stacks made with the context.
constexpr int kInputStackInitial = 5;
constexpr int kNodeStackInitial = 10;
constexpr int kNameStackInitial = 10;
constexpr int kSpaceStackInitial = 10;
// Node-information array: first size and largest capacity.
constexpr unsigned long kNodeInfoInitial = 4;
// Checked in xmlParserAddNodeInfo before each growth; a capacity above it is reported as a memory
// error instead of being allocated.
constexpr unsigned long kNodeInfoMax = 999999999;
// Default entity amplification factor.
constexpr unsigned kDefaultAmplification = 5;

// Option bits the XML parser acts on: 0-26 except XINCLUDE,
// NO_XINCLUDE_NODES and NO_BASE_FIX.
constexpr int kHandledOptions =
    ((1 << 27) - 1) & ~(XML_PARSE_XINCLUDE | XML_PARSE_NO_XINCLUDE_NODES | XML_PARSE_NO_BASE_FIX);
// Bits xmlCtxtUseOptions keeps from the context.
constexpr int kKeptOptions = XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS | XML_PARSE_NO_NETWORK |
                             XML_PARSE_NS_CLEAN | XML_PARSE_CDATA_AS_TEXT | XML_PARSE_COMPACT |
                             XML_PARSE_OLD_XML10 | XML_PARSE_HUGE | XML_PARSE_OLD_SAX |
                             XML_PARSE_IGNORE_ENCODING | XML_PARSE_BIG_LINES;

// Allocates n elements only while array is still null, so a context set up again by init_ctxt
// keeps its existing stack and capacity; capacity is written only after the allocation succeeds,
// and the new elements are left uninitialised.
template <typename T>
bool alloc_array(T*& array, int& capacity, int n) {
  if (array != nullptr) return true;
  array = static_cast<T*>(xmlMalloc(static_cast<size_t>(n) * sizeof(T)));
  if (array == nullptr) return false;
  capacity = n;
  return true;
}

// Frees a string unless the dictionary owns it.
void free_owned(xmlDict* dict, xmlChar*& str) {
  if (str == nullptr) return;
  // With no dictionary, every non-null string is freed. The pointer is cleared either way, so a
  // later reset or free does not reach it again.
  if (dict == nullptr || !xmlDictOwns(dict, str)) xmlFree(str);
  str = nullptr;
}

// Pops and frees each input stream until the stack is empty, then clears the current input; the
// input stack array itself stays allocated.
void free_inputs(xmlParserCtxt* ctxt) {
  xmlParserInput* input;
  while ((input = xmlCtxtPopInput(ctxt)) != nullptr) xmlFreeInputStream(input);
  ctxt->input = nullptr;
}

// The shared initialisation of a context record. -1 on allocation
// failure (not reported; the caller reports).
int init_ctxt(xmlParserCtxt* ctxt, const xmlSAXHandler* sax, void* userData) {
  if (ctxt == nullptr) return -1;
  // A dictionary, SAX handler, stack or namespace database already present is kept, so
  // xmlInitParserCtxt on a used context reuses them and allocates only what is missing.
  if (ctxt->dict == nullptr) {
    ctxt->dict = xmlDictCreate();
    if (ctxt->dict == nullptr) return -1;
  }

  // A missing handler is allocated and zeroed, then filled below either from the caller's handler
  // or as a version 2 default.
  if (ctxt->sax == nullptr) {
    ctxt->sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (ctxt->sax == nullptr) return -1;
    std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
  }
  // With a caller's handler, userData falls back to the context itself when none is given; the
  // default SAX2 callbacks always get the context.
  if (sax != nullptr) {
    ctxt_copy_sax(ctxt->sax, sax);
    ctxt->userData = userData != nullptr ? userData : ctxt;
  } else {
    xmlSAXVersion(ctxt->sax, 2);
    ctxt->userData = ctxt;
  }

  // The attribute array is dropped and its capacity set to 0, so it is allocated afresh later,
  // while the stacks below are allocated only when missing.
  if (ctxt->attrArray != nullptr) xmlFree(ctxt->attrArray);
  ctxt->attrArray = nullptr;
  ctxt->attrCapacity = 0;
  if (!alloc_array(ctxt->inputStack, ctxt->inputCapacity, kInputStackInitial)) return -1;
  free_inputs(ctxt);
  if (ctxt->version != nullptr) xmlFree(ctxt->version);
  ctxt->version = nullptr;
  if (ctxt->declaredEncoding != nullptr) xmlFree(ctxt->declaredEncoding);
  ctxt->declaredEncoding = nullptr;
  ctxt->hasExternalSubset = 0;
  ctxt->hasPEReferences = 0;
  ctxt->standalone = -1;
  ctxt->html = 0;
  ctxt->inputState = XML_STATE_START;

  if (!alloc_array(ctxt->nodeStack, ctxt->nodeCapacity, kNodeStackInitial)) return -1;
  ctxt->nodeCount = 0;
  ctxt->node = nullptr;
  if (!alloc_array(ctxt->nameStack, ctxt->nameCapacity, kNameStackInitial)) return -1;
  ctxt->nameCount = 0;
  ctxt->name = nullptr;
  if (!alloc_array(ctxt->spaceStack, ctxt->spaceCapacity, kSpaceStackInitial)) return -1;
  // Slot 0 holds -1 and is counted, so the space stack starts with one entry that space points to;
  // xmlCtxtReset restores this same state.
  ctxt->spaceStack[0] = -1;
  ctxt->space = &ctxt->spaceStack[0];
  ctxt->spaceCount = 1;

  ctxt->document = nullptr;
  ctxt->wellFormed = 1;
  ctxt->valid = 1;
  ctxt->nsWellFormed = 1;
  // The options start as XML_PARSE_NO_DICT and gain one bit for each per-thread default that is
  // set, so xmlCtxtGetOptions reports those defaults.
  ctxt->options = XML_PARSE_NO_DICT;

  ctxt->loadSubset = *__xmlLoadExtDtdDefaultValue();
  if (ctxt->loadSubset) ctxt->options |= XML_PARSE_LOAD_DTD;
  ctxt->validate = *__xmlDoValidityCheckingDefaultValue();
  if (ctxt->validate) ctxt->options |= XML_PARSE_VALIDATE;
  ctxt->pedantic = *__xmlPedanticParserDefaultValue();
  if (ctxt->pedantic) ctxt->options |= XML_PARSE_PEDANTIC;
  ctxt->lineNumbers = *__xmlLineNumbersDefaultValue();
  ctxt->keepBlanks = *__xmlKeepBlanksDefaultValue();
  // This runs after the handler copy, so it replaces an ignorableWhitespace callback the caller
  // supplied.
  if (ctxt->keepBlanks == 0) {
    ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
    ctxt->options |= XML_PARSE_DROP_BLANKS;
  }
  ctxt->replaceEntities = *__xmlSubstituteEntitiesDefaultValue();
  if (ctxt->replaceEntities) ctxt->options |= XML_PARSE_SUBST_ENTITIES;
  if (*__xmlGetWarningsDefaultValue() == 0) ctxt->options |= XML_PARSE_NO_WARNINGS;

  ctxt->validCtxt.flags = VALID_FLAG_IN_PARSER;
  ctxt->validCtxt.userData = ctxt;
  ctxt->validCtxt.errorFunc = xmlParserValidityError;
  ctxt->validCtxt.warningFunc = xmlParserValidityWarning;
  ctxt->recordInfo = 0;

  ctxt->inputIdCounter = 1;
  ctxt->maxAmplification = kDefaultAmplification;
  ctxt->checkIndex = 0;
  ctxt->inSubset = 0;
  ctxt->errNo = 0;
  ctxt->depth = 0;
  ctxt->catalogs = nullptr;
  ctxt->entitiesSize = 0;
  ctxt->entityCopySize = 0;
  // Only the length is reset, so an existing node-information array and its capacity are reused.
  xmlInitNodeInfoSeq(&ctxt->nodeInfoSeq);

  if (ctxt->nsDatabase == nullptr) {
    ctxt->nsDatabase = xmlParserNsCreate();
    if (ctxt->nsDatabase == nullptr) return -1;
  }
  return 0;
}

// Applies option bits, keeping the bits of keep already set.
int set_options(xmlParserCtxt* ctxt, int options, int keep) {
  if (ctxt == nullptr) return -1;
  // An HTML context is set up by the HTML parser's own option rules,
  // which the library does not have yet; its options are the XML ones.
  ctxt->options = (ctxt->options & keep) | (options & kHandledOptions);
  int all = ctxt->options;
  ctxt->recovery = (all & XML_PARSE_RECOVER) ? 1 : 0;
  // Dividing by 2 shifts the options right by one bit, so each XML_SUBSET_* flag is read from the
  // option bit just above it; every other shifted bit is masked off.
  ctxt->loadSubset = (all / 2) & (XML_SUBSET_LOAD | XML_SUBSET_COMPLETE_ATTRS);
  ctxt->validate = (all & XML_PARSE_VALIDATE) ? 1 : 0;
  ctxt->replaceEntities = (all & XML_PARSE_SUBST_ENTITIES) ? 1 : 0;
  ctxt->pedantic = (all & XML_PARSE_PEDANTIC) ? 1 : 0;
  ctxt->keepBlanks = (all & XML_PARSE_DROP_BLANKS) ? 0 : 1;
  ctxt->dictNames = (all & XML_PARSE_NO_DICT) ? 0 : 1;
  // Only HUGE lifts the limit here; without it the limit is left as it was until
  // xmlCtxtInitializeLate sets it from the same bit.
  if ((all & XML_PARSE_HUGE) && ctxt->dict != nullptr) xmlDictSetLimit(ctxt->dict, 0);
  ctxt->lineNumbers = 1;
  // For example, options holding XML_PARSE_XINCLUDE return that bit, so a nonzero result names the
  // options this parser ignored.
  return options & ~kHandledOptions;
}

}  // namespace

// A handler marked with XML_SAX2_MAGIC is copied whole. Any other is taken as the shorter SAX1
// layout: only sizeof(xmlSAXHandlerV1) bytes are read, and the rest of the target is zeroed.
void ctxt_copy_sax(xmlSAXHandler* to, const xmlSAXHandler* from) {
  if (from->initialized == XML_SAX2_MAGIC) {
    std::memcpy(to, from, sizeof(xmlSAXHandler));
  } else {
    std::memset(to, 0, sizeof(xmlSAXHandler));
    std::memcpy(to, from, sizeof(xmlSAXHandlerV1));
  }
}

void xmlCtxtInitializeLate(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr) return;
  if (!(ctxt->options & XML_PARSE_SAX1)) {
    const xmlSAXHandler* sax = ctxt->sax;
    // SAX2 mode needs the magic marker and either a namespace-aware element callback or no SAX1
    // element callback; a marked handler setting only startElement stays in SAX1 mode.
    ctxt->sax2 = sax != nullptr && sax->initialized == XML_SAX2_MAGIC &&
                         (sax->startElementNs != nullptr || sax->endElementNs != nullptr ||
                          (sax->startElement == nullptr && sax->endElement == nullptr))
                     ? 1
                     : 0;
  } else {
    ctxt->sax2 = 0;
  }
  // The lengths passed are those of the literals (3, 5 and 36). A failed lookup is reported as a
  // memory error, but the function carries on.
  ctxt->strXml = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar*>("xml"), 3);
  ctxt->strXmlns = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar*>("xmlns"), 5);
  ctxt->strXmlNamespace = xmlDictLookup(
      ctxt->dict, reinterpret_cast<const xmlChar*>("http://www.w3.org/XML/1998/namespace"), 36);
  if (ctxt->strXml == nullptr || ctxt->strXmlns == nullptr || ctxt->strXmlNamespace == nullptr)
    xmlCtxtErrMemory(ctxt);
  // A limit of 0 lifts the dictionary size limit when XML_PARSE_HUGE is set.
  xmlDictSetLimit(ctxt->dict, (ctxt->options & XML_PARSE_HUGE) ? 0 : XML_MAX_DICTIONARY_LIMIT);
}

}  // namespace qx

using namespace qx;

// ---- Life cycle ----

QUARNIX_API xmlParserCtxtPtr xmlNewSAXParserCtxt(const xmlSAXHandler* sax, void* userData) {
  // Runs the library's one-time initialisation before the first allocation; it returns at once
  // when that is already done.
  xmlInitParser();
  auto* ctxt = static_cast<xmlParserCtxt*>(xmlMalloc(sizeof(xmlParserCtxt)));
  if (ctxt == nullptr) {
    xmlCtxtErrMemory(nullptr);
    return nullptr;
  }
  // Zeroing first means init_ctxt finds a null dictionary, handler and stacks and allocates each
  // of them.
  std::memset(ctxt, 0, sizeof(*ctxt));
  if (init_ctxt(ctxt, sax, userData) < 0) {
    // The partly built context is released through the normal free path, so the error is reported
    // without a context.
    xmlFreeParserCtxt(ctxt);
    xmlCtxtErrMemory(nullptr);
    return nullptr;
  }
  return ctxt;
}

QUARNIX_API xmlParserCtxtPtr xmlNewParserCtxt(void) {
  return xmlNewSAXParserCtxt(nullptr, nullptr);
}

// Sets up an existing record again with the default SAX2 handler, reusing what init_ctxt finds
// already allocated.
QUARNIX_API int xmlInitParserCtxt(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return -1;
  if (init_ctxt(ctxt, nullptr, nullptr) < 0) {
    xmlCtxtErrMemory(ctxt);
    return -1;
  }
  return 0;
}

QUARNIX_API void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  free_inputs(ctxt);
  xmlFree(ctxt->inputStack);
  xmlFree(ctxt->nodeStack);
  xmlFree(ctxt->nameStack);
  xmlFree(ctxt->spaceStack);
  xmlFree(ctxt->nodeInfoStack);
  xmlFree(ctxt->attrArray);
  xmlFree(ctxt->attrAllocs);
  xmlFree(ctxt->attrHash);
  xmlFree(ctxt->nsStack);
  xmlFree(ctxt->startTagStack);
  if (ctxt->nsDatabase != nullptr) xmlParserNsFree(ctxt->nsDatabase);
  xmlCatalogFreeLocal(ctxt->catalogs);

  // These strings are freed before the dictionary further down, because free_owned asks the
  // dictionary whether it owns each one.
  free_owned(ctxt->dict, ctxt->version);
  free_owned(ctxt->dict, ctxt->declaredEncoding);
  free_owned(ctxt->dict, ctxt->extSubsetSystemId);
  free_owned(ctxt->dict, ctxt->extSubsetPublicId);
  if (ctxt->directory != nullptr) xmlFree(ctxt->directory);

  // The handler is freed unless it is the global default handler.
  if (ctxt->sax != nullptr && ctxt->sax != reinterpret_cast<xmlSAXHandler*>(&xmlDefaultSAXHandler))
    xmlFree(ctxt->sax);
  if (ctxt->defaultAttrs != nullptr) xmlHashFree(ctxt->defaultAttrs, xmlHashDefaultDeallocator);
  if (ctxt->specialAttrs != nullptr) xmlHashFree(ctxt->specialAttrs, nullptr);
  if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);

  // Recycled nodes are bare records linked through nextSibling / next.
  for (xmlNode* n = ctxt->freeElems; n != nullptr;) {
    // The next link is read before the record goes back to the pool.
    xmlNode* next = n->nextSibling;
    qx::pool_free(n);
    n = next;
  }
  for (xmlAttr* a = ctxt->freeAttrs; a != nullptr;) {
    xmlAttr* next = a->nextSibling;
    qx::pool_free(a);
    a = next;
  }
  xmlFree(ctxt->nodeInfoSeq.buffer);
  xmlFree(ctxt->validCtxt.nodeStack);
  xmlFree(ctxt->validCtxt.vstateStack);
  xmlResetError(&ctxt->lastError);
  error_forget_context(ctxt);
  xmlFree(ctxt);
}

// The dictionary, handler and stack arrays are kept; parse state, strings, tables and the document
// are released so the context can parse again.
QUARNIX_API void xmlCtxtReset(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  free_inputs(ctxt);
  ctxt->spaceCount = 0;
  if (ctxt->spaceStack != nullptr) {
    ctxt->spaceStack[0] = -1;
    ctxt->space = &ctxt->spaceStack[0];
    ctxt->spaceCount = 1;
  } else {
    ctxt->space = nullptr;
  }
  ctxt->nodeCount = 0;
  ctxt->node = nullptr;
  ctxt->nameCount = 0;
  ctxt->name = nullptr;
  ctxt->nsCount = 0;
  if (ctxt->nsDatabase != nullptr) xmlParserNsReset(ctxt->nsDatabase);

  free_owned(ctxt->dict, ctxt->version);
  free_owned(ctxt->dict, ctxt->declaredEncoding);
  free_owned(ctxt->dict, ctxt->extSubsetSystemId);
  free_owned(ctxt->dict, ctxt->extSubsetPublicId);
  if (ctxt->directory != nullptr) xmlFree(ctxt->directory);
  ctxt->directory = nullptr;
  // A document still held here is freed, so a caller that keeps the parsed tree has to take it out
  // of ctxt->document first.
  if (ctxt->document != nullptr) xmlFreeDoc(ctxt->document);
  ctxt->document = nullptr;
  // Cleared without freeing.
  ctxt->intSubsetName = nullptr;

  ctxt->hasPEReferences = 0;
  ctxt->inputState = XML_STATE_START;
  ctxt->disableSAX = 0;
  ctxt->inSubset = 0;
  ctxt->recordInfo = 0;
  ctxt->checkIndex = 0;
  ctxt->endCheckState = 0;
  ctxt->errNo = 0;
  ctxt->hasExternalSubset = 0;
  ctxt->depth = 0;
  ctxt->entitiesSize = 0;
  ctxt->entityCopySize = 0;
  ctxt->wellFormed = 1;
  ctxt->valid = 1;
  ctxt->nsWellFormed = 1;
  ctxt->standalone = -1;
  ctxt->html = 0;
  // Keeps the node-information buffer; xmlClearParserCtxt is the call that frees it.
  xmlInitNodeInfoSeq(&ctxt->nodeInfoSeq);

  if (ctxt->defaultAttrs != nullptr) xmlHashFree(ctxt->defaultAttrs, xmlHashDefaultDeallocator);
  ctxt->defaultAttrs = nullptr;
  if (ctxt->specialAttrs != nullptr) xmlHashFree(ctxt->specialAttrs, nullptr);
  ctxt->specialAttrs = nullptr;
  xmlCatalogFreeLocal(ctxt->catalogs);
  ctxt->catalogs = nullptr;
  ctxt->errorCount = 0;
  ctxt->warningCount = 0;
  // The error record is reset only when it holds an error.
  if (ctxt->lastError.code != XML_ERR_NONE) xmlResetError(&ctxt->lastError);
}

QUARNIX_API void xmlClearParserCtxt(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  // Frees the node-information buffer before the reset, which would otherwise keep it.
  xmlClearNodeInfoSeq(&ctxt->nodeInfoSeq);
  xmlCtxtReset(ctxt);
}

// ---- Accessors ----

QUARNIX_API void* xmlCtxtGetPrivate(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->appPrivate : nullptr;
}

QUARNIX_API void xmlCtxtSetPrivate(xmlParserCtxtPtr ctxt, void* priv) {
  if (ctxt != nullptr) ctxt->appPrivate = priv;
}

QUARNIX_API void* xmlCtxtGetCatalogs(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->catalogs : nullptr;
}

QUARNIX_API void xmlCtxtSetCatalogs(xmlParserCtxtPtr ctxt, void* catalogs) {
  if (ctxt != nullptr) ctxt->catalogs = catalogs;
}

QUARNIX_API xmlDictPtr xmlCtxtGetDict(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->dict : nullptr;
}

QUARNIX_API void xmlCtxtSetDict(xmlParserCtxtPtr ctxt, xmlDictPtr dict) {
  if (ctxt == nullptr || dict == nullptr) return;
  // The new dictionary gets its reference before the old one is released, so passing the context's
  // own dictionary does not free it.
  xmlDictReference(dict);
  if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);
  ctxt->dict = dict;
}

QUARNIX_API xmlSAXHandler* xmlCtxtGetSaxHandler(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->sax : nullptr;
}

QUARNIX_API int xmlCtxtSetSaxHandler(xmlParserCtxtPtr ctxt, const xmlSAXHandler* sax) {
  if (ctxt == nullptr || sax == nullptr) return -1;
  // A whole xmlSAXHandler is copied, so the caller's record may go away afterwards; the old
  // handler is freed only after the copy succeeds, leaving the context unchanged on failure.
  auto* copy = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
  if (copy == nullptr) return -1;
  std::memcpy(copy, sax, sizeof(xmlSAXHandler));
  if (ctxt->sax != nullptr && ctxt->sax != reinterpret_cast<xmlSAXHandler*>(&xmlDefaultSAXHandler))
    xmlFree(ctxt->sax);
  ctxt->sax = copy;
  return 0;
}

QUARNIX_API xmlValidCtxtPtr xmlCtxtGetValidCtxt(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? &ctxt->validCtxt : nullptr;
}

QUARNIX_API int xmlCtxtIsHtml(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr && ctxt->html != 0 ? 1 : 0;
}

QUARNIX_API int xmlCtxtIsStopped(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr && ctxt->disableSAX != 0 ? 1 : 0;
}

QUARNIX_API const xmlChar* xmlCtxtGetVersion(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->version : nullptr;
}

QUARNIX_API int xmlCtxtGetStandalone(xmlParserCtxtPtr ctxt) {
  // A null context gives 0, as does a context whose standalone field is 0.
  return ctxt != nullptr ? ctxt->standalone : 0;
}

// A null context gives -1.
QUARNIX_API int xmlCtxtGetOptions(xmlParserCtxtPtr ctxt) {
  return ctxt != nullptr ? ctxt->options : -1;
}

QUARNIX_API void xmlCtxtSetMaxAmplification(xmlParserCtxtPtr ctxt, unsigned maxAmpl) {
  if (ctxt != nullptr) ctxt->maxAmplification = maxAmpl;
}

// ---- Options ----

QUARNIX_API int xmlCtxtSetOptions(xmlParserCtxtPtr ctxt, int options) {
  // keep is 0, so every option bit is replaced.
  return set_options(ctxt, options, 0);
}

QUARNIX_API int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options) {
  // Bits in kKeptOptions that the context already has stay set whatever options says.
  return set_options(ctxt, options, kKeptOptions);
}

// ---- Per-thread defaults ----

QUARNIX_API int xmlPedanticParserDefault(int val) {
  int* slot = __xmlPedanticParserDefaultValue();
  int old = *slot;
  *slot = val;
  return old;
}

QUARNIX_API int xmlLineNumbersDefault(int val) {
  int* slot = __xmlLineNumbersDefaultValue();
  int old = *slot;
  *slot = val;
  return old;
}

QUARNIX_API int xmlSubstituteEntitiesDefault(int val) {
  int* slot = __xmlSubstituteEntitiesDefaultValue();
  int old = *slot;
  *slot = val;
  return old;
}

QUARNIX_API int xmlKeepBlanksDefault(int val) {
  int* slot = __xmlKeepBlanksDefaultValue();
  int old = *slot;
  *slot = val;
  // Turning blanks off also switches on indented tree output; turning them on leaves that setting
  // as it is.
  if (val == 0) *__xmlIndentTreeOutput() = 1;
  return old;
}

// ---- Node information ----

QUARNIX_API void xmlInitNodeInfoSeq(xmlParserNodeInfoSeqPtr seq) {
  // The buffer and capacity stay, so the array is reused.
  if (seq == nullptr) return;
  seq->length = 0;
}

QUARNIX_API void xmlClearNodeInfoSeq(xmlParserNodeInfoSeqPtr seq) {
  if (seq == nullptr) return;
  xmlFree(seq->buffer);
  seq->buffer = nullptr;
  seq->length = 0;
  seq->capacity = 0;
}

// Returns the index of node, or the position where it would be inserted. This needs the buffer
// sorted by node address, which xmlParserAddNodeInfo keeps by inserting at that index. For nodes
// at addresses 10, 30 and 50 with key 40: mid 1 (30 < 40) gives lo 2, mid 2 (50 > 40) gives hi 2,
// and the result is 2.
QUARNIX_API unsigned long xmlParserFindNodeInfoIndex(xmlParserNodeInfoSeqPtr seq, xmlNodePtr node) {
  // -1 becomes the largest unsigned long, which is never below a length, so callers read it as not
  // found.
  if (seq == nullptr || node == nullptr) return static_cast<unsigned long>(-1);
  // Bisection over the node pointer values.
  unsigned long lo = 0;
  unsigned long hi = seq->length;
  auto key = reinterpret_cast<uintptr_t>(node);
  while (lo < hi) {
    unsigned long mid = lo + (hi - lo) / 2;
    auto at = reinterpret_cast<uintptr_t>(seq->buffer[mid].node);
    if (at == key) return mid;
    if (at < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

QUARNIX_API const xmlParserNodeInfo* xmlParserFindNodeInfo(xmlParserCtxtPtr ctxt, xmlNodePtr node) {
  if (ctxt == nullptr || node == nullptr) return nullptr;
  unsigned long pos = xmlParserFindNodeInfoIndex(&ctxt->nodeInfoSeq, node);
  // An index equal to the length, or one holding another node, means the node has no entry.
  if (pos < ctxt->nodeInfoSeq.length && ctxt->nodeInfoSeq.buffer[pos].node == node)
    return &ctxt->nodeInfoSeq.buffer[pos];
  return nullptr;
}

QUARNIX_API void xmlParserAddNodeInfo(xmlParserCtxtPtr ctxt, xmlParserNodeInfoPtr info) {
  if (ctxt == nullptr || info == nullptr) return;
  xmlParserNodeInfoSeq* seq = &ctxt->nodeInfoSeq;
  unsigned long pos = xmlParserFindNodeInfoIndex(seq, const_cast<xmlNode*>(info->node));
  // An entry for the same node is overwritten in place, so each node appears at most once.
  if (pos < seq->length && seq->buffer != nullptr && seq->buffer[pos].node == info->node) {
    seq->buffer[pos] = *info;
    return;
  }
  if (seq->length + 1 > seq->capacity || seq->buffer == nullptr) {
    // The capacity goes from 0 to 4, then grows by half rounded up: 4, 6, 9, 14.
    unsigned long cap =
        seq->capacity == 0 ? kNodeInfoInitial : seq->capacity + (seq->capacity + 1) / 2;
    // The second test rejects a capacity that would not hold one more entry.
    if (cap > kNodeInfoMax || cap < seq->length + 1) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    auto* buf =
        static_cast<xmlParserNodeInfo*>(xmlRealloc(seq->buffer, cap * sizeof(xmlParserNodeInfo)));
    // On failure the old buffer stays valid and the new entry is dropped.
    if (buf == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    seq->buffer = buf;
    seq->capacity = cap;
  }
  // Shifts the tail up one slot to keep the address order; when pos equals the length, nothing
  // moves.
  std::memmove(&seq->buffer[pos + 1], &seq->buffer[pos],
               (seq->length - pos) * sizeof(xmlParserNodeInfo));
  seq->buffer[pos] = *info;
  seq->length++;
}
