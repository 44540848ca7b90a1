#!/bin/sh
# A slide show made into a DVD program stream against ffmpeg making the same movie, in pairs of
# whole processes.
#   bench/slideshow_bench.sh [build dir] [runs]
# Twelve 720x480 pictures (ImageMagick gradients) over 60 s, 5 s each with one-second
# cross-fades, under 60 s of music (sox), PAL, MPEG-2 at 8 Mbit/s with Layer II audio at
# 128 kbit/s. Ours: slideshow_bench (timeline, render engine, encoder and multiplexer in one
# process); ffmpeg: -loop 1 inputs joined by xfade, mpeg2video and mp2 into a DVD stream, one
# thread for its filters and its encoder. Printed: each run's times, then the median of the
# per-run ratios (ffmpeg's time / ours, above 1 when ours is faster).
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
BIN="$BUILD/bin/slideshow_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD slideshow_bench)"; exit 1; }
CONVERT=/usr/bin/convert
command -v magick >/dev/null && CONVERT=magick
for tool in ffmpeg sox bc; do command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }; done
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
export DVDSUITE_TEST_ROOT="$DIR"
COLOURS="red-yellow blue-green black-white orange-purple cyan-magenta navy-gold teal-pink olive-white brown-skyblue gray-red lime-blue maroon-silver"
PICS=""
INPUTS=""
n=0
for c in $COLOURS; do
    "$CONVERT" -size 720x480 "gradient:$c" -fill white -draw "rectangle 100,200 300,260" -type truecolor "BMP3:$DIR/p$n.bmp"
    PICS="$PICS $DIR/p$n.bmp"
    INPUTS="$INPUTS -loop 1 -t 6 -framerate 25 -i $DIR/p$n.bmp"
    n=$((n + 1))
done
sox -n -r 48000 -c 2 -b 16 "$DIR/music.wav" synth 60 sine 440 vol 0.5
# xfade chain: the k-th join starts at 5k s, so each picture shows 5 s with a 1 s fade.
GRAPH="[0:v][1:v]xfade=transition=fade:duration=1:offset=5[x1]"
k=2
while [ "$k" -lt "$n" ]; do
    GRAPH="$GRAPH;[x$((k - 1))][$k:v]xfade=transition=fade:duration=1:offset=$((5 * k))[x$k]"
    k=$((k + 1))
done
GRAPH="$GRAPH;[x$((n - 1))]format=yuv420p[v]"

elapsed() {
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ff_show() {
    # shellcheck disable=SC2086
    ffmpeg -v error -y -filter_threads 1 $INPUTS -i "$DIR/music.wav" -filter_complex "$GRAPH" \
        -map "[v]" -map "$n:a" -t 60 -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M -maxrate 8M \
        -bufsize 1835k -g 15 -bf 2 -c:a mp2 -b:a 128k -ar 48000 -f dvd "$DIR/ff.mpg"
}

: >"$DIR/ratio"
i=0
while [ "$i" -lt "$RUNS" ]; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    t_ours=$(elapsed "$BIN" "$DIR/ours.mpg" 60 "$DIR/music.wav" $PICS)
    t_ff=$(elapsed ff_show)
    printf 'run %d: ours %.2f s, ffmpeg %.2f s\n' "$i" "$t_ours" "$t_ff"
    echo "$t_ff / $t_ours" | bc -l >>"$DIR/ratio"
done
printf 'median ratio %.2fx (ffmpeg time / ours)\n' "$(median <"$DIR/ratio")"
