#!/bin/sh
# VOB multiplexing: ten minutes of NTSC DVD video (MPEG-2, made by ffmpeg from testsrc) and
# 192 kbit/s stereo AC-3 into one program stream, by the title multiplexer
# (`mux_bench once`) and by `mplex -f 8` (mjpegtools, apt-get install mjpegtools) on the same
# two elementary streams. Ours flushes the VOB to the disk (fsync) when it is done, so mplex's
# run is followed by `sync` of its file and both sides leave the bytes on the storage.
#
#   bench/mux_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# MUX_BENCH_SECONDS sets the length (default 600). Each pair times ours, then mplex, as whole
# processes (/usr/bin/time); the figures are medians (min-max) over the pairs of seconds and
# CPU seconds (user + system), and of the per-pair ratio ours/mplex (below 1 when ours is
# faster). BENCH_PIN (e.g. 7) runs both on that processor (taskset). The load average is
# printed before and after. Both VOBs are checked: ffprobe finds an MPEG-2 video and an AC-3
# stream lasting the whole length, and the sizes differ by less than 5 %. (The paths have no
# spaces: the VOB list is split on them.)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/mux_bench
[ -x "$bench" ] || { echo "missing $bench: build the mux_bench target first" >&2; exit 2; }
for t in ffmpeg ffprobe; do command -v $t >/dev/null || { echo "$t is needed (apt-get install ffmpeg)" >&2; exit 2; }; done
command -v mplex >/dev/null || { echo "mplex is needed (apt-get install mjpegtools)" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup mux-bench
seconds=${MUX_BENCH_SECONDS:-600}
echo "making $seconds s of NTSC video and AC-3..."
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t "$seconds" -target ntsc-dvd -bf 2 -g 12 \
  -an -f mpeg2video "$work/video.m2v"
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" -ac 2 -c:a ac3 -b:a 192k \
  -f ac3 "$work/audio.ac3"
cat "$work/video.m2v" "$work/audio.ac3" >/dev/null

check() {  # VOB files -> fails unless they hold the two streams for the whole length
  src="concat:$(echo "$@" | tr ' ' '|')"
  probe=$(ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 "$src" |
    grep -E '^(ac3|mpeg2video)$' | sort | tr '\n' ' ')
  [ "$probe" = "ac3 mpeg2video " ] || { echo "$1: streams '$probe'" >&2; exit 1; }
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$src")
  [ "$(echo "$d > $seconds - 1 && $d < $seconds + 2" | bc -l)" = 1 ] || { echo "$1: $d s" >&2; exit 1; }
}
load0=$(bench_load)
: >"$work/runs"
i=0
while [ $i -lt "$runs" ]; do
  rm -f "$work"/ours*.vob "$work/mplex.vob"
  a=$(bench_timed ours "$bench" once "$work/video.m2v" "$work/audio.ac3" "$work/ours.vob")
  b=$(bench_timed mplex sh -c 'mplex -v 0 -f 8 -o "$1" "$2" "$3" && sync "$1"' sh "$work/mplex.vob" \
    "$work/video.m2v" "$work/audio.ac3")
  echo "$a $b" >>"$work/runs"
  i=$((i + 1))
done
load1=$(bench_load)
# The multiplexer numbers its VOB files (ours00.vob, then a new one at each 1 GiB).
check "$work"/ours*.vob
check "$work/mplex.vob"
so=$(cat "$work"/ours*.vob | wc -c)
sm=$(stat -c %s "$work/mplex.vob")
[ "$(echo "($so - $sm)^2 < ($sm / 20)^2" | bc)" = 1 ] || { echo "VOB sizes differ: $so against $sm" >&2; exit 1; }
echo "$seconds s NTSC video + AC-3 into a VOB, medians (min-max) of $runs pairs in turn, load $load0 -> $load1"
echo "  VOB sizes: ours $so bytes, mplex $sm bytes"
bench_report "$work/runs" ours "mplex -f 8 + sync"
