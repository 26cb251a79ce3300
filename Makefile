# Thin driver over CMake: every target installs what is missing first.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
NATIVE := build/native
ASAN := build/asan
TSAN := build/tsan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
WIN32 := build/win32
BENCH := build/bench
TOOL := $(NATIVE)/bin/tavrelo

.PHONY: all setup native asan tsan fuzz-build win32 test test-native test-asan test-tsan \
	test-wine wine-prefix test-fuzz test-generated fuzz demo bench clean

all: native

setup:
	@bash scripts/setup.sh

native: setup
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

asan: setup
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DTAVRELO_CLI=OFF \
	  -DTAVRELO_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

tsan: setup
	@cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRELO_CLI=OFF \
	  -DTAVRELO_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target tavrelo_tests

fuzz-build: setup
	@cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTAVRELO_FUZZ=ON -DTAVRELO_SANITIZE=address,undefined \
	  -DTAVRELO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

win32: setup
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DTAVRELO_NATIVE_TOOL=$(abspath $(TOOL)) >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

test-native: native
	@cd $(NATIVE) && ctest -j $(JOBS) --output-on-failure

test-asan: asan
	@cd $(ASAN) && ctest -j $(JOBS) --output-on-failure

# The concurrency tests under ThreadSanitizer.
test-tsan: tsan
	@$(TSAN)/bin/tavrelo_tests --gtest_filter='Concurrency*:FpuState*' --gtest_brief=1
	@echo "tsan: concurrency tests passed"

# Every kept input once (the regressions first), then a short fuzzing run.
test-fuzz: fuzz-build
	@$(FUZZ)/bin/tavrelo_fuzz -runs=0 -artifact_prefix=$(FUZZ)/ tests/fuzz/regressions tests/fuzz/corpus 2>&1 | tail -1
	@rm -rf $(FUZZ)/corpus && mkdir -p $(FUZZ)/corpus && cp tests/fuzz/corpus/* $(FUZZ)/corpus/
	@cd $(FUZZ) && bin/tavrelo_fuzz -max_total_time=60 -print_final_stats=0 corpus 2>&1 | tail -1

# Fuzzing for FUZZ_SECONDS on FUZZ_JOBS workers; findings land in build/fuzz.
fuzz: fuzz-build
	@mkdir -p $(FUZZ)/corpus && cp -n tests/fuzz/corpus/* $(FUZZ)/corpus/
	@cd $(FUZZ) && bin/tavrelo_fuzz -jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS) \
	  -max_total_time=$(FUZZ_SECONDS) corpus $(CURDIR)/tests/fuzz/regressions 2>&1 | tail -3

WINE_ENV = WINEPREFIX=$(abspath $(WIN32))/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The Wine prefix is made once, before the suites start Wine in parallel:
# processes that race to create it can fail.
wine-prefix:
	@$(WINE_ENV) wineboot --init >/dev/null 2>&1; $(WINE_ENV) wineserver -w

test-wine: native win32 wine-prefix
	@bash scripts/check-dll.sh $(WIN32)/bin/Tavrelo.dll exports
	@cd $(WIN32) && ctest -j $(JOBS) --output-on-failure

test: test-generated test-native test-asan test-tsan test-wine test-fuzz

# The committed generated files are what their generators write.
test-generated: setup
	@bash scripts/check-generated.sh

demo: native
	@bash scripts/demo.sh $(NATIVE)/bin samples/astronaut.png out

# BENCH_FILTER=median times only the cases (and peers) whose names match.
BENCH_FILTER ?=
bench: setup
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRELO_BENCH=ON -DTAVRELO_TESTS=OFF >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@rm -f $(BENCH)/targets.txt
	@$(BENCH)/bin/tavrelo_bench --benchmark_repetitions=3 --benchmark_min_time=0.2 \
	  --benchmark_report_aggregates_only=true $(if $(BENCH_FILTER),--benchmark_filter='$(BENCH_FILTER)') \
	  --times $(BENCH)/native-times.txt --targets $(BENCH)/targets.txt
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	@cmake --build $(WIN32) -j $(JOBS) --target tavrelo_dll_bench
	@$(MAKE) wine-prefix
	@cd $(WIN32)/bin && $(WINE_ENV) wine tavrelo_dll_bench.exe $(if $(BENCH_FILTER),--filter '$(BENCH_FILTER)') \
	  --times 'Z:$(abspath $(BENCH))/native-times.txt' --targets 'Z:$(abspath $(BENCH))/targets.txt'
	@bash scripts/bench-summary.sh $(BENCH)/targets.txt

clean:
	rm -rf build out
