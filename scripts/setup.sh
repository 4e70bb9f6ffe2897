#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine, only when missing,
# then configures and builds into the given folder (default: build).
# Usage: scripts/setup.sh [--configure-only] [--fuzz] [BUILD_DIR] [extra cmake arguments...]
#   --configure-only  install and configure, build nothing (a caller that
#                     needs only some programs builds its own targets)
#   --fuzz            also install clang and its fuzzer runtime, and
#                     configure with clang and the fuzz targets
#                     (STEAMGEN_FUZZ, scripts/fuzz.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
configure_only=0
fuzz=0
while [[ "${1:-}" == --configure-only || "${1:-}" == --fuzz ]]; do
  [[ "$1" == --configure-only ]] && configure_only=1
  [[ "$1" == --fuzz ]] && fuzz=1
  shift
done
build_dir=${1:-"$root/build"}
shift || true

missing=()
need() {  # need PACKAGE FILE-OR-COMMAND
  if [[ "$2" == /* ]]; then [[ -e "$2" ]] || missing+=("$1")
  else command -v "$2" >/dev/null 2>&1 || missing+=("$1"); fi
}
need libboost-dev /usr/include/boost/numeric/ublas/lu.hpp
need cmake cmake
need g++ g++
need make make
need libgtest-dev /usr/include/gtest/gtest.h
need libbenchmark-dev /usr/include/benchmark/benchmark.h
# steamgen_review's pages draw their charts in the browser with dygraphs,
# copied beside them, and output_recorder's live page its last hour, served
# by the recorder; gnuplot draws the printable pictures (--png); the page
# tests open the pages in a headless browser.
need libjs-dygraphs /usr/share/javascript/dygraphs/dygraph.min.js
need gnuplot-nox gnuplot
need chromium-headless-shell chromium-headless-shell
# The manual pages are made from every program's --help.
need help2man help2man
# Named time zones (TZ=Europe/Moscow) for the service's day.
need tzdata /usr/share/zoneinfo/UTC
# The Debian package: its library dependencies, and the units' check.
need dpkg-dev dpkg-shlibdeps
need file file
need systemd systemd-analyze
# The service tells systemd when it is ready (sd_notify); the recorder sends
# its alarm events to the journal.
need pkg-config pkg-config
need libsystemd-dev /usr/include/systemd/sd-daemon.h
# output_recorder compresses every finished day of results (gzip).
need zlib1g-dev /usr/include/zlib.h
# The recorder's /metrics (Prometheus text format) and its HTTP server; the
# alert rules' checks and the scrape test run Prometheus itself.
need prometheus-cpp-dev /usr/include/prometheus/registry.h
need libcivetweb-dev /usr/include/civetweb.h
need prometheus promtool
# The Alertmanager example's check (amtool check-config, routes test).
need prometheus-alertmanager amtool
# The fuzz targets: clang and libFuzzer with the sanitizers' runtimes.
if ((fuzz)); then
  need clang clang++
  if ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null; then
    missing+=(libclang-rt-14-dev)
  fi
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
if ((fuzz)); then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -DSTEAMGEN_FUZZ=ON "$@" >/dev/null
else
  cmake -S "$root" -B "$build_dir" "$@" >/dev/null
fi
if ((!configure_only)); then
  cmake --build "$build_dir" -j "$jobs"
fi
