#!/usr/bin/env bash
# IniReadString against Python's configparser: one key of the last disc of a 5,000-disc local
# database, each call reading the whole file. Usage: bench/ini/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target ini_bench -j2 >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
/usr/bin/python3 bench/ini/make_localdb.py "$WORK/CdPlayer.ini" 5000 | tee "$WORK/gen.txt"
KEY=$(sed -n 's/^last disc key: //p' "$WORK/gen.txt")
"$BUILD_DIR/bin/ini_bench" "$WORK/CdPlayer.ini" "$KEY" 7 50
/usr/bin/python3 bench/ini/configparser_peer.py "$WORK/CdPlayer.ini" "$KEY" 7 10
