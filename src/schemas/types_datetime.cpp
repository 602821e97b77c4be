// Dates, times and durations: the one parser for the eight date/time
// forms, the duration parser, adding a duration to a date (to bring values
// to UTC), and the partial orders of dates and of durations.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "schemas/types_internal.h"

namespace qx::schemas {
namespace {

// Days per month in a common year, January first; days_in_month adds February's leap day.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before the first of each month, row 0 for common years and row 1 for leap years, so March
// 1st is day 60 of a common year and day 61 of a leap year.
constexpr int kDaysBefore[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
// For k from 0 to 11, the fewest days any k consecutive months can span: 28 for one month
// (February), 59 for two (February and March).
constexpr int kShortestDays[12] = {0, 28, 59, 89, 120, 150, 181, 212, 242, 273, 303, 334};
// The most days any k consecutive months can span: 31 for one month, 62 for two (July and August).
constexpr int kLongestDays[12] = {0, 31, 62, 92, 123, 153, 184, 215, 245, 276, 306, 337};

// Offsets up to +14:00 pass; +14:01 is rejected.
constexpr int kMaxTzMinutes = 14 * 60;
constexpr double kFourteenHours = 14 * 3600;

// 2000 and 2024 are leap years and 1900 is not; negative years work too, since only a zero
// remainder is tested.
bool is_leap(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// month must be 1..12, because it indexes kDaysInMonth directly.
int days_in_month(int month, int64_t year) {
  return month == 2 && is_leap(year) ? 29 : kDaysInMonth[month - 1];
}

bool is_digit(xmlChar c) { return c >= '0' && c <= '9'; }

// Floor division and the matching modulo.
int64_t floor_div(int64_t a, int64_t b) {
  // C++ division truncates toward zero, so when the remainder is non-zero and the signs differ,
  // one is taken off: floor_div(-7, 60) is -1, not 0.
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// The result takes b's sign: floor_mod(-7, 60) is 53, which is how date_add wraps minutes, hours
// and months back into range.
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// ---- parsing ----

struct Cursor {
  // Position in a NUL-terminated text; each parser below leaves it where it was when it fails, so
  // the caller can try another form from the same place.
  const xmlChar* p;

  // Reads exactly two digits, so in "123:" the '3' stands where time expects a colon and the parse
  // fails.
  bool two_digits(int* v) {
    if (!is_digit(p[0]) || !is_digit(p[1])) return false;
    *v = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    return true;
  }

  bool month(int* m) {
    const xmlChar* save = p;
    if (two_digits(m) && *m >= 1 && *m <= 12) return true;
    p = save;
    return false;
  }

  // Any day 1..31 passes here; callers check the real month length afterwards.
  bool day(int* d) {
    const xmlChar* save = p;
    if (two_digits(d) && *d >= 1 && *d <= 31) return true;
    p = save;
    return false;
  }

  // hh:mm:ss[.f+]; 24:00:00 is the only time with hour 24.
  bool time(xmlSchemaValDate* out) {
    const xmlChar* save = p;
    int h = 0, m = 0, s = 0;
    if (!two_digits(&h) || *p != ':') return fail(save);
    ++p;
    if (!two_digits(&m) || *p != ':') return fail(save);
    ++p;
    // Kept so the fraction is converted together with its whole seconds: "05.25" gives 5.25.
    const xmlChar* sec_start = p;
    if (!two_digits(&s)) return fail(save);
    double second = s;
    if (*p == '.') {
      ++p;
      if (!is_digit(*p)) return fail(save);
      while (is_digit(*p)) ++p;
      // strtod reads at most the digits scanned: copy a bounded prefix.
      char buf[64];
      size_t n = size_t(p - sec_start);
      // Digits past the buffer are dropped, which only costs precision.
      if (n > sizeof buf - 1) n = sizeof buf - 1;
      std::memcpy(buf, sec_start, n);
      buf[n] = 0;
      second = std::strtod(buf, nullptr);
    }
    if (h > 24 || m > 59) return fail(save);
    // Hour 24 is valid only as exactly 24:00:00, so 24:00:00.5 fails; a second of 60 or more fails
    // at any hour.
    bool ok =
        (h < 24 && m < 60 && second >= 0 && second < 60) || (h == 24 && m == 0 && second == 0);
    if (!ok) return fail(save);
    out->hour = unsigned(h);
    out->minute = unsigned(m);
    out->second = second;
    return true;
  }

  // An optional timezone: true when none starts here or one parsed.
  bool timezone(xmlSchemaValDate* out) {
    if (*p == 'Z') {
      ++p;
      out->tzFlag = 1;
      out->tzOffset = 0;
      return true;
    }
    // With no sign and no Z there is no timezone, yet the call succeeds without moving; the
    // caller's at_end then decides about any remaining text.
    if (*p != '+' && *p != '-') {
      out->tzFlag = 0;
      out->tzOffset = 0;
      return true;
    }
    bool neg = *p == '-';
    const xmlChar* save = p++;
    int h = 0, m = 0;
    if (!two_digits(&h) || *p != ':') return fail(save);
    ++p;
    if (!two_digits(&m) || h > 23 || m > 59) return fail(save);
    int total = h * 60 + m;
    // h is at most 23 already, so this only rejects totals from 14:01 to 23:59; "-05:30" is stored
    // as -330.
    if (total > kMaxTzMinutes) return fail(save);
    out->tzFlag = 1;
    out->tzOffset = neg ? -total : total;
    return true;
  }

  // An optional '-', at least 4 digits (no leading zero beyond 4), not 0,
  // within 64 bits.
  bool year(int64_t* y) {
    const xmlChar* save = p;
    bool neg = *p == '-';
    if (neg) ++p;
    const xmlChar* start = p;
    uint64_t v = 0;
    while (is_digit(*p)) {
      // The test keeps v * 10 + digit at or below INT64_MAX, so an oversized year fails instead of
      // wrapping.
      if (v > (uint64_t(INT64_MAX) - uint64_t(*p - '0')) / 10) return fail(save);
      v = v * 10 + uint64_t(*p - '0');
      ++p;
    }
    size_t n = size_t(p - start);
    // "0001" passes; "00001" and "123" fail, and "0000" fails because year zero is excluded.
    if (n < 4 || (n > 4 && *start == '0') || v == 0) return fail(save);
    *y = neg ? -int64_t(v) : int64_t(v);
    return true;
  }

  bool at_end() const { return *p == 0; }

  bool fail(const xmlChar* save) {
    p = save;
    return false;
  }
};

// Parses any of the forms; the kind found, or 0 when invalid.
int parse_any_date(int wanted, const xmlChar* text, xmlSchemaValDate* out) {
  // wanted only stops a "---" text from being read as a gMonth; otherwise the text alone picks the
  // kind, and parse_date compares it with what was asked.
  Cursor c{text};
  while (is_blank(*c.p)) ++c.p;
  int v = 0;
  if (c.p[0] == '-' && c.p[1] == '-' && c.p[2] == '-') {
    if (wanted == XML_SCHEMAS_GMONTH) return 0;
    c.p += 3;
    if (!c.day(&v)) return 0;
    out->day = unsigned(v);
    return c.timezone(out) && c.at_end() ? XML_SCHEMAS_GDAY : 0;
  }
  if (c.p[0] == '-' && c.p[1] == '-') {
    c.p += 2;
    if (!c.month(&v)) return 0;
    out->month = unsigned(v);
    const xmlChar* after_month = c.p;
    // A '-' after the month may start a day or a negative offset. The day counts only when its two
    // digits are not followed by ':', so "--05-05:00" backtracks and becomes a gMonth at -05:00.
    if (*c.p == '-') {
      ++c.p;
      int d = 0;
      // Days are checked against the leap year 2000, so "--02-29" passes and "--02-30" fails.
      if (c.day(&d) && *c.p != ':' && d <= days_in_month(int(out->month), 2000)) {
        out->day = unsigned(d);
        return c.timezone(out) && c.at_end() ? XML_SCHEMAS_GMONTHDAY : 0;
      }
      c.p = after_month;
    }
    return c.timezone(out) && c.at_end() ? XML_SCHEMAS_GMONTH : 0;
  }
  // A leading digit may begin a time or a year. The time is tried on a copy of the cursor, so
  // "2024-01-01", which fails at the '2' after "20", is then read as a year from the start.
  if (is_digit(*c.p)) {
    Cursor t = c;
    xmlSchemaValDate tv{};
    if (t.time(&tv) && t.timezone(&tv)) {
      if (!t.at_end()) return 0;
      *out = tv;
      return XML_SCHEMAS_TIME;
    }
  }
  int64_t year = 0;
  if (!c.year(&year)) return 0;
  out->year = year;
  // Each stop picks the shortest form, each with an optional timezone: "2024" is a gYear,
  // "2024-05" a gYearMonth and "2024-05-01" a date.
  if (*c.p != '-') return c.timezone(out) && c.at_end() ? XML_SCHEMAS_GYEAR : 0;
  ++c.p;
  if (!c.month(&v)) return 0;
  out->month = unsigned(v);
  if (*c.p != '-') return c.timezone(out) && c.at_end() ? XML_SCHEMAS_GYEARMONTH : 0;
  ++c.p;
  // The day must fit the parsed year: "2023-02-29" fails and "2024-02-29" passes.
  if (!c.day(&v) || v > days_in_month(int(out->month), year)) return 0;
  out->day = unsigned(v);
  if (*c.p != 'T') return c.timezone(out) && c.at_end() ? XML_SCHEMAS_DATE : 0;
  ++c.p;
  if (!c.time(out) || !c.timezone(out)) return 0;
  while (is_blank(*c.p)) ++c.p;
  return c.at_end() ? XML_SCHEMAS_DATETIME : 0;
}

// ---- arithmetic ----

// The duration added when shifting: months and days are always 0 here.
struct Shift {
  int64_t months;
  int64_t days;
  double seconds;
};

int64_t skip_zero_year(int64_t year, int64_t from) {
  if (year != 0) return year;
  // Year zero is skipped, so a step from 1 lands on -1 and a step from -1 lands on 1; only the
  // sign of from matters.
  return from > 0 ? -1 : 1;
}

// Years a parsed value can hold: the 64-bit range without its lowest value.
bool year_in_range(int64_t year) { return year != INT64_MIN; }

// d plus u, with d's offset folded in; false when the year leaves the
// 64-bit range.
bool date_add(const xmlSchemaVal& d, Shift u, xmlSchemaVal* out) {
  // Missing months and days count as 1, and the offset is moved into the seconds to add, so the
  // arithmetic below runs in UTC.
  xmlSchemaVal tmp = d;
  if (tmp.value.date.month == 0) tmp.value.date.month = 1;
  u.seconds -= double(tmp.value.date.tzOffset) * 60;
  tmp.value.date.tzOffset = 0;
  if (tmp.value.date.day == 0) tmp.value.date.day = 1;
  const xmlSchemaValDate& t = tmp.value.date;

  xmlSchemaVal r = d;
  xmlSchemaValDate& rd = r.value.date;
  int64_t months = int64_t(t.month) - 1 + u.months;
  rd.month = unsigned(floor_mod(months, 12) + 1);
  int64_t year = 0;
  // Years that overflow fail rather than wrap.
  if (__builtin_add_overflow(t.year, floor_div(months, 12), &year)) return false;
  rd.year = skip_zero_year(year, t.year);
  if (!year_in_range(rd.year)) return false;
  rd.tzFlag = t.tzFlag;
  rd.tzOffset = 0;

  double s = t.second + u.seconds;
  // Seconds wrap into [0, 60) by floor: -3600 gives 0 and -0.5 gives 59.5.
  rd.second = s == 0 ? 0 : s - 60 * std::floor(s / 60);
  // Checked before the int64 conversion; written as a negation so NaN fails as well.
  if (!(std::fabs(s) < 9e15)) return false;
  // Carries go from seconds to minutes, hours and days. For 2000-01-01T00:30:00+01:00, s is -3600,
  // the minutes fall to -30 and wrap to 30 with a carry of -1, and the hour wraps from -1 to 23,
  // carrying -1 into the day.
  int64_t carry = floor_div(int64_t(std::trunc(s)), 60);
  int64_t tm = int64_t(t.minute) + carry;
  rd.minute = unsigned(floor_mod(tm, 60));
  carry = floor_div(tm, 60);
  int64_t th = int64_t(t.hour) + carry;
  rd.hour = unsigned(floor_mod(th, 24));
  carry = floor_div(th, 24);

  int64_t day = t.day;
  int dim = days_in_month(int(rd.month), rd.year);
  // The day is clamped into the month before the carry is added.
  if (day > dim) day = dim;
  if (day < 1) day = 1;
  day += u.days + carry;
  // Steps a month at a time until the day fits. In the trace above, day 0 borrows December 1999's
  // 31 days and gives 1999-12-31T23:30:00.
  while (true) {
    if (day < 1) {
      int prev = rd.month == 1 ? 12 : int(rd.month) - 1;
      int64_t prev_year = rd.year;
      if (rd.month == 1) {
        if (__builtin_sub_overflow(rd.year, 1, &prev_year)) return false;
        prev_year = skip_zero_year(prev_year, rd.year);
        if (!year_in_range(prev_year)) return false;
      }
      day += days_in_month(prev, prev_year);
      rd.month = unsigned(prev);
      rd.year = prev_year;
    } else if (day > days_in_month(int(rd.month), rd.year)) {
      day -= days_in_month(int(rd.month), rd.year);
      if (rd.month == 12) {
        int64_t next_year = 0;
        if (__builtin_add_overflow(rd.year, 1, &next_year)) return false;
        rd.year = skip_zero_year(next_year, rd.year);
        rd.month = 1;
      } else {
        rd.month = rd.month + 1;
      }
    } else {
      break;
    }
  }
  rd.day = unsigned(day);

  // A value that is not a dateTime becomes one when the shift leaves any clock field non-zero; a
  // date at +01:00, for example, ends at 23:00 on the day before.
  if (r.valType != XML_SCHEMAS_DATETIME) {
    if (rd.second != 0 || rd.hour != 0 || rd.minute != 0) {
      r.valType = XML_SCHEMAS_DATETIME;
    } else if (r.valType != XML_SCHEMAS_DATE) {
      if (rd.month != 1 && rd.day != 1) {
        r.valType = XML_SCHEMAS_DATE;
      } else if (rd.month != 1) {
        r.valType = XML_SCHEMAS_GYEARMONTH;
      }
    }
  }
  *out = r;
  return true;
}

// v brought to UTC less `extra` seconds; a plain copy for the gregorian
// fragments and for a zero offset. False when the year overflows.
// A time at offset 0 still takes the day fields a shifted one gets (year
// 1, January 1st), so that times at different offsets compare by clock.
bool normalize(const xmlSchemaVal& v, double extra, xmlSchemaVal* out) {
  int k = v.valType;
  // Only times, dates and dateTimes with a non-zero offset are shifted; every other value, and
  // these kinds at offset 0, take the copy path.
  if ((k != XML_SCHEMAS_TIME && k != XML_SCHEMAS_DATE && k != XML_SCHEMAS_DATETIME) ||
      v.value.date.tzOffset == 0) {
    if (k == XML_SCHEMAS_TIME) return date_add(v, Shift{0, 0, 0}, out);
    *out = v;
    return true;
  }
  return date_add(v, Shift{0, 0, -extra}, out);
}

// Day number since the epoch of the proleptic calendar (years bounded by
// the caller so nothing overflows).
int64_t day_number(const xmlSchemaValDate& d) {
  int m = d.month == 0 ? 1 : int(d.month);
  int64_t y = d.year;
  int64_t base;
  if (y >= 1) {
    // Days in the whole years before y: 365 for y = 2 and 1461 for y = 5, since year 4 is a leap
    // year.
    base = (y - 1) * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400;
  } else {
    // Year -1's December 31st gives -365 + 334 + 31 = 0, which lies just before year 1's January
    // 1st, day 1.
    base = y * 365 + (y + 1) / 4 - (y + 1) / 100 + (y + 1) / 400;
  }
  return base + kDaysBefore[is_leap(y) ? 1 : 0][m - 1] + d.day;
}

double second_of_day(const xmlSchemaValDate& d) {
  // The offset is added in minutes; values that went through date_add have offset 0, so for them
  // this is plain clock time.
  return double(d.hour) * 3600 + (double(d.minute) + double(d.tzOffset)) * 60 + d.second;
}

int sign3(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }
int sign3(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// One bit per field a kind carries: 1 for the year, 2 the month, 4 the day and 8 the clock.
int date_mask(int kind) {
  switch (kind) {
    case XML_SCHEMAS_TIME:
      return 8;
    case XML_SCHEMAS_GDAY:
      return 4;
    case XML_SCHEMAS_GMONTH:
      return 2;
    case XML_SCHEMAS_GMONTHDAY:
      return 6;
    case XML_SCHEMAS_GYEAR:
      return 1;
    case XML_SCHEMAS_GYEARMONTH:
      return 3;
    case XML_SCHEMAS_DATE:
      return 7;
    default:
      return 15;
  }
}

// Different kinds: compare the fields both have, raw.
int compare_fields(const xmlSchemaVal& x, const xmlSchemaVal& y) {
  int xm = date_mask(x.valType);
  int ym = date_mask(y.valType);
  const xmlSchemaValDate& a = x.value.date;
  const xmlSchemaValDate& b = y.value.date;
  const int64_t fields[3][2] = {{a.year, b.year}, {a.month, b.month}, {a.day, b.day}};
  for (int i = 0; i < 3; ++i) {
    int bit = 1 << i;
    // A field held by only one of the two values gives 2, but only after every earlier shared
    // field was equal: 2000-05 against 2001-01-01 is -1, and against 2000-05-01 it is 2.
    if ((xm & bit) != (ym & bit)) return 2;
    if ((xm & bit) != 0) {
      int c = sign3(fields[i][0], fields[i][1]);
      if (c != 0) return c;
    }
  }
  if (xm != ym) return 2;
  if ((xm & 8) == 0) return 0;
  if (int c = sign3(int64_t(a.hour), int64_t(b.hour)); c != 0) return c;
  if (int c = sign3(int64_t(a.minute), int64_t(b.minute)); c != 0) return c;
  return sign3(a.second, b.second);
}

// Steps for one value with a timezone (z) and one without (n). z_first
// tells which was x. Returns the result, or 3 to go on with the rest.
int compare_mixed_tz(const xmlSchemaVal& z, const xmlSchemaVal& n, bool z_first) {
  xmlSchemaVal p, q, r;
  double e = z_first ? kFourteenHours : -kFourteenHours;
  // -2 when either value's year overflows. p is z brought to UTC; q is n normalised with e as
  // extra seconds.
  if (!normalize(z, 0, &p) || !normalize(n, e, &q)) return -2;
  int64_t dp = day_number(p.value.date), dq = day_number(q.value.date);
  if (z_first) {
    if (dp < dq) return -1;
    // A later day is not decided here and goes back to the caller as 3.
    if (dp > dq) return 3;
    if (second_of_day(p.value.date) < second_of_day(q.value.date)) return -1;
  } else {
    if (dq < dp) return -1;
    if (dq > dp) return 3;
    if (second_of_day(q.value.date) < second_of_day(p.value.date)) return -1;
  }
  // The second bound uses -e. A result of 1 means z lies past r; on the same day with a clock that
  // is not later, the result is 2.
  if (!normalize(n, -e, &r)) return -2;
  int64_t dr = day_number(r.value.date);
  double sp = second_of_day(p.value.date), sr = second_of_day(r.value.date);
  if (z_first) {
    if (dp > dr) return 1;
    if (dp == dr) return sp > sr ? 1 : 2;
  } else {
    if (dp < dr) return 1;
    if (dp == dr) return sr > sp ? 1 : 2;
  }
  return 3;
}

}  // namespace

int parse_date(int code, const xmlChar* text, xmlSchemaValDate* out) {
  xmlSchemaValDate d{};
  int kind = parse_any_date(code, text, &d);
  // The kind found must be the one asked for, so "2024-05" asked as a date gives 1; out is written
  // only on success.
  if (kind != code) return 1;
  *out = d;
  return 0;
}

int parse_duration(const xmlChar* text, xmlSchemaValDuration* out) {
  const xmlChar* p = text;
  while (is_blank(*p)) ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  // 'P' must follow the optional sign and have something after it, so "P" and "-P" are invalid.
  if (*p++ != 'P' || *p == 0) return 1;
  int64_t months = 0, days = 0;
  double seconds = 0;
  bool in_time = false;
  int next_field = 0;  // Y M D H M S as 0..5: each at most once, in order
  while (*p != 0) {
    if (*p == 'T') {
      if (in_time) return 1;
      in_time = true;
      // 'T' moves the order on to hours, and a 'T' at the very end fails, as in "P1DT".
      if (next_field < 3) next_field = 3;
      if (*++p == 0) return 1;
      continue;
    }
    if (!is_digit(*p)) return 1;
    int64_t n = 0;
    while (is_digit(*p)) {
      if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, *p - '0', &n)) return 1;
      ++p;
    }
    double fraction = 0;
    bool has_fraction = false;
    if (*p == '.') {
      // start is on the dot, so strtod reads ".5" as 0.5; the whole part n is added separately.
      const xmlChar* start = p++;
      if (!is_digit(*p)) return 1;
      while (is_digit(*p)) ++p;
      char buf[64];
      size_t len = size_t(p - start);
      if (len > sizeof buf - 1) len = sizeof buf - 1;
      std::memcpy(buf, start, len);
      buf[len] = 0;
      fraction = std::strtod(buf, nullptr);
      has_fraction = true;
    }
    int field;
    // 'M' means months before 'T' (field 1) and minutes after it (4); a letter in the wrong part
    // maps to -1.
    switch (*p) {
      case 'Y':
        field = in_time ? -1 : 0;
        break;
      case 'M':
        field = in_time ? 4 : 1;
        break;
      case 'D':
        field = in_time ? -1 : 2;
        break;
      case 'H':
        field = in_time ? 3 : -1;
        break;
      case 'S':
        field = in_time ? 5 : -1;
        break;
      default:
        field = -1;
    }
    // Fields must strictly increase, so "P1D2Y" and "P1Y1Y" fail; only seconds take a fraction, so
    // "P1.5D" fails.
    if (field < next_field || (has_fraction && field != 5)) return 1;
    next_field = field + 1;
    ++p;
    int64_t add_days = 0;
    switch (field) {
      case 0:
        if (n > INT64_MAX / 12) return 1;
        months = 12 * n;
        break;
      case 1:
        if (__builtin_add_overflow(months, n, &months)) return 1;
        break;
      case 2:
        days = n;
        break;
      case 3:
        // Only whole days leave the clock fields: "PT36H" gives 1 day and 43200 seconds.
        add_days = n / 24;
        seconds += double(n % 24) * 3600;
        break;
      case 4:
        add_days = n / 1440;
        seconds += double(n % 1440) * 60;
        break;
      default:
        add_days = n / 86400;
        seconds += double(n % 86400) + fraction;
        break;
    }
    if (__builtin_add_overflow(days, add_days, &days)) return 1;
  }
  // "PT23H60M" adds up to 86400 seconds, which become one more day, leaving the seconds in [0,
  // 86400).
  double whole_days = std::floor(seconds / 86400);
  if (__builtin_add_overflow(days, int64_t(whole_days), &days)) return 1;
  seconds -= whole_days * 86400;
  // The sign covers all parts: "-P1DT1H" stores -1 day and -3600 seconds.
  if (negative) {
    months = -months;
    days = -days;
    seconds = -seconds;
  }
  out->months = months;
  out->days = days;
  out->seconds = seconds;
  return 0;
}

xmlSchemaVal normalize_date(const xmlSchemaVal& v, double extra_seconds) {
  xmlSchemaVal out = v;
  // A value whose year would overflow is returned unshifted.
  if (!normalize(v, extra_seconds, &out)) out = v;
  return out;
}

int compare_dates(const xmlSchemaVal& x, const xmlSchemaVal& y) {
  const int64_t xy = x.value.date.year, yy = y.value.date.year;
  // The bound keeps day_number's year * 365 and the few hundred days added to it within int64.
  if (xy < -kMaxComparableYear || xy > kMaxComparableYear || yy < -kMaxComparableYear ||
      yy > kMaxComparableYear)
    return -2;
  bool xz = x.value.date.tzFlag != 0, yz = y.value.date.tzFlag != 0;
  // Exactly one value has a timezone; a result of 3 falls through to the plain comparisons.
  if (xz && !yz) {
    int r = compare_mixed_tz(x, y, true);
    if (r != 3) return r;
  } else if (yz && !xz) {
    int r = compare_mixed_tz(y, x, false);
    if (r != 3) return r;
  }
  if (x.valType != y.valType) return compare_fields(x, y);
  xmlSchemaVal p, q;
  if (!normalize(x, 0, &p) || !normalize(y, 0, &q)) return -2;
  int c = sign3(day_number(p.value.date), day_number(q.value.date));
  if (c != 0) return c;
  return sign3(second_of_day(p.value.date), second_of_day(q.value.date));
}

int compare_durations(const xmlSchemaValDuration& x, const xmlSchemaValDuration& y) {
  // 128-bit arithmetic: the differences of two 64-bit fields fit.
  __int128 m = __int128(x.months) - y.months;
  double s = x.seconds - y.seconds;
  // Whole days move from the seconds into d; rounding toward zero keeps the sign of the rest, so
  // 90000 s gives c = 1 and s = 3600.
  double c = std::trunc(s / 86400);
  s -= c * 86400;
  __int128 d = __int128(x.days) - y.days + __int128(c);
  if (m == 0) {
    if (d != 0) return d < 0 ? -1 : 1;
    return sign3(s, 0.0);
  }
  __int128 months, days;
  int sign;
  if (m > 0) {
    // When months, days and seconds all point the same way the order is clear; otherwise the
    // months are weighed against the days that point the other way.
    if (d >= 0 && s >= 0) return 1;
    months = m;
    days = -d;
    sign = 1;
  } else {
    if (d <= 0 && s <= 0) return -1;
    months = -m;
    days = d;
    sign = -1;
  }
  // Months become a range of days: each whole year counts 365, plus one leap day per four years
  // rounded up, and the leftover months come from the tables. One month against 30 days gives
  // 28..31 and so 2; against 32 days it gives -sign.
  __int128 years = months / 12;
  __int128 shortest = 0, longest = 0;
  if (years != 0) {
    if (years > kMaxComparableYear) return -2;
    longest = 365 * years + (years + 3) / 4;
    shortest = longest - 1;
  }
  int rest = int(months % 12);
  shortest += kShortestDays[rest];
  longest += kLongestDays[rest];
  if (shortest == days && longest == days) return 0;
  if (longest < days) return -sign;
  if (shortest > days) return sign;
  return 2;
}

}  // namespace qx::schemas
