#!/bin/bash
# The bash completion, called as bash calls it (COMP_WORDS, COMP_CWORD), in a folder with a few
# files: options from the program's --help, file names after the options that take a file,
# nothing after --keys or a lone --. A stand-in program whose --help names an option of its
# own shows that the options are read from --help at completion time.
#   completion_test.sh COMPLETION_FILE CLOCKTST
set -o pipefail
completion=$(realpath "$1") clocktst=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/clocktst-completion-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch screen.txt script.keys other.keys
# shellcheck source=/dev/null
source "$completion"
complete -p clocktst >/dev/null || { echo "FAIL: no completion registered for clocktst"; exit 1; }

failures=0
# check EXPECTED WORD...: completing the last word of the command line gives EXPECTED (the
# replies sorted, one space between).
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _clocktst
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '${*:2}': '$got', not '$expected'"
    failures=$((failures + 1))
  fi
}

check "--headless --help" "$clocktst" --he
check "--version" "$clocktst" --v
check "--keys --keys-file" "$clocktst" --headless --ke
check "" "$clocktst" --keys ""  # a key script: nothing to offer
check "" "$clocktst" -- --h     # after a lone --, the console's numbers
check "other.keys screen.txt script.keys" "$clocktst" --keys-file ""
check "screen.txt script.keys" "$clocktst" --trace s
check "other.keys" "$clocktst" --headless --timeline o
check "other.keys screen.txt script.keys" "$clocktst" --keys-file = ""
check "" "$clocktst" 1  # a number

# Every option --help names is offered.
mapfile -t listed < <("$clocktst" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
COMP_WORDS=("$clocktst" --)
COMP_CWORD=1
_clocktst
for option in "${listed[@]}"; do
  [[ " ${COMPREPLY[*]} " == *" $option "* ]] || { echo "FAIL: $option not offered"; failures=$((failures + 1)); }
done

# A program whose --help has an option the completion file has never heard of.
mkdir "$work/bin"
cat >"$work/bin/stand-in" <<'EOF'
#!/bin/sh
printf '%s\n' "Host options:" "  --headless       no display" "  --snap-dir PATH  where snaps go" \
  "  --speed N        ticks a second"
EOF
chmod +x "$work/bin/stand-in"
check "--snap-dir --speed" "$work/bin/stand-in" --s
check "screen.txt script.keys" "$work/bin/stand-in" --snap-dir s
check "" "$work/bin/stand-in" --speed ""

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "bash completion: passed"
