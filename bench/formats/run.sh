#!/usr/bin/env bash
# The engine's song lengths and decoding for FLAC, Ogg Vorbis, Opus and M4A (AAC, ALAC) against
# their peers, in one run:
#  1. the length of every file of a generated corpus (COUNT files per format, default 1000)
#     from our decoders against mutagen and ffprobe: time per file, exactness against the true
#     length (a full decode), bytes read from the file;
#  2. CPU time to decode a ten-minute file of each format, our engine against ffmpeg.
# The corpus is made once and kept (deterministic: the same tools give the same files); a
# larger count adds files, a smaller one uses the first ones.
# Usage: bench/formats/run.sh [build folder] [corpus folder] [count per format]
#   corpus folder default: ${XDG_CACHE_HOME:-~/.cache}/ruvobox-bench/formats
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
CORPUS=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/ruvobox-bench/formats}
COUNT=${3:-1000}
for tool in ffmpeg ffprobe flac oggenc oggdec opusenc opusdec strace; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target formats_bench -j2 >/dev/null
echo "build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt")"

echo "== Corpus: $COUNT files per format in $CORPUS (kept for later runs)"
/usr/bin/python3 bench/formats/make_corpus.py "$CORPUS" "$COUNT"
echo
/usr/bin/python3 bench/formats/compare.py "$BUILD_DIR/bin/formats_bench" "$CORPUS" "$COUNT"
