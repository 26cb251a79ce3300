#!/usr/bin/env bash
# The tavrelo command against ImageMagick's mogrify on the same batch: 200
# photos of 1024 x 768 cut from the sample photographs, gamma, blur and
# median 3, written as PNG. Prints, from the same run, the time ratios with
# one job against mogrify on one thread and with the default jobs against
# mogrify's default threads, and the size of tavrelo's PNG files against
# mogrify's: one line per target, "met" or "MISSED".
#   batch_bench.sh TOOL SAMPLES WORK [TARGETS]
# With TARGETS, each target is also appended to that file as
# "met|MISSED value target ratio", as the other benchmarks do.
# REPEAT=N runs each command N times and counts the fastest (default 1:
# mogrify takes some ten minutes a round); PHOTOS=N makes another batch.
set -euo pipefail
tool=$1 samples=$2 work=$3 targets=${4:-}
photos=${PHOTOS:-200} repeat=${REPEAT:-1}
mogrify=$(command -v mogrify) || { echo "batch_bench: mogrify not found (Debian imagemagick)" >&2; exit 1; }
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
mkdir -p "$work/in"
cd "$work"

# The photos: crops at many offsets of the retina photo and of the
# astronaut portrait scaled up, some mirrored, as JPEG.
if [ "$(ls in | wc -l)" -ne "$photos" ]; then
  rm -f in/*
  vips resize "$samples/astronaut.png" astronaut.v 3
  vips copy "$samples/retina.jpg" retina.v
  for i in $(seq 0 $((photos - 1))); do
    if [ $((i % 2)) -eq 0 ]; then src=retina.v w=1411 h=1411; else src=astronaut.v w=1536 h=1536; fi
    x=$(( (i * 37) % (w - 1024) )) y=$(( (i * 53) % (h - 768) ))
    vips crop "$src" crop.v "$x" "$y" 1024 768
    if [ $((i % 3)) -eq 0 ]; then vips flip crop.v flipped.v horizontal && mv flipped.v crop.v; fi
    vips copy crop.v "$(printf 'in/photo%03d.jpg[Q=90]' "$i")"
  done
  rm -f astronaut.v retina.v crop.v
fi

fresh() { rm -rf "$1" && mkdir "$1"; }
run_tavrelo() { fresh out-t && "$tool" --out-dir out-t --format png "$@" in/*.jpg; }
run_mogrify() { fresh out-m && "$mogrify" -path out-m -format png "$@" in/*.jpg; }
bytes() { du -cb "$1"/* | tail -1 | cut -f1; }

names=("gamma" "blur" "median 3")
ours=("gamma --gamma 2.2" "blur" "median --windowSize 3")
theirs=("-gamma 2.2" "-blur 2x1" "-statistic Median 3x3")
results=()
total_t=0 total_m=0
for k in 0 1 2; do
  t1=$(seconds run_tavrelo --jobs 1 ${ours[k]})
  m1=$(MAGICK_THREAD_LIMIT=1 seconds run_mogrify ${theirs[k]})
  size_m=$(bytes out-m)
  tn=$(seconds run_tavrelo ${ours[k]})
  size_t=$(bytes out-t)
  mn=$(seconds run_mogrify ${theirs[k]})
  total_t=$((total_t + size_t)) total_m=$((total_m + size_m))
  results+=("$(line "batch ${names[k]}, 1 job" "mogrify, 1 thread" "$(ratio "$t1" "$m1")" 0.35)")
  results+=("$(line "batch ${names[k]}, --jobs default" "mogrify, its threads" "$(ratio "$tn" "$mn")" 0.10)")
  echo "batch ${names[k]}: tavrelo ${t1}s one job, ${tn}s default jobs; mogrify ${m1}s one thread, ${mn}s default" \
       "($photos photos)" >&2
done
results+=("$(line "batch PNG size" "mogrify's PNG" "$(ratio "$total_t" "$total_m")" 1.05)")
printf '\n%-44s %-22s %8s %8s  %s\n' "ratio" "against" "value" "target" ""
printf '%s\n' "${results[@]}"
