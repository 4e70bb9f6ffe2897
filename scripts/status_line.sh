# shellcheck shell=bash
# Sourced by the scripts whose steps print hundreds of lines nobody reads
# (the build, ctest): on a terminal such a step shows one line, rewritten
# with its latest news and cut to the terminal's width; off a terminal it
# shows nothing. A step that fails shows its whole output.

# The terminal's width, read when a step starts. The terminal is asked
# directly: a command substitution's output is a pipe, whose width tput
# cannot know.
status_measure() {
  local size
  status_width=80
  if [[ -t 1 ]] && size=$(stty size </dev/tty 2>/dev/null) && [[ "${size#* }" =~ ^[0-9]+$ ]]; then
    status_width=${size#* }
  fi
}

status_show() {  # status_show TEXT: the one line, on a terminal only
  [[ -t 1 ]] || return 0
  printf '\r\033[K%s' "${1:0:status_width-1}"
}

status_clear() {
  [[ -t 1 ]] || return 0
  printf '\r\033[K'
}

# make's lines that only tell how far it got: none of them explains a failure.
status_progress_lines='^(\[ *[0-9]+%\] |Consolidate compiler generated dependencies of target |Scanning dependencies of target )'

# run_with_status LABEL COMMAND...: runs COMMAND, showing "LABEL LINE" for
# each line it prints. When it fails, its output (standard output and error,
# less make's progress lines: the compiler's messages and make's errors in
# full) goes to standard error. Returns COMMAND's status.
run_with_status() {
  local label=$1 log status
  shift
  log=$(mktemp) || return 1
  status_measure
  # Tested by "if", so that a caller's "set -e" does not end it before the
  # output is shown.
  if "$@" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    status_show "$label $line"
  done; then
    status=0
  else
    status=${PIPESTATUS[0]}
  fi
  status_clear
  # Interrupted (make passes on the SIGINT), the user knows why.
  if ((status != 0 && status != 130)); then
    grep -Ev "$status_progress_lines" "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}
