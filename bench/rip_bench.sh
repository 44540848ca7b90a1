#!/bin/sh
# Ripping a whole audio CD as whole processes: `rip_bench rip` loads the disc of a .bin/.cue
# pair into the emulated reader (samples and all) and rips every block through the
# recording library's QKReadCDROM and romdrive into one WAV file, in the reader's ATAPI form
# and in the SCSI form with the vendor READ CD-DA. The peer does the same work without a
# drive: sox reads the disc's .bin as raw CD audio and writes the same WAV file. No Debian
# tool rips from this emulated reader (cdparanoia, cdda2wav and icedax need a kernel
# device). `cat` of the .bin to /dev/null is timed as the floor of reading it, and
# `rip_bench load` (the emulated reader loading the disc and nothing else: a cost of the test
# device, which keeps the samples in its memory, that a real reader does not have) so that
# ours can be told apart from it (their difference from pair to pair is too noisy to
# subtract: the load's time varies by half from run to run).
#
#   bench/rip_bench.sh [BUILD_DIR] [RUNS] [MINUTES] [FORMS]    (defaults: build, 5, 74, "atapi scsi")
# The disc (a sine per channel made by sox, 16-bit little-endian stereo at 44.1 kHz) and the
# WAV files go to a temporary folder that is removed; both WAV files must hold the .bin's
# samples byte for byte. The figures are medians over the runs with their range (min-max) of
# seconds and CPU seconds (user + system), MB/s at the median time, and the per-pair ratio
# ours/peer. Ours also prints the seconds of the rip alone (QKReadCDROM, without starting
# and loading the disc). BENCH_PIN (e.g. 7) runs every process on that processor (taskset).
# The load average is printed before and after. Peer: apt-get install sox.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
minutes=${3:-74}
forms=${4:-atapi scsi}
bench=$build/bin/rip_bench
[ -x "$bench" ] || { echo "missing $bench: build the rip_bench target first" >&2; exit 2; }
[ -f "$build/bin/romdrive.drv" ] || [ -n "$(ls "$build"/bin/romdrive* 2>/dev/null)" ] ||
    { echo "build the romdrive target first" >&2; exit 2; }
for tool in sox bc; do
    command -v $tool >/dev/null || { echo "$tool is needed (apt-get install sox bc)" >&2; exit 2; }
done
. "$top/bench/pairs.sh"
bench_setup rip-bench
sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/disc.bin" synth $((minutes * 60)) sine 440 sine 660 vol 0.5
printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > "$work/disc.cue"
bytes=$(stat -c %s "$work/disc.bin")
mb=$(echo "$bytes / 1000000" | bc -l)
cat "$work/disc.bin" > /dev/null
same_samples() {  # wav: its data after the 44-byte header must be the .bin
    tail -c +45 "$1" | cmp -s - "$work/disc.bin" || { echo "$1 does not hold the disc's samples" >&2; exit 1; }
}

for form in $forms; do
    pair_load_start
    : > "$work/runs" "$work/rip_alone"
    i=0
    while [ $i -lt "$runs" ]; do
        rm -f "$work"/*.wav
        a=$(pair_timed ours env DVDSUITE_SETTINGS_ROOT="$work/settings" "$bench" rip "$work/disc.cue" "$work/ours.wav" "$form")
        same_samples "$work/ours.wav"
        sed -n 's/.*: \([0-9.]*\) s$/\1/p' "$work/ours.out" >> "$work/rip_alone"
        rm -f "$work/ours.wav"
        b=$(pair_timed sox sox -t raw -r 44100 -c 2 -b 16 -e signed -L "$work/disc.bin" "$work/sox.wav")
        same_samples "$work/sox.wav"
        rm -f "$work/sox.wav"
        c=$(pair_timed cat sh -c "cat '$work/disc.bin' > /dev/null")
        d=$(pair_timed load "$bench" load "$work/disc.cue")
        echo "$a $b $c $d" >> "$work/runs"
        i=$((i + 1))
    done
    pair_report "rip of $minutes min ($bytes bytes) to WAV, $form form" "$mb" MB ours sox cat load-only
    printf '  the rip alone, in the process: %.3f s (%s)\n' "$(pair_median < "$work/rip_alone")" "$(pair_spread < "$work/rip_alone")"
done
