// DTD validation of documents: element content against declarations, the
// tree walk, the root and document-wide checks (IDREFs, entity and
// notation uses), whole-document entry points, push-mode validation while
// parsing, and the listing helpers for editors.
#include <cstdio>
#include <cstring>

#include "quarnix/hash.h"
#include "quarnix/list.h"
#include "quarnix/parser.h"
#include "quarnix/parser_dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/vec.h"
#include "valid/valid_internal.h"

using namespace qx::valid;

namespace {

// Reinterprets a narrow string literal as xmlChar text so that literals can be passed to the
// xmlStr* helpers and the error macros without a cast at each call.
inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// True only when doc exists and carries at least one DTD subset; the entry points use this to
// refuse validation with nothing to validate against.
bool has_subsets(const xmlDoc* doc) {
  return doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr);
}

// A null string counts as blank, so a text node with no content is treated like whitespace-only
// text by every caller.
bool all_blank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s != 0; ++s)
    if (!xmlIsBlank(*s)) return false;
  return true;
}

// Walks the children of elem in order, entering entity references that
// have content; calls fn(child) for every other node until it returns
// false.
template <typename Fn>
bool walk_children(xmlNode* elem, Fn fn) {
  // Holds the entity-reference nodes that have been entered; when a replacement list runs out, the
  // walk resumes at the sibling after the last pushed reference, which keeps the walk iterative
  // however deep the entities nest.
  qx::Vec<xmlNode*> resume;
  xmlNode* cur = elem->firstChild;
  while (true) {
    // A loop rather than an if, because the end of one replacement list may also be the last child
    // of the enclosing list, so several levels can unwind before a node is found.
    while (cur == nullptr) {
      if (resume.empty()) return true;
      cur = resume.back()->nextSibling;
      resume.pop_back();
    }
    if (cur->type == XML_ENTITY_REF_NODE) {
      // The first child of an entity-reference node is read as its entity declaration; only a
      // general declaration with a non-empty replacement list is entered.
      auto* ent = reinterpret_cast<xmlEntity*>(cur->firstChild);
      if (ent != nullptr && ent->type == XML_ENTITY_DECL && ent->firstChild != nullptr &&
          resume.size() < 1000 && resume.push(cur)) {
        cur = ent->firstChild;
        continue;
      }
      cur = cur->nextSibling;
      continue;
    }
    // A false return from fn ends the whole walk at once, even when inside an entity, and is
    // passed back to the caller.
    if (!fn(cur)) return false;
    cur = cur->nextSibling;
  }
}

// Appends text to the zero-terminated buffer, cutting with " ..." at the
// limit; false once cut.
bool append_item(char* buf, size_t size, const char* text) {
  // buf must already be zero-terminated; the new text is copied with its terminator, so the buffer
  // stays terminated after each call.
  size_t len = std::strlen(buf);
  size_t add = std::strlen(text);
  // Keeps a 50-byte reserve at the end of the buffer: with size 5000, len 4940 and a 20-byte item,
  // 4961 > 4950, so the item is dropped and " ..." is written instead.
  if (len + add + 1 > size - 50) {
    // The marker is written only when its five bytes, terminator included, still fit; either way
    // false tells the caller to stop appending.
    if (len + 5 < size) std::memcpy(buf + len, " ...", 5);
    return false;
  }
  std::memcpy(buf + len, text, add + 1);
  return true;
}

// "(" + the children of elem + ")", as the content error shows them.
void render_children(xmlNode* elem, char* buf, size_t size) {
  // Lists only the direct children, without entering entity references, so each reference shows as
  // a single CDATA item.
  buf[0] = 0;
  append_item(buf, size, "(");
  bool first = true, full = false;
  for (xmlNode* c = elem->firstChild; c != nullptr && !full; c = c->nextSibling) {
    const char* item = nullptr;
    // Element names are formatted into a fixed 300-byte buffer, so a very long prefixed name is
    // truncated in the message.
    char qname[300];
    switch (c->type) {
      case XML_ELEMENT_NODE:
        if (c->ns != nullptr && c->ns->prefix != nullptr)
          std::snprintf(qname, sizeof(qname), "%s:%s", reinterpret_cast<const char*>(c->ns->prefix),
                        reinterpret_cast<const char*>(c->name));
        else
          std::snprintf(qname, sizeof(qname), "%s", reinterpret_cast<const char*>(c->name));
        item = qname;
        break;
      case XML_TEXT_NODE:
        // Whitespace-only text is left out of the listing, matching the children check, which also
        // ignores blank text.
        if (all_blank(c->content)) break;
        item = "CDATA";
        break;
      case XML_CDATA_SECTION_NODE:
      case XML_ENTITY_REF_NODE:
        item = "CDATA";
        break;
      case XML_ATTRIBUTE_NODE:
      case XML_DOCUMENT_NODE:
      case XML_HTML_DOCUMENT_NODE:
      case XML_DOCUMENT_TYPE_NODE:
      case XML_DOCUMENT_FRAG_NODE:
      case XML_NOTATION_NODE:
      case XML_NAMESPACE_DECL:
        item = "???";
        break;
      default:
        break;
    }
    // Skipped kinds, such as comments and processing instructions, add no item and no separating
    // space.
    if (item == nullptr) continue;
    // Once any append is cut, full ends the loop and the closing parenthesis is left off, so the
    // message ends with " ..." instead.
    if (!first && !append_item(buf, size, " ")) full = true;
    if (!full && !append_item(buf, size, item)) full = true;
    first = false;
  }
  if (!full) append_item(buf, size, ")");
}

// Whether name (qname, split into prefix and local) is listed in a mixed
// model; -1 for a corrupted list.
int in_mixed_list(xmlElementContent* model, const xmlChar* local, const xmlChar* prefix) {
  // Walks a chain of OR nodes in which each first operand is one listed item and the last second
  // operand is the final item: for OR(#PCDATA, OR(a, b)) the items seen are #PCDATA, a, then b.
  for (xmlElementContent* cur = model; cur != nullptr;) {
    xmlElementContent* item = cur->kind == XML_CONTENT_OR ? cur->firstOperand : cur;
    // An OR node with no first operand, or an item that is neither an element nor #PCDATA, cannot
    // belong to a mixed list, so -1 is returned and the caller reports the model as corrupted.
    if (item == nullptr) return -1;
    if (item->kind == XML_CONTENT_ELEMENT) {
      // Both local name and prefix must match; xmlStrEqual treats two null prefixes as equal, so
      // an unprefixed child matches only an unprefixed entry.
      if (xmlStrEqual(item->name, local) && xmlStrEqual(item->prefix, prefix)) return 1;
    } else if (item->kind != XML_CONTENT_PCDATA) {
      return -1;
    }
    cur = cur->kind == XML_CONTENT_OR ? cur->secondOperand : nullptr;
  }
  return 0;
}

// The children check of a children-content element.
int check_children(xmlValidCtxt* ctxt, xmlDoc* doc, xmlNode* elem, xmlElement* decl,
                   const xmlChar* ename) {
  // The automaton is built lazily and cached on the declaration; a failed build, or an automaton
  // that is not deterministic, makes the check fail here with no content message.
  if (decl->contentAutomaton == nullptr && !xmlValidBuildContentModel(ctxt, decl)) return 0;
  if (decl->contentAutomaton == nullptr) return 0;
  if (xmlRegexpIsDeterminist(decl->contentAutomaton) != 1) return 0;
  xmlRegExecCtxt* exec = xmlRegNewExecCtxt(decl->contentAutomaton, nullptr, nullptr);
  if (exec == nullptr) {
    qx::valid_oom(ctxt);
    return 0;
  }
  int ret = 1;
  bool memory = false;
  // Children are fed one by one to the automaton, entering entity references, so elements that
  // come from an entity count as children of elem.
  walk_children(elem, [&](xmlNode* c) {
    switch (c->type) {
      case XML_ELEMENT_NODE: {
        xmlChar buf[50];
        // Names of up to 50 bytes are built in the stack buffer, and longer ones are allocated;
        // free_qname is given the buffer so it can tell which case applies.
        xmlChar* q = node_qname(c, buf, 50);
        if (q == nullptr) {
          memory = true;
          return false;
        }
        int r = xmlRegExecPushString(exec, q, nullptr);
        free_qname(q, buf, c);
        // The code treats -5 from the automaton as an allocation failure; it is reported once as
        // out-of-memory below instead of as a content error.
        if (r == -5) memory = true;
        if (r < 0) {
          ret = 0;
          return false;
        }
        return true;
      }
      case XML_TEXT_NODE:
        // Blank text is allowed between element children, while any other text or a CDATA section
        // makes the content invalid at once.
        if (all_blank(c->content)) return true;
        ret = 0;
        return false;
      case XML_CDATA_SECTION_NODE:
        ret = 0;
        return false;
      default:
        return true;
    }
  });
  // Pushing null tells the automaton the input has ended; only a result of 1 means the children
  // reached an accepting state, so a content model left halfway, such as (a,b) with only a, fails
  // here.
  if (!memory && ret == 1) {
    int r = xmlRegExecPushString(exec, nullptr, nullptr);
    if (r == -5) memory = true;
    if (r != 1) ret = 0;
  }
  xmlRegFreeExecCtxt(exec);
  // Memory failures take priority over content errors, so no content message is emitted when the
  // walk stopped for lack of memory.
  if (memory) {
    qx::valid_oom(ctxt);
    return 0;
  }
  if (ret == 0) {
    char expr[5000], list[5000];
    expr[0] = 0;
    // The expected model is rendered into a 5000-byte buffer next to the actual children list, and
    // the message shows both.
    xmlSnprintfElementContent(expr, sizeof(expr), decl->contentModel, 1);
    render_children(elem, list, sizeof(list));
    if (ename != nullptr)
      QX_VERR(ctxt, elem, kErrContent, ename, X(expr), X(list),
              "Element %s content does not follow the DTD, expecting %s, got %s\n", ename, expr,
              list);
    else
      QX_VERR(ctxt, elem, kErrContent, X(expr), X(list), nullptr,
              "Element content does not follow the DTD, expecting %s, got %s\n", expr, list);
  }
  (void)doc;
  return ret;
}

// Whether elem declares prefix (null: the default namespace); its URI.
xmlNs* declared_ns(xmlNode* elem, const xmlChar* prefix) {
  // Looks only at the namespaces declared on elem itself, not on its ancestors; a null prefix
  // matches the default namespace declaration.
  for (xmlNs* ns = elem->nsDefs; ns != nullptr; ns = ns->next)
    if (xmlStrEqual(ns->prefix, prefix)) return ns;
  return nullptr;
}

// Required and fixed attributes of decl on elem.
int check_required(xmlValidCtxt* ctxt, xmlNode* elem, xmlElement* decl, const xmlChar* ename) {
  int ret = 1;
  // Declared attributes named xmlns, or with the xmlns prefix, are matched against namespace
  // declarations, because those never appear in elem's ordinary attribute list.
  for (xmlAttribute* a = decl->attributeDecls; a != nullptr; a = a->nextInElement) {
    bool is_default_ns = a->prefix == nullptr && xmlStrEqual(a->name, X("xmlns"));
    bool is_prefix_ns = xmlStrEqual(a->prefix, X("xmlns"));
    if (a->defaultMode == XML_ATTR_DEFAULT_REQUIRED) {
      if (is_default_ns || is_prefix_ns) {
        // For xmlns:p the declaration's local name p is the prefix looked up; for plain xmlns the
        // lookup uses null for the default namespace.
        if (declared_ns(elem, is_default_ns ? nullptr : a->name) != nullptr) continue;
      } else {
        bool found = false;
        for (xmlAttr* at = elem->properties; at != nullptr && !found; at = at->nextSibling) {
          // Attributes are matched by local name first; a prefixed declaration then only warns
          // when the prefix is absent or different, and still counts the attribute as present.
          if (!xmlStrEqual(at->name, a->name)) continue;
          if (a->prefix == nullptr) {
            found = true;
          } else if (at->ns == nullptr) {
            QX_VWARN(ctxt, elem, kWarnNoPrefix, ename, a->prefix, a->name,
                     "Element %s required attribute %s:%s has no prefix\n", ename, a->prefix,
                     a->name);
            found = true;
          } else if (!xmlStrEqual(at->ns->prefix, a->prefix)) {
            QX_VWARN(ctxt, elem, kWarnDifferentPrefix, ename, a->prefix, a->name,
                     "Element %s required attribute %s:%s has different prefix\n", ename, a->prefix,
                     a->name);
            found = true;
          } else {
            found = true;
          }
        }
        if (found) continue;
      }
      // Reached only when no match was found, so each missing required attribute yields exactly
      // one error.
      if (a->prefix == nullptr)
        QX_VERR(ctxt, elem, kErrMissingAttr, ename, a->name, nullptr,
                "Element %s does not carry attribute %s\n", ename, a->name);
      else
        QX_VERR(ctxt, elem, kErrMissingAttr, ename, a->prefix, a->name,
                "Element %s does not carry attribute %s:%s\n", ename, a->prefix, a->name);
      ret = 0;
    } else if (a->defaultMode == XML_ATTR_DEFAULT_FIXED && (is_default_ns || is_prefix_ns)) {
      xmlNs* ns = declared_ns(elem, is_default_ns ? nullptr : a->name);
      // A fixed namespace declaration that elem does not make is accepted; only a declaration
      // whose URI differs from the declared default value is an error.
      if (ns == nullptr || xmlStrEqual(ns->href, a->defaultValue)) continue;
      if (is_default_ns)
        QX_VERR(ctxt, elem, kErrDefaultNsMismatch, ename, nullptr, nullptr,
                "Element %s namespace name for default namespace does not match the DTD\n", ename);
      else
        QX_VERR(ctxt, elem, kErrFixedValue, ename, a->name, nullptr,
                "Element %s namespace name for %s does not match the DTD\n", ename, a->name);
      ret = 0;
    }
  }
  return ret;
}

}  // namespace

// Returns 1 when elem is valid, and also when it is a text, CDATA, entity-reference, PI, comment
// or XInclude marker node, which carry nothing to check here; any other non-element kind is
// reported as unexpected.
QUARNIX_API int xmlValidateOneElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem) {
  if (!has_subsets(doc) || elem == nullptr) return 0;
  switch (elem->type) {
    case XML_ELEMENT_NODE:
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return 1;
    default:
      QX_VERR(ctxt, elem, kErrInternal, nullptr, nullptr, nullptr, "unexpected element type\n");
      return 0;
  }
  if (elem->name == nullptr) return 0;
  xmlChar qbuf[50];
  // The qualified name is used in every message below, and every return after this point frees it
  // through free_qname.
  xmlChar* ename = node_qname(elem, qbuf, 50);
  if (ename == nullptr) {
    qx::valid_oom(ctxt);
    return 0;
  }
  bool ext;
  // ext tells whether the declaration came from the external subset; it matters only for the
  // standalone whitespace check.
  xmlElement* decl = find_elem_decl(doc, elem, &ext);
  if (decl == nullptr) {
    QX_VERR(ctxt, elem, kErrUnknownElem, ename, nullptr, nullptr, "No declaration for element %s\n",
            ename);
    free_qname(ename, qbuf, elem);
    return 0;
  }
  int ret = 1;
  // Content is checked here only when no push-mode state is open; during push validation children
  // are checked as they arrive, and only the attribute checks below still run.
  if (ctxt == nullptr || ctxt->vstateDepth == 0) {
    switch (decl->contentType) {
      case XML_DECL_UNDEFINED:
        QX_VERR(ctxt, elem, kErrUnknownElem, ename, nullptr, nullptr,
                "No declaration for element %s\n", ename);
        free_qname(ename, qbuf, elem);
        return 0;
      case XML_DECL_EMPTY:
        if (elem->firstChild != nullptr) {
          QX_VERR(ctxt, elem, kErrNotEmpty, ename, nullptr, nullptr,
                  "Element %s was declared EMPTY this one has content\n", ename);
          ret = 0;
        }
        break;
      case XML_DECL_ANY:
        break;
      case XML_DECL_MIXED:
        // Pure #PCDATA content allows text, CDATA, PIs and comments, entering entities; the first
        // child of any other kind, an element included, makes it invalid.
        if (decl->contentModel == nullptr || decl->contentModel->kind == XML_CONTENT_PCDATA) {
          bool bad = false;
          walk_children(elem, [&](xmlNode* c) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE ||
                c->type == XML_PI_NODE || c->type == XML_COMMENT_NODE)
              return true;
            bad = true;
            return false;
          });
          if (bad) {
            QX_VERR(ctxt, elem, kErrNotPcdata, ename, nullptr, nullptr,
                    "Element %s was declared #PCDATA but contains non text nodes\n", ename);
            ret = 0;
          }
        } else {
          // Mixed content with names walks only direct children, and only element children are
          // checked against the list; text is always allowed.
          for (xmlNode* c = elem->firstChild; c != nullptr; c = c->nextSibling) {
            if (c->type != XML_ELEMENT_NODE) continue;
            int found = 0;
            // A child with a bound prefix is first looked up by that prefix and its local name.
            if (c->ns != nullptr && c->ns->prefix != nullptr)
              found = in_mixed_list(decl->contentModel, c->name, c->ns->prefix);
            if (found == 0) {
              // A plain lookup splits an undeclared "p:name" itself.
              const xmlChar* colon = xmlStrchr(c->name, ':');
              // A colon in the stored name with no bound prefix means the prefix was never
              // declared; the name is split at the first colon, so "p:item" is looked up as prefix
              // p, local item.
              if (colon != nullptr && (c->ns == nullptr || c->ns->prefix == nullptr)) {
                xmlChar* pfx = xmlStrndup(c->name, static_cast<int>(colon - c->name));
                if (pfx == nullptr) {
                  qx::valid_oom(ctxt);
                  free_qname(ename, qbuf, elem);
                  return 0;
                }
                found = in_mixed_list(decl->contentModel, colon + 1, pfx);
                xmlFree(pfx);
              } else {
                found = in_mixed_list(decl->contentModel, c->name, nullptr);
              }
            }
            if (found < 0) {
              QX_VERR(ctxt, elem, kErrMixedCorrupt, nullptr, nullptr, nullptr,
                      "Internal: MIXED struct corrupted\n");
              ret = 0;
              break;
            }
            if (found == 0) {
              xmlChar cbuf[50];
              xmlChar* cname = node_qname(c, cbuf, 50);
              // If the child's qualified name cannot be built, the message falls back to its raw
              // name rather than failing.
              const xmlChar* shown = cname != nullptr ? cname : c->name;
              QX_VERR(ctxt, elem, kErrNotInList, shown, ename, nullptr,
                      "Element %s is not declared in %s list of possible children\n", shown, ename);
              if (cname != nullptr) free_qname(cname, cbuf, c);
              ret = 0;
            }
          }
        }
        break;
      case XML_DECL_CHILDREN:
        // In a standalone document, an element declared in the external subset with children
        // content must not hold whitespace-only text, since such text is ignorable only by reading
        // that subset; one error is reported however many blank nodes there are.
        if (doc->standalone == 1 && ext) {
          for (xmlNode* c = elem->firstChild; c != nullptr; c = c->nextSibling) {
            if (c->type == XML_TEXT_NODE && all_blank(c->content)) {
              QX_VERR(ctxt, elem, kErrStandaloneBlank, ename, nullptr, nullptr,
                      "standalone: %s declared in the external subset contains white spaces "
                      "nodes\n",
                      ename);
              ret = 0;
              break;
            }
          }
        }
        if (!check_children(ctxt, doc, elem, decl, ename)) ret = 0;
        break;
    }
  }
  // Attribute requirements are checked for every declared element, whatever its content type and
  // even in push mode.
  if (!check_required(ctxt, elem, decl, ename)) ret = 0;
  free_qname(ename, qbuf, elem);
  return ret;
}

QUARNIX_API int xmlValidateElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr root) {
  if (doc == nullptr || root == nullptr || !has_subsets(doc)) return 0;
  int ret = 1;
  xmlNode* node = root;
  // Preorder walk of root's subtree without recursion; each node is validated before its children,
  // and ret is only ANDed, so the walk goes on after a failure to report every error.
  while (node != nullptr) {
    ret &= xmlValidateOneElement(ctxt, doc, node);
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttr* a = node->properties; a != nullptr; a = a->nextSibling) {
        xmlChar* value = xmlNodeListGetString(doc, a->firstChild, 0);
        // An attribute whose value cannot be built is validated as the empty string, and the
        // string is freed after each use.
        ret &= xmlValidateOneAttribute(ctxt, doc, node, a, value != nullptr ? value : X(""));
        xmlFree(value);
      }
      for (xmlNs* ns = node->nsDefs; ns != nullptr; ns = ns->next) {
        // Each namespace declaration is checked with the prefix of the node's own namespace, not
        // the prefix being declared.
        const xmlChar* pfx = node->ns != nullptr ? node->ns->prefix : nullptr;
        ret &= xmlValidateOneNamespace(ctxt, doc, node, pfx, ns, ns->href);
      }
      if (node->firstChild != nullptr) {
        node = node->firstChild;
        continue;
      }
    }
    while (node != root && node->nextSibling == nullptr) node = node->parent;
    if (node == root) break;
    node = node->nextSibling;
  }
  return ret;
}

QUARNIX_API int xmlValidateRoot(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
  if (doc == nullptr) return 0;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || root->name == nullptr) {
    QX_VERR(ctxt, doc, kErrNoRoot, nullptr, nullptr, nullptr, "no root element\n");
    return 0;
  }
  // Without an internal subset name there is nothing to compare the root with, so any root passes.
  if (doc->intSubset == nullptr || doc->intSubset->name == nullptr) return 1;
  const xmlChar* want = doc->intSubset->name;
  if (xmlStrEqual(root->name, want)) return 1;
  // A prefixed root also matches when the DOCTYPE names its qualified form, for example p:doc with
  // prefix p and local doc.
  if (root->ns != nullptr && root->ns->prefix != nullptr) {
    xmlChar buf[50];
    xmlChar* q = xmlBuildQName(root->name, root->ns->prefix, buf, 50);
    if (q == nullptr) {
      qx::valid_oom(ctxt);
      return 0;
    }
    bool eq = xmlStrEqual(q, want);
    if (q != buf) xmlFree(q);
    if (eq) return 1;
  }
  // A DOCTYPE name of HTML is also accepted for a lowercase html root.
  if (xmlStrEqual(want, X("HTML")) && xmlStrEqual(root->name, X("html"))) return 1;
  QX_VERR(ctxt, root, kErrRootName, root->name, want, nullptr,
          "root and DTD name do not match '%s' and '%s'\n", root->name, want);
  return 0;
}

// ---- Document-wide checks ----

namespace {

// Carries the context and document through the hash scan, whose callbacks receive only one user
// pointer.
struct RefWalk {
  xmlValidCtxt* ctxt;
  xmlDoc* doc;
};

int check_ref(const void* data, void* user) {
  auto* ref = static_cast<const xmlRef*>(data);
  auto* w = static_cast<RefWalk*>(user);
  // An empty reference entry is skipped and counts as checked.
  if (ref == nullptr || ref->value == nullptr) return 1;
  xmlAttr* attr = ref->attr;
  if (attr == nullptr) {
    // A reference kept by a streaming reader: name and line only.
    if (!for_each_token(ref->value, [&](const xmlChar* s) {
          if (xmlGetID(w->doc, s) == nullptr)
            QX_VERR(w->ctxt, nullptr, kErrUnknownId, ref->attrName, s, nullptr,
                    "attribute %s line %d references an unknown ID \"%s\"\n", ref->attrName,
                    ref->lineNo, s);
        })) {
      qx::valid_oom(w->ctxt);
      return 0;
    }
    return 1;
  }
  // Only IDREF and IDREFS attributes are checked; other attribute types recorded here pass
  // unchecked.
  if (attr->attrType == XML_ATTR_TYPE_IDREF) {
    if (xmlGetID(w->doc, ref->value) == nullptr)
      QX_VERR(w->ctxt, attr->parent, kErrUnknownId, attr->name, ref->value, nullptr,
              "IDREF attribute %s references an unknown ID \"%s\"\n", attr->name, ref->value);
  } else if (attr->attrType == XML_ATTR_TYPE_IDREFS) {
    if (!for_each_token(ref->value, [&](const xmlChar* s) {
          if (xmlGetID(w->doc, s) == nullptr)
            QX_VERR(w->ctxt, attr->parent, kErrUnknownId, attr->name, s, nullptr,
                    "IDREFS attribute %s references an unknown ID \"%s\"\n", attr->name, s);
        })) {
      qx::valid_oom(w->ctxt);
      return 0;
    }
  }
  return 1;
}

// Applies check_ref to every reference in one list; the table maps each referenced value to such a
// list.
void check_ref_list(void* payload, void* data, const xmlChar*) {
  xmlListWalk(static_cast<xmlList*>(payload), check_ref, data);
}

struct DtdWalk {
  xmlValidCtxt* ctxt;
  xmlDoc* doc;
  xmlDtd* dtd;
};

// Default and enumerated values of ENTITY, ENTITIES and NOTATION attributes must name declared
// entities or notations; attributes of any other type are skipped.
void check_attr_decl_refs(void* payload, void* data, const xmlChar*) {
  auto* a = static_cast<xmlAttribute*>(payload);
  auto* w = static_cast<DtdWalk*>(data);
  if (a->valueType != XML_ATTR_TYPE_ENTITY && a->valueType != XML_ATTR_TYPE_ENTITIES &&
      a->valueType != XML_ATTR_TYPE_NOTATION)
    return;
  if (a->defaultValue != nullptr &&
      !check_references(w->ctxt, w->doc, a->name, a->valueType, a->defaultValue))
    set_invalid(w->ctxt);
  for (xmlEnumeration* e = a->enumValues; e != nullptr; e = e->next)
    if (!check_references(w->ctxt, w->doc, a->name, a->valueType, e->value)) set_invalid(w->ctxt);
  if (a->valueType != XML_ATTR_TYPE_NOTATION) return;
  if (a->elementName == nullptr) {
    QX_VERR(w->ctxt, nullptr, kErrInternal, a->name, nullptr, nullptr,
            "xmlValidateAttributeCallback(%s): internal error\n", a->name);
    return;
  }
  // The owning element is looked up in the internal subset, then the external one, then the subset
  // being scanned.
  xmlElement* e = xmlGetDtdElementDesc(w->doc->intSubset, a->elementName);
  if (e == nullptr) e = xmlGetDtdElementDesc(w->doc->extSubset, a->elementName);
  if (e == nullptr && w->dtd != nullptr) e = xmlGetDtdElementDesc(w->dtd, a->elementName);
  if (e == nullptr || e->contentType == XML_DECL_UNDEFINED) {
    QX_VERR(w->ctxt, nullptr, kErrUnknownElem, a->name, a->elementName, nullptr,
            "attribute %s: could not find decl for element %s\n", a->name, a->elementName);
  } else if (e->contentType == XML_DECL_EMPTY) {
    // A NOTATION attribute on an element declared EMPTY is reported.
    QX_VERR(w->ctxt, nullptr, kErrEmptyNotation, a->name, a->elementName, nullptr,
            "NOTATION attribute %s declared for EMPTY element %s\n", a->name, a->elementName);
  }
}

void check_unparsed_entity(void* payload, void* data, const xmlChar*) {
  auto* ent = static_cast<xmlEntity*>(payload);
  auto* w = static_cast<DtdWalk*>(data);
  // Only unparsed external entities are checked, and only when a notation name is stored.
  if (ent->etype != XML_EXTERNAL_GENERAL_UNPARSED_ENTITY || ent->content == nullptr) return;
  // An unparsed entity keeps its notation name as content.
  if (xmlValidateNotationUse(w->ctxt, w->doc, ent->content) == 0) set_invalid(w->ctxt);
}

}  // namespace

QUARNIX_API int xmlValidateDocumentFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
  if (ctxt == nullptr) return 0;
  if (doc == nullptr) {
    QX_VERR(ctxt, nullptr, kErrNoDoc, nullptr, nullptr, nullptr,
            "xmlValidateDocumentFinal: doc == NULL\n");
    return 0;
  }
  // Starts as valid each time, so a result from an earlier run does not carry over; with no
  // reference table there is nothing to check and 1 is returned.
  ctxt->valid = 1;
  if (doc->refs == nullptr) return ctxt->valid;
  // Inside a parser, hide the current input so that messages carry the
  // nodes rather than the parse position.
  xmlParserCtxt* parser = owner_parser(ctxt);
  xmlParserInput* saved = nullptr;
  if (parser != nullptr) {
    saved = parser->input;
    // The input is restored right after the scan; leaving it null would break the parser that owns
    // the context.
    parser->input = nullptr;
  }
  RefWalk w{ctxt, doc};
  xmlHashScan(doc->refs, check_ref_list, &w);
  if (parser != nullptr) parser->input = saved;
  return ctxt->valid;
}

QUARNIX_API int xmlValidateDtdFinal(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
  if (ctxt == nullptr || !has_subsets(doc)) return 0;
  // Records doc on the context and resets the valid flag before scanning, so the result covers
  // only this DTD check.
  ctxt->doc = doc;
  ctxt->valid = 1;
  // Both subsets are scanned in turn; each gets its own walk record, so element lookups can fall
  // back on the subset being scanned.
  xmlDtd* subsets[2] = {doc->intSubset, doc->extSubset};
  for (xmlDtd* dtd : subsets) {
    if (dtd == nullptr) continue;
    DtdWalk w{ctxt, doc, dtd};
    if (dtd->attributes != nullptr) xmlHashScan(dtd->attributes, check_attr_decl_refs, &w);
    if (dtd->entities != nullptr) xmlHashScan(dtd->entities, check_unparsed_entity, &w);
  }
  return ctxt->valid;
}

namespace {

// Frees both tables and nulls the pointers, so later lookups see no IDs and no references until
// the tables are filled again.
void forget_id_tables(xmlDoc* doc) {
  xmlFreeIDTable(doc->ids);
  doc->ids = nullptr;
  xmlFreeRefTable(doc->refs);
  doc->refs = nullptr;
}

// The external subset named by the internal one, loaded and attached;
// false after reporting a failure.
bool load_external_subset(xmlValidCtxt* ctxt, xmlDoc* doc) {
  xmlDtd* in = doc->intSubset;
  // Nothing is loaded when there is no internal subset, when it names no external identifier, or
  // when an external subset is already attached; all of these count as success.
  if (in == nullptr || (in->SystemID == nullptr && in->ExternalID == nullptr) ||
      doc->extSubset != nullptr)
    return true;
  xmlChar* sys = nullptr;
  if (in->SystemID != nullptr) {
    // The system identifier is resolved against the document URL, so a relative DTD path is found
    // next to the document.
    sys = xmlBuildURI(in->SystemID, doc->URL);
    if (sys == nullptr) {
      QX_VERR(ctxt, doc, kErrLoadSubset, in->SystemID, nullptr, nullptr,
              "Could not build URI for external subset \"%s\"\n", in->SystemID);
      return false;
    }
  }
  xmlDtd* dtd = xmlParseDTD(in->ExternalID, sys);
  xmlFree(sys);
  if (dtd == nullptr) {
    const xmlChar* shown = in->SystemID != nullptr ? in->SystemID : in->ExternalID;
    QX_VERR(ctxt, doc, kErrLoadSubset, shown, nullptr, nullptr,
            "Could not load the external subset \"%s\"\n", shown);
    return false;
  }
  // The loaded DTD and its top-level nodes are marked as belonging to doc before it is attached as
  // the external subset.
  dtd->doc = doc;
  for (xmlNode* c = dtd->firstChild; c != nullptr; c = c->nextSibling) c->doc = doc;
  doc->extSubset = dtd;
  return true;
}

}  // namespace

// Order matters: the external subset is loaded first so that has_subsets sees it, the ID and
// reference tables are dropped so that stale entries do not count, and the reference check runs
// last so every element has been visited.
QUARNIX_API int xmlValidateDocument(xmlValidCtxtPtr ctxt, xmlDocPtr doc) {
  if (doc == nullptr) return 0;
  if (!load_external_subset(ctxt, doc)) return 0;
  if (!has_subsets(doc)) {
    QX_VERR(ctxt, doc, kErrNoDtd, nullptr, nullptr, nullptr, "no DTD found!\n");
    return 0;
  }
  forget_id_tables(doc);
  // The DTD-wide checks need a context for their result; without one they are skipped and counted
  // as passed.
  int ret = ctxt != nullptr ? xmlValidateDtdFinal(ctxt, doc) : 1;
  // A root mismatch ends validation before the tree walk, so no element errors are reported in
  // that case.
  if (!xmlValidateRoot(ctxt, doc)) return 0;
  xmlNode* root = xmlDocGetRootElement(doc);
  ret &= xmlValidateElement(ctxt, doc, root);
  if (ctxt != nullptr) ret &= xmlValidateDocumentFinal(ctxt, doc);
  return ret;
}

// Validates doc against dtd alone: the document's own subsets are hidden during the run and put
// back afterwards.
QUARNIX_API int xmlValidateDtd(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd) {
  if (doc == nullptr || dtd == nullptr) return 0;
  xmlDtd* old_int = doc->intSubset;
  xmlDtd* old_ext = doc->extSubset;
  // The tables are dropped before the run and again after it, so IDs and references gathered under
  // the foreign DTD do not stay on the document.
  forget_id_tables(doc);
  doc->intSubset = nullptr;
  doc->extSubset = dtd;
  int ret = xmlValidateRoot(ctxt, doc);
  if (ret) {
    ret &= xmlValidateElement(ctxt, doc, xmlDocGetRootElement(doc));
    if (ctxt != nullptr) ret &= xmlValidateDocumentFinal(ctxt, doc);
  }
  doc->intSubset = old_int;
  doc->extSubset = old_ext;
  forget_id_tables(doc);
  return ret;
}

QUARNIX_API int xmlCtxtValidateDocument(xmlParserCtxtPtr ctxt, xmlDocPtr doc) {
  // HTML parser contexts are refused; the parser context is reset before its embedded validation
  // context is used.
  if (ctxt == nullptr || ctxt->html != 0) return 0;
  xmlCtxtReset(ctxt);
  return xmlValidateDocument(&ctxt->validCtxt, doc);
}

QUARNIX_API int xmlCtxtValidateDtd(xmlParserCtxtPtr ctxt, xmlDocPtr doc, xmlDtdPtr dtd) {
  if (ctxt == nullptr || ctxt->html != 0) return 0;
  xmlCtxtReset(ctxt);
  return xmlValidateDtd(&ctxt->validCtxt, doc, dtd);
}

// ---- Push mode ----

namespace {

// Pushes a validation state for an element whose start tag was just seen; the stack grows from 10
// by half again each time (10, 15, 23, 35), capped at one billion.
bool push_state(xmlValidCtxt* ctxt, xmlElement* decl, xmlNode* node) {
  if (ctxt->vstateDepth >= ctxt->vstateCapacity) {
    int cap =
        ctxt->vstateCapacity == 0 ? 10 : ctxt->vstateCapacity + (ctxt->vstateCapacity + 1) / 2;
    if (cap > 1000000000 || ctxt->vstateCapacity >= 1000000000) return false;
    // On a failed reallocation the old stack and capacity stay unchanged and false is returned.
    void* mem = xmlRealloc(ctxt->vstateStack, static_cast<size_t>(cap) * sizeof(xmlValidState));
    if (mem == nullptr) return false;
    ctxt->vstateStack = static_cast<xmlValidState*>(mem);
    ctxt->vstateCapacity = cap;
  }
  xmlValidState* st = &ctxt->vstateStack[ctxt->vstateDepth++];
  st->elementDecl = decl;
  st->node = node;
  st->exec = nullptr;
  // vstate always points at the top entry; reallocation can move the stack, so it is set again
  // after each push.
  ctxt->vstate = st;
  if (decl != nullptr && decl->contentType == XML_DECL_CHILDREN) {
    // Children-content declarations get an automaton context so that later pushes can feed it
    // child names.
    if (decl->contentAutomaton == nullptr) xmlValidBuildContentModel(ctxt, decl);
    if (decl->contentAutomaton != nullptr) {
      st->exec = xmlRegNewExecCtxt(decl->contentAutomaton, nullptr, nullptr);
      if (st->exec == nullptr) return false;
    } else {
      xmlChar buf[100];
      const xmlChar* n = decl->name;
      if (decl->prefix != nullptr) {
        std::snprintf(reinterpret_cast<char*>(buf), sizeof(buf), "%s:%s",
                      reinterpret_cast<const char*>(decl->prefix),
                      reinterpret_cast<const char*>(decl->name));
        n = buf;
      }
      // When the model cannot be compiled, the state keeps a null exec; the children of this
      // element are then not checked, and the failure is reported once here.
      QX_VERR(ctxt, node, kErrInternal, n, nullptr, nullptr,
              "Failed to build content model regexp for %s\n", n);
    }
  }
  return true;
}

}  // namespace

// Checks elem as a child of the element on top of the state stack, then pushes a state for elem
// itself; the state is pushed even when elem has no declaration, so every pop still has a matching
// push.
QUARNIX_API int xmlValidatePushElement(xmlValidCtxtPtr ctxt, xmlDocPtr doc, xmlNodePtr elem,
                                       const xmlChar* qname) {
  if (ctxt == nullptr) return 0;
  int ret = 1;
  // The parent check is skipped for the outermost element, for a parent without a declaration, and
  // when no qname is given.
  if (ctxt->vstateDepth > 0 && ctxt->vstate->elementDecl != nullptr && qname != nullptr) {
    xmlElement* pdecl = ctxt->vstate->elementDecl;
    const xmlChar* pname = pdecl->name;
    switch (pdecl->contentType) {
      case XML_DECL_UNDEFINED:
        // A parent whose declaration has an undefined content type fails here without a message.
        ret = 0;
        break;
      case XML_DECL_EMPTY:
        QX_VERR(ctxt, ctxt->vstate->node, kErrNotEmpty, pname, nullptr, nullptr,
                "Element %s was declared EMPTY this one has content\n", pname);
        ret = 0;
        break;
      case XML_DECL_ANY:
        break;
      case XML_DECL_MIXED:
        if (pdecl->contentModel == nullptr || pdecl->contentModel->kind == XML_CONTENT_PCDATA) {
          QX_VERR(ctxt, ctxt->vstate->node, kErrNotPcdata, pname, nullptr, nullptr,
                  "Element %s was declared #PCDATA but contains non text nodes\n", pname);
          ret = 0;
        } else {
          // The qname is split at its first colon, so "p:item" is looked up as prefix p and local
          // name item.
          const xmlChar* colon = xmlStrchr(qname, ':');
          int found;
          if (colon != nullptr) {
            xmlChar* pfx = xmlStrndup(qname, static_cast<int>(colon - qname));
            if (pfx == nullptr) {
              qx::valid_oom(ctxt);
              return 0;
            }
            found = in_mixed_list(pdecl->contentModel, colon + 1, pfx);
            xmlFree(pfx);
          } else {
            found = in_mixed_list(pdecl->contentModel, qname, nullptr);
          }
          if (found < 0) {
            QX_VERR(ctxt, ctxt->vstate->node, kErrMixedCorrupt, nullptr, nullptr, nullptr,
                    "Internal: MIXED struct corrupted\n");
            ret = 0;
          } else if (found == 0) {
            QX_VERR(ctxt, ctxt->vstate->node, kErrNotInList, qname, pname, nullptr,
                    "Element %s is not declared in %s list of possible children\n", qname, pname);
            ret = 0;
          }
        }
        break;
      case XML_DECL_CHILDREN:
        if (ctxt->vstate->exec != nullptr) {
          // The child name goes to the parent's automaton; a negative result means no transition
          // fits, so the child is misplaced.
          int r = xmlRegExecPushString(ctxt->vstate->exec, qname, nullptr);
          if (r == -5) {
            qx::valid_oom(ctxt);
            ret = 0;
          } else if (r < 0) {
            QX_VERR(ctxt, ctxt->vstate->node, kErrContent, pname, qname, nullptr,
                    "Element %s content does not follow the DTD, Misplaced %s\n", pname, qname);
            ret = 0;
          }
        }
        break;
    }
  }
  bool ext;
  xmlElement* decl = elem != nullptr ? find_elem_decl(doc, elem, &ext) : nullptr;
  // A missing declaration for elem is reported, but the state is still pushed with a null
  // declaration, so its own children are not checked against any parent rules.
  if (decl == nullptr && elem != nullptr) {
    xmlChar qbuf[50];
    xmlChar* ename = node_qname(elem, qbuf, 50);
    const xmlChar* shown = ename != nullptr ? ename : elem->name;
    QX_VERR(ctxt, elem, kErrUnknownElem, shown, nullptr, nullptr, "No declaration for element %s\n",
            shown);
    if (ename != nullptr) free_qname(ename, qbuf, elem);
    ret = 0;
  }
  if (!push_state(ctxt, decl, elem)) {
    qx::valid_oom(ctxt);
    return 0;
  }
  return ret;
}

QUARNIX_API int xmlValidatePushCData(xmlValidCtxtPtr ctxt, const xmlChar* data, int len) {
  if (ctxt == nullptr) return 0;
  // Empty data, an empty stack or an undeclared parent cannot fail this check.
  if (len <= 0 || ctxt->vstateDepth == 0 || ctxt->vstate->elementDecl == nullptr) return 1;
  xmlElement* decl = ctxt->vstate->elementDecl;
  // EMPTY content rejects any character data at all, whitespace included.
  if (decl->contentType == XML_DECL_EMPTY) {
    QX_VERR(ctxt, ctxt->vstate->node, kErrNotEmpty, decl->name, nullptr, nullptr,
            "Element %s was declared EMPTY this one has content\n", decl->name);
    return 0;
  }
  if (decl->contentType == XML_DECL_CHILDREN) {
    // Children content accepts whitespace only; the first non-blank byte fails. Mixed and ANY
    // content accept any text.
    for (int i = 0; i < len; ++i) {
      if (!xmlIsBlank(data[i])) {
        QX_VERR(ctxt, ctxt->vstate->node, kErrContent, decl->name, nullptr, nullptr,
                "Element %s content does not follow the DTD, Text not allowed\n", decl->name);
        return 0;
      }
    }
  }
  return 1;
}

// Closes the element on top of the stack; with an empty stack there is nothing to close, and the
// call succeeds.
QUARNIX_API int xmlValidatePopElement(xmlValidCtxtPtr ctxt, xmlDocPtr, xmlNodePtr, const xmlChar*) {
  if (ctxt == nullptr) return 0;
  if (ctxt->vstateDepth == 0) return 1;
  int ret = 1;
  xmlValidState* st = ctxt->vstate;
  if (st->elementDecl != nullptr && st->elementDecl->contentType == XML_DECL_CHILDREN &&
      st->exec != nullptr) {
    // End of input for the automaton; any result other than 1 means required children are still
    // missing.
    int r = xmlRegExecPushString(st->exec, nullptr, nullptr);
    if (r == -5) {
      qx::valid_oom(ctxt);
      ret = 0;
    } else if (r != 1) {
      QX_VERR(ctxt, st->node, kErrContent, st->elementDecl->name, nullptr, nullptr,
              "Element %s content does not follow the DTD, Expecting more children\n",
              st->elementDecl->name);
      ret = 0;
    }
  }
  // The automaton context is freed and the state popped whether or not the check passed, keeping
  // pushes and pops balanced.
  xmlRegFreeExecCtxt(st->exec);
  st->exec = nullptr;
  ctxt->vstateDepth--;
  ctxt->vstate = ctxt->vstateDepth > 0 ? &ctxt->vstateStack[ctxt->vstateDepth - 1] : nullptr;
  return ret;
}

// ---- Listing helpers ----

QUARNIX_API int xmlIsMixedElement(xmlDocPtr doc, const xmlChar* name) {
  // Returns -1 when the element is unknown or its type undefined, 0 for children content, and 1
  // for EMPTY, ANY or mixed content.
  if (!has_subsets(doc) || name == nullptr) return -1;
  xmlElement* e = xmlGetDtdElementDesc(doc->intSubset, name);
  if (e == nullptr) e = xmlGetDtdElementDesc(doc->extSubset, name);
  if (e == nullptr) return -1;
  switch (e->contentType) {
    case XML_DECL_UNDEFINED:
      return -1;
    case XML_DECL_CHILDREN:
      return 0;
    default:
      return 1;
  }
}

// Collects element names, and #PCDATA, from a content model into names; *len is both input and
// output, so names already there count for the duplicate check and new ones are appended up to
// max.
QUARNIX_API int xmlValidGetPotentialChildren(xmlElementContent* ctree, const xmlChar** names,
                                             int* len, int max) {
  if (ctree == nullptr || names == nullptr || len == nullptr) return -1;
  // Iterative walk over the model tree.
  qx::Vec<xmlElementContent*> stack;
  if (!stack.push(ctree)) return -1;
  while (!stack.empty() && *len < max) {
    xmlElementContent* c = stack.back();
    stack.pop_back();
    if (c == nullptr) continue;
    const xmlChar* n = nullptr;
    switch (c->kind) {
      case XML_CONTENT_PCDATA:
        n = X("#PCDATA");
        break;
      case XML_CONTENT_ELEMENT:
        n = c->name;
        break;
      default:
        // Operator nodes push the second operand before the first so the first is popped first,
        // keeping model order: (a,(b|a)) yields a, then b.
        if (!stack.push(c->secondOperand) || !stack.push(c->firstOperand)) return -1;
        continue;
    }
    bool dup = false;
    // Duplicates are dropped by a linear scan of the names found so far.
    for (int i = 0; i < *len && !dup; ++i) dup = xmlStrEqual(names[i], n);
    if (!dup) names[(*len)++] = n;
  }
  return *len;
}

namespace {

// Message sink for the probe validations below, so failed candidates report nothing.
void discard_message(void*, const char*, ...) {}

}  // namespace

// Lists the element names that could be inserted between prev and next: each name allowed by the
// parent's model is tried on a probe node, and the names that leave the parent valid are
// collected.
QUARNIX_API int xmlValidGetValidElements(xmlNode* prev, xmlNode* next, const xmlChar** names,
                                         int max) {
  if ((prev == nullptr && next == nullptr) || names == nullptr || max <= 0) return -1;
  // The parent comes from prev, or from next when prev is null; both must share that parent.
  xmlNode* parent = prev != nullptr ? prev->parent : next->parent;
  if (parent == nullptr || parent->doc == nullptr) return -1;
  xmlDoc* doc = parent->doc;
  bool ext;
  xmlElement* decl = find_elem_decl(doc, parent, &ext);
  if (decl == nullptr) return -1;
  xmlNode* test = xmlNewDocNode(doc, nullptr, X("<!dummy?>"), nullptr);
  if (test == nullptr) return -1;
  // Link the probe between prev and next.
  test->parent = parent;
  test->prevSibling = prev;
  test->nextSibling = next;
  xmlNode* old_first = parent->firstChild;
  xmlNode* old_last = parent->lastChild;
  if (prev != nullptr)
    prev->nextSibling = test;
  else
    parent->firstChild = test;
  if (next != nullptr)
    next->prevSibling = test;
  else
    parent->lastChild = test;

  // Candidates are capped at 256 names taken from the parent's content model.
  const xmlChar* elements[256];
  int nb = 0;
  xmlValidGetPotentialChildren(decl->contentModel, elements, &nb, 256);
  xmlValidCtxt vctxt;
  // A zeroed context has no open push state, so each probe runs the full content check of the
  // parent.
  std::memset(&vctxt, 0, sizeof(vctxt));
  vctxt.errorFunc = discard_message;
  vctxt.warningFunc = discard_message;
  const xmlChar* saved_name = test->name;
  int count = 0;
  for (int i = 0; i < nb && count < max; ++i) {
    test->name = elements[i];
    // The parent is revalidated with the probe renamed to each candidate; a pass means the name is
    // accepted at that position.
    if (xmlValidateOneElement(&vctxt, doc, parent)) {
      bool dup = false;
      for (int j = 0; j < count && !dup; ++j) dup = xmlStrEqual(names[j], elements[i]);
      if (!dup) names[count++] = elements[i];
    }
  }
  // The probe's own name is put back and the tree relinked as before, then the probe is freed
  // after being detached from the document's nodes.
  test->name = saved_name;
  if (prev != nullptr) prev->nextSibling = next;
  if (next != nullptr) next->prevSibling = prev;
  parent->firstChild = old_first;
  parent->lastChild = old_last;
  test->parent = nullptr;
  test->prevSibling = test->nextSibling = nullptr;
  xmlFreeNode(test);
  return count;
}
