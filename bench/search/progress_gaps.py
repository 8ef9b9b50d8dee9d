#!/usr/bin/env python3
"""Runs a command with stderr on a terminal and measures how its progress line moves.

Every redraw of vellamor-cli's progress line ("\\r" ... "\\x1b[K") is timed; a visible change is
a redraw whose text differs from the one before. Prints the number of changes, the longest
stretch without a visible change (and where it ended), the time to the first and the last, and
the longest stretch without a change of the bar's percentage.

Usage: progress_gaps.py COMMAND [ARGS...]
"""
import os
import pty
import re
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    master, slave = pty.openpty()
    start = time.monotonic()
    proc = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=slave)
    os.close(slave)
    buffer = b""
    changes = []  # (time, text)
    last = None
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        now = time.monotonic() - start
        buffer += data
        # Complete redraws: "\r" + text + "\x1b[K".
        while True:
            match = re.search(rb"\r([^\r]*?)\x1b\[K", buffer)
            if not match:
                break
            text = match.group(1)
            buffer = buffer[match.end():]
            if text and text != last:
                changes.append((now, text.decode("utf-8", "replace")))
                last = text
    proc.wait()
    end = time.monotonic() - start
    if not changes:
        print("no progress line seen; %.2f s in all" % end)
        return 1
    gaps = [(changes[0][0], changes[0][1])]
    gaps += [(b[0] - a[0], b[1]) for a, b in zip(changes, changes[1:])]
    gaps.append((end - changes[-1][0], "(end)"))
    longest = max(gaps, key=lambda g: g[0])
    print("%d visible changes in %.2f s; longest stretch without one: %.2f s, ended by: %s"
          % (len(changes), end, longest[0], longest[1][:100]))
    print("first change at %.2f s, last at %.2f s" % (changes[0][0], changes[-1][0]))
    # The bar's percentage alone.
    percents = []
    for when, text in changes:
        match = re.search(r"\]\s*(\d+)%", text)
        if match and (not percents or percents[-1][1] != match.group(1)):
            percents.append((when, match.group(1)))
    if percents:
        steps = [b[0] - a[0] for a, b in zip(percents, percents[1:])] + [end - percents[-1][0]]
        print("the percentage changed %d times; longest stretch without a change: %.2f s"
              % (len(percents), max(steps)))
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
