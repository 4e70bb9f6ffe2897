#!/usr/bin/env bash
# A week of results at a record a second as output_recorder keeps them
# (bench/results_week.cpp), loaded in pandas and compared with SQLite
# (bench/results_load.py). Needs Debian's python3-pandas.
#
# Usage: bench/results_load.sh [DAYS]   (default 7)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${STEAMGEN_BUILD_DIR:-"$root/build"}
days=${1:-7}

if ! /usr/bin/python3 -c 'import pandas' 2>/dev/null; then
  echo "results_load.sh: needs Debian's python3-pandas (apt-get install python3-pandas)" >&2
  exit 1
fi
cmake --build "$build_dir" --target results_week >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build_dir/bench/results_week" "$scratch/results" "$days"
/usr/bin/python3 "$root/bench/results_load.py" "$scratch/results"
