#!/bin/sh
# The README's block under "### The packages" is packages.list without its comments.
set -eu
root=$1
quoted=$(sed -n '/^### The packages/,/^## /p' "$root/README.md" | sed -n '/^```$/,/^```$/p' | sed '/^```$/d')
listed=$(grep -v '^#' "$root/packages.list" | sed '/^$/d')
if [ "$quoted" != "$listed" ]; then
  echo "README.md quotes another package list than packages.list:"
  printf '%s\n' "--- README.md" "$quoted" "--- packages.list" "$listed"
  exit 1
fi
