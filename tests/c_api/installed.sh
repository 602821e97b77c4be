#!/bin/sh
# Installs the build into a scratch prefix, then builds and runs a C
# program through pkg-config and a CMake project through find_package.
set -e
src=$1
build=$2
cc=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -1 | xargs dirname)
export PKG_CONFIG_PATH="$libdir/pkgconfig"
"$cc" -std=c11 -Wall -Wextra -Werror "$src/tests/c_api/hello.c" -o "$prefix/hello" \
  $(pkg-config --cflags --libs quarnix)
LD_LIBRARY_PATH="$libdir" "$prefix/hello"
mkdir "$prefix/cmake-probe"
cat > "$prefix/cmake-probe/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.20)
project(probe C)
find_package(quarnix REQUIRED)
add_executable(hello "$src/tests/c_api/hello.c")
target_link_libraries(hello quarnix::quarnix)
CM
cmake -S "$prefix/cmake-probe" -B "$prefix/cmake-probe/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cmake-probe/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/cmake-probe/build/hello"
"$prefix/bin/quarnix" --version
