# The two commands of the README, and a few more. Each configures and builds what it needs first.
PRESET ?= dev
CMAKE  ?= cmake
ARGS   ?=

.PHONY: run test test-asan bench build release clean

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
