#!/usr/bin/env bash
# Every test's name reads as words: a parameterised case without a name of its own shows up in
# ctest as its bytes ("GetParam() = 48-byte object <FD-D8 ...>").
set -euo pipefail
build=$1
names=$(ctest --test-dir "$build" -N)
unreadable=$(grep -E 'GetParam\(\)|-byte object <' <<<"$names" || true)
if [ -n "$unreadable" ]; then
  echo "tests without a readable name (give the INSTANTIATE_TEST_SUITE_P a name generator," >&2
  echo "and its gtest_discover_tests NO_PRETTY_VALUES):" >&2
  echo "$unreadable" >&2
  exit 1
fi
echo "$(grep -c 'Test *#' <<<"$names") test names, all readable"
