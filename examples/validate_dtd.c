/* Validates documents against their DTD, once while parsing and once
 * after, collecting the validity errors through a structured handler. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static void on_error(void *user, const xmlError *err) {
  (void)user;
  printf("  line %d: %s", err->line, err->message);
}

static const char valid_doc[] =
    "<!DOCTYPE order [\n"
    "<!ELEMENT order (item+)>\n"
    "<!ELEMENT item (#PCDATA)>\n"
    "<!ATTLIST item qty CDATA #REQUIRED id ID #IMPLIED>\n"
    "]>\n"
    "<order><item qty='2' id='i1'>tea</item></order>\n";

static const char invalid_doc[] =
    "<!DOCTYPE order [\n"
    "<!ELEMENT order (item+)>\n"
    "<!ELEMENT item (#PCDATA)>\n"
    "<!ATTLIST item qty CDATA #REQUIRED id ID #IMPLIED>\n"
    "]>\n"
    "<order><item id='i1'>tea</item><item qty='1' id='i1'>pot</item><note/></order>\n";

int main(void) {
  xmlSetStructuredErrorFunc(NULL, on_error);
  /* While parsing: XML_PARSE_VALIDATE, the verdict in the status bits. */
  const char *docs[] = {valid_doc, invalid_doc};
  for (int i = 0; i < 2; i++) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    printf("document %d while parsing:\n", i + 1);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, docs[i], (int)strlen(docs[i]), "order.xml", NULL,
                                      XML_PARSE_NO_NETWORK | XML_PARSE_VALIDATE);
    int invalid = (xmlCtxtGetStatus(ctxt) & XML_STATUS_DTD_VALIDATION_FAILED) != 0;
    printf("  %s\n", invalid ? "invalid" : "valid");
    xmlFreeParserCtxt(ctxt);

    /* After parsing: xmlValidateDocument on the tree (1 valid, 0 not). */
    if (doc != NULL) {
      printf("document %d as a tree:\n", i + 1);
      xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
      int ok = xmlValidateDocument(vctxt, doc);
      printf("  %s\n", ok == 1 ? "valid" : "invalid");
      xmlFreeValidCtxt(vctxt);
      xmlFreeDoc(doc);
    }
  }
  xmlSetStructuredErrorFunc(NULL, NULL);
  return 0;
}
