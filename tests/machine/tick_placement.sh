#!/bin/sh
# The timer tick's code and state in a program of this build: each is an output section that
# starts on a page and fits in one (machine/host/tick_placement.ld), so that every tick touches
# one page of each. A section grown past 4 KiB spreads the road over two pages again. An
# unoptimised build's code is twice the size and placed all the same, but not held to the page.
#   tick_placement.sh READELF optimised|unoptimised PROGRAM...
set -u
readelf=$1
limit=4096
[ "$2" = optimised ] || limit=
shift 2
status=0
for program in "$@"; do
  for section in .text.pc_tick pc_tick_state; do
    line=$("$readelf" -SW "$program" | sed -n "s/^ *\[ *[0-9]*\] $section  *[A-Z]*  *//p")
    if [ -z "$line" ]; then
      echo "FAIL: $program has no section $section"
      status=1
      continue
    fi
    set -- $line
    address=$((0x$1))
    size=$((0x$3))
    if [ $((address % 4096)) -ne 0 ]; then
      echo "FAIL: $program: $section starts at 0x$1, not on a page"
      status=1
    elif [ -n "$limit" ] && [ "$size" -gt "$limit" ]; then
      echo "FAIL: $program: $section is $size bytes, more than a page"
      status=1
    else
      echo "$program: $section, $size bytes from the page at 0x$1"
    fi
  done
done
exit $status
