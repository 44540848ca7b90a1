#!/bin/bash
# Registering a short movie as the program does, step by step: a 5-second DVD-compliant
# MPEG-2 movie (nothing to decode but its first frames) and the same picture as an MP4 (H.264
# where ffmpeg has it), each through register_bench (see register_bench.cpp):
#   bench/register_bench.sh [build dir] [rounds]
# Prints each movie's steps: median, least and most milliseconds over the rounds.
set -eu
BUILD=${1:-build}
ROUNDS=${2:-5}
BIN="$BUILD/bin/register_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD register_bench comserver)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps)"; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
export DVDSUITE_SETTINGS_ROOT="$DIR/settings"
mkdir -p "$DVDSUITE_SETTINGS_ROOT"
ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=5" -f lavfi \
    -i "sine=frequency=440:sample_rate=48000:duration=5" -target ntsc-dvd -aspect 4:3 "$DIR/clip.mpg"
if ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264; then video="-c:v libx264 -preset veryfast -pix_fmt yuv420p"
else video="-c:v mpeg4"; fi
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=5" -f lavfi \
    -i "sine=frequency=440:sample_rate=48000:duration=5" $video -c:a aac "$DIR/clip.mp4"
echo "load $(cut -d' ' -f1 /proc/loadavg)"
for clip in clip.mpg clip.mp4; do
    echo "== $clip (step, median ms, least, most; $ROUNDS rounds)"
    "$BIN" "$DIR/$clip" "$ROUNDS"
done
