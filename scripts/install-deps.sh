#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Skips apt-get when everything is installed already. libwmf draws the text of
# metafiles with the URW fonts.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-svg-dev breeze-icon-theme
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libminizip-dev zlib1g-dev
  libboost-regex-dev libraw-dev libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev
  libtiff-dev libgif-dev libwmf-dev libssl-dev libglib2.0-dev libgphoto2-dev
  libisoburn-dev libsecret-1-dev libunwind-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev libimage-exiftool-perl
  fonts-urw-base35 xdg-utils unzip python3 openssl desktop-file-utils shared-mime-info
  breeze-icon-theme libjpeg-turbo-progs
  libvips-tools libvips-dev
  python3-pyftpdlib python3-openssl gnome-keyring dbus-daemon libsecret-tools curl
  libcups2-dev cups-daemon cups-client poppler-utils
  fonts-dejavu-core imagemagick img2pdf
  xorriso
  xvfb openbox x11-utils xdotool libx11-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
