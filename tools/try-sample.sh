#!/usr/bin/env bash
# Builds the program, makes a fresh sample world in build/sample and plays
# one night on it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target brackwen brackwen-sample
rm -rf build/sample
build/tools/brackwen-sample build/sample --players 12
cd build/sample
news_before=$(wc -l < game/lognow.txt)
echo "--- the night ---"
../brackwen MAINT
echo "--- news lines added to game/lognow.txt ---"
tail -n +"$((news_before + 1))" game/lognow.txt | tr -d '\r'
echo "--- mail files written ---"
ls game | grep '^mail' || echo "(none)"
