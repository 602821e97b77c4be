// Attribute-value text and node lists: parsing text with character and
// entity references into text and entity-reference nodes, and the raw text
// of such a list with entity references replaced by their text.
#include <cstring>

#include "quarnix/entities.h"
#include "quarnix/text.h"
#include "runtime/vec.h"
#include "tree/tree_internal.h"

namespace {

int parse_att_value(xmlDoc* doc, xmlNode* parent, const xmlChar* value, int len, xmlNode** list,
                    int depth);

// Entities nested deeper than this inside one another are not expanded
// here (their references stay, without children): the nesting is chosen
// by the document, so it must not decide the depth of the stack.
constexpr int kMaxEntityNesting = 40;

bool is_digit(xmlChar c) { return c >= '0' && c <= '9'; }
int hex_digit(xmlChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Builds the list of one value.
class ValueParser {
 public:
  ValueParser(xmlDoc* doc, xmlNode* parent, int depth)
      : doc_(doc), parent_(parent), depth_(depth) {}
  ~ValueParser() { xmlFreeNodeList(head_); }

  bool parse(const xmlChar* value, const xmlChar* end);

  // Hands the list over.
  xmlNode* release() {
    xmlNode* h = head_;
    head_ = tail_ = nullptr;
    return h;
  }

 private:
  bool add_char(unsigned code) {
    if (code == 0) return true;
    if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    xmlChar tmp[8];
    int n = xmlCopyCharMultiByte(tmp, static_cast<int>(code));
    if (n <= 0) return true;
    return add_bytes(tmp, n);
  }
  bool add_bytes(const xmlChar* p, size_t n) { return text_.append(p, n); }
  void append(xmlNode* node) {
    node->parent = parent_;
    if (tail_ == nullptr) {
      head_ = tail_ = node;
    } else {
      tail_->nextSibling = node;
      node->prevSibling = tail_;
      tail_ = node;
    }
  }
  // Turns the collected text into a text node (nothing when empty).
  bool flush() {
    if (text_.empty()) return true;
    xmlNode* t = xmlNewDocTextLen(doc_, text_.data(), static_cast<int>(text_.size()));
    if (t == nullptr) return false;
    append(t);
    text_.clear();
    return true;
  }
  bool entity_ref(const xmlChar* name, size_t len);

  xmlDoc* doc_;
  xmlNode* parent_;
  int depth_;
  xmlNode* head_ = nullptr;
  xmlNode* tail_ = nullptr;
  qx::Vec<xmlChar> text_{size_t{0x7FFFFFFF}, 50};
};

bool ValueParser::entity_ref(const xmlChar* name, size_t len) {
  xmlChar* tmp = xmlStrndup(name, static_cast<int>(len));
  if (tmp == nullptr) return false;
  xmlEntity* ent = xmlGetDocEntity(doc_, tmp);
  if (ent != nullptr && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
    xmlFree(tmp);
    return ent->content == nullptr ||
           add_bytes(ent->content, strlen(reinterpret_cast<const char*>(ent->content)));
  }
  if (!flush()) {
    xmlFree(tmp);
    return false;
  }
  if (ent != nullptr && (ent->flags & (XML_ENT_PARSED | XML_ENT_EXPANDING)) == 0 &&
      ent->content != nullptr && depth_ < kMaxEntityNesting) {
    ent->flags |= XML_ENT_EXPANDING;
    int res = parse_att_value(doc_, reinterpret_cast<xmlNode*>(ent), ent->content, -1, nullptr,
                              depth_ + 1);
    ent->flags &= ~XML_ENT_EXPANDING;
    if (res < 0) {
      xmlFree(tmp);
      return false;
    }
    ent->flags |= XML_ENT_PARSED;
  }
  xmlNode* ref = xmlNewReference(doc_, tmp);
  xmlFree(tmp);
  if (ref == nullptr) return false;
  append(ref);
  return true;
}

bool ValueParser::parse(const xmlChar* cur, const xmlChar* end) {
  // end is null for a zero-terminated value.
  auto at_end = [end](const xmlChar* p) { return end != nullptr ? p >= end : *p == 0; };
  const xmlChar* run = cur;
  while (!at_end(cur)) {
    if (*cur != '&') {
      ++cur;
      continue;
    }
    if (cur > run && !add_bytes(run, cur - run)) return false;
    const xmlChar* p = cur + 1;
    if (!at_end(p) && *p == '#') {
      // Character reference: the digits so far count when a bounded value
      // ends inside them; any other byte drops the reference and is read
      // again as text.
      ++p;
      bool hex = !at_end(p) && *p == 'x';
      if (hex) ++p;
      unsigned value = 0;
      for (;;) {
        if (at_end(p)) {
          if (end != nullptr && !add_char(value)) return false;
          break;
        }
        if (*p == ';') {
          if (!add_char(value)) return false;
          ++p;
          break;
        }
        int d = hex ? hex_digit(*p) : (is_digit(*p) ? *p - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
        if (value > 0x110000) value = 0x110000;
        ++p;
      }
      cur = run = p;
      continue;
    }
    // Entity reference: the name runs to the next ';'. Without one the
    // ampersand is dropped and the rest is text.
    const xmlChar* semi = p;
    while (!at_end(semi) && *semi != ';') ++semi;
    if (at_end(semi)) {
      cur = run = p;
      continue;
    }
    if (semi > p && !entity_ref(p, semi - p)) return false;
    cur = run = semi + 1;
  }
  if (cur > run && !add_bytes(run, cur - run)) return false;
  if (!flush()) return false;
  if (head_ == nullptr) {
    xmlNode* t = xmlNewDocText(doc_, reinterpret_cast<const xmlChar*>(""));
    if (t == nullptr) return false;
    append(t);
  }
  return true;
}

// Appends the text of an entity reference; nesting is capped as above.
bool append_ref_text(const xmlNode* ref, qx::Vec<xmlChar>& out, int depth);

bool append_bytes(qx::Vec<xmlChar>& out, const xmlChar* s) {
  if (s == nullptr) return true;
  return out.append(s, strlen(reinterpret_cast<const char*>(s)));
}

// Text of the descendants of root in document order, without recursion on
// the tree's depth; entity references are not entered but replaced.
bool append_descendant_text(const xmlNode* root, qx::Vec<xmlChar>& out, int depth) {
  const xmlNode* cur = root->firstChild;
  while (cur != nullptr && cur != root) {
    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
      if (!append_bytes(out, cur->content)) return false;
    } else if (cur->type == XML_ENTITY_REF_NODE) {
      if (!append_ref_text(cur, out, depth + 1)) return false;
    } else if (cur->firstChild != nullptr && cur->firstChild->parent == cur &&
               cur->type != XML_ENTITY_DECL && cur->type != XML_DTD_NODE) {
      cur = cur->firstChild;
      continue;
    }
    while (cur != root && cur->nextSibling == nullptr) cur = cur->parent;
    if (cur == root || cur == nullptr) break;
    cur = cur->nextSibling;
  }
  return true;
}

bool append_ref_text(const xmlNode* ref, qx::Vec<xmlChar>& out, int depth) {
  xmlEntity* ent = reinterpret_cast<xmlEntity*>(ref->firstChild);
  if (ent == nullptr) ent = xmlGetDocEntity(ref->doc, ref->name);
  if (ent == nullptr) return true;
  if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) return append_bytes(out, ent->content);
  if ((ent->flags & XML_ENT_EXPANDING) != 0 || depth > kMaxEntityNesting) return true;
  ent->flags |= XML_ENT_EXPANDING;
  bool ok = append_descendant_text(reinterpret_cast<xmlNode*>(ent), out, depth);
  ent->flags &= ~XML_ENT_EXPANDING;
  return ok;
}

int parse_att_value(xmlDoc* doc, xmlNode* parent, const xmlChar* value, int len, xmlNode** list,
                    int depth) {
  if (list != nullptr) *list = nullptr;
  xmlNode* head = nullptr;
  if (value != nullptr && len != 0 && value[0] != 0) {
    ValueParser parser(doc, parent, depth);
    if (!parser.parse(value, len < 0 ? nullptr : value + len)) return -1;
    head = parser.release();
  }
  if (parent != nullptr) {
    // Old children are freed only when they are the parent's own.
    xmlNode* old = parent->firstChild;
    if (old != nullptr && old->parent == parent) xmlFreeNodeList(old);
    parent->firstChild = head;
    xmlNode* last = head;
    while (last != nullptr && last->nextSibling != nullptr) last = last->nextSibling;
    parent->lastChild = last;
  }
  if (list != nullptr) *list = head;
  return 0;
}

}  // namespace

namespace qx {

int xmlNodeParseAttValue(xmlDoc* doc, xmlNode* parent, const xmlChar* value, int len,
                         xmlNode** list) {
  return parse_att_value(doc, parent, value, len, list, 0);
}

xmlChar* node_list_raw_text(const xmlNode* list) {
  qx::Vec<xmlChar> out{size_t{0x7FFFFFFF}, 50};
  for (const xmlNode* cur = list; cur != nullptr; cur = cur->nextSibling) {
    bool ok = true;
    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE)
      ok = append_bytes(out, cur->content);
    else if (cur->type == XML_ENTITY_REF_NODE)
      ok = append_ref_text(cur, out, 0);
    if (!ok) return nullptr;
  }
  if (!out.push(0)) return nullptr;
  xmlChar* ret = static_cast<xmlChar*>(xmlMallocAtomic(out.size()));
  if (ret != nullptr) memcpy(ret, out.data(), out.size());
  return ret;
}

}  // namespace qx
