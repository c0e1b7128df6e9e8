#!/usr/bin/env bash
# The library's functions that a tree walk runs for every page, which the link lays out next to
# each other (src/HotPath.txt, lld's symbol ordering file). A request starts after a wait for
# the cluster, in caches and TLBs that other work has emptied: each page of the library's code
# it touches then costs a refill, and spread over the library the path touches three times as
# many pages as laid out together.
#
#   scripts/hot-path.sh BUILD_DIR
#       Writes src/HotPath.txt anew from a walk of 20,000 entries in 200 directories, run by
#       BUILD_DIR's treewalk_bench (a Release build with ISILON_BUILD_BENCH=ON) against its
#       isilon-sim under callgrind: every function of the library with an instruction that ran at
#       least once per page, the most code first. Needs valgrind and python3. Run it after a
#       change to the request path, and commit the list with the change.
#   scripts/hot-path.sh --check LIBRARY [LIST]
#       Fails, naming each one, when LIST (default src/HotPath.txt) names a function LIBRARY does
#       not define: lld passes over such a name without a word, and the layout would decay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --check ]; then
  library=$2
  list=${3:-$root/src/HotPath.txt}
  defined=$(nm --defined-only "$library" | awk '{print $3}' | sort -u)
  missing=0
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    grep -qxF -- "$line" <<<"$defined" || {
      echo "$list names $line ($(c++filt <<<"$line")), which $library does not define; run scripts/hot-path.sh"
      missing=1
    }
  done <"$list"
  exit $missing
fi

build=$(cd "${1:?usage: scripts/hot-path.sh BUILD_DIR | --check LIBRARY [LIST]}" && pwd)
for tool in valgrind python3 c++filt nm; do
  command -v "$tool" >/dev/null || { echo "hot-path.sh needs $tool" >&2; exit 1; }
done
library=$build/libisilonclient.so.1.0.0
[ -x "$build/bench/treewalk_bench" ] || { echo "no $build/bench/treewalk_bench: build with ISILON_BUILD_BENCH=ON" >&2; exit 1; }
work=$(mktemp -d)
sim=
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
address=127.0.0.77
dirs=200
"$build/sim/isilon-sim" --address $address --write-cert "$work/cert.pem" --ready-file "$work/ready" \
  --ns-generate /ifs/hot:19800:$dirs >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 300); do [ -s "$work/ready" ] && break; sleep 0.1; done
[ -s "$work/ready" ] || { echo "isilon-sim did not start:" >&2; cat "$work/sim.log" >&2; exit 1; }
ISILON_LOG_FILE=/dev/null valgrind --tool=callgrind --dump-instr=yes --trace-children=yes \
  --callgrind-out-file="$work/walk.%p" "$build/bench/treewalk_bench" --server $address \
  --ca-file "$work/cert.pem" --root /ifs/hot --parallel 1 --repetitions 1 >"$work/walk.log" 2>&1 ||
  { cat "$work/walk.log" >&2; exit 1; }

# The walk's own process wrote the largest profile; a function counts when one of its
# instructions ran at least once per page (a page is a directory here, and one more for the root).
profile=$(ls -S "$work"/walk.* | head -1)
nm --defined-only "$library" | awk '{print $3}' | sort -u >"$work/mangled"
c++filt <"$work/mangled" >"$work/demangled"
python3 - "$profile" $((dirs + 1)) "$work/mangled" "$work/demangled" >"$work/list" <<'EOF'
import collections, re, sys
profile, runs, mangled, demangled = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = {'ob': {}, 'fn': {}}
ob = fn = None
address = 0
after_call = False
lines = collections.defaultdict(set)  # function -> 64-byte lines of code it ran often
for row in open(profile):
    row = row.rstrip('\n')
    if not row:
        continue
    m = re.match(r'(c?)(ob|fn)=\((\d+)\)(?: (.*))?$', row)
    if m:
        called, kind, key, name = m.groups()
        if name:
            names[kind][key] = name
        if not called:
            if kind == 'ob':
                ob = names['ob'].get(key)
            else:
                fn = names['fn'].get(key)
        continue
    if row.startswith('calls='):
        after_call = True  # the next cost line is the call's inclusive cost
        continue
    fields = row.split()
    where = fields[0]
    if where.startswith('0x'):
        address = int(where, 16)
    elif where[0] in '+-':
        address += int(where, 16) if 'x' in where else int(where)
    elif where != '*':
        continue
    if after_call:
        after_call = False
        continue
    if len(fields) >= 3 and int(fields[-1]) >= runs and ob and ob.endswith('libisilonclient.so.1.0.0'):
        lines[fn].add(address >> 6)
symbols = collections.defaultdict(list)
for raw, text in zip(open(mangled).read().split('\n'), open(demangled).read().split('\n')):
    if raw:
        symbols[text].append(raw)
for function in sorted(lines, key=lambda f: (-len(lines[f]), f)):
    for raw in symbols.get(function, []):
        print('# ' + function)
        print(raw)
EOF
count=$(grep -vc '^#' "$work/list")
[ "$count" -gt 0 ] || { echo "no function of the library ran once per page: is $library the one the bench loads?" >&2; exit 1; }
{
  echo "# The library's functions a tree walk runs for every page, the most code first: the link lays"
  echo "# them out together (lld --symbol-ordering-file). Made by scripts/hot-path.sh; each function's"
  echo "# name stands above its symbol."
  cat "$work/list"
} >"$root/src/HotPath.txt"
echo "src/HotPath.txt: $count functions"
