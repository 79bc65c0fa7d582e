#!/usr/bin/env bash
# Configures and builds nimbal into ${BUILD_DIR:-build}, compiler warnings
# being errors. Extra arguments go to CMake's configure step (e.g.
# -DNIMBAL_PYTHON=/path/to/python3.12). NIMBAL_JOBS sets the number of
# parallel compile jobs (default: the CPUs this process may run on, as
# `pip install .` counts them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# nproc counts the CPUs of the process's affinity, but also obeys OpenMP's
# variables, which are no limit of ours.
jobs=${NIMBAL_JOBS:-$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)}
if ! [[ $jobs =~ ^[0-9]+$ ]] || ((10#$jobs < 1)); then
  echo "NIMBAL_JOBS must be a positive whole number, not '$jobs'" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIMBAL_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$((10#$jobs))"
