#!/bin/sh
# The audio engine against twolame on the same generated clip: stereo 48 kHz, Layer II at
# 256 kbit/s. Prints the seconds and realtime factor of each encode, the speed ratios, and
# the SNR of each stream decoded by ffmpeg against the source.
#   bench/encoder_audio_bench.sh [build dir] [seconds of audio] [model 1|2]
# The program may also be given directly: BIN=/path/to/encoder_audio_bench.
set -eu
BUILD=${1:-build}
SECONDS_OF_AUDIO=${2:-600}
MODEL=${3:-2}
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

ours=$("$BIN" encode "$DIR/src.raw" 48000 256 "$MODEL" "$DIR/ours.mp2")
# twolame twice: its default psychoacoustic model (3, its fastest good one) and the model
# we use, so that quality is also compared at the same settings.
twolame_run() {  # model, output name -> seconds
    t0=$(date +%s.%N)
    twolame --quiet -r -s 48000 -N 2 -m s -b 256 -P "$1" "$DIR/src.raw" "$DIR/$2.mp2" 2>/dev/null
    t1=$(date +%s.%N)
    ffmpeg -v error -y -i "$DIR/$2.mp2" -f s16le -ac 2 "$DIR/$2.raw"
    echo "$t1 - $t0" | bc -l
}
theirs=$(twolame_run 3 twolame)
theirs_same=$(twolame_run "$MODEL" twolame_same)

ffmpeg -v error -y -i "$DIR/ours.mp2" -f s16le -ac 2 "$DIR/ours.raw"
snr_ours=$("$BIN" snr "$DIR/src.raw" "$DIR/ours.raw")
snr_theirs=$("$BIN" snr "$DIR/src.raw" "$DIR/twolame.raw")
snr_same=$("$BIN" snr "$DIR/src.raw" "$DIR/twolame_same.raw")

row() {  # name, seconds, snr
    printf '%-22s %8.3f s  %7.1fx realtime  SNR %s dB\n' "$1" "$2" "$(echo "$SECONDS_OF_AUDIO / $2" | bc -l)" "$3"
}
printf 'clip: %s s stereo 48 kHz, Layer II 256 kbit/s, our model %s\n' "$SECONDS_OF_AUDIO" "$MODEL"
row "ours (model $MODEL):" "$ours" "$snr_ours"
row "twolame (model 3):" "$theirs" "$snr_theirs"
row "twolame (model $MODEL):" "$theirs_same" "$snr_same"
printf 'speed ratio (twolame model 3 time / our time): %.2f\n' "$(echo "$theirs / $ours" | bc -l)"
printf 'speed ratio (twolame model %s time / our time): %.2f\n' "$MODEL" "$(echo "$theirs_same / $ours" | bc -l)"
