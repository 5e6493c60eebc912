#!/bin/sh
# Branch protection with the AArch64 stack switch: the program (branch_protection.cpp, built
# with -mbranch-protection=standard) is marked BTI by the linker only if every object it links
# says it is BTI-compatible, the switch routine's included; run, it goes through both routines'
# entries by branches through registers; and the control case shows that this processor (or
# emulator) enforces BTI at all.
#   branch_protection.sh PROGRAM READELF [EMULATOR...]
set -u
program=$1
readelf=$2
shift 2
if ! "$readelf" -n "$program" | grep -q 'AArch64 feature: .*BTI'; then
  echo "FAIL: the program is not marked BTI: an object it links lacks the GNU property note"
  "$readelf" -n "$program"
  exit 1
fi
"$@" "$program"
status=$?
[ $status = 0 ] || { echo "FAIL: the program ended with status $status (132: SIGILL, a missing landing pad)"; exit 1; }
"$@" "$program" unpadded 2>/dev/null
status=$?
case $status in
  132) echo "branch protection: marked BTI, both entries are landing pads, and a call without one is stopped" ;;
  4) echo "branch protection: marked BTI, both entries reached; this processor does not enforce BTI" ;;
  *) echo "FAIL: the control case ended with status $status"; exit 1 ;;
esac
