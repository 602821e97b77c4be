/* Checks two orders against a Schematron schema: the failed asserts and
 * fired reports arrive as structured error records, one per line. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static const char schema_text[] =
    "<schema xmlns='http://purl.oclc.org/dsdl/schematron'>\n"
    "  <ns prefix='o' uri='urn:example:order'/>\n"
    "  <pattern id='lines'>\n"
    "    <rule context='o:item'>\n"
    "      <let name='total' value='@qty * @price'/>\n"
    "      <assert test='@qty &gt; 0'>item <value-of select='string(@sku)'/>"
    " has no quantity</assert>\n"
    "      <report test='$total &gt; 100'>large line: <value-of select='$total'/></report>\n"
    "    </rule>\n"
    "  </pattern>\n"
    "</schema>\n";

static const char *const orders[] = {
    "<o:order xmlns:o='urn:example:order'><o:item sku='A' qty='2' price='3'/></o:order>",
    "<o:order xmlns:o='urn:example:order'>\n"
    "  <o:item sku='B' qty='0' price='5'/>\n"
    "  <o:item sku='C' qty='30' price='4'/>\n"
    "</o:order>",
};

/* Each record's message is "PATH line N: text"; str1 names the pattern. */
static void on_report(void *user, const xmlError *err) {
  (void)user;
  if (err->domain == XML_FROM_SCHEMATRONV)
    printf("  [%s] %s", err->str1, err->message);
  else
    printf("  error: %s", err->message);
}

int main(void) {
  xmlSchematronParserCtxtPtr pctxt =
      xmlSchematronNewMemParserCtxt(schema_text, (int)strlen(schema_text));
  xmlSchematronPtr schema = xmlSchematronParse(pctxt);
  xmlSchematronFreeParserCtxt(pctxt);
  if (schema == NULL) return 1;

  xmlSchematronValidCtxtPtr vctxt = xmlSchematronNewValidCtxt(schema, XML_SCHEMATRON_OUT_ERROR);
  xmlSchematronSetValidStructuredErrors(vctxt, on_report, NULL);
  for (int i = 0; i < 2; i++) {
    xmlDocPtr doc = xmlReadMemory(orders[i], (int)strlen(orders[i]), "order.xml", NULL, 0);
    printf("order %d:\n", i + 1);
    /* 0: valid; N > 0: failed asserts plus fired reports; -1: misuse. */
    int rc = xmlSchematronValidateDoc(vctxt, doc);
    printf("  result %d\n", rc);
    xmlFreeDoc(doc);
  }
  xmlSchematronFreeValidCtxt(vctxt);
  xmlSchematronFree(schema);
  return 0;
}
