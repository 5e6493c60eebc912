# The two commands of the README, and a few more. Each configures and builds what it needs first.
PRESET ?= dev
CMAKE  ?= cmake
ARGS   ?=
SECONDS ?= 30
FUZZ_SECONDS ?= 60

.PHONY: run test test-asan bench build release clean deps stress fuzz

build:
	$(CMAKE) --preset $(PRESET) >/dev/null
	$(CMAKE) --build --preset $(PRESET)

release:
	$(CMAKE) --preset release >/dev/null
	$(CMAKE) --build --preset release

run: release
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

bench: release
	./build/release/bench/clocktst_bench

clean:
	rm -rf build

# The Debian 12 packages the build and the tests need (run as root).
DEPS = build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux
deps:
	apt-get update
	DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(DEPS)
