// Node content: reading text of every kind (entity references and loops),
// replacing and appending content, merging, renaming, attribute-value node
// lists and the node-list string builders, and their memory failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"
#include "tree/tree_test_util.h"

using qxtest::S;
using qxtest::take;
using qxtest::X;

namespace {

// "kind:name=content" of each node of a list.
std::string describe(const xmlNode* n) {
  // Nodes are shown by their numeric type: 1 element, 3 text, 5 entity reference.
  std::string out;
  for (; n != nullptr; n = n->nextSibling) {
    if (!out.empty()) out += ' ';
    out += std::to_string(n->type) + ":" + S(n->name);
    // An entity reference's content is left out, so only its name shows.
    if (n->type != XML_ENTITY_REF_NODE && n->content != nullptr) out += "=" + S(n->content);
  }
  return out;
}

// A document with an internal subset declaring the given entities.
xmlDoc* doc_with_entities(std::initializer_list<std::pair<const char*, const char*>> ents) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  // The root is named r to match the subset name.
  xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
  for (auto& e : ents)
    xmlAddDocEntity(doc, X(e.first), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X(e.second));
  xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, X("r"), nullptr));
  return doc;
}

// Each kind of node is read with xmlNodeGetContent and checked against its expected text.
TEST(NodeContent, EveryKind) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNode* a = xmlNewChild(root, nullptr, X("a"), X("one"));
  xmlNode* b = xmlNewChild(root, nullptr, X("b"), nullptr);
  xmlAddChild(b, xmlNewCDataBlock(doc, X("two"), 3));
  xmlAddChild(b, xmlNewDocComment(doc, X("skip")));
  xmlNode* c = xmlNewChild(b, nullptr, X("c"), X("three"));
  xmlNode* empty = xmlNewChild(root, nullptr, X("e"), nullptr);
  xmlNode* bare_text = xmlNewText(nullptr);
  xmlNode* pi = xmlNewDocPI(doc, X("t"), X("data"));
  xmlNs* ns = xmlNewNs(root, X("urn:x"), X("x"));
  xmlAttr* attr = xmlNewProp(root, X("k"), X("v"));
  xmlNode* frag = xmlNewDocFragment(doc);
  xmlAddChild(frag, xmlNewDocText(doc, X("f1")));
  xmlAddChild(frag, xmlNewDocNode(doc, nullptr, X("g"), X("f2")));
  xmlDtd* dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);

  struct {
    const char* what;
    const xmlNode* node;
    const char* want;
  } cases[] = {
      {"single text child", a, "one"},
      {"mixed descendants, comment skipped", b, "twothree"},
      {"element without children", empty, ""},
      {"text without content", bare_text, ""},
      {"text", c->firstChild, "three"},
      {"pi", pi, "data"},
      {"namespace record", reinterpret_cast<const xmlNode*>(ns), "urn:x"},
      {"attribute", reinterpret_cast<const xmlNode*>(attr), "v"},
      {"fragment", frag, "f1f2"},
      {"document", reinterpret_cast<const xmlNode*>(doc), "onetwothree"},
      {"dtd", reinterpret_cast<const xmlNode*>(dtd), "(null)"},
  };
  // A null result is compared as "(null)", which is what the dtd case expects.
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.what);
    EXPECT_EQ(take(xmlNodeGetContent(c2.node)), c2.want);
  }
  EXPECT_EQ(xmlNodeGetContent(nullptr), nullptr);

  xmlBuffer* buf = xmlBufferCreate();
  // Appends to the buffer instead of replacing it, so the two calls add up to "twothreeurn:x".
  EXPECT_EQ(xmlNodeBufGetContent(buf, b), 0);
  EXPECT_EQ(xmlNodeBufGetContent(buf, reinterpret_cast<const xmlNode*>(ns)), 0);
  EXPECT_EQ(S(xmlBufferContent(buf)), "twothreeurn:x");
  // A null buffer or null node gives -1.
  EXPECT_EQ(xmlNodeBufGetContent(nullptr, b), -1);
  EXPECT_EQ(xmlNodeBufGetContent(buf, nullptr), -1);
  xmlBufferFree(buf);

  // These three were never attached, so freeing the document would not reach them.
  xmlFreeNode(bare_text);
  xmlFreeNode(pi);
  xmlFreeNode(frag);
  xmlFreeDoc(doc);
}

// References are replaced by their entity's text; a loop of references
// contributes nothing the second time round.
TEST(NodeContent, EntityReferencesAndLoops) {
  // a and b refer to each other, so expanding either one leads back to itself.
  xmlDoc* doc = doc_with_entities({{"e", "x<y"}, {"a", "1&b;"}, {"b", "2&a;"}, {"n", "["}});
  xmlNode* root = xmlDocGetRootElement(doc);

  xmlNode* only = xmlNewChild(root, nullptr, X("only"), X("&e;"));
  // Content given to xmlNewChild is parsed, so "&e;" becomes a reference node.
  ASSERT_EQ(only->firstChild->type, XML_ENTITY_REF_NODE);
  EXPECT_EQ(take(xmlNodeGetContent(only)), "x<y");
  // Read on the reference node itself, the entity text is returned.
  EXPECT_EQ(take(xmlNodeGetContent(only->firstChild)), "x<y");

  xmlNode* loop = xmlNewChild(root, nullptr, X("loop"), X("s&a;t"));
  // "s", then a gives "1", then b gives "2", then a again adds nothing, then "t": "s12t".
  EXPECT_EQ(take(xmlNodeGetContent(loop)), "s12t");
  // The walk leaves no entity marked as being expanded.
  EXPECT_EQ(xmlGetDocEntity(doc, X("a"))->flags & XML_ENT_EXPANDING, 0);
  EXPECT_EQ(xmlGetDocEntity(doc, X("b"))->flags & XML_ENT_EXPANDING, 0);

  // Nesting deeper than any fixed stack would allow.
  xmlNode* deep = xmlNewChild(root, nullptr, X("deep"), nullptr);
  xmlNode* cur = deep;
  // 200000 nested elements make deep recursion fail if the walk uses the call stack.
  for (int i = 0; i < 200000; ++i) cur = xmlNewChild(cur, nullptr, X("d"), nullptr);
  xmlNodeSetContent(cur, X("&n;&e;&amp;"));
  // "[" from n, "x<y" from e and "&" from the predefined reference: "[x<y&".
  EXPECT_EQ(take(xmlNodeGetContent(deep)), "[x<y&");
  xmlFreeDoc(doc);
}

TEST(NodeContent, SetContentParsesReferences) {
  xmlDoc* doc = doc_with_entities({{"foo", "F"}});
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* elem = xmlNewChild(root, nullptr, X("e"), X("old"));
  // Element content is parsed into text "a&b", a reference to foo and text "c".
  ASSERT_EQ(xmlNodeSetContent(elem, X("a&amp;b&foo;c")), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=a&b 5:foo 3:text=c");
  // The reference node's child is the entity declaration itself.
  EXPECT_EQ(elem->firstChild->nextSibling->firstChild,
            reinterpret_cast<xmlNode*>(xmlGetDocEntity(doc, X("foo"))));
  EXPECT_EQ(elem->lastChild->parent, elem);

  // An undeclared name still makes a reference node, but one with no child.
  ASSERT_EQ(xmlNodeSetContent(elem, X("a&undeclared;")), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=a 5:undeclared");
  EXPECT_EQ(elem->lastChild->firstChild, nullptr);

  // Only the first 2 bytes are parsed, so just "xy" remains.
  ASSERT_EQ(xmlNodeSetContentLen(elem, X("xy&amp;z"), 2), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=xy");
  // Null content removes all children.
  ASSERT_EQ(xmlNodeSetContent(elem, nullptr), 0);
  EXPECT_EQ(elem->firstChild, nullptr);

  // Text-like nodes keep the text verbatim; the new text may be the old.
  xmlNode* text = xmlNewDocText(doc, X("t"));
  xmlAddChild(elem, text);
  ASSERT_EQ(xmlNodeSetContent(text, X("&amp;")), 0);
  EXPECT_EQ(S(text->content), "&amp;");
  // The node's own content is the source; with length 1 it becomes "&", so the source is read
  // before the old text is dropped.
  ASSERT_EQ(xmlNodeSetContentLen(text, text->content, 1), 0);
  EXPECT_EQ(S(text->content), "&");
  ASSERT_EQ(xmlNodeSetContent(text, nullptr), 0);
  EXPECT_EQ(text->content, nullptr);

  // A null node gives 1.
  EXPECT_EQ(xmlNodeSetContent(nullptr, X("x")), 1);
  EXPECT_EQ(xmlNodeSetContent(reinterpret_cast<xmlNode*>(doc), X("x")), 0);  // ignored
  xmlFreeDoc(doc);
}

TEST(NodeContent, AddContentAndConcat) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  xmlNode* elem = xmlNewDocNode(doc, nullptr, X("e"), X("a"));
  xmlDocSetRootElement(doc, elem);
  // Appended text merges into the trailing text child, verbatim.
  EXPECT_EQ(xmlNodeAddContent(elem, X("&b")), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=a&b");
  xmlNewChild(elem, nullptr, X("c"), nullptr);
  // The last child is now element c, so a new text node is added; length 2 takes "xy".
  EXPECT_EQ(xmlNodeAddContentLen(elem, X("xyz"), 2), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=a&b 1:c 3:text=xy");
  // Zero length and null text add nothing and still return 0.
  EXPECT_EQ(xmlNodeAddContentLen(elem, X("q"), 0), 0);
  EXPECT_EQ(xmlNodeAddContent(elem, nullptr), 0);
  EXPECT_EQ(describe(elem->firstChild), "3:text=a&b 1:c 3:text=xy");
  // A null node gives 1.
  EXPECT_EQ(xmlNodeAddContent(nullptr, X("q")), 1);

  xmlNode* comment = xmlNewDocComment(doc, X("c"));
  xmlAddChild(elem, comment);
  // A comment's content is extended in place.
  EXPECT_EQ(xmlNodeAddContent(comment, X("d")), 0);
  EXPECT_EQ(S(comment->content), "cd");
  xmlAttr* attr = xmlNewProp(elem, X("k"), X("v"));
  EXPECT_EQ(xmlNodeAddContent(reinterpret_cast<xmlNode*>(attr), X("w")), 0);  // not for attributes
  EXPECT_EQ(take(xmlGetProp(elem, X("k"))), "v");

  // Length 2 takes "ef"; -1 takes the whole string.
  EXPECT_EQ(xmlTextConcat(comment, X("efgh"), 2), 0);
  EXPECT_EQ(xmlTextConcat(comment, X("!"), -1), 0);
  EXPECT_EQ(S(comment->content), "cdef!");
  // Only text-like nodes can be extended this way; an element gives -1.
  EXPECT_EQ(xmlTextConcat(elem, X("x"), 1), -1);
  EXPECT_EQ(xmlTextConcat(nullptr, X("x"), 1), -1);
  xmlFreeDoc(doc);
}

TEST(NodeContent, TextMergeAndTests) {
  xmlNode* a = xmlNewText(X("a"));
  xmlNode* b = xmlNewText(X("b"));
  xmlNode* parent = xmlNewNode(nullptr, X("p"));
  xmlAddChild(parent, a);
  xmlNode* sep = xmlNewNode(nullptr, X("s"));
  xmlAddChild(parent, sep);
  xmlAddChild(parent, b);
  // The nodes need not be neighbours: b's text goes onto a and b leaves the parent, so sep is last
  // again.
  EXPECT_EQ(xmlTextMerge(a, b), a);
  EXPECT_EQ(S(a->content), "ab");
  EXPECT_EQ(parent->lastChild, sep);
  // Merging a node with itself, or with a non-text node, gives null.
  EXPECT_EQ(xmlTextMerge(a, a), nullptr);
  EXPECT_EQ(xmlTextMerge(a, sep), nullptr);
  xmlNode* noenc = xmlNewText(X("n"));
  // A text node with a different name is refused even though its type is text.
  noenc->name = xmlStringTextNoenc;
  EXPECT_EQ(xmlTextMerge(a, noenc), nullptr);
  // With one side null, the other node is returned.
  EXPECT_EQ(xmlTextMerge(nullptr, noenc), noenc);
  EXPECT_EQ(xmlTextMerge(noenc, nullptr), noenc);
  // Never attached, so freed by hand.
  xmlFreeNode(noenc);

  EXPECT_EQ(xmlNodeIsText(a), 1);
  EXPECT_EQ(xmlNodeIsText(parent), 0);
  EXPECT_EQ(xmlNodeIsText(nullptr), 0);
  struct {
    const char* content;
    int type;
    int blank;
  } blanks[] = {{" \t\r\n", XML_TEXT_NODE, 1},        {"", XML_TEXT_NODE, 1},
                {nullptr, XML_CDATA_SECTION_NODE, 1}, {" x ", XML_TEXT_NODE, 0},
                {" ", XML_COMMENT_NODE, 0},           {"\xC2\xA0", XML_TEXT_NODE, 0}};
  for (const auto& c : blanks) {
    // The CDATA case uses null content with length 0.
    xmlNode* n = c.type == XML_CDATA_SECTION_NODE ? xmlNewCDataBlock(nullptr, X(c.content), 0)
                 : c.type == XML_COMMENT_NODE     ? xmlNewComment(X(c.content))
                                                  : xmlNewText(X(c.content));
    EXPECT_EQ(xmlIsBlankNode(n), c.blank) << S(X(c.content));
    xmlFreeNode(n);
  }
  xmlFreeNode(parent);
}

TEST(NodeContent, SetNameUsesTheDictionary) {
  xmlDoc* doc = xmlNewDoc(nullptr);
  doc->dict = xmlDictCreate();
  xmlNode* elem = xmlNewDocNode(doc, nullptr, X("old"), nullptr);
  xmlDocSetRootElement(doc, elem);
  xmlNodeSetName(elem, X("new"));
  EXPECT_EQ(S(elem->name), "new");
  // With a dictionary on the document, the new name is stored in it.
  EXPECT_EQ(xmlDictOwns(doc->dict, elem->name), 1);
  // Renaming to the node's own current name keeps it intact.
  xmlNodeSetName(elem, elem->name);
  EXPECT_EQ(S(elem->name), "new");

  xmlNode* text = xmlNewDocText(doc, X("t"));
  xmlAddChild(elem, text);
  xmlNodeSetName(text, X("other"));  // not renamed
  EXPECT_EQ(text->name, xmlStringText);
  // A null name leaves the old name in place.
  xmlNodeSetName(elem, nullptr);
  EXPECT_EQ(S(elem->name), "new");

  xmlNode* pi = xmlNewPI(X("a"), nullptr);
  xmlNodeSetName(pi, pi->name);  // a copy made before the old name goes
  EXPECT_EQ(S(pi->name), "a");
  xmlFreeNode(pi);
  xmlFreeDoc(doc);
}

TEST(NodeLists, StringGetNodeList) {
  xmlDoc* doc = doc_with_entities({{"e", "E"}});
  struct {
    const char* value;
    int len;
    const char* want;
  } cases[] = {
      {"&#x110000;", -1, "3:text=\xEF\xBF\xBD"},
      {"&#12a;", -1, "3:text=a;"},
      {"&;", -1, "3:text="},
      {"a&e;b&lt;", -1, "3:text=a 5:e 3:text=b<"},
      {"&#65;&#x42;", -1, "3:text=AB"},
      {"&#x41;&#x42;", 5, "3:text=A"},
      {"", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    xmlNode* list = c.len < 0 ? xmlStringGetNodeList(doc, X(c.value))
                              : xmlStringLenGetNodeList(doc, X(c.value), c.len);
    EXPECT_EQ(describe(list), c.want);
    if (list != nullptr) {
      // Every list made here belongs to the given document.
      EXPECT_EQ(list->doc, doc);
    }
    xmlFreeNodeList(list);
  }
  // Null input gives null.
  EXPECT_EQ(xmlStringGetNodeList(doc, nullptr), nullptr);
  xmlFreeDoc(doc);
}

// The three builders over one list: text, an entity reference, non-ASCII
// text, markup characters.
TEST(NodeLists, ListToString) {
  xmlDoc* doc = doc_with_entities({{"e", "<E>"}});
  xmlNode* root = xmlDocGetRootElement(doc);
  // The content is parsed: text `a"<`, a reference to e, then non-ASCII bytes and a carriage
  // return.
  xmlNode* elem = xmlNewChild(root, nullptr, X("v"), X("a\"<&e;\xC3\xA9\r"));
  xmlAttr* attr = xmlNewProp(root, X("k"), nullptr);
  xmlNodeSetContent(reinterpret_cast<xmlNode*>(attr), X("q\"&e;"));

  // With 1 the reference is expanded to e's text "<E>" and nothing is escaped.
  EXPECT_EQ(take(xmlNodeListGetString(doc, elem->firstChild, 1)), "a\"<<E>\xC3\xA9\r");
  // With 0, "<" becomes "&lt;", the reference stays "&e;", non-ASCII becomes "&#xE9;" and "\r"
  // becomes "&#13;"; the quote is left alone.
  EXPECT_EQ(take(xmlNodeListGetString(doc, elem->firstChild, 0)), "a\"&lt;&e;&#xE9;&#13;");
  // Attribute mode differs from text mode only for HTML documents.
  EXPECT_EQ(take(xmlNodeListGetString(doc, attr->firstChild, 0)), "q\"&e;");
  // The raw builder escapes the quote as "&quot;" but keeps non-ASCII bytes as they are.
  EXPECT_EQ(take(xmlNodeListGetRawString(doc, elem->firstChild, 0)), "a&quot;&lt;&e;\xC3\xA9&#13;");
  // With 1 the raw builder gives the same result as the other builder.
  EXPECT_EQ(take(xmlNodeListGetRawString(doc, elem->firstChild, 1)), "a\"<<E>\xC3\xA9\r");
  // A lone text node in raw mode is copied as it is.
  xmlNode* one = xmlNewChild(root, nullptr, X("one"), X("&amp;"));
  // "&amp;" was parsed to "&" when the element was made, and comes back unescaped.
  EXPECT_EQ(take(xmlNodeListGetString(doc, one->firstChild, 1)), "&");
  // No text at all still gives a string.
  xmlNode* pi = xmlNewDocPI(doc, X("p"), X("x"));
  // A list without text gives an empty string, not null; a null list gives null.
  EXPECT_EQ(take(xmlNodeListGetString(doc, pi, 0)), "");
  EXPECT_EQ(xmlNodeListGetString(doc, nullptr, 0), nullptr);
  xmlFreeNode(pi);
  xmlFreeDoc(doc);
}

TEST(NodeContentOom, GetSetAndStrings) {
  xmlDoc* doc = doc_with_entities({{"a", "1&b;"}, {"b", "2"}});
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* elem = xmlNewChild(root, nullptr, X("v"), X("x&a;y<"));
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlChar* s = xmlNodeGetContent(root);
    if (!fail.triggered()) {
      // "x", a's "1", b's "2", then "y<": "x12y<".
      EXPECT_EQ(S(s), "x12y<");
    }
    xmlFree(s);
    s = xmlNodeListGetString(doc, elem->firstChild, 0);
    if (!fail.triggered()) {
      // Unexpanded, the reference stays "&a;" and "<" is escaped.
      EXPECT_EQ(S(s), "x&a;y&lt;");
    }
    xmlFree(s);
    // Even after an injected failure, no entity is left marked as expanding.
    EXPECT_EQ(xmlGetDocEntity(doc, X("a"))->flags & XML_ENT_EXPANDING, 0);
  });
  // A failed replacement leaves the old children in place.
  qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlNode* e = xmlNewChild(root, nullptr, X("w"), nullptr);
    if (e == nullptr) return;
    xmlNodeAddContent(e, X("keep"));
    int ret = xmlNodeSetContent(e, X("p&a;q"));
    // A failure must come from the injector, and any surviving child is still the old "keep" text.
    if (ret < 0) {
      EXPECT_TRUE(fail.triggered());
      if (e->firstChild != nullptr) {
        EXPECT_EQ(S(e->firstChild->content), "keep");
      }
    }
    // Unlinked first so the root's child list does not keep pointing at the freed node.
    xmlUnlinkNode(e);
    xmlFreeNode(e);
  });
  xmlFreeDoc(doc);
}

}  // namespace
