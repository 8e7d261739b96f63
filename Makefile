# make run   - build and start the game on the demo assets (needs a display)
# make test  - build with sanitizers and run every test
# make bench - build and run the benchmarks (optimised build)
# make fuzz  - build the libFuzzer targets with clang and run each for FUZZ_SECONDS (default 60),
#              FUZZ_JOBS (default 3) at a time; FUZZ_TARGETS picks some (default all)

JOBS ?= $(shell nproc)
BUILD_DIR ?= build/release
TEST_DIR ?= build/asan

.PHONY: all deps build run test test-build bench fuzz fuzz-build clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKN_BUILD_TESTS=OFF -DBKN_BUILD_BENCH=OFF \
	  -DBKN_UNITY_BUILD=ON $(CMAKE_EXTRA)

# What `make run` starts: the game, which brings its demo assets and their generator. The viewer and
# the other tools: `make build BUILD_TARGETS=all`.
BUILD_TARGETS ?= bkn2000

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(BUILD_TARGETS)

# The game: the first start asks to profile the display, then the front end offers the demo race.
run: build
	$(BUILD_DIR)/bin/bkn2000

# The sanitizer build uses clang: it compiles the instrumented code more than twice as fast as GCC,
# which keeps CI's cold build short; the optimised build above stays on GCC, so both stay warning-free.
# Both compile their sources in batches (BKN_UNITY_BUILD, CMakeLists.txt): a fifth off the optimised
# build's cold time on two cores. A batch sees the names its sources define; a clash is a compile
# error in either build, and each compiler finds some the other does not.
$(TEST_DIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBKN_SANITIZE=ON -DBKN_BUILD_BENCH=OFF \
	  -DBKN_UNITY_BUILD=ON $(CMAKE_EXTRA)

test-build: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

# Every test suite runs as a process of its own (the end-to-end cases and test_core_entry's a case per
# process), with the headless environment its ctest entry sets (no display or sound card needed). The cases labelled e2e (tests/e2e, tests/core_level) spend
# most of their time waiting for the programs they start: they run second, E2E_JOBS at a time. Both
# passes always run; either failing fails the target.
E2E_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test: test-build
	cd $(TEST_DIR) && status=0; \
	  $(SANITIZER_ENV) ctest -j $(JOBS) -LE e2e --output-on-failure --timeout 300 || status=1; \
	  $(SANITIZER_ENV) ctest -j $(E2E_JOBS) -L e2e --output-on-failure --timeout 300 || status=1; \
	  exit $$status

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBKN_BUILD_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do echo "== $$b"; $$b; done

FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 3
FUZZ_TARGETS ?=

$(FUZZ_DIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKN_SANITIZE=ON \
	  -DBKN_FUZZ=ON -DBKN_BUILD_TESTS=OFF -DBKN_BUILD_BENCH=OFF

fuzz-build: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all

fuzz: fuzz-build
	bash scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf build
