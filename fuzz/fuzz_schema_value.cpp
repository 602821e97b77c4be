// Fuzz target for built-in datatype values: the first byte picks the type
// (and whether whitespace is normalised first), the rest is the text. A
// valid value is copied, compared with itself and its copy, and
// canonicalised; the canonical text must be valid again, canonicalise to
// itself, and for the exact families give back an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "quarnix/runtime.h"
#include "quarnix/schema_types.h"

namespace {

bool exact_family(int code) {
  return code != XML_SCHEMAS_FLOAT && code != XML_SCHEMAS_DOUBLE && code != XML_SCHEMAS_DURATION &&
         !(code >= XML_SCHEMAS_TIME && code <= XML_SCHEMAS_DATETIME);
}

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 12)) return 0;
  int code = data[0] % XML_SCHEMAS_ANYSIMPLETYPE + 1;
  bool raw = (data[0] / XML_SCHEMAS_ANYSIMPLETYPE) % 2 != 0;
  xmlSchemaTypePtr type = xmlSchemaGetBuiltInType(static_cast<xmlSchemaValType>(code));
  if (type == nullptr) return 0;
  auto* text = static_cast<xmlChar*>(xmlMalloc(size));
  if (text == nullptr) return 0;
  memcpy(text, data + 1, size - 1);
  text[size - 1] = 0;

  xmlSchemaValPtr v = nullptr;
  int r = raw ? xmlSchemaValPredefTypeNodeNoNorm(type, text, &v, nullptr)
              : xmlSchemaValPredefTypeNode(type, text, &v, nullptr);
  check(r >= 0 || v == nullptr);
  if (r == 0 && v != nullptr) {
    int self = xmlSchemaCompareValues(v, v);
    check(self == 0 || self == -2);  // -2: a year beyond the comparable range
    xmlSchemaValPtr copy = xmlSchemaCopyValue(v);
    if (copy != nullptr) check(xmlSchemaCompareValues(v, copy) == self);
    xmlSchemaFreeValue(copy);

    const xmlChar* canon = nullptr;
    int cr = xmlSchemaGetCanonValue(v, &canon);
    // Raw values may keep blanks their canonical text drops: only the
    // normalised ones must round-trip.
    if (cr == 0 && !raw) {
      xmlSchemaValPtr back = nullptr;
      check(xmlSchemaValidatePredefinedType(type, canon, &back) == 0);
      if (back != nullptr) {
        const xmlChar* again = nullptr;
        if (xmlSchemaGetCanonValue(back, &again) == 0) {
          check(strcmp(reinterpret_cast<const char*>(canon),
                       reinterpret_cast<const char*>(again)) == 0);
        }
        xmlFree(const_cast<xmlChar*>(again));
        if (exact_family(code)) check(xmlSchemaCompareValues(v, back) == 0);
        xmlSchemaFreeValue(back);
      }
    }
    xmlFree(const_cast<xmlChar*>(canon));
    for (int ws = XML_SCHEMA_WS_PRESERVE; ws <= XML_SCHEMA_WS_COLLAPSE; ++ws) {
      canon = nullptr;
      xmlSchemaGetCanonValueWhtsp(v, &canon, static_cast<xmlSchemaWhitespaceValueType>(ws));
      xmlFree(const_cast<xmlChar*>(canon));
    }
  }
  xmlSchemaFreeValue(v);
  xmlFree(text);
  return 0;
}
