#!/bin/sh
# Image-building benchmark: the disc-image builders (bench/iso_bench) against
# `xorriso -as mkisofs -J` on the same generated tree of many files.
#
#   bench/iso_bench.sh [BUILD_DIR]        (default: build)
# Size of the tree: ISO_BENCH_FOLDERS (default 200), ISO_BENCH_FILES per folder (100),
# ISO_BENCH_FILE_KB (32). The tree and images go to a temporary folder that is removed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/iso_bench
[ -x "$bench" ] || { echo "missing $bench: build the iso_bench target first" >&2; exit 2; }
command -v xorriso >/dev/null || { echo "xorriso is needed (apt-get install xorriso)" >&2; exit 2; }
folders=${ISO_BENCH_FOLDERS:-200}
per=${ISO_BENCH_FILES:-100}
kb=${ISO_BENCH_FILE_KB:-32}
work=$(mktemp -d "${TMPDIR:-/tmp}/iso-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
src=$work/tree
mkdir -p "$src"
echo "generating $folders folders x $per files of $kb KiB..."
head -c $((kb * 1024 * per)) /dev/urandom > "$work/blob"
d=0
while [ $d -lt $folders ]; do
  dir="$src/folder number $d/sub"
  mkdir -p "$dir"
  split -b ${kb}k -d -a 5 --additional-suffix=.dat "$work/blob" "$dir/document file "
  d=$((d + 1))
done
sync
# Warm the page cache so both builders read from memory.
cat "$src"/*/sub/* > /dev/null

now() { date +%s.%N; }
t0=$(now)
"$bench" "$src" "$work/ours.iso"
t1=$(now)
xorriso -as mkisofs -quiet -J -o "$work/xorriso.iso" "$src" 2>/dev/null
t2=$(now)
ours=$(echo "$t1 - $t0" | bc)
theirs=$(echo "$t2 - $t1" | bc)
echo "ours:    $ours s ($(stat -c %s "$work/ours.iso") bytes)"
echo "xorriso: $theirs s ($(stat -c %s "$work/xorriso.iso") bytes)"
echo "ratio (ours / xorriso): $(echo "scale=3; $ours / $theirs" | bc)"
