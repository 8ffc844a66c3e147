#!/usr/bin/env bash
# CPU time of WaitWithMessages(1000) against a busy-loop wait. Usage: bench/wait/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target wait_bench -j2 >/dev/null
"$BUILD_DIR/bin/wait_bench"
