/* quarnix/valid.h - DTD validation: the validation context record that
 * every parser context embeds, its callback types and flags. */
#ifndef QUARNIX_VALID_H
#define QUARNIX_VALID_H

#include <quarnix/runtime.h>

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

QUARNIX_END_DECLS

#endif /* QUARNIX_VALID_H */
