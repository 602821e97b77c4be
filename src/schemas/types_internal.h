// Shared pieces of the built-in datatype layer: the lazily built type
// table, value allocation, whitespace scanning, and the date, duration and
// decimal primitives that parsing, comparison and canonical texts share.
#ifndef QUARNIX_SRC_SCHEMAS_TYPES_INTERNAL_H
#define QUARNIX_SRC_SCHEMAS_TYPES_INTERNAL_H

#include <cstdint>

#include "quarnix/schema_types.h"

namespace qx::schemas {

inline constexpr int kMaxBuiltinCode = XML_SCHEMAS_ANYSIMPLETYPE;

// The largest year a date comparison accepts: INT64_MAX / 366.
inline constexpr int64_t kMaxComparableYear = INT64_MAX / 366;

inline bool is_blank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when value has no leading, trailing or doubled blank and no tab,
// line feed or carriage return (collapsing would not change it).
bool is_collapsed(const xmlChar* value);
// True when value holds a tab, line feed or carriage return.
bool has_replaceable(const xmlChar* value);

// Builds the table if needed; false when that failed (reported).
[[nodiscard]] bool ensure_types();

// Reports an out-of-memory error in the datatype domain.
[[gnu::cold]] void report_oom();

// A zeroed value of the given code, or null (reported).
[[nodiscard]] xmlSchemaValPtr new_value(int code);

// True for the string family of the comparison (and the string-like
// values that own `str`).
bool is_string_family(int code);
// True for decimal and the integer types.
bool is_decimal_family(int code);
// True for the date/time kinds 4..11.
inline bool is_date_kind(int code) {
  return code >= XML_SCHEMAS_TIME && code <= XML_SCHEMAS_DATETIME;
}

// Order of two normalised decimal texts: -1, 0 or 1.
int compare_decimals(const xmlSchemaValDecimal& x, const xmlSchemaValDecimal& y);

// Parses a date/time text of kind `code` into v (fields only). 0 valid, 1
// invalid.
int parse_date(int code, const xmlChar* text, xmlSchemaValDate* out);
// Parses a duration text. 0 valid, 1 invalid.
int parse_duration(const xmlChar* text, xmlSchemaValDuration* out);

// Comparison of two date/time values (-1, 0, 1, 2, -2).
int compare_dates(const xmlSchemaVal& x, const xmlSchemaVal& y);
// Comparison of two durations (-1, 0, 1, 2, -2).
int compare_durations(const xmlSchemaValDuration& x, const xmlSchemaValDuration& y);
// v shifted to UTC (a plain copy when it has no offset or is a
// gregorian fragment), with extra_seconds subtracted as well.
xmlSchemaVal normalize_date(const xmlSchemaVal& v, double extra_seconds);

// Comparison of two texts as normalised in their whitespace modes.
int compare_strings_ws(const xmlChar* x, int xws, const xmlChar* y, int yws);

// Number of UTF-8 characters of s once collapsed; -1 on a malformed
// sequence.
long collapsed_length(const xmlChar* s);

// The driver behind the three checking entry points.
int validate_atomic(xmlSchemaTypePtr type, const xmlChar* value, xmlSchemaValPtr* val,
                    xmlNodePtr node, bool normalize, bool reapply_replace, bool build_strings);

}  // namespace qx::schemas

#endif  // QUARNIX_SRC_SCHEMAS_TYPES_INTERNAL_H
