#!/usr/bin/env bash
# The window shape from the skin: BitmapToRegion against Qt's QBitmap -> QRegion route, on the
# shipped skin and two harder shapes, in one run. Usage: bench/skinregion/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target skinregion_bench -j2 >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/skinregion_bench"
