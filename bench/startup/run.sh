#!/bin/sh
# Start-up of the jukebox against a minimal Qt Widgets program that shows one empty window,
# both under the same Xvfb server in one run: the time from process start to the end of the
# first showing (window on screen, start-up sequence done) and the peak resident memory.
# Usage: bench/startup/run.sh [build folder] [rounds]   (default: build, 15)
# Needs the targets Ruvobox, ruvobox_dist, demodisc_output, startup_bench and
# startup_minimal_window.
set -eu
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-15}
DIST=$BUILD/dist/Ruvobox
for f in "$BUILD/bin/startup_bench" "$BUILD/bin/startup_minimal_window" "$DIST/Ruvobox"; do
  [ -x "$f" ] || { echo "build it first: $f" >&2; exit 1; }
done
[ -d "$DIST/VirtualCD" ] || echo "note: no VirtualCD in $DIST; the jukebox will ask about the missing drive" >&2
# A private settings and instance folder, so that a running jukebox of this user is not
# disturbed and no settings file of the program folder is read.
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT INT TERM
cp -r "$DIST" "$W/Ruvobox"
rm -f "$W/Ruvobox/Ruvobox.ini"
mkdir -p "$W/run" && chmod 700 "$W/run"
export XDG_RUNTIME_DIR="$W/run" TMPDIR="$W" RUVOBOX_AUDIO=null
echo "Qt $(pkg-config --modversion Qt6Widgets 2>/dev/null || echo '?'), $(nproc) cores, $ROUNDS rounds each, alternating"
xvfb-run -a -s '-screen 0 1024x768x24' \
  "$BUILD/bin/startup_bench" "$ROUNDS" \
  "Ruvobox=$W/Ruvobox/Ruvobox" \
  "minimal-qt-window=$BUILD/bin/startup_minimal_window"
