/* Writes a document as a stream of calls with the text writer: no tree
 * is built, text is escaped for where it goes, indentation is on. */
#include <quarnix/quarnix.h>
#include <stdio.h>

int main(void) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlTextWriterPtr w = xmlNewTextWriterMemory(buf);
  if (buf == NULL || w == NULL) return 1;
  xmlTextWriterSetIndent(w, 1);
  xmlTextWriterStartDocument(w, NULL, "UTF-8", NULL);
  xmlTextWriterStartElement(w, (const xmlChar *)"log");
  xmlTextWriterWriteAttribute(w, (const xmlChar *)"host", (const xmlChar *)"a&b");
  for (int i = 1; i <= 2; i++) {
    xmlTextWriterStartElement(w, (const xmlChar *)"entry");
    xmlTextWriterWriteFormatAttribute(w, (const xmlChar *)"n", "%d", i);
    xmlTextWriterWriteString(w, (const xmlChar *)(i == 1 ? "x < y" : "done"));
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterWriteComment(w, (const xmlChar *)" end of log ");
  xmlTextWriterEndDocument(w); /* closes whatever is open */
  xmlFreeTextWriter(w);
  fputs((const char *)xmlBufferContent(buf), stdout);
  xmlBufferFree(buf);
  return 0;
}
