/* quarnix/schematron.h - rule-based validation: a schema of patterns whose
 * rules select nodes and whose assertions test XPath expressions on them.
 * Schemas come from a file, from memory or from a caller's document; the
 * core elements schema, title, ns, pattern, rule, let, assert, report,
 * name and value-of are understood. Records are read-only for callers. */
#ifndef QUARNIX_SCHEMATRON_H
#define QUARNIX_SCHEMATRON_H

#include <quarnix/error.h>
#include <quarnix/runtime.h>
#include <quarnix/tree.h>
#include <quarnix/xpath.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;
typedef struct xmlPattern xmlPattern;
typedef xmlPattern *xmlPatternPtr;

/* Output options of a validation context (bits of its flags); other bits
 * are accepted and ignored. */
typedef enum {
  XML_SCHEMATRON_OUT_QUIET = 1 << 0, /* fired reports are counted, not shown */
  XML_SCHEMATRON_OUT_XML = 1 << 2,   /* nothing is shown; the result counts */
  XML_SCHEMATRON_OUT_ERROR = 1 << 3  /* each line is a structured error record */
} xmlSchematronValidOptions;

/* Kinds of test. */
typedef enum {
  XML_SCHEMATRON_ASSERT = 1, /* fails when its test is false */
  XML_SCHEMATRON_REPORT = 2  /* fires when its test is true */
} xmlSchematronTestType;

/* One assert or report of a rule. */
typedef struct xmlSchematronTest xmlSchematronTest;
typedef xmlSchematronTest *xmlSchematronTestPtr;
struct xmlSchematronTest {
  xmlSchematronTestPtr next; /* next test of the rule */
  int type;                  /* xmlSchematronTestType */
  xmlNodePtr node;           /* the assert or report element */
  xmlChar *test;             /* the test expression's text (owned) */
  xmlXPathCompExprPtr comp;  /* the compiled test */
  xmlChar *report;           /* the element's text content (owned) */
};

/* A variable bound by a let element of a rule. */
typedef struct xmlSchematronLet xmlSchematronLet;
typedef xmlSchematronLet *xmlSchematronLetPtr;
struct xmlSchematronLet {
  xmlSchematronLetPtr next; /* next binding (bindings are kept most recent first) */
  xmlChar *name;            /* the variable's name (owned) */
  xmlXPathCompExprPtr comp; /* the compiled value expression */
};

typedef struct xmlSchematronPattern xmlSchematronPattern;
typedef xmlSchematronPattern *xmlSchematronPatternPtr;

/* A rule: a context pattern and the tests run on the nodes it selects. */
typedef struct xmlSchematronRule xmlSchematronRule;
typedef xmlSchematronRule *xmlSchematronRulePtr;
struct xmlSchematronRule {
  xmlSchematronRulePtr next;    /* next rule of the schema, in document order */
  xmlSchematronRulePtr patNext; /* next rule of the same pattern */
  xmlNodePtr node;              /* the rule element */
  xmlChar *context;             /* the context text (owned) */
  xmlSchematronTestPtr tests;   /* first test */
  xmlPatternPtr pattern;        /* the compiled context, null when it did not compile */
  xmlSchematronLetPtr lets;     /* let bindings, most recent first */
};

/* A pattern: a named group of rules. */
struct xmlSchematronPattern {
  xmlSchematronPatternPtr next; /* next pattern of the schema */
  xmlSchematronRulePtr rules;   /* its rules, in order */
  xmlChar *name;                /* its "id" attribute, else its "name" one (owned) */
};

/* A compiled schema. */
typedef struct xmlSchematron {
  xmlDocPtr doc;                    /* the schema document, kept for the messages */
  int preserve;                     /* 1: the document belongs to the caller */
  const xmlChar *title;             /* dictionary string, or null */
  int patternCount;                 /* patterns read, unnamed ones included */
  xmlSchematronRulePtr rules;       /* every rule, in document order */
  xmlSchematronPatternPtr patterns; /* the named patterns, in order */
  const xmlChar **namespaces;       /* (namespace name, prefix) pairs, null-pair terminated */
  int nsCount;                      /* pairs in namespaces */
  xmlDictPtr dict;                  /* shared with the parser context, referenced */
} xmlSchematron;
typedef xmlSchematron *xmlSchematronPtr;

/* State of a schema being read. */
typedef struct xmlSchematronParserCtxt {
  const xmlChar *url;              /* dictionary string, or "in_memory_buffer" */
  xmlDocPtr doc;                   /* the schema document */
  int preserve;                    /* 1: the document belongs to the caller */
  const char *buffer;              /* memory source, not owned */
  int size;                        /* its length in bytes */
  xmlDictPtr dict;                 /* own dictionary */
  int errorCount;                  /* errors reported while parsing */
  xmlXPathContextPtr xpathContext; /* compiles expressions, prefixes checked */
  xmlSchematronPtr schema;         /* the schema under construction */
  const xmlChar **namespaces;      /* (namespace name, prefix) pairs, null-pair terminated */
  int nsCount;                     /* pairs in namespaces */
  int nsCapacity;                  /* pairs allocated */
  xmlGenericErrorFunc error;       /* generic error function, or null */
  void *errorData;                 /* its first argument */
  xmlStructuredErrorFunc serror;   /* structured error function, or null */
  void *serrorData;                /* its first argument */
} xmlSchematronParserCtxt;
typedef xmlSchematronParserCtxt *xmlSchematronParserCtxtPtr;

/* State of a validation run. */
typedef struct xmlSchematronValidCtxt {
  int flags;                       /* xmlSchematronValidOptions */
  int errorCount;                  /* failed asserts and fired reports of the last run */
  int lastError;                   /* code of the last internal failure, 0 for none */
  xmlSchematronPtr schema;         /* the schema, not owned */
  xmlXPathContextPtr xpathContext; /* every namespace of the schema registered */
  xmlGenericErrorFunc error;       /* generic error function, or null for the thread's */
  void *errorData;                 /* its first argument */
  xmlStructuredErrorFunc serror;   /* structured error function, or null */
  void *serrorData;                /* its first argument */
} xmlSchematronValidCtxt;
typedef xmlSchematronValidCtxt *xmlSchematronValidCtxtPtr;

/* ---- Parser contexts ----
 * Each returns a new context to free with xmlSchematronFreeParserCtxt, or
 * null when its argument is null (a memory size below 1) or memory runs
 * out. The buffer of xmlSchematronNewMemParserCtxt is read by
 * xmlSchematronParse, not copied; a document given to
 * xmlSchematronNewDocParserCtxt stays the caller's and must outlive the
 * schema. */
QUARNIX_API xmlSchematronParserCtxtPtr xmlSchematronNewParserCtxt(const char *URL);
QUARNIX_API xmlSchematronParserCtxtPtr xmlSchematronNewMemParserCtxt(const char *buffer, int size);
QUARNIX_API xmlSchematronParserCtxtPtr xmlSchematronNewDocParserCtxt(xmlDocPtr doc);
/* Frees the context, and the document it read unless a schema took it. */
QUARNIX_API void xmlSchematronFreeParserCtxt(xmlSchematronParserCtxtPtr ctxt);

/* Reads the schema. Errors are reported (domain XML_FROM_SCHEMASP) and
 * counted in ctxt->errorCount; null when any was, or for a null ctxt. */
QUARNIX_API xmlSchematronPtr xmlSchematronParse(xmlSchematronParserCtxtPtr ctxt);
/* Frees the schema with everything compiled for it, and its document
 * unless the document is the caller's. */
QUARNIX_API void xmlSchematronFree(xmlSchematronPtr schema);

/* ---- Validation ---- */

/* A validation context for schema with the given option bits; null for a
 * null schema or on memory failure. The schema must outlive it. */
QUARNIX_API xmlSchematronValidCtxtPtr xmlSchematronNewValidCtxt(xmlSchematronPtr schema,
                                                                int options);
QUARNIX_API void xmlSchematronFreeValidCtxt(xmlSchematronValidCtxtPtr ctxt);
/* Sends the context's reports to serror(ctx, record) and clears its
 * generic error function. */
QUARNIX_API void xmlSchematronSetValidStructuredErrors(xmlSchematronValidCtxtPtr ctxt,
                                                       xmlStructuredErrorFunc serror, void *ctx);

/* Runs every rule over instance. Returns 0 when valid, else the number of
 * failed asserts plus fired reports; 1 for a document without root
 * element; -1 for a null argument, a schema without rules or a let
 * binding that could not be evaluated. */
QUARNIX_API int xmlSchematronValidateDoc(xmlSchematronValidCtxtPtr ctxt, xmlDocPtr instance);

QUARNIX_END_DECLS

#endif /* QUARNIX_SCHEMATRON_H */
