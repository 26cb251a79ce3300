#!/usr/bin/env bash
# Runs the tavrelo command on a sample photo: one result per operation, with
# its default parameters, under the output folder.
set -euo pipefail
tool=$1 input=$2 outdir=$3
mkdir -p "$outdir"
stem=$(basename "${input%.*}")
for op in $("$tool" --help | awk '/^operations:/ { on = 1; next } on && /^  [a-z]/ { print $1 }'); do
  "$tool" --force "$op" "$input" "$outdir/$stem-$op.png"
  echo "$outdir/$stem-$op.png"
done
