#!/usr/bin/env python3
"""Makes the similar-contents benchmark tree.

FILES files (default 30,000) in folders of 100, sizes spread evenly on a log scale from 1 KiB to
256 KiB (about 1.4 GB for 30,000 files). A third of the files form families of 2 to 6 edited
copies of one original; the rest are unrelated files of the same sizes and kinds. Contents, in
equal shares by kind:
  - random bytes;
  - text-like: words of a made-up vocabulary, so unrelated files share many short strings;
  - zero runs: random stretches between runs of zeros (20 to 60 % zeros);
  - repeated patterns: runs of a short pattern (1 to 16 bytes) between random stretches;
  - shared heads: one of 20 heads of 2 to 16 KiB (as file formats have), then random bytes.
Edits of a copy (one or two of them): truncated, extended, a stretch inserted, a stretch
deleted, halves swapped, scattered byte flips, a run of zeros inserted.

Usage: make_similar_tree.py DIR [--files N] [--seed S]
"""
import argparse
import math
import os
import random
import sys

KIB = 1024
MIN_SIZE = 1 * KIB
MAX_SIZE = 256 * KIB


def log_size(rng):
    return int(math.exp(rng.uniform(math.log(MIN_SIZE), math.log(MAX_SIZE))))


class Contents:
    def __init__(self, rng):
        self.rng = rng
        syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "do", "pe", "an", "or",
                     "is", "el", "um", "th", "st", "qu", "ch", "ex"]
        self.words = []
        for _ in range(3000):
            word = "".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
            self.words.append(word)
        self.heads = [rng.randbytes(rng.randint(2 * KIB, 16 * KIB)) for _ in range(20)]

    def random(self, n):
        return self.rng.randbytes(n)

    def text(self, n):
        rng = self.rng
        out = []
        length = 0
        while length < n:
            line = " ".join(rng.choice(self.words) for _ in range(rng.randint(4, 14)))
            line = line.capitalize() + ".\n"
            out.append(line)
            length += len(line)
        return "".join(out).encode()[:n]

    def zero_runs(self, n):
        rng = self.rng
        zero_share = rng.uniform(0.2, 0.6)
        out = bytearray()
        while len(out) < n:
            stretch = rng.randint(64, max(64, n // 6))
            out += rng.randbytes(int(stretch * (1 - zero_share)) + 1)
            out += bytes(int(stretch * zero_share) + 1)
        return bytes(out[:n])

    def patterns(self, n):
        rng = self.rng
        out = bytearray()
        while len(out) < n:
            pattern = rng.randbytes(rng.randint(1, 16))
            run = rng.randint(32, max(32, n // 8))
            out += (pattern * (run // len(pattern) + 1))[:run]
            out += rng.randbytes(rng.randint(16, max(16, n // 8)))
        return bytes(out[:n])

    def shared_head(self, n):
        head = self.rng.choice(self.heads)
        return (head + self.rng.randbytes(n))[:n]

    def make(self, n):
        kind = self.rng.randrange(5)
        return [self.random, self.text, self.zero_runs, self.patterns, self.shared_head][kind](n)

    def edit(self, x):
        rng = self.rng
        n = len(x)
        kind = rng.randrange(7)
        if kind == 0:  # truncated
            return x[:int(n * rng.uniform(0.8, 0.99))]
        if kind == 1:  # extended
            return x + rng.randbytes(int(n * rng.uniform(0.01, 0.2)))
        if kind == 2:  # a stretch inserted
            at = rng.randrange(n)
            return x[:at] + rng.randbytes(int(n * rng.uniform(0.01, 0.15))) + x[at:]
        if kind == 3:  # a stretch deleted
            at = rng.randrange(n)
            return x[:at] + x[at + int(n * rng.uniform(0.01, 0.15)):]
        if kind == 4:  # halves swapped
            return x[n // 2:] + x[:n // 2]
        if kind == 5:  # scattered byte flips
            y = bytearray(x)
            for _ in range(rng.randint(1, 6)):
                at = rng.randrange(n)
                y[at] ^= rng.randint(1, 255)
            return bytes(y)
        at = rng.randrange(n)  # a run of zeros inserted
        return x[:at] + bytes(int(n * rng.uniform(0.01, 0.1))) + x[at:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=30_000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    contents = Contents(rng)

    # (family, member) for every file; the contents are made when the file is written.
    plan = []
    family_target = args.files // 3
    families = 0
    while len(plan) < family_target:
        members = rng.randint(2, 6)
        plan.extend((families, m) for m in range(members))
        families += 1
    plan.extend((None, 0) for _ in range(args.files - len(plan)))
    plan = plan[:args.files]
    order = list(range(len(plan)))
    rng.shuffle(order)

    originals = {}
    total = 0
    names = [".dat", ".txt", ".bin", ".log", ".doc"]
    for slot, index in enumerate(order):
        family, member = plan[index]
        if family is None:
            data = contents.make(log_size(rng))
        else:
            if family not in originals:
                originals[family] = contents.make(log_size(rng))
            data = originals[family]
            if member > 0:
                data = contents.edit(data)
                if rng.random() < 0.3:
                    data = contents.edit(data)
        folder = slot // 100
        path = os.path.join(args.dir, "d%03d" % (folder // 10), "e%02d" % (folder % 10))
        if slot % 100 == 0:
            os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "f%06d%s" % (slot, names[slot % len(names)])), "wb") as out:
            out.write(data)
        total += len(data)
    print("%d files, %.2f GB, in %s" % (len(plan), total / 1e9, args.dir), file=sys.stderr)


if __name__ == "__main__":
    main()
