#!/usr/bin/env bash
# The audio engine against its peers, in one run:
#  1. FileLength on 200 generated MP3s (CBR and VBR with and without a LAME header) against ffprobe,
#     mediainfo and mutagen: time per file and error against the true length; bytes our query
#     reads per file, with and without a LAME header.
#  2. CPU time to play ten minutes of MP3 through the engine into a sink that does not wait,
#     against `mpg123 -q -w /dev/null` on the same file (hyperfine, user + system time).
# Usage: bench/audio/run.sh [build folder] [corpus folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
CORPUS=${2:-$BUILD_DIR/bench-audio-corpus}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target audio_bench -j2 >/dev/null
BENCH=$BUILD_DIR/bin/audio_bench

echo "== FileLength: making the corpus in $CORPUS (kept for later runs)"
bench/audio/make_corpus.sh "$CORPUS" 200
/usr/bin/python3 bench/audio/compare.py "$BENCH" "$CORPUS"

echo
echo "== Playing ten minutes of MP3 (VBR -V 2, 44.1 kHz stereo) into a sink that does not wait"
LONG=$CORPUS/ten_minutes.mp3
if [ ! -f "$LONG" ]; then
  sox -r 44100 -c 2 -n -b 16 "$CORPUS/long.wav" synth 600 sine 220-880 pinknoise vol 0.4 2>/dev/null
  lame --quiet -V 2 "$CORPUS/long.wav" "$LONG"
  rm -f "$CORPUS/long.wav"
fi
JSON=$(mktemp)
trap 'rm -f "$JSON"' EXIT
hyperfine -N --warmup 1 --runs 5 --export-json "$JSON" \
  "$BENCH play $LONG" "mpg123 -q -w /dev/null $LONG" >/dev/null
/usr/bin/python3 - "$JSON" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
print(f"{'command':<60} {'CPU s (user+sys)':>17} {'wall s':>8}")
for r in data:
    print(f"{r['command'][:60]:<60} {r['user'] + r['system']:17.3f} {r['mean']:8.3f}")
PY
