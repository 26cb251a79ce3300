#!/usr/bin/env bash
# Runs the tavrelo command on a sample photo: one result per operation with
# its default parameters, a chain, and the contact sheet of them all, under
# the output folder.
set -euo pipefail
bin=$1 input=$2 outdir=$3
tool=$bin/tavrelo
mkdir -p "$outdir"
stem=$(basename "${input%.*}")
for op in $("$tool" --help | awk '/^operations:/ { on = 1; next } on && /^  [a-z0-9-]+:/ { sub(":", "", $1); print $1 }'); do
  "$tool" --force "$op" "$input" "$outdir/$stem-$op.png"
done
"$tool" --force blur --passes 2 then median --windowSize 5 then gamma --gamma 2.2 \
  "$input" "$outdir/$stem-chain.png"
"$bin/tavrelo-gallery" "$input" "$outdir/gallery.png"
echo "wrote $(ls "$outdir" | wc -l) images to $outdir/ (contact sheet: $outdir/gallery.png)"
