#!/usr/bin/env bash
# Installs what is needed, builds the program and its crash-report program
# (Trouvant) and nothing else, and starts Orvanel Photo Album.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
# A new build folder is configured without the benchmarks (configure with
# -DORVANEL_BUILD_BENCH=ON for them); the tests' programs are configured but
# not built here.
TARGETS="OrvanelPhotoAlbum Trouvant" "$top/scripts/build.sh" -DORVANEL_BUILD_BENCH=OFF
exec "${BUILD_DIR:-$top/build}/bin/OrvanelPhotoAlbum" "$@"
