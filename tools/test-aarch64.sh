#!/bin/sh
# The whole test suite built for 64-bit Arm and run under emulation on a machine of another kind
# (x86-64 here): makes sure of the packages of the "console", "tests" and "aarch64" lines of
# packages.list (./build.sh packages: as root it adds the arm64 architecture to dpkg and installs
# what is missing, as a user it names the commands), configures the "aarch64" preset
# (cmake/aarch64-linux-gnu.cmake: Debian's cross compiler, the arm64 multiarch libraries,
# qemu-aarch64-static -L / as the emulator) in build/aarch64, builds it and runs ctest there.
# Tests that start programs of the build start them through the emulator too; those that cannot
# run under it report themselves skipped, saying why. Arguments go to ctest (-R NAME, ...).
#
#   tools/test-aarch64.sh [CTEST ARGUMENTS...]      (also: ./build.sh test-aarch64)
set -eu
cd "$(dirname "$0")/.."
start=$(date +%s)
sh ./build.sh packages console tests aarch64
cmake --preset aarch64
cmake --build --preset aarch64
status=0
ctest --preset aarch64 "$@" || status=$?
echo "test-aarch64: $(($(date +%s) - start)) s in all"
exit $status
