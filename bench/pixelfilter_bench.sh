#!/bin/sh
# The pixel library against ffmpeg and ImageMagick on full-HD testsrc2 frames, whole
# processes on both sides, in turn.
#   bench/pixelfilter_bench.sh [BUILD_DIR] [RUNS] [FRAMES] [STAGES]
# Defaults: build, 5 pairs, 300 frames, STAGES "all". Both sides read the same file of ten
# distinct 1920x1080 32-bit frames (B, G, R, X) made once by ffmpeg, use them in turn for
# FRAMES frames and keep no output (ours prints a check sum of the last frame, ffmpeg writes
# to its null muxer), on one thread.
# - The filter chain: `pixelfilter_bench chain` at this machine's processor level runs all
#   eight stages in a new movie's order, each frame converted from RGB and back as
#   effectfilter does, against `ffmpeg -threads 1 -filter_threads 1` with its five nearest
#   filters (hqdn3d, unsharp, convolution, eq, hue; de-interlacing and the two ghost cuts
#   have no counterpart there). STAGES may add single stages: noise sharpness edge contrast
#   color (each against its ffmpeg counterpart).
# - Stretching 1920x1080 -> 720x480: `pixelfilter_bench stretch` against ffmpeg's
#   `scale=720:480:flags=bilinear`, and, on twenty copies of one frame, against ImageMagick
#   `convert -filter Triangle -resize 720x480!` on one thread (MAGICK_THREAD_LIMIT=1) to its
#   null output.
# The figures are medians over the runs with their range (min-max) of seconds and CPU
# seconds (user + system), frames/s at the median time, and the per-pair ratio ours/peer.
# BENCH_PIN (e.g. 7) runs every process on that processor (taskset). The load average is
# printed before and after each comparison. Peers: apt-get install ffmpeg imagemagick.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
frames=${3:-300}
stages=${4:-all}
bench=$build/bin/pixelfilter_bench
[ -x "$bench" ] || { echo "missing $bench: build the pixelfilter_bench target first" >&2; exit 2; }
for tool in ffmpeg bc; do
    command -v $tool >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 2; }
done
magick=/usr/bin/convert
[ -x $magick ] || { echo "ImageMagick is needed (apt-get install imagemagick)" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup pixelfilter-bench
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 10 -pix_fmt bgra -f rawvideo "$work/f.bgra"
head -c $((1920 * 1080 * 4)) "$work/f.bgra" > "$work/one.bgra"

edge="0 -1 0 -1 5 -1 0 -1 0"
peer_filter() {
    case "$1" in
        all) echo "hqdn3d,unsharp,convolution=$edge:$edge:$edge:$edge,eq=contrast=1.25:brightness=0.1:saturation=1.2,hue=h=10" ;;
        noise) echo hqdn3d ;;
        sharpness) echo unsharp ;;
        edge) echo "convolution=$edge:$edge:$edge:$edge" ;;
        contrast) echo "eq=contrast=1.25" ;;
        color) echo "eq=brightness=0.1:saturation=1.2,hue=h=10" ;;
        *) echo "no ffmpeg counterpart for stage $1" >&2; exit 2 ;;
    esac
}
# The ffmpeg side: FRAMES frames of the looped file through a filter graph, to null.
ff() {
    pair_timed ffmpeg ffmpeg -v error -threads 1 -filter_threads 1 -stream_loop -1 -f rawvideo -pix_fmt bgra \
        -s 1920x1080 -i "$work/f.bgra" -frames:v "$frames" -vf "$1" -progress "$work/progress" -f null -
    grep -q "^frame=$frames\$" "$work/progress" || { echo "ffmpeg did not make $frames frames" >&2; exit 1; }
}
ours() {  # count, then the program's arguments
    count=$1
    shift
    pair_timed ours "$bench" "$@"
    grep -q ": $count frames in" "$work/ours.out" || { echo "ours did not make $count frames" >&2; exit 1; }
}

for stage in $stages; do
    filter=$(peer_filter "$stage")
    pair_load_start
    : > "$work/runs"
    i=0
    while [ $i -lt "$runs" ]; do
        a=$(ours "$frames" chain "$work/f.bgra" 1920 1080 "$frames" probe "$stage")
        b=$(ff "$filter")
        echo "$a $b" >> "$work/runs"
        i=$((i + 1))
    done
    pair_report "chain '$stage', $frames frames 1920x1080 ($(sed 's/.*: //' "$work/ours.out"))" "$frames" frames ours ffmpeg
done

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    a=$(ours "$frames" stretch "$work/f.bgra" 1920 1080 "$frames" probe 720x480)
    b=$(ff "scale=720:480:flags=bilinear")
    echo "$a $b" >> "$work/runs"
    i=$((i + 1))
done
pair_report "stretch 1920x1080 -> 720x480 bilinear, $frames frames" "$frames" frames ours ffmpeg

# ImageMagick holds every frame in memory at 16 bits a sample, so it gets 20 copies of one.
pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    a=$(ours 20 stretch "$work/one.bgra" 1920 1080 20 probe 720x480)
    b=$(pair_timed magick env MAGICK_THREAD_LIMIT=1 $magick -size 1920x1080 -depth 8 "bgra:$work/one.bgra" \
        -duplicate 19 -filter Triangle -resize '720x480!' null:)
    echo "$a $b" >> "$work/runs"
    i=$((i + 1))
done
pair_report "stretch 1920x1080 -> 720x480 of 20 copies of one frame" 20 frames ours ImageMagick
