# Shared by the command's benchmarks (sourced): wall times and target lines.
# They read $repeat (runs per timing) and $targets (the file the targets go
# to, or empty).

seconds() {  # seconds COMMAND...: the fastest of $repeat runs
  local best="" t0 t1 t
  for _ in $(seq 1 "$repeat"); do
    t0=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "$(basename "$0"): failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    t=$(awk "BEGIN { print $t1 - $t0 }")
    if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
  done
  echo "$best"
}
line() {  # line NAME AGAINST VALUE TARGET: printed, and appended to $targets as "met|MISSED value target ratio"
  local verdict
  verdict=$(awk "BEGIN { exit !($3 <= $4) }" && echo met || echo MISSED)
  printf '%-44s %-22s %8.3f %8.2f  %s\n' "$1" "$2" "$3" "$4" "$verdict"
  if [ -n "$targets" ]; then printf '%s %.3f %.2f %s / %s\n' "$verdict" "$3" "$4" "$1" "$2" >> "$targets"; fi
}
ratio() { awk "BEGIN { print $1 / $2 }"; }
