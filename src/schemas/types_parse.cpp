// Checking a text against a built-in type: whitespace normalisation, the
// lexical rules of every family except dates and durations, the typed
// values they build, and the document side effects of ID, IDREF(S),
// ENTITY(IES) and NOTATION.
#include <climits>
#include <cstdio>
#include <cstring>

#include "quarnix/dtd.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/owner.h"
#include "schemas/types_internal.h"

namespace qx::schemas {
namespace {

using Text = Owner<xmlChar>;

const xmlChar* skip_blanks(const xmlChar* p) {
  while (is_blank(*p)) ++p;
  return p;
}

bool is_digit(xmlChar c) { return c >= '0' && c <= '9'; }
bool is_alpha(xmlChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A copy of text without leading and trailing blanks; null on memory
// failure (reported).
xmlChar* trimmed_copy(const xmlChar* text) {
  const xmlChar* start = skip_blanks(text);
  const xmlChar* end = start + std::strlen(reinterpret_cast<const char*>(start));
  while (end > start && is_blank(end[-1])) --end;
  xmlChar* copy = xmlStrndup(start, int(end - start));
  if (copy == nullptr) report_oom();
  return copy;
}

// A copy of text (reported on failure).
xmlChar* copy_text(const xmlChar* text) {
  xmlChar* copy = xmlStrdup(text);
  if (copy == nullptr) report_oom();
  return copy;
}

// Stores a string-like value owning a copy of text when one is wanted.
// 0, or -1 on memory failure.
int store_string(xmlSchemaValPtr* val, int code, const xmlChar* text) {
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(code);
  if (v == nullptr) return -1;
  if ((v->value.str = copy_text(text)) == nullptr) {
    xmlFree(v);
    return -1;
  }
  *val = v;
  return 0;
}

// The text collapsed (a new string, or a copy when already collapsed).
xmlChar* collapsed_copy(const xmlChar* text) {
  // Both branches return a new string the caller owns, so it can be freed without knowing which
  // path ran.
  if (is_collapsed(text)) return copy_text(text);
  xmlChar* c = xmlSchemaCollapseString(text);
  if (c == nullptr) report_oom();
  return c;
}

// ---- language ----

// 1..8 letters, then groups of '-' and 1..8 letters or digits.
bool is_language(const xmlChar* p) {
  // "en-US" passes; "en-" and a nine-letter first part fail.
  int n = 0;
  while (is_alpha(p[n])) ++n;
  if (n < 1 || n > 8) return false;
  p += n;
  while (*p == '-') {
    ++p;
    n = 0;
    while (is_alpha(p[n]) || is_digit(p[n])) ++n;
    if (n < 1 || n > 8) return false;
    p += n;
  }
  return *p == 0;
}

// ---- decimals and integers ----

// Parses a decimal (fraction allowed) or integer text into its normalised
// form. 0 valid, 1 invalid, -1 memory failure.
int parse_decimal(const xmlChar* text, bool integer, xmlSchemaValDecimal* out, bool* negative) {
  const xmlChar* p = skip_blanks(text);
  *negative = false;
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  const xmlChar* int_start = p;
  while (is_digit(*p)) ++p;
  const xmlChar* int_end = p;
  const xmlChar* frac_start = p;
  const xmlChar* frac_end = p;
  // Integer types reject any dot, so "5.0" is not an int.
  if (!integer && *p == '.') {
    frac_start = ++p;
    while (is_digit(*p)) ++p;
    frac_end = p;
  }
  // A digit is needed on one side of the dot or the other: "." and "-" fail, while ".5" and "5."
  // pass.
  if (int_end == int_start && frac_end == frac_start) return 1;
  p = skip_blanks(p);
  if (*p != 0) return 1;
  while (int_start < int_end && *int_start == '0') ++int_start;
  while (frac_end > frac_start && frac_end[-1] == '0') --frac_end;
  // After leading integer zeros and trailing fraction zeros are dropped, equal numbers share one
  // text: " -007.50 " becomes "-7.5" and ".0" becomes "+0.0".
  size_t int_len = size_t(int_end - int_start);
  size_t frac_len = size_t(frac_end - frac_start);
  // The digit counts end up in int fields, so texts too long for them are invalid.
  if (int_len + frac_len > size_t(INT_MAX) - 8) return 1;
  if (out == nullptr) return 0;
  size_t int_digits = int_len == 0 ? 1 : int_len;
  size_t frac_digits = frac_len == 0 ? 1 : frac_len;
  // The digits, plus one byte each for the sign, the dot and the terminator; an empty part still
  // gets one '0'.
  auto* s = static_cast<xmlChar*>(xmlMallocAtomic(int_digits + frac_digits + 3));
  if (s == nullptr) {
    report_oom();
    return -1;
  }
  xmlChar* w = s;
  *w++ = *negative ? '-' : '+';
  if (int_len == 0) {
    *w++ = '0';
  } else {
    std::memcpy(w, int_start, int_len);
    w += int_len;
  }
  *w++ = '.';
  if (frac_len == 0) {
    *w++ = '0';
  } else {
    std::memcpy(w, frac_start, frac_len);
    w += frac_len;
  }
  *w = 0;
  out->str = s;
  out->intDigits = int(int_digits);
  out->fracDigits = int(frac_digits);
  return 0;
}

bool is_zero(const xmlSchemaValDecimal& d) {
  // The sign is skipped, so "+0.0" and "-0.0" are both zero.
  return std::strcmp(reinterpret_cast<const char*>(d.str + 1), "0.0") == 0;
}

// The bounds of the integer types, as normalised texts; null: unbounded.
struct IntRange {
  // The bounds are written in the normalised form, so compare_decimals takes them like any parsed
  // value.
  const char* min;
  const char* max;
};

IntRange int_range(int code) {
  switch (code) {
    case XML_SCHEMAS_INT:
      return {"-2147483648.0", "+2147483647.0"};
    case XML_SCHEMAS_UINT:
      return {"+0.0", "+4294967295.0"};
    case XML_SCHEMAS_LONG:
      return {"-9223372036854775808.0", "+9223372036854775807.0"};
    case XML_SCHEMAS_ULONG:
      return {"+0.0", "+18446744073709551615.0"};
    case XML_SCHEMAS_SHORT:
      return {"-32768.0", "+32767.0"};
    case XML_SCHEMAS_USHORT:
      return {"+0.0", "+65535.0"};
    case XML_SCHEMAS_BYTE:
      return {"-128.0", "+127.0"};
    case XML_SCHEMAS_UBYTE:
      return {"+0.0", "+255.0"};
    case XML_SCHEMAS_NPINTEGER:
      return {nullptr, "+0.0"};
    case XML_SCHEMAS_NNINTEGER:
      return {"+0.0", nullptr};
    default:
      return {nullptr, nullptr};
  }
}

xmlSchemaValDecimal limit(const char* s) {
  const char* dot = std::strchr(s, '.');
  // intDigits counts what lies between the sign and the dot: "+255.0" gives 3.
  return {reinterpret_cast<xmlChar*>(const_cast<char*>(s)), int(dot - s - 1), 1};
}

int check_decimal(int code, const xmlChar* text, xmlSchemaValPtr* val) {
  bool integer = code != XML_SCHEMAS_DECIMAL;
  xmlSchemaValDecimal d{};
  bool negative = false;
  int ret = parse_decimal(text, integer, &d, &negative);
  if (ret != 0) return ret;
  // Holds the digit text until the value takes it; each early return below frees it.
  Text owned(d.str);
  // Zero is neither negative nor positive: "-0" becomes "-0.0", which is zero and so fails here,
  // and "+0" fails the positive check.
  if (code == XML_SCHEMAS_NINTEGER && (is_zero(d) || d.str[0] != '-')) return 1;
  if (code == XML_SCHEMAS_PINTEGER && (negative || is_zero(d))) return 1;
  IntRange r = int_range(code);
  if (r.min != nullptr && compare_decimals(d, limit(r.min)) < 0) return 1;
  if (r.max != nullptr && compare_decimals(d, limit(r.max)) > 0) return 1;
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(code);
  if (v == nullptr) return -1;
  // The value now holds the digit text, so owned gives it up just below.
  v->value.decimal = d;
  (void)owned.release();
  *val = v;
  return 0;
}

// ---- float and double ----

// The lexical form of a float or double: special values, or a sign,
// digits, an optional fraction and exponent.
bool float_lexical(const xmlChar* p) {
  // "1.", ".5" and "1e-3" pass; ".", "e5" and "1e" fail.
  p = skip_blanks(p);
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return false;
    while (is_digit(*p)) ++p;
  }
  return *skip_blanks(p) == 0;
}

int check_float(int code, const xmlChar* text, xmlSchemaValPtr* val) {
  const xmlChar* p = skip_blanks(text);
  const char* s = reinterpret_cast<const char*>(p);
  double special = 0;
  bool is_special = true;
  // A special value must match the rest of the text exactly after the leading blanks; any other
  // text goes through the numeric grammar.
  if (std::strcmp(s, "NaN") == 0) {
    special = __builtin_nan("");
  } else if (std::strcmp(s, "INF") == 0) {
    special = __builtin_inf();
  } else if (std::strcmp(s, "-INF") == 0) {
    special = -__builtin_inf();
  } else {
    is_special = false;
    if (!float_lexical(p)) return 1;
  }
  // Converted into a local value first, so a check with no val allocates nothing.
  xmlSchemaVal tmp{};
  tmp.valType = code;
  if (code == XML_SCHEMAS_FLOAT) {
    if (is_special) {
      tmp.value.floatValue = float(special);
    } else if (std::sscanf(s, "%f", &tmp.value.floatValue) != 1) {
      return 1;
    }
  } else {
    if (is_special) {
      tmp.value.doubleValue = special;
    } else if (std::sscanf(s, "%lf", &tmp.value.doubleValue) != 1) {
      return 1;
    }
  }
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(code);
  if (v == nullptr) return -1;
  v->value = tmp.value;
  *val = v;
  return 0;
}

// ---- binary ----

int hex_value(xmlChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int check_hex(const xmlChar* text, xmlSchemaValPtr* val) {
  const xmlChar* start = skip_blanks(text);
  const xmlChar* p = start;
  while (hex_value(*p) >= 0) ++p;
  size_t n = size_t(p - start);
  // Only hex digits between the blanks, an even number of them, with the byte count fitting an
  // unsigned: "0a1" fails.
  if (*skip_blanks(p) != 0 || n % 2 != 0 || n / 2 > UINT_MAX) return 1;
  if (val == nullptr) return 0;
  auto* s = static_cast<xmlChar*>(xmlMallocAtomic(n + 1));
  if (s == nullptr) {
    report_oom();
    return -1;
  }
  // Stored in uppercase: "0a1B" becomes "0A1B" with a length of 2.
  for (size_t i = 0; i < n; ++i) s[i] = "0123456789ABCDEF"[hex_value(start[i])];
  s[n] = 0;
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_HEXBINARY);
  if (v == nullptr) {
    xmlFree(s);
    return -1;
  }
  v->value.binary.str = s;
  v->value.binary.length = unsigned(n / 2);
  *val = v;
  return 0;
}

int base64_value(xmlChar c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int check_base64(const xmlChar* text, xmlSchemaValPtr* val) {
  size_t n = 0;
  size_t pad = 0;
  int last = 0;
  for (const xmlChar* p = text; *p != 0; ++p) {
    if (*p == '=') {
      ++pad;
      continue;
    }
    int v = base64_value(*p);
    if (v < 0) continue;  // ignored byte
    // An alphabet character after any '=' is invalid.
    if (pad > 0) return 1;
    ++n;
    last = v;
  }
  if (pad > 2) return 1;
  if (pad == 0 && n % 4 != 0) return 1;
  // One '=' needs 3 characters in the last group and a last character whose low 2 bits, which
  // decode to nothing, are zero; two '=' need 2 characters and 4 zero bits. "QQ==" passes and
  // "QR==" fails.
  if (pad == 1 && (n % 4 != 3 || last % 4 != 0)) return 1;
  if (pad == 2 && (n % 4 != 2 || last % 16 != 0)) return 1;
  // 3 bytes per full group, plus 2 or 1 for a padded one: "QUJD" gives 3 and "QQ==" gives 1.
  size_t length = n / 4 * 3 + (pad == 1 ? 2 : pad == 2 ? 1 : 0);
  if (length > UINT_MAX) return 1;
  if (val == nullptr) return 0;
  // The stored text keeps only the alphabet characters and the '=' signs, in order, which is
  // exactly n + pad bytes.
  auto* s = static_cast<xmlChar*>(xmlMallocAtomic(n + pad + 1));
  if (s == nullptr) {
    report_oom();
    return -1;
  }
  xmlChar* w = s;
  for (const xmlChar* p = text; *p != 0; ++p) {
    if (*p == '=' || base64_value(*p) >= 0) *w++ = *p;
  }
  *w = 0;
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_BASE64BINARY);
  if (v == nullptr) {
    xmlFree(s);
    return -1;
  }
  v->value.binary.str = s;
  v->value.binary.length = unsigned(length);
  *val = v;
  return 0;
}

// ---- QName and NOTATION ----

// Splits text at its first colon and resolves the prefix (or the default
// namespace) at node. Stores the local part and the namespace name when
// wanted. 0 resolved, 1 unknown prefix, -1 memory failure.
int resolve_qname(const xmlChar* text, xmlNodePtr node, xmlChar** local, xmlChar** uri) {
  Text trimmed(trimmed_copy(text));
  if (!trimmed) return -1;
  int colon = 0;
  const xmlChar* local_part = xmlSplitQName3(trimmed.get(), &colon);
  Text prefix;
  // With a prefix, colon holds its length and the prefix is copied out; otherwise the whole
  // trimmed text is the local part and prefix stays null.
  if (local_part != nullptr) {
    prefix.reset(xmlStrndup(trimmed.get(), colon));
    if (!prefix) {
      report_oom();
      return -1;
    }
  } else {
    local_part = trimmed.get();
  }
  xmlNsPtr ns = xmlSearchNs(node->doc, node, prefix.get());
  // An unknown prefix fails, while an unprefixed name with no default namespace is accepted and
  // gets no uri.
  if (ns == nullptr && prefix) return 1;
  // With no local, the name is only checked and nothing is copied.
  if (local == nullptr) return 0;
  Text l(copy_text(local_part));
  if (!l) return -1;
  if (ns != nullptr && ns->href != nullptr) {
    *uri = copy_text(ns->href);
    if (*uri == nullptr) return -1;
  }
  *local = l.release();
  return 0;
}

// Takes both strings: on failure they are freed here, and on success the value holds them.
int store_qname(xmlSchemaValPtr* val, int code, xmlChar* name, xmlChar* uri) {
  xmlSchemaValPtr v = new_value(code);
  if (v == nullptr) {
    xmlFree(name);
    xmlFree(uri);
    return -1;
  }
  v->value.qname.name = name;
  v->value.qname.uri = uri;
  *val = v;
  return 0;
}

int check_qname(int code, const xmlChar* text, xmlSchemaValPtr* val, xmlNodePtr node) {
  int ret = xmlValidateQName(text, 1);
  if (ret != 0) return ret;
  xmlChar* name = nullptr;
  xmlChar* uri = nullptr;
  // Without a node nothing is resolved; the whole text becomes the name and uri stays null.
  if (node != nullptr) {
    ret = resolve_qname(text, node, val != nullptr ? &name : nullptr, &uri);
    if (ret != 0) return ret;
  }
  if (code == XML_SCHEMAS_NOTATION) {
    // node and its document exist here, because check_text returns 3 for NOTATION without them.
    // The text is looked up in the internal subset, then in the external one.
    xmlDocPtr doc = node->doc;
    if (xmlGetDtdNotationDesc(doc->intSubset, text) == nullptr &&
        xmlGetDtdNotationDesc(doc->extSubset, text) == nullptr) {
      xmlFree(name);
      xmlFree(uri);
      return 1;
    }
  }
  if (val == nullptr) return 0;
  if (node == nullptr && (name = copy_text(text)) == nullptr) return -1;
  return store_qname(val, code, name, uri);
}

// ---- anyURI ----

bool uri_escaped(xmlChar c) {
  // Control and non-ASCII bytes, the space and the listed characters become '_' before parsing, so
  // only the remaining structure decides whether the text parses.
  return c < '!' || c > '~' || std::strchr("\"'<>\\^`{|}", c) != nullptr;
}

int check_any_uri(const xmlChar* text, xmlSchemaValPtr* val) {
  // An empty text is a valid anyURI and is stored as is.
  if (*text == 0) return store_string(val, XML_SCHEMAS_ANYURI, text);
  Text collapsed(collapsed_copy(text));
  if (!collapsed) return -1;
  Text escaped(copy_text(collapsed.get()));
  if (!escaped) return -1;
  for (xmlChar* p = escaped.get(); *p != 0; ++p) {
    if (uri_escaped(*p)) *p = '_';
  }
  xmlURIPtr uri = nullptr;
  int ret = xmlParseURISafe(reinterpret_cast<const char*>(escaped.get()), &uri);
  xmlFreeURI(uri);
  // A negative result counts as a memory failure and a positive one as an invalid URI.
  if (ret < 0) {
    report_oom();
    return -1;
  }
  if (ret != 0) return 1;
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_ANYURI);
  if (v == nullptr) return -1;
  // The value keeps the collapsed text, not the copy used for parsing.
  v->value.str = collapsed.release();
  *val = v;
  return 0;
}

// ---- lists ----

// Checks each whitespace-separated item of text against item_code. The
// number of items, or -1 when an item fails (or memory runs out: then
// *oom is set).
long check_list(int item_code, const xmlChar* text, xmlNodePtr node, bool* oom) {
  *oom = false;
  // Items are cut out by writing NULs into the text, so the list works on its own copy.
  Text copy(copy_text(text));
  if (!copy) {
    *oom = true;
    return -1;
  }
  xmlSchemaTypePtr item = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValType>(item_code));
  long count = 0;
  xmlChar* p = copy.get();
  while (true) {
    while (is_blank(*p)) ++p;
    if (*p == 0) break;
    xmlChar* start = p;
    while (*p != 0 && !is_blank(*p)) ++p;
    // Saved before the blank is overwritten, so the loop knows when the item it cut out was the
    // last one.
    bool last = *p == 0;
    *p = 0;
    // Each item is normalised and built into no value, but node is passed on, so IDREF and ENTITY
    // side effects run for each item.
    int ret = validate_atomic(item, start, nullptr, node, true, true, false);
    if (ret != 0) {
      if (ret < 0) *oom = true;
      return -1;
    }
    ++count;
    if (last) break;
    ++p;
  }
  // Zero for a text that holds only blanks.
  return count;
}

xmlAttrPtr as_attr(xmlNodePtr node) {
  // Only attribute nodes get the ID, IDREF and ENTITY side effects.
  if (node == nullptr || node->type != XML_ATTRIBUTE_NODE) return nullptr;
  return reinterpret_cast<xmlAttrPtr>(node);
}

// ---- the name family with document side effects ----

int check_id(const xmlChar* text, xmlSchemaValPtr* val, xmlNodePtr node) {
  int ret = xmlValidateNCName(text, 1);
  if (ret != 0) return ret;
  xmlAttrPtr attr = as_attr(node);
  // An attribute already typed ID is not added again; otherwise the trimmed value is added, and a
  // 0 from xmlAddIDSafe gives 2.
  if (attr != nullptr && attr->attrType != XML_ATTR_TYPE_ID) {
    Text trimmed(trimmed_copy(text));
    if (!trimmed) return -1;
    ret = xmlAddIDSafe(attr, trimmed.get());
    if (ret < 0) {
      report_oom();
      return -1;
    }
    if (ret == 0) return 2;
  }
  return store_string(val, XML_SCHEMAS_ID, text);
}

int check_idref(const xmlChar* text, xmlSchemaValPtr* val, xmlNodePtr node) {
  int ret = xmlValidateNCName(text, 1);
  if (ret != 0) return ret;
  if (xmlAttrPtr attr = as_attr(node); attr != nullptr) {
    Text trimmed(trimmed_copy(text));
    if (!trimmed) return -1;
    // A null result counts as a failure only when the attribute has a document.
    if (xmlAddRef(nullptr, attr->doc, trimmed.get(), attr) == nullptr && attr->doc != nullptr)
      return -1;
    attr->attrType = XML_ATTR_TYPE_IDREF;
  }
  return store_string(val, XML_SCHEMAS_IDREF, text);
}

int check_entity(const xmlChar* text, xmlNodePtr node) {
  // The entity lookup needs a document; without one the result is 3.
  if (node == nullptr || node->doc == nullptr) return 3;
  int ret = xmlValidateNCName(text, 1);
  if (ret != 0) return ret;
  Text trimmed(trimmed_copy(text));
  if (!trimmed) return -1;
  xmlEntityPtr ent = xmlGetDocEntity(node->doc, trimmed.get());
  // Only an external unparsed general entity passes; any other or unknown name gives 4. No value
  // is built, even when val is given.
  if (ent == nullptr || ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY) return 4;
  if (xmlAttrPtr attr = as_attr(node); attr != nullptr) attr->attrType = XML_ATTR_TYPE_ENTITY;
  return 0;
}

int check_list_type(int code, const xmlChar* text, xmlNodePtr node) {
  if (code == XML_SCHEMAS_ENTITIES && (node == nullptr || node->doc == nullptr)) return 3;
  int item = code == XML_SCHEMAS_IDREFS     ? XML_SCHEMAS_IDREF
             : code == XML_SCHEMAS_ENTITIES ? XML_SCHEMAS_ENTITY
                                            : XML_SCHEMAS_NMTOKEN;
  bool oom = false;
  long count = check_list(item, text, node, &oom);
  if (oom) return -1;
  xmlAttrPtr attr = as_attr(node);
  // For IDREFS a failing item gives 2 and an empty list passes. NMTOKENS and ENTITIES need at
  // least one item, or they give 1.
  if (code == XML_SCHEMAS_IDREFS) {
    if (count < 0) return 2;
    if (attr != nullptr) attr->attrType = XML_ATTR_TYPE_IDREFS;
    return 0;
  }
  if (count <= 0) return 1;
  if (code == XML_SCHEMAS_ENTITIES && attr != nullptr) attr->attrType = XML_ATTR_TYPE_ENTITIES;
  return 0;
}

// The Name value: from the first non-blank up to the next blank.
int store_name(const xmlChar* text, xmlSchemaValPtr* val) {
  if (val == nullptr) return 0;
  // Only the part from the first non-blank to the next blank is stored: " name " stores "name".
  const xmlChar* start = skip_blanks(text);
  const xmlChar* end = start;
  while (*end != 0 && !is_blank(*end)) ++end;
  Text name(xmlStrndup(start, int(end - start)));
  if (!name) {
    report_oom();
    return -1;
  }
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_NAME);
  if (v == nullptr) return -1;
  v->value.str = name.release();
  *val = v;
  return 0;
}

int check_boolean(const xmlChar* text, xmlSchemaValPtr* val) {
  const xmlChar* p = skip_blanks(text);
  int b = -1;
  size_t n = 0;
  if (*p == '0' || *p == '1') {
    b = *p - '0';
    n = 1;
  } else if (std::strncmp(reinterpret_cast<const char*>(p), "true", 4) == 0) {
    b = 1;
    n = 4;
  } else if (std::strncmp(reinterpret_cast<const char*>(p), "false", 5) == 0) {
    b = 0;
    n = 5;
  }
  // "true" or "false" must be followed only by blanks, so "truex" fails.
  if (b < 0 || *skip_blanks(p + n) != 0) return 1;
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_BOOLEAN);
  if (v == nullptr) return -1;
  v->value.boolValue = b;
  *val = v;
  return 0;
}

int check_date(int code, const xmlChar* text, xmlSchemaValPtr* val) {
  xmlSchemaValDate d{};
  // A parse error or the wrong kind gives 1; the value is allocated only after the parse has
  // succeeded.
  if (parse_date(code, text, &d) != 0) return 1;
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(code);
  if (v == nullptr) return -1;
  v->value.date = d;
  *val = v;
  return 0;
}

int check_duration(const xmlChar* text, xmlSchemaValPtr* val) {
  xmlSchemaValDuration d{};
  if (parse_duration(text, &d) != 0) return 1;
  if (val == nullptr) return 0;
  xmlSchemaValPtr v = new_value(XML_SCHEMAS_DURATION);
  if (v == nullptr) return -1;
  v->value.dur = d;
  *val = v;
  return 0;
}

// Dispatch on the type code, on an already normalised text.
int check_text(int code, const xmlChar* text, xmlSchemaValPtr* val, xmlNodePtr node,
               bool reapply_replace, bool build_strings) {
  int ret = 0;
  switch (code) {
    case XML_SCHEMAS_STRING:
      // A string value is built only with build_strings; otherwise the result is 0 and there is no
      // value.
      return build_strings ? store_string(val, code, text) : 0;
    case XML_SCHEMAS_ANYTYPE:
    case XML_SCHEMAS_ANYSIMPLETYPE:
      return build_strings ? store_string(val, XML_SCHEMAS_ANYSIMPLETYPE, text) : 0;
    case XML_SCHEMAS_NORMSTRING: {
      if (val == nullptr) return 0;
      // The text arrives normalised already; with reapply_replace, any tab, line feed or carriage
      // return left in it is replaced before storing.
      if (!reapply_replace || !has_replaceable(text)) return store_string(val, code, text);
      Text replaced(xmlSchemaWhiteSpaceReplace(text));
      if (!replaced) {
        report_oom();
        return -1;
      }
      return store_string(val, code, replaced.get());
    }
    case XML_SCHEMAS_TOKEN:
      return store_string(val, code, text);
    case XML_SCHEMAS_LANGUAGE: {
      // Collapsed once more here, since the entry point without normalisation passes the raw text.
      Text collapsed(collapsed_copy(text));
      if (!collapsed) return -1;
      if (!is_language(collapsed.get())) return 1;
      return store_string(val, code, collapsed.get());
    }
    case XML_SCHEMAS_NMTOKEN:
      ret = xmlValidateNMToken(text, 1);
      return ret != 0 ? ret : store_string(val, code, text);
    case XML_SCHEMAS_NAME:
      ret = xmlValidateName(text, 1);
      return ret != 0 ? ret : store_name(text, val);
    case XML_SCHEMAS_NCNAME:
      ret = xmlValidateNCName(text, 1);
      return ret != 0 ? ret : store_string(val, code, text);
    case XML_SCHEMAS_QNAME:
      return check_qname(code, text, val, node);
    case XML_SCHEMAS_NOTATION:
      if (node == nullptr || node->doc == nullptr) return 3;
      return check_qname(code, text, val, node);
    case XML_SCHEMAS_ID:
      return check_id(text, val, node);
    case XML_SCHEMAS_IDREF:
      return check_idref(text, val, node);
    case XML_SCHEMAS_ENTITY:
      return check_entity(text, node);
    case XML_SCHEMAS_IDREFS:
    case XML_SCHEMAS_ENTITIES:
    case XML_SCHEMAS_NMTOKENS:
      return check_list_type(code, text, node);
    case XML_SCHEMAS_ANYURI:
      return check_any_uri(text, val);
    case XML_SCHEMAS_BOOLEAN:
      return check_boolean(text, val);
    case XML_SCHEMAS_FLOAT:
    case XML_SCHEMAS_DOUBLE:
      return check_float(code, text, val);
    case XML_SCHEMAS_HEXBINARY:
      return check_hex(text, val);
    case XML_SCHEMAS_BASE64BINARY:
      return check_base64(text, val);
    case XML_SCHEMAS_DURATION:
      return check_duration(text, val);
    default:
      break;
  }
  // Date kinds and the decimal family are matched by predicate, not case labels; any other code
  // passes with 0 and no value.
  if (is_date_kind(code)) return check_date(code, text, val);
  if (is_decimal_family(code)) return check_decimal(code, text, val);
  return 0;
}

}  // namespace

int validate_atomic(xmlSchemaTypePtr type, const xmlChar* value, xmlSchemaValPtr* val,
                    xmlNodePtr node, bool normalize, bool reapply_replace, bool build_strings) {
  // *val starts out null, so a failure that happens before any value is built leaves nothing
  // behind.
  if (val != nullptr) *val = nullptr;
  if (type == nullptr || !ensure_types()) return -1;
  if (value == nullptr) value = reinterpret_cast<const xmlChar*>("");
  int code = type->builtinCode;
  if (code == 0) return -1;
  // Codes past the last built-in pass unchecked.
  if (code > kMaxBuiltinCode) return 0;
  Text normalized;
  // Strings and the any-types are never normalised; normalizedString has its whitespace replaced
  // and all other types are collapsed, in each case only when the text would change.
  if (normalize && code != XML_SCHEMAS_STRING && code != XML_SCHEMAS_ANYTYPE &&
      code != XML_SCHEMAS_ANYSIMPLETYPE) {
    bool replace = code == XML_SCHEMAS_NORMSTRING;
    if (replace ? has_replaceable(value) : !is_collapsed(value)) {
      normalized.reset(replace ? xmlSchemaWhiteSpaceReplace(value)
                               : xmlSchemaCollapseString(value));
      if (!normalized) {
        report_oom();
        return -1;
      }
      value = normalized.get();
    }
  }
  int ret = check_text(code, value, val, node, reapply_replace, build_strings);
  // A value built by a check that then returned non-zero is freed, so callers get a value only
  // with 0.
  if (ret != 0 && val != nullptr && *val != nullptr) {
    xmlSchemaFreeValue(*val);
    *val = nullptr;
  }
  return ret;
}

}  // namespace qx::schemas

using qx::schemas::validate_atomic;

extern "C" {

QUARNIX_API int xmlSchemaValPredefTypeNode(xmlSchemaTypePtr type, const xmlChar* value,
                                           xmlSchemaValPtr* val, xmlNodePtr node) {
  // Normalises the text and replaces its whitespace again, but builds no string or any-type
  // values.
  return validate_atomic(type, value, val, node, true, true, false);
}

QUARNIX_API int xmlSchemaValPredefTypeNodeNoNorm(xmlSchemaTypePtr type, const xmlChar* value,
                                                 xmlSchemaValPtr* val, xmlNodePtr node) {
  // No normalisation at all, and string values are built.
  return validate_atomic(type, value, val, node, false, false, true);
}

QUARNIX_API int xmlSchemaValidatePredefinedType(xmlSchemaTypePtr type, const xmlChar* value,
                                                xmlSchemaValPtr* val) {
  // There is no node, so QName prefixes stay unresolved, ID and IDREF have no side effects, and
  // NOTATION and ENTITY give 3.
  return validate_atomic(type, value, val, nullptr, true, true, false);
}

}  // extern "C"
