// XPointer: shorthand pointers, element() child sequences, xmlns()
// bindings, the xpointer() and xpath1() schemes, errors and allocation
// failure.
#include "quarnix/xpointer.h"

#include <gtest/gtest.h>

#include <string>

#include "xpath/xpath_test_util.h"

namespace qxtest {
namespace {

constexpr char kDoc[] =
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>"
    "<r><e id='one'><a/>t<b/><c/></e><e id='two'/>"
    "<p:x xmlns:p='urn:x'><p:y/></p:x></r>";

struct Errors {
  int code = 0;
  int domain = 0;
  int calls = 0;
  std::string str1;
};

void capture(void* data, const xmlError* err) {
  auto* e = static_cast<Errors*>(data);
  e->code = err->code;
  e->domain = err->domain;
  e->str1 = err->str1 != nullptr ? err->str1 : "";
  ++e->calls;
}

class XPointer : public testing::Test {
 protected:
  void SetUp() override {
    // The ID declaration in kDoc's DOCTYPE is what lets shorthand pointers such as "one" resolve
    // to elements. The handler sends every reported error into errors_, so tests can count calls.
    doc_ = xmlReadMemory(kDoc, sizeof(kDoc) - 1, "doc.xml", nullptr, 0);
    ASSERT_NE(doc_, nullptr);
    ctxt_ = xmlXPtrNewContext(doc_, nullptr, nullptr);
    ASSERT_NE(ctxt_, nullptr);
    xmlXPathSetErrorHandler(ctxt_, capture, &errors_);
  }
  void TearDown() override {
    xmlXPathFreeContext(ctxt_);
    xmlFreeDoc(doc_);
    xmlResetLastError();
  }
  // The selected nodes as text, or "error N" with the recorded code.
  std::string eval(const char* ptr) {
    errors_ = Errors{};
    xmlXPathObject* v = xmlXPtrEval(X(ptr), ctxt_);
    if (v == nullptr) {
      std::string out = "error " + std::to_string(ctxt_->lastError.code);
      xmlResetError(&ctxt_->lastError);
      return out;
    }
    EXPECT_EQ(v->kind, XPATH_VALUE_NODESET);
    std::string out = v->nodes == nullptr || v->nodes->nodeCount == 0 ? "empty" : value_text(v);
    xmlXPathFreeObject(v);
    return out;
  }

  xmlDoc* doc_ = nullptr;
  xmlXPathContext* ctxt_ = nullptr;
  Errors errors_;
};

TEST_F(XPointer, SelectsNodeSets) {
  struct Case {
    const char* ptr;
    const char* want;
  } cases[] = {
      {"one", "e"},
      {"  two  ", "e"},
      {"missing", "empty"},
      {"one/2", "b"},
      {"one/9", "empty"},
      {"/1", "r"},
      {"/1/3", "p:x"},
      {"element(/1/1/2)", "b"},
      {"element(one/3)", "c"},
      {"element(two)", "e"},
      {"xpointer(//e[2])", "e"},
      {"xpath1(/r/e[1]/node())", "a t(t) b c"},
      {"xmlns(q=urn:x)xpointer(//q:y)", "p:y"},
      {"xmlns(q = urn:x) xpath1(//q:x)", "p:x"},
      {"xpointer(//none)xpointer(//b)", "b"},
      {"element(/1/9)element(one/1)", "a"},
      {"xpointer(string-length(\"^(^)\"))xpointer(//c)", "c"},
      {"xpointer(//e[@id=\"one\"]/*[count(^(//e^)) = 2])", "a b c"},
  };
  // An empty or skipped part is not an error when a later part selects nodes, so no case here may
  // call the handler.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptr);
    EXPECT_EQ(eval(c.ptr), c.want);
    EXPECT_EQ(errors_.calls, 0);
  }
}

TEST_F(XPointer, ReportsErrors) {
  struct Case {
    const char* ptr;
    int code;
  } cases[] = {
      {"", 1200 + XPATH_EXPR_ERROR},
      {"one two", 1200 + XPATH_EXPR_ERROR},
      {"/2/1", XML_XPTR_CHILDSEQ_START},
      {"element(/3)", XML_XPTR_CHILDSEQ_START},
      {"xpointer(1+1)", XML_XPTR_EVAL_FAILED},
      {"xpointer(//e", 1200 + XPATH_SYNTAX_ERROR},
      {"xpointer(//none)", XML_XPTR_EVAL_FAILED},
      {"xpointer(//)", 1200 + XPATH_EXPR_ERROR},
      {"xmlns(=urn:x)xpointer(/)", 1200 + XPATH_SYNTAX_ERROR},
      {"xmlns(a urn:x)xpointer(/)", 1200 + XPATH_SYNTAX_ERROR},
      {"element()", 1200 + XPATH_EXPR_ERROR},
      {"element(one/1x)", 1200 + XPATH_EXPR_ERROR},
      {"xpointer(//q:y)", 1200 + XPATH_UNDEF_PREFIX_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ptr);
    EXPECT_EQ(eval(c.ptr), "error " + std::to_string(c.code));
    EXPECT_EQ(errors_.calls, 1);
  }
}

TEST_F(XPointer, UnknownSchemeIsSkippedButReported) {
  EXPECT_EQ(eval("foo(bar)xpointer(//a)"), "a");
  EXPECT_EQ(errors_.calls, 1);
  EXPECT_EQ(errors_.code, XML_XPTR_UNKNOWN_SCHEME);
  EXPECT_EQ(errors_.domain, XML_FROM_XPOINTER);
  EXPECT_EQ(errors_.str1, "foo");
  // The skipped scheme is reported through the handler, but because //a succeeded, no error
  // remains on the context. Alone, the same scheme makes the whole evaluation fail.
  EXPECT_EQ(ctxt_->lastError.code, 0);

  EXPECT_EQ(eval("foo(bar)"), "error " + std::to_string(XML_XPTR_UNKNOWN_SCHEME));
}

TEST_F(XPointer, NullArguments) {
  EXPECT_EQ(xmlXPtrEval(nullptr, ctxt_), nullptr);
  EXPECT_EQ(xmlXPtrEval(X("one"), nullptr), nullptr);
}

TEST_F(XPointer, AllocationFailure) {
  for (const char* ptr : {"one/2", "xmlns(q=urn:x)xpointer(//q:y)", "element(/1/9)xpath1(//c)"}) {
    SCOPED_TRACE(ptr);
    sweep_alloc_failures([&](FailAlloc& fail) {
      // These parse flags keep parser diagnostics out of the allocation sweep. A failure at any
      // point before evaluation simply ends that run.
      xmlDoc* doc = xmlReadMemory(kDoc, sizeof(kDoc) - 1, "doc.xml", nullptr,
                                  XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
      if (doc == nullptr) return;
      xmlXPathContext* c = xmlXPtrNewContext(doc, nullptr, nullptr);
      if (c == nullptr) {
        xmlFreeDoc(doc);
        return;
      }
      xmlXPathSetErrorHandler(c, capture, &errors_);
      xmlXPathObject* v = xmlXPtrEval(X(ptr), c);
      // Without an injected failure the pointer must resolve. With one, a non-null result is
      // allowed, but a null result must leave an error code on the context.
      if (!fail.triggered()) {
        EXPECT_NE(v, nullptr);
      } else if (v == nullptr) {
        EXPECT_NE(c->lastError.code, 0);
      }
      xmlXPathFreeObject(v);
      xmlXPathFreeContext(c);
      xmlFreeDoc(doc);
    });
  }
}

}  // namespace
}  // namespace qxtest
