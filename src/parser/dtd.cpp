// DTD structure: the DOCTYPE declaration, the internal and external subset
// loops, the dispatch to markup declarations, parameter-entity references
// (pushed as inputs and popped at their end, measured once), conditional
// sections, and the entry points that parse a DTD on its own.
#include "parser/dtd.h"

#include <climits>
#include <cstring>

#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/entities.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"
#include "runtime/vec.h"

namespace qx {
namespace {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Open INCLUDE sections: at most this many.
constexpr size_t kMaxCondSections = 1000;

// True while the current input is the text of a parameter entity of either kind.
inline bool reads_pe(const xmlParserInput* in) {
  return in != nullptr && in->entity != nullptr &&
         (in->entity->etype == XML_INTERNAL_PARAMETER_ENTITY ||
          in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY);
}

// An external parameter entity allows references between the tokens of a declaration even in the
// internal subset.
inline bool reads_external_pe(const xmlParserInput* in) {
  return in != nullptr && in->entity != nullptr &&
         in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
}

// Skips the content of an IGNORE section after its '[' up to the matching
// "]]>", counting nested sections. False at the end of input (reported).
bool skip_ignore_section(xmlParserCtxt* ctxt) {
  // depth counts sections opened inside the ignored one. Example: after "<![IGNORE[", the text " a
  // <![ b ]]> c ]]>" raises depth to 1 at the inner "<![", lowers it at the first "]]>", and
  // returns true at the second.
  int depth = 0;
  for (;;) {
    if (parser_stopped(ctxt)) return false;
    xmlParserInput* in = ctxt->input;
    xmlChar c = *in->cur;
    // A 0 byte at the buffer's end triggers a refill. If a 0 is still there afterwards, whether a
    // NUL in the text or the end of input, the section counts as unfinished.
    if (c == 0) {
      if (in->cur >= in->end) {
        xmlParserShrinkInput(ctxt);
        xmlParserGrowInput(ctxt);
      }
      if (*ctxt->input->cur == 0) {
        if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_CONDSEC_NOT_FINISHED);
        return false;
      }
      continue;
    }
    // Looking 3 bytes ahead works because the buffer is topped up below whenever fewer than
    // XML_PARSER_LOOKAHEAD bytes remain.
    if (c == '<' && in->cur[1] == '!' && in->cur[2] == '[') {
      skip_bytes(ctxt, 3);
      ++depth;
    } else if (c == ']' && in->cur[1] == ']' && in->cur[2] == '>') {
      skip_bytes(ctxt, 3);
      if (depth == 0) return true;
      --depth;
    } else {
      step_byte(in);
    }
    if (in->end - in->cur < XML_PARSER_LOOKAHEAD) {
      shrink(ctxt);
      grow(ctxt);
    }
  }
}

}  // namespace

// Skips and counts blanks like skip_blanks. Inside parameter entities or the external subset it
// also expands '%name;' references and closes finished parameter-entity inputs, counting each as
// one blank, since replacement text is read with a space on each side. The count saturates at
// INT_MAX, and 0 tells callers a required space was missing.
int xmlSkipBlankCharsPE(xmlParserCtxt* ctxt) {
  bool inPE = reads_pe(ctxt->input);
  bool expandPE = ctxt->inSubset == 2 || reads_external_pe(ctxt->input);
  if (!inPE && !expandPE) return skip_blanks(ctxt);
  int res = 0;
  while (!parser_stopped(ctxt)) {
    xmlParserInput* in = ctxt->input;
    xmlChar c = *in->cur;
    if (is_blank_byte(c)) {
      step_byte(in);
      if (res < INT_MAX) ++res;
      if (*in->cur == 0) grow(ctxt);
    } else if (c == '%') {
      xmlChar next = in->cur[1];
      // A '%' followed by a blank or the end marks a parameter-entity declaration, not a
      // reference, so skipping stops there. References are also left alone where expansion is not
      // allowed.
      if (next == 0 || is_blank_byte(next) || !expandPE) break;
      // The replacement text is read with a space before and after it.
      xmlParsePEReference(ctxt);
      if (res < INT_MAX) ++res;
    } else if (c == 0) {
      if (in->cur < in->end) break;  // a NUL character: the caller reports it
      xmlParserGrowInput(ctxt);
      if (*ctxt->input->cur != 0) continue;
      // The end of a parameter entity is popped here. The end of a plain input, or of the only
      // input on the stack, stops the skip.
      if (!inPE || ctxt->inputCount <= 1) break;
      xmlParsePEEnd(ctxt);
      if (res < INT_MAX) ++res;
    } else {
      break;
    }
    // Pushing or popping an input changes what is being read, so both tests are redone after each
    // step.
    inPE = reads_pe(ctxt->input);
    expandPE = ctxt->inSubset == 2 || reads_external_pe(ctxt->input);
  }
  return res;
}

// Closes the parameter entity being read. It clears XML_ENT_EXPANDING so the entity may be
// referenced again, pops and frees its input, and passes the entity's expanded size to
// xmlParserEntityCheck. The bottom input is never popped.
void xmlParsePEEnd(xmlParserCtxt* ctxt) {
  if (ctxt->inputCount <= 1) return;
  xmlParserInput* in = ctxt->input;
  xmlEntity* ent = in->entity;
  if (ent != nullptr) {
    ent->flags &= ~XML_ENT_EXPANDING;
    if (!(ent->flags & XML_ENT_MEASURED)) {
      // Read to the end so that the whole entity is counted once.
      for (;;) {
        in->cur = in->end;
        xmlParserShrinkInput(ctxt);
        if (xmlParserGrowInput(ctxt) <= 0) break;
      }
      // size is every byte the input produced: consumed covers bytes already dropped from the
      // buffer, and end - base the ones still in it. XML_ENT_MEASURED then keeps later references
      // from adding it again, and only external entities add to entitiesSize.
      unsigned long long size =
          sat_add_u64(in->consumed, static_cast<unsigned long long>(in->end - in->base));
      ent->expandedSize = sat_add_u64(ent->expandedSize, size);
      if (ent->etype == XML_EXTERNAL_PARAMETER_ENTITY)
        ctxt->entitiesSize = sat_add_u64(ctxt->entitiesSize, size);
      ent->flags |= XML_ENT_MEASURED;
    }
  }
  xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  xmlParserEntityCheck(ctxt, ent != nullptr ? ent->expandedSize : 0);
  // The input underneath is topped up so the caller can look ahead at once.
  if (ctxt->input != nullptr) grow(ctxt);
}

// Parses an optional '[' subset ']' and then the '>' that ends the DOCTYPE declaration.
// baseInputNr is the stack height at '['; any input above it is a parameter entity opened inside
// the subset.
void xmlParseInternalSubset(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (cur_byte(ctxt) == '[') {
    int baseInputNr = ctxt->inputCount;
    skip_bytes(ctxt, 1);
    xmlSkipBlankCharsPE(ctxt);
    // The blanks may end where the text read so far ends: the tests below
    // look several bytes ahead.
    grow(ctxt);
    // A ']' ends the subset only in the input that held the '['. One met inside a parameter entity
    // falls through to the error branch.
    while ((cur_byte(ctxt) != ']' || ctxt->inputCount > baseInputNr) && !parser_stopped(ctxt)) {
      // Conditional sections are allowed only inside external parameter
      // entities here.
      if (ctxt->inputCount > baseInputNr && reads_external_pe(ctxt->input) &&
          looking_at(ctxt, "<![")) {
        xmlParseConditionalSections(ctxt);
      } else if (looking_at(ctxt, "<!") || looking_at(ctxt, "<?")) {
        xmlParseMarkupDecl(ctxt);
      } else if (cur_byte(ctxt) == '%') {
        // A reference between declarations is pushed as an input, and its declarations are read by
        // later passes of this loop.
        xmlParsePEReference(ctxt);
      } else {
        err_fatal(ctxt, XML_ERR_INT_SUBSET_NOT_FINISHED);
        break;
      }
      xmlSkipBlankCharsPE(ctxt);
      shrink(ctxt);
      grow(ctxt);
    }
    while (ctxt->inputCount > baseInputNr) xmlParsePEEnd(ctxt);
    // Parameter entities still open were closed just above, so this ']' is in the input that held
    // the '['.
    if (cur_byte(ctxt) == ']') {
      skip_bytes(ctxt, 1);
      skip_blanks(ctxt);
    }
  }
  if (parser_stopped(ctxt)) return;
  // The '>' is demanded only while no error has been seen. After an earlier error, the next byte
  // is skipped whatever it is, unless the input has ended.
  if (ctxt->wellFormed && cur_byte(ctxt) != '>') {
    err_fatal(ctxt, XML_ERR_DOCTYPE_NOT_FINISHED);
    return;
  }
  if (cur_byte(ctxt) != 0) skip_bytes(ctxt, 1);
}

// Parses one conditional section starting at "<![", with all sections nested in it. open holds,
// for each INCLUDE section not yet closed, the id of the input where it began. Declarations inside
// are parsed normally, and the loop returns once open is empty, so an outermost IGNORE section is
// skipped whole in one pass.
void xmlParseConditionalSections(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  Vec<int> open(kMaxCondSections, 4);  // input id where each INCLUDE started
  while (!parser_stopped(ctxt)) {
    if (looking_at(ctxt, "<![")) {
      int id = ctxt->input->id;
      skip_bytes(ctxt, 3);
      xmlSkipBlankCharsPE(ctxt);
      bool include;
      if (looking_at(ctxt, "INCLUDE")) {
        skip_bytes(ctxt, 7);
        include = true;
      } else if (looking_at(ctxt, "IGNORE")) {
        skip_bytes(ctxt, 6);
        include = false;
      } else {
        err_fatal(ctxt, XML_ERR_CONDSEC_INVALID_KEYWORD);
        xmlHaltParser(ctxt);
        return;
      }
      xmlSkipBlankCharsPE(ctxt);
      if (cur_byte(ctxt) != '[') {
        err_fatal(ctxt, XML_ERR_CONDSEC_INVALID);
        xmlHaltParser(ctxt);
        return;
      }
      // The keyword and '[' must come from the input that held "<![".
      if (ctxt->input->id != id)
        err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY,
                      "All markup of the conditional section is not in the same entity\n");
      skip_bytes(ctxt, 1);
      if (include) {
        // Nesting more than kMaxCondSections INCLUDE sections is a resource error, and the
        // function returns without halting the parser.
        if (open.size() >= kMaxCondSections) {
          err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT,
                        "Maximum conditional section nesting depth exceeded\n");
          return;
        }
        if (!open.push(id)) {
          err_memory(ctxt);
          return;
        }
      } else {
        if (!skip_ignore_section(ctxt)) return;
        if (ctxt->input->id != id)
          err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY,
                        "All markup of the conditional section is not in the same entity\n");
      }
    } else if (!open.empty() && looking_at(ctxt, "]]>")) {
      // A "]]>" closes the innermost open INCLUDE and must be in the input where that section
      // opened.
      if (ctxt->input->id != open.back())
        err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY,
                      "All markup of the conditional section is not in the same entity\n");
      skip_bytes(ctxt, 3);
      open.pop_back();
    } else if (looking_at(ctxt, "<!") || looking_at(ctxt, "<?")) {
      xmlParseMarkupDecl(ctxt);
    } else {
      err_fatal(ctxt, XML_ERR_EXT_SUBSET_NOT_FINISHED);
      xmlHaltParser(ctxt);
      return;
    }
    if (open.empty()) break;
    xmlSkipBlankCharsPE(ctxt);
    shrink(ctxt);
    grow(ctxt);
  }
}

}  // namespace qx

using namespace qx;

// Parses "<!DOCTYPE name ExternalID" and reports it through internalSubset, leaving the cursor on
// '[' or '>' for xmlParseInternalSubset. The context owns the identifiers: earlier ones are freed
// and replaced.
void xmlParseDocTypeDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (!looking_at(ctxt, "<!DOCTYPE")) return;
  skip_bytes(ctxt, 9);
  if (skip_blanks(ctxt) == 0)
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'DOCTYPE'\n");
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr && !parser_stopped(ctxt))
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseDocTypeDecl : no DOCTYPE name !\n");
  ctxt->intSubsetName = name;
  skip_blanks(ctxt);
  xmlChar* publicId = nullptr;
  xmlChar* systemId = xmlParseExternalID(ctxt, &publicId, 1);
  if (systemId != nullptr || publicId != nullptr) ctxt->hasExternalSubset = 1;
  xmlFree(ctxt->extSubsetSystemId);
  xmlFree(ctxt->extSubsetPublicId);
  ctxt->extSubsetSystemId = systemId;
  ctxt->extSubsetPublicId = publicId;
  skip_blanks(ctxt);
  if (sax_enabled(ctxt) && ctxt->sax->internalSubset != nullptr)
    ctxt->sax->internalSubset(ctxt->userData, name, publicId, systemId);
  if (parser_stopped(ctxt)) return;
  xmlChar c = cur_byte(ctxt);
  if (c != '[' && c != '>') err_fatal(ctxt, XML_ERR_DOCTYPE_NOT_FINISHED);
}

// Dispatches on the bytes after '<' to PIs, element, entity, attribute-list and notation
// declarations, and comments, and does nothing unless the cursor is on '<'. Example: "<!ELEMENT"
// goes to xmlParseElementDecl and "<!ENTITY" to xmlParseEntityDecl.
void xmlParseMarkupDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  grow(ctxt);
  if (cur_byte(ctxt) != '<') return;
  const xmlParserInput* in = ctxt->input;
  const xmlChar* before = in->cur;
  if (peek_byte(ctxt, 1) == '?') {
    xmlParsePI(ctxt);
  } else if (peek_byte(ctxt, 1) == '!') {
    switch (peek_byte(ctxt, 2)) {
      case 'E':
        if (peek_byte(ctxt, 3) == 'L') {
          xmlParseElementDecl(ctxt);
        } else if (peek_byte(ctxt, 3) == 'N') {
          xmlParseEntityDecl(ctxt);
        } else {
          // "<!E" followed by anything else is stepped over without a report, so the loops move
          // on.
          skip_bytes(ctxt, 2);
        }
        break;
      case 'A':
        xmlParseAttributeListDecl(ctxt);
        break;
      case 'N':
        xmlParseNotationDecl(ctxt);
        break;
      case '-':
        xmlParseComment(ctxt);
        break;
      default:
        err_fatal(ctxt, ctxt->inSubset == 2 ? XML_ERR_EXT_SUBSET_NOT_FINISHED
                                            : XML_ERR_INT_SUBSET_NOT_FINISHED);
        skip_bytes(ctxt, 2);
        return;
    }
  } else {
    return;
  }
  // A keyword that only looked like a declaration consumed nothing: report
  // it and step over "<!" so that the subset loops always progress.
  if (ctxt->input == in && in->cur == before && !parser_stopped(ctxt)) {
    err_fatal(ctxt, ctxt->inSubset == 2 ? XML_ERR_EXT_SUBSET_NOT_FINISHED
                                        : XML_ERR_INT_SUBSET_NOT_FINISHED);
    skip_bytes(ctxt, 2);
  }
}

// Parses "%name;" and pushes the parameter entity's text as a new input, so the caller goes on
// reading inside it until xmlParsePEEnd pops it. Undeclared names, non-parameter entities,
// external entities the options skip, and loops push nothing.
void xmlParsePEReference(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (cur_byte(ctxt) != '%') return;
  skip_bytes(ctxt, 1);
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    if (!parser_stopped(ctxt)) err_fatal_msg(ctxt, XML_ERR_PEREF_NO_NAME, "PEReference: no name\n");
    return;
  }
  if (cur_byte(ctxt) != ';') {
    err_fatal(ctxt, XML_ERR_PEREF_SEMICOL_MISSING);
    return;
  }
  skip_bytes(ctxt, 1);
  ctxt->hasPEReferences = 1;

  xmlEntity* entity = nullptr;
  if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr)
    entity = ctxt->sax->getParameterEntity(ctxt->userData, name);
  if (entity == nullptr) {
    xmlHandleUndeclaredEntity(ctxt, name);
    return;
  }
  if (entity->etype != XML_INTERNAL_PARAMETER_ENTITY &&
      entity->etype != XML_EXTERNAL_PARAMETER_ENTITY) {
    err_warning(ctxt, XML_WAR_UNDECLARED_ENTITY, "Internal: %%%s; is not a parameter entity\n",
                name);
    return;
  }
  // External parameter entities are read only when the options ask for
  // the DTD, validation or substitution, and never with XML_PARSE_NO_XXE.
  if (entity->etype == XML_EXTERNAL_PARAMETER_ENTITY &&
      ((ctxt->options & XML_PARSE_NO_XXE) ||
       (ctxt->loadSubset == 0 && !ctxt->replaceEntities && !ctxt->validate)))
    return;
  // The flag set below stays until xmlParsePEEnd clears it, so a reference to an entity that is
  // still open is a loop, which halts the parser.
  if (entity->flags & XML_ENT_EXPANDING) {
    err_fatal(ctxt, XML_ERR_ENTITY_LOOP);
    xmlHaltParser(ctxt);
    return;
  }
  xmlParserInput* input = xmlNewEntityInputStream(ctxt, entity);
  if (input == nullptr) return;
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    return;
  }
  entity->flags |= XML_ENT_EXPANDING;
  grow(ctxt);
  // An external entity may begin with a text declaration. Its encoding is detected first, and the
  // declaration is parsed only when "<?xml" is followed by a blank.
  if (entity->etype == XML_EXTERNAL_PARAMETER_ENTITY) {
    xmlParserDetectEncoding(ctxt);
    if (looking_at(ctxt, "<?xml") && is_blank_byte(peek_byte(ctxt, 5))) xmlParseTextDecl(ctxt);
  }
}

// Same as xmlParsePEReference.
void xmlParserHandlePEReference(xmlParserCtxt* ctxt) { xmlParsePEReference(ctxt); }

void xmlParseExternalSubset(xmlParserCtxt* ctxt, const xmlChar* ExternalID,
                            const xmlChar* SystemID) {
  // Parses an external subset from the current input with inSubset set to 2, storing declarations
  // through the handler. If there is no document, one marked XML_DOC_INTERNAL is made, along with
  // an internal subset that has no name. baseInputNr marks the subset's own input, and the loop
  // ends only at its end.
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  xmlCtxtInitializeLate(ctxt);
  xmlParserDetectEncoding(ctxt);
  if (looking_at(ctxt, "<?xml")) xmlParseTextDecl(ctxt);
  if (ctxt->document == nullptr) {
    ctxt->document = xmlNewDoc(X("1.0"));
    if (ctxt->document == nullptr) {
      err_memory(ctxt);
      return;
    }
    ctxt->document->docProperties = XML_DOC_INTERNAL;
  }
  if (ctxt->document->intSubset == nullptr &&
      xmlCreateIntSubset(ctxt->document, nullptr, ExternalID, SystemID) == nullptr) {
    err_memory(ctxt);
    return;
  }
  int baseInputNr = ctxt->inputCount;
  ctxt->inSubset = 2;
  xmlSkipBlankCharsPE(ctxt);
  while (!parser_stopped(ctxt)) {
    grow(ctxt);
    // A 0 byte ends the loop only at the true end of the base input; the end of a parameter entity
    // is closed by xmlSkipBlankCharsPE instead.
    if (cur_byte(ctxt) == 0 && ctxt->inputCount <= baseInputNr &&
        ctxt->input->cur >= ctxt->input->end)
      break;
    if (looking_at(ctxt, "<![")) {
      xmlParseConditionalSections(ctxt);
    } else if (looking_at(ctxt, "<!") || looking_at(ctxt, "<?")) {
      xmlParseMarkupDecl(ctxt);
    } else {
      err_fatal(ctxt, XML_ERR_EXT_SUBSET_NOT_FINISHED);
      xmlHaltParser(ctxt);
      break;
    }
    xmlSkipBlankCharsPE(ctxt);
    shrink(ctxt);
  }
  while (ctxt->inputCount > baseInputNr) xmlParsePEEnd(ctxt);
  // Text left after the loop is reported as an unfinished subset.
  xmlParserCheckTrailingInput(ctxt, XML_ERR_EXT_SUBSET_NOT_FINISHED);
}

// ---- DTD entry points ----

xmlDtd* xmlCtxtParseDtd(xmlParserCtxt* ctxt, xmlParserInput* input, const xmlChar* publicId,
                        const xmlChar* systemId) {
  // Takes ownership of input, which is freed on failure or popped at the end. Returns the parsed
  // external subset detached from any document, or null on error or when the DTD was not well
  // formed.
  if (ctxt == nullptr || input == nullptr) {
    if (ctxt != nullptr) err_fatal(ctxt, XML_ERR_ARGUMENT);
    xmlFreeInputStream(input);
    return nullptr;
  }
  int baseInputNr = ctxt->inputCount;
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    return nullptr;
  }
  // A missing identifier becomes "none" in the DTD record.
  if (publicId == nullptr) publicId = X("none");
  if (systemId == nullptr) systemId = X("none");

  xmlDtd* ret = nullptr;
  xmlDoc* oldDoc = ctxt->document;
  // A temporary document receives the subset. The caller's document is restored afterwards, and
  // inSubset is restored as well.
  ctxt->document = xmlNewDoc(X("1.0"));
  if (ctxt->document == nullptr) {
    err_memory(ctxt);
  } else {
    ctxt->document->docProperties = XML_DOC_INTERNAL;
    if (xmlNewDtd(ctxt->document, X("none"), publicId, systemId) == nullptr) {
      err_memory(ctxt);
    } else {
      int oldInSubset = ctxt->inSubset;
      xmlParseExternalSubset(ctxt, publicId, systemId);
      ctxt->inSubset = oldInSubset;
      // The DTD is unlinked from the temporary document, and its doc pointers and those of its
      // direct children are cleared, so freeing that document leaves the DTD alive.
      if (ctxt->document != nullptr && ctxt->wellFormed) {
        ret = ctxt->document->extSubset;
        ctxt->document->extSubset = nullptr;
        if (ret != nullptr) {
          ret->doc = nullptr;
          ret->parent = nullptr;
          for (xmlNode* c = ret->firstChild; c != nullptr; c = c->nextSibling) c->doc = nullptr;
        }
      }
    }
  }
  xmlFreeDoc(ctxt->document);
  ctxt->document = oldDoc;
  // The subset loop ends its parameter entities; the input is ours.
  while (ctxt->inputCount > baseInputNr) xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  return ret;
}

// Loads a DTD from its identifiers through the handler's resolveEntity, with DTD loading on. It
// returns null when both identifiers are null, when nothing resolves, or on error. The system
// identifier is made canonical first and becomes the input's filename if the input has none.
xmlDtd* xmlSAXParseDTD(xmlSAXHandler* sax, const xmlChar* ExternalID, const xmlChar* SystemID) {
  if (ExternalID == nullptr && SystemID == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, nullptr);
  if (ctxt == nullptr) return nullptr;
  xmlCtxtUseOptions(ctxt, XML_PARSE_LOAD_DTD);
  xmlChar* canonic = nullptr;
  if (SystemID != nullptr) {
    canonic = xmlCanonicPath(SystemID);
    if (canonic == nullptr) {
      err_memory(ctxt);
      xmlFreeParserCtxt(ctxt);
      return nullptr;
    }
  }
  xmlParserInput* input = nullptr;
  if (ctxt->sax != nullptr && ctxt->sax->resolveEntity != nullptr)
    input = ctxt->sax->resolveEntity(ctxt->userData, ExternalID, canonic);
  xmlDtd* ret = nullptr;
  if (input != nullptr) {
    if (input->filename == nullptr && canonic != nullptr) {
      input->filename = reinterpret_cast<char*>(xmlStrdup(canonic));
      if (input->filename == nullptr) {
        err_memory(ctxt);
        xmlFreeInputStream(input);
        input = nullptr;
      }
    }
    if (input != nullptr) ret = xmlCtxtParseDtd(ctxt, input, ExternalID, canonic);
  }
  xmlFree(canonic);
  xmlFreeParserCtxt(ctxt);
  return ret;
}

// xmlSAXParseDTD with no handler given.
xmlDtd* xmlParseDTD(const xmlChar* ExternalID, const xmlChar* SystemID) {
  return xmlSAXParseDTD(nullptr, ExternalID, SystemID);
}

// Parses a DTD read from an I/O buffer, owning the buffer from the call on: the buffer is freed
// here if no context can be made. With no identifiers given, the DTD records "none" for both.
xmlDtd* xmlIOParseDTD(xmlSAXHandler* sax, xmlParserInputBuffer* input, xmlCharEncoding enc) {
  if (input == nullptr) return nullptr;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(sax, nullptr);
  if (ctxt == nullptr) {
    xmlFreeParserInputBuffer(input);
    return nullptr;
  }
  xmlCtxtUseOptions(ctxt, XML_PARSE_LOAD_DTD);
  // The stream takes the buffer over (and releases it on failure); a
  // given encoding is installed on it.
  xmlParserInput* pinput = xmlNewIOInputStream(ctxt, input, enc);
  if (pinput == nullptr) {
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  xmlDtd* ret = xmlCtxtParseDtd(ctxt, pinput, nullptr, nullptr);
  xmlFreeParserCtxt(ctxt);
  return ret;
}
