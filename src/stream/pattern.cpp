// Pattern compilation: the path syntax, the identity-constraint syntax,
// the streaming form of each alternative and the streamability of the
// union; freeing and the depth queries. Compilation reports nothing:
// syntax errors give 1 and memory failures -1, and the caller reports.
#include "quarnix/pattern.h"

#include <climits>
#include <cstring>

#include "quarnix/dict.h"
#include "quarnix/text.h"
#include "stream/pattern_internal.h"
#include "text/chars.h"

namespace qx::pattern {
namespace {

constexpr xmlChar kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// State of the compilation of one alternative.
struct Parser {
  const xmlChar* cur;          // position in the alternative's text
  const xmlChar* base;         // start of that text
  int error;                   // 0; 1 syntax error; -1 memory failure
  xmlDict* dict;               // holds the step names, or null
  xmlPattern* comp;            // the alternative being filled
  const xmlChar** namespaces;  // (namespace name, prefix) pairs, or null
  int nsCount;                 // number of pairs
};

bool is_blank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_blanks(Parser& p) {
  while (is_blank(*p.cur)) ++p.cur;
}

// Keeps the first error: a syntax error found while unwinding from a
// memory failure must not hide it.
void fail(Parser& p, int code) {
  if (p.error == 0) p.error = code;
}

// End of the NCName starting at s, or s when none starts there. The text
// ends in a 0 byte, which no class accepts.
const xmlChar* ncname_end(const xmlChar* s) {
  const xmlChar* p = s;
  for (bool first = true;; first = false) {
    int c = *p;
    int len = 1;
    if (c >= 0x80) {
      len = 4;
      c = xmlGetUTF8Char(p, &len);
      if (c < 0) break;
    }
    unsigned int u = static_cast<unsigned int>(c);
    bool ok = first ? (qx::is_letter(u) || c == '_')
                    : (qx::is_letter(u) || qx::is_digit(u) || c == '.' || c == '-' || c == '_' ||
                       qx::is_combining(u) || qx::is_extender(u));
    if (!ok) break;
    p += len;
  }
  return p;
}

bool span_is(const xmlChar* s, const xmlChar* e, const char* word) {
  size_t n = std::strlen(word);
  return static_cast<size_t>(e - s) == n && std::memcmp(s, word, n) == 0;
}

// Interns (with a dictionary) or copies len bytes of s (len -1: all).
const xmlChar* keep(Parser& p, const xmlChar* s, int len) {
  const xmlChar* r;
  if (p.dict != nullptr) {
    r = xmlDictLookup(p.dict, s, len);
  } else {
    r = len < 0 ? xmlStrdup(s) : xmlStrndup(s, len);
  }
  if (r == nullptr) fail(p, -1);
  return r;
}

void release(xmlDict* dict, const xmlChar* s) {
  if (s != nullptr && dict == nullptr) xmlFree(const_cast<xmlChar*>(s));
}

// Makes room for one more step of comp.
bool reserve_step(xmlPattern* comp) {
  if (comp->stepCount < comp->stepCapacity) return true;
  int cap = grown_capacity(comp->stepCapacity, kInitialSteps);
  if (cap == 0) return false;
  size_t bytes = static_cast<size_t>(cap) * sizeof(xmlPatternStep);
  void* mem = comp->steps == nullptr ? xmlMalloc(bytes) : xmlRealloc(comp->steps, bytes);
  if (mem == nullptr) return false;
  comp->steps = static_cast<xmlPatternStep*>(mem);
  comp->stepCapacity = cap;
  return true;
}

// Appends a step; value and value2 (kept strings or null) become the
// pattern's, or are released when the step cannot be added.
bool add_step(Parser& p, int op, const xmlChar* value, const xmlChar* value2) {
  if (p.error != 0 || !reserve_step(p.comp)) {
    fail(p, -1);
    release(p.dict, value);
    release(p.dict, value2);
    return false;
  }
  p.comp->steps[p.comp->stepCount++] = xmlPatternStep{op, value, value2};
  return true;
}

// As add_step, keeping name_len bytes of name (none when name is null)
// and the namespace name ns (may be null) first.
void add_named_step(Parser& p, int op, const xmlChar* name, int name_len, const xmlChar* ns) {
  const xmlChar* v1 = name != nullptr ? keep(p, name, name_len) : nullptr;
  const xmlChar* v2 = ns != nullptr ? keep(p, ns, -1) : nullptr;
  if (p.error != 0) {
    release(p.dict, v1);
    release(p.dict, v2);
    return;
  }
  add_step(p, op, v1, v2);
}

// Namespace name bound to the prefix [s, e): "xml" is fixed, others come
// from the caller's pairs (the first pair wins). Null (syntax error) when
// unbound.
const xmlChar* lookup_prefix(Parser& p, const xmlChar* s, const xmlChar* e) {
  if (span_is(s, e, "xml")) return kXmlNamespace;
  size_t n = static_cast<size_t>(e - s);
  for (int i = 0; i < p.nsCount; ++i) {
    const xmlChar* prefix = p.namespaces[2 * i + 1];
    if (prefix != nullptr && std::strlen(reinterpret_cast<const char*>(prefix)) == n &&
        std::memcmp(prefix, s, n) == 0) {
      return p.namespaces[2 * i];
    }
  }
  fail(p, 1);
  return nullptr;
}

// After "prefix:": "*" (a namespace test) or a local name, for an element
// or an attribute test.
void compile_prefixed(Parser& p, const xmlChar* ps, const xmlChar* pe, bool attr) {
  const xmlChar* ns = lookup_prefix(p, ps, pe);
  if (ns == nullptr) return;
  const xmlChar* ls = p.cur;
  const xmlChar* le = ncname_end(ls);
  if (le == ls) {
    if (*p.cur != '*') return fail(p, 1);
    ++p.cur;
    if (attr) return add_named_step(p, kOpAttr, nullptr, 0, ns);
    return add_named_step(p, kOpNs, ns, -1, nullptr);
  }
  p.cur = le;
  add_named_step(p, attr ? kOpAttr : kOpElem, ls, static_cast<int>(le - ls), ns);
}

// A name test: "*", "name", "prefix:*" or "prefix:local"; an attribute
// test after "@" or "attribute::", an element test after "child::".
void compile_test(Parser& p, bool attr) {
  skip_blanks(p);
  const xmlChar* s = p.cur;
  const xmlChar* e = ncname_end(s);
  if (e == s) {
    if (*p.cur != '*') return fail(p, 1);
    ++p.cur;
    add_step(p, attr ? kOpAttr : kOpAll, nullptr, nullptr);
    return;
  }
  p.cur = e;
  bool prefixed = attr ? *p.cur == ':' : (p.cur[0] == ':' && p.cur[1] != ':');
  if (!prefixed) {
    return add_named_step(p, attr ? kOpAttr : kOpElem, s, static_cast<int>(e - s), nullptr);
  }
  ++p.cur;
  if (is_blank(*p.cur)) return fail(p, 1);
  compile_prefixed(p, s, e, attr);
}

// One location step: ".", "@attr", "*", "name", "prefix:name",
// "prefix:*", "child::test" or "attribute::test".
void compile_step(Parser& p) {
  skip_blanks(p);
  if (*p.cur == '.') {
    ++p.cur;
    add_step(p, kOpElem, nullptr, nullptr);
    return;
  }
  if (*p.cur == '@') {
    if ((p.comp->flags & PATTERN_FLAG_XS_SELECTOR) != 0) return fail(p, 1);
    ++p.cur;
    return compile_test(p, true);
  }
  const xmlChar* s = p.cur;
  const xmlChar* e = ncname_end(s);
  if (e == s) {
    if (*p.cur != '*') return fail(p, 1);
    ++p.cur;
    add_step(p, kOpAll, nullptr, nullptr);
    return;
  }
  p.cur = e;
  skip_blanks(p);
  bool blank_after = p.cur != e;
  if (*p.cur == '*') return fail(p, 1);
  if (p.cur[0] == ':' && p.cur[1] != ':') {
    if (blank_after) return fail(p, 1);
    ++p.cur;
    if (is_blank(*p.cur)) return fail(p, 1);
    return compile_prefixed(p, s, e, false);
  }
  if (p.cur[0] == ':' && p.cur[1] == ':') {
    p.cur += 2;
    if (span_is(s, e, "child")) return compile_test(p, false);
    if (span_is(s, e, "attribute")) {
      if ((p.comp->flags & PATTERN_FLAG_XS_SELECTOR) != 0) return fail(p, 1);
      return compile_test(p, true);
    }
    return fail(p, 1);
  }
  add_named_step(p, kOpElem, s, static_cast<int>(e - s), nullptr);
}

// The path syntax of the plain and XPath-like modes.
void compile_path(Parser& p) {
  skip_blanks(p);
  if (*p.cur == '/') {
    p.comp->flags |= kFromRoot;
  } else if (*p.cur == '.' || (p.comp->flags & PATTERN_FLAG_XPATH) != 0) {
    p.comp->flags |= kFromCur;
  }
  if (p.cur[0] == '/' && p.cur[1] == '/') {
    add_step(p, kOpAncestor, nullptr, nullptr);
    p.cur += 2;
  } else if (p.cur[0] == '.' && p.cur[1] == '/' && p.cur[2] == '/') {
    add_step(p, kOpAncestor, nullptr, nullptr);
    p.cur += 3;
    skip_blanks(p);
    if (*p.cur == 0) fail(p, 1);
  }
  if (p.error != 0) return;
  skip_blanks(p);
  if (*p.cur == '@') {
    ++p.cur;
    compile_test(p, true);
    skip_blanks(p);
    if (p.error == 0 && *p.cur != 0) {
      // The step written after a leading attribute test looks below the
      // attribute, as after a '/': it selects nothing (an attribute has
      // no children or attributes), except "." which keeps the attribute.
      add_step(p, kOpParent, nullptr, nullptr);
      compile_step(p);
      skip_blanks(p);
      if (*p.cur != 0) fail(p, 1);
    }
    return;
  }
  if (*p.cur == '/') {
    add_step(p, kOpRoot, nullptr, nullptr);
    ++p.cur;
    skip_blanks(p);
    if (*p.cur == 0) return fail(p, 1);
  }
  compile_step(p);
  for (;;) {
    if (p.error != 0) return;
    skip_blanks(p);
    if (*p.cur != '/') break;
    if (p.cur[1] == '/') {
      add_step(p, kOpAncestor, nullptr, nullptr);
      p.cur += 2;
      skip_blanks(p);
      compile_step(p);
    } else {
      add_step(p, kOpParent, nullptr, nullptr);
      ++p.cur;
      skip_blanks(p);
      if (*p.cur == 0) return fail(p, 1);
      compile_step(p);
    }
  }
  if (*p.cur != 0) fail(p, 1);
}

// The restricted syntax of identity-constraint selectors and fields:
// relative paths of child steps, optionally opened by ".//".
void compile_idc_path(Parser& p) {
  skip_blanks(p);
  if (*p.cur == '/') return fail(p, 1);
  p.comp->flags |= kFromCur;
  if (*p.cur == '.') {
    ++p.cur;
    skip_blanks(p);
    if (*p.cur == 0) {
      add_step(p, kOpElem, nullptr, nullptr);
      return;
    }
    if (*p.cur != '/') return fail(p, 1);
    ++p.cur;
    if (*p.cur == '/') {
      ++p.cur;
      if (!add_step(p, kOpAncestor, nullptr, nullptr)) return;
    }
    skip_blanks(p);
    if (*p.cur == 0) return fail(p, 1);
  }
  for (;;) {
    compile_step(p);
    if (p.error != 0) return;
    skip_blanks(p);
    if (*p.cur == 0) return;
    if (*p.cur != '/') return fail(p, 1);
    ++p.cur;
    if (*p.cur == '/') return fail(p, 1);
    skip_blanks(p);
    if (*p.cur == 0) return fail(p, 1);
    if (!add_step(p, kOpParent, nullptr, nullptr)) return;
  }
}

// ---- Streaming form ----

void free_stream_comp(xmlStreamComp* sc) {
  if (sc == nullptr) return;
  if (sc->steps != nullptr) xmlFree(sc->steps);
  if (sc->dict != nullptr) xmlDictFree(sc->dict);
  xmlFree(sc);
}

xmlStreamComp* new_stream_comp(xmlDict* dict, int capacity) {
  auto* sc = static_cast<xmlStreamComp*>(xmlMalloc(sizeof(xmlStreamComp)));
  if (sc == nullptr) return nullptr;
  std::memset(sc, 0, sizeof(*sc));
  sc->steps =
      static_cast<xmlStreamStep*>(xmlMalloc(static_cast<size_t>(capacity) * sizeof(xmlStreamStep)));
  if (sc->steps == nullptr) {
    xmlFree(sc);
    return nullptr;
  }
  sc->stepCapacity = capacity;
  if (dict != nullptr) {
    xmlDictReference(dict);
    sc->dict = dict;
  }
  return sc;
}

// Appends a streaming step; its index, or -1 when memory runs out.
int add_stream_step(xmlStreamComp* sc, int flags, const xmlChar* name, const xmlChar* ns,
                    int node_type) {
  if (sc->stepCount >= sc->stepCapacity) {
    int cap = grown_capacity(sc->stepCapacity, 4);
    if (cap == 0) return -1;
    void* mem = xmlRealloc(sc->steps, static_cast<size_t>(cap) * sizeof(xmlStreamStep));
    if (mem == nullptr) return -1;
    sc->steps = static_cast<xmlStreamStep*>(mem);
    sc->stepCapacity = cap;
  }
  sc->steps[sc->stepCount] = xmlStreamStep{flags, name, ns, node_type};
  return sc->stepCount++;
}

// Builds comp->stream from the steps in source order. 0 (comp->stream may
// stay null: the alternative cannot be streamed) or -1 for memory.
int stream_compile(xmlPattern* comp) {
  const xmlPatternStep* steps = comp->steps;
  int n = comp->stepCount;
  int capacity = n / 2 + 1 < 4 ? 4 : n / 2 + 1;
  xmlStreamComp* sc = new_stream_comp(comp->dict, capacity);
  if (sc == nullptr) return -1;
  if (n == 1 && steps[0].op == kOpElem && steps[0].value == nullptr && steps[0].value2 == nullptr) {
    sc->flags |= kStreamFinalIsAnyNode;  // "." alone
    comp->stream = sc;
    return 0;
  }
  if ((comp->flags & kFromRoot) != 0) sc->flags |= kStreamFromRoot;
  bool pending_desc = false;
  int last_elem = -1;  // index of the element step added last, if it was last
  for (int i = 0; i < n; ++i) {
    const xmlPatternStep& s = steps[i];
    int added = -2;  // -2: nothing added by this step
    switch (s.op) {
      case kOpRoot:
        if (i != 0) {
          free_stream_comp(sc);
          return 0;
        }
        sc->flags |= kStreamFromRoot;
        break;
      case kOpAncestor:
        pending_desc = true;
        sc->flags |= kStreamDesc;
        break;
      case kOpElem:
        if (s.value == nullptr) {
          if (i == n - 1 && pending_desc) {
            sc->flags |= kStreamFinalIsAnyNode;
            int prev = last_elem;
            added = add_stream_step(sc, kStepNode | kStepDesc, nullptr, nullptr, kStreamAnyNode);
            if (added >= 0 && prev >= 0 && prev == added - 1) sc->steps[prev].flags |= kStepInSet;
            pending_desc = false;
            last_elem = -1;
          }
          break;
        }
        added =
            add_stream_step(sc, pending_desc ? kStepDesc : 0, s.value, s.value2, XML_ELEMENT_NODE);
        pending_desc = false;
        last_elem = added;
        break;
      case kOpAll:
      case kOpNs:
        added = add_stream_step(sc, pending_desc ? kStepDesc : 0, nullptr,
                                s.op == kOpNs ? s.value : nullptr, XML_ELEMENT_NODE);
        pending_desc = false;
        last_elem = added;
        break;
      case kOpAttr:
        added = add_stream_step(sc, kStepAttr | (pending_desc ? kStepDesc : 0), s.value, s.value2,
                                XML_ATTRIBUTE_NODE);
        pending_desc = false;
        last_elem = -1;
        break;
      default:  // parent, child, end: nothing to stream
        break;
    }
    if (added == -1) {
      free_stream_comp(sc);
      return -1;
    }
  }
  if (sc->stepCount == 0) {
    free_stream_comp(sc);  // e.g. "/.": nothing to stream, not an error
    return 0;
  }
  xmlStreamStep* first = &sc->steps[0];
  xmlStreamStep* last = &sc->steps[sc->stepCount - 1];
  if ((sc->flags & kStreamFromRoot) != 0) {
    first->flags |= kStepRoot;
  } else if ((comp->flags & kModeMask) == 0) {
    sc->flags |= kStreamDesc;
    first->flags |= kStepDesc;
  }
  last->flags |= kStepFinal;
  comp->stream = sc;
  return 0;
}

bool is_self(const xmlPatternStep& s) {
  return s.op == kOpElem && s.value == nullptr && s.value2 == nullptr;
}

// A "." inside a path selects the node reached so far, so it must not
// cost a level when matching upwards: "a/./b" and "a/." drop it with its
// '/', "a/.//b" and "a//.//b" become "a//b". A final "//." stays: the
// matcher reads it as descendant-or-self. Runs on the steps in source
// order; the streaming form, built before, skips such steps itself.
void drop_self_steps(xmlPattern* comp) {
  xmlPatternStep* s = comp->steps;
  int n = comp->stepCount;
  if (n < 2) return;
  int out = 0;
  for (int i = 0; i < n; ++i) {
    const xmlPatternStep step = s[i];
    if (is_self(step)) {
      if (out > 0 && s[out - 1].op == kOpParent) {
        --out;  // "/."
        continue;
      }
      if (i + 1 < n && s[i + 1].op == kOpParent) {
        ++i;  // "./"
        continue;
      }
      if (i + 1 < n && s[i + 1].op == kOpAncestor) continue;  // ".//"
    }
    if (step.op == kOpAncestor && step.value == nullptr && out > 0 &&
        s[out - 1].op == kOpAncestor && s[out - 1].value == nullptr) {
      continue;  // "//" twice in a row after a dropped "."
    }
    s[out++] = step;
  }
  comp->stepCount = out;
}

// Turns the steps bottom-up for tree matching and ends them with kOpEnd.
// A leading "//" is dropped: it changes nothing when matching upwards.
bool reverse_steps(xmlPattern* comp) {
  drop_self_steps(comp);
  xmlPatternStep* s = comp->steps;
  int n = comp->stepCount;
  if (n > 0 && s[0].op == kOpAncestor && s[0].value == nullptr) {
    std::memmove(s, s + 1, static_cast<size_t>(n - 1) * sizeof(*s));
    comp->stepCount = --n;
  }
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    xmlPatternStep t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  if (!reserve_step(comp)) return false;
  comp->steps[comp->stepCount++] = xmlPatternStep{kOpEnd, nullptr, nullptr};
  return true;
}

void free_one(xmlPattern* comp) {
  free_stream_comp(comp->stream);
  if (comp->steps != nullptr) {
    if (comp->dict == nullptr) {
      for (int i = 0; i < comp->stepCount; ++i) {
        release(nullptr, comp->steps[i].value);
        release(nullptr, comp->steps[i].value2);
      }
    }
    xmlFree(comp->steps);
  }
  if (comp->dict != nullptr) xmlDictFree(comp->dict);
  xmlFree(comp);
}

xmlPattern* new_pattern(xmlDict* dict, int flags) {
  auto* comp = static_cast<xmlPattern*>(xmlMalloc(sizeof(xmlPattern)));
  if (comp == nullptr) return nullptr;
  std::memset(comp, 0, sizeof(*comp));
  comp->flags = flags;
  if (dict != nullptr) {
    xmlDictReference(dict);
    comp->dict = dict;
  }
  return comp;
}

// Compiles the alternative [s, e) into comp: 0, 1 or -1.
int compile_alternative(xmlPattern* comp, const xmlChar* s, const xmlChar* e, xmlDict* dict,
                        const xmlChar** namespaces, int ns_count) {
  // The scanners rely on a terminating 0 byte, so the alternative gets
  // its own copy.
  xmlChar* text = xmlStrndup(s, static_cast<int>(e - s));
  if (text == nullptr) return -1;
  Parser p{text, text, 0, dict, comp, namespaces, ns_count};
  if ((comp->flags & kIdcMask) != 0) {
    compile_idc_path(p);
  } else {
    compile_path(p);
  }
  xmlFree(text);
  return p.error;
}

// Releases every streaming form of the list.
void drop_streams(xmlPattern* head) {
  for (xmlPattern* c = head; c != nullptr; c = c->next) {
    free_stream_comp(c->stream);
    c->stream = nullptr;
  }
}

int compile(const xmlChar* text, xmlDict* dict, int flags, const xmlChar** namespaces,
            xmlPattern** out) {
  if (out != nullptr) *out = nullptr;
  if (text == nullptr || out == nullptr) return 1;
  int ns_count = 0;
  if (namespaces != nullptr) {
    while (namespaces[2 * ns_count] != nullptr) ++ns_count;
  }
  xmlPattern* head = nullptr;
  int kind = 0;  // kFromRoot or kFromCur, fixed by the first alternative with one
  bool streamable = true;
  int ret = 0;
  const xmlChar* start = text;
  // An empty remainder (the whole text, or after a final '|') ends the
  // union; an empty alternative anywhere else is a syntax error.
  while (*start != 0) {
    const xmlChar* bar = start;
    while (*bar != 0 && *bar != '|') ++bar;
    xmlPattern* alt = new_pattern(dict, flags);
    if (alt == nullptr) {
      ret = -1;
      break;
    }
    // The head stays first; later alternatives go right after it.
    if (head == nullptr) {
      head = alt;
    } else {
      alt->next = head->next;
      head->next = alt;
    }
    ret = compile_alternative(alt, start, bar, dict, namespaces, ns_count);
    if (ret != 0) break;
    int k = alt->flags & (kFromRoot | kFromCur);
    if (streamable && k != 0) {
      if (kind == 0) {
        kind = k;
      } else if (k != kind) {
        streamable = false;
      }
    }
    if (streamable && stream_compile(alt) < 0) {
      ret = -1;
      break;
    }
    if (!reverse_steps(alt)) {
      ret = -1;
      break;
    }
    if (*bar == 0) break;
    start = bar + 1;
  }
  if (ret != 0) {
    xmlFreePattern(head);
    return ret;
  }
  if (!streamable) drop_streams(head);
  *out = head;
  return 0;
}

// Whether every alternative has a streaming form.
bool all_streamable(const xmlPattern* comp) {
  for (; comp != nullptr; comp = comp->next) {
    if (comp->stream == nullptr) return false;
  }
  return true;
}

}  // namespace
}  // namespace qx::pattern

using namespace qx::pattern;

extern "C" {

QUARNIX_API int xmlPatternCompileSafe(const xmlChar* pattern, xmlDictPtr dict, int flags,
                                      const xmlChar** namespaces, xmlPatternPtr* out) {
  return compile(pattern, dict, flags, namespaces, out);
}

QUARNIX_API xmlPatternPtr xmlPatterncompile(const xmlChar* pattern, xmlDictPtr dict, int flags,
                                            const xmlChar** namespaces) {
  xmlPattern* comp = nullptr;
  compile(pattern, dict, flags, namespaces, &comp);
  return comp;
}

QUARNIX_API void xmlFreePattern(xmlPatternPtr comp) {
  while (comp != nullptr) {
    xmlPattern* next = comp->next;
    free_one(comp);
    comp = next;
  }
}

QUARNIX_API void xmlFreePatternList(xmlPatternPtr comp) { xmlFreePattern(comp); }

QUARNIX_API int xmlPatternStreamable(xmlPatternPtr comp) {
  if (comp == nullptr) return -1;
  return all_streamable(comp) ? 1 : 0;
}

QUARNIX_API int xmlPatternMaxDepth(xmlPatternPtr comp) {
  if (comp == nullptr || !all_streamable(comp)) return -1;
  int ret = 0;
  for (; comp != nullptr; comp = comp->next) {
    if ((comp->stream->flags & kStreamDesc) != 0) return -2;
    if (comp->stream->stepCount > ret) ret = comp->stream->stepCount;
  }
  return ret;
}

QUARNIX_API int xmlPatternMinDepth(xmlPatternPtr comp) {
  if (comp == nullptr || !all_streamable(comp)) return -1;
  int ret = INT_MAX;
  for (; comp != nullptr && ret > 0; comp = comp->next) {
    if (comp->stream->stepCount < ret) ret = comp->stream->stepCount;
  }
  return ret;
}

QUARNIX_API int xmlPatternFromRoot(xmlPatternPtr comp) {
  if (comp == nullptr || !all_streamable(comp)) return -1;
  for (; comp != nullptr; comp = comp->next) {
    if ((comp->flags & kFromRoot) != 0) return 1;
  }
  return 0;
}

}  // extern "C"
