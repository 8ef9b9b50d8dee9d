#!/bin/sh
# Whole-command speed of image decoding: our decoder (bench_decode_bench --decode) against
# djpeg (libjpeg-turbo-progs) decoding the same 12-megapixel JPEG photo to /dev/null, one
# process per photo for both, in the same hyperfine run. Needs a build with -DVELLAMOR_BENCH=ON.
#   bench/image/decode_hyperfine.sh [build folder] [photo folder]
set -eu
build=${1:-build}
photos=${2:-build-bench-photos}
here=$(dirname "$0")
"$here/make_photos.sh" "$photos" 3 >/dev/null
list=$(ls "$photos"/photo[123].jpg | tr '\n' ',' | sed 's/,$//')
hyperfine --warmup 3 --runs 20 -L photo "$list" \
  "$build/bin/bench_decode_bench --decode {photo}" \
  "djpeg -outfile /dev/null {photo}"
