/* Runs XPath queries over a document with a namespace: a node set, a
 * number, and a compiled expression reused with a variable. */
#include <quarnix/quarnix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  static const char text[] =
      "<shop xmlns='urn:shop'>"
      "<item sku='A1' price='4.50'>tea</item>"
      "<item sku='B2' price='12.00'>pot</item>"
      "<item sku='C3' price='7.25'>cups</item>"
      "</shop>";
  xmlDocPtr doc = xmlReadMemory(text, (int)strlen(text), "shop.xml", NULL, XML_PARSE_NO_NETWORK);
  xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
  if (doc == NULL || ctxt == NULL) return 1;
  /* Names in a namespace need a prefix bound in the context. */
  xmlXPathRegisterNs(ctxt, (const xmlChar *)"s", (const xmlChar *)"urn:shop");

  xmlXPathObjectPtr res =
      xmlXPathEvalExpression((const xmlChar *)"//s:item[@price > 5]", ctxt);
  if (res != NULL && res->kind == XPATH_VALUE_NODESET && res->nodes != NULL) {
    for (int i = 0; i < res->nodes->nodeCount; i++) {
      xmlChar *sku = xmlGetProp(res->nodes->nodeArray[i], (const xmlChar *)"sku");
      printf("over 5: %s\n", (const char *)sku);
      xmlFree(sku);
    }
  }
  xmlXPathFreeObject(res);

  res = xmlXPathEvalExpression((const xmlChar *)"sum(//s:item/@price)", ctxt);
  if (res != NULL && res->kind == XPATH_VALUE_NUMBER) printf("total: %.2f\n", res->numberValue);
  xmlXPathFreeObject(res);

  /* Compile once, evaluate with different variable values. */
  xmlXPathCompExprPtr comp = xmlXPathCompile((const xmlChar *)"string(//s:item[@sku = $sku])");
  const char *skus[] = {"C3", "Z9"};
  for (int i = 0; i < 2; i++) {
    xmlXPathRegisterVariable(ctxt, (const xmlChar *)"sku",
                             xmlXPathNewString((const xmlChar *)skus[i]));
    res = xmlXPathCompiledEval(comp, ctxt);
    printf("%s: '%s'\n", skus[i], res != NULL ? (const char *)res->stringValue : "?");
    xmlXPathFreeObject(res);
  }
  xmlXPathFreeCompExpr(comp);

  /* A malformed expression fails with an error record, never a crash. */
  res = xmlXPathEvalExpression((const xmlChar *)"//s:item[", ctxt);
  printf("malformed: %s\n", res == NULL ? "refused" : "accepted");
  xmlXPathFreeObject(res);

  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
  return 0;
}
