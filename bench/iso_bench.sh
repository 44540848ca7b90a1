#!/bin/sh
# Image-building benchmark: the disc-image builders (bench/iso_bench) against
# `genisoimage -J` and `xorriso -as mkisofs -J` on the same generated tree of many files.
#
#   bench/iso_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# Size of the tree: ISO_BENCH_FOLDERS (default 200), ISO_BENCH_FILES per folder (100),
# ISO_BENCH_FILE_KB (32). The tree and images go to a temporary folder that is removed.
# Each run times the three builders in turn as whole processes (/usr/bin/time); a builder
# missing from the machine is left out. The figures are medians over the runs with their
# range (min-max): seconds, CPU seconds (user + system) and the per-run ratio of our time to
# each peer's (below 1 when ours is faster). BENCH_PIN (e.g. 7) runs every builder on that
# processor (taskset). The load average is printed before and after the runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/iso_bench
[ -x "$bench" ] || { echo "missing $bench: build the iso_bench target first" >&2; exit 2; }
command -v bc >/dev/null || { echo "bc is needed" >&2; exit 2; }
peers=""
command -v genisoimage >/dev/null && peers="$peers genisoimage"
command -v xorriso >/dev/null && peers="$peers xorriso"
[ -n "$peers" ] || { echo "genisoimage or xorriso is needed (apt-get install genisoimage xorriso)" >&2; exit 2; }
pin=""
if [ -n "${BENCH_PIN:-}" ]; then pin="taskset -c $BENCH_PIN"; fi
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
# Warm the page cache so every builder reads from memory.
cat "$src"/*/sub/* > /dev/null

timed() {  # prints "wall cpu"
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$work/cpu" $pin "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc -l) $(awk '{print $1 + $2}' "$work/cpu")"
}
build_one() {  # name -> "wall cpu"; each image replaces the last, so the disc holds one at a time
  rm -f "$work/image.iso"
  case "$1" in
    ours) timed "$bench" "$src" "$work/image.iso" ;;
    genisoimage) timed genisoimage -quiet -J -o "$work/image.iso" "$src" ;;
    xorriso) timed xorriso -as mkisofs -quiet -J -o "$work/image.iso" "$src" ;;
  esac
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }
loadStart=$(cut -d' ' -f1-3 /proc/loadavg)
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
  line="$(build_one ours)"
  for p in $peers; do line="$line $(build_one "$p")"; done
  echo "$line" >> "$work/runs"
  i=$((i + 1))
done
col() { awk "{print $1}" "$work/runs" | median; }
rng() { awk "{print $1}" "$work/runs" | spread; }
echo "$((folders * per)) files, medians (min-max) of $runs runs in turn, load $loadStart -> $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-12s %6.2f s (%s)  %5.2f s CPU\n' ours "$(col '$1')" "$(rng '$1')" "$(col '$2')"
k=3
for p in $peers; do
  printf '  %-12s %6.2f s (%s)  %5.2f s CPU   ours/it: time %.2f (%s), CPU %.2f (%s)\n' "$p" "$(col "\$$k")" \
    "$(rng "\$$k")" "$(col "\$$((k + 1))")" "$(col "\$1 / \$$k")" "$(rng "\$1 / \$$k")" \
    "$(col "\$2 / \$$((k + 1))")" "$(rng "\$2 / \$$((k + 1))")"
  k=$((k + 2))
done
