// The XInclude context and its tables, shared by the tree walk
// (xinclude.cpp) and the resource loading (xinclude_load.cpp).
#ifndef QUARNIX_SRC_EXTRAS_XINCLUDE_INTERNAL_H
#define QUARNIX_SRC_EXTRAS_XINCLUDE_INTERNAL_H

#include "quarnix/xinclude.h"
#include "quarnix/xpath.h"

// One include element met in a run.
struct xmlXIncludeRef {
  xmlChar* uri;       // absolute URI without fragment (owned); "" for the document itself
  xmlChar* fragment;  // XPointer (owned) or null
  xmlChar* base;      // base of the include element for xml:base fix-up (owned), or null
  xmlNode* element;   // the include element
  xmlNode* result;    // detached node list to insert (owned until inserted)
  int parseXml;       // 1 parse="xml", 0 parse="text"
  int fromFallback;   // result came from a fallback child
  int expanding;      // its loading is in progress (loop detection)
  int replace;        // the element is replaced after the walk
};

// A text resource already loaded.
struct xmlXIncludeTxt {
  xmlChar* text;  // owned copy
  xmlChar* url;   // owned
};

// An XML document already loaded (doc null when loading failed).
struct xmlXIncludeDoc {
  xmlDoc* doc;    // owned
  xmlChar* url;   // owned
  int expanding;  // being processed recursively
};

struct xmlXIncludeCtxt {
  xmlDoc* doc;  // document being processed
  int incCount;
  int incCapacity;
  xmlXIncludeRef** incTab;
  int txtCount;
  int txtCapacity;
  xmlXIncludeTxt* txtTab;
  int urlCount;
  int urlCapacity;
  xmlXIncludeDoc* urlTab;
  int errorCount;                 // errors reported in this context
  int fatalError;                 // a fatal or memory error: no further loading
  int lastErrorCode;              // code of the last error
  int legacy;                     // an element of the 2001 namespace was met
  int parseFlags;                 // XML_PARSE_* for loaded documents and processing choices
  void* appPrivate;               // given to every parser context made for loading
  int depth;                      // nesting of inclusions being expanded
  int streaming;                  // 1 when driven by the text reader
  xmlXPathContext* xpathContext;  // made on first XPointer, reused
  xmlStructuredErrorFunc errorHandler;
  void* errorData;
  xmlResourceLoader resourceLoader;
  void* resourceData;
};

namespace qx::xinclude {

inline constexpr int kMaxDepth = 40;
inline constexpr int kMaxUriLength = 2000;
inline constexpr int kMaxTable = 1000000000;

// Error reporting in the XInclude domain; node is attached to the record.
[[gnu::cold, gnu::format(printf, 4, 5)]] void report(xmlXIncludeCtxt* c, const xmlNode* node,
                                                     int code, const char* fmt, ...);
[[gnu::cold]] void report_memory(xmlXIncludeCtxt* c);

// True for an element in one of the two XInclude namespaces named name.
bool is_xi(const xmlNode* node, const xmlChar* name);

// Grows a table of T by half its capacity (initial capacity first) up to
// kMaxTable entries; false when full or out of memory.
template <typename T>
bool grow_table(T** tab, int* capacity, int count, int initial) {
  if (count < *capacity) return true;
  int cap = *capacity == 0 ? initial : *capacity + (*capacity + 1) / 2;
  if (*capacity >= kMaxTable) return false;
  if (cap > kMaxTable) cap = kMaxTable;
  auto* grown = static_cast<T*>(xmlRealloc(*tab, sizeof(T) * static_cast<size_t>(cap)));
  if (grown == nullptr) return false;
  *tab = grown;
  *capacity = cap;
  return true;
}

// Loads the resource of an include element, making (or finding) its
// reference; null when nothing can be included (reported).
xmlXIncludeRef* load_include(xmlXIncludeCtxt* c, xmlNode* elem);

// Loads an XML / text resource into ref->result; 0, or -1 to use the
// fallback. enc is the "encoding" attribute or null.
int load_doc(xmlXIncludeCtxt* c, xmlXIncludeRef* ref);
int load_txt(xmlXIncludeCtxt* c, xmlXIncludeRef* ref, const xmlChar* enc);

// Copies src (or, with children_only, its children) into c->doc,
// expanding include elements met on the way; the detached copies go to
// *out. False on failure (reported; nothing left in *out).
bool copy_with_includes(xmlXIncludeCtxt* c, xmlNode* src, bool children_only,
                        const xmlXIncludeRef* ref, xmlNode** out);

// xml:base fix-up of copy, made from src, for an include whose base is
// ref_base.
void fix_base(xmlXIncludeCtxt* c, const xmlNode* src, xmlNode* copy, const xmlChar* ref_base);

// One walk over the subtree of tree, then the finishing pass. Returns the
// number of references finished.
int run(xmlXIncludeCtxt* c, xmlNode* tree);

// Frees a reference and its pending result.
void free_ref(xmlXIncludeRef* ref);

// Appends node (a detached list) after *last in a detached list.
void append_list(xmlNode** first, xmlNode** last, xmlNode* node);

}  // namespace qx::xinclude

#endif  // QUARNIX_SRC_EXTRAS_XINCLUDE_INTERNAL_H
