// Declaration handlers: store the DTD's entity, attribute-list, element
// and notation declarations in the tables of the subset being read (the
// internal one, or the external one while inSubset is 2), resolving entity
// system identifiers against the base of the input that declared them.
#include "parser/parser_internal.h"
#include "parser/sax2.h"
#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"

namespace {

inline xmlParserCtxt* as_ctxt(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }

// Longest URI kept for an entity.
constexpr int kMaxUriLength = 2000;

// The subset declarations go to: null outside the DTD.
xmlDtd* current_subset(const xmlParserCtxt* ctxt) {
  // Declarations go to the internal subset when inSubset is 1 and to the external one when it is
  // 2. Callers reject other inSubset values before using the result, so they never pass a null
  // subset on.
  if (ctxt->inSubset == 1) return ctxt->document->intSubset;
  if (ctxt->inSubset == 2) return ctxt->document->extSubset;
  return nullptr;
}

// Whether declaration validation hooks run.
inline bool validating(const xmlParserCtxt* ctxt) {
  // Validation hooks run only while validation is on, the document is still well-formed and it has
  // an internal subset.
  return ctxt->validate && ctxt->wellFormed && ctxt->document->intSubset != nullptr;
}

// Base for relative system identifiers: the file name of the innermost
// input that has one, else the document's directory.
const xmlChar* entity_base(const xmlParserCtxt* ctxt) {
  // Walks from the innermost input outward and skips inputs without a file name. So an entity
  // declared inside a file reached through another file resolves against the inner file, and
  // ctxt->directory is the fallback.
  for (int i = ctxt->inputCount - 1; i >= 0; --i) {
    const xmlParserInput* in = ctxt->inputStack[i];
    if (in != nullptr && in->filename != nullptr)
      return reinterpret_cast<const xmlChar*>(in->filename);
  }
  return reinterpret_cast<const xmlChar*>(ctxt->directory);
}

// Gives a newly declared external entity the absolute URI of its system
// identifier.
void set_entity_uri(xmlParserCtxt* ctxt, xmlEntity* ent, const xmlChar* systemId) {
  xmlChar* uri = nullptr;
  // A negative result means allocation failure and is reported as such. A positive result, or no
  // URI, gets a warning. In both cases the entity is left without a URI.
  int res = xmlBuildURISafe(systemId, entity_base(ctxt), &uri);
  if (res < 0) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  if (res != 0 || uri == nullptr) {
    qx::err_warning(ctxt, XML_ERR_INVALID_URI, "Can't resolve URI: %s\n", systemId);
    return;
  }
  // A resolved URI longer than 2000 bytes is a fatal resource-limit error. It is freed, and
  // ent->URI stays null. On success the entity takes ownership of the allocated string.
  if (xmlStrlen(uri) > kMaxUriLength) {
    qx::err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "URI too long");
    xmlFree(uri);
    return;
  }
  ent->URI = uri;
}

}  // namespace

QUARNIX_API void xmlSAX2EntityDecl(void* ctx, const xmlChar* name, int type,
                                   const xmlChar* publicId, const xmlChar* systemId,
                                   xmlChar* content) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr) return;
  // This flag picks the external table in xmlAddEntity (argument 1). It also picks the wording of
  // the redefinition warning.
  bool external = ctxt->inSubset == 2;
  xmlEntity* ent = nullptr;
  int res =
      xmlAddEntity(ctxt->document, external ? 1 : 0, name, type, publicId, systemId, content, &ent);
  switch (res) {
    case 0:
      // The URI is set only when the add succeeded, a system identifier was given and the entity
      // has no URI yet.
      if (systemId != nullptr && ent != nullptr && ent->URI == nullptr)
        set_entity_uri(ctxt, ent, systemId);
      break;
    case XML_ERR_NO_MEMORY:
      xmlCtxtErrMemory(ctxt);
      break;
    // A redefinition is reported only in pedantic mode; otherwise it passes silently.
    case XML_WAR_ENTITY_REDEFINED:
      if (ctxt->pedantic) {
        qx::err_warning(ctxt, XML_WAR_ENTITY_REDEFINED,
                        external ? "Entity(%s) already defined in the external subset\n"
                                 : "Entity(%s) already defined in the internal subset\n",
                        name);
      }
      break;
    case XML_ERR_REDECL_PREDEF_ENTITY:
      qx::err_warning(ctxt, XML_ERR_REDECL_PREDEF_ENTITY,
                      "Invalid redeclaration of predefined entity '%s'", name);
      break;
    // Any other result code from xmlAddEntity is treated as a fatal internal error.
    default:
      qx::err_fatal_msg(ctxt, XML_ERR_INTERNAL_ERROR, "Unexpected error code from xmlAddEntity\n");
      break;
  }
}

QUARNIX_API void xmlSAX2UnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId,
                                           const xmlChar* systemId, const xmlChar* notationName) {
  // An unparsed entity is an ordinary entity declaration whose notation name travels in the
  // content argument.
  xmlSAX2EntityDecl(ctx, name, XML_EXTERNAL_GENERAL_UNPARSED_ENTITY, publicId, systemId,
                    const_cast<xmlChar*>(notationName));
}

QUARNIX_API void xmlSAX2AttributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname,
                                      int type, int def, const xmlChar* defaultValue,
                                      xmlEnumerationPtr tree) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  // The enumeration is the handler's to keep or free, whatever happens.
  if (ctxt == nullptr || ctxt->document == nullptr || fullname == nullptr) {
    xmlFreeEnumeration(tree);
    return;
  }
  if (xmlStrEqual(fullname, reinterpret_cast<const xmlChar*>("xml:id")) &&
      type != XML_ATTR_TYPE_ID) {
    // The xml:id type check reports a validity error but restores ctxt->valid. It is a message
    // only and does not make the document invalid.
    int was_valid = ctxt->valid;
    qx::err_validity(ctxt, XML_DTD_XMLID_TYPE, "xml:id : attribute type should be ID\n");
    ctxt->valid = was_valid;
  }
  xmlChar* prefix = nullptr;
  // xmlSplitQName4 returns null only when the prefix copy fails. The prefix copy is freed on every
  // path below.
  const xmlChar* name = qx::xmlSplitQName4(fullname, &prefix);
  if (name == nullptr) {
    xmlCtxtErrMemory(ctxt);
    xmlFreeEnumeration(tree);
    return;
  }
  // Outside a subset there is no table to store into. This is an internal error, and the prefix
  // and enumeration are released here.
  if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
    qx::err_fatal_str(ctxt, XML_ERR_INTERNAL_ERROR,
                      "SAX.xmlSAX2AttributeDecl(%s) called while not in subset\n", name);
    xmlFree(prefix);
    xmlFreeEnumeration(tree);
    return;
  }
  // The flag is reset before the add, so a 0 afterwards comes from this declaration alone and is
  // copied into ctxt->valid.
  ctxt->validCtxt.valid = 1;
  xmlAttribute* attr = xmlAddAttributeDecl(&ctxt->validCtxt, current_subset(ctxt), elem, name,
                                           prefix, type, def, defaultValue, tree);
  if (ctxt->validCtxt.valid == 0) ctxt->valid = 0;
  if (attr != nullptr && validating(ctxt)) {
    // The AND keeps ctxt->valid at 0 once any earlier check cleared it: 1 & 0 and 0 & 1 both give
    // 0.
    ctxt->valid &= xmlValidateAttributeDecl(&ctxt->validCtxt, ctxt->document, attr);
  }
  xmlFree(prefix);
}

QUARNIX_API void xmlSAX2ElementDecl(void* ctx, const xmlChar* name, int type,
                                    xmlElementContentPtr content) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr) return;
  if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
    qx::err_fatal_str(ctxt, XML_ERR_INTERNAL_ERROR,
                      "SAX.xmlSAX2ElementDecl(%s) called while not in subset\n", name);
    return;
  }
  // A failed add marks the document invalid rather than ill-formed; a declaration that was added
  // is validated when hooks run.
  xmlElement* elem = xmlAddElementDecl(&ctxt->validCtxt, current_subset(ctxt), name, type, content);
  if (elem == nullptr) {
    ctxt->valid = 0;
  } else if (validating(ctxt)) {
    ctxt->valid &= xmlValidateElementDecl(&ctxt->validCtxt, ctxt->document, elem);
  }
}

QUARNIX_API void xmlSAX2NotationDecl(void* ctx, const xmlChar* name, const xmlChar* publicId,
                                     const xmlChar* systemId) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr) return;
  // A notation needs a public or a system identifier. This is checked before the subset check, so
  // a notation with neither is reported under that message even outside a subset.
  if (publicId == nullptr && systemId == nullptr) {
    qx::err_fatal_str(ctxt, XML_ERR_NOTATION_PROCESSING,
                      "SAX.xmlSAX2NotationDecl(%s) externalID or PublicID missing\n", name);
    return;
  }
  if (ctxt->inSubset != 1 && ctxt->inSubset != 2) {
    qx::err_fatal_str(ctxt, XML_ERR_NOTATION_PROCESSING,
                      "SAX.xmlSAX2NotationDecl(%s) called while not in subset\n", name);
    return;
  }
  xmlNotation* nota =
      xmlAddNotationDecl(&ctxt->validCtxt, current_subset(ctxt), name, publicId, systemId);
  // As for element declarations, a failed add clears validity, and a stored notation is checked
  // when validation hooks run.
  if (nota == nullptr) {
    ctxt->valid = 0;
  } else if (validating(ctxt)) {
    ctxt->valid &= xmlValidateNotationDecl(&ctxt->validCtxt, ctxt->document, nota);
  }
}
