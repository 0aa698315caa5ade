#!/usr/bin/env bash
# The engine resident on its own, as a user meets it in a terminal: setup starts it, Run leaves
# the changes in force there (not in the file), the next setup finds them, one setup at a time,
# the engine killed under an open form, another user shut out, --status and --stop.
# Usage: engine-tmux.sh path/to/tapikeyer path/to/tapikeyer-engine
set -uo pipefail
usage="usage: engine-tmux.sh path/to/tapikeyer path/to/tapikeyer-engine"
command=$(realpath "${1:?$usage}")
engine=$(realpath "${2:?$usage}")
here=$(dirname "$0")
work=$(mktemp -d)
chmod 755 "$work"  # another user's run reaches the folder it is told to use
socket="tapikeyer-engine-$$"
runtime="$work/runtime"
stop_engines() { python3 "$here/../support/stop_engines.py" "$runtime"; }
trap 'tmux -L "$socket" kill-server 2>/dev/null; stop_engines; rm -rf "$work"' EXIT
mkdir -m 700 "$runtime"

session=engine
. "$here/../terminal/tmux-lib.sh"

state="$work/engine.cfg"
printf 'wpm = 12\n' >"$state"
as_engine() { env XDG_RUNTIME_DIR="$runtime" "$engine" --state "$state" "$@"; }
start() {  # a setup in a pane of its own, named $1
  t new-window -d -t "$session" -n "$1" \
    "env XDG_RUNTIME_DIR=$runtime SDL_AUDIODRIVER=none $command --state $state --no-sound; echo \"exit=\$?\"; sleep 60"
}
pane() { t capture-pane -p -t "$session:$1" | tr -d '\n'; }  # lines joined: texts wrap
wait_pane() {  # window pattern [seconds]
  local i
  for ((i = 0; i < ${3:-10} * 20; i++)); do
    pane "$1" | grep -q -- "$2" && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$2' in $1; it shows:"
  pane "$1"
  return 1
}
keys() {  # window keys...
  local w=$1 k
  shift
  for k in "$@"; do
    t send-keys -t "$session:$w" "$k"
    sleep 0.15
  done
}

t -f /dev/null new-session -d -s "$session" -x 120 -y 30 "sleep 600"
t set -g status off

# Setup starts the engine, and Run leaves the new speed in force in it; the file keeps 12.
start first
check "setup starts the engine" wait_pane first "Engine  started, process"
wait_pane first "Words-per-Minute" >/dev/null
sleep 1
keys first W 2 0 Enter
check "the edit" wait_pane first "Speed   20 WPM"
keys first r
check "Run says the engine keeps what the file does not" \
  wait_pane first "keeps the settings in force until it ends"
check "setup ended with 0" wait_pane first "exit=0"
check "--status: the speed in force" grep -q '^wpm = 20$' <(as_engine --status)
check "--status: no setup attached" grep -q '^setup: none attached$' <(as_engine --status)
check "the file still holds 12" grep -q '^wpm = 12$' "$state"

# The next setup attaches to the same engine and shows 20; a second one meanwhile ends with 2.
start second
check "the next setup finds the engine running" wait_pane second "Engine  process [0-9]"
check "and the speed in force" wait_pane second "Words-per-Minute  *20 WPM"
start third
check "a second setup at a time is refused" wait_pane third "one setup *at a time"
check "with status 2" wait_pane third "exit=2"
check "--status names the attached setup" grep -q '^setup: process [0-9]* attached$' <(as_engine --status)

# The engine killed under the open form: the form still answers, and says the engine is gone.
pid=$(as_engine --status | sed -n 's/^engine: process \([0-9]*\),.*/\1/p')
kill -KILL "$pid"
sleep 0.5
keys second W
check "the form answers after the engine died" wait_pane second "Words-per-Minute ("
keys second Escape
check "the panel says the engine is gone" wait_pane second "Engine  gone: it ended"
keys second q
check "the exit line says so" wait_pane second "tapikeyer: the engine is gone"
check "--status: none running" [ "$(as_engine --status 2>&1; echo "status $?")" = \
  "tapikeyer-engine: no engine is running for $state
status 1" ]

# The next setup finds the dead socket, starts a new engine, with the file's values.
start fourth
check "a new engine for the next setup" wait_pane fourth "Engine  started, process"
check "with the file's speed" wait_pane fourth "Words-per-Minute  *12 WPM"

# Another user gets no answer, even with the folder opened to all by mistake; the log says so.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$runtime" "$runtime/tapikeyer"
  chmod 777 "$runtime"/tapikeyer/engine-*[^g]
  sock=$(ls "$runtime"/tapikeyer/engine-* | grep -v '\.log$')
  # The system's python: another user may not reach a python of root's own.
  said=$(setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c '
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.settimeout(5)
s.connect(sys.argv[1])
try:
    s.send(struct.pack("<BBHIIIB", 1, 0, 0, 1, 1, 1, 0))
    print("answered" if s.recv(8192) else "closed unanswered")
except (ConnectionResetError, BrokenPipeError):
    print("closed unanswered")' "$sock" 2>&1)
  check "another user's connection is closed unanswered" [ "$said" = "closed unanswered" ]
  [ "$said" = "closed unanswered" ] || echo "it said: $said"
  check "and logged" grep -q "a connection of user 65534 .* closed unanswered" "$runtime"/tapikeyer/*.log
  chmod 700 "$runtime" "$runtime/tapikeyer"
fi

# The runtime folder refused where another could reach or replace it.
mkdir -m 700 "$work/open" "$work/open/tapikeyer"
chmod 777 "$work/open/tapikeyer"
ln -s "$runtime/tapikeyer" "$work/linked-target"
mkdir -m 700 "$work/linked"
ln -s "$runtime/tapikeyer" "$work/linked/tapikeyer"
for case in "open:others may open it (mode 0777)" "linked:it is a symbolic link"; do
  folder=${case%%:*}
  check "a runtime folder that is $folder is refused" \
    grep -q "cannot be used: ${case#*:}" <(XDG_RUNTIME_DIR="$work/$folder" "$engine" --state "$state" --status 2>&1)
done

keys fourth q
check "--stop ends the engine" [ "$(as_engine --stop; echo "status $?")" = "tapikeyer-engine: stopped
status 0" ]
check "--stop with none running says so" [ "$(as_engine --stop 2>&1; echo "status $?")" = \
  "tapikeyer-engine: no engine is running for $state
status 1" ]
check "the lock and the socket are gone" [ -z "$(ls -A "$runtime/tapikeyer" | grep -v '\.log$')" ]
check "nor is the lock left" [ ! -e "$work/.engine.cfg.tapikeyer-lock" ]

report
