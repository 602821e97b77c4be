// Helpers of the serializer tests: string casts, a one-element document,
// and a document written through a save context into a string.
#ifndef QUARNIX_TESTS_SAVE_SAVE_TEST_UTIL_H
#define QUARNIX_TESTS_SAVE_SAVE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"

namespace qxtest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) {
  return s == nullptr ? "(null)" : reinterpret_cast<const char*>(s);
}

// A new document whose root is an empty element "a". Owns the document.
struct Doc {
  Doc() {
    doc = xmlNewDoc(nullptr);
    root = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(doc, root);
  }
  ~Doc() { xmlFreeDoc(doc); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  xmlDoc* doc;
  xmlNode* root;
};

// The document through a save context with options, into a buffer.
inline std::string save_doc(xmlDoc* doc, int options, const char* encoding = nullptr) {
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* ctxt = xmlSaveToBuffer(buf, encoding, options);
  EXPECT_NE(ctxt, nullptr);
  EXPECT_EQ(xmlSaveDoc(ctxt, doc), 0);
  EXPECT_EQ(xmlSaveFinish(ctxt), 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return out;
}

// The document through xmlDocDumpMemoryEnc, or "(failed)".
inline std::string dump_enc(xmlDoc* doc, const char* encoding) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, encoding);
  std::string out = mem == nullptr ? "(failed)" : std::string(reinterpret_cast<char*>(mem), size);
  xmlFree(mem);
  return out;
}

}  // namespace qxtest

#endif  // QUARNIX_TESTS_SAVE_SAVE_TEST_UTIL_H
