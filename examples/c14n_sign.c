/* Canonical forms of a document, as used before signing or comparing:
 * attribute order, namespace declarations and empty elements no longer
 * depend on how the document happened to be written. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  static const char text[] =
      "<?xml version='1.0'?>\n"
      "<doc xmlns:a='urn:a' xmlns:unused='urn:u' z='1' b = \"2\"><!-- note -->"
      "<a:part x='&#65;'/></doc>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "doc.xml", NULL, XML_PARSE_NO_NETWORK);
  if (doc == NULL) return 1;
  struct {
    const char *name;
    int mode, comments;
  } forms[] = {
      {"c14n", XML_C14N_1_0, 0},
      {"c14n with comments", XML_C14N_1_0, 1},
      {"exclusive", XML_C14N_EXCLUSIVE_1_0, 0},
  };
  for (int i = 0; i < 3; i++) {
    xmlChar *out = NULL;
    int len = xmlC14NDocDumpMemory(doc, NULL, forms[i].mode, NULL, forms[i].comments, &out);
    if (len < 0) return 1;
    printf("%s:\n%s\n", forms[i].name, (const char *)out);
    xmlFree(out);
  }
  xmlFreeDoc(doc);
  return 0;
}
