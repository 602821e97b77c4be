/* quarnix/xpath.h - XPath 1.0: values and node sets, the evaluation
 * context with its function, variable and namespace registries, the
 * expression compiler, the evaluator with its axis traversal functions and
 * the core function library. Values returned to the caller belong to the
 * caller, who frees them with xmlXPathFreeObject; node sets never own the
 * tree nodes they hold, only their private namespace-node copies. */
#ifndef QUARNIX_XPATH_H
#define QUARNIX_XPATH_H

#include <quarnix/error.h>
#include <quarnix/runtime.h>
#include <quarnix/tree.h>
#include <stdio.h>

QUARNIX_BEGIN_DECLS

/* Value kinds; 5, 6 and 7 are not assigned. */
typedef enum {
  XPATH_VALUE_UNDEFINED = 0,
  XPATH_VALUE_NODESET = 1,
  XPATH_VALUE_BOOLEAN = 2,
  XPATH_VALUE_NUMBER = 3,
  XPATH_VALUE_STRING = 4,
  XPATH_VALUE_USERS = 8, /* opaque pointer owned by the caller */
  XPATH_VALUE_TREE = 9   /* result tree fragment: a node set whose nodes are not freed */
} xmlXPathValueKind;

/* Error numbers of the XPath engine (reported as code 1200 + number). */
typedef enum {
  XPATH_EXPRESSION_OK = 0,
  XPATH_NUMBER_ERROR = 1,
  XPATH_UNFINISHED_LITERAL_ERROR = 2,
  XPATH_START_LITERAL_ERROR = 3,
  XPATH_VARIABLE_REF_ERROR = 4,
  XPATH_UNDEF_VARIABLE_ERROR = 5,
  XPATH_INVALID_PREDICATE_ERROR = 6,
  XPATH_EXPR_ERROR = 7,
  XPATH_UNCLOSED_ERROR = 8,
  XPATH_UNKNOWN_FUNC_ERROR = 9,
  XPATH_INVALID_OPERAND = 10,
  XPATH_INVALID_TYPE = 11,
  XPATH_INVALID_ARITY = 12,
  XPATH_INVALID_CTXT_SIZE = 13,
  XPATH_INVALID_CTXT_POSITION = 14,
  XPATH_MEMORY_ERROR = 15,
  XPATH_SYNTAX_ERROR = 16,
  XPATH_RESOURCE_ERROR = 17,
  XPATH_SUB_RESOURCE_ERROR = 18,
  XPATH_UNDEF_PREFIX_ERROR = 19,
  XPATH_ENCODING_ERROR = 20,
  XPATH_INVALID_CHAR_ERROR = 21,
  XPATH_INVALID_CTXT = 22,
  XPATH_STACK_ERROR = 23,
  XPATH_FORBID_VARIABLE_ERROR = 24,
  XPATH_OP_LIMIT_EXCEEDED = 25,
  XPATH_RECURSION_LIMIT_EXCEEDED = 26,
  XPATH_UNKNOWN_ERROR = 27
} xmlXPathError;

/* Context flags read by the compiler. */
#define XPATH_FLAG_CHECK_NS (1 << 0)     /* unresolvable prefix in a name test: error 19 */
#define XPATH_FLAG_NO_VARIABLES (1 << 1) /* any variable reference: error 24 */

/* Op codes of compiled steps. */
typedef enum {
  XPATH_OP_END = 0,
  XPATH_OP_AND = 1,
  XPATH_OP_OR = 2,
  XPATH_OP_EQUAL = 3,
  XPATH_OP_CMP = 4,
  XPATH_OP_PLUS = 5,
  XPATH_OP_MULT = 6,
  XPATH_OP_UNION = 7,
  XPATH_OP_ROOT = 8,
  XPATH_OP_NODE = 9,
  XPATH_OP_COLLECT = 10,
  XPATH_OP_VALUE = 11,
  XPATH_OP_VARIABLE = 12,
  XPATH_OP_FUNCTION = 13,
  XPATH_OP_ARG = 14,
  XPATH_OP_PREDICATE = 15,
  XPATH_OP_FILTER = 16,
  XPATH_OP_SORT = 17
} xmlXPathOp;

/* Axes (intArg1 of a COLLECT step). */
typedef enum {
  AXIS_ANCESTOR = 1,
  AXIS_ANCESTOR_OR_SELF = 2,
  AXIS_ATTRIBUTE = 3,
  AXIS_CHILD = 4,
  AXIS_DESCENDANT = 5,
  AXIS_DESCENDANT_OR_SELF = 6,
  AXIS_FOLLOWING = 7,
  AXIS_FOLLOWING_SIBLING = 8,
  AXIS_NAMESPACE = 9,
  AXIS_PARENT = 10,
  AXIS_PRECEDING = 11,
  AXIS_PRECEDING_SIBLING = 12,
  AXIS_SELF = 13
} xmlXPathAxisVal;

/* Node tests (intArg2 of a COLLECT step). */
typedef enum {
  NODE_TEST_NONE = 0,
  NODE_TEST_TYPE = 1,
  NODE_TEST_PI = 2,
  NODE_TEST_ALL = 3,
  NODE_TEST_NS = 4,
  NODE_TEST_NAME = 5
} xmlXPathTestVal;

/* Node types (intArg3 of a COLLECT step with NODE_TEST_TYPE). */
typedef enum {
  NODE_TYPE_NODE = 0,
  NODE_TYPE_TEXT = XML_TEXT_NODE,
  NODE_TYPE_PI = XML_PI_NODE,
  NODE_TYPE_COMMENT = XML_COMMENT_NODE
} xmlXPathTypeVal;

/* A node set. Holds tree nodes and namespace nodes; a namespace node is a
 * private xmlNs copy whose next link holds the element it was found on,
 * owned by the set. */
typedef struct xmlNodeSet {
  int nodeCount;         /* number of nodes */
  int nodeCapacity;      /* allocated slots */
  xmlNodePtr *nodeArray; /* the nodes; null while the capacity is 0 */
} xmlNodeSet;
typedef xmlNodeSet *xmlNodeSetPtr;

/* An XPath value. Fields not used by the kind are zero. */
typedef struct xmlXPathObject {
  int kind;             /* xmlXPathValueKind */
  xmlNodeSetPtr nodes;  /* node-set and tree values (owned); null acts as empty */
  int boolValue;        /* booleans: 0 or 1 */
  double numberValue;   /* numbers */
  xmlChar *stringValue; /* strings (owned); links cached objects in the cache */
  void *userPtr;        /* user values */
  int userIndex;        /* spare slots for host extensions */
  void *userPtr2;
  int userIndex2;
} xmlXPathObject;
typedef xmlXPathObject *xmlXPathObjectPtr;

typedef struct xmlXPathContext xmlXPathContext;
typedef xmlXPathContext *xmlXPathContextPtr;
typedef struct xmlXPathParserContext xmlXPathParserContext;
typedef xmlXPathParserContext *xmlXPathParserContextPtr;
typedef struct xmlXPathCompExpr xmlXPathCompExpr;
typedef xmlXPathCompExpr *xmlXPathCompExprPtr;

/* An extension or core function: takes nargs values from the stack (last
 * argument on top) and pushes exactly one result. */
typedef void (*xmlXPathFunction)(xmlXPathParserContextPtr ctxt, int nargs);

/* Variable lookup hook: a value owned by the caller, or null. */
typedef xmlXPathObjectPtr (*xmlXPathVariableLookupFunc)(void *data, const xmlChar *name,
                                                        const xmlChar *nsName);

/* Function lookup hook: a function or null. */
typedef xmlXPathFunction (*xmlXPathFuncLookupFunc)(void *data, const xmlChar *name,
                                                   const xmlChar *nsName);

/* Child-list hooks, for a host that tracks every edit of its documents:
 * such a host may keep the element children of a parent as an array, which
 * spares a child step over a long list one memory wait per sibling.
 * The lookup gives the element children of parent in document order and
 * their number in *count, or null to let the evaluation walk the links;
 * the array must be exact and stay unchanged until the evaluation ends.
 * After a walk the lookup declined, the keep hook is offered the list the
 * evaluation gathered (valid during the call only), to copy if it likes. */
typedef xmlNodePtr const *(*xmlXPathChildListFunc)(void *data, xmlNodePtr parent, int *count);
typedef void (*xmlXPathChildListKeepFunc)(void *data, xmlNodePtr parent, xmlNodePtr const *list,
                                          int count);

/* Pools of released values kept by a context. */
typedef struct xmlXPathCache {
  xmlXPathObjectPtr nodesetPool; /* free node-set objects, each keeping its emptied set */
  xmlXPathObjectPtr miscPool;    /* free objects of any other use */
  int nodesetPoolCount;
  int nodesetPoolMax;
  int miscPoolCount;
  int miscPoolMax;
} xmlXPathCache;
typedef xmlXPathCache *xmlXPathCachePtr;

/* The evaluation context. Callers set doc, node, namespaces and the hooks
 * directly. */
struct xmlXPathContext {
  xmlDocPtr doc;             /* document */
  xmlNodePtr node;           /* context node, null for none */
  xmlHashTablePtr varTable;  /* (name, ns name) -> owned value */
  xmlHashTablePtr funcTable; /* (name, ns name) -> function */
  xmlNsPtr *namespaces;      /* caller's namespace records, not owned */
  int nsCount;               /* length of namespaces */
  void *user;                /* for the application */
  int contextSize;           /* last(); -1 when unset */
  int proximityPosition;     /* position(); -1 when unset */
  int xpointerMode;          /* XPointer hooks */
  xmlNodePtr hereNode;
  xmlNodePtr originNode;
  xmlHashTablePtr nsTable; /* prefix -> owned namespace name */
  xmlXPathVariableLookupFunc varLookupFunc;
  void *varLookupData;
  void *extra;                 /* slot for a host transformation engine */
  const xmlChar *functionName; /* function being called */
  const xmlChar *functionUri;  /* its namespace name */
  xmlXPathFuncLookupFunc funcLookupFunc;
  void *funcLookupData;
  xmlNsPtr *tmpNsList;              /* in-scope namespaces of the namespace axis */
  int tmpNsCount;                   /* position in tmpNsList */
  void *errorData;                  /* user data of errorFunc */
  xmlStructuredErrorFunc errorFunc; /* structured error callback */
  xmlError lastError;               /* last error raised on this context */
  xmlNodePtr debugNode;             /* node reported with errors */
  xmlDictPtr dict;                  /* dictionary used by compilation, or null */
  int flags;                        /* XPATH_FLAG_* */
  xmlXPathCachePtr cache;           /* object cache or null */
  unsigned long opLimit;            /* 0 = unlimited */
  unsigned long opCount;            /* operations charged so far */
  int depth;                        /* current recursion depth */
};

/* One compiled step. */
typedef struct xmlXPathStep {
  int op;     /* xmlXPathOp */
  int child1; /* operand step indexes, -1 for none */
  int child2;
  int intArg1;
  int intArg2;
  int intArg3;
  void *ptrArg1; /* a value object, or strings */
  void *ptrArg2;
  xmlXPathFunction funcCache; /* function resolved at first evaluation */
  void *funcCacheUri;         /* its namespace name */
} xmlXPathStep;
typedef xmlXPathStep *xmlXPathStepPtr;

/* A compiled expression: a flat array of steps. */
struct xmlXPathCompExpr {
  int stepCount;       /* steps in use */
  int stepCapacity;    /* allocated steps */
  xmlXPathStep *steps; /* the steps */
  int lastStep;        /* step producing the value; -1 while empty */
  xmlChar *exprText;   /* copy of the source text (owned) */
  xmlDictPtr dict;     /* referenced dictionary, or null */
};

/* State of one compilation or evaluation. */
struct xmlXPathParserContext {
  const xmlChar *cursor;         /* current position in the text */
  const xmlChar *exprBase;       /* start of the text */
  int errorCode;                 /* first XPath error number, 0 for none */
  xmlXPathContextPtr context;    /* evaluation context */
  xmlXPathObjectPtr top;         /* value on top of the stack or null */
  int valueCount;                /* values on the stack */
  int valueCapacity;             /* stack slots */
  xmlXPathObjectPtr *valueStack; /* the stack */
  xmlXPathCompExprPtr compiled;  /* compiled expression */
  int xpointerMode;
  xmlNodePtr ancestorNode; /* scratch of the preceding axis */
};

/* Traversal function of an axis: the node after cur (null to start). */
typedef xmlNodePtr (*xmlXPathTraversalFunction)(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);

/* Special numbers, set before any use. */
QUARNIX_API extern double xmlXPathNAN;
QUARNIX_API extern double xmlXPathPINF;
QUARNIX_API extern double xmlXPathNINF;

QUARNIX_API void xmlXPathInit(void);
QUARNIX_API int xmlXPathIsNaN(double val);
QUARNIX_API int xmlXPathIsInf(double val);

/* ---- Values ---- All constructors return null when memory runs out;
 * the Wrap forms adopt their argument and free it on failure. */
QUARNIX_API xmlXPathObjectPtr xmlXPathNewFloat(double val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewBoolean(int val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewString(const xmlChar *val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewCString(const char *val);
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapString(xmlChar *val);
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapCString(char *val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewNodeSet(xmlNodePtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewValueTree(xmlNodePtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathNewNodeSetList(xmlNodeSetPtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapNodeSet(xmlNodeSetPtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathWrapExternal(void *val);
QUARNIX_API xmlXPathObjectPtr xmlXPathObjectCopy(xmlXPathObjectPtr val);
QUARNIX_API void xmlXPathFreeObject(xmlXPathObjectPtr obj);

/* ---- Node sets ---- int results: 0 success, -1 failure. */
QUARNIX_API xmlNodeSetPtr xmlXPathNodeSetCreate(xmlNodePtr val);
QUARNIX_API void xmlXPathFreeNodeSet(xmlNodeSetPtr set);
QUARNIX_API void xmlXPathFreeNodeSetList(xmlXPathObjectPtr obj);
QUARNIX_API int xmlXPathNodeSetAdd(xmlNodeSetPtr set, xmlNodePtr val);
QUARNIX_API int xmlXPathNodeSetAddUnique(xmlNodeSetPtr set, xmlNodePtr val);
QUARNIX_API int xmlXPathNodeSetAddNs(xmlNodeSetPtr set, xmlNodePtr node, xmlNsPtr ns);
/* Appends the nodes of val2 not already in val1 (created when null); on
 * failure val1 is freed and null returned. */
QUARNIX_API xmlNodeSetPtr xmlXPathNodeSetMerge(xmlNodeSetPtr val1, xmlNodeSetPtr val2);
QUARNIX_API void xmlXPathNodeSetDel(xmlNodeSetPtr set, xmlNodePtr val);
QUARNIX_API void xmlXPathNodeSetRemove(xmlNodeSetPtr set, int val);
QUARNIX_API int xmlXPathNodeSetContains(xmlNodeSetPtr set, xmlNodePtr val);
QUARNIX_API void xmlXPathNodeSetFreeNs(xmlNsPtr ns);
QUARNIX_API void xmlXPathNodeSetSort(xmlNodeSetPtr set);
/* 1 if node1 precedes node2, -1 if it follows, 0 if the same, -2 if the
 * nodes cannot be compared. */
QUARNIX_API int xmlXPathCmpNodes(xmlNodePtr node1, xmlNodePtr node2);
/* Numbers the elements of doc in document order (stored in their content
 * field) for faster sorting; valid until the tree changes. Returns the
 * number of elements, -1 for a null document. */
QUARNIX_API long xmlXPathOrderDocElems(xmlDocPtr doc);

/* ---- Set algebra ---- */
QUARNIX_API xmlNodeSetPtr xmlXPathDifference(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathIntersection(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathDistinctSorted(xmlNodeSetPtr nodes);
QUARNIX_API xmlNodeSetPtr xmlXPathDistinct(xmlNodeSetPtr nodes);
QUARNIX_API int xmlXPathHasSameNodes(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathNodeLeadingSorted(xmlNodeSetPtr nodes, xmlNodePtr node);
QUARNIX_API xmlNodeSetPtr xmlXPathNodeLeading(xmlNodeSetPtr nodes, xmlNodePtr node);
QUARNIX_API xmlNodeSetPtr xmlXPathLeadingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathLeading(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathNodeTrailingSorted(xmlNodeSetPtr nodes, xmlNodePtr node);
QUARNIX_API xmlNodeSetPtr xmlXPathNodeTrailing(xmlNodeSetPtr nodes, xmlNodePtr node);
QUARNIX_API xmlNodeSetPtr xmlXPathTrailingSorted(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);
QUARNIX_API xmlNodeSetPtr xmlXPathTrailing(xmlNodeSetPtr nodes1, xmlNodeSetPtr nodes2);

/* ---- Value stack ---- */
QUARNIX_API int xmlXPathValuePush(xmlXPathParserContextPtr ctxt, xmlXPathObjectPtr value);
QUARNIX_API xmlXPathObjectPtr xmlXPathValuePop(xmlXPathParserContextPtr ctxt);
QUARNIX_API int xmlXPathPopBoolean(xmlXPathParserContextPtr ctxt);
QUARNIX_API double xmlXPathPopNumber(xmlXPathParserContextPtr ctxt);
QUARNIX_API xmlChar *xmlXPathPopString(xmlXPathParserContextPtr ctxt);
QUARNIX_API xmlNodeSetPtr xmlXPathPopNodeSet(xmlXPathParserContextPtr ctxt);
QUARNIX_API void *xmlXPathPopExternal(xmlXPathParserContextPtr ctxt);

/* ---- Conversions ---- Strings returned are owned by the caller. */
QUARNIX_API int xmlXPathCastToBoolean(xmlXPathObjectPtr val);
QUARNIX_API int xmlXPathCastNumberToBoolean(double val);
QUARNIX_API int xmlXPathCastStringToBoolean(const xmlChar *val);
QUARNIX_API int xmlXPathCastNodeSetToBoolean(xmlNodeSetPtr ns);
QUARNIX_API double xmlXPathCastToNumber(xmlXPathObjectPtr val);
QUARNIX_API double xmlXPathCastBooleanToNumber(int val);
QUARNIX_API double xmlXPathCastStringToNumber(const xmlChar *val);
QUARNIX_API double xmlXPathCastNodeToNumber(xmlNodePtr node);
QUARNIX_API double xmlXPathCastNodeSetToNumber(xmlNodeSetPtr ns);
QUARNIX_API xmlChar *xmlXPathCastToString(xmlXPathObjectPtr val);
QUARNIX_API xmlChar *xmlXPathCastNumberToString(double val);
QUARNIX_API xmlChar *xmlXPathCastBooleanToString(int val);
QUARNIX_API xmlChar *xmlXPathCastNodeToString(xmlNodePtr node);
QUARNIX_API xmlChar *xmlXPathCastNodeSetToString(xmlNodeSetPtr ns);
QUARNIX_API xmlXPathObjectPtr xmlXPathConvertBoolean(xmlXPathObjectPtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathConvertNumber(xmlXPathObjectPtr val);
QUARNIX_API xmlXPathObjectPtr xmlXPathConvertString(xmlXPathObjectPtr val);
/* The number of an XPath number text; NaN when it is not one. */
QUARNIX_API double xmlXPathStringEvalNumber(const xmlChar *str);

/* ---- Comparison and arithmetic on the stack (second operand on top) ---- */
QUARNIX_API int xmlXPathEqualValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API int xmlXPathNotEqualValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API int xmlXPathCompareValues(xmlXPathParserContextPtr ctxt, int inf, int strict);
QUARNIX_API void xmlXPathValueFlipSign(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathAddValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathSubValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathMultValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathDivValues(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathModValues(xmlXPathParserContextPtr ctxt);

/* ---- Contexts and registries ---- */
QUARNIX_API xmlXPathContextPtr xmlXPathNewContext(xmlDocPtr doc);
QUARNIX_API void xmlXPathFreeContext(xmlXPathContextPtr ctxt);
QUARNIX_API void xmlXPathSetErrorHandler(xmlXPathContextPtr ctxt, xmlStructuredErrorFunc handler,
                                         void *data);
/* Installs the child-list hooks (with data) for the evaluations run on
 * the calling thread; a null lookup removes them, keep may be null. They
 * are consulted for child steps over lists of more than a few elements. */
QUARNIX_API void xmlXPathSetChildListFunc(xmlXPathChildListFunc lookup,
                                          xmlXPathChildListKeepFunc keep, void *data);
QUARNIX_API int xmlXPathContextSetCache(xmlXPathContextPtr ctxt, int active, int value,
                                        int options);
QUARNIX_API int xmlXPathRegisterFuncNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                       const xmlChar *nsName, xmlXPathFunction f);
QUARNIX_API int xmlXPathRegisterFunc(xmlXPathContextPtr ctxt, const xmlChar *name,
                                     xmlXPathFunction f);
QUARNIX_API void xmlXPathRegisterFuncLookup(xmlXPathContextPtr ctxt, xmlXPathFuncLookupFunc f,
                                            void *funcCtxt);
QUARNIX_API xmlXPathFunction xmlXPathFunctionLookupNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                                      const xmlChar *nsName);
QUARNIX_API xmlXPathFunction xmlXPathFunctionLookup(xmlXPathContextPtr ctxt, const xmlChar *name);
QUARNIX_API void xmlXPathRegisteredFuncsCleanup(xmlXPathContextPtr ctxt);
/* The table owns value (also on failure). */
QUARNIX_API int xmlXPathRegisterVariableNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                           const xmlChar *nsName, xmlXPathObjectPtr value);
QUARNIX_API int xmlXPathRegisterVariable(xmlXPathContextPtr ctxt, const xmlChar *name,
                                         xmlXPathObjectPtr value);
QUARNIX_API void xmlXPathRegisterVariableLookup(xmlXPathContextPtr ctxt,
                                                xmlXPathVariableLookupFunc f, void *data);
QUARNIX_API xmlXPathObjectPtr xmlXPathVariableLookup(xmlXPathContextPtr ctxt, const xmlChar *name);
QUARNIX_API xmlXPathObjectPtr xmlXPathVariableLookupNS(xmlXPathContextPtr ctxt, const xmlChar *name,
                                                       const xmlChar *nsName);
QUARNIX_API void xmlXPathRegisteredVariablesCleanup(xmlXPathContextPtr ctxt);
QUARNIX_API int xmlXPathRegisterNs(xmlXPathContextPtr ctxt, const xmlChar *prefix,
                                   const xmlChar *nsName);
QUARNIX_API const xmlChar *xmlXPathNsLookup(xmlXPathContextPtr ctxt, const xmlChar *prefix);
QUARNIX_API void xmlXPathRegisteredNsCleanup(xmlXPathContextPtr ctxt);

/* ---- Parser contexts and errors ---- */
QUARNIX_API xmlXPathParserContextPtr xmlXPathNewParserContext(const xmlChar *str,
                                                              xmlXPathContextPtr ctxt);
QUARNIX_API void xmlXPathFreeParserContext(xmlXPathParserContextPtr ctxt);
QUARNIX_API void xmlXPathErr(xmlXPathParserContextPtr ctxt, int code);
QUARNIX_API void xmlXPatherror(xmlXPathParserContextPtr ctxt, const char *file, int line, int no);
QUARNIX_API void xmlXPathDebugDumpObject(FILE *output, xmlXPathObjectPtr cur, int depth);

/* ---- Compiler ---- */
QUARNIX_API xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr ctxt, const xmlChar *str);
QUARNIX_API xmlXPathCompExprPtr xmlXPathCompile(const xmlChar *str);
QUARNIX_API void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp);
QUARNIX_API xmlChar *xmlXPathParseNCName(xmlXPathParserContextPtr ctxt);
QUARNIX_API xmlChar *xmlXPathParseName(xmlXPathParserContextPtr ctxt);
QUARNIX_API int xmlXPathIsNodeType(const xmlChar *name);
QUARNIX_API void xmlXPathDebugDumpCompExpr(FILE *output, xmlXPathCompExprPtr comp, int depth);

/* ---- Evaluator ---- Results belong to the caller; null on error, the
 * error being in the context's lastError. */
QUARNIX_API xmlXPathObjectPtr xmlXPathEval(const xmlChar *str, xmlXPathContextPtr ctx);
QUARNIX_API xmlXPathObjectPtr xmlXPathEvalExpression(const xmlChar *str, xmlXPathContextPtr ctxt);
QUARNIX_API xmlXPathObjectPtr xmlXPathNodeEval(xmlNodePtr node, const xmlChar *str,
                                               xmlXPathContextPtr ctx);
QUARNIX_API int xmlXPathSetContextNode(xmlNodePtr node, xmlXPathContextPtr ctx);
QUARNIX_API void xmlXPathEvalExpr(xmlXPathParserContextPtr ctxt);
QUARNIX_API xmlXPathObjectPtr xmlXPathCompiledEval(xmlXPathCompExprPtr comp,
                                                   xmlXPathContextPtr ctx);
QUARNIX_API int xmlXPathCompiledEvalToBoolean(xmlXPathCompExprPtr comp, xmlXPathContextPtr ctxt);
QUARNIX_API int xmlXPathEvalPredicate(xmlXPathContextPtr ctxt, xmlXPathObjectPtr res);
QUARNIX_API int xmlXPathEvaluatePredicateResult(xmlXPathParserContextPtr ctxt,
                                                xmlXPathObjectPtr res);
QUARNIX_API void xmlXPathRoot(xmlXPathParserContextPtr ctxt);

/* Axis traversal, relative to the context's node. */
QUARNIX_API xmlNodePtr xmlXPathNextSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextChild(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextDescendant(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextDescendantOrSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextParent(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextAncestor(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextAncestorOrSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextFollowingSibling(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextPrecedingSibling(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextFollowing(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextPreceding(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextNamespace(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlXPathNextAttribute(xmlXPathParserContextPtr ctxt, xmlNodePtr cur);

/* ---- Core function library ---- */
QUARNIX_API void xmlXPathRegisterAllFunctions(xmlXPathContextPtr ctxt);
QUARNIX_API void xmlXPathLastFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathPositionFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathCountFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathIdFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathLocalNameFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathNamespaceURIFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathStringFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathStringLengthFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathConcatFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathContainsFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathStartsWithFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathSubstringFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathSubstringBeforeFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathSubstringAfterFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathNormalizeFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathTranslateFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathBooleanFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathNotFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathTrueFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathFalseFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathLangFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathNumberFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathSumFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathFloorFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathCeilingFunction(xmlXPathParserContextPtr ctxt, int nargs);
QUARNIX_API void xmlXPathRoundFunction(xmlXPathParserContextPtr ctxt, int nargs);

QUARNIX_END_DECLS

#endif /* QUARNIX_XPATH_H */
