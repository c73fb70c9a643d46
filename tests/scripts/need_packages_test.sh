#!/usr/bin/env bash
# need_packages of scripts/lib/common.sh against a stand-in apt-get: it waits while
# another process holds the package lock, up to its bound, and then fails with a
# message that says so; other failures end it at once.
# Usage: need_packages_test.sh REPO
set -uo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir "$work/bin"
# Nothing is installed, and we are root.
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
# apt-get: logs each call; fails with apt's lock message while $work/locked-calls,
# counted down per call, is above 0, or with another message if $work/broken exists.
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/bash
echo "$*" >>"$WORK/calls"
left=$(cat "$WORK/locked-calls")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$WORK/locked-calls"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
if [ -e "$WORK/broken" ] && [[ " $* " == *" install "* ]]; then
  echo "E: Unable to locate package no-such-package" >&2
  exit 100
fi
exit 0
FAKE
chmod +x "$work/bin/"*

# run LOCKED-CALLS WAIT BROKEN: need_packages for two packages; sets status, output, calls.
run() {
  : >"$work/calls"
  echo "$1" >"$work/locked-calls"
  rm -f "$work/broken"
  [ "$3" = broken ] && touch "$work/broken"
  output=$(WORK=$work PATH="$work/bin:$PATH" VELTRANE_APT_LOCK_WAIT=$2 bash -c \
    '. "$1/scripts/lib/common.sh"; need_packages pkg-a pkg-b' - "$repo" 2>&1)
  status=$?
  calls=$(cat "$work/calls")
}
expect() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    echo "  status $status; apt-get calls:"
    sed 's/^/    /' <<<"$calls"
    echo "  output:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
}

# The lock is freed after two tries: the packages are installed.
run 2 60 ok
expect "waited for the lock, then installed" [ $status -eq 0 ]
expect "apt-get update tried three times, install once" \
  [ "$(grep -c ' update' <<<"$calls")" -eq 3 -a "$(grep -c ' install -y -q pkg-a pkg-b' <<<"$calls")" -eq 1 ]
expect "said that it waits" grep -q 'holds the package lock; waiting up to 60 s' <<<"$output"

# The lock stays held: it gives up after its bound, saying why.
run 1000000 1 ok
expect "gave up on a lock held too long" [ $status -ne 0 ]
expect "said that the lock is still held" grep -q 'package lock is still held by another process after 1 s' <<<"$output"
expect "tried nothing after giving up" [ "$(grep -c ' install' <<<"$calls")" -eq 0 ]

# Any other failure: no waiting.
run 0 60 broken
expect "failed at once on another error" [ $status -ne 0 -a "$(grep -c " install" <<<"$calls")" -eq 1 ]
expect "passed apt-get's own message on" grep -q 'Unable to locate package' <<<"$output"
expect "did not wait" bash -c '! grep -q waiting <<<"$1"' - "$output"

if [ $failures -eq 0 ]; then
  echo "need_packages: all cases passed"
else
  exit 1
fi
