#!/usr/bin/env bash
# Makes the MP3 corpus: 200 files from generated music of 4 to 45 seconds, a quarter each CBR
# and VBR with a LAME (Xing/Info) header, and CBR and VBR without one. Writes truth.tsv:
# file, kind, frames a full decode by mpg123 gives, their sample rate (lame resamples low bit
# rates), frames that were encoded. Files already there are kept.
# Usage: make_corpus.sh <folder> [count]
set -euo pipefail
OUT=$1
COUNT=${2:-200}
mkdir -p "$OUT"
[ -f "$OUT/truth.tsv" ] && [ "$(wc -l < "$OUT/truth.tsv")" -eq "$COUNT" ] \
  && [ "$(head -1 "$OUT/truth.tsv" | awk -F'\t' '{print NF}')" -eq 5 ] \
  && grep -q cbr_no_header "$OUT/truth.tsv" && exit 0
: > "$OUT/truth.tsv"
for i in $(seq 1 "$COUNT"); do
  seconds=$(( 4 + (i * 37) % 42 ))
  extra=$(( (i * 7919) % 44100 ))
  frames=$(( seconds * 44100 + extra ))
  case $(( i % 4 )) in
    0) kind=cbr; opts="-b $(( 96 + (i % 3) * 32 ))" ;;
    1) kind=vbr; opts="-V $(( i % 7 ))" ;;
    2) kind=vbr_no_xing; opts="-V $(( i % 7 )) -t" ;;
    3) kind=cbr_no_header; opts="-b $(( 96 + (i % 3) * 32 )) -t" ;;
  esac
  mp3=$(printf '%s/%03d_%s.mp3' "$OUT" "$i" "$kind")
  if [ ! -f "$mp3" ]; then
    wav="$OUT/src.wav"
    sox -r 44100 -c 2 -n -b 16 "$wav" synth "${frames}s" sine $(( 200 + i ))-$(( 900 + 3 * i )) \
        pinknoise vol 0.4 2>/dev/null
    lame --quiet $opts "$wav" "$mp3"
  fi
  dec="$OUT/decoded.wav"
  mpg123 -q -w "$dec" "$mp3"
  rate=$(od -An -t u4 -j 24 -N 4 "$dec" | tr -d ' ')
  channels=$(od -An -t u2 -j 22 -N 2 "$dec" | tr -d ' ')
  decoded=$(( ($(stat -c %s "$dec") - 44) / (2 * channels) ))
  printf '%s\t%s\t%s\t%s\t%s\n' "$mp3" "$kind" "$decoded" "$rate" "$frames" >> "$OUT/truth.tsv"
done
rm -f "$OUT/src.wav" "$OUT/decoded.wav"
