#!/usr/bin/env bash
# Checks that vellamor-cli finds the same duplicate groups as jdupes on a tree: the groups of
# `vellamor-cli --limit 0 --never ""` and of `jdupes -r`, each taken as a set of sets of paths,
# leaving out empty files and files of 2 GiB or more (vellamor never lists those). Names must
# not hold line breaks (both tools print one path per line).
# Usage: bench/search/cli_check.sh TREE [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
tree=$(cd "$1" && pwd)
build=${2:-$repo/build-bench}
cli=$build/bin/vellamor-cli
ours=$(mktemp)
theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT
"$cli" --limit 0 --never "" --normal-priority "$tree" >"$ours"
jdupes -r -q "$tree" >"$theirs"
python3 - "$ours" "$theirs" <<'PY'
import os, sys

def groups(path, separator):
    out, current = set(), []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if line == separator:
                if len(current) > 1:
                    out.add(frozenset(current))
                current = []
            else:
                current.append(line)
    if len(current) > 1:
        out.add(frozenset(current))
    return out

def admitted(group):
    kept = frozenset(p for p in group if 0 < os.stat(p).st_size < 2**31)
    return kept if len(kept) > 1 else None

ours = groups(sys.argv[1], b"-")
theirs = {g for g in map(admitted, groups(sys.argv[2], b"")) if g}
files = sum(len(g) for g in ours)
print("vellamor-cli: %d groups, %d files; jdupes: %d groups, %d files"
      % (len(ours), files, len(theirs), sum(len(g) for g in theirs)))
if ours == theirs:
    print("same groups")
    sys.exit(0)
for g in sorted(ours - theirs, key=sorted)[:5]:
    print("only vellamor-cli:", sorted(g))
for g in sorted(theirs - ours, key=sorted)[:5]:
    print("only jdupes:", sorted(g))
sys.exit(1)
PY
