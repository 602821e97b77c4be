# Convenience wrapper around the CMake build. `make run` and `make test`
# work on a fresh machine: missing packages are named (or installed when
# CI=true or INSTALL_DEPS=1).
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQUARNIX_WERROR=ON
endif

.PHONY: all deps build run test test-asan bench fuzz format install clean

all: build

deps:
	@sh tools/check-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@sh tools/run-samples.sh $(BUILD)/quarnix

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQUARNIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'c_api.pkgconfig|c_api.examples|abi.exports'

bench:
	@sh tools/check-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNIX_TESTS=OFF -DQUARNIX_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done
	@if ls $(BENCH_BUILD)/python/lib/quarnix*.so >/dev/null 2>&1; then \
	  PYTHONPATH=$(BENCH_BUILD)/python/lib $$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3 ) bench/bench_python.py; fi

# Coverage-guided runs of every fuzz target (libFuzzer under the
# sanitizers, FUZZ_SECONDS each); mutation runs (FUZZ_ITERATIONS) when
# clang is absent. FUZZ_TARGETS picks some.
FUZZ_SECONDS ?= 60
FUZZ_ITERATIONS ?= 20000
FUZZ_TARGETS ?=
fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_ITERATIONS=$(FUZZ_ITERATIONS) JOBS=$(JOBS) \
	  ASAN_BUILD=$(ASAN_BUILD) sh tools/fuzz.sh $(FUZZ_TARGETS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
