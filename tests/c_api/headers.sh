#!/bin/sh
# Every public header compiles alone as strict C11 and as C++.
set -e
incdir=$1
cc=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for h in "$incdir"/quarnix/*.h; do
  name=$(basename "$h")
  printf '#include <quarnix/%s>\nint qx_header_probe;\n' "$name" > "$tmp/probe.c"
  "$cc" -std=c11 -pedantic -Wall -Wextra -Werror -I"$incdir" -c "$tmp/probe.c" -o "$tmp/probe.o" ||
    { echo "header $name does not compile alone as C11"; exit 1; }
  c++ -std=c++20 -Wall -Wextra -Werror -x c++ -I"$incdir" -c "$tmp/probe.c" -o "$tmp/probe.o" ||
    { echo "header $name does not compile alone as C++"; exit 1; }
done
echo "all headers compile alone"
