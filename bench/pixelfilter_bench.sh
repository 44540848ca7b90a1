#!/bin/bash
# The pixel library against ffmpeg and ImageMagick on full-HD testsrc2 frames.
#   bench/pixelfilter_bench.sh [build dir] [frames]
# frames defaults to 300. The filter chain (all eight stages in a new movie's order, then each
# stage alone) runs at processor level 0 and at this machine's level, each frame converted from
# 32-bit RGB and back as effectfilter does; ffmpeg -threads 1 runs its nearest filters (eq, hue,
# hqdn3d, unsharp, convolution) on the same 32-bit frames, less the time of the same run with
# no filter. De-interlacing and the two ghost cuts have no counterpart there. Stretching
# 1920x1080 -> 720x480 is compared with ffmpeg's bilinear scale and ImageMagick's
# -filter Triangle -resize (one thread).
set -eu
BUILD=${1:-build}
FRAMES=${2:-300}
BIN="$BUILD/bin/pixelfilter_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD pixelfilter_bench)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps)"; exit 1; }
MAGICK=/usr/bin/convert
[ -x "$MAGICK" ] || { echo "ImageMagick is missing (scripts/install-deps)"; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

# Ten distinct frames, used in turn.
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 10 -pix_fmt bgra -f rawvideo "$DIR/f.bgra"
head -c $((1920 * 1080 * 4)) "$DIR/f.bgra" > "$DIR/one.bgra"

now() { date +%s.%N; }
# Seconds ffmpeg takes for FRAMES frames of the raw input through a filter graph.
ff() {
    local start end
    start=$(now)
    ffmpeg -v error -threads 1 -filter_threads 1 -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 \
        -i "$DIR/f.bgra" -frames:v "$FRAMES" -vf "$1" -f null - </dev/null
    end=$(now)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
ours() {  # frames per second of one run of ours
    "$BIN" "$@" | sed -n 's/.* \([0-9.]*\) frames\/s.*/\1/p'
}

EDGE="0 -1 0 -1 5 -1 0 -1 0"
declare -A FF=(
    [all]="hqdn3d,unsharp,convolution=$EDGE:$EDGE:$EDGE:$EDGE,eq=contrast=1.25:brightness=0.1:saturation=1.2,hue=h=10"
    [noise]="hqdn3d" [sharpness]="unsharp" [edge]="convolution=$EDGE:$EDGE:$EDGE:$EDGE"
    [contrast]="eq=contrast=1.25" [color]="eq=brightness=0.1:saturation=1.2,hue=h=10"
)
BASE=$(ff null)
echo "ffmpeg reading and dropping $FRAMES frames: $BASE s (subtracted below)"
printf '%-12s %12s %12s %12s %10s\n' stage "level 0" "level probe" ffmpeg "ratio"
for stage in all deinterlace noise vghost ghost sharpness edge contrast color; do
    l0=$(ours chain "$DIR/f.bgra" 1920 1080 "$FRAMES" 0 "$stage")
    lp=$(ours chain "$DIR/f.bgra" 1920 1080 "$FRAMES" probe "$stage")
    if [ -n "${FF[$stage]:-}" ]; then
        t=$(ff "${FF[$stage]}")
        fps=$(echo "$t $BASE $FRAMES" | awk '{ d = $1 - $2; if (d <= 0) d = 0.001; printf "%.1f", $3 / d }')
        ratio=$(echo "$lp $fps" | awk '{ printf "%.2fx", $1 / $2 }')
    else
        fps="-" ratio="-"
    fi
    printf '%-12s %12s %12s %12s %10s\n' "$stage" "$l0" "$lp" "$fps" "$ratio"
done

s0=$(ours stretch "$DIR/f.bgra" 1920 1080 "$FRAMES" 0 720x480)
sp=$(ours stretch "$DIR/f.bgra" 1920 1080 "$FRAMES" probe 720x480)
t=$(ff "scale=720:480:flags=bilinear")
ffs=$(echo "$t $BASE $FRAMES" | awk '{ d = $1 - $2; if (d <= 0) d = 0.001; printf "%.1f", $3 / d }')
# ImageMagick: twenty copies of one frame resized in one process, less the same process that
# only reads and copies them.
magick_seconds() {
    local start end
    start=$(now)
    MAGICK_THREAD_LIMIT=1 "$MAGICK" -size 1920x1080 -depth 8 "bgra:$DIR/one.bgra" -duplicate 19 "$@" null:
    end=$(now)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
read_only=$(magick_seconds)
resized=$(magick_seconds -filter Triangle -resize '720x480!')
ims=$(echo "$resized $read_only" | awk '{ d = $1 - $2; if (d <= 0) d = 0.001; printf "%.1f", 20 / d }')
echo "stretch 1920x1080 -> 720x480, frames/s: level 0 $s0, level probe $sp, ffmpeg bilinear $ffs, ImageMagick Triangle $ims"
echo "$sp $ffs $ims" | awk '{ printf "ratios: %.2fx ffmpeg, %.2fx ImageMagick\n", $1 / $2, $1 / $3 }'
