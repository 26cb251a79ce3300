#!/usr/bin/env bash
# The committed generated sources are what their generators write now.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# same FILE GENERATOR...: FILE is what the generator writes on its output.
same() {
  local file=$1
  shift
  "$@" > "$tmp/out"
  if ! cmp -s "$tmp/out" "$file"; then
    echo "$file differs from what $* writes:" >&2
    diff "$tmp/out" "$file" | head -20 >&2 || true
    exit 1
  fi
}

cc scripts/power-constants.c -lmpfr -lgmp -o "$tmp/power-constants"
same src/frame/power_constants.inc "$tmp/power-constants"
# Debian's Python, which has NumPy (scripts/setup.sh)
same src/neighbourhood/median/networks.inc /usr/bin/python3 scripts/rank-network.py
same tests/support/tone_tables.h python3 scripts/tone-tables.py
echo "generated sources: as their generators write them"
