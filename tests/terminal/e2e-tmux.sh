#!/usr/bin/env bash
# tapikeyer as a person uses it: in a detached 80x25 tmux session, keys typed with send-keys,
# the screen read with capture-pane. Usage: e2e-tmux.sh path/to/tapikeyer
set -uo pipefail
command=$(realpath "${1:?usage: e2e-tmux.sh path/to/tapikeyer}")
work=$(mktemp -d)
socket="tapikeyer-e2e-$$"
# The engine setup starts outlives it: it is stopped with the test.
trap 'tmux -L "$socket" kill-server 2>/dev/null; python3 "$(dirname "$0")/../support/stop_engines.py" "$work/runtime"; rm -rf "$work"' EXIT

session=e2e
. "$(dirname "$0")/tmux-lib.sh"

pane() { t display -p -t e2e "$1"; }
row() { screen | sed -n "$(($1 + 1))p"; }
row_colours() { screen -e | sed -n "$(($1 + 1))p"; }
find_row() { screen | grep -n -m1 -- "$1" | cut -d: -f1 | awk '{print $1 - 1}'; }
# Background colours of a row in the order they appear (from capture-pane -e).
backgrounds() { row_colours "$1" | grep -o $'\e\\[[0-9;]*m' | grep -o '4[0-9];5;[0-9]*\|4[0-7]\b' | tr '\n' ' '; }

wait_file() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_change() {  # until the coloured screen differs from $1
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(screen -e)" != "$1" ] && sleep 0.1 && return 0
    sleep 0.05
  done
  return 1
}


# A shell in an 80x25 pane; each run writes its exit status and the terminal modes it left.
cat >"$work/run" <<EOF
stty -g >"$work/modes.before"
"$command" "\$@"
echo \$? >"$work/status"
stty -g >"$work/modes.after"
EOF
# A runtime folder of its own: without one, libpulse makes a /tmp/pulse-* that nothing removes.
mkdir -m 700 "$work/runtime"
t -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "env -i HOME=$work XDG_RUNTIME_DIR=$work/runtime PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
t set -g status off
fresh_pane() {
  rm -f "$work/status" "$work/modes.before" "$work/modes.after"
  t send-keys -t e2e "clear" Enter
  sleep 0.2
  wait_for '^\$$' 5
}
run_in_pane() { t send-keys -t e2e "bash $work/run $*" Enter; }
same_modes() { cmp -s "$work/modes.before" "$work/modes.after"; }
status_is() { [ "$(cat "$work/status")" = "$1" ]; }

# The form, a moved selection, "Quit, don't save" and the screen it leaves.
fresh_pane
run_in_pane --state "$work/config/engine.cfg"
check "the form is shown" wait_for "TapiKEYER.*Version"
title=$(find_row "TapiKEYER.*Version")
check "alternate screen while running" [ "$(pane '#{alternate_on}')" = 1 ]
check "title row in colour" grep -q $'\e\\[' <<<"$(row_colours "$title")"

wait_still
first=$(find_row "Number of KEYs")
before=$(screen -e)
bg_first=$(backgrounds "$first")
bg_second=$(backgrounds $((first + 1)))
check "the first item looks selected" [ "$bg_first" != "$bg_second" ]
t send-keys -t e2e Down
check "Down changes the screen" wait_change "$before"
check "the selected look moved one row down" \
  [ "$(backgrounds $((first + 1)))" = "$bg_first" -a "$(backgrounds "$first")" = "$bg_second" ]

quit=$(find_row "Quit, don't save")
t send-keys -t e2e q
check "the program ends" wait_file "$work/status"
sleep 0.2
check "exit status 0" status_is 0
check "terminal modes restored" same_modes
check "alternate screen left" [ "$(pane '#{alternate_on}')" = 0 ]
check "cursor shown" [ "$(pane '#{cursor_flag}')" = 1 ]
check "the form stays, scrolled up one line" [ "$(find_row "TapiKEYER.*Version")" = $((title - 1)) ]
check "Quit, don't save moved up with it" [ "$(find_row "Quit, don't save")" = $((quit - 1)) ]
check "the form stays in colour" grep -q $'\e\\[' <<<"$(row_colours $((title - 1)))"
check "the shell prompt below the form" [ "$(row 24)" = '$' ]
check "the form reaches the row above the prompt" [ -n "$(row 23)" ]

# A terminal too small, and a resize back.
fresh_pane
run_in_pane --no-engine
check "the form is shown" wait_for "TapiKEYER.*Version"
t resize-window -t e2e -x 70 -y 20
check "too small: the size needed and the size there is" wait_for "needs a terminal of 80x25"
check "the size there is" wait_for "70x20"
t resize-window -t e2e -x 80 -y 25
check "the form comes back" wait_for "TapiKEYER.*Version"

# An ending signal: the terminal restored, status 128 + signal.
shell_pid=$(pane '#{pane_pid}')
script_pid=$(pgrep -P "$shell_pid" -x bash)
program_pid=$([ -n "$script_pid" ] && pgrep -P "$script_pid" -x tapikeyer)
check "the program's process found" [ -n "$program_pid" ]
[ -n "$program_pid" ] && kill -TERM "$program_pid"
check "the program ends on SIGTERM" wait_file "$work/status"
sleep 0.2
check "status 143" status_is 143
check "terminal modes restored after SIGTERM" same_modes
check "alternate screen left after SIGTERM" [ "$(pane '#{alternate_on}')" = 0 ]

# The command line, outside a terminal.
out=$("$command" --help 2>&1)
check "--help succeeds" [ $? = 0 ]
check "--help names the Ctrl-Break key" grep -qF 'Ctrl-\ is Ctrl-Break' <<<"$out"
err=$("$command" --bogus 2>&1 >/dev/null </dev/null)
check "a wrong option is status 2" [ $? = 2 ]
check "a wrong option is named on stderr" grep -q "unknown option '--bogus'" <<<"$err"
err=$("$command" --no-engine 2>&1 </dev/null)
check "an input that is no terminal is status 2" [ $? = 2 ]
check "and says so" grep -q "not a terminal" <<<"$err"

report
