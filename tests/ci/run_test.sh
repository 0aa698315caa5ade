#!/usr/bin/env bash
# .ci/run on stand-in stages: a line for each stage and the count at the end, and a stage that
# fails makes the run fail and ends it there.
set -uo pipefail
ci=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "100%% tests passed, 0 tests failed out of $1"\n' >"$fake/green"
printf '#!/bin/sh\necho "something broke" >&2\nexit 3\n' >"$fake/red"
chmod +x "$fake/green" "$fake/red"

out=$("$ci" true "$fake/green 7" 2>&1) || fail "a green run fails: $out"
tail -n 1 <<<"$out" | grep -qE '^2 passed, 0 failed in [0-9]+m[0-9]{2}s$' ||
  fail "no count at the end: $out"
[ "$(grep -c '^ok ' <<<"$out")" = 2 ] || fail "not a line per stage: $out"
grep -qE '^ok +.*/green 7 .*out of 7$' <<<"$out" || fail "the tests' count is not shown: $out"

out=$("$ci" true "$fake/red" "echo never" 2>&1)
status=$?
[ "$status" = 3 ] || fail "a red stage gave status $status: $out"
grep -q '^never' <<<"$out" && fail "a stage ran after a red one: $out"
grep -q 'something broke' <<<"$out" || fail "the red stage's output is lost: $out"
grep -qE '^FAIL +.*/red .*status 3$' <<<"$out" || fail "the red stage is not named: $out"
grep -qE '^skip +echo never$' <<<"$out" || fail "the stage not run is not named: $out"
tail -n 1 <<<"$out" | grep -qE '^1 passed, 1 failed, 1 not run in ' || fail "wrong count: $out"
echo "green and red runs summed up"
