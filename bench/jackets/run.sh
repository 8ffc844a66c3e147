#!/usr/bin/env bash
# The jacket slide show over generated 3000 by 3000 JPEG pictures: ours against Qt's plain
# QImageReader path, in one run. Usage: bench/jackets/run.sh [build folder] [pictures] [side]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target jackets_bench -j2 >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/jackets_bench" "${2:-500}" "${3:-3000}"
