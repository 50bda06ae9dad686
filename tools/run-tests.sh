#!/usr/bin/env bash
# Builds the program and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-packages.sh tmux
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
