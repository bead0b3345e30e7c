# make demo: install what is missing, build, run the demo.
# make test: install what is missing, build, run ctest, pytest and the sanitizer run.
PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_ARGS ?=

.PHONY: deps build test test-cpp test-python test-sanitize demo bench clean

deps:
	PYTHON=$(PYTHON) ./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$$(command -v $(PYTHON)) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-python: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) -m pytest -q tests/python

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DJORVANE_SANITIZE=ON -DJORVANE_BUILD_PYTHON=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-cpp test-python test-sanitize

demo: build
	PYTHONPATH=$(CURDIR)/$(BUILD)/python $(PYTHON) examples/demo.py

bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DJORVANE_BUILD_BENCH=ON -DPython_EXECUTABLE=$$(command -v $(PYTHON)) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" --benchmark_min_time=0.2s; done; true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# ---- ThreadSanitizer run of the C++ test areas whose tests start threads ----
TSAN_BUILD ?= build-tsan
TSAN_AREAS := $(sort $(foreach f,$(shell grep -rlE 'std::(thread|jthread|async)' tests/cpp),$(word 3,$(subst /, ,$(f)))))
.PHONY: test-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DJORVANE_SANITIZE_THREAD=ON -DJORVANE_BUILD_PYTHON=OFF -DJORVANE_TEST_ONLY="$(subst $(eval) ,;,$(TSAN_AREAS))"
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS)
test: test-tsan
clean: clean-tsan
.PHONY: clean-tsan
clean-tsan:
	rm -rf $(TSAN_BUILD)
