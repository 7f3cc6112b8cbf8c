#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# The journeys on a real X display run too (they skip, saying why, without
# Xvfb or openbox); ORVANEL_DISPLAY_TESTS=0 leaves them out.
select=()
[ "${ORVANEL_DISPLAY_TESTS:-1}" = 0 ] && select=(-LE display)
(cd "${BUILD_DIR:-$top/build}" && ctest --output-on-failure -j"${JOBS:-$(nproc)}" "${select[@]}" "$@")
"$top/scripts/sanitize-codecs.sh"
