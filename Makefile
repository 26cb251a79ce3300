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
WIN64 := build/win64
WINE_SUITES := wine-suites-win32 wine-suites-win64
BENCH := build/bench
TOOL := $(NATIVE)/bin/tavrelo
PYBUILD := build/python
PYVENV := $(PYBUILD)/venv

.PHONY: all setup native asan tsan fuzz-build win32 win64 test test-native test-asan test-tsan \
	test-wine test-wine64 test-windows $(WINE_SUITES) test-consumer test-fuzz test-generated fuzz \
	test-emulated test-native-emulated test-fuzz-python demo bench clean python-venv test-python dist test-dist check-reproducible

all: native

setup:
	@bash scripts/setup.sh

# Installed the Debian way, the library in the multiarch folder (the .deb
# is made from this tree).
native: setup
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_LIBDIR=lib/$(shell g++ -print-multiarch) >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

asan: setup
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DTAVRELO_CLI=OFF \
	  -DTAVRELO_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

tsan: setup
	@cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRELO_CLI=OFF \
	  -DTAVRELO_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target tavrelo_tsan_tests tavrelo_host_tests

fuzz-build: setup
	@cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTAVRELO_FUZZ=ON -DTAVRELO_SANITIZE=address,undefined \
	  -DTAVRELO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

# The two DLLs, each in its own tree: build/win32 for 32-bit hosts,
# build/win64 for 64-bit ones, each with its toolchain file;
# configure_windows sets up the tree $(1), for the builds and the benchmark.
TOOLCHAIN_win32 := cmake/mingw-i686.cmake
TOOLCHAIN_win64 := cmake/mingw-x86_64.cmake
configure_windows = cmake -S . -B $(1) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_$(notdir $(1))) -DTAVRELO_NATIVE_TOOL=$(abspath $(TOOL)) >/dev/null
win32: TREE := $(WIN32)
win64: TREE := $(WIN64)
win32 win64: setup
	@$(call configure_windows,$(TREE))
	@cmake --build $(TREE) -j $(JOBS)

test-native: native
	@cd $(NATIVE) && ctest -j $(JOBS) --output-on-failure

test-asan: asan
	@cd $(ASAN) && ctest -j $(JOBS) --output-on-failure

# The concurrency tests under ThreadSanitizer.
test-tsan: tsan
	@$(TSAN)/bin/tavrelo_tsan_tests --gtest_filter='Concurrency*:FpuState*' --gtest_brief=1
	@$(TSAN)/bin/tavrelo_host_tests --gtest_brief=1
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

# Wine for the build tree $(1): a prefix of its own, no debug output, no
# Mono or Gecko. A 64-bit prefix runs the 32-bit and the 64-bit programs.
wine_env = WINEPREFIX=$(abspath $(1))/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once, before the suites start Wine in parallel:
# processes that race to create it can fail.
wine_prefix = $(call wine_env,$(1)) wineboot --init >/dev/null 2>&1; $(call wine_env,$(1)) wineserver -w

# One DLL, built already in build/$*: its export table and imports, its
# Wine suites, and programs built against its installation.
$(WINE_SUITES): wine-suites-%:
	@bash scripts/check-dll.sh build/$*/bin/Tavrelo.dll exports
	@$(call wine_prefix,build/$*)
	@$(call wine_env,build/$*) bash scripts/wine-session.sh sh -c 'cd build/$* && ctest -j $(JOBS) --output-on-failure'
	@$(call wine_env,build/$*) bash scripts/consumer-test.sh build/$*

# The committed generated files are what their generators write.
test-generated: setup
	@bash scripts/check-generated.sh

# The Python package installed as a user installs it, into a fresh virtual
# environment that sees Debian's NumPy, Pillow, Dask and pytest. With
# PYTHON_LIBRARIES=TREE the wheel takes that Release tree's libtavrelo.so
# and libtavrelo_host.so (the bytes its own build makes) instead of building
# them once more: make test-python does, whose sdist test builds them itself.
PYTHON_LIBRARIES ?=
python-venv: setup
	@rm -rf $(PYVENV) && mkdir -p $(PYBUILD) && /usr/bin/python3 -m venv --system-site-packages $(PYVENV)
	@CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) PIP_DISABLE_PIP_VERSION_CHECK=1 \
	  $(PYVENV)/bin/pip install --quiet --no-index $(if $(PYTHON_LIBRARIES),\
	  --config-settings library=$(abspath $(PYTHON_LIBRARIES))/lib/libtavrelo.so \
	  --config-settings scheduler=$(abspath $(PYTHON_LIBRARIES))/lib/libtavrelo_host.so) ./python

# Outside the checkout, so that the installed copy is the one imported.
# operations.json: the library's list of its exports, for the package's own
# lists to be checked against. The sdist test's build runs JOBS compilers.
test-python: PYTHON_LIBRARIES = $(NATIVE)
test-python: native python-venv
	@$(NATIVE)/bin/tavrelo_python_cases $(PYBUILD)/cases.jsonl
	@$(NATIVE)/bin/tavrelo_operations > $(PYBUILD)/operations.json
	@cd $(PYBUILD) && TAVRELO_CASES=$(abspath $(PYBUILD))/cases.jsonl CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) \
	  TAVRELO_OPERATIONS=$(abspath $(PYBUILD))/operations.json \
	  venv/bin/python -m pytest -q -p no:cacheprovider $(CURDIR)/python/tests

# The level suite under qemu-user on processors without the higher levels,
# MODEL=LEVEL: the -cpu model and the level the library must choose there.
EMULATED_CPUS := qemu64=sse2
EMULATED_CPUS += Conroe=ssse3
EMULATED_CPUS += Haswell=avx2
test-emulated: native
	@bash scripts/emulated-tests.sh $(NATIVE)/bin/tavrelo_level_tests $(EMULATED_CPUS)

test-wine: native win32
	@$(MAKE) wine-suites-win32
test-wine64: native win64
	@$(MAKE) wine-suites-win64
# Both DLLs; then their Wine suites side by side (each tree has its own
# prefix and Wine server), the output of each kept together.
test-windows: native win32 win64
	@$(MAKE) -j2 --output-sync=target $(WINE_SUITES)

# The native build installed into a temporary prefix, and a small program
# built against it with find_package and with pkg-config.
test-consumer: native
	@bash scripts/consumer-test.sh $(NATIVE)

# The release packages, from the Release trees above (reproducible as they
# are built): the Windows zips, the .deb, the wheel and SHA256SUMS.
DIST := dist
dist: native win32 win64
	@/usr/bin/python3 scripts/dist.py --native $(NATIVE) --win32 $(WIN32) --win64 $(WIN64) --out $(DIST)

# The version's rules; then each package as its user meets it (installs
# and removes the .deb: root).
test-dist: dist
	@bash tests/dist/version_test.sh
	@$(call wine_prefix,$(WIN64))
	@$(call wine_env,$(WIN64)) bash scripts/test-dist.sh $(DIST)

# Two clones of HEAD, built in different folders at different times, give
# the same SHA256SUMS (two full builds: not in make test).
check-reproducible:
	@bash scripts/check-reproducible.sh $(JOBS)

# The native suites and the emulated level suite side by side: the
# huge-image test holds one processor for minutes, the emulated runs take
# the others.
test-native-emulated: native
	@$(MAKE) -j2 --output-sync=target test-native test-emulated

# The fuzzing run and most of the Python suite hold one processor each:
# side by side, with the consumer programs.
test-fuzz-python: native
	@$(MAKE) -j3 --output-sync=target test-consumer test-fuzz test-python

test: test-generated test-native-emulated test-asan test-tsan test-windows test-fuzz-python test-dist

demo: native
	@bash scripts/demo.sh $(NATIVE)/bin samples/astronaut.png out

# BENCH_FILTER=median times only the cases (and peers) whose names match.
BENCH_FILTER ?=
bench: setup
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRELO_BENCH=ON -DTAVRELO_TESTS=OFF >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@rm -f $(BENCH)/targets.txt
	@$(BENCH)/bin/tavrelo_bench --benchmark_repetitions=5 --benchmark_min_time=0.2 \
	  --benchmark_report_aggregates_only=true $(if $(BENCH_FILTER),--filter '$(BENCH_FILTER)') \
	  --times $(BENCH)/native-times.txt --targets $(BENCH)/targets.txt
	@$(BENCH)/bin/tavrelo_narrow_bench $(if $(BENCH_FILTER),--filter '$(BENCH_FILTER)') --targets $(BENCH)/targets.txt
	@$(call configure_windows,$(WIN32)) && cmake --build $(WIN32) -j $(JOBS) --target tavrelo_dll_timer
	@$(call configure_windows,$(WIN64)) && cmake --build $(WIN64) -j $(JOBS) --target tavrelo_dll_timer
	@for tree in $(WIN32) $(WIN64); do \
	  $(call wine_prefix,$$tree); \
	  (cd $$tree/bin && $(call wine_env,$$tree) bash $(CURDIR)/scripts/wine-session.sh \
	    $(abspath $(BENCH))/bin/tavrelo_dll_bench $(if $(BENCH_FILTER),--filter '$(BENCH_FILTER)') \
	    --targets $(abspath $(BENCH))/targets.txt -- wine tavrelo_dll_timer.exe) || exit 1; \
	done
	@$(if $(BENCH_FILTER),,$(BENCH)/bin/tavrelo_strips_bench --targets $(BENCH)/targets.txt --times $(BENCH)/strips-times.txt)
	@$(if $(BENCH_FILTER),,$(MAKE) python-venv && $(PYVENV)/bin/python python/bench/thread_scaling.py --targets $(BENCH)/targets.txt)
	@$(if $(BENCH_FILTER),,$(PYVENV)/bin/python python/bench/strips.py --times $(BENCH)/strips-times.txt \
	  --targets $(BENCH)/targets.txt && $(PYVENV)/bin/python python/bench/dask_cluster.py --targets $(BENCH)/targets.txt)
	@$(if $(BENCH_FILTER),,bash bench/photo_bench.sh $(abspath $(BENCH))/bin/tavrelo $(CURDIR)/samples \
	  $(abspath $(BENCH))/photo $(abspath $(BENCH))/targets.txt)
	@$(if $(BENCH_FILTER),,bash bench/batch_bench.sh $(abspath $(BENCH))/bin/tavrelo $(CURDIR)/samples \
	  $(abspath $(BENCH))/batch $(abspath $(BENCH))/targets.txt)
	@bash scripts/bench-summary.sh $(BENCH)/targets.txt

clean:
	rm -rf build out $(DIST)
