// Tree-building handlers, document level: the document record, the
// locator and document queries, entity lookup, the node stack, linking
// nodes where the parser stands, and character data with in-place text
// coalescing (no intermediate copies; short texts interned or stored in
// the node record).
#include "parser/sax2.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "parser/parser_internal.h"
#include "quarnix/dict.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/uri.h"
#include "text/dict.h"
#include "tree/tree_internal.h"

namespace {

constexpr unsigned short kMaxShortLine = 65535;
constexpr int kInitialNodeStack = 10;

inline xmlParserCtxt* as_ctxt(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }

inline unsigned short short_line(int line) {
  return line >= kMaxShortLine ? kMaxShortLine : static_cast<unsigned short>(line);
}

// True when text[0..len] lies inside the current input's decoded window,
// so that the bytes after it may be looked at (the window ends in a 0).
inline bool in_input_window(const xmlParserCtxt* ctxt, const xmlChar* text, int len) {
  const xmlParserInput* in = ctxt->input;
  return in != nullptr && in->base != nullptr && text >= in->base && text + len <= in->end;
}

// A text node record with extra bytes after it for the content: recycled
// from the context's free list (no extra bytes only) or new, with the text
// name and the given document; content left empty.
xmlNode* take_text_record(xmlParserCtxt* ctxt, xmlDoc* doc, size_t extra) {
  xmlNode* node = extra == 0 ? ctxt->freeElems : nullptr;
  if (node != nullptr) {
    ctxt->freeElems = node->nextSibling;
    ctxt->freeElemsCount--;
    memset(node, 0, sizeof(xmlNode));
  } else {
    node = static_cast<xmlNode*>(qx::pool_alloc_record<sizeof(xmlNode)>(extra));
    if (node == nullptr) return nullptr;
  }
  node->type = XML_TEXT_NODE;
  node->name = xmlStringText;
  node->doc = doc;
  return node;
}

bool is_blank(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// Whether the bytes after a text run in the input make it likely to repeat
// (an attribute value's closing quote, or a tag that follows), which makes
// interning it worthwhile.
bool followed_by_tag(const xmlChar* end) { return end[0] == '<' && end[1] != '!'; }

// Strings interned for text on this thread: blank runs between tags by
// length, and texts of at most 3 bytes (short attribute values, codes) in
// a small table by their bytes. A document repeats a handful of them, and
// a hash lookup costs far more than comparing a few bytes. The cache
// belongs to one context and its dictionary, and every document start and
// end empties it, so that no entry outlives the parse that made it (a
// dictionary's pools are not all written yet: an entry left from a freed
// dictionary could point into the unwritten part of a new one at the same
// address). An entry is still checked against the dictionary and its bytes.
constexpr int kBlankCache = 60;
constexpr uint32_t kShortSlots = 256;
struct InternCache {
  const xmlParserCtxt* ctxt;
  const xmlDict* dict;
  const xmlChar* blank[kBlankCache];
  uint32_t short_key[kShortSlots];  // length and bytes of the slot's text
  const xmlChar* short_str[kShortSlots];
};
thread_local InternCache t_interned;

// str[0..len) interned in dict (len below kBlankCache; at most 3 unless
// blank), through the cache. Null on allocation failure.
void forget_interned() { t_interned.ctxt = nullptr; }

const xmlChar* intern_cached(const xmlParserCtxt* ctxt, xmlDict* dict, const xmlChar* str, int len,
                             bool blank) {
  InternCache& c = t_interned;
  if (c.ctxt != ctxt || c.dict != dict) {
    memset(&c, 0, sizeof c);
    c.ctxt = ctxt;
    c.dict = dict;
  }
  const xmlChar** slot;
  if (blank) {
    slot = &c.blank[len];
  } else {
    uint32_t key = static_cast<uint32_t>(len);
    for (int i = 0; i < len; ++i) key |= static_cast<uint32_t>(str[i]) << (8 * (i + 1));
    const uint32_t h = (key * 0x9E3779B1u) >> 24;
    if (c.short_key[h] != key) {
      c.short_key[h] = key;
      c.short_str[h] = nullptr;
    }
    slot = &c.short_str[h];
  }
  const xmlChar* hit = *slot;
  if (hit != nullptr && qx::dict_owns_range(dict, hit, static_cast<size_t>(len) + 1) &&
      hit[len] == 0) {
    int i = 0;
    while (i < len && hit[i] == str[i]) ++i;
    if (i == len) return hit;
  }
  const xmlChar* interned = xmlDictLookup(dict, str, len);
  if (interned != nullptr) *slot = interned;
  return interned;
}

}  // namespace

namespace qx {

xmlNode* xmlSAX2TextNode(xmlParserCtxt* ctxt, const xmlChar* str, int len) {
  xmlDoc* doc = ctxt->document;
  bool use_dict = ctxt->dictNames && ctxt->html == 0 && doc != nullptr && doc->dict != nullptr &&
                  doc->dict == ctxt->dict;
  constexpr int kInline = static_cast<int>(sizeof(xmlNode::properties) + sizeof(xmlNode::nsDefs));
  constexpr int kTrailing = static_cast<int>(kPoolMaxBytes - sizeof(xmlNode));
  const xmlChar* interned = nullptr;
  bool compact = false;
  if (use_dict) {
    if (len < kInline && (ctxt->options & XML_PARSE_COMPACT) != 0) {
      compact = true;
    } else if (in_input_window(ctxt, str, len)) {
      const xmlChar* end = str + len;
      bool intern = false, blank = false;
      if (len <= 3) {
        intern = *end == '"' || *end == '\'' || followed_by_tag(end);
      } else if (len < kBlankCache && is_blank(str[0]) && followed_by_tag(end)) {
        blank = true;
        for (int i = 1; i < len && blank; ++i) blank = is_blank(str[i]);
      }
      if (blank || intern) {
        interned = intern_cached(ctxt, ctxt->dict, str, len, blank);
        if (interned == nullptr) return nullptr;
      }
    }
  }
  // Short text not kept elsewhere lives in the node's own block.
  const bool trailing = !compact && interned == nullptr && len < kTrailing;
  xmlNode* node = take_text_record(ctxt, doc, trailing ? static_cast<size_t>(len) + 1 : 0);
  if (node == nullptr) return nullptr;
  if (compact || trailing) {
    xmlChar* area = compact ? reinterpret_cast<xmlChar*>(&node->properties)
                            : reinterpret_cast<xmlChar*>(node + 1);
    memcpy(area, str, static_cast<size_t>(len));
    area[len] = 0;
    node->content = area;
  } else if (interned != nullptr) {
    node->content = const_cast<xmlChar*>(interned);
  } else {
    xmlChar* content = xmlStrndup(str, len);
    if (content == nullptr) {
      pool_free(node);
      return nullptr;
    }
    node->content = content;
  }
  register_node(node);
  return node;
}

int node_push(xmlParserCtxt* ctxt, xmlNode* node) {
  if (ctxt->nodeCount >= ctxt->nodeCapacity) {
    int limit = max_depth(ctxt);
    int cap = ctxt->nodeCapacity < kInitialNodeStack && ctxt->nodeCount < kInitialNodeStack
                  ? kInitialNodeStack
                  : grow_capacity(ctxt->nodeCapacity, limit);
    if (cap < 0) {
      err_fatal_int(ctxt, XML_ERR_RESOURCE_LIMIT,
                    "Excessive depth in document: %d, use XML_PARSE_HUGE option\n",
                    ctxt->nodeCount);
      xmlHaltParser(ctxt);
      return -1;
    }
    void* grown = xmlRealloc(ctxt->nodeStack, static_cast<size_t>(cap) * sizeof(xmlNode*));
    if (grown == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return -1;
    }
    ctxt->nodeStack = static_cast<xmlNode**>(grown);
    ctxt->nodeCapacity = cap;
  }
  ctxt->nodeStack[ctxt->nodeCount++] = node;
  ctxt->node = node;
  return 0;
}

xmlNode* node_pop(xmlParserCtxt* ctxt) {
  if (ctxt->nodeCount <= 0 || ctxt->nodeStack == nullptr) return nullptr;
  ctxt->nodeCount--;
  xmlNode* top = ctxt->nodeStack[ctxt->nodeCount];
  ctxt->nodeStack[ctxt->nodeCount] = nullptr;
  ctxt->node = ctxt->nodeCount > 0 ? ctxt->nodeStack[ctxt->nodeCount - 1] : nullptr;
  return top;
}

bool xmlSAX2AppendChild(xmlParserCtxt* ctxt, xmlNode* node) {
  xmlDoc* doc = ctxt->document;
  xmlNode* parent = nullptr;
  if (ctxt->inSubset == 2 && doc != nullptr)
    parent = reinterpret_cast<xmlNode*>(doc->extSubset);
  else if (ctxt->inSubset == 1 && doc != nullptr)
    parent = reinterpret_cast<xmlNode*>(doc->intSubset);
  // Outside the DTD, or a subset the handlers never created: the current
  // element, else the document itself.
  if (parent == nullptr) parent = ctxt->node;
  if (parent == nullptr) parent = reinterpret_cast<xmlNode*>(doc);
  if (parent == nullptr) return false;

  node->parent = parent;
  xmlNode* last = parent->lastChild;
  if (last == nullptr) {
    parent->firstChild = node;
  } else {
    last->nextSibling = node;
    node->prevSibling = last;
  }
  parent->lastChild = node;
  if (node->type != XML_TEXT_NODE && ctxt->lineNumbers && ctxt->input != nullptr)
    node->line = short_line(ctxt->input->line);
  return true;
}

const xmlChar* xmlSplitQName4(const xmlChar* name, xmlChar** prefix) {
  *prefix = nullptr;
  if (name == nullptr) return nullptr;
  if (name[0] == ':') return name;
  const xmlChar* colon = name;
  while (*colon != 0 && *colon != ':') ++colon;
  if (*colon == 0 || colon[1] == 0) return name;
  *prefix = xmlStrndup(name, static_cast<int>(colon - name));
  if (*prefix == nullptr) return nullptr;
  return colon + 1;
}

}  // namespace qx

namespace {

// Links a finished non-text node where the parser stands, or frees it.
void append_or_free(xmlParserCtxt* ctxt, xmlNode* node) {
  if (!qx::xmlSAX2AppendChild(ctxt, node)) xmlFreeNode(node);
}

// Sets a text node's line: the short field saturates at 65535; with
// XML_PARSE_BIG_LINES the full number goes to psvi.
void set_text_line(xmlParserCtxt* ctxt, xmlNode* node) {
  int line = ctxt->input->line;
  node->line = short_line(line);
  if (line >= kMaxShortLine && (ctxt->options & XML_PARSE_BIG_LINES) != 0)
    node->psvi = reinterpret_cast<void*>(static_cast<intptr_t>(line));
}

// Appends len bytes to the text node last in place, growing its buffer
// geometrically. textLength/textCapacity describe last's content.
void append_in_place(xmlParserCtxt* ctxt, xmlNode* last, const xmlChar* ch, int len) {
  if (ctxt->textCapacity <= 0) {
    bool was_inline = qx::has_inline_content(last);
    if (qx::xmlTextAddContent(last, ch, len) < 0) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    if (was_inline) last->nsDefs = nullptr;  // the rest of the record area
    ctxt->textLength = xmlStrlen(last->content);
    ctxt->textCapacity = ctxt->textLength + 1;
    return;
  }
  // Content stored in the record or owned by the dictionary cannot grow:
  // copy it out first.
  if (qx::has_inline_content(last)) {
    xmlChar* copy = xmlStrdup(last->content);
    if (copy == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    last->properties = nullptr;
    last->nsDefs = nullptr;
    last->content = copy;
    ctxt->textCapacity = ctxt->textLength + 1;
  } else if (ctxt->textCapacity == ctxt->textLength + 1 && ctxt->dict != nullptr &&
             xmlDictOwns(ctxt->dict, last->content) == 1) {
    xmlChar* copy = xmlStrdup(last->content);
    if (copy == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    last->content = copy;
  }
  int max_length = qx::max_text_length(ctxt);
  if (len > max_length || ctxt->textLength > max_length - len) {
    qx::err_fatal(ctxt, XML_ERR_RESOURCE_LIMIT, "Text node too long, try XML_PARSE_HUGE");
    qx::xmlHaltParser(ctxt);
    return;
  }
  if (ctxt->textLength + len >= ctxt->textCapacity) {
    long long want = 2LL * (static_cast<long long>(ctxt->textCapacity) + len);
    if (want > INT_MAX) want = INT_MAX;
    void* grown = xmlRealloc(last->content, static_cast<size_t>(want));
    if (grown == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    last->content = static_cast<xmlChar*>(grown);
    ctxt->textCapacity = static_cast<int>(want);
  }
  memcpy(last->content + ctxt->textLength, ch, static_cast<size_t>(len));
  ctxt->textLength += len;
  last->content[ctxt->textLength] = 0;
}

// Character data or CDATA content for the current node: appended to the
// last child when it is text of the same kind, else a new node.
void sax2_text(xmlParserCtxt* ctxt, const xmlChar* ch, int len, xmlElementType type) {
  xmlNode* parent = ctxt->node;
  if (parent == nullptr || ch == nullptr || len < 0) return;
  xmlNode* last = parent->lastChild;
  bool coalesce = last != nullptr && last->type == type &&
                  ((type == XML_TEXT_NODE && last->name == xmlStringText) ||
                   (type == XML_CDATA_SECTION_NODE && ctxt->html != 0));
  if (coalesce) {
    append_in_place(ctxt, last, ch, len);
  } else {
    xmlNode* node = type == XML_TEXT_NODE ? qx::xmlSAX2TextNode(ctxt, ch, len)
                                          : xmlNewCDataBlock(ctxt->document, ch, len);
    if (node == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    node->doc = parent->doc;
    qx::xmlSAX2AppendChild(ctxt, node);
    ctxt->textLength = len;
    ctxt->textCapacity = len + 1;
    last = node;
  }
  if (type == XML_TEXT_NODE && ctxt->lineNumbers && ctxt->input != nullptr)
    set_text_line(ctxt, last);
}

}  // namespace

// ---- Locator ----

QUARNIX_API void xmlSAX2SetDocumentLocator(void*, xmlSAXLocatorPtr) {}

QUARNIX_API const xmlChar* xmlSAX2GetPublicId(void*) { return nullptr; }

QUARNIX_API const xmlChar* xmlSAX2GetSystemId(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->input == nullptr) return nullptr;
  return reinterpret_cast<const xmlChar*>(ctxt->input->filename);
}

QUARNIX_API int xmlSAX2GetLineNumber(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->input == nullptr) return 0;
  return ctxt->input->line;
}

QUARNIX_API int xmlSAX2GetColumnNumber(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->input == nullptr) return 0;
  return ctxt->input->column;
}

// ---- Document queries ----

QUARNIX_API int xmlSAX2IsStandalone(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  return ctxt != nullptr && ctxt->document != nullptr && ctxt->document->standalone == 1;
}

QUARNIX_API int xmlSAX2HasInternalSubset(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  return ctxt != nullptr && ctxt->document != nullptr && ctxt->document->intSubset != nullptr;
}

QUARNIX_API int xmlSAX2HasExternalSubset(void* ctx) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  return ctxt != nullptr && ctxt->document != nullptr && ctxt->document->extSubset != nullptr;
}

QUARNIX_API xmlEntityPtr xmlSAX2GetEntity(void* ctx, const xmlChar* name) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || name == nullptr) return nullptr;
  if (ctxt->inSubset == 0) {
    xmlEntity* predefined = xmlGetPredefinedEntity(name);
    if (predefined != nullptr) return predefined;
  }
  xmlDoc* doc = ctxt->document;
  if (doc == nullptr || doc->standalone != 1) return xmlGetDocEntity(doc, name);

  xmlEntity* ent;
  if (ctxt->inSubset == 2) {
    // Declarations of the external subset see each other.
    doc->standalone = 0;
    ent = xmlGetDocEntity(doc, name);
    doc->standalone = 1;
    return ent;
  }
  ent = xmlGetDocEntity(doc, name);
  if (ent == nullptr) {
    doc->standalone = 0;
    ent = xmlGetDocEntity(doc, name);
    doc->standalone = 1;
    if (ent != nullptr) {
      qx::err_fatal_str(ctxt, XML_ERR_NOT_STANDALONE,
                        "Entity(%s) document marked standalone but requires external subset\n",
                        name);
    }
  }
  return ent;
}

QUARNIX_API xmlEntityPtr xmlSAX2GetParameterEntity(void* ctx, const xmlChar* name) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || name == nullptr) return nullptr;
  return xmlGetParameterEntity(ctxt->document, name);
}

// ---- Document events ----

QUARNIX_API void xmlSAX2StartDocument(void* ctx) {
  forget_interned();
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  xmlDoc* doc = ctxt->document;
  if (ctxt->html != 0) {
    // HTML documents are made by the HTML parser's own constructor, which
    // this library does not provide yet: an HTML context keeps whatever
    // document it was given.
    if (doc == nullptr) return;
  } else {
    // The context owns an unfinished document (a placeholder kept for
    // entity declarations among them); a new parse replaces it.
    if (doc != nullptr) {
      ctxt->document = nullptr;
      xmlFreeDoc(doc);
    }
    doc = xmlNewDoc(ctxt->version);
    if (doc == nullptr) {
      xmlCtxtErrMemory(ctxt);
      return;
    }
    doc->docProperties = (ctxt->options & XML_PARSE_OLD_XML10) != 0 ? XML_DOC_OLD_XML10 : 0;
    doc->parseFlags = ctxt->options;
    doc->standalone = ctxt->standalone;
    if (ctxt->dictNames && ctxt->dict != nullptr) {
      doc->dict = ctxt->dict;
      xmlDictReference(ctxt->dict);
    }
    ctxt->document = doc;
  }
  if (doc->URL == nullptr && ctxt->input != nullptr && ctxt->input->filename != nullptr) {
    doc->URL = xmlPathToURI(reinterpret_cast<const xmlChar*>(ctxt->input->filename));
    if (doc->URL == nullptr) xmlCtxtErrMemory(ctxt);
  }
}

QUARNIX_API void xmlSAX2EndDocument(void* ctx) {
  forget_interned();
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  xmlDoc* doc = ctxt->document;
  if (ctxt->validate && ctxt->wellFormed && doc != nullptr && doc->intSubset != nullptr) {
    ctxt->valid &= xmlValidateDocumentFinal(&ctxt->validCtxt, doc);
  }
  if (doc != nullptr && doc->encoding == nullptr) {
    const xmlChar* enc = qx::xmlParserEffectiveEncoding(ctxt);
    if (enc != nullptr) {
      doc->encoding = xmlStrdup(enc);
      if (doc->encoding == nullptr) xmlCtxtErrMemory(ctxt);
    }
  }
}

// ---- Content events ----

QUARNIX_API void xmlSAX2Characters(void* ctx, const xmlChar* ch, int len) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  sax2_text(ctxt, ch, len, XML_TEXT_NODE);
}

QUARNIX_API void xmlSAX2CDataBlock(void* ctx, const xmlChar* value, int len) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr) return;
  sax2_text(ctxt, value, len, XML_CDATA_SECTION_NODE);
}

QUARNIX_API void xmlSAX2IgnorableWhitespace(void*, const xmlChar*, int) {}

QUARNIX_API void xmlSAX2ProcessingInstruction(void* ctx, const xmlChar* target,
                                              const xmlChar* data) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr || target == nullptr) return;
  xmlNode* node = xmlNewDocPI(ctxt->document, target, data);
  if (node == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  append_or_free(ctxt, node);
}

QUARNIX_API void xmlSAX2Comment(void* ctx, const xmlChar* value) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr || value == nullptr) return;
  xmlNode* node = xmlNewDocComment(ctxt->document, value);
  if (node == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  append_or_free(ctxt, node);
}

QUARNIX_API void xmlSAX2Reference(void* ctx, const xmlChar* name) {
  xmlParserCtxt* ctxt = as_ctxt(ctx);
  if (ctxt == nullptr || ctxt->document == nullptr || name == nullptr) return;
  xmlNode* node = xmlNewReference(ctxt->document, name);
  if (node == nullptr) {
    xmlCtxtErrMemory(ctxt);
    return;
  }
  append_or_free(ctxt, node);
}
