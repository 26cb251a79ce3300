#!/usr/bin/env bash
# Proves that `make dist` is reproducible: two fresh clones of the commit
# HEAD, in folders of different names and depths, built one after the
# other (so at different times) under different time zones, umasks and
# locales, must give the same SHA256SUMS. Takes two full builds of the
# three trees (not a part of make test, for the time).
#   check-reproducible.sh [JOBS]
set -euo pipefail
unset MAKEFLAGS MFLAGS
jobs=${1:-$(nproc)}
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d /tmp/tavrelo-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

build() {  # build FOLDER, then the environment to build in
  local dir=$1; shift
  git clone -q --no-hardlinks "$repo" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  local start=$(date +%s)
  (cd "$dir" && env "$@" bash -c 'umask "$UMASK" && make JOBS='"$jobs"' dist' >"$dir.log" 2>&1) ||
    { tail -20 "$dir.log" >&2; echo "make dist failed in $dir" >&2; exit 1; }
  echo "$dir: make dist in $(( $(date +%s) - start )) s, $(date -u +%H:%M:%S) UTC"
}
build "$work/a" TZ=UTC LC_ALL=C.UTF-8 "UMASK=022"
build "$work/second/clone-with-a-longer-name" TZ=Pacific/Kiritimati LC_ALL=C "UMASK=077"
a=$work/a/dist b=$work/second/clone-with-a-longer-name/dist
cat "$a/SHA256SUMS"
if ! cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS"; then
  diff "$a/SHA256SUMS" "$b/SHA256SUMS" >&2 || true
  echo "make dist is not reproducible: keep the trees with KEEP=1 to compare them" >&2
  [ -n "${KEEP:-}" ] && trap - EXIT && echo "trees kept in $work" >&2
  exit 1
fi
echo "reproducible: two clones of $commit, in different folders at different times, give the same SHA256SUMS"
