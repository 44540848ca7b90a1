#!/bin/sh
# Raw Mode 1 CD sector encoding as whole processes: `cdsector_bench encode` turns an image
# of 2048-byte blocks into 2352-byte sectors (sync, header, EDC, P/Q parity) written to a
# file, the way the recorder's write path encodes a data track for a raw-mode drive.
#
#   bench/cdsector_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# CDSECTOR_BENCH_MB sets the image size (default 650 MiB, a full CD). No Debian tool encodes
# user data into raw sectors (bchunk, iat and ccd2iso convert the other way, raw sectors to
# an ISO image), so there is no peer: each pair times ours and `cat` of the same image to a
# file in the same folder, the floor of reading and writing the bytes. The figures are
# medians over the runs with their range (min-max) of seconds and CPU seconds (user +
# system). BENCH_PIN (e.g. 7) runs both on that processor (taskset). The load average is
# printed before and after. With bchunk installed (apt-get install bchunk) the sectors'
# user data is checked against the image; otherwise the sizes and the first sync pattern.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/cdsector_bench
[ -x "$bench" ] || { echo "missing $bench: build the cdsector_bench target first" >&2; exit 2; }
mb=${CDSECTOR_BENCH_MB:-650}
. "$top/bench/pairs.sh"
bench_setup cdsector-bench
head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/image.iso"
cat "$work/image.iso" > /dev/null
blocks=$((mb * 512))

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    rm -f "$work/out.bin" "$work/copy.iso"
    a=$(pair_timed ours "$bench" encode "$work/image.iso" "$work/out.bin")
    [ "$(stat -c %s "$work/out.bin")" -eq $((blocks * 2352)) ] || { echo "ours wrote a wrong size" >&2; exit 1; }
    rm -f "$work/out.bin"
    b=$(pair_timed cat sh -c "cat '$work/image.iso' > '$work/copy.iso'")
    echo "$a $b" >> "$work/runs"
    i=$((i + 1))
done
"$bench" encode "$work/image.iso" "$work/out.bin" >/dev/null
[ "$(head -c 12 "$work/out.bin" | od -An -tx1 | tr -d ' \n')" = 00ffffffffffffffffffff00 ] ||
    { echo "the first sector has no sync pattern" >&2; exit 1; }
if command -v bchunk >/dev/null; then
    printf 'FILE "out.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' > "$work/out.cue"
    (cd "$work" && bchunk out.bin out.cue back >/dev/null)
    cmp "$work/image.iso" "$work/back01.iso" || { echo "the sectors' user data differs from the image" >&2; exit 1; }
    check="user data read back by bchunk equals the image"
else
    check="sizes and sync checked (install bchunk to compare the user data)"
fi
pair_report "raw Mode 1 encoding of $mb MiB ($blocks blocks) to a file; $check" "$mb" MiB ours cat
