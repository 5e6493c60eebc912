#!/bin/sh
# The set-up script's package check, in a copy of the script and the list, with stand-ins on PATH:
# dpkg-query answers from a list of installed packages, id from $FAKE_UID, and apt-get and cmake
# only record that they were called.
set -eu
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/build.sh" "$work/"
cat >"$work/packages.list" <<'LIST'
# pieces for the test
console: pkg-a pkg-b
tests: pkg-c opt-d?
aarch64: pkg-e:arm64
LIST
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
grep -qx "$p" "$FAKE_INSTALLED" && printf 'ii ' || exit 1
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
for tool in apt-get cmake ctest dpkg; do
  printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" CALLS="$work/calls" FAKE_INSTALLED="$work/installed"

failures=0
check() {  # name expected-status pattern-in-output pattern-in-calls|- absent-pattern-in-calls|- -- command
  name=$1 want=$2 out_pattern=$3 call_pattern=$4 no_call_pattern=$5
  shift 6
  : >"$CALLS"
  set +e
  "$@" >"$work/out" 2>&1
  got=$?
  set -e
  why=
  [ "$got" = "$want" ] || why="exit status $got, not $want"
  grep -q -- "$out_pattern" "$work/out" || why="$why; output lacks '$out_pattern'"
  [ "$call_pattern" = - ] || grep -q -- "$call_pattern" "$CALLS" || why="$why; no call '$call_pattern'"
  [ "$no_call_pattern" = - ] || ! grep -q -- "$no_call_pattern" "$CALLS" || why="$why; a call '$no_call_pattern'"
  if [ -n "$why" ]; then
    failures=$((failures + 1))
    echo "FAILED: $name: $why"
    sed 's/^/  out: /' "$work/out"
    sed 's/^/  call: /' "$CALLS"
  else
    echo "ok: $name"
  fi
}

# A user without root, a package of the console missing: the apt-get line, status 1, nothing built.
printf 'pkg-a\n' >"$FAKE_INSTALLED"
FAKE_UID=1000 check "user, console package missing" 1 'apt-get install pkg-b$' - 'cmake' -- \
  sh "$work/build.sh" run
# The same for the tests' package; the optional one is never named.
printf 'pkg-a\npkg-b\n' >"$FAKE_INSTALLED"
FAKE_UID=1000 check "user, test package missing" 1 'apt-get install pkg-c$' - 'cmake' -- \
  sh "$work/build.sh" build
# Only an optional package missing: a user goes on without it, no apt call.
printf 'pkg-a\npkg-b\npkg-c\n' >"$FAKE_INSTALLED"
FAKE_UID=1000 check "user, only the optional one missing" 0 'present' 'cmake --build' 'apt-get' -- \
  sh "$work/build.sh" build
# Everything there: root makes no apt call either.
printf 'pkg-a\npkg-b\npkg-c\nopt-d\n' >"$FAKE_INSTALLED"
FAKE_UID=0 check "root, everything present" 0 'present' 'cmake --preset dev' 'apt-get' -- \
  sh "$work/build.sh" build
# Root with a package missing installs it (and the optional one) without questions, then builds.
printf 'pkg-a\n' >"$FAKE_INSTALLED"
FAKE_UID=0 check "root, packages missing" 0 'installing' \
  'apt-get install -y --no-install-recommends pkg-b pkg-c opt-d' - -- sh "$work/build.sh" build
# run needs only the console's packages.
printf 'pkg-a\npkg-b\n' >"$FAKE_INSTALLED"
FAKE_UID=1000 check "run needs only the console's line" 0 'present' 'clocktst' 'apt-get' -- \
  sh -c "'$work/build.sh' run 2>&1 || true; exit 0"
# A package of another architecture: the user is told to add the architecture first; root adds
# it and updates the lists before installing. "packages" alone leaves the cross build's piece out.
printf 'pkg-a\npkg-b\npkg-c\nopt-d\n' >"$FAKE_INSTALLED"
FAKE_UID=1000 check "user, a package of another architecture" 1 \
  'dpkg --add-architecture arm64 && apt-get update && apt-get install pkg-e:arm64$' - 'apt-get' -- \
  sh "$work/build.sh" packages aarch64
FAKE_UID=0 check "root, a package of another architecture" 0 'adding the arm64 architecture' \
  'dpkg --add-architecture arm64' - -- sh -c "'$work/build.sh' packages aarch64 && grep -q 'apt-get update' \"\$CALLS\""
FAKE_UID=1000 check "packages alone leaves aarch64 out" 0 'present' - 'dpkg --add' -- \
  sh "$work/build.sh" packages
# An unknown command says how to use the script.
FAKE_UID=1000 check "unknown command" 2 'usage:' - 'cmake' -- sh "$work/build.sh" frobnicate
exit $((failures > 0))
