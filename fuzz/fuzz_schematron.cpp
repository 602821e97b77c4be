// Fuzz target for rule-based schemas: the first byte picks the output
// options, the rest is a schema and an instance document separated by a 0
// byte. The schema is read, then run over the instance; expression work is
// bounded by an operation limit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quarnix/quarnix.h"

namespace {

void ignore_error(void*, const xmlError*) {}
void ignore_text(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  xmlInitParser();
  xmlSetStructuredErrorFunc(nullptr, ignore_error);
  int flags = data[0] & 0x0f;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  size_t len = size - 1;
  const void* nul = memchr(rest, 0, len);
  size_t schema_len = nul != nullptr ? size_t(static_cast<const char*>(nul) - rest) : len;
  const char* doc_start = rest + schema_len + (nul != nullptr ? 1 : 0);
  size_t doc_len = len - schema_len - (nul != nullptr ? 1 : 0);

  xmlSchematronParserCtxt* pctxt = xmlSchematronNewMemParserCtxt(rest, int(schema_len));
  xmlSchematron* schema = xmlSchematronParse(pctxt);
  xmlSchematronFreeParserCtxt(pctxt);
  if (schema != nullptr) {
    xmlDoc* doc =
        xmlReadMemory(doc_start, int(doc_len), "instance.xml", nullptr, XML_PARSE_NO_NETWORK);
    xmlSchematronValidCtxt* vctxt = xmlSchematronNewValidCtxt(schema, flags);
    if (vctxt != nullptr && doc != nullptr) {
      vctxt->error = ignore_text;
      vctxt->xpathContext->opLimit = 100000;
      if (flags & XML_SCHEMATRON_OUT_ERROR)
        xmlSchematronSetValidStructuredErrors(vctxt, ignore_error, nullptr);
      xmlSchematronValidateDoc(vctxt, doc);
    }
    xmlSchematronFreeValidCtxt(vctxt);
    xmlFreeDoc(doc);
    xmlSchematronFree(schema);
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return 0;
}
