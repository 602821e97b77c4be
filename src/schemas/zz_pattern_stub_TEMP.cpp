// Temporary stand-in for the streaming pattern matcher, enough to run the
// rule-based validator until the real one is merged; removed then.
#include <cstring>

#include "quarnix/pattern.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
// text is an owned copy of the source; ns is the caller's array, kept without a copy, so it must
// outlive the pattern.
struct xmlPattern {
  const char* text;
  const xmlChar** ns;
};
namespace {
// ns holds pairs ending at a null even slot: the even slot is the URI returned, the odd slot the
// prefix compared with p[0..n).
const xmlChar* lookup(const xmlChar** ns, const char* p, size_t n) {
  for (int i = 0; ns && ns[2 * i]; i++)
    if (strlen((const char*)ns[2 * i + 1]) == n && !memcmp(ns[2 * i + 1], p, n)) return ns[2 * i];
  return nullptr;
}
// Sets *err for an empty step, a step with inner spaces or an unknown prefix; "." and "*" match
// any element. An unprefixed name matches only elements with no namespace.
bool name_ok(xmlPattern* pt, xmlNode* n, const char* s, size_t len, int* err) {
  while (len && s[0] == ' ') {
    s++;
    len--;
  }
  while (len && s[len - 1] == ' ') len--;
  if (len == 0) {
    *err = 1;
    return false;
  }
  if (n->type != XML_ELEMENT_NODE) return false;
  if (len == 1 && s[0] == '.') return true;
  if (len == 1 && s[0] == '*') return true;
  if (memchr(s, ' ', len)) {
    *err = 1;
    return false;
  }
  const char* c = (const char*)memchr(s, ':', len);
  const xmlChar* uri = nullptr;
  if (c) {
    uri = lookup(pt->ns, s, c - s);
    if (!uri) {
      *err = 1;
      return false;
    }
    len -= c - s + 1;
    s = c + 1;
  }
  if (!(strlen((const char*)n->name) == len && !memcmp(n->name, s, len))) return false;
  const xmlChar* nu = n->ns ? n->ns->href : nullptr;
  if (!uri) return nu == nullptr;
  return nu && xmlStrEqual(nu, uri);
}
// match alternative text[0..len) ending at node n
bool match(xmlPattern* pt, const char* s, size_t len, xmlNode* n, int* err) {
  // Takes the last step after the final '/'. For "a//b" that is "b" (i=3), then any element
  // ancestor must match "a"; "//b" (i=2) accepts any depth; "/a" needs a document parent; "a/b"
  // needs an element parent matching "a".
  if (!n) return false;
  size_t i = len;
  while (i > 0 && s[i - 1] != '/') i--;
  if (!name_ok(pt, n, s + i, len - i, err)) return false;
  if (i == 0) return true;
  if (i >= 2 && s[i - 2] == '/') {
    if (i == 2) return true;
    for (xmlNode* a = n->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
      if (match(pt, s, i - 2, a, err)) return true;
    return false;
  }
  if (i == 1) return n->parent && n->parent->type == XML_DOCUMENT_NODE;
  return n->parent && n->parent->type == XML_ELEMENT_NODE && match(pt, s, i - 1, n->parent, err);
}
}  // namespace
int xmlPatternCompileSafe(const xmlChar* p, xmlDictPtr, int, const xmlChar** ns,
                          xmlPatternPtr* out) {
  *out = nullptr;
  // Returns 1 on null or bad syntax, -1 on memory failure, 0 on success.
  if (!p) return 1;
  // syntax check by matching a dummy element
  xmlNode dummy{};
  dummy.type = XML_ELEMENT_NODE;
  dummy.name = (const xmlChar*)"";
  xmlPattern tmp{(const char*)p, ns};
  const char* s = (const char*)p;
  const char* end = s + strlen(s);
  // Alternatives are split on '|'; checking with s <= end also tests the empty alternative after a
  // trailing '|', which name_ok rejects. Errors can come only from steps that matching against the
  // dummy reaches.
  while (s <= end) {
    const char* e = (const char*)memchr(s, '|', end - s);
    if (!e) e = end;
    int err = 0;
    match(&tmp, s, e - s, &dummy, &err);
    if (err) return 1;
    s = e + 1;
  }
  auto* r = (xmlPattern*)xmlMalloc(sizeof(xmlPattern));
  if (!r) return -1;
  xmlChar* t = xmlStrdup(p);
  if (!t) {
    xmlFree(r);
    return -1;
  }
  r->text = (const char*)t;
  r->ns = ns;
  *out = r;
  return 0;
}
// Returns null on every failure, since the safe call clears r first.
xmlPatternPtr xmlPatterncompile(const xmlChar* p, xmlDictPtr d, int f, const xmlChar** ns) {
  xmlPatternPtr r;
  xmlPatternCompileSafe(p, d, f, ns, &r);
  return r;
}
void xmlFreePatternList(xmlPatternPtr p) {
  if (p) {
    xmlFree(const_cast<char*>(p->text));
    xmlFree(p);
  }
}
// Returns 1 if any alternative matches, 0 otherwise, -1 on null input; syntax errors are ignored
// here.
int xmlPatternMatch(xmlPatternPtr pt, xmlNodePtr n) {
  if (!pt || !n) return -1;
  const char* s = pt->text;
  const char* end = s + strlen(s);
  while (s <= end) {
    const char* e = (const char*)memchr(s, '|', end - s);
    if (!e) e = end;
    int err = 0;
    if (match(pt, s, e - s, n, &err)) return 1;
    s = e + 1;
  }
  return 0;
}
