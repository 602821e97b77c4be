// XInclude processing: the context, the walk that finds include elements,
// the finishing pass that splices results into the tree, copying with
// include expansion, xml:base fix-up, error reporting and the entry points.
#include <cstdarg>
#include <cstring>

#include "extras/xinclude_internal.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/error.h"
#include "runtime/format.h"

namespace qx::xinclude {

// Counts the failure on the context when one is given and marks it fatal, so load_include stops
// loading. It then raises the memory error through the context's handler and data, or with neither
// when c is null, as in xmlXIncludeNewContext before a context exists.
void report_memory(xmlXIncludeCtxt* c) {
  if (c != nullptr) {
    ++c->errorCount;
    c->fatalError = 1;
    c->lastErrorCode = XML_ERR_NO_MEMORY;
  }
  xmlRaiseMemoryError(c != nullptr ? c->errorHandler : nullptr, nullptr,
                      c != nullptr ? c->errorData : nullptr, XML_FROM_XINCLUDE, nullptr);
}

void report(xmlXIncludeCtxt* c, const xmlNode* node, int code, const char* fmt, ...) {
  if (code == XML_ERR_NO_MEMORY) {
    report_memory(c);
    return;
  }
  // The error is counted and its code recorded before any formatting. Callers can therefore
  // compare errorCount before and after a step, as load_include does around a fallback copy.
  ++c->errorCount;
  c->lastErrorCode = code;
  // Only codes the runtime treats as catastrophic at fatal level stop further loading; ordinary
  // XInclude errors leave fatalError unset.
  if (qx::xmlIsCatastrophicError(XML_ERR_FATAL, code)) c->fatalError = 1;
  xmlChar* msg = nullptr;
  va_list ap;
  va_start(ap, fmt);
  // The message is formatted into an allocated string capped at 64000 bytes; a failed format is
  // reported as a memory failure instead.
  int rc = qx::xmlStrFormatAlloc(&msg, 64000, fmt, ap);
  va_end(ap);
  if (rc < 0 || msg == nullptr) {
    report_memory(c);
    return;
  }
  // With no structured handler set, the default generic handler gets the record. The preformatted
  // text goes through "%s", so a '%' inside it is not read as a format directive.
  int res = qx::xmlRaiseError(
      c->errorHandler, c->errorHandler != nullptr ? nullptr : xmlDefaultGenericErrorHandler,
      c->errorData, nullptr, node, XML_FROM_XINCLUDE, code, XML_ERR_ERROR, nullptr, 0, nullptr,
      nullptr, nullptr, 0, 0, "%s", reinterpret_cast<const char*>(msg));
  xmlFree(msg);
  // A failure to raise the record is treated as a memory failure.
  if (res < 0) report_memory(c);
}

bool is_xi(const xmlNode* node, const xmlChar* name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || node->ns == nullptr) return false;
  if (!xmlStrEqual(node->ns->href, XINCLUDE_NS) && !xmlStrEqual(node->ns->href, XINCLUDE_OLD_NS))
    return false;
  // A null name matches any local name, which run uses to spot both include and fallback elements
  // in either namespace.
  return name == nullptr || xmlStrEqual(node->name, name);
}

// The element is not freed with the reference: it belongs to the tree.
void free_ref(xmlXIncludeRef* ref) {
  if (ref == nullptr) return;
  xmlFree(ref->uri);
  xmlFree(ref->fragment);
  xmlFree(ref->base);
  xmlFreeNodeList(ref->result);
  xmlFree(ref);
}

// node may head a chain. After linking, *last walks to that chain's true tail, so the next append
// lands after all of it. Example: appending b->c to the list a gives a,b,c with *last at c. Both
// pointers must start null for an empty list.
void append_list(xmlNode** first, xmlNode** last, xmlNode* node) {
  if (node == nullptr) return;
  if (*first == nullptr) {
    *first = node;
  } else {
    (*last)->nextSibling = node;
    node->prevSibling = *last;
  }
  *last = node;
  while ((*last)->nextSibling != nullptr) *last = (*last)->nextSibling;
}

namespace {

// Links node as the last child of parent, or at the end of the detached
// list when parent is null; text is never merged, so the shape stays.
void link_copy(xmlNode* parent, xmlNode** first, xmlNode** last, xmlNode* node) {
  // With no parent the copy is a top-level result and joins the detached list.
  if (parent == nullptr) {
    append_list(first, last, node);
    return;
  }
  // first and last are left alone here, since they track only top-level copies.
  node->parent = parent;
  if (parent->lastChild == nullptr) {
    parent->firstChild = node;
  } else {
    parent->lastChild->nextSibling = node;
    node->prevSibling = parent->lastChild;
  }
  parent->lastChild = node;
}

// The node after cur in document order without entering cur's children,
// staying inside root's subtree; null at its end. While climbing, *parent
// (when given) climbs with it: it is the copy receiving cur's level.
xmlNode* next_skipping_children(xmlNode* cur, const xmlNode* root, xmlNode** parent) {
  // Example: root A has child B, whose only child C is cur. C has no sibling, so the walk climbs
  // to B, and *parent moves from B's copy to A's copy. B has no sibling either, so it climbs to A,
  // which is root, and returns null.
  for (;;) {
    // Checked first so that a walk started at root itself never moves on to root's siblings.
    if (cur == root) return nullptr;
    if (cur->nextSibling != nullptr) return cur->nextSibling;
    cur = cur->parent;
    if (cur == nullptr || cur == root) return nullptr;
    if (parent != nullptr && *parent != nullptr) *parent = (*parent)->parent;
  }
}

void remove_xml_base(xmlNode* copy) {
  // Only an attribute node named base in the XML namespace is removed from the copy.
  xmlAttr* attr =
      xmlHasNsProp(copy, reinterpret_cast<const xmlChar*>("base"),
                   reinterpret_cast<const xmlChar*>("http://www.w3.org/XML/1998/namespace"));
  if (attr != nullptr && attr->type == XML_ATTRIBUTE_NODE) xmlRemoveProp(attr);
}

// Deep copies of every node of the list at src, into c->doc.
bool deep_copy_list(xmlXIncludeCtxt* c, const xmlNode* src, xmlNode* parent, xmlNode** first,
                    xmlNode** last) {
  for (const xmlNode* n = src; n != nullptr; n = n->nextSibling) {
    // Flag 1 copies the node with its whole subtree and properties into c->doc.
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(n), c->doc, 1);
    // Copies linked before a failure stay in the caller's list, and the caller frees them.
    if (copy == nullptr) {
      report_memory(c);
      return false;
    }
    link_copy(parent, first, last, copy);
  }
  return true;
}

// Checks the children of an include element: false (reported) when one
// is an include or more than one is a fallback.
bool include_children_ok(xmlXIncludeCtxt* c, xmlNode* elem) {
  int fallbacks = 0;
  for (xmlNode* child = elem->firstChild; child != nullptr; child = child->nextSibling) {
    if (is_xi(child, XINCLUDE_NODE)) {
      // Checking stops at the first include child, and run then loads nothing for this element.
      report(c, elem, XML_XINCLUDE_INCLUDE_IN_INCLUDE, "%s has an 'include' child\n", "include");
      return false;
    }
    if (is_xi(child, XINCLUDE_FALLBACK)) ++fallbacks;
  }
  if (fallbacks > 1) {
    report(c, elem, XML_XINCLUDE_FALLBACKS_IN_INCLUDE, "%s has multiple fallback children\n",
           "include");
    return false;
  }
  return true;
}

// Frees list (a detached sibling chain) from node on.
void free_rest(xmlNode* node) {
  // Cuts the link back from the node before it, so that node does not point into freed memory.
  if (node != nullptr && node->prevSibling != nullptr) {
    node->prevSibling->nextSibling = nullptr;
    node->prevSibling = nullptr;
  }
  xmlFreeNodeList(node);
}

// Inserts every node of list before next; false (all freed, reported)
// when an insertion fails.
bool insert_before(xmlXIncludeCtxt* c, xmlNode* next, xmlNode* list) {
  while (list != nullptr) {
    xmlNode* node = list;
    list = node->nextSibling;
    // Each node is cut loose before insertion, so xmlAddPrevSibling moves only that node.
    // Inserting every node before the same next keeps their order: a,b,c before END gives
    // a,b,c,END.
    node->nextSibling = nullptr;
    if (list != nullptr) list->prevSibling = nullptr;
    node->prevSibling = nullptr;
    // On failure the current node, then the rest of the list, are freed, so the caller owns
    // nothing afterwards.
    if (xmlAddPrevSibling(next, node) == nullptr) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      free_rest(list);
      report_memory(c);
      return false;
    }
  }
  return true;
}

// Splices the result of ref into the tree in place of its element.
void finish_ref(xmlXIncludeCtxt* c, xmlXIncludeRef* ref) {
  xmlNode* cur = ref->element;
  xmlNode* list = ref->result;
  // The result is taken from the reference at once, so free_ref never frees nodes that now belong
  // to the tree or were freed here.
  ref->result = nullptr;
  // An include whose parent is not an element sits at document level. Its result must then hold
  // exactly one element to stay a single root; other nodes around it are allowed. Example:
  // [comment, element] passes, while [element, element] is refused.
  if (cur->parent != nullptr && cur->parent->type != XML_ELEMENT_NODE) {
    int elements = 0;
    for (xmlNode* n = list; n != nullptr; n = n->nextSibling)
      if (n->type == XML_ELEMENT_NODE) ++elements;
    if (elements != 1) {
      if (elements > 1) {
        report(c, cur, XML_XINCLUDE_MULTIPLE_ROOT,
               "XInclude error: would result in multiple root nodes\n");
      } else {
        report(c, cur, XML_XINCLUDE_MULTIPLE_ROOT,
               "XInclude error: would result in no root node\n");
      }
      xmlFreeNodeList(list);
      return;
    }
  }
  // With XML_PARSE_NO_XINCLUDE_NODES the result takes the element's place and the element is
  // freed; element is nulled so nothing later touches it.
  if (c->parseFlags & XML_PARSE_NO_XINCLUDE_NODES) {
    if (list != nullptr && !insert_before(c, cur, list)) return;
    xmlUnlinkNode(cur);
    xmlFreeNode(cur);
    ref->element = nullptr;
    return;
  }
  // A start marker for a fallback result keeps no href.
  if (ref->fromFallback) xmlUnsetProp(cur, XINCLUDE_HREF);
  // Otherwise the element becomes the XINCLUDE_START marker, and a new node with the same
  // namespace and name becomes the XINCLUDE_END marker; the result goes between the two.
  xmlNode* end = xmlNewDocNode(cur->doc, cur->ns, cur->name, nullptr);
  if (end == nullptr) {
    xmlFreeNodeList(list);
    report_memory(c);
    return;
  }
  cur->type = XML_XINCLUDE_START;
  // The include's own children, such as its fallback, are dropped from the start marker.
  xmlFreeNodeList(cur->firstChild);
  cur->firstChild = cur->lastChild = nullptr;
  end->type = XML_XINCLUDE_END;
  if (xmlAddNextSibling(cur, end) == nullptr) {
    xmlFreeNode(end);
    xmlFreeNodeList(list);
    report_memory(c);
    return;
  }
  insert_before(c, end, list);
}

}  // namespace

// Sets or removes xml:base on a top-level copy, so that the base its source had is kept, written
// relative to ref_base.
void fix_base(xmlXIncludeCtxt* c, const xmlNode* src, xmlNode* copy, const xmlChar* ref_base) {
  if (copy == nullptr || copy->type != XML_ELEMENT_NODE) return;
  xmlChar* src_base = nullptr;
  if (xmlNodeGetBaseSafe(src->doc, src, &src_base) < 0) {
    report_memory(c);
    return;
  }
  // A source with no base, or with the same base as the include, needs no attribute on the copy.
  if (src_base == nullptr || xmlStrEqual(src_base, ref_base)) {
    xmlFree(src_base);
    remove_xml_base(copy);
    return;
  }
  xmlChar* rel = nullptr;
  // Past kMaxUriLength on either side no relative URI is built. The source's absolute base is used
  // as it is, with ownership moved to rel.
  if (xmlStrlen(src_base) > kMaxUriLength || xmlStrlen(ref_base) > kMaxUriLength) {
    rel = src_base;
    src_base = nullptr;
  } else {
    int rc = xmlBuildRelativeURISafe(src_base, ref_base, &rel);
    if (rc < 0) {
      xmlFree(src_base);
      report_memory(c);
      return;
    }
    if (rc != 0 || rel == nullptr) {
      report(c, src, XML_XINCLUDE_HREF_URI, "Building relative URI failed: %s\n",
             reinterpret_cast<const char*>(src_base));
      xmlFree(src_base);
      xmlFree(rel);
      return;
    }
  }
  xmlFree(src_base);
  // A result without any '/' removes xml:base from the copy; any other result is stored as the
  // copy's xml:base.
  if (xmlStrchr(rel, '/') == nullptr) {
    remove_xml_base(copy);
  } else if (xmlNodeSetBase(copy, rel) < 0) {
    report_memory(c);
  }
  xmlFree(rel);
}

// Copies in document order without recursion. parent is the copy that receives cur's level: it
// moves down on each descent and up in next_skipping_children. Example: src A with child B with
// child C gives A' holding B' holding C', and *out is A'.
bool copy_with_includes(xmlXIncludeCtxt* c, xmlNode* src, bool children_only,
                        const xmlXIncludeRef* ref, xmlNode** out) {
  *out = nullptr;
  xmlNode* first = nullptr;
  xmlNode* last = nullptr;
  xmlNode* parent = nullptr;  // copy receiving the copies of cur's level
  xmlNode* cur = children_only ? src->firstChild : src;
  bool ok = true;
  while (cur != nullptr) {
    bool descend = false;
    // Document and DTD nodes are neither copied nor entered.
    if (cur->type == XML_DOCUMENT_NODE || cur->type == XML_DTD_NODE) {
      // skipped with their subtrees
    } else if (is_xi(cur, XINCLUDE_NODE)) {
      // load_include returns the reference already made for this element, so its result is loaded
      // once and deep-copied at each use. A null reference or empty result adds nothing.
      xmlXIncludeRef* inc = load_include(c, cur);
      if (inc != nullptr && inc->result != nullptr &&
          !deep_copy_list(c, inc->result, parent, &first, &last)) {
        ok = false;
        break;
      }
    } else {
      // Flag 2 copies the node with its properties but not its children. The walk copies the
      // children one by one, so nested includes get expanded.
      xmlNode* copy = xmlDocCopyNode(cur, c->doc, 2);
      if (copy == nullptr) {
        report_memory(c);
        ok = false;
        break;
      }
      link_copy(parent, &first, &last, copy);
      // Only top-level copies get the xml:base treatment; deeper copies sit under them.
      if (parent == nullptr && ref->base != nullptr) fix_base(c, cur, copy, ref->base);
      // Entity references are not entered, so their children are not copied.
      if (cur->type != XML_ENTITY_REF_NODE && cur->firstChild != nullptr) {
        parent = copy;
        cur = cur->firstChild;
        descend = true;
      }
    }
    // With children_only the climb stops on reaching src, so src itself is never copied.
    if (!descend) cur = next_skipping_children(cur, src, &parent);
  }
  if (!ok) {
    // Every copy made so far is freed, including those linked under a parent, since they all hang
    // from the top-level list.
    xmlFreeNodeList(first);
    return false;
  }
  *out = first;
  return true;
}

// Loads each include element during the walk and splices results in in a second pass, so the tree
// does not change while it is walked. start keeps that pass to references made by this run;
// earlier runs on the same context are left alone.
int run(xmlXIncludeCtxt* c, xmlNode* tree) {
  int start = c->incCount;
  xmlNode* cur = tree;
  while (cur != nullptr) {
    // Only elements and documents are entered. An include element is never entered: load_include
    // reads its fallback.
    bool descend = cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE;
    if (is_xi(cur, nullptr)) {
      // Meeting an element of XINCLUDE_NS sets legacy, which get_attr and load_include read for
      // later includes.
      if (xmlStrEqual(cur->ns->href, XINCLUDE_NS)) c->legacy = 1;
      if (xmlStrEqual(cur->name, XINCLUDE_NODE)) {
        descend = false;
        if (include_children_ok(c, cur)) {
          xmlXIncludeRef* ref = load_include(c, cur);
          // Only references met by this walk replace their element. References made while copying
          // exist only to be copied.
          if (ref != nullptr) ref->replace = 1;
        }
      } else if (xmlStrEqual(cur->name, XINCLUDE_FALLBACK) && !is_xi(cur->parent, XINCLUDE_NODE)) {
        report(c, cur, XML_XINCLUDE_FALLBACK_NOT_IN_INCLUDE,
               "%s is not the child of an 'include'\n", "fallback");
      }
    }
    if (descend && cur->firstChild != nullptr) {
      cur = cur->firstChild;
    } else {
      cur = next_skipping_children(cur, tree, nullptr);
    }
  }

  int count = 0;
  for (int i = start; i < c->incCount; ++i) {
    xmlXIncludeRef* ref = c->incTab[i];
    if (ref->replace && ref->element != nullptr && ref->element->type != XML_NAMESPACE_DECL) {
      finish_ref(c, ref);
    } else if (ref->result != nullptr) {
      xmlFreeNodeList(ref->result);
      ref->result = nullptr;
    }
    // count includes each reference made during the run, whether finished or not.
    ++count;
  }
  // In streaming mode the whole table is freed after each run, so references do not pile up across
  // calls.
  if (c->streaming) {
    for (int i = 0; i < c->incCount; ++i) free_ref(c->incTab[i]);
    c->incCount = 0;
  }
  return count;
}

}  // namespace qx::xinclude

using namespace qx::xinclude;

namespace {

bool processable(const xmlNode* node) {
  // run needs a node that belongs to a document and is not a namespace declaration.
  return node != nullptr && node->type != XML_NAMESPACE_DECL && node->doc != nullptr;
}

}  // namespace

extern "C" {

QUARNIX_API xmlXIncludeCtxtPtr xmlXIncludeNewContext(xmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  auto* c = static_cast<xmlXIncludeCtxt*>(xmlMalloc(sizeof(xmlXIncludeCtxt)));
  if (c == nullptr) {
    report_memory(nullptr);
    return nullptr;
  }
  // A zeroed context has empty tables, no errors, no handlers, no flags and streaming off. The
  // document is not owned by it.
  std::memset(c, 0, sizeof(*c));
  c->doc = doc;
  return c;
}

QUARNIX_API void xmlXIncludeFreeContext(xmlXIncludeCtxtPtr ctxt) {
  if (ctxt == nullptr) return;
  // Cached documents, pending reference results, the text cache and the shared XPath context are
  // all freed with the context.
  for (int i = 0; i < ctxt->urlCount; ++i) {
    xmlFreeDoc(ctxt->urlTab[i].doc);
    xmlFree(ctxt->urlTab[i].url);
  }
  xmlFree(ctxt->urlTab);
  for (int i = 0; i < ctxt->incCount; ++i) free_ref(ctxt->incTab[i]);
  xmlFree(ctxt->incTab);
  for (int i = 0; i < ctxt->txtCount; ++i) {
    xmlFree(ctxt->txtTab[i].text);
    xmlFree(ctxt->txtTab[i].url);
  }
  xmlFree(ctxt->txtTab);
  xmlXPathFreeContext(ctxt->xpathContext);
  xmlFree(ctxt);
}

QUARNIX_API int xmlXIncludeSetFlags(xmlXIncludeCtxtPtr ctxt, int flags) {
  if (ctxt == nullptr) return -1;
  // The flags go to each loading parser and also select the XML_PARSE_NO_XINCLUDE_NODES and
  // XML_PARSE_NO_BASE_FIX behaviour.
  ctxt->parseFlags = flags;
  return 0;
}

QUARNIX_API void xmlXIncludeSetErrorHandler(xmlXIncludeCtxtPtr ctxt, xmlStructuredErrorFunc handler,
                                            void* data) {
  if (ctxt == nullptr) return;
  ctxt->errorHandler = handler;
  ctxt->errorData = data;
}

QUARNIX_API void xmlXIncludeSetResourceLoader(xmlXIncludeCtxtPtr ctxt, xmlResourceLoader loader,
                                              void* data) {
  if (ctxt == nullptr) return;
  ctxt->resourceLoader = loader;
  ctxt->resourceData = data;
}

QUARNIX_API int xmlXIncludeGetLastError(xmlXIncludeCtxtPtr ctxt) {
  if (ctxt == nullptr) return XML_ERR_ARGUMENT;
  return ctxt->lastErrorCode;
}

QUARNIX_API int xmlXIncludeSetStreamingMode(xmlXIncludeCtxtPtr ctxt, int mode) {
  if (ctxt == nullptr) return -1;
  // Any nonzero mode turns streaming on.
  ctxt->streaming = mode != 0 ? 1 : 0;
  return 0;
}

QUARNIX_API int xmlXIncludeProcessNode(xmlXIncludeCtxtPtr ctxt, xmlNodePtr node) {
  xmlInitParser();
  if (ctxt == nullptr || !processable(node)) return -1;
  int count = run(ctxt, node);
  // errorCount is never reset. Once any error was reported through this context, every later call
  // returns -1.
  return ctxt->errorCount > 0 ? -1 : count;
}

QUARNIX_API int xmlXIncludeProcessTreeFlagsData(xmlNodePtr tree, int flags, void* data) {
  xmlInitParser();
  if (!processable(tree)) return -1;
  // A temporary context serves this one call, and data reaches every loading parser context
  // through appPrivate.
  xmlXIncludeCtxt* c = xmlXIncludeNewContext(tree->doc);
  if (c == nullptr) return -1;
  c->appPrivate = data;
  xmlXIncludeSetFlags(c, flags);
  int ret = xmlXIncludeProcessNode(c, tree);
  xmlXIncludeFreeContext(c);
  return ret;
}

QUARNIX_API int xmlXIncludeProcessTreeFlags(xmlNodePtr tree, int flags) {
  return xmlXIncludeProcessTreeFlagsData(tree, flags, nullptr);
}

QUARNIX_API int xmlXIncludeProcessTree(xmlNodePtr tree) {
  return xmlXIncludeProcessTreeFlagsData(tree, 0, nullptr);
}

QUARNIX_API int xmlXIncludeProcessFlagsData(xmlDocPtr doc, int flags, void* data) {
  if (doc == nullptr) return -1;
  // Processing starts at the root element, so nodes beside it at document level are not walked.
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) return -1;
  return xmlXIncludeProcessTreeFlagsData(root, flags, data);
}

QUARNIX_API int xmlXIncludeProcessFlags(xmlDocPtr doc, int flags) {
  return xmlXIncludeProcessFlagsData(doc, flags, nullptr);
}

QUARNIX_API int xmlXIncludeProcess(xmlDocPtr doc) {
  return xmlXIncludeProcessFlagsData(doc, 0, nullptr);
}

}  // extern "C"
