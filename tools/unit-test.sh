#!/usr/bin/env bash
# Checks the example systemd units: systemd-analyze verify passes, and the
# service's exposure, as systemd-analyze security scores it offline, is at
# most 2.0; the service logs to the journal and checks the night first.
#   tools/unit-test.sh BUILD_DIR
# The units are tried with the built program in place of /usr/bin/brackwen.
# Exits 77 (a skip for CTest) where systemd-analyze is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is missing: the unit test is skipped"
  exit 77
fi
work=$(mktemp -d /tmp/brackwen-unit-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "unit test: $*" >&2; exit 1; }

service=examples/brackwen.service
for key in '^Documentation=man:brackwen(1)$' '^SyslogIdentifier=brackwen$' \
    '^StandardOutput=journal$' '^StandardError=journal$' \
    '^ExecStartPre=/usr/bin/brackwen -C [^ ]* --check$' \
    '^ExecStart=/usr/bin/brackwen -v -C [^ ]*$' '^ProtectSystem=strict$' \
    '^ReadWritePaths=/[^ ]* /[^ ]*$' '^CapabilityBoundingSet=$' \
    '^SystemCallFilter=@system-service$' '^RestrictAddressFamilies=AF_UNIX$'; do
  grep -q "$key" "$service" || fail "brackwen.service lacks $key"
done
! grep -q 'append:\|^StandardOutput=file' "$service" || fail "brackwen.service appends to a file"
# Both commands run the night of the same directory.
[ "$(grep '^ExecStart' "$service" | grep -o -- '-C [^ ]*' | sort -u | wc -l)" = 1 ] ||
  fail "ExecStartPre= and ExecStart= name different directories"

sed "s|/usr/bin/brackwen|$build/brackwen|g" "$service" >"$work/brackwen.service"
cp examples/brackwen.timer "$work/"
# verify looks up Documentation= with man; the page is found in the tree.
man_option=()
if command -v man >/dev/null 2>&1; then
  mkdir -p "$work/man/man1"
  cp brackwen.1 "$work/man/man1/"
  export MANPATH="$work/man"
else
  echo "man is missing: Documentation= is not looked up"
  man_option=(--man=no)
fi
(cd "$work" && systemd-analyze verify "${man_option[@]}" ./brackwen.service ./brackwen.timer) \
  >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze verify says: $(cat "$work/verify.log")"

(cd "$work" && systemd-analyze security --offline=yes --threshold=20 ./brackwen.service) \
  >"$work/security.log" 2>&1 || fail "systemd-analyze security: $(tail -n 3 "$work/security.log")"
score=$(sed -n 's/.*Overall exposure level for brackwen.service: \([0-9.]*\).*/\1/p' \
  "$work/security.log")
[ -n "$score" ] || fail "no exposure level in: $(tail -n 3 "$work/security.log")"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure level $score is above 2.0"
echo "unit test: systemd-analyze verify passes; exposure level $score"
