#!/usr/bin/env bash
# Fails when an include runs against the floors of the house: a room may
# include itself and the rooms on the floors below it, nothing beside or
# above. A test stands with the room it tests, and may always use the test
# support and the tools it builds worlds with.
#   floor 0  platform, base
#   journal  the journal's lines, file, records and blocks (stands on
#            platform and base only; every floor above may read it)
#   floor 1  messages
#   floor 2  settings        (reads its file with the text reader)
#   floor 3  roster
#   floor 4  police, town    (side by side: neither includes the other)
#   floor 5  app, in wings from the bottom up:
#              guard     the daily stamp, the locks, the identity
#              common    what every command says: console text, the screen,
#                        how a run ends
#              night     the night itself
#              undo, previews   (side by side) taking a night back, --history;
#                        --check, --dry-run and the night's report
#              door      main, the command line, choosing what runs
#            A test of the app may drive the whole program through the door.
#   floor 6  tools, bench, fuzz, and the test support
set -euo pipefail
cd "$(dirname "$0")/.."

# Tens are floors, units the wings inside app.
floor_of() {
  case "$1" in
    platform|base) echo 0 ;;
    journal) echo 5 ;;
    messages) echo 10 ;;
    settings) echo 20 ;;
    roster) echo 30 ;;
    police|town) echo 40 ;;
    app/guard) echo 50 ;;
    app/common) echo 51 ;;
    app/night) echo 52 ;;
    app/undo|app/previews) echo 53 ;;
    app/door) echo 54 ;;
    tools|bench|fuzz|support) echo 60 ;;
    *) echo "" ;;
  esac
}

# The room a source file stands in.
room_of() {
  local rest
  case "$1" in
    src/app/*/*|tests/app/*/*) rest=${1#*/app/}; echo "app/${rest%%/*}" ;;
    src/*/*) rest=${1#src/}; echo "${rest%%/*}" ;;
    tests/*/*) rest=${1#tests/}; echo "${rest%%/*}" ;;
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
    case "$target" in app/*/*) other=app/${target#app/}; other=${other%/*} ;; esac
    there=$(floor_of "$other")
    [ -n "$there" ] || continue                     # not one of the house's rooms
    case "$file:$other" in tests/*:support|tests/*:tools|tests/app/*:app/*) continue ;; esac
    if [ "$other" != "$room" ] && { [ "$there" -gt "$here" ] ||
         { [ "$there" -eq "$here" ] && [ "$here" -lt 60 ]; }; }; then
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
