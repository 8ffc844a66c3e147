#!/usr/bin/env bash
# RuvoTrax on the demo disc against cd-info reading the same cue sheet, in one run:
# wall time and peak memory per run.
#
#   bench/ruvotrax/run.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-200}

cmake --build "$BUILD" --target RuvoTrax demodisc_output ruvotrax_benchrun -j2 >/dev/null
DISC="$BUILD/demodisc"
export RUVOBOX_REAL_CD=0 RUVOBOX_VIRTUAL_CD="$DISC"

echo "RuvoTrax D: (demo disc, TOC + CD-Text through pass-through) vs" \
     "cd-info --no-device-info --cue-file $DISC/demo.cue; $RUNS runs each, interleaved"
"$BUILD/bin/ruvotrax_benchrun" "$RUNS" \
  RuvoTrax "$BUILD/bin/RuvoTrax" D: -- \
  cd-info cd-info --no-device-info --no-header --cue-file "$DISC/demo.cue"
