#!/usr/bin/env bash
# Measures the house's sizes: the .cc files of src/ by lines, and every
# function of src/ by lines from its first line (as ctags gives it) to its
# closing brace. Prints those over the limits, then the largest of each.
#   tools/code-sizes.sh [FILE_LIMIT [FUNCTION_LIMIT]]   (default 500 and 60)
# Exits 1 when something is over a limit.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ctags >/dev/null || { echo "code-sizes: needs ctags" >&2; exit 2; }
file_limit=${1:-500}
function_limit=${2:-60}
tags=$(mktemp)
trap 'rm -f "$tags"' EXIT
find src \( -name '*.cc' -o -name '*.h' \) -print0 | LC_ALL=C sort -z |
  xargs -0 ctags -x --c++-kinds=f --language-force=c++ >"$tags"
python3 - "$file_limit" "$function_limit" "$tags" <<'PY'
import re, sys

file_limit, function_limit = int(sys.argv[1]), int(sys.argv[2])
strings = re.compile(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'|//.*')

def end_of(lines, start):
    # The line of the brace that closes the body opened at or after `start`.
    depth, opened = 0, False
    for n in range(start - 1, len(lines)):
        text = strings.sub('', lines[n])
        for c in text:
            if c == ';' and not opened and depth == 0:
                return None  # a declaration, not a definition
            if c == '{':
                depth += 1
                opened = True
            elif c == '}':
                depth -= 1
                if opened and depth == 0:
                    return n + 1
    return None

sources, functions = {}, []
for row in open(sys.argv[3]):
    name, _, line, path = row.split()[:4]
    if path not in sources:
        with open(path, encoding='utf-8', errors='replace') as f:
            sources[path] = f.read().split('\n')
    end = end_of(sources[path], int(line))
    if end is not None:
        functions.append((end - int(line) + 1, path, int(line), name))

files = []
for path in sorted(sources):
    if path.endswith('.cc'):
        with open(path, encoding='utf-8', errors='replace') as f:
            files.append((f.read().count('\n'), path))
over = False
for size, path in sorted(files, reverse=True):
    if size > file_limit:
        print(f'file over {file_limit}: {path} {size} lines')
        over = True
for size, path, line, name in sorted(functions, reverse=True):
    if size > function_limit:
        print(f'function over {function_limit}: {path}:{line} {name} {size} lines')
        over = True
files.sort(reverse=True)
functions.sort(reverse=True)
print(f'{len(files)} .cc files in src; the largest: ' +
      ', '.join(f'{p} {s}' for s, p in files[:3]))
print(f'{len(functions)} functions; the longest: ' +
      ', '.join(f'{p}:{l} {n} {s}' for s, p, l, n in functions[:5]))
sizes = sorted(s for s, *_ in functions)
if sizes:
    print(f'median function {sizes[len(sizes) // 2]} lines')
sys.exit(1 if over else 0)
PY
