#!/usr/bin/env bash
# The keying meter on the panel, in a 120x40 tmux session on the wall clock: PARIS keyed on
# the test screen with the dot and dash keys at 12 WPM shows the speed, the lengths, the gaps
# and a suggestion of 12 WPM; keyed again at 6 WPM after a pause, the suggestion follows to
# 6 WPM, the lengths stay those the engine keyed at 12 WPM, and the panel names the letters
# the engine's 12 WPM settings split.
# Usage: meter-tmux.sh path/to/tapikeyer
set -uo pipefail
command=$(realpath "${1:?usage: meter-tmux.sh path/to/tapikeyer}")
work=$(mktemp -d)
socket="tapikeyer-meter-$$"
# The engine setup starts outlives it: it is stopped with the test.
trap 'tmux -L "$socket" kill-server 2>/dev/null; python3 "$(dirname "$0")/../support/stop_engines.py" "$work/runtime"; rm -rf "$work"' EXIT

session=meter
. "$(dirname "$0")/tmux-lib.sh"

# The panel's text with its blanks and line breaks left out, for texts that wrap.
panel_text() { screen | python3 -c 'import sys
print("".join(line[81:] for line in sys.stdin.read().split("\n")).replace(" ", ""))'; }
wait_panel() {  # a pattern in panel_text, within seconds
  local pattern=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    panel_text | grep -q -- "$pattern" && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$pattern' in the panel:"
  screen | python3 -c 'import sys
for line in sys.stdin.read().split("\n"): print(line[81:])'
  return 1
}
suggested_wpm() { panel_text | grep -o 'Try[0-9]*WPM' | tr -dc 0-9; }
near() {  # value target tolerance
  [ -n "$1" ] && [ $(($1 > $2 ? $1 - $2 : $2 - $1)) -le "$3" ]
}

# Keys a word with the dot and dash keys at a speed, each press on its own wall-clock time:
# an element and a dot inside a letter, three dots after a letter.
key_word() {  # text wpm
  python3 - "$socket" "$session" "$1" "$2" <<'EOF'
import subprocess, sys, time
socket, session, text, wpm = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
morse = {"P": ".--.", "A": ".-", "R": ".-.", "I": "..", "S": "..."}
dot = 1.2 / wpm
at = time.monotonic() + 0.2
for letter in text:
    for i, element in enumerate(morse[letter]):
        while time.monotonic() < at:
            time.sleep(0.0005)
        key = "\\;" if element == "." else "'"
        subprocess.run(["tmux", "-L", socket, "send-keys", "-t", session, key], check=True)
        gap = 3 if i == len(morse[letter]) - 1 else 1
        at += dot * ((1 if element == "." else 3) + gap)
EOF
}

t kill-server 2>/dev/null
mkdir -m 700 "$work/runtime"
t -f /dev/null new-session -d -s "$session" -x 120 -y 40 \
  "env -i HOME=$work XDG_RUNTIME_DIR=$work/runtime PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 SDL_AUDIODRIVER=none $command"
t set -g status off
check "the panel is shown" wait_for "TapiKEYER engine"
check "nothing measured before keying" wait_panel "Keyednothingmeasuredyet"
wait_still
t send-keys -t "$session" T
sleep 0.5

key_word PARIS 12
check "the speed keyed" wait_panel "Keyed1[123]\.[0-9]WPM" 5
check "the lengths" wait_panel "dot[0-9]*ms.*dash[0-9]*ms=[0-9.]*dots"
check "the gaps" wait_panel "insideatmost[0-9]*ms.*betweenatleast[0-9]*ms"
check "a suggestion in the form's units" \
  wait_panel "Try[0-9]*WPM,letter[0-9]*\.[05]dots,space[0-9]*\.[05]dots"
fast=$(suggested_wpm)
check "it suggests about 12 WPM (got ${fast:-none})" near "$fast" 12 1

sleep 4  # a pause: what follows is measured afresh
key_word PARIS 6
check "the suggestion follows the slower keying" wait_panel "Try[567]WPM" 10
check "the lengths are still the engine's" wait_panel "Keyed1[123]\.[0-9]WPM" 1
slow=$(suggested_wpm)
check "the suggestion follows to about 6 WPM (got ${slow:-none})" near "$slow" 6 1
check "the letters 12 WPM's settings split" wait_panel "Missedaletterwassplit"

t send-keys -t "$session" Escape
sleep 0.3
t send-keys -t "$session" q
report
