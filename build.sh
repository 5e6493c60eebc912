#!/bin/sh
# Set-up, build and run, from a fresh Debian 12 to a working copy. Each command first makes sure
# the Debian packages of the pieces it needs are there (packages.list): as root it installs what
# is missing, as a user it names the apt-get line and stops before building anything. Then it
# configures, builds and runs, one line a step; the full logs stay in the build folder.
# Needs nothing beyond /bin/sh and the Debian base system.
# Lists of packages are split into words on purpose, with globbing off: package names such as
# "libboost-context-dev?" are words, not patterns.
# shellcheck disable=SC2046,SC2086,SC2005
set -u
set -f

me=build.sh
here=$(cd "$(dirname "$0")" && pwd) || exit 1
cd "$here" || exit 1

usage() {
  cat <<'EOF'
usage: ./build.sh COMMAND [ARG...]

  run [ARG...]          build the console and open it in this terminal (ARGs go to the console)
  test [PRESET]         build and run every test; PRESET dev (default), asan or release
  build [PRESET]        configure and build only
  bench [ARG...]        the benchmark table, from the optimised build (ARGs go to the program)
  stress [SECONDS]      the tick storm (default 30 s)
  monkey [KEYS]         random keys into the console (default 100000)
  fuzz [SECONDS]        the fuzzers, built with clang, SECONDS each (default 60)
  package               the Debian packages clocktst and clocktst-dev, in build/package/
  test-aarch64 [ARG...] the suite cross-built for 64-bit Arm and run under qemu-user (ARGs go
                        to ctest; tools/test-aarch64.sh)
  packages [PIECE...]   install (as root) or name the Debian packages of the pieces (default
                        all but aarch64)
EOF
}

say() { printf '%s: %s\n' "$me" "$*"; }
die() { say "$*" >&2; exit 1; }
# A step failed: say so, name its log and show what failed in it: its first errors, or else its
# end (unless a third argument says the step has shown that already).
fail() {
  say "$1 (full log: ${2#"$here"/})" >&2
  if [ $# -le 2 ]; then
    grep -m 8 -A 4 -E '(error|Error|ERROR)[: ]' "$2" >&2 || tail -n 25 "$2" >&2
  fi
  exit 1
}

# ---- packages ---------------------------------------------------------------------------------

# The packages of the given pieces, one a line: the required ones, or with "optional" first only
# those marked "?".
packages_of() {
  kind=required
  if [ "$1" = optional ]; then kind=optional; shift; fi
  for piece in "$@"; do
    line=$(grep "^$piece:" packages.list) || die "packages.list names no piece '$piece'"
    for package in ${line#*:}; do
      case $package in
        *\?) [ $kind = optional ] && printf '%s\n' "${package%\?}" ;;
        *) [ $kind = required ] && printf '%s\n' "$package" ;;
      esac
    done
  done
  return 0
}

# Those of the given packages that dpkg does not list as installed.
not_installed() {
  for package in "$@"; do
    case $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) in
      ii*) ;;
      *) printf '%s ' "$package" ;;
    esac
  done
}

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" >>"$apt_log" 2>&1
}

# Makes sure the packages of the given pieces are installed.
need() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    say "not a Debian system: the packages of $* are not checked (see packages.list)"
    return 0
  fi
  required=$(echo $(not_installed $(packages_of "$@")))
  optional=$(echo $(not_installed $(packages_of optional "$@")))
  # A package of another architecture (NAME:ARCH) needs that architecture added to dpkg first.
  architectures=
  for package in $required; do
    case $package in *:*) ;; *) continue ;; esac
    architecture=${package##*:}
    case " $architectures " in *" $architecture "*) continue ;; esac
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$architecture" ||
      architectures="$architectures $architecture"
  done
  add_architectures=
  for architecture in $architectures; do
    add_architectures="${add_architectures}dpkg --add-architecture $architecture && "
  done
  [ -n "$add_architectures" ] && add_architectures="${add_architectures}apt-get update && "
  if [ -z "$required" ] && { [ -z "$optional" ] || [ "$(id -u)" != 0 ]; }; then
    say "packages for $*: present"
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    say "Debian packages missing for $*: $required" >&2
    say "to install them, run as root:  ${add_architectures}apt-get install $required" >&2
    exit 1
  fi
  mkdir -p build
  apt_log=$here/build/apt.log
  : >"$apt_log"
  for architecture in $architectures; do
    say "adding the $architecture architecture to dpkg"
    dpkg --add-architecture "$architecture" || fail "dpkg --add-architecture $architecture failed" "$apt_log"
  done
  if [ -n "$architectures" ] || [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' 2>/dev/null)" ]; then
    say "updating the package lists"
    apt-get update >>"$apt_log" 2>&1 || fail "apt-get update failed" "$apt_log"
  fi
  say "packages for $*: installing $(echo $required $optional) (log: build/apt.log)"
  # Stale lists give "404 Not Found": update them once and try again. An optional package that
  # cannot be had is left out (the build says what that leaves out).
  # shellcheck disable=SC2086 # the lists are words
  apt_install $required $optional ||
    { apt-get update >>"$apt_log" 2>&1 && apt_install $required $optional; } ||
    { [ -n "$optional" ] && apt_install $required; } ||
    fail "installing the packages failed" "$apt_log"
}

# ---- configure, build, test -------------------------------------------------------------------

logs_of() {
  logs=$here/build/$1/logs
  mkdir -p "$logs"
}

# Runs a command with its output into a log, showing the figure that `figure` picks from each line
# as one line updated in place on a terminal; elsewhere only the step's last line is printed.
# Sets `status` to the command's exit status.
with_progress() {
  step=$1 log=$2 figure=$3
  shift 3
  rc=$log.rc
  { "$@" 2>&1; echo $? >"$rc"; } | tee "$log" | {
    shown=
    while IFS= read -r line; do
      now=$($figure "$line") || continue
      [ "$now" = "$shown" ] && continue
      shown=$now
      [ -t 1 ] && printf '\r%s: %s %s ' "$me" "$step" "$shown"
    done
    [ -t 1 ] && printf '\r'
  }
  status=$(cat "$rc")
  rm -f "$rc"
}

build_figure() {  # "[ 45%] Building CXX object ..." -> "45 %"
  case $1 in
    '['*'%]'*) pct=${1#[}; pct=${pct%%\%*}; echo "${pct# } %" ;;
    *) return 1 ;;
  esac
}

test_figure() {  # "  12/283 Test  #12: ..." -> "12/283"
  set -- $1
  case ${1:-} in
    */*) [ "${2:-}" = Test ] && echo "$1" ;;
    *) return 1 ;;
  esac
}

configure() {
  logs_of "$1"
  say "configuring ($1)"
  cmake --preset "$1" >"$logs/configure.log" 2>&1 || fail "configuring failed" "$logs/configure.log"
  # What a missing optional package leaves out, as the configuration said it.
  sed -n 's/^-- Left out: /    left out: /p' "$logs/configure.log"
}

build() {
  preset=$1
  shift
  logs_of "$preset"
  started=$(date +%s)
  with_progress building "$logs/build.log" build_figure \
    cmake --build --preset "$preset" ${1:+--target} "$@"
  [ "$status" = 0 ] || fail "building failed" "$logs/build.log"
  say "built ${*:-everything} ($preset) in $(($(date +%s) - started)) s"
}

run_tests() {
  logs_of "$1"
  with_progress testing "$logs/test.log" test_figure ctest --preset "$1"
  sed -n '/tests passed/,$p' "$logs/test.log"
  [ "$status" = 0 ] || fail "tests failed" "$logs/test.log" shown
}

# ---- the commands -----------------------------------------------------------------------------

check_preset() {
  case $1 in
    dev | asan | release) ;;
    *) die "unknown preset '$1' (dev, asan or release)" ;;
  esac
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  run)
    need console
    configure release
    build release clocktst
    exec build/release/console/clocktst "$@"
    ;;
  test)
    preset=${1:-dev}
    check_preset "$preset"
    need console tests bench debugger
    configure "$preset"
    build "$preset"
    run_tests "$preset"
    ;;
  build)
    preset=${1:-dev}
    check_preset "$preset"
    need console tests
    configure "$preset"
    build "$preset"
    ;;
  bench)
    need console bench
    configure release
    build release clocktst_bench
    exec build/release/bench/clocktst_bench --benchmark_out=build/release/bench/results.json \
      --benchmark_out_format=json "$@"
    ;;
  stress)
    need console tests
    configure dev
    build dev clocktst_stress
    exec build/dev/tests/stress/clocktst_stress --seconds "${1:-30}"
    ;;
  monkey)
    need console tests
    configure dev
    build dev reliability_monkey_test
    MONKEY_KEYS=${1:-100000}
    export MONKEY_KEYS
    exec build/dev/tests/reliability/reliability_monkey_test
    ;;
  fuzz)
    need console tests fuzz
    configure fuzz
    build fuzz clocktst_fuzzers
    exec tests/fuzz/run.sh build/fuzz "${1:-60}"
    ;;
  package)
    need console package
    configure package
    build package
    logs_of package
    find build/package -maxdepth 1 -name '*.deb' -exec rm -f {} +
    cpack --config build/package/CPackConfig.cmake -B build/package >"$logs/package.log" 2>&1 ||
      fail "making the packages failed" "$logs/package.log"
    find build/package -maxdepth 1 -name '*.deb' | sort | while read -r deb; do say "made $deb"; done
    ;;
  test-aarch64)
    exec sh tools/test-aarch64.sh "$@"
    ;;
  packages)
    # Every piece but the cross build's (a cross compiler and another architecture's libraries):
    # those come with test-aarch64, or by naming the piece.
    [ $# -gt 0 ] || set -- $(sed -n 's/^\([a-z0-9-]*\):.*/\1/p' packages.list | grep -vx aarch64)
    need "$@"
    ;;
  help | -h | --help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
