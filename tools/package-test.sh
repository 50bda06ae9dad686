#!/usr/bin/env bash
# Builds the Debian package from a build tree, lints it (where lintian is
# installed), lists and unpacks it, and runs the unpacked program:
# --version, and --check on a sample world made by the unpacked sample tool
# and on the example brackwen.cfg. As root, and only where no brackwen
# package is installed already, it then installs the package with dpkg -i,
# runs the installed programs from PATH and removes the package with dpkg -r.
#   tools/package-test.sh BUILD_DIR
# Exits 77 (a skip for CTest) where dpkg-deb is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "dpkg-deb is missing: the package test is skipped"
  exit 77
fi
work=$(mktemp -d /tmp/brackwen-package-XXXXXX)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r brackwen >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
done_steps=()

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/out/brackwen_*.deb)
dpkg-deb --field "$deb" Package Version Section Maintainer Depends >"$work/fields"
for field in 'Package: brackwen' 'Version: 1.90-1' 'Section: utils' \
    'Maintainer: [^<]* <[^@>]*@[^>]*>' 'Depends: .*libc6 (>= 2\.[0-9]*)' \
    'Depends: .*libstdc++6 (>= '; do
  grep -q "^$field" "$work/fields" || fail "the package's control lacks $field: $(cat "$work/fields")"
done

if command -v lintian >/dev/null 2>&1; then
  # Errors and warnings fail; the package's own override is for a tag that
  # only an upload to Debian could answer.
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'not recommended' "$work/lintian.log")"
  ! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian: $(cat "$work/lintian.log")"
  done_steps+=(linted)
else
  echo "lintian is missing: the package is not linted"
fi

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
for path in usr/bin/brackwen usr/bin/brackwen-sample usr/bin/brackwen-players \
    usr/share/man/man1/brackwen.1.gz usr/share/man/man1/brackwen-sample.1.gz \
    usr/share/man/man1/brackwen-players.1.gz usr/share/doc/brackwen/copyright \
    usr/share/doc/brackwen/changelog.Debian.gz \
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
for page in brackwen brackwen-sample brackwen-players; do
  gzip -dc "$work/root/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH ' ||
    fail "$page.1.gz is not a compressed manual page"
done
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
done_steps+=(listed unpacked run)

# dpkg -i and dpkg -r, as root only, and never over an operator's install.
# Another dpkg at work holds its lock for a while: wait for it.
dpkg_with_lock() {
  local tries=0
  until "$@" >"$work/dpkg.log" 2>&1; do
    grep -q 'lock' "$work/dpkg.log" && [ $((tries += 1)) -lt 60 ] ||
      fail "$*: $(cat "$work/dpkg.log")"
    sleep 2
  done
}
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is not installed"
elif dpkg-query -W -f='${Status}' brackwen 2>/dev/null | grep -q 'ok installed'; then
  echo "a brackwen package is installed already: it is left alone, and this one not installed"
else
  installed=yes
  dpkg_with_lock dpkg -i "$deb"
  [ "$(command -v brackwen)" = /usr/bin/brackwen ] || fail "brackwen is not /usr/bin/brackwen on PATH"
  [ "$(brackwen --version)" = "brackwen 1.90" ] || fail "installed --version: $(brackwen --version)"
  advice=$(brackwen-sample "$work/installed" | sed -n 's/^Try it: //p')
  [ "$advice" = "cd $work/installed && brackwen --check && brackwen --dry-run MAINT" ] ||
    fail "the installed brackwen-sample advises: $advice"
  (eval "$advice") >"$work/advice.out" 2>&1 || fail "the advice failed: $(cat "$work/advice.out")"
  [ -s /usr/share/man/man1/brackwen.1.gz ] || fail "the manual page is not installed"
  dpkg_with_lock dpkg -r brackwen
  installed=no
  [ ! -e /usr/bin/brackwen ] && [ ! -e /usr/share/doc/brackwen/copyright ] ||
    fail "dpkg -r left the package's files behind"
  done_steps+=(installed removed)
fi
echo "package test: $(basename "$deb") ${done_steps[*]}"
