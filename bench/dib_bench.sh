#!/bin/bash
# The picture class against ImageMagick on a 720x576 picture, as whole processes (load a BMP,
# work, save a BMP), run in pairs (ours, then ImageMagick's) and reported as medians:
#   Resize to 640x480 (bilinear) against convert -filter Triangle -resize 640x480!
#   Blur(2) (21x21 kernel) against convert -blur 10x5 (a 21-wide Gaussian)
#   bench/dib_bench.sh [build dir] [pairs]
# ImageMagick runs on one thread (-limit thread 1) like ours; a second table lets it use all.
# The "load and save only" row is each side's process start, BMP reading and writing; take it
# off the other rows for the work itself ("ours (op)" is our operation timed inside).
set -eu
BUILD=${1:-build}
PAIRS=${2:-15}
BIN="$BUILD/bin/dib_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD dib_bench)"; exit 1; }
MAGICK=/usr/bin/convert
[ -x "$MAGICK" ] || { echo "ImageMagick is missing (scripts/install-deps)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps)"; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=720x576 -frames:v 1 -pix_fmt bgr24 "$DIR/in.bmp"

now() { date +%s%N; }
ms() { local s e; s=$(now); "$@" >/dev/null; e=$(now); echo $(( (e - s) / 1000 )) | awk '{ printf "%.1f\n", $1 / 1000 }'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

run() {  # label, threads, our arguments, ImageMagick arguments
    local label=$1 threads=$2 ours=$3 theirs=$4 i
    : > "$DIR/a"; : > "$DIR/b"; : > "$DIR/c"
    for i in $(seq "$PAIRS"); do
        # shellcheck disable=SC2086
        ms "$BIN" $ours >> "$DIR/a"
        "$BIN" $ours | awk '{ print $2 }' >> "$DIR/c"
        # shellcheck disable=SC2086
        ms "$MAGICK" -limit thread "$threads" "$DIR/in.bmp" $theirs "$DIR/im.bmp" >> "$DIR/b"
    done
    local a b c
    a=$(median < "$DIR/a"); b=$(median < "$DIR/b"); c=$(median < "$DIR/c")
    printf '%-28s %10s %10s %12s %8s\n' "$label" "$a" "$b" "$c" "$(echo "$b $a" | awk '{ printf "%.2fx", $1 / $2 }')"
}

for threads in 1 $(nproc); do
    echo "ImageMagick threads: $threads; medians of $PAIRS paired runs (ms)"
    printf '%-28s %10s %10s %12s %8s\n' "work" "ours" "ImageMagick" "ours (op)" "speed-up"
    run "load and save only" "$threads" "resize $DIR/in.bmp $DIR/out.bmp 720 576" ""
    run "resize 720x576 -> 640x480" "$threads" "resize $DIR/in.bmp $DIR/out.bmp 640 480" "-filter Triangle -resize 640x480!"
    run "blur kind 2 (21x21)" "$threads" "blur $DIR/in.bmp $DIR/out.bmp 2" "-blur 10x5"
done
