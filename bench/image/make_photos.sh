#!/bin/sh
# Makes the 12-megapixel JPEG photos (4000 x 3000, quality 90) that the fingerprint benchmark
# decodes. They are generated, never committed: pass a folder outside the repository, or the
# default build-bench-photos/ (ignored by git as a build folder).
#   bench/image/make_photos.sh [folder] [count]
set -eu
dir=${1:-build-bench-photos}
count=${2:-4}
mkdir -p "$dir"
i=1
while [ "$i" -le "$count" ]; do
  out="$dir/photo$i.jpg"
  if [ ! -s "$out" ]; then
    # A smooth plasma field (like sky, skin and walls) with a little sensor-like noise.
    convert -size 1000x750 -seed "$i" plasma:fractal -resize 4000x3000! \
      -seed "$i" -attenuate 0.4 +noise Gaussian -quality 90 "$out"
  fi
  i=$((i + 1))
done
ls -l "$dir"
