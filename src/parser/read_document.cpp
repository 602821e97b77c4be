// The document drivers: xmlParseDocument (prolog, DOCTYPE, root element,
// epilogue), external parsed entities read as documents, the end of a
// document, and handing the result over.
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"

namespace qx {
namespace {

// "<?xml" followed by a blank starts an XML declaration.
bool at_xml_decl(const xmlParserCtxt* ctxt) {
  // The blank required at offset 5 keeps a processing instruction whose target only begins with
  // "xml", such as "<?xml-stylesheet", from being read as a declaration.
  return looking_at(ctxt, "<?xml") && is_blank_byte(peek_byte(ctxt, 5));
}

}  // namespace

// Parses the XML declaration and the blanks after it when present; otherwise replaces any earlier
// version string with a copy of "1.0". Returns false only when that copy cannot be allocated.
bool xmlParserXMLDeclOrDefault(xmlParserCtxt* ctxt) {
  grow(ctxt);
  if (at_xml_decl(ctxt)) {
    xmlParseXMLDecl(ctxt);
    skip_blanks(ctxt);
    return true;
  }
  if (ctxt->version != nullptr) xmlFree(ctxt->version);
  ctxt->version = xmlCharStrdup("1.0");
  if (ctxt->version == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return false;
  }
  return true;
}

// inSubset is 2 only while the externalSubset handler runs, so handlers such as xmlSAX2AppendChild
// and xmlSAX2GetEntity treat that work as external-subset work. It returns to 0 before the root
// element.
void xmlParserEndDoctype(xmlParserCtxt* ctxt) {
  ctxt->inSubset = 2;
  if (sax_enabled(ctxt) && ctxt->sax->externalSubset != nullptr)
    ctxt->sax->externalSubset(ctxt->userData, ctxt->intSubsetName, ctxt->extSubsetPublicId,
                              ctxt->extSubsetSystemId);
  ctxt->inSubset = 0;
  xmlCleanSpecialAttr(ctxt);
}

namespace {

// Unlike startDocument, this is sent whenever the handler exists, whether or not sax_enabled
// holds.
void send_locator(xmlParserCtxt* ctxt) {
  if (ctxt->sax != nullptr && ctxt->sax->setDocumentLocator != nullptr)
    ctxt->sax->setDocumentLocator(ctxt->userData, &xmlDefaultSAXLocator);
}

// Where the parser stands, to tell whether a production consumed input.
struct Position {
  // All three fields are compared because entering or leaving an entity changes the input or the
  // count even when the offset does not move.
  const xmlParserInput* input;
  unsigned long long offset;
  int count;
};

Position position_of(const xmlParserCtxt* ctxt) {
  return {ctxt->input, ctxt->input != nullptr ? input_position(ctxt->input) : 0, ctxt->inputCount};
}

bool same_position(const Position& a, const Position& b) {
  return a.input == b.input && a.offset == b.offset && a.count == b.count;
}

}  // namespace

// Consumes blanks, processing instructions and comments, as allowed around the DOCTYPE and after
// the root. It stops at any other byte, when the parser stops, or when no input is left.
void xmlParseMisc(xmlParserCtxt* ctxt) {
  while (!parser_stopped(ctxt) && ctxt->input != nullptr) {
    skip_blanks(ctxt);
    grow(ctxt);
    Position before = position_of(ctxt);
    if (cur_byte(ctxt) == '<' && peek_byte(ctxt, 1) == '?') {
      xmlParsePI(ctxt);
    } else if (looking_at(ctxt, "<!--")) {
      xmlParseComment(ctxt);
    } else {
      break;
    }
    // A production that failed without consuming anything ends the loop.
    if (same_position(before, position_of(ctxt))) break;
  }
}

// The validity and namespace flags are recorded only for a well-formed document, while OLD_XML10
// follows the option alone.
void xmlParserFinishDocument(xmlParserCtxt* ctxt) {
  if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
    ctxt->sax->endDocument(ctxt->userData);
  xmlDoc* doc = ctxt->document;
  if (doc == nullptr) return;
  if (ctxt->wellFormed) {
    doc->docProperties |= XML_DOC_WELL_FORMED;
    if (ctxt->valid) doc->docProperties |= XML_DOC_DTD_VALID;
    if (ctxt->nsWellFormed) doc->docProperties |= XML_DOC_NS_VALID;
  }
  if (ctxt->options & XML_PARSE_OLD_XML10) doc->docProperties |= XML_DOC_OLD_XML10;
  // The placeholder document of an event-only parse is not a result.
  if (doc->version != nullptr &&
      xmlStrEqual(doc->version,
                  reinterpret_cast<const xmlChar*>("SAX compatibility mode document"))) {
    // Clearing ctxt->document keeps xmlCtxtGetDocument from returning or freeing the placeholder
    // again.
    xmlFreeDoc(doc);
    ctxt->document = nullptr;
  }
}

}  // namespace qx

using namespace qx;

// Runs the prolog, DOCTYPE with its subsets, the root element and the trailing misc in that order,
// skipping each later step once the parser stops or loses its input. Returns 0 only for a
// well-formed document.
QUARNIX_API int xmlParseDocument(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  grow(ctxt);
  xmlCtxtInitializeLate(ctxt);
  send_locator(ctxt);
  xmlParserDetectEncoding(ctxt);

  // This returns before startDocument, so an empty input produces no document events.
  if (cur_byte(ctxt) == 0) {
    err_fatal(ctxt, XML_ERR_DOCUMENT_EMPTY);
    return -1;
  }
  if (!xmlParserXMLDeclOrDefault(ctxt)) return -1;

  if (sax_enabled(ctxt) && ctxt->sax->startDocument != nullptr)
    ctxt->sax->startDocument(ctxt->userData);
  // A negative compressed value leaves the document's compression field as it was.
  if (ctxt->document != nullptr && ctxt->input != nullptr && ctxt->input->inputBuffer != nullptr &&
      ctxt->input->inputBuffer->compressed >= 0)
    ctxt->document->compression = ctxt->input->inputBuffer->compressed;

  xmlParseMisc(ctxt);

  if (ctxt->input != nullptr && !parser_stopped(ctxt)) {
    grow(ctxt);
    if (looking_at(ctxt, "<!DOCTYPE")) {
      // inSubset stays 1 through the DOCTYPE and internal subset; xmlParserEndDoctype then moves
      // it to 2 and finally to 0.
      ctxt->inSubset = 1;
      xmlParseDocTypeDecl(ctxt);
      // Any byte other than '[' or '>' is left unconsumed here.
      if (cur_byte(ctxt) == '[') {
        xmlParseInternalSubset(ctxt);
      } else if (cur_byte(ctxt) == '>') {
        skip_bytes(ctxt, 1);
      }
      xmlParserEndDoctype(ctxt);
      xmlParseMisc(ctxt);
    }
  }

  if (ctxt->input != nullptr && !parser_stopped(ctxt)) {
    grow(ctxt);
    if (cur_byte(ctxt) == '<') {
      xmlParseElement(ctxt);
      xmlParseMisc(ctxt);
      xmlParserCheckTrailingInput(ctxt, XML_ERR_DOCUMENT_END);
    } else if (ctxt->wellFormed) {
      err_fatal_msg(ctxt, XML_ERR_DOCUMENT_EMPTY, "Start tag expected, '<' not found\n");
    }
  }

  ctxt->inputState = XML_STATE_EOF;
  xmlParserFinishDocument(ctxt);
  // A document that is not well formed is never reported valid, whatever validation found.
  if (!ctxt->wellFormed) {
    ctxt->valid = 0;
    return -1;
  }
  return 0;
}

// Reads an entity's content with no single root required, so validation is off and depth starts at
// 0. An empty input is reported but parsing continues, and endDocument is sent directly, without
// recording document properties.
QUARNIX_API int xmlParseExtParsedEnt(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  grow(ctxt);
  xmlCtxtInitializeLate(ctxt);
  send_locator(ctxt);
  xmlParserDetectEncoding(ctxt);
  if (cur_byte(ctxt) == 0) err_fatal(ctxt, XML_ERR_DOCUMENT_EMPTY);
  if (!xmlParserXMLDeclOrDefault(ctxt)) return -1;
  if (sax_enabled(ctxt) && ctxt->sax->startDocument != nullptr)
    ctxt->sax->startDocument(ctxt->userData);

  ctxt->validate = 0;
  ctxt->depth = 0;
  ctxt->options &= ~XML_PARSE_VALIDATE;
  if (ctxt->input != nullptr && !parser_stopped(ctxt)) {
    xmlParseContentInternal(ctxt);
    // Content that stops while bytes remain is reported as not well balanced.
    if (ctxt->input != nullptr && !parser_stopped(ctxt) && ctxt->input->cur < ctxt->input->end)
      err_fatal(ctxt, XML_ERR_NOT_WELL_BALANCED);
  }

  if (ctxt->sax != nullptr && ctxt->sax->endDocument != nullptr)
    ctxt->sax->endDocument(ctxt->userData);
  return ctxt->wellFormed ? 0 : -1;
}

// The context's pointer is cleared in every case, so the caller owns the result. A document that
// is not well formed is returned only in recovery or HTML mode without a catastrophic error;
// otherwise it is freed.
QUARNIX_API xmlDocPtr xmlCtxtGetDocument(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return nullptr;
  xmlDoc* doc = ctxt->document;
  ctxt->document = nullptr;
  if (ctxt->wellFormed || ((ctxt->recovery || ctxt->html) && !xmlCtxtIsCatastrophicError(ctxt)))
    return doc;
  // Ensures a null result always comes with an error code.
  if (ctxt->errNo == XML_ERR_NONE) err_fatal(ctxt, XML_ERR_INTERNAL_ERROR, "unknown error");
  if (doc != nullptr) xmlFreeDoc(doc);
  return nullptr;
}

// Takes ownership of input on every path. Inputs left from earlier parses are freed before the
// push, and any left afterward are freed too, so the context holds no inputs on return.
QUARNIX_API xmlDocPtr xmlCtxtParseDocument(xmlParserCtxtPtr ctxt, xmlParserInputPtr input) {
  if (ctxt == nullptr || input == nullptr) {
    err_fatal(ctxt, XML_ERR_ARGUMENT);
    xmlFreeInputStream(input);
    return nullptr;
  }
  xmlParserInput* old;
  while ((old = xmlCtxtPopInput(ctxt)) != nullptr) xmlFreeInputStream(old);
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    return nullptr;
  }
  xmlParseDocument(ctxt);
  xmlDoc* doc = xmlCtxtGetDocument(ctxt);
  while ((old = xmlCtxtPopInput(ctxt)) != nullptr) xmlFreeInputStream(old);
  return doc;
}

QUARNIX_API void xmlStopParser(xmlParserCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  xmlHaltParser(ctxt);
  // An out-of-memory code is kept rather than overwritten by the user-stop code.
  if (ctxt->errNo != XML_ERR_NO_MEMORY) ctxt->errNo = XML_ERR_USER_STOP;
}
