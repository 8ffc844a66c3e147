#!/usr/bin/env bash
# Naming a CD, from its arrival in a virtual drive (the tray marker removed, noticed by the drive
# table's media watch) to its named track list, for each naming source of the jukebox (local
# database, CD-Text through RuvoTrax, MusicBrainz on loopback through RuvoMeta), against cd-info
# reading the same cue sheet's CD-Text and a libdiscid id with a libcurl lookup, in one run.
#
#   bench/cdnaming/run.sh [build folder] [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${2:-10}

command -v cd-info >/dev/null || { echo "cd-info is missing (libcdio-utils, scripts/setup)" >&2; exit 1; }
cmake --build "$BUILD" --target cdnaming_bench RuvoTrax RuvoMeta demodisc_output -j2 >/dev/null
echo "demo disc ($BUILD/demodisc/demo.cue), $ROUNDS rounds; cd-info $(cd-info --version 2>/dev/null | sed -n 's/^cd-info version \([^ ]*\).*/\1/p' | head -1)"
"$BUILD/bin/cdnaming_bench" "$ROUNDS" "$BUILD/bin/RuvoTrax" "$BUILD/bin/RuvoMeta" "$BUILD/demodisc"
