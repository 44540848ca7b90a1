#!/bin/sh
# Thumbnails as whole processes: 100 pictures of 56x42 taken at times spread over a
# 1920x1080 MPEG-2 program stream, by `vlmediadet_bench grab` (one media detector, one
# open, 100 grabs) against 100 runs of `ffmpeg -ss t -i file -frames:v 1 -vf scale=56:42`
# to raw BGR (the same pictures; ffmpeg cannot take several seeks in one run), timed as one
# shell running them in turn. Both decode with libavcodec's automatic thread count (one
# thread a processor the process may use: one under BENCH_PIN).
#
#   bench/vlmediadet_bench.sh [BUILD_DIR] [RUNS] [SECONDS]     (defaults: build, 5, 30)
# The stream (testsrc2 at 25 frames/s, 12 Mbit/s, a GOP of 12, made once by ffmpeg) goes to
# a temporary folder that is removed. Every grab must succeed on both sides (ours prints a
# check sum of its pictures; each ffmpeg run must write 56x42x3 bytes). The figures are
# medians over the runs with their range (min-max) of seconds and CPU seconds (user +
# system), and the per-pair ratio ours/peer. BENCH_PIN (e.g. 7) runs every process on that
# processor (taskset). The load average is printed before and after. Peer: apt-get install
# ffmpeg.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
seconds=${3:-30}
bench=$build/bin/vlmediadet_bench
[ -x "$bench" ] || { echo "missing $bench: build the vlmediadet_bench target first" >&2; exit 2; }
for tool in ffmpeg bc; do
    command -v $tool >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 2; }
done
. "$top/bench/pairs.sh"
bench_setup thumbs-bench
file=$work/movie.mpg
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" -c:v mpeg2video -b:v 12M -g 12 \
    -f vob "$file" </dev/null
# The peer's 100 runs, at the times ours uses: (SECONDS - 1) x i / 100.
{
    echo 'set -e'
    i=0
    while [ $i -lt 100 ]; do
        t=$(echo "$i" | awk -v s="$seconds" '{printf "%.3f", (s - 1) * $1 / 100}')
        echo "ffmpeg -v error -y -ss $t -i '$file' -frames:v 1 -vf scale=56:42 -f rawvideo -pix_fmt bgr24 '$work/t.bgr' </dev/null"
        echo "[ \$(stat -c %s '$work/t.bgr') -eq 7056 ] || { echo 'no picture at $t s'; exit 1; }"
        i=$((i + 1))
    done
} > "$work/peer.sh"

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    a=$(pair_timed ours env DVDSUITE_SETTINGS_ROOT="$work/settings" "$bench" grab "$file" "$seconds")
    grep -q "^100 pictures" "$work/ours.out" || { echo "ours did not take 100 pictures" >&2; exit 1; }
    b=$(pair_timed ffmpeg sh "$work/peer.sh")
    echo "$a $b" >> "$work/runs"
    i=$((i + 1))
done
pair_report "100 thumbnails of 56x42 from a $seconds s 1920x1080 MPEG-2 program stream ($(cat "$work/ours.out"))" 0 - ours ffmpeg
