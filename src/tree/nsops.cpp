// Namespace lookup and repair: the document's XML namespace record, search
// by prefix and by namespace name, the declarations in scope, reconciled
// declarations and the subtree reconciliation. Walks go up parent links or
// down the tree iteratively.
#include <cstdio>
#include <cstring>

#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/vec.h"
#include "tree/content.h"
#include "tree/tree_internal.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool is_xml_prefix(const xmlChar* prefix) { return xmlStrEqual(prefix, X("xml")) != 0; }

// Arrays of this file grow by half up to this many entries.
constexpr size_t kMaxEntries = 1000000000;

// A new record for the XML namespace, linked nowhere.
xmlNs* new_xml_ns() {
  xmlNs* ns = static_cast<xmlNs*>(xmlMalloc(sizeof(xmlNs)));
  if (ns == nullptr) return nullptr;
  memset(ns, 0, sizeof(*ns));
  ns->type = XML_NAMESPACE_DECL;
  ns->href = xmlStrdup(qx::xml_namespace());
  ns->prefix = xmlStrdup(X("xml"));
  if (ns->href == nullptr || ns->prefix == nullptr) {
    xmlFreeNs(ns);
    return nullptr;
  }
  return ns;
}

// The nearest element at or above node, passing over other kinds.
xmlNode* nearest_element(xmlNode* node) {
  while (node != nullptr && node->type != XML_ELEMENT_NODE) {
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return nullptr;
    node = node->parent;
  }
  return node;
}

// A new XML namespace record at the front of elem's declarations (for a
// tree without document). Null on memory failure.
xmlNs* declare_xml_ns(xmlNode* elem) {
  xmlNs* ns = new_xml_ns();
  if (ns == nullptr) return nullptr;
  ns->next = elem->nsDefs;
  elem->nsDefs = ns;
  return ns;
}

// Whether the declaration of prefix made on ancestor is still in scope at
// node: 1 yes, 0 redeclared on the way, -1 not applicable (an entity
// reference or declaration lies on the way).
int ns_in_scope(const xmlNode* node, const xmlNode* ancestor, const xmlChar* prefix) {
  for (; node != nullptr && node != ancestor; node = node->parent) {
    if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_DECL) return -1;
    if (node->type != XML_ELEMENT_NODE) continue;
    for (const xmlNs* ns = node->nsDefs; ns != nullptr; ns = ns->next)
      if (xmlStrEqual(ns->prefix, prefix)) return 0;
  }
  return 1;
}

}  // namespace

namespace qx {

xmlNs* xmlTreeEnsureXMLDecl(xmlDoc* doc) {
  if (doc == nullptr) return nullptr;
  for (xmlNs* ns = doc->oldNs; ns != nullptr; ns = ns->next)
    if (is_xml_prefix(ns->prefix) && xmlStrEqual(ns->href, xml_namespace())) return ns;
  xmlNs* ns = new_xml_ns();
  if (ns == nullptr) return nullptr;
  ns->next = doc->oldNs;
  doc->oldNs = ns;
  return ns;
}

int xmlSearchNsSafe(xmlNode* node, const xmlChar* prefix, xmlNs** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return 1;
  if (is_xml_prefix(prefix) && node->doc != nullptr) {
    *out = xmlTreeEnsureXMLDecl(node->doc);
    return *out != nullptr ? 0 : -1;
  }
  xmlNode* start = nearest_element(node);
  for (xmlNode* cur = start; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      if (ns->href != nullptr && xmlStrEqual(ns->prefix, prefix)) {
        *out = ns;
        return 0;
      }
    }
    if (cur != node && cur->ns != nullptr && cur->ns->href != nullptr &&
        xmlStrEqual(cur->ns->prefix, prefix)) {
      *out = cur->ns;
      return 0;
    }
  }
  if (is_xml_prefix(prefix) && start != nullptr) {
    *out = declare_xml_ns(start);
    return *out != nullptr ? 0 : -1;
  }
  return 0;
}

int xmlSearchNsByHrefSafe(xmlNode* node, const xmlChar* href, xmlNs** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (node == nullptr || node->type == XML_NAMESPACE_DECL || href == nullptr) return 1;
  bool is_xml = xmlStrEqual(href, xml_namespace()) != 0;
  if (is_xml && node->doc != nullptr) {
    *out = xmlTreeEnsureXMLDecl(node->doc);
    return *out != nullptr ? 0 : -1;
  }
  bool is_attr = node->type == XML_ATTRIBUTE_NODE;
  xmlNode* start = nearest_element(node);
  auto usable = [&](const xmlNs* ns, const xmlNode* owner) {
    if (ns->href == nullptr || (ns->href != href && !xmlStrEqual(ns->href, href))) return false;
    if (is_attr && ns->prefix == nullptr) return false;
    return ns_in_scope(node, owner, ns->prefix) == 1;
  };
  for (xmlNode* cur = start; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      if (usable(ns, cur)) {
        *out = ns;
        return 0;
      }
    }
    if (cur != node && cur->ns != nullptr && usable(cur->ns, cur)) {
      *out = cur->ns;
      return 0;
    }
  }
  if (is_xml && start != nullptr) {
    *out = declare_xml_ns(start);
    return *out != nullptr ? 0 : -1;
  }
  return 0;
}

xmlNs* xmlNewReconciledNs(xmlNode* tree, xmlNs* ns) {
  if (tree == nullptr || tree->type != XML_ELEMENT_NODE || ns == nullptr ||
      ns->type != XML_NAMESPACE_DECL)
    return nullptr;
  xmlNs* found = nullptr;
  if (ns->href != nullptr) {
    if (xmlSearchNsByHrefSafe(tree, ns->href, &found) < 0) return nullptr;
    if (found != nullptr) return found;
  }
  // 20 bytes of prefix, up to 4 digits and the terminator.
  char prefix[40];
  const char* base = ns->prefix != nullptr ? reinterpret_cast<const char*>(ns->prefix) : "default";
  snprintf(prefix, sizeof prefix, "%.20s", base);
  for (int counter = 1; counter <= 1001; ++counter) {
    xmlNs* bound = nullptr;
    if (xmlSearchNsSafe(tree, X(prefix), &bound) < 0) return nullptr;
    if (bound == nullptr) return xmlNewNs(tree, ns->href, X(prefix));
    if (counter > 1000) break;
    snprintf(prefix, sizeof prefix, "%.20s%d", base, counter);
  }
  return nullptr;
}

}  // namespace qx

namespace {

// One remembered replacement of the reconciliation walk.
struct NsPair {
  xmlNs* old_ns;
  xmlNs* new_ns;
};

class Reconciler {
 public:
  explicit Reconciler(xmlNode* tree) : tree_(tree) {}

  // Replacement for ns; null when none could be had (result becomes -1).
  xmlNs* replace(xmlNs* ns) {
    for (const NsPair& p : pairs_)
      if (p.old_ns == ns) return p.new_ns;
    xmlNs* fresh = qx::xmlNewReconciledNs(tree_, ns);
    if (fresh == nullptr) {
      failed_ = true;
      return nullptr;
    }
    // Without room to remember it, the next use asks again.
    if (!pairs_.push(NsPair{ns, fresh})) failed_ = true;
    return fresh;
  }

  bool failed() const { return failed_; }

 private:
  xmlNode* tree_;
  qx::Vec<NsPair> pairs_{kMaxEntries, 10};
  bool failed_ = false;
};

}  // namespace

extern "C" {

QUARNIX_API xmlNsPtr xmlSearchNs(xmlDocPtr, xmlNodePtr node, const xmlChar* prefix) {
  xmlNs* ns = nullptr;
  if (qx::xmlSearchNsSafe(node, prefix, &ns) != 0) return nullptr;
  return ns;
}

QUARNIX_API xmlNsPtr xmlSearchNsByHref(xmlDocPtr, xmlNodePtr node, const xmlChar* href) {
  xmlNs* ns = nullptr;
  if (qx::xmlSearchNsByHrefSafe(node, href, &ns) != 0) return nullptr;
  return ns;
}

QUARNIX_API int xmlGetNsListSafe(const xmlDoc*, const xmlNode* node, xmlNsPtr** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return 1;
  qx::Vec<xmlNs*> list{kMaxEntries, 10};
  for (const xmlNode* cur = node; cur != nullptr; cur = cur->parent) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
      bool seen = false;
      for (xmlNs* have : list) {
        if (xmlStrEqual(have->prefix, ns->prefix)) {
          seen = true;
          break;
        }
      }
      // One slot is kept free for the terminator.
      if (!seen && (!list.push(ns) || !list.reserve(list.size() + 1))) return -1;
    }
  }
  if (list.empty()) return 1;
  list.data()[list.size()] = nullptr;
  *out = list.release();
  return 0;
}

QUARNIX_API xmlNsPtr* xmlGetNsList(const xmlDoc* doc, const xmlNode* node) {
  xmlNs** list = nullptr;
  if (xmlGetNsListSafe(doc, node, &list) != 0) return nullptr;
  return list;
}

QUARNIX_API int xmlReconciliateNs(xmlDocPtr doc, xmlNodePtr tree) {
  if (tree == nullptr || tree->type != XML_ELEMENT_NODE || tree->doc != doc) return -1;
  Reconciler rec(tree);
  xmlNode* cur = tree;
  while (cur != nullptr) {
    if (cur->type == XML_ELEMENT_NODE) {
      if (cur->ns != nullptr) cur->ns = rec.replace(cur->ns);
      for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling)
        if (a->ns != nullptr) a->ns = rec.replace(a->ns);
    }
    // Document order, not into entity references.
    if (cur->firstChild != nullptr && cur->type != XML_ENTITY_REF_NODE &&
        cur->firstChild->parent == cur) {
      cur = cur->firstChild;
      continue;
    }
    while (cur != nullptr && cur != tree && cur->nextSibling == nullptr) cur = cur->parent;
    if (cur == tree || cur == nullptr) break;
    cur = cur->nextSibling;
  }
  return rec.failed() ? -1 : 0;
}

}  // extern "C"
