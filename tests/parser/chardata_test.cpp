// Character data with multi-byte UTF-8: valid characters are read in place
// within a run, and every byte the run cannot take (malformed or cut-short
// sequences, non-Chars, "]]>" after a multi-byte character) gives the same
// text, errors and error positions whatever the size of the reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/lex_recorder.h"
#include "quarnix/error.h"
#include "quarnix/parser.h"

namespace {

using qxtest::Recorder;
using qxtest::Source;

struct Error {
  int code;
  int line;
  int column;
  std::string message;
  bool operator==(const Error&) const = default;
};

void PrintTo(const Error& e, std::ostream* os) {
  *os << "{" << e.code << ", " << e.line << ":" << e.column << ", \"" << e.message << "\"}";
}

struct Parsed {
  std::string events;
  std::vector<Error> errors;
};

// Parses doc in recover mode, from memory (chunk 0) or through reads of at
// most chunk bytes, recording events and errors with their positions.
Parsed parse(std::string_view doc, int chunk) {
  Parsed out;
  xmlSAXHandler h = Recorder::handler();
  Recorder rec;
  xmlParserCtxt* ctxt = xmlNewSAXParserCtxt(&h, &rec);
  if (ctxt == nullptr) return out;
  xmlCtxtSetErrorHandler(
      ctxt,
      [](void* data, const xmlError* err) {
        static_cast<std::vector<Error>*>(data)->push_back(
            {err->code, err->line, err->int2, err->message != nullptr ? err->message : ""});
      },
      &out.errors);
  xmlDoc* d = nullptr;
  if (chunk == 0) {
    d = xmlCtxtReadMemory(ctxt, doc.data(), static_cast<int>(doc.size()), "t.xml", nullptr,
                          XML_PARSE_RECOVER);
  } else {
    Source src{doc, chunk};
    d = xmlCtxtReadIO(ctxt, Source::read, nullptr, &src, "t.xml", nullptr, XML_PARSE_RECOVER);
  }
  xmlFreeDoc(d);
  xmlFreeParserCtxt(ctxt);
  rec.flush();
  out.events = rec.events;
  return out;
}

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string content;  // inside <a>...</a>
  std::string text;     // expected text of <a>
  std::vector<Error> errors;
};

constexpr const char* kFFFD = "\xEF\xBF\xBD";
constexpr const char* kBadUtf8 = "Invalid bytes in character encoding\n";

TEST(CharData, MultiByteRunsAndTheBytesThatEndThem) {
  const std::string e_acute = "\xC3\xA9";
  const std::string long_run = times(e_acute + "x\xE2\x82\xAC\xF0\x9F\x98\x80", 150);  // 600 chars
  const Case cases[] = {
      {"two, three and four bytes",
       "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80y\n\xC3\xA9",
       "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80y\n\xC3\xA9",
       {}},
      {"long run", long_run, long_run, {}},
      // Column 4 + 600 characters: the bad byte is at column 604.
      {"malformed byte inside a long run",
       long_run + "\xFF" + long_run,
       long_run + kFFFD + long_run,
       {{XML_ERR_INVALID_ENCODING, 1, 604, kBadUtf8}}},
      {"U+FFFE after a run",
       long_run + "\xEF\xBF\xBE" + "z",
       long_run + "z",
       {{XML_ERR_INVALID_CHAR, 1, 604, "PCDATA invalid Char value 65534\n"}}},
      {"U+FFFF after a run on line 2",
       e_acute + "\n" + e_acute + e_acute + "\xEF\xBF\xBF",
       e_acute + "\n" + e_acute + e_acute,
       {{XML_ERR_INVALID_CHAR, 2, 3, "PCDATA invalid Char value 65535\n"}}},
      {"control byte after a run",
       long_run + "\x01z",
       long_run + "z",
       {{XML_ERR_INVALID_CHAR, 1, 604, "PCDATA invalid Char value 1\n"}}},
      {"lone CR after a run", e_acute + "\r" + e_acute, e_acute + "\n" + e_acute, {}},
      // Sequences the run must not take: each reads as U+FFFD.
      {"surrogate",
       e_acute + "\xED\xA0\x80" + e_acute,
       e_acute + times(kFFFD, 3) + e_acute,
       {{XML_ERR_INVALID_ENCODING, 1, 5, kBadUtf8}}},
      {"overlong three bytes",
       e_acute + "\xE0\x80\xAF",
       e_acute + kFFFD + kFFFD + kFFFD,
       {{XML_ERR_INVALID_ENCODING, 1, 5, kBadUtf8}}},
      {"above U+10FFFF",
       e_acute + "\xF4\x90\x80\x80",
       e_acute + times(kFFFD, 4),
       {{XML_ERR_INVALID_ENCODING, 1, 5, kBadUtf8}}},
      {"lead byte C0",
       e_acute + "\xC0\xAF",
       e_acute + kFFFD + kFFFD,
       {{XML_ERR_INVALID_ENCODING, 1, 5, kBadUtf8}}},
      {"cut short by markup",
       e_acute + "\xE2\x82",
       e_acute + kFFFD + kFFFD,
       {{XML_ERR_INVALID_ENCODING, 1, 5, kBadUtf8}}},
      // After a multi-byte character "]]>" is an error but stays text,
      // also when the run crosses many refills before reaching it.
      {"cdata end after a long run",
       e_acute + times("x", 1000) + "]]>b",
       e_acute + times("x", 1000) + "]]>b",
       {{XML_ERR_MISPLACED_CDATA_END, 1, 1005, "Sequence ']]>' not allowed in content\n"}}},
      // Before any, the run up to it is dropped.
      {"cdata end before a multi-byte character",
       "x]]>" + e_acute,
       "]>" + e_acute,
       {{XML_ERR_MISPLACED_CDATA_END, 1, 6, "Sequence ']]>' not allowed in content\n"}}},
  };
  // The cases were also the behaviour of the character-by-character path.
  for (const Case& c : cases) {
    for (int chunk : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      Parsed p = parse("<a>" + c.content + "</a>", chunk);
      EXPECT_EQ(p.events, "<a>\"" + c.text + "\"</a>");
      EXPECT_EQ(p.errors, c.errors);
    }
  }
}

// ASCII runs are skipped in blocks: whatever byte ends a run must be found
// at every offset from the start of the run, in text and in attribute
// values, with the same text, errors and error columns.
TEST(CharData, RunsEndAtEveryOffset) {
  struct Stop {
    const char* name;
    std::string bytes;  // after the run, followed by "y"
    std::string text;   // what the run, the bytes and "y" read as (run = "@")
    int error;          // code expected at column 4 + run length + delta, or 0
    int delta;
  };
  const Stop text_stops[] = {
      {"ampersand", "&amp;", "@&y", 0, 0},
      {"char ref", "&#65;", "@Ay", 0, 0},
      {"tab", "\t", "@\ty", 0, 0},
      {"line feed", "\n", "@\ny", 0, 0},
      {"CR LF", "\r\n", "@\ny", 0, 0},
      {"bracket", "]", "@]y", 0, 0},
      {"two-byte character", "\xC3\xA9", "@\xC3\xA9y", 0, 0},
      {"DEL", "\x7F", "@\x7Fy", 0, 0},
      {"control byte", "\x01", "@y", XML_ERR_INVALID_CHAR, 0},
      {"cdata end", "]]>", "]>y", XML_ERR_MISPLACED_CDATA_END, 1},
  };
  for (int n = 0; n <= 40; ++n) {
    const std::string run(static_cast<size_t>(n), 'x');
    for (const Stop& stop : text_stops) {
      for (int chunk : {0, 5}) {
        SCOPED_TRACE(testing::Message() << stop.name << ", run " << n << ", chunk " << chunk);
        Parsed p = parse("<a>" + run + stop.bytes + "y</a>", chunk);
        std::string text = stop.text;
        if (size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, run);
        EXPECT_EQ(p.events, "<a>\"" + text + "\"</a>");
        if (stop.error == 0) {
          EXPECT_TRUE(p.errors.empty());
        } else {
          ASSERT_EQ(p.errors.size(), 1u);
          EXPECT_EQ(p.errors[0].code, stop.error);
          EXPECT_EQ(p.errors[0].column, 4 + n + stop.delta);
        }
      }
    }
    // Attribute values: the run is the value's start.
    SCOPED_TRACE(testing::Message() << "attribute, run " << n);
    Parsed lt = parse("<a v='" + run + "<y'/>", 0);
    ASSERT_EQ(lt.errors.size(), 1u);
    EXPECT_EQ(lt.errors[0].code, XML_ERR_LT_IN_ATTRIBUTE);
    EXPECT_EQ(lt.errors[0].column, 7 + n);
    for (const char* tail : {" y", "\ty", "\"y", "&amp;y", "\xC3\xA9y"}) {
      Parsed a = parse("<a v='" + run + tail + "'/>", 0);
      std::string value = run + tail;
      if (value.find('\t') != std::string::npos) value[value.find('\t')] = ' ';
      if (value.find("&amp;") != std::string::npos) value.replace(value.find("&amp;"), 5, "&#38;");
      EXPECT_NE(a.events.find(value), std::string::npos) << a.events;
      EXPECT_TRUE(a.errors.empty());
    }
    // A declared token type collapses the blanks the run meets.
    Parsed tokens = parse(
        "<!DOCTYPE a [<!ATTLIST a v NMTOKENS #IMPLIED>]><a v=' " + run + "  y\t" + run + " '/>", 0);
    EXPECT_NE(tokens.events.find("v=\"" + (n == 0 ? "y" : run + " y " + run) + "\""),
              std::string::npos)
        << tokens.events;
  }
}

}  // namespace
