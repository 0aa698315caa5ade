#!/usr/bin/env bash
# `cmake --install` of a built tree into a fresh prefix: the programs, runnable, the DOS
# build, the manual pages made from their --help, as help2man should read it, and the engine's
# systemd user unit and XDG autostart entry, naming the installed engine.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
programs=(tapikeyer tapikeyer-headless tapikeyer-engine)
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "no $prefix/bin/$program"
  [ -s "$prefix/share/man/man1/$program.1" ] || fail "no manual page for $program"
done
"$prefix/bin/tapikeyer" --version | grep -q '^tapikeyer (TapiKEYER setup) ' ||
  fail "the installed tapikeyer does not run"
"$prefix/bin/tapikeyer-engine" --version | grep -q '^tapikeyer-engine (TapiKEYER) ' ||
  fail "the installed tapikeyer-engine does not run"

# Every option of --help is in the page, and so are the sections written for it.
check_page() {
  local program=$1 title=$2
  shift 2
  local page="$prefix/share/man/man1/$program.1"
  grep -q "^\.TH $title \"1\"" "$page" || fail "$program.1 is no section 1 page"
  for option in $("$prefix/bin/$program" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "${option//-/\\\\-}" "$page" || fail "$program.1 lacks $option"
  done
  for section in "$@"; do
    grep -q "^\.SH $section" "$page" || fail "$program.1 lacks the section $section"
  done
}
check_page tapikeyer TAPIKEYER SYNOPSIS '"USING IT"' FILES ENVIRONMENT '"EXIT STATUS"'
check_page tapikeyer-engine TAPIKEYER-ENGINE SYNOPSIS '"WITH SETUP"' '"STARTING IT"' \
  '"THE SOCKET AND WHO MAY REACH IT"' LOGS SIGNALS '"EXIT STATUS"' FILES ENVIRONMENT
# help2man makes an indented paragraph (.IP, .HP) only where it misread a description's
# layout: a blank line after an option, a description broken in two.
for program in "${programs[@]}"; do
  page="$prefix/share/man/man1/$program.1"
  grep -q '^\.SH SYNOPSIS' "$page" || fail "$program.1 has no synopsis"
  if grep -n '^\.[IH]P' "$page"; then fail "$program.1 has an option help2man misread"; fi
  # A tag narrower than the indent would run into its description: "--help this text".
  short_tag='\\fB\\-\\-help\\fR'
  if grep -qx "$short_tag" "$page"; then
    grep -A1 -x "$short_tag" "$page" | grep -qx '\.br' ||
      fail "$program.1 runs --help into its description"
  fi
done

page="$prefix/share/man/man1/tapikeyer.1"
if [ -s "$build/dos/TPKSETUP.COM" ]; then
  cmp -s "$build/dos/TPKSETUP.COM" "$prefix/share/tapikeyer/TPKSETUP.COM" ||
    fail "no share/tapikeyer/TPKSETUP.COM, or not the one built"
  grep -q 'PREFIX /share/tapikeyer/TPKSETUP.COM' "$page" ||
    fail "tapikeyer.1 does not say where TPKSETUP.COM is"
  cmp -s "$build/dos/TPK.EXE" "$prefix/share/tapikeyer/TPK.EXE" ||
    fail "no share/tapikeyer/TPK.EXE beside TPKSETUP.COM, or not the one built"
  grep -q 'PREFIX /share/tapikeyer/TPK.EXE' "$page" ||
    fail "tapikeyer.1 does not say where TPK.EXE is"
  # A bare name finds the installed copy, from a folder without one.
  empty=$(mktemp -d)
  screen=$(cd "$empty" && "$prefix/bin/tapikeyer-headless" --program TPKSETUP.COM --engine none \
             --keys '' 2>&1) || fail "--program TPKSETUP.COM did not run the installed copy: $screen"
  rmdir "$empty"
  grep -q 'TapiKEYER' <<<"$screen" || fail "--program TPKSETUP.COM showed no form: $screen"
fi

# The engine started at login names the engine installed by this install, with its prefix.
unit="$prefix/share/systemd/user/tapikeyer-engine.service"
entry="$prefix/etc/xdg/autostart/tapikeyer-engine.desktop"
[ -s "$unit" ] || fail "no systemd user unit at $unit"
[ -s "$entry" ] || fail "no autostart entry at $entry"
for line in "ExecStart=$prefix/bin/tapikeyer-engine --foreground" Restart=on-failure \
  KillSignal=SIGTERM 'Documentation=man:tapikeyer-engine(1)' WantedBy=default.target; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
grep -qxF "Exec=$prefix/bin/tapikeyer-engine" "$entry" || fail "the autostart entry runs no engine"

# systemd-analyze reads the unit as the user's manager would: a key it does not know or a value
# it cannot take is only warned about, so anything it says about the unit fails. Its manager
# wants a runtime folder, and it checks the Documentation= page with man, on the page installed.
skipped=()
if ! command -v systemd-analyze >/dev/null; then
  skipped+=("the unit (no systemd-analyze; tools/install-deps installs systemd)")
else
  analyze() {
    local man=--man=yes
    command -v man >/dev/null || man=--man=no
    XDG_RUNTIME_DIR="$prefix/run" MANPATH="$prefix/share/man" \
      systemd-analyze --user "$man" verify "$1" 2>&1
  }
  mkdir -m 700 "$prefix/run"
  # A unit that is surely sound first: where even that is refused, systemd-analyze cannot run
  # here (no user manager in this sandbox, say), and that says nothing of ours.
  printf '[Service]\nExecStart=/bin/sh -c :\n' >"$prefix/run/sound.service"
  if ! said=$(analyze "$prefix/run/sound.service"); then
    skipped+=("the unit (systemd-analyze cannot run here: ${said//$'\n'/ })")
  else
    said=$(analyze "$unit") || fail "systemd-analyze verify refuses the unit: $said"
    if grep -F tapikeyer-engine <<<"$said"; then fail "systemd-analyze verify warns of the unit"; fi
    command -v man >/dev/null || skipped+=("the unit's Documentation= page (no man)")
  fi
fi
if ! command -v desktop-file-validate >/dev/null; then
  skipped+=("the autostart entry (no desktop-file-validate; tools/install-deps installs it)")
else
  said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses: $said"
  [ -z "$said" ] || fail "desktop-file-validate warns: $said"
fi
for what in "${skipped[@]}"; do echo "SKIPPED: not verified: $what" >&2; done

# A package's install: DESTDIR stays out of what the files name, and /etc is /etc under /usr.
staged=$(mktemp -d)
trap 'rm -rf "$prefix" "$staged"' EXIT
DESTDIR="$staged" cmake --install "$build" --prefix /usr >/dev/null
grep -qxF "ExecStart=/usr/bin/tapikeyer-engine --foreground" \
  "$staged/usr/share/systemd/user/tapikeyer-engine.service" ||
  fail "under DESTDIR the unit does not run /usr/bin/tapikeyer-engine"
grep -qxF "Exec=/usr/bin/tapikeyer-engine" "$staged/etc/xdg/autostart/tapikeyer-engine.desktop" ||
  fail "with the prefix /usr the autostart entry is not in /etc/xdg/autostart"
[ -x "$staged/usr/bin/tapikeyer-engine" ] || fail "no tapikeyer-engine under DESTDIR"

echo "installed into $prefix: bin/ (tapikeyer, tapikeyer-headless, tapikeyer-engine), their" \
  "manual pages, share/tapikeyer, share/systemd/user and etc/xdg/autostart"
