#!/bin/sh
# The hive reader on key paths of growing depth (one key of 500 levels, which is read, and keys
# of 40,000 and 200,000 levels, which are refused as damage), against a splitter that finds each
# separator by scanning the path again from its start (telling a CP932 trail byte 0x5C from a
# separator that way), in one run: the median of the repetitions, in milliseconds.
# Usage: bench/registry/run.sh [build folder] [repetitions]   (default: build 5)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target registry_bench -j1 >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt")"
"$BUILD/bin/registry_bench" "${2:-5}"
