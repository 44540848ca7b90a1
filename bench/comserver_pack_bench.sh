#!/bin/sh
# Packing 1920x1080 planar 4:2:0 frames to YVYU 4:2:2 (what the container reader hands on
# for Plyx files) as whole processes: `comserver_pack_bench pack` (its vector routine, and
# its plain code as a third side) against ffmpeg's libswscale `yuv420p` -> `yvyu422` with
# nearest-sample chroma (`-sws_flags neighbor`, one thread), file to file on the same input.
#
#   bench/comserver_pack_bench.sh [BUILD_DIR] [RUNS] [FRAMES]     (defaults: build, 5, 100)
# The input, FRAMES frames of testsrc2 made once by ffmpeg, and the outputs go to a temporary
# folder that is removed; all three outputs must be the same bytes. The figures are medians
# over the runs with their range (min-max) of seconds and CPU seconds (user + system),
# frames/s at the median time, and the per-pair ratio ours/peer. BENCH_PIN (e.g. 7) runs
# every process on that processor (taskset). The load average is printed before and after.
# Peer: apt-get install ffmpeg.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
frames=${3:-100}
bench=$build/bin/comserver_pack_bench
[ -x "$bench" ] || { echo "missing $bench: build the comserver_pack_bench target first" >&2; exit 2; }
for tool in ffmpeg bc; do
    command -v $tool >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 2; }
done
. "$top/bench/pairs.sh"
bench_setup pack-bench
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$work/in.yuv"
cat "$work/in.yuv" > /dev/null
size=$((1920 * 1080 * 2 * frames))

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    rm -f "$work"/out*.yuv
    a=$(pair_timed ours "$bench" pack "$work/in.yuv" "$work/out.yuv" vector)
    b=$(pair_timed ffmpeg ffmpeg -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv420p -s 1920x1080 \
        -i "$work/in.yuv" -sws_flags neighbor -pix_fmt yvyu422 -f rawvideo -y "$work/out_ff.yuv")
    c=$(pair_timed plain "$bench" pack "$work/in.yuv" "$work/out_plain.yuv" plain)
    [ "$(stat -c %s "$work/out.yuv")" -eq "$size" ] || { echo "ours wrote a wrong size" >&2; exit 1; }
    cmp -s "$work/out.yuv" "$work/out_ff.yuv" || { echo "ours and ffmpeg's frames differ" >&2; exit 1; }
    cmp -s "$work/out.yuv" "$work/out_plain.yuv" || { echo "the plain and vector frames differ" >&2; exit 1; }
    echo "$a $b $c" >> "$work/runs"
    i=$((i + 1))
done
pair_report "$frames frames 1920x1080 yuv420p -> yvyu422, file to file, the same bytes" "$frames" frames ours ffmpeg plain
