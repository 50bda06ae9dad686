#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each one for a
# while on its seed corpus, after replaying the crashers kept in
# fuzz/regressions/. New inputs and crashes go under the build directory.
# Usage: fuzz/run.sh [seconds-per-target] [target...]
#   target: settings, roster, text_reader, news_scan, name_search, number_files,
#   journal
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-build-fuzz}

tools/ensure-packages.sh clang libclang-rt-dev
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cc; do
    name=$(basename "$source" _fuzzer.cc)
    targets+=("$name")
  done
fi

# Player files of 151 records and more must fit in one input.
max_len() {
  case "$1" in
    roster) echo 40000 ;;
    *) echo 8192 ;;
  esac
}

status=0
summary=()
for name in "${targets[@]}"; do
  fuzzer="$build/${name}_fuzzer"
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/$name.log"
  mkdir -p "$work" "$artifacts"

  if [ -d "fuzz/regressions/$name" ] && [ -n "$(ls -A "fuzz/regressions/$name")" ]; then
    if ! "$fuzzer" "fuzz/regressions/$name"/* >"$build/$name.regressions.log" 2>&1; then
      echo "FAILED: a kept crasher of $name fails again; see $build/$name.regressions.log" >&2
      status=1
    fi
  fi

  echo "fuzzing $name for ${seconds}s" >&2
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len="$(max_len "$name")" \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" \
      >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (input kept in $artifacts/, log in $log)"
    tail -n 40 "$log" >&2
    status=1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  summary+=("$(printf '%-14s %12s executions in %4ss  %s' "$name" "${runs:-?}" "$seconds" "$result")")
done

echo "fuzz summary:"
printf '  %s\n' "${summary[@]}"
exit $status
