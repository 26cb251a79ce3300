# Thin driver over CMake: every target installs what is missing first.
JOBS ?= $(shell nproc)
NATIVE := build/native
ASAN := build/asan
WIN32 := build/win32
BENCH := build/bench
TOOL := $(NATIVE)/bin/tavrelo

.PHONY: all setup native asan win32 test test-native test-asan test-wine demo bench clean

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

win32: setup
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DTAVRELO_NATIVE_TOOL=$(abspath $(TOOL)) >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

test-native: native
	@cd $(NATIVE) && ctest -j $(JOBS) --output-on-failure

test-asan: asan
	@cd $(ASAN) && ctest -j $(JOBS) --output-on-failure

test-wine: native win32
	@bash scripts/check-dll.sh $(WIN32)/bin/Tavrelo.dll exports
	@cd $(WIN32) && ctest -j $(JOBS) --output-on-failure

test: test-native test-asan test-wine

demo: native
	@bash scripts/demo.sh $(NATIVE)/bin samples/astronaut.png out

bench: setup
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRELO_BENCH=ON -DTAVRELO_TESTS=OFF >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@$(BENCH)/bin/tavrelo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
	@cmake --build $(WIN32) -j $(JOBS) --target tavrelo_dll_bench
	@cd $(WIN32)/bin && WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
	  WINEPREFIX=$(abspath $(WIN32))/wineprefix wine tavrelo_dll_bench.exe

clean:
	rm -rf build out
