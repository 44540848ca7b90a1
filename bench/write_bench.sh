#!/bin/sh
# Write benchmark: an image written through the recording library to the emulated recorder
# (a blank DVD-R whose store keeps nothing) against reading the same file with `cat`.
#
#   bench/write_bench.sh [BUILD_DIR]      (default: build)
# WRITE_BENCH_MB sets the image size (default 4488 MiB: a full single-layer DVD-R). The image
# goes to a temporary folder that is removed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/write_bench
plugin=$build/bin/mmcdrive3.drv
[ -x "$bench" ] || { echo "missing $bench: build the write_bench target first" >&2; exit 2; }
[ -f "$plugin" ] || { echo "missing $plugin: build the mmcdrive3 target first" >&2; exit 2; }
mb=${WRITE_BENCH_MB:-4488}
work=$(mktemp -d "${TMPDIR:-/tmp}/write-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
echo "generating a $mb MiB image..."
head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/image.iso"
sync
# Read once so that the timed `cat` and the write both read from the page cache.
cat "$work/image.iso" > /dev/null
start=$(date +%s.%N)
cat "$work/image.iso" > /dev/null
end=$(date +%s.%N)
echo "$mb $start $end" | awk '{ printf "cat:         %d MiB in %.2f s = %.1f MiB/s\n", $1, $3 - $2, $1 / ($3 - $2) }'
mkdir -p "$work/root"
DVDSUITE_SETTINGS_ROOT="$work/root" "$bench" "$work/image.iso" "$plugin"
