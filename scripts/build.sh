#!/usr/bin/env bash
# Builds everything into build/ (or $BUILD_DIR), configuring it first when
# it is new or when options are given (-DNAME=VALUE, which then apply to a
# build folder configured before too); the build itself is incremental.
# JOBS limits the parallel compile jobs (default: one per core); TARGETS
# (names separated by blanks) builds only those targets and what they need.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
for target in ${TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build" "${targets[@]}" -- -j"${JOBS:-$(nproc)}"
