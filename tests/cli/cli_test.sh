#!/usr/bin/env bash
# End-to-end tests of the tavrelo command on small images in a temporary
# folder: a chain, a batch with a bad file, the error paths, --force.
#   cli_test.sh TOOL [RUNNER]   (RUNNER, e.g. wine, runs a cross-built TOOL)
set -u
tool=$1
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

run() { $runner "$tool" "$@"; }
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
status_is() { [ "$got" -eq "$1" ]; }
says() { grep -q -- "$1" "$work/err"; }
missing() { [ ! -e "$1" ]; }
no_leftovers() { ! ls "$1" | grep -q '\.tmp-'; }

# A 9 x 7 RGB image and a 5 x 4 grey one, as PPM/PGM.
{ printf 'P6\n9 7\n255\n'; for i in $(seq 0 188); do printf "\\$(printf %03o $(( (i * 37) % 256 )))"; done; } > "$work/rgb.ppm"
{ printf 'P5\n5 4\n255\n'; for i in $(seq 0 19); do printf "\\$(printf %03o $(( (i * 53) % 256 )))"; done; } > "$work/grey.pgm"
echo "not an image" > "$work/bad.png"
in_sum=$(cksum < "$work/rgb.ppm")

# A chain gives the bytes of its steps run one by one.
run blur --passes 2 then median --windowSize 5 then gamma --gamma 2.2 "$work/rgb.ppm" "$work/chain.ppm" 2>"$work/err"; got=$?
check "chain runs" status_is 0
run blur --passes 2 "$work/rgb.ppm" "$work/s1.ppm" && run median --windowSize=5 "$work/s1.ppm" "$work/s2.ppm" &&
  run gamma --gamma 2.2 "$work/s2.ppm" "$work/s3.ppm"
check "chain equals its steps" cmp -s "$work/chain.ppm" "$work/s3.ppm"
check "input untouched" [ "$(cksum < "$work/rgb.ppm")" = "$in_sum" ]

# copy8 makes a one-channel image, which the next step takes as such.
run copy8 then median8 "$work/rgb.ppm" "$work/one.pgm" 2>"$work/err"; got=$?
check "copy8 to grey" status_is 0
check "grey output" [ "$(head -c 2 "$work/one.pgm")" = "P5" ]

# A batch with one bad file: the others are written, the bad one named.
mkdir "$work/out"
run --out-dir "$work/out" blur --passes 2 "$work/rgb.ppm" "$work/bad.png" "$work/grey.pgm" 2>"$work/err"; got=$?
check "batch fails overall" status_is 1
check "batch names the bad file" says "bad.png"
check "batch wrote the good ones" test -s "$work/out/rgb.png" -a -s "$work/out/grey.png"
check "batch went on after the bad one" says "\\[3/3\\] .*grey.pgm"
check "no output for the bad file" missing "$work/out/bad.png"
check "batch no temporary files" no_leftovers "$work/out"
check "batch plain progress lines" says "\[3/3\]"

# On a terminal the batch shows a bar with files done, total and time left.
if [ -z "$runner" ] && command -v script > /dev/null; then
  mkdir "$work/tty"
  script -qec "$tool --out-dir $work/tty blur $work/rgb.ppm $work/grey.pgm" /dev/null > "$work/err" 2>&1; got=$?
  check "batch on a terminal" status_is 0
  check "progress bar" says "2/2 files, 0:00 left"
fi

# Errors: one line naming the file or parameter, non-zero status, no output.
run frobnicate "$work/rgb.ppm" "$work/e1.png" 2>"$work/err"; got=$?
check "unknown operation" status_is 2; check "names it" says "frobnicate"; check "no e1" missing "$work/e1.png"
run blur --passes "$work/rgb.ppm" "$work/e2.png" 2>"$work/err"; got=$?
check "bad passes value" status_is 2; check "names --passes" says "passes"
run median --windowSize 1e12 "$work/rgb.ppm" "$work/e3.png" 2>"$work/err"; got=$?
check "out of range" status_is 2; check "says out of range" says "out of range"
run blur --radius 3 "$work/rgb.ppm" "$work/e4.png" 2>"$work/err"; got=$?
check "unknown parameter" status_is 2; check "names --radius" says "radius"
run blur "$work/none.ppm" "$work/e5.png" 2>"$work/err"; got=$?
check "missing input" status_is 1; check "names missing input" says "none.ppm"; check "no e5" missing "$work/e5.png"
run blur "$work/bad.png" "$work/e6.png" 2>"$work/err"; got=$?
check "unsupported input" status_is 1; check "says not supported" says "not a supported image"
run blur "$work/rgb.ppm" "$work/nofolder/e7.png" 2>"$work/err"; got=$?
check "missing output folder" status_is 1; check "says folder" says "does not exist"
run blur "$work/rgb.ppm" "$work/e8.xyz" 2>"$work/err"; got=$?
check "unknown output format" status_is 1; check "no e8" missing "$work/e8.xyz"
run --bytes-per-pixel 1 grayscale "$work/rgb.ppm" "$work/e9.png" 2>"$work/err"; got=$?
check "depth warning fails" status_is 1; check "depth warning shown" says "Only 24-bit color images supported"
check "no e9" missing "$work/e9.png"
check "no temporary files" no_leftovers "$work"

# An existing output is replaced only with --force; the input never.
echo keep > "$work/exists.png"
run blur "$work/rgb.ppm" "$work/exists.png" 2>"$work/err"; got=$?
check "exists without --force" status_is 1; check "says exists" says "exists"
check "kept as it was" [ "$(cat "$work/exists.png")" = "keep" ]
run --force blur "$work/rgb.ppm" "$work/exists.png" 2>"$work/err"; got=$?
check "--force replaces" status_is 0; check "now an image" [ "$(head -c 4 "$work/exists.png" | tail -c 3)" = "PNG" ]
run --force blur "$work/rgb.ppm" "$work/rgb.ppm" 2>"$work/err"; got=$?
check "output onto input refused" status_is 1
check "input still untouched" [ "$(cksum < "$work/rgb.ppm")" = "$in_sum" ]
run --help > "$work/help" 2>&1; got=$?
check "help" status_is 0
check "help lists all fourteen" [ "$(grep -c '(gfx\|(GFX' "$work/help")" -eq 14 ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
