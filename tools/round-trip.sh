#!/usr/bin/env bash
# Runs the undo's round trip (tests/app/undo/round_trip_test.cc) over more
# worlds, other edit kinds or one seed alone, in parallel, and sums it up
# per edit kind: how many worlds came back and the first failing seed.
#
# Usage: tools/round-trip.sh [options]
#   --kinds K,K|all       edit kinds (default: those the suite runs)
#   --worlds N            worlds per kind in memory (default 1000)
#   --binary-worlds N     worlds per kind on the built binary (default 25)
#   --first-seed S        the first seed (default 1)
#   --seed S              this seed alone, in memory and on the binary
#   -j JOBS               processes at once (default: the number of cores)
#   -v                    a line for every world; -vv with the undo's output
#   --no-build            run the test program as it is, unbuilt
# The test program is $BUILD_DIR/tests/app_tests (BUILD_DIR defaults to
# build, configured by tools/run-tests.sh); it and the program are built
# first. Exits 1 when a world fails.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^# Usage:/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit "${1:-2}"; }

jobs=$(nproc)
build_first=yes
while [ $# -gt 0 ]; do
  case $1 in
    --kinds) export BRACKWEN_ROUND_TRIP_KINDS=${2:?--kinds needs a list}; shift 2 ;;
    --worlds) export BRACKWEN_ROUND_TRIP_WORLDS=${2:?--worlds needs a number}; shift 2 ;;
    --binary-worlds) export BRACKWEN_ROUND_TRIP_BINARY_WORLDS=${2:?--binary-worlds needs a number}; shift 2 ;;
    --first-seed) export BRACKWEN_ROUND_TRIP_FIRST_SEED=${2:?--first-seed needs a number}; shift 2 ;;
    --seed) export BRACKWEN_ROUND_TRIP_SEED=${2:?--seed needs a number}; shift 2 ;;
    -j) jobs=${2:?-j needs a number}; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    -v) export BRACKWEN_ROUND_TRIP_VERBOSE=1; shift ;;
    -vv) export BRACKWEN_ROUND_TRIP_VERBOSE=out; shift ;;
    --no-build) build_first=; shift ;;
    -h|--help) usage 0 ;;
    *) echo "round-trip: unknown argument $1" >&2; usage ;;
  esac
done
for n in "${BRACKWEN_ROUND_TRIP_WORLDS:-0}" "${BRACKWEN_ROUND_TRIP_BINARY_WORLDS:-0}" \
         "${BRACKWEN_ROUND_TRIP_FIRST_SEED:-0}" "${BRACKWEN_ROUND_TRIP_SEED:-0}" "$jobs"; do
  case $n in ''|*[!0-9]*) echo "round-trip: not a number: $n" >&2; exit 2 ;; esac
done
build=$repo/${BUILD_DIR:-build}
if [ -n "$build_first" ]; then
  [ -f "$build/CMakeCache.txt" ] || { echo "round-trip: $build is not configured (run tools/run-tests.sh)" >&2; exit 2; }
  cmake --build "$build" -j"$jobs" --target app_tests brackwen >/dev/null
fi
program=$build/tests/app_tests
[ -x "$program" ] || { echo "round-trip: no test program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/round-trip.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS
pids=()
for ((i = 0; i < jobs; i++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i \
    "$program" --gtest_filter='RoundTrip/*' --gtest_brief=1 >"$work/shard-$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

# Any shard's failures, whole: each names its first seed and how to rerun it.
if grep -q '^\[  FAILED  \]' "$work"/shard-*.log || [ "$status" -ne 0 ]; then
  grep -hv '^round trip \|^Running main\|^Note: \|^\[' "$work"/shard-*.log || true
  status=1
fi
[ -n "${BRACKWEN_ROUND_TRIP_VERBOSE:-}" ] && grep -h '^seed ' "$work"/shard-*.log | sort -n -k2 || true
echo "round-trip: $((SECONDS - start)) s with $jobs processes"
# "round trip KIND in memory: P of T worlds came back, first failing seed S"
grep -h '^round trip ' "$work"/shard-*.log | awk '
  {
    kind = $0; sub(/^round trip /, "", kind); sub(/: [0-9]+ of .*$/, "", kind)
    counts = $0; sub(/^[^:]*: /, "", counts); split(counts, word, " ")
    passed[kind] += word[1]; total[kind] += word[3]
    if ($0 ~ /first failing seed/) {
      seed = $NF + 0
      if (!(kind in first) || seed < first[kind]) first[kind] = seed
    }
  }
  END {
    for (kind in total) {
      line = sprintf("  %-38s %7d of %7d came back", kind, passed[kind], total[kind])
      if (kind in first) line = line ", first failing seed " first[kind]
      print line
    }
  }' | LC_ALL=C sort
[ "$status" -eq 0 ] && echo "round-trip: every world came back" || echo "round-trip: FAILED" >&2
exit "$status"
