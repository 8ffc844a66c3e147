#!/bin/bash
# CPU used by the whole jukebox while it plays one song, against the decoding alone.
#  - the jukebox (the real program under Xvfb, started with a 90-second MP3 and "autoplay" on):
#    CPU time of all its threads over 60 seconds of play, with the null sink and, when a
#    private PulseAudio server can be started, with PulseAudio;
#  - peer: mpg123 decoding the same file without output (the decoding's own cost).
#  Each jukebox figure is taken twice: with the playback options off, and with "gapless" on and
#  "replaygain" on "track" (the song carries a track gain, so its samples are scaled).
# Usage: bench/playcpu/run.sh [build folder]   (default: build; needs Ruvobox and ruvobox_dist)
set -eu
BUILD=$(cd "${1:-build}" && pwd)
DIST=$BUILD/dist/Ruvobox
[ -x "$DIST/Ruvobox" ] || { echo "build the Ruvobox and ruvobox_dist targets first" >&2; exit 1; }
W=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; rm -rf "$W"; }
trap cleanup EXIT INT TERM

sox -n -r 44100 -c 2 -b 16 "$W/song.wav" synth 90 sine 440 vol 0.3
lame --silent -b 192 --tt song --tv "TXXX=REPLAYGAIN_TRACK_GAIN=-3.00 dB" "$W/song.wav" "$W/song.mp3"
cp -r "$DIST" "$W/prog"
settings() { # extra [COMMON] lines
  printf '[COMMON]\r\nautoplay="True"\r\ncdplaymode="False"\r\n%s' "$1" > "$W/prog/Ruvobox.ini"
}
HZ=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() { # sink, label
  RUVOBOX_AUDIO=$1 RUVOBOX_REAL_CD=0 xvfb-run -a -s '-screen 0 1024x768x24' \
    "$W/prog/Ruvobox" "$W/song.mp3" >/dev/null 2>&1 &
  PIDS+=($!)
  local pid=""
  for _ in $(seq 100); do
    pid=$(pgrep -f "^$W/prog/Ruvobox" | head -1 || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "the jukebox did not start" >&2; return 1; }
  sleep 5
  local a b
  a=$(ticks "$pid"); sleep 60; b=$(ticks "$pid")
  echo "jukebox ($1 sink, $2): $(( b - a )) ticks of $HZ/s in 60 s = $(awk -v t=$((b - a)) -v hz="$HZ" 'BEGIN { printf "%.2f", t / hz / 60 * 100 }') % of a core"
  kill "$pid"; sleep 1
}

both() { # sink
  settings ''
  measure "$1" "options off"
  settings $'gapless="True"\r\nreplaygain="track"\r\n'
  measure "$1" "gapless + replaygain track"
}

echo "== CPU while playing 60 s of a 192 kbit/s MP3 =="
both null
if command -v pulseaudio >/dev/null; then
  mkdir -p "$W/run" "$W/home"; chmod 700 "$W/run"
  export HOME=$W/home XDG_RUNTIME_DIR=$W/run XDG_CONFIG_HOME=$W/home/.config PULSE_SERVER=unix:$W/pulse.sock
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=bench_sink norewinds=1 rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$W/pulse.sock" >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
  both pulse
fi
echo "-- peer: mpg123 decoding the whole 90 s file without output"
/usr/bin/time -f "mpg123 -t: %U s user + %S s system for 90 s of sound" mpg123 -q -t "$W/song.mp3"
