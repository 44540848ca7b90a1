#!/bin/sh
# The audio engine against twolame on the same generated clip: stereo 48 kHz, Layer II at
# 256 kbit/s. Prints the seconds and realtime factor of each encode, the speed ratios, and
# the SNR of each stream decoded by ffmpeg against the source. Both sides are timed as whole
# processes.
#   bench/encoder_audio_bench.sh [build dir] [seconds of audio] [model 1|2] [runs]
# The program may also be given directly: BIN=/path/to/encoder_audio_bench.
set -eu
BUILD=${1:-build}
SECONDS_OF_AUDIO=${2:-600}
MODEL=${3:-2}
RUNS=${4:-5}
BIN=${BIN:-"$BUILD/bin/encoder_audio_bench"}
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD encoder_audio_bench)"; exit 1; }
for tool in ffmpeg twolame bc; do
    command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }
done
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

# Something like music: decaying notes over a chord, a bass line and a little noise; the
# two channels differ.
L='0.25*sin(2*PI*(220+110*floor(mod(t*4,4)))*t)*exp(-3*mod(t,0.25))+0.12*sin(2*PI*329.63*t)+0.08*sin(2*PI*659.26*t+sin(2*PI*5*t))+0.1*sin(2*PI*55*t)+0.02*(random(0)-0.5)'
R='0.22*sin(2*PI*(330+55*floor(mod(t*2,6)))*t)*exp(-2*mod(t,0.5))+0.12*sin(2*PI*261.63*t)+0.06*sin(2*PI*1318.5*t)+0.1*sin(2*PI*55*t+0.5)+0.02*(random(1)-0.5)'
ffmpeg -v error -f lavfi -i "aevalsrc=exprs='$L|$R':s=48000:d=$SECONDS_OF_AUDIO" -ac 2 -f s16le "$DIR/src.raw"

# Each run times three whole processes in turn on the same file: ours, twolame at its default
# psychoacoustic model (3, its fastest good one) and twolame at the model we use, so that
# quality is also compared at the same settings. The figures are medians over the runs.
timed() {
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
: > "$DIR/runs"
i=0
while [ "$i" -lt "$RUNS" ]; do
    a=$(timed "$BIN" encode "$DIR/src.raw" 48000 256 "$MODEL" "$DIR/ours.mp2")
    b=$(timed twolame --quiet -r -s 48000 -N 2 -m s -b 256 -P 3 "$DIR/src.raw" "$DIR/twolame.mp2")
    c=$(timed twolame --quiet -r -s 48000 -N 2 -m s -b 256 -P "$MODEL" "$DIR/src.raw" "$DIR/twolame_same.mp2")
    echo "$a $b $c" >> "$DIR/runs"
    i=$((i + 1))
done
col() { awk "{print $1}" "$DIR/runs" | median; }
for n in ours twolame twolame_same; do ffmpeg -v error -y -i "$DIR/$n.mp2" -f s16le -ac 2 "$DIR/$n.raw"; done
snr_ours=$("$BIN" snr "$DIR/src.raw" "$DIR/ours.raw")
snr_theirs=$("$BIN" snr "$DIR/src.raw" "$DIR/twolame.raw")
snr_same=$("$BIN" snr "$DIR/src.raw" "$DIR/twolame_same.raw")

row() {  # name, seconds, snr
    printf '%-22s %8.3f s  %7.1fx realtime  SNR %s dB\n' "$1" "$2" "$(echo "$SECONDS_OF_AUDIO / $2" | bc -l)" "$3"
}
printf 'clip: %s s stereo 48 kHz, Layer II 256 kbit/s, our model %s; medians of %s paired whole-process runs\n' \
    "$SECONDS_OF_AUDIO" "$MODEL" "$RUNS"
row "ours (model $MODEL):" "$(col '$1')" "$snr_ours"
row "twolame (model 3):" "$(col '$2')" "$snr_theirs"
row "twolame (model $MODEL):" "$(col '$3')" "$snr_same"
printf 'our time / twolame model 3 time: %.2f\n' "$(col '$1 / $2')"
printf 'our time / twolame model %s time: %.2f\n' "$MODEL" "$(col '$1 / $3')"
