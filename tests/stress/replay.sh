#!/bin/sh
# The same seed replays the same commands: two short storms with one seed print the same trace,
# and a storm with another seed prints another.
set -eu
storm=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$storm" --seed 4242 --commands 400 --seconds 60 --trace > "$work/a"
"$storm" --seed 4242 --commands 400 --seconds 60 --trace > "$work/b"
"$storm" --seed 4243 --commands 400 --seconds 60 --trace > "$work/c"
grep -E '^[0-9]+ ' "$work/a" > "$work/a.cmds"
grep -E '^[0-9]+ ' "$work/b" > "$work/b.cmds"
grep -E '^[0-9]+ ' "$work/c" > "$work/c.cmds"
test "$(wc -l < "$work/a.cmds")" -eq 400
cmp "$work/a.cmds" "$work/b.cmds"
if cmp -s "$work/a.cmds" "$work/c.cmds"; then
  echo "another seed gave the same commands" >&2
  exit 1
fi
tail -n 1 "$work/a"
