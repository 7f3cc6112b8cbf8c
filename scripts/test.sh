#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Without the benchmarks: configure with -DORVANEL_BUILD_BENCH=ON (the
# default of a plain cmake or build.sh) for them.
"$top/scripts/build.sh" -DORVANEL_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
build="${BUILD_DIR:-$top/build}"
(cd "$build" && ctest --output-on-failure -j"${JOBS:-$(nproc)}" -LE display "$@")
# The journeys on a real X display (they skip, saying why, without Xvfb or
# openbox) run apart, one at a time: they drive the real program through a
# window manager, where a loaded machine can still lose a drag's stage, so a
# journey that fails runs once more. ORVANEL_DISPLAY_TESTS=0 leaves them out.
if [ "${ORVANEL_DISPLAY_TESTS:-1}" != 0 ]; then
    (cd "$build" && ctest --output-on-failure -j1 -L display --repeat until-pass:2 "$@")
fi
"$top/scripts/sanitize-codecs.sh"
