# A fresh Debian 12 minbase root for the checks run by hand (fresh-root-check.sh,
# deb-fresh-root-check.sh): sourced by them, not run. Minbase has no make, no compiler, no
# CMake, no git, no man: what a fresh machine lacks.
#
#   fresh_root_start NAME [WORK_FOLDER]   as root only; sets work, root and log, names the
#                                         messages, removes everything on exit (KEEP_ROOT=1
#                                         keeps it); a function fresh_root_before_cleanup, if
#                                         the check defines one, runs first
#   host_has COMMAND PACKAGE              installs PACKAGE on this machine if COMMAND is missing
#   fresh_root_make                       debootstrap from the mirror this machine's apt sources
#                                         name, /proc, a private /dev, resolv.conf
#   step TEXT, die TEXT                   a line of the check; a failure (the log named), exit 1
# shellcheck shell=bash

fresh_root_start() {
  check_name=$1
  [ "$(id -u)" = 0 ] || { echo "$check_name: run as root (it builds and enters a chroot)" >&2; exit 2; }
  work=${2:-$(mktemp -d "/var/tmp/clocktst-$check_name.XXXXXX")}
  root=$work/root
  mkdir -p "$root"
  log=$work/log
  : >"$log"
  trap fresh_root_cleanup EXIT
}

step() { printf '%s: %s\n' "$check_name" "$*"; }
die() { step "FAILED: $*"; step "log: $log"; exit 1; }

fresh_root_cleanup() {
  set +e
  declare -F fresh_root_before_cleanup >/dev/null && fresh_root_before_cleanup
  for m in dev/pts dev proc; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
  if [ "${KEEP_ROOT:-0}" = 1 ]; then step "kept $work"; else rm -rf "$work"; fi
}

host_has() {
  command -v "$1" >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" >>"$log" 2>&1 ||
    die "cannot install $2"
}

fresh_root_make() {
  # The mirror this machine's apt sources name.
  local mirror
  mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb  *\(\[[^]]*\]  *\)\{0,1\}\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || die "no Debian mirror found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
  host_has debootstrap debootstrap

  step "debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1 || die "debootstrap failed"

  # A private /dev: a few device nodes and a devpts instance of its own. Never the host's /dev:
  # a program that replaces a file by renaming over it would replace the host's device node.
  mount -t proc proc "$root/proc"
  mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
  local node
  # shellcheck disable=SC2086
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    set -- $node  # three words: name, major, minor
    mknod -m 666 "$root/dev/$1" c "$2" "$3"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
