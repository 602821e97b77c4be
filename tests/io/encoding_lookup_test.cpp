// Finding handlers: built-in names and numbers, detection, aliases, the
// registry, custom handlers and factories, and the iconv fall-back with
// real Shift_JIS, EUC-JP, ISO-2022-JP, windows-1252 and KOI8-R text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "io/encoding.h"
#include "quarnix/encoding.h"
#include "quarnix/error.h"
#include "support/fail_alloc.h"

namespace {

// Both direction flags; the bitwise or yields an int, so the value is cast back to the flag type.
constexpr xmlCharEncFlags kBoth = static_cast<xmlCharEncFlags>(XML_ENC_INPUT | XML_ENC_OUTPUT);

// Clears process-wide aliases and registrations after each test.
class EncodingLookup : public testing::Test {
 protected:
  // Runs after every test, so a test that adds aliases or fills the registry does not change the
  // lookups of later tests.
  void TearDown() override { xmlCleanupCharEncodingHandlers(); }
};

// Deleter that closes through xmlCharEncCloseFunc; closing a static handler leaves it alone, as
// BuiltinHandlersAreStatic checks, so a HandlerPtr may also hold one.
struct Closer {
  void operator()(xmlCharEncodingHandler* h) const { xmlCharEncCloseFunc(h); }
};
using HandlerPtr = std::unique_ptr<xmlCharEncodingHandler, Closer>;

// Creates without a factory and stores the status in code; where creation sets a null handler, as
// for UTF-8, the pointer is empty.
HandlerPtr create(const char* name, xmlCharEncFlags flags, int* code) {
  xmlCharEncodingHandler* h = nullptr;
  *code = xmlCreateCharEncodingHandler(name, flags, nullptr, nullptr, &h);
  return HandlerPtr(h);
}

// h starts as a non-null dummy so the test sees creation write null into it;
// xmlFindCharEncodingHandler instead returns a static handler named UTF-8 for the same names.
TEST_F(EncodingLookup, Utf8NeedsNoHandler) {
  for (const char* name : {"UTF-8", "utf-8", "Utf8", "UTF8"}) {
    SCOPED_TRACE(name);
    xmlCharEncodingHandler* h = reinterpret_cast<xmlCharEncodingHandler*>(1);
    EXPECT_EQ(xmlCreateCharEncodingHandler(name, kBoth, nullptr, nullptr, &h), 0);
    EXPECT_EQ(h, nullptr);
    xmlCharEncodingHandler* found = xmlFindCharEncodingHandler(name);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "UTF-8");
    EXPECT_EQ(found->flags, XML_HANDLER_STATIC);
  }
}

// A null result pointer, null name or zero flags each give XML_ERR_ARGUMENT; the calls that return
// nothing checkable must simply return on null.
TEST_F(EncodingLookup, BadArguments) {
  xmlCharEncodingHandler* h = nullptr;
  EXPECT_EQ(xmlCreateCharEncodingHandler("UTF-16", kBoth, nullptr, nullptr, nullptr),
            XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlCreateCharEncodingHandler(nullptr, kBoth, nullptr, nullptr, &h), XML_ERR_ARGUMENT);
  EXPECT_EQ(
      xmlCreateCharEncodingHandler("UTF-16", static_cast<xmlCharEncFlags>(0), nullptr, nullptr, &h),
      XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlLookupCharEncodingHandler(XML_CHAR_ENCODING_UTF16LE, nullptr), XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlFindCharEncodingHandler(nullptr), nullptr);
  EXPECT_EQ(xmlCharEncNewCustomHandler("x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            XML_ERR_ARGUMENT);
  EXPECT_EQ(xmlCharEncCloseFunc(nullptr), 0);
  EXPECT_EQ(xmlNewCharEncodingHandler(nullptr, nullptr, nullptr), nullptr);
  xmlRegisterCharEncodingHandler(nullptr);
}

// Names match regardless of case and in spaced forms such as ISO LATIN 1, and each gives the
// canonical name and a static handler, also when only one direction is requested.
TEST_F(EncodingLookup, BuiltinHandlersAreStatic) {
  struct {
    const char* name;
    int flags;
    const char* want;
  } cases[] = {
      {"iso-8859-1", kBoth, "ISO-8859-1"}, {"ISO LATIN 1", kBoth, "ISO-8859-1"},
      {"utf-16le", kBoth, "UTF-16LE"},     {"UTF-16BE", XML_ENC_INPUT, "UTF-16BE"},
      {"UTF16", XML_ENC_OUTPUT, "UTF-16"}, {"ascii", kBoth, "US-ASCII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int code = -1;
    HandlerPtr h = create(c.name, static_cast<xmlCharEncFlags>(c.flags), &code);
    EXPECT_EQ(code, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, c.want);
    EXPECT_EQ(h->flags, XML_HANDLER_STATIC);
    // Released from the pointer and closed by hand: close returns 0 and the name can still be read
    // afterwards.
    xmlCharEncodingHandler* raw = h.release();
    EXPECT_EQ(xmlCharEncCloseFunc(raw), 0);  // static: left alone
    EXPECT_STREQ(raw->name, c.want);
  }
}

TEST_F(EncodingLookup, UnsupportedNames) {
  // An unknown name, a name with a suffix such as //TRANSLIT, and the empty name all fail with
  // XML_ERR_UNSUPPORTED_ENCODING, and find returns null for them.
  for (const char* name : {"no-such-encoding", "ISO-8859-1//TRANSLIT", "UTF-7//IGNORE", ""}) {
    SCOPED_TRACE(name);
    int code = 0;
    HandlerPtr h = create(name, kBoth, &code);
    EXPECT_EQ(code, XML_ERR_UNSUPPORTED_ENCODING);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(xmlFindCharEncodingHandler(name), nullptr);
  }
  // "HTML" has no decoder of its own, and iconv does not know the name.
  int code = 0;
  HandlerPtr h = create("HTML", XML_ENC_INPUT, &code);
  EXPECT_EQ(code, XML_ERR_UNSUPPORTED_ENCODING);
}

// Several numbers share a name, and the numbers -1, 0, 7, 8 and 31 have none.
TEST_F(EncodingLookup, NumbersAndNames) {
  struct {
    int number;
    const char* name;
  } names[] = {{-1, nullptr},     {0, nullptr},   {1, "UTF-8"},        {2, "UTF-16"}, {3, "UTF-16"},
               {4, "UCS-4"},      {5, "UCS-4"},   {6, "IBM037"},       {7, nullptr},  {8, nullptr},
               {20, "Shift_JIS"}, {23, "UTF-16"}, {30, "ISO-8859-16"}, {31, nullptr}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.number);
    const char* got = xmlGetCharEncodingName(static_cast<xmlCharEncoding>(c.number));
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_STREQ(got, c.name);
    }
  }

  // Parsing ignores case and accepts the spaced form, but latin1, a trailing space and the empty
  // string give -1, while null gives 0.
  struct {
    const char* name;
    int number;
  } parsed[] = {{nullptr, 0},        {"UTF-16", 2},          {"utf16", 2},      {"UTF-16BE", 3},
                {"iso latin 2", 11}, {"ISO-10646-UCS-4", 4}, {"shift_jis", 20}, {"iso-8859-16", 30},
                {"latin1", -1},      {"UTF-8 ", -1},         {"", -1}};
  for (const auto& c : parsed) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(xmlParseCharEncoding(c.name), c.number);
  }
}

// As with names, UTF-8 gives success and a null handler; the unknown numbers give the unsupported
// status, and null from the older lookup too.
TEST_F(EncodingLookup, LookupByNumber) {
  xmlCharEncodingHandler* h = reinterpret_cast<xmlCharEncodingHandler*>(1);
  EXPECT_EQ(xmlLookupCharEncodingHandler(XML_CHAR_ENCODING_UTF8, &h), 0);
  EXPECT_EQ(h, nullptr);
  for (int bad : {-1, 0, 7, 8, 31}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(xmlLookupCharEncodingHandler(static_cast<xmlCharEncoding>(bad), &h),
              XML_ERR_UNSUPPORTED_ENCODING);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(xmlGetCharEncodingHandler(static_cast<xmlCharEncoding>(bad)), nullptr);
  }
  ASSERT_EQ(xmlLookupCharEncodingHandler(XML_CHAR_ENCODING_8859_1, &h), 0);
  EXPECT_STREQ(h->name, "ISO-8859-1");
  EXPECT_EQ(h->flags, XML_HANDLER_STATIC);
  // A named number without a built-in converter goes to iconv.
  struct {
    xmlCharEncoding enc;
    const char* name;
  } via_iconv[] = {{XML_CHAR_ENCODING_UCS4LE, "UCS-4LE"},
                   {XML_CHAR_ENCODING_EBCDIC, "IBM037"},
                   {XML_CHAR_ENCODING_8859_2, "ISO-8859-2"},
                   {XML_CHAR_ENCODING_SHIFT_JIS, "Shift_JIS"}};
  // These come back as new non-static handlers (flags 0) with both directions, owned by the
  // HandlerPtr and closed with it.
  for (const auto& c : via_iconv) {
    SCOPED_TRACE(c.name);
    HandlerPtr got(xmlGetCharEncodingHandler(c.enc));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, c.name);
    EXPECT_EQ(got->flags, 0);
    EXPECT_NE(got->input.func, nullptr);
    EXPECT_NE(got->output.func, nullptr);
  }
}

// want is the number xmlDetectCharEncoding must return, 0 where it detects nothing.
struct DetectCase {
  std::string_view bytes;
  int want;
};

TEST_F(EncodingLookup, Detect) {
  using namespace std::string_view_literals;
  // Patterns of '<' and '?' with zero bytes over four bytes select the UTF-16 and UCS-4 numbers,
  // byte-order marks decide with just two or three bytes, and other input, including a lone '<' or
  // a broken mark, gives 0.
  constexpr DetectCase kCases[] = {
      {"\x4C\x6F\xA7\x94"sv, 6},
      {"<?xm"sv, 1},
      {"<\0\0\0"sv, 4},
      {"<\0?\0"sv, 2},
      {"\0<\0?"sv, 3},
      {"\0\0\0<"sv, 5},
      {"<abc"sv, 0},
      {"\0\0\xFE\xFF"sv, 0},
      {"L123"sv, 0},
      {"\xEF\xBB\xBF<"sv, 1},
      {"\xEF\xBB\xBF"sv, 1},
      {"\xEF\xBB\x00<"sv, 0},
      {"\xFF\xFE<\0"sv, 2},
      {"\xFE\xFF\0<"sv, 3},
      {"\xFF\xFE"sv, 2},
      {"\xFE\xFF"sv, 3},
      {"<"sv, 0},
      {"ab"sv, 0},
  };
  for (const DetectCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    // An exact-size heap copy, so detection reading past the given length lands outside the
    // allocation.
    auto buf = std::make_unique<unsigned char[]>(c.bytes.size());
    std::memcpy(buf.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(xmlDetectCharEncoding(buf.get(), static_cast<int>(c.bytes.size())), c.want);
  }
  // A null buffer, or a length too short or negative, gives 0.
  EXPECT_EQ(xmlDetectCharEncoding(nullptr, 4), 0);
  const unsigned char one[] = {0x3C};
  EXPECT_EQ(xmlDetectCharEncoding(one, 1), 0);
  EXPECT_EQ(xmlDetectCharEncoding(one, -5), 0);
}

// Without an alias, latin1 goes to iconv under its own name and comes back non-static; once
// aliased to ISO-8859-1, the same request yields the static built-in.
TEST_F(EncodingLookup, AliasesRedirectLookups) {
  // Without an alias the lower-case word goes to iconv.
  int code = -1;
  HandlerPtr h = create("latin1", kBoth, &code);
  ASSERT_EQ(code, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "latin1");
  EXPECT_EQ(h->flags, 0);
  h.reset();

  ASSERT_EQ(xmlAddEncodingAlias("ISO-8859-1", "latin1"), 0);
  // Alias lookup ignores case.
  EXPECT_STREQ(xmlGetEncodingAlias("LaTiN1"), "ISO-8859-1");
  h = create("latin1", kBoth, &code);
  ASSERT_EQ(code, 0);
  EXPECT_STREQ(h->name, "ISO-8859-1");
  EXPECT_EQ(h->flags, XML_HANDLER_STATIC);
  // Released rather than closed, since the static handler needs no close.
  h.release();

  // An alias to UTF-8 needs no handler.
  ASSERT_EQ(xmlAddEncodingAlias("UTF-8", "my-utf8"), 0);
  // An alias resolving to UTF-8 gives success with no handler, as UTF-8 itself does.
  h = create("MY-UTF8", kBoth, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h, nullptr);

  // Deletion compares with the stored upper-case alias exactly.
  EXPECT_EQ(xmlDelEncodingAlias("latin1"), -1);
  EXPECT_EQ(xmlDelEncodingAlias("LATIN1"), 0);
  EXPECT_EQ(xmlGetEncodingAlias("latin1"), nullptr);
  EXPECT_STREQ(xmlGetEncodingAlias("my-utf8"), "UTF-8");
}

// Null arguments give -1 or null, with nothing added or removed.
TEST_F(EncodingLookup, AliasTable) {
  EXPECT_EQ(xmlAddEncodingAlias(nullptr, "a"), -1);
  EXPECT_EQ(xmlAddEncodingAlias("a", nullptr), -1);
  EXPECT_EQ(xmlGetEncodingAlias(nullptr), nullptr);
  EXPECT_EQ(xmlDelEncodingAlias(nullptr), -1);

  // Re-adding an alias replaces its name.
  ASSERT_EQ(xmlAddEncodingAlias("UTF-16LE", "wide"), 0);
  // The second alias differs only in case, so it replaces the first mapping instead of adding one.
  ASSERT_EQ(xmlAddEncodingAlias("UTF-16BE", "WIDE"), 0);
  EXPECT_STREQ(xmlGetEncodingAlias("wide"), "UTF-16BE");

  // Aliases are cut to 99 bytes, on storage and on lookup alike.
  std::string long_alias(150, 'q');
  // The 150-byte alias is kept as its first 99 bytes, so a lookup with 99 upper-case Q's finds it,
  // as does one with 120 q's, which is cut to the same 99.
  ASSERT_EQ(xmlAddEncodingAlias("US-ASCII", long_alias.c_str()), 0);
  EXPECT_STREQ(xmlGetEncodingAlias(std::string(99, 'Q').c_str()), "US-ASCII");
  EXPECT_STREQ(xmlGetEncodingAlias(std::string(120, 'q').c_str()), "US-ASCII");

  // Growth past the initial capacity keeps every entry; deletion keeps order.
  for (int i = 0; i < 45; ++i) {
    ASSERT_EQ(xmlAddEncodingAlias("ISO-8859-1", ("alias" + std::to_string(i)).c_str()), 0);
  }
  // The upper-case stored form is needed to delete.
  EXPECT_EQ(xmlDelEncodingAlias("ALIAS10"), 0);
  for (int i = 0; i < 45; ++i) {
    const char* got = xmlGetEncodingAlias(("alias" + std::to_string(i)).c_str());
    if (i == 10) {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_STREQ(got, "ISO-8859-1") << i;
    }
  }
  // Removes every alias, so even wide is gone.
  xmlCleanupEncodingAliases();
  EXPECT_EQ(xmlGetEncodingAlias("wide"), nullptr);
}

// Counts calls to legacy_upper, reset before the conversion it checks.
int g_legacy_calls = 0;

// Copies min(*inlen, *outlen) bytes with bit 0x20 cleared, which upper-cases ASCII letters, and
// reports that count as consumed, written and returned: "abc" with room 8 gives "ABC" and 3.
int legacy_upper(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  ++g_legacy_calls;
  int n = *inlen < *outlen ? *inlen : *outlen;
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] & ~0x20);
  *inlen = *outlen = n;
  return n;
}

// The handler is registered under the alias target, upper-cased, with both the static and legacy
// flags.
TEST_F(EncodingLookup, RegisteredLegacyHandlers) {
  ASSERT_EQ(xmlAddEncodingAlias("x-shout", "shout-alias"), 0);
  xmlCharEncodingHandler* h = xmlNewCharEncodingHandler("shout-alias", legacy_upper, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "X-SHOUT");
  EXPECT_EQ(h->flags, XML_HANDLER_STATIC | XML_HANDLER_LEGACY);

  // Found by name in any case, for the directions it has.
  int code = -1;
  // Found with only input requested, since the handler has an input function.
  HandlerPtr found = create("x-Shout", XML_ENC_INPUT, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(found.get(), h);
  found.release();
  EXPECT_EQ(xmlCharEncCloseFunc(h), 0);  // owned by the registry
  // No output function was given, so an output request fails although the name is registered.
  found = create("x-shout", XML_ENC_OUTPUT, &code);
  EXPECT_EQ(code, XML_ERR_UNSUPPORTED_ENCODING);

  // Legacy converters are called through the two-buffer form.
  unsigned char out[8];
  const unsigned char in[] = "abc";
  int outlen = 8, inlen = 3;
  g_legacy_calls = 0;
  // The converter's return of 3, its byte count, comes back from enc_convert_input as status 0,
  // after one call.
  EXPECT_EQ(qx::enc_convert_input(h, out, &outlen, in, &inlen, false), 0);
  EXPECT_EQ(g_legacy_calls, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");

  // A registered name shadows iconv's converter of the same name.
  xmlCharEncodingHandler* koi = xmlNewCharEncodingHandler("koi8-r", legacy_upper, legacy_upper);
  ASSERT_NE(koi, nullptr);
  EXPECT_EQ(xmlFindCharEncodingHandler("KOI8-R"), koi);
}

// Fifty registrations succeed and the fifty-first returns null; registering a custom handler
// afterwards must neither make enc50 findable nor lose the earlier entries, as ENC49 is still
// found in upper case.
TEST_F(EncodingLookup, RegistryHoldsFifty) {
  for (int i = 0; i < 50; ++i) {
    std::string name = "enc" + std::to_string(i);
    ASSERT_NE(xmlNewCharEncodingHandler(name.c_str(), legacy_upper, legacy_upper), nullptr) << i;
  }
  // The 51st is freed at once (the leak check would see it otherwise).
  EXPECT_EQ(xmlNewCharEncodingHandler("enc50", legacy_upper, legacy_upper), nullptr);
  xmlCharEncodingHandler* custom = nullptr;
  ASSERT_EQ(
      xmlCharEncNewCustomHandler("late", nullptr, nullptr, nullptr, nullptr, nullptr, &custom), 0);
  xmlRegisterCharEncodingHandler(custom);
  EXPECT_EQ(xmlFindCharEncodingHandler("enc50"), nullptr);
  EXPECT_NE(xmlFindCharEncodingHandler("ENC49"), nullptr);
}

int g_dtor_calls = 0;
// Given to a custom handler as its destructor: counts calls and frees non-null contexts with
// xmlFree, matching their xmlMalloc.
void count_dtor(void* ctxt) {
  ++g_dtor_calls;
  if (ctxt != nullptr) xmlFree(ctxt);
}

TEST_F(EncodingLookup, CustomHandlers) {
  g_dtor_calls = 0;
  xmlCharEncodingHandler* h = nullptr;
  void* in_ctxt = xmlMalloc(8);
  void* out_ctxt = xmlMalloc(8);
  // Input function borrowed from a built-in and no output function; closing the handler calls the
  // destructor once per context, two in all, which frees both blocks.
  ASSERT_EQ(xmlCharEncNewCustomHandler("custom", qx::enc_static_handler(2)->input.func, nullptr,
                                       in_ctxt, out_ctxt, count_dtor, &h),
            0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->name, "custom");
  EXPECT_EQ(h->flags, 0);
  EXPECT_EQ(h->inputCtxt, in_ctxt);
  EXPECT_EQ(xmlCharEncCloseFunc(h), 0);
  EXPECT_EQ(g_dtor_calls, 2);

  // No name is fine.
  ASSERT_EQ(xmlCharEncNewCustomHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &h),
            0);
  // A null name is kept as null.
  EXPECT_EQ(h->name, nullptr);
  xmlCharEncCloseFunc(h);
}

int g_count_only_calls = 0;
void count_only(void*) { ++g_count_only_calls; }

TEST_F(EncodingLookup, CustomHandlerOutOfMemory) {
  // Static, so the capture-less lambda can use their addresses.
  static int in_ctxt, out_ctxt;
  // In every run of the sweep, creation either succeeds and the handler is closed, or fails with
  // XML_ERR_NO_MEMORY and a null handler.
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc&) {
    g_count_only_calls = 0;
    xmlCharEncodingHandler* h = nullptr;
    int code =
        xmlCharEncNewCustomHandler("name", nullptr, nullptr, &in_ctxt, &out_ctxt, count_only, &h);
    if (code == 0) {
      xmlCharEncCloseFunc(h);
    } else {
      EXPECT_EQ(code, XML_ERR_NO_MEMORY);
      EXPECT_EQ(h, nullptr);
    }
    // The contexts are released either way, once each.
    EXPECT_EQ(g_count_only_calls, 2);
  });
  // Null contexts are not handed to the destructor on failure.
  qxtest::FailAlloc fail(0);
  g_count_only_calls = 0;
  xmlCharEncodingHandler* h = nullptr;
  EXPECT_EQ(xmlCharEncNewCustomHandler("name", nullptr, nullptr, &in_ctxt, nullptr, count_only, &h),
            XML_ERR_NO_MEMORY);
  EXPECT_EQ(g_count_only_calls, 1);
}

// A factory sees the name as passed and the directions; built-ins that
// have every direction never reach it.
struct FactoryLog {
  std::string name;
  int flags = 0;
  int calls = 0;
};

// Records each call in the FactoryLog given as context, refuses the name refused with the
// unsupported status, and otherwise builds an empty custom handler under the name it was given.
int factory(void* vctxt, const char* name, xmlCharEncFlags flags, xmlCharEncodingHandler** out) {
  auto* log = static_cast<FactoryLog*>(vctxt);
  ++log->calls;
  log->name = name;
  log->flags = flags;
  if (std::strcmp(name, "refused") == 0) return XML_ERR_UNSUPPORTED_ENCODING;
  return xmlCharEncNewCustomHandler(name, nullptr, nullptr, nullptr, nullptr, nullptr, out);
}

TEST_F(EncodingLookup, ConverterFactory) {
  // ebc is an alias, yet the factory receives ebc as passed, along with the single direction
  // requested.
  ASSERT_EQ(xmlAddEncodingAlias("EBCDIC-US", "ebc"), 0);
  FactoryLog log;
  xmlCharEncodingHandler* h = nullptr;
  ASSERT_EQ(xmlCreateCharEncodingHandler("ebc", XML_ENC_OUTPUT, factory, &log, &h), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.name, "ebc");
  EXPECT_EQ(log.flags, XML_ENC_OUTPUT);
  ASSERT_NE(h, nullptr);
  xmlCharEncCloseFunc(h);

  // The factory's refusal is returned unchanged, with h set to null.
  EXPECT_EQ(xmlCreateCharEncodingHandler("refused", kBoth, factory, &log, &h),
            XML_ERR_UNSUPPORTED_ENCODING);
  EXPECT_EQ(h, nullptr);

  log.calls = 0;
  // UTF-16LE has built-in converters for both directions, so the factory is not called.
  ASSERT_EQ(xmlCreateCharEncodingHandler("UTF-16LE", kBoth, factory, &log, &h), 0);
  EXPECT_EQ(log.calls, 0);
  EXPECT_STREQ(h->name, "UTF-16LE");
  // "HTML" has no built-in decoder, so the factory is asked.
  ASSERT_EQ(xmlCreateCharEncodingHandler("html", XML_ENC_INPUT, factory, &log, &h), 0);
  EXPECT_EQ(log.calls, 1);
  xmlCharEncCloseFunc(h);
}

// Under each injected failure, creating an iconv handler either succeeds fully or fails with
// XML_ERR_NO_MEMORY and no handler; triggered tells the two cases apart.
TEST_F(EncodingLookup, IconvHandlerOutOfMemory) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    int code = -1;
    HandlerPtr h = create("KOI8-R", kBoth, &code);
    if (!fail.triggered()) {
      EXPECT_EQ(code, 0);
      EXPECT_NE(h, nullptr);
    } else {
      EXPECT_EQ(code, XML_ERR_NO_MEMORY);
      EXPECT_EQ(h, nullptr);
    }
  });
}

// Only the runs without an injected failure are checked; the cleanup at the end of each run clears
// what was registered so the next run starts empty.
TEST_F(EncodingLookup, RegistrationOutOfMemory) {
  qxtest::sweep_alloc_failures([](qxtest::FailAlloc& fail) {
    xmlCharEncodingHandler* h = xmlNewCharEncodingHandler("oom-enc", legacy_upper, nullptr);
    int alias = xmlAddEncodingAlias("oom-enc", "oom-alias");
    if (!fail.triggered()) {
      EXPECT_NE(h, nullptr);
      EXPECT_EQ(alias, 0);
    }
    xmlCleanupCharEncodingHandlers();
  });
}

// ---- iconv conversions of real text ----

struct IconvCase {
  const char* name;  // encoding name
  const char* file;  // fixture stem under io/encoding/
};

constexpr IconvCase kIconvCases[] = {
    {"Shift_JIS", "shift_jis"},       {"EUC-JP", "euc-jp"}, {"ISO-2022-JP", "iso-2022-jp"},
    {"windows-1252", "windows-1252"}, {"KOI8-R", "koi8-r"},
};

// Converts in one call into a string of four bytes per input byte plus 16, expects status 0 and
// all input consumed, then cuts the string to the reported outlen.
std::string convert_all(xmlCharEncodingHandler* h, bool output, const std::string& in) {
  std::string out(in.size() * 4 + 16, '\0');
  int outlen = static_cast<int>(out.size());
  int inlen = static_cast<int>(in.size());
  auto* ip = reinterpret_cast<const unsigned char*>(in.data());
  auto* op = reinterpret_cast<unsigned char*>(out.data());
  int status = output ? qx::enc_convert_output(h, op, &outlen, ip, &inlen)
                      : qx::enc_convert_input(h, op, &outlen, ip, &inlen, true);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(inlen, static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(outlen));
  return out;
}

// Decoding each raw fixture must give its UTF-8 twin, and encoding that twin must give the raw
// bytes back exactly; the handler keeps the name as passed.
TEST_F(EncodingLookup, IconvRoundTrips) {
  for (const IconvCase& c : kIconvCases) {
    SCOPED_TRACE(c.name);
    std::string raw = qxtest::read_fixture(std::string("io/encoding/") + c.file + ".txt");
    std::string utf8 = qxtest::read_fixture(std::string("io/encoding/") + c.file + ".utf8.txt");
    ASSERT_FALSE(raw.empty());
    HandlerPtr h(xmlFindCharEncodingHandler(c.name));
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, c.name);
    EXPECT_EQ(convert_all(h.get(), false, raw), utf8);
    EXPECT_EQ(convert_all(h.get(), true, utf8), raw);
  }
}

TEST_F(EncodingLookup, IconvBadAndTruncatedInput) {
  HandlerPtr sjis(xmlFindCharEncodingHandler("Shift_JIS"));
  ASSERT_NE(sjis, nullptr);
  unsigned char out[32];
  // A lead byte cut by the end stays unconsumed; with flush it is an error.
  const unsigned char cut[] = {'a', 0x93};
  int outlen = 32, inlen = 2;
  EXPECT_EQ(qx::enc_convert_input(sjis.get(), out, &outlen, cut, &inlen, false), 0);
  // Without flush, 'a' is converted and the lead byte is kept for a later call: status 0, one byte
  // consumed and one written.
  EXPECT_EQ(inlen, 1);
  EXPECT_EQ(outlen, 1);
  outlen = 32, inlen = 2;
  EXPECT_EQ(qx::enc_convert_input(sjis.get(), out, &outlen, cut, &inlen, true), XML_ENC_ERR_INPUT);
  // An invalid sequence stops at its position.
  const unsigned char bad[] = {'a', 'b', 0x81, 0x20};
  outlen = 32, inlen = 4;
  EXPECT_EQ(qx::enc_convert_input(sjis.get(), out, &outlen, bad, &inlen, false), XML_ENC_ERR_INPUT);
  // Only 'a' and 'b' are consumed; the invalid pair stops the conversion.
  EXPECT_EQ(inlen, 2);
  // Output room running out.
  const unsigned char text[] = {0x93, 0xFA, 0x96, 0x7B};  // two kanji
  outlen = 4, inlen = 4;
  // Each kanji needs three UTF-8 bytes, so with room 4 only the first fits: two input bytes
  // consumed, three written, and the space status.
  EXPECT_EQ(qx::enc_convert_input(sjis.get(), out, &outlen, text, &inlen, false),
            XML_ENC_ERR_SPACE);
  EXPECT_EQ(inlen, 2);
  EXPECT_EQ(outlen, 3);
  // A character the target lacks.
  HandlerPtr koi(xmlFindCharEncodingHandler("KOI8-R"));
  const unsigned char kanji[] = {'x', 0xE6, 0x97, 0xA5};
  outlen = 32, inlen = 4;
  // 'x' is converted and the three-byte character KOI8-R cannot represent stops the call, so one
  // byte is consumed.
  EXPECT_EQ(qx::enc_convert_output(koi.get(), out, &outlen, kanji, &inlen), XML_ENC_ERR_INPUT);
  EXPECT_EQ(inlen, 1);
  // Null input is refused by the iconv converter.
  outlen = 32, inlen = 4;
  // Called directly with the handler's output context, bypassing enc_convert_output.
  EXPECT_EQ(koi->output.func(koi->outputCtxt, out, &outlen, nullptr, &inlen, 0),
            XML_ENC_ERR_INTERNAL);
  EXPECT_EQ(inlen, 0);
}

// Requesting one direction gives a handler with only that direction's function and context.
TEST_F(EncodingLookup, IconvSingleDirection) {
  int code = -1;
  HandlerPtr h = create("KOI8-R", XML_ENC_INPUT, &code);
  ASSERT_EQ(code, 0);
  EXPECT_NE(h->input.func, nullptr);
  EXPECT_EQ(h->output.func, nullptr);
  EXPECT_NE(h->inputCtxt, nullptr);
  EXPECT_EQ(h->outputCtxt, nullptr);
  h = create("KOI8-R", XML_ENC_OUTPUT, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(h->input.func, nullptr);
  EXPECT_NE(h->output.func, nullptr);
  xmlCharEncodingHandler* raw = nullptr;
  // Opened this way, the windows-1252 handler has no input function.
  EXPECT_EQ(xmlOpenCharEncodingHandler("windows-1252", 1, &raw), 0);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->input.func, nullptr);
  xmlCharEncCloseFunc(raw);
}

}  // namespace
