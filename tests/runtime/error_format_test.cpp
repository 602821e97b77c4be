// The text layout of error records: position, element, domain and level
// prefixes, message newline rule, source line with caret (tabs kept, long
// lines cut on a character boundary), "Bytes:" for undecoded input, the
// entity stream, the XPath caret, and the legacy printf-like reporters.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "runtime/error.h"

namespace {

// Generic handler appending everything to the std::string passed as ctx.
void capture(void* ctx, const char* fmt, ...) {
  // vsnprintf cuts any single report longer than 4095 characters, and the cut text is appended
  // without notice.
  char buf[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  static_cast<std::string*>(ctx)->append(buf);
}

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// An input stream over a string, cursor at byte `at`.
xmlParserInput make_input(const char* text, size_t at, const char* filename, int line) {
  xmlParserInput in{};
  in.base = X(text);
  in.cur = in.base + at;
  // end comes from strlen, so the stream stops at the first NUL; the NUL case sets end by hand.
  in.end = in.base + std::strlen(text);
  in.filename = const_cast<char*>(filename);
  in.line = line;
  in.column = 1;
  return in;
}

// A zeroed parser context with a stack of the given inputs (bottom first).
struct FakeCtxt {
  xmlParserCtxt ctxt{};
  xmlParserInput* stack[4] = {};
  explicit FakeCtxt(std::initializer_list<xmlParserInput*> inputs) {
    int n = 0;
    for (xmlParserInput* in : inputs) stack[n++] = in;
    ctxt.inputStack = stack;
    ctxt.inputCount = n;
    // ctxt.input is the last input given, the top of the stack; an empty list leaves it null.
    ctxt.input = n > 0 ? stack[n - 1] : nullptr;
    ctxt.wellFormed = 1;
  }
};

xmlError record(int domain, int level, const char* message) {
  xmlError e{};
  e.domain = domain;
  // A nonzero code is needed: xmlFormatError prints nothing for a record whose code is 0.
  e.code = XML_ERR_INTERNAL_ERROR;
  e.level = static_cast<xmlErrorLevel>(level);
  e.message = const_cast<char*>(message);
  return e;
}

std::string format(const xmlError& e) {
  std::string out;
  xmlFormatError(&e, capture, &out);
  return out;
}

TEST(FormatError, PrefixesAndMessageWithoutContext) {
  struct Case {
    const char* name;
    int domain, level;
    const char* file;
    int line;
    const char* message;
    const char* want;
  };
  const Case cases[] = {
      {"file and line", XML_FROM_PARSER, XML_ERR_FATAL, "doc.xml", 3, "Bad thing\n",
       "doc.xml:3: parser error : Bad thing\n"},
      {"newline added", XML_FROM_IO, XML_ERR_ERROR, "f", 0, "no end", "f:0: I/O error : no end\n"},
      {"warning", XML_FROM_NAMESPACE, XML_ERR_WARNING, nullptr, 0, "w\n",
       "namespace warning : w\n"},
      {"level none", XML_FROM_MEMORY, XML_ERR_NONE, nullptr, 0, "m\n", "memory : m\n"},
      {"no prefix domain", XML_FROM_DATATYPE, XML_ERR_ERROR, nullptr, 0, "d\n", "error : d\n"},
      {"xpointer shares parser", XML_FROM_XPOINTER, XML_ERR_ERROR, nullptr, 0, "p\n",
       "parser error : p\n"},
      {"null message", XML_FROM_URI, XML_ERR_ERROR, nullptr, 0, nullptr,
       "URI error : No error message provided\n"},
      {"empty message", XML_FROM_C14N, XML_ERR_ERROR, nullptr, 0, "", "C14N error : "},
      {"entity line (dtd)", XML_FROM_DTD, XML_ERR_ERROR, nullptr, 9, "v\n",
       "Entity: line 9: validity error : v\n"},
      {"no entity line for xpath", XML_FROM_XPATH, XML_ERR_ERROR, nullptr, 9, "x\n",
       "XPath error : x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xmlError e = record(c.domain, c.level, c.message);
    e.file = const_cast<char*>(c.file);
    e.line = c.line;
    EXPECT_EQ(format(e), c.want);
  }
}

TEST(FormatError, NothingForEmptyOrNullArguments) {
  std::string out;
  xmlError e = record(XML_FROM_PARSER, XML_ERR_ERROR, "m");
  // A null record, a null handler and, below, a zero code each print nothing into out.
  xmlFormatError(nullptr, capture, &out);
  xmlFormatError(&e, nullptr, &out);
  e.code = 0;
  xmlFormatError(&e, capture, &out);
  EXPECT_EQ(out, "");
}

TEST(FormatError, ElementNameExceptForSchemaValidity) {
  xmlNode elem{};
  elem.type = XML_ELEMENT_NODE;
  elem.name = X("item");
  xmlError e = record(XML_FROM_VALID, XML_ERR_ERROR, "bad\n");
  e.node = &elem;
  EXPECT_EQ(format(e), "element item: validity error : bad\n");
  // The element prefix needs an element node and a domain other than schema validity; each switch
  // drops it.
  e.domain = XML_FROM_SCHEMASV;
  EXPECT_EQ(format(e), "Schemas validity error : bad\n");
  elem.type = XML_TEXT_NODE;
  e.domain = XML_FROM_VALID;
  EXPECT_EQ(format(e), "validity error : bad\n");
}

TEST(FormatError, SourceLineAndCaretFromTheContextStream) {
  const char* text = "<doc>\n  <b>x</c>\n</doc>";
  xmlParserInput in = make_input(text, std::strlen("<doc>\n  <b>x</"), "t.xml", 2);
  FakeCtxt fc({&in});
  xmlError e = record(XML_FROM_PARSER, XML_ERR_FATAL, "mismatch\n");
  e.ctxt = &fc.ctxt;
  e.file = const_cast<char*>("ignored.xml");
  // File name and line come from the context's stream, not from e.file, and the stream's source
  // line is shown under the message.
  EXPECT_EQ(format(e), "t.xml:2: parser error : mismatch\n  <b>x</c>\n        ^\n");

  // A record of a domain that is not bound to a parser ignores ctxt.
  e.domain = XML_FROM_XPATH;
  EXPECT_EQ(format(e), "ignored.xml:0: XPath error : mismatch\n");
}

TEST(FormatError, CursorAtLineEndShowsThatLine) {
  // The cursor sits on the newline (and on CRLF): the line before it is
  // shown, the caret after its last character.
  for (const char* text : {"abc\ndef", "abc\r\ndef"}) {
    SCOPED_TRACE(text);
    // Byte 3 is the \n or the \r; the caret line has two spaces, which puts the caret under the c.
    xmlParserInput in = make_input(text, 3, "t.xml", 1);
    std::string out;
    qx::xmlParserPrintContextLine(&in, capture, &out);
    EXPECT_EQ(out, "abc\n  ^\n");
  }
}

TEST(FormatError, CaretKeepsTabs) {
  const char* text = "\t\tab<c";
  xmlParserInput in = make_input(text, 4, "t.xml", 1);
  std::string out;
  qx::xmlParserPrintContextLine(&in, capture, &out);
  // Tabs before the cursor are copied into the caret line and other characters become spaces, so
  // the caret stays under the < at any tab width.
  EXPECT_EQ(out, "\t\tab<c\n\t\t  ^\n");
}

TEST(FormatError, LongLinesAreCutOnCharacterBoundaries) {
  // 100 two-byte characters: 80 bytes back from the cursor may land inside
  // a character; the shown text starts on the next whole one.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
  // The text is 200 bytes; 199 and 81 are second bytes of a character and 198 is a first byte.
  for (size_t at : {text.size() - 1, text.size() - 2, size_t{81}}) {
    SCOPED_TRACE(at);
    xmlParserInput in = make_input(text.c_str(), at, "t.xml", 1);
    std::string out;
    qx::xmlParserPrintContextLine(&in, capture, &out);
    std::string line = out.substr(0, out.find('\n'));
    std::string caret = out.substr(out.find('\n') + 1);
    EXPECT_LE(line.size(), 80u);
    EXPECT_EQ(line.size() % 2, 0u);
    int len = static_cast<int>(line.size());
    EXPECT_EQ(xmlCheckUTF8(X(line.c_str())), 1);
    EXPECT_LE(caret.size(), 81u);  // at most 79 spaces, the caret, a newline
    EXPECT_EQ(caret.back(), '\n');
    EXPECT_EQ(caret[caret.size() - 2], '^');
    // caret.size() - 2 is the count of spaces before the caret, which may not exceed the bytes
    // shown.
    EXPECT_LE(static_cast<int>(caret.size()) - 2, len);
  }
}

TEST(FormatError, ContextLineStopsAtInvalidUtf8AndNul) {
  struct Case {
    const char* text;
    size_t at;
    const char* want;
  };
  // The first two cases show only ab: the text ends before a byte that cannot start a character,
  // and before a sequence cut short by the end of the data.
  const Case cases[] = {
      {"ab\xFF"
       "cd",
       1, "ab\n ^\n"},
      {"ab\xE2\x82", 1, "ab\n ^\n"},  // cut short at the end of the data
      {"abcdef", 2, "abcdef\n  ^\n"},
  };
  for (const Case& c : cases) {
    xmlParserInput in = make_input(c.text, c.at, nullptr, 1);
    std::string out;
    qx::xmlParserPrintContextLine(&in, capture, &out);
    EXPECT_EQ(out, c.want);
  }
  // A NUL byte inside the data ends the shown text.
  static const char kWithNul[] = "ab\0cd";
  xmlParserInput in = make_input(kWithNul, 4, nullptr, 1);
  // end is moved past the NUL because make_input's strlen stops at it; the cursor at byte 4 lies
  // beyond the shown ab, and the caret lands right after it.
  in.end = X(kWithNul) + sizeof(kWithNul) - 1;
  std::string nul_out;
  qx::xmlParserPrintContextLine(&in, capture, &nul_out);
  EXPECT_EQ(nul_out, "ab\n  ^\n");
  // No cursor: nothing.
  xmlParserInput none{};
  std::string out;
  qx::xmlParserPrintContextLine(&none, capture, &out);
  EXPECT_EQ(out, "");
}

TEST(FormatError, InvalidEncodingShowsAtMostFourBytes) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"<a>\xC0\x80\xFF\xFE\x41\x42", "Bytes: 0xC0 0x80 0xFF 0xFE\n"},
      {"<a>\xC0\x80", "Bytes: 0xC0 0x80\n"},
  };
  for (const Case& c : cases) {
    // The cursor is just after <a>; the line after the message lists the bytes from there in hex:
    // four of the six in the first case, both in the second.
    xmlParserInput in = make_input(c.text, 3, "e.xml", 1);
    FakeCtxt fc({&in});
    xmlError e = record(XML_FROM_IO, XML_ERR_FATAL, "Invalid bytes in character encoding\n");
    e.code = XML_ERR_INVALID_ENCODING;
    e.ctxt = &fc.ctxt;
    std::string out = format(e);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "e.xml:1: I/O error : Invalid bytes in character encoding\n");
    std::string rest = out.substr(out.find('\n') + 1);
    EXPECT_EQ(rest.substr(0, rest.find('\n') + 1), c.want);
  }
}

TEST(FormatError, EntityStreamShownBelowItsDocument) {
  const char* doc_text = "<r>&ent;</r>";
  const char* ent_text = "<x>y</z>";
  xmlParserInput doc = make_input(doc_text, 8, "d.xml", 4);
  xmlParserInput ent = make_input(ent_text, 6, nullptr, 1);
  FakeCtxt fc({&doc, &ent});
  xmlError e = record(XML_FROM_PARSER, XML_ERR_FATAL, "mismatch\n");
  e.ctxt = &fc.ctxt;
  e.line = 4;
  EXPECT_EQ(format(e),
            "d.xml:4: parser error : mismatch\n"
            "<r>&ent;</r>\n"
            "        ^\n"
            "Entity: line 1: \n"
            "<x>y</z>\n"
            "      ^\n");
}

TEST(FormatError, XPathExpressionWithCaret) {
  xmlError e = record(XML_FROM_XPATH, XML_ERR_ERROR, "Invalid expression\n");
  e.str1 = const_cast<char*>("a/b[");
  e.int1 = 3;
  // int1 is a byte offset into str1: 3 puts the caret under the [ after three spaces.
  EXPECT_EQ(format(e), "XPath error : Invalid expression\na/b[\n   ^\n");
  // Offsets at or past the end of the text, or negative: no caret.
  for (int off : {4, 100, -1}) {
    e.int1 = off;
    EXPECT_EQ(format(e), "XPath error : Invalid expression\n");
  }
}

// Legacy reporters print through the thread's generic handler.
class LegacyReporters : public testing::Test {
 protected:
  // out_ becomes the generic handler's context, so every legacy report is appended to it.
  void SetUp() override { xmlSetGenericErrorFunc(&out_, capture); }
  // Resetting both to null keeps later tests from writing into out_ after this fixture is gone.
  void TearDown() override { xmlSetGenericErrorFunc(nullptr, nullptr); }
  std::string out_;
};

TEST_F(LegacyReporters, LabelMessageAndContext) {
  const char* text = "<a>\n<b/>";
  xmlParserInput in = make_input(text, 5, "l.xml", 2);
  FakeCtxt fc({&in});
  struct Case {
    void (*fn)(void*, const char*, ...);
    const char* label;
  };
  const Case cases[] = {{xmlParserError, "error"},
                        {xmlParserWarning, "warning"},
                        {xmlParserValidityError, "validity error"},
                        {xmlParserValidityWarning, "validity warning"}};
  for (const Case& c : cases) {
    out_.clear();
    // Each reporter takes the context as void*, prints its stream's file and line, its label and
    // the formatted text, then <b/> with the caret under b at byte 5.
    c.fn(&fc.ctxt, "value %d\n", 42);
    EXPECT_EQ(out_, std::string("l.xml:2: ") + c.label + ": value 42\n<b/>\n ^\n");
  }
  out_.clear();
  // Without a context, only the label and the message are printed.
  xmlParserError(nullptr, "bare %s\n", "text");
  EXPECT_EQ(out_, "error: bare text\n");
}

TEST_F(LegacyReporters, EntityStreamAfterItsDocument) {
  xmlParserInput doc = make_input("<r>&e;</r>", 6, "d.xml", 1);
  xmlParserInput ent = make_input("ab", 1, nullptr, 1);
  FakeCtxt fc({&doc, &ent});
  xmlParserError(&fc.ctxt, "m\n");
  // File and line come from the document stream at the bottom of the stack, and the source lines
  // of both streams follow, the entity's under its own heading.
  EXPECT_EQ(out_, "d.xml:1: error: m\n<r>&e;</r>\n      ^\nEntity: line 1: \nab\n ^\n");
}

TEST_F(LegacyReporters, FileInfoAndContext) {
  xmlParserInput in = make_input("abc", 1, nullptr, 7);
  xmlParserPrintFileInfo(&in);
  xmlParserPrintFileContext(&in);
  xmlParserPrintFileInfo(nullptr);
  xmlParserPrintFileContext(nullptr);
  EXPECT_EQ(out_, "Entity: line 7: abc\n ^\n");
}

TEST(DefaultGenericHandler, WritesToTheThreadContextStream) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // A null function installs the default handler, with f as the context it writes to.
  xmlSetGenericErrorFunc(f, nullptr);
  EXPECT_EQ(*__xmlGenericError(), xmlDefaultGenericErrorHandler);
  // Called with a null context, the handler writes to the thread's context stream, which here is
  // f.
  xmlDefaultGenericErrorHandler(nullptr, "n=%d\n", 5);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  std::rewind(f);
  char buf[32] = {};
  ASSERT_NE(std::fgets(buf, sizeof(buf), f), nullptr);
  EXPECT_STREQ(buf, "n=5\n");
  std::fclose(f);

  // A null context becomes standard error.
  xmlDefaultGenericErrorHandler(nullptr, "%s", "");
  EXPECT_EQ(*__xmlGenericErrorContext(), static_cast<void*>(stderr));
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

// EXPECT_DEATH runs the call in a child process and matches its standard error against "gone 7".
TEST(AbortDeathTest, PrintsThenAborts) { EXPECT_DEATH(qx::xmlAbort("gone %d\n", 7), "gone 7"); }

}  // namespace
