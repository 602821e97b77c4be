/* Assembles a book from parts with XInclude: a chapter document, a part of
 * another selected by an XPointer, and a text file, all served from memory
 * by a resource loader; a missing part falls back. Then an XPointer is
 * evaluated on the result. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static const char *resources[][2] = {
    {"/book/ch1.xml", "<chapter><title>One</title></chapter>"},
    {"/book/notes.xml", "<notes><note id='a'>first</note><note id='b'>second</note></notes>"},
    {"/book/license.txt", "Free to copy & share."},
};

/* Opens a resource from the table above; anything else does not exist. */
static int loader(void *data, const char *url, const char *publicId, xmlResourceType type,
                  int flags, xmlParserInputPtr *out) {
  (void)data;
  (void)publicId;
  (void)type;
  for (size_t i = 0; i < sizeof resources / sizeof resources[0]; i++) {
    if (strcmp(url, resources[i][0]) == 0) {
      *out = xmlNewInputFromMemory(url, resources[i][1], strlen(resources[i][1]), flags);
      return *out != NULL ? 0 : XML_ERR_NO_MEMORY;
    }
  }
  return XML_IO_ENOENT;
}

static void report(void *data, const xmlError *err) {
  (void)data;
  printf("reported: %s", err->message);
}

int main(void) {
  static const char text[] =
      "<book xmlns:xi='http://www.w3.org/2001/XInclude'>"
      "<xi:include href='ch1.xml'/>"
      "<xi:include href='notes.xml' xpointer=\"xpointer(//note[@id='b'])\"/>"
      "<xi:include href='ch2.xml'><xi:fallback><missing/></xi:fallback></xi:include>"
      "<legal><xi:include href='license.txt' parse='text'/></legal>"
      "</book>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "/book/book.xml", NULL,
                                XML_PARSE_NO_NETWORK);
  xmlXIncludeCtxtPtr xi = xmlXIncludeNewContext(doc);
  if (doc == NULL || xi == NULL) return 1;
  xmlXIncludeSetResourceLoader(xi, loader, NULL);
  xmlXIncludeSetErrorHandler(xi, report, NULL);
  /* No include start and end markers are kept in the tree. */
  xmlXIncludeSetFlags(xi, XML_PARSE_NO_XINCLUDE_NODES);
  int n = xmlXIncludeProcessNode(xi, xmlDocGetRootElement(doc));
  printf("includes handled: %d\n", n);
  xmlXIncludeFreeContext(xi);

  xmlChar *out = NULL;
  int len = 0;
  xmlDocDumpMemory(doc, &out, &len);
  fputs((const char *)out, stdout);
  xmlFree(out);

  /* element() counts element children: the book's second child. */
  xmlXPathContextPtr ctxt = xmlXPtrNewContext(doc, NULL, NULL);
  xmlXPathObjectPtr res = xmlXPtrEval((const xmlChar *)"element(/1/2)", ctxt);
  if (res != NULL && res->nodes != NULL && res->nodes->nodeCount == 1)
    printf("element(/1/2) is <%s>\n", (const char *)res->nodes->nodeArray[0]->name);
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
  return 0;
}
