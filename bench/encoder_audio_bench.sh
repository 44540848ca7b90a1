#!/bin/sh
# The audio engine against twolame on the same generated clips: stereo 48 kHz, Layer II at
# 256 kbit/s, once on something like music and once on a pure 1 kHz tone (which leaves most
# of the bits to the allocation). Prints per clip the seconds and realtime factor of each
# encode, the per-run ratios of our time to twolame's, and the SNR of each stream decoded by
# ffmpeg against the source. Every encode is a whole process timed from outside; ours reads
# its input as it codes, as twolame does.
#   bench/encoder_audio_bench.sh [build dir] [seconds of audio] [model 1|2] [runs]
# The program may also be given directly: BIN=/path/to/encoder_audio_bench. BENCH_PIN (e.g.
# 7) runs every encode on that processor (taskset). The figures are medians over the runs
# with their range (min-max); the load average is printed before and after each clip.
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
PIN=""
if [ -n "${BENCH_PIN:-}" ]; then PIN="taskset -c $BENCH_PIN"; fi
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

# Something like music: decaying notes over a chord, a bass line and a little noise; the
# two channels differ.
L='0.25*sin(2*PI*(220+110*floor(mod(t*4,4)))*t)*exp(-3*mod(t,0.25))+0.12*sin(2*PI*329.63*t)+0.08*sin(2*PI*659.26*t+sin(2*PI*5*t))+0.1*sin(2*PI*55*t)+0.02*(random(0)-0.5)'
R='0.22*sin(2*PI*(330+55*floor(mod(t*2,6)))*t)*exp(-2*mod(t,0.5))+0.12*sin(2*PI*261.63*t)+0.06*sin(2*PI*1318.5*t)+0.1*sin(2*PI*55*t+0.5)+0.02*(random(1)-0.5)'
make_clip() {  # name -> $DIR/src.raw
    case "$1" in
        music) ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$L|$R':s=48000:d=$SECONDS_OF_AUDIO" -ac 2 -f s16le \
                   "$DIR/src.raw" ;;
        tone) ffmpeg -v error -y -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$SECONDS_OF_AUDIO" -ac 2 \
                  -f s16le "$DIR/src.raw" ;;
    esac
}

# Each run times three whole processes in turn on the same file: ours, twolame at its default
# psychoacoustic model (3, its fastest good one) and twolame at the model we use, so that
# quality is also compared at the same settings.
timed() {
    t0=$(date +%s.%N)
    $PIN "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }
row() {  # name, seconds, range, snr
    printf '  %-22s %7.3f s (%s)  %6.1fx realtime  SNR %s dB\n' "$1" "$2" "$3" \
        "$(echo "$SECONDS_OF_AUDIO / $2" | bc -l)" "$4"
}
printf 'clips: %s s stereo 48 kHz, Layer II 256 kbit/s, our model %s; medians (min-max) of %s runs in turn\n' \
    "$SECONDS_OF_AUDIO" "$MODEL" "$RUNS"
for clip in music tone; do
    make_clip "$clip"
    loadStart=$(cut -d' ' -f1-3 /proc/loadavg)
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
    rng() { awk "{print $1}" "$DIR/runs" | spread; }
    for n in ours twolame twolame_same; do ffmpeg -v error -y -i "$DIR/$n.mp2" -f s16le -ac 2 "$DIR/$n.raw"; done
    echo "== $clip, load $loadStart -> $(cut -d' ' -f1-3 /proc/loadavg)"
    row "ours (model $MODEL):" "$(col '$1')" "$(rng '$1')" "$("$BIN" snr "$DIR/src.raw" "$DIR/ours.raw")"
    row "twolame (model 3):" "$(col '$2')" "$(rng '$2')" "$("$BIN" snr "$DIR/src.raw" "$DIR/twolame.raw")"
    row "twolame (model $MODEL):" "$(col '$3')" "$(rng '$3')" "$("$BIN" snr "$DIR/src.raw" "$DIR/twolame_same.raw")"
    printf '  our time / twolame model 3 time: %.2f (%s)\n' "$(col '$1 / $2')" "$(rng '$1 / $2')"
    printf '  our time / twolame model %s time: %.2f (%s)\n' "$MODEL" "$(col '$1 / $3')" "$(rng '$1 / $3')"
    rm -f "$DIR"/*.raw "$DIR"/*.mp2
done
