#!/bin/sh
# The audio engine against twolame on the same generated clip: stereo 48 kHz, Layer II at
# 256 kbit/s. Prints the seconds and realtime factor of each encode, the speed ratio, and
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
t0=$(date +%s.%N)
twolame --quiet -r -s 48000 -N 2 -m s -b 256 "$DIR/src.raw" "$DIR/twolame.mp2"
t1=$(date +%s.%N)
theirs=$(echo "$t1 - $t0" | bc -l)

ffmpeg -v error -y -i "$DIR/ours.mp2" -f s16le -ac 2 "$DIR/ours.raw"
ffmpeg -v error -y -i "$DIR/twolame.mp2" -f s16le -ac 2 "$DIR/twolame.raw"
snr_ours=$("$BIN" snr "$DIR/src.raw" "$DIR/ours.raw")
snr_theirs=$("$BIN" snr "$DIR/src.raw" "$DIR/twolame.raw")

printf 'clip: %s s stereo 48 kHz, Layer II 256 kbit/s, our model %s\n' "$SECONDS_OF_AUDIO" "$MODEL"
printf 'ours:    %8.3f s  %7.1fx realtime  SNR %s dB\n' "$ours" "$(echo "$SECONDS_OF_AUDIO / $ours" | bc -l)" "$snr_ours"
printf 'twolame: %8.3f s  %7.1fx realtime  SNR %s dB\n' "$theirs" "$(echo "$SECONDS_OF_AUDIO / $theirs" | bc -l)" "$snr_theirs"
printf 'speed ratio (twolame time / our time): %.2f\n' "$(echo "$theirs / $ours" | bc -l)"
