/* Selects nodes with a streaming pattern, twice: by testing each node of a
 * tree, and by pushing start and end events without a tree. Both ways
 * select the same elements. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

/* Pushes the subtree of node, printing the elements the pattern selects. */
static void stream(xmlStreamCtxtPtr s, xmlNodePtr node) {
  for (; node != NULL; node = node->nextSibling) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStreamPush(s, node->name, node->ns != NULL ? node->ns->href : NULL) == 1)
      printf("  stream: %s sku=%s\n", (const char *)node->name,
             (const char *)node->properties->firstChild->content);
    /* Attributes open a level each, closed at once. */
    for (xmlAttrPtr a = node->properties; a != NULL; a = a->nextSibling) {
      xmlStreamPushAttr(s, a->name, a->ns != NULL ? a->ns->href : NULL);
      xmlStreamPop(s);
    }
    stream(s, node->firstChild);
    xmlStreamPop(s);
  }
}

/* Tests every element below node against the pattern. */
static void match(xmlPatternPtr pat, xmlNodePtr node) {
  for (; node != NULL; node = node->nextSibling) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlPatternMatch(pat, node) == 1)
      printf("  tree:   %s sku=%s\n", (const char *)node->name,
             (const char *)node->properties->firstChild->content);
    match(pat, node->firstChild);
  }
}

int main(void) {
  static const char text[] =
      "<shop xmlns:s='urn:shop'>"
      "<s:shelf><s:item sku='A1'/><item sku='B2'/></s:shelf>"
      "<box><s:item sku='C3'/></box>"
      "</shop>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "shop.xml", NULL, XML_PARSE_NO_NETWORK);
  if (doc == NULL) return 1;

  /* Prefixes in a pattern come from (namespace name, prefix) pairs. */
  const xmlChar *ns[] = {(const xmlChar *)"urn:shop", (const xmlChar *)"x", NULL};
  xmlPatternPtr pat = xmlPatterncompile((const xmlChar *)"x:shelf/x:item|box//x:item", NULL, 0, ns);
  if (pat == NULL) return 1;
  printf("streamable: %d, max depth: %d\n", xmlPatternStreamable(pat), xmlPatternMaxDepth(pat));

  match(pat, xmlDocGetRootElement(doc));

  xmlStreamCtxtPtr s = xmlPatternGetStreamCtxt(pat);
  if (s == NULL) return 1;
  xmlStreamPush(s, NULL, NULL); /* document start */
  stream(s, xmlDocGetRootElement(doc));
  xmlFreeStreamCtxt(s);
  xmlFreePattern(pat);

  /* A malformed pattern, or an unbound prefix, gives 1 and no pattern. */
  xmlPatternPtr bad = NULL;
  printf("unbound prefix: %d\n",
         xmlPatternCompileSafe((const xmlChar *)"y:item", NULL, 0, ns, &bad));
  printf("predicate: %d\n", xmlPatternCompileSafe((const xmlChar *)"item[1]", NULL, 0, ns, &bad));

  xmlFreeDoc(doc);
  return 0;
}
