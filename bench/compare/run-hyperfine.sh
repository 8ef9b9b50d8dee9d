#!/bin/sh
# Whole-command timing of the content comparison against cmp -s, on files in the page cache.
#
#   bench/compare/run-hyperfine.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR holds bin/bench_filecompare_tool (configure with -DVELLAMOR_BENCH=ON); WORK_DIR
# (default: a fresh folder under $TMPDIR or /tmp, removed afterwards) receives about 2.4 GiB of
# fixture files. Results are written as Markdown next to the fixtures and printed.
set -eu

build=${1:-build}
tool=$build/bin/bench_filecompare_tool
[ -x "$tool" ] || { echo "missing $tool (build with -DVELLAMOR_BENCH=ON)" >&2; exit 2; }
if [ $# -ge 2 ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vellamor-hyperfine-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# 1 GiB identical pair; 100 MiB pair sharing 80 % of its blocks at shifted offsets, and a plain
# copy of it so that cmp has to read 100 MiB twice (on the similar pair cmp -s stops at the
# first differing byte, which is byte 0).
[ -f "$work/a.bin" ] || "$tool" make-identical "$work" 1024
[ -f "$work/base.bin" ] || "$tool" make-similar "$work" 100
[ -f "$work/base-copy.bin" ] || cp "$work/base.bin" "$work/base-copy.bin"
cat "$work"/*.bin > /dev/null # into the page cache

echo "== FilesIdentical, two identical 1 GiB files"
hyperfine -N --warmup 2 --runs 10 --export-markdown "$work/identical.md" \
  "cmp -s $work/a.bin $work/b.bin" \
  "$tool identical $work/a.bin $work/b.bin"

echo "== ContentSimilarity, two 100 MiB files sharing 80 % of their blocks (result: $("$tool" similar "$work/shifted.bin" "$work/base.bin") %)"
hyperfine -N -i --warmup 2 --runs 10 --export-markdown "$work/similar.md" \
  "cmp -s $work/base.bin $work/base-copy.bin" \
  "cmp -s $work/shifted.bin $work/base.bin" \
  "$tool similar $work/shifted.bin $work/base.bin"
