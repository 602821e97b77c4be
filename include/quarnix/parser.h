/* quarnix/parser.h - the XML parser's public records: input streams, the
 * parser context, the SAX event tables and locator, option bits and
 * states. Callers may read every field of these records directly. */
#ifndef QUARNIX_PARSER_H
#define QUARNIX_PARSER_H

#include <quarnix/encoding.h>
#include <quarnix/error.h>
#include <quarnix/runtime.h>
#include <quarnix/valid.h>

QUARNIX_BEGIN_DECLS

/* Records of other subsystems. */
typedef struct xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct xmlDoc xmlDoc;
typedef xmlDoc *xmlDocPtr;
typedef struct xmlAttr xmlAttr;
typedef xmlAttr *xmlAttrPtr;
typedef struct xmlEntity xmlEntity;
typedef xmlEntity *xmlEntityPtr;
typedef struct xmlEnumeration xmlEnumeration;
typedef xmlEnumeration *xmlEnumerationPtr;
typedef struct xmlElementContent xmlElementContent;
typedef xmlElementContent *xmlElementContentPtr;
typedef struct xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;
typedef struct xmlHashTable xmlHashTable;
typedef xmlHashTable *xmlHashTablePtr;
typedef struct xmlParserInputBuffer xmlParserInputBuffer;
typedef xmlParserInputBuffer *xmlParserInputBufferPtr;

/* Records of this subsystem. */
typedef struct xmlParserCtxt xmlParserCtxt;
typedef xmlParserCtxt *xmlParserCtxtPtr;
typedef struct xmlParserInput xmlParserInput;
typedef xmlParserInput *xmlParserInputPtr;
typedef struct xmlSAXHandler xmlSAXHandler;
typedef xmlSAXHandler *xmlSAXHandlerPtr;
typedef struct xmlSAXLocator xmlSAXLocator;
typedef xmlSAXLocator *xmlSAXLocatorPtr;
/* Internal records of the namespace-aware parser, reached through the
 * context (nsDatabase, startTagStack, attrHash); opaque to callers. */
typedef struct xmlParserNsData xmlParserNsData;
typedef struct xmlStartTag xmlStartTag;
typedef struct xmlAttrHashBucket xmlAttrHashBucket;

/* ---- Input streams ---- */

/* Bits of xmlParserInput.flags. */
#define XML_INPUT_HAS_ENCODING (1 << 0)   /* encoding fixed for this stream */
#define XML_INPUT_AUTO_ENCODING (7 << 1)  /* mask: encoding found by detection */
#define XML_INPUT_AUTO_UTF8 (1 << 1)      /* byte order mark EF BB BF */
#define XML_INPUT_AUTO_UTF16LE (2 << 1)   /* UTF-16 little endian */
#define XML_INPUT_AUTO_UTF16BE (3 << 1)   /* UTF-16 big endian */
#define XML_INPUT_AUTO_OTHER (4 << 1)     /* UCS-4 or EBCDIC */
#define XML_INPUT_USES_ENC_DECL (1 << 4)  /* the declared encoding is in use */
#define XML_INPUT_ENCODING_ERROR (1 << 5) /* invalid encoding already reported */
#define XML_INPUT_PROGRESSIVE (1 << 6)    /* push-mode stream */

/* Called with an input stream's base when the stream is freed. */
typedef void (*xmlParserInputDeallocate)(xmlChar *str);

/* One input stream: a window of decoded UTF-8 over an input buffer, with
 * position bookkeeping. The decoded text always ends in a 0 byte at end. */
struct xmlParserInput {
  xmlParserInputBufferPtr inputBuffer; /* bytes and decoder (owned), may be null */
  char *filename;                      /* file name or URL (owned), may be null */
  const xmlChar *base;                 /* first decoded byte still held */
  const xmlChar *cur;                  /* next byte to parse */
  const xmlChar *end;                  /* one past the last decoded byte */
  int line;                            /* current line, from 1 */
  int column;                          /* current column, from 1 */
  unsigned long long consumed;         /* bytes discarded before base (saturating) */
  xmlParserInputDeallocate freeFunc;   /* called with base on free, if set */
  xmlChar *inputVersion;               /* version of the text declaration (owned) */
  int flags;                           /* XML_INPUT_... */
  int id;                              /* unique within the context, set on push */
  unsigned long long parentConsumed;   /* entity accounting of the parent stream */
  xmlEntityPtr entity;                 /* entity read by this stream, or null */
};

/* Kinds of resource handed to loaders. */
typedef enum {
  XML_RESOURCE_UNSPECIFIED = 0,
  XML_RESOURCE_MAIN_DOCUMENT = 1,
  XML_RESOURCE_DTD = 2,
  XML_RESOURCE_GENERAL_ENTITY = 3,
  XML_RESOURCE_PARAMETER_ENTITY = 4,
  XML_RESOURCE_XINCLUDE = 5,
  XML_RESOURCE_XINCLUDE_TEXT = 6
} xmlResourceType;

/* Per-context resource loader: opens url (publicId may be null) as a
 * stream of the given kind with the given input-buffer flags, storing it
 * in *out. Returns 0 or an error code (xmlParserErrors). */
typedef int (*xmlResourceLoader)(void *ctxt, const char *url, const char *publicId,
                                 xmlResourceType type, int flags, xmlParserInputPtr *out);

/* ---- Parser state ---- */

/* Where the parser is (the push parser's state machine). */
typedef enum {
  XML_STATE_EOF = -1,
  XML_STATE_START = 0,
  XML_STATE_MISC = 1,
  XML_STATE_PI = 2,
  XML_STATE_DTD = 3,
  XML_STATE_PROLOG = 4,
  XML_STATE_COMMENT = 5,
  XML_STATE_START_TAG = 6,
  XML_STATE_CONTENT = 7,
  XML_STATE_CDATA = 8,
  XML_STATE_END_TAG = 9,
  XML_STATE_ENTITY_DECL = 10,
  XML_STATE_ENTITY_VALUE = 11,
  XML_STATE_ATTRIBUTE_VALUE = 12,
  XML_STATE_SYSTEM_LITERAL = 13,
  XML_STATE_EPILOG = 14,
  XML_STATE_IGNORE = 15,
  XML_STATE_PUBLIC_LITERAL = 16,
  XML_STATE_XML_DECL = 17
} xmlParserInputState;

/* Bits of xmlParserCtxt.loadSubset. */
#define XML_SUBSET_LOAD (1 << 1)           /* load the external subset */
#define XML_SUBSET_COMPLETE_ATTRS (1 << 2) /* add defaulted attributes */
#define XML_SUBSET_SKIP_IDS (1 << 3)       /* register no IDs */

/* Parser option bits. */
typedef enum {
  XML_PARSE_RECOVER = 1 << 0,            /* recover on errors */
  XML_PARSE_SUBST_ENTITIES = 1 << 1,     /* replace entity references */
  XML_PARSE_LOAD_DTD = 1 << 2,           /* load the external subset */
  XML_PARSE_DEFAULT_ATTRS = 1 << 3,      /* add defaulted attributes */
  XML_PARSE_VALIDATE = 1 << 4,           /* validate against the DTD */
  XML_PARSE_NO_ERRORS = 1 << 5,          /* pass errors to no handler */
  XML_PARSE_NO_WARNINGS = 1 << 6,        /* pass warnings to no handler */
  XML_PARSE_PEDANTIC = 1 << 7,           /* pedantic warnings */
  XML_PARSE_DROP_BLANKS = 1 << 8,        /* drop ignorable blank text */
  XML_PARSE_SAX1 = 1 << 9,               /* use the non-namespace events */
  XML_PARSE_XINCLUDE = 1 << 10,          /* not handled by the parser */
  XML_PARSE_NO_NETWORK = 1 << 11,        /* refuse network loads */
  XML_PARSE_NO_DICT = 1 << 12,           /* node names are not dictionary strings */
  XML_PARSE_NS_CLEAN = 1 << 13,          /* drop redundant namespace declarations */
  XML_PARSE_CDATA_AS_TEXT = 1 << 14,     /* report CDATA sections as text */
  XML_PARSE_NO_XINCLUDE_NODES = 1 << 15, /* not handled by the parser */
  XML_PARSE_COMPACT = 1 << 16,           /* store short text inside text nodes */
  XML_PARSE_OLD_XML10 = 1 << 17,         /* name rules before the fifth edition */
  XML_PARSE_NO_BASE_FIX = 1 << 18,       /* not handled by the parser */
  XML_PARSE_HUGE = 1 << 19,              /* raise the hard limits */
  XML_PARSE_OLD_SAX = 1 << 20,           /* predefined entities after getEntity */
  XML_PARSE_IGNORE_ENCODING = 1 << 21,   /* ignore encoding declarations */
  XML_PARSE_BIG_LINES = 1 << 22,         /* keep line numbers above 65535 */
  XML_PARSE_NO_XXE = 1 << 23,            /* load no external entities or subset */
  XML_PARSE_DECOMPRESS = 1 << 24,        /* decompress compressed input */
  XML_PARSE_NO_SYS_CATALOG = 1 << 25,    /* no global catalog lookups */
  XML_PARSE_CATALOG_PI = 1 << 26         /* honour oasis-xml-catalog PIs */
} xmlParserOption;

/* ---- Node information ---- */

/* Position of one element in the input, recorded when recordInfo is set. */
typedef struct xmlParserNodeInfo {
  const xmlNode *node;          /* the element */
  unsigned long long beginPos;  /* byte offset of its start tag */
  unsigned long long beginLine; /* line of its start tag */
  unsigned long long endPos;    /* byte offset after its end tag */
  unsigned long long endLine;   /* line of its end tag */
} xmlParserNodeInfo;
typedef xmlParserNodeInfo *xmlParserNodeInfoPtr;

/* Recorded node informations, sorted by node address. */
typedef struct xmlParserNodeInfoSeq {
  unsigned long capacity;    /* allocated entries */
  unsigned long length;      /* entries in use */
  xmlParserNodeInfo *buffer; /* the entries */
} xmlParserNodeInfoSeq;
typedef xmlParserNodeInfoSeq *xmlParserNodeInfoSeqPtr;

/* ---- SAX event tables ---- */

/* Magic value of xmlSAXHandler.initialized for version-2 tables. */
#define XML_SAX2_MAGIC 0xDEEDBEAF

/* Document locator handed to setDocumentLocator. */
struct xmlSAXLocator {
  const xmlChar *(*getPublicId)(void *ctx);
  const xmlChar *(*getSystemId)(void *ctx);
  int (*getLineNumber)(void *ctx);
  int (*getColumnNumber)(void *ctx);
};

/* Callback types of the event table; user is the context's userData. */
typedef void (*xmlSAXInternalSubsetFunc)(void *user, const xmlChar *name, const xmlChar *publicId,
                                         const xmlChar *systemId);
typedef int (*xmlSAXIsStandaloneFunc)(void *user);
typedef int (*xmlSAXHasInternalSubsetFunc)(void *user);
typedef int (*xmlSAXHasExternalSubsetFunc)(void *user);
typedef xmlParserInputPtr (*xmlSAXResolveEntityFunc)(void *user, const xmlChar *publicId,
                                                     const xmlChar *systemId);
typedef xmlEntityPtr (*xmlSAXGetEntityFunc)(void *user, const xmlChar *name);
typedef void (*xmlSAXEntityDeclFunc)(void *user, const xmlChar *name, int type,
                                     const xmlChar *publicId, const xmlChar *systemId,
                                     xmlChar *content);
typedef void (*xmlSAXNotationDeclFunc)(void *user, const xmlChar *name, const xmlChar *publicId,
                                       const xmlChar *systemId);
typedef void (*xmlSAXAttributeDeclFunc)(void *user, const xmlChar *elem, const xmlChar *fullname,
                                        int type, int def, const xmlChar *defaultValue,
                                        xmlEnumerationPtr tree);
typedef void (*xmlSAXElementDeclFunc)(void *user, const xmlChar *name, int type,
                                      xmlElementContentPtr content);
typedef void (*xmlSAXUnparsedEntityDeclFunc)(void *user, const xmlChar *name,
                                             const xmlChar *publicId, const xmlChar *systemId,
                                             const xmlChar *notationName);
typedef void (*xmlSAXSetDocumentLocatorFunc)(void *user, xmlSAXLocatorPtr loc);
typedef void (*xmlSAXStartDocumentFunc)(void *user);
typedef void (*xmlSAXEndDocumentFunc)(void *user);
typedef void (*xmlSAXStartElementFunc)(void *user, const xmlChar *name, const xmlChar **atts);
typedef void (*xmlSAXEndElementFunc)(void *user, const xmlChar *name);
typedef void (*xmlSAXReferenceFunc)(void *user, const xmlChar *name);
typedef void (*xmlSAXCharactersFunc)(void *user, const xmlChar *ch, int len);
typedef void (*xmlSAXIgnorableWhitespaceFunc)(void *user, const xmlChar *ch, int len);
typedef void (*xmlSAXProcessingInstructionFunc)(void *user, const xmlChar *target,
                                                const xmlChar *data);
typedef void (*xmlSAXCommentFunc)(void *user, const xmlChar *value);
typedef void (*xmlSAXWarningFunc)(void *user, const char *msg, ...);
typedef void (*xmlSAXErrorFunc)(void *user, const char *msg, ...);
typedef void (*xmlSAXFatalErrorFunc)(void *user, const char *msg, ...);
typedef xmlEntityPtr (*xmlSAXGetParameterEntityFunc)(void *user, const xmlChar *name);
typedef void (*xmlSAXCdataBlockFunc)(void *user, const xmlChar *value, int len);
typedef void (*xmlSAXExternalSubsetFunc)(void *user, const xmlChar *name, const xmlChar *publicId,
                                         const xmlChar *systemId);
/* Namespace-aware start tag. namespaces: nbNamespaces (prefix, URI)
 * pairs; attributes: nbAttributes entries of five pointers (local name,
 * prefix, URI, value start, value end), the last nbDefaulted of them
 * defaulted from the DTD. */
typedef void (*xmlSAXStartElementNsFunc)(void *user, const xmlChar *localname,
                                         const xmlChar *prefix, const xmlChar *URI,
                                         int nbNamespaces, const xmlChar **namespaces,
                                         int nbAttributes, int nbDefaulted,
                                         const xmlChar **attributes);
typedef void (*xmlSAXEndElementNsFunc)(void *user, const xmlChar *localname, const xmlChar *prefix,
                                       const xmlChar *URI);

/* Event table. Every slot may be null. initialized is 0 (unset), 1
 * (version 1: only the first 27 slots count) or XML_SAX2_MAGIC (version
 * 2: all slots). */
struct xmlSAXHandler {
  xmlSAXInternalSubsetFunc internalSubset;
  xmlSAXIsStandaloneFunc isStandalone;
  xmlSAXHasInternalSubsetFunc hasInternalSubset;
  xmlSAXHasExternalSubsetFunc hasExternalSubset;
  xmlSAXResolveEntityFunc resolveEntity;
  xmlSAXGetEntityFunc getEntity;
  xmlSAXEntityDeclFunc entityDecl;
  xmlSAXNotationDeclFunc notationDecl;
  xmlSAXAttributeDeclFunc attributeDecl;
  xmlSAXElementDeclFunc elementDecl;
  xmlSAXUnparsedEntityDeclFunc unparsedEntityDecl;
  xmlSAXSetDocumentLocatorFunc setDocumentLocator;
  xmlSAXStartDocumentFunc startDocument;
  xmlSAXEndDocumentFunc endDocument;
  xmlSAXStartElementFunc startElement;
  xmlSAXEndElementFunc endElement;
  xmlSAXReferenceFunc reference;
  xmlSAXCharactersFunc characters;
  xmlSAXIgnorableWhitespaceFunc ignorableWhitespace;
  xmlSAXProcessingInstructionFunc processingInstruction;
  xmlSAXCommentFunc comment;
  xmlSAXWarningFunc warning;
  xmlSAXErrorFunc error;
  xmlSAXFatalErrorFunc fatalError;
  xmlSAXGetParameterEntityFunc getParameterEntity;
  xmlSAXCdataBlockFunc cdataBlock;
  xmlSAXExternalSubsetFunc externalSubset;
  unsigned int initialized;
  /* Version 2 only. */
  void *handlerPrivate;
  xmlSAXStartElementNsFunc startElementNs;
  xmlSAXEndElementNsFunc endElementNs;
  xmlStructuredErrorFunc structuredError;
};

/* The version-1 table: the 27 slots and initialized. */
typedef struct xmlSAXHandlerV1 {
  xmlSAXInternalSubsetFunc internalSubset;
  xmlSAXIsStandaloneFunc isStandalone;
  xmlSAXHasInternalSubsetFunc hasInternalSubset;
  xmlSAXHasExternalSubsetFunc hasExternalSubset;
  xmlSAXResolveEntityFunc resolveEntity;
  xmlSAXGetEntityFunc getEntity;
  xmlSAXEntityDeclFunc entityDecl;
  xmlSAXNotationDeclFunc notationDecl;
  xmlSAXAttributeDeclFunc attributeDecl;
  xmlSAXElementDeclFunc elementDecl;
  xmlSAXUnparsedEntityDeclFunc unparsedEntityDecl;
  xmlSAXSetDocumentLocatorFunc setDocumentLocator;
  xmlSAXStartDocumentFunc startDocument;
  xmlSAXEndDocumentFunc endDocument;
  xmlSAXStartElementFunc startElement;
  xmlSAXEndElementFunc endElement;
  xmlSAXReferenceFunc reference;
  xmlSAXCharactersFunc characters;
  xmlSAXIgnorableWhitespaceFunc ignorableWhitespace;
  xmlSAXProcessingInstructionFunc processingInstruction;
  xmlSAXCommentFunc comment;
  xmlSAXWarningFunc warning;
  xmlSAXErrorFunc error;
  xmlSAXFatalErrorFunc fatalError;
  xmlSAXGetParameterEntityFunc getParameterEntity;
  xmlSAXCdataBlockFunc cdataBlock;
  xmlSAXExternalSubsetFunc externalSubset;
  unsigned int initialized;
} xmlSAXHandlerV1;
typedef xmlSAXHandlerV1 *xmlSAXHandlerV1Ptr;

/* ---- The parser context ---- */

/* Everything one parse works on. The context owns its inputs, stacks,
 * strings marked owned and one dictionary reference; the document it
 * builds becomes the caller's. */
struct xmlParserCtxt {
  xmlSAXHandler *sax;        /* event callbacks (owned copy) */
  void *userData;            /* first argument of the callbacks */
  xmlDocPtr document;        /* document being built */
  int wellFormed;            /* 1 until a fatal error */
  int replaceEntities;       /* replace entity references */
  xmlChar *version;          /* version of the XML declaration (owned) */
  xmlChar *declaredEncoding; /* encoding of the XML declaration (owned) */
  int standalone;            /* -1 no declaration, -2 no standalone, 0 no, 1 yes */
  int html;                  /* nonzero for the HTML parser */

  xmlParserInputPtr input;       /* current input stream */
  int inputCount;                /* streams on the stack */
  int inputCapacity;             /* allocated entries */
  xmlParserInputPtr *inputStack; /* the input stack */

  xmlNodePtr node;       /* current parent node */
  int nodeCount;         /* nodes on the stack */
  int nodeCapacity;      /* allocated entries */
  xmlNodePtr *nodeStack; /* open element nodes */

  int recordInfo;                   /* record node informations */
  xmlParserNodeInfoSeq nodeInfoSeq; /* recorded node informations */

  int errNo;              /* code of the last error raised, 0 none */
  int hasExternalSubset;  /* the DOCTYPE named an external subset */
  int hasPEReferences;    /* a parameter-entity reference was met */
  int valid;              /* 1 until a validity error */
  int validate;           /* validate while parsing */
  xmlValidCtxt validCtxt; /* validation state */

  xmlParserInputState inputState; /* where the parser is */
  char *directory;                /* directory of the document (owned) */

  const xmlChar *name;       /* current element name */
  int nameCount;             /* names on the stack */
  int nameCapacity;          /* allocated entries */
  const xmlChar **nameStack; /* open element names */

  long long checkIndex;         /* push parser: input already scanned */
  int keepBlanks;               /* blank text goes to characters */
  int disableSAX;               /* 0 events flow, 1 suppressed, 2 stopped */
  int inSubset;                 /* 0 outside the DTD, 1 internal, 2 external subset */
  const xmlChar *intSubsetName; /* DOCTYPE name (dictionary string) */
  xmlChar *extSubsetSystemId;   /* DOCTYPE system identifier (owned) */
  xmlChar *extSubsetPublicId;   /* DOCTYPE public identifier (owned) */

  int *space;        /* top of the xml:space stack */
  int spaceCount;    /* entries on the stack */
  int spaceCapacity; /* allocated entries */
  int *spaceStack;   /* xml:space state per open element */

  int depth;        /* HTML nesting counter */
  int textLength;   /* length of the text node being appended to */
  int textCapacity; /* its allocated size */
  int pedantic;     /* pedantic warnings */
  void *appPrivate; /* for the application */
  int loadSubset;   /* XML_SUBSET_... */
  int lineNumbers;  /* element nodes get line numbers */
  void *catalogs;   /* document-local catalog list */
  int recovery;     /* recover mode */
  xmlDictPtr dict;  /* dictionary for names (one reference) */

  const xmlChar **attrArray; /* start-tag attribute work array */
  int attrCapacity;          /* its allocated entries */

  const xmlChar *strXml;          /* "xml" (dictionary) */
  const xmlChar *strXmlns;        /* "xmlns" (dictionary) */
  const xmlChar *strXmlNamespace; /* the XML namespace name (dictionary) */

  int sax2;                     /* namespace-aware events in use */
  int nsCount;                  /* namespace bindings in scope */
  int nsCapacity;               /* allocated bindings */
  const xmlChar **nsStack;      /* prefix/URI pair per binding */
  unsigned int *attrAllocs;     /* per attribute slot: allocated bit, hash bits */
  xmlStartTag *startTagStack;   /* per open element: prefix, URI, line, bindings */
  xmlHashTablePtr defaultAttrs; /* defaulted attributes per element */
  xmlHashTablePtr specialAttrs; /* declared types needing normalisation */
  int nsWellFormed;             /* 1 until a namespace error */
  int options;                  /* XML_PARSE_... */
  int dictNames;                /* node names are dictionary strings */

  int freeElemsCount;   /* recycled element nodes */
  xmlNodePtr freeElems; /* their list, linked through next */
  int freeAttrsCount;   /* recycled attribute nodes */
  xmlAttrPtr freeAttrs; /* their list, linked through next */

  xmlError lastError;              /* last error raised on this context */
  int parseMode;                   /* set by the text reader */
  unsigned long long entitiesSize; /* bytes read from external entities */

  xmlParserNodeInfo *nodeInfo;      /* node information of the current element */
  int nodeInfoCount;                /* entries on the stack */
  int nodeInfoCapacity;             /* allocated entries */
  xmlParserNodeInfo *nodeInfoStack; /* node informations of open elements */

  int inputIdCounter;                /* next input id, from 1 */
  unsigned long long entityCopySize; /* bytes produced by entity expansion */
  int endCheckState;                 /* push parser scan state */
  unsigned short errorCount;         /* errors raised */
  unsigned short warningCount;       /* warnings raised */
  unsigned int maxAmplification;     /* entity amplification limit, default 5 */

  xmlParserNsData *nsDatabase;   /* prefix lookup of the namespace-aware parser */
  unsigned int attrHashCapacity; /* buckets of the duplicate-attribute hash */
  xmlAttrHashBucket *attrHash;   /* duplicate-attribute hash */

  xmlStructuredErrorFunc errorHandler; /* structured handler of this context */
  void *errorHandlerData;              /* its first argument */

  xmlResourceLoader resourceLoader; /* per-context loader */
  void *resourceLoaderData;         /* its first argument */

  xmlCharEncConvImpl convImpl; /* converter factory for decoders */
  void *convImplData;          /* its first argument */
};

QUARNIX_END_DECLS

#endif /* QUARNIX_PARSER_H */
