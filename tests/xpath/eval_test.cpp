// Expressions and their results over the fixture documents: paths, every
// axis from every node kind, predicates and their shortcuts, core
// functions, comparisons and arithmetic. Every table runs with and without
// the object cache.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "xpath/xpath_test_util.h"

namespace qxtest {
namespace {

struct Case {
  const char* expr;
  const char* want;
};

void run_table(const char* fixture, const Case* cases, size_t n) {
  xmlDoc* doc = load_fixture(fixture);
  ASSERT_NE(doc, nullptr);
  for (int cached = 0; cached < 2; ++cached) {
    xmlXPathContext* ctxt = xmlXPathNewContext(doc);
    ASSERT_NE(ctxt, nullptr);
    bind_test_prefixes(ctxt);
    if (cached) {
      ASSERT_EQ(xmlXPathContextSetCache(ctxt, 1, -1, 0), 0);
    }
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << cases[i].expr << (cached ? " (cached)" : ""));
      ctxt->node = reinterpret_cast<xmlNode*>(doc);
      EXPECT_EQ(eval_text(ctxt, cases[i].expr), cases[i].want);
    }
    xmlXPathFreeContext(ctxt);
  }
  xmlFreeDoc(doc);
}

constexpr Case kMixedPaths[] = {
    {"/", "/"},
    {"/..", ""},
    {"/doc/..", "/"},
    {"/doc/p", "p p"},
    {"//b", "b"},
    {"/comment()", "#c( lead )"},
    {"count(//p)", "n:2"},
    {"//p[1]/text()", "t(Hello ) t( world)"},
    {"//p[2]/node()", "t(Bonjour) #c(c) cd(<x>)"},
    {"//p[2]/text()", "t(Bonjour) cd(<x>)"},
    {"//processing-instruction()", "?pi"},
    {"//processing-instruction('pi')", "?pi"},
    {"//processing-instruction('no')", ""},
    {"string(//p[1])", "s:Hello bold world"},
    {"string(//processing-instruction())", "s:data"},
    {"//@id", "@id @id"},
    {"//p[@id='p2']/@id", "@id"},
    {"//*[@id='p2']", "p"},
    {"/doc/*[last()]", "e"},
    {"/doc/*[position() = 2]/@id", "@id"},
    {"/doc/*[2]/@id", "@id"},
    {"/doc/p[0]", ""},
    {"/doc/p[-1]", ""},
    {"/doc/p[1.5]", ""},
    {"//i[2]", "i"},
    {"string(//i[last()])", "s:x"},
    {"string((//i)[1])", "s:3"},
    {"string((//i)[last()])", "s:x"},
    {"(//p | //b)[1]", "p"},
    {"(//p | //b)[last()]", "p"},
    {"//p | //b", "p b p"},
    {"(//p | //b)/node()", "t(Hello ) b t(bold) t( world) ?pi t(Bonjour) #c(c) cd(<x>)"},
    {"(//p | //b)/text()[1]", "t(Hello ) t(bold) t(Bonjour)"},
    // A reverse axis on the right: the union holds each node once.
    {"//b | //b/ancestor-or-self::node()", "/ doc p b"},
    {"count(//p[1]/@id/.. | //p[1]/@id/ancestor-or-self::node())", "n:4"},
    {"//p[b]/@id", "@id"},
    {"//*[not(self::i)][@id]", "p p"},
    {"//i[. = 3 or . = 'x']", "i i"},
    {"//*[@id][2]", "p"},
    {"//p/..//i[. = 3]/following::*", "i i i e"},
    {"//i[. > 1]", "i i"},
    {"//i[. > 1][2]", "i"},
    {"string(//i[. > 1][2])", "s:1.5"},
    {"//list/i[position() mod 2 = 0]", "i i"},
    {"//*[self::b or self::e]", "b e"},
    {"//node()[self::text()][1]", "t(Hello ) t(bold) t(Bonjour) t(3) t(1.5) t(-2) t(x)"},
    {"(//node()[self::text()])[2]", "t(bold)"},
    {"//p[1]//text()", "t(Hello ) t(bold) t( world)"},
    {"//p/descendant::*", "b"},
    {"/doc/p[1]/b/../@id", "@id"},
    {"//b[lang('en')]", "b"},
    {"//p[lang('fr')]/@id", "@id"},
    {"count(//p[lang('en')])", "n:1"},
    {"count(//*[lang('EN')])", "n:9"},
    {"lang('en')", "b:false"},
    {"name(/*)", "s:doc"},
    {"local-name(//@xml:lang)", "s:lang"},
    {"name(//@xml:lang)", "s:xml:lang"},
    {"name(//processing-instruction())", "s:pi"},
    {"local-name()", "s:"},
    {"sum(//i)", "n:NaN"},
    {"sum(//i[number(.) = number(.)])", "n:2.5"},
    {"sum(/nothing)", "n:0"},
    {"//i = 1.5", "b:true"},
    {"//i != 3", "b:true"},
    {"//nothing = 'x'", "b:false"},
    {"//nothing != 'x'", "b:false"},
    {"//nothing < 1", "b:false"},
    {"//i > //i", "b:true"},
    {"//p = //p", "b:true"},
    {"//i = 'x'", "b:true"},
    {"1 > //i", "b:true"},
    {"-3 > //i", "b:false"},
    {"//i = true()", "b:true"},
    {"boolean(//i)", "b:true"},
    {"string(//nothing)", "s:"},
    {"number(//i[1]) + 1", "n:4"},
    {"string-length(//p[1])", "n:16"},
    {"normalize-space(//p[1])", "s:Hello bold world"},
};

TEST(XPathEval, MixedContentPaths) { run_table("mixed.xml", kMixedPaths, std::size(kMixedPaths)); }

// Every axis from an element, a text node, an attribute, a comment and the
// document node, in both directions.
constexpr Case kAxes[] = {
    {"//b/self::node()", "b"},
    {"//b/child::node()", "t(bold)"},
    {"//b/parent::node()", "p"},
    {"//b/ancestor::*", "doc p"},
    {"//b/ancestor-or-self::node()", "/ doc p b"},
    {"//b/descendant::node()", "t(bold)"},
    {"//b/descendant-or-self::node()", "b t(bold)"},
    {"//b/following-sibling::node()", "t( world) ?pi"},
    {"//b/preceding-sibling::node()", "t(Hello )"},
    {"//b/following::*", "p list i i i i e"},
    {"//b/preceding::node()", "#c( lead ) t(Hello )"},
    {"//b/attribute::node()", ""},
    {"//b/preceding-sibling::node()[1]", "t(Hello )"},
    {"//i[3]/preceding-sibling::*[1]", "i"},
    {"string(//i[3]/preceding-sibling::*[1])", "s:1.5"},
    {"string(//i[1]/following-sibling::*[2])", "s:-2"},
    {"//b/ancestor::*[1]", "p"},
    {"//b/ancestor::*[last()]", "doc"},
    {"//b/text()/self::text()", "t(bold)"},
    {"//b/text()/parent::*", "b"},
    {"//b/text()/ancestor::*", "doc p b"},
    {"//b/text()/child::node()", ""},
    {"//b/text()/descendant-or-self::node()", "t(bold)"},
    {"//b/text()/following::node()[1]", "t( world)"},
    {"//b/text()/preceding::text()", "t(Hello )"},
    {"//b/text()/following-sibling::node()", ""},
    {"//p[1]/@id/self::node()", "@id"},
    {"//p[1]/@id/parent::*", "p"},
    {"//p[1]/@id/ancestor::*", "doc p"},
    {"//p[1]/@id/ancestor-or-self::node()", "/ doc p @id"},
    {"//p[1]/@id/child::node()", ""},
    {"//p[1]/@id/descendant::node()", ""},
    {"//p[1]/@id/descendant-or-self::node()", "@id"},
    {"//p[1]/@id/following-sibling::node()", ""},
    {"//p[1]/@id/preceding-sibling::node()", ""},
    {"//p[1]/@id/following::node()[1]", "t(Hello )"},
    {"//p[1]/@id/preceding::node()", "#c( lead )"},
    {"//p[1]/@id/attribute::node()", ""},
    {"//p[1]/@id/namespace::node()", ""},
    {"//comment()[. = 'c']/preceding-sibling::node()", "t(Bonjour)"},
    {"//comment()[. = 'c']/following-sibling::node()", "cd(<x>)"},
    {"//comment()[. = 'c']/parent::*/@id", "@id"},
    {"/self::node()", "/"},
    {"/parent::node()", ""},
    {"/ancestor-or-self::node()", "/"},
    {"/child::node()", "#c( lead ) doc"},
    {"count(/descendant::i)", "n:4"},
    {"count(/descendant-or-self::node())", "n:23"},
    {"/following-sibling::node()", ""},
    {"/preceding::node()", ""},
    {"/attribute::node()", ""},
    {"/doc/following::node()", ""},
    {"/comment()/following::*[1]", "doc"},
    {"//e/preceding::*", "p b p list i i i i"},
    {"//e/preceding-sibling::*", "p p list"},
    {"child :: doc", "doc"},
    {"child", ""},
};

TEST(XPathEval, AxesFromEveryNodeKind) { run_table("mixed.xml", kAxes, std::size(kAxes)); }

constexpr Case kNamespaces[] = {
    {"/d:root/d:item", "item"},
    {"/d:root/a:item", "a:item"},
    {"/d:root/b:*", "b:item"},
    {"count(/d:root/*)", "n:4"},
    {"/d:root/*[local-name() = 'item']", "a:item item b:item"},
    {"/d:root/plain", "plain"},
    {"/root", ""},
    {"//a:item/@a:k", "@a:k"},
    {"//a:item/@k", "@k"},
    {"count(//a:item/@*)", "n:2"},
    {"//a:item/@a:*", "@a:k"},
    {"namespace-uri(//a:item/@a:k)", "s:urn:a"},
    {"namespace-uri(/*)", "s:urn:default"},
    {"namespace-uri(//plain)", "s:"},
    {"name(//b:item)", "s:b:item"},
    {"name(/*)", "s:root"},
    {"count(/d:root/namespace::*)", "n:3"},
    {"count(//b:item/namespace::*)", "n:4"},
    {"count(//plain/namespace::*)", "n:2"},
    {"count(//plain/namespace::node())", "n:2"},
    {"string(/d:root/namespace::a)", "s:urn:a"},
    {"local-name(/d:root/namespace::a)", "s:a"},
    {"name(/d:root/namespace::xml)", "s:xml"},
    {"//namespace::b/parent::*", "b:item"},
    {"count(//d:item/namespace::*/..)", "n:1"},
    {"count(/d:root/*/namespace::a)", "n:4"},
    {"/d:root/namespace::a/ancestor::*", "root"},
    {"count(/d:root/namespace::a/following::*)", "n:4"},
    {"/d:root/x:y", "error 19"},
    {"x:f()", "error 19"},
};

TEST(XPathEval, Namespaces) { run_table("ns.xml", kNamespaces, std::size(kNamespaces)); }

constexpr Case kIds[] = {
    {"id('a')", "ch"},
    {"string(id('b'))", "s:B"},
    {"count(id('a b a'))", "n:2"},
    {"id('c a')/@key", "@key @key"},
    {"string(id('c a'))", "s:A"},
    {"string(id(//ch[1]/@ref))", "s:B"},
    {"count(id(//@ref))", "n:2"},
    {"count(id('zz'))", "n:0"},
    {"count(id(' '))", "n:0"},
    {"id('b')/preceding-sibling::ch/@key", "@key"},
};

TEST(XPathEval, IdsFromTheDtd) { run_table("ids.xml", kIds, std::size(kIds)); }

// Expressions the evaluator runs on its quicker paths (predicates on
// each hit, number-only comparisons, borrowed text in contains() and
// starts-with(), sum() and count() during the walk, a child step on each
// hit), next to the forms where those paths must not apply: namespaces,
// attributes, mixed content, CDATA, non-element nodes, reverse axes and
// last().
constexpr Case kQuickPaths[] = {
    // Position without size: each hit is tested as found.
    {"/r/rec[position() mod 2 = 1]/@n", "@n @n"},
    {"string(/r/rec[position() mod 2 = 0][2]/@n)", "s:5"},
    {"string(/r/rec[position() = last() - 1]/@n)", "s:4"},
    {"string(/r/rec[3 - 1]/@n)", "s:2"},
    {"count(/r/rec[position() div 0 = 1 div 0])", "n:4"},
    {"count(/r/rec[position() mod 0 != position() mod 0])", "n:4"},
    {"count(/r/rec[position() mod 2 = number('1')])", "n:2"},
    {"count(/r/rec[4]/preceding-sibling::rec[position() mod 2 = 1])", "n:2"},
    {"string(/r/rec[4]/preceding-sibling::rec[position() = 1]/@n)", "s:4"},
    {"string(/r/rec[4]/preceding-sibling::rec[position() mod 2 = 0]/@n)", "s:2"},
    // contains() and starts-with() on a child or attribute by name.
    {"count(//rec[contains(name, 'x')])", "n:4"},
    {"string(//rec[contains(name, 'y')]/@n)", "s:2"},
    {"string(//rec[starts-with(name, 'd')]/@n)", "s:4"},
    {"count(//rec[starts-with(name, 'x')])", "n:0"},
    {"count(//rec[contains(a:name, 'x')])", "n:1"},
    {"string(//rec[contains(@a:n, '9')]/@n)", "s:1"},
    {"count(//rec[contains(@n, '')])", "n:5"},
    {"count(//rec[contains(missing, '')])", "n:5"},
    {"count(//rec[contains(missing, 'a')])", "n:0"},
    {"string(//rec[starts-with(@n, '3')]/name)", "s:cx"},
    {"count(//rec[contains('abc', 'bc')])", "n:5"},
    {"count(//rec[contains(string(name), 'x')])", "n:4"},
    {"/self::node()[contains(r, 'ax')]", "/"},
    {"count(//@n[contains(name, '')])", "n:5"},
    {"count(//comment()[starts-with(name, '')])", "n:1"},
    // sum() and count() over a step.
    {"sum(//v)", "n:17.5"},
    {"sum(//a:v)", "n:100"},
    {"sum(//v | //nothing)", "n:17.5"},
    {"count(//rec)", "n:5"},
    {"count(/r/rec[4]/preceding-sibling::*)", "n:3"},
    {"count(//namespace::a)", "n:22"},
    {"sum(/r/nums/k) = 0.6", "b:false"},
    {"0.3 + 0.2 + 0.1 = 0.6", "b:true"},
    {"sum(/r/nums/k[4]/preceding-sibling::k) = 0.6", "b:false"},
    {"sum(//rec[@n='3']/ancestor-or-self::rec/@n)", "n:5"},
    {"sum(/r/rec[4]/preceding-sibling::rec/v)", "n:15.5"},
    {"count(//rec[@n > 2])", "n:3"},
    // A child step run on each hit of the step before it.
    {"//rec/*", "v name v v rec v name name a:v name a:name"},
    {"//rec/v", "v v v v"},
    {"//rec/a:v", "a:v"},
    {"string((/r/rec[3]/preceding-sibling::rec/v)[1])", "s:10"},
    {"string((/r/rec[3]/preceding-sibling::rec/name)[last()])", "s:bxy"},
    {"//@n/*", ""},
    {"//comment()/*", ""},
    {"(//rec)/name", "name name name name"},
    {"//rec[last()]/name", "name"},
};

TEST(XPathEval, QuickPathsAndWhereTheyStop) {
  run_table("fast.xml", kQuickPaths, std::size(kQuickPaths));
}

// The predicates decided on each hit alone: an attribute compared with a
// string in place, and position() mod n on a counter over element
// children gathered from both ends of the list. quick.xml gives each
// element a k of its own power of two, so a sum of @k names the set.
// Where the quick forms must not apply: prefixed attributes, values from
// several nodes (an entity reference), elements in a namespace, mixed
// content and non-element children, reverse axes, last(), and position()
// against non-integers, NaN, zero or negative divisors.
constexpr Case kQuickPredicates[] = {
    // @id = literal in place, over every element.
    {"sum(//*[@id='9999']/@k)", "n:227"},
    {"count(//*[@id='9999'])", "n:5"},
    {"//*[@id='9999']", "s s s a:s s"},
    {"sum(//*[@id!='9999']/@k)", "n:24"},
    {"sum(//s[@id='9999']/@k)", "n:163"},
    {"sum(//a:s[@id='9999']/@k)", "n:64"},
    {"sum(//*[@a:id='9999']/@k)", "n:4"},
    {"sum(//*['9999'=@id]/@k)", "n:227"},
    {"count(//*[@id='99&e;9'])", "n:0"},
    {"sum(//*[@id=' 9999']/@k)", "n:8"},
    {"sum(//*[@id=9999]/@k)", "n:235"},
    {"sum(//*[@id2='9999']/@k)", "n:128"},
    {"boolean(//*[@id='none'])", "b:false"},
    {"sum(//s[@id='9999']/ancestor::*[@id='x']/@k)", "n:16"},
    {"sum(//@k[@id='9999'])", "n:0"},
    // position() mod n over the element children of /r (mixed content,
    // a comment, a PI and CDATA among them).
    {"sum(/r/s[position() mod 2 = 0]/@k)", "n:138"},
    {"sum(/r/*[position() mod 3 = 1]/@k)", "n:137"},
    {"sum(/r/s[1 = position() mod 2]/@k)", "n:21"},
    {"sum(/r/s[position() mod -2 = 1]/@k)", "n:21"},
    {"sum(/r/s[position() mod 2 != 1]/@k)", "n:138"},
    {"sum(/r/s[position() mod 2.0 = 1.0]/@k)", "n:21"},
    {"sum(/r/s[position() mod 1.5 = 0.5]/@k)", "n:18"},
    {"count(/r/s[position() mod 2 = 0.5])", "n:0"},
    {"count(/r/s[position() mod 2 = 0 div 0])", "n:0"},
    {"count(/r/s[position() mod 2 != 0 div 0])", "n:6"},
    {"count(/r/s[position() mod 0 = 0])", "n:0"},
    {"count(/r/s[position() mod 0 != 0])", "n:6"},
    {"sum(/r/s[position() mod 2 = last() mod 2]/@k)", "n:138"},
    {"string(/r/s[position() mod 2 = 0][2]/@k)", "s:8"},
    {"string(/r/s[3]/@k)", "s:4"},
    {"boolean(/r/s[position() mod 7 = 6])", "b:true"},
    {"boolean(/r/s[position() mod 7 = 0])", "b:false"},
    {"sum(/r/s[last()]/preceding-sibling::s[position() mod 2 = 1]/@k)", "n:21"},
    {"sum(//s[position() mod 2 = 1]/@k)", "n:53"},
    {"count(/*[position() mod 1 = 0])", "n:1"},
    {"/r/comment()[position() mod 1 = 0]", "#c( c )"},
    {"count(/r/node()[position() mod 2 = 0])", "n:10"},
    {"/r/a:s[position() mod 1 = 0]", "a:s"},
};

TEST(XPathEval, QuickPredicatesAndWhereTheyStop) {
  run_table("quick.xml", kQuickPredicates, std::size(kQuickPredicates));
}

// Child lists long enough for the walk to gather the rest of the list from
// both ends: every element once, in document order, with positions
// counted over the hits only; lists of 16, 17 and 18 elements put the
// ends next to each other in each way; [n] and boolean walks stop early.
constexpr Case kLongLists[] = {
    {"sum(/r/l1/i[position() mod 7 = 3]/@n)", "n:123"},
    {"/r/l1/*[position() mod 4 = 0]", "i i j i i j i i j i i j"},
    {"sum(/r/l1/*[position() mod 4 = 0]/@n)", "n:164"},
    {"sum(/r/l1/*[position() mod 1.5 = 0.5]/@n)", "n:336"},
    {"sum(/r/l1/i[position() > 36]/@n)", "n:154"},
    {"string(/r/l1/i[position() mod 2 = 0][last()]/@n)", "s:40"},
    {"string(/r/l1/i[30]/@n)", "s:30"},
    {"boolean(/r/l1/i[position() mod 41 = 40])", "b:true"},
    {"boolean(/r/l1/i[position() mod 42 = 41])", "b:false"},
    {"sum(/r/l2/i[position() mod 3 = 0]/@n)", "n:45"},
    {"sum(/r/l2/i[position() mod 1 = 0]/@n)", "n:136"},
    {"sum(/r/l3/i[position() mod 3 = 0]/@n)", "n:45"},
    {"sum(/r/l3/i[position() mod 1 = 0]/@n)", "n:153"},
    {"sum(/r/l4/i[position() mod 3 = 0]/@n)", "n:63"},
    {"sum(/r/l4/i[position() mod 1 = 0]/@n)", "n:171"},
    {"sum(//i[position() mod 3 = 0]/@n)", "n:426"},
};

TEST(XPathEval, LongChildLists) { run_table("lists.xml", kLongLists, std::size(kLongLists)); }

// The child walk over a long list, on lists whose memory order is not
// their document order (built through the tree interface, nodes moved
// to the front and inserted in the middle later) and with namespaced
// elements, text, comments and PIs among the children: the elements each
// position() mod test keeps are those a plain walk over the links finds.
void check_list_walks(xmlXPathContext* ctxt, xmlNode* list, const std::string& path) {
  for (bool any : {false, true}) {
    std::vector<long> ns;
    for (xmlNode* c = list->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (!any && (S(c->name) != "i" || c->ns != nullptr)) continue;
      xmlChar* v = xmlGetProp(c, X("n"));
      ns.push_back(v != nullptr ? std::stol(S(v)) : 0);
      xmlFree(v);
    }
    for (int mod : {1, 2, 3, 7, 16, 17}) {
      for (int rest : {0, 1, 5}) {
        long sum = 0, count = 0;
        for (size_t k = 0; k < ns.size(); ++k) {
          if (static_cast<int>((k + 1) % mod) != rest) continue;
          sum += ns[k];
          ++count;
        }
        std::string step = path + (any ? "/*" : "/i") + "[position() mod " + std::to_string(mod) +
                           " = " + std::to_string(rest) + "]";
        EXPECT_EQ(eval_text(ctxt, ("sum(" + step + "/@n)").c_str()), "n:" + std::to_string(sum))
            << step;
        EXPECT_EQ(eval_text(ctxt, ("count(" + step + ")").c_str()), "n:" + std::to_string(count))
            << step;
      }
    }
  }
}

// Moves every fifth element child of list to the front and inserts new
// elements (allocated after everything else) in the middle.
void shuffle_list(xmlNode* list, int first_new) {
  std::vector<xmlNode*> move;
  int k = 0;
  for (xmlNode* c = list->firstChild; c != nullptr; c = c->nextSibling)
    if (c->type == XML_ELEMENT_NODE && ++k % 5 == 0) move.push_back(c);
  for (xmlNode* c : move) {
    xmlUnlinkNode(c);
    ASSERT_NE(xmlAddPrevSibling(list->firstChild, c), nullptr);
  }
  xmlNode* mid = list->firstChild;
  for (int i = 0; i < k / 2 && mid->nextSibling != nullptr; ++i) mid = mid->nextSibling;
  for (int i = 0; i < 6; ++i) {
    xmlNode* e = xmlNewNode(nullptr, X("i"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(xmlNewProp(e, X("n"), X(std::to_string(first_new + i).c_str())), nullptr);
    ASSERT_NE(xmlAddNextSibling(mid, e), nullptr);
    mid = i % 2 == 0 ? e : mid;
  }
}

TEST(XPathEval, LongChildListsOutOfMemoryOrder) {
  // Built through the tree interface.
  xmlDoc* doc = xmlNewDoc(X("1.0"));
  ASSERT_NE(doc, nullptr);
  xmlNode* r = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
  ASSERT_NE(r, nullptr);
  xmlDocSetRootElement(doc, r);
  xmlNs* ns = xmlNewNs(r, X("urn:a"), X("a"));
  ASSERT_NE(ns, nullptr);
  for (int n = 1; n <= 70; ++n) {
    xmlNode* e = xmlNewDocNode(doc, n % 9 == 0 ? ns : nullptr, X(n % 11 == 0 ? "j" : "i"), nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(xmlNewProp(e, X("n"), X(std::to_string(n).c_str())), nullptr);
    ASSERT_NE(xmlAddChild(r, e), nullptr);
    xmlNode* between = n % 4 == 0   ? xmlNewComment(X("c"))
                       : n % 6 == 0 ? xmlNewDocPI(doc, X("p"), nullptr)
                       : n % 3 == 0 ? nullptr
                                    : xmlNewText(X("\n  "));
    if (between != nullptr) {
      ASSERT_NE(xmlAddChild(r, between), nullptr);
    }
  }
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  ASSERT_NE(ctxt, nullptr);
  check_list_walks(ctxt, r, "/r");
  shuffle_list(r, 100);
  check_list_walks(ctxt, r, "/r");
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);

  // Parsed, then rearranged.
  doc = load_fixture("lists.xml");
  ASSERT_NE(doc, nullptr);
  ctxt = xmlXPathNewContext(doc);
  ASSERT_NE(ctxt, nullptr);
  xmlNode* l1 = xmlDocGetRootElement(doc)->firstChild;
  while (l1 != nullptr && l1->type != XML_ELEMENT_NODE) l1 = l1->nextSibling;
  ASSERT_NE(l1, nullptr);
  check_list_walks(ctxt, l1, "/r/l1");
  shuffle_list(l1, 200);
  check_list_walks(ctxt, l1, "/r/l1");
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
}

// A host's lists of element children, answered through the child-list
// hooks: the lists the evaluation offers are kept (with a copy of their
// own made on demand when `make` is set); `stale` answers with lists that
// miss one of the first elements, as a host that missed an edit would.
struct HostLists {
  std::map<const xmlNode*, std::vector<xmlNode*>> lists;
  int lookups = 0, offers = 0;
  bool make = false, stale = false;
};

xmlNodePtr const* host_list(void* data, xmlNodePtr parent, int* count) {
  auto* h = static_cast<HostLists*>(data);
  ++h->lookups;
  auto it = h->lists.find(parent);
  if (it == h->lists.end()) {
    if (!h->make) return nullptr;
    it = h->lists.emplace(parent, std::vector<xmlNode*>()).first;
    for (xmlNode* c = parent->firstChild; c != nullptr; c = c->nextSibling)
      if (c->type == XML_ELEMENT_NODE) it->second.push_back(c);
    if (h->stale) it->second.erase(it->second.begin() + 2);
  }
  *count = static_cast<int>(it->second.size());
  return it->second.data();
}

void host_keep(void* data, xmlNodePtr parent, xmlNodePtr const* list, int count) {
  auto* h = static_cast<HostLists*>(data);
  ++h->offers;
  h->lists[parent].assign(list, list + count);
}

// Long child lists taken from the host's lists give what the walk over the
// links gives; the list the evaluation offers is the exact list; a host
// list that disagrees with the links is not used.
TEST(XPathEval, HostChildLists) {
  xmlDoc* doc = load_fixture("lists.xml");
  ASSERT_NE(doc, nullptr);
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  ASSERT_NE(ctxt, nullptr);
  xmlNode* l1 = xmlDocGetRootElement(doc)->firstChild;
  while (l1 != nullptr && l1->type != XML_ELEMENT_NODE) l1 = l1->nextSibling;
  ASSERT_NE(l1, nullptr);
  HostLists h;
  xmlXPathSetChildListFunc(host_list, host_keep, &h);
  check_list_walks(ctxt, l1, "/r/l1");  // offered once, then answered from it
  EXPECT_EQ(h.offers, 1);
  EXPECT_GT(h.lookups, 1);
  std::vector<xmlNode*> walked;
  for (xmlNode* c = l1->firstChild; c != nullptr; c = c->nextSibling)
    if (c->type == XML_ELEMENT_NODE) walked.push_back(c);
  EXPECT_EQ(h.lists[l1], walked);
  shuffle_list(l1, 200);
  h.lists.clear();
  h.make = true;
  check_list_walks(ctxt, l1, "/r/l1");
  h.lists.clear();
  h.stale = true;
  check_list_walks(ctxt, l1, "/r/l1");
  xmlXPathSetChildListFunc(nullptr, host_keep, &h);
  h.lookups = h.offers = 0;
  check_list_walks(ctxt, l1, "/r/l1");
  EXPECT_EQ(h.lookups + h.offers, 0);
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
}

// Elements and attributes added through the tree interface may carry names
// of their own rather than the document's shared ones: the quick paths,
// which match names by address once they have seen one, still match them.
TEST(XPathEval, QuickPredicatesOnAddedNodes) {
  xmlDoc* doc = load_fixture("quick.xml");
  ASSERT_NE(doc, nullptr);
  xmlNode* s = xmlNewNode(nullptr, X("s"));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(xmlNewProp(s, X("id"), X("9999")), nullptr);
  ASSERT_NE(xmlNewProp(s, X("k"), X("256")), nullptr);
  ASSERT_NE(xmlAddChild(xmlDocGetRootElement(doc), s), nullptr);
  xmlXPathContext* ctxt = xmlXPathNewContext(doc);
  ASSERT_NE(ctxt, nullptr);
  EXPECT_EQ(eval_text(ctxt, "sum(//*[@id='9999']/@k)"), "n:483");
  EXPECT_EQ(eval_text(ctxt, "sum(/r/s[position() mod 2 = 1]/@k)"), "n:277");
  xmlXPathFreeContext(ctxt);
  xmlFreeDoc(doc);
}

constexpr Case kValues[] = {
    {"1 div 0", "n:Infinity"},
    {"-1 div 0", "n:-Infinity"},
    {"0 div 0", "n:NaN"},
    {"5 mod 0", "n:NaN"},
    {"5 mod 2", "n:1"},
    {"-5 mod 2", "n:-1"},
    {"5.5 mod 2", "n:1.5"},
    {"-0 = 0", "b:true"},
    {"1 div -0", "n:-Infinity"},
    {"string(-0)", "s:0"},
    {"0 div 0 != 0 div 0", "b:true"},
    {"0 div 0 = 0 div 0", "b:false"},
    {"1 + 2 * 3", "n:7"},
    {"(1 + 2) * 3", "n:9"},
    {"10 div 4", "n:2.5"},
    {"--1", "n:1"},
    {"---1", "n:-1"},
    {"2 - -1", "n:3"},
    {"2-1", "n:1"},
    {"- '3'", "n:-3"},
    {"1 < 2 < 3", "b:true"},
    {"3 > 2 > 1", "b:false"},
    {"1 <= 1", "b:true"},
    {"1 >= 2", "b:false"},
    {"'a' = 'a'", "b:true"},
    {"1 = '1'", "b:true"},
    {"1 = ' 1 '", "b:true"},
    {"true() = 'x'", "b:true"},
    {"false() = ''", "b:true"},
    {"1 < '2'", "b:true"},
    {"'abc' < 'abd'", "b:false"},
    {"true() > false()", "b:true"},
    {"1 = 1 = true()", "b:true"},
    {"true() and false()", "b:false"},
    {"false() or 1", "b:true"},
    {"true() or $undefined", "b:true"},
    {"false() and $undefined", "b:false"},
    {"not(1)", "b:false"},
    {"not('')", "b:true"},
    {"boolean('')", "b:false"},
    {"boolean(0 div 0)", "b:false"},
    {"round(2.5)", "n:3"},
    {"round(-2.5)", "n:-2"},
    {"round(-0.4)", "n:0"},
    {"1 div round(-0.4)", "n:-Infinity"},
    {"1 div round(-0.5)", "n:-Infinity"},
    {"round(0 div 0)", "n:NaN"},
    {"round(1 div 0)", "n:Infinity"},
    {"floor(-1.5)", "n:-2"},
    {"ceiling(1.2)", "n:2"},
    {"ceiling(-0.5)", "n:0"},
    {"substring('12345', 1.5, 2.6)", "s:234"},
    {"substring('12345', 0, 3)", "s:12"},
    {"substring('12345', -42, 1 div 0)", "s:12345"},
    {"substring('12345', 0 div 0, 3)", "s:"},
    {"substring('12345', 1, 0 div 0)", "s:"},
    {"substring('12345', -1 div 0, 1 div 0)", "s:"},
    {"substring('abc', 2)", "s:bc"},
    {"substring('abc', 1.5)", "s:bc"},
    {"substring('', 1)", "s:"},
    {"substring('h\xC3\xA9llo', 2, 2)", "s:\xC3\xA9l"},
    {"translate('bar', 'abc', 'ABC')", "s:BAr"},
    {"translate('--aaa--', 'abc-', 'ABC')", "s:AAA"},
    {"translate('h\xC3\xA9', '\xC3\xA9', 'e')", "s:he"},
    {"concat('a', 'b', 'c')", "s:abc"},
    {"concat(1, true(), 'x')", "s:1truex"},
    {"string-length('\xC3\xA9')", "n:1"},
    {"string-length('')", "n:0"},
    {"normalize-space('  a \t b  ')", "s:a b"},
    {"normalize-space('')", "s:"},
    {"starts-with('abc', 'ab')", "b:true"},
    {"starts-with('abc', 'b')", "b:false"},
    {"contains('abc', '')", "b:true"},
    {"contains('abc', 'bc')", "b:true"},
    {"substring-before('a/b/c', '/')", "s:a"},
    {"substring-before('abc', 'x')", "s:"},
    {"substring-after('a/b/c', '/')", "s:b/c"},
    {"substring-after('abc', '')", "s:abc"},
    {"substring-after('abc', 'x')", "s:"},
    {"string(1e10)", "s:1e+10"},
    {"string(0.1)", "s:0.1"},
    {"string(2147483647)", "s:2.147483647e+09"},
    {"string(1 div 3)", "s:0.333333333333333"},
    {"number('  12  ')", "n:12"},
    {"number('1e3')", "n:1000"},
    {"number('+1')", "n:NaN"},
    {"number('.')", "n:NaN"},
    {"number('')", "n:NaN"},
    {"number('1.')", "n:1"},
    {"number('-.5')", "n:-0.5"},
    {"number(true())", "n:1"},
    {"string(true())", "s:true"},
    {"'a' | 'b'", "error 11"},
    {"1.0", "n:1"},
    {".5 + .25", "n:0.75"},
    {"0.000000000000000000000000001 * 1e27", "n:1"},
};

TEST(XPathEval, ValuesFunctionsAndArithmetic) {
  run_table("mixed.xml", kValues, std::size(kValues));
}

}  // namespace
}  // namespace qxtest
