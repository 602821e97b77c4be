/* Reads a document with the text reader: lists each element with its
 * depth and attributes, skips the <skip> subtrees, and keeps the <title>
 * elements a preservation pattern selects; at the end the kept document is
 * written out. Only the part of the tree around the cursor exists while
 * reading. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static const char doc[] =
    "<library>\n"
    "  <book id=\"b1\" lang=\"en\"><title>Dune</title><skip><a/><b/></skip></book>\n"
    "  <book id=\"b2\"><title>Solaris</title></book>\n"
    "</library>\n";

int main(void) {
  xmlTextReaderPtr r = xmlReaderForMemory(doc, (int)strlen(doc), "library.xml", NULL, 0);
  if (r == NULL) return 1;
  if (xmlTextReaderPreservePattern(r, (const xmlChar*)"book/title", NULL) < 0) return 1;
  int rc = xmlTextReaderRead(r);
  while (rc == 1) {
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) {
      rc = xmlTextReaderRead(r);
      continue;
    }
    const xmlChar* name = xmlTextReaderConstName(r);
    if (strcmp((const char*)name, "skip") == 0) {
      /* Steps past the whole subtree to the node after it. */
      printf("%d skip (skipped)\n", xmlTextReaderDepth(r));
      rc = xmlTextReaderNext(r);
      continue;
    }
    printf("%d %s", xmlTextReaderDepth(r), (const char*)name);
    while (xmlTextReaderMoveToNextAttribute(r) == 1)
      printf(" %s=%s", (const char*)xmlTextReaderConstName(r),
             (const char*)xmlTextReaderConstValue(r));
    xmlTextReaderMoveToElement(r);
    printf("\n");
    rc = xmlTextReaderRead(r);
  }
  if (rc != 0) return 1;
  /* The document now holds only what the pattern kept. */
  xmlDocPtr kept = xmlTextReaderCurrentDoc(r);
  xmlFreeTextReader(r);
  xmlChar* text = NULL;
  int size = 0;
  xmlDocDumpMemory(kept, &text, &size);
  printf("%s", (const char*)text);
  xmlFree(text);
  xmlFreeDoc(kept);
  return 0;
}
