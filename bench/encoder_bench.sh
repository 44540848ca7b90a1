#!/bin/sh
# The MPEG-2 encoder against ffmpeg's mpeg2video at 8 Mbit/s on 720x480 clips at 29.97
# frames/s, both as whole processes given the same planar 4:2:0 (yuv420p) file, in pairs.
#   bench/encoder_bench.sh [build dir] [frames] [runs] [sources] [threads] [scaling]
# frames defaults to 600 (20 s), runs to 5, threads to 8. sources is a space-separated list of
# names from below (default: all three):
#   noise     testsrc2 with strong noise that changes every frame: 8 Mbit/s binds both;
#   zoom      a zoom into a fractal: fine detail in constant motion;
#   pan       a panning 720x480 crop of a detailed 2400x1600 still, with film-like grain.
# Each clip is made as 32-bit BGRx and put through the engine's own colour conversion once
# (`encoder_bench convert`); both encoders then read that yuv420p file, so neither converts
# and both code the very same pictures (ours through `encoder_bench yuv`).
# Per clip and run, these whole processes go in turn (A B A B ...), each timed from outside
# with /usr/bin/time:
#   ours on one thread, ffmpeg `-bf 2 -threads 1`, ffmpeg `-bf 2 -threads 1` coding interlaced
#   (+ilme+ildct, field/frame DCT and field prediction as ours codes the DVD preset), then the
#   same three at `threads`.
# The one-thread processes run on the processor in BENCH_PIN (e.g. BENCH_PIN=7: taskset),
# when set. The figures are medians over the runs with their range (min-max): frame rates,
# the per-run ratio of ours' time to the peer's (below 1 when ours is faster), and CPU
# seconds (user + system) with their ratio, which load disturbs less at eight threads. The
# load average is printed when each clip's runs start and end. Every stream of ours must be
# the same at 1 and at `threads` threads.
# scaling, a space-separated list of thread counts (e.g. "1 2 4 8"), adds per clip a table
# of ours and ffmpeg `-bf 2 -threads N` at each count: every run times all of them in turn,
# and the figures are medians of the runs' frame rates and per-run ratios; every count's
# stream must equal the one-thread stream.
# Quality: each stream's luma PSNR and SSIM against the pictures coded.
set -eu
BUILD=${1:-build}
FRAMES=${2:-600}
RUNS=${3:-5}
SOURCES=${4:-noise zoom pan}
THREADS=${5:-8}
SCALING=${6:-}
BIN="$BUILD/bin/encoder_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD encoder_bench)"; exit 1; }
for tool in ffmpeg bc; do command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }; done
PIN=""
if [ -n "${BENCH_PIN:-}" ]; then
    command -v taskset >/dev/null || { echo "taskset is needed for BENCH_PIN"; exit 1; }
    PIN="taskset -c $BENCH_PIN"
fi
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
FF_CODEC="-c:v mpeg2video -b:v 8M -maxrate 8M -bufsize 1835k -g 15 -bf 2"
FF_INPUT="-v error -y -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001"

make_source() {  # name -> $DIR/src.bgr0
    case "$1" in
        noise) ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001,noise=alls=20:allf=t" \
                   -frames:v "$FRAMES" -vf vflip -pix_fmt bgr0 -f rawvideo "$DIR/src.bgr0" ;;
        zoom) ffmpeg -v error -f lavfi -i "mandelbrot=size=720x480:rate=30000/1001" \
                  -frames:v "$FRAMES" -vf vflip -pix_fmt bgr0 -f rawvideo "$DIR/src.bgr0" ;;
        pan)
            ffmpeg -v error -y -f lavfi -i "mandelbrot=size=2400x1600:start_scale=0.6:inner=period" -frames:v 1 \
                "$DIR/still.png"
            ffmpeg -v error -loop 1 -framerate 30000/1001 -i "$DIR/still.png" -frames:v "$FRAMES" \
                -vf "crop=720:480:x='mod(n*3,1600)':y='200+150*sin(n/90)',noise=alls=10:allf=t,vflip" \
                -pix_fmt bgr0 -f rawvideo "$DIR/src.bgr0" ;;
        *) return 1 ;;
    esac
}

# Runs a command, prints "wall cpu" in seconds.
timed() {
    t0=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$DIR/cpu" "$@" >/dev/null
    t1=$(date +%s.%N)
    echo "$(echo "$t1 - $t0" | bc -l) $(awk '{print $1 + $2}' "$DIR/cpu")"
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
measure() {  # stream, filter
    ffmpeg -v info -i "$1" -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i "$DIR/src.yuv" \
        -lavfi "[0:v]settb=1/30,setpts=N[a];[1:v]settb=1/30,setpts=N[b];[a][b]$2" -f null - 2>&1
}
quality() {
    p=$(measure "$1" psnr | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p')
    s=$(measure "$1" ssim | sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p')
    echo "PSNR-Y $p dB, SSIM-Y $s"
}
rate() { echo "$(stat -c %s "$1") * 8 / ($FRAMES * 1001 / 30000) / 1000" | bc -l | cut -d. -f1; }
ours() {  # threads, out
    timed env DVDSUITE_ENCODER_THREADS="$1" "$BIN" yuv "$DIR/src.yuv" 720 480 "$FRAMES" 0 8000000 "$2"
}
ff() {  # threads, out [extra flags]
    n=$1 out=$2
    shift 2
    timed ffmpeg $FF_INPUT -threads "$n" -i "$DIR/src.yuv" $FF_CODEC "$@" -threads "$n" -f mpeg2video "$out"
}

echo "frames $FRAMES, runs $RUNS, threads $THREADS, $(nproc) cores, one-thread runs on processor ${BENCH_PIN:-any}"
for name in $SOURCES; do
    make_source "$name" || { echo "unknown source $name"; exit 1; }
    "$BIN" convert "$DIR/src.bgr0" 720 480 "$FRAMES" 0 "$DIR/src.yuv"
    rm -f "$DIR/src.bgr0"
    : > "$DIR/runs"
    loadStart=$(load)
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        o1=$(timed $PIN env DVDSUITE_ENCODER_THREADS=1 "$BIN" yuv "$DIR/src.yuv" 720 480 "$FRAMES" 0 8000000 \
            "$DIR/ours1.m2v")
        f1=$(timed $PIN ffmpeg $FF_INPUT -threads 1 -i "$DIR/src.yuv" $FF_CODEC -threads 1 -f mpeg2video "$DIR/ff1.m2v")
        i1=$(timed $PIN ffmpeg $FF_INPUT -threads 1 -i "$DIR/src.yuv" $FF_CODEC -flags +ilme+ildct -threads 1 \
            -f mpeg2video "$DIR/ffi1.m2v")
        on=$(ours "$THREADS" "$DIR/oursn.m2v")
        fn=$(ff "$THREADS" "$DIR/ffn.m2v")
        in=$(ff "$THREADS" "$DIR/ffin.m2v" -flags +ilme+ildct)
        cmp -s "$DIR/oursn.m2v" "$DIR/ours1.m2v" || echo "streams of $THREADS and 1 threads differ"
        echo "$o1 $f1 $i1 $on $fn $in" >> "$DIR/runs"
        i=$((i + 1))
    done
    loadEnd=$(load)
    col() { awk "{print $1}" "$DIR/runs" | median; }
    rng() { awk "{print $1}" "$DIR/runs" | spread; }
    echo "== $name, $FRAMES frames, yuv420p in, medians (min-max) of $RUNS paired runs, load $loadStart -> $loadEnd"
    # Columns: 1/2 ours one thread (wall cpu), 3/4 ffmpeg, 5/6 ffmpeg interlaced, 7-12 the same at N threads.
    line() {  # label, wall column, cpu column, ours' wall column, ours' cpu column
        if [ "$2" = "$4" ]; then
            printf '  %-34s %7.1f fps  %5.2f s CPU\n' "$1" "$(col "$FRAMES / \$$2")" "$(col "\$$3")"
        else
            printf '  %-34s %7.1f fps  %5.2f s CPU   ours/it: time %.2f (%s), CPU %.2f (%s)\n' "$1" \
                "$(col "$FRAMES / \$$2")" "$(col "\$$3")" "$(col "\$$4 / \$$2")" "$(rng "\$$4 / \$$2")" \
                "$(col "\$$5 / \$$3")" "$(rng "\$$5 / \$$3")"
        fi
    }
    line "ours, 1 thread:" 1 2 1 2
    line "ffmpeg -bf 2 -threads 1:" 3 4 1 2
    line "ffmpeg +ilme+ildct -threads 1:" 5 6 1 2
    line "ours, $THREADS threads:" 7 8 7 8
    line "ffmpeg -bf 2 -threads $THREADS:" 9 10 7 8
    line "ffmpeg +ilme+ildct -threads $THREADS:" 11 12 7 8
    printf '  quality: ours %s kbit/s, %s;  ffmpeg %s kbit/s, %s;  interlaced %s kbit/s, %s\n' \
        "$(rate "$DIR/ours1.m2v")" "$(quality "$DIR/ours1.m2v")" "$(rate "$DIR/ff1.m2v")" "$(quality "$DIR/ff1.m2v")" \
        "$(rate "$DIR/ffi1.m2v")" "$(quality "$DIR/ffi1.m2v")"
    if [ -n "$SCALING" ]; then
        : > "$DIR/scale"
        i=0
        while [ "$i" -lt "$RUNS" ]; do
            row=""
            for n in $SCALING; do
                o=$(ours "$n" "$DIR/s.m2v")
                cmp -s "$DIR/s.m2v" "$DIR/ours1.m2v" || echo "stream of $n threads differs from the one-thread stream"
                f=$(ff "$n" "$DIR/sf.m2v")
                row="$row $(echo "$o" | cut -d' ' -f1) $(echo "$f" | cut -d' ' -f1)"
            done
            echo "$row" >> "$DIR/scale"
            i=$((i + 1))
        done
        echo "  scaling (load $(load)), medians of $RUNS paired runs:"
        k=1
        for n in $SCALING; do
            printf '    %2s threads: ours %7.1f fps, ffmpeg %7.1f fps, ours/ffmpeg time %.2f, %.2fx ours at %s\n' "$n" \
                "$(awk -v k=$k -v f="$FRAMES" '{print f / $k}' "$DIR/scale" | median)" \
                "$(awk -v k=$k -v f="$FRAMES" '{print f / $(k + 1)}' "$DIR/scale" | median)" \
                "$(awk -v k=$k '{print $k / $(k + 1)}' "$DIR/scale" | median)" \
                "$(awk -v k=$k '{print $1 / $k}' "$DIR/scale" | median)" "${SCALING%% *}"
            k=$((k + 2))
        done
    fi
    rm -f "$DIR/src.yuv" "$DIR"/*.m2v
done
