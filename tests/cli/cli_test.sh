#!/bin/sh
# The quarnix tool end to end: exit statuses, the error report layout,
# standard input, formatting, re-encoding and output files.
tool=$1
data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expect() {  # expect NAME WANT GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  want: $2"; echo "  got:  $3"; fail=1
  else
    echo "ok   $1"
  fi
}

"$tool" check "$data/hello.xml"; expect "check good" 0 $?
"$tool" check "$data/hello.xml" "$data/broken.xml" 2>"$tmp/err"; expect "check bad" 1 $?
expect "report line" "$data/broken.xml:4:30: fatal: Opening and ending tag mismatch: item line 4 and itm" \
  "$(head -1 "$tmp/err")"
expect "source line" "  <item sku=\"B-2\">three</itm>" "$(sed -n 2p "$tmp/err")"
expect "caret" "                            ^" "$(sed -n 3p "$tmp/err")"

printf '<a><b>x</b></a>' | "$tool" check -; expect "stdin" 0 $?
printf '<a>' | "$tool" check - 2>/dev/null; expect "stdin bad" 1 $?
printf '<a>&undefined;</a>' | "$tool" check --recover - 2>/dev/null; expect "recover still fails" 1 $?
printf '<a xmlns:p="urn:u" xmlns:q="urn:u" p:x="1" q:x="2"/>' | "$tool" check - 2>/dev/null
expect "namespace error" 1 $?
"$tool" check /nonexistent/file.xml 2>/dev/null; expect "missing file" 1 $?
"$tool" check --bogus "$data/hello.xml" 2>/dev/null; expect "bad option" 2 $?

printf '<a><b>t</b><c/></a>' > "$tmp/in.xml"
expect "format" "$(printf '<?xml version="1.0"?>\n<a>\n   <b>t</b>\n   <c/>\n</a>')" \
  "$("$tool" format --indent 3 "$tmp/in.xml")"
expect "cat" "$(printf '<?xml version="1.0"?>\n<a><b>t</b><c/></a>')" "$("$tool" cat "$tmp/in.xml")"
printf '<a>caf\303\251 \342\202\254</a>' > "$tmp/u.xml"
"$tool" cat --encoding ISO-8859-1 -o "$tmp/out.xml" "$tmp/u.xml"; expect "cat -o" 0 $?
expect "re-encoded" "$(printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<a>caf\351 &#8364;</a>')" \
  "$(cat "$tmp/out.xml")"
"$tool" cat --encoding NO-SUCH-ENCODING "$tmp/u.xml" 2>/dev/null; expect "unknown encoding" 1 $?

# Unreadable inputs are the command's errors, with the system's reason; the
# run goes on and ends with a summary.
"$tool" check /nonexistent/file.xml "$tmp" "$data/hello.xml" 2>"$tmp/err"; expect "unreadable" 1 $?
expect "missing reason" "quarnix: /nonexistent/file.xml: No such file or directory" "$(sed -n 1p "$tmp/err")"
expect "directory reason" "quarnix: $tmp: Is a directory" "$(sed -n 2p "$tmp/err")"
expect "summary" "quarnix check: 3 files, 2 failed" "$(sed -n 3p "$tmp/err")"

# Help comes from the manual page; the version reads as people write it.
expect "help" "usage: quarnix format [OPTIONS] FILE" "$("$tool" help format | head -1)"
expect "--help" "usage: quarnix check [OPTIONS] FILE..." "$("$tool" check --help | head -1)"
"$tool" help no-such-command 2>/dev/null; expect "help unknown" 2 $?
expect "version" "quarnix 2.14.5 (21405)" "$("$tool" --version)"
printf '<a x="1"><!--c--><b>t</b></a>' > "$tmp/d.xml"
expect "dump" "$(printf 'DOCUMENT\nversion=1.0\n  ELEMENT a\n    ATTRIBUTE x\n      TEXT\n        content=1\n    COMMENT\n      content=c\n    ELEMENT b\n      TEXT\n        content=t')" \
  "$("$tool" dump "$tmp/d.xml" | grep -v '^URL=' | sed 's/TEXT .*/TEXT/')"
printf '<!DOCTYPE a [<!ENTITY e "v">]><a>&e;</a>' > "$tmp/e.xml"
expect "dump --entities" "$(printf 'DOCUMENT\nEntities in internal subset\ne : INTERNAL GENERAL, \n orig "v"\n content "v"\nNo entities in external subset')" \
  "$("$tool" dump --entities "$tmp/e.xml")"
expect "dump --dtd" "$(printf 'DTD(a)\n  ENTITYDECL(e), internal\n   content=v\n    TEXT\n      content=v')" \
  "$("$tool" dump --dtd "$tmp/e.xml")"
"$tool" dump 2>/dev/null; expect "dump no file" 2 $?
"$tool" check --tree-check "$tmp/d.xml"; expect "tree check" 0 $?
expect "tree check quiet" "" "$("$tool" check --tree-check "$tmp/d.xml")"
# Catalogs: create a file, add entries, resolve through it, remove, dump.
cat="$tmp/catalog.xml"
"$tool" catalog create "$cat"; expect "catalog create" 0 $?
"$tool" catalog create "$cat" 2>/dev/null; expect "catalog create existing" 1 $?
"$tool" catalog add public "-//Q//DTD X//EN" /local/x.dtd "$cat"; expect "catalog add" 0 $?
"$tool" catalog add rewriteSystem http://s.example/ /mirror/ "$cat"; expect "catalog add rewrite" 0 $?
expect "catalog resolve public" /local/x.dtd "$("$tool" catalog --catalog "$cat" resolve "-//Q//DTD X//EN")"
expect "catalog resolve rewrite" /mirror/a/b.dtd \
  "$(XML_CATALOG_FILES="$cat" "$tool" catalog resolve http://s.example/a/b.dtd)"
"$tool" catalog del "-//Q//DTD X//EN" "$cat"; expect "catalog del" 0 $?
"$tool" catalog --catalog "$cat" resolve "-//Q//DTD X//EN" 2>/dev/null; expect "catalog gone" 1 $?
expect "catalog dump" 1 "$("$tool" catalog --catalog "$cat" dump | grep -c '<rewriteSystem ')"
"$tool" catalog add nosuchtype a b "$cat" 2>/dev/null; expect "catalog bad type" 1 $?
"$tool" catalog frobnicate 2>/dev/null; expect "catalog bad action" 2 $?
# xpath: node sets one node per line, values as text, grep-like statuses.
x=tests/data/xpath
expect "xpath nodes" "$(printf '<i>3</i>\n<i>1.5</i>')" "$("$tool" xpath '//i[position() < 3]' "$x/mixed.xml")"
expect "xpath attributes" "$(printf 'id="p1"\nid="p2"')" "$("$tool" xpath '//@id' "$x/mixed.xml")"
expect "xpath count" "4" "$("$tool" xpath --count '//i' "$x/mixed.xml")"
expect "xpath value" "2.5" "$("$tool" xpath 'sum(//i[. = number(.)])' "$x/mixed.xml")"
expect "xpath ns" "urn:a" "$("$tool" xpath --ns p=urn:a 'string(//p:item/@p:k/../namespace::a)' "$x/ns.xml")"
expect "xpath var" "Bonjour<x>" "$("$tool" xpath --var v=p2 'string(//p[@id = $v])' "$x/mixed.xml")"
"$tool" xpath '//nothing' "$x/mixed.xml" >/dev/null; expect "xpath empty" 1 $?
"$tool" xpath '//p[1' "$x/mixed.xml" 2>"$tmp/err"; expect "xpath malformed" 2 $?
expect "xpath error line" "//p[1:5: Invalid predicate" "$(head -1 "$tmp/err")"
expect "xpath caret" "     ^" "$(sed -n 3p "$tmp/err")"
"$tool" xpath --count '//i' "$x/mixed.xml" /nonexistent.xml 2>"$tmp/err" >/dev/null
expect "xpath summary" "quarnix xpath: 2 files, 1 failed" "$(tail -1 "$tmp/err")"
# check streams: a document larger than any chunk, through a pipe, with
# the error reported at its line far from the start.
{ printf '<d>\n'; yes '<e a="1">text &amp; more</e>' | head -n 100000; printf '<bad></d>\n'; } |
  "$tool" check - 2>"$tmp/err"; expect "check large stream" 1 $?
expect "large stream report" "-:100002:10: fatal: Opening and ending tag mismatch: bad line 100002 and d" \
  "$(head -1 "$tmp/err")"
printf '<meta charset=utf-8><title>T</title><p class=x>caf\303\251<ul><li>a<li>b</ul>' > "$tmp/in.html"
expect "html" "$(printf '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN" "http://www.w3.org/TR/REC-html40/loose.dtd">\n<html><head><meta charset="utf-8"><title>T</title></head><body><p class="x">caf&eacute;</p><ul><li>a</li><li>b</li></ul></body></html>')" \
  "$("$tool" html "$tmp/in.html")"
expect "html --format" "$(printf '<ul>\n<li>a</li>\n<li>b</li>\n</ul>')" \
  "$("$tool" html --format "$tmp/in.html" | sed -n '/<ul>/,/<\/ul>/p')"
expect "html --encoding" "caf&#233;" \
  "$("$tool" html --encoding ASCII "$tmp/in.html" | grep -o 'caf[^<]*')"
expect "html --xml" '<html><head><meta charset="utf-8"/><title>T</title></head>' \
  "$("$tool" html --xml "$tmp/in.html" | grep -o '<html><head>.*</head>')"
"$tool" check --html "$tmp/in.html"; expect "check --html good" 0 $?
printf '<div><b>x</div></span>' > "$tmp/bad.html"
"$tool" check --html "$tmp/bad.html" 2>"$tmp/err"; expect "check --html bad" 1 $?
expect "html report" "$tmp/bad.html:1:16: error: Opening and ending tag mismatch: div and b" \
  "$(head -1 "$tmp/err")"
printf '<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]>\n<a><b/></a>' > "$tmp/v.xml"
printf '<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY>]>\n<a><c/></a>' > "$tmp/inv.xml"
"$tool" validate "$tmp/v.xml"; expect "validate good" 0 $?
"$tool" validate "$tmp/v.xml" "$tmp/inv.xml" 2>"$tmp/err"; expect "validate bad" 1 $?
expect "validate report" "$tmp/inv.xml:2:0: error: Element a content does not follow the DTD, expecting (b), got (c)" \
  "$(head -1 "$tmp/err")"
"$tool" check "$tmp/inv.xml"; expect "check without --valid" 0 $?
"$tool" check --valid "$tmp/v.xml"; expect "check --valid good" 0 $?
"$tool" check --valid "$tmp/inv.xml" 2>/dev/null; expect "check --valid bad" 1 $?
printf '<!ELEMENT a (b)><!ELEMENT b EMPTY>' > "$tmp/ext.dtd"
printf '<a><b/></a>' > "$tmp/nodtd.xml"
"$tool" validate --dtd "$tmp/ext.dtd" "$tmp/nodtd.xml"; expect "validate --dtd" 0 $?
"$tool" validate --dtd "$tmp/ext.dtd" "$tmp/inv.xml" 2>/dev/null; expect "validate --dtd bad" 1 $?
"$tool" validate "$tmp/nodtd.xml" 2>/dev/null; expect "validate without DTD" 1 $?
"$tool" validate --dtd 2>/dev/null; expect "validate usage" 2 $?

# c14n: canonical form of a whole document, with comments, of a subset,
# exclusive with an inclusive prefix.
printf '<!--top--><r xmlns:u="urn:u" xmlns:v="urn:v" b="2" a="1"><!--in--><u:e/></r>' > "$tmp/c.xml"
expect "c14n" '<r xmlns:u="urn:u" xmlns:v="urn:v" a="1" b="2"><u:e></u:e></r>' "$("$tool" c14n "$tmp/c.xml")"
expect "c14n comments" "$(printf '<!--top-->\n<r xmlns:u="urn:u" xmlns:v="urn:v" a="1" b="2"><!--in--><u:e></u:e></r>')" \
  "$("$tool" c14n --with-comments "$tmp/c.xml")"
expect "c14n xpath" '<u:e xmlns:u="urn:u" xmlns:v="urn:v"></u:e>' \
  "$("$tool" c14n --xpath '//*[local-name()="e"] | //*[local-name()="e"]/namespace::*' "$tmp/c.xml")"
expect "c14n exclusive" '<u:e xmlns:u="urn:u"></u:e>' \
  "$("$tool" c14n --exclusive --xpath '//*[local-name()="e"] | //*[local-name()="e"]/namespace::*' "$tmp/c.xml")"
expect "c14n inclusive-ns" '<u:e xmlns:u="urn:u" xmlns:v="urn:v"></u:e>' \
  "$("$tool" c14n --exclusive --inclusive-ns v --xpath '//*[local-name()="e"] | //*[local-name()="e"]/namespace::*' "$tmp/c.xml")"
printf '<r xmlns:p="rel"/>' > "$tmp/rel.xml"
"$tool" c14n "$tmp/rel.xml" >/dev/null 2>&1; expect "c14n relative namespace" 1 $?
"$tool" c14n --inclusive-ns a "$tmp/c.xml" 2>/dev/null; expect "c14n usage" 2 $?

# xinclude: inclusions processed and written; errors fail the run but the
# document is still written; check and format take --xinclude.
xi=tests/data/xinclude
expect "xinclude" "$(printf '<?xml version="1.0"?>\n<doc xmlns:xi="http://www.w3.org/2001/XInclude"><p>hello</p></doc>')" \
  "$("$tool" xinclude "$xi/xml.xml")"
"$tool" xinclude "$xi/loop-a.xml" >/dev/null 2>"$tmp/err"; expect "xinclude loop" 1 $?
expect "xinclude loop message" "inclusion loop detected" "$(head -1 "$tmp/err" | sed 's/.*error: //')"
"$tool" check --xinclude "$xi/nofallback.xml" 2>/dev/null; expect "check --xinclude" 1 $?
"$tool" check "$xi/nofallback.xml"; expect "check without --xinclude" 0 $?
expect "format --xinclude" "$(printf '<?xml version="1.0"?>\n<doc xmlns:xi="http://www.w3.org/2001/XInclude">\n  <p>hello</p>\n</doc>')" \
  "$("$tool" format --xinclude "$xi/xml.xml")"

# stream: one line per node from the reader; --pattern picks nodes.
printf '<doc>\n <item id="1">a\tb</item><item/><!--c--></doc>' > "$tmp/s.xml"
expect "stream" "$(printf '0 1 doc\n1 13 #text \\n \n1 1 item\n2 3 #text a\\tb\n1 15 item\n1 1 item\n1 8 #comment c\n0 15 doc')" \
  "$("$tool" stream "$tmp/s.xml")"
expect "stream --pattern" "$(printf '1 1 item\n1 1 item')" "$("$tool" stream --pattern //item "$tmp/s.xml")"
"$tool" stream --pattern 'a[' "$tmp/s.xml" 2>/dev/null; expect "stream bad pattern" 2 $?
printf '<a><b></a>' | "$tool" stream - >/dev/null 2>"$tmp/err"; expect "stream bad input" 1 $?
expect "stream report" "-:1:11: fatal: Opening and ending tag mismatch: b line 1 and a" "$(head -1 "$tmp/err")"

# An unknown option names the command's own options, from the manual.
"$tool" format --bogus "$data/hello.xml" 2>"$tmp/err"; expect "unknown option" 2 $?
expect "options named" "options of format: --indent N --no-indent --encoding NAME -o FILE and the parser options (quarnix help format)" \
  "$(sed -n 2p "$tmp/err")"
"$tool" validate "$data/hello.xml" "$data/broken.xml" 2>"$tmp/err"; expect "validate several" 1 $?
expect "validate summary" "quarnix validate: 2 files, 2 failed" "$(tail -1 "$tmp/err")"
# Rule-based validation: the lines of failed asserts and fired reports on
# standard output, a verdict per failing file and a summary.
cat > "$tmp/r.sch" <<'SCH'
<schema xmlns="http://purl.oclc.org/dsdl/schematron">
  <pattern id="p"><rule context="item">
    <assert test="@qty &gt; 0">no quantity for <value-of select="string(@sku)"/></assert>
    <report test="@qty &gt; 9"><name/> is large</report>
  </rule></pattern>
</schema>
SCH
printf '<order>\n<item sku="a" qty="0"/>\n<item sku="b" qty="12"/>\n</order>\n' > "$tmp/o.xml"
printf '<order><item sku="a" qty="1"/></order>' > "$tmp/ok.xml"
expect "schematron lines" "$(printf '/order/item[1] line 2: no quantity for a\n/order/item[2] line 3: item is large')" \
  "$("$tool" schematron "$tmp/r.sch" "$tmp/o.xml" 2>/dev/null)"
"$tool" schematron "$tmp/r.sch" "$tmp/o.xml" >/dev/null 2>&1; expect "schematron fails" 1 $?
expect "schematron quiet" "/order/item[1] line 2: no quantity for a" \
  "$("$tool" schematron --quiet "$tmp/r.sch" "$tmp/o.xml" 2>/dev/null)"
"$tool" schematron "$tmp/r.sch" "$tmp/ok.xml"; expect "schematron passes" 0 $?
"$tool" schematron "$tmp/r.sch" "$tmp/ok.xml" "$tmp/o.xml" >/dev/null 2>"$tmp/err"
expect "schematron summary" "quarnix schematron: 2 files, 1 failed" "$(tail -1 "$tmp/err")"
printf '<schema xmlns="http://purl.oclc.org/dsdl/schematron"/>' > "$tmp/bad.sch"
"$tool" schematron "$tmp/bad.sch" "$tmp/ok.xml" 2>"$tmp/err"; expect "schematron bad schema" 1 $?
expect "schematron schema error" "$tmp/bad.sch:1:0: error: The schematron document '$tmp/bad.sch' has no pattern" \
  "$(head -1 "$tmp/err")"
"$tool" schematron "$tmp/r.sch" 2>/dev/null; expect "schematron usage" 2 $?
exit $fail
