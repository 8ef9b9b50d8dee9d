#!/usr/bin/env bash
# The cache across runs: a first run (empty cache, filling it), a second run (the cache filled by
# an earlier run) and a run with --no-cache, side by side in one hyperfine session, hot page
# cache, on the similar-images folder at 85 % and the similar-contents tree at 80 %. The outputs
# of the three must be equal. Then the cache's size per file.
#
#   PHOTOS: bench_make_similar_photos PHOTOS 1850 (see bench/image/similar_images.sh)
#   TREE:   python3 bench/search/make_similar_tree.py TREE --files 30000
# Either may be "-" to leave that part out. RUNS runs each (default 5).
#
# Usage: bench/search/cache_bench.sh BUILD_DIR PHOTOS TREE
set -euo pipefail
build=${1:?build folder}
photos=${2:?photo folder or -}
tree=${3:?tree folder or -}
runs=${RUNS:-5}
cli=$build/bin/vellamor-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME FOLDER OPTIONS...: the three runs of one search.
measure() {
  local name=$1 folder=$2
  shift 2
  local search="$cli $* --limit 0 --normal-priority $folder"
  local first=$work/$name-first second=$work/$name-second
  echo "== $name: $(find "$folder" -type f | wc -l) files, $(du -sh "$folder" | cut -f1)"
  find "$folder" -type f -print0 | xargs -0 cat >/dev/null
  # The outputs: no cache, a first run, a second run.
  $search --no-cache >"$work/$name.plain"
  env XDG_CACHE_HOME="$second" $search >"$work/$name.filled"
  env XDG_CACHE_HOME="$second" $search >"$work/$name.again"
  cmp "$work/$name.plain" "$work/$name.filled"
  cmp "$work/$name.plain" "$work/$name.again"
  echo "outputs equal: $(wc -l <"$work/$name.plain") lines"
  hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/$name.csv" \
    --prepare "rm -rf $first" -n first "env XDG_CACHE_HOME=$first $search" \
    --prepare "true" -n second "env XDG_CACHE_HOME=$second $search" \
    --prepare "true" -n no-cache "$search --no-cache"
  awk -F, 'FNR == 1 { next } { mean[$1] = $2 }
    END { printf "second / first = %.3f, first / no-cache = %.3f\n", mean["second"] / mean["first"],
                 mean["first"] / mean["no-cache"] }' "$work/$name.csv"
  local db=$second/vellamor/cache.sqlite
  local bytes entries
  bytes=$(stat -c %s "$db")
  entries=$(sqlite3 "$db" 'SELECT count(*) FROM files')
  echo "cache: $bytes bytes, $entries files, $((bytes / entries)) bytes per file"
  sqlite3 "$db" "SELECT 'per file: fingerprint ' || coalesce(avg(length(fp)), 0) || ', sketch ' ||
                 coalesce(avg(length(sketch)), 0) || ', head checksum ' ||
                 coalesce(avg(length(head)), 0) || ' bytes (with their 8-byte checks)' FROM files"
}

[[ $photos != - ]] && measure images "$photos" --images --percent 85
[[ $tree != - ]] && measure contents "$tree" --percent 80 --never=
exit 0
