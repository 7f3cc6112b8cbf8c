#!/usr/bin/env bash
# Installs what is needed, builds, and starts Orvanel Photo Album.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
app="${BUILD_DIR:-$top/build}/src/App/OrvanelPhotoAlbum"
if [ ! -x "$app" ]; then
  echo "Built the libraries and tests; the program's main window is not part of this build yet."
  exit 0
fi
exec "$app" "$@"
