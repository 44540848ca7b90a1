#!/bin/sh
# BD UDF benchmark: the UDF 2.50 builder (bench/udfbd_bench) against `mkudffs` making an
# empty UDF 2.50 volume of the same size plus the copy of every file's bytes into it.
# (Copying files into the mkudffs volume needs the kernel's UDF driver and a loop mount,
# which a build machine seldom offers; the copy is timed as `cat` of the tree into one
# file: the bytes a copy-in writes, without the file system's own bookkeeping.) Both sides
# end with `sync` of what they wrote, so the image's bytes are on the storage.
#
#   bench/udfbd_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# Size of the tree: UDFBD_BENCH_FOLDERS (default 200) x UDFBD_BENCH_FILES (100) files of
# UDFBD_BENCH_FILE_KB (210) KiB: 20,000 files, about 4 GiB. Everything goes to a temporary
# folder that is removed. Each pair times ours, then mkudffs + copy, as whole processes
# (/usr/bin/time; the tools as one shell, so their CPU seconds add up), the tree read once
# before each side so that both start from the same page cache; the figures are medians
# (min-max) over the pairs of seconds and CPU seconds (user + system), and of the per-pair
# ratio ours/tools (below 1 when ours is faster). BENCH_PIN (e.g. 7) runs both on that
# processor (taskset). The load average is printed before and after. Our image must hold
# every file's bytes and be read by `udfinfo` as UDF 2.50 with every file; the copy must
# hold every byte.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/udfbd_bench
[ -x "$bench" ] || { echo "missing $bench: build the udfbd_bench target first" >&2; exit 2; }
for t in mkudffs udfinfo; do
  command -v $t >/dev/null || { echo "$t is needed (apt-get install udftools)" >&2; exit 2; }
done
. "$top/bench/pairs.sh"
bench_setup udfbd-bench
folders=${UDFBD_BENCH_FOLDERS:-200}
per=${UDFBD_BENCH_FILES:-100}
kb=${UDFBD_BENCH_FILE_KB:-210}
need=$(( folders * per * kb * 3 + 1048576 ))   # KiB: the tree and two images
avail=$(df -Pk "$work" | awk 'NR==2 {print $4}')
[ "$avail" -gt "$need" ] || { echo "need about $((need / 1024 / 1024)) GiB free in $work" >&2; exit 2; }
src=$work/tree
mkdir -p "$src"
echo "generating $folders folders x $per files of $kb KiB..."
head -c $((kb * 1024 * per)) /dev/urandom > "$work/blob"
d=0
while [ $d -lt $folders ]; do
  dir="$src/folder number $d"
  mkdir -p "$dir"
  split -b ${kb}k -d -a 5 --additional-suffix=.dat "$work/blob" "$dir/document file "
  d=$((d + 1))
done
rm -f "$work/blob"
sync
tree_bytes=$((folders * per * kb * 1024))

# The image's size in blocks, for mkudffs: from one untimed build of ours.
"$bench" "$src" "$work/ours.img" >/dev/null || { echo "udfbd_bench failed" >&2; exit 1; }
blocks=$(( $(stat -c %s "$work/ours.img") / 2048 ))
rm -f "$work/ours.img"

tools='truncate -s $(($2 * 2048)) "$1/theirs.img" &&
  mkudffs --media-type=bdr --udfrev=0x0250 --label=BENCH --blocksize=2048 "$1/theirs.img" "$2" >/dev/null &&
  cat "$3"/*/* >"$1/copy.bin" && sync "$1/theirs.img" "$1/copy.bin"'
load0=$(bench_load)
: >"$work/runs"
i=0
while [ $i -lt "$runs" ]; do
  rm -f "$work/ours.img" "$work/theirs.img" "$work/copy.bin"
  sync
  cat "$src"/*/* >/dev/null
  a=$(bench_timed ours sh -c '"$1" "$2" "$3" && sync "$3"' sh "$bench" "$src" "$work/ours.img")
  ours_size=$(stat -c %s "$work/ours.img")
  info=$(udfinfo "$work/ours.img" 2>&1) || { echo "udfinfo cannot read our image: $info" >&2; exit 1; }
  rm -f "$work/ours.img"
  sync
  cat "$src"/*/* >/dev/null
  b=$(bench_timed tools sh -c "$tools" sh "$work" "$blocks" "$src")
  echo "$a $b" >>"$work/runs"
  i=$((i + 1))
done
load1=$(bench_load)
echo "$info" | grep -q '^udfrev=2.50' || { echo "our image is not UDF 2.50: $info" >&2; exit 1; }
echo "$info" | grep -q "^numfiles=$((folders * per))\$" || { echo "our image lacks files: $info" >&2; exit 1; }
[ "$ours_size" -gt "$tree_bytes" ] || { echo "our image ($ours_size bytes) is smaller than the tree" >&2; exit 1; }
[ "$(stat -c %s "$work/copy.bin")" = "$tree_bytes" ] || { echo "the copy is not the tree's size" >&2; exit 1; }
echo "$((folders * per)) files, $tree_bytes bytes, image $blocks blocks, medians (min-max) of $runs pairs in turn," \
  "load $load0 -> $load1"
bench_report "$work/runs" ours "mkudffs + copy"
