#!/usr/bin/env bash
# The last word of `make bench`: every target missed in this run, from the
# lines the benchmarks appended ("met|MISSED|unmeasured value target ratio").
set -euo pipefail
file=$1
[ -s "$file" ] || { echo "no targets were measured" >&2; exit 1; }
measured=$(grep -c -E '^(met|MISSED) ' "$file" || true)
missed=$(grep -c '^MISSED ' "$file" || true)
echo
if [ "$missed" -eq 0 ]; then
  echo "targets: all $measured measured targets met"
else
  echo "targets missed ($missed of $measured):"
  grep '^MISSED ' "$file" | while read -r _ value target ratio; do
    printf '  %-64s %8s  (target %s)\n' "$ratio" "$value" "$target"
  done
fi
if grep -q '^unmeasured ' "$file"; then
  echo "not measured:"
  grep '^unmeasured ' "$file" | cut -d' ' -f4- | sed 's/^/  /'
fi
