#!/usr/bin/env bash
# The libFuzzer targets of fuzz/ (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer), built into build-fuzz/ (scripts/setup.sh --fuzz installs clang
# and its fuzzer runtime when missing).
#
# Usage:
#   scripts/fuzz.sh ci
#       builds the targets and runs each a fixed number of times on its
#       committed corpus (fuzz/corpus/<target>, the regression inputs among
#       them): the CI stage; new inputs go to a scratch folder, never into
#       the repository. Fails on any finding, printing the fuzzer's report.
#   scripts/fuzz.sh long [--time SECONDS | --runs N] [--jobs J] [--corpus DIR] [TARGET...]
#       runs each target (default: all) for SECONDS (default 3600) of wall
#       time or N inputs in J parallel jobs (default: the cores), growing
#       DIR/<target> (default: ~/steamgen-fuzz, outside the repository)
#       from the committed corpus. Findings are kept as
#       DIR/artifacts/<target>/crash-*, leak-*, timeout-*, oom-*; the logs in
#       DIR/logs/<target>/. Prints per target the inputs run, the time, the
#       coverage (libFuzzer's edges and features), the corpus and the findings.
#   scripts/fuzz.sh coverage [--corpus DIR] [TARGET...]
#       line coverage of the sources by a target's corpus (DIR/<target> when
#       it exists, else the committed one), with llvm-cov, from a build of
#       its own (build-fuzz-coverage/).
#   scripts/fuzz.sh replay TARGET FILE...
#       runs the target once on each file (a finding to look at or a
#       regression input); STEAMGEN_FUZZ_CONSOLE=1 shows what the per-record
#       target's module prints.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets_all=(archive_reader_fuzzer init_values_fuzzer steamgen_record_fuzzer saved_state_fuzzer)

# Inputs of the CI stage: about twenty seconds each on a two-core machine.
declare -A ci_runs=([archive_reader_fuzzer]=30000 [init_values_fuzzer]=30000 [steamgen_record_fuzzer]=1500
  [saved_state_fuzzer]=30000)
# Per target: the largest input worth running (the per-record target takes
# at most 64 records; a state of a few hundred records' history has every
# kind of field), and its dictionary.
declare -A max_len=([archive_reader_fuzzer]=8192 [init_values_fuzzer]=4096 [steamgen_record_fuzzer]=47120
  [saved_state_fuzzer]=65536)
declare -A dictionary=([archive_reader_fuzzer]=archive_reader.dict [init_values_fuzzer]=init_values.dict)

# The sanitizers stop at the first finding and report it whole; a smaller
# quarantine keeps the memory of a long run in bounds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:malloc_context_size=10:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

die() {
  echo "fuzz.sh: $*" >&2
  exit 1
}

build_targets() {
  "$root/scripts/setup.sh" --fuzz --configure-only "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTEAMGEN_BENCHMARKS=OFF
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzzers >/dev/null
}

target_flags() {  # target_flags TARGET: the options every run of it takes
  local target=$1
  local flags=(-max_len="${max_len[$target]}" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1)
  if [[ -n "${dictionary[$target]:-}" ]]; then
    flags+=(-dict="$root/fuzz/${dictionary[$target]}")
  fi
  printf '%s\n' "${flags[@]}"
}

corpus_of() {  # corpus_of TARGET: the committed corpus folder
  echo "$root/fuzz/corpus/${1%_fuzzer}"
}

run_ci() {
  build_targets
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  local target status=0
  for target in "${targets_all[@]}"; do
    mkdir -p "$scratch/$target"
    local log="$scratch/$target.log"
    local -a flags
    mapfile -t flags < <(target_flags "$target")
    local start=$SECONDS
    if ! "$build/fuzz/$target" "${flags[@]}" -seed=1 -runs="${ci_runs[$target]}" \
        -artifact_prefix="$scratch/" "$scratch/$target" "$(corpus_of "$target")" >"$log" 2>&1; then
      echo "fuzz.sh: $target found a fault:" >&2
      grep -v '^#[0-9]' "$log" | tail -60 >&2
      status=1
      continue
    fi
    echo "$target: $(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs," \
      "$(grep -o 'cov: [0-9]*' "$log" | tail -1), $((SECONDS - start)) s"
  done
  return $status
}

# Sums and maxima over the logs of a long run of one target.
summarize() {  # summarize TARGET LOGDIR CORPUS ARTIFACTS SECONDS
  local target=$1 logs=$2 corpus=$3 artifacts=$4 seconds=$5
  local execs cov ft findings
  execs=$(cat "$logs"/*.log 2>/dev/null | grep -o 'number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' |
    awk '{s += $1} END {print s + 0}')
  cov=$(cat "$logs"/*.log 2>/dev/null | grep -o 'cov: [0-9]*' | grep -o '[0-9]*$' | sort -n | tail -1)
  ft=$(cat "$logs"/*.log 2>/dev/null | grep -o 'ft: [0-9]*' | grep -o '[0-9]*$' | sort -n | tail -1)
  findings=$(find "$artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  echo "$target: $execs inputs in $seconds s ($((execs / (seconds > 0 ? seconds : 1))) a second)," \
    "coverage ${cov:-0} edges / ${ft:-0} features, corpus $(find "$corpus" -type f | wc -l) inputs," \
    "$findings findings${findings:+ in $artifacts}"
}

run_long() {
  local seconds=3600 runs="" jobs corpus_root="${HOME:-/tmp}/steamgen-fuzz"
  jobs=$(nproc 2>/dev/null || echo 2)
  local -a chosen=()
  while (($#)); do
    case $1 in
      --time) seconds=$2; shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      --jobs) jobs=$2; shift 2 ;;
      --corpus) corpus_root=$2; shift 2 ;;
      -*) die "unknown option $1 (see the head of this script)" ;;
      *) chosen+=("$1"); shift ;;
    esac
  done
  ((${#chosen[@]})) || chosen=("${targets_all[@]}")
  build_targets
  mkdir -p "$corpus_root"
  corpus_root=$(cd "$corpus_root" && pwd)
  local target
  for target in "${chosen[@]}"; do
    [[ -x "$build/fuzz/$target" ]] || die "no target $target (${targets_all[*]})"
    local corpus="$corpus_root/$target" artifacts="$corpus_root/artifacts/$target"
    local logs="$corpus_root/logs/$target/$(date +%Y%m%d-%H%M%S)"
    mkdir -p "$corpus" "$artifacts" "$logs"
    local -a flags
    mapfile -t flags < <(target_flags "$target")
    # Each job runs its share; a job that finds a fault ends, the others go on.
    local -a budget
    if [[ -n "$runs" ]]; then
      budget=(-runs=$(((runs + jobs - 1) / jobs)))
    else
      budget=(-max_total_time="$seconds")
    fi
    local amount="$seconds s"
    [[ -z "$runs" ]] || amount="$runs inputs"
    echo "fuzz.sh: $target, $jobs jobs, $amount; corpus $corpus, logs $logs"
    local start=$SECONDS
    (cd "$logs" && "$build/fuzz/$target" "${flags[@]}" "${budget[@]}" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$artifacts/" "$corpus" "$(corpus_of "$target")" >/dev/null 2>&1) || true
    summarize "$target" "$logs" "$corpus" "$artifacts" $((SECONDS - start))
  done
}

run_coverage() {
  local corpus_root="${HOME:-/tmp}/steamgen-fuzz"
  local -a chosen=()
  while (($#)); do
    case $1 in
      --corpus) corpus_root=$2; shift 2 ;;
      -*) die "unknown option $1" ;;
      *) chosen+=("$1"); shift ;;
    esac
  done
  ((${#chosen[@]})) || chosen=("${targets_all[@]}")
  command -v llvm-cov >/dev/null && command -v llvm-profdata >/dev/null ||
    die "llvm-cov and llvm-profdata are needed (apt-get install llvm)"
  local cover="$root/build-fuzz-coverage"
  "$root/scripts/setup.sh" --fuzz --configure-only "$cover" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTEAMGEN_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"
  cmake --build "$cover" -j "$(nproc 2>/dev/null || echo 2)" --target fuzzers >/dev/null
  local target
  for target in "${chosen[@]}"; do
    local corpus="$corpus_root/$target"
    [[ -d "$corpus" ]] || corpus=$(corpus_of "$target")
    local profile="$cover/$target.profraw"
    LLVM_PROFILE_FILE="$profile" "$cover/fuzz/$target" -runs=0 "$(target_flags "$target" | head -1)" \
      "$corpus" >/dev/null 2>&1 || true
    llvm-profdata merge -sparse "$profile" -o "$cover/$target.profdata"
    echo "== $target on $corpus ($(find "$corpus" -type f | wc -l) inputs)"
    llvm-cov report "$cover/fuzz/$target" -instr-profile="$cover/$target.profdata" \
      -ignore-filename-regex='/usr/|fuzz/|tests/' | awk 'NR == 1 || /TOTAL/ || ($NF != "-" && $4 != "0")'
  done
}

run_replay() {
  (($# >= 2)) || die "usage: scripts/fuzz.sh replay TARGET FILE..."
  local target=$1
  shift
  build_targets
  local -a flags
  mapfile -t flags < <(target_flags "$target")
  "$build/fuzz/$target" "${flags[@]}" "$@"
}

case ${1:-} in
  ci) shift; run_ci "$@" ;;
  long) shift; run_long "$@" ;;
  coverage) shift; run_coverage "$@" ;;
  replay) shift; run_replay "$@" ;;
  *) die "usage: scripts/fuzz.sh ci | long [--time S | --runs N] [--jobs J] [--corpus DIR] [TARGET...] | coverage [--corpus DIR] [TARGET...] | replay TARGET FILE..." ;;
esac
