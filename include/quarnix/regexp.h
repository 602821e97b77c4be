/* quarnix/regexp.h - XML Schema regular expressions compiled to automata,
 * the automata construction interface, and progressive ("push")
 * execution of compiled automata over strings. */
#ifndef QUARNIX_REGEXP_H
#define QUARNIX_REGEXP_H

#include <quarnix/runtime.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

typedef struct xmlRegexp xmlRegexp;
typedef xmlRegexp *xmlRegexpPtr;
typedef struct xmlRegExecCtxt xmlRegExecCtxt;
typedef xmlRegExecCtxt *xmlRegExecCtxtPtr;
typedef struct xmlAutomata xmlAutomata;
typedef xmlAutomata *xmlAutomataPtr;
typedef struct xmlAutomataState xmlAutomataState;
typedef xmlAutomataState *xmlAutomataStatePtr;

/* ---- Regular expressions ---- */

/* Compiles an XML Schema pattern (implicitly anchored). Null for a null
 * pattern, a syntax error (reported in the regexp domain) or memory
 * failure. Free with xmlRegFreeRegexp. */
QUARNIX_API xmlRegexpPtr xmlRegexpCompile(const xmlChar *regexp);
/* Frees a compiled regexp; null is accepted. */
QUARNIX_API void xmlRegFreeRegexp(xmlRegexpPtr regexp);
/* 1 if the whole UTF-8 text matches, 0 if not; -1 for null arguments, -4
 * internal error, -5 out of memory, -6 matching limit reached, -7 invalid
 * UTF-8 in the text. */
QUARNIX_API int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *value);
/* 1 deterministic, 0 not (computed once); -1 for null or memory failure. */
QUARNIX_API int xmlRegexpIsDeterminist(xmlRegexpPtr comp);
/* Kept for compatibility: does nothing. */
QUARNIX_API void xmlRegexpPrint(FILE *output, xmlRegexpPtr regexp);

/* ---- Progressive execution ---- */

/* Called for each accepted transition carrying data: data is the
 * context's callback data, token the transition's (or pushed) string,
 * transdata the transition's data, inputdata the push's data. */
typedef void (*xmlRegExecCallbacks)(void *data, const xmlChar *token, void *transdata,
                                    void *inputdata);

/* A run over comp (which must outlive it); null for a null regexp or on
 * memory failure. */
QUARNIX_API xmlRegExecCtxtPtr xmlRegNewExecCtxt(xmlRegexpPtr comp, xmlRegExecCallbacks callback,
                                                void *data);
QUARNIX_API void xmlRegFreeExecCtxt(xmlRegExecCtxtPtr exec);
/* Feeds one string (null: end of input). 1 when now in a final state, 0
 * when accepted but not final, negative on failure (then sticky). */
QUARNIX_API int xmlRegExecPushString(xmlRegExecCtxtPtr exec, const xmlChar *value, void *data);
/* The same with value and value2 joined by '|' (value2 null: as above). */
QUARNIX_API int xmlRegExecPushString2(xmlRegExecCtxtPtr exec, const xmlChar *value,
                                      const xmlChar *value2, void *data);
/* Strings acceptable now: *nbval gives the capacity of values (> 0) and
 * receives the count of accepted strings, *nbneg the count of strings
 * leading to dead ends (stored after them); *terminal 1 when the input
 * may end here. The strings are borrowed. 0, or -1 on bad arguments. */
QUARNIX_API int xmlRegExecNextValues(xmlRegExecCtxtPtr exec, int *nbval, int *nbneg,
                                     xmlChar **values, int *terminal);
/* The same at the point of the last failure; *string receives the string
 * that failed (borrowed) or null. */
QUARNIX_API int xmlRegExecErrInfo(xmlRegExecCtxtPtr exec, const xmlChar **string, int *nbval,
                                  int *nbneg, xmlChar **values, int *terminal);

/* ---- Automata construction ----
 * Transition functions return the target state; a null "to" creates a new
 * state. Null arguments give null (or -1). */

QUARNIX_API xmlAutomataPtr xmlNewAutomata(void);
QUARNIX_API void xmlFreeAutomata(xmlAutomataPtr am);
QUARNIX_API xmlAutomataStatePtr xmlAutomataGetInitState(xmlAutomataPtr am);
QUARNIX_API int xmlAutomataSetFinalState(xmlAutomataPtr am, xmlAutomataStatePtr state);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewState(xmlAutomataPtr am);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewTransition(xmlAutomataPtr am,
                                                         xmlAutomataStatePtr from,
                                                         xmlAutomataStatePtr to,
                                                         const xmlChar *token, void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewTransition2(xmlAutomataPtr am,
                                                          xmlAutomataStatePtr from,
                                                          xmlAutomataStatePtr to,
                                                          const xmlChar *token,
                                                          const xmlChar *token2, void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewNegTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                       xmlAutomataStatePtr to, const xmlChar *token,
                                                       const xmlChar *token2, void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountTrans(xmlAutomataPtr am,
                                                         xmlAutomataStatePtr from,
                                                         xmlAutomataStatePtr to,
                                                         const xmlChar *token, int min, int max,
                                                         void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountTrans2(
    xmlAutomataPtr am, xmlAutomataStatePtr from, xmlAutomataStatePtr to, const xmlChar *token,
    const xmlChar *token2, int min, int max, void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewOnceTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                        xmlAutomataStatePtr to,
                                                        const xmlChar *token, int min, int max,
                                                        void *data);
QUARNIX_API xmlAutomataStatePtr
xmlAutomataNewOnceTrans2(xmlAutomataPtr am, xmlAutomataStatePtr from, xmlAutomataStatePtr to,
                         const xmlChar *token, const xmlChar *token2, int min, int max, void *data);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewEpsilon(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                      xmlAutomataStatePtr to);
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewAllTrans(xmlAutomataPtr am, xmlAutomataStatePtr from,
                                                       xmlAutomataStatePtr to, int lax);
/* Index of a new counter with those bounds, or -1. */
QUARNIX_API int xmlAutomataNewCounter(xmlAutomataPtr am, int min, int max);
/* Epsilon that increments counter. */
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCountedTrans(xmlAutomataPtr am,
                                                           xmlAutomataStatePtr from,
                                                           xmlAutomataStatePtr to, int counter);
/* Epsilon allowed when counter is within its bounds; resets it. */
QUARNIX_API xmlAutomataStatePtr xmlAutomataNewCounterTrans(xmlAutomataPtr am,
                                                           xmlAutomataStatePtr from,
                                                           xmlAutomataStatePtr to, int counter);
/* Compiles the automaton (which must still be freed); null on error. */
QUARNIX_API xmlRegexpPtr xmlAutomataCompile(xmlAutomataPtr am);
/* 1 deterministic, 0 not, -1 for null. */
QUARNIX_API int xmlAutomataIsDeterminist(xmlAutomataPtr am);

QUARNIX_END_DECLS

#endif /* QUARNIX_REGEXP_H */
