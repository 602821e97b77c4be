// General entity references: recognising and looking them up, undeclared
// names, references in content (first use parses the replacement text,
// later uses reuse or copy it), expansion inside attribute values and
// strings, and the amplification accounting that bounds what entities may
// produce relative to the input read.
#include <array>
#include <climits>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/entities.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/sax2.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"

namespace qx {
namespace {

// parseMode of a context driven by the text reader.
constexpr int kParseModeReader = 5;

inline int max_entity_depth(const xmlParserCtxt* ctxt) {
  return parse_huge(ctxt) ? XML_ENT_MAX_HUGE_DEPTH : XML_ENT_MAX_DEPTH;
}

// Empties an entity's replacement text after a malformed reference in it,
// so that later uses do not repeat the error.
void truncate_entity(xmlEntity* ent) {
  if (ent == nullptr || ent->content == nullptr) return;
  ent->content[0] = 0;
  ent->length = 0;
}

void report_nesting(xmlParserCtxt* ctxt) {
  err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT, "Maximum entity nesting depth exceeded");
}

// Sends a text or CDATA node of an entity's parsed content as text, with
// the context as user data so that it merges with the text around it.
void deliver_text_node(xmlParserCtxt* ctxt, const xmlNode* node) {
  const xmlChar* text = node->content;
  int len = xmlStrlen(text);
  if (node->type == XML_TEXT_NODE ||
      (node->type == XML_CDATA_SECTION_NODE && (ctxt->options & XML_PARSE_CDATA_AS_TEXT))) {
    if (ctxt->sax->characters != nullptr) ctxt->sax->characters(ctxt, text, len);
  } else if (ctxt->sax->cdataBlock != nullptr) {
    ctxt->sax->cdataBlock(ctxt, text, len);
  }
}

inline bool is_text_like(const xmlNode* node) {
  return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Copies the parsed content of ent into the tree being built: leading and
// trailing text through the text events, every other node deep-copied.
void copy_entity_content(xmlParserCtxt* ctxt, xmlEntity* ent) {
  xmlNode* cur = ent->firstChild;
  xmlNode* last = ent->lastChild;
  if (is_text_like(cur)) {
    deliver_text_node(ctxt, cur);
    cur = cur->nextSibling;
  }
  for (; cur != nullptr && !parser_stopped(ctxt) && ctxt->node != nullptr; cur = cur->nextSibling) {
    if (cur == last && is_text_like(cur)) {
      deliver_text_node(ctxt, cur);
      break;
    }
    xmlNode* copy = xmlDocCopyNode(cur, ctxt->document, 1);
    if (copy == nullptr) {
      err_memory(ctxt);
      break;
    }
    if (ctxt->parseMode == kParseModeReader) {
      copy->extra = cur->extra;
      copy->appData = cur->appData;
    }
    ctxt->textLength = 0;
    ctxt->textCapacity = 0;
    if (xmlAddChild(ctxt->node, copy) == nullptr) {
      xmlFreeNode(copy);
      err_memory(ctxt);
      break;
    }
  }
}

// Bytes a run of character data passes over without decoding: tab, LF and
// 0x20-0x7F except '&', '<' and ']'.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> t{};
  t['\t'] = t['\n'] = true;
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['&'] = t['<'] = t[']'] = false;
  return t;
}();

// Replacement text that the content loop reads as one run of character
// data and nothing else: no markup, reference, ']' or CR, only characters
// the text scanner accepts in place.
bool is_plain_text(const xmlEntity* ent) {
  const xmlChar* p = ent->content;
  if (p == nullptr || ent->length <= 0) return false;
  const xmlChar* end = p + ent->length;
  while (p < end) {
    if (kPlainByte[*p]) {
      ++p;
      continue;
    }
    if (*p < 0x80) return false;
    int n = text_sequence_length(p);
    if (n == 0) return false;
    p += n;
  }
  return p == end && *end == 0;
}

// A later reference to an internal entity whose replacement text is plain
// character data, outside tree building: sends the text as parsing it
// again would (one characters event, with the context state the parse
// sets around it) without making an input for it. False when the
// reference needs the full parse: first use, a tree being built, the
// entity being expanded, the input nesting limit reached, or other text.
bool deliver_plain_text(xmlParserCtxt* ctxt, xmlEntity* ent) {
  if (ent->etype != XML_INTERNAL_GENERAL_ENTITY || ctxt->node != nullptr ||
      (ent->flags & (XML_ENT_PARSED | XML_ENT_MEASURED | XML_ENT_EXPANDING)) !=
          (XML_ENT_PARSED | XML_ENT_MEASURED) ||
      ctxt->inputCount >= max_input_depth(ctxt) || ctxt->inputIdCounter >= INT_MAX ||
      !is_plain_text(ent))
    return false;
  // The input the text would have been read from takes an id.
  ctxt->inputIdCounter++;
  int oldTextLength = ctxt->textLength;
  int oldTextCapacity = ctxt->textCapacity;
  ctxt->textLength = 0;
  ctxt->textCapacity = 0;
  ent->flags |= XML_ENT_EXPANDING;
  // Without a node the blank rule never drops text: always characters.
  if (sax_enabled(ctxt) && ctxt->sax->characters != nullptr)
    ctxt->sax->characters(ctxt->userData, ent->content, ent->length);
  ent->flags &= ~XML_ENT_EXPANDING;
  ctxt->textLength = oldTextLength;
  ctxt->textCapacity = oldTextCapacity;
  return true;
}

}  // namespace

// ---- Accounting ----

int xmlParserEntityCheck(xmlParserCtxt* ctxt, unsigned long long extra) {
  const xmlParserInput* in = ctxt->input;
  xmlEntity* ent = in != nullptr ? in->entity : nullptr;
  if (ent != nullptr && (ent->flags & XML_ENT_MEASURED)) return 0;
  unsigned long long consumed = ctxt->entitiesSize;
  if (in != nullptr) consumed = sat_add_u64(consumed, input_position(in));
  unsigned long long* counter = ent != nullptr ? &ent->expandedSize : &ctxt->entityCopySize;
  *counter = sat_add_u64(*counter, extra);
  *counter = sat_add_u64(*counter, XML_ENT_FIXED_COST);
  if (*counter > XML_PARSER_ALLOWED_EXPANSION &&
      (*counter == ~0ULL ||
       (ctxt->maxAmplification != 0 && *counter / ctxt->maxAmplification > consumed))) {
    err_fatal_msg(ctxt, XML_ERR_RESOURCE_LIMIT,
                  "Maximum entity amplification factor exceeded, see "
                  "xmlCtxtSetMaxAmplification.\n");
    xmlHaltParser(ctxt);
    return 1;
  }
  return 0;
}

// ---- Names and lookup ----

const xmlChar* xmlParseEntityRefName(xmlParserCtxt* ctxt) {
  grow(ctxt);
  if (cur_byte(ctxt) != '&') return nullptr;
  skip_bytes(ctxt, 1);
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    if (!parser_stopped(ctxt))
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseEntityRef: no name\n");
    return nullptr;
  }
  if (cur_byte(ctxt) != ';') {
    err_fatal(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING);
    return nullptr;
  }
  skip_bytes(ctxt, 1);
  return name;
}

xmlChar* xmlParseStringEntityRef(xmlParserCtxt* ctxt, const xmlChar** str) {
  const xmlChar* p = *str;
  if (*p != '&') return nullptr;
  ++p;
  xmlChar* name = xmlParseStringName(ctxt, &p);
  if (name == nullptr) {
    if (!parser_stopped(ctxt))
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseStringEntityRef: no name\n");
    *str = p;
    return nullptr;
  }
  if (*p != ';') {
    err_fatal(ctxt, XML_ERR_ENTITYREF_SEMICOL_MISSING);
    xmlFree(name);
    *str = p;
    return nullptr;
  }
  *str = p + 1;
  return name;
}

void xmlHandleUndeclaredEntity(xmlParserCtxt* ctxt, const xmlChar* name) {
  static constexpr char kMsg[] = "Entity '%s' not defined\n";
  if (ctxt->standalone == 1 || (!ctxt->hasExternalSubset && !ctxt->hasPEReferences)) {
    // Nothing declared elsewhere could define it.
    err_fatal_str(ctxt, XML_ERR_UNDECLARED_ENTITY, kMsg, name);
  } else if (ctxt->validate) {
    err_validity(ctxt, XML_ERR_UNDECLARED_ENTITY, kMsg, name);
  } else if ((ctxt->loadSubset & ~XML_SUBSET_SKIP_IDS) == 0 &&
             (!ctxt->replaceEntities || (ctxt->options & XML_PARSE_NO_XXE))) {
    // The declaration may be in a DTD part that was not read.
    err_warning(ctxt, XML_WAR_UNDECLARED_ENTITY, kMsg, name);
  } else {
    err_error(ctxt, XML_WAR_UNDECLARED_ENTITY, kMsg, name);
  }
  ctxt->valid = 0;
}

xmlEntity* xmlLookupGeneralEntity(xmlParserCtxt* ctxt, const xmlChar* name, int in_attr) {
  xmlEntity* ent = nullptr;
  bool oldSax = (ctxt->options & XML_PARSE_OLD_SAX) != 0;
  if (!oldSax) {
    ent = xmlGetPredefinedEntity(name);
    if (ent != nullptr) return ent;
  }
  if (ctxt->sax != nullptr) {
    if (ctxt->sax->getEntity != nullptr) ent = ctxt->sax->getEntity(ctxt->userData, name);
    if (ent == nullptr && ctxt->wellFormed) {
      if (oldSax) ent = xmlGetPredefinedEntity(name);
      if (ent == nullptr && ctxt->userData == ctxt && ctxt->sax->getEntity != xmlSAX2GetEntity)
        ent = xmlSAX2GetEntity(ctxt, name);
    }
  }
  if (ent == nullptr) {
    xmlHandleUndeclaredEntity(ctxt, name);
    return nullptr;
  }
  if (ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) {
    err_fatal_str(ctxt, XML_ERR_UNPARSED_ENTITY, "Entity reference to unparsed entity %s\n", name);
    return nullptr;
  }
  if (in_attr && ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
    err_fatal_str(ctxt, XML_ERR_ENTITY_IS_EXTERNAL, "Attribute references external entity '%s'\n",
                  name);
    return nullptr;
  }
  return ent;
}

// ---- Content ----

void xmlCtxtParseEntity(xmlParserCtxt* ctxt, xmlEntity* ent) {
  if (ent->flags & XML_ENT_EXPANDING) {
    err_fatal(ctxt, XML_ERR_ENTITY_LOOP);
    xmlHaltParser(ctxt);
    return;
  }
  xmlParserInput* input = xmlNewEntityInputStream(ctxt, ent);
  if (input != nullptr) {
    // Bindings made outside the entity stay invisible inside it: its parsed
    // content is reused at every reference.
    xmlParserNsData* nsdb = ctxt->nsDatabase;
    int oldMinNsIndex = nsdb != nullptr ? nsdb->minNsIndex : 0;
    if (nsdb != nullptr && ctxt->node != nullptr) nsdb->minNsIndex = ctxt->nsCount;
    int oldTextLength = ctxt->textLength;
    int oldTextCapacity = ctxt->textCapacity;
    ctxt->textLength = 0;
    ctxt->textCapacity = 0;
    ent->flags |= XML_ENT_EXPANDING;

    bool external = ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY;
    xmlNode* list =
        xmlCtxtParseContentInternal(ctxt, input, external ? 1 : 0, ctxt->node != nullptr ? 1 : 0);

    if (nsdb != nullptr) nsdb->minNsIndex = oldMinNsIndex;
    ctxt->textLength = oldTextLength;
    ctxt->textCapacity = oldTextCapacity;
    ent->flags &= ~XML_ENT_EXPANDING;

    unsigned long long size =
        sat_add_u64(input->consumed, static_cast<unsigned long long>(input->end - input->base));
    if (!(ent->flags & XML_ENT_MEASURED)) ent->expandedSize = sat_add_u64(ent->expandedSize, size);
    if (ent->flags & XML_ENT_PARSED) {
      xmlFreeNodeList(list);
    } else {
      if (external) ctxt->entitiesSize = sat_add_u64(ctxt->entitiesSize, size);
      ent->firstChild = list;
      xmlNode* last = nullptr;
      for (xmlNode* n = list; n != nullptr; n = n->nextSibling) {
        n->parent = reinterpret_cast<xmlNode*>(ent);
        if (n->doc != ent->doc) xmlSetTreeDoc(n, ent->doc);
        last = n;
      }
      ent->lastChild = last;
    }
    xmlFreeInputStream(input);
  }
  ent->flags |= XML_ENT_PARSED | XML_ENT_MEASURED;
}

}  // namespace qx

using namespace qx;

xmlEntity* xmlParseEntityRef(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  const xmlChar* name = xmlParseEntityRefName(ctxt);
  if (name == nullptr) return nullptr;
  return xmlLookupGeneralEntity(ctxt, name, 0);
}

void xmlParseReference(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (cur_byte(ctxt) != '&') return;
  if (peek_byte(ctxt, 1) == '#') {
    int value = xmlParseCharRef(ctxt);
    if (value == 0) return;
    xmlChar out[8];
    int len = xmlCopyCharMultiByte(out, value);
    if (len > 0 && sax_enabled(ctxt) && ctxt->sax->characters != nullptr)
      ctxt->sax->characters(ctxt->userData, out, len);
    return;
  }
  const xmlChar* name = xmlParseEntityRefName(ctxt);
  if (name == nullptr) return;
  xmlEntity* ent = xmlLookupGeneralEntity(ctxt, name, 0);
  if (ent == nullptr) {
    // The tree keeps an entity-reference node for the undeclared name.
    if (!ctxt->replaceEntities && sax_enabled(ctxt) && ctxt->sax->reference != nullptr)
      ctxt->sax->reference(ctxt->userData, name);
    return;
  }
  if (!ctxt->wellFormed) return;
  if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
    if (sax_enabled(ctxt) && ctxt->sax->characters != nullptr)
      ctxt->sax->characters(ctxt->userData, ent->content, ent->length);
    return;
  }

  if (!(ent->flags & XML_ENT_PARSED) && ent->firstChild != nullptr) ent->flags |= XML_ENT_PARSED;
  // External entities are read only when substitution or validation asks
  // for them, and never with XML_PARSE_NO_XXE.
  bool mayParse =
      ent->etype == XML_INTERNAL_GENERAL_ENTITY ||
      (!(ctxt->options & XML_PARSE_NO_XXE) && (ctxt->replaceEntities || ctxt->validate));
  if (mayParse && (!(ent->flags & XML_ENT_PARSED) || ent->firstChild == nullptr) &&
      !deliver_plain_text(ctxt, ent))
    xmlCtxtParseEntity(ctxt, ent);
  if (parser_stopped(ctxt)) return;

  if (xmlParserEntityCheck(ctxt, ent->expandedSize)) return;
  if (ctxt->disableSAX != 0 || ctxt->sax == nullptr) return;
  if (!ctxt->replaceEntities) {
    if (ctxt->sax->reference != nullptr) ctxt->sax->reference(ctxt->userData, ent->name);
    return;
  }
  if (ent->firstChild != nullptr && ctxt->node != nullptr) copy_entity_content(ctxt, ent);
}

// ---- Attribute values ----

namespace qx {

void xmlExpandEntityInAttValue(xmlParserCtxt* ctxt, xmlStringBuilder* buf, const xmlChar* str,
                               xmlEntity* ent, int normalize, int* in_space, int depth, int check) {
  if (depth >= max_entity_depth(ctxt)) {
    report_nesting(ctxt);
    return;
  }
  if (ent != nullptr) {
    if (ent->flags & XML_ENT_EXPANDING) {
      err_fatal(ctxt, XML_ERR_ENTITY_LOOP);
      xmlHaltParser(ctxt);
      return;
    }
    if (check && xmlParserEntityCheck(ctxt, static_cast<unsigned long long>(ent->length))) return;
  }
  if (str == nullptr) return;
  const xmlChar* p = str;
  const xmlChar* chunk = str;  // bytes to copy unchanged, up to p
  auto flush = [&]() { buf->add(chunk, static_cast<size_t>(p - chunk)); };
  while (*p != 0 && buf->error == 0 && !parser_stopped(ctxt)) {
    xmlChar c = *p;
    if (c == '&') {
      flush();
      if (p[1] == '#') {
        int val = xmlParseStringCharRef(ctxt, &p);
        if (val == 0) {
          truncate_entity(ent);
          return;
        }
        if (val == ' ') {
          if (!normalize || !*in_space) buf->add_char(' ');
          *in_space = 1;
        } else {
          buf->add_char(val);
          *in_space = 0;
        }
        chunk = p;
        continue;
      }
      xmlChar* name = xmlParseStringEntityRef(ctxt, &p);
      if (name == nullptr) {
        truncate_entity(ent);
        return;
      }
      xmlEntity* sub = xmlLookupGeneralEntity(ctxt, name, 1);
      xmlFree(name);
      chunk = p;
      if (sub == nullptr) continue;
      if (sub->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        if (sub->content == nullptr) {
          err_fatal_msg(ctxt, XML_ERR_INTERNAL_ERROR, "predefined entity has no content\n");
          return;
        }
        buf->add(sub->content, static_cast<size_t>(sub->length));
        *in_space = 0;
      } else if (sub->content != nullptr) {
        if (ent != nullptr) ent->flags |= XML_ENT_EXPANDING;
        xmlExpandEntityInAttValue(ctxt, buf, sub->content, sub, normalize, in_space, depth + 1,
                                  check);
        if (ent != nullptr) ent->flags &= ~XML_ENT_EXPANDING;
      }
    } else if (c == '<' && ent != nullptr) {
      flush();
      err_fatal_str(ctxt, XML_ERR_LT_IN_ATTRIBUTE,
                    "'<' in entity '%s' is not allowed in attributes values\n", ent->name);
      return;
    } else if (c == ' ' && !(normalize && *in_space)) {
      *in_space = 1;
      ++p;
    } else if (c <= 0x20) {
      // Blanks and other control bytes read as one space each.
      flush();
      if (!normalize || !*in_space) buf->add_char(' ');
      *in_space = 1;
      ++p;
      chunk = p;
    } else {
      *in_space = 0;
      ++p;
    }
  }
  flush();
}

void xmlCheckEntityInAttValue(xmlParserCtxt* ctxt, xmlEntity* ent, int depth) {
  if (depth >= max_entity_depth(ctxt)) {
    report_nesting(ctxt);
    return;
  }
  if (ent->flags & XML_ENT_EXPANDING) {
    err_fatal(ctxt, XML_ERR_ENTITY_LOOP);
    xmlHaltParser(ctxt);
    return;
  }
  bool inDtd = ctxt->inSubset != 0;
  int needed = XML_ENT_VALIDATED | (inDtd ? 0 : XML_ENT_MEASURED);
  unsigned long long expanded = static_cast<unsigned long long>(ent->length);
  const xmlChar* p = ent->content;
  if (p != nullptr) {
    ent->flags |= XML_ENT_EXPANDING;
    while (*p != 0 && !parser_stopped(ctxt)) {
      if (*p != '&') {
        if (*p == '<')
          err_fatal_str(ctxt, XML_ERR_LT_IN_ATTRIBUTE,
                        "'<' in entity '%s' is not allowed in attributes values\n", ent->name);
        ++p;
        continue;
      }
      if (p[1] == '#') {
        if (xmlParseStringCharRef(ctxt, &p) == 0) {
          truncate_entity(ent);
          break;
        }
        continue;
      }
      xmlChar* name = xmlParseStringEntityRef(ctxt, &p);
      if (name == nullptr) {
        truncate_entity(ent);
        break;
      }
      xmlEntity* sub = xmlLookupGeneralEntity(ctxt, name, 1);
      xmlFree(name);
      if (sub == nullptr || sub->etype == XML_INTERNAL_PREDEFINED_ENTITY) continue;
      if ((sub->flags & needed) != needed) xmlCheckEntityInAttValue(ctxt, sub, depth + 1);
      expanded = sat_add_u64(expanded, sat_add_u64(sub->expandedSize, XML_ENT_FIXED_COST));
    }
    ent->flags &= ~XML_ENT_EXPANDING;
  }
  if (!inDtd) ent->expandedSize = expanded;
  ent->flags |= XML_ENT_VALIDATED;
  if (!inDtd) ent->flags |= XML_ENT_MEASURED;
}

}  // namespace qx

xmlChar* xmlStringLenDecodeEntities(xmlParserCtxt* ctxt, const xmlChar* str, int len, int,
                                    xmlChar end, xmlChar end2, xmlChar end3) {
  if (ctxt == nullptr || str == nullptr || len < 0 || end != 0 || end2 != 0 || end3 != 0)
    return nullptr;
  if (std::memchr(str, 0, static_cast<size_t>(len)) != nullptr || str[len] != 0) return nullptr;
  xmlStringBuilder buf(max_text_length(ctxt));
  int inSpace = 0;
  xmlExpandEntityInAttValue(ctxt, &buf, str, nullptr, 0, &inSpace, ctxt->inputCount, 1);
  return buf.finish(ctxt, nullptr, "AttValue length too long");
}

xmlChar* xmlStringDecodeEntities(xmlParserCtxt* ctxt, const xmlChar* str, int what, xmlChar end,
                                 xmlChar end2, xmlChar end3) {
  if (ctxt == nullptr || str == nullptr) return nullptr;
  return xmlStringLenDecodeEntities(ctxt, str, xmlStrlen(str), what, end, end2, end3);
}
