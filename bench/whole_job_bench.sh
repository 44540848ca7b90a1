#!/bin/sh
# Whole-job benchmark: a 10-minute 720x480 NTSC movie with sound (ffmpeg's testsrc2 and a sine
# tone, MPEG-4 video and PCM stereo in AVI, so that both sides decode and encode) made into a
# finished DVD-Video disc image, each side as whole processes:
#   - the program: one movie title in an NTSC project, built by the writer dialog (its
#     encoders, vtsauthor) and written to an image by the recording library, all in one
#     process (bin/whole_job_bench);
#   - public tools: ffmpeg -target ntsc-dvd, dvdauthor (one title, no menu) and
#     genisoimage -dvd-video.
# The two run in pairs, in alternating order, pinned to the same cores with the same number of
# encoding threads. Each run's wall time and CPU time (user + system of the whole process tree,
# from GNU time) are printed with the load average at its end, then the medians and the
# ranges of the ratios. Both images are read back by lsdvd: exactly one
# title, as long as the movie within one GOP. The streams' sizes and bit rates are printed
# from the first pair's outputs.
#
#   bench/whole_job_bench.sh [BUILD_DIR]     (default: build)
# WHOLE_JOB_BENCH_RUNS sets the number of pairs (default 5), WHOLE_JOB_BENCH_SECONDS the
# movie's length (default 600), WHOLE_JOB_BENCH_CPUS the cores (default 0,1; 0-7 for the
# eight-thread comparison), WHOLE_JOB_BENCH_THREADS the encoding threads of both sides
# (default: as many as those cores; ffmpeg gets them for its decoder and its encoder)
# and WHOLE_JOB_BENCH_CACHE the folder that keeps the generated movie between runs (default
# $XDG_CACHE_HOME/dvdsuite-bench). The program puts the sound on the disc as LPCM, a project's
# default (ffmpeg's DVD target codes AC-3); WHOLE_JOB_BENCH_MPEG_AUDIO=1 has it code MPEG-1
# Layer II instead, the project's other choice.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bin/whole_job_bench
[ -x "$bench" ] || { echo "missing $bench: build the whole_job_bench target first" >&2; exit 2; }
for tool in ffmpeg ffprobe dvdauthor genisoimage lsdvd taskset; do
  command -v $tool > /dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 2; }
runs=${WHOLE_JOB_BENCH_RUNS:-5}
seconds=${WHOLE_JOB_BENCH_SECONDS:-600}
cpus=${WHOLE_JOB_BENCH_CPUS:-0,1}
threads=${WHOLE_JOB_BENCH_THREADS:-$(taskset -c "$cpus" nproc)}
cache=${WHOLE_JOB_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dvdsuite-bench}
audio=
[ "${WHOLE_JOB_BENCH_MPEG_AUDIO:-0}" = 1 ] && audio=--mpeg-audio
work=$(mktemp -d "${TMPDIR:-/tmp}/whole-job-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

mkdir -p "$cache"
source=$cache/movie-ntsc-${seconds}s.avi
if [ ! -s "$source" ]; then
  echo "making a ${seconds}-second source in $cache..."
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v mpeg4 -q:v 3 -aspect 4:3 -c:a pcm_s16le -ac 2 "$source.part.avi"
  mv "$source.part.avi" "$source"
fi
cat "$source" > /dev/null   # both sides read the source from the page cache

# "<wall> <cpu>" of a run from GNU time's "%e %U %S" (its last line; a failed command adds one
# before it).
times_of() { tail -n 1 "$1" | awk '{ printf "%.2f %.2f", $1, $2 + $3 }'; }

# Fails unless lsdvd reads exactly one title from the image, as long as the movie within one
# GOP (18 frames at 29.97 frames a second); prints lsdvd's title line.
check_image() {
  lsdvd "$1" > "$work/lsdvd.txt" 2> /dev/null || true
  n=$(grep -c '^Title:' "$work/lsdvd.txt" || true)
  [ "$n" = 1 ] || { echo "$2: lsdvd reads $n titles from the image" >&2; cat "$work/lsdvd.txt" >&2; exit 1; }
  line=$(grep '^Title:' "$work/lsdvd.txt")
  echo "$line" | awk -v want="$seconds" -v who="$2" '{
      split($4, t, ":"); len = t[1] * 3600 + t[2] * 60 + t[3]
      d = len - want; if (d < 0) d = -d
      if (d > 18 * 1001 / 30000) { printf "%s: the title lasts %.3f s, not %d s\n", who, len, want > "/dev/stderr"; exit 1 }
    }' || exit 1
  echo "$line"
}

program() {
  rm -rf "$work/p" && mkdir -p "$work/p"
  # The settings root holds the recorder's set-up (scsi.ini) that the bench writes there.
  DVDSUITE_SETTINGS_ROOT="$work/p" DVDSUITE_TEST_ROOT="$work/p" DVDSUITE_ENCODER_THREADS="$threads" \
    taskset -c "$cpus" /usr/bin/time -f "%e %U %S" -o "$work/p.time" \
    "$bench" "$source" "$work/p" "$work/p/disc.img" $audio > "$work/p.out" 2> "$work/p.log" ||
    { cat "$work/p.log" "$work/p.out" >&2; echo "the program's run failed" >&2; exit 1; }
  check_image "$work/p/disc.img" program > "$work/p.title"
  times_of "$work/p.time"
}
tools() {
  rm -rf "$work/t" && mkdir -p "$work/t"
  # -threads before the input sets the decoder's threads, after it the encoder's.
  VIDEO_FORMAT=NTSC taskset -c "$cpus" /usr/bin/time -f "%e %U %S" -o "$work/t.time" sh -c '
      ffmpeg -nostdin -loglevel error -y -threads "$1" -i "$2" -target ntsc-dvd -aspect 4:3 -threads "$1" "$3/movie.mpg" &&
      dvdauthor -o "$3/dvd" -t "$3/movie.mpg" &&
      dvdauthor -o "$3/dvd" -T &&
      genisoimage -quiet -dvd-video -V WHOLEJOB -o "$3/disc.img" "$3/dvd"' sh "$threads" "$source" "$work/t" \
    > "$work/t.log" 2>&1 || { cat "$work/t.log" >&2; echo "the tools' run failed" >&2; exit 1; }
  check_image "$work/t/disc.img" tools > "$work/t.title"
  times_of "$work/t.time"
}

# The title set's VOB bytes, its mean total rate and the video and audio streams' mean rates
# (from the packets ffprobe reads), and the image's size.
streams() {
  vts=$(dirname "$(find "$1" -name VTS_01_1.VOB | head -n 1)")
  bytes=$(cat "$vts"/VTS_01_[1-9].VOB | wc -c)
  cat "$vts"/VTS_01_[1-9].VOB | ffprobe -v error -show_entries packet=codec_type,size -of csv=p=0 -i pipe: |
    awk -F, -v s="$seconds" -v b="$bytes" -v img="$(wc -c < "$2")" -v who="$3" '
      { n[$1] += $2 }
      END { printf "%s: image %.1f MiB, title set %.1f MiB (%.2f Mbit/s), video %.2f Mbit/s, audio %.0f kbit/s\n",
                   who, img / 1048576, b / 1048576, b * 8 / s / 1e6, n["video"] * 8 / s / 1e6, n["audio"] * 8 / s / 1e3 }'
  ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of compact=p=0 \
    "$vts/VTS_01_1.VOB" | grep '^codec_name=' | grep -v dvd_nav | sed "s/^/  $3 stream: /"
}

echo "source: $source (${seconds} s); cores $cpus, $threads encoding threads on each side; program's sound ${audio:-LPCM}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/pairs"
i=1
while [ $i -le "$runs" ]; do
  if [ $((i % 2)) -eq 1 ]; then p=$(program); t=$(tools); else t=$(tools); p=$(program); fi
  echo "pair $i: program $p, tools $t (wall s, CPU s); program stages (encode, author, write): $(cut -d' ' -f2-4 "$work/p.out") s; load $(cut -d' ' -f1 /proc/loadavg)"
  echo "$p $t" >> "$work/pairs"
  if [ $i -eq 1 ]; then
    echo "  program lsdvd: $(cat "$work/p.title")"
    echo "  tools lsdvd:   $(cat "$work/t.title")"
    streams "$work/p" "$work/p/disc.img" program
    streams "$work/t/dvd" "$work/t/disc.img" tools
  fi
  i=$((i + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pw=$(cut -d' ' -f1 "$work/pairs" | median)
pc=$(cut -d' ' -f2 "$work/pairs" | median)
tw=$(cut -d' ' -f3 "$work/pairs" | median)
tc=$(cut -d' ' -f4 "$work/pairs" | median)
awk -v pw="$pw" -v pc="$pc" -v tw="$tw" -v tc="$tc" -v n="$runs" 'BEGIN {
    printf "median of %d pairs: program %.2f s wall, %.2f s CPU; tools %.2f s wall, %.2f s CPU; ratio %.2f wall, %.2f CPU\n",
           n, pw, pc, tw, tc, pw / tw, pc / tc }'
# The ratios of the single pairs, lowest and highest.
awk '{ w = $1 / $3; c = $2 / $4
       if (NR == 1 || w < wl) wl = w; if (NR == 1 || w > wh) wh = w
       if (NR == 1 || c < cl) cl = c; if (NR == 1 || c > ch) ch = c }
     END { printf "pair ratios: wall %.2f-%.2f, CPU %.2f-%.2f\n", wl, wh, cl, ch }' "$work/pairs"
