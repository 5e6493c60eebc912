# Sourced by the end-to-end scripts that run the console in a real terminal: tmux, on a private
# server socket, runs the program in the detached pane T; keys go in with send-keys, the screen
# comes back with capture-pane. What the scripts share:
#   W            a private folder, removed at exit with the server
#   S            the server's socket: new_server gives every run a fresh one (a killed server
#                may linger on its old socket)
#   tm ARGS...   tmux on that server and the scripts' configuration ($W/tmux.conf; the lines in
#                TMUX_EXTRA_CONF, if set before sourcing, are added to it)
#   fail WHAT    counts a failure in `failures`; the screen is shown with the first of each run
#   screen       the pane's screen as text
#   wait_for REGEX [SECONDS]       until the screen shows it (10 s), else status 1
#   wait_fmt FORMAT VALUE [SECONDS]  until a tmux format reaches the value, else 1 (10 s, or
#                TMUX_FORMAT_WAIT if set)
# shellcheck shell=bash

W=$(mktemp -d)
runs=0
S="$W/tmux.$runs.sock"
T=con:0.0
tm() { tmux -S "$S" -f "$W/tmux.conf" "$@"; }
{
  printf 'set -g default-terminal tmux-256color\nset -g remain-on-exit on\nset -g history-limit 0\n'
  if [[ -n ${TMUX_EXTRA_CONF:-} ]]; then printf '%s\n' "$TMUX_EXTRA_CONF"; fi
} >"$W/tmux.conf"
trap 'tm kill-server 2>/dev/null; rm -rf "$W"' EXIT
failures=0
shown=0

fail() {
  echo "FAIL: $*"
  ((shown)) || tm capture-pane -p -t "$T" 2>/dev/null | sed 's/^/  | /'
  shown=1
  failures=$((failures + 1))
}

# The previous run's server gone, a fresh socket for the next: call before new-session.
new_server() {
  tm kill-server 2>/dev/null
  runs=$((runs + 1))
  S="$W/tmux.$runs.sock"
  shown=0
}

screen() { tm capture-pane -p -t "$T"; }

wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  until screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

wait_fmt() {
  local deadline=$((SECONDS + ${3:-${TMUX_FORMAT_WAIT:-10}}))
  until [[ $(tm display -p -t "$T" "$1") == "$2" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
