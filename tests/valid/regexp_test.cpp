// Regular expressions and automata: a table of patterns with matching and
// non-matching strings for every construct, the syntax errors with their
// messages, the Unicode tables, determinism, pathological patterns, the
// construction interface driven push-wise with the expected-strings
// report, and allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "valid/unicode.h"

namespace {

// Casts a C string to the library's character type for this file's calls.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// A pattern with inputs that must match it in full and inputs that must not.
struct Case {
  const char* pattern;
  std::vector<const char*> match;
  std::vector<const char*> no_match;
};

// Matching is whole-string: abc rejects abcd and xabc. a{2,0} accepts only aa, {a} is taken
// literally, . rejects newline and carriage return, [a-z-[aeiou]] subtracts a class, and two
// escaped surrogates match one four-byte UTF-8 character. The \P{Cn} entry has empty lists, so for
// it only compilation is checked.
const Case kCases[] = {
    {"", {""}, {"a"}},
    {"abc", {"abc"}, {"ab", "abcd", "xabc"}},
    {"a|b|", {"a", "b", ""}, {"ab"}},
    {"(a|b)*c", {"ababc", "c"}, {"ab", "abca"}},
    {"a?b+c*", {"b", "abbb", "bcc"}, {"a", "aab", ""}},
    {"a{2,3}", {"aa", "aaa"}, {"a", "aaaa"}},
    {"a{2,0}", {"aa"}, {"a", "aaa"}},
    {"a{2}", {"aa"}, {"aaa"}},
    {"a{0,2}b", {"b", "ab", "aab"}, {"aaab"}},
    {"a{2,}", {"aa", "aaaaaaaa"}, {"a"}},
    {"a{0}b", {"b"}, {"ab"}},
    {"(ab){2,3}", {"abab", "ababab"}, {"ab", "abababab", "aba"}},
    {"((ab){2}c){2}", {"ababcababc"}, {"ababc", "abcababc"}},
    {"(a|bc){1,2}d", {"ad", "bcad", "bcbcd"}, {"d", "aaad"}},
    {"{a}", {"{a}"}, {"a"}},
    {".", {"a", "\xc3\xa9"}, {"\n", "\r", "ab"}},
    {"[abc]+", {"abcba"}, {"abd", ""}},
    {"[^abc]", {"x", "-"}, {"a"}},
    {"[a-z-[aeiou]]+", {"bcd"}, {"bad"}},
    {"[ab-[a]]", {"b"}, {"a", "-"}},
    {"[-a]", {"-", "a"}, {"b"}},
    {"[a-]", {"-", "a"}, {"b"}},
    {"[\\d\\s]+", {"1 2\t3"}, {"1a"}},
    {"\\d+", {"0123", "\xd9\xa3"}, {"a"}},
    {"\\D", {"a"}, {"1"}},
    {"\\s\\S", {" a", "\ta"}, {"  ", "a "}},
    {"\\i\\c*", {"_a1", ":x.-", "\xc3\xa9t\xc3\xa9"}, {"1a", "-a"}},
    {"\\I\\C", {"1 "}, {"a1"}},
    {"\\w+", {"abc1"}, {"a b", "a.b"}},
    {"\\W", {" ", "."}, {"a"}},
    {"\\p{Lu}\\p{Ll}", {"Ab"}, {"aB"}},
    {"\\p{L}+", {"aB\xc3\xa9"}, {"a1"}},
    {"\\P{L}", {"1", " "}, {"a"}},
    {"\\p{Nd}", {"5"}, {"V"}},
    {"\\p{IsBasicLatin}+", {"abc"}, {"\xc3\xa9"}},
    {"[\\p{IsGreek}a]+", {"a\xce\xb1"}, {"b"}},
    {"\\p{Zs}", {" "}, {"a"}},
    {"\\p{Sc}", {"$", "\xe2\x82\xac"}, {"a"}},
    {"\\P{Cn}", {}, {}},
    {"\\u0041", {"A"}, {"B"}},
    {"\\uD800\\uDC00", {"\xf0\x90\x80\x80"}, {"A"}},
    {"\\n\\t\\.\\*", {"\n\t.*"}, {"\n\tx*"}},
    {"[\\-\\]]", {"-", "]"}, {"a"}},
    {"[a-\\}]", {"b", "}"}, {"~"}},
};

// Each pattern must compile; xmlRegexpExec gives 1 for a match and 0 for none.
TEST(Regexp, MatchTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    xmlRegexp* re = xmlRegexpCompile(X(c.pattern));
    ASSERT_NE(re, nullptr);
    // The quoted input in the failure text shows which string of the case went wrong.
    for (const char* s : c.match) EXPECT_EQ(xmlRegexpExec(re, X(s)), 1) << "'" << s << "'";
    for (const char* s : c.no_match) EXPECT_EQ(xmlRegexpExec(re, X(s)), 0) << "'" << s << "'";
    xmlRegFreeRegexp(re);
  }
}

// A pattern that must fail to compile and the message text expected after the common prefix.
struct SyntaxError {
  const char* pattern;
  const char* message;
};

// The list covers unclosed and malformed quantifiers, including one too large to hold, unbalanced
// parentheses, bad escapes and property names, a lone high surrogate, reversed or open ranges, an
// empty class and malformed UTF-8.
const SyntaxError kErrors[] = {
    {"a{", "Improper quantifier"},
    {"a{x}", "Improper quantifier"},
    {"a{99999999999}", "Improper quantifier"},
    {"a{1", "Unterminated quantifier"},
    {"(a", "xmlFAParseAtom: expecting ')'"},
    {"a)", "xmlFAParseRegExp: extra characters"},
    {"\\q", "Wrong escape sequence, misuse of character '\\'"},
    {"\\p", "Expecting '{'"},
    {"\\p{Lu", "Expecting '}'"},
    {"\\p{Xx}", "Unknown char property"},
    {"\\p{Ia}", "IsXXXX expected"},
    {"\\u00g0", "Expecting hex digit"},
    {"\\uD800", "Invalid low surrogate pair code unit"},
    {"[z-a]", "End of range is before start of range"},
    {"[a-", "Expecting the end of a char range"},
    {"[]", "Expecting a char range"},
    {"[abc", "Expecting ']'"},
    {"[a-z-[b]x]", "charClassExpr: ']' expected"},
    {"[a-\\q]", "Invalid escape value"},
    {"\xff", "Invalid UTF-8"},
};

// Keeps the message of the last structured error so the test can compare it after each compile.
std::string g_last_message;
void keep_message(void*, const xmlError* err) {
  // A null message is kept as an empty string so the comparison still runs.
  g_last_message = err->message != nullptr ? err->message : "";
}

TEST(Regexp, SyntaxErrors) {
  xmlSetStructuredErrorFunc(nullptr, keep_message);
  for (const SyntaxError& e : kErrors) {
    SCOPED_TRACE(e.pattern);
    // Cleared first, so a message left from the previous pattern cannot satisfy the check.
    g_last_message.clear();
    EXPECT_EQ(xmlRegexpCompile(X(e.pattern)), nullptr);
    // Each message is the prefix, the specific text and a trailing newline.
    EXPECT_EQ(g_last_message, std::string("failed to compile: ") + e.message + "\n");
    const xmlError* last = xmlGetLastError();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->domain, XML_FROM_REGEXP);
    // Every syntax error in the table reports the regexp domain and this same code.
    EXPECT_EQ(last->code, 1450);
  }
  // Fifty-one nested groups fail while fifty compile, so the nesting limit lies at fifty levels.
  std::string deep(51, '(');
  deep += "a" + std::string(51, ')');
  EXPECT_EQ(xmlRegexpCompile(X(deep.c_str())), nullptr);
  EXPECT_EQ(g_last_message, "failed to compile: xmlFAParseAtom: maximum nesting depth exceeded\n");
  std::string ok(50, '(');
  ok += "a" + std::string(50, ')');
  xmlRegexp* re = xmlRegexpCompile(X(ok.c_str()));
  EXPECT_NE(re, nullptr);
  xmlRegFreeRegexp(re);
  // The default handler is restored before the null-pattern check, which must return null.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  EXPECT_EQ(xmlRegexpCompile(nullptr), nullptr);
}

TEST(Regexp, ExecStatuses) {
  // An unknown block name compiles, unlike the unknown property in the error table; the failure
  // shows only when matching, as -4.
  xmlRegexp* re = xmlRegexpCompile(X("\\p{IsNoSuchBlock}"));
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(xmlRegexpExec(re, X("a")), -4);
  xmlRegFreeRegexp(re);
  re = xmlRegexpCompile(X("a*"));
  EXPECT_EQ(xmlRegexpExec(re, X("a\xff")), -7);
  // Malformed UTF-8 and the control byte in the input each give their own negative status, and
  // null arguments give -1.
  EXPECT_EQ(xmlRegexpExec(re, X("a\x01")), -4);
  EXPECT_EQ(xmlRegexpExec(re, nullptr), -1);
  EXPECT_EQ(xmlRegexpExec(nullptr, X("a")), -1);
  xmlRegFreeRegexp(re);
}

// Each pattern is paired with its expected determinism: a*a, ab|ac, a?a and a{1,2}a can take one
// symbol on two paths, and [a-c]|b overlaps where [a-c]|d does not.
TEST(Regexp, Determinism) {
  const std::pair<const char*, int> cases[] = {
      {"abc", 1}, {"a|b", 1},     {"(a|b)*c", 1}, {"a*a", 0},     {"ab|ac", 0},
      {"a?a", 0}, {"[a-c]|d", 1}, {"[a-c]|b", 0}, {"a{1,2}a", 0}, {"(ab){2}c", 1},
  };
  for (const auto& [pattern, det] : cases) {
    xmlRegexp* re = xmlRegexpCompile(X(pattern));
    ASSERT_NE(re, nullptr) << pattern;
    EXPECT_EQ(xmlRegexpIsDeterminist(re), det) << pattern;
    // Asked a second time, the answer must be the same as the first.
    EXPECT_EQ(xmlRegexpIsDeterminist(re), det) << pattern;
    xmlRegFreeRegexp(re);
  }
  EXPECT_EQ(xmlRegexpIsDeterminist(nullptr), -1);
}

TEST(Regexp, PathologicalPatternsAreBounded) {
  // Nested counted repetitions compile into two counters, not a million
  // states; matching gives up with the limit status rather than running on.
  xmlRegexp* re = xmlRegexpCompile(X("(a{1,1000}){1,1000}"));
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(xmlRegexpExec(re, X("aaaa")), 1);
  // The pattern allows up to 1000 times 1000 a's, so 3000 lies within range, yet the test accepts
  // either a match or -6.
  std::string long_a(3000, 'a');
  int r = xmlRegexpExec(re, X(long_a.c_str()));
  EXPECT_TRUE(r == 1 || r == -6) << r;
  // The trailing b falls outside every repetition, so this must be a plain non-match.
  EXPECT_EQ(xmlRegexpExec(re, X("aab")), 0);
  xmlRegFreeRegexp(re);
  // Alternatives that would make a backtracking matcher explode.
  re = xmlRegexpCompile(X("(a|a)*b"));
  // A hundred thousand a's with no b must end as no match or -6, never by running without bound.
  std::string run(100000, 'a');
  r = xmlRegexpExec(re, X(run.c_str()));
  EXPECT_TRUE(r == 0 || r == -6) << r;
  xmlRegFreeRegexp(re);
  // A huge class stays one atom.
  std::string cls = "[";
  // Each repetition adds five characters, so the class holds 100000 characters between its
  // brackets and must still compile and match.
  for (int i = 0; i < 20000; ++i) cls += "a-z\\d";
  cls += "]+";
  re = xmlRegexpCompile(X(cls.c_str()));
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(xmlRegexpExec(re, X("abc123")), 1);
  xmlRegFreeRegexp(re);
}

TEST(Unicode, CategoriesAndBlocks) {
  using namespace qx::valid;
  // Each lookup takes a category constant and a code point and returns 1 or 0.
  EXPECT_EQ(unicode_in_category(kUniLl, 0x237), 0);
  EXPECT_EQ(unicode_in_category(kUniLl, 0x221), 1);
  // 0x378 is tested against every category constant from kUniL up to kUniBlock and is in none of
  // them.
  for (int k = kUniL; k < kUniBlock; ++k) EXPECT_EQ(unicode_in_category(k, 0x378), 0) << k;
  EXPECT_EQ(unicode_in_category(kUniCf, 0xAD), 1);
  EXPECT_EQ(unicode_in_category(kUniC, 0xAD), 1);
  EXPECT_EQ(unicode_in_category(kUniCn, 0x378), 0);
  EXPECT_EQ(unicode_in_category(kUniZs, 0x3000), 1);
  EXPECT_EQ(unicode_in_category(kUniLo, 0x20000), 1);  // CJK Extension B range
  EXPECT_EQ(unicode_in_block(0x10100, X("AegeanNumbers")), 1);
  EXPECT_EQ(unicode_in_block(0x41, X("AegeanNumbers")), 0);
  // An unknown block name gives -1, a known block without the code point gives 0, and names are
  // case-sensitive, so Basiclatin is unknown.
  EXPECT_EQ(unicode_in_block(0x41, X("NoSuchBlock")), -1);
  EXPECT_EQ(unicode_in_block(0x41, X("BasicLatin")), 1);
  EXPECT_EQ(unicode_in_block(0x41, X("Basiclatin")), -1);
  EXPECT_EQ(unicode_in_block(0x3B1, X("Greek")), 1);
  // Both Greek and GreekandCoptic name the same block here, while PrivateUse and PrivateUseArea
  // give different answers for 0x10FFFD.
  EXPECT_EQ(unicode_in_block(0x3B1, X("GreekandCoptic")), 1);
  EXPECT_EQ(unicode_in_block(0x10FFFD, X("PrivateUse")), 1);
  EXPECT_EQ(unicode_in_block(0x10FFFD, X("PrivateUseArea")), 0);
  EXPECT_EQ(unicode_in_block(0xDB80, X("HighPrivateUseSurrogates")), 1);
}

// ---- Automata ----

struct Calls {
  // Tokens passed to the callback, in the order they were pushed.
  std::vector<std::string> tokens;
};

// The callback handed to xmlRegNewExecCtxt; data is the Calls record given there.
void record_call(void* data, const xmlChar* token, void*, void*) {
  static_cast<Calls*>(data)->tokens.push_back(reinterpret_cast<const char*>(token));
}

// Copies the first n strings of an array filled by xmlRegExecNextValues or xmlRegExecErrInfo.
std::vector<std::string> values_of(xmlChar** values, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(reinterpret_cast<const char*>(values[i]));
  return out;
}

// The automaton takes a then b or c to reach s2, its only final state; the automaton is freed
// right after compiling, and the regexp is then used on its own.
TEST(Automata, PushAndExpectedStrings) {
  xmlAutomata* am = xmlNewAutomata();
  ASSERT_NE(am, nullptr);
  xmlAutomataState* s0 = xmlAutomataGetInitState(am);
  int marker = 0;
  xmlAutomataState* s1 = xmlAutomataNewTransition(am, s0, nullptr, X("a"), &marker);
  xmlAutomataState* s2 = xmlAutomataNewTransition(am, s1, nullptr, X("b"), &marker);
  xmlAutomataNewTransition(am, s1, s2, X("c"), nullptr);
  ASSERT_EQ(xmlAutomataSetFinalState(am, s2), 0);
  EXPECT_EQ(xmlAutomataIsDeterminist(am), 1);
  xmlRegexp* re = xmlAutomataCompile(am);
  ASSERT_NE(re, nullptr);
  xmlFreeAutomata(am);

  Calls calls;
  xmlRegExecCtxt* exec = xmlRegNewExecCtxt(re, record_call, &calls);
  ASSERT_NE(exec, nullptr);
  // A push returns 0 when the token is accepted but no final state is reached, and 1 when one is.
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), &marker), 0);
  xmlChar* values[10];
  int nbval = 10, nbneg = 0, terminal = -1;
  // nbval goes in as the capacity of values and comes back as the count; terminal is 0 because s1
  // is not final.
  ASSERT_EQ(xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal), 0);
  EXPECT_EQ(values_of(values, nbval), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(nbneg, 0);
  EXPECT_EQ(terminal, 0);
  EXPECT_EQ(xmlRegExecPushString(exec, X("b"), &marker), 1);
  // A null push ends the input, and 1 means the run stopped in a final state.
  EXPECT_EQ(xmlRegExecPushString(exec, nullptr, nullptr), 1);
  // Only the tokens actually pushed reach the callback, so c does not appear.
  EXPECT_EQ(calls.tokens, (std::vector<std::string>{"a", "b"}));
  xmlRegFreeExecCtxt(exec);

  exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 0);
  EXPECT_EQ(xmlRegExecPushString(exec, X("x"), nullptr), -1);
  // After a rejected token the context stays failed, so even b, which s1 would accept, gives -1.
  EXPECT_EQ(xmlRegExecPushString(exec, X("b"), nullptr), -1);  // sticky
  const xmlChar* failed = nullptr;
  nbval = 10;
  // The error report names the rejected token and still lists what s1 expected.
  ASSERT_EQ(xmlRegExecErrInfo(exec, &failed, &nbval, &nbneg, values, &terminal), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(failed), "x");
  EXPECT_EQ(values_of(values, nbval), (std::vector<std::string>{"b", "c"}));
  // Once the context has failed, xmlRegExecNextValues returns -1.
  nbval = 0;
  EXPECT_EQ(xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal), -1);
  xmlRegFreeExecCtxt(exec);

  exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 0);
  // Ending the input in s1, which is not final, fails.
  EXPECT_EQ(xmlRegExecPushString(exec, nullptr, nullptr), -1);  // b or c expected
  xmlRegFreeExecCtxt(exec);
  xmlRegFreeRegexp(re);
}

// The counter allows 0 to 2 loop-backs from s1 to s0, so one pass plus two loops accepts up to
// three a's; the test expects 1 for n from 1 to 3 and -1 for 4.
TEST(Automata, CounterLoopAcceptsAtMostMax) {
  xmlAutomata* am = xmlNewAutomata();
  xmlAutomataState* s0 = xmlAutomataGetInitState(am);
  // The first counter created gets index 0.
  int c = xmlAutomataNewCounter(am, 0, 2);
  ASSERT_EQ(c, 0);
  xmlAutomataState* s1 = xmlAutomataNewTransition(am, s0, nullptr, X("a"), nullptr);
  xmlAutomataNewCountedTrans(am, s1, s0, c);
  xmlAutomataState* end = xmlAutomataNewCounterTrans(am, s1, nullptr, c);
  xmlAutomataSetFinalState(am, end);
  xmlRegexp* re = xmlAutomataCompile(am);
  xmlFreeAutomata(am);
  ASSERT_NE(re, nullptr);
  for (int n = 1; n <= 4; ++n) {
    xmlRegExecCtxt* exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
    int r = 0;
    // Pushing stops at the first negative result, and the end of input is pushed only if none
    // occurred.
    for (int i = 0; i < n && r >= 0; ++i) r = xmlRegExecPushString(exec, X("a"), nullptr);
    if (r >= 0) r = xmlRegExecPushString(exec, nullptr, nullptr);
    EXPECT_EQ(r, n <= 3 ? 1 : -1) << n;
    xmlRegFreeExecCtxt(exec);
  }
  xmlRegFreeRegexp(re);
}

TEST(Automata, CountTransAndTwoPartTokens) {
  xmlAutomata* am = xmlNewAutomata();
  xmlAutomataState* s0 = xmlAutomataGetInitState(am);
  // The a transition with second part * must be taken 2 or 3 times; the transition after it
  // accepts any token except x.
  xmlAutomataState* s1 = xmlAutomataNewCountTrans2(am, s0, nullptr, X("a"), X("*"), 2, 3, nullptr);
  ASSERT_NE(s1, nullptr);
  xmlAutomataState* s2 = xmlAutomataNewNegTrans(am, s1, nullptr, X("x"), nullptr, nullptr);
  xmlAutomataSetFinalState(am, s2);
  // A minimum above the maximum is refused with null, and the automaton still compiles afterwards.
  EXPECT_EQ(xmlAutomataNewCountTrans(am, s0, nullptr, X("z"), 3, 2, nullptr), nullptr);
  xmlRegexp* re = xmlAutomataCompile(am);
  xmlFreeAutomata(am);
  ASSERT_NE(re, nullptr);
  xmlRegExecCtxt* exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
  // The second part * accepts any value, so both urn:1 and urn:2 pass.
  EXPECT_EQ(xmlRegExecPushString2(exec, X("a"), X("urn:1"), nullptr), 0);
  EXPECT_EQ(xmlRegExecPushString2(exec, X("a"), X("urn:2"), nullptr), 0);
  xmlChar* values[10];
  int nbval = 10, nbneg = 0, terminal = 0;
  xmlRegExecNextValues(exec, &nbval, &nbneg, values, &terminal);
  // Two-part expectations are reported joined by a bar, and the negated one as not x.
  EXPECT_EQ(values_of(values, nbval), (std::vector<std::string>{"a|*", "not x"}));
  // The negated transition never matches a one-part push...
  xmlRegExecCtxt* other = xmlRegNewExecCtxt(re, nullptr, nullptr);
  xmlRegExecPushString2(other, X("a"), X("u"), nullptr);
  xmlRegExecPushString2(other, X("a"), X("u"), nullptr);
  // A one-part push cannot take the negated transition, so b alone is rejected.
  EXPECT_EQ(xmlRegExecPushString(other, X("b"), nullptr), -1);
  xmlRegFreeExecCtxt(other);
  // ...but matches a two-part push that is not x.
  EXPECT_EQ(xmlRegExecPushString2(exec, X("b"), X("ns"), nullptr), 1);
  xmlRegFreeExecCtxt(exec);
  // A long two-part value takes the allocated path.
  exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
  std::string long_ns(400, 'n');
  EXPECT_EQ(xmlRegExecPushString2(exec, X("a"), X(long_ns.c_str()), nullptr), 0);
  xmlRegFreeExecCtxt(exec);
  xmlRegFreeRegexp(re);
}

// With bounds 2 and 3, the first a is not yet final, the second and third are, and a fourth
// exceeds the maximum and fails.
TEST(Automata, CountTransBounds) {
  xmlAutomata* am = xmlNewAutomata();
  xmlAutomataState* s1 =
      xmlAutomataNewCountTrans(am, xmlAutomataGetInitState(am), nullptr, X("a"), 2, 3, nullptr);
  xmlAutomataSetFinalState(am, s1);
  xmlRegexp* re = xmlAutomataCompile(am);
  xmlFreeAutomata(am);
  ASSERT_NE(re, nullptr);
  xmlRegExecCtxt* exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 0);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 1);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), 1);
  EXPECT_EQ(xmlRegExecPushString(exec, X("a"), nullptr), -1);
  xmlRegFreeExecCtxt(exec);
  xmlRegFreeRegexp(re);
}

TEST(Automata, NullArguments) {
  // Builders return null, queries return -1, and the free functions accept null.
  EXPECT_EQ(xmlAutomataGetInitState(nullptr), nullptr);
  EXPECT_EQ(xmlAutomataSetFinalState(nullptr, nullptr), -1);
  EXPECT_EQ(xmlAutomataNewTransition(nullptr, nullptr, nullptr, X("a"), nullptr), nullptr);
  EXPECT_EQ(xmlAutomataCompile(nullptr), nullptr);
  EXPECT_EQ(xmlAutomataIsDeterminist(nullptr), -1);
  EXPECT_EQ(xmlRegNewExecCtxt(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(xmlRegExecPushString(nullptr, X("a"), nullptr), -1);
  xmlAutomata* am = xmlNewAutomata();
  // A transition with a null token is refused.
  EXPECT_EQ(xmlAutomataNewTransition(am, xmlAutomataGetInitState(am), nullptr, nullptr, nullptr),
            nullptr);
  // Counter 5 was never created, so the counted transition is refused.
  EXPECT_EQ(xmlAutomataNewCountedTrans(am, xmlAutomataGetInitState(am), nullptr, 5), nullptr);
  xmlFreeAutomata(am);
  xmlFreeAutomata(nullptr);
  xmlRegFreeRegexp(nullptr);
  xmlRegFreeExecCtxt(nullptr);
}

// Discards errors so the failure sweep prints nothing.
void silent(void*, const xmlError*) {}

// Each lambda runs under sweep_alloc_failures and must hold whether or not an allocation failed,
// which fail.triggered reports.
TEST(RegexpAllocFailures, CompileAndMatch) {
  xmlSetStructuredErrorFunc(nullptr, silent);
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlRegexp* re = xmlRegexpCompile(X("(a|[b-d\\p{Lu}]){2,4}x*"));
    // A failed compile is acceptable only when an allocation failure was triggered.
    if (re == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    int r = xmlRegexpExec(re, X("aBcx"));
    if (!fail.triggered()) {
      EXPECT_EQ(r, 1);
    } else {
      // Once an allocation has failed, matching may still succeed or return -5.
      EXPECT_TRUE(r == 1 || r == -5) << r;
    }
    int d = xmlRegexpIsDeterminist(re);
    // -1 from the determinism check is allowed only after a triggered failure.
    EXPECT_TRUE(d == 1 || d == 0 || (fail.triggered() && d == -1)) << d;
    xmlRegFreeRegexp(re);
  });
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlAutomata* am = xmlNewAutomata();
    // If the automaton itself could not be made there is nothing to test in this round.
    if (am == nullptr) return;
    xmlAutomataState* s = xmlAutomataGetInitState(am);
    xmlAutomataState* t = xmlAutomataNewTransition(am, s, nullptr, X("a"), nullptr);
    // Each step runs only when the one before it produced a state.
    if (t != nullptr) t = xmlAutomataNewCountTrans(am, t, nullptr, X("b"), 0, 5, nullptr);
    if (t != nullptr) xmlAutomataSetFinalState(am, t);
    xmlRegexp* re = xmlAutomataCompile(am);
    xmlFreeAutomata(am);
    if (re == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlRegExecCtxt* exec = xmlRegNewExecCtxt(re, nullptr, nullptr);
    if (exec != nullptr) {
      int r = xmlRegExecPushString(exec, X("a"), nullptr);
      if (r >= 0) r = xmlRegExecPushString(exec, X("b"), nullptr);
      // Only a run without failures must accept ab: the b counter allows 0 to 5, so one b reaches
      // the final state.
      if (!fail.triggered()) {
        EXPECT_EQ(r, 1);
      }
      xmlRegFreeExecCtxt(exec);
    }
    xmlRegFreeRegexp(re);
  });
  // Restores the default handler for the tests that follow.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

}  // namespace
