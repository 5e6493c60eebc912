#!/bin/bash
# The man page against the program it describes:
#   - groff's man macros with every warning on find nothing to say;
#   - its version is the one --version prints;
#   - it names the same host options, the same key names of the key script and the same command
#     keys as the program's --help, so that neither can change without the other;
#   - every key name it lists is one the program's key-script parser takes (and a made-up one is
#     refused, so the check can fail).
#   man_page_test.sh MAN_PAGE CLOCKTST
set -uo pipefail
page=$1 clocktst=$(realpath "$2")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Two lists, one item a line: equal, or the differences shown.
same() {  # same WHAT FROM_PAGE FROM_HELP
  [[ $2 == "$3" ]] && return 0
  fail "$1 differ between the man page and --help:"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n 's/^</  only in the man page:/p; s/^>/  only in --help:/p'
}

warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff -man -ww -z warns:"$'\n'"$warnings"

help=$("$clocktst" --help) || fail "clocktst --help failed"
version=$("$clocktst" --version)
title=$(grep -m 1 '^\.TH ' "$page")
[[ $title == *"\"$version\""* ]] || fail "the man page's title line '$title' does not name '$version'"

# In the page a hyphen is "\-": --keys-file stands as \-\-keys\-file.
options_of_page=$(grep -oE '\\-\\-[a-z]([a-z0-9]|\\-)*' "$page" | sed 's/\\//g' | sort -u)
options_of_help=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
same "host options" "$options_of_page" "$options_of_help"

# Key names as {Name} (not the commands {wait}, {until}, {snap}, {step}, {trace}, {pause},
# {resume}); "{F1} ... {F12}" stands for the twelve.
key_names() {
  local text
  text=$(cat)
  {
    grep -oE '\{[A-Za-z][A-Za-z0-9]*\}' <<<"$text" | grep -vixE '\{(wait|until|snap|step|trace|pause|resume)\}'
    if grep -qF '{F1} ... {F12}' <<<"$text"; then
      for n in 2 3 4 5 6 7 8 9 10 11; do echo "{F$n}"; done
    fi
  } | sort -u
}
names_of_page=$(key_names <"$page")
names_of_help=$(key_names <<<"$help")
same "key names" "$names_of_page" "$names_of_help"

# Command keys: in the page, each ".B X" that follows a ".TP" in COMMAND KEYS; in --help, the
# letters that stand alone in "Command keys of the console:".
keys_of_page=$(sed -n '/^\.SH COMMAND KEYS/,/^\.SH /p' "$page" |
  awk 'previous == ".TP" && /^\.B [A-Z]$/ { print $2 } { previous = $0 }' | sort -u)
keys_of_help=$(sed -n '/^Command keys/,/^$/p' <<<"$help" | grep -oE '(^|  )[A-Z]  ' |
  tr -d ' ' | sort -u)
[[ -n $keys_of_help ]] || fail "no command keys found in --help"
same "command keys" "$keys_of_page" "$keys_of_help"

# The parser takes every name of the page (Q first: the console quits at once).
work=$(mktemp -d "${TMPDIR:-/tmp}/clocktst-man-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
script="Q$(tr -d '\n' <<<"$names_of_page")"
(cd "$work" && "$clocktst" --headless --keys "$script" >/dev/null 2>"$work/stderr") ||
  fail "the key names of the man page are not all taken: $(cat "$work/stderr")"
if (cd "$work" && "$clocktst" --headless --keys 'Q{NoSuchKey}' >/dev/null 2>&1); then
  fail "a made-up key name was taken: the check above proves nothing"
fi

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "man page: no groff warning; $(wc -l <<<"$options_of_page") options, $(wc -l <<<"$names_of_page") key names, $(wc -l <<<"$keys_of_page") command keys as --help has them"
