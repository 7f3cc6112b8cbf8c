#!/usr/bin/env bash
# Configures once and builds everything into build/ (or $BUILD_DIR).
# JOBS limits the parallel compile jobs (default: one per core). Options
# given (-DNAME=VALUE) apply to a build folder configured before too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" -- -j"${JOBS:-$(nproc)}"
