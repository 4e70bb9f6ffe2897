#!/usr/bin/env bash
# Throughput of the emulation on the default synthesized archive (two plant
# days, a record every 10 s: 17280 records).
#
#   bench/emulation_throughput.sh
#
# 1. Whole pipeline: the wall time of ./emulate.sh with no argument (player,
#    service, drain and their relays, start-up and shutdown included), run
#    from a scratch folder so that its output does not touch the user's.
# 2. Service alone: the same archive replayed once more by the programs
#    started here, and the service's own CPU time (user + system) once it has
#    ended at the end of its input: the rate the service would reach if it
#    never waited for the player or the drain.
# Both are printed as records per second. The archive is synthesized into the
# folder emulate.sh reuses (emulation-archive/) when it is not there yet, and
# the programs are built when missing, so neither is timed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${STEAMGEN_BUILD_DIR:-"$root/build"}
bin="$build_dir/bin"
archive="$root/emulation-archive"

for program in archive_synth input_player steamgen_service output_drain steamgen_queues; do
  if [[ ! -x "$bin/$program" ]]; then
    "$root/scripts/setup.sh" "$build_dir" >/dev/null
    break
  fi
done
if ! compgen -G "$archive/qrm2*" >/dev/null; then
  "$bin/archive_synth" --output "$archive" >/dev/null
fi
# One time line (a line without ";") per record.
records=$(cat "$archive"/qrm2* | grep -vc ';')

scratch=$(mktemp -d)
service_pid=""
drain_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill -TERM "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  if [[ -n "$drain_pid" ]]; then kill -TERM "$drain_pid" 2>/dev/null; wait "$drain_pid" 2>/dev/null; fi
  if [[ -n "${STEAMGEN_INPUT_MQ:-}" ]]; then
    "$bin/steamgen_queues" remove || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print "n/a" }'; }

# 1. The whole pipeline.
start=$(now)
(cd "$scratch" && STEAMGEN_BUILD_DIR="$build_dir" "$root/emulate.sh" >"$scratch/emulate.log" 2>&1) || {
  echo "bench: emulate.sh failed:"
  cat "$scratch/emulate.log"
  exit 1
}
pipeline_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')

# 2. The service alone, by its CPU time over the same replay: it runs in a
# subshell whose "times" then reports the service's own CPU time, and ends by
# itself after the last record (the player's relay ends the input stream).
export STEAMGEN_INPUT_MQ="/steamgen_bench_in_$$"
export STEAMGEN_OUTPUT_MQ="/steamgen_bench_out_$$"
mkdir -p "$scratch/service"
"$bin/steamgen_queues" create
"$bin/output_drain" >/dev/null 2>&1 &
drain_pid=$!
(cd "$scratch/service" && TZ=UTC "$bin/steamgen_service" "$scratch/service/output" >/dev/null 2>&1
 times >"$scratch/service.times") &
service_pid=$!
"$bin/steamgen_queues" produce input -- "$bin/input_player" "$archive" >/dev/null 2>&1
wait "$service_pid"
service_pid=""
# The second line of "times": the children's user and system time, "XmY.YYYs".
service_seconds=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
    printf "%.3f", total
  }' "$scratch/service.times")

echo "records:            $records (default archive, $archive)"
echo "whole pipeline:     $(rate "$records" "$pipeline_seconds") records/s ($pipeline_seconds s wall, ./emulate.sh)"
echo "service alone:      $(rate "$records" "$service_seconds") records/s ($service_seconds s of service CPU time)"
