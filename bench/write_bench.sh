#!/bin/sh
# Write benchmark: an image written disc-at-once through the recording library to the
# emulated recorder (a blank DVD-R whose store keeps nothing, closed at the end) against
# xorriso writing the same image disc-at-once to a pseudo-drive that keeps nothing
# (`xorriso -as cdrecord dev=stdio:/dev/null -dao`), and `cat` of the file to /dev/null,
# the floor of reading it. Whole processes in turn, the image in the page cache.
#
#   bench/write_bench.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
# WRITE_BENCH_MB sets the image size (default 4488 MiB: a full single-layer DVD-R). The image
# goes to a temporary folder that is removed. The figures are medians over the runs with
# their range (min-max) of seconds and CPU seconds (user + system), MiB/s at the median time,
# and the per-pair ratio ours/peer. BENCH_PIN (e.g. 7) runs every process on that processor
# (taskset). The load average is printed before and after. Peer: apt-get install xorriso
# (without it only `cat` is timed).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/write_bench
plugin=$build/bin/mmcdrive3.drv
[ -x "$bench" ] || { echo "missing $bench: build the write_bench target first" >&2; exit 2; }
[ -f "$plugin" ] || { echo "missing $plugin: build the mmcdrive3 target first" >&2; exit 2; }
xorriso=""
if command -v xorriso >/dev/null; then xorriso=xorriso; else echo "xorriso is missing (apt-get install xorriso): timing cat only" >&2; fi
mb=${WRITE_BENCH_MB:-4488}
. "$top/bench/pairs.sh"
bench_setup write-bench
echo "generating a $mb MiB image..."
head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/image.iso"
sync
cat "$work/image.iso" > /dev/null

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    rm -rf "$work/root"
    mkdir -p "$work/root"
    line=$(pair_timed ours env DVDSUITE_SETTINGS_ROOT="$work/root" "$bench" "$work/image.iso" "$plugin")
    grep -q "disc closed" "$work/ours.out" || { echo "ours left the disc open" >&2; exit 1; }
    if [ -n "$xorriso" ]; then
        line="$line $(pair_timed xorriso xorriso -as cdrecord dev=stdio:/dev/null -dao fs=64m stdio_sync=off "$work/image.iso")"
        grep -q "completed successfully" "$work/xorriso.out" || { echo "xorriso did not finish its write" >&2; exit 1; }
    fi
    line="$line $(pair_timed cat sh -c "cat '$work/image.iso' > /dev/null")"
    echo "$line" >> "$work/runs"
    i=$((i + 1))
done
if [ -n "$xorriso" ]; then
    pair_report "$mb MiB written disc-at-once ($(sed 's/.*= //' "$work/ours.out"))" "$mb" MiB ours xorriso cat
else
    pair_report "$mb MiB written disc-at-once" "$mb" MiB ours cat
fi
