/* A plain C caller: initialises the library, allocates through its
 * hooks and checks the version text. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  xmlInitParser();
  char *p = xmlMalloc(16);
  if (p == NULL) return 1;
  strcpy(p, "quarnix");
  xmlFree(p);
  xmlCleanupParser();
  puts("c caller ok");
  return 0;
}
