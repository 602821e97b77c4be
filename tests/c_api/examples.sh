#!/bin/sh
# Installs the build into a scratch prefix, then compiles every C program
# in examples/ against it through pkg-config, runs it, and compares its
# standard output with examples/<name>.out when that file exists.
src=$1
build=$2
cc=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -1 | xargs dirname)
export PKG_CONFIG_PATH="$libdir/pkgconfig"
fail=0
for c in "$src"/examples/*.c; do
  name=$(basename "$c" .c)
  if ! "$cc" -std=c11 -Wall -Wextra -Werror -pthread "$c" -o "$prefix/$name" \
      $(pkg-config --cflags --libs quarnix); then
    echo "FAIL $name: does not compile"; fail=1; continue
  fi
  (cd "$src/examples" && LD_LIBRARY_PATH="$libdir" "$prefix/$name") >"$prefix/$name.got" 2>"$prefix/$name.err"
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: exit status $rc"; cat "$prefix/$name.err"; fail=1; continue
  fi
  if [ -f "$src/examples/$name.out" ] && ! diff -u "$src/examples/$name.out" "$prefix/$name.got"; then
    echo "FAIL $name: output differs"; fail=1; continue
  fi
  echo "ok   $name"
done
exit $fail
