#!/usr/bin/env bash
# The similar-images search at 85 % against findimagedupes at 90 % on one generated photo
# folder, hot cache, measured alternately in one hyperfine run (RUNS runs each, default 2).
#
# The folder (bench_make_similar_photos, COUNT photos, default 1,850): smooth random pictures in
# four aspects saved as JPEG, 10 % re-saved at a lower quality, 8 % at half size, 4 % brightened
# as PNG. It is made when missing and deleted afterwards unless KEEP_PHOTOS=1. Needs a build with
# -DVELLAMOR_BENCH=ON.
#
# Usage: bench/image/similar_images.sh [BUILD_DIR] [PHOTO_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-bench}
photos=${2:-${TMPDIR:-/tmp}/vellamor-similar-photos}
runs=${RUNS:-2}
count=${COUNT:-1850}

made=0
if [[ ! -d $photos ]]; then
  "$build/bin/bench_make_similar_photos" "$photos" "$count"
  made=1
fi
cleanup() {
  if [[ $made == 1 && ${KEEP_PHOTOS:-0} != 1 ]]; then rm -rf "$photos"; fi
}
trap cleanup EXIT
echo "photos: $photos, $(find "$photos" -type f | wc -l) files, $(du -sh "$photos" | cut -f1)"
find "$photos" -type f -print0 | xargs -0 cat >/dev/null
hyperfine -N --warmup 0 --runs "$runs" \
  -n vellamor "$build/bin/vellamor-cli --images --percent 85 --limit 0 --normal-priority $photos" \
  -n findimagedupes "findimagedupes -R -t 90% $photos"
