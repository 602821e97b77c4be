// The declaration writers over an output buffer, as the serializer uses
// them: the same text as the dumps, and nothing once the buffer failed.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "tree/decl_write.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::X;

namespace {

TEST(TreeDeclOutput, WritesThroughAnOutputBuffer) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  xmlEntity* ent =
      xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
  xmlElement* elem = xmlAddElementDecl(nullptr, dtd, X("r"), XML_DECL_EMPTY, nullptr);
  xmlAttribute* attr =
      xmlAddAttributeDecl(nullptr, dtd, X("r"), X("a"), nullptr, XML_ATTR_TYPE_CDATA,
                          XML_ATTR_DEFAULT_NONE, X("\xC3\xA9"), nullptr);
  xmlNotation* nota = xmlAddNotationDecl(nullptr, dtd, X("n"), nullptr, X("n.sys"));

  xmlBuffer* buf = xmlBufferCreate();
  xmlOutputBuffer* out = xmlOutputBufferCreateBuffer(buf, nullptr);
  ASSERT_NE(out, nullptr);
  qx::xmlBufDumpEntityDecl(out, ent);
  qx::xmlBufDumpElementDecl(out, elem);
  qx::xmlBufDumpAttributeDecl(out, attr, false);  // an encoder takes non-ASCII as is
  qx::xmlBufDumpAttributeDecl(out, attr, true);   // no encoding: references
  qx::xmlBufDumpNotationDecl(out, nota);
  qx::xmlBufDumpNotationDecl(nullptr, nota);
  EXPECT_GE(xmlOutputBufferClose(out), 0);
  EXPECT_EQ(S(xmlBufferContent(buf)),
            "<!ENTITY e \"v\">\n"
            "<!ELEMENT r EMPTY>\n"
            "<!ATTLIST r a CDATA \"\xC3\xA9\">\n"
            "<!ATTLIST r a CDATA \"&#xE9;\">\n"
            "<!NOTATION n SYSTEM \"n.sys\" >\n");

  // A buffer already in error gets nothing more.
  xmlBufferEmpty(buf);
  out = xmlOutputBufferCreateBuffer(buf, nullptr);
  ASSERT_NE(out, nullptr);
  out->error = XML_ERR_NO_MEMORY;
  qx::xmlBufDumpEntityDecl(out, ent);
  xmlOutputBufferClose(out);
  EXPECT_EQ(xmlBufferLength(buf), 0);
  xmlBufferFree(buf);
  xmlFreeDoc(doc);
}

}  // namespace
