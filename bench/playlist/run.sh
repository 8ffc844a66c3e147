#!/bin/sh
# Playlist timings against peers, in one run on the same 5,000 generated MP3 files:
#  - a drop of 5,000 MP3 files: the time of the drop and until every play time is shown by the
#    idle pass, and the peak memory; peer: mutagen measuring the same files' lengths in one
#    process (the fastest exact measurer of FACTS.md);
#  - a header-click sort of the 5,000 rows by name; peer: GNU sort -f on the same names.
# Usage: bench/playlist/run.sh [build folder]   (default: build; needs the playlist_bench target)
set -eu
BUILD=${1:-build}
BIN=$(cd "$BUILD" && pwd)/bin/playlist_bench
[ -x "$BIN" ] || { echo "build the playlist_bench target first: $BIN" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT INT TERM

# 5,000 distinct files: three-second MP3s with a LAME header, copied under varied names.
mkdir "$W/songs"
sox -n -r 44100 -c 2 -b 16 "$W/tone.wav" synth 3 sine 440
lame --silent -b 128 "$W/tone.wav" "$W/tone.mp3"
i=0
while [ $i -lt 5000 ]; do
  cp "$W/tone.mp3" "$W/songs/Song $(( (i * 7919) % 5000 )) take $i.mp3"
  i=$((i + 1))
done

export QT_QPA_PLATFORM=offscreen RUVOBOX_AUDIO=null
echo "== drop of 5,000 MP3 files, then the idle pass until every time is shown =="
"$BIN" drop "$W/songs"
echo "-- peer: mutagen measuring the same files in one process"
/usr/bin/python3 - "$W/songs" <<'PY'
import os, sys, time, resource
from mutagen.mp3 import MP3
d = sys.argv[1]
names = [os.path.join(d, n) for n in os.listdir(d) if n.endswith('.mp3')]
t = time.perf_counter()
total = sum(int(MP3(n).info.length) for n in names)
ms = (time.perf_counter() - t) * 1000
print("songs %d  mutagen lengths %.1f ms (%.3f ms per file)  total %d s  peak RSS %d KB"
      % (len(names), ms, ms / len(names), total, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
PY
echo
echo "== header-click sort of 5,000 rows by name =="
"$BIN" sort "$W/songs"
echo "-- peer: GNU sort -f on the same names"
ls "$W/songs" > "$W/names.txt"
hyperfine --style basic --warmup 2 --runs 10 -n "sort -f" "sort -f '$W/names.txt' > /dev/null"
