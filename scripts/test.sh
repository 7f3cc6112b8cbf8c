#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
(cd "${BUILD_DIR:-$top/build}" && ctest --output-on-failure -j"${JOBS:-$(nproc)}" "$@")
"$top/scripts/sanitize-codecs.sh"
