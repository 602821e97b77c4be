/* A plain C caller of the installed library: parses a document from
 * memory, walks the tree, edits it and writes it back out. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  /* The length passed to the parser comes from strlen, so it excludes the terminating NUL. */
  static const char text[] =
      "<?xml version=\"1.0\"?>\n"
      "<list xmlns=\"urn:example\"><item n=\"1\">one</item><item n=\"2\">two</item></list>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "list.xml", NULL, XML_PARSE_NO_NETWORK);
  if (doc == NULL) {
    const xmlError *err = xmlGetLastError();
    /* When the parse fails, the library's last recorded error supplies the message, and "?" stands
       in when no error was recorded. */
    fprintf(stderr, "parse failed: %s", err != NULL ? err->message : "?\n");
    return 1;
  }
  int items = 0;
  /* The root's children can include non-element nodes, which are skipped. The two item elements in
     the fixed text bring items to 2. */
  for (xmlNodePtr cur = xmlDocGetRootElement(doc)->firstChild; cur != NULL;
       cur = cur->nextSibling) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    xmlChar *n = xmlGetProp(cur, (const xmlChar *)"n");
    xmlChar *content = xmlNodeGetContent(cur);
    printf("item %s: %s\n", (const char *)n, (const char *)content);
    /* The attribute value and the content are separate allocations, each released with xmlFree
       once printed. */
    xmlFree(n);
    xmlFree(content);
    items++;
  }
  /* The new child is added after the loop, so it does not count toward items. */
  xmlNewTextChild(xmlDocGetRootElement(doc), NULL, (const xmlChar *)"item",
                  (const xmlChar *)"three & more");
  xmlChar *out = NULL;
  int size = 0;
  /* Passing 1 requests indented output. If the dump fails, out stays NULL and the program exits
     with 1. */
  xmlDocDumpFormatMemory(doc, &out, &size, 1);
  if (out == NULL) return 1;
  fwrite(out, 1, (size_t)size, stdout);
  xmlFree(out);
  xmlFreeDoc(doc);
  xmlCleanupParser();
  /* The exit status is 0 only when both parsed items were visited. */
  return items == 2 ? 0 : 1;
}
