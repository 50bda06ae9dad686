#!/usr/bin/env bash
# Builds the Debian package from a build tree, lists and unpacks it, and
# runs the unpacked program: --version, and --check on a sample world made
# by the unpacked sample tool and on the example brackwen.cfg.
#   tools/package-test.sh BUILD_DIR
# Exits 77 (a skip for CTest) where dpkg-deb is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is missing: the package test is skipped"
  exit 77
fi
work=$(mktemp -d /tmp/brackwen-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/out/brackwen_*.deb)
# grep -q would close the pipe early, and pipefail would count the
# writer's SIGPIPE as a failure.
dpkg-deb --info "$deb" | grep "Package: brackwen" >/dev/null || fail "no package name in $deb"

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
for path in usr/bin/brackwen usr/bin/brackwen-sample usr/bin/brackwen-players \
    usr/share/man/man1/brackwen.1 usr/share/man/man1/brackwen-sample.1 \
    usr/share/man/man1/brackwen-players.1 usr/share/doc/brackwen/copyright \
    usr/share/doc/brackwen/brackwen.cfg usr/share/doc/brackwen/examples/brackwen.service \
    usr/share/doc/brackwen/examples/brackwen.timer \
    usr/share/doc/brackwen/examples/brackwen.logrotate; do
  grep -qx "./$path" "$work/contents" || fail "$path is not in the package"
done
# Nothing of the build or the tests comes along.
if grep -Eq 'test|gtest|gmock|\.a$|include/' "$work/contents"; then
  fail "the package holds more than the program: $(grep -E 'test|gtest|gmock|\.a$|include/' "$work/contents")"
fi

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
[ "$("$bin/brackwen" --version)" = "brackwen 1.90" ] || fail "--version: $("$bin/brackwen" --version)"

"$bin/brackwen-sample" "$work/world" >/dev/null
verdict=$("$bin/brackwen" -C "$work/world" --check | tail -n 1) || fail "--check on the sample world exited $?"
[ "$verdict" = "Verdict: tonight's night would run." ] || fail "--check on the sample world: $verdict"

# The example settings read as fourteen lines; their gameDir is not here.
mkdir "$work/example"
cp "$work/root/usr/share/doc/brackwen/brackwen.cfg" "$work/example/"
set +e
"$bin/brackwen" -C "$work/example" --check >"$work/example.out" 2>"$work/example.err"
code=$?
set -e
[ "$code" = 79 ] || fail "--check on the example brackwen.cfg exited $code: $(cat "$work/example.out" "$work/example.err")"
grep -q "no player file at /srv/bbs/doors/game/player.dat" "$work/example.err" ||
  fail "--check on the example: $(cat "$work/example.err")"
[ "$(grep -c '^ *[0-9]*  [a-zA-Z]* ' "$work/example.out")" -ge 14 ] ||
  fail "the example does not read as fourteen settings: $(cat "$work/example.out")"
[ ! -e "$work/example/coptime.dat" ] || fail "--check wrote coptime.dat"

# The systemd unit has what the README promises.
service="$work/root/usr/share/doc/brackwen/examples/brackwen.service"
for key in '^User=' '^Group=' '^NoNewPrivileges=yes' '^StandardOutput=append:/var/log/brackwen.log' \
    '^ExecStart=/usr/bin/brackwen -C '; do
  grep -q "$key" "$service" || fail "brackwen.service lacks $key"
done
grep -q '^/var/log/brackwen.log ' "$work/root/usr/share/doc/brackwen/examples/brackwen.logrotate" ||
  fail "the logrotate entry does not rotate the service's log"
echo "package test: $(basename "$deb") built, listed, unpacked and run"
