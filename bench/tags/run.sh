#!/bin/sh
# Tag reading and writing against peers, in one run:
#  - ReadTags over 2,000 generated MP3 files (half ID3v2.3, a quarter ID3v1 only, a quarter
#    untagged) against TagLib's FileRef reading the same files;
#  - WriteTags on a 10 MB MP3 against the id3v2 tool writing the same fields.
# Usage: bench/tags/run.sh [build folder]   (default: build; needs the tags_bench target)
set -eu
BUILD=${1:-build}
BIN=$(cd "$BUILD" && pwd)/bin/tags_bench
[ -x "$BIN" ] || { echo "build the tags_bench target first: $BIN" >&2; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT INT TERM

# A one-second tone without a Xing frame, so its frames can simply be repeated.
sox -n -r 44100 -c 2 -b 16 "$W/tone.wav" synth 1 sine 440
lame --silent -t -b 128 "$W/tone.wav" "$W/tone.mp3"

echo "== ReadTags: 2,000 MP3 files =="
"$BIN" corpus "$W/corpus" "$W/tone.mp3" 2000
"$BIN" read "$W/corpus" 5

# 10 MB of MP3 frames: 16 copies of the tone make ~260 KB, 40 copies of that ~10 MB.
for i in $(seq 16); do cat "$W/tone.mp3"; done > "$W/block.mp3"
for i in $(seq 40); do cat "$W/block.mp3"; done > "$W/big.mp3"
echo
echo "== WriteTags on a $(stat -c %s "$W/big.mp3")-byte MP3 against id3v2 (same fields) =="
OURS="'$BIN' write-once '$W/ours.mp3'"
THEIRS="id3v2 -2 -t 'Benchmark title' -a 'Benchmark artist' -A 'Benchmark album' -T 3 -y 2024 -g 17 -c 'T=Benchmark album M=comment' '$W/theirs.mp3'"

echo "-- first tag into an untagged file (both rewrite the whole file)"
hyperfine --style basic --warmup 2 --runs 20 \
  --prepare "cp '$W/big.mp3' '$W/ours.mp3'; cp '$W/big.mp3' '$W/theirs.mp3'" \
  -n "ruvobox WriteTags" "$OURS" -n "id3v2" "$THEIRS"

echo "-- rewriting the tag of an already tagged file"
hyperfine --style basic --warmup 2 --runs 20 -n "ruvobox WriteTags" "$OURS" -n "id3v2" "$THEIRS"

# Both wrote the same fields: show what TagLib-independent mutagen reads from each.
/usr/bin/python3 - "$W/ours.mp3" "$W/theirs.mp3" <<'PY'
import sys
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    t = ID3(path, translate=False, v2_version=3)
    keys = ['TIT2', 'TPE1', 'TALB', 'TRCK', 'TYER', 'TCON']
    vals = [str(t[k].text[0]) if k in t else '-' for k in keys]
    comm = [str(f.text[0]) for f in t.getall('COMM')]
    print(path.rsplit('/', 1)[-1], 'v2.%d' % t.version[1], vals, comm)
PY
