#!/bin/sh
# What `make run` shows: the tool at work on the bundled samples.
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.." || exit 1
run() { echo "\$ quarnix $*"; "$tool" "$@"; echo "(exit status $?)"; echo; }
run --version
run features
run check samples/hello.xml
run check samples/broken.xml
run format --indent 4 samples/hello.xml
run cat --noent --dtdattr --encoding UTF-8 samples/entities.xml
run xpath --ns h=urn:example:hello 'string(//h:to)' samples/hello.xml
exit 0
