#!/bin/sh
# A movie timeline encoded to DVD video against the same edit done by ffmpeg, in pairs of
# whole processes.
#   bench/timeline_encode_bench.sh [build dir] [runs] [cases]
# Two 720x480 29.97 frames/s clips (A testsrc2, B mandelbrot, 40 s and 30 s, FFV1). The edit:
# A trimmed 5–35 s fading out to white over its last 3 s, then B 0–30 s (60 s, 1,798 frames),
# MPEG-2 at constant 8 Mbit/s. Ours: timeline_encode_bench (timeline built, decoded, faded and
# encoded in one process, the encoder with its default threads: one per processor the
# process may run on); ffmpeg: one thread for its filters and its encoder. Each pair times
# ours, then ffmpeg, as whole processes (/usr/bin/time). Printed: each pair's frame rates,
# then the load average before and after and the medians (min-max) of the seconds, the CPU
# seconds (user + system), the frame rates and the per-pair ratio of our time to ffmpeg's
# (below 1 when ours is faster). Both streams must hold the same number of frames, 1,798.
# BENCH_PIN (e.g. 7) runs both on that processor (taskset), so ours encodes on one thread.
# Then the same timeline through the encoding wrapper at quality levels 0 (constant 8 Mbit/s)
# and 4 (two passes at 6 Mbit/s, against ffmpeg's two passes at 6M), and a movie title (a
# 40 s clip with sound, trimmed to 5–35 s, fading in and out) through the object preview and
# the wrappers at level 1 with Layer II audio, against ffmpeg's trim, fade and
# -c:a mp2 -b:a 256k: the median ratio of each. `cases` picks among "timeline level0 level4
# title" (default: all four).
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
CASES=${3:-timeline level0 level4 title}
BIN="$BUILD/bin/timeline_encode_bench"
[ -x "$BIN" ] || { echo "build $BIN first (ninja -C $BUILD timeline_encode_bench)"; exit 1; }
for tool in ffmpeg ffprobe bc; do command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }; done
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/pairs.sh"
bench_setup timeline-encode-bench
DIR=$work
export DVDSUITE_TEST_ROOT="$DIR"
ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=40" -c:v ffv1 "$DIR/a.mkv"
ffmpeg -v error -f lavfi -i "mandelbrot=size=720x480:rate=30000/1001" -t 30 -c:v ffv1 "$DIR/b.mkv"
ffmpeg -v error -f lavfi -i "testsrc2=size=720x480:rate=30000/1001:duration=40" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=40" -c:v ffv1 -c:a pcm_s16le "$DIR/c.mkv"

elapsed() {
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$DIR/err" || { cat "$DIR/err"; exit 1; }
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$1"; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

EDIT="[0:v]trim=5:35,setpts=PTS-STARTPTS,fade=t=out:st=27:d=3:color=white[a];[1:v]trim=0:30,setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1:a=0,format=yuv420p"
case " $CASES " in *" timeline "*)
    load0=$(bench_load)
    : >"$DIR/runs"; : >"$DIR/fps"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        i=$((i + 1))
        a=$(bench_timed ours "$BIN" "$DIR/a.mkv" "$DIR/b.mkv" "$DIR/ours.m2v")
        b=$(bench_timed ffmpeg ffmpeg -nostdin -v error -y -filter_threads 1 -i "$DIR/a.mkv" -i "$DIR/b.mkv" \
            -filter_complex "$EDIT" -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -g 15 \
            -bf 2 -f mpeg2video "$DIR/ff.m2v")
        n_ours=$(frames "$DIR/ours.m2v"); n_ff=$(frames "$DIR/ff.m2v")
        [ "$n_ours" = 1798 ] && [ "$n_ff" = 1798 ] || { echo "frames: ours $n_ours, ffmpeg $n_ff (not 1798)"; exit 1; }
        f_ours=$(echo "$n_ours / ${a%% *}" | bc -l); f_ff=$(echo "$n_ff / ${b%% *}" | bc -l)
        printf 'run %d: ours %d frames %.1f fps, ffmpeg %d frames %.1f fps\n' "$i" "$n_ours" "$f_ours" "$n_ff" "$f_ff"
        echo "$a $b" >>"$DIR/runs"; echo "$f_ours $f_ff" >>"$DIR/fps"
    done
    load1=$(bench_load)
    echo "timeline: medians (min-max) of $RUNS pairs in turn, load $load0 -> $load1"
    printf '  frame rates: ours %.1f (%s), ffmpeg %.1f (%s)\n' "$(awk '{print $1}' "$DIR/fps" | bench_median)" \
        "$(awk '{print $1}' "$DIR/fps" | bench_spread)" "$(awk '{print $2}' "$DIR/fps" | bench_median)" \
        "$(awk '{print $2}' "$DIR/fps" | bench_spread)"
    bench_report "$DIR/runs" ours "ffmpeg -threads 1"
    ;;
esac

ff_level0() {
    ffmpeg -v error -y -filter_threads 1 -i "$DIR/a.mkv" -i "$DIR/b.mkv" -filter_complex "$EDIT" -c:v mpeg2video \
        -threads 1 -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -g 15 -bf 2 -f mpeg2video "$DIR/ff.m2v"
}
ff_level4() {
    ( cd "$DIR" && ffmpeg -v error -y -filter_threads 1 -i a.mkv -i b.mkv -filter_complex "$EDIT" -c:v mpeg2video \
        -threads 1 -b:v 6M -maxrate 9.8M -bufsize 1835k -g 15 -bf 2 -pass 1 -f null - &&
      ffmpeg -v error -y -filter_threads 1 -i a.mkv -i b.mkv -filter_complex "$EDIT" -c:v mpeg2video \
        -threads 1 -b:v 6M -maxrate 9.8M -bufsize 1835k -g 15 -bf 2 -pass 2 -f mpeg2video ff.m2v )
}
ff_title() {
    ffmpeg -v error -y -filter_threads 1 -i "$DIR/c.mkv" \
        -vf "trim=5:35,setpts=PTS-STARTPTS,fade=t=in:st=0:d=3,fade=t=out:st=27:d=3,format=yuv420p" \
        -af "atrim=5:35,asetpts=PTS-STARTPTS" -c:v mpeg2video -threads 1 -b:v 6M -minrate 6M -maxrate 6M \
        -bufsize 1835k -g 15 -bf 2 -c:a mp2 -b:a 256k -ar 48000 -f dvd "$DIR/ff.mpg"
}
for case in $CASES; do
    [ "$case" = timeline ] && continue
    : >"$DIR/ratio"
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        i=$((i + 1))
        case $case in
        level0) t_ours=$(elapsed "$BIN" "$DIR/a.mkv" "$DIR/b.mkv" "$DIR/ours.m2v" 0) ;;
        level4) t_ours=$(elapsed "$BIN" "$DIR/a.mkv" "$DIR/b.mkv" "$DIR/ours.m2v" 4) ;;
        title) t_ours=$(elapsed "$BIN" --title "$DIR/c.mkv" "$DIR/ours.m2v" "$DIR/ours.mp2" 1) ;;
        esac
        t_ff=$(elapsed "ff_$case")
        printf '%s run %d: ours %.2f s, ffmpeg %.2f s\n' "$case" "$i" "$t_ours" "$t_ff"
        echo "$t_ff / $t_ours" | bc -l >>"$DIR/ratio"
    done
    printf '%s median ratio %.2fx\n' "$case" "$(median <"$DIR/ratio")"
done
