// Element and attribute-list declarations: content models (mixed and
// children, with their occurrence rules), attribute types, enumerations and
// defaults, and the tables of defaulted and special attributes that the
// namespace-aware start-tag parser reads.
#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/dtd.h"
#include "parser/lex.h"
#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/dtd.h"
#include "quarnix/hash.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"

namespace qx {
namespace {

// Most entries in one element's list of defaults; more is a memory error.
constexpr int kMaxDefAttrs = 100000000;

// Raises the entity-boundary error when a declaration ends in another input
// than the one it started in (processing goes on).
void check_boundary(xmlParserCtxt* ctxt, int inputid, const char* msg) {
  // inputid is the id of the input that was current when the declaration opened. A mismatch is
  // reported as a fatal error, but the caller still goes on parsing.
  if (ctxt->input->id != inputid) err_fatal_msg(ctxt, XML_ERR_ENTITY_BOUNDARY, msg);
}

// Reports a memory error and returns null when allocation fails, so callers only need to free what
// they already own.
xmlElementContent* new_content(xmlParserCtxt* ctxt, const xmlChar* name,
                               xmlElementContentKind kind) {
  xmlElementContent* c = xmlNewDocElementContent(ctxt->document, name, kind);
  if (c == nullptr) err_memory(ctxt);
  return c;
}

void free_content(xmlParserCtxt* ctxt, xmlElementContent* c) {
  xmlFreeDocElementContent(ctxt->document, c);
}

// Consumes an occurrence suffix after a particle and records it.
void parse_occurrence(xmlParserCtxt* ctxt, xmlElementContent* c) {
  // With no suffix, nothing is consumed and the particle gets ONCE. A suffix consumes one byte;
  // for example "a*" sets MULT.
  switch (cur_byte(ctxt)) {
    case '?':
      c->occurrence = XML_OCCUR_OPT;
      break;
    case '*':
      c->occurrence = XML_OCCUR_MULT;
      break;
    case '+':
      c->occurrence = XML_OCCUR_PLUS;
      break;
    default:
      c->occurrence = XML_OCCUR_ONCE;
      return;
  }
  skip_bytes(ctxt, 1);
}

inline bool optional_occurrence(const xmlElementContent* c) {
  // True for '?' and '*', the occurrences that let the particle be absent. A null node gives
  // false.
  return c != nullptr && (c->occurrence == XML_OCCUR_OPT || c->occurrence == XML_OCCUR_MULT);
}

// Walks a chain of choice nodes through their second operands, resetting
// optional or repeated operands to ONCE (a repeated choice already allows
// them to be absent or repeated). Returns whether any was reset.
bool reset_choice_operands(xmlElementContent* c) {
  // Example: for (a|b|c?) the tree is OR(a, OR(b, c?)). The first pass checks a and then looks at
  // OR(b, c?), which is itself a choice, so it is left alone. The second pass checks b, then finds
  // c?, which is not a choice, resets it to ONCE and returns true.
  bool found = false;
  while (c != nullptr && c->kind == XML_CONTENT_OR) {
    if (optional_occurrence(c->firstOperand)) {
      c->firstOperand->occurrence = XML_OCCUR_ONCE;
      found = true;
    }
    xmlElementContent* next = c->secondOperand;
    // The last operand of the chain is never visited as a chain node, so it is checked here. A
    // choice node is skipped because the next pass checks its first operand.
    if (next != nullptr && next->kind != XML_CONTENT_OR && optional_occurrence(next)) {
      next->occurrence = XML_OCCUR_ONCE;
      found = true;
    }
    c = next;
  }
  return found;
}

// One particle of a children model: a nested group at '(' or a name with
// its occurrence suffix. Null on error (reported).
xmlElementContent* parse_particle(xmlParserCtxt* ctxt, int depth);

xmlElementContent* parse_children(xmlParserCtxt* ctxt, int inputchk, int depth) {
  // Each '(' met in parse_particle adds one to depth. Past max_depth the group fails with a
  // resource-limit error and no tree is built.
  if (depth > max_depth(ctxt)) {
    err_fatal_int(ctxt, XML_ERR_RESOURCE_LIMIT,
                  "xmlParseElementChildrenContentDecl : depth %d too deep, use XML_PARSE_HUGE\n",
                  depth);
    return nullptr;
  }
  xmlSkipBlankCharsPE(ctxt);
  xmlElementContent* ret = parse_particle(ctxt, depth);
  if (ret == nullptr) return nullptr;
  xmlSkipBlankCharsPE(ctxt);

  xmlElementContent* op = nullptr;    // last operator node built
  xmlElementContent* last = nullptr;  // particle waiting for an operator
  xmlChar type = 0;                   // separator used at this level
  // The loop builds a right-leaning chain. For (a,b,c): ret=a; the first ',' wraps it as SEQ1(a,
  // ...) and reads b into last; the second ',' creates SEQ2, hangs it as SEQ1's second operand
  // with b as its first, and reads c. After ')' is found, c becomes SEQ2's second operand, giving
  // SEQ(a, SEQ(b,c)).
  while (cur_byte(ctxt) != ')' && !parser_stopped(ctxt)) {
    xmlChar c = cur_byte(ctxt);
    if (c != ',' && c != '|') {
      err_fatal(ctxt, XML_ERR_ELEMCONTENT_NOT_FINISHED);
      free_content(ctxt, ret);
      free_content(ctxt, last);
      return nullptr;
    }
    // One level may use only one kind of separator. For (a,b|c) the '|' fails, and the message
    // names the ',' that was expected.
    if (type == 0) {
      type = c;
    } else if (c != type) {
      const xmlChar sep[2] = {type, 0};
      err_fatal_str(ctxt, XML_ERR_SEPARATOR_REQUIRED,
                    "xmlParseElementChildrenContentDecl : '%s' expected\n", sep);
      free_content(ctxt, ret);
      free_content(ctxt, last);
      return nullptr;
    }
    skip_bytes(ctxt, 1);
    xmlElementContent* n = new_content(ctxt, nullptr, c == ',' ? XML_CONTENT_SEQ : XML_CONTENT_OR);
    if (n == nullptr) {
      free_content(ctxt, ret);
      free_content(ctxt, last);
      return nullptr;
    }
    // The first operator wraps the first particle and becomes the root. Each later one hangs off
    // the previous operator's second operand, taking the pending particle as its first operand, so
    // ret stays the root throughout.
    if (op == nullptr) {
      n->firstOperand = ret;
      ret->parent = n;
      ret = n;
    } else {
      op->secondOperand = n;
      n->parent = op;
      n->firstOperand = last;
      last->parent = n;
      last = nullptr;
    }
    op = n;
    xmlSkipBlankCharsPE(ctxt);
    last = parse_particle(ctxt, depth);
    // At this point every earlier particle is already linked under ret and last is null, so
    // freeing ret releases everything this call owns.
    if (last == nullptr) {
      free_content(ctxt, ret);
      return nullptr;
    }
    xmlSkipBlankCharsPE(ctxt);
  }
  if (parser_stopped(ctxt)) {
    free_content(ctxt, ret);
    free_content(ctxt, last);
    return nullptr;
  }
  // For a single particle such as "(a)", op stays null and ret is that particle itself, with its
  // own suffix.
  if (op != nullptr && last != nullptr) {
    op->secondOperand = last;
    last->parent = op;
  }
  // The boundary is checked before ')' is consumed, while the input is still the one that holds
  // the ')'.
  check_boundary(ctxt, inputchk,
                 "Element content declaration doesn't start and stop in the same entity\n");
  skip_bytes(ctxt, 1);

  switch (cur_byte(ctxt)) {
    case '?':
      // The group's suffix is combined with the root's own occurrence. For "(a*)?", a has MULT and
      // stays MULT; for "(a+)?", PLUS becomes MULT, because an optional "one or more" means "zero
      // or more".
      ret->occurrence = (ret->occurrence == XML_OCCUR_ONCE || ret->occurrence == XML_OCCUR_OPT)
                            ? XML_OCCUR_OPT
                            : XML_OCCUR_MULT;
      skip_bytes(ctxt, 1);
      break;
    case '*':
      // A repeated group may already be absent or repeated, so optional operands inside a choice
      // root are reset. For (a?|b)*, a becomes ONCE. When the root is not a choice, the reset
      // finds nothing.
      ret->occurrence = XML_OCCUR_MULT;
      reset_choice_operands(ret);
      skip_bytes(ctxt, 1);
      break;
    case '+':
      // For (a|b?)+, the walk resets b? and returns true, and since the choice can then match
      // nothing the whole group becomes MULT. The walk starts at op, the last choice node built at
      // this level, which is ret itself when the group has two operands.
      ret->occurrence = (ret->occurrence == XML_OCCUR_OPT || ret->occurrence == XML_OCCUR_MULT)
                            ? XML_OCCUR_MULT
                            : XML_OCCUR_PLUS;
      if (op != nullptr && op->kind == XML_CONTENT_OR && reset_choice_operands(op))
        ret->occurrence = XML_OCCUR_MULT;
      skip_bytes(ctxt, 1);
      break;
    default:
      break;
  }
  return ret;
}

xmlElementContent* parse_particle(xmlParserCtxt* ctxt, int depth) {
  if (cur_byte(ctxt) == '(') {
    // The id of the input that holds '(' is passed down, so the matching ')' is checked against
    // that same input.
    int id = ctxt->input->id;
    skip_bytes(ctxt, 1);
    xmlSkipBlankCharsPE(ctxt);
    return parse_children(ctxt, id, depth + 1);
  }
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    // No error is added when the parser has already stopped, so the stop's own error is not
    // followed by a second one.
    if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED);
    return nullptr;
  }
  xmlElementContent* c = new_content(ctxt, name, XML_CONTENT_ELEMENT);
  if (c == nullptr) return nullptr;
  // The buffer is topped up before the byte after the name is peeked for an occurrence suffix.
  grow(ctxt);
  parse_occurrence(ctxt, c);
  return c;
}

// Leading and trailing spaces removed, runs collapsed to one; only the
// space character counts. Works in place.
void normalize_space(xmlChar* s) {
  // Example: "  a   b  " becomes "a b". The leading run is skipped, the inner run is written as
  // one space, and the trailing run writes nothing because NUL follows it. Tabs and newlines are
  // left as they are.
  xmlChar* dst = s;
  const xmlChar* src = s;
  while (*src == 0x20) ++src;
  while (*src != 0) {
    if (*src == 0x20) {
      while (*src == 0x20) ++src;
      if (*src != 0) *dst++ = 0x20;
    } else {
      *dst++ = *src++;
    }
  }
  *dst = 0;
}

// Interns a possibly qualified name split at its first colon.
bool intern_qname(xmlParserCtxt* ctxt, const xmlChar* full, xmlHashedString* prefix,
                  xmlHashedString* local) {
  // Example: "xlink:href" gives prefix "xlink" and local part "href". A name without a colon, such
  // as "id", gives a null prefix with length 0. Returns false only when a dictionary lookup fails.
  int len = 0;
  const xmlChar* l = xmlSplitQName3(full, &len);
  if (l == nullptr) {
    *prefix = {nullptr, 0};
    *local = xmlDictLookupHashed(ctxt->dict, full, -1);
    return local->name != nullptr;
  }
  *prefix = xmlDictLookupHashed(ctxt->dict, full, len);
  *local = xmlDictLookupHashed(ctxt->dict, l, -1);
  return prefix->name != nullptr && local->name != nullptr;
}

bool input_is_external_pe(const xmlParserInput* in) {
  // True when the current input belongs to an external parameter entity.
  return in != nullptr && in->entity != nullptr &&
         in->entity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
}

}  // namespace

// ---- Defaulted and special attributes ----

void xmlAddDefAttrs(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* fullattr,
                    const xmlChar* value) {
  // A pair declared earlier keeps its first declaration.
  if (ctxt->specialAttrs != nullptr && xmlHashLookup2(ctxt->specialAttrs, fullname, fullattr))
    return;
  // The table is created on first use and shares the context dictionary.
  if (ctxt->defaultAttrs == nullptr) {
    ctxt->defaultAttrs = xmlHashCreateDict(10, ctxt->dict);
    if (ctxt->defaultAttrs == nullptr) {
      err_memory(ctxt);
      return;
    }
  }
  xmlHashedString elemPrefix, elemName;
  if (!intern_qname(ctxt, fullname, &elemPrefix, &elemName)) {
    err_memory(ctxt);
    return;
  }
  // Defaults are grouped per element, keyed by the element's local name and then its prefix.
  auto* defaults =
      static_cast<xmlDefAttrs*>(xmlHashLookup2(ctxt->defaultAttrs, elemName.name, elemPrefix.name));
  if (defaults == nullptr || defaults->nbAttrs >= defaults->maxAttrs) {
    // The list is created with room for 4 entries and doubled when full: 4, 8, 16 and so on.
    // Growth stops with a memory error once maxAttrs passes kMaxDefAttrs / 2, so a new size never
    // goes above kMaxDefAttrs.
    int size = defaults == nullptr ? 4 : defaults->maxAttrs * 2;
    if (defaults != nullptr && defaults->maxAttrs > kMaxDefAttrs / 2) {
      err_memory(ctxt);
      return;
    }
    // The header and all entries share one block, and its size is computed in size_t.
    size_t bytes = sizeof(xmlDefAttrs) + static_cast<size_t>(size) * sizeof(xmlDefAttr);
    auto* grown = static_cast<xmlDefAttrs*>(xmlMalloc(bytes));
    if (grown == nullptr) {
      err_memory(ctxt);
      return;
    }
    if (defaults != nullptr) {
      // Only the header and the used entries are copied; maxAttrs is then overwritten with the new
      // size.
      std::memcpy(
          static_cast<void*>(grown), defaults,
          sizeof(xmlDefAttrs) + static_cast<size_t>(defaults->nbAttrs) * sizeof(xmlDefAttr));
    } else {
      grown->nbAttrs = 0;
    }
    grown->maxAttrs = size;
    // The new block goes into the table before the old one is freed. On failure the new block is
    // freed and the old one stays in place, still valid. The null deallocator keeps the hash from
    // freeing the replaced entry, which is freed explicitly below.
    if (xmlHashUpdateEntry2(ctxt->defaultAttrs, elemName.name, elemPrefix.name, grown, nullptr) <
        0) {
      xmlFree(grown);
      err_memory(ctxt);
      return;
    }
    xmlFree(defaults);
    defaults = grown;
  }

  xmlHashedString attrPrefix, attrName;
  if (!intern_qname(ctxt, fullattr, &attrPrefix, &attrName)) {
    err_memory(ctxt);
    return;
  }
  int len = xmlStrlen(value);
  xmlHashedString val = xmlDictLookupHashed(ctxt->dict, value, len);
  if (val.name == nullptr) {
    err_memory(ctxt);
    return;
  }
  // Entries are appended in declaration order. The value is the interned dictionary string, and
  // valueEnd points len bytes past its start.
  xmlDefAttr& d = defaults->attrs()[defaults->nbAttrs++];
  d.prefix = attrPrefix;
  d.name = attrName;
  d.value = val;
  d.valueEnd = val.name + len;
  // The entry is marked external when inSubset is 2 or when the declaration is read from an
  // external parameter entity.
  d.external = (ctxt->inSubset == 2 || input_is_external_pe(ctxt->input)) ? 1 : 0;
  // The sum of the prefix, name and value lengths is computed in long long and clamped to INT_MAX,
  // so it cannot overflow int.
  long long size =
      static_cast<long long>(xmlStrlen(attrPrefix.name)) + xmlStrlen(attrName.name) + len;
  d.expandedSize = size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

void xmlAddSpecialAttrs(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* fullattr,
                        int type) {
  // Like defaultAttrs, this table is created on first use and shares the context dictionary.
  if (ctxt->specialAttrs == nullptr) {
    ctxt->specialAttrs = xmlHashCreateDict(10, ctxt->dict);
    if (ctxt->specialAttrs == nullptr) {
      err_memory(ctxt);
      return;
    }
  }
  // The attribute type is stored as the pointer value itself rather than in an allocated payload,
  // and is read back with special_attr_type.
  void* payload = reinterpret_cast<void*>(static_cast<intptr_t>(type));
  if (xmlHashAdd2(ctxt->specialAttrs, fullname, fullattr, payload) < 0) err_memory(ctxt);
}

namespace {

void drop_cdata_entry(void* payload, void* data, const xmlChar* name, const xmlChar* name2,
                      const xmlChar*) {
  // Entries whose type is CDATA are removed; data is the table being scanned.
  if (special_attr_type(payload) == XML_ATTR_TYPE_CDATA)
    xmlHashRemoveEntry2(static_cast<xmlHashTable*>(data), name, name2, nullptr);
}

}  // namespace

void xmlCleanSpecialAttr(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->specialAttrs == nullptr) return;
  // After the scan only entries of non-CDATA types remain. An empty table is freed and the pointer
  // set to null, so later lookups see no table at all.
  xmlHashScanFull(ctxt->specialAttrs, drop_cdata_entry, ctxt->specialAttrs);
  if (xmlHashSize(ctxt->specialAttrs) == 0) {
    xmlHashFree(ctxt->specialAttrs, nullptr);
    ctxt->specialAttrs = nullptr;
  }
}

}  // namespace qx

using namespace qx;

// ---- ELEMENT ----

int xmlParseElementDecl(xmlParserCtxt* ctxt) {
  // Returns -1 on errors found up to the content spec. Otherwise it returns the XML_DECL_* kind,
  // even when a later step fails.
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  if (!looking_at(ctxt, "<!")) return -1;
  int inputid = ctxt->input->id;
  skip_bytes(ctxt, 2);
  // "<!" has already been consumed when "ELEMENT" fails to match, so the input does not go back to
  // the '<'.
  if (!looking_at(ctxt, "ELEMENT")) return -1;
  skip_bytes(ctxt, 7);
  if (xmlSkipBlankCharsPE(ctxt) == 0) {
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'ELEMENT'\n");
    return -1;
  }
  const xmlChar* name = xmlParseName(ctxt);
  if (name == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "xmlParseElementDecl: no name for Element\n");
    return -1;
  }
  // A missing space after the name is reported, but parsing goes on, unlike the missing space
  // after ELEMENT, which ends the declaration.
  if (xmlSkipBlankCharsPE(ctxt) == 0)
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the element name\n");

  xmlElementContent* content = nullptr;
  int ret;
  if (looking_at(ctxt, "EMPTY")) {
    skip_bytes(ctxt, 5);
    ret = XML_DECL_EMPTY;
  } else if (looking_at(ctxt, "ANY")) {
    skip_bytes(ctxt, 3);
    ret = XML_DECL_ANY;
  } else if (cur_byte(ctxt) == '(') {
    // Here ret holds the MIXED or CHILDREN kind, and content may be null when the model failed to
    // parse.
    ret = xmlParseElementContentDecl(ctxt, name, &content);
  } else {
    err_fatal_msg(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED,
                  "xmlParseElementDecl: 'EMPTY', 'ANY' or '(' expected\n");
    return -1;
  }
  xmlSkipBlankCharsPE(ctxt);
  // Without '>', the model is freed, no handler is called and the kind is still returned.
  if (cur_byte(ctxt) != '>') {
    err_fatal(ctxt, XML_ERR_GT_REQUIRED);
    free_content(ctxt, content);
    return ret;
  }
  check_boundary(ctxt, inputid, "Element declaration doesn't start and stop in the same entity\n");
  skip_bytes(ctxt, 1);
  if (sax_enabled(ctxt) && ctxt->sax->elementDecl != nullptr) {
    // The parent link is cleared before the call so that the ownership test after it can tell
    // whether the handler attached the model.
    if (content != nullptr) content->parent = nullptr;
    ctxt->sax->elementDecl(ctxt->userData, name, ret, content);
    // A handler that kept the model has attached it somewhere.
    if (content != nullptr && content->parent == nullptr) free_content(ctxt, content);
  } else {
    free_content(ctxt, content);
  }
  return ret;
}

int xmlParseElementContentDecl(xmlParserCtxt* ctxt, const xmlChar* name,
                               xmlElementContent** result) {
  // The result is cleared first, so callers see null on every early return.
  if (result != nullptr) *result = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr) return -1;
  int inputid = ctxt->input->id;
  if (cur_byte(ctxt) != '(') {
    err_fatal_str(ctxt, XML_ERR_ELEMCONTENT_NOT_STARTED,
                  "xmlParseElementContentDecl : %s '(' expected\n", name);
    return -1;
  }
  skip_bytes(ctxt, 1);
  grow(ctxt);
  xmlSkipBlankCharsPE(ctxt);
  xmlElementContent* tree;
  int res;
  // The mixed parser checks "#PCDATA" again itself. Nothing has been consumed here yet.
  if (looking_at(ctxt, "#PCDATA")) {
    tree = xmlParseElementMixedContentDecl(ctxt, inputid);
    res = XML_DECL_MIXED;
  } else {
    // The outermost group counts as depth 1 for the depth limit.
    tree = parse_children(ctxt, inputid, 1);
    res = XML_DECL_CHILDREN;
  }
  xmlSkipBlankCharsPE(ctxt);
  // The tree goes to the caller or is freed. The kind is returned even when the tree is null.
  if (result != nullptr) {
    *result = tree;
  } else {
    free_content(ctxt, tree);
  }
  return res;
}

xmlElementContent* xmlParseElementMixedContentDecl(xmlParserCtxt* ctxt, int inputchk) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  if (!looking_at(ctxt, "#PCDATA")) {
    err_fatal(ctxt, XML_ERR_PCDATA_REQUIRED);
    return nullptr;
  }
  skip_bytes(ctxt, 7);
  xmlSkipBlankCharsPE(ctxt);
  // "(#PCDATA)" gives a single PCDATA node with ONCE, or MULT when "*" follows the ')'.
  if (cur_byte(ctxt) == ')') {
    check_boundary(ctxt, inputchk,
                   "Element content declaration doesn't start and stop in the same entity\n");
    skip_bytes(ctxt, 1);
    xmlElementContent* ret = new_content(ctxt, nullptr, XML_CONTENT_PCDATA);
    if (ret == nullptr) return nullptr;
    if (cur_byte(ctxt) == '*') {
      ret->occurrence = XML_OCCUR_MULT;
      skip_bytes(ctxt, 1);
    }
    return ret;
  }

  xmlElementContent* ret = new_content(ctxt, nullptr, XML_CONTENT_PCDATA);
  if (ret == nullptr) return nullptr;
  xmlElementContent* cur = ret;  // last choice node (or the PCDATA node)
  const xmlChar* elem = nullptr;
  // Example: "(#PCDATA|a|b)*". The first '|' makes OR1 with PCDATA as its first operand and OR1 as
  // the root, then reads a. The second '|' hangs OR2 under OR1, gives it a as its first operand,
  // then reads b. After the loop, b becomes OR2's second operand, giving OR(PCDATA, OR(a,b)).
  while (cur_byte(ctxt) == '|' && !parser_stopped(ctxt)) {
    skip_bytes(ctxt, 1);
    xmlElementContent* n = new_content(ctxt, nullptr, XML_CONTENT_OR);
    if (n == nullptr) {
      free_content(ctxt, ret);
      return nullptr;
    }
    // A null elem marks the first '|', where the choice wraps the PCDATA node. Later choices take
    // the name read on the previous pass as their first operand.
    if (elem == nullptr) {
      n->firstOperand = cur;
      cur->parent = n;
      ret = n;
    } else {
      cur->secondOperand = n;
      n->parent = cur;
      xmlElementContent* e = new_content(ctxt, elem, XML_CONTENT_ELEMENT);
      if (e == nullptr) {
        free_content(ctxt, ret);
        return nullptr;
      }
      n->firstOperand = e;
      e->parent = n;
    }
    cur = n;
    xmlSkipBlankCharsPE(ctxt);
    elem = xmlParseName(ctxt);
    if (elem == nullptr) {
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED,
                    "xmlParseElementMixedContentDecl : Name expected\n");
      free_content(ctxt, ret);
      return nullptr;
    }
    xmlSkipBlankCharsPE(ctxt);
  }
  // Once any name is listed, the group must end with ")*"; a plain ")" is an error. A byte other
  // than '|' or ')' right after #PCDATA also ends up here.
  if (!looking_at(ctxt, ")*")) {
    err_fatal(ctxt, XML_ERR_MIXED_NOT_FINISHED);
    free_content(ctxt, ret);
    return nullptr;
  }
  if (elem != nullptr) {
    xmlElementContent* e = new_content(ctxt, elem, XML_CONTENT_ELEMENT);
    if (e == nullptr) {
      free_content(ctxt, ret);
      return nullptr;
    }
    cur->secondOperand = e;
    e->parent = cur;
  }
  // The whole mixed model is marked MULT, following the required '*'.
  ret->occurrence = XML_OCCUR_MULT;
  check_boundary(ctxt, inputchk,
                 "Element content declaration doesn't start and stop in the same entity\n");
  skip_bytes(ctxt, 2);
  return ret;
}

xmlElementContent* xmlParseElementChildrenContentDecl(xmlParserCtxt* ctxt, int inputchk) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  // Starts at depth 1, the same depth xmlParseElementContentDecl uses.
  return parse_children(ctxt, inputchk, 1);
}

// ---- ATTLIST ----

namespace {

// Appends a copy of name to the token list head..last, unless validation
// finds it there already (reported with dup_msg, which takes the name).
// False when memory runs out: the list is freed, head is null, and the
// failure is reported.
bool append_token(xmlParserCtxt* ctxt, xmlEnumeration*& head, xmlEnumeration*& last,
                  const xmlChar* name, const char* dup_msg) {
  // Duplicates are searched for only when validating. A duplicate is reported, left out, and
  // counted as success, so the list goes on. Without validation, duplicates are appended.
  if (ctxt->validate) {
    for (xmlEnumeration* e = head; e != nullptr; e = e->next) {
      if (xmlStrEqual(e->value, name)) {
        err_validity(ctxt, XML_DTD_DUP_TOKEN, dup_msg, name);
        return true;
      }
    }
  }
  xmlEnumeration* e = xmlCreateEnumeration(name);
  if (e == nullptr) {
    xmlFreeEnumeration(head);
    head = last = nullptr;
    err_memory(ctxt);
    return false;
  }
  if (last == nullptr) {
    head = e;
  } else {
    last->next = e;
  }
  last = e;
  return true;
}

}  // namespace

// On a missing token, the tokens collected so far are returned rather than null, and the same
// happens when ')' is missing. Null follows a failed allocation.
xmlEnumeration* xmlParseEnumerationType(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  if (cur_byte(ctxt) != '(') {
    err_fatal(ctxt, XML_ERR_ATTLIST_NOT_STARTED);
    return nullptr;
  }
  xmlEnumeration* ret = nullptr;
  xmlEnumeration* last = nullptr;
  do {
    skip_bytes(ctxt, 1);
    xmlSkipBlankCharsPE(ctxt);
    // The token is an allocated copy owned here; it is freed once append_token has made its own
    // copy.
    xmlChar* name = xmlParseNmtoken(ctxt);
    if (name == nullptr) {
      if (!parser_stopped(ctxt)) err_fatal(ctxt, XML_ERR_NMTOKEN_REQUIRED);
      return ret;
    }
    bool ok = append_token(ctxt, ret, last, name,
                           "standalone: attribute enumeration value token %s duplicated\n");
    xmlFree(name);
    if (!ok) return nullptr;
    xmlSkipBlankCharsPE(ctxt);
  } while (cur_byte(ctxt) == '|' && !parser_stopped(ctxt));
  if (cur_byte(ctxt) != ')') {
    err_fatal(ctxt, XML_ERR_ATTLIST_NOT_FINISHED);
    return ret;
  }
  skip_bytes(ctxt, 1);
  return ret;
}

// Unlike enumerations, any syntax error here frees the partial list and returns null. Names come
// from xmlParseName and are not freed here.
xmlEnumeration* xmlParseNotationType(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  if (cur_byte(ctxt) != '(') {
    err_fatal(ctxt, XML_ERR_NOTATION_NOT_STARTED);
    return nullptr;
  }
  xmlEnumeration* ret = nullptr;
  xmlEnumeration* last = nullptr;
  do {
    skip_bytes(ctxt, 1);
    xmlSkipBlankCharsPE(ctxt);
    const xmlChar* name = xmlParseName(ctxt);
    if (name == nullptr) {
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "Name expected in NOTATION declaration\n");
      xmlFreeEnumeration(ret);
      return nullptr;
    }
    if (!append_token(ctxt, ret, last, name,
                      "standalone: attribute notation value token %s duplicated\n")) {
      return nullptr;
    }
    xmlSkipBlankCharsPE(ctxt);
  } while (cur_byte(ctxt) == '|' && !parser_stopped(ctxt));
  if (cur_byte(ctxt) != ')') {
    err_fatal(ctxt, XML_ERR_NOTATION_NOT_FINISHED);
    xmlFreeEnumeration(ret);
    return nullptr;
  }
  skip_bytes(ctxt, 1);
  return ret;
}

// Returns XML_ATTR_TYPE_NOTATION or XML_ATTR_TYPE_ENUMERATION with *tree set, or 0 on failure. A
// null tree pointer also gives 0.
int xmlParseEnumeratedType(xmlParserCtxt* ctxt, xmlEnumeration** tree) {
  if (tree != nullptr) *tree = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr || tree == nullptr) return 0;
  if (looking_at(ctxt, "NOTATION")) {
    skip_bytes(ctxt, 8);
    // After NOTATION, whitespace is required before '('.
    if (xmlSkipBlankCharsPE(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after 'NOTATION'\n");
      return 0;
    }
    *tree = xmlParseNotationType(ctxt);
    return *tree == nullptr ? 0 : XML_ATTR_TYPE_NOTATION;
  }
  *tree = xmlParseEnumerationType(ctxt);
  return *tree == nullptr ? 0 : XML_ATTR_TYPE_ENUMERATION;
}

int xmlParseAttributeType(xmlParserCtxt* ctxt, xmlEnumeration** tree) {
  if (tree != nullptr) *tree = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr) return 0;
  struct Keyword {
    const char* text;
    int len;
    int type;
  };
  // Longer keywords sharing a prefix come first.
  static constexpr Keyword kKeywords[] = {
      {"CDATA", 5, XML_ATTR_TYPE_CDATA},       {"ENTITY", 6, XML_ATTR_TYPE_ENTITY},
      {"ENTITIES", 8, XML_ATTR_TYPE_ENTITIES}, {"IDREFS", 6, XML_ATTR_TYPE_IDREFS},
      {"IDREF", 5, XML_ATTR_TYPE_IDREF},       {"ID", 2, XML_ATTR_TYPE_ID},
      {"NMTOKENS", 8, XML_ATTR_TYPE_NMTOKENS}, {"NMTOKEN", 7, XML_ATTR_TYPE_NMTOKEN},
  };
  // The first match wins, so the order of the table matters. For input "IDREFS", the IDREFS entry
  // is tried before IDREF and ID, either of which would match and stop early. ENTITY and ENTITIES
  // differ at their sixth letter, so neither is a prefix of the other.
  for (const Keyword& k : kKeywords) {
    if (looking_at(ctxt, std::string_view(k.text, static_cast<size_t>(k.len)))) {
      skip_bytes(ctxt, k.len);
      return k.type;
    }
  }
  // Any other text is parsed as a NOTATION type or an enumeration, which also fills *tree.
  return xmlParseEnumeratedType(ctxt, tree);
}

// REQUIRED and IMPLIED return at once with *value null. FIXED and plain defaults go on to read a
// quoted value.
int xmlParseDefaultDecl(xmlParserCtxt* ctxt, xmlChar** value) {
  if (value != nullptr) *value = nullptr;
  if (ctxt == nullptr || ctxt->input == nullptr || value == nullptr) return 0;
  if (looking_at(ctxt, "#REQUIRED")) {
    skip_bytes(ctxt, 9);
    return XML_ATTR_DEFAULT_REQUIRED;
  }
  if (looking_at(ctxt, "#IMPLIED")) {
    skip_bytes(ctxt, 8);
    return XML_ATTR_DEFAULT_IMPLIED;
  }
  int val = XML_ATTR_DEFAULT_NONE;
  if (looking_at(ctxt, "#FIXED")) {
    skip_bytes(ctxt, 6);
    val = XML_ATTR_DEFAULT_FIXED;
    // A missing space after #FIXED is reported, but the value is still parsed.
    if (xmlSkipBlankCharsPE(ctxt) == 0)
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after '#FIXED'\n");
  }
  // Without an out-allocated flag the value is always an allocated copy.
  const xmlChar* ret = xmlParseAttValueInternal(ctxt, nullptr, nullptr, 0, 0);
  // On failure, the error reported is the one in ctxt->errNo, unless the parser has stopped. The
  // default kind is still returned, with *value left null.
  if (ret == nullptr) {
    if (!parser_stopped(ctxt))
      err_fatal_msg(ctxt, ctxt->errNo, "Attribute default value declaration error\n");
  } else {
    *value = const_cast<xmlChar*>(ret);
  }
  return val;
}

// Each pass reads one attribute definition: name, type and default. Any syntax error leaves the
// loop and the input stays at the point of the error.
void xmlParseAttributeListDecl(xmlParserCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->input == nullptr) return;
  if (!looking_at(ctxt, "<!ATTLIST")) return;
  int inputid = ctxt->input->id;
  skip_bytes(ctxt, 9);
  if (xmlSkipBlankCharsPE(ctxt) == 0)
    err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after '<!ATTLIST'\n");
  const xmlChar* elemName = xmlParseName(ctxt);
  if (elemName == nullptr) {
    err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "ATTLIST: no name for Element\n");
    return;
  }
  xmlSkipBlankCharsPE(ctxt);
  grow(ctxt);
  while (cur_byte(ctxt) != '>' && !parser_stopped(ctxt)) {
    grow(ctxt);
    const xmlChar* attrName = xmlParseName(ctxt);
    if (attrName == nullptr) {
      err_fatal_msg(ctxt, XML_ERR_NAME_REQUIRED, "ATTLIST: no name for Attribute\n");
      break;
    }
    grow(ctxt);
    if (xmlSkipBlankCharsPE(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the attribute name\n");
      break;
    }
    xmlEnumeration* tree = nullptr;
    int type = xmlParseAttributeType(ctxt, &tree);
    // A type of 0 means failure; any enumeration already built is freed before leaving.
    if (type <= 0) {
      xmlFreeEnumeration(tree);
      break;
    }
    grow(ctxt);
    if (xmlSkipBlankCharsPE(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED, "Space required after the attribute type\n");
      xmlFreeEnumeration(tree);
      break;
    }
    xmlChar* defaultValue = nullptr;
    int def = xmlParseDefaultDecl(ctxt, &defaultValue);
    // Non-CDATA defaults are normalized before use. For example, " a  b " declared for NMTOKENS
    // becomes "a b" both for the handler and for the defaults table.
    if (type != XML_ATTR_TYPE_CDATA && defaultValue != nullptr) normalize_space(defaultValue);
    grow(ctxt);
    // Whitespace must separate definitions, unless the declaration ends right after the default.
    if (cur_byte(ctxt) != '>' && xmlSkipBlankCharsPE(ctxt) == 0) {
      err_fatal_msg(ctxt, XML_ERR_SPACE_REQUIRED,
                    "Space required after the attribute default value\n");
      xmlFree(defaultValue);
      xmlFreeEnumeration(tree);
      break;
    }
    // defaultValue stays owned here: it is passed by pointer and freed after the table updates
    // below.
    if (sax_enabled(ctxt) && ctxt->sax->attributeDecl != nullptr) {
      // The handler takes over the enumeration.
      ctxt->sax->attributeDecl(ctxt->userData, elemName, attrName, type, def, defaultValue, tree);
    } else {
      xmlFreeEnumeration(tree);
    }
    // Only plain and FIXED defaults with a parsed value go into the defaults table, and only when
    // sax2 is set.
    if (ctxt->sax2 && defaultValue != nullptr && def != XML_ATTR_DEFAULT_IMPLIED &&
        def != XML_ATTR_DEFAULT_REQUIRED)
      xmlAddDefAttrs(ctxt, elemName, attrName, defaultValue);
    // Every attribute's type is recorded, including CDATA; xmlCleanSpecialAttr later drops the
    // CDATA entries.
    if (ctxt->sax2) xmlAddSpecialAttrs(ctxt, elemName, attrName, type);
    xmlFree(defaultValue);
    grow(ctxt);
  }
  // '>' is consumed only when the loop stopped at it. After an error break, the input is left
  // where the error was found.
  if (cur_byte(ctxt) == '>') {
    check_boundary(ctxt, inputid,
                   "Attribute list declaration doesn't start and stop in the same entity\n");
    skip_bytes(ctxt, 1);
  }
}
