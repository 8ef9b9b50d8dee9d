#!/usr/bin/env bash
# vellamor-cli against the peer duplicate finders on one generated tree, hot cache.
#
# The tree: 100,000 files of 1 KiB .. 4 MiB (truncated Pareto, about 2 GB), 20 % of them in
# duplicate groups of 2 to 5, many same-size files with other contents, half of those with equal
# heads and different tails (bench/search/make_tree.py). It is made when missing and deleted
# afterwards unless KEEP_TREE=1.
#
# Measured in one hyperfine session (RUNS runs each, default 3, after one warm-up), then again
# in the opposite order so that a change of machine load favours no tool; ratios over both:
#   vellamor-cli --limit 0 (exact contents), jdupes -r -q, rmlint (duplicate files only, report
#   to /dev/null), fdupes -r -q, rdfind -dryrun true.
# vellamor-cli runs with --normal-priority (the peers do not lower their priority; on a busy
# machine the idle class would measure the other users' load) and --never "" (the peers have
# no default extension list). rmlint runs --without-fiemap: with extents it syncs every file to
# sort reads by disk position, which on a hot cache only adds waiting.
# Then: peak memory (/usr/bin/time %M) of every tool, the similar-names search
# (--no-contents --names) timing, and the group check against jdupes (cli_check.sh).
#
# Usage: bench/search/cli_bench.sh [BUILD_DIR] [TREE_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-bench}
tree=${2:-${TMPDIR:-/tmp}/vellamor-cli-tree}
runs=${RUNS:-3}
cli=$build/bin/vellamor-cli

if [[ ! -x $cli ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target vellamor-cli
fi
made_tree=0
if [[ ! -d $tree ]]; then
  echo "making the tree: python3 $here/make_tree.py $tree --files ${FILES:-100000}"
  python3 "$here/make_tree.py" "$tree" --files "${FILES:-100000}"
  made_tree=1
fi
cleanup() {
  rm -f "$csv" "$csv2"
  if [[ $made_tree == 1 && ${KEEP_TREE:-0} != 1 ]]; then rm -rf "$tree"; fi
}
csv=$(mktemp)
csv2=$(mktemp)
trap cleanup EXIT
echo "tree: $tree, $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"
# Hot cache: every file read once.
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

declare -A cmd=(
  [vellamor]="$cli --limit 0 --never '' --normal-priority $tree"
  [jdupes]="jdupes -r -q $tree"
  [rmlint]="rmlint -T df --without-fiemap -o summary:/dev/null $tree"
  [fdupes]="fdupes -r -q $tree"
  [rdfind]="rdfind -dryrun true -makeresultsfile false $tree"
)
order=(vellamor jdupes rmlint fdupes rdfind)
args=()
reversed=()
for name in "${order[@]}"; do
  args+=(-n "$name" "${cmd[$name]}")
  reversed=(-n "$name" "${cmd[$name]}" "${reversed[@]}")
done
work=$(mktemp -d) # rmlint and rdfind write nothing with these options; any stray file lands here
(cd "$work" && hyperfine -N --warmup 1 --runs "$runs" --export-csv "$csv" "${args[@]}")
(cd "$work" && hyperfine -N --warmup 1 --runs "$runs" --export-csv "$csv2" "${reversed[@]}")
rm -rf "$work"

echo
echo "Ratios against vellamor-cli over both sessions (mean wall time; CPU = user + system;"
echo "min = the fastest run):"
awk -F, 'FNR == 1 { next }
  { if (!($1 in mean)) names[++n] = $1
    mean[$1] += $2 / 2; cpu[$1] += ($5 + $6) / 2
    if (!($1 in min) || $7 < min[$1]) min[$1] = $7 }
  END { for (i = 1; i <= n; ++i) { t = names[i]
          printf "  %-9s mean %7.3f s  min %7.3f s  cpu %7.3f s   / vellamor: wall %5.2f  min %5.2f  cpu %5.2f\n",
                 t, mean[t], min[t], cpu[t], mean[t] / mean["vellamor"], min[t] / min["vellamor"],
                 cpu[t] / cpu["vellamor"] } }' "$csv" "$csv2"

echo
echo "Peak memory (maximum resident set, KiB):"
for name in "${order[@]}"; do
  kib=$(cd "$(mktemp -d)" && eval "/usr/bin/time -f %M ${cmd[$name]}" 2>&1 >/dev/null | tail -1)
  printf "  %-9s %8s\n" "$name" "$kib"
done

echo
echo "Similar names (no contents):"
hyperfine -N --warmup 1 --runs "$runs" \
  -n "names, similar" "$cli --no-contents --names --limit 0 --never '' --normal-priority $tree" \
  -n "names, equal" "$cli --no-contents --names --exact-names --limit 0 --never '' --normal-priority $tree"

echo
"$here/cli_check.sh" "$tree" "$build"
