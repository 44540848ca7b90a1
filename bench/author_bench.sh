#!/bin/sh
# Authoring a 20-minute NTSC title (chapters every 5 minutes) from its elementary streams to a
# finished VIDEO_TS: the authoring library (`author_bench once SCRIPT.ini`) against
# `mplex -f 8` + `dvdauthor -t` + `dvdauthor -T` (apt-get install mjpegtools dvdauthor) on the
# same two streams, made once by ffmpeg: MPEG-2 video with noise that changes every frame, so
# that it comes out at the DVD target's rate (about 6 Mbit/s, some 900 MB for 20 minutes) as a
# real title would, and 192 kbit/s stereo AC-3. The authoring flushes each VOB to the disk
# (fsync) so that a finished title survives a crash, so the tools' run ends with `sync` of
# their VIDEO_TS files: both sides leave their title on the storage.
#
#   bench/author_bench.sh [BUILD_DIR] [RUNS]        (defaults: build, 5)
# AUTHOR_BENCH_SECONDS sets the length (default 1200). Each pair times ours, then the tools,
# as whole processes (/usr/bin/time; the tools as one shell, so their CPU seconds add up);
# the figures are medians (min-max) over the pairs of seconds and CPU seconds (user +
# system) and of the per-pair ratio ours/tools (below 1 when ours is faster). BENCH_PIN
# (e.g. 7) runs both on that processor (taskset). The load average is printed before and
# after. Both titles are read back by lsdvd (one title with the chapters, the whole length)
# and their VOB bytes may differ by less than 5 %.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-5}
bench=$build/bin/author_bench
[ -x "$bench" ] || { echo "missing $bench: build the author_bench target first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (apt-get install ffmpeg)" >&2; exit 2; }
command -v mplex >/dev/null || { echo "mplex is needed (apt-get install mjpegtools)" >&2; exit 2; }
command -v dvdauthor >/dev/null || { echo "dvdauthor is needed (apt-get install dvdauthor)" >&2; exit 2; }
command -v lsdvd >/dev/null || { echo "lsdvd is needed (apt-get install lsdvd)" >&2; exit 2; }
. "$top/bench/pairs.sh"
bench_setup author-bench
seconds=${AUTHOR_BENCH_SECONDS:-1200}
echo "making $seconds s of noisy NTSC video and AC-3..."
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t "$seconds" -vf noise=alls=20:allf=t \
  -target ntsc-dvd -bf 2 -g 15 -aspect 4:3 -an -f mpeg2video "$work/video.m2v"
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" -ac 2 -c:a ac3 -b:a 192k \
  -f ac3 "$work/audio.ac3"
frames=0
marks=0
chapters=1
s=300
while [ $s -lt "$seconds" ]; do
  frames="$frames,$((s * 30000 / 1001))"
  marks="$marks,$((s / 60)):00"
  chapters=$((chapters + 1))
  s=$((s + 300))
done
printf '\357\273\277' >"$work/AuthoringScript.ini"
cat >>"$work/AuthoringScript.ini" <<INI
[Project]
Titles=1
Menus=0
ProdFolder=$work/ours
TempFolder=$work/ours/temp
TVSystem=0
[Title1]
KindID=2
Video=$work/video.m2v
Audio=$work/audio.ac3
Chapters=$chapters
ChapterFrame=$frames
INI
cat "$work/video.m2v" "$work/audio.ac3" >/dev/null

# mplex reports the noisy video's first pictures as buffer under-runs and ends with status 1,
# yet writes the whole stream: its file counts, its status does not.
tools='(mplex -v 0 -f 8 -o "$1/title.vob" "$2" "$3" 2>/dev/null; test -s "$1/title.vob") &&
  VIDEO_FORMAT=NTSC dvdauthor -o "$1/dvd" -t -c "$4" "$1/title.vob" &&
  VIDEO_FORMAT=NTSC dvdauthor -o "$1/dvd" -T && sync "$1"/dvd/VIDEO_TS/*'
load0=$(bench_load)
: >"$work/runs"
i=0
while [ $i -lt "$runs" ]; do
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours/temp" "$work/theirs"
  a=$(bench_timed ours "$bench" once "$work/AuthoringScript.ini")
  b=$(bench_timed tools sh -c "$tools" sh "$work/theirs" "$work/video.m2v" "$work/audio.ac3" "$marks")
  echo "$a $b" >>"$work/runs"
  i=$((i + 1))
done
load1=$(bench_load)
ours_ts=$(find "$work/ours" -type d -name VIDEO_TS | head -1)
[ -n "$ours_ts" ] || { echo "no VIDEO_TS under $work/ours" >&2; exit 1; }
check() {  # VIDEO_TS folder -> its title's length; fails unless one title with every chapter
  info=$(lsdvd "$(dirname "$1")" 2>/dev/null)
  echo "$info" | grep -q "^Title: 01, Length: .* Chapters: $(printf %02d $chapters)," ||
    { echo "$1: lsdvd says: $info" >&2; exit 1; }
  [ "$(echo "$info" | grep -c '^Title:')" = 1 ] || { echo "$1: more than one title" >&2; exit 1; }
  echo "$info" | sed -n 's/^Title: 01, Length: \([0-9:.]*\) .*/\1/p'
}
lo=$(check "$ours_ts")
lt=$(check "$work/theirs/dvd/VIDEO_TS")
so=$(cat "$ours_ts"/VTS_01_*.VOB | wc -c)
st=$(cat "$work/theirs/dvd/VIDEO_TS"/VTS_01_*.VOB | wc -c)
[ "$(echo "($so - $st)^2 < ($st / 20)^2" | bc)" = 1 ] || { echo "VOB bytes differ: $so against $st" >&2; exit 1; }
echo "$seconds s title, $chapters chapters, medians (min-max) of $runs pairs in turn, load $load0 -> $load1"
echo "  lsdvd: ours $lo, tools $lt; title VOBs: ours $so bytes, tools $st bytes"
bench_report "$work/runs" ours "mplex+dvdauthor+sync"
