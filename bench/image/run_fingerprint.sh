#!/bin/sh
# Fingerprinting 12-megapixel JPEG photos (decode + fit + grey bytes + store) against djpeg
# decoding the same files to /dev/null, in one hyperfine run. Needs a build with
# -DVELLAMOR_BENCH=ON (bench_fingerprint_files) and libjpeg-turbo-progs (djpeg).
#   bench/image/run_fingerprint.sh [build folder] [photo folder]
set -eu
build=${1:-build}
photos=${2:-build-bench-photos}
here=$(dirname "$0")
"$here/make_photos.sh" "$photos" 4 >/dev/null
files=$(ls "$photos"/photo*.jpg | tr '\n' ' ')
hyperfine -N --warmup 2 --runs 20 \
  -n djpeg "sh -c 'for f in $files; do djpeg -outfile /dev/null \$f; done'" \
  -n FingerprintFile "$build/bin/bench_fingerprint_files $files"
