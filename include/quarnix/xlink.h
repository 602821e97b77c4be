/* quarnix/xlink.h - tells whether an element is an XLink link, and keeps
 * two process-wide slots where applications store their XLink handler
 * table and node-detection callback (set them before threads start; the
 * library never calls them). */
#ifndef QUARNIX_XLINK_H
#define QUARNIX_XLINK_H

#include <quarnix/tree.h>

QUARNIX_BEGIN_DECLS

/* Kind of link an element is. */
typedef enum {
  XLINK_TYPE_NONE = 0,    /* not a link */
  XLINK_TYPE_SIMPLE = 1,  /* xlink:type="simple" */
  XLINK_TYPE_EXTENDED = 2 /* xlink:type="extended" */
} xlinkType;

/* Callback an application may register to be told about link nodes. */
typedef void (*xlinkNodeDetectFunc)(void *ctx, xmlNodePtr node);

/* Callbacks for simple links, extended links and extended link sets.
 * hrefs, roles and titles are arrays of nbLinks (nbTitles) strings. */
typedef void (*xlinkSimpleLinkFunk)(void *ctx, xmlNodePtr node, const xmlChar *href,
                                    const xmlChar *role, const xmlChar *title);
typedef void (*xlinkExtendedLinkFunk)(void *ctx, xmlNodePtr node, int nbLinks,
                                      const xmlChar **hrefs, const xmlChar **roles, int nbTitles,
                                      const xmlChar **titles, const xmlChar **langs);
typedef void (*xlinkExtendedLinkSetFunk)(void *ctx, xmlNodePtr node, int nbLinks,
                                         const xmlChar **hrefs, const xmlChar **roles, int nbTitles,
                                         const xmlChar **titles, const xmlChar **langs);

/* An application's table of link handlers. */
typedef struct xlinkHandler xlinkHandler;
typedef xlinkHandler *xlinkHandlerPtr;
struct xlinkHandler {
  xlinkSimpleLinkFunk simple;     /* simple links */
  xlinkExtendedLinkFunk extended; /* extended links */
  xlinkExtendedLinkSetFunk set;   /* extended link sets */
};

/* The link kind of node, read from its "type" attribute in the XLink
 * namespace "http://www.w3.org/1999/xlink/namespace/": "simple" or
 * "extended"; anything else, no such attribute or a null node is
 * XLINK_TYPE_NONE. doc may be null (node's document is used); HTML
 * documents get no special treatment. */
QUARNIX_API xlinkType xlinkIsLink(xmlDocPtr doc, xmlNodePtr node);

/* The stored handler table (initially null), and its setter. */
QUARNIX_API xlinkHandlerPtr xlinkGetDefaultHandler(void);
QUARNIX_API void xlinkSetDefaultHandler(xlinkHandlerPtr handler);

/* The stored detection callback (initially null), and its setter. */
QUARNIX_API xlinkNodeDetectFunc xlinkGetDefaultDetect(void);
QUARNIX_API void xlinkSetDefaultDetect(xlinkNodeDetectFunc func);

QUARNIX_END_DECLS

#endif /* QUARNIX_XLINK_H */
