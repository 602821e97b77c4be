/* Parses documents in two threads at once: each thread has its own parser
 * context, documents and error state; only the library setup is shared. */
#include <pthread.h>
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

struct job {
  const char *text;
  int elements;
  int ok;
};

static void *parse_job(void *arg) {
  struct job *job = arg;
  for (int round = 0; round < 100; round++) {
    xmlDocPtr doc = xmlReadMemory(job->text, (int)strlen(job->text), "job.xml", NULL,
                                  XML_PARSE_NO_NETWORK);
    if (doc == NULL) return NULL;
    job->elements = (int)xmlChildElementCount(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
  }
  job->ok = 1;
  return NULL;
}

int main(void) {
  xmlInitParser(); /* once, before the threads start */
  struct job jobs[2] = {{"<r><a/><b/><c/></r>", 0, 0}, {"<r><x/><y/></r>", 0, 0}};
  pthread_t threads[2];
  for (int i = 0; i < 2; i++) pthread_create(&threads[i], NULL, parse_job, &jobs[i]);
  for (int i = 0; i < 2; i++) pthread_join(threads[i], NULL);
  for (int i = 0; i < 2; i++)
    printf("thread %d: %s, %d child elements\n", i, jobs[i].ok ? "ok" : "failed", jobs[i].elements);
  xmlCleanupParser(); /* once, after the threads are done */
  return jobs[0].ok && jobs[1].ok ? 0 : 1;
}
