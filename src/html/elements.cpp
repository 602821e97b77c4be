// The HTML element table, the start-tag closing pairs, end-tag priorities,
// the names that allow text and the script event attributes, with the
// public functions over them. All tables are read-only and sorted for
// bisection.
#include <array>
#include <cstring>
#include <string_view>

#include "html/html_internal.h"
#include "quarnix/text.h"

namespace qx::html {

// Process-wide value that starts at 1. In this file it is read and written only by
// htmlHandleOmittedElem, which swaps in a new value and returns the old one.
int omitted_default = 1;

namespace {

using std::string_view;

// Reinterprets the xmlChar bytes in place as char, with no copy, so that strcmp and the const
// char* names in the tables can compare them.
const char* S(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// One row of kSpecs. kElements copies the row order unchanged, and both lookups bisect that order,
// so kSpecs must stay sorted byte-wise by name.
struct ElemSpec {
  const char* name;
  const char* description;
};

// Names and descriptions, sorted by name.
constexpr ElemSpec kSpecs[] = {
    {"a", "anchor "},
    {"abbr", "abbreviated form"},
    {"acronym", ""},
    {"address", "information on author "},
    {"applet", "java applet "},
    {"area", "client-side image map area "},
    {"b", "bold text style"},
    {"base", "document base uri "},
    {"basefont", "base font size "},
    {"bdo", "i18n bidi over-ride "},
    {"big", "large text style"},
    {"blockquote", "long quotation "},
    {"body", "document body "},
    {"br", "forced line break "},
    {"button", "push button "},
    {"caption", "table caption "},
    {"center", "shorthand for div align=center "},
    {"cite", "citation"},
    {"code", "computer code fragment"},
    {"col", "table column "},
    {"colgroup", "table column group "},
    {"dd", "definition description "},
    {"del", "deleted text "},
    {"dfn", "instance definition"},
    {"dir", "directory list"},
    {"div", "generic language/style container"},
    {"dl", "definition list "},
    {"dt", "definition term "},
    {"em", "emphasis"},
    {"embed", "generic embedded object "},
    {"fieldset", "form control group "},
    {"font", "local change to font "},
    {"form", "interactive form "},
    {"frame", "subwindow "},
    {"frameset", "window subdivision"},
    {"h1", "heading "},
    {"h2", "heading "},
    {"h3", "heading "},
    {"h4", "heading "},
    {"h5", "heading "},
    {"h6", "heading "},
    {"head", "document head "},
    {"hr", "horizontal rule "},
    {"html", "document root element "},
    {"i", "italic text style"},
    {"iframe", "inline subwindow "},
    {"img", "embedded image "},
    {"input", "form control "},
    {"ins", "inserted text"},
    {"isindex", "single line prompt "},
    {"kbd", "text to be entered by the user"},
    {"label", "form field label text "},
    {"legend", "fieldset legend "},
    {"li", "list item "},
    {"link", "a media-independent link "},
    {"map", "client-side image map "},
    {"menu", "menu list "},
    {"meta", "generic metainformation "},
    {"noembed", ""},
    {"noframes", "alternate content container for non frame-based rendering "},
    {"noscript", "alternate content container for non script-based rendering "},
    {"object", "generic embedded object "},
    {"ol", "ordered list "},
    {"optgroup", "option group "},
    {"option", "selectable choice "},
    {"p", "paragraph "},
    {"param", "named property value "},
    {"plaintext", ""},
    {"pre", "preformatted text "},
    {"q", "short inline quotation "},
    {"s", "strike-through text style"},
    {"samp", "sample program output, scripts, etc."},
    {"script", "script statements "},
    {"select", "option selector "},
    {"small", "small text style"},
    {"span", "generic language/style container "},
    {"strike", "strike-through text"},
    {"strong", "strong emphasis"},
    {"style", "style info "},
    {"sub", "subscript"},
    {"sup", "superscript "},
    {"table", ""},
    {"tbody", "table body "},
    {"td", "table data cell"},
    {"textarea", "multi-line text field "},
    {"tfoot", "table footer "},
    {"th", "table header cell"},
    {"thead", "table header "},
    {"title", "document title "},
    {"tr", "table row "},
    {"tt", "teletype or monospaced text style"},
    {"u", "underlined text style"},
    {"ul", "unordered list "},
    {"var", "instance of a variable or program argument"},
    {"xmp", ""},
};

// Linear membership test. It is constexpr so that the kElements initializer can call it at compile
// time; the lists it scans need no order.
template <size_t N>
constexpr bool in(const string_view (&list)[N], string_view name) {
  for (string_view n : list)
    if (n == name) return true;
  return false;
}

// Each list below marks a set of names that switches on one flag in kElements. A name that appears
// in no kSpecs row has no effect.
constexpr string_view kImplicitStart[] = {"body", "head", "html", "tbody"};
constexpr string_view kEndOptional[] = {"body", "colgroup", "dd", "dt",    "embed", "head", "html",
                                        "li",   "option",   "p",  "tfoot", "th",    "thead"};
constexpr string_view kVoid[] = {"area", "base",  "basefont", "br",   "col",  "frame", "hr",
                                 "img",  "input", "isindex",  "link", "meta", "param"};
constexpr string_view kEndMismatch[] = {"b",     "big",    "center", "em",  "font", "i",  "s",
                                        "small", "strike", "strong", "sub", "sup",  "tt", "u"};
constexpr string_view kDeprecated[] = {"applet",  "basefont", "center", "dir",    "embed", "font",
                                       "isindex", "menu",     "s",      "strike", "u"};
constexpr string_view kLoose[] = {"applet", "basefont", "center", "dir", "embed",  "font",
                                  "iframe", "isindex",  "menu",   "s",   "strike", "u"};
constexpr string_view kFrameset[] = {"frame", "frameset", "noframes"};
constexpr string_view kInline[] = {
    "a",     "abbr", "acronym",  "b",     "basefont", "bdo",   "big",  "br",     "cite",
    "code",  "dfn",  "em",       "embed", "font",     "i",     "img",  "input",  "kbd",
    "label", "q",    "s",        "samp",  "select",   "small", "span", "strike", "strong",
    "sub",   "sup",  "textarea", "tt",    "u",        "var",   "xmp"};
constexpr string_view kBoth[] = {"applet", "button", "del",    "iframe",
                                 "ins",    "map",    "object", "script"};
constexpr string_view kRcdata[] = {"textarea", "title"};
constexpr string_view kRawtext[] = {"iframe", "noembed", "noframes", "style", "xmp"};

// Taken from kSpecs, so adding a row grows kElements by one; the static_assert on the count below
// must then be raised to match.
constexpr size_t kElementCount = std::size(kSpecs);

// An immediately invoked constexpr lambda builds the whole table at compile time. Row i here
// describes the same element as kSpecs[i], so the sorted order carries over.
constexpr std::array<htmlElemDesc, kElementCount> kElements = [] {
  std::array<htmlElemDesc, kElementCount> t{};
  for (size_t i = 0; i < kElementCount; ++i) {
    string_view n = kSpecs[i].name;
    htmlElemDesc& e = t[i];
    e.name = kSpecs[i].name;
    e.implicitStart = in(kImplicitStart, n) ? 1 : 0;
    // The first matching list wins: end-optional gives 1, void gives 2, mismatch gives 3,
    // otherwise 0. The lists do not overlap now, but if they come to share a name, this order
    // decides its value.
    e.endTagRule = in(kEndOptional, n) ? 1 : in(kVoid, n) ? 2 : in(kEndMismatch, n) ? 3 : 0;
    // Only "li" gets 1; void elements get 2; every other name gets 0.
    e.endTagOnSave = n == "li" ? 1 : in(kVoid, n) ? 2 : 0;
    e.isEmpty = in(kVoid, n) ? 1 : 0;
    e.isDeprecated = in(kDeprecated, n) ? 1 : 0;
    // Names in kLoose give 1 and names in kFrameset give 2, with loose checked first; all other
    // names give 0.
    e.dtdKind = in(kLoose, n) ? 1 : in(kFrameset, n) ? 2 : 0;
    e.inlineKind = in(kInline, n) ? 1 : in(kBoth, n) ? 2 : 0;
    e.description = kSpecs[i].description;
    // Checked in this order: rcdata list, rawtext list, "plaintext", "script". Any other name
    // falls back to kModeData. For example, "textarea" gives kModeRcdata and "xmp" gives
    // kModeRawtext.
    e.dataMode = in(kRcdata, n)     ? kModeRcdata
                 : in(kRawtext, n)  ? kModeRawtext
                 : n == "plaintext" ? kModePlaintext
                 : n == "script"    ? kModeScript
                                    : kModeData;
  }
  return t;
}();

// Fails the build if a row is added or removed from kSpecs without updating this count.
static_assert(kElementCount == 95);
// Index 13 must be "br". An insertion before it, or dropping "br" from kVoid, makes this assert
// fail.
static_assert(kElements[13].isEmpty == 1);  // br

// Start-tag closing pairs, by open element; every list sorted.
struct ClosePair {
  // The key that kClosePairs is bisected on with strcmp, so entries must be in strcmp order of
  // this field.
  const char* open;
  // Searched by bisect through begin(), so each list must be sorted with strcmp.
  std::initializer_list<const char*> closers;
};

// Shared closer list for h1 through h6; it is undefined again right after kClosePairs.
#define QX_HEADING_CLOSERS \
  { "fieldset", "form", "li", "p", "table" }
// Entry {open, closers} means a new start tag whose name is in closers closes an open element
// named open. For example, open "li" with new "li" closes, and open "p" with new "div" closes.
const ClosePair kClosePairs[] = {
    {"a", {"a", "fieldset", "table", "td", "th"}},
    {"address", {"dd", "dl", "dt", "form", "li", "ul"}},
    {"b", {"center", "p", "td", "th"}},
    {"big", {"p"}},
    {"caption", {"col", "colgroup", "tbody", "tfoot", "thead", "tr"}},
    {"col", {"col", "colgroup", "tbody", "tfoot", "thead", "tr"}},
    {"colgroup", {"colgroup", "tbody", "tfoot", "thead", "tr"}},
    {"dd", {"dt"}},
    {"dir", {"dd", "dl", "dt", "form", "ul"}},
    {"dl", {"form", "li"}},
    {"dt", {"dd", "dl"}},
    {"font", {"center", "td", "th"}},
    {"form", {"form"}},
    {"h1", QX_HEADING_CLOSERS},
    {"h2", QX_HEADING_CLOSERS},
    {"h3", QX_HEADING_CLOSERS},
    {"h4", QX_HEADING_CLOSERS},
    {"h5", QX_HEADING_CLOSERS},
    {"h6", QX_HEADING_CLOSERS},
    {"head",
     {"a",       "abbr",   "acronym",  "address", "b",    "bdo",      "big",   "blockquote", "body",
      "br",      "center", "cite",     "code",    "dd",   "dfn",      "dir",   "div",        "dl",
      "dt",      "em",     "fieldset", "font",    "form", "frameset", "h1",    "h2",         "h3",
      "h4",      "h5",     "h6",       "hr",      "i",    "iframe",   "img",   "kbd",        "li",
      "listing", "map",    "menu",     "ol",      "p",    "pre",      "q",     "s",          "samp",
      "small",   "span",   "strike",   "strong",  "sub",  "sup",      "table", "tt",         "u",
      "ul",      "var",    "xmp"}},
    {"hr", {"form"}},
    {"i", {"center", "p", "td", "th"}},
    {"legend", {"fieldset"}},
    {"li", {"li"}},
    {"link", {"body", "frameset"}},
    {"listing", {"dd", "dl", "dt", "fieldset", "form", "li", "table", "ul"}},
    {"menu", {"dd", "dl", "dt", "form", "ul"}},
    {"ol", {"form"}},
    {"option", {"optgroup", "option"}},
    {"p", {"address", "blockquote", "body",  "caption", "center",   "col",   "colgroup", "dd",
           "dir",     "div",        "dl",    "dt",      "fieldset", "form",  "frameset", "h1",
           "h2",      "h3",         "h4",    "h5",      "h6",       "head",  "hr",       "li",
           "listing", "menu",       "ol",    "p",       "pre",      "table", "tbody",    "td",
           "tfoot",   "th",         "title", "tr",      "ul",       "xmp"}},
    {"pre", {"dd", "dl", "dt", "fieldset", "form", "li", "table", "ul"}},
    {"s", {"p"}},
    {"script", {"noscript"}},
    {"small", {"p"}},
    {"span", {"td", "th"}},
    {"strike", {"p"}},
    {"style", {"body", "frameset"}},
    {"tbody", {"tbody", "tfoot"}},
    {"td", {"tbody", "td", "tfoot", "th", "tr"}},
    {"tfoot", {"tbody"}},
    {"th", {"tbody", "td", "tfoot", "th", "tr"}},
    {"thead", {"tbody", "tfoot"}},
    {"title", {"body", "frameset"}},
    {"tr", {"tbody", "tfoot", "tr"}},
    {"tt", {"p"}},
    {"u", {"p", "td", "th"}},
    {"ul", {"address", "form", "menu", "pre"}},
    {"xmp", {"dd", "dl", "dt", "fieldset", "form", "li", "table", "ul"}},
};
#undef QX_HEADING_CLOSERS

// Names that allow text, sorted.
constexpr const char* kTextNames[] = {
    "a",        "abbr",     "acronym", "address", "applet", "b",    "bdo",   "big",    "blockquote",
    "body",     "button",   "caption", "center",  "cite",   "code", "dd",    "del",    "dfn",
    "div",      "dt",       "em",      "font",    "form",   "h1",   "h2",    "h3",     "h4",
    "h5",       "h6",       "i",       "iframe",  "ins",    "kbd",  "label", "legend", "li",
    "noframes", "noscript", "object",  "p",       "pre",    "q",    "s",     "samp",   "small",
    "span",     "strike",   "strong",  "td",      "th",     "tt",   "u",     "var"};
// Fails the build if a name is added to or removed from kTextNames without updating this count.
static_assert(std::size(kTextNames) == 53);

// Not sorted; htmlIsScriptAttribute scans it linearly. Every entry begins with "on", which that
// function relies on to reject other names early.
constexpr const char* kScriptAttrs[] = {
    "onclick",    "ondblclick", "onmousedown", "onmouseup", "onmouseover", "onmousemove",
    "onmouseout", "onkeypress", "onkeydown",   "onkeyup",   "onload",      "onunload",
    "onfocus",    "onblur",     "onsubmit",    "onreset",   "onchange",    "onselect"};

// Bisection over a sorted array of names; cmp compares a key with an entry.
template <typename T, typename Key, typename Cmp>
const T* bisect(const T* first, size_t n, Key key, Cmp cmp) {
  // Half-open range [lo, hi). Writing mid as lo + (hi - lo) / 2 avoids overflowing lo + hi. The
  // array must be sorted under the same ordering as cmp. When n is 0, or nothing matches, the
  // result is null. Example: looking up "br" in the 95 elements probes index 47 "input", 23 "dfn",
  // 11 "blockquote", 17 "cite", 14 "button", then finds it at 13.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = cmp(key, first[mid]);
    if (c == 0) return &first[mid];
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// Folds only A-Z to lowercase and compares other bytes unchanged, returning a value with strcmp's
// sign. "BR" against "br" gives 0. Every table name is lowercase letters and digits, so this order
// agrees with the strcmp order the table is sorted in.
int ascii_casecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Same table as find_element, but the search ignores ASCII case, so "DIV" finds the "div" row.
const htmlElemDesc* lookup_casefold(const xmlChar* tag) {
  return bisect(kElements.data(), kElements.size(), S(tag),
                [](const char* k, const htmlElemDesc& e) { return ascii_casecmp(k, e.name); });
}

}  // namespace

// Exact, case-sensitive lookup. name must be a non-null, NUL-terminated string; for example, "DIV"
// is not found here.
const htmlElemDesc* find_element(const xmlChar* name) {
  return bisect(kElements.data(), kElements.size(), S(name),
                [](const char* k, const htmlElemDesc& e) { return std::strcmp(k, e.name); });
}

// Uses two bisections. The first finds the row for the open element, and the second searches that
// row's closers for the new name. Example: open "td", new "tr" gives true; open "tr", new "td"
// gives false, because tr's closers are tbody, tfoot and tr.
bool start_tag_closes(const xmlChar* open_name, const xmlChar* new_name) {
  const ClosePair* p =
      bisect(kClosePairs, std::size(kClosePairs), S(open_name),
             [](const char* k, const ClosePair& e) { return std::strcmp(k, e.open); });
  if (p == nullptr) return false;
  return bisect(p->closers.begin(), p->closers.size(), S(new_name),
                [](const char* k, const char* e) { return std::strcmp(k, e); }) != nullptr;
}

// Linear scan with an exact-case match over 11 entries. Any unlisted name gets 100; for example,
// "td" gives 160 and "span" gives 100.
int end_tag_priority(const xmlChar* name) {
  struct Prio {
    const char* name;
    int priority;
  };
  static constexpr Prio kPrio[] = {{"div", 150},   {"td", 160},    {"th", 160},    {"tr", 170},
                                   {"thead", 180}, {"tbody", 180}, {"tfoot", 180}, {"table", 190},
                                   {"head", 200},  {"body", 200},  {"html", 220}};
  for (const Prio& p : kPrio)
    if (std::strcmp(S(name), p.name) == 0) return p.priority;
  return 100;
}

// Exact-case membership test in the sorted kTextNames list.
bool allows_text(const xmlChar* name) {
  return bisect(kTextNames, std::size(kTextNames), S(name),
                [](const char* k, const char* e) { return std::strcmp(k, e); }) != nullptr;
}

}  // namespace qx::html

using namespace qx::html;

// A null tag gives null. Otherwise the result points into the static kElements table, which lives
// for the whole program.
QUARNIX_API const htmlElemDesc* htmlTagLookup(const xmlChar* tag) {
  if (tag == nullptr) return nullptr;
  return lookup_casefold(tag);
}

// Walks elem's subtree without recursion. An element named name answers
// 0 for its own subtree, which is then passed over; a closing pair
// anywhere answers 1.
QUARNIX_API int htmlAutoCloseTag(htmlDocPtr /*doc*/, const xmlChar* name, htmlNodePtr elem) {
  // A null elem answers 1, but a null name answers 0.
  if (elem == nullptr) return 1;
  if (name == nullptr) return 0;
  xmlNode* cur = elem;
  for (;;) {
    bool descend = false;
    // The root elem is tested whatever its node type, but its descendants only when they are
    // element nodes. Other nodes are not tested or descended into, yet their siblings are still
    // visited.
    if (cur->name != nullptr && (cur == elem || cur->type == XML_ELEMENT_NODE)) {
      if (!xmlStrEqual(name, cur->name)) {
        // The node being walked acts as the open element and name as the new tag. Example: elem is
        // <p> and name is "div"; p's closers include div, so the call returns 1 at the root.
        if (start_tag_closes(cur->name, name)) return 1;
        descend = cur->firstChild != nullptr;
      }
    }
    if (descend) {
      cur = cur->firstChild;
      continue;
    }
    while (cur != elem && cur->nextSibling == nullptr) cur = cur->parent;
    if (cur == elem) return 0;
    cur = cur->nextSibling;
  }
}

// Each child subtree is walked with elem's own name as the new tag. The result is 1 once any
// descendant would be closed by a start tag of that name. Subtrees rooted at nodes with elem's
// name are skipped.
QUARNIX_API int htmlIsAutoClosed(htmlDocPtr doc, htmlNodePtr elem) {
  if (elem == nullptr) return 1;
  for (xmlNode* child = elem->firstChild; child != nullptr; child = child->nextSibling)
    if (htmlAutoCloseTag(doc, elem->name, child)) return 1;
  return 0;
}

QUARNIX_API int htmlIsScriptAttribute(const xmlChar* name) {
  // Short-circuit evaluation reads name[1] only after name[0] is 'o', so empty or one-byte names
  // stay inside their terminator. The match is case-sensitive, so "onClick" gives 0.
  if (name == nullptr || name[0] != 'o' || name[1] != 'n') return 0;
  for (const char* a : kScriptAttrs)
    if (std::strcmp(S(name), a) == 0) return 1;
  return 0;
}

// No check is made on val. The value returned is the one before the change, so passing it back
// restores the previous state.
QUARNIX_API int htmlHandleOmittedElem(int val) {
  int old = omitted_default;
  omitted_default = val;
  return old;
}

// Takes no action; every table here is built at compile time.
QUARNIX_API void htmlInitAutoClose(void) {}

// Returns 1 for any arguments, null included, without reading them.
QUARNIX_API int htmlElementAllowedHere(const htmlElemDesc*, const xmlChar*) { return 1; }

// Reports HTML_VALID without reading either descriptor.
QUARNIX_API htmlStatus htmlElementStatusHere(const htmlElemDesc*, const htmlElemDesc*) {
  return HTML_VALID;
}

// Reports HTML_VALID whatever the element, attribute name or flag.
QUARNIX_API htmlStatus htmlAttrAllowed(const htmlElemDesc*, const xmlChar*, int) {
  return HTML_VALID;
}

// Reports HTML_VALID for any node and flag, null included.
QUARNIX_API htmlStatus htmlNodeStatus(htmlNodePtr, int) { return HTML_VALID; }
