// Node content: reading the text of any node (entity references replaced
// by their text, without recursion on the tree or on entity nesting),
// replacing and appending content, text merging and renaming, and turning
// attribute-value text into node lists and node lists back into strings.
#include "tree/content.h"

#include <cstring>

#include "quarnix/buffer.h"
#include "quarnix/dict.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/vec.h"
#include "text/buf.h"
#include "tree/escape.h"
#include "tree/tree_internal.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool is_text_like(const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return true;
    default:
      return false;
  }
}

bool append_str(xmlBuf* buf, const xmlChar* s) {
  return s == nullptr || qx::xmlBufCat(buf, s) == 0;
}

// The entity an entity-reference node stands for: its first child when it
// has one, else the declaration of its name in its document.
xmlEntity* ref_entity(const xmlNode* ref) {
  xmlNode* child = ref->firstChild;
  if (child != nullptr && child->type == XML_ENTITY_DECL)
    return reinterpret_cast<xmlEntity*>(child);
  return xmlGetDocEntity(ref->doc, ref->name);
}

// An entity whose text is being collected, and the reference that led
// into it (the walk resumes after that reference).
struct OpenEntity {
  xmlEntity* ent;
  const xmlNode* ref;
};

// Collects text below start: its descendants for a container, the
// entity's text for an entity reference. Entity references are replaced by
// their entity's children's text; an entity already being expanded adds
// nothing, which ends reference loops. The walk follows parent links and
// keeps the entered entities on a heap stack, so neither the depth of the
// tree nor entity nesting uses the C stack.
class TextCollector {
 public:
  explicit TextCollector(xmlBuf* buf) : buf_(buf) {}
  ~TextCollector() {
    // An early exit leaves entities marked: clear them.
    for (OpenEntity& o : open_) o.ent->flags &= ~XML_ENT_EXPANDING;
  }

  bool run(const xmlNode* start) {
    const xmlNode* cur = nullptr;
    if (start->type == XML_ENTITY_REF_NODE) {
      int r = enter(start, &cur);
      if (r <= 0) return r == 0;
    } else {
      cur = start->firstChild;
    }
    while (cur != nullptr) {
      if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
        if (!append_str(buf_, cur->content)) return false;
      } else if (cur->type == XML_ENTITY_REF_NODE) {
        const xmlNode* first = nullptr;
        int r = enter(cur, &first);
        if (r < 0) return false;
        if (r > 0) {
          cur = first;
          continue;
        }
      } else if (cur->firstChild != nullptr && cur->firstChild->parent == cur) {
        cur = cur->firstChild;
        continue;
      }
      cur = next_after(cur, start);
    }
    return true;
  }

 private:
  // Adds the text of a predefined entity, or marks a declared one and gives
  // its first child. 1 entered, 0 nothing to enter, -1 memory failure.
  int enter(const xmlNode* ref, const xmlNode** first) {
    xmlEntity* ent = ref_entity(ref);
    if (ent == nullptr) return 0;
    if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY)
      return append_str(buf_, ent->content) ? 0 : -1;
    if ((ent->flags & XML_ENT_EXPANDING) != 0 || ent->firstChild == nullptr) return 0;
    if (!open_.push(OpenEntity{ent, ref})) return -1;
    ent->flags |= XML_ENT_EXPANDING;
    *first = ent->firstChild;
    return 1;
  }

  // The node after cur in document order below start, leaving finished
  // entities on the way; null at the end.
  const xmlNode* next_after(const xmlNode* cur, const xmlNode* start) {
    for (;;) {
      if (cur == start) return nullptr;
      if (cur->nextSibling != nullptr) return cur->nextSibling;
      const xmlNode* parent = cur->parent;
      if (!open_.empty() && parent == reinterpret_cast<const xmlNode*>(open_.back().ent)) {
        open_.back().ent->flags &= ~XML_ENT_EXPANDING;
        cur = open_.back().ref;
        open_.pop_back();
        continue;
      }
      if (parent == nullptr) return nullptr;
      cur = parent;
    }
  }

  xmlBuf* buf_;
  qx::Vec<OpenEntity> open_{size_t{1000000000}, 4};
};

// A buffer's content as a new string ("" when empty). Null on failure; the
// buffer is freed either way.
xmlChar* take_buf(xmlBuf* buf) {
  xmlChar* ret = nullptr;
  if (qx::xmlBufIsEmpty(buf) == 1)
    ret = xmlStrdup(X(""));
  else
    ret = qx::xmlBufDetach(buf);
  qx::xmlBufFree(buf);
  return ret;
}

// The text of node's descendants (or of an entity reference) as a new
// string; null on memory failure.
xmlChar* collect_string(const xmlNode* node) {
  xmlBuf* buf = qx::xmlBufCreate(64);
  if (buf == nullptr) return nullptr;
  if (!TextCollector(buf).run(node)) {
    qx::xmlBufFree(buf);
    return nullptr;
  }
  return take_buf(buf);
}

// The ways a node list is turned into a string.
enum class ListMode { kRaw, kText, kAttr, kSpecial };

xmlChar* list_to_string(const xmlDoc* doc, const xmlNode* list, ListMode mode) {
  if (list == nullptr) return nullptr;
  if (mode == ListMode::kRaw &&
      (list->type == XML_TEXT_NODE || list->type == XML_CDATA_SECTION_NODE) &&
      list->nextSibling == nullptr)
    return xmlStrdup(list->content != nullptr ? list->content : X(""));
  xmlBuf* buf = qx::xmlBufCreate(64);
  if (buf == nullptr) return nullptr;
  bool ok = true;
  for (const xmlNode* cur = list; cur != nullptr && ok; cur = cur->nextSibling) {
    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
      if (cur->content == nullptr) continue;
      if (mode == ListMode::kRaw) {
        ok = append_str(buf, cur->content);
        continue;
      }
      xmlChar* esc = nullptr;
      if (mode == ListMode::kText)
        esc = qx::xmlEncodeEntitiesInternal(doc, cur->content, 0);
      else if (mode == ListMode::kAttr)
        esc = qx::xmlEncodeEntitiesInternal(doc, cur->content, qx::XML_ESCAPE_ATTR);
      else
        esc = xmlEncodeSpecialChars(doc, cur->content);
      ok = esc != nullptr && append_str(buf, esc);
      xmlFree(esc);
    } else if (cur->type == XML_ENTITY_REF_NODE) {
      if (mode == ListMode::kRaw) {
        ok = TextCollector(buf).run(cur);
      } else {
        ok = qx::xmlBufAdd(buf, X("&"), 1) == 0 && append_str(buf, cur->name) &&
             qx::xmlBufAdd(buf, X(";"), 1) == 0;
      }
    }
  }
  if (!ok) {
    qx::xmlBufFree(buf);
    return nullptr;
  }
  return take_buf(buf);
}

// Replaces the content of a text-like node by len bytes of content (len <
// 0: all; null content: none). -1 on memory failure, nothing changed.
int replace_text(xmlNode* node, const xmlChar* content, int len) {
  xmlChar* copy = nullptr;
  if (content != nullptr) {
    copy = len < 0 ? xmlStrdup(content) : xmlStrndup(content, len);
    if (copy == nullptr) return -1;
  }
  qx::free_node_content(node, qx::doc_dict(node->doc));
  node->content = copy;
  return 0;
}

int set_content(xmlNode* node, const xmlChar* content, int len) {
  if (node == nullptr) return 1;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return replace_text(node, content, len);
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return qx::xmlNodeParseAttValue(node->doc, node, content, len, nullptr) < 0 ? -1 : 0;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

QUARNIX_API xmlChar* xmlNodeGetContent(const xmlNode* node) {
  if (node == nullptr) return nullptr;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return xmlStrdup(node->content != nullptr ? node->content : X(""));
    case XML_NAMESPACE_DECL:
      return xmlStrdup(reinterpret_cast<const xmlNs*>(node)->href);
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_ENTITY_DECL: {
      const xmlNode* child = node->firstChild;
      if (child == nullptr) return xmlStrdup(X(""));
      if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
          child->nextSibling == nullptr)
        return xmlStrdup(child->content != nullptr ? child->content : X(""));
      return collect_string(node);
    }
    case XML_ENTITY_REF_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return collect_string(node);
    default:
      return nullptr;
  }
}

QUARNIX_API int xmlBufGetNodeContent(xmlBufPtr buf, const xmlNode* node) {
  if (buf == nullptr || node == nullptr) return -1;
  bool ok = true;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_ENTITY_DECL:
    case XML_ENTITY_REF_NODE:
      ok = TextCollector(buf).run(node);
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      ok = append_str(buf, node->content);
      break;
    case XML_NAMESPACE_DECL:
      ok = append_str(buf, reinterpret_cast<const xmlNs*>(node)->href);
      break;
    default:
      break;
  }
  return ok ? 0 : -1;
}

QUARNIX_API int xmlNodeBufGetContent(xmlBufferPtr buffer, const xmlNode* node) {
  if (buffer == nullptr || node == nullptr) return -1;
  xmlBuf* buf = qx::xmlBufFromBuffer(buffer);
  if (buf == nullptr) return -1;
  int ret = xmlBufGetNodeContent(buf, node);
  if (qx::xmlBufBackToBuffer(buf, buffer) < 0) ret = -1;
  return ret;
}

QUARNIX_API int xmlNodeSetContent(xmlNodePtr node, const xmlChar* content) {
  return set_content(node, content, -1);
}

QUARNIX_API int xmlNodeSetContentLen(xmlNodePtr node, const xmlChar* content, int len) {
  return set_content(node, content, len);
}

QUARNIX_API int xmlNodeAddContentLen(xmlNodePtr node, const xmlChar* content, int len) {
  if (node == nullptr) return 1;
  if (content == nullptr || len <= 0) return 0;
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      return qx::xmlTextAddContent(node, content, len) < 0 ? -1 : 0;
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      xmlNode* text = xmlNewDocTextLen(node->doc, content, len);
      if (text == nullptr) return -1;
      if (xmlAddChild(node, text) == nullptr) {
        xmlFreeNode(text);
        return -1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

QUARNIX_API int xmlNodeAddContent(xmlNodePtr node, const xmlChar* content) {
  if (node == nullptr) return 1;
  if (content == nullptr) return 0;
  size_t len = strlen(reinterpret_cast<const char*>(content));
  if (len > 0x7FFFFFFF) return -1;
  return xmlNodeAddContentLen(node, content, static_cast<int>(len));
}

QUARNIX_API int xmlTextConcat(xmlNodePtr node, const xmlChar* content, int len) {
  if (node == nullptr || !is_text_like(node)) return -1;
  return qx::xmlTextAddContent(node, content, len) < 0 ? -1 : 0;
}

QUARNIX_API xmlNodePtr xmlTextMerge(xmlNodePtr first, xmlNodePtr second) {
  if (first == nullptr) return second;
  if (second == nullptr) return first;
  if (first == second || first->type != XML_TEXT_NODE || second->type != XML_TEXT_NODE ||
      first->name != second->name)
    return nullptr;
  if (qx::xmlTextAddContent(first, second->content, -1) < 0) return nullptr;
  xmlUnlinkNode(second);
  xmlFreeNode(second);
  return first;
}

QUARNIX_API int xmlNodeIsText(const xmlNode* node) {
  return node != nullptr && node->type == XML_TEXT_NODE ? 1 : 0;
}

QUARNIX_API int xmlIsBlankNode(const xmlNode* node) {
  if (node == nullptr) return 0;
  if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE) return 0;
  const xmlChar* p = node->content;
  if (p == nullptr) return 1;
  for (; *p != 0; ++p)
    if (*p != 0x20 && *p != 0x09 && *p != 0x0A && *p != 0x0D) return 0;
  return 1;
}

QUARNIX_API void xmlNodeSetName(xmlNodePtr node, const xmlChar* name) {
  if (node == nullptr || name == nullptr) return;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
      break;
    default:
      return;
  }
  xmlDict* dict = qx::doc_dict(node->doc);
  const xmlChar* fresh = dict != nullptr ? xmlDictLookup(dict, name, -1) : xmlStrdup(name);
  if (fresh == nullptr) return;
  const xmlChar* old = node->name;
  node->name = fresh;
  if (old != fresh) qx::free_dict_string(dict, old);
}

QUARNIX_API xmlNodePtr xmlStringGetNodeList(const xmlDoc* doc, const xmlChar* value) {
  xmlNode* list = nullptr;
  if (qx::xmlNodeParseAttValue(const_cast<xmlDoc*>(doc), nullptr, value, -1, &list) < 0)
    return nullptr;
  return list;
}

QUARNIX_API xmlNodePtr xmlStringLenGetNodeList(const xmlDoc* doc, const xmlChar* value, int len) {
  xmlNode* list = nullptr;
  if (qx::xmlNodeParseAttValue(const_cast<xmlDoc*>(doc), nullptr, value, len, &list) < 0)
    return nullptr;
  return list;
}

QUARNIX_API xmlChar* xmlNodeListGetString(xmlDocPtr doc, const xmlNode* list, int inLine) {
  ListMode mode = ListMode::kRaw;
  if (inLine == 0) {
    bool attr =
        list != nullptr && list->parent != nullptr && list->parent->type == XML_ATTRIBUTE_NODE;
    mode = attr ? ListMode::kAttr : ListMode::kText;
  }
  return list_to_string(doc, list, mode);
}

QUARNIX_API xmlChar* xmlNodeListGetRawString(const xmlDoc* doc, const xmlNode* list, int inLine) {
  return list_to_string(doc, list, inLine != 0 ? ListMode::kRaw : ListMode::kSpecial);
}

}  // extern "C"
