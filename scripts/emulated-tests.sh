#!/usr/bin/env bash
# The level suite on emulated processors that lack the higher levels, side
# by side: each run asserts the level the library chose there, and an
# instruction above the levels it runs stops the run (illegal instruction).
#   emulated-tests.sh LEVEL_TESTS MODEL=LEVEL...
# MODEL is a qemu-x86_64 -cpu model, LEVEL the level the library must choose
# on it. The exhaustive greyscale test is left to the native runs: it
# checks the plain reference far more than the kernels. Each run sweeps its
# own level only: the levels below it are the lower models' runs.
set -uo pipefail
suite=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pids=()
for run in "$@"; do
  model=${run%%=*} level=${run#*=}
  (TAVRELO_EXPECT_LEVEL=$level TAVRELO_SWEEP_FROM=$level qemu-x86_64 -cpu "$model" "$suite" --gtest_brief=1 \
     --gtest_filter=-Grayscale.WeightedExhaustive > "$dir/$model.log" 2>&1
   echo $? > "$dir/$model.rc") &
  pids+=($!)
done
wait "${pids[@]}"
status=0
for run in "$@"; do
  model=${run%%=*} level=${run#*=}
  rc=$(cat "$dir/$model.rc")
  if [ "$rc" = 0 ]; then
    echo "emulated $model: level $level chosen and passed ($(grep -c '^\[  LEVEL   \]' "$dir/$model.log") level swept)"
  else
    echo "emulated $model (expecting $level): failed with status $rc" >&2
    tail -30 "$dir/$model.log" >&2
    status=1
  fi
done
exit $status
