// Comparing typed values by family (strings under whitespace modes,
// decimals, dates, durations, floating point, booleans, names, binary) and
// checking constraining facets against a value or text.
#include <cstring>

#include "quarnix/text.h"
#include "schemas/types_internal.h"

namespace qx::schemas {
namespace {

// Reads a text as normalised under a whitespace mode, one byte at a time.
struct WsReader {
  // Read position; collapsed_length moves it directly to step over multibyte sequences.
  const xmlChar* p;
  int mode;
  bool pending_space = false;

  // Null reads as empty text; under COLLAPSE leading blanks are skipped at once so the text never
  // starts with a space.
  explicit WsReader(const xmlChar* s, int m)
      : p(s != nullptr ? s : reinterpret_cast<const xmlChar*>("")), mode(m) {
    if (mode == XML_SCHEMA_WS_COLLAPSE) {
      while (is_blank(*p)) ++p;
    }
  }

  // The next byte, or -1 at the end.
  int next() {
    if (pending_space) {
      pending_space = false;
      return ' ';
    }
    if (*p == 0) return -1;
    xmlChar c = *p++;
    // Non-blank bytes, and every byte under PRESERVE, pass unchanged.
    if (!is_blank(c) || mode == XML_SCHEMA_WS_PRESERVE) return c;
    // Under REPLACE each blank becomes one space, keeping the length the same.
    if (mode == XML_SCHEMA_WS_REPLACE) return ' ';
    while (is_blank(*p)) ++p;
    if (*p == 0) return -1;
    return ' ';
  }
};

// The stored decimal text starts with a sign byte, so both "+0.0" and "-0.0" count as zero.
bool is_zero_decimal(const xmlSchemaValDecimal& d) {
  return d.str != nullptr && std::strcmp(reinterpret_cast<const char*>(d.str + 1), "0.0") == 0;
}

// Float values are widened to double so float and double compare with each other.
int compare_float_family(const xmlSchemaVal& x, const xmlSchemaVal& y) {
  double a = x.valType == XML_SCHEMAS_FLOAT ? double(x.value.floatValue) : x.value.doubleValue;
  double b = y.valType == XML_SCHEMAS_FLOAT ? double(y.value.floatValue) : y.value.doubleValue;
  bool an = a != a, bn = b != b;  // NaN: equal to itself, above every number
  if (an || bn) return an && bn ? 0 : an ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

bool is_name_kind(int code) { return code == XML_SCHEMAS_QNAME || code == XML_SCHEMAS_NOTATION; }

// The comparison behind the public entry points; a missing value of the
// string family may be given by its text.
int compare_internal(int xt, const xmlSchemaVal* x, const xmlChar* xs, int xws, int yt,
                     const xmlSchemaVal* y, const xmlChar* ys, int yws) {
  // String-family values compare by text under their whitespace modes; a missing value falls back
  // to its given text, so either side may be text only.
  if (is_string_family(xt)) {
    if (!is_string_family(yt)) return -2;
    const xmlChar* a = x != nullptr ? x->value.str : xs;
    const xmlChar* b = y != nullptr ? y->value.str : ys;
    return compare_strings_ws(a, xws, b, yws);
  }
  // Every other family needs both values; results are -1, 0, 1, 2 for unequal without order, or -2
  // when the families differ.
  if (x == nullptr || y == nullptr) return -2;
  if (is_decimal_family(xt)) {
    if (!is_decimal_family(yt)) return -2;
    return compare_decimals(x->value.decimal, y->value.decimal);
  }
  if (is_date_kind(xt)) {
    if (!is_date_kind(yt)) return -2;
    return compare_dates(*x, *y);
  }
  if (xt == XML_SCHEMAS_DURATION) {
    if (yt != XML_SCHEMAS_DURATION) return -2;
    return compare_durations(x->value.dur, y->value.dur);
  }
  if (xt == XML_SCHEMAS_FLOAT || xt == XML_SCHEMAS_DOUBLE) {
    if (yt != XML_SCHEMAS_FLOAT && yt != XML_SCHEMAS_DOUBLE) return -2;
    return compare_float_family(*x, *y);
  }
  if (xt == XML_SCHEMAS_BOOLEAN) {
    if (yt != XML_SCHEMAS_BOOLEAN) return -2;
    if (x->value.boolValue == y->value.boolValue) return 0;
    return x->value.boolValue ? 1 : -1;
  }
  if (is_name_kind(xt)) {
    if (!is_name_kind(yt)) return -2;
    // Names have no order: equal name and URI give 0, anything else 2.
    return xmlStrEqual(x->value.qname.name, y->value.qname.name) &&
                   xmlStrEqual(x->value.qname.uri, y->value.qname.uri)
               ? 0
               : 2;
  }
  if (xt == XML_SCHEMAS_HEXBINARY || xt == XML_SCHEMAS_BASE64BINARY) {
    if (yt != xt) return -2;
    // Binary values of the same type order first by length, then by their stored text bytes, so
    // hex "0A" sorts before "0B".
    if (x->value.binary.length != y->value.binary.length)
      return x->value.binary.length < y->value.binary.length ? -1 : 1;
    const char* a = reinterpret_cast<const char*>(x->value.binary.str);
    const char* b = reinterpret_cast<const char*>(y->value.binary.str);
    int c = std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return -2;
}

// The mode a built-in type carries by default: string preserves, normalizedString replaces, every
// other type collapses.
int default_ws(int code) {
  if (code == XML_SCHEMAS_STRING) return XML_SCHEMA_WS_PRESERVE;
  if (code == XML_SCHEMAS_NORMSTRING) return XML_SCHEMA_WS_REPLACE;
  return XML_SCHEMA_WS_COLLAPSE;
}

// The digits at s as a number, saturating at the largest unsigned long.
unsigned long leading_number(const xmlChar* s) {
  unsigned long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    unsigned long d = unsigned(*s - '0');
    // The test n > (max - d) / 10 holds exactly when n * 10 + d would overflow, so the count
    // sticks at the largest value: thirty nines read as ULONG_MAX.
    n = n > (~0UL - d) / 10 ? ~0UL : n * 10 + d;
  }
  return n;
}

// The facet's computed value read as a count: the digits after the sign
// (saturating). False when the value is not a usable whole number.
bool facet_number(const xmlSchemaFacet* facet, bool length_kind, unsigned long* out) {
  // Length facets accept a nonNegativeInteger or decimal value, digit facets a nonNegativeInteger
  // or positiveInteger value.
  const xmlSchemaVal* v = facet->val;
  if (v == nullptr) return false;
  bool kind_ok = length_kind
                     ? (v->valType == XML_SCHEMAS_NNINTEGER || v->valType == XML_SCHEMAS_DECIMAL)
                     : (v->valType == XML_SCHEMAS_NNINTEGER || v->valType == XML_SCHEMAS_PINTEGER);
  const xmlChar* s = v->value.decimal.str;
  if (!kind_ok || s == nullptr) return false;
  const char* dot = std::strchr(reinterpret_cast<const char*>(s), '.');
  // The text from the first dot must be exactly ".0": "+5.0" reads 5 (after skipping the sign
  // byte), "+5.5" is refused.
  if (dot == nullptr || std::strcmp(dot, ".0") != 0) return false;
  *out = leading_number(s + 1);
  return true;
}

bool is_length_facet(int kind) {
  return kind == FACET_LENGTH || kind == FACET_MIN_LENGTH || kind == FACET_MAX_LENGTH;
}

// The length of a value or text for the length facets; -1 when it cannot
// be measured (malformed UTF-8).
long measure_length(int code, const xmlChar* text, const xmlSchemaVal* val, int ws) {
  // Binary values measure their decoded length whatever code was passed.
  if (val != nullptr &&
      (val->valType == XML_SCHEMAS_HEXBINARY || val->valType == XML_SCHEMAS_BASE64BINARY))
    return long(val->value.binary.length);
  switch (code) {
    case XML_SCHEMAS_STRING:
      // A string collapses only under COLLAPSE; otherwise its UTF-8 characters are counted as
      // given.
      if (ws == XML_SCHEMA_WS_COLLAPSE) return collapsed_length(text);
      return text == nullptr ? 0 : xmlUTF8Strlen(text);
    case XML_SCHEMAS_NORMSTRING:
      // A normalizedString also collapses when the mode is unknown.
      if (ws == XML_SCHEMA_WS_COLLAPSE || ws == XML_SCHEMA_WS_UNKNOWN)
        return collapsed_length(text);
      return text == nullptr ? 0 : xmlUTF8Strlen(text);
    case XML_SCHEMAS_TOKEN:
    case XML_SCHEMAS_LANGUAGE:
    case XML_SCHEMAS_NMTOKEN:
    case XML_SCHEMAS_NAME:
    case XML_SCHEMAS_NCNAME:
    case XML_SCHEMAS_ID:
    case XML_SCHEMAS_IDREF:
    case XML_SCHEMAS_ANYURI:
      return collapsed_length(text);
    default:
      // Other types measure 0, so length facets see them as empty.
      return 0;
  }
}

int check_length(int kind, unsigned long length, unsigned long limit) {
  // For example maxLength 3 with length 4 gives the maxLength error; a kind not listed passes.
  if (kind == FACET_LENGTH && length != limit) return XML_SCHEMA_FACET_ERR_LENGTH;
  if (kind == FACET_MIN_LENGTH && length < limit) return XML_SCHEMA_FACET_ERR_MIN_LENGTH;
  if (kind == FACET_MAX_LENGTH && length > limit) return XML_SCHEMA_FACET_ERR_MAX_LENGTH;
  return 0;
}

// Whether the value's text (rather than the given text) is matched by a
// pattern: the string-like types, not QName.
bool pattern_uses_value_text(int code) {
  // Relies on the codes from TOKEN to ENTITIES being contiguous, with QName cut out of that range.
  return code == XML_SCHEMAS_STRING || code == XML_SCHEMAS_NORMSTRING ||
         (code >= XML_SCHEMAS_TOKEN && code <= XML_SCHEMAS_ENTITIES && code != XML_SCHEMAS_QNAME);
}

int check_digits(const xmlSchemaFacet* facet, const xmlSchemaVal* val) {
  unsigned long limit = 0;
  // The limit must read as a whole number and the value must be a decimal-family value with text,
  // else -1.
  if (!facet_number(facet, false, &limit)) return -1;
  if (val == nullptr || !is_decimal_family(val->valType) || val->value.decimal.str == nullptr)
    return -1;
  const xmlSchemaValDecimal& d = val->value.decimal;
  // Skips the sign byte, leaving integer digits, a dot, then fraction digits.
  const char* s = reinterpret_cast<const char*>(d.str) + 1;
  // An integer part of just 0, as in "0.5", contributes no digits.
  bool int_zero = s[0] == '0' && s[1] == '.';
  // A fraction of ".0" means no fraction digits whatever fracDigits holds.
  bool frac_zero = std::strcmp(s + d.intDigits, ".0") == 0;
  unsigned long frac = frac_zero ? 0 : unsigned(d.fracDigits);
  if (facet->facetType == FACET_FRACTION_DIGITS)
    return frac > limit ? XML_SCHEMA_FACET_ERR_FRACTION_DIGITS : 0;
  unsigned long total = (int_zero ? 0 : unsigned(d.intDigits)) + frac;
  // Zero counts no digits yet still needs one: "+0.0" counts 1 and "+12.345" counts 5.
  if (total == 0) total = 1;
  return total > limit ? XML_SCHEMA_FACET_ERR_TOTAL_DIGITS : 0;
}

int check_bound(const xmlSchemaFacet* facet, xmlSchemaVal* val) {
  // An incomparable pair gives -1, and an unordered result of 2 fails every bound.
  int c = xmlSchemaCompareValues(val, facet->val);
  if (c == -2) return -1;
  switch (facet->facetType) {
    case FACET_MIN_INCLUSIVE:
      return c == 0 || c == 1 ? 0 : XML_SCHEMA_FACET_ERR_MIN_INCLUSIVE;
    case FACET_MIN_EXCLUSIVE:
      return c == 1 ? 0 : XML_SCHEMA_FACET_ERR_MIN_EXCLUSIVE;
    case FACET_MAX_INCLUSIVE:
      return c == -1 || c == 0 ? 0 : XML_SCHEMA_FACET_ERR_MAX_INCLUSIVE;
    default:
      return c == -1 ? 0 : XML_SCHEMA_FACET_ERR_MAX_EXCLUSIVE;
  }
}

}  // namespace

int compare_decimals(const xmlSchemaValDecimal& x, const xmlSchemaValDecimal& y) {
  // Both zeros are checked first, so "+0.0" equals "-0.0" despite their signs.
  if (is_zero_decimal(x) && is_zero_decimal(y)) return 0;
  bool xn = x.str[0] == '-', yn = y.str[0] == '-';
  if (xn != yn) return xn ? -1 : 1;
  int c;
  // With equal signs, more integer digits means a larger magnitude.
  if (x.intDigits != y.intDigits) {
    c = x.intDigits < y.intDigits ? -1 : 1;
  } else {
    // Equal integer lengths align the dots, so byte order of the digit text follows numeric order:
    // "12.5" against "12.45" gives 1.
    int r = std::strcmp(reinterpret_cast<const char*>(x.str + 1),
                        reinterpret_cast<const char*>(y.str + 1));
    c = r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  // For negatives the magnitude order is flipped.
  return xn ? -c : c;
}

int compare_strings_ws(const xmlChar* x, int xws, const xmlChar* y, int yws) {
  // Modes outside PRESERVE to COLLAPSE, unknown included, make the strings incomparable.
  if (xws < XML_SCHEMA_WS_PRESERVE || xws > XML_SCHEMA_WS_COLLAPSE ||
      yws < XML_SCHEMA_WS_PRESERVE || yws > XML_SCHEMA_WS_COLLAPSE)
    return -2;
  // Two preserved strings only test equality: different texts give 2, not an order.
  if (xws == XML_SCHEMA_WS_PRESERVE && yws == XML_SCHEMA_WS_PRESERVE)
    return xmlStrEqual(x != nullptr ? x : reinterpret_cast<const xmlChar*>(""),
                       y != nullptr ? y : reinterpret_cast<const xmlChar*>(""))
               ? 0
               : 2;
  // Both texts are read normalized in step; the first differing byte decides and the end (-1)
  // sorts lowest, so "ab" is below "abc".
  WsReader a(x, xws), b(y, yws);
  while (true) {
    int ca = a.next(), cb = b.next();
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca < 0) return 0;
  }
}

// Counts characters of the collapsed text, each multibyte UTF-8 sequence once; null counts 0.
long collapsed_length(const xmlChar* s) {
  if (s == nullptr) return 0;
  long n = 0;
  WsReader r(s, XML_SCHEMA_WS_COLLAPSE);
  while (true) {
    int c = r.next();
    if (c < 0) return n;
    if (c >= 0x80) {
      // A lead byte: check the whole sequence, counted once.
      const xmlChar* start = r.p - 1;
      int len = 4;  // a shorter rest ends at the 0 byte, which fails the check
      if (xmlGetUTF8Char(start, &len) < 0) return -1;
      // Moving the reader past the whole sequence keeps continuation bytes from being counted
      // again.
      r.p = start + len;
    }
    ++n;
  }
}

}  // namespace qx::schemas

using namespace qx::schemas;

extern "C" {

QUARNIX_API int xmlSchemaCompareValuesWhtsp(xmlSchemaValPtr x, xmlSchemaWhitespaceValueType xws,
                                            xmlSchemaValPtr y, xmlSchemaWhitespaceValueType yws) {
  if (x == nullptr || y == nullptr) return -2;
  return compare_internal(x->valType, x, nullptr, xws, y->valType, y, nullptr, yws);
}

QUARNIX_API int xmlSchemaCompareValues(xmlSchemaValPtr x, xmlSchemaValPtr y) {
  if (x == nullptr || y == nullptr) return -2;
  // Each side uses its type's default mode, so two plain strings can only be equal or give 2.
  return compare_internal(x->valType, x, nullptr, default_ws(x->valType), y->valType, y, nullptr,
                          default_ws(y->valType));
}

QUARNIX_API int xmlSchemaIsBuiltInTypeFacet(xmlSchemaTypePtr type, int facetType) {
  // Answers 1 when the facet kind applies to the built-in type, 0 when not, -1 for a missing or
  // non-basic type.
  if (type == nullptr || type->type != XML_SCHEMA_TYPE_BASIC) return -1;
  // Relies on the four bound kinds having contiguous codes from minInclusive to maxExclusive.
  bool bound = facetType >= FACET_MIN_INCLUSIVE && facetType <= FACET_MAX_EXCLUSIVE;
  bool common =
      facetType == FACET_PATTERN || facetType == FACET_ENUMERATION || facetType == FACET_WHITESPACE;
  switch (type->builtinCode) {
    case XML_SCHEMAS_STRING:
    case XML_SCHEMAS_QNAME:
    case XML_SCHEMAS_NOTATION:
    case XML_SCHEMAS_ANYURI:
    case XML_SCHEMAS_HEXBINARY:
    case XML_SCHEMAS_BASE64BINARY:
      return common || is_length_facet(facetType) ? 1 : 0;
    case XML_SCHEMAS_DECIMAL:
      return bound || common || facetType == FACET_TOTAL_DIGITS ||
                     facetType == FACET_FRACTION_DIGITS
                 ? 1
                 : 0;
    case XML_SCHEMAS_BOOLEAN:
      return facetType == FACET_PATTERN || facetType == FACET_WHITESPACE ? 1 : 0;
    default:
      // Dates, durations, float and double take the bounds and the common facets; every other code
      // gets 0.
      if (is_date_kind(type->builtinCode) || type->builtinCode == XML_SCHEMAS_DURATION ||
          type->builtinCode == XML_SCHEMAS_FLOAT || type->builtinCode == XML_SCHEMAS_DOUBLE)
        return bound || common ? 1 : 0;
      return 0;
  }
}

QUARNIX_API int xmlSchemaValidateFacetWhtsp(xmlSchemaFacetPtr facet,
                                            xmlSchemaWhitespaceValueType fws,
                                            xmlSchemaValType valType, const xmlChar* value,
                                            xmlSchemaValPtr val, xmlSchemaWhitespaceValueType ws) {
  if (facet == nullptr) return -1;
  // 0 passes, a positive XML_SCHEMA_FACET_ERR_* code fails, -1 means the facet could not be
  // checked.
  switch (facet->facetType) {
    case FACET_MIN_INCLUSIVE:
    case FACET_MIN_EXCLUSIVE:
    case FACET_MAX_INCLUSIVE:
    case FACET_MAX_EXCLUSIVE:
      // Bound and digit checks work on val alone and ignore the text.
      return check_bound(facet, val);
    case FACET_TOTAL_DIGITS:
    case FACET_FRACTION_DIGITS:
      return check_digits(facet, val);
    case FACET_PATTERN: {
      if (value == nullptr) return -1;
      const xmlChar* text = value;
      // For string-like types the value's own text is matched rather than the given text, when it
      // has one.
      if (val != nullptr && pattern_uses_value_text(val->valType) && val->value.str != nullptr)
        text = val->value.str;
      int r = xmlRegexpExec(facet->regexp, text);
      if (r == 1) return 0;
      // Any other regexp result, such as a negative error, is returned unchanged.
      return r == 0 ? XML_SCHEMA_FACET_ERR_PATTERN : r;
    }
    case FACET_ENUMERATION: {
      // With a known mode the facet's value, or its text, is compared under fws against the value
      // or text under ws.
      if (ws != XML_SCHEMA_WS_UNKNOWN) {
        if (facet->val == nullptr) return -1;
        int c = compare_internal(facet->val->valType, facet->val, facet->value, fws, valType, val,
                                 value, ws);
        if (c == -2) return -1;
        return c == 0 ? 0 : XML_SCHEMA_FACET_ERR_ENUMERATION;
      }
      // Without a mode only the lexical texts are compared byte for byte.
      return xmlStrEqual(facet->value, value) ? 0 : XML_SCHEMA_FACET_ERR_ENUMERATION;
    }
    case FACET_LENGTH:
    case FACET_MIN_LENGTH:
    case FACET_MAX_LENGTH: {
      // QName and NOTATION pass length facets before the facet value is even read.
      if (valType == XML_SCHEMAS_QNAME || valType == XML_SCHEMAS_NOTATION) return 0;
      unsigned long limit = 0;
      if (!facet_number(facet, true, &limit)) return -1;
      long length = measure_length(valType, value, val, ws);
      if (length < 0) return -1;
      return check_length(facet->facetType, (unsigned long)length, limit);
    }
    // Other facet kinds, such as whiteSpace, pass here.
    default:
      return 0;
  }
}

QUARNIX_API int xmlSchemaValidateFacet(xmlSchemaTypePtr base, xmlSchemaFacetPtr facet,
                                       const xmlChar* value, xmlSchemaValPtr val) {
  int code;
  // The value's own type wins over the base type's code; with neither, -1.
  if (val != nullptr) {
    code = val->valType;
  } else if (base != nullptr) {
    code = base->builtinCode;
  } else {
    return -1;
  }
  // Unknown modes send enumeration to plain text equality and let measure_length use its defaults.
  return xmlSchemaValidateFacetWhtsp(facet, XML_SCHEMA_WS_UNKNOWN,
                                     static_cast<xmlSchemaValType>(code), value, val,
                                     XML_SCHEMA_WS_UNKNOWN);
}

QUARNIX_API int xmlSchemaValidateLengthFacetWhtsp(xmlSchemaFacetPtr facet, xmlSchemaValType valType,
                                                  const xmlChar* value, xmlSchemaValPtr val,
                                                  unsigned long* length,
                                                  xmlSchemaWhitespaceValueType ws) {
  // *length is cleared first and stays 0 when names skip the check or anything fails.
  if (length == nullptr) return -1;
  *length = 0;
  if (facet == nullptr || !is_length_facet(facet->facetType)) return -1;
  unsigned long limit = 0;
  if (!facet_number(facet, true, &limit)) return -1;
  // Here the facet value is read before names are let through, so an unreadable facet fails even
  // for QName.
  if (valType == XML_SCHEMAS_QNAME || valType == XML_SCHEMAS_NOTATION) return 0;
  long measured = measure_length(valType, value, val, ws);
  if (measured < 0) return -1;
  *length = (unsigned long)measured;
  return check_length(facet->facetType, *length, limit);
}

QUARNIX_API int xmlSchemaValidateLengthFacet(xmlSchemaTypePtr type, xmlSchemaFacetPtr facet,
                                             const xmlChar* value, xmlSchemaValPtr val,
                                             unsigned long* length) {
  if (type == nullptr) return -1;
  return xmlSchemaValidateLengthFacetWhtsp(facet, static_cast<xmlSchemaValType>(type->builtinCode),
                                           value, val, length, XML_SCHEMA_WS_UNKNOWN);
}

QUARNIX_API int xmlSchemaValidateListSimpleTypeFacet(xmlSchemaFacetPtr facet,
                                                     const xmlChar* /*value*/,
                                                     unsigned long actualLen,
                                                     unsigned long* expectedLen) {
  // actualLen is the item count worked out by the caller; value is not read.
  if (facet == nullptr) return -1;
  int kind = facet->facetType;
  if (!is_length_facet(kind)) return -1;
  unsigned long limit = 0;
  bool has = facet_number(facet, true, &limit);
  // A minLength with no usable value passes; length and maxLength without one compare against 0.
  if (kind == FACET_MIN_LENGTH && !has) return 0;
  int r = check_length(kind, actualLen, has ? limit : 0);
  // expectedLen is written only on failure, with the limit that was used.
  if (r != 0 && expectedLen != nullptr) *expectedLen = has ? limit : 0;
  return r;
}

QUARNIX_API unsigned long xmlSchemaGetFacetValueAsULong(xmlSchemaFacetPtr facet) {
  if (facet == nullptr || facet->val == nullptr || !is_decimal_family(facet->val->valType) ||
      facet->val->value.decimal.str == nullptr)
    return 0;
  // Digits after the sign byte, saturating, fraction ignored: "+12.0" gives 12; a facet without a
  // decimal value gives 0.
  return leading_number(facet->val->value.decimal.str + 1);
}

}  // extern "C"
