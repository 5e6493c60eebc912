# For those who have make: each target is the set-up script's command of the same name
# (./build.sh help lists them), which checks the packages, configures, builds and runs.
PRESET ?= dev
ARGS   ?=
SECONDS ?= 30
MONKEY_KEYS ?= 100000
FUZZ_SECONDS ?= 60

.PHONY: run test test-asan test-release test-aarch64 build bench stress monkey fuzz package deps clean

run:
	./build.sh run $(ARGS)

test:
	./build.sh test $(PRESET)

test-asan:
	./build.sh test asan

test-release:
	./build.sh test release

test-aarch64:
	./build.sh test-aarch64

build:
	./build.sh build $(PRESET)

bench:
	./build.sh bench

stress:
	./build.sh stress $(SECONDS)

monkey:
	./build.sh monkey $(MONKEY_KEYS)

fuzz:
	./build.sh fuzz $(FUZZ_SECONDS)

package:
	./build.sh package

deps:
	./build.sh packages

clean:
	rm -rf build
