#!/usr/bin/env bash
# Replay throughput, stage by stage, measured in one run with the stages
# interleaved, so that every figure meets the same load of a shared machine.
#
#   bench/replay_throughput.sh [RUNS]        RUNS >= 1, default 5
#
# On a synthesized plant archive of 172,800 records (archive_synth --days 2
# --step 1, about 310 MB, made once into BUILD/replay-bench-archive), each run
# measures:
#   raw relay       three bench processes, sender -> relay -> receiver:
#                   736-byte records in, 592-byte records out, through the
#                   system's two 10-deep blocking queues, no work at all; the
#                   ceiling of any pipeline of three processes on this machine
#   whole pipeline  input_player -> steamgen_service -> output_drain, from the
#                   start of the three until the player has sent its last
#                   record (at most ten records are then still queued)
#   recorder pipeline  the same with output_recorder (into a scratch folder)
#                   in output_drain's place: the recorder must not set the pace
#   service alone   steamgen_service fed records built in memory beforehand, as
#                   fast as its input queue takes them, its output drained:
#                   from the first record sent until the last output record
#   player alone    input_player into a queue emptied by a null reader; also its
#                   CPU time per record, all of it and in user mode only (the
#                   system part is mostly the sends: the null reader waits on
#                   an empty queue, so every send also wakes it)
# and prints the minimum, median and maximum of the runs, the ratio of the
# whole pipeline to the raw relay and that of the recorder pipeline to the
# whole pipeline (medians of the per-run ratios).
#
# The programs are taken from BUILD/bin and BUILD/bench (BUILD is
# $STEAMGEN_BUILD_DIR, default build/), built first when the build folder is
# configured. The service runs in a scratch folder with TZ=UTC. Queue names are
# unique to this run; every process, queue and scratch file is removed on
# every way out (Ctrl-C included).
#
# Exit status: 0 done; 1 a stage failed; 2 bad arguments or no programs;
# 130 interrupted.
set -uo pipefail
# Decimal points in every figure, whatever the user's locale.
export LC_ALL=C

readonly kExitDone=0
readonly kExitStageFailed=1
readonly kExitUsage=2
readonly kExitInterrupted=130

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Absolute: the service runs in a scratch folder of its own.
build_dir=$(realpath -m "${STEAMGEN_BUILD_DIR:-"$root/build"}")
bin="$build_dir/bin"
stages="$build_dir/bench/replay_stages"
archive="$build_dir/replay-bench-archive"
runs=${1:-5}

if [[ -z "${EPOCHREALTIME:-}" ]]; then
  echo "replay_throughput: needs bash 5 or later (EPOCHREALTIME)"
  exit $kExitUsage
fi
if (($# > 1)) || ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [RUNS]"
  exit $kExitUsage
fi

# The script's own output, also for lines written while a stage's output is
# redirected.
exec 3>&1

scratch=$(mktemp -d)
export STEAMGEN_INPUT_MQ="/steamgen_bench_in_$$"
export STEAMGEN_OUTPUT_MQ="/steamgen_bench_out_$$"
started=()  # background programs of the current stage
running=""  # the program run() waits for

# Whatever ended the script: no process, queue or scratch file outlives it.
finish() {
  local pid
  for pid in $running "${started[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in $running "${started[@]}"; do
    wait "$pid" 2>/dev/null
  done
  [[ -x "$stages" ]] && "$stages" remove
  rm -rf "$scratch"
}
trap finish EXIT
trap 'echo "replay_throughput: interrupted" >&3; exit $kExitInterrupted' INT TERM HUP

fail() {
  echo "replay_throughput: $*" >&3
  exit $kExitStageFailed
}

# Starts a program in the background and remembers it for the clean-up.
start() {  # start COMMAND...; the pid is in $!
  "$@" &
  started+=($!)
}

# Waits for the programs of a stage; afterwards the next stage finds fresh
# queues.
end_stage() {  # end_stage PID...
  local pid
  for pid in "$@"; do
    wait "$pid" 2>/dev/null
  done
  started=()
  "$stages" remove
}

# Runs a program to its end in the background (so that a stop of the script
# reaches it through the clean-up) and returns its status.
run() {  # run COMMAND...
  local status
  "$@" &
  running=$!
  wait "$running"
  status=$?
  running=""
  return $status
}

# The shell's "times" into a file: its second line is the user and system
# time of every child reaped so far. Taken in the shell itself (a subshell
# would count only its own children).
save_times() {  # save_times FILE
  times >"$1"
}
cpu_seconds() {  # cpu_seconds FILE [user]: user + system (or user) seconds of the children
  awk -v user_only="${2:-}" 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.6f\n", u[1] * 60 + u[2] + (user_only ? 0 : s[1] * 60 + s[2])
  }' "$1"
}

# --- programs and archive -------------------------------------------------
if [[ -f "$build_dir/CMakeCache.txt" ]]; then
  if ! cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target input_player steamgen_service \
       output_drain output_recorder archive_synth replay_stages >"$scratch/build.log" 2>&1; then
    tail -n 40 "$scratch/build.log"
    echo "replay_throughput: the build failed"
    exit $kExitUsage
  fi
fi
for program in "$bin/input_player" "$bin/steamgen_service" "$bin/output_drain" "$bin/output_recorder" \
  "$bin/archive_synth" "$stages"; do
  if [[ ! -x "$program" ]]; then
    echo "replay_throughput: $program is missing (scripts/setup.sh builds everything)"
    exit $kExitUsage
  fi
done
if ! compgen -G "$archive/qrm2*" >/dev/null; then
  echo "replay_throughput: synthesizing the bench archive into $archive (once)"
  partial="$archive.partial.$$"
  rm -rf "$partial"
  "$bin/archive_synth" --days 2 --step 1 --output "$partial" >/dev/null || { rm -rf "$partial"; fail "archive_synth failed"; }
  rm -rf "$archive" && mv "$partial" "$archive" || fail "cannot move the archive into $archive"
fi
records=$("$stages" count "$archive") || fail "cannot read $archive"
((records > 0)) || fail "no records in $archive"

# --- the stages -------------------------------------------------------------
# Each appends one figure per line to $scratch/<figure>.

relay_run() {
  local start_time sender relay receiver
  start_time=$EPOCHREALTIME
  start "$stages" receive "$records"
  receiver=$!
  start "$stages" relay "$records"
  relay=$!
  start "$stages" send "$records"
  sender=$!
  wait "$receiver" || fail "raw relay: the receiver failed"
  awk -v n="$records" -v a="$start_time" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f\n", n / (b - a) }' >>"$scratch/relay"
  end_stage "$sender" "$relay"
}

pipeline_run() {  # pipeline_run FIGURE CONSUMER...: the consumer in output_drain's place
  local figure=$1 start_time service drain run="$scratch/pipeline.run"
  shift
  mkdir -p "$run"
  start_time=$EPOCHREALTIME
  # The consumer gets the run's folder for anything it keeps.
  start "${@/@RUN@/$run}" >/dev/null 2>&1
  drain=$!
  (cd "$run" && TZ=UTC exec "$bin/steamgen_service" "$run/output") >/dev/null 2>&1 &
  service=$!
  started+=("$service")
  run "$bin/input_player" "$archive" >/dev/null 2>&1 || fail "$figure: input_player failed"
  awk -v n="$records" -v a="$start_time" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f\n", n / (b - a) }' >>"$scratch/$figure"
  kill -0 "$service" 2>/dev/null || fail "$figure: steamgen_service ended early"
  kill -0 "$drain" 2>/dev/null || fail "$figure: $1 ended early"
  kill -TERM "$service" "$drain" 2>/dev/null
  end_stage "$service" "$drain"
  rm -rf "$run"
}

service_run() {
  local service sink run="$scratch/service.run"
  mkdir -p "$run"
  (cd "$run" && TZ=UTC exec "$bin/steamgen_service" "$run/output") >/dev/null 2>&1 &
  service=$!
  started+=("$service")
  start "$stages" sink output idle >"$scratch/sink.out"
  sink=$!
  run "$stages" feed "$archive" >"$scratch/feed.out" || fail "service alone: the feed failed"
  wait "$sink" || fail "service alone: the sink failed"
  kill -0 "$service" 2>/dev/null || fail "service alone: steamgen_service ended early"
  # "records N first T" and "records N last T"
  awk -v n="$records" '$3 == "first" { a = $4 } $3 == "last" { b = $4 } END { printf "%.0f\n", n / (b - a) }' \
    "$scratch/feed.out" "$scratch/sink.out" >>"$scratch/service"
  kill -TERM "$service" 2>/dev/null
  end_stage "$service"
  rm -rf "$run"
}

# Runs one program in the foreground into a null reader of the input queue:
# appends its rate and its CPU time per record.
into_null_reader() {  # into_null_reader FIGURE COMMAND...
  local figure=$1 sink start_time end_time
  shift
  start "$stages" sink input >/dev/null
  sink=$!
  save_times "$scratch/times.before"
  start_time=$EPOCHREALTIME
  run "$@" >/dev/null 2>&1 || fail "$figure: $1 failed"
  end_time=$EPOCHREALTIME
  # Only the program was reaped in between: the null reader runs until told.
  save_times "$scratch/times.after"
  awk -v n="$records" -v a="$start_time" -v b="$end_time" 'BEGIN { printf "%.0f\n", n / (b - a) }' >>"$scratch/$figure"
  awk -v n="$records" -v a="$(cpu_seconds "$scratch/times.before")" -v b="$(cpu_seconds "$scratch/times.after")" \
    'BEGIN { printf "%.2f\n", (b - a) * 1e6 / n }' >>"$scratch/$figure-cpu"
  awk -v n="$records" -v a="$(cpu_seconds "$scratch/times.before" user)" \
    -v b="$(cpu_seconds "$scratch/times.after" user)" 'BEGIN { printf "%.2f\n", (b - a) * 1e6 / n }' \
    >>"$scratch/$figure-user"
  kill -0 "$sink" 2>/dev/null || fail "$figure: the null reader failed"
  kill -TERM "$sink"
  end_stage "$sink"
}

echo "replay_throughput: $records records ($archive), $runs runs, stages interleaved"
for ((run = 1; run <= runs; run++)); do
  relay_run
  pipeline_run pipeline "$bin/output_drain"
  pipeline_run recorder "$bin/output_recorder" @RUN@/results
  service_run
  into_null_reader player "$bin/input_player" "$archive"
  echo "  run $run of $runs done"
done

# --- summary ----------------------------------------------------------------
summary() {  # summary LABEL FIGURE
  sort -g "$scratch/$2" | awk -v label="$1" '
    { v[NR] = $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-34s %12s %12s %12s\n", label, v[1], median, v[NR]
    }'
}
paste "$scratch/pipeline" "$scratch/relay" | awk '{ printf "%.3f\n", $1 / $2 }' >"$scratch/ratio"
paste "$scratch/recorder" "$scratch/pipeline" | awk '{ printf "%.3f\n", $1 / $2 }' >"$scratch/recorder-ratio"

echo
printf "%-34s %12s %12s %12s\n" "" min median max
summary "raw relay (records/s)" relay
summary "whole pipeline (records/s)" pipeline
summary "recorder pipeline (records/s)" recorder
summary "service alone (records/s)" service
summary "player alone (records/s)" player
summary "player CPU (us/record)" player-cpu
summary "  of it in user mode (us/record)" player-user
summary "whole pipeline / raw relay" ratio
summary "recorder pipeline / whole pipeline" recorder-ratio
exit $kExitDone
