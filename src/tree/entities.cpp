// Entity declarations: the five predefined records, the general and
// parameter entity tables of the subsets, lookups, creation, copying and
// freeing, and the public dumps of declaration text.
#include "quarnix/entities.h"

#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/error.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "tree/decl_write.h"
#include "tree/tree_internal.h"

namespace {

// Names and one-character values of the five predefined entities; the static records below point
// straight into these arrays.
constexpr xmlChar kLt[] = {'l', 't', 0};
constexpr xmlChar kGt[] = {'g', 't', 0};
constexpr xmlChar kAmp[] = {'a', 'm', 'p', 0};
constexpr xmlChar kApos[] = {'a', 'p', 'o', 's', 0};
constexpr xmlChar kQuot[] = {'q', 'u', 'o', 't', 0};
constexpr xmlChar kLtValue[] = {'<', 0};
constexpr xmlChar kGtValue[] = {'>', 0};
constexpr xmlChar kAmpValue[] = {'&', 0};
constexpr xmlChar kAposValue[] = {'\'', 0};
constexpr xmlChar kQuotValue[] = {'"', 0};

// Builds a predefined record at compile time: orig and content share one static value array and
// length is 1 because each value is a single character. Since every string lives in static
// storage, these records must never reach xmlFreeEntity.
constexpr xmlEntity predefined(const xmlChar* name, const xmlChar* value) {
  xmlEntity e{};
  e.type = XML_ENTITY_DECL;
  e.name = name;
  e.orig = const_cast<xmlChar*>(value);
  e.content = const_cast<xmlChar*>(value);
  e.length = 1;
  e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
  return e;
}

// Static for the life of the library; callers must treat them as
// read-only.
constinit xmlEntity kPredefLt = predefined(kLt, kLtValue);
constinit xmlEntity kPredefGt = predefined(kGt, kGtValue);
constinit xmlEntity kPredefAmp = predefined(kAmp, kAmpValue);
constinit xmlEntity kPredefApos = predefined(kApos, kAposValue);
constinit xmlEntity kPredefQuot = predefined(kQuot, kQuotValue);

// The predefined kind counts as neither general nor parameter here, so xmlAddEntity rejects it as
// an argument error and xmlRemoveEntity looks in no table for it.
bool is_general(int type) {
  return type == XML_INTERNAL_GENERAL_ENTITY || type == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
         type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY;
}

bool is_parameter(int type) {
  return type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
}

// Subset tables are created only when the first entity of their kind is added, so a null table
// means nothing is declared and the lookup answers null.
xmlEntity* lookup(xmlHashTable* table, const xmlChar* name) {
  if (table == nullptr) return nullptr;
  return static_cast<xmlEntity*>(xmlHashLookup(table, name));
}

// Maps one hex digit of either case to 0..15, for example 'C' to 12, and anything else to -1.
int hex_value(xmlChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether content is an acceptable redeclaration of the predefined entity
// whose value is the character value: the character itself (only for the
// double quote, the apostrophe and the greater-than sign), or its
// character reference with two decimal or two hexadecimal digits.
bool valid_predefined_value(int value, const xmlChar* c) {
  // Content that is exactly the character is accepted only for the double quote, apostrophe and
  // greater-than sign; a bare less-than or ampersand falls through to false.
  if (c[0] == value && c[1] == 0) return value == '"' || value == '\'' || value == '>';
  if (c[0] != '&' || c[1] != '#') return false;
  // Only a lowercase x starts the hex form, with exactly two digits: "&#x3E;" gives 3*16+14 = 62,
  // the greater-than sign. The second digit is read only if the first was valid, and the semicolon
  // only if the second was, so no byte past the terminator is read.
  if (c[2] == 'x') {
    int hi = hex_value(c[3]);
    int lo = hi < 0 ? -1 : hex_value(c[4]);
    return lo >= 0 && c[5] == ';' && c[6] == 0 && hi * 16 + lo == value;
  }
  // Decimal form with exactly two digits: "&#62;" gives 6*10+2 = 62. Three digits such as "&#062;"
  // fail because the fourth byte must be the semicolon; the && chain also stops at the first NUL.
  return c[2] >= '0' && c[2] <= '9' && c[3] >= '0' && c[3] <= '9' && c[4] == ';' && c[5] == 0 &&
         (c[2] - '0') * 10 + (c[3] - '0') == value;
}

// A new record registered nowhere. Null on allocation failure.
xmlEntity* create_entity(xmlDoc* doc, const xmlChar* name, int type, const xmlChar* ExternalID,
                         const xmlChar* SystemID, const xmlChar* content) {
  // Zeroing every field first lets xmlFreeEntity release a record that failed half-way through
  // construction.
  xmlEntity* ent = static_cast<xmlEntity*>(xmlMalloc(sizeof(xmlEntity)));
  if (ent == nullptr) return nullptr;
  memset(ent, 0, sizeof(*ent));
  ent->type = XML_ENTITY_DECL;
  ent->etype = static_cast<xmlEntityType>(type);
  ent->doc = doc;
  // The name is made through the document and later released through that document's dictionary in
  // xmlFreeEntity, so ent->doc is set before it.
  bool ok = (ent->name = qx::make_name(doc, name)) != nullptr;
  if (ok && ExternalID != nullptr) ok = (ent->ExternalID = xmlStrdup(ExternalID)) != nullptr;
  if (ok && SystemID != nullptr) ok = (ent->SystemID = xmlStrdup(SystemID)) != nullptr;
  // The length is measured once, stored, and used for the copy; null content leaves both content
  // and length at zero.
  if (ok && content != nullptr) {
    ent->length = xmlStrlen(content);
    ok = (ent->content = xmlStrndup(content, ent->length)) != nullptr;
  }
  // Any failed copy frees the strings already made; fields never reached are still null.
  if (!ok) {
    xmlFreeEntity(ent);
    return nullptr;
  }
  return ent;
}

// Hash-table deallocator; the key is ignored because the record owns its own name.
void free_entity_payload(void* payload, const xmlChar*) {
  xmlFreeEntity(static_cast<xmlEntity*>(payload));
}

// Deep copy for xmlHashCopySafe. doc, parent and children stay null in the copy, so it is linked
// into no tree.
void* copy_entity(void* payload, const xmlChar*) {
  const xmlEntity* src = static_cast<const xmlEntity*>(payload);
  xmlEntity* ent = static_cast<xmlEntity*>(xmlMalloc(sizeof(xmlEntity)));
  if (ent == nullptr) return nullptr;
  memset(ent, 0, sizeof(*ent));
  ent->type = XML_ENTITY_DECL;
  ent->etype = src->etype;
  ent->length = src->length;
  // One failure flag covers all six duplications and is checked once after them; on failure the
  // partial copy is freed whole.
  qx::StrdupRun dup;
  ent->name = dup(src->name);
  ent->ExternalID = dup(src->ExternalID);
  ent->SystemID = dup(src->SystemID);
  ent->content = dup(src->content);
  ent->orig = dup(src->orig);
  ent->URI = dup(src->URI);
  if (!dup.ok()) {
    xmlFreeEntity(ent);
    return nullptr;
  }
  return ent;
}

}  // namespace

namespace qx {

// Drops the entry from the table of its kind in each subset only where the stored record is this
// very pointer, so a same-named declaration of the other subset stays. The null deallocator leaves
// the record alive for the caller; xmlUnlinkNode calls this before detaching an entity
// declaration.
void xmlRemoveEntity(xmlEntity* ent) {
  xmlDoc* doc = ent->doc;
  if (doc == nullptr || ent->name == nullptr) return;
  for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
    if (dtd == nullptr) continue;
    xmlHashTable* table = nullptr;
    if (is_general(ent->etype))
      table = dtd->entities;
    else if (is_parameter(ent->etype))
      table = dtd->pentities;
    if (table != nullptr && xmlHashLookup(table, ent->name) == ent)
      xmlHashRemoveEntry(table, ent->name, nullptr);
  }
}

}  // namespace qx

extern "C" {

QUARNIX_API xmlEntityPtr xmlGetPredefinedEntity(const xmlChar* name) {
  // Parsers ask for every reference: decide on the first bytes, compare
  // in full only where a predefined name can match.
  if (name == nullptr) return nullptr;
  // Names starting with 'a' are split on the second byte: "amp" goes to the amp compare,
  // everything else, including "a" alone, is compared against apos. Any non-null result points at
  // a shared static record.
  switch (name[0]) {
    case 'l':
      return xmlStrEqual(name, kLt) ? &kPredefLt : nullptr;
    case 'g':
      return xmlStrEqual(name, kGt) ? &kPredefGt : nullptr;
    case 'a':
      if (name[1] == 'm') return xmlStrEqual(name, kAmp) ? &kPredefAmp : nullptr;
      return xmlStrEqual(name, kApos) ? &kPredefApos : nullptr;
    case 'q':
      return xmlStrEqual(name, kQuot) ? &kPredefQuot : nullptr;
    default:
      return nullptr;
  }
}

// Search order: internal subset, then external subset unless the document says standalone == 1,
// then the predefined records. A declared entity with a predefined name therefore shadows the
// static one.
QUARNIX_API xmlEntityPtr xmlGetDocEntity(const xmlDoc* doc, const xmlChar* name) {
  if (doc != nullptr && name != nullptr) {
    if (doc->intSubset != nullptr) {
      xmlEntity* ent = lookup(doc->intSubset->entities, name);
      if (ent != nullptr) return ent;
    }
    if (doc->standalone != 1 && doc->extSubset != nullptr) {
      xmlEntity* ent = lookup(doc->extSubset->entities, name);
      if (ent != nullptr) return ent;
    }
  }
  return xmlGetPredefinedEntity(name);
}

// Looks only in the external subset, with no predefined fallback.
QUARNIX_API xmlEntityPtr xmlGetDtdEntity(xmlDocPtr doc, const xmlChar* name) {
  if (doc == nullptr || doc->extSubset == nullptr || name == nullptr) return nullptr;
  return lookup(doc->extSubset->entities, name);
}

// Internal subset first, then external; unlike general entities the standalone flag is not
// consulted and there is no predefined fallback.
QUARNIX_API xmlEntityPtr xmlGetParameterEntity(xmlDocPtr doc, const xmlChar* name) {
  if (doc == nullptr || name == nullptr) return nullptr;
  if (doc->intSubset != nullptr) {
    xmlEntity* ent = lookup(doc->intSubset->pentities, name);
    if (ent != nullptr) return ent;
  }
  if (doc->extSubset != nullptr) return lookup(doc->extSubset->pentities, name);
  return nullptr;
}

// Returns 0 on success or an error code; *out is cleared first so callers see null on every
// failure path.
QUARNIX_API int xmlAddEntity(xmlDocPtr doc, int extSubset, const xmlChar* name, int type,
                             const xmlChar* ExternalID, const xmlChar* SystemID,
                             const xmlChar* content, xmlEntityPtr* out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || name == nullptr) return XML_ERR_ARGUMENT;
  xmlDtd* dtd = extSubset ? doc->extSubset : doc->intSubset;
  if (dtd == nullptr) return XML_DTD_NO_DTD;
  xmlHashTable** table;
  if (is_general(type)) {
    // A predefined name may be redeclared only as an internal general entity whose content matches
    // the character: "gt" with "&#62;" passes and becomes a new record in the table, while the
    // static record stays unchanged.
    xmlEntity* predef = xmlGetPredefinedEntity(name);
    if (predef != nullptr && (type != XML_INTERNAL_GENERAL_ENTITY || content == nullptr ||
                              !valid_predefined_value(predef->content[0], content)))
      return XML_ERR_REDECL_PREDEF_ENTITY;
    table = &dtd->entities;
  } else if (is_parameter(type)) {
    table = &dtd->pentities;
  } else {
    return XML_ERR_ARGUMENT;
  }
  // Created on first use, sharing the document's dictionary when the DTD has a document.
  if (*table == nullptr) {
    *table = xmlHashCreateDict(0, dtd->doc != nullptr ? dtd->doc->dict : nullptr);
    if (*table == nullptr) return XML_ERR_NO_MEMORY;
  }
  // The record takes the DTD's document, not the doc argument.
  xmlEntity* ent = create_entity(dtd->doc, name, type, ExternalID, SystemID, content);
  if (ent == nullptr) return XML_ERR_NO_MEMORY;
  // xmlHashAdd gives 1 when added and 0 when the name is already present; in that case the first
  // declaration is kept, the new record is freed and a redefinition warning is returned. Any other
  // result is reported as memory failure.
  int res = xmlHashAdd(*table, name, ent);
  if (res != 1) {
    xmlFreeEntity(ent);
    return res == 0 ? XML_WAR_ENTITY_REDEFINED : XML_ERR_NO_MEMORY;
  }
  // The record is appended to the DTD's child list through the xmlNode linking fields it shares,
  // so the DTD and its table both reach it.
  ent->parent = dtd;
  ent->doc = dtd->doc;
  xmlNode* node = reinterpret_cast<xmlNode*>(ent);
  if (dtd->lastChild == nullptr) {
    dtd->firstChild = dtd->lastChild = node;
  } else {
    dtd->lastChild->nextSibling = node;
    node->prevSibling = dtd->lastChild;
    dtd->lastChild = node;
  }
  if (out != nullptr) *out = ent;
  return 0;
}

// Internal-subset form; the error code is discarded and null stands for every failure.
QUARNIX_API xmlEntityPtr xmlAddDocEntity(xmlDocPtr doc, const xmlChar* name, int type,
                                         const xmlChar* ExternalID, const xmlChar* SystemID,
                                         const xmlChar* content) {
  xmlEntity* ent = nullptr;
  xmlAddEntity(doc, 0, name, type, ExternalID, SystemID, content, &ent);
  return ent;
}

// External-subset form with the same null-on-failure contract.
QUARNIX_API xmlEntityPtr xmlAddDtdEntity(xmlDocPtr doc, const xmlChar* name, int type,
                                         const xmlChar* ExternalID, const xmlChar* SystemID,
                                         const xmlChar* content) {
  xmlEntity* ent = nullptr;
  xmlAddEntity(doc, 1, name, type, ExternalID, SystemID, content, &ent);
  return ent;
}

// With an internal subset the entity is registered there; otherwise a free-standing record is
// returned that the caller owns and must release with xmlFreeEntity. The type must lie between
// XML_INTERNAL_GENERAL_ENTITY and XML_INTERNAL_PREDEFINED_ENTITY in enum order.
QUARNIX_API xmlEntityPtr xmlNewEntity(xmlDocPtr doc, const xmlChar* name, int type,
                                      const xmlChar* ExternalID, const xmlChar* SystemID,
                                      const xmlChar* content) {
  if (doc != nullptr && doc->intSubset != nullptr)
    return xmlAddDocEntity(doc, name, type, ExternalID, SystemID, content);
  if (name == nullptr || type < XML_INTERNAL_GENERAL_ENTITY ||
      type > XML_INTERNAL_PREDEFINED_ENTITY)
    return nullptr;
  return create_entity(doc, name, type, ExternalID, SystemID, content);
}

// Children are freed only when the first one names this entity as its parent. The record is
// neither removed from its subset's table nor from the DTD's child list here; xmlUnlinkNode does
// that beforehand.
QUARNIX_API void xmlFreeEntity(xmlEntityPtr entity) {
  if (entity == nullptr) return;
  xmlNode* self = reinterpret_cast<xmlNode*>(entity);
  if (entity->firstChild != nullptr && entity->firstChild->parent == self)
    xmlFreeNodeList(entity->firstChild);
  qx::free_dict_string(qx::doc_dict(entity->doc), entity->name);
  xmlFree(const_cast<xmlChar*>(entity->ExternalID));
  xmlFree(const_cast<xmlChar*>(entity->SystemID));
  xmlFree(const_cast<xmlChar*>(entity->URI));
  xmlFree(entity->content);
  xmlFree(entity->orig);
  xmlFree(entity);
}

// The new table has no dictionary.
QUARNIX_API xmlEntitiesTablePtr xmlCreateEntitiesTable(void) { return xmlHashCreate(0); }

// Every record still in the table is freed with xmlFreeEntity.
QUARNIX_API void xmlFreeEntitiesTable(xmlEntitiesTablePtr table) {
  xmlHashFree(table, free_entity_payload);
}

// Deep copy through copy_entity; free_entity_payload is passed so copies made before a failure can
// be released.
QUARNIX_API xmlEntitiesTablePtr xmlCopyEntitiesTable(xmlEntitiesTablePtr table) {
  return xmlHashCopySafe(table, copy_entity, free_entity_payload);
}

// Writes one declaration's text into buf through the shared declaration writer.
QUARNIX_API void xmlDumpEntityDecl(xmlBufferPtr buf, xmlEntityPtr ent) {
  qx::dump_decl<xmlEntity, qx::write_entity_decl>(buf, ent);
}

QUARNIX_API void xmlDumpEntitiesTable(xmlBufferPtr buf, xmlEntitiesTablePtr table) {
  qx::dump_decl_table<xmlEntity, qx::write_entity_decl>(buf, table);
}

}  // extern "C"
