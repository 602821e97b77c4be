// Event tables: filling a table with the default handlers of version 1 or
// 2, the HTML default table, and the exported default tables and locator.
#include <cstring>

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/sax2.h"

namespace qx {
namespace {

// The 27 slots shared by both versions, with the tree-building handlers.
template <typename Table>
void fill_v1_slots(Table* hdlr) {
  // Both characters and ignorableWhitespace get xmlSAX2Characters, so whitespace that the parser
  // reports as ignorable is handled like text. fatalError shares the error handler. Being a
  // template, this accepts any table type that has these field names.
  hdlr->internalSubset = xmlSAX2InternalSubset;
  hdlr->isStandalone = xmlSAX2IsStandalone;
  hdlr->hasInternalSubset = xmlSAX2HasInternalSubset;
  hdlr->hasExternalSubset = xmlSAX2HasExternalSubset;
  hdlr->resolveEntity = xmlSAX2ResolveEntity;
  hdlr->getEntity = xmlSAX2GetEntity;
  hdlr->entityDecl = xmlSAX2EntityDecl;
  hdlr->notationDecl = xmlSAX2NotationDecl;
  hdlr->attributeDecl = xmlSAX2AttributeDecl;
  hdlr->elementDecl = xmlSAX2ElementDecl;
  hdlr->unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
  hdlr->setDocumentLocator = xmlSAX2SetDocumentLocator;
  hdlr->startDocument = xmlSAX2StartDocument;
  hdlr->endDocument = xmlSAX2EndDocument;
  hdlr->startElement = xmlSAX2StartElement;
  hdlr->endElement = xmlSAX2EndElement;
  hdlr->reference = xmlSAX2Reference;
  hdlr->characters = xmlSAX2Characters;
  hdlr->ignorableWhitespace = xmlSAX2Characters;
  hdlr->processingInstruction = xmlSAX2ProcessingInstruction;
  hdlr->comment = xmlSAX2Comment;
  hdlr->warning = xmlParserWarning;
  hdlr->error = xmlParserError;
  hdlr->fatalError = xmlParserError;
  hdlr->getParameterEntity = xmlSAX2GetParameterEntity;
  hdlr->cdataBlock = xmlSAX2CDataBlock;
  hdlr->externalSubset = xmlSAX2ExternalSubset;
}

// The HTML table: the handlers the HTML parser uses, every other slot
// null, version 1.
template <typename Table>
void fill_html_slots(Table* hdlr) {
  // Only sizeof(xmlSAXHandlerV1) bytes are zeroed. On a larger table the fields past the version 1
  // part keep their old values, which is why xmlSAX2InitHtmlDefaultSAXHandler clears them itself
  // afterwards.
  std::memset(static_cast<void*>(hdlr), 0, sizeof(xmlSAXHandlerV1));
  hdlr->internalSubset = xmlSAX2InternalSubset;
  hdlr->getEntity = xmlSAX2GetEntity;
  hdlr->setDocumentLocator = xmlSAX2SetDocumentLocator;
  hdlr->startDocument = xmlSAX2StartDocument;
  hdlr->endDocument = xmlSAX2EndDocument;
  hdlr->startElement = xmlSAX2StartElement;
  hdlr->endElement = xmlSAX2EndElement;
  hdlr->characters = xmlSAX2Characters;
  hdlr->cdataBlock = xmlSAX2CDataBlock;
  // Unlike the version 1 slots, the HTML table keeps ignorable whitespace on its own handler.
  hdlr->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
  hdlr->processingInstruction = xmlSAX2ProcessingInstruction;
  hdlr->comment = xmlSAX2Comment;
  hdlr->warning = xmlParserWarning;
  hdlr->error = xmlParserError;
  hdlr->fatalError = xmlParserError;
  // A nonzero initialized makes later calls to xmlSAX2InitHtmlDefaultSAXHandler on this table
  // return at once.
  hdlr->initialized = 1;
}

}  // namespace
}  // namespace qx

using namespace qx;

// The positional initializer gives the public id, system id, line number and column number
// getters, in that order.
QUARNIX_API xmlSAXLocator xmlDefaultSAXLocator = {xmlSAX2GetPublicId, xmlSAX2GetSystemId,
                                                  xmlSAX2GetLineNumber, xmlSAX2GetColumnNumber};

// The values are positional, so their order must follow the field order of xmlSAXHandlerV1. They
// are the same 27 handlers that fill_v1_slots sets, followed by an initialized value of 1.
QUARNIX_API xmlSAXHandlerV1 xmlDefaultSAXHandler = {
    xmlSAX2InternalSubset,
    xmlSAX2IsStandalone,
    xmlSAX2HasInternalSubset,
    xmlSAX2HasExternalSubset,
    xmlSAX2ResolveEntity,
    xmlSAX2GetEntity,
    xmlSAX2EntityDecl,
    xmlSAX2NotationDecl,
    xmlSAX2AttributeDecl,
    xmlSAX2ElementDecl,
    xmlSAX2UnparsedEntityDecl,
    xmlSAX2SetDocumentLocator,
    xmlSAX2StartDocument,
    xmlSAX2EndDocument,
    xmlSAX2StartElement,
    xmlSAX2EndElement,
    xmlSAX2Reference,
    xmlSAX2Characters,
    xmlSAX2Characters,
    xmlSAX2ProcessingInstruction,
    xmlSAX2Comment,
    xmlParserWarning,
    xmlParserError,
    xmlParserError,
    xmlSAX2GetParameterEntity,
    xmlSAX2CDataBlock,
    xmlSAX2ExternalSubset,
    1,
};

// The nullptr entries fall on the slots that fill_html_slots leaves zeroed, so this static table
// matches what that function builds.
QUARNIX_API xmlSAXHandlerV1 htmlDefaultSAXHandler = {
    xmlSAX2InternalSubset,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    xmlSAX2GetEntity,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    xmlSAX2SetDocumentLocator,
    xmlSAX2StartDocument,
    xmlSAX2EndDocument,
    xmlSAX2StartElement,
    xmlSAX2EndElement,
    nullptr,
    xmlSAX2Characters,
    xmlSAX2IgnorableWhitespace,
    xmlSAX2ProcessingInstruction,
    xmlSAX2Comment,
    xmlParserWarning,
    xmlParserError,
    xmlParserError,
    nullptr,
    xmlSAX2CDataBlock,
    nullptr,
    1,
};

// Returns 0 on success and -1 for a null table or any version other than 1 or 2. Version 1 leaves
// startElementNs, endElementNs and structuredError as they were.
QUARNIX_API int xmlSAXVersion(xmlSAXHandler* hdlr, int version) {
  if (hdlr == nullptr) return -1;
  if (version == 2) {
    fill_v1_slots(hdlr);
    hdlr->startElementNs = xmlSAX2StartElementNs;
    hdlr->endElementNs = xmlSAX2EndElementNs;
    hdlr->structuredError = nullptr;
    // XML_SAX2_MAGIC in initialized marks a version 2 table, whereas version 1 stores 1.
    hdlr->initialized = XML_SAX2_MAGIC;
    return 0;
  }
  if (version == 1) {
    fill_v1_slots(hdlr);
    hdlr->initialized = 1;
    return 0;
  }
  return -1;
}

QUARNIX_API void xmlSAX2InitDefaultSAXHandler(xmlSAXHandler* hdlr, int warning) {
  // Only a table whose initialized is 0 gets filled, so calling this twice changes nothing. A
  // warning flag of 0 removes the warning handler that xmlSAXVersion installed.
  if (hdlr == nullptr || hdlr->initialized != 0) return;
  xmlSAXVersion(hdlr, 2);
  if (warning == 0) hdlr->warning = nullptr;
}

QUARNIX_API void xmlSAX2InitHtmlDefaultSAXHandler(xmlSAXHandler* hdlr) {
  if (hdlr == nullptr || hdlr->initialized != 0) return;
  // The memset in fill_html_slots covers only the version 1 part of the table, so the fields after
  // it are cleared here.
  fill_html_slots(hdlr);
  hdlr->handlerPrivate = nullptr;
  hdlr->startElementNs = nullptr;
  hdlr->endElementNs = nullptr;
  hdlr->structuredError = nullptr;
}

// No state is changed. The call reports 2 when asked for version 2, and -1 for anything else.
QUARNIX_API int xmlSAXDefaultVersion(int version) { return version == 2 ? 2 : -1; }

// Does nothing, because the exported tables are filled by their static initializers.
QUARNIX_API void xmlDefaultSAXHandlerInit(void) {}

QUARNIX_API void htmlDefaultSAXHandlerInit(void) {}
