#!/usr/bin/env bash
# Runs one emulation of the monitor on archived plant data; --help tells how.
#
# The run ends in data order, never by a guess: the queues exist before any
# program starts (records wait in them, whoever starts first), and the player
# and the service each run under "steamgen_queues produce", which forwards
# their records and, once the program has ended and its last record is
# through, ends the queue's stream with an empty message. The service handles
# every record before that message and then ends by itself; its relay then
# ends the output stream behind the last result, and the consumer ends after
# taking every result. When the consumer has ended, every record was processed
# and every result consumed. A program that ends while one before it in that
# chain still runs stops the run (the others get SIGTERM, SIGKILL ten seconds
# later), and so does Ctrl-C.
set -uo pipefail

readonly kExitSuccess=0
readonly kExitFailure=1
readonly kExitUsage=2
readonly kExitInterrupted=130
readonly program=emulate.sh

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
version=$(sed -n 's/^project(steamgen VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
build_dir=${STEAMGEN_BUILD_DIR:-"$root/build"}
bin="$build_dir/bin"
default_archive="$root/emulation-archive"

usage() {
  cat <<EOF_USAGE
Usage: $program [OPTION]... [ARCHIVE [OUTPUT_DIR]]
Replays an archive of plant sensor records through the whole monitor.

Builds the programs it runs (into \$STEAMGEN_BUILD_DIR, default build/; a
fresh checkout is set up first with scripts/setup.sh), then replays ARCHIVE
through input_player, steamgen_service and output_recorder, which records
every result in OUTPUT_DIR/results/, one CSV file per plant day (finished
days gzip-compressed). It reports what was replayed, which
files were written and, per plant day, the alarm episodes, the minutes
without a result and the rows flagged incorrect (steamgen_review, given
the recorder's day files, so that its alarm episodes end where the
recorder's do), whose
offline page with the day's plots it writes into OUTPUT_DIR/review/. Every
record is processed and every result recorded before the run ends.

  ARCHIVE     a folder of archive files (names beginning with "qrm2", replayed
              in name order) or one archive file; none: the default two-day
              plant scenario, synthesized once into $default_archive
  OUTPUT_DIR  the service's output folder (default ./emulation-output); the
              console output of every program goes to OUTPUT_DIR/logs/

Every run starts in an output folder of its own. An earlier emulation's
output folder is moved aside whole, to OUTPUT_DIR.previous-TIME (the time that
run ended); a folder that holds anything else is left alone and the run
refused.

The service starts from nothing on every run: its working folder (where it
keeps its lock and the state it would resume from after a restart) is a new
one of the run's own, given a copy of ./steamgen_init.dat when the current
folder holds one. It runs with TZ=UTC, so the daily files follow the
archive's own dates. Each run uses queues of its own and removes them at its
end. On a terminal one line shows the build, then the records replayed and
the plant hour reached.

Options:
      --pace FACTOR
                 replay at the records' own time steps, FACTOR times faster than
                 the plant (input_player --pace: 60 a minute of plant time a
                 second), to watch the live page or test alert rules; 0, the
                 default, as fast as the monitor takes them
  -h, --help     show this help and exit
      --version  show the version and exit

Exit status:
  0    the run completed
  1    the build, a program or the run failed (the reason is printed), or
       nothing was replayed, or no file was written
  2    a bad command line
  130  interrupted
EOF_USAGE
}

usage_error() {  # usage_error MESSAGE
  echo "$program: $1" >&2
  echo "Try '$program --help' for more information." >&2
  exit $kExitUsage
}

fail() {  # fail MESSAGE: a failure before the programs run
  [[ -z "${run_log_fd:-}" ]] || conclude $kExitFailure "$1"
  echo "$program: $1" >&2
  exit $kExitFailure
}

absolute() {  # absolute PATH: the path made absolute, without resolving links
  if [[ "$1" == /* ]]; then echo "$1"; else echo "$PWD/$1"; fi
}

pace=0
if ! options=$(getopt -n "$program" -o +h -l help,version,pace: -- "$@" 2>&1); then
  message=${options#"$program: "}
  usage_error "${message%%$'\n'*}"
fi
eval set -- "$options"
while :; do
  case "$1" in
    -h | --help) usage; exit $kExitSuccess ;;
    --pace)
      [[ "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage_error "bad pace '$2' (want a number, 0 or more)"
      pace=$2
      shift 2 ;;
    --version)
      echo "$program (steamgen) $version"
      exit $kExitSuccess ;;
    --) shift; break ;;
  esac
done
(($# > 2)) && usage_error "too many arguments"

synthesize=0
if (($# == 0)); then
  synthesize=1
  archive="$default_archive"
else
  archive=$(absolute "$1")
  [[ -e "$archive" ]] || usage_error "archive not found: $1"
fi
output_dir=$(absolute "${2:-emulation-output}")

# The consumer of the service's results: a program of the build and its
# arguments. It must end at the end of its input stream (a message that is
# not one whole result), as output_drain does. It writes a folder of day
# files; the run's output folder is its own, so the folder starts afresh.
results="$output_dir/results"
consumer=(output_recorder "$results")
review_dir="$output_dir/review"
programs=(steamgen_queues input_player steamgen_service "${consumer[0]}" steamgen_review)
((synthesize)) && programs+=(archive_synth)

interrupted=0
trap 'interrupted=1' INT

# ---------------------------------------------------------------------------
# Build: the programs of the run. A configured build folder is brought up to
# date on every run (a no-op when nothing changed); a fresh checkout is set
# up first (missing packages installed, build configured); a folder that
# holds only the programs is used as it is. The build is of the one target
# "programs", so that make counts one percentage for them all; on a terminal
# one line shows it, and a failure shows the compiler's messages.

# shellcheck source=scripts/status_line.sh
source "$root/scripts/status_line.sh"

all_present=1
for name in "${programs[@]}"; do
  [[ -x "$bin/$name" ]] || all_present=0
done
configured=0
[[ -f "$build_dir/CMakeCache.txt" ]] && configured=1
if ((configured || !all_present)); then
  echo "$program: building the programs in $build_dir"
  built=1
  if ((!configured)); then
    run_with_status "$program: setting up" "$root/scripts/setup.sh" --configure-only "$build_dir" || built=0
  fi
  # make looks a target up before it checks its build system, so a folder
  # configured before "programs" existed is checked first (make's own step).
  if ((built)) && [[ -f "$build_dir/Makefile" ]]; then
    run_with_status "$program: building" cmake --build "$build_dir" --target cmake_check_build_system || built=0
  fi
  if ((built)); then
    run_with_status "$program: building" \
      cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" --target programs || built=0
  fi
  if ((interrupted)); then
    echo "$program: interrupted" >&2
    exit $kExitInterrupted
  fi
  ((built)) || fail "the build failed"
fi
for name in "${programs[@]}"; do
  [[ -x "$bin/$name" ]] || fail "the build made no $bin/$name"
done

# The default archive, synthesized once: written aside and moved into place
# only when complete, so an interrupted synthesis is never replayed.
if ((synthesize)) && ! compgen -G "$archive/qrm2*" >/dev/null; then
  echo "$program: synthesizing the default plant archive into $archive"
  partial="$archive.partial.$$"
  rm -rf "$partial"
  if ! synth_output=$("$bin/archive_synth" --output "$partial" 2>&1) || ((interrupted)) ||
     ! rm -rf "$archive" || ! mv "$partial" "$archive"; then
    rm -rf "$partial"
    if ((interrupted)); then
      echo "$program: interrupted" >&2
      exit $kExitInterrupted
    fi
    echo "$synth_output" >&2
    fail "synthesizing the default archive failed"
  fi
fi

# ---------------------------------------------------------------------------
# The output folder: the run's own. The service keeps a day file it finds as
# the file of an earlier run of that day (a restart, to the review), and the
# recorder goes on in its day files, so an earlier emulation's output is moved aside whole,
# with anything put into it since. A folder that holds anything else is
# never touched. The run's record, logs/emulate.log, marks the folder as an
# emulation's; it stays locked while the run lasts, so that a second run
# refuses to move a running one's folder.

logs="$output_dir/logs"
run_log="$logs/emulate.log"

# is_emulation FOLDER: true when FOLDER holds the record of an emulation.
is_emulation() {
  local first=""
  [[ -f "$1/logs/emulate.log" && ! -L "$1/logs/emulate.log" ]] || return 1
  read -r first <"$1/logs/emulate.log"
  [[ "$first" == "$program (steamgen"* ]]
}

if [[ -L "$output_dir" || -e "$output_dir" ]] &&
   ! { [[ -d "$output_dir" ]] && [[ -z "$(ls -A "$output_dir")" ]]; }; then
  is_emulation "$output_dir" ||
    fail "$output_dir is not an emulation's output: name a new or an empty OUTPUT_DIR"
  flock -n "$output_dir/logs/emulate.log" true ||
    fail "$output_dir is the output of an emulation still running"
  aside="$output_dir.previous-$(date -r "$output_dir/logs/emulate.log" +%Y%m%d-%H%M%S)"
  taken=$aside
  for ((n = 2; ; n++)); do
    [[ -L "$taken" || -e "$taken" ]] || break
    taken="$aside-$n"
  done
  mv -T -- "$output_dir" "$taken" || fail "cannot move the earlier emulation in $output_dir aside"
  echo "$program: the earlier emulation moved to $taken"
fi
mkdir -p "$logs" || fail "cannot create $logs"
exec {fd}>>"$run_log" || fail "cannot write $run_log"
flock -n "$fd" || fail "$output_dir is the output of an emulation still running"
run_log_fd=$fd
concluded=0
echo "$program (steamgen $version) started $(date '+%Y-%m-%d %H:%M:%S %Z'), replaying $archive" >&"$run_log_fd"
# conclude STATUS LINE: the run's last line, on the console and in its record.
conclude() {
  concluded=1
  echo "$program: $2" >&"$run_log_fd"
  if (($1 == kExitSuccess)); then echo "$program: $2"; else echo "$program: $2" >&2; fi
  exit "$1"
}

# ---------------------------------------------------------------------------
# The run.

scratch=$(mktemp -d)
start_marker="$scratch/start"  # files newer than this were written by the run
replayed="$scratch/replayed"    # the player relay's records per plant day
touch "$start_marker"

export STEAMGEN_INPUT_MQ="/steamgen_input_emulate_$$"
export STEAMGEN_OUTPUT_MQ="/steamgen_output_emulate_$$"

queues=("$bin/steamgen_queues")

declare -A name_of=() status_of=()
running=()

is_running() { [[ " ${running[*]} " == *" $1 "* ]]; }
reaped() {  # reaped PID STATUS: one program has ended
  local pid still=()
  status_of[$1]=$2
  for pid in "${running[@]}"; do
    [[ "$pid" == "$1" ]] || still+=("$pid")
  done
  running=("${still[@]}")
}
settle() {  # settle SECONDS PID...: true when these programs end within SECONDS
  local seconds=$1 pending=() pid ended status timer
  shift
  for pid in "$@"; do is_running "$pid" && pending+=("$pid"); done
  ((${#pending[@]})) || return 0
  # A plain sleep as the clock: a subshell would run this script's EXIT trap.
  sleep "$seconds" &
  timer=$!
  while ((${#pending[@]})); do
    ended=""
    wait -n -p ended "${pending[@]}" "$timer"
    status=$?
    [[ -n "$ended" ]] || continue  # a signal came
    if [[ "$ended" == "$timer" ]]; then
      timer=""
      break
    fi
    reaped "$ended" "$status"
    pending=()
    for pid in "$@"; do is_running "$pid" && pending+=("$pid"); done
  done
  if [[ -n "$timer" ]]; then
    kill -KILL "$timer" 2>/dev/null
    wait "$timer" 2>/dev/null
  fi
  ((${#pending[@]} == 0))
}
# stop_programs: SIGTERM to every program still running, SIGKILL to those
# still there ten seconds later; their statuses are kept.
stop_programs() {
  local pid
  ((${#running[@]})) || return 0
  kill -TERM "${running[@]}" 2>/dev/null
  settle 10 "${running[@]}" && return 0
  kill -KILL "${running[@]}" 2>/dev/null
  for pid in "${running[@]}"; do
    wait "$pid"
    status_of[$pid]=$?
  done
  running=()
}
finish() {
  # Whatever ended the script: no program and no queue outlives the run.
  # A child forked for a background command keeps these traps until it runs
  # its program: it must not clean up.
  [[ "$BASHPID" == "$$" ]] || return 0
  stop_programs
  "${queues[@]}" remove
  rm -rf "$scratch"
  ((concluded)) || echo "$program: interrupted" >&"$run_log_fd"
}
trap finish EXIT
trap '[[ "$BASHPID" == "$$" ]] && { interrupted=1; exit $kExitInterrupted; }' TERM HUP

# A queue left by an earlier run of the same process id is no part of this one.
"${queues[@]}" remove && "${queues[@]}" create || fail "cannot create the run's queues"

echo "$program: replaying $archive"
echo "$program: output into $output_dir (the programs' logs in logs/)"
echo "$program: queues $STEAMGEN_INPUT_MQ $STEAMGEN_OUTPUT_MQ"

TZ=UTC "$bin/${consumer[0]}" "${consumer[@]:1}" >"$logs/${consumer[0]}.log" 2>&1 &
consumer_pid=$!
# The service keeps its lock and its state in its working directory: each
# run gives it one of its own, with a copy of the current folder's initial
# values file, so that runs side by side never meet there and a state left by
# an earlier run of another archive is never taken up.
service_dir="$scratch/service"
mkdir "$service_dir" || fail "cannot create $service_dir"
if [[ -e steamgen_init.dat ]]; then
  cp steamgen_init.dat "$service_dir/" || fail "cannot copy steamgen_init.dat"
fi
TZ=UTC "${queues[@]}" produce --log "$logs/steamgen_service.log" output -- \
  /bin/sh -c 'cd "$0" && exec "$@"' "$service_dir" "$bin/steamgen_service" "$output_dir" &
service_pid=$!
"${queues[@]}" produce --log "$logs/input_player.log" --summary "$replayed" --progress input -- "$bin/input_player" --pace "$pace" "$archive" &
player_pid=$!
name_of=([$player_pid]=input_player [$service_pid]=steamgen_service [$consumer_pid]="${consumer[0]}")
running=("$player_pid" "$service_pid" "$consumer_pid")

# In data order the player ends first, then the service, then the consumer:
# each ends at the end of its input, and its input has ended when every
# program before it has ended. One that ends while a program before it still
# runs ends the run early. A program that ended at the end of its input can
# be a moment ahead of the one before it, which is then closing its queues:
# that one gets a few seconds to end by itself.
upstream_of() {  # upstream_of PID: the programs before it in the data flow
  case "$1" in
    "$service_pid") echo "$player_pid" ;;
    "$consumer_pid") echo "$player_pid $service_pid" ;;
  esac
}
early=""
while ((${#running[@]})) && [[ -z "$early" ]] && ((!interrupted)); do
  ended=""
  wait -n -p ended "${running[@]}"
  status=$?
  [[ -n "$ended" ]] || continue  # a signal came
  reaped "$ended" "$status"
  # shellcheck disable=SC2046
  settle 5 $(upstream_of "$ended") && continue
  # The one to blame is the first in data order that ended before its input.
  for pid in "$service_pid" "$consumer_pid"; do
    is_running "$pid" && continue
    for before in $(upstream_of "$pid"); do
      is_running "$before" && early=$pid
    done
    [[ -n "$early" ]] && break
  done
done
stop_programs

# ---------------------------------------------------------------------------
# What the run did.

records=0
echo
echo "replayed:"
if [[ -s "$replayed" ]]; then
  sed 's/^/  /' "$replayed"
  records=$(tail -n 1 "$replayed" | cut -d ' ' -f 1)
else
  echo "  nothing"
fi

# The final summary of the run: the files it wrote, then what happened on
# each plant day and the page that shows it. The review reads the service's
# files only; a problem it finds is printed but does not fail the run.
summary() {
  echo "files written:"
  written=$(find "$output_dir" \( -path "$logs" -o -path "$review_dir" -o -path "$results" \) -prune -o \
    -type f -newer "$start_marker" -print | sort)
  if [[ -n "$written" ]]; then
    sed "s|^$output_dir/|  |" <<<"$written"
  else
    echo "  none"
    return 0
  fi
  local recorded
  recorded=$(zcat -f -- "$results"/results_*.csv* 2>/dev/null | grep -vc '^time_sec,')
  if ((recorded > 0)); then
    echo "results recorded: $recorded records in $results (one file per plant day)"
    if ((records - recorded == 1)); then
      echo "  (the first complete record replayed prepares the monitor and sends no result)"
    elif ((records - recorded > 1)); then
      echo "  (no result before the first complete record, record $((records - recorded)), which prepares the monitor)"
    fi
  fi
  echo
  TZ=UTC "$bin/steamgen_review" --short --results "$results" --html "$review_dir" "$output_dir" ||
    echo "$program: steamgen_review reported problems (see above)" >&2
}
summary

log_of() { echo "$logs/$1.log"; }
player_status=${status_of[$player_pid]}
service_status=${status_of[$service_pid]}
consumer_status=${status_of[$consumer_pid]}
reason=""
if ((interrupted)); then
  conclude $kExitInterrupted "interrupted; the programs were stopped"
elif [[ -n "$early" ]]; then
  name=${name_of[$early]}
  reason="$name ended before the replay finished (exit status ${status_of[$early]}), see $(log_of "$name")"
elif ((player_status != 0)); then
  reason="input_player failed (exit status $player_status), see $(log_of input_player)"
elif ((records == 0)); then
  reason="nothing was replayed: $archive holds no complete record in a file named qrm2*"
elif ((service_status != 0 && service_status != 255)); then
  # At the end of its input the service ends with 0, or 255 when the last
  # record was not complete enough to compute.
  reason="steamgen_service failed (exit status $service_status), see $(log_of steamgen_service)"
elif ((consumer_status != 0)); then
  reason="${consumer[0]} failed (exit status $consumer_status), see $(log_of "${consumer[0]}")"
elif [[ -z "$written" ]]; then
  reason="no file was written: no record was complete enough to start the monitor, see $(log_of steamgen_service)"
fi
[[ -z "$reason" ]] || conclude $kExitFailure "failed: $reason"
conclude $kExitSuccess "completed"
