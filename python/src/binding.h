// Shared pieces of the Python extension: the document and element proxies,
// the per-document lock that lets GIL-free work run beside Python threads,
// error collection and the exception types.
//
// Ownership model: a Document proxy owns its xmlDoc; every node proxy holds
// a strong reference to the Document proxy of its node's document, so a
// document lives as long as any of its nodes is reachable from Python. A
// node has at most one proxy, found through its appData field (the
// document's appData points at the Document proxy). A subtree detached
// from its document is owned by the proxies inside it: when the last of
// them goes away the subtree is freed.
#ifndef QUARNIX_PYTHON_BINDING_H
#define QUARNIX_PYTHON_BINDING_H

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarnix/quarnix.h"

namespace py = pybind11;

namespace qxpy {

// ---- Errors ----

// One report of the library, copied out of its error record.
struct LogEntry {
  int domain = 0;
  int code = 0;
  int level = 0;
  std::string message;
  std::string filename;
  int line = 0;
  int column = 0;
};

// Collects every structured error raised on this thread while it lives
// (the handler is per thread, so threads never see each other's reports).
// Safe to construct with or without the GIL; it never touches Python.
class ErrorCollector {
 public:
  ErrorCollector();
  ~ErrorCollector();
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;

  std::vector<LogEntry> entries;
  // The first error (level error or fatal), else the last entry, else null.
  const LogEntry* first_error() const;

 private:
  static void on_error(void* data, const xmlError* err);
  xmlStructuredErrorFunc saved_handler_;
  void* saved_data_;
};

// The exception types, created at module import.
extern PyObject* kError;
extern PyObject* kSyntaxError;
extern PyObject* kXPathError;
extern PyObject* kValidationError;
extern PyObject* kSerialisationError;

// Raises exc_type with the first error of the log (or fallback) as its
// message; XMLSyntaxError also gets filename, lineno and offset. The whole
// log is attached as error_log. Never returns.
[[noreturn]] void raise_error(PyObject* exc_type, const std::vector<LogEntry>& log,
                              const std::string& fallback);

py::list log_to_list(const std::vector<LogEntry>& log);

// ---- Documents ----

// A readers-writer lock with a GIL-aware acquire: Python threads never
// block on it while holding the GIL, so a GIL-free holder can always
// finish.
class DocLock {
 public:
  // Shared use from code that has released the GIL.
  void lock_shared_nogil();
  void unlock_shared();
  // Exclusive use from code that holds the GIL (the GIL is dropped while
  // waiting).
  void lock_exclusive_gil();
  // Exclusive use from code that has released the GIL.
  void lock_exclusive_nogil();
  void unlock_exclusive();
  // Exclusive holds ended so far: every edit of the document is made
  // under one, so an unchanged count means an unchanged tree.
  unsigned long edits() const { return edits_.load(std::memory_order_acquire); }

 private:
  // Exclusive use is refused, not waited for, by a thread that holds the
  // lock through a ReadHold (it would wait for itself).
  void refuse_if_held() const;

  std::mutex mu_;
  std::condition_variable cv_;
  int readers_ = 0;
  bool writer_ = false;
  std::atomic<unsigned long> edits_{0};
};

// Shared use of a document for a read done without the GIL whose results
// (node pointers) become Python objects once the GIL is back: the lock is
// kept until the holder goes, so no edit frees a node in between. While
// it is held, an edit of the document on the same thread (from a
// finalizer run by the garbage collector) raises instead of deadlocking.
class ReadHold {
 public:
  // Takes the lock; call without the GIL.
  explicit ReadHold(DocLock& lock);
  ~ReadHold();
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

 private:
  DocLock& lock_;
};

struct Document {
  explicit Document(xmlDoc* d);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  xmlDoc* doc;
  PyObject* self = nullptr;  // the Python object wrapping this (borrowed)
  DocLock lock;
  std::vector<LogEntry> parse_log;  // reports met while parsing

  // Element child lists of long lists XPath walked, kept for later
  // evaluations (xmlXPathSetChildListFunc) until the next edit.
  struct ChildLists {
    std::mutex mu;  // evaluations may run on several threads at once
    unsigned long edits = 0;
    std::unordered_map<const xmlNode*, std::vector<xmlNode*>> lists;
  } child_lists;
};

// Makes the XPath evaluations of the calling thread take long child lists
// from d's kept lists while it lives. Install it under a hold of d's lock,
// around one evaluation (evaluations never nest: no Python code runs in
// one).
class ChildListScope {
 public:
  explicit ChildListScope(Document& d);
  ~ChildListScope();
  ChildListScope(const ChildListScope&) = delete;
  ChildListScope& operator=(const ChildListScope&) = delete;
};

// The Document proxy of doc, made (and taking ownership of doc) if it has
// none yet.
py::object document_object(xmlDoc* doc);
Document& document_of(const py::object& obj);

// Scoped exclusive access to a document for a tree edit (GIL held).
class EditGuard {
 public:
  explicit EditGuard(xmlDoc* doc);
  EditGuard(xmlDoc* a, xmlDoc* b);  // two documents, for moves
  ~EditGuard();
  EditGuard(const EditGuard&) = delete;
  EditGuard& operator=(const EditGuard&) = delete;

 private:
  DocLock* first_ = nullptr;
  DocLock* second_ = nullptr;
};

// ---- Nodes ----

// The Python object of a node (the type quarnix.Element). A plain CPython
// object rather than a pybind11 instance: lookups make one per result, and
// pybind11's instance registry and holder made that the dominant cost.
// The node's appData points back at it; doc is a strong reference to the
// Document proxy of node->doc.
struct ElementObject {
  PyObject_HEAD xmlNode* node;  // null once the library freed the node
  PyObject* doc;
  PyObject* weakrefs;
};

extern PyTypeObject* g_element_type;
inline bool is_element(const py::handle& obj) {
  return PyObject_TypeCheck(obj.ptr(), g_element_type) != 0;
}
// The proxy of a node (appData), or null.
inline ElementObject* proxy_of(const xmlNode* node) {
  return static_cast<ElementObject*>(node->appData);
}
// Makes the Element type; its methods are added by register_tree.
py::handle make_element_type(py::module_& m,
                             PyObject* (*construct)(PyTypeObject*, PyObject*, PyObject*));
// A proxy of type (Element or a subclass) for node, which has none yet.
py::object new_proxy(xmlNode* node, PyTypeObject* type);

// The proxy of node (element, comment or PI), made on first use.
py::object node_object(xmlNode* node);
// The node of a proxy, or TypeError/ValueError for other objects or a
// node that no longer exists.
xmlNode* node_of(const py::handle& obj);
// Python value of a node met in an XPath result or similar: proxies for
// elements, comments and PIs, the Document for a document node, strings
// for text and attribute nodes, (prefix, uri) for namespace nodes.
py::object node_value(xmlNode* node);

// Points the proxies of every node under root (root included) at the
// Document proxy of root's current document.
void retarget_proxies(xmlNode* root);
// True when the subtree under root holds a node with a proxy.
bool subtree_has_proxy(const xmlNode* root);
// Unlinks node and frees it unless a proxy lives in its subtree; the
// proxies then own it. Namespace references leaving the subtree are
// repointed first so they stay valid.
void discard_node(xmlNode* node);
// Frees the detached tree holding node when no proxy is left in it.
void free_if_orphan(xmlNode* node);

// "{uri}local" or "local".
std::string node_tag(const xmlNode* node);
// Splits "{uri}local"; has_ns false for plain names. ValueError on
// malformed names.
void split_tag(const std::string& tag, std::string& uri, std::string& local, bool& has_ns);
// The namespace record to use for uri on elem, declaring one (with a fresh
// prefix) on elem when none is in scope; attributes need a prefixed one.
xmlNs* ns_for(xmlNode* elem, const std::string& uri, bool for_attribute);

std::string to_utf8(const py::handle& value, const char* what);
py::str from_utf8(const xmlChar* s);

// Evaluates expr with context (an element or a document node) as the
// context node. ns holds (prefix, uri) bindings; variables maps names to
// Python values. At most limit nodes of a node-set result are returned.
// The GIL is released during evaluation.
using NsBindings = std::vector<std::pair<std::string, std::string>>;
py::object xpath_eval(xmlNode* context, const std::string& expr, const NsBindings& ns,
                      const py::dict& variables, size_t limit = SIZE_MAX);

// The elements that the path "a/b/c" selects from the element context (at
// most limit of them, in document order), found by one walk of the
// subtree: steps are names without prefix or namespace, or "*", after an
// optional "./". None for any other path, which then goes to XPath.
py::object find_child_path(xmlNode* context, const std::string& path, size_t limit);

// ---- Registration of the parts of the module ----
void register_tree(py::module_& m);
void register_ops(py::module_& m);

// Options shared by the parsing front ends.
struct ParseOptions {
  bool dtd_load = false;
  bool dtd_valid = false;
  bool xinclude = false;
  bool huge = false;
  bool recover = false;
  bool resolve_entities = true;
  int flags() const;
};

}  // namespace qxpy

#endif  // QUARNIX_PYTHON_BINDING_H
