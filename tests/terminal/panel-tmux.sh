#!/usr/bin/env bash
# The engine panel in a 120x30 tmux session: the settings after an edit, the feedback of a
# save and of a refused save, the keying line while keying; and at 80x25 nothing but the PC's
# screen. The first run plays through SDL's disk driver, the others have no audio driver.
# Beside and below the screen, with a settings path longer than the panel and a library that
# writes to standard error, the PC's screen is the headless runner's; the terminal's title
# tells of a save at 80x25; a stop and a go-on draw the screen again.
# Usage: panel-tmux.sh path/to/tapikeyer path/to/tapikeyer-headless path/to/libstderr_talker.so
set -uo pipefail
usage="usage: panel-tmux.sh path/to/tapikeyer path/to/tapikeyer-headless path/to/talker.so"
command=$(realpath "${1:?$usage}")
headless=$(realpath "${2:?$usage}")
talker=$(realpath "${3:?$usage}")
work=$(mktemp -d)
chmod 755 "$work"  # the refused save runs as another user when this runs as root
socket="tapikeyer-panel-$$"
# Each start has an engine of its own: setup starts one, which outlives it until stopped.
stop_engines() { python3 "$(dirname "$0")/../support/stop_engines.py" "$work" "$work/runtime-other"; }
trap 'tmux -L "$socket" kill-server 2>/dev/null; stop_engines; chmod -R u+w "$work"; rm -rf "$work"' EXIT

session=panel
. "$(dirname "$0")/tmux-lib.sh"

# The PC's 80x25 screen out of the terminal's.
columns() {  # from to (0-based, characters, not bytes)
  python3 -c 'import sys; a, b = int(sys.argv[1]), int(sys.argv[2])
for line in sys.stdin.read().split("\n"): print(line[a:b])' "$1" "$2"
}
pc_screen() { screen | head -25 | columns 0 80 | sed 's/ *$//'; }
# The PC's screen as the headless runner shows it after the same keys.
headless_screen() {  # key script
  "$headless" --keys "$1" --dump screen | tail -n +2 | sed 's/ *$//'
}
same_as_headless() {  # key script
  local want
  want=$(headless_screen "$1")
  [ "$(pc_screen)" = "$want" ] && return 0
  echo "the PC's screen differs from the headless runner's:"
  diff <(echo "$want") <(pc_screen)
  return 1
}
title() { t display -p -t panel '#{pane_title}'; }
wait_title() {  # a pattern in the pane's title, within seconds
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    title | grep -q -- "$1" && return 0
    sleep 0.05
  done
  echo "timed out waiting for the title '$1'; it is '$(title)'"
  return 1
}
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
  stop_engines
  t -f /dev/null new-session -d -s panel -x "$width" -y "$height" \
    "${first:-} env -i HOME=$work XDG_RUNTIME_DIR=$work PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 $envs $prefix $command $*"
  t set -g status off
  # What is written once the screen is left stays to be seen.
  t set -g remain-on-exit on
}
# The panel's text with its blanks and line breaks left out, for texts that wrap: beside the
# screen, and under it.
panel_text() { screen | columns 81 1000 | tr -d ' \n'; }
under_text() { screen | tail -n +26 | columns 0 80 | tr -d ' \n'; }
wait_panel() {  # a pattern in panel_text (or under_text with a third argument), within seconds
  local pattern=$1 seconds=${2:-10} text=${3:-panel_text} i
  for ((i = 0; i < seconds * 20; i++)); do
    $text | grep -q -- "$pattern" && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$pattern' in the panel:"
  screen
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
check "the save" wait_panel "Savesavedat[0-9][0-9]:[0-9][0-9]:[0-9][0-9]to/.*/engine.cfg"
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

# A save into a folder this user may not write: as root, run as nobody, with a library that
# writes to standard error while the form waits (libpulse too, where a sound server is found:
# it cannot make its folder under a HOME this user may not write, nor under a configuration
# folder that is a file).
mkdir -p "$work/locked"
chmod 555 "$work/locked"
echo x >"$work/not-a-folder"
as_user=""
talking="LD_PRELOAD=$talker TPK_TALKER_AFTER_MS=1500 ASAN_OPTIONS=verify_asan_link_order=0"
if [ "$(id -u)" = 0 ]; then
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  # The engine's socket in a runtime folder of that user's own.
  mkdir -m 700 "$work/runtime-other"
  chown nobody:nogroup "$work/runtime-other"
  talking="$talking XDG_RUNTIME_DIR=$work/runtime-other"
fi
start 120 30 "XDG_CONFIG_HOME=$work/not-a-folder $talking" "$as_user" \
  --state "$work/locked/sub/engine.cfg"
check "the panel as the other user" wait_for "TapiKEYER engine"
check "no sound device, and why" wait_for "Sound   no sound device: "
check "the library's words on the panel" wait_panel "Stderrtalker:cannotcreatewakeuppipe"
wait_still
check "nothing of the library on the form" same_as_headless ""
keys PgDn Enter
check "not saved, and the reason" wait_panel "Savenotsaved:.*Permissiondenied"
check "the error tone" wait_for "Last    error tone"
check "the form after the refused save" same_as_headless "PgDn Enter"
keys q
check "the library's words below the screen left behind" wait_for "^talker: mmap() failed"

# A settings path longer than the panel, beside the screen and below it: the save's text is
# fitted (the path loses its middle, not its file name) and the PC's screen stays the same.
long="$work/a-home-folder-of-ordinary-length/with/some/folders/in/it/.config/tapikeyer"
mkdir -p "$long"
for size in 106x30 120x30 200x30 80x31; do
  start "${size%x*}" "${size#*x}" "" "" --state "$long/engine.cfg"
  check "$size: the form" wait_for "TapiKEYER.*Version"
  wait_still
  keys PgDn Enter
  case $size in
    80x31) check "$size: the save, fitted" wait_panel "Save:savedat[0-9:]*to/.*…/engine.cfg" 10 under_text ;;
    200x30) check "$size: the save, whole" wait_panel "Savesavedat[0-9:]*to$long/engine.cfg" ;;
    *) check "$size: the save, fitted" wait_panel "Savesavedat[0-9:]*to/.*…/engine.cfg" ;;
  esac
  wait_still
  check "$size: the PC's screen is the headless runner's" same_as_headless "PgDn Enter"
  check "$size: no line past the terminal's edge" \
    [ "$(screen | columns "${size%x*}" 100000 | tr -d '\n')" = "" ]
  keys q
done

# The note on a one key that keys nothing here shows whole at each width, over the rows it
# needs; what no longer fits beside the screen, the keying meter last, goes under it.
mkdir -p "$work/one-key"
echo "keys = 1" >"$work/one-key/engine.cfg"
note='thisterminalsendsnokeyreleases,soR_Shfnevercomesaloneandkeysnothing:chooseanotheronekeyat"Choosedot+dashKEYs"(akeywithacharacter,suchas;)'
for size in 106x32 110x32 160x32; do
  start "${size%x*}" "${size#*x}" "" "" --state "$work/one-key/engine.cfg"
  check "$size: the note, whole" wait_panel "$note"
  case $size in
    106x32) check "$size: the keying meter under the screen" \
      wait_panel "Keyed:nothingmeasuredyet" 10 under_text ;;
    *) check "$size: the keying meter beside the screen" wait_panel "Keyednothingmeasuredyet" ;;
  esac
  keys q
done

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

# At 80x25 the title tells of the save, and of a refused one; on the way out the title
# before comes back.
first="printf '\\033]2;the title before\\007';" start 80 25 "" "" $state
check "the title while the form is up" wait_title "^TapiKEYER setup$"
wait_still
keys PgDn Enter
check "the title after a save" wait_title "^TapiKEYER setup: saved [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$"
keys q
check "the title before, back" wait_title "^the title before$"
start 80 25 "" "" --state "$work/not-a-folder/engine.cfg"
wait_still
keys PgDn Enter
check "the title after a refused save" wait_title "^TapiKEYER setup: not saved$"
keys q

# In a shell: stopped (as a shell's Ctrl-Z does) and brought back with fg, the form is drawn
# again whole; a Run with changes not saved says so once the screen is left: the engine
# keeps them.
t kill-server 2>/dev/null
sleep 0.2
stop_engines
t -f /dev/null new-session -d -s panel -x 80 -y 25 \
  "env -i HOME=$work XDG_RUNTIME_DIR=$work PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
t set -g status off
wait_for '^\$' 5
t send-keys -t panel "bash -c 'echo \$\$ >$work/pid; exec $command $state'" Enter
check "the form in the shell" wait_for "TapiKEYER.*Version"
wait_still
before=$(pc_screen)
kill -TSTP "$(cat "$work/pid")"
check "the shell has the terminal while it is stopped" wait_for "Stopped"
t send-keys -t panel "fg" Enter
sleep 0.5
wait_still
check "after fg the whole form is there again" [ "$(pc_screen)" = "$before" ]
keys W 3 0 Enter
check "the edit" wait_for "30 WPM"
keys r
check "a Run with changes not saved says so" \
  wait_for "tapikeyer: the engine (process [0-9]*) keeps the settings in force until it ends"

report
