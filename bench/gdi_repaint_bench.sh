#!/bin/sh
# GDI repaint of a 1024x768 window as whole processes: `gdi_repaint_bench FRAMES` paints the
# skinned window FRAMES times into a memory DC (background, skin bitmaps copied and
# stretched, masked sprites, framed boxes, lines of Japanese and Latin text).
#
#   bench/gdi_repaint_bench.sh [BUILD_DIR] [RUNS] [FRAMES]     (defaults: build, 5, 500)
# No Debian tool paints through this drawing interface, so there is no peer: each pair times
# the program painting FRAMES frames and the same program painting one, and the figure per
# frame is the difference over FRAMES - 1 (the start-up, font loading and first paint
# removed). The figures are medians over the runs with their range (min-max) of seconds and
# CPU seconds (user + system). BENCH_PIN (e.g. 7) runs both on that processor (taskset). The
# load average is printed before and after.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
frames=${3:-500}
bench=$build/bin/gdi_repaint_bench
[ -x "$bench" ] || { echo "missing $bench: build the gdi_repaint_bench target first" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup gdi-bench

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    a=$(pair_timed frames "$bench" "$frames")
    grep -q "($frames frames)" "$work/frames.out" || { echo "the program did not paint $frames frames" >&2; exit 1; }
    b=$(pair_timed one "$bench" 1)
    echo "$a $b" >> "$work/runs"
    i=$((i + 1))
done
pair_report "repaint of 1024x768, $frames frames against one" 0 - "$frames-frames" one-frame
printf '  per frame, net of the one-frame run: %.3f ms (%s ms), CPU %.3f ms\n' \
    "$(pair_col "(\$1 - \$3) * 1000 / ($frames - 1)")" "$(pair_rng "(\$1 - \$3) * 1000 / ($frames - 1)")" \
    "$(pair_col "(\$2 - \$4) * 1000 / ($frames - 1)")"
