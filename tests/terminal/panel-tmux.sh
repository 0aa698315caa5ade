#!/usr/bin/env bash
# The engine panel in a 120x30 tmux session: the settings after an edit, the feedback of a
# save and of a refused save, the keying line while keying; and at 80x25 nothing but the PC's
# screen. The first run plays through SDL's disk driver, the others have no audio driver.
# Usage: panel-tmux.sh path/to/tapikeyer
set -uo pipefail
command=$(realpath "${1:?usage: panel-tmux.sh path/to/tapikeyer}")
work=$(mktemp -d)
chmod 755 "$work"  # the refused save runs as another user when this runs as root
socket="tapikeyer-panel-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; sleep 0.2; chmod -R u+w "$work"; rm -rf "$work"' EXIT

session=panel
. "$(dirname "$0")/tmux-lib.sh"

# The PC's 80x25 screen out of the terminal's.
columns() {  # from to (0-based, characters, not bytes)
  python3 -c 'import sys; a, b = int(sys.argv[1]), int(sys.argv[2])
for line in sys.stdin.read().split("\n"): print(line[a:b])' "$1" "$2"
}
pc_screen() { screen | head -25 | columns 0 80; }
keys() {  # one key at a time, as a person types
  local k
  for k in "$@"; do
    t send-keys -t panel "$k"
    sleep 0.15
  done
}
start() {  # width height "environment" "command prefix" arguments...
  local width=$1 height=$2 envs=$3 prefix=$4
  shift 4
  t kill-server 2>/dev/null
  sleep 0.2
  t -f /dev/null new-session -d -s panel -x "$width" -y "$height" \
    "env -i HOME=$work PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 $envs $prefix $command $*"
  t set -g status off
}
# The panel's text with its blanks and line breaks left out, for texts that wrap.
panel_text() { screen | columns 81 1000 | tr -d ' \n'; }
wait_panel() {  # a pattern in panel_text, within seconds
  local pattern=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    panel_text | grep -q -- "$pattern" && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$pattern' in the panel:"
  screen | columns 81 1000
  return 1
}
sounded() {  # a nonzero sample in the raw stream, within five seconds
  local i
  for ((i = 0; i < 50; i++)); do
    [ -n "$(tr -d '\000' <"$1" 2>/dev/null | head -c1)" ] && return 0
    sleep 0.1
  done
  return 1
}
no_panel() { ! screen | grep -q 'TapiKEYER engine'; }

# Played on SDL's disk driver, the settings of the engine after an edit, a save, keying.
mkdir -p "$work/config"
state="--state $work/config/engine.cfg"
start 120 30 "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw" "" $state
check "the panel is shown" wait_for "TapiKEYER engine"
check "the sound device" wait_for "Sound   disk: default device"
check "the speed the engine holds" wait_for "Speed   12 WPM"
wait_still
keys W 0 5 Enter
check "the speed after the edit" wait_for "Speed   5 WPM"
keys PgDn Enter
check "the save" wait_panel "Savesavedto$work/config/engine.cfgat[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
check "the ok tone" wait_for "Last    ok tone"
check "the ok tone reached the device" \
  sounded "$work/audio.raw"
keys T
sleep 0.5
t send-keys -t panel '\;'
# At 5 wpm a dot is 240 ms and the letter comes 720 ms after it ends.
check "the keying line while keying" wait_for "Keying  ·" 2
check "the letter timeout runs" wait_for "letter  █" 2
check "the character arrives" wait_for "Typed   E" 5
keys Escape q
sleep 0.5

# A save into a folder this user may not write: as root, run as nobody.
mkdir -p "$work/locked"
chmod 555 "$work/locked"
as_user=""
if [ "$(id -u)" = 0 ]; then
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
start 120 30 "" "$as_user" --state "$work/locked/sub/engine.cfg"
check "the panel as the other user" wait_for "TapiKEYER engine"
check "no sound device, and why" wait_for "Sound   no sound device: "
wait_still
keys PgDn Enter
check "not saved, and the reason" wait_panel "Savenotsaved:.*$work/locked.*Permissiondenied"
check "the error tone" wait_for "Last    error tone"
keys q
sleep 0.5

# At 80x25 the terminal shows the PC's screen and nothing else; at 120x30 the same screen.
start 80 25 "" "" $state
check "the form at 80x25" wait_for "TapiKEYER.*Version"
wait_still
small=$(pc_screen)
check "no panel at 80x25" no_panel
keys q
start 120 30 "" "" $state
check "the form at 120x30" wait_for "TapiKEYER engine"
wait_still
check "the PC's screen is the same beside the panel" [ "$(pc_screen)" = "$small" ]
keys q
start 120 30 "" "" $state --no-panel
check "--no-panel" wait_for "TapiKEYER.*Version"
wait_still
check "no panel with --no-panel" no_panel
# Below the screen: 6 rows to spare, too few columns beside.
start 90 31 "" "" $state
check "the panel below the screen" wait_for "Sound: no sound device"
check "its settings row" wait_for "Keys: 2 on KBD"

report
