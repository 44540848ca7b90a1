#!/bin/sh
# Build-and-write benchmark: a 5-minute PAL movie (ffmpeg's testsrc and a sine tone, MPEG-4
# video in AVI, so that both sides must encode) made into a DVD-Video disc image
#   - by the program: a project with the movie under a root menu, built by the writer dialog
#     (its encoders, vtsauthor) and written to an image by the recording library
#     (bin/writer_bench), and
#   - by public tools: ffmpeg -target pal-dvd, dvdauthor (one title) and xorriso -as mkisofs
#     (ISO 9660: the xorriso here makes no UDF).
# The two run in pairs, in alternating order, on the same cores; the script prints every pair,
# the medians and the load average before and after.
#
#   bench/writer_bench.sh [BUILD_DIR]     (default: build)
# WRITER_BENCH_RUNS sets the number of pairs (default 3), WRITER_BENCH_SECONDS the movie's
# length (default 300), WRITER_BENCH_CPUS the cores (default 0,1).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/writer_bench
[ -x "$bench" ] || { echo "missing $bench: build the writer_bench target first" >&2; exit 2; }
for tool in ffmpeg dvdauthor xorriso lsdvd; do
  command -v $tool > /dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 2; }
done
runs=${WRITER_BENCH_RUNS:-3}
seconds=${WRITER_BENCH_SECONDS:-300}
cpus=${WRITER_BENCH_CPUS:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/writer-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "making a ${seconds}-second source..."
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v mpeg4 -q:v 3 -c:a pcm_s16le "$work/source.avi"

now() { date +%s.%N; }
program() {
  rm -rf "$work/p" && mkdir -p "$work/p"
  s=$(now)
  # The settings root holds the recorder's set-up (scsi.ini) that the bench writes there.
  DVDSUITE_SETTINGS_ROOT="$work/p" DVDSUITE_TEST_ROOT="$work/p" \
    taskset -c "$cpus" "$bench" "$work/source.avi" "$work/p" "$work/p/disc.img" > "$work/p.log" 2>&1 ||
    { cat "$work/p.log" >&2; echo "the program's run failed" >&2; exit 1; }
  e=$(now)
  lsdvd "$work/p/disc.img" 2> /dev/null | grep -q "Title: 01" || { echo "the program's image has no title" >&2; exit 1; }
  echo "$s $e" | awk '{ printf "%.2f", $2 - $1 }'
}
tools() {
  rm -rf "$work/t" && mkdir -p "$work/t"
  s=$(now)
  taskset -c "$cpus" ffmpeg -loglevel error -y -i "$work/source.avi" -target pal-dvd -aspect 4:3 "$work/t/movie.mpg"
  VIDEO_FORMAT=PAL taskset -c "$cpus" dvdauthor -o "$work/t/dvd" -t "$work/t/movie.mpg" > /dev/null 2>&1
  VIDEO_FORMAT=PAL taskset -c "$cpus" dvdauthor -o "$work/t/dvd" -T > /dev/null 2>&1
  # This xorriso writes ISO 9660 (with Rock Ridge) only: its mkisofs emulation has neither
  # -dvd-video nor -udf, so its image is lighter work than a UDF DVD-Video volume and lsdvd
  # cannot read it; the VIDEO_TS files in it are checked instead.
  taskset -c "$cpus" xorriso -as mkisofs -quiet -V DVD -o "$work/t/disc.img" "$work/t/dvd" > /dev/null 2>&1
  e=$(now)
  xorriso -indev "$work/t/disc.img" -find /VIDEO_TS -name VTS_01_1.VOB 2> /dev/null | grep -q VTS_01_1 ||
    { echo "the tools' image has no title set" >&2; exit 1; }
  echo "$s $e" | awk '{ printf "%.2f", $2 - $1 }'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/pairs"
i=1
while [ $i -le "$runs" ]; do
  if [ $((i % 2)) -eq 1 ]; then p=$(program); t=$(tools); else t=$(tools); p=$(program); fi
  echo "pair $i: program $p s, tools $t s"
  echo "$p $t" >> "$work/pairs"
  i=$((i + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pm=$(cut -d' ' -f1 "$work/pairs" | median)
tm=$(cut -d' ' -f2 "$work/pairs" | median)
echo "median: program $pm s, tools $tm s (${seconds}-second PAL movie, cores $cpus)" |
  awk -v p="$pm" -v t="$tm" '{ printf "%s, ratio %.2f\n", $0, p / t }'
