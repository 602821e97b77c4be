// Tree construction from tag soup: implied html/head/body, auto-closed
// elements, end-tag priorities, raw text, attributes and references, each
// parsed whole and pushed in 1- and 3-byte chunks.
#include <gtest/gtest.h>

#include "html/html_util.h"

namespace {

using qxtest::compact_doc;

struct TreeCase {
  const char* name;
  // The input is a string_view so it can hold a NUL byte: nul_byte gives an explicit length of 10.
  std::string_view input;
  const char* tree;
};

// Where an expected string continues with a plain character right after a hex escape, the literal
// is split there (as in "2", "AA", "b"), because a \x escape would otherwise take the following
// hex digits as part of its value.
constexpr TreeCase kCases[] = {
    {"unclosed_p", "<p>a<p>b", "html(body(p('a') p('b')))"},
    {"unclosed_li", "<ul><li>a<li>b</ul>", "html(body(ul(li('a') li('b'))))"},
    {"unclosed_td", "<table><tr><td>a<td>b</table>", "html(body(table(tr(td('a') td('b')))))"},
    {"unclosed_option", "<select><option>a<option>b</select>",
     "html(body(select(option('a') option('b'))))"},
    {"misnested_inline", "<div><b>x</div>y", "html(body(div(b('x')) 'y'))"},
    {"misnested_b_i", "<p><b><i>x</b>y</i>", "html(body(p(b(i('x')) 'y')))"},
    {"stray_end_tag", "<p>a</span>b</p>", "html(body(p('ab')))"},
    {"stray_br_end", "</br>x", "html(body('x'))"},
    {"table_without_tbody", "<table><tr><td>1</td></tr></table>", "html(body(table(tr(td('1')))))"},
    {"table_closes_div", "<table><div></table>x", "html(body(table(div) 'x'))"},
    {"div_does_not_close_table", "<div><table></div>x", "html(body(div(table('x'))))"},
    {"script_markup", "<script>if (a<b) document.write('<p>x</p>')</script>",
     "html(head(script({if (a<b) document.write('<p>x</p>')})))"},
    {"style_raw", "<style>a&lt;b</style>", "html(head(style({a&lt;b})))"},
    {"script_escaped", "<script><!--<script></script>--></script>",
     "html(head(script({<!--<script></script>-->})))"},
    {"textarea_rcdata", "<textarea>&lt;/textarea&gt;</textarea>",
     "html(body(textarea('</textarea>')))"},
    {"attrs_no_value_no_quotes", "<input disabled value=x name='a b' id=\"c\">",
     "html(body(input[disabled value=x name=a b id=c]))"},
    {"attr_duplicate", "<a href=1 href=2>x</a>", "html(body(a[href=1]('x')))"},
    {"attr_gt_in_quotes", "<a b='>'>x</a>", "html(body(a[b=>]('x')))"},
    {"entities_no_semicolon", "<p>&amp &lt;x&notit; &copy2</p>",
     "html(body(p('& <x\xC2\xACit; \xC2\xA9"
     "2')))"},
    {"entity_in_attr", "<a href='?a=1&notit=2&amp'>x</a>",
     "html(body(a[href=?a=1&notit=2&]('x')))"},
    {"numeric_refs", "<p>&#x80;&#0;&#xD800;&#65&#x41;</p>",
     "html(body(p('\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD"
     "AA')))"},
    {"no_html_head_body", "<title>t</title><p>x", "html(head(title('t')) body(p('x')))"},
    {"head_then_text", "<html><head><meta charset=utf-8>hello",
     "html(head(meta[charset=utf-8]) body('hello'))"},
    {"comments_and_bogus", "<!--c--><?pi x?><p>a<!x>b</1>",
     "<!--c--> <!--?pi x?--> html(body(p('a' <!--x--> 'b' <!--1-->)))"},
    {"doctype", "<!DOCTYPE html><p>x", "!html html(body(p('x')))"},
    {"misplaced_body", "<body><div><body/>x", "html(body(div('x')))"},
    {"cr_lf", "<p>a\r\nb\rc</p>", "html(body(p('a\nb\nc')))"},
    {"nul_byte", std::string_view("<p>a\0b</p>", 10),
     "html(body(p('a\xEF\xBF\xBD"
     "b')))"},
    {"uppercase_names", "<DIV CLASS=x>y</Div>", "html(body(div[class=x]('y')))"},
    {"plaintext", "<plaintext><b>x</b>", "html(body(plaintext({<b>x</b>})))"},
};

TEST(HtmlTree, TagSoup) {
  for (const TreeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string_view input = c.input;
    // The whole view, including any embedded NUL, goes to the parser.
    xmlDoc* doc = qxtest::read_html(input, HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(compact_doc(doc), c.tree);
    xmlFreeDoc(doc);
    // Pushing the same input 1 and 3 bytes at a time splits tags, references, CR LF pairs and
    // multi-byte sequences across chunk boundaries. The resulting tree must match the one from the
    // single whole-input parse.
    for (size_t chunk : {1, 3}) {
      SCOPED_TRACE(chunk);
      // push_html uses the same options as the whole parse, so any difference comes only from
      // chunking.
      xmlDoc* pushed = qxtest::push_html(input, HTML_PARSE_NODEFDTD | HTML_PARSE_NOERROR, chunk);
      ASSERT_NE(pushed, nullptr);
      EXPECT_EQ(compact_doc(pushed), c.tree);
      xmlFreeDoc(pushed);
    }
  }
}

}  // namespace
