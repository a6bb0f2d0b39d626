# The two commands a newcomer needs: `make run` and `make test`.
# Each installs what is missing and builds first.

BUILD_DIR      ?= build/release
TEST_BUILD_DIR ?= build/sanitize
BENCH_BUILD_DIR ?= build/bench
JOBS           ?= $(shell nproc)

.PHONY: all deps build run test bench fuzz wine-test clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARRO_BUILD_TESTS=OFF

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/quenvarro-studio

$(TEST_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENVARRO_SANITIZE=ON

test: deps $(TEST_BUILD_DIR)/build.ninja
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

$(BENCH_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENVARRO_BUILD_TESTS=OFF -DQUENVARRO_BUILD_UI=OFF -DQUENVARRO_BUILD_BENCH=ON

bench: deps $(BENCH_BUILD_DIR)/build.ninja
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	bash scripts/run-bench.sh $(BENCH_BUILD_DIR)

# Fuzz every reader of outside bytes for FUZZ_SECONDS each (clang, libFuzzer).
fuzz: deps
	bash scripts/run-fuzz.sh

# The Windows layer built with MinGW-w64 and run under wine (installs both).
wine-test:
	bash scripts/wine-test.sh

clean:
	rm -rf build
