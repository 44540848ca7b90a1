#!/bin/sh
# DVD-Video UDF benchmark: the UDF 1.02 builder (bench/udf_bench) against
# `genisoimage -dvd-video -udf` on the same generated VIDEO_TS folder.
#
#   bench/udf_bench.sh [BUILD_DIR]        (default: build)
# UDF_BENCH_GB (default 2): total size of the title VOBs, authored by dvdauthor from
# copies of one ffmpeg-made stream (parts of at most 1 GiB). Everything goes to a temporary folder
# that is removed; nothing is committed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/udf_bench
[ -x "$bench" ] || { echo "missing $bench: build the udf_bench target first" >&2; exit 2; }
for t in ffmpeg dvdauthor genisoimage bc; do
  command -v $t >/dev/null || { echo "$t is needed" >&2; exit 2; }
done
gb=${UDF_BENCH_GB:-2}
case $gb in ''|*[!0-9]*) echo "UDF_BENCH_GB must be a whole number of GiB" >&2; exit 2;; esac
[ "$gb" -ge 1 ] && [ "$gb" -le 9 ] || { echo "UDF_BENCH_GB must be 1 to 9" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/udf-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
need=$(( (gb * 3 + 1) * 1024 * 1024 ))   # KiB: the folder and two images
avail=$(df -Pk "$work" | awk 'NR==2 {print $4}')
[ "$avail" -gt "$need" ] || { echo "need about $((need / 1024 / 1024)) GiB free in $work" >&2; exit 2; }
cd "$work"
ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
  -t 240 -target pal-dvd -y a.mpg
# dvdauthor makes the title from copies of the stream, so the IFO files match the VOBs
# (genisoimage -dvd-video checks them); it splits the title VOBs at 1 GiB itself.
copies=$(( gb * 1024 * 1024 * 1024 / $(stat -c %s a.mpg) + 1 ))
[ "$copies" -le 250 ] || { echo "too many cells ($copies) for one title" >&2; exit 2; }
set --
i=0
while [ $i -lt $copies ]; do ln -s a.mpg "c$i.mpg"; set -- "$@" "c$i.mpg"; i=$((i + 1)); done
echo "authoring $copies copies of a $(stat -c %s a.mpg)-byte stream..."
VIDEO_FORMAT=PAL dvdauthor -o dvd -t "$@" >/dev/null 2>&1 || { echo "dvdauthor failed" >&2; exit 1; }
VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null 2>&1 || { echo "dvdauthor -T failed" >&2; exit 1; }
v=dvd/VIDEO_TS
rm -f a.mpg c*.mpg
echo "VIDEO_TS: $(du -sh "$v" | cut -f1)"
sync
cat "$v"/* > /dev/null   # warm the page cache for both builders

now() { date +%s.%N; }
t0=$(now)
"$bench" "$work/$v" "$work/ours.img" >/dev/null || { echo "udf_bench failed" >&2; exit 1; }
sync
t1=$(now)
genisoimage -quiet -dvd-video -udf -o "$work/genisoimage.img" "$work/dvd" || { echo "genisoimage failed" >&2; exit 1; }
sync
t2=$(now)
ours=$(echo "$t1 - $t0" | bc)
theirs=$(echo "$t2 - $t1" | bc)
echo "ours:        $ours s ($(stat -c %s "$work/ours.img") bytes)"
echo "genisoimage: $theirs s ($(stat -c %s "$work/genisoimage.img") bytes)"
echo "ratio (ours / genisoimage): $(echo "scale=3; $ours / $theirs" | bc)"
