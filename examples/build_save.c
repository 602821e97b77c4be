/* Builds a document with namespaces from scratch, edits it, and writes it
 * indented in ISO-8859-1: characters Latin-1 lacks become references. */
#include <quarnix/quarnix.h>
#include <stdio.h>

int main(void) {
  xmlDocPtr doc = xmlNewDoc((const xmlChar *)"1.0");
  xmlNodePtr root = xmlNewDocNode(doc, NULL, (const xmlChar *)"feed", NULL);
  if (doc == NULL || root == NULL) return 1;
  xmlDocSetRootElement(doc, root);
  xmlNsPtr atom = xmlNewNs(root, (const xmlChar *)"http://www.w3.org/2005/Atom", NULL);
  xmlSetNs(root, atom);

  xmlNodePtr entry = xmlNewChild(root, atom, (const xmlChar *)"entry", NULL);
  xmlNewTextChild(entry, atom, (const xmlChar *)"title", (const xmlChar *)"Caf\xc3\xa9 <open> \xe2\x82\xac");
  xmlSetProp(entry, (const xmlChar *)"id", (const xmlChar *)"e-1");
  xmlNodePtr link = xmlNewChild(entry, atom, (const xmlChar *)"link", NULL);
  xmlSetProp(link, (const xmlChar *)"href", (const xmlChar *)"/a?x=1&y=2");
  xmlAddChild(root, xmlNewDocComment(doc, (const xmlChar *)" more to come "));

  /* Edit: replace the id, then remove the link again. */
  xmlSetProp(entry, (const xmlChar *)"id", (const xmlChar *)"e-01");
  xmlUnlinkNode(link);
  xmlFreeNode(link);

  xmlChar *out = NULL;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &out, &size, "ISO-8859-1", 1);
  if (out == NULL) return 1;
  fwrite(out, 1, (size_t)size, stdout);
  xmlFree(out);
  xmlFreeDoc(doc);
  return 0;
}
