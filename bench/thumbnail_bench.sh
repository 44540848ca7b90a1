#!/bin/bash
# Thumbnails of 100 short movies (MPEG-2, 720x480, 2 s) as the file list makes them, against
# ffmpeg making the same 56x42 first frames (ffmpeg -frames:v 1 -s 56x42, one process per file,
# as a shell would thumbnail a folder):
#   bench/thumbnail_bench.sh [build dir] [runs] [movies]
# "ours direct" is LoadVideoThumbnail on each file in one process; "ours list" a headless file
# list from SetFolder until its worker has given every row its image. Medians of the runs (ms);
# the ratio is ffmpeg's time over ours.
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
MOVIES=${3:-100}
BIN="$BUILD/bin/thumbnail_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD thumbnail_bench comserver)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps)"; exit 1; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
export DVDSUITE_SETTINGS_ROOT="$DIR/settings"
mkdir -p "$DIR/movies" "$DIR/out" "$DVDSUITE_SETTINGS_ROOT"

for i in $(seq -w 1 "$MOVIES"); do
    ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=2" -c:v mpeg2video -q:v 3 \
        "$DIR/movies/m$i.mpg"
done

now() { date +%s%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

: > "$DIR/direct"; : > "$DIR/list"; : > "$DIR/ffmpeg"
for r in $(seq "$RUNS"); do
    "$BIN" direct "$DIR/movies" | awk '{ print $2 }' >> "$DIR/direct"
    "$BIN" list "$DIR/movies" | awk '{ print $2 }' >> "$DIR/list"
    s=$(now)
    for f in "$DIR"/movies/*.mpg; do
        ffmpeg -v error -y -i "$f" -frames:v 1 -s 56x42 "$DIR/out/$(basename "$f" .mpg).bmp"
    done
    e=$(now)
    echo $(( (e - s) / 1000 )) | awk '{ printf "%.1f\n", $1 / 1000 }' >> "$DIR/ffmpeg"
done
direct=$(median < "$DIR/direct"); list=$(median < "$DIR/list"); ff=$(median < "$DIR/ffmpeg")
echo "$MOVIES movies, medians of $RUNS runs (ms)"
printf '%-14s %10s %10s\n' "" "ms" "ffmpeg/ours"
printf '%-14s %10s %10s\n' "ours direct" "$direct" "$(echo "$ff $direct" | awk '{ printf "%.2fx", $1 / $2 }')"
printf '%-14s %10s %10s\n' "ours list" "$list" "$(echo "$ff $list" | awk '{ printf "%.2fx", $1 / $2 }')"
printf '%-14s %10s\n' "ffmpeg" "$ff"
