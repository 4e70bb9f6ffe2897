#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in
# $STEAMGEN_BUILD_DIR (default build/). Prints a failed build's messages or
# each failed test's output in full, and ends with ctest's summary line;
# on a terminal one line shows how far it got. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${STEAMGEN_BUILD_DIR:-"$root/build"}
jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck source=scripts/status_line.sh
source "$root/scripts/status_line.sh"
trap 'status_clear; echo "test.sh: interrupted" >&2; exit 130' INT

"$root/scripts/setup.sh" --configure-only "$build_dir"
echo "test.sh: building in $build_dir"
if ! run_with_status "test.sh: building" cmake --build "$build_dir" -j "$jobs"; then
  echo "test.sh: the build failed" >&2
  exit 1
fi

# ctest's own lines are padded to its longest test name; what a person needs
# is the output of a test that did not pass, then the lists of tests that did
# not run or failed, and the summary line last. Any line not recognised as
# ctest's bookkeeping is printed.
show_tests() {
  local line name verdict seconds in_output=0 blanks=0 summary="" lists=() in_lists=0
  local result='^ *([0-9]+/[0-9]+) Test +#[0-9]+: (.+) \.+ *(\*\*\*)?(.*[^ ]) +([0-9.]+) sec$'
  status_measure
  while IFS= read -r line; do
    if [[ "$line" =~ $result ]]; then
      name=${BASH_REMATCH[2]% }
      verdict=${BASH_REMATCH[4]}
      seconds=${BASH_REMATCH[5]}
      in_output=0
      status_show "test.sh: testing ${BASH_REMATCH[1]} $name"
      if [[ "$verdict" != Passed && "$verdict" != Skipped ]]; then
        status_clear
        printf '\n*** %s: %s (%s s)\n' "$name" "$verdict" "$seconds"
        in_output=1
        blanks=0
      fi
    elif [[ "$line" =~ ^\ *Start\ +[0-9]+:\  || "$line" == "Test project "* ]]; then
      in_output=0
    elif [[ "$line" =~ ^[0-9]+%\ tests\ passed, ]]; then
      summary=$line
      in_output=0
    elif ((in_output)); then
      # Blank lines only between lines of the output, not after it.
      if [[ -z "$line" ]]; then
        blanks=$((blanks + 1))
      else
        for (( ; blanks > 0; blanks--)); do echo; done
        printf '%s\n' "$line"
      fi
    elif [[ "$line" == "The following tests "* ]]; then
      lists+=("$line")
      in_lists=1
    elif ((in_lists)) && [[ "$line" == $'\t'* ]]; then
      lists+=("$line")
    elif [[ -n "$line" && "$line" != "Total Test time"* && "$line" != "Errors while running CTest" &&
            "$line" != "Output from these tests are in: "* && "$line" != "Use \"--rerun-failed"* ]]; then
      status_clear
      printf '%s\n' "$line"
    fi
  done
  status_clear
  if ((${#lists[@]})); then
    echo
    printf '%s\n' "${lists[@]}"
  fi
  [[ -z "$summary" ]] || printf '%s\n' "$summary"
}

echo "test.sh: testing in $build_dir"
cd "$build_dir"
if ctest --output-on-failure -j "$jobs" 2>&1 | show_tests; then
  exit 0
else
  # ctest's status, or the filter's if it failed.
  status=("${PIPESTATUS[@]}")
  ((status[0] != 0)) && exit "${status[0]}"
  exit 1
fi
