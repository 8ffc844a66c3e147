#!/bin/sh
# ReadLocalDbEntry of one disc from a 5,000-disc database and SaveToLocalDb of one disc into
# it, against Python's configparser doing the same read and the same write (whole file
# replaced, flushed and renamed), on copies of the same generated file, in one run.
# Usage: bench/localdb/run.sh [build folder]   (default: build; needs the localdb_bench target)
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=$(cd "$BUILD" && pwd)/bin/localdb_bench
[ -x "$BIN" ] || { echo "build the localdb_bench target first: $BIN" >&2; exit 1; }
PY=/usr/bin/python3
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT INT TERM

echo "== database =="
"$BIN" make "$W/CdPlayer.ini" 5000 | tee "$W/made.txt"
KEY=$(sed -n 's/.*middle disc key \([0-9A-F]*\).*/\1/p' "$W/made.txt")
cp "$W/CdPlayer.ini" "$W/ours.ini"
cp "$W/CdPlayer.ini" "$W/peer.ini"
echo "python: $($PY --version 2>&1)"

echo
echo "== read one disc ($KEY) =="
"$BIN" read "$W/ours.ini" "$KEY" 50
$PY "$HERE/peer.py" read "$W/peer.ini" "$KEY" 5

echo
echo "== write one disc ($KEY) into the database =="
"$BIN" write "$W/ours.ini" "$KEY" 20
$PY "$HERE/peer.py" write "$W/peer.ini" "$KEY" 5

echo
echo "== files after writing =="
echo "ruvobox: $(stat -c %s "$W/ours.ini") bytes; untouched sections equal to the original: $(
  $PY - "$W/CdPlayer.ini" "$W/ours.ini" "$KEY" <<'PY'
import sys
orig, ours, key = (open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3])
def cut(b):
    i = b.index(b'[' + key.encode() + b']'); j = b.index(b'\r\n\r\n[', i) + 4
    return b[:i] + b[j:]
print('yes' if cut(orig) == cut(ours) else 'NO')
PY
)"
echo "python: $(stat -c %s "$W/peer.ini") bytes (configparser rewrites every section)"
