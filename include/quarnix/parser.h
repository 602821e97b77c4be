/* quarnix/parser.h - the XML parser's public records: input streams, the
 * parser context, the SAX event tables and locator, option bits and
 * states. Callers may read every field of these records directly. */
#ifndef QUARNIX_PARSER_H
#define QUARNIX_PARSER_H

#include <quarnix/encoding.h>
#include <quarnix/error.h>
#include <quarnix/io.h>
#include <quarnix/runtime.h>
#include <quarnix/valid.h>
#include <stddef.h>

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

/* ---- Exported tables ---- */

/* The default version-1 event table (the tree-building handlers) and the
 * default document locator. A context never frees xmlDefaultSAXHandler. */
QUARNIX_API extern xmlSAXHandlerV1 xmlDefaultSAXHandler;
QUARNIX_API extern xmlSAXLocator xmlDefaultSAXLocator;
/* The default version-1 table of the HTML parser. */
QUARNIX_API extern xmlSAXHandlerV1 htmlDefaultSAXHandler;

/* ---- Input streams ---- */

/* Process-wide loader of external resources: opens URL (ID is a public
 * identifier, may be null) for ctxt. Returns a new stream or null. */
typedef xmlParserInputPtr (*xmlExternalEntityLoader)(const char *URL, const char *ID,
                                                     xmlParserCtxtPtr ctxt);

/* Opens url (a file name or URL) as a stream with the XML_INPUT_* buffer
 * flags, through the thread's input-buffer factory when one is installed.
 * Returns 0 with the stream in *out, or an error code: XML_ERR_ARGUMENT
 * for a null url or out, XML_IO_ENOENT when nothing could open it, the
 * opener's I/O code, XML_ERR_NO_MEMORY. Nothing is reported. */
QUARNIX_API int xmlNewInputFromUrl(const char *url, int flags, xmlParserInputPtr *out);
/* Stream over size bytes of mem: used in place with XML_INPUT_BUF_STATIC
 * (mem must then outlive the stream), else copied. url (may be null)
 * names it in messages. Null for null mem or on allocation failure. */
QUARNIX_API xmlParserInputPtr xmlNewInputFromMemory(const char *url, const void *mem, size_t size,
                                                    int flags);
/* Stream over the zero-terminated str, used in place with
 * XML_INPUT_BUF_STATIC, else copied. Null for null str or on failure. */
QUARNIX_API xmlParserInputPtr xmlNewInputFromString(const char *url, const char *str, int flags);
/* Stream reading descriptor fd, which stays open. Null for a negative fd
 * or on failure. */
QUARNIX_API xmlParserInputPtr xmlNewInputFromFd(const char *url, int fd, int flags);
/* Stream reading through ioRead; ioClose (may be null) runs with ioCtxt
 * when the stream is freed, or at once when the stream cannot be made.
 * Null for a null ioRead (ioClose is then not called) or on failure. */
QUARNIX_API xmlParserInputPtr xmlNewInputFromIO(const char *url, xmlInputReadCallback ioRead,
                                                xmlInputCloseCallback ioClose, void *ioCtxt,
                                                int flags);
/* Stream over buf, which it takes over (freed on failure too); enc, when
 * it names an encoding, installs that decoder. Null for a null argument
 * or on allocation failure (reported on ctxt). */
QUARNIX_API xmlParserInputPtr xmlNewIOInputStream(xmlParserCtxtPtr ctxt,
                                                  xmlParserInputBufferPtr buf, xmlCharEncoding enc);
/* Stream over a copy of buffer. Null for null arguments or on failure
 * (reported on ctxt). */
QUARNIX_API xmlParserInputPtr xmlNewStringInputStream(xmlParserCtxtPtr ctxt, const xmlChar *buffer);
/* Stream reading an entity's replacement text: its content when it has
 * one, else its resource loaded through the context's loaders. Null for
 * null arguments, an entity with neither content nor URI, or failure. */
QUARNIX_API xmlParserInputPtr xmlNewEntityInputStream(xmlParserCtxtPtr ctxt, xmlEntityPtr entity);
/* Opens a file or URL for ctxt (its options give the buffer flags);
 * failures are reported on ctxt. Null for null arguments or on failure. */
QUARNIX_API xmlParserInputPtr xmlNewInputFromFile(xmlParserCtxtPtr ctxt, const char *filename);
/* Legacy: an empty stream without buffer (base, cur and end point at an
 * empty string). Null on allocation failure (reported on ctxt). */
QUARNIX_API xmlParserInputPtr xmlNewInputStream(xmlParserCtxtPtr ctxt);
/* Frees a stream, its buffer and strings; calls freeFunc(base) when both
 * are set. Null is ignored. */
QUARNIX_API void xmlFreeInputStream(xmlParserInputPtr input);

/* Pushes input on ctxt's input stack; the context then owns it. Returns
 * its index, or -1 (null argument, nesting limit, memory): the caller
 * still owns input on failure. */
QUARNIX_API int xmlCtxtPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr input);
/* Removes the top stream and returns it (the caller frees it); null when
 * the stack is empty or ctxt is null. */
QUARNIX_API xmlParserInputPtr xmlCtxtPopInput(xmlParserCtxtPtr ctxt);
/* Legacy xmlCtxtPushInput that also refills the new stream. */
QUARNIX_API int xmlPushInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr input);
/* Legacy: pops and frees the top stream when at least two are stacked and
 * returns the current byte of the one below; otherwise 0. */
QUARNIX_API xmlChar xmlPopInput(xmlParserCtxtPtr ctxt);

/* ---- Characters ---- */

/* The character at the current position, with its byte length in *len
 * (CR and CR LF read as LF). 0 with *len 0 at the end of the input;
 * XML_INVALID_CHAR (0x200000) with *len 1 for an undecodable byte (an
 * encoding error is reported once per stream). 0 for null arguments. */
QUARNIX_API int xmlCurrentChar(xmlParserCtxtPtr ctxt, int *len);
/* Moves past one character, counting lines and columns. */
QUARNIX_API void xmlNextChar(xmlParserCtxtPtr ctxt);
/* The UTF-8 character at cur with its length in *len; 0 (and *len 0) for
 * an invalid sequence or null arguments. ctxt is not used. */
QUARNIX_API int xmlStringCurrentChar(xmlParserCtxtPtr ctxt, const xmlChar *cur, int *len);
/* Skips spaces, tabs, CRs and LFs; returns how many. 0 for null. */
QUARNIX_API int xmlSkipBlankChars(xmlParserCtxtPtr ctxt);
/* Legacy: reads up to len more bytes into one stream. Returns the bytes
 * added, 0 when nothing is needed or possible, -1 on failure. */
QUARNIX_API int xmlParserInputGrow(xmlParserInputPtr in, int len);
/* Legacy: discards consumed text of one stream. */
QUARNIX_API void xmlParserInputShrink(xmlParserInputPtr in);
/* Legacy: does nothing; returns -1. */
QUARNIX_API int xmlParserInputRead(xmlParserInputPtr in, int len);
/* Legacy: returns ret unchanged. */
QUARNIX_API xmlParserInputPtr xmlCheckHTTPInput(xmlParserCtxtPtr ctxt, xmlParserInputPtr ret);

/* ---- Encodings ---- */

/* Installs the decoder of an encoding number on the current input
 * (XML_CHAR_ENCODING_NONE: none, and a later declaration may still
 * choose). 0, or -1 (reported). */
QUARNIX_API int xmlSwitchEncoding(xmlParserCtxtPtr ctxt, xmlCharEncoding enc);
/* Installs handler (taken over) on the current input. 0 or -1. */
QUARNIX_API int xmlSwitchToEncoding(xmlParserCtxtPtr ctxt, xmlCharEncodingHandlerPtr handler);
/* Installs handler (taken over) on input. 0 or -1 (reported on ctxt). */
QUARNIX_API int xmlSwitchInputEncoding(xmlParserCtxtPtr ctxt, xmlParserInputPtr input,
                                       xmlCharEncodingHandlerPtr handler);
/* Installs the decoder of an encoding name on the current input. 0 or -1;
 * an unknown name is a warning and input stays undecoded. */
QUARNIX_API int xmlSwitchEncodingName(xmlParserCtxtPtr ctxt, const char *encoding);
/* Installs handler (taken over; null or "UTF-8" means none) on input and
 * fixes its encoding. Returns 0 or an error code; nothing is reported. */
QUARNIX_API int xmlInputSetEncodingHandler(xmlParserInputPtr input,
                                           xmlCharEncodingHandlerPtr handler);
/* The encoding name of the XML declaration (the context's string), or
 * null. */
QUARNIX_API const xmlChar *xmlCtxtGetDeclaredEncoding(xmlParserCtxtPtr ctxt);
/* Sets the converter factory used for every decoder ctxt creates. */
QUARNIX_API void xmlCtxtSetCharEncConvImpl(xmlParserCtxtPtr ctxt, xmlCharEncConvImpl impl,
                                           void *vctxt);

/* ---- Loaders ---- */

/* Sets / returns the process-wide external entity loader (initially the
 * built-in one, which resolves catalogs and opens files). Set it before
 * threads start; null restores the built-in loader's behaviour. */
QUARNIX_API void xmlSetExternalEntityLoader(xmlExternalEntityLoader f);
QUARNIX_API xmlExternalEntityLoader xmlGetExternalEntityLoader(void);
/* Sets the per-context resource loader, which then opens every resource
 * of ctxt; data (or ctxt when null) is its first argument. */
QUARNIX_API void xmlCtxtSetResourceLoader(xmlParserCtxtPtr ctxt, xmlResourceLoader loader,
                                          void *vctxt);
/* Loads URL through the context's loaders. Null on failure. */
QUARNIX_API xmlParserInputPtr xmlLoadExternalEntity(const char *URL, const char *ID,
                                                    xmlParserCtxtPtr ctxt);
/* The built-in loader with network access refused for the call. */
QUARNIX_API xmlParserInputPtr xmlNoNetExternalEntityLoader(const char *URL, const char *ID,
                                                           xmlParserCtxtPtr ctxt);

/* ---- Context life cycle ---- */

/* A new context with its own dictionary and a copy of the default
 * version-2 event table. Null on failure (reported). Free with
 * xmlFreeParserCtxt. */
QUARNIX_API xmlParserCtxtPtr xmlNewParserCtxt(void);
/* The same with a copy of sax (null: the default table); userData (null:
 * the context) is the callbacks' first argument. */
QUARNIX_API xmlParserCtxtPtr xmlNewSAXParserCtxt(const xmlSAXHandler *sax, void *userData);
/* Initialises a zeroed context record with the default table. 0 or -1. */
QUARNIX_API int xmlInitParserCtxt(xmlParserCtxtPtr ctxt);
/* Frees a context and everything it owns (not the document). Null is
 * ignored. */
QUARNIX_API void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt);
/* Prepares a context for another parse; options, handler, user data,
 * dictionary and loaders stay. */
QUARNIX_API void xmlCtxtReset(xmlParserCtxtPtr ctxt);
/* Frees the recorded node information, then xmlCtxtReset. */
QUARNIX_API void xmlClearParserCtxt(xmlParserCtxtPtr ctxt);

/* ---- Accessors (null context: null, 0 or -1) ---- */

QUARNIX_API void *xmlCtxtGetPrivate(xmlParserCtxtPtr ctxt);
QUARNIX_API void xmlCtxtSetPrivate(xmlParserCtxtPtr ctxt, void *priv);
QUARNIX_API void *xmlCtxtGetCatalogs(xmlParserCtxtPtr ctxt);
QUARNIX_API void xmlCtxtSetCatalogs(xmlParserCtxtPtr ctxt, void *catalogs);
/* The context's dictionary (borrowed). */
QUARNIX_API xmlDictPtr xmlCtxtGetDict(xmlParserCtxtPtr ctxt);
/* Replaces the dictionary; the context takes a reference on dict. A null
 * dict is ignored. */
QUARNIX_API void xmlCtxtSetDict(xmlParserCtxtPtr ctxt, xmlDictPtr dict);
/* The context's event table (borrowed). */
QUARNIX_API xmlSAXHandler *xmlCtxtGetSaxHandler(xmlParserCtxtPtr ctxt);
/* Replaces the event table with a copy of the whole record sax. 0, or -1
 * for null arguments or allocation failure. */
QUARNIX_API int xmlCtxtSetSaxHandler(xmlParserCtxtPtr ctxt, const xmlSAXHandler *sax);
QUARNIX_API xmlValidCtxtPtr xmlCtxtGetValidCtxt(xmlParserCtxtPtr ctxt);
QUARNIX_API int xmlCtxtIsHtml(xmlParserCtxtPtr ctxt);
/* Nonzero once events are disabled (fatal error, halt, stop). */
QUARNIX_API int xmlCtxtIsStopped(xmlParserCtxtPtr ctxt);
QUARNIX_API const xmlChar *xmlCtxtGetVersion(xmlParserCtxtPtr ctxt);
QUARNIX_API int xmlCtxtGetStandalone(xmlParserCtxtPtr ctxt);
QUARNIX_API int xmlCtxtGetOptions(xmlParserCtxtPtr ctxt);
/* Sets the entity amplification limit factor (default 5). */
QUARNIX_API void xmlCtxtSetMaxAmplification(xmlParserCtxtPtr ctxt, unsigned maxAmpl);

/* ---- Options ---- */

/* Applies the XML_PARSE_* bits, replacing the previous ones. Returns the
 * given bits the parser does not handle, or -1 for a null context. */
QUARNIX_API int xmlCtxtSetOptions(xmlParserCtxtPtr ctxt, int options);
/* The same, keeping the error, warning, network, namespace-cleaning,
 * CDATA, compact, old-XML, huge, old-SAX, encoding and big-lines bits
 * already set. */
QUARNIX_API int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options);

/* ---- Event tables ---- */

/* Fills every slot of hdlr with the default handlers of version 1 or 2.
 * 0, or -1 for null or another version. */
QUARNIX_API int xmlSAXVersion(xmlSAXHandler *hdlr, int version);
/* Makes hdlr the version-2 defaults unless it is null or initialised;
 * warning 0 leaves the warning slot empty. */
QUARNIX_API void xmlSAX2InitDefaultSAXHandler(xmlSAXHandler *hdlr, int warning);
/* Makes hdlr the HTML default table unless it is null or initialised. */
QUARNIX_API void xmlSAX2InitHtmlDefaultSAXHandler(xmlSAXHandler *hdlr);
/* 2 when asked for 2, else -1. */
QUARNIX_API int xmlSAXDefaultVersion(int version);
/* Do nothing. */
QUARNIX_API void xmlDefaultSAXHandlerInit(void);
QUARNIX_API void htmlDefaultSAXHandlerInit(void);

/* ---- Per-thread parser defaults (return the previous value) ---- */

QUARNIX_API int xmlPedanticParserDefault(int val);
QUARNIX_API int xmlLineNumbersDefault(int val);
QUARNIX_API int xmlSubstituteEntitiesDefault(int val);
/* 0 also sets the thread's indent-tree-output default to 1. */
QUARNIX_API int xmlKeepBlanksDefault(int val);

/* ---- Node information ---- */

/* Empties seq without freeing its array. */
QUARNIX_API void xmlInitNodeInfoSeq(xmlParserNodeInfoSeqPtr seq);
/* Frees seq's array and empties it. */
QUARNIX_API void xmlClearNodeInfoSeq(xmlParserNodeInfoSeqPtr seq);
/* Position of node in seq, or where it would be inserted; (unsigned
 * long)-1 for null arguments. */
QUARNIX_API unsigned long xmlParserFindNodeInfoIndex(xmlParserNodeInfoSeqPtr seq, xmlNodePtr node);
/* The recorded entry of node, or null. */
QUARNIX_API const xmlParserNodeInfo *xmlParserFindNodeInfo(xmlParserCtxtPtr ctxt, xmlNodePtr node);
/* Records info (replacing an entry for the same node); memory failure is
 * reported on ctxt. */
QUARNIX_API void xmlParserAddNodeInfo(xmlParserCtxtPtr ctxt, xmlParserNodeInfoPtr info);

/* ---- Parsing ---- */

/* Parses the document of the context's input. 0 when it is well formed,
 * -1 otherwise or for a null context or one without input. The document
 * is taken with xmlCtxtGetDocument. */
QUARNIX_API int xmlParseDocument(xmlParserCtxtPtr ctxt);
/* Parses the context's input as an external parsed entity into a
 * document. 0 when well formed, else -1. */
QUARNIX_API int xmlParseExtParsedEnt(xmlParserCtxtPtr ctxt);
/* Pushes input (taken over, freed on failure) and parses it. Returns the
 * document (the caller's) or null. */
QUARNIX_API xmlDocPtr xmlCtxtParseDocument(xmlParserCtxtPtr ctxt, xmlParserInputPtr input);
/* Hands over the built document when it is well formed (or recovering and
 * no catastrophic error happened); otherwise frees it and returns null. */
QUARNIX_API xmlDocPtr xmlCtxtGetDocument(xmlParserCtxtPtr ctxt);
/* Stops the parse at the next check; callable from a callback. */
QUARNIX_API void xmlStopParser(xmlParserCtxtPtr ctxt);

/* Read functions: parse a whole document and return it (the caller frees
 * it with xmlFreeDoc), or null. URL (may be null) is the base and the name
 * in messages; encoding (may be null) overrides detection; options are
 * XML_PARSE_* bits. */
QUARNIX_API xmlDocPtr xmlReadDoc(const xmlChar *cur, const char *URL, const char *encoding,
                                 int options);
/* "-" reads standard input. */
QUARNIX_API xmlDocPtr xmlReadFile(const char *filename, const char *encoding, int options);
QUARNIX_API xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *URL,
                                    const char *encoding, int options);
/* The descriptor is not closed. */
QUARNIX_API xmlDocPtr xmlReadFd(int fd, const char *URL, const char *encoding, int options);
/* ioclose (may be null) runs with ioctx when reading ends or fails. */
QUARNIX_API xmlDocPtr xmlReadIO(xmlInputReadCallback ioread, xmlInputCloseCallback ioclose,
                                void *ioctx, const char *URL, const char *encoding, int options);
/* The same on a context the caller made and keeps (it is reset first). */
QUARNIX_API xmlDocPtr xmlCtxtReadDoc(xmlParserCtxtPtr ctxt, const xmlChar *str, const char *URL,
                                     const char *encoding, int options);
QUARNIX_API xmlDocPtr xmlCtxtReadFile(xmlParserCtxtPtr ctxt, const char *filename,
                                      const char *encoding, int options);
QUARNIX_API xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char *buffer, int size,
                                        const char *URL, const char *encoding, int options);
QUARNIX_API xmlDocPtr xmlCtxtReadFd(xmlParserCtxtPtr ctxt, int fd, const char *URL,
                                    const char *encoding, int options);
QUARNIX_API xmlDocPtr xmlCtxtReadIO(xmlParserCtxtPtr ctxt, xmlInputReadCallback ioread,
                                    xmlInputCloseCallback ioclose, void *ioctx, const char *URL,
                                    const char *encoding, int options);

/* Contexts with their input pushed, not parsed yet. Null on failure. */
QUARNIX_API xmlParserCtxtPtr xmlCreateURLParserCtxt(const char *filename, int options);
QUARNIX_API xmlParserCtxtPtr xmlCreateFileParserCtxt(const char *filename);
/* Over a copy of the memory block. */
QUARNIX_API xmlParserCtxtPtr xmlCreateMemoryParserCtxt(const char *buffer, int size);
/* Over a copy of the string. */
QUARNIX_API xmlParserCtxtPtr xmlCreateDocParserCtxt(const xmlChar *str);
/* URL resolved against base (when given) and loaded. */
QUARNIX_API xmlParserCtxtPtr xmlCreateEntityParserCtxt(const xmlChar *URL, const xmlChar *ID,
                                                       const xmlChar *base);
/* Over callbacks, with a copy of sax (null: default) and user data; enc
 * (when it names an encoding) installs that decoder. */
QUARNIX_API xmlParserCtxtPtr xmlCreateIOParserCtxt(const xmlSAXHandler *sax, void *user_data,
                                                   xmlInputReadCallback ioread,
                                                   xmlInputCloseCallback ioclose, void *ioctx,
                                                   xmlCharEncoding enc);
/* Clears ctxt and pushes a copy of buffer named filename. */
QUARNIX_API void xmlSetupParserForBuffer(xmlParserCtxtPtr ctxt, const xmlChar *buffer,
                                         const char *filename);

/* Legacy one-call parsers. recovery nonzero keeps a document that is not
 * well formed; the file forms also put the parser in recover mode. */
QUARNIX_API xmlDocPtr xmlParseDoc(const xmlChar *cur);
QUARNIX_API xmlDocPtr xmlRecoverDoc(const xmlChar *cur);
QUARNIX_API xmlDocPtr xmlSAXParseDoc(const xmlSAXHandler *sax, const xmlChar *cur, int recovery);
QUARNIX_API xmlDocPtr xmlParseFile(const char *filename);
QUARNIX_API xmlDocPtr xmlRecoverFile(const char *filename);
QUARNIX_API xmlDocPtr xmlSAXParseFile(const xmlSAXHandler *sax, const char *filename, int recovery);
QUARNIX_API xmlDocPtr xmlSAXParseFileWithData(const xmlSAXHandler *sax, const char *filename,
                                              int recovery, void *data);
QUARNIX_API xmlDocPtr xmlParseMemory(const char *buffer, int size);
QUARNIX_API xmlDocPtr xmlRecoverMemory(const char *buffer, int size);
QUARNIX_API xmlDocPtr xmlSAXParseMemory(const xmlSAXHandler *sax, const char *buffer, int size,
                                        int recovery);
QUARNIX_API xmlDocPtr xmlSAXParseMemoryWithData(const xmlSAXHandler *sax, const char *buffer,
                                                int size, int recovery, void *data);
/* Event-only parses: any document built is freed. 0 when well formed,
 * else the last error code (-1 when none or no context could be made). */
QUARNIX_API int xmlSAXUserParseFile(const xmlSAXHandler *sax, void *user_data,
                                    const char *filename);
QUARNIX_API int xmlSAXUserParseMemory(const xmlSAXHandler *sax, void *user_data, const char *buffer,
                                      int size);
/* An external parsed entity read as a document, or null. */
QUARNIX_API xmlDocPtr xmlParseEntity(const char *filename);
QUARNIX_API xmlDocPtr xmlSAXParseEntity(const xmlSAXHandler *sax, const char *filename);

/* ---- Push parsing ---- */

/* A context for feeding a document in chunks: a copy of sax (null: the
 * default tree builder) with user_data, and a first chunk of size bytes
 * (may be null and 0) named filename (may be null). Nothing is parsed yet.
 * Null on failure. */
QUARNIX_API xmlParserCtxtPtr xmlCreatePushParserCtxt(const xmlSAXHandler *sax, void *user_data,
                                                     const char *chunk, int size,
                                                     const char *filename);
/* Appends size bytes of chunk and parses every construct that is
 * complete; a construct whose end has not arrived waits for the next call.
 * With terminate nonzero, parses what is left and reports an incomplete
 * document. 0 while the document is well formed, else the last error
 * code. */
QUARNIX_API int xmlParseChunk(xmlParserCtxtPtr ctxt, const char *chunk, int size, int terminate);
/* Resets ctxt for a new pushed document with a first chunk; encoding (may
 * be null) overrides detection. 0, or 1 for a null context or a failure. */
QUARNIX_API int xmlCtxtResetPush(xmlParserCtxtPtr ctxt, const char *chunk, int size,
                                 const char *filename, const char *encoding);

QUARNIX_END_DECLS

#endif /* QUARNIX_PARSER_H */
