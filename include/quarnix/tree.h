/* quarnix/tree.h - the document tree: node kinds, the node, attribute,
 * namespace, document and DTD records, the entity and DTD declaration
 * records, and the functions that create, link, unlink and free nodes.
 * A document owns every node reachable from it; see each function for
 * who owns what it returns. */
#ifndef QUARNIX_TREE_H
#define QUARNIX_TREE_H

#include <quarnix/runtime.h>

QUARNIX_BEGIN_DECLS

/* Records of other subsystems, declared here so that this header stands
 * alone. */
typedef struct xmlDict xmlDict;
typedef xmlDict *xmlDictPtr;
typedef struct xmlHashTable xmlHashTable;
typedef xmlHashTable *xmlHashTablePtr;
typedef struct xmlBuffer xmlBuffer;
typedef xmlBuffer *xmlBufferPtr;
typedef struct xmlRegexp xmlRegexp;
typedef xmlRegexp *xmlRegexpPtr;

/* Node kinds, stored in the type field of every node-like record. */
typedef enum {
  XML_ELEMENT_NODE = 1,
  XML_ATTRIBUTE_NODE = 2,
  XML_TEXT_NODE = 3,
  XML_CDATA_SECTION_NODE = 4,
  XML_ENTITY_REF_NODE = 5,
  XML_ENTITY_NODE = 6, /* never created */
  XML_PI_NODE = 7,
  XML_COMMENT_NODE = 8,
  XML_DOCUMENT_NODE = 9,
  XML_DOCUMENT_TYPE_NODE = 10, /* never created */
  XML_DOCUMENT_FRAG_NODE = 11,
  XML_NOTATION_NODE = 12, /* never created */
  XML_HTML_DOCUMENT_NODE = 13,
  XML_DTD_NODE = 14,
  XML_ELEMENT_DECL = 15,
  XML_ATTRIBUTE_DECL = 16,
  XML_ENTITY_DECL = 17,
  XML_NAMESPACE_DECL = 18,
  XML_XINCLUDE_START = 19,
  XML_XINCLUDE_END = 20
} xmlElementType;

/* Bits of xmlDoc.docProperties. */
typedef enum {
  XML_DOC_WELL_FORMED = 1, /* parsed without well-formedness error */
  XML_DOC_NS_VALID = 2,    /* namespaces well formed */
  XML_DOC_OLD_XML10 = 4,   /* parsed with the older name rules */
  XML_DOC_DTD_VALID = 8,   /* valid against its DTD */
  XML_DOC_USERBUILT = 32,  /* built by the application */
  XML_DOC_INTERNAL = 64,   /* built by the library for its own use */
  XML_DOC_HTML = 128       /* an HTML document */
} xmlDocProperties;

/* Entity kinds, stored in xmlEntity.etype. */
typedef enum {
  XML_INTERNAL_GENERAL_ENTITY = 1,
  XML_EXTERNAL_GENERAL_PARSED_ENTITY = 2,
  XML_EXTERNAL_GENERAL_UNPARSED_ENTITY = 3,
  XML_INTERNAL_PARAMETER_ENTITY = 4,
  XML_EXTERNAL_PARAMETER_ENTITY = 5,
  XML_INTERNAL_PREDEFINED_ENTITY = 6
} xmlEntityType;

/* Bits of xmlEntity.flags. PARSED and EXPANDING belong to the tree; the
 * parser uses MEASURED and VALIDATED for its expansion accounting. */
#define XML_ENT_PARSED (1 << 0)
#define XML_ENT_MEASURED (1 << 1)
#define XML_ENT_VALIDATED (1 << 2)
#define XML_ENT_EXPANDING (1 << 3)

/* Declared content of an element declaration. */
typedef enum {
  XML_DECL_UNDEFINED = 0, /* placeholder made by an attribute list */
  XML_DECL_EMPTY = 1,
  XML_DECL_ANY = 2,
  XML_DECL_MIXED = 3,
  XML_DECL_CHILDREN = 4
} xmlDeclaredContent;

/* Kind of a content-model node. */
typedef enum {
  XML_CONTENT_PCDATA = 1,
  XML_CONTENT_ELEMENT = 2,
  XML_CONTENT_SEQ = 3,
  XML_CONTENT_OR = 4
} xmlElementContentKind;

/* Occurrence suffix of a content-model node. */
typedef enum {
  XML_OCCUR_ONCE = 1,
  XML_OCCUR_OPT = 2,  /* ? */
  XML_OCCUR_MULT = 3, /* * */
  XML_OCCUR_PLUS = 4  /* + */
} xmlContentOccurrence;

/* Declared type of an attribute. */
typedef enum {
  XML_ATTR_TYPE_CDATA = 1,
  XML_ATTR_TYPE_ID = 2,
  XML_ATTR_TYPE_IDREF = 3,
  XML_ATTR_TYPE_IDREFS = 4,
  XML_ATTR_TYPE_ENTITY = 5,
  XML_ATTR_TYPE_ENTITIES = 6,
  XML_ATTR_TYPE_NMTOKEN = 7,
  XML_ATTR_TYPE_NMTOKENS = 8,
  XML_ATTR_TYPE_ENUMERATION = 9,
  XML_ATTR_TYPE_NOTATION = 10
} xmlAttributeType;

/* Default mode of an attribute declaration. */
typedef enum {
  XML_ATTR_DEFAULT_NONE = 1, /* plain default value */
  XML_ATTR_DEFAULT_REQUIRED = 2,
  XML_ATTR_DEFAULT_IMPLIED = 3,
  XML_ATTR_DEFAULT_FIXED = 4
} xmlAttributeDefault;

typedef struct xmlNode xmlNode;
typedef xmlNode *xmlNodePtr;
typedef struct xmlAttr xmlAttr;
typedef xmlAttr *xmlAttrPtr;
typedef struct xmlNs xmlNs;
typedef xmlNs *xmlNsPtr;
typedef struct xmlDoc xmlDoc;
typedef xmlDoc *xmlDocPtr;
typedef struct xmlDtd xmlDtd;
typedef xmlDtd *xmlDtdPtr;
typedef struct xmlEntity xmlEntity;
typedef xmlEntity *xmlEntityPtr;
typedef struct xmlElement xmlElement;
typedef xmlElement *xmlElementPtr;
typedef struct xmlAttribute xmlAttribute;
typedef xmlAttribute *xmlAttributePtr;
typedef struct xmlElementContent xmlElementContent;
typedef xmlElementContent *xmlElementContentPtr;
typedef struct xmlEnumeration xmlEnumeration;
typedef xmlEnumeration *xmlEnumerationPtr;
typedef struct xmlNotation xmlNotation;
typedef xmlNotation *xmlNotationPtr;
typedef struct xmlID xmlID;
typedef xmlID *xmlIDPtr;
typedef struct xmlRef xmlRef;
typedef xmlRef *xmlRefPtr;

/* A namespace declaration. Not a node: it has no common prefix. */
struct xmlNs {
  struct xmlNs *next;     /* next record of the same chain */
  xmlElementType type;    /* XML_NAMESPACE_DECL */
  const xmlChar *href;    /* namespace name (owned); null records are skipped */
  const xmlChar *prefix;  /* prefix (owned), null for a default namespace */
  void *appData;          /* for the application */
  struct xmlDoc *context; /* document; never set or read by the tree */
};

/* Element, text, CDATA, entity reference, PI, comment, fragment and
 * XInclude marker nodes. The first nine fields are common to every
 * node-like record. */
struct xmlNode {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* node kind */
  const xmlChar *name;         /* name: owned, dictionary or a constant */
  struct xmlNode *firstChild;  /* first child */
  struct xmlNode *lastChild;   /* last child */
  struct xmlNode *parent;      /* parent node */
  struct xmlNode *nextSibling; /* next sibling */
  struct xmlNode *prevSibling; /* previous sibling */
  struct xmlDoc *doc;          /* owning document, or null */

  struct xmlNs *ns;           /* namespace (borrowed), or null */
  xmlChar *content;           /* text of text, CDATA, comment, PI nodes */
  struct xmlAttr *properties; /* first attribute of an element */
  struct xmlNs *nsDefs;       /* namespace declarations made here (owned) */
  void *psvi;                 /* for validators; full line of a text node */
  unsigned short line;        /* line number, 65535 for 65535 and above */
  unsigned short extra;       /* flag word for other subsystems */
};

/* An attribute; its value is its child list. */
struct xmlAttr {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_ATTRIBUTE_NODE */
  const xmlChar *name;         /* local name: owned or dictionary */
  struct xmlNode *firstChild;  /* value: text and entity-reference nodes */
  struct xmlNode *lastChild;   /* last node of the value */
  struct xmlNode *parent;      /* the element */
  struct xmlAttr *nextSibling; /* next attribute of the element */
  struct xmlAttr *prevSibling; /* previous attribute of the element */
  struct xmlDoc *doc;          /* owning document, or null */

  struct xmlNs *ns;          /* namespace (borrowed), or null */
  xmlAttributeType attrType; /* declared type found by ID detection, or 0 */
  void *psvi;                /* for validators */
  struct xmlID *id;          /* ID table entry registered for it, or null */
};

/* A document (XML or HTML). */
struct xmlDoc {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_DOCUMENT_NODE or XML_HTML_DOCUMENT_NODE */
  const xmlChar *name;         /* normally null */
  struct xmlNode *firstChild;  /* top-level nodes, the internal subset among them */
  struct xmlNode *lastChild;   /* last top-level node */
  struct xmlNode *parent;      /* null */
  struct xmlNode *nextSibling; /* null */
  struct xmlNode *prevSibling; /* null */
  struct xmlDoc *doc;          /* itself */

  int compression;          /* save compression 0..9, -1 if not set */
  int standalone;           /* -1 none, 0 "no", 1 "yes" */
  struct xmlDtd *intSubset; /* internal subset, also among the children */
  struct xmlDtd *extSubset; /* external subset, never among the children */
  struct xmlNs *oldNs;      /* namespace records owned by the document */
  const xmlChar *version;   /* XML version (owned) */
  const xmlChar *encoding;  /* encoding name (owned) or null */
  xmlHashTable *ids;        /* ID table (xmlID by value) or null */
  xmlHashTable *refs;       /* reference table (xmlList of xmlRef) or null */
  const xmlChar *URL;       /* document URI (owned) or null */
  int charset;              /* in-memory encoding: always 1 (UTF-8) */
  xmlDict *dict;            /* dictionary of the tree's strings (one reference) */
  void *psvi;               /* for validators */
  int parseFlags;           /* parser options the document was built with */
  int docProperties;        /* xmlDocProperties bits */
};

/* A DTD: the internal or the external subset of a document. */
struct xmlDtd {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_DTD_NODE */
  const xmlChar *name;         /* root element name from the DOCTYPE */
  struct xmlNode *firstChild;  /* declarations in order, comments, PIs */
  struct xmlNode *lastChild;   /* last child */
  struct xmlDoc *parent;       /* the document */
  struct xmlNode *nextSibling; /* next sibling */
  struct xmlNode *prevSibling; /* previous sibling */
  struct xmlDoc *doc;          /* the document */

  xmlHashTable *notations;   /* notation declarations (xmlNotation) or null */
  xmlHashTable *elements;    /* element declarations (xmlElement) or null */
  xmlHashTable *attributes;  /* attribute declarations (xmlAttribute) or null */
  xmlHashTable *entities;    /* general entities (xmlEntity) or null */
  const xmlChar *ExternalID; /* public identifier (owned) or null */
  const xmlChar *SystemID;   /* system identifier (owned) or null */
  xmlHashTable *pentities;   /* parameter entities (xmlEntity) or null */
};

/* An entity declaration. */
struct xmlEntity {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_ENTITY_DECL */
  const xmlChar *name;         /* entity name: dictionary or owned */
  struct xmlNode *firstChild;  /* parsed replacement text, built on demand */
  struct xmlNode *lastChild;   /* last node of it */
  struct xmlDtd *parent;       /* the DTD holding it */
  struct xmlNode *nextSibling; /* next sibling among the DTD's children */
  struct xmlNode *prevSibling; /* previous sibling */
  struct xmlDoc *doc;          /* owning document */

  xmlChar *orig;                   /* value as written (owned) or null */
  xmlChar *content;                /* replacement text (owned) or null */
  int length;                      /* bytes of content */
  xmlEntityType etype;             /* entity kind */
  const xmlChar *ExternalID;       /* public identifier (owned) or null */
  const xmlChar *SystemID;         /* system identifier (owned) or null */
  void *reserved1;                 /* always null */
  const xmlChar *URI;              /* absolute URI of SystemID (owned) or null */
  int reserved2;                   /* always 0 */
  int flags;                       /* XML_ENT_* bits */
  unsigned long long expandedSize; /* size of one full expansion */
};

/* One node of a content model; a chain of one operator is right-nested. */
struct xmlElementContent {
  xmlElementContentKind kind;              /* PCDATA, element name, SEQ or OR */
  xmlContentOccurrence occurrence;         /* occurrence suffix */
  const xmlChar *name;                     /* local element name */
  struct xmlElementContent *firstOperand;  /* left operand */
  struct xmlElementContent *secondOperand; /* right operand */
  struct xmlElementContent *parent;        /* enclosing node; marker at the root */
  const xmlChar *prefix;                   /* namespace prefix of name, or null */
};

/* An element declaration. */
struct xmlElement {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_ELEMENT_DECL */
  const xmlChar *name;         /* local name (owned) */
  struct xmlNode *firstChild;  /* always null */
  struct xmlNode *lastChild;   /* always null */
  struct xmlDtd *parent;       /* the DTD */
  struct xmlNode *nextSibling; /* next sibling among the DTD's children */
  struct xmlNode *prevSibling; /* previous sibling */
  struct xmlDoc *doc;          /* owning document */

  xmlDeclaredContent contentType;      /* declared content */
  xmlElementContent *contentModel;     /* model for MIXED and CHILDREN, else null */
  struct xmlAttribute *attributeDecls; /* attribute declarations of the element */
  const xmlChar *prefix;               /* namespace prefix (owned) or null */
  xmlRegexp *contentAutomaton;         /* compiled content model, built lazily */
};

/* One value of an enumerated or NOTATION attribute type. */
struct xmlEnumeration {
  struct xmlEnumeration *next; /* next value */
  const xmlChar *value;        /* the value (owned) */
};

/* An attribute declaration. */
struct xmlAttribute {
  void *appData;               /* for the application; never read */
  xmlElementType type;         /* XML_ATTRIBUTE_DECL */
  const xmlChar *name;         /* attribute local name */
  struct xmlNode *firstChild;  /* always null */
  struct xmlNode *lastChild;   /* always null */
  struct xmlDtd *parent;       /* the DTD */
  struct xmlNode *nextSibling; /* next sibling among the DTD's children */
  struct xmlNode *prevSibling; /* previous sibling */
  struct xmlDoc *doc;          /* owning document */

  struct xmlAttribute *nextInElement; /* next declaration for the same element */
  xmlAttributeType valueType;         /* declared type */
  xmlAttributeDefault defaultMode;    /* default mode */
  const xmlChar *defaultValue;        /* default value or null */
  xmlEnumeration *enumValues;         /* values of ENUMERATION and NOTATION types */
  const xmlChar *prefix;              /* attribute prefix or null */
  const xmlChar *elementName;         /* element name as written */
};

/* A notation declaration. Not a node. */
struct xmlNotation {
  const xmlChar *name;     /* notation name (owned) */
  const xmlChar *publicId; /* public identifier (owned) or null */
  const xmlChar *systemId; /* system identifier (owned) or null */
};

/* An entry of a document's ID table, keyed by value. */
struct xmlID {
  const xmlChar *value;    /* the ID value: dictionary or owned */
  struct xmlAttr *attr;    /* attribute carrying it, null once released */
  const xmlChar *attrName; /* attribute name, kept once attr is released */
  int lineNo;              /* line of the element carrying the attribute */
  struct xmlDoc *doc;      /* owning document */
};

/* One use of an IDREF value in a document's reference table. */
struct xmlRef {
  const xmlChar *value;    /* the referenced value (owned) */
  struct xmlAttr *attr;    /* attribute using it, null in streaming mode */
  const xmlChar *attrName; /* attribute name (owned) in streaming mode */
  int lineNo;              /* line of the element carrying the attribute */
};
/* Tables of declarations and IDs (hash tables of the text subsystem). */
typedef struct xmlHashTable xmlNotationTable;
typedef xmlNotationTable *xmlNotationTablePtr;
typedef struct xmlHashTable xmlElementTable;
typedef xmlElementTable *xmlElementTablePtr;
typedef struct xmlHashTable xmlAttributeTable;
typedef xmlAttributeTable *xmlAttributeTablePtr;
typedef struct xmlHashTable xmlIDTable;
typedef xmlIDTable *xmlIDTablePtr;
typedef struct xmlHashTable xmlRefTable;
typedef xmlRefTable *xmlRefTablePtr;
typedef struct xmlHashTable xmlEntitiesTable;
typedef xmlEntitiesTable *xmlEntitiesTablePtr;

/* Names of text and comment nodes, compared by pointer. Read-only. */
QUARNIX_API extern const xmlChar xmlStringText[];
QUARNIX_API extern const xmlChar xmlStringTextNoenc[];
QUARNIX_API extern const xmlChar xmlStringComment[];

/* ---- Qualified names ---- */

/* Builds "prefix:ncname". Returns ncname itself when ncname or prefix is
 * null; writes into memory when it holds len bytes at least
 * (strlen(prefix) + strlen(ncname) + 2), else into a new allocation. Null
 * for len < 0, a length overflow or an allocation failure. The caller frees
 * the result only when it is neither ncname nor memory. */
QUARNIX_API xmlChar *xmlBuildQName(const xmlChar *ncname, const xmlChar *prefix, xmlChar *memory,
                                   int len);

/* Splits "p:local" at the first colon: new copies of the local part
 * (returned) and of the prefix (in *prefix, freed by the caller). Null with
 * *prefix null when name is null, has no colon, starts with one or ends at
 * its first one, or memory runs out; null without storing anything when
 * prefix is null. */
QUARNIX_API xmlChar *xmlSplitQName2(const xmlChar *name, xmlChar **prefix);

/* The local part of "p:local" inside name (nothing allocated), with the
 * offset of the colon in *len. Null for null arguments, no colon, a leading
 * colon or a colon at the end. */
QUARNIX_API const xmlChar *xmlSplitQName3(const xmlChar *name, int *len);

/* Lexical checks: 0 when value matches the production, 1 when not, -1 for
 * a null value. With space non-zero, blanks around the token are allowed. */
QUARNIX_API int xmlValidateNCName(const xmlChar *value, int space);
QUARNIX_API int xmlValidateQName(const xmlChar *value, int space);
QUARNIX_API int xmlValidateName(const xmlChar *value, int space);
QUARNIX_API int xmlValidateNMToken(const xmlChar *value, int space);

/* ---- Creation ----
 * Each returns a new detached node (a document owns it once linked into
 * it), or null when a required argument is missing or memory runs out.
 * Names are interned in the document's dictionary when it has one, else
 * copied; the EatName forms take over the name and free it on failure
 * (unless the document's dictionary owns it). */

/* A new document; version null means "1.0". Free with xmlFreeDoc. */
QUARNIX_API xmlDocPtr xmlNewDoc(const xmlChar *version);
/* A DTD that becomes doc's external subset (not linked among its
 * children). Null when doc already has one. */
QUARNIX_API xmlDtdPtr xmlNewDtd(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                                const xmlChar *SystemID);
/* doc's internal subset, created and linked before the root element when
 * the document has none; the existing one is returned unchanged. With doc
 * null the DTD is made but not attached. */
QUARNIX_API xmlDtdPtr xmlCreateIntSubset(xmlDocPtr doc, const xmlChar *name,
                                         const xmlChar *ExternalID, const xmlChar *SystemID);
/* The first DTD child of doc, else its intSubset; null for null. */
QUARNIX_API xmlDtdPtr xmlGetIntSubset(const xmlDoc *doc);
/* A namespace declaration appended to node's nsDefs (node null or an
 * element). Null when node already declares the same prefix. */
QUARNIX_API xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix);
/* Sets the namespace of an element or attribute; other kinds unchanged. */
QUARNIX_API void xmlSetNs(xmlNodePtr node, xmlNsPtr ns);

/* Elements. content is parsed for character and entity references into
 * text and entity-reference children, except by the Raw and Text forms,
 * which store it verbatim as one text child. */
QUARNIX_API xmlNodePtr xmlNewNode(xmlNsPtr ns, const xmlChar *name);
QUARNIX_API xmlNodePtr xmlNewNodeEatName(xmlNsPtr ns, xmlChar *name);
QUARNIX_API xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                     const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewDocNodeEatName(xmlDocPtr doc, xmlNsPtr ns, xmlChar *name,
                                            const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewDocRawNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name,
                                        const xmlChar *content);
/* A new element appended as parent's last child (parent: element,
 * document or fragment); with ns null it takes an element parent's
 * namespace. */
QUARNIX_API xmlNodePtr xmlNewChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                   const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewTextChild(xmlNodePtr parent, xmlNsPtr ns, const xmlChar *name,
                                       const xmlChar *content);

/* Text, CDATA, comment and PI nodes hold a copy of content (len bytes for
 * the Len forms; len < 0 is an error). */
QUARNIX_API xmlNodePtr xmlNewText(const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewTextLen(const xmlChar *content, int len);
QUARNIX_API xmlNodePtr xmlNewDocText(const xmlDoc *doc, const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar *content, int len);
QUARNIX_API xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len);
QUARNIX_API xmlNodePtr xmlNewComment(const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewPI(const xmlChar *name, const xmlChar *content);
QUARNIX_API xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar *name, const xmlChar *content);

/* Entity references; name may be given as "&name;". xmlNewReference binds
 * the node to the entity doc declares under that name (borrowed). */
QUARNIX_API xmlNodePtr xmlNewCharRef(xmlDocPtr doc, const xmlChar *name);
QUARNIX_API xmlNodePtr xmlNewReference(const xmlDoc *doc, const xmlChar *name);
QUARNIX_API xmlNodePtr xmlNewDocFragment(xmlDocPtr doc);

/* Attributes appended to node's attribute list (node null or an element);
 * the value becomes one text child, verbatim. An attribute that is an ID
 * is registered in the document's ID table. */
QUARNIX_API xmlAttrPtr xmlNewProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
QUARNIX_API xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar *name,
                                    const xmlChar *value);
QUARNIX_API xmlAttrPtr xmlNewNsPropEatName(xmlNodePtr node, xmlNsPtr ns, xmlChar *name,
                                           const xmlChar *value);
/* A detached attribute of doc whose value is parsed for references. */
QUARNIX_API xmlAttrPtr xmlNewDocProp(xmlDocPtr doc, const xmlChar *name, const xmlChar *value);

/* ---- Freeing ----
 * All accept null. None unlinks the node first (except xmlRemoveProp):
 * unlink a linked node before freeing it. */

QUARNIX_API void xmlFreeDoc(xmlDocPtr doc);
QUARNIX_API void xmlFreeDtd(xmlDtdPtr dtd);
/* Frees a node and its subtree (attributes, namespace declarations). */
QUARNIX_API void xmlFreeNode(xmlNodePtr node);
/* Frees a node, its following siblings and all their subtrees. */
QUARNIX_API void xmlFreeNodeList(xmlNodePtr first);
QUARNIX_API void xmlFreeProp(xmlAttrPtr attr);
QUARNIX_API void xmlFreePropList(xmlAttrPtr first);
QUARNIX_API void xmlFreeNs(xmlNsPtr ns);
QUARNIX_API void xmlFreeNsList(xmlNsPtr first);
/* Unlinks attr from its element and frees it: 0, or -1 when attr is null,
 * has no element or is not in its element's attribute list. */
QUARNIX_API int xmlRemoveProp(xmlAttrPtr attr);

/* ---- Linking ----
 * Each returns the node that ended up in the tree (a text node may be
 * merged into a neighbour and freed), or null on failure with the tree
 * unchanged: null or namespace arguments, cur equal to the anchor, cur an
 * ancestor of the anchor, an attribute placed among non-attributes, or a
 * node moved into another document that could not be moved. */

/* Appends cur as parent's last child (an attribute: last attribute,
 * replacing one of the same name and namespace). A text parent takes a
 * text child's content instead, and the child is freed. */
QUARNIX_API xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur);
/* Appends the sibling list starting at first to parent's children. */
QUARNIX_API xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr first);
QUARNIX_API xmlNodePtr xmlAddNextSibling(xmlNodePtr prev, xmlNodePtr cur);
QUARNIX_API xmlNodePtr xmlAddPrevSibling(xmlNodePtr next, xmlNodePtr cur);
/* Appends cur after the last sibling of node. */
QUARNIX_API xmlNodePtr xmlAddSibling(xmlNodePtr node, xmlNodePtr cur);
/* Puts cur in old's place and returns old, unlinked (not freed). With cur
 * null old is just unlinked. */
QUARNIX_API xmlNodePtr xmlReplaceNode(xmlNodePtr old, xmlNodePtr cur);
/* Detaches cur from its parent and siblings (and an entity declaration
 * from its tables, a DTD from its document). */
QUARNIX_API void xmlUnlinkNode(xmlNodePtr cur);

/* The first element child of doc, or null. */
QUARNIX_API xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);
/* Makes root the document element; returns the previous one (unlinked,
 * not freed; the caller owns it) or null. */
QUARNIX_API xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
QUARNIX_API xmlNodePtr xmlGetLastChild(const xmlNode *parent);
/* Element children of an element, document, fragment or entity
 * declaration. */
QUARNIX_API unsigned long xmlChildElementCount(xmlNodePtr parent);
QUARNIX_API xmlNodePtr xmlFirstElementChild(xmlNodePtr parent);
QUARNIX_API xmlNodePtr xmlLastElementChild(xmlNodePtr parent);
QUARNIX_API xmlNodePtr xmlNextElementSibling(xmlNodePtr node);
QUARNIX_API xmlNodePtr xmlPreviousElementSibling(xmlNodePtr node);

/* Moves a subtree (or every tree of a sibling list) into doc. 0, or -1
 * when a string could not be re-created (the move still completes). */
QUARNIX_API int xmlSetTreeDoc(xmlNodePtr tree, xmlDocPtr doc);
QUARNIX_API int xmlSetListDoc(xmlNodePtr list, xmlDocPtr doc);

/* The line number of node, looked up around it when not stored; -1 when
 * none can be found. */
QUARNIX_API long xmlGetLineNo(const xmlNode *node);
/* An XPath-like location path of node ("/a/b[2]/@x"), freed by the
 * caller; null for null, unsupported node kinds or memory failure. */
QUARNIX_API xmlChar *xmlGetNodePath(const xmlNode *node);

QUARNIX_END_DECLS

#endif /* QUARNIX_TREE_H */
