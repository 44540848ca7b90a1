#!/bin/sh
# PCM conversion as whole processes: 48 kHz stereo 16-bit WAV to 44.1 kHz WAV, file to
# file, by `pcmbridge_bench convert` (the audio wrapper filter fed in 100 ms samples, as a
# graph pushes them) against sox on the same file: `sox in.wav -r 44100 out.wav` (its
# default high-quality rate effect) and `sox in.wav out.wav rate -q 44100` (its quick cubic
# interpolation, nearest to ours).
#
#   bench/pcmbridge_bench.sh [BUILD_DIR] [RUNS] [SECONDS]     (defaults: build, 5, 600)
# The input, a 1 kHz sine at half scale made once by sox, and the outputs go to a temporary
# folder that is removed. Each output must hold SECONDS x 44100 frames; the RMS levels of the
# input and of each output are printed. The figures are medians over the runs with their
# range (min-max) of seconds and CPU seconds (user + system) and the per-pair ratio ours/peer.
# BENCH_PIN (e.g. 7) runs every process on that processor (taskset). The load average is
# printed before and after. Peer: apt-get install sox.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
seconds=${3:-600}
bench=$build/bin/pcmbridge_bench
[ -x "$bench" ] || { echo "missing $bench: build the pcmbridge_bench target first" >&2; exit 2; }
for tool in sox soxi bc; do
    command -v $tool >/dev/null || { echo "$tool is needed (apt-get install sox bc)" >&2; exit 2; }
done
. "$top/bench/pairs.sh"
bench_setup pcmbridge-bench
sox -n -r 48000 -c 2 -b 16 "$work/in.wav" synth "$seconds" sine 1000 vol 0.5
want=$((seconds * 44100))
frames_of() { soxi -s "$1"; }

pair_load_start
: > "$work/runs"
i=0
while [ $i -lt "$runs" ]; do
    rm -f "$work"/out*.wav
    a=$(pair_timed ours env DVDSUITE_SETTINGS_ROOT="$work/settings" "$bench" convert "$work/in.wav" "$work/out.wav")
    b=$(pair_timed sox sox "$work/in.wav" -r 44100 "$work/out_sox.wav")
    c=$(pair_timed sox-q sox "$work/in.wav" "$work/out_soxq.wav" rate -q 44100)
    for f in out out_sox out_soxq; do
        [ "$(frames_of "$work/$f.wav")" -eq "$want" ] || { echo "$f.wav holds $(frames_of "$work/$f.wav") frames, not $want" >&2; exit 1; }
    done
    echo "$a $b $c" >> "$work/runs"
    i=$((i + 1))
done
pair_report "$seconds s of 48 kHz stereo to 44.1 kHz, file to file, $want frames out each" 0 - ours "sox" "sox-rate-q"
for f in in out out_sox out_soxq; do
    printf '  RMS %-9s %s\n' "$f" "$(sox "$work/$f.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')"
done
