// Qualified names: building and splitting "prefix:local", and the lexical
// checks for NCName, QName, Name and Nmtoken (XML 1.0 Appendix B classes).
#include <climits>
#include <cstring>

#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "text/chars.h"

namespace {

// The four XML white-space bytes: space, tab, LF and CR.
bool is_space(xmlChar c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// ASCII classes for the fast pass: letters and '_' start an NCName; digits,
// '.', '-' and the starters continue one. ':' is handled by the callers.
bool ascii_ncname_start(xmlChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ascii_ncname_char(xmlChar c) {
  return ascii_ncname_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool ncname_start(int c) { return qx::is_letter(c) || c == '_'; }
bool ncname_char(int c) {
  return qx::is_letter(c) || qx::is_digit(c) || c == '.' || c == '-' || c == '_' ||
         qx::is_combining(c) || qx::is_extender(c);
}

// Decodes the character at *p and advances; -1 (without advancing) for a
// malformed sequence or the terminator.
int next_char(const xmlChar*& p) {
  // len 4 tells xmlGetUTF8Char it may read up to four bytes. The -1 returned fails every class
  // test, which ends each scanning loop.
  if (*p == 0) return -1;
  int len = 4;
  int c = xmlGetUTF8Char(p, &len);
  if (c < 0 || len == 0) return -1;
  p += len;
  return c;
}

enum class Production { kNCName, kQName, kName, kNmtoken };

// The ASCII-only pass: true when the value is plain ASCII and matches.
// Returns false both for a mismatch and for non-ASCII input; the full pass
// decides then.
bool ascii_match(const xmlChar* p, Production prod, bool space) {
  // Bytes of 0x80 and above fail every ASCII class, so non-ASCII input stops the scan there and
  // returns false, leaving the decision to the full pass.
  if (space)
    while (is_space(*p)) ++p;
  const xmlChar* start = p;
  switch (prod) {
    case Production::kNCName:
      if (!ascii_ncname_start(*p)) return false;
      while (ascii_ncname_char(*p)) ++p;
      break;
    case Production::kQName:
      if (!ascii_ncname_start(*p)) return false;
      while (ascii_ncname_char(*p)) ++p;
      // At most one colon is allowed: "a:b:c" stops at the second colon and fails.
      if (*p == ':') {
        ++p;
        if (!ascii_ncname_start(*p)) return false;
        while (ascii_ncname_char(*p)) ++p;
      }
      break;
    case Production::kName:
      if (!ascii_ncname_start(*p) && *p != ':') return false;
      while (ascii_ncname_char(*p) || *p == ':') ++p;
      break;
    case Production::kNmtoken:
      while (ascii_ncname_char(*p) || *p == ':') ++p;
      // An Nmtoken needs at least one character but, unlike a Name, may start with a digit or '.'.
      if (p == start) return false;
      break;
  }
  if (space)
    while (is_space(*p)) ++p;
  return *p == 0;
}

// The full pass over decoded characters.
bool full_match(const xmlChar* p, Production prod, bool space) {
  if (space)
    while (is_space(*p)) ++p;
  // p marks the end of the last accepted character while q reads ahead. After a rejection, p still
  // points at the rejected character, so the trailing check sees it.
  const xmlChar* q = p;
  int c = next_char(q);
  auto name_char = [](int ch) { return ncname_char(ch) || ch == ':'; };
  switch (prod) {
    case Production::kNCName:
    case Production::kQName:
      if (!ncname_start(c)) return false;
      p = q;
      for (c = next_char(q); ncname_char(c); c = next_char(q)) p = q;
      if (prod == Production::kQName && c == ':') {
        p = q;
        c = next_char(q);
        if (!ncname_start(c)) return false;
        p = q;
        for (c = next_char(q); ncname_char(c); c = next_char(q)) p = q;
      }
      break;
    case Production::kName:
      if (!ncname_start(c) && c != ':') return false;
      p = q;
      for (c = next_char(q); name_char(c); c = next_char(q)) p = q;
      break;
    case Production::kNmtoken:
      if (!name_char(c)) return false;
      p = q;
      for (c = next_char(q); name_char(c); c = next_char(q)) p = q;
      break;
  }
  if (space)
    while (is_space(*p)) ++p;
  return *p == 0;
}

int validate(const xmlChar* value, Production prod, int space) {
  // Returns -1 for null, 0 when valid, 1 when not. "  foo " is valid with space set and invalid
  // without.
  if (value == nullptr) return -1;
  if (ascii_match(value, prod, space != 0)) return 0;
  return full_match(value, prod, space != 0) ? 0 : 1;
}

}  // namespace

extern "C" {

QUARNIX_API xmlChar* xmlBuildQName(const xmlChar* ncname, const xmlChar* prefix, xmlChar* memory,
                                   int len) {
  // With either argument null, ncname is returned unchanged.
  if (ncname == nullptr || prefix == nullptr) return const_cast<xmlChar*>(ncname);
  if (len < 0) return nullptr;
  size_t lenn = strlen(reinterpret_cast<const char*>(ncname));
  size_t lenp = strlen(reinterpret_cast<const char*>(prefix));
  // Guards against size overflow: the prefix, the local name, the colon and the terminator must
  // fit in an int.
  if (lenn >= INT_MAX || lenp >= INT_MAX - lenn - 1) return nullptr;
  size_t need = lenp + lenn + 2;
  xmlChar* ret = memory;
  // The caller's buffer is used only when len is at least the size needed; "xml" with "a" needs 6
  // bytes. A result that differs from both memory and ncname is heap memory the caller frees.
  if (memory == nullptr || static_cast<size_t>(len) < need) {
    ret = static_cast<xmlChar*>(xmlMallocAtomic(need));
    if (ret == nullptr) return nullptr;
  }
  memcpy(ret, prefix, lenp);
  ret[lenp] = ':';
  memcpy(ret + lenp + 1, ncname, lenn);
  ret[lenp + 1 + lenn] = 0;
  return ret;
}

QUARNIX_API xmlChar* xmlSplitQName2(const xmlChar* name, xmlChar** prefix) {
  if (prefix == nullptr) return nullptr;
  *prefix = nullptr;
  int len = 0;
  const xmlChar* local = xmlSplitQName3(name, &len);
  if (local == nullptr) return nullptr;
  xmlChar* p = xmlStrndup(name, len);
  xmlChar* ret = xmlStrdup(local);
  // If either copy fails, both are freed and *prefix stays null.
  if (p == nullptr || ret == nullptr) {
    xmlFree(p);
    xmlFree(ret);
    return nullptr;
  }
  *prefix = p;
  return ret;
}

QUARNIX_API const xmlChar* xmlSplitQName3(const xmlChar* name, int* len) {
  // A leading colon or a trailing colon gives no split. The first colon is used, so "a:b:c" gives
  // prefix length 1 and local part "b:c".
  if (name == nullptr || len == nullptr || name[0] == ':') return nullptr;
  const xmlChar* colon = xmlStrchr(name, ':');
  if (colon == nullptr || colon[1] == 0) return nullptr;
  if (colon - name > INT_MAX) return nullptr;
  *len = static_cast<int>(colon - name);
  return colon + 1;
}

QUARNIX_API int xmlValidateNCName(const xmlChar* value, int space) {
  return validate(value, Production::kNCName, space);
}

QUARNIX_API int xmlValidateQName(const xmlChar* value, int space) {
  return validate(value, Production::kQName, space);
}

QUARNIX_API int xmlValidateName(const xmlChar* value, int space) {
  return validate(value, Production::kName, space);
}

QUARNIX_API int xmlValidateNMToken(const xmlChar* value, int space) {
  return validate(value, Production::kNmtoken, space);
}

}  // extern "C"
