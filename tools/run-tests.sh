#!/usr/bin/env bash
# Builds the program and runs the whole test suite.
#   tools/run-tests.sh              the plain build, in build/
#   tools/run-tests.sh --sanitize   the same suite built with AddressSanitizer
#                                   and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
# tmux for the terminal test; dpkg-dev (dpkg-shlibdeps) and lintian for the
# package test; strace to count the night's flushes; universal-ctags and
# python3 to measure the sizes of files and functions.
tools/ensure-packages.sh tmux dpkg-dev lintian strace universal-ctags python3
sanitize=OFF
type=RelWithDebInfo
build=${BUILD_DIR:-build}
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  # Unoptimised: the reports point at the right lines, and GCC's optimiser
  # sees no uninitialised values in the standard library that are not there.
  type=Debug
  build=${BUILD_DIR:-build-asan}
  # Any report fails its test; leaks count.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DBRACKWEN_SANITIZE="$sanitize" \
  ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
