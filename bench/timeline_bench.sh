#!/bin/sh
# Rendering an editing timeline: a 60 s 720x480 29.97 frames/s MPEG-2 program stream (ffmpeg
# testsrc2 at 6 Mbit/s) placed on two tracks, its first half on one and the rest (from one
# second earlier) on the other, with a one-second crossfade between them, rendered to 32-bit
# BGRA frames with no clock by the render engine into a Null Renderer
# (`timeline_bench once CLIP SECONDS`), against ffmpeg doing the same edit into its null
# muxer: the file opened twice (0-30 s and from 29 s), both decoded and converted to BGRA,
# `xfade` over the overlapping second, BGRA out (`-pix_fmt bgra`), one decoding and one
# filter thread. xfade takes planar pictures only: left to itself ffmpeg converts both
# tracks to YUV 4:4:4 and that to BGRA, twice as slow as the route taken here (each track
# to BGRA, then to planar RGB for xfade, which costs little). For scale, a third process:
# ffmpeg joining the two halves with `concat` and no crossfade (decoding and conversion only).
#
#   bench/timeline_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# TIMELINE_BENCH_SECONDS sets the length (default 60). Each pair times ours, then ffmpeg, as
# whole processes (/usr/bin/time); the figures are medians (min-max) over the pairs of
# seconds and CPU seconds (user + system), of the frame rates, and of the per-pair ratio
# ours/ffmpeg (below 1 when ours is faster). BENCH_PIN (e.g. 7) runs both on that processor
# (taskset). The load average is printed before and after. All must deliver the timeline's
# frames (within two of each other).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/timeline_bench
[ -x "$bench" ] || { echo "missing $bench: build the timeline_bench target first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup timeline-bench
seconds=${TIMELINE_BENCH_SECONDS:-60}
half=$((seconds / 2))
mkdir -p "$work/settings"
export DVDSUITE_SETTINGS_ROOT="$work/settings"
clip=$work/clip.mpg
echo "making $seconds s of 720x480 MPEG-2..."
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t "$seconds" -c:v mpeg2video -b:v 6M \
  -g 15 -bf 2 -pix_fmt yuv420p -an -f vob "$clip"
"$bench" once "$clip" 2 >/dev/null || { echo "timeline_bench failed" >&2; exit 1; }   # settings made once

load0=$(bench_load)
: >"$work/runs"
: >"$work/frames"
i=0
while [ $i -lt "$runs" ]; do
  a=$(bench_timed ours "$bench" once "$clip" "$seconds")
  b=$(bench_timed ffmpeg ffmpeg -nostdin -v error -nostats -progress "$work/progress" -threads 1 -t "$half" -i "$clip" \
    -threads 1 -ss $((half - 1)) -i "$clip" -filter_threads 1 -filter_complex \
    "[0:v]setpts=PTS-STARTPTS,format=bgra,format=gbrp[a];[1:v]setpts=PTS-STARTPTS,format=bgra,format=gbrp[b];[a][b]xfade=transition=fade:duration=1:offset=$((half - 1))" \
    -pix_fmt bgra -f null -)
  ff=$(sed -n 's/^frame=//p' "$work/progress" | tail -1)
  c=$(bench_timed concat ffmpeg -nostdin -v error -nostats -progress "$work/progress" -threads 1 -t "$half" -i "$clip" \
    -threads 1 -ss "$half" -i "$clip" -filter_threads 1 -filter_complex \
    "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]concat" -pix_fmt bgra -f null -)
  fc=$(sed -n 's/^frame=//p' "$work/progress" | tail -1)
  fo=$(sed -n 's/^frames: //p' "$work/ours.out")
  [ $(( (fo - ff) * (fo - ff) )) -le 4 ] || { echo "frames differ: ours $fo, ffmpeg $ff" >&2; exit 1; }
  [ $(( (fo - fc) * (fo - fc) )) -le 4 ] || { echo "frames differ: ours $fo, ffmpeg concat $fc" >&2; exit 1; }
  echo "$a $b $c" >>"$work/runs"
  echo "$fo $ff $fc" >>"$work/frames"
  i=$((i + 1))
done
load1=$(bench_load)
echo "$seconds s timeline, two tracks with a crossfade, to BGRA; medians (min-max) of $runs pairs in turn," \
  "load $load0 -> $load1"
read -r fo ff fc <"$work/frames"
printf '  frames: ours %s, ffmpeg %s and %s; frame rates: ours %.1f, ffmpeg %.1f, without the crossfade %.1f\n' \
  "$fo" "$ff" "$fc" "$(awk "{print $fo / \$1}" "$work/runs" | bench_median)" \
  "$(awk "{print $ff / \$3}" "$work/runs" | bench_median)" "$(awk "{print $fc / \$5}" "$work/runs" | bench_median)"
bench_report "$work/runs" ours "ffmpeg xfade" "ffmpeg concat, no fade"
