#!/bin/sh
# The MPEG-2 encoder against ffmpeg's mpeg2video at 8 Mbit/s on 720x480 clips at 29.97
# frames/s, both as whole processes reading the same raw file, in pairs.
#   bench/encoder_bench.sh [build dir] [frames] [runs] [sources] [threads] [scaling]
# frames defaults to 900 (30 s), runs to 5, threads to the machine's cores. sources is a
# space-separated list of names from below (default: all three):
#   noise     testsrc2 with strong noise that changes every frame: 8 Mbit/s binds both;
#   zoom      a zoom into a fractal: fine detail in constant motion;
#   pan       a panning 720x480 crop of a detailed 2400x1600 still, with film-like grain.
# Per clip and run, three processes go in turn on the same input (a 32-bit BGRx file, bottom
# row first, which is what the engine's frame callback takes; ffmpeg flips and converts it
# itself, as ours converts it): ours with `threads` threads, ffmpeg `-bf 2 -threads N` at the
# same N, ffmpeg `-bf 2 -threads 1`, and ours on one thread. Each process is timed whole (start-up, reading and
# conversion included); the figures are the medians of the runs' frame rates and of the
# per-run ratios (ffmpeg's time / ours, above 1 when ours is faster). CPU seconds (user +
# system) are printed beside them.
# scaling, a space-separated list of thread counts (e.g. "1 2 4 8"), adds per clip a table
# of ours and ffmpeg `-bf 2 -threads N` at each count: every run times all of them in turn,
# and the figures are medians of the runs' frame rates and per-run ratios; every count's
# stream must equal the one-thread stream.
# Quality: each stream's luma PSNR and SSIM against the pictures the engine codes (its own
# conversion of the clip); ffmpeg is measured on a stream it coded from exactly those
# pictures, so that the conversions' difference is not counted against it.
set -eu
BUILD=${1:-build}
FRAMES=${2:-900}
RUNS=${3:-5}
SOURCES=${4:-noise zoom pan}
THREADS=${5:-$(nproc)}
SCALING=${6:-}
BIN="$BUILD/bin/encoder_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD encoder_bench)"; exit 1; }
for tool in ffmpeg bc; do command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }; done
export DVDSUITE_ENCODER_THREADS="$THREADS"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
FF_CODEC="-c:v mpeg2video -b:v 8M -maxrate 8M -bufsize 1835k -g 15 -bf 2 -f mpeg2video"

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

FF_INPUT="-v error -y -f rawvideo -pix_fmt bgr0 -s 720x480 -r 30000/1001"

echo "frames $FRAMES, runs $RUNS, threads $THREADS, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for name in $SOURCES; do
    make_source "$name" || { echo "unknown source $name"; exit 1; }
    "$BIN" convert "$DIR/src.bgr0" 720 480 "$FRAMES" 0 "$DIR/src.yuv"
    : > "$DIR/runs"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        ours=$(timed "$BIN" "$DIR/src.bgr0" 720 480 "$FRAMES" 0 8000000 "$DIR/ours.m2v")
        ffn=$(timed ffmpeg $FF_INPUT -threads "$THREADS" -filter_threads "$THREADS" -i "$DIR/src.bgr0" -vf vflip -pix_fmt yuv420p $FF_CODEC \
            -threads "$THREADS" "$DIR/ffn.m2v")
        ff1=$(timed ffmpeg $FF_INPUT -threads 1 -filter_threads 1 -i "$DIR/src.bgr0" -vf vflip -pix_fmt yuv420p $FF_CODEC -threads 1 \
            "$DIR/ff1.m2v")
        ours1=$(timed env DVDSUITE_ENCODER_THREADS=1 "$BIN" "$DIR/src.bgr0" 720 480 "$FRAMES" 0 8000000 "$DIR/ours1.m2v")
        cmp -s "$DIR/ours.m2v" "$DIR/ours1.m2v" || echo "streams of $THREADS and 1 threads differ"
        echo "$ours $ffn $ff1 $ours1" >> "$DIR/runs"
        i=$((i + 1))
    done
    col() { awk "{print $1}" "$DIR/runs" | median; }
    fps() { col "$FRAMES / \$$1"; }
    echo "== $name, $FRAMES frames, medians of $RUNS paired runs"
    printf 'ours, %2s threads:          %7.1f fps  %6.1f s CPU\n' "$THREADS" "$(fps 1)" "$(col '$2')"
    printf 'ffmpeg -bf 2 -threads %-2s:   %7.1f fps  %6.1f s CPU  (ours %.2fx its speed)\n' "$THREADS" "$(fps 3)" \
        "$(col '$4')" "$(col '$3 / $1')"
    printf 'ffmpeg -bf 2 -threads 1:    %7.1f fps  %6.1f s CPU  (ours %.2fx its speed)\n' "$(fps 5)" "$(col '$6')" \
        "$(col '$5 / $1')"
    printf 'ours,  1 thread:            %7.1f fps  %6.1f s CPU  (%.2fx ffmpeg -threads 1)\n' "$(fps 7)" "$(col '$8')" \
        "$(col '$5 / $7')"
    ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i "$DIR/src.yuv" $FF_CODEC \
        -threads 1 "$DIR/ffq.m2v"
    printf 'quality: ours %s kbit/s, %s;  ffmpeg %s kbit/s, %s\n' "$(rate "$DIR/ours.m2v")" "$(quality "$DIR/ours.m2v")" \
        "$(rate "$DIR/ffq.m2v")" "$(quality "$DIR/ffq.m2v")"
    if [ -n "$SCALING" ]; then
        : > "$DIR/scale"
        i=0
        while [ "$i" -lt "$RUNS" ]; do
            line=""
            for n in $SCALING; do
                o=$(timed env DVDSUITE_ENCODER_THREADS="$n" "$BIN" "$DIR/src.bgr0" 720 480 "$FRAMES" 0 8000000 "$DIR/s.m2v")
                cmp -s "$DIR/s.m2v" "$DIR/ours1.m2v" || echo "stream of $n threads differs from the one-thread stream"
                f=$(timed ffmpeg $FF_INPUT -threads "$n" -filter_threads "$n" -i "$DIR/src.bgr0" -vf vflip -pix_fmt yuv420p \
                    $FF_CODEC -threads "$n" "$DIR/sf.m2v")
                line="$line $(echo "$o" | cut -d' ' -f1) $(echo "$f" | cut -d' ' -f1)"
            done
            echo "$line" >> "$DIR/scale"
            i=$((i + 1))
        done
        echo "scaling (load $(cut -d' ' -f1-3 /proc/loadavg)), medians of $RUNS paired runs:"
        k=1
        for n in $SCALING; do
            printf '  %2s threads: ours %7.1f fps, ffmpeg %7.1f fps, ours %.2fx its speed, %.2fx ours at %s\n' "$n" \
                "$(awk -v k=$k -v f="$FRAMES" '{print f / $k}' "$DIR/scale" | median)" \
                "$(awk -v k=$k -v f="$FRAMES" '{print f / $(k + 1)}' "$DIR/scale" | median)" \
                "$(awk -v k=$k '{print $(k + 1) / $k}' "$DIR/scale" | median)" \
                "$(awk -v k=$k '{print $1 / $k}' "$DIR/scale" | median)" "${SCALING%% *}"
            k=$((k + 2))
        done
    fi
    rm -f "$DIR/src.bgr0" "$DIR/src.yuv" "$DIR"/*.m2v
done
