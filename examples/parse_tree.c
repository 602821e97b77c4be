/* Parses a document from memory and prints its elements as an outline:
 * one line per element with its namespace, attributes and text. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

static void print_element(xmlNodePtr node, int depth) {
  printf("%*s%s", depth * 2, "", (const char *)node->name);
  if (node->ns != NULL && node->ns->href != NULL)
    printf(" {%s}", (const char *)node->ns->href);
  for (xmlAttrPtr attr = node->properties; attr != NULL; attr = attr->nextSibling) {
    xmlChar *value = xmlNodeListGetString(node->doc, attr->firstChild, 1);
    printf(" @%s=\"%s\"", (const char *)attr->name, (const char *)value);
    xmlFree(value);
  }
  printf("\n");
}

int main(void) {
  static const char text[] =
      "<catalog xmlns='urn:example:books'>\n"
      "  <book id='b1' lang='en'><title>Dune</title><price>9.99</price></book>\n"
      "  <book id='b2'><title>Solaris &amp; more</title><price>12.50</price></book>\n"
      "</catalog>\n";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "books.xml", NULL,
                                XML_PARSE_NO_NETWORK | XML_PARSE_DROP_BLANKS);
  if (doc == NULL) return 1; /* the error has been reported on stderr */

  /* Walk the tree without recursion: down to the first child, else to the
   * next sibling, else up until an ancestor has a next sibling. */
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr cur = root;
  int depth = 0;
  while (cur != NULL) {
    if (cur->type == XML_ELEMENT_NODE) print_element(cur, depth);
    if (cur->type == XML_TEXT_NODE) printf("%*s\"%s\"\n", depth * 2, "", (const char *)cur->content);
    if (cur->firstChild != NULL && cur->type == XML_ELEMENT_NODE) {
      cur = cur->firstChild;
      depth++;
      continue;
    }
    while (cur != root && cur->nextSibling == NULL) {
      cur = cur->parent;
      depth--;
    }
    cur = cur == root ? NULL : cur->nextSibling;
  }
  xmlFreeDoc(doc);
  return 0;
}
