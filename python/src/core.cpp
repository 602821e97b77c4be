// Errors, document locks, proxies and their lifetimes, names and
// namespaces: the pieces every part of the extension stands on.
#include <cstring>

#include "binding.h"
// After Python.h, which binding.h brings in.
#include <structmember.h>

namespace qxpy {

// Null until register_core creates the exception types at import. raise_error compares its
// argument against kSyntaxError by pointer to decide whether to add position details.
PyObject* kError = nullptr;
PyObject* kSyntaxError = nullptr;
PyObject* kXPathError = nullptr;
PyObject* kValidationError = nullptr;
PyObject* kSerialisationError = nullptr;

// ---- Errors ----

ErrorCollector::ErrorCollector()
    : saved_handler_(*__xmlStructuredError()), saved_data_(*__xmlStructuredErrorContext()) {
  // The initializer reads the handler and data installed on this thread before this collector;
  // they are put back by the destructor. Collectors therefore nest: an inner one takes every
  // report until it goes, then the outer one collects again.
  xmlSetStructuredErrorFunc(this, &ErrorCollector::on_error);
}

// Restores the previous handler rather than clearing it. Collectors on one thread must end in
// reverse order of construction, which their scoped use gives.
ErrorCollector::~ErrorCollector() { xmlSetStructuredErrorFunc(saved_data_, saved_handler_); }

void ErrorCollector::on_error(void* data, const xmlError* err) {
  auto* self = static_cast<ErrorCollector*>(data);
  // Past 1000 entries further reports are dropped, so a flood of errors from a large broken input
  // cannot grow the log without limit.
  if (err == nullptr || self->entries.size() >= 1000) return;  // keep the log bounded
  LogEntry e;
  e.domain = err->domain;
  e.code = err->code;
  e.level = err->level;
  if (err->message != nullptr) e.message = err->message;
  // Library messages usually end in a newline; trailing newlines and spaces are trimmed, so "bad
  // tag \n" becomes "bad tag".
  while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' '))
    e.message.pop_back();
  if (err->file != nullptr) e.filename = err->file;
  e.line = err->line;
  // int2 is the column field of the library's error record.
  e.column = err->int2;
  self->entries.push_back(std::move(e));
}

const LogEntry* ErrorCollector::first_error() const {
  // Levels rise from warning to error to fatal, so this picks the first error or fatal report.
  // With only warnings, the last warning is used.
  for (const LogEntry& e : entries)
    if (e.level >= XML_ERR_ERROR) return &e;
  return entries.empty() ? nullptr : &entries.back();
}

// Casting a LogEntry needs the LogEntry class that register_core registers.
py::list log_to_list(const std::vector<LogEntry>& log) {
  py::list out;
  for (const LogEntry& e : log) out.append(py::cast(e));
  return out;
}

void raise_error(PyObject* exc_type, const std::vector<LogEntry>& log,
                 const std::string& fallback) {
  const LogEntry* first = nullptr;
  for (const LogEntry& e : log)
    if (e.level >= XML_ERR_ERROR) {
      first = &e;
      break;
    }
  if (first == nullptr && !log.empty()) first = &log.back();
  std::string msg = first != nullptr ? first->message : fallback;
  // An empty library message also falls back, so an exception never carries empty text.
  if (msg.empty()) msg = fallback;
  py::object type = py::reinterpret_borrow<py::object>(exc_type);
  py::object exc;
  if (exc_type == kSyntaxError) {
    py::object filename = py::none();
    int line = 0, column = 0;
    if (first != nullptr) {
      if (!first->filename.empty()) filename = py::str(first->filename);
      line = first->line;
      column = first->column;
    }
    // XMLSyntaxError derives from SyntaxError, whose constructor takes (msg, (filename, lineno,
    // offset, text)); that tuple fills those attributes, with text left as None.
    exc = type(py::str(msg), py::make_tuple(filename, line, column, py::none()));
  } else {
    exc = type(py::str(msg));
  }
  // The whole log is attached, warnings included, not just the entry used for the message.
  exc.attr("error_log") = log_to_list(log);
  PyErr_SetObject(exc_type, exc.ptr());
  // PyErr_SetObject sets Python's error indicator; error_already_set carries it through the C++
  // frames, and pybind11 hands it back to Python unchanged.
  throw py::error_already_set();
}

// ---- Locks ----

namespace {
// The locks this thread holds through a ReadHold.
thread_local std::vector<const DocLock*> t_read_holds;
}  // namespace

void DocLock::refuse_if_held() const {
  // A linear scan; a thread holds few read holds at once. Throwing instead of waiting turns a
  // same-thread edit during a read into a ValueError; waiting would need this thread's own shared
  // hold to end first, so it would hang.
  for (const DocLock* l : t_read_holds)
    if (l == this) throw py::value_error("the document cannot be edited while it is being read");
}

ReadHold::ReadHold(DocLock& lock) : lock_(lock) {
  t_read_holds.push_back(&lock);  // may throw: before the lock is taken
  lock_.lock_shared_nogil();
}

ReadHold::~ReadHold() {
  lock_.unlock_shared();
  // Searches from the back and erases one entry, so nested holds of the same lock on one thread
  // are undone one at a time, newest first.
  for (auto it = t_read_holds.end(); it != t_read_holds.begin();)
    if (*--it == &lock_) {
      t_read_holds.erase(it);
      break;
    }
}

void DocLock::lock_shared_nogil() {
  std::unique_lock<std::mutex> l(mu_);
  // Only an active writer blocks a reader. New readers are admitted even while a writer is
  // waiting.
  cv_.wait(l, [this] { return !writer_; });
  ++readers_;
}

void DocLock::unlock_shared() {
  std::lock_guard<std::mutex> l(mu_);
  // The last reader out wakes every waiter. Only writers wait for readers_ to reach zero.
  if (--readers_ == 0) cv_.notify_all();
}

void DocLock::lock_exclusive_nogil() {
  // The check runs before mu_ is taken, so no mutex is held when the exception leaves.
  refuse_if_held();
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [this] { return !writer_ && readers_ == 0; });
  writer_ = true;
}

void DocLock::lock_exclusive_gil() {
  refuse_if_held();
  {
    std::lock_guard<std::mutex> l(mu_);
    // Fast path: if the lock is free it is taken at once, with the GIL kept.
    if (!writer_ && readers_ == 0) {
      writer_ = true;
      return;
    }
  }
  // When the lock is busy the GIL is dropped before blocking. A reader under a ReadHold takes the
  // GIL back while still holding the lock, to build result objects; a writer waiting with the GIL
  // held would deadlock with it.
  py::gil_scoped_release release;
  lock_exclusive_nogil();
}

void DocLock::unlock_exclusive() {
  std::lock_guard<std::mutex> l(mu_);
  // The count rises under mu_ with release order, so a reader that sees the new value through
  // edits() also sees the tree as the writer left it. Kept child lists compare against this count.
  edits_.fetch_add(1, std::memory_order_release);
  writer_ = false;
  cv_.notify_all();
}

// ---- Documents ----

Document::Document(xmlDoc* d) : doc(d) { doc->appData = this; }

Document::~Document() {
  // The back link is cleared first, so nothing reaching this xmlDoc during the free finds a
  // Document that is being destroyed.
  doc->appData = nullptr;
  xmlFreeDoc(doc);
}

// ---- Kept child lists ----

namespace {

// The kept lists of d, emptied if d was edited since they were made; the
// caller holds their mutex. Runs without the GIL under a shared hold of the
// document's lock, so no edit happens meanwhile, but other readers may.
Document::ChildLists& current_lists(Document* d) {
  auto& kept = d->child_lists;
  // kept.edits is the count at the time the lists were last valid. Any exclusive hold ended since
  // then drops them all: lists kept at count 4 are cleared by the first lookup that sees 5.
  const unsigned long edits = d->lock.edits();
  if (kept.edits != edits) {
    kept.lists.clear();
    kept.edits = edits;
  }
  return kept;
}

// xmlXPathChildListFunc over a Document's kept lists. Nodes of other
// documents (from variables) change under their own document's edits,
// which this one's lists would not see, so they are never kept.
xmlNodePtr const* kept_child_list(void* data, xmlNodePtr parent, int* count) {
  auto* d = static_cast<Document*>(data);
  if (parent->doc != d->doc) return nullptr;
  std::lock_guard<std::mutex> l(d->child_lists.mu);
  auto& lists = current_lists(d).lists;
  auto it = lists.find(parent);
  // Null with *count untouched means no list is kept for this parent.
  if (it == lists.end()) return nullptr;
  *count = static_cast<int>(it->second.size());
  // The pointer is into a vector held in the map. Entries are cleared only when the edit count
  // changes, which cannot happen while evaluations hold the lock shared, so it stays valid for the
  // evaluation.
  return it->second.data();
}

// xmlXPathChildListKeepFunc: keeps a copy of the list an evaluation walked.
void keep_child_list(void* data, xmlNodePtr parent, xmlNodePtr const* list, int count) {
  auto* d = static_cast<Document*>(data);
  if (parent->doc != d->doc) return;
  std::lock_guard<std::mutex> l(d->child_lists.mu);
  try {
    // A list already kept may be in use by another evaluation: left alone.
    auto [it, made] = current_lists(d).lists.try_emplace(parent);
    // try_emplace inserts an empty vector first. If the copy of count pointers then throws, the
    // handler below erases that entry, so a half-made or empty list is never mistaken for a kept
    // one.
    if (made) it->second.assign(list, list + count);
  } catch (const std::bad_alloc&) {
    d->child_lists.lists.erase(parent);  // kept whole or not at all
  }
}

}  // namespace

ChildListScope::ChildListScope(Document& d) {
  // The callbacks get &d as data, so d must outlive the scope.
  xmlXPathSetChildListFunc(kept_child_list, keep_child_list, &d);
}

// Clears the callbacks, so a later evaluation on this thread without a scope never reaches a
// Document that may be gone.
ChildListScope::~ChildListScope() { xmlXPathSetChildListFunc(nullptr, nullptr, nullptr); }

py::object document_object(xmlDoc* doc) {
  // appData is the back link set by Document's constructor. A second call for the same xmlDoc
  // returns the same Python object, with a new reference taken by reinterpret_borrow.
  if (doc->appData != nullptr)
    return py::reinterpret_borrow<py::object>(static_cast<Document*>(doc->appData)->self);
  auto* d = new Document(doc);
  // take_ownership makes the Python object delete d, and with it the xmlDoc, when it is collected.
  py::object obj = py::cast(d, py::return_value_policy::take_ownership);
  // Borrowed: the Document lives exactly as long as this Python object, so self never outlives it.
  d->self = obj.ptr();
  return obj;
}

// Raises pybind11's cast error for objects that are not Document proxies.
Document& document_of(const py::object& obj) { return obj.cast<Document&>(); }

namespace {
// Precondition: doc already has its Document proxy, so appData is set.
DocLock& lock_of(xmlDoc* doc) { return static_cast<Document*>(doc->appData)->lock; }
}  // namespace

EditGuard::EditGuard(xmlDoc* doc) : first_(&lock_of(doc)) { first_->lock_exclusive_gil(); }

EditGuard::EditGuard(xmlDoc* a, xmlDoc* b) {
  DocLock* la = &lock_of(a);
  DocLock* lb = &lock_of(b);
  // Both documents are the same. Taking an exclusive hold twice would wait forever on this
  // thread's own writer_, so the lock is taken once.
  if (la == lb) {
    first_ = la;
    la->lock_exclusive_gil();
    return;
  }
  // Address order keeps two threads moving nodes both ways from a deadlock.
  if (lb < la) std::swap(la, lb);
  // The second acquire may drop the GIL while the first lock is held. The address order then keeps
  // two such movers from waiting on each other.
  la->lock_exclusive_gil();
  lb->lock_exclusive_gil();
  first_ = la;
  second_ = lb;
}

EditGuard::~EditGuard() {
  // Released in the reverse of the order taken.
  if (second_ != nullptr) second_->unlock_exclusive();
  if (first_ != nullptr) first_->unlock_exclusive();
}

// ---- Proxies ----

namespace {

bool has_proxy(const xmlNode* n) {
  // For a document node appData holds the Document, not an ElementObject; namespace declarations
  // are excluded too, so neither is ever read as a proxy.
  return n->type != XML_NAMESPACE_DECL && n->type != XML_DOCUMENT_NODE &&
         n->type != XML_HTML_DOCUMENT_NODE && n->appData != nullptr;
}

// Pre-order successor of n inside the subtree of root (element children
// and attributes are not visited: only nodes that can carry proxies).
const xmlNode* next_in_subtree(const xmlNode* n, const xmlNode* root) {
  // Descends only into element children. Attributes, held in properties, are never visited. For
  // root A with children B (holding C) and D, the order is A, B, C, D: after C the walk climbs to
  // B and takes its sibling D.
  if (n->firstChild != nullptr && n->type == XML_ELEMENT_NODE) return n->firstChild;
  while (n != root) {
    if (n->nextSibling != nullptr) return n->nextSibling;
    n = n->parent;
    if (n == nullptr) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool subtree_has_proxy(const xmlNode* root) {
  // Stops at the first proxy. With none, the whole subtree is walked.
  for (const xmlNode* n = root; n != nullptr; n = next_in_subtree(n, root))
    if (has_proxy(n)) return true;
  return false;
}

void free_if_orphan(xmlNode* node) {
  xmlNode* top = node;
  while (top->parent != nullptr) top = top->parent;
  // A tree attached to a document belongs to the Document proxy and is never freed here.
  if (top->type == XML_DOCUMENT_NODE || top->type == XML_HTML_DOCUMENT_NODE) return;
  if (top->type == XML_DOCUMENT_FRAG_NODE || subtree_has_proxy(top)) return;
  // element_dealloc clears its own appData before calling this, so the dying proxy no longer
  // counts as live.
  xmlFreeNode(top);
}

void retarget_proxies(xmlNode* root) {
  if (root->doc == nullptr) return;
  // May make the Document proxy of the new document if it has none yet.
  py::object doc = document_object(root->doc);
  for (const xmlNode* n = root; n != nullptr; n = next_in_subtree(n, root)) {
    if (!has_proxy(n)) continue;
    ElementObject* proxy = proxy_of(n);
    // Proxies already pointing at this document keep their reference untouched.
    if (proxy->doc != doc.ptr()) {
      PyObject* old = proxy->doc;
      proxy->doc = doc.inc_ref().ptr();
      Py_DECREF(old);  // the caller still holds the old document
    }
  }
}

void discard_node(xmlNode* node) {
  // Attributes and nodes without a parent or document are only unlinked.
  if (node->parent != nullptr && node->doc != nullptr && node->type != XML_ATTRIBUTE_NODE) {
    // Keeps namespace references that point at ancestors valid for the
    // proxies that will own the subtree.
    if (xmlDOMWrapRemoveNode(nullptr, node->doc, node, 0) != 0) xmlUnlinkNode(node);
    // Declarations for what the subtree uses, so it can be written alone.
    if (node->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
  } else {
    xmlUnlinkNode(node);
  }
  // With a proxy inside, the subtree stays allocated; the last proxy's dealloc frees it through
  // free_if_orphan.
  if (!subtree_has_proxy(node)) xmlFreeNode(node);
}

// ---- The Element type ----

PyTypeObject* g_element_type = nullptr;

namespace {

void element_dealloc(PyObject* obj) {
  auto* self = reinterpret_cast<ElementObject*>(obj);
  // Weak references are cleared first, so their callbacks see an intact object.
  if (self->weakrefs != nullptr) PyObject_ClearWeakRefs(obj);
  if (self->node != nullptr) {
    // The back link is cut before free_if_orphan runs, so this proxy does not keep its own tree
    // alive.
    self->node->appData = nullptr;
    free_if_orphan(self->node);  // while the document (and its dictionary) lives
  }
  Py_XDECREF(self->doc);
  PyTypeObject* type = Py_TYPE(obj);
  type->tp_free(obj);
  // Instances of a heap type hold a reference to the type; it is dropped after the memory is
  // freed.
  Py_DECREF(type);
}

}  // namespace

py::handle make_element_type(py::module_& m,
                             PyObject* (*construct)(PyTypeObject*, PyObject*, PyObject*)) {
  // Declaring __weaklistoffset__ as a member is how a type made by PyType_FromSpec tells Python
  // where the weak-reference list lives.
  static PyMemberDef members[] = {
      {"__weaklistoffset__", T_PYSSIZET, offsetof(ElementObject, weakrefs), READONLY, nullptr},
      {nullptr, 0, 0, 0, nullptr}};
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(element_dealloc)},
      {Py_tp_new, reinterpret_cast<void*>(construct)},
      {Py_tp_members, members},
      {Py_tp_doc, const_cast<char*>("An element, comment or processing instruction.")},
      {0, nullptr}};
  // Py_TPFLAGS_BASETYPE lets Python code subclass Element. Instances of such subclasses are
  // allocated through tp_alloc in new_proxy.
  static PyType_Spec spec = {"quarnix.Element", sizeof(ElementObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  g_element_type = reinterpret_cast<PyTypeObject*>(type);  // the module keeps it for good
  m.add_object("Element", py::handle(type));
  return py::handle(type);
}

py::object new_proxy(xmlNode* node, PyTypeObject* type) {
  py::object doc = document_object(node->doc);
  // Exact Elements use PyObject_New, which neither zeroes memory nor tracks the object for garbage
  // collection. Subclasses go through tp_alloc. All three fields are set right after, before any
  // use.
  PyObject* obj = type == g_element_type
                      ? reinterpret_cast<PyObject*>(PyObject_New(ElementObject, type))
                      : type->tp_alloc(type, 0);
  if (obj == nullptr) throw py::error_already_set();
  auto* self = reinterpret_cast<ElementObject*>(obj);
  self->node = node;
  // release hands the document reference over to the field without another increment.
  self->doc = doc.release().ptr();
  self->weakrefs = nullptr;
  // Set last: from here node_object finds this proxy. Precondition: node had no proxy, or the
  // older proxy would lose its link.
  node->appData = self;
  return py::reinterpret_steal<py::object>(obj);
}

py::object node_object(xmlNode* node) {
  if (node->appData != nullptr)
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(proxy_of(node)));
  return new_proxy(node, g_element_type);
}

xmlNode* node_of(const py::handle& obj) {
  if (!is_element(obj)) throw py::type_error("expected an Element");
  xmlNode* n = reinterpret_cast<ElementObject*>(obj.ptr())->node;
  // The node is null after on_node_freed saw the library free it.
  if (n == nullptr) throw py::value_error("the element's node no longer exists");
  return n;
}

py::object node_value(xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return node_object(node);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return document_object(reinterpret_cast<xmlDoc*>(node));
    case XML_NAMESPACE_DECL: {
      auto* ns = reinterpret_cast<xmlNs*>(node);
      // The default namespace has no prefix and gives (None, uri).
      py::object prefix = ns->prefix ? py::object(from_utf8(ns->prefix)) : py::object(py::none());
      return py::make_tuple(prefix, from_utf8(ns->href));
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      return from_utf8(node->content);
    case XML_ATTRIBUTE_NODE:
      // The usual attribute value, one text node, is read in place.
      if (node->firstChild == nullptr) return from_utf8(nullptr);
      if (node->firstChild->nextSibling == nullptr && node->firstChild->type == XML_TEXT_NODE)
        return from_utf8(node->firstChild->content);
      // Several children (text around an entity reference, say) fall through, and
      // xmlNodeGetContent joins their text.
      [[fallthrough]];
    default: {
      // xmlNodeGetContent allocates its result; the Python string is a copy, taken before the
      // buffer is freed.
      xmlChar* content = xmlNodeGetContent(node);
      py::str s = from_utf8(content);
      xmlFree(content);
      return s;
    }
  }
}

// ---- Names and namespaces ----

std::string node_tag(const xmlNode* node) {
  std::string local = node->name ? reinterpret_cast<const char*>(node->name) : "";
  // A node named "item" in the namespace "urn:x" gives "{urn:x}item". With no namespace, or a null
  // href, it gives "item".
  if (node->ns != nullptr && node->ns->href != nullptr)
    return "{" + std::string(reinterpret_cast<const char*>(node->ns->href)) + "}" + local;
  return local;
}

void split_tag(const std::string& tag, std::string& uri, std::string& local, bool& has_ns) {
  has_ns = false;
  if (!tag.empty() && tag[0] == '{') {
    size_t close = tag.find('}');
    if (close == std::string::npos) throw py::value_error("invalid tag name: " + tag);
    // "{urn:x}a" gives uri "urn:x" and local "a". "{}a" gives an empty uri with has_ns false, the
    // same as plain "a".
    uri = tag.substr(1, close - 1);
    local = tag.substr(close + 1);
    has_ns = !uri.empty();
  } else {
    uri.clear();
    local = tag;
  }
  // The local part must be an NCName, so "" or "p:a" raises ValueError; xmlValidateNCName returns
  // 0 for valid names.
  if (xmlValidateNCName(reinterpret_cast<const xmlChar*>(local.c_str()), 0) != 0)
    throw py::value_error("invalid tag name: " + tag);
}

xmlNs* ns_for(xmlNode* elem, const std::string& uri, bool for_attribute) {
  const auto* href = reinterpret_cast<const xmlChar*>(uri.c_str());
  xmlNs* ns = xmlSearchNsByHref(elem->doc, elem, href);
  // An unprefixed default namespace does not apply to attributes, so an attribute needs a prefixed
  // declaration even when one for uri is in scope.
  if (ns != nullptr && (!for_attribute || ns->prefix != nullptr)) return ns;
  char prefix[32];
  // Tries ns0, ns1, … until a prefix that is not in scope at elem is found. With ns0 and ns1
  // declared above, ns2 is chosen and declared on elem itself.
  for (int i = 0;; ++i) {
    std::snprintf(prefix, sizeof prefix, "ns%d", i);
    if (xmlSearchNs(elem->doc, elem, reinterpret_cast<const xmlChar*>(prefix)) == nullptr) break;
  }
  ns = xmlNewNs(elem, href, reinterpret_cast<const xmlChar*>(prefix));
  // A null record is treated as allocation failure; pybind11 maps std::bad_alloc to MemoryError.
  if (ns == nullptr) throw std::bad_alloc();
  return ns;
}

std::string to_utf8(const py::handle& value, const char* what) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  // A str is encoded to UTF-8. Bytes are taken as they are, without a UTF-8 check.
  if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
  throw py::type_error(std::string(what) + " must be a string");
}

py::str from_utf8(const xmlChar* s) {
  if (s == nullptr) return py::str("");
  const char* c = reinterpret_cast<const char*>(s);
  // "replace" turns malformed UTF-8 into U+FFFD instead of raising.
  PyObject* o = PyUnicode_DecodeUTF8(c, static_cast<Py_ssize_t>(std::strlen(c)), "replace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

int ParseOptions::flags() const {
  // Every parse gets these: no network access, large line numbers and no system catalog.
  int f = XML_PARSE_NO_NETWORK | XML_PARSE_BIG_LINES | XML_PARSE_NO_SYS_CATALOG;
  // Entities are substituted unless the caller turns resolve_entities off.
  if (resolve_entities) f |= XML_PARSE_SUBST_ENTITIES;
  if (dtd_load || dtd_valid)
    f |= XML_PARSE_LOAD_DTD | XML_PARSE_DEFAULT_ATTRS;
  else
    f |= XML_PARSE_NO_XXE;  // external entities only with the DTD asked for
  if (dtd_valid) f |= XML_PARSE_VALIDATE;
  if (huge) f |= XML_PARSE_HUGE;
  if (recover) f |= XML_PARSE_RECOVER;
  return f;
}

namespace {

// The library frees a node that still has a proxy (XInclude replacing an
// include element, say): the proxy is told and reports it from then on.
void on_node_freed(xmlNode* node) {
  // Nodes of these types never carry an ElementObject in appData, so their appData is never read
  // as a proxy here.
  if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE ||
      node->type == XML_ATTRIBUTE_NODE || node->type == XML_DTD_NODE)
    return;
  if (node->appData == nullptr) return;
  // The proxy stays alive but now reports ValueError through node_of. Its document reference is
  // unchanged.
  proxy_of(node)->node = nullptr;
  node->appData = nullptr;
}

PyObject* new_exception(py::module_& m, const char* name, PyObject* base, const char* doc) {
  std::string full = std::string("quarnix.") + name;
  // base is a type or a tuple of types; the new class is published on the module as
  // quarnix.<name>.
  PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  m.add_object(name, py::handle(type));
  return type;
}

}  // namespace

void register_core(py::module_& m);
void register_core(py::module_& m) {
  // Parser initialization comes first. The free hook is set both as the default for threads
  // created later and for the current thread.
  xmlInitParser();
  xmlThrDefDeregisterNodeDefault(on_node_freed);
  xmlDeregisterNodeDefault(on_node_freed);

  kError = new_exception(m, "Error", PyExc_Exception, "Base class of quarnix's exceptions.");
  // With two bases, an except clause for either quarnix.Error or SyntaxError catches it.
  py::tuple syntax_bases = py::make_tuple(py::handle(kError), py::handle(PyExc_SyntaxError));
  kSyntaxError = new_exception(m, "XMLSyntaxError", syntax_bases.ptr(),
                               "The input is not well-formed XML (filename, lineno, offset, msg).");
  kXPathError = new_exception(m, "XPathError", kError, "An XPath expression failed.");
  kValidationError = new_exception(m, "ValidationError", kError, "A document is not valid.");
  kSerialisationError =
      new_exception(m, "SerialisationError", kError, "A tree could not be written out.");

  // log_to_list and raise_error cast LogEntry values, so this class must exist before any error is
  // raised.
  py::class_<LogEntry>(m, "LogEntry", "One report of the library: where and what.")
      .def_readonly("domain", &LogEntry::domain)
      .def_readonly("code", &LogEntry::code)
      .def_readonly("level", &LogEntry::level)
      .def_readonly("message", &LogEntry::message)
      .def_property_readonly("filename",
                             [](const LogEntry& e) -> py::object {
                               // An empty file name means the input had none and is reported as
                               // None.
                               if (e.filename.empty()) return py::none();
                               return py::str(e.filename);
                             })
      .def_readonly("line", &LogEntry::line)
      .def_readonly("column", &LogEntry::column)
      .def("__repr__", [](const LogEntry& e) {
        // For example "<string>:3:14: message" for input parsed from memory.
        std::string where = e.filename.empty() ? "<string>" : e.filename;
        return where + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " +
               e.message;
      });
}

}  // namespace qxpy

PYBIND11_MODULE(quarnix, m) {
  m.doc() = "quarnix: fast XML parsing, trees, XPath, validation and serialization.";
  // register_core goes first: it creates the exception types, the LogEntry class and the node-free
  // hook used by the rest.
  qxpy::register_core(m);
  qxpy::register_tree(m);
  qxpy::register_ops(m);
}
