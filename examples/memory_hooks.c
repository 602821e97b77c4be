/* Routes every allocation of the library through the application's own
 * hooks (here: counting wrappers over malloc) and checks the balance. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long live_blocks;

static void *count_malloc(size_t size) {
  void *p = malloc(size);
  if (p != NULL) live_blocks++;
  return p;
}
static void *count_realloc(void *ptr, size_t size) {
  void *p = realloc(ptr, size);
  if (p != NULL && ptr == NULL) live_blocks++;
  return p;
}
static void count_free(void *ptr) {
  if (ptr != NULL) live_blocks--;
  free(ptr);
}
static char *count_strdup(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = count_malloc(n);
  if (p != NULL) memcpy(p, s, n);
  return p;
}

int main(void) {
  /* Hooks go in before the library is first used. */
  if (xmlMemSetup(count_free, count_malloc, count_realloc, count_strdup) != 0) return 1;
  xmlInitParser();
  long before = live_blocks;
  static const char text[] = "<a><b x='1'>text</b><c/></a>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "a.xml", NULL, XML_PARSE_NO_NETWORK);
  if (doc == NULL) return 1;
  printf("blocks held by the document: %s\n", live_blocks > before ? "some" : "none");
  xmlFreeDoc(doc);
  printf("blocks left after freeing it: %ld\n", live_blocks - before);
  xmlCleanupParser();
  return live_blocks - before == 0 ? 0 : 1;
}
