#!/usr/bin/env bash
# The signal-and-kill soak of the real programs (not a CI test): thousands of
# runs of input_player -> steamgen_service -> output_drain/output_recorder,
# each service life stopped by SIGTERM, SIGINT or SIGKILL at a random moment
# (some by bursts of signals, some with the output queue full, some by
# SIGTERM with SIGKILL close behind) and restarted on the same day on the same
# output folder; bench/soak_runner.cpp says what every life is checked for.
#
# Usage: scripts/soak.sh [--runs N] [--seed S] [--jobs J] [--work DIR] [--keep]
#   --runs N   runs (default 1000; each takes about a quarter of a second of
#              one core)
#   --seed S   the first run's seed (default: from the clock, printed); run i
#              has seed S + i, and --seed S --runs 1 does run S again
#   --jobs J   runs in parallel (default: the cores)
#   --work DIR the runs' folders (default: a new one under $TMPDIR); a failing
#              run's folder is kept there with its files and every program's
#              console, the others are removed unless --keep
# Prints a line per problem with its run's seed, then "N runs, M problems";
# the exit status is 1 when there was a problem.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

runs=1000
seed=""
args=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs | --work) args+=("$1" "$2"); shift 2 ;;
    --keep) args+=("$1"); shift ;;
    *) echo "soak.sh: unknown argument $1 (see the head of this script)" >&2; exit 2 ;;
  esac
done
[[ -n "$seed" ]] || seed=$(date +%s)
if [[ " ${args[*]-} " != *" --jobs "* ]]; then
  args+=(--jobs "$(nproc 2>/dev/null || echo 2)")
fi

[[ -f "$build/CMakeCache.txt" ]] || "$root/scripts/setup.sh" --configure-only "$build"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target steamgen_service input_player output_drain \
  output_recorder steamgen_queues soak_runner >/dev/null

echo "soak.sh: $runs runs from seed $seed"
exec "$build/bench/soak_runner" --bin "$build/bin" --runs "$runs" --seed "$seed" "${args[@]}"
