#!/bin/sh
# Checks the tools and libraries the build needs ("bench" as argument adds
# what the benchmarks link: Google Benchmark and the peer parsers). Missing
# ones are named with the one apt-get line that installs them; under
# CI=true (or with INSTALL_DEPS=1) they are installed.
missing=""
need_cmd() { command -v "$1" >/dev/null 2>&1 || missing="$missing $2"; }
need_pkg() { dpkg -s "$1" >/dev/null 2>&1 || missing="$missing $1"; }
need_cmd cmake cmake
need_cmd ninja ninja-build
need_cmd g++ g++
need_cmd pkg-config pkg-config
need_cmd python3 python3
need_cmd xz xz-utils
need_pkg libgtest-dev
need_pkg liblzma-dev
need_pkg pybind11-dev
need_pkg python3-dev
need_pkg python3-pytest
need_pkg python3-dask
need_pkg python3-distributed
if [ "$1" = "bench" ]; then
  need_pkg libbenchmark-dev
  need_pkg libexpat1-dev
  need_pkg libpugixml-dev
  need_pkg libgumbo-dev
fi
[ -z "$missing" ] && exit 0
line="apt-get install -y$missing"
if [ "$CI" = "true" ] || [ "$INSTALL_DEPS" = "1" ]; then
  echo "installing:$missing"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive $line || exit 1
  exit 0
fi
echo "missing build dependencies; install them with:"
echo "  $line"
exit 1
