#!/usr/bin/env bash
# Time from starting the window program to its first painted window, RUNS times on one Xvfb
# display. The program prints the wall-clock time of its first paint when VELLAMOR_STARTUP_LOG
# is set and quits right after it when VELLAMOR_SCREENSHOT names a file.
# Usage: bench/app/startup-time.sh [PROGRAM] [RUNS]
set -euo pipefail
program=${1:-build/bin/vellamor}
runs=${2:-10}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

export DISPLAY=$display XDG_CONFIG_HOME=$work/config LC_ALL=${LC_ALL:-de_DE.UTF-8}
times=()
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s%N)
  line=$(VELLAMOR_STARTUP_LOG=1 VELLAMOR_SCREENSHOT="$work/shot.png" "$program" 2>&1 |
    grep 'first paint at' || true)
  painted=$(sed -n 's/.*first paint at \([0-9]*\) ns.*/\1/p' <<<"$line")
  [[ -n "$painted" ]] || { echo "run $i: no first paint" >&2; exit 1; }
  ms=$(( (painted - start) / 1000000 ))
  times+=("$ms")
  echo "run $i: ${ms} ms"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "median: $(sed -n "$(( (runs + 1) / 2 ))p" <<<"$sorted") ms, min: $(head -1 <<<"$sorted") ms, max: $(tail -1 <<<"$sorted") ms"
