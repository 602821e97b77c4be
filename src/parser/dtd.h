// Internal side of DTD parsing: the tables of defaulted and special
// attributes that ATTLIST declarations fill for the start-tag parser, entity
// lookup, expansion and accounting (content, attribute values, entity
// values), parameter-entity handling, the subset loops, and balanced-content
// parsing used by the entity and chunk entry points.
#ifndef QUARNIX_SRC_PARSER_DTD_H
#define QUARNIX_SRC_PARSER_DTD_H

#include <cstdint>

#include "parser/lex.h"
#include "quarnix/parser.h"
#include "quarnix/tree.h"
#include "text/dict.h"

namespace qx {

// ---- Expansion accounting ----

// Bytes of expansion allowed before the amplification factor is tested.
inline constexpr unsigned long long XML_PARSER_ALLOWED_EXPANSION = 1000000;
// Cost added for every entity reference.
inline constexpr unsigned long long XML_ENT_FIXED_COST = 20;
// Nesting of entity expansions inside attribute and entity values.
inline constexpr int XML_ENT_MAX_DEPTH = 20;
inline constexpr int XML_ENT_MAX_HUGE_DEPTH = 40;

// Saturating sum of two sizes.
inline unsigned long long sat_add_u64(unsigned long long a, unsigned long long b) {
  return a > ~0ULL - b ? ~0ULL : a + b;
}

// The amplification check: adds extra plus the fixed cost to the counter of
// the current entity (or to the context's entityCopySize outside
// entities) and compares it with the input read so far. Returns 1 when the
// limit is passed (error 114 raised, parser halted), else 0. An entity
// already measured costs nothing.
int xmlParserEntityCheck(xmlParserCtxt* ctxt, unsigned long long extra);

// ---- Defaulted and special attributes (filled by ATTLIST) ----

// One declared default of an element, in declaration order. The strings
// are the context's dictionary strings.
struct xmlDefAttr {
  xmlHashedString prefix;   // attribute prefix, {null, 0} without one
  xmlHashedString name;     // attribute local name
  xmlHashedString value;    // default value (normalised for non-CDATA types)
  const xmlChar* valueEnd;  // value.name + its length
  int external;             // declared in the external subset or an external PE
  int expandedSize;         // prefix + name + value lengths (amplification check)
};

// ctxt->defaultAttrs maps (element local name, element prefix) to one of
// these: a single block (header followed by maxAttrs entries), so the
// table is freed with xmlHashFree(table, xmlHashDefaultDeallocator).
struct alignas(xmlDefAttr) xmlDefAttrs {
  int nbAttrs;   // entries in use
  int maxAttrs;  // entries allocated
  xmlDefAttr* attrs() { return reinterpret_cast<xmlDefAttr*>(this + 1); }
  const xmlDefAttr* attrs() const { return reinterpret_cast<const xmlDefAttr*>(this + 1); }
};

// ctxt->specialAttrs maps (element name, attribute name), both qualified as
// written, to the declared attribute type stored as the payload pointer
// (read it with special_attr_type). After the DTD only non-CDATA entries
// remain. Free with xmlHashFree(table, nullptr).
inline int special_attr_type(const void* payload) {
  return static_cast<int>(reinterpret_cast<intptr_t>(payload));
}

// Records a default value for (element, attribute) unless that pair was
// declared before (the first declaration wins). Memory errors are reported.
void xmlAddDefAttrs(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* fullattr,
                    const xmlChar* value);
// Records the declared type of (element, attribute) unless already there.
void xmlAddSpecialAttrs(xmlParserCtxt* ctxt, const xmlChar* fullname, const xmlChar* fullattr,
                        int type);
// Drops the CDATA entries of specialAttrs (freeing an emptied table). Run
// by the document driver after the DOCTYPE.
void xmlCleanSpecialAttr(xmlParserCtxt* ctxt);

// ---- General entities ----

// "&" Name ";" at the cursor: the name (dictionary) or null (reported).
const xmlChar* xmlParseEntityRefName(xmlParserCtxt* ctxt);
// "&" Name ";" at *str (advanced past it): the name (allocated) or null.
xmlChar* xmlParseStringEntityRef(xmlParserCtxt* ctxt, const xmlChar** str);
// Looks a general entity up for content (in_attr 0) or for an attribute
// value (in_attr 1). Predefined entities answer first (unless
// XML_PARSE_OLD_SAX), then the handler. Unparsed entities, external ones
// in attribute values and undeclared names are reported; null then.
xmlEntity* xmlLookupGeneralEntity(xmlParserCtxt* ctxt, const xmlChar* name, int in_attr);
// Reports a reference to an undeclared entity (general or parameter) with
// the code and level the document's state calls for; clears valid.
void xmlHandleUndeclaredEntity(xmlParserCtxt* ctxt, const xmlChar* name);

// Parses the replacement text of ent the first time it is used (building
// its node list when a tree is being built) and measures it.
void xmlCtxtParseEntity(xmlParserCtxt* ctxt, xmlEntity* ent);

// Expands str (the content of ent, or an attribute's own text with ent
// null) into buf for an attribute value: references replaced, blanks
// normalised when normalize is set (*in_space carries the state across
// calls). depth counts nested expansions; check runs the amplification
// check on ent first.
void xmlExpandEntityInAttValue(xmlParserCtxt* ctxt, xmlStringBuilder* buf, const xmlChar* str,
                               xmlEntity* ent, int normalize, int* in_space, int depth, int check);
// Examines ent's content for use in attribute values where the reference
// stays unexpanded: '<' is reported, nested references are checked and
// the full expanded size is recorded. Marks ent XML_ENT_VALIDATED (and,
// outside the DTD, XML_ENT_MEASURED).
void xmlCheckEntityInAttValue(xmlParserCtxt* ctxt, xmlEntity* ent, int depth);

// Parses well-balanced content from input (pushed for the duration; not
// freed), with a text declaration when has_text_decl, building nodes under
// a temporary element when build_tree. Returns the node list (the caller
// owns it) or null.
xmlNode* xmlCtxtParseContentInternal(xmlParserCtxt* ctxt, xmlParserInput* input, int has_text_decl,
                                     int build_tree);

// Steps over one byte of a run the caller scans by hand: LF starts a new
// line, continuation bytes do not count as columns.
inline void step_byte(xmlParserInput* in) {
  xmlChar c = *in->cur;
  if (c == '\n') {
    in->line++;
    in->column = 1;
  } else if ((c & 0xC0) != 0x80) {
    in->column++;
  }
  in->cur++;
}

// ---- Entity values and external entity content ----

// Copies the text of an entity value into buf, replacing character and
// parameter-entity references (general references stay as written).
// depth: nesting of parameter-entity expansions.
void xmlExpandPEsInEntityValue(xmlParserCtxt* ctxt, xmlStringBuilder* buf, const xmlChar* str,
                               int length, int depth);
// Reads the whole replacement text of an external entity (general or
// parameter) into its content. 0 or -1 (reported).
int xmlLoadEntityContent(xmlParserCtxt* ctxt, xmlEntity* entity);

// The context's input stack, set aside while an external entity or the
// external subset is read on a stack of its own.
struct SavedInputStack {
  xmlParserInput* input;
  int count;
  int capacity;
  xmlParserInput** stack;
  xmlChar* declaredEncoding;
};
inline SavedInputStack save_input_stack(const xmlParserCtxt* ctxt) {
  return {ctxt->input, ctxt->inputCount, ctxt->inputCapacity, ctxt->inputStack,
          ctxt->declaredEncoding};
}
// Frees every input of the temporary stack (and an encoding name declared
// while it was read) and puts the saved stack back.
void restore_input_stack(xmlParserCtxt* ctxt, const SavedInputStack& saved);

// ---- DTD structure ----

// The internal subset, from '[' to the closing '>' of the DOCTYPE.
void xmlParseInternalSubset(xmlParserCtxt* ctxt);
// Conditional sections at "<![" inside the external subset or an external
// parameter entity.
void xmlParseConditionalSections(xmlParserCtxt* ctxt);
// Skips blanks inside the DTD, expanding parameter-entity references
// where the grammar allows them between declarations and ending finished
// parameter-entity inputs. Returns the count of blanks (saturating).
int xmlSkipBlankCharsPE(xmlParserCtxt* ctxt);
// Ends the parameter-entity input on top of the stack: measures it (once),
// pops and frees it, and runs the amplification check.
void xmlParsePEEnd(xmlParserCtxt* ctxt);

}  // namespace qx

#endif  // QUARNIX_SRC_PARSER_DTD_H
