// Parser input streams: character decoding and checking, line and column
// counting, the window policy, constructors and the input stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "parser/input_support.h"
#include "parser/parser_internal.h"
#include "quarnix/parser.h"
#include "support/fail_alloc.h"

namespace {

using qxtest::CtxtOver;

// Walks the whole input with xmlCurrentChar / xmlNextChar and returns the
// code points seen (0x200000 for undecodable bytes).
std::vector<int> walk(CtxtOver& c) {
  std::vector<int> seen;
  // The guard caps the walk at 10000 steps, so a stream that never reports its end fails the
  // comparison instead of hanging the test.
  for (int guard = 0; guard < 10000; ++guard) {
    int len = 0;
    int ch = xmlCurrentChar(c.ctxt, &len);
    // A length of 0 is how the walk detects the end. A sequence cut by the end of the input also
    // reports length 0, which is why "truncated_at_end" yields only 'a'.
    if (len == 0) break;
    seen.push_back(ch);
    xmlNextChar(c.ctxt);
  }
  return seen;
}

struct CharCase {
  const char* name;
  std::string_view bytes;
  std::vector<int> chars;  // code points read, in order
  // Counted per stream, not per bad byte. In "reported_once", three undecodable bytes still give
  // one report.
  int encoding_errors;     // XML_ERR_INVALID_ENCODING reports (once per stream)
};

TEST(InputChars, DecodesAndChecksSequences) {
  // In "crlf_and_cr", the input "a\r\nb\rc" yields '\n' for the CR LF pair and '\n' again for the
  // lone CR, so five code points come from six bytes.
  const CharCase cases[] = {
      {"ascii", "ab", {'a', 'b'}, 0},
      {"two_three_four", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}, 0},
      {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}, 0},
      {"crlf_and_cr", "a\r\nb\rc", {'a', '\n', 'b', '\n', 'c'}, 0},
      {"overlong_c0", "\xC0\x80z", {0x200000, 0x200000, 'z'}, 1},
      // Each bad byte is stepped over alone; a lone byte >= 0x80 at the
      // very end reads as a cut sequence, that is the end.
      {"overlong_e0", "\xE0\x80\x80", {0x200000, 0x200000}, 1},
      {"surrogate", "\xED\xA0\x80", {0x200000, 0x200000}, 1},
      {"above_max", "\xF4\x90\x80\x80", {0x200000, 0x200000, 0x200000}, 1},
      {"lone_continuation",
       "a\x80"
       "b",
       {'a', 0x200000, 'b'},
       1},
      {"reported_once", "\xFF\xFE!\xFF!", {0x200000, 0x200000, '!', 0x200000, '!'}, 1},
      // A sequence cut by the end of the input reads as the end.
      {"truncated_at_end", "a\xE2\x82", {'a'}, 0},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver in(c.bytes);
    ASSERT_NE(in.ctxt, nullptr);
    EXPECT_EQ(walk(in), c.chars);
    EXPECT_EQ(in.log.count(XML_ERR_INVALID_ENCODING), c.encoding_errors);
    // Only cases that expect a report inspect it, because first() returns null when no such error
    // was logged.
    if (c.encoding_errors > 0) {
      const qxtest::SeenError* e = in.log.first(XML_ERR_INVALID_ENCODING);
      EXPECT_EQ(e->domain, XML_FROM_IO);
      EXPECT_EQ(e->level, XML_ERR_FATAL);
      EXPECT_EQ(e->message, "Invalid bytes in character encoding\n");
    }
  }
}

TEST(InputChars, NulBeforeEndIsAnErrorAndConsumed) {
  CtxtOver in(std::string_view("a\0b", 3));
  xmlNextChar(in.ctxt);
  int len = -1;
  // A NUL before the end reads as 0 with length 1. That length, not the value, is what separates
  // it from the end, which walk() recognises by length 0.
  EXPECT_EQ(xmlCurrentChar(in.ctxt, &len), 0);
  EXPECT_EQ(len, 1);
  ASSERT_EQ(in.log.count(XML_ERR_INVALID_CHAR), 1);
  EXPECT_EQ(in.log.first(XML_ERR_INVALID_CHAR)->line, 1);
  EXPECT_EQ(in.log.first(XML_ERR_INVALID_CHAR)->column, 2);
  EXPECT_EQ(in.log.first(XML_ERR_INVALID_CHAR)->str1, "Char 0x0 out of allowed range\n");
  xmlNextChar(in.ctxt);
  EXPECT_EQ(xmlCurrentChar(in.ctxt, &len), 'b');
  // The NUL is reported but still stepped over, so reading continues at 'b' with the document
  // marked not well-formed.
  EXPECT_EQ(in.ctxt->wellFormed, 0);
}

TEST(InputChars, CrLfIsPassedAtTheCr) {
  CtxtOver in("\r\nx");
  int len = 0;
  // The pair is returned as one '\n' of length 1, so stepping once passes both bytes.
  EXPECT_EQ(xmlCurrentChar(in.ctxt, &len), '\n');
  EXPECT_EQ(len, 1);
  EXPECT_EQ(in.ahead(), "\nx");  // the CR of the pair is already behind
}

// Line and column after walking n characters, and where the first error
// (if any) was reported.
struct PosCase {
  const char* name;
  std::string_view bytes;
  int steps;
  int line, column;
  int error_line, error_column;  // of XML_ERR_INVALID_ENCODING, 0 if none
};

TEST(InputPositions, LinesAndColumnsAcrossBreaksAndMultiByte) {
  const PosCase cases[] = {
      {"letter_cr_lf_letter", "a\r\nb", 3, 2, 2, 0, 0},
      {"lone_cr_is_a_break", "a\rb", 2, 2, 1, 0, 0},
      {"multibyte_is_one_column",
       "\xC3\xA9\xE2\x82\xAC"
       "x",
       3, 1, 4, 0, 0},
      {"after_crlf_lines",
       "ab\r\ncd\r\n\xC3\xA9"
       "f",
       7, 3, 2, 0, 0},
      {"error_after_crlf", "ab\r\n\xC3\xA9\xFFz", 6, 2, 4, 2, 2},
      {"error_after_multibyte", "\xE2\x82\xAC\xE2\x82\xAC\xC3(", 4, 1, 5, 1, 3},
  };
  for (const PosCase& c : cases) {
    SCOPED_TRACE(c.name);
    CtxtOver in(c.bytes);
    for (int i = 0; i < c.steps; ++i) {
      int len = 0;
      xmlCurrentChar(in.ctxt, &len);  // reports like a production would
      xmlNextChar(in.ctxt);
    }
    EXPECT_EQ(in.input()->line, c.line);
    EXPECT_EQ(in.input()->column, c.column);
    const qxtest::SeenError* e = in.log.first(XML_ERR_INVALID_ENCODING);
    if (c.error_line == 0) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->line, c.error_line);
      EXPECT_EQ(e->column, c.error_column);
    }
  }
}

TEST(InputPositions, AfterAnEncodingSwitch) {
  // Latin-1 text switched to its decoder after the first line: the error
  // position is counted in decoded characters on the right line.
  CtxtOver in(
      "ab\r\ncaf\xE9\x01"
      "d");
  xmlNextChar(in.ctxt);
  xmlNextChar(in.ctxt);
  xmlNextChar(in.ctxt);  // CR LF
  ASSERT_EQ(xmlSwitchEncodingName(in.ctxt, "ISO-8859-1"), 0);
  // Only the bytes not yet read are decoded: 0xE9 becomes the two UTF-8 bytes C3 A9, and the ASCII
  // bytes are unchanged.
  EXPECT_EQ(in.ahead(),
            "caf\xC3\xA9\x01"
            "d");
  // The steps pass c, a, f and é. The two decoded bytes of é count as one column, giving column 5.
  for (int i = 0; i < 4; ++i) xmlNextChar(in.ctxt);
  EXPECT_EQ(in.input()->line, 2);
  EXPECT_EQ(in.input()->column, 5);
  EXPECT_EQ(in.input()->consumed, 4u);  // the bytes read before the switch
}

TEST(InputPositions, SkipBlanksCountsLfButNotLoneCr) {
  CtxtOver in(" \t\r\n\r  x");
  EXPECT_EQ(xmlSkipBlankChars(in.ctxt), 7);
  EXPECT_EQ(in.ahead(), "x");
  EXPECT_EQ(in.input()->line, 2);
  EXPECT_EQ(in.input()->column, 4);
}

TEST(InputPositions, AdvanceToCountsRuns) {
  CtxtOver in("a\r\nb\xC3\xA9\rc\nd");
  const xmlChar* stop = in.input()->cur + 9;  // before 'd'
  qx::advance_to(in.ctxt, stop);
  EXPECT_EQ(in.input()->line, 4);
  EXPECT_EQ(in.input()->column, 1);
  EXPECT_EQ(in.ahead(), "d");
}

TEST(InputChars, StringCurrentChar) {
  int len = -1;
  EXPECT_EQ(xmlStringCurrentChar(nullptr, reinterpret_cast<const xmlChar*>("\xE2\x82\xAC"), &len),
            0x20AC);
  EXPECT_EQ(len, 3);
  // With no context, an overlong sequence yields 0 with length 0 rather than the 0x200000 the
  // stream path uses.
  EXPECT_EQ(xmlStringCurrentChar(nullptr, reinterpret_cast<const xmlChar*>("\xC0\x80"), &len), 0);
  EXPECT_EQ(len, 0);
}

// ---- Window policy ----

// A source handing out a long run of 'a' in small reads.
struct Source {
  size_t left;
  int reads = 0;
  // Fills the buffer with 'a' up to len. It returns 0 once left is exhausted, which ends the
  // source.
  static int read(void* ctx, char* buf, int len) {
    auto* s = static_cast<Source*>(ctx);
    s->reads++;
    size_t n = std::min<size_t>(s->left, static_cast<size_t>(len));
    std::memset(buf, 'a', n);
    s->left -= n;
    return static_cast<int>(n);
  }
};

TEST(InputWindow, GrowsLookaheadAndShrinksKeepingContext) {
  Source src{100000};
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  qxtest::ErrorLog log;
  log.attach(ctxt);
  xmlParserInput* in = xmlNewInputFromIO("src", Source::read, nullptr, &src, 0);
  ASSERT_GE(xmlCtxtPushInput(ctxt, in), 0);
  // The first grow must read something and leave at least the lookahead ahead of the cursor.
  EXPECT_GT(qx::xmlParserGrowInput(ctxt), 0);
  ASSERT_GE(in->end - in->cur, qx::XML_PARSER_LOOKAHEAD);
  // Steps forward 1000 bytes, or to the end of the window if fewer are buffered.
  in->cur += 1000 < in->end - in->cur ? 1000 : in->end - in->cur;
  ptrdiff_t used = in->cur - in->base;
  // This is the absolute offset of the cursor. A shrink moves discarded bytes into consumed, so
  // this offset must be unchanged by it. For example, with 1000 bytes used, consumed becomes 1000
  // minus the kept-behind count.
  unsigned long long pos = qx::input_position(in);
  qx::xmlParserShrinkInput(ctxt);
  EXPECT_EQ(in->cur - in->base, qx::XML_PARSER_KEEP_BEHIND);
  EXPECT_EQ(in->consumed, static_cast<unsigned long long>(used - qx::XML_PARSER_KEEP_BEHIND));
  EXPECT_EQ(qx::input_position(in), pos);
  // Reading to the end never stops short and never reads past it.
  size_t total = static_cast<size_t>(pos);
  for (;;) {
    qx::grow(ctxt);
    ptrdiff_t ahead = in->end - in->cur;
    // Nothing ahead after a grow means the source is exhausted.
    if (ahead == 0) break;
    total += static_cast<size_t>(ahead);
    in->cur = in->end;
    qx::shrink(ctxt);
  }
  EXPECT_EQ(total, 100000u);
  EXPECT_TRUE(log.errors.empty());
  xmlFreeParserCtxt(ctxt);
}

TEST(InputWindow, LimitHaltsWithoutHuge) {
  // The test expects the size limit to be hit before this source runs dry.
  Source src{10000200};
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  qxtest::ErrorLog log;
  log.attach(ctxt);
  xmlParserInput* in = xmlNewInputFromIO(nullptr, Source::read, nullptr, &src, 0);
  ASSERT_GE(xmlCtxtPushInput(ctxt, in), 0);
  // Consume without discarding, as a production that never reaches a safe
  // point would.
  while (!qx::parser_stopped(ctxt)) {
    // The cursor is moved to the end but no shrink is ever called, so the buffer only grows until
    // the limit stops it.
    in->cur = in->end;
    if (qx::xmlParserGrowInput(ctxt) <= 0) break;
  }
  ASSERT_EQ(log.count(XML_ERR_RESOURCE_LIMIT), 1);
  EXPECT_EQ(log.first(XML_ERR_RESOURCE_LIMIT)->str1,
            "Buffer size limit exceeded, try XML_PARSE_HUGE\n");
  // The limit error halts the parser: events are disabled and the input state becomes EOF.
  EXPECT_EQ(ctxt->disableSAX, 2);
  EXPECT_EQ(ctxt->inputState, XML_STATE_EOF);
  xmlFreeParserCtxt(ctxt);
}

TEST(InputWindow, LegacyStreamForms) {
  Source src{5000};
  xmlParserInput* in = xmlNewInputFromIO(nullptr, Source::read, nullptr, &src, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_GT(xmlParserInputGrow(in, 300), 0);
  // A negative length is refused with -1.
  EXPECT_EQ(xmlParserInputGrow(in, -1), -1);
  in->cur = in->end;
  xmlParserInputShrink(in);
  EXPECT_EQ(in->cur - in->base, qx::XML_PARSER_KEEP_BEHIND);
  // The legacy read form is expected to return -1 here.
  EXPECT_EQ(xmlParserInputRead(in, 10), -1);
  EXPECT_EQ(xmlCheckHTTPInput(nullptr, in), in);
  xmlFreeInputStream(in);
  // With a null stream, grow returns -1 and shrink does nothing.
  EXPECT_EQ(xmlParserInputGrow(nullptr, 10), -1);
  xmlParserInputShrink(nullptr);
}

// ---- Constructors ----

int g_closed = 0;
// Counts close calls. Tests reset g_closed before each use.
int count_close(void*) {
  g_closed++;
  return 0;
}
int read_nothing(void*, char*, int) { return 0; }

TEST(InputConstructors, ArgumentsAndOwnership) {
  xmlParserInput* in = nullptr;
  EXPECT_EQ(xmlNewInputFromUrl(nullptr, 0, &in), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlNewInputFromUrl("x", 0, nullptr), XML_ERR_ARGUMENT);
  // A missing file reports XML_IO_ENOENT and leaves the output stream null.
  EXPECT_EQ(xmlNewInputFromUrl("/no/such/file.xml", 0, &in), XML_IO_ENOENT);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(xmlNewInputFromMemory(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(xmlNewInputFromString(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlNewInputFromFd(nullptr, -1, 0), nullptr);
  g_closed = 0;
  EXPECT_EQ(xmlNewInputFromIO(nullptr, nullptr, count_close, nullptr, 0), nullptr);
  EXPECT_EQ(g_closed, 0);  // no read callback: the source was never taken

  in = xmlNewInputFromIO("io", read_nothing, count_close, nullptr, 0);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->filename, "io");
  EXPECT_EQ(in->line, 1);
  EXPECT_EQ(in->column, 1);
  xmlFreeInputStream(in);
  // Freeing the stream calls the close callback exactly once.
  EXPECT_EQ(g_closed, 1);

  // A string used in place sees later changes of the caller's memory.
  char text[] = "<a/>";
  in = xmlNewInputFromString(nullptr, text, XML_INPUT_BUF_STATIC);
  ASSERT_NE(in, nullptr);
  // The cursor points into the caller's array itself, not into a copy.
  EXPECT_EQ(reinterpret_cast<const char*>(in->cur), text);
  xmlFreeInputStream(in);

  in = xmlNewInputStream(nullptr);
  ASSERT_NE(in, nullptr);
  // An empty stream's cursor rests on a terminating zero and has no buffer behind it.
  EXPECT_EQ(*in->cur, 0);
  EXPECT_EQ(in->inputBuffer, nullptr);
  xmlFreeInputStream(in);
  xmlFreeInputStream(nullptr);
}

// A factory that refuses every name, used to check how a refusal is reported.
xmlParserInputBuffer* refuse_all(const char*, xmlCharEncoding) { return nullptr; }

TEST(InputConstructors, FactoryOverrideRefusing) {
  xmlParserInputBufferCreateFilenameFunc old =
      xmlParserInputBufferCreateFilenameDefault(refuse_all);
  xmlParserInput* in = nullptr;
  // A refusal from the factory is reported as XML_IO_ENOENT, the same as a missing file.
  EXPECT_EQ(xmlNewInputFromUrl("anything", 0, &in), XML_IO_ENOENT);
  // Restores the previous factory so later tests see the default behaviour.
  xmlParserInputBufferCreateFilenameDefault(old);
}

TEST(InputConstructors, IOStreamAndStringStream) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  xmlParserInputBuffer* buf = xmlParserInputBufferCreateMem("caf\xE9", 4, XML_CHAR_ENCODING_NONE);
  // The raw bytes carry no encoding, but the stream is told they are Latin-1. It decodes 0xE9 to
  // C3 A9 and flags that an encoding is set.
  xmlParserInput* in = xmlNewIOInputStream(ctxt, buf, XML_CHAR_ENCODING_8859_1);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(in->cur), "caf\xC3\xA9");
  EXPECT_TRUE(in->flags & XML_INPUT_HAS_ENCODING);
  xmlFreeInputStream(in);
  EXPECT_EQ(xmlNewIOInputStream(ctxt, nullptr, XML_CHAR_ENCODING_NONE), nullptr);

  in = xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar*>("abc"));
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(in->cur), "abc");
  EXPECT_EQ(in->filename, nullptr);
  xmlFreeInputStream(in);
  // A string stream needs a context; without one the result is null.
  EXPECT_EQ(xmlNewStringInputStream(nullptr, reinterpret_cast<const xmlChar*>("abc")), nullptr);
  xmlFreeParserCtxt(ctxt);
}

TEST(InputConstructors, ProgressiveStreamTakesPushedChunks) {
  xmlParserInput* in = qx::xmlNewProgressiveInput("push", "<a>", 3);
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(in->flags & XML_INPUT_PROGRESSIVE);
  EXPECT_STREQ(reinterpret_cast<const char*>(in->cur), "<a>");
  xmlFreeInputStream(in);
}

TEST(InputConstructors, SurviveAllocationFailure) {
  static const char kDoc[] = "<doc>text</doc>";
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlParserInput* in = xmlNewInputFromMemory("m.xml", kDoc, sizeof kDoc - 1, 0);
    // Success is required only when no allocation was made to fail on this run.
    if (!fail.triggered()) {
      ASSERT_NE(in, nullptr);
    }
    xmlFreeInputStream(in);
    in = xmlNewInputFromString("s.xml", kDoc, 0);
    xmlFreeInputStream(in);
  });
  g_closed = 0;
  int runs = qxtest::sweep_alloc_failures([](qxtest::FailAlloc&) {
    xmlParserInput* in = xmlNewInputFromIO("io", read_nothing, count_close, nullptr, 0);
    xmlFreeInputStream(in);
  });
  EXPECT_EQ(g_closed, runs + 1);  // closed exactly once on every run
}

// ---- Input stack ----

TEST(InputStack, DepthLimitAndGrowth) {
  for (bool huge : {false, true}) {
    SCOPED_TRACE(huge);
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    qxtest::ErrorLog log;
    log.attach(ctxt);
    if (huge) xmlCtxtSetOptions(ctxt, XML_PARSE_HUGE);
    // The depth limit doubles from 20 to 40 under XML_PARSE_HUGE.
    int limit = huge ? 40 : 20;
    std::vector<int> capacities;
    for (int i = 0; i < limit; ++i) {
      xmlParserInput* in = xmlNewInputFromString(i == 0 ? "dir/doc.xml" : nullptr, "x", 0);
      // Each push returns the new stack index, and the stream's id is that index plus one.
      ASSERT_EQ(xmlCtxtPushInput(ctxt, in), i);
      EXPECT_EQ(in->id, i + 1);
      if (capacities.empty() || capacities.back() != ctxt->inputCapacity)
        capacities.push_back(ctxt->inputCapacity);
    }
    if (!huge) {
      // Capacity grows in steps and is capped at the limit of 20, so the stack array never
      // outgrows the allowed depth.
      EXPECT_EQ(capacities, (std::vector<int>{5, 8, 12, 18, 20}));
    }
    // The directory is taken from the first input's filename: "dir/doc.xml" gives "dir".
    EXPECT_STREQ(ctxt->directory, "dir");
    xmlParserInput* extra = xmlNewInputFromString(nullptr, "x", 0);
    EXPECT_EQ(xmlCtxtPushInput(ctxt, extra), -1);
    xmlFreeInputStream(extra);  // not taken on failure
    ASSERT_EQ(log.count(XML_ERR_RESOURCE_LIMIT), 1);
    EXPECT_EQ(log.first(XML_ERR_RESOURCE_LIMIT)->message, "Maximum entity nesting depth exceeded");
    EXPECT_EQ(ctxt->disableSAX, 2);
    // The refused push leaves the depth at exactly the limit.
    EXPECT_EQ(ctxt->inputCount, limit);
    xmlFreeParserCtxt(ctxt);
  }
}

TEST(InputStack, PopAndLegacyForms) {
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  // Popping an empty stack returns null, and pushing a null stream is refused.
  EXPECT_EQ(xmlCtxtPopInput(ctxt), nullptr);
  EXPECT_EQ(xmlCtxtPushInput(ctxt, nullptr), -1);
  EXPECT_EQ(xmlCtxtPushInput(nullptr, nullptr), -1);
  ASSERT_EQ(xmlPushInput(ctxt, xmlNewInputFromString(nullptr, "below", 0)), 0);
  EXPECT_EQ(xmlPopInput(ctxt), 0);  // fewer than two stacked
  ASSERT_EQ(xmlPushInput(ctxt, xmlNewInputFromString(nullptr, "top", 0)), 1);
  // Popping "top" returns the current character of the input left below it, the 'b' of "below".
  EXPECT_EQ(xmlPopInput(ctxt), 'b');
  EXPECT_EQ(ctxt->inputCount, 1);
  xmlParserInput* in = xmlCtxtPopInput(ctxt);
  ASSERT_NE(in, nullptr);
  // Once the last input is popped, the context has no current input.
  EXPECT_EQ(ctxt->input, nullptr);
  xmlFreeInputStream(in);
  xmlFreeParserCtxt(ctxt);
}

TEST(InputStack, PushSurvivesAllocationFailure) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    // Creating the context can itself fail. The no-memory error is then left only in the global
    // last error.
    if (ctxt == nullptr) {
      EXPECT_TRUE(fail.triggered());
      EXPECT_EQ(xmlGetLastError()->code, XML_ERR_NO_MEMORY);
      return;
    }
    for (int i = 0; i < 7; ++i) {
      // Giving the first input a path makes the push derive a directory as well, which adds an
      // allocation that can fail.
      xmlParserInput* in = xmlNewInputFromString(i == 0 ? "a/b.xml" : nullptr, "x", 0);
      if (in == nullptr) break;
      // A refused push leaves the stream with the caller, as in the depth-limit test, so it is
      // freed here.
      if (xmlCtxtPushInput(ctxt, in) < 0) {
        xmlFreeInputStream(in);
        EXPECT_EQ(ctxt->errNo, XML_ERR_NO_MEMORY);
        break;
      }
    }
    xmlFreeParserCtxt(ctxt);
  });
}

}  // namespace
