// The XPath compiler: a recursive-descent parser over the expression text
// that appends steps to a flat array, converting literals and numbers to
// values at compile time, then rewrites `//` steps into single descendant
// steps. Nesting is bounded through the context's depth counter.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "quarnix/dict.h"
#include "quarnix/parser_lex.h"
#include "quarnix/text.h"
#include "xpath/xpath_internal.h"

namespace qx::xpath {
namespace {

// Upper bound, in bytes, on one parsed name; parse_name_at raises XPATH_EXPR_ERROR for anything
// longer instead of copying it.
constexpr int kMaxNameLength = 50000;

using P = xmlXPathParserContext;

inline xmlChar cur(P* p) { return *p->cursor; }
// Callers chain lookahead with && so that a later offset is read only after the earlier one
// matched a non-NUL character, which keeps reads inside the NUL-terminated text.
inline xmlChar nxt(P* p, int n) { return p->cursor[n]; }
inline bool is_blank(xmlChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(xmlChar c) { return c >= '0' && c <= '9'; }
// OR-ing in 0x20 maps 'A'..'Z' onto 'a'..'z', so both cases pass and no other byte value lands in
// that range.
inline bool is_ascii_letter(xmlChar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline void skip_blanks(P* p) {
  while (is_blank(*p->cursor)) ++p->cursor;
}
// Any nonzero errorCode stops the parse; the compile functions check it after each sub-call and
// unwind without adding further steps.
inline bool failed(P* p) { return p->errorCode != 0; }
// lastStep is the index of the step at the root of the most recently compiled subexpression;
// operators save it as their left operand before compiling the right side, and -1 means there is
// no input.
inline int last(P* p) { return p->compiled->lastStep; }
inline void set_last(P* p, int v) { p->compiled->lastStep = v; }

// These ops keep heap strings in ptrArg1 and ptrArg2, which add_step interns when there is a
// dictionary and xmlXPathFreeCompExpr releases when there is not.
bool owns_strings(int op) {
  return op == XPATH_OP_COLLECT || op == XPATH_OP_VARIABLE || op == XPATH_OP_FUNCTION;
}

// Appends a step, taking ownership of p1/p2 (a value for VALUE steps,
// strings for COLLECT, VARIABLE and FUNCTION). Returns its index or -1.
int add_step(P* p, int op, int ch1, int ch2, int i1, int i2, int i3, void* p1, void* p2) {
  xmlXPathCompExpr* comp = p->compiled;
  // On every failure path the passed-in arguments are freed here, so callers never clean up p1 or
  // p2 after handing them over.
  auto drop = [&] {
    if (op == XPATH_OP_VALUE) {
      xmlXPathFreeObject(static_cast<xmlXPathObject*>(p1));
    } else if (owns_strings(op)) {
      xmlFree(p1);
      xmlFree(p2);
    }
  };
  if (comp->stepCount >= comp->stepCapacity) {
    int capacity = comp->stepCapacity;
    // Capacity grows by half, rounded up, from an initial 10: 10 becomes 15, then 23, and never
    // exceeds kMaxSteps.
    int want = capacity == 0 ? 10 : capacity + (capacity + 1) / 2;
    if (want > kMaxSteps) want = kMaxSteps;
    // Once capacity has reached kMaxSteps no reallocation is tried and the add fails as out of
    // memory.
    void* mem = capacity >= kMaxSteps
                    ? nullptr
                    : xmlRealloc(comp->steps, sizeof(xmlXPathStep) * static_cast<size_t>(want));
    if (mem == nullptr) {
      drop();
      perr_memory(p);
      return -1;
    }
    comp->steps = static_cast<xmlXPathStep*>(mem);
    comp->stepCapacity = want;
  }
  // With a dictionary, each owned string is replaced by the dictionary's interned copy and the
  // allocated original is freed; xmlXPathFreeCompExpr then leaves these strings alone because the
  // dictionary owns them.
  if (comp->dict != nullptr && owns_strings(op)) {
    void* args[2] = {p1, p2};
    for (void*& a : args) {
      if (a == nullptr) continue;
      const xmlChar* interned = xmlDictLookup(comp->dict, static_cast<xmlChar*>(a), -1);
      if (interned == nullptr) {
        drop();
        perr_memory(p);
        return -1;
      }
      xmlFree(a);
      a = const_cast<xmlChar*>(interned);
    }
    p1 = args[0];
    p2 = args[1];
  }
  xmlXPathStep& s = comp->steps[comp->stepCount];
  // Zeroing also clears fields not set below, such as funcCacheUri, which xmlXPathFreeCompExpr
  // frees for every step.
  std::memset(&s, 0, sizeof(s));
  s.op = op;
  s.child1 = ch1;
  s.child2 = ch2;
  s.intArg1 = i1;
  s.intArg2 = i2;
  s.intArg3 = i3;
  s.ptrArg1 = p1;
  s.ptrArg2 = p2;
  // The newest step always becomes lastStep, so an operator appended after its operands becomes
  // the root of the combined subexpression.
  comp->lastStep = comp->stepCount;
  return comp->stepCount++;
}

int add(P* p, int op, int ch1, int ch2, int i1 = 0, int i2 = 0, int i3 = 0) {
  return add_step(p, op, ch1, ch2, i1, i2, i3, nullptr, nullptr);
}

void add_dos(P* p) {
  // Appends descendant-or-self::node() with the current last step as input; this is the step `//`
  // expands to, and rewrite may fold it into the step that follows.
  add(p, XPATH_OP_COLLECT, last(p), -1, AXIS_DESCENDANT_OR_SELF, NODE_TEST_TYPE, NODE_TYPE_NODE);
}

// Reads the end of a name at s (NCName, or Name when colons are allowed);
// sets *code to an error number on malformed text.
const xmlChar* name_end(const xmlChar* s, bool colon, int* code) {
  *code = 0;
  // Fast path: a name made only of ASCII letters, digits, '_', '.', '-' (and ':' when allowed) is
  // measured without any UTF-8 decoding.
  const xmlChar* q = s;
  if (is_ascii_letter(*q) || *q == '_') {
    ++q;
    while (is_ascii_letter(*q) || is_digit(*q) || *q == '_' || *q == '.' || *q == '-' ||
           (colon && *q == ':'))
      ++q;
    // Stopping on a byte of 0x80 or more means the name continues with non-ASCII text, so the full
    // loop below resumes from q.
    if (*q < 0x80) return q;
  } else if (*q < 0x80 && !(colon && *q == ':')) {
    // A leading ASCII byte that cannot start a name gives an empty name: s is returned with no
    // error code.
    return s;
  }
  // Full rules for names with non-ASCII characters.
  bool first = q == s;
  for (;;) {
    int len = 4;
    int c;
    if (*q < 0x80) {
      c = *q;
      len = 1;
    } else {
      c = xmlGetUTF8Char(q, &len);
      // Undecodable bytes, and code points outside the XML Char range, abort the whole name with a
      // specific error code and report no name.
      if (c < 0) {
        *code = XPATH_ENCODING_ERROR;
        return s;
      }
      if (!xmlIsChar(static_cast<unsigned>(c))) {
        *code = XPATH_INVALID_CHAR_ERROR;
        return s;
      }
    }
    bool ok;
    if (first) {
      ok = xmlIsLetter(c) || c == '_' || (colon && c == ':');
    } else {
      ok = xmlIsLetter(c) || xmlIsDigit(static_cast<unsigned>(c)) || c == '.' || c == '-' ||
           c == '_' || xmlIsCombining(static_cast<unsigned>(c)) ||
           xmlIsExtender(static_cast<unsigned>(c)) || (colon && c == ':');
    }
    // The first character that fails the rules ends the name, and q points at it.
    if (!ok) return q;
    first = false;
    q += len;
  }
}

xmlChar* parse_name_at(P* p, bool colon) {
  int code;
  const xmlChar* end = name_end(p->cursor, colon, &code);
  if (code != 0) {
    xmlXPathErr(p, code);
    return nullptr;
  }
  // An empty name returns null without raising an error, so callers tell "no name here" from a
  // failure by checking failed(p).
  if (end == p->cursor) return nullptr;
  if (end - p->cursor > kMaxNameLength) {
    xmlXPathErr(p, XPATH_EXPR_ERROR);
    return nullptr;
  }
  xmlChar* name = xmlStrndup(p->cursor, static_cast<int>(end - p->cursor));
  if (name == nullptr) {
    perr_memory(p);
    return nullptr;
  }
  // The cursor moves past the name only after the copy has succeeded.
  p->cursor = end;
  return name;
}

// Parses a quoted literal; returns an owned copy of its text.
xmlChar* parse_literal(P* p) {
  // A literal has no escapes: it runs to the next occurrence of its own opening quote, so 'a"b'
  // holds a double quote.
  xmlChar q = cur(p);
  if (q != '"' && q != '\'') {
    xmlXPathErr(p, XPATH_START_LITERAL_ERROR);
    return nullptr;
  }
  ++p->cursor;
  const xmlChar* start = p->cursor;
  const xmlChar* s = start;
  while (*s != q && *s != 0) {
    if (*s < 0x80) {
      // Control characters other than tab, newline and carriage return are rejected, with the
      // cursor moved to the offending byte so the error position points at it.
      if (*s < 0x20 && !is_blank(*s)) {
        p->cursor = s;
        xmlXPathErr(p, XPATH_INVALID_CHAR_ERROR);
        return nullptr;
      }
      ++s;
      continue;
    }
    int len = 4;
    int c = xmlGetUTF8Char(s, &len);
    if (c < 0 || !xmlIsChar(static_cast<unsigned>(c))) {
      p->cursor = s;
      xmlXPathErr(p, XPATH_INVALID_CHAR_ERROR);
      return nullptr;
    }
    s += len;
  }
  // Reaching the terminator means the closing quote is missing.
  if (*s == 0) {
    p->cursor = s;
    xmlXPathErr(p, XPATH_UNFINISHED_LITERAL_ERROR);
    return nullptr;
  }
  xmlChar* text = xmlStrndup(start, static_cast<int>(s - start));
  if (text == nullptr) {
    perr_memory(p);
    return nullptr;
  }
  // The cursor skips the closing quote; the returned text excludes both quotes.
  p->cursor = s + 1;
  return text;
}

// Predicates, parentheses and function arguments recurse back into the full expression grammar
// through this declaration.
void compile_expr(P* p, bool sort);

void compile_number(P* p) {
  double ret = 0;
  bool ok = false;
  while (is_digit(cur(p))) {
    ret = ret * 10 + (cur(p) - '0');
    ok = true;
    ++p->cursor;
  }
  if (cur(p) == '.') {
    ++p->cursor;
    // A dot needs a digit on at least one side: "5." is 5, while a lone "." is a number error.
    if (!is_digit(cur(p)) && !ok) {
      xmlXPathErr(p, XPATH_NUMBER_ERROR);
      return;
    }
    // Leading fraction zeros are only counted and at most 20 further digits are accumulated;
    // ".0025" gives zeros 2, frac 25, taken 2, and adds 25 / 10^4.
    int zeros = 0;
    while (cur(p) == '0') {
      ++zeros;
      ++p->cursor;
    }
    double frac = 0;
    int taken = 0;
    while (is_digit(cur(p)) && taken < 20) {
      frac = frac * 10 + (cur(p) - '0');
      ++taken;
      ++p->cursor;
    }
    while (is_digit(cur(p))) ++p->cursor;
    ret += frac / std::pow(10.0, zeros + taken);
    ok = true;
  }
  if (!ok) {
    xmlXPathErr(p, XPATH_NUMBER_ERROR);
    return;
  }
  // An optional signed exponent scales the value, so "1.5e3" gives 1500; once the exponent reaches
  // 1000000 further digits are consumed without being added, which keeps the int from overflowing.
  if (cur(p) == 'e' || cur(p) == 'E') {
    ++p->cursor;
    bool neg = false;
    if (cur(p) == '-') {
      neg = true;
      ++p->cursor;
    } else if (cur(p) == '+') {
      ++p->cursor;
    }
    int exponent = 0;
    while (is_digit(cur(p))) {
      if (exponent < 1000000) exponent = exponent * 10 + (cur(p) - '0');
      ++p->cursor;
    }
    ret *= std::pow(10.0, neg ? -exponent : exponent);
  }
  xmlXPathObject* v = xmlXPathNewFloat(ret);
  if (v == nullptr) {
    perr_memory(p);
    return;
  }
  // Numbers are converted once here and stored as a VALUE step; add_step owns the object from now
  // on and frees it if the step cannot be stored.
  add_step(p, XPATH_OP_VALUE, -1, -1, XPATH_VALUE_NUMBER, 0, 0, v, nullptr);
}

void compile_literal(P* p) {
  xmlChar* text = parse_literal(p);
  if (text == nullptr) return;
  xmlXPathObject* v = xmlXPathWrapString(text);
  if (v == nullptr) {
    perr_memory(p);
    return;
  }
  // String literals likewise become a VALUE step holding the parsed text, so nothing is re-parsed
  // at evaluation.
  add_step(p, XPATH_OP_VALUE, -1, -1, XPATH_VALUE_STRING, 0, 0, v, nullptr);
}

// Parses a QName at the cursor into name and prefix (owned); false when
// there is none (an error is raised: `code`, unless one is already set).
bool parse_qname(P* p, xmlChar** name, xmlChar** prefix, int code) {
  *prefix = nullptr;
  *name = parse_name_at(p, false);
  // A colon right after the first NCName makes it the prefix and the next NCName the local name:
  // "ns:f" gives prefix "ns" and name "f".
  if (*name != nullptr && cur(p) == ':') {
    ++p->cursor;
    *prefix = *name;
    *name = parse_name_at(p, false);
  }
  // A missing local part, as in "ns:", frees the prefix too, so on a false return neither output
  // needs freeing.
  if (*name == nullptr) {
    xmlFree(*prefix);
    *prefix = nullptr;
    // An encoding or length error already raised by the name parser is kept rather than replaced
    // by code.
    if (!failed(p)) xmlXPathErr(p, code);
    return false;
  }
  return true;
}

void compile_variable(P* p) {
  ++p->cursor;  // '$'
  xmlChar *name, *prefix;
  if (!parse_qname(p, &name, &prefix, XPATH_VARIABLE_REF_ERROR)) return;
  // With XPATH_FLAG_NO_VARIABLES on the context, any variable reference is rejected at compile
  // time once its name has been parsed.
  if (p->context != nullptr && (p->context->flags & XPATH_FLAG_NO_VARIABLES)) {
    xmlFree(name);
    xmlFree(prefix);
    xmlXPathErr(p, XPATH_FORBID_VARIABLE_ERROR);
    return;
  }
  set_last(p, -1);
  // VARIABLE steps keep the local name in ptrArg1 and the prefix, possibly null, in ptrArg2.
  add_step(p, XPATH_OP_VARIABLE, -1, -1, 0, 0, 0, name, prefix);
}

void compile_function_call(P* p) {
  xmlChar *name, *prefix;
  if (!parse_qname(p, &name, &prefix, XPATH_EXPR_ERROR)) return;
  skip_blanks(p);
  if (cur(p) != '(') {
    xmlFree(name);
    xmlFree(prefix);
    xmlXPathErr(p, XPATH_EXPR_ERROR);
    return;
  }
  ++p->cursor;
  skip_blanks(p);
  // Arguments are normally wrapped in SORT, except for an unprefixed count(), whose result does
  // not depend on node order.
  bool sort = !(prefix == nullptr && xmlStrEqual(name, reinterpret_cast<const xmlChar*>("count")));
  int nargs = 0;
  // Arguments form a chain: each ARG step has the previous ARG as child1 and the argument as
  // child2, so f(a, b) yields ARG(-1, a), ARG(first ARG, b) and a FUNCTION step whose child1 is
  // the second ARG.
  int prev_arg = -1;
  if (cur(p) != ')') {
    for (;;) {
      // Clearing lastStep keeps an argument from taking the previous argument's step as its input.
      set_last(p, -1);
      compile_expr(p, sort);
      if (failed(p)) break;
      prev_arg = add(p, XPATH_OP_ARG, prev_arg, last(p));
      if (failed(p)) break;
      ++nargs;
      skip_blanks(p);
      if (cur(p) == ')') break;
      if (cur(p) != ',') {
        xmlXPathErr(p, XPATH_EXPR_ERROR);
        break;
      }
      ++p->cursor;
      skip_blanks(p);
    }
  }
  // On error the name strings are still owned here, since add_step was never reached.
  if (failed(p)) {
    xmlFree(name);
    xmlFree(prefix);
    return;
  }
  // Without an error the loop ends only on ')', and an empty call is already at ')', so this
  // consumes the closing parenthesis.
  ++p->cursor;  // ')'
  set_last(p, -1);
  // intArg1 records the argument count, 0 for f().
  add_step(p, XPATH_OP_FUNCTION, prev_arg, -1, nargs, 0, 0, name, prefix);
}

// Anything that is not a variable, parenthesised expression, number or literal is taken as a
// function call, since compile_path has already sent location paths elsewhere.
void compile_primary(P* p) {
  skip_blanks(p);
  xmlChar c = cur(p);
  if (c == '$') {
    compile_variable(p);
  } else if (c == '(') {
    ++p->cursor;
    skip_blanks(p);
    // Parentheses only group: the inner expression is compiled with sorting and its root stays
    // lastStep for whatever follows.
    compile_expr(p, true);
    if (failed(p)) return;
    skip_blanks(p);
    if (cur(p) != ')') {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
      return;
    }
    ++p->cursor;
  } else if (is_digit(c) || (c == '.' && is_digit(nxt(p, 1)))) {
    compile_number(p);
  } else if (c == '"' || c == '\'') {
    compile_literal(p);
  } else {
    compile_function_call(p);
  }
  skip_blanks(p);
}

// Predicate (steps) or filter (filter expressions): `[` Expr `]`.
void compile_predicate(P* p, bool filter) {
  skip_blanks(p);
  if (cur(p) != '[') {
    xmlXPathErr(p, XPATH_INVALID_PREDICATE_ERROR);
    return;
  }
  ++p->cursor;
  skip_blanks(p);
  // The step or expression being filtered is saved and the predicate starts from no input; the new
  // step has the saved step as child1 and the predicate as child2, so "[1][2]" nests the second
  // around the first.
  int prev = last(p);
  set_last(p, -1);
  // The filter flag doubles as the sort flag: predicates of filter expressions sort their result,
  // predicates of location steps do not.
  compile_expr(p, filter);
  if (failed(p)) return;
  if (cur(p) != ']') {
    xmlXPathErr(p, XPATH_INVALID_PREDICATE_ERROR);
    return;
  }
  ++p->cursor;
  add(p, filter ? XPATH_OP_FILTER : XPATH_OP_PREDICATE, prev, last(p));
  skip_blanks(p);
}

// A primary followed by any number of predicates, each applied to the result of the one before.
void compile_filter(P* p) {
  compile_primary(p);
  skip_blanks(p);
  while (!failed(p) && cur(p) == '[') compile_predicate(p, true);
}

// Axis names accepted before "::", matched exactly; axis_of returns 0 for any other name, which
// compile_step reads as "not an axis".
constexpr struct {
  const char* name;
  int axis;
} kAxes[] = {
    {"ancestor", AXIS_ANCESTOR},
    {"ancestor-or-self", AXIS_ANCESTOR_OR_SELF},
    {"attribute", AXIS_ATTRIBUTE},
    {"child", AXIS_CHILD},
    {"descendant", AXIS_DESCENDANT},
    {"descendant-or-self", AXIS_DESCENDANT_OR_SELF},
    {"following", AXIS_FOLLOWING},
    {"following-sibling", AXIS_FOLLOWING_SIBLING},
    {"namespace", AXIS_NAMESPACE},
    {"parent", AXIS_PARENT},
    {"preceding", AXIS_PRECEDING},
    {"preceding-sibling", AXIS_PRECEDING_SIBLING},
    {"self", AXIS_SELF},
};

int axis_of(const xmlChar* name) {
  for (const auto& a : kAxes)
    if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>(a.name))) return a.axis;
  return 0;
}

// The node test after the axis; `name` is a pending NCName or null. On
// success fills test, type, prefix and name (owned).
bool compile_node_test(P* p, int* test, int* type, xmlChar** prefix, xmlChar** name) {
  *test = NODE_TEST_NONE;
  *type = 0;
  *prefix = nullptr;
  // A non-null *name is a name compile_step already parsed but did not use as an axis.
  skip_blanks(p);
  // A bare '*' is allowed only when no name is pending, and needs no name.
  if (*name == nullptr && cur(p) == '*') {
    ++p->cursor;
    *test = NODE_TEST_ALL;
    return true;
  }
  if (*name == nullptr) {
    *name = parse_name_at(p, false);
    if (*name == nullptr) {
      if (!failed(p)) xmlXPathErr(p, XPATH_EXPR_ERROR);
      return false;
    }
  }
  // Blanks may sit between a node-type name and its '(', so q looks past them without moving the
  // cursor yet.
  const xmlChar* after = p->cursor;
  const xmlChar* q = after;
  while (is_blank(*q)) ++q;
  if (*q == '(') {
    p->cursor = q + 1;
    skip_blanks(p);
    auto is = [&](const char* s) {
      return xmlStrEqual(*name, reinterpret_cast<const xmlChar*>(s));
    };
    *test = NODE_TEST_TYPE;
    // Only these four names may be followed by '('; any other name there is an error, since a
    // function call cannot appear as a step.
    if (is("comment")) {
      *type = NODE_TYPE_COMMENT;
    } else if (is("node")) {
      *type = NODE_TYPE_NODE;
    } else if (is("text")) {
      *type = NODE_TYPE_TEXT;
    } else if (is("processing-instruction")) {
      *type = NODE_TYPE_PI;
      // processing-instruction may carry a quoted target; the literal replaces the name and the
      // test becomes NODE_TEST_PI, so processing-instruction('x') stores name "x".
      if (cur(p) != ')') {
        xmlChar* target = parse_literal(p);
        if (target == nullptr) return false;
        xmlFree(*name);
        *name = target;
        *test = NODE_TEST_PI;
        skip_blanks(p);
      }
    } else {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
      return false;
    }
    if (cur(p) != ')') {
      xmlXPathErr(p, XPATH_UNCLOSED_ERROR);
      return false;
    }
    ++p->cursor;
    // A plain type test such as text() keeps no name, so the collect step's name pointer is null.
    if (*test == NODE_TEST_TYPE) {
      xmlFree(*name);
      *name = nullptr;
    }
    return true;
  }
  // A prefix needs the colon directly after it, without blanks: "p:*" becomes NODE_TEST_ALL with
  // prefix p, and "p:x" NODE_TEST_NAME with name x.
  if (*after == ':') {
    p->cursor = after + 1;
    *prefix = *name;
    *name = nullptr;
    if (cur(p) == '*') {
      ++p->cursor;
      *test = NODE_TEST_ALL;
    } else {
      *name = parse_name_at(p, false);
      if (*name == nullptr) {
        if (!failed(p)) xmlXPathErr(p, XPATH_EXPR_ERROR);
        return false;
      }
      *test = NODE_TEST_NAME;
    }
    // With XPATH_FLAG_CHECK_NS the prefix must resolve through xmlXPathNsLookup at compile time;
    // without the flag unresolved prefixes pass here.
    if (p->context != nullptr && (p->context->flags & XPATH_FLAG_CHECK_NS) &&
        xmlXPathNsLookup(p->context, *prefix) == nullptr) {
      xmlXPathErr(p, XPATH_UNDEF_PREFIX_ERROR);
      return false;
    }
    return true;
  }
  *test = NODE_TEST_NAME;
  return true;
}

void compile_step(P* p) {
  skip_blanks(p);
  // ".." is parent::node() on the current input, while "." adds no step at all because the current
  // input already is the context node.
  if (cur(p) == '.' && nxt(p, 1) == '.') {
    p->cursor += 2;
    skip_blanks(p);
    add(p, XPATH_OP_COLLECT, last(p), -1, AXIS_PARENT, NODE_TEST_TYPE, NODE_TYPE_NODE);
    return;
  }
  if (cur(p) == '.') {
    ++p->cursor;
    skip_blanks(p);
    return;
  }
  xmlChar* name = nullptr;
  int axis = AXIS_CHILD;
  // '*' skips name parsing so compile_node_test sees it directly.
  if (cur(p) != '*') {
    name = parse_name_at(p, false);
    if (failed(p)) return;
    if (name != nullptr) {
      int a = axis_of(name);
      // The position right after the name is kept so that, when no "::" follows, the skipped
      // blanks are given back and compile_node_test can check for ':' or '(' right after the name.
      const xmlChar* after = p->cursor;
      skip_blanks(p);
      // A name is an axis only if it is listed in kAxes and "::" follows; otherwise it stays
      // pending as the node-test name.
      if (a != 0 && cur(p) == ':' && nxt(p, 1) == ':') {
        p->cursor += 2;
        axis = a;
        xmlFree(name);
        name = nullptr;
      } else {
        p->cursor = after;
      }
    } else if (cur(p) == '@') {
      ++p->cursor;
      axis = AXIS_ATTRIBUTE;
    }
  }
  int test, type;
  xmlChar* prefix;
  // On failure compile_node_test may leave a name or a prefix set, so both are freed here.
  if (!compile_node_test(p, &test, &type, &prefix, &name)) {
    xmlFree(name);
    xmlFree(prefix);
    return;
  }
  skip_blanks(p);
  // The step's input is whatever preceded it; predicates then start from no input, so their chain
  // becomes child2 of the COLLECT step.
  int input = last(p);
  set_last(p, -1);
  while (!failed(p) && cur(p) == '[') compile_predicate(p, false);
  if (failed(p)) {
    xmlFree(name);
    xmlFree(prefix);
    return;
  }
  // COLLECT layout: child1 input, child2 predicate chain, intArg1 axis, intArg2 test kind, intArg3
  // node type, ptrArg1 prefix, ptrArg2 name.
  add_step(p, XPATH_OP_COLLECT, input, last(p), axis, test, type, prefix, name);
}

// Steps joined by '/' each take the previous step as input, and '//' inserts a
// descendant-or-self::node() step between them, so "a//b" compiles to child a, descendant-or-self,
// child b.
void compile_relative_path(P* p) {
  skip_blanks(p);
  // A leading '/' or '//' is accepted too, for relative paths that follow a filter expression or
  // the root.
  if (cur(p) == '/' && nxt(p, 1) == '/') {
    p->cursor += 2;
    skip_blanks(p);
    add_dos(p);
  } else if (cur(p) == '/') {
    ++p->cursor;
    skip_blanks(p);
  }
  compile_step(p);
  skip_blanks(p);
  while (!failed(p) && cur(p) == '/') {
    if (nxt(p, 1) == '/') {
      p->cursor += 2;
      skip_blanks(p);
      add_dos(p);
    } else {
      ++p->cursor;
      skip_blanks(p);
    }
    if (failed(p)) return;
    compile_step(p);
    skip_blanks(p);
  }
}

void compile_location_path(P* p) {
  if (cur(p) != '/') {
    compile_relative_path(p);
    return;
  }
  // Each '/' not followed by something that can start a step selects just the root, as for "/"
  // alone.
  while (!failed(p) && cur(p) == '/') {
    if (nxt(p, 1) == '/') {
      p->cursor += 2;
      skip_blanks(p);
      add_dos(p);
      if (failed(p)) return;
      compile_relative_path(p);
    } else {
      ++p->cursor;
      skip_blanks(p);
      xmlChar c = cur(p);
      // Characters that can begin a step: ASCII letters, any non-ASCII byte, '_', '.', '@' and
      // '*'.
      if (c != 0 &&
          (is_ascii_letter(c) || c >= 0x80 || c == '_' || c == '.' || c == '@' || c == '*'))
        compile_relative_path(p);
    }
  }
}

// Decides between a location path and a filter expression by peeking ahead, before any step is
// added.
void compile_path(P* p) {
  skip_blanks(p);
  xmlChar c = cur(p);
  bool lpath;
  // Variables, parentheses, numbers and literals always begin a filter expression.
  if (c == '$' || c == '(' || is_digit(c) || c == '\'' || c == '"' ||
      (c == '.' && is_digit(nxt(p, 1)))) {
    lpath = false;
  } else if (c == '*' || c == '/' || c == '@' || c == '.') {
    lpath = true;
  } else {
    // For a leading name a full Name with colons is scanned, so "child::x" and "ns:f" are seen
    // whole.
    int code;
    const xmlChar* end = name_end(p->cursor, true, &code);
    if (code != 0) {
      xmlXPathErr(p, code);
      return;
    }
    if (end == p->cursor) {
      xmlXPathErr(p, XPATH_EXPR_ERROR);
      return;
    }
    bool has_axis = false;
    // "::" inside the scanned name marks an axis step.
    for (const xmlChar* q = p->cursor; q + 1 < end; ++q)
      if (q[0] == ':' && q[1] == ':') has_axis = true;
    if (has_axis) {
      lpath = true;
    } else {
      const xmlChar* q = end;
      while (is_blank(*q)) ++q;
      // A name followed by '(' is a location step only for node(), text(), comment() and
      // processing-instruction(); anything else is a function call, so "count(x)" is a filter and
      // "text()" a path.
      if (*q == '(') {
        xmlChar* name = xmlStrndup(p->cursor, static_cast<int>(end - p->cursor));
        if (name == nullptr) {
          perr_memory(p);
          return;
        }
        lpath = xmlXPathIsNodeType(name) != 0;
        xmlFree(name);
      } else {
        // A bare name such as "a" or "ns:a" is a name test.
        lpath = true;
      }
    }
  }
  if (lpath) {
    // A location path starts from the document root for '/' and from the context node otherwise;
    // its steps chain onto this step.
    add(p, cur(p) == '/' ? XPATH_OP_ROOT : XPATH_OP_NODE, -1, -1);
    if (failed(p)) return;
    compile_location_path(p);
    return;
  }
  compile_filter(p);
  if (failed(p)) return;
  skip_blanks(p);
  // A filter expression may be followed by '/' or '//' and a relative path whose first step takes
  // the filter's result as input, as in "$v/a".
  if (cur(p) == '/' && nxt(p, 1) == '/') {
    p->cursor += 2;
    skip_blanks(p);
    add_dos(p);
    if (failed(p)) return;
    compile_relative_path(p);
  } else if (cur(p) == '/') {
    ++p->cursor;
    skip_blanks(p);
    compile_relative_path(p);
  }
}

void compile_union(P* p) {
  compile_path(p);
  skip_blanks(p);
  while (!failed(p) && cur(p) == '|') {
    // The left path's root is saved before the right path is compiled, and both become children of
    // a UNION step, so "a | b | c" nests as UNION(UNION(a, b), c).
    int left = last(p);
    add(p, XPATH_OP_NODE, -1, -1);
    ++p->cursor;
    skip_blanks(p);
    compile_path(p);
    if (failed(p)) return;
    add(p, XPATH_OP_UNION, left, last(p));
    skip_blanks(p);
  }
}

void compile_unary(P* p) {
  skip_blanks(p);
  // Consecutive minus signs are counted: an odd count stores intArg1 2 and an even count 3, so
  // "--x" gets 3; binary PLUS uses 0 for subtraction and 1 for addition.
  int minus = 0;
  while (cur(p) == '-') {
    ++minus;
    ++p->cursor;
    skip_blanks(p);
  }
  compile_union(p);
  if (failed(p)) return;
  if (minus > 0) add(p, XPATH_OP_PLUS, last(p), -1, (minus & 1) ? 2 : 3);
}

void compile_multiplicative(P* p) {
  compile_unary(p);
  skip_blanks(p);
  for (;;) {
    if (failed(p)) return;
    int op;
    if (cur(p) == '*') {
      // Operator codes in intArg1: 0 for '*', 1 for div, 2 for mod; div and mod are matched on
      // their three letters.
      op = 0;
      ++p->cursor;
    } else if (cur(p) == 'd' && nxt(p, 1) == 'i' && nxt(p, 2) == 'v') {
      op = 1;
      p->cursor += 3;
    } else if (cur(p) == 'm' && nxt(p, 1) == 'o' && nxt(p, 2) == 'd') {
      op = 2;
      p->cursor += 3;
    } else {
      return;
    }
    skip_blanks(p);
    // Operators of equal precedence combine left to right, so "a*b*c" becomes MULT(MULT(a, b), c).
    int left = last(p);
    compile_unary(p);
    if (failed(p)) return;
    add(p, XPATH_OP_MULT, left, last(p), op);
    skip_blanks(p);
  }
}

void compile_additive(P* p) {
  compile_multiplicative(p);
  skip_blanks(p);
  while (!failed(p) && (cur(p) == '+' || cur(p) == '-')) {
    int plus = cur(p) == '+';
    ++p->cursor;
    skip_blanks(p);
    int left = last(p);
    compile_multiplicative(p);
    if (failed(p)) return;
    add(p, XPATH_OP_PLUS, left, last(p), plus);
    skip_blanks(p);
  }
}

void compile_relational(P* p) {
  compile_additive(p);
  skip_blanks(p);
  while (!failed(p) && (cur(p) == '<' || cur(p) == '>')) {
    // intArg1 is 1 for '<' and 0 for '>'; intArg2 is 1 when strict and 0 when '=' follows, so ">="
    // stores 0 and 0.
    int inf = cur(p) == '<';
    int strict = nxt(p, 1) != '=';
    p->cursor += strict ? 1 : 2;
    skip_blanks(p);
    int left = last(p);
    compile_additive(p);
    if (failed(p)) return;
    add(p, XPATH_OP_CMP, left, last(p), inf, strict);
    skip_blanks(p);
  }
}

void compile_equality(P* p) {
  compile_relational(p);
  skip_blanks(p);
  while (!failed(p) && (cur(p) == '=' || (cur(p) == '!' && nxt(p, 1) == '='))) {
    // intArg1 is 1 for '=' and 0 for '!='.
    int eq = cur(p) == '=';
    p->cursor += eq ? 1 : 2;
    skip_blanks(p);
    int left = last(p);
    compile_relational(p);
    if (failed(p)) return;
    add(p, XPATH_OP_EQUAL, left, last(p), eq);
    skip_blanks(p);
  }
}

void compile_and(P* p) {
  compile_equality(p);
  skip_blanks(p);
  while (!failed(p) && cur(p) == 'a' && nxt(p, 1) == 'n' && nxt(p, 2) == 'd') {
    p->cursor += 3;
    skip_blanks(p);
    int left = last(p);
    compile_equality(p);
    if (failed(p)) return;
    add(p, XPATH_OP_AND, left, last(p));
    skip_blanks(p);
  }
}

// Lowest precedence level, 'or'; every nested expression passes through here, which is where the
// nesting limit is enforced.
void compile_expr(P* p, bool sort) {
  xmlXPathContext* c = p->context;
  if (c != nullptr) {
    if (c->depth >= kMaxRecursion) {
      xmlXPathErr(p, XPATH_RECURSION_LIMIT_EXCEEDED);
      return;
    }
    // Each nesting level adds 10 to the shared depth counter, and the same 10 is taken off at the
    // end even when a sub-expression failed.
    c->depth += 10;
  }
  compile_and(p);
  skip_blanks(p);
  while (!failed(p) && cur(p) == 'o' && nxt(p, 1) == 'r') {
    p->cursor += 2;
    skip_blanks(p);
    int left = last(p);
    compile_and(p);
    if (failed(p)) break;
    add(p, XPATH_OP_OR, left, last(p));
    skip_blanks(p);
  }
  // When sorting is requested the result gets a SORT step unless it is a constant VALUE, which is
  // never a node set; nothing is added when there is no step.
  if (!failed(p) && sort && last(p) >= 0 && p->compiled->steps[last(p)].op != XPATH_OP_VALUE)
    add(p, XPATH_OP_SORT, last(p), -1);
  if (c != nullptr) c->depth -= 10;
}

// Recognises exactly the step add_dos produces: descendant-or-self::node() without predicates.
bool is_dos_node(const xmlXPathStep& s) {
  return s.op == XPATH_OP_COLLECT && s.child2 == -1 && s.intArg1 == AXIS_DESCENDANT_OR_SELF &&
         s.intArg2 == NODE_TEST_TYPE && s.intArg3 == NODE_TYPE_NODE;
}

// Folds `//` (descendant-or-self::node()) into a following child, self,
// descendant or descendant-or-self step without predicates.
void rewrite(xmlXPathCompExpr* comp, xmlXPathContext* c, int i) {
  // An explicit stack keeps deep expressions off the call stack.
  struct Item {
    int step;
  };
  int* stack = static_cast<int*>(xmlMalloc(sizeof(int) * static_cast<size_t>(comp->stepCount)));
  if (stack == nullptr) return;  // benign: the expression runs unrewritten
  (void)c;
  int sp = 0;
  // Each step is referenced once, so the walk visits at most stepCount steps.
  stack[sp++] = i;
  while (sp > 0) {
    int k = stack[--sp];
    if (k < 0 || k >= comp->stepCount) continue;
    xmlXPathStep& s = comp->steps[k];
    // VALUE steps have no children to walk.
    if (s.op == XPATH_OP_VALUE) continue;
    // A predicate-free step fed directly by a `//` step absorbs it: child and descendant steps
    // become descendant on the `//` step's own input, self and descendant-or-self become
    // descendant-or-self, and other axes such as attribute keep both steps. The absorbed step
    // stays in the array and is freed with it.
    if (s.op == XPATH_OP_COLLECT && s.child2 == -1 && s.child1 >= 0 &&
        is_dos_node(comp->steps[s.child1])) {
      int axis = s.intArg1;
      if (axis == AXIS_CHILD || axis == AXIS_DESCENDANT) {
        s.child1 = comp->steps[s.child1].child1;
        s.intArg1 = AXIS_DESCENDANT;
      } else if (axis == AXIS_SELF || axis == AXIS_DESCENDANT_OR_SELF) {
        s.child1 = comp->steps[s.child1].child1;
        s.intArg1 = AXIS_DESCENDANT_OR_SELF;
      }
    }
    // The walk stops rather than push past the stack's capacity.
    if (sp + 2 > comp->stepCount) break;
    if (s.child2 >= 0) stack[sp++] = s.child2;
    if (s.child1 >= 0) stack[sp++] = s.child1;
  }
  xmlFree(stack);
}

// Axis labels indexed directly by intArg1 values 1 to 13; index 0 is not printed.
const char* const kAxisNames[] = {"",
                                  " 'ancestors' ",
                                  " 'ancestors-or-self' ",
                                  " 'attributes' ",
                                  " 'child' ",
                                  " 'descendant' ",
                                  " 'descendant-or-self' ",
                                  " 'following' ",
                                  " 'following-siblings' ",
                                  " 'namespace' ",
                                  " 'parent' ",
                                  " 'preceding' ",
                                  " 'preceding-sibling' ",
                                  " 'self' "};
// Node-test labels indexed directly by intArg2 values 0 to 5.
const char* const kTestNames[] = {"'none' ", "'type' ",      "'PI' ",
                                  "'all' ",  "'namespace' ", "'name' "};

void dump_indent(FILE* out, int depth) {
  // Indentation is capped at 25 levels of two spaces.
  if (depth > 25) depth = 25;
  for (int i = 0; i < depth; ++i) std::fputs("  ", out);
}

void dump_step(FILE* out, xmlXPathCompExpr* comp, int k, int depth) {
  // Depth is bounded by the compiler's nesting limit.
  dump_indent(out, depth);
  if (k < 0 || k >= comp->stepCount) {
    std::fputs("Step is NULL\n", out);
    return;
  }
  const xmlXPathStep& s = comp->steps[k];
  auto str = [](void* v) { return static_cast<const char*>(v); };
  switch (s.op) {
    case XPATH_OP_END:
      std::fputs("END", out);
      break;
    case XPATH_OP_AND:
      std::fputs("AND", out);
      break;
    case XPATH_OP_OR:
      std::fputs("OR", out);
      break;
    case XPATH_OP_EQUAL:
      std::fputs(s.intArg1 ? "EQUAL =" : "EQUAL !=", out);
      break;
    case XPATH_OP_CMP:
      std::fputs(s.intArg1 ? "CMP <" : "CMP >", out);
      if (!s.intArg2) std::fputs("=", out);
      break;
    case XPATH_OP_PLUS: {
      const char* t[] = {"PLUS -", "PLUS +", "PLUS unary -", "PLUS unary - -"};
      std::fputs(s.intArg1 >= 0 && s.intArg1 <= 3 ? t[s.intArg1] : "PLUS", out);
      break;
    }
    case XPATH_OP_MULT: {
      const char* t[] = {"MULT *", "MULT div", "MULT mod"};
      std::fputs(s.intArg1 >= 0 && s.intArg1 <= 2 ? t[s.intArg1] : "MULT", out);
      break;
    }
    case XPATH_OP_UNION:
      std::fputs("UNION", out);
      break;
    case XPATH_OP_ROOT:
      std::fputs("ROOT", out);
      break;
    case XPATH_OP_NODE:
      std::fputs("NODE", out);
      break;
    case XPATH_OP_COLLECT: {
      std::fputs("COLLECT ", out);
      if (s.intArg1 >= 1 && s.intArg1 <= 13) std::fputs(kAxisNames[s.intArg1], out);
      if (s.intArg2 >= 0 && s.intArg2 <= 5) std::fputs(kTestNames[s.intArg2], out);
      switch (s.intArg3) {
        case NODE_TYPE_NODE:
          std::fputs("'node' ", out);
          break;
        case NODE_TYPE_TEXT:
          std::fputs("'text' ", out);
          break;
        case NODE_TYPE_PI:
          std::fputs("'PI' ", out);
          break;
        case NODE_TYPE_COMMENT:
          std::fputs("'comment' ", out);
          break;
        default:
          break;
      }
      if (s.ptrArg1 != nullptr) std::fprintf(out, "%s:", str(s.ptrArg1));
      if (s.ptrArg2 != nullptr) std::fputs(str(s.ptrArg2), out);
      break;
    }
    case XPATH_OP_VALUE:
      std::fputs("ELEM ", out);
      xmlXPathDebugDumpObject(out, static_cast<xmlXPathObject*>(s.ptrArg1), 0);
      break;
    case XPATH_OP_VARIABLE:
      if (s.ptrArg2 != nullptr) {
        std::fprintf(out, "VARIABLE %s:%s", str(s.ptrArg2), str(s.ptrArg1));
      } else {
        std::fprintf(out, "VARIABLE %s", str(s.ptrArg1));
      }
      break;
    case XPATH_OP_FUNCTION:
      if (s.ptrArg2 != nullptr) {
        std::fprintf(out, "FUNCTION %s:%s(%d args)", str(s.ptrArg2), str(s.ptrArg1), s.intArg1);
      } else {
        std::fprintf(out, "FUNCTION %s(%d args)", str(s.ptrArg1), s.intArg1);
      }
      break;
    case XPATH_OP_ARG:
      std::fputs("ARG", out);
      break;
    case XPATH_OP_PREDICATE:
      std::fputs("PREDICATE", out);
      break;
    case XPATH_OP_FILTER:
      std::fputs("FILTER", out);
      break;
    case XPATH_OP_SORT:
      std::fputs("SORT", out);
      break;
    default:
      std::fprintf(out, "UNKNOWN %d\n", s.op);
      return;
  }
  // VALUE output ends with the newline printed by xmlXPathDebugDumpObject, and VALUE steps have no
  // children, so neither is added here.
  if (s.op != XPATH_OP_VALUE) std::fputs("\n", out);
  if (s.op == XPATH_OP_VALUE) return;
  // Children print one level deeper, child1 before child2.
  if (s.child1 >= 0) dump_step(out, comp, s.child1, depth + 1);
  if (s.child2 >= 0) dump_step(out, comp, s.child2, depth + 1);
}

}  // namespace

// The depth counter is restored to its entry value, trailing text after a complete expression is
// an error, and rewrite runs from the root step only when there is more than one step.
void compile_into(xmlXPathParserContext* p) {
  xmlXPathContext* c = p->context;
  int depth = c != nullptr ? c->depth : 0;
  compile_expr(p, true);
  if (c != nullptr) c->depth = depth;
  if (failed(p)) return;
  skip_blanks(p);
  if (cur(p) != 0) {
    xmlXPathErr(p, XPATH_EXPR_ERROR);
    return;
  }
  if (p->compiled->stepCount > 1 && p->compiled->lastStep >= 0)
    rewrite(p->compiled, c, p->compiled->lastStep);
}

}  // namespace qx::xpath

using namespace qx::xpath;

extern "C" {

QUARNIX_API xmlXPathCompExprPtr xmlXPathCtxtCompile(xmlXPathContextPtr ctxt, const xmlChar* str) {
  xmlInitParser();
  if (str == nullptr) return nullptr;
  xmlXPathContext* own = nullptr;
  // Without a caller context a temporary one is created and freed before returning; freeing own
  // does nothing when the caller supplied a context.
  if (ctxt == nullptr) {
    own = xmlXPathNewContext(nullptr);
    if (own == nullptr) return nullptr;
    ctxt = own;
  }
  xmlXPathCompExpr* comp = nullptr;
  xmlXPathParserContext* p = xmlXPathNewParserContext(str, ctxt);
  if (p != nullptr) {
    compile_into(p);
    if (p->errorCode == 0) {
      comp = p->compiled;
      comp->exprText = xmlStrdup(str);
      if (comp->exprText == nullptr) {
        perr_memory(p);
        comp = nullptr;
      } else {
        // Detaching the compiled expression keeps xmlXPathFreeParserContext from freeing it; on
        // any error it stays attached, is freed there, and the caller gets null.
        p->compiled = nullptr;
      }
    }
    xmlXPathFreeParserContext(p);
  }
  xmlXPathFreeContext(own);
  return comp;
}

QUARNIX_API xmlXPathCompExprPtr xmlXPathCompile(const xmlChar* str) {
  return xmlXPathCtxtCompile(nullptr, str);
}

QUARNIX_API void xmlXPathFreeCompExpr(xmlXPathCompExprPtr comp) {
  if (comp == nullptr) return;
  for (int i = 0; i < comp->stepCount; ++i) {
    xmlXPathStep& s = comp->steps[i];
    if (s.op == XPATH_OP_VALUE) {
      xmlXPathFreeObject(static_cast<xmlXPathObject*>(s.ptrArg1));
    } else if (owns_strings(s.op) && comp->dict == nullptr) {
      xmlFree(s.ptrArg1);
      xmlFree(s.ptrArg2);
    }
    xmlFree(s.funcCacheUri);
  }
  xmlFree(comp->steps);
  xmlFree(comp->exprText);
  xmlDictFree(comp->dict);
  xmlFree(comp);
}

QUARNIX_API xmlChar* xmlXPathParseNCName(xmlXPathParserContextPtr ctxt) {
  // Returns null both when no name is at the cursor and on error; only the context's error code
  // tells them apart.
  if (ctxt == nullptr || ctxt->cursor == nullptr) return nullptr;
  return parse_name_at(ctxt, false);
}

QUARNIX_API xmlChar* xmlXPathParseName(xmlXPathParserContextPtr ctxt) {
  if (ctxt == nullptr || ctxt->cursor == nullptr) return nullptr;
  // Same as xmlXPathParseNCName, but the name may contain colons.
  return parse_name_at(ctxt, true);
}

QUARNIX_API int xmlXPathIsNodeType(const xmlChar* name) {
  if (name == nullptr) return 0;
  // These names are node-type tests rather than function names when followed by '('.
  for (const char* t : {"node", "text", "comment", "processing-instruction"})
    if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>(t))) return 1;
  return 0;
}

QUARNIX_API void xmlXPathDebugDumpCompExpr(FILE* output, xmlXPathCompExprPtr comp, int depth) {
  if (output == nullptr || comp == nullptr) return;
  dump_indent(output, depth);
  std::fprintf(output, "Compiled Expression : %d elements\n", comp->stepCount);
  // Dumping starts at lastStep, the root of the step tree, and recurses through child indices.
  dump_step(output, comp, comp->lastStep, depth + 1);
}

}  // extern "C"
