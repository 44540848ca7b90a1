#!/bin/sh
# Rendering an editing timeline: a 60 s 720x480 29.97 frames/s MPEG-2 program stream (ffmpeg
# testsrc2 at 6 Mbit/s) placed on two tracks, its first half on one and the rest (from one
# second earlier) on the other, with a one-second crossfade between them, rendered to 32-bit
# BGRA frames with no clock by the render engine into a Null Renderer
# (`timeline_bench once CLIP SECONDS`), against ffmpeg doing the same edit into its null
# muxer: the file opened twice (0-30 s and from 29 s), both decoded, `xfade` over the
# overlapping second, the result converted to BGRA (`-pix_fmt bgra`), one decoding and one
# filter thread. ffmpeg crossfades in YUV before the conversion, ours in RGB after it.
#
#   bench/timeline_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# TIMELINE_BENCH_SECONDS sets the length (default 60). Each pair times ours, then ffmpeg, as
# whole processes (/usr/bin/time); the figures are medians (min-max) over the pairs of
# seconds and CPU seconds (user + system), of the frame rates, and of the per-pair ratio
# ours/ffmpeg (below 1 when ours is faster). BENCH_PIN (e.g. 7) runs both on that processor
# (taskset). The load average is printed before and after. Both must deliver the timeline's
# frames (within two of each other).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/timeline_bench
[ -x "$bench" ] || { echo "missing $bench: build the timeline_bench target first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 2; }
. "$top/bench/paired_runs.sh"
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
    "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]xfade=transition=fade:duration=1:offset=$((half - 1))" \
    -pix_fmt bgra -f null -)
  fo=$(sed -n 's/^frames: //p' "$work/ours.out")
  ff=$(sed -n 's/^frame=//p' "$work/progress" | tail -1)
  [ $(( (fo - ff) * (fo - ff) )) -le 4 ] || { echo "frames differ: ours $fo, ffmpeg $ff" >&2; exit 1; }
  echo "$a $b" >>"$work/runs"
  echo "$fo $ff" >>"$work/frames"
  i=$((i + 1))
done
load1=$(bench_load)
echo "$seconds s timeline, two tracks with a crossfade, to BGRA; medians (min-max) of $runs pairs in turn," \
  "load $load0 -> $load1"
read -r fo ff <"$work/frames"
printf '  frames: ours %s, ffmpeg %s; frame rates: ours %.1f, ffmpeg %.1f\n' "$fo" "$ff" \
  "$(awk "{print $fo / \$1}" "$work/runs" | bench_median)" "$(awk "{print $ff / \$3}" "$work/runs" | bench_median)"
bench_report "$work/runs" ours "ffmpeg -threads 1"
