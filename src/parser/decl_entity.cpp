// Entity and notation declarations: entity values with their
// parameter-entity and character references replaced, reading the whole
// replacement text of an external entity, and the placeholder document
// that keeps entity definitions available to a handler that builds no tree.
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/entities.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/sax2.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "runtime/vec.h"
#include "text/chars.h"

namespace qx {
namespace {

// Views a string literal as xmlChar text for the xml* string calls.
inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Version text of the placeholder document made for handlers that build
// no tree.
constexpr const char* kSaxCompatVersion = "SAX compatibility mode document";

// These bytes are appended in place of each byte that cannot be read as a character, both for a
// bad multibyte sequence and for a forbidden control byte.
constexpr xmlChar kReplacementChar[] = {0xEF, 0xBF, 0xBD};

// The placeholder is recognised only by its version text; a null document is not a placeholder.
bool is_placeholder(const xmlDoc* doc) {
  return doc != nullptr && xmlStrEqual(doc->version, X(kSaxCompatVersion));
}

// Stores a general entity in the placeholder document (made on first use)
// so that the parser can find it again when the handler keeps nothing.
void declare_in_placeholder(xmlParserCtxt* ctxt, const xmlChar* name, int type,
                            const xmlChar* publicId, const xmlChar* systemId, xmlChar* content) {
  // With no document yet, a fresh one is made and marked XML_DOC_INTERNAL. A document that exists
  // but is not the placeholder belongs to the handler, so nothing is stored.
  if (ctxt->document == nullptr) {
    xmlDoc* doc = xmlNewDoc(X(kSaxCompatVersion));
    if (doc == nullptr) {
      err_memory(ctxt);
      return;
    }
    doc->docProperties = XML_DOC_INTERNAL;
    ctxt->document = doc;
  } else if (!is_placeholder(ctxt->document)) {
    return;
  }
  // The entity goes into the internal subset, so that subset must exist first.
  if (ctxt->document->intSubset == nullptr &&
      xmlCreateIntSubset(ctxt->document, X("fake"), nullptr, nullptr) == nullptr) {
    err_memory(ctxt);
    return;
  }
  // Called with ctxt itself as the user data rather than ctxt->userData, so the handler's own
  // entityDecl callback is bypassed.
  xmlSAX2EntityDecl(ctxt, name, type, publicId, systemId, content);
}

// True while the text being read comes from an external parameter entity. There, parameter-entity
// references inside declarations are allowed even in the internal subset.
inline bool current_input_is_external_pe(const xmlParserCtxt* ctxt) {
  const xmlParserInput* in = ctxt->input;
  return in != nullptr && in->entity != nullptr &&
         in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
}

// The nesting limit rises when parse_huge(ctxt) holds.
inline int max_entity_depth(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_ENT_MAX_HUGE_DEPTH : XML_ENT_MAX_DEPTH;
}

// CR LF and lone CR become LF, in place.
void normalize_line_ends(xmlChar* s) {
  // out never passes p, so writing in place never overwrites unread bytes. Example: "a\r\nb\rc"
  // becomes "a\nb\nc".
  xmlChar* out = s;
  for (const xmlChar* p = s; *p != 0; ++p) {
    if (*p == '\r') {
      *out++ = '\n';
      if (p[1] == '\n') ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

}  // namespace

// Undoes the stack switch made in xmlLoadEntityContent. Every input on the temporary stack is
// popped and freed, the temporary array is freed, and the saved input, count, capacity and array
// come back.
void restore_input_stack(xmlParserCtxt* ctxt, const SavedInputStack& saved) {
  while (ctxt->inputCount > 0) xmlFreeInputStream(xmlCtxtPopInput(ctxt));
  xmlFree(ctxt->inputStack);
  ctxt->input = saved.input;
  ctxt->inputCount = saved.count;
  ctxt->inputCapacity = saved.capacity;
  ctxt->inputStack = saved.stack;
  // A declared encoding set while the entity was read is freed unless the dictionary owns it, and
  // then the saved one is put back.
  if (ctxt->declaredEncoding != nullptr &&
      (ctxt->dict == nullptr || xmlDictOwns(ctxt->dict, ctxt->declaredEncoding) != 1))
    xmlFree(ctxt->declaredEncoding);
  ctxt->declaredEncoding = saved.declaredEncoding;
}

// ---- Entity values ----

void xmlExpandPEsInEntityValue(xmlParserCtxt* ctxt, xmlStringBuilder* buf, const xmlChar* str,
                               int length, int depth) {
  // Appends str[0..length) to buf with character references decoded, line ends normalised and each
  // parameter-entity reference replaced by that entity's text, expanded recursively with depth +
  // 1. General references are copied as written. depth starts at the caller's input count, so the
  // limit also counts entities already being read. An error ends the expansion and leaves buf with
  // whatever it held so far.
  if (depth >= max_entity_depth(ctxt)) {
    err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum entity nesting depth exceeded");
    return;
  }
  const xmlChar* end = str + length;
  // Plain text is copied in runs: chunk marks where the current run begins, and each special byte
  // first flushes chunk..str. Example: "x%p;y", with %p; standing for "Q", adds "x", then "Q"
  // through the recursive call, then "y" after the loop.
  const xmlChar* chunk = str;  // text to copy as it is, up to str
  while (str < end && buf->error == 0 && !parser_stopped(ctxt)) {
    xmlChar c = *str;
    // A lead byte of a multibyte sequence: a valid sequence stays in the run, while a length of 0
    // means it could not be read, and only that single byte is replaced.
    if (c >= 0x80) {
      int l = xmlParserMultibyteLength(ctxt, str, "invalid character in entity value\n");
      if (l == 0) {
        buf->add(chunk, static_cast<size_t>(str - chunk));
        buf->add(kReplacementChar, sizeof kReplacementChar);
        ++str;
        chunk = str;
      } else {
        str += l;
      }
    } else if (c == '\r') {
      // A line end as written (CR LF or a lone CR) reads as one LF; a CR
      // from a character reference is data and never gets here.
      buf->add(chunk, static_cast<size_t>(str - chunk));
      buf->add(reinterpret_cast<const xmlChar*>("\n"), 1);
      // Example: "a\r\nb" gives "a\nb", and "a\rb" also gives "a\nb".
      str += (str + 1 < end && str[1] == '\n') ? 2 : 1;
      chunk = str;
    } else if (c < 0x20 && c != '\t' && c != '\n') {
      err_fatal_msg(ctxt, XML_ERR_INVALID_CHAR, "invalid character in entity value\n");
      buf->add(chunk, static_cast<size_t>(str - chunk));
      buf->add(kReplacementChar, sizeof kReplacementChar);
      ++str;
      chunk = str;
    } else if (c == '&') {
      // A character reference is decoded here, so "&#38;" puts a literal '&' into the value, and
      // xmlParseStringCharRef moves str past the ';'. A result of 0 means the reference was bad,
      // and the expansion ends.
      if (str[1] == '#') {
        buf->add(chunk, static_cast<size_t>(str - chunk));
        int val = xmlParseStringCharRef(ctxt, &str);
        if (val == 0) return;
        buf->add_char(val);
        chunk = str;
        continue;
      }
      // A general reference stays as written: it is expanded where used.
      const xmlChar* p = str + 1;
      // The name and its ';' are only checked. Nothing is flushed, so the reference stays inside
      // the current run.
      xmlChar* name = xmlParseStringName(ctxt, &p);
      if (name == nullptr || *p != ';') {
        xmlFree(name);
        if (!parser_stopped(ctxt))
          err_fatal_msg(ctxt, XML_ERR_ENTITY_CHAR_ERROR,
                        "EntityValue: '&' forbidden except for entities references\n");
        return;
      }
      xmlFree(name);
      str = p + 1;
    } else if (c == '%') {
      buf->add(chunk, static_cast<size_t>(str - chunk));
      const xmlChar* p = str + 1;
      xmlChar* name = xmlParseStringName(ctxt, &p);
      if (name == nullptr) {
        if (!parser_stopped(ctxt))
          err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseStringPEReference: no name\n");
        return;
      }
      if (*p != ';') {
        err_fatal(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING);
        xmlFree(name);
        return;
      }
      str = p + 1;
      chunk = str;
      ctxt->hasPEReferences = 1;
      xmlEntity* ent = nullptr;
      if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr)
        ent = ctxt->sax->getParameterEntity(ctxt->userData, name);
      // An undeclared name goes to xmlHandleUndeclaredEntity and ends the expansion.
      if (ent == nullptr) {
        xmlHandleUndeclaredEntity(ctxt, name);
        xmlFree(name);
        return;
      }
      // An entity of another kind only draws a warning; its text is still used below.
      if (ent->etype != XML_INTERNAL_PARAMETER_ENTITY &&
          ent->etype != XML_EXTERNAL_PARAMETER_ENTITY)
        err_warning(ctxt, XML_WAR_UNDECLARED_ENTITY, "%%%s; is not a parameter entity\n", name);
      // Parameter-entity references inside markup declarations are
      // forbidden in the internal subset.
      if (ctxt->inSubset != 2 && !current_input_is_external_pe(ctxt)) {
        err_fatal(ctxt, XML_ERR_PEREF_FORBIDDEN_INT_SUBSET);
        xmlFree(name);
        return;
      }
      // The text of an external entity that has not been read yet is loaded only when replacement
      // or validation is on and XML_PARSE_NO_XXE is off. Otherwise the reference adds nothing.
      if (ent->content == nullptr) {
        if ((ctxt->options & XML_PARSE_NO_XXE) || (!ctxt->replaceEntities && !ctxt->validate)) {
          err_warning(ctxt, XML_WAR_ENTITY_NOT_LOADED,
                      "not validating will not read content for PE entity %s\n", name);
        } else {
          xmlLoadEntityContent(ctxt, ent);
        }
      }
      xmlFree(name);
      if (parser_stopped(ctxt)) return;
      // The entity's length is passed to xmlParserEntityCheck before its text is copied; a nonzero
      // result ends the expansion.
      if (xmlParserEntityCheck(ctxt, static_cast<unsigned long long>(ent->length))) return;
      // XML_ENT_EXPANDING is set while an entity's text is being expanded, so an entity that
      // reaches itself is caught here, as in %a; holding %b; holding %a;. A loop halts the whole
      // parser.
      if (ent->flags & XML_ENT_EXPANDING) {
        err_fatal(ctxt, XML_ERR_ENTITY_LOOP);
        xmlHaltParser(ctxt);
        return;
      }
      if (ent->content != nullptr) {
        ent->flags |= XML_ENT_EXPANDING;
        xmlExpandPEsInEntityValue(ctxt, buf, ent->content, ent->length, depth + 1);
        ent->flags &= ~XML_ENT_EXPANDING;
      }
    } else {
      ++str;
    }
  }
  // str is clamped to end so that the last run never reaches beyond the text.
  if (str > end) str = end;
  buf->add(chunk, static_cast<size_t>(str - chunk));
}

// Reads the whole text of an external parsed entity into entity->content, sets entity->length to
// its byte count and returns 0. On any failure it returns -1 and leaves the entity's content as it
// was. A text declaration is parsed but not kept, and every character must be a legal Char.
int xmlLoadEntityContent(xmlParserCtxt* ctxt, xmlEntity* entity) {
  if (entity == nullptr || (entity->etype != XML_EXTERNAL_PARAMETER_ENTITY &&
                            entity->etype != XML_EXTERNAL_GENERAL_PARSED_ENTITY)) {
    err_fatal(ctxt, XML_ERR_ARGUMENT, "xmlLoadEntityContent parameter error");
    return -1;
  }
  // The resolved URI is preferred to the system literal. An entity with neither cannot be loaded.
  const xmlChar* url = entity->URI != nullptr ? entity->URI : entity->SystemID;
  if (url == nullptr) return -1;
  xmlParserInput* input = xmlParserLoadResource(
      ctxt, reinterpret_cast<const char*>(url), reinterpret_cast<const char*>(entity->ExternalID),
      entity->etype == XML_EXTERNAL_PARAMETER_ENTITY ? XML_RESOURCE_PARAMETER_ENTITY
                                                     : XML_RESOURCE_GENERAL_ENTITY);
  if (input == nullptr) return -1;

  // The entity is read on a stack of its own.
  SavedInputStack saved = save_input_stack(ctxt);
  auto* stack = static_cast<xmlParserInput**>(xmlMalloc(sizeof(xmlParserInput*)));
  if (stack == nullptr) {
    xmlFreeInputStream(input);
    err_memory(ctxt);
    return -1;
  }
  // The entity gets a one-slot stack of its own, so the document's inputs stay untouched while it
  // is read, and every exit from here on calls restore_input_stack. declaredEncoding is cleared so
  // that the entity's text declaration does not replace the document's.
  ctxt->inputStack = stack;
  ctxt->inputCount = 0;
  ctxt->inputCapacity = 1;
  ctxt->input = nullptr;
  ctxt->declaredEncoding = nullptr;
  if (xmlCtxtPushInput(ctxt, input) < 0) {
    xmlFreeInputStream(input);
    restore_input_stack(ctxt, saved);
    return -1;
  }

  int ret = -1;
  Vec<xmlChar> content(static_cast<size_t>(INT_MAX) - 1, 4096);
  xmlParserDetectEncoding(ctxt);
  // A text declaration is recognised only when "<?xml" is followed by a blank. A 1.0 document may
  // not use an entity that declares another version.
  if (looking_at(ctxt, "<?xml") && is_blank_byte(peek_byte(ctxt, 5))) {
    xmlParseTextDecl(ctxt);
    if (xmlStrEqual(ctxt->version, X("1.0")) && !xmlStrEqual(input->inputVersion, X("1.0")))
      err_fatal_msg(ctxt, XML_ERR_VERSION_MISMATCH,
                    "Version mismatch between document and entity\n");
  }
  if (parser_stopped(ctxt)) {
    restore_input_stack(ctxt, saved);
    return -1;
  }
  // The position reached before copying, past any text declaration, is added to entitiesSize. The
  // copied content is added at the end.
  ctxt->entitiesSize = sat_add_u64(ctxt->entitiesSize, input_position(input));
  // Each pass appends everything buffered and marks it consumed so the input can drop it, then
  // refills. The loop ends when a refill brings nothing new.
  for (;;) {
    size_t n = static_cast<size_t>(input->end - input->cur);
    if (!content.append(input->cur, n)) {
      err_memory(ctxt);
      restore_input_stack(ctxt, saved);
      return -1;
    }
    input->cur = input->end;
    xmlParserShrinkInput(ctxt);
    if (xmlParserGrowInput(ctxt) < 0 || parser_stopped(ctxt)) {
      restore_input_stack(ctxt, saved);
      return -1;
    }
    if (input->cur == input->end) break;
  }
  // Every character must be a Char.
  const xmlChar* p = content.data();
  size_t len = content.size();
  // Each step decodes one UTF-8 character, passing at most the bytes that remain (up to 4) so
  // decoding stays inside the content. l comes back as the number of bytes used; é as C3 A9 gives
  // l = 2. A decoding failure or a non-Char code point is fatal and reports the byte where it
  // starts.
  for (size_t i = 0; i < len;) {
    int l = static_cast<int>(len - i < 4 ? len - i : 4);
    int c = xmlGetUTF8Char(p + i, &l);
    if (c < 0 || !is_char(static_cast<unsigned>(c))) {
      err_fatal_int(ctxt, XML_ERR_INVALID_CHAR, "xmlLoadEntityContent: invalid char value %d\n",
                    p[i]);
      restore_input_stack(ctxt, saved);
      return -1;
    }
    i += static_cast<size_t>(l);
  }
  // A terminating 0 follows the text, but entity->length does not count it.
  if (!content.push(0)) {
    err_memory(ctxt);
    restore_input_stack(ctxt, saved);
    return -1;
  }
  // The old content is freed and the buffer's storage is handed to the entity.
  xmlFree(entity->content);
  entity->content = content.release();
  entity->length = static_cast<int>(len);
  ctxt->entitiesSize = sat_add_u64(ctxt->entitiesSize, len);
  ret = 0;
  restore_input_stack(ctxt, saved);
  return ret;
}

}  // namespace qx

using namespace qx;

// Reads a quoted entity value, starting at the quote, and returns it with parameter-entity and
// character references replaced, or null on error. When orig is given, it receives the text as
// written with only line ends normalised. The caller owns both strings.
xmlChar* xmlParseEntityValue(xmlParserCtxt* ctxt, xmlChar** orig) {
  if (orig != nullptr) *orig = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  grow(ctxt);
  xmlChar quote = cur_byte(ctxt);
  if (quote != '"' && quote != '\'') {
    err_fatal(ctxt, XML_ERR_ATTRIBUTE_NOT_STARTED);
    return nullptr;
  }
  skip_bytes(ctxt, 1);

  // Scan the text as written, counting lines; the buffer may move when it
  // is refilled, so the start is kept as an offset.
  xmlParserInput* in = ctxt->input;
  ptrdiff_t start = in->cur - in->base;
  for (;;) {
    xmlChar c = *in->cur;
    if (c == quote) break;
    // A 0 byte inside the buffer is a NUL in the text. One at the buffer's end means the buffer
    // ran out and is refilled; if refilling brings nothing, the closing quote never came.
    if (c == 0) {
      if (in->cur < in->end) {
        err_fatal_msg(ctxt, XML_ERR_INVALID_CHAR, "invalid character in entity value\n");
        return nullptr;
      }
      xmlParserGrowInput(ctxt);
      if (in->cur >= in->end) {
        if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_ENTITY_NOT_FINISHED);
        return nullptr;
      }
      continue;
    }
    step_byte(in);
    // The buffer is topped up when fewer than 10 bytes remain. A refill can stop the parser, which
    // ends the scan.
    if (in->end - in->cur < 10) xmlParserGrowInput(ctxt);
    if (parser_stopped(ctxt)) return nullptr;
  }
  // The raw text lies between the quotes; in->cur rests on the closing quote.
  const xmlChar* text = in->base + start;
  int length = static_cast<int>(in->cur - text);
  if (orig != nullptr) {
    *orig = xmlStrndup(text, length);
    // Example: orig for "a\r\nb" is "a\nb", with any references in it left as written.
    if (*orig != nullptr) normalize_line_ends(*orig);
    if (*orig == nullptr) {
      err_memory(ctxt);
      return nullptr;
    }
  }
  // The builder enforces the length limit on the expanded value.
  xmlStringBuilder buf(max_text_length(ctxt));
  // The input count is the starting depth, so a value read from inside nested parameter entities
  // has less room before the depth limit. The closing quote is skipped only after expansion.
  xmlExpandPEsInEntityValue(ctxt, &buf, text, length, ctxt->inputCount);
  skip_bytes(ctxt, 1);
  // finish reports "entity length too long" when the builder's limit was passed; otherwise it
  // returns the expanded string.
  return buf.finish(ctxt, nullptr, "entity length too long");
}

// Parses <!ENTITY ...> and reports it to the handler through entityDecl or unparsedEntityDecl,
// choosing among the internal or external, parameter or general, and parsed or unparsed forms. A
// missing space is reported but parsing goes on, while a missing '>' halts the parser. Every
// string parsed here is freed at the end, except orig, which may move to the declared entity.
void xmlParseEntityDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (!looking_at(ctxt, "<!ENTITY")) return;
  // The id of the input holding "<!ENTITY" is compared later with the one holding '>', to detect a
  // declaration split across entities.
  int inputid = ctxt->input->id;
  skip_bytes(ctxt, 8);
  if (xmlSkipBlankCharsPE(ctxt) == 0)
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after '<!ENTITY'\n");
  bool isParameter = false;
  if (cur_byte(ctxt) == '%') {
    skip_bytes(ctxt, 1);
    if (xmlSkipBlankCharsPE(ctxt) == 0)
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after '%'\n");
    isParameter = true;
  }
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseEntityDecl: no name\n");
    return;
  }
  // A colon is only a namespace error; the name is still used.
  if (xmlStrchr(name, ':') != nullptr)
    err_ns(ctxt, XML_NS_ERR_COLON, "colons are forbidden from entities names '%s'\n", name);
  if (xmlSkipBlankCharsPE(ctxt) == 0)
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the entity name\n");

  xmlChar* value = nullptr;
  xmlChar* orig = nullptr;
  xmlChar* URI = nullptr;
  xmlChar* literal = nullptr;
  xmlChar quote = cur_byte(ctxt);
  // A quote starts a literal value; anything else must be an external identifier.
  bool hasValue = quote == '"' || quote == '\'';
  xmlSAXHandler* sax = ctxt->sax;
  if (isParameter) {
    if (hasValue) {
      value = xmlParseEntityValue(ctxt, &orig);
      // A parameter entity is reported only when its value parsed, whereas a general entity below
      // is reported even with a null value.
      if (value != nullptr && sax_enabled(ctxt) && sax->entityDecl != nullptr)
        sax->entityDecl(ctxt->userData, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr,
                        value);
    } else {
      URI = xmlParseExternalID(ctxt, &literal, 1);
      // If only the public literal comes back, nothing is declared.
      if (URI == nullptr && literal == nullptr) {
        if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_VALUE_REQUIRED);
      } else if (URI != nullptr) {
        // A system identifier with a fragment part ('#') is rejected, and the parameter entity is
        // not declared.
        if (xmlStrchr(URI, '#') != nullptr) {
          err_fatal(ctxt, XML_ERR_URI_FRAGMENT);
        } else if (sax_enabled(ctxt) && sax->entityDecl != nullptr) {
          sax->entityDecl(ctxt->userData, name, XML_EXTERNAL_PARAMETER_ENTITY, literal, URI,
                          nullptr);
        }
      }
    }
  } else if (hasValue) {
    value = xmlParseEntityValue(ctxt, &orig);
    if (sax_enabled(ctxt) && sax->entityDecl != nullptr)
      sax->entityDecl(ctxt->userData, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, value);
    // When there is no document, or only the placeholder, the entity is stored there as well, so
    // that later references can find it.
    if (!parser_stopped(ctxt) && (ctxt->document == nullptr || is_placeholder(ctxt->document)))
      declare_in_placeholder(ctxt, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, value);
  } else {
    URI = xmlParseExternalID(ctxt, &literal, 1);
    if (URI == nullptr && literal == nullptr) {
      if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_VALUE_REQUIRED);
    }
    if (URI != nullptr && xmlStrchr(URI, '#') != nullptr) err_fatal(ctxt, XML_ERR_URI_FRAGMENT);
    // The space is required only when more follows, so "<!ENTITY e SYSTEM 'x'>" needs none.
    if (cur_byte(ctxt) != '>' && xmlSkipBlankCharsPE(ctxt) == 0)
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required before 'NDATA'\n");
    if (looking_at(ctxt, "NDATA")) {
      skip_bytes(ctxt, 5);
      if (xmlSkipBlankCharsPE(ctxt) == 0)
        err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'NDATA'\n");
      // ndata names the notation, and it reaches the handler even when it is null.
      const xmlChar* ndata = xmlParseName(ctxt);
      if (sax_enabled(ctxt) && sax->unparsedEntityDecl != nullptr)
        sax->unparsedEntityDecl(ctxt->userData, name, literal, URI, ndata);
    } else {
      if (sax_enabled(ctxt) && sax->entityDecl != nullptr)
        sax->entityDecl(ctxt->userData, name, XML_EXTERNAL_GENERAL_PARSED_ENTITY, literal, URI,
                        nullptr);
      // An external parsed entity goes to the placeholder only when entities are to be replaced.
      if (ctxt->replaceEntities && !parser_stopped(ctxt) &&
          (ctxt->document == nullptr || is_placeholder(ctxt->document)))
        declare_in_placeholder(ctxt, name, XML_EXTERNAL_GENERAL_PARSED_ENTITY, literal, URI,
                               nullptr);
    }
  }

  if (!parser_stopped(ctxt)) {
    xmlSkipBlankCharsPE(ctxt);
    if (cur_byte(ctxt) != '>') {
      // The rest of the DTD cannot be delimited reliably.
      err_fatal_str(ctxt, XML_ERR_ENTITY_NOT_FINISHED,
                    "xmlParseEntityDecl: entity %s not terminated\n", name);
      xmlHaltParser(ctxt);
    } else {
      // Example: if '<!ENTITY e "v"' begins in the document but its '>' comes from a parameter
      // entity's text, an entity boundary error is reported.
      if (ctxt->input->id != inputid)
        err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY,
                      "Entity declaration doesn't start and stop in the same entity\n");
      skip_bytes(ctxt, 1);
    }
  }
  // The value as written goes to the entity record just declared, found again by name. A
  // predefined entity, or a record that already has one, keeps its own, and orig is then freed
  // below.
  if (orig != nullptr && !parser_stopped(ctxt)) {
    // The declared record keeps the value as written.
    xmlEntity* cur = nullptr;
    if (isParameter) {
      if (sax != nullptr && sax->getParameterEntity != nullptr)
        cur = sax->getParameterEntity(ctxt->userData, name);
    } else {
      if (sax != nullptr && sax->getEntity != nullptr) cur = sax->getEntity(ctxt->userData, name);
      // When userData is the context itself, the lookup falls back to xmlSAX2GetEntity on it.
      if (cur == nullptr && ctxt->userData == ctxt) cur = xmlSAX2GetEntity(ctxt, name);
    }
    if (cur != nullptr && cur->orig == nullptr && cur->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
      cur->orig = orig;
      orig = nullptr;
    }
  }
  xmlFree(value);
  xmlFree(URI);
  xmlFree(literal);
  xmlFree(orig);
}

// Parses <!NOTATION name ...> and reports it through notationDecl only when the closing '>' is
// found. A missing blank after the keyword or after the name is fatal and ends the parse early.
void xmlParseNotationDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (!looking_at(ctxt, "<!NOTATION")) return;
  int inputid = ctxt->input->id;
  skip_bytes(ctxt, 10);
  if (xmlSkipBlankCharsPE(ctxt) == 0) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after '<!NOTATION'\n");
    return;
  }
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_NOTATION_NOT_STARTED);
    return;
  }
  if (xmlStrchr(name, ':') != nullptr)
    err_ns(ctxt, XML_NS_ERR_COLON, "colons are forbidden from notation names '%s'\n", name);
  if (xmlSkipBlankCharsPE(ctxt) == 0) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the NOTATION name'\n");
    return;
  }
  xmlChar* pubid = nullptr;
  // systemId or pubid may be null; both go to notationDecl as returned.
  xmlChar* systemId = xmlParseExternalID(ctxt, &pubid, 0);
  xmlSkipBlankCharsPE(ctxt);
  if (cur_byte(ctxt) == '>') {
    if (ctxt->input->id != inputid)
      err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY,
                    "Notation declaration doesn't start and stop in the same entity\n");
    skip_bytes(ctxt, 1);
    if (sax_enabled(ctxt) && ctxt->sax->notationDecl != nullptr)
      ctxt->sax->notationDecl(ctxt->userData, name, pubid, systemId);
  } else if (!parser_stopped(ctxt)) {
    err_fatal(ctxt, XML_ERR_NOTATION_NOT_FINISHED);
  }
  // Both identifiers are freed after the callback, so a handler must copy any it keeps.
  xmlFree(systemId);
  xmlFree(pubid);
}
