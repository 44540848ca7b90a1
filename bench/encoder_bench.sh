#!/bin/sh
# The MPEG-2 encoder against ffmpeg's single-thread mpeg2video at 8 Mbit/s on 720x480 clips at
# 29.97 frames/s: frames per second of each, the bit rate each spent, and PSNR/SSIM of each
# against the pictures it coded.
#   bench/encoder_bench.sh [build dir] [frames] [runs] [sources]
# frames defaults to 1798 (60 s). sources is a space-separated list of names from below
# (default: all of them):
#   testsrc2  the generator's pattern; easy: ffmpeg reaches its smallest quantiser and leaves
#             part of the 8 Mbit/s unspent, so it says little about a rate control that spends
#             its budget;
#   noise     the same pattern with strong noise that changes every frame: 8 Mbit/s binds both
#             encoders;
#   zoom      a zoom into a fractal: fine detail in constant motion; 8 Mbit/s binds both.
# Each encoder runs `runs` times per clip (default 3), alternating, and the fastest run of each
# counts, which keeps the figures steadier on a machine shared with other work.
# The engine takes 32-bit RGB frames and converts them itself (its colour matrix and ranges);
# ffmpeg is given exactly those converted pictures as planar 4:2:0 (`encoder_bench convert`),
# so both encoders code the same pictures and both are measured against them. (Measured
# against the generator's own 4:2:0 pictures, the engine's figure would also hold the RGB
# round trip and its conversion, about 47 dB of luma PSNR on testsrc2 before any coding.)
set -eu
BUILD=${1:-build}
FRAMES=${2:-1798}
RUNS=${3:-3}
SOURCES=${4:-testsrc2 noise zoom}
BIN="$BUILD/bin/encoder_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD encoder_bench)"; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

graph() {
    case "$1" in
        testsrc2) echo "testsrc2=size=720x480:rate=30000/1001" ;;
        noise) echo "testsrc2=size=720x480:rate=30000/1001,noise=alls=20:allf=t" ;;
        zoom) echo "mandelbrot=size=720x480:rate=30000/1001" ;;
        *) return 1 ;;
    esac
}

# Both inputs are renumbered frame by frame so that the filters compare picture n with n.
measure() {
    ffmpeg -v info -i "$1" -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i "$DIR/src.yuv" \
        -lavfi "[0:v]settb=1/30,setpts=N[a];[1:v]settb=1/30,setpts=N[b];[a][b]$2" -f null - 2>&1
}
quality() {
    p=$(measure "$1" psnr | sed -n 's/.*PSNR y:\([0-9.inf]*\).* average:\([0-9.inf]*\).*/Y \1 dB, all \2 dB/p')
    s=$(measure "$1" ssim | sed -n 's/.*SSIM Y:\([0-9.]*\).* All:\([0-9.]*\).*/Y \1, all \2/p')
    echo "PSNR $p  SSIM $s"
}
rate() { echo "$(stat -c %s "$1") * 8 / ($FRAMES * 1001 / 30000)" | bc -l | cut -d. -f1; }

for name in $SOURCES; do
    src=$(graph "$name") || { echo "unknown source $name"; exit 1; }
    ffmpeg -v error -f lavfi -i "$src" -frames:v "$FRAMES" -vf vflip -pix_fmt bgr0 -f rawvideo "$DIR/src.bgr0"
    "$BIN" convert "$DIR/src.bgr0" 720 480 "$FRAMES" 0 "$DIR/src.yuv"
    ours=0
    theirs=0
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        fps=$("$BIN" "$DIR/src.bgr0" 720 480 "$FRAMES" 0 8000000 "$DIR/ours.m2v")
        ours=$(echo "if ($fps > $ours) $fps else $ours" | bc -l)
        t0=$(date +%s.%N)
        ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i "$DIR/src.yuv" \
            -c:v mpeg2video -b:v 8M -threads 1 -f mpeg2video "$DIR/ff.m2v"
        t1=$(date +%s.%N)
        fps=$(echo "$FRAMES / ($t1 - $t0)" | bc -l)
        theirs=$(echo "if ($fps > $theirs) $fps else $theirs" | bc -l)
        i=$((i + 1))
    done
    rm -f "$DIR/src.bgr0"
    echo "== $name, $FRAMES frames"
    printf 'this encoder:      %6.1f fps  %s bit/s  %s\n' "$ours" "$(rate "$DIR/ours.m2v")" "$(quality "$DIR/ours.m2v")"
    printf 'ffmpeg -threads 1: %6.1f fps  %s bit/s  %s\n' "$theirs" "$(rate "$DIR/ff.m2v")" "$(quality "$DIR/ff.m2v")"
    rm -f "$DIR/src.yuv" "$DIR/ours.m2v" "$DIR/ff.m2v"
done
