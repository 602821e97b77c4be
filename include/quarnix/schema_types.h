/* quarnix/schema_types.h - the built-in simple types of XML Schema: the
 * type table, checking a text against a built-in type into a typed value,
 * comparing values, checking constraining facets and canonical texts.
 * Values and returned strings belong to the caller (xmlSchemaFreeValue,
 * xmlFree); type records belong to the table (xmlSchemaCleanupTypes). */
#ifndef QUARNIX_SCHEMA_TYPES_H
#define QUARNIX_SCHEMA_TYPES_H

#include <quarnix/regexp.h>
#include <quarnix/runtime.h>
#include <quarnix/tree.h>
#include <stdint.h>

QUARNIX_BEGIN_DECLS

/* The namespace name of the built-in types. */
#define XML_SCHEMA_NAMESPACE_NAME "http://www.w3.org/2001/XMLSchema"

/* Built-in type codes; 0 means no built-in type. */
typedef enum {
  XML_SCHEMAS_UNKNOWN = 0,
  XML_SCHEMAS_STRING = 1,
  XML_SCHEMAS_NORMSTRING = 2,
  XML_SCHEMAS_DECIMAL = 3,
  XML_SCHEMAS_TIME = 4,
  XML_SCHEMAS_GDAY = 5,
  XML_SCHEMAS_GMONTH = 6,
  XML_SCHEMAS_GMONTHDAY = 7,
  XML_SCHEMAS_GYEAR = 8,
  XML_SCHEMAS_GYEARMONTH = 9,
  XML_SCHEMAS_DATE = 10,
  XML_SCHEMAS_DATETIME = 11,
  XML_SCHEMAS_DURATION = 12,
  XML_SCHEMAS_FLOAT = 13,
  XML_SCHEMAS_DOUBLE = 14,
  XML_SCHEMAS_BOOLEAN = 15,
  XML_SCHEMAS_TOKEN = 16,
  XML_SCHEMAS_LANGUAGE = 17,
  XML_SCHEMAS_NMTOKEN = 18,
  XML_SCHEMAS_NMTOKENS = 19,
  XML_SCHEMAS_NAME = 20,
  XML_SCHEMAS_QNAME = 21,
  XML_SCHEMAS_NCNAME = 22,
  XML_SCHEMAS_ID = 23,
  XML_SCHEMAS_IDREF = 24,
  XML_SCHEMAS_IDREFS = 25,
  XML_SCHEMAS_ENTITY = 26,
  XML_SCHEMAS_ENTITIES = 27,
  XML_SCHEMAS_NOTATION = 28,
  XML_SCHEMAS_ANYURI = 29,
  XML_SCHEMAS_INTEGER = 30,
  XML_SCHEMAS_NPINTEGER = 31,
  XML_SCHEMAS_NINTEGER = 32,
  XML_SCHEMAS_NNINTEGER = 33,
  XML_SCHEMAS_PINTEGER = 34,
  XML_SCHEMAS_INT = 35,
  XML_SCHEMAS_UINT = 36,
  XML_SCHEMAS_LONG = 37,
  XML_SCHEMAS_ULONG = 38,
  XML_SCHEMAS_SHORT = 39,
  XML_SCHEMAS_USHORT = 40,
  XML_SCHEMAS_BYTE = 41,
  XML_SCHEMAS_UBYTE = 42,
  XML_SCHEMAS_HEXBINARY = 43,
  XML_SCHEMAS_BASE64BINARY = 44,
  XML_SCHEMAS_ANYTYPE = 45,
  XML_SCHEMAS_ANYSIMPLETYPE = 46
} xmlSchemaValType;

/* Whitespace modes. */
typedef enum {
  XML_SCHEMA_WS_UNKNOWN = 0,
  XML_SCHEMA_WS_PRESERVE = 1,
  XML_SCHEMA_WS_REPLACE = 2,
  XML_SCHEMA_WS_COLLAPSE = 3
} xmlSchemaWhitespaceValueType;

/* Constraining facet kinds (xmlSchemaFacet.facetType). */
typedef enum {
  FACET_MIN_INCLUSIVE = 1000,
  FACET_MIN_EXCLUSIVE = 1001,
  FACET_MAX_INCLUSIVE = 1002,
  FACET_MAX_EXCLUSIVE = 1003,
  FACET_TOTAL_DIGITS = 1004,
  FACET_FRACTION_DIGITS = 1005,
  FACET_PATTERN = 1006,
  FACET_ENUMERATION = 1007,
  FACET_WHITESPACE = 1008,
  FACET_LENGTH = 1009,
  FACET_MAX_LENGTH = 1010,
  FACET_MIN_LENGTH = 1011
} xmlSchemaFacetKind;

/* Results of the facet checks: the violated facet. */
typedef enum {
  XML_SCHEMA_FACET_ERR_LENGTH = 1830,
  XML_SCHEMA_FACET_ERR_MIN_LENGTH = 1831,
  XML_SCHEMA_FACET_ERR_MAX_LENGTH = 1832,
  XML_SCHEMA_FACET_ERR_MIN_INCLUSIVE = 1833,
  XML_SCHEMA_FACET_ERR_MAX_INCLUSIVE = 1834,
  XML_SCHEMA_FACET_ERR_MIN_EXCLUSIVE = 1835,
  XML_SCHEMA_FACET_ERR_MAX_EXCLUSIVE = 1836,
  XML_SCHEMA_FACET_ERR_TOTAL_DIGITS = 1837,
  XML_SCHEMA_FACET_ERR_FRACTION_DIGITS = 1838,
  XML_SCHEMA_FACET_ERR_PATTERN = 1839,
  XML_SCHEMA_FACET_ERR_ENUMERATION = 1840
} xmlSchemaFacetResult;

/* Schema structure record kinds (the `type` field of each record). */
#define XML_SCHEMA_TYPE_BASIC 1    /* a built-in type definition */
#define XML_SCHEMA_TYPE_PARTICLE 2 /* a particle */
#define XML_SCHEMA_TYPE_SEQUENCE 3 /* a sequence model group */
#define XML_SCHEMA_TYPE_ANY 4      /* an element wildcard */
#define XML_SCHEMA_TYPE_ANY_ATTR 5 /* an attribute wildcard */
#define XML_SCHEMA_TYPE_FACET 6    /* a constraining facet */

/* Content kinds (xmlSchemaType.contentType). */
#define XML_SCHEMA_CONTENT_MIXED 3
#define XML_SCHEMA_CONTENT_SIMPLE 6

/* Type marks (xmlSchemaType.flags). */
#define XML_SCHEMAS_TYPE_VARIETY_ATOMIC (1 << 0)
#define XML_SCHEMAS_TYPE_VARIETY_LIST (1 << 1)
#define XML_SCHEMAS_TYPE_BUILTIN_PRIMITIVE (1 << 2)
#define XML_SCHEMAS_TYPE_HAS_FACETS (1 << 3)

/* Wildcard processing (xmlSchemaWildcard.processContents). */
#define XML_SCHEMAS_ANY_LAX 2

/* maxOccurs of an unbounded particle. */
#define XML_SCHEMA_UNBOUNDED (1 << 30)

typedef struct xmlSchemaVal xmlSchemaVal;
typedef xmlSchemaVal *xmlSchemaValPtr;
typedef struct xmlSchemaType xmlSchemaType;
typedef xmlSchemaType *xmlSchemaTypePtr;
typedef struct xmlSchemaFacet xmlSchemaFacet;
typedef xmlSchemaFacet *xmlSchemaFacetPtr;
typedef struct xmlSchemaParticle xmlSchemaParticle;
typedef xmlSchemaParticle *xmlSchemaParticlePtr;
typedef struct xmlSchemaModelGroup xmlSchemaModelGroup;
typedef xmlSchemaModelGroup *xmlSchemaModelGroupPtr;
typedef struct xmlSchemaWildcard xmlSchemaWildcard;
typedef xmlSchemaWildcard *xmlSchemaWildcardPtr;

/* Fields of a date/time value; absent fields are 0. */
typedef struct {
  int64_t year;             /* signed year, never 0 when present */
  unsigned int month : 4;   /* 1..12 */
  unsigned int day : 5;     /* 1..31 */
  unsigned int hour : 5;    /* 0..24 */
  unsigned int minute : 6;  /* 0..59 */
  double second;            /* 0 <= second < 60 */
  unsigned int tzFlag : 1;  /* a timezone was given */
  signed int tzOffset : 12; /* minutes east of UTC, -840..840 */
} xmlSchemaValDate;

/* A duration: months, days and seconds, all negated for a negative one. */
typedef struct {
  int64_t months;
  int64_t days;
  double seconds; /* |seconds| < 86400 for parsed values */
} xmlSchemaValDuration;

/* A decimal or integer: normalised text "+123.45" (sign, integer digits
 * without leading zeros, '.', fraction digits without trailing zeros). */
typedef struct {
  xmlChar *str;   /* owned normalised text */
  int intDigits;  /* integer digits in str (at least 1) */
  int fracDigits; /* fraction digits in str (at least 1) */
} xmlSchemaValDecimal;

/* A QName or NOTATION value. */
typedef struct {
  xmlChar *name; /* owned local name (or the whole text) */
  xmlChar *uri;  /* owned namespace name, or null */
} xmlSchemaValQName;

/* hexBinary and base64Binary: the text and the decoded byte count. */
typedef struct {
  xmlChar *str;        /* owned: upper-case hex digits, or the base64 text */
  unsigned int length; /* number of decoded bytes */
} xmlSchemaValBinary;

/* One typed value; values may be chained through next (the chain owns its
 * members). The member of value in use follows valType. */
struct xmlSchemaVal {
  int valType;               /* xmlSchemaValType code */
  struct xmlSchemaVal *next; /* next value of a chain, or null */
  union {
    xmlChar *str;                /* string-like types: owned text */
    xmlSchemaValDecimal decimal; /* decimal and the integer types */
    xmlSchemaValQName qname;     /* QName, NOTATION */
    xmlSchemaValDate date;       /* time, gDay .. dateTime */
    xmlSchemaValDuration dur;    /* duration */
    float floatValue;            /* float */
    double doubleValue;          /* double */
    int boolValue;               /* boolean: 0 or 1 */
    xmlSchemaValBinary binary;   /* hexBinary, base64Binary */
  } value;
};

/* A constraining facet. */
struct xmlSchemaFacet {
  int type;                    /* XML_SCHEMA_TYPE_FACET */
  struct xmlSchemaFacet *next; /* next facet of the type, or null */
  int facetType;               /* xmlSchemaFacetKind */
  xmlChar *value;              /* lexical text of the facet (owned), or null */
  xmlSchemaValPtr val;         /* computed value (owned), or null */
  xmlRegexpPtr regexp;         /* compiled pattern of a pattern facet (owned), or null */
  int fixed;                   /* non-zero when the facet is fixed */
};

/* An element or attribute wildcard. */
struct xmlSchemaWildcard {
  int type;            /* XML_SCHEMA_TYPE_ANY or XML_SCHEMA_TYPE_ANY_ATTR */
  int any;             /* non-zero: any namespace */
  int processContents; /* XML_SCHEMAS_ANY_LAX, ... */
};

/* A model group: a compositor over a chain of particles. */
struct xmlSchemaModelGroup {
  int type;                      /* XML_SCHEMA_TYPE_SEQUENCE */
  xmlSchemaParticlePtr children; /* first particle */
};

/* A particle: occurrence bounds around one term (a group or a wildcard). */
struct xmlSchemaParticle {
  int type;                       /* XML_SCHEMA_TYPE_PARTICLE */
  struct xmlSchemaParticle *next; /* next particle of the group, or null */
  int minOccurs;
  int maxOccurs;                 /* XML_SCHEMA_UNBOUNDED for unbounded */
  xmlSchemaModelGroupPtr group;  /* the term when it is a model group */
  xmlSchemaWildcardPtr wildcard; /* the term when it is a wildcard */
};

/* A type definition. Built-in ones set the fields below; they are owned by
 * the type table. */
struct xmlSchemaType {
  int type;                               /* XML_SCHEMA_TYPE_BASIC for built-in types */
  struct xmlSchemaType *next;             /* unused for built-in types */
  const xmlChar *name;                    /* local name (static) */
  const xmlChar *targetNamespace;         /* XML_SCHEMA_NAMESPACE_NAME (static) */
  struct xmlSchemaType *baseType;         /* base type definition */
  int contentType;                        /* XML_SCHEMA_CONTENT_SIMPLE (anyType: _MIXED) */
  int flags;                              /* XML_SCHEMAS_TYPE_* marks */
  int builtinCode;                        /* xmlSchemaValType code */
  struct xmlSchemaType *itemType;         /* item type of a list type, or null */
  xmlSchemaFacetPtr facets;               /* facet chain (owned), or null */
  xmlSchemaParticlePtr contentModel;      /* content model (anyType only, owned) */
  xmlSchemaWildcardPtr attributeWildcard; /* attribute wildcard (anyType only, owned) */
};

/* ---- The type table ---- */

/* Builds the table of built-in types; run lazily by every function that
 * needs it. 0, or -1 on memory failure (reported; the next call retries). */
QUARNIX_API int xmlSchemaInitTypes(void);
/* Releases the table (when built). Type records handed out become invalid. */
QUARNIX_API void xmlSchemaCleanupTypes(void);
/* The built-in type with that code, or null. */
QUARNIX_API xmlSchemaTypePtr xmlSchemaGetBuiltInType(xmlSchemaValType type);
/* The built-in type named name in namespace ns, or null. */
QUARNIX_API xmlSchemaTypePtr xmlSchemaGetPredefinedType(const xmlChar *name, const xmlChar *ns);
/* The item type of NMTOKENS, IDREFS or ENTITIES; null otherwise. */
QUARNIX_API xmlSchemaTypePtr xmlSchemaGetBuiltInListSimpleTypeItemType(xmlSchemaTypePtr type);
/* 1 when the facet kind applies to the built-in type, 0 when not, -1 for
 * null or a record that is not a built-in type. */
QUARNIX_API int xmlSchemaIsBuiltInTypeFacet(xmlSchemaTypePtr type, int facetType);

/* ---- Checking texts ----
 * Each returns 0 when value is a valid text of the built-in type, positive
 * when not (2 duplicate ID or bad IDREFS item, 3 ENTITY/ENTITIES/NOTATION
 * without a node in a document, 4 undeclared unparsed entity), -1 on
 * internal error or memory failure (reported). When val is not null it
 * receives the typed value of a valid text (or null). node (may be null)
 * supplies namespaces, the document's IDs, entities and notations. */
QUARNIX_API int xmlSchemaValPredefTypeNode(xmlSchemaTypePtr type, const xmlChar *value,
                                           xmlSchemaValPtr *val, xmlNodePtr node);
/* The same without normalising whitespace first; builds values for string,
 * anyType and anySimpleType too. */
QUARNIX_API int xmlSchemaValPredefTypeNodeNoNorm(xmlSchemaTypePtr type, const xmlChar *value,
                                                 xmlSchemaValPtr *val, xmlNodePtr node);
/* xmlSchemaValPredefTypeNode without a node. */
QUARNIX_API int xmlSchemaValidatePredefinedType(xmlSchemaTypePtr type, const xmlChar *value,
                                                xmlSchemaValPtr *val);

/* ---- Whitespace ---- */

/* A new copy of value with tab, line feed and carriage return replaced by
 * spaces; null when there is none (or value is null, or memory fails). */
QUARNIX_API xmlChar *xmlSchemaWhiteSpaceReplace(const xmlChar *value);
/* A new collapsed copy of value; null when value is already collapsed (or
 * null, or memory fails). */
QUARNIX_API xmlChar *xmlSchemaCollapseString(const xmlChar *value);

/* ---- Values ---- */

/* A string value owning value (type must be XML_SCHEMAS_STRING); null
 * otherwise or on memory failure (value then stays with the caller). */
QUARNIX_API xmlSchemaValPtr xmlSchemaNewStringValue(xmlSchemaValType type, xmlChar *value);
/* A NOTATION value owning name and ns (ns may be null). */
QUARNIX_API xmlSchemaValPtr xmlSchemaNewNOTATIONValue(xmlChar *name, xmlChar *ns);
/* A QName value owning both texts. */
QUARNIX_API xmlSchemaValPtr xmlSchemaNewQNameValue(const xmlChar *namespaceName,
                                                   const xmlChar *localName);
/* Links cur after prev: 0, or -1 when either is null. */
QUARNIX_API int xmlSchemaValueAppend(xmlSchemaValPtr prev, xmlSchemaValPtr cur);
/* The next value of the chain, or null. */
QUARNIX_API xmlSchemaValPtr xmlSchemaValueGetNext(xmlSchemaValPtr cur);
/* The text of a string-like value (borrowed), else null. */
QUARNIX_API const xmlChar *xmlSchemaValueGetAsString(xmlSchemaValPtr val);
/* The truth of a boolean value; 0 for anything else. */
QUARNIX_API int xmlSchemaValueGetAsBoolean(xmlSchemaValPtr val);
/* The value's type code, 0 for null. */
QUARNIX_API xmlSchemaValType xmlSchemaGetValType(xmlSchemaValPtr val);
/* A deep copy of the chain, or null (null input, memory failure, or a
 * member of a list type or anyType). */
QUARNIX_API xmlSchemaValPtr xmlSchemaCopyValue(xmlSchemaValPtr val);
/* Frees the chain; null is accepted. */
QUARNIX_API void xmlSchemaFreeValue(xmlSchemaValPtr val);

/* ---- Facets ---- */

/* A new zeroed facet record (type XML_SCHEMA_TYPE_FACET), or null. */
QUARNIX_API xmlSchemaFacetPtr xmlSchemaNewFacet(void);
/* Frees a facet with its text, value and compiled pattern; null accepted. */
QUARNIX_API void xmlSchemaFreeFacet(xmlSchemaFacetPtr facet);

/* ---- Comparison ----
 * Results: -1 x is smaller, 0 equal, 1 x is greater, 2 no order between
 * them, -2 not comparable (null, different families, memory failure). */

/* Compares with the whitespace mode of each value's type. */
QUARNIX_API int xmlSchemaCompareValues(xmlSchemaValPtr x, xmlSchemaValPtr y);
/* Compares with the given whitespace modes. */
QUARNIX_API int xmlSchemaCompareValuesWhtsp(xmlSchemaValPtr x, xmlSchemaWhitespaceValueType xws,
                                            xmlSchemaValPtr y, xmlSchemaWhitespaceValueType yws);

/* ---- Facet checks ----
 * 0 satisfied, an xmlSchemaFacetResult code when violated, -1 for an
 * unusable facet or internal error. */

QUARNIX_API int xmlSchemaValidateFacet(xmlSchemaTypePtr base, xmlSchemaFacetPtr facet,
                                       const xmlChar *value, xmlSchemaValPtr val);
QUARNIX_API int xmlSchemaValidateFacetWhtsp(xmlSchemaFacetPtr facet,
                                            xmlSchemaWhitespaceValueType fws,
                                            xmlSchemaValType valType, const xmlChar *value,
                                            xmlSchemaValPtr val, xmlSchemaWhitespaceValueType ws);
/* Length facets; *length receives the measured length. */
QUARNIX_API int xmlSchemaValidateLengthFacet(xmlSchemaTypePtr type, xmlSchemaFacetPtr facet,
                                             const xmlChar *value, xmlSchemaValPtr val,
                                             unsigned long *length);
QUARNIX_API int xmlSchemaValidateLengthFacetWhtsp(xmlSchemaFacetPtr facet, xmlSchemaValType valType,
                                                  const xmlChar *value, xmlSchemaValPtr val,
                                                  unsigned long *length,
                                                  xmlSchemaWhitespaceValueType ws);
/* Length facets on a list of actualLen items; on a violation *expectedLen
 * (when not null) receives the facet's number. */
QUARNIX_API int xmlSchemaValidateListSimpleTypeFacet(xmlSchemaFacetPtr facet, const xmlChar *value,
                                                     unsigned long actualLen,
                                                     unsigned long *expectedLen);
/* The facet's computed value as a number; 0 for null. */
QUARNIX_API unsigned long xmlSchemaGetFacetValueAsULong(xmlSchemaFacetPtr facet);

/* ---- Canonical texts ---- */

/* *retValue receives a new canonical text: 0, or 1 with "???" for a type
 * without one; -1 for null arguments or memory failure (*retValue null). */
QUARNIX_API int xmlSchemaGetCanonValue(xmlSchemaValPtr val, const xmlChar **retValue);
/* The same, with the whitespace mode ws (1..3) applied to strings. */
QUARNIX_API int xmlSchemaGetCanonValueWhtsp(xmlSchemaValPtr val, const xmlChar **retValue,
                                            xmlSchemaWhitespaceValueType ws);

QUARNIX_END_DECLS

#endif /* QUARNIX_SCHEMA_TYPES_H */
