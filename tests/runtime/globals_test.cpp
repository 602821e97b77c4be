// Per-thread settings: initial values, thread defaults versus existing
// blocks, node callbacks, the per-thread block's life, random generators.
#include "quarnix/globals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "quarnix/io.h"
#include "runtime/globals.h"

namespace {

// Runs f on a new thread (which therefore makes a fresh block) and waits.
template <typename F>
void on_new_thread(F f) {
  // Joins before returning, so expectations run inside f finish and its captured references stay
  // valid.
  std::thread(f).join();
}

// Pairs this thread's value (accessor) with the default setter for later threads; initial is what
// a new thread sees while the default is untouched.
struct IntSetting {
  const char* name;
  int* (*accessor)();
  // Returns the previous thread default, which the tests use to check and restore it.
  int (*setter)(int);
  int initial;
};

const IntSetting kIntSettings[] = {
    {"validity", __xmlDoValidityCheckingDefaultValue, xmlThrDefDoValidityCheckingDefaultValue, 0},
    {"warnings", __xmlGetWarningsDefaultValue, xmlThrDefGetWarningsDefaultValue, 1},
    {"blanks", __xmlKeepBlanksDefaultValue, xmlThrDefKeepBlanksDefaultValue, 1},
    {"lines", __xmlLineNumbersDefaultValue, xmlThrDefLineNumbersDefaultValue, 0},
    {"extdtd", __xmlLoadExtDtdDefaultValue, xmlThrDefLoadExtDtdDefaultValue, 0},
    {"pedantic", __xmlPedanticParserDefaultValue, xmlThrDefPedanticParserDefaultValue, 0},
    {"entities", __xmlSubstituteEntitiesDefaultValue, xmlThrDefSubstituteEntitiesDefaultValue, 0},
    {"indent", __xmlIndentTreeOutput, xmlThrDefIndentTreeOutput, 1},
    {"noempty", __xmlSaveNoEmptyTags, xmlThrDefSaveNoEmptyTags, 0},
};

TEST(ThreadSettings, FreshThreadStartsFromInitialDefaults) {
  on_new_thread([] {
    // Every table setting, the indent string, the handlers, the factories and the last-error
    // record start from their initial values on a new thread.
    for (const IntSetting& s : kIntSettings) EXPECT_EQ(*s.accessor(), s.initial) << s.name;
    EXPECT_STREQ(reinterpret_cast<const char*>(*__xmlTreeIndentString()), "  ");
    EXPECT_EQ(*__xmlGenericError(), xmlDefaultGenericErrorHandler);
    EXPECT_EQ(*__xmlGenericErrorContext(), nullptr);
    EXPECT_EQ(*__xmlStructuredError(), nullptr);
    EXPECT_EQ(*__xmlStructuredErrorContext(), nullptr);
    EXPECT_EQ(*__xmlRegisterNodeDefaultValue(), nullptr);
    EXPECT_EQ(*__xmlDeregisterNodeDefaultValue(), nullptr);
    EXPECT_EQ(*__xmlParserInputBufferCreateFilenameValue(), nullptr);
    EXPECT_EQ(*__xmlOutputBufferCreateFilenameValue(), nullptr);
    EXPECT_EQ(__xmlLastError()->code, 0);
    EXPECT_EQ(xmlCheckThreadLocalStorage(), 0);
  });
}

TEST(ThreadSettings, DefaultsReachOnlyLaterThreads) {
  for (const IntSetting& s : kIntSettings) {
    SCOPED_TRACE(s.name);
    const int mine = *s.accessor();  // this thread's block exists already
    // The new value always differs from the initial one: 7 when the initial is 0, else 0.
    const int other = s.initial == 0 ? 7 : 0;
    // Changing the default leaves this thread's block as it was; only threads started afterwards
    // see the new value.
    EXPECT_EQ(s.setter(other), s.initial);
    EXPECT_EQ(*s.accessor(), mine);
    on_new_thread([&] { EXPECT_EQ(*s.accessor(), other); });
    // Restores the initial default, so later tests' threads start from it again.
    EXPECT_EQ(s.setter(s.initial), other);
  }
  const xmlChar* tabs = reinterpret_cast<const xmlChar*>("\t");
  // Returns the previous indent string. New threads store the given pointer itself, as the pointer
  // comparison on the next line shows.
  const xmlChar* spaces = xmlThrDefTreeIndentString(tabs);
  on_new_thread([&] { EXPECT_EQ(*__xmlTreeIndentString(), tabs); });
  EXPECT_EQ(xmlThrDefTreeIndentString(spaces), tabs);
}

void my_generic(void*, const char*, ...) {}
void my_structured(void*, const xmlError*) {}

TEST(ThreadSettings, ErrorHandlerDefaults) {
  int ctx = 0;
  // Both setters store handler and context as defaults for threads created afterwards only.
  xmlThrDefSetGenericErrorFunc(&ctx, my_generic);
  xmlThrDefSetStructuredErrorFunc(&ctx, my_structured);
  on_new_thread([&] {
    EXPECT_EQ(*__xmlGenericError(), my_generic);
    EXPECT_EQ(*__xmlGenericErrorContext(), &ctx);
    EXPECT_EQ(*__xmlStructuredError(), my_structured);
    EXPECT_EQ(*__xmlStructuredErrorContext(), &ctx);
  });
  EXPECT_NE(*__xmlGenericError(), my_generic);  // this thread keeps its own
  // A null generic handler means the library's default, not null; a null
  // structured handler is stored as it is.
  xmlThrDefSetGenericErrorFunc(nullptr, nullptr);
  xmlThrDefSetStructuredErrorFunc(nullptr, nullptr);
  on_new_thread([&] {
    EXPECT_EQ(*__xmlGenericError(), xmlDefaultGenericErrorHandler);
    EXPECT_EQ(*__xmlGenericErrorContext(), nullptr);
    EXPECT_EQ(*__xmlStructuredError(), nullptr);
  });
}

void on_node(xmlNodePtr) {}

TEST(ThreadSettings, NodeCallbacksAndFactories) {
  // Registering a callback returns the previous one (null here) and sets the shared
  // xmlRegisterCallbacksUsed flag to 1.
  EXPECT_EQ(xmlRegisterNodeDefault(on_node), nullptr);
  EXPECT_EQ(qx::xmlRegisterCallbacksUsed.load(), 1);
  EXPECT_EQ(xmlRegisterNodeDefault(nullptr), on_node);
  EXPECT_EQ(xmlDeregisterNodeDefault(on_node), nullptr);
  EXPECT_EQ(xmlDeregisterNodeDefault(nullptr), on_node);

  // The thread-default versions affect only new threads; passing null afterwards restores them and
  // returns the test's callback.
  EXPECT_EQ(xmlThrDefRegisterNodeDefault(on_node), nullptr);
  EXPECT_EQ(xmlThrDefDeregisterNodeDefault(on_node), nullptr);
  on_new_thread([] {
    EXPECT_EQ(*__xmlRegisterNodeDefaultValue(), on_node);
    EXPECT_EQ(*__xmlDeregisterNodeDefaultValue(), on_node);
  });
  EXPECT_EQ(xmlThrDefRegisterNodeDefault(nullptr), on_node);
  EXPECT_EQ(xmlThrDefDeregisterNodeDefault(nullptr), on_node);

  // A null previous factory is answered with the built-in one.
  auto in_factory = [](const char*, xmlCharEncoding) -> xmlParserInputBufferPtr { return nullptr; };
  auto out_factory = [](const char*, xmlCharEncodingHandlerPtr, int) -> xmlOutputBufferPtr {
    return nullptr;
  };
  // The previous default was null, so the setters return the built-in factories instead.
  EXPECT_EQ(xmlThrDefParserInputBufferCreateFilenameDefault(in_factory),
            __xmlParserInputBufferCreateFilename);
  EXPECT_EQ(xmlThrDefOutputBufferCreateFilenameDefault(out_factory),
            __xmlOutputBufferCreateFilename);
  on_new_thread([&] {
    EXPECT_EQ(*__xmlParserInputBufferCreateFilenameValue(),
              static_cast<xmlParserInputBufferCreateFilenameFunc>(in_factory));
    EXPECT_EQ(*__xmlOutputBufferCreateFilenameValue(),
              static_cast<xmlOutputBufferCreateFilenameFunc>(out_factory));
  });
  // Restoring with null returns the test's factories and leaves the defaults null for later
  // threads.
  EXPECT_EQ(xmlThrDefParserInputBufferCreateFilenameDefault(nullptr),
            static_cast<xmlParserInputBufferCreateFilenameFunc>(in_factory));
  EXPECT_EQ(xmlThrDefOutputBufferCreateFilenameDefault(nullptr),
            static_cast<xmlOutputBufferCreateFilenameFunc>(out_factory));
}

TEST(ThreadBlock, ThreadExitReleasesLastError) {
  const int blocks = xmlMemBlocks();
  // Each thread has its own last-error record, at an address that stays the same across calls on
  // that thread.
  xmlError* main_error = __xmlLastError();
  on_new_thread([&] {
    xmlError* err = __xmlLastError();
    EXPECT_NE(err, main_error);
    EXPECT_EQ(err, __xmlLastError());
    err->code = 1;
    err->level = XML_ERR_FATAL;
    err->message = xmlMemStrdup("message");
    err->file = xmlMemStrdup("file.xml");
    err->str1 = xmlMemStrdup("one");
  });
  // The three strings allocated on the worker thread must be released when that thread exits,
  // bringing the block count back to its earlier value.
  EXPECT_EQ(xmlMemBlocks(), blocks);
}

TEST(Random, XoroshiroKnownOutputs) {
  uint32_t state[2] = {1, 2};
  const uint32_t want[] = {0xE2AC153Fu, 0x30817EAAu, 0x607A3436u, 0xB030543Bu};
  // The generator advances the two-word state in place; from a fixed seed, the outputs and the
  // final state are fixed values.
  for (uint32_t w : want) EXPECT_EQ(qx::xoroshiro64ss(state), w);
  EXPECT_EQ(state[0], 0xE722EE84u);
  EXPECT_EQ(state[1], 0xA4F31A05u);
}

TEST(Random, EachThreadGetsItsOwnSeed) {
  uint32_t first[2] = {};
  uint32_t second[2] = {};
  // Each thread is joined before i changes, so capturing i by reference reads this iteration's
  // index.
  for (int i = 0; i < 2; ++i) {
    on_new_thread([&] {
      first[i] = qx::xmlThreadRandom();
      second[i] = qx::xmlThreadRandom();
    });
  }
  // The two threads are seeded differently, and one thread's consecutive draws differ; the
  // process-wide generator is also checked for two differing draws in a row.
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[0], second[0]);
  EXPECT_NE(qx::xmlGlobalRandom(), qx::xmlGlobalRandom());
}

}  // namespace
