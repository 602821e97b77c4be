// The XPath interface around evaluation: errors with their numbers and
// offsets, limits, compiled step shapes, registries and hooks, node-set
// operations, conversions, and allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "xpath/xpath_test_util.h"

namespace qxtest {
namespace {

// What the XPath error handler received: the error code, int1 (the offset checked against the
// table), and how many times it was called. It is reset before each case.
struct Captured {
  int code = 0;
  int offset = -1;
  int calls = 0;
};

void capture(void* data, const xmlError* err) {
  auto* c = static_cast<Captured*>(data);
  c->code = err->code;
  c->offset = err->int1;
  ++c->calls;
}

// A printf-style generic handler that appends each formatted message to a std::string. Output
// longer than 511 bytes per call is cut off by vsnprintf.
void collect_generic(void* data, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  char buf[512];
  vsnprintf(buf, sizeof(buf), msg, args);
  va_end(args);
  *static_cast<std::string*>(data) += buf;
}

// Each test gets a fresh parse of mixed.xml and a new context whose errors go to err_.
class XPathApi : public testing::Test {
 protected:
  void SetUp() override {
    doc_ = load_fixture("mixed.xml");
    ASSERT_NE(doc_, nullptr);
    ctxt_ = xmlXPathNewContext(doc_);
    ASSERT_NE(ctxt_, nullptr);
    // The document node is the context node, so relative paths start above the root element.
    ctxt_->node = reinterpret_cast<xmlNode*>(doc_);
    xmlXPathSetErrorHandler(ctxt_, capture, &err_);
  }
  void TearDown() override {
    xmlXPathFreeContext(ctxt_);
    xmlFreeDoc(doc_);
  }
  xmlDoc* doc_ = nullptr;
  xmlXPathContext* ctxt_ = nullptr;
  Captured err_;
};

// The expected code is added to 1200 when compared. The offset is where parsing stopped: for "a!b"
// it is 1, the '!', and for "'abc" it is 4, the end of the unterminated string.
struct ErrorCase {
  const char* expr;
  int code;    // XPath error number
  int offset;  // cursor offset reported, -1 to skip
};

constexpr ErrorCase kErrors[] = {
    {"", 7, 0},
    {"a!b", 7, 1},
    {"1.2.3", 7, 3},
    {"'abc", 2, 4},
    {"\"abc", 2, 4},
    {"$", 4, 1},
    {"$x", 5, -1},
    {"foo()", 9, -1},
    {"concat('a')", 12, -1},
    {"count(1)", 11, -1},
    {"a[1", 6, 3},
    {"processing-instruction(1)", 3, -1},
    {"text(", 8, -1},
    {"bogus::a", 7, -1},
    {"(1", 7, 2},
    {"f(1,)", 7, -1},
    {"1 | 2", 11, -1},
    {"last()", 13, -1},
    {"position()", 14, -1},
    {"//*[", 7, -1},
    {"a/", 7, -1},
    {"@", 7, -1},
    {"a::b", 7, -1},
    {"'\x01'", 21, 1},
    {"\xC3", 20, 0},
    {"child::\xEF\xBF\xBF", 21, -1},
    {"substring('a')", 12, -1},
    {"translate('a', 'b')", 12, -1},
    {"true(1)", 12, -1},
    {"local-name(1)", 11, -1},
    {"sum('a')", 11, -1},
    {"//b | 'x'", 11, -1},
};

// Every case must yield a null result and exactly one handler call. The same code must also appear
// in the context's lastError within the XPath domain.
TEST_F(XPathApi, ErrorNumbersAndOffsets) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.expr);
    err_ = Captured{};
    xmlXPathObject* v = xmlXPathEval(X(c.expr), ctxt_);
    EXPECT_EQ(v, nullptr);
    xmlXPathFreeObject(v);
    EXPECT_EQ(err_.code, 1200 + c.code);
    EXPECT_EQ(err_.calls, 1) << "only the first error is reported";
    EXPECT_EQ(ctxt_->lastError.code, 1200 + c.code);
    EXPECT_EQ(ctxt_->lastError.domain, XML_FROM_XPATH);
    if (c.offset >= 0) {
      EXPECT_EQ(err_.offset, c.offset);
    }
  }
}

TEST_F(XPathApi, ErrorMessageGoesToTheGenericChannelWithACaret) {
  // Without a structured handler, the message goes to the generic channel. It includes the
  // expression and a caret line with six spaces before the caret.
  xmlXPathSetErrorHandler(ctxt_, nullptr, nullptr);
  std::string out;
  xmlSetGenericErrorFunc(&out, collect_generic);
  EXPECT_EQ(xmlXPathEval(X("1 + @ + 2"), ctxt_), nullptr);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  EXPECT_NE(out.find("Invalid expression"), std::string::npos) << out;
  EXPECT_NE(out.find("1 + @ + 2\n      ^\n"), std::string::npos) << out;
}

// For example, nested("(", "1", ")", 2) returns "((1))".
std::string nested(const char* open, const char* mid, const char* close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += mid;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

TEST_F(XPathApi, RecursionLimit) {
  struct {
    const char* open;
    const char* mid;
    const char* close;
  } shapes[] = {{"(", "1", ")"}, {"a[", "1", "]"}, {"not(", "1", ")"}, {"-(", "1", ")"}};
  // Each nesting shape is tried twice. At 200 levels it evaluates; at 600 it fails with the
  // recursion error. depth must be back at 0 afterwards so the context stays usable.
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.open);
    err_ = Captured{};
    std::string ok = nested(s.open, s.mid, s.close, 200);
    xmlXPathObject* v = xmlXPathEval(X(ok.c_str()), ctxt_);
    EXPECT_NE(v, nullptr);
    xmlXPathFreeObject(v);
    std::string deep = nested(s.open, s.mid, s.close, 600);
    EXPECT_EQ(xmlXPathEval(X(deep.c_str()), ctxt_), nullptr);
    EXPECT_EQ(err_.code, 1200 + XPATH_RECURSION_LIMIT_EXCEEDED);
    EXPECT_EQ(ctxt_->depth, 0);
  }
  // Long operator chains compile iteratively; evaluating one deeper than
  // the limit stops with the recursion error, not a crash.
  std::string wide = "1";
  for (int i = 0; i < 20000; ++i) wide += "+1";
  err_ = Captured{};
  EXPECT_EQ(xmlXPathEval(X(wide.c_str()), ctxt_), nullptr);
  EXPECT_EQ(err_.code, 1200 + XPATH_RECURSION_LIMIT_EXCEEDED);
  std::string some = "1";
  // A chain of 1000 additions of 1 onto 1 gives 1001, which is still inside the limit.
  for (int i = 0; i < 1000; ++i) some += "+1";
  xmlXPathObject* v = xmlXPathEval(X(some.c_str()), ctxt_);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->numberValue, 1001);
  xmlXPathFreeObject(v);
}

TEST_F(XPathApi, OperationLimit) {
  ctxt_->opLimit = 10;
  EXPECT_EQ(xmlXPathEval(X("//*"), ctxt_), nullptr);
  EXPECT_EQ(err_.code, 1200 + XPATH_OP_LIMIT_EXCEEDED);
  EXPECT_EQ(ctxt_->opCount, 10u);
  ctxt_->opLimit = 50;
  ctxt_->opCount = 0;
  err_ = Captured{};
  // Even a single translate call fails under a limit of 50, so work done inside a function counts
  // toward opCount.
  EXPECT_EQ(xmlXPathEval(X("translate('"
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                           "aaaaaaaaaaaaaaaaa',"
                           "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
                           "bbbbbbbbbbbbbbbbbb', 'c')"),
                         ctxt_),
            nullptr);
  // A limit of 0 means unlimited, so the same query now returns all 10 elements.
  ctxt_->opLimit = 0;
  xmlXPathObject* v = xmlXPathEval(X("//*"), ctxt_);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->nodes->nodeCount, 10);
  xmlXPathFreeObject(v);
}

// Step shapes of compiled expressions.
TEST_F(XPathApi, CompiledShapes) {
  // Lists the op code of each step in storage order, separated by spaces.
  auto ops = [](xmlXPathCompExpr* comp) {
    std::string s;
    for (int i = 0; i < comp->stepCount; ++i) {
      if (!s.empty()) s += ' ';
      s += std::to_string(comp->steps[i].op);
    }
    return s;
  };
  xmlXPathCompExpr* comp = xmlXPathCompile(X("//a"));
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(ops(comp), "8 10 10 17");
  // lastStep is the root of the step tree, and child1 links downward: sort, then a descendant-axis
  // collect, then the document root.
  const xmlXPathStep& sort = comp->steps[comp->lastStep];
  EXPECT_EQ(sort.op, XPATH_OP_SORT);
  const xmlXPathStep& collect = comp->steps[sort.child1];
  EXPECT_EQ(collect.intArg1, AXIS_DESCENDANT);
  EXPECT_EQ(comp->steps[collect.child1].op, XPATH_OP_ROOT);
  EXPECT_STREQ(reinterpret_cast<const char*>(comp->exprText), "//a");
  xmlXPathFreeCompExpr(comp);

  comp = xmlXPathCompile(X("//a[2]"));
  ASSERT_NE(comp, nullptr);
  // With a positional predicate, //a[2] keeps a child-axis step, because the position counts
  // within each parent rather than across all descendants.
  EXPECT_EQ(comp->steps[comp->steps[comp->lastStep].child1].intArg1, AXIS_CHILD);
  xmlXPathFreeCompExpr(comp);

  struct {
    const char* expr;
    const char* ops;
  } shapes[] = {
      {".", "9 17"},
      {"/", "8 17"},
      {"count(//a)", "8 10 10 14 13 17"},
      {"sum(//a)", "8 10 10 17 14 13 17"},
      {"--1", "11 5 17"},
      {"'x'", "11"},
      {"processing-instruction('x')", "9 10 17"},
      {"a | b", "9 10 9 9 10 7 17"},
      {"$v[1]", "12 11 16 17"},
      {"1", "11"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.expr);
    comp = xmlXPathCompile(X(s.expr));
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(ops(comp), s.ops);
    xmlXPathFreeCompExpr(comp);
  }
  comp = xmlXPathCompile(X("--1"));
  EXPECT_EQ(comp->steps[1].intArg1, 3);
  xmlXPathFreeCompExpr(comp);
  comp = xmlXPathCompile(X("---1"));
  EXPECT_EQ(comp->steps[1].intArg1, 2);
  xmlXPathFreeCompExpr(comp);
  comp = xmlXPathCompile(X("processing-instruction('x')"));
  // A processing-instruction test with a literal keeps the target name in ptrArg2. Without a
  // literal it becomes a type test, as the next case shows.
  EXPECT_EQ(comp->steps[1].intArg2, NODE_TEST_PI);
  EXPECT_STREQ(static_cast<const char*>(comp->steps[1].ptrArg2), "x");
  xmlXPathFreeCompExpr(comp);
  comp = xmlXPathCompile(X("processing-instruction()"));
  EXPECT_EQ(comp->steps[1].intArg2, NODE_TEST_TYPE);
  EXPECT_EQ(comp->steps[1].intArg3, NODE_TYPE_PI);
  xmlXPathFreeCompExpr(comp);
  // The trailing token makes compilation fail. The global last error is then cleared so later
  // tests start clean.
  EXPECT_EQ(xmlXPathCompile(X("1 2")), nullptr);
  xmlResetLastError();
}

TEST_F(XPathApi, CompileFlagsAndDictionary) {
  // With XPATH_FLAG_CHECK_NS an unbound prefix fails at compile time. Without the flag the same
  // text compiles, because the prefix is not checked then.
  ctxt_->flags = XPATH_FLAG_CHECK_NS;
  EXPECT_EQ(xmlXPathCtxtCompile(ctxt_, X("p:a")), nullptr);
  EXPECT_EQ(err_.code, 1200 + XPATH_UNDEF_PREFIX_ERROR);
  ctxt_->flags = 0;
  xmlXPathCompExpr* comp = xmlXPathCtxtCompile(ctxt_, X("p:a"));
  EXPECT_NE(comp, nullptr);
  xmlXPathFreeCompExpr(comp);
  // XPATH_FLAG_NO_VARIABLES rejects any variable reference while compiling.
  ctxt_->flags = XPATH_FLAG_NO_VARIABLES;
  EXPECT_EQ(xmlXPathCtxtCompile(ctxt_, X("$v")), nullptr);
  EXPECT_EQ(err_.code, 1200 + XPATH_FORBID_VARIABLE_ERROR);
  ctxt_->flags = 0;

  xmlDict* dict = xmlDictCreate();
  ctxt_->dict = dict;
  comp = xmlXPathCtxtCompile(ctxt_, X("//p[@id = $v] | f:g(1)"));
  ASSERT_NE(comp, nullptr);
  ctxt_->dict = nullptr;
  xmlDictFree(dict);  // the expression keeps its own reference
  // The variable, prefix and function are registered only after compilation, yet evaluation finds
  // all three, so they are resolved when the expression runs.
  xmlXPathRegisterVariable(ctxt_, X("v"), xmlXPathNewCString("p2"));
  xmlXPathRegisterNs(ctxt_, X("f"), X("urn:f"));
  // A registered function must pop its n arguments and push exactly one result. Here it returns an
  // empty node-set, so the union keeps only the matching p.
  xmlXPathRegisterFuncNS(ctxt_, X("g"), X("urn:f"), [](xmlXPathParserContext* p, int n) {
    for (int i = 0; i < n; ++i) xmlXPathFreeObject(xmlXPathValuePop(p));
    xmlXPathValuePush(p, xmlXPathNewNodeSet(nullptr));
  });
  xmlXPathObject* v = xmlXPathCompiledEval(comp, ctxt_);
  EXPECT_EQ(value_text(v), "p");
  xmlXPathFreeObject(v);
  xmlXPathFreeCompExpr(comp);
}

TEST_F(XPathApi, CompiledEvalAndBooleanForm) {
  xmlXPathCompExpr* comp = xmlXPathCompile(X("count(//i[. > 0])"));
  ASSERT_NE(comp, nullptr);
  // The same compiled expression can be evaluated repeatedly against one context and gives the
  // same count each time.
  for (int i = 0; i < 3; ++i) {
    xmlXPathObject* v = xmlXPathCompiledEval(comp, ctxt_);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->numberValue, 2);
    xmlXPathFreeObject(v);
  }
  EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, ctxt_), 1);
  xmlXPathFreeCompExpr(comp);
  comp = xmlXPathCompile(X("//nothing"));
  EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, ctxt_), 0);
  xmlXPathFreeCompExpr(comp);
  comp = xmlXPathCompile(X("$nope"));
  // The boolean form returns 1 or 0, and -1 when evaluation fails (here an unregistered variable)
  // or when there is no compiled expression.
  EXPECT_EQ(xmlXPathCompiledEvalToBoolean(comp, ctxt_), -1);
  xmlXPathFreeCompExpr(comp);
  EXPECT_EQ(xmlXPathCompiledEval(nullptr, ctxt_), nullptr);
  EXPECT_EQ(xmlXPathCompiledEvalToBoolean(nullptr, ctxt_), -1);
  EXPECT_EQ(xmlXPathEval(X("1"), nullptr), nullptr);

  xmlNode* root = xmlDocGetRootElement(doc_);
  // The context node is the root's first child for this call, so @id is read from that element.
  xmlXPathObject* v = xmlXPathNodeEval(root->firstChild, X("string(@id)"), ctxt_);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(v->stringValue), "p1");
  xmlXPathFreeObject(v);
  EXPECT_EQ(xmlXPathSetContextNode(nullptr, ctxt_), -1);
}

// Counts calls to my_fn. Its address also serves as an opaque pointer for xmlXPathWrapExternal
// below.
int g_calls = 0;
// Returns the name it was invoked under, read from the context. The same function registered under
// several names can therefore report which one was used.
void my_fn(xmlXPathParserContext* ctxt, int nargs) {
  ++g_calls;
  for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(xmlXPathValuePop(ctxt));
  xmlXPathValuePush(ctxt, xmlXPathNewString(ctxt->context->functionName));
}
void other_fn(xmlXPathParserContext* ctxt, int nargs) {
  for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(xmlXPathValuePop(ctxt));
  xmlXPathValuePush(ctxt, xmlXPathNewCString("other"));
}

// Returns contextSize as seen at the moment of the call.
void size_fn(xmlXPathParserContext* ctxt, int nargs) {
  for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(xmlXPathValuePop(ctxt));
  xmlXPathValuePush(ctxt, xmlXPathNewFloat(ctxt->context->contextSize));
}

// A registered function may read the context size, so a predicate calling
// one is never tested on each hit as it is found.
TEST_F(XPathApi, RegisteredFunctionsSeeThePredicateSize) {
  ASSERT_EQ(xmlXPathRegisterFunc(ctxt_, X("size"), size_fn), 0);
  // Every child of /doc sees a size equal to the full child count, so all of them pass. The third
  // query shows the same holds when size() is nested inside another call.
  EXPECT_EQ(eval_text(ctxt_, "count(/doc/*[size() = 4])"), "n:4");
  EXPECT_EQ(eval_text(ctxt_, "count(//p[size() = 2])"), "n:2");
  EXPECT_EQ(eval_text(ctxt_, "count(/doc/*[contains(size(), '4')])"), "n:4");
}

TEST_F(XPathApi, FunctionsVariablesAndNamespaces) {
  EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("mine"), my_fn), 0);
  EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("mine"), my_fn), -1);
  EXPECT_EQ(xmlXPathRegisterFuncNS(ctxt_, X("f"), X("urn:f"), my_fn), 0);
  // Registering a core name succeeds, but per the message below, core functions are looked up
  // first, so count keeps its built-in meaning.
  EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("count"), other_fn), 0);
  EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X("x"), X("urn:f")), 0);
  EXPECT_EQ(eval_text(ctxt_, "mine(1, 2)"), "s:mine");
  EXPECT_EQ(eval_text(ctxt_, "x:f()"), "s:f");
  EXPECT_EQ(eval_text(ctxt_, "count(//p)"), "n:2") << "core functions come first";
  EXPECT_EQ(xmlXPathFunctionLookup(ctxt_, X("count")), xmlXPathCountFunction);

  // A compiled expression keeps the function it first resolved.
  xmlXPathCompExpr* comp = xmlXPathCompile(X("mine()"));
  xmlXPathFreeObject(xmlXPathCompiledEval(comp, ctxt_));
  EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("mine"), nullptr), 0);
  EXPECT_EQ(xmlXPathRegisterFunc(ctxt_, X("mine"), other_fn), 0);
  xmlXPathObject* v = xmlXPathCompiledEval(comp, ctxt_);
  EXPECT_EQ(value_text(v), "s:mine");
  xmlXPathFreeObject(v);
  xmlXPathFreeCompExpr(comp);
  EXPECT_EQ(eval_text(ctxt_, "mine()"), "s:other");

  EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("v"), xmlXPathNewFloat(2)), 0);
  // A plain and a namespaced variable with the same local name coexist. $x:v resolves through
  // prefix x, bound to urn:f, while prefix y is unbound.
  EXPECT_EQ(xmlXPathRegisterVariableNS(ctxt_, X("v"), X("urn:f"), xmlXPathNewCString("ns")), 0);
  EXPECT_EQ(eval_text(ctxt_, "$v * 3"), "n:6");
  EXPECT_EQ(eval_text(ctxt_, "$x:v"), "s:ns");
  EXPECT_EQ(eval_text(ctxt_, "$y:v"), "error 19");
  // Registering v again replaces its value. A node-set variable can then begin a location path.
  EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("v"), xmlXPathNewNodeSet(xmlDocGetRootElement(doc_))),
            0);
  EXPECT_EQ(eval_text(ctxt_, "$v/p[2]/@id"), "@id");
  EXPECT_EQ(eval_text(ctxt_, "count($v)"), "n:1");
  // Null removes v, so $v fails with the same code 5 as the "$x" case in kErrors.
  EXPECT_EQ(xmlXPathRegisterVariable(ctxt_, X("v"), nullptr), 0);
  EXPECT_EQ(eval_text(ctxt_, "$v"), "error 5");

  // The lookup hook is consulted for names with no registration. Here it returns the variable's
  // own name as a string.
  xmlXPathRegisterVariableLookup(
      ctxt_,
      [](void*, const xmlChar* name, const xmlChar*) -> xmlXPathObject* {
        return xmlXPathNewString(name);
      },
      nullptr);
  EXPECT_EQ(eval_text(ctxt_, "$hooked"), "s:hooked");
  // The function hook supplies other_fn only for the name hooked and declines every other name.
  xmlXPathRegisterFuncLookup(
      ctxt_,
      [](void*, const xmlChar* name, const xmlChar*) -> xmlXPathFunction {
        return xmlStrEqual(name, X("hooked")) ? other_fn : nullptr;
      },
      nullptr);
  EXPECT_EQ(eval_text(ctxt_, "hooked()"), "s:other");

  // The xml prefix is predeclared without any registration.
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlXPathNsLookup(ctxt_, X("xml"))),
               "http://www.w3.org/XML/1998/namespace");
  // An empty prefix is rejected. A null URI unregisters x, so its lookup then returns null.
  EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X(""), X("urn:x")), -1);
  EXPECT_EQ(xmlXPathRegisterNs(ctxt_, X("x"), nullptr), 0);
  EXPECT_EQ(xmlXPathNsLookup(ctxt_, X("x")), nullptr);
  // The context's namespaces array is also searched by xmlXPathNsLookup. It is reset before
  // teardown because list lives on the stack.
  xmlNs ns{};
  ns.type = XML_NAMESPACE_DECL;
  ns.prefix = X("z");
  ns.href = X("urn:z");
  xmlNs* list[] = {&ns};
  ctxt_->namespaces = list;
  ctxt_->nsCount = 1;
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlXPathNsLookup(ctxt_, X("z"))), "urn:z");
  ctxt_->namespaces = nullptr;
  ctxt_->nsCount = 0;
}

// The exact text of numbers and the number value of texts.
TEST(XPathConvert, NumberText) {
  // Integers print plainly up to 2147483646 and down to -2147483647. 2147483647 and -2147483648
  // switch to exponent form, and so do magnitudes below 1e-5. 1/3 shows fifteen significant
  // digits.
  struct {
    double v;
    const char* text;
  } cases[] = {
      {1e10, "1e+10"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
      {NAN, "NaN"},
      {2147483647.0, "2.147483647e+09"},
      {2147483646.0, "2147483646"},
      {-2147483647.0, "-2147483647"},
      {-2147483648.0, "-2.147483648e+09"},
      {0.5, "0.5"},
      {1.0 / 3, "0.333333333333333"},
      {123.456, "123.456"},
      {-1.5, "-1.5"},
      {1e-5, "0.00001"},
      {1e-6, "1e-06"},
      {1.5e-7, "1.5e-07"},
      {100, "100"},
      {1e9 + 0.5, "1.0000000005e+09"},
      {12345.678, "12345.678"},
      {1e300, "1e+300"},
      {-1e-300, "-1e-300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    xmlChar* s = xmlXPathCastNumberToString(c.v);
    EXPECT_STREQ(reinterpret_cast<const char*>(s), c.text);
    xmlFree(s);
  }
  struct {
    const char* text;
    double v;
  } parse[] = {{" 12 ", 12}, {"1e3", 1000}, {"1.", 1},      {"-.5", -0.5},
               {".5", 0.5},  {"007", 7},    {"\t-3\n", -3}, {"1E-2", 0.01}};
  for (const auto& c : parse) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xmlXPathStringEvalNumber(X(c.text)), c.v);
  }
  for (const char* nan : {"+1", ".", "", "1.2.3", "abc", "1 2", "- 1", "e3"}) {
    SCOPED_TRACE(nan);
    EXPECT_TRUE(xmlXPathIsNaN(xmlXPathStringEvalNumber(X(nan))));
  }
  // A null string converts to 0, not NaN.
  EXPECT_EQ(xmlXPathStringEvalNumber(nullptr), 0);
  EXPECT_EQ(xmlXPathIsInf(xmlXPathPINF), 1);
  EXPECT_EQ(xmlXPathIsInf(xmlXPathNINF), -1);
  EXPECT_EQ(xmlXPathIsInf(1), 0);
  EXPECT_TRUE(xmlXPathIsNaN(xmlXPathNAN));
  double nan = xmlXPathNAN;
  uint64_t bits;
  // Checks the exact bit pattern of the NaN constant.
  memcpy(&bits, &nan, sizeof(bits));
  EXPECT_EQ(bits, 0x7FF8000000000000ULL);
}

TEST(XPathConvert, ObjectsAndCasts) {
  // Any nonzero input becomes 1. The chain then turns true into "true", "true" into NaN, and NaN
  // into false.
  xmlXPathObject* b = xmlXPathNewBoolean(7);
  EXPECT_EQ(b->boolValue, 1);
  xmlXPathObject* s = xmlXPathConvertString(b);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->stringValue), "true");
  xmlXPathObject* n = xmlXPathConvertNumber(s);
  EXPECT_TRUE(std::isnan(n->numberValue));
  xmlXPathObject* bb = xmlXPathConvertBoolean(n);
  EXPECT_EQ(bb->boolValue, 0);
  xmlXPathFreeObject(bb);
  xmlXPathObject* e = xmlXPathNewString(nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->stringValue), "");
  xmlXPathObject* c = xmlXPathObjectCopy(e);
  EXPECT_STREQ(reinterpret_cast<const char*>(c->stringValue), "");
  xmlXPathFreeObject(e);
  xmlXPathFreeObject(c);
  // An external wrapper casts to false and to NaN.
  xmlXPathObject* u = xmlXPathWrapExternal(&g_calls);
  EXPECT_EQ(xmlXPathCastToBoolean(u), 0);
  EXPECT_TRUE(std::isnan(xmlXPathCastToNumber(u)));
  xmlXPathFreeObject(u);
  EXPECT_EQ(xmlXPathObjectCopy(nullptr), nullptr);
  EXPECT_EQ(xmlXPathCastToBoolean(nullptr), 0);
  xmlChar* empty = xmlXPathCastToString(nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(empty), "");
  xmlFree(empty);
}

TEST(XPathNodeSets, OrderMergeAndAlgebra) {
  xmlDoc* doc = load_fixture("mixed.xml");
  ASSERT_NE(doc, nullptr);
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  xmlXPathObject* all = xmlXPathEval(X("//node()"), ctxt);
  ASSERT_NE(all, nullptr);
  xmlNodeSet* set = all->nodes;
  int n = set->nodeCount;
  ASSERT_GT(n, 10);
  // Reversed, then sorted back, with and without the element index.
  for (int indexed = 0; indexed < 2; ++indexed) {
    if (indexed) {
      EXPECT_EQ(xmlXPathOrderDocElems(doc), 10);
    }
    xmlNodeSet* rev = xmlXPathNodeSetCreate(nullptr);
    for (int i = n - 1; i >= 0; --i) ASSERT_EQ(xmlXPathNodeSetAdd(rev, set->nodeArray[i]), 0);
    xmlXPathNodeSetSort(rev);
    for (int i = 0; i < n; ++i) EXPECT_EQ(rev->nodeArray[i], set->nodeArray[i]) << i;
    // xmlXPathCmpNodes returns 1 when the first node comes earlier, -1 when it comes later, and 0
    // for the same node.
    EXPECT_EQ(xmlXPathCmpNodes(set->nodeArray[0], set->nodeArray[1]), 1);
    EXPECT_EQ(xmlXPathCmpNodes(set->nodeArray[1], set->nodeArray[0]), -1);
    EXPECT_EQ(xmlXPathCmpNodes(set->nodeArray[2], set->nodeArray[2]), 0);
    xmlXPathFreeNodeSet(rev);
  }
  EXPECT_EQ(xmlXPathOrderDocElems(nullptr), -1);

  xmlNode* a = set->nodeArray[1];
  xmlNode* b = set->nodeArray[3];
  xmlNodeSet* s1 = xmlXPathNodeSetCreate(a);
  // Adding a node already in the set changes nothing. The initial capacity is 10.
  EXPECT_EQ(xmlXPathNodeSetAdd(s1, a), 0);
  EXPECT_EQ(s1->nodeCount, 1);
  EXPECT_EQ(s1->nodeCapacity, 10);
  xmlNodeSet* s2 = xmlXPathNodeSetCreate(b);
  // s2 holds b and a. Merging it into s1, which holds a, gives two nodes. HasSameNodes is true
  // because the sets share a node.
  ASSERT_EQ(xmlXPathNodeSetAddUnique(s2, a), 0);
  s1 = xmlXPathNodeSetMerge(s1, s2);
  EXPECT_EQ(s1->nodeCount, 2);
  EXPECT_EQ(xmlXPathNodeSetContains(s1, b), 1);
  EXPECT_EQ(xmlXPathHasSameNodes(s1, s2), 1);
  xmlNodeSet* lead = xmlXPathLeading(set, s2);  // nodes before a
  EXPECT_EQ(lead->nodeCount, 1);
  xmlXPathFreeNodeSet(lead);
  // b is at index 3, so the nodes after it number n - 4.
  xmlNodeSet* trail = xmlXPathNodeTrailing(set, b);
  EXPECT_EQ(trail->nodeCount, n - 4);
  xmlXPathFreeNodeSet(trail);
  xmlNodeSet* diff = xmlXPathDifference(set, s1);
  EXPECT_EQ(diff->nodeCount, n - 2);
  xmlXPathFreeNodeSet(diff);
  xmlNodeSet* inter = xmlXPathIntersection(set, s1);
  EXPECT_EQ(inter->nodeCount, 2);
  xmlXPathFreeNodeSet(inter);
  // With a null second set, Difference returns the first set itself, not a copy.
  EXPECT_EQ(xmlXPathDifference(set, nullptr), set);
  xmlXPathNodeSetDel(s1, a);
  EXPECT_EQ(s1->nodeCount, 1);
  EXPECT_EQ(s1->nodeArray[0], b);
  // An index past the end is ignored, so s1 keeps its one node.
  xmlXPathNodeSetRemove(s1, 5);
  EXPECT_EQ(s1->nodeCount, 1);
  xmlXPathFreeNodeSet(s1);
  xmlXPathFreeNodeSet(s2);

  // Namespace nodes: copies bound to their element, one per prefix.
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNs decl{};
  decl.type = XML_NAMESPACE_DECL;
  decl.prefix = X("p");
  decl.href = X("urn:p");
  xmlNodeSet* ns = xmlXPathNodeSetCreate(nullptr);
  EXPECT_EQ(xmlXPathNodeSetAddNs(ns, root, &decl), 0);
  EXPECT_EQ(xmlXPathNodeSetAddNs(ns, root, &decl), 0);
  EXPECT_EQ(ns->nodeCount, 1);
  // Namespace nodes can be bound only to an element, so the document node gives -1.
  EXPECT_EQ(xmlXPathNodeSetAddNs(ns, reinterpret_cast<xmlNode*>(doc), &decl), -1);
  xmlNodeSet* ns2 = xmlXPathNodeSetCreate(ns->nodeArray[0]);
  EXPECT_NE(ns2->nodeArray[0], ns->nodeArray[0]) << "a copy of the copy";
  // The merge keeps one node per prefix, so the count stays at 1.
  ns = xmlXPathNodeSetMerge(ns, ns2);
  EXPECT_EQ(ns->nodeCount, 1);
  // The wrapper takes ns and frees it with itself; ns2 is still freed separately.
  xmlXPathObject* wrapped = xmlXPathWrapNodeSet(ns);
  xmlXPathObject* copy = xmlXPathObjectCopy(wrapped);
  EXPECT_EQ(copy->nodes->nodeCount, 1);
  xmlXPathFreeObject(copy);
  xmlXPathFreeObject(wrapped);
  xmlXPathFreeNodeSet(ns2);

  // Distinct values.
  xmlXPathObject* is = xmlXPathEval(X("//i | //i/text()"), ctxt);
  // The //i elements and their text nodes share string values, which leaves 4 distinct ones.
  xmlNodeSet* distinct = xmlXPathDistinct(is->nodes);
  EXPECT_EQ(distinct->nodeCount, 4);
  xmlXPathFreeNodeSet(distinct);
  xmlXPathFreeObject(is);

  xmlXPathFreeObject(all);
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
}

TEST(XPathNodeSets, CacheKeepsSmallSetsAndFreesLargeOnes) {
  xmlDoc* doc = load_fixture("mixed.xml");
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  // Turns the object cache on, with at most 5 pooled node-sets.
  ASSERT_EQ(xmlXPathContextSetCache(ctxt, 1, 5, 0), 0);
  EXPECT_EQ(ctxt->cache->nodesetPoolMax, 5);
  for (int i = 0; i < 3; ++i) {
    xmlXPathObject* v = xmlXPathEval(X("count(//node()[. = //node()])"), ctxt);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->numberValue, 22);
    xmlXPathFreeObject(v);
  }
  EXPECT_LE(ctxt->cache->nodesetPoolCount, 5);
  EXPECT_LE(ctxt->cache->miscPoolCount, 5);
  // The pooled objects are chained through stringValue. Each must be empty and no larger than
  // capacity 40.
  for (xmlXPathObject* o = ctxt->cache->nodesetPool; o != nullptr;
       o = reinterpret_cast<xmlXPathObject*>(o->stringValue)) {
    EXPECT_LE(o->nodes->nodeCapacity, 40);
    EXPECT_EQ(o->nodes->nodeCount, 0);
  }
  // Disabling the cache frees it, and a null context is rejected with -1.
  EXPECT_EQ(xmlXPathContextSetCache(ctxt, 0, 0, 0), 0);
  EXPECT_EQ(ctxt->cache, nullptr);
  EXPECT_EQ(xmlXPathContextSetCache(nullptr, 1, 0, 0), -1);
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
}

TEST(XPathDump, ObjectsAndCompiledExpressions) {
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream collects the dump text in memory so it can be compared exactly.
  FILE* f = open_memstream(&buf, &len);
  xmlXPathObject* v = xmlXPathNewFloat(2.5);
  xmlXPathDebugDumpObject(f, v, 1);
  xmlXPathFreeObject(v);
  xmlXPathDebugDumpObject(f, nullptr, 0);
  xmlXPathCompExpr* comp = xmlXPathCompile(X("a[1] = 'x'"));
  xmlXPathDebugDumpCompExpr(f, comp, 0);
  xmlXPathFreeCompExpr(comp);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  // Depth 1 indents by two spaces. The compiled expression is printed as a tree from lastStep,
  // indented two more spaces per level.
  EXPECT_EQ(out,
            "  Object is a number : 2.5\n"
            "Object is empty (NULL)\n"
            "Compiled Expression : 7 elements\n"
            "  SORT\n"
            "    EQUAL =\n"
            "      COLLECT  'child' 'name' 'node' a\n"
            "        NODE\n"
            "        PREDICATE\n"
            "          ELEM Object is a number : 1\n"
            "      ELEM Object is a string : x\n");
}

// Allocation failure anywhere in compilation and evaluation: a null result,
// an out-of-memory report, nothing leaked.
TEST(XPathOom, CompileAndEvaluate) {
  xmlDoc* doc = load_fixture("ns.xml");
  ASSERT_NE(doc, nullptr);
  const char* exprs[] = {
      "//d:item[@k or @a:k]/namespace::*[name() != 'xml'] | //d:*[last()]",
      "concat(translate(string(/*), 'abc', 'ABC'), substring('abcdef', 2, 3), "
      "normalize-space(' a  b '), count(//*[local-name() = 'item'][position() < 3]))",
      "sum(//*/@k) + string-length(name(//*[2])) = 3 and id('x') or //d:item > 1",
      "count(//*[@k = '2']) + sum(/d:root/*[position() mod 2 = 1]/@k)",
  };
  for (int cached = 0; cached < 2; ++cached) {
    for (const char* expr : exprs) {
      SCOPED_TRACE(expr);
      std::string want;
      // want records the result of a run with no failure. The test requires such a run and more
      // than 10 runs in all.
      int runs = sweep_alloc_failures([&](FailAlloc& fail) {
        xmlXPathContext* ctxt = xmlXPathNewContext(doc);
        if (ctxt == nullptr) {
          EXPECT_TRUE(fail.triggered());
          return;
        }
        // The cached pass also enables the object cache, so failures inside the pooling paths are
        // exercised too.
        bool ok = xmlXPathRegisterNs(ctxt, X("d"), X("urn:default")) == 0 &&
                  xmlXPathRegisterNs(ctxt, X("a"), X("urn:a")) == 0 &&
                  (!cached || xmlXPathContextSetCache(ctxt, 1, -1, 0) == 0);
        if (ok) {
          xmlXPathCompExpr* comp = xmlXPathCtxtCompile(ctxt, X(expr));
          xmlXPathObject* v = comp != nullptr ? xmlXPathCompiledEval(comp, ctxt) : nullptr;
          if (!fail.triggered()) {
            EXPECT_NE(v, nullptr);
            want = value_text(v);
          } else if (v == nullptr) {
            // A null result after a failure must leave out-of-memory as the global last error. A
            // non-null result despite a failure is also accepted.
            EXPECT_EQ(xmlGetLastError()->code, XML_ERR_NO_MEMORY);
          }
          xmlXPathFreeObject(v);
          xmlXPathFreeCompExpr(comp);
        } else {
          EXPECT_TRUE(fail.triggered());
        }
        xmlXPathFreeContext(ctxt);
      });
      EXPECT_GT(runs, 10);
      EXPECT_FALSE(want.empty());
    }
  }
  xmlFreeDoc(doc);
}

}  // namespace
}  // namespace qxtest
