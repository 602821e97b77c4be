// The Element proxy: names, attributes, text and tail, children, editing,
// moving between documents, iteration and the path lookups (find family)
// which are translated to XPath.
#include <cstdio>

#include "binding.h"

namespace qxpy {

namespace {

// Tags of comment and PI nodes: quarnix.Comment and ProcessingInstruction.
// Plain handles holding a reference for the life of the process, so that
// nothing is released after the interpreter has gone.
py::handle g_comment_factory;
py::handle g_pi_factory;

// Text-like nodes are the ones whose content counts toward an element's text or tail: plain text,
// CDATA sections and entity references. text_run and free_text_run read or free a run of them as
// one unit.
bool is_text_like(const xmlNode* n) {
  return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
         n->type == XML_ENTITY_REF_NODE;
}

// Items are the nodes the Python view shows as children: elements, comments and PIs. Text-like and
// other node kinds are skipped, so len(), indexing, iteration and getnext/getprevious never see
// them.
bool is_item(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

// Reinterprets the string's own bytes as xmlChar. The pointer lives only as long as s and only
// while s is unchanged, so callers pass it straight into the libxml2 call.
const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Text for the tree: UTF-8 without NUL or other characters XML cannot hold.
std::string xml_text(const py::handle& value, const char* what) {
  // The check runs on the UTF-8 bytes. UTF-8 multi-byte sequences never contain bytes below 0x20,
  // so only real control characters are caught. For example, "a\x01b" raises ValueError, while
  // "a\tb" and non-ASCII text pass.
  std::string s = to_utf8(value, what);
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      throw py::value_error(std::string(what) + " holds a character XML cannot represent");
  return s;
}

// Concatenated content of the run of text-like siblings from n; none when
// the run is empty.
py::object text_run(const xmlNode* n) {
  // A null node, or a run that starts at an element, comment or PI, gives None rather than "".
  // This keeps "no text" distinct from "empty text", as ElementTree does.
  if (n == nullptr || !is_text_like(n)) return py::none();
  std::string out;
  // Adjacent pieces are concatenated in order. A text node "ab" followed by a CDATA section "cd"
  // reads back as "abcd".
  for (; n != nullptr && is_text_like(n); n = n->nextSibling) {
    xmlChar* c = xmlNodeGetContent(n);
    if (c != nullptr) out += reinterpret_cast<const char*>(c);
    xmlFree(c);
  }
  return py::str(out);
}

void free_text_run(xmlNode* n) {
  // Freeing stops at the first sibling that is not text-like, so only the run beginning at n goes.
  // An element at n frees nothing. The next pointer is saved before unlinking, because unlinking
  // detaches n from its siblings.
  while (n != nullptr && is_text_like(n)) {
    xmlNode* next = n->nextSibling;
    xmlUnlinkNode(n);
    xmlFreeNode(n);
    n = next;
  }
}

xmlNode* new_text(xmlDoc* doc, const std::string& s) {
  // The node is created from exactly s.size() bytes. A null result becomes std::bad_alloc, which
  // pybind11 reports to Python as MemoryError.
  xmlNode* t = xmlNewDocTextLen(doc, xc(s), static_cast<int>(s.size()));
  if (t == nullptr) throw std::bad_alloc();
  return t;
}

// Positions in this vector are the child indices Python sees. For the children text, <a/>,
// comment, text, <b/>, the vector is [a, comment, b], so index 2 is <b/>. Callers index this
// snapshot even after editing the tree.
std::vector<xmlNode*> children_of(const xmlNode* e) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = e->firstChild; c != nullptr; c = c->nextSibling)
    if (is_item(c)) out.push_back(c);
  return out;
}

// Unlike require_element, this accepts any proxied node. That lets comments and PIs be appended,
// inserted or assigned as children.
xmlNode* element_of(const py::handle& obj) {
  xmlNode* n = node_of(obj);
  return n;
}

// Used by every operation that writes a tag, attributes or children. Comment and PI proxies get
// TypeError there.
xmlNode* require_element(const py::handle& obj) {
  xmlNode* n = node_of(obj);
  if (n->type != XML_ELEMENT_NODE) throw py::type_error("this operation needs an element");
  return n;
}

// ---- Attributes ----

xmlAttr* find_attr(const xmlNode* e, const std::string& key) {
  // A "{uri}local" key matches by namespace URI, never by prefix. A plain key matches only
  // attributes without a namespace. For example, "{u}id" finds id in namespace u under any prefix,
  // while "id" skips it. "{}id" behaves like "id". A key with "{" but no "}" simply finds nothing
  // instead of raising.
  std::string uri, local;
  bool has_ns = false;
  if (!key.empty() && key[0] == '{') {
    size_t close = key.find('}');
    if (close == std::string::npos) return nullptr;
    uri = key.substr(1, close - 1);
    local = key.substr(close + 1);
    has_ns = !uri.empty();
  } else {
    local = key;
  }
  // The attribute list is scanned linearly, and the first attribute matching both name and
  // namespace is returned.
  for (xmlAttr* a = e->properties; a != nullptr; a = a->nextSibling) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), local.c_str()) != 0) continue;
    const bool a_has_ns = a->ns != nullptr && a->ns->href != nullptr;
    if (a_has_ns != has_ns) continue;
    if (has_ns && uri != reinterpret_cast<const char*>(a->ns->href)) continue;
    return a;
  }
  return nullptr;
}

// Builds the same key format that find_attr parses: namespaced attributes come back as
// "{href}name". This lets keys() output be passed back to get, set and _attr_del.
std::string attr_key(const xmlAttr* a) {
  std::string local = reinterpret_cast<const char*>(a->name);
  if (a->ns != nullptr && a->ns->href != nullptr)
    return "{" + std::string(reinterpret_cast<const char*>(a->ns->href)) + "}" + local;
  return local;
}

py::str attr_value(const xmlAttr* a) {
  // The attribute's value is fetched as a newly allocated string, converted to Python, and then
  // freed.
  xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
  py::str s = from_utf8(v);
  xmlFree(v);
  return s;
}

// Sets one attribute; the caller holds the edit lock.
void set_attr(xmlNode* e, const py::handle& key_obj, const py::handle& value_obj) {
  // Only the value goes through xml_text's control-character check. The name is just converted to
  // UTF-8.
  std::string key = to_utf8(key_obj, "attribute name");
  std::string value = xml_text(value_obj, "attribute value");
  std::string uri, local;
  bool has_ns = false;
  split_tag(key, uri, local, has_ns);
  xmlNs* ns = has_ns ? ns_for(e, uri, true) : nullptr;
  // xmlSetNsProp replaces an existing attribute with the same name and namespace. So set() updates
  // a value in place instead of adding a duplicate.
  if (xmlSetNsProp(e, ns, xc(local), xc(value)) == nullptr) throw std::bad_alloc();
}

// The attrib mapping is applied before the keyword attributes, so a keyword wins over an attrib
// entry with the same key. For example, attrib={"a": "1"} together with a="2" leaves a="2".
void apply_attributes(xmlNode* e, const py::object& attrib, const py::kwargs& extra) {
  if (!attrib.is_none()) {
    // py::dict runs Python's dict() on anything that is not already a dict, so any mapping or
    // sequence of pairs is accepted.
    py::dict d = py::dict(attrib);
    for (auto item : d) set_attr(e, item.first, item.second);
  }
  for (auto item : extra) set_attr(e, item.first, item.second);
}

// Every entry declares a namespace on e itself; a None or empty prefix declares the default
// namespace. xmlNewNs refuses a prefix already declared on e. So a map holding both None and ""
// declares the default once and then raises ValueError.
void declare_nsmap(xmlNode* e, const py::object& nsmap) {
  if (nsmap.is_none()) return;
  for (auto item : py::dict(nsmap)) {
    std::string uri = to_utf8(item.second, "namespace URI");
    xmlNs* ns;
    if (item.first.is_none() || to_utf8(item.first, "prefix").empty()) {
      ns = xmlNewNs(e, xc(uri), nullptr);
    } else {
      ns = xmlNewNs(e, xc(uri), xc(to_utf8(item.first, "prefix")));
    }
    if (ns == nullptr) throw py::value_error("invalid or repeated namespace declaration");
  }
}

// The element is renamed in place. A plain tag removes any namespace: setting "b" on "{u}a" leaves
// b with no namespace.
void set_tag(xmlNode* e, const std::string& tag) {
  std::string uri, local;
  bool has_ns = false;
  split_tag(tag, uri, local, has_ns);
  xmlNodeSetName(e, xc(local));
  xmlSetNs(e, has_ns ? ns_for(e, uri, false) : nullptr);
}

// ---- Moving nodes ----

bool is_ancestor_or_self(const xmlNode* candidate, const xmlNode* node) {
  // Walks from node up through its parents. Appending <a> to its own grandchild <c> finds a on the
  // path c, b, a and is refused.
  for (const xmlNode* n = node; n != nullptr; n = n->parent)
    if (n == candidate) return true;
  return false;
}

// Links node under parent before `before` (null: at the end), bringing its
// tail text along, adopting it when it comes from another document.
void move_node(xmlNode* parent, xmlNode* node, xmlNode* before) {
  if (is_ancestor_or_self(node, parent))
    throw py::value_error("cannot insert an element into itself or its descendants");
  // An element can only be taken from under an element or directly under a document. Any other
  // parent kind raises before anything in the tree changes.
  if (node->type == XML_ELEMENT_NODE && node->parent != nullptr &&
      node->parent->type != XML_ELEMENT_NODE && node->parent->type != XML_DOCUMENT_NODE &&
      node->parent->type != XML_HTML_DOCUMENT_NODE)
    throw py::value_error("the element cannot be moved from where it is");
  xmlDoc* src = node->doc;
  xmlDoc* dst = parent->doc;
  py::object keep_src = document_object(src);  // outlives the guard below
  py::object keep_dst = document_object(dst);
  EditGuard guard(src, dst);
  // Moving a node in front of itself is a no-op. It is checked after the ancestry and parent
  // checks, so invalid moves still raise.
  if (node == before) return;
  // The tail is the run of text-like siblings right after the node. A node with no parent has no
  // tail to carry.
  std::vector<xmlNode*> tail;
  if (node->parent != nullptr)
    for (xmlNode* t = node->nextSibling; t != nullptr && is_text_like(t); t = t->nextSibling)
      tail.push_back(t);
  // Inserting in front of the node's own tail: the anchor moves past it.
  for (xmlNode* t : tail)
    if (t == before) before = tail.back()->nextSibling;
  // Tail nodes are unlinked before the node moves so they can follow it. Otherwise they would stay
  // behind as the tail of the previous item.
  for (xmlNode* t : tail) xmlUnlinkNode(t);
  if (src != dst) {
    // Across documents, xmlDOMWrapAdoptNode moves the node and its subtree into dst and fixes
    // their document and namespace references. The detached tail nodes only need their document
    // pointer reset.
    if (xmlDOMWrapAdoptNode(nullptr, src, node, dst, parent, 0) != 0)
      throw py::value_error("the element could not be moved into the other document");
    for (xmlNode* t : tail) xmlSetTreeDoc(t, dst);
  } else if (node->parent != nullptr) {
    // Within one document the node is detached through the DOM wrapper. If that reports an error,
    // a plain unlink is used instead, so the node is always free before it is relinked.
    if (xmlDOMWrapRemoveNode(nullptr, src, node, 0) != 0) xmlUnlinkNode(node);
  }
  // A null anchor appends the node as the last child of parent.
  xmlNode* linked = before != nullptr ? xmlAddPrevSibling(before, node) : xmlAddChild(parent, node);
  if (linked == nullptr) throw std::bad_alloc();
  xmlNode* prev = node;
  for (xmlNode* t : tail) {
    // prev follows the node actually returned. libxml2 can merge text with an adjacent text node
    // and return that node instead, so following it keeps the tail pieces in order.
    xmlNode* placed = xmlAddNextSibling(prev, t);
    if (placed == nullptr) {
      // A tail piece that cannot be placed is freed rather than leaked. The move of the node
      // itself still stands.
      xmlFreeNode(t);
      continue;
    }
    prev = placed;
  }
  // Namespaces are reconciled after linking, so references inside the moved subtree point to
  // declarations in scope at the new position.
  if (node->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
  if (src != dst) retarget_proxies(node);
}

// Removes node and its tail from its parent.
void remove_child(xmlNode* node) {
  // The tail run is freed while the node still links to it. A node without a parent has no tail to
  // free.
  if (node->parent != nullptr) free_text_run(node->nextSibling);
  discard_node(node);
}

// ---- Standalone nodes ----

// A new document holding one top-level node made by make(doc).
template <typename Make>
py::object standalone(Make make) {
  // Each comment or PI made by the module lives in its own new document. dobj holds that document
  // from creation onward.
  xmlDoc* d = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (d == nullptr) throw std::bad_alloc();
  py::object dobj = document_object(d);
  xmlNode* n = make(d);
  if (n == nullptr) throw std::bad_alloc();
  // An element becomes the document's root; other node kinds are appended as plain children of the
  // document node.
  if (n->type == XML_ELEMENT_NODE) {
    xmlDocSetRootElement(d, n);
  } else if (xmlAddChild(reinterpret_cast<xmlNode*>(d), n) == nullptr) {
    // The node is freed here because the failed link left it without an owner.
    xmlFreeNode(n);
    throw std::bad_alloc();
  }
  return node_object(n);
}

// A new element at the top of a new document; the document object is
// returned with it and frees both if anything below fails.
std::pair<xmlNode*, py::object> build_element(const std::string& tag, const py::object& attrib,
                                              const py::object& nsmap, const py::kwargs& extra) {
  std::string uri, local;
  bool has_ns = false;
  split_tag(tag, uri, local, has_ns);
  xmlDoc* d = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (d == nullptr) throw std::bad_alloc();
  py::object dobj = document_object(d);
  // The element starts without a namespace. The nsmap declarations are made before the tag's
  // namespace is looked up, so they are already in scope on e when ns_for runs.
  xmlNode* e = xmlNewDocNode(d, nullptr, xc(local), nullptr);
  if (e == nullptr) throw std::bad_alloc();
  xmlDocSetRootElement(d, e);
  EditGuard guard(d);
  declare_nsmap(e, nsmap);
  if (has_ns) xmlSetNs(e, ns_for(e, uri, false));
  apply_attributes(e, attrib, extra);
  // The document object is returned next to the node, so the caller keeps the document referenced
  // until it has made its own proxy.
  return {e, dobj};
}

py::object new_element(const std::string& tag, const py::object& attrib, const py::object& nsmap,
                       const py::kwargs& extra) {
  // makeelement uses this path; it passes no nsmap and no keyword attributes.
  return node_object(build_element(tag, attrib, nsmap, extra).first);
}

// ---- Iteration ----

// One tag filter of iter(): everything, elements only, comments, PIs, or
// a name with optional wildcards ("{*}local", "{uri}*").
struct TagMatch {
  // kind defaults to kAll, which is what a None tag produces.
  enum Kind { kAll, kElements, kComments, kPIs, kName } kind = kAll;
  std::string uri, local;
  // any_ns is set for "{*}", any_local for a local part of "*", and has_ns only for a non-empty
  // URI that is not "*".
  bool any_ns = false, any_local = false, has_ns = false;

  bool matches(const xmlNode* n) const {
    switch (kind) {
      case kAll:
        return true;
      case kElements:
        return n->type == XML_ELEMENT_NODE;
      case kComments:
        return n->type == XML_COMMENT_NODE;
      case kPIs:
        return n->type == XML_PI_NODE;
      case kName:
        break;
    }
    // Name patterns never match comments or PIs, even "{*}*".
    if (n->type != XML_ELEMENT_NODE) return false;
    if (!any_local && local != reinterpret_cast<const char*>(n->name)) return false;
    // "{*}local" accepts the name in any namespace, including no namespace at all.
    if (any_ns) return true;
    const bool n_has_ns = n->ns != nullptr && n->ns->href != nullptr;
    // "a" matches only an <a> with no namespace, and "{u}a" only an <a> in namespace u. "{}a" has
    // has_ns false and so behaves like "a".
    if (n_has_ns != has_ns) return false;
    return !has_ns || uri == reinterpret_cast<const char*>(n->ns->href);
  }
};

// A tag argument may be None, the Comment or ProcessingInstruction function itself (compared by
// identity), "*", or a name. For example, "{*}b" gives kName with any_ns set and local "b". "{u}*"
// gives has_ns and any_local.
TagMatch make_match(const py::handle& tag) {
  TagMatch m;
  if (tag.is_none()) return m;
  if (tag.is(g_comment_factory)) {
    m.kind = TagMatch::kComments;
    return m;
  }
  if (tag.is(g_pi_factory)) {
    m.kind = TagMatch::kPIs;
    return m;
  }
  std::string s = to_utf8(tag, "tag");
  if (s == "*") {
    m.kind = TagMatch::kElements;
    return m;
  }
  m.kind = TagMatch::kName;
  if (!s.empty() && s[0] == '{') {
    size_t close = s.find('}');
    // A "{" without a closing "}" is rejected here. find_attr, by contrast, treats the same key as
    // simply missing.
    if (close == std::string::npos) throw py::value_error("invalid tag name: " + s);
    m.uri = s.substr(1, close - 1);
    m.local = s.substr(close + 1);
    m.any_ns = m.uri == "*";
    m.has_ns = !m.uri.empty() && !m.any_ns;
  } else {
    m.local = s;
  }
  m.any_local = m.local == "*";
  return m;
}

struct Matchers {
  std::vector<TagMatch> list;
  // Only items ever match, so text is never yielded. An empty list means no filter, so every
  // element, comment and PI passes.
  bool matches(const xmlNode* n) const {
    if (!is_item(n)) return false;
    if (list.empty()) return true;
    for (const TagMatch& m : list)
      if (m.matches(n)) return true;
    return false;
  }
};

// Pre-order successor of n below root, over elements, comments and PIs.
xmlNode* next_item(xmlNode* n, const xmlNode* root) {
  for (;;) {
    if (n->type == XML_ELEMENT_NODE && n->firstChild != nullptr) {
      n = n->firstChild;
    } else {
      while (n != root && n->nextSibling == nullptr) {
        n = n->parent;
        if (n == nullptr) return nullptr;
      }
      if (n == root) return nullptr;
      n = n->nextSibling;
    }
    // Text and other non-item nodes found on the way are skipped by continuing the loop.
    if (is_item(n)) return n;
  }
}

// Lazy walk of a subtree. The next node is found before the current one is
// handed out, and both are held by their proxies, so the caller may edit
// or remove the current node.
struct ElementIter {
  // root is the proxy the walk is bounded by. next is the proxy to hand out on the next step, or
  // None once the walk is finished.
  py::object root;
  py::object next;
  Matchers match;

  // Searches forward in pre-order from n for the first node the filter accepts. If none is left,
  // next becomes None.
  void advance_from(xmlNode* n) {
    xmlNode* r = node_of(root);
    while ((n = next_item(n, r)) != nullptr)
      if (match.matches(n)) {
        next = node_object(n);
        return;
      }
    next = py::none();
  }

  py::object step() {
    if (next.is_none()) throw py::stop_iteration();
    py::object cur = next;
    xmlNode* n = node_of(cur);
    // Because next is found before cur is returned, removing cur afterwards still yields the node
    // that followed it.
    advance_from(n);
    return cur;
  }
};

// Several tags are OR-ed together. A None anywhere among them drops every filter, so iter("a",
// None) yields all items.
py::object make_iter(const py::object& self, const py::args& tags) {
  ElementIter it;
  it.root = self;
  for (auto t : tags) {
    if (t.is_none()) {
      it.match.list.clear();
      break;
    }
    it.match.list.push_back(make_match(t));
  }
  xmlNode* r = node_of(self);
  // The element itself is yielded first when it matches the filter, then its descendants in
  // document order.
  if (it.match.matches(r)) {
    it.next = self;
  } else {
    it.advance_from(r);
  }
  return py::cast(std::move(it));
}

// Collects text-like nodes in document order, including the tails of descendants but not the
// root's own tail, because the walk stops at root. Empty contents are skipped. <r>a<b>c</b>d</r>
// gives ["a", "c", "d"]. A non-element root gives nothing.
void collect_text(const xmlNode* root, std::vector<std::string>& out) {
  const xmlNode* n = root;
  if (root->type != XML_ELEMENT_NODE) return;
  for (;;) {
    if (n->type == XML_ELEMENT_NODE && n->firstChild != nullptr) {
      n = n->firstChild;
    } else {
      while (n != root && n->nextSibling == nullptr) n = n->parent;
      if (n == root) return;
      n = n->nextSibling;
    }
    if (is_text_like(n)) {
      xmlChar* c = xmlNodeGetContent(n);
      if (c != nullptr && *c != 0) out.emplace_back(reinterpret_cast<const char*>(c));
      xmlFree(c);
    }
  }
}

// ---- Paths ----

bool name_start(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
// '*' is not a name character. It is accepted separately only where a local part or a QName's
// local name may be a wildcard.
bool name_char(unsigned char c) { return name_start(c) || std::isdigit(c) || c == '-' || c == '.'; }

// Translates a path of the standard library's ElementTree syntax into
// XPath: "{uri}local" names get generated prefixes, unprefixed names the
// default namespace of `namespaces` (key ""). Other XPath passes through.
std::string translate_path(const std::string& path, const py::object& namespaces, NsBindings& ns) {
  // Only the "" key sets the default namespace. Every other prefix goes into the bindings
  // unchanged, so user prefixes in the path are passed through as written.
  std::string default_ns;
  if (!namespaces.is_none()) {
    for (auto item : py::dict(namespaces)) {
      std::string prefix = to_utf8(item.first, "prefix");
      std::string uri = to_utf8(item.second, "namespace URI");
      if (prefix.empty())
        default_ns = uri;
      else
        ns.emplace_back(prefix, uri);
    }
  }
  int generated = 0;
  // A URI seen before reuses its generated prefix. So "{u}a/{u}b" becomes "_qx0:a/_qx0:b", and a
  // second URI gets "_qx1".
  auto prefix_for = [&](const std::string& uri) {
    for (auto& b : ns)
      if (b.second == uri && b.first.rfind("_qx", 0) == 0) return b.first;
    std::string p = "_qx" + std::to_string(generated++);
    ns.emplace_back(p, uri);
    return p;
  };
  if (!default_ns.empty()) ns.emplace_back("_qxd", default_ns);

  std::string out;
  // prev and prev_operand together decide whether a bare name or "*" is a node test or an
  // operator.
  char prev = 0;  // last significant character written
  bool prev_operand = false;
  size_t i = 0;
  const size_t n = path.size();
  auto emit = [&](const std::string& s, bool operand) {
    out += s;
    if (!s.empty()) prev = s.back();
    prev_operand = operand;
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // Whitespace is copied without touching prev or prev_operand. So in "a and b", "and" still
    // sees the operand "a" before it.
    if (std::isspace(c)) {
      out += path[i++];
      continue;
    }
    // Quoted literals are copied verbatim, so "[@x='{u}a']" keeps its literal untouched. An
    // unterminated quote runs to the end of the path.
    if (c == '\'' || c == '"') {
      size_t end = path.find(static_cast<char>(c), i + 1);
      if (end == std::string::npos) end = n - 1;
      emit(path.substr(i, end - i + 1), true);
      i = end + 1;
      continue;
    }
    if (c == '{') {
      size_t close = path.find('}', i);
      if (close == std::string::npos) throw py::value_error("invalid path: " + path);
      std::string uri = path.substr(i + 1, close - i - 1);
      size_t j = close + 1;
      while (j < n && (name_char(static_cast<unsigned char>(path[j])) || path[j] == '*')) ++j;
      std::string local = path.substr(close + 1, j - close - 1);
      if (local.empty()) throw py::value_error("invalid path: " + path);
      // Examples: "{*}a" becomes "*[local-name()='a']", "{u}*" becomes "*[namespace-uri()='u']",
      // "{}a" stays "a" even when a default namespace is set, and "{u}a" becomes "_qx0:a".
      if (uri == "*") {
        emit(local == "*" ? std::string("*") : "*[local-name()='" + local + "']", true);
      } else if (uri.empty()) {
        emit(local, true);
      } else if (local == "*") {
        emit("*[namespace-uri()='" + uri + "']", true);
      } else {
        emit(prefix_for(uri) + ":" + local, true);
      }
      i = j;
      continue;
    }
    // A name takes in a "prefix:" part when a name or "*" follows the colon. So "x:a" stays one
    // QName, while "child::a" stops at "child" and is then recognized as an axis.
    if (name_start(c)) {
      size_t j = i;
      while (j < n && name_char(static_cast<unsigned char>(path[j]))) ++j;
      // A QName's prefix, but not an axis ("child::").
      if (j + 1 < n && path[j] == ':' && path[j + 1] != ':' &&
          (name_start(static_cast<unsigned char>(path[j + 1])) || path[j + 1] == '*')) {
        ++j;
        while (j < n && (name_char(static_cast<unsigned char>(path[j])) || path[j] == '*')) ++j;
      }
      std::string name = path.substr(i, j - i);
      size_t k = j;
      while (k < n && std::isspace(static_cast<unsigned char>(path[k]))) ++k;
      const bool function = k < n && path[k] == '(';
      const bool axis = k + 1 < n && path[k] == ':' && path[k + 1] == ':';
      const bool op = prev_operand;  // "and", "or", "div", "mod" after an operand
      // Only bare names used as node tests get the default prefix. With default namespace D, "a
      // and b" becomes "_qxd:a and _qxd:b", while "text()", "child::", "and" after an operand, and
      // "@id" stay bare.
      if (!function && !axis && !op && prev != '@' && !default_ns.empty() &&
          name.find(':') == std::string::npos) {
        emit("_qxd:" + name, true);
      } else {
        emit(name, !function && !axis && !op);
      }
      i = j;
      continue;
    }
    std::string one(1, path[i]);
    ++i;
    if (c == ')' || c == ']' || c == '*' || c == '.' || std::isdigit(c)) {
      // "*" after an operand is multiplication; elsewhere a name test.
      emit(one, c != '*' || !prev_operand);
    } else {
      emit(one, false);
    }
  }
  return out;
}

py::list find_all(xmlNode* context, const std::string& path, const py::object& namespaces,
                  size_t limit = SIZE_MAX) {
  // Absolute paths are refused on an element context; other context nodes may use them.
  if (!path.empty() && path[0] == '/' && context->type == XML_ELEMENT_NODE)
    throw py::value_error("cannot use an absolute path on an element");
  // Without a namespaces map and on an element, find_child_path is tried first. Only a None result
  // from it falls back to translating the path and evaluating it as XPath.
  if (namespaces.is_none() && context->type == XML_ELEMENT_NODE) {
    py::object walked = find_child_path(context, path, limit);
    if (!walked.is_none()) return walked;
  }
  NsBindings ns;
  std::string expr = translate_path(path, namespaces, ns);
  py::object r = xpath_eval(context, expr, ns, py::dict(), limit);
  // Paths that evaluate to a number, string or boolean (for example "count(a)") raise instead of
  // returning a list.
  if (!py::isinstance<py::list>(r)) throw py::value_error("the path does not select elements");
  return r;
}

py::object find_first(xmlNode* context, const std::string& path, const py::object& namespaces) {
  // A limit of 1 lets the evaluation stop at the first result.
  py::list all = find_all(context, path, namespaces, 1);
  if (all.empty()) return py::none();
  return all[0];
}

py::object find_text(xmlNode* context, const std::string& path, const py::object& def,
                     const py::object& namespaces) {
  // default is returned only when nothing matched. A matched element with no leading text gives
  // "", so findtext("a") on <a/> gives "". A non-element result is returned unchanged.
  py::object hit = find_first(context, path, namespaces);
  if (hit.is_none()) return def;
  if (!is_element(hit)) return hit;
  py::object text = text_run(node_of(hit)->firstChild);
  return text.is_none() ? py::str("") : text;
}

py::object getitem(const py::object& self, const py::object& index) {
  std::vector<xmlNode*> kids = children_of(node_of(self));
  if (py::isinstance<py::slice>(index)) {
    size_t start, stop, step, len;
    // The slice is resolved against the child snapshot using Python's own slice rules. A failure
    // there leaves a Python error set, which is re-raised.
    if (!index.cast<py::slice>().compute(kids.size(), &start, &stop, &step, &len))
      throw py::error_already_set();
    py::list out;
    for (size_t k = 0; k < len; ++k) out.append(node_object(kids[start + k * step]));
    return out;
  }
  auto i = index.cast<py::ssize_t>();
  // Negative indices count from the end, so -1 on three children selects index 2.
  if (i < 0) i += static_cast<py::ssize_t>(kids.size());
  if (i < 0 || i >= static_cast<py::ssize_t>(kids.size()))
    throw py::index_error("child index out of range");
  return node_object(kids[static_cast<size_t>(i)]);
}

// The copy goes into a new document, so it has no parent and no tail. Both __copy__ and
// __deepcopy__ use this, so even copy.copy copies the whole subtree.
py::object deep_copy(const py::object& self) {
  xmlNode* src = node_of(self);
  xmlDoc* d = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (d == nullptr) throw std::bad_alloc();
  py::object dobj = document_object(d);
  xmlNode* copy = nullptr;
  {
    if (src->type == XML_ELEMENT_NODE) {
      // Elements are cloned deeply with xmlDOMWrapCloneNode. The clone then becomes the root and
      // has its namespaces reconciled in its new position. Comments and PIs are copied with
      // xmlDocCopyNode and appended to the document node.
      int rc = xmlDOMWrapCloneNode(nullptr, src->doc, src, &copy, d, nullptr, 1, 0);
      if (rc != 0) {
        if (copy != nullptr) xmlFreeNode(copy);
        throw std::bad_alloc();
      }
      xmlDocSetRootElement(d, copy);
      xmlDOMWrapReconcileNamespaces(nullptr, copy, 0);
    } else {
      copy = xmlDocCopyNode(src, d, 1);
      if (copy == nullptr) throw std::bad_alloc();
      xmlAddChild(reinterpret_cast<xmlNode*>(d), copy);
    }
  }
  return node_object(copy);
}

}  // namespace

// Mode 0 returns the first match, mode 1 all matches, and any other mode the findtext result using
// def.
py::object element_find(xmlNode* context, const std::string& path, const py::object& namespaces,
                        int mode, const py::object& def) {
  switch (mode) {
    case 0:
      return find_first(context, path, namespaces);
    case 1:
      return find_all(context, path, namespaces);
    default:
      return find_text(context, path, def, namespaces);
  }
}

namespace {

// Adds methods and properties to the Element type as py::class_ does to
// its own classes; every function takes the element as a py::object.
class ElementClass {
 public:
  // Holds the type handle without owning a reference to it.
  explicit ElementClass(py::handle type) : type_(type) {}

  template <typename F, typename... Extra>
  ElementClass& def(const char* name, F&& f, const Extra&... extra) {
    // py::is_method makes the element the first argument. py::sibling chains the new function onto
    // any attribute already bound to that name, which pybind11 uses to build overloads.
    py::cpp_function cf(std::forward<F>(f), py::name(name), py::is_method(type_),
                        py::sibling(py::getattr(type_, name, py::none())), extra...);
    py::setattr(type_, name, cf);
    return *this;
  }
  template <typename G, typename S>
  ElementClass& def_property(const char* name, G&& get, S&& set) {
    add_property(name, py::cpp_function(std::forward<G>(get)),
                 py::cpp_function(std::forward<S>(set)));
    return *this;
  }
  template <typename G>
  ElementClass& def_property_readonly(const char* name, G&& get) {
    add_property(name, py::cpp_function(std::forward<G>(get)), py::none());
    return *this;
  }

 private:
  // The property is made by calling Python's built-in property type with the getter and setter. A
  // None setter makes it read-only.
  void add_property(const char* name, const py::object& get, const py::object& set) {
    py::handle property(reinterpret_cast<PyObject*>(&PyProperty_Type));
    py::setattr(type_, name, property(get, set));
  }
  py::handle type_;
};

// quarnix.Element(tag, attrib=None, nsmap=None, **extra), for the type and
// its subclasses: the type's __new__ passes itself in front of the
// arguments.
py::handle g_element_ctor;

// Builds (type, *args) and calls the shared constructor function. For example, a subclass instance
// made with ("a", x="1") is called as ctor(SubClass, "a", x="1"). Returning nullptr signals the
// Python error set by a failed call.
PyObject* construct_element(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const Py_ssize_t n = PyTuple_GET_SIZE(args);
  PyObject* full = PyTuple_New(n + 1);
  if (full == nullptr) return nullptr;
  Py_INCREF(type);
  // PyTuple_SET_ITEM steals a reference, so each stored object is increfed first.
  PyTuple_SET_ITEM(full, 0, reinterpret_cast<PyObject*>(type));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(args, i);
    Py_INCREF(item);
    PyTuple_SET_ITEM(full, i + 1, item);
  }
  PyObject* out = PyObject_Call(g_element_ctor.ptr(), full, kwargs);
  Py_DECREF(full);
  return out;
}

}  // namespace

void register_tree(py::module_& m) {
  // The iterator type must be registered before iter() can cast an ElementIter to Python.
  py::class_<ElementIter>(m, "_ElementIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &ElementIter::step);

  // The arguments are sorted out by hand: any keyword other than attrib
  // and nsmap is an attribute, whatever its name.
  g_element_ctor = py::cpp_function([](const py::args& args, const py::kwargs& kwargs) {
                     static const char* const kParams[] = {"tag", "attrib", "nsmap"};
                     // args[0] is always the type passed in by construct_element, so only the rest
                     // count as positional parameters.
                     const size_t positional = args.size() - 1;  // args[0] is the type
                     if (positional > 3)
                       throw py::type_error("Element() takes at most 3 positional arguments");
                     py::object given[3] = {py::none(), py::none(), py::none()};
                     bool have[3] = {false, false, false};
                     for (size_t i = 0; i < positional; ++i) {
                       given[i] = args[i + 1];
                       have[i] = true;
                     }
                     py::kwargs extra;
                     // The keywords tag, attrib and nsmap fill their slots; repeating one already
                     // given positionally, as in Element("a", tag="b"), raises TypeError. Every
                     // other keyword becomes an attribute, so Element("a", id="1") sets id.
                     for (auto item : kwargs) {
                       const std::string key = item.first.cast<std::string>();
                       int k = 0;
                       while (k < 3 && key != kParams[k]) ++k;
                       if (k < 3) {
                         if (have[k])
                           throw py::type_error(std::string("Element() got multiple values for '") +
                                                kParams[k] + "'");
                         given[k] = py::reinterpret_borrow<py::object>(item.second);
                         have[k] = true;
                       } else {
                         extra[item.first] = item.second;
                       }
                     }
                     if (!have[0]) throw py::type_error("Element() needs a tag");
                     auto built =
                         build_element(to_utf8(given[0], "tag"), given[1], given[2], extra);
                     // The proxy is created with the requested type, so subclasses get instances
                     // of their own class. built.second keeps the document referenced until the
                     // proxy exists.
                     return new_proxy(built.first, reinterpret_cast<PyTypeObject*>(args[0].ptr()));
                   }).release();
  ElementClass cls(make_element_type(m, construct_element));

  cls.def_property(
      "tag",
      [](const py::object& self) -> py::object {
        // Comments and PIs report the Comment and ProcessingInstruction functions as their tag, so
        // "el.tag is Comment" works. The setter accepts elements only.
        xmlNode* n = node_of(self);
        if (n->type == XML_COMMENT_NODE)
          return py::reinterpret_borrow<py::object>(g_comment_factory);
        if (n->type == XML_PI_NODE) return py::reinterpret_borrow<py::object>(g_pi_factory);
        return py::str(node_tag(n));
      },
      [](const py::object& self, const std::string& tag) {
        xmlNode* e = require_element(self);
        EditGuard g(e->doc);
        set_tag(e, tag);
      });
  cls.def_property_readonly("prefix", [](const py::object& self) -> py::object {
    xmlNode* n = node_of(self);
    // None both for elements without a namespace and for elements in a default namespace, which
    // has no prefix.
    if (n->ns != nullptr && n->ns->prefix != nullptr) return from_utf8(n->ns->prefix);
    return py::none();
  });
  cls.def_property_readonly("nsmap", [](const py::object& self) {
    xmlNode* n = node_of(self);
    py::dict out;
    // xmlGetNsList gathers the declarations in scope from the node up through its ancestors. A
    // default namespace appears under the key None.
    xmlNs** list = xmlGetNsList(n->doc, n);
    if (list != nullptr) {
      for (xmlNs** p = list; *p != nullptr; ++p) {
        py::object prefix = (*p)->prefix ? py::object(from_utf8((*p)->prefix)) : py::none();
        out[prefix] = from_utf8((*p)->href);
      }
      xmlFree(list);
    }
    return out;
  });
  cls.def_property(
      "text",
      [](const py::object& self) -> py::object {
        // Comments and PIs return their content. Elements return only the leading text run, so
        // <a>x<b/>y</a> gives "x"; the "y" is b's tail.
        xmlNode* n = node_of(self);
        if (n->type != XML_ELEMENT_NODE) {
          if (n->content == nullptr) return py::none();
          return from_utf8(n->content);
        }
        return text_run(n->firstChild);
      },
      [](const py::object& self, const py::object& value) {
        xmlNode* n = node_of(self);
        EditGuard g(n->doc);
        if (n->type != XML_ELEMENT_NODE) {
          std::string s = value.is_none() ? std::string() : xml_text(value, "text");
          if (xmlNodeSetContent(n, xc(s)) != 0) throw std::bad_alloc();
          return;
        }
        // The old text run is freed first, so assigning None leaves no text at all. New text is
        // placed in front of the first remaining child.
        free_text_run(n->firstChild);
        if (value.is_none()) return;
        xmlNode* t = new_text(n->doc, xml_text(value, "text"));
        xmlNode* placed =
            n->firstChild != nullptr ? xmlAddPrevSibling(n->firstChild, t) : xmlAddChild(n, t);
        if (placed == nullptr) {
          xmlFreeNode(t);
          throw std::bad_alloc();
        }
      });
  cls.def_property(
      "tail",
      [](const py::object& self) -> py::object {
        xmlNode* n = node_of(self);
        // A parentless node has no tail. Otherwise the tail is the text run right after the node.
        if (n->parent == nullptr) return py::none();
        return text_run(n->nextSibling);
      },
      [](const py::object& self, const py::object& value) {
        xmlNode* n = node_of(self);
        EditGuard g(n->doc);
        if (n->parent != nullptr) free_text_run(n->nextSibling);
        if (value.is_none()) return;
        std::string s = xml_text(value, "tail");
        // Under the document node a tail has nowhere to live. Whitespace-only values are dropped
        // silently, and anything else raises ValueError.
        if (n->parent == nullptr || n->parent->type != XML_ELEMENT_NODE) {
          if (s.find_first_not_of(" \t\r\n") == std::string::npos) return;  // nowhere to keep it
          throw py::value_error("a top-level node has no tail");
        }
        xmlNode* t = new_text(n->doc, s);
        if (xmlAddNextSibling(n, t) == nullptr) {
          xmlFreeNode(t);
          throw std::bad_alloc();
        }
      });
  cls.def_property_readonly("sourceline", [](const py::object& self) -> py::object {
    long line = xmlGetLineNo(node_of(self));
    // libxml2 reports unknown line numbers as non-positive values; these become None.
    if (line <= 0) return py::none();
    return py::int_(line);
  });

  // Attributes.
  cls.def(
      "get",
      [](const py::object& self, const std::string& key, py::object def) -> py::object {
        xmlNode* n = node_of(self);
        // Comments and PIs have no attributes, so they always return the default.
        if (n->type != XML_ELEMENT_NODE) return def;
        xmlAttr* a = find_attr(n, key);
        return a != nullptr ? py::object(attr_value(a)) : def;
      },
      py::arg("key"), py::arg("default") = py::none());
  cls.def("set", [](const py::object& self, const py::object& key, const py::object& value) {
    xmlNode* e = require_element(self);
    EditGuard g(e->doc);
    set_attr(e, key, value);
  });
  cls.def("keys", [](const py::object& self) {
    py::list out;
    xmlNode* n = node_of(self);
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) out.append(attr_key(a));
    return out;
  });
  cls.def("items", [](const py::object& self) {
    py::list out;
    xmlNode* n = node_of(self);
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling)
        out.append(py::make_tuple(attr_key(a), attr_value(a)));
    return out;
  });
  cls.def_property_readonly("attrib", [](const py::object& self) {
    // Each access builds a new _Attrib view over this element; it holds no copy, so changes made
    // through it go straight to the element.
    return py::module_::import("quarnix").attr("_Attrib")(self);
  });
  cls.def("_attr_get", [](const py::object& self, const std::string& key) -> py::object {
    xmlNode* n = node_of(self);
    xmlAttr* a = n->type == XML_ELEMENT_NODE ? find_attr(n, key) : nullptr;
    // KeyError is what _Attrib's __getitem__ and pop rely on.
    if (a == nullptr) throw py::key_error(key);
    return attr_value(a);
  });
  cls.def("_attr_del", [](const py::object& self, const std::string& key) {
    xmlNode* e = require_element(self);
    EditGuard g(e->doc);
    xmlAttr* a = find_attr(e, key);
    if (a == nullptr) throw py::key_error(key);
    // xmlRemoveProp unlinks the attribute and frees it.
    xmlRemoveProp(a);
  });

  // Children.
  cls.def("__len__", [](const py::object& self) { return children_of(node_of(self)).size(); });
  // Always true, so an element without children is still truthy, unlike its len().
  cls.def("__bool__", [](const py::object&) { return true; });
  cls.def("__iter__", [](const py::object& self) {
    py::list out;
    // Iterates a snapshot list, so changing the children during the loop does not change what is
    // visited.
    for (xmlNode* c : children_of(node_of(self))) out.append(node_object(c));
    return py::iter(out);
  });
  cls.def("__getitem__", &getitem);
  // Only integer indices are handled. The new child is moved in front of the old one, taking its
  // own tail with it, and then the old child and its tail are removed. With children [a, b, c],
  // el[1] = x leaves [a, x, c].
  cls.def("__setitem__", [](const py::object& self, py::ssize_t i, const py::object& child) {
    xmlNode* e = require_element(self);
    std::vector<xmlNode*> kids = children_of(e);
    if (i < 0) i += static_cast<py::ssize_t>(kids.size());
    if (i < 0 || i >= static_cast<py::ssize_t>(kids.size()))
      throw py::index_error("child index out of range");
    xmlNode* old = kids[static_cast<size_t>(i)];
    xmlNode* c = element_of(child);
    if (c == old) return;
    py::object old_obj = node_object(old);  // keeps it alive while it leaves
    // move_node takes its own guard; the guard for the removal is only taken once the move has
    // returned.
    move_node(e, c, old);
    EditGuard g(e->doc);
    remove_child(old);
  });
  cls.def("__delitem__", [](const py::object& self, const py::object& index) {
    // All victims are resolved before anything is removed, so a slice such as del el[0:2] refers
    // to the original positions.
    py::object hit = getitem(self, index);
    py::list victims;
    if (py::isinstance<py::list>(hit))
      victims = hit;
    else
      victims.append(hit);
    xmlNode* e = node_of(self);
    EditGuard g(e->doc);
    for (auto v : victims) remove_child(node_of(v));
  });
  cls.def("append", [](const py::object& self, const py::object& child) {
    // Comments and PIs are accepted as children here too, since element_of does not check the node
    // kind.
    move_node(require_element(self), element_of(child), nullptr);
  });
  cls.def("extend", [](const py::object& self, const py::iterable& children) {
    py::list items(children);  // a generator over our own children stays valid
    for (auto c : items) move_node(require_element(self), element_of(c), nullptr);
  });
  cls.def("insert", [](const py::object& self, py::ssize_t i, const py::object& child) {
    xmlNode* e = require_element(self);
    std::vector<xmlNode*> kids = children_of(e);
    // Negative positions count from the end and are clamped at 0. Positions past the end append,
    // so with two children insert(99, x) appends and insert(-99, x) prepends.
    if (i < 0) i += static_cast<py::ssize_t>(kids.size());
    if (i < 0) i = 0;
    xmlNode* before = static_cast<size_t>(i) < kids.size() ? kids[static_cast<size_t>(i)] : nullptr;
    move_node(e, element_of(child), before);
  });
  cls.def("remove", [](const py::object& self, const py::object& child) {
    xmlNode* e = node_of(self);
    xmlNode* c = node_of(child);
    // The parent is compared by node identity. The removal takes the child's tail along with it.
    if (c->parent != e) throw py::value_error("the element is not a child of this element");
    EditGuard g(e->doc);
    remove_child(c);
  });
  cls.def(
      "clear",
      [](const py::object& self, bool keep_tail) {
        xmlNode* e = node_of(self);
        EditGuard g(e->doc);
        // Removes every attribute and every child, text included. The tag and namespace stay. The
        // element's own tail goes too unless keep_tail is set.
        if (e->type == XML_ELEMENT_NODE) {
          while (e->properties != nullptr) xmlRemoveProp(e->properties);
          while (e->firstChild != nullptr) discard_node(e->firstChild);
        }
        if (!keep_tail && e->parent != nullptr) free_text_run(e->nextSibling);
      },
      py::arg("keep_tail") = false);
  cls.def("index", [](const py::object& self, const py::object& child) {
    xmlNode* c = node_of(child);
    std::vector<xmlNode*> kids = children_of(node_of(self));
    // The search compares nodes by identity, not by equality, and returns the position among items
    // only.
    for (size_t k = 0; k < kids.size(); ++k)
      if (kids[k] == c) return k;
    throw py::value_error("the element is not a child of this element");
  });

  // Navigation.
  cls.def("getparent", [](const py::object& self) -> py::object {
    xmlNode* p = node_of(self)->parent;
    // A document as parent counts as no parent, so the root element returns None.
    if (p == nullptr || p->type != XML_ELEMENT_NODE) return py::none();
    return node_object(p);
  });
  cls.def("getnext", [](const py::object& self) -> py::object {
    // Text siblings are skipped; the nearest element, comment or PI is returned.
    for (xmlNode* s = node_of(self)->nextSibling; s != nullptr; s = s->nextSibling)
      if (is_item(s)) return node_object(s);
    return py::none();
  });
  cls.def("getprevious", [](const py::object& self) -> py::object {
    for (xmlNode* s = node_of(self)->prevSibling; s != nullptr; s = s->prevSibling)
      if (is_item(s)) return node_object(s);
    return py::none();
  });
  cls.def("getroottree",
          [](const py::object& self) { return document_object(node_of(self)->doc); });
  cls.def("iter", &make_iter);
  cls.def("itertext", [](const py::object& self) {
    std::vector<std::string> parts;
    xmlNode* n = node_of(self);
    // All text is gathered eagerly before the iterator is returned.
    collect_text(n, parts);
    py::list out;
    for (auto& p : parts) out.append(py::str(p));
    return py::iter(out);
  });

  // Lookups.
  cls.def(
      "find",
      [](const py::object& self, const std::string& path, py::object namespaces) {
        return find_first(node_of(self), path, namespaces);
      },
      py::arg("path"), py::arg("namespaces") = py::none());
  cls.def(
      "findall",
      [](const py::object& self, const std::string& path, py::object namespaces) {
        return find_all(node_of(self), path, namespaces);
      },
      py::arg("path"), py::arg("namespaces") = py::none());
  cls.def(
      "iterfind",
      [](const py::object& self, const std::string& path, py::object namespaces) {
        // The full result list is computed at once, and the returned iterator walks that list.
        return py::iter(find_all(node_of(self), path, namespaces));
      },
      py::arg("path"), py::arg("namespaces") = py::none());
  cls.def(
      "findtext",
      [](const py::object& self, const std::string& path, py::object def, py::object namespaces) {
        return find_text(node_of(self), path, def, namespaces);
      },
      py::arg("path"), py::arg("default") = py::none(), py::arg("namespaces") = py::none());
  cls.def(
      "xpath",
      [](const py::object& self, const std::string& expr, py::object namespaces,
         py::kwargs variables) {
        // The prefixes are used exactly as given, with no path translation. Keyword arguments
        // become XPath variables by name.
        NsBindings ns;
        if (!namespaces.is_none())
          for (auto item : py::dict(namespaces))
            ns.emplace_back(to_utf8(item.first, "prefix"), to_utf8(item.second, "namespace URI"));
        py::dict vars;
        for (auto item : variables) vars[item.first] = item.second;
        return xpath_eval(node_of(self), expr, ns, vars);
      },
      py::arg("expr"), py::arg("namespaces") = py::none());

  cls.def(
      "makeelement",
      [](const py::object&, const std::string& tag, py::object attrib) {
        // self is ignored; the new element starts in its own document with no parent.
        return new_element(tag, attrib, py::none(), py::kwargs());
      },
      py::arg("tag"), py::arg("attrib") = py::none());
  cls.def("__copy__", &deep_copy);
  cls.def("__deepcopy__",
          [](const py::object& self, const py::object&) { return deep_copy(self); });
  cls.def("__repr__", [](const py::object& self) {
    xmlNode* n = node_of(self);
    char addr[32];
    // The address shown is that of the Python proxy object, not of the tree node.
    std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(self.ptr()));
    const char* kind = n->type == XML_COMMENT_NODE ? "Comment"
                       : n->type == XML_PI_NODE    ? "ProcessingInstruction"
                                                   : "Element";
    std::string name = n->type == XML_ELEMENT_NODE ? " " + node_tag(n) : std::string();
    return "<" + std::string(kind) + name + " at " + addr + ">";
  });

  m.def(
      "SubElement",
      [](const py::object& parent, const std::string& tag, py::object attrib, py::object nsmap,
         py::kwargs extra) {
        // The element is created in the parent's document and appended before namespaces and
        // attributes are set. ns_for therefore resolves within the parent's scope. If creation or
        // linking fails, the node is freed and MemoryError is raised.
        xmlNode* p = require_element(parent);
        std::string uri, local;
        bool has_ns = false;
        split_tag(tag, uri, local, has_ns);
        EditGuard g(p->doc);
        xmlNode* e = xmlNewDocNode(p->doc, nullptr, xc(local), nullptr);
        if (e == nullptr || xmlAddChild(p, e) == nullptr) {
          xmlFreeNode(e);
          throw std::bad_alloc();
        }
        declare_nsmap(e, nsmap);
        if (has_ns) xmlSetNs(e, ns_for(e, uri, false));
        apply_attributes(e, attrib, extra);
        return node_object(e);
      },
      py::arg("parent"), py::arg("tag"), py::arg("attrib") = py::none(),
      py::arg("nsmap") = py::none(), "Creates an element as the last child of parent.");
  m.def(
      "Comment",
      [](py::object text) {
        std::string s = text.is_none() ? std::string() : xml_text(text, "comment");
        // A comment may not hold "--" or end in "-": "a-" is refused, while "a - b" is accepted.
        // None gives an empty comment.
        if (s.find("--") != std::string::npos || (!s.empty() && s.back() == '-'))
          throw py::value_error("a comment cannot hold '--' or end with '-'");
        return standalone([&](xmlDoc* d) { return xmlNewDocComment(d, xc(s)); });
      },
      py::arg("text") = py::none(), "Creates a comment node.");
  m.def(
      "ProcessingInstruction",
      [](const std::string& target, py::object text) {
        // The target must be a valid NCName, and the text must not contain "?>". None gives an
        // empty text.
        if (xmlValidateNCName(xc(target), 0) != 0)
          throw py::value_error("invalid processing instruction target: " + target);
        std::string s = text.is_none() ? std::string() : xml_text(text, "text");
        if (s.find("?>") != std::string::npos)
          throw py::value_error("a processing instruction cannot hold '?>'");
        return standalone([&](xmlDoc* d) { return xmlNewDocPI(d, xc(target), xc(s)); });
      },
      py::arg("target"), py::arg("text") = py::none(), "Creates a processing instruction.");
  m.attr("PI") = m.attr("ProcessingInstruction");
  // The references are released into the plain handles, so both functions stay alive for the
  // process. make_match compares tag arguments against them by identity.
  g_comment_factory = py::object(m.attr("Comment")).release();
  g_pi_factory = py::object(m.attr("ProcessingInstruction")).release();

  // The attribute mapping is plain Python over the element's methods.
  py::exec(R"(
class _Attrib:
    """The attributes of an element as a mutable mapping ("{uri}local" keys)."""
    __slots__ = ("_e",)
    def __init__(self, e): self._e = e
    def __getitem__(self, k): return self._e._attr_get(k)
    def __setitem__(self, k, v): self._e.set(k, v)
    def __delitem__(self, k): self._e._attr_del(k)
    def __contains__(self, k): return self._e.get(k) is not None
    def __iter__(self): return iter(self._e.keys())
    def __len__(self): return len(self._e.keys())
    def keys(self): return self._e.keys()
    def values(self): return [v for _, v in self._e.items()]
    def items(self): return self._e.items()
    def get(self, k, default=None): return self._e.get(k, default)
    def pop(self, k, *default):
        try:
            v = self._e._attr_get(k)
        except KeyError:
            if default: return default[0]
            raise
        self._e._attr_del(k)
        return v
    def update(self, other=(), **kw):
        for k, v in dict(other, **kw).items(): self._e.set(k, v)
    def clear(self):
        for k in self._e.keys(): self._e._attr_del(k)
    def __eq__(self, other): return dict(self.items()) == dict(other)
    def __repr__(self): return repr(dict(self.items()))
)",
           m.attr("__dict__"));
}

}  // namespace qxpy
