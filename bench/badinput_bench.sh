#!/bin/bash
# What crafted inputs cost, against the rule that no input under 1 MB costs more than 2 s of
# CPU or 256 MB: runs badinput_bench's modes (by default the picture readers: the decoders
# in full and into a 64x48 box, the program's picture class loading and fitting, crafted
# movies through the media probe and grab, the program's own files, and crafted program
# streams through the probe, the demultiplexer and the VOB analysis),
# each input in a child of its own, and marks every line over either figure, and every case
# that did not reach the reader it names (its figures measure nothing there). The inputs are
# made by badinput_bench itself (`badinput_bench write DIR` writes the pictures out).
#   bench/badinput_bench.sh [build dir] [modes...]
# Use a release build (RelWithDebInfo or Release): the sanitizers' figures say nothing here.
# CPU time grows with the load on the rest of the machine; run it on a quiet one.
set -eu
BUILD=${1:-build}
shift || true
MODES=("$@")
[ ${#MODES[@]} -gt 0 ] || MODES=(pictures dib stills movies project media)
BIN="$BUILD/bin/badinput_bench"
[ -x "$BIN" ] || { echo "build $BIN first (cmake --build $BUILD --target badinput_bench)"; exit 1; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
case "$type" in Release|RelWithDebInfo) ;; *) echo "note: $BUILD is a '$type' build, not a release one" ;; esac
over=0
missed=0
for mode in "${MODES[@]}"; do
    echo "== $mode"
    # Lines: NAME BYTES bytes status N cpu S s (sys S) peak M MB
    while IFS= read -r line; do
        cpu=$(sed -n 's/.* cpu *\([0-9.]*\) s.*/\1/p' <<< "$line")
        peak=$(sed -n 's/.* peak *\([0-9.]*\) MB.*/\1/p' <<< "$line")
        mark=""
        if [ -n "$cpu" ] && [ -n "$peak" ] && awk -v c="$cpu" -v p="$peak" 'BEGIN { exit !(c >= 2 || p >= 256) }'; then
            mark="  <-- OVER"
            over=$((over + 1))
        fi
        if [[ "$line" == *"NOT REACHED"* ]]; then
            mark="$mark  <-- MISSED"
            missed=$((missed + 1))
        fi
        echo "$line$mark"
    done < <("$BIN" "$mode" 2>/dev/null)
done
echo "inputs over 2 s or 256 MB: $over"
echo "cases that did not reach their reader: $missed"
[ "$over" -eq 0 ] && [ "$missed" -eq 0 ]
