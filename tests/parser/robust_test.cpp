// Documents shaped like fuzzer output (declarations, entities, defaults,
// namespaces, mixed content, encodings) parsed and written out while single
// allocations fail one at a time: no crash or leak, and a parse that fails
// where it otherwise succeeds says it ran out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "quarnix/error.h"
#include "quarnix/parser.h"
#include "quarnix/save.h"
#include "quarnix/tree.h"
#include "support/fail_alloc.h"

namespace {

// Each document packs many constructs so one sweep reaches many allocation sites. The first
// declares ISO-8859-1 and holds a non-ASCII byte, and entity e expands to markup that carries a
// character reference. The second mixes default and prefixed namespaces and has a character
// reference above U+FFFF. The third declares a general entity through a parameter entity and
// contains a CR LF pair.
const char* const kDocuments[] = {
    "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
    "<!DOCTYPE d [<!ELEMENT d (#PCDATA|e)*><!ATTLIST d k (a|b) 'a,' x:y CDATA 'z'"
    " xmlns:x CDATA 'urn:x'><!ENTITY e '<e a=\"&#38;#60;\">&f;</e>'><!ENTITY f 'ff'>"
    "<!NOTATION n SYSTEM 'n'>]>\n"
    "<d>caf\xe9 &e;<![CDATA[<c>]]><?p i?><!--c--></d>",
    "<a xmlns='urn:a' xmlns:p='urn:p'><p:b p:c='1' c='2'>t&amp;&#x10000;</p:b>"
    "<q:r xmlns:q='urn:q'/><n><n><n/></n></n></a>",
    "<!DOCTYPE r [<!ENTITY % p '<!ENTITY g \"gg\">'>%p;<!ATTLIST r id ID #IMPLIED>]>"
    "<r id='i' xml:lang='en'>&g;&g;\r\n<s/></r>",
};

TEST(RobustAllocation, SingleFailuresDuringParseAndDump) {
  // The second option set also substitutes entities, adds default attributes, takes the SAX1 path
  // and drops the dictionary, so its sweep fails a different set of allocations. Errors and
  // warnings are silenced in both so that injected failures print nothing.
  const int kOptions[] = {XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS,
                          XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS | XML_PARSE_SUBST_ENTITIES |
                              XML_PARSE_DEFAULT_ATTRS | XML_PARSE_SAX1 | XML_PARSE_NO_DICT};
  for (const char* text : kDocuments) {
    for (int options : kOptions) {
      SCOPED_TRACE(testing::Message() << "options " << options << ": " << text);
      // strlen is enough here, since none of the documents holds a NUL byte.
      int size = static_cast<int>(strlen(text));
      // Every document is well formed when memory holds.
      xmlDoc* clean = xmlReadMemory(text, size, "doc.xml", nullptr, options);
      ASSERT_NE(clean, nullptr);
      xmlFreeDoc(clean);
      // This clears any report left by the clean parse, so the last-error check in the sweep
      // cannot see a stale one.
      xmlResetLastError();

      // The lambda receives a FailAlloc and runs under the sweep. In kOnlyThis mode a single
      // allocation fails and later ones succeed.
      qxtest::sweep_alloc_failures(
          [&](qxtest::FailAlloc& fail) {
            xmlDoc* doc = xmlReadMemory(text, size, "doc.xml", nullptr, options);
            // A null document is accepted only if a failure was actually triggered, and then the
            // last error must say out of memory. A null with no failure, or with another error
            // code, fails the test.
            if (doc == nullptr) {
              ASSERT_TRUE(fail.triggered());
              const xmlError* err = xmlGetLastError();
              ASSERT_NE(err, nullptr);
              EXPECT_EQ(err->code, XML_ERR_NO_MEMORY);
              return;
            }
            // Writing the tree out runs under the same injected failure. Its output is not
            // checked; the run only has to finish without crashing or leaking.
            xmlChar* out = nullptr;
            int out_size = 0;
            xmlDocDumpMemory(doc, &out, &out_size);
            xmlFree(out);
            xmlFreeDoc(doc);
          },
          qxtest::FailAlloc::kOnlyThis);
    }
  }
}

// This is a cursor over a string for read_piece; step caps how many bytes each read may return.
struct Pieces {
  const std::string* text;
  size_t pos;
  int step;
};

// Each read returns the smallest of three numbers: the bytes left, step, and the caller's len. For
// example, with 1000 bytes, pos 998, step 3 and len 4000, the read returns 2, and once pos reaches
// the end it returns 0.
int read_piece(void* context, char* buffer, int len) {
  auto* p = static_cast<Pieces*>(context);
  size_t n =
      std::min({p->text->size() - p->pos, static_cast<size_t>(p->step), static_cast<size_t>(len)});
  memcpy(buffer, p->text->data() + p->pos, n);
  p->pos += n;
  return static_cast<int>(n);
}

// Literals and values whose closing quote lands at every offset around a
// refill boundary, read in 1- and 3-byte pieces: all well formed.
TEST(RobustPieces, ClosingQuoteAfterRefill) {
  // Each shape is a prefix and a suffix around a run of x characters. The quoted literal,
  // attribute value or delimited section opens in the prefix and closes at the start of the
  // suffix.
  const char* const kShapes[][2] = {
      {"<!DOCTYPE d SYSTEM \"", "\"><d/>"},
      {"<!DOCTYPE d PUBLIC \"", "\" 's'><d/>"},
      {"<d a=\"", "\"/>"},
      {"<!DOCTYPE d [<!ENTITY e \"", "\">]><d/>"},
      {"<!DOCTYPE d SYSTEM \"", "\" [\n  <!ENTITY t \"\">]><d/>"},
      {"<d><!--", "--></d>"},
      {"<d><?p ", "?></d>"},
      {"<d><![CDATA[", "]]></d>"},
  };
  for (const auto& shape : kShapes) {
    // The 400 lengths move the closing delimiter one byte at a time across the refill boundary.
    for (int n = 700; n < 1100; ++n) {
      std::string text = shape[0] + std::string(n, 'x') + shape[1];
      // A step of 1 makes every byte its own read. A step of 3 cuts two- and three-byte delimiters
      // such as "?>", "-->" and "]]>" at different points.
      for (int step : {1, 3}) {
        SCOPED_TRACE(testing::Message() << shape[0] << " length " << n << " step " << step);
        Pieces pieces{&text, 0, step};
        // A fresh context for every parse means wellFormed reflects only that parse.
        xmlParserCtxt* ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlDoc* doc = xmlCtxtReadIO(ctxt, read_piece, nullptr, &pieces, "doc.xml", nullptr,
                                    XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
        EXPECT_NE(doc, nullptr);
        // The flag is checked as well as the document, so an error that still leaves a tree behind
        // also fails the test.
        EXPECT_EQ(ctxt->wellFormed, 1);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
      }
    }
  }
}

}  // namespace
