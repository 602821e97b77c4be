// The HTML serializer: the walk that writes nodes as HTML (void elements,
// boolean and URI attributes, raw script and style text, line breaks
// between blocks), the dump and save functions over output buffers, the
// Content-Type meta accessors and the two entity encoders.
#include "save/save.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "html/html_internal.h"
#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "text/buf.h"
#include "tree/decl_write.h"

namespace qx::html {
namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* S(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

constexpr int kOutOfMemory = 2;  // output error code of an allocation failure

// Unlike the xmlChar overload below, this one has no null check, so callers pass literals only.
void put(xmlOutputBuffer* out, const char* s) { xmlOutputBufferWriteString(out, s); }
void put(xmlOutputBuffer* out, const xmlChar* s) {
  if (s != nullptr) xmlOutputBufferWriteString(out, S(s));
}

void put_quoted(xmlOutputBuffer* out, const xmlChar* text) {
  // Adapts the output buffer to the DeclSink callback used by write_quoted.
  DeclSink sink{out, [](void* ctx, const char* bytes, size_t len) {
                  xmlOutputBufferWrite(static_cast<xmlOutputBuffer*>(ctx), int(len), bytes);
                }};
  write_quoted(sink, text);
}

// Writes "prefix:name" when the namespace has a prefix, otherwise just the name.
void put_prefixed_name(xmlOutputBuffer* out, const xmlChar* name, const xmlNs* ns) {
  if (ns != nullptr && ns->prefix != nullptr) {
    put(out, ns->prefix);
    put(out, ":");
  }
  put(out, name);
}

// href, action and src count as URIs on any element, compared without case. name counts only on an
// "a" element.
bool is_uri_attr(const xmlAttr* attr) {
  const xmlChar* n = attr->name;
  if (xmlStrcasecmp(n, X("href")) == 0 || xmlStrcasecmp(n, X("action")) == 0 ||
      xmlStrcasecmp(n, X("src")) == 0)
    return true;
  const xmlNode* parent = attr->parent;
  return xmlStrcasecmp(n, X("name")) == 0 && parent != nullptr &&
         xmlStrcasecmp(parent->name, X("a")) == 0;
}

// Writes " name" or " name=value", always with a leading space. Attributes with no children, and
// boolean attributes, are written as the bare name.
void attr_dump(xmlOutputBuffer* out, xmlDoc* doc, xmlAttr* attr) {
  if (attr == nullptr) return;
  put(out, " ");
  put_prefixed_name(out, attr->name, attr->ns);
  if (attr->firstChild == nullptr || htmlIsBooleanAttr(attr->name)) return;
  xmlChar* value = xmlNodeListGetString(doc, attr->firstChild, 0);
  // A failed value build is recorded as out of memory; the name has already been written.
  if (value == nullptr) {
    xmlSaveErr(out, kOutOfMemory, nullptr);
    return;
  }
  put(out, "=");
  // URI escaping applies only when neither the attribute nor its element has a namespace.
  if (attr->ns == nullptr && attr->parent != nullptr && attr->parent->ns == nullptr &&
      is_uri_attr(attr)) {
    const xmlChar* v = value;
    while (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r') ++v;
    xmlChar* escaped = xmlURIEscapeStr(v, X("\"#$%&+,/:;<=>?@[\\]^`{|}"));
    if (escaped == nullptr) {
      xmlSaveErr(out, kOutOfMemory, nullptr);
    } else {
      put_quoted(out, escaped);
      xmlFree(escaped);
    }
  } else {
    put_quoted(out, value);
  }
  xmlFree(value);
}

// A public identifier gives PUBLIC with an optional system identifier. Otherwise SYSTEM is written
// only for a system identifier other than "about:legacy-compat". A DOCTYPE with just that
// identifier prints as "<!DOCTYPE html>\n".
void doctype_dump(xmlOutputBuffer* out, const xmlDtd* dtd) {
  put(out, "<!DOCTYPE ");
  put(out, dtd->name);
  if (dtd->ExternalID != nullptr) {
    put(out, " PUBLIC ");
    put_quoted(out, dtd->ExternalID);
    if (dtd->SystemID != nullptr) {
      put(out, " ");
      put_quoted(out, dtd->SystemID);
    }
  } else if (dtd->SystemID != nullptr && !xmlStrEqual(dtd->SystemID, X("about:legacy-compat"))) {
    put(out, " SYSTEM ");
    put_quoted(out, dtd->SystemID);
  }
  put(out, ">\n");
}

// Text and entity references count as inline text: formatting adds no line break next to them.
bool is_text_like(const xmlNode* n) {
  return n != nullptr && (n->type == XML_TEXT_NODE || n->type == XML_ENTITY_REF_NODE);
}

// Any name starting with 'p' (p, pre, param and so on) suppresses formatting breaks inside it.
bool name_starts_with_p(const xmlNode* n) {
  return n != nullptr && n->name != nullptr && n->name[0] == 'p';
}

// Namespaced elements get no table entry, so they are never treated as block or void elements.
const htmlElemDesc* element_info(const xmlNode* elem) {
  if (elem->ns != nullptr) return nullptr;
  return htmlTagLookup(elem->name);
}

bool is_block(const htmlElemDesc* info) { return info != nullptr && info->inlineKind == 0; }

// Line break after an element that has no more children to write.
void break_after(xmlOutputBuffer* out, const xmlNode* elem, const htmlElemDesc* info, int format) {
  // For example, a block element followed by another element inside body gets "\n", while the same
  // element inside pre gets none.
  if (format && is_block(info) && elem->nextSibling != nullptr &&
      !is_text_like(elem->nextSibling) && !name_starts_with_p(elem->parent))
    put(out, "\n");
}

// Text marked with xmlStringTextNoenc, and text under script or style (compared without case), is
// written raw. Everything else goes through xmlEncodeEntitiesReentrant.
void text_dump(xmlOutputBuffer* out, xmlDoc* doc, xmlNode* node) {
  if (node->content == nullptr) return;
  const xmlNode* parent = node->parent;
  if (node->name == xmlStringTextNoenc ||
      (parent != nullptr && (xmlStrcasecmp(parent->name, X("script")) == 0 ||
                             xmlStrcasecmp(parent->name, X("style")) == 0))) {
    put(out, node->content);
    return;
  }
  xmlChar* escaped = xmlEncodeEntitiesReentrant(doc, node->content);
  if (escaped == nullptr) {
    xmlSaveErr(out, kOutOfMemory, nullptr);
    return;
  }
  put(out, escaped);
  xmlFree(escaped);
}

// Writes the start of elem; true when its children follow.
bool start_element(xmlOutputBuffer* out, xmlDoc* doc, xmlNode* elem, int format) {
  const htmlElemDesc* info = element_info(elem);
  put(out, "<");
  put_prefixed_name(out, elem->name, elem->ns);
  if (elem->nsDefs != nullptr) xmlNsListDumpOutput(out, elem->nsDefs);
  for (xmlAttr* a = elem->properties; a != nullptr; a = a->nextSibling) attr_dump(out, doc, a);
  // Void elements end at ">" with no end tag, and any children they have are never written.
  if (info != nullptr && info->isEmpty) {
    put(out, ">");
    break_after(out, elem, info, format);
    return false;
  }
  if (elem->firstChild != nullptr) {
    put(out, ">");
    // A break after the start tag only when a block's first child is not text, it has more than
    // one child and its name does not start with 'p'.
    if (format && is_block(info) && !is_text_like(elem->firstChild) &&
        elem->firstChild != elem->lastChild && !name_starts_with_p(elem))
      put(out, "\n");
    return true;
  }
  // An empty element ends at ">" when its entry has endTagOnSave set. html and body, and elements
  // without an entry, always get an explicit end tag, e.g. "<body></body>".
  if (info != nullptr && info->endTagOnSave != 0 && !xmlStrEqual(elem->name, X("html")) &&
      !xmlStrEqual(elem->name, X("body"))) {
    put(out, ">");
  } else {
    put(out, "></");
    put_prefixed_name(out, elem->name, elem->ns);
    put(out, ">");
  }
  break_after(out, elem, info, format);
  return false;
}

void end_element(xmlOutputBuffer* out, xmlNode* elem, int format) {
  const htmlElemDesc* info = element_info(elem);
  // Mirrors the rule in start_element, but checks the last child before the end tag.
  if (format && is_block(info) && !is_text_like(elem->lastChild) &&
      elem->firstChild != elem->lastChild && !name_starts_with_p(elem))
    put(out, "\n");
  put(out, "</");
  put_prefixed_name(out, elem->name, elem->ns);
  put(out, ">");
  break_after(out, elem, info, format);
}

bool is_doc(const xmlNode* n) {
  return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// Writes a leaf node (or the start of a container); true when the walk
// should descend into cur's children.
bool write_node(xmlOutputBuffer* out, xmlDoc* doc, xmlNode* cur, int format) {
  // Document nodes write their DOCTYPE. A document without children becomes just "\n".
  switch (cur->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
      auto* d = reinterpret_cast<xmlDoc*>(cur);
      if (d->intSubset != nullptr) doctype_dump(out, d->intSubset);
      if (cur->firstChild != nullptr) return true;
      put(out, "\n");
      return false;
    }
    case XML_ELEMENT_NODE:
      return start_element(out, doc, cur, format);
    case XML_ATTRIBUTE_NODE:
      attr_dump(out, doc, reinterpret_cast<xmlAttr*>(cur));
      return false;
    case XML_TEXT_NODE:
      text_dump(out, doc, cur);
      return false;
    case XML_CDATA_SECTION_NODE:
      // CDATA content is written raw.
      put(out, cur->content);
      return false;
    case XML_ENTITY_REF_NODE:
      put(out, "&");
      put(out, cur->name);
      put(out, ";");
      return false;
    // Processing instructions end in ">", not "?>". Nameless ones are skipped, and so are comments
    // without content.
    case XML_PI_NODE:
      if (cur->name == nullptr) return false;
      put(out, "<?");
      put(out, cur->name);
      if (cur->content != nullptr) {
        put(out, " ");
        put(out, cur->content);
      }
      put(out, ">");
      return false;
    case XML_COMMENT_NODE:
      if (cur->content == nullptr) return false;
      put(out, "<!--");
      put(out, cur->content);
      put(out, "-->");
      return false;
    default:
      return false;
  }
}

// The walk, without recursion: the element whose children are being
// written is cur->parent until the walk climbs back to root.
void walk(xmlOutputBuffer* out, xmlDoc* doc, xmlNode* root, int format) {
  // Traversal for "<ul><li/><li/></ul>": ul opens, the walk descends to the first li, moves to its
  // sibling, then climbs back to ul. There end_element closes ul, and reaching root stops the
  // walk. Siblings of root are never written.
  xmlNode* cur = root;
  for (;;) {
    // Only an out-of-memory error ends the walk early; other output errors let it continue.
    if (out->error != 0 && out->error == kOutOfMemory) return;
    // An attribute's children are its value, which attr_dump has already written, so the walk
    // never descends into them.
    if (write_node(out, doc, cur, format) && cur->type != XML_ATTRIBUTE_NODE) {
      cur = cur->firstChild;
      continue;
    }
    for (;;) {
      if (cur == root) return;
      if (cur->nextSibling != nullptr) {
        cur = cur->nextSibling;
        break;
      }
      // Climbing to a parent closes that parent: a document gets "\n" and an element gets its end
      // tag.
      cur = cur->parent;
      if (cur == nullptr) return;
      if (is_doc(cur))
        put(out, "\n");
      else if (cur->type == XML_ELEMENT_NODE)
        end_element(out, cur, format);
    }
  }
}

// Output handler for name; "HTML" converts to ASCII with entities.
int html_conv(void*, unsigned char* out, int* outlen, const unsigned char* in, int* inlen, int) {
  // A null input is the flush call; nothing is pending, so it produces no output.
  if (in == nullptr) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  int r = htmlUTF8ToHtml(out, outlen, in, inlen);
  // htmlUTF8ToHtml returns the output length on success, which is mapped to 0 here; its negative
  // codes pass through.
  return r < 0 ? r : 0;
}

// Names other than "HTML" (compared without case) go straight to xmlOpenCharEncodingHandler.
int open_output_handler(const char* name, xmlCharEncodingHandler** out) {
  *out = nullptr;
  if (xmlStrcasecmp(X(name), X("HTML")) != 0) return xmlOpenCharEncodingHandler(name, 1, out);
  // The built-in "HTML" entry may lack its converter: this module has it.
  xmlCharEncodingHandler* builtin = nullptr;
  if (xmlOpenCharEncodingHandler(name, 1, &builtin) == 0 && builtin != nullptr &&
      builtin->output.func != nullptr) {
    *out = builtin;
    return 0;
  }
  // The incomplete handler is closed before the custom one replaces it.
  xmlCharEncCloseFunc(builtin);
  return xmlCharEncNewCustomHandler("HTML", nullptr, html_conv, nullptr, nullptr, nullptr, out);
}

// The document's declared charset, or "HTML" (entity-encoded ASCII) when none is found.
const char* meta_or_html(xmlDoc* doc) {
  const xmlChar* enc = htmlGetMetaEncoding(doc);
  return enc != nullptr ? S(enc) : "HTML";
}

// The single text child's content of an attribute, or null.
const xmlChar* attr_text(const xmlAttr* a) {
  // Values built from several nodes or non-text nodes return null, so such attributes are skipped
  // by the meta scan.
  const xmlNode* c = a->firstChild;
  if (c == nullptr || c->nextSibling != nullptr || c->type != XML_TEXT_NODE) return nullptr;
  return c->content;
}

// Finds the node the meta search starts from (see htmlGetMetaEncoding);
// names compared exactly or without case.
xmlNode* meta_start(xmlDoc* doc, bool nocase, xmlNode** head_out) {
  // The search looks at top-level elements and, when it reaches "html", at that element's
  // children. A "head" yields its first child and sets *head_out; a "meta" found at either level
  // is itself the start. Returns null when neither is found.
  auto same = [&](const xmlChar* a, const char* b) {
    return a != nullptr && (nocase ? xmlStrcasecmp(a, X(b)) == 0 : xmlStrEqual(a, X(b)));
  };
  *head_out = nullptr;
  xmlNode* cur = doc->firstChild;
  for (; cur != nullptr; cur = cur->nextSibling) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    if (same(cur->name, "html")) break;
    if (same(cur->name, "head")) {
      *head_out = cur;
      return cur->firstChild;
    }
    if (same(cur->name, "meta")) return cur;
  }
  if (cur == nullptr) return nullptr;
  for (cur = cur->firstChild; cur != nullptr; cur = cur->nextSibling) {
    if (cur->type != XML_ELEMENT_NODE) continue;
    if (same(cur->name, "head")) {
      *head_out = cur;
      return cur->firstChild;
    }
    if (same(cur->name, "meta")) return cur;
  }
  return nullptr;
}

// True when meta is a Content-Type declaration; *content gets its value.
bool is_content_type_meta(xmlNode* meta, bool nocase, const xmlChar** content) {
  if (meta->type != XML_ELEMENT_NODE) return false;
  if (nocase ? xmlStrcasecmp(meta->name, X("meta")) != 0 : !xmlStrEqual(meta->name, X("meta")))
    return false;
  bool http_equiv = false;
  *content = nullptr;
  // When several content attributes are present, the last one wins. Both the attribute names and
  // the http-equiv value are compared without case.
  for (xmlAttr* a = meta->properties; a != nullptr; a = a->nextSibling) {
    const xmlChar* v = attr_text(a);
    if (v == nullptr) continue;
    if (xmlStrcasecmp(a->name, X("http-equiv")) == 0 && xmlStrcasecmp(v, X("Content-Type")) == 0)
      http_equiv = true;
    else if (xmlStrcasecmp(a->name, X("content")) == 0)
      *content = v;
  }
  return http_equiv && *content != nullptr;
}

}  // namespace
}  // namespace qx::html

using namespace qx;
using namespace qx::html;

// ---- Meta encoding ----

QUARNIX_API const xmlChar* htmlGetMetaEncoding(htmlDocPtr doc) {
  if (doc == nullptr) return nullptr;
  xmlNode* head = nullptr;
  // Names are compared exactly here. Only the first Content-Type meta in the run decides: without
  // a charset in it, the result is null.
  for (xmlNode* cur = meta_start(doc, false, &head); cur != nullptr; cur = cur->nextSibling) {
    const xmlChar* content = nullptr;
    if (!is_content_type_meta(cur, false, &content)) continue;
    static constexpr const char* kForms[] = {
        "charset=", "Charset=", "CHARSET=", "charset =", "Charset =", "CHARSET ="};
    const xmlChar* hit = nullptr;
    // The loop stops at the first form found in the content. The result points into the attribute
    // text, after any spaces or tabs, and runs to the end of the value. For example, "text/html;
    // charset= UTF-8" yields "UTF-8".
    for (int i = 0; i < 6 && hit == nullptr; ++i) {
      hit = xmlStrstr(content, X(kForms[i]));
      if (hit != nullptr) hit += std::strlen(kForms[i]);
      if (i == 2 && hit != nullptr) break;
    }
    if (hit == nullptr) return nullptr;
    while (*hit == ' ' || *hit == '\t') ++hit;
    return hit;
  }
  return nullptr;
}

QUARNIX_API int htmlSetMetaEncoding(htmlDocPtr doc, const xmlChar* encoding) {
  if (doc == nullptr) return -1;
  // "html" (any case) is refused, because it names the entity-encoding output rather than a
  // charset.
  if (encoding != nullptr && xmlStrcasecmp(encoding, X("html")) == 0) return -1;
  char text[100];
  // snprintf cuts the text to fit 100 bytes, so a very long encoding name is stored truncated.
  if (encoding != nullptr) std::snprintf(text, sizeof(text), "text/html; charset=%s", S(encoding));
  xmlNode* head = nullptr;
  xmlNode* start = meta_start(doc, true, &head);
  // Fails when the document has no head and no meta to work from.
  if (start == nullptr && head == nullptr) return -1;
  for (xmlNode* cur = start; cur != nullptr; cur = cur->nextSibling) {
    const xmlChar* content = nullptr;
    if (!is_content_type_meta(cur, true, &content)) continue;
    // A null encoding removes the first Content-Type meta found.
    if (encoding == nullptr) {
      xmlUnlinkNode(cur);
      xmlFreeNode(cur);
      return 0;
    }
    // The content is rewritten only when it lacks the encoding (compared without case).
    // "text/html; charset=utf-8" with "UTF-8" stays as it is.
    if (xmlStrcasestr(content, encoding) == nullptr) {
      if (xmlSetProp(cur, X("content"), X(text)) == nullptr) return -1;
    }
    return 0;
  }
  if (encoding == nullptr) return 0;
  // A new meta goes first in the head or, failing that, into the parent of the starting meta.
  xmlNode* holder = head != nullptr ? head : (start != nullptr ? start->parent : nullptr);
  if (holder == nullptr) return 0;
  xmlNode* meta = xmlNewDocNode(doc, nullptr, X("meta"), nullptr);
  if (meta == nullptr) return -1;
  if (xmlNewProp(meta, X("http-equiv"), X("Content-Type")) == nullptr ||
      xmlNewProp(meta, X("content"), X(text)) == nullptr) {
    xmlFreeNode(meta);
    return -1;
  }
  if (holder->firstChild != nullptr)
    xmlAddPrevSibling(holder->firstChild, meta);
  else
    xmlAddChild(holder, meta);
  return 0;
}

// ---- Dumping ----

QUARNIX_API void htmlNodeDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                          const char*, int format) {
  // The encoding argument is unused; escaping here depends only on the node types.
  xmlInitParser();
  if (buf == nullptr || cur == nullptr) return;
  walk(buf, doc, cur, format);
}

QUARNIX_API void htmlNodeDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur,
                                    const char* encoding) {
  htmlNodeDumpFormatOutput(buf, doc, cur, encoding, 1);
}

QUARNIX_API void htmlDocContentDumpFormatOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                                const char* encoding, int format) {
  if (cur == nullptr) return;
  xmlElementType type = cur->type;
  // The type is restored after the dump, so the document leaves exactly as it came.
  cur->type = XML_HTML_DOCUMENT_NODE;
  htmlNodeDumpFormatOutput(buf, cur, reinterpret_cast<xmlNode*>(cur), encoding, format);
  cur->type = type;
}

QUARNIX_API void htmlDocContentDumpOutput(xmlOutputBufferPtr buf, xmlDocPtr cur,
                                          const char* encoding) {
  htmlNodeDumpFormatOutput(buf, cur, reinterpret_cast<xmlNode*>(cur), encoding, 1);
}

QUARNIX_API int htmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur) {
  if (buf == nullptr || cur == nullptr) return -1;
  xmlInitParser();
  // The result is the number of bytes appended, clamped to INT_MAX, or -1 on any output error.
  // Flushing first makes the error reflect all output.
  size_t before = xmlBufferLength(buf);
  xmlOutputBuffer* out = xmlOutputBufferCreateBuffer(buf, nullptr);
  if (out == nullptr) return -1;
  htmlNodeDumpFormatOutput(out, doc, cur, nullptr, 1);
  xmlOutputBufferFlush(out);
  int error = out->error;
  xmlOutputBufferClose(out);
  if (error != 0) return -1;
  size_t added = xmlBufferLength(buf) - before;
  return added > size_t(INT_MAX) ? INT_MAX : int(added);
}

QUARNIX_API int htmlNodeDumpFileFormat(FILE* out, xmlDocPtr doc, xmlNodePtr cur,
                                       const char* encoding, int format) {
  xmlInitParser();
  xmlCharEncodingHandler* handler = nullptr;
  // Without an encoding, output is entity-encoded ASCII through the "HTML" handler.
  if (open_output_handler(encoding != nullptr ? encoding : "HTML", &handler) != 0) return -1;
  xmlOutputBuffer* buf = xmlOutputBufferCreateFile(out, handler);
  if (buf == nullptr) {
    // The handler is closed here because no output buffer took it.
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  htmlNodeDumpFormatOutput(buf, doc, cur, nullptr, format);
  return xmlOutputBufferClose(buf);
}

QUARNIX_API void htmlNodeDumpFile(FILE* out, xmlDocPtr doc, xmlNodePtr cur) {
  htmlNodeDumpFileFormat(out, doc, cur, nullptr, 1);
}

QUARNIX_API void htmlDocDumpMemoryFormat(xmlDocPtr cur, xmlChar** mem, int* size, int format) {
  // Without somewhere to report, nothing is done. Otherwise the outputs are cleared first, so
  // every failure leaves null and 0.
  if (mem == nullptr || size == nullptr) return;
  *mem = nullptr;
  *size = 0;
  if (cur == nullptr) return;
  xmlInitParser();
  xmlCharEncodingHandler* handler = nullptr;
  if (open_output_handler(meta_or_html(cur), &handler) != 0) return;
  xmlOutputBuffer* out = xmlAllocOutputBuffer(handler);
  if (out == nullptr) {
    xmlCharEncCloseFunc(handler);
    return;
  }
  htmlDocContentDumpFormatOutput(out, cur, nullptr, format);
  xmlOutputBufferFlush(out);
  if (out->error == 0) {
    // Encoded output collects in conv; without an encoder in buffer.
    xmlBuf* result = out->encoder != nullptr && out->conv != nullptr ? out->conv : out->buffer;
    size_t n = xmlBufUse(result);
    const xmlChar* content = xmlBufContent(result);
    // A result longer than INT_MAX, or a failed copy, leaves null and 0.
    if (n <= size_t(INT_MAX) && content != nullptr) {
      xmlChar* copy = xmlStrndup(content, int(n));
      if (copy != nullptr) {
        *mem = copy;
        *size = int(n);
      }
    }
  }
  xmlOutputBufferClose(out);
}

QUARNIX_API void htmlDocDumpMemory(xmlDocPtr cur, xmlChar** mem, int* size) {
  htmlDocDumpMemoryFormat(cur, mem, size, 1);
}

QUARNIX_API int htmlDocDump(FILE* f, xmlDocPtr cur) {
  if (f == nullptr || cur == nullptr) return -1;
  xmlInitParser();
  xmlCharEncodingHandler* handler = nullptr;
  if (open_output_handler(meta_or_html(cur), &handler) != 0) return -1;
  xmlOutputBuffer* out = xmlOutputBufferCreateFile(f, handler);
  if (out == nullptr) {
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  htmlDocContentDumpFormatOutput(out, cur, nullptr, 1);
  return xmlOutputBufferClose(out);
}

QUARNIX_API int htmlSaveFile(const char* filename, xmlDocPtr cur) {
  if (filename == nullptr || cur == nullptr) return -1;
  xmlInitParser();
  xmlCharEncodingHandler* handler = nullptr;
  if (open_output_handler(meta_or_html(cur), &handler) != 0) return -1;
  // The document's compression setting applies to the file.
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(filename, handler, cur->compression);
  if (out == nullptr) {
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  htmlDocContentDumpFormatOutput(out, cur, nullptr, 1);
  return xmlOutputBufferClose(out);
}

QUARNIX_API int htmlSaveFileFormat(const char* filename, xmlDocPtr cur, const char* encoding,
                                   int format) {
  if (filename == nullptr || cur == nullptr) return -1;
  xmlInitParser();
  xmlCharEncodingHandler* handler = nullptr;
  if (open_output_handler(encoding != nullptr ? encoding : "HTML", &handler) != 0) return -1;
  // This rewrites the document's Content-Type meta to the handler's name, or to UTF-8 without a
  // handler. A failure there does not stop the save.
  htmlSetMetaEncoding(cur, handler != nullptr ? X(handler->name) : X("UTF-8"));
  xmlOutputBuffer* out = xmlOutputBufferCreateFilename(filename, handler, 0);
  if (out == nullptr) {
    xmlCharEncCloseFunc(handler);
    return -1;
  }
  htmlDocContentDumpFormatOutput(out, cur, nullptr, format);
  return xmlOutputBufferClose(out);
}

QUARNIX_API int htmlSaveFileEnc(const char* filename, xmlDocPtr cur, const char* encoding) {
  return htmlSaveFileFormat(filename, cur, encoding, 1);
}

// ---- Encoders ----

QUARNIX_API int htmlUTF8ToHtml(unsigned char* out, int* outlen, const unsigned char* in,
                               int* inlen) {
  if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
  if (in == nullptr || *inlen <= 0) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  const unsigned char* p = in;
  const unsigned char* in_end = in + *inlen;
  unsigned char* o = out;
  unsigned char* out_end = out + *outlen;
  int result = 0;
  while (p < in_end) {
    unsigned c = *p;
    if (c < 0x80) {
      if (o >= out_end) {
        result = -3;
        break;
      }
      *o++ = static_cast<unsigned char>(c);
      ++p;
      continue;
    }
    int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off at the end is left unconsumed; *inlen tells the caller where to resume.
    if (in_end - p < len) break;
    unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    char ref[32];
    const htmlEntityDesc* ent = htmlEntityValueLookup(cp);
    int n = ent != nullptr ? std::snprintf(ref, sizeof(ref), "&%s;", ent->name)
                           : std::snprintf(ref, sizeof(ref), "&#%u;", cp);
    if (out_end - o < n) {
      result = -3;
      break;
    }
    std::memcpy(o, ref, size_t(n));
    o += n;
    p += len;
  }
  *outlen = int(o - out);
  *inlen = int(p - in);
  return result < 0 ? result : *outlen;
}

// Escapes non-ASCII characters, &, < and > in UTF-8 text, as well as quoteChar. An invalid lead or
// continuation byte stops the conversion with -2. Running out of output space stops it with 0, and
// *inlen shows how far it got. The return value is never a length.
QUARNIX_API int htmlEncodeEntities(unsigned char* out, int* outlen, const unsigned char* in,
                                   int* inlen, int quoteChar) {
  if (out == nullptr || outlen == nullptr || in == nullptr || inlen == nullptr) return -1;
  if (*inlen <= 0) {
    *outlen = 0;
    *inlen = 0;
    return 0;
  }
  const unsigned char* p = in;
  const unsigned char* in_end = in + *inlen;
  unsigned char* o = out;
  unsigned char* out_end = out + *outlen;
  int result = 0;
  while (p < in_end) {
    unsigned c = *p;
    int len = 1;
    unsigned cp = c;
    if (c >= 0x80) {
      if (c < 0xC0 || c > 0xF7) {
        result = -2;
        break;
      }
      len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (in_end - p < len) break;
      cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      bool bad = false;
      for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) bad = true;
        cp = (cp << 6) | (p[i] & 0x3F);
      }
      if (bad) {
        result = -2;
        break;
      }
    }
    // quoteChar is compared after decoding, so passing 0 or '"' picks which quote is escaped.
    if (cp >= 0x80 || cp == unsigned(quoteChar) || cp == '&' || cp == '<' || cp == '>') {
      char ref[32];
      const htmlEntityDesc* ent = htmlEntityValueLookup(cp);
      int n = ent != nullptr ? std::snprintf(ref, sizeof(ref), "&%s;", ent->name)
                             : std::snprintf(ref, sizeof(ref), "&#%u;", cp);
      if (out_end - o < n) break;
      std::memcpy(o, ref, size_t(n));
      o += n;
    } else {
      if (o >= out_end) break;
      *o++ = static_cast<unsigned char>(c);
    }
    p += len;
  }
  *outlen = int(o - out);
  *inlen = int(p - in);
  return result;
}

// Case-insensitive match against the 13 names listed; null gives 0.
QUARNIX_API int htmlIsBooleanAttr(const xmlChar* name) {
  static constexpr const char* kNames[] = {"checked", "compact",  "declare", "defer",    "disabled",
                                           "ismap",   "multiple", "nohref",  "noresize", "noshade",
                                           "nowrap",  "readonly", "selected"};
  if (name == nullptr) return 0;
  for (const char* n : kNames)
    if (xmlStrcasecmp(name, X(n)) == 0) return 1;
  return 0;
}
