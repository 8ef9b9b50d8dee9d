#!/usr/bin/env bash
# The folder walk against find on the same tree, hot cache: one search's candidate collection
# (every file statted, records built, list trimmed and sorted) beside
# `find DIR -type f -printf '%s %T@\n'`, which stats every file too.
# Usage: bench/search/walk.sh [BUILD_DIR] [TREE_DIR]   (RUNS=n for more hyperfine runs)
# The tree (2,000 folders of 100 files, sparse, 1 byte .. 4 MiB) is made once and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-bench}
tree=${2:-${TMPDIR:-/tmp}/vellamor-walk-tree}

if [[ ! -x $build/bin/bench_walk ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLAMOR_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_walk
fi
[[ -d $tree ]] || "$build/bin/bench_walk" make "$tree"
echo "tree: $tree, $(find "$tree" -type f | wc -l) files in $(find "$tree" -mindepth 2 -type d | wc -l) folders"

"$build/bin/bench_walk" memory "$tree"
"$build/bin/bench_walk" pace "$tree"

# Two hyperfine sessions, the second in the opposite order, so a change of machine load
# between the two blocks of runs does not favour either command.
find_cmd="find $tree -type f -printf '%s %T@\n'"
walk_cmd="$build/bin/bench_walk walk $tree"
csv1=$(mktemp)
csv2=$(mktemp)
trap 'rm -f "$csv1" "$csv2"' EXIT
hyperfine -N --warmup 3 --runs "${RUNS:-20}" --export-csv "$csv1" "$find_cmd" "$walk_cmd"
hyperfine -N --warmup 3 --runs "${RUNS:-20}" --export-csv "$csv2" "$walk_cmd" "$find_cmd"
# command,mean,stddev,median,user,system,min,max; CPU time (user + system) is the steadier
# figure on a busy machine.
awk -F, -v walk="$walk_cmd" 'FNR == 1 { next }
  { w = ($1 == walk) ? "walk" : "find"; mean[w] += $2; median[w] += $4; cpu[w] += $5 + $6
    if (!(w in min) || $7 < min[w]) min[w] = $7 }
  END { printf "walk / find: mean %.2f, median %.2f, min %.2f, cpu %.2f (limit 1.30)\n",
               mean["walk"] / mean["find"], median["walk"] / median["find"],
               min["walk"] / min["find"], cpu["walk"] / cpu["find"] }' "$csv1" "$csv2"

# On a busy machine the load also changes between hyperfine's blocks of runs; alternating the
# two commands run by run gives a steadier wall-time ratio.
pairs=${PAIRS:-10}
for ((i = 0; i < pairs; i++)); do
  a=$(date +%s%N)
  find "$tree" -type f -printf '%s %T@\n' >/dev/null
  b=$(date +%s%N)
  "$build/bin/bench_walk" walk "$tree" >/dev/null
  c=$(date +%s%N)
  echo "$((b - a)) $((c - b))"
done | awk -v n="$pairs" '{ f += $1; w += $2 }
  END { printf "walk / find, %d alternating runs: %.2f (limit 1.30)\n", n, w / f }'
