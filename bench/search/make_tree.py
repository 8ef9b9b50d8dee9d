#!/usr/bin/env python3
"""Makes the duplicate-search benchmark tree.

FILES files (default 100,000) in folders of about 100 files (two levels), sizes 1 KiB .. 4 MiB
from a truncated Pareto distribution (alpha 0.75: most files small, a few hundred above 1 MiB;
about 2 GB in all, so the tree stays in the page cache). Contents are slices of a random pool,
each file made unique by its last 8 bytes, so that:
  - about 20 % of the files are in duplicate groups of 2 to 5 equal files, scattered over the
    folders;
  - many files share their size with others of different contents (clusters of 2 to 8);
  - half of those clusters also share the whole head and differ only at the tail, so every
    tool has to read them to the end.
No file is empty, none is a link. Names are plain ASCII ("f0000123.dat").

Usage: make_tree.py DIR [--files N] [--seed S] [--alpha A]
"""
import argparse
import os
import random
import sys

KIB = 1024
MIN_SIZE = 1 * KIB
MAX_SIZE = 4 * 1024 * KIB
POOL_SIZE = 16 * 1024 * KIB


def pareto_size(rng, alpha):
    ratio = MAX_SIZE / MIN_SIZE
    u = rng.random()
    x = (1.0 - u * (1.0 - ratio ** -alpha)) ** (-1.0 / alpha)
    return max(MIN_SIZE, min(MAX_SIZE, int(x * MIN_SIZE)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--alpha", type=float, default=0.75)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    pool = rng.randbytes(POOL_SIZE + MAX_SIZE)
    unique = 0

    def contents(size, offset=None):
        """A file's contents as (pool offset, size, unique tail); the offset is chosen at random
        unless given. The bytes are made only when the file is written."""
        nonlocal unique
        if offset is None:
            offset = rng.randrange(POOL_SIZE)
        unique += 1
        return (offset, size, unique), offset

    # The files to write; names are given after shuffling.
    items = []
    dup_target = args.files * 20 // 100
    while len(items) < dup_target:
        copies = rng.randint(2, 5)
        data, _ = contents(pareto_size(rng, args.alpha))
        items.extend([data] * copies)
    same_size_target = args.files * 30 // 100
    clusters = 0
    while len(items) < dup_target + same_size_target:
        size = pareto_size(rng, args.alpha)
        members = rng.randint(2, 8)
        equal_heads = clusters % 2 == 1
        offset = rng.randrange(POOL_SIZE)
        for _ in range(members):
            data, _ = contents(size, offset if equal_heads else None)
            items.append(data)
        clusters += 1
    while len(items) < args.files:
        data, _ = contents(pareto_size(rng, args.alpha))
        items.append(data)
    items = items[:args.files]
    rng.shuffle(items)

    total = 0
    per_folder = 100
    for index, (offset, size, tail) in enumerate(items):
        data = pool[offset:offset + size - 8] + tail.to_bytes(8, "little")
        folder = index // per_folder
        path = os.path.join(args.dir, "d%03d" % (folder // 10), "e%02d" % (folder % 10))
        if index % per_folder == 0:
            os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "f%07d.dat" % index), "wb") as out:
            out.write(data)
        total += len(data)
    print("%d files, %.2f GB, in %s" % (len(items), total / 1e9, args.dir), file=sys.stderr)


if __name__ == "__main__":
    main()
