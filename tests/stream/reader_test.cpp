// The text reader: node sequences against tables and against a tree parse
// of every fixture, attributes as nodes, skipping, expanding, preserving,
// properties, validation, the constructors, errors through the reader's
// handlers, bounded memory over a huge generated document, and allocation
// failures while reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quarnix/quarnix.h"
#include "support/fail_alloc.h"

namespace {

// X reinterprets a C string as the library's byte-string type, so string literals can be passed
// straight to the API without copying.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// S copies a library string into a std::string and writes "(null)" for a null pointer, so tests
// can compare absent results as plain text.
std::string S(const xmlChar* s) {
  return s != nullptr ? reinterpret_cast<const char*>(s) : "(null)";
}
// Takes a string the caller must free.
std::string take(xmlChar* s) {
  // The text is copied through S before the free, so a null result still gives "(null)" and no
  // pointer into freed memory survives the call.
  std::string out = S(s);
  xmlFree(s);
  return out;
}

// quiet throws away every structured error; it is installed on readers and globally so that
// failures the tests provoke on purpose print nothing.
void quiet(void*, const xmlError*) {}

// One line per node: depth, type, name, value (text kinds), attribute
// count (elements).
std::string line_of(xmlTextReader* r) {
  // Type codes are printed as numbers; going by the tables and tree_lines, they are 1 element, 2
  // attribute, 3 text, 4 CDATA, 5 entity reference, 7 PI, 8 comment, 10 DOCTYPE, 13 whitespace, 14
  // significant whitespace and 15 end element.
  int type = xmlTextReaderNodeType(r);
  std::string out = std::to_string(xmlTextReaderDepth(r)) + " " + std::to_string(type) + " " +
                    S(xmlTextReaderConstName(r));
  // A value is printed only when the reader reports one; a null value still prints " =", so the
  // empty PI in "<?end?>" gives "0 7 end =".
  if (xmlTextReaderHasValue(r) == 1) {
    const xmlChar* v = xmlTextReaderConstValue(r);
    out += " =" + (v != nullptr ? S(v) : "");
  }
  // The count includes namespace declarations, so "<a x='1' xmlns:p='u'>" gives "@2". A trailing "
  // /" marks an empty-element tag, for which the reader gives no end line.
  if (type == XML_READER_TYPE_ELEMENT)
    out += " @" + std::to_string(xmlTextReaderAttributeCount(r)) +
           (xmlTextReaderIsEmptyElement(r) == 1 ? " /" : "");
  return out;
}

// Reads everything; the lines, then "rc N" for the final result.
std::vector<std::string> read_all(xmlTextReader* r) {
  // The final rc is 0 after a clean end and -1 after an error; appending it lets a single string
  // comparison check both the nodes and how reading stopped.
  std::vector<std::string> lines;
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) lines.push_back(line_of(r));
  lines.push_back("rc " + std::to_string(rc));
  return lines;
}

std::vector<std::string> read_doc(const std::string& doc, int options = 0) {
  // The buffer is passed with an explicit length, so the document needs no terminator.
  xmlTextReader* r = xmlReaderForMemory(doc.data(), int(doc.size()), "t.xml", nullptr, options);
  // A failed creation becomes one "no reader" line, so any comparison against expected output
  // fails instead of using a null reader.
  if (r == nullptr) return {"no reader"};
  // The handler is set before the first read, so errors raised while reading are also silenced.
  xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
  std::vector<std::string> lines = read_all(r);
  xmlFreeTextReader(r);
  return lines;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

// Each case pairs a document with its expected lines. For example, "<a></a>" gives a start line
// and a type 15 end line, while "<a/>" gives only a start line marked " /".
TEST(ReaderSequence, NodesInDocumentOrder) {
  struct Case {
    const char* doc;
    const char* lines;
  } cases[] = {
      {"<a/>", "0 1 a @0 /\nrc 0\n"},
      {"<a></a>", "0 1 a @0\n0 15 a\nrc 0\n"},
      {"<a x='1' xmlns:p='u'><p:b>t</p:b><!--c--><?pi d?></a>",
       "0 1 a @2\n1 1 p:b @0\n2 3 #text =t\n1 15 p:b\n1 8 #comment =c\n1 7 pi =d\n0 15 a\n"
       "rc 0\n"},
      {"<a>\n <b/>\n</a>", "0 1 a @0\n1 13 #text =\n \n1 1 b @0 /\n1 13 #text =\n\n0 15 a\nrc 0\n"},
      {"<a xml:space='preserve'> <b/></a>", "0 1 a @1\n1 14 #text = \n1 1 b @0 /\n0 15 a\nrc 0\n"},
      {"<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;<![CDATA[<x>]]></a>",
       "0 10 a\n0 1 a @0\n1 5 e\n1 4 #cdata-section =<x>\n0 15 a\nrc 0\n"},
      {"<!--top--><a/><?end?>", "0 8 #comment =top\n0 1 a @0 /\n0 7 end =\nrc 0\n"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the document text of the case.
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(joined(read_doc(c.doc)), c.lines);
  }
}

// Entity substitution walks the replacement content in place.
TEST(ReaderSequence, SubstitutedEntities) {
  // Without substitution, the earlier case shows "&e;" as a single type 5 node; with
  // XML_PARSE_SUBST_ENTITIES the entity's <b> appears at depth 1 and its text at depth 2.
  EXPECT_EQ(
      joined(read_doc("<!DOCTYPE a [<!ENTITY e '<b>v</b>'>]><a>&e;</a>", XML_PARSE_SUBST_ENTITIES)),
      "0 10 a\n0 1 a @0\n1 1 b @0\n2 3 #text =v\n1 15 b\n0 15 a\nrc 0\n");
}

// The same lines from a tree walk in document order: an element with
// children gets an end line after them.
std::vector<std::string> tree_lines(xmlDoc* doc) {
  std::vector<std::string> lines;
  // The walk starts at the document's first child, so a DOCTYPE node comes out before the root, as
  // it does in the reader.
  xmlNode* node = doc->firstChild;
  int depth = 0;
  // line formats one tree node like line_of. The type stays -1 for node kinds it does not map,
  // which makes the comparison with the reader fail.
  auto line = [&](xmlNode* n, bool end) {
    int type = -1;
    std::string name = S(n->name);
    std::string value;
    bool has_value = false;
    switch (n->type) {
      case XML_ELEMENT_NODE:
        type = end ? 15 : 1;
        // A prefixed element is printed as prefix:local, matching the reader's qualified name.
        if (n->ns != nullptr && n->ns->prefix != nullptr) name = S(n->ns->prefix) + ":" + name;
        break;
      case XML_TEXT_NODE:
        // Blank text maps to 14 when its parent is under xml:space='preserve' and to 13 otherwise;
        // text that is not blank is 3.
        type = xmlIsBlankNode(n) ? (xmlNodeGetSpacePreserve(n->parent) == 1 ? 14 : 13) : 3;
        name = "#text";
        has_value = true;
        break;
      case XML_CDATA_SECTION_NODE:
        type = 4;
        name = "#cdata-section";
        has_value = true;
        break;
      case XML_COMMENT_NODE:
        type = 8;
        name = "#comment";
        has_value = true;
        break;
      case XML_PI_NODE:
        type = 7;
        has_value = true;
        break;
      case XML_ENTITY_REF_NODE:
        type = 5;
        break;
      case XML_DTD_NODE:
        type = 10;
        break;
      default:
        break;
    }
    // Null content prints as an empty value, matching the reader's " =" for a null value.
    if (has_value) value = S(n->content != nullptr ? n->content : X(""));
    std::string out = std::to_string(depth) + " " + std::to_string(type) + " " + name;
    if (has_value) out += " =" + value;
    // Namespace declarations and attributes are counted together, as the reader counts them. The
    // tree line never gets " /", which normalized strips from reader lines.
    if (type == 1) {
      int count = 0;
      for (xmlNs* ns = n->nsDefs; ns != nullptr; ns = ns->next) ++count;
      for (xmlAttr* a = n->properties; a != nullptr; a = a->nextSibling) ++count;
      out += " @" + std::to_string(count);
    }
    lines.push_back(out);
  };
  // Depth-first walk: descend into an element's children if it has any; otherwise climb until a
  // node with a next sibling is found, writing an end line for each element left behind. An
  // element without children therefore gets no end line.
  while (node != nullptr) {
    line(node, false);
    if (node->type == XML_ELEMENT_NODE && node->firstChild != nullptr) {
      node = node->firstChild;
      ++depth;
      continue;
    }
    while (node != nullptr && node->nextSibling == nullptr) {
      node = node->parent;
      // Reaching the document node, or a null parent, ends the walk.
      if (node == nullptr || node->type == XML_DOCUMENT_NODE) {
        node = nullptr;
        break;
      }
      --depth;
      line(node, true);
    }
    if (node != nullptr) node = node->nextSibling;
  }
  // A tree that parsed successfully stands for a reader run that ended with rc 0.
  lines.push_back("rc 0");
  return lines;
}

// Reader lines without the empty markers and without the end lines of
// childless elements, which a tree cannot tell apart.
std::vector<std::string> normalized(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (std::string s : in) {
    // The trailing " /" empty marker is dropped, since the tree walk cannot produce it.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, " /") == 0) s.resize(s.size() - 2);
    // An end line is dropped when the previous kept line is the start of the same element at the
    // same depth. Example: for "1 15 b" the start is "1 1 b", and a previous "1 1 b @0" matches.
    // The space check stops "1 1 bc @0" from matching.
    bool end = s.find(" 15 ") != std::string::npos;
    if (end && !out.empty()) {
      const std::string& prev = out.back();
      std::string start = s;
      start.replace(start.find(" 15 "), 4, " 1 ");
      if (prev.compare(0, start.size(), start) == 0 && prev.size() > start.size() &&
          prev[start.size()] == ' ')
        continue;
    }
    out.push_back(s);
  }
  return out;
}

TEST(ReaderSequence, SameAsTreeParseForEveryFixture) {
  // Only fixtures that parse as trees are counted; requiring more than 50 makes the test fail if
  // the data directory is empty or missing.
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(QX_TEST_DATA_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    // Files the tree parser rejects are skipped, so only well-formed fixtures are compared. Its
    // errors and warnings are suppressed.
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NO_ERRORS | XML_PARSE_NO_WARNINGS);
    if (doc == nullptr) continue;
    SCOPED_TRACE(path);
    std::vector<std::string> expected = tree_lines(doc);
    // The tree is freed before the same file is read again, this time with the reader.
    xmlFreeDoc(doc);
    xmlTextReader* r = xmlReaderForFile(path.c_str(), nullptr, 0);
    ASSERT_NE(r, nullptr);
    xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
    // Only the reader lines are normalized; tree_lines already produces lines in the reduced form.
    std::vector<std::string> got = normalized(read_all(r));
    xmlFreeTextReader(r);
    EXPECT_EQ(joined(got), joined(expected));
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

TEST(ReaderWalker, WalksAnExistingDocumentLikeTheParserReader) {
  const char* text = "<a x='1'><b>t</b><c/><!--k--></a>";
  xmlDoc* doc = xmlReadDoc(X(text), "w.xml", nullptr, 0);
  ASSERT_NE(doc, nullptr);
  // The walker reads the existing tree, and the lines match what the parser-based reader gives for
  // the same text.
  xmlTextReader* r = xmlReaderWalker(doc);
  EXPECT_EQ(joined(read_all(r)),
            "0 1 a @1\n1 1 b @0\n2 3 #text =t\n1 15 b\n1 1 c @0 /\n1 8 #comment =k\n0 15 a\n"
            "rc 0\n");
  // Again, with sibling moves.
  ASSERT_EQ(xmlReaderNewWalker(r, doc), 0);
  // After the reset, two reads reach b. NextSibling moves to c, Next goes on to the comment, and
  // NextSibling from the last child returns 0.
  EXPECT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstName(r)), "b");
  EXPECT_EQ(xmlTextReaderNextSibling(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstName(r)), "c");
  EXPECT_EQ(xmlTextReaderNext(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstName(r)), "#comment");
  EXPECT_EQ(xmlTextReaderNextSibling(r), 0);
  // The walker reports the caller's tree as its document; the caller frees it only after freeing
  // the reader.
  EXPECT_EQ(xmlTextReaderCurrentDoc(r), doc);
  xmlFreeTextReader(r);
  xmlFreeDoc(doc);  // still the caller's
}

TEST(ReaderAttributes, DeclarationsFirstThenAttributes) {
  // The element carries a default and a prefixed namespace declaration, a prefixed attribute, and
  // an attribute whose value holds an entity reference.
  const char* doc = "<a xmlns='d' xmlns:p='pu' p:x='1' y='2&amp;3'/>";
  xmlTextReader* r = xmlReaderForDoc(X(doc), nullptr, nullptr, 0);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  // The count of 4 includes both declarations.
  EXPECT_EQ(xmlTextReaderAttributeCount(r), 4);
  std::vector<std::string> seen;
  // Each line adds whether the node is a declaration, its local name, prefix and namespace URI.
  // Declarations come first and are placed in the xmlns namespace, and "&amp;" comes back as "&".
  while (xmlTextReaderMoveToNextAttribute(r) == 1)
    seen.push_back(line_of(r) + " ns=" + std::to_string(xmlTextReaderIsNamespaceDecl(r)) + " " +
                   S(xmlTextReaderConstLocalName(r)) + "|" + S(xmlTextReaderConstPrefix(r)) + "|" +
                   S(xmlTextReaderConstNamespaceUri(r)));
  EXPECT_EQ(joined(seen),
            "1 2 xmlns =d ns=1 xmlns|(null)|http://www.w3.org/2000/xmlns/\n"
            "1 2 xmlns:p =pu ns=1 p|xmlns|http://www.w3.org/2000/xmlns/\n"
            "1 2 p:x =1 ns=0 x|p|pu\n"
            "1 2 y =2&3 ns=0 y|(null)|(null)\n");
  // The first MoveToElement returns 1 because the cursor is on an attribute; the second returns 0
  // because it is already on the element.
  EXPECT_EQ(xmlTextReaderMoveToElement(r), 1);
  EXPECT_EQ(xmlTextReaderMoveToElement(r), 0);
  // Declarations can be looked up by qualified name like attributes; an unknown name gives null,
  // which take prints as "(null)".
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("xmlns"))), "d");
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("xmlns:p"))), "pu");
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("p:x"))), "1");
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("y"))), "2&3");
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("z"))), "(null)");
  // Index 2 is p:x, the first ordinary attribute after the two declarations; index 4 is past the
  // end and gives null.
  EXPECT_EQ(take(xmlTextReaderGetAttributeNo(r, 2)), "1");
  EXPECT_EQ(take(xmlTextReaderGetAttributeNo(r, 4)), "(null)");
  // The lookup by local name and namespace URI also finds a declaration: local name "p" in the
  // xmlns namespace gives its value.
  EXPECT_EQ(take(xmlTextReaderGetAttributeNs(r, X("x"), X("pu"))), "1");
  EXPECT_EQ(take(xmlTextReaderGetAttributeNs(r, X("p"), X("http://www.w3.org/2000/xmlns/"))), "pu");
  EXPECT_EQ(take(xmlTextReaderLookupNamespace(r, X("p"))), "pu");
  // Into values: a declaration's value is a text node, an attribute's its
  // children.
  ASSERT_EQ(xmlTextReaderMoveToAttributeNo(r, 0), 1);
  // The value is read as child nodes at depth 2; the second call returns 0 because the value holds
  // only one text node.
  EXPECT_EQ(xmlTextReaderReadAttributeValue(r), 1);
  EXPECT_EQ(line_of(r), "2 3 #text =d");
  EXPECT_EQ(xmlTextReaderReadAttributeValue(r), 0);
  ASSERT_EQ(xmlTextReaderMoveToAttribute(r, X("y")), 1);
  EXPECT_EQ(xmlTextReaderReadAttributeValue(r), 1);
  EXPECT_EQ(line_of(r), "2 3 #text =2&3");
  // Getters refuse while on an attribute.
  EXPECT_EQ(take(xmlTextReaderGetAttribute(r, X("y"))), "(null)");
  // MoveToAttributeNs still works while the cursor is inside an attribute value, and Value returns
  // an allocated copy, which take frees.
  EXPECT_EQ(xmlTextReaderMoveToAttributeNs(r, X("x"), X("pu")), 1);
  EXPECT_EQ(take(xmlTextReaderValue(r)), "1");
  EXPECT_EQ(xmlTextReaderMoveToAttribute(r, X("nope")), 0);
  xmlFreeTextReader(r);
}

TEST(ReaderMoves, NextSkipsSubtreesAndStringsReadContent) {
  // The content of a mixes element children with a CDATA section, so the string and markup readers
  // each have more than one kind of node to join.
  const char* doc = "<r><a><b>one</b><c>two<![CDATA[2]]></c></a><d>x<e/>y</d></r>";
  xmlTextReader* r = xmlReaderForDoc(X(doc), nullptr, nullptr, 0);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstName(r)), "a");
  // ReadString joins the text and CDATA under a ("one" + "two" + "2"); inner XML leaves out a's
  // own tags, and outer XML keeps them.
  EXPECT_EQ(take(xmlTextReaderReadString(r)), "onetwo2");
  EXPECT_EQ(take(xmlTextReaderReadInnerXml(r)), "<b>one</b><c>two<![CDATA[2]]></c>");
  EXPECT_EQ(take(xmlTextReaderReadOuterXml(r)), "<a><b>one</b><c>two<![CDATA[2]]></c></a>");
  // Next from a skips its whole subtree and lands on the sibling d.
  EXPECT_EQ(xmlTextReaderNext(r), 1);
  EXPECT_EQ(line_of(r), "1 1 d @0");
  // Expand builds d's subtree, whose content is "x" followed by "y", since <e/> has none.
  xmlNode* d = xmlTextReaderExpand(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(take(xmlNodeGetContent(d)), "xy");
  // Next after the expansion skips to r's end tag. The next Next returns 0 at the end, and
  // NextSibling then returns -1.
  EXPECT_EQ(xmlTextReaderNext(r), 1);
  EXPECT_EQ(line_of(r), "0 15 r");
  EXPECT_EQ(xmlTextReaderNext(r), 0);
  EXPECT_EQ(xmlTextReaderNextSibling(r), -1);
  xmlFreeTextReader(r);
}

TEST(ReaderMoves, PreservedSubtreeOutlivesTheWalk) {
  const char* doc = "<r><a>1</a><keep k='v'><x>2</x></keep><b>3</b></r>";
  xmlTextReader* r = xmlReaderForDoc(X(doc), nullptr, nullptr, 0);
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    // Preserve keeps the current keep element and its subtree in the reader's document after the
    // cursor has passed it.
    if (xmlTextReaderNodeType(r) == 1 && S(xmlTextReaderConstName(r)) == "keep") {
      EXPECT_NE(xmlTextReaderPreserve(r), nullptr);
    }
  }
  EXPECT_EQ(rc, 0);
  // The expected text below shows that the earlier <a> is gone while the preserved subtree
  // remains.
  xmlDoc* kept = xmlTextReaderCurrentDoc(r);
  ASSERT_NE(kept, nullptr);
  // Reusing the reader leaves the handed-out document alone.
  ASSERT_EQ(xmlReaderNewDoc(r, X("<z/>"), nullptr, nullptr, 0), 0);
  // The reused reader reads only the new document; kept stays valid after the reader is freed, and
  // the test frees it at the end.
  EXPECT_EQ(joined(read_all(r)), "0 1 z @0 /\nrc 0\n");
  xmlFreeTextReader(r);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(kept, &mem, &size);
  std::string text = S(mem);
  xmlFree(mem);
  EXPECT_NE(text.find("<keep k=\"v\"><x>2</x></keep>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<a>"), std::string::npos) << text;
  xmlFreeDoc(kept);
}

TEST(ReaderProperties, DocumentAndParserProperties) {
  const char* doc =
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<a xml:lang='en'"
      " xml:base='http://h/d/'><b/></a>";
  // The base URI "file.xml" is given, but the element's xml:base attribute determines the base URI
  // reported on a.
  xmlTextReader* r = xmlReaderForDoc(X(doc), "file.xml", nullptr, 0);
  EXPECT_EQ(xmlTextReaderReadState(r), XML_READER_MODE_INITIAL);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  // A short document is given to the parser whole at once.
  EXPECT_EQ(xmlTextReaderReadState(r), XML_READER_MODE_EOF);
  // Loading the DTD cannot be switched on after the first read and stays 0; default attributes can
  // be switched on, and the unknown property 99 is refused.
  EXPECT_EQ(xmlTextReaderSetParserProp(r, XML_READER_PROP_LOADDTD, 1), -1);
  EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_READER_PROP_LOADDTD), 0);
  EXPECT_EQ(xmlTextReaderSetParserProp(r, XML_READER_PROP_DEFAULTATTRS, 1), 0);
  EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_READER_PROP_DEFAULTATTRS), 1);
  EXPECT_EQ(xmlTextReaderSetParserProp(r, 99, 1), -1);
  EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_READER_PROP_SUBST_ENTITIES), 0);
  // Version, encoding and standalone are taken from the XML declaration; standalone='yes' gives 1.
  EXPECT_EQ(S(xmlTextReaderConstXmlVersion(r)), "1.0");
  EXPECT_EQ(S(xmlTextReaderConstEncoding(r)), "UTF-8");
  EXPECT_EQ(xmlTextReaderStandalone(r), 1);
  // The second read moves to a. Language and base come from its attributes, and its line is 2
  // because a newline follows the declaration.
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstXmlLang(r)), "en");
  EXPECT_EQ(S(xmlTextReaderConstBaseUri(r)), "http://h/d/");
  EXPECT_EQ(xmlTextReaderGetParserLineNumber(r), 2);
  EXPECT_GT(xmlTextReaderByteConsumed(r), 0);
  EXPECT_EQ(xmlTextReaderIsDefault(r), 0);
  // The reported quote character is '"' even though the source used single quotes.
  EXPECT_EQ(xmlTextReaderQuoteChar(r), '"');
  EXPECT_EQ(xmlTextReaderNormalization(r), 1);
  // ConstString interns strings, so equal input gives the same pointer and the comparison is by
  // pointer.
  EXPECT_EQ(xmlTextReaderConstString(r, X("s")), xmlTextReaderConstString(r, X("s")));
  // Validators that are not built refuse a schema.
  EXPECT_EQ(xmlTextReaderRelaxNGValidate(r, "s.rng"), -1);
  EXPECT_EQ(xmlTextReaderSetSchema(r, nullptr), -1);
  // Close returns 0 and switches to the closed state; reads after it return -1, and the reader
  // must still be freed.
  EXPECT_EQ(xmlTextReaderClose(r), 0);
  EXPECT_EQ(xmlTextReaderReadState(r), XML_READER_MODE_CLOSED);
  EXPECT_EQ(xmlTextReaderRead(r), -1);
  xmlFreeTextReader(r);
  // Null readers.
  EXPECT_EQ(xmlTextReaderRead(nullptr), -1);
  // Calls on a null reader return -1 or null instead of dereferencing it.
  EXPECT_EQ(xmlTextReaderNodeType(nullptr), -1);
  EXPECT_EQ(xmlTextReaderIsDefault(nullptr), -1);
  EXPECT_EQ(xmlTextReaderConstName(nullptr), nullptr);
  EXPECT_EQ(xmlReaderForMemory(nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlReaderWalker(nullptr), nullptr);
}

// A DTD-valid document whose root holds many children (freed as the
// cursor passes) stays valid; an invalid one reports validity errors.
TEST(ReaderValidation, DtdValidationWhileReading) {
  // 2000 <i> children with ids n0 to n1999 satisfy (i+), and every id is distinct as the ID type
  // requires.
  std::string valid =
      "<!DOCTYPE r [<!ELEMENT r (i+)><!ELEMENT i (#PCDATA)>"
      "<!ATTLIST i id ID #REQUIRED>]><r>";
  for (int i = 0; i < 2000; ++i) valid += "<i id='n" + std::to_string(i) + "'>text</i>";
  valid += "</r>";
  // Sink counts validity errors separately from all other reports.
  struct Sink {
    int validity = 0;
    int other = 0;
  } sink;
  // The capture-free lambda converts to the C callback type; the sink arrives through arg, and
  // every report must carry a positive line number.
  auto handler = [](void* arg, const char*, xmlParserSeverities sev, xmlTextReaderLocatorPtr loc) {
    auto* s = static_cast<Sink*>(arg);
    (sev == XML_READER_SEVERITY_VALIDITY_ERROR ? s->validity : s->other)++;
    EXPECT_GT(xmlTextReaderLocatorLineNumber(loc), 0);
  };
  xmlTextReader* r =
      xmlReaderForMemory(valid.data(), int(valid.size()), "v.xml", nullptr, XML_PARSE_VALIDATE);
  // The handler is set before reading, so validity errors found while the cursor moves reach the
  // sink.
  xmlTextReaderSetErrorHandler(r, handler, &sink);
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(xmlTextReaderIsValid(r), 1);
  // The validation property reads back as 1 because it was set through the XML_PARSE_VALIDATE
  // option.
  EXPECT_EQ(xmlTextReaderGetParserProp(r, XML_READER_PROP_VALIDATE), 1);
  EXPECT_EQ(sink.validity, 0);
  xmlFreeTextReader(r);

  // This document breaks the DTD: r allows a single i but has two, and x is not declared.
  const char* invalid = "<!DOCTYPE r [<!ELEMENT r (i)><!ELEMENT i EMPTY>]><r><i/><i/><x/></r>";
  r = xmlReaderForDoc(X(invalid), "bad.xml", nullptr, XML_PARSE_VALIDATE);
  // The same sink is reused; its validity count stayed 0 on the valid document, so a positive
  // count here comes from this document.
  xmlTextReaderSetErrorHandler(r, handler, &sink);
  while ((rc = xmlTextReaderRead(r)) == 1) {
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(xmlTextReaderIsValid(r), 0);
  EXPECT_GT(sink.validity, 0);
  xmlTextReaderErrorFunc f = nullptr;
  void* arg = nullptr;
  // Reading the handler back returns the argument set earlier.
  xmlTextReaderGetErrorHandler(r, &f, &arg);
  EXPECT_EQ(arg, &sink);
  xmlFreeTextReader(r);
}

TEST(ReaderErrors, BadInputIsReportedThroughTheReaderHandlers) {
  // Each input breaks a different rule: a mismatched end tag, a truncated start tag, empty input,
  // an undefined entity, a duplicate attribute, and an unknown encoding.
  const char* bad[] = {"<a><b></a>",
                       "<a",
                       "",
                       "<a>&undefined;</a>",
                       "<a x='1' x='2'/>",
                       "<?xml version='1.0' encoding='nope'?><a/>"};
  for (const char* doc : bad) {
    SCOPED_TRACE(doc);
    std::vector<const xmlError*> got;
    int count = 0;
    xmlTextReader* r = xmlReaderForDoc(X(doc), "bad.xml", nullptr, 0);
    ASSERT_NE(r, nullptr);
    xmlTextReaderSetStructuredErrorHandler(
        r,
        [](void* arg, const xmlError* e) {
          ++*static_cast<int*>(arg);
          EXPECT_NE(e->message, nullptr);
        },
        &count);
    int rc;
    while ((rc = xmlTextReaderRead(r)) == 1) {
    }
    // An error ends reading with -1, and any later read returns -1 again.
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(xmlTextReaderRead(r), -1);
    EXPECT_GT(count, 0);
    // The reader keeps its own last error, with a non-zero code.
    ASSERT_NE(xmlTextReaderGetLastError(r), nullptr);
    EXPECT_NE(xmlTextReaderGetLastError(r)->code, 0);
    xmlFreeTextReader(r);
  }
}

TEST(ReaderErrors, MissingFileAndBadDescriptor) {
  // A missing file gives no reader; the failure goes to the global last error with ENOENT and a
  // message that names the path.
  EXPECT_EQ(xmlReaderForFile("/nonexistent/dir/f.xml", nullptr, 0), nullptr);
  const xmlError* e = xmlGetLastError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, XML_IO_ENOENT);
  EXPECT_NE(std::string(e->message).find("failed to open /nonexistent/dir/f.xml"),
            std::string::npos);
  // A negative descriptor is reported as an argument error.
  EXPECT_EQ(xmlReaderForFd(-1, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(xmlGetLastError()->code, XML_ERR_ARGUMENT);
  qxtest::reset_last_error();
}

TEST(ReaderInputs, DescriptorsCallbacksAndReuse) {
  std::string path = std::string(QX_TEST_DATA_DIR) + "/parser";
  // A descriptor stays open after the reader is done.
  int fds[2];
  // The write end is closed after the nine bytes, so the reader sees end of input right after
  // "<a>fd</a>".
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "<a>fd</a>", 9), 9);
  close(fds[1]);
  // The test closes fds[0] itself at the end; a close that returns 0 there shows the reader left
  // the descriptor open.
  xmlTextReader* r = xmlReaderForFd(fds[0], "p.xml", nullptr, 0);
  EXPECT_EQ(joined(read_all(r)), "0 1 a @0\n1 3 #text =fd\n0 15 a\nrc 0\n");
  // Reuse over memory and callbacks.
  ASSERT_EQ(xmlReaderNewMemory(r, "<b/>", 4, nullptr, nullptr, 0), 0);
  // NewMemory resets the same reader onto a new source, and the output shows nothing left over
  // from the first document.
  EXPECT_EQ(joined(read_all(r)), "0 1 b @0 /\nrc 0\n");
  struct Src {
    std::string text = "<c>io</c>";
    size_t at = 0;
    bool closed = false;
  } src;
  // rd gives out at most 3 bytes per call and returns 0 when the text is used up, so the 9-byte
  // "<c>io</c>" takes three calls of 3 bytes each and a final call returning 0.
  auto rd = [](void* ctx, char* buf, int len) {
    auto* s = static_cast<Src*>(ctx);
    int n = std::min<int>(len, int(s->text.size() - s->at));
    n = std::min(n, 3);
    memcpy(buf, s->text.data() + s->at, size_t(n));
    s->at += size_t(n);
    return n;
  };
  // cl only records that the close callback ran.
  auto cl = [](void* ctx) {
    static_cast<Src*>(ctx)->closed = true;
    return 0;
  };
  ASSERT_EQ(xmlReaderNewIO(r, rd, cl, &src, nullptr, nullptr, 0), 0);
  EXPECT_EQ(joined(read_all(r)), "0 1 c @0\n1 3 #text =io\n0 15 c\nrc 0\n");
  // Switching to the next document closes the IO source, which the flag set by cl shows.
  ASSERT_EQ(xmlReaderNewDoc(r, X("<d>doc</d>"), nullptr, nullptr, 0), 0);
  EXPECT_TRUE(src.closed);
  EXPECT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(take(xmlTextReaderReadOuterXml(r)), "<d>doc</d>");
  xmlFreeTextReader(r);
  EXPECT_EQ(close(fds[0]), 0);
  // NewMemory on a null reader returns -1.
  EXPECT_EQ(xmlReaderNewMemory(nullptr, "<a/>", 4, nullptr, nullptr, 0), -1);
}

// Long text crosses many pushed chunks and still arrives as one node.
TEST(ReaderInputs, LongTextArrivesWhole) {
  // The 100000-character text must come back as a single node value of full length, not split into
  // pieces.
  std::string text(100000, 'x');
  std::string doc = "<a><b>" + text + "</b><c/></a>";
  xmlTextReader* r = xmlReaderForMemory(doc.data(), int(doc.size()), nullptr, nullptr, 0);
  // The three reads reach a, then b, then the text inside b.
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  ASSERT_EQ(xmlTextReaderRead(r), 1);
  EXPECT_EQ(S(xmlTextReaderConstValue(r)).size(), text.size());
  xmlFreeTextReader(r);
}

// A 500 MB document produced by a callback is read while the accounting
// allocator's peak stays within a few megabytes.
TEST(ReaderMemory, HugeGeneratedDocumentInBoundedMemory) {
  struct Gen {
    size_t sent = 0;
    // 500 << 20 is 524288000 bytes.
    size_t total = 500u << 20;
    std::string block;
    size_t at = 0;
    int phase = 0;  // 0 head, 1 body, 2 tail, 3 done
  } gen;
  // block holds 100 item elements, each with two attributes, an entity reference and an empty
  // child; the body repeats it until total is reached.
  for (int i = 0; i < 100; ++i)
    gen.block +=
        "<item id='" + std::to_string(i) + "' kind=\"x\">some text &amp; more<b/></item>\n";
  // rd copies at most len bytes from the current phase's source. The body resumes from at within
  // the block, while the head and tail move to the next phase only when one call copies them
  // whole; in phase 3 it returns 0, which ends the input.
  auto rd = [](void* ctx, char* buf, int len) {
    auto* g = static_cast<Gen*>(ctx);
    std::string_view src;
    if (g->phase == 0) {
      src = "<doc>\n";
    } else if (g->phase == 1) {
      src = std::string_view(g->block).substr(g->at);
    } else if (g->phase == 2) {
      src = "</doc>\n";
    } else {
      return 0;
    }
    int n = std::min<int>(len, int(src.size()));
    memcpy(buf, src.data(), size_t(n));
    g->sent += size_t(n);
    if (g->phase == 1) {
      g->at += size_t(n);
      if (g->at == g->block.size()) {
        g->at = 0;
        // The total is checked only at block boundaries, so the body is always made of whole
        // blocks and may exceed total by less than one block.
        if (g->sent >= g->total) g->phase = 2;
      }
    } else if (size_t(n) == src.size()) {
      g->phase++;
    }
    return n;
  };
  // Both base and peak use xmlMemUsed, so the check measures what the reader adds on top of memory
  // already in use.
  int base = xmlMemUsed();
  int peak = base;
  xmlTextReader* r = xmlReaderForIO(rd, nullptr, &gen, "huge.xml", nullptr, 0);
  ASSERT_NE(r, nullptr);
  long nodes = 0;
  int rc;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    ++nodes;
    // Memory is sampled once every 1024 nodes, when the low ten bits of the count are zero, so the
    // peak is a sampled value.
    if ((nodes & 1023) == 0) peak = std::max(peak, xmlMemUsed());
  }
  EXPECT_EQ(rc, 0);
  // A sent count of at least total shows the reader pulled the whole body through rd.
  EXPECT_GE(gen.sent, gen.total);
  xmlFreeTextReader(r);
  // More than ten million nodes shows the full body was walked, not just a prefix.
  EXPECT_GT(nodes, 10000000);
  // 2 << 20 is 2 MiB; growth above the starting usage must stay below that.
  EXPECT_LT(peak - base, 2 << 20);
}

TEST(ReaderFailures, AllocationFailuresWhileReading) {
  // The document covers the XML declaration, an internal entity, namespaces, attributes, text with
  // an entity reference, a comment, CDATA and a PI.
  const std::string doc =
      "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'ent'>]>"
      "<r xmlns:p='u' a='1'><p:x b='2'>t&e;<!--c--></p:x><y/><![CDATA[d]]><?pi v?></r>";
  // The expected lines come from a read without injected failures.
  std::vector<std::string> expected = read_doc(doc);
  // The global handler silences errors raised when reader creation fails, before a per-reader
  // handler exists; it is cleared after the sweep.
  xmlSetStructuredErrorFunc(nullptr, quiet);
  int runs = qxtest::sweep_alloc_failures([&](qxtest::FailAlloc& fail) {
    xmlTextReader* r = xmlReaderForMemory(doc.data(), int(doc.size()), "f.xml", nullptr, 0);
    // A reader may be missing only in a run where an injected failure occurred.
    if (r == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
    std::vector<std::string> lines;
    int rc;
    while ((rc = xmlTextReaderRead(r)) == 1) {
      lines.push_back(line_of(r));
      // Outer XML, name and attribute values are requested for every node so allocations along
      // those paths are also hit; each result is freed at once.
      xmlFree(xmlTextReaderReadOuterXml(r));
      xmlFree(xmlTextReaderName(r));
      while (xmlTextReaderMoveToNextAttribute(r) == 1) xmlFree(xmlTextReaderValue(r));
      // The cursor goes back to the element after the attribute loop, so the next Read continues
      // from the element.
      xmlTextReaderMoveToElement(r);
    }
    lines.push_back("rc " + std::to_string(rc));
    // A run without a failure must give exactly the expected lines; a run with one only has to
    // finish and free the reader.
    if (!fail.triggered()) {
      EXPECT_EQ(joined(lines), joined(expected));
    }
    xmlFreeTextReader(r);
  });
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  EXPECT_GT(runs, 20);
}

}  // namespace

namespace {

TEST(ReaderHooks, XIncludeContentReplacesTheIncludeElement) {
  std::string path = std::string(QX_TEST_DATA_DIR) + "/stream/xinclude.xml";
  // With XML_PARSE_XINCLUDE, the expected lines show the included inc subtree at depth 1 between a
  // and z, where the include element stood.
  xmlTextReader* r = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_XINCLUDE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(joined(read_all(r)),
            "0 1 doc @1\n1 1 a @0 /\n1 1 inc @0\n2 1 x @0\n3 3 #text =1\n2 15 x\n1 15 inc\n"
            "1 1 z @0 /\n0 15 doc\nrc 0\n");
  // Without the option the element is an ordinary one.
  ASSERT_EQ(xmlReaderNewFile(r, path.c_str(), nullptr, 0), 0);
  // Without the option, the third line is the xi:include element itself, empty and with one
  // attribute.
  std::vector<std::string> lines = read_all(r);
  EXPECT_EQ(lines[2], "1 1 xi:include @1 /");
  xmlFreeTextReader(r);
}

TEST(ReaderHooks, PreservationPatternsKeepMatchingSubtrees) {
  // p:keep and b/keep are to be kept by the patterns below, while a and c are not.
  const char* doc = "<r xmlns:p='urn:p'><a>1</a><p:keep>2</p:keep><b><keep>3</keep></b><c/></r>";
  xmlTextReader* r = xmlReaderForDoc(X(doc), nullptr, nullptr, 0);
  // The pairs are read as namespace URI then prefix and end with nulls; binding q to urn:p makes
  // the pattern q:keep match the document's p:keep.
  const xmlChar* ns[] = {X("urn:p"), X("q"), nullptr, nullptr};
  // The two valid patterns return 0 and 1 in the order they were added; the malformed "a[["
  // returns -1.
  EXPECT_EQ(xmlTextReaderPreservePattern(r, X("q:keep"), ns), 0);
  EXPECT_EQ(xmlTextReaderPreservePattern(r, X("b/keep"), nullptr), 1);
  EXPECT_EQ(xmlTextReaderPreservePattern(r, X("a[["), nullptr), -1);
  while (xmlTextReaderRead(r) == 1) {
  }
  // The document is taken from the reader before the reader is freed, and the test frees it
  // afterwards.
  xmlDoc* kept = xmlTextReaderCurrentDoc(r);
  xmlFreeTextReader(r);
  ASSERT_NE(kept, nullptr);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(kept, &mem, &size);
  std::string text = S(mem);
  xmlFree(mem);
  xmlFreeDoc(kept);
  // Both matching subtrees are kept, the second together with its ancestor b, while a and c are
  // dropped.
  EXPECT_NE(text.find("<p:keep>2</p:keep><b><keep>3</keep></b>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<a>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<c"), std::string::npos) << text;
}

}  // namespace
