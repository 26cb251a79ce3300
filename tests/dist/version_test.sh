#!/usr/bin/env bash
# The release version in a scratch repository holding the version script:
# the project version on a clean checkout, "-dirty" for a modified or a new
# file, SOURCE_DATE_EPOCH from the last commit unless the caller sets one;
# and make dist's refusal of a build tree configured for another version.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "version test: $*" >&2; exit 1; }
repo=$work/repo
mkdir -p "$repo/cmake"
cp "$root/CMakeLists.txt" "$repo/"
cp "$root/cmake/TavreloVersion.cmake" "$repo/cmake/"
project=$(sed -n 's/^project(Tavrelo VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
git() { command git -C "$repo" -c user.name=t -c user.email=t@localhost "$@"; }
git init -q
git add -A
GIT_COMMITTER_DATE="@1600000000 +0000" git commit -q -m one
version() { env -u SOURCE_DATE_EPOCH "$@" cmake -P "$repo/cmake/TavreloVersion.cmake"; }

[ "$(version)" = "$project 1600000000" ] || fail "clean: $(version)"
[ "$(version SOURCE_DATE_EPOCH=1700000000)" = "$project 1700000000" ] || fail "caller's epoch"
echo "# changed" >> "$repo/CMakeLists.txt"
[ "$(version)" = "$project-dirty 1600000000" ] || fail "modified file: $(version)"
git checkout -q CMakeLists.txt
touch "$repo/new.cpp"
[ "$(version)" = "$project-dirty 1600000000" ] || fail "new file: $(version)"
echo new.cpp > "$repo/.git/info/exclude"
[ "$(version)" = "$project 1600000000" ] || fail "ignored file: $(version)"
rm -rf "$repo/.git"
[ "$(version)" = "$project 315532800" ] || fail "no history: $(version)"

# A tree built before the sources changed is refused, with the reason.
for t in native win32 win64; do mkdir "$work/$t"; echo "0.0.1" > "$work/$t/tavrelo-version.txt"; done
if out=$(/usr/bin/python3 "$root/scripts/dist.py" --native "$work/native" --win32 "$work/win32" \
           --win64 "$work/win64" --out "$work/dist" 2>&1); then
  fail "dist.py took a tree of version 0.0.1"
fi
grep -q "configured for version 0.0.1" <<<"$out" || fail "dist.py: $out"
[ ! -e "$work/dist" ] || fail "dist.py wrote packages from a stale tree"
echo "release version: clean, -dirty for changed and new files, the epoch; stale trees refused"
