// Canonical texts of typed values: strings under whitespace modes, numbers,
// dates brought to UTC, durations spelled out field by field, names.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarnix/text.h"
#include "schemas/types_internal.h"

namespace qx::schemas {
namespace {

constexpr size_t kBufSize = 128;

// Copies a C string with xmlStrdup; when that yields null it calls report_oom and still returns
// the null, which the public entry points turn into -1.
const xmlChar* dup_or_oom(const char* s) {
  xmlChar* c = xmlStrdup(reinterpret_cast<const xmlChar*>(s));
  if (c == nullptr) report_oom();
  return c;
}

// A copy of s, or "" for null.
const xmlChar* copy_or_empty(const xmlChar* s) {
  // A null source becomes an owned empty string, not null, so an absent string reads as "" rather
  // than as a memory failure.
  return dup_or_oom(s != nullptr ? reinterpret_cast<const char*>(s) : "");
}

// s collapsed (a copy when already collapsed); null on memory failure.
const xmlChar* collapsed_or_copy(const xmlChar* s) {
  // Testing first means a null from the collapse call below can only be a memory failure; either
  // way the caller gets its own copy to free.
  if (is_collapsed(s)) return dup_or_oom(reinterpret_cast<const char*>(s));
  xmlChar* c = xmlSchemaCollapseString(s);
  if (c == nullptr) report_oom();
  return c;
}

// s with tabs and line breaks replaced (a copy when there are none).
const xmlChar* replaced_or_copy(const xmlChar* s) {
  // Untouched text is copied; otherwise the replaced string is built, and a null result counts as
  // memory failure.
  if (!has_replaceable(s)) return dup_or_oom(reinterpret_cast<const char*>(s));
  xmlChar* c = xmlSchemaWhiteSpaceReplace(s);
  if (c == nullptr) report_oom();
  return c;
}

// Seconds as a plain decimal of up to 14 significant digits, never in
// exponent form, with two integer digits when `two_digits` (times).
void format_seconds(char* out, size_t size, double s, bool two_digits) {
  char buf[64];
  // Fourteen significant digits: 59.99999999999996 prints as "60", which the check below turns
  // into "59.999999999999" for times.
  std::snprintf(buf, sizeof buf, "%.14g", s);
  // Seconds just below 60 must not round up to a minute.
  if (two_digits && std::strtod(buf, nullptr) >= 60)
    std::snprintf(buf, sizeof buf, "59.999999999999");
  // %g switches to exponent form for tiny values, e.g. 0.00001 gives "1e-05"; reprinting with
  // %.20f and trimming trailing zeros, then a bare dot, yields "0.00001".
  if (std::strchr(buf, 'e') != nullptr) {
    std::snprintf(buf, sizeof buf, "%.20f", s);
    char* end = buf + std::strlen(buf);
    while (end > buf && end[-1] == '0') *--end = 0;
    if (end > buf && end[-1] == '.') *--end = 0;
  }
  // The leading zero pads only the time form: 5.5 becomes "05.5", while durations keep "5.5".
  std::snprintf(out, size, "%s%s", two_digits && s < 10 ? "0" : "", buf);
}

// A signed year with at least four digits: "-0044" for -44.
void format_year(char* out, size_t size, int64_t year) {
  // The magnitude is taken in unsigned arithmetic so the most negative year does not overflow; %04
  // pads it to "-0044", while 12345 stays "12345".
  if (year < 0) {
    std::snprintf(out, size, "-%04" PRIu64, uint64_t(0) - uint64_t(year));
  } else {
    std::snprintf(out, size, "%04" PRId64, year);
  }
}

// Works on the stored decimal text: null text gives null, a leading plus is dropped, and integer
// kinds lose a trailing ".0", so "+42.0" becomes "42" for an integer but "42.0" for a decimal.
const xmlChar* canon_decimal(const xmlSchemaVal& v, bool integer) {
  const char* s = reinterpret_cast<const char*>(v.value.decimal.str);
  if (s == nullptr) return nullptr;
  if (*s == '+') ++s;
  size_t len = std::strlen(s);
  if (integer && len >= 2 && std::strcmp(s + len - 2, ".0") == 0) len -= 2;
  xmlChar* c = xmlStrndup(reinterpret_cast<const xmlChar*>(s), int(len));
  if (c == nullptr) report_oom();
  return c;
}

// Finite values get one digit before the point, fourteen after and a signed exponent: 1.5 becomes
// "1.50000000000000e+00".
const xmlChar* canon_float(double d) {
  if (std::isnan(d)) return dup_or_oom("NaN");
  if (std::isinf(d)) return dup_or_oom(d > 0 ? "INF" : "-INF");
  char buf[kBufSize];
  std::snprintf(buf, sizeof buf, "%01.14e", d);
  return dup_or_oom(buf);
}

// With a zone flag the value is first brought to UTC by normalize_date and ends in "Z"; without
// one the stored fields print unchanged and no zone is written.
const xmlChar* canon_date(const xmlSchemaVal& v) {
  char buf[kBufSize];
  char year[32];
  char sec[64];
  bool utc = v.value.date.tzFlag != 0;
  xmlSchemaVal n = utc ? normalize_date(v, 0) : v;
  const xmlSchemaValDate& d = n.value.date;
  const char* z = utc ? "Z" : "";
  format_year(year, sizeof year, d.year);
  // Year and seconds come from the normalized copy; the g-kinds below read v directly and add no
  // zone marker.
  format_seconds(sec, sizeof sec, d.second, true);
  switch (v.valType) {
    case XML_SCHEMAS_TIME:
      // For example 13:05 and 9.5 seconds in UTC print as "13:05:09.5Z".
      std::snprintf(buf, sizeof buf, "%02u:%02u:%s%s", unsigned(d.hour), unsigned(d.minute), sec,
                    z);
      break;
    case XML_SCHEMAS_GDAY:
      std::snprintf(buf, sizeof buf, "---%02u", unsigned(v.value.date.day));
      break;
    case XML_SCHEMAS_GMONTH:
      std::snprintf(buf, sizeof buf, "--%02u", unsigned(v.value.date.month));
      break;
    case XML_SCHEMAS_GMONTHDAY:
      std::snprintf(buf, sizeof buf, "--%02u-%02u", unsigned(v.value.date.month),
                    unsigned(v.value.date.day));
      break;
    case XML_SCHEMAS_GYEAR:
      format_year(buf, sizeof buf, v.value.date.year);
      break;
    case XML_SCHEMAS_GYEARMONTH:
      // The year is formatted again from v, since the earlier one came from the normalized copy.
      format_year(year, sizeof year, v.value.date.year);
      std::snprintf(buf, sizeof buf, "%s-%02u", year, unsigned(v.value.date.month));
      break;
    case XML_SCHEMAS_DATE:
      std::snprintf(buf, sizeof buf, "%s-%02u-%02u%s", year, unsigned(d.month), unsigned(d.day), z);
      break;
    // Every other date kind, such as dateTime, prints the full form year-month-dayThh:mm:ss with
    // the optional "Z".
    default:
      std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02u:%02u:%s%s", year, unsigned(d.month),
                    unsigned(d.day), unsigned(d.hour), unsigned(d.minute), sec, z);
      break;
  }
  return dup_or_oom(buf);
}

// Months and days are taken as magnitudes, whole days inside the seconds join the days, and the
// rest splits into hours, minutes and seconds: months -14 with seconds -3725.5 give
// "-P1Y2M0DT1H2M5.5S".
const xmlChar* canon_duration(const xmlSchemaValDuration& u) {
  // Negating in unsigned arithmetic keeps the lowest stored value from overflowing.
  uint64_t months = u.months < 0 ? uint64_t(0) - uint64_t(u.months) : uint64_t(u.months);
  uint64_t days = u.days < 0 ? uint64_t(0) - uint64_t(u.days) : uint64_t(u.days);
  double a = std::fabs(u.seconds);
  double whole_days = std::floor(a / 86400);
  days += uint64_t(whole_days);
  double r = a - 86400 * whole_days;
  uint64_t hours = 0, minutes = 0;
  // When no seconds remain, hours and minutes stay 0 without dividing.
  if (r != 0) {
    hours = uint64_t(std::floor(r / 3600));
    r -= double(hours) * 3600;
    if (r != 0) {
      minutes = uint64_t(std::floor(r / 60));
      r -= double(minutes) * 60;
    }
  }
  char sec[64];
  format_seconds(sec, sizeof sec, r, false);
  // One minus sign is written when any field is negative; all fields print as magnitudes.
  bool negative = u.months < 0 || u.days < 0 || u.seconds < 0;
  char buf[kBufSize];
  // Every field is written even when zero, so an empty duration reads "P0Y0M0DT0H0M0S".
  std::snprintf(buf, sizeof buf,
                "%sP%" PRIu64 "Y%" PRIu64 "M%" PRIu64 "DT%" PRIu64 "H%" PRIu64 "M%sS",
                negative ? "-" : "", months / 12, months % 12, days, hours, minutes, sec);
  return dup_or_oom(buf);
}

// A null name gives null; without a URI the name stands alone, otherwise "{uri}name"; any failed
// allocation in the chain leaves null and is reported once.
const xmlChar* canon_qname(const xmlSchemaValQName& q) {
  if (q.name == nullptr) return nullptr;
  if (q.uri == nullptr) return dup_or_oom(reinterpret_cast<const char*>(q.name));
  xmlChar* s = xmlStrdup(reinterpret_cast<const xmlChar*>("{"));
  if (s != nullptr) s = xmlStrcat(s, q.uri);
  if (s != nullptr) s = xmlStrcat(s, reinterpret_cast<const xmlChar*>("}"));
  if (s != nullptr) s = xmlStrcat(s, q.name);
  if (s == nullptr) report_oom();
  return s;
}

// The canonical text (null: no text, or memory failure); *missing set
// when the type has none.
const xmlChar* canonical(const xmlSchemaVal& v, bool* missing) {
  *missing = false;
  // Text-bearing kinds copy or normalize their stored string; numeric, date, duration and name
  // kinds are rebuilt by the helpers above.
  int code = v.valType;
  switch (code) {
    case XML_SCHEMAS_STRING:
      return copy_or_empty(v.value.str);
    case XML_SCHEMAS_NORMSTRING:
      // A null normalizedString yields "" rather than a failure.
      if (v.value.str == nullptr) return copy_or_empty(nullptr);
      return replaced_or_copy(v.value.str);
    case XML_SCHEMAS_DECIMAL:
      return canon_decimal(v, false);
    case XML_SCHEMAS_HEXBINARY:
    case XML_SCHEMAS_BASE64BINARY:
      // Binary values keep their stored lexical text unchanged.
      return copy_or_empty(v.value.binary.str);
    case XML_SCHEMAS_BOOLEAN:
      return dup_or_oom(v.value.boolValue ? "true" : "false");
    case XML_SCHEMAS_FLOAT:
      // Widened to double so float and double share one format.
      return canon_float(double(v.value.floatValue));
    case XML_SCHEMAS_DOUBLE:
      return canon_float(v.value.doubleValue);
    case XML_SCHEMAS_DURATION:
      return canon_duration(v.value.dur);
    case XML_SCHEMAS_TOKEN:
    case XML_SCHEMAS_LANGUAGE:
    case XML_SCHEMAS_NMTOKEN:
    case XML_SCHEMAS_NAME:
    case XML_SCHEMAS_NCNAME:
    case XML_SCHEMAS_ID:
    case XML_SCHEMAS_IDREF:
    case XML_SCHEMAS_ENTITY:
    case XML_SCHEMAS_ANYURI:
    case XML_SCHEMAS_NOTATION: {
      // NOTATION keeps its name in the qname field, the others in str; a null string is returned
      // as null and so reported as failure.
      const xmlChar* s = code == XML_SCHEMAS_NOTATION ? v.value.qname.name : v.value.str;
      if (s == nullptr) return nullptr;
      return collapsed_or_copy(s);
    }
    case XML_SCHEMAS_QNAME:
      return canon_qname(v.value.qname);
    default:
      break;
  }
  // Every code from INTEGER through UBYTE is treated as an integer kind and loses its ".0".
  if (code >= XML_SCHEMAS_INTEGER && code <= XML_SCHEMAS_UBYTE) return canon_decimal(v, true);
  if (is_date_kind(code)) return canon_date(v);
  *missing = true;
  return dup_or_oom("???");
}

int finish(const xmlChar* text, bool missing, const xmlChar** out) {
  *out = text;
  if (text == nullptr) return -1;
  return missing ? 1 : 0;
}

}  // namespace

}  // namespace qx::schemas

using namespace qx::schemas;

extern "C" {

QUARNIX_API int xmlSchemaGetCanonValue(xmlSchemaValPtr val, const xmlChar** retValue) {
  // A null out-pointer fails without writing; otherwise *retValue is cleared first so every later
  // failure leaves it null.
  if (retValue == nullptr) return -1;
  *retValue = nullptr;
  if (val == nullptr) return -1;
  bool missing = false;
  const xmlChar* text = canonical(*val, &missing);
  return finish(text, missing, retValue);
}

QUARNIX_API int xmlSchemaGetCanonValueWhtsp(xmlSchemaValPtr val, const xmlChar** retValue,
                                            xmlSchemaWhitespaceValueType ws) {
  if (retValue == nullptr) return -1;
  *retValue = nullptr;
  if (val == nullptr || ws < XML_SCHEMA_WS_PRESERVE || ws > XML_SCHEMA_WS_COLLAPSE) return -1;
  const xmlChar* s = val->value.str;
  if (val->valType == XML_SCHEMAS_NORMSTRING) {
    if (s == nullptr) return finish(copy_or_empty(nullptr), false, retValue);
    // A normalizedString is replaced under PRESERVE and REPLACE alike and collapsed only under
    // COLLAPSE.
    return finish(ws == XML_SCHEMA_WS_COLLAPSE ? collapsed_or_copy(s) : replaced_or_copy(s), false,
                  retValue);
  }
  if (val->valType == XML_SCHEMAS_STRING) {
    if (s == nullptr) return finish(copy_or_empty(nullptr), false, retValue);
    // A string follows the mode exactly: replace, collapse, or a plain copy under PRESERVE.
    const xmlChar* text = ws == XML_SCHEMA_WS_REPLACE    ? replaced_or_copy(s)
                          : ws == XML_SCHEMA_WS_COLLAPSE ? collapsed_or_copy(s)
                                                         : copy_or_empty(s);
    return finish(text, false, retValue);
  }
  // All other types ignore ws and take their usual canonical text.
  return xmlSchemaGetCanonValue(val, retValue);
}

}  // extern "C"
