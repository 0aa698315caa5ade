#!/usr/bin/env bash
# `cmake --install` of a built tree into a fresh prefix: both programs, runnable, and the
# manual pages made from their --help.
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
echo "installed into $prefix: bin/tapikeyer bin/tapikeyer-headless and their manual pages"
