// Shared pieces of DTD validation: reporting, declaration lookups and the
// lexical value checks.
#ifndef QUARNIX_SRC_VALID_VALID_INTERNAL_H
#define QUARNIX_SRC_VALID_VALID_INTERNAL_H

#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/parser.h"
#include "quarnix/regexp.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/valid.h"
#include "tree/dtd_report.h"

namespace qx::valid {

// Validity codes of this subsystem.
enum ValidCode : int {
  kErrInternal = 1,
  kErrAttrDefault = 500,
  kErrAttrValue = 502,
  kErrDupName = 503,
  kErrContent = 504,
  kErrNotDeterminist = 505,
  kWarnDifferentPrefix = 506,
  kErrDefaultNsMismatch = 507,
  kErrFixedValue = 508,
  kErrRedefined = 509,
  kErrEmptyNotation = 510,
  kErrEntityType = 511,
  kErrIdFixed = 512,
  kErrMultipleId = 514,
  kErrNotInList = 515,
  kErrNsValue = 516,
  kErrLoadSubset = 517,
  kErrMissingAttr = 518,
  kErrMixedCorrupt = 519,
  kErrNoDoc = 521,
  kErrNoDtd = 522,
  kWarnNoPrefix = 524,
  kErrNoRoot = 525,
  kErrNotationEnum = 527,
  kErrNotEmpty = 528,
  kErrNotPcdata = 529,
  kErrStandaloneNorm = 530,
  kErrRootName = 531,
  kErrStandaloneBlank = 532,
  kErrUnknownAttr = 533,
  kErrUnknownElem = 534,
  kErrUnknownEntity = 535,
  kErrUnknownId = 536,
  kErrUnknownNotation = 537,
};

// The parser context a validation context belongs to, or null.
inline xmlParserCtxt* owner_parser(xmlValidCtxt* ctxt) { return qx::valid_parser(ctxt); }

// Marks the validation (and its parser) invalid.
inline void set_invalid(xmlValidCtxt* ctxt) {
  if (ctxt == nullptr) return;
  ctxt->valid = 0;
  if (xmlParserCtxt* p = owner_parser(ctxt)) p->valid = 0;
}

// Lexical checks: 1 valid, 0 not. old: the fourth-edition name rules.
int check_name(const xmlChar* v, bool old);
int check_names(const xmlChar* v, bool old);
int check_nmtoken(const xmlChar* v, bool old);
int check_nmtokens(const xmlChar* v, bool old);
int check_typed_value(int type, const xmlChar* v, bool old);
inline bool old_rules(const xmlDoc* doc) {
  return doc != nullptr && (doc->docProperties & XML_DOC_OLD_XML10) != 0;
}

// Element declaration of elem (prefix:name first); *ext tells whether it
// came from the external subset.
xmlElement* find_elem_decl(xmlDoc* doc, xmlNode* elem, bool* ext);

// Reference checks of an ENTITY, ENTITIES or NOTATION value.
int check_references(xmlValidCtxt* ctxt, xmlDoc* doc, const xmlChar* name, int type,
                     const xmlChar* value);

// Calls fn(token) for each blank-separated token of value (a scratch
// copy is split in place); false on memory failure.
template <typename Fn>
bool for_each_token(const xmlChar* value, Fn fn) {
  xmlChar* dup = xmlStrdup(value);
  if (dup == nullptr) return false;
  for (xmlChar* p = dup; *p != 0;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p == 0) break;
    xmlChar* start = p;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    xmlChar save = *p;
    *p = 0;
    fn(static_cast<const xmlChar*>(start));
    *p = save;
  }
  xmlFree(dup);
  return true;
}

// Qualified name of a node (prefix:name) into buf when it fits, else
// allocated; null on memory failure. Free with free_qname.
xmlChar* node_qname(const xmlNode* node, xmlChar* buf, int len);
inline void free_qname(xmlChar* q, const xmlChar* buf, const xmlNode* node) {
  if (q != buf && q != node->name) xmlFree(q);
}

}  // namespace qx::valid

namespace qx {
// The parser's attribute validation hook (value of len bytes, or
// zero-terminated when len < 0): 1 valid, 0 not.
int validate_parsed_attribute(xmlParserCtxt* ctxt, xmlNode* elem, xmlAttr* attr,
                              const xmlChar* value, int len);
}  // namespace qx

// Reports a validity error on node (also with a null node) and marks the
// context invalid.
#define QX_VERR(ctxt, node, code, s1, s2, s3, msg, ...)                      \
  do {                                                                       \
    QX_VALID_REPORT((ctxt), (node), (code), XML_ERR_ERROR, (s1), (s2), (s3), \
                    msg __VA_OPT__(, ) __VA_ARGS__);                         \
    qx::valid::set_invalid(ctxt);                                            \
  } while (0)

#define QX_VWARN(ctxt, node, code, s1, s2, s3, msg, ...)                     \
  QX_VALID_REPORT((ctxt), (node), (code), XML_ERR_WARNING, (s1), (s2), (s3), \
                  msg __VA_OPT__(, ) __VA_ARGS__)

#endif  // QUARNIX_SRC_VALID_VALID_INTERNAL_H
