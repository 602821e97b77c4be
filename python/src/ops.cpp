// The operations that run without the GIL: parsing (documents, HTML,
// DTDs, incremental iterparse), serialization (XML, HTML, canonical XML),
// XPath and validation; plus the Document proxy and the module functions.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

#include "binding.h"

#if __has_include("quarnix/schematron.h")
#include "quarnix/schematron.h"
// Set only when the optional header is present; Schematron support is compiled in only then.
#define QXPY_HAVE_SCHEMATRON 1
#endif
#if __has_include("quarnix/xinclude.h")
#include "quarnix/xinclude.h"
// The same for XInclude: without it parse(xinclude=True) and Document.xinclude raise
// NotImplementedError.
#define QXPY_HAVE_XINCLUDE 1
#endif

namespace qxpy {

// mode follows the kNames order in register_ops: 0 for find, 1 for findall, 2 for findtext.
py::object element_find(xmlNode* context, const std::string& path, const py::object& namespaces,
                        int mode, const py::object& def);

namespace {

// Created in register_ops as a subclass of quarnix.Error.
PyObject* kXIncludeError = nullptr;

// The pointer is valid only while s lives unchanged.
const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Shared (read-only) use of a document while the GIL is released.
class ReadSection {
 public:
  // Unlike ReadHold this is not recorded per thread. It suits holds that end before the GIL is
  // taken back, as in tostring and the Schematron check.
  explicit ReadSection(Document& d) : lock_(d.lock) { lock_.lock_shared_nogil(); }
  ~ReadSection() { lock_.unlock_shared(); }
  ReadSection(const ReadSection&) = delete;
  ReadSection& operator=(const ReadSection&) = delete;

 private:
  DocLock& lock_;
};

class WriteSection {
 public:
  // Exclusive use taken after the GIL was released, so the wait blocks no Python thread.
  explicit WriteSection(Document& d) : lock_(d.lock) { lock_.lock_exclusive_nogil(); }
  ~WriteSection() { lock_.unlock_exclusive(); }
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;

 private:
  DocLock& lock_;
};

// Precondition: doc has its Document proxy, which holds for any document reached through a proxy.
Document& doc_proxy(xmlDoc* doc) { return *static_cast<Document*>(doc->appData); }

// Only fatal reports count; warnings and recoverable errors do not.
bool has_fatal(const std::vector<LogEntry>& log) {
  for (const LogEntry& e : log)
    if (e.level == XML_ERR_FATAL) return true;
  return false;
}

// ---- Sources ----

struct Source {
  bool is_path = false;
  std::string path;
  // Pins the bytes object whose buffer data points into, so the buffer stays valid while the GIL
  // is released.
  py::object holder;  // keeps data alive
  const char* data = nullptr;
  size_t size = 0;
  // The text was re-encoded to UTF-8, so an encoding declaration inside it must be ignored.
  bool from_str = false;  // already decoded text, now UTF-8
  std::string url;
};

bool looks_like_markup(const std::string& s) {
  size_t i = 0;
  // A UTF-8 byte order mark and leading whitespace are skipped: "\n  <root/>" is markup, while
  // "data.xml" and "" are not.
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i < s.size() && s[i] == '<';
}

void set_bytes(Source& src, py::object bytes) {
  char* p = nullptr;
  Py_ssize_t n = 0;
  // The pointer refers into the bytes object's own buffer, which holder keeps alive.
  if (PyBytes_AsStringAndSize(bytes.ptr(), &p, &n) != 0) throw py::error_already_set();
  src.holder = std::move(bytes);
  src.data = p;
  src.size = static_cast<size_t>(n);
}

// Paths (str not starting with markup, os.PathLike), bytes-like objects,
// str holding markup, and objects with read().
Source resolve_source(const py::object& source, bool allow_markup_str) {
  Source src;
  if (py::isinstance<py::bytes>(source)) {
    set_bytes(src, source);
  } else if (PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
    // bytearray and memoryview contents are copied into an immutable bytes object, whose buffer
    // holder then pins.
    set_bytes(src, py::reinterpret_steal<py::object>(PyBytes_FromObject(source.ptr())));
    if (!src.holder) throw py::error_already_set();
  } else if (py::isinstance<py::str>(source)) {
    std::string s = source.cast<std::string>();
    // "<a/>" is parsed as markup when allowed. "doc.xml", or any str when markup is not allowed,
    // is taken as a path.
    if (allow_markup_str && looks_like_markup(s)) {
      set_bytes(src, py::bytes(s));
      src.from_str = true;
    } else {
      src.is_path = true;
      src.path = s;
    }
  } else if (py::hasattr(source, "__fspath__")) {
    // os.fsdecode gives the str form of a path-like object.
    py::object p = py::module_::import("os").attr("fsdecode")(source);
    src.is_path = true;
    src.path = p.cast<std::string>();
  } else if (py::hasattr(source, "read")) {
    // The whole file is read at once. A str result is re-encoded to UTF-8 and marked from_str.
    py::object data = source.attr("read")();
    if (py::isinstance<py::str>(data)) {
      set_bytes(src, py::bytes(data.cast<std::string>()));
      src.from_str = true;
    } else {
      set_bytes(src, py::reinterpret_steal<py::object>(PyBytes_FromObject(data.ptr())));
    }
    // A str name attribute, as real files have, becomes the base URL.
    if (py::hasattr(source, "name")) {
      py::object name = source.attr("name");
      if (py::isinstance<py::str>(name)) src.url = name.cast<std::string>();
    }
  } else {
    throw py::type_error("source must be a path, bytes, str or a file object");
  }
  if (src.is_path) {
    struct stat st;
    // Checked up front, so a missing file raises OSError with its name rather than a syntax error.
    // errno is forced to ENOENT if stat left it at 0.
    if (::stat(src.path.c_str(), &st) != 0) {
      errno = errno ? errno : ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, src.path.c_str());
      throw py::error_already_set();
    }
  }
  return src;
}

// ---- Parsing ----

py::object finish_parse(xmlDoc* doc, ErrorCollector& errs, const ParseOptions& o, int valid) {
  if (doc == nullptr) raise_error(kSyntaxError, errs.entries, "the document could not be parsed");
  // The proxy is made before any later raise, so a rejected document is freed when dobj goes.
  py::object dobj = document_object(doc);
  Document& d = document_of(dobj);
  // Validity is enforced only when dtd_valid is set, and never in recover mode.
  if (o.dtd_valid && !valid && !o.recover)
    raise_error(kValidationError, errs.entries, "the document is not valid");
  if (o.xinclude) {
#ifdef QXPY_HAVE_XINCLUDE
    int rc;
    {
      py::gil_scoped_release release;
      // XInclude rewrites the tree, so it takes an exclusive hold. The GIL is released first and
      // the hold ends before the GIL returns.
      WriteSection w(d);
      rc = xmlXIncludeProcessFlags(doc, o.flags());
    }
    // A negative result is a failure; otherwise it is the number of substitutions.
    if (rc < 0) raise_error(kXIncludeError, errs.entries, "XInclude processing failed");
#else
    throw py::type_error("XInclude is not available in this build");
#endif
  }
  // Warnings and recovered errors stay available through Document.error_log.
  d.parse_log = errs.entries;
  return dobj;
}

py::object parse_xml(const py::object& source, const ParseOptions& o, const py::object& base_url,
                     bool allow_markup_str) {
#ifndef QXPY_HAVE_XINCLUDE
  // Refused before any input is opened or read.
  if (o.xinclude) {
    PyErr_SetString(PyExc_NotImplementedError, "XInclude is not available in this build");
    throw py::error_already_set();
  }
#endif
  Source src = resolve_source(source, allow_markup_str);
  if (!base_url.is_none()) src.url = to_utf8(base_url, "base_url");
  int opts = o.flags();
  // Text from a str is already UTF-8, so an encoding declaration that says otherwise is ignored.
  if (src.from_str) opts |= XML_PARSE_IGNORE_ENCODING;
  // errs stays installed after the GIL-free block, so reports from finish_parse, such as XInclude
  // failures, are collected too; it is the log that raise_error reads.
  ErrorCollector errs;
  xmlDoc* doc = nullptr;
  int valid = 0;
  {
    py::gil_scoped_release release;
    ErrorCollector inner;  // the handler is per thread: same thread, same log
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    if (ctxt != nullptr) {
      if (src.is_path) {
        doc = xmlCtxtReadFile(ctxt, src.path.c_str(), nullptr, opts);
      } else {
        xmlCtxtUseOptions(ctxt, opts);
        // XML_INPUT_BUF_STATIC lets the parser read src.data in place without a copy; src.holder
        // keeps those bytes alive past the parse.
        xmlParserInput* in = xmlNewInputFromMemory(src.url.empty() ? nullptr : src.url.c_str(),
                                                   src.data, src.size, XML_INPUT_BUF_STATIC);
        if (in != nullptr) doc = xmlCtxtParseDocument(ctxt, in);
      }
      // Read before the context is freed. Only DTD validation errors turn it to 0.
      valid = ctxt->valid;
      xmlFreeParserCtxt(ctxt);
    }
    // Moved out before inner goes, so the reports of the parse reach errs.
    errs.entries = std::move(inner.entries);
  }
  return finish_parse(doc, errs, o, valid);
}

py::object parse_html(const py::object& source, const py::object& base_url,
                      const py::object& encoding) {
  Source src = resolve_source(source, true);
  if (!base_url.is_none()) src.url = to_utf8(base_url, "base_url");
  std::string enc = encoding.is_none() ? std::string() : to_utf8(encoding, "encoding");
  // A str source was re-encoded to UTF-8, which overrides any encoding the caller passed.
  if (src.from_str) enc = "UTF-8";
  // HTML is always parsed in recovery mode, with no network access.
  const int opts = HTML_PARSE_NONET | HTML_PARSE_BIG_LINES | HTML_PARSE_RECOVER;
  ErrorCollector errs;
  xmlDoc* doc = nullptr;
  {
    py::gil_scoped_release release;
    ErrorCollector inner;
    htmlParserCtxt* ctxt = htmlNewParserCtxt();
    if (ctxt != nullptr) {
      const char* e = enc.empty() ? nullptr : enc.c_str();
      if (src.is_path) {
        doc = htmlCtxtReadFile(ctxt, src.path.c_str(), e, opts);
      } else if (src.size <= INT_MAX) {
        doc = htmlCtxtReadMemory(ctxt, src.data, static_cast<int>(src.size),
                                 src.url.empty() ? nullptr : src.url.c_str(), e, opts);
      }
      htmlFreeParserCtxt(ctxt);
    }
    errs.entries = std::move(inner.entries);
  }
  if (doc == nullptr) raise_error(kSyntaxError, errs.entries, "the document could not be parsed");
  py::object dobj = document_object(doc);
  document_of(dobj).parse_log = errs.entries;
  return dobj;
}

py::object root_of(const py::object& dobj) {
  xmlNode* root = xmlDocGetRootElement(document_of(dobj).doc);
  if (root == nullptr) {
    // A document without a root raises a syntax error built from its own parse log. The document
    // is freed when dobj goes.
    raise_error(kSyntaxError, document_of(dobj).parse_log, "the document has no root element");
  }
  return node_object(root);
}

// ---- Serialization ----

int append_output(void* ctx, const char* buf, int len) {
  static_cast<std::string*>(ctx)->append(buf, static_cast<size_t>(len));
  // Returning len tells the writer that every byte was taken; ctx is the output string.
  return len;
}

struct Target {
  xmlDoc* doc = nullptr;
  xmlNode* node = nullptr;  // null: the whole document
};

Target target_of(const py::object& obj) {
  Target t;
  // A Document serializes whole with node null. Anything else goes through node_of, which raises
  // TypeError for objects that are not Elements.
  if (py::isinstance<Document>(obj)) {
    t.doc = document_of(obj).doc;
  } else {
    t.node = node_of(obj);
    t.doc = t.node->doc;
  }
  return t;
}

int c14n_visible(void* root, xmlNode* node, xmlNode* parent) {
  const xmlNode* n = node;
  if (n == nullptr) return 0;
  // A namespace node has no parent link of its own, so it is judged by the element it belongs to.
  if (n->type == XML_NAMESPACE_DECL) n = parent;
  // Visible when root is the node itself or one of its ancestors. For a subtree at B, B's siblings
  // and ancestors give 0.
  for (; n != nullptr; n = n->parent)
    if (n == root) return 1;
  return 0;
}

std::string upper(std::string s) {
  // ASCII upper-casing, so encoding names compare without regard to case.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void check_encoding(const std::string& enc) {
  xmlCharEncodingHandler* h = nullptr;
  // Opening an output handler is only a test; a nonzero result means the encoding name is unknown.
  if (xmlOpenCharEncodingHandler(enc.c_str(), 1, &h) != 0)
    throw py::value_error("unknown encoding: " + enc);
  if (h != nullptr) xmlCharEncCloseFunc(h);  // null: UTF-8, nothing to convert
}

py::object tostring(const py::object& obj, const py::object& encoding_obj,
                    const py::object& method_obj, bool pretty_print, bool exclusive,
                    bool with_comments, const py::object& xml_declaration, bool with_tail,
                    const py::object& inclusive_ns_prefixes) {
  Target t = target_of(obj);
  bool unicode = false;
  std::string encoding = "UTF-8";
  if (!encoding_obj.is_none()) {
    // Passing the str type itself asks for str output, as in ElementTree's API.
    if (encoding_obj.is(py::handle(reinterpret_cast<PyObject*>(&PyUnicode_Type)))) {
      unicode = true;
    } else {
      std::string e = to_utf8(encoding_obj, "encoding");
      // "unicode" in any case also asks for str output.
      if (upper(e) == "UNICODE")
        unicode = true;
      else
        encoding = e;
    }
  }
  const bool html_doc = t.doc->type == XML_HTML_DOCUMENT_NODE;
  // The default method follows the document type: html for HTML documents, xml otherwise.
  std::string method =
      method_obj.is_none() ? (html_doc ? "html" : "xml") : to_utf8(method_obj, "method");
  Document& d = doc_proxy(t.doc);
  std::string out;
  // Installed on this thread, it gathers reports from the writes below; releasing the GIL does not
  // change threads.
  ErrorCollector errs;
  int rc = 0;

  if (method == "c14n" || method == "c14n2" || method == "c14n11") {
    if (pretty_print) throw py::value_error("canonical output cannot be pretty-printed");
    // "c14n11" gives C14N 1.1, "c14n2" or exclusive=True gives exclusive 1.0, and anything else
    // gives 1.0. For example, method "c14n" with exclusive=True gives exclusive 1.0.
    int mode = method == "c14n11"                 ? XML_C14N_1_1
               : (method == "c14n2" || exclusive) ? XML_C14N_EXCLUSIVE_1_0
                                                  : XML_C14N_1_0;
    std::vector<std::string> prefixes;
    if (!inclusive_ns_prefixes.is_none())
      for (auto p : inclusive_ns_prefixes) prefixes.push_back(to_utf8(p, "prefix"));
    // The strings in prefixes stay unchanged from here on, so these pointers remain valid through
    // the call; the array ends with null.
    std::vector<xmlChar*> prefix_ptrs;
    for (auto& p : prefixes) prefix_ptrs.push_back(reinterpret_cast<xmlChar*>(p.data()));
    prefix_ptrs.push_back(nullptr);
    {
      py::gil_scoped_release release;
      ReadSection r(d);
      // Every write appends to out through append_output.
      xmlOutputBuffer* buf = xmlOutputBufferCreateIO(append_output, nullptr, &out, nullptr);
      if (buf == nullptr) {
        rc = -1;
      } else {
        // With node null no visibility callback is passed and the whole document is written.
        rc = xmlC14NExecute(t.doc, t.node != nullptr ? c14n_visible : nullptr, t.node, mode,
                            prefixes.empty() ? nullptr : prefix_ptrs.data(), with_comments ? 1 : 0,
                            buf);
        // Closing flushes the last bytes, so a failed close counts as a failed write.
        if (xmlOutputBufferClose(buf) < 0) rc = -1;
      }
    }
    if (rc < 0) raise_error(kSerialisationError, errs.entries, "canonicalization failed");
    // Canonical output is always UTF-8, so unicode only decides between str and bytes.
    if (unicode) return py::str(out);
    return py::bytes(out);
  }
  if (method != "xml" && method != "html" && method != "text")
    throw py::value_error("unknown method: " + method);

  if (method == "text") {
    xmlChar* content =
        xmlNodeGetContent(t.node != nullptr ? t.node : reinterpret_cast<xmlNode*>(t.doc));
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    if (unicode) return py::str(s);
    // Encoded with Python's codec for the requested encoding.
    return py::str(s).attr("encode")(encoding);
  }

  const std::string enc_upper = upper(encoding);
  const bool plain_utf8 = unicode || enc_upper == "UTF-8" || enc_upper == "UTF8" ||
                          enc_upper == "US-ASCII" || enc_upper == "ASCII";
  // An unknown encoding is rejected before anything is written.
  if (!unicode) check_encoding(encoding);
  bool declaration;
  if (xml_declaration.is_none())
    declaration = t.node == nullptr ? (!unicode && method == "xml") : !plain_utf8;
  else
    declaration = xml_declaration.cast<bool>();
  if (method == "html") declaration = false;

  int options = 0;
  if (pretty_print) options |= XML_SAVE_FORMAT;
  // The html method writes even an XML document by HTML rules, and xml forces XML rules on an HTML
  // document.
  if (method == "html")
    options |= XML_SAVE_AS_HTML;
  else if (html_doc)
    options |= XML_SAVE_AS_XML;
  // For elements the library's own declaration is suppressed; the line written into out below
  // comes first instead and names the encoding as the caller gave it.
  if (!declaration || t.node != nullptr) options |= XML_SAVE_NO_DECL;
  if (declaration && t.node != nullptr)
    out = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n";
  {
    py::gil_scoped_release release;
    ReadSection r(d);
    xmlSaveCtxt* s =
        xmlSaveToIO(append_output, nullptr, &out, unicode ? "UTF-8" : encoding.c_str(), options);
    if (s == nullptr) {
      rc = -1;
    } else {
      if (t.node == nullptr) {
        rc = xmlSaveDoc(s, t.doc);
      } else {
        rc = xmlSaveTree(s, t.node);
        // With with_tail, the following text, CDATA and entity-reference siblings are written too,
        // up to the first other node. A node without a parent has no tail.
        if (with_tail && t.node->parent != nullptr)
          for (xmlNode* n = t.node->nextSibling;
               rc >= 0 && n != nullptr &&
               (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
                n->type == XML_ENTITY_REF_NODE);
               n = n->nextSibling)
            rc = xmlSaveTree(s, n);
      }
      // Closing flushes, so its failure counts like a failed write.
      if (xmlSaveClose(s) < 0) rc = -1;
    }
  }
  if (rc < 0) raise_error(kSerialisationError, errs.entries, "the tree could not be written");
  if (unicode) return py::str(out);
  return py::bytes(out);
}

void write_output(const py::object& file, const py::object& data) {
  // Objects with write() get the data directly. Anything else is opened as a path, in text or
  // binary mode to match the data.
  if (py::hasattr(file, "write")) {
    file.attr("write")(data);
    return;
  }
  py::object f = py::module_::import("builtins")
                     .attr("open")(file, py::isinstance<py::str>(data) ? "w" : "wb");
  py::object closer = f.attr("__exit__");
  f.attr("__enter__")();
  try {
    f.attr("write")(data);
  } catch (...) {
    closer(py::none(), py::none(), py::none());
    throw;
  }
  closer(py::none(), py::none(), py::none());
}

// ---- XPath ----

xmlXPathObject* to_xpath_value(const py::handle& v) {
  // Checked before int, because Python's bool is a subclass of int.
  if (py::isinstance<py::bool_>(v)) return xmlXPathNewBoolean(v.cast<bool>() ? 1 : 0);
  if (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v))
    return xmlXPathNewFloat(v.cast<double>());
  if (py::isinstance<py::str>(v)) return xmlXPathNewString(xc(v.cast<std::string>()));
  // A one-node set that refers to the element's node itself.
  if (is_element(v)) return xmlXPathNewNodeSet(node_of(v));
  if (py::isinstance<Document>(v))
    return xmlXPathNewNodeSet(
        reinterpret_cast<xmlNode*>(document_of(py::reinterpret_borrow<py::object>(v)).doc));
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    xmlXPathObject* set = xmlXPathNewNodeSet(nullptr);
    if (set == nullptr) return nullptr;
    for (auto item : v) {
      // Each item must be an Element, since node_of raises for anything else. A null return is
      // turned into MemoryError by the caller.
      if (xmlXPathNodeSetAdd(set->nodes, node_of(item)) < 0) {
        xmlXPathFreeObject(set);
        return nullptr;
      }
    }
    return set;
  }
  throw py::type_error(
      "XPath variables must be str, numbers, booleans, elements or lists of elements");
}

py::object from_xpath_value(const xmlXPathObject* r, size_t limit) {
  switch (r->kind) {
    case XPATH_VALUE_NODESET:
    case XPATH_VALUE_TREE: {
      // At most limit nodes: a set of 10 with limit 3 gives the first 3. The size is clamped
      // before the cast to int.
      const int n =
          r->nodes != nullptr
              ? static_cast<int>(std::min(static_cast<size_t>(r->nodes->nodeCount), limit))
              : 0;
      py::list out(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, node_value(r->nodes->nodeArray[i]).release().ptr());
      return out;
    }
    case XPATH_VALUE_BOOLEAN:
      return py::bool_(r->boolValue != 0);
    case XPATH_VALUE_NUMBER:
      // Numbers always come back as float, even whole ones.
      return py::float_(r->numberValue);
    case XPATH_VALUE_STRING:
      return from_utf8(r->stringValue);
    default:
      // Result kinds not handled above give None.
      return py::none();
  }
}

struct XPathRun {
  xmlXPathContext* ctxt = nullptr;
  // Frees the context on every exit, including exceptions raised while it is being filled in.
  ~XPathRun() { xmlXPathFreeContext(ctxt); }
};

// Runs a compiled expression or the text expr; one of them is given.
py::object run_xpath(xmlNode* context, xmlXPathCompExpr* comp, const std::string& expr,
                     const NsBindings& ns, const py::dict& variables, size_t limit = SIZE_MAX) {
  // A document node can itself be the context, and is then its own document.
  xmlDoc* doc = (context->type == XML_DOCUMENT_NODE || context->type == XML_HTML_DOCUMENT_NODE)
                    ? reinterpret_cast<xmlDoc*>(context)
                    : context->doc;
  Document& d = doc_proxy(doc);
  XPathRun run;
  run.ctxt = xmlXPathNewContext(doc);
  if (run.ctxt == nullptr) throw std::bad_alloc();
  run.ctxt->node = context;
  // The prefixes in scope at the context node (the root element for a
  // document) are usable without being passed.
  xmlNode* scope = context->type == XML_ELEMENT_NODE ? context : xmlDocGetRootElement(doc);
  if (scope != nullptr) {
    // xmlGetNsList returns a null-terminated array of the declarations in scope. Only prefixed
    // ones are registered, since XPath names no default namespace. The array is freed; the records
    // it points at are not.
    xmlNs** list = xmlGetNsList(doc, scope);
    if (list != nullptr) {
      for (xmlNs** p = list; *p != nullptr; ++p)
        if ((*p)->prefix != nullptr) xmlXPathRegisterNs(run.ctxt, (*p)->prefix, (*p)->href);
      xmlFree(list);
    }
  }
  // The caller's bindings are registered after the in-scope ones, so they take over a prefix that
  // is bound in both.
  for (const auto& b : ns)
    if (xmlXPathRegisterNs(run.ctxt, xc(b.first), xc(b.second)) != 0)
      throw py::value_error("invalid namespace prefix: " + b.first);
  for (auto item : variables) {
    std::string name = to_utf8(item.first, "variable name");
    xmlXPathObject* v = to_xpath_value(item.second);
    if (v == nullptr) throw std::bad_alloc();
    // On success the context owns v; on failure it is freed here.
    if (xmlXPathRegisterVariable(run.ctxt, xc(name), v) != 0) {
      xmlXPathFreeObject(v);
      throw std::bad_alloc();
    }
  }
  // Catches compile and evaluation errors for the exception message.
  ErrorCollector errs;
  xmlXPathObject* r = nullptr;
  std::unique_ptr<ReadHold> hold;  // until the result nodes have their objects
  {
    py::gil_scoped_release release;
    // Taken after the GIL is released, as ReadHold requires. The unique_ptr keeps it past the
    // block, so no edit can free a result node while its Python object is made.
    hold = std::make_unique<ReadHold>(d.lock);
    // Lives inside the block, so the kept child lists serve this evaluation only.
    ChildListScope lists(d);
    r = comp != nullptr ? xmlXPathCompiledEval(comp, run.ctxt) : xmlXPathEval(xc(expr), run.ctxt);
  }
  // A null result raises XPathError, with the library's message when one was logged.
  if (r == nullptr) raise_error(kXPathError, errs.entries, "invalid XPath expression: " + expr);
  py::object out;
  try {
    out = from_xpath_value(r, limit);
  } catch (...) {
    // The result is freed on both paths.
    xmlXPathFreeObject(r);
    throw;
  }
  xmlXPathFreeObject(r);
  return out;
}

xmlNode* context_of(const py::object& obj) {
  // A Document gives its document node as the context, so absolute paths and the root both work.
  if (py::isinstance<Document>(obj)) return reinterpret_cast<xmlNode*>(document_of(obj).doc);
  return node_of(obj);
}

NsBindings ns_bindings(const py::object& namespaces) {
  NsBindings ns;
  // Any mapping accepted by dict() works, for example {"x": "urn:x"}.
  if (!namespaces.is_none())
    for (auto item : py::dict(namespaces))
      ns.emplace_back(to_utf8(item.first, "prefix"), to_utf8(item.second, "namespace URI"));
  return ns;
}

// A compiled expression, reusable on any node and from any thread.
struct XPath {
  xmlXPathCompExpr* comp = nullptr;
  std::string text;
  NsBindings ns;
  XPath(const std::string& expr, const py::object& namespaces)
      : text(expr), ns(ns_bindings(namespaces)) {
    ErrorCollector errs;
    // Compiled once; each call makes a fresh context with the stored bindings.
    comp = xmlXPathCompile(xc(expr));
    if (comp == nullptr)
      raise_error(kXPathError, errs.entries, "invalid XPath expression: " + expr);
  }
  ~XPath() { xmlXPathFreeCompExpr(comp); }
  XPath(const XPath&) = delete;
  XPath& operator=(const XPath&) = delete;
};

// ---- Validation ----

struct ValidationResult {
  bool valid = false;
  std::vector<LogEntry> errors;
};

struct DTD {
  xmlDtd* dtd = nullptr;
  ~DTD() { xmlFreeDtd(dtd); }
};

ValidationResult validate_dtd(Document& d, DTD* dtd) {
  ValidationResult res;
  ErrorCollector errs;
  int rc;
  {
    py::gil_scoped_release release;
    // The hold is taken after the GIL is released.
    WriteSection w(d);  // validation records IDs and builds content automata
    xmlValidCtxt* v = xmlNewValidCtxt();
    if (v == nullptr) {
      rc = -1;
    } else {
      // With no DTD object given, the document's own DTD is used. The result is 1 for valid, 0 for
      // invalid and negative on internal failure.
      rc = dtd != nullptr ? xmlValidateDtd(v, d.doc, dtd->dtd) : xmlValidateDocument(v, d.doc);
      xmlFreeValidCtxt(v);
    }
  }
  // An internal failure becomes MemoryError rather than an invalid result.
  if (rc < 0) throw std::bad_alloc();
  res.valid = rc == 1;
  res.errors = std::move(errs.entries);
  return res;
}

std::unique_ptr<DTD> load_dtd(const py::object& source) {
  auto out = std::make_unique<DTD>();
  ErrorCollector errs;
  Source src = resolve_source(source, true);
  {
    py::gil_scoped_release release;
    if (src.is_path) {
      // Paths go to xmlParseDTD; memory sources go through an input buffer.
      out->dtd = xmlParseDTD(nullptr, xc(src.path));
    } else if (src.size <= INT_MAX) {
      xmlParserInputBuffer* in = xmlParserInputBufferCreateMem(src.data, static_cast<int>(src.size),
                                                               XML_CHAR_ENCODING_NONE);
      if (in != nullptr) out->dtd = xmlIOParseDTD(nullptr, in, XML_CHAR_ENCODING_NONE);
    }
  }
  // A fatal report rejects the DTD even when one came back. out is freed on the way out, and DTD's
  // destructor frees the parsed DTD.
  if (out->dtd == nullptr || has_fatal(errs.entries))
    raise_error(kSyntaxError, errs.entries, "the DTD could not be parsed");
  return out;
}

#ifdef QXPY_HAVE_SCHEMATRON
struct Schematron {
  xmlSchematron* schema = nullptr;
  py::object schema_doc;  // the schema keeps the document
  ~Schematron() { xmlSchematronFree(schema); }
};

void collect_schematron(void* data, const xmlError* err) {
  // data is the errors vector of the ValidationResult being filled. Only trailing newlines are
  // trimmed, not spaces.
  auto* log = static_cast<std::vector<LogEntry>*>(data);
  LogEntry e;
  e.domain = err->domain;
  e.code = err->code;
  e.level = err->level;
  if (err->message) e.message = err->message;
  while (!e.message.empty() && e.message.back() == '\n') e.message.pop_back();
  if (err->file) e.filename = err->file;
  e.line = err->line;
  e.column = err->int2;
  log->push_back(std::move(e));
}
#endif

// ---- iterparse ----

enum EventKind { kStart, kEnd, kComment, kPI };

struct PendingEvent {
  EventKind kind;
  // A raw tree pointer, valid only until feed turns it into a proxy at the end of the chunk.
  xmlNode* node;
};

// Incremental parse over the push parser. The SAX2 tree builder builds the
// tree; wrappers around its element, comment and PI events note the nodes,
// which become proxies (so user edits cannot free them) before they are
// handed out. Elements that were handed out at their end and then cleared
// by the caller are removed from the tree once the caller moves on, which
// keeps memory flat on streams of any length.
struct IterParse {
  xmlParserCtxt* ctxt = nullptr;
  // Stays None until the push parser has made the document. From then the proxy owns the tree.
  py::object doc;      // Document proxy, once the parser made the document
  py::object file;     // object with read(), or none
  FILE* fp = nullptr;  // opened path
  py::object data;     // bytes source
  size_t offset = 0;
  bool eof = false;
  // Indexed by EventKind: start, end, comment, pi.
  bool want[4] = {false, false, false, false};
  std::vector<std::pair<std::string, std::string>> tag_filter;  // (uri, local); "*" wildcards
  // True when no tag filter was given. Only then do comment and PI events pass.
  bool filter_all = true;
  std::deque<PendingEvent> raw;  // noted during a chunk, without the GIL
  std::deque<std::pair<EventKind, py::object>> ready;
  // Rebuilt after each chunk from the parser's stack of open elements, so the builder keeps
  // appending into nodes the caller cannot free.
  std::vector<py::object> open_guard;  // proxies of the open elements
  std::deque<py::object> handed_out;   // the last elements handed out at their end
  py::object root;
  std::vector<LogEntry> log;
  bool failed = false;
  bool recover = false;
  // Bytes read per chunk: 65536.
  size_t chunk = 1 << 16;

  ~IterParse() {
    if (ctxt != nullptr) {
      // Once a proxy owns the document, the context's pointer is cleared so that freeing the
      // context leaves the tree alone.
      if (!doc.is_none() || ctxt->document == nullptr) {
        ctxt->document = nullptr;
      } else if (ctxt->document->appData == nullptr) {
        xmlFreeDoc(ctxt->document);
        ctxt->document = nullptr;
      }
      xmlFreeParserCtxt(ctxt);
    }
    if (fp != nullptr) std::fclose(fp);
  }

  bool matches(const xmlNode* n) const {
    if (filter_all) return true;
    // Comments and PIs never pass a tag filter.
    if (n->type != XML_ELEMENT_NODE) return false;
    for (const auto& f : tag_filter) {
      // ("urn:x", "item") matches only {urn:x}item. ("", "item") matches item with no namespace.
      // "{*}item" matches item in any namespace, and "*" alone matches every element.
      if (f.second != "*" && f.second != reinterpret_cast<const char*>(n->name)) continue;
      if (f.first == "*") return true;
      const char* href = n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : "";
      if (f.first == href) return true;
    }
    return false;
  }

  static IterParse* of(void* ctx) {
    // appPrivate is set in make_iterparse to the IterParse that owns the context.
    return static_cast<IterParse*>(static_cast<xmlParserCtxt*>(ctx)->appPrivate);
  }

  static void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                       const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                       int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
    // The builder runs first, so ctxt->node is the element just made when the start event is
    // noted.
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                          nb_defaulted, attributes);
    IterParse* self = of(ctx);
    xmlNode* n = static_cast<xmlParserCtxt*>(ctx)->node;
    if (n != nullptr && self->want[kStart] && self->matches(n)) self->raw.push_back({kStart, n});
  }

  static void on_end(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                     const xmlChar* uri) {
    IterParse* self = of(ctx);
    // Read before the builder ends the element, which moves ctxt->node back to the parent.
    xmlNode* n = static_cast<xmlParserCtxt*>(ctx)->node;
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    if (n != nullptr && self->want[kEnd] && self->matches(n)) self->raw.push_back({kEnd, n});
  }

  static xmlNode* last_added(void* ctx) {
    auto* c = static_cast<xmlParserCtxt*>(ctx);
    // A comment or PI is appended as the last child of the open element, or of the document
    // outside the root.
    if (c->node != nullptr) return c->node->lastChild;
    return c->document != nullptr ? c->document->lastChild : nullptr;
  }

  static void on_comment(void* ctx, const xmlChar* value) {
    xmlSAX2Comment(ctx, value);
    IterParse* self = of(ctx);
    xmlNode* n = last_added(ctx);
    // The type check skips the event when the builder added no comment node.
    if (n != nullptr && n->type == XML_COMMENT_NODE && self->want[kComment])
      self->raw.push_back({kComment, n});
  }

  static void on_pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    xmlSAX2ProcessingInstruction(ctx, target, data);
    IterParse* self = of(ctx);
    xmlNode* n = last_added(ctx);
    if (n != nullptr && n->type == XML_PI_NODE && self->want[kPI]) self->raw.push_back({kPI, n});
  }

  // Reads the next chunk (GIL held for Python file objects).
  std::string read_chunk() {
    if (!file.is_none()) {
      py::object b = file.attr("read")(chunk);
      // A text file yields str; it is re-encoded to UTF-8, and chunk then counts characters.
      if (py::isinstance<py::str>(b)) return b.cast<std::string>();
      return py::bytes(b).cast<std::string>();
    }
    if (fp != nullptr) {
      std::string buf(chunk, '\0');
      size_t n;
      {
        py::gil_scoped_release release;
        // fread runs without the GIL. A short read happens at end of file, and 0 bytes marks the
        // last chunk.
        n = std::fread(buf.data(), 1, buf.size(), fp);
      }
      buf.resize(n);
      return buf;
    }
    char* p = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &p, &size);
    // A 150000-byte source gives chunks of 65536, 65536 and 18928 bytes, then an empty one, which
    // ends the parse.
    size_t n = std::min(chunk, static_cast<size_t>(size) - offset);
    std::string out(p + offset, n);
    offset += n;
    return out;
  }

  // Drops an element handed out at its end once the caller is done with it:
  // nothing but this iterator refers to it and clear() emptied it. It is
  // checked two steps later, after the caller's loop variable has moved on.
  void prune(py::object e) {
    // The count includes e itself, taken out of handed_out, so more than 1 means the caller still
    // refers to the element.
    if (e.ref_count() > 1) return;
    xmlNode* n = reinterpret_cast<ElementObject*>(e.ptr())->node;
    // Only elements under an element parent are dropped; the root and detached elements are kept.
    if (n == nullptr || n->parent == nullptr || n->parent->type != XML_ELEMENT_NODE) return;
    // An element that still has children or attributes was not cleared and is kept.
    if (n->firstChild != nullptr || n->properties != nullptr) return;
    // Exclusive hold for the removal, taken with the GIL held.
    EditGuard g(n->doc);
    // The text siblings after the element are removed with it, up to the first node of another
    // type.
    for (xmlNode* t = n->nextSibling; t != nullptr && t->type == XML_TEXT_NODE;) {
      xmlNode* next = t->nextSibling;
      xmlUnlinkNode(t);
      xmlFreeNode(t);
      t = next;
    }
    // e is still alive, so discard_node only unlinks the element. When e is released on return,
    // element_dealloc frees the detached node through free_if_orphan.
    discard_node(n);
  }

  void prune_handed_out(size_t keep) {
    // keep 1 spares the element handed out last, which the caller's loop variable may still hold.
    while (handed_out.size() > keep) {
      py::object e = std::move(handed_out.front());
      handed_out.pop_front();
      prune(std::move(e));
    }
  }

  void feed() {
    std::string buf = read_chunk();
    // An empty read means the input ended; the final xmlParseChunk call is told so.
    const bool last = buf.empty();
    ErrorCollector errs;
    {
      py::gil_scoped_release release;
      // Before the document exists there is no Document lock to take. After that the builder edits
      // a tree that Python can reach, so it runs under an exclusive hold.
      if (!doc.is_none()) {
        WriteSection w(document_of(doc));
        ctxt->textCapacity = -1;  // the caller may have edited the text the builder extends
        xmlParseChunk(ctxt, buf.data(), static_cast<int>(buf.size()), last ? 1 : 0);
      } else {
        ctxt->textCapacity = -1;
        xmlParseChunk(ctxt, buf.data(), static_cast<int>(buf.size()), last ? 1 : 0);
      }
    }
    if (last) eof = true;
    // The proxy is made as soon as the parser has built the document; from then on it owns the
    // tree.
    if (doc.is_none() && ctxt->document != nullptr) doc = document_object(ctxt->document);
    // Proxies now: from here on nothing the caller does can free these.
    for (const PendingEvent& ev : raw) ready.emplace_back(ev.kind, node_object(ev.node));
    raw.clear();
    std::vector<py::object> guard;
    // nodeStack holds the currently open elements. The swap drops the guards of the previous
    // chunk.
    for (int i = 0; i < ctxt->nodeCount; ++i)
      if (ctxt->nodeStack[i] != nullptr) guard.push_back(node_object(ctxt->nodeStack[i]));
    open_guard.swap(guard);
    for (auto& e : errs.entries) log.push_back(e);
    // Without recover, a fatal error ends the parse. Events already ready are still handed out
    // before the error is raised.
    if (has_fatal(errs.entries) && !recover) {
      failed = true;
      eof = true;
    }
    // root is set once parsing ends, from the document's root element.
    if (eof && root.is_none() && !doc.is_none()) {
      xmlNode* r = xmlDocGetRootElement(document_of(doc).doc);
      if (r != nullptr) root = node_object(r);
    }
  }

  py::object next() {
    prune_handed_out(1);
    while (ready.empty() && !eof) feed();
    if (ready.empty()) {
      // At the end the guards are dropped and every handed-out element is checked, then the error
      // is raised if the parse failed, else StopIteration.
      open_guard.clear();
      prune_handed_out(0);
      if (failed) raise_error(kSyntaxError, log, "the document is not well-formed");
      throw py::stop_iteration();
    }
    auto ev = std::move(ready.front());
    ready.pop_front();
    static const char* const kNames[] = {"start", "end", "comment", "pi"};
    // Only end events are tracked for pruning; elements handed out at their start are still being
    // built.
    if (ev.first == kEnd) handed_out.push_back(ev.second);
    // For example ("end", element).
    return py::make_tuple(py::str(kNames[ev.first]), ev.second);
  }
};

std::unique_ptr<IterParse> make_iterparse(const py::object& source, const py::object& events,
                                          const py::object& tag, const ParseOptions& o) {
  auto it = std::make_unique<IterParse>();
  it->doc = py::none();
  it->file = py::none();
  it->data = py::none();
  it->root = py::none();
  it->recover = o.recover;
  std::string filename;
  if (py::isinstance<py::bytes>(source) || PyByteArray_Check(source.ptr())) {
    // Bytes and bytearray sources are copied into a bytes object that the iterator keeps.
    it->data = py::reinterpret_steal<py::object>(PyBytes_FromObject(source.ptr()));
  } else if (py::hasattr(source, "read")) {
    it->file = source;
  } else {
    py::object p = py::module_::import("os").attr("fsdecode")(source);
    filename = p.cast<std::string>();
    // Opened in binary mode and closed by the destructor.
    it->fp = std::fopen(filename.c_str(), "rb");
    if (it->fp == nullptr) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, filename.c_str());
      throw py::error_already_set();
    }
  }
  for (auto e : events) {
    std::string name = to_utf8(e, "event");
    if (name == "start")
      it->want[kStart] = true;
    else if (name == "end")
      it->want[kEnd] = true;
    else if (name == "comment")
      it->want[kComment] = true;
    else if (name == "pi")
      it->want[kPI] = true;
    else
      throw py::value_error("unknown event: " + name);
  }
  if (!tag.is_none()) {
    py::list tags;
    // Either one str or an iterable of tags.
    if (py::isinstance<py::str>(tag))
      tags.append(tag);
    else
      tags = py::list(tag);
    it->filter_all = false;
    for (auto t : tags) {
      std::string s = to_utf8(t, "tag");
      std::string uri, local = s;
      if (!s.empty() && s[0] == '{') {
        size_t close = s.find('}');
        if (close == std::string::npos) throw py::value_error("invalid tag: " + s);
        uri = s.substr(1, close - 1);
        local = s.substr(close + 1);
      }
      // "*" alone becomes ("*", "*"), matching any element. "{}item" keeps an empty uri, meaning
      // no namespace.
      if (s == "*") uri = "*";
      it->tag_filter.emplace_back(uri, local);
    }
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Starts from the SAX2 defaults, then replaces the four callbacks, each of which calls the
  // default builder itself.
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = &IterParse::on_start;
  sax.endElementNs = &IterParse::on_end;
  sax.comment = &IterParse::on_comment;
  sax.processingInstruction = &IterParse::on_pi;
  // A push context with no initial bytes. The file name, if any, is used in error reports.
  it->ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0,
                                     filename.empty() ? nullptr : filename.c_str());
  if (it->ctxt == nullptr) throw std::bad_alloc();
  // The object behind the unique_ptr does not move when it is handed to Python, so this back link
  // stays valid as long as the context does.
  it->ctxt->appPrivate = it.get();
  // Options are applied after creation, before any chunk is fed.
  xmlCtxtUseOptions(it->ctxt, o.flags());
  return it;
}

}  // namespace

py::object xpath_eval(xmlNode* context, const std::string& expr, const NsBindings& ns,
                      const py::dict& variables, size_t limit) {
  return run_xpath(context, nullptr, expr, ns, variables, limit);
}

py::object find_child_path(xmlNode* context, const std::string& path, size_t limit) {
  // The steps, as names (empty for "*").
  std::vector<std::string> steps;
  size_t i = path.compare(0, 2, "./") == 0 ? 2 : 0;
  for (;;) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(i, end - i);
    if (step != "*") {
      auto start_ok = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
      auto char_ok = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
      };
      // An empty step, as in "a//b" or a trailing "/", or a name with non-ASCII or unusual
      // characters, gives None, so the path goes to XPath.
      if (step.empty() || !start_ok(static_cast<unsigned char>(step[0]))) return py::none();
      for (unsigned char c : step)
        if (c >= 0x80 || !char_ok(c)) return py::none();
    } else {
      step.clear();
    }
    steps.push_back(std::move(step));
    if (end == path.size()) break;
    i = end + 1;
  }
  auto hits_step = [&](const xmlNode* n, size_t level) {
    if (n->type != XML_ELEMENT_NODE) return false;
    const std::string& name = steps[level];
    // A name matches only elements without a namespace, the same as an unprefixed XPath step.
    return name.empty() || (n->ns == nullptr &&
                            std::strcmp(reinterpret_cast<const char*>(n->name), name.c_str()) == 0);
  };
  auto next_hit = [&](xmlNode* n, size_t level) {
    while (n != nullptr && !hits_step(n, level)) n = n->nextSibling;
    return n;
  };
  // Depth first, one cursor per step: the hits come in document order,
  // each once (a node has one parent), as XPath returns them.
  std::vector<xmlNode*> hits;
  std::unique_ptr<ReadHold> hold;  // until the hits have their objects
  {
    py::gil_scoped_release release;
    // Shared hold on the context's document, kept past the block until the hits have proxies.
    hold = std::make_unique<ReadHold>(doc_proxy(context->doc).lock);
    const size_t last = steps.size() - 1;
    std::vector<xmlNode*> at(steps.size(), nullptr);
    size_t level = 0;
    at[0] = next_hit(context->firstChild, 0);
    // One cursor per level. Where the step is not the last, the walk descends into the cursor's
    // children; at the last step it collects and moves on; an exhausted level backs up and
    // advances its parent's cursor. With children a1 (holding b1, b2) and a2 (holding b3), "a/b"
    // gives b1, b2, b3.
    while (limit > hits.size()) {
      xmlNode* n = at[level];
      if (n == nullptr) {
        if (level == 0) break;
        --level;
        at[level] = next_hit(at[level]->nextSibling, level);
      } else if (level == last) {
        hits.push_back(n);
        at[level] = next_hit(n->nextSibling, level);
      } else {
        ++level;
        at[level] = next_hit(n->firstChild, level);
      }
    }
  }
  py::list out(hits.size());
  for (size_t k = 0; k < hits.size(); ++k)
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), node_object(hits[k]).release().ptr());
  return out;
}

void register_ops(py::module_& m) {
  // Created even in builds without XInclude, so code can always catch it.
  kXIncludeError = PyErr_NewExceptionWithDoc("quarnix.XIncludeError", "XInclude processing failed.",
                                             kError, nullptr);
  m.add_object("XIncludeError", py::handle(kXIncludeError));

  py::class_<ValidationResult>(m, "ValidationResult", "Outcome of a validation: valid and errors.")
      .def_readonly("valid", &ValidationResult::valid)
      .def_property_readonly("errors",
                             [](const ValidationResult& r) { return log_to_list(r.errors); })
      .def("__bool__", [](const ValidationResult& r) { return r.valid; })
      .def("assert_valid",
           [](const ValidationResult& r) {
             if (!r.valid) raise_error(kValidationError, r.errors, "the document is not valid");
           })
      .def("__repr__", [](const ValidationResult& r) {
        return "<ValidationResult valid=" + std::string(r.valid ? "True" : "False") +
               " errors=" + std::to_string(r.errors.size()) + ">";
      });

  py::class_<DTD>(m, "DTD", "A DTD read from a file, a file object, bytes or markup text.")
      .def(py::init(&load_dtd), py::arg("source"))
      .def("validate", [](DTD& self, const py::object& doc) {
        // For an Element, its document's proxy is validated.
        py::object d = py::isinstance<Document>(doc) ? doc : document_object(node_of(doc)->doc);
        return validate_dtd(document_of(d), &self);
      });

  auto doc_cls =
      py::class_<Document>(m, "Document", "A parsed or built document (an element tree).");
  doc_cls.def("getroot", [](Document& d) -> py::object {
    xmlNode* r = xmlDocGetRootElement(d.doc);
    return r ? node_object(r) : py::object(py::none());
  });
  for (int mode = 0; mode < 3; ++mode) {
    static const char* const kNames[] = {"find", "findall", "findtext"};
    if (mode == 2) {
      doc_cls.def(
          kNames[mode],
          [](Document& d, std::string path, py::object def, py::object namespaces) -> py::object {
            xmlNode* r = xmlDocGetRootElement(d.doc);
            if (r == nullptr) return def;
            // An absolute path is made relative to the root: doc.find("/a") looks up "./a" from
            // the root element.
            if (!path.empty() && path[0] == '/') path = "." + path;
            return element_find(r, path, namespaces, 2, def);
          },
          py::arg("path"), py::arg("default") = py::none(), py::arg("namespaces") = py::none());
    } else {
      doc_cls.def(
          kNames[mode],
          [mode](Document& d, std::string path, py::object namespaces) -> py::object {
            xmlNode* r = xmlDocGetRootElement(d.doc);
            // Without a root element, find gives None and findall an empty list.
            if (r == nullptr) return mode == 1 ? py::object(py::list()) : py::object(py::none());
            if (!path.empty() && path[0] == '/') path = "." + path;
            return element_find(r, path, namespaces, mode, py::none());
          },
          py::arg("path"), py::arg("namespaces") = py::none());
    }
  }
  doc_cls.def(
      "iterfind",
      [](Document& d, std::string path, py::object namespaces) -> py::object {
        xmlNode* r = xmlDocGetRootElement(d.doc);
        // Without a root element, an empty iterator.
        if (r == nullptr) return py::iter(py::list());
        if (!path.empty() && path[0] == '/') path = "." + path;
        return py::iter(element_find(r, path, namespaces, 1, py::none()));
      },
      py::arg("path"), py::arg("namespaces") = py::none());
  doc_cls.def("iter", [](Document& d, py::args tags) -> py::object {
    xmlNode* r = xmlDocGetRootElement(d.doc);
    if (r == nullptr) return py::iter(py::list());
    // Delegates to the root Element's iter with the same tags.
    return node_object(r).attr("iter")(*tags);
  });
  doc_cls.def(
      "xpath",
      [](const py::object& self, const std::string& expr, py::object namespaces,
         py::kwargs variables) {
        py::dict vars;
        // Keyword arguments become XPath variables; self may be a Document, whose document node is
        // the context.
        for (auto item : variables) vars[item.first] = item.second;
        return run_xpath(context_of(self), nullptr, expr, ns_bindings(namespaces), vars);
      },
      py::arg("expr"), py::arg("namespaces") = py::none());
  doc_cls.def(
      "validate_dtd",
      [](Document& d, py::object dtd) {
        // None validates against the document's own DTD.
        DTD* p = dtd.is_none() ? nullptr : &dtd.cast<DTD&>();
        return validate_dtd(d, p);
      },
      py::arg("dtd") = py::none());
  doc_cls.def("xinclude", [](Document& d) {
#ifdef QXPY_HAVE_XINCLUDE
    ErrorCollector errs;
    int rc;
    {
      py::gil_scoped_release release;
      WriteSection w(d);
      // Runs with no parse options other than no network access, and returns the substitution
      // count.
      rc = xmlXIncludeProcessFlags(d.doc, XML_PARSE_NO_NETWORK);
    }
    if (rc < 0) raise_error(kXIncludeError, errs.entries, "XInclude processing failed");
    return rc;
#else
    (void)d;
    PyErr_SetString(PyExc_NotImplementedError, "XInclude is not available in this build");
    throw py::error_already_set();
    return 0;
#endif
  });
  doc_cls.def(
      "write",
      [](const py::object& self, const py::object& file, py::object encoding, py::object method,
         bool pretty_print, py::object xml_declaration, bool exclusive, bool with_comments) {
        // Whole-document output with no tail and no inclusive prefixes.
        write_output(file, tostring(self, encoding, method, pretty_print, exclusive, with_comments,
                                    xml_declaration, false, py::none()));
      },
      py::arg("file"), py::arg("encoding") = py::none(), py::arg("method") = py::none(),
      py::arg("pretty_print") = false, py::arg("xml_declaration") = py::none(),
      py::arg("exclusive") = false, py::arg("with_comments") = false);
  doc_cls.def_property_readonly("encoding", [](Document& d) -> py::object {
    // Fields unset in the document come back as None.
    if (d.doc->encoding == nullptr) return py::none();
    return from_utf8(d.doc->encoding);
  });
  doc_cls.def_property_readonly("version", [](Document& d) -> py::object {
    if (d.doc->version == nullptr) return py::none();
    return from_utf8(d.doc->version);
  });
  doc_cls.def_property_readonly("docinfo_url", [](Document& d) -> py::object {
    if (d.doc->URL == nullptr) return py::none();
    return from_utf8(d.doc->URL);
  });
  doc_cls.def_property_readonly("doctype", [](Document& d) -> py::object {
    xmlDtd* dtd = xmlGetIntSubset(d.doc);
    if (dtd == nullptr) return py::none();
    // The name of the internal subset.
    return from_utf8(dtd->name);
  });
  doc_cls.def_property_readonly("is_html",
                                [](Document& d) { return d.doc->type == XML_HTML_DOCUMENT_NODE; });
  doc_cls.def_property_readonly("error_log", [](Document& d) { return log_to_list(d.parse_log); });
  doc_cls.def("__repr__", [](Document& d) {
    char addr[32];
    // The address of the xmlDoc tells documents apart in the repr.
    std::snprintf(addr, sizeof addr, "%p", static_cast<void*>(d.doc));
    return std::string("<Document at ") + addr + ">";
  });
  // ElementTree names the same class, as in ElementTree's API.
  m.attr("ElementTree") = doc_cls;

  py::class_<XPath>(m, "XPath", "An XPath expression compiled once, evaluated on any node.")
      .def(py::init<const std::string&, const py::object&>(), py::arg("expr"),
           py::arg("namespaces") = py::none())
      .def("__call__",
           [](XPath& self, const py::object& node, py::kwargs variables) {
             py::dict vars;
             for (auto item : variables) vars[item.first] = item.second;
             // Evaluates the compiled expression with the bindings given at construction.
             return run_xpath(context_of(node), self.comp, self.text, self.ns, vars);
           })
      .def_readonly("path", &XPath::text);

#ifdef QXPY_HAVE_SCHEMATRON
  py::class_<Schematron>(m, "Schematron", "A Schematron schema built from a schema document.")
      .def(py::init([](const py::object& schema) {
             py::object dobj =
                 py::isinstance<Document>(schema) ? schema : document_object(node_of(schema)->doc);
             auto s = std::make_unique<Schematron>();
             // Stored before parsing, so the schema document stays alive as long as the schema.
             s->schema_doc = dobj;
             ErrorCollector errs;
             xmlSchematronParserCtxt* pc = xmlSchematronNewDocParserCtxt(document_of(dobj).doc);
             if (pc == nullptr) throw std::bad_alloc();
             s->schema = xmlSchematronParse(pc);
             xmlSchematronFreeParserCtxt(pc);
             // A null schema raises a syntax error with the collected reports.
             if (s->schema == nullptr)
               raise_error(kSyntaxError, errs.entries, "the Schematron schema is not usable");
             return s;
           }),
           py::arg("schema"))
      .def("validate", [](Schematron& self, const py::object& doc) {
        py::object dobj = py::isinstance<Document>(doc) ? doc : document_object(node_of(doc)->doc);
        Document& d = document_of(dobj);
        ValidationResult res;
        int rc;
        {
          py::gil_scoped_release release;
          // A shared hold, taken after the GIL is released.
          ReadSection r(d);
          ErrorCollector errs;
          xmlSchematronValidCtxt* v =
              xmlSchematronNewValidCtxt(self.schema, XML_SCHEMATRON_OUT_ERROR);
          if (v == nullptr) {
            rc = -1;
          } else {
            // Validation reports go straight into res.errors; reports from the thread handler are
            // appended after.
            xmlSchematronSetValidStructuredErrors(v, collect_schematron, &res.errors);
            rc = xmlSchematronValidateDoc(v, d.doc);
            xmlSchematronFreeValidCtxt(v);
          }
          for (auto& e : errs.entries) res.errors.push_back(e);
        }
        if (rc < 0) raise_error(kValidationError, res.errors, "Schematron validation failed");
        // 0 means valid, a positive result means invalid, and negative results raised above.
        res.valid = rc == 0;
        return res;
      });
#else
  m.def("Schematron", [](py::args, py::kwargs) -> py::object {
    // Builds without Schematron expose a stub that raises NotImplementedError.
    PyErr_SetString(PyExc_NotImplementedError, "Schematron is not available in this build");
    throw py::error_already_set();
  });
#endif

  py::class_<IterParse>(m, "_IterParse")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &IterParse::next)
      .def_property_readonly("root", [](IterParse& self) { return self.root; })
      .def_property_readonly("error_log", [](IterParse& self) { return log_to_list(self.log); });

  m.def(
      "parse",
      [](const py::object& source, bool dtd_load, bool dtd_valid, bool xinclude, bool huge,
         bool recover, bool resolve_entities, py::object base_url) {
        // Field order of ParseOptions: dtd_load, dtd_valid, xinclude, huge, recover,
        // resolve_entities.
        ParseOptions o{dtd_load, dtd_valid, xinclude, huge, recover, resolve_entities};
        return parse_xml(source, o, base_url, true);
      },
      py::arg("source"), py::kw_only(), py::arg("dtd_load") = false, py::arg("dtd_valid") = false,
      py::arg("xinclude") = false, py::arg("huge") = false, py::arg("recover") = false,
      py::arg("resolve_entities") = true, py::arg("base_url") = py::none(),
      "Parses a path, bytes, markup text or a binary file object into a Document.");
  auto fromstring = [](const py::object& text, bool dtd_load, bool dtd_valid, bool xinclude,
                       bool huge, bool recover, bool resolve_entities, py::object base_url) {
    if (!py::isinstance<py::str>(text) && !py::isinstance<py::bytes>(text) &&
        !PyByteArray_Check(text.ptr()) && !PyMemoryView_Check(text.ptr()))
      throw py::type_error("fromstring() takes str or bytes");
    py::object src = text;
    // A str that is not markup is turned into bytes, so fromstring never opens it as a path; it
    // then fails as markup.
    if (py::isinstance<py::str>(text) && !looks_like_markup(text.cast<std::string>())) {
      // Not a path here: parse the text as it is (it will fail as markup).
      src = py::bytes(text.cast<std::string>());
    }
    ParseOptions o{dtd_load, dtd_valid, xinclude, huge, recover, resolve_entities};
    return root_of(parse_xml(src, o, base_url, true));
  };
  m.def("fromstring", fromstring, py::arg("text"), py::kw_only(), py::arg("dtd_load") = false,
        py::arg("dtd_valid") = false, py::arg("xinclude") = false, py::arg("huge") = false,
        py::arg("recover") = false, py::arg("resolve_entities") = true,
        py::arg("base_url") = py::none(), "Parses markup text and returns its root element.");
  // XML is an alias of fromstring.
  m.attr("XML") = m.attr("fromstring");
  m.def(
      "tostring",
      [](const py::object& node, py::object encoding, py::object method, bool pretty_print,
         bool exclusive, bool with_comments, py::object xml_declaration, bool with_tail,
         py::object inclusive_ns_prefixes) {
        return tostring(node, encoding, method, pretty_print, exclusive, with_comments,
                        xml_declaration, with_tail, inclusive_ns_prefixes);
      },
      py::arg("node"), py::arg("encoding") = "utf-8", py::arg("method") = py::none(),
      py::arg("pretty_print") = false, py::arg("exclusive") = false,
      py::arg("with_comments") = false, py::arg("xml_declaration") = py::none(),
      py::arg("with_tail") = true, py::arg("inclusive_ns_prefixes") = py::none(),
      "Serializes an element or document: method xml, html, text, c14n, c14n2 or c14n11.");
  m.def(
      "iterparse",
      [](const py::object& source, const py::object& events, const py::object& tag, bool huge,
         bool recover, bool resolve_entities, bool dtd_load) {
        // iterparse has no DTD validation or XInclude; those fields keep their defaults.
        ParseOptions o;
        o.huge = huge;
        o.recover = recover;
        o.resolve_entities = resolve_entities;
        o.dtd_load = dtd_load;
        return make_iterparse(source, events, tag, o);
      },
      py::arg("source"), py::arg("events") = py::make_tuple("end"), py::arg("tag") = py::none(),
      py::kw_only(), py::arg("huge") = false, py::arg("recover") = false,
      py::arg("resolve_entities") = true, py::arg("dtd_load") = false,
      "Parses incrementally, yielding (event, element) pairs.");

  py::module_ html = m.def_submodule("html", "HTML parsing as browsers tokenize it.");
  html.def(
      "parse",
      [](const py::object& source, py::object base_url, py::object encoding) {
        return parse_html(source, base_url, encoding);
      },
      py::arg("source"), py::kw_only(), py::arg("base_url") = py::none(),
      py::arg("encoding") = py::none(), "Parses an HTML path, bytes, text or file object.");
  html.def(
      "fromstring",
      [](const py::object& text, py::object base_url) {
        py::object src = text;
        // A str is re-encoded to UTF-8, and the parser is told that encoding.
        if (py::isinstance<py::str>(text)) src = py::bytes(text.cast<std::string>());
        py::object enc =
            py::isinstance<py::str>(text) ? py::object(py::str("UTF-8")) : py::object(py::none());
        return root_of(parse_html(src, base_url, enc));
      },
      py::arg("text"), py::kw_only(), py::arg("base_url") = py::none(),
      "Parses HTML text and returns the root element.");
  html.def(
      "tostring",
      [](const py::object& node, py::object encoding, bool pretty_print) {
        // Always written with the html method, with tail text included.
        return tostring(node, encoding, py::str("html"), pretty_print, false, false, py::none(),
                        true, py::none());
      },
      py::arg("node"), py::arg("encoding") = "utf-8", py::arg("pretty_print") = false);
}

}  // namespace qxpy
