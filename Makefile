# make demo:  install what is missing, build the module, run the demo.
# make test:  install what is missing, build, run ctest, pytest and the sanitizer runs
#             (test-sanitize: the C++ tests on the checked library; test-python-asan: the
#             re-entry test on the module under AddressSanitizer; test-tsan: ThreadSanitizer).
# make bench: install what is missing, build and run every benchmark program, C++ and Python.
# make docs:  build the module and write its API reference from the docstrings into docs/api/.
#
# PYTHON is the interpreter the project environment $(VENV) is made from; the
# module is built for that environment and pytest and the demo run in it.
# CMAKE is the CMake that configures and builds the trees (.ci/run also
# configures them with the oldest one the project supports).
PYTHON ?= python3
CMAKE ?= cmake
VENV ?= .venv
JOBS ?= $(shell nproc)
BUILD ?= build
TSAN_BUILD ?= build-tsan
CMAKE_ARGS ?=
# Google Benchmark 1.7 reads the minimum time as plain seconds.
BENCH_ARGS ?= --benchmark_min_time=0.2

MAKEFLAGS += --no-print-directory
VENV_PYTHON := $(CURDIR)/$(VENV)/bin/python
CTEST := $(CURDIR)/tools/run-ctest.sh -j $(JOBS)

.PHONY: deps configure configure-tsan build build-tests test test-cpp test-python test-sanitize test-python-asan test-tsan demo bench docs clean

deps:
	PYTHON=$(PYTHON) VENV=$(VENV) ./tools/install-deps.sh

# Every setting that another target changes is passed each time, so that one
# target's build does not carry into the next. The interpreter's headers and
# module suffix are looked up afresh each time: the environment keeps its path
# when it is remade from another interpreter.
configure: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(VENV_PYTHON) -U '_Python_*' \
	  -DJORVANE_BUILD_PYTHON=ON -DJORVANE_BUILD_TESTS=ON -DJORVANE_BUILD_BENCH=OFF $(CMAKE_ARGS)

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test-cpp: build
	cd $(BUILD) && $(CTEST) -LE checked

test-python: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(VENV_PYTHON) -m pytest -q tests/python

# The C++ tests on the library built with AddressSanitizer and
# UndefinedBehaviorSanitizer: the checked variant of the Release tree, whose
# executables link the test objects the plain ones are made of.
test-sanitize: build
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target checked
	cd $(BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -L checked

# ThreadSanitizer runs the test files that start threads, themselves or
# through the worker pool (with the helpers of their areas), with a pool of
# several workers. Its tree builds only those test files, and the library
# folders they reach (with the XVA run among them, every folder). Line
# tables (-g1) are all a sanitizer report needs for its file:line frames, at
# about two thirds of the compile time of full debug information; the library
# builds at -Og, in about two thirds of the compile time of -O1, for a slower
# run (the tests keep -O1).
TSAN_TESTS := $(sort $(patsubst tests/cpp/%,%,$(shell grep -rlE 'std::(thread|jthread|async)|parallel/workerpool\.hpp' tests/cpp --include='*_test.cpp')))
configure-tsan: deps
	$(CMAKE) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
	  -DJORVANE_BUILD_PYTHON=OFF -DJORVANE_BUILD_TESTS=ON -DJORVANE_BUILD_BENCH=OFF -DJORVANE_SANITIZE_THREAD=ON \
	  -DJORVANE_TEST_ONLY="$(subst $(eval) ,;,$(TSAN_TESTS))"

test-tsan: configure-tsan
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" JORVANE_NUM_THREADS=4 $(CTEST)

# The module under AddressSanitizer, for the test that deep re-entry from a
# Python pricer ends in RecursionError and not in a stack overflow, however
# much stack the sanitizer adds to each frame: the checked module of the
# Release tree, on the checked library test-sanitize builds there, written to
# $(BUILD)/python-checked. The interpreter itself is not instrumented, so the
# sanitizer's runtime is preloaded into it.
ASAN_RUNTIME = $(shell $(CXX) -print-file-name=libasan.so) $(shell $(CXX) -print-file-name=libubsan.so)
test-python-asan: build
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target jorvane_checked
	LD_PRELOAD="$(ASAN_RUNTIME)" ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=$(CURDIR)/$(BUILD)/python-checked \
	  $(VENV_PYTHON) -m pytest -q -p no:cacheprovider tests/python/test_bounded_work.py -k recursing

# The Release tree and its checked variant in one build, so that the checked
# library's batches compile beside the plain tree's instead of after its last
# link; the test targets' own builds then find nothing left to do.
build-tests: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target everything

test: build-tests test-cpp test-python test-sanitize test-python-asan test-tsan

# The demo needs the module alone.
demo: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target jorvane
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(VENV_PYTHON) examples/demo.py

# The reference is generated from the built module's docstrings by pdoc, which
# only this target needs: it is installed into the project environment here.
# The docstrings are written in the Google style: "Arguments:" lists, and
# "Example:" sections rendered as code.
DOCS_OUT ?= docs/api
docs: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target jorvane
	$(VENV_PYTHON) -c "import pdoc" 2>/dev/null || $(VENV_PYTHON) -m pip install -q pdoc
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(VENV_PYTHON) -m pdoc --docformat google jorvane -o $(DOCS_OUT)

# Benchmarks build in the Release tree $(BUILD), on the core library the
# module and the tests use, so the core is compiled once; `make build`
# switches them off again without touching the core. The Python ones run
# against the module of $(BUILD), and some against the testing module
# beside it (the engine's values alone, its claims as records), which the
# tests' configuration builds. Every program runs, and any one failing
# fails the target. BENCH_ARGS shortens or filters the C++ runs; it reaches
# the shell through the environment and is split into words there, never
# parsed, so a filter such as 'Dual|Swap' or '(A|B)' stays one argument.
BENCH_PROGRAMS := $(basename $(notdir $(wildcard bench/bench_*.cpp)))
bench: export BENCH_ARGS := $(BENCH_ARGS)
bench: configure
	$(CMAKE) -S . -B $(BUILD) -DJORVANE_BUILD_BENCH=ON -DJORVANE_BUILD_TESTS=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target jorvane _jorvane_conv_test $(BENCH_PROGRAMS)
	@status=0; set -f; \
	for name in $(BENCH_PROGRAMS); do \
	  program=$(BUILD)/$$name; \
	  echo "== $$program"; \
	  "$$program" --benchmark_color=false $$BENCH_ARGS || { echo "== $$program failed" >&2; status=1; }; \
	done; \
	set +f; \
	for script in bench/python/bench_*.py; do \
	  echo "== $$script"; \
	  PYTHONPATH=$(CURDIR)/$(BUILD)/python $(VENV_PYTHON) "$$script" || { echo "== $$script failed" >&2; status=1; }; \
	done; \
	exit $$status

clean:
	rm -rf $(BUILD) $(TSAN_BUILD)
