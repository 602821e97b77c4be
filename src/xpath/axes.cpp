// The thirteen XPath axes as traversal functions: each takes the previous
// node of the axis (null to start) and returns the next, relative to the
// context node.
#include <cstring>

#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

using P = xmlXPathParserContext;

inline xmlNode* ctx_node(P* p) {
  return p != nullptr && p->context != nullptr ? p->context->node : nullptr;
}

// Elements a host engine wraps around result fragments are not parents.
bool is_marker(const xmlNode* n) {
  // A name starting with a space cannot be an XML name, so such elements, or the one fixed name,
  // are taken as wrappers.
  return n->type == XML_ELEMENT_NODE && n->name != nullptr &&
         (n->name[0] == ' ' ||
          xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>("fake node brindlet")));
}

bool has_tree_parent_kind(const xmlNode* n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_NOTATION_NODE:
    case XML_DTD_NODE:
    case XML_ELEMENT_DECL:
    case XML_ATTRIBUTE_DECL:
    case XML_ENTITY_DECL:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return true;
    default:
      return false;
  }
}

// The fixed namespace node of the xml prefix, first on every namespace axis.
xmlNs g_xml_ns = {nullptr,       XML_NAMESPACE_DECL,
                  kXmlNamespace, reinterpret_cast<const xmlChar*>("xml"),
                  nullptr,       nullptr};

}  // namespace
}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

// The context node on the first call, then the end of the axis.
QUARNIX_API xmlNodePtr xmlXPathNextSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  return cur == nullptr ? ctx_node(ctxt) : nullptr;
}

QUARNIX_API xmlNodePtr xmlXPathNextChild(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  if (cur == nullptr) {
    xmlNode* n = ctx_node(ctxt);
    if (n == nullptr) return nullptr;
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_ENTITY_REF_NODE:
      case XML_ENTITY_NODE:
      case XML_PI_NODE:
      case XML_COMMENT_NODE:
      case XML_NOTATION_NODE:
      case XML_DTD_NODE:
      case XML_DOCUMENT_NODE:
      case XML_DOCUMENT_TYPE_NODE:
      case XML_DOCUMENT_FRAG_NODE:
      case XML_HTML_DOCUMENT_NODE:
        return n->firstChild;
      default:
        return nullptr;
    }
  }
  // Documents have no siblings, so a document reached as cur ends the axis.
  if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_HTML_DOCUMENT_NODE) return nullptr;
  return cur->nextSibling;
}

QUARNIX_API xmlNodePtr xmlXPathNextDescendant(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr) return nullptr;
  if (cur == nullptr) {
    // Attributes and namespace nodes have no descendants.
    if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL) return nullptr;
    cur = n;
  }
  if (cur->type == XML_NAMESPACE_DECL || cur->type == XML_ATTRIBUTE_NODE) return nullptr;
  // Children come first, except under DTD and entity reference nodes; a child list that begins
  // with an entity declaration is not entered.
  if (cur->firstChild != nullptr && cur->type != XML_DTD_NODE && cur->type != XML_ENTITY_REF_NODE &&
      cur->firstChild->type != XML_ENTITY_DECL) {
    cur = cur->firstChild;
    // A DTD child is not returned; the walk goes on from it to its siblings.
    if (cur->type != XML_DTD_NODE) return cur;
  }
  // With no child to enter, reaching the context node ends the walk, since its siblings are
  // outside the axis.
  if (cur == n) return nullptr;
  // Entity declarations and DTD nodes among the siblings are skipped.
  while (cur->nextSibling != nullptr) {
    cur = cur->nextSibling;
    if (cur->type != XML_ENTITY_DECL && cur->type != XML_DTD_NODE) return cur;
  }
  // Climb until an ancestor has a next sibling; reaching the context node or a node without parent
  // ends the axis.
  for (;;) {
    cur = cur->parent;
    if (cur == nullptr || cur == n) return nullptr;
    if (cur->nextSibling != nullptr) return cur->nextSibling;
  }
}

QUARNIX_API xmlNodePtr xmlXPathNextDescendantOrSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  // The context node comes first, even an attribute or namespace node; the check below then ends
  // the axis for those on the second call.
  if (cur == nullptr) return n;
  if (n == nullptr || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL)
    return nullptr;
  return xmlXPathNextDescendant(ctxt, cur);
}

QUARNIX_API xmlNodePtr xmlXPathNextParent(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  if (cur != nullptr) return nullptr;
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr) return nullptr;
  if (has_tree_parent_kind(n)) {
    // A node without a parent sits at the top of the tree, and its parent is the context's
    // document.
    if (n->parent == nullptr) return reinterpret_cast<xmlNode*>(ctxt->context->doc);
    // Wrapper elements are hidden, so their children report no parent.
    if (is_marker(n->parent)) return nullptr;
    return n->parent;
  }
  // An attribute's parent field is its element.
  if (n->type == XML_ATTRIBUTE_NODE) return n->parent;
  if (n->type == XML_NAMESPACE_DECL) return ns_element(n);
  return nullptr;
}

QUARNIX_API xmlNodePtr xmlXPathNextAncestor(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  if (cur == nullptr) return xmlXPathNextParent(ctxt, nullptr);
  xmlDoc* doc = ctxt->context->doc;
  // The document's first child gets the document as ancestor directly; the document then ends the
  // axis.
  if (doc != nullptr && cur == doc->firstChild) return reinterpret_cast<xmlNode*>(doc);
  if (cur == reinterpret_cast<xmlNode*>(doc)) return nullptr;
  if (has_tree_parent_kind(cur)) {
    // Each step climbs one parent; a wrapper element or a missing parent ends the chain.
    if (cur->parent == nullptr || is_marker(cur->parent)) return nullptr;
    return cur->parent;
  }
  if (cur->type == XML_ATTRIBUTE_NODE) return cur->parent;
  if (cur->type == XML_NAMESPACE_DECL) return ns_element(cur);
  return nullptr;
}

QUARNIX_API xmlNodePtr xmlXPathNextAncestorOrSelf(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  if (cur == nullptr) return ctx_node(ctxt);
  return xmlXPathNextAncestor(ctxt, cur);
}

QUARNIX_API xmlNodePtr xmlXPathNextFollowingSibling(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL)
    return nullptr;
  // A document passed as cur has no siblings on this axis.
  if (cur == reinterpret_cast<xmlNode*>(ctxt->context->doc)) return nullptr;
  return cur == nullptr ? n->nextSibling : cur->nextSibling;
}

QUARNIX_API xmlNodePtr xmlXPathNextPrecedingSibling(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr || n->type == XML_ATTRIBUTE_NODE || n->type == XML_NAMESPACE_DECL)
    return nullptr;
  if (cur == reinterpret_cast<xmlNode*>(ctxt->context->doc)) return nullptr;
  if (cur == nullptr) return n->prevSibling;
  // From the second step on, a DTD node right before cur is stepped over and never returned.
  if (cur->prevSibling != nullptr && cur->prevSibling->type == XML_DTD_NODE) {
    cur = cur->prevSibling;
  }
  return cur->prevSibling;
}

QUARNIX_API xmlNodePtr xmlXPathNextFollowing(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr) return nullptr;
  // After the first call the walk is document order: cur's first child comes next unless cur is an
  // attribute, namespace, DTD or entity reference node.
  if (cur != nullptr && cur->type != XML_ATTRIBUTE_NODE && cur->type != XML_NAMESPACE_DECL &&
      cur->type != XML_DTD_NODE && cur->type != XML_ENTITY_REF_NODE && cur->firstChild != nullptr)
    return cur->firstChild;
  if (cur == nullptr) {
    cur = n;
    if (cur->type == XML_ATTRIBUTE_NODE || cur->type == XML_NAMESPACE_DECL) {
      // The element's children follow its attributes and namespace nodes.
      cur = cur->type == XML_ATTRIBUTE_NODE ? cur->parent : ns_element(cur);
      if (cur == nullptr) return nullptr;
      if (cur->firstChild != nullptr) return cur->firstChild;
    }
  }
  // Otherwise the next sibling, else the next sibling of the nearest ancestor below the document;
  // on the first call the context node's own children are never entered, so its descendants are
  // skipped.
  if (cur->nextSibling != nullptr) return cur->nextSibling;
  xmlNode* doc = reinterpret_cast<xmlNode*>(ctxt->context->doc);
  for (;;) {
    cur = cur->parent;
    if (cur == nullptr || cur == doc) return nullptr;
    if (cur->nextSibling != nullptr) return cur->nextSibling;
  }
}

// Reverse document order without ancestors: ancestorNode holds the next ancestor to skip, and it
// lives in the parser context between calls.
QUARNIX_API xmlNodePtr xmlXPathNextPreceding(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr) return nullptr;
  if (cur == nullptr) {
    cur = n;
    if (cur->type == XML_ATTRIBUTE_NODE) {
      cur = cur->parent;
    } else if (cur->type == XML_NAMESPACE_DECL) {
      cur = ns_element(cur);
    }
    if (cur == nullptr) return nullptr;
    // The context node's parent is the first ancestor to skip.
    ctxt->ancestorNode = cur->parent;
  }
  if (cur->type == XML_NAMESPACE_DECL) return nullptr;
  if (cur->prevSibling != nullptr && cur->prevSibling->type == XML_DTD_NODE) {
    cur = cur->prevSibling;
  }
  xmlDoc* doc = ctxt->context->doc;
  // With no previous sibling, the parent precedes cur; it is returned unless it is the recorded
  // ancestor, in which case the next ancestor up is recorded and the climb goes on. Example: tree
  // a(b(c), d), context d: d gives c, c gives b, and b climbs to a, which is skipped.
  while (cur->prevSibling == nullptr) {
    cur = cur->parent;
    if (cur == nullptr) return nullptr;
    // Reaching the document's first child ends the axis.
    if (doc != nullptr && cur == doc->firstChild) return nullptr;
    if (cur != ctxt->ancestorNode) return cur;
    ctxt->ancestorNode = cur->parent;
  }
  cur = cur->prevSibling;
  // The previous sibling's deepest last descendant is the node just before cur; DTD and entity
  // reference nodes are not entered.
  while (cur->lastChild != nullptr && cur->type != XML_DTD_NODE && cur->type != XML_ENTITY_REF_NODE)
    cur = cur->lastChild;
  return cur;
}

// The first call loads the element's in-scope namespaces into the XPath context and returns the
// fixed xml node; later calls hand out that list, so the walk's state lives in the context.
QUARNIX_API xmlNodePtr xmlXPathNextNamespace(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr || n->type != XML_ELEMENT_NODE) return nullptr;
  xmlXPathContext* c = ctxt->context;
  if (cur == nullptr) {
    // A list left by an unfinished earlier walk is dropped.
    xmlFree(c->tmpNsList);
    c->tmpNsList = nullptr;
    c->tmpNsCount = 0;
    xmlNs** list = nullptr;
    int res = xmlGetNsListSafe(c->doc, n, &list);
    if (res < 0) {
      perr_memory(ctxt);
      return nullptr;
    }
    if (list != nullptr) {
      int count = 0;
      while (list[count] != nullptr) ++count;
      c->tmpNsList = list;
      c->tmpNsCount = count;
    }
    return reinterpret_cast<xmlNode*>(&g_xml_ns);
  }
  // Entries are taken from the last one down, decrementing tmpNsCount.
  while (c->tmpNsList != nullptr && c->tmpNsCount > 0) {
    xmlNs* ns = c->tmpNsList[--c->tmpNsCount];
    // An undeclaration (xmlns="") gives no namespace node.
    if (ns->href != nullptr && ns->href[0] != 0) return reinterpret_cast<xmlNode*>(ns);
  }
  // The list is freed once it runs out, so the next walk starts with none.
  xmlFree(c->tmpNsList);
  c->tmpNsList = nullptr;
  c->tmpNsCount = 0;
  return nullptr;
}

QUARNIX_API xmlNodePtr xmlXPathNextAttribute(xmlXPathParserContextPtr ctxt, xmlNodePtr cur) {
  xmlNode* n = ctx_node(ctxt);
  if (n == nullptr || n->type != XML_ELEMENT_NODE) return nullptr;
  if (cur == nullptr) return reinterpret_cast<xmlNode*>(n->properties);
  // Attributes chain through their own sibling pointers, read through the attribute type.
  return reinterpret_cast<xmlNode*>(reinterpret_cast<xmlAttr*>(cur)->nextSibling);
}

}  // extern "C"
