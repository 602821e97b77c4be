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
exit $fail
