#!/bin/bash
# The set-up as a new user meets it: a fresh Debian 12 minbase root (no make, no compiler, no
# CMake, no git), this checkout's committed state cloned into it, and only the README's two
# commands run inside. Checks, in order:
#   1. as a user without root, `./build.sh run` names the apt-get line and exits 1, building
#      nothing;
#   2. as root, `./build.sh run` installs the console's packages, builds and opens the console in an
#      80 x 26 terminal (tmux): a key is answered (D shows the timer counters), q ends it with 0;
#   3. as root, `./build.sh test` installs the rest and passes.
# Run by hand, as root; it takes some minutes and needs the Debian mirror that this machine's apt
# sources name. Not part of CI.
#   tools/fresh-root-check.sh [WORK_FOLDER]   (default: a new folder under /var/tmp; removed at
#                                              the end unless KEEP_ROOT=1)
set -euo pipefail

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
# shellcheck source=tools/fresh-root.sh
. "$repo/tools/fresh-root.sh"
fresh_root_start fresh-root-check "${1:-}"
fresh_root_before_cleanup() {
  [ -n "${tmux_socket:-}" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
}
host_has tmux tmux
fresh_root_make

step "cloning $repo (HEAD $(git -C "$repo" rev-parse --short HEAD)) into /src"
git clone -q "$repo" "$root/src"
chmod -R a+rX "$root/src"
for tool in make cc c++ cmake git; do
  if chroot "$root" sh -c "command -v $tool" >/dev/null; then die "the fresh root already has $tool"; fi
done

step "1. as a user without root: ./build.sh run must stop with the apt-get line"
set +e
chroot "$root" runuser -u nobody -- sh -c 'cd /src && ./build.sh run' >"$work/user.out" 2>&1
status=$?
set -e
sed 's/^/    | /' "$work/user.out"
[ "$status" = 1 ] || die "status $status, not 1"
grep -q 'apt-get install .*cmake' "$work/user.out" || die "no apt-get install line"
[ ! -e "$root/src/build/release" ] || die "something was built"

step "2. as root: ./build.sh run in an 80 x 26 terminal"
tmux_dir=$work/tmux
mkdir -p "$tmux_dir"
tmux_socket=$tmux_dir/socket
tm() { tmux -S "$tmux_socket" -f "$tmux_dir/conf" "$@"; }
printf 'set -g default-terminal tmux-256color\nset -g remain-on-exit on\nset -g status off\n' >"$tmux_dir/conf"
tm -u new-session -d -s fresh -x 80 -y 26 -e LANG=C.UTF-8 \
  "chroot '$root' sh -c 'cd /src && ./build.sh run'; echo \"exit status \$?\" >'$work/run.status'; exec cat"
# Installing and building take minutes; the status bar under the screen says the console is up.
deadline=$((SECONDS + 1200))
until tm capture-pane -p -t fresh | grep -q 'ticks/s'; do
  [ -e "$work/run.status" ] && { tm capture-pane -p -t fresh; die "the console did not start ($(cat "$work/run.status"))"; }
  ((SECONDS < deadline)) || die "the console did not come up in 20 minutes"
  sleep 1
done
sleep 1
tm send-keys -t fresh d
deadline=$((SECONDS + 20))
until tm capture-pane -p -t fresh | grep -q 'Dialog Window'; do
  ((SECONDS < deadline)) || { tm capture-pane -p -t fresh; die "D showed no timer counters"; }
  sleep 0.2
done
step "   the console answered D:"
tm capture-pane -p -t fresh | sed -n '10,22p' | sed 's/^/    | /'
tm send-keys -t fresh Escape
sleep 0.5
tm send-keys -t fresh q
deadline=$((SECONDS + 30))
until [ -s "$work/run.status" ]; do
  ((SECONDS < deadline)) || die "q did not end the console"
  sleep 0.2
done
[ "$(cat "$work/run.status")" = "exit status 0" ] || die "the console ended with $(cat "$work/run.status")"
tm kill-server
tmux_socket=
step "   q ended it with status 0"

step "3. as root: ./build.sh test"
chroot "$root" sh -c 'cd /src && ./build.sh test' 2>&1 | tee "$work/test.out" | sed 's/^/    | /'
[ "${PIPESTATUS[0]}" = 0 ] || die "./build.sh test failed"
step "passed"
