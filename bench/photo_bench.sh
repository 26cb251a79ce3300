#!/usr/bin/env bash
# The tavrelo command on one 8000 x 6000 photograph (the retina photo
# tiled), PPM in and out, which the command reads and writes as they are,
# so that the codecs hide nothing of the filter: median 15 with the default
# jobs (every job on the one file's strips) against --jobs 1, the outputs
# compared byte for byte. Prints the ratio of the times from the same run,
# with the load average; with TARGETS it is also appended to that file as
# "met|MISSED value target ratio", as the other benchmarks do.
#   photo_bench.sh TOOL SAMPLES WORK [TARGETS]
# REPEAT=N: the fastest of N runs of each (default 3).
set -euo pipefail
tool=$1 samples=$2 work=$3 targets=${4:-}
repeat=${REPEAT:-3}
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
mkdir -p "$work"
cd "$work"
if [ ! -s photo.ppm ]; then
  vips replicate "$samples/retina.jpg" tiled.v 6 5
  vips crop tiled.v photo.ppm 0 0 8000 6000
  rm -f tiled.v
fi
load() { cut -d' ' -f1 /proc/loadavg; }
load_before=$(load)
one=$(seconds "$tool" --force --jobs 1 median --windowSize 15 photo.ppm one.ppm)
all=$(seconds "$tool" --force median --windowSize 15 photo.ppm all.ppm)
cmp -s one.ppm all.ppm || { echo "photo_bench: the default jobs wrote other bytes than --jobs 1" >&2; exit 1; }
echo "photo: tavrelo median 15 on 8000 x 6000, PPM: ${one}s with --jobs 1, ${all}s with the default jobs" \
     "($(nproc) processors; load average $load_before before, $(load) after; fastest of $repeat)" >&2
printf '\n%-44s %-22s %8s %8s  %s\n' "ratio" "against" "value" "target" ""
line "photo median 15, --jobs default" "--jobs 1" "$(ratio "$all" "$one")" 0.40
rm -f one.ppm all.ppm
