#!/usr/bin/env bash
# The cross-built tavrelo.exe under Wine runs a chain on the sample photo and
# writes the same file, byte for byte, as the native command.
#   wine_chain_test.sh NATIVE_TOOL WINDOWS_TOOL PHOTO
set -eu
native=$1 windows=$2 photo=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chain=(blur --passes 2 then median --windowSize 5 then gamma --gamma 2.2 then grayscale
       then despeckle-crude --tolerance 140 then sharpen)
"$native" "${chain[@]}" "$photo" "$work/native.png"
cp "$photo" "$work/photo.png"
(cd "$work" && wine "$windows" "${chain[@]}" photo.png windows.png)
if cmp "$work/native.png" "$work/windows.png"; then
  echo "1 passed, 0 failed"
else
  echo "tavrelo.exe wrote other bytes than the native command" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
