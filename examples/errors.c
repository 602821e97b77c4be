/* Catches parse errors with a structured handler, then parses the same
 * broken text again in recovery mode and keeps what could be read. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static void on_error(void *user, const xmlError *err) {
  int *count = user;
  (*count)++;
  /* The message ends with a newline of its own. */
  printf("%s:%d: level %d, domain %d, code %d: %s", err->file != NULL ? err->file : "-",
         err->line, (int)err->level, err->domain, err->code, err->message);
}

int main(void) {
  static const char text[] = "<list>\n  <item>one</item>\n  <item>two</itm>\n</list>\n";
  int errors = 0;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == NULL) return 1;
  xmlCtxtSetErrorHandler(ctxt, on_error, &errors);

  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text, (int)strlen(text), "list.xml", NULL,
                                    XML_PARSE_NO_NETWORK);
  printf("strict: %s, %d error(s)\n", doc != NULL ? "document" : "no document", errors);
  xmlFreeDoc(doc);

  errors = 0;
  doc = xmlCtxtReadMemory(ctxt, text, (int)strlen(text), "list.xml", NULL,
                          XML_PARSE_NO_NETWORK | XML_PARSE_RECOVER);
  printf("recover: %s, %d error(s)\n", doc != NULL ? "document" : "no document", errors);
  const xmlError *last = xmlCtxtGetLastError(ctxt);
  if (last != NULL) printf("last error on line %d\n", last->line);
  if (doc != NULL) {
    xmlChar *content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    printf("kept text: [%s]\n", (const char *)content);
    xmlFree(content);
  }
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return 0;
}
