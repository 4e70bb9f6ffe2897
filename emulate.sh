#!/usr/bin/env bash
# Runs one emulation of the monitor on archived plant data.
#
#   ./emulate.sh                         the default plant archive
#   ./emulate.sh ARCHIVE [OUTPUT_DIR]
#
# ARCHIVE     a folder of archive files (names beginning with "qrm2", replayed in
#             name order) or one archive file.
# OUTPUT_DIR  where steamgen_service writes its daily files (default
#             ./emulation-output); the console output of every program goes to
#             OUTPUT_DIR/logs/<program>.log.
#
# With no argument the archive is the default two-day plant scenario of
# archive_synth, synthesized once into emulation-archive/ beside this script
# and reused by later runs (delete the folder to synthesize it again).
#
# The programs are built first: an incremental build of build/ (or of
# $STEAMGEN_BUILD_DIR), or on a fresh checkout the whole set-up of
# scripts/setup.sh, which also installs what is missing; a folder holding only
# the programs is used as it is. Then output_drain,
# steamgen_service and input_player start, and process_watchdog watches the
# three: when the player has sent its last record and ends, the watchdog stops
# the service and the drain (SIGTERM; the service then finishes its files),
# empties and removes the input queue. Ctrl-C stops the run the same way.
#
# The service runs in the current folder (where it looks for steamgen_init.dat)
# with TZ=UTC: the player writes each record's time as if it were UTC, so the
# daily files follow the archive's own dates. Every run uses queue names of its
# own, so it never meets a live service or another run on the same host, and
# removes them at the end.
#
# Exit status: 0 the run completed; 1 a program failed or stopped the run
# early; 2 bad arguments or the build failed; 130 interrupted.
set -uo pipefail

readonly kExitCompleted=0
readonly kExitProgramFailed=1
readonly kExitUsage=2
readonly kExitInterrupted=130

# A pid no process can have (above the kernel's largest pid, 4194304): the
# watchdog given it sees an exited process at once and only runs its queue
# clean-up.
readonly kNoSuchPid=2147483647

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${STEAMGEN_BUILD_DIR:-"$root/build"}
bin="$build_dir/bin"
programs=(output_drain steamgen_service input_player process_watchdog)
default_archive="$root/emulation-archive"

usage() {
  echo "usage: $0 [ARCHIVE [OUTPUT_DIR]]"
  echo "  ARCHIVE     folder of archive files (qrm2*) or one archive file;"
  echo "              none: the default plant archive in $default_archive"
  echo "  OUTPUT_DIR  output folder, default ./emulation-output"
}

absolute() {  # absolute PATH: the path made absolute, without resolving links
  if [[ "$1" == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi
}

if (($# > 2)); then
  usage
  exit $kExitUsage
fi
synthesize=0
if (($# == 0)); then
  synthesize=1
  archive="$default_archive"
  programs+=(archive_synth)
else
  archive=$(absolute "$1")
fi
output_dir=$(absolute "${2:-emulation-output}")
if ((!synthesize)) && [[ ! -e "$archive" ]]; then
  echo "emulate: archive not found: $1"
  exit $kExitUsage
fi

interrupted=0
trap 'interrupted=1' INT

# A configured build folder is brought up to date on every run (a no-op when
# nothing changed), so the run never uses programs older than the sources. A
# folder of programs without a build configuration is used as it is; a missing
# one gets the whole set-up. The build's output is shown only when it fails.
all_present=1
for program in "${programs[@]}"; do
  [[ -x "$bin/$program" ]] || all_present=0
done
build=()
if [[ -f "$build_dir/CMakeCache.txt" ]]; then
  build=(cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)")
elif ((!all_present)); then
  build=("$root/scripts/setup.sh" "$build_dir")
fi
if ((${#build[@]})); then
  echo "emulate: building the programs into $build_dir"
  build_log=$(mktemp)
  if ! "${build[@]}" >"$build_log" 2>&1; then
    ((interrupted)) && { rm -f "$build_log"; echo "emulate: interrupted"; exit $kExitInterrupted; }
    tail -n 40 "$build_log"
    rm -f "$build_log"
    echo "emulate: the build failed"
    exit $kExitUsage
  fi
  rm -f "$build_log"
fi
for program in "${programs[@]}"; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "emulate: the build made no $bin/$program"
    exit $kExitUsage
  fi
done
((interrupted)) && { echo "emulate: interrupted"; exit $kExitInterrupted; }

# The default archive, synthesized once: written aside and moved into place
# only when complete, so an interrupted synthesis is never replayed.
if ((synthesize)) && ! compgen -G "$archive/qrm2*" >/dev/null; then
  echo "emulate: synthesizing the default plant archive into $archive"
  partial="$archive.partial.$$"
  rm -rf "$partial"
  if ! synth_output=$("$bin/archive_synth" --output "$partial" 2>&1) || ((interrupted)) ||
     ! rm -rf "$archive" || ! mv "$partial" "$archive"; then
    rm -rf "$partial"
    ((interrupted)) && { echo "emulate: interrupted"; exit $kExitInterrupted; }
    echo "$synth_output"
    echo "emulate: synthesizing the default archive failed"
    exit $kExitProgramFailed
  fi
fi

logs="$output_dir/logs"
if ! mkdir -p "$logs"; then
  echo "emulate: cannot create $logs"
  exit $kExitUsage
fi
# Scratch files of the run: a time mark for "files written" and the player's
# exit status, which only the player stage sees.
scratch=$(mktemp -d)
start_marker="$scratch/start"
player_status_file="$scratch/input_player.status"
player_pid_file="$scratch/input_player.pid"
touch "$start_marker"

export STEAMGEN_INPUT_MQ="/steamgen_input_emulate_$$"
export STEAMGEN_OUTPUT_MQ="/steamgen_output_emulate_$$"

# Empties and removes one queue through the watchdog's own clean-up (the shell
# has no way to reach a message queue). STEAMGEN_OUTPUT_MQ is pointed at the
# same name so that the watchdog opens nothing else.
remove_queue() {  # remove_queue NAME
  STEAMGEN_INPUT_MQ="$1" STEAMGEN_OUTPUT_MQ="$1" \
    "$bin/process_watchdog" "$kNoSuchPid" queue-cleanup >/dev/null 2>&1
}

finish() {
  # Whatever ended the script: no program and no queue outlives the run.
  local pid
  for pid in $(jobs -pr); do
    kill -TERM "$pid" 2>/dev/null
  done
  wait
  remove_queue "$STEAMGEN_INPUT_MQ"
  remove_queue "$STEAMGEN_OUTPUT_MQ"
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit $kExitInterrupted' TERM HUP

# A queue left by an earlier run with the same pid would hand us its records.
remove_queue "$STEAMGEN_INPUT_MQ"
remove_queue "$STEAMGEN_OUTPUT_MQ"

echo "emulate: replaying $archive"
echo "emulate: output into $output_dir, logs in $logs"
echo "emulate: queues $STEAMGEN_INPUT_MQ $STEAMGEN_OUTPUT_MQ"

# Sleeping ("S" in /proc) means waiting: a program with records to handle is
# running or runnable instead.
sleeping() {  # sleeping PID: true when the process sleeps or is gone
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [[ "${stat%% *}" == S ]]
}

# The player stage, watched in the player's place: input_player, then a wait
# until the service and the drain have both been idle for a moment. When the
# player ends, up to ten records are still queued for the service; stopping
# the service at once, as the watchdog does, would lose them. Both idle means
# the input queue is empty and every record went through (the player is gone,
# so nothing new arrives). Capped, so that a stuck service still gets stopped.
play_archive() {
  trap - EXIT
  trap '' INT
  local player="" status
  # The watchdog's SIGTERM goes on to the player.
  trap '[[ -n "$player" ]] && kill -TERM "$player" 2>/dev/null' TERM
  "$bin/input_player" "$archive" >"$logs/input_player.log" 2>&1 &
  player=$!
  echo "$player" >"$player_pid_file"
  while :; do
    wait "$player"
    status=$?
    kill -0 "$player" 2>/dev/null || break
  done
  echo "$status" >"$player_status_file"
  ((status == 0)) || exit "$status"
  local idle=0 tries=0
  while ((idle < 3 && tries < 600)); do
    if sleeping "$service_pid" && sleeping "$drain_pid"; then ((idle++)); else idle=0; fi
    ((tries++))
    sleep 0.1
  done
  exit 0
}

"$bin/output_drain" >"$logs/output_drain.log" 2>&1 &
drain_pid=$!
TZ=UTC "$bin/steamgen_service" "$output_dir" >"$logs/steamgen_service.log" 2>&1 &
service_pid=$!
# The player removes the input queue's name when it ends: started before the
# service has opened the queue, a short archive would vanish with it, so the
# player waits for the service's second "mq_open success" (or its end).
for ((tries = 0; tries < 6000; tries++)); do
  opened=$(grep -c "mq_open success" "$logs/steamgen_service.log" 2>/dev/null)
  opened=${opened:-0}
  ((opened >= 2)) && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.01
done
play_archive &
player_pid=$!
# The stage passes a stop on to the player only once it knows the player.
while [[ ! -s "$player_pid_file" ]] && kill -0 "$player_pid" 2>/dev/null; do
  sleep 0.01
done

# The watchdog runs in the foreground: Ctrl-C reaches it (the programs in the
# background ignore SIGINT) and it stops the run in order.
"$bin/process_watchdog" "$service_pid" steamgen_service "$player_pid" input_player \
  "$drain_pid" output_drain >"$logs/process_watchdog.log" 2>&1
watchdog_status=$?

# Normally all have ended; after a failed watchdog they are stopped here.
for pid in $(jobs -pr); do
  kill -TERM "$pid" 2>/dev/null
done
wait "$service_pid"; service_status=$?
wait "$player_pid"; player_status=$?
wait "$drain_pid"; drain_status=$?
if [[ -s "$player_status_file" ]]; then
  player_status=$(<"$player_status_file")
fi

name_of() {  # name_of PID
  case "$1" in
    "$service_pid") echo steamgen_service ;;
    "$player_pid") echo input_player ;;
    "$drain_pid") echo output_drain ;;
    *) echo "process $1" ;;
  esac
}
status_of() {  # status_of NAME
  case "$1" in
    steamgen_service) echo "$service_status" ;;
    input_player) echo "$player_status" ;;
    output_drain) echo "$drain_status" ;;
    *) echo "?" ;;
  esac
}

# What was replayed: per file, the records the player sent.
player_log="$logs/input_player.log"
echo
echo "replayed:"
awk '
  /^Process file / { file = substr($0, 14); order[++files] = file; sent[file] = 0; next }
  /^rInputData\.m_readInitValueFromFile = / { sent[file]++; total++; next }
  /^Failed to write data to mq$/ { sent[file]--; total--; next }
  END {
    for (i = 1; i <= files; i++) printf "  %s: %d records\n", order[i], sent[order[i]]
    printf "  %d records from %d files\n", total, files
  }' "$player_log"
if ((player_status != 0)); then
  echo "  (input_player was stopped before its end: the last record counted may not have left)"
fi

echo "files written:"
written=$(find "$output_dir" -path "$logs" -prune -o -type f -newer "$start_marker" -print | sort)
if [[ -n "$written" ]]; then
  sed "s|^$output_dir/|  |" <<<"$written"
else
  echo "  none"
fi

# Did the run complete? The player must have sent everything and ended first;
# the service must have finished its files on the watchdog's SIGTERM.
watchdog_log="$logs/process_watchdog.log"
reason=""
exited_pid=$(sed -n 's/.*proccess \([0-9]*\) has exited.*/\1/p' "$watchdog_log" | tail -n 1)
if ((interrupted)) || grep -q "^interrupt received" "$watchdog_log"; then
  echo "emulate: interrupted; the programs were stopped"
  exit $kExitInterrupted
elif ((watchdog_status != 0)); then
  reason="process_watchdog failed (exit status $watchdog_status), see $watchdog_log"
elif [[ "$exited_pid" != "$player_pid" ]]; then
  early=$(name_of "$exited_pid")
  reason="$early ended before the replay finished (exit status $(status_of "$early")), see $logs/$early.log"
elif ((player_status != 0)); then
  reason="input_player failed (exit status $player_status), see $player_log"
elif grep -q "^Failed to write data to mq$" "$player_log"; then
  reason="input_player could not send every record, see $player_log"
elif killed=$(sed -n 's/^process with pid \([0-9]*\) is not responding.*/\1/p' "$watchdog_log" | head -n 1) &&
     [[ -n "$killed" ]]; then
  reason="$(name_of "$killed") did not stop within ten seconds and was killed"
elif ! { ((service_status == 1)) && grep -q "^interrupt received" "$logs/steamgen_service.log"; } &&
     ((service_status != 0)); then
  reason="steamgen_service failed (exit status $service_status), see $logs/steamgen_service.log"
fi

if [[ -n "$reason" ]]; then
  echo "emulate: failed: $reason"
  exit $kExitProgramFailed
fi
echo "emulate: completed"
exit $kExitCompleted
