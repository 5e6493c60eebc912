# The two commands of the README, and a few more. Each configures and builds what it needs first.
PRESET ?= dev
CMAKE  ?= cmake
ARGS   ?=

.PHONY: run test test-asan bench build release clean deps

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

bench: release
	./build/release/bench/clocktst_bench

clean:
	rm -rf build

# The Debian 12 packages the build and the tests need (run as root).
DEPS = build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux
deps:
	apt-get update
	DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(DEPS)
