#!/usr/bin/env bash
# `cmake --install` of a built tree into a fresh prefix: both programs, runnable, the DOS
# build, and the manual pages made from their --help, as help2man should read it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for program in tapikeyer tapikeyer-headless; do
  [ -x "$prefix/bin/$program" ] || fail "no $prefix/bin/$program"
  [ -s "$prefix/share/man/man1/$program.1" ] || fail "no manual page for $program"
done
"$prefix/bin/tapikeyer" --version | grep -q '^tapikeyer (TapiKEYER setup) ' ||
  fail "the installed tapikeyer does not run"

page="$prefix/share/man/man1/tapikeyer.1"
grep -q '^\.TH TAPIKEYER "1"' "$page" || fail "tapikeyer.1 is no section 1 page"
# Every option of --help is in the page, and so are the sections written for it.
for option in $("$prefix/bin/tapikeyer" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "${option//-/\\\\-}" "$page" || fail "tapikeyer.1 lacks $option"
done
for section in SYNOPSIS '"USING IT"' FILES ENVIRONMENT '"EXIT STATUS"'; do
  grep -q "^\.SH $section" "$page" || fail "tapikeyer.1 lacks the section $section"
done
# help2man makes an indented paragraph (.IP, .HP) only where it misread a description's
# layout: a blank line after an option, a description broken in two.
for program in tapikeyer tapikeyer-headless; do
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
echo "installed into $prefix: bin/tapikeyer bin/tapikeyer-headless, their manual pages and share/tapikeyer"
