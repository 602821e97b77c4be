// The table of built-in simple types (built on first use, released by
// cleanup), the value record's constructors, copy and free, the facet
// record, and the whitespace helpers.
#include <cstring>

#include "quarnix/error.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "runtime/error.h"
#include "runtime/owner.h"
#include "schemas/types_internal.h"

namespace qx::schemas {
namespace {

// Namespace given to every built-in record; lookups in the table key on both the name and this
// namespace, so a query with any other namespace misses.
constexpr const char* kNs = XML_SCHEMA_NAMESPACE_NAME;

// Picks the flags build_table sets: kNone adds no variety flags (anyType, anySimpleType),
// kPrimitive adds primitive plus atomic, kAtomic adds atomic only, and kList adds the list
// variety, an item type and a minLength facet.
enum Kind { kNone, kPrimitive, kAtomic, kList };

struct TypeInfo {
  // Built-in code of the type, also its index into g_types.
  int code;
  const char* name;
  int base;  // code of the base type
  Kind kind;
  // Zero in every non-list row; build_table reads it only for kList rows.
  int item;  // item type of a list type
};

// Creation order; anyType and anySimpleType come first.
constexpr TypeInfo kTypes[] = {
    {XML_SCHEMAS_ANYTYPE, "anyType", XML_SCHEMAS_ANYTYPE, kNone, 0},
    {XML_SCHEMAS_ANYSIMPLETYPE, "anySimpleType", XML_SCHEMAS_ANYTYPE, kNone, 0},
    {XML_SCHEMAS_STRING, "string", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_DECIMAL, "decimal", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_DATE, "date", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_DATETIME, "dateTime", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_TIME, "time", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_GYEAR, "gYear", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_GYEARMONTH, "gYearMonth", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_GMONTH, "gMonth", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_GMONTHDAY, "gMonthDay", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_GDAY, "gDay", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_DURATION, "duration", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_FLOAT, "float", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_DOUBLE, "double", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_BOOLEAN, "boolean", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_ANYURI, "anyURI", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_HEXBINARY, "hexBinary", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_BASE64BINARY, "base64Binary", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_NOTATION, "NOTATION", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_QNAME, "QName", XML_SCHEMAS_ANYSIMPLETYPE, kPrimitive, 0},
    {XML_SCHEMAS_INTEGER, "integer", XML_SCHEMAS_DECIMAL, kAtomic, 0},
    {XML_SCHEMAS_NPINTEGER, "nonPositiveInteger", XML_SCHEMAS_INTEGER, kAtomic, 0},
    {XML_SCHEMAS_NINTEGER, "negativeInteger", XML_SCHEMAS_NPINTEGER, kAtomic, 0},
    {XML_SCHEMAS_LONG, "long", XML_SCHEMAS_INTEGER, kAtomic, 0},
    {XML_SCHEMAS_INT, "int", XML_SCHEMAS_LONG, kAtomic, 0},
    {XML_SCHEMAS_SHORT, "short", XML_SCHEMAS_INT, kAtomic, 0},
    {XML_SCHEMAS_BYTE, "byte", XML_SCHEMAS_SHORT, kAtomic, 0},
    {XML_SCHEMAS_NNINTEGER, "nonNegativeInteger", XML_SCHEMAS_INTEGER, kAtomic, 0},
    {XML_SCHEMAS_ULONG, "unsignedLong", XML_SCHEMAS_NNINTEGER, kAtomic, 0},
    {XML_SCHEMAS_UINT, "unsignedInt", XML_SCHEMAS_ULONG, kAtomic, 0},
    {XML_SCHEMAS_USHORT, "unsignedShort", XML_SCHEMAS_UINT, kAtomic, 0},
    {XML_SCHEMAS_UBYTE, "unsignedByte", XML_SCHEMAS_USHORT, kAtomic, 0},
    {XML_SCHEMAS_PINTEGER, "positiveInteger", XML_SCHEMAS_NNINTEGER, kAtomic, 0},
    {XML_SCHEMAS_NORMSTRING, "normalizedString", XML_SCHEMAS_STRING, kAtomic, 0},
    {XML_SCHEMAS_TOKEN, "token", XML_SCHEMAS_NORMSTRING, kAtomic, 0},
    {XML_SCHEMAS_LANGUAGE, "language", XML_SCHEMAS_TOKEN, kAtomic, 0},
    {XML_SCHEMAS_NAME, "Name", XML_SCHEMAS_TOKEN, kAtomic, 0},
    {XML_SCHEMAS_NMTOKEN, "NMTOKEN", XML_SCHEMAS_TOKEN, kAtomic, 0},
    {XML_SCHEMAS_NCNAME, "NCName", XML_SCHEMAS_NAME, kAtomic, 0},
    {XML_SCHEMAS_ID, "ID", XML_SCHEMAS_NCNAME, kAtomic, 0},
    {XML_SCHEMAS_IDREF, "IDREF", XML_SCHEMAS_NCNAME, kAtomic, 0},
    {XML_SCHEMAS_ENTITY, "ENTITY", XML_SCHEMAS_NCNAME, kAtomic, 0},
    {XML_SCHEMAS_ENTITIES, "ENTITIES", XML_SCHEMAS_ANYSIMPLETYPE, kList, XML_SCHEMAS_ENTITY},
    {XML_SCHEMAS_IDREFS, "IDREFS", XML_SCHEMAS_ANYSIMPLETYPE, kList, XML_SCHEMAS_IDREF},
    {XML_SCHEMAS_NMTOKENS, "NMTOKENS", XML_SCHEMAS_ANYSIMPLETYPE, kList, XML_SCHEMAS_NMTOKEN},
};

// Process-wide state: built on first use without a lock (see the header).
bool g_initialized = false;
// Owns every built-in record: freeing it with free_type_entry releases them all.
xmlHashTablePtr g_table = nullptr;
// Non-owning aliases of the records in g_table, indexed by built-in code; slots for codes that
// have no row stay null, and release_all must clear them because they would otherwise point at
// freed records.
xmlSchemaTypePtr g_types[kMaxBuiltinCode + 1] = {};

// A cast only, with no copy, so type names and namespaces point at string literals; this is why
// free_type never frees them.
const xmlChar* as_x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Returns null on allocation failure without reporting it; callers report. Zeroing leaves every
// pointer null, which lets free_type walk a half-built record.
template <typename T>
T* alloc_zeroed() {
  auto* p = static_cast<T*>(xmlMalloc(sizeof(T)));
  if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

// Frees a type record with what it owns: its facets, and for anyType the
// content model (particle, group, wildcard particle, wildcard) and the
// attribute wildcard.
void free_type(xmlSchemaTypePtr type) {
  if (type == nullptr) return;
  // Saves next before freeing each facet, since the facet is gone afterwards.
  for (xmlSchemaFacetPtr f = type->facets; f != nullptr;) {
    xmlSchemaFacetPtr next = f->next;
    xmlSchemaFreeFacet(f);
    f = next;
  }
  // Only anyType gets a content model, so for every other built-in this branch and the wildcard
  // free below deal with null fields.
  if (xmlSchemaParticlePtr p = type->contentModel; p != nullptr) {
    if (p->group != nullptr) {
      // Each child particle owns its wildcard, which is released before the particle itself.
      for (xmlSchemaParticlePtr c = p->group->children; c != nullptr;) {
        xmlSchemaParticlePtr next = c->next;
        xmlFree(c->wildcard);
        xmlFree(c);
        c = next;
      }
      xmlFree(p->group);
    }
    xmlFree(p);
  }
  xmlFree(type->attributeWildcard);
  xmlFree(type);
}

// Adapter with the hash table's deallocator signature; the key name is not used.
void free_type_entry(void* payload, const xmlChar*) {
  free_type(static_cast<xmlSchemaTypePtr>(payload));
}

// anyType's content model: a sequence (1..1) holding one lax any-namespace
// wildcard (0..unbounded); and its lax any-namespace attribute wildcard.
bool build_any_type_model(xmlSchemaTypePtr type) {
  // Each piece is linked into its parent as soon as it is allocated, so on an early false return
  // the caller's free_type reaches everything made so far.
  auto* outer = alloc_zeroed<xmlSchemaParticle>();
  if (outer == nullptr) return false;
  type->contentModel = outer;
  outer->type = XML_SCHEMA_TYPE_PARTICLE;
  outer->minOccurs = outer->maxOccurs = 1;
  auto* group = alloc_zeroed<xmlSchemaModelGroup>();
  if (group == nullptr) return false;
  outer->group = group;
  group->type = XML_SCHEMA_TYPE_SEQUENCE;
  auto* inner = alloc_zeroed<xmlSchemaParticle>();
  if (inner == nullptr) return false;
  group->children = inner;
  inner->type = XML_SCHEMA_TYPE_PARTICLE;
  inner->minOccurs = 0;
  inner->maxOccurs = XML_SCHEMA_UNBOUNDED;
  auto* wild = alloc_zeroed<xmlSchemaWildcard>();
  if (wild == nullptr) return false;
  inner->wildcard = wild;
  wild->type = XML_SCHEMA_TYPE_ANY;
  // Any namespace, with lax processing, for both the element wildcard and the attribute wildcard
  // below.
  wild->any = 1;
  wild->processContents = XML_SCHEMAS_ANY_LAX;
  auto* attr = alloc_zeroed<xmlSchemaWildcard>();
  if (attr == nullptr) return false;
  type->attributeWildcard = attr;
  attr->type = XML_SCHEMA_TYPE_ANY_ATTR;
  attr->any = 1;
  attr->processContents = XML_SCHEMAS_ANY_LAX;
  return true;
}

// The minLength 1 facet of a list type; false only on memory failure.
bool add_min_length_one(xmlSchemaTypePtr type) {
  // The facet's value is a nonNegativeInteger holding the decimal text of 1 with one integer and
  // one fraction digit; new_value or xmlSchemaNewFacet has already reported a memory failure
  // before this returns false.
  xmlSchemaFacetPtr facet = xmlSchemaNewFacet();
  if (facet == nullptr) return false;
  facet->facetType = FACET_MIN_LENGTH;
  xmlSchemaValPtr one = new_value(XML_SCHEMAS_NNINTEGER);
  if (one == nullptr || (one->value.decimal.str = xmlStrdup(as_x("+1.0"))) == nullptr) {
    // Accepts a null value, since the free loop stops at once on null.
    xmlSchemaFreeValue(one);
    xmlSchemaFreeFacet(facet);
    return false;
  }
  one->value.decimal.intDigits = 1;
  one->value.decimal.fracDigits = 1;
  facet->val = one;
  // Replaces rather than appends, which only works because list records have no other facet.
  type->facets = facet;
  return true;
}

// Leaves g_initialized alone; callers decide whether the table counts as built.
void release_all() {
  if (g_table != nullptr) xmlHashFree(g_table, free_type_entry);
  g_table = nullptr;
  for (auto& t : g_types) t = nullptr;
}

bool build_table() {
  g_table = xmlHashCreate(40);
  if (g_table == nullptr) return false;
  // Rows are created in kTypes order and a row's base and item are read from g_types, so each must
  // come earlier in the array; for example byte takes short, which was stored one row before.
  for (const TypeInfo& info : kTypes) {
    auto* type = alloc_zeroed<xmlSchemaType>();
    if (type == nullptr) return false;
    type->type = XML_SCHEMA_TYPE_BASIC;
    type->name = as_x(info.name);
    type->targetNamespace = as_x(kNs);
    type->builtinCode = info.code;
    type->contentType = XML_SCHEMA_CONTENT_SIMPLE;
    // anyType is its own base; anySimpleType then finds anyType already in g_types.
    type->baseType = info.code == XML_SCHEMAS_ANYTYPE ? type : g_types[info.base];
    switch (info.kind) {
      case kPrimitive:
        type->flags = XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE | XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
        break;
      case kAtomic:
        type->flags = XML_SCHEMAS_TYPE_VARIETY_ATOMIC;
        break;
      case kList:
        type->flags = XML_SCHEMAS_TYPE_VARIETY_LIST | XML_SCHEMAS_TYPE_HAS_FACETS;
        type->itemType = g_types[info.item];
        break;
      case kNone:
        break;
    }
    bool ok = true;
    if (info.code == XML_SCHEMAS_ANYTYPE) {
      type->contentType = XML_SCHEMA_CONTENT_MIXED;
      ok = build_any_type_model(type);
    } else if (info.kind == kList) {
      ok = add_min_length_one(type);
    }
    // A record that failed is not yet in the table, so only it is freed here; earlier records are
    // in g_table and are released by the caller's release_all.
    if (!ok || xmlHashAddEntry2(g_table, type->name, type->targetNamespace, type) != 0) {
      free_type(type);
      return false;
    }
    // Stored only after the table owns it, so g_types never holds a record the table will not
    // free.
    g_types[info.code] = type;
  }
  return true;
}

}  // namespace

void report_oom() { xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_DATATYPE, nullptr); }

// Short-circuits once built; otherwise builds on this call, returning false if building failed.
bool ensure_types() { return g_initialized || xmlSchemaInitTypes() == 0; }

// Zeroed, so next and every text slot start null, which lets xmlSchemaFreeValue release a value
// that was never filled; the memory failure is reported here.
xmlSchemaValPtr new_value(int code) {
  auto* v = alloc_zeroed<xmlSchemaVal>();
  if (v == nullptr) {
    report_oom();
    return nullptr;
  }
  v->valType = code;
  return v;
}

// Kinds whose payload is the plain text in value.str; xmlSchemaValueGetAsString and owns_str both
// use it.
bool is_string_family(int code) {
  switch (code) {
    case XML_SCHEMAS_STRING:
    case XML_SCHEMAS_NORMSTRING:
    case XML_SCHEMAS_TOKEN:
    case XML_SCHEMAS_LANGUAGE:
    case XML_SCHEMAS_NMTOKEN:
    case XML_SCHEMAS_NAME:
    case XML_SCHEMAS_NCNAME:
    case XML_SCHEMAS_ID:
    case XML_SCHEMAS_IDREF:
    case XML_SCHEMAS_ENTITY:
    case XML_SCHEMAS_ANYURI:
    case XML_SCHEMAS_ANYSIMPLETYPE:
      return true;
    default:
      return false;
  }
}

// False on a leading blank, any tab, newline or carriage return, two spaces in a row, or a
// trailing space: "a b" passes, "a  b" and "a " fail.
bool is_collapsed(const xmlChar* value) {
  if (is_blank(*value)) return false;
  for (const xmlChar* p = value; *p != 0; ++p) {
    if (*p == '\t' || *p == '\n' || *p == '\r') return false;
    if (*p == ' ' && (p[1] == ' ' || p[1] == 0)) return false;
  }
  return true;
}

// True exactly when xmlSchemaWhiteSpaceReplace would change the text.
bool has_replaceable(const xmlChar* value) {
  for (const xmlChar* p = value; *p != 0; ++p) {
    if (*p == '\t' || *p == '\n' || *p == '\r') return true;
  }
  return false;
}

bool is_decimal_family(int code) {
  // Counts every code numerically between INTEGER and UBYTE, so those enum values must stay
  // contiguous and keep this order.
  return code == XML_SCHEMAS_DECIMAL || (code >= XML_SCHEMAS_INTEGER && code <= XML_SCHEMAS_UBYTE);
}

}  // namespace qx::schemas

using namespace qx::schemas;

namespace {

// Kinds whose only owned memory is the text in the shared slot; QName and NOTATION own two texts
// and are handled separately in free and copy.
bool owns_str(int code) {
  return is_string_family(code) || is_decimal_family(code) || code == XML_SCHEMAS_HEXBINARY ||
         code == XML_SCHEMAS_BASE64BINARY;
}

// The owned text of a value that has one (string-like, decimal, binary):
// the three layouts keep it in the same place.
xmlChar*& str_slot(xmlSchemaVal& v) { return v.value.str; }

// Compilation fails if a layout change moves either text field away from the slot str_slot reads.
static_assert(offsetof(xmlSchemaValDecimal, str) == 0 && offsetof(xmlSchemaValBinary, str) == 0,
              "texts of decimal and binary values share the string slot");

}  // namespace

extern "C" {

// Idempotent; on failure the partial table is released and g_initialized stays false, so a later
// call rebuilds from scratch. Returns 0 or -1.
QUARNIX_API int xmlSchemaInitTypes(void) {
  if (g_initialized) return 0;
  if (!build_table()) {
    release_all();
    report_oom();
    return -1;
  }
  g_initialized = true;
  return 0;
}

// Every record pointer handed out before this call dangles afterwards; the next lookup rebuilds
// the table.
QUARNIX_API void xmlSchemaCleanupTypes(void) {
  if (!g_initialized) return;
  release_all();
  g_initialized = false;
}

QUARNIX_API xmlSchemaTypePtr xmlSchemaGetBuiltInType(xmlSchemaValType type) {
  if (!ensure_types()) return nullptr;
  // Codes outside 1..kMaxBuiltinCode are refused, and codes in range without a row return the null
  // slot.
  if (type < 1 || type > kMaxBuiltinCode) return nullptr;
  return g_types[type];
}

QUARNIX_API xmlSchemaTypePtr xmlSchemaGetPredefinedType(const xmlChar* name, const xmlChar* ns) {
  if (!ensure_types() || name == nullptr) return nullptr;
  // ns must equal the schema namespace for a hit, since records were added under it.
  return static_cast<xmlSchemaTypePtr>(xmlHashLookup2(g_table, name, ns));
}

QUARNIX_API xmlSchemaTypePtr xmlSchemaGetBuiltInListSimpleTypeItemType(xmlSchemaTypePtr type) {
  if (type == nullptr || type->type != XML_SCHEMA_TYPE_BASIC) return nullptr;
  // Fixed mapping by built-in code; the record's itemType field is not consulted.
  switch (type->builtinCode) {
    case XML_SCHEMAS_NMTOKENS:
      return xmlSchemaGetBuiltInType(XML_SCHEMAS_NMTOKEN);
    case XML_SCHEMAS_IDREFS:
      return xmlSchemaGetBuiltInType(XML_SCHEMAS_IDREF);
    case XML_SCHEMAS_ENTITIES:
      return xmlSchemaGetBuiltInType(XML_SCHEMAS_ENTITY);
    default:
      return nullptr;
  }
}

// Returns null both when there is nothing to replace and on failure, so callers keep the original
// then; "a\tb" becomes "a b".
QUARNIX_API xmlChar* xmlSchemaWhiteSpaceReplace(const xmlChar* value) {
  if (value == nullptr) return nullptr;
  const xmlChar* p = value;
  while (*p != 0 && *p != '\t' && *p != '\n' && *p != '\r') ++p;
  if (*p == 0) return nullptr;
  xmlChar* copy = xmlStrdup(value);
  if (copy == nullptr) return nullptr;
  // Rewriting starts at the first character found by the scan above, since nothing before it
  // changes.
  for (xmlChar* q = copy + (p - value); *q != 0; ++q) {
    if (*q == '\t' || *q == '\n' || *q == '\r') *q = ' ';
  }
  return copy;
}

// Returns null when the text is already collapsed (or on null input or failure). "  a b " skips to
// "a b ", stays on the fast path and drops the trailing space, giving "a b"; "a  b" takes the slow
// path and also gives "a b".
QUARNIX_API xmlChar* xmlSchemaCollapseString(const xmlChar* value) {
  if (value == nullptr) return nullptr;
  const xmlChar* start = value;
  while (is_blank(*start)) ++start;
  bool simple = true;
  const xmlChar* end = start;
  for (; *end != 0; ++end) {
    if (*end == '\t' || *end == '\n' || *end == '\r' || (*end == ' ' && is_blank(end[1]))) {
      simple = false;
      break;
    }
  }
  if (simple) {
    // Only single spaces inside: at most one trailing space to drop.
    size_t len = std::strlen(reinterpret_cast<const char*>(start));
    bool trailing = len > 0 && start[len - 1] == ' ';
    // Nothing trimmed from either end, so there is no new string.
    if (start == value && !trailing) return nullptr;
    return xmlStrndup(start, int(len - (trailing ? 1 : 0)));
  }
  xmlChar* copy = xmlStrdup(start);
  if (copy == nullptr) return nullptr;
  xmlChar* out = copy;
  // Compacts in place: out never passes in, and a blank run at the end writes nothing because in
  // then points at the terminator.
  for (const xmlChar* in = copy; *in != 0;) {
    if (is_blank(*in)) {
      while (is_blank(*in)) ++in;
      if (*in != 0) *out++ = ' ';
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
  return copy;
}

QUARNIX_API xmlSchemaValPtr xmlSchemaNewStringValue(xmlSchemaValType type, xmlChar* value) {
  // Only plain string is accepted; the value takes value as it is and xmlSchemaFreeValue frees it,
  // since string owns its text.
  if (type != XML_SCHEMAS_STRING) return nullptr;
  xmlSchemaValPtr v = new_value(type);
  if (v != nullptr) v->value.str = value;
  return v;
}

QUARNIX_API xmlSchemaValPtr xmlSchemaNewNOTATIONValue(xmlChar* name, xmlChar* ns) {
  // The value takes both texts and frees them together in xmlSchemaFreeValue.
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_NOTATION);
  if (v == nullptr) return nullptr;
  v->value.qname.name = name;
  v->value.qname.uri = ns;
  return v;
}

// Takes both texts as they are (the caller hands them over), like the
// other constructors.
QUARNIX_API xmlSchemaValPtr xmlSchemaNewQNameValue(const xmlChar* namespaceName,
                                                   const xmlChar* localName) {
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_QNAME);
  if (v == nullptr) return nullptr;
  v->value.qname.name = const_cast<xmlChar*>(localName);
  v->value.qname.uri = const_cast<xmlChar*>(namespaceName);
  return v;
}

QUARNIX_API int xmlSchemaValueAppend(xmlSchemaValPtr prev, xmlSchemaValPtr cur) {
  if (prev == nullptr || cur == nullptr) return -1;
  // Overwrites prev->next, so any chain that followed prev is unlinked, not freed.
  prev->next = cur;
  return 0;
}

QUARNIX_API xmlSchemaValPtr xmlSchemaValueGetNext(xmlSchemaValPtr cur) {
  return cur == nullptr ? nullptr : cur->next;
}

QUARNIX_API const xmlChar* xmlSchemaValueGetAsString(xmlSchemaValPtr val) {
  if (val == nullptr || !is_string_family(val->valType)) return nullptr;
  // Borrowed pointer into the value; it dies with the value.
  return val->value.str;
}

QUARNIX_API int xmlSchemaValueGetAsBoolean(xmlSchemaValPtr val) {
  // 0 means both false and wrong kind or null.
  if (val == nullptr || val->valType != XML_SCHEMAS_BOOLEAN) return 0;
  return val->value.boolValue;
}

QUARNIX_API xmlSchemaValType xmlSchemaGetValType(xmlSchemaValPtr val) {
  return val == nullptr ? XML_SCHEMAS_UNKNOWN : static_cast<xmlSchemaValType>(val->valType);
}

// Frees the whole chain reached through next, not only val.
QUARNIX_API void xmlSchemaFreeValue(xmlSchemaValPtr val) {
  while (val != nullptr) {
    xmlSchemaValPtr next = val->next;
    if (val->valType == XML_SCHEMAS_QNAME || val->valType == XML_SCHEMAS_NOTATION) {
      xmlFree(val->value.qname.name);
      xmlFree(val->value.qname.uri);
    } else if (owns_str(val->valType)) {
      xmlFree(str_slot(*val));
    }
    xmlFree(val);
    val = next;
  }
}

QUARNIX_API xmlSchemaValPtr xmlSchemaCopyValue(xmlSchemaValPtr val) {
  xmlSchemaValPtr head = nullptr;
  xmlSchemaValPtr tail = nullptr;
  for (xmlSchemaValPtr cur = val; cur != nullptr; cur = cur->next) {
    int code = cur->valType;
    // List kinds and anyType are refused, and the whole copy so far is discarded.
    if (code == XML_SCHEMAS_NMTOKENS || code == XML_SCHEMAS_IDREFS ||
        code == XML_SCHEMAS_ENTITIES || code == XML_SCHEMAS_ANYTYPE) {
      xmlSchemaFreeValue(head);
      return nullptr;
    }
    xmlSchemaValPtr copy = new_value(code);
    if (copy == nullptr) {
      xmlSchemaFreeValue(head);
      return nullptr;
    }
    // Copies the union as a whole first, then resets the owned pointers and duplicates their texts
    // so the copy and the source never share memory.
    copy->value = cur->value;
    bool ok = true;
    if (code == XML_SCHEMAS_QNAME || code == XML_SCHEMAS_NOTATION) {
      copy->value.qname.name = nullptr;
      copy->value.qname.uri = nullptr;
      if (cur->value.qname.name != nullptr &&
          (copy->value.qname.name = xmlStrdup(cur->value.qname.name)) == nullptr)
        ok = false;
      if (ok && cur->value.qname.uri != nullptr &&
          (copy->value.qname.uri = xmlStrdup(cur->value.qname.uri)) == nullptr)
        ok = false;
    } else if (owns_str(code)) {
      str_slot(*copy) = nullptr;
      if (str_slot(*cur) != nullptr && (str_slot(*copy) = xmlStrdup(str_slot(*cur))) == nullptr)
        ok = false;
    }
    // The copy is linked before ok is checked so that freeing head also releases a half-filled
    // copy, whose unset text pointers are null.
    if (head == nullptr) {
      head = copy;
    } else {
      tail->next = copy;
    }
    tail = copy;
    if (!ok) {
      report_oom();
      xmlSchemaFreeValue(head);
      return nullptr;
    }
  }
  return head;
}

QUARNIX_API xmlSchemaFacetPtr xmlSchemaNewFacet(void) {
  auto* f = static_cast<xmlSchemaFacetPtr>(xmlMalloc(sizeof(xmlSchemaFacet)));
  if (f == nullptr) {
    report_oom();
    return nullptr;
  }
  // Zeroed so value, val and regexp start null for xmlSchemaFreeFacet.
  std::memset(static_cast<void*>(f), 0, sizeof(*f));
  f->type = XML_SCHEMA_TYPE_FACET;
  return f;
}

QUARNIX_API void xmlSchemaFreeFacet(xmlSchemaFacetPtr facet) {
  if (facet == nullptr) return;
  // Frees the text, the parsed value chain and the compiled expression the facet holds.
  xmlFree(facet->value);
  xmlSchemaFreeValue(facet->val);
  xmlRegFreeRegexp(facet->regexp);
  xmlFree(facet);
}

}  // extern "C"
