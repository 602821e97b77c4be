/* Streams a document through SAX2 callbacks without building a tree and
 * counts what it sees: elements by depth, attributes and characters. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

/* Shared tally passed as the user pointer to every callback; depth is the current nesting and
   returns to 0 once the document ends, while max_depth keeps the largest depth seen. */
struct counts {
  int elements, attributes, depth, max_depth;
  long characters;
};

/* Each start event adds one element and its attributes and raises depth. Namespace declarations
   come separately through nb_namespaces and are not counted as attributes. For the sample: 4
   elements (log, entry, entry, b), 3 attributes, deepest 3 (log, entry, b). */
static void on_start(void *user, const xmlChar *localname, const xmlChar *prefix,
                     const xmlChar *uri, int nb_namespaces, const xmlChar **namespaces,
                     int nb_attributes, int nb_defaulted, const xmlChar **attributes) {
  struct counts *c = user;
  (void)localname, (void)prefix, (void)uri, (void)nb_namespaces, (void)namespaces;
  (void)nb_defaulted, (void)attributes;
  c->elements++;
  c->attributes += nb_attributes; /* 5 pointers each: name, prefix, URI, value, end */
  if (++c->depth > c->max_depth) c->max_depth = c->depth;
}

/* Undoes the depth increase from on_start, so sibling elements are counted at the same depth. */
static void on_end(void *user, const xmlChar *localname, const xmlChar *prefix,
                   const xmlChar *uri) {
  (void)localname, (void)prefix, (void)uri;
  ((struct counts *)user)->depth--;
}

/* Text may come in several calls, so lengths are summed; for the sample 7 + 5 + 3 = 15 bytes. */
static void on_text(void *user, const xmlChar *ch, int len) {
  (void)ch;
  ((struct counts *)user)->characters += len;
}

int main(void) {
  static const char text[] =
      "<log><entry level='info' at='10:00'>started</entry>"
      "<entry level='warn'>disk <b>low</b></entry></log>";
  xmlSAXHandler sax;
  /* Zeroing leaves every unset callback null, so only the three handlers below receive events. */
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC; /* namespace-aware events */
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;

  struct counts c = {0, 0, 0, 0, 0};
  xmlParserCtxtPtr ctxt = xmlNewSAXParserCtxt(&sax, &c);
  if (ctxt == NULL) return 1;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text, (int)strlen(text), "log.xml", NULL,
                                    XML_PARSE_NO_NETWORK);
  /* The returned document is null even on success, so well-formedness is read from the context's
     status bits, and before the context is freed. */
  int ok = (xmlCtxtGetStatus(ctxt) & XML_STATUS_NOT_WELL_FORMED) == 0;
  xmlFreeDoc(doc); /* null: the handlers built no tree */
  xmlFreeParserCtxt(ctxt);
  printf("well formed: %s\n", ok ? "yes" : "no");
  printf("elements: %d, attributes: %d, deepest: %d, characters: %ld\n", c.elements,
         c.attributes, c.max_depth, c.characters);
  return ok ? 0 : 1;
}
