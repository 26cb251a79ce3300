#!/usr/bin/env bash
# The cross-built tavrelo.exe under Wine runs a chain and writes the same
# pixels as the native command: on the sample photo, on an RGBA image made
# from it, and on a portrait JPEG that must be turned upright. (The files'
# bytes differ: the two platforms' PNG encoders differ.)
#   wine_chain_test.sh NATIVE_TOOL WINDOWS_TOOL PHOTO PORTRAIT
set -eu
native=$1 windows=$2 photo=$3 portrait=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
chain=(blur --passes 2 then median --windowSize 5 then gamma --gamma 2.2 then grayscale
       then despeckle-crude --tolerance 140 then sharpen)
cp "$photo" photo.png
cp "$portrait" portrait.jpg
vips extract_band photo.png ramp.v 1
vips bandjoin "photo.png ramp.v" rgba.png
size() { echo "$(vipsheader -f width "$1") x $(vipsheader -f height "$1")"; }
passed=0 failed=0
for input in photo.png rgba.png portrait.jpg; do
  "$native" "${chain[@]}" "$input" "native-$input.png"
  wine "$windows" "${chain[@]}" "$input" "windows-$input.png"
  # As RGB(A) bytes, whatever channels each encoder chose.
  vips colourspace "native-$input.png" native.raw srgb
  vips colourspace "windows-$input.png" windows.raw srgb
  if [ "$(size "native-$input.png")" = "$(size "windows-$input.png")" ] && cmp -s native.raw windows.raw; then
    passed=$((passed + 1))
  else
    echo "FAILED: tavrelo.exe wrote other pixels than the native command for $input" >&2
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
