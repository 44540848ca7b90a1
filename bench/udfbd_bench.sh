#!/bin/sh
# BD UDF benchmark: the UDF 2.50 builder (bench/udfbd_bench) against `mkudffs` making an
# empty UDF 2.50 volume of the same size plus the copy of every file's bytes into it.
# (Copying files into the mkudffs volume needs the kernel's UDF driver and a loop mount,
# which a build machine seldom offers; the copy is timed as `cat` of the tree into one
# file: the bytes a copy-in writes, without the file system's own bookkeeping.)
#
#   bench/udfbd_bench.sh [BUILD_DIR]        (default: build)
# Size of the tree: UDFBD_BENCH_FOLDERS (default 200) x UDFBD_BENCH_FILES (100) files of
# UDFBD_BENCH_FILE_KB (210) KiB: 20,000 files, about 4 GiB. Everything goes to a temporary
# folder that is removed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/udfbd_bench
[ -x "$bench" ] || { echo "missing $bench: build the udfbd_bench target first" >&2; exit 2; }
for t in mkudffs bc; do
  command -v $t >/dev/null || { echo "$t is needed (apt-get install udftools bc)" >&2; exit 2; }
done
folders=${UDFBD_BENCH_FOLDERS:-200}
per=${UDFBD_BENCH_FILES:-100}
kb=${UDFBD_BENCH_FILE_KB:-210}
work=$(mktemp -d "${TMPDIR:-/tmp}/udfbd-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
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

now() { date +%s.%N; }
cat "$src"/*/* > /dev/null   # warm the page cache (as far as it holds) for both
t0=$(now)
"$bench" "$src" "$work/ours.img" || { echo "udfbd_bench failed" >&2; exit 1; }
sync
t1=$(now)
blocks=$(( $(stat -c %s "$work/ours.img") / 2048 ))
rm -f "$work/ours.img"
sync
cat "$src"/*/* > /dev/null
t2=$(now)
truncate -s $((blocks * 2048)) "$work/theirs.img"
mkudffs --media-type=bdr --udfrev=0x0250 --label=BENCH --blocksize=2048 "$work/theirs.img" "$blocks" >/dev/null \
  || { echo "mkudffs failed" >&2; exit 1; }
cat "$src"/*/* > "$work/copy.bin"
sync
t3=$(now)
ours=$(echo "$t1 - $t0" | bc)
theirs=$(echo "$t3 - $t2" | bc)
echo "ours:            $ours s ($blocks blocks)"
echo "mkudffs + copy:  $theirs s"
echo "ratio (ours / mkudffs + copy): $(echo "scale=3; $ours / $theirs" | bc)"
