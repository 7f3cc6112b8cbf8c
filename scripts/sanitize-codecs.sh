#!/usr/bin/env bash
# Builds the imaging tests, with the imaging code under AddressSanitizer and
# UndefinedBehaviorSanitizer (the rest compiles as in the plain build, which
# has filled the compiler cache), into build-sanitize/ (or $BUILD_DIR-sanitize)
# and runs the tests of the file codecs and the EXIF reader there: a read past
# the end of a damaged file fails them instead of passing unless it happens to
# crash. The pixel
# operations' tests run there too: their vector loops read whole vectors
# up to the ends of rows and pictures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}-sanitize
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=ON
fi
cmake --build "$build" --target test_images -- -j"${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
# Qt and fontconfig keep caches until exit: leaks are not what this run looks for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/tests/Images/test_images" --gtest_brief=1 \
  --gtest_filter='ImageCodecs*:ExifReader.*:ImageMetadata.*:GdipUtils.*:PixelOps.*:PixelLoops.*:PixelMemory.*'
