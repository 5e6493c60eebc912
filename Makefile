# The two commands of the README, and a few more. Each configures and builds what it needs first.
PRESET ?= dev
CMAKE  ?= cmake
ARGS   ?=
SECONDS ?= 30
FUZZ_SECONDS ?= 60

.PHONY: run test test-asan bench build release clean deps stress fuzz monkey

build:
	$(CMAKE) --preset $(PRESET) >/dev/null
	$(CMAKE) --build --preset $(PRESET)

release:
	$(CMAKE) --preset release >/dev/null
	$(CMAKE) --build --preset release

run:
	$(CMAKE) --preset release >/dev/null
	$(CMAKE) --build --preset release --target clocktst
	./build/release/console/clocktst $(ARGS)

test: build
	ctest --preset $(PRESET)

test-asan:
	$(MAKE) test PRESET=asan

# The tick storm for SECONDS seconds (the test suite runs it for 30).
stress:
	$(CMAKE) --preset $(PRESET) >/dev/null
	$(CMAKE) --build --preset $(PRESET) --target clocktst_stress
	./build/$(PRESET)/tests/stress/clocktst_stress --seconds $(SECONDS)

# The monkey test with MONKEY_KEYS random keys (the test suite types 20,000).
MONKEY_KEYS ?= 100000
monkey:
	$(CMAKE) --preset $(PRESET) >/dev/null
	$(CMAKE) --build --preset $(PRESET) --target reliability_monkey_test
	MONKEY_KEYS=$(MONKEY_KEYS) ./build/$(PRESET)/tests/reliability/reliability_monkey_test

# The fuzzers, built with clang and libFuzzer in build/fuzz, FUZZ_SECONDS seconds each.
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
fuzz:
	$(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOCKTST_FUZZ=ON -DCLOCKTST_BENCH=OFF \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	$(CMAKE) --build build/fuzz --target clocktst_fuzzers -j8
	tests/fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# The benchmark table: the optimised benchmark program and the console it drives, one run (about
# 3 minutes); every counter also goes to build/release/bench/results.json.
bench:
	$(CMAKE) --preset release >/dev/null
	$(CMAKE) --build --preset release --target clocktst_bench
	./build/release/bench/clocktst_bench --benchmark_out=build/release/bench/results.json \
	  --benchmark_out_format=json

clean:
	rm -rf build

# The Debian 12 packages the build and the tests need (run as root).
DEPS = build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux \
       clang-14 libclang-rt-14-dev gdb
deps:
	apt-get update
	DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(DEPS)
