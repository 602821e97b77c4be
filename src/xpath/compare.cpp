// XPath comparisons across value kinds (=, !=, <, <=, >, >=) and the
// arithmetic operators, all working on the value stack.
#include <cmath>
#include <cstring>

#include "quarnix/text.h"
#include "runtime/owner.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {}  // namespace

// The string value of a node, borrowed when the node holds it as one text
// (the common case for attributes and simple elements), else allocated
// into `keep`. Null only on memory failure.
const xmlChar* node_text(const xmlNode* n, qx::Owner<xmlChar>& keep) {
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return n->content != nullptr ? n->content : reinterpret_cast<const xmlChar*>("");
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE: {
      const xmlNode* c = n->firstChild;
      // An attribute without children has an empty value; an element without children falls
      // through to node_string.
      if (c == nullptr && n->type == XML_ATTRIBUTE_NODE)
        return reinterpret_cast<const xmlChar*>("");
      // A single text or CDATA child is returned as is, with no allocation.
      if (c != nullptr && c->nextSibling == nullptr &&
          (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr)
        return c->content;
      break;
    }
    case XML_NAMESPACE_DECL:
      // A namespace node's string value is its URI.
      return reinterpret_cast<const xmlNs*>(n)->href;
    default:
      break;
  }
  keep.reset(node_string(n));
  return keep.get();
}

namespace {

// inf selects a < b, or a <= b when strict is 0; otherwise a > b or a >=. Any comparison with NaN
// is false, e.g. num_cmp(2, 3, 1, 0) is 2 <= 3, true.
bool num_cmp(double a, double b, int inf, int strict) {
  if (inf) return strict ? a < b : a <= b;
  return strict ? a > b : a >= b;
}

// Result trees are handled like node sets.
bool is_set(const xmlXPathObject* o) {
  return o->kind == XPATH_VALUE_NODESET || o->kind == XPATH_VALUE_TREE;
}
// A set without a node list counts as empty.
int set_count(const xmlXPathObject* o) { return o->nodes != nullptr ? o->nodes->nodeCount : 0; }

// Equality of two values none of which is a node set.
bool equal_common(xmlXPathObject* a, xmlXPathObject* b, bool eq) {
  // Booleans take precedence over numbers, numbers over strings: true() = "x" casts both sides to
  // boolean, and 1 = "1.0" compares 1 with 1.
  if (a->kind == XPATH_VALUE_BOOLEAN || b->kind == XPATH_VALUE_BOOLEAN) {
    bool r = xmlXPathCastToBoolean(a) == xmlXPathCastToBoolean(b);
    return eq ? r : !r;
  }
  if (a->kind == XPATH_VALUE_NUMBER || b->kind == XPATH_VALUE_NUMBER) {
    double x = xmlXPathCastToNumber(a), y = xmlXPathCastToNumber(b);
    // Writing !(x == y) keeps NaN != NaN true.
    return eq ? x == y : !(x == y);
  }
  if (a->kind == XPATH_VALUE_STRING && b->kind == XPATH_VALUE_STRING) {
    bool r = xmlStrEqual(a->stringValue, b->stringValue) != 0;
    return eq ? r : !r;
  }
  // Other kind pairs are never equal, so only != succeeds.
  return !eq;
}

// A node set (a) against a value of another kind.
bool equal_set_other(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, bool eq) {
  int n = set_count(a);
  switch (b->kind) {
    case XPATH_VALUE_BOOLEAN: {
      // A set against a boolean compares the set's non-emptiness.
      bool r = (n > 0) == (b->boolValue != 0);
      return eq ? r : !r;
    }
    case XPATH_VALUE_NUMBER: {
      double v = b->numberValue;
      for (int i = 0; i < n; ++i) {
        double x = node_number(a->nodes->nodeArray[i]);
        // One matching node is enough; an empty set gives false for both = and !=.
        if (eq ? x == v : !(x == v)) return true;
      }
      return false;
    }
    case XPATH_VALUE_STRING: {
      const xmlChar* v =
          b->stringValue != nullptr ? b->stringValue : reinterpret_cast<const xmlChar*>("");
      for (int i = 0; i < n; ++i) {
        qx::Owner<xmlChar> keep;
        const xmlChar* s = node_text(a->nodes->nodeArray[i], keep);
        // Memory failure is reported and the comparison gives false.
        if (s == nullptr) {
          perr_memory(pctxt);
          return false;
        }
        bool same =
            std::strcmp(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(v)) == 0;
        if (same == eq) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// Two node sets: some pair of string values equal (or differing, for !=).
bool equal_sets(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, bool eq) {
  int na = set_count(a), nb = set_count(b);
  // An empty side makes both = and != false.
  if (na == 0 || nb == 0) return false;
  // A node present in both sets has equal string values, so = can succeed before any strings are
  // built.
  if (eq) {
    for (int i = 0; i < na; ++i)
      if (xmlXPathNodeSetContains(b->nodes, a->nodes->nodeArray[i])) return true;
  }
  auto* vals = static_cast<xmlChar**>(xmlMalloc(sizeof(xmlChar*) * static_cast<size_t>(nb)));
  if (vals == nullptr) {
    perr_memory(pctxt);
    return false;
  }
  bool result = false, failed = false;
  // b's string values are built once and reused for each node of a; a failed string stops the
  // search, and the failure is reported once at the end.
  for (int j = 0; j < nb; ++j) {
    vals[j] = node_string(b->nodes->nodeArray[j]);
    if (vals[j] == nullptr) failed = true;
  }
  for (int i = 0; i < na && !failed && !result; ++i) {
    xmlChar* s = node_string(a->nodes->nodeArray[i]);
    if (s == nullptr) {
      failed = true;
      break;
    }
    for (int j = 0; j < nb; ++j) {
      bool same = xmlStrEqual(s, vals[j]) != 0;
      if (same == eq) {
        result = true;
        break;
      }
    }
    xmlFree(s);
  }
  for (int j = 0; j < nb; ++j) xmlFree(vals[j]);
  xmlFree(vals);
  if (failed) perr_memory(pctxt);
  return result;
}

int equality(xmlXPathParserContext* pctxt, bool eq) {
  if (pctxt == nullptr) return 0;
  // b is popped first because a was pushed first.
  xmlXPathObject* b = xmlXPathValuePop(pctxt);
  xmlXPathObject* a = xmlXPathValuePop(pctxt);
  xmlXPathContext* c = pctxt->context;
  if (a == nullptr || b == nullptr) {
    release(c, a);
    release(c, b);
    xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
    return 0;
  }
  // The same object on both sides gives = true and != false without comparing contents, and it is
  // released once.
  if (a == b) {
    release(c, a);
    return eq ? 1 : 0;
  }
  int r = equal_objects(pctxt, a, b, eq);
  release(c, a);
  release(c, b);
  return r;
}

// Number conversion of the stack top (error 11 when it cannot be made one).
bool pop_operands(xmlXPathParserContext* pctxt, double* rhs) {
  // Pops the right operand as a number and leaves the left one converted to a number on top, so
  // each caller updates top in place: for 7 - 2, rhs is 2, top becomes 7, and subtraction leaves
  // 5.
  if (pctxt == nullptr) return false;
  xmlXPathObject* arg = xmlXPathValuePop(pctxt);
  if (arg == nullptr) {
    xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
    return false;
  }
  *rhs = arg->kind == XPATH_VALUE_NUMBER ? arg->numberValue : xmlXPathCastToNumber(arg);
  release(pctxt->context, arg);
  // No left operand remains on the stack.
  if (pctxt->top == nullptr) {
    xmlXPathErr(pctxt, XPATH_INVALID_OPERAND);
    return false;
  }
  return top_to_number(pctxt);
}

}  // namespace

double node_number(const xmlNode* n) {
  qx::Owner<xmlChar> keep;
  const xmlChar* s = node_text(n, keep);
  // Memory failure gives NaN, as non-numeric text does.
  return s == nullptr ? xmlXPathNAN : xmlXPathStringEvalNumber(s);
}

int compare_objects(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, int inf,
                    int strict) {
  bool r = false;
  // Two sets: true when some pair of node numbers satisfies the comparison; NaN values never
  // match, and b's numbers are computed once.
  if (is_set(a) && is_set(b)) {
    int na = set_count(a), nb = set_count(b);
    if (na > 0 && nb > 0) {
      auto* vb = static_cast<double*>(xmlMalloc(sizeof(double) * static_cast<size_t>(nb)));
      if (vb == nullptr) {
        perr_memory(pctxt);
      } else {
        for (int j = 0; j < nb; ++j) vb[j] = node_number(b->nodes->nodeArray[j]);
        for (int i = 0; i < na && !r; ++i) {
          double x = node_number(a->nodes->nodeArray[i]);
          if (std::isnan(x)) continue;
          for (int j = 0; j < nb; ++j) {
            if (!std::isnan(vb[j]) && num_cmp(x, vb[j], inf, strict)) {
              r = true;
              break;
            }
          }
        }
        xmlFree(vb);
      }
    }
  } else if (is_set(a) || is_set(b)) {
    xmlXPathObject* set = is_set(a) ? a : b;
    xmlXPathObject* other = is_set(a) ? b : a;
    // For example, 3 < //x is evaluated as //x > 3.
    if (!is_set(a)) inf = !inf;  // the set is made the left operand
    if (other->kind == XPATH_VALUE_BOOLEAN) {
      // The set becomes 1 or 0 by non-emptiness: an empty set > false() is 0 > 0, false.
      double x = xmlXPathCastNodeSetToBoolean(set->nodes);
      r = num_cmp(x, other->boolValue ? 1.0 : 0.0, inf, strict);
    } else if (other->kind == XPATH_VALUE_NUMBER || other->kind == XPATH_VALUE_STRING) {
      // The string or number is converted once; nodes are tried until one satisfies the
      // comparison.
      double v = xmlXPathCastToNumber(other);
      for (int i = 0; i < set_count(set) && !r; ++i)
        r = num_cmp(node_number(set->nodes->nodeArray[i]), v, inf, strict);
    } else {
      // Any other operand kind reports a type error, and the result stays 0.
      xmlXPathErr(pctxt, XPATH_INVALID_TYPE);
    }
  } else {
    // Without sets both sides become numbers, so "2" < 10 is 2 < 10.
    r = num_cmp(xmlXPathCastToNumber(a), xmlXPathCastToNumber(b), inf, strict);
  }
  return r ? 1 : 0;
}

int equal_objects(xmlXPathParserContext* pctxt, xmlXPathObject* a, xmlXPathObject* b, bool eq) {
  bool r;
  if (is_set(a) && is_set(b)) {
    r = equal_sets(pctxt, a, b, eq);
  } else if (is_set(a)) {
    // Whichever side is the set is passed first, since equal_set_other expects the set as a.
    r = equal_set_other(pctxt, a, b, eq);
  } else if (is_set(b)) {
    r = equal_set_other(pctxt, b, a, eq);
  } else {
    r = equal_common(a, b, eq);
  }
  return r ? 1 : 0;
}

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API int xmlXPathEqualValues(xmlXPathParserContextPtr ctxt) { return equality(ctxt, true); }
QUARNIX_API int xmlXPathNotEqualValues(xmlXPathParserContextPtr ctxt) {
  return equality(ctxt, false);
}

QUARNIX_API int xmlXPathCompareValues(xmlXPathParserContextPtr ctxt, int inf, int strict) {
  if (ctxt == nullptr) return 0;
  xmlXPathObject* b = xmlXPathValuePop(ctxt);
  xmlXPathObject* a = xmlXPathValuePop(ctxt);
  xmlXPathContext* c = ctxt->context;
  if (a == nullptr || b == nullptr) {
    release(c, a);
    release(c, b);
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return 0;
  }
  // Both operands are popped and released; the result is only returned, and nothing is pushed.
  int r = compare_objects(ctxt, a, b, inf, strict);
  release(c, a);
  release(c, b);
  return r;
}

QUARNIX_API void xmlXPathValueFlipSign(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr || ctxt->context == nullptr) return;
  if (ctxt->top == nullptr) {
    xmlXPathErr(ctxt, XPATH_INVALID_OPERAND);
    return;
  }
  // If the top cannot be made a number, its sign is left unchanged.
  if (!top_to_number(ctxt)) return;
  ctxt->top->numberValue = -ctxt->top->numberValue;
}

QUARNIX_API void xmlXPathAddValues(xmlXPathParserContextPtr ctxt) {
  double v;
  if (pop_operands(ctxt, &v)) ctxt->top->numberValue += v;
}
QUARNIX_API void xmlXPathSubValues(xmlXPathParserContextPtr ctxt) {
  double v;
  if (pop_operands(ctxt, &v)) ctxt->top->numberValue -= v;
}
QUARNIX_API void xmlXPathMultValues(xmlXPathParserContextPtr ctxt) {
  double v;
  if (pop_operands(ctxt, &v)) ctxt->top->numberValue *= v;
}
QUARNIX_API void xmlXPathDivValues(xmlXPathParserContextPtr ctxt) {
  double v;
  // Division follows IEEE doubles, so 1 div 0 gives infinity.
  if (pop_operands(ctxt, &v)) ctxt->top->numberValue /= v;
}
QUARNIX_API void xmlXPathModValues(xmlXPathParserContextPtr ctxt) {
  double v;
  if (!pop_operands(ctxt, &v)) return;
  double a = ctxt->top->numberValue;
  // A zero divisor gives NaN; otherwise fmod keeps the dividend's sign, so -5 mod 3 is -2.
  ctxt->top->numberValue = v == 0 ? xmlXPathNAN : std::fmod(a, v);
}

}  // extern "C"
