#!/bin/sh
# The whole test suite built for 64-bit Arm and run under emulation on a machine of another kind
# (x86-64 here): installs what is missing of the "console", "tests" and "aarch64" lines of
# packages.list (adding the arm64 architecture to dpkg first), configures the "aarch64" preset
# (cmake/aarch64-linux-gnu.cmake: Debian's cross compiler, the arm64 multiarch libraries,
# qemu-aarch64-static -L / as the emulator) in build/aarch64, builds it and runs ctest there.
# Tests that start programs of the build start them through the emulator too; the debugger test
# cannot run under it and reports itself skipped. Arguments go to ctest (-R NAME, ...).
#
#   tools/test-aarch64.sh [CTEST ARGUMENTS...]
set -eu
cd "$(dirname "$0")/.."
start=$(date +%s)

# The packages of the given pieces, optional ones ("?") left out.
packages() {
  for piece in "$@"; do
    sed -n "s/^$piece:[[:space:]]*//p" packages.list
  done | tr ' ' '\n' | grep -v '?$' | grep -v '^$'
}

missing=""
for p in $(packages console tests aarch64); do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "test-aarch64: missing packages:$missing" >&2
    echo "  as root: dpkg --add-architecture arm64 && apt-get update && apt-get install$missing" >&2
    exit 1
  fi
  echo "test-aarch64: installing$missing"
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

cmake --preset aarch64
cmake --build --preset aarch64
status=0
ctest --preset aarch64 "$@" || status=$?
echo "test-aarch64: $(($(date +%s) - start)) s in all"
exit $status
