#!/bin/sh
# Runs every fuzz target (fuzz/fuzz_<name>.cpp) against its corpus.
# With clang and its libFuzzer runtime: coverage-guided runs of
# FUZZ_SECONDS each under AddressSanitizer and UndefinedBehaviorSanitizer;
# new inputs go to $FUZZ_BUILD/corpus-<name>/, crashers to
# $FUZZ_BUILD/artifacts-<name>/ (minimise them and add them to
# fuzz/corpus/<name>/ once fixed). Without clang: FUZZ_ITERATIONS mutation
# runs of each target with the fallback driver.
# Usage: tools/fuzz.sh [TARGET...]   (default: every target)
cd "$(dirname "$0")/.." || exit 1
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_ITERATIONS=${FUZZ_ITERATIONS:-20000}
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
ASAN_BUILD=${ASAN_BUILD:-build-asan}
JOBS=${JOBS:-2}
targets="$*"
[ -n "$targets" ] || targets=$(ls fuzz/fuzz_*.cpp | sed 's#fuzz/fuzz_##; s#\.cpp$##')

have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  dir=$(clang++ -print-resource-dir 2>/dev/null) || return 1
  ls "$dir"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1
}

status=0
if have_libfuzzer; then
  cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNIX_SANITIZE=ON -DQUARNIX_LIBFUZZER=ON >/dev/null || exit 1
  for t in $targets; do
    cmake --build "$FUZZ_BUILD" -j "$JOBS" --target "fuzz_$t" || exit 1
  done
  for t in $targets; do
    mkdir -p "$FUZZ_BUILD/corpus-$t" "$FUZZ_BUILD/artifacts-$t"
    echo "fuzz $t: $FUZZ_SECONDS s (libFuzzer)"
    "$FUZZ_BUILD/fuzz/fuzz_$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/artifacts-$t/" \
      "$FUZZ_BUILD/corpus-$t" "fuzz/corpus/$t" 2>"$FUZZ_BUILD/fuzz-$t.log"
    rc=$?
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$FUZZ_BUILD/fuzz-$t.log" | tail -3
    if [ $rc -ne 0 ]; then
      echo "fuzz $t: failed (log: $FUZZ_BUILD/fuzz-$t.log)"; status=1
    fi
  done
else
  echo "clang's libFuzzer runtime not found: mutation runs instead"
  cmake -S . -B "$ASAN_BUILD" -G Ninja -DQUARNIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 1
  for t in $targets; do
    cmake --build "$ASAN_BUILD" -j "$JOBS" --target "fuzz_${t}_mutate" || exit 1
    echo "fuzz $t: $FUZZ_ITERATIONS iterations"
    "$ASAN_BUILD/fuzz/fuzz_${t}_mutate" "fuzz/corpus/$t" "$FUZZ_ITERATIONS" 1 \
      "$ASAN_BUILD/fuzz-$t.bin" || status=1
  done
fi
exit $status
