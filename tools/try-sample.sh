#!/usr/bin/env bash
# Builds the program and its tools, makes a fresh sample world in
# build/sample, checks its brackwen.cfg, previews tonight with --dry-run,
# plays the same night for real, and shows the news lines it added and the
# players after it.
# Usage: tools/try-sample.sh [SEED]   (the night's seed, default 12345)
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-12345}
tools/ensure-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target brackwen brackwen-sample brackwen-players
rm -rf build/sample
build/tools/brackwen-sample build/sample --players 12
cd build/sample

# The game's files hold code page 437 names; show them as such on a UTF-8 terminal.
show_host_text() {
  if [ "$(locale charmap 2>/dev/null)" = UTF-8 ] && command -v iconv >/dev/null; then
    tr -d '\r' | iconv -f CP437 -t UTF-8
  else
    tr -d '\r'
  fi
}

echo
echo "=== brackwen --check ==="
../brackwen --check
echo
echo "=== brackwen --dry-run --seed=$seed MAINT  (nothing is written) ==="
../brackwen --dry-run --seed="$seed" MAINT
news_bytes=$(wc -c < game/lognow.txt)
echo
echo "=== brackwen --seed=$seed MAINT  (the same night, for real) ==="
# Through a pipe the title block comes as plain lines, so the screen is not
# cleared and the preview above stays in view.
../brackwen --seed="$seed" MAINT | cat
echo
echo "=== news lines added to game/lognow.txt ==="
tail -c +"$((news_bytes + 1))" game/lognow.txt | show_host_text
echo
echo "=== players after the night (brackwen-players game/player.dat) ==="
../tools/brackwen-players game/player.dat
