#!/usr/bin/env bash
# The settings save at exit (one replace of the file) against the key-by-key writes it
# replaced, in one run, on the disk that holds the given folder (fsync matters there; a tmpfs
# would hide it). Usage: bench/settings/run.sh [build folder] [rounds] [folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
ROUNDS=${2:-20}
FOLDER=${3:-${TMPDIR:-/tmp}}
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target settings_bench -j2 >/dev/null
echo "folder $FOLDER on $(df --output=fstype "$FOLDER" | tail -1)"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} "$BUILD_DIR/bin/settings_bench" "$ROUNDS" "$FOLDER"
