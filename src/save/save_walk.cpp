// The serializer's walks: a whole document (declaration, encoding switch,
// XHTML detection, HTML hand-off), the XML walk over any node with
// indentation and the two formatting modes, the XHTML variant of it, and
// the DOCTYPE, namespace and attribute writers. Walks keep the open
// elements on a heap stack, so trees of any depth are written.
#include <cstring>

#include "io/encoding.h"
#include "io/xmlio.h"
#include "quarnix/error.h"
#include "quarnix/hash.h"
#include "quarnix/html.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "runtime/vec.h"
#include "save/save.h"
#include "text/buf.h"
#include "tree/content.h"
#include "tree/decl_write.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

constexpr char kXhtmlNamespace[] = "http://www.w3.org/1999/xhtml";

void put(xmlOutputBuffer* out, const char* s) { qx::out_write(out, s); }
void put(xmlOutputBuffer* out, const xmlChar* s) {
  if (s != nullptr) qx::out_write(out, reinterpret_cast<const char*>(s));
}
void put_char(xmlOutputBuffer* out, char c) { qx::out_write(out, c); }

// Writes one piece of output (a tag with its attributes, a text, an end
// tag) straight into the output buffer's free room, committed when the pen
// closes. Nothing else may write to the output while a pen is open. Every
// method does nothing once the output has failed.
class Pen {
 public:
  explicit Pen(xmlOutputBuffer* out) : out_(out) { open(); }
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  ~Pen() { close(); }

  void open() { ok_ = qx::out_open(out_, &pos_, 64); }
  void close() {
    if (ok_) qx::out_done(out_, pos_);
    ok_ = false;
  }
  // Commits once a batch is written, so that a long walk reaches an
  // encoder or a write callback as it goes.
  void checkpoint() {
    if (ok_ && qx::out_uncommitted(out_, pos_) >= qx::kOutWriteBatch) {
      close();
      open();
    }
  }

  template <size_t N>
  void lit(const char (&s)[N]) {
    bytes(s, N - 1);
  }
  void bytes(const void* b, size_t n) {
    if (need(n)) qx::out_put_bytes(&pos_, b, n);
  }
  void ch(char c) {
    if (need(1)) *pos_.p++ = static_cast<xmlChar>(c);
  }
  void str(const char* s) { str(X(s)); }
  void str(const xmlChar* s) {
    if (ok_ && s != nullptr) ok_ = qx::out_put_str(out_, &pos_, s);
  }
  // lead, the name with its prefix, then trail, with one check for room.
  template <size_t L, size_t T>
  void qname(const char (&lead)[L], const xmlNs* ns, const xmlChar* name, const char (&trail)[T]) {
    const xmlChar* prefix = ns != nullptr ? ns->prefix : nullptr;
    size_t prefix_len = prefix != nullptr ? name_len(prefix) : 0;
    size_t len = name != nullptr ? name_len(name) : 0;
    if (!need(L - 1 + prefix_len + 1 + len + T - 1)) return;
    xmlChar* p = pos_.p;
    std::memcpy(p, lead, L - 1);
    p += L - 1;
    if (prefix != nullptr) {
      qx::out_copy(p, prefix, prefix_len);
      p += prefix_len;
      *p++ = ':';
    }
    qx::out_copy(p, name, len);
    p += len;
    std::memcpy(p, trail, T - 1);
    pos_.p = p + (T - 1);
  }
  void text(const xmlChar* s, unsigned flags) {
    if (ok_) ok_ = qx::xmlSerializeTextAt(out_, &pos_, s, flags);
  }

 private:
  bool need(size_t n) {
    if (ok_) ok_ = qx::out_need(out_, &pos_, n);
    return ok_;
  }

  // The length of a name, remembered by its address: names repeat, and the
  // tree does not change while it is written.
  size_t name_len(const xmlChar* name) {
    NameSlot& slot = names_[(reinterpret_cast<uintptr_t>(name) >> 3) % kNameSlots];
    if (slot.name != name) {
      slot.name = name;
      slot.len = strlen(reinterpret_cast<const char*>(name));
    }
    return slot.len;
  }

  struct NameSlot {
    const xmlChar* name = nullptr;
    size_t len = 0;
  };
  static constexpr size_t kNameSlots = 64;

  xmlOutputBuffer* out_;
  qx::OutPos pos_;
  bool ok_;
  NameSlot names_[kNameSlots];
};

// Escaping flags of text and attribute values: without a target encoding
// the output is pure ASCII with character references.
unsigned text_flags(const xmlSaveCtxt* ctxt) {
  return ctxt->encoding == nullptr ? qx::kSerializeNonAscii : 0;
}
unsigned attr_flags(const xmlSaveCtxt* ctxt) { return qx::kSerializeAttr | text_flags(ctxt); }

bool is_document(const xmlNode* node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

// Attributes HTML writes without value.
bool is_boolean_attr(const xmlChar* name) { return htmlIsBooleanAttr(name) != 0; }

// ---- Indentation ----

// Format 1: the indentation of level, capped at the copies the buffer
// holds, unless indentation is off.
void write_indent_at(xmlSaveCtxt* ctxt, Pen& pen, int level) {
  if ((ctxt->options & XML_SAVE_NO_INDENT) != 0) return;
  if ((ctxt->options & XML_SAVE_INDENT) == 0 && !ctxt->indentTree) return;
  int n = level < ctxt->indentCount ? level : ctxt->indentCount;
  if (n <= 0) return;
  pen.bytes(ctxt->indentBuffer, size_t(ctxt->indentSize * n));
}

void write_indent(xmlSaveCtxt* ctxt, Pen& pen) { write_indent_at(ctxt, pen, ctxt->level); }

// Format 2: a line break and level + extra copies of the indent string,
// whatever the indentation options.
void write_ws_nonsig(xmlSaveCtxt* ctxt, Pen& pen, int extra) {
  pen.ch('\n');
  if (ctxt->indentCount <= 0) return;
  for (int n = ctxt->level + extra; n > 0;) {
    int k = n < ctxt->indentCount ? n : ctxt->indentCount;
    pen.bytes(ctxt->indentBuffer, size_t(k * ctxt->indentSize));
    n -= k;
  }
}

// ---- Pieces ----

// " xmlns:p="href"" for a declaration with a name, except for prefix xml.
void write_ns(xmlSaveCtxt* ctxt, Pen& pen, const xmlNs* ns, unsigned flags) {
  if (ns->type != XML_NAMESPACE_DECL || ns->href == nullptr) return;
  if (xmlStrEqual(ns->prefix, X("xml"))) return;
  if (ctxt != nullptr && ctxt->format == 2)
    write_ws_nonsig(ctxt, pen, 2);
  else
    pen.ch(' ');
  if (ns->prefix != nullptr) {
    pen.lit("xmlns:");
    pen.str(ns->prefix);
  } else {
    pen.lit("xmlns");
  }
  pen.lit("=\"");
  pen.text(ns->href, flags);
  pen.ch('"');
}

// The value of an attribute: entity references as written, text escaped.
void write_attr_value(xmlSaveCtxt* ctxt, Pen& pen, const xmlAttr* attr) {
  for (const xmlNode* child = attr->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->type == XML_ENTITY_REF_NODE) {
      pen.ch('&');
      pen.str(child->name);
      pen.ch(';');
    } else if (child->type == XML_TEXT_NODE) {
      pen.text(child->content, attr_flags(ctxt));
    }
  }
}

void write_attr(xmlSaveCtxt* ctxt, Pen& pen, const xmlAttr* attr) {
  if (ctxt->format == 2) {
    write_ws_nonsig(ctxt, pen, 2);
    pen.qname("", attr->ns, attr->name, "=\"");
  } else {
    pen.qname(" ", attr->ns, attr->name, "=\"");
  }
  const xmlNode* first = attr->firstChild;
  if ((ctxt->options & XML_SAVE_XHTML) != 0 && attr->ns == nullptr &&
      (first == nullptr || first->content == nullptr || first->content[0] == 0) &&
      is_boolean_attr(attr->name)) {
    pen.str(attr->name);
  } else {
    write_attr_value(ctxt, pen, attr);
  }
  pen.ch('"');
}

void write_cdata(Pen& pen, const xmlChar* content) {
  if (content == nullptr || content[0] == 0) {
    pen.lit("<![CDATA[]]>");
    return;
  }
  const char* start = reinterpret_cast<const char*>(content);
  for (;;) {
    const char* end = strstr(start, "]]>");
    pen.lit("<![CDATA[");
    if (end == nullptr) {
      pen.str(start);
      pen.lit("]]>");
      return;
    }
    // The part ends after "]]", so the ">" opens the next section.
    pen.bytes(start, size_t(end + 2 - start));
    pen.lit("]]>");
    start = end + 2;
  }
}

struct NotationScan {
  xmlOutputBuffer* out;
};

void write_notation(void* payload, void* data, const xmlChar*) {
  qx::xmlBufDumpNotationDecl(static_cast<NotationScan*>(data)->out,
                             static_cast<const xmlNotation*>(payload));
}

void write_dtd(xmlSaveCtxt* ctxt, xmlDtd* dtd) {
  xmlOutputBuffer* out = ctxt->output;
  put(out, "<!DOCTYPE ");
  put(out, dtd->name);
  if (dtd->ExternalID != nullptr) {
    put(out, " PUBLIC ");
    qx::xmlOutputBufferWriteQuotedString(out, dtd->ExternalID);
    if (dtd->SystemID != nullptr) {
      put_char(out, ' ');
      qx::xmlOutputBufferWriteQuotedString(out, dtd->SystemID);
    }
  } else if (dtd->SystemID != nullptr) {
    put(out, " SYSTEM ");
    qx::xmlOutputBufferWriteQuotedString(out, dtd->SystemID);
  }
  // A subset holding only comments or PIs is still written out.
  if (dtd->entities == nullptr && dtd->elements == nullptr && dtd->attributes == nullptr &&
      dtd->notations == nullptr && dtd->pentities == nullptr && dtd->firstChild == nullptr) {
    put_char(out, '>');
    return;
  }
  put(out, " [\n");
  if (dtd->notations != nullptr && (dtd->doc == nullptr || dtd->doc->intSubset == dtd)) {
    NotationScan scan{out};
    xmlHashScan(dtd->notations, write_notation, &scan);
  }
  int level = ctxt->level;
  int format = ctxt->format;
  ctxt->level = -1;
  ctxt->format = 0;
  for (xmlNode* child = dtd->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->type == XML_DTD_NODE || is_document(child)) continue;  // misplaced
    qx::xmlNodeDumpOutputInternal(ctxt, child);
  }
  ctxt->level = level;
  ctxt->format = format;
  put(out, "]>");
}

// ---- XHTML rules ----
// ---- XHTML rules ----

template <size_t N>
bool name_in(const xmlChar* name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (xmlStrEqual(name, X(n))) return true;
  return false;
}

constexpr const char* kIdFromName[] = {"a",      "p",    "div",   "img",   "map",
                                       "applet", "form", "frame", "iframe"};
constexpr const char* kXhtmlEmpty[] = {"area",  "br",   "base", "basefont", "col",
                                       "frame", "hr",   "img",  "input",    "isindex",
                                       "link",  "meta", "param"};

// True when a head element of an html root needs the Content-Type meta.
bool head_needs_meta(xmlSaveCtxt* ctxt, const xmlNode* head) {
  if (!xmlStrEqual(head->name, X("head"))) return false;
  const xmlNode* html = head->parent;
  if (html == nullptr || html->type != XML_ELEMENT_NODE || !xmlStrEqual(html->name, X("html")) ||
      html->parent == nullptr || !is_document(html->parent))
    return false;
  for (const xmlNode* child = head->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, X("meta"))) continue;
    xmlAttr* equiv = qx::xmlGetPropNodeInternal(child, X("http-equiv"), nullptr, false);
    if (equiv == nullptr) continue;
    xmlChar* value = qx::xmlGetPropNodeValueInternal(equiv);
    if (value == nullptr) {
      qx::xmlSaveErr(ctxt->output, XML_ERR_NO_MEMORY, nullptr);
      return false;
    }
    bool match = xmlStrcasecmp(value, X("Content-Type")) == 0;
    xmlFree(value);
    if (match) return false;
  }
  return true;
}

// The Content-Type meta element added as the head's first child; when
// indenting, on a line of its own one level in. It is written as a meta
// element of the head's default namespace would be when read back: empty
// in XHTML's namespace or none, with an end tag in any other.
void write_meta(xmlSaveCtxt* ctxt, Pen& pen, const xmlNode* head) {
  if (ctxt->format == 1) {
    pen.ch('\n');
    write_indent_at(ctxt, pen, ctxt->level + 1);
  }
  pen.lit("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
  pen.str(ctxt->encoding != nullptr ? ctxt->encoding : "UTF-8");
  const xmlNs* def = xmlSearchNs(head->doc, const_cast<xmlNode*>(head), nullptr);
  if (def != nullptr && def->href != nullptr && def->href[0] != 0 &&
      !xmlStrEqual(def->href, X(kXhtmlNamespace)))
    pen.lit("\"></meta>");
  else
    pen.lit("\" />");
}

// The attributes XHTML adds from the ones present.
void write_xhtml_extras(xmlSaveCtxt* ctxt, Pen& pen, const xmlNode* elem) {
  const xmlAttr* id = nullptr;
  const xmlAttr* name = nullptr;
  const xmlAttr* lang = nullptr;
  const xmlAttr* xml_lang = nullptr;
  for (const xmlAttr* a = elem->properties; a != nullptr; a = a->nextSibling) {
    if (a->ns == nullptr) {
      if (xmlStrEqual(a->name, X("id")))
        id = a;
      else if (xmlStrEqual(a->name, X("name")))
        name = a;
      else if (xmlStrEqual(a->name, X("lang")))
        lang = a;
    } else if (xmlStrEqual(a->name, X("lang")) && xmlStrEqual(a->ns->prefix, X("xml"))) {
      xml_lang = a;
    }
  }
  auto added = [&](const char* attr_name, const xmlAttr* from) {
    pen.ch(' ');
    pen.str(attr_name);
    pen.lit("=\"");
    write_attr_value(ctxt, pen, from);
    pen.ch('"');
  };
  if (name != nullptr && id == nullptr && name_in(elem->name, kIdFromName)) added("id", name);
  if (lang != nullptr && xml_lang == nullptr) added("xml:lang", lang);
  if (xml_lang != nullptr && lang == nullptr) added("lang", xml_lang);
}

bool is_xhtml_empty(const xmlNode* elem) {
  if (elem->ns != nullptr &&
      (elem->ns->prefix != nullptr || !xmlStrEqual(elem->ns->href, X(kXhtmlNamespace))))
    return false;
  return name_in(elem->name, kXhtmlEmpty);
}

// ---- The walk ----

template <bool kXhtml>
class Walk {
 public:
  Walk(xmlSaveCtxt* ctxt, xmlNode* root)
      : ctxt_(ctxt), out_(ctxt->output), root_(root), saved_format_(ctxt->format), pen_(out_) {}

  void run();

 private:
  bool start_element(xmlNode* elem);
  void end_element(xmlNode* elem);
  void write_leaf(xmlNode* node);

  xmlSaveCtxt* ctxt_;
  xmlOutputBuffer* out_;
  xmlNode* root_;
  int saved_format_;
  xmlNode* unformatted_ = nullptr;                  // element whose end tag restores formatting
  qx::Vec<xmlNode*> open_{size_t{0x7FFFFFFF}, 16};  // elements and fragments entered
  Pen pen_;  // closed around the writers that take the output itself
};

// Writes the start of an element; true when the walk goes into its
// children next.
template <bool kXhtml>
bool Walk<kXhtml>::start_element(xmlNode* elem) {
  bool meta = kXhtml && head_needs_meta(ctxt_, elem);
  Pen& pen = pen_;
  if (ctxt_->format == 1 && elem != root_) write_indent(ctxt_, pen);
  pen.qname("<", elem->ns, elem->name, "");
  for (const xmlNs* ns = elem->nsDefs; ns != nullptr; ns = ns->next)
    write_ns(ctxt_, pen, ns, attr_flags(ctxt_));
  if (kXhtml && elem->ns == nullptr && elem->nsDefs == nullptr &&
      xmlStrEqual(elem->name, X("html"))) {
    pen.lit(" xmlns=\"");
    pen.lit(kXhtmlNamespace);
    pen.ch('"');
  }
  for (const xmlAttr* a = elem->properties; a != nullptr; a = a->nextSibling)
    write_attr(ctxt_, pen, a);
  if (kXhtml) write_xhtml_extras(ctxt_, pen, elem);
  if (elem->firstChild == nullptr) {
    if (kXhtml) {
      if (!meta && is_xhtml_empty(elem)) {
        pen.lit(" />");
        return false;
      }
      pen.ch('>');
      if (meta) {
        write_meta(ctxt_, pen, elem);
        if (ctxt_->format == 1) {
          pen.ch('\n');
          write_indent(ctxt_, pen);
        }
      }
      pen.qname("</", elem->ns, elem->name, ">");
      return false;
    }
    if ((ctxt_->options & XML_SAVE_NO_EMPTY) != 0) {
      if (ctxt_->format == 2) write_ws_nonsig(ctxt_, pen, 1);
      pen.qname("></", elem->ns, elem->name, "");
      if (ctxt_->format == 2) write_ws_nonsig(ctxt_, pen, 0);
      pen.ch('>');
    } else {
      if (ctxt_->format == 2) write_ws_nonsig(ctxt_, pen, 0);
      pen.lit("/>");
    }
    return false;
  }
  if (ctxt_->format == 2) {
    write_ws_nonsig(ctxt_, pen, 1);
  } else if (ctxt_->format == 1) {
    // Mixed content is written as it stands.
    for (const xmlNode* c = elem->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->type == XML_TEXT_NODE || c->type == XML_ENTITY_REF_NODE ||
          (!kXhtml && c->type == XML_CDATA_SECTION_NODE)) {
        ctxt_->format = 0;
        unformatted_ = elem;
        break;
      }
    }
  }
  pen.ch('>');
  if (meta) write_meta(ctxt_, pen, elem);
  if (ctxt_->format == 1) pen.ch('\n');
  if (ctxt_->level >= 0) ctxt_->level++;
  return true;
}

template <bool kXhtml>
void Walk<kXhtml>::end_element(xmlNode* elem) {
  if (ctxt_->level > 0) ctxt_->level--;
  Pen& pen = pen_;
  if (ctxt_->format == 1) write_indent(ctxt_, pen);
  if (ctxt_->format == 2) {
    pen.qname("</", elem->ns, elem->name, "");
    write_ws_nonsig(ctxt_, pen, 0);
    pen.ch('>');
  } else {
    pen.qname("</", elem->ns, elem->name, ">");
  }
  if (elem == unformatted_) {
    ctxt_->format = saved_format_;
    unformatted_ = nullptr;
  }
}

// Every kind without children of its own in the walk.
template <bool kXhtml>
void Walk<kXhtml>::write_leaf(xmlNode* node) {
  Pen& pen = pen_;
  switch (node->type) {
    case XML_TEXT_NODE:
      if (node->content == nullptr) break;
      if (node->name == xmlStringTextNoenc) {
        pen.str(node->content);
      } else if (ctxt_->escape == nullptr) {
        pen.text(node->content, text_flags(ctxt_));
      } else {
        pen.close();
        xmlOutputBufferWriteEscape(out_, node->content, ctxt_->escape);
        pen.open();
      }
      break;
    case XML_ATTRIBUTE_NODE:
      write_attr(ctxt_, pen, reinterpret_cast<xmlAttr*>(node));
      break;
    case XML_CDATA_SECTION_NODE:
      write_cdata(pen, node->content);
      break;
    case XML_ENTITY_REF_NODE:
      pen.ch('&');
      pen.str(node->name);
      pen.ch(';');
      break;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      // Only as the node asked for: a document found inside a tree is
      // misplaced, and following it could nest walks without bound.
      if (node == root_) {
        pen.close();
        qx::xmlSaveDocInternal(ctxt_, reinterpret_cast<xmlDoc*>(node));
        pen.open();
      }
      break;
    case XML_DTD_NODE:
      pen.close();
      write_dtd(ctxt_, reinterpret_cast<xmlDtd*>(node));
      pen.open();
      break;
    case XML_ELEMENT_DECL:
      pen.close();
      qx::xmlBufDumpElementDecl(out_, reinterpret_cast<xmlElement*>(node));
      pen.open();
      break;
    case XML_ATTRIBUTE_DECL:
      pen.close();
      qx::xmlBufDumpAttributeDecl(out_, reinterpret_cast<xmlAttribute*>(node),
                                  ctxt_->encoding == nullptr);
      pen.open();
      break;
    case XML_ENTITY_DECL:
      pen.close();
      qx::xmlBufDumpEntityDecl(out_, reinterpret_cast<xmlEntity*>(node));
      pen.open();
      break;
    case XML_PI_NODE: {
      if (!kXhtml && ctxt_->format == 1 && node != root_) write_indent(ctxt_, pen);
      pen.lit("<?");
      pen.str(node->name);
      if (node->content != nullptr) {
        if (!kXhtml && ctxt_->format == 2)
          write_ws_nonsig(ctxt_, pen, 0);
        else
          pen.ch(' ');
        pen.str(node->content);
      } else if (!kXhtml && ctxt_->format == 2) {
        write_ws_nonsig(ctxt_, pen, 0);
      }
      pen.lit("?>");
      break;
    }
    case XML_COMMENT_NODE: {
      if (!kXhtml && ctxt_->format == 1 && node != root_) write_indent(ctxt_, pen);
      if (node->content != nullptr) {
        pen.lit("<!--");
        pen.str(node->content);
        pen.lit("-->");
      }
      break;
    }
    case XML_NAMESPACE_DECL:
      write_ns(ctxt_, pen, reinterpret_cast<xmlNs*>(node), attr_flags(ctxt_));
      break;
    default:
      break;  // XInclude markers and kinds that are not written
  }
}

template <bool kXhtml>
void Walk<kXhtml>::run() {
  xmlNode* cur = root_;
  while (cur != nullptr && out_->error == 0) {
    pen_.checkpoint();
    bool descend = false;
    if (cur->type == XML_ELEMENT_NODE) {
      descend = start_element(cur);
    } else if (cur->type == XML_DOCUMENT_FRAG_NODE) {
      xmlNode* inside = open_.empty() ? root_->parent : open_.back();
      descend = cur->parent == inside && cur->firstChild != nullptr;
    } else {
      write_leaf(cur);
    }
    if (descend) {
      if (!open_.push(cur)) {
        qx::xmlSaveErr(out_, XML_ERR_NO_MEMORY, nullptr);
        break;
      }
      cur = cur->firstChild;
      continue;
    }
    // After a node: its line break, then its next sibling, or the end tags
    // of the elements it closes.
    for (;;) {
      if (cur == root_) {
        cur = nullptr;
        break;
      }
      if (ctxt_->format == 1 &&
          (kXhtml || (cur->type != XML_XINCLUDE_START && cur->type != XML_XINCLUDE_END)))
        pen_.ch('\n');
      if (cur->nextSibling != nullptr) {
        cur = cur->nextSibling;
        break;
      }
      if (open_.empty()) {
        cur = nullptr;
        break;
      }
      cur = open_.back();
      open_.pop_back();
      if (cur->type == XML_ELEMENT_NODE) end_element(cur);
    }
  }
  ctxt_->format = saved_format_;
}

// Switches the output to encoding name for one save (the context names no
// encoding). 0, or -1 with the failure reported.
int switch_encoding(xmlSaveCtxt* ctxt, const char* name) {
  xmlOutputBuffer* out = ctxt->output;
  if (name == nullptr || out->encoder != nullptr || out->conv != nullptr) return 0;
  xmlCharEncodingHandler* handler = nullptr;
  int code = xmlOpenCharEncodingHandler(name, 1, &handler);
  if (code != 0) {
    qx::xmlSaveErr(out, code, name);
    ctxt->reported = true;
    return -1;
  }
  if (handler != nullptr) {
    // What is pending was written as UTF-8 before the switch.
    if (out->writeCallback != nullptr) xmlOutputBufferFlush(out);
    out->conv = qx::xmlBufCreate(4000);
    if (out->conv == nullptr) {
      xmlCharEncCloseFunc(handler);
      qx::xmlSaveErr(out, XML_ERR_NO_MEMORY, nullptr);
      ctxt->reported = true;
      return -1;
    }
    out->encoder = handler;
    qx::xmlCharEncOutput(out, 1);
  }
  ctxt->encoding = name;
  ctxt->borrowedEncoding = true;
  return 0;
}

// Undoes switch_encoding once the save is written out.
void clear_encoding(xmlSaveCtxt* ctxt) {
  if (!ctxt->borrowedEncoding) return;
  xmlOutputBuffer* out = ctxt->output;
  xmlOutputBufferFlush(out);
  if (out->encoder != nullptr) {
    if (out->writeCallback == nullptr && out->conv != nullptr && out->error == 0) {
      // Memory output: the encoded text becomes the content.
      qx::xmlBufFree(out->buffer);
      out->buffer = out->conv;
      out->conv = nullptr;
    }
    xmlCharEncCloseFunc(out->encoder);
    out->encoder = nullptr;
  }
  if (out->conv != nullptr) {
    qx::xmlBufFree(out->conv);
    out->conv = nullptr;
  }
  ctxt->encoding = nullptr;
  ctxt->borrowedEncoding = false;
}

bool wants_html(const xmlSaveCtxt* ctxt, const xmlDoc* doc) {
  if ((ctxt->options & XML_SAVE_AS_HTML) != 0) return true;
  return doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE &&
         (ctxt->options & (XML_SAVE_AS_XML | XML_SAVE_XHTML)) == 0;
}

// The encoding of an HTML save: the context's (written into the
// document's meta) or the one the meta names.
const char* html_encoding(xmlSaveCtxt* ctxt, xmlDoc* doc) {
  const char* encoding = ctxt->encoding;
  if (doc == nullptr) return encoding;
  if (encoding != nullptr) {
    htmlSetMetaEncoding(doc, X(encoding));
    return encoding;
  }
  return reinterpret_cast<const char*>(htmlGetMetaEncoding(doc));
}

}  // namespace

namespace qx {

void xmlNodeDumpOutputInternal(xmlSaveCtxt* ctxt, xmlNode* root) {
  if (root == nullptr) return;
  Walk<false>(ctxt, root).run();
}

void xhtmlNodeDumpOutput(xmlSaveCtxt* ctxt, xmlNode* root) {
  if (root == nullptr) return;
  // The XHTML rules hold for this walk only: a context used again for a
  // plain document must not keep them.
  int options = ctxt->options;
  ctxt->options |= XML_SAVE_XHTML;
  Walk<true>(ctxt, root).run();
  ctxt->options = options;
}

void xmlNsListDumpOutput(xmlOutputBuffer* out, const xmlNs* first) {
  if (out == nullptr) return;
  Pen pen(out);
  for (const xmlNs* ns = first; ns != nullptr; ns = ns->next)
    write_ns(nullptr, pen, ns, kSerializeAttr);
}

int xmlSaveDocInternal(xmlSaveCtxt* ctxt, xmlDoc* doc) {
  xmlInitParser();
  if (doc == nullptr || !is_document(reinterpret_cast<xmlNode*>(doc))) return -1;
  xmlOutputBuffer* out = ctxt->output;
  const char* encoding =
      ctxt->encoding != nullptr ? ctxt->encoding : reinterpret_cast<const char*>(doc->encoding);
  if (wants_html(ctxt, doc)) {
    const char* enc = html_encoding(ctxt, doc);
    if (ctxt->encoding == nullptr && out->encoder == nullptr &&
        switch_encoding(ctxt, enc != nullptr ? enc : "HTML") < 0)
      return -1;
    htmlDocContentDumpFormatOutput(out, doc, nullptr, ctxt->options & XML_SAVE_FORMAT);
    clear_encoding(ctxt);
    return 0;
  }
  if (encoding != nullptr && ctxt->encoding == nullptr && out->encoder == nullptr &&
      (ctxt->options & XML_SAVE_NO_DECL) == 0 && switch_encoding(ctxt, encoding) < 0)
    return -1;
  if ((ctxt->options & XML_SAVE_NO_DECL) == 0) {
    put(out, "<?xml version=");
    if (doc->version != nullptr)
      xmlOutputBufferWriteQuotedString(out, doc->version);
    else
      put(out, "\"1.0\"");
    if (encoding != nullptr) {
      put(out, " encoding=");
      xmlOutputBufferWriteQuotedString(out, X(encoding));
    }
    if (doc->standalone == 1)
      put(out, " standalone=\"yes\"");
    else if (doc->standalone == 0)
      put(out, " standalone=\"no\"");
    put(out, "?>\n");
  }
  bool xhtml = (ctxt->options & XML_SAVE_XHTML) != 0;
  if ((ctxt->options & XML_SAVE_NO_XHTML) == 0) {
    xmlDtd* dtd = xmlGetIntSubset(doc);
    if (dtd != nullptr) xhtml = xmlIsXHTML(dtd->SystemID, dtd->ExternalID) > 0;
  }
  for (xmlNode* child = doc->firstChild; child != nullptr && out->error == 0;
       child = child->nextSibling) {
    ctxt->level = 0;
    if (xhtml)
      xhtmlNodeDumpOutput(ctxt, child);
    else
      xmlNodeDumpOutputInternal(ctxt, child);
    if (child->type != XML_XINCLUDE_START && child->type != XML_XINCLUDE_END) put_char(out, '\n');
  }
  clear_encoding(ctxt);
  return 0;
}

void save_tree_internal(xmlSaveCtxt* ctxt, xmlNode* node) {
  if ((ctxt->options & XML_SAVE_XHTML) != 0) {
    xhtmlNodeDumpOutput(ctxt, node);
    return;
  }
  xmlDoc* doc = node->type == XML_NAMESPACE_DECL ? nullptr : node->doc;
  if (wants_html(ctxt, doc)) {
    const char* enc = html_encoding(ctxt, doc);
    if (ctxt->encoding == nullptr && switch_encoding(ctxt, enc != nullptr ? enc : "HTML") < 0)
      return;
    htmlNodeDumpFormatOutput(ctxt->output, doc, node, enc != nullptr ? enc : "HTML",
                             ctxt->options & XML_SAVE_FORMAT);
    clear_encoding(ctxt);
    return;
  }
  xmlNodeDumpOutputInternal(ctxt, node);
}

}  // namespace qx

extern "C" {

QUARNIX_API void xmlElemDump(FILE* file, xmlDocPtr doc, xmlNodePtr node) {
  if (file == nullptr || node == nullptr) return;
  xmlInitParser();
  xmlOutputBuffer* out = xmlOutputBufferCreateFile(file, nullptr);
  if (out == nullptr) {
    qx::xmlSaveErr(nullptr, XML_ERR_NO_MEMORY, nullptr);
    return;
  }
  if (doc != nullptr && doc->type == XML_HTML_DOCUMENT_NODE)
    htmlNodeDumpOutput(out, doc, node, nullptr);
  else
    xmlNodeDumpOutput(out, doc, node, 0, 1, nullptr);
  bool failed = out->error != 0;
  int ret = xmlOutputBufferClose(out);
  // Failures met while writing were reported by the dump; this is the flush.
  if (ret < 0 && !failed) qx::xmlSaveErr(nullptr, -ret, nullptr);
}

}  // extern "C"
