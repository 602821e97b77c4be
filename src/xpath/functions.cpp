// The XPath core function library. Each function takes its arguments from
// the value stack (last argument on top) and pushes one result; unprefixed
// calls find them through a small constant hash index before any
// registered function.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "quarnix/buffer.h"
#include "quarnix/dtd.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "quarnix/tree_content.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

using P = xmlXPathParserContext;

void name_function(P* p, int nargs);

struct Core {
  const char* name;
  xmlXPathFunction fn;
};

constexpr Core kCore[] = {
    {"boolean", xmlXPathBooleanFunction},
    {"ceiling", xmlXPathCeilingFunction},
    {"count", xmlXPathCountFunction},
    {"concat", xmlXPathConcatFunction},
    {"contains", xmlXPathContainsFunction},
    {"id", xmlXPathIdFunction},
    {"false", xmlXPathFalseFunction},
    {"floor", xmlXPathFloorFunction},
    {"last", xmlXPathLastFunction},
    {"lang", xmlXPathLangFunction},
    {"local-name", xmlXPathLocalNameFunction},
    {"not", xmlXPathNotFunction},
    {"name", name_function},
    {"namespace-uri", xmlXPathNamespaceURIFunction},
    {"normalize-space", xmlXPathNormalizeFunction},
    {"number", xmlXPathNumberFunction},
    {"position", xmlXPathPositionFunction},
    {"round", xmlXPathRoundFunction},
    {"string", xmlXPathStringFunction},
    {"string-length", xmlXPathStringLengthFunction},
    {"starts-with", xmlXPathStartsWithFunction},
    {"substring", xmlXPathSubstringFunction},
    {"substring-before", xmlXPathSubstringBeforeFunction},
    {"substring-after", xmlXPathSubstringAfterFunction},
    {"sum", xmlXPathSumFunction},
    {"true", xmlXPathTrueFunction},
    {"translate", xmlXPathTranslateFunction},
};
// Hashes a name by multiplying by 33 and adding each byte, starting from 5 and keeping only the
// low 8 bits; callers then keep only the low 6 bits for a slot in the 64-entry index. The hash
// must stay constexpr because the index is built at compile time.
constexpr uint8_t name_hash(const char* s) {
  uint8_t h = 5;
  for (; *s != 0; ++s) h = static_cast<uint8_t>(h * 33 + static_cast<uint8_t>(*s));
  return h;
}

// 64-slot open-addressing index into kCore; 255 marks an empty slot.
constexpr std::array<uint8_t, 64> kIndex = [] {
  // Built at compile time with linear probing. Each core function takes the first free slot at or
  // after its hash slot. The table has 27 entries in 64 slots, so empty slots always remain, and
  // lookups in core_function stop at the first one.
  std::array<uint8_t, 64> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < static_cast<int>(std::size(kCore)); ++i) {
    // Two names whose hashes share the low 6 bits collide here. The later entry moves on to the
    // next free slot, wrapping from 63 to 0.
    int slot = name_hash(kCore[i].name) & 63;
    while (t[slot] != 255) slot = (slot + 1) & 63;
    t[slot] = static_cast<uint8_t>(i);
  }
  return t;
}();

// Used by fixed-arity functions. It raises an arity error when the caller passed the wrong count.
// It raises a stack error when fewer values are stacked than the function will pop. Callers must
// stop on false, because an error has already been recorded.
bool check_arity(P* p, int nargs, int want) {
  if (nargs != want) {
    xmlXPathErr(p, XPATH_INVALID_ARITY);
    return false;
  }
  if (p->valueCount < want) {
    xmlXPathErr(p, XPATH_STACK_ERROR);
    return false;
  }
  return true;
}

// The stack-depth half of check_arity, for functions whose arity is a range or a minimum: concat,
// substring and the name functions.
bool check_stack(P* p, int nargs) {
  if (p->valueCount < nargs) {
    xmlXPathErr(p, XPATH_STACK_ERROR);
    return false;
  }
  return true;
}

// C gives the evaluation context that the value constructors and release need. U turns a string
// literal into the xmlChar pointer type that the text routines take.
inline xmlXPathContext* C(P* p) { return p->context; }
inline const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Pops the top string (after conversion); null when an error was raised.
xmlXPathObject* pop_string(P* p) {
  // The conversion happens in place on the stack: a non-string top is replaced by its string()
  // value before it is popped. The caller then owns the popped object and must release it.
  if (!top_to_string(p)) return nullptr;
  return xmlXPathValuePop(p);
}

// Pops the two string arguments of a binary string function (converted);
// false after an error, with nothing left taken.
bool pop_two_strings(P* p, xmlXPathObject** first, xmlXPathObject** second) {
  *second = pop_string(p);
  // The second argument sits on top of the stack, so it is popped before the first.
  if (*second == nullptr) return false;
  *first = pop_string(p);
  if (*first == nullptr) {
    // If the first pop fails, the already popped second argument is released here, so the caller
    // never has to clean up after a false return.
    release(C(p), *second);
    return false;
  }
  return true;
}

// Pushes an owned text as a string value; null text is a memory failure.
void push_owned(P* p, xmlChar* text) {
  // The text is taken over by the new string value rather than copied. It comes from routines such
  // as node_string or xmlStrdup, which return null only on allocation failure.
  if (text == nullptr) {
    perr_memory(p);
    return;
  }
  push_new(p, wrap_string(C(p), text));
}

bool push_number(P* p, double d) { return push_new(p, new_number(C(p), d)); }
bool push_bool(P* p, int b) { return push_new(p, new_boolean(C(p), b)); }
bool push_string(P* p, const xmlChar* s) { return push_new(p, new_string(C(p), s)); }

// Shared start of local-name(), namespace-uri() and name(): the node-set
// argument (the context node when none) popped; null after an error.
xmlXPathObject* pop_name_arg(P* p, int nargs) {
  // With no argument the context node stands in: it is pushed as a one-node set, and the call then
  // goes on as if one argument had been given.
  if (nargs == 0) {
    if (!push_new(p, new_nodeset(C(p), C(p)->node))) return nullptr;
    nargs = 1;
  }
  if (nargs != 1) {
    xmlXPathErr(p, XPATH_INVALID_ARITY);
    return nullptr;
  }
  if (!check_stack(p, 1)) return nullptr;
  // Only node-sets and result trees are accepted. A string or number argument to local-name(),
  // namespace-uri() or name() is a type error.
  if (p->top->kind != XPATH_VALUE_NODESET && p->top->kind != XPATH_VALUE_TREE) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return nullptr;
  }
  return xmlXPathValuePop(p);
}

xmlNode* first_of(xmlXPathObject* o) {
  // Only the first node of the set is used. A null or empty set gives null, which the callers turn
  // into an empty string.
  if (o->nodes == nullptr || o->nodes->nodeCount == 0) return nullptr;
  return o->nodes->nodeArray[0];
}

const xmlChar* local_name_of(const xmlNode* n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
      // A name beginning with a blank yields an empty string instead of the stored name. Names
      // absent from the stored node also yield an empty string.
      return n->name == nullptr || n->name[0] == ' ' ? U("") : n->name;
    case XML_NAMESPACE_DECL: {
      // For a namespace node, the local name is its prefix. A default declaration has no prefix,
      // so it yields an empty string.
      const xmlChar* prefix = reinterpret_cast<const xmlNs*>(n)->prefix;
      return prefix != nullptr ? prefix : U("");
    }
    default:
      return U("");
  }
}

// Implements name(). Elements and attributes with a prefixed namespace give "prefix:local", built
// by xmlBuildQName; unprefixed ones give the bare name. Other node kinds fall back to the same
// result as local-name().
void name_function(P* p, int nargs) {
  if (p == nullptr) return;
  xmlXPathObject* arg = pop_name_arg(p, nargs);
  if (arg == nullptr) return;
  xmlNode* n = first_of(arg);
  if (n == nullptr) {
    push_string(p, U(""));
  } else if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
    // Elements and attributes keep their namespace in different structures, so the attribute case
    // is reached through the xmlAttr view of the same node.
    const xmlNs* ns = n->type == XML_ELEMENT_NODE ? n->ns : reinterpret_cast<xmlAttr*>(n)->ns;
    if (n->name[0] == ' ') {
      push_string(p, U(""));
    } else if (ns != nullptr && ns->prefix != nullptr) {
      xmlChar* q = xmlBuildQName(n->name, ns->prefix, nullptr, 0);
      if (q == nullptr) {
        perr_memory(p);
      } else {
        // The qualified name from xmlBuildQName is newly allocated, so it is handed over with
        // wrap_string instead of being copied by push_string.
        push_new(p, wrap_string(C(p), q));
      }
    } else {
      push_string(p, n->name);
    }
  } else {
    push_string(p, local_name_of(n));
  }
  // Released only after the push, because the pushed strings are copied from names owned by nodes
  // in this argument's set.
  release(C(p), arg);
}

// Adds to set the elements whose ID is one of the blank-separated tokens.
bool ids_of(xmlDoc* doc, const xmlChar* text, xmlNodeSet* set) {
  // Splits text on space, tab, newline and carriage return. For example, " a  b\n" looks up "a"
  // and then "b". Whitespace-only or empty text adds nothing and still returns true.
  const xmlChar* cur = text;
  auto blank = [](xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (*cur != 0) {
    while (blank(*cur)) ++cur;
    const xmlChar* start = cur;
    while (*cur != 0 && !blank(*cur)) ++cur;
    if (cur == start) break;
    xmlChar* token = xmlStrndup(start, static_cast<int>(cur - start));
    if (token == nullptr) return false;
    // The ID lookup returns the ID attribute, and the element that carries it is its parent. If
    // the lookup instead hands back an element node, that node is used directly.
    xmlAttr* attr = xmlGetID(doc, token);
    xmlFree(token);
    xmlNode* elem = nullptr;
    if (attr != nullptr) {
      if (attr->type == XML_ATTRIBUTE_NODE) {
        elem = attr->parent;
      } else if (attr->type == XML_ELEMENT_NODE) {
        elem = reinterpret_cast<xmlNode*>(attr);
      }
    }
    // Returns false only on an allocation failure, either in copying a token or in growing the
    // set. Unknown IDs are simply skipped.
    if (elem != nullptr && xmlXPathNodeSetAdd(set, elem) < 0) return false;
  }
  return true;
}

// Substring position rounding: floor, plus 1 when the fraction is >= 0.5.
double round_half_up(double x) {
  // For example, 2.5 gives 3 and -2.5 gives -2. Ties always round toward positive infinity.
  double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

// The no-argument forms of string-length() and number(): f of the context
// node's string value, 0 without a context node.
void push_context_number(xmlXPathParserContextPtr ctxt, double (*f)(const xmlChar*)) {
  // With no context node, the result is 0 for both string-length() and number(), not NaN.
  if (C(ctxt)->node == nullptr) {
    push_number(ctxt, 0);
    return;
  }
  xmlChar* s = node_string(C(ctxt)->node);
  if (s == nullptr) {
    perr_memory(ctxt);
    return;
  }
  double value = f(s);
  xmlFree(s);
  push_number(ctxt, value);
}

}  // namespace

// Probes from the name's hash slot, comparing full names, until a match or an empty slot. Returns
// null for any name outside the core table, so the caller can fall back to other function lookups.
xmlXPathFunction core_function(const xmlChar* name) {
  int slot = name_hash(reinterpret_cast<const char*>(name)) & 63;
  while (kIndex[slot] != 255) {
    const Core& c = kCore[kIndex[slot]];
    if (xmlStrEqual(name, U(c.name))) return c.fn;
    slot = (slot + 1) & 63;
  }
  return nullptr;
}

bool top_to_string(P* p) {
  // Converts by calling string() with one argument, which pops the top and pushes its string
  // value. Any error from that call is caught by the errorCode check below.
  if (p->top != nullptr && p->top->kind != XPATH_VALUE_STRING) xmlXPathStringFunction(p, 1);
  if (p->errorCode != 0) return false;
  // Also covers an empty stack, since top is then null and no conversion was attempted.
  if (p->top == nullptr || p->top->kind != XPATH_VALUE_STRING) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return false;
  }
  return true;
}

bool top_to_number(P* p) {
  // Same pattern as top_to_string, but the conversion goes through number().
  if (p->top != nullptr && p->top->kind != XPATH_VALUE_NUMBER) xmlXPathNumberFunction(p, 1);
  if (p->errorCode != 0) return false;
  if (p->top == nullptr || p->top->kind != XPATH_VALUE_NUMBER) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return false;
  }
  return true;
}

bool top_to_boolean(P* p) {
  // Same pattern as top_to_string, but the conversion goes through boolean().
  if (p->top != nullptr && p->top->kind != XPATH_VALUE_BOOLEAN) xmlXPathBooleanFunction(p, 1);
  if (p->errorCode != 0) return false;
  if (p->top == nullptr || p->top->kind != XPATH_VALUE_BOOLEAN) {
    xmlXPathErr(p, XPATH_INVALID_TYPE);
    return false;
  }
  return true;
}

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API void xmlXPathRegisterAllFunctions(xmlXPathContextPtr ctxt) { (void)ctxt; }

QUARNIX_API void xmlXPathLastFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 0)) return;
  // A negative context size means no valid context is set up, so last() is an error rather than a
  // number.
  if (C(ctxt)->contextSize < 0) {
    xmlXPathErr(ctxt, XPATH_INVALID_CTXT_SIZE);
    return;
  }
  push_number(ctxt, C(ctxt)->contextSize);
}

QUARNIX_API void xmlXPathPositionFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 0)) return;
  if (C(ctxt)->proximityPosition < 0) {
    xmlXPathErr(ctxt, XPATH_INVALID_CTXT_POSITION);
    return;
  }
  push_number(ctxt, C(ctxt)->proximityPosition);
}

QUARNIX_API void xmlXPathCountFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1)) return;
  // count() takes only node-sets or result trees. A set with no node storage counts as 0.
  if (ctxt->top->kind != XPATH_VALUE_NODESET && ctxt->top->kind != XPATH_VALUE_TREE) {
    xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
    return;
  }
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  double n = arg->nodes != nullptr ? arg->nodes->nodeCount : 0;
  release(C(ctxt), arg);
  push_number(ctxt, n);
}

QUARNIX_API void xmlXPathIdFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1)) return;
  // A node-set argument is handled per node: each node's string value is split into ID tokens. Any
  // other type is converted to one string first.
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  if (arg == nullptr) {
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return;
  }
  xmlNodeSet* out = xmlXPathNodeSetCreate(nullptr);
  bool ok = out != nullptr;
  xmlDoc* doc = C(ctxt)->doc;
  if (ok && (arg->kind == XPATH_VALUE_NODESET || arg->kind == XPATH_VALUE_TREE)) {
    for (int i = 0; ok && arg->nodes != nullptr && i < arg->nodes->nodeCount; ++i) {
      xmlChar* s = node_string(arg->nodes->nodeArray[i]);
      ok = s != nullptr && ids_of(doc, s, out);
      xmlFree(s);
    }
  } else if (ok) {
    xmlChar* s = xmlXPathCastToString(arg);
    ok = s != nullptr && ids_of(doc, s, out);
    xmlFree(s);
  }
  release(C(ctxt), arg);
  // Every failure path in this function ends up here, including a failed token copy inside ids_of.
  // The partly filled set is discarded, and a memory error is reported.
  if (!ok) {
    xmlXPathFreeNodeSet(out);
    perr_memory(ctxt);
    return;
  }
  push_new(ctxt, wrap_nodeset(C(ctxt), out));
}

QUARNIX_API void xmlXPathLocalNameFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  xmlXPathObject* arg = pop_name_arg(ctxt, nargs);
  if (arg == nullptr) return;
  xmlNode* n = first_of(arg);
  push_string(ctxt, n != nullptr ? local_name_of(n) : U(""));
  release(C(ctxt), arg);
}

QUARNIX_API void xmlXPathNamespaceURIFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  xmlXPathObject* arg = pop_name_arg(ctxt, nargs);
  if (arg == nullptr) return;
  xmlNode* n = first_of(arg);
  const xmlChar* uri = U("");
  if (n != nullptr && (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE)) {
    const xmlNs* ns = n->type == XML_ELEMENT_NODE ? n->ns : reinterpret_cast<xmlAttr*>(n)->ns;
    if (ns != nullptr && ns->href != nullptr) uri = ns->href;
  }
  push_string(ctxt, uri);
  release(C(ctxt), arg);
}

QUARNIX_API void xmlXPathStringFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  if (nargs == 0) {
    // With no argument, the result is the context node's string value.
    push_owned(ctxt, node_string(C(ctxt)->node));
    return;
  }
  if (!check_arity(ctxt, nargs, 1)) return;
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  if (arg == nullptr) {
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return;
  }
  // A string argument is pushed back unchanged, with no copy and no release.
  if (arg->kind == XPATH_VALUE_STRING) {
    push(ctxt, arg);
    return;
  }
  xmlChar* s = xmlXPathCastToString(arg);
  release(C(ctxt), arg);
  push_owned(ctxt, s);
}

QUARNIX_API void xmlXPathStringLengthFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  if (nargs == 0) {
    // The lambda has no captures, so it converts to the plain function pointer that
    // push_context_number expects.
    push_context_number(ctxt, [](const xmlChar* s) -> double { return xmlUTF8Strlen(s); });
    return;
  }
  if (!check_arity(ctxt, nargs, 1)) return;
  xmlXPathObject* arg = pop_string(ctxt);
  if (arg == nullptr) return;
  // Counts UTF-8 characters, not bytes. For example, a two-byte "é" counts as 1.
  double n = xmlUTF8Strlen(arg->stringValue);
  release(C(ctxt), arg);
  push_number(ctxt, n);
}

QUARNIX_API void xmlXPathConcatFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  if (nargs < 2) {
    xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
    return;
  }
  if (!check_stack(ctxt, nargs)) return;
  // Arguments are popped from last to first. Each earlier argument is prepended to the accumulated
  // text. For concat("a","b","c"), acc starts as "c", then becomes "bc", then "abc".
  xmlXPathObject* acc = pop_string(ctxt);
  if (acc == nullptr) return;
  for (int i = 1; i < nargs; ++i) {
    xmlXPathObject* arg = pop_string(ctxt);
    if (arg == nullptr) {
      release(C(ctxt), acc);
      return;
    }
    int la = xmlStrlen(arg->stringValue), lb = xmlStrlen(acc->stringValue);
    // The buffer size is la + lb + 1. The second memcpy copies acc's terminating zero along with
    // its text.
    auto* joined = static_cast<xmlChar*>(xmlMallocAtomic(static_cast<size_t>(la) + lb + 1));
    if (joined != nullptr) {
      std::memcpy(joined, arg->stringValue, static_cast<size_t>(la));
      std::memcpy(joined + la, acc->stringValue, static_cast<size_t>(lb) + 1);
    }
    release(C(ctxt), arg);
    if (joined == nullptr) {
      release(C(ctxt), acc);
      perr_memory(ctxt);
      return;
    }
    // The joined text replaces acc's buffer in place, so acc keeps being reused and is the object
    // pushed at the end.
    xmlFree(acc->stringValue);
    acc->stringValue = joined;
  }
  push(ctxt, acc);
}

QUARNIX_API void xmlXPathContainsFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 2)) return;
  xmlXPathObject *hay, *needle;
  if (!pop_two_strings(ctxt, &hay, &needle)) return;
  // An empty needle counts as found whatever xmlStrstr returns for it. So contains(x, "") is true
  // for every x.
  int r =
      xmlStrstr(hay->stringValue, needle->stringValue) != nullptr || needle->stringValue[0] == 0;
  release(C(ctxt), hay);
  release(C(ctxt), needle);
  push_bool(ctxt, r);
}

QUARNIX_API void xmlXPathStartsWithFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 2)) return;
  xmlXPathObject *s, *prefix;
  if (!pop_two_strings(ctxt, &s, &prefix)) return;
  int n = xmlStrlen(prefix->stringValue);
  // Compares only the first n bytes, where n is the byte length of the prefix.
  int r = xmlStrncmp(s->stringValue, prefix->stringValue, n) == 0;
  release(C(ctxt), s);
  release(C(ctxt), prefix);
  push_bool(ctxt, r);
}

QUARNIX_API void xmlXPathSubstringFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  if (nargs < 2 || nargs > 3) {
    xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
    return;
  }
  if (!check_stack(ctxt, nargs)) return;
  // The arguments are popped in reverse order: the length (when given), then the start, then the
  // string.
  double len = 0;
  bool has_len = nargs == 3;
  if (has_len) {
    if (!top_to_number(ctxt)) return;
    len = xmlXPathPopNumber(ctxt);
  }
  if (!top_to_number(ctxt)) return;
  double start = xmlXPathPopNumber(ctxt);
  xmlXPathObject* str = pop_string(ctxt);
  if (str == nullptr) return;
  constexpr double kMax = 2147483647.0;
  double i;
  // NaN and huge starts are clamped to kMax, so that i >= j and the result is empty. Starts below
  // 1 are clamped to 1.
  if (std::isnan(start) || start >= kMax) {
    i = kMax;
  } else if (start < 1.0) {
    i = 1;
  } else {
    i = round_half_up(start);
  }
  double j = kMax;
  if (has_len) {
    // The end position uses the unclamped rounded start. For example, substring("12345", 0, 3)
    // gives sum 3, so j is 3 and the result is "12". A NaN length makes the sum NaN, which the
    // negated comparison turns into j = 1 and an empty result.
    double sum = round_half_up(start) + round_half_up(len);
    if (!(sum >= 1.0)) {
      j = 1;
    } else if (sum < kMax) {
      j = std::floor(sum);
    }
  }
  int chars = xmlUTF8Strlen(str->stringValue);
  xmlChar* out = nullptr;
  // Positions count from 1, and j is exclusive. For example, substring("12345", 1.5, 2.6): i = 2,
  // sum = 2 + 3 = 5, j = 5, from = 1, count = 3, so the result is "234". The count is capped at
  // the characters left after from.
  if (i < j && i <= chars) {
    int from = static_cast<int>(i) - 1;
    double n = j - i;
    int count = n > chars - from ? chars - from : static_cast<int>(n);
    out = xmlUTF8Strsub(str->stringValue, from, count);
  } else {
    out = xmlStrdup(U(""));
  }
  release(C(ctxt), str);
  push_owned(ctxt, out);
}

QUARNIX_API void xmlXPathSubstringBeforeFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 2)) return;
  xmlXPathObject *str, *find;
  if (!pop_two_strings(ctxt, &str, &find)) return;
  const xmlChar* at = xmlStrstr(str->stringValue, find->stringValue);
  // An empty search string matches at the very start, so substring-before(x, "") is the empty
  // string.
  if (find->stringValue[0] == 0) at = str->stringValue;
  xmlChar* out = at != nullptr
                     ? xmlStrndup(str->stringValue, static_cast<int>(at - str->stringValue))
                     : xmlStrdup(U(""));
  release(C(ctxt), str);
  release(C(ctxt), find);
  push_owned(ctxt, out);
}

QUARNIX_API void xmlXPathSubstringAfterFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 2)) return;
  xmlXPathObject *str, *find;
  if (!pop_two_strings(ctxt, &str, &find)) return;
  // An empty search string matches at the start, so the whole string is returned. Otherwise the
  // result is the text after the first match; for example, substring-after("a/b/c", "/") is "b/c".
  const xmlChar* at =
      find->stringValue[0] == 0 ? str->stringValue : xmlStrstr(str->stringValue, find->stringValue);
  xmlChar* out = xmlStrdup(at != nullptr ? at + xmlStrlen(find->stringValue) : U(""));
  release(C(ctxt), str);
  release(C(ctxt), find);
  push_owned(ctxt, out);
}

QUARNIX_API void xmlXPathNormalizeFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  // With no argument, the context node's string value is pushed first and then handled like a
  // one-argument call.
  if (nargs == 0) {
    xmlChar* s = node_string(C(ctxt)->node);
    if (s == nullptr) {
      perr_memory(ctxt);
      return;
    }
    if (!push_new(ctxt, wrap_string(C(ctxt), s))) return;
    nargs = 1;
  }
  if (!check_arity(ctxt, nargs, 1) || !top_to_string(ctxt)) return;
  // The string is rewritten in place on the stack top, and nothing is popped or pushed. This works
  // because the output never grows: leading and trailing blanks are dropped, and every inner run
  // becomes one space. For example, "  a \n b  " becomes "a b".
  xmlChar* s = ctxt->top->stringValue;
  auto blank = [](xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  xmlChar* src = s;
  xmlChar* dst = s;
  while (blank(*src)) ++src;
  bool pending = false;
  for (; *src != 0; ++src) {
    if (blank(*src)) {
      pending = true;
      continue;
    }
    // The pending space is written only when another non-blank follows, which is what removes
    // trailing blanks.
    if (pending) *dst++ = ' ';
    pending = false;
    *dst++ = *src;
  }
  *dst = 0;
}

QUARNIX_API void xmlXPathTranslateFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 3)) return;
  // Arguments are popped in reverse order: the replacement list, then the characters to look for,
  // then the source string. Each one that succeeds is released on every later exit path.
  xmlXPathObject* to = pop_string(ctxt);
  if (to == nullptr) return;
  xmlXPathObject* from = pop_string(ctxt);
  if (from == nullptr) {
    release(C(ctxt), to);
    return;
  }
  xmlXPathObject* str = pop_string(ctxt);
  auto done = [&] {
    release(C(ctxt), str);
    release(C(ctxt), from);
    release(C(ctxt), to);
  };
  if (str == nullptr) {
    done();
    return;
  }
  const xmlChar* s = str->stringValue;
  const xmlChar* f = from->stringValue;
  // Charges an operation cost only when a limit is set and both strings are non-empty. The cost
  // grows with both lengths in steps of 10 bytes. For example, 25 bytes to look for and 40 source
  // bytes give (2+1) * (4+1) = 15. The multiplication saturates at the largest unsigned long.
  if (C(ctxt)->opLimit != 0 && s[0] != 0 && f[0] != 0) {
    unsigned long a = static_cast<unsigned long>(xmlStrlen(f)) / 10 + 1;
    unsigned long b = static_cast<unsigned long>(xmlStrlen(s)) / 10 + 1;
    unsigned long cost = a > ~0UL / b ? ~0UL : a * b;
    if (!charge(ctxt, cost)) {
      done();
      return;
    }
  }
  xmlBuffer* buf = xmlBufferCreateSize(50);
  if (buf == nullptr) {
    done();
    perr_memory(ctxt);
    return;
  }
  int to_count = xmlUTF8Strlen(to->stringValue);
  bool ok = true;
  while (*s != 0) {
    int len = 4;
    // Decodes one character from the source, with len holding its byte size afterward. A negative
    // result means invalid UTF-8, which stops translation with an error.
    int c = xmlGetUTF8Char(s, &len);
    if (c < 0) {
      xmlXPathErr(ctxt, XPATH_INVALID_CHAR_ERROR);
      break;
    }
    int at = -1;
    {
      const xmlChar* q = f;
      // Finds the character's first position in the list to look for, counted in characters. Later
      // duplicates in that list are never reached.
      for (int idx = 0; *q != 0; ++idx) {
        int ql = 4;
        int qc = xmlGetUTF8Char(q, &ql);
        if (qc < 0) break;
        if (qc == c) {
          at = idx;
          break;
        }
        q += ql;
      }
    }
    // A character not in the list is copied as its original bytes. A character whose position has
    // a replacement is mapped to it. A position beyond the end of the replacement list drops the
    // character. For example, translate("bar", "abc", "AB") gives "BAr".
    if (at < 0) {
      ok = xmlBufferAdd(buf, s, len) == 0;
    } else if (at < to_count) {
      const xmlChar* rep = xmlUTF8Strpos(to->stringValue, at);
      int rl = xmlUTF8Size(rep);
      ok = rep == nullptr || xmlBufferAdd(buf, rep, rl) == 0;
    }
    if (!ok) break;
    s += len;
  }
  // The argument strings are released before the result is built, so the buffer content cannot
  // depend on them.
  done();
  if (!ok) {
    xmlBufferFree(buf);
    perr_memory(ctxt);
    return;
  }
  xmlChar* out = xmlStrdup(xmlBufferContent(buf));
  xmlBufferFree(buf);
  if (out == nullptr) {
    perr_memory(ctxt);
    return;
  }
  xmlXPathObject* res = wrap_string(C(ctxt), out);
  if (res == nullptr) {
    perr_memory(ctxt);
    return;
  }
  // Pushed even after an encoding error: the text built so far.
  if (xmlXPathValuePush(ctxt, res) < 0) return;
}

QUARNIX_API void xmlXPathBooleanFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1)) return;
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  if (arg == nullptr) {
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return;
  }
  // A boolean argument is pushed back unchanged. Any other type is converted and released.
  if (arg->kind == XPATH_VALUE_BOOLEAN) {
    push(ctxt, arg);
    return;
  }
  int b = xmlXPathCastToBoolean(arg);
  release(C(ctxt), arg);
  push_bool(ctxt, b);
}

QUARNIX_API void xmlXPathNotFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1) || !top_to_boolean(ctxt)) return;
  // Flips the converted boolean in place on the stack top.
  ctxt->top->boolValue = !ctxt->top->boolValue;
}

QUARNIX_API void xmlXPathTrueFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 0)) return;
  push_bool(ctxt, 1);
}

QUARNIX_API void xmlXPathFalseFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 0)) return;
  push_bool(ctxt, 0);
}

QUARNIX_API void xmlXPathLangFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1)) return;
  xmlXPathObject* arg = pop_string(ctxt);
  if (arg == nullptr) return;
  xmlChar* value = nullptr;
  bool oom = false;
  // Walks from the context node up through its parents. The first element that carries the lang
  // attribute in the XML namespace supplies the value. Non-element nodes are skipped, and reaching
  // a namespace node ends the walk.
  for (xmlNode* n = C(ctxt)->node; n != nullptr && value == nullptr; n = n->parent) {
    if (n->type == XML_NAMESPACE_DECL) break;
    if (n->type != XML_ELEMENT_NODE) continue;
    int res = xmlNodeGetAttrValue(n, U("lang"), kXmlNamespace, &value);
    if (res < 0) {
      oom = true;
      break;
    }
  }
  int r = 0;
  if (oom) {
    perr_memory(ctxt);
    release(C(ctxt), arg);
    return;
  }
  if (value != nullptr) {
    const xmlChar* a = arg->stringValue;
    int i = 0;
    // Compares ASCII letters without regard to case, over the whole argument. The match holds only
    // if the attribute value ends there or continues with '-'. For example, lang("en") matches
    // "EN-us" but not "eng".
    for (; a[i] != 0; ++i) {
      xmlChar x = a[i], y = value[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<xmlChar>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<xmlChar>(y + 32);
      if (x != y) break;
    }
    r = a[i] == 0 && (value[i] == 0 || value[i] == '-');
    xmlFree(value);
  }
  release(C(ctxt), arg);
  push_bool(ctxt, r);
}

QUARNIX_API void xmlXPathNumberFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr) return;
  if (nargs == 0) {
    push_context_number(ctxt, xmlXPathStringEvalNumber);
    return;
  }
  if (!check_arity(ctxt, nargs, 1)) return;
  // A number on top already is the result, so it is left in place.
  if (ctxt->top->kind == XPATH_VALUE_NUMBER) return;
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  double d = xmlXPathCastToNumber(arg);
  release(C(ctxt), arg);
  push_number(ctxt, d);
}

QUARNIX_API void xmlXPathSumFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1)) return;
  if (ctxt->top->kind != XPATH_VALUE_NODESET && ctxt->top->kind != XPATH_VALUE_TREE) {
    xmlXPathErr(ctxt, XPATH_INVALID_TYPE);
    return;
  }
  xmlXPathObject* arg = xmlXPathValuePop(ctxt);
  double sum = 0;
  // Adds the numeric value of each node in order. An empty set gives 0, and any NaN node value
  // makes the sum NaN.
  if (arg->nodes != nullptr) {
    for (int i = 0; i < arg->nodes->nodeCount; ++i) sum += node_number(arg->nodes->nodeArray[i]);
  }
  release(C(ctxt), arg);
  push_number(ctxt, sum);
}

QUARNIX_API void xmlXPathFloorFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1) || !top_to_number(ctxt)) return;
  // Floor and ceiling replace the converted number in place, without popping.
  ctxt->top->numberValue = std::floor(ctxt->top->numberValue);
}

QUARNIX_API void xmlXPathCeilingFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1) || !top_to_number(ctxt)) return;
  ctxt->top->numberValue = std::ceil(ctxt->top->numberValue);
}

QUARNIX_API void xmlXPathRoundFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (ctxt == nullptr || !check_arity(ctxt, nargs, 1) || !top_to_number(ctxt)) return;
  double x = ctxt->top->numberValue;
  // NaN and infinities are left unchanged.
  if (std::isnan(x) || std::isinf(x)) return;
  // Values in [-0.5, 0.5) become zero with the input's sign. For example, -0.3 gives -0 and 0.3
  // gives +0, while -0.5 lands here and becomes -0.
  if (x >= -0.5 && x < 0.5) {
    ctxt->top->numberValue = std::copysign(0.0, x);
    return;
  }
  // Other values round half up. For example, 2.5 gives 3 and -2.5 gives -2.
  ctxt->top->numberValue = round_half_up(x);
}

}  // extern "C"
