// Allocation failure at every step of the tree operations: node creation
// and linking, moving between documents, entity and declaration insertion,
// ID and reference registration, escaping and dumps. Each failing run
// returns the failure value, leaves what exists freeable and leaks nothing;
// the DTD tables also record an out-of-memory error.
#include <gtest/gtest.h>

#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/escape.h"
#include "tree/tree_test_util.h"

using qxtest::FailAlloc;
using qxtest::X;

namespace {

// Runs op under both failure modes; op returns true when it succeeded.
// A run that met no failure must succeed; one that failed must report it.
template <typename Op>
void sweep(Op op) {
  // Runs the whole sweep once per failure mode, and labels failure output with the mode.
  for (FailAlloc::Mode mode : {FailAlloc::kFromThenOn, FailAlloc::kOnlyThis}) {
    SCOPED_TRACE(mode == FailAlloc::kFromThenOn ? "from then on" : "only this");
    // The lambda is run under injected allocation failures. The returned run count must exceed
    // three for each mode.
    int runs = qxtest::sweep_alloc_failures(
        [&](FailAlloc& fail) {
          bool ok = op();
          // When the injected failure was never reached, op must report success.
          if (!fail.triggered()) {
            EXPECT_TRUE(ok) << "failed without an allocation failure";
          }
        },
        mode);
    EXPECT_GT(runs, 3);
  }
}

// True only when a last error exists and carries the out-of-memory code. The DTD table checks use
// it after a null return.
bool last_error_is_oom() {
  const xmlError* err = xmlGetLastError();
  return err != nullptr && err->code == XML_ERR_NO_MEMORY;
}

// Adds cur under parent, freeing cur when that fails.
bool add(xmlNode* parent, xmlNode* cur) {
  if (cur == nullptr) return false;
  if (xmlAddChild(parent, cur) == nullptr) {
    xmlFreeNode(cur);
    return false;
  }
  return true;
}

// A document with a dictionary, a DTD with an entity, and a tree that
// uses every constructor.
bool build_document() {
  // Steps are chained with && so the first failure skips the rest, and every path that created doc
  // reaches xmlFreeDoc.
  xmlDoc* doc = xmlNewDoc(nullptr);
  if (doc == nullptr) return false;
  bool ok = (doc->dict = xmlDictCreate()) != nullptr &&
            xmlCreateIntSubset(doc, X("root"), nullptr, X("r.dtd")) != nullptr &&
            xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                            X("E&amp;")) != nullptr;
  // The root's content mixes "&amp;", the declared entity e and a character reference, so parsing
  // allocates for each kind.
  xmlNode* root = ok ? xmlNewDocNode(doc, nullptr, X("root"), X("a&amp;b&e;c&#x41;")) : nullptr;
  // The root is linked before ok is updated, so a root that was created is freed with the document
  // even if later steps fail.
  if (root != nullptr) xmlDocSetRootElement(doc, root);
  ok = ok && root != nullptr;
  // The xml namespace makes the id attribute below an ID, which is checked at the end.
  xmlNs* ns = ok ? xmlNewNs(root, X("http://www.w3.org/XML/1998/namespace"), X("xml")) : nullptr;
  ok = ok && ns != nullptr && xmlNewNsProp(root, ns, X("id"), X("i1")) != nullptr &&
       xmlNewProp(root, X("plain"), X("v")) != nullptr &&
       xmlNewChild(root, nullptr, X("child"), X("x&lt;y")) != nullptr &&
       xmlNewTextChild(root, nullptr, X("tc"), X("raw")) != nullptr &&
       add(root, xmlNewDocComment(doc, X("c"))) && add(root, xmlNewDocPI(doc, X("pi"), X("d"))) &&
       add(root, xmlNewCDataBlock(doc, X("cd"), 2)) && add(root, xmlNewDocText(doc, X("t1"))) &&
       add(root, xmlNewReference(doc, X("&e;"))) && add(root, xmlNewCharRef(doc, X("#65")));
  if (ok) {
    // A merge of adjacent text needs the joined string.
    xmlNode* t = xmlNewDocText(doc, X("t2"));
    // t3 is added first, so adding t2 meets adjacent text. If any step fails while t is still
    // unlinked, t is freed here.
    ok = add(root, xmlNewDocText(doc, X("t3"))) && t != nullptr && xmlAddChild(root, t) != nullptr;
    if (!ok && t != nullptr && t->parent == nullptr) xmlFreeNode(t);
  }
  if (ok) {
    // A detached attribute belongs to the caller and is freed right away.
    xmlAttr* dp = xmlNewDocProp(doc, X("dp"), X("1&e;2"));
    ok = dp != nullptr;
    xmlFreeProp(dp);
  }
  if (ok) {
    xmlChar* path = xmlGetNodePath(root->lastChild);
    ok = path != nullptr;
    xmlFree(path);
  }
  // The xml:id attribute must have been registered as an ID when it was created.
  if (ok) ok = xmlGetID(doc, X("i1")) != nullptr;
  xmlFreeDoc(doc);
  return ok;
}

TEST(TreeOom, NodeCreationAndLinking) { sweep(build_document); }

// Moving a tree between dictionaries re-creates its names; a failure
// leaves a name null but the move completes and everything stays freeable.
TEST(TreeOom, MoveBetweenDocuments) {
  // Both documents get their own dictionary, so moving the tree needs its names made again in dst.
  sweep([] {
    xmlDoc* src = xmlNewDoc(nullptr);
    xmlDoc* dst = xmlNewDoc(nullptr);
    bool ok = src != nullptr && dst != nullptr && (src->dict = xmlDictCreate()) != nullptr &&
              (dst->dict = xmlDictCreate()) != nullptr;
    xmlNode* root = ok ? xmlNewDocNode(src, nullptr, X("root"), nullptr) : nullptr;
    if (root != nullptr) xmlDocSetRootElement(src, root);
    ok = ok && root != nullptr && xmlNewChild(root, nullptr, X("a"), X("text")) != nullptr &&
         xmlNewProp(root, X("p"), X("v")) != nullptr;
    if (ok) {
      // Unlinks the root from src before the move, so the two documents never share it.
      xmlUnlinkNode(root);
      // A result of 0 means every name was made again. Any other result fails the run, but the doc
      // pointers below must still have changed.
      int res = xmlSetTreeDoc(root, dst);
      // Moved whatever happened; names that could not be made are null.
      EXPECT_EQ(root->doc, dst);
      EXPECT_EQ(root->firstChild->doc, dst);
      ok = res == 0;
      // dst had no root before, so none is returned, and dst's free releases the moved tree.
      xmlNode* prev = xmlDocSetRootElement(dst, root);
      EXPECT_EQ(prev, nullptr);
    }
    xmlFreeDoc(src);
    xmlFreeDoc(dst);
    return ok;
  });
}

TEST(TreeOom, EntityInsertion) {
  sweep([] {
    xmlDoc* doc = xmlNewDoc(nullptr);
    if (doc == nullptr) return false;
    bool ok = (doc->dict = xmlDictCreate()) != nullptr &&
              xmlCreateIntSubset(doc, X("r"), nullptr, nullptr) != nullptr &&
              xmlNewDtd(doc, X("r"), X("pub"), X("sys")) != nullptr;
    // Creates ent0 to ent11. Every third one (ent0, ent3, ent6, ent9) is a parameter entity, and
    // the others are external parsed general entities. i % 2 alternates the second argument
    // between 0 and 1.
    for (int i = 0; ok && i < 12; ++i) {
      std::string name = "ent" + std::to_string(i);
      int res = xmlAddEntity(
          doc, i % 2, X(name.c_str()),
          i % 3 == 0 ? XML_INTERNAL_PARAMETER_ENTITY : XML_EXTERNAL_GENERAL_PARSED_ENTITY, X("p"),
          X("s"), X("content"), nullptr);
      // Any nonzero result must be exactly the out-of-memory code.
      if (res != 0) {
        EXPECT_EQ(res, XML_ERR_NO_MEMORY);
        ok = false;
      }
    }
    if (ok) {
      // Copies the external subset's parameter-entity table, which allocates a full new table that
      // is freed at once.
      xmlEntitiesTable* copy = xmlCopyEntitiesTable(doc->extSubset->pentities);
      ok = copy != nullptr;
      xmlFreeEntitiesTable(copy);
    }
    if (ok) {
      xmlBuffer* buf = xmlBufferCreate();
      ok = buf != nullptr;
      if (ok) {
        xmlDumpEntitiesTable(buf, doc->intSubset->entities);
        // A non-empty dump shows that the internal subset's entities were written.
        ok = xmlBufferLength(buf) > 0;
      }
      xmlBufferFree(buf);
    }
    xmlFreeDoc(doc);
    return ok;
  });
}

TEST(TreeOom, DeclarationInsertion) {
  sweep([] {
    xmlDoc* doc = xmlNewDoc(nullptr);
    if (doc == nullptr) return false;
    // A zero-initialised validation context is passed to every declaration call.
    xmlValidCtxt vctxt{};
    bool ok = (doc->dict = xmlDictCreate()) != nullptr &&
              xmlCreateIntSubset(doc, X("r"), nullptr, nullptr) != nullptr;
    xmlDtd* dtd = doc->intSubset;
    // Records that a null return came with an out-of-memory last error, then ends the run as
    // failed.
    auto failed = [&]() {
      EXPECT_TRUE(last_error_is_oom());
      return false;
    };
    if (ok) {
      xmlEnumeration* en = xmlCreateEnumeration(X("x"));
      // If the second value cannot be made, the first is freed and en becomes null.
      if (en != nullptr && (en->next = xmlCreateEnumeration(X("y"))) == nullptr) {
        xmlFreeEnumeration(en);
        en = nullptr;
      }
      ok = en != nullptr;
      // Placeholder first, then the real declaration takes it over.
      if (ok &&
          xmlAddAttributeDecl(&vctxt, dtd, X("p:e"), X("a"), X("q"), XML_ATTR_TYPE_ENUMERATION,
                              XML_ATTR_DEFAULT_NONE, X("x"), en) == nullptr)
        ok = failed();
    }
    xmlElementContent* model = nullptr;
    if (ok) {
      // Builds the model (a, p:b) by hand. If any of the three nodes fails, all of them are
      // released and model is reset.
      model = xmlNewDocElementContent(doc, nullptr, XML_CONTENT_SEQ);
      xmlElementContent* a = xmlNewDocElementContent(doc, X("a"), XML_CONTENT_ELEMENT);
      xmlElementContent* b = xmlNewDocElementContent(doc, X("p:b"), XML_CONTENT_ELEMENT);
      if (model == nullptr || a == nullptr || b == nullptr) {
        xmlFreeDocElementContent(doc, model);
        xmlFreeDocElementContent(doc, a);
        xmlFreeDocElementContent(doc, b);
        model = nullptr;
        ok = false;
      } else {
        model->firstOperand = a;
        model->secondOperand = b;
        // Both operands point back to the sequence node.
        a->parent = b->parent = model;
      }
    }
    if (ok && xmlAddElementDecl(&vctxt, dtd, X("p:e"), XML_DECL_CHILDREN, model) == nullptr)
      ok = failed();
    if (ok && xmlAddNotationDecl(&vctxt, dtd, X("n"), X("pub"), nullptr) == nullptr) ok = failed();
    if (ok && xmlAddAttributeDecl(&vctxt, dtd, X("f"), X("id"), nullptr, XML_ATTR_TYPE_ID,
                                  XML_ATTR_DEFAULT_IMPLIED, nullptr, nullptr) == nullptr)
      ok = failed();
    // model is freed by the test after xmlAddElementDecl, whether or not that call succeeded.
    xmlFreeDocElementContent(doc, model);
    if (ok) {
      // Copies all three declaration tables, each allocating, and frees the copies right away.
      xmlElementTable* e = xmlCopyElementTable(dtd->elements);
      xmlAttributeTable* a = xmlCopyAttributeTable(dtd->attributes);
      xmlNotationTable* n = xmlCopyNotationTable(dtd->notations);
      ok = e != nullptr && a != nullptr && n != nullptr;
      xmlFreeElementTable(e);
      xmlFreeAttributeTable(a);
      xmlFreeNotationTable(n);
    }
    if (ok) {
      xmlBuffer* buf = xmlBufferCreate();
      ok = buf != nullptr;
      if (ok) {
        xmlDumpElementTable(buf, dtd->elements);
        // The lookup names the attribute "q:a", the prefixed form of the one declared on "p:e"
        // with name a and prefix q.
        xmlDumpAttributeDecl(buf, xmlGetDtdAttrDesc(dtd, X("p:e"), X("q:a")));
        ok = xmlBufferLength(buf) > 0;
      }
      xmlBufferFree(buf);
    }
    xmlFreeDoc(doc);
    return ok;
  });
}

TEST(TreeOom, IdAndReferenceRegistration) {
  sweep([] {
    xmlDoc* doc = xmlNewDoc(nullptr);
    // If the document or root is missing, whatever exists is freed and the run fails.
    xmlNode* root = doc != nullptr ? xmlNewDocNode(doc, nullptr, X("r"), nullptr) : nullptr;
    if (root == nullptr) {
      xmlFreeDoc(doc);
      return false;
    }
    xmlDocSetRootElement(doc, root);
    xmlValidCtxt vctxt{};
    bool ok = true;
    // Creates attributes av0 to av9 with values v0 to v9. Even i registers through xmlAddIDSafe,
    // where 1 means success and -1 is expected otherwise. Odd i registers through xmlAddID, where
    // a null return must come with an out-of-memory error.
    for (int i = 0; ok && i < 10; ++i) {
      std::string v = "v" + std::to_string(i);
      xmlAttr* a = xmlNewProp(root, X(("a" + v).c_str()), X(v.c_str()));
      if (a == nullptr) {
        ok = false;
        break;
      }
      if (i % 2 == 0) {
        int res = xmlAddIDSafe(a, X(v.c_str()));
        if (res != 1) {
          EXPECT_EQ(res, -1);
          ok = false;
        }
      } else if (xmlAddID(&vctxt, doc, X(v.c_str()), a) == nullptr) {
        EXPECT_TRUE(last_error_is_oom());
        ok = false;
      }
      // Each attribute is also added as a reference under its own value.
      if (ok && xmlAddRef(&vctxt, doc, X(v.c_str()), a) == nullptr) {
        EXPECT_TRUE(last_error_is_oom());
        ok = false;
      }
    }
    // root->properties is av0, and removing its reference must return 0.
    if (ok) ok = xmlRemoveRef(doc, root->properties) == 0;
    xmlFreeDoc(doc);
    return ok;
  });
}

TEST(TreeOom, EscapingAndNames) {
  sweep([] {
    std::string in;
    // 300 copies of a five-byte chunk: "<", a two-byte non-ASCII sequence, "&" and a quote. That
    // makes 1500 input bytes, each chunk needing escapes.
    for (int i = 0; i < 300; ++i) in += "<\xC3\xA9&\"";
    // The flags ask for non-ASCII characters and quotes to be escaped as well.
    xmlChar* a = qx::xmlEscapeText(X(in.c_str()), qx::XML_ESCAPE_NON_ASCII | qx::XML_ESCAPE_QUOT);
    xmlChar* b = xmlEncodeSpecialChars(nullptr, X(in.c_str()));
    xmlChar* prefix = nullptr;
    // Splits "pre:local" into a local part and a prefix, each freed below.
    xmlChar* local = xmlSplitQName2(X("pre:local"), &prefix);
    // A null buffer with length 0 is passed, and the result is freed like the others.
    xmlChar* q = xmlBuildQName(X("local"), X("pre"), nullptr, 0);
    // All five results must be non-null. Each one is freed whatever ok turns out to be.
    bool ok = a != nullptr && b != nullptr && local != nullptr && prefix != nullptr && q != nullptr;
    xmlFree(a);
    xmlFree(b);
    xmlFree(local);
    xmlFree(prefix);
    xmlFree(q);
    return ok;
  });
}

}  // namespace
