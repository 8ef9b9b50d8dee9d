#!/usr/bin/env bash
# The similar-contents search at 80 % against reading every byte once, hot cache.
#
# The tree: 30,000 files of 1 KiB .. 256 KiB (log scale, about 1.4 GB), edited families among
# unrelated files of random, text-like, zero-run, repeated-pattern and shared-head contents
# (bench/search/make_similar_tree.py). It is made when missing and deleted afterwards unless
# KEEP_TREE=1.
#
# One hyperfine session (RUNS runs each, default 5, after one warm-up), then the same in the
# opposite order; the ratio is over both:
#   vellamor-cli --percent 80 --limit 0 --never '' --normal-priority TREE
#   find TREE -type f -print0 | xargs -0 cat     (every byte read once)
# Then peak memory (/usr/bin/time %M) and how the progress line moves (progress_gaps.py).
#
# Usage: bench/search/similar_bench.sh [BUILD_DIR] [TREE_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-bench}
tree=${2:-${TMPDIR:-/tmp}/vellamor-similar-tree}
runs=${RUNS:-5}
cli=$build/bin/vellamor-cli

if [[ ! -x $cli ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vellamor-cli
fi
made_tree=0
if [[ ! -d $tree ]]; then
  echo "making the tree: python3 $here/make_similar_tree.py $tree --files ${FILES:-30000}"
  python3 "$here/make_similar_tree.py" "$tree" --files "${FILES:-30000}"
  made_tree=1
fi
csv=$(mktemp)
csv2=$(mktemp)
cleanup() {
  rm -f "$csv" "$csv2"
  if [[ $made_tree == 1 && ${KEEP_TREE:-0} != 1 ]]; then rm -rf "$tree"; fi
}
trap cleanup EXIT
echo "tree: $tree, $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

search="$cli --percent 80 --limit 0 --never '' --normal-priority $tree"
read_all="sh -c 'find $tree -type f -print0 | xargs -0 cat'"
hyperfine -N --warmup 1 --runs "$runs" --export-csv "$csv" -n vellamor "$search" -n cat "$read_all"
hyperfine -N --warmup 1 --runs "$runs" --export-csv "$csv2" -n cat "$read_all" -n vellamor "$search"
awk -F, 'FNR == 1 { next } { mean[$1] += $2 / 2 }
  END { printf "vellamor %.3f s, cat %.3f s: %.2f x\n", mean["vellamor"], mean["cat"],
               mean["vellamor"] / mean["cat"] }' "$csv" "$csv2"

echo "peak memory: $(eval "/usr/bin/time -f %M $search" 2>&1 >/dev/null | tail -1) KiB"
python3 "$here/progress_gaps.py" sh -c "$search"
