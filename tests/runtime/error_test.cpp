// Error records and raising: the code table, copying and resetting records,
// handler precedence, the parser-bound rules (counting caps, muting options,
// recover mode, catastrophic codes, positions), status bits, and the
// out-of-memory path under allocation failure.
#include "runtime/error.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quarnix/globals.h"
#include "quarnix/parser.h"
#include "quarnix/text.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"

namespace {

// Reinterprets a char literal as an xmlChar pointer without copying, so the literal must outlive
// every record or node that points at it.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// What the handlers of one test saw, in order: "S:" structured (with the
// code), "G:" generic (with the text), tagged by handler.
struct Log {
  // Each entry is prefixed by the handler that ran, so precedence checks compare whole vectors and
  // catch both missing and extra calls.
  std::vector<std::string> calls;
  // Only generic_a appends here, so a test that checks the text also proves the output went
  // through generic_a.
  std::string text;  // everything the generic handlers printed
};

// Formats the variadic message into a 1024-byte buffer, where vsnprintf cuts longer text. It then
// logs the result both as a tagged call and as appended text, because the built-in reporter may
// print one report in several pieces.
void generic_a(void* ctx, const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  auto* log = static_cast<Log*>(ctx);
  log->calls.push_back(std::string("genA:") + buf);
  log->text += buf;
}

// Same formatting as generic_a, but it logs only the tagged call, so tests can tell which generic
// handler a report reached.
void generic_b(void* ctx, const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  static_cast<Log*>(ctx)->calls.push_back(std::string("genB:") + buf);
}

// Logs only the numeric code, so a structured entry such as "strA:68" names both the handler and
// the reported code.
void structured_a(void* ctx, const xmlError* e) {
  static_cast<Log*>(ctx)->calls.push_back("strA:" + std::to_string(e->code));
}

void structured_b(void* ctx, const xmlError* e) {
  static_cast<Log*>(ctx)->calls.push_back("strB:" + std::to_string(e->code));
}

// Restores the thread's handlers and warning default after each test.
class ErrorTest : public testing::Test {
 protected:
  // The handlers and the warnings value live in this thread's block and would otherwise leak into
  // later tests on the same thread. Passing null for the generic handler installs
  // xmlDefaultGenericErrorHandler, as ThreadHandlerSetters checks, and warnings go back to 1 after
  // CodeZeroAndMutedWarningsRecordNothing sets them to 0.
  void TearDown() override {
    xmlSetGenericErrorFunc(nullptr, nullptr);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    *__xmlGetWarningsDefaultValue() = 1;
  }
};

// A zeroed parser context (well-formed, valid) with an event table; its
// last error is released at the end.
struct FakeCtxt {
  // Value-initialised, so every field not set below starts at zero: recovery, options, validate,
  // disableSAX, errNo and the counters.
  xmlParserCtxt ctxt{};
  // Zeroed, so initialized is not XML_SAX2_MAGIC and the structuredError slot here is ignored
  // until a test sets it.
  xmlSAXHandler sax{};
  // Two slots are enough for the document input plus one entity input in
  // ContextPositionAndBuiltInReporter.
  xmlParserInput* stack[2] = {};
  // Sets the well-formed and valid flags so that tests can see a report clear them, and points
  // inputStack at the local array.
  FakeCtxt() {
    ctxt.sax = &sax;
    ctxt.wellFormed = 1;
    ctxt.nsWellFormed = 1;
    ctxt.valid = 1;
    ctxt.inputStack = stack;
  }
  // Releases the strings that raises copied into the context's own record. The thread record is
  // separate and is not touched here.
  ~FakeCtxt() { xmlResetError(&ctxt.lastError); }
  // Appends the input and makes it current, so the input pushed last is the one the context treats
  // as active.
  void push(xmlParserInput* in) {
    stack[ctxt.inputCount++] = in;
    ctxt.input = in;
  }
  // Raises at fatal level and puts the code in the message, so generic logs show which code was
  // raised.
  void fatal(int code = XML_ERR_GT_REQUIRED) {
    qx::xmlCtxtRaiseError(&ctxt, nullptr, XML_FROM_PARSER, code, XML_ERR_FATAL, nullptr, nullptr,
                          nullptr, 0, "fatal %d\n", code);
  }
  // The domain can be overridden, which lets tests send validity-domain reports to the validCtxt
  // handlers.
  void error(int domain = XML_FROM_PARSER, int code = XML_ERR_NAME_REQUIRED) {
    qx::xmlCtxtRaiseError(&ctxt, nullptr, domain, code, XML_ERR_ERROR, nullptr, nullptr, nullptr, 0,
                          "error %d\n", code);
  }
  void warning(int domain = XML_FROM_PARSER, int code = XML_WAR_LANG_VALUE) {
    qx::xmlCtxtRaiseError(&ctxt, nullptr, domain, code, XML_ERR_WARNING, nullptr, nullptr, nullptr,
                          0, "warning %d\n", code);
  }
};

// Codes outside the table all map to the same fixed text instead of null: zero, negative and
// out-of-range values, and also some named constants such as XML_ERR_NO_MEMORY and
// XML_ERR_TAG_NAME_MISMATCH.
TEST(ErrorMessages, TableAndUnregisteredCodes) {
  struct Case {
    int code;
    const char* want;
  };
  const Case cases[] = {
      {XML_ERR_INTERNAL_ERROR, "internal error"},
      {XML_ERR_STRING_NOT_STARTED, "String not started expecting ' or \""},
      {XML_ERR_MIXED_NOT_FINISHED, "MixedContentDecl : '|' or ')*' expected"},
      {XML_ERR_INT_SUBSET_NOT_FINISHED, "Content error in the internal subset"},
      {XML_IO_UNKNOWN, "Unknown IO error"},
      {XML_IO_ENOENT, "No such file or directory"},
      {XML_IO_UNSUPPORTED_PROTOCOL, "unsupported protocol"},
      {0, "Unregistered error message"},
      {XML_ERR_NO_MEMORY, "Unregistered error message"},
      {3, "Unregistered error message"},
      {XML_ERR_TAG_NAME_MISMATCH, "Unregistered error message"},
      {119, "Unregistered error message"},
      {1499, "Unregistered error message"},
      {1558, "Unregistered error message"},
      {-5, "Unregistered error message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(qx::xmlErrorMessageOfCode(c.code), c.want);
  }
}

// Catastrophic status depends on both arguments: the same codes count only at fatal level. Each
// true group sits between false neighbours (0 and 3, 114 and 117, 1499 and 1600), so the edges of
// the groups are pinned.
TEST(ErrorMessages, CatastrophicCodes) {
  for (int code : {1, 2, 115, 116, 1500, 1543, 1599}) {
    EXPECT_TRUE(qx::xmlIsCatastrophicError(XML_ERR_FATAL, code)) << code;
    EXPECT_FALSE(qx::xmlIsCatastrophicError(XML_ERR_ERROR, code)) << code;
  }
  for (int code : {0, 3, 114, 117, 1499, 1600}) {
    EXPECT_FALSE(qx::xmlIsCatastrophicError(XML_ERR_FATAL, code)) << code;
  }
  // A null context is treated as catastrophic.
  EXPECT_TRUE(qx::xmlCtxtIsCatastrophicError(nullptr));
}

TEST_F(ErrorTest, RaiseFillsThreadRecordAndCopies) {
  // The arguments are the structured handler, generic handler, handler data, context and node,
  // then domain, code, level, file, line, three strings, two ints and the format. With no handler
  // and no context, the report is only stored in this thread's record, and the call returns 0.
  ASSERT_EQ(qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_XPATH,
                              XML_ERR_ARGUMENT, XML_ERR_ERROR, "f.xml", 12, X("s1"), nullptr,
                              X("s3"), 4, 9, "bad %s %d", "arg", 7),
            0);
  const xmlError* e = xmlGetLastError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->domain, XML_FROM_XPATH);
  EXPECT_EQ(e->code, XML_ERR_ARGUMENT);
  EXPECT_EQ(e->level, XML_ERR_ERROR);
  // The format is expanded printf-style, so "bad %s %d" with "arg" and 7 gives "bad arg 7", and no
  // newline is added.
  EXPECT_STREQ(e->message, "bad arg 7");
  EXPECT_STREQ(e->file, "f.xml");
  EXPECT_EQ(e->line, 12);
  EXPECT_STREQ(e->str1, "s1");
  EXPECT_EQ(e->str2, nullptr);
  EXPECT_STREQ(e->str3, "s3");
  EXPECT_EQ(e->int1, 4);
  EXPECT_EQ(e->int2, 9);
  EXPECT_EQ(e->ctxt, nullptr);

  // Zeroed first, so every string field of the target holds null before the copy writes into it.
  xmlError copy{};
  ASSERT_EQ(xmlCopyError(e, &copy), 0);
  EXPECT_STREQ(copy.message, "bad arg 7");
  // A different pointer with equal text shows that the message is duplicated, not shared with the
  // thread record.
  EXPECT_NE(copy.message, e->message);
  EXPECT_STREQ(copy.str3, "s3");
  // A copy of an empty record empties the target; a null message gets text.
  xmlError empty{};
  // Copying an all-zero record clears the target's code and message instead of leaving the earlier
  // copy in place.
  ASSERT_EQ(xmlCopyError(&empty, &copy), 0);
  EXPECT_EQ(copy.code, 0);
  EXPECT_EQ(copy.message, nullptr);
  xmlError nomsg{};
  nomsg.code = 5;
  ASSERT_EQ(xmlCopyError(&nomsg, &copy), 0);
  // A record with a nonzero code but no message gets a fixed text when copied.
  EXPECT_STREQ(copy.message, "No error message provided");
  xmlResetError(&copy);
  // A null source or a null target is rejected with -1.
  EXPECT_EQ(xmlCopyError(nullptr, &copy), -1);
  EXPECT_EQ(xmlCopyError(e, nullptr), -1);

  // After the reset the getter returns null rather than a pointer to an empty record.
  xmlResetLastError();
  EXPECT_EQ(xmlGetLastError(), nullptr);
  xmlResetError(nullptr);
}

TEST_F(ErrorTest, CodeZeroAndMutedWarningsRecordNothing) {
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, 0, XML_ERR_FATAL,
                    nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "x");
  // A raise with code 0 stores nothing, even at fatal level.
  EXPECT_EQ(xmlGetLastError(), nullptr);

  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, XML_IO_EIO,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "first");
  *__xmlGetWarningsDefaultValue() = 0;
  // With this thread's warnings value at 0, a warning-level raise is dropped, so the record still
  // holds "first".
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, XML_IO_EIO,
                    XML_ERR_WARNING, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "second");
  ASSERT_NE(xmlGetLastError(), nullptr);
  EXPECT_STREQ(xmlGetLastError()->message, "first");
}

TEST_F(ErrorTest, NodeGivesFileAndLine) {
  xmlDoc doc{};
  doc.type = XML_DOCUMENT_NODE;
  doc.URL = X("n.xml");
  xmlNode elem{};
  elem.type = XML_ELEMENT_NODE;
  elem.name = X("e");
  elem.doc = &doc;
  elem.line = 7;
  xmlNode text{};
  text.type = XML_TEXT_NODE;
  text.parent = &elem;
  text.doc = &doc;
  // The text node climbs to its element for the line; given values win.
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, &text, XML_FROM_VALID, XML_ERR_ARGUMENT,
                    XML_ERR_ERROR, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "m");
  const xmlError* e = xmlGetLastError();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->file, "n.xml");
  EXPECT_EQ(e->line, 7);
  EXPECT_EQ(e->node, &text);
  // An explicit file and line override the ones derived from the node.
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, &elem, XML_FROM_VALID, XML_ERR_ARGUMENT,
                    XML_ERR_ERROR, "given.xml", 3, nullptr, nullptr, nullptr, 0, 0, "m");
  EXPECT_STREQ(xmlGetLastError()->file, "given.xml");
  EXPECT_EQ(xmlGetLastError()->line, 3);

  Log log;
  // The thread handler is also generic_a, so formatted output reaches the log whichever handler
  // the formatter uses.
  xmlSetGenericErrorFunc(&log, generic_a);
  xmlFormatError(xmlGetLastError(), generic_a, &log);
  // The format is "file:line: element name: domain error : message". "validity error" comes from
  // XML_FROM_VALID at error level, and the newline is added because "m" lacks one.
  EXPECT_EQ(log.text, "given.xml:3: element e: validity error : m\n");
}

TEST_F(ErrorTest, LongMessagesAreCut) {
  std::string big(70000, 'a');
  big[63998] = '\xC3';  // a two-byte character straddling the limit
  big[63999] = '\xA9';
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_PARSER, 1, XML_ERR_ERROR,
                    nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "%s", big.c_str());
  const xmlError* e = xmlGetLastError();
  ASSERT_NE(e, nullptr);
  size_t len = std::strlen(e->message);
  EXPECT_LT(len, 64000u);
  EXPECT_GT(len, 63000u);
  EXPECT_EQ(xmlCheckUTF8(X(e->message)), 1);
}

TEST_F(ErrorTest, RaiseHandlerPrecedence) {
  Log log;
  // Clears the log before each raise so every expectation sees only that raise's calls.
  auto raise = [&](xmlStructuredErrorFunc s, xmlGenericErrorFunc g) {
    log.calls.clear();
    log.text.clear();
    qx::xmlRaiseError(s, g, &log, nullptr, nullptr, XML_FROM_URI, XML_ERR_ARGUMENT, XML_ERR_ERROR,
                      nullptr, 0, nullptr, nullptr, nullptr, 0, 0, "msg %d", 1);
  };
  xmlSetGenericErrorFunc(&log, generic_a);
  // With no handler passed and no thread structured handler, the thread generic handler generic_a
  // is not called; the report is only recorded.
  raise(nullptr, nullptr);
  EXPECT_TRUE(log.calls.empty());  // recorded only
  EXPECT_NE(xmlGetLastError(), nullptr);

  // A custom generic handler gets the formatted message as it is, with no domain prefix and no
  // newline.
  raise(nullptr, generic_b);  // custom generic: the message as is
  EXPECT_EQ(log.calls, std::vector<std::string>{"genB:msg 1"});

  // Passing xmlParserError makes the library build the full report ("URI error : " prefix plus
  // newline) and send it through the thread's generic handler, possibly in several calls.
  raise(nullptr, xmlParserError);  // built-in: formatted via thread generic
  EXPECT_EQ(log.text, "URI error : msg 1\n");
  EXPECT_EQ(log.calls.front().substr(0, 5), "genA:");

  // Once a thread structured handler is set, it takes the report instead of the generic handler
  // that was passed; 115 is XML_ERR_ARGUMENT's number.
  xmlSetStructuredErrorFunc(&log, structured_b);
  raise(nullptr, generic_b);
  EXPECT_EQ(log.calls, std::vector<std::string>{"strB:115"});

  // A structured handler passed to the call beats the thread's structured handler.
  raise(structured_a, generic_b);
  EXPECT_EQ(log.calls, std::vector<std::string>{"strA:115"});
}

TEST_F(ErrorTest, MemoryErrorNeverAllocates) {
  Log log;
  xmlError extra{};
  // Leaves a record with a message, file and str1, so the test can show that the memory raise
  // clears them and does not keep them.
  qx::xmlRaiseError(nullptr, nullptr, nullptr, nullptr, nullptr, XML_FROM_IO, XML_IO_EIO,
                    XML_ERR_ERROR, "f", 1, X("s"), nullptr, nullptr, 0, 0, "old");
  {
    // Armed at the very first allocation, so triggered() staying false proves the memory path made
    // no allocation at all.
    qxtest::FailAlloc fail(0);
    qx::xmlRaiseMemoryError(nullptr, generic_b, &log, XML_FROM_OUTPUT, &extra);
    EXPECT_FALSE(fail.triggered());
  }
  const xmlError* e = xmlGetLastError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, XML_ERR_NO_MEMORY);
  EXPECT_EQ(e->level, XML_ERR_FATAL);
  EXPECT_EQ(e->domain, XML_FROM_OUTPUT);
  EXPECT_EQ(e->message, nullptr);
  EXPECT_EQ(e->file, nullptr);
  EXPECT_EQ(extra.code, XML_ERR_NO_MEMORY);
  // The generic handler gets a fixed out-of-memory line, and no formatting of a user message takes
  // place.
  EXPECT_EQ(log.calls, std::vector<std::string>{"genB:quarnix2: out of memory\n"});

  // A memory error still formats: no message prints the fixed text.
  log.text.clear();
  xmlFormatError(e, generic_a, &log);
  // A record with a null message still formats, printing the fixed text after the "output error"
  // domain prefix.
  EXPECT_EQ(log.text, "output error : No error message provided\n");

  log.calls.clear();
  xmlSetStructuredErrorFunc(&log, structured_b);
  // A thread structured handler beats the generic handler that was passed; the log shows 2,
  // XML_ERR_NO_MEMORY's number.
  qx::xmlRaiseMemoryError(nullptr, generic_b, &log, XML_FROM_OUTPUT, nullptr);
  EXPECT_EQ(log.calls, std::vector<std::string>{"strB:2"});
}

TEST_F(ErrorTest, CopyUnderAllocationFailureLeavesTargetUnchanged) {
  xmlError src{};
  src.domain = XML_FROM_IO;
  src.code = XML_IO_EIO;
  src.message = const_cast<char*>("new");
  src.file = const_cast<char*>("f");
  src.str1 = const_cast<char*>("a");
  src.str2 = const_cast<char*>("b");
  src.str3 = const_cast<char*>("c");
  xmlError old = src;
  old.message = const_cast<char*>("old");
  int blocks = xmlMemBlocks();
  // Each round fails only the n-th allocation of the second copy. A failed copy must return -1 and
  // leave the target exactly as the first copy left it. The loop stops at the first n the copy
  // never reaches, so every allocation inside the copy has been failed once.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    xmlError target{};
    // Filled outside the failure window so that only the second copy is exposed to the failure.
    ASSERT_EQ(xmlCopyError(&old, &target), 0);
    bool triggered;
    {
      qxtest::FailAlloc fail(n, qxtest::FailAlloc::kOnlyThis);
      int res = xmlCopyError(&src, &target);
      triggered = fail.triggered();
      EXPECT_EQ(res, triggered ? -1 : 0);
    }
    EXPECT_STREQ(target.message, triggered ? "old" : "new");
    // old differs from src only in its message, so str3 reads "c" either way; this checks that a
    // failed copy did not clear the other fields.
    EXPECT_STREQ(target.str3, "c");
    xmlResetError(&target);
    // Compares with the block count taken before the loop, so a leak on either the failure path or
    // the success path shows up.
    EXPECT_EQ(xmlMemBlocks(), blocks);
    if (!triggered) break;
  }
}

TEST_F(ErrorTest, ContextRaiseUnderAllocationFailure) {
  for (auto mode : {qxtest::FailAlloc::kFromThenOn, qxtest::FailAlloc::kOnlyThis}) {
    // The sweep runs the body once for each failure point in the given mode and returns how many
    // runs it made.
    int runs = qxtest::sweep_alloc_failures(
        [](qxtest::FailAlloc& fail) {
          FakeCtxt fc;
          fc.fatal();
          // An allocation failure inside the raise turns it into a memory error. The context
          // record, errNo and the thread record hold XML_ERR_NO_MEMORY, parsing is stopped
          // (disableSAX 2, input at EOF), and the status equals what a null context reports.
          if (fail.triggered()) {
            EXPECT_EQ(fc.ctxt.lastError.code, XML_ERR_NO_MEMORY);
            EXPECT_EQ(fc.ctxt.errNo, XML_ERR_NO_MEMORY);
            EXPECT_EQ(fc.ctxt.disableSAX, 2);
            EXPECT_EQ(fc.ctxt.inputState, XML_STATE_EOF);
            EXPECT_EQ(fc.ctxt.wellFormed, 0);
            ASSERT_NE(xmlGetLastError(), nullptr);
            EXPECT_EQ(xmlGetLastError()->code, XML_ERR_NO_MEMORY);
            EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 11);
          } else {
            EXPECT_EQ(fc.ctxt.lastError.code, XML_ERR_GT_REQUIRED);
            // With no failure, this is an ordinary fatal error; recovery is 0, so disableSAX
            // becomes 1, not 2.
            EXPECT_EQ(fc.ctxt.disableSAX, 1);
          }
        },
        mode);
    EXPECT_GE(runs, 2);  // the message and its copy for the thread
  }
}

TEST_F(ErrorTest, ContextCountsCapReports) {
  FakeCtxt fc;
  Log log;
  // Recovery is on, so the errors below do not stop the context and the caps can be reached.
  xmlCtxtSetErrorHandler(&fc.ctxt, structured_a, &log);
  fc.ctxt.recovery = 1;
  // 150 errors reach the handler only 100 times, and errorCount also stops at 100.
  for (int i = 0; i < 150; ++i) fc.error();
  EXPECT_EQ(log.calls.size(), 100u);
  EXPECT_EQ(fc.ctxt.errorCount, 100);
  // The first fatal error while still well-formed gets through, a second
  // one does not; a catastrophic one always does.
  fc.fatal(XML_ERR_GT_REQUIRED);
  EXPECT_EQ(log.calls.size(), 101u);
  EXPECT_EQ(fc.ctxt.wellFormed, 0);
  fc.fatal(XML_ERR_EQUAL_REQUIRED);
  EXPECT_EQ(log.calls.size(), 101u);
  // The suppressed second fatal leaves errNo at the first fatal's code.
  EXPECT_EQ(fc.ctxt.errNo, XML_ERR_GT_REQUIRED);
  // XML_ERR_ARGUMENT is 115, one of the catastrophic codes, so it gets through despite the caps
  // and stops the context with disableSAX 2.
  fc.fatal(XML_ERR_ARGUMENT);
  EXPECT_EQ(log.calls.size(), 102u);
  EXPECT_EQ(fc.ctxt.disableSAX, 2);

  FakeCtxt fw;
  xmlCtxtSetErrorHandler(&fw.ctxt, structured_a, &log);
  log.calls.clear();
  // Warnings have their own cap of 100, separate from the error count.
  for (int i = 0; i < 120; ++i) fw.warning();
  EXPECT_EQ(log.calls.size(), 100u);
  EXPECT_EQ(fw.ctxt.warningCount, 100);
  fw.error();  // warnings do not use up the error budget
  EXPECT_EQ(log.calls.size(), 101u);
}

TEST_F(ErrorTest, ContextStateAfterReports) {
  struct Case {
    const char* name;
    int recovery;
    int level;
    int code;
    int want_wf, want_disable, want_errno;
  };
  // Fatal errors clear wellFormed and set disableSAX 1 without recovery, but leave it 0 with
  // recovery. Catastrophic codes set 2 even with recovery. An I/O code at error level is not
  // catastrophic, because that needs fatal level.
  const Case cases[] = {
      {"warning changes nothing", 0, XML_ERR_WARNING, XML_WAR_LANG_VALUE, 1, 0, 0},
      {"error sets errNo", 0, XML_ERR_ERROR, XML_ERR_NAME_REQUIRED, 1, 0, XML_ERR_NAME_REQUIRED},
      {"fatal stops events", 0, XML_ERR_FATAL, XML_ERR_GT_REQUIRED, 0, 1, XML_ERR_GT_REQUIRED},
      {"fatal in recover mode", 1, XML_ERR_FATAL, XML_ERR_GT_REQUIRED, 0, 0, XML_ERR_GT_REQUIRED},
      {"I/O fatal in recover mode", 1, XML_ERR_FATAL, XML_IO_EIO, 0, 2, XML_IO_EIO},
      {"internal error", 0, XML_ERR_FATAL, XML_ERR_INTERNAL_ERROR, 0, 2, XML_ERR_INTERNAL_ERROR},
      {"I/O error level", 0, XML_ERR_ERROR, XML_IO_EIO, 1, 0, XML_IO_EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCtxt fc;
    fc.ctxt.recovery = c.recovery;
    // The test takes codes from 1500 up as I/O codes and raises them in the I/O domain.
    int domain = c.code >= 1500 ? XML_FROM_IO : XML_FROM_PARSER;
    qx::xmlCtxtRaiseError(&fc.ctxt, nullptr, domain, c.code, static_cast<xmlErrorLevel>(c.level),
                          nullptr, nullptr, nullptr, 0, "r\n");
    EXPECT_EQ(fc.ctxt.wellFormed, c.want_wf);
    EXPECT_EQ(fc.ctxt.disableSAX, c.want_disable);
    EXPECT_EQ(fc.ctxt.errNo, c.want_errno);
    EXPECT_EQ(fc.ctxt.lastError.code, c.code);
    // Every context raise stores a back-pointer to the context in its record.
    EXPECT_EQ(fc.ctxt.lastError.ctxt, &fc.ctxt);
  }
}

TEST_F(ErrorTest, StoppedContextSwallowsReports) {
  FakeCtxt fc;
  fc.ctxt.recovery = 1;
  // Recovery is on, but an I/O fatal is catastrophic and still stops the context.
  fc.fatal(XML_IO_EIO);  // catastrophic
  ASSERT_EQ(fc.ctxt.disableSAX, 2);
  // Cleared so the next checks can show that the reports below do not reach the thread record
  // either.
  xmlResetLastError();
  fc.fatal(XML_ERR_GT_REQUIRED);
  fc.warning();
  // Once stopped, later fatal errors and warnings leave the context record holding the
  // catastrophic code.
  EXPECT_EQ(fc.ctxt.lastError.code, XML_IO_EIO);
  EXPECT_EQ(xmlGetLastError(), nullptr);
  // Out of memory is still recorded.
  qx::xmlCtxtRaiseError(&fc.ctxt, nullptr, XML_FROM_PARSER, XML_ERR_NO_MEMORY, XML_ERR_FATAL,
                        nullptr, nullptr, nullptr, 0, "ignored");
  EXPECT_EQ(fc.ctxt.lastError.code, XML_ERR_NO_MEMORY);
}

TEST_F(ErrorTest, ContextHandlerPrecedence) {
  Log log;
  FakeCtxt fc;
  // userData is the data passed to the sax handlers, and validCtxt.userData is the data passed to
  // the validity handlers.
  fc.ctxt.userData = &log;
  fc.ctxt.validCtxt.userData = &log;
  fc.ctxt.validCtxt.errorFunc = generic_b;
  fc.ctxt.validCtxt.warningFunc = generic_b;
  fc.ctxt.recovery = 1;
  fc.sax.error = generic_a;
  fc.sax.warning = generic_a;
  fc.sax.structuredError = structured_b;  // ignored: version-1 table

  auto calls = [&](auto raise) {
    log.calls.clear();
    raise();
    return log.calls;
  };
  using V = std::vector<std::string>;
  // Parser-domain reports go to the sax error and warning handlers; the default codes print as 68
  // and 98.
  EXPECT_EQ(calls([&] { fc.error(); }), V{"genA:error 68\n"});
  EXPECT_EQ(calls([&] { fc.warning(); }), V{"genA:warning 98\n"});
  // Reports in the validity and DTD domains go to the validCtxt functions instead of the sax ones.
  EXPECT_EQ(calls([&] { fc.error(XML_FROM_VALID, 504); }), V{"genB:error 504\n"});
  EXPECT_EQ(calls([&] { fc.warning(XML_FROM_DTD, 506); }), V{"genB:warning 506\n"});
  // Only with the SAX2 marker is the table's structuredError slot used; it then beats the validity
  // handler.
  fc.sax.initialized = XML_SAX2_MAGIC;
  EXPECT_EQ(calls([&] { fc.error(XML_FROM_VALID, 504); }), V{"strB:504"});
  // A handler set on the context beats the one in the sax table.
  xmlCtxtSetErrorHandler(&fc.ctxt, structured_a, &log);
  EXPECT_EQ(calls([&] { fc.error(); }), V{"strA:68"});
  // A null context is accepted by the setter without effect on the log.
  xmlCtxtSetErrorHandler(nullptr, structured_a, &log);
}

TEST_F(ErrorTest, MutingOptionsKeepRecordAndThreadHandler) {
  Log log;
  FakeCtxt fc;
  fc.ctxt.recovery = 1;
  xmlCtxtSetErrorHandler(&fc.ctxt, structured_a, &log);
  // Options are replaced, not combined: this call mutes warnings only, and the later NO_ERRORS
  // assignment unmutes them again.
  fc.ctxt.options = XML_PARSE_NO_WARNINGS;
  fc.warning();
  // The muted warning reaches no handler but is still stored in the context record.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(fc.ctxt.lastError.code, XML_WAR_LANG_VALUE);
  fc.error();
  EXPECT_EQ(log.calls, std::vector<std::string>{"strA:68"});

  log.calls.clear();
  fc.ctxt.options = XML_PARSE_NO_ERRORS;
  fc.sax.error = generic_a;
  // NO_ERRORS keeps the error from both the context handler and the sax error handler, but the
  // context and thread records are still updated.
  fc.error();
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(fc.ctxt.lastError.code, XML_ERR_NAME_REQUIRED);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_NAME_REQUIRED);
  // A thread structured handler still receives the muted error.
  xmlSetStructuredErrorFunc(&log, structured_b);
  fc.error();
  EXPECT_EQ(log.calls, std::vector<std::string>{"strB:68"});
}

TEST_F(ErrorTest, ContextPositionAndBuiltInReporter) {
  static const char kDoc[] = "<r>&e;</r>";
  static const char kEnt[] = "<x/>";
  xmlParserInput doc{};
  doc.filename = const_cast<char*>("d.xml");
  doc.base = X(kDoc);
  doc.cur = doc.base + 6;
  doc.end = doc.base + sizeof(kDoc) - 1;
  doc.line = 5;
  doc.column = 7;
  xmlParserInput ent{};
  ent.base = X(kEnt);
  // The entity is the current input, at offset 2 with no file name.
  ent.cur = ent.base + 2;
  ent.end = ent.base + sizeof(kEnt) - 1;
  ent.line = 1;
  ent.column = 3;

  Log log;
  xmlSetGenericErrorFunc(&log, generic_a);
  FakeCtxt fc;
  fc.sax.error = xmlParserError;
  fc.push(&doc);
  fc.push(&ent);
  fc.error();
  // The entity has no file name: the position is the document's.
  EXPECT_STREQ(fc.ctxt.lastError.file, "d.xml");
  EXPECT_EQ(fc.ctxt.lastError.line, 5);
  EXPECT_EQ(fc.ctxt.lastError.int2, 7);
  // The built-in reporter prints the header and then an excerpt for each input. The caret sits
  // under the current offset: six spaces for the document's offset 6, and two for the entity's
  // offset 2.
  EXPECT_EQ(log.text,
            "d.xml:5: parser error : error 68\n<r>&e;</r>\n      ^\nEntity: line 1: \n<x/>\n  ^\n");

  // A null context records on the thread only, without position.
  qx::xmlCtxtRaiseError(nullptr, nullptr, XML_FROM_PARSER, XML_ERR_GT_REQUIRED, XML_ERR_FATAL,
                        nullptr, nullptr, nullptr, 0, "n\n");
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_GT_REQUIRED);
  EXPECT_EQ(xmlGetLastError()->file, nullptr);
}

TEST_F(ErrorTest, FreedContextIsForgottenByTheThreadRecord) {
  static const char kText[] = "<a>";
  xmlParserInput in{};
  in.filename = const_cast<char*>("f.xml");
  in.base = X(kText);
  in.cur = in.base + 1;
  in.end = in.base + 3;
  in.line = 1;
  Log log;
  {
    FakeCtxt fc;
    fc.push(&in);
    fc.error();
    EXPECT_EQ(xmlGetLastError()->ctxt, &fc.ctxt);
    // Must run before fc is destroyed at the end of this scope, so that the thread record no
    // longer points at a dead context.
    qx::error_forget_context(&fc.ctxt);
  }
  // Formatting afterwards uses the record's own copies only.
  EXPECT_EQ(xmlGetLastError()->ctxt, nullptr);
  xmlFormatError(xmlGetLastError(), generic_a, &log);
  // Without a context, the output has no source excerpt, only the header built from the file and
  // line copied into the record.
  EXPECT_EQ(log.text, "f.xml:1: parser error : error 68\n");
}

TEST_F(ErrorTest, CodeAndIOReporters) {
  FakeCtxt fc;
  fc.ctxt.recovery = 1;
  // The message is the table text for the code, then ": ", the extra text and a newline; the extra
  // text is also kept in str1. The level is fatal and the domain is parser.
  qx::xmlCtxtRaiseErrorCode(&fc.ctxt, XML_ERR_RESOURCE_LIMIT, "Buffer size limit");
  EXPECT_STREQ(fc.ctxt.lastError.message, "Resource limit exceeded: Buffer size limit\n");
  EXPECT_STREQ(fc.ctxt.lastError.str1, "Buffer size limit");
  EXPECT_EQ(fc.ctxt.lastError.level, XML_ERR_FATAL);
  EXPECT_EQ(fc.ctxt.lastError.domain, XML_FROM_PARSER);
  // With no extra text, the message is just the table text plus a newline.
  qx::xmlCtxtRaiseErrorCode(&fc.ctxt, XML_ERR_DOCUMENT_EMPTY, nullptr);
  EXPECT_STREQ(fc.ctxt.lastError.message, "Document is empty\n");

  struct Case {
    int code;
    int validate;
    const char* uri;
    int want_level;
    const char* want_message;
  };
  // The level depends on the code and on validation. A missing file is a warning, or an error
  // while validating; a network attempt is an error; denied access is fatal. A null URI drops the
  // "failed to load" wrapper.
  const Case cases[] = {
      {XML_IO_ENOENT, 0, "a.dtd", XML_ERR_WARNING,
       "failed to load \"a.dtd\": No such file or directory\n"},
      {XML_IO_ENOENT, 1, "a.dtd", XML_ERR_ERROR,
       "failed to load \"a.dtd\": No such file or directory\n"},
      {XML_IO_UNKNOWN, 0, nullptr, XML_ERR_WARNING, "Unknown IO error\n"},
      {XML_IO_NETWORK_ATTEMPT, 0, "http://x/", XML_ERR_ERROR,
       "failed to load \"http://x/\": Attempt to load network entity\n"},
      {XML_IO_EACCES, 0, "p", XML_ERR_FATAL, "failed to load \"p\": Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh context per case, so one case's level or stopped state cannot affect the next.
    FakeCtxt fi;
    fi.ctxt.validate = c.validate;
    qx::xmlCtxtIOError(&fi.ctxt, c.code, c.uri);
    EXPECT_EQ(fi.ctxt.lastError.domain, XML_FROM_IO);
    EXPECT_EQ(fi.ctxt.lastError.level, c.want_level);
    EXPECT_STREQ(fi.ctxt.lastError.message, c.want_message);
    EXPECT_STREQ(fi.ctxt.lastError.str1, c.uri);
  }
}

TEST_F(ErrorTest, ContextLastErrorAndStatus) {
  // A null context reports the same status as a context after a memory error with validation off.
  EXPECT_EQ(xmlCtxtGetStatus(nullptr), 11);
  EXPECT_EQ(xmlCtxtGetLastError(nullptr), nullptr);
  xmlCtxtResetLastError(nullptr);

  FakeCtxt fc;
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 0);
  EXPECT_EQ(xmlCtxtGetLastError(&fc.ctxt), nullptr);
  fc.ctxt.nsWellFormed = 0;
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), XML_STATUS_NOT_NS_WELL_FORMED);
  fc.ctxt.valid = 0;
  // valid = 0 adds nothing while validate is 0; it counts only once validate is set.
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), XML_STATUS_NOT_NS_WELL_FORMED);
  fc.ctxt.validate = 1;
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 6);
  fc.fatal();
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 7);
  ASSERT_NE(xmlCtxtGetLastError(&fc.ctxt), nullptr);
  EXPECT_EQ(xmlCtxtGetLastError(&fc.ctxt)->code, XML_ERR_GT_REQUIRED);
  // The reset clears errNo and makes the getter return null again.
  xmlCtxtResetLastError(&fc.ctxt);
  EXPECT_EQ(fc.ctxt.errNo, 0);
  EXPECT_EQ(xmlCtxtGetLastError(&fc.ctxt), nullptr);

  xmlCtxtErrMemory(&fc.ctxt);
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 15);
  fc.ctxt.validate = 0;
  // Turning validation off removes the validity part of the status, leaving the value a null
  // context reports.
  EXPECT_EQ(xmlCtxtGetStatus(&fc.ctxt), 11);
}

TEST_F(ErrorTest, ContextMemoryErrorHandlers) {
  Log log;
  FakeCtxt fc;
  fc.ctxt.userData = &log;
  fc.sax.error = generic_a;
  // Without the SAX2 marker, the memory error goes to sax.error with userData, as the fixed
  // out-of-memory line, in the parser domain.
  xmlCtxtErrMemory(&fc.ctxt);
  EXPECT_EQ(log.calls, std::vector<std::string>{"genA:quarnix2: out of memory\n"});
  EXPECT_EQ(fc.ctxt.lastError.code, XML_ERR_NO_MEMORY);
  EXPECT_EQ(fc.ctxt.lastError.domain, XML_FROM_PARSER);

  log.calls.clear();
  fc.sax.initialized = XML_SAX2_MAGIC;
  fc.sax.structuredError = structured_b;
  // With the marker, the table's structured handler gets it; after the context handler is set,
  // that handler gets the next one.
  xmlCtxtErrMemory(&fc.ctxt);
  xmlCtxtSetErrorHandler(&fc.ctxt, structured_a, &log);
  xmlCtxtErrMemory(&fc.ctxt);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"strB:2", "strA:2"}));

  // A null context still records the memory error on the thread.
  xmlCtxtErrMemory(nullptr);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_NO_MEMORY);
}

TEST_F(ErrorTest, ThreadHandlerSetters) {
  Log log;
  xmlSetGenericErrorFunc(&log, generic_a);
  EXPECT_EQ(*__xmlGenericError(), generic_a);
  EXPECT_EQ(*__xmlGenericErrorContext(), &log);
  // A null generic handler installs the default handler but still stores the context pointer.
  xmlSetGenericErrorFunc(&log, nullptr);
  EXPECT_EQ(*__xmlGenericError(), xmlDefaultGenericErrorHandler);
  EXPECT_EQ(*__xmlGenericErrorContext(), &log);
  xmlSetStructuredErrorFunc(&log, structured_a);
  EXPECT_EQ(*__xmlStructuredError(), structured_a);
  // A null structured handler is stored as null, and its context pointer is kept as well.
  xmlSetStructuredErrorFunc(&log, nullptr);
  EXPECT_EQ(*__xmlStructuredError(), nullptr);
  EXPECT_EQ(*__xmlStructuredErrorContext(), &log);
}

}  // namespace
