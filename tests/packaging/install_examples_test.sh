#!/bin/bash
# The installed package as a user of the kernel meets it: `cmake --install` of this build into
# a temporary prefix, then, from that prefix alone (no source folder on any include path):
#   - only public headers installed, each of which compiles on its own;
#   - both examples configured with find_package(clocktst), built, and run headless, with their
#     output checked;
#   - one example built again with pkg-config and a bare compiler call;
#   - the version of the CMake package and of the pkg-config file is the program's --version.
# The examples are built with this build's compiler and flags (a sanitizer build links its
# runtime into them too) and the warnings on: a warning, such as one for a deprecated use of the
# interface, fails the test.
#   install_examples_test.sh BUILD_DIR SOURCE_DIR CXX CXX_FLAGS LINKER_FLAGS BUILD_TYPE CMAKE LTO
set -uo pipefail
build=$1 source=$2 cxx=$3 cxx_flags=$4 linker_flags=$5 build_type=$6 cmake=$7 lto=${8:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/clocktst-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
warnings="-Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a step with its output into a log; on failure shows the log's end and stops.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    echo "FAIL: $name: $*"
    tail -n 40 "$work/$name.log"
    exit 1
  fi
}

step install "$cmake" --install "$build" --prefix "$prefix"
version=$("$prefix/bin/clocktst" --version) || fail "the installed clocktst --version failed"
[[ $version =~ ^clocktst\ ([0-9]+\.[0-9]+\.[0-9]+)$ ]] || fail "--version says '$version'"
version=${BASH_REMATCH[1]:-}

# The debugger's extension, where the build put one beside the program, under gdb's auto-load
# folder by the program's full path.
if [[ -f $build/console/clocktst-gdb.py ]]; then
  [[ -n $(find "$prefix/share/gdb/auto-load" -path '*/bin/clocktst-gdb.py' 2>/dev/null) ]] ||
    fail "the debugger's extension is not installed under share/gdb/auto-load/"
fi

# ---- the headers --------------------------------------------------------------------------
include=$prefix/include/clocktst
mapfile -t headers < <(cd "$include" && find . -type f | sed 's|^\./||' | sort)
((${#headers[@]} > 0)) || fail "no headers installed under include/clocktst"
for header in "${headers[@]}"; do
  case $header in
    *_private.h | */internal.h | *.cpp) fail "a private file is installed: include/clocktst/$header" ;;
  esac
done
for wanted in kernel/clockint.h toolkit/tools.h machine/pc.h machine/frontend/runner.h; do
  [[ -f $include/$wanted ]] || fail "include/clocktst/$wanted is not installed"
done
for header in "${headers[@]}"; do
  # shellcheck disable=SC2086 # the flags are words
  printf '#include "%s"\n' "$header" |
    "$cxx" -std=c++20 $cxx_flags $warnings -fsyntax-only -I "$include" -x c++ - >"$work/header.log" 2>&1 ||
    { fail "include/clocktst/$header does not compile on its own"; head -n 20 "$work/header.log"; }
  ! grep -q 'warning:' "$work/header.log" ||
    fail "include/clocktst/$header: warnings:"$'\n'"$(head -n 20 "$work/header.log")"
done

# ---- the examples through the CMake package -----------------------------------------------
mkdir -p "$work/run"
run_example() {  # run_example PROGRAM: headless, in an empty folder; the output in $output
  output=$(cd "$work/run" && timeout 60 "$1" --headless 2>"$work/stderr")
  local status=$?
  [[ $status == 0 ]] || fail "$(basename "$1") --headless ended with status $status: $(cat "$work/stderr")"
  [[ ! -s $work/stderr ]] || fail "$(basename "$1") wrote to standard error: $(cat "$work/stderr")"
}
expect() {  # expect PROGRAM LINE: the line is in $output
  grep -qxF -- "$2" <<<"$output" || fail "$1: no line '$2' in:"$'\n'"$output"
}

for example in shared_screen own_stacks; do
  step "configure-$example" "$cmake" -S "$source/examples/$example" -B "$work/$example" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$cxx_flags $warnings" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  grep -q "clocktst_DIR:PATH=$prefix/" "$work/$example/CMakeCache.txt" ||
    fail "$example found another clocktst package: $(grep clocktst_DIR "$work/$example/CMakeCache.txt")"
  step "build-$example" "$cmake" --build "$work/$example" -j 2
  ! grep -q 'warning:' "$work/build-$example.log" ||
    fail "$example: warnings:"$'\n'"$(grep -A3 'warning:' "$work/build-$example.log")"
done

run_example "$work/shared_screen/clocktst-shared-screen"
for line in "task 1 done" "task 2 done" "task 3 done" "screen row 1: steps taken: 60000" \
  "screen row 4: task 1: step 20000" "screen row 6: task 2: step 20000" \
  "screen row 8: task 3: step 20000" "steps counted 60000 of 60000"; do
  expect shared_screen "$line"
done

check_own_stacks() {
  local line n used
  for n in 100 200 400; do
    line=$(grep -E "^task [0-9]+: sum 1\.\.$n = $((n * (n + 1) / 2)); deepest frame [0-9]+ bytes below the top of its 131072-byte stack$" <<<"$output") ||
      { fail "own_stacks: no line for the sum 1..$n in:"$'\n'"$output"; continue; }
    used=$(sed -E 's/.*deepest frame ([0-9]+) bytes.*/\1/' <<<"$line")
    # each step down the recursion holds a frame buffer of 64 bytes
    ((used > 64 * n && used < 131072)) || fail "own_stacks: the sum 1..$n used $used bytes of stack"
  done
  expect own_stacks "all tasks ran on their own stacks"
}
run_example "$work/own_stacks/clocktst-own-stacks"
check_own_stacks

# ---- pkg-config, and the versions ---------------------------------------------------------
pc_path=$(dirname "$(find "$prefix" -name clocktst.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc_path
pc_version=$(pkg-config --modversion clocktst) || fail "pkg-config does not find clocktst.pc"
[[ $pc_version == "$version" ]] || fail "clocktst.pc has version '$pc_version', the program $version"
# With gcc, without its linker plugin: an archive of link-time-optimisation code alone (what gcc
# writes by default with -flto) links only with the very same gcc, and fails here. Only a build
# with link-time optimisation (LTO ON: the release preset, never the package preset) writes such
# archives on purpose.
no_plugin=
case $lto in
  ON | on | TRUE | true | 1) ;;
  *) "$cxx" --version | grep -q 'Free Software Foundation' && no_plugin=-fno-use-linker-plugin ;;
esac
# shellcheck disable=SC2046,SC2086 # the flags are words
step pkg-config-build "$cxx" -std=c++20 $cxx_flags $no_plugin "$source/examples/own_stacks/main.cpp" \
  $(pkg-config --cflags clocktst) $linker_flags $(pkg-config --libs clocktst) -o "$work/own_stacks_pc"
run_example "$work/own_stacks_pc"
check_own_stacks

config_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$(find "$prefix" -name clocktstConfigVersion.cmake | head -n 1)")
[[ $config_version == "$version" ]] ||
  fail "the CMake package has version '$config_version', the program $version"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "installed package: headers, examples (CMake and pkg-config), version $version: passed"
