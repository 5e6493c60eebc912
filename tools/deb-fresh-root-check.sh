#!/bin/bash
# The Debian packages as a user of Debian 12 meets them: `./build.sh package` here, then on a
# fresh minbase root (tools/fresh-root.sh) with nothing else installed:
#   1. apt-get install ./clocktst_<version>_<arch>.deb (and man-db, which minbase lacks) brings
#      in the dependencies dpkg-shlibdeps named; there `clocktst --version` names the version,
#      `man clocktst` shows the page, `clocktst --headless --keys Q` says "Bye .." and ends with
#      0, the bash completion offers the options, and gdb loads the debugger's extension for
#      /usr/bin/clocktst by itself (when the package has one);
#   2. apt-get install ./clocktst-dev_<version>_<arch>.deb with cmake and g++: both examples
#      build against /usr with find_package and run headless, one also with pkg-config;
#   3. apt-get purge removes both, the program and its files with them.
# Run by hand, as root; it takes some minutes and needs the Debian mirror that this machine's
# apt sources name. Not part of CI.
#   tools/deb-fresh-root-check.sh [WORK_FOLDER]   (default: a new folder under /var/tmp; removed
#                                                  at the end unless KEEP_ROOT=1)
# shellcheck disable=SC2015,SC2016 # "a && b || die" on purpose; the single-quoted texts run in the root
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/fresh-root.sh
. "$repo/tools/fresh-root.sh"
fresh_root_start deb-fresh-root-check "${1:-}"

step "./build.sh package"
"$repo/build.sh" package 2>&1 | tee -a "$log" | sed 's/^/    | /'
[ "${PIPESTATUS[0]}" = 0 ] || die "./build.sh package failed"
version=$("$repo/build/package/console/clocktst" --version)
arch=$(dpkg --print-architecture)
number=${version#clocktst }
runtime_deb=$repo/build/package/clocktst_${number}_${arch}.deb
dev_deb=$repo/build/package/clocktst-dev_${number}_${arch}.deb
[ -f "$runtime_deb" ] && [ -f "$dev_deb" ] || die "no $runtime_deb and $dev_deb"

fresh_root_make
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
for tool in clocktst man cc c++ cmake; do
  if in_root sh -c "command -v $tool" >/dev/null; then die "the fresh root already has $tool"; fi
done
mkdir -p "$root/tmp/debs"
cp "$runtime_deb" "$dev_deb" "$root/tmp/debs/"
step "apt-get update in the root"
in_root apt-get update >>"$log" 2>&1 || die "apt-get update failed"
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1; }

step "1. apt-get install ./$(basename "$runtime_deb") man-db"
apt_in_root install -y --no-install-recommends "/tmp/debs/$(basename "$runtime_deb")" man-db ||
  die "apt-get install of the package failed"
step "   installed with: $(in_root dpkg-query -W -f='${Depends}' clocktst)"

got=$(in_root clocktst --version) || die "clocktst --version failed"
[ "$got" = "$version" ] || die "clocktst --version says '$got', not '$version'"
step "   clocktst --version: $got"

page=$(in_root env MANPAGER=cat COLUMNS=80 man clocktst 2>&1) || die "man clocktst failed: $page"
grep -q '^CLOCKTST(1)' <<<"$page" && grep -q 'COMMAND KEYS' <<<"$page" &&
  grep -q "clocktst $number" <<<"$page" || die "man clocktst shows another page:"$'\n'"$page"
step "   man clocktst: $(wc -l <<<"$page") lines, $(grep -c '^[A-Z]' <<<"$page") sections"

set +e
out=$(in_root sh -c 'cd /tmp && clocktst --headless --keys Q' 2>&1)
status=$?
set -e
[ "$status" = 0 ] && grep -q 'Bye \.\.' <<<"$out" ||
  die "clocktst --headless --keys Q: status $status, output '$out'"
step "   clocktst --headless --keys Q: status 0, \"$(tr -d '\n' <<<"$out" | sed 's/^ *//; s/ *$//')\""

offered=$(in_root bash -c '. /usr/share/bash-completion/completions/clocktst &&
  COMP_WORDS=(clocktst --he) COMP_CWORD=1 && _clocktst && echo "${COMPREPLY[*]}"')
[ "$offered" = "--headless --help" ] || die "the completion of 'clocktst --he' offers '$offered'"
touch "$root/tmp/screen.txt"
offered=$(in_root bash -c 'cd /tmp && . /usr/share/bash-completion/completions/clocktst &&
  COMP_WORDS=(clocktst --keys-file scr) COMP_CWORD=2 && _clocktst && echo "${COMPREPLY[*]}"')
[ "$offered" = "screen.txt" ] || die "the completion after --keys-file offers '$offered'"
step "   completion: 'clocktst --he' offers --headless --help, '--keys-file scr' screen.txt"

if dpkg-deb -c "$runtime_deb" | grep -q 'clocktst-gdb\.py$'; then
  [ -f "$root/usr/share/gdb/auto-load/usr/bin/clocktst-gdb.py" ] ||
    die "the debugger's extension is not in /usr/share/gdb/auto-load/usr/bin/"
  apt_in_root install -y --no-install-recommends gdb || die "apt-get install gdb failed"
  help=$(in_root gdb -batch -ex 'help info slots' /usr/bin/clocktst 2>&1) || true
  grep -q 'slot' <<<"$help" && ! grep -qi 'undefined\|not defined' <<<"$help" ||
    die "gdb did not load the extension for /usr/bin/clocktst:"$'\n'"$help"
  step "   the debugger's extension: /usr/share/gdb/auto-load/usr/bin/clocktst-gdb.py, loaded by gdb"
fi

step "2. apt-get install ./$(basename "$dev_deb") cmake g++, the examples against /usr"
apt_in_root install -y --no-install-recommends "/tmp/debs/$(basename "$dev_deb")" cmake g++ make ||
  die "apt-get install of the development package failed"
cp -r "$repo/examples" "$root/tmp/examples"
for example in shared_screen own_stacks; do
  in_root sh -c "cmake -S /tmp/examples/$example -B /tmp/build-$example && cmake --build /tmp/build-$example" \
    >>"$log" 2>&1 || die "the example $example does not build against the installed package"
done
out=$(in_root sh -c 'cd /tmp && build-shared_screen/clocktst-shared-screen --headless') ||
  die "the shared-screen example failed: $out"
grep -qx 'steps counted 60000 of 60000' <<<"$out" || die "the shared-screen example says:"$'\n'"$out"
out=$(in_root sh -c 'cd /tmp && build-own_stacks/clocktst-own-stacks --headless') ||
  die "the own-stacks example failed: $out"
grep -qx 'all tasks ran on their own stacks' <<<"$out" || die "the own-stacks example says:"$'\n'"$out"
in_root sh -c 'cd /tmp && c++ -std=c++20 examples/own_stacks/main.cpp $(pkg-config --cflags --libs clocktst) -o own-stacks-pc && ./own-stacks-pc --headless' \
  >>"$log" 2>&1 || die "the own-stacks example does not build and run with pkg-config"
step "   both examples built with find_package and ran; own_stacks also with pkg-config"

step "3. apt-get purge clocktst clocktst-dev"
apt_in_root purge -y clocktst clocktst-dev || die "apt-get purge failed"
for gone in usr/bin/clocktst usr/share/man/man1/clocktst.1.gz usr/include/clocktst \
  usr/share/bash-completion/completions/clocktst; do
  [ ! -e "$root/$gone" ] || die "/$gone is still there after the purge"
done
step "passed"
