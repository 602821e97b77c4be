// DTD declaration tables: content models (made, copied and freed without
// recursion), element, attribute and notation declarations with their
// placeholder and ordering rules, lookups, table copies and dumps, and the
// one-line rendering of a content model.
#include "quarnix/dtd.h"

#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/hash.h"
#include "quarnix/text.h"
#include "runtime/vec.h"
#include "text/chars.h"
#include "tree/decl_write.h"
#include "tree/dtd_report.h"
#include "tree/tree_internal.h"

// Compiled content models belong to the regular-expression module; the
// reference is weak so that the tables work without it.
extern "C" void xmlRegFreeRegexp(xmlRegexp* regexp) __attribute__((weak));

namespace {

// Error and warning codes handed to QX_VALID_REPORT by the declaration functions below.
constexpr int kErrAttrDefault = 500;
constexpr int kWarAttrRedefined = 501;
constexpr int kErrContentError = 503;
constexpr int kErrElemRedefined = 509;
constexpr int kErrMultipleId = 520;
constexpr int kErrNotationRedefined = 526;

// Views a C string literal as xmlChar text, for comparisons such as the "xmlns" checks.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The dictionary of the DTD's document; new_table and the string helpers use it to decide whether
// names are interned.
xmlDict* dtd_dict(const xmlDtd* dtd) { return qx::doc_dict(dtd->doc); }

// A table tied to the document's dictionary when there is one.
xmlHashTable* new_table(const xmlDtd* dtd) {
  xmlDict* dict = dtd_dict(dtd);
  return dict != nullptr ? xmlHashCreateDict(0, dict) : xmlHashCreate(0);
}

// A qualified name split at its first colon, the prefix copied; a name
// with a leading colon, no colon or the colon last is taken whole.
struct SplitName {
  // Points into the caller's name, so it stays valid only as long as that name does.
  const xmlChar* local = nullptr;
  xmlChar* prefix = nullptr;
  // The prefix is freed here unless take_prefix has handed it to a record first.
  ~SplitName() { xmlFree(prefix); }
  // Returns false only when copying the prefix fails. Example: "svg:rect" gives prefix "svg" and
  // local "rect"; "rect" gives local "rect" and no prefix.
  bool split(const xmlChar* name) {
    int len = 0;
    const xmlChar* l = xmlSplitQName3(name, &len);
    if (l == nullptr) {
      local = name;
      return true;
    }
    prefix = xmlStrndup(name, len);
    local = l;
    return prefix != nullptr;
  }
  // Moves ownership of the prefix to the caller, so the destructor no longer frees it.
  xmlChar* take_prefix() {
    xmlChar* p = prefix;
    prefix = nullptr;
    return p;
  }
};

// ---- Content models ----

// Frees one model node's strings and the node.
void free_content_node(xmlDict* dict, xmlElementContent* c) {
  // Strings made by make_name may be interned in the dictionary, so they are released through
  // free_dict_string with that same dictionary, not by a plain xmlFree.
  qx::free_dict_string(dict, c->name);
  qx::free_dict_string(dict, c->prefix);
  xmlFree(c);
}

// Used by the freeing walk to stop at a node whose kind lies outside PCDATA..OR.
bool valid_kind(const xmlElementContent* c) {
  return c->kind >= XML_CONTENT_PCDATA && c->kind <= XML_CONTENT_OR;
}

// One node with a copy of name (split at its first colon), interned when
// doc has a dictionary.
xmlElementContent* new_content(xmlDoc* doc, const xmlChar* name, int kind) {
  // An unknown kind yields null before anything is allocated.
  if (kind < XML_CONTENT_PCDATA || kind > XML_CONTENT_OR) return nullptr;
  xmlElementContent* c = static_cast<xmlElementContent*>(xmlMalloc(sizeof(xmlElementContent)));
  if (c == nullptr) return nullptr;
  // Zeroing leaves every link null, so a new node is its own root until it is linked in.
  memset(c, 0, sizeof(*c));
  c->kind = static_cast<xmlElementContentKind>(kind);
  c->occurrence = XML_OCCUR_ONCE;
  if (name != nullptr) {
    int len = 0;
    const xmlChar* local = xmlSplitQName3(name, &len);
    // Example: "x:item" stores prefix "x" (the first len bytes) and name "item"; "item" is stored
    // whole with no prefix.
    if (local == nullptr) {
      c->name = qx::make_name(doc, name);
    } else {
      c->prefix = qx::make_name(doc, name, len);
      // When the prefix fails the name stays null, so the check below frees the node on either
      // failure.
      c->name = c->prefix != nullptr ? qx::make_name(doc, local) : nullptr;
    }
    if (c->name == nullptr) {
      free_content_node(qx::doc_dict(doc), c);
      return nullptr;
    }
  }
  return c;
}

// A copy of one node (strings of src copied or interned, no links).
xmlElementContent* copy_content_node(xmlDoc* doc, const xmlElementContent* src) {
  // A null name keeps new_content from splitting again; the name and prefix of src are copied as
  // they already stand, after the kind check of new_content.
  xmlElementContent* c = new_content(doc, nullptr, src->kind);
  if (c == nullptr) return nullptr;
  c->occurrence = src->occurrence;
  bool ok = true;
  if (src->name != nullptr) ok = (c->name = qx::make_name(doc, src->name)) != nullptr;
  if (ok && src->prefix != nullptr) ok = (c->prefix = qx::make_name(doc, src->prefix)) != nullptr;
  if (!ok) {
    free_content_node(qx::doc_dict(doc), c);
    return nullptr;
  }
  return c;
}

// ---- Declaration records ----

void free_element_decl(xmlElement* elem) {
  if (elem == nullptr) return;
  // The record is taken off the DTD's child list before it is freed.
  qx::xmlUnlinkNodeInternal(reinterpret_cast<xmlNode*>(elem));
  xmlFreeDocElementContent(elem->doc, elem->contentModel);
  // Element names and prefixes are plain copies (xmlStrdup in new_element_decl, or from
  // SplitName), so they are freed directly rather than through the dictionary.
  xmlFree(const_cast<xmlChar*>(elem->name));
  xmlFree(const_cast<xmlChar*>(elem->prefix));
  // The regexp release is weak, so it is called only when it is linked in; without it a compiled
  // automaton is not released here.
  if (elem->contentAutomaton != nullptr && xmlRegFreeRegexp != nullptr)
    xmlRegFreeRegexp(elem->contentAutomaton);
  xmlFree(elem);
}

void free_attribute_decl(xmlAttribute* attr) {
  // Attribute strings come from make_name, so they go back through the document's dictionary.
  if (attr == nullptr) return;
  qx::xmlUnlinkNodeInternal(reinterpret_cast<xmlNode*>(attr));
  xmlFreeEnumeration(attr->enumValues);
  xmlDict* dict = qx::doc_dict(attr->doc);
  qx::free_dict_string(dict, attr->name);
  qx::free_dict_string(dict, attr->elementName);
  qx::free_dict_string(dict, attr->prefix);
  qx::free_dict_string(dict, attr->defaultValue);
  xmlFree(attr);
}

void free_notation(xmlNotation* nota) {
  if (nota == nullptr) return;
  // Notation strings are plain xmlStrdup copies.
  xmlFree(const_cast<xmlChar*>(nota->name));
  xmlFree(const_cast<xmlChar*>(nota->publicId));
  xmlFree(const_cast<xmlChar*>(nota->systemId));
  xmlFree(nota);
}

// Adapters with the hash-table deallocator signature; the key argument is unused.
void element_dealloc(void* payload, const xmlChar*) {
  free_element_decl(static_cast<xmlElement*>(payload));
}
void attribute_dealloc(void* payload, const xmlChar*) {
  free_attribute_decl(static_cast<xmlAttribute*>(payload));
}
void notation_dealloc(void* payload, const xmlChar*) {
  free_notation(static_cast<xmlNotation*>(payload));
}

// A new element declaration (owned name, prefix taken over), not in any
// table or list.
xmlElement* new_element_decl(xmlDtd* dtd, const xmlChar* local, xmlChar* prefix) {
  // Ownership of prefix is taken on every path: it is freed here on a failed allocation and by
  // free_element_decl afterwards.
  xmlElement* elem = static_cast<xmlElement*>(xmlMalloc(sizeof(xmlElement)));
  if (elem == nullptr) {
    xmlFree(prefix);
    return nullptr;
  }
  // contentType is left zeroed, and xmlAddElementDecl treats XML_DECL_UNDEFINED as a placeholder
  // to be filled in by a later ELEMENT declaration.
  memset(elem, 0, sizeof(*elem));
  elem->type = XML_ELEMENT_DECL;
  elem->doc = dtd->doc;
  elem->prefix = prefix;
  elem->name = xmlStrdup(local);
  if (elem->name == nullptr) {
    free_element_decl(elem);
    return nullptr;
  }
  return elem;
}

// Appends the record as the last child of the DTD node and points it at the DTD and its document;
// records are assumed to share xmlNode's link layout.
void append_to_dtd(xmlDtd* dtd, void* record) {
  xmlNode* node = static_cast<xmlNode*>(record);
  node->parent = reinterpret_cast<xmlNode*>(dtd);
  node->doc = dtd->doc;
  node->nextSibling = nullptr;
  node->prevSibling = dtd->lastChild;
  if (dtd->lastChild == nullptr)
    dtd->firstChild = node;
  else
    dtd->lastChild->nextSibling = node;
  dtd->lastChild = node;
}

// ---- Lexical checks of default values ----

bool is_blank_char(int c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// Name characters of the current rules, or of the older edition when the
// document was parsed with them.
bool name_start(int c, bool old) {
  // The older edition's name characters come from the character-class tables; the current rules
  // use the code-point ranges below.
  if (old) return qx::is_letter(c) || c == '_' || c == ':';
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(int c, bool old) {
  // Example: '-' and '.' may continue a name but cannot start one under either rule set.
  if (old)
    return qx::is_letter(c) || qx::is_digit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
           qx::is_combining(c) || qx::is_extender(c);
  return name_start(c, false) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The character at p (0 at the end, -1 when malformed) and its length.
int peek(const xmlChar* p, int* len) {
  // At the terminating zero the length is 0, so callers stop without advancing.
  if (*p == 0) {
    *len = 0;
    return 0;
  }
  *len = 4;
  // Allows up to four bytes; a malformed or truncated sequence yields -1, which callers treat like
  // the end.
  int c = xmlGetUTF8Char(p, len);
  return (c < 0 || *len == 0) ? -1 : c;
}

// Scans a Name (start required) or an Nmtoken at p; null when none.
const xmlChar* scan_token(const xmlChar* p, bool nmtoken, bool old) {
  // Returns the position just past the token. Example: on "ab c" it returns a pointer to " c".
  int len;
  int c = peek(p, &len);
  // c <= 0 covers both the end of the text and a malformed byte, so an empty value is never a
  // token.
  if (c <= 0 || !(nmtoken ? name_char(c, old) : name_start(c, old))) return nullptr;
  p += len;
  while ((c = peek(p, &len)) > 0 && name_char(c, old)) p += len;
  return p;
}

// Names and Nmtokens lists: tokens separated by spaces; Nmtokens also allow
// leading blanks and trailing spaces.
bool valid_list(const xmlChar* p, bool nmtoken, bool old) {
  // Only tab, newline, carriage return and space are skipped, and only for Nmtokens.
  if (nmtoken)
    while (is_blank_char(*p)) ++p;
  for (;;) {
    p = scan_token(p, nmtoken, old);
    if (p == nullptr) return false;
    if (*p == 0) return true;
    // Only the space separates tokens; a tab or newline between them makes the list invalid.
    if (*p != 0x20) return false;
    while (*p == 0x20) ++p;
    // A trailing space is accepted for Nmtokens but not for Names. Example: "a b " is a valid
    // NMTOKENS value and an invalid IDREFS value; " a" is invalid for IDREFS too.
    if (*p == 0) return nmtoken;
  }
}

bool valid_default(const xmlDoc* doc, int type, const xmlChar* value) {
  // The XML_DOC_OLD_XML10 property chooses the older name rules; a null document uses the current
  // ones.
  bool old = doc != nullptr && (doc->docProperties & XML_DOC_OLD_XML10) != 0;
  const xmlChar* end;
  switch (type) {
    case XML_ATTR_TYPE_ID:
    case XML_ATTR_TYPE_IDREF:
    case XML_ATTR_TYPE_ENTITY:
    // Single-name types must be one Name filling the whole value.
    case XML_ATTR_TYPE_NOTATION:
      end = scan_token(value, false, old);
      return end != nullptr && *end == 0;
    case XML_ATTR_TYPE_IDREFS:
    case XML_ATTR_TYPE_ENTITIES:
      return valid_list(value, false, old);
    case XML_ATTR_TYPE_NMTOKEN:
      end = scan_token(value, true, old);
      return end != nullptr && *end == 0;
    case XML_ATTR_TYPE_NMTOKENS:
    // An enumeration default is checked only as an Nmtokens list, not against the enumerated
    // values.
    case XML_ATTR_TYPE_ENUMERATION:
      return valid_list(value, true, old);
    // CDATA, and any other type, accepts every default value.
    default:
      return true;
  }
}

bool is_xmlns_decl(const xmlAttribute* a) {
  // True for an unprefixed "xmlns" or for any name with the "xmlns" prefix.
  return (a->prefix == nullptr && xmlStrEqual(a->name, X("xmlns"))) ||
         xmlStrEqual(a->prefix, X("xmlns"));
}

// ---- Table copies ----

void* copy_element(void* payload, const xmlChar*) {
  // Hash-copy callback: copies a declaration's name, prefix, content type and model, but not its
  // document, attribute list or compiled automaton, and does not link the copy into any DTD.
  const xmlElement* src = static_cast<const xmlElement*>(payload);
  xmlElement* elem = static_cast<xmlElement*>(xmlMalloc(sizeof(xmlElement)));
  if (elem == nullptr) return nullptr;
  memset(elem, 0, sizeof(*elem));
  elem->type = XML_ELEMENT_DECL;
  elem->contentType = src->contentType;
  // Each dup call's result is checked together through dup.ok() before the model is copied.
  qx::StrdupRun dup;
  elem->name = dup(src->name);
  elem->prefix = dup(src->prefix);
  bool ok = dup.ok();
  if (ok && src->contentModel != nullptr)
    ok = (elem->contentModel = xmlCopyDocElementContent(nullptr, src->contentModel)) != nullptr;
  // free_element_decl frees whatever part of the copy was made.
  if (!ok) {
    free_element_decl(elem);
    return nullptr;
  }
  return elem;
}

// Hash-copy callback: the copy has no document and no nextInElement link; those belong to the DTD
// it was taken from.
void* copy_attribute(void* payload, const xmlChar*) {
  const xmlAttribute* src = static_cast<const xmlAttribute*>(payload);
  xmlAttribute* attr = static_cast<xmlAttribute*>(xmlMalloc(sizeof(xmlAttribute)));
  if (attr == nullptr) return nullptr;
  memset(attr, 0, sizeof(*attr));
  attr->type = XML_ATTRIBUTE_DECL;
  attr->valueType = src->valueType;
  attr->defaultMode = src->defaultMode;
  qx::StrdupRun dup;
  attr->name = dup(src->name);
  attr->elementName = dup(src->elementName);
  attr->prefix = dup(src->prefix);
  attr->defaultValue = dup(src->defaultValue);
  bool ok = dup.ok();
  // The enumeration list is copied whole, in order.
  if (ok && src->enumValues != nullptr)
    ok = (attr->enumValues = xmlCopyEnumeration(src->enumValues)) != nullptr;
  if (!ok) {
    free_attribute_decl(attr);
    return nullptr;
  }
  return attr;
}

// Hash-copy callback for notations; only the three strings are carried over.
void* copy_notation(void* payload, const xmlChar*) {
  const xmlNotation* src = static_cast<const xmlNotation*>(payload);
  xmlNotation* nota = static_cast<xmlNotation*>(xmlMalloc(sizeof(xmlNotation)));
  if (nota == nullptr) return nullptr;
  memset(nota, 0, sizeof(*nota));
  qx::StrdupRun dup;
  nota->name = dup(src->name);
  nota->publicId = dup(src->publicId);
  nota->systemId = dup(src->systemId);
  if (!dup.ok()) {
    free_notation(nota);
    return nullptr;
  }
  return nota;
}

// ---- Rendering ----

// Deeper models are cut with " ..." rather than recursed into further.
constexpr int kMaxRenderDepth = 256;

// Appends " ..." (when it fits and the text does not already end with a
// dot) and marks the rendering as cut: nothing is added after it.
void append_dots(char* buf, int size, bool* cut) {
  // " ..." takes four bytes and the zero one more, hence the need for more than four free bytes.
  int len = static_cast<int>(strlen(buf));
  // The dot test keeps two cuts from stacking " ... ..." onto the text.
  if (size - len > 4 && (len == 0 || buf[len - 1] != '.')) strcat(buf, " ...");
  *cut = true;
}

// Appends the rendering of c to the zero-terminated text already in buf; englob puts parentheses
// around it. Once *cut is set, every later call adds nothing.
void render(char* buf, int size, const xmlElementContent* c, bool englob, int depth, bool* cut) {
  if (c == nullptr || *cut) return;
  int len = static_cast<int>(strlen(buf));
  // At least 50 free bytes are needed before any node is started; with fewer, or past the depth
  // limit, the text ends in " ...".
  if (size - len < 50 || depth > kMaxRenderDepth) {
    append_dots(buf, size, cut);
    return;
  }
  // Example: a SEQ of a and an OR of b and c, rendered with englob, gives "(a , (b | c))".
  if (englob) strcat(buf, "(");
  switch (c->kind) {
    case XML_CONTENT_PCDATA:
      strcat(buf, "#PCDATA");
      break;
    case XML_CONTENT_ELEMENT: {
      int qlen = xmlStrlen(c->name);
      if (c->prefix != nullptr) qlen += xmlStrlen(c->prefix) + 1;
      // The qualified name plus ten bytes must fit, or the text is cut rather than truncated
      // mid-name.
      if (size - len < qlen + 10) {
        append_dots(buf, size, cut);
        return;
      }
      if (c->prefix != nullptr) {
        strcat(buf, reinterpret_cast<const char*>(c->prefix));
        strcat(buf, ":");
      }
      if (c->name != nullptr) strcat(buf, reinterpret_cast<const char*>(c->name));
      break;
    }
    case XML_CONTENT_SEQ:
    case XML_CONTENT_OR: {
      const xmlElementContent* first = c->firstOperand;
      // A group as first operand is always parenthesized.
      bool group1 =
          first != nullptr && (first->kind == XML_CONTENT_SEQ || first->kind == XML_CONTENT_OR);
      render(buf, size, first, group1, depth + 1, cut);
      if (*cut) return;
      len = static_cast<int>(strlen(buf));
      if (size - len < 50) {
        append_dots(buf, size, cut);
        return;
      }
      // The free space is checked again after the first operand, before the separator.
      strcat(buf, c->kind == XML_CONTENT_SEQ ? " , " : " | ");
      const xmlElementContent* second = c->secondOperand;
      // A second operand is parenthesized when its operator differs from c's, or when it is not an
      // element and carries an occurrence. Example: a SEQ nested in a SEQ with '*' gets "(...)*"
      // while a plain nested SEQ does not.
      bool group2 = second != nullptr &&
                    ((second->kind == XML_CONTENT_OR && c->kind == XML_CONTENT_SEQ) ||
                     (second->kind == XML_CONTENT_SEQ && c->kind == XML_CONTENT_OR) ||
                     (second->kind != XML_CONTENT_ELEMENT && second->occurrence != XML_OCCUR_ONCE));
      render(buf, size, second, group2, depth + 1, cut);
      if (*cut) return;
      break;
    }
    default:
      break;
  }
  // With two or fewer bytes left, neither the closing parenthesis nor the occurrence mark is
  // added.
  if (size - static_cast<int>(strlen(buf)) <= 2) return;
  if (englob) strcat(buf, ")");
  switch (c->occurrence) {
    case XML_OCCUR_OPT:
      strcat(buf, "?");
      break;
    case XML_OCCUR_MULT:
      strcat(buf, "*");
      break;
    case XML_OCCUR_PLUS:
      strcat(buf, "+");
      break;
    default:
      break;
  }
}

// Public dumps write characters above U+007F of default values as references.
void write_attribute_ascii(const qx::DeclSink& sink, const xmlAttribute* attr) {
  // The public buffer dumps use this writer, so they always write non-ASCII default-value
  // characters as references.
  qx::write_attribute_decl(sink, attr, true);
}

}  // namespace

extern "C" {

// name may be qualified; it is split at its first colon and interned when doc has a dictionary.
QUARNIX_API xmlElementContentPtr xmlNewDocElementContent(xmlDocPtr doc, const xmlChar* name,
                                                         int kind) {
  return new_content(doc, name, kind);
}

QUARNIX_API xmlElementContentPtr xmlNewElementContent(const xmlChar* name, int kind) {
  // Without a document the strings are plain copies.
  return new_content(nullptr, name, kind);
}

QUARNIX_API void xmlFreeDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
  if (cur == nullptr) return;
  // The dictionary must be the one the model's strings were made with, so callers pass the same
  // document used to create or copy it.
  xmlDict* dict = qx::doc_dict(doc);
  xmlElementContent* root = cur;
  // Post-order through the parent links; the root's own parent may be the
  // adoption marker, so the walk never looks above it.
  for (;;) {
    // Example: SEQ(a, OR(b, c)) is freed in the order a, b, c, OR, SEQ; each freed child's slot in
    // its parent is cleared first, so the parent later looks like a leaf.
    if (!valid_kind(cur)) return;
    // The descent prefers the first operand and takes the second only when the first is gone.
    while (cur->firstOperand != nullptr || cur->secondOperand != nullptr) {
      cur = cur->firstOperand != nullptr ? cur->firstOperand : cur->secondOperand;
      if (!valid_kind(cur)) return;
    }
    if (cur == root) {
      free_content_node(dict, cur);
      return;
    }
    xmlElementContent* parent = cur->parent;
    // A node other than the root with no parent ends the walk, leaving the rest unfreed.
    if (parent == nullptr) return;
    if (parent->firstOperand == cur)
      parent->firstOperand = nullptr;
    else if (parent->secondOperand == cur)
      parent->secondOperand = nullptr;
    else
      return;  // broken links: stop rather than free what is not ours
    free_content_node(dict, cur);
    cur = parent;
  }
}

QUARNIX_API void xmlFreeElementContent(xmlElementContentPtr cur) {
  // The same walk without a dictionary, for models made without a document.
  xmlFreeDocElementContent(nullptr, cur);
}

QUARNIX_API xmlElementContentPtr xmlCopyDocElementContent(xmlDocPtr doc, xmlElementContentPtr cur) {
  if (cur == nullptr) return nullptr;
  // The root copy keeps a null parent; every copied child gets its parent link set before it is
  // pushed, so the free on failure can walk the partial tree.
  xmlElementContent* root = copy_content_node(doc, cur);
  if (root == nullptr) return nullptr;
  struct Pair {
    const xmlElementContent* src;
    xmlElementContent* dst;
  };
  // An explicit stack of source/copy pairs replaces recursion, so deep models cannot exhaust the
  // call stack.
  qx::Vec<Pair> todo;
  bool ok = todo.push(Pair{cur, root});
  while (ok && !todo.empty()) {
    Pair p = todo.back();
    todo.pop_back();
    for (int side = 0; side < 2 && ok; ++side) {
      const xmlElementContent* s = side == 0 ? p.src->firstOperand : p.src->secondOperand;
      if (s == nullptr) continue;
      xmlElementContent* d = copy_content_node(doc, s);
      if (d == nullptr) {
        ok = false;
        break;
      }
      d->parent = p.dst;
      (side == 0 ? p.dst->firstOperand : p.dst->secondOperand) = d;
      ok = todo.push(Pair{s, d});
    }
  }
  if (!ok) {
    // A failed push or node copy frees the whole partial copy; the source model is not touched.
    xmlFreeDocElementContent(doc, root);
    return nullptr;
  }
  return root;
}

QUARNIX_API xmlElementContentPtr xmlCopyElementContent(xmlElementContentPtr cur) {
  return xmlCopyDocElementContent(nullptr, cur);
}

QUARNIX_API void xmlSnprintfElementContent(char* buf, int size, xmlElementContentPtr content,
                                           int englob) {
  // buf must already hold a zero-terminated string (empty for a fresh render), since render
  // appends with strlen and strcat.
  if (buf == nullptr || size <= 0) return;
  bool cut = false;
  // depth starts at 0; render stops at the depth limit and when the free space runs low.
  render(buf, size, content, englob != 0, 0, &cut);
}

QUARNIX_API void xmlSprintfElementContent(char*, xmlElementContentPtr, int) {}

QUARNIX_API xmlEnumerationPtr xmlCreateEnumeration(const xmlChar* value) {
  xmlEnumeration* e = static_cast<xmlEnumeration*>(xmlMalloc(sizeof(xmlEnumeration)));
  // A null value gives an entry with a null value rather than a failure.
  if (e == nullptr) return nullptr;
  e->next = nullptr;
  e->value = nullptr;
  if (value != nullptr && (e->value = xmlStrdup(value)) == nullptr) {
    xmlFree(e);
    return nullptr;
  }
  return e;
}

QUARNIX_API void xmlFreeEnumeration(xmlEnumerationPtr list) {
  while (list != nullptr) {
    xmlEnumeration* next = list->next;
    xmlFree(const_cast<xmlChar*>(list->value));
    xmlFree(list);
    list = next;
  }
}

// Builds the copy in the same order through a tail pointer; an empty list and a failed copy both
// return null, and on failure the partial copy is freed.
QUARNIX_API xmlEnumerationPtr xmlCopyEnumeration(xmlEnumerationPtr list) {
  xmlEnumeration* head = nullptr;
  xmlEnumeration** tail = &head;
  for (; list != nullptr; list = list->next) {
    xmlEnumeration* e = xmlCreateEnumeration(list->value);
    if (e == nullptr) {
      xmlFreeEnumeration(head);
      return nullptr;
    }
    *tail = e;
    tail = &e->next;
  }
  return head;
}

QUARNIX_API xmlElementPtr xmlGetDtdQElementDesc(xmlDtdPtr dtd, const xmlChar* name,
                                                const xmlChar* prefix) {
  if (dtd == nullptr || name == nullptr || dtd->elements == nullptr) return nullptr;
  // Elements are keyed by local name and prefix; a null prefix finds only unprefixed declarations.
  return static_cast<xmlElement*>(xmlHashLookup2(dtd->elements, name, prefix));
}

QUARNIX_API xmlElementPtr xmlGetDtdElementDesc(xmlDtdPtr dtd, const xmlChar* name) {
  // Splits a qualified name before the keyed lookup; null is also returned when copying the prefix
  // fails.
  if (dtd == nullptr || name == nullptr || dtd->elements == nullptr) return nullptr;
  SplitName qn;
  if (!qn.split(name)) return nullptr;
  return xmlGetDtdQElementDesc(dtd, qn.local, qn.prefix);
}

QUARNIX_API xmlAttributePtr xmlGetDtdQAttrDesc(xmlDtdPtr dtd, const xmlChar* elem,
                                               const xmlChar* name, const xmlChar* prefix) {
  if (dtd == nullptr || name == nullptr || elem == nullptr || dtd->attributes == nullptr)
    return nullptr;
  // Attributes are keyed by attribute name, prefix and element name, in that order.
  return static_cast<xmlAttribute*>(xmlHashLookup3(dtd->attributes, name, prefix, elem));
}

QUARNIX_API xmlAttributePtr xmlGetDtdAttrDesc(xmlDtdPtr dtd, const xmlChar* elem,
                                              const xmlChar* name) {
  if (dtd == nullptr || name == nullptr || elem == nullptr || dtd->attributes == nullptr)
    return nullptr;
  SplitName qn;
  // Only the attribute name is split; elem is used as given.
  if (!qn.split(name)) return nullptr;
  return xmlGetDtdQAttrDesc(dtd, elem, qn.local, qn.prefix);
}

QUARNIX_API xmlNotationPtr xmlGetDtdNotationDesc(xmlDtdPtr dtd, const xmlChar* name) {
  if (dtd == nullptr || name == nullptr || dtd->notations == nullptr) return nullptr;
  return static_cast<xmlNotation*>(xmlHashLookup(dtd->notations, name));
}

QUARNIX_API xmlElementPtr xmlAddElementDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                            const xmlChar* name, int type,
                                            xmlElementContentPtr content) {
  if (dtd == nullptr || name == nullptr) return nullptr;
  // EMPTY and ANY must come without a model; MIXED and CHILDREN must come with one. Any other type
  // is reported as an argument error.
  switch (type) {
    case XML_DECL_EMPTY:
      if (content != nullptr) {
        QX_VALID_REPORT(ctxt, nullptr, kErrContentError, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                        "xmlAddElementDecl: content != NULL for EMPTY\n");
        return nullptr;
      }
      break;
    case XML_DECL_ANY:
      if (content != nullptr) {
        QX_VALID_REPORT(ctxt, nullptr, kErrContentError, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                        "xmlAddElementDecl: content != NULL for ANY\n");
        return nullptr;
      }
      break;
    case XML_DECL_MIXED:
      if (content == nullptr) {
        QX_VALID_REPORT(ctxt, nullptr, kErrContentError, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                        "xmlAddElementDecl: content == NULL for MIXED\n");
        return nullptr;
      }
      break;
    case XML_DECL_CHILDREN:
      if (content == nullptr) {
        QX_VALID_REPORT(ctxt, nullptr, kErrContentError, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                        "xmlAddElementDecl: content == NULL for ELEMENT\n");
        return nullptr;
      }
      break;
    default:
      QX_VALID_REPORT(ctxt, nullptr, XML_ERR_ARGUMENT, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                      "xmlAddElementDecl: invalid type\n");
      return nullptr;
  }
  SplitName qn;
  if (!qn.split(name)) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  // The element table is made on the first declaration.
  if (dtd->elements == nullptr && (dtd->elements = new_table(dtd)) == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  xmlElement* elem = static_cast<xmlElement*>(xmlHashLookup2(dtd->elements, qn.local, qn.prefix));
  // An existing record of XML_DECL_UNDEFINED is a placeholder left by an ATTLIST and may still be
  // completed; anything else is a redefinition.
  if (elem != nullptr && elem->contentType != XML_DECL_UNDEFINED) {
    QX_VALID_REPORT(ctxt, dtd, kErrElemRedefined, XML_ERR_ERROR, name, nullptr, nullptr,
                    "Redefinition of element %s\n", reinterpret_cast<const char*>(name));
    return nullptr;
  }
  // A placeholder of the internal subset (made by an earlier ATTLIST)
  // gives way to the real declaration, which takes over its attributes.
  xmlAttribute* kept_attrs = nullptr;
  xmlDoc* doc = dtd->doc;
  if (doc != nullptr && doc->intSubset != nullptr && doc->intSubset->elements != nullptr) {
    xmlElement* ph =
        static_cast<xmlElement*>(xmlHashLookup2(doc->intSubset->elements, qn.local, qn.prefix));
    if (ph != nullptr && ph->contentType == XML_DECL_UNDEFINED) {
      kept_attrs = ph->attributeDecls;
      ph->attributeDecls = nullptr;
      // Removed with a null deallocator so the hash does not free it; it is freed just below,
      // after its attribute list has been taken.
      xmlHashRemoveEntry2(doc->intSubset->elements, qn.local, qn.prefix, nullptr);
      // When dtd is the internal subset itself, the placeholder found above is the one being
      // freed, so a new record is made instead.
      if (ph == elem) elem = nullptr;
      free_element_decl(ph);
    }
  }
  bool created = false;
  if (elem != nullptr) {
    // A placeholder of this (external) subset is reused.
    if (kept_attrs != nullptr) {
      // Attributes carried from the internal placeholder are appended after those already on the
      // reused record.
      xmlAttribute** tail = &elem->attributeDecls;
      while (*tail != nullptr) tail = &(*tail)->nextInElement;
      *tail = kept_attrs;
    }
  } else {
    // The prefix moves into the new record, and new_element_decl frees it if it fails.
    elem = new_element_decl(dtd, qn.local, qn.take_prefix());
    // xmlHashAdd2 must return 1 (added); any other result drops the new record.
    if (elem == nullptr || xmlHashAdd2(dtd->elements, elem->name, elem->prefix, elem) != 1) {
      free_element_decl(elem);
      qx::valid_oom(ctxt);
      return nullptr;
    }
    created = true;
    // A new record takes over the attributes of any internal-subset placeholder.
    elem->attributeDecls = kept_attrs;
  }
  if (content != nullptr) {
    xmlElementContent* model;
    if (ctxt != nullptr && (ctxt->flags & VALID_FLAG_IN_PARSER) != 0) {
      // Adopted: the parser frees a model after the call only while its
      // root's parent is still null.
      model = content;
      // The marker value is never dereferenced here; the freeing walk never looks above the root,
      // so a model whose root carries it can still be freed.
      model->parent = reinterpret_cast<xmlElementContent*>(1);
    } else {
      // Outside the parser the caller keeps its model and the declaration owns a copy, interned in
      // the DTD's document.
      model = xmlCopyDocElementContent(doc, content);
      if (model == nullptr) {
        if (created) {
          // The carried-over attribute list is detached before the new record is removed and freed
          // by element_dealloc.
          elem->attributeDecls = nullptr;
          xmlHashRemoveEntry2(dtd->elements, elem->name, elem->prefix, element_dealloc);
        }
        qx::valid_oom(ctxt);
        return nullptr;
      }
    }
    elem->contentModel = model;
  }
  // The type is set only after every step that can fail, so a failed call leaves a reused
  // placeholder still a placeholder.
  elem->contentType = static_cast<xmlDeclaredContent>(type);
  // Only completed declarations join the DTD's child list; placeholders stay in the table alone.
  append_to_dtd(dtd, elem);
  return elem;
}

QUARNIX_API xmlAttributePtr xmlAddAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                                const xmlChar* elem, const xmlChar* name,
                                                const xmlChar* prefix, int type, int def,
                                                const xmlChar* defaultValue,
                                                xmlEnumerationPtr tree) {
  // The enumeration tree is owned by this call on every path, so each early return frees it.
  if (dtd == nullptr || name == nullptr || elem == nullptr) {
    xmlFreeEnumeration(tree);
    return nullptr;
  }
  if (type < XML_ATTR_TYPE_CDATA || type > XML_ATTR_TYPE_NOTATION || def < XML_ATTR_DEFAULT_NONE ||
      def > XML_ATTR_DEFAULT_FIXED) {
    QX_VALID_REPORT(ctxt, nullptr, XML_ERR_ARGUMENT, XML_ERR_ERROR, nullptr, nullptr, nullptr,
                    "xmlAddAttributeDecl: invalid type\n");
    xmlFreeEnumeration(tree);
    return nullptr;
  }
  xmlDoc* doc = dtd->doc;
  // An invalid default is reported and dropped, but the declaration is still added without it, and
  // the context is marked invalid.
  if (defaultValue != nullptr && !valid_default(doc, type, defaultValue)) {
    QX_VALID_REPORT(ctxt, dtd, kErrAttrDefault, XML_ERR_ERROR, name, elem, defaultValue,
                    "Attribute %s of %s: invalid default value\n",
                    reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(elem));
    if (ctxt != nullptr) ctxt->valid = 0;
    defaultValue = nullptr;
  }
  // The internal subset wins over the external one.
  if (doc != nullptr && doc->extSubset == dtd && doc->intSubset != nullptr &&
      doc->intSubset->attributes != nullptr &&
      xmlHashLookup3(doc->intSubset->attributes, name, prefix, elem) != nullptr) {
    // Returns null without a report when the internal subset already declares this attribute.
    xmlFreeEnumeration(tree);
    return nullptr;
  }
  if (dtd->attributes == nullptr && (dtd->attributes = new_table(dtd)) == nullptr) {
    xmlFreeEnumeration(tree);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  xmlAttribute* ret = static_cast<xmlAttribute*>(xmlMalloc(sizeof(xmlAttribute)));
  if (ret == nullptr) {
    xmlFreeEnumeration(tree);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  memset(ret, 0, sizeof(*ret));
  ret->type = XML_ATTRIBUTE_DECL;
  ret->doc = doc;
  ret->valueType = static_cast<xmlAttributeType>(type);
  ret->defaultMode = static_cast<xmlAttributeDefault>(def);
  ret->enumValues = tree;
  // Strings go through make_name, so they may be interned in the document's dictionary;
  // free_attribute_decl undoes either form.
  bool ok = (ret->name = qx::make_name(doc, name)) != nullptr &&
            (ret->elementName = qx::make_name(doc, elem)) != nullptr;
  if (ok && prefix != nullptr) ok = (ret->prefix = qx::make_name(doc, prefix)) != nullptr;
  if (ok && defaultValue != nullptr)
    ok = (ret->defaultValue = qx::make_name(doc, defaultValue)) != nullptr;
  if (!ok) {
    free_attribute_decl(ret);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  // The element's declaration, or a placeholder kept in the table only.
  SplitName qn;
  // elem is split to find or create its element record under local name and prefix.
  if (!qn.split(elem)) {
    free_attribute_decl(ret);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  if (dtd->elements == nullptr && (dtd->elements = new_table(dtd)) == nullptr) {
    free_attribute_decl(ret);
    qx::valid_oom(ctxt);
    return nullptr;
  }
  xmlElement* edecl = static_cast<xmlElement*>(xmlHashLookup2(dtd->elements, qn.local, qn.prefix));
  bool placeholder = false;
  if (edecl == nullptr) {
    // The placeholder stays out of the DTD's child list and has XML_DECL_UNDEFINED until a real
    // ELEMENT declaration completes it.
    edecl = new_element_decl(dtd, qn.local, qn.take_prefix());
    if (edecl == nullptr || xmlHashAdd2(dtd->elements, edecl->name, edecl->prefix, edecl) != 1) {
      free_element_decl(edecl);
      free_attribute_decl(ret);
      qx::valid_oom(ctxt);
      return nullptr;
    }
    placeholder = true;
  }
  // Keyed by name, prefix and element name, the same order the lookups use.
  int res = xmlHashAdd3(dtd->attributes, ret->name, ret->prefix, ret->elementName, ret);
  if (res != 1) {
    // A placeholder made only for this attribute is dropped again so that a failed call leaves no
    // trace in the element table.
    if (placeholder)
      xmlHashRemoveEntry2(dtd->elements, edecl->name, edecl->prefix, element_dealloc);
    // A result of 0 means the attribute was already declared: a warning, not an error, and the
    // first declaration is kept.
    if (res == 0) {
      QX_VALID_REPORT(ctxt, dtd, kWarAttrRedefined, XML_ERR_WARNING, name, elem, nullptr,
                      "Attribute %s of element %s: already defined\n",
                      reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(elem));
    } else {
      qx::valid_oom(ctxt);
    }
    free_attribute_decl(ret);
    return nullptr;
  }
  if (type == XML_ATTR_TYPE_ID) {
    int ids = 0;
    // Counts the ID attributes already on the element; every one past the first is reported by
    // name.
    for (const xmlAttribute* a = edecl->attributeDecls; a != nullptr; a = a->nextInElement) {
      if (a->valueType != XML_ATTR_TYPE_ID) continue;
      if (++ids > 1)
        QX_VALID_REPORT(ctxt, dtd, kErrMultipleId, XML_ERR_ERROR, elem, a->name, nullptr,
                        "Element %s has too many ID attributes defined : %s\n",
                        reinterpret_cast<const char*>(elem),
                        reinterpret_cast<const char*>(a->name));
    }
    // Example: an element with one ID attribute "a" gaining ID "b" gives ids 1, so "b" is reported
    // and the context marked invalid; the declaration is still added.
    if (ids > 0) {
      QX_VALID_REPORT(ctxt, dtd, kErrMultipleId, XML_ERR_ERROR, elem, name, nullptr,
                      "Element %s has too may ID attributes defined : %s\n",
                      reinterpret_cast<const char*>(elem), reinterpret_cast<const char*>(name));
      if (ctxt != nullptr) ctxt->valid = 0;
    }
  }
  // Namespace declarations first (latest first); any other declaration
  // goes after the first entry that is not one.
  if (is_xmlns_decl(ret) || edecl->attributeDecls == nullptr) {
    // Namespace declarations go to the head, so the latest one is first.
    ret->nextInElement = edecl->attributeDecls;
    edecl->attributeDecls = ret;
  } else {
    // Example: with [xmlns:x, id, z], adding y gives [xmlns:x, id, y, z]; with only xmlns entries
    // the new one goes at the end.
    xmlAttribute* at = edecl->attributeDecls;
    while (at->nextInElement != nullptr && is_xmlns_decl(at)) at = at->nextInElement;
    ret->nextInElement = at->nextInElement;
    at->nextInElement = ret;
  }
  // The attribute joins both its element's list and the DTD's child list.
  append_to_dtd(dtd, ret);
  return ret;
}

QUARNIX_API xmlNotationPtr xmlAddNotationDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd,
                                              const xmlChar* name, const xmlChar* publicId,
                                              const xmlChar* systemId) {
  // At least one of the public and system identifiers is required.
  if (dtd == nullptr || name == nullptr || (publicId == nullptr && systemId == nullptr))
    return nullptr;
  if (dtd->notations == nullptr && (dtd->notations = new_table(dtd)) == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  xmlNotation* nota = static_cast<xmlNotation*>(xmlMalloc(sizeof(xmlNotation)));
  if (nota == nullptr) {
    qx::valid_oom(ctxt);
    return nullptr;
  }
  memset(nota, 0, sizeof(*nota));
  // Notation strings are plain copies, matching free_notation.
  bool ok = (nota->name = xmlStrdup(name)) != nullptr;
  if (ok && publicId != nullptr) ok = (nota->publicId = xmlStrdup(publicId)) != nullptr;
  if (ok && systemId != nullptr) ok = (nota->systemId = xmlStrdup(systemId)) != nullptr;
  // A failed copy is treated as -1, so it takes the out-of-memory path below.
  int res = ok ? xmlHashAdd(dtd->notations, name, nota) : -1;
  if (res != 1) {
    free_notation(nota);
    // On a duplicate name the existing notation is kept, and the new record is freed and reported.
    if (res == 0)
      QX_VALID_REPORT(ctxt, nullptr, kErrNotationRedefined, XML_ERR_ERROR, name, nullptr, nullptr,
                      "xmlAddNotationDecl: %s already defined\n",
                      reinterpret_cast<const char*>(name));
    else
      qx::valid_oom(ctxt);
    return nullptr;
  }
  return nota;
}

QUARNIX_API void xmlFreeElementTable(xmlElementTablePtr table) {
  // Each record is released by the matching dealloc adapter.
  xmlHashFree(table, element_dealloc);
}

QUARNIX_API void xmlFreeAttributeTable(xmlAttributeTablePtr table) {
  xmlHashFree(table, attribute_dealloc);
}

QUARNIX_API void xmlFreeNotationTable(xmlNotationTablePtr table) {
  xmlHashFree(table, notation_dealloc);
}

QUARNIX_API xmlElementTablePtr xmlCopyElementTable(xmlElementTablePtr table) {
  // Each entry is copied by copy_element; element_dealloc is the release paired with that copy.
  return xmlHashCopySafe(table, copy_element, element_dealloc);
}

QUARNIX_API xmlAttributeTablePtr xmlCopyAttributeTable(xmlAttributeTablePtr table) {
  return xmlHashCopySafe(table, copy_attribute, attribute_dealloc);
}

QUARNIX_API xmlNotationTablePtr xmlCopyNotationTable(xmlNotationTablePtr table) {
  return xmlHashCopySafe(table, copy_notation, notation_dealloc);
}

QUARNIX_API void xmlDumpElementDecl(xmlBufferPtr buf, xmlElementPtr elem) {
  // Element dumps go through the shared writer into the public buffer; a failed append empties the
  // buffer.
  qx::dump_decl<xmlElement, qx::write_element_decl>(buf, elem);
}

QUARNIX_API void xmlDumpAttributeDecl(xmlBufferPtr buf, xmlAttributePtr attr) {
  // Attribute dumps always write non-ASCII default-value characters as references.
  qx::dump_decl<xmlAttribute, write_attribute_ascii>(buf, attr);
}

QUARNIX_API void xmlDumpNotationDecl(xmlBufferPtr buf, xmlNotationPtr nota) {
  qx::dump_decl<xmlNotation, qx::write_notation_decl>(buf, nota);
}

QUARNIX_API void xmlDumpElementTable(xmlBufferPtr buf, xmlElementTablePtr table) {
  // Table dumps write the declarations in hash scan order, not declaration order.
  qx::dump_decl_table<xmlElement, qx::write_element_decl>(buf, table);
}

QUARNIX_API void xmlDumpAttributeTable(xmlBufferPtr buf, xmlAttributeTablePtr table) {
  // Uses the same ASCII-only attribute writer as the single dump.
  qx::dump_decl_table<xmlAttribute, write_attribute_ascii>(buf, table);
}

QUARNIX_API void xmlDumpNotationTable(xmlBufferPtr buf, xmlNotationTablePtr table) {
  // Notations are written in hash scan order as well.
  qx::dump_decl_table<xmlNotation, qx::write_notation_decl>(buf, table);
}

}  // extern "C"
