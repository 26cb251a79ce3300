#!/usr/bin/env bash
# End-to-end tests of the tavrelo command on small images in a temporary
# folder, natively or, cross-built, under Wine:
#   cli_test.sh TOOL [RUNNER]   (RUNNER, e.g. wine, runs a cross-built TOOL)
# The vips command makes the inputs and reads the outputs back.
set -u
tool=$1
runner=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
work=$(mktemp -d)
windows=0 pe64=0
[ -n "$runner" ] && windows=1
. "$here/../../scripts/pe-machine.sh"
# pe64: a 64-bit Windows program.
if [ $windows -eq 1 ] && [ "$(pe_machine "$tool")" = 8664 ]; then pe64=1; fi
export LC_ALL=C.UTF-8  # some names below are not ASCII
cleanup() {
  if mountpoint -q "$work/full" 2>/dev/null; then umount "$work/full"; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
passed=0 failed=0 skipped=0

run() { $runner "$tool" "$@"; }
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
skip() { skipped=$((skipped + 1)); echo "SKIPPED: $*" >&2; }
status_is() { [ "$got" -eq "$1" ]; }
says() { grep -q -- "$1" err; }
missing() { [ ! -e "$1" ]; }
not() { ! "$@"; }
no_leftovers() { ! ls -a "$1" | grep -q '\.tmp-'; }
# An image's size, bands and pixel bytes, as one line.
pixels() {
  vips copy "$1" px.raw 2>/dev/null &&
    echo "$(vipsheader -f width "$1") $(vipsheader -f height "$1") $(vipsheader -f bands "$1") $(cksum < px.raw)"
}
same_pixels() { [ -n "$(pixels "$1")" ] && [ "$(pixels "$1")" = "$(pixels "$2")" ]; }
# The last band (alpha) of an image, as raw bytes.
alpha_of() { vips extract_band "$1" "$2" $(( $(vipsheader -f bands "$1") - 1 )) 2>/dev/null; }
same_alpha() { alpha_of "$1" a1.raw && alpha_of "$2" a2.raw && cmp -s a1.raw a2.raw; }
bands_are() { [ "$(vipsheader -f bands "$1" 2>/dev/null)" = "$2" ]; }
field_is() { [ "$(vipsheader -f "$2" "$1" 2>/dev/null)" = "$3" ]; }
same_field() { [ -n "$(vipsheader -f "$3" "$1" 2>/dev/null)" ] && [ "$(vipsheader -f "$3" "$1")" = "$(vipsheader -f "$3" "$2")" ]; }
bytes_are() { [ "$(od -An -tu1 "$1" | tr -s ' ' | sed 's/^ //;s/ $//')" = "$2" ]; }

# Inputs: 9 x 7 RGB and grey ramps, an alpha ramp from 0 to 255, and the
# images with alpha made of them; PNG, which both back ends read.
ramp() {  # ramp FILE P5|P6 WIDTH HEIGHT STEP
  local c=1
  [ "$2" = P6 ] && c=3
  { printf '%s\n%d %d\n255\n' "$2" "$3" "$4"
    for i in $(seq 0 $(($3 * $4 * c - 1))); do printf "\\$(printf %03o $(( (i * $5) % 256 )))"; done; } > "$1"
}
ramp rgb.ppm P6 9 7 37
ramp grey.pgm P5 9 7 53
ramp alpha.pgm P5 9 7 41
vips copy rgb.ppm rgb.png
vips copy grey.pgm grey.png
vips bandjoin "rgb.ppm alpha.pgm" rgba.png
vips bandjoin "grey.pgm alpha.pgm" ga.png
vips pngsave rgba.png palette.png --palette
vips gifsave rgba.png clear.gif
vips gifsave rgb.png opaque.gif
cp "$here/../../samples/astronaut.png" photo.png
echo "not an image" > bad.png
in_sum=$(cksum < rgb.png)

# A chain gives the bytes of its steps run one by one.
run blur --passes 2 then median --windowSize 5 then gamma --gamma 2.2 rgb.png chain.png 2>err; got=$?
check "chain runs" status_is 0
run blur --passes 2 rgb.png s1.png && run median --windowSize=5 s1.png s2.png && run gamma --gamma 2.2 s2.png s3.png
check "chain equals its steps" same_pixels chain.png s3.png
check "input untouched" [ "$(cksum < rgb.png)" = "$in_sum" ]

# copy8 makes a one-channel image, which the next step takes as such.
run copy8 then median8 rgb.png one.png 2>err; got=$?
check "copy8 to grey" status_is 0
check "grey output" bands_are one.png 1

# A batch with one bad file: the others are written, in their own format,
# and the bad one named.
mkdir out
run --out-dir out --jobs 1 blur --passes 2 rgb.png bad.png grey.png 2>err; got=$?
check "batch fails overall" status_is 1
check "batch names the bad file" says "bad.png"
check "batch wrote the good ones" test -s out/rgb.png -a -s out/grey.png
check "batch went on after the bad one" says "\\[3/3\\] .*grey.png"
check "no output for the bad file" missing out/bad.png
check "batch no temporary files" no_leftovers out
check "batch summary" says "1 of 3 files failed"

# On a terminal the batch shows a bar with files done, total and time left.
if [ $windows -eq 0 ] && command -v script > /dev/null; then
  mkdir tty
  script -qec "$tool --out-dir tty blur rgb.png grey.png" /dev/null > err 2>&1; got=$?
  check "batch on a terminal" status_is 0
  check "progress bar" says "2/2 files, 0:00 left"
fi

# Errors: one line naming the file or parameter, non-zero status, no output.
run frobnicate rgb.png e1.png 2>err; got=$?
check "unknown operation" status_is 2; check "names it" says "frobnicate"; check "no e1" missing e1.png
run blur --passes rgb.png e2.png 2>err; got=$?
check "bad passes value" status_is 2; check "names --passes" says "passes"
run blur --radius 3 rgb.png e4.png 2>err; got=$?
check "unknown parameter" status_is 2; check "names --radius" says "radius"
run blur none.png e5.png 2>err; got=$?
check "missing input" status_is 1; check "names missing input with the reason" says "none.png: cannot open: ."
check "no e5" missing e5.png
run blur bad.png e6.png 2>err; got=$?
check "unsupported input" status_is 1; check "says not an image" says "bad.png: not an image"
run blur rgb.png nofolder/e7.png 2>err; got=$?
check "missing output folder" status_is 1; check "says folder" says "does not exist"
run blur rgb.png e8.xyz 2>err; got=$?
check "unknown output format" status_is 1; check "no e8" missing e8.xyz
run --bytes-per-pixel 1 grayscale rgb.png e9.png 2>err; got=$?
check "depth warning fails" status_is 1; check "depth warning shown" says "Only 24-bit color images supported"
check "no e9" missing e9.png
mkdir folder.png
run blur folder.png e10.png 2>err; got=$?
check "directory input" status_is 1; check "says is a directory" says "folder.png: is a directory"
run blur rgb.png folder.png 2>err; got=$?
check "directory output" status_is 1; check "says output is a directory" says "folder.png: is a directory"
check "no temporary files" no_leftovers .

# Numbers: ranges as the help prints them; NaN and infinities refused for
# the real parameters, by name.
run median --windowSize 1e12 rgb.png e.png 2>err; got=$?
check "integer out of range" status_is 2; check "integer range as in the help" says "(-2147483648 to 2147483647)"
run gamma --gamma 1e39 rgb.png e.png 2>err; got=$?
check "real out of range" status_is 2; check "real range as in the help" says "(-3.402823466e+38 to 3.402823466e+38)"
for bad in "gamma --gamma nan" "contrast --contrast inf" "window --slope -Infinity"; do
  set -- $bad
  run "$@" rgb.png e.png 2>err; got=$?
  check "$bad refused" status_is 2; check "$bad names ${2#--}" says "$2: '$3' is not a finite number"
done
check "no output for refused numbers" missing e.png

# Command-line habits: options anywhere before "--", files after it, -h,
# --version, "-" for standard input and output.
for form in "blur rgb.png h1.png --force" "blur rgb.png --force h1.png" "--force blur --passes 1 rgb.png h1.png"; do
  run $form 2>err; got=$?
  check "options anywhere: $form" status_is 0
done
cp rgb.png ./-dash.png
run blur -- -dash.png h2.png 2>err; got=$?
check "-- ends the options" status_is 0; check "dash file read" same_pixels h1.png h2.png
run -h > help 2>&1; got=$?
check "-h" status_is 0
run --help > help 2>&1; got=$?
check "--help" status_is 0
check "help lists all fourteen" [ "$(grep -c '(gfx\|(GFX' help)" -eq 14 ]
run --version > version 2>&1; got=$?
check "--version" status_is 0; check "version line" grep -q "^tavrelo [0-9]" version
run blur - - --format png < rgb.png > h3.png 2>err; got=$?
check "standard input to standard output" status_is 0; check "piped bytes" same_pixels h1.png h3.png
run blur rgb.png - 2>err; got=$?
check "standard output needs --format" status_is 2

# An existing output is replaced only with --force; the input never.
cp rgb.png exists.png
run blur grey.png exists.png 2>err; got=$?
check "exists without --force" status_is 1; check "says exists" says "exists"
check "kept as it was" [ "$(cksum < exists.png)" = "$in_sum" ]
run --force blur grey.png exists.png 2>err; got=$?
check "--force replaces" status_is 0; check "now the result" bands_are exists.png 1
# --force replaces files only: a FIFO (like a device) of the output's name
# stays what it is.
if [ $windows -eq 0 ]; then
  mkfifo fifo.png
  run --force blur rgb.png fifo.png 2>err; got=$?
  check "--force onto a FIFO refused" status_is 1; check "says not a file" says "fifo.png: is not a regular file"
  check "FIFO kept" test -p fifo.png
fi

# The input is never written, however the output names it.
cp photo.png v.png
v_sum=$(cksum < v.png)
ln -s v.png link.png
ln v.png hard.png
names=(v.png ./v.png "$work/v.png" link.png hard.png)
if [ $windows -eq 1 ]; then names+=("$(winepath -w "$work/v.png" 2>/dev/null)" ./V.PNG ".\\v.png"); fi
for name in "${names[@]}"; do
  run --force gamma v.png "$name" 2>err; got=$?
  check "output $name onto the input refused" status_is 1; check "$name: says so" says "is the input itself"
done
run --force --out-dir . gamma v.png 2>err; got=$?
check "batch onto its own input refused" status_is 1
check "input still untouched" [ "$(cksum < v.png)" = "$v_sum" ]
check "link still a link" test -L link.png
check "no temporary files beside the input" no_leftovers .

# Names in any script.
run gamma v.png "café-ж.png" 2>err; got=$?
check "non-ASCII output name" status_is 0; check "written under its name" test -s "café-ж.png"
run gamma "café-ж.png" "ünï-日本.png" 2>err; got=$?
check "non-ASCII input name" status_is 0; check "read under its name" test -s "ünï-日本.png"

# Windows has no shell to expand wildcards: the command does.
if [ $windows -eq 1 ]; then
  mkdir wild wild-out
  cp rgb.png wild/a.png; cp grey.png wild/b.png; cp rgb.png wild/c.jpeg.txt
  run --out-dir wild-out gamma 'wild\*.png' 2>err; got=$?
  check "wildcard batch" status_is 0; check "wildcard matched both" test -s wild-out/a.png -a -s wild-out/b.png
  check "wildcard matched nothing else" [ "$(ls wild-out | wc -l)" -eq 2 ]
  run --out-dir wild-out gamma 'wild\*.gif' 2>err; got=$?
  check "unmatched wildcard" status_is 1; check "says no file matches" says "no file matches"
fi

# Alpha: the operations see the colour channels; alpha is kept byte for
# byte, for RGBA, grey+alpha, palette with transparency and GIF.
for input in rgba.png ga.png palette.png clear.gif; do
  ops="blur sharpen template gamma median"
  [ "$input" != ga.png ] && ops="$ops grayscale copy8"  # these two need colour
  for op in $ops; do
    run "$op" "$input" "alpha-$op-$input.png" 2>err; got=$?
    check "$op on $input" status_is 0
    check "$op keeps the alpha of $input" same_alpha "$input" "alpha-$op-$input.png"
  done
done
run --alpha include blur rgba.png include.png 2>err; got=$?
check "--alpha include" status_is 0
vips extract_band include.png include-alpha.v 3 2>/dev/null
check "--alpha include: the library's blur clears alpha" [ "$(vips max include-alpha.v 2>/dev/null)" = "0.000000" ]
run gamma opaque.gif opaque.png 2>err; got=$?
check "opaque GIF" status_is 0; check "opaque GIF stays RGB" bands_are opaque.png 3

# 16-bit samples are rounded to 8 bits, with a notice; real numbers refused.
printf 'P2\n4 1\n65535\n0 200 449 65535\n' > deep.pgm
vips copy deep.pgm deep.png
run brightness --brightness 0 deep.png deep-out.png 2>err; got=$?
check "16-bit input" status_is 0; check "16-bit notice" says "deep.png: 16-bit samples rounded to 8 bits"
vips copy deep-out.png deep-out.raw 2>/dev/null
check "16-bit rounded, not cut" bytes_are deep-out.raw "0 1 2 255"
{ printf 'PF\n2 1\n-1.0\n'; head -c 24 /dev/zero; } > real.pfm
vips copy real.pfm real.tif
run gamma real.tif real-out.png 2>err; got=$?
check "float refused" status_is 1; check "says floating-point" says "real.tif: floating-point samples"

# EXIF orientation applied on reading: a portrait comes out upright.
cp "$fixtures/portrait.jpg" portrait.jpg
vips autorot portrait.jpg upright.png
run brightness --brightness 0 portrait.jpg portrait-out.png 2>err; got=$?
check "portrait read" status_is 0; check "portrait upright" same_pixels portrait-out.png upright.png

# The pixel limit, checked on the header: the 30000 x 30000 PNG of 875 KB
# is refused at once, and with the limit raised fails cleanly where
# memory runs out.
gzip -dc "$fixtures/zeros-30000x30000.png.gz" > huge.png
run gamma huge.png huge-out.png 2>err; got=$?
check "huge image refused" status_is 1; check "says over the limit" says "huge.png: 30000 x 30000 pixels is over the limit"
run --max-pixels 62 gamma rgb.png limit.png 2>err; got=$?
check "63 pixels over --max-pixels 62" status_is 1
run --max-pixels 63 gamma rgb.png limit.png 2>err; got=$?
check "63 pixels within --max-pixels 63" status_is 0
# A 32-bit process runs out of address space; a native one is given too
# little memory. A 64-bit Wine process cannot be: Wine itself needs more
# address space to start than the image takes.
if [ $pe64 -eq 1 ]; then
  skip "huge image without memory: a 64-bit Windows process has the memory here"
else
  if [ $windows -eq 1 ]; then
    run --max-pixels 1000000000 gamma huge.png huge-out.png 2>err; got=$?
  else
    (ulimit -v 1000000; exec "$tool" --max-pixels 1000000000 gamma huge.png huge-out.png) 2>err; got=$?
  fi
  check "huge image without memory fails cleanly" status_is 1; check "with a message" says "huge.png: ."
  check "no huge output" missing huge-out.png
fi

# A full disk: the write fails, named, with the system's reason; no
# temporary file stays, an existing output stays as it was.
mkdir full
if mount -t tmpfs -o size=16k tmpfs full 2> mount-err; then
  formats="png jpg tif bmp"
  [ $windows -eq 0 ] && formats="$formats tga webp gif ppm"
  for f in $formats; do
    run blur photo.png "full/new.$f" 2>err; got=$?
    check "full disk .$f fails" status_is 1; check "full disk .$f: says why" says "full/new.$f: cannot write: ."
    check "full disk .$f: nothing left" missing "full/new.$f"
    cp rgb.png "full/old.$f"
    run --force blur photo.png "full/old.$f" 2>err; got=$?
    check "full disk --force .$f fails" status_is 1
    check "full disk --force .$f: old file kept" [ "$(cksum < "full/old.$f")" = "$in_sum" ]
    rm -f "full/old.$f"
  done
  check "full disk: no temporary files" no_leftovers full
  umount full
else
  skip "full disk: cannot mount a small tmpfs here ($(head -1 mount-err))"
fi

# Interrupted: no temporary file stays behind; a rerun skips what is done.
vips replicate photo.png tile.v 16 8 && vips copy tile.v "tile.png[compression=1]" && rm tile.v
interrupt() {  # interrupt SIGNAL: stops the command while it writes
  rm -rf stop && mkdir stop
  # A script's background job inherits SIGINT ignored: here it must not.
  # In a process group of its own, which the signal goes to as a terminal's
  # would: Wine runs a 64-bit program in a second process.
  setsid env --default-signal=INT $runner "$tool" blur tile.png stop/tile.jpg 2>err &
  local pid=$! seen=0
  for _ in $(seq 1 1500); do
    if ls stop | grep -q '\.tmp-'; then seen=1; break; fi
    sleep 0.01
  done
  kill -"$1" -- -$pid; wait $pid; got=$?
  # Windows removes a file opened for deletion once the last handle closes;
  # under Wine that can come a moment after the process has gone.
  if [ $windows -eq 1 ]; then
    for _ in $(seq 1 300); do no_leftovers stop && break; sleep 0.01; done
  fi
  check "SIG$1 while writing (temporary file seen)" [ $seen -eq 1 ]
  check "SIG$1 ends the run with failure" [ $got -ne 0 ]
  check "SIG$1 leaves no temporary file" no_leftovers stop
  check "SIG$1 leaves no output" missing stop/tile.jpg
}
interrupt INT
[ $windows -eq 0 ] && interrupt TERM
mkdir done
run --out-dir done gamma rgb.png grey.png rgba.png 2>err
before=$(stat -c %i done/*)
run --out-dir done --skip-existing gamma rgb.png grey.png rgba.png 2>err; got=$?
check "rerun with --skip-existing" status_is 0; check "says skipped" says "\\[3/3\\] .*exists, skipped"
check "done files untouched" [ "$(stat -c %i done/*)" = "$before" ]

# A batch keeps each input's format unless --format says otherwise.
cp portrait.jpg photo2.jpg
mkdir keep as-png
run --out-dir keep gamma photo2.jpg rgb.png 2>err; got=$?
check "batch in the inputs' formats" status_is 0
check "JPEG stays JPEG" [ "$(head -c 2 keep/photo2.jpg | od -An -tx1 | tr -d ' ')" = "ffd8" ]
run --out-dir as-png --format png gamma photo2.jpg 2>err; got=$?
check "--format png" status_is 0; check "written as .png" test -s as-png/photo2.png
if [ $windows -eq 0 ]; then  # Wine's JPEG encoder has one quality only
  run --quality 10 gamma photo.png q10.jpg && run --quality 95 gamma photo.png q95.jpg
  check "--quality" [ "$(stat -c %s q10.jpg)" -lt "$(stat -c %s q95.jpg)" ]
fi

# --jobs: the same bytes as one job.
mkdir jobs1 jobsN
for i in 0 1 2 3 4 5 6 7; do vips crop photo.png "crop$i.png" $((i * 20)) $((i * 10)) 200 150; done
run --out-dir jobs1 --jobs 1 blur then median crop?.png 2>err
run --out-dir jobsN --jobs 4 blur then median crop?.png 2>err; got=$?
check "--jobs 4" status_is 0
check "--jobs 4 gives the bytes of --jobs 1" diff -r jobs1 jobsN
# One large file on every job: each operation in strips gives the bytes of
# one call on the whole image, however it is split (runs of pixels, rows in
# place and through buffers, columns; despeckle whole), in colour and grey.
vips resize photo.png large.v 1.96 && vips crop large.v large.png 0 0 1001 777 && rm large.v
strip_chain=(gamma then window --slope 1.2 --level 3 then blur then sharpen --passes 3 then median --windowSize 5
             then median --windowSize 15 then despeckle-crude --tolerance 130 then despeckle --tolerance 130
             then grayscale then template then brightness --brightness 5 then copy8 then median8 --windowSize 11
             then contrast --contrast 1.3)
for j in 1 4 7; do
  run --jobs $j "${strip_chain[@]}" large.png "strips-$j.png" 2>err; got=$?
  check "a chain on one large file, --jobs $j" status_is 0
done
check "one large file: --jobs 4 gives the bytes of --jobs 1" cmp -s strips-1.png strips-4.png
check "one large file: --jobs 7 gives the bytes of --jobs 1" cmp -s strips-1.png strips-7.png
# A batch of one large and several small files: each as with one job.
mkdir mixed1 mixedN
run --out-dir mixed1 --jobs 1 "${strip_chain[@]}" large.png crop0.png crop1.png crop2.png 2>err
run --out-dir mixedN --jobs 4 "${strip_chain[@]}" large.png crop0.png crop1.png crop2.png 2>err; got=$?
check "a batch of one large and three small files" status_is 0
check "the batch's files as with one job" diff -r mixed1 mixedN

# Metadata and formats of libvips (the Windows codecs keep less).
if [ $windows -eq 0 ]; then
  run brightness --brightness 0 portrait.jpg meta.jpg 2>err; got=$?
  check "portrait to JPEG" status_is 0
  check "orientation reset with the pixels upright" field_is meta.jpg orientation 1
  check "ICC profile kept" same_field portrait.jpg meta.jpg icc-profile-data
  check "XMP kept" same_field portrait.jpg meta.jpg xmp-data
  check "EXIF kept" same_field portrait.jpg meta.jpg exif-ifd0-Artist
  check "ICC profile kept in PNG" same_field portrait.jpg portrait-out.png icc-profile-data
  check "EXIF kept in PNG" same_field portrait.jpg portrait-out.png exif-ifd0-Artist
  check "PNG orientation reset" field_is portrait-out.png orientation 1
  run --png-effort 0 brightness --brightness 0 portrait.jpg stored.png 2>err; got=$?
  check "PNG stored, not compressed" status_is 0; check "same pixels stored" same_pixels stored.png portrait-out.png
  printf 'P3\n2 1\n255\n0 10 20 30 40 50\n' > ascii.ppm
  printf 'P2\n2 1\n255\n7 9\n' > ascii.pgm
  for f in ascii.ppm ascii.pgm; do
    run gamma "$f" "$f.png" 2>err; got=$?
    check "ASCII $f read" status_is 0
  done
  run gamma rgb.png rgb-out.pgm 2>err; got=$?
  check "PGM refuses RGB" status_is 1; check "says grey only" says "grey images only"
  # Binary PGM and PPM of 8-bit samples, read and written by the command
  # itself: the pixels libvips reads, header comments skipped.
  { printf 'P6\n# a comment\n9 7 # and another\n255\n'; tail -c 189 rgb.ppm; } > commented.ppm
  for case in "commented.ppm|rgb.ppm|ppm" "grey.pgm|grey.pgm|pgm" "grey.pgm|grey.pgm|pnm" "rgb.ppm|rgb.ppm|pnm"; do
    IFS='|' read -r f ref ext <<< "$case"
    run brightness --brightness 0 "$f" "raw-$f.$ext" 2>err; got=$?
    check "$f to .$ext" status_is 0; check "$f to .$ext: its pixels" same_pixels "raw-$f.$ext" "$ref"
  done
fi

# Standard input or output is the input too: compared by the open files'
# identities, whatever the shell named them.
cp rgb.png same.png
same_sum=$(cksum < same.png)
# Redirected by the shell of each system: on Windows by cmd, as a user does
# (Wine gives programs it starts itself no file identity for a redirected
# handle).
redirected() {  # redirected ARGS REDIRECTIONS
  if [ $windows -eq 1 ]; then
    $runner cmd /c "$(winepath -w "$tool" 2>/dev/null) $1 $2"
  else
    eval "\"\$tool\" $1 $2"
  fi
}
redirected "--force blur - same.png" "< same.png" 2>err; got=$?
check "< same.png onto same.png refused" status_is 1; check "< same.png: says so" says "same.png: is the input itself"
redirected "blur same.png - --format png" ">> same.png" 2>err; got=$?
check ">> onto the input refused" status_is 1; check ">>: says so" says "standard output is the input itself"
if [ $windows -eq 0 ]; then  # cmd opens no file for both (a sharing violation)
  run blur - - --format png < same.png 1<> same.png 2>err; got=$?
  check "standard input and output one file refused" status_is 1
  check "standard input and output: says so" says "standard output is the input itself"
  run blur same.png - --format png 1<> same.png 2>err; got=$?
  check "1<> onto the input refused" status_is 1; check "1<>: says so" says "standard output is the input itself"
fi
check "same.png untouched" [ "$(cksum < same.png)" = "$same_sum" ]
# An empty option value or file name is an error, never another mode: an
# empty --out-dir must not turn a batch of two into one file replacing the
# second.
cp grey.png second.png
second_sum=$(cksum < second.png)
for form in '--out-dir|' '--out-dir=' '--format|' '--max-pixels|'; do
  IFS='|' read -r option value <<< "$form"
  if [ "${option%=}" != "$option" ]; then set -- "$option"; else set -- "$option" "$value"; fi
  run --force "$@" blur rgb.png second.png 2>err; got=$?
  check "empty value of $option refused" status_is 2; check "$option: says empty" says "empty value"
done
run blur rgb.png "" 2>err; got=$?
check "empty file name refused" status_is 2
check "second input untouched" [ "$(cksum < second.png)" = "$second_sum" ]

# Damaged data fails the file with the decoder's reason, on both systems:
# a JPEG whose data stops early but ends with its end marker, a PNG whose
# compressed data fails its checksum, a PNG chunk with a wrong CRC.
python3 - photo.png <<'PY'
import struct, sys, zlib
png = open(sys.argv[1], 'rb').read()
chunks, at = [], 8
while at < len(png):
    n = struct.unpack('>I', png[at:at + 4])[0]
    chunks.append([png[at + 4:at + 8], png[at + 8:at + 8 + n]]); at += 12 + n
def save(name, chunks, bad_crc=None):
    out = png[:8]
    for i, (kind, data) in enumerate(chunks):
        crc = zlib.crc32(kind + data) ^ (1 if i == bad_crc else 0)
        out += struct.pack('>I', len(data)) + kind + data + struct.pack('>I', crc)
    open(name, 'wb').write(out)
idat = [i for i, c in enumerate(chunks) if c[0] == b'IDAT']
save('bad-crc.png', chunks, bad_crc=idat[0])
last = chunks[idat[-1]]
last[1] = last[1][:-1] + bytes([last[1][-1] ^ 0x5A])  # the zlib checksum's last byte
save('bad-adler.png', chunks)
PY
vips copy photo.png whole.jpg
{ head -c $(( $(stat -c %s whole.jpg) / 2 )) whole.jpg; printf '\xff\xd9'; } > cut.jpg
for f in cut.jpg bad-adler.png bad-crc.png; do
  run gamma "$f" "out-$f.png" 2>err; got=$?
  check "damaged $f refused" status_is 1; check "damaged $f: says so" says "$f: damaged"
  check "damaged $f: no output" missing "out-$f.png"
done
[ $windows -eq 0 ] && { run gamma cut.jpg out.png 2>err; check "the decoder's reason" says "Corrupt JPEG data"; }
# Every error in words: the file named and what is wrong with it.
: > empty.png
head -c 20 rgb.png > header-cut.png
head -c $(( $(stat -c %s photo.png) / 2 )) photo.png > half.png
head -c $(( $(stat -c %s whole.jpg) / 2 )) whole.jpg > half.jpg
vips copy rgb.png rgb.gif; head -c 100 rgb.gif > half.gif
for case in "empty.png|empty file" "header-cut.png|truncated" "half.png|truncated" "half.jpg|truncated" \
            "half.gif|truncated" "bad.png|not an image"; do
  IFS='|' read -r f words <<< "$case"
  run gamma "$f" e.png 2>err; got=$?
  check "$f fails" status_is 1; check "$f: says $words" says "$f: .*$words"
  check "$f: no empty words" not grep -q -e "gives no reason" -e "Call failed" -e "Invalid parameter" -e "unknown image format" err
done
mkdir adir
run --out-dir out gamma adir rgb.png 2>err; got=$?
check "directory in a batch" status_is 1; check "says it is a directory" says "adir: is a directory"
rm -rf depth && mkdir depth
run --out-dir depth --bytes-per-pixel 1 grayscale rgb.png grey.png 2>err; got=$?
check "depth refusal in a batch" status_is 1; check "names the library's refusal" says "rgb.png: .*Only 24-bit color images supported"
check "no 'Exiting' while the batch goes on" not says "Exiting"
long_folder=$(printf 'f%.0s' $(seq 300))
run gamma rgb.png "$long_folder/o.png" 2>err; got=$?
check "name too long fails" status_is 1; check "not 'does not exist'" not says "does not exist"

# Windows reads what Linux reads: the EXIF orientation of PNG and TIFF, the
# size from every header before decoding, grey+alpha kept, grey to BMP.
vips copy portrait.jpg portrait.png
vips copy portrait.jpg portrait.tif
for f in portrait.png portrait.tif; do
  run brightness --brightness 0 "$f" "up-$f.png" 2>err; got=$?
  check "$f read" status_is 0; check "$f upright" same_pixels "up-$f.png" upright.png
done
for size in 60000 20000; do
  # The frame header's height and width, as a JPEG of that size declares.
  python3 - whole.jpg "claims-$size.jpg" "$size" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read()); i = d.index(b'\xff\xc0') + 5
d[i:i + 4] = int(sys.argv[3]).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(d)
PY
  run gamma "claims-$size.jpg" e.png 2>err; got=$?
  check "JPEG of $size x $size refused" status_is 1
  check "JPEG of $size x $size: from its header" says "$size x $size pixels is over the limit"
done
run brightness --brightness 0 ga.png ga-out.png 2>err; got=$?
check "grey+alpha written" status_is 0; check "grey+alpha stays grey+alpha" bands_are ga-out.png 2
check "grey+alpha pixels" same_pixels ga.png ga-out.png
if run --help | grep -q 'bmp'; then
  run brightness --brightness 0 grey.png grey.bmp 2>err; got=$?
  check "grey to BMP" status_is 0; check "grey BMP read back" test -s grey.bmp
fi

# Reserved device names on Windows are refused at once as outputs.
if [ $windows -eq 1 ]; then
  for name in aux.png CON nul.txt Com1.jpg lpt9.png 'prn .png'; do
    timeout 60 $runner "$tool" --force gamma rgb.png "$name" 2>err; got=$?
    check "device name $name refused" status_is 1; check "$name: says device" says "device name on Windows"
  done
  mkdir devices
  cp rgb.png aux.png
  timeout 60 $runner "$tool" --out-dir devices gamma aux.png rgb.png 2>err; got=$?
  check "device name in a batch" status_is 1; check "the other file written" test -s devices/rgb.png
  rm -f aux.png
fi

# Resources that run out: fewer jobs, never an abort.
if [ $windows -eq 0 ] && command -v cc > /dev/null; then
  cat > fail-threads.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
/* Threads started without attributes (std::thread's) fail after the first
   TAVRELO_TEST_THREADS; the codecs' own threads start as usual. */
int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static int started;
  if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  if (!a && __atomic_add_fetch(&started, 1, __ATOMIC_SEQ_CST) > atoi(getenv("TAVRELO_TEST_THREADS"))) return EAGAIN;
  return real(t, a, f, arg);
}
C
  if cc -shared -fPIC fail-threads.c -o fail-threads.so -ldl 2>/dev/null; then
    mkdir threads
    TAVRELO_TEST_THREADS=3 LD_PRELOAD=$PWD/fail-threads.so "$tool" --jobs 8 --out-dir threads gamma crop?.png 2>err; got=$?
    check "threads that cannot start: fewer jobs" status_is 0; check "says so" says "only [12] of 8 jobs could be started"
    check "every file written" [ "$(ls threads | wc -l)" -eq 8 ]
  fi
elif [ $windows -eq 1 ] && [ $pe64 -eq 0 ]; then
  # A 32-bit process has the address space for some hundred threads.
  mkdir many many-out
  tee many/{1..1024}.png < rgb.png > /dev/null
  run --jobs 1024 --out-dir many-out gamma 'many\*.png' 2>err; got=$?
  check "threads that cannot start: fewer jobs" status_is 0
  check "every file written" [ "$(ls many-out | wc -l)" -eq 1024 ]
  rm -rf many many-out
fi
# An operation that cannot get its memory fails its file, named, with
# nothing written, even where some of its strips were filtered: the
# library's blocks of 16 KiB and more after the first TAVRELO_TEST_BLOCKS
# are refused, natively by an allocator preloaded for the library, on
# Windows by a test build of the command (the DLL tells nobody of a refused
# block: the command watches its allocations).
scarce=""
if [ $windows -eq 1 ]; then
  scarce_tool=$(dirname "$tool")/tavrelo_scarce.exe
  check "the command's test build for scarce memory is there" test -f "$scarce_tool"
  scarce() { TAVRELO_TEST_BLOCKS=$1 $runner "$scarce_tool" "${@:2}"; }
  scarce=yes
elif command -v cc > /dev/null; then
  cat > scarce.c <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
static long granted;
__attribute__((constructor)) static void start(void) { granted = atol(getenv("TAVRELO_TEST_BLOCKS")); }
static int refused(void* caller, size_t bytes) {
  Dl_info in;
  if (bytes < 16 * 1024 || !dladdr(caller, &in) || !in.dli_fname || !strstr(in.dli_fname, "/libtavrelo.so")) return 0;
  return __atomic_sub_fetch(&granted, 1, __ATOMIC_SEQ_CST) < 0;
}
void* malloc(size_t n) { return refused(__builtin_return_address(0), n) ? NULL : __libc_malloc(n); }
void* calloc(size_t c, size_t n) { return refused(__builtin_return_address(0), c * n) ? NULL : __libc_calloc(c, n); }
C
  if cc -shared -fPIC scarce.c -o scarce.so -ldl 2>/dev/null; then
    scarce() { TAVRELO_TEST_BLOCKS=$1 LD_PRELOAD=$PWD/scarce.so "$tool" "${@:2}"; }
    scarce=yes
  fi
fi
if [ -n "$scarce" ]; then
  # A blur of large.png takes one block in one call, one a strip in strips.
  scarce 2 --jobs 1 blur large.png enough.png 2>err; got=$?
  check "memory enough for one call" status_is 0; check "written" test -s enough.png
  scarce 0 --jobs 1 blur large.png none.png 2>err; got=$?
  check "one call refused its memory fails" status_is 1; check "says so" says "large.png: gfxBlur: not enough memory"
  check "nothing written" missing none.png
  mkdir scarce
  scarce 2 --jobs 4 --out-dir scarce blur large.png crop0.png crop1.png 2>err; got=$?
  check "strips refused their memory: the file fails" status_is 1
  check "named, with the reason" says "large.png: gfxBlur: not enough memory"
  check "the summary" says "1 of 3 files failed"; check "no output for it" missing scarce/large.png
  check "the small files written" test -s scarce/crop0.png -a -s scarce/crop1.png
  check "no temporary files" no_leftovers scarce
else
  skip "scarce memory: no C compiler to build the preloaded allocator"
fi
if [ $windows -eq 0 ]; then
  # Descriptors run out: a per-file error each, the summary, no leftovers.
  mkdir fds
  (ulimit -n 6; exec "$tool" --jobs 4 --out-dir fds gamma crop0.png crop1.png crop2.png crop3.png) 2>err; got=$?
  check "descriptors that run out: per-file errors" status_is 1; check "the usual summary" says "of 4 files failed"
  check "descriptors: no temporary files" no_leftovers fds
fi
# An endless input, or gigabytes after an image, is refused within bounded
# memory: the first bytes tell the format, the pixel limit bounds the rest.
# (A gigabyte stands for endless: a command that reads it all still ends;
# natively in 2 GB of address space, as Wine needs more to start.)
( [ $windows -eq 0 ] && ulimit -v 2000000; head -c 1G /dev/zero | timeout 60 $runner "$tool" gamma - zero.png ) 2>err; got=$?
check "endless zeros refused" status_is 1; check "zeros: not an image" says "standard input: not an image"
( [ $windows -eq 0 ] && ulimit -v 2000000; { cat rgb.png; head -c 1G /dev/zero; } |
  timeout 60 $runner "$tool" --max-pixels 100 gamma - endless.png ) 2>err; got=$?
check "image then endless bytes refused" status_is 1; check "endless: says more than" says "standard input: more than"
cp rgb.png trailing.png && truncate -s 3G trailing.png
run gamma trailing.png trailing-out.png 2>err; got=$?
check "image then gigabytes refused" status_is 1; check "trailing: from its size" says "trailing.png: more than"
rm -f trailing.png

# Signals inherited as ignored (nohup, a script's background job) stay
# ignored: the run goes to its end.
if [ $windows -eq 0 ]; then
  rm -rf kept && mkdir kept
  (trap '' HUP INT; exec "$tool" blur tile.png kept/tile.jpg) 2>err &
  pid=$!
  for _ in $(seq 1 1500); do ls kept | grep -q '\.tmp-' && break; sleep 0.01; done
  kill -HUP $pid; kill -INT $pid; wait $pid; got=$?
  check "ignored SIGHUP and SIGINT stay ignored" status_is 0; check "the output written" test -s kept/tile.jpg
fi

# Names and modes: a 250-byte name (its temporary within the name limit),
# a path beyond MAX_PATH on Windows, the mode of a replaced file, a link
# that leads nowhere.
long_name=$(printf 'n%.0s' $(seq 246)).png
run gamma rgb.png "$long_name" 2>err; got=$?
check "250-byte output name" status_is 0; check "written under it" test -s "$long_name"
deep=$(printf 'd%.0s' $(seq 60))
deep="$deep/$deep/$deep/$deep/$deep"
mkdir -p "$deep" && cp rgb.png "$deep/in.png"
run gamma "$deep/in.png" "$deep/out.png" 2>err; got=$?
check "path beyond MAX_PATH" status_is 0; check "written there" test -s "$deep/out.png"
if [ $windows -eq 0 ]; then
  cp rgb.png private.png && chmod 600 private.png
  run --force gamma grey.png private.png 2>err; got=$?
  check "--force onto a 0600 file" status_is 0; check "stays 0600" [ "$(stat -c %a private.png)" = 600 ]
  ln -s nowhere.png dangling.png
  run gamma rgb.png dangling.png 2>err; got=$?
  check "dangling link is an existing output" status_is 1; check "dangling: says exists" says "dangling.png: exists"
  check "dangling link kept" test -L dangling.png
fi

# Metadata and formats: EXIF in TIFF, lossless WebP kept lossless, no
# resolution invented, TGA upright for other readers, pages documented.
if [ $windows -eq 0 ]; then
  pil=/usr/bin/python3
  run brightness --brightness 0 portrait.jpg exif.tif 2>err; got=$?
  check "portrait to TIFF" status_is 0
  check "EXIF kept in TIFF" [ "$($pil -c 'import sys; from PIL import Image; e = Image.open(sys.argv[1]).getexif(); print(e.get(315), e.get_ifd(0x8769).get(0x9000))' exif.tif)" = "tavrelo fixture b'0210'" ]
  vips copy rgb.png lossless.webp[lossless]
  mkdir webp
  run --out-dir webp gamma lossless.webp 2>err; got=$?
  check "lossless WebP batch" status_is 0; check "stays lossless" grep -q VP8L webp/lossless.webp
  for f in png jpg tif; do
    run gamma rgb.ppm "nores.$f" 2>err; got=$?
    check "no resolution invented in .$f" [ "$($pil -c 'import sys; from PIL import Image; print(Image.open(sys.argv[1]).info.get("dpi"))' "nores.$f")" = None ]
    run gamma photo.png "res.$f" 2>err
    check "a resolution kept in .$f" [ "$($pil -c 'import sys; from PIL import Image; print(round(Image.open(sys.argv[1]).info["dpi"][0]))' "res.$f")" = 300 ]
  done
  run gamma rgb.ppm nores.webp 2>err
  check "no EXIF invented for a resolution in .webp" not grep -q EXIF nores.webp
  run brightness --brightness 0 rgb.png upright.tga 2>err; got=$?
  check "TGA written" status_is 0
  check "TGA upright for Pillow" $pil -c 'import sys; from PIL import Image; sys.exit(Image.open("upright.tga").convert("RGB").tobytes() != Image.open("rgb.png").convert("RGB").tobytes())'
fi
run --help > help 2>&1
check "--help on pages and frames" grep -q "first page or frame" help

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
