#!/usr/bin/env bash
# The committed generated sources are what their generators write now.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc scripts/power-constants.c -lmpfr -lgmp -o "$tmp/power-constants"
"$tmp/power-constants" > "$tmp/power_constants.inc"
if ! cmp -s "$tmp/power_constants.inc" src/frame/power_constants.inc; then
  echo "src/frame/power_constants.inc differs from what scripts/power-constants.c writes:" >&2
  diff "$tmp/power_constants.inc" src/frame/power_constants.inc >&2 || true
  exit 1
fi
python3 scripts/rank-network.py > "$tmp/median_networks.inc"
if ! cmp -s "$tmp/median_networks.inc" src/neighbourhood/median_networks.inc; then
  echo "src/neighbourhood/median_networks.inc differs from what scripts/rank-network.py writes" >&2
  exit 1
fi
echo "generated sources: as their generators write them"
