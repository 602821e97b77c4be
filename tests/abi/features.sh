#!/bin/sh
# Every feature `quarnix features` answers yes for has its code in the
# library: a representative function of the feature is exported. And the
# reverse: an exported feature is not answered no.
tool=$1
lib=$2
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
fail=0
while read -r name symbol; do
  answer=$("$tool" features | awk -v n="$name" '$1 == n {print $2}')
  if printf '%s\n' "$syms" | grep -qx "$symbol"; then built=yes; else built=no; fi
  if [ "$answer" != "$built" ]; then
    echo "FAIL $name: features says '$answer', $symbol is $([ $built = yes ] || echo not) exported"
    fail=1
  fi
done <<TABLE
threads xmlNewMutex
tree xmlNewDoc
output xmlSaveDoc
push xmlParseChunk
reader xmlTextReaderRead
pattern xmlPatterncompile
writer xmlNewTextWriter
sax1 xmlSAXVersion
valid xmlValidateDocument
html htmlReadMemory
c14n xmlC14NDocDumpMemory
catalog xmlCatalogResolve
xpath xmlXPathEval
xpointer xmlXPtrEval
xinclude xmlXIncludeProcess
regexp xmlRegexpCompile
automata xmlNewAutomata
schemas xmlSchemaGetPredefinedType
schematron xmlSchematronParse
modules xmlModuleOpen
debug xmlDebugDumpDocument
relaxng xmlRelaxNGParse
TABLE
exit $fail
