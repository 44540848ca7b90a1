#!/bin/sh
# Program-stream demultiplexer: a generated NTSC DVD program stream of about 1 GB split into
# its video and audio elementary streams (and the timing file) by `demux_bench once`, against
# ffmpeg copying the same two streams out (`-map 0:v:0 -c copy -f mpeg2video`, `-map 0:a:0
# -c copy -f ac3`, one thread), and against a plain copy of the file (`cat`) as the floor any
# splitter must pay. Ours flushes its outputs to the disk (fsync), so ffmpeg's run and the copy
# end with `sync` of their files.
#
#   bench/demux_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# The source: 90 s of testsrc2 with noise at 9 Mbit/s and a 440 Hz tone in AC-3
# (`-target ntsc-dvd`), DEMUX_BENCH_COPIES times over (default 10, about 100 MB each). Each
# round times ours, ffmpeg and the copy in turn as whole processes (/usr/bin/time); the
# figures are medians (min-max) over the rounds of seconds and CPU seconds (user + system),
# and of the per-round ratio of our time to each other's (below 1 when ours is faster), with
# the rate in MB/s of the source. BENCH_PIN (e.g. 7) runs all on that processor (taskset).
# The load average is printed before and after. The video streams of ours and of ffmpeg must
# be the same size, and the audio within 1 %.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/demux_bench
[ -x "$bench" ] || { echo "missing $bench: build the demux_bench target first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup demux-bench
copies=${DEMUX_BENCH_COPIES:-10}
echo "making a program stream of $copies x 90 s..."
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=720x480:rate=30000/1001,noise=alls=30:allf=t" \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 90 -target ntsc-dvd -b:v 9M "$work/part.mpg"
i=0
while [ $i -lt "$copies" ]; do cat "$work/part.mpg"; i=$((i + 1)); done >"$work/source.mpg"
rm "$work/part.mpg"
sync
cat "$work/source.mpg" >/dev/null
bytes=$(stat -c %s "$work/source.mpg")

load0=$(bench_load)
: >"$work/runs"
i=0
while [ $i -lt "$runs" ]; do
  rm -rf "$work/ours" "$work/ff" "$work/copy.bin"
  mkdir -p "$work/ours" "$work/ff"
  a=$(bench_timed ours "$bench" once "$work/source.mpg" "$work/ours")
  b=$(bench_timed ffmpeg sh -c 'ffmpeg -nostdin -v error -threads 1 -i "$1" -map 0:v:0 -c copy -f mpeg2video "$2/v.m2v" \
    -map 0:a:0 -c copy -f ac3 "$2/a.ac3" && sync "$2/v.m2v" "$2/a.ac3"' sh "$work/source.mpg" "$work/ff")
  c=$(bench_timed copy sh -c 'cat "$1" >"$2" && sync "$2"' sh "$work/source.mpg" "$work/copy.bin")
  echo "$a $b $c" >>"$work/runs"
  i=$((i + 1))
done
load1=$(bench_load)
vo=$(stat -c %s "$work/ours/bench.m2v")
vf=$(stat -c %s "$work/ff/v.m2v")
ao=$(stat -c %s "$work/ours/bench.aud")
af=$(stat -c %s "$work/ff/a.ac3")
[ "$vo" = "$vf" ] || { echo "video streams differ: ours $vo bytes, ffmpeg $vf" >&2; exit 1; }
[ "$(echo "($ao - $af)^2 < ($af / 100)^2" | bc)" = 1 ] || { echo "audio streams differ: $ao against $af" >&2; exit 1; }
echo "$bytes bytes of program stream, medians (min-max) of $runs rounds in turn, load $load0 -> $load1"
echo "  video $vo bytes from both; audio ours $ao, ffmpeg $af bytes"
bench_report "$work/runs" ours "ffmpeg -c copy + sync" "cat + sync"
for k in 1 3 5; do
  printf '  %.0f MB/s' "$(awk "{print $bytes / 1e6 / \$$k}" "$work/runs" | bench_median)"
done
echo "  (ours, ffmpeg, copy)"
