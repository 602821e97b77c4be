/* quarnix/valid.h - DTD validation: the validation context record that
 * every parser context embeds, its callback types and flags. */
#ifndef QUARNIX_VALID_H
#define QUARNIX_VALID_H

#include <quarnix/runtime.h>
#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* Records of other subsystems. */
typedef struct xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct xmlDoc xmlDoc;
typedef xmlDoc *xmlDocPtr;
typedef struct xmlElement xmlElement;
typedef xmlElement *xmlElementPtr;
typedef struct xmlAutomata xmlAutomata;
typedef xmlAutomata *xmlAutomataPtr;
typedef struct xmlAutomataState xmlAutomataState;
typedef xmlAutomataState *xmlAutomataStatePtr;
typedef struct xmlRegExecCtxt xmlRegExecCtxt;
typedef xmlRegExecCtxt *xmlRegExecCtxtPtr;
typedef struct xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;

/* printf-like callbacks for validity errors and warnings; ctx is the
 * validation context's userData. */
typedef void (*xmlValidityErrorFunc)(void *ctx, const char *msg, ...);
typedef void (*xmlValidityWarningFunc)(void *ctx, const char *msg, ...);

/* Bits of xmlValidCtxt.flags. */
#define VALID_FLAG_DTD_DONE (1u << 0)  /* the DTD-wide checks have run */
#define VALID_FLAG_IN_PARSER (1u << 1) /* embedded in a parser context */

/* One open element while validating in push mode. */
typedef struct xmlValidState {
  xmlElementPtr elementDecl; /* the element's declaration, or null */
  xmlNodePtr node;           /* the element */
  xmlRegExecCtxtPtr exec;    /* run over its children content, or null */
} xmlValidState;

/* Validation state. Embedded by value in every parser context, where
 * VALID_FLAG_IN_PARSER is set and userData is the parser context. */
typedef struct xmlValidCtxt {
  void *userData;                     /* first argument of the callbacks */
  xmlValidityErrorFunc errorFunc;     /* validity errors */
  xmlValidityWarningFunc warningFunc; /* validity warnings */

  xmlNodePtr node;       /* top of the node stack */
  int nodeDepth;         /* nodes on the stack */
  int nodeCapacity;      /* allocated entries */
  xmlNodePtr *nodeStack; /* nodes being walked (entered entity references) */

  unsigned int flags; /* VALID_FLAG_... */
  xmlDocPtr doc;      /* document under validation */
  int valid;          /* 1, set to 0 by any validity error */

  xmlValidState *vstate;      /* top frame */
  int vstateDepth;            /* frames on the stack */
  int vstateCapacity;         /* allocated frames */
  xmlValidState *vstateStack; /* one frame per open element (push mode) */

  xmlAutomataPtr automaton;       /* content model being built */
  xmlAutomataStatePtr buildState; /* its current state */
} xmlValidCtxt;
typedef xmlValidCtxt *xmlValidCtxtPtr;

/* ---- Contexts ----
 * Validation functions answer 1 valid, 0 invalid (or bad arguments). A
 * null validation context is allowed: nothing is reported then. */

/* A zeroed context, null on memory failure. */
QUARNIX_API xmlValidCtxtPtr xmlNewValidCtxt(void);
QUARNIX_API void xmlFreeValidCtxt(xmlValidCtxtPtr ctxt);

/* Compiles the children content model of elem into its
 * contentAutomaton: 1 success (or not a children model), 0 failure or
 * not deterministic. */
QUARNIX_API int xmlValidBuildContentModel(xmlValidCtxtPtr ctxt, xmlElementPtr elem);

/* ---- Declarations ---- */
QUARNIX_API int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
QUARNIX_API int xmlValidateElementDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlElementPtr elem);
QUARNIX_API int xmlValidateAttributeDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlAttributePtr attr);
QUARNIX_API int xmlValidateNotationDecl(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNotationPtr nota);
/* 1 declared, 0 not (reported), -1 for a null doc or name or no internal
 * subset. */
QUARNIX_API int xmlValidateNotationUse(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                       const xmlChar *notationName);

/* ---- Elements and attributes ---- */
QUARNIX_API int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem);
QUARNIX_API int xmlValidateOneAttribute(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        xmlAttrPtr attr, const xmlChar *value);
QUARNIX_API int xmlValidateOneNamespace(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                        const xmlChar *prefix, xmlNsPtr ns, const xmlChar *value);
/* The subtree of root, in document order. */
QUARNIX_API int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root);

/* ---- Documents ---- */
/* IDREF/IDREFS targets. */
QUARNIX_API int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
/* Entity and notation references made by declarations. */
QUARNIX_API int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
/* Everything, loading the external subset if needed. */
QUARNIX_API int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc);
QUARNIX_API int xmlCtxtValidateDocument(xmlParserCtxtPtr ctxt, xmlDocPtr doc);
/* The document against dtd (the document's own subsets are ignored). */
QUARNIX_API int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd);
QUARNIX_API int xmlCtxtValidateDtd(xmlParserCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd);

/* ---- Push mode: every push matched by a pop ---- */
QUARNIX_API int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                       const xmlChar *qname);
QUARNIX_API int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar *data, int len);
QUARNIX_API int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                      const xmlChar *qname);

/* ---- Helpers ---- */
/* Names in a content model (no duplicates) appended to names while *len
 * < max; the new count, or -1 for null arguments. Names are borrowed. */
QUARNIX_API int xmlValidGetPotentialChildren(xmlElementContent *ctree, const xmlChar **names,
                                             int *len, int max);
/* Element names that may be inserted between prev and next (either may
 * be null); the count, or -1. Names are borrowed. */
QUARNIX_API int xmlValidGetValidElements(xmlNode *prev, xmlNode *next, const xmlChar **names,
                                         int max);
/* -1 undeclared, 0 element content, 1 otherwise. */
QUARNIX_API int xmlIsMixedElement(xmlDocPtr doc, const xmlChar *name);
/* Lexical checks (fifth-edition names): 1 or 0. */
QUARNIX_API int xmlValidateNameValue(const xmlChar *value);
QUARNIX_API int xmlValidateNamesValue(const xmlChar *value);
QUARNIX_API int xmlValidateNmtokenValue(const xmlChar *value);
QUARNIX_API int xmlValidateNmtokensValue(const xmlChar *value);
QUARNIX_API int xmlValidateAttributeValue(xmlAttributeType type, const xmlChar *value);
/* Normalised copy (spaces trimmed and collapsed) of a non-CDATA
 * attribute's value, or null (undeclared, CDATA, memory failure). Free
 * with xmlFree. */
QUARNIX_API xmlChar *xmlValidCtxtNormalizeAttributeValue(xmlValidCtxtPtr ctxt, xmlDocPtr doc,
                                                         xmlNodePtr elem, const xmlChar *name,
                                                         const xmlChar *value);
QUARNIX_API xmlChar *xmlValidNormalizeAttributeValue(xmlDocPtr doc, xmlNodePtr elem,
                                                     const xmlChar *name, const xmlChar *value);

QUARNIX_END_DECLS

#endif /* QUARNIX_VALID_H */
