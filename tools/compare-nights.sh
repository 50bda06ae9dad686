#!/usr/bin/env bash
# Plays two builds of brackwen over the same seeded sample worlds and fails
# on any difference in what they leave behind: every file, stdout, stderr
# and the exit code of each run. Meant for a change that must not alter the
# night's output (a restructuring, a new compiler, a new build type).
#
# Usage: tools/compare-nights.sh [options] OLD NEW [WORLDS]
#   OLD, NEW     a built brackwen binary each
#   WORLDS       how many sample worlds (default 100)
# Options:
#   --old-rev REV  build OLD from this git revision instead (then give only
#                  NEW [WORLDS]); it is built in a temporary worktree, the
#                  `brackwen` target only, and removed afterwards
#   --sample PATH  the brackwen-sample that makes the worlds
#                  (default build/tools/brackwen-sample)
#   --first-seed S the first world's seed (default 1); world i has seed S+i
#   --keep DIR     keep the worlds in DIR (a world with a difference is
#                  always kept, in a directory the script names)
#
# Each world is a sample world whose two news files (game/lognow.txt and
# game/logold.txt) are rewritten to 2 to 4 read blocks of 64 KiB of filler
# that names nobody, with the world's own lines (most of them attacks)
# only at and around each block boundary: after a CR, LF, CR LF, LF CR or
# CR CR LF there, cut by the boundary, in lines of 254 to 256 characters
# and longer ones, with a second name ending where lines are cut, and
# around byte 26 (the end-of-file mark); some files end without a line
# end, some with byte 26. What the night finds in the news thus hangs on
# how those lines are read. A few worlds get a player file cut short or a
# settings line that is not a number, so that run-time errors are compared
# too. The world is copied twice and each binary, in its own copy, runs
# the same steps: --check, --dry-run, a night, a second run on the same day
# (refused), then with the daily stamp removed a second night's --dry-run
# and the night itself; one of the two nights has MAINT, and one (not
# always the same) gives -v's report. After every step the two copies are
# compared.
# The lock note and the journal (which carry the process id and the time)
# are left out, and each copy's own directory is read as WORLD in messages;
# so are the night's dated line for the log and the day -v's report is of.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^# Usage:/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit "${1:-2}"; }

old_rev=
sample=$repo/build/tools/brackwen-sample
first_seed=1
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --old-rev) old_rev=${2:?--old-rev needs a revision}; shift 2 ;;
    --sample) sample=${2:?--sample needs a path}; shift 2 ;;
    --first-seed) first_seed=${2:?--first-seed needs a number}; shift 2 ;;
    --keep) keep=${2:?--keep needs a directory}; shift 2 ;;
    -h|--help) usage 0 ;;
    --) shift; break ;;
    -*) echo "compare-nights: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
if [ -n "$old_rev" ]; then
  [ $# -ge 1 ] && [ $# -le 2 ] || usage
  old=
  new=$1
  worlds=${2:-100}
else
  [ $# -ge 2 ] && [ $# -le 3 ] || usage
  old=$1
  new=$2
  worlds=${3:-100}
fi
case $worlds in ''|*[!0-9]*) echo "compare-nights: WORLDS must be a number" >&2; exit 2 ;; esac
command -v python3 >/dev/null || { echo "compare-nights: needs python3" >&2; exit 2; }
[ -x "$sample" ] || { echo "compare-nights: no brackwen-sample at $sample (build it first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-nights.XXXXXX")
tree=
cleanup() {
  if [ -n "$tree" ]; then git -C "$repo" worktree remove --force "$tree" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$old_rev" ]; then
  commit=$(git -C "$repo" rev-parse --verify "$old_rev^{commit}")
  tree=$work/old-tree
  echo "compare-nights: building brackwen at $old_rev (${commit:0:12}) in a temporary worktree"
  git -C "$repo" worktree add --quiet --detach "$tree" "$commit"
  cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DBRACKWEN_TESTS=OFF >/dev/null
  cmake --build "$tree/build" -j"$(nproc)" --target brackwen >/dev/null
  old=$work/brackwen-old
  cp "$tree/build/brackwen" "$old"
  git -C "$repo" worktree remove --force "$tree"
  tree=
fi
old=$(realpath "$old")
new=$(realpath "$new")
for binary in "$old" "$new"; do
  [ -x "$binary" ] || { echo "compare-nights: $binary is not an executable" >&2; exit 2; }
done
if [ -n "$keep" ]; then mkdir -p "$keep"; keep=$(realpath "$keep"); fi

# Rewrites a news file in place from its own lines, with every kind of line
# end, byte 26 and overlong lines at and around each 64 KiB boundary.
# Prints one word per boundary: what it put there.
rewrite_news() {
  python3 - "$1" "$2" <<'PY'
import random, sys

path, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
CHUNK = 64 * 1024
with open(path, 'rb') as f:
    lines = [l for l in f.read().replace(b'\r\n', b'\n').split(b'\n') if l]
# The world's own lines appear only around the boundaries (and behind byte
# 26): the rest is filler that names nobody, so that what the night finds
# in the news hangs on how those few lines are read. Most of them are
# attacks.
attacks = [l for l in lines if b'attacked' in l] or lines or [b'`2  nothing happened.']
lines = lines or attacks
filler = [b'`.                                `2-`0=`2-`0=`2-`0=`2-',
          b'`2  ' + b'.' * 40, b'`0  1234567890 -=-=- 0987654321', b'']
out = bytearray()
ends = [b'\r\n'] * 6 + [b'\n', b'\r']

def two_names():
    # A line that names two players, pushed in so that the second name
    # ends at the 254th, 255th or 256th character, where lines are cut.
    pairs = [l for l in lines if l.count(b'`2') >= 2 and l.find(b'`0', l.rfind(b'`2')) > 0]
    if not pairs:
        return None
    line = rng.choice(pairs)
    cut = line.find(b'`0', line.rfind(b'`2'))
    width = rng.choice([254, 255, 256])
    if cut + 2 > width:
        return None
    return b'`0' + b'.' * (width - cut - 2) + line

def world_line():
    return rng.choice(attacks) if rng.random() < 0.8 else rng.choice(lines)

def fill_to(pos):
    # Whole filler lines up to exactly `pos`.
    while len(out) < pos:
        room = pos - len(out)
        line, end = rng.choice(filler), rng.choice(ends)
        if len(line) + len(end) + 3 <= room:
            out.extend(line + end)
        elif room >= 3:
            out.extend(b'`2' + b'.' * (room - 4) + b'\r\n' if room >= 4 else b'..\n')
        else:
            out.extend(b'\n' * room)

def long_line():
    # One of the world's lines stretched past 255 characters, cut to
    # exactly 254, 255 or 256, or pushed so far in that the 255th character
    # falls inside it.
    line = world_line()
    pick = rng.random()
    if pick < 0.4:
        return line + b' ' + b'.' * rng.randint(200, 3 * CHUNK // 2)
    if pick < 0.7:
        width = rng.choice([254, 255, 256])
        return (line + b'.' * width)[:width]
    return b'`2' + b'.' * rng.randint(255 - len(line), 253) + line

def feature(kind):
    # The bytes and the index within them that is to land on the boundary.
    line = world_line()
    if kind == 'crlf':
        return b'\r\n' + line + b'\r\n', rng.choice([0, 1])
    if kind == 'cr':
        return b'\r' + line + b'\r', 0
    if kind == 'lf':
        return b'\n' + line + b'\n', 0
    if kind == 'lfcr':
        return b'\n\r' + line + b'\r\n', rng.choice([0, 1])
    if kind == 'crcrlf':
        return b'\r\r\n' + line + b'\r\n', rng.choice([0, 1, 2])
    if kind == 'split-line':
        return b'\r\n' + line + b'\r\n', rng.randint(1, len(line))
    if kind == 'long-line':
        text = long_line()
        anchor = rng.choice([0, 1, 254, 255, 256, rng.randint(0, len(text))])
        return b'\r\n' + text + rng.choice(ends) + world_line() + b'\r\n', min(anchor, len(text)) + 2
    if kind == 'cut-name':
        text = two_names()
        if text is None:
            return feature('long-line')
        return b'\r\n' + text + b'\r\n', rng.randint(2, 257)
    if kind == 'eof':
        return b'\r\n' + line + b'\x1a' + world_line() + b'\r\n', len(line) + 2 + rng.choice([0, -1, 1])
    if kind == 'empty-lines':
        return b'\r\n\r\n\n\r\r' + line + b'\r\n', rng.randint(0, 4)
    raise ValueError(kind)

kinds = ['crlf', 'cr', 'lf', 'lfcr', 'crcrlf', 'split-line', 'long-line', 'cut-name',
         'empty-lines']
chunks = rng.randint(2, 4)
placed = []
eof_at = rng.randint(1, chunks) if rng.random() < 0.3 else None
for boundary in range(1, chunks + 1):
    kind = 'eof' if boundary == eof_at else rng.choice(kinds)
    data, anchor = feature(kind)
    start = boundary * CHUNK - anchor + rng.choice([0, 0, 0, -1, 1])
    if start < len(out):  # a long line before ran past this boundary
        placed.append('under-a-long-line')
        continue
    fill_to(start)
    out.extend(data)
    placed.append(kind)
fill_to(len(out) + rng.randint(0, 4000))
tail = rng.choice(['crlf', 'crlf', 'none', 'eof', 'cr'])
out.extend({'crlf': b'', 'none': world_line(), 'eof': b'\x1a',
            'cr': world_line() + b'\r'}[tail])
with open(path, 'wb') as f:
    f.write(out)
print(' '.join(placed) + ' end:' + tail)
PY
}

# Everything about a copy of a world that the game or a person could see:
# each entry's path, type and mode, and each file's bytes. The night's lock
# notes and journal are left out: they hold its process id and the time.
# The game directory's lock file is left out wherever the game directory is.
own_run_state=(brackwen.lock brackwen.journal)
game_lock=brackwen-game.lock
tree_listing() {
  local skip=(-not -name "$game_lock") name
  for name in "${own_run_state[@]}"; do skip+=(-not -path "./$name"); done
  (cd "$1" && find . "${skip[@]}" -printf '%P %y %m %s\n' | LC_ALL=C sort)
}

failures=0
kept=
runs=0
steps_compared=0
news_bytes=0
declare -A exits=() features=()

# Runs one step in both copies and compares what it left.
# step LABEL ARGS...
step() {
  local label=$1; shift
  local side binary
  for side in old new; do
    [ $side = old ] && binary=$old || binary=$new
    set +e
    (cd "$world/$side" && LC_ALL=$locale "$binary" "$@" >"$world/$side.out" 2>"$world/$side.err")
    echo $? >"$world/$side.code"
    set -e
    # Each copy lives in a directory of its own, which messages name.
    sed -i "s|$world/$side|WORLD|g" "$world/$side.out" "$world/$side.err"
    # The night's dated line for the log carries the time of its run.
    sed -i -E '/^brackwen: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [+-][0-9]{4} night ended /d' \
      "$world/$side.err"
    # -v's report names the day of the night, which a run past midnight
    # would change.
    sed -i -E 's/^Night of [0-9]{4}-[0-9]{2}-[0-9]{2}: /Night of DAY: /' "$world/$side.out"
    runs=$((runs + 1))
  done
  steps_compared=$((steps_compared + 1))
  local code
  code=$(cat "$world/new.code")
  exits[$code]=$((${exits[$code]:-0} + 1))
  local differs=
  for what in out err code; do
    if ! cmp -s "$world/old.$what" "$world/new.$what"; then differs+=" $what"; fi
  done
  if ! diff -q <(tree_listing "$world/old") <(tree_listing "$world/new") >/dev/null ||
     ! diff -rq "${own_run_state[@]/#/--exclude=}" --exclude="$game_lock" "$world/old" "$world/new" >/dev/null; then
    differs+=" files"
  fi
  if [ -n "$differs" ]; then
    failures=$((failures + 1))
    keep_world=1
    {
      echo "DIFFERENCE in world $seed ($players players, LC_ALL=$locale), step '$label':$differs"
      echo "  command: brackwen $*"
      echo "  exit codes: old $(cat "$world/old.code"), new $(cat "$world/new.code")"
      for what in out err; do
        diff "$world/old.$what" "$world/new.$what" | head -20 | sed 's/^/  std'"$what"': /'
      done
      diff <(tree_listing "$world/old") <(tree_listing "$world/new") | head -20 | sed 's/^/  tree: /'
      diff -rq "${own_run_state[@]/#/--exclude=}" --exclude="$game_lock" "$world/old" "$world/new" | head -20 |
        sed 's/^/  /'
    } >&2 || true
  fi
}

echo "compare-nights: old $old"
echo "compare-nights: new $new"
echo "compare-nights: $worlds worlds from seed $first_seed"
for ((i = 0; i < worlds; i++)); do
  seed=$((first_seed + i))
  # 1 to 150 players, most of them few; a world of 150 without a holding
  # record has no room for one, so its nights end early with exit code 1.
  case $((seed % 10)) in
    0) players=150 ;;
    1|2) players=$((1 + seed % 5)) ;;
    *) players=$((2 + (seed * 37) % 120)) ;;
  esac
  [ $((seed % 2)) -eq 0 ] && locale=C || locale=C.UTF-8
  world=$work/world-$seed
  keep_world=
  "$sample" "$world/made" --players "$players" --seed "$seed" >/dev/null
  news_seed=$((seed * 2))
  for news in lognow logold; do
    news_seed=$((news_seed + 1))
    placed=$(rewrite_news "$world/made/game/$news.txt" "$news_seed" 2>&1) ||
      { echo "compare-nights: cannot rewrite $news.txt: $placed" >&2; exit 2; }
    for kind in $placed; do features[$kind]=$((${features[$kind]:-0} + 1)); done
    news_bytes=$((news_bytes + $(stat -c %s "$world/made/game/$news.txt")))
  done
  # A few worlds whose nights end in a run-time error, so that the errors'
  # report lines are compared too: a player file cut short, a settings
  # line that is not a number.
  if [ $((seed % 7)) -eq 3 ]; then
    size=$(stat -c %s "$world/made/game/player.dat")
    truncate -s $((size - 1 - seed % 235)) "$world/made/game/player.dat"
  fi
  if [ $((seed % 9)) -eq 4 ]; then
    sed -i "$((3 + seed % 12))s/^[0-9-]*/5;x/" "$world/made/brackwen.cfg"
  fi
  cp -a "$world/made" "$world/old"
  mv "$world/made" "$world/new"
  # One of the two nights reads today's news (MAINT), the other yesterday's.
  if [ $((seed % 4)) -lt 2 ]; then first=(MAINT); second=(); else first=(); second=(MAINT); fi
  # And one of them gives -v's report: by another bit of the seed, so that
  # it meets both locales and both news files.
  if [ $((seed / 4 % 2)) -eq 0 ]; then first_v=(-v); second_v=(); else first_v=(); second_v=(-v); fi
  step check --check
  step dry-run-1 --dry-run --seed="$seed" "${first[@]}"
  step night-1 "${first_v[@]}" --seed="$seed" "${first[@]}"
  step same-day --seed="$seed" "${first[@]}"
  rm -f "$world/old/coptime.dat" "$world/new/coptime.dat"
  step dry-run-2 --dry-run --seed=$((seed + 7919)) "${second[@]}"
  step night-2 "${second_v[@]}" --seed=$((seed + 7919)) "${second[@]}"
  step check-after --check
  if [ -n "$keep" ] || [ -n "$keep_world" ]; then
    if [ -n "$keep" ]; then
      dest=$keep
    else
      [ -n "$kept" ] || kept=$(mktemp -d "${TMPDIR:-/tmp}/compare-nights-kept.XXXXXX")
      dest=$kept
    fi
    mv "$world" "$dest/world-$seed"
    if [ -n "$keep_world" ]; then echo "  kept in $dest/world-$seed" >&2; fi
  else
    rm -rf "$world"
  fi
done

echo "compare-nights: $runs runs ($((runs / 2)) per binary), $steps_compared steps compared"
echo "compare-nights: $((news_bytes / 1024)) KiB of news; at the 64 KiB boundaries:"
for kind in $(printf '%s\n' "${!features[@]}" | LC_ALL=C sort); do
  printf '  %-18s %d\n' "$kind" "${features[$kind]}"
done
printf 'compare-nights: exit codes of the new binary:'
for code in $(printf '%s\n' "${!exits[@]}" | sort -n); do printf ' %s x%d' "$code" "${exits[$code]}"; done
echo
if [ "$failures" -gt 0 ]; then
  echo "compare-nights: FAILED: $failures of $steps_compared steps differ" >&2
  exit 1
fi
echo "compare-nights: the same files, stdout, stderr and exit code at every step"
