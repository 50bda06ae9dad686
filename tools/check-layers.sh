#!/usr/bin/env bash
# Fails when an include runs against the floors of the house: a room may
# include itself and the rooms on the floors below it, nothing beside or
# above. A test stands with the room it tests, and may always use the test
# support and the tools it builds worlds with.
#   floor 0  platform, base
#   floor 1  messages
#   floor 2  settings        (reads its file with the text reader)
#   floor 3  roster
#   floor 4  police, town    (side by side: neither includes the other)
#   floor 5  app
#   floor 6  tools, bench, fuzz, and the test support
set -euo pipefail
cd "$(dirname "$0")/.."

floor_of() {
  case "$1" in
    platform|base) echo 0 ;;
    messages) echo 1 ;;
    settings) echo 2 ;;
    roster) echo 3 ;;
    police|town) echo 4 ;;
    app) echo 5 ;;
    tools|bench|fuzz|support) echo 6 ;;
    *) echo "" ;;
  esac
}

# The room a source file stands in.
room_of() {
  case "$1" in
    src/*/*) local rest=${1#src/}; echo "${rest%%/*}" ;;
    tests/*/*) local rest=${1#tests/}; echo "${rest%%/*}" ;;
    tools/*|bench/*|fuzz/*) echo "${1%%/*}" ;;
  esac
}

bad=0
while IFS= read -r file; do
  room=$(room_of "$file")
  here=$(floor_of "$room")
  [ -n "$here" ] || { echo "$file: stands in no known room ($room)"; bad=1; continue; }
  while IFS= read -r line; do
    target=${line#*\"}; target=${target%%\"*}
    case "$target" in */*) ;; *) continue ;; esac   # a neighbour in the same folder
    other=${target%%/*}
    there=$(floor_of "$other")
    [ -n "$there" ] || continue                     # not one of the house's rooms
    case "$file:$other" in tests/*:support|tests/*:tools) continue ;; esac
    if [ "$other" != "$room" ] && { [ "$there" -gt "$here" ] ||
         { [ "$there" -eq "$here" ] && [ "$here" -lt 6 ]; }; }; then
      echo "$file: includes $target ($other, floor $there) from $room (floor $here)"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(git ls-files -co --exclude-standard -- src tests tools bench fuzz | grep -E '\.(cc|h)$')

if [ "$bad" -ne 0 ]; then
  echo "includes run against the floors (see tools/check-layers.sh)" >&2
  exit 1
fi
echo "every include runs down the floors"
