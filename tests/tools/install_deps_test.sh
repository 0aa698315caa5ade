#!/usr/bin/env bash
# tools/install-deps against stand-ins for dpkg-query, apt-get and sudo: it names what it
# installs, waits while another apt holds the package lists, and lets apt-get install wait for
# the dpkg lock.
set -euo pipefail
tools=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/dpkg-query" <<'SH'
#!/bin/sh
# Everything is installed but help2man.
for last; do :; done
[ "$last" = help2man ] && exit 1
printf 'install ok installed'
SH
cat >"$fake/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >>"$FAKE/calls"
case " $* " in
  *" update "*)
    n=$(cat "$FAKE/held" 2>/dev/null || echo 0)
    if [ "$n" -gt 0 ]; then
      echo $((n - 1)) >"$FAKE/held"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
      exit 100
    fi ;;
esac
SH
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
chmod +x "$fake"/*
echo 1 >"$fake/held"

out=$(FAKE=$fake PATH="$fake:$PATH" "$tools/install-deps" 2>&1)
fail() { echo "FAIL: $*" >&2; echo "$out" >&2; cat "$fake/calls" >&2; exit 1; }
grep -q 'installing help2man' <<<"$out" || fail "it does not say what it installs"
grep -q 'waiting for another apt' <<<"$out" || fail "it does not say that it waits"
[ "$(grep -c ' update' "$fake/calls")" -eq 2 ] || fail "update was not tried again"
grep -q 'DPkg::Lock::Timeout=[1-9][0-9]* install -y -qq help2man$' "$fake/calls" ||
  fail "install does not wait for the dpkg lock"
echo "install-deps named help2man, waited for the lists and installed with a lock timeout"
