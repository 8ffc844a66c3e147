#!/bin/sh
# The text conversions on 100,000 generated music file paths (one in ten with a character CP932
# lacks), against glibc's iconv converting the same paths to CP932 and back with "?" for what
# it cannot convert, in one run: the median of 5 repetitions per direction and the ratio.
# Usage: bench/textconv/run.sh [build folder] [paths] [repetitions]   (default: build 100000 5)
set -eu
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target textconv_bench -j1 >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt")"
"$BUILD/bin/textconv_bench" "${2:-100000}" "${3:-5}"
