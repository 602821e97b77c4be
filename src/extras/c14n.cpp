// Canonical XML output: the tree walk (iterative, one frame per open
// element), the namespace and attribute axes of the three modes, the
// rendered-namespace stack, escaping, and the node-set and file/memory
// entry points.
#include "quarnix/c14n.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "quarnix/error.h"
#include "quarnix/text.h"
#include "quarnix/tree_content.h"
#include "quarnix/uri.h"
#include "runtime/error.h"
#include "runtime/owner.h"
#include "runtime/vec.h"

namespace qx::c14n {
namespace {

// Casts a narrow string literal to the library's xmlChar pointer type so it can be passed to the
// xmlStr* calls.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Maps null to "", so writing an absent name or value outputs nothing instead of dereferencing
// null.
const char* C(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// The fixed name bound to the xml prefix; declarations of it are never written, and attributes in
// it get the special inheritance handling in attr_axis.
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Growth limit of the rendered-namespace stack and of the per-element lists.
constexpr size_t kMaxStack = 1000000000;

// Where the walk stands relative to the document element: a top-level PI or comment before the
// root is followed by a newline, and one after the root is preceded by one.
enum Position { kBeforeRoot = 0, kInsideRoot = 1, kAfterRoot = 2 };

// Namespaces rendered so far: parallel arrays of records and of the
// elements that declared them; [prevStart, prevEnd) are those rendered by
// the nearest visible ancestor.
struct NsStack {
  // Both arrays grow only through push_rendered and shrink only through restore_state, so nodes[i]
  // is the element that rendered ns[i] at every index.
  Vec<xmlNs*> ns{kMaxStack, 16};
  Vec<xmlNode*> nodes{kMaxStack, 16};
  // Set in start_element for each visible element: prevStart takes the old prevEnd and prevEnd
  // takes the stack size, so the window covers what the nearest visible ancestor pushed.
  size_t prevStart = 0;
  size_t prevEnd = 0;
};

// Snapshot taken as an element opens and restored as it closes, so declarations pushed for that
// element and its descendants vanish before its siblings are processed.
struct NsState {
  size_t count, prevStart, prevEnd;
};

// One per xmlC14NExecute call, built in xmlMalloc memory with placement new and destroyed before
// that call returns.
struct Ctx {
  xmlDoc* doc;
  xmlC14NIsVisibleCallback is_visible;
  void* user_data;
  int with_comments;
  xmlOutputBuffer* buf;
  // pos holds a Position; parent_is_doc stays nonzero while the walk is at document level, so the
  // first visible element there claims kInsideRoot.
  int pos;
  int parent_is_doc;
  NsStack rendered;
  int mode;
  // Null-terminated list of prefixes to treat inclusively; set only in exclusive mode.
  xmlChar** inclusive;
  // Code of the last reported error; start_element tests it so a failure already reported is not
  // reported again as out of memory.
  int error;
  // Scratch lists, reused element after element.
  Vec<xmlNs*> ns_list{kMaxStack};
  // Both scratch lists are kept sorted and free of duplicates and are cleared at the start of each
  // element.
  Vec<xmlAttr*> attr_list{kMaxStack};
};

// ---- Reporting ---------------------------------------------------------------------

[[gnu::cold]] void report_memory(Ctx* ctx) {
  // With a context, the code is also recorded so later steps know an error was already raised.
  if (ctx != nullptr) ctx->error = XML_ERR_NO_MEMORY;
  xmlRaiseMemoryError(nullptr, nullptr, nullptr, XML_FROM_C14N, nullptr);
}

// Formats into a 512-byte buffer, so longer messages are cut short by vsnprintf; when raising the
// error itself fails, that is reported as out of memory.
[[gnu::cold, gnu::format(printf, 4, 5)]] void report(Ctx* ctx, const void* node, int code,
                                                     const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  if (ctx != nullptr) ctx->error = code;
  if (xmlRaiseError(nullptr, nullptr, nullptr, nullptr, node, XML_FROM_C14N, code, XML_ERR_ERROR,
                    nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", msg) < 0)
    report_memory(ctx);
}

// Used before any context exists, so nothing is recorded beyond the raised error.
[[gnu::cold]] void report_invalid_arg() {
  report(nullptr, nullptr, XML_ERR_ARGUMENT, "Invalid argument\n");
}

// ---- Output ------------------------------------------------------------------------

void write(Ctx* ctx, const char* s) { xmlOutputBufferWriteString(ctx->buf, s); }
// Same as the overload above for library strings; a null string writes nothing because of C.
void write(Ctx* ctx, const xmlChar* s) { xmlOutputBufferWriteString(ctx->buf, C(s)); }

// Selects which characters are replaced: text and attributes escape markup, comments and PIs only
// carriage returns.
enum class Esc { kAttr, kComment, kPi, kText };

// Writes s escaped for the given context, in runs between replacements.
void write_escaped(Ctx* ctx, const xmlChar* s, Esc mode) {
  // A null string writes nothing.
  if (s == nullptr) return;
  const xmlChar* run = s;
  // Characters are not written one by one: the run since the last replacement is flushed in one
  // write when a replacement is due. For "a<b" in kText, "a" is flushed, "&lt;" written, and "b"
  // is left for the tail write.
  for (const xmlChar* p = s; *p != 0; ++p) {
    const char* rep = nullptr;
    switch (*p) {
      case '&':
        if (mode == Esc::kAttr || mode == Esc::kText) rep = "&amp;";
        break;
      case '<':
        if (mode == Esc::kAttr || mode == Esc::kText) rep = "&lt;";
        break;
      case '>':
        if (mode == Esc::kText) rep = "&gt;";
        break;
      case '"':
        if (mode == Esc::kAttr) rep = "&quot;";
        break;
      case '\t':
        if (mode == Esc::kAttr) rep = "&#x9;";
        break;
      case '\n':
        if (mode == Esc::kAttr) rep = "&#xA;";
        break;
      case '\r':
        // Carriage return is replaced in every mode, comments and PIs included.
        rep = "&#xD;";
        break;
      default:
        break;
    }
    if (rep == nullptr) continue;
    if (p > run) xmlOutputBufferWrite(ctx->buf, static_cast<int>(p - run), C(run));
    write(ctx, rep);
    run = p + 1;
  }
  // The tail after the last replacement; when the string ends with a replaced character, run sits
  // on the terminator and nothing more is written.
  if (*run != 0) write(ctx, run);
}

// A namespace name as a quoted string: double quotes, or single quotes
// when it holds a double quote and no single one, else double quotes with
// every double quote as "&quot;".
void write_quoted(Ctx* ctx, const xmlChar* s) {
  // A null name is written as an empty quoted string.
  if (s == nullptr) {
    write(ctx, "\"\"");
    return;
  }
  // For example, a"b is written as 'a"b', while a"b'c is written as "a&quot;b'c".
  bool dq = xmlStrchr(s, '"') != nullptr;
  bool sq = xmlStrchr(s, '\'') != nullptr;
  if (!dq) {
    write(ctx, "\"");
    write(ctx, s);
    write(ctx, "\"");
  } else if (!sq) {
    write(ctx, "'");
    write(ctx, s);
    write(ctx, "'");
  } else {
    write(ctx, "\"");
    const xmlChar* run = s;
    // The same run-flushing as write_escaped, with only double quotes replaced.
    for (const xmlChar* p = s; *p != 0; ++p) {
      if (*p != '"') continue;
      if (p > run) xmlOutputBufferWrite(ctx->buf, static_cast<int>(p - run), C(run));
      write(ctx, "&quot;");
      run = p + 1;
    }
    write(ctx, run);
    write(ctx, "\"");
  }
}

// ---- Helpers -----------------------------------------------------------------------

int visible(Ctx* ctx, void* node, xmlNode* parent) {
  // Without a callback every node is visible; namespace and attribute records are handed to the
  // callback cast to xmlNode*.
  if (ctx->is_visible == nullptr) return 1;
  return ctx->is_visible(ctx->user_data, static_cast<xmlNode*>(node), parent);
}

// Null and empty compare equal, so an absent prefix or name matches "".
bool str_equal(const xmlChar* a, const xmlChar* b) {
  if (a == nullptr) a = X("");
  if (b == nullptr) b = X("");
  return xmlStrEqual(a, b) != 0;
}

// Needs both the xml prefix and its fixed name, so a different name under that prefix is not
// matched.
bool is_xml_ns(const xmlNs* ns) {
  return ns != nullptr && xmlStrEqual(ns->prefix, X("xml")) &&
         xmlStrEqual(ns->href, X(kXmlNamespace));
}

// Matched by namespace name only, whatever prefix the attribute carries.
bool is_xml_attr(const xmlAttr* a) {
  return a->ns != nullptr && xmlStrEqual(a->ns->href, X(kXmlNamespace));
}

// Null and "" both denote the default namespace.
bool empty_prefix(const xmlNs* ns) { return ns->prefix == nullptr || ns->prefix[0] == 0; }

NsState save_state(const Ctx* ctx) {
  return {ctx->rendered.ns.size(), ctx->rendered.prevStart, ctx->rendered.prevEnd};
}

// Counts only come down here, since every push for an element happens after its state was saved.
void restore_state(Ctx* ctx, const NsState& s) {
  // Shrinking never fails.
  (void)ctx->rendered.ns.resize(s.count);
  (void)ctx->rendered.nodes.resize(s.count);
  ctx->rendered.prevStart = s.prevStart;
  ctx->rendered.prevEnd = s.prevEnd;
}

// Keeps the arrays the same length: when the second push fails, the first is undone.
bool push_rendered(Ctx* ctx, xmlNs* ns, xmlNode* node) {
  if (!ctx->rendered.ns.push(ns)) return false;
  if (!ctx->rendered.nodes.push(node)) {
    (void)ctx->rendered.ns.resize(ctx->rendered.ns.size() - 1);
    return false;
  }
  return true;
}

// Inclusive modes: whether the nearest visible ancestor (or this element)
// already rendered ns's prefix, and with the same name. An empty default
// that nobody rendered counts as rendered.
bool rendered_inclusive(const Ctx* ctx, const xmlNs* ns) {
  // The empty default: no prefix and no or empty name.
  bool is_empty = empty_prefix(ns) && (ns->href == nullptr || ns->href[0] == 0);
  const NsStack& st = ctx->rendered;
  // A non-empty declaration is looked for only from prevStart up, that is what the nearest visible
  // ancestor pushed plus anything already pushed for this element; the empty default searches the
  // whole stack.
  size_t start = is_empty ? 0 : st.prevStart;
  for (size_t i = st.ns.size(); i > start; --i) {
    const xmlNs* ns1 = st.ns.data()[i - 1];
    // The topmost declaration of the same prefix decides. With xmlns:a="u" rendered above and
    // xmlns:a="v" here, the names differ, the result is false and the declaration is written.
    if (str_equal(ns->prefix, ns1->prefix)) return str_equal(ns->href, ns1->href);
  }
  // With no declaration of the prefix found, only the empty default counts as rendered, since no
  // default was ever in force.
  return is_empty;
}

// Stands on the rendered stack for an empty default declaration written
// without a namespace node of its own, so that descendants see it.
xmlNs g_empty_default{};

// Writes xmlns="" and records it as rendered by cur.
bool write_empty_default(Ctx* ctx, xmlNode* cur) {
  // Called only when no default declaration was met for this element, so writing it ahead of the
  // sorted list still puts the default first; g_empty_default is pushed by address.
  write(ctx, " xmlns=\"\"");
  return push_rendered(ctx, &g_empty_default, cur);
}

// Exclusive mode: the same over the whole stack, asking also whether the
// rendering ancestor's namespace node is visible.
bool rendered_exclusive(Ctx* ctx, const xmlNs* ns) {
  // The same empty-default test as rendered_inclusive.
  bool is_empty = empty_prefix(ns) && (ns->href == nullptr || ns->href[0] == 0);
  NsStack& st = ctx->rendered;
  // Unlike the inclusive test, the whole stack is searched top down, not only the window.
  for (size_t i = st.ns.size(); i > 0; --i) {
    xmlNs* ns1 = st.ns.data()[i - 1];
    if (str_equal(ns->prefix, ns1->prefix)) {
      if (!str_equal(ns->href, ns1->href)) return false;
      // g_empty_default has no namespace node to ask about, so it counts as visible; otherwise the
      // callback judges the namespace record under the element that pushed it.
      return ns1 == &g_empty_default || visible(ctx, ns1, st.nodes.data()[i - 1]) != 0;
    }
  }
  return is_empty;
}

// Inserts v into a list kept sorted by cmp, unless an equal item is
// there already.
template <typename T>
bool insert_sorted(Vec<T*>& l, T* v, int (*cmp)(const T*, const T*)) {
  // Linear scan to the first item v sorts before. Inserting b into [a, c] stops at i = 1 and gives
  // [a, b, c]; an equal item keeps the one already there and still returns true, so false means
  // only a failed insert.
  size_t i = 0;
  for (; i < l.size(); ++i) {
    int c = cmp(v, l.data()[i]);
    if (c == 0) return true;
    if (c < 0) break;
  }
  return l.insert(i, v);
}

// Namespaces by prefix, the default one first.
int ns_compare(const xmlNs* a, const xmlNs* b) {
  // The default sorts before any prefix, and two defaults compare equal, so only the first one
  // inserted stays in the list.
  if (a == b) return 0;
  if (empty_prefix(a)) return empty_prefix(b) ? 0 : -1;
  if (empty_prefix(b)) return 1;
  return xmlStrcmp(a->prefix, b->prefix);
}

// Attributes by namespace name (none first), then local name.
int attr_compare(const xmlAttr* a, const xmlAttr* b) {
  // Unqualified attributes come first; qualified ones order by namespace name, not prefix, so b:x
  // in "urn:a" precedes a:y in "urn:b".
  if (a == b) return 0;
  if (a->ns == nullptr && b->ns != nullptr) return -1;
  if (b->ns == nullptr && a->ns != nullptr) return 1;
  if (a->ns != nullptr) {
    int c = xmlStrcmp(a->ns->href, b->ns->href);
    if (c != 0) return c;
  }
  return xmlStrcmp(a->name, b->name);
}

// Both insertions drop items that compare equal to one already listed.
bool insert_ns(Ctx* ctx, xmlNs* ns) { return insert_sorted(ctx->ns_list, ns, ns_compare); }
bool insert_attr(Ctx* ctx, xmlAttr* attr) {
  return insert_sorted(ctx->attr_list, attr, attr_compare);
}

// The default declaration is written as xmlns=, any other as xmlns:prefix=.
void write_ns(Ctx* ctx, const xmlNs* ns) {
  if (!empty_prefix(ns)) {
    write(ctx, " xmlns:");
    write(ctx, ns->prefix);
    write(ctx, "=");
  } else {
    write(ctx, " xmlns=");
  }
  write_quoted(ctx, ns->href);
}

// Returns false only when the value string cannot be built.
bool write_attr(Ctx* ctx, xmlAttr* attr) {
  write(ctx, " ");
  // The prefix and colon are written only for a non-empty prefix.
  if (attr->ns != nullptr && attr->ns->prefix != nullptr && attr->ns->prefix[0] != 0) {
    write(ctx, attr->ns->prefix);
    write(ctx, ":");
  }
  write(ctx, attr->name);
  write(ctx, "=\"");
  // The value is rebuilt from the attribute's children with entities substituted; an attribute
  // with no children is written as "".
  if (attr->firstChild != nullptr) {
    xmlChar* value = xmlNodeListGetString(ctx->doc, attr->firstChild, 1);
    if (value == nullptr) {
      report_memory(ctx);
      return false;
    }
    write_escaped(ctx, value, Esc::kAttr);
    xmlFree(value);
  }
  write(ctx, "\"");
  return true;
}

// ---- Namespace axis ----------------------------------------------------------------

bool ns_axis_inclusive(Ctx* ctx, xmlNode* cur, bool vis) {
  // Notes whether a default declaration came up, so xmlns="" is considered only when none did.
  bool has_empty = false;
  // Walks cur and every element ancestor, gathering each declaration in scope, not just cur's own.
  for (xmlNode* n = cur; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
    for (xmlNs* ns = n->nsDefs; ns != nullptr; ns = ns->next) {
      // xmlSearchNs from cur finds the nearest binding of the prefix, so a declaration shadowed by
      // a closer one is skipped.
      xmlNs* tmp = xmlSearchNs(ctx->doc, cur, ns->prefix);
      if (tmp != ns || is_xml_ns(ns) || !visible(ctx, ns, cur)) continue;
      bool already = rendered_inclusive(ctx, ns);
      // A visible element pushes every in-scope declaration, even one already rendered, so
      // descendants find it in their window; only those not yet rendered join the output list.
      if (vis && !push_rendered(ctx, ns, cur)) return false;
      if (!already && !insert_ns(ctx, ns)) return false;
      if (empty_prefix(ns)) has_empty = true;
    }
  }
  // A visible element with no default in scope writes xmlns="" when an ancestor rendered a
  // non-empty default, undoing it.
  if (vis && !has_empty) {
    xmlNs empty{};
    if (!rendered_inclusive(ctx, &empty) && !write_empty_default(ctx, cur)) return false;
  }
  return true;
}

// Exclusive mode writes only namespaces that are used visibly: those of the inclusive prefixes,
// the element's own, and those of its attributes.
bool ns_axis_exclusive(Ctx* ctx, xmlNode* cur, bool vis) {
  bool has_empty = false;
  bool empty_in_list = false;
  bool utilises_empty = false;
  if (ctx->inclusive != nullptr) {
    for (xmlChar** p = ctx->inclusive; *p != nullptr; ++p) {
      const xmlChar* prefix = *p;
      // "#default" or an empty entry stands for the default namespace, searched with a null
      // prefix.
      if (xmlStrEqual(prefix, X("#default")) || prefix[0] == 0) {
        prefix = nullptr;
        empty_in_list = true;
      }
      xmlNs* ns = xmlSearchNs(ctx->doc, cur, prefix);
      if (ns == nullptr || is_xml_ns(ns) || !visible(ctx, ns, cur)) continue;
      bool already = rendered_exclusive(ctx, ns);
      if (vis && !push_rendered(ctx, ns, cur)) return false;
      if (!already && !insert_ns(ctx, ns)) return false;
      if (empty_prefix(ns)) has_empty = true;
    }
  }
  // The element's own namespace, or the default one in scope.
  xmlNs* ns = cur->ns;
  // An element without a namespace relies on the default in scope, if any, and is marked as using
  // the default.
  if (ns == nullptr) {
    ns = xmlSearchNs(ctx->doc, cur, nullptr);
    utilises_empty = true;
  }
  // On a visible element, the namespace goes in the list unless already rendered with a visible
  // record, and is pushed either way.
  if (ns != nullptr && !is_xml_ns(ns) && visible(ctx, ns, cur)) {
    if (vis && !rendered_exclusive(ctx, ns) && !insert_ns(ctx, ns)) return false;
    if (vis && !push_rendered(ctx, ns, cur)) return false;
    if (empty_prefix(ns)) has_empty = true;
  }
  // Each visible namespaced attribute's namespace is pushed even on a hidden element; it joins the
  // output list only for a visible one.
  for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling) {
    if (a->ns == nullptr || is_xml_ns(a->ns) || !visible(ctx, a, cur)) continue;
    bool already = rendered_exclusive(ctx, a->ns);
    if (!push_rendered(ctx, a->ns, cur)) return false;
    if (!already && vis && !insert_ns(ctx, a->ns)) return false;
    if (empty_prefix(a->ns)) has_empty = true;
  }
  // The element uses the default, none was considered, and the inclusive list has none: xmlns=""
  // is written if a non-empty default was rendered visibly above.
  if (vis && utilises_empty && !has_empty && !empty_in_list) {
    xmlNs empty{};
    if (!rendered_exclusive(ctx, &empty) && !write_empty_default(ctx, cur)) return false;
  } else if (vis && !has_empty && empty_in_list) {
    xmlNs empty{};
    if (!rendered_inclusive(ctx, &empty) && !write_empty_default(ctx, cur)) return false;
  }
  return true;
}

// ---- Attribute axis ----------------------------------------------------------------

// The nearest xml:name on the run of invisible ancestors starting at cur.
xmlAttr* hidden_ancestor_attr(Ctx* ctx, xmlNode* cur, const char* name) {
  // Stops at the first visible ancestor and returns null there, so inherited values come only from
  // the hidden run directly above.
  for (; cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    if (visible(ctx, cur, cur->parent)) return nullptr;
    xmlAttr* a = xmlHasNsProp(cur, X(name), X(kXmlNamespace));
    if (a != nullptr) return a;
  }
  return nullptr;
}

// The xml:base value of attr with the bases of invisible ancestors of its
// element applied, as a new attribute without parent; null with *failed
// false when the result is empty.
xmlAttr* fixup_base(Ctx* ctx, xmlAttr* attr, bool* failed) {
  *failed = false;
  // Owner frees the string when the function leaves.
  Owner<xmlChar> value(xmlNodeListGetString(ctx->doc, attr->firstChild, 1));
  // A null result, including an attribute with no children, is treated as an empty value.
  if (!value) {
    value.reset(xmlStrdup(X("")));
    if (!value) {
      report_memory(ctx);
      *failed = true;
      return nullptr;
    }
  }
  // Starts at the element's parent; unlike hidden_ancestor_attr, a visible ancestor is skipped and
  // the walk goes on to the root.
  for (xmlNode* cur = attr->parent != nullptr ? attr->parent->parent : nullptr;
       cur != nullptr && cur->type == XML_ELEMENT_NODE; cur = cur->parent) {
    if (visible(ctx, cur, cur->parent)) continue;
    xmlAttr* base = xmlHasNsProp(cur, X("base"), X(kXmlNamespace));
    if (base == nullptr) continue;
    Owner<xmlChar> bval(xmlNodeListGetString(ctx->doc, base->firstChild, 1));
    if (!bval) continue;
    int len = xmlStrlen(bval.get());
    // A base whose second-to-last character is '.' gets a trailing slash, so "../.." becomes
    // "../../" and is resolved as a directory.
    if (len > 1 && bval.get()[len - 2] == '.') {
      bval.reset(xmlStrcat(bval.release(), X("/")));
      if (!bval) {
        report_memory(ctx);
        *failed = true;
        return nullptr;
      }
    }
    xmlChar* built = nullptr;
    int rc = xmlBuildURISafe(value.get(), bval.get(), &built);
    if (rc < 0) {
      report_memory(ctx);
      *failed = true;
      return nullptr;
    }
    if (built == nullptr) {
      report(ctx, cur, XML_ERR_INVALID_URI, "%s",
             "processing xml:base attribute - can't construct uri");
      *failed = true;
      return nullptr;
    }
    value.reset(built);
  }
  // An empty result returns null without failure, and no xml:base is written.
  if (value.get()[0] == 0) return nullptr;
  // A new attribute without parent in the same namespace; attr_axis hands it back through extra
  // for the caller to free.
  xmlAttr* made = xmlNewNsProp(nullptr, attr->ns, X("base"), value.get());
  if (made == nullptr) {
    report_memory(ctx);
    *failed = true;
  }
  return made;
}

// Fills ctx->attr_list; *extra gets an attribute made here (freed by the
// caller after output).
bool attr_axis(Ctx* ctx, xmlNode* cur, bool vis, xmlAttr** extra) {
  *extra = nullptr;
  // In 1.1 on a visible element, xml:lang, xml:space and xml:base are held back so inherited ones
  // can fill in for any that are missing.
  xmlAttr* xml_lang = nullptr;
  xmlAttr* xml_space = nullptr;
  xmlAttr* xml_base = nullptr;
  for (xmlAttr* a = cur->properties; a != nullptr; a = a->nextSibling) {
    if (!visible(ctx, a, cur)) continue;
    if (ctx->mode == XML_C14N_1_1 && vis && is_xml_attr(a)) {
      if (xmlStrEqual(a->name, X("lang"))) {
        xml_lang = a;
        continue;
      }
      if (xmlStrEqual(a->name, X("space"))) {
        xml_space = a;
        continue;
      }
      if (xmlStrEqual(a->name, X("base"))) {
        xml_base = a;
        continue;
      }
    }
    // Everything else is sorted in directly, xml attributes included in the other modes or on a
    // hidden element.
    if (!insert_attr(ctx, a)) return false;
  }
  // A hidden element gets only its own visible attributes.
  if (!vis) return true;
  // In 1.0 with a hidden parent, every xml attribute up the ancestor chain is offered. Own
  // attributes go in first and equal names keep the first, so an own xml:lang="en" beats an
  // ancestor's xml:lang="fr".
  if (ctx->mode == XML_C14N_1_0) {
    xmlNode* parent = cur->parent;
    if (parent != nullptr && parent->type == XML_ELEMENT_NODE &&
        !visible(ctx, parent, parent->parent)) {
      for (xmlNode* n = parent; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
        for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) {
          if (is_xml_attr(a) && !insert_attr(ctx, a)) return false;
        }
      }
    }
  } else if (ctx->mode == XML_C14N_1_1) {
    // Only a callback can hide ancestors, so without one nothing is inherited.
    if (ctx->is_visible != nullptr) {
      if (xml_lang == nullptr) xml_lang = hidden_ancestor_attr(ctx, cur->parent, "lang");
      if (xml_space == nullptr) xml_space = hidden_ancestor_attr(ctx, cur->parent, "space");
      if (xml_base == nullptr) xml_base = hidden_ancestor_attr(ctx, cur->parent, "base");
    }
    if (xml_lang != nullptr && !insert_attr(ctx, xml_lang)) return false;
    if (xml_space != nullptr && !insert_attr(ctx, xml_space)) return false;
    if (xml_base != nullptr) {
      // With a callback, the base is recomputed through hidden ancestors; the attribute made for
      // it is passed out through extra.
      if (ctx->is_visible != nullptr) {
        bool failed = false;
        xml_base = fixup_base(ctx, xml_base, &failed);
        if (failed) return false;
        *extra = xml_base;
      }
      if (xml_base != nullptr && !insert_attr(ctx, xml_base)) return false;
    }
  }
  return true;
}

// ---- The walk ----------------------------------------------------------------------

const char* kind_name(int type) {
  // Called only for the four kinds rejected in process_node; the default covers the namespace
  // record.
  switch (type) {
    case XML_ATTRIBUTE_NODE:
      return "XML_ATTRIBUTE_NODE";
    case XML_ENTITY_REF_NODE:
      return "XML_ENTITY_REF_NODE";
    case XML_ENTITY_NODE:
      return "XML_ENTITY_NODE";
    default:
      return "XML_NAMESPACE_DECL";
  }
}

// Namespace names declared on cur must be absolute URIs.
bool check_ns_uris(Ctx* ctx, xmlNode* cur) {
  // Empty names are skipped, so undeclaring a default passes.
  for (xmlNs* ns = cur->nsDefs; ns != nullptr; ns = ns->next) {
    if (ns->href == nullptr || ns->href[0] == 0) continue;
    xmlURI* uri = nullptr;
    int rc = xmlParseURISafe(C(ns->href), &uri);
    if (rc < 0) {
      report_memory(ctx);
      return false;
    }
    if (uri == nullptr) {
      report(ctx, cur, XML_ERR_INVALID_URI, "%s", "parsing namespace uri");
      return false;
    }
    // A name without a scheme counts as relative; it is reported and the walk stops.
    bool relative = uri->scheme == nullptr;
    xmlFreeURI(uri);
    if (relative) {
      report(ctx, cur, XML_C14N_RELATIVE_NAMESPACE, "Relative namespace UR is invalid here : %s\n",
             C(ns->href));
      return false;
    }
  }
  return true;
}

// The prefix and colon are written only for a non-empty prefix.
void write_name(Ctx* ctx, const xmlNode* cur) {
  if (cur->ns != nullptr && cur->ns->prefix != nullptr && cur->ns->prefix[0] != 0) {
    write(ctx, cur->ns->prefix);
    write(ctx, ":");
  }
  write(ctx, cur->name);
}

// One open element (or document-like node) of the walk.
struct Frame {
  // saved holds the namespace state at opening; took_position marks the element that moved pos
  // inside the root.
  xmlNode* node;
  NsState saved;
  bool is_element;
  bool visible;
  bool took_position;
};

// Writes the start of an element (steps up to its children); fills frame.
bool start_element(Ctx* ctx, xmlNode* cur, bool vis, Frame* frame) {
  // Checked for every element, visible or not, before anything of it is written.
  if (!check_ns_uris(ctx, cur)) return false;
  frame->node = cur;
  frame->is_element = true;
  frame->visible = vis;
  frame->took_position = false;
  frame->saved = save_state(ctx);
  if (vis) {
    // The first visible element at document level claims the inside-root position; end_element
    // hands it back.
    if (ctx->parent_is_doc) {
      frame->took_position = true;
      ctx->parent_is_doc = 0;
      ctx->pos = kInsideRoot;
    }
    write(ctx, "<");
    write_name(ctx, cur);
  }
  // The namespace list is built anew for each element.
  ctx->ns_list.clear();
  bool ok = ctx->mode == XML_C14N_EXCLUSIVE_1_0 ? ns_axis_exclusive(ctx, cur, vis)
                                                : ns_axis_inclusive(ctx, cur, vis);
  // Pushes and inserts fail only on allocation, so any axis failure is reported as out of memory.
  if (!ok) {
    report_memory(ctx);
    return false;
  }
  for (xmlNs* ns : ctx->ns_list) write_ns(ctx, ns);
  if (vis) {
    // Only a visible element moves the window, so descendants compare against what it rendered.
    ctx->rendered.prevStart = ctx->rendered.prevEnd;
    ctx->rendered.prevEnd = ctx->rendered.ns.size();
  }
  ctx->attr_list.clear();
  xmlAttr* extra = nullptr;
  // Any attribute made by attr_axis is freed on the failure path as well as after writing.
  if (!attr_axis(ctx, cur, vis, &extra)) {
    if (ctx->error == 0) report_memory(ctx);
    xmlFreeProp(extra);
    return false;
  }
  bool written = true;
  // After the first failed write, no further attributes are written.
  for (xmlAttr* a : ctx->attr_list) written = written && write_attr(ctx, a);
  xmlFreeProp(extra);
  if (!written) return false;
  if (vis) write(ctx, ">");
  return true;
}

// State is restored after the closing tag, so declarations pushed for this element and its
// descendants vanish before its next sibling.
void end_element(Ctx* ctx, const Frame& f) {
  if (f.visible) {
    write(ctx, "</");
    write_name(ctx, f.node);
    write(ctx, ">");
    if (f.took_position) {
      ctx->pos = kAfterRoot;
      ctx->parent_is_doc = 1;
    }
  }
  restore_state(ctx, f.saved);
}

// Handles one list member; true with *descend when its children follow.
bool process_node(Ctx* ctx, xmlNode* cur, Vec<Frame>& stack, bool* descend) {
  *descend = false;
  // Visibility is asked once per node and passed on to start_element.
  int vis = visible(ctx, cur, cur->parent);
  switch (cur->type) {
    case XML_ELEMENT_NODE: {
      Frame f;
      if (!start_element(ctx, cur, vis != 0, &f)) return false;
      if (!stack.push(f)) {
        report_memory(ctx);
        return false;
      }
      *descend = true;
      return true;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      // CDATA content is escaped like text, without any CDATA markup.
      if (vis) write_escaped(ctx, cur->content, Esc::kText);
      return true;
    case XML_PI_NODE:
      if (!vis) return true;
      // A PI before the root is written as "<?a b?>\n", one after it as "\n<?a b?>", one inside
      // with no newline.
      write(ctx, ctx->pos == kAfterRoot ? "\n<?" : "<?");
      write(ctx, cur->name);
      if (cur->content != nullptr && cur->content[0] != 0) {
        write(ctx, " ");
        write_escaped(ctx, cur->content, Esc::kPi);
      }
      write(ctx, ctx->pos == kBeforeRoot ? "?>\n" : "?>");
      return true;
    case XML_COMMENT_NODE:
      // Comments are dropped unless with_comments is set.
      if (!vis || !ctx->with_comments) return true;
      write(ctx, ctx->pos == kAfterRoot ? "\n<!--" : "<!--");
      write_escaped(ctx, cur->content, Esc::kComment);
      write(ctx, ctx->pos == kBeforeRoot ? "-->\n" : "-->");
      return true;
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_HTML_DOCUMENT_NODE: {
      // A document-like node resets the position; its frame is not an element, so closing it only
      // restores state.
      ctx->pos = kBeforeRoot;
      ctx->parent_is_doc = 1;
      Frame f{cur, save_state(ctx), false, false, false};
      if (!stack.push(f)) {
        report_memory(ctx);
        return false;
      }
      *descend = true;
      return true;
    }
    case XML_ATTRIBUTE_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_ENTITY_NODE:
    case XML_NAMESPACE_DECL:
      report(ctx, cur, XML_C14N_INVALID_NODE, "Node %s is invalid here : %s\n",
             kind_name(cur->type), "processing node");
      return false;
    default:
      // Types outside 1 to 20 are reported as unknown; other in-range types, such as declarations,
      // are skipped.
      if (cur->type < 1 || cur->type > 20) {
        report(ctx, cur, XML_C14N_UNKNOW_NODE, "Unknown node type %d found : %s\n",
               static_cast<int>(cur->type), "processing node");
        return false;
      }
      return true;  // declarations and markers: skipped
  }
}

// Processes a node list and everything below it, without recursion.
bool process_list(Ctx* ctx, xmlNode* first) {
  // An explicit frame stack instead of recursion, so depth is bounded by memory, not the call
  // stack.
  Vec<Frame> stack;
  xmlNode* cur = first;
  for (;;) {
    if (cur != nullptr) {
      bool descend = false;
      if (!process_node(ctx, cur, stack, &descend)) return false;
      if (descend) {
        // After an element or document node its children come next; when a list runs out, cur
        // becomes null.
        cur = cur->firstChild;
      } else {
        cur = cur->nextSibling;
      }
      continue;
    }
    // A null cur ends a list: the top frame is popped and closed and the walk goes on with its
    // next sibling, until no frame is left.
    if (stack.empty()) return true;
    Frame f = stack.data()[stack.size() - 1];
    (void)stack.resize(stack.size() - 1);
    if (f.is_element) end_element(ctx, f);
    cur = f.node->nextSibling;
  }
}

// Node-set visibility: namespace nodes are tested as the copies XPath
// keeps in node sets, whose next field names the owning element.
int in_node_set(void* user_data, xmlNode* node, xmlNode* parent) {
  // Without a set or a node, everything counts as visible.
  auto* nodes = static_cast<xmlNodeSet*>(user_data);
  if (nodes == nullptr || node == nullptr) return 1;
  if (node->type != XML_NAMESPACE_DECL) return xmlXPathNodeSetContains(nodes, node);
  xmlNs ns;
  std::memcpy(&ns, node, sizeof(ns));
  // For a namespace reached through an attribute, the owning element is the attribute's parent.
  if (parent != nullptr && parent->type == XML_ATTRIBUTE_NODE) parent = parent->parent;
  ns.next = reinterpret_cast<xmlNs*>(parent);
  return xmlXPathNodeSetContains(nodes, reinterpret_cast<xmlNode*>(&ns));
}

}  // namespace
}  // namespace qx::c14n

using namespace qx::c14n;

extern "C" {

QUARNIX_API int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible, void* user_data,
                               int mode, xmlChar** inclusive_ns_prefixes, int with_comments,
                               xmlOutputBufferPtr buf) {
  // The mode must lie between 1.0 and 1.1 as ordered by the enum; any failure returns -1, success
  // the flush result.
  if (doc == nullptr || buf == nullptr || mode < XML_C14N_1_0 || mode > XML_C14N_1_1) {
    report_invalid_arg();
    return -1;
  }
  // An encoder is refused, since the output is written as raw UTF-8.
  if (buf->encoder != nullptr) {
    report(nullptr, doc, XML_C14N_REQUIRES_UTF8,
           "xmlC14NExecute: output buffer encoder != NULL but C14N requires UTF8 output\n");
    return -1;
  }
  // The context uses the library allocator with placement new; its destructor runs explicitly
  // before the memory is freed.
  auto* mem = static_cast<Ctx*>(xmlMalloc(sizeof(Ctx)));
  if (mem == nullptr) {
    report_memory(nullptr);
    report(nullptr, doc, XML_C14N_CREATE_CTXT, "xmlC14NExecute: unable to create C14N context\n");
    return -1;
  }
  Ctx* ctx = new (mem) Ctx{};
  ctx->doc = doc;
  ctx->is_visible = is_visible;
  ctx->user_data = user_data;
  ctx->with_comments = with_comments;
  ctx->buf = buf;
  ctx->pos = kBeforeRoot;
  ctx->parent_is_doc = 1;
  ctx->mode = mode;
  // The inclusive prefix list is ignored outside exclusive mode.
  ctx->inclusive = mode == XML_C14N_EXCLUSIVE_1_0 ? inclusive_ns_prefixes : nullptr;
  bool ok = process_list(ctx, doc->firstChild);
  ctx->~Ctx();
  xmlFree(mem);
  if (!ok) return -1;
  int ret = xmlOutputBufferFlush(buf);
  if (ret < 0) {
    // Uses the buffer's own error code, or a generic flush error when it has none.
    int code = buf->error != 0 ? buf->error : XML_IO_FLUSH;
    if (code == XML_ERR_NO_MEMORY) {
      report_memory(nullptr);
    } else {
      report(nullptr, doc, code, "%s", "flushing output buffer");
    }
    return -1;
  }
  return ret;
}

QUARNIX_API int xmlC14NDocSaveTo(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                 xmlChar** inclusive_ns_prefixes, int with_comments,
                                 xmlOutputBufferPtr buf) {
  // Without a node set no callback is passed, so every node is visible.
  return xmlC14NExecute(doc, nodes != nullptr ? in_node_set : nullptr, nodes, mode,
                        inclusive_ns_prefixes, with_comments, buf);
}

QUARNIX_API int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                                     xmlChar** inclusive_ns_prefixes, int with_comments,
                                     xmlChar** doc_txt_ptr) {
  if (doc_txt_ptr == nullptr) {
    report_invalid_arg();
    return -1;
  }
  *doc_txt_ptr = nullptr;
  // A memory buffer without an encoder passes the UTF-8 check in xmlC14NExecute.
  xmlOutputBuffer* buf = xmlAllocOutputBuffer(nullptr);
  if (buf == nullptr) {
    report_memory(nullptr);
    return -1;
  }
  int ret = xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf);
  if (ret < 0) {
    xmlOutputBufferClose(buf);
    return -1;
  }
  size_t size = xmlOutputBufferGetSize(buf);
  // The size must fit an int for xmlStrndup and for the return value.
  if (size > static_cast<size_t>(INT_MAX)) {
    xmlOutputBufferClose(buf);
    report_memory(nullptr);
    return -1;
  }
  // Copied before the buffer is closed; the caller owns the text.
  xmlChar* text = xmlStrndup(xmlOutputBufferGetContent(buf), static_cast<int>(size));
  xmlOutputBufferClose(buf);
  if (text == nullptr) {
    report_memory(nullptr);
    return -1;
  }
  *doc_txt_ptr = text;
  // Returns the length of the canonical text in bytes.
  return static_cast<int>(size);
}

QUARNIX_API int xmlC14NDocSave(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                               xmlChar** inclusive_ns_prefixes, int with_comments,
                               const char* filename, int compression) {
  if (filename == nullptr) {
    report_invalid_arg();
    return -1;
  }
  // The compression level goes straight to buffer creation.
  xmlOutputBuffer* buf = xmlOutputBufferCreateFilename(filename, nullptr, compression);
  if (buf == nullptr) {
    report(nullptr, doc, XML_IO_UNKNOWN, "%s", "creating temporary filename");
    return -1;
  }
  int ret = xmlC14NDocSaveTo(doc, nodes, mode, inclusive_ns_prefixes, with_comments, buf);
  if (ret < 0) {
    xmlOutputBufferClose(buf);
    return -1;
  }
  // The close result is returned as the status.
  return xmlOutputBufferClose(buf);
}

}  // extern "C"
