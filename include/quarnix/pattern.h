/* quarnix/pattern.h - streaming patterns: a small subset of XPath (unions
 * of location paths made of child and descendant steps, name, namespace,
 * "*", "." and attribute tests, no predicates) compiled once and then
 * either tested against nodes of a tree or fed start and end events,
 * deciding for each pushed node whether it is selected without building a
 * tree. A compiled pattern is read-only and may be matched from several
 * threads; a streaming context is used by one thread at a time.
 *
 * Patterns are compiled without reporting: a syntax error gives 1 (or
 * null), and the caller reports it in its own domain. */
#ifndef QUARNIX_PATTERN_H
#define QUARNIX_PATTERN_H

#include <quarnix/runtime.h>
#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* A compiled pattern: one record per alternative of the union, chained.
 * Opaque. */
typedef struct xmlPattern xmlPattern;
typedef xmlPattern *xmlPatternPtr;
/* A streaming context: one record per alternative, chained. Opaque. */
typedef struct xmlStreamCtxt xmlStreamCtxt;
typedef xmlStreamCtxt *xmlStreamCtxtPtr;

/* Compile flags. 0 is the plain pattern mode: a relative path matches at
 * any depth. */
typedef enum {
  PATTERN_DEFAULT = 0,
  /* XPath-like: a relative path is evaluated from the context node (the
   * document when streaming), not re-entered at every level. */
  PATTERN_FLAG_XPATH = 1,
  /* The restricted syntax of identity-constraint selectors (no attribute
   * steps) and fields; relative to the context element. */
  PATTERN_FLAG_XS_SELECTOR = 2,
  PATTERN_FLAG_XS_FIELD = 4
} xmlPatternFlags;

/* ---- Compilation ---- */

/* Compiles pattern, a union of paths separated by '|'. dict (may be null)
 * is referenced and holds the names of the steps. namespaces, when not
 * null, is an array of (namespace name, prefix) pairs ended by a null
 * namespace name; prefixes of the pattern are resolved through it, and
 * "xml" always names the XML namespace. flags is an xmlPatternFlags
 * combination. Returns 0 with the pattern in *out (null for an empty
 * text), 1 for a syntax error, a null pattern or a null out, -1 when
 * memory runs out; on failure *out (when given) is null. Free the result
 * with xmlFreePattern. */
QUARNIX_API int xmlPatternCompileSafe(const xmlChar *pattern, xmlDictPtr dict, int flags,
                                      const xmlChar **namespaces, xmlPatternPtr *out);
/* As xmlPatternCompileSafe, returning the pattern or null. */
QUARNIX_API xmlPatternPtr xmlPatterncompile(const xmlChar *pattern, xmlDictPtr dict, int flags,
                                            const xmlChar **namespaces);
/* Frees the whole list of alternatives. Null is accepted. */
QUARNIX_API void xmlFreePattern(xmlPatternPtr comp);
/* Same as xmlFreePattern. */
QUARNIX_API void xmlFreePatternList(xmlPatternPtr comp);

/* ---- Tree matching ---- */

/* 1 if some alternative selects node, 0 if none does; -1 for a null
 * pattern or node, or a pattern that cannot be matched on a tree. */
QUARNIX_API int xmlPatternMatch(xmlPatternPtr comp, xmlNodePtr node);

/* ---- Properties ---- */

/* 1 when every alternative can be streamed, 0 otherwise, -1 for null. */
QUARNIX_API int xmlPatternStreamable(xmlPatternPtr comp);
/* The largest number of streaming steps over the alternatives; -2 when
 * some alternative reaches down through "//" (no bound); -1 for null or a
 * pattern that cannot be streamed. */
QUARNIX_API int xmlPatternMaxDepth(xmlPatternPtr comp);
/* The smallest number of streaming steps over the alternatives; -1 for
 * null or a pattern that cannot be streamed. */
QUARNIX_API int xmlPatternMinDepth(xmlPatternPtr comp);
/* 1 when some alternative starts with '/', 0 otherwise; -1 for null or a
 * pattern that cannot be streamed. */
QUARNIX_API int xmlPatternFromRoot(xmlPatternPtr comp);

/* ---- Streaming ---- */

/* A new streaming context for comp, which must outlive it; null for a
 * null or non-streamable pattern, or when memory runs out. Free with
 * xmlFreeStreamCtxt.
 *
 * Calling order: push an element with a null name and a null namespace to
 * start a document (this resets the context); then for each element push
 * its start, then its attributes (each opens a level closed with
 * xmlStreamPop), then, when xmlStreamWantsAnyNode says so, its other child
 * nodes (also popped), and pop at its end. */
QUARNIX_API xmlStreamCtxtPtr xmlPatternGetStreamCtxt(xmlPatternPtr comp);
/* Frees a streaming context. Null is accepted. */
QUARNIX_API void xmlFreeStreamCtxt(xmlStreamCtxtPtr stream);
/* Pushes the start of an element (name: local name, ns: namespace name or
 * null). 1 if some alternative selects it, 0 if none does, -1 for a null
 * context, memory failure or a push out of order. */
QUARNIX_API int xmlStreamPush(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns);
/* Pushes a node of kind nodeType (an xmlElementType value); results as
 * xmlStreamPush. */
QUARNIX_API int xmlStreamPushNode(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns,
                                  int nodeType);
/* Pushes an attribute of the current element; results as xmlStreamPush.
 * The attribute's level is closed with xmlStreamPop. */
QUARNIX_API int xmlStreamPushAttr(xmlStreamCtxtPtr stream, const xmlChar *name, const xmlChar *ns);
/* Closes the current level: 0, or -1 for a null context. */
QUARNIX_API int xmlStreamPop(xmlStreamCtxtPtr stream);
/* 1 when some alternative selects nodes of every kind (text and other
 * nodes must then be pushed too), 0 otherwise, -1 for null. */
QUARNIX_API int xmlStreamWantsAnyNode(xmlStreamCtxtPtr stream);

QUARNIX_END_DECLS

#endif /* QUARNIX_PATTERN_H */
