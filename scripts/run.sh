#!/usr/bin/env bash
# Installs what is needed, builds, and starts Orvanel Photo Album.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "${BUILD_DIR:-$top/build}/bin/OrvanelPhotoAlbum" "$@"
