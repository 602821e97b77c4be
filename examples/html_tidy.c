/* Parses tag soup as a browser would and writes it back as clean HTML,
 * then lists the links it found. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  static const char soup[] =
      "<title>Notes</title><p>One<p>Two &amp three &copy 2026"
      "<ul><li><a href=/a>first</a><li><a href='/b c'>second</a></ul>";
  htmlDocPtr doc = htmlReadMemory(soup, (int)strlen(soup), "notes.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NONET);
  if (doc == NULL) return 1;
  xmlChar *out = NULL;
  int size = 0;
  htmlDocDumpMemory(doc, &out, &size);
  if (out == NULL) return 1;
  fwrite(out, 1, (size_t)size, stdout);
  xmlFree(out);

  /* The tree is an ordinary tree: query it like any other. */
  xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
  xmlXPathObjectPtr links = xmlXPathEvalExpression((const xmlChar *)"//a/@href", ctxt);
  for (int i = 0; links != NULL && links->nodes != NULL && i < links->nodes->nodeCount; i++) {
    xmlChar *href = xmlNodeGetContent(links->nodes->nodeArray[i]);
    printf("link: %s\n", (const char *)href);
    xmlFree(href);
  }
  xmlXPathFreeObject(links);
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
  return 0;
}
