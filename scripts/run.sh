#!/usr/bin/env bash
# Installs what is needed, builds, and starts Orvanel Photo Album.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# Without the benchmarks: configure with -DORVANEL_BUILD_BENCH=ON (the
# default of a plain cmake or build.sh) for them.
"$top/scripts/build.sh" -DORVANEL_BUILD_BENCH=OFF
exec "${BUILD_DIR:-$top/build}/bin/OrvanelPhotoAlbum" "$@"
